// The implode and explode through a decompression sequence from small sources whose every pixel names
// its source and place, against the radial map worked out in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/implode/implode_effect.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/effects/components/mixing/mixing_fixture.h"

namespace {

using mixing_test::Description;
using mixing_test::RawDescription;
using mixing_test::Size2;

// Runs once before the first test, so the components are registered by the time a sequence looks
// for one. A fatal failure here keeps the tests from running.
class Registered : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
// Initialising this constant adds the environment before main starts the tests. GoogleTest takes
// ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new Registered);

// The effect drawn once at an accuracy into a 32-bit world of `s`, from 32-bit sources.
std::vector<uint8_t> Render(OSType type, const Description& d, Size2 s, const std::vector<uint8_t>& a,
                            const std::vector<uint8_t>& b, CodecQ accuracy = kCodecNormalQuality) {
    // The checks in this function are EXPECTs because ASSERT cannot be used in a function that
    // returns a value.
    std::vector<uint8_t> out;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(ICMMakeImageDescriptionForEffect(type, &desc), kErrNone);
    // The size goes into the description as big-endian 16-bit fields, and has to be there before
    // the sequence begins with it.
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(s.w));
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(s.h));
    const Rect bounds{0, 0, static_cast<int16_t>(s.h), static_cast<int16_t>(s.w)};
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    ImageSequence seq = 0;
    const int32_t size = static_cast<int32_t>(GetHandleSize(d.c));
    EXPECT_EQ(DecompressSequenceBeginS(&seq, desc, *d.c, size, world, nullptr, nullptr, nullptr, 0, nullptr,
                                       0, accuracy, nullptr),
              kErrNone);
    // One raw description serves both sources, since they have the same size as the world. It is
    // disposed after the sequence has ended.
    ImageDescriptionHandle raw = RawDescription(s);
    const std::vector<uint8_t>* sources[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        CDSequenceDataSourcePtr src = nullptr;
        // Sources are numbered from 1: the first, `a`, gets name 0 and number 1, and `b` gets name
        // 1 and number 2.
        EXPECT_EQ(CDSequenceNewDataSource(seq, &src, kVYEffectRawSourceName[i], static_cast<int16_t>(i + 1),
                                          raw, nullptr, nullptr),
                  kErrNone);
        // The pointer is to the caller's vector, which outlives the sequence because both are
        // finished with inside this call.
        EXPECT_EQ(CDSequenceSetSourceData(src, const_cast<uint8_t*>(sources[i]->data()),
                                          static_cast<int32_t>(sources[i]->size())),
                  kErrNone);
    }
    EXPECT_EQ(DecompressSequenceFrameS(seq, *d.c, size, 0, nullptr, nullptr), kErrNone);
    PixMapHandle pm = GetGWorldPixMap(world);
    for (int y = 0; y < s.h; ++y) {
        // Rows are found by rowBytes, which may be wider than the pixels. Copying s.w * 4 bytes
        // from each packs the result, so it can be compared directly with Marked's output.
        const uint8_t* row =
            reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + static_cast<ptrdiff_t>(y) * (*pm)->rowBytes;
        out.insert(out.end(), row, row + s.w * 4);
    }
    // The sequence draws into the world, so it ends before the world is disposed.
    CDSequenceEnd(seq);
    DisposeGWorld(world);
    DisposeHandle(desc);
    DisposeHandle(raw);
    return out;
}

// Alpha 0xFF, red the source's mark, green the column, blue the row.
std::vector<uint8_t> Marked(Size2 s, uint8_t mark) {
    // Column and row take one byte each, so a side must not exceed 256. Pixel (5, 3) of a source
    // marked 0x40 is FF 40 05 03.
    std::vector<uint8_t> v;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            v.insert(v.end(), {0xFF, mark, static_cast<uint8_t>(x), static_cast<uint8_t>(y)});
    return v;
}

