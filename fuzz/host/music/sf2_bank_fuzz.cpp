// Reads an SF2 bank's name from its chunk headers alone, then the bank from memory, and walks every
// region: each names a wave of the bank or none, and every frame a voice may read (the wave, its loop,
// its guard frames) is read; then the instrument list is made and one note of every instrument is
// rendered through an offline music synthesizer unit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/host/music/render_bank.h"
#include <string>
#include <vector>

#include "host/music/bank_model.h"
#include "host/music/bank_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string name;
    if (VYBankNameOfMemory(data, size, &name) == kErrNone && name.size() > 255) std::abort();
    VYBankRef bank;
    if (VYReadSF2Bank(data, size, &bank) != kErrNone) {
        if (bank) std::abort();
        return 0;
    }
    volatile int32_t sum = 0;
    for (const VYBankWave& w : bank->waves) {
        if (w.samples == nullptr) continue;
        for (uint32_t f = 0; f < w.frames + kVYBankGuardFrames; ++f)
            sum = sum + w.samples[f] + (w.low8 ? w.low8[f] : 0);
        if (w.looped && (w.loop.length == 0 || w.loop.start + w.loop.length > w.frames)) std::abort();
        if (w.linkedWave >= static_cast<int32_t>(bank->waves.size())) std::abort();
    }
    for (const VYBankInstrument& ins : bank->instruments) {
        sum = sum + static_cast<int32_t>(ins.Name().size());
        for (const VYBankRegion& r : ins.regions) {
            if (r.waveLink.tableIndex < 0) continue;
            if (r.waveLink.tableIndex >= static_cast<int32_t>(bank->waves.size())) std::abort();
            const VYBankWave& w = bank->waves[r.waveLink.tableIndex];
            if (w.samples == nullptr || r.keyLow > r.keyHigh || r.velocityLow > r.velocityHigh) std::abort();
            for (const VYBankLoop& l : r.sampleInfo.loops)
                if (l.length == 0 || l.start + l.length > w.frames) std::abort();
            sum = sum + static_cast<int32_t>(r.sf2Zone.generators.size() + r.sf2PresetZone.modulators.size());
        }
    }
    std::vector<VYBankListedInstrument> list;
    if (VYListBankInstruments(bank, 2, &list) != kErrNone || list.size() != bank->instruments.size()) std::abort();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].regions.size() != bank->instruments[i].regions.size()) std::abort();
    fuzz_music::RenderEveryInstrument(bank);
    return 0;
}
