// vistrel decode and encode against ffmpeg: the framemd5 lines of the decoded ARGB frames are ffmpeg's,
// and a movie the raw compressor wrote reads back in ffmpeg as the tool reads it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Compares the tool's framemd5 output with ffmpeg's, line by line. Both outputs go through
// FrameLines, FfmpegLines being the road for ffmpeg's, so only the frame lines count. One test
// reads movies from the test data, one a movie the tool has just written, and the last checks the
// exit statuses of refused commands.
const std::string kDir = std::string(VISTREL_TEST_DATA "/raw/");

// The lines that are not comments.
std::vector<std::string> FrameLines(const std::string& text) {
    // ffmpeg heads its list with '#' lines that describe the stream and the software; they would
    // never match the tool's.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

std::vector<std::string> FfmpegLines(const std::string& path) {
    // Only the first video stream is mapped, since another stream would add lines of its own. ARGB
    // is forced because the hashes depend on the pixel layout.
    return FrameLines(RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) +
                                 " -map 0:v:0 -pix_fmt argb -f framemd5 -")
                          .out);
}

TEST(CodecTool, DecodePrintsFfmpegsFramemd5Lines) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const char* name : {"rgb24_33x9.mov", "pal8_27x11.mov", "abgr_31x7.mov"}) {
        const ToolRun run = RunVistrel("decode " + ShellQuoted(kDir + name) + " --framemd5");
        ASSERT_EQ(run.status, 0) << name;
        const std::vector<std::string> ours = FrameLines(run.out);
        // Without the count, two empty lists would compare equal and pass.
        EXPECT_EQ(ours.size(), 3u) << name;
        EXPECT_EQ(ours, FfmpegLines(kDir + name)) << name;
    }
}

TEST(CodecTool, EncodedMoviesReadBackInFfmpegAsTheyDecode) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string out = dir.Join("two_bit.mov");
    ASSERT_EQ(RunVistrel("encode " + ShellQuoted(kDir + "rgb24_33x9.mov") + " " + ShellQuoted(out) +
                         " --codec raw --depth 2")
                  .status,
              0);
    // Two bits a pixel can't keep the 24-bit colours, so both programs read the new movie and
    // neither is compared with the source.
    const ToolRun run = RunVistrel("decode " + ShellQuoted(out) + " --framemd5");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(FrameLines(run.out).size(), 3u);
    EXPECT_EQ(FrameLines(run.out), FfmpegLines(out));
}

TEST(CodecTool, BadArgumentsAndFilesAreRefused) {
    struct Case {
        std::string args;
        int status;
    };
    // Status 2 stands for a command line that is incomplete or out of range, 1 for one that is
    // accepted and then fails: depth 41 gives 2, depth 12 gives 1.
    const Case cases[] = {
        {"decode", 2},
        {"decode " + ShellQuoted(kDir + "rgb24_33x9.mov"), 2},
        {"decode " + ShellQuoted(kDir + "no_such.mov") + " --framemd5", 1},
        {"encode " + ShellQuoted(kDir + "rgb24_33x9.mov") + " /dev/null --codec raw", 2},
        {"encode " + ShellQuoted(kDir + "rgb24_33x9.mov") + " /dev/null --codec raw --depth 41", 2},
        {"encode " + ShellQuoted(kDir + "rgb24_33x9.mov") + " /dev/null --codec raw --depth 12", 1},
        // A movie is finished by going back into it: a device is not written.
        {"encode " + ShellQuoted(kDir + "rgb24_33x9.mov") + " /dev/null --codec raw --depth 24", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunVistrel(c.args, true).status, c.status) << c.args;
}

}  // namespace
