// Decimal text and numbers, in counted (length-prefixed) strings: whole numbers, and real numbers
// written and read through a number format in a script's own characters.
#pragma once

#include <cstdint>

#include "host/core/types.h"

// The number a counted string gives: leading spaces, an optional sign, then digits up to the
// first character that is not one. No digits give 0; a value past 32 bits wraps around.
void StringToNum(ConstStringPtr text, int32_t* number);

// The decimal text of a number ("-" before a negative one), as a counted string.
void NumToString(int32_t number, StringPtr text);

// ---- The number-parts table -------------------------------------------------------
//
// A script's characters for writing numbers: a 172-byte record of a version word and 31 two-byte
// entries, one per token (token k at bytes 2k and 2k + 1; a one-byte character stands in the
// second byte with 0 in the first), then room the script's other number forms would take, unused
// here. The tokens numbers use:
//   1 left quote and 2 right quote (they enclose literal text in a format), 5 the non-leading
//   digit place (a digit shown only when the number has one there), 6 the zero-leading digit place
//   (a digit always shown, 0 when the number has none there), 7 plus sign, 8 minus sign, 10 the
//   thousands separator, 14 the decimal point.
// Other entries are 0.
struct NumberParts {
    int16_t version;
    uint8_t data[31][2];
    uint8_t reserved[108];
};
static_assert(sizeof(NumberParts) == 172);

inline constexpr int16_t kVYNumberPartsVersion = 1;
inline constexpr int kVYTokLeftQuote = 1;
inline constexpr int kVYTokRightQuote = 2;
inline constexpr int kVYTokNonLeadingDigit = 5;
inline constexpr int kVYTokZeroLeadingDigit = 6;
inline constexpr int kVYTokPlusSign = 7;
inline constexpr int kVYTokMinusSign = 8;
inline constexpr int kVYTokThousands = 10;
inline constexpr int kVYTokDecimalPoint = 14;

// The one-byte character of a token (0 when the table has none).
inline uint8_t VYNumberPartsChar(const NumberParts& parts, int token) {
    return token >= 1 && token <= 31 ? parts.data[token - 1][1] : 0;
}
inline void VYSetNumberPartsChar(NumberParts* parts, int token, uint8_t c) {
    if (token >= 1 && token <= 31) {
        parts->data[token - 1][0] = 0;
        parts->data[token - 1][1] = c;
    }
}

// The user defaults that set the system script's decimal point and thousands separator: one
// printable ASCII character each, other than a digit and other than each other. Unset (or anything
// else), every script of this host writes numbers as the Roman one does: left and right quote "'",
// "#" the non-leading and "0" the zero-leading digit place, "+" and "-", "," thousands and "."
// decimal point.
inline constexpr char kVYNumberDecimalPointKey[] = "numberDecimalPoint";
inline constexpr char kVYNumberThousandsKey[] = "numberThousands";

// The number-parts table of a script (its international resources' table 2). The system script's
// (-1, or the script the host runs: VYGetScriptSetting) takes the two user defaults above.
void VYGetNumberParts(SInt16 script, NumberParts* parts);

// ---- Number formats ---------------------------------------------------------------
//
// A format is text in the characters of a number-parts table: literal text (any character that is
// no token, or anything between the quotes) before and after the number; the number's places
// (non-leading and zero-leading digits), at most one decimal point, and thousands separators
// among the whole-number places (their presence groups the whole digits by three, and then the
// whole digits are not bounded by the places). StringToFormatRec
// turns it into the format record the conversions read; the record keeps the characters, so a
// record is used with the table it was made from.
struct NumFormatString {
    uint8_t fLength;  // bytes of data in use
    uint8_t fVersion;
    uint8_t data[254];  // {kind, character} pairs
};
static_assert(sizeof(NumFormatString) == 256);

// The format services' statuses (16-bit). Beside kVYFormatOK, kVYFormatOverflow and
// kVYFormatSpuriousChars still give a result (every digit of a number wider than its format's
// places; the number read before the characters that do not belong).
using FormatStatus = int16_t;
inline constexpr FormatStatus kVYFormatOK = 0;
inline constexpr FormatStatus kVYFormatEmpty = 1;             // no format text, or no digit place in it
inline constexpr FormatStatus kVYFormatBadPartsTable = 2;     // a token missing or two tokens alike
inline constexpr FormatStatus kVYFormatExtraDecimal = 3;      // a second decimal point
inline constexpr FormatStatus kVYFormatMissingQuote = 4;      // quoted text not closed
inline constexpr FormatStatus kVYFormatMisplacedLiteral = 5;  // literal text among the places, or a separator after the point
inline constexpr FormatStatus kVYFormatTooLong = 6;           // more than 127 parts
inline constexpr FormatStatus kVYFormatBadRecord = 7;         // not a record StringToFormatRec made
inline constexpr FormatStatus kVYFormatOverflow = 8;          // more whole digits than places (all written); or infinite
inline constexpr FormatStatus kVYFormatNotANumber = 9;        // NaN, written "NAN"
inline constexpr FormatStatus kVYFormatNoDigits = 10;         // text with no number: 0
inline constexpr FormatStatus kVYFormatSpuriousChars = 11;    // characters after the number

FormatStatus StringToFormatRec(ConstStringPtr format, const NumberParts* parts, NumFormatString* record);

// A real number as text through a format: rounded to the format's decimal places, the minus sign
// before a negative one, fraction digits past the last zero-leading place only when not 0 (and the
// decimal point only before a fraction digit); at least one digit is written. A number whose text
// would pass 255 characters is written as nothing, with kVYFormatOverflow.
FormatStatus ExtendedToString(double x, const NumFormatString* record, const NumberParts* parts, StringPtr text);

// The number a text gives through a format: spaces and the format's literal text around it, a plus
// or minus sign, whole digits (thousands separators between them skipped), the decimal point and
// fraction digits. *x is 0 with kVYFormatNoDigits when there is no number.
FormatStatus StringToExtended(ConstStringPtr text, const NumFormatString* record, const NumberParts* parts,
                              double* x);
