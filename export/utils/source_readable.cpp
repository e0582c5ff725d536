#include "export/utils/source_readable.h"

VYStatus ExportSourceReadable(Movie movie, Track track, OSType mediaType, TimeValue64 end, MovieShortfall* shortfall) {
    if (!movie && !track) return kErrNone;
    MovieShortfall found = FindMovieShortfall(movie, mediaType, track);
    // Refused: samples the table places past the end of their data (or a table that does not hold
    // them), before the range's end. Fragments not read stop at the movie's end: they do not make its
    // range short. A data reference the walk cannot open now (a movie made from a saved session's
    // state) is left to the export's own reads.
    if (found.status != kErrBadPublicMovieAtom || found.movieTime >= end) found = MovieShortfall{};
    if (shortfall) *shortfall = found;
    return found.status;
}
