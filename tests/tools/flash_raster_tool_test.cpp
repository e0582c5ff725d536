// `vistrel flash-raster`: a paths file drawn into a PNG at each quality and depth, read back by
// ffmpeg and compared with the same drawing made in this process through the bundle's entry; the
// figures it prints; the refusals in words with the status.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "bundle/flash_display.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

std::string Fixture() { return VISTREL_TEST_DATA "/flash/raster/shapes.paths"; }

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(FlashRasterTool, DrawsThePathsAsTheEntryDoes) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string text = ReadAll(Fixture());
    const std::string png = "/tmp/flash_raster_tool_" + std::to_string(getpid()) + ".png";
    struct Case {
        const char* args;
        int factor, depth;
        bool alpha, rgb565;
    };
    for (const Case& c : {Case{"--quality low", 1, 32, false, false}, Case{"--quality medium --depth 24", 2, 24, false, false},
                          Case{"", 4, 32, false, false}, Case{"--depth 565", 4, 16, false, true},
                          Case{"--depth 16 --quality low", 1, 16, false, false}, Case{"--depth 32a", 4, 32, true, false}}) {
        const ToolRun run = RunVistrel("flash-raster " + ShellQuoted(Fixture()) + " --png " + ShellQuoted(png) + " " + c.args);
        ASSERT_EQ(run.status, 0) << c.args << ": " << run.out;
        EXPECT_NE(run.out.find("stage 64 x 48\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("allocFailed 0\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("edges "), std::string::npos) << run.out;
        VistrelFlashRasterOptions o;
        o.factor = c.factor;
        o.depth = c.depth;
        o.alpha = c.alpha;
        o.rgb565 = c.rgb565;
        VistrelFlashRasterResult r;
        std::string why;
        ASSERT_EQ(VistrelFlashRasterPaths(text.data(), text.size(), o, &r, &why), 0) << why;
        const ToolRun back = RunCommand("ffmpeg -v error -i " + ShellQuoted(png) + " -f rawvideo -pix_fmt argb -");
        ASSERT_EQ(back.status, 0);
        ASSERT_EQ(back.out.size(), r.argb.size()) << c.args;
        EXPECT_TRUE(std::equal(r.argb.begin(), r.argb.end(), reinterpret_cast<const unsigned char*>(back.out.data())))
            << c.args;
        // Inside the opaque square (10..35 pixels) away from the other shapes: its colour.
        const unsigned char* p = r.argb.data() + (30 * 64 + 12) * 4;
        if (!c.rgb565 && c.depth >= 24) {
            EXPECT_EQ(p[1], 0x20) << c.args;
            EXPECT_EQ(p[2], 0x50) << c.args;
            EXPECT_EQ(p[3], 0xC0) << c.args;
        }
    }
    std::remove(png.c_str());
}

TEST(FlashRasterTool, RefusalsInWords) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string bad = "/tmp/flash_raster_bad_" + std::to_string(getpid()) + ".paths";
    {
        std::ofstream f(bad);
        f << "stage 10 10\nfill ff0000ff evenodd\nline 5 5\n";
    }
    const std::string png = bad + ".png";
    ToolRun run = RunVistrel("flash-raster " + ShellQuoted(bad) + " --png " + ShellQuoted(png), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("line 3: a side before move"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("-50"), std::string::npos) << run.out;
    run = RunVistrel("flash-raster " + ShellQuoted(bad) + " --png " + ShellQuoted(bad), true);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find("the output is the input"), std::string::npos) << run.out;
    EXPECT_EQ(ReadAll(bad).substr(0, 5), "stage");
    run = RunVistrel("flash-raster " + ShellQuoted(Fixture()) + " --png " + ShellQuoted(png) + " --clip 1,2,0,4", true);
    EXPECT_EQ(run.status, 2) << run.out;
    std::remove(bad.c_str());
    std::remove(png.c_str());
}

}  // namespace
