// vistrel --display: windows on an X display, or a refusal in words with the status and exit 1.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"
#include "tests/support/xvfb_server.h"

namespace {

// Runs the tool's version command against three X displays in turn: a default virtual server it
// must accept, a 16-bit one it must refuse, and a name that no server answers.
TEST(DisplayOptionTool, ADisplayIsUsedOrRefusedWithItsStatus) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the tool is not built");
    REQUIRE_OR_SKIP(XvfbAvailable(), "no Xvfb on the PATH");
    {
        XvfbServer server;
        ASSERT_TRUE(server.ok());
        const ToolRun ok = RunVistrel("--display " + server.display() + " version");
        EXPECT_EQ(0, ok.status);
        // A server does answer here, so the refusal is about the 16-bit screen and has its own
        // status, -157, not the -36 of an unanswered display.
        XvfbServer shallow("320x240x16");
        ASSERT_TRUE(shallow.ok());
        const ToolRun refused = RunVistrel("--display " + shallow.display() + " version", true);
        EXPECT_EQ(1, refused.status);
        EXPECT_NE(std::string::npos, refused.out.find("-157")) << refused.out;
    }
    // Both server objects are destroyed at the brace above, before this name is chosen.
    const std::string gone = UnansweredDisplay();
    const ToolRun none = RunVistrel("--display " + gone + " version", true);
    EXPECT_EQ(1, none.status);
    EXPECT_NE(std::string::npos, none.out.find("--display " + gone)) << none.out;
    EXPECT_NE(std::string::npos, none.out.find("-36 (I/O failure)")) << none.out;
}

}  // namespace
