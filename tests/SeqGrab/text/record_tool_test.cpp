// vistrel record OUT.mov --captions: a text channel recorded in a separate process and read back by
// ffmpeg; its settings saved by one run and loaded by another; a still picture read by ImageMagick;
// and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

std::string Captions(const char* name) { return TestDataPath("/capture/captions/", name); }

// The two runs share nothing but the settings file, so the second shows that the file alone is
// enough to make a recording text channel. The asserts on exit status come first because each
// later step reads a file the run before it wrote.
TEST(RecordTool, CaptionsRecordedAndSettingsLoadedByAnotherRun) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string movie = dir.Join("popon.mov"), settings = dir.Join("text.set");
    const ToolRun run = RunVistrel("record " + ShellQuoted(movie) + " --duration 4 --hand-stepped --captions " +
                                   ShellQuoted(Captions("popon.txt")) + " --save-settings " + ShellQuoted(settings));
    ASSERT_EQ(run.status, 0) << run.out;
    // The bytes are whole samples, each with its 2-byte length: 2 + 11 for HELLO and THERE with a
    // carriage return between them, 2 + 14 for SECOND CAPTION and 2 + 1 for the blank, 32
    // together.
    EXPECT_EQ(run.out, "settings " + settings + "\nrecorded " + movie + ": 3 samples, 32 bytes, 4.000 s\n");
    const ToolRun srt = RunCommand("ffmpeg -v error -i " + ShellQuoted(movie) + " -map 0:s:0 -f srt -");
    ASSERT_EQ(srt.status, 0) << srt.out;
    // The third cue is the blank caption, which lasts until the stop at 4 s.
    EXPECT_EQ(srt.out,
              "1\n00:00:00,000 --> 00:00:01,500\nHELLOTHERE\n\n"
              "2\n00:00:01,500 --> 00:00:03,000\nSECOND CAPTION\n\n"
              "3\n00:00:03,000 --> 00:00:04,000\n\n\n");

    // Another process makes its channel from the saved settings (a recording text channel) and
    // records the roll-up script with it.
    const std::string second = dir.Join("rollup.mov");
    const ToolRun again = RunVistrel("record " + ShellQuoted(second) + " --duration 2.5 --hand-stepped --captions " +
                                     ShellQuoted(Captions("rollup.txt")) + " --load-settings " + ShellQuoted(settings));
    ASSERT_EQ(again.status, 0) << again.out;
    const ToolRun packets = RunCommand("ffprobe -v error -select_streams s:0 -show_entries packet=pts,duration,size "
                                       "-of csv=p=0 " + ShellQuoted(second));
    ASSERT_EQ(packets.status, 0) << packets.out;
    // HELLO with its scroll record (2 + 5 + 8 + 5), WORLD (2 + 5 + 8 + 11), the blank (2 + 1 + 8 + 11),
    // and AGAIN, showing at the stop (2 + 5 + 8 + 5).
    EXPECT_EQ(packets.out, "0,600,20\n600,300,26\n900,300,22\n1200,300,20\n");
}

TEST(RecordTool, GrabbedPictureReadByImageMagick) {
    REQUIRE_OR_SKIP(ProgramOnPath("convert"), "no ImageMagick convert on the PATH");
    ScopedTempDir dir;
    const std::string script = dir.Join("grab.txt"), pict = dir.Join("grab.pict");
    // The shell's printf turns the \n into the line end; the quotes around GRAB belong to the
    // script's own syntax.
    ASSERT_EQ(RunCommand("printf '0.001 1 \"GRAB\"\\n' > " + ShellQuoted(script)).status, 0);
    const ToolRun run = RunVistrel("record --hand-stepped --captions " + ShellQuoted(script) + " --grab-picture " +
                                   ShellQuoted(pict) + " --depth 24");
    ASSERT_EQ(run.status, 0) << run.out;
    // No bounds are given, so the picture has the text channel's default size, 320 wide and 60
    // high.
    EXPECT_EQ(run.out, "picture " + pict + ": 320x60\n");
    // The pict: prefix names the format outright, so ImageMagick does not have to work it out from
    // the file.
    const ToolRun size = RunCommand("convert pict:" + ShellQuoted(pict) + " -format '%w %h' info:");
    ASSERT_EQ(size.status, 0) << size.out;
    EXPECT_EQ(size.out, "320 60");
}

// Exit status 2 goes with a command line that is incomplete or malformed, and 1 with a well-formed
// one whose caption script or settings file cannot be used.
TEST(RecordTool, Refusals) {
    ScopedTempDir dir;
    const std::string out = dir.Join("out.mov");
    const std::string bad = dir.Join("bad.txt"), garbage = dir.Join("garbage.set");
    ASSERT_EQ(RunCommand("printf '1 1 \"unterminated\\n' > " + ShellQuoted(bad) + " && printf 'nonsense' > " +
                         ShellQuoted(garbage)).status,
              0);
    const struct {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"record " + ShellQuoted(out), 2, "give --duration S"},
        {"record " + ShellQuoted(out) + " --duration 1 --captions " + ShellQuoted(bad), 1, "line 1:"},
        {"record " + ShellQuoted(out) + " --duration 1 --captions " + ShellQuoted(dir.Join("none.txt")), 1,
         "(file not found)"},
        {"record " + ShellQuoted(out) + " --duration 1 --load-settings " + ShellQuoted(garbage), 1,
         "cannot restore the settings"},
        {"record --grab-picture " + ShellQuoted(dir.Join("p.pict")) + " --bounds 5,5,1,1", 2, "--bounds is"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(run.status, c.status) << c.args << ": " << run.out;
        // Only a fragment of the message is matched, so the wording around it can change without
        // breaking the test.
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.args << ": " << run.out;
        // A refused recording must leave no movie behind. The cases share this path, so a file
        // left by one would also fail those after it.
        EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
    }
}

}  // namespace
