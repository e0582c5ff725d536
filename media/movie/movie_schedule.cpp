// Keeping the current and the next child in step with the parent's time, activating a child, the
// empty-edit call and the two queries of the current child.
#include <algorithm>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

// Keeps two child records, curMovie and nextMovie, in step with the parent's time. EnsureMovie
// does the main work: it reloads children whose place in the track was edited, closes those too
// far from the present time, switches to the child that covers it, and opens the following one
// within its lead time. ActivateMovie hands a child that becomes current the track's port,
// graphics mode, sound and placement, or sets up a text message while the child is not playable.
// EnterEmptyEdit does the closing part alone. The property queries run EnsureMovie first when
// there is a parent movie and a track, so they answer for the parent's present time.
constexpr OSType kGoingPrivate = FourCC("isgo");
constexpr SInt32 kMaxSampleBytes = 1 << 20;
// The largest signed 32-bit time; sums made in 64 bits are capped here before they are used as a
// TimeValue.
constexpr SInt64 kMaxTime = 0x7FFFFFFF;

// Works on a copy, so the caller's record keeps its own scale.
UInt32 ParentTime(G* g, const TimeRecord* now) {
    TimeRecord t = *now;
    ConvertTimeScale(&t, GetMovieTimeScale(g->parentMovie));
    return static_cast<UInt32>(WideToInt64(t.value));
}

// The lead time of a sample, in parent units, computed wide and bounded: 'prer' comes from the file.
SInt64 Lead(G* g, SInt32 seconds) {
    // With a parent scale of 600, 15 seconds give 9000. Negative seconds count as 0.
    const SInt64 w = static_cast<SInt64>(GetMovieTimeScale(g->parentMovie)) * std::max<SInt32>(seconds, 0);
    return std::min(w, kMaxTime);
}

// The end belongs to the span for the current child but not for the next one. With spans 0 to 600
// and 600 to 1200, both match at t = 600, and the current child stays until t passes 600.
bool InSpan(const ChildMovieRecord* r, UInt32 t, bool current) {
    const auto start = static_cast<UInt32>(r->sampleTrackStart);
    const auto end = static_cast<UInt32>(r->sampleTrackEnd);
    return start <= t && (current ? t <= end : t < end);
}

// Leaving the span and being closed are separate steps. A child just outside its span has its
// 'isgo' entry set to 0 but stays open, so a return to it needs no reload; it is closed only once
// t is also outside the lead window.
void ForgetIfGone(G* g, ChildMovieRecord* r, UInt32 t, bool current) {
    if (!r) return;
    if (r->movie && !InSpan(r, t, current)) VYSetMoviePrivateInfo(r->movie, kGoingPrivate, 0);
    if (OutOfWindow(g, r, t)) CloseChildMovie(g, r);
}

// Whether the track still shows the record's sample where it did.
bool Stale(G* g, const ChildMovieRecord* r) {
    if (TrackTimeToMediaTime(r->sampleTrackStart, g->track) != r->sampleMediaTime) return true;
    TimeValue64 edge = -1;
    // Looks for the next edit after the sample's start. For a sample at 0 to 600, an edit at 300
    // means it was cut short, so it is stale, while one at 600 is just its end. No edit found also
    // counts as stale.
    GetTrackNextInterestingTime(g->track, kNextTimeTrackEdit, r->sampleTrackStart, 0x10000, &edge,
                                nullptr);
    return edge < 0 || edge < r->sampleTrackEnd;
}

// The sample at a media time, as a new container.
VYAtomContainer SampleAt(G* g, TimeValue mediaTime, SInt32* number) {
    // The handle itself serves as the atom container. The caller must dispose of it; null means
    // the sample could not be read or is not a valid container.
    Handle h = NewHandle(0);
    if (!h) return nullptr;
    SInt32 size = 0;
    TimeValue at = 0;
    if (GetMediaSample(g->media, h, kMaxSampleBytes, &size, mediaTime, &at, nullptr, nullptr, nullptr, 1, nullptr,
                       nullptr) != kErrNone ||
        VYValidateAtomContainer(h) != kErrNone) {
        DisposeHandle(h);
        return nullptr;
    }
    if (number) {
        // Looks up at, the sample's own time, and not mediaTime, which may fall in the middle of
        // it. A failed lookup gives 0.
        SInt64 n = 0;
        *number = MediaDecodeTimeToSampleNum(g->media, at, &n, nullptr, nullptr) == kErrNone ? static_cast<SInt32>(n)
                                                                                              : 0;
    }
    return h;
}

