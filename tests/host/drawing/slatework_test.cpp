/*
 * Checks the 2D drawing layer by drawing into small memory buffers and comparing the stored bytes
 * or colours with values worked out by hand. A test makes a context over its buffer, draws, and
 * reads pixels only after the context is flushed, released or ended, because drawing is held back
 * until then. Drawing coordinates start with y running up, while the first row in memory is the
 * top one: on a canvas of height H, y lies in row H - 1 - y. Other tests cover images built from
 * data providers, colours and colour spaces, and the layouts that must be refused. The last one
 * draws over the pixels of offscreen worlds in five formats.
 */
#include "host/drawing/slatework.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/core/status.h"
#include "host/graphics/drawing.h"

namespace {

// A small ARGB bitmap in memory, its bytes A, R, G, B, first row the top one.
struct Bitmap {
    // Members are initialised in this order, and bytes takes its size from rowBytes, so rowBytes
    // must stay declared ahead of it. A width of 6 with 8 bytes of padding gives rows of 32.
    size_t width, height, rowBytes;
    std::vector<uint8_t> bytes;
    Bitmap(size_t w, size_t h, size_t pad = 0, uint8_t fill = 0)
        : width(w), height(h), rowBytes(w * 4 + pad), bytes(rowBytes * h, fill) {}
    // The row counts from the top, unlike a drawing y. Putting the bytes together by shifts gives
    // 0xAARRGGBB whatever the machine's byte order, so FF FF 00 00 reads as 0xFFFF0000, opaque
    // red.
    uint32_t At(size_t x, size_t row) const {
        const uint8_t* p = &bytes[row * rowBytes + x * 4];
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
};

// Holds one reference and gives it back at the end of the scope. An implicit copy would give the
// same reference back twice, so pass it by reference, as Context does.
struct Space {
    ZGColorSpaceRef ref = ZGColorSpaceCreateDeviceRGB();
    ~Space() { ZGColorSpaceRelease(ref); }
};

// The context works on the bitmap's own bytes, so the bitmap must outlive it and its vector must
// not be resized meanwhile. The caller releases the context.
ZGContextRef Context(Bitmap& b, const Space& s) {
    return ZGBitmapContextCreate(b.bytes.data(), b.width, b.height, 8, b.rowBytes, s.ref,
                                 kZGImageAlphaPremultipliedFirst);
}

TEST(SlateworkContext, RefusesLayoutsItCannotDrawAndRowsThatDoNotFit) {
    Space s;
    // 64 bytes are exactly 4 rows of 16, the acceptable 4 x 4 layout from which the cases below
    // depart.
    std::vector<uint8_t> mem(64);
    struct Case {
        void* data;
        size_t w, h, bpc, rowBytes;
        ZGColorSpaceRef space;
        ZGImageAlphaInfo alpha;
    } cases[] = {
        {nullptr, 4, 4, 8, 16, s.ref, kZGImageAlphaPremultipliedFirst},
        {mem.data(), 0, 4, 8, 16, s.ref, kZGImageAlphaPremultipliedFirst},
        {mem.data(), 4, 0, 8, 16, s.ref, kZGImageAlphaPremultipliedFirst},
        {mem.data(), 4, 4, 8, 15, s.ref, kZGImageAlphaPremultipliedFirst},  // row shorter than 4 pixels
        {mem.data(), 4, 4, 8, 16, nullptr, kZGImageAlphaPremultipliedFirst},
        {mem.data(), 4, 4, 8, 16, s.ref, kZGImageAlphaPremultipliedLast},
        {mem.data(), 4, 4, 5, 16, s.ref, kZGImageAlphaPremultipliedFirst},
        {mem.data(), 4, 4, 16, 32, s.ref, kZGImageAlphaPremultipliedFirst},
        // bytesPerRow x height past the address space: refused before any byte is read.
        {mem.data(), 4, 30000, 8, SIZE_MAX / 4, s.ref, kZGImageAlphaPremultipliedFirst},
    };
    // In the last case SIZE_MAX / 4 would still fit four times, so it is the 30000 rows that make
    // the product overflow.
    for (const Case& c : cases)
        EXPECT_EQ(ZGBitmapContextCreate(c.data, c.w, c.h, c.bpc, c.rowBytes, c.space, c.alpha), nullptr)
            << c.w << "x" << c.h << " bpc " << c.bpc << " row " << c.rowBytes;
}

// Fills, clears, clips and the y-up origin, exact on a 6x4 canvas.
TEST(SlateworkContext, FillsClearsAndClipsInYUpSpaceWithBigEndianARGBBytes) {
    Space s;
    Bitmap b(6, 4, 8, 0x11);  // rows padded: the padding stays as it was
    ZGContextRef ctx = Context(b, s);
    ASSERT_NE(ctx, nullptr);
    // Clearing sets the pixels to 0, alpha included, and so wipes the 0x11 fill everywhere but in
    // the padding.
    ZGContextClearRect(ctx, ZGRectMake(0, 0, 6, 4));
    ZGContextSetRGBFillColor(ctx, 1, 0, 0, 1);
    ZGContextFillRect(ctx, ZGRectMake(0, 0, 2, 1));  // bottom-left: the last row in memory
    ZGContextSaveGState(ctx);
    // The clip spans x 4 to 6 and y 2 to 4, which is rows 0 and 1 in memory.
    ZGContextClipToRect(ctx, ZGRectMake(4, 2, 2, 2));
    ZGContextSetRGBFillColor(ctx, 0, 0, 1, 0.5f);
    ZGContextFillRect(ctx, ZGRectMake(0, 0, 6, 4));  // only the clip's top-right 2x2
    ZGContextRestoreGState(ctx);
    ZGContextRestoreGState(ctx);  // unbalanced: ignored
    // The restore dropped the clip along with the blue, so this fill is not held to the top-right
    // corner.
    ZGContextSetRGBFillColor(ctx, 0, 1, 0, 1);
    // The unit square moves to x 2, y 1, and that is row 4 - 1 - 1 = 2.
    ZGContextTranslateCTM(ctx, 2, 1);
    ZGContextFillRect(ctx, ZGRectMake(0, 0, 1, 1));  // (2, 1) after the translation
    // Nothing reaches memory before a flush.
    EXPECT_EQ(b.At(0, 3), 0x11111111u);
    ZGContextFlush(ctx);
    EXPECT_EQ(b.At(0, 3), 0xFFFF0000u);
    EXPECT_EQ(b.At(1, 3), 0xFFFF0000u);
    EXPECT_EQ(b.At(2, 3), 0x00000000u);
    EXPECT_EQ(b.At(2, 2), 0xFF00FF00u);
    // Half alpha is 0.5 * 255 = 127.5, stored as 0x80, and premultiplying brings full blue down to
    // the same 0x80.
    EXPECT_EQ(b.At(4, 0), 0x80000080u);  // premultiplied half-alpha blue
    EXPECT_EQ(b.At(5, 1), 0x80000080u);
    // This pixel lies just left of the clip and (4, 2) just below it, so a clip one pixel too
    // large would show.
    EXPECT_EQ(b.At(3, 0), 0x00000000u);
    EXPECT_EQ(b.At(4, 2), 0x00000000u);
    // A row's 6 pixels take bytes 0 to 23; bytes 24 to 31 are padding.
    for (size_t row = 0; row < 4; ++row)
        for (size_t i = 24; i < b.rowBytes; ++i) EXPECT_EQ(b.bytes[row * b.rowBytes + i], 0x11);
    ZGContextRelease(ctx);
}

TEST(SlateworkContext, ExistingPixelsAreDrawnOverAndFlipsAndConcatenationsMapPoints) {
    Space s;
    Bitmap b(4, 4);
    // Fills the canvas with opaque blue before the context exists, so blue found afterwards shows
    // that the old pixels were kept.
    for (size_t row = 0; row < 4; ++row)
        for (size_t x = 0; x < 4; ++x) std::memcpy(&b.bytes[row * b.rowBytes + x * 4], "\xFF\x00\x00\xFF", 4);
    ZGContextRef ctx = Context(b, s);
    // y down from the top, as the caption drawing sets it up.
    ZGContextTranslateCTM(ctx, 0, 4);
    // With the translation by the height, 4, this maps y to 4 - y, so the unit square at the
    // origin covers y 3 to 4, the top row.
    ZGContextScaleCTM(ctx, 1, -1);
    ZGContextSetRGBFillColor(ctx, 1, 1, 1, 1);
    ZGContextFillRect(ctx, ZGRectMake(0, 0, 1, 1));  // the top-left pixel
    // The new transform applies to a point before those already set. It takes x to 2x + 1 and y to
    // y + 2, and the flip then gives 4 - (y + 2) = 2 - y, hence d = -1 and ty = 2 below. In the
    // opposite order ty would be 6.
    ZGContextConcatCTM(ctx, ZGAffineTransform{2, 0, 0, 1, 1, 2});
    ZGContextFillRect(ctx, ZGRectMake(0, 0, 1, 1));  // x 1..3, row 2
    const ZGAffineTransform t = ZGContextGetCTM(ctx);
    EXPECT_FLOAT_EQ(t.a, 2);
    EXPECT_FLOAT_EQ(t.d, -1);
    EXPECT_FLOAT_EQ(t.tx, 1);
    EXPECT_FLOAT_EQ(t.ty, 2);
    // No flush comes before this: releasing the context is enough to write the pixels out.
    ZGContextRelease(ctx);
    EXPECT_EQ(b.At(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(b.At(1, 0), 0xFF0000FFu);
    EXPECT_EQ(b.At(0, 2), 0xFF0000FFu);
    EXPECT_EQ(b.At(1, 2), 0xFFFFFFFFu);
    EXPECT_EQ(b.At(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(b.At(3, 2), 0xFF0000FFu);
}

TEST(SlateworkContext, PathsFillByWindingAndArcsCoverTheirDisc) {
    Space s;
    Bitmap b(20, 20);
    ZGContextRef ctx = Context(b, s);
    ZGContextSetRGBFillColor(ctx, 0, 0, 0, 1);
    // A triangle in the lower-left half (y up) and a disc of radius 4 around (14, 14).
    ZGContextBeginPath(ctx);
    ZGContextMoveToPoint(ctx, 0, 0);
    ZGContextAddLineToPoint(ctx, 10, 0);
    ZGContextAddLineToPoint(ctx, 0, 10);
    ZGContextClosePath(ctx);
    // The arc joins the same path as the triangle, so one fill paints both.
    ZGContextAddArc(ctx, 14, 14, 4, 0, static_cast<ZGFloat>(2 * M_PI), 0);
    ZGContextFillPath(ctx);
    // Two rectangles over each other, one run each way, still fill by winding.
    ZGContextAddRect(ctx, ZGRectMake(12, 0, 4, 4));
    // The same rectangle added twice gives its inside a winding number of 2. The winding rule
    // fills that, while an even-odd rule would leave it empty; (13, 2) below checks it.
    ZGContextAddRect(ctx, ZGRectMake(12, 0, 4, 4));
    ZGContextFillPath(ctx);
    ZGContextRelease(ctx);
    auto alpha = [&](size_t x, size_t y) { return b.At(x, 19 - y) >> 24; };  // y up
    EXPECT_EQ(alpha(1, 1), 255u);
    // The triangle's slanted side is x + y = 10, so (1, 1) is inside and (8, 8) well outside.
    EXPECT_EQ(alpha(8, 8), 0u);
    EXPECT_EQ(alpha(14, 14), 255u);
    EXPECT_EQ(alpha(14, 16), 255u);
    EXPECT_EQ(alpha(14, 19), 0u);
    EXPECT_EQ(alpha(18, 18), 0u);
    EXPECT_EQ(alpha(13, 2), 255u);
    // The disc's area within a pixel's worth of coverage of pi r^2.
    double covered = 0;
    // The disc spans 10 to 18 both ways, so this range holds all of it and nothing of the triangle
    // or the rectangle. Edge pixels count by their share of 255, and the sum should be near 16 pi,
    // about 50.27.
    for (size_t y = 9; y < 20; ++y)
        for (size_t x = 9; x < 20; ++x) covered += alpha(x, y) / 255.0;
    EXPECT_NEAR(covered, M_PI * 16, 1.0);
}

// The 16-bit form: big-endian x1RRRRRGGGGGBBBBB, read in on creation and written back.
TEST(SlateworkContext, SixteenBitContextsKeepTheBigEndian555Layout) {
    Space s;
    // 3 pixels of 2 bytes in 2 rows, 12 bytes. Red is the top five colour bits, 0 11111 00000
    // 00000 = 0x7C00.
    std::vector<uint8_t> px(3 * 2 * 2, 0);
    px[0] = 0x7C;  // top-left red
    px[1] = 0x00;
    ZGContextRef ctx = ZGBitmapContextCreate(px.data(), 3, 2, 5, 6, s.ref, kZGImageAlphaNoneSkipFirst);
    ASSERT_NE(ctx, nullptr);
    ZGContextSetRGBFillColor(ctx, 0, 0, 1, 1);
    // x 2, y 0 is the last pixel of the second row, at byte 6 + 2 * 2 = 10. Blue fills the low
    // five bits, so 0x001F is stored as 00 1F.
    ZGContextFillRect(ctx, ZGRectMake(2, 0, 1, 1));  // bottom-right blue
    ZGContextRelease(ctx);
    // The red was there before the context, so it must survive being read in and written back
    // unchanged.
    EXPECT_EQ(px[0], 0x7C);
    EXPECT_EQ(px[1], 0x00);
    EXPECT_EQ(px[10], 0x00);
    EXPECT_EQ(px[11], 0x1F);
    EXPECT_EQ(px[2], 0x00);
    EXPECT_EQ(px[3], 0x00);
}

// Release callback of a data provider: info is the address of the test's counter. The data is not
// freed here, as it lies in local arrays.
void CountRelease(void* info, const void*, size_t) {
    ++*static_cast<int*>(info);
}

TEST(SlateworkImage, ImagesOfEachLayoutDrawPixelForPixelTopRowFirst) {
    Space s;
    int released = 0;
    // 2x2 of each kind; the first row is the image's top.
    const uint8_t argb[] = {0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0x80, 0x80, 0x80, 0x80};
    // Straight alpha: the last pixel is white with alpha 0x80, the same colour that argb above
    // stores premultiplied as four times 0x80.
    const uint8_t straight[] = {0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0x80, 0xFF, 0xFF, 0xFF};
    const uint8_t rgb555[] = {0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0x7F, 0xFF};
    const uint8_t indexed[] = {0, 1, 2, 3};
    const uint8_t table[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // The second argument is the highest index, not the count: 3 means four entries of three
    // bytes, the 12 bytes of table.
    ZGColorSpaceRef palette = ZGColorSpaceCreateIndexed(s.ref, 3, table);
    ASSERT_NE(palette, nullptr);
    struct Case {
        const uint8_t* data;
        size_t size, bpc, bpp, rowBytes;
        ZGColorSpaceRef space;
        ZGImageAlphaInfo alpha;
        // Over opaque black, 0x80 of colour stays 0x80 and alpha becomes 0x80 + 0x7F = 0xFF. The
        // layout that skips alpha takes the same 0x80 colour as opaque and ends at the same value.
        uint32_t last;  // the bottom-right pixel drawn over black
    } cases[] = {
        {argb, sizeof argb, 8, 32, 8, s.ref, kZGImageAlphaPremultipliedFirst, 0xFF808080u},
        {straight, sizeof straight, 8, 32, 8, s.ref, kZGImageAlphaFirst, 0xFF808080u},
        {argb, sizeof argb, 8, 32, 8, s.ref, kZGImageAlphaNoneSkipFirst, 0xFF808080u},
        {rgb555, sizeof rgb555, 5, 16, 4, s.ref, kZGImageAlphaNoneSkipFirst, 0xFFFFFFFFu},
        {indexed, sizeof indexed, 8, 8, 2, palette, kZGImageAlphaNone, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        Bitmap b(2, 2);
        ZGContextRef ctx = Context(b, s);
        ZGContextSetRGBFillColor(ctx, 0, 0, 0, 1);
        // Black goes down first because the expected last pixel depends on what lies beneath it.
        ZGContextFillRect(ctx, ZGRectMake(0, 0, 2, 2));
        ZGDataProviderRef provider = ZGDataProviderCreateWithData(&released, c.data, c.size, CountRelease);
        ZGImageRef image =
            ZGImageCreate(2, 2, c.bpc, c.bpp, c.rowBytes, c.space, c.alpha, provider, nullptr, false, 0);
        // The test gives up its provider reference before it draws, so from here on the image
        // alone must see to the pixels it needs.
        ZGDataProviderRelease(provider);
        ASSERT_NE(image, nullptr) << c.bpp;
        ZGContextDrawImage(ctx, ZGRectMake(0, 0, 2, 2), image);
        ZGImageRelease(image);
        ZGContextRelease(ctx);
        EXPECT_EQ(b.At(0, 0), 0xFFFF0000u) << c.bpp;
        EXPECT_EQ(b.At(1, 0), 0xFF00FF00u) << c.bpp;
        EXPECT_EQ(b.At(0, 1), 0xFF0000FFu) << c.bpp;
        EXPECT_EQ(b.At(1, 1), c.last) << c.bpp << " alpha " << c.alpha;
    }
    // One release for each of the five cases. A leaked provider would leave the count lower, a
    // double release would push it higher.
    EXPECT_EQ(released, 5);
    // Providers shorter than the rows the image reads, and layouts no image has.
    ZGDataProviderRef small = ZGDataProviderCreateWithData(nullptr, argb, 12, nullptr);
    // Two rows of 8 bytes need 16, and the provider has 12.
    EXPECT_EQ(ZGImageCreate(2, 2, 8, 32, 8, s.ref, kZGImageAlphaFirst, small, nullptr, false, 0), nullptr);
    // A row of 4 bytes cannot hold two pixels of 4 bytes.
    EXPECT_EQ(ZGImageCreate(2, 2, 8, 32, 4, s.ref, kZGImageAlphaFirst, small, nullptr, false, 0), nullptr);
    // Here the 6 bytes would fit in the provider, so it is the 24-bit layout that is refused.
    EXPECT_EQ(ZGImageCreate(2, 1, 8, 24, 6, s.ref, kZGImageAlphaNone, small, nullptr, false, 0), nullptr);
    // The height times 4 bytes per row overflows size_t, and a wrapped product must not pass the
    // length check.
    EXPECT_EQ(ZGImageCreate(1, SIZE_MAX / 2, 8, 32, 4, s.ref, kZGImageAlphaFirst, small, nullptr, false, 0), nullptr);
    // The first row takes its full 8 bytes and the last only 4 for its single pixel, exactly the
    // 12 available.
    ZGImageRef fits = ZGImageCreate(1, 2, 8, 32, 8, s.ref, kZGImageAlphaFirst, small, nullptr, false, 0);
    EXPECT_NE(fits, nullptr);  // the last row needs only its own pixels
    ZGImageRelease(fits);
    ZGDataProviderRelease(small);
    ZGColorSpaceRelease(palette);
}

TEST(SlateworkColor, ColoursClampAndNeedAnRGBSpace) {
    Space s;
    // Components are held to 0 to 1, so 2 becomes 1 and -1 becomes 0. The values 0, 1 and 0.25 are
    // exact in floating point, so plain equality works below.
    const ZGFloat c[4] = {2, -1, 0.25f, 1};
    ZGColorRef color = ZGColorCreate(s.ref, c);
    ASSERT_NE(color, nullptr);
    ZGFloat got[4];
    ASSERT_TRUE(ZGColorGetRGBA(color, got));
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[2], 0.25f);
    EXPECT_EQ(ZGColorRetain(color), color);
    // Two releases, one for the creation and one for the retain.
    ZGColorRelease(color);
    ZGColorRelease(color);
    EXPECT_EQ(ZGColorCreate(nullptr, c), nullptr);
    const uint8_t table[3] = {1, 2, 3};
    // A highest index of 0 makes a palette of one entry. It is a valid space, yet a colour needs
    // RGB components and cannot be made in it.
    ZGColorSpaceRef indexed = ZGColorSpaceCreateIndexed(s.ref, 0, table);
    EXPECT_EQ(ZGColorCreate(indexed, c), nullptr);
    // An index is one byte, so 255 is the highest there can be; the call must refuse before it
    // reads entries that the short table does not have.
    EXPECT_EQ(ZGColorSpaceCreateIndexed(s.ref, 256, table), nullptr);
    ZGColorSpaceRelease(indexed);
}

// Little-endian and grey contexts keep their own byte layouts, report what they were made with, and copy
// when asked to; grey and little-endian images draw as their colours.
TEST(SlateworkContext, ByteOrdersGreyAndTheCopyOperation) {
    Space s;
    ZGColorSpaceRef grey = ZGColorSpaceCreateDeviceGray();
    const uint8_t table[6] = {1, 2, 3, 4, 5, 6};
    ZGColorSpaceRef indexed = ZGColorSpaceCreateIndexed(s.ref, 1, table);
    EXPECT_EQ(ZGColorSpaceGetNumberOfComponents(s.ref), 3u);
    EXPECT_EQ(ZGColorSpaceGetNumberOfComponents(grey), 1u);
    // A pixel of an indexed space is a single index, so it counts one component although the space
    // beneath it has three.
    EXPECT_EQ(ZGColorSpaceGetNumberOfComponents(indexed), 1u);
    EXPECT_EQ(ZGColorSpaceGetNumberOfComponents(nullptr), 0u);
    EXPECT_NE(ZGColorSpaceGetBaseColorSpace(indexed), nullptr);
    EXPECT_EQ(ZGColorSpaceGetBaseColorSpace(grey), nullptr);
    EXPECT_EQ(ZGColorSpaceGetBaseColorSpace(s.ref), nullptr);

    // B, G, R, A: the first pixel blue as loaded, the second filled red.
    std::vector<uint8_t> bgra = {0xFF, 0, 0, 0xFF, 0, 0, 0, 0xFF};
    // The pixel is a 32-bit value with alpha in its top byte; stored little-endian, its bytes run
    // B, G, R, A.
    const ZGBitmapInfo little = kZGImageAlphaPremultipliedFirst | kZGBitmapByteOrder32Little;
    ZGContextRef ctx = ZGBitmapContextCreate(bgra.data(), 2, 1, 8, 8, s.ref, little);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ZGBitmapContextGetData(ctx), bgra.data());
    EXPECT_EQ(ZGBitmapContextGetBitsPerComponent(ctx), 8u);
    EXPECT_EQ(ZGBitmapContextGetBitsPerPixel(ctx), 32u);
    EXPECT_EQ(ZGBitmapContextGetBytesPerRow(ctx), 8u);
    EXPECT_EQ(ZGBitmapContextGetColorSpace(ctx), s.ref);
    // The alpha info comes back without the byte order flag, while the bitmap info on the next
    // line keeps both.
    EXPECT_EQ(ZGBitmapContextGetAlphaInfo(ctx), kZGImageAlphaPremultipliedFirst);
    EXPECT_EQ(ZGBitmapContextGetBitmapInfo(ctx), little);
    ZGContextSetRGBFillColor(ctx, 1, 0, 0, 1);
    ZGContextFillRect(ctx, ZGRectMake(1, 0, 1, 1));
    ZGContextRelease(ctx);
    EXPECT_EQ(bgra, (std::vector<uint8_t>{0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF}));

    // Grey: what is drawn is stored as its luminance; the rest stays.
    std::vector<uint8_t> lum = {0x40, 0x40};
    ctx = ZGBitmapContextCreate(lum.data(), 2, 1, 8, 2, grey, kZGImageAlphaNone);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ZGBitmapContextGetBitsPerPixel(ctx), 8u);
    EXPECT_EQ(ZGBitmapContextGetAlphaInfo(ctx), kZGImageAlphaNone);
    ZGContextSetRGBFillColor(ctx, 1, 0, 0, 1);
    ZGContextFillRect(ctx, ZGRectMake(0, 0, 1, 1));
    ZGContextRelease(ctx);
    // Full red becomes 76 of 255, so red weighs about 0.3 in the luminance. The second pixel was
    // not drawn on and keeps 0x40.
    EXPECT_EQ(lum, (std::vector<uint8_t>{76, 0x40}));

    // Copy replaces alpha where drawing over blends.
    for (int32_t op : {0, kZGCompositeOperationCopy}) {
        // The backdrop is opaque white, so the two operations differ in alpha: drawing over gives
        // 0.5 + 1 * (1 - 0.5) = 1, stored as 0xFF, while copy stores the 0.5 itself as 0x80.
        Bitmap b(1, 1, 0, 0xFF);
        ctx = Context(b, s);
        ZGContextSetCompositeOperation(ctx, op);
        ZGContextSetRGBFillColor(ctx, 0, 0, 0, 0.5f);
        ZGContextFillRect(ctx, ZGRectMake(0, 0, 1, 1));
        ZGContextRelease(ctx);
        EXPECT_EQ(b.At(0, 0) >> 24, op == kZGCompositeOperationCopy ? 0x80u : 0xFFu) << op;
    }

    // Images of a grey byte and of little-endian pixels.
    const uint8_t greyBytes[2] = {0x20, 0xE0};
    // The bytes run B, G, R and one that is skipped, so 30 20 10 FF is the colour 0x102030.
    const uint8_t littleBytes[8] = {0x30, 0x20, 0x10, 0xFF, 0, 0, 0, 0};
    struct Case {
        const uint8_t* data;
        size_t bpp;
        ZGColorSpaceRef space;
        ZGBitmapInfo info;
        uint32_t first;
    } cases[] = {
        {greyBytes, 8, grey, kZGImageAlphaNone, 0xFF202020u},
        {littleBytes, 32, s.ref, kZGImageAlphaNoneSkipFirst | kZGBitmapByteOrder32Little, 0xFF102030u},
    };
    for (const Case& c : cases) {
        // Two pixels in one row: 2 bytes at 8 bits per pixel and 8 bytes at 32, which is both the
        // data size and the row length.
        ZGDataProviderRef provider = ZGDataProviderCreateWithData(nullptr, c.data, 2 * c.bpp / 8, nullptr);
        ZGImageRef image = ZGImageCreate(2, 1, 8, c.bpp, 2 * c.bpp / 8, c.space, c.info, provider, nullptr, false, 0);
        ZGDataProviderRelease(provider);
        ASSERT_NE(image, nullptr) << c.bpp;
        EXPECT_EQ(ZGImageGetAlphaInfo(image), c.info & kZGBitmapAlphaInfoMask);
        EXPECT_EQ(ZGImageGetColorSpace(image), c.space);
        Bitmap b(2, 1);
        ctx = Context(b, s);
        ZGContextDrawImage(ctx, ZGRectMake(0, 0, 2, 1), image);
        ZGContextRelease(ctx);
        ZGImageRelease(image);
        // Neither image has alpha, so its pixels cover the transparent bitmap as opaque ones and
        // the top byte is 0xFF.
        EXPECT_EQ(b.At(0, 0), c.first) << c.bpp;
    }

    // Layouts no context or image has.
    std::vector<uint8_t> mem(64);
    // The buffer is large enough in each of these calls, so a refusal comes from the combination
    // of space, depth and flags. An indexed space, for one, works for an image but not as
    // something to draw into.
    EXPECT_EQ(ZGBitmapContextCreate(mem.data(), 2, 2, 8, 8, grey, kZGImageAlphaPremultipliedFirst), nullptr);
    EXPECT_EQ(ZGBitmapContextCreate(mem.data(), 2, 2, 8, 8, s.ref, kZGImageAlphaNone), nullptr);
    EXPECT_EQ(ZGBitmapContextCreate(mem.data(), 2, 2, 5, 8, s.ref,
                                    kZGImageAlphaNoneSkipFirst | kZGBitmapByteOrder32Little), nullptr);
    EXPECT_EQ(ZGBitmapContextCreate(mem.data(), 2, 2, 8, 8, s.ref, kZGImageAlphaPremultipliedFirst | 0x100), nullptr);
    EXPECT_EQ(ZGBitmapContextCreate(mem.data(), 2, 2, 8, 8, indexed, kZGImageAlphaNone), nullptr);
    ZGDataProviderRef provider = ZGDataProviderCreateWithData(nullptr, mem.data(), mem.size(), nullptr);
    EXPECT_EQ(ZGImageCreate(2, 2, 8, 32, 8, grey, kZGImageAlphaNone, provider, nullptr, false, 0), nullptr);
    EXPECT_EQ(ZGImageCreate(2, 2, 8, 8, 2, grey, kZGImageAlphaFirst, provider, nullptr, false, 0), nullptr);
    ZGDataProviderRelease(provider);
    ZGColorSpaceRelease(indexed);
    ZGColorSpaceRelease(grey);
}

TEST(SlateworkPort, ContextsOverAPortDrawIntoItsPixels) {
    // The five formats cover alpha first, 16 bits, and byte orders with blue first or without
    // alpha. SCOPED_TRACE adds the format to any failure, as the checks are shared by all of them.
    for (OSType format : {k32ARGBPixelFormat, k16BE555PixelFormat, FourCC("BGRA"), OSType{24}, FourCC("24BG")}) {
        SCOPED_TRACE(format);
        GWorldPtr world = nullptr;
        const Rect bounds{0, 0, 3, 4};
        ASSERT_EQ(VYNewGWorld(&world, format, &bounds, nullptr, nullptr, 0), kErrNone);
        PixMapHandle pm = GetGWorldPixMap(world);
        if (format == k32ARGBPixelFormat || format == k16BE555PixelFormat) {
            // EraseRect paints the current port with its background colour, so the world has to be
            // made current first.
            SetGWorld(world, nullptr);
            RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
            RGBBackColor(&white);
            EraseRect(&bounds);
        } else {
            // Worlds this layer does not draw into: white by hand.
            std::memset(GetPixBaseAddr(pm), 0xFF, static_cast<size_t>(VYGetPixMapHandleRowBytes(pm)) * 3);
        }
        ZGContextRef ctx = nullptr;
        ASSERT_EQ(PWBeginZGContext(world, &ctx), kErrNone);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ZGBitmapContextGetWidth(ctx), 4u);
        EXPECT_EQ(ZGBitmapContextGetHeight(ctx), 3u);
        ZGContextSetRGBFillColor(ctx, 1, 0, 0, 1);
        // The world is 4 wide and 3 high, so y 2 is row 0 in memory.
        ZGContextFillRect(ctx, ZGRectMake(0, 2, 1, 1));  // the port's top-left pixel
        // Ending the context writes the drawing to the world and sets ctx to null. The pixels are
        // read only after this.
        ASSERT_EQ(PWEndZGContext(world, &ctx), kErrNone);
        EXPECT_EQ(ctx, nullptr);
        const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
        if (format == k32ARGBPixelFormat) {
            EXPECT_EQ(base[1], 0xFF);
            EXPECT_EQ(base[2], 0x00);
            // Byte 6 is the green of the second pixel; red ink that had spilled over would have
            // made it 0.
            EXPECT_EQ(base[4 + 2], 0xFF);  // its neighbour still white
        } else if (format == FourCC("BGRA")) {
            EXPECT_EQ(std::vector<uint8_t>(base, base + 8), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
        } else if (format == 24) {
            EXPECT_EQ(std::vector<uint8_t>(base, base + 6), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF, 0xFF, 0xFF}));
        } else if (format == FourCC("24BG")) {
            EXPECT_EQ(std::vector<uint8_t>(base, base + 6), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
        } else {
            EXPECT_EQ(base[0], 0x7C);
            EXPECT_EQ(base[1], 0x00);
            // The top bit of a 16-bit pixel carries no colour, so it is masked out and only the 15
            // colour bits are compared with white.
            EXPECT_EQ(base[2] & 0x7F, 0x7F);
            EXPECT_EQ(base[3], 0xFF);
        }
        DisposeGWorld(world);
    }
    ZGContextRef ctx = nullptr;
    EXPECT_EQ(PWBeginZGContext(nullptr, &ctx), kErrParam);
}

}  // namespace
