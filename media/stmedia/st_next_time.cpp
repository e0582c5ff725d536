// The next interesting time of a media: where the next (or previous) sample, sync sample,
// partial-sync sample or change of sample description starts.
//
// The 32-bit call works on media times, the 64-bit call on decode times or, when asked and the
// media has display offsets, on display times. All lookups are component calls on the target.
// A time outside the media, or a search that finds nothing, answers -1 with status 0.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "media/stmedia/st_media_info.h"

namespace stmedia {
namespace {

enum class Axis { kMedia32, kDecode, kDisplay };

constexpr int64_t kNone = -1;

// One timeline of the media: sample lookups by time and times of samples, all on the target.
class TimeAxis {
  public:
    TimeAxis(ComponentInstance target, Axis axis) : target_(target), axis_(axis) {}

    // The sample at (decode or media) time t, or shown at display time t, and its start there.
    VYStatus SampleAt(int64_t t, uint32_t* sample, int64_t* start, int64_t* duration) const {
        switch (axis_) {
            case Axis::kMedia32: {
                if (t < INT32_MIN || t > INT32_MAX) return kErrInvalidTime;
                STSampleTimeInfo32 info{};
                if (VYStatus err = static_cast<VYStatus>(
                        MediaSTMediaTimeToSampleNum(target_, static_cast<TimeValue>(t), &info)))
                    return err;
                *sample = info.sampleNumber;
                *start = info.time;
                if (duration) *duration = info.duration;
                return kErrNone;
            }
            case Axis::kDecode: {
                STSampleTimeInfo info{};
                if (VYStatus err = StatusOf(MediaSTDecodeTimeToSampleNum(target_, &t, &info))) return err;
                *sample = info.sampleNumber;
                *start = info.decodeTime;
                if (duration) *duration = info.duration;
                return kErrNone;
            }
            case Axis::kDisplay: {
                STSampleTimeInfo info{};
                SInt64 shown = 0, shownDuration = 0;
                if (VYStatus err = static_cast<VYStatus>(
                        MediaSTDisplayTimeToSampleNum(target_, &t, &info, &shown, &shownDuration)))
                    return err;
                *sample = info.sampleNumber;
                *start = shown;
                if (duration) *duration = shownDuration;
                return kErrNone;
            }
        }
        return kErrParam;
    }

    VYStatus StartOf(uint32_t sample, int64_t* start) const {
        switch (axis_) {
            case Axis::kMedia32: {
                STSampleTimeInfo32 info{};
                if (VYStatus err = StatusOf(MediaSTSampleNumToMediaTime(target_, sample, &info))) return err;
                *start = info.time;
                return kErrNone;
            }
            case Axis::kDecode: {
                STSampleTimeInfo info{};
                if (VYStatus err = StatusOf(MediaSTSampleNumToDecodeTime(target_, sample, &info))) return err;
                *start = info.decodeTime;
                return kErrNone;
            }
            case Axis::kDisplay: {
                STSampleTimeInfo info{};
                SInt64 shown = 0;
                if (VYStatus err = static_cast<VYStatus>(
                        MediaSTSampleNumToDisplayTime(target_, sample, &info, &shown, nullptr)))
                    return err;
                *start = shown;
                return kErrNone;
            }
        }
        return kErrParam;
    }

    ComponentInstance Target() const { return target_; }
    Axis Kind() const { return axis_; }

