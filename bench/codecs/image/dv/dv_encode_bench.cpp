// The DV compressor through the image compression manager: 300 frames of testsrc2 (30 distinct frames, each
// compressed ten times) per system from '2vuy' and from 32-bit ARGB, one FCompressImage a frame with one
// compressor instance at quality 1023 (vector kernels). One task (our process's processor time) against
// `ffmpeg -threads 1 -c:v dvvideo` (its user time) on the same raw frames, and every processor (wall time)
// against ffmpeg's default threads, with the speed-up over one task, in interleaved rounds (vs_ffmpeg above
// 1 means we are faster).
//
// Run: build/release/bench/dv_encode_bench (VISTREL_BENCH_ROUNDS sets the rounds, 3 by default).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/dv_sources.h"
#include "bundle/bundle.h"
#include "codecs/image/dv/dv_compress_tasks.h"
#include "codecs/image/dv/dv_compressor_routines.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

// Times a compressor component on raw frames held in memory, against ffmpeg runs over the same
// source files. Get prepares the sources and the host once. Each benchmark reads one source whole,
// switches the vector kernels on, and hands TimePairs two callbacks that return seconds per frame,
// or -1 on failure. Ours is the callback for our side: it opens the component, wraps the pictures
// in worlds, compresses and cleans up. gProcessors carries the processor count from Ours to the
// task services, so runs of Ours must not overlap.
constexpr int kDistinct = 30;
constexpr int kRepeats = 10;
constexpr int kFrames = kDistinct * kRepeats;

// One row per DV system. The subtype opens the component and gives the frame size, while rate and
// pixfmt go into the ffmpeg command as text. The width is 720 throughout, so only the height is
// kept.
struct System {
    const char* name;
    OSType subtype;
    int height;
    const char* rate;
    const char* pixfmt;
};
// The first benchmark argument indexes this table, so a new row also needs its index in both
// ArgsProduct lists.
constexpr System kSystems[] = {
    {"dvc", FourCC("dvc "), 480, "30000/1001", "yuv411p"}, {"dvcp", FourCC("dvcp"), 576, "25", "yuv420p"},
    {"dvpp", FourCC("dvpp"), 576, "25", "yuv411p"},        {"dv5n", FourCC("dv5n"), 480, "30000/1001", "yuv422p"},
    {"dv5p", FourCC("dv5p"), 576, "25", "yuv422p"},
};

// The sources, and the bundle registered for the image compression manager.
struct Files {
    const DVBenchSources& sources;
    bool ok;
    std::string Source(int height, bool argb) const { return sources.Source(height, argb); }
};

const Files& Get() {
    // The && matters: the host is initialized only once the sources exist, and a failure of either
    // leaves ok false for every benchmark.
    static const Files files{GetDVBenchSources(kDistinct),
                             GetDVBenchSources(kDistinct).ok && VistrelInitialize() == kErrNone};
    return files;
}

std::atomic<int> gProcessors{1};
// The lambda reads gProcessors when it is called, so one constant table serves both the one-task
// and the all-processor runs.
const DVCTaskServices kServices{[]() -> ItemCount { return static_cast<ItemCount>(gProcessors.load()); },
                                MPCreateTask};

// Seconds per frame of the 300 frames through FCompressImage: processor time of the process, or wall time.
double Ours(const System& s, const std::vector<UInt8>& src, bool argb, int processors, bool wall) {
    gProcessors = processors;
    DVCSetTaskServices(&kServices);
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(FourCC("imco"), s.subtype, &ci) != kErrNone) return -1;
    const int bpp = argb ? 4 : 2;
    // Bytes of one picture without row padding: 720 * 2 * 480 = 691200 for '2vuy' at 480 lines.
    // The file must hold 30 of these, or nothing is compressed.
    const size_t picture = static_cast<size_t>(720) * bpp * s.height;
    const Rect bounds{0, 0, static_cast<int16_t>(s.height), 720};
    // Starting from null lets the cleanup skip worlds that were never made when creation stops
    // early.
    std::vector<GWorldPtr> worlds(kDistinct, nullptr);
    bool ok = src.size() >= picture * kDistinct;
    for (int i = 0; ok && i < kDistinct; ++i)
        ok = VYNewGWorldFromPtr(&worlds[i], argb ? 32 : FourCC("2vuy"), &bounds, nullptr, nullptr, 0,
                                reinterpret_cast<Ptr>(const_cast<UInt8*>(src.data() + picture * i)), 720 * bpp) ==
             kErrNone;
    const size_t frameBytes = DVSystemForSubtype(s.subtype).frameBytes;
    std::vector<UInt8> out(frameBytes);
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
    double result = -1;
    if (ok) {
        // Both clocks start after the component, worlds and buffers are ready, so only the
        // compression calls are timed.
        const double cpu0 = ProcessCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        int frames = 0;
        // Every pass writes to the same output buffer and the same description handle. Nothing is
        // kept from one frame to the next.
        for (int r = 0; r < kRepeats && ok; ++r)
            for (int i = 0; i < kDistinct && ok; ++i, ++frames)
                ok = FCompressImage(GetGWorldPixMap(worlds[i]), nullptr, 24, 1023, s.subtype,
                                    reinterpret_cast<CompressorComponent>(ci), nullptr, 0,
                                    static_cast<int32_t>(frameBytes), nullptr, nullptr, desc,
                                    reinterpret_cast<Ptr>(out.data())) == kErrNone;
        const double seconds = wall ? std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count()
                                    : ProcessCpuSeconds() - cpu0;
        benchmark::DoNotOptimize(out.data());
        // Both tests are needed: the loop counts a frame even when it fails, so a failure on the
        // very last one still leaves frames at 300.
        if (ok && frames == kFrames) result = seconds / frames;
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    for (GWorldPtr w : worlds)
        if (w) DisposeGWorld(w);
    CloseComponent(ci);
    DVCSetTaskServices(nullptr);
    return result;
}