// What one drawn pixel says about itself: which source it came from and the place it had there.
struct Px {
    uint8_t mark, x, y;
};
// Skips the alpha byte at p[0]. The place is not range-checked, so x and y must lie inside `s`.
Px At(const std::vector<uint8_t>& v, Size2 s, int x, int y) {
    const uint8_t* p = &v[(y * s.w + x) * 4];
    return {p[1], p[2], p[3]};
}

// `p` and `xcnt` are 16.16 fixed point: 0x8000 is a half and 0x10000 is one. `xcnt` moves the
// centre from the middle by that fraction of the width.
std::vector<uint8_t> Draw(OSType type, Size2 s, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                          Fixed p, Fixed xcnt = 0, CodecQ q = kCodecNormalQuality) {
    Description d(type, 2);
    d.Long(FourCC("pcnt"), static_cast<uint32_t>(p));
    d.Long(FourCC("xcnt"), static_cast<uint32_t>(xcnt));
    return Render(type, d, s, a, b, q);
}

// At 0 the result must be the first source byte for byte, and for the implode at 0x10000 the
// second, so no pixel may be shifted even by one.
TEST(ImplodeEffect, TheEnds) {
    const Size2 s{32, 24};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    EXPECT_EQ(Draw(kImplodeEffectType, s, a, b, 0), a);
    EXPECT_EQ(Draw(kExplodeEffectType, s, a, b, 0), a);
    EXPECT_EQ(Draw(kImplodeEffectType, s, a, b, 0x10000), b);
    EXPECT_EQ(Draw(kImplodeEffectType, s, a, b, 0x10000, 0, kCodecHighQuality), b);
}

