// Bit buffers on the screen: worlds at the main device's depth, buffers drawing straight into a
// port's pixels (read back through the host's CopyBits), sharing between buffers, nested locks on
// a shared port, UpdateScreenBits keeping and dropping, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flash/bits/bit_buffer.h"
#include "flash/raster/edge_adder.h"
#include "flash/raster/raster.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/pixels_state.h"
#include "host/memory/memory.h"

namespace {

using namespace flash;

// Rect lists top, left, bottom, right, so this is 640 wide and 480 high.
constexpr Rect kScreen{0, 0, 480, 640};

// Restores the 32-bit 640 x 480 screen whatever a test laid out.
struct ScreenLayout {
    // Must be made before the ports and buffers that should see the new layout. The destructor
    // puts the 32-bit screen back even when an ASSERT leaves the test early, so later tests start
    // from the same screen.
    explicit ScreenLayout(OSType format) { EXPECT_EQ(VYSetMainDeviceLayout(&kScreen, format), kErrNone); }
    ~ScreenLayout() { VYSetMainDeviceLayout(&kScreen, k32ARGBPixelFormat); }
};

// Fills the rectangle (left, top)-(right, bottom), in the buffer's pixels, with an opaque colour.
void PaintRect(CBitBuffer* b, int left, int top, int right, int bottom, uint8_t r, uint8_t g, uint8_t bl) {
    // The caller must hold a lock on the buffer, since the raster writes through its bits. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    CRaster raster;
    ChunkAllocBase pool;
    pool.Init(sizeof(REdge), 16, 0, 2);
    RColor color{};
    color.SetUp(&raster);
    SetSolidColor(&color, MakeSRGB(r, g, bl, 255));
    REdge* list = nullptr;
    REdgeAdder adder;
    // Edges live in the local pool and the list points into it, so building and painting both have
    // to finish before this call returns.
    adder.edgeAlloc = &pool;
    adder.edges = &list;
    adder.color1 = &color;
    // Coordinates count from the buffer's top left corner, not the screen's, and may reach outside
    // it; painting cuts the shape at the buffer's edges.
    const SPOINT pts[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (int k = 0; k < 4; ++k) {
        CURVE c;
        CurveSetLine(&pts[k], &pts[(k + 1) % 4], &c);
        adder.AddCurve(&c);
    }
    raster.Attach(b, nullptr, 1);
    ASSERT_EQ(raster.BitsValid(), 1);
    raster.BeginPaint();
    raster.AddEdges(list, &color, nullptr);
    raster.PaintBits();
}

// The pixels of a 32-bit map over rect, through the host's CopyBits into a world of our own.
std::vector<uint32_t> ReadBack(PixMapHandle src, const Rect& rect) {
    // The probe has the size of rect but starts at (0, 0), so CopyBits moves the pixels without
    // scaling them.
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    const Rect local{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    GWorldPtr probe = nullptr;
    EXPECT_EQ(VYNewGWorld(&probe, k32ARGBPixelFormat, &local, nullptr, nullptr, 0), kErrNone);
    std::vector<uint32_t> out;
    // ASSERT can't be used in a function that returns a value, so a failed world gives an empty
    // vector, which the caller can tell by its size.
    if (!probe) return out;
    PixMapHandle pm = GetGWorldPixMap(probe);
    CopyBits(src, pm, &rect, &local, kSrcCopyMode, nullptr);
    const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    const int32_t rb = VYGetPixMapHandleRowBytes(pm);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Rows are stepped by the map's own row bytes, which may be larger than 4 * w.
            const uint8_t* p = base + y * rb + 4 * x;
            // Assembled byte by byte, so the value is 0xAARRGGBB whatever the byte order of the
            // machine.
            out.push_back(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
        }
    }
    DisposeGWorld(probe);
    return out;
}

TEST(FlashScreenBits, FormatsFollowTheScreen) {
    struct Case {
        OSType screen;
        // A buffer with its own world and one sharing a port report different formats only on the
        // 32-bit screen; at 16 and 8 bits they agree.
        int ownFormat, sharedFormat, depth;
    };
    // 50 pixels wide and 30 high, with its top left corner at column 20, row 10.
    const Rect r{10, 20, 40, 70};
    for (const Case& c : {Case{k32ARGBPixelFormat, kVYPixelFormat32, kVYPixelFormat32A, 32},
                          Case{k16BE555PixelFormat, kVYPixelFormat555, kVYPixelFormat555, 16},
                          Case{k8IndexedPixelFormat, kVYPixelFormat8, kVYPixelFormat8, 8}}) {
        ScreenLayout layout(c.screen);
        for (int temp = 0; temp <= 1; ++temp) {
            CBitBuffer own;
            own.useTempMemory = temp;
            ASSERT_TRUE(own.CreateScreenBits(&r)) << c.depth;
            EXPECT_EQ(own.pixelFormat, c.ownFormat) << c.depth;
            EXPECT_EQ(own.depth, c.depth);
            EXPECT_EQ(own.width, 50);
            EXPECT_EQ(own.height, 30);
            EXPECT_EQ(own.shared, 0);
            // At least 200 bytes at 32 bits, 100 at 16 and 50 at 8; the world may pad its rows.
            EXPECT_GE(own.rowBytes, 50 * c.depth / 8);
            EXPECT_EQ(own.colorInfo != nullptr, c.depth <= 8);
            EXPECT_TRUE(own.BitsValid());
        }
        // Made after the layout, so that its pixel map follows the screen format under test.
        CGrafPtr port = CreateNewPort();
        ASSERT_NE(port, nullptr);
        {
            // The inner scope ends the sharing buffer before its port is disposed of.
            CBitBuffer screen;
            ASSERT_TRUE(screen.ShareScreenBits(port, nullptr, &r));
            EXPECT_EQ(screen.pixelFormat, c.sharedFormat) << c.depth;
            EXPECT_EQ(screen.depth, c.depth);
            EXPECT_EQ(screen.shared, 1);
            EXPECT_EQ(screen.rowBytes, VYGetPixMapHandleRowBytes(GetPortPixMap(port)));
            EXPECT_EQ(screen.colorInfo != nullptr, c.depth <= 8);
            const auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetPortPixMap(port)));
            // Ten rows down and 20 pixels across, which is 80, 40 or 20 bytes at 32, 16 and 8
            // bits. The address is already set before the first lock.
            EXPECT_EQ(screen.bits, base + 10 * screen.rowBytes + 20 * c.depth / 8) << "the rectangle's first pixel";
            ASSERT_TRUE(screen.LockBits());
            EXPECT_EQ(screen.bits, base + 10 * screen.rowBytes + 20 * c.depth / 8);
            screen.UnlockBits();
        }
        DisposePort(port);
    }
}

