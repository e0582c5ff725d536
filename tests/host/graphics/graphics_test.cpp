// Graphics worlds, ports, regions and bit copies, checked pixel by pixel on the stored bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::RgbaImage;

// A world that goes away with the test.
struct World {
    GWorldPtr w = nullptr;
    // Takes width and height before the optional left and top, and does not itself make the world
    // current. A failed creation is recorded but does not stop the test, because a constructor
    // cannot use the ASSERT macros.
    World(OSType format, int16_t width, int16_t height, int16_t left = 0, int16_t top = 0) {
        Rect r{top, left, static_cast<int16_t>(top + height), static_cast<int16_t>(left + width)};
        EXPECT_EQ(VYNewGWorld(&w, format, &r, nullptr, nullptr, 0), kErrNone);
    }
    ~World() { DisposeGWorld(w); }
    PixMapHandle pm() const { return GetGWorldPixMap(w); }
    // Takes v in the world's own coordinates, not as a row index: with bounds starting at top 7,
    // Row(9) is the third stored row. There is no range check, so a v outside the bounds points
    // outside the pixels.
    uint8_t* Row(int v) const {
        return reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm())) +
               static_cast<size_t>(v - (*pm())->bounds.top) * GetPixRowBytes(pm());
    }
    // Turns a horizontal coordinate into a pixel index within the row; with left at -5, h = -5
    // gives 0. The accessors below multiply it by their own pixel size, so each must be used on a
    // world of the matching depth.
    int X(int h) const { return h - (*pm())->bounds.left; }
    uint32_t Argb(int h, int v) const { return LoadBE32(Row(v) + 4 * X(h)); }
    uint16_t Rgb555(int h, int v) const { return LoadBE16(Row(v) + 2 * X(h)); }
    uint8_t Byte(int h, int v) const { return Row(v)[X(h)]; }
    // Writes straight to memory, past the port, its clip and the transfer modes, so test sources
    // can be set up without relying on the drawing calls under test.
    void SetArgb(int h, int v, uint32_t c) const { StoreBE32(Row(v) + 4 * X(h), c); }
    void FillArgb(uint32_t c) const {
        Rect b = (*pm())->bounds;
        for (int v = b.top; v < b.bottom; ++v)
            for (int h = b.left; h < b.right; ++h)
                SetArgb(h, v, c);
    }
};

// Makes a world current for the test's duration and puts the previous port back.
struct CurrentPort {
    CGrafPtr savedPort;
    GDHandle savedDevice;
    // The previous port must be read before SetGWorld replaces it. Declare a CurrentPort after its
    // world: locals are destroyed in reverse order, so the old port is back before the world is
    // disposed of.
    explicit CurrentPort(GWorldPtr w) {
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(w, nullptr);
    }
    ~CurrentPort() { SetGWorld(savedPort, savedDevice); }
};

RGBColor Rgb16(uint32_t argb) {
    // Multiplying by 257 repeats the byte in both halves, 0x80 becoming 0x8080 and 0xFF becoming
    // 0xFFFF, so the high byte gives back the original value. The mask lets the caller pass
    // shifted values, and alpha is dropped.
    auto c = [](uint32_t v) { return static_cast<uint16_t>((v & 0xFF) * 257); };
    return RGBColor{c(argb >> 16), c(argb >> 8), c(argb)};
}

struct Rgn {
    RgnHandle h = NewRgn();
    Rgn() = default;
    // Arguments run left, top, right, bottom, the order of SetRectRgn, while a Rect lists top
    // first. The default member initialiser has already made the region when this body runs.
    Rgn(int16_t l, int16_t t, int16_t r, int16_t b) { SetRectRgn(h, l, t, r, b); }
    ~Rgn() { DisposeRgn(h); }
    Rect Bounds() const {
        Rect r;
        GetRegionBounds(h, &r);
        return r;
    }
};

// Expected edges are given as left, top, right, bottom, matching the Rgn constructor rather than
// the field order of Rect.
bool Same(const Rect& a, int l, int t, int r, int b) {
    return a.left == l && a.top == t && a.right == r && a.bottom == b;
}

// --- Worlds -------------------------------------------------------------------------------------------

