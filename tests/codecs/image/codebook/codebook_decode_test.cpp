// The codebook frame reader and its drawing, called directly: the colour arithmetic of each destination,
// the YUV tables, the reading order of strips, codebooks and vector chunks (inheritance between strips,
// partial codebooks, flag words across blocks, V1-only chunks, strip placement, strip counts), the scaled
// drawings and frames that are cut short or lie about their sizes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "codecs/image/codebook/codebook_decode.h"
#include "codecs/image/codebook/codebook_format.h"
#include "host/core/fourcc.h"
#include "tests/support/codebook_frames.h"

namespace {

using namespace vistrel::test::codebook;

// A destination of its own (filled with 0xEE) and three strip slots.
struct Canvas {
    // The constructor takes the image's size, but width and height end up holding the
    // destination's size after scaling.
    OSType format;
    int width, height, bpp;
    VQScale scale;
    int32_t rowBytes;
    Bytes pixels;
    // The codebooks live here between calls. A difference frame drawn on the same canvas builds on
    // what the earlier frame left in them.
    std::array<Bytes, 3> slots;
    Bytes remap;
    std::array<UInt8, kVQYUVTableBytes> yuv{};

    Canvas(OSType f, int w, int h, VQScale s = VQScale::kNormal)
        : format(f), width(w), height(h), bpp(VQBytesPerPixel(f)), scale(s) {
        // A 4x4 image becomes an 8x8 destination at double size and a 2x2 one at half size.
        const int sw = s == VQScale::kDouble ? 2 * w : s == VQScale::kHalf ? w / 2 : w;
        const int sh = s == VQScale::kDouble ? 2 * h : s == VQScale::kHalf ? h / 2 : h;
        rowBytes = sw * bpp;
        // The vector has no padding and no spare rows, so drawing outside the picture also leaves
        // the vector.
        pixels.assign(static_cast<size_t>(rowBytes) * sh, 0xEE);
        for (Bytes& slot : slots)
            slot.assign(kVQSlotBytes, 0);
        VQBuildYUVTables(yuv.data());
        width = sw;
        height = sh;
    }
    // Describes this canvas to the decoder through bare pointers, so the target is good only while
    // the canvas lives and its vectors keep their storage. A negative dataSize stands for the
    // frame's real length, while 0 is passed on as 0. bufferSize starts out equal to it, and a
    // test may change it afterwards.
    VQDrawTarget Target(const Bytes& frame, int32_t dataSize = -1) {
        VQDrawTarget t;
        t.base = pixels.data();
        t.rowBytes = rowBytes;
        t.format = format;
        t.dataSize = dataSize < 0 ? static_cast<int32_t>(frame.size()) : dataSize;
        t.bufferSize = t.dataSize;
        t.bandWidth = static_cast<int16_t>(width);
        t.bandHeight = static_cast<int16_t>(height);
        t.scale = scale;
        for (int k = 0; k < 3; ++k)
            t.slots[k] = slots[k].data();
        // With no remap data the two fields keep their defaults, which is how a test draws without
        // a colour mapping.
        if (!remap.empty()) {
            t.remapData = remap.data();
            t.remapBytes = remap.size();
        }
        t.yuvTables = yuv.data();
        return t;
    }
    VQOutcome Draw(const Bytes& frame, int32_t dataSize = -1) {
        return VQDecompressRGB(frame.data(), Target(frame, dataSize));
    }
    // Reads a destination pixel as one big-endian number, whatever its depth, so that it can be
    // compared with Argb, Rgb555 or a plain index. The coordinates are not checked against the
    // size.
    uint32_t Px(int x, int y) const {
        const uint8_t* at = pixels.data() + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * bpp;
        if (bpp == 1) return at[0];
        if (bpp == 2) return static_cast<uint32_t>(at[0] << 8 | at[1]);
        return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
               static_cast<uint32_t>(at[2]) << 8 | at[3];
    }
    // Relies on the 0xEE filling from the constructor, so a test should not draw a colour made of
    // that same byte.
    bool Untouched() const {
        for (uint8_t b : pixels)
            if (b != 0xEE) return false;
        return true;
    }
};

uint32_t Argb(int r, int g, int b) {
    return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}
// Takes components already reduced to 0 to 31; the top bit stays clear.
uint32_t Rgb555(int r, int g, int b) {
    return static_cast<uint32_t>(r << 10 | g << 5 | b);
}

// ---- Colour arithmetic ----

struct ColourCase {
    const char* name;
    OSType format;
    VQScale scale;
    Bytes entry;
    // Counted in destination pixels, so at double size they may go up to 7 for a 4x4 image.
    int x, y;
    uint32_t want;
};

TEST(CodebookColour, EachDestinationTurnsAnEntryIntoItsPixels) {
    // The arithmetic is R = Y + 2V, G = Y - (U + 2V) / 2, B = Y + 2U. For Y 100, U -10, V 20 that
    // is 140, 100 - 15 = 85 and 80. At 16 bits 100 >> 3 is 12 and (100 + 4) >> 3 is 13; 253 is
    // first held to 251, since 257 >> 3 would be 32 and no longer fit in five bits.
    const ColourCase cases[] = {
        {"32-bit R 140 G 85 B 80", 32, VQScale::kNormal, Uniform(100, -10, 20), 0, 0, Argb(140, 85, 80)},
        {"32-bit red clamps at 255", 32, VQScale::kNormal, Uniform(250, 0, 10), 1, 1, Argb(255, 240, 250)},
        {"32-bit negative G (U + 2V odd, halved downward)", 32, VQScale::kNormal, Uniform(10, -3, 0), 0, 0,
         Argb(10, 12, 4)},
        {"16-bit 100 grey, even x + y truncated", 16, VQScale::kNormal, Uniform(100), 0, 0, Rgb555(12, 12, 12)},
        {"16-bit 100 grey, odd x + y biased up", 16, VQScale::kNormal, Uniform(100), 1, 0, Rgb555(13, 13, 13)},
        {"16-bit 100 grey, second row swaps", 16, VQScale::kNormal, Uniform(100), 0, 1, Rgb555(13, 13, 13)},
        {"16-bit 253 gives 31 truncated", 16, VQScale::kNormal, Uniform(253), 0, 0, Rgb555(31, 31, 31)},
        {"16-bit 253 gives 31 biased (clamped to 251)", 16, VQScale::kNormal, Uniform(253), 1, 0, Rgb555(31, 31, 31)},
        {"grey Y 0 is index 255", 40, VQScale::kNormal, Uniform(0), 0, 0, 255},
        {"grey Y 255 is index 0", 40, VQScale::kNormal, Uniform(255), 3, 3, 0},
        {"half 32-bit average of 0 0 0 255 is 63", 32, VQScale::kHalf, Colour(0, 0, 0, 255, 0, 0), 0, 0,
         Argb(63, 63, 63)},
        {"half grey average", 40, VQScale::kHalf, Colour(0, 0, 0, 255, 0, 0), 1, 1, 255 - 63},
        {"double 32-bit keeps the colour", 32, VQScale::kDouble, Uniform(100, -10, 20), 7, 7, Argb(140, 85, 80)},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(c.format, 4, 4, c.scale);
        // The same entry fills all four places, so whichever index a block uses, the expected
        // colour does not change.
        const Bytes book = Repeat(c.entry, 4);
        ASSERT_EQ(canvas.Draw(OneStripKeyFrame(4, 4, book, book, true)), VQOutcome::kDrawn);
        EXPECT_EQ(canvas.Px(c.x, c.y), c.want);
    }
}

TEST(CodebookColour, SixteenBitBlocksAreACheckerboardOfBothRoundings) {
    for (bool v4 : {true, false})
        for (VQScale scale : {VQScale::kNormal, VQScale::kDouble}) {
            SCOPED_TRACE(testing::Message() << (v4 ? "V4" : "V1") << " scale " << static_cast<int>(scale));
            Canvas canvas(16, 8, 8, scale);
            const Bytes book = Repeat(Uniform(100), 4);
            ASSERT_EQ(canvas.Draw(OneStripKeyFrame(8, 8, book, book, v4)), VQOutcome::kDrawn);
            // The loop runs over the destination, not the image: at double size the checkerboard
            // still alternates with every pixel, so the rounding is chosen after magnification and
            // is not itself magnified.
            for (int y = 0; y < canvas.height; ++y)
                for (int x = 0; x < canvas.width; ++x)
                    ASSERT_EQ(canvas.Px(x, y), (x + y) % 2 ? Rgb555(13, 13, 13) : Rgb555(12, 12, 12)) << x << "," << y;
        }
}

TEST(CodebookColour, YUVTablesHoldTheGivenValues) {
    std::array<UInt8, kVQYUVTableBytes> t{};
    VQBuildYUVTables(t.data());
    // The chroma tables are indexed by signed values from -128 to 127, so their zero lies 128
    // bytes in. The first two tables also hold signed results, hence the cast.
    auto signedAt = [&](int table, int i) { return static_cast<int8_t>(t[table + 128 + i]); };
    // Full-range luma is squeezed into video range: 0 becomes 16 and 255 becomes 235.
    EXPECT_EQ(t[512 + 0], 16);
    EXPECT_EQ(t[512 + 255], 235);
    EXPECT_EQ(t[768 + 128 + 0], 128);
    EXPECT_EQ(t[768 + 128 - 128], 16);
    EXPECT_EQ(t[768 + 128 + 50], 179);
    EXPECT_EQ(t[1024 + 128 + 50], 190);
    EXPECT_EQ(signedAt(0, 50), 58);
    EXPECT_EQ(signedAt(256, 50), 71);
    EXPECT_EQ(signedAt(256, 127), 127);    // 181 clamped
    EXPECT_EQ(signedAt(256, -128), -128);  // -182 clamped
    EXPECT_EQ(t[1024 + 128 + 127], 240);   // u = 255
}

// The three packed formats carry one picture: 'yuvs' Y Cb Y Cr, '2vuy' Cb Y Cr Y, 'yuvu' as 'yuvs' with
// signed chroma.
TEST(CodebookColour, PackedFormatsCarryTheSameVideoRangePicture) {
    // Four different lumas show which pixel lands where, and with U at 0 and V at 50 the two
    // chroma bytes differ (128 and 190), so swapping them would be noticed.
    const Bytes entry = Colour(255, 0, 128, 40, 0, 50);
    std::array<Bytes, 3> drawn;
    const OSType formats[] = {FourCC("yuvs"), FourCC("2vuy"), FourCC("yuvu")};
    for (int i = 0; i < 3; ++i) {
        Canvas canvas(formats[i], 4, 4);
        ASSERT_EQ(canvas.Draw(OneStripKeyFrame(4, 4, Repeat(entry, 4), Repeat(entry, 4), true)), VQOutcome::kDrawn);
        drawn[i] = canvas.pixels;
    }
    const Bytes& yuvs = drawn[0];
    // Row 0 of one V4 quarter: Y0' Cb Y1' Cr, then the next quarter.
    EXPECT_EQ((Bytes{yuvs[0], yuvs[1], yuvs[2], yuvs[3]}), (Bytes{235, 128, 16, 190}));
    // A row is 4 pixels of 2 bytes, so byte 8 begins row 1. It carries the entry's lower pair, 128
    // and 40, as 125 and 50, with the same chroma as the row above.
    EXPECT_EQ((Bytes{yuvs[8], yuvs[9], yuvs[10], yuvs[11]}), (Bytes{125, 128, 50, 190}));  // row 1
    for (size_t i = 0; i < yuvs.size(); i += 2) {
        EXPECT_EQ(drawn[1][i + 1], yuvs[i]) << i;  // '2vuy' swaps each byte pair
        EXPECT_EQ(drawn[1][i], yuvs[i + 1]) << i;
        EXPECT_EQ(drawn[2][i], yuvs[i]) << i;
        // Flipping the top bit makes the chroma signed: 190 becomes 62, which is 190 - 128.
        EXPECT_EQ(drawn[2][i + 1], yuvs[i + 1] ^ 0x80) << i;
    }
}

TEST(CodebookColour, EightBitDitherTakesEachPixelsCellAtItsPosition) {
    Canvas canvas(8, 4, 4);
    // One cell of 4 bytes for each 14-bit colour: five bits of red, five of green and four of blue
    // give 16384 cells.
    canvas.remap.resize(16384 * 4);
    for (size_t c = 0; c < 16384; ++c)
        for (int j = 0; j < 4; ++j)
            canvas.remap[4 * c + j] = static_cast<uint8_t>((c * 4 + j) * 7);
    // R = G = B = Y: cell (Y >> 3) << 9 | (Y >> 3) << 4 | Y >> 4.
    const Bytes entry = Colour(0, 80, 160, 240, 0, 0);
    ASSERT_EQ(canvas.Draw(OneStripKeyFrame(4, 4, Repeat(entry, 4), Repeat(entry, 4), true)), VQOutcome::kDrawn);
    // Y 80 gives 10 << 9 | 10 << 4 | 5 = 5285. Byte 1 of that cell is (5285 * 4 + 1) * 7 = 147987,
    // which is 19 in the low eight bits.
    auto cellByte = [&](int y, int j) {
        const size_t c = static_cast<size_t>((y >> 3) << 9 | (y >> 3) << 4 | (y >> 4));
        return canvas.remap[4 * c + j];
    };
    // The byte within the cell follows the pixel's place in its 2x2 square: 0 and 1 on the even
    // row, 2 and 3 on the odd one.
    EXPECT_EQ(canvas.Px(0, 0), cellByte(0, 0));
    EXPECT_EQ(canvas.Px(1, 0), cellByte(80, 1));
    EXPECT_EQ(canvas.Px(0, 1), cellByte(160, 2));
    EXPECT_EQ(canvas.Px(1, 1), cellByte(240, 3));
    // Without the remap data the frame cannot be drawn.
    Canvas bare(8, 4, 4);
    EXPECT_EQ(bare.Draw(OneStripKeyFrame(4, 4, Repeat(entry, 4), Repeat(entry, 4), true)), VQOutcome::kStopped);
    EXPECT_TRUE(bare.Untouched());
}

TEST(CodebookColour, IndexedEntriesGoThroughTheColourTableForm) {
    // Each index has 4 bytes: an 8-bit destination takes the first, a 16-bit one the first two,
    // and a 32-bit one the last three behind a forced alpha.
    Bytes remap(256 * 4);
    for (int m = 0; m < 256; ++m) {
        remap[4 * m] = static_cast<uint8_t>(m ^ 0x5A);
        remap[4 * m + 1] = static_cast<uint8_t>(m);
        remap[4 * m + 2] = static_cast<uint8_t>(255 - m);
        remap[4 * m + 3] = 7;
    }
    // An indexed entry is four colour indices with no chroma bytes, and its chunks are 0x24 and
    // 0x26 where colour entries use 0x20 and 0x22.
    const Bytes book = Repeat(Bytes{1, 2, 3, 4}, 4);
    auto frame = [&] {
        Bytes vectors = Cat({FlagWords({1}), Bytes{0, 1, 2, 3}});
        return Frame(0, 4, 4, Strip(0x10, 0, 0, 4, 4, Cat({Chunk(0x24, book), Chunk(0x26, book), Chunk(0x30, vectors)})),
                     1);
    };
    Canvas c8(8, 4, 4), c16(16, 4, 4), c32(32, 4, 4), yuv(FourCC("yuvs"), 4, 4);
    for (Canvas* c : {&c8, &c16, &c32, &yuv})
        c->remap = remap;
    ASSERT_EQ(c8.Draw(frame()), VQOutcome::kDrawn);
    ASSERT_EQ(c16.Draw(frame()), VQOutcome::kDrawn);
    ASSERT_EQ(c32.Draw(frame()), VQOutcome::kDrawn);
    // Pixel (1, 0) is the entry's second index, 2, so the 8-bit result is 2 ^ 0x5A = 0x58.
    EXPECT_EQ(c8.Px(1, 0), 2u ^ 0x5A);
    // Pixel (0, 1) has index 3, whose first two bytes are 0x59 and 3, read together as 0x5903.
    EXPECT_EQ(c16.Px(0, 1), static_cast<uint32_t>((3 ^ 0x5A) << 8 | 3));
    EXPECT_EQ(c32.Px(1, 1), static_cast<uint32_t>(0xFF000000u | 4u << 16 | 251u << 8 | 7u));  // alpha forced
    // A packed-YUV destination draws nothing of an indexed codebook.
    EXPECT_EQ(yuv.Draw(frame()), VQOutcome::kStopped);
    EXPECT_TRUE(yuv.Untouched());
}

// ---- Scaled drawing ----

TEST(CodebookScale, HalfSizeShowsOnePixelOfEachQuarter) {
    // Grey: a V4 block of four different entries, then a V1 block of an entry whose pixels differ.
    Bytes v4;
    for (int k = 0; k < 4; ++k)
        v4 = Cat({v4, Uniform(10 + 40 * k)});
    const Bytes v1 = Colour(20, 60, 100, 140, 0, 0);
    // Flag 1 makes the first block V4 with four indices, and flag 0 makes the second V1 with one
    // index.
    const Bytes vectors = Cat({FlagWords({1, 0}), Bytes{0, 1, 2, 3}, Bytes{0}});
    const Bytes f = Frame(0, 8, 4, Strip(0x10, 0, 0, 4, 8, Cat({Chunk(0x20, v4), Chunk(0x22, v1), Chunk(0x30, vectors)})), 1);
    // The 8x4 image shrinks to 4x2, so each block covers 2x2 pixels: columns 0 and 1 show the V4
    // block, columns 2 and 3 the V1 block.
    Canvas grey(40, 8, 4, VQScale::kHalf);
    ASSERT_EQ(grey.Draw(f), VQOutcome::kDrawn);
    EXPECT_EQ(grey.Px(0, 0), 255u - 10);
    EXPECT_EQ(grey.Px(1, 0), 255u - 50);
    EXPECT_EQ(grey.Px(0, 1), 255u - 90);
    EXPECT_EQ(grey.Px(1, 1), 255u - 130);
    // V1 half: row 0 of the doubled tile (p0 p0), row 1's right half (p1 p1): g0 g0 / g1 g1.
    EXPECT_EQ(grey.Px(2, 0), 255u - 20);
    EXPECT_EQ(grey.Px(3, 0), 255u - 20);
    EXPECT_EQ(grey.Px(2, 1), 255u - 60);
    EXPECT_EQ(grey.Px(3, 1), 255u - 60);
    Canvas argb(32, 8, 4, VQScale::kHalf);
    ASSERT_EQ(argb.Draw(f), VQOutcome::kDrawn);
    EXPECT_EQ(argb.Px(1, 1), Argb(130, 130, 130));
    // A V1 block at half size shows the entry's own four pixels without averaging; their mean, 80,
    // appears nowhere. The grey drawing above picks its pixels differently, so the two formats are
    // checked separately.
    EXPECT_EQ(argb.Px(2, 0), Argb(20, 20, 20));  // V1: p0 p1 / p2 p3
    EXPECT_EQ(argb.Px(3, 0), Argb(60, 60, 60));
    EXPECT_EQ(argb.Px(2, 1), Argb(100, 100, 100));
    EXPECT_EQ(argb.Px(3, 1), Argb(140, 140, 140));
}

TEST(CodebookScale, DoubleSizeMagnifiesEveryPixelTwice) {
    const Bytes v4 = Repeat(Colour(0, 50, 100, 150, 0, 0), 4);
    const Bytes v1 = Colour(200, 210, 220, 230, 0, 0);
    const Bytes vectors = Cat({FlagWords({1, 0}), Bytes{0, 1, 2, 3}, Bytes{0}});
    const Bytes f = Frame(0, 8, 4, Strip(0x10, 0, 0, 4, 8, Cat({Chunk(0x20, v4), Chunk(0x22, v1), Chunk(0x30, vectors)})), 1);
    for (OSType format : {OSType{32}, OSType{40}}) {
        Canvas c(format, 8, 4, VQScale::kDouble);
        ASSERT_EQ(c.Draw(f), VQOutcome::kDrawn);
        auto want = [&](int y) { return format == 32 ? Argb(y, y, y) : 255u - y; };
        const int v4Pixels[2][2] = {{0, 50}, {100, 150}};
        const int v1Pixels[2][2] = {{200, 210}, {220, 230}};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                // A V4 entry's pixel covers 2x2 destination pixels. A V1 entry is already doubled
                // at normal size, so its pixels cover 4x4. At (6, 3) this gives v4Pixels[1][1] =
                // 150, and at (10, 5) v1Pixels[1][0] = 220.
                const int expected = x < 8 ? v4Pixels[(y % 4) / 2][(x % 4) / 2] : v1Pixels[y / 4][(x - 8) / 4];
                ASSERT_EQ(c.Px(x, y), want(expected)) << format << " " << x << "," << y;
            }
    }
}

