// The supplier of a slaved child's sound runs on the audio render thread while the host's thread
// starts and stops the track and changes the slice size and the child's offset; and the whole chain
// (the parent's context, the track's subcontext, the child's input and output contexts) renders while
// the host's thread starts and stops the parent, moves the child to a new record and closes it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <filesystem>
#include <string>

#include "bundle/bundle.h"
#include "host/audio/audio_context.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/interfaces/audio_context_types.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "media/movie/movie_media.h"
#include "tests/support/movie_media_movies.h"
#include "tests/support/temp_dir.h"

namespace {

std::atomic<int> gSlices{0};

// Fills every buffer with a constant 0.5, so it needs no child movie or decoder. The record holds
// its address as a void pointer, which hides the signature from the compiler: a change to these
// parameters must be matched by hand to the type the caller casts to.
VYStatus CountingSupplier(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                          AudioBufferList* data) {
    gSlices.fetch_add(1, std::memory_order_relaxed);
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
        // Each buffer holds one Float32 per frame, so 512 frames need 2048 bytes. The size is
        // checked before the loop writes that many samples.
        EXPECT_GE(data->mBuffers[b].mDataByteSize, frames * 4);
        auto* out = static_cast<Float32*>(data->mBuffers[b].mData);
        for (UInt32 i = 0; i < frames; ++i) out[i] = 0.5f;
    }
    return kErrNone;
}

