// The number primitives: formatting against the C library's %.14e over a million doubles, parsing
// against strtod and strtol, the documented texts and examples, arithmetic's special values, and
// the random numbers against their formula computed by tests/data/flash/make_core_tables.py.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/core/numbers.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

using namespace flash;

// Takes ownership of the engine's string: copied, then freed, on every call.
std::string Text(double x) {
    char* s = vyConvertDoubleToString(x);
    std::string t = s ? s : "(null)";
    FreeStr(s);
    return t;
}

std::string Script() {
    return ShellQuoted(VISTREL_TEST_DATA "/flash/make_core_tables.py");
}

TEST(FlashNumberText, ThePartsExamples) {
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {1e15, "1e+15"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {99999999999999.98, "100000000000000"},
        {1e14, "100000000000000"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346e+15"},
        {-1e21, "-1e+21"},
        {0.000123, "0.000123"},
        {1.5e-7, "1.5e-7"},
        {1, "1"},
        {10, "10"},
        {-7, "-7"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        // The mend: tiny and huge values scaled in two steps print their 15 digits.
        {5e-324, "4.94065645841247e-324"},
        {1.7976931348623157e308, "1.79769313486232e+308"},
        {1e300, "1e+300"},
        {1e-300, "1e-300"},
        {2.2250738585072014e-308, "2.2250738585072e-308"},
        {-1e-320, "-9.99988867182683e-321"}  // 2024 units of 2^-1074,
    };
    // The table holds the layout limits (1e14 is written out, 1e15 takes an exponent) and a carry
    // through all the digits, where 99999999999999.98 becomes 100000000000000. Both zeros print
    // without a sign.
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.x), c.text) << c.x;
}

// The 15 significant digits and the decimal exponent of a printed text ("" when it is no number).
bool Digits(const std::string& text, long long* digits, int* exponent) {
    // Works on the text alone, so that the engine's layout and the C library's reduce to the same
    // pair. For "0.00001" the mantissa is "000001" with the point after 1 digit and 5 leading
    // zeros, so the exponent is 0 + 1 - 5 - 1 = -5 and the digits are 1 followed by fourteen
    // zeros.
    size_t i = text[0] == '-' ? 1 : 0;
    std::string mantissa;
    int pointAt = -1, exp10 = 0;
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] == '.') pointAt = static_cast<int>(mantissa.size());
        else mantissa += text[i];
    }
    // atoi takes the exponent's sign as well, so "e+15" and "e-6" both read directly.
    if (i < text.size()) exp10 = std::atoi(text.c_str() + i + 1);
    if (pointAt < 0) pointAt = static_cast<int>(mantissa.size());
    size_t lead = 0;
    while (lead < mantissa.size() && mantissa[lead] == '0')
        ++lead;
    // A mantissa of zeros has no leading digit to count from, which is why the caller deals with
    // zero before it gets here.
    if (lead == mantissa.size()) return false;
    const int e = exp10 + pointAt - static_cast<int>(lead) - 1;
    std::string sig = mantissa.substr(lead);
    if (sig.size() > 15) return false;
    // Trimmed texts are padded back to 15 digits, so "2.5" and "2.50000000000000" give the same
    // integer.
    sig.resize(15, '0');
    *digits = std::atoll(sig.c_str());
    *exponent = e;
    return true;
}

