// `vistrel dialog effect` run as a program: the base effect's dialog (no parameters) in a window of its
// own, shrunk to its items with OK and Cancel moved up, and embedded in the tool's dialog; an effect
// whose description has no behaviour atoms failing with the status named; and the usage errors (exit 2).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

TEST(DialogEffectTool, BuildsAndPrintsTheItems) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    const ToolRun own = RunVistrel("dialog effect geff");
    ASSERT_EQ(own.status, 0) << own.out;
    // The dialog is 360 high; the area's 304 pixels below the preview's bottom (132) are given back.
    EXPECT_EQ(own.out,
              "dialog \"Generic Effect\" own window 420 x 176, 4 items (4 before the parameters)\n"
              "item 1 button (144,336,164,404) \"OK\" value 0 range 0-1\n"
              "item 2 button (144,252,164,320) \"Cancel\" value 0 range 0-1\n"
              "item 3 user (12,12,316,300) \"\"\n"
              "item 4 user (12,312,132,408) \"\"\n");
    const ToolRun embedded = RunVistrel("dialog effect geff --embed");
    ASSERT_EQ(embedded.status, 0) << embedded.out;
    EXPECT_NE(embedded.out.find("embedded"), std::string::npos);
    EXPECT_NE(embedded.out.find("2 items (2 before the parameters)"), std::string::npos);
}

TEST(DialogEffectTool, FailuresNameTheirStatus) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    struct Case {
        const char* args;
        const char* says;
        int status;  // 1 for a failure, 2 for a usage error
    } cases[] = {
        {"dialog effect vagn", "cannot be built: -50", 1},  // items without 'ditl'
        {"dialog effect zzzz", "cannot open the effect 'zzzz'", 1},
        {"dialog effect", "effect takes one subtype", 2},
        {"dialog effect geff --options x", "options", 2},
        {"dialog effect geff --codec jpeg", "--codec is not for effect", 2},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
    }
}

}  // namespace
