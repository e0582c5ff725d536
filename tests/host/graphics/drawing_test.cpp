// Frames, inversions and 1-bit icons drawn into offscreen worlds (pixel for pixel against the
// pictures they must make, within the port's clip), icons got from resources, and the port's
// update region.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"

namespace {

// A white 32-bit world of w x h pixels at the origin, current while it lives.
struct World {
    GWorldPtr world = nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    int w, h;
    // Reads the current port and device before SetGWorld replaces them, since the destructor needs
    // both to put them back. The rectangle lists bottom before right, so h comes before w.
    World(int width, int height) : w(width), h(height) {
        GetGWorld(&savedPort, &savedDevice);
        const Rect r{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)};
        EXPECT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
        SetGWorld(world, nullptr);
    }
    // Puts the earlier port back before disposing, so the world is no longer current when it goes
    // away.
    ~World() {
        SetGWorld(savedPort, savedDevice);
        DisposeGWorld(world);
    }
    // Reads the stored bytes directly: a pixel is A, R, G, B in memory, so p[0], the alpha, is
    // left out. There is no range check; x and y must lie inside the world.
    uint32_t Pixel(int x, int y) const {
        PixMapHandle pm = GetGWorldPixMap(world);
        const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + x * 4;
        return uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    // The picture as text rows: '#' black, '.' white, '?' anything else.
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        for (int y = 0; y < h; ++y) {
            std::string row;
            for (int x = 0; x < w; ++x) {
                const uint32_t c = Pixel(x, y);
                row += c == 0 ? '#' : c == 0xFFFFFF ? '.' : '?';
            }
            out.push_back(row);
        }
        return out;
    }
};

// The casts are needed because brace initialisation refuses to narrow an int to SInt16. Arguments
// follow the field order of Rect: top, left, bottom, right.
Rect R(int top, int left, int bottom, int right) {
    return Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(bottom),
                static_cast<SInt16>(right)};
}

