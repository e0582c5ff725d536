// `vistrel swf --png DIR --set NAME=TEXT --fields`: a variable set before the frames are stepped
// shows in the field bound to it (drawn with the host's text calls into the frame), and the field's
// lines are listed: starts and lengths covering the text, every line ending inside the field, the
// field's scroll and maximum scroll; the refusals in words.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

std::string Movie() { return std::string(VISTREL_TEST_DATA "/flash/text/tool.swf"); }

TEST(SwfEditTextTool, SetVariablesShowInTheirFieldsAndTheLinesAreListed) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string text = "The quick brown fox jumps over the lazy dog again and again";
    ScopedTempDir dir;
    const ToolRun run = RunVistrel("swf " + ShellQuoted(Movie()) + " --png " + ShellQuoted(dir.path()) +
                                   " --set " + ShellQuoted("greeting=" + text) + " --fields");
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream lines(run.out);
    std::string l;
    std::getline(lines, l);
    EXPECT_EQ(l, "stage 200 x 100");
    std::getline(lines, l);
    EXPECT_EQ(l, "frame 0");
    std::getline(lines, l);
    EXPECT_EQ(l, "field greeting depth 1 scroll 1 maxscroll 1");
    int next = 0, count = 0;
    while (std::getline(lines, l)) {
        int i, start, length, ascent, descent, leading, xend;
        ASSERT_EQ(std::sscanf(l.c_str(), "  line %d start %d length %d ascent %d descent %d leading %d xend %d", &i,
                              &start, &length, &ascent, &descent, &leading, &xend),
                  7)
            << l;
        EXPECT_EQ(start, next);
        next = start + length;
        // The field spans 2..198 pixels (its bounds less 40 twips a side at 20 twips a pixel).
        EXPECT_LT(xend, 198) << l;
        EXPECT_EQ(ascent, 12);
        EXPECT_EQ(descent, 3);
        ++count;
    }
    EXPECT_EQ(next, static_cast<int>(text.size()));
    EXPECT_EQ(count, 3);
    vistrel::test::RgbaImage png;
    ASSERT_TRUE(vistrel::test::ReadPng(dir.Join("frame-0000.png"), &png));
    ASSERT_EQ(png.width, 200);
    int ink = 0, below = 0;
    for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
            const uint8_t* p = &png.rgba[(static_cast<size_t>(y) * png.width + x) * 4];
            const bool dark = p[0] < 128 && p[1] < 128 && p[2] < 128;
            ink += dark;
            below += dark && y >= 2 + 3 * 15;  // nothing under the third line
        }
    }
    EXPECT_GT(ink, 100);
    EXPECT_EQ(below, 0);
}

TEST(SwfEditTextTool, RefusesInWords) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string movie = ShellQuoted(Movie());
    for (const auto& [args, words] : std::vector<std::pair<std::string, std::string>>{
             {movie + " --png " + ShellQuoted(dir.path()) + " --set novalue", "--set takes NAME=TEXT"},
             {movie + " --png " + ShellQuoted(dir.path()) + " --set =x", "--set takes NAME=TEXT"},
             {movie + " --fields", "go with --png"},
             {movie + " --set a=b", "go with --png"},
         }) {
        const ToolRun run = RunVistrel("swf " + args, true);
        EXPECT_EQ(run.status, 2) << args << ": " << run.out;
        EXPECT_NE(run.out.find(words), std::string::npos) << args << ": " << run.out;
    }
}

}  // namespace
