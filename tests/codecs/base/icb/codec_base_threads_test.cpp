// The image codec base across threads: one band call at a time per instance while callers, time-base
// callbacks, the codec's own thread, drops and flushes all reach it; a flush asked for inside a drop loop
// while another thread is in BandDecompress; draws handed to the video decode task.
#include "codecs/base/icb/codec_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/icm_pixels.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/settings/settings.h"
#include "host/timebase/timebase.h"
#include "tests/support/base_test_codec.h"
#include "tests/support/icm_support.h"

using namespace vistrel::test;

namespace {

class CodecBaseThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VistrelInitialize();
        VYResetHostSettings();
        BaseTestCodecComponent();
    }
};

// Each frame's reports: exactly one ends it.
void ExpectOneFinalReportEach(BaseReports& reports, int32_t firstId, int32_t lastId) {
    std::map<int32_t, int> finals;
    for (const BaseReport& r : reports.Final())
        finals[r.id] += 1;
    int missing = 0, doubled = 0;
    for (int32_t id = firstId; id <= lastId; ++id) {
        if (finals[id] == 0) ++missing;
        if (finals[id] > 1) ++doubled;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(doubled, 0);
}

}  // namespace

// Queued and synchronous frames from three callers straight into one instance, drops and flushes from a
// fourth thread, callbacks on the time base's threads (and draws finished on the codec's own thread): the
// codec never sees two band calls at once, and every frame gets one report that ends it.
TEST_F(CodecBaseThreadsTest, BandCallsOfOneInstanceNeverOverlap) {
    struct Kind {
        const char* name;
        BaseTestSettings settings;
        int frames;
    };
    BaseTestSettings queueing;
    BaseTestSettings later;
    later.drawCompleteLater = true;
    const Kind kinds[] = {{"queueing", queueing, 6000}, {"finishing later from its own thread", later, 4000}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        BaseSequence s(k.settings, kBaseTestCodecSubType, false, true);
        ASSERT_EQ(s.beginStatus, kErrNone);
        std::atomic<int32_t> nextId{1};
        std::atomic<bool> stop{false};
        auto submit = [&](bool timed) {
            for (;;) {
                const int32_t id = nextId.fetch_add(1);
                if (id > k.frames) return;
                while (id - s.reports.FinalCount() > 24 && !stop.load())
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                const uint8_t type = static_cast<uint8_t>(1 + id % 3);
                const TimeValue when = timed ? GetTimeBaseTime(s.tb, 1000, nullptr) + (id % 4) : -1;
                BaseDirectFrame f(s, id, type, when, s.reports.For(id));
                ImageCodecBandDecompress(s.codec->self, &f.p);
            }
        };
        // Flushes paced by the frames handed over, not by the clock, so that a loaded machine (callers
        // slowed, the flusher not) does not drop most frames: at most the 24 frames in flight go at each
        // flush, one every 40 frames.
        std::thread flusher([&] {
            int round = 0;
            int32_t last = 0;
            while (!stop.load()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                const int32_t now = nextId.load();
                if (now < last + 40) continue;
                last = now;
                if (++round % 5 == 0)
                    ImageCodecFlush(s.codec->self);
                else
                    ImageCodecFlushFrame(s.codec->self, static_cast<uint32_t>(round & 1));
            }
        });
        std::thread a(submit, true), b(submit, true), c(submit, false);
        a.join();
        b.join();
        c.join();
        EXPECT_TRUE(WaitUntil([&] { return s.reports.FinalCount() >= k.frames; }, 20000));
        stop.store(true);
        flusher.join();
        EXPECT_EQ(ImageCodecFlush(s.codec->self), kErrNone);
        ExpectOneFinalReportEach(s.reports, 1, k.frames);
        EXPECT_EQ(s.codec->overlaps.load(), 0) << "two band calls of one instance ran at once";
        EXPECT_GT(s.codec->Count(BaseCall::kDrawBand), k.frames / 4);
        std::vector<int32_t> begun = s.codec->Frames(BaseCall::kBeginBand);
        std::vector<int32_t> ended = s.codec->Frames(BaseCall::kEndBand);
        std::sort(begun.begin(), begun.end());
        std::sort(ended.begin(), ended.end());
        EXPECT_EQ(begun, ended);
    }
}

