// The standard movie exporter's settings: each configuration row of getGlobalDefaultVideoProperty
// (a temporary 'scdi'/'vide' configuration opened, primed with the exporter's settings, read and
// closed) beside one plain open and close of that component, in turns (VISTREL_BENCH_ROUNDS rounds,
// 5 by default); the goal is at most 1.2 times the open and close per read. Also the settings
// dictionary written as XML and read back and applied, per round trip.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "bench/export/settings_dictionary_bench.h"
#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "export/spit/spit_movie_internal.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"

namespace {

using namespace spit;

constexpr int kBatch = 200;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const OSType kRows[] = {FourCC("mfra"), FourCC("drat"), FourCC("bfra"), FourCC("cdec"), FourCC("cmfr"), FourCC("hard"),
                        FourCC("ends"), FourCC("psfr"), FourCC("mpes"), FourCC("sptl"), FourCC("tprl")};

void BM_DefaultVideoProperty(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    ComponentInstance exporter = nullptr;
    if (OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &exporter) != kErrNone)
        return state.SkipWithError("no exporter");
    auto* g = static_cast<SpitMovieGlobals*>(GetComponentInstanceStorage(exporter));
    // Stored settings, as an exporter holds them after its settings were set.
    {
        ComponentInstance v = nullptr;
        getConfigComponent(FourCC("vide"), 0x1A4, nullptr, &v);
        SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 24, 0x200};
        SCSetInfo(v, kSCSpatialSettingsType, &spatial);
        SCGetInfo(v, kSCSettingsStateType, &g->videoSettings);
        CloseComponent(v);
    }
    const OSType row = kRows[state.range(0)];
    alignas(16) UInt8 value[64];
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(5),
            [&] {
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kBatch; ++i) {
                    std::memset(value, 0, sizeof(value));
                    getGlobalDefaultVideoProperty(g, nullptr, nullptr, row, value);
                    if (row == FourCC("cdec")) DisposeHandle(*reinterpret_cast<Handle*>(value));
                }
                return Seconds(start) / kBatch;
            },
            [&] {
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kBatch; ++i) {
                    ComponentInstance v = nullptr;
                    OpenADefaultComponent(kStandardCompressionType, FourCC("vide"), &v);
                    CloseComponent(v);
                }
                return Seconds(start) / kBatch;
            });
    }
    state.SetLabel(FourCCString(row));
    state.counters["vs_open_close"] = t.ratioMedian > 0 ? 1.0 / t.ratioMedian : 0;  // read over open and close
    state.counters["vs_open_close_low"] = t.ratioHigh > 0 ? 1.0 / t.ratioHigh : 0;
    state.counters["vs_open_close_high"] = t.ratioLow > 0 ? 1.0 / t.ratioLow : 0;
    state.counters["read_us"] = t.aMedian * 1e6;
    state.counters["open_close_us"] = t.bMedian * 1e6;
    state.counters["rounds"] = t.rounds;
    CloseComponent(exporter);
}
BENCHMARK(BM_DefaultVideoProperty)->DenseRange(0, 10)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DictionaryXML(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    ComponentInstance a = nullptr, b = nullptr;
    OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &a);
    OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &b);
    TimeSettingsDictionaryXML(state, a, b);
    CloseComponent(a);
    CloseComponent(b);
}
BENCHMARK(BM_DictionaryXML)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
