// Direct pixel formats: one scene painted into formats 7, 8, 6, 4 and 5; the 24-bit output against
// ffmpeg's rgb24 of the 32-bit output byte for byte, the 16-bit outputs against the packing of the
// 32-bit output; the dithered 5-6-5 saturation, the 16-bit readers, the solid pattern pixels, and
// buffers stored bottom up or with an x offset giving the same picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

#include "tests/flash/raster/raster_scene.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

using namespace flash;
using namespace flashtest;

// The generator starts from a fixed seed on each call, so repeated calls within one build give the
// same eight shapes. The tests rely on this: they hold no expected picture, only one paint of the
// scene against another.
std::vector<Shape> Scene() {
    std::mt19937 rng(108);
    std::vector<Shape> shapes;
    for (int i = 0; i < 8; ++i) {
        Shape s;
        s.outlines = {RandomOutline(rng, static_cast<int32_t>(rng() % 48) * 4, static_cast<int32_t>(rng() % 40) * 4,
                                    60 + static_cast<int32_t>(rng() % 60), 3 + static_cast<int>(rng() % 5), i % 2 == 0)};
        // Shapes 0, 3 and 6 are opaque; the others get an alpha of 60 to 249, so the result also
        // depends on the pixels already in the buffer.
        s.color = MakeSRGB(rng() & 255, rng() & 255, rng() & 255, i % 3 == 0 ? 255 : 60 + rng() % 190);
        s.fillRule = i % 2 ? kVYFillWinding : kVYFillEvenOdd;
        shapes.push_back(s);
    }
    return shapes;
}

// Scene() spells out the same 48 and 40 in its ranges, so a change of size belongs in both places.
constexpr int W = 48, H = 40;

// A new raster for each call keeps state from passing between surfaces. Dither is off by default
// because its noise would break the exact comparison of 16-bit pixels with packed 32-bit ones.
void PaintScene(Surface& s, int factor, int ditherMode = 0) {
    CRaster raster;
    raster.ditherMode = ditherMode;
    Painter painter;
    painter.Paint(raster, s, factor, Scene());
}

// The process id keeps test processes running at the same time from overwriting each other's
// files.
std::string TempPath(const char* name) {
    return (std::string("/tmp/flash_pixels_") + std::to_string(getpid()) + "_" + name);
}