TEST(CodebookScale, PackedFormatsAreDrawnAtTheImagesSizeOnly) {
    const Bytes book = Repeat(Uniform(100), 4);
    Canvas c(FourCC("2vuy"), 4, 4, VQScale::kDouble);
    // The unsupported scale has to be turned down before any pixel is written, not after a partial
    // drawing.
    EXPECT_EQ(c.Draw(OneStripKeyFrame(4, 4, book, book, true)), VQOutcome::kStopped);
    EXPECT_TRUE(c.Untouched());
}

// ---- Reading order ----

Bytes V4Book(int y) {
    // Four equal entries are enough for the indices 0 to 3 that a V4 block in these tests uses.
    return Repeat(Uniform(y), 4);
}
Bytes IntraAllV1(int blocks, uint8_t index = 0) {
    // All flags are 0, so every block is V1 and takes a single index byte after the flag words.
    Bytes v = FlagWords(std::vector<int>(static_cast<size_t>(blocks), 0));
    for (int i = 0; i < blocks; ++i)
        v.push_back(index);
    return v;
}

TEST(CodebookStrips, InterStripsOfAKeyFrameStartFromTheStripAbove) {
    // Strip 1 of the key frame carries empty partial codebooks: it paints with strip 0's.
    const Bytes s0 = Strip(0x10, 0, 0, 4, 4, Cat({Chunk(0x20, V4Book(10)), Chunk(0x22, Uniform(77)), Chunk(0x30, IntraAllV1(1))}));
    // Both strips give their top as 0, yet the second lands below the first: a top counts from
    // where the previous strip ended.
    const Bytes s1 = Strip(0x11, 0, 0, 4, 4, Cat({Chunk(0x21, {}), Chunk(0x23, {}), Chunk(0x30, IntraAllV1(1))}));
    Canvas c(32, 4, 8);
    ASSERT_EQ(c.Draw(Frame(0, 4, 8, Cat({s0, s1}), 2)), VQOutcome::kDrawn);
    EXPECT_EQ(c.Px(0, 0), Argb(77, 77, 77));
    EXPECT_EQ(c.Px(3, 7), Argb(77, 77, 77));
    // In a difference frame each strip keeps its own: strip 0 gets a new V1 entry 0, strip 1 does not.
    Bytes partial;
    // The highest bit stands for entry 0, whose bytes follow the word at once. The seven zero
    // words after it cover the remaining groups, 8 * 32 = 256 entries in all.
    Put32(&partial, 0x80000000u);
    partial = Cat({partial, Uniform(200)});
    for (int g = 1; g < 8; ++g)
        Put32(&partial, 0);
    const Bytes d0 = Strip(0x11, 0, 0, 4, 4, Cat({Chunk(0x21, {}), Chunk(0x23, partial), Chunk(0x30, IntraAllV1(1))}));
    const Bytes d1 = Strip(0x11, 0, 0, 4, 4, Cat({Chunk(0x21, {}), Chunk(0x23, {}), Chunk(0x30, IntraAllV1(1))}));
    // Drawn on the same canvas, so both slots still hold the key frame's codebooks. Row 4 staying
    // at 77 shows that strip 1 did not take over the 200 just given to strip 0.
    ASSERT_EQ(c.Draw(Frame(1, 4, 8, Cat({d0, d1}), 2)), VQOutcome::kDrawn);
    EXPECT_EQ(c.Px(0, 0), Argb(200, 200, 200));
    EXPECT_EQ(c.Px(0, 4), Argb(77, 77, 77));
}

