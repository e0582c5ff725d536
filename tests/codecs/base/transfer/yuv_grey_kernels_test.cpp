// The 8-bit grey converters on hand-built blit records: ffmpeg's testsrc2 frames as packed 4:2:2 against
// ffmpeg's full-range grey of them (the destination runs from white at 0 to black at 255), both width
// modes; the split of a row into head, walked body and tail; the dither restarts.
#include "codecs/base/transfer/yuv_grey_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/base/transfer/scaling_tables.h"
#include "tests/support/icm_support.h"

using namespace vistrel::test;

namespace {

// The scaling codec's grey table (video-range source, no gamma change) at a precision.
struct GreyTable {
    ScalingSharedTable* t;
    explicit GreyTable(uint8_t precision) {
        ScalingTableDescription d;
        d.gamma = 0x10000;
        d.videoRange = 1;
        d.precision = precision;
        t = ScalingCodecLockSharedHandle(kScalingGreyLumaTable, d);
    }
    ~GreyTable() { ScalingCodecReleaseSharedHandle(t); }
    const uint8_t* Biased() const {
        return reinterpret_cast<const uint8_t*>(*t->data) + kLumaTableIndexZero - 24;
    }
};

// A pass over packed rows of `width` pixels (luma every 2 bytes from `luma`), one destination pixel per
// source column, into rows of 128 bytes starting `offset` bytes into the destination.
struct Pass {
    std::vector<ScalingIndexPair> rows, columns;
    std::vector<uint8_t> dither = std::vector<uint8_t>(4096, 24);
    std::vector<uint8_t> out;
    ScalingBlitRecord r{};
    Pass(const uint8_t* luma, int width, int rowCount, int count, const uint8_t* table, size_t offset = 0,
         int step = 2)
        : out(offset + size_t(rowCount) * 128 + 16, 0xEE) {
        for (int k = 0; k < rowCount; ++k)
            rows.push_back({static_cast<uint16_t>(k), static_cast<uint16_t>(k)});
        for (int j = 0; j < count; ++j)
            columns.push_back({static_cast<uint16_t>(step * j), static_cast<uint16_t>(step * j)});
        r.y1 = r.y2 = luma;
        r.srcLumaRowBytes = width * step;
        r.dst = out.data() + offset;
        r.rowCount = rowCount;
        r.columnCount = count;
        r.dstRowBytes = 128;
        r.rowIndex = rows.data();
        r.columnsA = r.columnsB = columns.data();
        r.table1 = table;
        r.ditherTable = r.ditherStart = dither.data();
        r.ditherTableSize = 4096;
    }
};

}  // namespace

TEST(YuvGreyKernels, TestsrcAsFfmpegsGreyInverted) {
    constexpr int w = 64, h = 48;
    const std::string dir = VISTREL_TEST_DATA "/yuv/";
    const std::vector<uint8_t> yuyv = ReadFileBytes(dir + "testsrc2_2vuy.yuyv");
    const std::vector<uint8_t> grey = ReadFileBytes(dir + "testsrc2_2vuy.gray");
    ASSERT_EQ(yuyv.size(), size_t(2 * w * h * 2));
    ASSERT_EQ(grey.size(), size_t(2 * w * h));
    // The same luma as a 4:2:0 plane (bytes) and as 4:1:0 words (value in the low byte).
    std::vector<uint8_t> bytes, words;
    for (size_t i = 0; i < yuyv.size(); i += 2) {
        bytes.push_back(yuyv[i]);
        words.push_back(0);
        words.push_back(yuyv[i]);
    }
    struct Family {
        const char* name;
        const std::vector<uint8_t>* luma;
        int step;
        void (*scaling)(ScalingBlitRecord*);
        void (*w1x)(ScalingBlitRecord*);
    };
    const Family families[] = {
        {"4:2:2", &yuyv, 2, YUV422ToRGB8BitGrey, YUV422ToRGB8BitGrey_W1x},
        {"4:2:0", &bytes, 1, YUV420ToRGB8BitGrey, YUV420ToRGB8BitGrey_W1x},
        {"4:1:0", &words, 2, SorensonYUV9ToRGB8BitGrey, SorensonYUV9ToRGB8BitGrey_W1x},
    };
    for (const Family& fam : families)
        for (bool scaling : {false, true}) {
            SCOPED_TRACE(testing::Message() << fam.name << (scaling ? " scaling" : " unscaled"));
            const GreyTable table(scaling ? 1 : 0);
            for (int f = 0; f < 2; ++f) {
                Pass p(fam.luma->data() + size_t(f) * w * h * fam.step, w, h, w, table.Biased(), 3, fam.step);
                (scaling ? fam.scaling : fam.w1x)(&p.r);
                for (int v = 0; v < h; ++v)
                    for (int x = 0; x < w; ++x)
                        ASSERT_LE(
                            std::abs(p.r.dst[v * 128 + x] - (255 - grey[size_t(f) * w * h + v * w + x])), 1)
                            << x << "," << v;
            }
        }
}

