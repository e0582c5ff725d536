// The graphics codec on a 640x480 clip of 300 frames of ffmpeg's testsrc2 as 8-bit indexed frames, made by
// ffmpeg's smc encoder (a key frame every 12), beside ffmpeg (`ffmpeg -threads 1 -benchmark`, its user time
// per frame; the clip decoded ten times over so that its start-up weighs little):
//  - decode: the clip through one decompression sequence into an 8-bit world of the clip's own colours
//    (against ffmpeg decoding to pal8), and into 16-bit, 32-bit and doubled 8-bit worlds (reported);
//  - encode: the clip's 300 frames (as our decoder gives them, ffmpeg's own indices) as one compression
//    sequence, a key frame every 12 and difference frames between, against ffmpeg's smc encoder on the
//    same frames (its time over the clip less its time decoding the clip); both sizes are reported.
// Each side is timed in processor time; the two alternate round by round (TimePairs). Counters: vs_ffmpeg
// (ffmpeg's time over ours: at least 1 is as fast or faster), its range, each side's ms per frame, MP/s;
// for the encode ours_bytes and ffmpeg_bytes, the clip's sizes.
//
//     build/release/bench/graphics_codec_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    std::string path;
    Bytes description;
    std::vector<Bytes> samples;
    std::vector<Bytes> indices;  // each frame's 8-bit pixels, rows of kWidth
    double ffmpegDecode = 0;     // seconds a frame
    bool ok = false;
};

std::string Dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/vistrel_graphics_bench_XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "");
    }();
    return dir;
}

// Draws every frame in turn into a world of `format` (8: the clip's own colours) at `scale`; fn sees each.
VYStatus DrawFrames(const Clip& c, OSType format, int scale, const std::function<void(const PixMap&)>& fn) {
    Handle desc = NewHandle(static_cast<Size>(c.description.size()));
    std::memcpy(*desc, c.description.data(), c.description.size());
    CTabHandle table = nullptr;
    if (format == 8) GetImageDescriptionCTable(desc, &table);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(kHeight * scale), static_cast<int16_t>(kWidth * scale)};
    VYStatus err = VYNewGWorld(&world, format, &bounds, table, nullptr, 0);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    ScaleMatrix(&m, scale << 16, scale << 16, 0, 0);
    ImageSequence seq = 0;
    if (err == kErrNone)
        err = DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, &m, kSrcCopyMode, nullptr, 0,
                                      kCodecNormalQuality, AnyCodec());
    std::vector<Bytes> frames = c.samples;
    for (size_t i = 0; err == kErrNone && i < frames.size(); ++i) {
        err = DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frames[i].data()),
                                       static_cast<int32_t>(frames[i].size()), 0, nullptr, nullptr);
        if (err == kErrNone && fn) fn(**GetGWorldPixMap(world));
    }
    if (seq != 0) CDSequenceEnd(seq);
    if (world != nullptr) DisposeGWorld(world);
    if (table != nullptr) DisposeCTable(table);
    DisposeHandle(desc);
    return err;
}

const Clip& TheClip() {
    static Clip c;
    if (c.ok || VistrelInitialize() != kErrNone || Dir().empty()) return c;
    c.path = Dir() + "/clip.mov";
    RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=640x480:rate=30 "
                 "-frames:v 300 -pix_fmt pal8 -c:v smc -g 12 '" +
                 c.path + "'");
    if (!ReadVideoTrack(c.path, &c.description, &c.samples)) return c;
    if (c.samples.size() != kFrames) return c;
    const VYStatus err = DrawFrames(c, 8, 1, [&](const PixMap& pm) {
        Bytes f;
        for (int y = 0; y < kHeight; ++y)
            f.insert(f.end(), pm.baseAddr + static_cast<ptrdiff_t>(y) * pm.rowBytes,
                     pm.baseAddr + static_cast<ptrdiff_t>(y) * pm.rowBytes + kWidth);
        c.indices.push_back(std::move(f));
    });
    c.ffmpegDecode = FfmpegUserSeconds("-threads 1 -stream_loop 9 -i '" + c.path + "' -pix_fmt pal8", 3) / (10 * kFrames);
    c.ok = err == kErrNone && c.ffmpegDecode > 0;
    return c;
}

// Processor seconds a frame of one run of `run` over the clip.
double PerFrame(const std::function<bool()>& run) {
    const double seconds = CpuSecondsPerCall(1, run);
    return seconds < 0 ? -1 : seconds / kFrames;
}

