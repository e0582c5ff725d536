// The visual context a movie plays into instead of a port.
#pragma once

#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/interfaces/visual_types.h"

// The visual context the movie plays into (retained by the movie; null: none). The frontmost
// enabled video track's handler gets it (MediaSetVisualContext), the other tracks none; a handler's
// refusal is returned. SetMovieGWorld takes it back from the track first.
OSErr SetMovieVisualContext(Movie movie, VYVisualContextRef context);
OSErr GetMovieVisualContext(Movie movie, VYVisualContextRef* context);
