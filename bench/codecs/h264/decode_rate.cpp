/*
 * Times H.264 decoding of prepared 1080p streams against ffmpeg on the same file. BenchStream
 * makes or finds a stream, proves that it decodes and caches it; DecodeSeconds runs one full
 * decode and is the single source of our timings. The three public functions first decode in the
 * benchmark's own loop as a warm-up, then run rounds of their own in which both sides take part,
 * and it is those rounds that fill the counters. One measures a single thread in CPU time, one the
 * gain from a given number of threads, one all processors in wall-clock time.
 */
#include "bench/codecs/h264/decode_rate.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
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

// Looks the stream up by folder and name, and makes it on the first request. Elements of a
// std::map do not move, so the returned reference stays valid as more streams are added. A stream
// that failed is cached too and is not tried again.
const Stream& BenchStream(const H264BenchStreams& from, const std::string& name) {
    static std::map<std::string, Stream> streams;
    const std::string key = std::string(from.folder) + "/" + name;
    auto it = streams.find(key);
    if (it != streams.end()) return it->second;
    Stream s;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / from.folder;
    s.path = (dir / (name + ".264")).string();
    // The script runs only when the file is absent, so a file left in the temporary folder by an
    // earlier run is used as it is.
    if (!std::filesystem::exists(s.path))
        RunForOutput("sh '" VISTREL_TEST_DATA "/" + std::string(from.script) + "' '" + dir.string() + "'");
    std::ifstream in(s.path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    s.samples = SplitAnnexBIntoPictures(bytes);
    H264TestDecoder d;
    // Usable only if a trial decode succeeds and yields one picture per sample; the frame rates
    // below count samples as frames and depend on this.
    s.ok = !s.samples.empty() && d.DecodeAll(s.samples) == 0 && d.pictures().size() == s.samples.size();
    return streams.emplace(key, std::move(s)).first->second;
}

// What one decode of a stream reports beside its seconds.
struct DecodeExtras {
    double filterSeconds = 0;    // in the loop filter's tasks
    double threadsPerBatch = 0;  // threads that took a slice, over the pictures run on the pool
    double allThreadsShare = 0;  // the part of those pictures in which every woken thread did
};

// Seconds of the decode (CPU time of the process, or wall-clock); -1 when it fails.
double DecodeSeconds(const Stream& s, uint32_t threads, bool wall, DecodeExtras* extras = nullptr,
                     uint32_t framesAhead = 0) {
    H264TestDecoder::Options options;
    options.threads = threads;
    options.keepPictures = false;
    options.framesAhead = framesAhead;
    H264TestDecoder d(options);
    // Opening happens before the clocks start, and the pool and loop filter looked up next belong
    // to the opened instance.
    if (d.Open(s.samples[0]) != 0) return -1;
    LoopFilterInfo* lf = d.instance()->picture->loopFilter;
    ThreadedBatch* pool = d.instance()->picture->batch;
    // The filter's counter is set to zero, whereas the pool's counters are left running: they are
    // noted here and subtracted after the decode.
    if (lf != nullptr) lf->taskNanoseconds = 0;
    uint32_t batches = 0, allTakingPart = 0;
    uint64_t takingPart = 0;
    if (pool != nullptr) {
        // The three counters are read under the pool's mutex, so that they belong to the same
        // moment.
        MutexLock(pool->mutex);
        batches = pool->batchNumber;
        takingPart = pool->threadsTakingPart;
        allTakingPart = pool->batchesAllTakingPart;
        MutexUnlock(pool->mutex);
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuSeconds();
    for (size_t i = 0; i < s.samples.size(); ++i)
        if (d.Push(s.samples[i], static_cast<int32_t>(i + 1)) != 0) return -1;
    // Comes before the clock is read, so that finishing the pictures still waiting counts as
    // decoding time, and before the statuses are checked, so that theirs are among them.
    d.TakeWaiting();
    for (const int status : d.statuses)
        if (status != 0) return -1;
    const double seconds =
        wall ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
             : ProcessCpuSeconds() - cpu;
    if (extras != nullptr) {
        if (lf != nullptr) extras->filterSeconds = static_cast<double>(lf->taskNanoseconds) * 1e-9;
        if (pool != nullptr) {
            MutexLock(pool->mutex);
            batches = pool->batchNumber - batches;
            takingPart = pool->threadsTakingPart - takingPart;
            allTakingPart = pool->batchesAllTakingPart - allTakingPart;
            MutexUnlock(pool->mutex);
            // With 1050 thread entries over 300 pictures this gives 3.5 threads a picture. Without
            // a batch run on the pool it is 0, which also avoids dividing by zero.
            extras->threadsPerBatch = batches > 0 ? static_cast<double>(takingPart) / batches : 0;
            extras->allThreadsShare = batches > 0 ? static_cast<double>(allTakingPart) / batches : 0;
        }
    }
    return seconds;
}

// Returns the cached stream, or null after marking the benchmark as skipped, so callers only need
// to return.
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
    // The benchmark's own iterations warm the caches and the stream's pages.
    for (auto _ : state) {
        if (DecodeSeconds(*s, 1, false) < 0) {
            state.SkipWithError("decode failed");
            return;
        }
    }
    // Then ours and ffmpeg's in turns, each side's first in alternate rounds, so that a busy
    // moment of the machine falls on both sides alike.
    double oursBest = 0, filterAtBest = 0;
    const auto ours = [&] {
        DecodeExtras extras;
        const double t = DecodeSeconds(*s, 1, false, &extras);
        // The filter time is taken from the same decode as the best time, so that the share below
        // relates two figures of one run. A failed decode returns -1 and is not counted as a best.
        if (t > 0 && (oursBest == 0 || t < oursBest)) oursBest = t, filterAtBest = extras.filterSeconds;
        return t;
    };
    const AgainstFfmpeg t = TimeAgainstFfmpeg(BenchRounds(5), ours, "-threads 1 -i '" + s->path + "'");
    if (t.failed) {
        state.SkipWithError("decode failed");
        return;
    }
    ReportAgainstFfmpeg(state, t, static_cast<double>(s->samples.size()), "fps");
    if (deblockShare) state.counters["deblock_share"] = oursBest > 0 ? filterAtBest / oursBest : 0;
}

void MeasureDecodeThreads1080p(benchmark::State& state, const H264BenchStreams& from,
                               const std::string& name) {
    const Stream* s = Usable(state, from, name);
    if (s == nullptr) return;
    const uint32_t threads = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        // One untabulated decode per iteration; the counters come from the rounds further down.
        if (DecodeSeconds(*s, threads, true) < 0) {
            state.SkipWithError("decode failed");
            return;
        }
    }
    // Each round times ours on N threads and on one, and ffmpeg likewise, the two sides in
    // turns; a speed-up is one side's own one-thread time over its N-thread time.
    const std::string in = "-i '" + s->path + "'";
    const std::string ffOne = "-threads 1 " + in;
    // ffmpeg is held to slice threads, which work within a picture, as our side is here with no
    // frames decoded ahead.
    const std::string ffMany = "-threads " + std::to_string(threads) + " -thread_type slice " + in;
    std::vector<double> oursN, oursOne, oursSpeedups, ffN, ffOne1, ffSpeedups, perPicture, allShare;
    bool ffmpegOk = true;
    const int rounds = BenchRounds(5);
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            // In even rounds our side goes first, in odd rounds ffmpeg does: for r = 1, side 0
            // fails the test and runs ffmpeg, and side 1 runs ours.
            if ((side == 0) == (r % 2 == 0)) {
                DecodeExtras extras;
                const double many = DecodeSeconds(*s, threads, true, &extras);
                const double one = DecodeSeconds(*s, 1, true);
                if (many <= 0 || one <= 0) {
                    state.SkipWithError("decode failed");
                    return;
                }
                oursN.push_back(many);
                oursOne.push_back(one);
                // Both times come from the same round, so a slow spell of the machine tends to
                // cancel out: 8 s on one thread and 2 s on four give 4.
                oursSpeedups.push_back(one / many);
                perPicture.push_back(extras.threadsPerBatch);
                allShare.push_back(extras.allThreadsShare);
            } else if (ffmpegOk) {
                const double many = FfmpegRealSeconds(ffMany, 1), one = FfmpegRealSeconds(ffOne, 1);
                // After one failure ffmpeg is not run again and its counters are left out, while
                // our own figures are still reported.
                ffmpegOk = many > 0 && one > 0;
                if (!ffmpegOk) continue;
                ffN.push_back(many);
                ffOne1.push_back(one);
                ffSpeedups.push_back(one / many);
            }
        }
    }
    const double frames = static_cast<double>(s->samples.size());
    const Spread n = SpreadOf(oursN), up = SpreadOf(oursSpeedups);
    state.counters["rounds"] = rounds;
    // The shortest time gives the frame rate, as disturbance from other work can only lengthen a
    // run.
    state.counters["fps"] = frames / n.least;
    state.counters["speedup"] = up.median;
    state.counters["speedup_low"] = up.least;
    state.counters["speedup_high"] = up.greatest;
    // Best single-thread time over best N-thread time; the two may come from different rounds,
    // unlike the speed-ups above.
    state.counters["speedup_best"] = SpreadOf(oursOne).least / n.least;
    state.counters["threads_per_picture"] = SpreadOf(perPicture).median;
    state.counters["all_threads_share"] = SpreadOf(allShare).median;
    if (ffmpegOk && !ffN.empty()) {
        const Spread fn = SpreadOf(ffN), fup = SpreadOf(ffSpeedups);
        state.counters["ffmpeg_fps"] = frames / fn.least;
        state.counters["ffmpeg_speedup"] = fup.median;
        state.counters["ffmpeg_speedup_low"] = fup.least;
        state.counters["ffmpeg_speedup_high"] = fup.greatest;
        state.counters["ffmpeg_speedup_best"] = SpreadOf(ffOne1).least / fn.least;
    }
}

