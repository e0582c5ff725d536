// The blitter's copy routines on small fixtures (their span kernels are checked in tests/kernels).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/base/transfer/blitter_copy.h"

namespace {

using blit::MaskWalk;

constexpr uint8_t kUntouched = 0xEE;

// A grid of bytes with row padding, filled with a marker, and a source whose bytes say where they are.
struct Planes {
    int width, height, rowBytes;
    std::vector<uint8_t> dst, src;
    // Rows are pad bytes longer than the image, which gives each row a tail where a copy that runs
    // too far becomes visible.
    Planes(int w, int h, int pad = 8) : width(w), height(h), rowBytes(w + pad) {
        dst.assign(static_cast<size_t>(rowBytes) * h, kUntouched);
        src.resize(dst.size());
        // Because 31 is odd, 256 neighbouring source bytes are all different (7, 38, 69 and so
        // on), so a copy from a shifted position shows up.
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    // Indexes by rowBytes rather than width, so x may run on into the padding of the row.
    uint8_t At(const std::vector<uint8_t>& p, int x, int y) const {
        return p[static_cast<size_t>(y) * rowBytes + x];
    }
};

MaskWalk Walk(const std::vector<uint32_t>& words, int block, int width, int height, int bytesPerPixel = 1) {
    // Derives the walk from the image size. A 40 by 20 image in blocks of 16 has 3 blocks per row,
    // 8 pixels of padding in the last one, and a last block row 4 high. The walk points into
    // words, so the vector must live until the copy returns; a temporary in the same call
    // expression does.
    MaskWalk w{};
    w.masks = words.data();
    w.maskCount = static_cast<int32_t>(words.size());
    w.blockHeight = block;
    w.blockWidth = block * bytesPerPixel;
    w.lastBlockRowHeight = height % block == 0 ? block : height % block;
    w.blocksPerRow = (width + block - 1) / block;
    // Padding is what the last block covers beyond the image, in bytes. It is 0 when the width
    // divides evenly, where the plain subtraction would give a whole block.
    w.lastBlockPadding = (width % block ? block - width % block : 0) * bytesPerPixel;
    return w;
}

TEST(BlitterCopy, MaskWalkCases) {
    // One word serves one block row, and its top bit is the leftmost block. 0xA8000000 begins
    // 10101, so blocks 0, 2 and 4 of five are copied; 0x60000000 marks blocks 1 and 2, whose span
    // of 32 is cut to 24 in a 40-wide image.
    struct Case {
        const char* what;
        int width, height, block;
        std::vector<uint32_t> words;
        // (x, y) of the image copied?
        bool (*copied)(int x, int y);
    };
    const Case cases[] = {
        {"a zero word leaves its block row",
         48,
         32,
         16,
         {0, 0xFFFFFFFFu},
         [](int, int y) { return y >= 16; }},
        {"0xC0000000 with 16-byte blocks: one 32-byte span",
         64,
         16,
         16,
         {0xC0000000u},
         [](int x, int) { return x < 32; }},
        {"the last block row is shorter", 16, 20, 16, {0, 0x80000000u}, [](int, int y) { return y >= 16; }},
        {"a span ending in the last block loses the padding",
         40,
         16,
         16,
         {0x60000000u},
         [](int x, int) { return x >= 16; }},
        {"separate spans", 80, 16, 16, {0xA8000000u}, [](int x, int) { return (x / 16) % 2 == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Planes p(c.width, c.height);
        blit::CopyRectsNToNBitMask(p.dst.data(), p.rowBytes, p.src.data(), p.rowBytes,
                                   Walk(c.words, c.block, c.width, c.height));
        // The inner loop runs to rowBytes, not width, so the padding of each row is checked for
        // the marker too.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < p.rowBytes; ++x)
                ASSERT_EQ(p.At(p.dst, x, y), x < c.width && c.copied(x, y) ? p.At(p.src, x, y) : kUntouched)
                    << "(" << x << ", " << y << ")";
    }
}

TEST(BlitterCopy, WideningNarrowingAndMatteMembers) {
    const int kW = 20, kH = 16;
    std::vector<uint32_t> all{0xC0000000u};  // 2 blocks of 16 cover 20 pixels
    // 8 to 32 and 8 to 16 through 4-byte entries: the entry, or its first two bytes.
    std::vector<uint8_t> remap(256 * 4);
    // The four bytes of an entry all differ: entry 1 holds 01, 54, AB, FE. Taking the wrong bytes,
    // or the right ones in another order, therefore fails the comparison.
    for (int k = 0; k < 256; ++k)
        for (int j = 0; j < 4; ++j)
            remap[4 * k + j] = static_cast<uint8_t>(k ^ (j * 0x55));
    Planes p8(kW, kH);
    std::vector<uint8_t> d32(static_cast<size_t>(kW) * 4 * kH, kUntouched),
        d16(static_cast<size_t>(kW) * 2 * kH, kUntouched);
    // The walk is counted in source pixels, which are one byte each here; the same walk serves the
    // 4-byte and the 2-byte destination.
    blit::CopyRects8To32BitMask(d32.data(), kW * 4, p8.src.data(), p8.rowBytes, Walk(all, 16, kW, kH),
                                remap.data());
    blit::CopyRects8To16BitMask(d16.data(), kW * 2, p8.src.data(), p8.rowBytes, Walk(all, 16, kW, kH),
                                remap.data());
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const uint8_t k = p8.At(p8.src, x, y);
            ASSERT_EQ(std::memcmp(&d32[(static_cast<size_t>(y) * kW + x) * 4], &remap[4 * k], 4), 0);
            ASSERT_EQ(std::memcmp(&d16[(static_cast<size_t>(y) * kW + x) * 2], &remap[4 * k], 2), 0);
        }
    }
    // B, G, R, A to B, G, R: the first three bytes of each pixel, packed; padding counted in pixels.
    std::vector<uint8_t> bgra(static_cast<size_t>(kW) * 4 * kH),
        bgr(static_cast<size_t>(kW) * 3 * kH + 3, kUntouched);
    for (size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = static_cast<uint8_t>(i);
    blit::CopyRects32BGRATo24BGRBitMask(bgr.data(), kW * 3, bgra.data(), kW * 4, Walk(all, 16, kW, kH));
    // Both images have tightly packed rows, so one running index reaches each pixel: pixel 1 is
    // read from byte 4 and written at byte 3.
    for (int i = 0; i < kW * kH; ++i)
        ASSERT_EQ(std::memcmp(&bgr[3 * static_cast<size_t>(i)], &bgra[4 * static_cast<size_t>(i)], 3), 0)
            << i;
    EXPECT_EQ(bgr.back(), kUntouched);  // nothing past the image
    // Matte: a background byte 0 lets the source show; any other covers it.
    Planes m(kW, kH);
    std::vector<uint8_t> back(m.src.size(), 0);
    // Every fifth background byte becomes nonzero, between 1 and 200, so the matte has both
    // covered and open pixels. The marks also fall in the row padding, for example at byte 20 of
    // the first row.
    for (size_t i = 0; i < back.size(); i += 5)
        back[i] = static_cast<uint8_t>(1 + i % 200);
    blit::CopyRects8To8MatteBitMask(m.dst.data(), m.rowBytes, m.src.data(), m.rowBytes, back.data(),
                                    m.rowBytes, Walk(all, 16, kW, kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < m.rowBytes; ++x) {
            // The background is read with the same row length as the image. Padding is tested
            // first below, because a nonzero background byte there must not be drawn.
            const uint8_t b = m.At(back, x, y);
            ASSERT_EQ(m.At(m.dst, x, y), x >= kW  ? kUntouched
                                         : b != 0 ? b
                                                  : m.At(m.src, x, y))
                << x << "," << y;
        }
    // Paint: the pattern's bytes in order; a tail shorter than 4 takes its leading bytes.
    Planes paint(6, 16);
    // One block of 16 over a 6-pixel image has 10 bytes of padding, which leaves 6 to paint: the
    // whole pattern once, then its first two bytes. Byte 6 already belongs to the row's tail.
    blit::PaintNToNBitMask(paint.dst.data(), paint.rowBytes, 0x11223344u, Walk({0x80000000u}, 16, 6, 16));
    const uint8_t want[6] = {0x11, 0x22, 0x33, 0x44, 0x11, 0x22};
    EXPECT_EQ(std::memcmp(paint.dst.data(), want, 6), 0);
    EXPECT_EQ(paint.dst[6], kUntouched);
}

TEST(BlitterCopy, RectangleListsAreClippedToTheImage) {
    struct List {
        int16_t count;
        Rect rects[3];
    };
    // The corners are top, left, bottom, right. The second rectangle starts outside the image at
    // -4 and the third ends far beyond it, so they are cut to 1 by 2 and 2 by 2 pixels.
    const List list{3, {{1, 2, 3, 5}, {-4, -4, 2, 1}, {6, 6, 100, 100}}};
    Planes p(8, 8);
    blit::CopyRects8To8Rects(p.dst.data(), p.rowBytes, p.src.data(), p.rowBytes,
                             reinterpret_cast<const blit::RectList*>(&list), 8, 8);
    auto inside = [](int x, int y) {
        return (y >= 1 && y < 3 && x >= 2 && x < 5) || (y < 2 && x < 1) || (y >= 6 && x >= 6 && x < 8);
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < p.rowBytes; ++x)
            ASSERT_EQ(p.At(p.dst, x, y), inside(x, y) ? p.At(p.src, x, y) : kUntouched) << x << "," << y;
    Planes q(16, 8);  // 8 pixels of 16 bits per row
    // The rectangles stay in pixels while each pixel is now two bytes: columns 2 to 4 of the first
    // one cover bytes 4 to 9. The check below maps a byte back to its pixel with x / 2.
    blit::CopyRects16To16Rects(q.dst.data(), q.rowBytes, q.src.data(), q.rowBytes,
                               reinterpret_cast<const blit::RectList*>(&list), 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < q.rowBytes; ++x)
            ASSERT_EQ(q.At(q.dst, x, y), inside(x / 2, y) && x < 16 ? q.At(q.src, x, y) : kUntouched)
                << x << "," << y;
}

}  // namespace
