// The image codec base under a derived test codec: its selector table, frames through real decompression
// sequences on a hand-stepped time base (synchronous, queued, out of order, finished later, on the codec's
// own trigger, dropped at the codec's request), dropping rules, flushes, failures and its reports.
#include "codecs/base/icb/codec_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/icm_pixels.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/settings/settings.h"
#include "tests/support/base_test_codec.h"
#include "tests/support/icm_support.h"
#include "tests/support/test_clock.h"

using namespace vistrel::test;

namespace {

class CodecBaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VistrelInitialize();
        VYResetHostSettings();
        BaseTestCodecComponent();
    }
    void TearDown() override { VYResetHostSettings(); }
};

// Every frame that had BeginBand had EndBand exactly once, and no two band calls overlapped.
void ExpectBalancedBands(BaseTestCodec* c) {
    std::vector<int32_t> begun = c->Frames(BaseCall::kBeginBand);
    std::vector<int32_t> ended = c->Frames(BaseCall::kEndBand);
    std::sort(begun.begin(), begun.end());
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(begun, ended) << "EndBand once per BeginBand";
    EXPECT_EQ(c->overlaps.load(), 0) << "band calls overlapped";
}

int FinalFlagsOf(BaseReports& r, int32_t id) {
    for (const BaseReport& x : r.Final())
        if (x.id == id) return x.flags;
    return -1;
}

}  // namespace

// --- The component ------------------------------------------------------------------------------------

TEST_F(CodecBaseTest, SelectorTableAnswersItsOwnRoutinesAndRefusesTheBandCalls) {
    ComponentInstance base = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kImageCodecBaseSubType, &base), kErrNone);
    struct Case {
        SInt16 selector;
        VYStatus canDo;
    };
    const Case cases[] = {
        {kComponentOpenSelect, 1},
        {kComponentCloseSelect, 1},
        {kComponentCanDoSelect, 1},
        {kComponentVersionSelect, 1},
        {kComponentTargetSelect, 1},
        {-5, 0},
        {0x00, 1},
        {0x05, 1},
        {0x06, 1},
        {0x07, 1},
        {0x08, 1},
        {0x0E, 1},
        {0x19, 1},
        {0x34, 1},
        {0x35, 1},
        {0x01, 0},
        {0x42, 0},
        {0x43, 0},
        {0x100, 0},
        {0x20A, 1},
        {0x300, 0},
        {0x400, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallComponentCanDo(base, c.selector), c.canDo) << c.selector;
    for (SInt16 s = 0x200; s <= 0x20F; ++s)
        if (s != 0x20A) {
            EXPECT_EQ(CallComponentCanDo(base, s), 0) << s;
        }
    BaseCodecBandRecord band{};
    EXPECT_EQ(ImageCodecDroppingFrame(base, &band), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecQueueStarting(base), kErrBadComponentSelector);
    EXPECT_EQ(CallComponentVersion(base), static_cast<VYStatus>(0x00040017));
    EXPECT_EQ(ImageCodecGetCodecInfo(base, nullptr), kErrCodecUnimplemented);
    EXPECT_EQ(ImageCodecGetCompressedImageSize(base, nullptr, nullptr, 0, nullptr, nullptr),
              kErrCodecUnimplemented);
    EXPECT_EQ(ImageCodecTriggerExtraDecompress(base, 1, 0), kErrCodecCantWhen);
    EXPECT_EQ(ImageCodecTriggerExtraDecompress(base, 0, 0), kErrCodecUnimplemented);
    EXPECT_EQ(ImageCodecBusy(base, 0), 0);
    EXPECT_EQ(CloseComponent(base), kErrNone);
}

TEST_F(CodecBaseTest, DerivedCodecDelegatesAndCloseUnpreparedCallsNothing) {
    SetBaseTestSettings({});
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenAComponent(BaseTestCodecComponent(), &ci), kErrNone);
    BaseTestCodec* c = LastBaseTestCodec();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CallComponentCanDo(ci, 0x203), 1) << "its own DrawBand";
    EXPECT_EQ(CallComponentCanDo(ci, 0x20E), 0) << "DisplayExtraFrame: neither the codec nor its base";
    EXPECT_EQ(CallComponentCanDo(ci, 0x06), 1) << "BandDecompress from the base";
    EXPECT_EQ(ImageCodecDisplayExtraFrame(ci, nullptr, 0), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecFlush(ci), kErrNone);
    const int before = BaseTestBandCallsEver();
    EXPECT_EQ(c->bandCalls.load(), 0);
    EXPECT_EQ(CloseComponent(ci), kErrNone);
    EXPECT_EQ(BaseTestBandCallsEver(), before) << "a base never prepared calls nothing on its target";
}

