// The Standard MIDI file export's throughput: a 300,000-event file (150,000 notes on 15 channels, a
// note every 2 ms, made here) imported once into a movie, then its music track exported to a handle
// through the MIDI exporter, beside PortSMF writing the same notes from its sequence (read from the same
// file) as a Standard MIDI file into memory; in turns, processor time.        target: at least 0.8x
// Reported: events/s and MB/s of the exporter, and the ratio (above 1: ours the faster).
#include <benchmark/benchmark.h>

#include <portSMF/allegro.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/movieexport_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

constexpr int kNotes = 150000;

void Number(std::vector<uint8_t>& b, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = v & 0x7F;
    while ((v >>= 7) != 0) bytes[n++] = 0x80 | (v & 0x7F);
    while (n) b.push_back(bytes[--n]);
}

// Format 0, 480 ticks a quarter at 120 beats a minute: a note on every 2 ms (about 2 ticks), each held
// 40 ms, round the channels but 10.
std::vector<uint8_t> DenseFile() {
    std::vector<uint8_t> track;
    struct Off {
        uint32_t tick;
        uint8_t channel, pitch;
    };
    std::vector<Off> pending;
    uint32_t now = 0, last = 0;
    size_t head = 0;
    auto event = [&](uint32_t tick, std::initializer_list<uint8_t> bytes) {
        Number(track, tick - last);
        last = tick;
        track.insert(track.end(), bytes);
    };
    for (int i = 0; i < kNotes; ++i) {
        now = static_cast<uint32_t>(i) * 2;
        while (head < pending.size() && pending[head].tick <= now) {
            event(pending[head].tick, {static_cast<uint8_t>(0x80 | pending[head].channel), pending[head].pitch, 0});
            ++head;
        }
        const uint8_t channel = static_cast<uint8_t>(i % 15 < 9 ? i % 15 : i % 15 + 1);
        const uint8_t pitch = static_cast<uint8_t>(36 + (i * 7) % 60);
        event(now, {static_cast<uint8_t>(0x90 | channel), pitch, static_cast<uint8_t>(40 + i % 80)});
        pending.push_back({now + 40, channel, pitch});
    }
    for (; head < pending.size(); ++head)
        event(pending[head].tick, {static_cast<uint8_t>(0x80 | pending[head].channel), pending[head].pitch, 0});
    event(last, {0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const auto n = static_cast<uint32_t>(track.size());
    for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<uint8_t>(n >> s));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

void BM_SmfExport(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no host");
    const std::vector<uint8_t> file = DenseFile();
    ComponentDescription importerKind{kMovieImportType, FourCC("MIDI"), FourCC("musi"), 0, 0};
    ComponentDescription exporterKind{kMovieExportType, FourCC("Midi"), FourCC("musi"), 0, 0};
    ComponentInstance importer = nullptr, exporter = nullptr;
    if (OpenAComponent(FindNextComponent(nullptr, &importerKind), &importer) != kErrNone ||
        OpenAComponent(FindNextComponent(nullptr, &exporterKind), &exporter) != kErrNone)
        return state.SkipWithError("no MIDI importer or exporter");
    Movie movie = NewMovie(0);
    Handle data = NewHandle(static_cast<Size>(file.size()));
    std::memcpy(*data, file.data(), file.size());
    Track track = nullptr;
    const VYStatus imported =
        MovieImportHandle(importer, data, movie, nullptr, &track, 0, nullptr, kMovieImportCreateTrack, nullptr);
    DisposeHandle(data);
    CloseComponent(importer);
    if (imported != kErrNone) return state.SkipWithError("the import failed");
    Handle out = NewHandle(0);
    size_t written = 0;
    auto ours = [&]() -> double {
        const double start = ProcessCpuSeconds();
        if (MovieExportToHandle(exporter, out, movie, track, 0, 0) != kErrNone) return -1;
        written = static_cast<size_t>(GetHandleSize(out));
        return ProcessCpuSeconds() - start;
    };
    const std::string bytes(reinterpret_cast<const char*>(file.data()), file.size());
    std::istringstream in(bytes);
    Alg_seq seq(in, true);
    auto theirs = [&]() -> double {
        const double start = ProcessCpuSeconds();
        std::ostringstream smf;
        seq.smf_write(smf);
        benchmark::DoNotOptimize(smf.str().size());
        return ProcessCpuSeconds() - start;
    };
    PairedTimes t;
    for (auto _ : state) t = TimePairs(BenchRounds(5), ours, theirs);
    if (!t.ok) return state.SkipWithError("an export failed");
    state.counters["events_per_s"] = 2.0 * kNotes / t.aMedian;
    state.counters["MB_per_s"] = static_cast<double>(written) / t.aMedian / 1e6;
    state.counters["vs_portsmf"] = t.ratioMedian;
    state.counters["vs_portsmf_low"] = t.ratioLow;
    state.counters["vs_portsmf_high"] = t.ratioHigh;
    state.counters["ours_ms"] = t.aMedian * 1e3;
    state.counters["portsmf_ms"] = t.bMedian * 1e3;
    DisposeHandle(out);
    DisposeMovie(movie);
    CloseComponent(exporter);
}
BENCHMARK(BM_SmfExport)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