// The radial map in double precision: A from k pixels further out along each ray (nearer for the
// explode), B where that leaves the frame or inside the explode's disc of radius |k|.
Px Model(Size2 s, int x, int y, double cx, double cy, double k) {
    // `d` is the squared distance, so the disc test below compares it with k * k and needs no
    // root.
    const double dx = x - cx, dy = y - cy, d = dx * dx + dy * dy;
    if (k < 0 && d < k * k) return {0x80, static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
    // Scaling the offset by k over its length makes a step of k pixels along the ray. With the
    // centre at (32, 24) and k = 10, pixel (35, 28) is 5 away, so m = 2 and it shows A's (41, 36).
    // The centre itself has no direction and gets 0, which avoids dividing by zero.
    const double m = d > 0 ? k / std::sqrt(d) : 0;
    // Floor, not a plain cast, because a cast rounds negative steps towards zero: -1.8 must become
    // -2, not -1.
    const int sx = x + static_cast<int>(std::floor(dx * m)), sy = y + static_cast<int>(std::floor(dy * m));
    if (sx < 0 || sy < 0 || sx >= s.w || sy >= s.h)
        return {0x80, static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
    return {0x40, static_cast<uint8_t>(sx), static_cast<uint8_t>(sy)};
}

TEST(ImplodeEffect, TheRadialMapAgreesWithDoublePrecision) {
    const Size2 s{64, 48};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    struct Case {
        OSType type;
        Fixed p, xcnt;
    };
    const Case cases[] = {{kImplodeEffectType, 0x4000, 0},      {kImplodeEffectType, 0xC000, 0},
                          {kExplodeEffectType, 0x4000, 0},      {kExplodeEffectType, 0x8000, 0},
                          {kImplodeEffectType, 0x8000, 0x8000}, {kExplodeEffectType, 0x4000, 0x8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "p " << c.p << " xcnt " << c.xcnt << " explode " << (c.type == kExplodeEffectType));
        const auto got = Draw(c.type, s, a, b, c.p, c.xcnt);
        // For xcnt 0x8000 the centre is 32 + 32 = 64, one column past the right edge.
        const double cx = s.w / 2 + s.w * (c.xcnt / 65536.0), cy = s.h / 2;
        // Distance from the centre to the farthest corner, found by trying both sides on each
        // axis. For the centred 64 x 48 frame it is the root of 32² + 24², which is 40.
        double reach = 0;
        for (double ex : {cx, s.w - cx})
            for (double ey : {cy, s.h - cy})
                reach = std::max(reach, std::sqrt(ex * ex + ey * ey));
        // The sign picks the direction: at 0x4000 the implode has k = 10 and the explode k = -10.
        const double k = (c.type == kExplodeEffectType ? -1 : 1) * (c.p / 65536.0) * reach;
        int differ = 0;
        for (int y = 0; y < s.h; ++y) {
            for (int x = 0; x < s.w; ++x) {
                const Px want = Model(s, x, y, cx, cy, k), have = At(got, s, x, y);
                // The source must match exactly, while the place may be off by one pixel each way
                // to allow for rounding.
                if (want.mark != have.mark || std::abs(want.x - have.x) > 1 || std::abs(want.y - have.y) > 1)
                    ++differ;
            }
        }
        // Rounding can also hand a pixel at the frame's edge or the disc's rim to the other
        // source, so up to 3072 / 50 = 61 pixels may differ.
        EXPECT_LE(differ, s.w * s.h / 50);
    }
}

TEST(ImplodeEffect, TheExplodesDiscIsTheSecondSourceExactly) {
    // 32 x 24 about its middle: the reach is 20, so at a half k is -10 and the disc holds d < 100. With
    // xcnt 0.5 the centre is column 32, just outside the right edge.
    const Size2 s{32, 24};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    struct Case {
        Fixed p, xcnt;
        int cx;
        double radius;
    };
    // The second radius is a quarter of the reach from (32, 12) to the far corners, about 8.5
    // pixels.
    const Case cases[] = {{0x8000, 0, 16, 10.0}, {0x4000, 0x8000, 32, 0.25 * std::sqrt(32.0 * 32 + 12 * 12)}};
    for (const Case& c : cases) {
        for (CodecQ q : {kCodecNormalQuality, kCodecHighQuality}) {
            const auto got = Draw(kExplodeEffectType, s, a, b, c.p, c.xcnt, q);
            int inside = 0;
            for (int y = 0; y < s.h; ++y) {
                for (int x = 0; x < s.w; ++x) {
                    const double d = (x - c.cx) * (x - c.cx) + (y - 12) * (y - 12);
                    // Leaves out the rim, where rounding could decide either way: for radius 10
                    // the pixels checked have d below 99.
                    if (d >= std::floor(c.radius * c.radius) - 1) continue;
                    ++inside;
                    EXPECT_EQ(0, std::memcmp(&got[(y * s.w + x) * 4], &b[(y * s.w + x) * 4], 4))
                        << x << "," << y;
                }
            }
            // Guards against the loop having compared almost nothing.
            EXPECT_GT(inside, 10);
            // The corner is outside both discs and its sample moves towards the centre, staying in
            // the frame, so it must come from the first source.
            EXPECT_EQ(At(got, s, 0, 0).mark, 0x40);
        }
    }
}

// Progress of -3, 7 and both ends of the 32-bit range, plus an ordinary half, meets centres up to
// 100 widths away and beyond. The pictures are not compared; the checks are the error codes
// expected inside Render.
TEST(ImplodeEffect, HostileParametersReadNothingOutside) {
    const Size2 s{16, 12};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    for (OSType type : {kImplodeEffectType, kExplodeEffectType})
        for (uint32_t p : {0xFFFD0000u, 0x00070000u, 0x7FFFFFFFu, 0x80000000u, 0x8000u})
            for (uint32_t centre : {0u, 100u << 16, 0xFF9C0000u, 0x80000000u})
                for (CodecQ q : {kCodecNormalQuality, kCodecHighQuality}) {
                    Description d(type, 2);
                    d.Long(FourCC("pcnt"), p);
                    d.Long(FourCC("xcnt"), centre);
                    // Inverting the bits sends the vertical centre to the opposite extreme:
                    // 0x80000000 across goes with 0x7FFFFFFF down.
                    d.Long(FourCC("ycnt"), ~centre);
                    Render(type, d, s, a, b, q);
                }
}

}  // namespace
