// The image queue unit: pushes and pulls at chosen host times (the host clock stands where the test puts
// it; frames are timed on a time base driven by the tests' clock), drops and their reports, pending frames
// and the clock's start, flushes, display times at several rates, attachments, properties, statistics and
// trace events, the chroma filter on the way in, and the host's image queue feeding a context through a
// unit.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/core/log.h"
#include "host/settings/settings.h"
#include "render/visual/chroma_filter.h"
#include "render/visual/image_queue_unit.h"
#include "tests/render/visual/visual_fixtures.h"

namespace {

using namespace visual_test;

constexpr UInt64 kNow = 1000000000;  // the host clock during the pushes
constexpr UInt64 kMs = 1000000;      // host units per millisecond

// The arithmetic is unsigned and wraps, so a negative ms would still land before kNow. At(25) is
// 1000000000 + 25 * 1000000 = 1025000000.
UInt64 At(SInt64 ms) {
    return kNow + static_cast<UInt64>(ms) * kMs;
}

// One step of a case: push frame `frame` at `ms` (with flags), pull at `ms` expecting frame `expect`
// (-1: none), tag or untag, flush, start the clock, ask IsNew.
struct Step {
    // The fields are filled by position, so a pull or an IsNew step writes a frame of 0 that the
    // runner ignores: {kPull, 0, 25, 0, 1} pulls at 25 ms and expects frame 1.
    enum Op { kPush, kPull, kNotReady, kReady, kCodecDrop, kFlush, kStart, kIsNew } op;
    int frame = 0;
    SInt64 ms = 0;
    UInt32 flags = 0;
    // A pull compares this with a frame number, while an IsNew step compares it with 0 or 1. An
    // IsNew step must therefore spell it out, because the default of -1 matches neither answer.
    int expect = -1;
};

// One scenario, run against a fresh clock, time base and unit, so frame numbers start again from 0
// in each case.
struct Case {
    const char* name;
    std::vector<Step> steps;
    // The tracking events heard, in order: (frame, event).
    std::vector<std::pair<int, UInt32>> events;
};

// Short names that keep the event lists below readable. A frame that is absent from a case's list
// must produce no report, since the lists are compared whole.
const UInt32 kDrop = kVYVUTrackingDropped, kShow = kVYVUTrackingShown;

std::vector<Case> Cases() {
    using S = Step;
    // In the first case frames fall due at 10, 20 and 30. The pull at 25 takes the latest due
    // frame, 1, and reports 0 as dropped. The second pull at 25 returns 1 again without a second
    // shown event, and at 30 frame 2 replaces it. Frame 1 then leaves unreported, because it has
    // been shown.
    return {
        {"overtaken frames drop; a shown one goes quietly",
         {{S::kPush, 0, 10},
          {S::kPush, 1, 20},
          {S::kPush, 2, 30},
          {S::kPull, 0, 25, 0, 1},
          {S::kIsNew, 0, 25, 0, 0},
          {S::kPull, 0, 25, 0, 1},
          {S::kPull, 0, 30, 0, 2}},
         {{0, kDrop}, {1, kShow}, {2, kShow}}},
        {"a frame not ready does not overtake",
         {{S::kPush, 0, 10},
          {S::kPush, 1, 20},
          {S::kNotReady, 1},
          {S::kPull, 0, 25, 0, 0},
          {S::kIsNew, 0, 26, 0, 0},
          {S::kReady, 1},
          {S::kIsNew, 0, 26, 0, 1},
          {S::kPull, 0, 26, 0, 1}},
         {{0, kShow}, {1, kShow}}},
        {"a codec-dropped frame goes at the next pull, reported",
         {{S::kPush, 0, 10},
          {S::kPush, 1, 20},
          {S::kPush, 2, 30},
          {S::kCodecDrop, 1},
          {S::kPull, 0, 15, 0, 0}},
         {{1, kDrop}, {0, kShow}}},
        {"a shown frame withdrawn goes without a report",
         {{S::kPush, 0, 10},
          {S::kPull, 0, 15, 0, 0},
          {S::kCodecDrop, 0},
          {S::kPush, 1, 30},
          {S::kPull, 0, 35, 0, 1}},
         {{0, kShow}, {1, kShow}}},
        {"equal display times keep their arrival order",
         {{S::kPush, 0, 10},
          {S::kPush, 1, 10},
          {S::kPush, 2, 10},
          {S::kPull, 0, 9, 0, -1},
          {S::kPull, 0, 10, 0, 2}},
         {{0, kDrop}, {1, kDrop}, {2, kShow}}},
        {"an immediate frame empties the queue and is never reported dropped",
         {{S::kPush, 0, 10},
          {S::kPush, 1, 20},
          {S::kPush, 2, 50, kVYImageQueueEnqueueImmediate},
          {S::kPush, 3, 55},
          {S::kPull, 0, 60, 0, 3}},
         {{0, kDrop}, {1, kDrop}, {3, kShow}}},
        {"pending frames wait for the clock and arrive oldest first",
         {{S::kPush, 0, 10, kVYImageQueueEnqueuePending},
          {S::kPush, 1, 20, kVYImageQueueEnqueuePending},
          {S::kPull, 0, 25, 0, -1},
          {S::kStart},
          {S::kPull, 0, 15, 0, 0},
          {S::kPull, 0, 25, 0, 1}},
         {{0, kShow}, {1, kShow}}},
        // A producer that saw the clock standing may push after it started: held, the frame would wait
        // for a start that has passed.
        {"a pending frame pushed once the clock moves is queued at its time",
         {{S::kStart},
          {S::kPush, 0, 10, kVYImageQueueEnqueuePending},
          {S::kPull, 0, 5, 0, -1},
          {S::kPull, 0, 15, 0, 0}},
         {{0, kShow}}},
        {"a flush keeps exactly the head frame",
         {{S::kPush, 0, 10},
          {S::kPush, 1, 20},
          {S::kPush, 2, 30},
          {S::kPull, 0, 15, 0, 0},
          {S::kFlush},
          {S::kPull, 0, 40, 0, 0},
          {S::kPush, 3, 50},
          {S::kPull, 0, 50, 0, 3}},
         {{0, kShow}, {1, kDrop}, {2, kDrop}, {3, kShow}}},
    };
}

// Runs each case step by step, then compares the tracking events and finally the retain counts.
// The order matters: events are read while the unit is open, and counts only after the unit and
// the context have let go of their images.
TEST(ImageQueueUnit, PushesAndPullsAtHostTimes) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        HostClock clock(kNow);
        ClockedTimeBase tb;
        QueueRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.SetUp());
        // Two maps, one in each direction: from frame number to buffer for the pushes and tags,
        // and from buffer to frame number for the pulls and tracking events.
        std::map<int, FWPixelBufferRef> frames;
        std::map<FWImageBufferRef, int> index;
        // Makes a frame's buffer on first use, so a case can name frames in any order. The
        // reference belongs to the test and is the one still counted at the end.
        auto frame = [&](int i) {
            if (!frames.count(i)) {
                frames[i] = NewBuffer();
                index[frames[i]] = i;
            }
            return frames[i];
        };
        for (const Step& s : c.steps) {
            switch (s.op) {
                case Step::kPush: {
                    const TimeRecord t = tb.At(s.ms);
                    // Display times are counted from the host clock at the moment of the push.
                    // With the clock at kNow, a frame stamped ms falls due at At(ms), which is
                    // what the pull steps rely on.
                    clock.Set(kNow);
                    EXPECT_EQ(ImageQueueVUEnqueue(rig.unit, frame(s.frame), &t, s.flags), kErrNone);
                    break;
                }
                case Step::kPull: {
                    // Starts as a value other than success, so a pull that leaves the status
                    // unwritten fails the check.
                    VYStatus st = -1;
                    FWImageBufferRef got = rig.Pull(At(s.ms), &st);
                    EXPECT_EQ(st, kErrNone);
                    EXPECT_EQ(got != nullptr ? index[got] : -1, s.expect) << "pull at " << s.ms;
                    // The pull hands over a reference of its own. Kept, it would raise the retain
                    // count checked at the end of the case.
                    FWBufferRelease(got);
                    break;
                }
                case Step::kNotReady:
                    Tag(frame(s.frame), kVYBufferNotReadyAttachment);
                    break;
                case Step::kReady:
                    // The last argument takes the tag off again. The frame is already queued, so
                    // the unit has to look at the tag when it is asked for an image and not just
                    // at the push.
                    Tag(frame(s.frame), kVYBufferNotReadyAttachment, false);
                    break;
                case Step::kCodecDrop:
                    Tag(frame(s.frame), kVYBufferCodecDroppedAttachment);
                    break;
                case Step::kFlush:
                    EXPECT_EQ(ImageQueueVUFlush(rig.unit), kErrNone);
                    break;
                case Step::kStart:
                    // Frames pushed as pending are held until this call. In the pending case the
                    // pull at 25 finds nothing before it, and the pulls at 15 and 25 find frames 0
                    // and 1 after it.
                    rig.SetTimeMoving(true);
                    break;
                case Step::kIsNew:
                    // Asks without pulling. In the first case the answer at 25 is 0 although frame
                    // 1 is due, because the pull before it has already shown that frame.
                    EXPECT_EQ(rig.IsNew(At(s.ms)), s.expect) << "is new at " << s.ms;
                    break;
            }
        }
        // Collected before the unit closes, so nothing the close does can enter the list. The
        // codec-drop case, for one, ends with frame 2 still queued and expects no event for it.
        std::vector<std::pair<int, UInt32>> heard;
        for (const Tracking::Event& e : rig.tracking.events)
            heard.push_back({index[e.buffer], e.event});
        EXPECT_EQ(heard, c.events);
        // The unit goes first and the context second. Both pointers are cleared so the rig is not
        // left holding something already given up.
        CloseComponent(rig.unit);
        rig.unit = nullptr;
        VYVisualContextRelease(rig.context);  // it holds the last image it handed out
        rig.context = nullptr;
        // One reference is the test's own. A higher count would mean that the queue, the context
        // or a drop path kept the frame.
        for (auto& [i, b] : frames)
            EXPECT_EQ(FWBufferGetRetainCount(b), 1) << "frame " << i << " still held";
        for (auto& [i, b] : frames)
            FWBufferRelease(b);
    }
}

