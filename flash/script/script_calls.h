// The variable-path reads and writes of SPlayer in the forms the interpreter calls directly.
#pragma once

#include "flash/player/splayer.h"

namespace flash {

// SPlayer::GetVariable by path, giving the object that holds the variable (null for a timeline
// path, which names a clip rather than a variable) instead of making a value of it.
int LookUpVariable(SPlayer& player, ScriptThread* thread, const char* path, ScriptAtom& value, ScriptObject** holder);

// SPlayer::SetVariable by path, reading path in place: the caller keeps it alive through the set.
void SetVariablePath(SPlayer& player, ScriptThread* thread, const char* path, ScriptAtom& value, int refreshFocused);

}  // namespace flash
