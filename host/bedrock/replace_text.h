// Replacing a key in text held in a handle.
#pragma once

#include "host/core/types.h"

// Replaces every occurrence of key (a counted string; an empty key matches nothing) in the handle's
// text by the substitution handle's bytes, the handle resized to fit, scanning on after each
// substitution (a substitution is not searched again). Answers the number of replacements, or the
// memory status (negative, the text unchanged) when the handle cannot grow; kErrParam for no handle.
SInt32 ReplaceText(Handle baseText, Handle substitutionText, ConstStringPtr key);
