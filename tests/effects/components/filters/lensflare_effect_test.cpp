// The lens flare through a decompression sequence over flat and marked sources: where its elements sit,
// how they fall off, their symmetries, the copies and their seeds, and what rows it leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/lensflare/lensflare_effect.h"
#include "effects/framework/effect_kit.h"
#include "host/components/components.h"
#include "host/threads/time.h"
#include "tests/effects/components/filters/filter_fixture.h"
#include "tests/support/requirements.h"

namespace {

using filter_test::Description;
using filter_test::Render;
using filter_test::Size2;

// Renders lens flares over plain sources and measures the pixels to check position, falloff,
// symmetry, seeding and limits. A Flare collects the parameters as atoms, Render draws one frame
// from them, and small helpers read the red channel or find the brightest pixel. Expected values
// are worked out from the frame size and the fixed-point parameters. The test of limits instead
// opens the component itself, runs setup and begin, and reads the element count from its storage;
// another test also runs the command-line tool to compare separate processes.
class Registered : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
// Registered during static initialisation so that the set-up runs before the first test;
// googletest owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

// 1.0 in 16.16 fixed point, so kOne / 4 is a quarter.
constexpr Fixed kOne = 0x10000;

// A description with element atoms inside 'lens' (or at the root).
struct Flare : Description {
    // Stays 0, the root of the container, when no 'lens' atom is made; Element then inserts at the
    // root.
    VYAtom lens = 0;
    explicit Flare(bool container = true) : Description(kLensFlareEffectType, 1) {
        if (container) VYInsertChild(c, 0, kLensFlareContainerAtom, 1, 0, 0, nullptr, &lens);
    }
    // The atom ID k ties parameters together: a type, size and count inserted with the same k
    // describe one element. The value is stored as four big-endian bytes, and the returned
    // reference lets calls be chained.
    Flare& Element(VYAtomID k, OSType type, uint32_t v) {
        uint8_t b[4];
        StoreBE32(b, v);
        VYInsertChild(c, lens, type, k, 0, 4, b, nullptr);
        return *this;
    }
};

std::vector<uint8_t> Flat(Size2 s, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> v;
    for (int i = 0; i < s.w * s.h; ++i) v.insert(v.end(), {a, r, g, b});
    return v;
}

// For 32-bit argb only: the + 1 steps over alpha.
int Red(const std::vector<uint8_t>& v, Size2 s, int x, int y) {
    return v[(static_cast<size_t>(y) * s.w + x) * 4 + 1];
}

TEST(LensFlare, WithoutElementsOrBrightnessNothingIsAddedAndUntouchedRowsKeepTheirAlpha) {
    const Size2 s{33, 21};
    std::vector<uint8_t> src;
    // Alpha differs from pixel to pixel, wrapping past 255, so a row whose alpha was overwritten
    // can be told from one left alone.
    for (int i = 0; i < s.w * s.h; ++i)
        src.insert(src.end(), {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), 9});
    {
        Flare bare(false);
        EXPECT_EQ(Render(kLensFlareEffectType, bare, s, src), src) << "no 'lens', no 'ftyp'";
        Flare empty;
        EXPECT_EQ(Render(kLensFlareEffectType, empty, s, src), src) << "an empty 'lens'";
    }
    // 'gbri' 0: a disc of radius 0.1 x 33 = 3.3 in the middle adds nothing, but its rows become opaque.
    Flare dark;
    dark.Long(FourCC("gbri"), 0);
    // 0x1999 is just under 0.1 in 16.16, which gives the radius of about 3.3.
    dark.Element(1, FourCC("ftyp"), 1).Element(1, FourCC("fsiz"), 0x1999);
    const auto got = Render(kLensFlareEffectType, dark, s, src);
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            const size_t i = (static_cast<size_t>(y) * s.w + x) * 4;
            ASSERT_EQ(std::vector<uint8_t>(got.begin() + i + 1, got.begin() + i + 4),
                      std::vector<uint8_t>(src.begin() + i + 1, src.begin() + i + 4));
            // Opacity goes by whole rows: rows 7 to 13 become 0xFF at each column, even at column
            // 0, far outside the disc.
            ASSERT_EQ(got[i], std::abs(y - 10) <= 3 ? 0xFF : src[i]) << x << "," << y;
        }
    }
    // The same at 16 bits: painted rows lose their top bit, the others keep it.
    std::vector<uint8_t> src16;
    // Each pixel starts with its top bit set, so a cleared bit shows that the row was painted.
    for (int i = 0; i < s.w * s.h; ++i) src16.insert(src16.end(), {static_cast<uint8_t>(0x80 | (i & 0x7F)), static_cast<uint8_t>(i)});
    const auto got16 = Render(kLensFlareEffectType, dark, s, src16, 16, 16);
    for (int y = 0; y < s.h; ++y) {
        // Only the first pixel of each row is looked at. It lies outside the disc, so its colour
        // bits must be unchanged while its top bit tells whether the row was painted.
        const size_t i = static_cast<size_t>(y) * s.w * 2;
        EXPECT_EQ(got16[i] & 0x80, std::abs(y - 10) <= 3 ? 0 : 0x80) << y;
        EXPECT_EQ(got16[i] & 0x7F, src16[i] & 0x7F) << y;
    }
}

