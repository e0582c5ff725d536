// The wired action families: movie actions and the time stack (wired_movie_actions.cpp) and the
// system actions (wired_system_actions.cpp), routed
// from the engine's executeOneAction by code range, and the controller actions they rely on.
#pragma once

#include "controller/wired/engine/wired_engine.h"

// Movie actions 0x400-0x414 and the time stack 0x1805-0x1808; -50 for any other code.
VYStatus performMovieAction(const WiredFamilyCall& call);
// System actions 0x1800-0x1814 (wired_system_actions.cpp); 0 for the codes of none.
VYStatus performSystemAction(const WiredFamilyCall& call);

// The movie's name from its first 'plug' item beginning "moviename=" (compared without regard to
// case), as a length byte and at most 255 bytes in the handle; empty without one; -108 for a movie
// without user data.
VYStatus getMovieNameFromUserData(Movie movie, Handle name);
// The number after "movieid=" in the same way; 0 without one.
VYStatus getMovieIDFromUserData(Movie movie, SInt32* id);
// The track's 'name' user data (at most 255 bytes) as a length-prefixed name; -2008 for a track
// without media, -108 without user data.
VYStatus getTrackName(Track track, Str255 name);

// Installs the families' routines in the engine and the controller actions they answer (71, 90,
// 91) in the dispatcher's routes.
void WiredInstallActions();
