/*
 * Makes, joins, compares and parses byte strings. Each allocation first asks EngineMayAllocate,
 * and each success adds one to the thread's count of live strings. FreeStr takes that one back, so
 * the count balances only when a string is freed on the thread that made it.
 */
#include "flash/core/engine_strings.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "flash/core/engine_alloc.h"

namespace flash {

namespace {
// n bytes left unset, for a caller that writes every one of them (NewStr zeroes them).
char* NewStrUnset(size_t n) {
    if (!EngineMayAllocate(n)) return nullptr;
    char* s = new (std::nothrow) char[n];
    if (s) EngineCountString(1);
    return s;
}
}  // namespace

char* NewStr(size_t n) {
    char* s = EngineNewArray<char>(n);
    if (s) EngineCountString(1);
    return s;
}

char* CreateStr(const char* text) {
    if (!text) return nullptr;
    return CreateStr(text, static_cast<long>(std::strlen(text)));
}

char* CreateStr(const char* bytes, long n) {
    if (!bytes || n < 0) return nullptr;
    // One byte more than n, for the NUL. A NUL among the copied bytes is kept, but functions that
    // look for the end stop there.
    char* s = NewStrUnset(static_cast<size_t>(n) + 1);
    if (!s) return nullptr;
    std::memcpy(s, bytes, static_cast<size_t>(n));
    s[n] = '\0';
    return s;
}

void FreeStr(char* s) {
    if (!s) return;
    EngineCountString(-1);
    delete[] s;
}

char* ConcatStr(const char* a, const char* b) {
    if (!a || !b) return nullptr;
    const size_t la = std::strlen(a), lb = std::strlen(b);
    char* s = NewStrUnset(la + lb + 1);
    if (!s) return nullptr;
    std::memcpy(s, a, la);
    // lb + 1 brings b's own NUL along.
    std::memcpy(s + la, b, lb + 1);
    return s;
}

char* StripPrefix(const char* text, const char* prefix) {
    if (!text || !prefix) return nullptr;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const auto* p = reinterpret_cast<const unsigned char*>(prefix);
    while (*p && *t && FoldUpper(*t) == FoldUpper(*p)) {
        ++t;
        ++p;
    }
    // Only a prefix read to its end matches: "Level12" with "level" gives a pointer to "12". The
    // result points into text and is not a string to free.
    return *p == 0 ? const_cast<char*>(reinterpret_cast<const char*>(t)) : nullptr;
}

bool StrEqual(const char* a, const char* b) {
    if (!a || !b) return false;
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && *y && FoldUpper(*x) == FoldUpper(*y)) {
        ++x;
        ++y;
    }
    // Both must have ended: "ab" against "abc" stops with 'c' left in b.
    return *x == 0 && *y == 0;
}

int ToInt(const char* text) {
    if (!text) return 0;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    // Unsigned, so that overflow wraps instead of being undefined: "4294967297" gives 1.
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + static_cast<uint32_t>(*text - '0');
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

double ExtractFraction(double x, int* exponent) {
    int e = 0;
    const double f = std::frexp(x, &e);
    if (exponent) *exponent = e;
    return f;
}

}  // namespace flash
