// The key focus of the controller's movie: the tracks in compositing order, the tracks that take
// part in key focus, and the move of the focus from one object to another. Shared by the idle
// work (the movie's first focus) and the controller's key and mouse handling.
#pragma once

#include <vector>

#include "controller/common/std_player.h"

// The movie's tracks from the one drawn first (the highest layer) to the one drawn on top; tracks of
// one layer in their order in the movie.
std::vector<Track> StdTracksInCompositingOrder(Movie movie);
// Whether the track takes the key focus: enabled, with a media handler answering 'keyf'.
bool StdIsKeyFocusTrack(Track track);
// Moves the focus to (track, refCon): the present focus, when it differs, loses it (ref-con property
// 2 set to 0) and the focus fields are cleared; the new object, when both are non-zero, is given the
// focus (property 2 set to 1) and stored when that succeeds. True only then.
bool switchFocusRefConAndTrack(StdPlayerInstance* r, Track track, RefConType refCon);
