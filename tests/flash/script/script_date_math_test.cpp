// The Date and Math natives. Dates against python3's datetime (tests/data/flash/make_date_cases.py
// writes 20,000 field sets through the constructor, every getter, local and UTC, the offset, the
// text and one setter each, under six host locations), the edge cases as a table, "now" past
// 2040 from a test clock. Math against the C library bit for bit, with its edge cases and the
// random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "flash/core/dates.h"
#include "flash/core/numbers.h"
#include "flash/script/script_builtins.h"
#include "host/threads/time.h"
#include "tests/flash/player/splayer_test_player.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace flash {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Needed where the sign of a zero matters, as in Math.min(0, -0).
uint64_t BitsOf(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// Equal bit for bit, any NaN matching NaN.
bool Same(double a, double b) {
    // NaN never equals itself, so it is tested apart and its payload bits are ignored; for the
    // rest, bits keep -0 and 0 distinct.
    return (std::isnan(a) && std::isnan(b)) || BitsOf(a) == BitsOf(b);
}

double Num(const std::string& s) {
    return s == "NaN" ? kNaN : std::strtod(s.c_str(), nullptr);
}

// Empty text gives no parts, and a trailing separator adds no empty one: "a,b," gives two.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) out.push_back(part);
    return out;
}

// Calls the native procedures directly with a hand-built NativeInfo, so the tests choose the
// method by its data value and need no compiled actions.
class Natives : public ::testing::Test {
protected:
    // The location and the test clock are set through free functions and would outlast the test,
    // so they are put back here, also after a failed ASSERT.
    void TearDown() override {
        VYSetLocation(0, false);
        VYSetLongDateTimeForTests(false, 0);
    }

    // o becomes a Date-like object whose "value" is t (none without withValue).
    void NewDate(ScriptAtom& o, double t, bool withValue = true) {
        EXPECT_TRUE(o.NewObject(&p, -1));
        // A missing "value" and a "value" of NaN are different cases to DateProc, so both can be
        // built.
        if (withValue) o.value.object->SetNumber("value", t, 0);
    }

    // A copy of what the native answered, with only the member belonging to kind filled in. It
    // stays usable after Call's NativeInfo is gone.
    struct Result {
        int32_t kind = kVYAtomUndefined;
        double number = 0;
        int boolean = 0;
        std::string text;
    };

    // proc(data) with the arguments (atoms) on thisAtom; the result.
    Result Call(ScriptNativeProc proc, uint32_t data, ScriptAtom* self, std::vector<ScriptAtom>& args) {
        NativeInfo info;
        info.player = &p;
        info.numArgs = static_cast<int32_t>(args.size());
        info.args = args.empty() ? nullptr : args.data();
        info.data = data;
        // Without self, thisAtom stays as constructed; the constructor (256) and Date.UTC (257)
        // are called this way.
        if (self) info.thisAtom.Copy(*self, 0);
        proc(info);
        // The arguments belong to the caller's vector, so the pointer is withdrawn before info is
        // destroyed.
        info.args = nullptr;
        Result r;
        r.kind = info.result.kind;
        if (r.kind == kVYAtomNumber) r.number = info.result.value.number;
        if (r.kind == kVYAtomBoolean) r.boolean = info.result.value.boolean;
        if (r.kind == kVYAtomString) r.text = info.result.value.string;
        return r;
    }
    // A braced list can't bind to the other overload's non-const reference, so {} and {a, b}
    // always come here and are turned into number atoms.
    Result Call(ScriptNativeProc proc, uint32_t data, ScriptAtom* self, const std::vector<double>& numbers) {
        std::vector<ScriptAtom> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) args[i].SetNumber(numbers[i]);
        return Call(proc, data, self, args);
    }
    double Number(const Result& r) {
        EXPECT_EQ(r.kind, kVYAtomNumber);
        // A result of the wrong kind has already failed; the odd number makes the caller's
        // comparison fail as well instead of passing by chance on 0.
        return r.kind == kVYAtomNumber ? r.number : -12345.0;
    }
    std::string Text(const Result& r) {
        EXPECT_EQ(r.kind, kVYAtomString);
        return r.text;
    }
    // Reads the stored time back from the object, so a setter can be checked for what it stored as
    // well as for what it returned.
    double Value(ScriptAtom& o) {
        ScriptAtom v;
        EXPECT_TRUE(p.GetVariable(o.value.object, "value", v));
        EXPECT_EQ(v.kind, kVYAtomNumber);
        return v.value.number;
    }

    TestPlayer p;
};

