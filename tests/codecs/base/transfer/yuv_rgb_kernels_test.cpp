// The YUV-to-RGB converters on hand-built blit records: colours against ffmpeg's conversion of the same
// '2vuy' patches, the split of a row into single pixels and groups (pairs in a group share chroma), the
// dither restarts, plane sets, column tables by row, signed chroma, and the fixed bits of each output.
#include "codecs/base/transfer/yuv_rgb_kernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/base/transfer/scaling_tables.h"
#include "host/core/endian.h"
#include "tests/support/icm_support.h"

using namespace vistrel::test;

namespace {

std::vector<uint8_t> Read(const std::string& name) {
    return ReadFileBytes(VISTREL_TEST_DATA "/yuv/" + name);
}

// The scaling codec's tables for a video-range source of the precision, as it builds them.
struct Tables {
    ScalingSharedTable* chroma;
    ScalingSharedTable* pin;
    Tables(uint8_t precision, uint8_t sixteenBit) {
        ScalingTableDescription c;
        c.saturation = 0x10000;
        c.precision = precision;
        chroma = ScalingCodecLockSharedHandle(kScalingChromaToRGBTables, c);
        ScalingTableDescription p;
        p.gamma = 0x10000;
        p.videoRange = 1;
        p.sixteenBit = sixteenBit;
        p.precision = precision;
        pin = ScalingCodecLockSharedHandle(kScalingPinTable, p);
    }
    ~Tables() {
        ScalingCodecReleaseSharedHandle(chroma);
        ScalingCodecReleaseSharedHandle(pin);
    }
    void Into(ScalingBlitRecord* r) const {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(*chroma->data) + kChromaTableIndexZero;
        r->cbToBlue = reinterpret_cast<const int16_t*>(t);
        r->cbToGreen = reinterpret_cast<const int16_t*>(t + kChromaTableStride);
        r->crToRed = reinterpret_cast<const int16_t*>(t + 2 * kChromaTableStride);
        r->crToGreen = reinterpret_cast<const int16_t*>(t + 3 * kChromaTableStride);
        r->table1 = reinterpret_cast<const uint8_t*>(*pin->data) + kPinTableIndexZero - 24;
    }
};

// A record over a packed 4:2:2 source of `width` pixels a row ('2vuy' order: Cb Y0 Cr Y1), drawing
// `columns` pixels of `rows` rows, every destination pixel on its own source column (pure pairs).
struct Pass {
    std::vector<uint8_t> source;
    std::vector<ScalingIndexPair> rowTable, columnsA, columnsB;
    std::vector<uint8_t> dither = std::vector<uint8_t>(4096, 24);
    std::vector<uint8_t> out;
    ScalingBlitRecord r{};
    Pass(std::vector<uint8_t> src, int width, int rows, int columns, int bytesPerPixel, size_t outOffset = 0)
        : source(std::move(src)), out(outOffset + static_cast<size_t>(rows) * 256 + 64, 0) {
        for (int k = 0; k < rows; ++k)
            rowTable.push_back({static_cast<uint16_t>(k), static_cast<uint16_t>(k)});
        for (int j = 0; j < columns; ++j) {
            columnsA.push_back({static_cast<uint16_t>(2 * j), static_cast<uint16_t>(2 * j)});
            columnsB.push_back({static_cast<uint16_t>(2 * j), static_cast<uint16_t>(2 * j)});
        }
        if (!source.empty()) {  // else the caller points the planes itself
            r.y1 = r.y2 = source.data() + 1;
            r.cb1 = r.cb2 = source.data();
            r.cr1 = r.cr2 = source.data() + 2;
        }
        r.srcLumaRowBytes = r.srcChromaRowBytes = width * 2;
        r.dst = out.data() + outOffset;
        r.rowCount = rows;
        r.columnCount = columns;
        r.dstRowBytes = 64 * bytesPerPixel;  // room for 64 pixels a row
        r.rowIndex = rowTable.data();
        r.columnsA = columnsA.data();
        r.columnsB = columnsB.data();
        r.ditherTable = r.ditherStart = dither.data();
        r.ditherTableSize = 4096;
    }
    uint32_t Pixel32(int row, int x) const { return LoadBE32(r.dst + row * r.dstRowBytes + 4 * x); }
    uint16_t Pixel16(int row, int x) const { return LoadBE16(r.dst + row * r.dstRowBytes + 2 * x); }
};

// A row of '2vuy' pixel pairs, each pair of its own (Y, Cb, Cr).
std::vector<uint8_t> Pairs(const std::vector<std::array<uint8_t, 3>>& ycbcr, int rows = 1) {
    std::vector<uint8_t> row;
    for (const auto& c : ycbcr) {
        const uint8_t bytes[4] = {c[1], c[0], c[2], c[0]};
        row.insert(row.end(), bytes, bytes + 4);
    }
    std::vector<uint8_t> all;
    for (int k = 0; k < rows; ++k)
        all.insert(all.end(), row.begin(), row.end());
    return all;
}

}  // namespace

