// The music bank model: one form for the instrument banks the synthesizers play, whether they were
// read from a DLS or SF2 file or built in memory. A loaded bank is immutable and shared by
// reference count across the process; its waves keep at least kVYBankGuardFrames zero frames after
// their last frame, because the voice engine's interpolation reads past a sample's end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/status.h"
#include "host/core/types.h"

// A bank file whose structure, sizes or counts do not hold together: nothing of it loads.
inline constexpr VYStatus kErrBankMalformed = kErrBadSampleDescription;
// A bank of a kind this reader does not play (compressed samples).
inline constexpr VYStatus kErrBankUnsupported = kErrFormatUnsupported;

inline constexpr uint32_t kVYBankGuardFrames = 46;
// The bank word's flag of a percussion instrument (the locale's bank value).
inline constexpr uint32_t kVYBankDrumFlag = 0x80000000u;
// SF2's bank number of its percussion presets.
inline constexpr uint16_t kVYSF2DrumBank = 128;
// The deepest nesting of lists a bank file may have.
inline constexpr int kVYBankMaxListDepth = 8;
// The sample rates a wave may have.
inline constexpr uint32_t kVYBankMinRate = 1;
inline constexpr uint32_t kVYBankMaxRate = 384000;

// A text of an INFO list: its four-character key and the text without its NUL.
struct VYBankInfoText {
    uint32_t key = 0;
    std::string text;
};

// A loop of a wave, in frames from the wave's first frame.
struct VYBankLoop {
    uint32_t type = 0;  // 0 forward (DLS's loop types)
    uint32_t start = 0;
    uint32_t length = 0;
};

// How a region plays its wave (a DLS 'wsmp').
struct VYBankWaveSampleInfo {
    uint16_t unityNote = 60;
    int16_t fineTune = 0;     // cents
    int32_t attenuation = 0;  // DLS gain units (1/655360 dB)
    uint32_t options = 0;
    std::vector<VYBankLoop> loops;  // none: the region plays unlooped
};

// Which wave a region plays (a DLS 'wlnk').
struct VYBankWaveLink {
    uint16_t options = 0;
    uint16_t phaseGroup = 0;
    uint32_t channel = 1;     // 1 left (or mono), 2 right
    int32_t tableIndex = -1;  // into the collection's waves; -1: no wave, the region plays nothing
};

// A DLS connection block.
struct VYBankConnection {
    uint16_t source = 0;
    uint16_t control = 0;
    uint16_t destination = 0;
    uint16_t transform = 0;
    int32_t scale = 0;
};

// An SF2 generator and modulator, kept as the file gives them.
struct VYSF2Generator {
    uint16_t oper = 0;
    uint16_t amount = 0;  // the file's 16 bits; ranges are low byte low, high byte high
};
struct VYSF2Modulator {
    uint16_t source = 0;
    uint16_t destination = 0;
    int16_t amount = 0;
    uint16_t amountSource = 0;
    uint16_t transform = 0;
};
struct VYSF2ZoneLists {
    std::vector<VYSF2Generator> generators;
    std::vector<VYSF2Modulator> modulators;
};

struct VYBankArticulation {
    bool level2 = false;  // connections of 'art2' (else 'art1')
    std::vector<VYBankConnection> connections;
    // Numbered parameters the DLS calls set that name no connection: kept, with no effect.
    std::vector<std::pair<uint32_t, int32_t>> otherParameters;
};

struct VYBankRegion {
    uint16_t keyLow = 0, keyHigh = 127;
    uint16_t velocityLow = 0, velocityHigh = 127;
    uint16_t options = 0;
    uint16_t keyGroup = 0;  // exclusive class; 0 none
    uint16_t layer = 0;     // the region header's further field
    VYBankWaveSampleInfo sampleInfo;
    VYBankWaveLink waveLink;
    std::vector<VYBankArticulation> articulations;  // DLS
    // SF2: the instrument zone's lists, its instrument's global zone, the preset zone's and its
    // preset's global zone, each as the file gives it.
    VYSF2ZoneLists sf2Zone, sf2InstrumentGlobal, sf2PresetZone, sf2PresetGlobal;
};

struct VYBankInstrument {
    uint32_t bank = 0;  // the bank word: MSB in bits 8-14, LSB in 0-6, kVYBankDrumFlag for drums
    uint32_t program = 0;
    std::vector<VYBankInfoText> info;
    std::vector<VYBankArticulation> articulations;  // instrument-wide (DLS)
    std::vector<VYBankRegion> regions;
    bool IsDrum() const { return (bank & kVYBankDrumFlag) != 0; }
    std::string Name() const;
};

struct VYBankWave {
    uint32_t rate = 0;
    uint32_t frames = 0;
    // 16-bit samples, frames + at least kVYBankGuardFrames of zeros after them.
    const int16_t* samples = nullptr;
    // The low 8 bits of 24-bit samples (SF2 'sm24'), padded as the samples; null when none.
    const uint8_t* low8 = nullptr;
    bool looped = false;  // the wave's own loop (DLS 'wsmp' of the wave, SF2 sample header)
    VYBankLoop loop;
    uint16_t unityNote = 60;
    int16_t fineTune = 0;     // cents
    int32_t linkedWave = -1;  // the other wave of a stereo pair
    uint16_t channel = 1;     // 1 mono or left, 2 right
    std::string name;
};

// A collection: its INFO texts, its instruments, its wave pool. Immutable once loaded.
class VYBankCollection {
  public:
    std::vector<VYBankInfoText> info;
    std::vector<VYBankInstrument> instruments;
    std::vector<VYBankWave> waves;
    // The storage the waves' samples point into.
    std::vector<std::unique_ptr<int16_t[]>> sampleStore;
    std::vector<std::unique_ptr<uint8_t[]>> low8Store;
    // Storage shared with other models (the generations of an in-memory collection).
    std::vector<std::shared_ptr<const void>> sharedStore;
    // The in-memory collection that made this model (dls_calls.h); null for a file's.
    const void* origin = nullptr;
    // There, the 32-bit reference of each instrument.
    std::vector<uint32_t> instrumentRefs;

    // The text of INFO key `key`, empty when none.
    std::string Info(uint32_t key) const;
};

using VYBankRef = std::shared_ptr<const VYBankCollection>;

// Reads an SF2 bank from memory. On failure *out is left empty.
VYStatus VYReadSF2Bank(const uint8_t* data, size_t size, VYBankRef* out);

// Reads a DLS (Level 1 or 2) bank from memory. On failure *out is left empty.
VYStatus VYReadDLSBank(const uint8_t* data, size_t size, VYBankRef* out);

// Loads the SF2 or DLS bank at `path` (its RIFF form says which), sharing one model per file (device
// and inode) across the process while any reference to it lives.
VYStatus VYLoadBankFile(const char* path, VYBankRef* out);
