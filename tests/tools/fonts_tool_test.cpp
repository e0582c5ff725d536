// vistrel fonts: the registry listed, text measured in a font and its box drawn as a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

TEST(FontsTool, ListsTheRegistry) {
    const ToolRun run = RunVistrel("fonts");
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("DejaVuSans-Bold.ttf"), std::string::npos);
    EXPECT_NE(run.out.find("DejaVu Sans Mono Bold Oblique"), std::string::npos);
    EXPECT_NE(run.out.find("DroidSansFallback"), std::string::npos);
    // Counts line breaks, so a face added to or dropped from the registry changes this number.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 14);  // a heading and 13 faces
}

// The printed line count is read back and used to predict the height, and the PNG must then agree
// with both, so the wrapping itself can change without breaking the test as long as it takes more
// than one line.
TEST(FontsTool, MeasuresAndDrawsTheBox) {
    ScopedTempDir dir;
    const std::string png = dir.Join("box.png");
    const ToolRun run =
        RunVistrel("fonts --measure 'Two words, then more words' --font Helvetica --size 16 --width 100 --png " +
                   ShellQuoted(png));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ascent: 15, descent: 4, leading: 0"), std::string::npos) << run.out;
    // Lines of 19 pixels (15 + 4), more than one in 100 pixels.
    int lines = 0, height = 0;
    const size_t at = run.out.find("lines in 100 pixels: ");
    ASSERT_NE(at, std::string::npos);
    // Both numbers must convert; a changed wording after the first one would return 1 and stop
    // here.
    ASSERT_EQ(std::sscanf(run.out.c_str() + at, "lines in 100 pixels: %d, %d pixels high", &lines, &height), 2);
    EXPECT_GT(lines, 1);
    // Leading is 0, so the height is exactly the lines times 19: two lines give 38.
    EXPECT_EQ(height, 19 * lines);
    EXPECT_NE(run.out.find("1: start 0"), std::string::npos);
    vistrel::test::RgbaImage image;
    ASSERT_TRUE(vistrel::test::ReadPng(png, &image));
    EXPECT_EQ(image.width, 100);
    EXPECT_EQ(image.height, height);
    size_t dark = 0;
    // Looks at the red byte of each RGBA pixel and adds 1 when it is below 128. The loose
    // threshold proves that text was drawn without fixing the glyphs' exact shapes.
    for (size_t i = 0; i < image.rgba.size(); i += 4) dark += image.rgba[i] < 128;
    EXPECT_GT(dark, 100u);
}

// --layout: lines broken by the text layout, drawn into a bitmap context; vertical columns stand
// the canvas on its side.
TEST(FontsTool, LaysTextOutInLinesAndColumns) {
    ScopedTempDir dir;
    // Each direction writes its own file, so the second pass cannot read the first one's picture.
    for (const bool vertical : {false, true}) {
        const std::string png = dir.Join(vertical ? "columns.png" : "lines.png");
        const ToolRun run = RunVistrel(std::string("fonts --layout 'Two words, then more words 日本' --font "
                                                   "'DejaVu Sans' --size 16 --width 100 --png ") +
                                       ShellQuoted(png) + (vertical ? " --vertical" : ""));
        ASSERT_EQ(run.status, 0) << run.out;
        int lines = 0;
        const size_t at = run.out.find(" lines of 100 pixels: ");
        ASSERT_NE(at, std::string::npos) << run.out;
        // Parsing starts at the matched phrase, because the text before it is not fixed here.
        ASSERT_EQ(std::sscanf(run.out.c_str() + at, " lines of 100 pixels: %d", &lines), 1);
        EXPECT_GT(lines, 1);
        EXPECT_NE(run.out.find("1: 0-"), std::string::npos) << run.out;
        vistrel::test::RgbaImage image;
        ASSERT_TRUE(vistrel::test::ReadPng(png, &image));
        // The 100 pixels are the length of a line, which runs down the page in vertical text, so
        // there it is the height that must be 100.
        EXPECT_EQ(vertical ? image.height : image.width, 100);
        size_t dark = 0;
        for (size_t i = 0; i < image.rgba.size(); i += 4) dark += image.rgba[i] < 128;
        EXPECT_GT(dark, 100u);
    }
    EXPECT_EQ(RunVistrel("fonts --layout x --font 'DejaVu Sans'", true).status, 2);  // no --png
    // --vertical belongs to --layout; with --measure it is refused as a usage error.
    EXPECT_EQ(RunVistrel("fonts --measure x --font Helvetica --vertical", true).status, 2);
}

TEST(FontsTool, RefusesAFontOutsideTheRegistry) {
    // A well-formed command naming an unknown font fails with status 1 and the error number, while
    // the last command, which gives a font but nothing to measure or lay out, is a usage error
    // with status 2.
    const ToolRun run = RunVistrel("fonts --measure x --font Arial", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("-8796"), std::string::npos) << run.out;
    EXPECT_EQ(RunVistrel("fonts --font Helvetica").status, 2);
}

}  // namespace
