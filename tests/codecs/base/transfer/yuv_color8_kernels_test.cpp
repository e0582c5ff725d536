// The 8-bit colour converters on hand-built blit records. Probe tables make every output pixel tell what
// went into it: the luma level table gives (sum + dither) mod 32, the chroma level table (sum + dither)
// mod 32 as well, and two colour maps give the low and the high byte of the colour index, so that two runs
// give each pixel's whole index (Cb level, Cr level, luma level, phase). Against those: the split of a row
// into head, groups and tail, chroma per pixel or per pair and its dither, the row phases, the dither
// restarts, the walked body of the unscaled width, signed chroma and the 4:1:0 luma word.
#include "codecs/base/transfer/yuv_color8_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codecs/base/transfer/scaling_tables.h"

namespace {

using Kernel = void (*)(ScalingBlitRecord*);

constexpr size_t kBias = 1024;  // probe tables reach this far below index 0

struct Index {
    int cb, cr, y, phase;
};

// Probe tables and maps, shared by every case.
struct Probes {
    std::vector<uint8_t> luma = std::vector<uint8_t>(4096), chroma = std::vector<uint8_t>(4096);
    std::vector<uint8_t> low = std::vector<uint8_t>(65536), high = std::vector<uint8_t>(65536);
    Probes() {
        for (size_t i = 0; i < luma.size(); ++i) {
            const int v = static_cast<int>(i) - static_cast<int>(kBias);
            luma[i] = static_cast<uint8_t>((v & 31) << 1);
            chroma[i] = static_cast<uint8_t>((v & 31) << 3);
        }
        for (size_t i = 0; i < low.size(); ++i) {
            low[i] = static_cast<uint8_t>(i);
            high[i] = static_cast<uint8_t>(i >> 8);
        }
    }
};

const Probes& TheProbes() {
    static const Probes p;
    return p;
}

// One pass: source planes of one family, a destination of rows `rowBytes` apart starting `offset` bytes
// past a multiple of 8, every dither byte 24 + 1 unless a case sets them.
struct Pass {
    std::vector<uint8_t> luma = std::vector<uint8_t>(8192, 0);
    std::vector<uint8_t> cb = std::vector<uint8_t>(4096, 0), cr = std::vector<uint8_t>(4096, 0);
    std::vector<ScalingIndexPair> rows, columns;
    std::vector<uint8_t> dither = std::vector<uint8_t>(4096, 25);
    std::vector<uint8_t> storage;
    uint8_t* out = nullptr;
    ScalingBlitRecord r{};

    Pass(int rowCount, int count, size_t offset, int32_t rowBytes, int lumaStep) {
        storage.assign(size_t(rowCount) * size_t(rowBytes) + 64, 0xEE);
        const uintptr_t at = reinterpret_cast<uintptr_t>(storage.data());
        out = storage.data() + ((8 - (at & 7)) & 7) + offset;
        for (int k = 0; k < rowCount; ++k)
            rows.push_back({static_cast<uint16_t>(k), static_cast<uint16_t>(k)});
        for (int j = 0; j < count; ++j)
            columns.push_back({static_cast<uint16_t>(lumaStep * j), static_cast<uint16_t>(lumaStep * j)});
        r.y1 = r.y2 = luma.data();
        r.cb1 = r.cb2 = cb.data();
        r.cr1 = r.cr2 = cr.data();
        r.srcLumaRowBytes = 256;
        r.srcChromaRowBytes = 256;
        r.dst = out;
        r.rowCount = rowCount;
        r.columnCount = count;
        r.dstRowBytes = rowBytes;
        r.table1 = TheProbes().luma.data() + kBias;
        r.table2 = TheProbes().chroma.data() + kBias;
        r.ditherTable = r.ditherStart = dither.data();
        r.ditherTableSize = 4096;
    }
    void Bind() {
        r.rowIndex = rows.data();
        r.columnsA = r.columnsB = columns.data();
    }
    // Each pixel's whole colour index: two runs through the low-byte and the high-byte maps.
    std::vector<std::vector<Index>> Run(Kernel k) {
        Bind();
        std::vector<std::vector<uint8_t>> lo, hi;
        for (int m = 0; m < 2; ++m) {
            r.colorMap = (m == 0 ? TheProbes().low : TheProbes().high).data();
            k(&r);
            auto& into = m == 0 ? lo : hi;
            for (int v = 0; v < r.rowCount; ++v)
                into.emplace_back(out + ptrdiff_t(v) * r.dstRowBytes,
                                  out + ptrdiff_t(v) * r.dstRowBytes + r.columnCount);
        }
        std::vector<std::vector<Index>> result(lo.size());
        for (size_t v = 0; v < lo.size(); ++v)
            for (size_t x = 0; x < lo[v].size(); ++x) {
                const int i = hi[v][x] << 8 | lo[v][x];
                result[v].push_back({i >> 11, (i >> 6) & 31, (i >> 1) & 31, i & 1});
            }
        return result;
    }
};

struct Family {
    const char* name;
    Kernel scaling, w1x;
    int lumaStep;  // bytes per luma column
    bool isSigned;
};
const Family kFamilies[] = {
    {"4:1:0", SorensonYUV9ToRGB8BitColor, SorensonYUV9ToRGB8BitColor_W1x, 2, false},
    {"4:2:0", YUV420ToRGB8BitColor, YUV420ToRGB8BitColor_W1x, 1, false},
    {"4:2:2 unsigned", YUV422_UC_ToRGB8BitColor, YUV422_UC_ToRGB8BitColor_W1x, 2, false},
    {"4:2:2 signed", YUV422_SC_ToRGB8BitColor, YUV422_SC_ToRGB8BitColor_W1x, 2, true},
};

}  // namespace