// Random doubles of every kind: any bit pattern (every exponent, subnormals), integers, halves,
// and values near the layout limits.
double RandomDouble(std::mt19937_64& rng) {
    // Draws again whenever the bits happen to form an infinity or a NaN.
    for (;;) {
        const uint64_t bits = rng();
        double x;
        switch (bits % 8) {
            // The random shift of 0 to 63 bits spreads the integers over all magnitudes; without
            // it nearly all would be close to 19 digits long.
            case 0: x = static_cast<double>(static_cast<int64_t>(rng()) >> (rng() % 64)); break;
            case 1: x = static_cast<double>(static_cast<int64_t>(rng() >> (rng() % 64))) + 0.5; break;
            case 2: {
                // The mask keeps the sign and the 52 fraction bits and clears the 11 exponent
                // bits.
                uint64_t b = rng() & 0x800FFFFFFFFFFFFFull;  // subnormal
                std::memcpy(&x, &b, 8);
                break;
            }
            // 53 random bits scaled into 0 to 1, then multiplied by a power of ten from -8 to 17,
            // which covers both sides of the switch between fixed and exponent layout.
            case 3: x = std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, static_cast<int>(rng() % 26) - 8); break;
            // Four of the eight cases end here, so half the draws are arbitrary bit patterns.
            default: {
                uint64_t b = rng();
                std::memcpy(&x, &b, 8);
            }
        }
        if (std::isfinite(x)) return x;
    }
}

TEST(FlashNumberText, MatchesTheCLibraryOverAMillionDoubles) {
    // The seed is fixed, so a failing value comes up again on the next run.
    std::mt19937_64 rng(272);
    int offByOne = 0, checked = 0;
    for (int n = 0; n < 1000000; ++n) {
        const double x = RandomDouble(rng);
        const std::string ours = Text(x);
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        // Shifting out the sign bit leaves 0 for both zeros. The test is on bits, as a
        // floating-point comparison could also catch subnormals.
        if ((bits << 1) == 0) {  // (a subnormal may compare equal to 0 here: see GradualUnderflow)
            ASSERT_EQ(ours, "0");
            continue;
        }
        char theirs[64];
        // One digit before the point and 14 after it make the 15 significant digits that Digits
        // expects.
        std::snprintf(theirs, sizeof theirs, "%.14e", x);
        long long d1 = 0, d2 = 0;
        int e1 = 0, e2 = 0;
        ASSERT_TRUE(Digits(ours, &d1, &e1)) << ours;
        ASSERT_TRUE(Digits(theirs, &d2, &e2)) << theirs;
        ASSERT_EQ(ours[0] == '-', std::signbit(x)) << ours;
        // Brought to one exponent, the two differ by at most one unit in the last place.
        if (e1 > e2) d1 *= 10;
        // If ours is 9.99999999999999e4 and theirs 1.00000000000000e5, d2 becomes 1000000000000000
        // against 999999999999999, a difference of 1.
        if (e2 > e1) d2 *= 10;
        // The scaling above covers one power of ten, so a larger gap between the exponents would
        // make the digit comparison meaningless.
        ASSERT_LE(std::llabs(e1 - e2), 1) << x << ": " << ours << " against " << theirs;
        const long long diff = std::llabs(d1 - d2);
        ASSERT_LE(diff, 1) << std::hexfloat << x << std::defaultfloat << ": " << ours << " against " << theirs;
        offByOne += diff == 1;
        // Layout: fixed for decimal exponents -5 to 14, else an exponent; a carry from the last digit
        // may have moved a value of all nines across a limit (to exactly 1e15 or 1e-5).
        const bool fixed = ours.find('e') == std::string::npos;
        // The remainder is 0 when nothing but zeros follows the first digit, as in "1e+15" or
        // "0.00001". Such a text may have been laid out for the exponent it had before the carry,
        // so its layout is not checked.
        const bool carried = d1 % 100000000000000LL == 0 && (e1 == 15 || e1 == -5);
        if (!carried) {
            ASSERT_EQ(fixed, e1 >= -5 && e1 <= 14) << ours;
        }
        if (!fixed) {
            const size_t at = ours.find('e');
            ASSERT_TRUE(ours[at + 1] == '+' || ours[at + 1] == '-') << ours;
            // Trailing zeros of the mantissa are trimmed: "1e+15", not "1.0e+15".
            ASSERT_NE(ours[at - 1], '0') << ours;
        } else if (ours.find('.') != std::string::npos) {
            // Checked only with a point present, since an integer such as "100" rightly ends in
            // zeros.
            ASSERT_NE(ours.back(), '0') << ours;
        }
        // The text reads back as its own value.
        double back = 0;
        ASSERT_EQ(ConvertStringToDouble(ours.c_str(), &back, true), 1) << ours;
        const double exact = std::strtod(ours.c_str(), nullptr);
        // The relative bound of 2^-50 shrinks to nothing for subnormals, so the allowance never
        // falls below 16 times the smallest double, 2^-1074.
        ASSERT_LE(std::fabs(back - exact), std::max(std::fabs(exact) * 0x1p-50, 16 * 0x1p-1074)) << ours;
        ++checked;
    }
    std::printf("%d of %d texts one unit in the last place from %%.14e\n", offByOne, checked);
    RecordProperty("offByOne", offByOne);
    // Being off by one unit is allowed for any value, but for fewer than 5% of them.
    EXPECT_LT(offByOne, checked / 20);
}

