// The packed 4:2:2 converters on hand-built blit records: '2vuy' to 'yuvs' against ffmpeg byte for byte,
// 'yuvu' as 'yuvs' with the chroma top bits flipped, the split of a row (lone pixels, alignment pair,
// groups, trailing pair), the dither restarts, and the table entries signed chroma reads.
#include "codecs/base/transfer/yuv_packed_kernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/base/transfer/scaling_tables.h"
#include "tests/support/icm_support.h"

using namespace vistrel::test;

namespace {

std::vector<uint8_t> Read(const std::string& name) {
    return ReadFileBytes(VISTREL_TEST_DATA "/yuv/" + name);
}

// The scaling codec's YUV tables (video-range source and output, no gamma change) at a precision.
struct YuvTables {
    ScalingSharedTable* luma;
    ScalingSharedTable* chroma;
    explicit YuvTables(uint8_t precision) {
        ScalingTableDescription d;
        d.gamma = 0x10000;
        d.saturation = 0x10000;
        d.videoRange = 1;
        d.videoOutput = 1;
        d.precision = precision;
        luma = ScalingCodecLockSharedHandle(kScalingYUVLumaTable, d);
        chroma = ScalingCodecLockSharedHandle(kScalingYUVChromaTable, d);
    }
    ~YuvTables() {
        ScalingCodecReleaseSharedHandle(luma);
        ScalingCodecReleaseSharedHandle(chroma);
    }
    void Into(ScalingBlitRecord* r) const {
        r->table1 = reinterpret_cast<const uint8_t*>(*luma->data) + kLumaTableIndexZero - 24;
        r->table2 = reinterpret_cast<const uint8_t*>(*chroma->data) - 24;
    }
};

// A pass over a packed '2vuy' source of `width` pixels a row, one destination pixel per source column.
struct Pass {
    std::vector<uint8_t> source;
    std::vector<ScalingIndexPair> rowTable, columns;
    std::vector<uint8_t> dither = std::vector<uint8_t>(4096, 24);
    std::vector<uint8_t> out;
    ScalingBlitRecord r{};
    Pass(std::vector<uint8_t> src, int width, int rows, int count, size_t offset = 0)
        : source(std::move(src)), out(offset + static_cast<size_t>(rows) * 256 + 64, 0xEE) {
        for (int k = 0; k < rows; ++k)
            rowTable.push_back({static_cast<uint16_t>(k), static_cast<uint16_t>(k)});
        for (int j = 0; j < count + 1; ++j)
            columns.push_back({static_cast<uint16_t>(2 * j), static_cast<uint16_t>(2 * j)});
        r.y1 = r.y2 = source.data() + 1;
        r.cb1 = r.cb2 = source.data();
        r.cr1 = r.cr2 = source.data() + 2;
        r.srcLumaRowBytes = r.srcChromaRowBytes = width * 2;
        r.dst = out.data() + offset;
        r.rowCount = rows;
        r.columnCount = count;
        r.dstRowBytes = 256;
        r.rowIndex = rowTable.data();
        r.columnsA = r.columnsB = columns.data();
        r.ditherTable = r.ditherStart = dither.data();
        r.ditherTableSize = 4096;
    }
    std::vector<uint8_t> RowBytes(int row, size_t n) const {
        const uint8_t* p = r.dst + row * r.dstRowBytes;
        return std::vector<uint8_t>(p, p + n);
    }
};

}  // namespace

TEST(YuvPackedKernels, TwoVuyToYuvsMatchesFfmpeg) {
    const std::vector<uint8_t> uyvy = Read("flat_patches.uyvy");
    const std::vector<uint8_t> yuyv = Read("flat_patches.yuyv");
    ASSERT_EQ(uyvy.size(), 256u);
    ASSERT_EQ(yuyv.size(), 256u);
    YuvTables t(0);
    Pass pass(uyvy, 64, 2, 64);
    t.Into(&pass.r);
    YUV422_UC_ToYUVS_W1x(&pass.r);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(pass.RowBytes(row, 128),
                  std::vector<uint8_t>(yuyv.begin() + row * 128, yuyv.begin() + row * 128 + 128))
            << row;

    // The scaling kernel on pure pairs reads the tables built for sums: within one step of the same.
    YuvTables sums(1);
    Pass scaled(uyvy, 64, 2, 64);
    sums.Into(&scaled.r);
    YUV422_UC_ToYUVS(&scaled.r);
    for (int row = 0; row < 2; ++row) {
        const std::vector<uint8_t> got = scaled.RowBytes(row, 128);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_LE(std::abs(got[i] - yuyv[row * 128 + i]), 1) << row << " " << i;
    }

    // 'yuvu' is 'yuvs' with the chroma top bits flipped; '2vuy' out of '2vuy' is the source itself.
    Pass u(uyvy, 64, 2, 64), same(uyvy, 64, 2, 64);
    t.Into(&u.r);
    t.Into(&same.r);
    YUV422_UC_ToYUVU_W1x(&u.r);
    YUV422_UC_To2VUY_W1x(&same.r);
    for (int row = 0; row < 2; ++row) {
        std::vector<uint8_t> want(yuyv.begin() + row * 128, yuyv.begin() + row * 128 + 128);
        for (size_t i = 1; i < want.size(); i += 2)
            want[i] ^= 0x80;
        EXPECT_EQ(u.RowBytes(row, 128), want);
        EXPECT_EQ(same.RowBytes(row, 128),
                  std::vector<uint8_t>(uyvy.begin() + row * 128, uyvy.begin() + row * 128 + 128));
    }
}