TEST(Drawing, FrameRectDrawsOnePixelInsideTheRectangle) {
    struct Case {
        const char* what;
        Rect frame;
        Rect clip;  // empty: no clip
        std::vector<std::string> want;
    } cases[] = {
        {"a frame", R(1, 1, 5, 6), {}, {"......", ".#####", ".#...#", ".#...#", ".#####", "......"}},
        {"two pixels each way: all frame",
         R(1, 2, 3, 4),
         {},
         {"......", "..##..", "..##..", "......", "......", "......"}},
        {"one pixel wide", R(0, 3, 6, 4), {}, {"...#..", "...#..", "...#..", "...#..", "...#..", "...#.."}},
        {"empty", R(2, 2, 2, 5), {}, {"......", "......", "......", "......", "......", "......"}},
        {"past the world's edges",
         R(-1, -1, 4, 9),
         {},
         {"......", "......", "......", "######", "......", "......"}},
        {"clipped",
         R(0, 0, 6, 6),
         R(0, 0, 3, 3),
         {"###...", "#.....", "#.....", "......", "......", "......"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w(6, 6);
        // A case without a clip has a zeroed rectangle, whose bottom equals its top, so ClipRect
        // is skipped. Passing that empty rectangle on would clip the whole frame away.
        if (c.clip.bottom > c.clip.top) ClipRect(&c.clip);
        FrameRect(&c.frame);
        EXPECT_EQ(PWError(), kErrNone);
        EXPECT_EQ(w.Rows(), c.want);
    }
}

TEST(Drawing, InvertRectComplementsEachChannel) {
    World w(4, 2);
    const RGBColor orange{0xFF00, 0x8000, 0x1000};
    RGBForeColor(&orange);
    const Rect left = R(0, 0, 2, 2), all = R(0, 0, 2, 4);
    PaintRect(&left);
    InvertRect(&all);
    // The stored channels are the high bytes FF, 80, 10, and 255 minus each gives 00, 7F, EF. The
    // unpainted right half goes from white to black.
    EXPECT_EQ(w.Pixel(0, 0), 0x007FEFu);
    EXPECT_EQ(w.Pixel(3, 1), 0u);
    InvertRect(&all);
    EXPECT_EQ(w.Pixel(1, 1), 0xFF8010u);
    EXPECT_EQ(w.Pixel(2, 0), 0xFFFFFFu);
}

// An icon whose bit (x, y) is set where x + y is a multiple of 3 or x is 31.
Handle TestIcon() {
    // Bits are stored row by row, four bytes a row, leftmost pixel in the high bit: (31, 0) sets
    // 0x01 in byte 3. The caller disposes of the handle.
    Handle h = NewHandleClear(kIconBytes);
    auto* p = reinterpret_cast<uint8_t*>(*h);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if ((x + y) % 3 == 0 || x == 31) p[y * 4 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return h;
}
// Restates the rule TestIcon stores, so the expected picture does not depend on reading the bits
// back. The two conditions must change together.
bool IconBit(int x, int y) {
    return (x + y) % 3 == 0 || x == 31;
}

TEST(Drawing, PlotIconScalesTheBitsIntoTheRectangle) {
    struct Case {
        const char* what;
        int side;  // the rectangle's side, at (2, 3)
    } cases[] = {{"its own size", 32}, {"doubled", 64}, {"halved", 16}, {"odd", 45}};
    Handle icon = TestIcon();
    const RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w(70, 70);
        RGBForeColor(&red);
        RGBBackColor(&blue);
        const Rect r = R(3, 2, 3 + c.side, 2 + c.side);
        ASSERT_EQ(VYPlotIcon(&r, icon), kErrNone);
        // Mismatches are counted so that a bad scale gives one failure rather than up to 4900.
        int wrong = 0;
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 70; ++x) {
                uint32_t want = 0xFFFFFF;
                // A pixel takes the icon bit at its offset times 32 over the side, rounded down.
                // At side 45, offset 44 gives 1408 / 45 = 31, the last bit; at side 16, offset 1
                // gives 2, so odd bits are skipped.
                if (x >= 2 && x < 2 + c.side && y >= 3 && y < 3 + c.side)
                    want = IconBit((x - 2) * 32 / c.side, (y - 3) * 32 / c.side) ? 0xFF0000 : 0x0000FF;
                wrong += w.Pixel(x, y) != want;
            }
        EXPECT_EQ(wrong, 0);
    }
    World w(4, 4);
    Handle small = NewHandleClear(100);
    const Rect r = R(0, 0, 4, 4);
    EXPECT_EQ(VYPlotIcon(&r, small), kErrParam);
    EXPECT_EQ(VYPlotIcon(&r, nullptr), kErrParam);
    EXPECT_EQ(w.Rows(), std::vector<std::string>(4, "...."));
    DisposeHandle(small);
    DisposeHandle(icon);
}

TEST(Drawing, GetIconTakesOnlyWholeIcons) {
    Handle icon = TestIcon();
    const std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(*icon),
                                     reinterpret_cast<uint8_t*>(*icon) + kIconBytes);
    // One byte short of a whole icon, so resource 129 exists but must be refused, whereas 130 has
    // no entry.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 127);
    // The entries point into bytes and cut, so both vectors have to stay in scope while the table
    // is used.
    const VYMemoryResource resources[] = {
        {kIconResourceType, 128, bytes.data(), bytes.size()},
        {kIconResourceType, 129, cut.data(), cut.size()},
    };
    const SInt16 saved = CurResFile();
    const SInt16 file = VYOpenMemoryResFile(resources, 2);
    ASSERT_NE(file, kResFileNotOpened);
    Handle got = GetIcon(128);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(
        std::vector<uint8_t>(reinterpret_cast<uint8_t*>(*got), reinterpret_cast<uint8_t*>(*got) + kIconBytes),
        bytes);
    EXPECT_EQ(GetIcon(129), nullptr);
    EXPECT_EQ(GetIcon(130), nullptr);
    CloseResFile(file);
    UseResFile(saved);
    DisposeHandle(icon);
}

TEST(Drawing, UpdateRegionGrowsAndShrinks) {
    World w(20, 20);
    RgnHandle got = NewRgn(), want = NewRgn(), part = NewRgn();
    VYGetPortUpdateRegion(w.world, got);
    EXPECT_TRUE(EmptyRgn(got));
    const Rect a = R(0, 0, 10, 10), b = R(5, 5, 15, 15), c = R(2, 2, 8, 8);
    InvalRect(&a);
    InvalRect(&b);
    // This has to follow both InvalRect calls: c overlaps a and b, and the expected region is (a +
    // b) - c. Validated first, c would be covered again by them.
    ValidRect(&c);
    RectRgn(want, &a);
    RectRgn(part, &b);
    UnionRgn(want, part, want);
    RectRgn(part, &c);
    DiffRgn(want, part, want);
    VYGetPortUpdateRegion(w.world, got);
    EXPECT_TRUE(EqualRgn(got, want));
    // Another port's region is its own.
    World other(5, 5);
    // got still holds the first world's region here, so finding it empty also shows that the call
    // replaces the old contents.
    VYGetPortUpdateRegion(other.world, got);
    EXPECT_TRUE(EmptyRgn(got));
    for (RgnHandle r : {got, want, part})
        DisposeRgn(r);
}

}  // namespace
