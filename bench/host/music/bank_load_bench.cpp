// Bank loading, in turns (TimePairs, rounds from VISTREL_BENCH_ROUNDS), the file in the page cache for
// both sides:
//   FluidR3_GM.sf2 through the SF2 reader, every sample touched once (a checksum) and the model freed,
//   beside FluidSynth's own loader reading the same file into a library synthesizer with dynamic
//   sample loading off (synthesizer made, file loaded, synthesizer deleted)   target: at least 1.0x
//   a second load of the same file while the first is held (shared)          report
//   the DLS fixture                                                           report
// Counters: vs_library (the library's time over ours, median of the rounds, with its range), ours_ms,
// library_ms, MB/s of ours.
#include <fluidsynth.h>
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "bench/support/bench_support.h"
#include "host/music/bank_model.h"
#include "host/music/synth_unit.h"

namespace {

double FileMB(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_size / 1e6 : 0;
}

// Loads `path`, touches every sample and frees the model; false on failure.
bool LoadAndTouch(const std::string& path) {
    VYBankRef bank;
    if (VYLoadBankFile(path.c_str(), &bank) != kErrNone) return false;
    uint64_t sum = 0;
    for (const VYBankWave& w : bank->waves)
        for (uint32_t f = 0; f < w.frames; ++f) sum += static_cast<uint16_t>(w.samples[f]);
    benchmark::DoNotOptimize(sum);
    return true;
}

bool LibraryLoad(const std::string& path) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 0);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    const bool ok = fluid_synth_sfload(synth, path.c_str(), 0) != FLUID_FAILED;
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return ok;
}

void Report(benchmark::State& state, const PairedTimes& t, double mb) {
    state.counters["vs_library"] = t.ratioMedian;
    state.counters["vs_library_low"] = t.ratioLow;
    state.counters["vs_library_high"] = t.ratioHigh;
    state.counters["ours_ms"] = t.aMedian * 1e3;
    state.counters["library_ms"] = t.bMedian * 1e3;
    state.counters["ours_MB_per_s"] = t.aMedian > 0 ? mb / t.aMedian : 0;
}

void BM_GeneralMidiAgainstLibrary(benchmark::State& state) {
    const std::string path = kVYDefaultBankPath;
    if (!LoadAndTouch(path) || !LibraryLoad(path)) {  // also puts the file in the page cache
        state.SkipWithError("no FluidR3_GM.sf2");
        return;
    }
    auto ours = [&] {
        const double t0 = ProcessCpuSeconds();
        return LoadAndTouch(path) ? ProcessCpuSeconds() - t0 : -1.0;
    };
    auto theirs = [&] {
        const double t0 = ProcessCpuSeconds();
        return LibraryLoad(path) ? ProcessCpuSeconds() - t0 : -1.0;
    };
    PairedTimes t;
    for (auto _ : state) t = TimePairs(BenchRounds(5), ours, theirs);
    Report(state, t, FileMB(path));
}
BENCHMARK(BM_GeneralMidiAgainstLibrary)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SecondLoadShared(benchmark::State& state) {
    const std::string path = kVYDefaultBankPath;
    VYBankRef held;
    if (VYLoadBankFile(path.c_str(), &held) != kErrNone) {
        state.SkipWithError("no FluidR3_GM.sf2");
        return;
    }
    constexpr int kLoads = 1000;
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = ProcessCpuSeconds();
        for (int i = 0; i < kLoads; ++i) {
            VYBankRef again;
            VYLoadBankFile(path.c_str(), &again);
            benchmark::DoNotOptimize(again.get());
        }
        seconds = (ProcessCpuSeconds() - t0) / kLoads;
    }
    state.counters["second_load_us"] = seconds * 1e6;
}
BENCHMARK(BM_SecondLoadShared)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DLSFixture(benchmark::State& state) {
    const std::string path = VISTREL_TEST_DATA "/music/bank.dls";
    constexpr int kLoads = 200;
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = ProcessCpuSeconds();
        for (int i = 0; i < kLoads; ++i)
            if (!LoadAndTouch(path)) {
                state.SkipWithError("no fixture");
                return;
            }
        seconds = (ProcessCpuSeconds() - t0) / kLoads;
    }
    state.counters["ours_us"] = seconds * 1e6;
    state.counters["ours_MB_per_s"] = seconds > 0 ? FileMB(path) / seconds : 0;
}
BENCHMARK(BM_DLSFixture)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