// A child with 'slgr' draws its tracks in the track's graphics mode; a mode set on the track is
// given to the base again without the parent hearing of it.
void FollowGraphicsMode(G* g, ChildMovieRecord* r) {
    SInt32 mode = g->graphicsMode;
    RGBColor color = g->opColor;
    // A mode given through SetGraphicsMode wins; only without one is the delegate asked.
    if (!g->graphicsModeSet) MediaGetGraphicsMode(g->delegate, &mode, &color);
    if (r->slaveGraphics)
        for (SInt32 i = 1, n = GetMovieTrackCount(r->movie); i <= n; ++i)
            if (ComponentInstance h = GetMediaHandler(GetTrackMedia(GetMovieIndTrack(r->movie, i))))
                MediaSetGraphicsMode(h, mode, &color);
    if (g->graphicsModeSet) {
        VYSetMoviePrivateInfo(g->parentMovie, FourCC("dbcs"), 1);
        MediaSetGraphicsMode(g->base, g->graphicsMode, &g->opColor);
        VYSetMoviePrivateInfo(g->parentMovie, FourCC("dbcs"), 0);
    }
}

// What a 'slgr' child uncovers lies in the track the parent composes: the child erases none of it.
VYStatus UncoverNothing(Movie, RgnHandle, RefConType) {
    return kErrNone;
}

}  // namespace

// The window is the sample's span widened by the lead on both sides. With scale 600, a span of 600
// to 1200 and one second of lead, it runs from 0 to 1800. instantiateImmediately keeps a child
// open however early it is, but a child past the upper bound still counts as outside.
bool OutOfWindow(G* g, const ChildMovieRecord* r, UInt32 t) {
    const SInt64 w = Lead(g, r->prerollSeconds);
    const SInt64 lower = std::max<SInt64>(0, static_cast<SInt64>(static_cast<UInt32>(r->sampleTrackStart)) - w);
    const SInt64 upper = std::min<SInt64>(kMaxTime, static_cast<SInt64>(static_cast<UInt32>(r->sampleTrackEnd)) + w);
    return (static_cast<SInt64>(t) < lower && !g->instantiateImmediately) || static_cast<SInt64>(t) > upper;
}

void ActivateMovie(G* g, ChildMovieRecord* r) {
    if (!r) return;
    if (r->loadState < kMovieLoadStatePlayable) {
        // An existing message is kept; only an empty slot is filled from the sample's alternate
        // text.
        if (!g->message && r->sampleContainer)
            GetStringProperty(r->sampleContainer, kMovieMediaAltTextAtom, &g->message);
    } else {
        r->edited = 0;
        // A playable child replaces the text, so the message and the sample number it came from
        // are dropped together.
        DisposeHandle(g->message);
        g->message = nullptr;
        g->messageSampleNumber = 0;
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GetMovieGWorld(r->movie, &port, &device);
        // A child that already has the right port gets no new one, so it is invalidated as a whole
        // instead, to be drawn afresh.
        if (port == g->port && device == g->device)
            InvalidateMovieRegion(r->movie, nullptr);
        else
            SetMovieGWorld(r->movie, g->port, g->device);
        MediaSetScreenLock(g->delegate, g->screenLock);
        FollowGraphicsMode(g, r);
        SetMovieCoverProcs(r->movie, r->slaveGraphics ? UncoverNothing : nullptr, nullptr,
                           reinterpret_cast<RefConType>(g->self));
        g->activatedThisIdle = 1;
        // The counterpart of ForgetIfGone, which sets the entry back to 0 when the time leaves the
        // child's span.
        VYSetMoviePrivateInfo(r->movie, kGoingPrivate, 1);
        ActivateChildSound(g, r);
    }
    // Placed in both cases, so a child that is not yet playable still positions its track.
    // UpdateSpatial leaves its fit out until then.
    PlaceChild(g, r);
}

