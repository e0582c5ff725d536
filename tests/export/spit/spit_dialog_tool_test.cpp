// `vistrel dialog export-size` and `vistrel export --settings`: a size chosen by a script in the
// exporter's size settings dialog, saved in the settings container and exported; ffprobe reports
// the exported track's width, height and sample aspect ratio as the chosen row says. The settings
// dialog without a script is cancelled and writes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the tool starts. Opening truncates, so the second row's script replaces the first's.
void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(SpitDialogTool, ScriptedSizeReachesTheExportedTrack) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    // The process id in the prefix keeps parallel runs from overwriting one another's files.
    const std::string dir = testing::TempDir() + "spit_dialog_" + std::to_string(getpid()) + "_";
    const std::string base = dir + "base.bin", chosen = dir + "chosen.bin", script = dir + "size.txt",
                      out = dir + "out.mov";
    const std::string movie = TestDataPath("/export/sources/", "jpeg10.mov");
    // The base settings are made once and loaded anew for each row, so a size chosen in one row
    // cannot carry over into the next.
    ASSERT_EQ(0, RunVistrel("export --settings-only --dictionary " +
                            ShellQuoted(TestDataPath("/export/spit/", "jpeg_settings.plist")) + " --save-settings " +
                            ShellQuoted(base))
                     .status);
    // Width and height are text because they are spliced into the expected output. A null scaling
    // skips that check. The second row types 1x60 and 12q0 but expects 160 and 120, so letters
    // typed into a size field must be dropped.
    struct Case {
        const char* steps;
        const char* width;
        const char* height;
        const char* scaling;
    } const cases[] = {
        {"popup 4 8\ndown item 7\npopup 8 3\n", "640", "480", "fit "},
        {"popup 4 23\ndown item 5\ntype 1x60\ndown item 6\ntype 12q0\n", "160", "120", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        Write(script, std::string(c.steps) + "ok\n");
        const ToolRun dialog = RunVistrel("dialog export-size --load-settings " + ShellQuoted(base) + " --movie " +
                                          ShellQuoted(movie) + " --script " + ShellQuoted(script) +
                                          " --save-settings " + ShellQuoted(chosen));
        ASSERT_EQ(0, dialog.status) << dialog.out;
        // The search text spans two lines of the printed dictionary, so it depends on the newline
        // and two tabs between key and value; a width of 640 is looked for as 640.0.
        EXPECT_NE(std::string::npos,
                  dialog.out.find(std::string("<key>TrackWidth</key>\n\t\t<real>") + c.width + ".0</real>"))
            << dialog.out;
        if (c.scaling) {
            EXPECT_NE(std::string::npos,
                      dialog.out.find(std::string("<key>VideoScalingMode</key>\n\t\t<string>") + c.scaling))
                << dialog.out;
        }
        // Without this, ffprobe could read the movie left by the previous row.
        std::remove(out.c_str());
        ASSERT_EQ(0, RunVistrel("export " + ShellQuoted(movie) + " " + ShellQuoted(out) + " --settings " +
                                ShellQuoted(chosen) + " --video-path classic")
                         .status);
        const ToolRun probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                         "stream=width,height,sample_aspect_ratio -of default=noprint_wrappers=1 " +
                                         ShellQuoted(out));
        ASSERT_EQ(0, probe.status);
        // The whole output is compared, so a second video stream's lines or a changed order of the
        // three entries would fail too.
        EXPECT_EQ(std::string("width=") + c.width + "\nheight=" + c.height + "\nsample_aspect_ratio=1:1\n", probe.out);
    }
    // No script: the dialog is cancelled (exit 1) and nothing is saved.
    std::remove(chosen.c_str());
    EXPECT_EQ(1, RunVistrel("dialog export --movie " + ShellQuoted(movie) + " --save-settings " + ShellQuoted(chosen))
                     .status);
    // The file was removed above, so it can exist here only if the cancelled dialog wrote it.
    EXPECT_NE(0, access(chosen.c_str(), F_OK));
    for (const std::string& f : {base, chosen, script, out}) std::remove(f.c_str());
}

}  // namespace
