// Track load settings, media play hints and language, the track offset, track data sizes and
// the movie's redraw bounds.
#include <algorithm>
#include <limits>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/movies_internal.h"

namespace {

constexpr OSType kLoadAtom = FourCC("load");
// The four fields are 4 bytes each and big-endian. GetTrackLoadSettings and SetTrackLoadSettings
// both index them as 4 * i, so their order is fixed.
constexpr size_t kLoadAtomSize = 16;  // preload time, preload duration, flags, hints

// The calls below check the reference through a public call, which sets the movie error.
TrackRecord* liveTrack(Track track) {
    return GetTrackMovie(track) ? track : nullptr;
}
MediaRecord* liveMedia(Media media) {
    return GetMediaTrack(media) ? media : nullptr;
}
MovieRecord* liveMovie(Movie movie) {
    // Called only for the error it leaves behind. The time scale itself is not looked at.
    GetMovieTimeScale(movie);
    return GetMoviesError() == kErrNone ? movie : nullptr;
}

// The pointer leads into the track's layout, so don't keep it across anything that adds a slot.
// Slots marked known are passed over even if their type matches.
RawAtom* findLoadAtom(TrackRecord* t) {
    for (AtomSlot& slot : t->layout)
        if (!slot.known && slot.raw.type == kLoadAtom) return &slot.raw;
    return nullptr;
}

// A handler that has the movie-complete record hears of changes.
ComponentInstance notifiable(const TrackRecord* t) {
    // All three conditions must hold. A null answer means there is nobody to tell, and the edit
    // itself still stands.
    const MediaRecord* m = t->media.get();
    return (m && m->handler && m->movieCompleteSent) ? m->handler : nullptr;
}

// Computes a * b / c rounded down, where c must not be zero. The 128-bit product keeps two large
// 64-bit factors from overflowing. C++ division rounds toward zero, so a negative inexact quotient
// is lowered by one: -7 / 2 gives -3 with a remainder, which becomes -4. A result beyond 64 bits
// is held at the nearest limit.
TimeValue64 mulDivFloor(TimeValue64 a, TimeValue64 b, TimeValue64 c) {
    const __int128 p = static_cast<__int128>(a) * b;
    __int128 q = p / c;
    if (p % c != 0 && (p < 0) != (c < 0)) --q;
    return static_cast<TimeValue64>(std::clamp<__int128>(q, std::numeric_limits<TimeValue64>::min(),
                                                         std::numeric_limits<TimeValue64>::max()));
}

}  // namespace

void GetTrackLoadSettings(Track track, TimeValue* preloadTime, TimeValue* preloadDuration,
                          SInt32* preloadFlags, SInt32* defaultHints) {
    // Zeros are the answer for a bad track, for a track with no load atom and for an atom that is
    // too short.
    SInt32 fields[4] = {};
    if (TrackRecord* t = liveTrack(track)) {
        const RawAtom* load = findLoadAtom(t);
        // A longer payload is accepted and its first 16 bytes are read.
        if (load && load->payload.size() >= kLoadAtomSize)
            for (size_t i = 0; i < 4; ++i)
                fields[i] = static_cast<SInt32>(LoadBE32(load->payload.data() + 4 * i));
    }
    if (preloadTime) *preloadTime = fields[0];
    if (preloadDuration) *preloadDuration = fields[1];
    if (preloadFlags) *preloadFlags = fields[2];
    if (defaultHints) *defaultHints = fields[3];
}

void SetTrackLoadSettings(Track track, TimeValue preloadTime, TimeValue preloadDuration, SInt32 preloadFlags,
                          SInt32 defaultHints) {
    TrackRecord* t = liveTrack(track);
    if (!t) return;
    // An existing atom is rewritten where it stands, so the order of the layout does not change.
    RawAtom* load = findLoadAtom(t);
    if (!load) {
        // A track built in memory has no layout yet: its header, edits and media come first, as
        // readers expect.
        for (OSType known : {FourCC("tkhd"), FourCC("edts"), FourCC("mdia")}) {
            // Only missing slots are appended. An empty layout ends up as tkhd, edts, mdia, load,
            // while one that already has all three gains just the load slot.
            const bool present = std::any_of(t->layout.begin(), t->layout.end(), [&](const AtomSlot& s) {
                return s.known && s.raw.type == known;
            });
            if (!present) t->layout.push_back(AtomSlot{true, RawAtom{known, {}}});
        }
        t->layout.push_back(AtomSlot{false, RawAtom{kLoadAtom, {}}});
        // Taken after the push, because growing the layout can move its slots.
        load = &t->layout.back().raw;
    }
    // Sets the size to exactly 16 bytes before the stores below, dropping whatever an older
    // payload held.
    load->payload.assign(kLoadAtomSize, 0);
    const SInt32 fields[4] = {preloadTime, preloadDuration, preloadFlags, defaultHints};
    for (size_t i = 0; i < 4; ++i)
        StoreBE32(load->payload.data() + 4 * i, static_cast<UInt32>(fields[i]));
}