// The codec's reports answer -8979 inside a drop loop (the host asks for a flush) while another thread keeps
// calling BandDecompress: the flush is made once the callback has left the base, and nothing deadlocks.
// The sequence runs on the test clock, which only the test and the draws move: the frames the drop loop needs
// are queued before anything falls due, and the two measured draws each take 20 ms of a 15 ms budget,
// however the threads are scheduled.
TEST_F(CodecBaseThreadsTest, FlushAskedInsideADropLoopWhileAnotherThreadDecompresses) {
    BaseTestSettings st;
    // Frames may come before the host's frame that waits at the end of the queue.
    st.outOfOrder = true;
    st.handlesBackwards = true;
    BaseSequence s(st);
    ASSERT_EQ(s.beginStatus, kErrNone);
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    int32_t id = 1;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // A frame of the host's far in the future keeps a frame outstanding, so that moving the road makes
        // the host answer -8979 to the codec's reports until the sequence is flushed.
        const TimeValue now = GetTimeBaseTime(s.tb, s.scale, nullptr);
        const int32_t host = id;
        ASSERT_EQ(s.Timed(id++, 1, 1, now + 60000), kErrNone);
        const int signals = BaseTestDrawSignals();
        const size_t dropsBefore = s.codec->Frames(BaseCall::kDroppingFrame).size();
        // Frames 10 units (of 600) apart. The first two each move the clock on by 20 ms while drawn; the
        // second one's draw is where the road moves: its completion, and the drop loop the budget then runs
        // over the next (droppable) frame, both hear -8979.
        std::vector<std::unique_ptr<BaseDirectFrame>> frames;
        const int32_t first = id;
        for (int i = 0; i < 8; ++i, ++id)
            frames.push_back(std::make_unique<BaseDirectFrame>(
                s, id, kCodecFrameTypeDroppableDifference, now + 50 + 10 * i, s.reports.For(id),
                kVYCodecTimeNoDecodeNeeded, i == 1 ? kBaseTestSignalDraw : 0, i < 2 ? 5 : 0));
        // The frames the budget weighs (the two drawn, the one dropped and the one after it) are queued
        // before the clock reaches the first; the rest come from another thread while the second is drawn.
        for (int i = 0; i < 4; ++i)
            ImageCodecBandDecompress(s.codec->self, &frames[i]->p);
        std::atomic<bool> calling{false};
        std::thread caller([&] {
            WaitUntil([&] { return BaseTestDrawSignals() > signals; }, 10000);
            calling.store(true);
            for (size_t i = 4; i < frames.size(); ++i)
                ImageCodecBandDecompress(s.codec->self, &frames[i]->p);
        });
        std::thread mover([&] {
            if (WaitUntil([&] { return BaseTestDrawSignals() > signals && calling.load(); }, 10000)) {
                // A moment for the caller to get inside its call and wait there for the draw, holding the
                // instance's call lock (the flush then cannot be made on the callback's thread). Nothing
                // below depends on it.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                TranslateMatrix(&m, 0x10000, 0);
                SetDSequenceMatrix(s.seq, &m);
            }
            // The signalled draw waits for this, so the road has moved before it completes.
            BaseTestReleaseSignalledDraws();
        });
        s.ClockTo(now + 50);
        caller.join();
        mover.join();
        // Whatever the flush left queued falls due.
        s.ClockTo(now + 50 + 10 * 8);
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::vector<int32_t> ids = s.reports.FinalIds();
                return std::count_if(ids.begin(), ids.end(),
                                     [&](int32_t x) { return x >= host && x < id; }) == 9;
            },
            20000))
            << "a frame never finished: " << ::testing::PrintToString(s.reports.FinalIds());
        std::vector<int32_t> drops = s.codec->Frames(BaseCall::kDroppingFrame);
        drops.erase(drops.begin(), drops.begin() + static_cast<std::ptrdiff_t>(dropsBefore));
        EXPECT_EQ(std::count(drops.begin(), drops.end(), first + 2), 1)
            << "the drop loop after the second draw takes the frame after it; dropped: "
            << ::testing::PrintToString(drops);
        // The flush the -8979 answers asked for cancels the host's frame and the frame the drop loop left.
        std::map<int32_t, VYStatus> status;
        for (const BaseReport& r : s.reports.Final())
            status[r.id] = r.status;
        EXPECT_EQ(status[host], -1);
        EXPECT_EQ(status[first + 3], -1);
    }
    ExpectOneFinalReportEach(s.reports, 1, id - 1);
    EXPECT_EQ(s.codec->overlaps.load(), 0);
}

// The base ends queued frames holding its queue lock (drawn or dropped on its callback threads), and the
// sequence later moves its road and plans again, calling the codec with the plan's lock held: a frame's end
// must not want the plan's lock then (ThreadSanitizer reports the two orders as a deadlock).
TEST_F(CodecBaseThreadsTest, FramesEndedByTheBaseAndReplansTakeLocksInOneOrder) {
    BaseTestSettings st;
    BaseSequence s(st);
    ASSERT_EQ(s.beginStatus, kErrNone);
    const TimeValue start = GetTimeBaseTime(s.tb, s.scale, nullptr);
    int32_t id = 1;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const TimeValue at = start + 100 + 200 * round;
        // Four droppable frames due one unit apart: the clock jumps past them all, so the base draws the last
        // and drops the others from its callback.
        const int32_t first = id;
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(s.Timed(id++, kCodecFrameTypeDroppableDifference, static_cast<uint8_t>(10 * i), at + i),
                      kErrNone);
        s.ClockTo(at + 50);
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::vector<int32_t> ids = s.reports.FinalIds();
                return std::count_if(ids.begin(), ids.end(), [&](int32_t x) { return x >= first; }) == 4;
            },
            20000));
        MatrixRecord m{};
        SetIdentityMatrix(&m);
        TranslateMatrix(&m, (round + 1) << 16, 0);
        ASSERT_EQ(SetDSequenceMatrix(s.seq, &m), kErrNone);
        ASSERT_EQ(s.Now(id++, kCodecFrameTypeKey, 200), kErrNone);  // planned again first
    }
    ExpectOneFinalReportEach(s.reports, 1, id - 1);
}

