// The scaling codec's conversion tables: the values the kernels add, at the ends of their ranges and past
// them, the colour map of an 8-bit device, and when a kept table counts as the one wanted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/base/transfer/scaling_tables.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"

namespace {

// Holds one lock on a table for the length of a scope: the constructor locks, the destructor
// releases. The destructor also runs when the lock gave null and an ASSERT leaves the test, so the
// release has to accept null. Keep a Table uncopied, since a copy would release the same pointer a
// second time.
struct Table {
    ScalingSharedTable* t;
    Table(int32_t kind, const ScalingTableDescription& d) : t(ScalingCodecLockSharedHandle(kind, d)) {}
    ~Table() { ScalingCodecReleaseSharedHandle(t); }
    // data is a handle, so the block's address is read through it anew at each call. There is no
    // null check here; a test that may get a null t has to stop before calling this.
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(*t->data); }
    // The two constants count bytes and are applied before the cast; the caller's index then
    // counts 16-bit entries. The pointer stands at chroma 0 inside table k, so an index down to
    // -24 reaches the margin in front of it.
    const int16_t* Chroma(int k) const {
        return reinterpret_cast<const int16_t*>(Bytes() + kChromaTableIndexZero + k * kChromaTableStride);
    }
};

// gamma and saturation are 16.16 fixed point, so 0x10000 is 1.0 and 0x18000 is 1.5. Fields not set
// here keep the description's defaults.
ScalingTableDescription Desc(Fixed gamma, uint8_t videoRange, uint8_t precision) {
    ScalingTableDescription d;
    d.gamma = gamma;
    d.videoRange = videoRange;
    d.precision = precision;
    d.saturation = 0x10000;
    return d;
}

}  // namespace

TEST(ScalingTables, PinTable) {
    // Gamma 1.0, full range: the identity, 0 below and 255 above.
    Table full(kScalingPinTable, Desc(0x10000, 0, 0));
    ASSERT_NE(full.t, nullptr);
    EXPECT_EQ(GetHandleSize(full.t->data), static_cast<Size>(kPinTableSize));
    // The pointer is moved to entry 0, so that negative indices reach the lower margin. Sums of
    // luma, dither and chroma can fall outside 0..255, and the margins do the clamping for them.
    const uint8_t* pin = full.Bytes() + kPinTableIndexZero;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(pin[i], i) << i;
    EXPECT_EQ(pin[-1], 0);
    EXPECT_EQ(pin[-1024], 0);
    EXPECT_EQ(pin[256], 255);
    EXPECT_EQ(pin[256 + 1023], 255);

    // Video range: 16..235 run 0..255; 15 gives 0 and 236 gives 255; 16-bit output is the same over 8.
    struct Case {
        // With 1 the table gives 5-bit levels: 128 >> 3 is 16 and 255 >> 3 is 31.
        uint8_t sixteenBit;
        int at15, at16, at126, at235, at236;
    };
    // Video range stretches 219 steps over 255: input 126 gives (126 - 16) * 255 / 219 = 128.08,
    // so 128.
    for (const Case& c : {Case{0, 0, 0, 128, 255, 255}, Case{1, 0, 0, 16, 31, 31}}) {
        ScalingTableDescription d = Desc(0x10000, 1, 0);
        d.sixteenBit = c.sixteenBit;
        Table video(kScalingPinTable, d);
        ASSERT_NE(video.t, nullptr);
        const uint8_t* v = video.Bytes() + kPinTableIndexZero;
        EXPECT_EQ(v[15], c.at15);
        EXPECT_EQ(v[16], c.at16);
        EXPECT_EQ(v[126], c.at126);
        EXPECT_EQ(v[235], c.at235);
        EXPECT_EQ(v[236], c.at236);
        // The far end of the upper margin repeats the value already reached at 236, hence the same
        // expectation.
        EXPECT_EQ(v[256 + 1023], c.at236);
    }

    // Gamma above 1 darkens the middle; black-lining brightens the dark half back.
    Table dark(kScalingPinTable, Desc(0x20000, 0, 0));
    // Same gamma as dark, so a difference between the two tables can come from blackLining alone.
    ScalingTableDescription bl = Desc(0x20000, 0, 0);
    bl.blackLining = 1;
    Table lined(kScalingPinTable, bl);
    const uint8_t* d = dark.Bytes() + kPinTableIndexZero;
    const uint8_t* l = lined.Bytes() + kPinTableIndexZero;
    EXPECT_EQ(d[128], 64);  // (128/255)^2 * 255 = 64.25
    EXPECT_GT(l[128], d[128]);
    // Full scale is a fixed point of the gamma curve, since 1.0 squared is 1.0, and black-lining
    // has to leave it alone too.
    EXPECT_EQ(d[255], 255);
    EXPECT_EQ(l[255], 255);
}

