#pragma once
// The check every exporter makes before it writes anything: that the movie's file holds the samples
// the export would read.

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/movies/media_samples.h"

// Whether an export can read every sample it takes up to the movie time end (samples missing before
// a range are missing in it too: the walk stops at the first): the samples of
// the track given, else of the movie's enabled tracks of the media type (0: every enabled track). A
// movie whose file was cut short would export short, or with silence for its missing sound, so every
// exporter refuses it before it writes anything. kErrNone when nothing is missing there; else
// kErrBadPublicMovieAtom, the status the sample walk stops with for a sample that runs past the end
// of its data (or a table that does not hold its samples), and *shortfall (when given) names the
// sample and the movie time from which they are missing. A walk that stops for another reason (a
// data reference it cannot open) refuses nothing: the export's own reads report it.
VYStatus ExportSourceReadable(Movie movie, Track track, OSType mediaType, TimeValue64 end,
                              MovieShortfall* shortfall = nullptr);