// An empty field gives an empty list, which means a call without arguments.
std::vector<double> Numbers(const std::string& list) {
    std::vector<double> out;
    for (const std::string& s : Split(list, ',')) out.push_back(Num(s));
    return out;
}

TEST_F(Natives, DatesAgreeWithPythonsCalendar) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    ScopedTempDir dir;
    const std::string path = dir.Join("dates.txt");
    ASSERT_EQ(0, RunCommand("python3 " + ShellQuoted(VISTREL_TEST_DATA "/flash/make_date_cases.py") + " " +
                            ShellQuoted(path))
                     .status);
    std::ifstream in(path);
    std::string line;
    int constructed = 0, set = 0;
    // Stops at the first row that fails, since one wrong calendar rule would otherwise be reported
    // for thousands of rows.
    while (std::getline(in, line) && !HasFailure()) {
        const std::vector<std::string> f = Split(line, '\t');
        ASSERT_FALSE(f.empty());
        SCOPED_TRACE(line);
        // An L row sets the offset in seconds and the daylight flag for the rows after it, up to
        // the next L row, so the order of the file matters.
        if (f[0] == "L") {
            VYSetLocation(std::atoi(f[1].c_str()), f[2] == "1");
            continue;
        }
        if (f[0] == "C") {
            // The fields are the row's letter, the constructor's arguments, the time, nine local
            // getters, nine UTC getters, the offset and the text.
            ASSERT_EQ(f.size(), 7u);
            const double t = Number(Call(DateProc, 256, nullptr, Numbers(f[1])));
            EXPECT_TRUE(Same(t, Num(f[2]))) << t;
            ScriptAtom d;
        // The object is built from the expected time and not from t, so a fault in the constructor
        // doesn't show up again in every getter.
        NewDate(d, Num(f[2]));
            const std::vector<double> local = Numbers(f[3]), utc = Numbers(f[4]);
            // Adding 128 to a data value selects the same method on UTC time: 5 is getHours, 133
            // its UTC form.
            for (uint32_t g = 0; g <= 8; ++g) {
                EXPECT_TRUE(Same(Number(Call(DateProc, g, &d, {})), local[g])) << "getter " << g;
                EXPECT_TRUE(Same(Number(Call(DateProc, 128 + g, &d, {})), utc[g])) << "getter " << 128 + g;
            }
            EXPECT_TRUE(Same(Number(Call(DateProc, 18, &d, {})), Num(f[5])));
            EXPECT_EQ(Text(Call(DateProc, 19, &d, {})), f[6]);
            ++constructed;
        } else if (f[0] == "S") {
            // Letter, the setter's data value, the starting time, the arguments and the resulting
            // time.
            ASSERT_EQ(f.size(), 5u);
            ScriptAtom d;
        NewDate(d, Num(f[2]));
            const double r = Number(Call(DateProc, static_cast<uint32_t>(std::atoi(f[1].c_str())), &d, Numbers(f[3])));
            EXPECT_TRUE(Same(r, Num(f[4]))) << r;
            // A setter must both return the new time and store it in the object.
            EXPECT_TRUE(Same(Value(d), Num(f[4])));
            ++set;
        }
    }
    // Exact counts, so that a generator which stops early, or rows with an unknown letter, can't
    // pass unnoticed.
    EXPECT_EQ(constructed, 19998);
    EXPECT_EQ(set, 19998);
}

