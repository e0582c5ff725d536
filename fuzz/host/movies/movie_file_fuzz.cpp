// Movie files arrive from anywhere: read whatever bytes come as a file image, and for what
// opens, write it back and read it again (the two writes must agree), and read each
// media's sample descriptions. Seed with tests/data/movies.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/atoms/atom_cursor.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_probe.h"
#include "host/movies/movies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryAtomSource source(data, size);
    Movie movie = nullptr;
    if (VYNewMovieFromAtomSource(&movie, source, 0) != kErrNone) return 0;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track track = GetMovieIndTrack(movie, i);
        for (SInt32 e = 0, ne = GetTrackEditCount(track); e <= ne + 1; ++e) {
            TrackEditInfo info;
            if (GetTrackEditInfo(track, e, &info) != kErrNone) continue;
            TrackTimeToMediaTime64(info.trackStart, track);
            if (info.trackDuration > 0)
                TrackTimeToMediaTime64(info.trackStart + info.trackDuration - 1, track);
        }
        // Track references come from the file's 'tref' as it was kept.
        for (OSType type = GetNextTrackReferenceType(track, 0); type;
             type = GetNextTrackReferenceType(track, type))
            for (SInt32 r = 0, nr = GetTrackReferenceCount(track, type); r <= nr + 1; ++r)
                GetTrackReference(track, type, r);
        TimeValue64 next = 0;
        GetTrackNextInterestingTime(track, kNextTimeTrackEdit, 0, 0x10000, &next, nullptr);
        GetTrackNextInterestingTime(track, kNextTimeTrackEdit, INT64_MAX, -0x10000, &next, nullptr);
        TrackTimeToMediaTime64(INT64_MAX, track);
        TrackTimeToMediaTime64(INT64_MIN, track);
        GetTrackOffset(track);
        Media media = GetTrackMedia(track);
        Handle minf = nullptr;
        if (media && VYCopyMediaInfoAtom(media, &minf) == kErrNone) {
            OSType type = 0;
            GetMediaHandlerDescription(media, &type, nullptr, nullptr);
            ProbeSampleTableView view;
            VYProbeMediaInfo(reinterpret_cast<const uint8_t*>(*minf),
                             static_cast<size_t>(GetHandleSize(minf)), type, &view);
        }
        DisposeHandle(minf);
        // Without a handler the descriptions are read from 'stsd' directly.
        Handle description = NewHandle(0);
        for (SInt32 d = 0, nd = GetMediaSampleDescriptionCount(media); media && d <= nd + 1; ++d)
            GetMediaSampleDescription(media, d, description);
        DisposeHandle(description);
    }
    Handle first = NewHandle(0);
    if (PutMovieIntoHandle(movie, first) == kErrNone) {
        Movie again = nullptr;
        if (NewMovieFromHandle(&again, first, 0, nullptr) != kErrNone) abort();
        Handle second = NewHandle(0);
        if (PutMovieIntoHandle(again, second) != kErrNone || !EqualHandles(first, second)) abort();
        DisposeHandle(second);
        DisposeMovie(again);
    }
    DisposeHandle(first);
    DisposeMovie(movie);
    return 0;
}
