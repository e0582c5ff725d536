// Sound preferences: a record a sound component stores by type and name (a codec's chosen
// options), kept in the user defaults under "SoundPreference.TYPE.NAME" as hexadecimal bytes,
// so a run of the tool can set one with --default.
#pragma once

#include <string>

#include "host/core/types.h"

inline constexpr size_t kSoundPreferenceMaxBytes = 4096;

// The user-default key of a preference (TYPE its four characters, NAME the string's bytes).
std::string VYSoundPreferenceKey(OSType type, ConstStringPtr name);

// Resizes settings to the stored record and copies it in. kErrResNotFound when none is stored
// (or the stored text is not whole hexadecimal bytes), kErrParam for a null handle or name.
VYStatus GetSoundPreference(OSType type, ConstStringPtr name, Handle settings);
// Stores the handle's bytes (at most kSoundPreferenceMaxBytes; more: kErrParam).
VYStatus SetSoundPreference(OSType type, ConstStringPtr name, Handle settings);