TEST(GraphicsWorld, LayoutOfEachFormatStartsWhite) {
    struct Case {
        OSType format;
        int depth;
        int32_t rowBytes;  // for 10 pixels
        std::vector<uint8_t> whitePixelBytes;
    };
    // Rows are padded to a multiple of four bytes: ten 8-bit pixels need 10 bytes and take 12, and
    // ten 1-bit pixels need 2 and take 4. White is full components in the direct formats but index
    // 0 in the indexed ones.
    const Case cases[] = {
        {k32ARGBPixelFormat, 32, 40, {0xFF, 0xFF, 0xFF, 0xFF}},
        {k16BE555PixelFormat, 16, 20, {0x7F, 0xFF}},
        {k8IndexedPixelFormat, 8, 12, {0x00}},
        {k8IndexedGrayPixelFormat, 8, 12, {0x00}},
        {k1MonochromePixelFormat, 1, 4, {0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Ten pixels from left -5 and three rows from top 7 give bounds of -5, 7, 5, 10. An origin
        // away from zero shows up code that treats coordinates as offsets.
        World w(c.format, 10, 3, -5, 7);
        PixMap& p = **w.pm();
        EXPECT_EQ(p.pixelSize, c.depth);
        EXPECT_EQ(p.rowBytes, c.rowBytes);
        EXPECT_TRUE(Same(*GetPixBounds(w.pm(), &p.bounds), -5, 7, 5, 10));
        Rect port;
        EXPECT_TRUE(Same(*GetPortBounds(w.w, &port), -5, 7, 5, 10));
        EXPECT_EQ(p.pmTable != nullptr, c.depth <= 8);
        // Row 9 is the last of rows 7 to 9, so clearing just the start of the pixel memory would
        // not pass.
        EXPECT_EQ(std::memcmp(w.Row(9), c.whitePixelBytes.data(), c.whitePixelBytes.size()), 0);
        EXPECT_TRUE(IsValidPort(w.w));
        EXPECT_NE(GetGWorldDevice(w.w), nullptr);
    }
}

TEST(GraphicsWorld, RefusesBadSizesAndFormats) {
    // Starts as a non-null junk value so that the check for null below proves the failing call
    // stores null itself.
    GWorldPtr w = reinterpret_cast<GWorldPtr>(1);
    // Rect fields run top, left, bottom, right: the first has no height and the second has its
    // bottom above its top. The third has sides that fit the plane, but 8200 x 8200 = 67,240,000
    // pixels is over the cap.
    const Rect empty{0, 0, 0, 10}, inverted{5, 0, 0, 10}, tooMany{0, 0, 8200, 8200};
    const Rect fine{0, 0, 4, 4};
    EXPECT_EQ(VYNewGWorld(&w, k32ARGBPixelFormat, &empty, nullptr, nullptr, 0), kErrParam);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(VYNewGWorld(&w, k32ARGBPixelFormat, &inverted, nullptr, nullptr, 0), kErrParam);
    EXPECT_EQ(VYNewGWorld(&w, k32ARGBPixelFormat, &tooMany, nullptr, nullptr, 0), kErrParam);
    EXPECT_EQ(VYNewGWorld(&w, FourCC("zzzz"), &fine, nullptr, nullptr, 0), kErrColorDepth);  // no such format
    EXPECT_EQ(NewGWorld(&w, 24, &fine, nullptr, nullptr, 0), kErrColorDepth);
    EXPECT_EQ(PWError(), kErrColorDepth);

    std::vector<uint8_t> mem(64);
    Ptr base = reinterpret_cast<Ptr>(mem.data());
    // Four 32-bit pixels need 16 bytes a row, so 15 is one too few. The next call has a sufficient
    // row length and fails on the null base instead.
    EXPECT_EQ(VYNewGWorldFromPtr(&w, k32ARGBPixelFormat, &fine, nullptr, nullptr, 0, base, 15), kErrParam);
    EXPECT_EQ(VYNewGWorldFromPtr(&w, k32ARGBPixelFormat, &fine, nullptr, nullptr, 0, nullptr, 16), kErrParam);
    // The row length is ample for one pixel, but 30000 rows of 0x7FFFFFF0 bytes come to about 64
    // million million, far past 32 bits. The size has to be worked out in a wider type for this to
    // be refused.
    const Rect tall{0, 0, 30000, 1};
    EXPECT_EQ(VYNewGWorldFromPtr(&w, k32ARGBPixelFormat, &tall, nullptr, nullptr, 0, base, 0x7FFFFFF0),
              kErrParam);
}

// The caps are on the pixels: a side may span the whole plane, 65535 pixels from -32768.
TEST(GraphicsWorld, ASideSpansThePlane) {
    for (const Rect r : {Rect{0, -32768, 1, 32767}, Rect{-32768, 0, 32767, 1}, Rect{0, -30000, 2, 30000}}) {
        GWorldPtr w = nullptr;
        ASSERT_EQ(VYNewGWorld(&w, k32ARGBPixelFormat, &r, nullptr, nullptr, 0), kErrNone);
        PixMapHandle pm = GetGWorldPixMap(w);
        // A side of 65535 pixels needs 262140 bytes a row, which does not fit in 16 bits, so the
        // row length is read through the accessor and compared as a 32-bit value. It may be larger
        // because of padding.
        EXPECT_GE(VYGetPixMapHandleRowBytes(pm), (int32_t{r.right} - r.left) * 4);
        EXPECT_EQ((*pm)->bounds.left, r.left);
        DisposeGWorld(w);
    }
}

TEST(GraphicsWorld, FromPtrDrawsIntoTheCallersMemory) {
    std::vector<uint8_t> mem(3 * 20, 0xAB);  // 3 rows of 20 bytes, 4 pixels of 16 bits used per row
    GWorldPtr w = nullptr;
    const Rect r{0, 0, 3, 4};
    ASSERT_EQ(VYNewGWorldFromPtr(&w, k16BE555PixelFormat, &r, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(mem.data()), 20),
              kErrNone);
    EXPECT_EQ(mem[0], 0xAB);  // not cleared
    {
        // The inner scope puts the previous port back before the world is disposed of further
        // down.
        CurrentPort cp(w);
        RGBColor red{0xFFFF, 0, 0};
        RGBForeColor(&red);
        Rect one{1, 2, 2, 3};
        PaintRect(&one);
    }
    // The painted pixel is at row 1, column 2: 20 bytes for the first row plus two pixels of two
    // bytes. Full red is 31 << 10 = 0x7C00, stored high byte first.
    EXPECT_EQ(LoadBE16(&mem[20 + 4]), 0x7C00);
    EXPECT_EQ(mem[20 + 6], 0xAB);  // the next pixel is untouched
    DisposeGWorld(w);
    EXPECT_EQ(mem[20 + 4], 0x7C);  // disposal leaves the caller's memory alone
}

TEST(GraphicsWorld, ImageWorldFollowsTheDescription) {
    struct Case {
        int16_t width, height, depth;
        int wantDepth;
        VYStatus want;
    };
    // The depth asked for and the depth made can differ: 24 gives a 32-bit world and 40 an 8-bit
    // one. The last two cases fail on a zero width and a negative height.
    const Case cases[] = {
        {320, 240, 24, 32, kErrNone}, {16, 8, 16, 16, kErrNone},    {7, 3, 40, 8, kErrNone},
        {5, 5, 8, 8, kErrNone},       {0, 10, 24, 0, kErrParam}, {10, -1, 32, 0, kErrParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        // Big-endian 16-bit fields are stored at byte offsets 32 (width), 34 (height) and 82
        // (depth). The handle starts at 86 bytes because the same call with 85 is refused below.
        Handle desc = NewHandleClear(86);
        StoreBE16(*desc + 32, static_cast<uint16_t>(c.width));
        StoreBE16(*desc + 34, static_cast<uint16_t>(c.height));
        StoreBE16(*desc + 82, static_cast<uint16_t>(c.depth));
        GWorldPtr w = nullptr;
        EXPECT_EQ(NewImageGWorld(&w, desc, 0), c.want);
        if (c.want == kErrNone) {
            Rect b;
            GetPortBounds(w, &b);
            EXPECT_TRUE(Same(b, 0, 0, c.width, c.height));
            EXPECT_EQ(GetPixDepth(GetGWorldPixMap(w)), c.wantDepth);
        }
        DisposeGWorld(w);
        SetHandleSize(desc, 85);  // too short to hold the depth
        EXPECT_EQ(NewImageGWorld(&w, desc, 0), kErrParam);
        DisposeHandle(desc);
    }
}

TEST(GraphicsWorld, UpdateGWorldKeepsPixelsAndCurrentPort) {
    GWorldPtr w = nullptr;
    const Rect r{0, 0, 2, 2};
    ASSERT_EQ(VYNewGWorld(&w, k32ARGBPixelFormat, &r, nullptr, nullptr, 0), kErrNone);
    StoreBE32(GetPixBaseAddr(GetGWorldPixMap(w)), 0xFF00FF00);
    CGrafPtr saved;
    GDHandle savedDevice;
    GetGWorld(&saved, &savedDevice);
    SetGWorld(w, nullptr);
    const Rect bigger{0, 0, 4, 4};
    // The world is passed by address and may be replaced, so w must be read again afterwards and
    // pointers taken into its pixels earlier must not be kept. A positive result is a set of flags
    // telling what changed.
    int32_t result = UpdateGWorld(&w, 16, &bigger, nullptr, nullptr, kGWorldClipPix);
    EXPECT_GT(result, 0);
    EXPECT_TRUE(result & kGWorldNewDepth);
    CGrafPtr now;
    GetGWorld(&now, nullptr);
    // The world was current before the update, so the current port has to follow it if its address
    // changes.
    EXPECT_EQ(now, w);
    PixMapHandle pm = GetGWorldPixMap(w);
    EXPECT_EQ((*pm)->pixelSize, 16);
    // Full green is 31 << 5 = 0x03E0. Byte 6 on the next line is column 3 of the first row,
    // outside the old two columns.
    EXPECT_EQ(LoadBE16(GetPixBaseAddr(pm)), 0x03E0);      // green survived the new depth
    EXPECT_EQ(LoadBE16(GetPixBaseAddr(pm) + 6), 0x7FFF);  // the new area is white
    SetGWorld(saved, savedDevice);
    DisposeGWorld(w);
}

TEST(GraphicsWorld, UpdateGWorldToFewerBitsKeepsColoursIndexable) {
    // An 8-bit world of the standard table, re-laid out at 4 bits: every written index must be one the
    // new depth holds, and the colours must survive as the nearest the new table has.
    GWorldPtr w = nullptr;
    const Rect r{0, 0, 1, 2};
    ASSERT_EQ(NewGWorld(&w, 8, &r, nullptr, nullptr, 0), kErrNone);
    uint8_t* p = reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(w)));
    // Index 255 cannot be stored in 4 bits, whose largest index is 15. Carrying indexes over
    // unchanged would therefore lose black.
    p[0] = 255;  // black
    p[1] = 0;    // white
    ASSERT_GT(UpdateGWorld(&w, 4, &r, nullptr, nullptr, kGWorldClipPix), 0);
    PixMapHandle pm = GetGWorldPixMap(w);
    EXPECT_EQ((*pm)->pixelSize, 4);
    // The result is read back as 32-bit colours, so the test does not depend on where the 4-bit
    // table keeps black and white.
    World back(k32ARGBPixelFormat, 2, 1);
    CopyBits(pm, back.pm(), &r, &r, kSrcCopyMode, nullptr);
    EXPECT_EQ(back.Argb(0, 0), 0xFF000000u);
    EXPECT_EQ(back.Argb(1, 0), 0xFFFFFFFFu);
    DisposeGWorld(w);
}

// --- Ports --------------------------------------------------------------------------------------------

TEST(GraphicsPort, CurrentPortIsPerThreadAndDisposalIsSeen) {
    World a(k32ARGBPixelFormat, 2, 2);
    CGrafPtr start;
    GetGWorld(&start, nullptr);
    ASSERT_TRUE(IsValidPort(start));
    CurrentPort cp(a.w);
    CGrafPtr otherThreadSaw = nullptr;
    std::thread t([&] {
        // The port is noted before this thread sets one of its own, so it shows what a new thread
        // starts with. World b is then destroyed at the end of the lambda while still current on
        // this thread.
        GetGWorld(&otherThreadSaw, nullptr);
        World b(k8IndexedPixelFormat, 1, 1);
        SetGWorld(b.w, nullptr);  // does not move this test's thread
    });
    // Joining first makes it valid to read otherThreadSaw without a lock and ensures the other
    // thread's SetGWorld has already happened.
    t.join();
    CGrafPtr now;
    GDHandle device;
    GetGWorld(&now, &device);
    EXPECT_EQ(now, a.w);
    EXPECT_EQ(device, GetGWorldDevice(a.w));
    EXPECT_NE(otherThreadSaw, a.w);
    // Checked after the thread has ended, so the port it started with must outlive it.
    EXPECT_TRUE(IsValidPort(otherThreadSaw));

    GWorldPtr gone = nullptr;
    const Rect r{0, 0, 1, 1};
    ASSERT_EQ(NewGWorld(&gone, 32, &r, nullptr, nullptr, 0), kErrNone);
    // The world is made current so that its disposal has to choose another current port. When the
    // test ends, cp still restores the port that was current before a.
    SetGWorld(gone, nullptr);
    DisposeGWorld(gone);
    EXPECT_FALSE(IsValidPort(gone));
    GetGWorld(&now, nullptr);
    EXPECT_NE(now, gone);  // a disposed world stops being current
    EXPECT_TRUE(IsValidPort(now));
    EXPECT_FALSE(IsValidPort(nullptr));
    // The disposed address is still passed in as a value; the call must recognise that it is no
    // longer a port and return null with kErrParam.
    EXPECT_EQ(GetPortPixMap(gone), nullptr);
    EXPECT_EQ(PWError(), kErrParam);
}

TEST(GraphicsPort, EraseAndPaintStayInsideClipAndPixels) {
    World w(k32ARGBPixelFormat, 6, 4);
    CurrentPort cp(w.w);
    RGBColor blue{0, 0, 0xFFFF}, black{0, 0, 0};
    RGBBackColor(&blue);
    RGBForeColor(&black);
    Rect all{-100, -100, 100, 100};
    EraseRect(&all);  // far outside the pixels: clipped, no stray writes
    EXPECT_EQ(w.Argb(5, 3), 0xFF0000FFu);
    // The clip is set after the erase, so the whole world is blue first. It admits columns 1 and 2
    // of rows 1 and 2; right and bottom are exclusive, which is why (3, 1) stays blue.
    Rect clip{1, 1, 3, 3};
    ClipRect(&clip);
    PaintRect(&all);
    EXPECT_EQ(w.Argb(1, 1), 0xFF000000u);
    EXPECT_EQ(w.Argb(2, 2), 0xFF000000u);
    EXPECT_EQ(w.Argb(3, 1), 0xFF0000FFu);
    EXPECT_EQ(w.Argb(0, 0), 0xFF0000FFu);
}

// --- Regions ------------------------------------------------------------------------------------------

TEST(GraphicsRegion, Algebra) {
    Rgn a(0, 0, 10, 10), b(5, 5, 15, 15), out;
    struct Case {
        const char* name;
        void (*op)(RgnHandle, RgnHandle, RgnHandle);
        Rect bounds;
        bool rectangular;
        // A Point lists v before h, so {0, 14} is the top right and {14, 0} the bottom left. The
        // two squares overlap from 5 to 10 both ways, and points such as {15, 15} lie on the
        // exclusive far edge.
        std::vector<Point> in, out;
    };
    const Case cases[] = {
        {"union", UnionRgn, {0, 0, 15, 15}, false, {{0, 0}, {14, 14}, {7, 12}}, {{0, 14}, {14, 0}, {15, 15}}},
        {"sect", SectRgn, {5, 5, 10, 10}, true, {{5, 5}, {9, 9}}, {{4, 5}, {10, 9}}},
        {"diff", DiffRgn, {0, 0, 10, 10}, false, {{0, 0}, {9, 4}, {4, 9}}, {{5, 5}, {9, 9}}},
        {"xor", XorRgn, {0, 0, 15, 15}, false, {{0, 0}, {14, 14}}, {{5, 5}, {9, 9}, {14, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same output region is reused across the cases, so an operation must replace what the
        // previous one left there rather than add to it.
        c.op(a.h, b.h, out.h);
        EXPECT_EQ(PWError(), kErrNone);
        Rect r = out.Bounds();
        EXPECT_TRUE(EqualRect(&r, &c.bounds));
        EXPECT_EQ(IsRegionRectangular(out.h), c.rectangular);
        for (Point p : c.in)
            EXPECT_TRUE(PtInRgn(p, out.h)) << p.h << "," << p.v;
        for (Point p : c.out)
            EXPECT_FALSE(PtInRgn(p, out.h)) << p.h << "," << p.v;
    }
    // The same set built two ways has the same stored form.
    Rgn left(0, 0, 5, 10), right(5, 0, 10, 10), joined;
    // The halves meet at h = 5 and must be merged into a single span. EqualHandles below compares
    // the stored bytes, so a region kept as two touching rectangles would fail even though it
    // covers the same points.
    UnionRgn(left.h, right.h, joined.h);
    EXPECT_TRUE(EqualRgn(joined.h, a.h));
    EXPECT_TRUE(IsRegionRectangular(joined.h));
    EXPECT_TRUE(EqualHandles(joined.h, a.h));
    // Operands may be the destination; a difference to nothing is empty and not rectangular.
    SectRgn(a.h, b.h, a.h);
    // From here a is the overlap square, which lies wholly inside b; that is why a minus b below
    // is empty, with zeroed bounds.
    EXPECT_TRUE(Same(a.Bounds(), 5, 5, 10, 10));
    DiffRgn(a.h, b.h, out.h);
    EXPECT_TRUE(EmptyRgn(out.h));
    EXPECT_FALSE(IsRegionRectangular(out.h));
    EXPECT_TRUE(Same(out.Bounds(), 0, 0, 0, 0));
}

TEST(GraphicsRegion, OffsetCopyAndSaturation) {
    Rgn a(0, 0, 10, 10), b(20, 0, 30, 10), u, copy;
    // The region is two squares with a gap, at h 0 to 10 and 20 to 30. After the offset they are
    // at 5 to 15 and 25 to 35, so h = 20 falls in the gap.
    UnionRgn(a.h, b.h, u.h);
    OffsetRgn(u.h, 5, -3);
    EXPECT_TRUE(Same(u.Bounds(), 5, -3, 35, 7));
    CopyRgn(u.h, copy.h);
    EXPECT_TRUE(EqualRgn(u.h, copy.h));
    EXPECT_FALSE(PtInRgn(Point{0, 20}, copy.h));
    OffsetRgn(copy.h, 32740, 0);  // the second rectangle is cut at the edge of the coordinate range
    EXPECT_EQ(PWError(), kErrNone);
    // The first square lands at 32745 to 32755 and the second at 32765 to 32775, which is cut to
    // end at 32767. Hence 32766 is inside and 32760 is in the gap; wrapping round to negative
    // coordinates would break both checks.
    EXPECT_TRUE(Same(copy.Bounds(), 32745, -3, 32767, 7));
    EXPECT_TRUE(PtInRgn(Point{0, 32766}, copy.h));
    EXPECT_FALSE(PtInRgn(Point{0, 32760}, copy.h));
    OffsetRgn(copy.h, 100, 0);  // wholly past it: nothing is left
    EXPECT_TRUE(EmptyRgn(copy.h));
}

TEST(GraphicsRegion, DamagedStoredFormIsRefused) {
    Rgn a(0, 0, 10, 10), b(5, 5, 15, 15), u, out;
    UnionRgn(a.h, b.h, u.h);
    const Size size = GetHandleSize(u.h);
    struct Case {
        const char* name;
        void (*damage)(Handle h, Size size);
    };
    // The damage follows the stored layout: a 4-byte size, 8 bytes of bounds, then bands from byte
    // 12 with the span count at 4 and the first span at 6 within the band. A span starting at 50
    // is reversed because the first band ends at 10, and the 99 overwrites a right bound of 15.
    const Case cases[] = {
        {"size past the handle", [](Handle h, Size size) { StoreBE32(*h, static_cast<uint32_t>(size + 4)); }},
        {"size below the header", [](Handle h, Size) { StoreBE32(*h, 8); }},
        {"span count past the end", [](Handle h, Size) { StoreBE16(*h + 12 + 4, 0x7FFF); }},
        {"reversed span", [](Handle h, Size) { StoreBE16(*h + 12 + 6, 50); }},
        {"bounds that lie", [](Handle h, Size) { StoreBE16(*h + 10, 99); }},
        {"truncated band",
         [](Handle h, Size size) {
             // The stored size is lowered together with the handle's, so the two agree and the
             // fault is found in the cut band rather than by the size check.
             SetHandleSize(h, size - 3);
             StoreBE32(*h, static_cast<uint32_t>(size - 3));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy of u, so one kind of damage cannot hide another.
        Rgn bad;
        CopyRgn(u.h, bad.h);
        c.damage(bad.h, size);
        UnionRgn(bad.h, a.h, out.h);
        EXPECT_EQ(PWError(), kErrRegionOverflow);
        // The point (0, 0) belongs to the undamaged region, so false here means the damaged one
        // was refused, not that the point was outside.
        EXPECT_FALSE(PtInRgn(Point{0, 0}, bad.h));
    }
    UnionRgn(nullptr, a.h, out.h);
    EXPECT_EQ(PWError(), kErrParam);
}

TEST(GraphicsRegion, TransformByMatrix) {
    // Axis-aligned matrices are exact, rectangle by rectangle.
    Rgn a(0, 0, 10, 10), b(10, 10, 20, 20), u;
    UnionRgn(a.h, b.h, u.h);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    // Scale factors and offsets are 16.16 fixed point, so 2 << 16 is 2.0. Scaling comes before
    // translation, giving h' = 2h + 1 and v' = 3v; the other order would scale the shift as well
    // and put the left edge at 2.
    ScaleMatrix(&m, 2 << 16, 3 << 16, 0, 0);
    TranslateMatrix(&m, 1 << 16, 0);
    EXPECT_EQ(TransformRgn(&m, u.h), kErrNone);
    EXPECT_TRUE(Same(u.Bounds(), 1, 0, 41, 60));
    // Points are v first. The first square maps to h 1 to 21, v 0 to 30 and the second to h 21 to
    // 41, v 30 to 60, so (h 1, v 29) is inside and (h 21, v 29) is just past the first square's
    // right edge.
    EXPECT_TRUE(PtInRgn(Point{29, 1}, u.h));
    EXPECT_FALSE(PtInRgn(Point{29, 21}, u.h));

    // A quarter turn about the origin: (x, y) -> (-y, x).
    Rgn q(0, 0, 10, 4);
    SetIdentityMatrix(&m);
    RotateMatrix(&m, 90 << 16, 0, 0);
    TransformRgn(&m, q.h);
    // The 10 x 4 rectangle becomes 4 x 10: v from 0 to 4 turns into h from -4 to 0, and h from 0
    // to 10 into v.
    EXPECT_TRUE(Same(q.Bounds(), -4, 0, 0, 10));
    EXPECT_TRUE(IsRegionRectangular(q.h));

    // 45 degrees: a diamond, not its bounding box.
    Rgn d(-10, -10, 10, 10);
    SetIdentityMatrix(&m);
    RotateMatrix(&m, 45 << 16, 0, 0);
    TransformRgn(&m, d.h);
    Rect r = d.Bounds();
    // The corners lie 10 times the square root of 2, about 14.1, from the centre; the limit of 13
    // leaves room for rounding to pixels. Inside the diamond |h| + |v| stays below 14.1, so h = 13
    // on the axis is in while (11, 11), with a sum of 22, is out.
    EXPECT_LE(r.left, -13);
    EXPECT_GE(r.right, 13);
    EXPECT_TRUE(PtInRgn(Point{0, 0}, d.h));
    EXPECT_TRUE(PtInRgn(Point{0, 13}, d.h));
    EXPECT_FALSE(PtInRgn(Point{11, 11}, d.h));  // a corner of the bounding box
    EXPECT_FALSE(PtInRgn(Point{-12, -12}, d.h));
    EXPECT_FALSE(IsRegionRectangular(d.h));

    // A perspective matrix with part of the region at w <= 0 gives the bounds of the corners.
    Rgn p(0, 0, 10, 10);
    SetIdentityMatrix(&m);
    // The third column has 30 fraction bits, so this is -0.5. Across the region w falls from 1 at
    // x = 0 to -4 at x = 10, and dividing by it has no usable result for the points at and beyond
    // x = 2.
    m.matrix[0][2] = -(1 << 29);  // w = 1 - x/2: zero at x = 2
    EXPECT_EQ(TransformRgn(&m, p.h), kErrNone);
    EXPECT_TRUE(IsRegionRectangular(p.h));
}

TEST(GraphicsRegion, BitMapToRegion) {
    World w(k1MonochromePixelFormat, 10, 2);
    // The high bit is the leftmost pixel: 0x60 is 01100000. In the second row the byte at index 1
    // starts at pixel 8, so 0x40 is pixel 9. The other pixels stay 0, which is white and outside
    // the region.
    w.Row(0)[0] = 0x60;  // pixels 1 and 2
    w.Row(1)[1] = 0x40;  // pixel 9
    Rgn r;
    EXPECT_EQ(BitMapToRegion(r.h, w.pm()), kErrNone);
    EXPECT_TRUE(Same(r.Bounds(), 1, 0, 10, 2));
    EXPECT_TRUE(PtInRgn(Point{0, 2}, r.h));
    // The rows have different spans inside the shared bounds of 1 to 10, so a result made from the
    // bounds alone would fail here.
    EXPECT_FALSE(PtInRgn(Point{0, 3}, r.h));
    EXPECT_TRUE(PtInRgn(Point{1, 9}, r.h));
    EXPECT_FALSE(PtInRgn(Point{1, 2}, r.h));
}

// --- CopyBits: formats --------------------------------------------------------------------------------

TEST(GraphicsCopyBits, FormatConversions) {
    // A 32-bit source row of colours and what each destination format stores for them.
    const uint32_t colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                               0xFF000000, 0xFF808080, 0x40336699};
    World src(k32ARGBPixelFormat, 7, 1);
    for (int i = 0; i < 7; ++i)
        src.SetArgb(i, 0, colors[i]);
    Rect r{0, 0, 1, 7};

    World d16(k16BE555PixelFormat, 7, 1);
    CopyBits(src.pm(), d16.pm(), &r, &r, kSrcCopyMode, nullptr);
    EXPECT_EQ(PWError(), kErrNone);
    // Components are rounded to 31 levels: 0x80 gives 128 x 31 / 255 = 15.6, so 16, and 0x33,
    // 0x66, 0x99 give 6.2, 12.4 and 18.6, so 6, 12, 19. The alpha of the last colour has no place
    // in the format.
    const uint16_t want16[] = {
        0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x0000, (16 << 10) | (16 << 5) | 16, (6 << 10) | (12 << 5) | 19};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(d16.Rgb555(i, 0), want16[i]) << i;

    // Grey: 0.299 R + 0.587 G + 0.114 B, index 0 white.
    World grey(k8IndexedGrayPixelFormat, 7, 1);
    CopyBits(src.pm(), grey.pm(), &r, &r, kSrcCopyMode, nullptr);
    // Written as 255 minus the brightness because the index counts up towards black. For 0x336699
    // the sum is 15.2 + 59.9 + 17.4 = 92.6, rounded to 93.
    const uint8_t wantGrey[] = {255 - 76, 255 - 150, 255 - 29, 0, 255, 255 - 128, 255 - 93};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(grey.Byte(i, 0), wantGrey[i]) << i;

    // Indexed through the standard 8-bit table: cube colours are found exactly.
    World idx(k8IndexedPixelFormat, 7, 1);
    CopyBits(src.pm(), idx.pm(), &r, &r, kSrcCopyMode, nullptr);
    CTabHandle table = (*idx.pm())->pmTable;
    for (int i = 0; i < 7; ++i) {
        // The index is looked up in the destination's own table, so the check is on the colour
        // chosen. Table components have 16 bits, and their high bytes make up the 8-bit colour.
        RGBColor c = (*table)->ctTable[idx.Byte(i, 0)].rgb;
        uint32_t got =
            0xFF000000u | (uint32_t{c.red} >> 8 << 16) | (uint32_t{c.green} >> 8 << 8) | (c.blue >> 8);
        // 0x80 is not in the table. The grey 0x88 is 8 away, while the nearest cube levels, 0x66
        // and 0x99, are 26 and 25 away.
        if (i == 5) {
            EXPECT_EQ(got, 0xFF888888u);  // the grey ramp's nearest step
        } else if (i == 6) {
            EXPECT_EQ(got, 0xFF336699u);  // a cube colour, alpha dropped
        } else {
            EXPECT_EQ(got, colors[i]) << i;
        }
    }

    // And back up to 32 bits: the 16-bit values expand by bit replication, indexes through their tables.
    struct Back {
        const World* from;
        uint32_t want[7];
    };
    // A 5-bit level n expands to n << 3 | n >> 2: 16 gives 0x84, 6 gives 0x31, 12 gives 0x63 and
    // 19 gives 0x9C. The round trip is therefore not exact for colours between levels, and the
    // alpha comes back as 0xFF.
    const Back backs[] = {
        {&d16, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF848484, 0xFF31639C}},
        {&grey, {0xFF4C4C4C, 0xFF969696, 0xFF1D1D1D, 0xFFFFFFFF, 0xFF000000, 0xFF808080, 0xFF5D5D5D}},
        {&idx, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF888888, 0xFF336699}},
    };
    for (const Back& b : backs) {
        World up(k32ARGBPixelFormat, 7, 1);
        CopyBits(b.from->pm(), up.pm(), &r, &r, kSrcCopyMode, nullptr);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(up.Argb(i, 0), b.want[i]) << (*b.from->pm())->pixelFormat << " " << i;
    }
}

// Every 8-bit component value goes to its nearest 5-bit level, in runs that start anywhere.
TEST(GraphicsCopyBits, ThirtyTwoToSixteenBitsTakesTheNearestLevel) {
    World src(k32ARGBPixelFormat, 256, 1);
    // Red rises, green falls and blue is i with some bits flipped. Each of these runs through the
    // 256 values once, so the three channels are covered by one row, and swapped channels would
    // show.
    for (int i = 0; i < 256; ++i)
        src.SetArgb(i, 0, 0xFF000000u | uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i ^ 0x55));
    // The row has four pixels more than are copied: three before the run and one after. They stay
    // white and catch writes that go past either end, and the odd start puts the run off any wider
    // alignment.
    World d16(k16BE555PixelFormat, 260, 1);
    const Rect from{0, 0, 1, 256}, to{0, 3, 1, 259};
    CopyBits(src.pm(), d16.pm(), &from, &to, kSrcCopyMode, nullptr);
    EXPECT_EQ(PWError(), kErrNone);
    // Adding 127 before dividing by 255 rounds to the nearest level: 4 gives 251 / 255 = 0 and 5
    // gives 282 / 255 = 1. As 255 is odd, no value lies exactly halfway between two levels.
    const auto level = [](int v) { return (v * 31 + 127) / 255; };
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(d16.Rgb555(i + 3, 0), (level(i) << 10) | (level(255 - i) << 5) | level(i ^ 0x55)) << i;
    EXPECT_EQ(d16.Rgb555(0, 0), 0x7FFF);  // left as it was (white)
    EXPECT_EQ(d16.Rgb555(259, 0), 0x7FFF);
}

TEST(GraphicsCopyBits, SubBytePixelsPackHighBitsFirst) {
    // Black, white, black, black, white, ... at odd offsets: each pixel lands in its own bits only.
    const uint32_t row[10] = {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF,
                              0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF555555};
    World src(k32ARGBPixelFormat, 10, 1);
    for (int i = 0; i < 10; ++i)
        src.SetArgb(i, 0, row[i]);
    Rect r{0, 0, 1, 10};
    struct Case {
        OSType format;
        std::vector<uint8_t> bytes;
    };
    // The first eight pixels at 1 bit read 10110100, which is 0xB4, and the last two give 11 in
    // the high bits of 0xC0. At 2 bits the first four are 11 00 11 11 = 0xCF. 0x55 is a third of
    // full white, so its index is two thirds of the largest: 2 of 3, or 10 of 15.
    const Case cases[] = {
        {k1MonochromePixelFormat, {0xB4, 0xC0}},                     // 1 = black; 0x55 is nearer black
        {k2IndexedGrayPixelFormat, {0xCF, 0x30, 0xE0}},              // 3 = black, 0x55 = index 2
        {k4IndexedGrayPixelFormat, {0xF0, 0xFF, 0x0F, 0x00, 0xFA}},  // 15 = black, 0x55 = 10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        World d(c.format, 10, 1);
        CopyBits(src.pm(), d.pm(), &r, &r, kSrcCopyMode, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(d.Row(0), d.Row(0) + c.bytes.size()), c.bytes);
        // A one-pixel copy into the middle of a byte leaves its neighbours alone.
        Rect one{0, 4, 1, 5};
        // The source is as wide as the destination because the same one-pixel rectangle is used on
        // both sides. Pixel 4 was white, so turning it black is a visible change.
        World black(k32ARGBPixelFormat, 10, 1);
        black.FillArgb(0xFF000000);
        CopyBits(black.pm(), d.pm(), &one, &one, kSrcCopyMode, nullptr);
        World back(k32ARGBPixelFormat, 10, 1);
        CopyBits(d.pm(), back.pm(), &r, &r, kSrcCopyMode, nullptr);
        // Stops before pixel 9, whose 0x55 grey becomes black in the 1-bit format and so does not
        // read back as the source colour.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(back.Argb(i, 0), i == 4 ? 0xFF000000u : row[i]) << i;
    }
}

// Mode 1 ORs the source's bits into the destination's, between indexed maps of one depth; pixels outside
// the rectangle keep theirs, and any other pair of maps is refused.
TEST(GraphicsCopyBits, OrModeCombinesBitsOfOneDepth) {
    World src(k1MonochromePixelFormat, 20, 2), dst(k1MonochromePixelFormat, 20, 2);
    // Lengths are given explicitly because the rows may contain zero bytes, at which a string copy
    // would stop. Twenty 1-bit pixels take three bytes, the last of them half used.
    std::memcpy(src.Row(0), "\xA5\x0F\xF0", 3);
    std::memcpy(src.Row(1), "\xFF\xFF\xFF", 3);
    std::memcpy(dst.Row(0), "\x42\x80\x01", 3);
    std::memcpy(dst.Row(1), "\x00\x00\x00", 3);
    // Columns 3 to 16 of row 0 only, to columns 3 to 16 of the destination.
    const Rect r{0, 3, 1, 17};
    CopyBits(src.pm(), dst.pm(), &r, &r, kSrcOrMode, nullptr);
    ASSERT_EQ(kErrNone, PWError());
    // 0x42 | (0xA5 & 0x1F) = 0x47, 0x80 | 0x0F = 0x8F, 0x01 | (0xF0 & 0x80) = 0x81.
    EXPECT_EQ((std::vector<uint8_t>{0x47, 0x8F, 0x81}), std::vector<uint8_t>(dst.Row(0), dst.Row(0) + 3));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0}), std::vector<uint8_t>(dst.Row(1), dst.Row(1) + 3));
    World eight(k8IndexedPixelFormat, 20, 2), argb(k32ARGBPixelFormat, 20, 2),
        argb2(k32ARGBPixelFormat, 20, 2);
    const uint8_t before = dst.Row(0)[0];
    // One pair is indexed on both sides but differs in depth, 1 bit against 8; the other has equal
    // depths but holds direct colours. Each breaks one of the two conditions for this mode.
    for (auto [from, to] : {std::pair{&src, &eight}, std::pair{&argb, &argb2}}) {
        CopyBits(from->pm(), to->pm(), &r, &r, kSrcOrMode, nullptr);
        EXPECT_EQ(kErrParam, PWError());
    }
    EXPECT_EQ(before, dst.Row(0)[0]);
}