// m is the media time that belongs to now, or -1 when the track shows nothing there. allowNext is
// false for callers that want only the current child. A missing track, media, parent or time is
// not an error; nothing is done.
VYStatus EnsureMovie(G* g, TimeValue m, const TimeRecord* now, bool allowNext) {
    if (!g->track || !g->media || !g->parentMovie || !now) return kErrNone;
    const UInt32 t = ParentTime(g, now);
    // Children whose sample the track no longer shows where it did are loaded again.
    if (g->curMovie && g->curMovie->edited) {
        // The edited flag only asks for this check. If the sample still lies where it did, the
        // flag is cleared and the child stays open. Otherwise GetMovieAtMediaTime is called with
        // the parent time t, not m, and with 0 for the current child or 1 for the next.
        if (Stale(g, g->curMovie)) {
            GetMovieAtMediaTime(g, static_cast<TimeValue>(t), 0, 0, nullptr);
            ActivateMovie(g, g->curMovie);
        } else {
            g->curMovie->edited = 0;
        }
    }
    if (g->nextMovie && g->nextMovie->edited) {
        if (Stale(g, g->nextMovie))
            GetMovieAtMediaTime(g, static_cast<TimeValue>(t), 1, 0, nullptr);
        else
            g->nextMovie->edited = 0;
    }
    // The movie's last instant shows the last sample.
    if (static_cast<TimeValue>(t) == GetMovieDuration(g->parentMovie) && t > 0)
        m = TrackTimeToMediaTime(static_cast<TimeValue>(t - 1), g->track);
    ForgetIfGone(g, g->nextMovie, t, false);
    // In an empty edit nothing is loaded as current; the old child is only let go. The search for
    // the next child below still runs, so it can open before the gap ends.
    if (m == -1) {
        ForgetIfGone(g, g->curMovie, t, true);
    } else if (!g->curMovie || !InSpan(g->curMovie, t, true)) {
        // Remembered before the children change, to be compared once the new one is in place.
        const UInt8 opaque = g->trackOpaque;
        // The child opened ahead takes over without another load. The old one is closed first, and
        // nextMovie is cleared so that one record never sits in both slots.
        if (g->nextMovie && InSpan(g->nextMovie, t, false)) {
            CloseChildMovie(g, g->curMovie);
            g->curMovie = g->nextMovie;
            g->nextMovie = nullptr;
            ActivateMovie(g, g->curMovie);
            return kErrNone;
        }
        const SInt32 shownSample = g->messageSampleNumber;
        GetMovieAtMediaTime(g, static_cast<TimeValue>(t), 0, 0, nullptr);
        // A load was tried but left no child. The sample is read directly for its alternate text
        // and region, so the track still has a message and its proper place.
        if (!g->curMovie && g->childLoadAttempted == 1) {
            SInt32 number = 0;
            if (VYAtomContainer sample = SampleAt(g, m, &number)) {
                if (GetStringProperty(sample, kMovieMediaAltTextAtom, &g->message) == kErrNone && g->message)
                    g->messageSampleNumber = number;
                // The track is placed by the sample's region even without a child.
                auto* placeholder = reinterpret_cast<ChildMovieRecord*>(NewPtrClear(sizeof(ChildMovieRecord)));
                MovieSampleSettings s{};
                // The record was allocated cleared, so its movie is null and its load state 0.
                // UpdateSpatial then uses the region's plain size, without any fit. It lives only
                // for this one PlaceChild call.
                if (placeholder && ReadSampleSettings(sample, &s) == kErrNone) {
                    placeholder->owner = g;
                    placeholder->regionTop = s.regionTop;
                    placeholder->regionLeft = s.regionLeft;
                    placeholder->regionWidth = s.regionWidth;
                    placeholder->regionHeight = s.regionHeight;
                    placeholder->hasPosition = s.hasPosition;
                    placeholder->hasSize = s.hasSize;
                    placeholder->fit = s.fit;
                    PlaceChild(g, placeholder);
                }
                DisposePtr(reinterpret_cast<Ptr>(placeholder));
                VYDisposeAtomContainer(sample);
            }
        } else if (g->curMovie) {
            ActivateMovie(g, g->curMovie);
        }
        // The sample number tells whether the text on show has changed, so an unchanged message
        // causes no redraw.
        if (g->messageSampleNumber != shownSample) MediaForceUpdate(g->delegate, 1);
        // Starts as the old answer, so a failed query reads as no change.
        UInt8 nowOpaque = opaque;
        if (MediaGetTrackOpaque(g->delegate, &nowOpaque) == kErrNone && nowOpaque != opaque)
            TrackCompositingChanged(g->track);
        return kErrNone;
    }
    // The next child, opened within its lead time in the rate's direction.
    if (!allowNext || g->nextMovie || (g->rate == 0 && g->prerollDepth == 0 && !g->instantiateImmediately))
        return kErrNone;
    TimeValue64 n = -1;
    // The rate is a 16.16 Fixed: 0x10000 is 1.0 and searches forward, its negative backward. A
    // rate of 0 searches forward.
    GetTrackNextInterestingTime(g->track, kNextTimeMediaSample, t, g->rate < 0 ? -0x10000 : 0x10000, &n, nullptr);
    if (n < 0 || n > kMaxTime) return kErrNone;
    const TimeValue nextMedia = TrackTimeToMediaTime(static_cast<TimeValue>(n), g->track);
    if (!g->instantiateImmediately && !g->nextPrerollFetched) {
        if (nextMedia == -1) return kErrNone;
        // Used when the sample cannot be read. The fetched flag keeps the sample from being read
        // again on every call while the time is still too far off.
        g->nextPrerollSeconds = 15;
        if (VYAtomContainer sample = SampleAt(g, nextMedia, nullptr)) {
            MovieSampleSettings s{};
            if (ReadSampleSettings(sample, &s) == kErrNone) g->nextPrerollSeconds = s.prerollSeconds;
            VYDisposeAtomContainer(sample);
        }
        g->nextPrerollFetched = 1;
    }
    if (!g->instantiateImmediately) {
        // The distance is measured along the direction of play, so it is positive both ways: t =
        // 1000, n = 4000 forward and t = 4000, n = 1000 backward both give 3000. With scale 600
        // and 5 seconds of lead, 3000 is just close enough.
        const SInt64 ahead = g->rate < 0 ? static_cast<SInt64>(t) - n : n - static_cast<SInt64>(t);
        if (ahead > Lead(g, g->nextPrerollSeconds)) return kErrNone;
    }
    // Tested again because instantiateImmediately, or seconds fetched earlier, skip the first test
    // for -1.
    if (nextMedia != -1) {
        GetMovieAtMediaTime(g, static_cast<TimeValue>(n), 1, 0, nullptr);
        // The seconds belonged to the sample just requested, so the following one must be read
        // anew.
        g->nextPrerollFetched = 0;
    }
    return kErrNone;
}

