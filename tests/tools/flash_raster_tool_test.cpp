// `vistrel flash-raster`: a paths file drawn into a PNG at each quality and depth, read back by
// ffmpeg and compared with the same drawing made in this process through the bundle's entry; the
// figures it prints; the refusals in words with the status.
#include <gtest/gtest.h>

#include <algorithm>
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

std::string RasterDir() { return VISTREL_TEST_DATA "/flash/raster/"; }

// A paths text of one block over the whole stage filled by a bitmap line.
std::string BitmapPaths(int w, int h, const std::string& bitmap) {
    const std::string W = std::to_string(w * 20), H = std::to_string(h * 20);
    return "stage " + std::to_string(w) + " " + std::to_string(h) + "\nfill 000000FF evenodd\n" + bitmap + "\nmove 0 0\nline " +
           W + " 0\nline " + W + " " + H + "\nline 0 " + H + "\n";
}

std::string Decoded(const std::string& file, const char* format) {
    return RunCommand("ffmpeg -nostdin -v error -i " + ShellQuoted(file) + " -f rawvideo -pix_fmt " + format + " -").out;
}

// PAM pictures ffmpeg made, drawn unscaled by nearest sampling over a stage twice their size: each
// pixel is ffmpeg's own decode of the file at the tiled (modulo) or clipped (edge-held) position.
// An 8-bit GRAYSCALE PAM with a palette file reads its samples as indices into the palette.
TEST(FlashRasterTool, BitmapFillsAreThePamFilesAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string paths = "/tmp/flash_raster_bm_" + std::to_string(getpid()) + ".paths";
    const std::string png = paths + ".png";
    struct Case {
        const char *file, *palette, *mode;
        int w, h;
    };
    for (const Case& c : {Case{"bitmap_rgba.pam", nullptr, "tiled", 40, 30}, Case{"bitmap_rgb.pam", nullptr, "tiled", 40, 30},
                          Case{"bitmap_rgba.pam", nullptr, "clipped", 40, 30}, Case{"bitmap_rgb.pam", nullptr, "clipped", 40, 30},
                          Case{"bitmap_index.pam", "palette256.rgb", "tiled", 24, 16},
                          Case{"bitmap_index.pam", "palette256.rgb", "clipped", 24, 16}}) {
        const std::string what = std::string(c.file) + " " + c.mode;
        const int sw = 2 * c.w + 3, sh = 2 * c.h + 1;
        std::string line = std::string("bitmap ") + c.mode + " nearest 20 0 0 20 0 0 " + RasterDir() + c.file;
        if (c.palette) line += std::string(" ") + RasterDir() + c.palette;
        std::ofstream(paths) << BitmapPaths(sw, sh, line);
        const ToolRun run = RunVistrel("flash-raster " + ShellQuoted(paths) + " --png " + ShellQuoted(png) + " --quality low");
        ASSERT_EQ(run.status, 0) << what << ": " << run.out;
        const std::string ours = Decoded(png, "rgb24");
        ASSERT_EQ(ours.size(), static_cast<size_t>(sw) * sh * 3) << what;
        std::string truth;
        if (c.palette) {
            const std::string index = Decoded(RasterDir() + c.file, "gray"), palette = ReadAll(RasterDir() + c.palette);
            ASSERT_EQ(index.size(), static_cast<size_t>(c.w) * c.h);
            ASSERT_EQ(palette.size(), 768u);
            for (unsigned char i : index) truth += palette.substr(3 * size_t{i}, 3);
        } else {
            truth = Decoded(RasterDir() + c.file, "rgb24");
        }
        ASSERT_EQ(truth.size(), static_cast<size_t>(c.w) * c.h * 3) << what;
        const bool clipped = std::string(c.mode) == "clipped";
        size_t differ = 0;
        for (int y = 0; y < sh; ++y) {
            for (int x = 0; x < sw; ++x) {
                const int bx = clipped ? std::min(x, c.w - 1) : x % c.w, by = clipped ? std::min(y, c.h - 1) : y % c.h;
                differ += ours.compare(static_cast<size_t>(y * sw + x) * 3, 3, truth, static_cast<size_t>(by * c.w + bx) * 3, 3) != 0;
            }
        }
        EXPECT_EQ(differ, 0u) << what;
    }
    // A name relative to the paths file's folder.
    const std::string local = RasterDir() + "relative_" + std::to_string(getpid()) + ".paths";
    std::ofstream(local) << BitmapPaths(40, 30, "bitmap tiled nearest 20 0 0 20 0 0 bitmap_rgb.pam");
    const ToolRun run = RunVistrel("flash-raster " + ShellQuoted(local) + " --png " + ShellQuoted(png) + " --quality low");
    std::remove(local.c_str());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Decoded(png, "rgb24"), Decoded(RasterDir() + "bitmap_rgb.pam", "rgb24"));
    std::remove(png.c_str());
    std::remove(paths.c_str());
}