// The brightest pixel of an element on black.
struct Peak {
    // Starting at -1 lets even a black pixel replace it, so the position is valid for any picture
    // that has pixels.
    int x = -1, y = -1, value = -1;
};
// The comparison is strict, so among equal pixels the first in row order wins.
Peak Brightest(const std::vector<uint8_t>& v, Size2 s) {
    Peak p;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (Red(v, s, x, y) > p.value) p = {x, y, Red(v, s, x, y)};
    return p;
}

TEST(LensFlare, AxisPositionsPlaceTheElementOnTheLightOrTheCentre) {
    const Size2 s{161, 121};
    const auto black = Flat(s, 0xFF, 0, 0, 0);
    struct Case {
        Fixed axis;
        double x, y;  // where its brightest pixel lies
    };
    // The light at a quarter of the size right of and above the centre: (80 + 40.25, 60 - 30.25).
    const Case cases[] = {{-kOne, 120.25, 29.75}, {0, 80, 60}, {kOne, 39.75, 90.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fylc " << c.axis / 65536.0);
        Flare d;
        d.Long(FourCC("xcnt"), kOne / 4);
        d.Long(FourCC("ycnt"), static_cast<uint32_t>(-kOne / 4));
        d.Element(1, FourCC("ftyp"), 1).Element(1, FourCC("fsiz"), kOne / 10);
        d.Element(1, FourCC("fylc"), static_cast<uint32_t>(c.axis));
        const Peak p = Brightest(Render(kLensFlareEffectType, d, s, black), s);
        // The expected place is fractional and a peak is a whole pixel, so up to one column or row
        // of difference is accepted.
        EXPECT_LE(std::abs(p.x - c.x), 1.0) << p.x;
        EXPECT_LE(std::abs(p.y - c.y), 1.0) << p.y;
        EXPECT_GE(p.value, 250);
    }
}

TEST(LensFlare, ADiscWithoutInnerOrEdgeFallsLinearly) {
    const Size2 s{161, 121};
    for (int depth : {32, 16}) {
        // The largest component and the source grey in the units of each depth: 64 of 255, or 8 of
        // 31.
        const int m = depth == 16 ? 31 : 255;
        const int grey = depth == 16 ? 8 : 64;
        SCOPED_TRACE(depth);
        std::vector<uint8_t> src;
        if (depth == 32) {
            src = Flat(s, 0xFF, 64, 64, 64);
        } else {
            src.resize(static_cast<size_t>(s.w) * s.h * 2);
            for (size_t i = 0; i < src.size(); i += 2) StoreBE16(&src[i], 8 << 10 | 8 << 5 | 8);
        }
        Flare d;
        d.Element(1, FourCC("ftyp"), 1).Element(1, FourCC("fsiz"), kOne / 4);  // S = 161 / 4 = 40.25
        const auto got = Render(kLensFlareEffectType, d, s, src, depth, depth);
        const double radius = 161 * 0.25;
        for (int x = 0; x < s.w; ++x) {
            const double w = std::max(0.0, 1.0 - std::abs(x - 80) / radius);
            // The flare closes part of the gap between the source and full brightness. At column
            // 100, w is 1 - 20 / 40.25 = 0.503, so 64 becomes about 160 at 32 bits and 8 becomes
            // about 19.6 at 16 bits. Beyond the radius w is 0 and the source is expected back.
            const double want = grey + w * (m - grey);
            const int have = depth == 32 ? Red(got, s, x, 60) : (LoadBE16(&got[(60 * s.w + x) * 2]) >> 10) & 31;
            // Within 2.5: the weight's byte (w >> 8), the colour's 255 / 256 at full weight and the sum's
            // truncation each lose up to a step or less.
            EXPECT_LE(std::abs(have - want), 2.5) << "column " << x;
        }
    }
}

// The red of every pixel within `r` of the frame centre against the same pixel turned a quarter.
int QuarterTurnDifference(const std::vector<uint8_t>& v, Size2 s, int r, int* spread) {
    int worst = 0, lo = 255, hi = 0;
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            // Pixels outside the circle are skipped, since the circle maps onto itself when
            // turned. The caller must keep r within half of the frame, here 60, or the reads leave
            // the picture.
            if (dx * dx + dy * dy > r * r) continue;
            const int a = Red(v, s, s.w / 2 + dx, s.h / 2 + dy);
            // The offset (dx, dy) is compared with (-dy, dx), for instance (10, 0) with (0, 10).
            // An odd frame size gives a true centre pixel to turn about.
            const int b = Red(v, s, s.w / 2 - dy, s.h / 2 + dx);
            worst = std::max(worst, std::abs(a - b));
            lo = std::min(lo, a);
            hi = std::max(hi, a);
        }
    }
    *spread = hi - lo;
    return worst;
}