TEST(GraphicsCopyBits, IndexedToIndexedMapsColoursNotIndexes) {
    // In this table black is index 0 and red is index 1, unlike the standard table. Copying the
    // indexes unchanged would give 0 and 1 instead of the values checked below.
    const RGBColor mine[] = {{0, 0, 0}, {0xFFFF, 0, 0}};
    CTabHandle table = NewColorTable(mine, 2);
    GWorldPtr w = nullptr;
    const Rect r{0, 0, 1, 2};
    ASSERT_EQ(NewGWorld(&w, 8, &r, table, nullptr, 0), kErrNone);
    DisposeCTable(table);  // the world keeps its own copy
    uint8_t* p = reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(w)));
    p[0] = 0;
    p[1] = 1;
    World std8(k8IndexedPixelFormat, 2, 1);
    CopyBits(GetGWorldPixMap(w), std8.pm(), &r, &r, kSrcCopyMode, nullptr);
    EXPECT_EQ(std8.Byte(0, 0), 255);  // black is last in the standard table
    // The cube counts down from white at 0 in steps of 36 for red, 6 for green and 1 for blue.
    // Full red with no green or blue is 0 x 36 + 5 x 6 + 5 = 35.
    EXPECT_EQ(std8.Byte(1, 0), 35);   // pure red in the cube
    DisposeGWorld(w);
}