TEST(ScalingTables, ChromaToRGB) {
    ScalingTableDescription d;
    d.saturation = 0x10000;
    Table t(kScalingChromaToRGBTables, d);
    ASSERT_NE(t.t, nullptr);
    EXPECT_EQ(GetHandleSize(t.t->data), static_cast<Size>(kChromaTablesSize));
    // Tables in order: Cb to blue, Cb to green, Cr to red, Cr to green; unsigned chroma u indexes them.
    struct Case {
        // u is the unsigned chroma byte and stands for u - 128, so 255 is +127 and 0 is -128.
        int table, u, value;
    };
    // Values are rounded by floor(x + 0.5), which matters for the negative ones: -88.646 + 0.5 =
    // -88.146, whose floor is -89.
    const Case cases[] = {
        {2, 255, 174},                       // floor(1.371 * 127 + 0.5)
        {2, 0, -175},                        // floor(1.371 * -128 + 0.5)
        {2, 128, 0},        {0, 255, 220},   // floor(1.733 * 127 + 0.5)
        {0, 0, -222},       {1, 0, 43},      // -0.337 * -128
        {3, 255, -89},                       // -0.698 * 127 = -88.6
        {2, 255 + 24, 174}, {2, -24, -175},  // the dither margins repeat the ends
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.Chroma(c.table)[c.u], c.value) << c.table << " " << c.u;

    // Saturation 0: no colour at all.
    ScalingTableDescription grey;
    // Precision 1 doubles the index range, so the loop below runs to (255 << 1) + 24 = 534.
    // Saturation is not set and has to default to 0 for this check to hold.
    grey.precision = 1;
    Table none(kScalingChromaToRGBTables, grey);
    for (int k = 0; k < 4; ++k)
        for (int u = -24; u <= (255 << 1) + 24; ++u)
            ASSERT_EQ(none.Chroma(k)[u], 0) << k << " " << u;

    // A tint of 1.0 is half a turn: the contributions change sign.
    ScalingTableDescription turned = d;
    turned.tint = 0x10000;
    Table half(kScalingChromaToRGBTables, turned);
    // These are the Cr to red entry at 255 (174) and the Cb to blue entry at 0 (-222) from the
    // untinted table, negated.
    EXPECT_EQ(half.Chroma(2)[255], -174);
    EXPECT_EQ(half.Chroma(0)[0], 222);
}

