// A 4:1:0 luma sample is a whole big-endian word: through the converters into 'y420' and the packed
// 4:2:2 formats, a word above 255 (a damaged frame; no decoder writes one) reads as 255 instead of
// indexing far outside the level table, and the words 0x0000..0x00FF read as their low byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codecs/base/transfer/yuv_packed_kernels.h"
#include "codecs/base/transfer/yuv_planar_kernels.h"

namespace {

constexpr int kW = 32, kH = 4;

struct Output {
    std::vector<uint8_t> luma, cb, cr;
    bool operator==(const Output&) const = default;
};

// One pass over a 32 x 4 4:1:0 source whose luma words are all (high, low), one destination pixel per
// source pixel. The tables are exactly as long as a sum of two samples of 255 and the dither reach, so a
// larger index reads outside them (the sanitizer tree reports it).
Output Convert(void (*convert)(ScalingBlitRecord*), bool planar, uint8_t high, uint8_t low) {
    std::vector<uint8_t> luma(size_t{kW} * 2 * kH);
    for (size_t i = 0; i < luma.size(); i += 2) {
        luma[i] = high;
        luma[i + 1] = low;
    }
    // 4:1:0 chroma as the codec hands it over: one sample per pixel pair, one row per two rows.
    std::vector<uint8_t> cb(size_t{kW / 2} * (kH / 2), 90), cr(size_t{kW / 2} * (kH / 2), 170);
    std::vector<uint8_t> table1(24 + 2 * 255 + 24 + 1), table2(table1.size());
    for (size_t i = 0; i < table1.size(); ++i)
        table1[i] = table2[i] = static_cast<uint8_t>(std::clamp<int>(static_cast<int>(i) - 24, 0, 255));
    std::vector<ScalingIndexPair> rows, columns;
    for (int k = 0; k < kH; ++k)
        rows.push_back({static_cast<uint16_t>(k), static_cast<uint16_t>(k)});
    for (int j = 0; j < kW; ++j)
        columns.push_back({static_cast<uint16_t>(2 * j), static_cast<uint16_t>(2 * j)});
    std::vector<uint8_t> dither(kScalingDitherTableSize, 24);
    Output out;
    out.luma.assign(size_t{kW} * 2 * kH, 0xEE);
    out.cb.assign(size_t{kW / 2} * (kH / 2), 0xEE);
    out.cr = out.cb;
    ScalingBlitRecord r{};
    r.y1 = r.y2 = luma.data();
    r.cb1 = r.cb2 = cb.data();
    r.cr1 = r.cr2 = cr.data();
    r.srcLumaRowBytes = kW * 2;
    r.srcChromaRowBytes = kW / 2;
    r.dst = out.luma.data();
    r.rowCount = kH;
    r.columnCount = kW;
    r.dstRowBytes = planar ? kW : kW * 2;
    r.rowIndex = rows.data();
    r.columnsA = r.columnsB = columns.data();
    r.table1 = table1.data();
    r.table2 = table2.data();
    r.ditherTable = r.ditherStart = dither.data();
    r.ditherTableSize = kScalingDitherTableSize;
    if (planar) {
        r.cbDst = out.cb.data();
        r.crDst = out.cr.data();
        r.dstChromaRowBytes = kW / 2;
    }
    convert(&r);
    return out;
}

}  // namespace

TEST(Yuv410LumaWord, WordsAbove255ReadAs255) {
    const struct {
        uint8_t high, low;
        uint8_t luma;  // what the word reads as
    } words[] = {{0x00, 0xFF, 255}, {0x00, 0x10, 16},  {0x01, 0x00, 255},
                 {0x7F, 0xFF, 255}, {0x80, 0x00, 255}, {0xFF, 0xFF, 255}};
    const struct {
        const char* name;
        void (*convert)(ScalingBlitRecord*);
        bool planar;
    } kernels[] = {
        {"y420", SorensonYUV9ToYUV420, true}, {"y420 _W1x", SorensonYUV9ToYUV420_W1x, true},
        {"yuvs", SorensonYUV9ToYUVS, false},  {"yuvs _W1x", SorensonYUV9ToYUVS_W1x, false},
        {"2vuy", SorensonYUV9To2VUY, false},  {"2vuy _W1x", SorensonYUV9To2VUY_W1x, false},
        {"yuvu", SorensonYUV9ToYUVU, false},  {"yuvu _W1x", SorensonYUV9ToYUVU_W1x, false},
    };
    for (const auto& k : kernels)
        for (const auto& w : words) {
            SCOPED_TRACE(testing::Message() << k.name << " word " << std::hex << (w.high << 8 | w.low));
            const Output damaged = Convert(k.convert, k.planar, w.high, w.low);
            const Output clean = Convert(k.convert, k.planar, 0x00, w.luma);
            EXPECT_TRUE(damaged == clean);
            // Something was drawn: the comparison is not between two untouched buffers.
            EXPECT_NE(clean.luma[0], 0xEE);
        }
}
