// Records the music components hand between them, kept as they are stored (big-endian bytes, read and
// written through the accessors), the music components' own results, and the procedures their calls take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/types.h"

// ---- Results: 0x80000000 | a 16-bit code ----
inline constexpr VYStatus kErrMusicHeaderNoPart = static_cast<VYStatus>(0x8000F7D9);
inline constexpr VYStatus kErrMusicQueueFull = static_cast<VYStatus>(0x8000F7DA);
inline constexpr VYStatus kErrMusicNoDeviceOrPart = static_cast<VYStatus>(0x8000F7DB);
inline constexpr VYStatus kErrMusicBadNoteChannel = static_cast<VYStatus>(0x8000F7DC);
inline constexpr VYStatus kErrMusicUnavailable = static_cast<VYStatus>(0x8000F7DD);
inline constexpr VYStatus kErrMusicBadInstrument = static_cast<VYStatus>(0x8000F7E1);
inline constexpr VYStatus kErrMusicKnobRange = static_cast<VYStatus>(0x8000F7E2);
inline constexpr VYStatus kErrMusicBadKnob = static_cast<VYStatus>(0x8000F7E3);
inline constexpr VYStatus kErrMusicPartNoInstrument = static_cast<VYStatus>(0x8000F7E5);
inline constexpr VYStatus kErrMusicNoDevice = static_cast<VYStatus>(0x8000F7E8);
// A part index below 0, or so far past a device's parts that it cannot grow to it.
inline constexpr VYStatus kErrMusicBadPartIndex = -2075;

// ---- Stored records ----
// NoteRequestInfo (8 bytes): flags, MIDI channel assignment (bit 7 assigned, bits 6-0 channel 1-16 or 0),
// polyphony (signed 16), typical polyphony (16.16).
inline constexpr size_t kNoteRequestInfoSize = 8;
inline constexpr size_t kNRIFlags = 0, kNRIMidiChannel = 1, kNRIPolyphony = 2, kNRITypicalPolyphony = 4;
// ToneDescription (76 bytes): synthesizer type, synthesizer name (Str31 in 32 bytes), instrument name
// (Str31 in 32 bytes), instrument number, general MIDI instrument number.
inline constexpr size_t kToneDescriptionSize = 76;
inline constexpr size_t kTDSynthesizerType = 0, kTDSynthesizerName = 4, kTDInstrumentName = 36,
                        kTDInstrumentNumber = 68, kTDGMNumber = 72;
// NoteRequest (84 bytes): the info, then the tone description.
inline constexpr size_t kNoteRequestSize = kNoteRequestInfoSize + kToneDescriptionSize;
inline constexpr size_t kNRTone = kNoteRequestInfoSize;

inline OSType ToneSynthesizerType(const uint8_t* tone) { return LoadBE32(tone + kTDSynthesizerType); }
inline int32_t ToneInstrumentNumber(const uint8_t* tone) { return static_cast<int32_t>(LoadBE32(tone + kTDInstrumentNumber)); }
inline int32_t ToneGMNumber(const uint8_t* tone) { return static_cast<int32_t>(LoadBE32(tone + kTDGMNumber)); }
inline void SetToneInstrumentNumber(uint8_t* tone, int32_t n) { StoreBE32(tone + kTDInstrumentNumber, static_cast<uint32_t>(n)); }
inline void SetToneGMNumber(uint8_t* tone, int32_t n) { StoreBE32(tone + kTDGMNumber, static_cast<uint32_t>(n)); }

// The music sample description: the 16-byte head, flags at 16, the tune header from 20 in whole words.
inline constexpr size_t kMusicDescriptionHeaderOffset = 20;
inline constexpr size_t kMusicDescriptionFlags = 16;
inline constexpr uint32_t kMusicFlagNormalLevel = 1;  // clear: the track's note channels play softer
inline constexpr uint32_t kMusicFlagNotSlaved = 2;    // the tune player's time base is not the movie's

// A part-mix general event (subtype 12) is 5 words long: volume (16.16), balance and flags (bit 0 mute,
// bit 1 solo) in data words 1-3. The music media handler writes them there and the tune player reads
// the same words.
inline constexpr int kPartMixLength = 5;
inline constexpr int kPartMixVolumeWord = 1, kPartMixBalanceWord = 2, kPartMixFlagsWord = 3;

// ---- Record types of the music interfaces ----
// Each record below is its stored bytes: a call hands the bytes, and fields are read and written
// through the offsets and accessors with the host's big-endian loads and stores. A field holding a
// handle or an address is pointer-sized, stored big-endian as an address of this process.

