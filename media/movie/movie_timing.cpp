// Time slaving of child movies to the parent track, their active segments, the cuts by 'clpb' and
// 'clpd', and the time-base-changed notice.
#include <algorithm>
#include <cstdint>

#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/moviecontroller_types.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

constexpr SInt32 kTimeBaseSlavedFlag = 4;
// The time of interest is looked for in the whole child, whatever its active segment.
constexpr SInt16 kNextTimeIgnoreActiveSegment = static_cast<SInt16>(0x8000);

// value in scale `from`, in scale `to`, 64-bit.
SInt64 Rescale(SInt64 value, SInt64 from, SInt64 to) {
    if (from <= 0 || to <= 0) return value;
    TimeRecord t{Int64ToWide(value), static_cast<VYTimeScale>(from), nullptr};
    ConvertTimeScale(&t, static_cast<VYTimeScale>(to));
    return WideToInt64(t.value);
}

bool EditOf(G* g, const ChildMovieRecord* r, TrackEditInfo* info) {
    SInt32 index = 0;
    if (GetTrackEditIndex(g->track, r->sampleTrackStart, &index) != kErrNone || index == 0) return false;
    return GetTrackEditInfo(g->track, index, info) == kErrNone && info->mediaTime != -1;
}

// The child plays only [start, start + duration) of its time line; start -1: all of it. Its
// controller is told (the selection, then play-selection), so that it keeps to the segment when it
// plays the child; the segment is then set on the movie as well, since a stopped controller leaves
// the whole movie active.
void SetChildSegment(ChildMovieRecord* r, TimeValue start, TimeValue duration) {
    if (!r->movie) return;
    if (r->controller && start == -1) {
        MCDoAction(r->controller, kMCActionSetPlaySelection, reinterpret_cast<void*>(static_cast<intptr_t>(0)));
    } else if (r->controller) {
        const VYTimeScale scale = GetMovieTimeScale(r->movie);
        TimeRecord begin{Int64ToWide(start), scale, nullptr};
        TimeRecord length{Int64ToWide(duration), scale, nullptr};
        MCDoAction(r->controller, kMCActionSetSelectionBegin, &begin);
        MCDoAction(r->controller, kMCActionSetSelectionDuration, &length);
        MCDoAction(r->controller, kMCActionSetPlaySelection, reinterpret_cast<void*>(static_cast<intptr_t>(1)));
    }
    SetMovieActiveSegment(r->movie, start, duration);
}

}  // namespace

TimeValue ChildTimeOf(G* g, const ChildMovieRecord* r, SInt64 parentTime) {
    const SInt64 offset = WideToInt64(r->timeOffset.value);
    return static_cast<TimeValue>(static_cast<UInt32>(
        Rescale(parentTime - offset, GetMovieTimeScale(g->parentMovie), GetMovieTimeScale(r->movie))));
}

void UpdateActiveSegment(G* g, ChildMovieRecord* r) {
    TrackEditInfo edit{};
    if (!EditOf(g, r, &edit)) {
        SetChildSegment(r, 0, 0);
        return;
    }
    const SInt64 segStart = g->activeSegmentStart == -1 ? 0 : g->activeSegmentStart;
    const SInt64 segEnd = g->activeSegmentStart == -1 ? GetTrackDuration64(g->track)
                                                      : static_cast<SInt64>(g->activeSegmentStart) +
                                                            g->activeSegmentDuration;
    const SInt64 lo = std::max({edit.trackStart, segStart, static_cast<SInt64>(r->sampleTrackStart)});
    const SInt64 hi = std::min({edit.trackStart + edit.trackDuration, segEnd, static_cast<SInt64>(r->sampleTrackEnd)});
    const TimeValue start = ChildTimeOf(g, r, lo);
    SetChildSegment(r, start, hi > lo ? ChildTimeOf(g, r, hi) - start : 0);
}