TEST(ScalingTables, PinTableHoldsEveryChromaContribution) {
    // The largest saturation with either matrix: luma (with the dither bias) plus every contribution
    // stays inside the pin table, and in-range indices give what a narrow table gave.
    for (uint8_t bt709 : {0, 1})
        for (uint8_t p : {0, 1}) {
            // By the scale of the test above, where a tint of 1.0 is half a turn, 0x4000 is an
            // eighth of a turn, which mixes both chroma axes into the contributions.
            ScalingTableDescription d;
            d.saturation = 0x20000;
            d.tint = 0x4000;
            d.precision = p;
            d.bt709 = bt709;
            Table c(kScalingChromaToRGBTables, d);
            ASSERT_NE(c.t, nullptr);
            // Both start at 0, so the bounds also cover a pixel with no chroma contribution.
            int low = 0, high = 0;
            for (int u = -24; u <= (255 << p) + 24; ++u) {
                // Blue (table 0) and red (table 2) each take a single contribution, so a single
                // entry is their extreme.
                for (int k : {0, 2}) {
                    low = std::min<int>(low, c.Chroma(k)[u]);
                    high = std::max<int>(high, c.Chroma(k)[u]);
                }
                // Green adds one entry for Cb and one for Cr, and the two chroma values vary
                // independently. So all pairs are tried: with precision 1 that is 559 * 559 sums.
                for (int v = -24; v <= (255 << p) + 24; ++v) {
                    const int green = c.Chroma(1)[u] + c.Chroma(3)[v];
                    low = std::min(low, green);
                    high = std::max(high, green);
                }
            }
            // The kernels' index into the pin table is luma plus dither plus contribution; this is
            // the smallest one that can arise.
            const int lowest = -24 + low;                // luma 0 with the lowest dither
            const int highest = (255 << p) + 24 + high;  // the brightest luma with the highest dither
            EXPECT_GE(lowest, -static_cast<int>(kPinTableIndexZero)) << int(bt709) << int(p);
            // The table has 256 << p entries from index 0 up, then an upper margin as long as the
            // lower one, so this is its last index.
            EXPECT_LE(highest, (256 << p) + static_cast<int>(kPinTableIndexZero) - 1) << int(bt709) << int(p);
            if (p == 1) {
                // Shows that the wide margin is needed: at precision 1 the lowest index lies below
                // -512, so a shorter margin would be read out of bounds.
                EXPECT_LT(lowest, -512) << "beyond what a 512-entry margin held";
            }
        }
    Table pin(kScalingPinTable, Desc(0x10000, 1, 1));
    const uint8_t* v = pin.Bytes() + kPinTableIndexZero;
    EXPECT_EQ(v[-1024], 0);
    // At precision 1 the in-range indices end at 511, so this is 1024 entries past the end.
    EXPECT_EQ(v[511 + 1024], 255);
}

TEST(ScalingTables, LumaAndChromaOfEightBitAndYUV) {
    // Kind 3 is inverted (white at 0).
    Table grey(kScalingGreyLumaTable, Desc(0x10000, 0, 0));
    const uint8_t* g = grey.Bytes() + kLumaTableIndexZero;
    EXPECT_EQ(g[0], 255);
    EXPECT_EQ(g[255], 0);
    EXPECT_EQ(g[-24], 255);
    EXPECT_EQ(g[255 + 24], 0);
    // Kind 4: the 5-bit level times 2; kind 5: the 5-bit chroma level times 8.
    Table luma(kScalingColorLumaTable, Desc(0x10000, 0, 0));
    // The doubling matches the colour map, whose entries are two bytes wide: luma level y lies 2 *
    // y bytes into its row. For input 255 the level is 31 and the entry 62.
    const uint8_t* l = luma.Bytes() + kLumaTableIndexZero;
    EXPECT_EQ(l[0], 0);
    EXPECT_EQ(l[255], 62);
    EXPECT_EQ(l[100], (100 >> 2) & 0xFE);
    EXPECT_EQ(l[-1], 0);
    EXPECT_EQ(l[256 + 23], 62);
    // Gamma 0 is harmless because this kind does not depend on gamma. Precision 1 makes the index
    // 9 bits wide: 300 >> 1 = 150, level 18, entry 144.
    Table chroma(kScalingColorChromaTable, Desc(0, 0, 1));
    const uint8_t* c = chroma.Bytes() + kLumaTableIndexZero;
    EXPECT_EQ(c[-24], 0);
    EXPECT_EQ(c[300], (300 >> 1) & 0xF8);
    EXPECT_EQ(c[511], 0xF8);
    EXPECT_EQ(c[512 + 23], 0xF8);

    // Kind 7: video-range output 16..235, full-range output 0..255.
    ScalingTableDescription y = Desc(0x10000, 1, 0);
    y.videoOutput = 1;
    Table yv(kScalingYUVLumaTable, y);
    const uint8_t* t = yv.Bytes() + kLumaTableIndexZero;
    // With video range in and out and gamma 1.0 nothing is stretched, so the table is the identity
    // between the limits.
    for (int i = 16; i <= 235; ++i)
        ASSERT_EQ(t[i], i) << i;
    EXPECT_EQ(t[-24], 16);
    EXPECT_EQ(t[255 + 23], 235);
    // The same input with full-range output is stretched: 16 becomes 0 and 235 becomes 255.
    y.videoOutput = 0;
    Table yf(kScalingYUVLumaTable, y);
    EXPECT_EQ(yf.Bytes()[kLumaTableIndexZero + 16], 0);
    EXPECT_EQ(yf.Bytes()[kLumaTableIndexZero + 235], 255);
}