// A stored 32-bit field of a record, signed or as four-char code.
inline int32_t StoredWord(const uint8_t* record, size_t offset) { return LoadBES32(record + offset); }
inline void SetStoredWord(uint8_t* record, size_t offset, int32_t v) { StoreBES32(record + offset, v); }
// A stored pointer-sized field.
inline constexpr size_t kStoredPointerSize = sizeof(void*);
inline uintptr_t StoredPointer(const uint8_t* record, size_t offset) {
    if constexpr (kStoredPointerSize == 8) {
        return static_cast<uintptr_t>(LoadBE64(record + offset));
    } else {
        return static_cast<uintptr_t>(LoadBE32(record + offset));
    }
}
inline void SetStoredPointer(uint8_t* record, size_t offset, uintptr_t v) {
    if constexpr (kStoredPointerSize == 8) {
        StoreBE64(record + offset, static_cast<uint64_t>(v));
    } else {
        StoreBE32(record + offset, static_cast<uint32_t>(v));
    }
}

struct NoteRequestInfo {
    UInt8 bytes[kNoteRequestInfoSize];
};
struct ToneDescription {
    UInt8 bytes[kToneDescriptionSize];
};
struct NoteRequest {
    UInt8 bytes[kNoteRequestSize];
};
static_assert(sizeof(NoteRequestInfo) == 8 && sizeof(ToneDescription) == 76 && sizeof(NoteRequest) == 84);

// A note channel: a positive number (its slot + 1), shared by every note allocator instance of the
// process; 0 names no channel (the allocator-wide knobs).
using NoteChannel = SInt32;

// The bytes of an atomic instrument's atom container, used in place.
using AtomicInstrumentPtr = Ptr;

// SynthesizerConnections (32 bytes): eight 32-bit words. The file word is nonzero when the record
// names a sound-bank file; the note allocator keeps that file's reference beside the record.
inline constexpr size_t kSynthesizerConnectionsSize = 32;
inline constexpr size_t kSCClientID = 0, kSCInputPortID = 4, kSCOutputPortID = 8, kSCMIDIChannel = 12,
                        kSCFlags = 16, kSCUniqueID = 20, kSCFileWord = 24, kSCReserved = 28;
inline constexpr uint32_t kSynthConnectionSoundBank = 0x80000000;   // played by the software synthesizer
inline constexpr uint32_t kSynthConnectionFoundBank = 0x40000000;   // found in a bank folder
inline constexpr uint32_t kSynthConnectionClientBank = 0x20000000;  // registered by a client
inline constexpr uint32_t kSynthConnectionMainSynth = 0x10000000;   // the main software synthesizer
inline constexpr uint32_t kSynthConnectionPortFamily = 0x0000000F;  // the MIDI port family when matching
struct SynthesizerConnections {
    UInt8 bytes[kSynthesizerConnectionsSize];
};
static_assert(sizeof(SynthesizerConnections) == kSynthesizerConnectionsSize);

// SynthesizerDescription (132 bytes), what MusicGetDescription fills: synthesizer type, name (a short
// string in 32 bytes), flags, voice count, part count, instrument count, modifiable instrument count,
// channel mask, drum part count, drum count, modifiable drum count, drum channel mask, output count,
// latency (microseconds), then four words each of controller, general-MIDI instrument and drum bitmaps
// (most significant bit first).
inline constexpr size_t kSynthesizerDescriptionSize = 132;
inline constexpr size_t kSDSynthesizerType = 0, kSDName = 4, kSDFlags = 36, kSDVoiceCount = 40,
                        kSDPartCount = 44, kSDInstrumentCount = 48, kSDModifiableInstrumentCount = 52,
                        kSDChannelMask = 56, kSDDrumPartCount = 60, kSDDrumCount = 64,
                        kSDModifiableDrumCount = 68, kSDDrumChannelMask = 72, kSDOutputCount = 76,
                        kSDLatency = 80, kSDControllers = 84, kSDInstrumentBitmap = 100, kSDDrumBitmap = 116;
inline constexpr size_t kSDBitmapWords = 4;
inline constexpr uint32_t kSynthMIDIThroughBus = 0x2;        // driven with MIDI through a note-allocator bus
inline constexpr uint32_t kSynthDrumsFromPartRange = 0x10;   // drum parts come from the ordinary parts
inline constexpr uint32_t kSynthRestoresConnection = 0x40;   // has a device connection to restore
inline constexpr uint32_t kSynthChannelsNotShared = 0x80;    // MIDI channels are not shared...
inline constexpr uint32_t kSynthChannelsShared = 0x100;      // ...unless this bit is also set
inline constexpr uint32_t kSynthGeneralMIDI = 0x4000;        // general-MIDI compatible
struct SynthesizerDescription {
    UInt8 bytes[kSynthesizerDescriptionSize];
};
static_assert(sizeof(SynthesizerDescription) == kSynthesizerDescriptionSize);

// KnobDescription (84 bytes): name (a short string in 64 bytes), low, high and default value, flags,
// knob ID (signed 32-bit each).
inline constexpr size_t kKnobDescriptionSize = 84;
inline constexpr size_t kKDName = 0, kKDNameSize = 64, kKDLowValue = 64, kKDHighValue = 68,
                        kKDDefaultValue = 72, kKDFlags = 76, kKDKnobID = 80;
struct KnobDescription {
    UInt8 bytes[kKnobDescriptionSize];
};
static_assert(sizeof(KnobDescription) == kKnobDescriptionSize);

