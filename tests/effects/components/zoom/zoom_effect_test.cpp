// The zoom through a decompression sequence from tiny sources whose every pixel names its source and
// place, against the rectangles and samples worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/zoom/zoom_effect.h"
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

// Draws the zoom effect through a real decompression sequence and compares the pixels that land in
// the world with positions worked out by hand. Marked builds sources whose bytes tell which source
// and which column and row a pixel came from, so a wrong rectangle or sample shows up as a wrong
// number. Each test puts its parameters into a Description, Render turns that and two sources into
// one tightly packed picture, and At takes a pixel apart again. The environment declared here has
// to initialise the host before any test opens the effect.
class Registered : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
// Registered during static initialisation, so it is in place before the tests run; GoogleTest
// takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new Registered);

// The zoom drawn once at an accuracy into a 32-bit world of `s`, from 32-bit sources.
std::vector<uint8_t> Render(const Description& d, Size2 s, const std::vector<uint8_t>& a,
                            const std::vector<uint8_t>& b, CodecQ accuracy = kCodecNormalQuality) {
    std::vector<uint8_t> out;
    ImageDescriptionHandle desc = nullptr;
    // The checks in this function are EXPECT and not ASSERT, because a fatal assertion can't be
    // used in a function that returns a value.
    EXPECT_EQ(ICMMakeImageDescriptionForEffect(kZoomEffectType, &desc), kErrNone);
    // The fields of an image description are big-endian, so the size is stored bytewise and not
    // through a struct member.
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(s.w));
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(s.h));
    // A Rect is top, left, bottom, right, so the height comes before the width.
    const Rect bounds{0, 0, static_cast<int16_t>(s.h), static_cast<int16_t>(s.w)};
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    ImageSequence seq = 0;
    const int32_t size = static_cast<int32_t>(GetHandleSize(d.c));
    EXPECT_EQ(DecompressSequenceBeginS(&seq, desc, *d.c, size, world, nullptr, nullptr, nullptr, 0, nullptr,
                                       0, accuracy, nullptr),
              kErrNone);
    // One raw description serves both sources, as they have the size of the world; it stays
    // allocated until the sequence has ended.
    ImageDescriptionHandle raw = RawDescription(s);
    const std::vector<uint8_t>* sources[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        CDSequenceDataSourcePtr src = nullptr;
        EXPECT_EQ(CDSequenceNewDataSource(seq, &src, kVYEffectRawSourceName[i], static_cast<int16_t>(i + 1),
                                          raw, nullptr, nullptr),
                  kErrNone);
        // Only the vector's pointer is passed, so a and b have to outlive the frame drawn below.
        // The cast is there because the call takes a non-const pointer.
        EXPECT_EQ(CDSequenceSetSourceData(src, const_cast<uint8_t*>(sources[i]->data()),
                                          static_cast<int32_t>(sources[i]->size())),
                  kErrNone);
    }
    EXPECT_EQ(DecompressSequenceFrameS(seq, *d.c, size, 0, nullptr, nullptr), kErrNone);
    PixMapHandle pm = GetGWorldPixMap(world);
    for (int y = 0; y < s.h; ++y) {
        // The world's rows may be longer than s.w * 4 bytes. Stepping by rowBytes and copying only
        // the visible part makes the result directly comparable with what Marked returns.
        const uint8_t* row =
            reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + static_cast<ptrdiff_t>(y) * (*pm)->rowBytes;
        out.insert(out.end(), row, row + s.w * 4);
    }
    // The sequence goes first, since it draws into the world and was begun with the descriptions
    // freed after it.
    CDSequenceEnd(seq);
    DisposeGWorld(world);
    DisposeHandle(desc);
    DisposeHandle(raw);
    return out;
}

// Alpha 0xFF, red the source's mark, green the column, blue the row.
std::vector<uint8_t> Marked(Size2 s, uint8_t mark) {
    std::vector<uint8_t> v;
    // Rows are the outer loop, the order At relies on. Pixel (3, 2) with mark 0x40 is FF 40 03 02;
    // column and row get a byte each, so a side can't exceed 256 without repeating values.
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            v.insert(v.end(), {0xFF, mark, static_cast<uint8_t>(x), static_cast<uint8_t>(y)});
    return v;
}

