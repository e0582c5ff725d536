/*
 * Turns a script value into a number, an integer, a truth value or text by switching on its kind,
 * with the mode flags settling the cases that depend on compatibility or strictness. The integer
 * conversion, and the truth test of a string when strict rules are off, go through the number
 * conversion, so its fallback reaches them too. No state is kept between calls.
 */
#include "flash/script/script_convert.h"

#include <charconv>
#include <climits>

#include "flash/core/engine_strings.h"
#include "flash/core/numbers.h"

namespace flash {

double ScriptToNumber(const ScriptAtom& v, int strictNumeric, ScriptModes modes) {
    // strictNumeric switches compatibility off for both the fallback and the parse: "12px" gives
    // 12 under compatibility but NaN with strictNumeric set.
    const bool compat = modes.swf4Compat && !strictNumeric;
    const double fallback = compat ? 0.0 : FlashNaN();
    switch (v.kind) {
    case kVYAtomNumber:
        return v.value.number;
    case kVYAtomBoolean:
        return v.value.boolean ? 1.0 : 0.0;
    case kVYAtomString: {
        double d = 0;
        if (v.value.string && ConvertStringToDouble(v.value.string, &d, !compat)) return d;
        return fallback;
    }
    case kVYAtomNull:
    case kVYAtomUndefined:
        if (strictNumeric) return FlashNaN();
        if (modes.strict && !modes.swf4Compat) return FlashNaN();
        return 0.0;
    default:  // objects without their valueOf, movie clips, unknown kinds
        return fallback;
    }
}

int32_t ScriptDoubleToInt(double d) {
    // NaN fails every comparison, so it must be caught before the range tests. Those keep the
    // final cast defined, as casting an out-of-range double is not; -1.9 becomes -1.
    if (FlashIsNaN(d)) return INT32_MIN;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

int32_t ScriptToInt(const ScriptAtom& v, ScriptModes modes) {
    return ScriptDoubleToInt(ScriptToNumber(v, 0, modes));
}

int ScriptToBoolean(const ScriptAtom& v, ScriptModes modes) {
    switch (v.kind) {
    case kVYAtomNumber:
        return !(FlashIsNaN(v.value.number) || v.value.number == 0.0);
    case kVYAtomBoolean:
        return v.value.boolean ? 1 : 0;
    case kVYAtomString:
        // Strict rules test only for a nonempty string, so "0" is true; otherwise the string's
        // number decides, and "0" and "abc" are both false.
        if (modes.strict && !modes.swf4Compat) return v.value.string && v.value.string[0] ? 1 : 0;
        {
            const double d = ScriptToNumber(v, 0, modes);
            return !(FlashIsNaN(d) || d == 0.0);
        }
    case kVYAtomObject:
    case kVYAtomMovieClip:
        return 1;
    default:
        return 0;
    }
}

char* ScriptToString(const ScriptAtom& v, ScriptModes modes) {
    switch (v.kind) {
    case kVYAtomNumber: {
        // Whole numbers of this size print as their digits (checked against the general
        // conversion for every one of them): array indexes and counters take the short way.
        const double x = v.value.number;
        // The range test comes first because it keeps the cast to 32 bits defined and turns NaN
        // away. 2.5 fails the whole-number test, while -0 passes and prints as "0".
        if (x >= -kVYWholeNumberText && x <= kVYWholeNumberText && x == static_cast<double>(static_cast<int32_t>(x))) {
            char digits[16];
            const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, static_cast<int32_t>(x));
            // to_chars writes no terminating NUL, so the length is passed along.
            return CreateStr(digits, end.ptr - digits);
        }
        return vyConvertDoubleToString(x);
    }
    case kVYAtomBoolean:
        if (modes.swf4Compat) return CreateStr(v.value.boolean ? "1" : "0");
        return CreateStr(v.value.boolean ? "true" : "false");
    case kVYAtomString:
    case kVYAtomMovieClip:
        return CreateStr(v.value.string ? v.value.string : "");
    case kVYAtomObject:
        return CreateStr(v.value.object && v.value.object->IsFunction() ? "[type Function]" : "[type Object]");
    case kVYAtomNull:
        return CreateStr("null");
    case kVYAtomUndefined:
        return CreateStr(modes.strict && !modes.swf4Compat ? "undefined" : "");
    default:
        return CreateStr("");
    }
}

}  // namespace flash