TEST(FlashScreenBits, ASharedPortShowsExactlyThePixelsDrawn) {
    CGrafPtr port = CreateNewPort();
    ASSERT_NE(port, nullptr);
    PixMapHandle screenMap = GetPortPixMap(port);
    // Taken before drawing, as the reference for everything outside the shared rectangle.
    const std::vector<uint32_t> before = ReadBack(screenMap, kScreen);
    const Rect r{30, 50, 70, 130};  // 80 x 40 at (50, 30)
    CBitBuffer screen, own;
    ASSERT_TRUE(screen.ShareScreenBits(port, nullptr, &r));
    ASSERT_TRUE(own.CreateBits(32, nullptr, 80, 40));
    // The same scene into both: a square reaching past the buffer's left, top and bottom, and a bar.
    for (CBitBuffer* b : {&screen, &own}) {
        // The same coordinates serve both buffers because each counts from its own corner. The
        // offscreen copy then gives the expected picture for the screen.
        ASSERT_TRUE(b->LockBits());
        PaintRect(b, -10, -5, 30, 60, 200, 40, 10);
        PaintRect(b, 45, 12, 79, 17, 5, 120, 250);
        b->UnlockBits();
    }
    const std::vector<uint32_t> after = ReadBack(screenMap, kScreen);
    const std::vector<uint32_t> drawn = ReadBack(GetGWorldPixMap(own.gworld), Rect{0, 0, 40, 80});
    ASSERT_EQ(after.size(), before.size());
    ASSERT_EQ(drawn.size(), 80u * 40u);
    int changed = 0, wrong = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const size_t i = static_cast<size_t>(y) * 640 + x;
            const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            // A screen pixel inside maps to the drawing by subtracting the rectangle's corner:
            // (110, 44) is (60, 14) there. Outside it the earlier screen must be unchanged.
            const uint32_t want = inside ? drawn[static_cast<size_t>(y - r.top) * 80 + (x - r.left)] : before[i];
            wrong += after[i] != want;
            changed += after[i] != before[i];
        }
    }
    EXPECT_EQ(wrong, 0) << "the screen is the offscreen drawing inside the rectangle and untouched outside";
    // The square from (-10, -5) to (30, 60) is cut to 30 by 40, and the bar from (45, 12) to (79,
    // 17) is 34 by 5. They don't overlap, so 1200 + 170 = 1370 pixels change.
    EXPECT_EQ(changed, 30 * 40 + 34 * 5) << "both shapes reached the screen, cut at the rectangle";
    // Column 60, row 14 of the rectangle is inside the bar, whose colour 5, 120, 250 is 05 78 FA
    // in hexadecimal.
    EXPECT_EQ(after[static_cast<size_t>(30 + 14) * 640 + 50 + 60], 0xFF0578FAu);
    screen.FreeBits();
    EXPECT_TRUE(IsValidPort(port)) << "a shared port is never disposed";
    DisposePort(port);
}