TEST(CodebookStrips, PartialGroupReadsOneEntryPerSetBit) {
    // Group 0 flags entries 0 and 31 only; group 1's word follows the two entries and flags entry 32.
    Bytes partial;
    Put32(&partial, 0x80000001u);
    partial = Cat({partial, Uniform(11), Uniform(31)});
    Put32(&partial, 0x80000000u);
    partial = Cat({partial, Uniform(32)});
    for (int g = 2; g < 8; ++g)
        Put32(&partial, 0);
    const Bytes full = Repeat(Uniform(99), 64);
    Canvas c(32, 16, 4);
    // The four blocks use entries 0, 1, 31 and 32: both ends of group 0, one entry that is not
    // flagged and keeps its 99, and the first of group 1.
    const Bytes vectors = Cat({FlagWords({0, 0, 0, 0}), Bytes{0, 1, 31, 32}});
    const Bytes key = Frame(0, 16, 4, Strip(0x10, 0, 0, 4, 16, Cat({Chunk(0x20, V4Book(0)), Chunk(0x22, full), Chunk(0x30, vectors)})), 1);
    ASSERT_EQ(c.Draw(key), VQOutcome::kDrawn);
    const Bytes diff = Frame(1, 16, 4, Strip(0x11, 0, 0, 4, 16, Cat({Chunk(0x21, {}), Chunk(0x23, partial), Chunk(0x30, vectors)})), 1);
    ASSERT_EQ(c.Draw(diff), VQOutcome::kDrawn);
    EXPECT_EQ(c.Px(0, 0), Argb(11, 11, 11));
    EXPECT_EQ(c.Px(4, 0), Argb(99, 99, 99));
    EXPECT_EQ(c.Px(8, 0), Argb(31, 31, 31));
    EXPECT_EQ(c.Px(12, 0), Argb(32, 32, 32));
}

