// The visual context a movie plays into instead of a port.
#pragma once

#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/interfaces/visual_types.h"

// The visual context the movie plays into (retained by the movie; null: none). With one enabled video
// track its handler gets it (MediaSetVisualContext); with more, a compositor between them and it gives
// each its own input (host/movies/movie_visual_graph.h). A handler's refusal is returned.
// SetMovieGWorld takes it back from the tracks first.
VYStatus SetMovieVisualContext(Movie movie, VYVisualContextRef context);
VYStatus GetMovieVisualContext(Movie movie, VYVisualContextRef* context);