// Checks that the distance to a frame is divided by the rate of its time base, and that the host
// times and movie times attached to the image agree with the push.
TEST(ImageQueueUnit, DisplayTimesFollowTheRate) {
    struct RateCase {
        // A 16.16 fixed-point number: 0x10000 is 1.0, 0x20000 is 2.0 and 0x8000 is 0.5. So 100 ms
        // at double speed is due after 50 ms, 10 ms at half speed after 20 ms, and -100 ms running
        // backwards after 100 ms.
        Fixed rate;
        SInt64 frameMs;
        UInt64 display;
    } cases[] = {
        {0x10000, 100, At(100)},
        {0x20000, 100, At(50)},
        {-0x10000, -100, At(100)},
        {0x8000, 10, At(20)},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.rate);
        HostClock clock(kNow);
        ClockedTimeBase tb(c.rate);
        QueueRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.SetUp());
        FWPixelBufferRef b = NewBuffer();
        const TimeRecord t = tb.At(c.frameMs);
        ASSERT_EQ(ImageQueueVUEnqueue(rig.unit, b, &t, 0), kErrNone);
        // One host unit short of the display time the frame is not yet due, and at the display
        // time itself it is. The boundary belongs to the frame.
        EXPECT_FALSE(rig.IsNew(c.display - 1));
        EXPECT_TRUE(rig.IsNew(c.display));
        FWImageBufferRef got = rig.Pull(c.display);
        ASSERT_EQ(got, b);
        EXPECT_EQ(static_cast<UInt64>(NumberAttachment(got, kVYImageStartHostTimeAttachment)), c.display);
        // Starts as true, so the check below passes only if the helper reports the attachment as
        // missing.
        bool present = true;
        NumberAttachment(got, kVYImageEndHostTimeAttachment, &present);
        EXPECT_FALSE(present);  // no frame follows it
        // The movie time and the start-time record travel with the frame; the context keeps the latter.
        VYStartTimeRecord r{};
        EXPECT_TRUE(VYReadStartTimeRecordData(
            FWBufferGetAttachment(got, kVYImageStartTimeRecordAttachment, nullptr), &r));
        // The record holds the frame's time in its own scale, not the host time: value -100 with
        // scale 1000 for the backwards case, and value 10 for the half-speed one.
        EXPECT_EQ(r.value, c.frameMs);
        EXPECT_EQ(r.scale, 1000);
        EXPECT_EQ(r.base, 0);
        BKTypeRef last = nullptr;
        ASSERT_EQ(
            VYVisualContextGetAttribute(rig.context, kVYVisualContextLastImageBufferMovieTimeKey, &last),
            kErrNone);
        // Called without an output record, to ask only whether the context's attribute holds
        // readable start-time data.
        EXPECT_TRUE(VYReadStartTimeRecordData(last, nullptr));
        // The dictionary form of the same time. Its value must equal the stamped milliseconds
        // whatever the rate, since the rate affects only the display time.
        auto movieTime =
            static_cast<BKDictionaryRef>(FWBufferGetAttachment(got, kFWBufferMovieTimeKey, nullptr));
        ASSERT_NE(movieTime, nullptr);
        SInt64 v = 0;
        BKNumberGetValue(static_cast<BKNumberRef>(BKDictionaryGetValue(movieTime, kFWBufferTimeValueKey)),
                         kBKNumberSInt64Type, &v);
        EXPECT_EQ(v, c.frameMs);
        FWBufferRelease(got);
        FWBufferRelease(b);
    }
}

