// Sprite actions (sprite_actions.cpp), routed from the engine's executeOneAction with the target
// track and sprite resolved.
#pragma once

#include "controller/wired/engine/wired_engine.h"

// Sprite actions 0xC00-0xC16 on call.spriteID of call.track: -2018 (kErrMediaTypesDontMatch) for a track
// that is not a sprite track, -50 for codes of the band that are not sprite actions.
VYStatus performSpriteAction(const WiredFamilyCall& call);
