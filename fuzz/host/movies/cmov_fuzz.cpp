// Compressed movie atoms arrive from anywhere: read the bytes as a movie file image whose 'moov'
// may hold a 'cmov', and for what opens, write the movie back and read it again. Seeded with
// 'cmov' movies (fuzz/make_cmov_corpus.py) and their damaged forms.
#include <cstdint>
#include <cstdlib>

#include "bundle/bundle.h"
#include "host/atoms/atom_cursor.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) abort();
    MemoryAtomSource source(data, size);
    Movie movie = nullptr;
    if (VYNewMovieFromAtomSource(&movie, source, 0) != kErrNone) return 0;
    Handle again = NewHandle(0);
    if (PutMovieIntoHandle(movie, again) == kErrNone) {
        Movie back = nullptr;
        if (NewMovieFromHandle(&back, again, 0, nullptr) != kErrNone) abort();
        if (GetMovieTrackCount(back) != GetMovieTrackCount(movie)) abort();
        DisposeMovie(back);
    }
    DisposeHandle(again);
    DisposeMovie(movie);
    return 0;
}
