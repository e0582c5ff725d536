// The time-base side of the sound queue: when the idle manager is asked to call next, the
// queuing span, and the schedule-ahead time's floor.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/memory/memory.h"
#include "host/threads/threads.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"
#include "tests/media/sound/sound_handler_fixture.h"

namespace {

// Asking for scale 1000 makes the result milliseconds, the unit of the delays in the case table.
// The 64-bit value arrives as two 32-bit halves, so the high half is widened before it is shifted.
SInt64 WallNowMs() {
    TimeRecord r{};
    GetTimeBaseTime(VYGetWallClockTimeBase(), 1000, &r);
    return (static_cast<SInt64>(r.value.hi) << 32) | r.value.lo;
}

SInt64 NextIdle(IdleManager m) {
    TimeRecord r{};
    EXPECT_EQ(kErrNone, VYIdleManagerGetNextIdleTime(m, &r));
    return (static_cast<SInt64>(r.value.hi) << 32) | r.value.lo;
}

TEST(SoundSchedule, NextIdleTimeFromTheQueuedTrackTime) {
    TimeBase tb = NewTimeBase();
    ASSERT_NE(nullptr, tb);
    IdleManager manager = nullptr;
    ASSERT_EQ(kErrNone, VYIdleManagerOpen(nullptr, &manager));
    TimeRecord zero{};
    zero.scale = 600;
    SetTimeBaseStartTime(tb, &zero);
    TimeRecord stop{};
    stop.value.lo = 6000;
    stop.scale = 600;
    SetTimeBaseStopTime(tb, &stop);

    constexpr SInt64 kNever = -1, kNow = -2;
    // A wait ends one unit after the queued time less the span: 3000 - 1200 + 1 = 1801 units at
    // 600 per second, or 3001 ms, and half of that at twice the rate. A looping wrap adds its
    // position first: 6000 + 300 - 1200 + 1 = 5101. With a span of 100 the sum passes the stop
    // time of 6000, so no call is due.
    struct Case {
        const char* name;
        SInt32 segmentStart;
        Fixed rate;
        SInt64 queued;
        SInt32 wrap, span;
        UInt8 looping;
        SInt64 wantDelayMs;  // from now, or kNever / kNow
    } cases[] = {
        {"no active segment", -1, 0x10000, 3000, 0, 1200, 0, kNever},
        {"stopped", 0, 0, 3000, 0, 1200, 0, kNever},
        {"empty queue", 0, 0x10000, 0, 0, 1200, 0, kNow},
        {"refill a span before the queued time", 0, 0x10000, 3000, 0, 1200, 0, (1801 * 1000) / 600},
        {"queued to the end, not looping", 0, 0x10000, 6000, 0, 1200, 0, kNever},
        {"queued to the end, looping", 0, 0x10000, 6000, 0, 1200, 1, (4801 * 1000) / 600},
        {"wrapping: the pass after the loop point", 0, 0x10000, 6000, 300, 1200, 1, (5101 * 1000) / 600},
        {"wrapping past the stop time", 0, 0x10000, 6000, 300, 100, 1, kNever},
        {"at twice the rate", 0, 0x20000, 3000, 0, 1200, 0, (1801 * 1000) / 600 / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A zeroed instance for each case keeps state from leaking between rows; the fields not
        // set below stay zero.
        Sound3Instance s{};
        s.idleManager = manager;
        s.timeBase = tb;
        s.movieTimeScale = 600;
        s.activeSegmentStart = c.segmentStart;
        s.activeSegmentEnd = 6000;
        s.queuedTrackTime = c.queued;
        s.wrapPosition = c.wrap;
        s.scheduleAheadTime = c.span;
        s.loopingForward = c.looping;
        // The previous row left the time base running. It is stopped, put back to 0 and only then
        // started at the row's rate, so the expected delays can be counted from time 0.
        SetTimeBaseRate(tb, 0);
        SetTimeBaseValue(tb, 0, 600);
        SetTimeBaseRate(tb, c.rate);
        // Read right after the start and before the call, so that the 50 ms tolerance only has to
        // cover the time spent between the readings.
        const SInt64 before = WallNowMs();
        sound3::SetupNextIdleTimeSound3Media(&s);
        const SInt64 next = NextIdle(manager);
        if (c.wantDelayMs == kNever) {
            EXPECT_EQ(kIdleManagerNever, next);
        } else if (c.wantDelayMs == kNow) {
            EXPECT_LE(std::llabs(next - before), 50);
        } else {
            EXPECT_LE(std::llabs(next - (before + c.wantDelayMs)), 50) << next - before;
        }
    }
    VYIdleManagerDispose(manager);
    DisposeTimeBase(tb);
}

using SoundScheduleHandler = SoundHandlerTest;

TEST_F(SoundScheduleHandler, ScheduleAheadIsAtLeast2100Milliseconds) {
    Movie movie = OpenMovie(kMovieData + "pcm.mov");
    ComponentInstance mh = SoundHandlerOf(movie);
    ASSERT_NE(nullptr, mh);
    SInt32 ms = 0;
    ASSERT_EQ(kErrNone, MediaGetScheduleAheadTime(mh, &ms));
    EXPECT_GE(ms, 2100);
    EXPECT_EQ(kErrParam, MediaGetScheduleAheadTime(mh, nullptr));
    // The span the handler queues ahead is that time in the movie's scale.
    Sound3Instance* s = Instance(mh);
    // The product is widened to 64 bits before the division. At a scale of 600, for example, 2100
    // ms would be 1260 units.
    EXPECT_EQ(static_cast<SInt64>(ms) * s->movieTimeScale / 1000, s->scheduleAheadTimeBase);
}

TEST_F(SoundScheduleHandler, SpanFollowsTheRateOnlyWhenStale) {
    Movie movie = OpenMovie(kMovieData + "pcm.mov");
    ComponentInstance mh = SoundHandlerOf(movie);
    ASSERT_NE(nullptr, mh);
    Sound3Instance& s = *Instance(mh);
    s.playingForward = 1;
    s.spanStale = 0;
    // An arbitrary mark: it survives the first call only if a span that is not stale is left
    // alone, even though the rate passed is 2.0.
    s.scheduleAheadTime = 77;
    sound3::UpdateEmptyLimit(&s, 0x20000);
    EXPECT_EQ(77, s.scheduleAheadTime) << "a current span is kept";
    struct Case {
        Fixed rate;
        UInt8 forward;
    } cases[] = {{0x20000, 1}, {0, 1}, {-0x20000, 0}, {0x8000, 1}};
    // The flag is set again for each row because the call clears it. With a base of 1260 the rows
    // give 2520, 1260, 2520 and 630: rate 0 counts as 1.0, and a negative rate played backward
    // still gives a positive span.
    for (const Case& c : cases) {
        s.spanStale = 1;
        s.playingForward = c.forward;
        sound3::UpdateEmptyLimit(&s, c.rate);
        EXPECT_EQ(0, s.spanStale);
        const Fixed r = c.rate ? c.rate : 0x10000;
        const SInt64 want = static_cast<SInt64>(s.scheduleAheadTimeBase) * r / 65536 * (c.forward ? 1 : -1);
        EXPECT_EQ(want, s.scheduleAheadTime) << c.rate;
        EXPECT_GT(s.scheduleAheadTime, 0) << c.rate;
    }
}

}  // namespace
