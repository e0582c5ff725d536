// The audio buffer container through a converter's loop: buffers per layout, sizes shrunk and
// pointers replaced by a converter and restored, hand-over of aligned buffers without copying,
// and the argument checks.
#include "export/utils/audio_buffer_container.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Describes 32-bit float samples. The bytes per frame and per packet are left at 0, so the
// container has to work out its buffers from the channel count and the non-interleaved flag.
AudioStreamBasicDescription Format(UInt32 channels, bool nonInterleaved) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = 44100;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsPacked |
                     (nonInterleaved ? kSonorelFormatFlagIsNonInterleaved : 0);
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

bool AllZero(const void* p, UInt32 n) {
    for (UInt32 i = 0; i < n; ++i)
        if (static_cast<const uint8_t*>(p)[i]) return false;
    return true;
}

TEST(AudioBufferContainer, BuffersFollowTheLayout) {
    // Non-interleaved audio gets one buffer for each channel, interleaved audio one buffer for all
    // of them. Six channels thus give 6 buffers of 1 channel, and interleaved stereo gives 1
    // buffer of 2.
    struct Case {
        const char* name;
        UInt32 channels;
        bool nonInterleaved;
        UInt32 buffers, channelsPerBuffer;
    } const cases[] = {
        {"stereo non-interleaved", 2, true, 2, 1},
        {"stereo interleaved", 2, false, 1, 2},
        {"5.1 non-interleaved", 6, true, 6, 1},
        {"mono", 1, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioStreamBasicDescription f = Format(c.channels, c.nonInterleaved);
        AudioBufferContainer abc;
        // The size is meant for each buffer and not for the whole list: the 5.1 case gets six
        // buffers of 1000 bytes.
        ASSERT_EQ(kErrNone, SetupAudioBufferContainer(&f, 1000, &abc));
        ASSERT_EQ(abc.bufferList->mNumberBuffers, c.buffers);
        ASSERT_EQ(abc.ownedBufferList->mNumberBuffers, c.buffers);
        for (UInt32 i = 0; i < c.buffers; ++i) {
            const SonorelBuffer& b = abc.bufferList->mBuffers[i];
            EXPECT_EQ(b.mNumberChannels, c.channelsPerBuffer);
            EXPECT_EQ(b.mDataByteSize, 1000u);
            // The container keeps two lists. bufferList is the working one that converters may
            // change, and ownedBufferList remembers the allocated blocks. After setup both point
            // at the same memory.
            EXPECT_EQ(b.mData, abc.ownedBufferList->mBuffers[i].mData);
            // The 16-byte alignment is what later lets CopyAudioBufferList hand a buffer over by
            // its pointer.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.mData) % 16, 0u);
            EXPECT_TRUE(AllZero(b.mData, 1000));
        }
        // Indices start at 0, so the buffer count itself is already out of range and gives 0. The
        // last valid index is count - 1.
        EXPECT_EQ(GetDataByteSize(&abc, c.buffers), 0u);
        EXPECT_EQ(GetDataByteSize(&abc, c.buffers - 1), 1000u);
        EXPECT_EQ(kErrNone, ClearAudioBufferContainer(&abc));
        EXPECT_EQ(abc.bufferList, nullptr);
        EXPECT_EQ(abc.ownedBufferList, nullptr);
    }
}

TEST(AudioBufferContainer, ConverterLoopRestoresCapacitiesAndHandsOverWithoutCopying) {
    const AudioStreamBasicDescription f = Format(2, true);
    AudioBufferContainer abc;
    ASSERT_EQ(kErrNone, SetupAudioBufferContainer(&f, 4096, &abc));
    // Kept to recognise this block after the hand-over below.
    void* const first = abc.ownedBufferList->mBuffers[0].mData;
    // A converter shrinks the sizes and points a buffer elsewhere.
    float elsewhere[4];
    abc.bufferList->mBuffers[0].mDataByteSize = 0;
    abc.bufferList->mBuffers[1].mDataByteSize = 100;
    abc.bufferList->mBuffers[1].mData = elsewhere;
    // Both the size and the pointer have to come back from the owned list. Restoring the size
    // alone would declare 4096 bytes for the 16-byte array that buffer 1 points at.
    ASSERT_EQ(kErrNone, ReInitAudioBuffer(&abc));
    EXPECT_EQ(GetDataByteSize(&abc, 0), 4096u);
    EXPECT_EQ(GetDataByteSize(&abc, 1), 4096u);
    EXPECT_EQ(abc.bufferList->mBuffers[1].mData, abc.ownedBufferList->mBuffers[1].mData);

    // Hand-over: aligned buffers are given away, an unaligned one only limits the size.
    AudioBufferContainer into;
    ASSERT_EQ(kErrNone, SetupAudioBufferContainer(&f, 8192, &into));
    abc.bufferList->mBuffers[0].mDataByteSize = 512;
    alignas(16) uint8_t block[64] = {};
    // The block is aligned to 16, so one byte further on is certain to be unaligned.
    abc.bufferList->mBuffers[1].mData = block + 1;
    abc.bufferList->mBuffers[1].mDataByteSize = 10;
    void* const intoSecond = into.bufferList->mBuffers[1].mData;
    // The first list is the source and the second the destination. Buffer 0 is aligned, so its
    // pointer and its 512 bytes move across. Buffer 1 is not, so the destination keeps its own
    // pointer and takes the smaller size, 10 out of 8192 and 10.
    ASSERT_EQ(kErrNone, CopyAudioBufferList(abc.bufferList, into.bufferList, false));
    // The destination's working list now points into a block that the source container owns, so
    // the data is good only until that container is cleared or resized.
    EXPECT_EQ(into.bufferList->mBuffers[0].mData, first);
    EXPECT_EQ(into.bufferList->mBuffers[0].mDataByteSize, 512u);
    EXPECT_EQ(into.bufferList->mBuffers[1].mData, intoSecond);
    EXPECT_EQ(into.bufferList->mBuffers[1].mDataByteSize, 10u);
    // Sizes only: the smaller size, pointers kept.
    ASSERT_EQ(kErrNone, ReInitAudioBuffer(&into));
    ASSERT_EQ(kErrNone, CopyAudioBufferList(abc.bufferList, into.bufferList, true));
    EXPECT_EQ(into.bufferList->mBuffers[0].mData, into.ownedBufferList->mBuffers[0].mData);
    EXPECT_EQ(into.bufferList->mBuffers[0].mDataByteSize, 512u);
    // The owned blocks are still the container's own: clearing both frees each block once (ASan).
    ASSERT_EQ(kErrNone, ZeroAudioBufferList(into.bufferList, &f));
    EXPECT_EQ(into.bufferList->mBuffers[1].mData, nullptr);
    EXPECT_EQ(GetDataByteSize(&into, 1), 0u);
    EXPECT_EQ(into.bufferList->mBuffers[1].mNumberChannels, 1u);
    EXPECT_EQ(kErrNone, ClearAudioBufferContainer(&into));
    EXPECT_EQ(kErrNone, ClearAudioBufferContainer(&abc));
}

TEST(AudioBufferContainer, ResizeKeepsTheCountAndSetsUpAnEmptyContainer) {
    const AudioStreamBasicDescription stereo = Format(2, true);
    AudioBufferContainer abc;
    // On an empty container a resize does the work of the setup, so a caller needs no separate
    // first call.
    ASSERT_EQ(kErrNone, ReSizeAudioBuffer(&abc, &stereo, 256));
    ASSERT_NE(abc.bufferList, nullptr);
    EXPECT_EQ(abc.bufferList->mNumberBuffers, 2u);
    // Leaves a used byte and a shrunken size behind, so the larger resize has to show that it
    // clears the memory and sets the full size again.
    static_cast<uint8_t*>(abc.bufferList->mBuffers[0].mData)[0] = 9;
    abc.bufferList->mBuffers[0].mDataByteSize = 3;
    ASSERT_EQ(kErrNone, ReSizeAudioBuffer(&abc, &stereo, 100000));
    EXPECT_EQ(abc.bufferList->mNumberBuffers, 2u);
    for (UInt32 i = 0; i < 2; ++i) {
        EXPECT_EQ(GetDataByteSize(&abc, i), 100000u);
        EXPECT_EQ(abc.bufferList->mBuffers[i].mData, abc.ownedBufferList->mBuffers[i].mData);
        EXPECT_TRUE(AllZero(abc.bufferList->mBuffers[i].mData, 100000));
    }
    EXPECT_EQ(kErrNone, ClearAudioBufferContainer(&abc));
}

TEST(AudioBufferContainer, ArgumentsAreChecked) {
    const AudioStreamBasicDescription f = Format(2, false);
    // A container that was never set up has null lists. ReInitAudioBuffer refuses it, but
    // GetDataByteSize returns a size and no status, so it answers 0 for a null container and an
    // empty one alike.
    AudioBufferContainer empty;
    AudioBufferList list{};
    EXPECT_EQ(kErrParam, SetupAudioBufferContainer(nullptr, 10, &empty));
    EXPECT_EQ(kErrParam, ClearAudioBufferContainer(nullptr));
    EXPECT_EQ(kErrParam, ReInitAudioBuffer(nullptr));
    EXPECT_EQ(kErrParam, ReInitAudioBuffer(&empty));
    EXPECT_EQ(kErrParam, CopyAudioBufferList(nullptr, &list, false));
    EXPECT_EQ(kErrParam, CopyAudioBufferList(&list, nullptr, false));
    EXPECT_EQ(kErrParam, ZeroAudioBufferList(&list, nullptr));
    EXPECT_EQ(kErrParam, ReSizeAudioBuffer(nullptr, &f, 10));
    EXPECT_EQ(0u, GetDataByteSize(nullptr, 0));
    EXPECT_EQ(0u, GetDataByteSize(&empty, 0));
}

}  // namespace