TEST(CodebookStrips, InterVectorsTakeTheSecondBitFromTheNextFlagWord) {
    // 32 blocks: 31 unchanged, then a changed block whose changed bit is bit 0 of word 1; its V4 bit (1)
    // opens word 2, which comes before the block's four index bytes.
    const int w = 4 * 32;
    Canvas c(32, w, 4);
    Bytes v4;
    for (int k = 0; k < 4; ++k)
        v4 = Cat({v4, Uniform(40 * (k + 1))});
    ASSERT_EQ(c.Draw(Frame(0, w, 4, Strip(0x10, 0, 0, 4, w, Cat({Chunk(0x20, v4), Chunk(0x22, Uniform(5)), Chunk(0x30, IntraAllV1(32))})), 1)),
              VQOutcome::kDrawn);
    Bytes vectors;
    // The lowest bit is the last one read, so 31 zeros skip blocks 0 to 30 and the single 1 marks
    // block 31 as changed.
    Put32(&vectors, 0x00000001u);
    Put32(&vectors, 0x80000000u);
    // The indices run top-left, top-right, bottom-left, bottom-right. Entry 3 holds 160 and entry
    // 0 holds 40, and block 31 starts at x = 31 * 4 = 124.
    vectors = Cat({vectors, Bytes{3, 2, 1, 0}});
    ASSERT_EQ(c.Draw(Frame(1, w, 4, Strip(0x11, 0, 0, 4, w, Cat({Chunk(0x21, {}), Chunk(0x23, {}), Chunk(0x31, vectors)})), 1)),
              VQOutcome::kDrawn);
    EXPECT_EQ(c.Px(0, 0), Argb(5, 5, 5));        // unchanged
    EXPECT_EQ(c.Px(124, 0), Argb(160, 160, 160));  // entry 3 top-left
    EXPECT_EQ(c.Px(126, 2), Argb(40, 40, 40));     // entry 0 bottom-right
}

