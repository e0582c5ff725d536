// The bundle's Flash tools load a movie the same way: whole, into a player's level 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/core/types.h"

namespace flash {
class SPlayer;
class ScriptPlayer;
}  // namespace flash

// Clears the player's script state and hands the movie's bytes to its level 0 in one push, marked
// complete (`markPushed` marks the push itself complete first, as a streamed load ends). On success
// *movie is level 0 with its header read; else the status and *why say what stopped the load.
VYStatus VistrelSwfLoadWhole(flash::SPlayer& player, const uint8_t* bytes, size_t size, flash::ScriptPlayer** movie,
                             std::string* why, bool markPushed = false);
