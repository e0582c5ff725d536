// Decimal text and numbers, in counted (length-prefixed) strings.
#pragma once

#include <cstdint>

#include "host/core/types.h"

// The number a counted string gives: leading spaces, an optional sign, then digits up to the
// first character that is not one. No digits give 0; a value past 32 bits wraps around.
void StringToNum(ConstStringPtr text, int32_t* number);

// The decimal text of a number ("-" before a negative one), as a counted string.
void NumToString(int32_t number, StringPtr text);