// --- CopyBits: transfer modes -------------------------------------------------------------------------

TEST(GraphicsCopyBits, TransferModes) {
    const uint32_t kSrc = 0xFF408020, kDst = 0xFF20C0F0;
    struct Case {
        const char* name;
        int16_t mode;
        uint32_t op;  // op colour, 8 bits per channel
        uint32_t src, dst, want;
    };
    // With source 40 80 20 and destination 20 C0 F0, add pin sums red to 60, held at the op
    // colour's 50, while add over wraps green from 140 to 40. Sub pin takes source from
    // destination: red 20 - 40 stops at 0, where sub over wraps to E0. For straight alpha 0x80,
    // red keeps 128 of 255 and blue 127, giving 80 and 7F.
    const Case cases[] = {
        {"copy", kSrcCopyMode, 0, kSrc, kDst, kSrc},
        {"copy keeps source alpha", kSrcCopyMode, 0, 0x11408020, kDst, 0x11408020},
        {"not copy", kNotSrcCopyMode, 0, kSrc, kDst, 0xFFBF7FDF},
        {"blend half", kBlendMode, 0x808080, kSrc, kDst, 0xFF30A088},
        {"blend per channel", kBlendMode, 0xFF0000, kSrc, kDst, 0xFF40C0F0},
        {"add pin", kAddPinMode, 0x50FFFF, kSrc, kDst, 0xFF50FFFF},
        {"add over", kAddOverMode, 0, kSrc, kDst, 0xFF604010},
        {"sub pin", kSubPinMode, 0x000050, kSrc, kDst, 0xFF0040D0},
        {"sub over", kSubOverMode, 0, kSrc, kDst, 0xFFE040D0},
        {"add max", kAddMaxMode, 0, kSrc, kDst, 0xFF40C0F0},
        {"ad min", kAdMinMode, 0, kSrc, kDst, 0xFF208020},
        {"transparent draws other colours", kTransparentMode, 0, kSrc, kDst, kSrc},
        {"transparent skips the back colour", kTransparentMode, 0, 0x00FFFFFF, kDst, kDst},
        {"straight alpha", kGraphicsModeStraightAlpha, 0, 0x80FF0000, 0xFF0000FF, 0xFF80007F},
        {"straight alpha opaque", kGraphicsModeStraightAlpha, 0, 0xFF123456, kDst, 0xFF123456},
        {"pre-black alpha", kGraphicsModePreBlackAlpha, 0, 0x80800000, 0xFF0000FF, 0xFF80007F},
        {"pre-white alpha", kGraphicsModePreWhiteAlpha, 0, 0x80FF7F7F, 0xFF0000FF, 0xFF80007F},
        {"straight alpha blend", kGraphicsModeStraightAlphaBlend, 0x808080, 0xFFFF0000, 0xFF0000FF,
         0xFF80007F},
    };
    // CopyBits takes the op and back colours from the current port, so a third world is made
    // current to hold them. As neither src nor dst is current, no port clip takes part.
    World port(k32ARGBPixelFormat, 1, 1);
    CurrentPort cp(port.w);
    RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBBackColor(&white);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World src(k32ARGBPixelFormat, 1, 1), dst(k32ARGBPixelFormat, 1, 1);
        src.SetArgb(0, 0, c.src);
        dst.SetArgb(0, 0, c.dst);
        RGBColor op = Rgb16(c.op);
        // The op colour stays with the port between cases, so it is set again each time, even for
        // modes that do not use it.
        OpColor(&op);
        Rect r{0, 0, 1, 1};
        CopyBits(src.pm(), dst.pm(), &r, &r, c.mode, nullptr);
        EXPECT_EQ(PWError(), kErrNone);
        EXPECT_EQ(dst.Argb(0, 0), c.want) << std::hex << dst.Argb(0, 0);
    }
    World src(k32ARGBPixelFormat, 1, 1), dst(k32ARGBPixelFormat, 1, 1);
    Rect r{0, 0, 1, 1};
    CopyBits(src.pm(), dst.pm(), &r, &r, 3 /* a boolean mode not drawn here */, nullptr);
    EXPECT_EQ(PWError(), kErrParam);
}

