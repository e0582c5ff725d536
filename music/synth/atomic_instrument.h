// Atomic instruments: the music architecture's self-contained sampled instrument, an atom container,
// and its conversion into a DLS instrument of a synthesizer unit's collection (host/music/dls_calls.h):
// one wave per sample, one region per key range, knobs as articulation parameters.
//
// The container (every record big-endian): the root atom (type 'ssai' when written by the instrument
// converters) holds
//   'tone' (index 1, ID 1)  76 bytes, a tone description (music_types.h); required
//   'ntrq' (index 1)        8 bytes, note request information; optional
//   'knbl' (index 1, ID 1)  the instrument-wide knob list; optional
//   'sinf' (indexes 1...n)  one key range each: children 'sdsc' (index 1, the sample description) and
//                           'knbl' (index 1, the range's own knobs; optional)
//   'sdat' (ID = a sample data ID)  the samples of one 'sdsc'
//   'smin' (ID = a sample data ID)  holder of samples: its first 'sdat' child wins over a root 'sdat'
//   'iref'                  an instrument by reference (not read here)
//   'iinf' (ID 1)           information; its child '(c)cpy' (ID 1) a length-prefixed copyright text
// A knob list: count (signed 32), flags (32), then count entries of knob number and value (signed 32
// each). Every atom is read through the host's bounded container calls: a count or size that lies is
// taken only as far as the atom holds.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/music/dls_calls.h"

