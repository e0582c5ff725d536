// Sprite and sprite track actions (sprite_actions.cpp, sprite_track_actions.cpp), routed from the
// engine's executeOneAction with the target track (and sprite) resolved.
#pragma once

#include "controller/wired/engine/wired_engine.h"

// Sprite actions 0xC00-0xC16 on call.spriteID of call.track: -2018 (kErrMediaTypesDontMatch) for a track
// that is not a sprite track, -50 for codes of the band that are not sprite actions.
VYStatus performSpriteAction(const WiredFamilyCall& call);

// Sprite track actions 0x1C00-0x1C0F on call.track: variables, sprites and images made and disposed
// at run time, the track's hit-test mode; -2018 for a track that is not a sprite track, -50 for
// other codes of the band.
VYStatus performSpriteTrackAction(const WiredFamilyCall& call);