// Follows one queue through three situations: a frame with a successor, a frame that can have no
// display time because its time base stands still, and a frame with no time record.
TEST(ImageQueueUnit, EndHostTimeIsTheNextFramesAndAStandingClockDiscards) {
    HostClock clock(kNow);
    ClockedTimeBase tb;
    QueueRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    FWPixelBufferRef a = NewBuffer(), b = NewBuffer();
    const TimeRecord ta = tb.At(10), tbb = tb.At(20);
    ASSERT_EQ(ImageQueueVUEnqueue(rig.unit, a, &ta, 0), kErrNone);
    ASSERT_EQ(ImageQueueVUEnqueue(rig.unit, b, &tbb, 0), kErrNone);
    FWImageBufferRef got = rig.Pull(At(15));
    ASSERT_EQ(got, a);
    // Frame a is on display until b takes over, so its end is b's display time, At(20), and not
    // the time of the pull.
    EXPECT_EQ(static_cast<UInt64>(NumberAttachment(got, kVYImageEndHostTimeAttachment)), At(20));
    FWBufferRelease(got);
    // The clock reported moving while the frame's time base stands: the frame is discarded, status 0.
    rig.SetTimeMoving(true);
    // With a rate of zero the movie time never reaches 30, so there is no host time to queue the
    // frame at.
    SetTimeBaseRate(tb.get(), 0);
    FWPixelBufferRef c = NewBuffer();
    const TimeRecord tc = tb.At(30);
    EXPECT_EQ(ImageQueueVUEnqueue(rig.unit, c, &tc, 0), kErrNone);
    // The push returned success, so the retain count is what shows that the frame was discarded:
    // just the test's reference is left.
    EXPECT_EQ(FWBufferGetRetainCount(c), 1);
    // Without a time record a frame is immediate, due now.
    clock.Set(At(40));
    // The same buffer can be pushed again because the discarded push left nothing behind. Without
    // a time record the standing time base plays no part, and the frame is due at the host clock's
    // At(40), the very time of the pull.
    EXPECT_EQ(ImageQueueVUEnqueue(rig.unit, c, nullptr, 0), kErrNone);
    got = rig.Pull(At(40));
    EXPECT_EQ(got, c);
    FWBufferRelease(got);
    for (FWPixelBufferRef f : {a, b, c})
        FWBufferRelease(f);
}

