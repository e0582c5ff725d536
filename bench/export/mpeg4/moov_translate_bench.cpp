// The MPEG-4 atom translators over the 'moov' of a movie of 1,000,000 samples in two tracks
// (make_moov_bench_movie.sh, one-byte samples): the movie atom to MPEG-4 and that MPEG-4 'moov'
// back, each in turns with memcpy of the same bytes; and ffmpeg's single-thread copy of the same
// movie into an MPEG-4 file (`-c copy -f mp4`, its user time, reading and writing the samples
// included; its entries named 'jpeg', as ffmpeg takes no raw video into MPEG-4).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "export/mpeg4/atom_translators.h"
#include "host/memory/memory.h"
#include "host/core/endian.h"

namespace {

using AtomBytes = std::vector<uint8_t>;

AtomBytes ReadFile(const std::string& path) {
    AtomBytes out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[1 << 16];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return out;
}

AtomBytes TopLevelMoov(const AtomBytes& file) {
    size_t pos = 0;
    while (file.size() - pos >= 8) {
        const uint32_t size = LoadBE32(&file[pos]);
        if (size < 8 || size > file.size() - pos) break;
        if (LoadBE32(&file[pos + 4]) == FourCC("moov")) return AtomBytes(file.begin() + pos, file.begin() + pos + size);
        pos += size;
    }
    return {};
}

const std::string& MoviePath() {
    static const std::string path = [] {
        const std::string p = "/tmp/vistrel_moov_bench_1m.mov";
        if (ReadFile(p).empty() || ReadFile(p + ".jpeg.mov").empty())
            RunForOutput("sh " VISTREL_TEST_DATA "/../../bench/export/mpeg4/make_moov_bench_movie.sh " + p);
        return p;
    }();
    return path;
}

const AtomBytes& MovieAtom() {
    static const AtomBytes moov = TopLevelMoov(ReadFile(MoviePath()));
    return moov;
}

double Seconds(const std::chrono::steady_clock::time_point& from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Seconds of one translation of `atom` (the handle made before the clock starts).
double TranslateOnce(const AtomBytes& atom, bool toMP4, AtomBytes* out = nullptr) {
    Handle h = NewHandle(Size(atom.size()));
    std::memcpy(*h, atom.data(), atom.size());
    const auto start = std::chrono::steady_clock::now();
    const VYStatus err = toMP4 ? moov_TranslateMovieAtom(&h, nullptr, nullptr, 0, 1, true)
                               : mp4_TranslateMovieAtom(&h, nullptr, nullptr, 0);
    const double s = Seconds(start);
    if (out) out->assign(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    return err ? -1 : s;
}

double MemcpyOnce(const AtomBytes& atom) {
    std::vector<uint8_t> to(atom.size());
    std::memset(to.data(), 1, to.size());  // the pages in place, as the translation's destination is
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(to.data(), atom.data(), atom.size());
    benchmark::DoNotOptimize(to.data());
    return Seconds(start);
}

void TranslateBeside(benchmark::State& state, bool toMP4) {
    VistrelInitialize();
    AtomBytes atom = MovieAtom();
    if (atom.empty()) {
        state.SkipWithError("no benchmark movie (ffmpeg missing?)");
        return;
    }
    if (!toMP4 && TranslateOnce(MovieAtom(), true, &atom) < 0) {
        state.SkipWithError("the forward translation failed");
        return;
    }
    for (auto _ : state) {
        const PairedTimes t = TimePairs(BenchRounds(5), [&] { return TranslateOnce(atom, toMP4); },
                                        [&] { return MemcpyOnce(atom); });
        if (!t.ok) {
            state.SkipWithError("a translation failed");
            return;
        }
        ReportPairs(state, t, "memcpy", 0);
        state.counters["moov_MB"] = double(atom.size()) / 1e6;
        state.counters["MB_per_s"] = double(atom.size()) / 1e6 / t.aMedian;
    }
}

void BM_MovieAtomToMP4(benchmark::State& state) { TranslateBeside(state, true); }
void BM_MP4ToMovieAtom(benchmark::State& state) { TranslateBeside(state, false); }

// ffmpeg's user time for `-c copy -f mp4` of the movie, beside ours forward on its 'moov'.
void BM_FfmpegCopyToMP4(benchmark::State& state) {
    VistrelInitialize();
    if (MovieAtom().empty()) {
        state.SkipWithError("no benchmark movie (ffmpeg missing?)");
        return;
    }
    const std::string out = "/tmp/vistrel_moov_bench_ffmpeg.mp4";
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(3), [&] { return TranslateOnce(MovieAtom(), true); },
            [&] {
                const std::string report = RunForOutput("ffmpeg -hide_banner -nostdin -threads 1 -benchmark -i " +
                                                        MoviePath() + ".jpeg.mov -c copy -f mp4 -y " + out +
                                                        " 2>&1");
                const size_t at = report.find("utime=");
                return at == std::string::npos ? -1.0 : std::atof(report.c_str() + at + 6);
            });
        if (!t.ok) {
            state.SkipWithError("a run failed");
            return;
        }
        ReportPairs(state, t, "ffmpeg", 0);
    }
    std::remove(out.c_str());
}

BENCHMARK(BM_MovieAtomToMP4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MP4ToMovieAtom)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopyToMP4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