TEST(CodebookStrips, UnchangedDifferenceStripLeavesTheDestination) {
    Canvas c(16, 8, 8);
    ASSERT_EQ(c.Draw(Frame(1, 8, 8, Strip(0x11, 0, 0, 8, 8, Cat({Chunk(0x21, {}), Chunk(0x23, {}), Chunk(0x31, FlagWords({0, 0, 0, 0}))})), 1)),
              VQOutcome::kDrawn);
    EXPECT_TRUE(c.Untouched());
}

TEST(CodebookStrips, V1OnlyChunkHasOneIndexPerBlock) {
    // A 16x8 strip: 8 index bytes, then alignment bytes that are not read.
    Bytes book;
    for (int i = 0; i < 8; ++i)
        book = Cat({book, Uniform(20 * i)});
    // A 0x32 chunk has no flag words. The indices run backwards so that no two blocks share a
    // colour and a shifted read shows up at once.
    const Bytes vectors = Cat({Bytes{7, 6, 5, 4, 3, 2, 1, 0}, Bytes{0xFF, 0xFF, 0xFF, 0xFF}});
    Canvas c(32, 16, 8);
    ASSERT_EQ(c.Draw(Frame(0, 16, 8, Strip(0x10, 0, 0, 8, 16, Cat({Chunk(0x20, V4Book(1)), Chunk(0x22, book), Chunk(0x32, vectors)})), 1)),
              VQOutcome::kDrawn);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(c.Px(4 * (b % 4) + 3, 4 * (b / 4) + 3), Argb(20 * (7 - b), 20 * (7 - b), 20 * (7 - b))) << b;
}