TEST(YuvPackedKernels, RowSplit) {
    // Pairs of the source each of their own chroma (Cb = Cr = 40 + 20 k) and luma (100 + k): written
    // exactly count pixels a row, nothing past it, lone pixels in their half-pair forms.
    std::vector<uint8_t> src;
    for (int k = 0; k < 8; ++k) {
        const uint8_t c = static_cast<uint8_t>(40 + 20 * k), y = static_cast<uint8_t>(100 + k);
        const uint8_t pair[4] = {c, y, c, y};
        src.insert(src.end(), pair, pair + 4);
    }
    src.insert(src.end(), src.begin(), src.end());  // two rows
    struct Case {
        const char* what;
        int count;
        uint8_t parity;
        size_t offset;
        std::vector<uint8_t> want;  // 'yuvs' bytes of the row
    };
    const Case cases[] = {
        {"one lone second half", 1, 1, 0, {100, 40}},
        {"a pair", 2, 0, 0, {100, 40, 100, 40}},
        {"group, pair and lone last (14 bytes)",
         7,
         0,
         0,
         {100, 40, 100, 40, 101, 60, 101, 60, 102, 80, 102, 80, 103, 100}},
        // Lone first pixel (source column 0, its own chroma), an alignment pair from column 1 (pair 0's
        // chroma), a group from column 3, a lone last pixel (column 7, pair 3's chroma).
        {"lone first, alignment pair, group, lone last",
         8,
         1,
         2,
         {100, 40, 100, 40, 101, 40, 101, 60, 102, 60, 102, 80, 103, 80, 103, 100}},
    };
    YuvTables t(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pass w(src, 16, 2, c.count, c.offset);
        w.r.dstColumnParity = c.parity;
        t.Into(&w.r);
        YUV422_UC_ToYUVS_W1x(&w.r);
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(w.RowBytes(row, c.want.size()), c.want) << row;
            EXPECT_EQ(w.r.dst[row * 256 + c.want.size()], 0xEE) << "nothing past the row";
        }
    }
}

TEST(YuvPackedKernels, DitherRestartsAndSignedChromaEntries) {
    // Luma and chroma tables that are the identity on their indexes reveal what the kernel read.
    std::vector<uint8_t> table1(2048), table2(600);
    for (size_t i = 0; i < table1.size(); ++i)
        table1[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < table2.size(); ++i)
        table2[i] = static_cast<uint8_t>(i / 3);  // entry e (at 24 + e) reads (24 + e) / 3
    struct Case {
        ScalingBlitterProcPtr kernel;
        bool scaling;
    };
    for (const Case& c : {Case{YUV422_SC_ToYUVS, true}, Case{YUV422_SC_ToYUVS_W1x, false}}) {
        SCOPED_TRACE(c.scaling);
        // One lone pixel a row, black luma, signed chroma -128 then 127 on alternate rows.
        std::vector<uint8_t> src;
        for (int row = 0; row < 10; ++row) {
            const uint8_t v = row % 2 ? 0x7F : 0x80;
            const uint8_t pair[4] = {v, 0, v, 0};
            src.insert(src.end(), pair, pair + 4);
        }
        Pass pass(src, 2, 10, 1);
        for (size_t i = 0; i < pass.dither.size(); ++i)
            pass.dither[i] = static_cast<uint8_t>(i);
        pass.r.ditherTableSize = 18;  // a limit of 6
        pass.r.ditherStart = pass.dither.data() + 6;
        pass.r.table1 = table1.data();
        pass.r.table2 = table2.data();
        c.kernel(&pass.r);
        std::vector<int> lumas, chromas;
        for (int row = 0; row < 10; ++row) {
            lumas.push_back(pass.r.dst[row * 256]);
            chromas.push_back(pass.r.dst[row * 256 + 1]);
        }
        EXPECT_EQ(lumas, (std::vector<int>{17, 34, 51, 68, 85, 102, 119, 9, 26, 43}));
        // Scaling: -128 - 128 reads entry 0, 127 + 127 entry 510; unscaled: -128 entry 0, 127 entry 255.
        const int high = c.scaling ? (24 + 510) / 3 : (24 + 255) / 3;
        for (int row = 0; row < 10; ++row)
            EXPECT_EQ(chromas[row], row % 2 ? high : 24 / 3) << row;
    }
}