void SetMediaPlayHints(Media media, SInt32 flags, SInt32 flagsMask) {
    MediaRecord* m = liveMedia(media);
    if (!m) return;
    // Only bits in the mask change. Hints 0101 with flags 0010 and mask 0011 become 0110.
    m->playHints = (m->playHints & ~flagsMask) | (flags & flagsMask);
    // The handler gets the flags and mask, not the merged value, so it can merge them into its own
    // state.
    if (m->handler) MediaSetPlayHints(m->handler, flags, flagsMask);
    SetMoviesError(kErrNone);
}

SInt32 GetMediaPlayHints(Media media) {
    MediaRecord* m = liveMedia(media);
    // Zero is also a valid set of hints, so a caller tells a bad media apart by the movie error.
    return m ? m->playHints : 0;
}

void SetMediaLanguage(Media media, SInt16 language) {
    if (MediaRecord* m = liveMedia(media)) m->language = language;
}

// Replaces the gap at the start of the track instead of adding to it. Edits of 100 empty, 50 empty
// and 600 of media, given an offset of 200, become 200 empty and 600 of media.
void SetTrackOffset(Track track, TimeValue offset) {
    TrackRecord* t = liveTrack(track);
    if (!t) return;
    if (offset < 0) {
        SetMoviesError(kErrParam);
        return;
    }
    // A track without an edit list plays its media from 0 at rate 1.0 (0x10000). That is written
    // out as a real edit first, so the gap has something to stand in front of.
    if (!t->hasEditList) {
        std::vector<EditRecord> list;
        if (t->duration > 0 && t->media) list.push_back(EditRecord{t->duration, 0, 0x10000});
        t->edits = std::move(list);
        t->hasEditList = true;
    }
    // A media time of -1 marks an empty edit. Only the leading run goes, and gaps between later
    // edits stay.
    auto firstFull =
        std::find_if(t->edits.begin(), t->edits.end(), [](const EditRecord& e) { return e.mediaTime != -1; });
    t->edits.erase(t->edits.begin(), firstFull);
    if (offset > 0) t->edits.insert(t->edits.begin(), EditRecord{offset, -1, 0x10000});
    // The duration follows from the edits, so it is brought up to date before the handler hears of
    // the change.
    VYRecomputeTrackDuration(t);
    if (ComponentInstance mh = notifiable(t)) MediaTrackEditedAtTime(mh, 0, 0);
}

SInt32 GetMediaSampleCount(Media media) {
    MediaRecord* m = liveMedia(media);
    if (!m) return 0;
    if (!m->handler) {
        SetMoviesError(kErrCantFindHandler);
        return 0;
    }
    SInt32 count = 0;
    const VYStatus err = StatusOf(MediaGetSampleCount(m->handler, &count));
    SetMoviesError(err);
    return err ? 0 : count;
}

