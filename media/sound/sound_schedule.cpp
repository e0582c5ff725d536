// The time-base side of the sound queue: the next idle time given to the idle manager, the
// queuing span, loading into RAM and the schedule-ahead time.
#include <climits>

#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/media_glue.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"

namespace sound3 {

namespace {

// The least schedule-ahead time this handler reports, in milliseconds: reads of a chunk
// must have time to arrive before the audio context needs it.
constexpr SInt32 kMinimumScheduleAheadMilliseconds = 2100;

SInt64 Value64(const TimeRecord& r) {
    return (static_cast<SInt64>(r.value.hi) << 32) | r.value.lo;
}

}  // namespace

VYStatus GetScheduleAheadTime(S* s, SInt32* milliseconds) {
    if (!milliseconds) return kErrParam;
    const VYStatus r = MediaGetScheduleAheadTime(s->baseMedia, milliseconds);
    if (r != kErrNone) return r;
    if (*milliseconds < kMinimumScheduleAheadMilliseconds) *milliseconds = kMinimumScheduleAheadMilliseconds;
    return kErrNone;
}

VYStatus LoadIntoRam(S* s, TimeValue time, TimeValue duration, SInt32 flags) {
    if (flags < 0) return kErrNone;
    s->loadingIntoRam = 1;
    if (flags & (0x8 | 0x10)) duration = 2 * s->mediaTimeScale;
    return MediaLoadIntoRam(s->baseMedia, time, duration, flags);
}

VYStatus LoadIntoRamComplete(S* s) {
    const VYStatus r = MediaLoadIntoRamComplete(s->baseMedia);
    s->loadingIntoRam = 0;
    return r;
}

void UpdateScheduleAheadBase(S* s) {
    SInt32 milliseconds = 0;
    if (MediaGetScheduleAheadTime(s->self ? s->self : s->baseMedia, &milliseconds) != kErrNone) milliseconds = 0;
    s->spanStale = 0;
    SInt64 ahead = milliseconds;
    if (s->movieTimeScale != 1000) ahead = s->movieTimeScale > 0 ? ahead * s->movieTimeScale / 1000 : 0;
    s->scheduleAheadTimeBase = static_cast<SInt32>(ahead);
}

void UpdateEmptyLimit(S* s, Fixed rate) {
    if (!s->spanStale) return;
    UpdateScheduleAheadBase(s);
    SInt32 span = FixMul(s->scheduleAheadTimeBase, rate != 0 ? rate : 0x10000);
    if (!s->playingForward) span = -span;
    s->scheduleAheadTime = span;
}

void SetupNextIdleTimeSound3Media(S* s) {
    IdleManager manager = s->idleManager;
    if (!manager) return;
    TimeBase tb = s->timeBase;
    const Fixed rate = tb ? GetTimeBaseEffectiveRate(tb) : 0;
    if (s->activeSegmentStart < 0 || rate == 0) {
        VYIdleManagerSetNextIdleTimeNever(manager);
        return;
    }
    const SInt64 span = s->scheduleAheadTime;
    const SInt32 scale = s->movieTimeScale;
    SInt64 t = 0;
    if (s->wrapPosition) {
        TimeRecord r{};
        const SInt64 start = GetTimeBaseStartTime(tb, scale, &r);
        const SInt64 stop = GetTimeBaseStopTime(tb, scale, &r);
        t = stop + (s->wrapPosition - start - span) + 1;
        if (stop < t || stop <= s->wrapPosition) {
            VYIdleManagerSetNextIdleTimeNever(manager);
            return;
        }
    } else {
        const SInt64 q = s->queuedTrackTime;
        if (q == 0) {
            VYIdleManagerSetNextIdleTimeNow(manager);
            return;
        }
        if (q >= s->activeSegmentEnd) {
            if (!s->loopingForward) {
                VYIdleManagerSetNextIdleTimeNever(manager);
                return;
            }
            TimeRecord r{};
            t = GetTimeBaseStopTime(tb, scale, &r) - span + 1;
        } else {
            t = q - span + 1;
        }
    }
    if (t == INT32_MAX) {
        VYIdleManagerSetNextIdleTimeNever(manager);
        return;
    }
    if (rate < 0) t = s->activeSegmentEnd - t;
    TimeRecord when{};
    when.value.hi = static_cast<SInt32>(t >> 32);
    when.value.lo = static_cast<UInt32>(t);
    when.scale = scale;
    when.base = tb;
    ConvertTime(&when, VYGetWallClockTimeBase());
    ConvertTimeScale(&when, 1000);
    if (Value64(when) < 0)
        VYIdleManagerSetNextIdleTimeNow(manager);
    else
        VYIdleManagerSetNextIdleTime(manager, &when);
}

}  // namespace sound3
