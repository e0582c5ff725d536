// The level number a target name denotes ("_level2", "_flash3", "_level2/"): the player's
// LayerNum reads it with this.
#pragma once

namespace flash {

// The name must begin with "_flash" or "_level" (ASCII case ignored), else -1. Lenient: the
// number is the decimal digits after an optional '-', anything after them ignored. Otherwise the
// rest must be an optional '-', at least one digit with at most one '.' among the digits, and at
// most a final '/', else -1; the number is the digits before any '.'. Digits accumulate in 32 bits
// with wrap-around, the sign applied last.
int LayerNumber(const char* name, int lenient);

}  // namespace flash