TEST(FlashScreenBits, ABufferSharingAWorldSeesItsPixels) {
    const Rect whole{0, 0, 60, 100};
    CBitBuffer world, view;
    ASSERT_TRUE(world.CreateScreenBits(&whole));
    // 40 wide and 20 high, starting at the world's column 20, row 10.
    const Rect sub{10, 20, 30, 60};
    ASSERT_TRUE(view.ShareScreenBits(world.gworld, nullptr, &sub));
    EXPECT_EQ(view.pixelFormat, kVYPixelFormat32A);
    EXPECT_EQ(world.pixelFormat, kVYPixelFormat32);
    ASSERT_TRUE(world.LockBits());
    ASSERT_TRUE(view.LockBits());
    // Both buffers address the same memory, so the view's first pixel is the world's, 10 rows down
    // and 20 pixels of 4 bytes across.
    EXPECT_EQ(view.bits, world.bits + 10 * world.rowBytes + 20 * 4);
    // Drawn through the view, seen by the world at the view's place.
    PaintRect(&view, 0, 0, 10, 20, 90, 80, 70);
    // Reads the world's own coordinates through its bits, so it may be used only while the world
    // is locked.
    auto at = [&](int x, int y) {
        const uint8_t* p = world.bits + y * world.rowBytes + 4 * x;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    };
    // The view's 10 by 20 rectangle covers columns 20 to 29 and rows 10 to 29 of the world. These
    // two are its opposite corners, with 90, 80, 70 being 5A 50 46 in hexadecimal; the next four
    // lie just past its right, left, top and bottom edges.
    EXPECT_EQ(at(20, 10), 0xFF5A5046u);
    EXPECT_EQ(at(29, 29), 0xFF5A5046u);
    EXPECT_EQ(at(30, 10), 0xFFFFFFFFu);
    EXPECT_EQ(at(19, 10), 0xFFFFFFFFu);
    EXPECT_EQ(at(20, 9), 0xFFFFFFFFu);
    EXPECT_EQ(at(20, 30), 0xFFFFFFFFu);
    // Drawn through the world, seen through the view.
    PaintRect(&world, 25, 0, 100, 60, 1, 2, 3);
    // The world's rectangle starts at column 25, the view's column 5, so the view's column 0 is
    // not touched.
    EXPECT_EQ(view.bits[0], 0xFF) << "(20, 10) kept the view's drawing";
    EXPECT_EQ(view.bits[1], 90);
    const uint8_t* seen = view.bits + 5 * view.rowBytes + 4 * 10;  // the world's (30, 15)
    EXPECT_EQ(seen[1], 1);
    EXPECT_EQ(seen[2], 2);
    EXPECT_EQ(seen[3], 3);
    view.UnlockBits();
    world.UnlockBits();
    // Freeing a view only ends the sharing: the world and its pixels go on with their owner.
    view.FreeBits();
    EXPECT_TRUE(IsValidPort(world.gworld));
    EXPECT_TRUE(world.BitsValid());
    // The owner moving the shared rectangle past the world's pixels: nothing to lock.
    ASSERT_TRUE(view.ShareScreenBits(world.gworld, nullptr, &sub));
    view.sharedLeft = 61;  // 61 + 40 > 100
    EXPECT_FALSE(view.LockBits());
    // 60 + 40 = 100 ends exactly at the world's right edge, which is still allowed.
    view.sharedLeft = 60;
    EXPECT_TRUE(view.BitsValid());
}

