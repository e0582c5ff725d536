// `vistrel image` run as a program: what the host's graphics importers make of a still file (the importer and
// how it was found, the images and each one's description, geometry and data stretch), as lines and as
// JSON, and the refusals in words with the status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Runs the tool through RunVistrel and checks its exit status and captured text. One test reads
// fixtures in place and checks the line and JSON reports; the other writes misleadingly named
// files to a temporary directory and checks lookup by content and the refusals. Both skip when the
// tool path is empty.
const std::string kStill = std::string(VISTREL_TEST_DATA "/still/");

TEST(ImageTool, DescribesEachImage) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const ToolRun gif = RunVistrel("image " + ShellQuoted(kStill + "gif/anim.gif"));
    ASSERT_EQ(gif.status, 0) << gif.out;
    // Compares everything before the first image's block exactly. If "image 1" never appears, find
    // gives npos and substr keeps the whole output, so the mismatch shows it all.
    EXPECT_EQ(gif.out.substr(0, gif.out.find("image 1")), "importer GIFf\nfound extension\nvalid yes\nimages 4\n");
    // Codes are four characters wide, hence the space after "gif". Each line may match under any
    // image, not just the fourth.
    for (const char* line : {"image 4\n", "  codec gif \n", "  size 40x30\n", "  natural-bounds 0 0 40 30\n",
                             "  graphics-mode 64\n", "  data-offset 0\n"})
        EXPECT_NE(gif.out.find(line), std::string::npos) << line << gif.out;
    const ToolRun one = RunVistrel("image " + ShellQuoted(kStill + "bmp/pal8.bmp") + " --index 1 --json");
    ASSERT_EQ(one.status, 0) << one.out;
    // rfind with position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(one.out.rfind("{\"importer\": \"BMPf\", \"found\": \"extension\", \"valid\": true, \"images\": 1, ", 0), 0u)
        << one.out;
    EXPECT_NE(one.out.find("\"codec\": \"WRLE\", \"size\": [37, 21], \"depth\": 8"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("\"extensions\": [\"bmp \", \"bmp1\"]"), std::string::npos) << one.out;
}

TEST(ImageTool, FindsByContentAndRefuses) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const std::string misnamed = tmp.Join("picture.jpg");
    ASSERT_TRUE(WriteBinaryFile(misnamed, ReadBinaryFile(kStill + "png/ff_rgb24.png")));
    const ToolRun png = RunVistrel("image " + ShellQuoted(misnamed));
    ASSERT_EQ(png.status, 0) << png.out;
    EXPECT_EQ(png.out.rfind("importer PNGf\nfound content\n", 0), 0u) << png.out;
    // Indexes count from 1, so 2 is the first one past this single-image file.
    const ToolRun past = RunVistrel("image " + ShellQuoted(kStill + "bmp/pal8.bmp") + " --index 2", true);
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.out.find("no image 2 (the file has 1): -50"), std::string::npos) << past.out;
    const std::string junk = tmp.Join("junk.png");
    // A repeated 0x5A lacks the PNG signature, which starts with 0x89, so the .png name alone must
    // not be enough.
    ASSERT_TRUE(WriteBinaryFile(junk, std::vector<uint8_t>(100, 0x5A)));
    const ToolRun none = RunVistrel("image " + ShellQuoted(junk), true);
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("no graphics importer takes it: -2003"), std::string::npos) << none.out;
}

}  // namespace