TEST(LensFlare, RaysAndPolygonsAreSymmetric) {
    const Size2 s{121, 121};
    const auto black = Flat(s, 0xFF, 0, 0, 0);
    {
        // Four rays: the pattern repeats every 90 degrees.
        Flare d;
        d.Element(1, FourCC("ftyp"), 5).Element(1, FourCC("fnum"), 4).Element(1, FourCC("fsz1"), kOne);
        // Half of 121 gives a radius of 60.5, so the tested circle of 50 lies inside the element.
        d.Element(1, FourCC("fsiz"), kOne / 2);
        int spread = 0;
        const auto got = Render(kLensFlareEffectType, d, s, black);
        EXPECT_LE(QuarterTurnDifference(got, s, 50, &spread), 3);
        EXPECT_GT(spread, 100);  // rays and gaps, not a disc
    }
    {
        // A square (2 + 2 sides), half of it solid.
        Flare d;
        d.Element(1, FourCC("ftyp"), 6).Element(1, FourCC("fnum"), 2).Element(1, FourCC("fsz1"), kOne);
        d.Element(1, FourCC("fsiz"), kOne / 2);
        int spread = 0;
        const auto got = Render(kLensFlareEffectType, d, s, black);
        EXPECT_LE(QuarterTurnDifference(got, s, 58, &spread), 3);
        // The inner disc at full weight: e x 256 x M >> 16 is 254 on black.
        for (int dy = -10; dy <= 10; ++dy) {
            for (int dx = -10; dx <= 10; ++dx) {
                if (dx * dx + dy * dy <= 100) {
                    ASSERT_GE(Red(got, s, 60 + dx, 60 + dy), 254) << dx << "," << dy;
                }
            }
        }
        // Its corners lie on the axes, reaching further than the middles of its sides on the diagonals.
        EXPECT_GT(Red(got, s, 60 + 54, 60), 0);
        // With corners 60.5 from the centre, the edge is where |dx| + |dy| = 60.5. The point (54,
        // 0) is inside, while (38, 38) adds up to 76 and is outside, although it is slightly
        // nearer to the centre; a disc would light both.
        EXPECT_EQ(Red(got, s, 60 + 38, 60 + 38), 0);
    }
}