TEST(YuvRgbKernels, FlatPatchesMatchFfmpeg) {
    // Eight patches of eight pixels; ffmpeg blends chroma across patch edges, so only the pixels where its
    // output is flat (equal to both neighbours) are compared.
    const std::vector<uint8_t> uyvy = Read("flat_patches.uyvy");
    const std::vector<uint8_t> argb = Read("flat_patches.argb");
    ASSERT_EQ(uyvy.size(), 256u);
    ASSERT_EQ(argb.size(), 512u);
    struct Case {
        const char* what;
        ScalingBlitterProcPtr kernel;
        uint8_t precision;
    };
    const Case cases[] = {
        {"unscaled width", YUV422_UC_ToRGB32BitColorARGB_W1x, 0},
        {"scaling", YUV422_UC_ToRGB32BitColorARGB, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tables t(c.precision, 0);
        ASSERT_NE(t.chroma, nullptr);
        ASSERT_NE(t.pin, nullptr);
        Pass pass(uyvy, 64, 2, 64, 4);
        t.Into(&pass.r);
        c.kernel(&pass.r);
        int worst = 0, compared = 0;
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 64; ++x) {
                const uint8_t* theirs = argb.data() + (row * 64 + x) * 4;
                if (x == 0 || x == 63 || std::memcmp(theirs - 4, theirs, 4) ||
                    std::memcmp(theirs + 4, theirs, 4))
                    continue;
                ++compared;
                const uint32_t ours = pass.Pixel32(row, x);
                EXPECT_EQ(ours >> 24, 0xFFu);
                for (int k = 1; k < 4; ++k) {
                    const int d = std::abs(static_cast<int>((ours >> (24 - 8 * k)) & 0xFF) - theirs[k]);
                    worst = std::max(worst, d);
                    EXPECT_LE(d, 2) << "pixel " << x << " component " << k << " ours " << std::hex << ours;
                }
            }
        EXPECT_GE(compared, 2 * 8 * 3) << "at least three flat pixels a patch";
        RecordProperty(std::string("worst_") + (c.precision ? "scaling" : "w1x"), worst);
    }
}

