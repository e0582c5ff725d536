// `vistrel settings` shows the system script's lead bytes and the machine location the Flash
// engine reads, as the global --default options set them for the run.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

TEST(SettingsTool, ScriptLeadBytesAndLocationFollowTheDefaults) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const ToolRun plain = RunVistrel("settings");
    ASSERT_EQ(plain.status, 0);
    for (const char* line : {"system-script 0 double-byte 0 lead-bytes 0\n", "location offset 0 s daylight-saving 0\n"})
        EXPECT_NE(plain.out.find(line), std::string::npos) << line << plain.out;
    // Shift-JIS: lead bytes 0x81-0x9F and 0xE0-0xFC; New York in summer (the hour of daylight
    // saving inside the offset).
    const ToolRun set =
        RunVistrel("--default script=1 --default locationOffset=-14400 --default daylightSaving=YES settings");
    ASSERT_EQ(set.status, 0);
    for (const char* line : {"system-script 1 double-byte 1 lead-bytes 60\n", "location offset -14400 s daylight-saving 1\n"})
        EXPECT_NE(set.out.find(line), std::string::npos) << line << set.out;
    const ToolRun far = RunVistrel("--default locationOffset=99999 settings");  // held to +-14 hours
    EXPECT_NE(far.out.find("location offset 50400 s daylight-saving 0\n"), std::string::npos) << far.out;
}

}  // namespace
