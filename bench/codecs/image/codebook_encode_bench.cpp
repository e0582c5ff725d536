// The codebook video compressor on 100 frames of ffmpeg's testsrc2 at 320x240 and 640x480 (32-bit ARGB in
// memory), as one compression sequence at quality 512 and temporal quality 512 with a key frame every 24,
// beside ffmpeg's cinepak encoder on the same frames (`ffmpeg -threads 1 -benchmark`, raw rgb24 in, its
// user time per frame). Each side is timed in processor time; the two alternate round by round
// (TimePairs). Counters: vs_ffmpeg (ffmpeg's time over ours: 2 is twice as fast), its range, each side's
// ms per frame, MP/s, fps, ours_bytes and ffmpeg_bytes a frame, ours_psnr and ffmpeg_psnr (rgb, to the
// source; ours through our decoder, which reads our frames as ffmpeg does, ffmpeg's through ffmpeg), and for the 320x240 clip at 15 fps with a data rate of 92160 bytes a
// second rate_error_pct (the rate reached beside the one asked for).
//
//     build/release/bench/codebook_encode_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"

namespace {

constexpr int kFrames = 100;
using Bytes = std::vector<uint8_t>;

std::string Dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/vistrel_codebook_encode_bench_XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "");
    }();
    return dir;
}

struct Clip {
    int w = 0, h = 0;
    std::string raw;     // rgb24 frames
    std::vector<Bytes> argb;
    bool ok = false;
};

const Clip& TheClip(int w, int h) {
    static Clip clips[2];
    Clip& c = clips[w == 320 ? 0 : 1];
    if (c.ok || VistrelInitialize() != kErrNone || Dir().empty()) return c;
    c.w = w;
    c.h = h;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    c.raw = Dir() + "/clip_" + size + ".rgb";
    RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=" + size +
                 ":rate=15 -frames:v " + std::to_string(kFrames) + " -f rawvideo -pix_fmt rgb24 '" + c.raw + "'");
    FILE* f = std::fopen(c.raw.c_str(), "rb");
    if (f == nullptr) return c;
    Bytes rgb(static_cast<size_t>(3 * w * h));
    while (std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size()) {
        Bytes px(static_cast<size_t>(4 * w * h));
        for (int i = 0; i < w * h; ++i) {
            px[static_cast<size_t>(4 * i)] = 0xFF;
            std::memcpy(&px[static_cast<size_t>(4 * i + 1)], &rgb[static_cast<size_t>(3 * i)], 3);
        }
        c.argb.push_back(std::move(px));
    }
    std::fclose(f);
    c.ok = c.argb.size() == kFrames;
    return c;
}

// The clip as one compression sequence; with a data rate, the overrun kept as a caller keeps it.
bool Encode(const Clip& c, int32_t dataRate, Bytes* description, std::vector<Bytes>* frames) {
    Bytes pixels(static_cast<size_t>(4 * c.w * c.h));
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(c.h), static_cast<int16_t>(c.w)};
    bool ok = VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels.data()), 4 * c.w) == kErrNone;
    Handle desc = NewHandle(0);
    int32_t max = 0;
    ok = ok && GetMaxCompressionSize(GetGWorldPixMap(world), &bounds, 24, kCodecNormalQuality, FourCC("cvid"),
                                     AnyCodec(), &max) == kErrNone;
    ImageSequence seq = 0;
    ok = ok && CompressSequenceBegin(&seq, GetGWorldPixMap(world), nullptr, &bounds, nullptr, 24, FourCC("cvid"),
                                     AnyCodec(), kCodecNormalQuality, kCodecNormalQuality, 24, nullptr,
                                     kCodecFlagUpdatePrevious, desc) == kErrNone;
    Bytes data(static_cast<size_t>(max > 0 ? max : 0));
    int64_t bytes = 0;
    if (frames != nullptr) frames->clear();
    for (size_t i = 0; ok && i < c.argb.size(); ++i) {
        std::memcpy(pixels.data(), c.argb[i].data(), pixels.size());
        if (dataRate > 0) {
            DataRateParams rate{};
            rate.dataRate = dataRate;
            rate.frameDuration = 1000 / 15;
            rate.keyFrameRate = 24;
            rate.dataOverrun = static_cast<int32_t>(bytes - int64_t{dataRate} * static_cast<int64_t>(i) / 15);
            ok = SetCSequenceDataRateParams(seq, &rate) == kErrNone;
        }
        int32_t size = 0;
        uint8_t similarity = 0;
        ok = ok && CompressSequenceFrame(seq, GetGWorldPixMap(world), &bounds, kCodecFlagUpdatePrevious,
                                         reinterpret_cast<Ptr>(data.data()), &size, &similarity, nullptr) == kErrNone;
        bytes += size;
        if (ok && frames != nullptr) frames->push_back(Bytes(data.begin(), data.begin() + size));
    }
    if (seq != 0) CDSequenceEnd(seq);
    if (ok && description != nullptr)
        description->assign(reinterpret_cast<UInt8*>(*desc), reinterpret_cast<UInt8*>(*desc) + GetHandleSize(desc));
    DisposeHandle(desc);
    if (world != nullptr) DisposeGWorld(world);
    return ok;
}

