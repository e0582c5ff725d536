// `vistrel decode FILE --visual-context pixelbuffer|opengl (--framemd5 | --png DIR)` run as a program: every
// frame goes through an image queue into a pixel-buffer or an OpenGL-texture context, and what each hands
// out (read back in the tool's own OpenGL context for textures) is ffmpeg's decode of the movie as argb;
// and the option's refusals.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/raw/");

// The hash column of framemd5 lines.
std::vector<std::string> Hashes(const std::string& framemd5) {
    std::vector<std::string> hashes;
    std::istringstream in(framemd5);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 2));
    return hashes;
}

std::vector<std::string> FfmpegHashes(const std::string& path) {
    return Hashes(RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) +
                             " -map 0:v:0 -pix_fmt argb -f framemd5 -")
                      .out);
}

TEST(DecodeVisualContextTool, FramesComeOutAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string movie = kDir + "argb_31x7.mov";
    const std::vector<std::string> want = FfmpegHashes(movie);
    ASSERT_FALSE(want.empty());
    for (const char* kind : {"pixelbuffer", "opengl"}) {
        SCOPED_TRACE(kind);
        const ToolRun md5 =
            RunVistrel("decode " + ShellQuoted(movie) + " --visual-context " + kind + " --framemd5");
        ASSERT_EQ(md5.status, 0) << md5.out;
        EXPECT_EQ(Hashes(md5.out), want);
    }
    ScopedTempDir dir;
    const ToolRun png = RunVistrel("decode " + ShellQuoted(movie) + " --visual-context opengl --png " +
                                   ShellQuoted(dir.path()));
    ASSERT_EQ(png.status, 0) << png.out;
    const std::vector<std::string> last =
        FfmpegHashes(dir.Join("frame_000" + std::to_string(want.size()) + ".png"));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0], want.back());
}

TEST(DecodeVisualContextTool, OptionsAreRefused) {
    ScopedTempDir dir;
    const std::string movie = ShellQuoted(kDir + "rgb24_33x9.mov");
    EXPECT_EQ(RunVistrel("decode " + movie + " --visual-context pixelbuffer").status, 2);
    EXPECT_EQ(RunVistrel("decode " + movie + " --visual-context metal --framemd5").status, 2);
    EXPECT_EQ(
        RunVistrel("decode " + movie + " --visual-context opengl --framemd5 --png " + ShellQuoted(dir.path()))
            .status,
        2);
    EXPECT_EQ(
        RunVistrel("decode " + ShellQuoted(kDir + "no_such.mov") + " --visual-context opengl --framemd5")
            .status,
        1);
}

}  // namespace