// A palette file is the indexed world's palette: undithered colours come out as its entries.
TEST(FlashRasterTool, APaletteFileDrivesTheIndexedWorld) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string paths = "/tmp/flash_raster_pal_" + std::to_string(getpid()) + ".paths";
    const std::string png = paths + ".png";
    // Four 10-pixel columns near black, red, green and blue: each becomes its palette entry (the
    // standard palette would give other levels).
    std::string text = "stage 40 10\nbackground 101010\n";
    const char* colours[] = {"D02010FF", "10C020FF", "2010F0FF"};
    for (int i = 0; i < 3; ++i) {
        const std::string x0 = std::to_string(200 * (i + 1)), x1 = std::to_string(200 * (i + 2));
        text += std::string("fill ") + colours[i] + " evenodd\nmove " + x0 + " 0\nline " + x1 + " 0\nline " + x1 +
                " 200\nline " + x0 + " 200\n";
    }
    std::ofstream(paths) << text;
    const ToolRun run = RunVistrel("flash-raster " + ShellQuoted(paths) + " --png " + ShellQuoted(png) +
                                   " --quality low --depth 2 --dither none --palette " + ShellQuoted(RasterDir() + "palette4.rgb"));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string out = Decoded(png, "rgb24");
    ASSERT_EQ(out.size(), 40u * 10 * 3);
    const unsigned char want[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 40; ++x) {
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(static_cast<unsigned char>(out[(y * 40 + x) * 3 + k]), want[x / 10][k]) << x << "," << y;
        }
    }
    std::remove(png.c_str());
    std::remove(paths.c_str());
}

// Bad, cut-short and hostile bitmap and palette files: the file, what is wrong and the status,
// exit 1, and no PNG left behind.
TEST(FlashRasterTool, BadBitmapAndPaletteFilesAreRefusedInWords) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string base = "/tmp/flash_raster_badbm_" + std::to_string(getpid());
    const std::string paths = base + ".paths", png = base + ".png", pam = base + ".pam", pal = base + ".rgb";
    const std::string good = ReadAll(RasterDir() + "bitmap_rgba.pam");
    ASSERT_GT(good.size(), 4000u);
    const std::string header = "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    const std::string grey = "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n0123";
    struct Case {
        std::string pam, palette;  // the files' bytes (no palette file when empty and not asked)
        bool withPalette;          // the bitmap line names the palette file
        bool worldPalette;         // --depth 2 --palette FILE instead
        const char* words;
        const char* status;
    };
    const Case cases[] = {
        {good.substr(0, good.size() - 41), "", false, false, "cut short: 29 of 30 rows", "-50"},
        {"P7\nWIDTH 32767\nHEIGHT 32767\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + std::string(64, 'x'), "", false,
         false, "cut short: 0 of 32767 rows", "-50"},
        {"P7\nWIDTH 40000\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", "", false, false, "WIDTH is not 1..32767",
         "-50"},
        {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + std::string(64, 'x'), "", false, false,
         "MAXVAL 65535", "-50"},
        {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + std::string(16, 'x'), "", false, false,
         "does not match TUPLTYPE", "-50"},
        {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" + std::string(16, 'x'), "", false,
         false, "TUPLTYPE 'BLACKANDWHITE'", "-50"},
        {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\n", "", false, false, "ends before ENDHDR", "-50"},
        {"P6\n2 2\n255\n" + std::string(12, 'x'), "", false, false, "not a PAM file", "-50"},
        {grey, std::string(700, 'p'), true, false, "700 bytes is not whole 3-byte entries", "-50"},
        {grey, std::string(900, 'p'), true, false, "300 entries", "-50"},
        {header + std::string(16, 'x'), std::string(768, 'p'), true, false, "a palette takes a GRAYSCALE", "-50"},
        {header + std::string(16, 'x'), "", false, true, "0 entries", "-50"},
        {header + std::string(16, 'x'), std::string(15, 'p'), false, true, "holds 5 colours, more than a 2-bit world", "-50"},
    };
    for (const Case& c : cases) {
        std::ofstream(pam, std::ios::binary) << c.pam;
        std::ofstream(pal, std::ios::binary) << c.palette;
        std::ofstream(paths) << BitmapPaths(4, 4, "bitmap tiled nearest 20 0 0 20 0 0 " + pam + (c.withPalette ? " " + pal : ""));
        std::remove(png.c_str());
        const ToolRun run = RunVistrel("flash-raster " + ShellQuoted(paths) + " --png " + ShellQuoted(png) +
                                           (c.worldPalette ? " --depth 2 --palette " + ShellQuoted(pal) : std::string()),
                                       true);
        EXPECT_EQ(run.status, 1) << c.words << ": " << run.out;
        EXPECT_NE(run.out.find(c.words), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.status), std::string::npos) << run.out;
        EXPECT_FALSE(std::ifstream(png).good()) << c.words << ": a PNG was written";
    }
    // A bitmap file that is not there: the name and the status.
    std::remove(pam.c_str());
    std::ofstream(paths) << BitmapPaths(4, 4, "bitmap tiled nearest 20 0 0 20 0 0 " + pam);
    const ToolRun run = RunVistrel("flash-raster " + ShellQuoted(paths) + " --png " + ShellQuoted(png), true);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(pam), std::string::npos) << run.out;
    EXPECT_FALSE(std::ifstream(png).good());
    for (const std::string& f : {paths, pal, png}) std::remove(f.c_str());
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
