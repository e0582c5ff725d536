// `vistrel image` and `vistrel decode` on FlashPix files: the importer's answers (images, descriptions with
// 'indx' and 'fpxt', profile, texts) and an image drawn through the importer and the decompressor, equal to
// the resolution's source pixels as `vistrel storage` reads them out of the same file.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

std::string Fixture(const char* name) { return std::string(VISTREL_TEST_DATA "/flashpix/") + name; }

// A file that can't be opened gives an empty string and no error, so callers compare sizes before
// they index into the result.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

// Checks the tool's text only, and no pixels are decoded here. Image 3 of view_rgb.fpx should be
// the same 200 by 150 that its 'fpxt' entry reports.
TEST(FlashPixTool, DescribesTheImporterAnswers) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const ToolRun run = RunVistrel("image " + ShellQuoted(Fixture("view_rgb.fpx")) + " --json");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* part : {"\"importer\": \"FPix\"", "\"images\": 3", "{\"index\": 1, \"codec\": \"fpix\", \"size\": [216, 288]",
                             "\"indx\": 1, \"fpxt\": {\"width\": 200, \"height\": 150, \"resolutions\": 3, \"levels\": 3",
                             "\"colour\": \"24\", \"depth\": 24}", "{\"index\": 3, \"codec\": \"fpix\", \"size\": [200, 150]",
                             "\"profile-size\": 3072", "\"\xC2\xA9" "ART\": \"Ann Author \xC3\xA9\"",
                             "\"\xC2\xA9" "cpy\": \"\""})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    // Asking for one index still prints the count of the whole file, 6, and then goes straight to
    // image 2; the single search string spans the line breaks to pin that adjacency.
    const ToolRun lines = RunVistrel("image " + ShellQuoted(Fixture("view_pyramid.fpx")) + " --index 2");
    ASSERT_EQ(lines.status, 0) << lines.out;
    EXPECT_NE(lines.out.find("images 6\nimage 2\n  codec fpix\n  size 96x128\n"), std::string::npos) << lines.out;
}

TEST(FlashPixTool, DrawsAnImage) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    // The process id keeps concurrent runs apart. Both cases and the scaled draw reuse this one
    // path, each overwriting the last.
    const std::string out = "/tmp/flashpix_tool_" + std::to_string(getpid()) + ".raw";
    const std::string truthPath = out + ".truth";
    const struct {
        int index, width, height;
        const char* truth;
    } cases[] = {{2, 100, 75, "Truth 0001"}, {3, 200, 150, "Truth 0002"}};
    for (const auto& c : cases) {
        const ToolRun run = RunVistrel("decode " + ShellQuoted(Fixture("view_rgb.fpx")) + " --index " +
                                       std::to_string(c.index) + " --out " + out);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, std::to_string(c.width) + " " + std::to_string(c.height) + "\n");
        const ToolRun truth = RunVistrel("storage " + ShellQuoted(Fixture("view_rgb.fpx")) + " --stream " +
                                         ShellQuoted(c.truth) + " --out " + truthPath);
        ASSERT_EQ(truth.status, 0) << truth.out;
        const std::string argb = Slurp(out), rgb = Slurp(truthPath);
        // These size checks must stay fatal, since the loop below indexes both strings unchecked.
        // For 100 by 75 they expect 30000 bytes of ARGB and 22500 of RGB.
        ASSERT_EQ(argb.size(), static_cast<size_t>(c.width * c.height * 4));
        ASSERT_EQ(rgb.size(), static_cast<size_t>(c.width * c.height * 3));
        int wrong = 0;
        // The + 1 steps over the leading alpha byte, which is not compared: pixel 1 matches bytes
        // 5, 6 and 7 of the drawing with 3, 4 and 5 of the source. The count is of differing
        // channels, up to three a pixel.
        for (int i = 0; i < c.width * c.height; ++i)
            for (int k = 0; k < 3; ++k) wrong += argb[4 * i + 1 + k] != rgb[3 * i + k];
        EXPECT_EQ(wrong, 0) << c.index;
    }
    // Through a matrix: image 1 (216 x 288) at a quarter.
    const ToolRun scaled =
        RunVistrel("decode " + ShellQuoted(Fixture("view_rgb.fpx")) + " --scale 0.25 --depth 40 --out " + out);
    ASSERT_EQ(scaled.status, 0) << scaled.out;
    EXPECT_EQ(scaled.out, "54 72\n");
    // Depth 40 is written as one byte a pixel, 3888 in all, where the draws above gave four.
    EXPECT_EQ(Slurp(out).size(), 54u * 72u);
    // Not a FlashPix file: one line with the status, exit 1, nothing written.
    std::remove(out.c_str());
    const std::string fake = out + ".fpx";
    { std::ofstream(fake, std::ios::binary) << std::string(600, 'x'); }
    const ToolRun bad = RunVistrel("decode " + ShellQuoted(fake) + " --out " + out, true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("not a FlashPix file"), std::string::npos) << bad.out;
    // Meaningful only because the scaled draw's output was deleted before this run.
    EXPECT_FALSE(std::ifstream(out).good());
    std::remove(fake.c_str());
    std::remove(truthPath.c_str());
}
