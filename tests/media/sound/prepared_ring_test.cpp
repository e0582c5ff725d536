// The prepared-audio queue on one thread: when a write continues its buffer, how far the
// writer may run ahead, reads that line up with, precede or follow the buffered audio,
// reverse buffers, silence, partial buffers, flushes and re-layouts, and the ring's limits.
#include "media/sound/prepared_ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr UInt32 kBpf = sizeof(float);

// A queue of float frames; channel c of frame value v holds v * (c + 1).
struct Queue {
    PAQ q;
    UInt32 channels;
    Queue(UInt32 buffers, UInt32 channels, UInt32 framesPerBuffer)
        : q(PAQCreate(buffers, channels, framesPerBuffer, kBpf)), channels(channels) {}
    ~Queue() { PAQDispose(q); }

    // Writes values first, first+1, ... ; false when the ring was full.
    bool Write(double time, double step, UInt32 flags, UInt32 n, float first, UInt32* roomOut = nullptr) {
        while (n > 0) {
            UInt32 room = 0;
            AudioBufferList* list = PAQPrepareForWrite(q, time, step, flags, &room);
            if (roomOut != nullptr) *roomOut = room;
            if (list == nullptr) return false;
            EXPECT_EQ(list->mNumberBuffers, channels);
            const UInt32 k = std::min(n, room);
            for (UInt32 c = 0; c < channels; ++c) {
                EXPECT_EQ(list->mBuffers[c].mDataByteSize, room * kBpf);
                auto* out = static_cast<float*>(list->mBuffers[c].mData);
                for (UInt32 i = 0; i < k; ++i)
                    out[i] = (first + static_cast<float>(i)) * static_cast<float>(c + 1);
            }
            PAQWriteComplete(q, k);
            time += k * step * PAQGetDirection(q);
            first += static_cast<float>(k);
            n -= k;
        }
        return true;
    }

    UInt32 Occupancy() {
        UInt32 o = 0;
        PAQGetOccupancyInfo(q, &o, nullptr);
        return o;
    }
};

struct Read {
    std::vector<float> ch0, ch1;
    UInt32 frames = 0, flags = 0;
    double time = 0, underrun = -1;
};

