// The Date, Math and movie clip natives called from scripts (tests/data/flash/native_cases.txt,
// compiled by the kit into native_cases.swf and read back by yaswfp): each case's actions run as
// the only DoAction of a one-frame movie on the headless player with the recording display; r is
// read back and compared by kind and value, numbers bit for bit (any NaN matching NaN).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "host/threads/time.h"
#include "tests/flash/player/splayer_test_player.h"
#include "tests/flash/script/case_files.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

uint64_t BitsOf(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

TEST(NativeCases, ScriptsCallTheDateAndMathNatives) {
    VYSetLocation(0, false);
    const std::vector<testing::ScriptCase> cases = testing::ReadScriptCases(VISTREL_TEST_DATA "/flash/native_cases.txt");
    const std::vector<std::vector<uint8_t>> blocks = testing::ReadDoActionBlocks(VISTREL_TEST_DATA "/flash/script/native_cases.swf");
    ASSERT_FALSE(cases.empty());
    ASSERT_EQ(cases.size(), blocks.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const testing::ScriptCase& c = cases[i];
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.source);
        testing::MovieBytes m(1);
        m.Tag(12, blocks[i]);
        m.Show();
        m.End();
        std::vector<uint8_t> bytes = m.Bytes();
        bytes[3] = static_cast<uint8_t>(c.version);
        TestPlayer p;
        RecordingDisplay display(&p);
        p.Level0()->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        p.Level0()->PushDataComplete();
        ScriptAtom v, where;
        p.GetVariable(p.level0, "r", v, where);
        ASSERT_EQ(std::string(v.TypeOf()), c.kind);
        if (c.kind == "number") {
            const double got = v.value.number;
            if (c.value == "NaN") {
                EXPECT_TRUE(std::isnan(got)) << got;
            } else {
                const double want = c.value == "Infinity"    ? HUGE_VAL
                                    : c.value == "-Infinity" ? -HUGE_VAL
                                                             : std::strtod(c.value.c_str(), nullptr);
                EXPECT_EQ(BitsOf(got), BitsOf(want)) << got << " want " << want;
            }
        } else if (c.kind == "string") {
            EXPECT_EQ(std::string(v.value.string), c.value);
        } else if (c.kind == "boolean") {
            EXPECT_EQ(v.value.boolean ? "true" : "false", c.value);
        }
    }
}

}  // namespace
}  // namespace flash
