// `vistrel export IN OUT` with an MPEG-4 target: the exporter is chosen by OUT's extension, in the
// mode that writes it (.mp4 the generic mode, .m4v as the exporter opens, .m4a the music mode);
// ffprobe reads the brand and the streams each writes of a movie of pictures and sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

TEST(MP4ExportTool, ExporterAndModeByExtension) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string in = TestDataPath("/mpeg4/reencode/", "raw_pcm.mov");
    const std::string dir = testing::TempDir() + "mp4tool_" + std::to_string(getpid()) + "_";
    struct Case {
        const char* extension;
        const char* brand;
        const char* streams;
    } cases[] = {
        {"mp4", "mp42", "aac\nmpeg4\n"},
        {"m4v", "M4VP", "aac\nh264\n"},
        {"M4A", "M4A ", "aac\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const std::string out = dir + "out." + c.extension;
        std::remove(out.c_str());
        const ToolRun run = RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out), true);
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ(std::string(c.brand) + "\n",
                  RunCommand("ffprobe -v error -show_entries format_tags=major_brand -of default=nw=1:nk=1 " +
                             ShellQuoted(out))
                      .out);
        EXPECT_EQ(c.streams,
                  RunCommand("ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 " +
                             ShellQuoted(out))
                      .out);
        std::remove(out.c_str());
    }
}

}  // namespace