// With every chroma sample neutral and every dither byte one above no dither, a pixel's chroma level
// shows where its chroma came from: the head and tail take none (24 + the samples), the groups take
// the group's dither byte (one more). Rows of 14 pixels or fewer are all head; the scaling converters
// align the groups 4 past a multiple of 8, the unscaled ones on a multiple of 8; row bytes that are not a
// multiple of 8 split each row by its own address.
TEST(YuvColor8Kernels, RowSplitByDestinationAddress) {
    struct Case {
        int count;
        size_t offset;
        int32_t rowBytes;
        bool w1x;
        int head;  // of the first row
    };
    const Case cases[] = {
        {14, 4, 64, false, 14}, {14, 0, 64, true, 14}, {15, 4, 64, false, 0}, {15, 4, 64, true, 4},
        {15, 0, 64, false, 4},  {15, 0, 64, true, 0},  {40, 3, 64, false, 1}, {40, 3, 64, true, 5},
        {23, 1, 67, false, 3},  {23, 1, 67, true, 7},
    };
    for (const Family& fam : kFamilies)
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << fam.name << " count " << k.count << " offset " << k.offset
                                            << " row bytes " << k.rowBytes << (k.w1x ? " _W1x" : ""));
            Pass p(3, k.count, k.offset, k.rowBytes, fam.lumaStep);
            const int neutral = fam.isSigned ? 0 : 128;
            std::fill(p.cb.begin(), p.cb.end(), static_cast<uint8_t>(neutral));
            std::fill(p.cr.begin(), p.cr.end(), static_cast<uint8_t>(neutral));
            const auto got = p.Run(k.w1x ? fam.w1x : fam.scaling);
            // Unsigned samples sum to 2 x 128 (scaling) or 128, which are 0 mod 32; signed ones to 0.
            for (int v = 0; v < 3; ++v) {
                const uintptr_t at =
                    reinterpret_cast<uintptr_t>(p.out) + uintptr_t(v) * uintptr_t(k.rowBytes);
                int head = k.count;
                if (k.count > 14) head = static_cast<int>(((k.w1x ? 0 : 4) - at) & 7);
                if (v == 0) { EXPECT_EQ(head, k.head); }
                const int groups = k.count > 14 ? (k.count - head) / 8 : 0;
                for (int x = 0; x < k.count; ++x) {
                    const bool body = x >= head && x < head + 8 * groups;
                    const int want = body ? 25 : 24;
                    ASSERT_EQ(got[v][x].cb, want) << "row " << v << " pixel " << x;
                    ASSERT_EQ(got[v][x].cr, want) << "row " << v << " pixel " << x;
                    ASSERT_EQ(got[v][x].y, 25) << "every luma takes its dither byte";
                }
            }
        }
}

