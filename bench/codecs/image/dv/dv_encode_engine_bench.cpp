// The DV encoding engine alone: 300 frames of testsrc2 (30 distinct frames, each coded ten times)
// per system ('dvc ', 'dvcp', 'dv5n') from '2vuy' and from 32-bit ARGB sources, coded segment by
// segment on one thread at quality 1023 with the plain and with the vector kernels, beside
// `ffmpeg -threads 1 -benchmark -c:v dvvideo` on the same raw frames (uyvy422 or argb, which
// ffmpeg converts to the system's planar format first), in interleaved rounds (TimePairs:
// vs_ffmpeg above 1 means we are faster). The PSNR of the luma of both encoders' frames against
// the source (both decoded by our decoder) is reported beside.
//
// Run: build/release/bench/dv_encode_engine_bench (VISTREL_BENCH_ROUNDS sets the rounds, 3 by default).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/dv_sources.h"
#include "codecs/image/dv/dv_decode.h"
#include "codecs/image/dv/dv_encode.h"

namespace {

constexpr int kDistinct = 30;
constexpr int kRepeats = 10;

struct System {
    const char* name;
    OSType subtype;
    int height;
    const char* rate;
    const char* pixfmt;
};
constexpr System kSystems[] = {
    {"dvc", FourCC("dvc "), 480, "30000/1001", "yuv411p"},
    {"dvcp", FourCC("dvcp"), 576, "25", "yuv420p"},
    {"dv5n", FourCC("dv5n"), 480, "30000/1001", "yuv422p"},
};

using Files = DVBenchSources;

const Files& Get() { return GetDVBenchSources(kDistinct); }

double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct Coder {
    DVCCompGlobals g;
    std::vector<UInt8> frame;
    Coder(OSType subtype, bool vector) {
        DVSetEncodeSystem(&g, subtype, vector ? kDVVector : 0);
        frame.assign(static_cast<size_t>(g.FSCCount) * g.DseqCount * kDVSequenceBytes, 0);
    }
};

// Seconds per frame of our coding of the 300 frames.
double Ours(const System& s, const std::vector<UInt8>& src, bool argb, bool vector) {
    auto c = std::make_unique<Coder>(s.subtype, vector);
    const size_t bpp = argb ? 4 : 2, picture = 720 * bpp * s.height;
    const double start = ThreadSeconds();
    for (int r = 0; r < kRepeats; ++r)
        for (int i = 0; i < kDistinct; ++i)
            DVEncodeFrameVideo(&c->g, c->frame.data(), src.data() + picture * i, static_cast<ptrdiff_t>(720 * bpp),
                               argb ? kDVEncARGBFormat : FourCC("2vuy"), 1023);
    benchmark::DoNotOptimize(c->frame.data());
    return (ThreadSeconds() - start) / (kDistinct * kRepeats);
}

std::string FfmpegInput(const Files& f, const System& s, bool argb) {
    return std::string("-f rawvideo -pix_fmt ") + (argb ? "argb" : "uyvy422") + " -s 720x" + std::to_string(s.height) +
           " -r " + s.rate + " -stream_loop " + std::to_string(kRepeats - 1) + " -i '" + f.Source(s.height, argb) + "'";
}

// Luma PSNR against the source of the first frames of both encoders, decoded by our decoder.
void Quality(const Files& f, const System& s, const std::vector<UInt8>& src, bool argb, double* ours,
             double* ffmpeg) {
    const std::string out = f.dir + "/" + s.name + (argb ? "-argb" : "-2vuy") + ".dv";
    const std::string cmd = "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt " + std::string(argb ? "argb" : "uyvy422") +
                            " -s 720x" + std::to_string(s.height) + " -r " + s.rate + " -i '" + f.Source(s.height, argb) +
                            "' -frames:v 5 -threads 1 -c:v dvvideo -pix_fmt " + s.pixfmt + " -f dv '" + out + "'";
    *ours = *ffmpeg = 0;
    if (std::system(cmd.c_str()) != 0) return;
    const std::vector<UInt8> theirs = ReadWholeFile(out);
    // The source's luma: '2vuy' bytes, or ffmpeg's own BT.601 conversion of the ARGB frames.
    std::vector<UInt8> luma;
    if (argb) {
        const std::string yuv = f.dir + "/luma.yuv";
        if (std::system(("ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt argb -s 720x" + std::to_string(s.height) +
                         " -i '" + f.Source(s.height, true) + "' -frames:v 5 -f rawvideo -pix_fmt yuv444p '" + yuv + "'")
                            .c_str()) != 0)
            return;
        luma = ReadWholeFile(yuv);
    }
    DVCDecoGlobals d;
    DVSetSystem(&d, s.subtype, 0);
    d.accuracy = 1023;
    DVBuildGammaTables(&d);
    DVChooseKernels(&d, kDV2vuyFormat);
    auto c = std::make_unique<Coder>(s.subtype, true);
    const size_t pixels = 720 * static_cast<size_t>(s.height), frameBytes = c->frame.size();
    std::vector<UInt8> picture(pixels * 2);
    double se[2] = {0, 0};
    for (int i = 0; i < 5; ++i) {
        const UInt8* in = src.data() + pixels * (argb ? 4 : 2) * i;
        DVEncodeFrameVideo(&c->g, c->frame.data(), in, static_cast<ptrdiff_t>(720 * (argb ? 4 : 2)),
                           argb ? kDVEncARGBFormat : FourCC("2vuy"), 1023);
        for (int side = 0; side < 2; ++side) {
            const UInt8* dv = side == 0 ? c->frame.data() : theirs.data() + frameBytes * i;
            if (side == 1 && theirs.size() < frameBytes * (i + 1)) return;
            DVDecodeFrame(&d, dv, picture.data(), 1440);
            for (size_t p = 0; p < pixels; ++p) {
                const double ref = argb ? luma[pixels * 3 * i + p] : in[2 * p + 1];
                const double e = picture[2 * p + 1] - ref;
                se[side] += e * e;
            }
        }
    }
    *ours = 10 * std::log10(255.0 * 255.0 * pixels * 5 / se[0]);
    *ffmpeg = 10 * std::log10(255.0 * 255.0 * pixels * 5 / se[1]);
}

void BM_AgainstFfmpeg(benchmark::State& state) {
    const Files& f = Get();
    if (!f.ok) {
        state.SkipWithError("ffmpeg could not make the sources");
        return;
    }
    const System& s = kSystems[state.range(0)];
    const bool argb = state.range(1) != 0, vector = state.range(2) != 0;
    const std::vector<UInt8> src = ReadWholeFile(f.Source(s.height, argb));
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(3), [&] { return Ours(s, src, argb, vector); },
            [&] {
                const double user = FfmpegUserSeconds(FfmpegInput(f, s, argb) + " -threads 1 -c:v dvvideo -pix_fmt " +
                                                          s.pixfmt,
                                                      1);
                return user > 0 ? user / (kDistinct * kRepeats) : -1;
            });
    }
    if (!t.ok) {
        state.SkipWithError("a side failed");
        return;
    }
    ReportPairs(state, t, "ffmpeg", 720.0 * s.height);
    double ours = 0, ffmpeg = 0;
    Quality(f, s, src, argb, &ours, &ffmpeg);
    state.counters["psnr_ours"] = ours;
    state.counters["psnr_ffmpeg"] = ffmpeg;
    state.SetLabel(std::string(s.name) + (argb ? " ARGB" : " 2vuy") + (vector ? " vector" : " scalar"));
}
BENCHMARK(BM_AgainstFfmpeg)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->ArgNames({"system", "argb", "vector"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