TEST(FlashNumberParse, DecimalTexts) {
    struct Case {
        const char* text;
        bool strict;
        int ok;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The first text becomes 400 zeros and a 1, so leading zeros must not count towards the size.
    // The second becomes "0." with 400 zeros and a 1, far below the smallest double, and must read
    // as 0. Both strings have to outlive the table, which keeps pointers into them.
    std::string zeros400(401, '0'), tiny(403, '0');
    zeros400.back() = '1';
    tiny[1] = '.';
    tiny.back() = '1';
    const Case cases[] = {
        {"-1.5e3", true, 1, -1500},
        {".5", true, 1, 0.5},
        {"5.", true, 1, 5},
        {"1e", true, 1, 1},
        {"1e+", true, 1, 1},
        {"  \t\r\n+7", true, 1, 7},
        {"", false, 0, 0},
        {"e5", false, 0, 0},
        {".", false, 0, 0},
        {"-", false, 0, 0},
        {"12abc", true, 0, 0},
        {"12abc", false, 1, 12},
        {"1.2.3", false, 1, 1.23},
        {"1.2.3", true, 0, 0},
        {"1.2e1.5", false, 1, 12},  // the summation stops at the 'e'
        {"12 ", true, 0, 0},
        {"0x10", false, 1, 0},
        {"-0", true, 1, -0.0},
        {zeros400.c_str(), true, 1, 1},
        {tiny.c_str(), true, 1, 0},
        {"1e99999999999", true, 1, inf},
        {"-1e99999999999", true, 1, -inf},
        {"1e-99999999999", true, 1, 0},
        {"0e99999999999", true, 1, 0},
        {"1e308", true, 1, 1e308},
    };
    for (const Case& c : cases) {
        // An odd starting value, so that a parser reporting success without storing a result is
        // noticed.
        double v = -12345;
        const int ok = ConvertStringToDouble(c.text, &v, c.strict);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        if (ok && c.ok) {
            // Zeros and infinities are compared exactly: the tolerance is a fraction of the value,
            // and infinity minus infinity is NaN, which EXPECT_NEAR would not accept.
            if (c.value == 0 || std::isinf(c.value)) EXPECT_EQ(v, c.value) << c.text;
            else EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-15) << c.text;
        }
    }
    // Decimal texts of any size read within the summation's error of strtod's value.
    std::mt19937_64 rng(7);
    for (int n = 0; n < 20000; ++n) {
        char text[64];
        // Precisions 0 to 16 give texts of 1 to 17 significant digits.
        std::snprintf(text, sizeof text, "%.*e", static_cast<int>(rng() % 17), RandomDouble(rng));
        double v = 0;
        ASSERT_EQ(ConvertStringToDouble(text, &v, true), 1) << text;
        const double want = std::strtod(text, nullptr);
        // A finite double can print as a text out of range: the largest one with no decimals is
        // "2e+308", which strtod reads as infinity.
        if (std::isinf(want)) {
            ASSERT_EQ(v, want) << text;  // beyond the largest double
        } else {
            ASSERT_LE(std::fabs(v - want), std::max(std::fabs(want) * 0x1p-50, 16 * 0x1p-1074)) << text;
        }
    }
}

