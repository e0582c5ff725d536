// Note channels: what a client of the note allocator plays on. A channel carries a note request, is
// bound to one part of one music device, and keeps the state the client asked for (logical) beside the
// state the device is sounding, so it can be disengaged, engaged again, moved and queried.
//
// The client's atomic instrument (kept in place when it is set without flag 0x4) and a deferred one
// (flag 0x10 with 0x8) are read when the channel is bound or at the next Task: the data must stay valid
// until then, and disposing the channel forgets both.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/interfaces/midi_types.h"
#include "host/interfaces/music_types.h"
#include "music/common/event_utils.h"
#include "music/noteallocator/note_allocator.h"

namespace music {

inline constexpr int32_t kNASoftSynthParts = 512;
inline constexpr SInt32 kNAChannelKnobNoteMode = 0x10000;
inline constexpr SInt32 kNAAtomicCopy = 0x4, kNAAtomicDeferOK = 0x8, kNAAtomicDefer = 0x10;
inline constexpr VYStatus kErrNAIndexedChannelNone = -2085;

struct NoteChannelRecord {
    int32_t part = 0;
    int16_t midiChannel = 0;
    int32_t engaged = 0;
    int32_t softer = 0;
    Fixed volume = 0;
    int32_t balance = 0;
    NoteChannelState logicalState = nullptr;
    NoteChannelState deviceState = nullptr;
    uint8_t request[kNoteRequestSize] = {};
    int32_t active = 0;
    // Stored from interrupt time, read by Task on the client's thread: the value before its flag.
    std::atomic<int32_t> pendingByNumber{0};
    std::atomic<int32_t> pendingNumber{0};
    Ptr atomicInstrument = nullptr;
    Handle atomicCopy = nullptr;
    std::atomic<Ptr> pendingAtomic{nullptr};
    std::atomic<int32_t> pendingAtomicFlags{0};
    int32_t drum = 0;
    int32_t hasPart = 0;
    int32_t unrolled = 0;
    int32_t knobsEnabled = 0;
    uint8_t clientName[32] = {};
    int32_t handle = 0;
    NoteAllocatorInstance* owner = nullptr;
    MusicDevice* device = nullptr;
    int32_t knobValue = 0;
    int32_t busChannelAssigned = 0;  // 1 while midiChannel is marked assigned on the device's bus
};

// The channel a handle names on the client's thread, or null.
NoteChannelRecord* NAChannelAt(const NAProcessStorage& ps, NoteChannel handle);

VYStatus NANewChannel(NoteAllocatorInstance& na, NoteRequest* request, NoteChannel* out);
VYStatus NANewChannelFromAtomic(NoteAllocatorInstance& na, AtomicInstrumentPtr instrument, SInt32 flags,
                                NoteChannel* out);
VYStatus NADisposeChannel(NoteAllocatorInstance& na, NoteChannel handle);
// Disposes every channel the instance created (its close).
void NADisposeChannelsOf(NoteAllocatorInstance& na);
// Frees the channel array, the channels and whatever waits to be freed (the storage's release).
void NAFreeChannels(NAProcessStorage& ps);
// Unregistration of a device: its channels lose the device, their part and their active mark.
void NAChannelsLoseDevice(NAProcessStorage& ps, MusicDevice* device);
// Task's part: the deferred instrument changes of the active channels; then retired blocks are freed.
void NATaskChannels(NAProcessStorage& ps);

VYStatus NAChannelInfo(NAProcessStorage& ps, NoteChannel handle, SInt32* index, SInt32* part);
VYStatus NAPreroll(NoteAllocatorInstance& na, NoteChannel handle);
VYStatus NAUnroll(NAProcessStorage& ps, NoteChannel handle);
VYStatus NAEngage(NAProcessStorage& ps, NoteChannel handle);
VYStatus NADisengage(NAProcessStorage& ps, NoteChannel handle, bool silence);
VYStatus NASetVolume(NAProcessStorage& ps, NoteChannel handle, Fixed volume);
VYStatus NASetBalance(NAProcessStorage& ps, NoteChannel handle, SInt32 balance);
VYStatus NASetSofterOf(NAProcessStorage& ps, NoteChannel handle, bool softer);
VYStatus NAReset(NAProcessStorage& ps, NoteChannel handle);
VYStatus NAPlay(NAProcessStorage& ps, NoteChannel handle, SInt32 pitch, SInt32 velocity, SInt32 noteWord);
VYStatus NASetControllerOf(NAProcessStorage& ps, NoteChannel handle, SInt32 controller, SInt32 value);
VYStatus NAGetControllerOf(NAProcessStorage& ps, NoteChannel handle, SInt32 controller, SInt32* value);
VYStatus NASetChannelKnob(NAProcessStorage& ps, NoteChannel handle, SInt32 knob, SInt32 value);
VYStatus NAGetChannelKnob(NAProcessStorage& ps, NoteChannel handle, SInt32 knob, SInt32* value);
VYStatus NAFindTone(NAProcessStorage& ps, NoteChannel handle, const ToneDescription* tone, SInt32* number);
VYStatus NASetInstrument(NAProcessStorage& ps, NoteChannel handle, SInt32 number);
// Safe at interrupt time: only stores the number for the next Task.
VYStatus NASetInstrumentLater(NAProcessStorage& ps, NoteChannel handle, SInt32 number);
VYStatus NAGetRequest(NAProcessStorage& ps, NoteChannel handle, NoteRequest* request);
// With flag 0x10 (and 0x8) safe at interrupt time: the instrument is only stored for the next Task.
VYStatus NASetAtomic(NAProcessStorage& ps, NoteChannel handle, AtomicInstrumentPtr instrument, SInt32 flags);
VYStatus NASetLocalization(NAProcessStorage& ps, NoteChannel handle, Handle data);
VYStatus NAGetChannelState(NAProcessStorage& ps, NoteChannel handle, SInt32 part, SInt32 passOn,
                           Handle* state);
VYStatus NAGetIndChannel(NAProcessStorage& ps, SInt32 index, NoteChannel* handle, SInt32* seed);
VYStatus NASendMIDIOn(NAProcessStorage& ps, NoteChannel handle, MusicMIDIPacket* packet);
VYStatus NAStatusBlock(NAProcessStorage& ps, NAStat* block);

// The scaled volume and pan a channel sends for controllers 7 and 10.
int32_t NAScaledVolume(const NoteChannelRecord& c, int32_t value);
int32_t NAScaledPan(int32_t pan, int32_t balance);

}  // namespace music
