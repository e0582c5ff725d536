#include "bench/codecs/h264/decode_rate.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "bench/support/bench_support.h"
#include "codecs/h264/decode/picture_deco.h"
#include "codecs/h264/decode/threads.h"
#include "codecs/h264/inter/loop_filter.h"
#include "tests/support/h264_decoder.h"

namespace {

using namespace h264;

struct Stream {
    std::string path;
    std::vector<H264Sample> samples;
    bool ok = false;
};

const Stream& BenchStream(const H264BenchStreams& from, const std::string& name) {
    static std::map<std::string, Stream> streams;
    const std::string key = std::string(from.folder) + "/" + name;
    auto it = streams.find(key);
    if (it != streams.end()) return it->second;
    Stream s;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / from.folder;
    s.path = (dir / (name + ".264")).string();
    if (!std::filesystem::exists(s.path))
        RunForOutput("sh '" VISTREL_TEST_DATA "/" + std::string(from.script) + "' '" + dir.string() + "'");
    std::ifstream in(s.path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    s.samples = SplitAnnexBIntoPictures(bytes);
    H264TestDecoder d;
    s.ok = !s.samples.empty() && d.DecodeAll(s.samples) == 0 && d.pictures().size() == s.samples.size();
    return streams.emplace(key, std::move(s)).first->second;
}

// Seconds of the decode (CPU time of the process, or wall-clock) and the filter's share.
double DecodeSeconds(const Stream& s, uint32_t threads, bool wall, double* filterSeconds = nullptr) {
    H264TestDecoder::Options options;
    options.threads = threads;
    options.keepPictures = false;
    H264TestDecoder d(options);
    if (d.Open(s.samples[0]) != 0) return -1;
    LoopFilterInfo* lf = d.instance()->picture->loopFilter;
    if (lf != nullptr) lf->taskNanoseconds = 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuSeconds();
    for (size_t i = 0; i < s.samples.size(); ++i)
        if (d.Push(s.samples[i], static_cast<int32_t>(i + 1)) != 0) return -1;
    if (filterSeconds != nullptr && lf != nullptr)
        *filterSeconds = static_cast<double>(lf->taskNanoseconds) * 1e-9;
    if (!wall) return ProcessCpuSeconds() - cpu;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const Stream* Usable(benchmark::State& state, const H264BenchStreams& from, const std::string& name) {
    const Stream& s = BenchStream(from, name);
    if (s.ok) return &s;
    state.SkipWithError("the 1080p stream could not be made or decoded (x264 and ffmpeg needed)");
    return nullptr;
}

}  // namespace

void MeasureDecodeRate1080p(benchmark::State& state, const H264BenchStreams& from, const std::string& name,
                            bool deblockShare) {
    const Stream* s = Usable(state, from, name);
    if (s == nullptr) return;
    double best = 0, filter = 0;
    for (auto _ : state) {
        double f = 0;
        const double t = DecodeSeconds(*s, 1, false, &f);
        if (t < 0) {
            state.SkipWithError("decode failed");
            return;
        }
        if (best == 0 || t < best) best = t, filter = f;
    }
    const double frames = static_cast<double>(s->samples.size());
    const double ffmpeg = FfmpegUserSeconds("-threads 1 -i '" + s->path + "'", 3);
    state.counters["frames"] = frames;
    state.counters["fps"] = best > 0 ? frames / best : 0;
    if (deblockShare) state.counters["deblock_share"] = best > 0 ? filter / best : 0;
    if (ffmpeg > 0 && best > 0) {
        state.counters["ffmpeg_fps"] = frames / ffmpeg;
        state.counters["ratio"] = ffmpeg / best;
    }
}

void MeasureDecodeThreads1080p(benchmark::State& state, const H264BenchStreams& from,
                               const std::string& name) {
    const Stream* s = Usable(state, from, name);
    if (s == nullptr) return;
    const uint32_t threads = static_cast<uint32_t>(state.range(0));
    double best = 0, one = 0;
    for (auto _ : state) {
        const double t = DecodeSeconds(*s, threads, true);
        if (t < 0) {
            state.SkipWithError("decode failed");
            return;
        }
        if (best == 0 || t < best) best = t;
    }
    for (int r = 0; r < 2; ++r) {
        const double t = DecodeSeconds(*s, 1, true);
        if (one == 0 || t < one) one = t;
    }
    const double frames = static_cast<double>(s->samples.size());
    state.counters["fps"] = best > 0 ? frames / best : 0;
    state.counters["speedup"] = best > 0 ? one / best : 0;
    const std::string in = "-i '" + s->path + "'";
    const double ff1 = FfmpegRealSeconds("-threads 1 " + in, 2);
    const double ffN =
        FfmpegRealSeconds("-threads " + std::to_string(threads) + " -thread_type slice " + in, 2);
    if (ff1 > 0 && ffN > 0) {
        state.counters["ffmpeg_fps"] = frames / ffN;
        state.counters["ffmpeg_speedup"] = ff1 / ffN;
    }
}
