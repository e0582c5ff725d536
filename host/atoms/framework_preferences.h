// The framework preferences as an atom container: one atom per preference under the container, its
// four-char type and ID 1, holding the 32-bit value big-endian, or the bytes of a preference that
// holds data (the values are kept by the settings layer, host/settings/settings.h).
#pragma once

#include "host/atoms/atom_container.h"

// A new container of the current preferences; *prefs is null on failure (the allocation's status).
VYStatus GetVistrelPreferences(VYAtomContainer* prefs);
// Disposes the container (null passes). With save 1 the container's top-level atoms of ID 1 become
// the preferences first: a 4-byte atom of a type that holds no data is a 32-bit value, any other
// atom data; a preference whose atom is gone is removed.
void ReleaseVistrelPreferences(VYAtomContainer prefs, Boolean save = 0);

// One preference's data (the data preferences of the settings layer): GetVistrelPreference hands
// out a new handle with a copy of the stored bytes (null, with kErrNone, when nothing is stored
// under the type); SetVistrelPreference stores a copy of the handle's bytes, and a null handle
// removes the preference. VYResetVistrelPreferenceData forgets every data preference (for tests).
VYStatus GetVistrelPreference(OSType type, Handle* data);
VYStatus SetVistrelPreference(OSType type, Handle data);
void VYResetVistrelPreferenceData();