TEST(FlashNumberParse, IntegersAndRadixes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* text;
        int radix;
        double value;
    };
    // Parsing stops at the first character that is no digit of the radix, so "0x1A" gives the 0
    // before the 'x', and "+77z" in radix 8 gives 7 * 8 + 7 = 63. With no digit at all, or a radix
    // outside 2 to 36, the result is NaN.
    for (const Case& c : {Case{"ff", 16, 255}, Case{"0x1A", 16, 0}, Case{"z", 36, 35}, Case{"Z", 36, 35},
                          Case{"9", 8, nan}, Case{"", 10, nan}, Case{"12", 1, nan}, Case{"12", 37, nan},
                          Case{" -101", 2, -5}, Case{"+77z", 8, 63}}) {
        const double v = ParseInt(c.text, c.radix);
        // NaN differs from itself, so EXPECT_EQ could not check it.
        if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(v)) << c.text << " radix " << c.radix;
        else EXPECT_EQ(v, c.value) << c.text << " radix " << c.radix;
    }
    EXPECT_NEAR(ParseInt("99999999999999999999", 10), 1e20, 1e20 * 1e-15);  // in double precision
    struct IntCase {
        const char* text;
        int radix;
        bool strict;
        int ok;
        int32_t value;
    };
    // Values too large wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1, and hexadecimal
    // 80000000 gives INT_MIN. The strict flag decides whether trailing characters fail the call or
    // are ignored.
    for (const IntCase& c : {IntCase{"123", 10, true, 1, 123}, IntCase{"123x", 10, true, 0, 0},
                             IntCase{"123x", 10, false, 1, 123}, IntCase{"\n -7fffffff", 16, true, 1, -INT_MAX},
                             IntCase{"4294967297", 10, true, 1, 1}, IntCase{"80000000", 16, true, 1, INT_MIN},
                             IntCase{"x", 10, false, 0, 0}, IntCase{"11", 1, false, 0, 0}, IntCase{"11", 37, false, 0, 0},
                             IntCase{"-", 10, false, 0, 0}, IntCase{"Zz", 36, true, 1, 35 * 36 + 35}}) {
        int32_t v = 12345;
        EXPECT_EQ(ConvertStringToInteger(c.text, &v, c.radix, c.strict), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Against strtol, every radix.
    std::mt19937 rng(3);
    for (int n = 0; n < 5000; ++n) {
        // Gives every radix from 2 to 36.
        const int radix = 2 + static_cast<int>(rng() % 35);
        // The random divisor of 1 to 1000 brings in shorter numbers beside the ten-digit ones.
        const long v = static_cast<long>(static_cast<int32_t>(rng())) / (1 + static_cast<long>(rng() % 1000));
        char* s = ConvertIntegerToString(static_cast<int32_t>(v), radix);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::strtol(s, nullptr, radix), v) << s << " radix " << radix;
        int32_t back = 0;
        // The round trip goes through both of the engine's parsers, and strict mode also proves
        // that the text has nothing after its digits.
        EXPECT_EQ(ConvertStringToInteger(s, &back, radix, true), 1);
        EXPECT_EQ(back, v);
        EXPECT_EQ(ParseInt(s, radix), static_cast<double>(v));
        FreeStr(s);
    }
    // A radix out of range gives an empty string, not null, and the caller still frees it.
    char* none = ConvertIntegerToString(5, 40);
    EXPECT_STREQ(none, "");
    FreeStr(none);

    EXPECT_TRUE(IsHexNumber("0x1f"));
    // The test looks at the prefix after an optional sign, so no digit has to follow. The 'x' must
    // be lower case and a leading space is not skipped.
    EXPECT_TRUE(IsHexNumber("-0x"));
    EXPECT_FALSE(IsHexNumber("0X1f"));
    EXPECT_FALSE(IsHexNumber(" 0x1"));
    EXPECT_TRUE(IsOctalNumber("0777"));
    EXPECT_TRUE(IsOctalNumber("+0"));
    // Octal needs a leading 0 and then digits up to 7; here the 8 spoils it, and in the next line
    // the 0 is absent.
    EXPECT_FALSE(IsOctalNumber("0778"));
    EXPECT_FALSE(IsOctalNumber("777"));
    EXPECT_EQ(ParseIntDigit('z'), 35);
    EXPECT_EQ(ParseIntDigit('A'), 10);
    EXPECT_EQ(ParseIntDigit('@'), -1);
    // Where char is signed this byte is negative, and it must still come back as no digit.
    EXPECT_EQ(ParseIntDigit('\xE9'), -1);
    const char path[] = "a/b.c/d";
    // The last place of either character wins: '.' is at 3, the second '/' at 5.
    EXPECT_EQ(LastIndexOf2('/', '.', path), path + 5);
    EXPECT_EQ(LastIndexOf2('x', 'y', path), nullptr);
}