void MeasureDecodeAllCores1080p(benchmark::State& state, const H264BenchStreams& from,
                                const std::string& name, uint32_t framesAhead) {
    const Stream* s = Usable(state, from, name);
    if (s == nullptr) return;
    // hardware_concurrency may return 0 when the number is not known, so at least one thread is
    // asked for.
    const uint32_t threads = std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state) {
        if (DecodeSeconds(*s, threads, true, nullptr, framesAhead) < 0) {
            state.SkipWithError("decode failed");
            return;
        }
    }
    // ffmpeg as a user runs it, its threads of both kinds on every processor by default.
    const PairedTimes t = TimePairs(
        BenchRounds(5), [&] { return DecodeSeconds(*s, threads, true, nullptr, framesAhead); },
        [&] {
            const double real = FfmpegRealSeconds("-i '" + s->path + "'", 1);
            // Turns a zero time into -1 as well, the same sign of failure that DecodeSeconds
            // gives.
            return real > 0 ? real : -1;
        });
    const double frames = static_cast<double>(s->samples.size());
    state.counters["threads"] = threads;
    if (!t.ok) {
        state.SkipWithError("decode failed, or ffmpeg did not run");
        return;
    }
    state.counters["rounds"] = t.rounds;
    state.counters["fps"] = frames / t.aBest;
    state.counters["ffmpeg_fps"] = frames / t.bBest;
    // ffmpeg's time over ours, so a value above 1 means ours is faster: 3 s against 2 s gives 1.5.
    state.counters["ratio"] = t.bBest / t.aBest;
    state.counters["ratio_median"] = t.ratioMedian;
    state.counters["ratio_low"] = t.ratioLow;
    state.counters["ratio_high"] = t.ratioHigh;
}
