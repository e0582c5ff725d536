// The animation codec on 640x480 clips of 300 frames of ffmpeg's testsrc2 at 16 (rgb555be), 24 (rgb24) and
// 32 bits (argb), made by ffmpeg's qtrle encoder (a key frame every 12), beside ffmpeg (`ffmpeg -threads 1
// -benchmark`, its user time per frame; the clip decoded ten times over so that its start-up weighs little):
//  - decode: each clip through one decompression sequence into a 32-bit world, against ffmpeg decoding it
//    to its own pixel format;
//  - encode: each clip's 300 frames (as our decoder gives them, in a world of the clip's depth: 16-bit for
//    16, else 32-bit) as one lossless compression sequence, a key frame every 12 and difference frames
//    between, against ffmpeg's qtrle encoder on the same frames (its time over the clip less its time
//    decoding the clip); both sizes are reported.
// Each side is timed in processor time; the two alternate round by round (TimePairs). Counters: vs_ffmpeg
// (ffmpeg's time over ours: at least 1 is as fast or faster), its range, each side's ms per frame, MP/s;
// for the encode ours_bytes and ffmpeg_bytes, the clip's sizes.
//
//     build/release/bench/animation_rle_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 300;
using Bytes = std::vector<uint8_t>;

struct Clip {
    int depth = 0;
    std::string path;
    std::string format;  // ffmpeg's pixel format of the depth
    Bytes description;
    std::vector<Bytes> samples;
    std::vector<Bytes> frames;  // each frame as our decoder draws it in a world of the depth, rows packed
    double ffmpegDecode = 0;    // seconds a frame
    bool ok = false;
};

std::string Dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/vistrel_animation_bench_XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "");
    }();
    return dir;
}

OSType WorldFormat(int depth) {
    return depth == 16 ? OSType{16} : OSType{32};
}

// Draws every frame in turn into a world of `format`; fn sees each.
VYStatus DrawFrames(const Clip& c, OSType format, const std::function<void(const PixMap&)>& fn) {
    Handle desc = NewHandle(static_cast<Size>(c.description.size()));
    std::memcpy(*desc, c.description.data(), c.description.size());
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, kHeight, kWidth};
    VYStatus err = VYNewGWorld(&world, format, &bounds, nullptr, nullptr, 0);
    ImageSequence seq = 0;
    if (err == kErrNone)
        err = DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr, 0,
                                      kCodecNormalQuality, AnyCodec());
    // The samples as they lie (the decompressor only reads them): no copy of the clip is timed.
    for (size_t i = 0; err == kErrNone && i < c.samples.size(); ++i) {
        err = DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(const_cast<uint8_t*>(c.samples[i].data())),
                                       static_cast<int32_t>(c.samples[i].size()), 0, nullptr, nullptr);
        if (err == kErrNone && fn) fn(**GetGWorldPixMap(world));
    }
    if (seq != 0) CDSequenceEnd(seq);
    if (world != nullptr) DisposeGWorld(world);
    DisposeHandle(desc);
    return err;
}

const Clip& TheClip(int depth) {
    static std::map<int, Clip> clips;
    Clip& c = clips[depth];
    if (c.ok || VistrelInitialize() != kErrNone || Dir().empty()) return c;
    c.depth = depth;
    c.format = depth == 16 ? "rgb555be" : depth == 24 ? "rgb24" : "argb";
    c.path = Dir() + "/clip" + std::to_string(depth) + ".mov";
    RunForOutput(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=640x480:rate=30 "
        "-frames:v 300 -pix_fmt " +
        c.format + " -c:v qtrle -g 12 '" + c.path + "'");
    if (!ReadVideoTrack(c.path, &c.description, &c.samples)) return c;
    if (c.samples.size() != kFrames) return c;
    const int bpp = depth == 16 ? 2 : 4;
    const VYStatus err = DrawFrames(c, WorldFormat(depth), [&](const PixMap& pm) {
        Bytes f;
        const int32_t rowBytes = pm.rowBytes & 0x3FFF;
        for (int y = 0; y < kHeight; ++y)
            f.insert(f.end(), pm.baseAddr + static_cast<ptrdiff_t>(y) * rowBytes,
                     pm.baseAddr + static_cast<ptrdiff_t>(y) * rowBytes + kWidth * bpp);
        c.frames.push_back(std::move(f));
    });
    c.ffmpegDecode =
        FfmpegUserSeconds("-threads 1 -stream_loop 9 -i '" + c.path + "' -pix_fmt " + c.format, 3) /
        (10 * kFrames);
    c.ok = err == kErrNone && c.ffmpegDecode > 0;
    return c;
}