TEST(GraphicsCopyBits, TransparentComparesInTheSourceFormat) {
    // A 16-bit source: the back colour is matched after reduction to 5 bits per channel.
    World src(k16BE555PixelFormat, 2, 1), dst(k32ARGBPixelFormat, 2, 1);
    // The first pixel holds levels (16, 8, 4), the same as the reduced back colour, and must be
    // skipped; the second is pure red and must be drawn.
    StoreBE16(src.Row(0), (16 << 10) | (8 << 5) | 4);
    StoreBE16(src.Row(0) + 2, 0x7C00);
    dst.FillArgb(0xFF010203);
    World port(k32ARGBPixelFormat, 1, 1);
    CurrentPort cp(port.w);
    // The red byte 0x82 reduces to level 16, since 130 x 31 / 255 = 15.8, but level 16 expands to
    // 0x84. A comparison made after widening the source to 8 bits would miss the match and draw
    // the pixel.
    RGBColor back = Rgb16(0xFF824221);  // reduces to (16, 8, 4)
    RGBBackColor(&back);
    Rect r{0, 0, 1, 2};
    CopyBits(src.pm(), dst.pm(), &r, &r, kTransparentMode, nullptr);
    EXPECT_EQ(dst.Argb(0, 0), 0xFF010203u);
    EXPECT_EQ(dst.Argb(1, 0), 0xFFFF0000u);
}

