// `vistrel decode` on BMP files run as a program: the tool describes each file from its headers and the
// BMP decompressor draws it; as ARGB every fixture equals ffmpeg's decode of the same file (NAME.argb,
// tests/data/still/bmp/make_fixtures.sh), byte for byte (8-, 4- and 1-bit palettes, RLE8, RLE4, top-down
// rows, 5-5-5, 24 and 32 bits); a file cut inside its headers is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/still/bmp/");

TEST(DecodeBmpTool, FilesAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    for (const char* name : {"bgr24", "bgra", "rgb555", "pal8", "monob", "rle8", "rle4", "topdown"}) {
        SCOPED_TRACE(name);
        const std::string file = kDir + name + ".bmp";
        const std::string ours = tmp.Join(std::string(name) + ".ours");
        const ToolRun run = RunVistrel("decode " + ShellQuoted(file) + " --out " + ShellQuoted(ours));
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ("37 21\n", run.out);
        const std::vector<uint8_t> ffmpeg = ReadBinaryFile(kDir + name + ".argb");
        ASSERT_FALSE(ffmpeg.empty());
        EXPECT_TRUE(ReadBinaryFile(ours) == ffmpeg) << "pixels differ from ffmpeg's";
    }
    const std::vector<uint8_t> whole = ReadBinaryFile(kDir + "pal8.bmp");
    const std::string cut = tmp.Join("cut.bmp");
    ASSERT_TRUE(WriteBinaryFile(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + 40)));
    const ToolRun refused =
        RunVistrel("decode " + ShellQuoted(cut) + " --out " + ShellQuoted(tmp.Join("x")), true);
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.out.find("not a BMP file we can read")) << refused.out;
}

}  // namespace