void UpdateTimeSlaving(G* g, ChildMovieRecord* r, bool reset) {
    if (!r || !r->movie || !g->parentMovie) return;
    TimeBase parent = GetMovieTimeBase(g->parentMovie);
    TimeBase child = GetMovieTimeBase(r->movie);
    TrackEditInfo edit{};
    if (!EditOf(g, r, &edit)) {
        r->edited = 1;
        SetChildSegment(r, 0, 0);
        return;
    }
    const VYTimeScale parentScale = GetMovieTimeScale(g->parentMovie);
    const SInt64 offset = edit.trackStart + Rescale(static_cast<SInt64>(r->sampleMediaTime) - edit.mediaTime,
                                                    GetMediaTimeScale(g->media), parentScale);
    r->timeOffset = TimeRecord{Int64ToWide(offset), parentScale, nullptr};
    r->editRate = edit.mediaRate;
    if (!r->slaveTime) {
        r->timeBaseSlaved = 0;
        if (reset) {
            SetTimeBaseMasterTimeBase(child, nullptr, nullptr);
            SetTimeBaseRate(child, 0);
            SetChildSegment(r, -1, 0);
            SetMovieTimeValue(r->movie, 0);
        }
        return;
    }
    if (r->audioFormat.mSampleRate > 0)
        r->frameOffset = static_cast<Float64>(offset) / parentScale * r->audioFormat.mSampleRate;
    const Fixed oldRate = r->slaveRate;
    r->slaveRate = r->editRate;
    // A child shorter than its sample is slowed to last as long as the sample.
    const VYTimeScale childScale = GetMovieTimeScale(r->movie);
    const SInt64 larger = std::max<SInt64>(childScale, parentScale);
    const SInt64 a = Rescale(FixMul(r->childDuration, r->editRate), childScale, larger);
    const SInt64 b = Rescale(static_cast<SInt64>(r->sampleTrackEnd) - r->sampleTrackStart, parentScale, larger);
    if (a < b && b > 0)
        r->slaveRate = static_cast<Fixed>((static_cast<float>(a) / static_cast<float>(b)) * 65536.0f);
    if ((!r->timeBaseSlaved || r->slaveRate != oldRate) && r->loadState >= kMovieLoadStateLoaded) {
        SetTimeBaseFlags(child, GetTimeBaseFlags(child) | kTimeBaseSlavedFlag);
        wide scaled = Int64ToWide(offset);
        CompMulDiv(&scaled, r->slaveRate, 0x10000);
        const TimeRecord zero{scaled, parentScale, parent};
        SetTimeBaseMasterTimeBase(child, parent, &zero);
        SetTimeBaseRate(child, r->slaveRate);
        SetTimeBaseMasterTimeBase(child, parent, &zero);
        GetTimeBaseStatus(child, nullptr);
        r->timeBaseSlaved = 1;
    }
    UpdateActiveSegment(g, r);
}

