// `vistrel encode --codec png` run as a program: the frames of an ffmpeg-made movie written as PNG frames,
// with and without the compressor's settings ('ilac', 'pngf'), read back by ffmpeg as the source's pixels;
// the settings reach the files (interlace in each frame's header).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// The interlace byte of every IHDR chunk in the file's bytes.
std::vector<int> InterlaceBytes(const std::vector<uint8_t>& file) {
    std::vector<int> found;
    for (size_t i = 0; i + 17 <= file.size(); ++i)
        if (file[i] == 'I' && file[i + 1] == 'H' && file[i + 2] == 'D' && file[i + 3] == 'R')
            found.push_back(file[i + 16]);
    return found;
}

TEST(EncodePngTool, FramesAsTheSourceWithSettings) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    const std::string source = tmp.Join("source.mov");
    ASSERT_EQ(0, RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=45x31:rate=5 "
                            "-frames:v 2 -c:v rawvideo -pix_fmt argb " +
                            ShellQuoted(source))
                     .status);
    const ToolRun want = RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(source) +
                                    " -pix_fmt rgb24 -f framemd5 - | grep -v '^#' | cut -d, -f6");
    ASSERT_EQ(0, want.status);
    struct Case {
        const char* settings;
        int interlace;
    };
    const Case cases[] = {{"", 0}, {"--setting ilac=1 --setting pngf=aflt", 1}, {"--setting pngf=4", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const std::string out = tmp.Join("out.mov");
        const ToolRun run = RunVistrel("encode " + ShellQuoted(source) + " " + ShellQuoted(out) +
                                       " --codec png --depth 24 " + c.settings);
        ASSERT_EQ(0, run.status) << run.out;
        const ToolRun got = RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(out) +
                                       " -pix_fmt rgb24 -f framemd5 - | grep -v '^#' | cut -d, -f6");
        EXPECT_EQ(want.out, got.out);
        EXPECT_EQ(std::vector<int>(2, c.interlace), InterlaceBytes(ReadBinaryFile(out)));
    }
    // A setting the compressor refuses, and one that is not KEY=VALUE.
    EXPECT_EQ(2, RunVistrel("encode " + ShellQuoted(source) + " " + ShellQuoted(tmp.Join("x.mov")) +
                            " --codec png --depth 24 --setting ilac")
                     .status);
}

}  // namespace