TEST(GraphicsCopyBits, DitherOnlyWhereTheColourIsNotHeldExactly) {
    World src(k32ARGBPixelFormat, 8, 8);
    Rect r{0, 0, 8, 8};
    struct Case {
        uint32_t color;
        int16_t mode;
        bool patterned;
    };
    const Case cases[] = {
        {0xFF868686, kSrcCopyMode, false},    {0xFF868686, kDitherCopyMode, true},
        {0xFF848484, kDitherCopyMode, false},  // exactly a 5-bit level
        {0xFFFFFFFF, kDitherCopyMode, false}, {0xFF868686, kBlendMode | kDitherCopyMode, true},
    };
    World port(k32ARGBPixelFormat, 1, 1);
    CurrentPort cp(port.w);
    RGBColor full{0xFFFF, 0xFFFF, 0xFFFF};
    // With a full op colour, blending gives the source all of the weight, so the blend case
    // reaches the dither step with the same 0x86 grey as the plain copy.
    OpColor(&full);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        src.FillArgb(c.color);
        World d(k16BE555PixelFormat, 8, 8);
        CopyBits(src.pm(), d.pm(), &r, &r, c.mode, nullptr);
        int levels[32] = {};
        int sum = 0;
        for (int v = 0; v < 8; ++v) {
            for (int h = 0; h < 8; ++h) {
                // Red alone is counted because the test colours are greys, whose three channels
                // are equal.
                int red = d.Rgb555(h, v) >> 10;
                levels[red]++;
                sum += red;
            }
        }
        int expected = (((c.color >> 16) & 0xFF) * 31 + 127) / 255;
        if (c.patterned) {
            // 134 x 31 / 255 = 16.29 lies between levels 16 and 17: 5 of the 16 thresholds go up.
            EXPECT_EQ(levels[16] + levels[17], 64);
            // The fraction 0.29 of 16 thresholds is 4.7, so five of them round up. The 64 pixels
            // use each threshold four times, giving 4 x 5 = 20 pixels at level 17.
            EXPECT_EQ(levels[17], 20);
            EXPECT_EQ(sum, 16 * 64 + 20);
        } else {
            EXPECT_EQ(levels[expected], 64);
        }
    }
}

