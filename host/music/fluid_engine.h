// The voice engine of the host's DLS music synthesizer unit, over FluidSynth. This header is the whole
// of what the unit sees: fluid_engine.cpp is the one file that includes the library's headers.
//
// A collection of the bank model is prepared once (VYEngineBank: each region's generators and
// modulators as the library takes them) and shared by every engine; an engine (one library
// synthesizer of kChannels channels, reverb and chorus off, one core, its thread-safe API off) makes its own
// samples over the collection's waves (VYEngineSamples), since the library counts a sample's voices in
// the sample itself. A note on a channel allocates one voice per region of the instrument that holds
// the key and velocity, through the library's note-on of a preset of ours whose note-on plays the
// instrument the caller named.
//
// Threads: VYPrepareEngineBank, Create, MakeSamples and the destructors run on client threads; an
// engine's other calls run on the one thread that renders it, and allocate nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/music/bank_model.h"

class VYEngineBank;
class VYEngineSamples;

// Prepares every region of `bank` for the engines. The result holds the bank.
VYStatus VYPrepareEngineBank(const VYBankRef& bank, std::shared_ptr<const VYEngineBank>* out);
const VYBankCollection& VYEngineBankCollection(const VYEngineBank& bank);
// A DLS connection the engine does not express, counted per region of an instrument.
struct VYUnconvertedConnection {
    uint32_t region = 0;
    uint16_t source = 0, control = 0, destination = 0, transform = 0;
    int32_t scale = 0;
};
// The connections of instrument `instrument` that were left out (none for SF2 banks).
std::vector<VYUnconvertedConnection> VYEngineBankUnconverted(const VYEngineBank& bank, uint32_t instrument);

struct VYEngineSamplesDeleter {
    void operator()(VYEngineSamples* samples) const;
};
using VYEngineSamplesPtr = std::unique_ptr<VYEngineSamples, VYEngineSamplesDeleter>;

class VYFluidEngine {
  public:
    // Channels of one library synthesizer. The library marks a free voice with channel number 255,
    // so a synthesizer of 256 channels would take its free voices for voices of its last channel:
    // the unit uses blocks of 128.
    static constexpr int kChannels = 128;

    // kErrMemory when the library makes no synthesizer.
    static VYStatus Create(double sampleRate, int polyphony, std::unique_ptr<VYFluidEngine>* out);
    ~VYFluidEngine();
    VYFluidEngine(const VYFluidEngine&) = delete;
    VYFluidEngine& operator=(const VYFluidEngine&) = delete;

    // Client thread: this engine's samples over `bank`'s waves; freed only when no voice of this
    // engine can still play them.
    VYStatus MakeSamples(const VYEngineBank& bank, VYEngineSamplesPtr* out);

    // ---- The render thread ----
    // Starts `key` on `channel` with instrument `instrument` of `bank`; `fineCents` tunes the voices
    // it starts (the fraction of a 16-bit pitch, and the unit's tuning).
    void NoteOn(int channel, int key, int velocity, const VYEngineBank* bank, const VYEngineSamples* samples,
                uint32_t instrument, float fineCents);
    void NoteOff(int channel, int key);
    void Controller(int channel, int number, int value);
    void PitchBend(int channel, int value);  // 0 to 16383, 8192 the centre
    // An attenuation in centibels of every voice of the channel, those playing too.
    void SetChannelAttenuation(int channel, float centibels);
    // Every voice of the channel stopped at once, its controllers reset.
    void ResetChannel(int channel);
    // Writes `frames` frames of the engine's stereo output.
    void Render(int frames, float* left, float* right);
    int ActiveVoices() const;

  private:
    VYFluidEngine() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