// The chroma of a group's pairs: computed once from the pair's first column entry, dithered by the group's
// bytes 3, 1, 3 and 5; head and tail pixels each from their own entry and undithered. In the unscaled width
// the groups walk from the body's first entry, whose column may be odd; the head and tail read their own.
TEST(YuvColor8Kernels, ChromaPerPixelAndPerPair) {
    for (bool w1x : {false, true}) {
        SCOPED_TRACE(w1x ? "_W1x" : "scaling");
        // 4:2:0, 24 columns starting on an odd source column, a destination aligned for a 4-pixel head in
        // both modes; Cb sample k = k, Cr sample k = 2k (mod 32 stays distinct enough).
        const size_t offset = w1x ? 4 : 0;
        Pass p(1, 24, offset, 64, 1);
        for (size_t k = 0; k < 64; ++k) {
            p.cb[k] = static_cast<uint8_t>(k);
            p.cr[k] = static_cast<uint8_t>(2 * k);
        }
        for (int i = 0; i < 64; ++i)
            p.dither[i] = static_cast<uint8_t>(24 + (i % 8) * 4);
        // The entries start at luma column 1 and step by 1, except the tail's, which jump on 20 columns.
        for (int j = 0; j < 24; ++j) {
            const uint16_t h = static_cast<uint16_t>(1 + j + (j >= 20 ? 20 : 0));
            p.columns[j] = {h, h};
        }
        const auto got = p.Run(w1x ? YUV420ToRGB8BitColor_W1x : YUV420ToRGB8BitColor);
        const int head = 4, taps = w1x ? 1 : 2;
        for (int x = 0; x < 24; ++x) {
            SCOPED_TRACE(x);
            const int d = 24 + (x % 8) * 4;  // the pixel's own dither byte (the table starts at the row)
            int chromaColumn, e;
            if (x < head || x >= head + 16) {
                chromaColumn = p.columns[x].first >> 1;
                e = 24;
            } else {
                const int pair = (x - head) / 2 % 4, group = (x - head) / 8;
                const int first = head + group * 8;  // the group's first dither byte is pixel `first`'s
                const int byte = pair == 0 ? 3 : 2 * pair - 1;
                e = 24 + ((first + byte) % 8) * 4;
                chromaColumn = w1x ? (p.columns[head].first >> 1) + (x - head) / 2
                                   : p.columns[head + (x - head) / 2 * 2].first >> 1;
            }
            EXPECT_EQ(got[0][x].cb, (taps * chromaColumn + e) & 31);
            EXPECT_EQ(got[0][x].cr, (taps * 2 * chromaColumn + e) & 31);
            EXPECT_EQ(got[0][x].y, d & 31) << "luma 0 plus the pixel's own byte";
        }
    }
}

// A pass takes each row's phase from the dither offsets: the scaling converters byte (rows remaining)
// mod 4 (1, 0, 3, 2, 1 for 5 rows), the unscaled ones byte (row number) mod 4 (0, 1, 2, 3, 0); the
// phase steps by one per pixel. Making one byte odd at a time shows which rows read it.
TEST(YuvColor8Kernels, RowPhasesFromTheDitherOffsets) {
    for (const Family& fam : kFamilies)
        for (bool w1x : {false, true}) {
            SCOPED_TRACE(testing::Message() << fam.name << (w1x ? " _W1x" : ""));
            std::vector<int> byteOfRow(5, -1);
            for (int k = 0; k < 4; ++k) {
                Pass p(5, 20, 0, 64, fam.lumaStep);
                for (int b = 0; b < 4; ++b)
                    p.r.ditherOffsets[b] = static_cast<uint8_t>(b == k ? 7 : 10);
                const auto got = p.Run(w1x ? fam.w1x : fam.scaling);
                for (int v = 0; v < 5; ++v) {
                    for (int x = 0; x < 20; ++x)
                        ASSERT_EQ(got[v][x].phase, (got[v][0].phase + x) & 1) << v << "," << x;
                    if (got[v][0].phase == 1) byteOfRow[v] = k;
                }
            }
            EXPECT_EQ(byteOfRow, w1x ? std::vector<int>({0, 1, 2, 3, 0}) : std::vector<int>({1, 0, 3, 2, 1}));
        }
}