TEST(GraphicsCopyBits, DitherIntoIndexedKeepsTableColours) {
    World src(k32ARGBPixelFormat, 8, 8);
    Rect r{0, 0, 8, 8};
    struct Case {
        uint32_t color;
        bool patterned;
    };
    // The first two colours are in the standard table and must come out flat even with dithering
    // on. The other two are not, so they have to be mixed from at least two table entries.
    const Case cases[] = {{0xFF336699, false}, {0xFFFFFFFF, false}, {0xFF4A4A4A, true}, {0xFF1A8040, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        src.FillArgb(c.color);
        World plain(k8IndexedPixelFormat, 8, 8), dithered(k8IndexedPixelFormat, 8, 8);
        CopyBits(src.pm(), plain.pm(), &r, &r, kSrcCopyMode, nullptr);
        CopyBits(src.pm(), dithered.pm(), &r, &r, kDitherCopyMode, nullptr);
        std::vector<int> seen(256, 0);
        int distinct = 0;
        for (int v = 0; v < 8; ++v) {
            for (int h = 0; h < 8; ++h) {
                // Without dithering an index depends on the colour alone, so a flat source must
                // give a flat result wherever the pixel lies.
                EXPECT_EQ(plain.Byte(h, v), plain.Byte(0, 0));
                // The count goes up the first time an index is met, which makes distinct the
                // number of different table entries used.
                if (seen[dithered.Byte(h, v)]++ == 0) distinct++;
            }
        }
        if (c.patterned) {
            EXPECT_GE(distinct, 2);
        } else {
            EXPECT_EQ(distinct, 1);
            EXPECT_EQ(dithered.Byte(3, 5), plain.Byte(3, 5));
        }
    }
}

// --- CopyBits: clipping and scaling -------------------------------------------------------------------

TEST(GraphicsCopyBits, ClipsToDestinationSourceAndMask) {
    World src(k32ARGBPixelFormat, 4, 4);
    src.FillArgb(0xFF112233);
    struct Case {
        const char* name;
        Rect srcRect, dstRect;
        int16_t maskL, maskT, maskR, maskB;  // mask rectangle, or all zero for none
        int drawn;                           // destination pixels changed
        Point firstDrawn;
    };
    // Rects are top, left, bottom, right. Above and left, rows 0 and 1 of column 0 remain: 2
    // pixels. Below and right, rows 6 and 7 of columns 5 to 7 remain: 6. The source starting at
    // (2, 2) has two rows and two columns left, and the mask admits columns 1 and 2 of rows 2 and
    // 3.
    const Case cases[] = {
        {"inside", {0, 0, 4, 4}, {1, 1, 5, 5}, 0, 0, 0, 0, 16, {1, 1}},
        {"partly above and left", {0, 0, 4, 4}, {-2, -3, 2, 1}, 0, 0, 0, 0, 2, {0, 0}},
        {"partly below and right", {0, 0, 4, 4}, {6, 5, 10, 9}, 0, 0, 0, 0, 6, {6, 5}},
        {"wholly outside", {0, 0, 4, 4}, {100, 100, 104, 104}, 0, 0, 0, 0, 0, {0, 0}},
        {"source rect beyond the source", {2, 2, 6, 6}, {0, 0, 4, 4}, 0, 0, 0, 0, 4, {0, 0}},
        {"mask", {0, 0, 4, 4}, {0, 0, 4, 4}, 1, 2, 3, 8, 4, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World dst(k32ARGBPixelFormat, 8, 8);
        Rgn mask(c.maskL, c.maskT, c.maskR, c.maskB);
        // A case without a mask must pass null: its region is empty, and an empty mask would let
        // nothing through. The right edge tells the two apart, since a real mask here ends past 0.
        CopyBits(src.pm(), dst.pm(), &c.srcRect, &c.dstRect, kSrcCopyMode, c.maskR != 0 ? mask.h : nullptr);
        int drawn = 0;
        Point first{-1, -1};
        for (int v = 0; v < 8; ++v) {
            for (int h = 0; h < 8; ++h) {
                if (dst.Argb(h, v) == 0xFF112233u) {
                    // The scan goes row by row, so the first hit is the top-left drawn pixel. This
                    // catches a clipped copy that has the right number of pixels in the wrong
                    // place.
                    if (drawn++ == 0) first = Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
                } else {
                    EXPECT_EQ(dst.Argb(h, v), 0xFFFFFFFFu);
                }
            }
        }
        EXPECT_EQ(drawn, c.drawn);
        if (c.drawn) {
            EXPECT_TRUE(first.h == c.firstDrawn.h && first.v == c.firstDrawn.v) << first.h << "," << first.v;
        }
    }
}

TEST(GraphicsCopyBits, PortClipAppliesOnlyToTheCurrentPort) {
    World src(k32ARGBPixelFormat, 4, 4), dst(k32ARGBPixelFormat, 4, 4), other(k32ARGBPixelFormat, 4, 4);
    src.FillArgb(0xFF000000);
    Rect r{0, 0, 4, 4};
    CurrentPort cp(dst.w);
    Rect clip{0, 0, 1, 4};  // top row only
    // ClipRect acts on the current port, which is dst. The same source then goes to both worlds,
    // and the full copy in other shows that the clip belongs to the port and not to CopyBits in
    // general.
    ClipRect(&clip);
    CopyBits(src.pm(), dst.pm(), &r, &r, kSrcCopyMode, nullptr);
    CopyBits(src.pm(), other.pm(), &r, &r, kSrcCopyMode, nullptr);
    EXPECT_EQ(dst.Argb(3, 0), 0xFF000000u);
    EXPECT_EQ(dst.Argb(0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(other.Argb(3, 3), 0xFF000000u);
}

TEST(GraphicsCopyBits, NearestPixelScaling) {
    World src(k32ARGBPixelFormat, 4, 2);
    // The low byte holds the row in its high digit and the column in its low one, so a result
    // pixel tells which source pixel it came from: 0x13 is row 1, column 3.
    for (int v = 0; v < 2; ++v)
        for (int h = 0; h < 4; ++h)
            src.SetArgb(h, v, 0xFF000000u | static_cast<uint32_t>(v * 16 + h));
    Rect all{0, 0, 2, 4};
    // Up: each source pixel covers 2 x 3 destination pixels.
    World up(k32ARGBPixelFormat, 8, 6);
    Rect upRect{0, 0, 6, 8};
    CopyBits(src.pm(), up.pm(), &all, &upRect, kSrcCopyMode, nullptr);
    for (int v = 0; v < 6; ++v)
        for (int h = 0; h < 8; ++h)
            EXPECT_EQ(up.Argb(h, v) & 0xFF, static_cast<uint32_t>((v / 3) * 16 + h / 2));
    // Down: the pixel under each destination pixel's centre.
    World down(k32ARGBPixelFormat, 2, 1);
    Rect downRect{0, 0, 1, 2};
    CopyBits(src.pm(), down.pm(), &all, &downRect, kSrcCopyMode, nullptr);
    // Centres are scaled from destination to source: column 0.5 x 4 / 2 = 1 and row 0.5 x 2 / 1 =
    // 1. The next column is 1.5 x 2 = 3. Scaling the corner instead would pick column 0, row 0.
    EXPECT_EQ(down.Argb(0, 0) & 0xFF, 0x11u);  // column 1, row 1
    EXPECT_EQ(down.Argb(1, 0) & 0xFF, 0x13u);
    // Into a 16-bit destination through the general path.
    World up16(k16BE555PixelFormat, 8, 6);
    CopyBits(src.pm(), up16.pm(), &all, &upRect, kSrcCopyMode, nullptr);
    // Pixel (7, 5) comes from column 7 / 2 = 3 and row 5 / 3 = 1, holding 0x13. Its level is (19 x
    // 31 + 127) / 255 = 2, and as red and green are 0 that is the whole 16-bit value.
    EXPECT_EQ(up16.Rgb555(7, 5), ((0x13 * 31 + 127) / 255));
}

TEST(GraphicsCopyBits, OverlappingCopyWithinOnePixelMap) {
    World w(k32ARGBPixelFormat, 5, 1);
    for (int h = 0; h < 5; ++h)
        w.SetArgb(h, 0, 0xFF000000u | static_cast<uint32_t>(h));
    Rect from{0, 0, 1, 4}, to{0, 1, 1, 5};
    // Source and destination share columns 1 to 3. Copied in place from left to right, pixel 0
    // would spread along the row; the expected result is 0, 1, 2, 3 moved one column to the right.
    CopyBits(w.pm(), w.pm(), &from, &to, kSrcCopyMode, nullptr);
    for (int h = 1; h < 5; ++h)
        EXPECT_EQ(w.Argb(h, 0) & 0xFF, static_cast<uint32_t>(h - 1));
    CopyBits(w.pm(), w.pm(), &to, &from, kBlendMode, nullptr);  // general path, same rule
    EXPECT_EQ(PWError(), kErrNone);
}

TEST(GraphicsCopyBits, RefusesBrokenPixelMaps) {
    World ok(k32ARGBPixelFormat, 2, 2);
    Rect r{0, 0, 2, 2};
    // This handle holds a copy of the header, not of the pixels: its base address is that of ok.
    // The header can be spoiled and its handle disposed of while ok keeps its memory.
    PixMapHandle pm = reinterpret_cast<PixMapHandle>(NewHandleClear(sizeof(PixMap)));
    **pm = **ok.pm();
    (*pm)->rowBytes = 4;  // less than a row
    CopyBits(ok.pm(), pm, &r, &r, kSrcCopyMode, nullptr);
    // Two 32-bit pixels need 8 bytes a row, so 4 is refused. The row length is put right again
    // before the format is spoiled, so that the next refusal has a single cause.
    EXPECT_EQ(PWError(), kErrParam);
    (*pm)->rowBytes = 8;
    (*pm)->pixelFormat = FourCC("yuvs");
    CopyBits(ok.pm(), pm, &r, &r, kSrcCopyMode, nullptr);
    EXPECT_EQ(PWError(), kErrColorDepth);
    DisposeHandle(reinterpret_cast<Handle>(pm));
    CopyBits(nullptr, ok.pm(), &r, &r, kSrcCopyMode, nullptr);
    EXPECT_EQ(PWError(), kErrParam);
}

// --- StdPix -------------------------------------------------------------------------------------------

TEST(GraphicsStdPix, DrawsThroughTheMatrixWithMatteAndMask) {
    World src(k32ARGBPixelFormat, 4, 2);
    for (int v = 0; v < 2; ++v)
        for (int h = 0; h < 4; ++h)
            src.SetArgb(h, v, 0xFF000000u | static_cast<uint32_t>(v * 16 + h));
    Rect srcRect{0, 0, 2, 4};
    MatrixRecord m;

    World dst(k32ARGBPixelFormat, 10, 10);
    // StdPix takes no destination argument; it draws into the current port, so the world to draw
    // on is chosen by CurrentPort or SetGWorld throughout this test.
    CurrentPort cp(dst.w);
    // Translation and scaling by two.
    SetIdentityMatrix(&m);
    ScaleMatrix(&m, 2 << 16, 2 << 16, 0, 0);
    // Translation after scaling gives h' = 2h + 1 and v' = 2v + 2, so the 4 x 2 source covers
    // columns 1 to 8 and rows 2 to 5. Pixel (8, 5) goes back to column 3, row 1, which is 0x13.
    TranslateMatrix(&m, 1 << 16, 2 << 16);
    StdPix(src.pm(), &srcRect, &m, kSrcCopyMode, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(PWError(), kErrNone);
    EXPECT_EQ(dst.Argb(0, 2), 0xFFFFFFFFu);
    EXPECT_EQ(dst.Argb(1, 2), 0xFF000000u);
    EXPECT_EQ(dst.Argb(8, 5), 0xFF000013u);
    EXPECT_EQ(dst.Argb(9, 5), 0xFFFFFFFFu);
    EXPECT_EQ(dst.Argb(8, 6), 0xFFFFFFFFu);

    // A quarter turn: source (x, y) lands at (-y, x), moved right by 2.
    World turned(k32ARGBPixelFormat, 4, 4);
    // Switching directly is fine because cp remembers the port from before dst and restores that
    // one at the end.
    SetGWorld(turned.w, nullptr);
    SetIdentityMatrix(&m);
    RotateMatrix(&m, 90 << 16, 0, 0);
    TranslateMatrix(&m, 2 << 16, 0);
    StdPix(src.pm(), &srcRect, &m, kSrcCopyMode, nullptr, nullptr, nullptr, 0);
    // After the turn and the shift, source pixel (x, y) fills column 1 - y and row x. So (0, 1)
    // lands at (0, 0) and (3, 0) at (1, 3), while column 2 lies outside the image.
    EXPECT_EQ(turned.Argb(1, 0) & 0xFF, 0x00u);
    EXPECT_EQ(turned.Argb(0, 0) & 0xFF, 0x10u);
    EXPECT_EQ(turned.Argb(1, 3) & 0xFF, 0x03u);
    EXPECT_EQ(turned.Argb(2, 0), 0xFFFFFFFFu);

    // A grey matte: black draws, white does not, mid-grey mixes; and a mask cuts the last column.
    World matte(k8IndexedGrayPixelFormat, 4, 2);
    const uint8_t m0[4] = {255, 0, 127, 255};  // index 255 is black, 0 white
    std::memcpy(matte.Row(0), m0, 4);
    std::memcpy(matte.Row(1), m0, 4);
    World mixed(k32ARGBPixelFormat, 4, 2);
    mixed.FillArgb(0xFF0000FF);
    World red(k32ARGBPixelFormat, 4, 2);
    red.FillArgb(0xFFFF0000);
    SetGWorld(mixed.w, nullptr);
    Rgn mask(0, 0, 3, 2);
    // The null matrix stands for the identity. Column 3 has a black matte that would draw in full,
    // so its staying blue is due to the mask alone.
    StdPix(red.pm(), &srcRect, nullptr, kSrcCopyMode, mask.h, matte.pm(), &srcRect, 0);
    EXPECT_EQ(mixed.Argb(0, 0), 0xFFFF0000u);
    EXPECT_EQ(mixed.Argb(1, 1), 0xFF0000FFu);
    // Matte index 127 weighs the source by 127 / 255, giving red 0x7F and leaving blue 128, or
    // 0x80.
    EXPECT_EQ(mixed.Argb(2, 0), 0xFF7F0080u);
    EXPECT_EQ(mixed.Argb(3, 0), 0xFF0000FFu);  // masked off

    // A singular matrix draws nothing and says so.
    SetIdentityMatrix(&m);
    // With identity elsewhere, a zero here makes the determinant zero. Destination pixels then
    // cannot be mapped back to the source.
    m.matrix[0][0] = 0;
    StdPix(red.pm(), &srcRect, &m, kSrcCopyMode, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(PWError(), kErrParam);
}

TEST(GraphicsStdPix, IdentityMatchesCopyBitsForEveryMode) {
    World src(k32ARGBPixelFormat, 3, 3);
    // The largest product, 8 x 0x1D2B37 = 0xE959B8, stays within 24 bits, so the alpha remains
    // 0x80 for the nine pixels and the alpha mode has something to mix.
    for (int i = 0; i < 9; ++i)
        src.SetArgb(i % 3, i / 3, 0x80000000u | static_cast<uint32_t>(i * 0x1D2B37));
    Rect r{0, 0, 3, 3};
    const int16_t modes[] = {kSrcCopyMode, kBlendMode, kTransparentMode, kAddMaxMode,
                             kGraphicsModeStraightAlpha};
    for (int16_t mode : modes) {
        SCOPED_TRACE(mode);
        World a(k16BE555PixelFormat, 3, 3), b(k16BE555PixelFormat, 3, 3);
        // World a is current, so StdPix draws there, while CopyBits is given b explicitly. Both
        // take their back and op colours from a's port, which keeps the comparison fair.
        CurrentPort cp(a.w);
        StdPix(src.pm(), &r, nullptr, mode | kDitherCopyMode, nullptr, nullptr, nullptr, 0);
        CopyBits(src.pm(), b.pm(), &r, &r, mode | kDitherCopyMode, nullptr);
        for (int v = 0; v < 3; ++v)
            for (int h = 0; h < 3; ++h)
                EXPECT_EQ(a.Rgb555(h, v), b.Rgb555(h, v)) << h << "," << v;
    }
}

// --- PNG helper ---------------------------------------------------------------------------------------

TEST(GraphicsPng, ReadsWhatFfmpegWroteAsFfmpegDecodesIt) {
    for (const char* name : {"testsrc_rgb", "testsrc_rgba"}) {
        SCOPED_TRACE(name);
        std::string base = TestDataPath("/graphics/", name);
        RgbaImage img;
        std::string err;
        ASSERT_TRUE(vistrel::test::ReadPng(base + ".png", &img, &err)) << err;
        std::vector<uint8_t> argb = ReadBinaryFile(base + ".argb");
        // Besides being a check, equal sizes keep the loop below within both buffers.
        ASSERT_EQ(argb.size(), img.rgba.size());
        for (size_t i = 0; i < argb.size(); i += 4) {
            // The raw file stores A, R, G, B and the decoded image R, G, B, A, so each comparison
            // shifts the channel by one and alpha wraps to the end.
            ASSERT_EQ(argb[i], img.rgba[i + 3]) << i;
            ASSERT_EQ(argb[i + 1], img.rgba[i]) << i;
            ASSERT_EQ(argb[i + 2], img.rgba[i + 1]) << i;
            ASSERT_EQ(argb[i + 3], img.rgba[i + 2]) << i;
        }
    }
}

// A picture drawn with several formats and modes, written out for a person to look at and read back.
TEST(GraphicsPng, DrawnWorldRoundTrips) {
    // The canvas is filled with a gradient: h x 4 reaches 252 and v x 5 reaches 235, so both fit
    // in a byte and do not spill into the neighbouring channel.
    World canvas(k32ARGBPixelFormat, 64, 48);
    CurrentPort cp(canvas.w);
    for (int v = 0; v < 48; ++v)
        for (int h = 0; h < 64; ++h)
            canvas.SetArgb(
                h, v,
                0xFF000000u | static_cast<uint32_t>(h * 4) << 16 | static_cast<uint32_t>(v * 5) << 8 | 0x40);
    World tile(k16BE555PixelFormat, 8, 8);
    {
        // This scope ends before the drawing below so that the canvas is current again; OpColor
        // and StdPix act on the current port and would otherwise affect the tile.
        CurrentPort inner(tile.w);
        RGBColor yellow{0xFFFF, 0xFFFF, 0};
        RGBForeColor(&yellow);
        Rect all{0, 0, 8, 8};
        PaintRect(&all);
    }
    // The 8 x 8 tile is stretched to 24 x 16, three times across and twice down, so the blend also
    // goes through scaling from 16 to 32 bits.
    Rect tileRect{0, 0, 8, 8}, big{4, 4, 20, 28};
    RGBColor half{0x8000, 0x8000, 0x8000};
    OpColor(&half);
    CopyBits(tile.pm(), canvas.pm(), &tileRect, &big, kBlendMode, nullptr);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    ScaleMatrix(&m, 3 << 16, 3 << 16, 0, 0);
    // The turn is made about (4, 4) after the scaling, so that point is in scaled coordinates, not
    // the middle of the 24 x 24 tile. The translation comes last and is not rotated.
    RotateMatrix(&m, 30 << 16, 4 << 16, 4 << 16);
    TranslateMatrix(&m, 30 << 16, 14 << 16);
    StdPix(tile.pm(), &tileRect, &m, kSrcCopyMode, nullptr, nullptr, nullptr, 0);

    ScopedTempDir dir;
    std::string path = dir.path() + "/canvas.png";
    ASSERT_TRUE(vistrel::test::WritePng(path, canvas.pm()));
    // If the variable is set, a second copy goes to the path it names, because the temporary
    // directory is not meant to keep files. The result of that write is not tested.
    if (const char* keep = std::getenv("VISTREL_KEEP_PNG")) vistrel::test::WritePng(keep, canvas.pm());
    // The file ends with the end chunk and its check value, as other readers insist.
    const std::vector<uint8_t> file = ReadBinaryFile(path);
    const std::vector<uint8_t> end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    ASSERT_GE(file.size(), end.size());
    // The length check above is needed first: stepping back 12 bytes from the end of a shorter
    // file would be outside the vector. The cast keeps the offset signed.
    EXPECT_TRUE(std::equal(end.begin(), end.end(), file.end() - static_cast<long>(end.size())));
    RgbaImage back;
    ASSERT_TRUE(vistrel::test::ReadPng(path, &back));
    ASSERT_EQ(back.width, 64);
    ASSERT_EQ(back.height, 48);
    for (int v = 0; v < 48; ++v) {
        for (int h = 0; h < 64; ++h) {
            const uint8_t* p = &back.rgba[(v * 64 + h) * 4];
            // The decoder gives R, G, B, A bytes; they are put together in A, R, G, B order to
            // match what Argb reads from the world.
            uint32_t got = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            ASSERT_EQ(got, canvas.Argb(h, v)) << h << "," << v;
        }
    }
    // When ffmpeg is at hand it must decode our file to the same pixels.
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    std::string raw = dir.path() + "/canvas.argb";
    // The argb pixel format has the same byte order as the world's memory, and rawvideo adds no
    // header, so the output is exactly 64 x 48 x 4 = 12288 bytes. The quotes keep a path with
    // spaces in one piece.
    std::string cmd = "ffmpeg -v error -y -i '" + path + "' -f rawvideo -pix_fmt argb '" + raw + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<uint8_t> argb = ReadBinaryFile(raw);
    ASSERT_EQ(argb.size(), size_t{64 * 48 * 4});
    for (int i = 0; i < 64 * 48; ++i)
        ASSERT_EQ(LoadBE32(&argb[4 * i]), canvas.Argb(i % 64, i / 64)) << i;
}

}  // namespace

// MapRect: edges scaled by the sides' ratio about the rectangles' origins; an axis of zero source
// side stays (it would divide by zero).
TEST(MapRect, ScalesEachAxisAndKeepsOneOfZeroSide) {
    struct Case {
        Rect r, src, dst, want;
    };
    // Fields run top, left, bottom, right. In the first case heights go from 100 to 200 and widths
    // from 100 to 50, so v doubles (10 to 20, 30 to 60) and h halves (20 to 10, 40 to 20). In the
    // second the sizes are equal and the origin moves by -10. In the last, 30000 x 2 is past the
    // 16-bit range and stops at 32767.
    const Case cases[] = {
        {{10, 20, 30, 40}, {0, 0, 100, 100}, {0, 0, 200, 50}, {20, 10, 60, 20}},
        {{10, 20, 30, 40}, {10, 10, 20, 20}, {0, 0, 10, 10}, {0, 10, 20, 30}},
        {{10, 20, 30, 40}, {0, 0, 0, 100}, {0, 0, 50, 200}, {10, 40, 30, 80}},   // zero height: v stays
        {{10, 20, 30, 40}, {0, 0, 100, 0}, {0, 0, 50, 200}, {5, 20, 15, 40}},    // zero width: h stays
        {{0, 0, 30000, 30000}, {0, 0, 1, 1}, {0, 0, 2, 2}, {0, 0, 32767, 32767}},  // saturates
    };
    for (const Case& c : cases) {
        // MapRect changes its argument in place, so it is given a copy; the case table is const.
        Rect r = c.r;
        MapRect(&r, &c.src, &c.dst);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.bottom, c.want.bottom);
        EXPECT_EQ(r.right, c.want.right);
    }
}
