// The direct-colour bit buffers over the host's offscreen worlds: formats, depths and row bytes
// from the world, nested locks restoring the pixels' state, refusals, and a paint into a world
// read back through the host's pixel map.
#include <gtest/gtest.h>

#include "flash/bits/bit_buffer.h"
#include "flash/raster/edge_adder.h"
#include "flash/raster/raster.h"
#include "host/graphics/pixels_state.h"

namespace {

using namespace flash;

TEST(FlashBitBuffer, DirectWorlds) {
    struct Case {
        int depth, format, bytes;
    };
    // An odd width of 37 makes padding likely: 24-bit rows need at least 37 * 3 = 111 bytes. Row
    // bytes are tested as a minimum because the world may round them up.
    for (const Case& c : {Case{16, kVYPixelFormat555, 2}, Case{24, kVYPixelFormat24, 3}, Case{32, kVYPixelFormat32, 4}}) {
        for (int temp = 0; temp <= 1; ++temp) {
            CBitBuffer b;
            // The choice of memory has to be made before CreateBits allocates the world.
            b.useTempMemory = temp;
            ASSERT_TRUE(b.CreateBits(c.depth, nullptr, 37, 11)) << c.depth;
            EXPECT_EQ(b.pixelFormat, c.format);
            EXPECT_EQ(b.depth, c.depth);
            EXPECT_EQ(b.width, 37);
            EXPECT_EQ(b.height, 11);
            EXPECT_GE(b.rowBytes, 37 * c.bytes);
            EXPECT_EQ(b.bottomUp, 0);
            EXPECT_EQ(b.xOffset, 0);
            EXPECT_TRUE(b.BitsValid());
            // Creating the world and asking whether its bits are valid must leave no lock behind.
            EXPECT_EQ(b.lockCount, 0);
        }
    }
    // One buffer takes all the refusals in turn, so each must leave it empty and usable for the
    // next attempt.
    CBitBuffer refused;
    EXPECT_FALSE(refused.CreateBits(12, nullptr, 10, 10)) << "no such depth";
    EXPECT_FALSE(refused.CreateBits(32, nullptr, 0, 10));
    // 100000 is beyond 32767, the largest coordinate a Rect can hold.
    EXPECT_FALSE(refused.CreateBits(32, nullptr, 100000, 10));
    EXPECT_EQ(refused.gworld, nullptr);
    EXPECT_FALSE(refused.LockBits());
    EXPECT_FALSE(refused.BitsValid());
}

TEST(FlashBitBuffer, NestedLocksRestoreThePixelsState) {
    CBitBuffer b;
    ASSERT_TRUE(b.CreateBits(32, nullptr, 8, 8));
    PixMapHandle pm = GetGWorldPixMap(b.gworld);
    // Checked first, so that a locked state seen later can only come from the locks taken here.
    EXPECT_EQ(GetPixelsState(pm) & kGWorldPixelsLocked, 0u);
    ASSERT_TRUE(b.LockBits());
    ASSERT_TRUE(b.LockBits());
    EXPECT_NE(b.bits, nullptr);
    EXPECT_EQ(b.lockCount, 2);
    EXPECT_TRUE(PixelsLocked(pm));
    b.UnlockBits();
    EXPECT_TRUE(PixelsLocked(pm)) << "one lock still held";
    EXPECT_NE(b.bits, nullptr);
    b.UnlockBits();
    EXPECT_FALSE(PixelsLocked(pm));
    EXPECT_EQ(b.bits, nullptr);
    // A world locked by its owner stays locked after the buffer's own lock and unlock.
    LockPixels(pm);
    // The buffer has to remember the state it found and put that back on its last unlock. Plainly
    // unlocking there would end the owner's lock and fail the next check.
    ASSERT_TRUE(b.LockBits());
    b.UnlockBits();
    EXPECT_TRUE(PixelsLocked(pm));
    UnlockPixels(pm);
    // The pixel map belongs to the world, so pm must not be used after this call.
    b.FreeBits();
    EXPECT_EQ(b.gworld, nullptr);
    EXPECT_EQ(b.lockCount, 0);
}

TEST(FlashBitBuffer, PaintIntoAWorld) {
    CBitBuffer b;
    ASSERT_TRUE(b.CreateBits(32, nullptr, 20, 10));
    // The lock comes before Attach and lasts until the pixels are read, because bits and the base
    // address are only dependable while the pixels are locked.
    ASSERT_TRUE(b.LockBits());
    CRaster raster;
    ChunkAllocBase pool;
    pool.Init(sizeof(REdge), 16, 0, 2);
    RColor color{};
    color.SetUp(&raster);
    SetSolidColor(&color, MakeSRGB(10, 20, 30, 255));
    REdge* list = nullptr;
    // The adder takes edges from the pool and links them into list through the pointer it is
    // given. The pool must outlive the painting that walks that list.
    REdgeAdder adder;
    adder.edgeAlloc = &pool;
    adder.edges = &list;
    adder.color1 = &color;
    const SPOINT pts[4] = {{4, 2}, {12, 2}, {12, 8}, {4, 8}};
    // The modulo closes the outline: for k = 3 the line runs from point 3 back to point 0.
    for (int k = 0; k < 4; ++k) {
        CURVE c;
        CurveSetLine(&pts[k], &pts[(k + 1) % 4], &c);
        adder.AddCurve(&c);
    }
    raster.Attach(&b, nullptr, 1);
    EXPECT_EQ(raster.BitsValid(), 1);
    raster.BeginPaint();
    raster.AddEdges(list, &color, nullptr);
    raster.PaintBits();
    PixMapHandle pm = GetGWorldPixMap(b.gworld);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    const int32_t rb = VYGetPixMapHandleRowBytes(pm);
    // Row 5, column 6 lies within columns 4 to 12 and rows 2 to 8 of the rectangle. Pixels are 4
    // bytes in the order alpha, red, green, blue.
    const uint8_t* inside = base + 5 * rb + 6 * 4;
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[1], 10);
    EXPECT_EQ(inside[2], 20);
    EXPECT_EQ(inside[3], 30);
    // Same row, but column 14 is past the right edge at 12, so the background must show.
    const uint8_t* outside = base + 5 * rb + 14 * 4;
    EXPECT_EQ(outside[1], 255) << "the world starts white";
    b.UnlockBits();
}

}  // namespace
