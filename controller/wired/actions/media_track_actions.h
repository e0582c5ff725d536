// Movie track and music actions (media_track_actions.cpp), routed from the engine's executeOneAction
// with the target track resolved.
#pragma once

#include "controller/wired/engine/wired_engine.h"

// 0x2C00-0x2C02 on a movie track's child movie: -2018 off a movie track, -50 for other codes.
VYStatus performMovieTrackAction(const WiredFamilyCall& call);
// 0x1400 (play note) and 0x1401 (set controller) on a music track's tune player: -2018 off a music
// track, -50 for an index outside 1..the sample description count or another code, 0 without a
// tune player.
VYStatus performMusicAction(const WiredFamilyCall& call);
