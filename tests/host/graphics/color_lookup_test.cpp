// Remap tables checked against ffmpeg's own palette conversions, Color2Index and inverse tables on the
// three kinds of device, the standard tables' seeds and the host's random numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"

namespace {

using namespace vistrel::test;

const uint8_t* Entries(RemapTableHandle t) {
    return reinterpret_cast<const uint8_t*>(*t) + kRemapTableHeaderSize;
}

struct Pal8 {
    Pal8() : movie("pal8.mov") { EXPECT_EQ(GetImageDescriptionCTable(movie.description, &table), kErrNone); }
    ~Pal8() { DisposeCTable(table); }
    FixtureMovie movie;
    CTabHandle table = nullptr;
};

// The entries for the frame's indices, laid out as the destination's pixels, are ffmpeg's conversion of
// the frame: ARGB on a 32-bit device, big-endian 5-5-5 (twice per entry) on a 16-bit one.
TEST(RemapTables, SourceTableEntriesAreFfmpegsPixels) {
    Pal8 pal;
    ASSERT_NE(pal.table, nullptr);
    struct Case {
        OSType device;
        const char* reference;
        size_t bytesPerPixel;
    };
    const Case cases[] = {{32, "pal8.argb", 4}, {16, "pal8.rgb555be", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        PixelWorld world(c.device, 4, 4, 16);
        CurrentWorld current(world.world);
        const std::vector<uint8_t> want = ReadFileBytes(IcmFixturePath(c.reference));
        ASSERT_EQ(want.size(), pal.movie.sample.size() * c.bytesPerPixel);
        RemapTableHandle remap = nullptr;
        VYStatus status = 1;
        ASSERT_EQ(UpdateRemapTable(pal.table, nullptr, &remap, 0, &status), kErrNone);
        EXPECT_EQ(status, 0);  // a direct destination needs no index remapping
        ASSERT_EQ(GetHandleSize(remap), static_cast<Size>(kRemapTableHeaderSize + 256 * 4));
        for (size_t p = 0; p < pal.movie.sample.size(); ++p) {
            const uint8_t* e = Entries(remap) + 4 * pal.movie.sample[p];
            ASSERT_EQ(std::memcmp(e, &want[c.bytesPerPixel * p], c.bytesPerPixel), 0) << "pixel " << p;
            if (c.bytesPerPixel == 2) {
                ASSERT_EQ(std::memcmp(e, e + 2, 2), 0);
            }
        }
        DisposeRemapTable(remap);
    }
}

TEST(RemapTables, IndexedDestinationsDitherWhatTheyLack) {
    Pal8 pal;
    PixelWorld world(8, 4, 4, 16);
    CurrentWorld current(world.world);
    CTabHandle device = GetCTable(8);

    // The device's own colours map to themselves: nothing to remap.
    RemapTableHandle remap = nullptr;
    VYStatus status = 1;
    ASSERT_EQ(UpdateRemapTable(device, nullptr, &remap, 0, &status), kErrNone);
    EXPECT_EQ(status, 0);
    for (int k = 0; k < 256; ++k) {
        const uint8_t* e = Entries(remap) + 4 * k;
        ASSERT_TRUE(e[0] == k && e[1] == k && e[2] == k && e[3] == k) << k;
    }
    // Another palette needs remapping; a colour the device has is used as it is, the others are dithered
    // between neighbours whose mean lies close to the colour.
    const RemapTableHandle sameHandle = remap;
    ASSERT_EQ(UpdateRemapTable(pal.table, nullptr, &remap, 0, &status), kErrNone);
    EXPECT_EQ(remap, sameHandle);  // brought up to date in place
    EXPECT_EQ(status, -1);
    int exactColours = 0;
    for (int k = 0; k <= (*pal.table)->ctSize; ++k) {
        const RGBColor& c = (*pal.table)->ctTable[k].rgb;
        const uint8_t* e = Entries(remap) + 4 * k;
        bool inDevice = false;
        for (int i = 0; i < 256 && !inDevice; ++i) {
            const RGBColor& d = (*device)->ctTable[i].rgb;
            inDevice = (d.red >> 8) == (c.red >> 8) && (d.green >> 8) == (c.green >> 8) &&
                       (d.blue >> 8) == (c.blue >> 8);
        }
        if (inDevice) {
            ++exactColours;
            EXPECT_TRUE(e[0] == e[1] && e[1] == e[2] && e[2] == e[3]) << k;
            const RGBColor& d = (*device)->ctTable[e[0]].rgb;
            EXPECT_EQ(d.red >> 8, c.red >> 8);
            continue;
        }
        for (int channel = 0; channel < 3; ++channel) {
            auto part = [&](const RGBColor& x) {
                return (channel == 0 ? x.red : channel == 1 ? x.green : x.blue) >> 8;
            };
            int sum = 0;
            for (int j = 0; j < 4; ++j)
                sum += part((*device)->ctTable[e[j]].rgb);
            EXPECT_LE(std::abs(sum / 4 - part(c)), 40) << "index " << k << " channel " << channel;
        }
    }
    EXPECT_GT(exactColours, 0);

    // A destination table given explicitly is used whatever the device.
    PixelWorld deep(32, 4, 4, 16);
    CurrentWorld deeper(deep.world);
    ASSERT_EQ(UpdateRemapTable(device, device, &remap, 0, &status), kErrNone);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Entries(remap)[4 * 7 + 3], 7);
    DisposeRemapTable(remap);
    DisposeCTable(device);
}

TEST(RemapTables, DirectSourcesIntoEightBitsAndNoise) {
    PixelWorld world(8, 4, 4, 16);
    CurrentWorld current(world.world);
    CTabHandle device = GetCTable(8);
    RemapTableHandle remap = nullptr;
    VYStatus status = 0;
    ASSERT_EQ(UpdateRemapTable(nullptr, nullptr, &remap, 0, &status), kErrNone);
    EXPECT_EQ(status, -1);
    ASSERT_EQ(GetHandleSize(remap), static_cast<Size>(kRemapTableHeaderSize + 16384 * 4));
    // Entry of key (R >> 3) << 9 | (G >> 3) << 4 | (B >> 4): its four indices average to about the cell.
    for (int key = 0; key < 16384; key += 37) {
        const int r = ((key >> 9) & 31) << 3 | 4, g = ((key >> 4) & 31) << 3 | 4, b = (key & 15) << 4 | 8;
        const uint8_t* e = Entries(remap) + 4 * key;
        int sr = 0, sg = 0, sb = 0;
        for (int j = 0; j < 4; ++j) {
            const RGBColor& c = (*device)->ctTable[e[j]].rgb;
            sr += c.red >> 8;
            sg += c.green >> 8;
            sb += c.blue >> 8;
        }
        ASSERT_LE(std::abs(sr / 4 - r) + std::abs(sg / 4 - g) + std::abs(sb / 4 - b), 90) << "key " << key;
    }
    // Pure red is in the standard table: the dither of its cell uses it.
    const uint8_t* red = Entries(remap) + 4 * ((31 << 9) | (0 << 4) | 0);
    EXPECT_TRUE(std::any_of(red, red + 4, [&](uint8_t i) {
        const RGBColor& c = (*device)->ctTable[i].rgb;
        return c.red == 0xFFFF && c.green == 0 && c.blue == 0;
    }));

    // The noise table: 4096 signed bytes in -24..24, spread over the range, the same every time.
    RemapTableHandle noise = nullptr, again = nullptr;
    ASSERT_EQ(UpdateRemapTable(nullptr, nullptr, &noise, kRemapTableNoise, nullptr), kErrNone);
    ASSERT_EQ(UpdateRemapTable(nullptr, nullptr, &again, kRemapTableNoise, nullptr), kErrNone);
    ASSERT_EQ(GetHandleSize(noise), static_cast<Size>(kRemapTableHeaderSize + 4096));
    EXPECT_EQ(std::memcmp(Entries(noise), Entries(again), 4096), 0);
    int lowest = 0, highest = 0;
    for (int i = 0; i < 4096; ++i) {
        const int v = static_cast<int8_t>(Entries(noise)[i]);
        ASSERT_GE(v, -24);
        ASSERT_LE(v, 24);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_EQ(lowest, -24);
    EXPECT_EQ(highest, 24);

    EXPECT_EQ(LockRemapTable(noise, true), kErrNone);
    EXPECT_TRUE(HGetState(noise) & kHandleLockedBit);
    EXPECT_EQ(LockRemapTable(noise, false), kErrNone);
    EXPECT_FALSE(HGetState(noise) & kHandleLockedBit);
    EXPECT_EQ(LockRemapTable(nullptr, true), kErrParam);
    EXPECT_EQ(UpdateRemapTable(nullptr, nullptr, nullptr, 0, nullptr), kErrParam);
    for (Handle h : {remap, noise, again})
        DisposeRemapTable(h);
    DisposeCTable(device);
}

TEST(ColorLookup, Color2IndexOnEachKindOfDevice) {
    struct Case {
        OSType device;
        RGBColor colour;
        int32_t index;
    };
    const Case cases[] = {
        {32, {0x1234, 0xABCD, 0xFF00}, 0x12ABFF},
        {16, {0xFFFF, 0x07FF, 0x0800}, (31 << 10) | (0 << 5) | 1},  // the top five bits of each
        {8, {0xFFFF, 0xFFFF, 0xFFFF}, 0},                           // white leads the standard table
        {8, {0, 0, 0}, 255},
        {8, {0xFFFF, 0, 0}, 35},
        {40, {0, 0, 0}, 255},  // grey: 0 is white
        {40, {0xFFFF, 0xFFFF, 0xFFFF}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        PixelWorld world(c.device, 4, 4, 16);
        CurrentWorld current(world.world);
        EXPECT_EQ(LMGetTheGDevice(), GetGWorldDevice(world.world));
        EXPECT_EQ(Color2Index(&c.colour), c.index);
        RGBColor back{};
        Index2Color(c.index, &back);
        if (c.device != 16) {
            EXPECT_EQ(back.red >> 8, c.colour.red >> 8);
        }
    }
    EXPECT_EQ(LMGetDeviceList(), GetMainDevice());
}

TEST(ColorLookup, InverseTablesAndStandardSeeds) {
    PixelWorld world(8, 4, 4, 16);
    CurrentWorld current(world.world);
    for (int16_t res : {2, 6}) {
        MakeITable(nullptr, nullptr, res);
        EXPECT_EQ(PWError(), kErrParam) << res;
    }
    MakeITable(nullptr, nullptr, 3);
    ASSERT_EQ(PWError(), kErrNone);
    auto table = reinterpret_cast<ITabHandle>((*GetGWorldDevice(world.world))->gdITable);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ((*table)->iTabRes, 3);
    EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(table)),
              static_cast<Size>(offsetof(ITab, iTTable) + 512));
    // A colour the table lacks goes to a red of it.
    const RGBColor nearlyRed{0xF000, 0x0800, 0x0800};
    CTabHandle standard = GetCTable(8);
    const RGBColor& chosen = (*standard)->ctTable[Color2Index(&nearlyRed)].rgb;
    EXPECT_GE(chosen.red, 0xCCCC);
    EXPECT_LE(chosen.green, 0x3333);
    EXPECT_LE(chosen.blue, 0x3333);
    DisposeCTable(standard);
    // A table of its own for a given colour table; a direct device has no colours to invert.
    ITabHandle own = reinterpret_cast<ITabHandle>(NewHandle(0));
    CTabHandle grey = GetCTable(40);
    MakeITable(grey, own, 5);
    EXPECT_EQ(PWError(), kErrNone);
    EXPECT_EQ((*own)->iTabSeed, 40);
    EXPECT_EQ((*own)->iTTable[0], 255 - 4);  // the darkest cell's centre is grey 4 (index 0 is white)
    EXPECT_EQ((*own)->iTTable[32767], 255 - 252);
    PixelWorld direct(32, 4, 4, 16);
    CurrentWorld directCurrent(direct.world);
    MakeITable(nullptr, nullptr, 4);
    EXPECT_EQ(PWError(), kErrParam);
    DisposeHandle(reinterpret_cast<Handle>(own));
    DisposeCTable(grey);

    for (int16_t id : {1, 2, 4, 8, 33, 34, 36, 40}) {
        CTabHandle t = GetCTable(id);
        ASSERT_NE(t, nullptr) << id;
        EXPECT_EQ((*t)->ctSeed, id);
        DisposeCTable(t);
    }
}

TEST(ColorLookup, RandomIsTheMinimalStandardGenerator) {
    const int32_t saved = LMGetRandSeed();
    LMSetRandSeed(1);
    const int32_t published[] = {16807, 282475249, 1622650073, 984943658, 1144108930};
    for (int32_t seed : published) {
        const uint16_t low = static_cast<uint16_t>(seed);
        EXPECT_EQ(Random(), low == 0x8000 ? 0 : static_cast<int16_t>(low));
        EXPECT_EQ(LMGetRandSeed(), seed);
    }
    LMSetRandSeed(1);
    for (int i = 0; i < 10000; ++i)
        Random();
    EXPECT_EQ(LMGetRandSeed(), 1043618065);  // the generator's published check value
    LMSetRandSeed(saved);
}

}  // namespace