// When the dither pointer reaches 24 bytes before the table's end it restarts at the table + 17, then
// + 34, + 51 ..., mod 128 in the scaling converters and mod 127 in the unscaled ones, tested at each row's
// start and before each group; every call starts the sequence again. Dither byte i is i mod 32 here, so a
// pixel's luma level (luma 0) shows the byte it took.
TEST(YuvColor8Kernels, DitherRestarts) {
    for (bool w1x : {false, true}) {
        SCOPED_TRACE(w1x ? "_W1x" : "scaling");
        // Rows of 14 pixels (all head) with the limit 31 bytes in: each row starts with a restart.
        Pass p(9, 14, 0, 64, 1);
        for (int i = 0; i < 4096; ++i)
            p.dither[i] = static_cast<uint8_t>(i & 31);
        p.r.ditherTableSize = 31 + 24;
        p.r.ditherStart = p.dither.data() + 31;
        for (int call = 0; call < 2; ++call) {
            const auto got = p.Run(w1x ? YUV420ToRGB8BitColor_W1x : YUV420ToRGB8BitColor);
            std::vector<int> starts;
            for (const auto& row : got)
                starts.push_back(row[0].y);
            const int eighth = w1x ? 136 % 127 : 136 % 128;
            const int ninth = eighth + 14;  // below the limit: no restart
            EXPECT_EQ(starts, std::vector<int>({17, 34 & 31, 51 & 31, 68 & 31, 85 & 31, 102 & 31, 119 & 31,
                                                eighth & 31, ninth & 31}))
                << "call " << call;
        }
        // A restart before a group: 32 aligned pixels from byte 0 with the limit at 20: the first group
        // runs 0..7 (tested at 0), the second is tested at 8 (no restart), the third at 16, before the limit,
        // the fourth at 24: restart at 17.
        Pass q(1, 32, w1x ? 0 : 4, 64, 1);
        for (int i = 0; i < 4096; ++i)
            q.dither[i] = static_cast<uint8_t>(i & 31);
        q.r.ditherTableSize = 20 + 24;
        const auto got = q.Run(w1x ? YUV420ToRGB8BitColor_W1x : YUV420ToRGB8BitColor);
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(got[0][x].y, x < 24 ? x : 17 + (x - 24)) << x;
    }
}

// Signed chroma samples of -128 and 0 give the levels that unsigned samples of 0 and 128 give, in both
// width modes, through the scaling codec's own chroma level tables.
TEST(YuvColor8Kernels, SignedChromaAsUnsigned) {
    for (bool w1x : {false, true}) {
        SCOPED_TRACE(w1x ? "_W1x" : "scaling");
        ScalingTableDescription d;
        d.precision = w1x ? 0 : 1;
        ScalingSharedTable* t = ScalingCodecLockSharedHandle(kScalingColorChromaTable, d);
        ASSERT_NE(t, nullptr);
        const uint8_t* table2 = reinterpret_cast<const uint8_t*>(*t->data) + kLumaTableIndexZero - 24;
        std::vector<std::vector<Index>> results[2];
        for (int s = 0; s < 2; ++s) {
            Pass p(2, 24, 0, 64, 2);
            p.r.table2 = table2;
            // Pixel pairs of chroma (-128, 0), (0, -128), ... as signed; +128 as unsigned.
            for (size_t k = 0; k < p.cb.size(); ++k) {
                const int v = (k / 4) % 2 == 0 ? -128 : 0;
                p.cb[k] = static_cast<uint8_t>(s == 1 ? v : v + 128);
                p.cr[k] = static_cast<uint8_t>(s == 1 ? -128 - v : -v);
            }
            results[s] = p.Run(s == 1 ? (w1x ? YUV422_SC_ToRGB8BitColor_W1x : YUV422_SC_ToRGB8BitColor)
                                      : (w1x ? YUV422_UC_ToRGB8BitColor_W1x : YUV422_UC_ToRGB8BitColor));
        }
        for (size_t v = 0; v < 2; ++v)
            for (size_t x = 0; x < 24; ++x) {
                EXPECT_EQ(results[1][v][x].cb, results[0][v][x].cb) << v << "," << x;
                EXPECT_EQ(results[1][v][x].cr, results[0][v][x].cr) << v << "," << x;
            }
        EXPECT_EQ(results[0][0][0].cb, 0) << "unsigned 0 is the lowest level";
        EXPECT_EQ(results[0][0][0].cr, 16) << "unsigned 128 is the middle level";
        ScalingCodecReleaseSharedHandle(t);
    }
}

// A 4:1:0 luma sample is the whole big-endian word: 0x00FF is 255 (its high byte alone would read 0). A
// word above 255, which no decoder writes, reads as 255.
TEST(YuvColor8Kernels, SorensonLumaWord) {
    struct Case {
        uint8_t high, low;
        int luma;
    };
    const Case cases[] = {{0x00, 0xFF, 255}, {0x00, 0x10, 16}, {0x01, 0x00, 255}, {0xFF, 0xFF, 255}};
    for (bool w1x : {false, true})
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message()
                         << (w1x ? "_W1x " : "scaling ") << int(k.high) << " " << int(k.low));
            Pass p(1, 16, 0, 64, 2);
            for (size_t i = 0; i + 1 < p.luma.size(); i += 2) {
                p.luma[i] = k.high;
                p.luma[i + 1] = k.low;
            }
            const auto got = p.Run(w1x ? SorensonYUV9ToRGB8BitColor_W1x : SorensonYUV9ToRGB8BitColor);
            for (const Index& i : got[0])
                ASSERT_EQ(i.y, ((w1x ? 1 : 2) * k.luma + 25) & 31);
        }
}

