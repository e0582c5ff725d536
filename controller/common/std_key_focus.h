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
// focus (property 2 set to 1) and stored when that succeeds. True only then. A ref-con made by a hit
// test (fromHitTest) is the focus's to dispose once it moves on, unless the rollover or the mouse-down
// slot holds that very ref-con (which then disposes it); when the switch fails it stays the caller's.
bool switchFocusRefConAndTrack(StdPlayerInstance* r, Track track, RefConType refCon, bool fromHitTest = false);
// Lets go of the focus without telling its object (the movie is going): a ref-con of a hit test is
// disposed as above; the fields are cleared.
void StdDropKeyFocus(StdPlayerInstance* r);