  private:
    ComponentInstance target_;
    Axis axis_;
};

// Next sample on decode or media times.
VYStatus NextSample(const TimeAxis& axis, int64_t t, bool forward, bool edgeOK, int64_t* out) {
    uint32_t s = 0;
    int64_t start = 0, duration = 0;
    if (VYStatus err = axis.SampleAt(t, &s, &start, &duration)) return err;
    if (forward) {
        if (edgeOK && start == t) {
            *out = t;
            return kErrNone;
        }
        UInt32 count = 0;
        if (VYStatus err = StatusOf(MediaSTGetSampleCount(axis.Target(), &count))) return err;
        *out = s >= count ? kNone : start + duration;
        return kErrNone;
    }
    if (edgeOK) {
        *out = start;
        return kErrNone;
    }
    if (start <= 0) {  // nothing before the first sample
        *out = kNone;
        return kErrNone;
    }
    uint32_t previous = 0;
    int64_t previousStart = 0;
    if (VYStatus err = axis.SampleAt(start - 1, &previous, &previousStart, nullptr)) return err;
    *out = previousStart;
    return kErrNone;
}

// Next sample on display times: neighbours in display order.
VYStatus NextShownSample(const TimeAxis& axis, int64_t t, bool forward, bool edgeOK, int64_t* out) {
    uint32_t s = 0;
    int64_t shown = 0;
    if (VYStatus err = axis.SampleAt(t, &s, &shown, nullptr)) return err;
    if (edgeOK && shown == t) {
        *out = t;
        return kErrNone;
    }
    if (!forward && edgeOK) {
        *out = shown;
        return kErrNone;
    }
    SInt64 neighbourTime = 0;
    UInt32 neighbour = 0;
    if (VYStatus err = static_cast<VYStatus>(
            MediaSTSampleNumToNextDisplayTime(axis.Target(), s, forward, &neighbourTime, &neighbour)))
        return err;
    *out = neighbour == 0 ? kNone : neighbourTime;
    return kErrNone;
}

// Next sync (or partial-sync) sample. The table answers the sync samples on either side of the
// sample at t; the answer is the nearest of them that lies in the direction of travel. Going
// backward without the edge flag, the current sample's own start does not count, as for the
// next-sample search: the answer is the sync sample that starts before it.
VYStatus NextSync(const TimeAxis& axis, int64_t t, bool forward, bool edgeOK, bool partial, int64_t* out) {
    *out = kNone;
    if (partial) {
        UInt32 count = 0;
        if (VYStatus err = StatusOf(MediaSTNumPartialSyncSamples(axis.Target(), &count))) return err;
        if (count == 0) return kErrNone;
    }
    uint32_t s = 0;
    int64_t start = 0;
    if (VYStatus err = axis.SampleAt(t, &s, &start, nullptr)) return err;
    UInt32 a = 0, b = 0;
    UInt16 isSync = 0;
    const ComponentInstance target = axis.Target();
    VYStatus err = partial ? StatusOf(MediaSTSampleNumToPartialSyncSamples(target, s, forward, &a, &b, &isSync))
                        : StatusOf(MediaSTSampleNumToSyncSamples(target, s, forward, &a, &b, &isSync));
    if (err) return err;
    if (a == 0) a = b;
    if (b == 0) b = a;
    if (a == 0) return kErrNone;
    int64_t times[2] = {0, 0};
    if ((err = axis.StartOf(a, &times[0]))) return err;
    if (b == a) {
        times[1] = times[0];
    } else if ((err = axis.StartOf(b, &times[1]))) {
        return err;
    }
    int64_t best = kNone;
    for (int64_t at : times) {
        if (forward) {
            if (edgeOK && at == t) {
                *out = t;
                return kErrNone;
            }
            if (at > t && (best == kNone || at < best)) best = at;
        } else {
            const bool before = edgeOK ? at <= t : at < start;
            if (before && at > best) best = at;
        }
    }
    *out = best;
    return kErrNone;
}

// The description index of a sample (0 when the lookup fails).
uint32_t DescriptionOf(ComponentInstance target, uint32_t sample) {
    STChunkInfo info{};
    if (MediaSTSampleNumToChunkInfo(target, sample, &info) != kErrNone) return 0;
    return info.sampleDescriptionIndex;
}
uint32_t DescriptionAt(const TimeAxis& axis, int64_t t) {
    uint32_t s = 0;
    int64_t start = 0;
    if (axis.SampleAt(t, &s, &start, nullptr) != kErrNone) return 0;
    return DescriptionOf(axis.Target(), s);
}

// Next change of sample description. searchTime names the sample whose description the
// change is measured against (-1: none; the answer is the start of the sample at t).
VYStatus NextDescriptionChange(const TimeAxis& axis, int64_t t, int64_t searchTime, bool forward, bool edgeOK,
                            int64_t mediaDuration, int64_t* out) {
    *out = kNone;
    uint32_t s = 0;
    int64_t start = 0;
    if (VYStatus err = axis.SampleAt(t, &s, &start, nullptr)) return err;
    if (searchTime == -1) {
        *out = start;
        return kErrNone;
    }
    const ComponentInstance target = axis.Target();
    uint32_t x = searchTime == t ? DescriptionOf(target, s) : DescriptionAt(axis, searchTime);
    if (edgeOK && !forward) {
        if (t == mediaDuration) {
            ++x;
        } else if (start <= 0 || DescriptionAt(axis, start - 1) != x) {
            *out = start;
            return kErrNone;
        } else {
            ++x;
        }
    } else if (edgeOK && forward && t == start && (t <= 0 || DescriptionAt(axis, t - 1) != x)) {
        *out = t;
        return kErrNone;
    }
    UInt32 next = 0;
    if (VYStatus err = StatusOf(MediaSTSampleNumToNextDescription(target, s, x, forward, &next))) return err;
    UInt32 count = 0;
    if (VYStatus err = StatusOf(MediaSTGetSampleCount(target, &count))) return err;
    if (next == 0 || next > count) return kErrNone;
    return axis.StartOf(next, out);
}

// Lookup failures that mean "no such time" rather than a fault.
bool MeansNoTime(VYStatus err, bool wide) {
    return err == kErrTimeNotInTrack || err == kErrInvalidTime || err == kErrSampleNumberOutOfRange ||
           (wide && err == kErrNoSyncTable);
}

VYStatus Search(STMediaGlobals* g, const TimeAxis& axis, const TimeAxis& decodeAxis, SInt16 flags, int64_t t,
             Fixed rate, int64_t searchTime, bool wide, int64_t* out) {
    *out = kNone;
    const bool forward = rate >= 0;
    const bool edgeOK = (flags & kNextTimeEdgeOK) != 0;
    VYStatus err = kErrParam;
    if (flags & (kNextTimeMediaSample | kNextTimeStep)) {
        err = axis.Kind() == Axis::kDisplay ? NextShownSample(axis, t, forward, edgeOK, out)
                                            : NextSample(axis, t, forward, edgeOK, out);
    } else if (flags & kNextTimeSyncSample) {
        err = NextSync(axis, t, forward, edgeOK, false, out);
    } else if (wide && (flags & kNextTimePartialSyncSample)) {
        err = NextSync(axis, t, forward, edgeOK, true, out);
    } else if (flags & kNextTimeMediaEdit) {
        err = NextDescriptionChange(decodeAxis, t, searchTime, forward, edgeOK, g->mediaDuration, out);
    } else {
        return kErrParam;
    }
    if (err) {
        *out = kNone;
        return MeansNoTime(err, wide) ? kErrNone : err;
    }
    return kErrNone;
}

}  // namespace

VYStatus NextInterestingTime(STMediaGlobals* g, SInt16 flags, TimeValue time, Fixed rate,
                                    TimeValue* interestingTime, TimeValue* /*unused*/, TimeValue searchTime) {
    if (!interestingTime) return kErrParam;
    const TimeAxis axis(g->refs.target, Axis::kMedia32);
    int64_t answer = kNone;
    VYStatus err = Search(g, axis, axis, flags, time, rate, searchTime, false, &answer);
    if (!err && (answer < INT32_MIN || answer > INT32_MAX)) {
        answer = kNone;
        err = kErrValueDoesNotFit32;
    }
    *interestingTime = static_cast<TimeValue>(answer);
    return err;
}

VYStatus NextInterestingTime64(STMediaGlobals* g, Boolean displayTimes, SInt16 flags,
                                      const TimeValue64* time, Fixed rate, TimeValue64* interestingTime,
                                      TimeValue64* /*unused*/, const TimeValue64* searchTime) {
    if (!interestingTime) return kErrParam;
    *interestingTime = kNone;
    if (!time) return kErrParam;
    const TimeAxis decode(g->refs.target, Axis::kDecode);
    const TimeAxis display(g->refs.target, Axis::kDisplay);
    const bool shown = displayTimes && g->hasDisplayOffsets;
    int64_t answer = kNone;
    VYStatus err = Search(g, shown ? display : decode, decode, flags, *time, rate, searchTime ? *searchTime : -1,
                       true, &answer);
    *interestingTime = answer;
    return err;
}

}  // namespace stmedia