TEST_F(Natives, DateEdgeCases) {
    // With no offset and no daylight hour, local and UTC time coincide here and the wanted values
    // can be worked out by hand.
    VYSetLocation(0, false);
    // 10957 days from 1970 to 2000, times 86400000 ms.
    const double y2000 = 946684800000.0;
    struct Case {
        const char* what;
        uint32_t data;
        bool hasThis;
        double t;               // this's "value"
        std::vector<double> args;
        double want;            // the result
    };
    // NaN converts to the smallest 32-bit integer, so setMinutes(NaN) at time 0 lands -2147483648
    // minutes away, at 60000 ms each; 1e300 saturates at the other end.
    const double intMin = -2147483648.0;
    const Case cases[] = {
        {"new Date(2000, 0)", 256, false, 0, {2000, 0}, y2000},
        {"new Date(99, 11, 31) is in 1999", 256, false, 0, {99, 11, 31}, 946598400000.0},
        {"new Date(-5, 0) is in 1895", 256, false, 0, {-5, 0}, -2366755200000.0},
        {"new Date(x) keeps a fraction", 256, false, 0, {1.75}, 1.75},
        {"new Date(x) keeps a value beyond 8.64e15", 256, false, 0, {9e15}, 9e15},
        {"setTime truncates", 17, true, 0, {-1.75}, -1},
        {"setTime truncates -0.5 to +0", 17, true, 5, {-0.5}, 0},
        {"setTime clips beyond 8.64e15", 17, true, 0, {8.64e15 + 1}, kNaN},
        {"setTime keeps 8.64e15", 17, true, 0, {-8.64e15}, -8.64e15},
        {"setTime of infinity", 17, true, 0, {HUGE_VAL}, kNaN},
        {"getHours 0.5 ms before an hour", 5, true, 3599999.5, {}, 1},
        {"getMinutes of the same", 6, true, 3599999.5, {}, 59},
        {"getHours of NaN", 5, true, kNaN, {}, kNaN},
        {"setMinutes(NaN) far in the past", 13, true, 0, {kNaN}, intMin * 60000.0},
        {"setHours(NaN) NaN", 12, true, 0, {kNaN}, kNaN},
        {"setMinutes saturates", 13, true, 0, {1e300}, 2147483647.0 * 60000.0},
        {"getYear in 2005", 1, true, 1118016000000.0, {}, 105},
        {"setYear(5) is 1905", 20, true, y2000, {5}, -2051222400000.0},
        {"setFullYear(5) is year 5", 9, true, y2000, {5}, -62009366400000.0},
        {"Date.UTC(2000, 0)", 257, false, 0, {2000, 0}, y2000},
        {"Date.UTC(99, 0)", 257, false, 0, {99, 0}, 915148800000.0},
        {"setYear on UTC time (148)", 148, true, y2000, {5}, -2051222400000.0},
        {"an unused data value clips and stores", 60, true, 12.5, {}, 12},
        {"an unused UTC value clips and stores", 200, true, -8.7e15, {}, kNaN},
        {"getTime", 16, true, 1.5, {}, 1.5},
        {"a Date without value is time 0", 0, true, kNaN, {}, 1970},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptAtom d;
        // Only a row with NaN and data 0 gets an object without a "value". The getHours row, data
        // 5, really stores NaN and must answer NaN.
        NewDate(d, c.t, !(std::isnan(c.t) && c.data == 0));
        const double r = Number(Call(DateProc, c.data, c.hasThis ? &d : nullptr, c.args));
        EXPECT_TRUE(Same(r, c.want)) << r << " want " << c.want;
    }

    // new Date(2000, undefined, 5): the conversion stops at the undefined month.
    std::vector<ScriptAtom> args(3);
    // args[1] is left undefined on purpose. One converted argument remains, so 2000 is taken as
    // milliseconds, as in new Date(x), and not as a year.
    args[0].SetNumber(2000);
    args[2].SetNumber(5);
    EXPECT_EQ(Number(Call(DateProc, 256, nullptr, args)), 2000);
    // Date.UTC below two arguments, and the methods without an object this, answer undefined.
    EXPECT_EQ(Call(DateProc, 257, nullptr, std::vector<double>{2000}).kind, kVYAtomUndefined);
    // A this that exists but is a string and not an object.
    ScriptAtom text;
    text.SetString(const_cast<char*>("x"), 1);
    EXPECT_EQ(Call(DateProc, 16, &text, {}).kind, kVYAtomUndefined);

    // The text: west of UTC with a minus sign, 147 on UTC time, an invalid date.
    ScriptAtom d;
        NewDate(d, 952419900000.0);  // 2000-03-07 09:05 UTC
    EXPECT_EQ(Text(Call(DateProc, 147, &d, {})), "Tue Mar 7 09:05:00 GMT+0000 2000");
    VYSetLocation(-8 * 3600, false);
    EXPECT_EQ(Text(Call(DateProc, 19, &d, {})), "Tue Mar 7 01:05:00 GMT-0800 2000");
    // The offset is counted in minutes and is positive west of UTC: 8 x 60 = 480.
    EXPECT_EQ(Number(Call(DateProc, 18, &d, {})), 480);
    VYSetLocation(3600, false);
    EXPECT_EQ(Text(Call(DateProc, 19, &d, {})), "Tue Mar 7 10:05:00 GMT+0100 2000");
    for (double bad : {kNaN, HUGE_VAL}) {
        ScriptAtom invalid;
        NewDate(invalid, bad);
        EXPECT_EQ(Text(Call(DateProc, 19, &invalid, {})), "Invalid Date");
    }
}

