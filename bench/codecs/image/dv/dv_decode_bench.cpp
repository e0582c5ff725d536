// The DV decompressor through a decompression sequence: 300 frames each of ffmpeg-made 'dvc ', 'dvcp' and
// 'dv5n' (testsrc2) drawn into a '2vuy' world at full size, in interleaved rounds against ffmpeg
// (TimePairs: vs_ffmpeg above 1 means we are faster):
//  - one task (no decoder tasks), plain and vector kernels: our process's processor time against
//    `ffmpeg -threads 1 -benchmark -i F -pix_fmt uyvy422 -f null -` user time;
//  - all processors (the calling thread and up to seven tasks): wall time against ffmpeg's own threads'
//    wall time, with the speed-up over one task;
//  - a destination 4 bytes off a 16-byte boundary (vector kernels through scratch memory), one task.
//
// Run: build/release/bench/dv_decode_bench (VISTREL_BENCH_ROUNDS sets the rounds, 3 by default).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "codecs/image/dv/dv_decompressor_routines.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

constexpr int kFrames = 300;

struct Stream {
    const char* name;
    OSType subtype;
    int height;
    const char* rate;
    const char* pixfmt;
};
constexpr Stream kStreams[] = {
    {"dvc", FourCC("dvc "), 480, "30000/1001", "yuv411p"},
    {"dvcp", FourCC("dvcp"), 576, "25", "yuv420p"},
    {"dv5n", FourCC("dv5n"), 480, "30000/1001", "yuv422p"},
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
        char tmpl[] = "/tmp/vistrel-dv-decode-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return f;
        f.dir = tmpl;
        for (const Stream& s : kStreams) {
            const std::string path = f.dir + "/" + s.name + ".dv";
            const std::string cmd = std::string("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=720x") +
                                    std::to_string(s.height) + ":rate=" + s.rate + " -frames:v " +
                                    std::to_string(kFrames) + " -c:v dvvideo -pix_fmt " + s.pixfmt + " -f dv '" +
                                    path + "'";
            if (std::system(cmd.c_str()) != 0) return f;
            std::ifstream in(path, std::ios::binary);
            f.data.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        f.ok = VistrelInitialize() == kErrNone;
        return f;
    }();
    return files;
}

std::atomic<int> gProcessors{1};
const DVTaskServices kServices{[]() -> ItemCount { return static_cast<ItemCount>(gProcessors.load()); },
                               MPCreateTask};

// Seconds per frame of the whole stream through one sequence: processor time of the process, or wall time.
double Ours(const Stream& s, const std::vector<UInt8>& data, int processors, bool wall, size_t offset = 0) {
    gProcessors = processors;
    DVSetTaskServices(&kServices);
    const size_t frameBytes = DVSystemForSubtype(s.subtype).frameBytes;
    const int32_t rowBytes = 720 * 2 + (offset ? 16 : 0);
    std::vector<UInt8> pixels(static_cast<size_t>(rowBytes) * s.height + 64);
    UInt8* base = reinterpret_cast<UInt8*>((reinterpret_cast<uintptr_t>(pixels.data()) + 15) & ~uintptr_t{15}) + offset;
    const Rect bounds{0, 0, static_cast<int16_t>(s.height), 720};
    GWorldPtr world = nullptr;
    if (VYNewGWorldFromPtr(&world, FourCC("2vuy"), &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(base), rowBytes))
        return -1;
    ImageDescriptionFields f{};
    f.cType = s.subtype;
    f.width = 720;
    f.height = static_cast<int16_t>(s.height);
    f.hRes = f.vRes = 72 << 16;
    f.depth = 24;
    f.clutID = -1;
    f.version = 2;
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(f, &desc);
    ImageSequence seq = 0;
    double result = -1;
    if (DecompressSequenceBeginS(&seq, desc, nullptr, 0, world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr, 0,
                                 1023, nullptr) == kErrNone) {
        const double cpu0 = ProcessCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        int frames = 0;
        for (size_t off = 0; off + frameBytes <= data.size(); off += frameBytes, ++frames)
            if (DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(const_cast<UInt8*>(data.data() + off)),
                                         static_cast<int32_t>(frameBytes), 0, nullptr, nullptr) != kErrNone)
                break;
        const double seconds = wall ? std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count()
                                    : ProcessCpuSeconds() - cpu0;
        benchmark::DoNotOptimize(base);
        if (frames == kFrames) result = seconds / frames;
        CDSequenceEnd(seq);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeGWorld(world);
    DVSetTaskServices(nullptr);
    return result;
}

// One task, plain (vector 0) or vector kernels, against ffmpeg -threads 1.
void BM_OneTask(benchmark::State& state) {
    const Files& f = Get();
    if (!f.ok) {
        state.SkipWithError("ffmpeg could not make the streams");
        return;
    }
    const int which = static_cast<int>(state.range(0));
    const bool vector = state.range(1) != 0;
    const size_t offset = static_cast<size_t>(state.range(2));
    const Stream& s = kStreams[which];
    const std::string path = f.dir + "/" + s.name + ".dv";
    VYSetGestalt(FourCC("ppcf"), vector ? 0x10 : 0);
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(3), [&] { return Ours(s, f.data[which], 1, false, offset); },
            [&] {
                const double user = FfmpegUserSeconds("-threads 1 -i '" + path + "' -pix_fmt uyvy422", 1);
                return user > 0 ? user / kFrames : -1;
            });
    }
    VYResetHostSettings();
    if (!t.ok) {
        state.SkipWithError("a side failed");
        return;
    }
    ReportPairs(state, t, "ffmpeg", 720.0 * s.height);
    state.SetLabel(std::string(s.name) + (vector ? " vector" : " scalar") + " one task" +
                   (offset ? " misaligned" : ""));
}
BENCHMARK(BM_OneTask)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0}})
    ->Args({0, 1, 4})
    ->Args({1, 1, 4})
    ->Args({2, 1, 4})
    ->ArgNames({"stream", "vector", "offset"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Every processor (vector kernels) against ffmpeg's default threads, wall time; the speed-up over one task.
void BM_AllProcessors(benchmark::State& state) {
    const Files& f = Get();
    if (!f.ok) {
        state.SkipWithError("ffmpeg could not make the streams");
        return;
    }
    const int which = static_cast<int>(state.range(0));
    const Stream& s = kStreams[which];
    const std::string path = f.dir + "/" + s.name + ".dv";
    const int processors = static_cast<int>(MPProcessors());
    PairedTimes t;
    double one = 0;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(3), [&] { return Ours(s, f.data[which], processors, true); },
            [&] {
                const double real = FfmpegRealSeconds("-i '" + path + "' -pix_fmt uyvy422", 1);
                return real > 0 ? real / kFrames : -1;
            });
        one = Ours(s, f.data[which], 1, true);
    }
    if (!t.ok || one <= 0) {
        state.SkipWithError("a side failed");
        return;
    }
    ReportPairs(state, t, "ffmpeg", 720.0 * s.height);
    state.counters["speedup_over_one_task"] = one / t.aMedian;
    state.SetLabel(std::string(s.name) + " all processors (" + std::to_string(std::min(processors, 8)) + " threads)");
}
BENCHMARK(BM_AllProcessors)->DenseRange(0, 2)->ArgName("stream")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