double FileBytesPerFrame(const std::string& path) {
    const std::string sizes =
        RunForOutput("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" + path + "'");
    double total = 0;
    int n = 0;
    for (size_t at = 0; at < sizes.size();) {
        const size_t end = sizes.find('\n', at);
        total += std::atof(sizes.substr(at, end - at).c_str());
        ++n;
        at = end == std::string::npos ? sizes.size() : end + 1;
    }
    return n > 0 ? total / n : 0;
}

double PsnrOf(double squares, double count) {
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * count / squares);
}

// Our decoder's frames (through a decompression sequence into a 32-bit world) to the source: PSNR over the
// colour bytes of the whole clip.
double OurPsnr(const Clip& c, const Bytes& description, const std::vector<Bytes>& frames) {
    Handle desc = NewHandle(static_cast<Size>(description.size()));
    std::memcpy(*desc, description.data(), description.size());
    Bytes pixels(static_cast<size_t>(4 * c.w * c.h));
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(c.h), static_cast<int16_t>(c.w)};
    VYStatus err = VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                      reinterpret_cast<Ptr>(pixels.data()), 4 * c.w);
    ImageSequence seq = 0;
    if (err == kErrNone)
        err = DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr, 0,
                                      kCodecNormalQuality, AnyCodec());
    double squares = 0, count = 0;
    for (size_t i = 0; err == kErrNone && i < frames.size(); ++i) {
        Bytes data = frames[i];
        err = DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(data.data()), static_cast<int32_t>(data.size()), 0,
                                       nullptr, nullptr);
        for (size_t k = 0; err == kErrNone && k < pixels.size(); ++k) {
            if (k % 4 == 0) continue;
            const double d = static_cast<double>(pixels[k]) - c.argb[i][k];
            squares += d * d;
            count += 1;
        }
    }
    if (seq != 0) CDSequenceEnd(seq);
    if (world != nullptr) DisposeGWorld(world);
    DisposeHandle(desc);
    return err == kErrNone ? PsnrOf(squares, count) : 0;
}

// ffmpeg's PSNR (rgb, average) of a movie's frames to the raw source.
double Psnr(const Clip& c, const std::string& movie) {
    const std::string out = RunForOutput(
        "ffmpeg -hide_banner -nostdin -i '" + movie + "' -f rawvideo -pix_fmt rgb24 -r 15 -s " + std::to_string(c.w) + "x" +
        std::to_string(c.h) + " -i '" + c.raw +
        "' -lavfi '[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr' -f null - 2>&1");
    const size_t at = out.find("average:");
    return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 8);
}

void BM_CodebookEncode(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = w * 3 / 4;
    const Clip& c = TheClip(w, h);
    if (!c.ok) {
        state.SkipWithError("the clip could not be made (ffmpeg needed)");
        return;
    }
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string ffArgs =
        "-threads 1 -f rawvideo -pix_fmt rgb24 -s " + size + " -r 15 -i '" + c.raw + "' -c:v cinepak -g 24";
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(3),
            [&] {
                const double s = CpuSecondsPerCall(1, [&] { return Encode(c, 0, nullptr, nullptr); });
                return s < 0 ? -1 : s / kFrames;
            },
            [&] { return FfmpegUserSeconds(ffArgs, 1) / kFrames; });
    }
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "ffmpeg", static_cast<double>(w) * h);
    state.counters["fps"] = t.aMedian > 0 ? 1.0 / t.aMedian : 0;
    // Sizes and PSNRs of both.
    Bytes description;
    std::vector<Bytes> frames;
    const std::string theirs = Dir() + "/ffmpeg_" + size + ".mov";
    if (Encode(c, 0, &description, &frames)) {
        double bytes = 0;
        for (const Bytes& f : frames)
            bytes += static_cast<double>(f.size());
        state.counters["ours_bytes"] = bytes / static_cast<double>(frames.size());
        state.counters["ours_psnr"] = OurPsnr(c, description, frames);
    }
    RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y " + ffArgs.substr(11) + " '" + theirs + "'");
    state.counters["ffmpeg_bytes"] = FileBytesPerFrame(theirs);
    state.counters["ffmpeg_psnr"] = Psnr(c, theirs);
    if (w == 320 && Encode(c, 92160, &description, &frames)) {
        double bytes = 0;
        for (const Bytes& f : frames)
            bytes += static_cast<double>(f.size());
        const double rate = bytes * 15 / static_cast<double>(frames.size());
        state.counters["rate_error_pct"] = 100.0 * (rate - 92160.0) / 92160.0;
    }
}
BENCHMARK(BM_CodebookEncode)->Arg(320)->Arg(640)->ArgName("width")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
