// The platform's DLS collection calls: instruments, regions and waves built in memory, in a
// collection that a synthesizer unit plays (its user collection, property 1993).
//
// References. Every reference these calls take or give (collection, instrument, region, info,
// articulations) is a nonzero 32-bit token the host resolves under a lock; a token that names
// nothing live (its collection gone, or never made) answers kErrParam. Instrument references from
// property 1992 go through the same calls: those of a bank file are read-only (adding to them
// answers kErrParam).
//
// Generations. A collection keeps a draft under its lock; after each change it publishes a new
// immutable model of the draft to the unit that owns it, which swaps it in between renders, so
// instruments can be added while the unit plays. Waves and their samples are shared by every
// generation that holds them.
//
// Articulation parameters (DLSArticulationsSetParameter) map onto the DLS connection each names,
// so a region reads the same whether it came from a file or from these calls (times are absolute
// timecents in 16.16, 0x80000000 the lowest time): see the kVYDLSParam... numbers. A parameter set
// again replaces its connection; any other number is kept with the articulation and has no effect.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/music/bank_model.h"

using DLSCollectionRef = UInt32;
using DLSInstrumentRef = UInt32;
using DLSRegionRef = UInt32;
using DLSInfoRef = UInt32;
using DLSArticulationsRef = UInt32;

// The records of the calls, fields in this order.
struct DLSRegionHeader {
    UInt16 keyLow = 0, keyHigh = 127;
    UInt16 velocityLow = 0, velocityHigh = 127;
    UInt16 options = 0;
    UInt16 keyGroup = 0;
    UInt16 layer = 0;
};
struct WaveSampleInfo {
    SInt16 unityNote = 60;
    SInt16 fineTune = 0;     // cents
    SInt32 attenuation = 0;  // DLS gain units (1/655360 dB)
    UInt32 options = 0;
    UInt32 reserved = 0;
    UInt32 loopStart = 0;   // frames
    UInt32 loopLength = 0;  // frames; 0 no loop
};
struct DLSWaveLink {
    UInt16 options = 0;
    UInt16 phaseGroup = 0;
    UInt32 channel = 1;
    UInt32 tableIndex = 0;  // a wave ID from NewDLSWave
};
// A wave: mono 32-bit float on an 8-bit scale (full scale +-128), `data` allocated with NewPtr.
struct DLSWaveRecord {
    UInt16 formatTag = 1;
    UInt16 channels = 1;
    UInt32 samplesPerSecond = 0;
    UInt32 averageBytesPerSecond = 0;
    UInt16 blockAlign = 1;
    UInt16 bitsPerSample = 32;
    Ptr data = nullptr;
    UInt32 dataSize = 0;  // frames x 4
};

// The articulation parameter numbers.
inline constexpr UInt32 kVYDLSParamLFOFrequency = 0;      // millihertz
inline constexpr UInt32 kVYDLSParamLFODelay = 1;          // timecents
inline constexpr UInt32 kVYDLSParamVibratoFrequency = 2;  // millihertz
inline constexpr UInt32 kVYDLSParamVibratoDelay = 3;
inline constexpr UInt32 kVYDLSParamEG1Attack = 5;
inline constexpr UInt32 kVYDLSParamEG1Decay = 7;
inline constexpr UInt32 kVYDLSParamEG1Sustain = 8;  // percent
inline constexpr UInt32 kVYDLSParamEG1Release = 9;
inline constexpr UInt32 kVYDLSParamLFOToPitch = 33;      // semitones, 16.16
inline constexpr UInt32 kVYDLSParamVibratoToPitch = 34;  // semitones, 16.16
inline constexpr UInt32 kVYDLSParamTuning = 39;          // cents, 16.16
inline constexpr UInt32 kVYDLSParamPan = 50;             // 0.1 %, -500 to 500

VYStatus NewDLSInstrument(DLSCollectionRef collection, DLSInstrumentRef* outInstrument);
// First value the program, second the bank value the synthesizer reads back.
VYStatus DLSInstrumentSetLocale(DLSInstrumentRef instrument, UInt32 program, UInt32 bank);
VYStatus DLSInstrumentGetLocale(DLSInstrumentRef instrument, UInt32* outProgram, UInt32* outBank);
VYStatus DLSInstrumentGetInfo(DLSInstrumentRef instrument, DLSInfoRef* outInfo);
// Adds (or replaces) the text under `key`.
VYStatus DLSInfoAdd(DLSInfoRef info, UInt32 key, const char* text);
// Copies the text under `key` with its NUL into `out` (cut to `capacity`); empty when none.
VYStatus DLSInfoGet(DLSInfoRef info, UInt32 key, char* out, UInt32 capacity);
VYStatus DLSInstrumentGetArticulations(DLSInstrumentRef instrument, DLSArticulationsRef* outArticulations);
VYStatus DLSArticulationsSetParameter(DLSArticulationsRef articulations, UInt32 parameter, SInt32 value);
VYStatus NewDLSRegion(DLSInstrumentRef instrument, DLSRegionRef* outRegion);
VYStatus DLSRegionSetRegionHeader(DLSRegionRef region, const DLSRegionHeader* header);
VYStatus DLSRegionGetArticulations(DLSRegionRef region, DLSArticulationsRef* outArticulations);
VYStatus DLSRegionSetWaveSampleInfo(DLSRegionRef region, const WaveSampleInfo* info);
VYStatus DLSRegionSetWaveLinkInfo(DLSRegionRef region, const DLSWaveLink* link);
// Converts the wave and takes over its buffer (freed with the collection). Bits other than 32, channels
// other than 1, a data size not a whole number of frames, a rate outside 1 to 384000 or no data answer
// kErrParam and leave the buffer the caller's. Samples beyond +-128 are clamped.
SInt16 NewDLSWave(DLSCollectionRef collection, const DLSWaveRecord* wave, UInt32* outWaveID);

// ---- For the synthesizer unit ----

// An in-memory collection; its token lives as long as the object.
class VYDLSCollection {
  public:
    using Publisher = std::function<VYStatus(VYBankRef)>;
    // `publish` receives each new generation (called under the collection's lock).
    static std::shared_ptr<VYDLSCollection> Make(Publisher publish);
    virtual ~VYDLSCollection() = default;
    virtual DLSCollectionRef Token() const = 0;
    // Stops publishing; returns once no publish is running.
    virtual void Detach() = 0;
    // The reference of instrument `index` of a generation this collection made; 0 for another model.
    // Takes no lock.
    virtual DLSInstrumentRef InstrumentToken(const VYBankCollection* generation, uint32_t index) = 0;
};

// The read-only reference of instrument `index` of a bank (the same token while the bank lives).
DLSInstrumentRef VYDLSBankInstrumentToken(const VYBankRef& bank, uint32_t index);
// The model behind an instrument reference and its index (for tools and tests); kErrParam when stale.
VYStatus VYDLSInstrumentModel(DLSInstrumentRef instrument, VYBankRef* outGeneration, uint32_t* outIndex);
