// The script engine's number primitives: arithmetic with its rules for zero, NaN and infinity,
// the random numbers, parsing and formatting of numbers.
#pragma once

#include <cmath>
#include <cstdint>

namespace flash {

// ---- Arithmetic ----

double FlashNaN();
double FlashInf();
// 1 for +infinity, -1 for -infinity, 0 otherwise.
int FlashIsInf(double x);
// 1 for NaN (infinities are not), else 0.
int FlashIsNaN(double x);

// The C library's functions, with its own handling of NaN and infinity.
inline double FlashSin(double x) { return std::sin(x); }
inline double FlashCos(double x) { return std::cos(x); }
inline double FlashTan(double x) { return std::tan(x); }
inline double FlashAtan(double x) { return std::atan(x); }
inline double FlashAtan2(double y, double x) { return std::atan2(y, x); }
inline double FlashExp(double x) { return std::exp(x); }
inline double FlashPow(double x, double y) { return std::pow(x, y); }
inline double FlashSqrt(double x) { return std::sqrt(x); }
inline double FlashLog(double x) { return std::log(x); }
inline double FlashAsin(double x) { return std::asin(x); }
inline double FlashAcos(double x) { return std::acos(x); }
inline double FlashCeil(double x) { return std::ceil(x); }
inline double FlashFloor(double x) { return std::floor(x); }
inline double FlashModInternal(double x, double y) { return std::fmod(x, y); }
inline double FlashAbs(double x) { return std::fabs(x); }

// x / y; for y = 0 (either sign) x x +infinity when x is not 0 (NaN for NaN), NaN when x is 0.
double FlashDiv(double x, double y);
// NaN when y = 0, else fmod(x, y).
double FlashMod(double x, double y);
// Truncation toward zero; NaN stays NaN.
double FlashToInteger(double x);
// floor(x + 0.5).
double FlashRound(double x);
// IEEE equality: NaN equals nothing, infinities equal when their signs agree.
int FlashNumEquals(double x, double y);
// x x 10^e, 10^|e| made by repeated squaring of 10 (divided by for a negative e).
double PowerOfTen(int e, double x);

// ---- Random numbers ----

struct TRandomFast {
    uint32_t seed = 0;  // 0: not yet seeded
    uint32_t mask = 0xA3000000u;
    int32_t reserved = -1;
};
inline constexpr uint32_t kVYRandomFeedbackMask = 0xA3000000u;

// seed = GetTime() (1 when the clock reads 0, which would hold the register at 0), mask
// 0xA3000000, third word -1.
void RandomFastInit(TRandomFast* r);
// The integer hash mixing the shift register's output; 32-bit wrapping arithmetic, arithmetic
// right shifts.
int32_t RandomPureHasher(int32_t n);
// Steps the process's shift register (seeding it on first use) and returns its hashed value,
// 0 to 0x7FFFFFFF.
int32_t GenerateRandomNumber();
// 0 when range < 1 (the generator not stepped); else the next number modulo range.
int32_t Random(int32_t range);
// For tests: the process's generator state (seed 0 makes the next use seed it again).
uint32_t RandomSeedForTests();
void SetRandomSeedForTests(uint32_t seed);

// ---- Parsing ----

// Past blanks, tabs, CR and LF.
const char* SkipSpaces(const char* s);
// Past one '+' or '-'; *negative set for '-'.
const char* HandleSign(const char* s, bool* negative);
// 0-9, a-z and A-Z (10 to 35); -1 for another byte.
int ParseIntDigit(char c);
// The text is "0x" after an optional sign (lower-case x only).
bool IsHexNumber(const char* s);
// After an optional sign, a "0" followed only by the digits 0 to 7 up to the end.
bool IsOctalNumber(const char* s);
// Radix 2 to 36 (else 0). After blanks and an optional sign, the digits of the radix (letters
// of either case) accumulated in 32 bits with wrap-around, up to the first other byte; with
// strict, the digits must reach the end (else 0). Negated for '-'. 1 when a digit was read.
int ConvertStringToInteger(const char* s, int32_t* result, int radix, bool strict);
// As ConvertStringToInteger, never strict, in double precision; NaN for a bad radix or no digit.
double ParseInt(const char* s, int radix);
// A decimal text: blanks, sign, integer digits, '.', fraction digits, 'e' or 'E' with a sign and
// digits (the exponent held to +-100,000). Strict: nothing may follow. Every digit up to the first
// byte that is neither a digit nor '.' is summed at its place ("1.2.3" is 1.23). 0 when there is
// no digit (or something follows under strict), else 1 and *result.
int ConvertStringToDouble(const char* s, double* result, bool strict);

// ---- Formatting ----

// 15 significant digits: "NaN", "Infinity", "-Infinity"; fixed for decimal exponents -5 to 14,
// else d.ddde+N / d.ddde-N; trailing zeros and point removed. A new engine string (null when
// memory is short).
char* vyConvertDoubleToString(double x);
// The text URLBuilder::AppendInt writes, as a new engine string.
char* ConvertIntegerToString(int32_t value, int radix);
// The last position in s of either byte, or null.
const char* LastIndexOf2(char c1, char c2, const char* s);

}  // namespace flash
