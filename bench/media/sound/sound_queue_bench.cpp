// The sound queue playing a 100 MB 16-bit PCM track at rate 8: idle calls on a clock moved by
// hand, every chunk read through the queue's scheduled reads (the scheduled file data handler)
// and handed over and released as the preparation would, against plain pread of the same
// chunks of the same file in the same run. The ratio counters are pread's time over the queue's
// (1.0: as fast as pread).
//
// The movie is made once per run in /dev/shm (else /tmp) and removed at exit: an 'mdat' of PCM bytes, then a
// 'moov' written by the movie toolbox with one chunk per half second (24000 frames).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"
#include "media/sound/sound_media.h"
#include "media/sound/sound_queue.h"

namespace {

constexpr SInt64 kBytes = 100ll << 20;
constexpr UInt32 kRate = 48000, kFrameBytes = 4, kChunkFrames = 24000;
constexpr SInt64 kFrames = kBytes / kFrameBytes;

struct Fixture {
    std::string path;
    std::vector<std::pair<SInt64, SInt64>> chunks;  // file offset, size
    double pread = 0, preadCpu = 0;                 // seconds of the last pread pass (wall, processor)
    bool ok = false;
};

Handle TwosDescription() {
    Handle h = NewHandleClear(36);
    auto* p = reinterpret_cast<uint8_t*>(*h);
    StoreBE32(p, 36);
    StoreBE32(p + 4, FourCC("twos"));
    StoreBE16(p + 14, 1);
    StoreBE16(p + 24, 2);
    StoreBE16(p + 26, 16);
    StoreBE32(p + 32, kRate << 16);
    return h;
}

Fixture& Shared() {
    static Fixture f = [] {
        Fixture x;
        VistrelInitialize();
        x.path = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                 std::string("/vistrel_sound_queue_bench.mov");
        FILE* out = std::fopen(x.path.c_str(), "wb");
        if (!out) return x;
        // 100 MB in /dev/shm is memory: the file goes when the run ends.
        static const std::string* const made = new std::string(x.path);
        std::atexit([] { std::remove(made->c_str()); });
        uint8_t header[8];
        StoreBE32(header, static_cast<uint32_t>(kBytes + 8));
        StoreBE32(header + 4, FourCC("mdat"));
        std::fwrite(header, 1, 8, out);
        std::vector<int16_t> block(1 << 19);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<int16_t>((i * 37) & 0x7fff);
        for (SInt64 written = 0; written < kBytes; written += static_cast<SInt64>(block.size() * 2))
            std::fwrite(block.data(), 1, block.size() * 2, out);
        std::fclose(out);

        Movie movie = NewMovie(0);
        SetMovieTimeScale(movie, 1000);
        Track track = NewMovieTrack(movie, 0, 0, 0x100);
        Handle ref = nullptr;
        VYNewFileURLDataRef(x.path.c_str(), &ref);
        Media media = NewTrackMedia(track, FourCC("soun"), kRate, ref, FourCC("url "));
        DisposeHandle(ref);
        ComponentInstance mh = GetMediaHandler(media);
        Handle d = TwosDescription();
        for (SInt64 at = 0; at < kFrames; at += kChunkFrames) {
            const SInt64 frames = std::min<SInt64>(kChunkFrames, kFrames - at);
            TimeValue t = 0;
            if (MediaAddSampleReference(mh, static_cast<SInt32>(8 + at * kFrameBytes),
                                        static_cast<UInt32>(frames), 1, d, static_cast<UInt32>(frames), 0,
                                        &t) != kErrNone)
                return x;
            x.chunks.push_back({8 + at * kFrameBytes, frames * kFrameBytes});
        }
        DisposeHandle(d);
        VYSetMediaDuration64(media, kFrames);
        InsertMediaIntoTrack(track, 0, 0, kFrames, 0x10000);
        x.ok = VYPutMovieIntoFile(movie, x.path.c_str()) == kErrNone;
        DisposeMovie(movie);
        return x;
    }();
    return f;
}

void BM_PreadChunks(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) {
        state.SkipWithError("no movie");
        return;
    }
    std::vector<char> buffer(kChunkFrames * kFrameBytes);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ProcessCpuSeconds();
        const int fd = open(f.path.c_str(), O_RDONLY);
        SInt64 total = 0;
        for (const auto& [offset, size] : f.chunks)
            total += pread(fd, buffer.data(), static_cast<size_t>(size), offset);
        close(fd);
        benchmark::DoNotOptimize(total);
        // The best pass of each (the machine's other load only ever adds).
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double used = ProcessCpuSeconds() - c0;
        f.pread = f.pread > 0 ? std::min(f.pread, wall) : wall;
        f.preadCpu = f.preadCpu > 0 ? std::min(f.preadCpu, used) : used;
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_QueuePlaybackAtRate8(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) {
        state.SkipWithError("no movie");
        return;
    }
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, f.path.c_str(), 0) != kErrNone) {
        state.SkipWithError("movie not read");
        return;
    }
    ComponentInstance mh = GetMediaHandler(GetTrackMedia(GetMovieIndTrack(movie, 1)));
    auto* s = static_cast<Sound3Instance*>(GetComponentInstanceStorage(mh));
    ComponentInstance dh = nullptr;
    MediaGetDataHandler(mh, 1, &dh);
    const SInt64 duration = GetTrackDuration(GetMovieIndTrack(movie, 1));
    UInt64 frames = 0, noData = 0;
    double seconds = 0, cpu = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ProcessCpuSeconds();
        SetTimeBaseRate(s->timeBase, 0);
        SetTimeBaseValue(s->timeBase, 0, 1000);
        MediaRateChanged(mh, 0);
        MediaRateChanged(mh, 0x80000);
        for (SInt64 t = 0; t <= duration + 200; t += 200) {
            SetTimeBaseValue(s->timeBase, static_cast<TimeValue>(std::min(t, duration)), 1000);
            SInt32 flags = 0;
            MediaMoviesTask(mh, 0, &flags, 0, nullptr);
            if (dh) DataHFinishData(dh, nullptr, false);
            // The preparation's part: take every element handed over and finish it.
            for (;;) {
                SoundQueueElement* e = nullptr;
                if (sound3::QueueTakeInput(s, &e) != kErrNone) break;
                SoundQueueElement* d = nullptr;
                sound3::QueueTakeDecode(s, &d);
                if (e->chunk) {
                    frames += e->frameCount;
                    noData += (e->flags & kSQNoData) != 0;
                }
                sound3::QueueInputDone(s);
                sound3::QueueDecodeDone(s);
            }
        }
        MediaRateChanged(mh, 0);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double used = ProcessCpuSeconds() - c0;
        seconds = seconds > 0 ? std::min(seconds, wall) : wall;
        cpu = cpu > 0 ? std::min(cpu, used) : used;
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["noData"] = static_cast<double>(noData);
    // pread's best time over the queue's best: wall clock, and processor time of all threads (the same
    // work on a machine whose other load stretches wall time).
    if (f.pread > 0 && seconds > 0) state.counters["vs_pread"] = f.pread / seconds;
    if (f.preadCpu > 0 && cpu > 0) state.counters["vs_pread_cpu"] = f.preadCpu / cpu;
    DisposeMovie(movie);
}

BENCHMARK(BM_PreadChunks)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_QueuePlaybackAtRate8)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