void BM_GraphicsDecode(benchmark::State& state) {
    const Clip& c = TheClip();
    if (!c.ok) {
        state.SkipWithError("the clip could not be made (ffmpeg needed)");
        return;
    }
    const auto format = static_cast<OSType>(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(BenchRounds(5), [&] { return PerFrame([&] { return DrawFrames(c, format, scale, nullptr) == kErrNone; }); },
                      [&] {
                          return FfmpegUserSeconds("-threads 1 -stream_loop 9 -i '" + c.path + "' -pix_fmt pal8", 1) /
                                 (10 * kFrames);
                      });
    }
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "ffmpeg", static_cast<double>(kWidth) * kHeight * scale * scale);
}
BENCHMARK(BM_GraphicsDecode)
    ->Args({8, 1})
    ->Args({16, 1})
    ->Args({32, 1})
    ->Args({8, 2})
    ->Args({32, 2})
    ->ArgNames({"depth", "scale"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Our clip: the frames as one compression sequence, a key frame every 12. Its bytes go to *bytes.
bool EncodeClip(const Clip& c, double* bytes) {
    Handle source = NewHandle(static_cast<Size>(c.description.size()));
    std::memcpy(*source, c.description.data(), c.description.size());
    CTabHandle table = nullptr;
    GetImageDescriptionCTable(source, &table);
    Bytes pixels(static_cast<size_t>(kWidth) * kHeight);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, kHeight, kWidth};
    bool ok = VYNewGWorldFromPtr(&world, 8, &bounds, table, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()),
                                 kWidth) == kErrNone;
    Handle desc = NewHandle(0);
    ImageSequence seq = 0;
    int32_t max = 0;
    ok = ok && GetMaxCompressionSize(GetGWorldPixMap(world), &bounds, 8, kCodecNormalQuality, FourCC("smc "),
                                     AnyCodec(), &max) == kErrNone;
    ok = ok && CompressSequenceBegin(&seq, GetGWorldPixMap(world), nullptr, &bounds, nullptr, 8, FourCC("smc "),
                                     AnyCodec(), kCodecNormalQuality, kCodecNormalQuality, 12, table,
                                     kCodecFlagUpdatePrevious, desc) == kErrNone;
    Bytes data(static_cast<size_t>(max > 0 ? max : 0));
    *bytes = 0;
    for (size_t i = 0; ok && i < c.indices.size(); ++i) {
        std::memcpy(pixels.data(), c.indices[i].data(), pixels.size());
        int32_t size = 0;
        ok = CompressSequenceFrame(seq, GetGWorldPixMap(world), &bounds, kCodecFlagUpdatePrevious,
                                   reinterpret_cast<Ptr>(data.data()), &size, nullptr, nullptr) == kErrNone;
        *bytes += size;
    }
    if (seq != 0) CDSequenceEnd(seq);
    DisposeHandle(desc);
    if (world != nullptr) DisposeGWorld(world);
    DisposeCTable(table);
    DisposeHandle(source);
    return ok;
}

void BM_GraphicsEncode(benchmark::State& state) {
    const Clip& c = TheClip();
    if (!c.ok) {
        state.SkipWithError("the clip could not be made (ffmpeg needed)");
        return;
    }
    double ours = 0;
    const std::string args = "-threads 1 -i '" + c.path + "' -c:v smc -g 12";
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(BenchRounds(3), [&] { return PerFrame([&] { return EncodeClip(c, &ours); }); },
                      [&] { return FfmpegUserSeconds(args, 1) / kFrames - c.ffmpegDecode; });
    }
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "ffmpeg", static_cast<double>(kWidth) * kHeight);
    const std::string theirs = Dir() + "/ffmpeg_smc.mov";
    RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y " + args.substr(11) + " '" + theirs + "'");
    double theirBytes = 0;
    const std::string sizes = RunForOutput("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" +
                                           theirs + "'");
    for (size_t at = 0; at < sizes.size();) {
        const size_t end = sizes.find('\n', at);
        theirBytes += std::atof(sizes.substr(at, end - at).c_str());
        at = end == std::string::npos ? sizes.size() : end + 1;
    }
    state.counters["ours_bytes"] = ours;
    state.counters["ffmpeg_bytes"] = theirBytes;
}
BENCHMARK(BM_GraphicsEncode)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
