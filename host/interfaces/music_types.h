// Records the music components hand between them, kept as they are stored (big-endian bytes, read and
// written through the accessors), and the music components' own results.
#pragma once

#include <cstddef>
#include <cstdint>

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