struct PlacementCase {
    const char* name;
    int count;                // the frame's strip count
    int strips;               // strips written
    int top1;                 // strip 1's top
    // The value is passed as the strip's bottom coordinate, so the real height is height1 - top1:
    // 8 and 12 describe a strip 4 pixels high.
    int height1;              // strip 1's height
    UInt8 flags;              // frame flags
    VQOutcome outcome;
    std::vector<int> paintedRows;  // rows of 4 (of the 16-row picture) painted, top to bottom
};

TEST(CodebookStrips, PlacementCountsAndFlags) {
    // Strip 0 ends at row 4 of the picture, and strip 1's top is added to that: a top of 8 starts
    // it at 4 + 8 = 12, the last group of rows, while a top of 12 starts it at 16, past the band.
    // A stop keeps what strip 0 has painted, but refused flags paint nothing.
    const PlacementCase cases[] = {
        {"two strips", 2, 2, 0, 4, 0, VQOutcome::kDrawn, {0, 1}},
        {"strip top 8 starts strip 1 eight rows below strip 0", 2, 2, 8, 12, 0, VQOutcome::kDrawn, {0, 3}},
        {"strip count 0 paints nothing", 0, 2, 0, 4, 0, VQOutcome::kDrawn, {}},
        {"four strips draw the first three", 4, 4, 0, 4, 0, VQOutcome::kDrawn, {0, 1, 2}},
        {"frame flags 2 are refused", 2, 2, 0, 4, 2, VQOutcome::kRefused, {}},
        {"a strip 2 pixels high ends the decode", 2, 2, 0, 2, 0, VQOutcome::kStopped, {0}},
        {"a strip running past the band ends the decode", 2, 2, 12, 16, 0, VQOutcome::kStopped, {0}},
        {"a negative top ends the decode", 2, 2, -4, 0, 0, VQOutcome::kStopped, {0}},
    };
    for (const PlacementCase& pc : cases) {
        SCOPED_TRACE(pc.name);
        Canvas c(32, 4, 16);
        Bytes strips;
        for (int k = 0; k < pc.strips; ++k) {
            const int top = k == 1 ? pc.top1 : 0, bottom = k == 1 ? pc.height1 : 4;
            // Each strip brings full codebooks and its own grey, 50 + k, so none depends on the
            // strip above.
            strips = Cat({strips, Strip(0x10, top, 0, bottom, 4,
                                        Cat({Chunk(0x20, V4Book(1)), Chunk(0x22, Uniform(50 + k)), Chunk(0x30, IntraAllV1(1))}))});
        }
        EXPECT_EQ(c.Draw(Frame(pc.flags, 4, 16, strips, pc.count)), pc.outcome);
        for (int row = 0; row < 4; ++row) {
            bool painted = false;
            for (int r : pc.paintedRows)
                painted |= r == row;
            EXPECT_EQ(c.Px(0, 4 * row + 1) != 0xEEEEEEEEu, painted) << "row " << row;
        }
    }
}