// Calls the conversion directly with a host clock of 1000 and 1e9 units per second, since these
// extremes are hard to reach through a queue.
TEST(ImageQueueUnit, DisplayTimeIsClampedToTheHostClocksRange) {
    // One unit at scale 1000 is a thousandth of a second, or 1000000 host units, added to the
    // current 1000.
    EXPECT_EQ(ImageQueueDisplayHostTime(1000, 1e9, 1, 0x10000, 1000), 1000 + 1000000u);
    // Here -5 at scale 1000 is 5000000 host units back from 1000. The result would be negative,
    // which an unsigned time cannot hold, so it becomes 0.
    EXPECT_EQ(ImageQueueDisplayHostTime(1000, 1e9, -5, 0x10000, 1000), 0u);  // before the clock's start
    // About 9.2e18 seconds times 1e9 is far beyond 64 bits, so the result stays at the largest
    // value instead of wrapping to an early time.
    EXPECT_EQ(ImageQueueDisplayHostTime(1000, 1e9, INT64_MAX, 0x10000, 1), UINT64_MAX);
    // Two negatives make a distance forward. INT64_MIN has no positive counterpart in 64 bits, so
    // negating it as an integer would overflow; the expected answer is still the upper limit.
    EXPECT_EQ(ImageQueueDisplayHostTime(1000, 1e9, INT64_MIN, -0x10000, 1), UINT64_MAX);
}

// Bad calls must be refused with a parameter error, and the placeholder buffer must be accepted
// without being queued.
TEST(ImageQueueUnit, BadArgumentsAndTheNullBuffer) {
    HostClock clock(kNow);
    ClockedTimeBase tb;
    QueueRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    const TimeRecord t = tb.At(10);
    EXPECT_EQ(ImageQueueVUEnqueue(rig.unit, nullptr, &t, 0), kErrParam);
    FWPixelBufferRef b = NewBuffer();
    // A missing time record is allowed for a plain push, which makes the frame immediate, but not
    // together with the pending flag: a held frame needs a time to be queued at later.
    EXPECT_EQ(ImageQueueVUEnqueue(rig.unit, b, nullptr, kVYImageQueueEnqueuePending), kErrParam);
    FWImageBufferRef placeholder = VYCreateNullPixelBuffer();
    // The count is compared with its value before the push and not with 1, so the check does not
    // depend on who else holds the placeholder.
    const long before = FWBufferGetRetainCount(placeholder);
    EXPECT_EQ(ImageQueueVUEnqueue(rig.unit, placeholder, &t, kVYImageQueueEnqueueImmediate), kErrNone);
    EXPECT_EQ(FWBufferGetRetainCount(placeholder), before);  // nothing queued
    FWBufferRelease(placeholder);
    // Starts as true, so the check after the failed call proves that the unit clears the answer
    // even when it returns an error.
    Boolean available = true;
    EXPECT_EQ(VYVUIsNewImageAvailable(rig.unit, nullptr, &available), kErrParam);
    EXPECT_FALSE(available);
    FWImageBufferRef image = b;
    // A valid time stamp, so that in the second call below the missing output pointer is the one
    // thing to refuse.
    const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(kNow);
    EXPECT_EQ(VYVUGenerateImage(rig.unit, nullptr, nullptr, &image), kErrParam);
    EXPECT_EQ(VYVUGenerateImage(rig.unit, nullptr, &ts, nullptr), kErrParam);
    FWBufferRelease(b);
}