TEST(FlashArithmetic, SpecialValues) {
    const double inf = FlashInf();
    const double nan = FlashNaN();
    EXPECT_EQ(FlashDiv(-3, 0), -inf);
    EXPECT_EQ(FlashDiv(3, -0.0), inf);  // the sign of x, whatever the zero's
    EXPECT_TRUE(std::isnan(FlashDiv(0, 0)));
    EXPECT_TRUE(std::isnan(FlashDiv(nan, 0)));
    EXPECT_EQ(FlashDiv(1, 4), 0.25);
    EXPECT_TRUE(std::isnan(FlashMod(5, 0)));
    // The remainder takes the sign of the dividend: -7 is -2 * 3 - 1.
    EXPECT_EQ(FlashMod(-7, 3), -1);
    // Cuts towards zero, where a floor would give -3.
    EXPECT_EQ(FlashToInteger(-2.7), -2);
    EXPECT_EQ(FlashToInteger(2.7), 2);
    EXPECT_TRUE(std::isnan(FlashToInteger(nan)));
    EXPECT_EQ(FlashToInteger(-inf), -inf);
    // Halves go up, towards positive infinity, whereas the C library's round gives -3 here.
    EXPECT_EQ(FlashRound(-2.5), -2);
    EXPECT_EQ(FlashRound(2.5), 3);
    EXPECT_EQ(FlashNumEquals(nan, nan), 0);
    EXPECT_EQ(FlashNumEquals(inf, inf), 1);
    EXPECT_EQ(FlashNumEquals(inf, -inf), 0);
    EXPECT_EQ(FlashNumEquals(0.0, -0.0), 1);
    EXPECT_EQ(FlashIsInf(inf), 1);
    // The result carries the sign of the infinity, so it is not a plain yes or no.
    EXPECT_EQ(FlashIsInf(-inf), -1);
    EXPECT_EQ(FlashIsInf(nan), 0);
    EXPECT_EQ(FlashIsNaN(nan), 1);
    EXPECT_EQ(FlashIsNaN(inf), 0);
    EXPECT_EQ(PowerOfTen(3, 2.5), 2500);
    EXPECT_EQ(PowerOfTen(-2, 5), 0.05);
    // An exponent beyond the range of a double overflows to infinity, and the next line's
    // underflows to 0.
    EXPECT_EQ(PowerOfTen(400, 1), inf);
    EXPECT_EQ(PowerOfTen(-400, 1), 0);
    EXPECT_EQ(PowerOfTen(0, 7), 7);
}

// Reads through the pointer at every call, so a test moves the clock by assigning to its own
// variable.
uint32_t FixedTicks(void* data) {
    return *static_cast<uint32_t*>(data);
}