TEST(FlashPixels, TwentyFourBitsEqualFfmpegsRgb24OfThirtyTwoBits) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (int factor : {1, 4}) {
        Surface s32(W, H, kVYPixelFormat32), s24(W, H, kVYPixelFormat24);
        PaintScene(s32, factor);
        PaintScene(s24, factor);
        const std::string in = TempPath("argb.raw"), out = TempPath("rgb24.raw");
        {
            // The inner block closes the stream, which flushes it, before ffmpeg opens the file.
            std::ofstream f(in, std::ios::binary);
            f.write(reinterpret_cast<const char*>(s32.memory.data()), static_cast<std::streamsize>(s32.memory.size()));
        }
        // Raw video has no header, so the size and pixel format must be given. argb matches the
        // surface's byte order: alpha, red, green, blue.
        const ToolRun run = RunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt argb -s " + std::to_string(W) + "x" +
                                       std::to_string(H) + " -i " + ShellQuoted(in) +
                                       " -f rawvideo -pix_fmt rgb24 " + ShellQuoted(out) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.out;
        std::ifstream f(out, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> ref((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::remove(in.c_str());
        std::remove(out.c_str());
        // ffmpeg writes 48 * 40 * 3 = 5760 bytes without row padding, so the surface's rows must
        // be tightly packed too.
        ASSERT_EQ(ref.size(), s24.memory.size());
        EXPECT_TRUE(ref == s24.memory) << "factor " << factor;
    }
}

TEST(FlashPixels, SixteenBitsArePackedThirtyTwoBitsAndFormatEightIsSeven) {
    for (int factor : {1, 2}) {
        Surface s32(W, H, kVYPixelFormat32), s32a(W, H, kVYPixelFormat32A);
        // Translucent shapes blend with the background, so each surface must start white. In 5-5-5
        // that is 0x7FFF, which no single fill byte gives: 0x7F supplies the high bytes and the
        // loop below sets the low ones.
        Surface s555(W, H, kVYPixelFormat555, 0x7F), s565(W, H, kVYPixelFormat565, 0xFF);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) s555.Row(y)[2 * x + 1] = 0xFF;  // white: 0x7FFF
        }
        PaintScene(s32, factor);
        PaintScene(s32a, factor);
        PaintScene(s555, factor);
        PaintScene(s565, factor);
        EXPECT_TRUE(s32.memory == s32a.memory);
        long differ = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const uint32_t p = s32.Pixel32(x, y);
                const uint32_t r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
                // Packing keeps each channel's top bits and does not round. Red 200 gives 200 << 7
                // = 0x6400, which is 25 in the five red bits.
                const uint32_t w555 = (r << 7 & 0x7C00) | (g << 2 & 0x3E0) | b >> 3;
                // Green keeps six bits here: 200 << 3 = 0x640, which is 50 in the green field.
                const uint32_t w565 = (r << 8 & 0xF800) | (g << 3 & 0x7E0) | b >> 3;
                // Pixels are stored high byte first, whatever the byte order of the machine.
                const uint32_t g555 = uint32_t{s555.Row(y)[2 * x]} << 8 | s555.Row(y)[2 * x + 1];
                const uint32_t g565 = uint32_t{s565.Row(y)[2 * x]} << 8 | s565.Row(y)[2 * x + 1];
                differ += g555 != w555;
                differ += g565 != w565;
            }
        }
        EXPECT_EQ(differ, 0) << "factor " << factor;
    }
}

// The slab functions are called directly on a raster that has only a row address, a row number and
// a dither mode set, with no surface attached.
TEST(FlashPixels, WritersAndReadersCases) {
    CRaster r;
    uint8_t row[16] = {};
    r.rowAddr = row;
    r.pixelY = 0;
    // Dithered 5-6-5: 250 plus noise 7 (row 0, column 0) saturates each channel at its maximum.
    r.ditherMode = 1;
    RGBI c = MakeRGBI(250, 250, 250, 255);
    DrawRGBSlab16A(&r, 0, 1, &c);
    EXPECT_EQ(uint32_t{row[0]} << 8 | row[1], 0xFFFFu);
    // Without dither, opaque red.
    r.ditherMode = 0;
    c = MakeRGBI(255, 0, 0, 255);
    // The same red tells the two layouts apart: 31 << 10 is 0x7C00 in 5-5-5, and 31 << 11 is
    // 0xF800 in 5-6-5.
    DrawRGBSlab16(&r, 0, 1, &c);
    EXPECT_EQ(uint32_t{row[0]} << 8 | row[1], 0x7C00u);
    DrawRGBSlab16A(&r, 0, 1, &c);
    EXPECT_EQ(uint32_t{row[0]} << 8 | row[1], 0xF800u);
    DrawRGBSlab32(&r, 0, 1, &c);
    EXPECT_EQ(row[0], 255);
    EXPECT_EQ(row[1], 255);
    EXPECT_EQ(row[2], 0);
    DrawRGBSlab24(&r, 0, 1, &c);
    EXPECT_EQ(row[0], 255) << "the host's 24-bit pixels are red, green, blue";
    EXPECT_EQ(row[2], 0);
    // Readers: 5-5-5 0x7FFF is white, 0x0421 is 15 in each channel.
    row[0] = 0x7F, row[1] = 0xFF, row[2] = 0x04, row[3] = 0x21;
    RGBI out[2];
    GetBackground16(&r, 0, 2, out);
    // Each RGBI word holds two 16-bit channels, so these two comparisons cover all four, including
    // an alpha of 255.
    EXPECT_EQ(out[0].blueGreen, (255u << 16) | 255u);
    EXPECT_EQ(out[0].redAlpha, (255u << 16) | 255u);
    EXPECT_EQ(RGBIRed(out[1]), 15u);
    EXPECT_EQ(RGBIGreen(out[1]), 15u);
    EXPECT_EQ(RGBIBlue(out[1]), 15u);
    // 5-6-5: green's six bits expand as 4g + 3.
    row[0] = 0x07, row[1] = 0xE0;  // green 63
    GetBackground16A(&r, 0, 1, out);
    EXPECT_EQ(RGBIGreen(out[0]), 255u);
    EXPECT_EQ(RGBIRed(out[0]), 0u);
    // The white background has full colour but alpha 0, unlike the opaque pixels read from 5-5-5
    // above.
    GetBackgroundWhite(&r, 0, 1, out);
    EXPECT_EQ(RGBIAlpha(out[0]), 0u);
    EXPECT_EQ(RGBIRed(out[0]), 255u);
    // Zero stays zero so that black is exact; otherwise the low three bits are filled, taking 1 to
    // 15 and 31 to 255.
    for (int k = 0; k < 32; ++k) EXPECT_EQ(pix16Expand[k], k ? 8 * k + 7 : 0);
}