std::string FfmpegInput(const Files& f, const System& s, bool argb) {
    // -stream_loop counts the extra passes, so 9 gives ten passes over 30 frames, the same 300 as
    // ours. These options describe the input and must stay before -i.
    return std::string("-f rawvideo -pix_fmt ") + (argb ? "argb" : "uyvy422") + " -s 720x" + std::to_string(s.height) +
           " -r " + s.rate + " -stream_loop " + std::to_string(kRepeats - 1) + " -i '" + f.Source(s.height, argb) + "'";
}

void BM_OneTask(benchmark::State& state) {
    const Files& f = Get();
    if (!f.ok) {
        state.SkipWithError("ffmpeg could not make the sources");
        return;
    }
    const System& s = kSystems[state.range(0)];
    const bool argb = state.range(1) != 0;
    // Read before the rounds, so our side's time holds no file access.
    const std::vector<UInt8> src = ReadWholeFile(f.Source(s.height, argb));
    VYSetGestalt(FourCC("ppcf"), 0x10);
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(3), [&] { return Ours(s, src, argb, 1, false); },
            [&] {
                const double user =
                    FfmpegUserSeconds(FfmpegInput(f, s, argb) + " -threads 1 -c:v dvvideo -pix_fmt " + s.pixfmt, 1);
                return user > 0 ? user / kFrames : -1;
            });
    }
    // Comes before the failure check, so that a failed run does not leave the changed setting to
    // the next benchmark.
    VYResetHostSettings();
    if (!t.ok) {
        state.SkipWithError("a side failed");
        return;
    }
    ReportPairs(state, t, "ffmpeg", 720.0 * s.height);
    state.SetLabel(std::string(s.name) + (argb ? " ARGB" : " 2vuy") + " one task");
}
BENCHMARK(BM_OneTask)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"system", "argb"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_AllProcessors(benchmark::State& state) {
    const Files& f = Get();
    if (!f.ok) {
        state.SkipWithError("ffmpeg could not make the sources");
        return;
    }
    const System& s = kSystems[state.range(0)];
    const bool argb = state.range(1) != 0;
    const std::vector<UInt8> src = ReadWholeFile(f.Source(s.height, argb));
    // Only sets what the task services report in Ours; the label below shows at most 8, so 12
    // processors read as "8 threads".
    const int processors = static_cast<int>(MPProcessorsScheduled());
    VYSetGestalt(FourCC("ppcf"), 0x10);
    PairedTimes t;
    double one = 0;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(3), [&] { return Ours(s, src, argb, processors, true); },
            [&] {
                const double real = FfmpegRealSeconds(FfmpegInput(f, s, argb) + " -c:v dvvideo -pix_fmt " + s.pixfmt, 1);
                return real > 0 ? real / kFrames : -1;
            });
        // Measured once after the rounds, in wall time like the median it is divided by: 8 ms with
        // one task against 2 ms gives a speed-up of 4.
        one = Ours(s, src, argb, 1, true);
    }
    VYResetHostSettings();
    if (!t.ok || one <= 0) {
        state.SkipWithError("a side failed");
        return;
    }
    ReportPairs(state, t, "ffmpeg", 720.0 * s.height);
    state.counters["speedup_over_one_task"] = one / t.aMedian;
    state.SetLabel(std::string(s.name) + (argb ? " ARGB" : " 2vuy") + " all processors (" +
                   std::to_string(std::min(processors, 8)) + " threads)");
}
BENCHMARK(BM_AllProcessors)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"system", "argb"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