Read ReadAt(PAQ q, UInt32 frames, double time, double rate = 1.0, bool keepShort = false) {
    Read r;
    r.ch0.assign(frames, -99.0f);
    r.ch1.assign(frames, -99.0f);
    std::vector<UInt8> listBytes(SonorelBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    list->mNumberBuffers = 2;
    list->mBuffers[0] = SonorelBuffer{1, frames * kBpf, r.ch0.data()};
    list->mBuffers[1] = SonorelBuffer{1, frames * kBpf, r.ch1.data()};
    r.frames = frames;
    r.time = time;
    PAQReadIntoBufferList(q, &r.frames, list, 0, &r.time, rate, keepShort, &r.flags, &r.underrun);
    return r;
}

TEST(PreparedRing, WriteContinuesOnlyWhenTimeStepAndDirectionMatch) {
    struct Case {
        const char* name;
        double time, step;
        UInt32 flags;
        UInt32 room;  // 4: the buffer of 4 frames is continued; 8: a new one is started
    };
    const Case cases[] = {
        {"contiguous", 104, 1, 0, 4},
        {"within rounding", 104.4, 1, 0, 4},
        {"half a frame late (rounds to even: 0)", 104.5, 1, 0, 4},
        {"half a frame early", 103.5, 1, 0, 4},
        {"gap", 104.6, 1, 0, 8},
        {"overlap", 103, 1, 0, 8},
        {"other step", 104, 2, 0, 8},
        {"new buffer asked", 104, 1, kPAQWriteNewBuffer, 8},
        {"reverse layout", 104, 1, kPAQWriteReverse, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Queue q(4, 1, 8);
        ASSERT_TRUE(q.Write(100, 1, 0, 4, 1));
        UInt32 room = 0;
        ASSERT_NE(PAQPrepareForWrite(q.q, c.time, c.step, c.flags, &room), nullptr);
        EXPECT_EQ(room, c.room);
        PAQWriteComplete(q.q, 0);
        // A started buffer is published to the reader; a continued one is still being written.
        const Read r = ReadAt(q.q, 4, 100);
        EXPECT_EQ(r.flags, c.room == 8 ? 0u : kPAQReadUnderrun | kPAQReadAllSilent);
    }
}

TEST(PreparedRing, WriterRunsAtMostFifteenBuffersAheadInARingOfSixteen) {
    Queue q(16, 1, 8);
    int full = 0;
    for (double t = 0; q.Write(t, 1, 0, 8, static_cast<float>(t)); t += 8)
        ++full;
    EXPECT_EQ(full, 15);
    EXPECT_EQ(q.Occupancy(), 120u);
    // The reader takes one buffer and moves on to the next: two records are free again.
    const Read r = ReadAt(q.q, 8, 0);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.ch0[7], 7.0f);
    EXPECT_TRUE(q.Write(120, 1, 0, 8, 120));
    EXPECT_TRUE(q.Write(128, 1, 0, 8, 128));
    EXPECT_FALSE(q.Write(136, 1, 0, 8, 136));
    UInt32 capacity = 0;
    PAQGetOccupancyInfo(q.q, nullptr, &capacity);
    EXPECT_EQ(capacity, 128u);
    EXPECT_EQ(q.Occupancy(), 128u);
    // Everything comes back in order.
    const Read all = ReadAt(q.q, 128, 8);
    EXPECT_EQ(all.flags, 0u);
    for (UInt32 i = 0; i < 128; ++i)
        ASSERT_EQ(all.ch0[i], 8.0f + i) << i;
    EXPECT_EQ(q.Occupancy(), 0u);
}

TEST(PreparedRing, ReadsLineUpWithTheBufferedAudio) {
    struct Case {
        const char* name;
        double time;
        UInt32 frames;
        bool keepEarly, keepShort;
        std::vector<float> want;
        UInt32 flags, framesOut;
        double timeOut, underrun;
    };
    const UInt32 early = kPAQReadMisaligned;
    const UInt32 dropped = kPAQReadMisaligned | kPAQReadDropped;
    const UInt32 dry = kPAQReadUnderrun;
    const Case cases[] = {
        {"lined up", 100, 4, false, false, {1, 2, 3, 4}, 0, 4, 104, -1},
        {"before the audio", 96, 4, false, false, {0, 0, 0, 0}, early | kPAQReadAllSilent, 4, 100, -1},
        {"straddling its start", 98, 6, false, false, {0, 0, 1, 2, 3, 4}, early, 6, 104, -1},
        {"after its start", 102, 4, false, false, {3, 4, 5, 6}, dropped, 4, 106, -1},
        {"after its start, early kept", 102, 4, true, false, {1, 2, 3, 4}, 0, 4, 106, -1},
        {"past its end", 120, 2, false, false, {0, 0}, dropped | dry | kPAQReadAllSilent, 2, 122, 120},
        {"more than it holds", 100, 10, false, false, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0}, dry, 10, 110, 106},
        {"more, kept short", 100, 10, false, true, {1, 2, 3, 4, 5, 6, -99, -99, -99, -99}, dry, 6, 106, 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Queue q(4, 2, 8);
        ASSERT_TRUE(q.Write(100, 1, 0, 6, 1));
        PAQFinishPartialBuffer(q.q);
        PAQFlushEarlySamples(q.q, !c.keepEarly);
        const Read r = ReadAt(q.q, c.frames, c.time, 1.0, c.keepShort);
        EXPECT_EQ(r.ch0, c.want);
        for (UInt32 i = 0; i < c.frames; ++i)
            EXPECT_EQ(r.ch1[i], c.want[i] == -99 ? -99 : 2 * c.want[i]) << i;
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.frames, c.framesOut);
        EXPECT_EQ(r.time, c.timeOut);
        EXPECT_EQ(r.underrun, c.underrun);
    }
}

