/*
 * Times H264Walker over a whole 1080p stream held in memory and sets the result beside ffmpeg's
 * decoding of the same file. The stream for an entropy coding is made or found at first use,
 * walked once to count its pictures, and kept for the life of the process. The benchmark loop then
 * times walks with recording off, and TimeAgainstFfmpeg takes the same walk in turns with ffmpeg.
 */
#include "bench/codecs/h264/parse_rate.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/support/h264_walker.h"

namespace {

struct Stream {
    std::string path;
    std::vector<uint8_t> bytes;
    size_t frames = 0;
    bool ok = false;
};

Stream MakeStream(const std::string& entropy) {
    Stream s;
    s.path =
        (std::filesystem::temp_directory_path() / ("vistrel_bench_h264_" + entropy + "_1080p.264")).string();
    // A file left by an earlier run is used as it stands, so a change to the script shows only
    // after the old file is deleted.
    if (!std::filesystem::exists(s.path))
        RunForOutput("sh '" VISTREL_TEST_DATA "/codecs/h264/make_bench_stream.sh' '" + s.path + "'" +
                     (entropy == "cabac" ? " cabac" : ""));
    std::ifstream in(s.path, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    H264Walker walker;
    if (s.bytes.empty() || walker.PushAnnexB(s.bytes) != 0) return s;
    s.frames = walker.pictures().size();
    s.ok = s.frames > 0;
    return s;
}

// Made once per entropy coding (a benchmark runs on one thread).
const Stream& BenchStream(const std::string& entropy) {
    // References into a std::map survive later insertions, so the stream handed out for one
    // entropy coding stays valid when the other is added.
    static std::map<std::string, Stream> streams;
    auto found = streams.find(entropy);
    if (found == streams.end()) found = streams.emplace(entropy, MakeStream(entropy)).first;
    return found->second;
}

}  // namespace

void MeasureParseRate1080p(benchmark::State& state, const std::string& entropy) {
    const Stream& s = BenchStream(entropy);
    if (!s.ok) {
        state.SkipWithError("the 1080p stream could not be made or walked (x264 and ffmpeg needed)");
        return;
    }
    H264Walker::Options options;
    options.record = false;
    const auto walk = [&] {
        const double start = ProcessCpuSeconds();
        H264Walker walker(options);
        // A span of CPU time is not below zero, so -1 can mark a failed walk without a second
        // result.
        if (walker.PushAnnexB(s.bytes) != 0) return -1.0;
        benchmark::DoNotOptimize(walker.macroblocks());
        return ProcessCpuSeconds() - start;
    };
    double total = 0;
    for (auto _ : state) {
        const double t = walk();
        if (t < 0) {
            state.SkipWithError("walk failed");
            return;
        }
        total += t;
    }
    // Then the walk and ffmpeg's decode in turns, each side's first in alternate rounds.
    const AgainstFfmpeg t = TimeAgainstFfmpeg(BenchRounds(5), walk, "-threads 1 -i '" + s.path + "'");
    if (t.failed) {
        state.SkipWithError("walk failed");
        return;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.frames));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
    const double frames = static_cast<double>(s.frames);
    ReportAgainstFfmpeg(state, t, frames, "parse_fps");
    state.counters["parse_fps_mean"] =
        total > 0 ? frames * static_cast<double>(state.iterations()) / total : 0;
}
