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

TEST(FlashRasterTool, GradientsTransformsAndIndexedWorlds) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // A linear gradient from red to blue over the 100-pixel stage (the square's 32768 units onto
    // 2000 twips), and a square whose transform halves its red.
    const std::string text =
        "stage 100 20\nfill FF0000FF evenodd\ngradient linear 0.06103515625 0 0 1 1000 0\n"
        "stop 0 FF0000FF\nstop 255 0000FFFF\nmove 0 0\nline 2000 0\nline 2000 200\nline 0 200\n"
        "fill C8640AFF evenodd\ntransform 256 0 128 0 256 0 256 0\nmove 0 200\nline 2000 200\nline 2000 400\n"
        "line 0 400\n";
    const std::string paths = "/tmp/flash_raster_grad_" + std::to_string(getpid()) + ".paths";
    const std::string png = "/tmp/flash_raster_grad_" + std::to_string(getpid()) + ".png";
    std::ofstream(paths) << text;
    auto draw = [&](const std::string& args) {
        const ToolRun run = RunVistrel("flash-raster " + ShellQuoted(paths) + " --png " + ShellQuoted(png) + " " + args);
        EXPECT_EQ(run.status, 0) << args << ": " << run.out;
        const ToolRun back = RunCommand("ffmpeg -v error -i " + ShellQuoted(png) + " -f rawvideo -pix_fmt rgb24 -");
        EXPECT_EQ(back.status, 0);
        return back.out;
    };
    const std::string direct = draw("--quality low");
    ASSERT_EQ(direct.size(), 100u * 20 * 3);
    auto at = [&](const std::string& img, int x, int y, int ch) { return static_cast<unsigned char>(img[(y * 100 + x) * 3 + ch]); };
    EXPECT_GT(at(direct, 2, 5, 0), 240);   // red at the left
    EXPECT_GT(at(direct, 97, 5, 2), 240);  // blue at the right
    EXPECT_NEAR(at(direct, 50, 5, 0), 127, 3);
    EXPECT_EQ(at(direct, 50, 15, 0), 100);  // 200 halved
    EXPECT_EQ(at(direct, 50, 15, 1), 100);
    for (const char* args : {"--quality low --depth 8 --dither diffusion", "--quality low --depth 8 --dither ordered",
                             "--quality low --depth 4 --palette grey", "--quality low --depth 1"}) {
        const std::string indexed = draw(args);
        ASSERT_EQ(indexed.size(), direct.size()) << args;
        // The 8-bit drawings average to the direct one over 5 x 5 boxes: error diffusion closely,
        // ordered noise (a sixteenth of the range) within half a step of the palette's 51.
        const bool diffused = std::string(args).find("diffusion") != std::string::npos;
        if (std::string(args).find("--depth 8") != std::string::npos) {
            for (int x = 5; x < 95; x += 10) {
                double a = 0, b = 0;
                for (int dy = 0; dy < 5; ++dy)
                    for (int dx = 0; dx < 5; ++dx) a += at(indexed, x + dx, 3 + dy, 0), b += at(direct, x + dx, 3 + dy, 0);
                EXPECT_NEAR(a / 25, b / 25, diffused ? 12 : 26) << args << " x " << x;
            }
        }
    }
    std::remove(png.c_str());
    std::remove(paths.c_str());
}

// A scene through the display list: each frame's repainted rectangles (the old and new bounds of
// what changed, grown by two pixels at quality high), and the last frame's picture beside the same
// stage drawn whole by the rasterizer entry, read back by ffmpeg.
TEST(FlashRasterTool, SceneFramesThroughTheDisplayList) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string dir = "/tmp/flash_scene_" + std::to_string(getpid());
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuoted(dir)).status, 0);
    const std::string scene = VISTREL_TEST_DATA "/flash/display/moves.scene";
    const ToolRun run = RunVistrel("flash-raster --scene " + ShellQuoted(scene) + " --png " + ShellQuoted(dir));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("stage 64 x 48\nframes 3\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frame 0 rectangles 1 0,0-64,48\n"), std::string::npos) << run.out;
    // The red square 100..500 twips (5..25 pixels) moved to 35..55 x 25..45.
    EXPECT_NE(run.out.find("frame 1 rectangles 2 3,3-27,27 33,23-57,47\n"), std::string::npos) << run.out;
    // The green shape (30..50 x 5..25 pixels, its curve's control included) removed.
    EXPECT_NE(run.out.find("frame 2 rectangles 1 28,3-52,27\n"), std::string::npos) << run.out;
    const std::string last = dir + "/frame-0002.png";
    const ToolRun back = RunCommand("ffmpeg -v error -i " + ShellQuoted(last) + " -f rawvideo -pix_fmt argb -");
    ASSERT_EQ(back.status, 0);
    const std::string whole =
        "stage 64 48\nbackground 204080\nfill FF0000FF evenodd\nmatrix 1 0 0 1 700 500\nmove 0 0\nline 400 0\n"
        "line 400 400\nline 0 400\nclose\n";
    VistrelFlashRasterOptions o;
    VistrelFlashRasterResult r;
    std::string why;
    ASSERT_EQ(VistrelFlashRasterPaths(whole.data(), whole.size(), o, &r, &why), 0) << why;
    ASSERT_EQ(back.out.size(), r.argb.size());
    size_t differ = 0;
    for (size_t i = 0; i < r.argb.size(); ++i) differ += static_cast<unsigned char>(back.out[i]) != r.argb[i];
    EXPECT_EQ(differ, 0u);
    for (int i = 0; i < 3; ++i) std::remove((dir + "/frame-000" + std::to_string(i) + ".png").c_str());
    RunCommand("rmdir " + ShellQuoted(dir));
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
    // A scene naming a character it does not define: the line and the status.
    {
        std::ofstream f(bad);
        f << "stage 10 10\nplace 1 7 0 0\nshow\n";
    }
    run = RunVistrel("flash-raster --scene " + ShellQuoted(bad) + " --png /tmp", true);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("line 2: no character 7"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("-50"), std::string::npos) << run.out;
    std::remove(bad.c_str());
    std::remove(png.c_str());
}

}  // namespace
