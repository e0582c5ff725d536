// The codebook video decompressor on a 640x480 clip of 300 frames of ffmpeg's testsrc2, made by ffmpeg's
// cinepak encoder (a key frame every 12), beside ffmpeg (`ffmpeg -threads 1 -benchmark` decoding the clip
// to rgb24, its user time per frame; the clip decoded ten times over so that its start-up weighs little):
// the clip through one decompression sequence into 32-bit, 16-bit and '2vuy' worlds and at half size into
// a 32-bit world. Each side is timed in processor time; the two alternate round by round (TimePairs).
// Counters: vs_ffmpeg (ffmpeg's time over ours: at least 1 is as fast or faster), its range, each side's
// ms per frame, MP/s.
//
//     build/release/bench/codebook_decode_bench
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
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 300;
using Bytes = std::vector<uint8_t>;

struct Clip {
    std::string path;
    Bytes description;
    std::vector<Bytes> samples;
    bool ok = false;
};

std::string Dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/vistrel_codebook_bench_XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "");
    }();
    return dir;
}

// Draws every frame in turn into a world of `format`, halved when `half`.
VYStatus DrawFrames(const Clip& c, OSType format, bool half) {
    return DecompressSamples(c.description, c.samples, format, kWidth, kHeight, half);
}

const Clip& TheClip() {
    static Clip c;
    if (c.ok || VistrelInitialize() != kErrNone || Dir().empty()) return c;
    c.path = Dir() + "/clip.mov";
    RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=640x480:rate=30 "
                 "-frames:v 300 -pix_fmt rgb24 -c:v cinepak -g 12 '" +
                 c.path + "'");
    if (!ReadVideoTrack(c.path, &c.description, &c.samples)) return c;
    c.ok = c.samples.size() == kFrames && DrawFrames(c, 32, false) == kErrNone;
    return c;
}

double PerFrame(const std::function<bool()>& run) {
    const double seconds = CpuSecondsPerCall(1, run);
    return seconds < 0 ? -1 : seconds / kFrames;
}

void BM_CodebookDecode(benchmark::State& state) {
    const Clip& c = TheClip();
    if (!c.ok) {
        state.SkipWithError("the clip could not be made (ffmpeg needed)");
        return;
    }
    const auto format = static_cast<OSType>(state.range(0));
    const bool half = state.range(1) != 0;
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(5), [&] { return PerFrame([&] { return DrawFrames(c, format, half) == kErrNone; }); },
            [&] {
                return FfmpegUserSeconds("-threads 1 -stream_loop 9 -i '" + c.path + "' -pix_fmt rgb24", 1) /
                       (10 * kFrames);
            });
    }
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "ffmpeg", static_cast<double>(kWidth) * kHeight / (half ? 4 : 1));
}
BENCHMARK(BM_CodebookDecode)
    ->Args({32, 0})
    ->Args({16, 0})
    ->Args({static_cast<int64_t>(FourCC("2vuy")), 0})
    ->Args({32, 1})
    ->ArgNames({"format", "half"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
