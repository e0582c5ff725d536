// Walking a track's edits into pieces, clipped to the movie's active segment.
#include "music/common/edit_walk.h"

#include <cstring>
#include <limits>

#include "host/core/status.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"

namespace music {

namespace {

// Cuts a track's edits into pieces that each lie in one edit and one media sample, and keeps them
// in a list built on demand. WalkEditPieces does the cutting and runs twice per build: first
// without an array, to count, then with an array of that size, to fill. BuildEditPieces stores the
// result, FindEditPieceIndex and GetEditPieceListDuration read it, and InvalidateEditPieces drops
// it so that the next build walks the track again. A null pieces pointer marks the list as
// unbuilt, whatever its count says.
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();

// a x b / c in 128 bits, truncated toward zero; 0 for c = 0.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
    // With a movie time scale of 0, an empty edit gets a media duration of 0 here and the walk
    // then skips it.
    if (c == 0) return 0;
    return static_cast<int64_t>(static_cast<__int128>(a) * b / c);
}

bool Fits(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= kMax32;
}

struct Walker {
    EditPiece* out;
    int32_t count = 0;
    bool full = false;  // a piece passed 32 bits: the list ends there

    // Counts the piece and writes it only when there is an array, so the counting and filling
    // passes apply the same tests. The end is tested as well as the parts: a start of 0x7FFFFFF0
    // and a duration of 0x20 both fit, but their sum does not. Once a piece is refused, later ones
    // are too, even if they would fit.
    void Add(int64_t movieStart, int64_t movieDuration, int64_t mediaStart, int64_t mediaEnd, int64_t editMediaEnd,
             int64_t editMediaStart, int64_t sampleTime, int64_t sampleDuration, int32_t description, Fixed rate,
             int32_t flags) {
        if (full) return;
        for (int64_t v : {movieStart, movieDuration, mediaStart, mediaEnd, editMediaEnd, editMediaStart, sampleTime,
                          sampleDuration, movieStart + movieDuration})
            if (!Fits(v)) {
                full = true;
                return;
            }
        if (out != nullptr) {
            EditPiece& p = out[count];
            // Zeroes queued and sampleSlot, which the walk has no values for.
            p = EditPiece{};
            p.movieStart = static_cast<int32_t>(movieStart);
            p.movieDuration = static_cast<int32_t>(movieDuration);
            p.mediaStart = static_cast<int32_t>(mediaStart);
            p.mediaEnd = static_cast<int32_t>(mediaEnd);
            p.editMediaEnd = static_cast<int32_t>(editMediaEnd);
            p.editMediaStart = static_cast<int32_t>(editMediaStart);
            p.sampleTime = static_cast<int32_t>(sampleTime);
            p.sampleDuration = static_cast<int32_t>(sampleDuration);
            p.descriptionIndex = description;
            p.rate = rate;
            p.flags = flags;
        }
        ++count;
    }
};

}  // namespace