struct Px {
    uint8_t mark, x, y;
};
Px At(const std::vector<uint8_t>& v, Size2 s, int x, int y) {
    // In a picture 32 wide, pixel (8, 6) starts at (6 * 32 + 8) * 4 = 800; p[0] is the alpha and
    // is left out.
    const uint8_t* p = &v[(y * s.w + x) * 4];
    return {p[1], p[2], p[3]};
}

TEST(ZoomEffect, VariantOneAtTheEndIsTheSecondSource) {
    const Size2 s{32, 24};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    for (CodecQ q : {kCodecNormalQuality, kCodecHighQuality}) {
        Description d(kZoomEffectType, 2);
        // 16.16 for 1.0. No 'zvar' is given, so this also pins variant 1 as the default.
        d.Long(FourCC("pcnt"), 0x10000);
        EXPECT_EQ(Render(d, s, a, b, q), b) << q;
    }
}

// Variant 2 at the end with distance 1.0: A at half size in the middle, B around it.
void ExpectHalfSizeInTheMiddle(const std::vector<uint8_t>& got, Size2 s) {
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            const Px p = At(got, s, x, y);
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // Half of 32 x 24 is 16 x 12, centred on (16, 12): columns 8 to 23 and rows 6 to 17.
            if (x >= 8 && x < 24 && y >= 6 && y < 18) {
                EXPECT_EQ(p.mark, 0x40);
                // Every second source column: x = 8 shows column 0 and x = 23 shows column 30.
                EXPECT_EQ(p.x, 2 * (x - 8));
                EXPECT_EQ(p.y, 12 + 2 * (y - 12));
            } else {
                EXPECT_EQ(p.mark, 0x80);
                EXPECT_EQ(p.x, x);
                EXPECT_EQ(p.y, y);
            }
        }
    }
}

TEST(ZoomEffect, VariantTwoAtTheEndShowsTheFirstSourceAtHalfSize) {
    const Size2 s{32, 24};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    Description d(kZoomEffectType, 2);
    d.Long(FourCC("pcnt"), 0x10000);
    d.Long(FourCC("zvar"), 2);
    ExpectHalfSizeInTheMiddle(Render(d, s, a, b), s);
}

TEST(ZoomEffect, AVariantGivenAsDataChildren) {
    const Size2 s{32, 24};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    Description d(kZoomEffectType, 2);
    d.Long(FourCC("pcnt"), 0x10000);
    VYAtom zvar = 0;
    ASSERT_EQ(VYInsertChild(d.c, 0, FourCC("zvar"), 1, 0, 0, nullptr, &zvar), kErrNone);
    // The children hold no bytes, so the expected variant 2 can't come from a stored value.
    for (int i = 1; i <= 2; ++i)
        ASSERT_EQ(VYInsertChild(d.c, zvar, FourCC("data"), i, 0, 0, nullptr, nullptr), kErrNone);
    ExpectHalfSizeInTheMiddle(Render(d, s, a, b), s);
}

TEST(ZoomEffect, SmoothingKeepsTheStillBackgroundAndMeansTheInnerPicture) {
    const Size2 s{32, 24};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    Description d(kZoomEffectType, 2);
    d.Long(FourCC("pcnt"), 0x10000);
    d.Long(FourCC("zvar"), 2);
    const auto got = Render(d, s, a, b, kCodecHighQuality);
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            const Px p = At(got, s, x, y);
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (x >= 8 && x < 24 && y >= 6 && y < 18) {
                // The mean of columns 2i, 2i + 1 and rows 2j, 2j + 1, truncated.
                EXPECT_EQ(p.mark, 0x40);
                // At x = 9 the columns 2 and 3 average 2.5, and 5 / 2 gives 2; rounding up would
                // give 3.
                EXPECT_EQ(p.x, (4 * (x - 8) + 1) / 2);
                EXPECT_EQ(p.y, (4 * (y - 6) + 1) / 2);
            } else {
                EXPECT_EQ(p.mark, 0x80);
                EXPECT_EQ(p.x, x);
                EXPECT_EQ(p.y, y);
            }
        }
    }
}

