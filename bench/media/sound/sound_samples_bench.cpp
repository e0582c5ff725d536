// Sizing a long sound media through the sound media handler: an hour of 44.1 kHz 16-bit stereo
// (158,760,000 frame-counted samples in one description), added in references of one second.
// The figures: the size of every sample of the hour, the size of one second in its middle, and
// the size and offset of one chunk. Sizing walks the runs of descriptions, never the samples,
// so each costs the same whatever the length of the media.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

namespace {

constexpr UInt32 kRate = 44100;
constexpr UInt32 kSeconds = 3600;

struct HourOfSound {
    Movie movie = nullptr;
    ComponentInstance handler = nullptr;
    UInt32 frames = 0;
    UInt32 chunks = 0;

    HourOfSound() {
        VistrelInitialize();
        movie = NewMovie(0);
        Track track = NewMovieTrack(movie, 0, 0, 0x100);
        Handle ref = nullptr;
        VYNewFileURLDataRef(VISTREL_TEST_DATA "/sound/pcm_s16be.mov", &ref);
        Media media = NewTrackMedia(track, FourCC("soun"), kRate, ref, FourCC("url "));
        DisposeHandle(ref);
        handler = GetMediaHandler(media);
        // 'twos', version 0, stereo, 16 bits, 44100 Hz.
        Handle d = NewHandleClear(36);
        auto* p = reinterpret_cast<uint8_t*>(*d);
        StoreBE32(p, 36);
        StoreBE32(p + 4, FourCC("twos"));
        StoreBE16(p + 14, 1);
        StoreBE16(p + 24, 2);
        StoreBE16(p + 26, 16);
        StoreBE32(p + 32, kRate << 16);
        for (UInt32 s = 0; s < kSeconds; ++s) {
            TimeValue at = 0;
            if (MediaAddSampleReference(handler, static_cast<SInt32>(s * kRate * 4), kRate * 4, 1, d, kRate,
                                        0, &at) != kErrNone)
                break;
            frames += kRate;
        }
        DisposeHandle(d);
        MediaSTGetNumChunks(handler, &chunks);
    }
    ~HourOfSound() { DisposeMovie(movie); }
};

HourOfSound& Hour() {
    static HourOfSound hour;
    return hour;
}

void BM_SizeOfTheWholeHour(benchmark::State& state) {
    HourOfSound& h = Hour();
    SInt64 size = 0;
    for (auto _ : state) {
        MediaSTGetSizeOfSamples64(h.handler, 1, h.frames, &size);
        benchmark::DoNotOptimize(size);
    }
    state.counters["frames"] = h.frames;
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SizeOfTheWholeHour);

void BM_SizeOfOneSecondInTheMiddle(benchmark::State& state) {
    HourOfSound& h = Hour();
    SInt64 size = 0;
    for (auto _ : state) {
        MediaSTGetSizeOfSamples64(h.handler, h.frames / 2 + 1, kRate, &size);
        benchmark::DoNotOptimize(size);
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SizeOfOneSecondInTheMiddle);

void BM_ChunkOffsetAndSize(benchmark::State& state) {
    HourOfSound& h = Hour();
    UInt32 size = 0;
    SInt64 offset = 0;
    for (auto _ : state) {
        MediaSTGetChunkOffset64Size(h.handler, h.chunks / 2 + 1, &size, &offset);
        benchmark::DoNotOptimize(offset);
    }
    state.counters["chunks"] = h.chunks;
    state.counters["chunkBytes"] = size;
}
BENCHMARK(BM_ChunkOffsetAndSize);

}  // namespace
