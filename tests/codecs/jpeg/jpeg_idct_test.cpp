// The inverse DCT: DC-only blocks, row counts, the two layouts, and the transform against a
// double-precision inverse DCT of blocks dequantised the decoder's way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "codecs/jpeg/jpeg_globals.h"
#include "codecs/jpeg/jpeg_idct.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_tables.h"

namespace {

struct Variant {
    const char* name;
    JPEGIDCTProc idct;
    JPEGIDCTProc flex;
};
const Variant kVariants[] = {{"plain", IDCT, IDCTFlex}, {"vector", vec_IDCT, vec_IDCTFlex}};

TEST(JPEGInverseDCT, DCOnlyBlocksAreFlat) {
    for (const Variant& v : kVariants) {
        for (SInt16 dc : {SInt16(4), SInt16(-1000), SInt16(3999), SInt16(1)}) {
            alignas(16) SInt16 in[6 * 64] = {};
            alignas(16) SInt16 out[6 * 64];
            for (int b = 0; b < 6; ++b)
                in[64 * b] = static_cast<SInt16>(dc + b);
            const UInt8 rows[7] = {1, 1, 1, 1, 1, 1, 0};
            v.flex(in, out, rows);
            for (int i = 0; i < 6 * 64; ++i)
                ASSERT_EQ(out[i], dc + i / 64) << v.name << " flex " << i;
            v.idct(in, out, rows);
            for (int i = 0; i < 6 * 64; ++i) {
                const int row = i / 16, col = i % 16;
                const int block = (row / 8) * 2 + col / 8;
                ASSERT_EQ(out[i], dc + block) << v.name << " 16-wide " << i;
            }
        }
    }
    // A quantised DC of 1 with a quantiser of 1 is a level of 1/8: 4 at 32x.
    JPEGQuantTable q = {};
    for (UInt16& e : q.entries)
        e = 1;
    scale_QT(nullptr, &q, 0);
    const int shift = static_cast<SInt16>(q.shift);
    alignas(16) SInt16 in[64] = {static_cast<SInt16>((q.entries[0] + (1 << (shift - 1))) >> shift)};
    alignas(16) SInt16 out[64];
    const UInt8 rows[2] = {1, 0};
    IDCTFlex(in, out, rows);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[63], 4);
}

// A row count only says which rows can be non-zero: counted and full transforms agree, in
// both layouts and for every variant, the vector ones equal to the plain ones. Blocks after
// the end of the list are zero blocks, whatever they hold. The cases include a first row
// with its DC alone and a first row with AC values.
TEST(JPEGInverseDCT, RowCountsSkipOnlyZeroRows) {
    std::mt19937 rng(3);
    for (int k = 1; k <= 8; ++k) {
        for (bool dcOnly : {false, true}) {
            if (dcOnly && k > 1) continue;
            alignas(16) SInt16 in[6 * 64] = {};
            for (int b = 0; b < 6; ++b) {
                for (int i = 0; i < (dcOnly ? 1 : 8 * k); ++i)
                    in[64 * b + i] = static_cast<SInt16>(static_cast<int>(rng() % 401) - 200);
            }
            const UInt8 counted[7] = {UInt8(k), UInt8(k), UInt8(k), UInt8(k), UInt8(k), UInt8(k), 0};
            const UInt8 eight[7] = {8, 8, 8, 8, 8, 8, 0};
            // Four listed blocks; the last two hold values that are not read.
            const UInt8 four[7] = {UInt8(k), UInt8(k), UInt8(k), UInt8(k), 0, 0, 0};
            alignas(16) SInt16 firstFour[6 * 64] = {};
            std::copy(in, in + 4 * 64, firstFour);
            alignas(16) SInt16 expected[6 * 64], expectedFour[6 * 64];
            for (bool wide : {false, true}) {
                const JPEGIDCTProc reference = wide ? IDCT : IDCTFlex;
                reference(in, expected, eight);
                reference(firstFour, expectedFour, eight);
                for (const Variant& v : kVariants) {
                    const JPEGIDCTProc proc = wide ? v.idct : v.flex;
                    alignas(16) SInt16 out[6 * 64];
                    proc(in, out, counted);
                    EXPECT_EQ(std::vector<SInt16>(out, out + 6 * 64),
                              std::vector<SInt16>(expected, expected + 6 * 64))
                        << v.name << (wide ? " 16-wide" : " flex") << " k " << k
                        << (dcOnly ? " DC only" : "");
                    if (!wide) continue;  // the flex form stops at the end of the list
                    proc(in, out, four);
                    EXPECT_EQ(std::vector<SInt16>(out, out + 6 * 64),
                              std::vector<SInt16>(expectedFour, expectedFour + 6 * 64))
                        << v.name << " four listed, k " << k;
                }
            }
        }
    }
}