TEST(YuvRgbKernels, RowSplitDecidesWhichPixelsShareChroma) {
    // Every pixel has its own chroma (pixel j reads source pair j's Cr): a pixel whose red equals its left
    // neighbour's came second in a group pair.
    std::vector<std::array<uint8_t, 3>> colours;
    for (int j = 0; j < 16; ++j)
        colours.push_back({128, 128, static_cast<uint8_t>(40 + 12 * j)});
    struct Case {
        const char* what;
        ScalingBlitterProcPtr kernel;
        int bytes;
        int columns;
        size_t offset;        // of the destination from an 8-byte boundary
        std::string sharing;  // '1' where the pixel reuses its left neighbour's chroma
        uint8_t precision;
    };
    const Case cases[] = {
        {"32-bit, 2 pixels: single", YUV422_UC_ToRGB32BitColorARGB, 4, 2, 0, "00", 1},
        {"32-bit scaling, aligned: one single to reach 4 mod 8", YUV422_UC_ToRGB32BitColorARGB, 4, 6, 0,
         "001010", 1},
        {"32-bit scaling, at 4 mod 8", YUV422_UC_ToRGB32BitColorARGB, 4, 5, 4, "01010", 1},
        {"32-bit unscaled width, aligned", YUV422_UC_ToRGB32BitColorARGB_W1x, 4, 5, 0, "01010", 0},
        {"32-bit unscaled width, at 4 mod 8", YUV422_UC_ToRGB32BitColorARGB_W1x, 4, 6, 4, "001010", 0},
        {"16-bit, 6 pixels: single", YUV422_UC_ToRGB16BitColorBE555, 2, 6, 0, "000000", 1},
        {"16-bit scaling, aligned: two singles", YUV422_UC_ToRGB16BitColorBE555, 2, 9, 0, "000101000", 1},
        {"16-bit scaling, at 6 mod 8", YUV422_UC_ToRGB16BitColorBE555, 2, 7, 6, "0000101", 1},
        {"16-bit unscaled width, at 2 mod 8", YUV422_UC_ToRGB16BitColorBE555_W1x, 2, 8, 2, "00001010", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tables t(c.precision, c.bytes == 2);
        Pass pass(Pairs(colours), 32, 1, c.columns, c.bytes, c.offset);
        // Pixel j on source column 2j: its own chroma pair in both width modes.
        for (int j = 0; j < c.columns; ++j)
            pass.columnsA[j] =
                pass.columnsB[j] = {static_cast<uint16_t>(4 * j), static_cast<uint16_t>(4 * j)};
        t.Into(&pass.r);
        c.kernel(&pass.r);
        std::string sharing;
        for (int j = 0; j < c.columns; ++j) {
            const uint32_t red =
                c.bytes == 4 ? (pass.Pixel32(0, j) >> 16) & 0xFF : (pass.Pixel16(0, j) >> 10) & 31;
            const uint32_t left = j == 0         ? 999
                                  : c.bytes == 4 ? (pass.Pixel32(0, j - 1) >> 16) & 0xFF
                                                 : (pass.Pixel16(0, j - 1) >> 10) & 31;
            sharing += red == left ? '1' : '0';
        }
        EXPECT_EQ(sharing, c.sharing);
    }
}

TEST(YuvRgbKernels, UnscaledGroupsWalkTheSourceFromTheirFirstColumn) {
    // A run that starts at an odd source column pairs each odd column with the next even one, under the
    // odd column's chroma; one that starts at an even column keeps the source's own pairs.
    std::vector<std::array<uint8_t, 3>> colours;
    for (int j = 0; j < 16; ++j)
        colours.push_back({128, 128, static_cast<uint8_t>(40 + 12 * j)});
    for (int first : {0, 1}) {
        SCOPED_TRACE(first);
        Tables t(0, 0);
        Pass pass(Pairs(colours), 32, 1, 7, 4);
        for (int j = 0; j < 7; ++j)
            pass.columnsA[j] = {static_cast<uint16_t>(2 * (first + j)),
                                static_cast<uint16_t>(2 * (first + j))};
        t.Into(&pass.r);
        YUV422_UC_ToRGB32BitColorARGB_W1x(&pass.r);
        // Pixels 0..5 are grouped (aligned destination), pixel 6 single: pixel n shows the chroma of source
        // pair (first + 2 * (n / 2)) / 2.
        Pass one(Pairs(colours), 32, 1, 1, 4);
        for (int n = 0; n < 6; ++n) {
            const int pair = (first + 2 * (n / 2)) / 2;
            one.columnsA[0] = {static_cast<uint16_t>(4 * pair), static_cast<uint16_t>(4 * pair)};
            t.Into(&one.r);
            YUV422_UC_ToRGB32BitColorARGB_W1x(&one.r);
            EXPECT_EQ(pass.Pixel32(0, n) >> 16 & 0xFF, one.Pixel32(0, 0) >> 16 & 0xFF) << n;
        }
    }
}

TEST(YuvRgbKernels, DitherRestarts) {
    // A pin table that is the identity and no chroma: every pixel's red is the dither byte it took.
    std::vector<uint8_t> pin(2048);
    for (size_t i = 0; i < pin.size(); ++i)
        pin[i] = static_cast<uint8_t>(i);
    std::vector<int16_t> zero(1200, 0);
    struct Case {
        ScalingBlitterProcPtr kernel;
        std::vector<int> starts;
    };
    const Case cases[] = {
        {YUV422_UC_ToRGB32BitColorARGB, {17, 34, 51, 68, 85, 102, 119, 8, 25}},
        {YUV422_UC_ToRGB32BitColorARGB_W1x, {17, 34, 51, 68, 85, 102, 119, 9, 26}},
    };
    for (const Case& c : cases) {
        // Black luma, one pixel a row, a table whose limit every row has passed.
        Pass pass(Pairs({{0, 128, 128}}, 9), 2, 9, 1, 4);
        for (size_t i = 0; i < pass.dither.size(); ++i)
            pass.dither[i] = static_cast<uint8_t>(i);
        pass.r.srcLumaRowBytes = pass.r.srcChromaRowBytes = 4;
        pass.r.ditherTableSize = 12;  // a limit of 6
        pass.r.ditherStart = pass.dither.data() + 6;
        pass.r.table1 = pin.data();
        pass.r.cbToBlue = pass.r.cbToGreen = pass.r.crToRed = pass.r.crToGreen = zero.data() + 600;
        c.kernel(&pass.r);
        std::vector<int> starts;
        for (int row = 0; row < 9; ++row)
            starts.push_back(static_cast<int>(pass.Pixel32(row, 0) >> 16 & 0xFF));
        EXPECT_EQ(starts, c.starts);
    }
    // Before the limit nothing restarts: the bytes are taken in output order.
    Pass pass(Pairs({{0, 128, 128}, {0, 128, 128}, {0, 128, 128}, {0, 128, 128}}), 8, 1, 7, 4);
    for (size_t i = 0; i < pass.dither.size(); ++i)
        pass.dither[i] = static_cast<uint8_t>(i);
    pass.r.ditherStart = pass.dither.data() + 100;
    pass.r.table1 = pin.data();
    pass.r.cbToBlue = pass.r.cbToGreen = pass.r.crToRed = pass.r.crToGreen = zero.data() + 600;
    for (int j = 0; j < 7; ++j)
        pass.columnsA[j] = pass.columnsB[j] = {0, 0};
    YUV422_UC_ToRGB32BitColorARGB(&pass.r);
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(pass.Pixel32(0, j) >> 16 & 0xFF, 100u + j);
}

TEST(YuvRgbKernels, FixedBitsSignedChromaAndPlaneSets) {
    const std::vector<std::array<uint8_t, 3>> colours = {
        {60, 30, 200}, {180, 220, 90}, {120, 128, 128}, {235, 16, 240}};
    // Bit 15 of 16-bit output: set by the scaling converters, clear in the unscaled-width ones; alpha 0xFF.
    for (bool w1x : {false, true}) {
        Tables t(w1x ? 0 : 1, 1);
        Pass pass(Pairs(colours, 2), 8, 2, 8, 2);
        t.Into(&pass.r);
        (w1x ? YUV422_UC_ToRGB16BitColorBE555_W1x : YUV422_UC_ToRGB16BitColorBE555)(&pass.r);
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(pass.Pixel16(row, x) >> 15, w1x ? 0 : 1) << row << " " << x;
    }
    // A signed converter makes of its data what the unsigned one makes with every chroma top bit flipped.
    struct Twin {
        ScalingBlitterProcPtr signedKernel, unsignedKernel;
        uint8_t precision;
        int bytes;
    };
    const Twin twins[] = {
        {YUV422_SC_ToRGB32BitColorARGB, YUV422_UC_ToRGB32BitColorARGB, 1, 4},
        {YUV422_SC_ToRGB32BitColorARGB_W1x, YUV422_UC_ToRGB32BitColorARGB_W1x, 0, 4},
        {YUV422_SC_ToRGB16BitColorBE555, YUV422_UC_ToRGB16BitColorBE555, 1, 2},
    };
    for (const Twin& tw : twins) {
        Tables t(tw.precision, tw.bytes == 2);
        std::vector<uint8_t> src = Pairs(colours, 2);
        std::vector<uint8_t> flipped = src;
        for (size_t i = 0; i < flipped.size(); i += 2)
            flipped[i] ^= 0x80;  // Cb and Cr
        Pass a(src, 8, 2, 8, tw.bytes), b(flipped, 8, 2, 8, tw.bytes);
        t.Into(&a.r);
        t.Into(&b.r);
        tw.unsignedKernel(&a.r);
        tw.signedKernel(&b.r);
        EXPECT_EQ(a.out, b.out);
        if (tw.bytes == 4) {
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(a.Pixel32(0, x) >> 24, 0xFFu);
        }
    }
    // Odd source rows come from plane set 2; a call of one row reads only table B (scaling).
    Tables t(1, 0);
    Pass pass(Pairs({{16, 128, 128}, {16, 128, 128}}), 4, 1, 2, 4);
    std::vector<uint8_t> second = Pairs({{240, 128, 128}, {240, 128, 128}}, 2);
    pass.r.y2 = second.data() + 1;
    pass.r.cb2 = second.data();
    pass.r.cr2 = second.data() + 2;
    pass.rowTable[0] = {1, 1};
    pass.r.srcLumaRowBytes = pass.r.srcChromaRowBytes = 0;   // row 1 of set 2 lies at its start here
    pass.columnsA[0] = pass.columnsA[1] = {0xFFF0, 0xFFF0};  // never read
    t.Into(&pass.r);
    YUV422_UC_ToRGB32BitColorARGB(&pass.r);
    EXPECT_EQ(pass.Pixel32(0, 0), 0xFFFFFFFFu) << "white from the second field";
    EXPECT_EQ(pass.Pixel32(0, 1), 0xFFFFFFFFu);
}

TEST(YuvRgbKernels, EveryFamilyConvertsGreyLevels) {
    // Neutral chroma and luma 16, 126, 240 on every family: black, mid grey and white in both depths.
    struct Case {
        const char* what;
        ScalingBlitterProcPtr kernel;
        int family;  // 0: 4:1:0 (16-bit luma words), 1: 4:2:0 planes, 2: packed 4:2:2
        bool w1x;
        int bytes;
    };
    const Case cases[] = {
        {"4:1:0", SorensonYUV9ToRGB32BitColorARGB, 0, false, 4},
        {"4:1:0 W1x", SorensonYUV9ToRGB32BitColorARGB_W1x, 0, true, 4},
        {"4:1:0 16", SorensonYUV9ToRGB16BitColorBE555, 0, false, 2},
        {"4:1:0 16 W1x", SorensonYUV9ToRGB16BitColorBE555_W1x, 0, true, 2},
        {"4:2:0", YUV420ToRGB32BitColorARGB, 1, false, 4},
        {"4:2:0 W1x", YUV420ToRGB32BitColorARGB_W1x, 1, true, 4},
        {"4:2:0 16", YUV420ToRGB16BitColorBE555, 1, false, 2},
        {"4:2:0 16 W1x", YUV420ToRGB16BitColorBE555_W1x, 1, true, 2},
        {"4:2:2 signed 16 W1x", YUV422_SC_ToRGB16BitColorBE555_W1x, 3, true, 2},
        {"4:2:2 16 W1x", YUV422_UC_ToRGB16BitColorBE555_W1x, 2, true, 2},
    };
    const uint8_t levels[3] = {16, 126, 240};  // 240: above video white in both precisions
    const uint32_t want32[3] = {0xFF000000u, 0xFF808080u, 0xFFFFFFFFu};
    const uint16_t want16[2][3] = {{0x8000, 0x8000 | 16 << 10 | 16 << 5 | 16, 0xFFFF},
                                   {0, 16 << 10 | 16 << 5 | 16, 0x7FFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tables t(c.w1x ? 0 : 1, c.bytes == 2);
        const int width = 12;
        for (int l = 0; l < 3; ++l) {
            std::vector<uint8_t> luma, chroma(64, c.family == 3 ? 0 : 128);
            Pass pass(std::vector<uint8_t>(), width, 2, width, c.bytes);
            if (c.family == 0) {
                for (int x = 0; x < width; ++x) {
                    luma.push_back(0);
                    luma.push_back(levels[l]);
                }
                for (int j = 0; j < width; ++j)
                    pass.columnsA[j] =
                        pass.columnsB[j] = {static_cast<uint16_t>(2 * j), static_cast<uint16_t>(2 * j)};
            } else if (c.family == 1) {
                luma.assign(width, levels[l]);
                for (int j = 0; j < width; ++j)
                    pass.columnsA[j] =
                        pass.columnsB[j] = {static_cast<uint16_t>(j), static_cast<uint16_t>(j)};
            } else {
                pass.source = Pairs(std::vector<std::array<uint8_t, 3>>(width / 2, {levels[l], 128, 128}));
                if (c.family == 3)
                    for (size_t i = 0; i < pass.source.size(); i += 2)
                        pass.source[i] = 0;
                luma = pass.source;
            }
            if (c.family < 2) {
                pass.r.y1 = pass.r.y2 = luma.data();
                pass.r.cb1 = pass.r.cb2 = pass.r.cr1 = pass.r.cr2 = chroma.data();
                pass.r.srcLumaRowBytes = pass.r.srcChromaRowBytes = 0;
            } else {
                pass.r.y1 = pass.r.y2 = luma.data() + 1;
                pass.r.cb1 = pass.r.cb2 = luma.data();
                pass.r.cr1 = pass.r.cr2 = luma.data() + 2;
                pass.r.srcLumaRowBytes = pass.r.srcChromaRowBytes = 0;
            }
            t.Into(&pass.r);
            c.kernel(&pass.r);
            for (int row = 0; row < 2; ++row)
                for (int x = 0; x < width; ++x) {
                    if (c.bytes == 4) {
                        ASSERT_EQ(pass.Pixel32(row, x), want32[l]) << row << " " << x;
                    } else {
                        ASSERT_EQ(pass.Pixel16(row, x), want16[c.w1x][l]) << row << " " << x;
                    }
                }
        }
    }
}
