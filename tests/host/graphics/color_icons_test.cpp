// Copies through a mask pixel map and colour icons from their stored 'cicn' bytes: the mask lets
// the source through where it is black, blends where it is grey, and keeps to the mask region and
// the port's clip; icons are read whole or refused (truncated or damaged forms never reach past
// their bytes), then plotted through their masks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/graphics/color_icons.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"

namespace {

// Builds small pixel worlds and icon bytes in memory, copies or plots them, and compares the
// result pixel by pixel with a value worked out from the same formulas. World reads and writes
// pixels as 0xRRGGBB, and StoredIcon writes a whole icon form whose fields the damage test then
// overwrites by offset. Argument order differs between helpers: R takes top, left, bottom, right,
// while World takes width before height and its accessors x before y.
Rect R(int top, int left, int bottom, int right) {
    return Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(bottom),
                static_cast<SInt16>(right)};
}

// A 32-bit world filled with one colour.
struct World {
    GWorldPtr world = nullptr;
    World(int w, int h, uint32_t rgb) {
        const Rect r = R(0, 0, h, w);
        EXPECT_EQ(kErrNone, NewGWorld(&world, 32, &r, nullptr, nullptr, 0));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Set(x, y, rgb);
    }
    ~World() { DisposeGWorld(world); }
    // The row step comes from the map, since a row may hold more than w * 4 bytes. x and y are not
    // checked, so they must lie inside the world.
    uint8_t* At(int x, int y) const {
        PixMapHandle pm = GetGWorldPixMap(world);
        return reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + x * 4;
    }
    void Set(int x, int y, uint32_t rgb) const {
        uint8_t* p = At(x, y);
        p[0] = 0xFF;
        p[1] = static_cast<uint8_t>(rgb >> 16);
        p[2] = static_cast<uint8_t>(rgb >> 8);
        p[3] = static_cast<uint8_t>(rgb);
    }
    uint32_t Get(int x, int y) const {
        const uint8_t* p = At(x, y);
        return uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    PixMapHandle Pix() const { return GetGWorldPixMap(world); }
};

TEST(CopyDeepMask, BlackCopiesWhiteKeepsGreyBlends) {
    World src(4, 1, 0xFF0000), mask(4, 1, 0xFFFFFF), dst(4, 1, 0x0000FF);
    mask.Set(0, 0, 0x000000);
    mask.Set(2, 0, 0x808080);  // about half dark
    const Rect r = R(0, 0, 1, 4);
    CopyDeepMask(src.Pix(), mask.Pix(), dst.Pix(), &r, &r, &r, kSrcCopyMode, nullptr);
    EXPECT_EQ(kErrNone, PWError());
    EXPECT_EQ(0xFF0000u, dst.Get(0, 0));
    EXPECT_EQ(0x0000FFu, dst.Get(1, 0));
    const uint32_t mid = dst.Get(2, 0);
    // Mask level 0x80 lets through (255 - 128) / 255 of the source: red 255 becomes 127 (0x7F),
    // and the blue underneath keeps 128 (0x80). The tolerance leaves room for rounding.
    EXPECT_NEAR(0x7F, static_cast<int>(mid >> 16), 2);
    EXPECT_NEAR(0x80, static_cast<int>(mid & 0xFF), 2);
    EXPECT_EQ(0x0000FFu, dst.Get(3, 0));
}

TEST(CopyDeepMask, MaskRectangleIsLaidOverTheDestinationApartFromTheSource) {
    // Source cells at x 0-3, the mask at x 4-7 of the same map, as an icon sheet keeps them.
    World sheet(8, 2, 0x00FF00), dst(4, 2, 0xFFFFFF);
    // The sheet was filled with green, so both mask rows have to be written over. Black at x 5 and
    // 7 lands on destination x 1 and 3, since the mask rectangle starts at 4.
    for (int x = 4; x < 8; ++x) sheet.Set(x, 0, x % 2 ? 0x000000 : 0xFFFFFF);
    for (int x = 4; x < 8; ++x) sheet.Set(x, 1, 0xFFFFFF);
    const Rect src = R(0, 0, 2, 4), mask = R(0, 4, 2, 8), to = R(0, 0, 2, 4);
    CopyDeepMask(sheet.Pix(), sheet.Pix(), dst.Pix(), &src, &mask, &to, kSrcCopyMode, nullptr);
    const std::vector<uint32_t> row0{dst.Get(0, 0), dst.Get(1, 0), dst.Get(2, 0), dst.Get(3, 0)};
    EXPECT_EQ((std::vector<uint32_t>{0xFFFFFF, 0x00FF00, 0xFFFFFF, 0x00FF00}), row0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(0xFFFFFFu, dst.Get(x, 1));
}

TEST(CopyDeepMask, KeepsToTheMaskRegionAndThePortClip) {
    World src(4, 4, 0xFF0000), mask(4, 4, 0x000000), dst(4, 4, 0xFFFFFF);
    const Rect r = R(0, 0, 4, 4);
    RgnHandle left = NewRgn();
    SetRectRgn(left, 0, 0, 2, 4);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // ClipRect acts on the current port, so dst must be made current first; the old port comes
    // back before dst is disposed of. The region's x 0-1 and the clip's y 0-1 leave a 2 by 2
    // square.
    SetGWorld(dst.world, nullptr);
    const Rect top = R(0, 0, 2, 4);
    ClipRect(&top);
    CopyDeepMask(src.Pix(), mask.Pix(), dst.Pix(), &r, &r, &r, kSrcCopyMode, left);
    SetGWorld(savedPort, savedDevice);
    DisposeRgn(left);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(x < 2 && y < 2 ? 0xFF0000u : 0xFFFFFFu, dst.Get(x, y)) << x << "," << y;
}

TEST(CopyDeepMask, RefusesMissingRectanglesAndMaps) {
    World a(2, 2, 0), dst(2, 2, 0xFFFFFF);
    const Rect r = R(0, 0, 2, 2);
    CopyDeepMask(a.Pix(), a.Pix(), dst.Pix(), &r, nullptr, &r, kSrcCopyMode, nullptr);
    EXPECT_EQ(kErrParam, PWError());
    CopyDeepMask(a.Pix(), nullptr, dst.Pix(), &r, &r, &r, kSrcCopyMode, nullptr);
    EXPECT_NE(kErrNone, PWError());
    // The source and the mask are both black, so a copy that went ahead would have turned this
    // white pixel black.
    EXPECT_EQ(0xFFFFFFu, dst.Get(0, 0));
}

// ---- Colour icons ----

void Put16(std::vector<uint8_t>& v, size_t at, int x) {
    // Big-endian, overwriting two bytes that must already exist. The low 16 bits are kept, so
    // 0xFFF0 is stored as FF F0, which is -16 when read as signed.
    v[at] = static_cast<uint8_t>(x >> 8);
    v[at + 1] = static_cast<uint8_t>(x);
}
void Add16(std::vector<uint8_t>& v, int x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

// A stored icon of w x h pixels at `depth`: pixel (x, y) takes index (x + y) % colours, the mask
// covers the pixels with x < y + 2 (so it differs from one row to the next).
std::vector<uint8_t> StoredIcon(int w, int h, int depth, int colours, bool withBitmap = true) {
    std::vector<uint8_t> v(82, 0);
    // Rows are rounded up to whole bytes: 9 pixels at depth 4 take (36 + 7) / 8 = 5 bytes, and a
    // one-bit row of 9 takes 2.
    const int pixRow = (w * depth + 7) / 8, bitRow = (w + 7) / 8;
    Put16(v, 4, 0x8000 | pixRow);
    Put16(v, 10, h);
    Put16(v, 12, w);
    Put16(v, 32, depth);
    Put16(v, 54, bitRow);
    Put16(v, 60, h);
    Put16(v, 62, w);
    // Without the one-bit image its row bytes and size stay 0 and its data is left out below; the
    // two must agree, or the colour table would be looked for in the wrong place.
    if (withBitmap) {
        Put16(v, 68, bitRow);
        Put16(v, 74, h);
        Put16(v, 76, w);
    }
    // Packs one bit per pixel, the leftmost in the top bit, with spare bits 0. Mask row 0 of a
    // 9-wide icon covers x 0 and 1, giving C0 00.
    auto oneBit = [&](auto test) {
        for (int y = 0; y < h; ++y)
            for (int b = 0; b < bitRow; ++b) {
                uint8_t byte = 0;
                for (int i = 0; i < 8; ++i)
                    if (b * 8 + i < w && test(b * 8 + i, y)) byte |= static_cast<uint8_t>(0x80 >> i);
                v.push_back(byte);
            }
    };
    oneBit([](int x, int y) { return x < y + 2; });
    if (withBitmap) oneBit([](int x, int) { return x % 2 == 0; });
    v.resize(v.size() + 8, 0);  // the colour table's seed, flags and count
    // The count is stored as one less than the number of colours, so 5 is written as 4.
    Put16(v, v.size() - 2, colours - 1);
    for (int i = 0; i < colours; ++i) {
        Add16(v, i);
        Add16(v, i * 0x3000);
        Add16(v, 0x1000);
        Add16(v, 0xFFFF - i * 0x2000);
    }
    for (int y = 0; y < h; ++y)
        for (int b = 0; b < pixRow; ++b) {
            uint8_t byte = 0;
            for (int i = 0; i < 8 / depth; ++i) {
                const int x = b * (8 / depth) + i;
                // The leftmost pixel takes the highest bits. At depth 4 with 5 colours, row 0 of a
                // 9-wide icon has indices 0 1 2 3 4 0 1 2 3 and packs to 01 23 40 12 30.
                if (x < w) byte |= static_cast<uint8_t>(((x + y) % colours) << (8 - depth * (i + 1)));
            }
            v.push_back(byte);
        }
    return v;
}

// The expected pixel for table entry i, from the high byte of each 16-bit part; it must follow the
// formulas in StoredIcon. Entry 1 holds 3000, 1000, DFFF, which gives 0x3010DF.
uint32_t Colour(int i) {
    auto c = [](int v) { return static_cast<uint32_t>(v >> 8); };
    return c(i * 0x3000) << 16 | c(0x1000) << 8 | c(0xFFFF - i * 0x2000);
}

TEST(ColorIcons, PlotsThroughTheMaskAtEachDepth) {
    struct Case {
        int depth, colours;
    };
    for (const Case& c : {Case{8, 5}, Case{4, 5}, Case{2, 4}, Case{1, 2}}) {
        SCOPED_TRACE(c.depth);
        const std::vector<uint8_t> bytes = StoredIcon(9, 6, c.depth, c.colours);
        CIconHandle icon = nullptr;
        ASSERT_EQ(kErrNone, VYNewCIconFromData(bytes.data(), bytes.size(), &icon));
        EXPECT_EQ(0, (*icon)->bounds.left);
        EXPECT_EQ(9, (*icon)->bounds.right);
        EXPECT_EQ(6, (*icon)->bounds.bottom);
        ASSERT_NE(nullptr, (*icon)->bitmap);
        World dst(12, 8, 0xFFFFFF);
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(dst.world, nullptr);
        // The same size as the icon, 9 by 6, so nothing is scaled, with at least one white pixel
        // left on every side to show a plot that strays.
        const Rect at = R(1, 2, 7, 11);
        PlotCIcon(&at, icon);
        SetGWorld(savedPort, savedDevice);
        EXPECT_EQ(kErrNone, PWError());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                const int ix = x - 2, iy = y - 1;
                // Icon pixel (2, 1) is let through, since 2 < 3, and takes index 3; (3, 1) is not
                // and stays white.
                const bool inside = ix >= 0 && ix < 9 && iy >= 0 && iy < 6 && ix < iy + 2;
                EXPECT_EQ(inside ? Colour((ix + iy) % c.colours) : 0xFFFFFFu, dst.Get(x, y)) << x << "," << y;
            }
        // The mask as a region: row y holds x < y + 2.
        RgnHandle rgn = NewRgn();
        ASSERT_EQ(kErrNone, BitMapToRegion(rgn, GetGWorldPixMap((*icon)->mask)));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) EXPECT_EQ(x < y + 2, PtInRgn(Point{static_cast<SInt16>(y), static_cast<SInt16>(x)}, rgn));
        DisposeRgn(rgn);
        DisposeCIcon(icon);
    }
}

TEST(ColorIcons, AnIconWithoutItsOneBitImageStillReads) {
    const std::vector<uint8_t> bytes = StoredIcon(16, 16, 8, 3, false);
    CIconHandle icon = nullptr;
    ASSERT_EQ(kErrNone, VYNewCIconFromData(bytes.data(), bytes.size(), &icon));
    EXPECT_EQ(nullptr, (*icon)->bitmap);
    DisposeCIcon(icon);
}

TEST(ColorIcons, RefusesDamagedForms) {
    const std::vector<uint8_t> good = StoredIcon(9, 6, 8, 5);
    struct Case {
        const char* what;
        size_t at;
        int value;
    };
    // The colour count lies at 82 + 12 + 12 + 6: after the 82-byte head come the mask and the
    // one-bit image (2 bytes by 6 rows each), then 6 bytes of seed and flags. A stored 200 means
    // 201 entries of 8 bytes, 1608 in a form of 208.
    const Case cases[] = {
        {"depth 16", 32, 16},
        {"depth 3", 32, 3},
        {"no width", 12, 0},
        {"a negative height", 10, 0xFFF0},
        {"wider than the cap", 12, 300},
        {"pixel rows too short", 4, 0x8000 | 4},
        {"mask rows too short", 54, 1},
        {"a mask of another size", 62, 8},
        {"a one-bit image of another size", 76, 4},
        {"a colour count past the bytes", 82 + 12 + 12 + 6, 200},
        {"a negative colour count", 82 + 12 + 12 + 6, 0xFFFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        Put16(bad, c.at, c.value);
        // A non-null start shows that a refusal clears the output; this value must never be
        // dereferenced.
        CIconHandle icon = reinterpret_cast<CIconHandle>(1);
        EXPECT_EQ(kErrFormatUnsupported, VYNewCIconFromData(bad.data(), bad.size(), &icon));
        EXPECT_EQ(nullptr, icon);
    }
    // Cut anywhere, the form is refused without a read past its end (ASan watches).
    CIconHandle none = nullptr;
    EXPECT_EQ(kErrFormatUnsupported, VYNewCIconFromData(good.data(), 0, &none));
    for (size_t n = 1; n < good.size(); ++n) {
        // Copied into a vector of just n bytes, so that a read past the cut leaves the allocation;
        // passing good.data() with a smaller length would hide it inside the larger buffer.
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
        CIconHandle icon = nullptr;
        EXPECT_EQ(kErrFormatUnsupported, VYNewCIconFromData(cut.data(), cut.size(), &icon)) << n;
        EXPECT_EQ(nullptr, icon);
    }
    EXPECT_EQ(kErrParam, VYNewCIconFromData(nullptr, 10, nullptr));
}

TEST(ColorIcons, PlotRefusesANullIcon) {
    const Rect r = R(0, 0, 4, 4);
    PlotCIcon(&r, nullptr);
    EXPECT_EQ(kErrParam, PWError());
    DisposeCIcon(nullptr);
}

}  // namespace