TEST_F(CodecBaseTest, ReportSwitchesFollowDebugKeyThenUserDefault) {
    // Drop reports, seen through a frame the codec drops itself.
    struct Case {
        const char* debugKey;  // null: unset
        const char* userDefault;
        bool reports;
    };
    const Case cases[] = {
        {nullptr, nullptr, false}, {nullptr, "YES", true}, {nullptr, "NO", false},
        {nullptr, "yes", false},   {"1", "NO", true},      {"0", "YES", true},
    };
    for (const Case& k : cases) {
        VYResetHostSettings();
        if (k.debugKey) VYSetDebugKey(nullptr, "VYReportFrameDrops", k.debugKey);
        if (k.userDefault) VYSetUserDefault("VYReportFrameDrops", k.userDefault);
        HostLogCapture log;
        {
            BaseSequence s({});
            ASSERT_EQ(s.beginStatus, kErrNone);
            EXPECT_EQ(s.Now(7, 1, 0x40, kBaseTestAnswerDropped), kErrNone);
            ASSERT_EQ(s.reports.FinalCount(), 1);
            EXPECT_EQ(s.reports.Final()[0].status, kErrNone) << "a codec's drop is no failure";
            EXPECT_TRUE(s.reports.Final()[0].flags & kVYDoneFrameDropped);
        }
        const std::vector<std::string> lines = log.SystemLogLines();
        // The frame number is the sequence's count of frames.
        const bool seen =
            std::count(lines.begin(), lines.end(),
                       std::string("Dropping at codecs request (codecDroppedFrameErr in BaseCodec)\t1"));
        EXPECT_EQ(seen, k.reports) << (k.debugKey ? k.debugKey : "-") << " "
                                   << (k.userDefault ? k.userDefault : "-");
    }
    // The h264 kind line: once per instance, at its first frame, only for 'avc1'.
    for (OSType type : {FourCC("avc1"), FourCC("tbas")}) {
        VYResetHostSettings();
        VYSetUserDefault("VYReportMagicCodec", "YES");
        HostLogCapture log;
        {
            BaseSequence s({}, type);
            ASSERT_EQ(s.beginStatus, kErrNone);
            s.Now(1, 1, 1);
            s.Now(2, 1, 1);
        }
        const std::vector<std::string> lines = log.SystemLogLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("using hardware h264 codec")),
                  type == FourCC("avc1") ? 1 : 0);
    }
}

// --- Frames through sequences ---------------------------------------------------------------------------

TEST_F(CodecBaseTest, SynchronousFramesDrawAtOnceWithOneReportEach) {
    BaseSequence s({});
    ASSERT_EQ(s.beginStatus, kErrNone);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(s.Now(i, 1, static_cast<uint8_t>(0x10 * i)), kErrNone);
        EXPECT_EQ(s.Grey(), 0x10 * i) << "drawn before the call returns";
    }
    ASSERT_EQ(s.Now(4, 1, 0x77, 0, 0, false), kErrNone);
    EXPECT_EQ(s.Grey(), 0x77);
    EXPECT_EQ(s.reports.FinalIds(), (std::vector<int32_t>{1, 2, 3}));
    for (const BaseReport& r : s.reports.Final()) {
        EXPECT_EQ(r.status, kErrNone);
        EXPECT_EQ(r.flags & 0x13, 0x13) << "source and destination done, drawn";
    }
    EXPECT_EQ(s.codec->Count(BaseCall::kQueueStarting), 0) << "nothing was queued";
    ExpectBalancedBands(s.codec);
}

TEST_F(CodecBaseTest, FailingBeginBandEndsTheFrameAndReportsItsStatus) {
    BaseSequence s({});
    ASSERT_EQ(s.beginStatus, kErrNone);
    EXPECT_EQ(s.Now(1, 1, 1, kBaseTestFailBegin), kErrCodecBadData);
    ASSERT_EQ(s.reports.FinalCount(), 1);
    EXPECT_EQ(s.reports.Final()[0].status, kErrCodecBadData);
    ExpectBalancedBands(s.codec);
    std::vector<BaseCallEvent> ev = s.codec->Events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().call, BaseCall::kEndBand);
    EXPECT_EQ(ev.back().status, kErrCodecBadData);
    EXPECT_EQ(s.codec->Count(BaseCall::kDrawBand), 0);
}

// A data-loading or progress procedure makes a frame synchronous even with a frame time; the progress
// procedure sees open, 100% and close, and the data pointer the codec advanced comes back.
TEST_F(CodecBaseTest, ProgressProcedureMakesATimedFrameSynchronous) {
    BaseSequence s({});
    ASSERT_EQ(s.beginStatus, kErrNone);
    struct Progress {
        std::vector<std::pair<int16_t, Fixed>> calls;
        static VYStatus Proc(int16_t message, Fixed completeness, RefConType refCon) {
            reinterpret_cast<Progress*>(refCon)->calls.push_back({message, completeness});
            return kErrNone;
        }
    } progress;
    BaseDirectFrame f(s, 5, 1, 100, s.reports.For(5));
    f.p.progressProcRecord = {Progress::Proc, reinterpret_cast<RefConType>(&progress)};
    const Ptr before = f.p.data;
    EXPECT_EQ(ImageCodecBandDecompress(s.codec->self, &f.p), kErrNone);
    EXPECT_EQ(f.p.data, before + 8) << "the advanced data pointer is written back";
    EXPECT_EQ(s.Grey(), 5) << "drawn before the call returned, long before its time";
    EXPECT_EQ(progress.calls, (std::vector<std::pair<int16_t, Fixed>>{{0, 0}, {1, 0x10000}, {2, 0}}));
    EXPECT_EQ(s.codec->Count(BaseCall::kQueueStarting), 0);
    EXPECT_EQ(s.reports.FinalCount(), 1);
}