TEST_F(Natives, NowComesFromTheSixtyFourBitClockPast2040) {
    // 2041-06-01 12:00:00 local at +1 h: a count past 2^32 seconds since 1904.
    VYSetLocation(3600, false);
    const LongDateTime local = 4336545600LL;  // python: datetime(2041, 6, 1, 12) - datetime(1904, 1, 1)
    // A count that fits in 32 bits would not exercise the wide clock at all.
    ASSERT_GT(local, 0xFFFFFFFFLL);
    VYSetLongDateTimeForTests(true, local);
    // 4336545600 less the 2082844800 seconds from 1904 to 1970 is 2253700800 local; taking off one
    // hour of offset and one of daylight gives 2253693600 seconds.
    const double want = 2253693600000.0;  // 10:00 UTC (the fixed daylight rule adds its hour in June)
    EXPECT_EQ(Number(Call(DateProc, 256, nullptr, {})), want);
    ScriptAtom d;
        NewDate(d, want);
    EXPECT_EQ(Number(Call(DateProc, 0, &d, {})), 2041);
    // Before 2040 the value is the 32-bit clock's.
    VYSetDateTimeForTests(true, 3029529600u + 3600u);  // 2000-01-01 00:00 local
    // The 3600 added to the clock is the location's offset, which the conversion takes off again;
    // January has no daylight hour.
    EXPECT_EQ(Number(Call(DateProc, 256, nullptr, {})), 946684800000.0);
}

using MathFn = double (*)(double);
using MathFn2 = double (*)(double, double);

TEST_F(Natives, MathAgreesWithTheCLibraryBitForBit) {
    struct One {
        uint32_t data;
        MathFn fn;
    };
    // Method 10 is compared with floor(a + 0.5) and not with std::round, which sends halves away
    // from zero: -2.5 must give -2, not -3. The lambdas pick the double overload of each function.
    const One ones[] = {{0, [](double a) { return std::fabs(a); }},  {3, [](double a) { return std::sin(a); }},
                        {4, [](double a) { return std::cos(a); }},   {6, [](double a) { return std::tan(a); }},
                        {7, [](double a) { return std::exp(a); }},   {8, [](double a) { return std::log(a); }},
                        {9, [](double a) { return std::sqrt(a); }},  {12, [](double a) { return std::floor(a); }},
                        {13, [](double a) { return std::ceil(a); }}, {14, [](double a) { return std::atan(a); }},
                        {15, [](double a) { return std::asin(a); }}, {16, [](double a) { return std::acos(a); }},
                        {10, [](double a) { return std::floor(a + 0.5); }}};
    const MathFn2 atan2Fn = [](double a, double b) { return std::atan2(a, b); };
    const MathFn2 powFn = [](double a, double b) { return std::pow(a, b); };
    // A fixed seed, so that a failure can be repeated.
    std::mt19937_64 rng(200);
    const double edges[] = {kNaN, HUGE_VAL, -HUGE_VAL, 0.0, -0.0, 1, -1, 0.5, -0.5, 2.5, -2.5, 1e308, -1e-310};
    // The first thirteen indices return the edge values in turn; from there on each draw picks one
    // of four random shapes.
    auto draw = [&](int i) {
        if (i < static_cast<int>(std::size(edges))) return edges[i];
        switch (rng() % 4) {
        // 53 random bits make a fraction in [0, 1), scaled by a power of two from -40 to 39 and
        // given a random sign.
        case 0: return std::ldexp(static_cast<double>(rng() >> 11) / 9007199254740992.0, static_cast<int>(rng() % 80) - 40) * (rng() & 1 ? -1 : 1);
        // Eighths from -125 to 125, which often hit whole numbers and exact halves, where floor,
        // ceil and round change their answer.
        case 1: return static_cast<double>(static_cast<int64_t>(rng() % 2001) - 1000) / 8;
        // Any bit pattern at all, so NaNs, infinities and subnormals turn up too.
        case 2: { uint64_t u = rng(); double d; std::memcpy(&d, &u, sizeof d); return d; }
        // From -1 to 1, the range in which asin and acos have a real answer.
        default: return (static_cast<double>(rng() % 2000001) - 1000000) / 1000000.0;
        }
    };
    for (const One& o : ones) {
        for (int i = 0; i < 10000; ++i) {
            const double a = draw(i);
            const double r = Number(Call(MathDispatchProc, o.data, nullptr, {a}));
            ASSERT_TRUE(Same(r, o.fn(a))) << "method " << o.data << " of " << a << ": " << r;
        }
    }
    for (int i = 0; i < 10000; ++i) {
        // Index 100 lies past the edges, so b is normally random. When i is a multiple of 13 it
        // comes from index i / 7 instead: i = 26 gives edges[3], which is 0.0.
        const double a = draw(i), b = draw((i * 7) % 13 == 0 ? i / 7 : 100);
        ASSERT_TRUE(Same(Number(Call(MathDispatchProc, 5, nullptr, {a, b})), atan2Fn(a, b))) << a << ", " << b;
        ASSERT_TRUE(Same(Number(Call(MathDispatchProc, 17, nullptr, {a, b})), powFn(a, b))) << a << ", " << b;
    }
}