// The plain forms shorten each row's transform to the coefficients it can hold (the DC alone,
// the first four, all eight): blocks whose rows mix every such reach, and rows with one value
// at each single position, give exactly what the whole transform (IDCTRows, then the column
// pass over all eight rows) gives, at every row count that covers them and in both layouts.
TEST(JPEGInverseDCT, ShortenedRowsEqualTheWholeTransform) {
    std::mt19937 rng(9);
    auto wholeTransform = [](const SInt16* block, SInt16* out) {
        SInt32 work[64];
        IDCTRows(block, work, 8);
        IDCTFlexCols(work, out);
    };
    for (int round = 0; round < 600; ++round) {
        alignas(16) SInt16 block[64] = {};
        int lastRow = 0;
        for (int r = 0; r < 8; ++r) {
            // Rounds below 64 hold a single value at position `round`; later ones mix reaches.
            const int reach = round < 64 ? -1 : static_cast<int>(rng() % 5);  // zero, DC, 2, 4, 8
            const int n = reach <= 0 ? 0 : reach == 1 ? 1 : reach == 2 ? 2 : reach == 3 ? 4 : 8;
            for (int c = 0; c < n; ++c)
                block[8 * r + c] = static_cast<SInt16>(static_cast<int>(rng() % 2001) - 1000);
            if (n > 0) lastRow = r;
        }
        if (round < 64) {
            block[round] = static_cast<SInt16>(round % 2 ? -700 - round : 300 + round);
            lastRow = round / 8;
        }
        alignas(16) SInt16 expected[64];
        wholeTransform(block, expected);
        for (int k = lastRow + 1; k <= 8; ++k) {
            alignas(16) SInt16 out[64];
            const UInt8 rows[2] = {UInt8(k), 0};
            IDCTFlex(block, out, rows);
            ASSERT_EQ(std::vector<SInt16>(out, out + 64), std::vector<SInt16>(expected, expected + 64))
                << "round " << round << " row count " << k;
            // In the 4:2:0 layout, as its third block (rows 8-15, columns 0-7).
            alignas(16) SInt16 six[6 * 64] = {};
            std::copy(block, block + 64, six + 128);
            alignas(16) SInt16 wide[6 * 64];
            const UInt8 counts[7] = {1, 1, UInt8(k), 1, 1, 1, 0};
            IDCT(six, wide, counts);
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c)
                    ASSERT_EQ(wide[16 * (8 + r) + c], expected[8 * r + c])
                        << "round " << round << " row count " << k << " 16-wide " << r << "," << c;
            }
        }
    }
}

// Dequantised the decoder's way (scaled tables), the transform gives 32 times the inverse DCT.
TEST(JPEGInverseDCT, MatchesTheInverseDCTWithinRounding) {
    JPEGQuantTable q = {};
    for (int i = 0; i < 64; ++i)
        q.entries[i] = tables.luminanceQuant[i];
    scale_QT(nullptr, &q, 0);
    const int shift = static_cast<SInt16>(q.shift);
    constexpr double kPi = 3.14159265358979323846;
    std::mt19937 rng(11);
    double worst = 0;
    for (int round = 0; round < 500; ++round) {
        int coef[64] = {};
        const int count = 1 + static_cast<int>(rng() % 20);
        for (int n = 0; n < count; ++n) {
            const int zz = n == 0 ? 0 : static_cast<int>(rng() % 64);
            // Typical quantised values: DCT coefficients up to 600 (1000 for DC) in magnitude.
            const int natural = JPEGNaturalIndex(zz);
            const int most = (zz == 0 ? 1000 : 600) / tables.luminanceQuant[natural];
            coef[natural] = static_cast<int>(rng() % (2 * most + 1)) - most;
        }
        alignas(16) SInt16 in[64];
        for (int i = 0; i < 64; ++i)
            in[i] = static_cast<SInt16>((coef[i] * q.entries[i] + (1 << (shift - 1))) >> shift);
        alignas(16) SInt16 out[64];
        const UInt8 rows[2] = {8, 0};
        IDCTFlex(in, out, rows);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                double sum = 0;
                for (int v = 0; v < 8; ++v) {
                    for (int u = 0; u < 8; ++u) {
                        const double cu = u == 0 ? std::sqrt(0.5) : 1, cv = v == 0 ? std::sqrt(0.5) : 1;
                        sum += cu * cv * coef[8 * v + u] * tables.luminanceQuant[8 * v + u] *
                               std::cos((2 * x + 1) * u * kPi / 16) * std::cos((2 * y + 1) * v * kPi / 16);
                    }
                }
                const double level = sum / 4;
                worst = std::max(worst, std::fabs(out[8 * y + x] / 32.0 - level));
            }
        }
    }
    std::printf("[jpeg] inverse DCT: largest difference from the exact transform %.3f levels\n", worst);
    EXPECT_LT(worst, 0.5);
}

}  // namespace