namespace music {

inline constexpr OSType kAIRootType = FourCC("ssai");
inline constexpr OSType kAIToneAtom = FourCC("tone");
inline constexpr OSType kAINoteRequestAtom = FourCC("ntrq");
inline constexpr OSType kAIKnobListAtom = FourCC("knbl");
inline constexpr OSType kAIKeyRangeAtom = FourCC("sinf");
inline constexpr OSType kAISampleDescriptionAtom = FourCC("sdsc");
inline constexpr OSType kAISampleDataAtom = FourCC("sdat");
inline constexpr OSType kAISampleHolderAtom = FourCC("smin");
inline constexpr OSType kAIReferenceAtom = FourCC("iref");
inline constexpr OSType kAIInfoAtom = FourCC("iinf");
inline constexpr OSType kAICopyrightAtom = 0xA9637079;  // '(c)cpy'

// Sample formats of a sample description.
inline constexpr OSType kAIFormatOffsetBinary = FourCC("raw ");   // unsigned 8-bit, offset 128
inline constexpr OSType kAIFormatTwos = FourCC("twos");           // signed, big-endian
inline constexpr OSType kAIFormatSwappedTwos = FourCC("sowt");    // signed 16-bit, little-endian

// The sample description ('sdsc', 46 bytes).
inline constexpr size_t kAISampleDescriptionSize = 46;
inline constexpr size_t kSDDataFormat = 0, kSDChannels = 4, kSDSampleSize = 6, kSDSampleRate = 8,
                        kSDSampleDataID = 12, kSDDataOffset = 14, kSDSampleCount = 18, kSDLoopType = 22,
                        kSDLoopStart = 26, kSDLoopEnd = 30, kSDPitchNormal = 34, kSDPitchLow = 38,
                        kSDPitchHigh = 42;
struct AISampleDescription {
    OSType dataFormat = 0;
    int16_t channels = 1;
    int16_t sampleSize = 16;
    uint32_t sampleRate = 0;  // unsigned 16.16 Hz
    int16_t sampleDataID = 0;
    int32_t sampleCount = 0;
    int32_t loopStart = 0, loopEnd = 0;
    int32_t pitchNormal = 60, pitchLow = 0, pitchHigh = 127;
};
AISampleDescription ReadAISampleDescription(const uint8_t* bytes);  // 46 bytes

// Instrument knob numbers the conversion reads (instrument knobs are 0x02000000 + n).
inline constexpr int32_t kAIKnobVolume = 1;  // decibels, as the older instrument records number it
inline constexpr int32_t kAIKnobAttackTime = 0x02000001;       // milliseconds
inline constexpr int32_t kAIKnobDecayTime = 0x02000002;        // milliseconds
inline constexpr int32_t kAIKnobSustainLevel = 0x02000003;     // 16.16 fraction
inline constexpr int32_t kAIKnobReleaseTime = 0x02000006;      // milliseconds
inline constexpr int32_t kAIKnobLFODelay = 0x02000007;         // milliseconds
inline constexpr int32_t kAIKnobLFOPeriod = 0x02000009;        // milliseconds
inline constexpr int32_t kAIKnobLFOPitchDepth = 0x0200000B;    // 16.16 octaves
inline constexpr int32_t kAIKnobLevel = 0x0200000C;            // decibels
inline constexpr int32_t kAIKnobTuning = 0x02000012;           // 1/256 semitone
inline constexpr int32_t kAIKnobVibratoDelay = 0x02000013;     // milliseconds
inline constexpr int32_t kAIKnobVibratoPeriod = 0x02000015;    // milliseconds
inline constexpr int32_t kAIKnobPan = 0x02000019;              // 256 left, 384 centre, 512 right
inline constexpr int32_t kAIKnobUnloopedRelease = 0x0200001D;  // milliseconds; plays the sample once
inline constexpr int32_t kAIKnobPlayOnce = 0x0200001E;         // any value: plays the sample once
inline constexpr int32_t kAIKnobVibratoPitchDepth = 0x02000024;  // 16.16 octaves

// The bank value of every locale an atomic instrument is given.
inline constexpr uint32_t kAILocaleBank = 100;

// The DLS calls the conversion makes, replaceable so that tests can record them; the platform's by
// default.
struct AIDlsCalls {
    VYStatus (*newInstrument)(DLSCollectionRef, DLSInstrumentRef*);
    VYStatus (*setLocale)(DLSInstrumentRef, UInt32, UInt32);
    VYStatus (*getInfo)(DLSInstrumentRef, DLSInfoRef*);
    VYStatus (*infoAdd)(DLSInfoRef, UInt32, const char*);
    VYStatus (*instrumentArticulations)(DLSInstrumentRef, DLSArticulationsRef*);
    VYStatus (*setParameter)(DLSArticulationsRef, UInt32, SInt32);
    VYStatus (*newRegion)(DLSInstrumentRef, DLSRegionRef*);
    VYStatus (*setRegionHeader)(DLSRegionRef, const DLSRegionHeader*);
    VYStatus (*regionArticulations)(DLSRegionRef, DLSArticulationsRef*);
    VYStatus (*setWaveSampleInfo)(DLSRegionRef, const WaveSampleInfo*);
    VYStatus (*setWaveLink)(DLSRegionRef, const DLSWaveLink*);
    SInt16 (*newWave)(DLSCollectionRef, const DLSWaveRecord*, UInt32*);
};
const AIDlsCalls& AIPlatformDlsCalls();

// True when the container's root holds an 'smin', 'sinf' or 'iref' atom: an instrument of its own,
// not only a tone description.
bool RealAI(VYAtomContainer container);

// Adds the instrument to `collection` and gives its reference. The status is that of making the
// instrument (kErrMusicBadInstrument without a 76-byte 'tone'); the failures of the later DLS calls
// are not reported. Each instrument gets the locale (counter - 1, kAILocaleBank) of one process-wide
// counter starting at 1.
VYStatus AddAtomicInstrumentToDlsCollection(VYAtomContainer container, DLSCollectionRef collection,
                                            DLSInstrumentRef* outInstrument,
                                            const AIDlsCalls& calls = AIPlatformDlsCalls());
// One region per 'sinf' in index order; a 'sinf' without 'sdsc' is skipped, a failure reading an
// 'sdsc' ends the ranges with its status.
VYStatus AI_KeyRangesToDlsRegions(VYAtomContainer container, DLSCollectionRef collection,
                                  DLSInstrumentRef instrument, bool noLoop,
                                  const AIDlsCalls& calls = AIPlatformDlsCalls());
// One sample as a wave: -1 when no 'smin'/'sdat' holds its data, -108 when memory is short, else
// the wave's status; the wave ID goes to `outWaveID`.
VYStatus AI_AddWaveToDlsCollection(VYAtomContainer container, const AISampleDescription& description,
                                   DLSCollectionRef collection, UInt32* outWaveID,
                                   const AIDlsCalls& calls = AIPlatformDlsCalls());
// Applies knob `knob` of value `value` to `articulations`; `info` (may be null) is the range's sample
// information; `noLoop` is set by the knobs that play a sample once.
void AI_KnobToDlsArticulation(int32_t knob, int32_t value, DLSArticulationsRef articulations,
                              WaveSampleInfo* info, bool* noLoop, const AIDlsCalls& calls = AIPlatformDlsCalls());

// A time in seconds as absolute timecents in 16.16 (0x80000000 for 0 and below).
int32_t AITimeToTimecents(double seconds);

// For tests: the next locale counter value, and setting it.
uint32_t AILocaleCounterForTests();
void SetAILocaleCounterForTests(uint32_t value);

}  // namespace music
