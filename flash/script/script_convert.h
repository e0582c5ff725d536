// The conversions of primitive script values (numbers, Booleans, strings, movie clips, null and
// undefined) under the player's SWF-4 compatibility and strict modes. The player's own ToNumber,
// ToInt, ToBoolean and ToString take its modes and call these; objects convert through their
// methods, which only the player can call, so here an object converts as one without them.
#pragma once

#include <cstdint>

#include "flash/script/script_object.h"

namespace flash {

// The number of v; strictNumeric ignores SWF-4 compatibility. A string parses as a decimal text
// (trailing bytes accepted only under compatibility); a failed parse, a movie clip and an object
// give the fallback (0 under compatibility, else NaN); null and undefined give NaN with
// strictNumeric or under strict mode without compatibility, else 0.
double ScriptToNumber(const ScriptAtom& v, int strictNumeric, ScriptModes modes);
// ScriptToNumber(v, 0) toward zero, saturated to 32 bits; NaN gives INT32_MIN.
int32_t ScriptToInt(const ScriptAtom& v, ScriptModes modes);
// The same for a double.
int32_t ScriptDoubleToInt(double d);
// 0 or 1.
int ScriptToBoolean(const ScriptAtom& v, ScriptModes modes);
// A new engine string, or null when memory is short.
char* ScriptToString(const ScriptAtom& v, ScriptModes modes);

// Whole numbers from -this to this convert to text as their plain digits.
constexpr double kVYWholeNumberText = 20000000;

}  // namespace flash