// One request over several buffers: runs that continue one another, a whole silent buffer, a
// gap and the end, into destinations at an offset, of different sizes, from a later time.
TEST(PreparedRing, ARequestOverSeveralBuffersLinesUpWithEachInTurn) {
    struct Case {
        const char* name;
        double time;
        UInt32 offset, frames, ch1Frames;  // destination: offset, frames wanted, frames channel 1 holds
        std::vector<float> want;           // channel 0 from the offset on; channel 1 holds twice as much
        UInt32 flags;
        double timeOut, underrun;
        int linedUp;  // frames the lined-up read alone takes (-1: it has no offset, not tried)
    };
    const UInt32 gap = kPAQReadMisaligned, dry = kPAQReadUnderrun;
    const std::vector<float> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 10, 11, 0};
    const std::vector<float> later(all.begin() + 2, all.end());
    const Case cases[] = {
        {"from the start", 100, 0, 18, 18, all, gap | dry, 118, 117, 9},
        {"at an offset", 100, 3, 18, 21, all, gap | dry, 118, 117, -1},
        {"channel 1 shorter", 100, 0, 18, 5, all, gap | dry, 118, 117, 0},
        {"from a later time", 102, 0, 16, 16, later, gap | kPAQReadDropped | dry, 118, 117, 0},
        {"ending inside the run", 100, 0, 7, 7, {1, 2, 3, 4, 5, 6, 7}, 0, 107, -1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same request in one read, and (from the destination's start) as the lined-up read
        // followed by a read of the rest: the same frames, time and flags either way.
        for (const bool split : {false, true}) {
            if (split && c.linedUp < 0) continue;
            SCOPED_TRACE(split ? "lined up, then the rest" : "one read");
            Queue q(8, 2, 4);
            ASSERT_TRUE(q.Write(100, 1, 0, 6, 1));  // a full buffer and two frames of the next
            ASSERT_TRUE(q.Write(106, 1, 0, 3, 7));  // continues it, one frame into a third
            UInt32 silent = 4;                      // a whole buffer of silence, never written
            ASSERT_TRUE(PAQWriteSilence(q.q, 109, 1, kPAQWriteNewBuffer, &silent));
            ASSERT_TRUE(q.Write(115, 1, 0, 2, 10));  // after a gap of two frames
            PAQFinishPartialBuffer(q.q);

            std::vector<float> ch0(c.offset + c.frames, -99.0f), ch1(c.ch1Frames, -99.0f);
            std::vector<UInt8> listBytes(SonorelBufferListSize(2));
            auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
            list->mNumberBuffers = 2;
            list->mBuffers[0] = SonorelBuffer{1, static_cast<UInt32>(ch0.size() * kBpf), ch0.data()};
            list->mBuffers[1] = SonorelBuffer{1, static_cast<UInt32>(ch1.size() * kBpf), ch1.data()};
            UInt32 frames = c.frames, flags = 0;
            double time = c.time, underrun = -1;
            UInt32 first = 0;
            if (split) {
                UInt32 occupancy = 0;
                first = PAQReadLinedUp(q.q, c.frames, list, &time, &occupancy);
                EXPECT_EQ(first, static_cast<UInt32>(c.linedUp));
                EXPECT_EQ(occupancy, 15 - first);  // 9 frames, 4 of silence and 2 were queued
                EXPECT_EQ(time, c.time + first);
                frames -= first;
            }
            if (frames > 0) {
                PAQReadIntoBufferList(q.q, &frames, list, c.offset + first, &time, 1.0, false, &flags,
                                      &underrun);
            }
            EXPECT_EQ(first + frames, c.frames);
            EXPECT_EQ(flags, c.flags);
            EXPECT_EQ(time, c.timeOut);
            EXPECT_EQ(underrun, c.underrun);
            for (UInt32 i = 0; i < c.offset + c.frames; ++i) {
                const bool written = i >= c.offset;
                EXPECT_EQ(ch0[i], written ? c.want[i - c.offset] : -99) << i;
                if (i < c.ch1Frames) {
                    EXPECT_EQ(ch1[i], written ? 2 * c.want[i - c.offset] : -99) << i;
                }
            }
        }
    }
}

TEST(PreparedRing, EmptyQueueAndEmptyRequests) {
    Queue q(4, 1, 8);
    Read r = ReadAt(q.q, 5, 42);
    EXPECT_EQ(r.flags, kPAQReadAllSilent | kPAQReadUnderrun);
    EXPECT_EQ(r.underrun, 42);
    EXPECT_EQ(r.time, 47);
    EXPECT_EQ(r.ch0, std::vector<float>(5, 0));
    r = ReadAt(q.q, 0, 42);
    EXPECT_EQ(r.flags, kPAQReadAllSilent);
    EXPECT_EQ(r.time, 42);
    // A buffer still being written is not the reader's.
    ASSERT_TRUE(q.Write(0, 1, 0, 3, 1));
    r = ReadAt(q.q, 3, 0);
    EXPECT_EQ(r.flags, kPAQReadAllSilent | kPAQReadUnderrun);
    PAQFinishPartialBuffer(q.q);
    r = ReadAt(q.q, 3, 0);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.ch0, (std::vector<float>{1, 2, 3}));
}

