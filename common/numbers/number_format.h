// Numbers shown to the user in the system script's number format: the canonical format the dialogs
// of the compression components and the effect framework share, and conversions through it.
#pragma once

#include "host/bedrock/string_numbers.h"
#include "host/core/types.h"

// The canonical number format for a number of decimal places, with the system script's number-parts
// table (copied into *parts; when its thousands separator is its left or right quote character, that
// quote becomes a blank). The pattern: decimals + 8 places (decimals -1 counts as 18), cut to 15, so
// at most 7 decimal places: non-leading digit places, the seventh a zero-leading one and the eighth
// the decimal point when there are decimals, the places after it non-leading when optionalDecimals
// is set and zero-leading otherwise; 0 decimals give seven non-leading places, a whole number.
// Answers the status of StringToFormatRec.
FormatStatus vyCreateCannonicalFormat(int16_t decimals, NumFormatString* format, NumberParts* parts,
                                      Boolean optionalDecimals = false);

// A value as text with at most `decimals` decimal places (no trailing zeros) in the user's number
// format; exactly 0 is "0".
void vyConvertDoubleToString(double value, StringPtr text, int16_t decimals);

// The number a text gives in the canonical format for `decimals` required places; a text that holds
// no number gives 0. The parse status is not reported.
double ConvertStringToDouble(ConstStringPtr text, int16_t decimals);