// Into a pool, on deferred-task callbacks: DrawBand runs on the video decode task, for two instances at once.
TEST_F(CodecBaseThreadsTest, PoolFramesAreDrawnOnTheVideoDecodeTask) {
    BaseTestSettings st;
    st.drawsIntoPool = true;
    SetBaseTestSettings(st);
    constexpr int kFrames = 150;
    std::mutex beginLock;
    auto run = [&](std::vector<BaseCallEvent>* events, int* finals) {
        FWPixelBufferPoolRef pool = nullptr;
        BKDictionaryRef wanted = nullptr;
        ICMCreateUsablePixelBufferAttributes(nullptr, kBaseTestWidth, kBaseTestHeight, nullptr, nullptr,
                                             &wanted);
        FWPixelBufferPoolCreate(nullptr, nullptr, wanted, &pool);
        BKRelease(wanted);
        Handle desc =
            HandleOf(DescriptionBytes({kBaseTestCodecSubType, kBaseTestWidth, kBaseTestHeight, 32, -1, 8}));
        ImageSequence seq = 0;
        BaseTestCodec* codec = nullptr;
        {
            std::lock_guard<std::mutex> hold(beginLock);  // so that the instance opened last is this one's
            if (ICMDecompressSequenceBeginForPool(&seq, desc, nullptr, 0, pool, k32ARGBPixelFormat,
                                                  kBaseTestWidth, kBaseTestHeight, 0, kCodecNormalQuality,
                                                  BaseTestCodecComponent(), nullptr, 0) != kErrNone)
                return;
            codec = LastBaseTestCodec();
        }
        TimeBase tb = NewTimeBase();
        SetTimeBaseValue(tb, 0, 1000);
        SetTimeBaseRate(tb, 0x10000);
        BaseReports reports;
        std::vector<std::vector<uint8_t>> data;
        data.reserve(kFrames);
        // Straight to the instance, as the sequence would give them (the pool in the parameters, the buffer
        // taken from it by the base).
        for (int i = 1; i <= kFrames; ++i) {
            while (i - reports.FinalCount() > 8)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            data.push_back(BaseTestFrame(i, 1, static_cast<uint8_t>(i)));
            ICMFrameTimeRecord t{};
            t.value = GetTimeBaseTime(tb, 1000, nullptr) + 2;
            t.scale = 1000;
            t.base = tb;
            t.duration = 1;
            t.rate = 0x10000;
            t.recordSize = kVYFrameTimeRecordBytes;
            t.frameNumber = i;
            t.flags = kVYCodecTimeNoDecodeNeeded;
            CodecCapabilities caps{};
            CodecDecompressParams p{};
            p.sequenceID = seq;
            p.imageDescription = desc;
            p.data = reinterpret_cast<Ptr>(data.back().data());
            p.bufferSize = 8;
            p.stopLine = kBaseTestHeight;
            p.capabilities = &caps;
            p.completionProcRecord = reports.For(i);
            p.frameTime = &t;
            p.destinationBufferPool = pool;
            p.destinationPoolPixelFormat = k32ARGBPixelFormat;
            ImageCodecBandDecompress(codec->self, &p);
        }
        WaitUntil([&] { return reports.FinalCount() >= kFrames; }, 20000);
        *finals = reports.FinalCount();
        *events = codec->Events();
        CDSequenceEnd(seq);
        DisposeTimeBase(tb);
        DisposeHandle(desc);
        FWPixelBufferPoolRelease(pool);
    };
    std::vector<BaseCallEvent> e1, e2;
    int f1 = 0, f2 = 0;
    std::thread t1(run, &e1, &f1), t2(run, &e2, &f2);
    t1.join();
    t2.join();
    for (auto* events : {&e1, &e2}) {
        int draws = 0;
        for (const BaseCallEvent& e : *events) {
            if (e.call != BaseCall::kDrawBand) continue;
            ++draws;
            EXPECT_TRUE(e.onVideoDecodeThread);
            EXPECT_TRUE(e.hadBuffer);
        }
        EXPECT_GT(draws, 0);
    }
    EXPECT_EQ(f1, kFrames);
    EXPECT_EQ(f2, kFrames);
}
