// Movie files arrive from anywhere: read whatever bytes come as a file image, and for what
// opens, write it back and read it again (the two writes must agree), and read each
// media's sample descriptions. Seed with tests/data/movies.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/atom_cursor.h"
#include "host/memory.h"
#include "host/movie_file.h"
#include "host/movie_probe.h"
#include "host/movies.h"
#include "host/status.h"

// A file that does not open is an ordinary outcome and returns 0. The aborts are kept for a movie
// that was written once and then cannot be read back, or does not give the same bytes when written
// again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryAtomSource source(data, size);
    Movie movie = nullptr;
    if (VYNewMovieFromAtomSource(&movie, source, 0) != noErr) return 0;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track track = GetMovieIndTrack(movie, i);
        // Runs from 0 to one past the count: with two edits it asks for 0, 1, 2 and 3, so indices
        // outside the list are tried too, and refused ones are skipped.
        for (SInt32 e = 0, ne = GetTrackEditCount(track); e <= ne + 1; ++e) {
            TrackEditInfo info;
            if (GetTrackEditInfo(track, e, &info) != noErr) continue;
            // Maps the first and last time of the edit: a start of 600 and a duration of 300 give
            // 600 and 899. An empty edit has no last time.
            TrackTimeToMediaTime64(info.trackStart, track);
            if (info.trackDuration > 0)
                TrackTimeToMediaTime64(info.trackStart + info.trackDuration - 1, track);
        }
        // The ends of the 64-bit range, where an unchecked addition or subtraction would overflow.
        TrackTimeToMediaTime64(INT64_MAX, track);
        TrackTimeToMediaTime64(INT64_MIN, track);
        GetTrackOffset(track);
        Media media = GetTrackMedia(track);
        Handle minf = nullptr;
        if (media && VYCopyMediaInfoAtom(media, &minf) == noErr) {
            OSType type = 0;
            GetMediaHandlerDescription(media, &type, nullptr, nullptr);
            ProbeSampleTableView view;
            VYProbeMediaInfo(reinterpret_cast<const uint8_t*>(*minf),
                             static_cast<size_t>(GetHandleSize(minf)), type, &view);
        }
        DisposeHandle(minf);
    }
    Handle first = NewHandle(0);
    if (PutMovieIntoHandle(movie, first) == noErr) {
        Movie again = nullptr;
        if (NewMovieFromHandle(&again, first, 0, nullptr) != noErr) abort();
        Handle second = NewHandle(0);
        if (PutMovieIntoHandle(again, second) != noErr || !EqualHandles(first, second)) abort();
        DisposeHandle(second);
        DisposeMovie(again);
    }
    DisposeHandle(first);
    DisposeMovie(movie);
    return 0;
}
