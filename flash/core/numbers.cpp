#include "flash/core/numbers.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/core/url_builder.h"

namespace flash {

// ---- Arithmetic ----

double FlashNaN() {
    return std::numeric_limits<double>::quiet_NaN();
}

double FlashInf() {
    return std::numeric_limits<double>::infinity();
}

int FlashIsInf(double x) {
    return std::isinf(x) ? (x > 0 ? 1 : -1) : 0;
}

int FlashIsNaN(double x) {
    return std::isnan(x) ? 1 : 0;
}

double FlashDiv(double x, double y) {
    if (y != 0) return x / y;
    return x != 0 || std::isnan(x) ? x * FlashInf() : FlashNaN();
}

double FlashMod(double x, double y) {
    return y == 0 ? FlashNaN() : std::fmod(x, y);
}

double FlashToInteger(double x) {
    if (std::isnan(x)) return x;
    return x >= 0 ? std::floor(x) : -std::floor(-x);
}

double FlashRound(double x) {
    return std::floor(x + 0.5);
}

int FlashNumEquals(double x, double y) {
    return x == y ? 1 : 0;
}

namespace {
// 10^n for n >= 0 by repeated squaring (infinity past 10^308), for exponents past the table.
double TenBySquaring(uint32_t n) {
    double p = 1.0, b = 10.0;
    for (; n != 0; n >>= 1) {
        if (n & 1) p *= b;
        if (n > 1) b *= b;
    }
    return p;
}

// The powers the numbers reach, made once: each the double nearest 10^n (as the C library reads
// "1eN"), where repeated squaring drifts by up to ten units in the last place at 10^256.
constexpr uint32_t kTabled = 400;
struct TenTable {
    double p[kTabled + 1];
    TenTable() {
        for (uint32_t n = 0; n <= kTabled; ++n) {
            char text[16];
            std::snprintf(text, sizeof text, "1e%u", n);
            p[n] = std::strtod(text, nullptr);
        }
    }
};
const TenTable kTens;

double TenTo(uint32_t n) {
    return n <= kTabled ? kTens.p[n] : TenBySquaring(n);
}

// A program may run with the processor flushing subnormal numbers to zero (its own choice, or a
// library's it loads; the host itself puts the mode back after the one it links); the conversions
// need them, so they run with that mode off and put it back after.
class GradualUnderflow {
public:
#if defined(__SSE2__)
    GradualUnderflow() : saved_(_mm_getcsr()) {
        if (saved_ & kFlushBits) _mm_setcsr(saved_ & ~kFlushBits);
    }
    ~GradualUnderflow() {
        if (saved_ & kFlushBits) _mm_setcsr(saved_);
    }

private:
    static constexpr unsigned kFlushBits = 0x8040;  // flush to zero, denormals are zero
    unsigned saved_;
#endif
};

// x x 10^n in two steps where 10^|n| alone would overflow though the result need not: up by 10^16
// first, then by the rest; down by all but 10^300 first (x stays a normal number), then by 10^300,
// so that a result below the normal range (a subnormal) is rounded once, at the end.
double Scale(double x, int n) {
    if (n > 300) return PowerOfTen(n - 16, PowerOfTen(16, x));
    if (n < -300) return PowerOfTen(-300, PowerOfTen(n + 300, x));
    return PowerOfTen(n, x);
}
}  // namespace

double PowerOfTen(int e, double x) {
    if (e >= 0) return x * TenTo(static_cast<uint32_t>(e));
    return x / TenTo(0u - static_cast<uint32_t>(e));
}

// ---- Random numbers ----

namespace {
// One generator for the process. The engine runs on its player's thread; the word is atomic so
// that players on several threads share it without a data race.
std::atomic<uint32_t> gRandomSeed{0};
}  // namespace

void RandomFastInit(TRandomFast* r) {
    if (!r) return;
    const uint32_t now = static_cast<uint32_t>(GetTime());
    r->seed = now != 0 ? now : 1;
    r->mask = kVYRandomFeedbackMask;
    r->reserved = -1;
}

int32_t RandomPureHasher(int32_t n) {
    const auto mix = [](int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        return static_cast<int32_t>((u ^ (u << 13)) - static_cast<uint32_t>(v >> 21));
    };
    const int32_t h0 = mix(n);
    const uint32_t h = static_cast<uint32_t>(h0);
    const uint32_t inner = (h * (h * h * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    return mix(static_cast<int32_t>(h + inner));
}

int32_t GenerateRandomNumber() {
    uint32_t seed = gRandomSeed.load(std::memory_order_relaxed);
    if (seed == 0) {
        TRandomFast r;
        RandomFastInit(&r);
        seed = r.seed;
    }
    const bool out = seed & 1u;
    seed >>= 1;
    if (out) seed ^= kVYRandomFeedbackMask;
    gRandomSeed.store(seed, std::memory_order_relaxed);
    return RandomPureHasher(static_cast<int32_t>(seed * 71u)) & 0x7FFFFFFF;
}

int32_t Random(int32_t range) {
    if (range < 1) return 0;
    return GenerateRandomNumber() % range;
}

uint32_t RandomSeedForTests() {
    return gRandomSeed.load();
}

void SetRandomSeedForTests(uint32_t seed) {
    gRandomSeed.store(seed);
}

// ---- Parsing ----

const char* SkipSpaces(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
        ++s;
    return s;
}

const char* HandleSign(const char* s, bool* negative) {
    *negative = false;
    if (*s == '+' || *s == '-') {
        *negative = *s == '-';
        ++s;
    }
    return s;
}

int ParseIntDigit(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

bool IsHexNumber(const char* s) {
    bool negative;
    s = HandleSign(s, &negative);
    return s[0] == '0' && s[1] == 'x';
}

bool IsOctalNumber(const char* s) {
    bool negative;
    s = HandleSign(s, &negative);
    if (*s != '0') return false;
    for (++s; *s; ++s)
        if (*s < '0' || *s > '7') return false;
    return true;
}

int ConvertStringToInteger(const char* s, int32_t* result, int radix, bool strict) {
    if (!s || radix < 2 || radix > 36) return 0;
    bool negative;
    s = HandleSign(SkipSpaces(s), &negative);
    uint32_t value = 0;
    bool any = false;
    for (int d; (d = ParseIntDigit(*s)) >= 0 && d < radix; ++s) {
        value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(d);
        any = true;
    }
    if (!any || (strict && *s)) return 0;
    if (result) *result = static_cast<int32_t>(negative ? 0u - value : value);
    return 1;
}

double ParseInt(const char* s, int radix) {
    if (!s || radix < 2 || radix > 36) return FlashNaN();
    bool negative;
    s = HandleSign(SkipSpaces(s), &negative);
    double value = 0;
    bool any = false;
    for (int d; (d = ParseIntDigit(*s)) >= 0 && d < radix; ++s) {
        value = value * radix + d;
        any = true;
    }
    if (!any) return FlashNaN();
    return negative ? -value : value;
}

int ConvertStringToDouble(const char* s, double* result, bool strict) {
    if (!s) return 0;
    const GradualUnderflow subnormals;
    bool negative;
    s = HandleSign(SkipSpaces(s), &negative);
    const char* digits = s;
    const char* p = s;
    int64_t integers = 0;
    while (*p >= '0' && *p <= '9') {
        ++p;
        ++integers;
    }
    bool any = integers > 0;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            ++p;
            any = true;
        }
    }
    // The place of the first digit; the exponent is held to +-100,000, beyond which every value
    // is 0 or infinite anyway.
    constexpr int64_t kHold = 100000;
    int64_t place = static_cast<int64_t>(integers) - 1;
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool expNegative;
        p = HandleSign(p, &expNegative);
        int64_t exponent = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            if (exponent < kHold) exponent = exponent * 10 + (*p - '0');
        if (exponent > kHold) exponent = kHold;
        place += expNegative ? -exponent : exponent;
    }
    if ((strict && *p) || !any) return 0;
    // Every digit at its place. The first 19 significant digits are gathered exactly as one
    // integer and scaled once (the same sum with one rounding for the lot, not one per digit);
    // digits past those add at their own places. A zero digit adds nothing and needs no power
    // (400 zeros then a 1 would otherwise make 0 x infinity).
    const auto clampPlace = [](int64_t at) {
        return static_cast<int>(at < -2 * kHold ? -2 * kHold : at > 2 * kHold ? 2 * kHold : at);
    };
    uint64_t gathered = 0;
    int significant = 0;
    int64_t gatheredPlace = 0;  // the place of the last digit gathered
    double rest = 0;
    for (const char* q = digits; (*q >= '0' && *q <= '9') || *q == '.'; ++q) {
        if (*q == '.') continue;
        const int d = *q - '0';
        if (significant > 0 && significant < 19) {
            gathered = gathered * 10 + static_cast<uint64_t>(d);
            gatheredPlace = place;
            ++significant;
        } else if (significant == 0 && d != 0) {
            gathered = static_cast<uint64_t>(d);
            gatheredPlace = place;
            significant = 1;
        } else if (d != 0) {
            rest += Scale(static_cast<double>(d), clampPlace(place));
        }
        --place;
    }
    double value = significant ? Scale(static_cast<double>(gathered), clampPlace(gatheredPlace)) + rest : 0;
    if (result) *result = negative ? -value : value;
    return 1;
}

// ---- Formatting ----

char* vyConvertDoubleToString(double x) {
    if (std::isnan(x)) return CreateStr("NaN");
    if (std::isinf(x)) return CreateStr(x < 0 ? "-Infinity" : "Infinity");
    const GradualUnderflow subnormals;
    char text[64];
    char* out = text;
    if (x < 0) {
        *out++ = '-';
        x = -x;
    }
    char* const number = out;  // the text after the sign

    int e2 = 0;
    std::frexp(x, &e2);
    const int e = e2 - 1;
    int k = static_cast<int>(std::round(e * 0.301029995663981));
    double m = Scale(x, -k);
    if (std::isfinite(m) && std::floor(m) == 0) {
        --k;
        m = Scale(x, -k);
    }
    if (m >= 10) {
        ++k;
        m /= 10;
    }
    if (!std::isfinite(m)) return CreateStr(std::isnan(m) ? "NaN" : (number != text ? "-Infinity" : "Infinity"));

    const auto nextDigit = [&m]() {
        int d = static_cast<int>(m);
        if (d < 0) d = 0;
        if (d > 9) d = 9;
        m = (m - d) * 10;
        return static_cast<char>('0' + d);
    };
    bool exponentForm = false;
    if (k >= -5 && k <= -1) {
        *out++ = '0';
        *out++ = '0';
        *out++ = '.';
        for (int i = 0; i < -k - 1; ++i)
            *out++ = '0';
        for (int i = 0; i < 15; ++i)
            *out++ = nextDigit();
    } else if (k >= 0 && k <= 14) {
        *out++ = '0';
        const char first = nextDigit();
        if (first != '0') *out++ = first;
        for (int i = 0; i < k; ++i)
            *out++ = nextDigit();
        *out++ = '.';
        for (int i = 0; i < 14 - k; ++i)
            *out++ = nextDigit();
    } else {
        exponentForm = true;
        *out++ = nextDigit();
        *out++ = '.';
        for (int i = 0; i < 14; ++i)
            *out++ = nextDigit();
    }
    // The last digit rounded by the next one, carrying over '9's.
    if (static_cast<int>(m) >= 5) {
        char* c = out - 1;
        for (;; --c) {
            if (c < number) {
                // Only the exponent form can carry out of its first digit: 9.99... becomes 1.00...
                number[0] = '1';
                for (char* z = number + 2; z < out; ++z)
                    *z = '0';
                ++k;
                break;
            }
            if (*c < '0' || *c > '9') continue;
            if (*c == '9') {
                *c = '0';
                continue;
            }
            ++*c;
            break;
        }
    }
    while (out > number && out[-1] == '0')
        --out;
    if (out > number && out[-1] == '.') --out;
    if (exponentForm) {
        *out++ = 'e';
        if (k > 0) *out++ = '+';
        char digits[16];
        int n = 0;
        uint32_t magnitude = k < 0 ? 0u - static_cast<uint32_t>(k) : static_cast<uint32_t>(k);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (k < 0) *out++ = '-';
        while (n > 0)
            *out++ = digits[--n];
    }
    *out = '\0';
    if (number[0] == '0' && number[1] != '.') std::memmove(number, number + 1, static_cast<size_t>(out - number));
    return CreateStr(text);
}

char* ConvertIntegerToString(int32_t value, int radix) {
    URLBuilder b;
    b.AppendInt(value, radix);
    return b.TakeText();
}

const char* LastIndexOf2(char c1, char c2, const char* s) {
    if (!s) return nullptr;
    const char* last = nullptr;
    for (; *s; ++s)
        if (*s == c1 || *s == c2) last = s;
    return last;
}

}  // namespace flash
