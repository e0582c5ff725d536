// The note allocator ('nota'): the process-wide registry of music devices, restored from the saved
// music configuration the first time it is needed, the preferred device, and (later) the note
// channels clients play on. Every instance of a process shares one process storage.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host/components/components.h"
#include "host/files/file_manager.h"
#include "host/interfaces/music_types.h"
#include "host/settings/settings.h"
#include "host/threads/threads.h"

namespace music {

inline constexpr SInt32 kNAVersion = 0x00010011;
inline constexpr SInt16 kNAStringListID = -19035;
inline constexpr size_t kNAProcessSlots = 4;
inline constexpr int32_t kNAFirstUniqueID = 1024;
inline constexpr int32_t kNASeedDevice = 0x10000;  // the changes seed's step for a device change
inline constexpr int32_t kNASeedChannel = 1;       // and for a note channel change
inline constexpr UInt32 kNAPropertySharedGraph = 50000, kNAPropertyBankFile = 1003;
inline constexpr UInt32 kNADescriptionMIDIBus = 0x2, kNADescriptionDeviceConnection = 0x40;
inline constexpr VYStatus kErrNADeviceUnavailable = static_cast<VYStatus>(0x8000F7DD);
inline constexpr SInt32 kNAGlobalKnobChannelDefault = 0x10000, kNAGlobalKnobSharedGraph = 0x10001;

// The process a call comes from (GetCurrentProcess: the host's one process unless the thread acts
// as another); both words 0 mark a free process slot.
using NAProcessSerial = ProcessSerialNumber;
NAProcessSerial NACurrentProcess();

struct MusicDevice {
    Component component = nullptr;
    ComponentInstance instance = nullptr;
    uint8_t name[32] = {};
    SynthesizerDescription description{};
    SynthesizerConnections connections{};
    int32_t voicesInUse = 0;
    int32_t melodicPartsInUse = 0, drumPartsInUse = 0;
    void* bus = nullptr;
    int32_t preferred = 0;
    FSSpec bankFile{};
    Handle instrumentList = nullptr;
    int32_t partInUse[512] = {};
    uint32_t bankToken = 0;  // the host token the connections' file word holds for bankFile
};

inline constexpr size_t kNABusCount = 32;

// A MIDI output bus: a port of a MIDI component that MIDI-driven devices send through; free while its
// instance is null. Sends hold its mutex; `gone` and `sendsInProgress` let a release wait for the
// senders that found the bus before it went.
struct MIDIOutputBus {
    Component midiComponent = nullptr;
    ComponentInstance midiInstance = nullptr;
    int32_t portIndex = 0;
    int32_t reserved[16] = {};
    int32_t assigned[16] = {};
    std::atomic<VYMLMutex> mutex{nullptr};
    std::atomic<bool> gone{true};
    std::atomic<int32_t> sendsInProgress{0};
};

struct NoteChannelRecord;

// The note channel array: a channel's handle is its slot + 1. The array is published whole: growing it
// makes a new block, and the old one is kept until no interrupt-time lookup can still be reading it.
struct NAChannelBlock {
    int32_t slots = 0;
    std::unique_ptr<std::atomic<NoteChannelRecord*>[]> entries;
};

struct NAProcessStorage {
    Ptr stringList = nullptr;
    int32_t devicesOpened = 0;
    Handle portList = nullptr;
    MIDIOutputBus buses[kNABusCount];
    int32_t nextUniqueID = 0;
    int32_t changesSeed = 0;
    Handle gmList = nullptr;
    Handle undefinedList = nullptr;
    int32_t liveChannels = 0;
    int32_t channelSlots = 0;
    std::atomic<NAChannelBlock*> channels{nullptr};
    int32_t preferredIndex = -1;
    int32_t deviceCount = 0;
    int32_t deviceSlots = 0;
    MusicDevice** devices = nullptr;
    uint32_t sharedGraph = 0;
    // Lookups of channel handles in progress from interrupt time, and what waits for none to be
    // running before it is freed (grown-out arrays and disposed records; the client's thread only).
    std::atomic<int32_t> channelReaders{0};
    std::vector<NAChannelBlock*> retiredBlocks;
    std::vector<NoteChannelRecord*> retiredChannels;
};

struct NAProcessSlot {
    NAProcessSerial process;
    NAProcessStorage* storage = nullptr;
    int32_t useCount = 0;
};
// The process table held in the component's reference constant.
struct NAProcessTable {
    NAProcessSlot slots[kNAProcessSlots];
};

struct NoteAllocatorInstance {
    ComponentInstance selfInstance = nullptr;
    NAProcessStorage* processStorage = nullptr;
    NAProcessTable* processTable = nullptr;
    int32_t channelKnobDefault = 1;
};

// True on a thread while it closes a note allocator instance: the MIDI send paths do nothing for
// the sends that close makes (its channels' part resets, the last instance's devices going). The
// other open instances, and other threads, keep sending during the close and after it.
bool NAThreadIsClosing();

// A host token for a copy of a sound bank's FSSpec, which a connections record's file
// word carries (0 when none can be made); the copy lives until the token is released.
uint32_t NABankFileToken(const FSSpec& spec);
bool NABankFileFromToken(uint32_t token, FSSpec* spec);
void NAReleaseBankFileToken(uint32_t token);

// The bank check: a name extension 'DLS ', 'DLS2' or 'SF2 ' and a data fork starting 'RIFF', a size
// and the matching form type.
bool NABankFilePasses(const FSSpec& spec);

// The note allocator's string copy, string number (1-based; a shorter list answers its first string)
// into a short string; false without a list.
bool NAGetString(const NAProcessStorage& storage, int number, uint8_t out[256]);

}  // namespace music