// Processor seconds a frame of one run of `run` over the clip.
double PerFrame(const std::function<bool()>& run) {
    const double seconds = CpuSecondsPerCall(1, run);
    return seconds < 0 ? -1 : seconds / kFrames;
}

void BM_AnimationDecode(benchmark::State& state) {
    const Clip& c = TheClip(static_cast<int>(state.range(0)));
    if (!c.ok) {
        state.SkipWithError("the clip could not be made (ffmpeg needed)");
        return;
    }
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(5), [&] { return PerFrame([&] { return DrawFrames(c, 32, nullptr) == kErrNone; }); },
            [&] {
                return FfmpegUserSeconds("-threads 1 -stream_loop 9 -i '" + c.path + "' -pix_fmt " + c.format,
                                         1) /
                       (10 * kFrames);
            });
    }
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "ffmpeg", static_cast<double>(kWidth) * kHeight);
}
BENCHMARK(BM_AnimationDecode)
    ->Arg(16)
    ->Arg(24)
    ->Arg(32)
    ->ArgName("depth")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Our clip: the frames as one lossless compression sequence, a key frame every 12. Its bytes go to *bytes.
bool EncodeClip(const Clip& c, double* bytes) {
    const int bpp = c.depth == 16 ? 2 : 4;
    Bytes pixels(static_cast<size_t>(kWidth) * kHeight * bpp);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, kHeight, kWidth};
    bool ok = VYNewGWorldFromPtr(&world, WorldFormat(c.depth), &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels.data()), kWidth * bpp) == kErrNone;
    Handle desc = NewHandle(0);
    ImageSequence seq = 0;
    int32_t max = 0;
    const auto depth = static_cast<int16_t>(c.depth);
    ok = ok && GetMaxCompressionSize(GetGWorldPixMap(world), &bounds, depth, kCodecLosslessQuality,
                                     FourCC("rle "), AnyCodec(), &max) == kErrNone;
    ok = ok && CompressSequenceBegin(&seq, GetGWorldPixMap(world), nullptr, &bounds, nullptr, depth,
                                     FourCC("rle "), AnyCodec(), kCodecLosslessQuality, kCodecLosslessQuality,
                                     12, nullptr, kCodecFlagUpdatePrevious, desc) == kErrNone;
    Bytes data(static_cast<size_t>(max > 0 ? max : 0));
    *bytes = 0;
    for (size_t i = 0; ok && i < c.frames.size(); ++i) {
        std::memcpy(pixels.data(), c.frames[i].data(), pixels.size());
        int32_t size = 0;
        ok = CompressSequenceFrame(seq, GetGWorldPixMap(world), &bounds, kCodecFlagUpdatePrevious,
                                   reinterpret_cast<Ptr>(data.data()), &size, nullptr, nullptr) == kErrNone;
        *bytes += size;
    }
    if (seq != 0) CDSequenceEnd(seq);
    DisposeHandle(desc);
    if (world != nullptr) DisposeGWorld(world);
    return ok;
}

void BM_AnimationEncode(benchmark::State& state) {
    const Clip& c = TheClip(static_cast<int>(state.range(0)));
    if (!c.ok) {
        state.SkipWithError("the clip could not be made (ffmpeg needed)");
        return;
    }
    double ours = 0;
    const std::string args = "-threads 1 -i '" + c.path + "' -pix_fmt " + c.format + " -c:v qtrle -g 12";
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(3), [&] { return PerFrame([&] { return EncodeClip(c, &ours); }); },
            [&] { return FfmpegUserSeconds(args, 1) / kFrames - c.ffmpegDecode; });
    }
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "ffmpeg", static_cast<double>(kWidth) * kHeight);
    const std::string theirs = Dir() + "/ffmpeg_rle" + std::to_string(c.depth) + ".mov";
    RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y " + args.substr(11) + " '" + theirs + "'");
    double theirBytes = 0;
    const std::string sizes = RunForOutput(
        "ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" + theirs + "'");
    for (size_t at = 0; at < sizes.size();) {
        const size_t end = sizes.find('\n', at);
        theirBytes += std::atof(sizes.substr(at, end - at).c_str());
        at = end == std::string::npos ? sizes.size() : end + 1;
    }
    state.counters["ours_bytes"] = ours;
    state.counters["ffmpeg_bytes"] = theirBytes;
}
BENCHMARK(BM_AnimationEncode)
    ->Arg(16)
    ->Arg(24)
    ->Arg(32)
    ->ArgName("depth")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
