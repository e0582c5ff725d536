// The MPEG-4 exporter's settings: applying a file format mode's defaults and building its
// compression settings from the mode's rows (the video, thumbnail and sound settings, each made by
// opening and configuring a standard compression component), beside one plain open, configure
// and close of 'scdi'/'vide' and of 'scdi'/'audi', in turns (VISTREL_BENCH_ROUNDS rounds, 5 by
// default); the goal is at most 1.5 times the plain pair. Also the settings container and the
// settings dictionary (through XML) written and read back into a second exporter, per round trip.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/export/settings_dictionary_bench.h"
#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "export/mpeg4/mp4_exporter_internal.h"
#include "host/components/component_properties.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"

namespace {

// Three measurements of one exporter component, each of which initialises the bundle before it
// opens anything and closes its exporters at the end. The mode benchmark reaches into the
// exporter's own storage, so that each pass can drop the settings handles and have them built
// again, and runs in turns with the plain component calls. The other two write from one exporter
// and read into another. In the mode benchmark each timing covers kBatch passes and is divided by
// it, so 50 passes taking 0.01 s count as 0.0002 s.
constexpr int kBatch = 50;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The instance stays null if the open leaves it untouched, which the caller can test; the caller
// also has to close it.
ComponentInstance OpenExporter() {
    ComponentInstance c = nullptr;
    OpenADefaultComponent(kMovieExportType, kSpitMP4SubType, &c);
    return c;
}

void BM_ApplyModeDefaults(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    ComponentInstance exporter = OpenExporter();
    if (!exporter) return state.SkipWithError("no exporter");
    // This points at the exporter's live storage, so it must not be used after
    // CloseComponent(exporter).
    auto* g = static_cast<SpitMP4Globals*>(GetComponentInstanceStorage(exporter));
    const OSType mode = gMP4ModeList[state.range(0)];
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(5),
            [&] {
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kBatch; ++i) {
                    VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("ftyp"), 4, &mode);
                    // The three handles are freed and then set to null before the rebuild, so the
                    // exporter never holds a freed handle and each pass starts with no settings.
                    DisposeHandle(g->videoSettings);
                    DisposeHandle(g->thumbnailSettings);
                    DisposeHandle(g->soundSettings);
                    g->videoSettings = g->thumbnailSettings = g->soundSettings = nullptr;
                    spitMP4_RebuildSettings(g);
                }
                return Seconds(start) / kBatch;
            },
            [&] {
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kBatch; ++i) {
                    // Both instances start at null on each pass and are closed within it, so the
                    // plain side also pays for opening and closing every time.
                    ComponentInstance v = nullptr, a = nullptr;
                    OpenADefaultComponent(kStandardCompressionType, kStandardVideoCompressionSubType, &v);
                    UInt32 preferences = kSpitMP4CompressionPreferences | 1;
                    SCSetInfo(v, kSCPreferenceFlagsType, &preferences);
                    SCDefaultPictHandleSettings(v, nullptr, 1);
                    CloseComponent(v);
                    OpenADefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType, &a);
                    UInt8 refuseVariable = 0;
                    VYSetComponentProperty(a, FourCC("scda"), FourCC("!vbr"), 1, &refuseVariable);
                    CloseComponent(a);
                }
                return Seconds(start) / kBatch;
            });
    }
    state.SetLabel(FourCCString(mode));
    // The ratio is turned over to read as our time against the plain pair's: 0.8 becomes 1.25
    // times the plain time. A ratio that is not positive gives 0, which avoids a division by zero.
    state.counters["vs_plain"] = t.ratioMedian > 0 ? 1.0 / t.ratioMedian : 0;
    // Turning a ratio over also swaps its ends, so the low bound comes from ratioHigh: ratios from
    // 0.5 to 0.8 become 1.25 to 2.0.
    state.counters["vs_plain_low"] = t.ratioHigh > 0 ? 1.0 / t.ratioHigh : 0;
    state.counters["vs_plain_high"] = t.ratioLow > 0 ? 1.0 / t.ratioLow : 0;
    state.counters["apply_us"] = t.aMedian * 1e6;
    state.counters["plain_us"] = t.bMedian * 1e6;
    state.counters["rounds"] = t.rounds;
    CloseComponent(exporter);
}
// DenseRange includes both ends, hence the minus one to stay inside gMP4ModeList. One iteration is
// enough because TimePairs repeats the rounds itself; the results to read are the counters, as the
// library's own time spans both sides.
BENCHMARK(BM_ApplyModeDefaults)->DenseRange(0, kMP4ModeCount - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ContainerRoundTrip(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    ComponentInstance a = OpenExporter(), b = OpenExporter();
    double writeSeconds = 0, readSeconds = 0;
    int n = 0;
    Size bytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        VYAtomContainer c = nullptr;
        MovieExportGetSettingsAsAtomContainer(a, &c);
        writeSeconds += Seconds(start);
        // The clock restarts here to keep writing and reading apart; the size query and the
        // disposal below fall outside both sums.
        start = std::chrono::steady_clock::now();
        MovieExportSetSettingsFromAtomContainer(b, c);
        readSeconds += Seconds(start);
        bytes = GetHandleSize(c);
        VYDisposeAtomContainer(c);
        ++n;
    }
    // Total seconds become microseconds per round trip: 0.002 s over 10 trips gives 200. Without
    // any iteration the result is 0 instead of a division by zero.
    state.counters["write_us"] = n ? writeSeconds / n * 1e6 : 0;
    state.counters["read_apply_us"] = n ? readSeconds / n * 1e6 : 0;
    state.counters["bytes"] = static_cast<double>(bytes);
    CloseComponent(a);
    CloseComponent(b);
}
BENCHMARK(BM_ContainerRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_DictionaryXML(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    ComponentInstance a = OpenExporter(), b = OpenExporter();
    TimeSettingsDictionaryXML(state, a, b);
    CloseComponent(a);
    CloseComponent(b);
}
BENCHMARK(BM_DictionaryXML)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