TEST(CodebookStrips, FullCodebookStopsAtTheSlotsEnd) {
    // 300 colour entries into a 32-bit V1 codebook: 256 fit (16 bytes each from byte 4096).
    Bytes slotAndGuard(kVQSlotBytes + 64, 0);
    Bytes book;
    for (int i = 0; i < 300; ++i)
        book = Cat({book, Uniform(i & 0xFF)});
    // The guard bytes lie directly behind the slot; without a limit, the 44 surplus entries of 16
    // bytes would run over them.
    Bytes guard(64, 0xAB);
    std::memcpy(slotAndGuard.data() + kVQSlotBytes, guard.data(), guard.size());
    VQDrawTarget t;
    t.format = 32;
    const Bytes c = Chunk(0x22, book);
    ASSERT_TRUE(ExpandCodeBook(c.data(), static_cast<uint32_t>(c.size()), slotAndGuard.data(), t));
    EXPECT_TRUE(std::equal(guard.begin(), guard.end(), slotAndGuard.begin() + kVQSlotBytes));
    // The last entry that fits must still be complete. Byte 0 of an expanded pixel is alpha, so
    // red is at 1.
    EXPECT_EQ(slotAndGuard[kVQV1Offset + 255 * 16 + 1], 255);  // entry 255's red
}

