// Decoded bitmaps: row lengths, creation and its refusals, locks over purgeable pixels, the point
// read (clamping, indices, 5-5-5, 32-bit bytes) and the smoothed read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "flash/bits/bit_buffer.h"
#include "flash/bits/bitmap_core.h"
#include "flash/memory/chunk_alloc.h"
#include "flash/raster/pixels.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"

namespace {

using namespace flash;

// Ties the core's setup and release to a scope. The destructor first undoes any locks still held,
// so a test left early by a failed ASSERT still frees its pixels unlocked.
struct Bitmap {
    SBitmapCore core;
    Bitmap() { core.PIInit(); }
    ~Bitmap() {
        while (core.lockCount > 0) core.UnlockBits();
        core.PIFree();
    }
};

// Entry i has red 10 * i, green i and blue 200, so a wrong index shows in the colour: entry 2 is
// (20, 2, 200). Red must fit a byte, which limits n to 26.
SColorTable Palette(int n) {
    SColorTable t{};
    t.n = n;
    for (int i = 0; i < n; ++i) t.colors[i] = MakeColorEntry(static_cast<uint32_t>(i * 10), static_cast<uint32_t>(i), 200, 255);
    return t;
}

// Packs a colour as 0xAARRGGBB, so one comparison covers all four components.
uint32_t Argb(RGBI c) { return RGBIAlpha(c) << 24 | RGBIRed(c) << 16 | RGBIGreen(c) << 8 | RGBIBlue(c); }

TEST(BitmapCore, RowBytesAndBitsPerPixel) {
    struct Case {
        int format, width, rowBytes;
    } cases[] = {{3, 5, 8}, {0, 33, 8}, {4, 3, 8}, {5, 3, 12}, {0, 1, 4}, {1, 17, 8}, {2, 9, 8}, {3, 4, 4}, {6, 10, 0}, {-1, 10, 0}};
    // Rows round up to whole groups of 4 bytes. Format 2 at width 9 needs 36 bits, so 5 bytes, so
    // 8; format 0 goes from 4 bytes at width 32 to 8 at 33. Formats outside 0 to 5 give 0.
    for (const Case& k : cases) EXPECT_EQ(SBitmapCalcRowbytes(k.format, k.width), k.rowBytes) << k.format << " " << k.width;
    const int bits[] = {1, 2, 4, 8, 16, 32, 0};
    for (int f = 0; f <= 6; ++f) EXPECT_EQ(SBitmapBitsPerPixel(f), bits[f]);
}

TEST(BitmapCore, CreateRefusalsAndTransparency) {
    SColorTable opaque = Palette(4), seeThrough = Palette(4);
    // Alpha sits in the low byte of an entry. 254 is just one step below opaque, and a single such
    // entry is enough to mark the whole bitmap transparent.
    seeThrough.colors[2] = (seeThrough.colors[2] & ~0xFFu) | 254;
    // Format 3 is indexed and is refused without a palette, while formats 4 and 5 need none. In
    // the large case a row takes 16384 * 4 = 65536 bytes, and 4097 rows make 268500992 bytes, one
    // row more than 256 MB.
    struct Case {
        int format, width, height;
        const SColorTable* colors;
        int ok, transparent;
    } cases[] = {
        {3, 4, 4, &opaque, 1, 0},     {3, 4, 4, &seeThrough, 1, 1}, {3, 4, 4, nullptr, 0, 0},
        {5, 0, 4, nullptr, 0, 0},     {5, 4, -1, nullptr, 0, 0},    {7, 4, 4, nullptr, 0, 0},
        {5, 1 << 14, (1 << 12) + 1, nullptr, 0, 0},  // past the host's world cap
        {4, 3, 2, nullptr, 1, 0},
    };
    for (const Case& k : cases) {
        Bitmap b;
        EXPECT_EQ(b.core.PICreate(k.format, k.width, k.height, k.colors, 0), k.ok) << k.format << " " << k.width;
        // Also checked after a refusal, where the flag must read 0.
        EXPECT_EQ(b.core.transparent, k.transparent);
        if (k.ok) {
            // The block holds exactly the rows with their padding: format 4 at 3 by 2 has 8-byte
            // rows and so 16 bytes.
            EXPECT_EQ(GetHandleSize(b.core.pixelHandle), static_cast<Size>(b.core.rowBytes) * k.height);
        }
    }
    EXPECT_EQ(HasTransparent(nullptr), 0);
    SColorTable empty{};
    EXPECT_EQ(HasTransparent(&empty), 0);
}

// The pixel pointer is set only between the first lock and the last unlock. While locked the block
// can't be purged; the last unlock makes it purgeable again, so each later lock has to allow for
// pixels that are gone.
TEST(BitmapCore, LocksArePairedAndPurgedPixelsAreNull) {
    Bitmap b;
    ASSERT_EQ(b.core.PICreate(5, 2, 2, nullptr, 1), 1);
    EXPECT_EQ(b.core.pixels, nullptr);
    b.core.LockBits();
    b.core.LockBits();
    b.core.UnlockBits();
    ASSERT_NE(b.core.pixels, nullptr);
    b.core.UnlockBits();
    EXPECT_EQ(b.core.pixels, nullptr);
    EXPECT_NE(HGetState(b.core.pixelHandle) & kHandlePurgeableBit, 0);
    VYPurgeMemoryNow();  // unlocked and purgeable: emptied
    b.core.LockBits();
    EXPECT_EQ(b.core.pixels, nullptr);
    // Starts non-zero, so the check proves that a read without pixels writes transparent black and
    // doesn't leave the colour as it was.
    RGBI c{1, 1};
    b.core.GetRGBPixel(0, 0, &c);
    EXPECT_EQ(c.blueGreen | c.redAlpha, 0u);
    // A lock that found no pixels still has to be paired with an unlock.
    b.core.UnlockBits();
}

TEST(BitmapCore, PointReads) {
    {  // 32 bits A, R, G, B; clamped coordinates
        Bitmap b;
        ASSERT_EQ(b.core.PICreate(5, 3, 2, nullptr, 0), 1);
        b.core.LockBits();
        for (int i = 0; i < 6; ++i) {
            // Pixel i lies in row i / 3, column i % 3. Red holds i and green 10 * i, so the colour
            // read tells which pixel it came from.
            uint8_t* p = b.core.pixels + (i / 3) * b.core.rowBytes + 4 * (i % 3);
            p[0] = 255, p[1] = static_cast<uint8_t>(i), p[2] = static_cast<uint8_t>(10 * i), p[3] = 7;
        }
        RGBI c;
        struct Case {
            int x, y, index;
        } cases[] = {{-5, 5, 3}, {1, 0, 1}, {9, -9, 2}, {2, 1, 5}};
        // Each coordinate is clamped on its own: (-5, 5) becomes column 0, row 1, which is pixel
        // 3, and (9, -9) becomes column 2, row 0, which is pixel 2.
        for (const Case& k : cases) {
            b.core.GetRGBPixel(k.x, k.y, &c);
            EXPECT_EQ(Argb(c), 0xFF000007u | uint32_t(k.index) << 16 | uint32_t(10 * k.index) << 8) << k.x << "," << k.y;
        }
        b.core.UnlockBits();
    }
    {  // 5-5-5 expanded by E
        Bitmap b;
        ASSERT_EQ(b.core.PICreate(4, 3, 1, nullptr, 0), 1);
        b.core.LockBits();
        // Three big-endian words: 0x7FFF has all components at 31, 0x0000 has them at 0 and 0x0421
        // has them at 1. The top bit is clear in each, yet all must read as opaque.
        const uint8_t words[] = {0x7F, 0xFF, 0x00, 0x00, 0x04, 0x21};
        std::memcpy(b.core.pixels, words, sizeof words);
        // A component of 31 reads 255 and 1 reads 15, low three bits filled with ones, but 0 stays
        // 0 so that black remains black.
        const uint32_t want[] = {0xFFFFFFFFu, 0xFF000000u, 0xFF0F0F0Fu};
        for (int x = 0; x < 3; ++x) {
            RGBI c;
            b.core.GetRGBPixel(x, 0, &c);
            EXPECT_EQ(Argb(c), want[x]) << x;
        }
        b.core.UnlockBits();
    }
    // Indices of 1, 2, 4 and 8 bits, first pixel in the top bits; an index past the count reads
    // transparent black.
    for (int format = 0; format <= 3; ++format) {
        Bitmap b;
        // With 3 entries the formats of 2, 4 and 8 bits can store indices past the palette. One
        // bit can't, so there the palette has both entries it can reach.
        const int bits = 1 << format, count = format == 0 ? 2 : 3;
        SColorTable pal = Palette(count);
        ASSERT_EQ(b.core.PICreate(format, 8, 1, &pal, 0), 1);
        b.core.LockBits();
        const int perByte = 8 / bits;
        // The loop below merges indices with |=, which needs bytes that start at 0.
        std::memset(b.core.pixels, 0, static_cast<size_t>(b.core.rowBytes));
        for (int x = 0; x < 8; ++x) {
            const int index = x % (1 << bits);
            // Example for 2 bits and x = 5: byte 5 / 4 = 1, second position in it, shift 8 - 2 - 2
            // = 4, so index 1 is stored as 0x10.
            b.core.pixels[x / perByte] |= static_cast<uint8_t>(index << (8 - bits - (x % perByte) * bits));
        }
        for (int x = 0; x < 8; ++x) {
            const int index = x % (1 << bits);
            RGBI c;
            b.core.GetRGBPixel(x, 0, &c);
            if (index < count) {
                EXPECT_EQ(Argb(c), 0xFF0000C8u | uint32_t(index * 10) << 16 | uint32_t(index) << 8) << format << " " << x;
            } else {
                EXPECT_EQ(Argb(c), 0u) << format << " " << x;
            }
        }
        b.core.UnlockBits();
    }
}

// Coordinates are 16.16 fixed point, and the fraction blends a pixel with its right and lower
// neighbours. Positions off the bitmap take the nearest edge pixel, and the fraction then has no
// effect along that axis.
TEST(BitmapCore, SmoothedReads) {
    Bitmap b;
    ASSERT_EQ(b.core.PICreate(5, 3, 2, nullptr, 0), 1);
    b.core.LockBits();
    const uint8_t level[2][3] = {{0, 80, 160}, {40, 120, 200}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = b.core.pixels + y * b.core.rowBytes + 4 * x;
            // The pixels are grey, so checking red alone is enough.
            p[0] = 255, p[1] = p[2] = p[3] = level[y][x];
        }
    // Worked values: (0.5, 0.5) averages 0, 80, 40 and 120 to 60. A quarter of the way from 0 to
    // 80 is 20, with the row clamped to the first. At x = 9.5 the last column, 160, is used
    // unblended.
    struct Case {
        int32_t x, y;
        uint32_t want;  // red
    } cases[] = {
        {1 << 16, 0, 80},                 // an integer position: that pixel exactly
        {(1 << 16) + 0x8000, 0, 120},     // halfway: the average (weights 4 and 4)
        {0x8000, 0x8000, 60},             // the middle of four
        {-(5 << 16), 0, 0},               // left of the bitmap: the first column
        {(9 << 16) + 0x8000, 0, 160},     // right of it: the last column
        {2 << 16, (7 << 16), 200},        // below: the last row
        {0x4000, -(3 << 16) + 0x8000, 20},  // above: the first row, a quarter across
    };
    for (const Case& k : cases) {
        RGBI c;
        b.core.GetSSRGBPixel(k.x, k.y, &c);
        EXPECT_EQ(RGBIRed(c), k.want) << k.x << "," << k.y;
        EXPECT_EQ(RGBIAlpha(c), 255u);
    }
    b.core.UnlockBits();
    // One pixel wide and high: every weight on the pixel that exists.
    Bitmap one;
    ASSERT_EQ(one.core.PICreate(5, 1, 1, nullptr, 0), 1);
    one.core.LockBits();
    std::memcpy(one.core.pixels, "\xFF\x11\x22\x33", 4);
    // Covers a whole position, a half, a negative one and the largest value, where adding one more
    // pixel, 0x10000, would overflow 32 bits.
    for (int32_t p : {0, 0x8000, -0x30000, 0x7FFFFFFF}) {
        RGBI c;
        one.core.GetSSRGBPixel(p, p, &c);
        EXPECT_EQ(Argb(c), 0xFF112233u) << p;
    }
    one.core.UnlockBits();
}

}  // namespace