// Frames the base refuses: the status comes back, the caller's completion hears it with 0x107, and a frame
// that had BeginBand has its EndBand with the failure.
TEST_F(CodecBaseTest, RefusedFramesReportTheirFailure) {
    struct Case {
        const char* name;
        BaseTestSettings settings;
        int32_t flags;
        bool otherTimeBase;
        VYStatus status;
        bool began;
    };
    BaseTestSettings noQueue;
    noQueue.canQueue = false;
    BaseTestSettings ooo;
    ooo.outOfOrder = true;
    const Case cases[] = {
        {"a codec that cannot queue", noQueue, kVYCodecTimeNoDecodeNeeded, false, kErrCodecCantQueue,
         false},
        {"needs no decode and is not displayed", ooo,
         kVYCodecTimeNoDecodeNeeded | kVYCodecTimeNoDisplay, false, kErrParam, false},
        {"another time base while the queue runs",
         {},
         kVYCodecTimeNoDecodeNeeded,
         true,
         kErrCodecCantQueue,
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BaseSequence s(k.settings);
        ASSERT_EQ(s.beginStatus, kErrNone);
        if (k.otherTimeBase) {
            BaseDirectFrame first(s, 1, 1, 600, s.reports.For(1));
            ASSERT_EQ(ImageCodecBandDecompress(s.codec->self, &first.p), kErrNone);
        }
        TimeBase other = NewTimeBase();
        BaseDirectFrame f(s, 2, 1, 600, s.reports.For(2), k.flags);
        if (k.otherTimeBase) f.t.base = other;
        EXPECT_EQ(ImageCodecBandDecompress(s.codec->self, &f.p), k.status);
        bool reported = false;
        for (const BaseReport& r : s.reports.All()) {
            if (r.id != 2) continue;
            reported = true;
            EXPECT_EQ(r.status, k.status);
            EXPECT_EQ(r.flags, 0x107);
        }
        EXPECT_TRUE(reported);
        std::vector<int32_t> begun = s.codec->Frames(BaseCall::kBeginBand);
        EXPECT_EQ(std::count(begun.begin(), begun.end(), 2), k.began ? 1 : 0);
        CDSequenceFlush(s.seq);
        DisposeTimeBase(other);
        ExpectBalancedBands(s.codec);
    }
}

// Trace procedures: for each event the process-wide one is called first, then the sequence's.
TEST_F(CodecBaseTest, TraceEventsReachBothProceduresInOrder) {
    struct Trace {
        std::mutex lock;
        std::vector<std::pair<char, std::string>> events;
        static void Proc(BaseCodecTraceRecord* r, RefConType refCon) {
            auto* who = reinterpret_cast<std::pair<Trace*, char>*>(refCon);
            char text[5] = {static_cast<char>(r->event >> 24), static_cast<char>(r->event >> 16),
                            static_cast<char>(r->event >> 8), static_cast<char>(r->event), 0};
            EXPECT_EQ(r->recordSize, 20);
            std::lock_guard<std::mutex> hold(who->first->lock);
            who->first->events.push_back({who->second, text});
        }
    } trace;
    std::pair<Trace*, char> global{&trace, 'g'}, own{&trace, 's'};
    RefConType proc = reinterpret_cast<RefConType>(&Trace::Proc);
    RefConType globalRef = reinterpret_cast<RefConType>(&global), ownRef = reinterpret_cast<RefConType>(&own);
    ASSERT_EQ(ICMSequenceSetInfo(0, kVYSequenceInfoTraceProcedure, &proc, sizeof proc), kErrNone);
    ASSERT_EQ(ICMSequenceSetInfo(0, kVYSequenceInfoTraceReference, &globalRef, sizeof globalRef), kErrNone);
    {
        BaseSequence s({});
        ASSERT_EQ(s.beginStatus, kErrNone);
        ASSERT_EQ(ICMSequenceSetInfo(s.seq, kVYSequenceInfoTraceProcedure, &proc, sizeof proc), kErrNone);
        ASSERT_EQ(ICMSequenceSetInfo(s.seq, kVYSequenceInfoTraceReference, &ownRef, sizeof ownRef), kErrNone);
        MatrixRecord m{};
        SetIdentityMatrix(&m);
        SetDSequenceMatrix(s.seq, &m);  // prepared again, reading the procedures
        ASSERT_EQ(s.Now(1, 1, 1), kErrNone);
    }
    RefConType none = 0;
    ICMSequenceSetInfo(0, kVYSequenceInfoTraceProcedure, &none, sizeof none);
    std::vector<std::string> order;
    for (size_t i = 0; i + 1 < trace.events.size(); i += 2) {
        EXPECT_EQ(trace.events[i].first, 'g');
        EXPECT_EQ(trace.events[i + 1].first, 's');
        EXPECT_EQ(trace.events[i].second, trace.events[i + 1].second);
        order.push_back(trace.events[i].second);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"<beg", ">beg", "<loc", ">loc", "befo", "afte", "<com", ">com"}));
}

// With the host's trace switch on, the base marks its opening, first preparation, band calls and closing.
TEST_F(CodecBaseTest, KernelTraceEventsFollowTheFrame) {
    HostLogCapture log;
    VYSetTraceEnabled(true);
    {
        BaseSequence s({});
        ASSERT_EQ(s.beginStatus, kErrNone);
        ASSERT_EQ(s.Now(1, 1, 1), kErrNone);
    }
    VYSetTraceEnabled(false);
    // Each in turn, after the one before (other objects of the host trace their openings and closings too).
    const std::vector<UInt32> codes = log.TraceCodes();
    const UInt32 inOrder[] = {0x20000004, 0x20020020, 0x200C0020, 0x20100020,
                              0x20120020, 0x20130020, 0x20010004};
    auto from = codes.begin();
    for (UInt32 code : inOrder) {
        from = std::find(from, codes.end(), code);
        ASSERT_NE(from, codes.end()) << std::hex << code;
    }
}

