// `vistrel dialog capture` run as a program: a grabber's settings dialog over one channel on a virtual
// device, the channel's settings printed after it whatever the dialog answered, and the usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

TEST(DialogCaptureTool, PrintsTheChannelsSettings) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    struct Case {
        const char* channel;
        const char* description;  // the channel's component description as 'cdsc' holds it
    } const cases[] = {
        {"vide", "73 67 63 68 76 69 64 65"},  // 'sgch' 'vide'
        {"text", "73 67 63 68 74 65 78 74"},  // 'sgch' 'text'
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.channel);
        const ToolRun run = RunVistrel(std::string("dialog capture --channel ") + k.channel);
        EXPECT_NE(run.out.find(std::string("channel '") + k.channel + "' settings:"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(std::string("'cdsc' 1: 16 bytes: ") + k.description), std::string::npos) << run.out;
        // Without its panel the dialog cannot open or is cancelled: never a success.
        EXPECT_EQ(run.status, 1) << run.out;
    }
}

TEST(DialogCaptureTool, UsageErrors) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    for (const char* args : {"dialog capture --channel cam", "dialog capture --width 100",
                             "dialog capture --format MooV"}) {
        SCOPED_TRACE(args);
        const ToolRun run = RunVistrel(args, true);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.out.find("usage"), std::string::npos) << run.out;
    }
}


// The sound and text channels' panes with their settings panels: confirmed, the channel's own settings
// and each panel's are printed.
TEST(DialogCaptureTool, SoundAndTextPanesConfirmed) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    ScopedTempDir dir;
    const std::string script = dir.Join("ok.txt");
    ASSERT_TRUE(WriteFileBytes(script, "ticks 2\nupdate\nok\n"));
    struct Case {
        const char* channel;
        std::vector<std::string> lines;
    } const cases[] = {
        {"soun", {"'volu' 1: 2 bytes: 01 00", "'gain' 1: 4 bytes: 00 01 00 00",
                  "'pdsc' 1: 16 bytes: 73 67 70 6E 73 6F 75 6E 73 73 6D 70", "'srat' 1: 4 bytes: 56 22 00 00"}},
        {"text", {"'mtrx' 1: 36 bytes: 00 01 00 00", "'clip' 1: 0 bytes:",
                  "'pdsc' 1: 16 bytes: 73 67 70 6E 74 65 78 74 74 74 78 74"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.channel);
        const ToolRun run = RunVistrel(std::string("dialog capture --channel ") + k.channel + " --script " +
                                       ShellQuoted(script));
        EXPECT_EQ(run.status, 0) << run.out;
        for (const std::string& line : k.lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
}

}  // namespace
