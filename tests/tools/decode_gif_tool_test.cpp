// `vistrel decode` on GIF files run as a program: the tool splits each file into its frames (the first
// with the file's header, the later ones without) and draws frames 1 to N in turn into one world; frame N
// equals ffmpeg's frame N of the same file (NAME.argb, tests/data/still/gif/make_fixtures.sh) on every
// pixel, for ffmpeg's and ImageMagick's animations with offsets, transparency, kept and restored frames and
// local colours. A frame past the last and a damaged file are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA) + "/still/gif/";

TEST(DecodeGifTool, EveryFrameAsFfmpegComposesIt) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const struct {
        const char* name;
        int width, height, frames;
    } cases[] = {{"anim", 40, 30, 4},
                 {"prev", 32, 24, 4},
                 {"none", 24, 16, 3},
                 {"local", 20, 12, 3},
                 {"interlace", 23, 19, 1}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> ffmpeg = ReadBinaryFile(kDir + c.name + ".argb");
        const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 4;
        ASSERT_EQ(frameBytes * c.frames, ffmpeg.size()) << c.name;
        for (int n = 1; n <= c.frames; ++n) {
            SCOPED_TRACE(std::string(c.name) + " frame " + std::to_string(n));
            const std::string ours = tmp.Join("ours");
            const ToolRun run = RunVistrel("decode " + ShellQuoted(kDir + c.name + ".gif") + " --frame " +
                                           std::to_string(n) + " --out " + ShellQuoted(ours));
            ASSERT_EQ(0, run.status) << run.out;
            EXPECT_EQ(std::to_string(c.width) + " " + std::to_string(c.height) + "\n", run.out);
            const std::vector<uint8_t> want(ffmpeg.begin() + static_cast<ptrdiff_t>(frameBytes * (n - 1)),
                                            ffmpeg.begin() + static_cast<ptrdiff_t>(frameBytes * n));
            EXPECT_TRUE(ReadBinaryFile(ours) == want) << "pixels differ from ffmpeg's";
        }
    }
    const ToolRun past = RunVistrel(
        "decode " + ShellQuoted(kDir + "anim.gif") + " --frame 5 --out " + ShellQuoted(tmp.Join("x")), true);
    EXPECT_EQ(1, past.status);
    EXPECT_NE(std::string::npos, past.out.find("no frame 5")) << past.out;
    const ToolRun cut =
        RunVistrel("decode " + ShellQuoted(kDir + "cut.gif") + " --out " + ShellQuoted(tmp.Join("x")), true);
    EXPECT_EQ(1, cut.status);
    EXPECT_NE(std::string::npos, cut.out.find("not a GIF file we can read")) << cut.out;
}

}  // namespace