// InstrumentAboutInfo: a picture handle (pointer-sized, none when there is no picture), then three
// 256-byte length-prefixed strings.
inline constexpr size_t kIAIPicture = 0, kIAIStringSize = 256;
inline constexpr size_t kIAIStrings = kIAIPicture + kStoredPointerSize;
inline constexpr size_t kInstrumentAboutInfoSize = kIAIStrings + 3 * kIAIStringSize;
inline constexpr size_t InstrumentAboutString(int n) { return kIAIStrings + static_cast<size_t>(n) * kIAIStringSize; }
struct InstrumentAboutInfo {
    UInt8 bytes[kInstrumentAboutInfoSize];
};
static_assert(sizeof(InstrumentAboutInfo) == kInstrumentAboutInfoSize);

// InstrumentInfoRecord (16 bytes): instrument number (0 for a group header), flags (bit 0 drum), name
// number (1-based in the list's names; -256 and -512 are markers), information ID (its low 16 bits name
// an 'itxt' atom of the list's information container).
inline constexpr size_t kInstrumentInfoRecordSize = 16;
inline constexpr size_t kIIRInstrumentNumber = 0, kIIRFlags = 4, kIIRNameNumber = 8, kIIRInfoID = 12;
inline constexpr uint32_t kInstrumentInfoDrum = 1;
inline constexpr int32_t kInstrumentNameMarker1 = -256, kInstrumentNameMarker2 = -512;
// InstrumentInfoList, a handle: the record count, the names (a string list handle) and the information
// container (an atom container, may be none), both pointer-sized, then the records. The stored list of a
// resource keeps 32-bit handle words in their place (12 bytes before its records); its reader widens it.
inline constexpr size_t kIILCount = 0, kIILNames = 4, kIILInfo = kIILNames + kStoredPointerSize;
inline constexpr size_t kIILRecords = kIILInfo + kStoredPointerSize;
inline constexpr size_t kInstrumentInfoListResourceRecords = 12;
inline constexpr size_t InstrumentInfoRecordAt(int32_t k) {  // k from 0
    return kIILRecords + static_cast<size_t>(k) * kInstrumentInfoRecordSize;
}

// The note allocator's status block (NAStat): a 32-bit count, then up to 64 entries of 84 bytes:
// the creating application's name and the bound device's description name (short strings in 32 bytes
// each; "---" when the channel holds no part), part number, MIDI channel, polyphony, 1 when the
// channel holds a part, the channel.
inline constexpr int kNAStatMaxEntries = 64;
inline constexpr size_t kNAStatEntrySize = 84;
inline constexpr size_t kNAStatCount = 0, kNAStatEntries = 4;
inline constexpr size_t kNASApplicationName = 0, kNASDeviceName = 32, kNASPart = 64, kNASMIDIChannel = 68,
                        kNASPolyphony = 72, kNASHasPart = 76, kNASNoteChannel = 80;
inline constexpr size_t kNAStatSize = kNAStatEntries + kNAStatMaxEntries * kNAStatEntrySize;
inline constexpr size_t NAStatEntryAt(int n) { return kNAStatEntries + static_cast<size_t>(n) * kNAStatEntrySize; }
struct NAStat {
    UInt8 bytes[kNAStatSize];
};
static_assert(sizeof(NAStat) == 5380);

// The tune player's status (TuneGetStatus, and the completion procedure's first argument): the tune of
// the playing segment (none for the fallback words) and the position in it (addresses), the current
// time, the queue count and free queue slots (16-bit), the queue time, the largest latency, two zero
// words.
inline constexpr size_t kTSTune = 0, kTSPosition = kStoredPointerSize, kTSTime = 2 * kStoredPointerSize;
inline constexpr size_t kTSQueueCount = kTSTime + 4, kTSQueueSpots = kTSTime + 6, kTSQueueTime = kTSTime + 8,
                        kTSLatency = kTSTime + 12, kTSReserved = kTSTime + 16;
inline constexpr size_t kTuneStatusSize = kTSTime + 24;
struct TuneStatus {
    UInt8 bytes[kTuneStatusSize];
};
static_assert(sizeof(TuneStatus) == kTuneStatusSize);

// ---- Procedures ----
// A queued segment's completion: called with the tune player's status and the caller's constant.
using TuneCallBackProcPtr = void (*)(const TuneStatus* status, RefConType refCon);
// Note-channel mode: an event of a part beyond the list, with a running sequence number.
using TunePlayCallBackProcPtr = void (*)(const UInt8* event, SInt32 sequence, RefConType refCon);
// The MIDI a music device sends: its own instance, the constant installed with it, the packet.
struct MusicMIDIPacket;  // the host MIDI components' packet
using MusicMIDISendProcPtr = VYStatus (*)(ComponentInstance self, RefConType refCon, MusicMIDIPacket* packet);
// Offline rendering: each block of PCM frames (none asks for silence), its byte count and the caller's
// constant; a nonzero result stops the rendering with that status.
using MusicOfflineDataProcPtr = VYStatus (*)(Ptr soundData, SInt32 numBytes, RefConType refCon);