TEST(ScalingTables, YUVChromaScalesAboutNeutral) {
    struct Case {
        Fixed saturation;
        uint8_t videoOutput;
        int at0, at16, at128, at240, at255;
    };
    // At saturation 0x8000 input 0 gives 72, not 128 - 64 = 64: the input is first held to 16..240
    // and then scaled, (16 - 128) / 2 + 128 = 72. In the same way 255 counts as 240 and gives 184.
    const Case cases[] = {
        {0x10000, 1, 16, 16, 128, 240, 240},  // the identity on 16..240
        {0, 1, 128, 128, 128, 128, 128},      // no colour is neutral, not 16
        {0x8000, 1, 72, 72, 128, 184, 184},   // halved about 128
        {0x20000, 1, 16, 16, 128, 240, 240},  // doubled and kept inside 16..240
        {0, 0, 128, 128, 128, 128, 128},
    };
    for (const Case& c : cases) {
        ScalingTableDescription d;
        d.saturation = c.saturation;
        d.videoRange = 1;
        d.videoOutput = c.videoOutput;
        Table t(kScalingYUVChromaTable, d);
        ASSERT_NE(t.t, nullptr);
        // This table is read from its first byte, without the index-zero offset that the luma
        // tables need.
        const uint8_t* v = t.Bytes();
        SCOPED_TRACE(c.saturation);
        EXPECT_EQ(v[0], c.at0);
        EXPECT_EQ(v[16], c.at16);
        EXPECT_EQ(v[128], c.at128);
        EXPECT_EQ(v[240], c.at240);
        EXPECT_EQ(v[255], c.at255);
        if (c.saturation == 0x10000) {
            for (int i = 16; i <= 240; ++i)
                ASSERT_EQ(v[i], i);
        }
        if (c.saturation == 0x20000) {
            // Doubling about 128 takes 72 to 128 - 2 * 56 = 16, the lower limit itself; inputs
            // below it are held there.
            EXPECT_EQ(v[72], 16) << "clamped, not wrapped";
        }
    }
}

TEST(ScalingTables, ColorMapOfAnEightBitDevice) {
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 4, 4};
    ASSERT_EQ(NewGWorld(&world, 8, &bounds, nullptr, nullptr, 0), kErrNone);
    GDHandle device = world->device;
    ASSERT_NE(device, nullptr);
    CTabHandle ct = (*(*device)->gdPMap)->pmTable;
    ASSERT_NE(ct, nullptr);
    // Kept to compare after the lock: making the map must not leave a different inverse table or
    // resolution on the caller's device.
    Handle deviceInverse = (*device)->gdITable;
    const int16_t resPref = (*device)->gdResPref;

    ScalingTableDescription d;
    d.device = device;
    // The seed identifies the palette's contents. It takes part in the comparison of colour map
    // descriptions, so a map kept for another palette does not count as this one.
    d.colorTableSeed = (*ct)->ctSeed;
    d.saturation = 0x10000;
    Table map(kScalingColorMap, d);
    ASSERT_NE(map.t, nullptr);
    EXPECT_EQ(GetHandleSize(map.t->data), static_cast<Size>(kColorMapSize));
    EXPECT_EQ((*device)->gdITable, deviceInverse) << "the device's own inverse table is left as it was";
    EXPECT_EQ((*device)->gdResPref, resPref);

    // Neutral chroma (level 16 = 128): the first byte is a palette colour near the grey level.
    auto entry = [&](int cb, int cr, int y) { return map.Bytes() + ((cb * 32 + cr) * 32 + y) * 2; };
    // Turns a byte of the map back into the palette's colour, so the checks judge the colour and
    // not the index chosen.
    auto colour = [&](int index) { return (**ct).ctTable[index].rgb; };
    int differing = 0;
    for (int y = 0; y < 32; ++y) {
        // Widens the 5-bit level to 8 bits by repeating its top bits: 16 gives 128 | 4 = 132 and
        // 31 gives 248 | 7 = 255.
        const int level = (y * 8) | ((y * 8) >> 5);
        // Palette components are 16 bits wide, hence the shift by 8 before they are compared with
        // an 8-bit level.
        const RGBColor c = colour(entry(16, 16, y)[0]);
        EXPECT_LE(std::abs((c.red >> 8) - level), 26) << y;
        EXPECT_LE(std::abs((c.green >> 8) - level), 26) << y;
        EXPECT_LE(std::abs((c.blue >> 8) - level), 26) << y;
        differing += entry(16, 16, y)[0] != entry(16, 16, y)[1];
    }
    EXPECT_GT(differing, 0) << "the second byte offers another index for dithering";
    // Strong blue (Cb high, Cr neutral) maps to a colour whose blue dominates.
    const RGBColor blue = colour(entry(31, 16, 12)[0]);
    EXPECT_GT(blue.blue, blue.red);

    // A direct device has no colour map.
    ScalingTableDescription direct = d;
    direct.device = GetMainDevice();
    EXPECT_EQ(ScalingCodecLockSharedHandle(kScalingColorMap, direct), nullptr);
    // device and ct belong to the world, so the reads through them have to come first. map is
    // released later, when it leaves the scope.
    DisposeGWorld(world);
}