// Checks what the unit tells its callers about itself: the selectors it answers, its version, and
// how its properties can be read, written and watched.
TEST(ImageQueueUnit, SelectorsVersionAndProperties) {
    QueueRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    EXPECT_EQ(GetComponentVersion(rig.unit), 0x10004);
    // Selectors with an expected answer of 1 include one served by the base. The two with 0 must
    // be denied, and the call below checks that 0x102 also fails when called anyway.
    const struct {
        SInt16 selector;
        VYStatus can;
    } selectors[] = {
        {kImageQueueVUEnqueueSelect, 1},          {kImageQueueVUFlushSelect, 1},
        {kVYVUGrabProcessingMutexSelect, 1},  // the base's
        {kVYVUCreateInputVisualContextSelect, 0}, {0x102, 0},
    };
    for (const auto& s : selectors)
        EXPECT_EQ(CallComponentCanDo(rig.unit, s.selector), s.can) << s.selector;
    EXPECT_EQ(CallComponent(rig.unit, SInt16{0x102}), kErrBadComponentSelector);

    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    ASSERT_EQ(VYGetComponentPropertyInfo(rig.unit, kImageQueueUnitPropertyClass, kImageQueueUnitTimeMoving,
                                         &type, &size, &flags),
              kErrNone);
    EXPECT_EQ(type, FourCC("bool"));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(flags, 0x10au);
    // The trace procedure and its refcon are published for producers, read-only.
    ImageQueueFrameTraceProc proc = nullptr;
    ByteCount used = 0;
    ASSERT_EQ(VYGetComponentProperty(rig.unit, kImageQueueUnitPropertyClass, kImageQueueUnitFrameTraceProc,
                                     sizeof proc, &proc, &used),
              kErrNone);
    EXPECT_NE(proc, nullptr);
    EXPECT_EQ(used, sizeof proc);
    // Writes back the very value just read, so the refusal comes from the property being read-only
    // and not from a bad value or size.
    EXPECT_EQ(VYSetComponentProperty(rig.unit, kImageQueueUnitPropertyClass, kImageQueueUnitFrameTraceProc,
                                     sizeof proc, &proc),
              kErrPropertyReadOnly);
    // Not in the table: the base answers -4, reported as not supported.
    EXPECT_EQ(VYGetComponentPropertyInfo(rig.unit, FourCC("ique"), FourCC("none"), &type, &size, &flags),
              kErrPropertyNotSupported);
    // A listener is refused for this property although it can be read, so being readable does not
    // imply being watchable.
    EXPECT_EQ(VYAddComponentPropertyListener(
                  rig.unit, kImageQueueUnitPropertyClass, kImageQueueUnitFrameTraceProc,
                  [](ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void*) {}, nullptr),
              kErrPropertyNotSupported);
    // 'timo' notifies its listeners of changes only.
    int heard = 0;
    // The lambda captures nothing, so it converts to a plain function pointer, and the counter has
    // to travel through the refcon.
    auto listener = [](ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void* refcon) {
        ++*static_cast<int*>(refcon);
    };
    ASSERT_EQ(VYAddComponentPropertyListener(rig.unit, kImageQueueUnitPropertyClass,
                                             kImageQueueUnitTimeMoving, listener, &heard),
              kErrNone);
    // The first call turns the value on, the second repeats it and the third turns it off. That
    // makes two changes, hence the count of 2.
    rig.SetTimeMoving(true);
    rig.SetTimeMoving(true);
    rig.SetTimeMoving(false);
    EXPECT_EQ(heard, 2);
    // Removal names the same procedure and refcon as the registration, which is how this listener
    // is told from others on the property.
    EXPECT_EQ(VYRemoveComponentPropertyListener(rig.unit, kImageQueueUnitPropertyClass,
                                                kImageQueueUnitTimeMoving, listener, &heard),
              kErrNone);
}

// The pull at 25 passes over a, due at 10, in favour of b, due at 20. That one drop must give a
// line on standard output and a line in the system log.
TEST(ImageQueueUnit, DropReportLinesAndTheHostsQueue) {
    ASSERT_NO_FATAL_FAILURE(Bundle());
    // The key is set before the unit is made and removed straight after. The report still appears
    // later, so the unit works from what it read during set-up.
    VYSetDebugKey(nullptr, "VYReportFrameDrops", "1");
    HostClock clock(kNow);
    ClockedTimeBase tb;
    QueueRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    VYRemoveDebugKey(nullptr, "VYReportFrameDrops");
    // Starts after the set-up, so the count of exactly one line covers just the pushes and the
    // pull.
    HostLogCapture log;
    FWPixelBufferRef a = NewBuffer(), b = NewBuffer();
    const TimeRecord ta = tb.At(10), tbb = tb.At(20);
    ImageQueueVUEnqueue(rig.unit, a, &ta, 0);
    ImageQueueVUEnqueue(rig.unit, b, &tbb, 0);
    testing::internal::CaptureStdout();
    FWBufferRelease(rig.Pull(At(25)));
    const std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the line free to vary.
    EXPECT_EQ(out.rfind("Vistrel Dropping frame\t", 0), 0u) << out;
    ASSERT_EQ(log.SystemLogLines().size(), 1u);
    EXPECT_EQ(log.SystemLogLines()[0].rfind("Vistrel Dropping frame\t", 0), 0u);
    EXPECT_EQ(log.Records()[0].priority, 27);
    FWBufferRelease(a);
    FWBufferRelease(b);
}