// Walks the edits along the movie's time line, turns the part of each that falls in the asked
// range into media time, and adds up what the handler reports. Media shown by two edits counts
// twice.
VYStatus GetTrackDataSize64(Track track, TimeValue startTime, TimeValue duration, SInt64* size) {
    if (size) *size = 0;
    TrackRecord* t = liveTrack(track);
    if (!t) return GetMoviesError();
    if (!size || startTime < 0 || duration < 0) {
        SetMoviesError(kErrParam);
        return kErrParam;
    }
    MediaRecord* m = t->media.get();
    if (!m || !m->handler) {
        SetMoviesError(kErrCantFindHandler);
        return kErrCantFindHandler;
    }
    const VYTimeScale movieScale = t->movie->timeScale;
    // Widened before adding, so a late start plus a long duration cannot overflow 32 bits.
    const TimeValue64 from = startTime, to = static_cast<TimeValue64>(startTime) + duration;
    std::vector<EditRecord> edits = t->edits;
    // The implied single edit goes into a local copy, so a size query leaves the track unchanged.
    if (!t->hasEditList) {
        edits.clear();
        if (t->duration > 0) edits.push_back(EditRecord{t->duration, 0, 0x10000});
    }
    SInt64 total = 0;
    TimeValue64 editStart = 0;
    for (const EditRecord& e : edits) {
        const TimeValue64 lo = std::max(from, editStart), hi = std::min(to, editStart + e.duration);
        // Empty edits and edits whose rate is not positive add no data, but they still move
        // editStart on below.
        if (e.mediaTime != -1 && hi > lo && e.rate > 0) {
            // Movie time into the edit, in media units at the edit's rate.
            const TimeValue64 scale = static_cast<TimeValue64>(movieScale) * 0x10000;
            // With a movie scale of 600, a media scale of 30 and rate 1.0, 300 movie units into
            // the edit is media time 15. Both ends are measured from the edit's start and rounded
            // down, so ranges that meet in movie time also meet in media time.
            const TimeValue64 mediaFrom =
                e.mediaTime +
                mulDivFloor(lo - editStart, static_cast<TimeValue64>(m->timeScale) * e.rate, scale);
            const TimeValue64 mediaTo =
                e.mediaTime +
                mulDivFloor(hi - editStart, static_cast<TimeValue64>(m->timeScale) * e.rate, scale);
            if (mediaTo > mediaFrom) {
                // The handler calls take 32-bit times, so a start or length that does not fit is
                // refused, not cut short.
                if (mediaFrom > std::numeric_limits<TimeValue>::max() ||
                    mediaTo - mediaFrom > std::numeric_limits<TimeValue>::max()) {
                    SetMoviesError(kErrValueTooLargeFor32);
                    return kErrValueTooLargeFor32;
                }
                SInt64 part = 0;
                VYStatus r = MediaGetDataSize64(m->handler, static_cast<TimeValue>(mediaFrom),
                                                       static_cast<TimeValue>(mediaTo - mediaFrom), &part);
                // A handler may lack the 64-bit call, in which case the 32-bit one is asked for
                // the same range.
                if (r == kErrBadComponentSelector) {
                    UInt32 part32 = 0;
                    r = MediaGetDataSize(m->handler, static_cast<TimeValue>(mediaFrom),
                                         static_cast<TimeValue>(mediaTo - mediaFrom), &part32);
                    part = part32;
                }
                if (r) {
                    SetMoviesError(static_cast<VYStatus>(r));
                    return static_cast<VYStatus>(r);
                }
                total += part;
            }
        }
        editStart += e.duration;
    }
    *size = total;
    SetMoviesError(kErrNone);
    return kErrNone;
}

SInt32 GetTrackDataSize(Track track, TimeValue startTime, TimeValue duration) {
    SInt64 size = 0;
    if (GetTrackDataSize64(track, startTime, duration, &size)) return 0;
    // A size too large for 32 bits gives the largest value along with an error, whereas a failed
    // query gives 0.
    if (size > std::numeric_limits<SInt32>::max()) {
        SetMoviesError(kErrValueTooLargeFor32);
        return std::numeric_limits<SInt32>::max();
    }
    return static_cast<SInt32>(size);
}

void GetTrackDisplayMatrix(Track track, MatrixRecord* matrix) {
    TrackRecord* t = liveTrack(track);
    if (!t || !matrix) return;
    // ConcatMatrix writes into its second argument, so a copy keeps the movie's own matrix
    // unchanged.
    MatrixRecord display = t->movie->matrix;
    ConcatMatrix(&t->matrix, &display);  // the track's own first
    *matrix = display;
}

VYStatus InvalidateMovieRegion(Movie movie, Handle region) {
    MovieRecord* m = liveMovie(movie);
    if (!m) return GetMoviesError();
    if (!region) {
        SetMoviesError(kErrParam);
        return kErrParam;
    }
    // An empty region must not set hasInvalidBounds, or the movie would seem to need a redraw.
    if (EmptyRgn(region)) return kErrNone;
    Rect bounds{};
    GetRegionBounds(region, &bounds);
    // One rectangle covers all the regions so far: (0,0,10,10) and (20,20,30,30) give (0,0,30,30),
    // including the space between them.
    if (m->hasInvalidBounds)
        UnionRect(&m->invalidBounds, &bounds, &m->invalidBounds);
    else
        m->invalidBounds = bounds;
    m->hasInvalidBounds = true;
    SetMoviesError(kErrNone);
    return kErrNone;
}

// Hands over the collected bounds and clears them, so a second call answers false until something
// new is invalidated. A null bounds still clears them.
Boolean VYTakeMovieInvalidBounds(Movie movie, Rect* bounds) {
    MovieRecord* m = liveMovie(movie);
    if (!m || !m->hasInvalidBounds) return false;
    if (bounds) *bounds = m->invalidBounds;
    m->hasInvalidBounds = false;
    m->invalidBounds = Rect{};
    return true;
}