// Takes the time from the parent movie itself, since no time is passed in. Children still within
// their lead window stay open.
VYStatus EnterEmptyEdit(G* g) {
    if (!g->parentMovie) return kErrNone;
    const auto t = static_cast<UInt32>(GetMovieTime(g->parentMovie, nullptr));
    ForgetIfGone(g, g->curMovie, t, true);
    ForgetIfGone(g, g->nextMovie, t, false);
    return kErrNone;
}

namespace {

// The current child for the parent's present time, or null.
ChildMovieRecord* CurrentChild(G* g) {
    if (!g->parentMovie || !g->track) return g->curMovie;
    TimeRecord now{};
    const TimeValue t = GetMovieTime(g->parentMovie, &now);
    // Passing false for allowNext keeps a query from opening the next child as a side effect.
    EnsureMovie(g, TrackTimeToMediaTime(t, g->track), &now, false);
    return g->curMovie && g->curMovie->movie ? g->curMovie : nullptr;
}

}  // namespace

// value must have room for the property's type: a Rect, a TimeValue, a MatrixRecord, a time scale
// or a Handle. memcpy is used because value is untyped and may not be aligned. The child is looked
// up before value is checked, so a missing child is reported first.
VYStatus GetCurrentMovieProperty(G* g, OSType property, void* value) {
    ChildMovieRecord* r = CurrentChild(g);
    if (!r) return kErrInvalidMovie;
    if (!value) return kErrParam;
    Movie m = r->movie;
    switch (property) {
        case FourCC("natb"): {
            Rect bounds{};
            GetMovieNaturalBoundsRect(m, &bounds);
            std::memcpy(value, &bounds, sizeof bounds);
            return kErrNone;
        }
        case FourCC("dura"): {
            const TimeValue d = GetMovieDuration(m);
            std::memcpy(value, &d, sizeof d);
            return kErrNone;
        }
        case FourCC("mtrx"): {
            MatrixRecord matrix{};
            GetMovieMatrix(m, &matrix);
            std::memcpy(value, &matrix, sizeof matrix);
            return kErrNone;
        }
        case FourCC("timv"): {
            const TimeValue now = GetMovieTime(m, nullptr);
            std::memcpy(value, &now, sizeof now);
            return kErrNone;
        }
        case FourCC("tims"): {
            const VYTimeScale scale = GetMovieTimeScale(m);
            std::memcpy(value, &scale, sizeof scale);
            return kErrNone;
        }
        // Gives a new handle, which the caller must dispose of, with one big-endian 32-bit ID per
        // track. Three tracks make 12 bytes, with the second track's ID at offset 4.
        case FourCC("tlst"): {
            const SInt32 count = GetMovieTrackCount(m);
            Handle ids = NewHandle(static_cast<Size>(count) * 4);
            if (!ids) return kErrMemFull;
            for (SInt32 i = 1; i <= count; ++i)
                StoreBE32(*ids + 4 * (i - 1), static_cast<UInt32>(GetTrackID(GetMovieIndTrack(m, i))));
            std::memcpy(value, &ids, sizeof ids);
            return kErrNone;
        }
        default:
            return kErrParam;
    }
}

// trackID is an ID as listed by 'tlst', not an index. The one property answered is 'mtyp', copied
// out in native byte order, unlike the IDs in that list.
VYStatus GetCurrentTrackProperty(G* g, SInt32 trackID, OSType property, void* value) {
    ChildMovieRecord* r = CurrentChild(g);
    if (!r) return kErrInvalidMovie;
    Track t = GetMovieTrack(r->movie, trackID);
    if (!t) return kErrInvalidTrack;
    if (property != FourCC("mtyp") || !value) return kErrParam;
    OSType type = 0;
    GetMediaHandlerDescription(GetTrackMedia(t), &type, nullptr, nullptr);
    std::memcpy(value, &type, sizeof type);
    return kErrNone;
}

}  // namespace moviemedia