TEST(ImageQueueUnit, LevelStatisticsAndTheirSummary) {
    ASSERT_NO_FATAL_FAILURE(Bundle());
    // As with the debug key, the setting needs to be in place only while the unit is set up, and
    // it is removed before the frames are pushed.
    VYSetUserDefault("VYReportImageQueueLevels", "YES");
    HostClock clock(kNow);
    ClockedTimeBase tb;
    QueueRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    VYRemoveUserDefault("VYReportImageQueueLevels");
    HostLogCapture log;
    FWPixelBufferRef a = NewBuffer(), b = NewBuffer();
    const TimeRecord ta = tb.At(10), tbb = tb.At(20);
    ImageQueueVUEnqueue(rig.unit, a, &ta, 0);  // the clock stands: no statistics
    rig.SetTimeMoving(true);
    // Tagged before the push, so the first depth line already counts it: a and b make 2, of which
    // 1 is not ready.
    Tag(b, kVYBufferNotReadyAttachment);
    ImageQueueVUEnqueue(rig.unit, b, &tbb, 0);
    FWBufferRelease(rig.Pull(At(25)));
    // Stopping the clock is what writes the summary. The depth is 2 with 1 not ready at both the
    // push and the pull, so the maximum, minimum and average agree.
    rig.SetTimeMoving(false);
    const std::vector<std::string> expected = {
        "IQ Depth (Push frame): 2 (1 not ready)",
        "IQ Depth (Pull frame): 2 (1 not ready)",
        "IQstats:  Max: 2 Min: 2 Avg: 2.000000 (NotReady Max: 1 Min:1 Avg: 1.000000)",
    };
    EXPECT_EQ(log.SystemLogLines(), expected);
    FWBufferRelease(a);
    FWBufferRelease(b);
}

// Tracing needs both the debug key and the global switch. The test then compares the complete
// sequence of the unit's trace codes, from its set-up to its close.
TEST(ImageQueueUnit, TraceEventsWhenTracingIsOn) {
    ASSERT_NO_FATAL_FAILURE(Bundle());
    VYSetDebugKey(nullptr, "ImageQueueTracing", "1");
    VYSetTraceEnabled(true);
    HostLogCapture log;
    {
        // The inner scope ends the rig, time base and clock before tracing is switched off and the
        // records are examined.
        HostClock clock(kNow);
        ClockedTimeBase tb;
        QueueRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.SetUp());
        FWPixelBufferRef a = NewBuffer();
        const TimeRecord ta = tb.At(10);
        ImageQueueVUEnqueue(rig.unit, a, &ta, 0);
        // This one call accounts for three codes in the expected list, since the rig asks whether
        // an image is new before it has one generated.
        FWBufferRelease(rig.Pull(At(15)));
        ImageQueueVUFlush(rig.unit);
        // A producer's trace record through the published procedure.
        ImageQueueFrameTraceProc proc = nullptr;
        void* refCon = nullptr;
        VYGetComponentProperty(rig.unit, kImageQueueUnitPropertyClass, kImageQueueUnitFrameTraceProc,
                               sizeof proc, &proc, nullptr);
        VYGetComponentProperty(rig.unit, kImageQueueUnitPropertyClass, kImageQueueUnitFrameTraceRefCon,
                               sizeof refCon, &refCon, nullptr);
        // The first three codes become the producer's begin, end and drop events. The last is
        // unknown and must leave no event, so four calls add three codes.
        for (OSType code : {FourCC("<dec"), FourCC(">com"), FourCC("drop"), FourCC("????")}) {
            // Five 32-bit words. The first gives the record's length in bytes, 5 * 4 = 20, the
            // second is the code, and the last is the number that must come back as 77 in the
            // trace arguments.
            const UInt32 record[5] = {20, code, 0, 0, 77};
            proc(record, refCon);
        }
        // The length word says 16, which stops short of the fifth word. Such a record must be
        // ignored, and the expected list has no event for it.
        const UInt32 shortRecord[5] = {16, FourCC("<beg"), 0, 0, 1};
        proc(shortRecord, refCon);
        // Closed here while tracing is still on, because the close adds three codes of its own
        // that the list expects.
        CloseComponent(rig.unit);
        rig.unit = nullptr;
        FWBufferRelease(a);
    }
    VYRemoveDebugKey(nullptr, "ImageQueueTracing");
    VYSetTraceEnabled(false);
    std::vector<UInt32> codes;
    // The low 16 bits pick out this unit's records and the high bits tell the events apart:
    // 0x20050034 and 0x20020034 both have 0x0034 below. Other trace records in the log are
    // skipped.
    for (const HostLogRecord& r : log.Records())
        if (r.kind == HostLogRecord::Kind::trace && (r.code & 0xFFFF) == 0x0034) codes.push_back(r.code);
    const std::vector<UInt32> expected = {
        0x200d0034, 0x20000034,              // Init-time, Init-timebase
        0x20020034,                          // the flush of SetOutputVisualContext
        0x20050034, 0x20090034, 0x20080034,  // Enqueue, Enqueue-flags, Enqueue-time
        0x20030034, 0x20040034, 0x20060034,  // IsNew, Generate, Generate-frame
        0x20020034,                          // Flush
        0x200a0034, 0x200b0034, 0x200c0034,  // producer begin, end, drop
        0x20020034, 0x20070034, 0x20010034,  // Close: its flush, the drop of all, Close
    };
    EXPECT_EQ(codes, expected);
    for (const HostLogRecord& r : log.Records())
        if (r.code == 0x200a0034) {
            EXPECT_EQ(r.args[1], 77u);
            EXPECT_EQ(r.args[2], 1u);  // '<dec': begin of phase 1
        }
}