TEST(ScalingTables, DescriptionsCompareTheirKindsFields) {
    ScalingTableDescription a = Desc(0x10000, 1, 0);
    struct Case {
        int32_t kind;
        // A plain function pointer is enough because the lambdas in the rows capture nothing.
        void (*change)(ScalingTableDescription&);
        int equal;
    };
    // Each row changes at most one field of the same base description. A field that the kind uses
    // makes the two unequal; one that it ignores leaves them equal. Kinds 9 and 0 change nothing
    // and still compare unequal, so an unknown kind never matches a kept table.
    const Case cases[] = {
        {kScalingPinTable, [](ScalingTableDescription& d) { d.sixteenBit = 1; }, 0},
        {kScalingPinTable, [](ScalingTableDescription& d) { d.saturation = 0; }, 1},
        {kScalingChromaToRGBTables, [](ScalingTableDescription& d) { d.bt709 = 1; }, 0},
        {kScalingChromaToRGBTables, [](ScalingTableDescription& d) { d.gamma = 0x20000; }, 1},
        {kScalingGreyLumaTable, [](ScalingTableDescription& d) { d.blackLining = 1; }, 0},
        {kScalingColorChromaTable, [](ScalingTableDescription& d) { d.gamma = 0x20000; }, 1},
        {kScalingColorChromaTable, [](ScalingTableDescription& d) { d.precision = 1; }, 0},
        {kScalingColorMap, [](ScalingTableDescription& d) { d.colorTableSeed = 99; }, 0},
        {kScalingColorMap, [](ScalingTableDescription& d) { d.videoRange = 0; }, 0},
        {kScalingYUVLumaTable, [](ScalingTableDescription& d) { d.videoOutput = 1; }, 0},
        {kScalingYUVChromaTable, [](ScalingTableDescription& d) { d.gamma = 0x20000; }, 1},
        {kScalingYUVChromaTable, [](ScalingTableDescription& d) { d.saturation = 0x8000; }, 0},
        {9, [](ScalingTableDescription&) {}, 0},
        {0, [](ScalingTableDescription&) {}, 0},
    };
    for (const Case& c : cases) {
        ScalingTableDescription b = a;
        c.change(b);
        EXPECT_EQ(EqualDescriptions(c.kind, a, b), c.equal) << c.kind;
    }
}

TEST(ScalingTables, TwoInstancesBuildTwoEqualTables) {
    const ScalingTableDescription d = Desc(0x18000, 1, 1);
    // Both locks are held at the same time, so the different data handles below show two separate
    // tables and not one block reused after release.
    Table a(kScalingPinTable, d), b(kScalingPinTable, d);
    ASSERT_NE(a.t, nullptr);
    ASSERT_NE(b.t, nullptr);
    EXPECT_NE(a.t->data, b.t->data);
    EXPECT_EQ(std::memcmp(a.Bytes(), b.Bytes(), kPinTableSize), 0);
    EXPECT_EQ(a.t->kind, kScalingPinTable);
    EXPECT_EQ(EqualDescriptions(kScalingPinTable, a.t->description, d), 1);
    EXPECT_EQ(ScalingCodecLockSharedHandle(0, d), nullptr);
    // Releasing null must be accepted, as Table's destructor does it whenever a lock gave null.
    ScalingCodecReleaseSharedHandle(nullptr);
}
