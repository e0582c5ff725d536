// Decimal records: a number as sign, decimal exponent and significant digits, scanned from text,
// converted to and from binary floating point, and written in fixed-point or floating style.
#pragma once

#include <cstdint>

inline constexpr int kVYSigDigLen = 64;      // significant digits a record can hold
inline constexpr int kVYDecStrLen = 256;     // room dec2str may need, NUL included

struct decimal {
    int8_t sgn;  // 0 positive, 1 negative
    int8_t unused;
    int16_t exp;  // the value is sig x 10^exp
    struct {
        uint8_t length;
        uint8_t text[kVYSigDigLen];  // digits, no leading zeros ("0" for zero; "N" NaN; "I" infinity)
        uint8_t unused;
    } sig;
};

inline constexpr int16_t FLOATDECIMAL = 0;
inline constexpr int16_t FIXEDDECIMAL = 1;
struct decform {
    int16_t style;   // FLOATDECIMAL or FIXEDDECIMAL
    int16_t digits;  // fixed: digits after the point; floating: significant digits
};

// Scans the longest prefix of text from index *ix that is a decimal number: an optional sign,
// digits, an optional point and fraction (at least one digit in all), an optional exponent
// (e or E, an optional sign, digits). *ix moves past it; *validPrefix is 1 when a number was
// found (else the record is 0 and *ix stays). Digits beyond kVYSigDigLen are dropped with the
// exponent adjusted.
void str2dec(const char* text, int16_t* ix, decimal* d, int16_t* validPrefix);
// The nearest double to the record.
double dec2num(const decimal* d);
// The record of x rounded as the form says (fixed: to digits places after the point, 0 .. 20).
void num2dec(const decform* f, double x, decimal* d);
// The record as text ending in a NUL, into at least kVYDecStrLen bytes: fixed style with
// exactly the form's digits after the point, floating as d.ddde+x.
void dec2str(const decform* f, const decimal* d, char* text);
