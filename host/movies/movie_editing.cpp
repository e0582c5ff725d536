// Editing a movie by its selection (host/movies/movie_editing.h): the calls made of the segment
// calls; the segments themselves are in movies.cpp.
#include "host/movies/movie_editing.h"

#include "host/components/components.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/movieexport_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_errors.h"
#include "host/movies/movie_file.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The selection, with a start of -1 (none) read as 0.
void selectionOf(Movie movie, TimeValue* start, TimeValue* duration) {
    *start = 0;
    *duration = 0;
    GetMovieSelection(movie, start, duration);
    if (*start < 0) *start = 0;
    if (*duration < 0) *duration = 0;
}

// Records the status as the movie error even when it is kErrNone, so a call that succeeds leaves
// no earlier error standing.
VYStatus done(VYStatus err) {
    SetMoviesError(err);
    return err;
}

// The length `d` of the source in the movie's time scale, at most the largest 32-bit time.
TimeValue lengthIn(Movie movie, Movie src, TimeValue d) {
    // The product is taken in 128 bits, and adding half of `from` rounds to the nearest unit: 1000
    // units at scale 600 become (1000 * 1000 + 300) / 600 = 1667 at scale 1000. With an unusable
    // scale, equal scales or no length, `d` comes back unchanged.
    const VYTimeScale from = GetMovieTimeScale(src), to = GetMovieTimeScale(movie);
    if (from <= 0 || to <= 0 || from == to || d <= 0) return d;
    return static_cast<TimeValue>(
        std::min<__int128>((static_cast<__int128>(d) * to + from / 2) / from, INT32_MAX));
}

}  // namespace

// The copy is made before anything is removed, so a failed copy leaves the movie as it was. If the
// removal fails, the copy is disposed and the error set again, so that the caller reads the
// removal's status whatever the disposal recorded. On success the caller owns the returned movie.
Movie CutMovieSelection(Movie movie) {
    Movie copy = CopyMovieSelection(movie);
    if (!copy) return nullptr;
    if (VYStatus err = ClearMovieSelection(movie)) {
        DisposeMovie(copy);
        SetMoviesError(err);
        return nullptr;
    }
    return copy;
}

VYStatus ClearMovieSelection(Movie movie) {
    if (GetMovieTimeScale(movie) <= 0) return GetMoviesError();
    TimeValue start = 0, duration = 0;
    selectionOf(movie, &start, &duration);
    // A selection that starts at or past the movie's end has nothing to delete, but it is still
    // collapsed to its start below.
    if (duration > 0 && start < GetMovieDuration(movie))
        if (VYStatus err = DeleteMovieSegment(movie, start, duration)) return done(err);
    SetMovieSelection(movie, start, 0);
    return done(kErrNone);
}

VYStatus PasteMovieSelection(Movie movie, Movie src) {
    if (GetMovieTimeScale(movie) <= 0 || GetMovieTimeScale(src) <= 0) return done(kErrInvalidMovie);
    TimeValue start = 0, duration = 0;
    selectionOf(movie, &start, &duration);
    // A movie pasted into itself is read as it was before its selection went.
    Movie source = src;
    if (src == movie) {
        if (VYStatus err = VYDuplicateMovie(src, &source)) return done(err);
    }
    VYStatus err = kErrNone;
    if (duration > 0 && start < GetMovieDuration(movie)) err = DeleteMovieSegment(movie, start, duration);
    // What goes in is the source's first 2^31 - 1 units, and the selection is what went in.
    const TimeValue inserted = GetMovieDuration(source);
    // Worked out while the source is still open, and in the destination's scale: 600 units from a
    // movie of scale 600 select 1000 units in one of scale 1000.
    const TimeValue length = lengthIn(movie, source, inserted);
    if (!err) err = InsertMovieSegment(source, movie, 0, inserted, start);
    // Only the duplicate is disposed, after a failed edit too; `src` stays the caller's.
    if (source != src) DisposeMovie(source);
    if (!err) SetMovieSelection(movie, start, length);
    return done(err);
}

