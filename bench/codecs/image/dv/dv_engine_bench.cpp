// The DV decoding engine alone: 300 frames each of ffmpeg-made 'dvc ', 'dvcp' and 'dv5n'
// (testsrc2) decoded segment by segment on one thread into '2vuy', with the plain and with the
// vector kernels, beside `ffmpeg -threads 1 -benchmark -i F -pix_fmt uyvy422 -f null -` on the
// same file, in interleaved rounds (TimePairs: vs_ffmpeg above 1 means we are faster). Field and
// quarter size (three passes and one pass) are timed too, ours only.
//
// Run: build/release/bench/dv_engine_bench (VISTREL_BENCH_ROUNDS sets the rounds, 3 by default).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <ctime>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "codecs/image/dv/dv_decode.h"

namespace {

constexpr int kFrames = 300;

struct Stream {
    const char* name;
    OSType subtype;
    const char* size;
    const char* rate;
    const char* pixfmt;
};
constexpr Stream kStreams[] = {
    {"dvc", FourCC("dvc "), "720x480", "30000/1001", "yuv411p"},
    {"dvcp", FourCC("dvcp"), "720x576", "25", "yuv420p"},
    {"dv5n", FourCC("dv5n"), "720x480", "30000/1001", "yuv422p"},
};

struct Files {
    std::string dir;
    std::vector<std::vector<UInt8>> data;
    bool ok = false;
    ~Files() {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
};

const Files& Get() {
    static const Files files = [] {
        Files f;
        char tmpl[] = "/tmp/vistrel-dv-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return f;
        f.dir = tmpl;
        for (const Stream& s : kStreams) {
            const std::string path = f.dir + "/" + s.name + ".dv";
            const std::string cmd = std::string("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=") + s.size +
                                    ":rate=" + s.rate + " -frames:v " + std::to_string(kFrames) +
                                    " -c:v dvvideo -pix_fmt " + s.pixfmt + " -f dv '" + path + "'";
            if (std::system(cmd.c_str()) != 0) return f;
            std::ifstream in(path, std::ios::binary);
            f.data.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        f.ok = true;
        return f;
    }();
    return files;
}

// Seconds per frame of our decode of the whole stream.
double Ours(const Stream& s, const std::vector<UInt8>& data, bool vector, SInt16 accuracy, bool single) {
    DVCDecoGlobals g;
    DVSetSystem(&g, s.subtype, static_cast<UInt8>(kDVFastQS | (vector ? kDVVector : 0)));
    g.accuracy = accuracy;
    g.singleField = single;
    DVBuildGammaTables(&g);
    DVChooseKernels(&g, kDV2vuyFormat);
    const size_t frameBytes = static_cast<size_t>(g.FSCCount) * g.DseqCount * kDVSequenceBytes;
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(DVPictureWidth(&g)) * 2;
    std::vector<UInt8> picture(static_cast<size_t>(rowBytes) * DVPictureHeight(&g));
    // This thread's processor time, as ffmpeg's user time is its own (the machine may be busy).
    const auto now = [] {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec + ts.tv_nsec * 1e-9;
    };
    const double start = now();
    int frames = 0;
    for (size_t off = 0; off + frameBytes <= data.size(); off += frameBytes, ++frames)
        DVDecodeFrame(&g, data.data() + off, picture.data(), rowBytes);
    benchmark::DoNotOptimize(picture.data());
    const double seconds = now() - start;
    return frames ? seconds / frames : -1;
}

void BM_AgainstFfmpeg(benchmark::State& state) {
    const Files& f = Get();
    if (!f.ok) {
        state.SkipWithError("ffmpeg could not make the streams");
        return;
    }
    const int which = static_cast<int>(state.range(0));
    const bool vector = state.range(1) != 0;
    const Stream& s = kStreams[which];
    const std::string path = f.dir + "/" + s.name + ".dv";
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(3), [&] { return Ours(s, f.data[which], vector, 1023, false); },
            [&] {
                const double user =
                    FfmpegUserSeconds("-threads 1 -i '" + path + "' -pix_fmt uyvy422", 1);
                return user > 0 ? user / kFrames : -1;
            });
    }
    if (!t.ok) {
        state.SkipWithError("a side failed");
        return;
    }
    ReportPairs(state, t, "ffmpeg", 720.0 * (s.subtype == FourCC("dvcp") ? 576 : 480));
    state.SetLabel(std::string(s.name) + (vector ? " vector" : " scalar") + " FS");
}
BENCHMARK(BM_AgainstFfmpeg)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"stream", "vector"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Field size, quarter size with three passes and with one: ours only, ms per frame.
void BM_ReducedSizes(benchmark::State& state) {
    const Files& f = Get();
    if (!f.ok) {
        state.SkipWithError("ffmpeg could not make the streams");
        return;
    }
    const int which = static_cast<int>(state.range(0));
    const bool vector = state.range(1) != 0;
    const int level = static_cast<int>(state.range(2));  // 0 HS, 1 QS, 2 QS_LQ
    const SInt16 accuracy = level == 0 ? 1023 : level == 1 ? 512 : 256;
    double best = 0;
    for (auto _ : state) {
        for (int r = 0; r < BenchRounds(3); ++r) {
            const double t = Ours(kStreams[which], f.data[which], vector, accuracy, level == 0);
            if (r == 0 || t < best) best = t;
        }
    }
    state.counters["ours_ms"] = best * 1e3;
    static const char* kNames[3] = {" HS", " QS", " QS_LQ"};
    state.SetLabel(std::string(kStreams[which].name) + (vector ? " vector" : " scalar") + kNames[level]);
}
BENCHMARK(BM_ReducedSizes)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1, 2}})
    ->ArgNames({"stream", "vector", "level"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
