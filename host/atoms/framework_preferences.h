// The framework preferences as an atom container: one atom per preference under the container, its
// four-char type and ID 1, holding the 32-bit value big-endian (the values are kept by the settings
// layer, host/settings/settings.h).
#pragma once

#include "host/atoms/atom_container.h"

// A new container of the current preferences; *prefs is null on failure (the allocation's status).
VYStatus GetVistrelPreferences(VYAtomContainer* prefs);
void ReleaseVistrelPreferences(VYAtomContainer prefs);  // null passes