void ChildTracksFollowRate(G* g, ChildMovieRecord* r) {
    // Tracks that decode inside the render calls play where the pulls' time stamps say, which is the
    // child's time: a rate would move their start to where the clock stood, to its precision.
    if (!r || !r->movie || !r->slaveTime || !r->timeBaseSlaved || g->synchronousSound) return;
    // The child's time runs with the parent's, but nothing tells its tracks: once the child has
    // started they hear the rate it plays at, as a movie's own rate change tells them. Before its
    // start nothing of it is rendered (its audio begins at its time zero), so a sound track that
    // began there would place its start at a render that never comes.
    TimeBase tb = GetMovieTimeBase(r->movie);
    TimeRecord now{};
    GetTimeBaseStatus(tb, &now);
    if (WideToInt64(now.value) < 0) return;
    const Fixed rate = GetTimeBaseEffectiveRate(tb);
    for (SInt32 i = 1, n = GetMovieTrackCount(r->movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(r->movie, i);
        Media m = t && GetTrackEnabled(t) ? GetTrackMedia(t) : nullptr;
        if (ComponentInstance h = m ? GetMediaHandler(m) : nullptr) MediaRateChanged(h, rate);
    }
}

void CutChild(G* g, ChildMovieRecord* r, VYAtomContainer sample) {
    if (!r || !r->movie || !sample) return;
    if (!r->editState) {
        if (GetMovieLoadState(r->movie) < kMovieLoadStatePlayable) return;
        r->editState = NewMovieEditState(r->movie);
        if (!r->editState) return;
    }
    if (r->clipsCut) return;
    MovieSampleSettings s{};
    if (ReadSampleSettings(sample, &s) != kErrNone) return;
    const VYTimeScale scale = GetMovieTimeScale(r->movie);
    const SInt64 b = s.hasClipBegin ? Rescale(s.clipBegin.value, s.clipBegin.scale, scale) : 0;
    const SInt64 d = s.hasClipDuration ? Rescale(s.clipDuration.value, s.clipDuration.scale, scale) : -1;
    if (b > 0 && b <= 0x7FFFFFFF) DeleteMovieSegment(r->movie, 0, static_cast<TimeValue>(b));
    const TimeValue duration = GetMovieDuration(r->movie);
    if (d >= 0 && d < duration) DeleteMovieSegment(r->movie, static_cast<TimeValue>(d), duration - static_cast<TimeValue>(d));
    r->clipsCut = 1;
    if (r->loadState >= kMovieLoadStatePlayable) r->childDuration = GetMovieDuration(r->movie);
    (void)g;
}

VYStatus SetActiveSegment(G* g, TimeValue start, TimeValue duration) {
    g->activeSegmentStart = start;
    g->activeSegmentDuration = duration;
    UpdateTimeSlaving(g, g->curMovie, false);
    UpdateTimeSlaving(g, g->nextMovie, true);
    return kErrNone;
}

VYStatus TimeBaseChanged(G* g) {
    if (g->curMovie && g->curMovie->movie)
        for (SInt32 i = 1, n = GetMovieTrackCount(g->curMovie->movie); i <= n; ++i)
            if (ComponentInstance h = GetMediaHandler(GetTrackMedia(GetMovieIndTrack(g->curMovie->movie, i))))
                MediaTimeBaseChanged(h);
    return kErrNone;
}

}  // namespace moviemedia

namespace moviemedia {

VYStatus GetNextStepTime(G* g, SInt16 flags, TimeValue m, TimeValue* out, Fixed rate) {
    if (out) *out = -1;
    if (!out) return kErrParam;
    if (g->parentMovie && g->track) {
        TimeRecord now{};
        const TimeValue t = GetMovieTime(g->parentMovie, &now);
        EnsureMovie(g, TrackTimeToMediaTime(t, g->track), &now, false);
    }
    ChildMovieRecord* r = g->curMovie;
    // Steps go into the child only when the sample asks for it and the child follows the track.
    if (!r || !r->movie || !r->enableFrameStepping || !r->slaveTime || m < r->sampleMediaTime ||
        m > r->sampleMediaEnd)
        return kErrBadComponentSelector;
    const VYTimeScale mediaScale = GetMediaTimeScale(g->media), childScale = GetMovieTimeScale(r->movie);
    const auto c = static_cast<TimeValue>(Rescale(m, mediaScale, childScale));
    constexpr OSType kVisual = FourCC("eyes");
    TimeValue next = -1;
    GetMovieNextInterestingTime(r->movie, static_cast<SInt16>(flags | kNextTimeIgnoreActiveSegment), 1, &kVisual, c,
                                rate, &next, nullptr);
    if (next < 0 && GetMoviesError() == kErrTrackNotInMovie) {
        // Nothing to see in the child: a quarter of a second at a time, to its end.
        const TimeValue step = std::max<TimeValue>(1, childScale / 4);
        if (rate < 0)
            next = std::max<TimeValue>(0, c - step);
        else if (static_cast<UInt32>(c) <= static_cast<UInt32>(r->childDuration))
            next = c + step;
    }
    if (next >= 0) *out = static_cast<TimeValue>(Rescale(next, childScale, mediaScale));
    return kErrNone;
}

}  // namespace moviemedia