TEST(PreparedRing, RateScalarScalesTheLagAndTheTime) {
    Queue q(4, 1, 8);
    ASSERT_TRUE(q.Write(0, 2, 0, 8, 1));  // output time 2 per frame
    Read r = ReadAt(q.q, 2, 0, 2.0);
    EXPECT_EQ(r.ch0, (std::vector<float>{1, 2}));
    EXPECT_EQ(r.time, 4);
    r = ReadAt(q.q, 2, 8, 2.0);  // two frames later than the next one: dropped
    EXPECT_EQ(r.ch0, (std::vector<float>{5, 6}));
    EXPECT_EQ(r.flags, kPAQReadMisaligned | kPAQReadDropped);
}

TEST(PreparedRing, ReverseBuffersDeliverTheirFramesLastWrittenFirst) {
    Queue q(4, 2, 8);
    ASSERT_TRUE(PAQReconfigure(q.q, 4, 8, kBpf, true));
    EXPECT_EQ(PAQGetDirection(q.q), -1.0);
    // Decoding order 1..5 for the audio that plays from time 100 down to 95.
    ASSERT_TRUE(q.Write(100, 1, kPAQWriteReverse, 5, 1));
    // The next write continues only at 95 and only with the reverse layout.
    UInt32 room = 0;
    ASSERT_NE(PAQPrepareForWrite(q.q, 95, 1, kPAQWriteReverse, &room), nullptr);
    EXPECT_EQ(room, 3u);
    PAQWriteComplete(q.q, 0);
    PAQFinishPartialBuffer(q.q);
    Read r = ReadAt(q.q, 3, 100);
    EXPECT_EQ(r.ch0, (std::vector<float>{5, 4, 3}));
    EXPECT_EQ(r.ch1, (std::vector<float>{10, 8, 6}));
    EXPECT_EQ(r.time, 97);
    EXPECT_EQ(r.flags, 0u);
    r = ReadAt(q.q, 1, 96);  // one frame later in play order: 2 is dropped
    EXPECT_EQ(r.ch0, (std::vector<float>{1}));
    EXPECT_EQ(r.flags, kPAQReadMisaligned | kPAQReadDropped);
}

TEST(PreparedRing, SilenceFillsWholeBuffersUnwrittenAndPartsWithZeros) {
    Queue q(4, 1, 8);
    ASSERT_TRUE(q.Write(0, 1, 0, 3, 1));
    UInt32 frames = 21;  // 5 to finish the first buffer, 8 whole, 8 whole
    EXPECT_TRUE(PAQWriteSilence(q.q, 3, 1, 0, &frames));
    EXPECT_EQ(frames, 21u);
    EXPECT_EQ(q.Occupancy(), 24u);
    // The ring of 4 has one record left: silence stops there.
    frames = 20;
    EXPECT_FALSE(PAQWriteSilence(q.q, 24, 1, 0, &frames));
    EXPECT_EQ(frames, 0u);
    Read r = ReadAt(q.q, 24, 0);
    EXPECT_EQ(r.flags, 0u);  // decoded frames came first
    std::vector<float> want(24, 0);
    want[0] = 1, want[1] = 2, want[2] = 3;
    EXPECT_EQ(r.ch0, want);
    // A whole buffer of silence reads as all-silent; silence written out in part of a
    // buffer reads as decoded frames.
    frames = 8;
    EXPECT_TRUE(PAQWriteSilence(q.q, 24, 1, 0, &frames));
    r = ReadAt(q.q, 8, 24);
    EXPECT_EQ(r.flags, kPAQReadAllSilent);
    EXPECT_EQ(r.ch0, std::vector<float>(8, 0));
}

