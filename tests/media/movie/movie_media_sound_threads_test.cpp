// The supplier of a slaved child's sound runs on the audio render thread while the host's thread
// starts and stops the track and changes the slice size and the child's offset.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/interfaces/audio_unit_types.h"
#include "host/memory/memory.h"
#include "media/movie/movie_media.h"

namespace {

std::atomic<int> gSlices{0};

VYStatus CountingSupplier(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                          AudioBufferList* data) {
    gSlices.fetch_add(1, std::memory_order_relaxed);
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
        EXPECT_GE(data->mBuffers[b].mDataByteSize, frames * 4);
        auto* out = static_cast<Float32*>(data->mBuffers[b].mData);
        for (UInt32 i = 0; i < frames; ++i) out[i] = 0.5f;
    }
    return kErrNone;
}

TEST(MovieSoundThreads, SupplierRendersWhileTheRateSliceAndOffsetChange) {
    auto* g = reinterpret_cast<MovieMediaGlobals*>(NewPtrClear(sizeof(MovieMediaGlobals)));
    auto* r = reinterpret_cast<ChildMovieRecord*>(NewPtrClear(sizeof(ChildMovieRecord)));
    ASSERT_TRUE(g && r);
    r->owner = g;
    r->outputContext = reinterpret_cast<ComponentInstance>(1);
    r->supplierProc = reinterpret_cast<void*>(&CountingSupplier);
    std::atomic<bool> done{false};
    std::thread render([&] {
        std::vector<Float32> samples(512);
        alignas(8) UInt8 storage[SonorelBufferListSize(1)] = {};
        auto* list = reinterpret_cast<AudioBufferList*>(storage);
        for (int i = 0; i < 20000 && !done.load(); ++i) {
            list->mNumberBuffers = 1;
            list->mBuffers[0] = {1, static_cast<UInt32>(samples.size() * 4), samples.data()};
            AudioTimeStamp stamp{};
            stamp.mSampleTime = 512.0 * i;
            UInt32 flags = 0;
            moviemedia::ChildSoundSupplier(r, &flags, &stamp, 0, 512, list);
            ASSERT_EQ(list->mBuffers[0].mData, samples.data());
        }
    });
    for (int i = 0; i < 2000; ++i) {
        g->rate = (i & 1) ? 0x10000 : 0;
        g->maxFramesPerSlice = static_cast<UInt32>(i % 5) * 64;
        r->frameOffset = static_cast<Float64>(i % 3) * 100;
    }
    g->rate = 0x10000;
    done = true;
    render.join();
    DisposePtr(reinterpret_cast<Ptr>(r));
    DisposePtr(reinterpret_cast<Ptr>(g));
}

}  // namespace