TEST(LensFlare, SeededCopiesRepeatAndTheClockSeedDiffers) {
    const Size2 s{96, 64};
    const auto black = Flat(s, 0xFF, 0, 0, 0);
    auto flare = [&](uint32_t seed) {
        Flare d;
        d.Long(FourCC("xcnt"), kOne / 3);
        d.Element(1, FourCC("ftyp"), 2).Element(1, FourCC("fcnt"), 6).Element(1, FourCC("fsed"), seed);
        d.Element(1, FourCC("fylc"), kOne / 2).Element(1, FourCC("fsiz"), kOne / 8);
        return Render(kLensFlareEffectType, d, s, black);
    };
    EXPECT_EQ(flare(500), flare(500));
    // A seed of 0 takes its value from the clock, so the clock is pinned, and then moved by one
    // second to get another set of copies.
    VYSetDateTimeForTests(true, 3000000000u);
    const auto first = flare(0);
    VYSetDateTimeForTests(true, 3000000001u);
    const auto second = flare(0);
    // The real clock is restored before the last comparison, which uses a fixed seed and does not
    // depend on the time.
    VYSetDateTimeForTests(false, 0);
    EXPECT_NE(first, second);
    EXPECT_NE(first, flare(500));
    // Another process draws the same copies from seed 500.
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "no vistrel tool built beside the tests");
    const std::string args = "effect vlns --source " +
                             ShellQuoted(TestDataPath("/effects/mandelbrot_160x120.png")) +
                             " --param lens:1/ftyp:1=long:2 --param lens/fcnt:1=long:6 --param lens/fylc:1=fixed:0.5"
                             " --param lens/fsed:1=long:500 --at 0 --framemd5";
    // The two runs are compared with each other, not with the frames above, which have another
    // source and other parameters.
    const ToolRun one = RunVistrel(args), two = RunVistrel(args);
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(FrameMd5Hashes(one.out), FrameMd5Hashes(two.out));
    // Guards against two empty lists comparing equal.
    EXPECT_EQ(FrameMd5Hashes(one.out).size(), 1u);
}

TEST(LensFlare, CopiesAndDescriptionsAreBounded) {
    struct Case {
        int32_t descriptions, copies;
        int32_t elements;
    };
    // The count is descriptions times copies, with copies held to 1 through 50 and descriptions to
    // 64: 2 x 3 gives 6, 0 or -7 copies count as one, and 70 descriptions give 64.
    const Case cases[] = {{1, 1000, 50}, {1, 0, 1}, {1, -7, 1}, {2, 3, 6}, {70, 1, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.descriptions << " descriptions of " << c.copies);
        Flare d;
        for (int k = 1; k <= c.descriptions; ++k) {
            d.Element(k, FourCC("ftyp"), 1).Element(k, FourCC("fcnt"), static_cast<uint32_t>(c.copies));
            // 'fnum' gets the largest positive 32-bit value, and setup and begin must still
            // succeed with it.
            d.Element(k, FourCC("fylc"), kOne / 2).Element(k, FourCC("fnum"), 0x7FFFFFFF);
        }
        ComponentInstance ci = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kLensFlareEffectType, &ci), kErrNone);
        // The order is top, left, bottom, right: 2 rows of 4 columns. No pixels are examined, so
        // the size hardly matters.
        const Rect r{0, 0, 2, 4};
        GWorldPtr world = nullptr;
        ASSERT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
        CodecDecompressParams p{};
        CodecCapabilities caps{};
        p.dstPixMap = **GetGWorldPixMap(world);
        p.dstRect = r;
        p.capabilities = &caps;
        p.conditionFlags = kVYEffectDestinationConditions;
        // This is the handle's current block, so the container must stay alive and must not be
        // resized while the component uses p.
        p.data = *d.c;
        p.bufferSize = static_cast<int32_t>(GetHandleSize(d.c));
        ASSERT_EQ(ImageCodecEffectSetup(ci, &p), kErrNone);
        EffectFrameRecord frame{};
        frame.recordSize = kVYEffectFrameRecordBytes;
        frame.virtualDuration = 600;
        frame.frameNumber = 1;
        ASSERT_EQ(ImageCodecEffectBegin(ci, &p, &frame), kErrNone);
        // Read before CloseComponent, because the storage belongs to the open instance.
        EXPECT_EQ(static_cast<LensFlareGlobals*>(GetComponentInstanceStorage(ci))->elementCount, c.elements);
        CloseComponent(ci);
        DisposeGWorld(world);
    }
}

}  // namespace