// A shared rectangle starting inside a byte of a 1-, 2- or 4-bit map: painting all of it changes
// exactly its pixels, not the ones before it in its first byte nor any after its end.
TEST(FlashScreenBits, IndexedRectanglesStartingInsideAByte) {
    for (const int depth : {1, 2, 4}) {
        // These columns start within a byte at 1 and 2 bits. At 4 bits column 6 begins a byte, so
        // the case without an offset is covered too.
        for (const int left : {1, 3, 5, 6}) {
            CBitBuffer world;
            ASSERT_TRUE(world.CreateBits(depth, nullptr, 24, 6));
            PixMapHandle pm = GetGWorldPixMap(world.gworld);
            // Reads one palette index straight from the map, leftmost pixel in the top bits. For 2
            // bits and x = 5, bit 10 is in byte 1, and the shift is 8 - 2 - 2 = 4.
            const auto index = [&](int x, int y) {
                const auto* row = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * VYGetPixMapHandleRowBytes(pm);
                const int bit = x * depth;
                return row[bit / 8] >> (8 - depth - bit % 8) & ((1 << depth) - 1);
            };
            std::vector<int> before;
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 24; ++x) before.push_back(index(x, y));
            // 11 pixels wide and 4 rows high. The right edge is at most 6 + 11 = 17 of 24 columns,
            // so there are untouched pixels on all four sides to check.
            const Rect r{1, static_cast<int16_t>(left), 5, static_cast<int16_t>(left + 11)};
            CBitBuffer view;
            ASSERT_TRUE(view.ShareScreenBits(world.gworld, nullptr, &r));
            ASSERT_TRUE(view.LockBits());
            // The offset counts pixels, not bits, into the first byte: at 2 bits and column 6, 12
            // % 8 = 4 bits, so 2 pixels.
            EXPECT_EQ(view.xOffset, left * depth % 8 / depth);
            // The shape reaches past the view on each side, so what stops it at the rectangle's
            // edges is the view's own clipping, including within shared bytes.
            PaintRect(&view, -4, -4, 40, 40, 0, 0, 0);
            view.UnlockBits();
            int wrong = 0;
            for (int y = 0; y < 6; ++y) {
                for (int x = 0; x < 24; ++x) {
                    const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                    const int was = before[static_cast<size_t>(y) * 24 + x];
                    // Inside, a pixel that kept its old index is an error; outside, one that lost
                    // it is. The test therefore needs black to differ from the index the world
                    // starts with.
                    wrong += inside ? index(x, y) == was : index(x, y) != was;
                }
            }
            EXPECT_EQ(wrong, 0) << depth << " bits from column " << left;
            view.FreeBits();
            // A freed buffer must not carry the offset over to the bits it takes next.
            EXPECT_EQ(view.xOffset, 0);
        }
    }
}

TEST(FlashScreenBits, SharedLocksNestAndBalance) {
    CGrafPtr port = CreateNewPort();
    ASSERT_NE(port, nullptr);
    PixMapHandle pm = GetPortPixMap(port);
    const Rect r{0, 0, 8, 8};
    {
        CBitBuffer b;
        ASSERT_TRUE(b.ShareScreenBits(port, nullptr, &r));
        // Sharing by itself takes no lock on the port's pixels.
        EXPECT_FALSE(PixelsLocked(pm));
        ASSERT_TRUE(b.LockBits());
        // Kept to show that nested locks and the first unlock leave the address unchanged.
        uint8_t* first = b.bits;
        ASSERT_TRUE(b.LockBits());
        EXPECT_EQ(b.lockCount, 2);
        EXPECT_TRUE(PixelsLocked(pm));
        b.UnlockBits();
        EXPECT_TRUE(PixelsLocked(pm)) << "one lock still held";
        EXPECT_EQ(b.bits, first);
        b.UnlockBits();
        EXPECT_FALSE(PixelsLocked(pm));
        EXPECT_EQ(b.bits, nullptr);
        b.UnlockBits();  // one too many: no effect
        EXPECT_EQ(b.lockCount, 0);
        // Freed while locked: the port's pixel state comes back, the port stays.
        ASSERT_TRUE(b.LockBits());
        // Both locks' worth of bookkeeping is gone by now but one new lock is held, and FreeBits
        // has to end it without a matching unlock.
        b.FreeBits();
        EXPECT_FALSE(PixelsLocked(pm));
        EXPECT_EQ(b.gworld, nullptr);
        EXPECT_EQ(b.shared, 0);
        // The buffer can share again after FreeBits. This time it is left locked, so its
        // destructor has to restore the port's pixel state.
        ASSERT_TRUE(b.ShareScreenBits(port, nullptr, &r));
        ASSERT_TRUE(b.LockBits());
    }  // destroyed while locked
    EXPECT_FALSE(PixelsLocked(pm));
    EXPECT_TRUE(IsValidPort(port));
    DisposePort(port);
}

