// The entries beside FEQTransformImage: pixel maps with bounds of their own, offscreen worlds, host
// matrices on pixel edges (a quarter turn equal to ffmpeg's transpose), and the polygon fills in one scan
// (in bands or line by line) and frame by frame in the polyhedral environment.
#include "codecs/base/raw/transform/transfer_entries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/base/raw/transform/transform_entry.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/support/temp_dir.h"

namespace raw {
namespace {

// A pixel map together with the memory it describes. baseAddr points into pixels, so whoever
// replaces that vector must set baseAddr again, and a copied Map would still point at the pixels
// of the one it was copied from.
struct Map {
    std::vector<uint8_t> pixels;
    PixMap pm{};
    Map(int16_t top, int16_t left, int16_t w, int16_t h, uint32_t format, std::mt19937* rng = nullptr) {
        // Format 40 is stored in one byte per pixel like 8, so it cannot be divided by 8 as the
        // others are; pixelSize then becomes 8.
        const int32_t bytes = format == 40 ? 1 : static_cast<int32_t>(format) / 8;
        pixels.assign(static_cast<size_t>(w) * h * bytes, 0);
        // Without a generator the pixels stay zero, which suits a destination.
        if (rng != nullptr)
            for (auto& b : pixels)
                b = static_cast<uint8_t>((*rng)());
        pm.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        pm.rowBytes = w * bytes;
        pm.bounds = Rect{top, left, static_cast<int16_t>(top + h), static_cast<int16_t>(left + w)};
        pm.pixelFormat = format;
        pm.pixelSize = static_cast<int16_t>(bytes * 8);
    }
};

const float kTurn[9] = {0.9f, 0.3f, 0.0003f, -0.3f, 0.9f, 0.0006f, 4.0f, 2.0f, 1.0f};

TEST(TransferEntries, PixelMapsTakeTheirOwnCoordinates) {
    // A pixel map whose bounds start at (7, -3) draws what the same pixels draw from (0, 0) with the
    // rectangles moved alike.
    std::mt19937 rng(1);
    Map src(7, -3, 21, 15, 32, &rng), dst(-5, 11, 26, 19, 32), plain(0, 0, 26, 19, 32);
    // These are the full bounds of the two maps: 7 + 15 = 22 and -3 + 21 = 18 for the source, -5 +
    // 19 = 14 and 11 + 26 = 37 for the destination.
    const Rect srcRect{7, -3, 22, 18}, dstRect{-5, 11, 14, 37};
    ASSERT_EQ(FEQTransferImagePM(&src.pm, &srcRect, &dst.pm, &dstRect, 1, kTurn, nullptr, nullptr, nullptr),
              kErrNone);
    // The same call on bases where pixel (0, 0) of each map's coordinates would lie.
    const uint8_t* srcBase = src.pixels.data() - 7 * src.pm.rowBytes + 3 * 4;
    uint8_t* dstBase = plain.pixels.data() + 5 * dst.pm.rowBytes - 11 * 4;
    ASSERT_EQ(FEQTransformImage(srcBase, src.pm.rowBytes, &srcRect, 32, dstBase, dst.pm.rowBytes, &dstRect,
                                32, nullptr, 1, kTurn, nullptr, nullptr, nullptr),
              kErrNone);
    EXPECT_EQ(plain.pixels, dst.pixels);
    // Two untouched pictures would be equal as well, so at least one byte must have been drawn.
    EXPECT_NE(std::count(dst.pixels.begin(), dst.pixels.end(), 0), static_cast<ptrdiff_t>(dst.pixels.size()));
    // With equal bounds the identity copies pixel for pixel.
    Map copy(7, -3, 21, 15, 32);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_EQ(
        FEQTransferImagePM(&src.pm, &srcRect, &copy.pm, &srcRect, 0, identity, nullptr, nullptr, nullptr),
        kErrNone);
    EXPECT_EQ(copy.pixels, src.pixels);
    // The other name draws the same.
    Map again(-5, 11, 26, 19, 32);
    ASSERT_EQ(
        FEQTransferImageAlpha(&src.pm, &srcRect, &again.pm, &dstRect, 1, kTurn, nullptr, nullptr, nullptr),
        kErrNone);
    EXPECT_EQ(again.pixels, dst.pixels);
    // Formats the engine does not draw.
    src.pm.pixelFormat = 0;
    // Format and depth are both overwritten, so neither describes the 32-bit pixels any longer.
    // The source map is spoilt by this, and the check therefore comes last.
    src.pm.pixelSize = 4;
    EXPECT_EQ(FEQTransferImagePM(&src.pm, &srcRect, &dst.pm, &dstRect, 0, kTurn, nullptr, nullptr, nullptr),
              kErrParam);
}

TEST(TransferEntries, HostMatrixOnPixelEdgesTurnsAsFfmpegsTranspose) {
    // The host's clockwise quarter turn of a 61 x 37 frame maps pixel edges: (x, y) to (37 - y, x).
    std::vector<uint8_t> bytes =
        ReadBinaryFile(std::string(VISTREL_TEST_DATA "/codecs/raw/transform/src_61x37.argb"));
    const std::vector<uint8_t> want =
        ReadBinaryFile(std::string(VISTREL_TEST_DATA "/codecs/raw/transform/clock_37x61.argb"));
    // The file's bytes are about to be read as 61 x 37 pixels of 4 bytes, 9028 in all, so a
    // shorter file has to stop the test here.
    ASSERT_EQ(bytes.size(), 61u * 37 * 4);
    Map src(0, 0, 61, 37, 32), dst(0, 0, 37, 61, 32);
    src.pixels = bytes;
    // Assigning the vector may move its storage, so the map is pointed at it again.
    src.pm.baseAddr = reinterpret_cast<Ptr>(src.pixels.data());
    // The first two columns are 16.16 and the last is 2.30, where 0x40000000 is one. A point is a
    // row multiplied from the left, giving x' = 37 - y and y' = x. The source pixel at (0, 0)
    // spans y from 0 to 1, so it lands between x' 36 and 37, in the last column of the first row.
    const MatrixRecord turn{{{0, 0x10000, 0}, {-0x10000, 0, 0}, {37 << 16, 0, 0x40000000}}};
    const Rect srcRect{0, 0, 37, 61}, dstRect{0, 0, 61, 37};
    ASSERT_EQ(FEXTransformImage(&src.pm, &srcRect, &dst.pm, &dstRect, &turn, 0, nullptr, nullptr, nullptr),
              kErrNone);
    EXPECT_EQ(dst.pixels, want);
    // The identity copies exactly.
    const MatrixRecord identity{{{0x10000, 0, 0}, {0, 0x10000, 0}, {0, 0, 0x40000000}}};
    Map same(0, 0, 61, 37, 32);
    ASSERT_EQ(
        FEXTransformImage(&src.pm, &srcRect, &same.pm, &srcRect, &identity, 0, nullptr, nullptr, nullptr),
        kErrNone);
    EXPECT_EQ(same.pixels, bytes);
}

// Drawing from world to world is compared with the same drawing between plain buffers. The rows of
// a world may be longer than its pixels, so they are gone through by rowBytes and copied one at a
// time into packed rows of 64 and 96 bytes.
TEST(TransferEntries, OffscreenWorldsWholePorts) {
    const Rect sr{0, 0, 12, 16}, dr{0, 0, 20, 24};
    GWorldPtr a = nullptr, b = nullptr;
    ASSERT_EQ(NewGWorld(&a, 32, &sr, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(NewGWorld(&b, 32, &dr, nullptr, nullptr, 0), kErrNone);
    PixMapHandle ap = GetGWorldPixMap(a), bp = GetGWorldPixMap(b);
    std::mt19937 rng(9);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x)
            StoreBE32(reinterpret_cast<uint8_t*>((*ap)->baseAddr) + y * (*ap)->rowBytes + x * 4, rng());
    const float m[9] = {1.2f, 0.2f, 0, -0.2f, 1.2f, 0, 5, 1, 1};
    ASSERT_EQ(FEQTransferImageGW(a, b, 1, m), kErrNone);
    Map want(0, 0, 24, 20, 32);
    std::vector<uint8_t> src(16 * 12 * 4);
    for (int32_t y = 0; y < 12; ++y)
        std::memcpy(src.data() + y * 64, reinterpret_cast<uint8_t*>((*ap)->baseAddr) + y * (*ap)->rowBytes,
                    64);
    // What the world held before (white) stays outside the drawn polygon.
    for (int32_t y = 0; y < 20; ++y)
        std::memcpy(want.pixels.data() + y * 96,
                    reinterpret_cast<uint8_t*>((*bp)->baseAddr) + y * (*bp)->rowBytes, 96);
    // The plain destination starts at 0xFF to match the white a new world holds; otherwise the
    // pixels outside the polygon would differ.
    std::vector<uint8_t> fresh(want.pixels.size(), 0xFF);
    const Rect s0{0, 0, 12, 16}, d0{0, 0, 20, 24};
    ASSERT_EQ(FEQTransformImage(src.data(), 64, &s0, 32, fresh.data(), 96, &d0, 32, nullptr, 1, m, nullptr,
                                nullptr, nullptr),
              kErrNone);
    EXPECT_EQ(want.pixels, fresh);
    DisposeGWorld(a);
    DisposeGWorld(b);
    EXPECT_EQ(FEQTransferImageGW(nullptr, b, 0, m), kErrParam);
}

// Two polygons from two sources (of different formats) side by side, one of them a triangle of its own.
struct TwoFaces {
    // The generator is declared before the two maps because their initialisers draw from it, and
    // members are initialised in order of declaration. The polygons point at the maps and the
    // triangle inside this object, so it has to stay where it was built.
    std::mt19937 rng{17};
    Map left{0, 0, 13, 11, 32, &rng};
    Map right{0, 0, 9, 14, 24, &rng};
    // Three corners as x, y pairs in the right map's own coordinates, within its 9 x 14 pixels.
    const double triangle[6] = {0, 0, 8, 2, 3, 13};
    FEQPolygon faces[2];
    TwoFaces() {
        // No points and a count of 0 mean the polygon is the source rectangle itself; the second
        // one passes three corners instead.
        faces[0] =
            FEQPolygon{&left.pm, Rect{0, 0, 11, 13}, {1, 0.1f, 0, -0.1f, 1, 0, 1, 2, 1}, nullptr, 0, nullptr};
        faces[1] = FEQPolygon{&right.pm, Rect{0, 0, 14, 9}, {1.1f, 0, 0.002f, 0.2f, 1, 0, 17, 3, 1}, nullptr,
                              3,         triangle};
    }
};

TEST(TransferEntries, PolygonsInOneScanEqualEachAlone) {
    TwoFaces t;
    const Rect dr{0, 0, 20, 32};
    Map together(0, 0, 32, 20, 32), alone(0, 0, 32, 20, 32), lineByLine(0, 0, 32, 20, 32);
    ASSERT_EQ(FEQTransferPolygons(2, t.faces, &together.pm, &dr, 0), kErrNone);
    ASSERT_EQ(FEQTransferPolygons(1, &t.faces[0], &alone.pm, &dr, 0), kErrNone);
    // The second polygon is drawn into the same map over the first. They do not overlap, the left
    // one ending by x = 14 and the right one starting at 17, so the order of drawing cannot show.
    ASSERT_EQ(FEQTransferPolygons(1, &t.faces[1], &alone.pm, &dr, 0), kErrNone);
    EXPECT_EQ(together.pixels, alone.pixels);
    // The flag in the operation word changes how the scan proceeds, not what it draws.
    ASSERT_EQ(FEQTransferPolygons(2, t.faces, &lineByLine.pm, &dr, kFXOpWordLineByLine), kErrNone);
    EXPECT_EQ(lineByLine.pixels, together.pixels);
    // Refusals.
    EXPECT_EQ(FEQTransferPolygons(0, t.faces, &together.pm, &dr, 0), kErrParam);
    // Only two polygons exist in the array, so this count has to be turned down before any of them
    // is read.
    EXPECT_EQ(FEQTransferPolygons(kFEQMaxPolygons + 1, t.faces, &together.pm, &dr, 0), kErrMemFull);
    // The rectangle lies wholly outside the 32 x 20 map, which is reported by a status of its own
    // and not as a bad parameter.
    const Rect away{100, 100, 120, 130};
    EXPECT_EQ(FEQTransferPolygons(2, t.faces, &together.pm, &away, 0), kErrCodecNothingToDraw);
}

// The life of an environment is setup, then begin, render and end for each frame, then teardown.
// Rendering is accepted between begin and end, and for no more polygons than begin was told of.
TEST(TransferEntries, PolyhedralFramesGrowTheBlockAndLockItBetweenBeginAndEnd) {
    TwoFaces t;
    const Rect dr{0, 0, 20, 32};
    Map frame(0, 0, 32, 20, 32), want(0, 0, 32, 20, 32);
    ASSERT_EQ(FEQTransferPolygons(2, t.faces, &want.pm, &dr, 0), kErrNone);
    FEQPolyhedralEnvironment* env = nullptr;
    ASSERT_EQ(FEQSetupPolyhedralEnvironment(&env, &frame.pm, &dr, 0), kErrNone);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(FEQRenderFramePolyhedralEnvironment(env, 1, t.faces), kErrParam);  // outside a frame
    // The environment is used for a frame of one polygon and then for one of two, so the second
    // begin has to make do with a block first sized for less.
    for (int32_t faces : {1, 2}) {
        // The frame is cleared so that nothing of the previous round remains, and the comparison
        // after the loop judges the two-polygon frame alone.
        std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
        ASSERT_EQ(FEQBeginFramePolyhedralEnvironment(env, faces), kErrNone);
        // The block is a relocatable handle. While a frame is open it must stay locked, as
        // pointers into it would go stale if it moved; end unlocks it again.
        EXPECT_TRUE(HGetState(env->block) & kHandleLockedBit);
        const Size grown = GetHandleSize(env->block);
        EXPECT_GT(grown, 0);
        // In the second round this asks for three polygons where the array has two, so the count
        // must be checked before the polygons are touched.
        EXPECT_EQ(FEQRenderFramePolyhedralEnvironment(env, faces + 1, t.faces),
                  kErrParam);  // more than begun
        ASSERT_EQ(FEQRenderFramePolyhedralEnvironment(env, faces, t.faces), kErrNone);
        ASSERT_EQ(FEQEndFramePolyhedralEnvironment(env), kErrNone);
        EXPECT_FALSE(HGetState(env->block) & kHandleLockedBit);
    }
    EXPECT_EQ(frame.pixels, want.pixels);
    FEQTearDownPolyhedralEnvironment(env);
}

}  // namespace
}  // namespace raw