VYStatus PasteHandleIntoMovie(Handle h, OSType handleType, Movie movie, SInt32 flags, ComponentInstance userComponent) {
    if (!IsValidHandle(h)) return done(kErrNilHandle);
    if (GetMovieTimeScale(movie) <= 0) return done(kErrInvalidMovie);
    const bool parallel = (flags & kPasteInParallel) != 0;
    if (handleType == FourCC("moov")) {
        Movie src = nullptr;
        if (VYStatus err = NewMovieFromHandle(&src, h, 0, nullptr)) return done(err);
        const VYStatus err = parallel ? AddMovieSelection(movie, src) : PasteMovieSelection(movie, src);
        DisposeMovie(src);
        return done(err);
    }
    // A component passed in stays open for its owner; one opened here is closed after the import,
    // whether or not that worked.
    ComponentInstance importer = userComponent;
    if (!importer) {
        ComponentDescription d{kMovieImportType, handleType, 0, 0, 0};
        Component c = FindNextComponent(nullptr, &d);
        if (!c || OpenAComponent(c, &importer) != kErrNone || !importer) return done(kErrCantFindHandler);
    }
    TimeValue start = 0, duration = 0;
    selectionOf(movie, &start, &duration);
    VYStatus err = kErrNone;
    if (!parallel && duration > 0 && start < GetMovieDuration(movie)) err = DeleteMovieSegment(movie, start, duration);
    // The tracks the movie had, which move on by what the importer adds unless it goes beside them.
    std::vector<Track> before;
    // Listed after the deletion and before the import, so that the tracks the importer creates are
    // not shifted along with the old ones. Track indexes start at 1.
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i)
        before.push_back(GetMovieIndTrack(movie, i));
    TimeValue added = 0;
    if (!err) {
        Track used = nullptr;
        SInt32 outFlags = 0;
        err = MovieImportHandle(importer, h, movie, nullptr, &used, start, &added, kMovieImportCreateTrack, &outFlags);
    }
    if (!userComponent) CloseComponent(importer);
    // Media time -1 inserts empty time. With start 300 and 200 added, a track lasting 1000 grows
    // to 1200 and what it had at 300 moves to 500, while a track ending at 300 is left alone. A
    // failure does not stop the loop; the first one is reported.
    if (!err && !parallel && added > 0) {
        for (Track t : before)
            if (GetTrackDuration(t) > start)
                if (VYStatus e = InsertMediaIntoTrack(t, start, -1, added, 0x10000); e && !err) err = e;
    }
    if (!err) SetMovieSelection(movie, start, added);
    return done(err);
}

VYStatus PutMovieIntoTypedHandle(Movie movie, Track targetTrack, OSType handleType, Handle publicMovie,
                                 TimeValue start, TimeValue duration, SInt32, ComponentInstance userComponent) {
    if (!IsValidHandle(publicMovie)) return done(kErrNilHandle);
    if (GetMovieTimeScale(movie) <= 0) return done(kErrInvalidMovie);
    if (start < 0 || duration < 0) return done(kErrParam);
    if (handleType == FourCC("moov") && !userComponent) {
        // CopyMovieSelection works on the selection, so the range is selected for the copy and the
        // previous selection put back before the result is tested, which restores it on failure
        // too.
        TimeValue s = 0, d = 0;
        GetMovieSelection(movie, &s, &d);
        SetMovieSelection(movie, start, duration);
        Movie copy = CopyMovieSelection(movie);
        SetMovieSelection(movie, s, d);
        // The fallback keeps a null copy from being reported as success when no movie error is
        // set.
        if (!copy) return done(GetMoviesError() ? GetMoviesError() : kErrMemFull);
        const VYStatus err = PutMovieIntoHandle(copy, publicMovie);
        DisposeMovie(copy);
        return done(err);
    }
    ComponentInstance exporter = userComponent;
    if (!exporter) {
        // The flag stands in both the flags and the mask, so only exporters that have it match.
        ComponentDescription d{kMovieExportType, handleType, 0, kMovieExportToHandles, kMovieExportToHandles};
        Component c = FindNextComponent(nullptr, &d);
        if (!c || OpenAComponent(c, &exporter) != kErrNone || !exporter) return done(kErrCantFindHandler);
    }
    const VYStatus err = MovieExportToHandle(exporter, publicMovie, movie, targetTrack, start, duration);
    if (!userComponent) CloseComponent(exporter);
    return done(err);
}