TEST(FlashScreenBits, UpdateScreenBitsKeepsOnlyWhatStillFits) {
    const Rect r{20, 30, 60, 90};
    CBitBuffer b;
    ASSERT_TRUE(b.CreateScreenBits(&r));
    // Remembered so that the next update can be shown to keep this very world and not an equal new
    // one.
    GWorldPtr world = b.gworld;
    ASSERT_TRUE(b.LockBits());
    PaintRect(&b, 0, 0, 60, 40, 9, 8, 7);
    b.UnlockBits();
    EXPECT_TRUE(b.UpdateScreenBits(&r));
    EXPECT_EQ(b.gworld, world) << "kept as it was";
    ASSERT_TRUE(b.LockBits());
    EXPECT_EQ(b.bits[1], 9) << "the pixels kept";
    b.UnlockBits();

    struct Drop {
        const char* what;
        // The original is 60 by 40. The first update is one row higher, the second has the same
        // size one row lower, and the third has no area.
        Rect update;
    };
    for (const Drop& d : {Drop{"another size", Rect{20, 30, 61, 90}}, Drop{"moved", Rect{21, 30, 61, 90}},
                          Drop{"empty", Rect{20, 30, 20, 30}}}) {
        // A refused update drops the world, so each case needs a fresh buffer.
        CBitBuffer c;
        ASSERT_TRUE(c.CreateScreenBits(&r));
        EXPECT_FALSE(c.UpdateScreenBits(&d.update)) << d.what;
        EXPECT_EQ(c.gworld, nullptr) << d.what;
        EXPECT_FALSE(c.LockBits()) << d.what;
    }
    // A null rectangle is refused like an unsuitable one and drops the world as well.
    EXPECT_FALSE(b.UpdateScreenBits(nullptr));
    EXPECT_EQ(b.gworld, nullptr);

    // The device's inverse table: a seed other than the recorded one drops the bits.
    ASSERT_TRUE(b.CreateScreenBits(&r));
    Handle table = NewHandleClear(sizeof(ITab));
    ASSERT_NE(table, nullptr);
    reinterpret_cast<ITab*>(*table)->iTabSeed = 77;
    (*b.device)->gdITable = table;  // the world's device owns it from here
    // The seed is recorded when the buffer reads its world, so it is read again after the table
    // has been put in place.
    ASSERT_TRUE(b.InitFromGWorld());
    EXPECT_EQ(b.deviceSeed, 77);
    EXPECT_TRUE(b.UpdateScreenBits(&r));
    // Only the seed changes; rectangle and depth still match, so the refusal below can come from
    // nothing else.
    reinterpret_cast<ITab*>(*table)->iTabSeed = 78;
    EXPECT_FALSE(b.UpdateScreenBits(&r));
    EXPECT_EQ(b.gworld, nullptr);

    // The screen's depth changed under the buffer.
    ASSERT_TRUE(b.CreateScreenBits(&r));
    {
        // The buffer's world was made for 32 bits, and this scope puts the screen at 16.
        ScreenLayout layout(k16BE555PixelFormat);
        EXPECT_FALSE(b.UpdateScreenBits(&r));
        EXPECT_EQ(b.gworld, nullptr);
        // The same buffer can be made anew after the drop and then follows the new depth.
        ASSERT_TRUE(b.CreateScreenBits(&r));
        EXPECT_EQ(b.depth, 16);
        EXPECT_TRUE(b.UpdateScreenBits(&r));
    }
}