TEST(PreparedRing, FlushAndReLayout) {
    Queue q(4, 2, 8);
    ASSERT_TRUE(q.Write(0, 1, 0, 20, 1));
    EXPECT_TRUE(PAQFlush(q.q));
    EXPECT_EQ(q.Occupancy(), 0u);
    EXPECT_EQ(ReadAt(q.q, 4, 0).flags, kPAQReadAllSilent | kPAQReadUnderrun);

    struct Case {
        const char* name;
        UInt32 buffers, frames, bpf;
        bool reverse;
        bool ok;
        UInt32 capacity;
        double direction;
    };
    const Case cases[] = {
        {"same geometry, reverse", 4, 8, kBpf, true, true, 32, -1},
        {"same geometry, forward", 4, 8, kBpf, false, true, 32, 1},
        {"new geometry", 6, 16, kBpf, true, true, 96, -1},
        {"impossible geometry", 4, 8, 0, true, false, 96, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(q.Write(0, 1, c.reverse ? kPAQWriteReverse : 0, 5, 1));
        EXPECT_EQ(PAQReconfigure(q.q, c.buffers, c.frames, c.bpf, c.reverse), c.ok);
        UInt32 occupancy = 1, capacity = 0;
        PAQGetOccupancyInfo(q.q, &occupancy, &capacity);
        EXPECT_EQ(occupancy, 0u);
        EXPECT_EQ(capacity, c.capacity);
        EXPECT_EQ(PAQGetDirection(q.q), c.direction);
        // The ring in place takes audio again.
        const UInt32 flags = c.direction < 0 ? kPAQWriteReverse : 0;
        ASSERT_TRUE(q.Write(50, 1, flags, 3, 7));
        PAQFinishPartialBuffer(q.q);
        const Read r = ReadAt(q.q, 3, 50);
        EXPECT_EQ(r.flags, 0u);
        EXPECT_EQ(r.ch0, c.direction < 0 ? (std::vector<float>{9, 8, 7}) : (std::vector<float>{7, 8, 9}));
        EXPECT_TRUE(PAQFlush(q.q));
    }
}

TEST(PreparedRing, ChannelsBeyondEitherListAreLeftOut) {
    Queue q(4, 1, 8);  // one channel into a two-buffer destination
    ASSERT_TRUE(q.Write(0, 1, 0, 4, 1));
    PAQFinishPartialBuffer(q.q);
    const Read r = ReadAt(q.q, 4, 0);
    EXPECT_EQ(r.ch0, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(r.ch1, std::vector<float>(4, -99));
}

TEST(PreparedRing, RingLimits) {
    struct Case {
        UInt32 buffers, frames, bpf, channels;
        bool made;
    };
    const Case cases[] = {
        {16, 1024, 4, 2, true},
        {1, 1, 1, 1, true},
        {0, 8, 4, 1, false},
        {1, 8, 4, 0, false},
        {1, 8, 0, 1, false},
        {1, 0, 4, 1, false},
        {1, 8, 4, kPAQMaxChannels + 1, false},
        {1, 0x20000000, 4, 1, false},  // one channel's samples past 2^31 - 1 bytes
        {1, 1024, 4, 600000, false},   // one buffer's areas past it
        {600000, 1024, 4, 1, false},   // the whole ring past it
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.buffers << " x " << c.frames << " x " << c.bpf << " x " << c.channels);
        PAQRing* ring = CreateRingBuffer(c.buffers, c.frames, c.bpf, c.channels);
        EXPECT_EQ(ring != nullptr, c.made);
        DisposeRingBuffer(ring);
        PAQ q = PAQCreate(c.buffers, c.channels, c.frames, c.bpf);
        EXPECT_EQ(q != nullptr, c.made);
        PAQDispose(q);
    }
    PAQDispose(nullptr);
}

}  // namespace