TEST(FlashPixels, SolidPatternsAndTheirPhase) {
    CRaster raster;
    Surface s(8, 4, kVYPixelFormat32);
    raster.Attach(&s.bits, nullptr, 1);
    RColor c{};
    c.SetUp(&raster);
    SetSolidColor(&c, MakeSRGB(0, 0, 0, 255));
    c.pattern = 1;  // 0xA5A5 against white
    // The pattern pixels are read from what this builds, so colour and pattern must be set first.
    c.BuildCache();
    // Row 0 nibble 0xA (1010): black, white, black, white.
    auto word = [&](int row, int i) {
        const uint8_t* p = c.solid.patternPixels[row] + 4 * i;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    };
    EXPECT_EQ(word(0, 0), 0xFF000000u);
    EXPECT_EQ(word(0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(word(1, 0), 0xFFFFFFFFu);  // 0x5: white, black, white, black
    uint8_t pat[4][16];
    // Set bits become 1 and clear bits 0. After the rotation only the fourth pixel is set, and its
    // low byte is the row's byte 15.
    ExpandPat(0x8000, 1, 1, 0, kVYPixelFormat32, 4, &pat[0][0]);  // 1000 rotated left by 1: 0001
    EXPECT_EQ(pat[0][15], 1);
    EXPECT_EQ(pat[0][3], 0);
}

TEST(FlashPixels, BottomUpAndOffsetBuffersGiveTheSamePicture) {
    Surface plain(W, H, kVYPixelFormat32);
    PaintScene(plain, 4);
    // Bottom up: rows stored from the last.
    Surface flipped(W, H, kVYPixelFormat32);
    // The flag changes where the raster writes, while Pixel32 still reads rows as stored, so
    // picture row 0 is found at stored row 39.
    flipped.bits.bottomUp = 1;
    PaintScene(flipped, 4);
    // An x offset of 5 pixels into a wider row.
    Surface offset(W + 5, H, kVYPixelFormat32);
    // The width is cut back to W so that the picture keeps its size while the rows keep room for
    // the five extra pixels.
    offset.bits.width = W;
    offset.bits.xOffset = 5;
    PaintScene(offset, 4);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            ASSERT_EQ(flipped.Pixel32(x, H - 1 - y), plain.Pixel32(x, y)) << x << "," << y;
            ASSERT_EQ(offset.Pixel32(x + 5, y), plain.Pixel32(x, y)) << x << "," << y;
        }
        // The columns left of the offset must keep their initial white, which shows that no span
        // starts before the picture.
        for (int x = 0; x < 5; ++x) ASSERT_EQ(offset.Pixel32(x, y), 0xFFFFFFFFu);
    }
}

}  // namespace
