// The raw codec on 1080p frames: ffmpeg-made 'raw ' movies of 24- and 32-bit frames (and '24BG') decoded
// through a decompression sequence into 32-bit and 5-5-5 worlds, by each drawing path (copy procedure,
// resampler at maximum quality into 720p, CopyBits), beside `ffmpeg -threads 1 -benchmark` decoding the
// same movie to argb (user time per frame, the least of three runs, in the same run) and a memcpy of a
// 32-bit frame. Counters: ours_cpu_ms and ffmpeg_ms per frame (processor time), ratio = ffmpeg's over ours
// (above 1: faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 10;

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

struct BenchMovie {
    std::string path;
    Handle description = nullptr;
    std::vector<std::vector<uint8_t>> frames;
    double ffmpegFrameSeconds = 0;
    bool ok = false;
};

// ffmpeg's user time for decoding the movie to argb, per frame, the least of three runs (the movie read
// ten times over, so that the clock's ticks are small beside the time).
constexpr int kLoops = 10;
double FfmpegFrameSeconds(const std::string& path) {
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string out =
            Run("ffmpeg -hide_banner -nostdin -threads 1 -benchmark -stream_loop " +
                std::to_string(kLoops - 1) + " -i '" + path + "' -pix_fmt argb -f null - 2>&1");
        const size_t at = out.find("utime=");
        if (at == std::string::npos) return 0;
        const double t = std::atof(out.c_str() + at + 6);
        if (best == 0 || t < best) best = t;
    }
    return best / (kFrames * kLoops);
}

const BenchMovie& Movie1080(const std::string& pixFmt) {
    static std::map<std::string, BenchMovie> movies;
    auto found = movies.find(pixFmt);
    if (found != movies.end()) return found->second;
    BenchMovie& m = movies[pixFmt];
    VistrelInitialize();
    m.path =
        (std::filesystem::temp_directory_path() / ("vistrel_bench_raw_" + pixFmt + "_1080p.mov")).string();
    if (!std::filesystem::exists(m.path))
        Run("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
            std::to_string(kFrames) + " -c:v rawvideo -pix_fmt " + pixFmt + " '" + m.path + "'");
    ::Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, m.path.c_str(), 0) != kErrNone) return m;
    Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    m.description = NewHandle(0);
    GetMediaSampleDescription(media, 1, m.description);
    Handle sample = NewHandle(0);
    TimeValue t = 0;
    for (int i = 0; i < kFrames; ++i) {
        SInt32 size = 0;
        TimeValue sampleTime = 0, perSample = 0;
        if (GetMediaSample(media, sample, 0, &size, t, &sampleTime, &perSample, nullptr, nullptr, 1, nullptr,
                           nullptr) != kErrNone)
            break;
        m.frames.emplace_back(reinterpret_cast<uint8_t*>(*sample),
                              reinterpret_cast<uint8_t*>(*sample) + size);
        t = sampleTime + perSample;
    }
    DisposeHandle(sample);
    DisposeMovie(movie);
    m.ffmpegFrameSeconds = FfmpegFrameSeconds(m.path);
    m.ok = static_cast<int>(m.frames.size()) == kFrames;
    return m;
}

// Decodes the movie's frames through one sequence, round after round, into a world of the format and size.
void DecodeInto(benchmark::State& state, const std::string& pixFmt, OSType format, int w, int h,
                CodecQ accuracy) {
    const BenchMovie& m = Movie1080(pixFmt);
    if (!m.ok) {
        state.SkipWithError("the 1080p movie could not be made (ffmpeg needed)");
        return;
    }
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    VYNewGWorld(&world, format, &bounds, nullptr, nullptr, 0);
    MatrixRecord matrix;
    const Rect from{0, 0, kH, kW};
    RectMatrix(&matrix, &from, &bounds);
    ImageSequence seq = 0;
    if (DecompressSequenceBegin(&seq, m.description, world, nullptr, nullptr, &matrix, kSrcCopyMode, nullptr,
                                0, accuracy, AnyCodec()) != kErrNone) {
        state.SkipWithError("no sequence");
        DisposeGWorld(world);
        return;
    }
    std::vector<std::vector<uint8_t>> frames = m.frames;
    size_t i = 0;
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        std::vector<uint8_t>& f = frames[i++ % frames.size()];
        if (DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(f.data()), static_cast<int32_t>(f.size()), 0,
                                     nullptr, nullptr) != kErrNone) {
            state.SkipWithError("frame refused");
            break;
        }
    }
    const double ours = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC /
                        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    CDSequenceEnd(seq);
    DisposeGWorld(world);
    state.counters["ours_cpu_ms"] = ours * 1000;
    state.counters["ffmpeg_ms"] = m.ffmpegFrameSeconds * 1000;
    if (ours > 0) state.counters["ratio"] = m.ffmpegFrameSeconds / ours;
}

void BM_Raw32To32Copy(benchmark::State& s) {
    DecodeInto(s, "argb", k32ARGBPixelFormat, kW, kH, kCodecNormalQuality);
}
void BM_Raw24To32Copy(benchmark::State& s) {
    DecodeInto(s, "rgb24", k32ARGBPixelFormat, kW, kH, kCodecNormalQuality);
}
void BM_Raw32To555Copy(benchmark::State& s) {
    DecodeInto(s, "argb", k16BE555PixelFormat, kW, kH, kCodecNormalQuality);
}
void BM_Raw24To555Copy(benchmark::State& s) {
    DecodeInto(s, "rgb24", k16BE555PixelFormat, kW, kH, kCodecNormalQuality);
}
void BM_Raw32To32Resample720p(benchmark::State& s) {
    DecodeInto(s, "argb", k32ARGBPixelFormat, 1280, 720, kCodecMaxQuality);
}
void BM_Raw24BGTo32CopyBits(benchmark::State& s) {
    DecodeInto(s, "bgr24", k32ARGBPixelFormat, kW, kH, kCodecNormalQuality);
}
void BM_RawBGRATo32CopyBits(benchmark::State& s) {
    DecodeInto(s, "bgra", k32ARGBPixelFormat, kW, kH, kCodecNormalQuality);
}

void BM_MemcpyFrame32(benchmark::State& state) {
    std::vector<uint8_t> a(size_t{kW} * kH * 4, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Raw32To32Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw24To32Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw32To555Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw24To555Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw32To32Resample720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw24BGTo32CopyBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawBGRATo32CopyBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame32)->Unit(benchmark::kMillisecond);

}  // namespace