// Pushes three tagged frames through one unit and compares the converted ones, byte for byte, with
// the filter routine called directly on the same input.
TEST(ImageQueueUnit, TaggedTwoVuyFramesAreConvertedOnTheWayIn) {
    HostClock clock(kNow);
    ClockedTimeBase tb;
    QueueRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    // Two sizes one after the other: each is converted at its own size; one of width 1 passes as it is.
    const struct {
        size_t width, height;
        bool bt709;
        bool converted;
    } frames[] = {{6, 3, false, true}, {8, 2, true, true}, {1, 2, false, false}};
    // Each frame is pushed and pulled at its own time, 10, 20 and 30, so each becomes due just as
    // it is asked for and takes over from the one before.
    SInt64 ms = 10;
    for (const auto& f : frames) {
        // The 2vuy format stores two pixels in 4 bytes, so 6 by 3 needs 3 * 4 * 3 = 36 bytes. For
        // width 1 the half is 0, and the max keeps one whole pair per row.
        std::vector<uint8_t> bytes(std::max<size_t>(f.width / 2, 1) * 4 * f.height);
        // A repeatable pattern that stays between 16 and 235: it starts 16, 53, 90, and at i = 6
        // wraps to 16 + 222 % 220 = 18.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(16 + (i * 37) % 220);
        FWPixelBufferRef src = New2vuy(f.width < 2 ? 2 : f.width, f.height, bytes);
        // The width-1 frame cannot be filled in pixel pairs, so the two-pixel stand-by is given up
        // and a bare buffer of the real width takes its place.
        if (f.width < 2) {
            FWBufferRelease(src);
            src = NewBuffer(FourCC("2vuy"), 1, f.height);
        }
        Tag(src, kVYUseChromaFilterConverterAttachment);
        if (f.bt709)
            FWBufferSetAttachment(src, kFWImageBufferYCbCrMatrixKey, kFWImageBufferYCbCrMatrix_ITU_R_709_2,
                                  kFWAttachmentMode_ShouldPropagate);
        const TimeRecord t = tb.At(ms);
        ASSERT_EQ(ImageQueueVUEnqueue(rig.unit, src, &t, 0), kErrNone);
        FWImageBufferRef got = rig.Pull(At(ms));
        ASSERT_NE(got, nullptr);
        ms += 10;
        if (!f.converted) {
            // The same buffer comes back although it carries the tag, so the width alone decided
            // against the conversion.
            EXPECT_EQ(got, src);
        } else {
            ASSERT_NE(got, src);
            EXPECT_EQ(FWPixelBufferGetPixelFormatType(got), k32ARGBPixelFormat);
            EXPECT_EQ(FWPixelBufferGetWidth(got), f.width);
            EXPECT_EQ(FWPixelBufferGetHeight(got), f.height);
            // The converted image is a new buffer, and the tag has to be carried over to it from
            // the source.
            EXPECT_NE(FWBufferGetAttachment(got, kVYUseChromaFilterConverterAttachment, nullptr), nullptr);
            std::vector<uint8_t> want(f.width * 4 * f.height);
            // The source rows are packed, 6 / 2 * 4 = 12 bytes for width 6, and the output rows
            // take 24. The matrix follows the attachment: BT.709 if it was set, BT.601 if the
            // frame has none.
            ChromaFilterRoutineForProcess(false)(f.width, f.height, bytes.data(), f.width / 2 * 4,
                                                 want.data(), f.width * 4,
                                                 f.bt709 ? kChromaFilterBT709 : kChromaFilterBT601);
            FWPixelBufferLockBaseAddress(got, kFWPixelBufferLock_ReadOnly);
            const auto* p = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(got));
            // Compared row by row, because the buffer's rows may be padded beyond width * 4 while
            // the expected bytes are packed.
            for (size_t y = 0; y < f.height; ++y)
                EXPECT_EQ(std::memcmp(p + y * FWPixelBufferGetBytesPerRow(got), want.data() + y * f.width * 4,
                                      f.width * 4),
                          0)
                    << "row " << y;
            FWPixelBufferUnlockBaseAddress(got, kFWPixelBufferLock_ReadOnly);
        }
        FWBufferRelease(got);
        FWBufferRelease(src);
    }
}

