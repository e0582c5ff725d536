// Text track actions (text_actions.cpp), routed from the engine's executeOneAction with the target
// movie, its controller and the track resolved.
#pragma once

#include "controller/wired/engine/wired_engine.h"

// Text track actions 0x3000-0x3016 on call.track at its current sample: -2018 for a track that is
// not a text track, -50 for other codes of the band.
VYStatus performTextTrackAction(const WiredFamilyCall& call);
