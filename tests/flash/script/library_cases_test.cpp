// Scripts over the class library (tests/data/flash/library_cases.txt, written with its random
// String and Array cases by make_library_cases.py, whose python model applies the library's
// clamping and separator rules to python's own strings and lists; compiled by the kit into
// script/library_cases.swf and read back by yaswfp): each case runs as the only DoAction of a
// one-frame movie on a headless player that loaded the library; r is compared by kind and value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"
#include "host/core/status.h"
#include "tests/flash/script/case_files.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

uint64_t BitsOf(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

TEST(LibraryCases, ScriptsOverTheClassLibrary) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const std::vector<testing::ScriptCase> cases = testing::ReadScriptCases(VISTREL_TEST_DATA "/flash/library_cases.txt");
    const std::vector<std::vector<uint8_t>> blocks = testing::ReadDoActionBlocks(VISTREL_TEST_DATA "/flash/script/library_cases.swf");
    ASSERT_GT(cases.size(), 2000u);
    ASSERT_EQ(cases.size(), blocks.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const testing::ScriptCase& c = cases[i];
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.source);
        testing::MovieBytes m(1);
        m.Tag(12, blocks[i]);
        m.Show();
        m.End();
        std::vector<uint8_t> bytes = m.Bytes();
        bytes[3] = 5;
        HeadlessPlayer p;
        ASSERT_NE(nullptr, p.GlobalObject()->FindVariable("XML"));
        p.Level0()->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        p.Level0()->PushDataComplete();
        ScriptAtom v, where;
        p.GetVariable(p.FindLayer(0), "r", v, where);
        ASSERT_EQ(std::string(v.TypeOf()), c.kind);
        if (c.kind == "number") {
            const double got = v.value.number;
            const double want = c.value == "NaN"         ? NAN
                                : c.value == "Infinity"  ? HUGE_VAL
                                : c.value == "-Infinity" ? -HUGE_VAL
                                                         : std::strtod(c.value.c_str(), nullptr);
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got)) << got;
            } else if (c.source.find("LOG2E") != std::string::npos) {
                EXPECT_NEAR(want, got, 1e-15);  // within rounding
            } else {
                EXPECT_EQ(BitsOf(want), BitsOf(got)) << got << " want " << want;
            }
        } else if (c.kind == "string") {
            char* s = p.ToString(v);
            EXPECT_EQ(c.value, s ? s : "<null>");
            FreeStr(s);
        } else if (c.kind == "boolean") {
            EXPECT_EQ(c.value, v.value.boolean ? "true" : "false");
        }
    }
}

}  // namespace
}  // namespace flash