TEST(ZoomEffect, ACentreOnTheLeftEdgeGrowsFromThere) {
    // xcnt -1.0: centre column 0; variant 1 at a half with distance 1.0: s = 1.5, B in columns 0-21.
    const Size2 s{32, 24};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    Description d(kZoomEffectType, 2);
    d.Long(FourCC("pcnt"), 0x8000);
    d.Long(FourCC("xcnt"), 0xFFFF0000);
    const auto got = Render(d, s, a, b);
    // The rectangle: x 0 to 21 (32 / 1.5), y 12 - 8 to 12 + 8.
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            // Height 24 / 1.5 = 16 rows about row 12, so 4 to 19.
            const bool inside = x < 21 && y >= 4 && y < 20;
            EXPECT_EQ(At(got, s, x, y).mark, inside ? 0x80 : 0x40) << x << "," << y;
        }
    }
    EXPECT_EQ(At(got, s, 0, 12).x, 0);
    EXPECT_EQ(At(got, s, 2, 12).x, 3);  // two columns in, three source columns on
}

TEST(ZoomEffect, AMovingBackgroundIsMagnifiedAboutTheCentre) {
    // Variants 3 and 5 at a half with distance 1.0: s = 1.5, the background step 0.75, so background
    // pixel (x, y) comes from column 16 - 12 + 0.75x and row 12 + 0.75(y - 12), rounded down. Variant 3
    // draws B over it in columns 5-26 and rows 4-19 (the host's quotients: 16 / 1.5 to the nearest);
    // variant 5 draws no inner picture.
    const Size2 s{32, 24};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    for (int v : {3, 5}) {
        Description d(kZoomEffectType, 2);
        d.Long(FourCC("pcnt"), 0x8000);
        d.Long(FourCC("zvar"), static_cast<uint32_t>(v));
        const auto got = Render(d, s, a, b);
        for (int y = 0; y < s.h; ++y) {
            for (int x = 0; x < s.w; ++x) {
                SCOPED_TRACE(testing::Message() << "variant " << v << " at " << x << "," << y);
                const Px p = At(got, s, x, y);
                // 16 / 1.5 is 10.67, rounded to 11, which puts the edges at 16 - 11 = 5 and 16 +
                // 11 = 27.
                if (v == 3 && x >= 5 && x < 27 && y >= 4 && y < 20) {
                    EXPECT_EQ(p.mark, 0x80);
                    // Inside the inner picture only the source is checked, not the sampled
                    // position.
                    continue;
                }
                EXPECT_EQ(p.mark, 0x40);
                EXPECT_EQ(p.x, 4 + (3 * x) / 4);
                // The floor matters above the centre: y = 11 gives -0.75, which must become -1 and
                // so row 11, where a plain cast would give 12.
                EXPECT_EQ(p.y, 12 + static_cast<int>(std::floor(0.75 * (y - 12))));
            }
        }
    }
}

// No picture is compared. The test passes when every call in Render succeeds for each combination
// and the process survives.
TEST(ZoomEffect, HostileParametersReadNothingOutside) {
    const Size2 s{16, 12};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    struct Case {
        uint32_t pcnt, zdst, xcnt, ycnt;
    };
    // Read as signed 16.16, the rows are progress -3.0 and 7.0, distance -5.0, centres 100.0 and
    // -100.0 in both arrangements, and last the extremes of the 32-bit range.
    const Case cases[] = {
        {0xFFFD0000u, 0x10000, 0, 0},
        {0x00070000u, 0x10000, 0, 0},
        {0x8000, 0xFFFB0000u, 0, 0},
        {0x8000, 0x10000, 100u << 16, 0xFF9C0000u},
        {0x8000, 0x10000, 0xFF9C0000u, 100u << 16},
        {0x7FFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        for (int v = 1; v <= 7; ++v) {
            for (CodecQ q : {kCodecNormalQuality, kCodecHighQuality}) {
                Description d(kZoomEffectType, 2);
                d.Long(FourCC("pcnt"), c.pcnt);
                d.Long(FourCC("zdst"), c.zdst);
                d.Long(FourCC("xcnt"), c.xcnt);
                d.Long(FourCC("ycnt"), c.ycnt);
                d.Long(FourCC("zvar"), static_cast<uint32_t>(v));
                Render(d, s, a, b, q);
            }
        }
    }
}

}  // namespace
