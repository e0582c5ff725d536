// The visual graph of a movie that plays into a visual context with more than one enabled video track:
// a visual compositor unit ('vyvu'/'vcmp') between the tracks and the context, one input port per
// track. A port draws its track through the track's matrix followed by the movie's into the movie box
// (the compositor's matte box), at the track's layer and size, by the transfer mode and colour of the
// track's graphics mode; the track's handler plays into the port's input context. A movie with one
// enabled video track keeps playing straight into the context.
#pragma once

#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/interfaces/visual_types.h"

struct MovieVisualGraph;

// A compositor for the movie's enabled video tracks whose handlers can take a context, with the movie
// box as its matte box, in front of context; *graph stays null (and nothing is made) for fewer than two
// such tracks. The first refusal of a handler or the unit is returned, with nothing left made.
VYStatus VYMovieVisualGraphCreate(Movie movie, VYVisualContextRef context, const Rect& movieBox,
                               MovieVisualGraph** graph);
// Takes the ports' contexts back from the tracks' handlers, releases the ports and closes the unit.
// Null passes.
void VYMovieVisualGraphDispose(MovieVisualGraph* graph);
// The compositor (for its properties), or null.
ComponentInstance VYMovieVisualGraphGetCompositor(MovieVisualGraph* graph);