// ---- Cut and lying frames ----

TEST(CodebookHostile, EveryCutOfAFrameStaysInsideIt) {
    // Both codebooks are full, so the cuts fall inside the headers, the codebooks, the flag words
    // and the index bytes.
    const Bytes f = OneStripKeyFrame(16, 8, Repeat(Uniform(30), 256), Repeat(Uniform(60), 256), true);
    for (size_t n = 0; n < f.size(); ++n) {
        // An exact-size copy, so a read past it is caught; both with the size known and with the frame's own
        // (too large) size field and the buffer's size to bound it.
        Bytes cut(f.begin(), f.begin() + static_cast<ptrdiff_t>(n));
        cut.shrink_to_fit();
        for (OSType format : {OSType{32}, OSType{16}, OSType{40}, FourCC("yuvs")}) {
            Canvas c(format, 16, 8);
            // The frame's first four bytes, its flags and size, have to be present before the
            // decoder is called.
            if (n >= 4) {
                // The outcome is ignored, because a cut may or may not leave something to draw;
                // only reads beyond the copy count as a failure.
                c.Draw(cut);
                VQDrawTarget t = c.Target(cut, 0);
                t.bufferSize = static_cast<int32_t>(n);
                VQDecompressRGB(cut.data(), t);
            }
        }
    }
}

TEST(CodebookHostile, ChunkSizesThatLieEndTheDecode) {
    Bytes f = OneStripKeyFrame(4, 4, V4Book(30), Uniform(60), false);
    Canvas whole(32, 4, 4);
    // The unchanged frame has to draw first, so that a stop further down can only come from the
    // altered size.
    ASSERT_EQ(whole.Draw(f), VQOutcome::kDrawn);
    struct Lie {
        const char* name;
        size_t at;
        uint32_t size;
    };
    // Offsets: frame header 10, strip header 12, the V4 chunk (4 + 24), the V1 chunk (4 + 6), the vectors.
    const Lie lies[] = {
        {"strip larger than the frame", 11, 0xFFFFFF},
        {"codebook chunk past the strip", 23, 0x7FFF},
        {"codebook chunk of size 0", 23, 0},
        {"vector chunk past the strip", 23 + 28 + 10, 0x1000},
    };
    for (const Lie& lie : lies) {
        SCOPED_TRACE(lie.name);
        Bytes bad = f;
        bad[lie.at] = static_cast<uint8_t>(lie.size >> 16);
        bad[lie.at + 1] = static_cast<uint8_t>(lie.size >> 8);
        bad[lie.at + 2] = static_cast<uint8_t>(lie.size);
        Canvas c(32, 4, 4);
        EXPECT_EQ(c.Draw(bad), VQOutcome::kStopped);
        // The codebooks come before the vectors, and each of these sizes is found out before the
        // first block is painted, so not one pixel may change.
        EXPECT_TRUE(c.Untouched());
    }
}

}  // namespace