// The host's image queue on a component-served context: frames reach a unit made for it, its drops reach
// the queue's tracking procedure, and a flush and a dispose go through.
TEST(ImageQueueUnit, HostImageQueueFeedsAContextThroughAUnit) {
    HostClock clock(kNow);
    ClockedTimeBase tb;
    ASSERT_NO_FATAL_FAILURE(Bundle());
    VYVisualContextRef context = nullptr;
    ASSERT_EQ(VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, nullptr, &context), kErrNone);
    // Collects the reports through the refcon. The buffers are kept as bare pointers for
    // comparison, with no reference taken, so the retain counts at the end stay meaningful.
    struct Heard {
        std::vector<std::pair<FWImageBufferRef, uint32_t>> reports;
    } heard;
    VYImageQueueRef queue = nullptr;
    ASSERT_EQ(VYImageQueueCreate(
                  [](FWImageBufferRef b, uint32_t flags, void* refCon) {
                      static_cast<Heard*>(refCon)->reports.push_back({b, flags});
                  },
                  &heard, &queue),
              kErrNone);
    FWPixelBufferRef a = NewBuffer(), b = NewBuffer(), c = NewBuffer();
    const TimeRecord ta = tb.At(10), tbb = tb.At(20), tc = tb.At(30);
    EXPECT_EQ(VYImageQueueEnqueue(queue, a, &ta, 0), -1);  // not connected
    // Connecting is what gives the queue its unit. The frame refused just above is accepted
    // afterwards.
    ASSERT_EQ(VYImageQueueConnect(queue, context), kErrNone);
    ASSERT_NE(VYImageQueueGetUnit(queue), nullptr);
    EXPECT_EQ(VYImageQueueEnqueue(queue, a, &ta, 0), kErrNone);
    EXPECT_EQ(VYImageQueueEnqueue(queue, b, &tbb, 0), kErrNone);
    EXPECT_EQ(VYImageQueueEnqueue(queue, c, &tc, 0), kErrNone);
    // At 25, a is overtaken, b is due and c still lies ahead, so one pull covers a drop, a show
    // and a frame left waiting.
    const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(At(25));
    FWImageBufferRef got = nullptr;
    ASSERT_EQ(VYVisualContextCopyImageForTime(context, nullptr, &ts, &got), kErrNone);
    EXPECT_EQ(got, b);
    FWBufferRelease(got);
    // One report, for the dropped a. Showing b adds none here, unlike the unit's own tracking,
    // which also reports shown frames.
    ASSERT_EQ(heard.reports.size(), 1u);
    EXPECT_EQ(heard.reports[0].first, a);
    EXPECT_EQ(heard.reports[0].second, kVYImageQueueTrackingDropped);
    EXPECT_EQ(VYImageQueueFlush(queue), kErrNone);  // keeps b (shown), drops c
    ASSERT_EQ(heard.reports.size(), 2u);
    EXPECT_EQ(heard.reports[1].first, c);
    EXPECT_EQ(VYImageQueueDispose(queue), kErrNone);
    // The frame left in the queue was b, which has been shown, so disposing of the queue adds no
    // drop report.
    EXPECT_EQ(heard.reports.size(), 2u);
    // Released before the counts are checked, because the context holds on to the last image it
    // handed out, here b.
    VYVisualContextRelease(context);
    for (FWPixelBufferRef f : {a, b, c}) {
        EXPECT_EQ(FWBufferGetRetainCount(f), 1);
        FWBufferRelease(f);
    }
}

}  // namespace

namespace {

using namespace visual_test;

// The debug keys of the chroma filter, read when the unit initialises: forced on for untagged frames, off
// even for tagged ones, and the log line of each push.
TEST(ImageQueueUnit, ChromaFilterDebugKeys) {
    const struct {
        // Null means that neither key is set, and the frame's tag alone decides.
        const char* key;
        bool tagged;
        bool converted;
        // Compared with the whole of the captured output, newline included, so exactly one line
        // per push is allowed.
        const char* log;
    } cases[] = {
        {"VYchromaFilter", false, true, "ChromaFilter ENABLED\n"},
        {"VYchromaFilterOff", true, false, "ChromaFilter DISSABLED\n"},
        {nullptr, false, false, "ChromaFilter DISSABLED\n"},
        {nullptr, true, true, "ChromaFilter ENABLED\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key != nullptr ? c.key : "no key");
        HostClock clock(kNow);
        ClockedTimeBase tb;
        ASSERT_NO_FATAL_FAILURE(Bundle());
        VYSetDebugKey(nullptr, "VYchromaFilterLog", "1");
        // The keys have to be in place before SetUp, where the unit reads them, and are removed
        // after it so they cannot carry over into the next case.
        if (c.key != nullptr) VYSetDebugKey(nullptr, c.key, "1");
        QueueRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.SetUp());
        if (c.key != nullptr) VYRemoveDebugKey(nullptr, c.key);
        VYRemoveDebugKey(nullptr, "VYchromaFilterLog");
        // A 4 by 2 frame takes 4 / 2 * 4 * 2 = 16 bytes. The even grey is enough, since the test
        // looks at the format of the result and not at its pixels.
        FWPixelBufferRef src = New2vuy(4, 2, std::vector<uint8_t>(16, 128));
        if (c.tagged) Tag(src, kVYUseChromaFilterConverterAttachment);
        const TimeRecord t = tb.At(10);
        // The capture surrounds the push alone, which shows that the choice to convert is made and
        // logged there and not at the pull.
        testing::internal::CaptureStderr();
        ASSERT_EQ(ImageQueueVUEnqueue(rig.unit, src, &t, 0), kErrNone);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
        FWImageBufferRef got = rig.Pull(At(10));
        ASSERT_NE(got, nullptr);
        // The pixel format tells whether the filter ran: ARGB after a conversion, the source's own
        // format otherwise.
        EXPECT_EQ(FWPixelBufferGetPixelFormatType(got), c.converted ? k32ARGBPixelFormat : FourCC("2vuy"));
        FWBufferRelease(got);
        FWBufferRelease(src);
    }
}

}  // namespace