TEST_F(Natives, MathEdgeCases) {
    struct Case {
        const char* what;
        uint32_t data;
        std::vector<double> args;
        double want;
    };
    const Case cases[] = {
        {"Math.min()", 1, {}, -HUGE_VAL},         {"Math.max()", 2, {}, HUGE_VAL},
        {"Math.max(1)", 2, {1}, kNaN},             {"Math.min(1, NaN)", 1, {1, kNaN}, kNaN},
        {"Math.max(NaN, 1)", 2, {kNaN, 1}, kNaN},  {"Math.min(2, 1)", 1, {2, 1}, 1},
        {"Math.max(1, 2)", 2, {1, 2}, 2},          {"Math.min(0, -0) is the second", 1, {0.0, -0.0}, -0.0},
        {"Math.max(0, -0) is the second", 2, {0.0, -0.0}, -0.0}, {"Math.max(-0, 0)", 2, {-0.0, 0.0}, 0.0},
        {"round(-2.5)", 10, {-2.5}, -2},           {"round(2.5)", 10, {2.5}, 3},
        {"sin() of no argument", 3, {}, kNaN},     {"an unknown method", 20, {1}, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double r = Number(Call(MathDispatchProc, c.data, nullptr, c.args));
        // Same is needed for the rows with zeros: == would accept either sign and so couldn't tell
        // which argument was returned.
        EXPECT_TRUE(Same(r, c.want)) << r;
    }
    struct Test {
        uint32_t data;
        std::vector<double> args;
        int want;
    };
    // Method 18 tests for NaN and 19 for a finite number. A missing argument counts as NaN, hence
    // 1 from the first and 0 from the second; 1e308 is huge but still finite.
    const Test tests[] = {{18, {}, 1}, {18, {kNaN}, 1}, {18, {1}, 0}, {19, {HUGE_VAL}, 0}, {19, {kNaN}, 0}, {19, {1e308}, 1}, {19, {}, 0}};
    for (const Test& t : tests) {
        const Result r = Call(MathDispatchProc, t.data, nullptr, t.args);
        ASSERT_EQ(r.kind, kVYAtomBoolean);
        EXPECT_EQ(r.boolean, t.want) << t.data << (t.args.empty() ? " ()" : " of " + std::to_string(t.args[0]));
    }
}

TEST_F(Natives, RandomFollowsTheGenerator) {
    // The seed is shared beyond this test, so it is saved here and put back at the end. The checks
    // between are EXPECTs, which don't return early and skip that.
    const uint32_t saved = RandomSeedForTests();
    SetRandomSeedForTests(12345);
    std::vector<double> got;
    for (int i = 0; i < 1000; ++i) got.push_back(Number(Call(MathDispatchProc, 11, nullptr, {})));
    // The same seed again, now drawing from the generator directly. The two runs agree only if the
    // native takes exactly one number for each call.
    SetRandomSeedForTests(12345);
    for (int i = 0; i < 1000; ++i) {
        // The divisor is 2^31 - 1, so a draw of that value gives exactly 1.0, which is why the
        // upper bound below is inclusive.
        EXPECT_EQ(got[static_cast<size_t>(i)], GenerateRandomNumber() / 2147483647.0);
        EXPECT_GE(got[static_cast<size_t>(i)], 0.0);
        EXPECT_LE(got[static_cast<size_t>(i)], 1.0);
    }
    SetRandomSeedForTests(saved);
}

}  // namespace
}  // namespace flash