// In the unscaled width the body walks the source from its first pixel's column entry, while head and tail
// pixels read their own entries: with entries that point elsewhere, the output shows the split.
TEST(YuvGreyKernels, HeadWalkedBodyAndTail) {
    struct Case {
        int count;
        size_t offset;  // of the destination from a multiple of 8
        int head, body;
    };
    const Case cases[] = {
        {14, 0, 14, 0},  // 14 or fewer: all head
        {15, 0, 0, 8},   // aligned: no head, one group, a tail of 7
        {15, 4, 4, 8},   // 4 past a multiple of 8: a 4-pixel head
        {24, 1, 7, 16},
    };
    std::vector<uint8_t> luma(256);
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = static_cast<uint8_t>(16 + i / 2);  // pixel x has luma 16 + x
    const GreyTable table(0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.count);
        Pass p(luma.data(), 128, 1, k.count, table.Biased(), k.offset);
        // Every entry points 40 pixels on: the pixels that read their own entries show it.
        for (auto& c : p.columns)
            c.first = c.second = static_cast<uint16_t>(c.first + 80);
        YUV422ToRGB8BitGrey_W1x(&p.r);
        std::vector<uint8_t> want;
        for (int x = 0; x < k.count; ++x) {
            const bool body = x >= k.head && x < k.head + k.body;
            // Body pixel x walks from the body's first entry (x = head, 40 on); others read their own.
            const int source = body ? k.head + 40 + (x - k.head) : x + 40;
            want.push_back(table.Biased()[luma[2 * source] + 24]);
        }
        EXPECT_EQ(std::vector<uint8_t>(p.r.dst, p.r.dst + k.count), want);
        EXPECT_EQ(p.r.dst[k.count], 0xEE) << "nothing past the row";
    }
}

TEST(YuvGreyKernels, DitherRestartsAtRowStartsAndGroups) {
    // Dither bytes of 24 except a marked byte at each restart point; flat luma of 64.
    std::vector<uint8_t> luma(3 * 512, 64);
    std::vector<uint8_t> table(600);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(i > 255 ? 255 : i);  // the index itself
    for (bool w1x : {true, false}) {
        SCOPED_TRACE(w1x);
        Pass p(luma.data(), 256, 3, 8, table.data());
        p.dither[17] = 30;
        p.dither[34] = 31;
        // Start at the limit (table + 4096 - 24): the first row restarts at once at + 17, the second row
        // at + 17 + 8 (no restart), and so on; one row of 8 (no body at 8 columns) reads 8 bytes a row.
        p.r.ditherStart = p.dither.data() + 4096 - 24;
        (w1x ? YUV420ToRGB8BitGrey_W1x : YUV420ToRGB8BitGrey)(&p.r);
        const int base = w1x ? 64 : 128;  // one sample or a sum of two
        EXPECT_EQ(p.r.dst[0], base + 30) << "first byte after the restart at 17";
        EXPECT_EQ(p.r.dst[1], base + 24);
        EXPECT_EQ(p.r.dst[128], base + 24) << "the second row continues without a restart";
    }
}

// A 4:1:0 luma sample is the whole big-endian word: 0x00FF is 255, and a word above 255 (a damaged frame;
// no decoder writes one) reads as 255 instead of indexing far outside the level table.
TEST(YuvGreyKernels, SorensonLumaWordAbove255ReadsAs255) {
    const struct {
        uint8_t high, low;
        int luma;
    } cases[] = {
        {0x00, 0xFF, 255}, {0x00, 0x10, 16}, {0x01, 0x00, 255}, {0x7F, 0xFF, 255}, {0xFF, 0xFF, 255}};
    const struct {
        const char* name;
        void (*convert)(ScalingBlitRecord*);
        uint8_t precision;  // of the table the kernel is given: sums of two taps or one sample
    } kernels[] = {{"scaling", SorensonYUV9ToRGB8BitGrey, 1}, {"_W1x", SorensonYUV9ToRGB8BitGrey_W1x, 0}};
    for (const auto& k : kernels)
        for (const auto& c : cases) {
            const GreyTable table(k.precision);
            SCOPED_TRACE(testing::Message() << k.name << " " << int(c.high) << " " << int(c.low));
            const auto run = [&](uint8_t high, uint8_t low) {
                std::vector<uint8_t> luma(2 * 32 * 2);
                for (size_t i = 0; i + 1 < luma.size(); i += 2) {
                    luma[i] = high;
                    luma[i + 1] = low;
                }
                Pass p(luma.data(), 32, 2, 24, table.Biased(), 0, 2);
                k.convert(&p.r);
                return p.out;
            };
            EXPECT_EQ(run(c.high, c.low), run(0x00, static_cast<uint8_t>(c.luma)));
        }
}
