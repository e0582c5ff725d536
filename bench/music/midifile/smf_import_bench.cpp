// The Standard MIDI file import's throughput on a dense file python3-mido writes
// (tests/data/music/make_dense_smf.py: 16 tracks, 300,000 channel events, about 1.8 MB):
// - ConvertStandardMIDIHandleToVistrel of its bytes beside PortSMF reading the same bytes into its
//   sequence (Alg_seq from a stream); in turns, processor time.                 target: at least 1.0x
// - the whole import through the MIDI importer (MovieImportHandle: the conversion, the movie, its
//   samples and TuneInstant): reported.
// Reported: MB/s and events/s of both, and the conversion's ratio (above 1: ours the faster).
#include <benchmark/benchmark.h>

#include <portSMF/allegro.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "music/midifile/import/smf_import.h"

namespace {

// Times the conversion of one large MIDI file against PortSMF, then the full import of the same
// bytes into a movie. A script makes the file once; it is read into memory and copied to a handle
// that the conversions and imports share, so disk work stays out of the timings. The paired rounds
// come first and must succeed before the imports start, and the counters are set only after both
// have passed. The event rates divide this fixed count, so it has to match what the script writes.
constexpr double kEvents = 300000;

// Runs the script through the shell, reads its file back and deletes it. The command's result
// isn't looked at here: if no file is written, the stream doesn't open, the vector comes back
// empty and the size test in BM_SmfImport ends the run.
std::vector<uint8_t> DenseFile() {
    const std::string path = BenchScratchPath("smf-import", "dense.mid");
    RunForOutput("/usr/bin/python3 " VISTREL_TEST_DATA "/music/make_dense_smf.py " + path + " 2>&1");
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::remove(path.c_str());
    return bytes;
}

void BM_SmfImport(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no host");
    const std::vector<uint8_t> file = DenseFile();
    if (file.size() < 1000000) return state.SkipWithError("make_dense_smf.py did not run (python3-mido missing?)");
    Handle midi = NewHandle(static_cast<Size>(file.size()));
    std::memcpy(*midi, file.data(), file.size());
    auto ours = [&]() -> double {
        Handle data = nullptr, description = nullptr;
        int16_t parts = 0;
        uint32_t duration = 0, maxSample = 0;
        uint8_t name[256], copyright[256];
        const double start = ProcessCpuSeconds();
        const VYStatus err = smf::ConvertStandardMIDIHandleToVistrel(midi, &data, &description, &parts, 600, &duration,
                                                                     &maxSample, nullptr, 0, nullptr, name, copyright, 0);
        // The clock stops before the handles are disposed, so releasing the results isn't charged
        // to the conversion.
        const double spent = ProcessCpuSeconds() - start;
        DisposeHandle(data);
        DisposeHandle(description);
        // A conversion that reports success but finds other than 16 parts counts as failed too.
        return err == kErrNone && parts == 16 ? spent : -1;
    };
    const std::string bytes(reinterpret_cast<const char*>(file.data()), file.size());
    auto theirs = [&]() -> double {
        const double start = ProcessCpuSeconds();
        // The stream is built inside the timed span, so its copy of the bytes counts for PortSMF;
        // the destructors of seq and in run after the return value is computed and do not.
        std::istringstream in(bytes);
        Alg_seq seq(in, true);
        benchmark::DoNotOptimize(seq.tracks());
        return ProcessCpuSeconds() - start;
    };
    PairedTimes t;
    for (auto _ : state) t = TimePairs(BenchRounds(5), ours, theirs);
    if (!t.ok) return state.SkipWithError("the conversion failed");
    // The whole import, the same number of times.
    ComponentDescription kind{kMovieImportType, FourCC("MIDI"), FourCC("musi"), 0, 0};
    std::vector<double> imports;
    for (int i = 0; i < BenchRounds(5); ++i) {
        // A new importer and an empty movie in each round keep one import's tracks out of the
        // next; opening and closing them lies outside the clock.
        ComponentInstance importer = nullptr;
        if (OpenAComponent(FindNextComponent(nullptr, &kind), &importer) != kErrNone)
            return state.SkipWithError("no MIDI importer");
        Movie movie = NewMovie(0);
        Track track = nullptr;
        const double start = ProcessCpuSeconds();
        const VYStatus err =
            MovieImportHandle(importer, midi, movie, nullptr, &track, 0, nullptr, kMovieImportCreateTrack, nullptr);
        imports.push_back(ProcessCpuSeconds() - start);
        DisposeMovie(movie);
        CloseComponent(importer);
        if (err != kErrNone) return state.SkipWithError("the import failed");
    }
    const double import = SpreadOf(imports).median;
    const double megabytes = static_cast<double>(file.size()) / 1e6;
    state.counters["vs_portsmf"] = t.ratioMedian;
    state.counters["vs_portsmf_low"] = t.ratioLow;
    state.counters["vs_portsmf_high"] = t.ratioHigh;
    state.counters["convert_ms"] = t.aMedian * 1e3;
    state.counters["portsmf_ms"] = t.bMedian * 1e3;
    state.counters["convert_MB_per_s"] = megabytes / t.aMedian;
    state.counters["convert_events_per_s"] = kEvents / t.aMedian;
    state.counters["import_ms"] = import * 1e3;
    state.counters["import_MB_per_s"] = megabytes / import;
    state.counters["import_events_per_s"] = kEvents / import;
    DisposeHandle(midi);
}
BENCHMARK(BM_SmfImport)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