namespace {

// An info is counted by reference: one for the test's own pointer and one for each world using
// that palette, so 3 with two worlds. Freeing a drops it to 2 and destroying b to 1, which leaves
// only the reference released at the end.
TEST(BitBufferIndexed, WorldsShareInfosByPalette) {
    SColorTable cube{};
    SetStandardColors(&cube);
    SColorInfo* mine = GetColorInfo(&cube);
    ASSERT_NE(mine, nullptr);
    {
        // The inner scope ends b without an explicit FreeBits, to show that destruction gives its
        // reference back too.
        CBitBuffer a, b;
        ASSERT_TRUE(a.CreateBits(8, mine, 20, 10));
        ASSERT_TRUE(b.CreateBits(8, mine, 7, 3));
        EXPECT_EQ(a.pixelFormat, kVYPixelFormat8);
        EXPECT_EQ(a.colorInfo, mine);  // the world's palette converts back to the same table
        EXPECT_EQ(b.colorInfo, mine);
        EXPECT_EQ(mine->refCount, 3);
        ASSERT_TRUE(a.LockBits());
        ASSERT_TRUE(a.LockBits());
        a.UnlockBits();
        EXPECT_NE(a.bits, nullptr);  // nested: still locked
        a.UnlockBits();
        EXPECT_EQ(a.bits, nullptr);
        a.FreeBits();
        EXPECT_EQ(mine->refCount, 2);
    }
    EXPECT_EQ(mine->refCount, 1);
    ReleaseColorInfo(mine);
    for (int depth : {1, 2, 4}) {
        CBitBuffer c;
        ASSERT_TRUE(c.CreateBits(depth, nullptr, 9, 2)) << depth;
        EXPECT_EQ(c.depth, depth);
        ASSERT_NE(c.colorInfo, nullptr);  // the host's standard palette of that depth
        EXPECT_GE(c.colorInfo->colorTable.n, 2);
    }
    CBitBuffer d;
    ASSERT_TRUE(d.CreateBits(32, nullptr, 4, 4));
    EXPECT_EQ(d.pixelFormat, kVYPixelFormat32);
    // Direct colour needs no palette, so no info may be attached.
    EXPECT_EQ(d.colorInfo, nullptr);
}

}  // namespace