TEST(FlashRandom, HashAndGeneratorAgainstTheirFormula) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    const ToolRun run = RunCommand("python3 " + Script() + " hasher");
    ASSERT_EQ(run.status, 0);
    std::istringstream lines(run.out);
    std::string word;
    int hashes = 0, sequences = 0;
    // The output mixes two kinds of record: "seq" with a seed and 16 results, or an input of the
    // hash with its result.
    while (lines >> word) {
        if (word == "seq") {
            uint32_t seed;
            lines >> seed;
            SetRandomSeedForTests(seed);
            // All 16 values have to be read, or the next one would be taken for the start of a
            // record.
            for (int i = 0; i < 16; ++i) {
                long long want;
                lines >> want;
                ASSERT_EQ(GenerateRandomNumber(), want) << "seed " << seed << " step " << i;
            }
            ++sequences;
        } else {
            const long long n = std::stoll(word);
            long long want;
            lines >> want;
            // The input is narrowed to 32 bits, the width the hash works on.
            EXPECT_EQ(RandomPureHasher(static_cast<int32_t>(n)), want) << n;
            ++hashes;
        }
    }
    EXPECT_GT(hashes, 50);
    EXPECT_EQ(sequences, 4);
}

TEST(FlashRandom, SeedRangeAndPeriod) {
    // Random(0) and negative ranges give 0 and leave the generator alone.
    SetRandomSeedForTests(12345);
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-5), 0);
    EXPECT_EQ(RandomSeedForTests(), 12345u);
    for (int i = 0; i < 1000; ++i) {
        // The range is exclusive: 0 to 5.
        const int32_t r = Random(6);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 6);
    }
    // The first use seeds from the engine clock (a clock at 0 seeds 1, not the register's fixed
    // point).
    uint32_t ticks = 1000;
    {
        // The scope ends with the block, while ticks lives on outside it, so the installed source
        // never points at a dead variable.
        EngineTickScope clock(FixedTicks, &ticks);
        // A seed of 0 marks the generator as not yet seeded, so the next number takes its seed
        // from the clock.
        SetRandomSeedForTests(0);
        GenerateRandomNumber();
        // The seed after one step is 8000: 1000 ticks times 16, shifted right by one, with no mask
        // applied because the bit shifted out was 0.
        EXPECT_EQ(RandomSeedForTests(), 16000u >> 1);  // GetTime() = 16000, stepped once (bit 0 was 0)
        ticks = 0;
        SetRandomSeedForTests(0);
        GenerateRandomNumber();
        EXPECT_EQ(RandomSeedForTests(), kVYRandomFeedbackMask);  // seed 1 stepped: 0 with the mask
    }
    TRandomFast r;
    EXPECT_EQ(r.seed, 0u);
    EXPECT_EQ(r.mask, 0xA3000000u);
    EXPECT_EQ(r.reserved, -1);
    // The shift register does not come back to its seed, nor fall to 0, within 10^6 steps.
    SetRandomSeedForTests(1);
    for (int i = 0; i < 1000000; ++i) {
        GenerateRandomNumber();
        const uint32_t s = RandomSeedForTests();
        ASSERT_NE(s, 1u) << "period " << i + 1;
        // From 0 a shift gives 0 again, so the generator would be stuck there.
        ASSERT_NE(s, 0u);
    }
}

TEST(FlashClock, TicksFromTheInstalledSource) {
    uint32_t ticks = 60;
    EngineTickScope clock(FixedTicks, &ticks);
    EXPECT_EQ(FlashTicks(), 60u);
    // 60 ticks times 16 is 960, a rough millisecond count, while the timer in the next line
    // converts exactly: 60 * 1000 / 60.
    EXPECT_EQ(GetTime(), 960);
    EXPECT_EQ(FlashGetTimer(), 1000.0);
    EXPECT_EQ(SoundMixTime(), 960u);
    ticks = 0x0FFFFFFF;  // x 16 reaches the sign bit, which is cleared
    EXPECT_EQ(GetTime(), static_cast<int32_t>(0xFFFFFFF0u & 0x7FFFFFFFu));
    // Multiplying by 16 leaves the low four bits 0, and clearing the sign bit does not disturb
    // them.
    EXPECT_EQ(GetTime() & 15, 0);
    ticks = 7;
    // Seven ticks are 116.67 ms, so the timer keeps the fraction.
    EXPECT_DOUBLE_EQ(FlashGetTimer(), 7000.0 / 60);
}

}  // namespace
