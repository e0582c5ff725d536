// The property procedures of video and sound sources (SourcePropertyProc, the record as reference
// value): what depends on the source movie is answered here, everything else by the record's default
// property procedure (the exporter's settings).
//
// Values answered here are native: 'moov' a Movie, 'dura' a TimeRecord (end - start in the record's
// scale, no time base), 'frco' a wide count (upper word 0), 'srap' an OSType, 'swid' and 'shgt' 16.16,
// 'apsr' an unsigned 16.16 rate, 'adjd' one byte.
#pragma once

#include "export/sources/source_movie.h"

VYStatus videoTrackGetProperty(void* record, SInt32 trackID, OSType propertyType, void* value);
VYStatus videoGetProperty(void* record, SInt32 trackID, OSType propertyType, void* value);
VYStatus soundGetProperty(void* record, SInt32 trackID, OSType propertyType, void* value);
// The source's own answers for a track source (-50 for any other property) and a movie source
// (-2195 for any other).
VYStatus getTrackProperty(SMGetDataRef* record, SInt32 trackID, OSType propertyType, void* value);
VYStatus getMovieProperty(SMGetDataRef* record, SInt32 trackID, OSType propertyType, void* value);
// The movie's step from `time` (in `scale`) to its next frame, in `scale`; the rest of the range up
// to `end` when the movie has no later frame.
TimeValue getNextSampleDuration(Movie movie, TimeValue time, VYTimeScale scale, TimeValue end);
