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
        {"text", "73 67 63 68 74 65 78 74"},  // 'sgch' 'text'
        {"audi", "73 67 63 68 61 75 64 69"},  // 'sgch' 'audi'
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.channel);
        const ToolRun run = RunVistrel(std::string("dialog capture --channel ") + k.channel);
        EXPECT_NE(run.out.find(std::string("channel '") + k.channel + "' settings:"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(std::string("'cdsc' 1: 16 bytes: ") + k.description), std::string::npos) << run.out;
        // Without its panel the dialog cannot open or is cancelled: never a success.
        EXPECT_EQ(run.status, 1) << run.out;
    }
    // The audio channel has no item list of its own, so the dialog cannot open: the words say so.
    const ToolRun audio = RunVistrel("dialog capture --channel audi", true);
    EXPECT_NE(audio.out.find("the 'audi' channel gives no item list of its own: -50"), std::string::npos) << audio.out;
}

// The video channel's pane on the virtual camera: the vectorscope chosen in its view menu (item 9, the
// dialog's own six items first), a few null events, OK. The pictures of the steps, read back by ffmpeg,
// show the scope's black area; the pane's settings are in the channel's.
TEST(DialogCaptureTool, ShowsTheVideoPaneWithAnAnalysisView) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.Join("script"), "popup 9 3\nticks 1\nticks 1\nticks 1\nok\n"));
    const ToolRun run = RunVistrel("dialog capture --width 320 --height 240 --script " + ShellQuoted(dir.Join("script")) +
                                   " --png " + ShellQuoted(dir.Join("png")));
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char* item : {"'vdig' 1: 20 bytes: 76 64 69 67", "'name' 1: 64 bytes:", "'dnam' 1: 64 bytes:",
                             "'vrct' 1: 16 bytes:", "'mtrx' 1: 36 bytes: 00 01 00 00", "'clip' 1: 0 bytes:"})
        EXPECT_NE(run.out.find(item), std::string::npos) << item << "\n" << run.out;
    const ToolRun pixels = RunCommand("ffmpeg -loglevel error -i " + ShellQuoted(dir.Join("png/step_004.png")) +
                                      " -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(pixels.status, 0);
    size_t black = 0;
    for (size_t i = 0; i + 2 < pixels.out.size(); i += 3)
        black += pixels.out[i] == 0 && pixels.out[i + 1] == 0 && pixels.out[i + 2] == 0;
    // The scope (157 x 118) is black but for its plot, grid and labels.
    EXPECT_GT(black, 157u * 118u / 2) << pixels.out.size();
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