// The scaling converters read both row taps and both column taps, and chroma at the first tap's row and
// column and at the midpoints of the entries (the second chroma row in the first one's plane set). Rows
// (2k, 2k + 3) and columns (h, h + 5 steps), with samples that grow by one per row and per column, give
// sums the test predicts; 12 columns are all head, so each pixel has its own chroma, undithered.
TEST(YuvColor8Kernels, ScalingTapsAndChromaMidpoints) {
    struct Rule {
        const Family* fam;
        bool packed, is410;
    };
    const Rule rules[] = {
        {&kFamilies[0], false, true}, {&kFamilies[1], false, false}, {&kFamilies[2], true, false}};
    for (const Rule& rule : rules) {
        const Family& fam = *rule.fam;
        SCOPED_TRACE(fam.name);
        Pass p(4, 12, 4, 64, fam.lumaStep);
        // Luma (row, byte offset h) = row + h / step, the odd rows in the second plane set only (each tap row
        // by its own parity); chroma (row, byte b) = 3 * row + b.
        std::vector<uint8_t> luma2(p.luma.size()), cb2(p.cb.size()), cr2(p.cr.size());
        for (int row = 0; row < 16; ++row)
            for (int h = 0; h < 256; h += fam.lumaStep) {
                const auto v = static_cast<uint8_t>(row + h / fam.lumaStep);
                uint8_t* at = (row & 1 ? luma2.data() : p.luma.data()) + row * 256 + h;
                if (rule.is410) {
                    at[0] = 0;
                    at[1] = v;
                } else {
                    at[0] = v;
                }
            }
        for (int row = 0; row < 16; ++row)
            for (int b = 0; b < 256; ++b) {
                const auto v = static_cast<uint8_t>(3 * row + b);
                p.cb[row * 256 + b] = v;
                p.cr[row * 256 + b] = static_cast<uint8_t>(v + 7);
            }
        cb2 = p.cb;  // the second chroma row lies in the first one's set: both sets hold every row
        cr2 = p.cr;
        p.r.y2 = luma2.data();
        p.r.cb2 = cb2.data();
        p.r.cr2 = cr2.data();
        for (int k = 0; k < 4; ++k)
            p.rows[k] = {static_cast<uint16_t>(2 * k), static_cast<uint16_t>(2 * k + 3)};
        for (int j = 0; j < 12; ++j)
            p.columns[j] = {static_cast<uint16_t>(fam.lumaStep * 2 * j),
                            static_cast<uint16_t>(fam.lumaStep * (2 * j + 5))};
        const auto got = p.Run(fam.scaling);
        for (int k = 0; k < 4; ++k)
            for (int x = 0; x < 12; ++x) {
                SCOPED_TRACE(testing::Message() << "row " << k << " pixel " << x);
                const int r0 = 2 * k, r1 = 2 * k + 3;
                const int h0 = p.columns[x].first, h1 = p.columns[x].second;
                EXPECT_EQ(got[k][x].y, ((r0 + h0 / fam.lumaStep) + (r1 + h1 / fam.lumaStep) + 25) & 31);
                const int c0 = rule.packed ? r0 : r0 >> 1, c1 = rule.packed ? (r0 + r1) >> 1 : (r0 + r1) >> 2;
                const int k0 = rule.is410 ? h0 >> 2 : rule.packed ? h0 & ~3 : h0 >> 1;
                const int k1 = rule.is410    ? (h0 + h1) >> 3
                               : rule.packed ? ((h0 + h1) >> 1) & ~3
                                             : (h0 + h1) >> 2;
                const int cb = ((3 * c0 + k0) & 0xFF) + ((3 * c1 + k1) & 0xFF);
                EXPECT_EQ(got[k][x].cb, (cb + 24) & 31);
                EXPECT_EQ(got[k][x].cr, (((3 * c0 + k0 + 7) & 0xFF) + ((3 * c1 + k1 + 7) & 0xFF) + 24) & 31);
            }
    }
}