// Calls the supplier directly on a hand-made record, with no movie or audio context behind it. The
// render thread ends after 20000 pulls or once the main thread has made its 2000 changes,
// whichever comes first.
TEST(MovieSoundThreads, SupplierRendersWhileTheRateSliceAndOffsetChange) {
    // Cleared memory leaves every field not set below at zero or null; the record reaches the
    // globals through its owner.
    auto* g = reinterpret_cast<MovieMediaGlobals*>(NewPtrClear(sizeof(MovieMediaGlobals)));
    auto* r = reinterpret_cast<ChildMovieRecord*>(NewPtrClear(sizeof(ChildMovieRecord)));
    ASSERT_TRUE(g && r);
    r->owner = g;
    // Only a non-null marker: no component instance exists at this address, so nothing run by this
    // test may dereference it.
    r->outputContext = reinterpret_cast<ComponentInstance>(1);
    r->supplierProc = reinterpret_cast<void*>(&CountingSupplier);
    std::atomic<bool> done{false};
    std::thread render([&] {
        std::vector<Float32> samples(512);
        // Raw bytes sized for a list of one buffer, aligned to 8 for the data pointer inside it.
        alignas(8) UInt8 storage[SonorelBufferListSize(1)] = {};
        auto* list = reinterpret_cast<AudioBufferList*>(storage);
        for (int i = 0; i < 20000 && !done.load(); ++i) {
            // The list is rebuilt for each pull, so whatever a call changes in it does not carry
            // over to the next.
            list->mNumberBuffers = 1;
            list->mBuffers[0] = {1, static_cast<UInt32>(samples.size() * 4), samples.data()};
            AudioTimeStamp stamp{};
            stamp.mSampleTime = 512.0 * i;
            UInt32 flags = 0;
            moviemedia::ChildSoundSupplier(r, &flags, &stamp, 0, 512, list);
            // The supplier must render into the caller's memory and not swap in a buffer of its
            // own.
            ASSERT_EQ(list->mBuffers[0].mData, samples.data());
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Odd turns run at 1.0 in 16.16 fixed point, even turns stop. The slice size cycles
        // through 0, 64, 128, 192 and 256, all below the 512 frames asked for, and the offset
        // through 0, 100 and 200.
        g->rate = (i & 1) ? 0x10000 : 0;
        g->maxFramesPerSlice = static_cast<UInt32>(i % 5) * 64;
        r->frameOffset = static_cast<Float64>(i % 3) * 100;
    }
    g->rate = 0x10000;
    done = true;
    // The thread uses both blocks until it is joined, so they are freed only afterwards.
    render.join();
    DisposePtr(reinterpret_cast<Ptr>(r));
    DisposePtr(reinterpret_cast<Ptr>(g));
}

TEST(MovieSoundThreads, ChainRendersWhileTheParentPlaysAndTheChildMovesAndCloses) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // The setting is not tied to one movie, so its old value is kept and put back at the end.
    const Boolean follow = VYGetMoviesFollowDataReferences();
    VYSetMoviesFollowDataReferences(true);
    ScopedTempDir dir;
    std::filesystem::copy_file(VISTREL_TEST_DATA "/moviemedia/child2s.mov", dir.Join("child2s.mov"));
    vistrel::test::MovieMediaSample sample;
    sample.URL(1, "child2s.mov").Byte(kMovieMediaSlaveTimeAtom, 1).Byte(kMovieMediaSlaveAudioAtom, 1);
    ASSERT_TRUE(vistrel::test::WriteMovieMediaMovie(dir.Join("parent.mov"), {{sample.Bytes(), 1200}}));
    Movie parent = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&parent, dir.Join("parent.mov").c_str(), 0), kErrNone);
    // The parent plays into a context this test pulls, as a device would.
    UInt32 stereoLayout[8] = {0x00650002, 0, 0, 0, 0, 0, 0, 0};
    AudioStreamBasicDescription format{};
    format.mSampleRate = 8000;
    format.mFormatID = FourCC("lpcm");
    format.mFormatFlags = 0x29;  // float, packed, non-interleaved
    // Non-interleaved stereo has one buffer per channel, so a frame is 4 bytes in each, not 8.
    format.mBytesPerPacket = format.mBytesPerFrame = 4;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 32;
    VYAudioContextRef root = nullptr;
    ASSERT_EQ(VYAudioOutputProcContextCreate(nullptr, &format, reinterpret_cast<AudioChannelLayout*>(stereoLayout),
                                             512, &root),
              kErrNone);
    ASSERT_EQ(SetMovieAudioContext(parent, root), kErrNone);
    Track track = GetMovieIndTrackType(parent, 1, kMovieMediaSubType);
    ComponentInstance h = track ? GetMediaHandler(GetTrackMedia(track)) : nullptr;
    ASSERT_NE(h, nullptr);
    auto* g = static_cast<MovieMediaGlobals*>(GetComponentInstanceStorage(h));
    // The child's tracks decode inside the renders, as vistrel play --wav has them (they then hear no
    // rate changes from the track).
    const UInt8 on = 1;
    ASSERT_EQ(VYSetComponentProperty(h, FourCC("audi"), FourCC("sync"), 1, &on), kErrNone);
    ASSERT_EQ(moviemedia::GetMovieAtMediaTime(g, 0, 0, 0, nullptr), kErrNone);
    ASSERT_NE(g->curMovie, nullptr);
    // Without an input context the renders below would not pass through the child.
    ASSERT_NE(g->curMovie->inputContext, nullptr);
    // Asks the root for the supplier of its input element 0; the render thread then calls that
    // proc itself.
    AudioContextElement end{kAudioContextElementSize, 10, kAudioContextScopeInput, 0};
    AudioContextSupplier pull{kAudioContextSupplierSize, 0, nullptr, nullptr};
    ASSERT_EQ(VYAudioContextSendMessage(root, kAudioContextMessageClassProperty, FourCC("supp"),
                                        kAudioContextMessageGet, nullptr, &end, &pull),
              kErrNone);
    ASSERT_NE(pull.proc, nullptr);
    SetMovieRate(parent, 0x10000);
    std::atomic<bool> done{false};
    std::atomic<int> renders{0};
    std::thread render([&] {
        std::vector<Float32> left(512), right(512);
        alignas(8) UInt8 storage[SonorelBufferListSize(2)] = {};
        auto* list = reinterpret_cast<AudioBufferList*>(storage);
        for (int i = 0; !done.load(); ++i) {
            list->mNumberBuffers = 2;
            list->mBuffers[0] = {1, 512 * 4, left.data()};
            list->mBuffers[1] = {1, 512 * 4, right.data()};
            AudioTimeStamp stamp{};
            stamp.mSampleTime = 512.0 * i;
            stamp.mFlags = kSonorelTimeStampSampleTimeValid;
            UInt32 flags = 0;
            pull.proc(pull.refCon, &flags, &stamp, 0, 512, list);
            // Counted after the pull returns, so the main thread can tell when whole pulls have
            // finished.
            renders.fetch_add(1);
        }
    });
    for (int i = 0; i < 40; ++i) {
        // Even turns play and odd turns stop, so the last one, 39, leaves the parent stopped when
        // its child is closed.
        SetMovieRate(parent, (i & 1) ? 0 : 0x10000);
        // The same reference again: the movie moves to a new record, its input context with it.
        ASSERT_EQ(moviemedia::GetMovieAtMediaTime(g, 0, 0, 0, nullptr), kErrNone);
        ASSERT_NE(g->curMovie, nullptr);
        EXPECT_NE(g->curMovie->inputContext, nullptr);
    }
    moviemedia::CloseChildMovie(g, g->curMovie);
    EXPECT_EQ(g->curMovie, nullptr);
    // One pull may already be under way when the count is read, so waiting for four more means at
    // least three began after the child was closed.
    const int before = renders.load();
    while (renders.load() < before + 4) std::this_thread::yield();
    done = true;
    // The thread pulls through the root's supplier, so it is joined before the movie and the
    // context go.
    render.join();
    SetMovieRate(parent, 0);
    DisposeMovie(parent);
    VYAudioContextRelease(root);
    VYSetMoviesFollowDataReferences(follow);
}

}  // namespace
