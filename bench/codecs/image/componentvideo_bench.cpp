// The component video ('yuv2') codec at 1080p on 10 frames of ffmpeg's testsrc2 (its full-range
// conversion): frame-mode decoding through one decompression sequence into 32-bit, 16-bit and 8-bit
// worlds beside ffmpeg (`ffmpeg -threads 1 -benchmark` decoding the same file to argb, its user time
// per frame, the clip looped ten times), a memcpy of one 32-bit frame as the limit, and compression
// from a 32-bit world beside ffmpeg writing 'yuv2' from argb frames. The sides alternate round by round
// (TimePairs). Counters: vs_ffmpeg (ffmpeg's time over ours: at least 1 is as fast or faster), its range,
// each side's ms per frame, MP/s.
//
//     build/release/bench/componentvideo_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// The ffmpeg commands in TheClip and in the compress benchmark spell out 1920x1080 and 10 frames
// as text, so a change here must be made there too. With another kFrames the sample count no
// longer matches and the clip is refused.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 10;
using Bytes = std::vector<uint8_t>;

// One source in two forms: `path` is the movie whose description and samples are decoded, `argb` a
// raw file of the same test pattern that feeds ffmpeg's encoder. `ok` turns true only at the end
// of TheClip, so the benchmarks test it before using the rest.
struct Clip {
    std::string path, argb;
    Bytes description;
    std::vector<Bytes> samples;
    bool ok = false;
};

std::string Dir() {
    static std::string dir = [] {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array. On
        // failure the result is an empty string, which TheClip takes as a reason to stop.
        char tmpl[] = "/tmp/vistrel_componentvideo_bench_XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "");
    }();
    return dir;
}

VYStatus DrawFrames(const Clip& c, OSType format) {
    return DecompressSamples(c.description, c.samples, format, kWidth, kHeight, false);
}

// Built on the first call and shared by the decode and compress benchmarks. A clip that is not ok
// is tried again at the next call.
const Clip& TheClip() {
    static Clip c;
    if (c.ok || VistrelInitialize() != kErrNone || Dir().empty()) return c;
    c.path = Dir() + "/clip.mov";
    c.argb = Dir() + "/clip.argb";
    RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=30 "
                 "-frames:v 10 -vf scale=out_range=pc:out_color_matrix=bt601:flags=accurate_rnd+full_chroma_int "
                 "-c:v rawvideo -pix_fmt yuyv422 -tag:v yuv2 '" +
                 c.path + "'");
    // Raw output has no header, so whoever reads this file must be told its pixel format and frame
    // size.
    RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=30 "
                 "-frames:v 10 -pix_fmt argb -f rawvideo '" +
                 c.argb + "'");
    if (!ReadVideoTrack(c.path, &c.description, &c.samples)) return c;
    // One untimed decode shows that the samples can be drawn before any round is timed; it is
    // skipped when the count is wrong.
    c.ok = c.samples.size() == kFrames && DrawFrames(c, 32) == kErrNone;
    return c;
}

// `run` must process kFrames frames: 0.05 s for a run gives 0.005 s a frame. A negative time marks
// a failed run and is passed on as -1.
double PerFrame(const std::function<bool()>& run) {
    const double seconds = CpuSecondsPerCall(1, run);
    return seconds < 0 ? -1 : seconds / kFrames;
}

void BM_ComponentVideoDecode(benchmark::State& state) {
    const Clip& c = TheClip();
    if (!c.ok) {
        state.SkipWithError("the clip could not be made (ffmpeg needed)");
        return;
    }
    const auto format = static_cast<OSType>(state.range(0));
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(5), [&] { return PerFrame([&] { return DrawFrames(c, format) == kErrNone; }); },
            [&] {
                // `-stream_loop 9` repeats the input nine times after the first pass, hence 10 *
                // kFrames = 100 frames: 0.8 s of user time is 8 ms a frame.
                return FfmpegUserSeconds("-threads 1 -stream_loop 9 -i '" + c.path + "' -pix_fmt argb", 1) /
                       (10 * kFrames);
            });
    }
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "ffmpeg", static_cast<double>(kWidth) * kHeight);
}
// The rounds are repeated inside TimePairs, so the library is held to one iteration.
BENCHMARK(BM_ComponentVideoDecode)
    ->Arg(32)
    ->Arg(16)
    ->Arg(8)
    ->ArgName("depth")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The limit: one 32-bit frame copied.
void BM_ComponentVideoFrameCopy(benchmark::State& state) {
    // Both buffers are filled before timing, 4 * 1920 * 1080 = 8,294,400 bytes each, so the loop
    // doesn't pay for first touching their pages.
    std::vector<uint8_t> from(size_t{4} * kWidth * kHeight, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        // Nothing reads `to`, so without this the compiler could drop the copy.
        benchmark::DoNotOptimize(to.data());
    }
    // The library multiplies this per-iteration pixel count by the iterations and divides by the
    // time: 1 ms a copy shows as about 2.07G/s.
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ComponentVideoFrameCopy)->Unit(benchmark::kMillisecond);

void BM_ComponentVideoCompress(benchmark::State& state) {
    const Clip& c = TheClip();
    if (!c.ok) {
        state.SkipWithError("the clip could not be made (ffmpeg needed)");
        return;
    }
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, kHeight, kWidth};
    if (VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != kErrNone) {
        state.SkipWithError("no world");
        return;
    }
    PixMapHandle pm = GetGWorldPixMap(world);
    DrawFrames(c, 32);
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
    // 4:2:2 video takes two bytes a pixel, 4,147,200 for the frame, plus 64 spare. The full size
    // is passed to FCompressImage as the buffer's limit.
    std::vector<uint8_t> out(size_t{2} * kWidth * kHeight + 64);
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(5),
            [&] {
                return PerFrame([&] {
                    bool ok = true;
                    // Ten calls to match PerFrame's division by kFrames. Each overwrites `out`,
                    // and the first error ends the run as failed.
                    for (int i = 0; ok && i < kFrames; ++i)
                        ok = FCompressImage(pm, &bounds, 24, kCodecNormalQuality, FourCC("yuv2"), AnyCodec(),
                                            nullptr, 0, static_cast<int32_t>(out.size()), nullptr, nullptr, desc,
                                            reinterpret_cast<Ptr>(out.data())) == kErrNone;
                    return ok;
                });
            },
            [&] {
                // The format, size and loop options stand before `-i` because they describe the
                // input; those after it choose the output.
                return FfmpegUserSeconds("-threads 1 -f rawvideo -pix_fmt argb -s 1920x1080 -stream_loop 9 -i '" +
                                             c.argb + "' -c:v rawvideo -pix_fmt yuyv422 -tag:v yuv2",
                                         1) /
                       (10 * kFrames);
            });
    }
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "ffmpeg", static_cast<double>(kWidth) * kHeight);
    // Released only after TimePairs is done, since its lambdas use both by reference in every
    // round.
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeGWorld(world);
}
BENCHMARK(BM_ComponentVideoCompress)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