TEST(FlashScreenBits, ASharedPortIsNeverLaidOutByTheBuffer) {
    CGrafPtr port = CreateNewPort();
    ASSERT_NE(port, nullptr);
    PixMapHandle pm = GetPortPixMap(port);
    const Rect r{100, 200, 150, 300};
    CBitBuffer b;
    ASSERT_TRUE(b.ShareScreenBits(port, nullptr, &r));
    // Recorded after sharing, so the update that follows can be shown not to move or replace the
    // port's pixels.
    const Ptr base = GetPixBaseAddr(pm);
    EXPECT_TRUE(b.UpdateScreenBits(&r));
    EXPECT_EQ(b.gworld, port);
    EXPECT_EQ(GetPixBaseAddr(pm), base) << "the port's pixels stay";
    // The port keeps its full-screen bounds although the buffer covers only 100 by 50 pixels of
    // it.
    EXPECT_TRUE(EqualRect(&(*pm)->bounds, &kScreen));
    {
        // The screen laid out anew at another depth: the recorded row bytes no longer describe it,
        // so the buffer neither locks nor keeps it.
        ScreenLayout layout(k16BE555PixelFormat);
        EXPECT_FALSE(b.LockBits());
        // The failed lock leaves the port attached; it is this update that lets go of it, without
        // disposing of it.
        EXPECT_FALSE(b.UpdateScreenBits(&r));
        EXPECT_EQ(b.gworld, nullptr);
        EXPECT_TRUE(IsValidPort(port));
    }
    DisposePort(port);
}

TEST(FlashScreenBits, BadRectanglesAreRefusedWithAStatus) {
    CGrafPtr port = CreateNewPort();
    ASSERT_NE(port, nullptr);
    struct Case {
        const char* what;
        Rect r;
    };
    for (const Case& c : {Case{"empty", Rect{10, 10, 10, 20}}, Case{"inverted", Rect{10, 20, 5, 30}},
                          Case{"too many pixels", Rect{0, 0, 32767, 32767}}}) {
        CBitBuffer b;
        // Cleared first, so the status read afterwards must come from this call.
        LMSetPWErr(kErrNone);
        EXPECT_FALSE(b.CreateScreenBits(&c.r)) << c.what;
        EXPECT_EQ(PWError(), kErrParam) << c.what;
        EXPECT_EQ(b.gworld, nullptr) << c.what;
        // The same buffer tries again with the other kind of memory, which must refuse the
        // rectangle too.
        b.useTempMemory = 1;
        EXPECT_FALSE(b.CreateScreenBits(&c.r)) << c.what;
        EXPECT_EQ(b.gworld, nullptr) << c.what;
    }
    // Sharing can't go past existing pixels, so besides empty and inverted rectangles, those one
    // pixel over the 640 by 480 map are refused: right edge 641, bottom edge 481, left edge -1.
    // Nothing is cut to fit.
    for (const Case& c : {Case{"empty", Rect{10, 10, 10, 20}}, Case{"inverted", Rect{10, 20, 5, 30}},
                          Case{"past the right", Rect{0, 600, 10, 641}}, Case{"past the bottom", Rect{470, 0, 481, 8}},
                          Case{"left of the map", Rect{0, -1, 8, 8}}, Case{"above the map", Rect{-3, 0, 8, 8}}}) {
        CBitBuffer b;
        LMSetPWErr(kErrNone);
        EXPECT_FALSE(b.ShareScreenBits(port, nullptr, &c.r)) << c.what;
        EXPECT_EQ(PWError(), kErrParam) << c.what;
        EXPECT_EQ(b.gworld, nullptr) << c.what;
        EXPECT_EQ(b.bits, nullptr) << c.what;
        EXPECT_FALSE(b.LockBits()) << c.what;
    }
    const Rect fine{0, 0, 8, 8};
    CBitBuffer b;
    EXPECT_FALSE(b.ShareScreenBits(nullptr, nullptr, &fine));
    EXPECT_FALSE(b.ShareScreenBits(port, nullptr, nullptr));
    EXPECT_FALSE(b.CreateScreenBits(nullptr));
    // Edges of exactly 640 and 480 are allowed, since right and bottom are exclusive. The buffer
    // also still works after the refusals before it.
    EXPECT_TRUE(b.ShareScreenBits(port, nullptr, &kScreen)) << "the whole screen";
    EXPECT_TRUE(b.BitsValid());
    // The buffer lets go of the port before the port is disposed of.
    b.FreeBits();
    DisposePort(port);
}

}  // namespace
