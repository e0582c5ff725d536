// Engine strings: NUL-terminated byte strings owned by whoever made them, each a new[] array
// released with FreeStr. Comparisons without case fold only the ASCII letters.
#pragma once

#include <cstddef>

namespace flash {

// A new uninitialised string buffer of n bytes (the caller writes the text and its NUL), or
// null. Released with FreeStr.
char* NewStr(size_t n);

// A new copy of text; null for null text or when memory is short.
char* CreateStr(const char* text);
// A new string of the first n bytes of bytes, NUL-terminated; null for null bytes, a negative
// n or when memory is short.
char* CreateStr(const char* bytes, long n);
// Releases an engine string; null is allowed.
void FreeStr(char* s);
// A new string of a then b; null when either is null or memory is short.
char* ConcatStr(const char* a, const char* b);

// The position in text just after prefix when text begins with it (ASCII case ignored), else
// null; null when either is null.
char* StripPrefix(const char* text, const char* prefix);
// True when a and b are equal but for the case of ASCII letters; false when either is null.
bool StrEqual(const char* a, const char* b);
// An optional '-' then decimal digits up to the first non-digit, accumulated in 32 bits with
// wrap-around, the sign applied last; 0 when there are no digits (no blanks, no '+').
int ToInt(const char* text);
// The fraction and power-of-two exponent of x, as frexp.
double ExtractFraction(double x, int* exponent);

// a-z to A-Z; every other byte as it is.
inline unsigned char FoldUpper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

}  // namespace flash
