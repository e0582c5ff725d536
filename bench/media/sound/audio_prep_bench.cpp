// The prepared-audio queue's write-plus-read path beside memcpy of the same bytes: stereo
// float audio written a whole buffer at a time into a ring of 16 buffers of 1024 frames
// and read back by time in 512-frame pieces (the render thread's usual request), against
// memcpy moving the same bytes the same way (into a ring-sized area, then out of it) and
// against a single memcpy of them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "media/sound/prepared_ring.h"

namespace {

constexpr UInt32 kChannels = 2, kFramesPerBuffer = 1024, kBuffers = 16, kPiece = 512;
constexpr UInt32 kRingFrames = kFramesPerBuffer * kBuffers;

void BM_RingWriteRead(benchmark::State& state) {
    PAQ q = PAQCreate(kBuffers, kChannels, kFramesPerBuffer, sizeof(float));
    std::vector<float> source(kRingFrames * kChannels, 0.25f), out(kPiece * kChannels);
    std::vector<UInt8> listBytes(AudioBufferListSize(kChannels));
    auto* dst = reinterpret_cast<AudioBufferList*>(listBytes.data());
    double writeTime = 0, readTime = 0;
    UInt32 at = 0;
    for (auto _ : state) {
        // Every other piece a whole buffer in: the writer decodes straight into its room.
        if (at % kFramesPerBuffer == 0) {
            UInt32 room = 0;
            AudioBufferList* list = PAQPrepareForWrite(q, writeTime, 1.0, 0, &room);
            for (UInt32 c = 0; c < kChannels; ++c)
                std::memcpy(list->mBuffers[c].mData, &source[c * kRingFrames + at], room * sizeof(float));
            PAQWriteComplete(q, room);
            writeTime += room;
        }
        // One piece out.
        dst->mNumberBuffers = kChannels;
        for (UInt32 c = 0; c < kChannels; ++c)
            dst->mBuffers[c] = AudioBuffer{1, kPiece * 4, &out[c * kPiece]};
        UInt32 frames = kPiece, flags = 0;
        double underrun = 0;
        PAQReadIntoBufferList(q, &frames, dst, 0, &readTime, 1.0, false, &flags, &underrun);
        benchmark::DoNotOptimize(out.data());
        at = (at + kPiece) % kRingFrames;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPiece * kChannels * sizeof(float));
    PAQDispose(q);
}
BENCHMARK(BM_RingWriteRead);

void BM_MemcpySameBytes(benchmark::State& state) {
    std::vector<float> source(kRingFrames * kChannels, 0.25f), ring(kRingFrames * kChannels),
        out(kPiece * kChannels);
    UInt32 at = 0;
    for (auto _ : state) {
        if (at % kFramesPerBuffer == 0) {
            for (UInt32 c = 0; c < kChannels; ++c)
                std::memcpy(&ring[c * kRingFrames + at], &source[c * kRingFrames + at],
                            kFramesPerBuffer * sizeof(float));
        }
        for (UInt32 c = 0; c < kChannels; ++c)
            std::memcpy(&out[c * kPiece], &ring[c * kRingFrames + at], kPiece * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        at = (at + kPiece) % kRingFrames;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPiece * kChannels * sizeof(float));
}
BENCHMARK(BM_MemcpySameBytes);

void BM_MemcpyOnce(benchmark::State& state) {
    std::vector<float> source(kRingFrames * kChannels, 0.25f), out(kPiece * kChannels);
    UInt32 at = 0;
    for (auto _ : state) {
        for (UInt32 c = 0; c < kChannels; ++c)
            std::memcpy(&out[c * kPiece], &source[c * kRingFrames + at], kPiece * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        at = (at + kPiece) % kRingFrames;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPiece * kChannels * sizeof(float));
}
BENCHMARK(BM_MemcpyOnce);

}  // namespace
