// vistrel present: the announcements of a presentation a script drives and ends, the composed
// screen written frame by frame on the stepped clock, and its refusals.
#include <gtest/gtest.h>

#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

TEST(PresentTool, AScriptDrivesThePresentationAndTheScreenIsWritten) {
    ScopedTempDir dir;
    const std::string script = dir.Join("steps.txt");
    // Half size (command-0), a tenth of a second, then escape.
    ASSERT_TRUE(WriteFileBytes(script, "wait 0.2\nkey 0 cmd\nwait 0.1\nkey escape\n"));
    const std::string movie = TestDataPath("/fullscreen/colour320x240.mov");
    const ToolRun run = RunVistrel("present " + ShellQuoted(movie) + " --screen 640x480 --colour 255,0,0 --script " +
                                   ShellQuoted(script) + " --png " + ShellQuoted(dir.path()));
    ASSERT_EQ(0, run.status) << run.out;
    EXPECT_EQ("pzmc 1\nmode 3\nstat 1\npwin 1\nstat 2\nmode 2\nstat 3\npwin 0\nstat 0\nstat 4\n", run.out);
    vistrel::test::RgbaImage first, second;
    std::string why;
    ASSERT_TRUE(vistrel::test::ReadPng(dir.Join("screen-0001.png"), &first, &why)) << why;
    ASSERT_TRUE(vistrel::test::ReadPng(dir.Join("screen-0002.png"), &second));
    ASSERT_EQ(640, first.width);
    ASSERT_EQ(480, first.height);
    auto pixel = [](const vistrel::test::RgbaImage& img, int x, int y) {
        const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    // The movie's colour as drawn (the PNG codec's decode of ffmpeg's 0x336699, within a few levels).
    const int drawn = pixel(first, 320, 240);
    for (int shift : {16, 8, 0}) {
        const int want = (0x336699 >> shift) & 0xFF, got = (drawn >> shift) & 0xFF;
        EXPECT_NEAR(want, got, 6) << shift;
    }
    // Fitted, 4:3 fills the screen; halved, 160 x 120 in the middle on the red background.
    EXPECT_EQ(drawn, pixel(first, 5, 5));
    EXPECT_EQ(drawn, pixel(second, 320, 240));
    EXPECT_EQ(0xFF0000, pixel(second, 5, 5));
    EXPECT_EQ(0xFF0000, pixel(second, 239, 240));
    EXPECT_EQ(drawn, pixel(second, 240, 240));
    EXPECT_EQ(drawn, pixel(second, 399, 299));
    EXPECT_EQ(0xFF0000, pixel(second, 400, 240));
    EXPECT_EQ(0xFF0000, pixel(second, 320, 300));
}

TEST(PresentTool, Refusals) {
    EXPECT_EQ(2, RunVistrel("present " + ShellQuoted(TestDataPath("/fullscreen/colour320x240.mov")) + " --mode 7").status);
    EXPECT_EQ(1, RunVistrel("present /nonexistent.mov").status);
}

}  // namespace
