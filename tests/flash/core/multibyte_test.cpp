// Double-byte strings on a single-byte system and on a Shift-JIS one (the host's script set to
// Japanese), against python3's shift_jis codec: character counts, slices and code order
// (tests/data/flash/make_core_tables.py).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/core/multibyte.h"
#include "host/movies/hand_clock.h"
#include "host/settings/settings.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

using namespace flash;

// The host's system script for the test, and the engine made to ask again.
struct SystemScript {
    // The setting must be written before the reset, because the reset makes the engine read the
    // script again.
    explicit SystemScript(const char* script) {
        VYSetUserDefault(kVYScriptKey, script);
        ResetPlayerDoubleByteState();
    }
    // Runs on an early ASSERT return too, so the next test starts from the host's own setting.
    ~SystemScript() {
        VYRemoveUserDefault(kVYScriptKey);
        ResetPlayerDoubleByteState();
    }
};

// Copies the engine's string and frees it here. A null result turns into a text that matches no
// expected slice.
std::string Extract(const char* s, int index, int count, int multiByte) {
    char* e = PlayerStringExtract(s, index, count, multiByte);
    std::string t = e ? e : "(null)";
    FreeStr(e);
    return t;
}

// "-" stands for an empty string, which the >> operator could not read as a word. "82A0" gives the
// two bytes 0x82 and 0xA0.
std::string Bytes(const std::string& hex) {
    std::string out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

TEST(FlashMultiByte, SingleByteSystem) {
    SystemScript roman("0");
    EXPECT_EQ(PlayerIsMultiByte(), 0);
    EXPECT_EQ(PlayerIsLeadByte(0x81), 0);
    struct Case {
        int index, count;
        const char* text;
    };
    // Indexes count from 0. A negative index starts at the front, one at or past the end gives an
    // empty string, and a count of -1 or one too large takes the rest.
    for (const Case& c : {Case{-3, 2, "ab"}, Case{1, 2, "bc"}, Case{4, 1, ""}, Case{9, 1, ""},
                          Case{2, -1, "cd"}, Case{2, 99, "cd"}, Case{0, 0, ""}})
        EXPECT_EQ(Extract("abcd", c.index, c.count, 1), c.text) << c.index << "," << c.count;
    // Even with the multi-byte flag set, three bytes count as three characters, since this system
    // has no lead bytes.
    EXPECT_EQ(PlayerStringLength("\x82\xA0x", 1), 3);
    EXPECT_STREQ(PlayerStringIndex("abc", 2), "c");
    EXPECT_STREQ(PlayerStringIndex("abc", 9), "");
    EXPECT_LT(PlayerStringCompare("abc", "abd"), 0);
    // Bytes compare as unsigned: 0x82 is above 'a' (0x61), while a signed char would put it below.
    EXPECT_GT(PlayerStringCompare("\x82", "a"), 0);
    EXPECT_EQ(PlayerStringCompare("x", "x"), 0);
}

TEST(FlashMultiByte, ShiftJISAgainstPython) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    const ToolRun run = RunCommand("python3 " + ShellQuoted(VISTREL_TEST_DATA "/flash/make_core_tables.py") + " sjis");
    ASSERT_EQ(run.status, 0);
    SystemScript japanese("1");
    ASSERT_EQ(PlayerIsMultiByte(), 1);
    EXPECT_EQ(PlayerIsLeadByte(0x82), 1);
    EXPECT_EQ(PlayerIsLeadByte(0xE0), 1);
    EXPECT_EQ(PlayerIsLeadByte('a'), 0);
    EXPECT_EQ(PlayerIsLeadByte(0xB1), 0);  // half-width katakana are single bytes
    std::istringstream lines(run.out);
    std::string kind;
    int checks = 0;
    while (lines >> kind) {
        if (kind == "len") {
            std::string hex;
            int n;
            lines >> hex >> n;
            const std::string s = Bytes(hex);
            EXPECT_EQ(PlayerStringLength(s.c_str(), 1), n) << hex;
            EXPECT_EQ(PlayerStringLength(s.c_str(), 0), static_cast<int>(s.size())) << hex;
            // Stepping over all n characters must land exactly on the terminator.
            EXPECT_EQ(PlayerStringIndex(s.c_str(), n), s.c_str() + s.size()) << hex;
        } else if (kind == "extract") {
            std::string hex, want;
            int index, count;
            lines >> hex >> index >> count >> want;
            EXPECT_EQ(Extract(Bytes(hex).c_str(), index, count, 1), Bytes(want))
                << hex << " " << index << " " << count;
        } else if (kind == "compare") {
            std::string a, b;
            int sign;
            lines >> a >> b >> sign;
            const int r = PlayerStringCompare(Bytes(a).c_str(), Bytes(b).c_str());
            // The size of the result is free, so it is reduced to -1, 0 or 1 before the
            // comparison.
            EXPECT_EQ((r > 0) - (r < 0), sign) << a << " " << b;
        }
        ++checks;
    }
    // Keeps a script that printed little or nothing from passing.
    EXPECT_GT(checks, 200);
    // A lead byte just before the terminator is one character.
    EXPECT_EQ(PlayerStringLength("a\x82", 1), 2);
    EXPECT_EQ(Extract("a\x82", 1, 1, 1), "\x82");
    EXPECT_EQ(Extract("\x82\xA0\x82\xA2", 1, 1, 0), "\xA0");  // multiByte clear: bytes
}

TEST(FlashClock, HandClockTicks) {
    const SInt64 before = VYHandClockMicros();
    EngineTickScope scope(HandClockTicks, nullptr);
    // 2.5 s at 60 ticks a second is 150 ticks, and GetTime is 16 times that, 2400.
    VYHandClockSetMicros(2500000);  // 2.5 s
    EXPECT_EQ(FlashTicks(), 150u);
    EXPECT_EQ(GetTime(), 2400);
    // A tick lasts 16666.67 microseconds. The division gives 16666, which would stop just short of
    // tick 151, so one more is added.
    VYHandClockAdvance(1000000 / 60 + 1);
    EXPECT_EQ(FlashTicks(), 151u);
    VYHandClockSetMicros(before);
}

}  // namespace
