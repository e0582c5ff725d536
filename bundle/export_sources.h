// The export sources the standard movie exporter does not hand out, for the tools: a text source
// (one text track's samples, as the format exporters that carry text read them).
#pragma once

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/movieexport_types.h"
#include "host/movies/movies.h"

// The text source of the track, or of the movie's first enabled text track when track is null,
// over duration movie units from start (cut at the track's end). *scale is the source's time scale
// (the text media's), *dataProc its data procedure and *refCon the reference value to give it.
// kErrInvalidTrack when there is no text track to read; the source is made only on success.
VYStatus VistrelNewTextSource(Movie movie, Track track, TimeValue start, TimeValue duration, VYTimeScale* scale,
                              SourceDataProc* dataProc, void** refCon);
// Releases a text source; the movie keeps its state. A null reference value passes.
void VistrelDisposeTextSource(void* refCon);
