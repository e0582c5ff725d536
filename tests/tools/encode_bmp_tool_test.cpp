// `vistrel encode --codec WRLE` on still images run as a program: with the BMP compressor's emit-header
// switch set (--setting bmeh=1) it writes BMP files that ffmpeg and ImageMagick read back as the source
// (BMP fixtures of every depth, and a GIF), and that our own decode reads back the same; without it the
// output is the pixel array alone. A setting the compressor does not have is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kData = std::string(VISTREL_TEST_DATA "/still/");

// The red, green and blue bytes of ARGB pixels (the alpha byte left out: our files hold 24-bit rows).
std::vector<uint8_t> Colours(const std::vector<uint8_t>& pixels, int alphaAt) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 4 <= pixels.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            if (c != alphaAt) out.push_back(pixels[i + static_cast<size_t>(c)]);
    return out;
}

TEST(EncodeBmpTool, FilesReadBackAsTheSource) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("convert"), "no ImageMagick on the PATH");
    ScopedTempDir tmp;
    const struct {
        const char* source;  // under tests/data/still
        const char* argb;    // ffmpeg's decode of the source's first frame
        size_t frameBytes;
    } cases[] = {
        {"bmp/bgr24.bmp", "bmp/bgr24.argb", 0}, {"bmp/rgb555.bmp", "bmp/rgb555.argb", 0},
        {"bmp/pal8.bmp", "bmp/pal8.argb", 0},   {"bmp/monob.bmp", "bmp/monob.argb", 0},
        {"bmp/rle4.bmp", "bmp/rle4.argb", 0},   {"gif/anim.gif", "gif/anim.argb", 40 * 30 * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<uint8_t> want = ReadBinaryFile(kData + c.argb);
        if (c.frameBytes) want.resize(c.frameBytes);
        ASSERT_FALSE(want.empty());
        const std::string file = tmp.Join("ours.bmp");
        const ToolRun run = RunVistrel("encode " + ShellQuoted(kData + c.source) + " " + ShellQuoted(file) +
                                       " --codec WRLE --setting bmeh=1");
        ASSERT_EQ(0, run.status) << run.out;
        const ToolRun ffmpeg = RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -i " +
                                          ShellQuoted(file) + " -f rawvideo -pix_fmt argb -");
        ASSERT_EQ(0, ffmpeg.status);
        EXPECT_TRUE(Colours(std::vector<uint8_t>(ffmpeg.out.begin(), ffmpeg.out.end()), 0) ==
                    Colours(want, 0))
            << "ffmpeg's decode of our file";
        const ToolRun magick = RunCommand("convert " + ShellQuoted(file) + " rgba:-");
        ASSERT_EQ(0, magick.status);
        EXPECT_TRUE(Colours(std::vector<uint8_t>(magick.out.begin(), magick.out.end()), 3) ==
                    Colours(want, 0))
            << "ImageMagick's decode of our file";
        const std::string back = tmp.Join("back.argb");
        ASSERT_EQ(0, RunVistrel("decode " + ShellQuoted(file) + " --out " + ShellQuoted(back)).status);
        EXPECT_TRUE(Colours(ReadBinaryFile(back), 0) == Colours(want, 0)) << "our decode of our file";
        // Without the switch: the same file's pixel array alone.
        const std::string plain = tmp.Join("plain");
        ASSERT_EQ(0, RunVistrel("encode " + ShellQuoted(kData + c.source) + " " + ShellQuoted(plain) +
                                " --codec WRLE")
                         .status);
        const std::vector<uint8_t> whole = ReadBinaryFile(file), rows = ReadBinaryFile(plain);
        ASSERT_EQ(whole.size(), rows.size() + 54);
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), whole.begin() + 54));
    }
    const ToolRun refused = RunVistrel("encode " + ShellQuoted(kData + "bmp/bgr24.bmp") + " " +
                                           ShellQuoted(tmp.Join("x")) + " --codec WRLE --setting nope=1",
                                       true);
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.out.find("no setting 'nope'")) << refused.out;
}

}  // namespace