// The kinds of derived codec, each given three frames with display times and shown as the clock reaches them.
TEST_F(CodecBaseTest, TimedFramesAreDrawnInDisplayOrderAtTheirTimes) {
    struct Kind {
        const char* name;
        BaseTestSettings settings;
        std::vector<int32_t> arrival;  // display slots 1..3 in the order the frames are given
    };
    BaseTestSettings syncOnly;
    syncOnly.canQueue = false;
    BaseTestSettings queueing;
    BaseTestSettings outOfOrder;
    outOfOrder.outOfOrder = true;
    outOfOrder.handlesBackwards = true;  // else a frame arriving earlier retires the later ones
    BaseTestSettings later;
    later.drawCompleteLater = true;
    later.drawCompleteDelayMicros = 2000;
    BaseTestSettings trigger;
    trigger.ownTrigger = true;
    const Kind kinds[] = {
        {"synchronous only (the host holds the frames)", syncOnly, {1, 2, 3}},
        {"queueing", queueing, {1, 2, 3}},
        {"decoding out of order", outOfOrder, {1, 3, 2}},
        {"finishing later from its own thread", later, {1, 2, 3}},
        {"with its own trigger", trigger, {1, 2, 3}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        BaseSequence s(k.settings);
        ASSERT_EQ(s.beginStatus, kErrNone);
        for (int32_t slot : k.arrival)
            ASSERT_EQ(s.Timed(slot, 1, static_cast<uint8_t>(0x20 * slot), 100 * slot), kErrNone);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(s.reports.FinalCount(), 0) << "nothing is due yet";
        for (int step = 1; step <= 3; ++step) {
            if (k.settings.ownTrigger) {
                {
                    std::lock_guard<std::mutex> hold(s.codec->lock);
                    EXPECT_EQ(s.codec->triggerFrame, step) << "the codec is asked for the frame due next";
                }
                ASSERT_TRUE(s.codec->FireTrigger());
            } else {
                s.ClockTo(100 * step);
            }
            ASSERT_TRUE(WaitUntil([&] { return s.reports.FinalCount() >= step; })) << "step " << step;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            ASSERT_EQ(s.reports.FinalCount(), step) << "a later frame was drawn early";
            EXPECT_EQ(s.reports.FinalIds().back(), step);
            EXPECT_EQ(s.Grey(), 0x20 * step);
        }
        for (const BaseReport& r : s.reports.Final())
            EXPECT_EQ(r.status, kErrNone);
        ASSERT_TRUE(WaitUntil([&] { return s.codec->Count(BaseCall::kEndBand) == 3; }));
        ExpectBalancedBands(s.codec);
        EXPECT_EQ(s.codec->Frames(BaseCall::kDrawBand), (std::vector<int32_t>{1, 2, 3}));
        if (k.settings.canQueue) {
            EXPECT_EQ(s.codec->Count(BaseCall::kQueueStarting), 1);
            ASSERT_TRUE(WaitUntil([&] { return s.codec->Count(BaseCall::kQueueStopping) == 1; }))
                << "the stop reaches the codec from the time base's thread";
        }
    }
}

TEST_F(CodecBaseTest, QueuedFramesCarryTheirDisplayDurations) {
    BaseSequence s({});
    ASSERT_EQ(s.beginStatus, kErrNone);
    // 100, 250, 400 in scale 600 at rate 2: 250 ms on screen at rate 1, 125 ms at rate 2.
    ASSERT_EQ(s.Timed(1, 1, 1, 100, 0, 0, 0x20000), kErrNone);
    ASSERT_EQ(s.Timed(2, 1, 2, 250, 0, 0, 0x20000), kErrNone);
    ASSERT_EQ(s.Timed(3, 1, 3, 400, 0, 0, 0x20000), kErrNone);
    s.ClockTo(400);
    ASSERT_TRUE(WaitUntil([&] { return s.reports.FinalCount() == 3; }));
    std::vector<int32_t> durations;
    for (const BaseCallEvent& e : s.codec->Events())
        if (e.call == BaseCall::kDrawBand) durations.push_back(e.displayDurationMs);
    EXPECT_EQ(durations, (std::vector<int32_t>{125, 125, 0})) << "the last frame has no successor yet";
}

// Frames running late: which are dropped (rule of the frame after) and which are drawn.
// Frames shown at 100, 200, ... (scale 600, 100 each on screen; 167 ms apart, a budget of 150 ms). The first
// `slow` frames each take `drawMs` of the clock to draw: from the second measurement on, an average above the
// budget drops frames (by the rule of the frame after), then late frames, then what a late key frame ends.
// A time base whose owner stands at each frame until it is shown (kVYTimeBaseAwaitsFrames) drops none.
TEST_F(CodecBaseTest, LateFramesAreDroppedByTheirTypes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> types;
        int slow;
        int drawMs;
        std::vector<int32_t> dropped;
        bool awaited = false;
    };
    const Case cases[] = {
        {"2, 2, 1: nothing dropped", {1, 1, 2, 2, 1}, 2, 200, {}},
        {"2, 1: the difference frame dropped", {1, 1, 2, 1}, 2, 200, {3}},
        {"3: dropped whatever follows", {1, 1, 3, 2}, 2, 200, {3}},
        {"in budget: nothing dropped", {1, 1, 3, 2}, 2, 100, {}},
        {"the first measurement alone never drops", {1, 3, 3, 2}, 1, 400, {}},
        // At 580 the key frame at 400 has had its time on screen: the frame of unknown type before it, which
        // no drop loop takes, goes with it.
        {"late key frame purges what is queued before it", {1, 1, 0, 1, 2, 2}, 2, 400, {3}},
        {"2, 1 on a time base that awaits its frames: none dropped", {1, 1, 2, 1}, 2, 200, {}, true},
        {"3 on a time base that awaits its frames: none dropped", {1, 1, 3, 2}, 2, 200, {}, true},
        {"late key frame, its frames awaited: none dropped", {1, 1, 0, 1, 2, 2}, 2, 400, {}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BaseSequence s({});
        ASSERT_EQ(s.beginStatus, kErrNone);
        if (k.awaited) SetTimeBaseFlags(s.tb, GetTimeBaseFlags(s.tb) | kVYTimeBaseAwaitsFrames);
        const uint8_t steps = static_cast<uint8_t>(k.drawMs / 4);
        for (size_t i = 0; i < k.types.size(); ++i)
            ASSERT_EQ(
                s.Timed(static_cast<int32_t>(i + 1), k.types[i], static_cast<uint8_t>(i + 1),
                        static_cast<TimeValue>(100 * (i + 1)), 0, static_cast<int>(i) < k.slow ? steps : 0),
                kErrNone);
        s.ClockTo(100);
        // A slow first frame carries the clock past the second one's time, so the slow frames draw in a row.
        const int chained = k.drawMs * 600 / 1000 >= 100 ? k.slow : 1;
        // Every frame due by the time the slow draws have carried the clock to is finished (drawn or dropped)
        // before the clock moves on: a move while one of them is still being handled would count in its
        // measurement.
        const int64_t reached = 100 + int64_t{chained} * (k.drawMs * 600 / 1000);
        int due = 0;
        for (size_t i = 0; i < k.types.size(); ++i)
            due += 100 * static_cast<int64_t>(i + 1) <= reached ? 1 : 0;
        ASSERT_TRUE(WaitUntil([&] { return s.codec->Count(BaseCall::kDrawBand) >= chained; }));
        ASSERT_TRUE(WaitUntil([&] { return s.reports.FinalCount() >= due; })) << due << " frames due";
        s.ClockTo(static_cast<TimeValue>(100 * k.types.size()));
        ASSERT_TRUE(WaitUntil([&] { return s.reports.FinalCount() == static_cast<int>(k.types.size()); }));
        std::vector<int32_t> dropped;
        for (const BaseReport& r : s.reports.Final())
            if (r.flags == 0x43) dropped.push_back(r.id);
        EXPECT_EQ(dropped, k.dropped);
        EXPECT_EQ(s.codec->Frames(BaseCall::kDroppingFrame), k.dropped)
            << "the codec hears of each drop first";
        std::vector<int32_t> drawn = s.codec->Frames(BaseCall::kDrawBand);
        for (int32_t id : k.dropped)
            EXPECT_EQ(std::count(drawn.begin(), drawn.end(), id), 0);
        EXPECT_EQ(drawn.size() + k.dropped.size(), k.types.size());
        ASSERT_TRUE(WaitUntil(
            [&] { return s.codec->Count(BaseCall::kEndBand) == static_cast<int>(k.types.size()); }));
        ExpectBalancedBands(s.codec);
    }
}

TEST_F(CodecBaseTest, BackwardPlayShowsTheLargestTimeFirst) {
    BaseSequence s({});
    ASSERT_EQ(s.beginStatus, kErrNone);
    SetTimeBaseValue(s.tb, 1000, 600);
    SetTimeBaseRate(s.tb, -0x10000);
    // Playing backwards from 1000: 900, then 800, then 700.
    ASSERT_EQ(s.Timed(1, 1, 1, 900, 0, 0, -0x10000), kErrNone);
    ASSERT_EQ(s.Timed(2, 1, 2, 800, 0, 0, -0x10000), kErrNone);
    ASSERT_EQ(s.Timed(3, 1, 3, 700, 0, 0, -0x10000), kErrNone);
    EXPECT_EQ(s.Timed(4, 1, 4, 750, 0, 0, 0x10000), kErrCodecCantQueue)
        << "the direction reversed while running";
    EXPECT_EQ(s.Timed(5, 1, 5, 800, 0, 0, -0x10000), kErrCodecBandEnded)
        << "due before the last queued frame in the play direction";
    for (int step = 1; step <= 3; ++step) {
        TestClock::Get().SetMicros(int64_t{100 * step} * 1000000 / 600 + 100);
        ASSERT_TRUE(WaitUntil([&] { return s.reports.FinalCount() >= step + 2; })) << step;
    }
    std::vector<int32_t> drawn = s.codec->Frames(BaseCall::kDrawBand);
    EXPECT_EQ(drawn, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(FinalFlagsOf(s.reports, 4) & 0x3, 0x3);
    EXPECT_EQ(s.reports.Final()[0].status, kErrCodecCantQueue);
    ExpectBalancedBands(s.codec);
}

TEST_F(CodecBaseTest, EarlierFrameIsRefusedWhileRunningAndAcceptedWhenStopped) {
    BaseSequence s({});
    ASSERT_EQ(s.beginStatus, kErrNone);
    ASSERT_EQ(s.Timed(1, 1, 1, 300), kErrNone);
    EXPECT_EQ(s.Timed(2, 1, 2, 200), kErrCodecBandEnded);
    s.ClockTo(300);
    ASSERT_TRUE(WaitUntil([&] { return s.codec->Count(BaseCall::kQueueStopping) == 1; }));
    EXPECT_EQ(s.Timed(3, 1, 3, 200), kErrNone) << "the queue stopped: an earlier time starts it again";
    ASSERT_TRUE(WaitUntil([&] { return s.reports.FinalCount() == 3; }));
    EXPECT_EQ(s.codec->Frames(BaseCall::kDrawBand), (std::vector<int32_t>{1, 3}));
    ExpectBalancedBands(s.codec);
}

TEST_F(CodecBaseTest, OutOfOrderFrameDueFirstTakesOverTheScheduledSlot) {
    struct Case {
        bool handlesBackwards;
        std::vector<int32_t> drawn;
        int16_t firstFlags;  // of frame 1 (at 300), given first
    };
    // A codec that copes with backward differences keeps the later frames; one that does not has them
    // finished as not to be displayed when an earlier frame arrives.
    const Case cases[] = {{true, {2, 3, 1}, 0x13}, {false, {2, 3}, 0x1803}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.handlesBackwards);
        BaseTestSettings st;
        st.outOfOrder = true;
        st.handlesBackwards = k.handlesBackwards;
        BaseSequence s(st);
        ASSERT_EQ(s.beginStatus, kErrNone);
        ASSERT_EQ(s.Timed(1, 1, 1, 300), kErrNone);
        ASSERT_EQ(s.Timed(2, 1, 2, 100), kErrNone);
        ASSERT_EQ(s.Timed(3, 1, 3, 200), kErrNone);
        s.ClockTo(150);
        ASSERT_TRUE(WaitUntil([&] { return s.codec->Count(BaseCall::kDrawBand) >= 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        EXPECT_EQ(s.codec->Frames(BaseCall::kDrawBand), (std::vector<int32_t>{2}))
            << "the later slot was cancelled";
        s.ClockTo(300);
        ASSERT_TRUE(WaitUntil([&] { return s.reports.FinalCount() == 3; }));
        EXPECT_EQ(s.codec->Frames(BaseCall::kDrawBand), k.drawn);
        EXPECT_EQ(FinalFlagsOf(s.reports, 1) & 0x1813, k.firstFlags);
        ExpectBalancedBands(s.codec);
    }
}

// A codec that decodes out of order: frames not to be displayed are decoded at once and finished undrawn,
// frames to decode on arrival are decoded (and reported decoded) before their time, and every frame is
// decoded with DecodeBand before its DrawBand.
TEST_F(CodecBaseTest, OutOfOrderCodecDecodesAheadOfDrawing) {
    struct Case {
        const char* name;
        int32_t callerFlags;
        bool decodedAtOnce;
        bool drawn;
        int16_t finalBits;  // bits the final report carries beyond 0x3
    };
    const Case cases[] = {
        {"not to be displayed", kVYFrameTimeNoDisplay, true, false, 0x1400},
        {"decode on arrival", kVYFrameTimeDecodeTimeGiven | kVYFrameTimeDecodeAtOnce, true, true,
         0x10},
        {"decoded when due", kVYFrameTimeDecodeTimeGiven, false, true, 0x410},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BaseTestSettings st;
        st.outOfOrder = true;
        BaseSequence s(st);
        ASSERT_EQ(s.beginStatus, kErrNone);
        ASSERT_EQ(s.Timed(1, 1, 1, 100, 0, 0, 0x10000, k.callerFlags), kErrNone);
        EXPECT_EQ(s.codec->Count(BaseCall::kDecodeBand), k.decodedAtOnce ? 1 : 0);
        if (k.decodedAtOnce && k.drawn) {
            bool aheadReport = false;
            for (const BaseReport& r : s.reports.All())
                aheadReport |= r.flags == kVYDoneDecoded;
            EXPECT_TRUE(aheadReport) << "decoded ahead of its draw, and said so";
        }
        s.ClockTo(100);
        ASSERT_TRUE(WaitUntil([&] { return s.reports.FinalCount() == 1; }));
        EXPECT_EQ(s.codec->Count(BaseCall::kDrawBand), k.drawn ? 1 : 0);
        EXPECT_EQ(s.codec->Count(BaseCall::kDecodeBand), 1) << "decoded once";
        EXPECT_EQ(s.reports.Final()[0].flags & 0x1413, 0x3 | k.finalBits);
        if (k.drawn) {
            std::vector<BaseCall> calls;
            for (const BaseCallEvent& e : s.codec->Events())
                if (e.call == BaseCall::kDecodeBand || e.call == BaseCall::kDrawBand) calls.push_back(e.call);
            EXPECT_EQ(calls, (std::vector<BaseCall>{BaseCall::kDecodeBand, BaseCall::kDrawBand}));
        }
        ExpectBalancedBands(s.codec);
    }
}

TEST_F(CodecBaseTest, CodecDroppedFrameIsReportedAsDropped) {
    BaseSequence s({});
    ASSERT_EQ(s.beginStatus, kErrNone);
    ASSERT_EQ(s.Timed(1, 1, 1, 100, kBaseTestAnswerDropped), kErrNone);
    ASSERT_EQ(s.Timed(2, 1, 2, 200), kErrNone);
    s.ClockTo(200);
    ASSERT_TRUE(WaitUntil([&] { return s.reports.FinalCount() == 2; }));
    EXPECT_EQ(s.reports.Final()[0].status, kErrNone);
    EXPECT_TRUE(s.reports.Final()[0].flags & kVYDoneFrameDropped);
    EXPECT_FALSE(s.reports.Final()[1].flags & kVYDoneFrameDropped);
}

// --- Flushes -----------------------------------------------------------------------------------------------

TEST_F(CodecBaseTest, FlushFrameAndFlushFrameAtTime) {
    struct Case {
        const char* name;
        bool atTime;
        uint32_t flags;
        TimeValue time;
        int32_t flushed;  // 0: none
        VYStatus status;
        int16_t reportFlags;
    };
    const Case cases[] = {
        {"bit 0 set: the first frame, as dropped", false, 1, 0, 1, kErrNone, 0x43},
        {"bit 0 clear: the last frame, as cancelled", false, 0, 0, 3, -1, 0x103},
        {"at a queued time", true, 0, 200, 2, -1, 0x103},
        {"at a time no frame has", true, 1, 250, 0, kErrNone, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BaseSequence s({});
        ASSERT_EQ(s.beginStatus, kErrNone);
        for (int i = 1; i <= 3; ++i)
            ASSERT_EQ(s.Timed(i, 1, static_cast<uint8_t>(i), 100 * i), kErrNone);
        if (k.atTime) {
            TimeRecord t{};
            t.value = Int64ToWide(k.time);
            t.scale = 600;
            EXPECT_EQ(ImageCodecFlushFrameAtTime(s.codec->self, &t, k.flags), kErrNone);
        } else {
            EXPECT_EQ(ImageCodecFlushFrame(s.codec->self, k.flags), kErrNone);
        }
        if (k.flushed != 0) {
            ASSERT_EQ(s.reports.FinalCount(), 1);
            EXPECT_EQ(s.reports.Final()[0].id, k.flushed);
            EXPECT_EQ(s.reports.Final()[0].status, k.status);
            EXPECT_EQ(s.reports.Final()[0].flags, k.reportFlags);
        } else {
            EXPECT_EQ(s.reports.FinalCount(), 0);
        }
        s.ClockTo(300);
        ASSERT_TRUE(WaitUntil([&] { return s.reports.FinalCount() == 3; }));
        std::vector<int32_t> drawn = s.codec->Frames(BaseCall::kDrawBand);
        EXPECT_EQ(drawn.size(), k.flushed ? 2u : 3u)
            << "the next frame is scheduled after a flushed first one";
        ExpectBalancedBands(s.codec);
    }
}

TEST_F(CodecBaseTest, FlushCancelsQueuedFramesAndTheQueueStops) {
    BaseSequence s({});
    ASSERT_EQ(s.beginStatus, kErrNone);
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(s.Timed(i, 1, 1, 100 * i), kErrNone);
    EXPECT_EQ(CDSequenceFlush(s.seq), kErrNone);
    ASSERT_EQ(s.reports.FinalCount(), 3);
    for (const BaseReport& r : s.reports.Final())
        EXPECT_EQ(r.status, -1);
    ASSERT_TRUE(WaitUntil([&] { return s.codec->Count(BaseCall::kQueueStopping) == 1; }));
    for (const BaseCallEvent& e : s.codec->Events())
        if (e.call == BaseCall::kEndBand) {
            EXPECT_EQ(e.status, -1);
        }
    s.ClockTo(400);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(s.codec->Count(BaseCall::kDrawBand), 0);
    ExpectBalancedBands(s.codec);
}

TEST_F(CodecBaseTest, FlushRequestRefusesFramesUntilAcknowledged) {
    BaseSequence s({});
    ASSERT_EQ(s.beginStatus, kErrNone);
    // A frame outstanding in the codec, then a change of the road: the host now asks for a flush, and the
    // report of that frame answers -8979.
    ASSERT_EQ(s.Timed(1, 1, 1, 100, 0, 0, 0x10000, 0, kCodecCallerFlushOnDemand), kErrNone);
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, 0x10000, 0);
    ASSERT_EQ(SetDSequenceMatrix(s.seq, &m), kErrNone);
    s.ClockTo(100);
    ASSERT_TRUE(WaitUntil([&] { return s.reports.FinalCount() == 1; }));
    // The flush is pending: frames fail until one acknowledges it.
    EXPECT_EQ(s.Now(2, 1, 2), kErrCodecDisabled);
    EXPECT_EQ(s.Now(3, 1, 3, 0, kCodecCallerFlushAcknowledged), kErrNone);
    EXPECT_EQ(s.Now(4, 1, 4), kErrNone);
    ASSERT_EQ(s.reports.FinalCount(), 4);
    EXPECT_EQ(s.reports.Final()[1].status, kErrCodecDisabled);
    ExpectBalancedBands(s.codec);
}

// --- Pools
// ---------------------------------------------------------------------------------------------------

TEST_F(CodecBaseTest, PoolBuffersAreUsedUnlessTheCodecIsFromBMAG) {
    struct Case {
        OSType codecType;
        bool otherMaker;
        bool drawsIntoPool;
        bool intoBuffer;
    };
    const Case cases[] = {
        {FourCC("2vuy"), false, false, true}, {FourCC("2vuy"), true, false, false},
        {FourCC("v210"), true, false, false}, {FourCC("tbas"), false, false, false},
        {FourCC("tbas"), false, true, true},  {FourCC("h263"), true, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&k.codecType), 4) +
                     (k.otherMaker ? " BMAG" : ""));
        BaseTestSettings st;
        st.drawsIntoPool = k.drawsIntoPool;
        SetBaseTestSettings(st);
        FWPixelBufferPoolRef pool = nullptr;
        {
            BKDictionaryRef wanted = nullptr;
            ASSERT_EQ(ICMCreateUsablePixelBufferAttributes(nullptr, kBaseTestWidth, kBaseTestHeight, nullptr,
                                                           nullptr, &wanted),
                      kErrNone);
            ASSERT_EQ(FWPixelBufferPoolCreate(nullptr, nullptr, wanted, &pool), kErrNone);
            BKRelease(wanted);
        }
        Handle desc = HandleOf(DescriptionBytes({k.codecType, kBaseTestWidth, kBaseTestHeight, 32, -1, 8}));
        ImageSequence seq = 0;
        ASSERT_EQ(ICMDecompressSequenceBeginForPool(&seq, desc, nullptr, 0, pool, k32ARGBPixelFormat,
                                                    kBaseTestWidth, kBaseTestHeight, 0, kCodecNormalQuality,
                                                    BaseTestCodecComponent(k.otherMaker), nullptr, 0),
                  kErrNone);
        BaseTestCodec* c = LastBaseTestCodec();
        TestClock::Get().SetMicros(0);
        TimeBase tb = NewTimeBase();
        SetTimeBaseMasterClock(tb, TestClock::Get().WithoutCallBacks(), nullptr);
        SetTimeBaseValue(tb, 0, 600);
        SetTimeBaseRate(tb, 0x10000);
        BaseReports reports;
        std::vector<uint8_t> frame = BaseTestFrame(1, 1, 9);
        ICMFrameTimeRecord t{};
        t.value = 100;
        t.scale = 600;
        t.base = tb;
        t.duration = 100;
        t.rate = 0x10000;
        t.recordSize = kVYFrameTimeRecordBytes;
        t.frameNumber = 1;
        ICMCompletionProcRecord rec = reports.For(1);
        ASSERT_EQ(DecompressSequenceFrameWithBuffer(seq, reinterpret_cast<Ptr>(frame.data()), 8, 0, nullptr,
                                                    &rec, &t, nullptr),
                  kErrNone);
        TestClock::Get().SetMicros(200000);
        ASSERT_TRUE(WaitUntil([&] { return reports.FinalCount() == 1; }));
        std::vector<BaseCallEvent> ev = c->Events();
        bool drew = false;
        for (const BaseCallEvent& e : ev) {
            if (e.call != BaseCall::kDrawBand) continue;
            drew = true;
            EXPECT_EQ(e.hadBuffer, k.intoBuffer);
        }
        EXPECT_TRUE(drew);
        EXPECT_EQ(reports.Final()[0].status, kErrNone);
        EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
        DisposeTimeBase(tb);
        DisposeHandle(desc);
        FWPixelBufferPoolRelease(pool);
    }
}

// --- Decode-time reports ---------------------------------------------------------------------------------

TEST_F(CodecBaseTest, DecodeTimeReportsFollowTheirInterval) {
    // Each frame takes 8 ms of the test clock to draw; frames are 100 units (of 600) apart, so every
    // completion with two frames still queued makes one measurement (8 ms out of a budget of 150 ms).
    const std::string line = "Decode running average is 8 milliseconds out of budget: 150 milliseconds";
    auto run = [&](const char* interval, int frames) {
        VYResetHostSettings();
        if (interval) VYSetUserDefault("VYReportDecodeTimeInterval", interval);
        HostLogCapture log;
        // The codec's own trigger, fired on this thread: each frame is drawn, measured and the next one
        // scheduled before FireTrigger returns.
        BaseTestSettings st;
        st.ownTrigger = true;
        BaseSequence s(st);
        EXPECT_EQ(s.beginStatus, kErrNone);
        for (int i = 1; i <= frames; ++i)
            s.Timed(i, 1, 1, 100 * i, 0, 2);
        for (int i = 1; i <= frames; ++i) {
            EXPECT_TRUE(s.codec->FireTrigger());
            EXPECT_EQ(s.reports.FinalCount(), i);
        }
        const std::vector<std::string> lines = log.SystemLogLines();
        for (const std::string& l : lines)
            EXPECT_EQ(l, line);
        return static_cast<int>(lines.size());
    };
    // 6 frames: 4 measurements (the last two frames have no frame after the next). The countdown starts
    // at 0 in the process: interval 1 reports every measurement but the first.
    EXPECT_EQ(run("1", 6), 3);
    // The countdown now stands at 1: interval 3 reports the first measurement, then every third.
    EXPECT_EQ(run("3", 9), 3);  // measurements 1, 4, 7 of 7
    // Interval 0 (or none): the countdown left at 1 gives one last line, then none.
    EXPECT_EQ(run(nullptr, 6), 1);
    EXPECT_EQ(run("0", 6), 0);
}