int32_t WalkEditPieces(Track track, EditPiece* pieces) {
    Media media = GetTrackMedia(track);
    Movie movie = GetTrackMovie(track);
    if (track == nullptr || movie == nullptr) return 0;
    const int64_t movieScale = GetMovieTimeScale(movie);
    const int64_t mediaScale = media ? GetMediaTimeScale(media) : 0;
    TimeValue segStart32 = 0, segDuration32 = 0;
    GetMovieActiveSegment(movie, &segStart32, &segDuration32);
    int64_t segStart = segStart32, segEnd = 0;
    // A negative duration, or the host's start of -1, is the whole time line.
    if (segDuration32 < 0 || segStart32 == -1) {
        segStart = std::numeric_limits<int32_t>::min();
        segEnd = kMax32;
    } else {
        segEnd = segStart + segDuration32;
    }
    Walker w{pieces};
    const SInt32 edits = GetTrackEditCount(track);
    for (SInt32 e = 1; e <= edits && !w.full; ++e) {
        TrackEditInfo info{};
        if (GetTrackEditInfo(track, e, &info) != kErrNone) continue;
        int64_t trackStart = info.trackStart, trackDuration = info.trackDuration;
        int64_t mediaTime = info.mediaTime;
        // An empty edit's media duration is its own length in media time.
        int64_t mediaDuration =
            mediaTime < 0 ? MulDiv(trackDuration, mediaScale, movieScale) : static_cast<int64_t>(info.mediaDuration);
        // The media range shrinks in proportion to the track range. An edit at 0 lasting 1200 over
        // 44100 media units, in a segment from 600 to 900, loses 600 and 22050 at the front, then
        // 300 and 11025 at the back. Each media share is worked out before trackDuration is
        // reduced, since the ratio needs the uncut duration.
        if (trackStart < segStart) {
            const int64_t cut = segStart - trackStart;
            const int64_t shift = MulDiv(cut, mediaDuration, trackDuration);
            trackStart = segStart;
            trackDuration -= cut;
            if (mediaTime >= 0) mediaTime += shift;
            mediaDuration -= shift;
        }
        if (trackStart + trackDuration > segEnd) {
            const int64_t cut = trackStart + trackDuration - segEnd;
            mediaDuration -= MulDiv(cut, mediaDuration, trackDuration);
            trackDuration -= cut;
        }
        // An edit wholly outside the segment arrives here with a duration of 0 or less: one from 0
        // to 100 with a segment starting at 600 has 100 - 600 = -500.
        if (trackDuration <= 0 || mediaDuration <= 0) continue;
        if (mediaTime < 0) {
            w.Add(trackStart, trackDuration, 0, mediaDuration, mediaDuration, 0, -1, 0, 0, 0x10000, 0);
            continue;
        }
        if (media == nullptr) continue;
        const int64_t trackEnd = trackStart + trackDuration, mediaEnd = mediaTime + mediaDuration;
        int64_t curTrack = trackStart, curMedia = mediaTime;
        bool first = true;
        while (curMedia < mediaEnd && !w.full) {
            TimeValue64 nextTrack = -1;
            GetTrackNextInterestingTime(track, kNextTimeMediaSample, curTrack, 0x10000, &nextTrack, nullptr);
            if (nextTrack < 0 || nextTrack > trackEnd) nextTrack = trackEnd;
            TimeValue nextMedia = -1, sampleTime = -1, sampleDuration = 0;
            if (!Fits(curMedia)) break;
            const auto at = static_cast<TimeValue>(curMedia);
            GetMediaNextInterestingTime(media, kNextTimeMediaSample, at, 0x10000, &nextMedia, nullptr);
            // The piece ends at the next sample boundary or at the edit's end, whichever comes
            // first, so it never spans two samples.
            int64_t next = nextMedia < 0 || nextMedia > mediaEnd ? mediaEnd : nextMedia;
            if (next <= curMedia) next = mediaEnd;  // a handler that answers no later time
            // Searching backward with the edge allowed finds the start of the sample that holds
            // this time; searching forward from that start then gives its duration. If the first
            // search finds nothing, sampleTime stays -1 and the duration 0.
            GetMediaNextInterestingTime(media, kNextTimeMediaSample | kNextTimeEdgeOK, at, -0x10000, &sampleTime,
                                        nullptr);
            if (sampleTime >= 0)
                GetMediaNextInterestingTime(media, kNextTimeMediaSample | kNextTimeEdgeOK, sampleTime, 0x10000,
                                            &sampleTime, &sampleDuration);
            SInt32 description = 0;
            GetMediaSample(media, nullptr, 0, nullptr, at, nullptr, nullptr, nullptr, &description, 1, nullptr, nullptr);
            // The start is scaled from the edit's beginning, not added up from earlier pieces, so
            // rounding does not build up from piece to piece.
            const int64_t movieStart = trackStart + MulDiv(curMedia - mediaTime, trackDuration, mediaDuration);
            const int64_t movieDuration = MulDiv(next - curMedia, trackDuration, mediaDuration);
            w.Add(movieStart, movieDuration, curMedia, next, mediaEnd, mediaTime, sampleTime, sampleDuration,
                  description, info.mediaRate, first ? kEditPieceFirstOfEdit : 0);
            first = false;
            curMedia = next;
            curTrack = nextTrack;
        }
    }
    const int64_t movieDuration = GetMovieDuration64(movie), trackDuration = GetTrackDuration64(track);
    if (!w.full && movieDuration > trackDuration) {
        // A movie that outlasts the track gets one closing piece without a sample: track 900 and
        // movie 1000 give a piece at 900 lasting 100.
        const int64_t rest = movieDuration - trackDuration;
        w.Add(trackDuration, rest, 0, MulDiv(rest, mediaScale, movieScale), 0, 0, -1, 0, 0, 0x10000, 0);
    }
    return w.count;
}

EditPieceList* NewEditPieceList(Track track) {
    auto* list = reinterpret_cast<EditPieceList*>(NewPtrClear(static_cast<Size>(sizeof(EditPieceList))));
    if (list != nullptr) list->track = track;
    return list;
}

void DisposeEditPieceListAt(EditPieceList** list) {
    if (list == nullptr || *list == nullptr) return;
    DisposePtr(reinterpret_cast<Ptr>((*list)->pieces));
    DisposePtr(reinterpret_cast<Ptr>(*list));
    *list = nullptr;
}

// Does nothing on a list already built, so a changed track needs InvalidateEditPieces first. A
// track with no pieces leaves the pointer null, and the next call walks it again.
VYStatus BuildEditPieces(EditPieceList* list) {
    if (list == nullptr) return kErrParam;
    if (list->pieces != nullptr) return kErrNone;
    const int32_t count = WalkEditPieces(list->track, nullptr);
    list->count = count;
    if (count == 0) return kErrNone;
    auto* pieces = reinterpret_cast<EditPiece*>(NewPtrClear(static_cast<Size>(sizeof(EditPiece)) * count));
    if (pieces == nullptr) return MemErrorOr(kErrMemFull);
    list->count = WalkEditPieces(list->track, pieces);
    if (list->count > count) list->count = count;
    list->pieces = pieces;
    return kErrNone;
}

void InvalidateEditPieces(EditPieceList* list) {
    if (list == nullptr) return;
    DisposePtr(reinterpret_cast<Ptr>(list->pieces));
    list->pieces = nullptr;
}

// Searches in list order. The piece's end is exclusive, so a time on the border of two adjoining
// pieces belongs to the later one, and a piece of duration 0 is never found.
int32_t FindEditPieceIndex(const EditPieceList* list, int32_t movieTime) {
    if (list == nullptr || list->pieces == nullptr) return -1;
    for (int32_t i = 0; i < list->count; ++i) {
        const EditPiece& p = list->pieces[i];
        if (p.movieStart <= movieTime && int64_t{movieTime} < int64_t{p.movieStart} + p.movieDuration) return i;
    }
    return -1;
}

int64_t GetEditPieceListDuration(const EditPieceList* list) {
    if (list == nullptr || list->pieces == nullptr) return 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < list->count; ++i) sum += list->pieces[i].movieDuration;
    return sum;
}

}  // namespace music
