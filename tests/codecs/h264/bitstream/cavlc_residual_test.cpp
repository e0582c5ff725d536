// CAVLC residual blocks coded with the write tables and the bit writer (the standard's
// residual_block_cavlc() syntax, written out in this test) and read back level for level
// with the decoding tables: every coeff_token, total_zeros and run_before entry is
// visited, and the level escapes at their boundaries. Then the blocks that are not codes
// or do not fit their block, and the macroblock residual's order, counts and 8x8
// interleave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/cavlc_residual.h"
#include "codecs/h264/bitstream/cavlc_tables.h"
#include "codecs/h264/decode/macroblock.h"

namespace {

using namespace h264;

// Codes one block the way an encoder does; returns false when a code is missing.
bool WriteBlock(BitStream* w, int table, const int* coeff, int maxNumCoeff) {
    std::vector<int> levels;  // highest frequency first
    std::vector<int> runs;    // zeros below each level, down to the next one
    int last = -1;
    for (int i = 0; i < maxNumCoeff; ++i)
        if (coeff[i] != 0) last = i;
    for (int i = last; i >= 0; --i) {
        if (coeff[i] == 0) continue;
        levels.push_back(coeff[i]);
        int zeros = 0;
        for (int j = i - 1; j >= 0 && coeff[j] == 0; --j)
            ++zeros;
        runs.push_back(zeros);
    }
    const int totalCoeff = static_cast<int>(levels.size());
    int trailingOnes = 0;
    while (trailingOnes < totalCoeff && trailingOnes < 3 &&
           (levels[trailingOnes] == 1 || levels[trailingOnes] == -1))
        ++trailingOnes;
    int length = 0;
    unsigned code = 0;
    CAVLC_coeff_token_comp(maxNumCoeff == 4 ? -1 : table, totalCoeff, trailingOnes, &length, &code);
    if (length == 0) return false;
    WriteBits(w, code, static_cast<unsigned>(length));
    if (totalCoeff == 0) return true;
    for (int i = 0; i < trailingOnes; ++i)
        WriteBits(w, levels[i] < 0 ? 1 : 0, 1);
    int suffixLength = totalCoeff > 10 && trailingOnes < 3 ? 1 : 0;
    for (int i = trailingOnes; i < totalCoeff; ++i) {
        const int level = levels[i];
        int levelCode = level > 0 ? 2 * level - 2 : -2 * level - 1;
        if (i == trailingOnes && trailingOnes < 3) levelCode -= 2;
        if (suffixLength == 0 && levelCode < 14) {
            WriteBits(w, 1, static_cast<unsigned>(levelCode + 1));
        } else if (suffixLength == 0 && levelCode < 30) {
            WriteBits(w, 1, 15);
            WriteBits(w, static_cast<uint32_t>(levelCode - 14), 4);
        } else if (suffixLength > 0 && levelCode < (15 << suffixLength)) {
            WriteBits(w, 1, static_cast<unsigned>((levelCode >> suffixLength) + 1));
            WriteBits(w, static_cast<uint32_t>(levelCode & ((1 << suffixLength) - 1)),
                      static_cast<unsigned>(suffixLength));
        } else {
            int rest = levelCode - (15 << suffixLength) - (suffixLength == 0 ? 15 : 0);
            int prefix = 15;
            if (rest >= 4096) {
                prefix = 16;
                while (rest - (1 << (prefix - 3)) + 4096 >= (1 << (prefix - 3)))
                    ++prefix;
                rest = rest - (1 << (prefix - 3)) + 4096;
            }
            WriteBits(w, 1, static_cast<unsigned>(prefix + 1));
            WriteBits(w, static_cast<uint32_t>(rest), static_cast<unsigned>(prefix - 3));
        }
        if (suffixLength == 0) suffixLength = 1;
        const int magnitude = level < 0 ? -level : level;
        if (suffixLength < 6 && magnitude > (3 << (suffixLength - 1))) ++suffixLength;
    }
    const int totalZeros = last + 1 - totalCoeff;
    if (totalCoeff < maxNumCoeff) {
        if (maxNumCoeff == 4) {
            CAVLC_total_zeros_chromaDC_comp(totalCoeff, totalZeros, &length, &code);
        } else {
            CAVLC_total_zeros_comp(totalCoeff, totalZeros, &length, &code);
        }
        if (length == 0) return false;
        WriteBits(w, code, static_cast<unsigned>(length));
    }
    int zerosLeft = totalZeros;
    for (int i = 0; i + 1 < totalCoeff && zerosLeft > 0; ++i) {
        CAVLC_run_before_comp(zerosLeft, runs[i], &length, &code);
        if (length == 0) return false;
        WriteBits(w, code, static_cast<unsigned>(length));
        zerosLeft -= runs[i];
    }
    return true;
}

// Writes the block, reads it back, and checks levels, count and bits consumed: from a buffer
// that ends with the block's slice (read through the stream's reader) and from one with
// bytes enough after it for the block's own windows.
::testing::AssertionResult RoundTripIn(int table, const std::vector<int>& coeff, unsigned padding);
::testing::AssertionResult RoundTrip(int table, const std::vector<int>& coeff) {
    for (unsigned padding : {0u, 200u}) {
        ::testing::AssertionResult r = RoundTripIn(table, coeff, padding);
        if (!r) return r << " (" << padding << " bytes after the slice)";
    }
    return ::testing::AssertionSuccess();
}
::testing::AssertionResult RoundTripIn(int table, const std::vector<int>& coeff, unsigned padding) {
    const int maxNumCoeff = static_cast<int>(coeff.size());
    std::vector<uint8_t> buffer(512, 0);
    BitStream w;
    InitBitStreamComp(buffer.data(), &w);
    if (!WriteBlock(&w, table, coeff.data(), maxNumCoeff)) return ::testing::AssertionFailure() << "no code";
    const uint64_t bits = BitStreamPosition(&w);
    WriteBits(&w, 0xA5, 8);  // what follows the block must stay unread
    rbsp_slice_trailing_bits_push(&w);
    BitStream r;
    InitBitStreamDeco(buffer.data(), static_cast<unsigned>(w.cur - w.start) + padding, &r);
    int16_t out[18] = {};  // guards on both sides of the block
    const int n = S_PullMbLayerTransformCoefCAVLC(&r, maxNumCoeff == 4 ? 0 : table, out + 1, maxNumCoeff);
    int nonZero = 0;
    for (int c : coeff)
        nonZero += c != 0;
    if (n != nonZero) return ::testing::AssertionFailure() << "TotalCoeff " << n << " for " << nonZero;
    if (BitStreamPosition(&r) != bits)
        return ::testing::AssertionFailure() << "read " << BitStreamPosition(&r) << " bits of " << bits;
    if (out[0] != 0 || out[maxNumCoeff + 1] != 0)
        return ::testing::AssertionFailure() << "write outside the block";
    for (int i = 0; i < maxNumCoeff; ++i) {
        if (out[i + 1] != coeff[static_cast<size_t>(i)])
            return ::testing::AssertionFailure()
                   << "level " << i << ": " << out[i + 1] << " for " << coeff[static_cast<size_t>(i)];
    }
    return ::testing::AssertionSuccess();
}

// A block of totalCoeff levels, trailingOnes of them +-1 at the top, the others of
// magnitude 2 and more, spread so that totalZeros zeros lie below the top level.
std::vector<int> Block(int maxNumCoeff, int totalCoeff, int trailingOnes, int totalZeros, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<int> coeff(static_cast<size_t>(maxNumCoeff), 0);
    if (totalCoeff == 0) return coeff;
    // Positions: choose which of the totalCoeff + totalZeros lowest positions hold zeros,
    // keeping the top one a level.
    const int span = totalCoeff + totalZeros;
    std::vector<int> positions(static_cast<size_t>(span - 1));
    for (int i = 0; i < span - 1; ++i)
        positions[static_cast<size_t>(i)] = i;
    std::shuffle(positions.begin(), positions.end(), rng);
    std::vector<int> used(positions.begin(), positions.begin() + (totalCoeff - 1));
    used.push_back(span - 1);
    std::sort(used.begin(), used.end(), std::greater<int>());
    for (int i = 0; i < totalCoeff; ++i) {
        const int sign = rng() % 2 ? 1 : -1;
        const int magnitude = i < trailingOnes ? 1 : 2 + static_cast<int>(rng() % 6);
        coeff[static_cast<size_t>(used[static_cast<size_t>(i)])] = sign * magnitude;
    }
    return coeff;
}

TEST(CavlcResidualRoundTrip, EveryCoeffTokenOfEveryTable) {
    // Tables 0-3 (nC 0-1, 2-3, 4-7, 8 and up) of 16- and 15-level blocks, and chroma DC
    // (table 4 here). A full 15- or 16-level block reads no total_zeros.
    for (int table = 0; table <= 4; ++table) {
        for (int maxNumCoeff : {4, 15, 16}) {
            if ((table == 4) != (maxNumCoeff == 4)) continue;
            for (int tc = 0; tc <= maxNumCoeff; ++tc) {
                for (int t1 = 0; t1 <= 3 && t1 <= tc; ++t1) {
                    SCOPED_TRACE("table " + std::to_string(table) + " of " + std::to_string(maxNumCoeff) +
                                 " levels, TotalCoeff " + std::to_string(tc) + " TrailingOnes " +
                                 std::to_string(t1));
                    EXPECT_TRUE(
                        RoundTrip(table, Block(maxNumCoeff, tc, t1, 0, static_cast<unsigned>(tc * 7 + t1))));
                }
            }
        }
    }
}

TEST(CavlcResidualRoundTrip, EveryTotalZerosAndRunBefore) {
    for (int tc = 1; tc <= 15; ++tc) {
        for (int tz = 0; tc + tz <= 16; ++tz) {
            SCOPED_TRACE("TotalCoeff " + std::to_string(tc) + " total_zeros " + std::to_string(tz));
            for (unsigned seed = 0; seed < 4; ++seed)
                EXPECT_TRUE(RoundTrip(0, Block(16, tc, 0, tz, seed * 31 + static_cast<unsigned>(tc))));
        }
    }
    for (int tc = 1; tc <= 3; ++tc) {
        for (int tz = 0; tc + tz <= 4; ++tz)
            EXPECT_TRUE(RoundTrip(0, Block(4, tc, 0, tz, static_cast<unsigned>(tz))));
    }
    // run_before of every row: two levels with zerosLeft zeros below the top one, the run
    // between them read with all of them left (row 6 serves zerosLeft 7 to 14).
    for (int zerosLeft = 1; zerosLeft <= 14; ++zerosLeft) {
        for (int run = 0; run <= zerosLeft; ++run) {
            std::vector<int> coeff(16, 0);
            const int top = zerosLeft + 1;
            coeff[static_cast<size_t>(top)] = 5;
            coeff[static_cast<size_t>(top - 1 - run)] = -3;
            SCOPED_TRACE("zerosLeft " + std::to_string(zerosLeft) + " run " + std::to_string(run));
            EXPECT_TRUE(RoundTrip(1, coeff));
        }
    }
}

TEST(CavlcResidualRoundTrip, LevelEscapesAndSuffixLengthGrowth) {
    // Magnitudes around every boundary of the prefix forms: prefix 14 (4-bit suffix), 15
    // (12 bits), 16 and above (the long escapes), each with suffixLength 0 and larger.
    const int magnitudes[] = {1,    2,    3,    4,    7,    8,    15,   16,    17,   22,
                              23,   30,   31,   47,   48,   49,   100,  2047,  2048, 2063,
                              2064, 3000, 4095, 4096, 6000, 8191, 8192, 16384, 32767};
    for (int m : magnitudes) {
        for (int sign : {1, -1}) {
            for (int position = 0; position < 3; ++position) {
                std::vector<int> coeff(16, 0);
                coeff[0] = 1;
                coeff[1] = position == 0 ? sign * m : 3;
                coeff[2] = position == 1 ? sign * m : -2;
                coeff[4] = position == 2 ? sign * m : 40;
                SCOPED_TRACE("level " + std::to_string(sign * m) + " at " + std::to_string(position));
                EXPECT_TRUE(RoundTrip(0, coeff));
            }
        }
    }
    // Eleven and more levels with fewer than three trailing ones start at suffixLength 1.
    std::vector<int> many(16, 0);
    for (int i = 0; i < 12; ++i)
        many[static_cast<size_t>(i)] = (i % 2 ? 1 : -1) * (2 + i * 9);
    many[11] = 1;
    EXPECT_TRUE(RoundTrip(2, many));
    // Random blocks of every size.
    std::mt19937 rng(5);
    for (int trial = 0; trial < 3000; ++trial) {
        const int maxNumCoeff = trial % 3 == 0 ? 4 : trial % 3 == 1 ? 15 : 16;
        std::vector<int> coeff(static_cast<size_t>(maxNumCoeff), 0);
        for (int& c : coeff) {
            if (rng() % 3 == 0) {
                const int big = rng() % 20 == 0 ? 3000 : rng() % 4 == 0 ? 40 : 3;
                c = static_cast<int>(rng() % static_cast<unsigned>(big)) + 1;
                if (rng() % 2) c = -c;
            }
        }
        const int table = maxNumCoeff == 4 ? 0 : static_cast<int>(rng() % 4);
        ASSERT_TRUE(RoundTrip(table, coeff)) << "trial " << trial;
    }
}

// ---- What is not a block --------------------------------------------------------------------

// Reads bits given as a string of 0 and 1 into a block of maxNumCoeff levels between guards.
struct Read {
    int result;
    uint64_t bits;
    bool guardsIntact;
};
Read ReadBitsIn(const std::string& bits, int table, int maxNumCoeff, size_t padding) {
    std::vector<uint8_t> bytes((bits.size() + 7) / 8 + padding, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    BitStream r;
    InitBitStreamDeco(bytes.data(), static_cast<unsigned>(bytes.size()), &r);
    int16_t out[20];
    std::memset(out, 0, sizeof out);
    out[0] = out[maxNumCoeff + 1] = 0x7777;
    const int n = S_PullMbLayerTransformCoefCAVLC(&r, table, out + 1, maxNumCoeff);
    return {n, BitStreamPosition(&r), out[0] == 0x7777 && out[maxNumCoeff + 1] == 0x7777};
}
// The same through the stream's reader (4 bytes after the bits) and the block's own windows
// (200 bytes after them): both must give one answer.
Read ReadBits(const std::string& bits, int table, int maxNumCoeff) {
    const Read nearEnd = ReadBitsIn(bits, table, maxNumCoeff, 4);
    const Read far = ReadBitsIn(bits, table, maxNumCoeff, 200);
    EXPECT_EQ(nearEnd.result, far.result) << bits;
    EXPECT_EQ(nearEnd.bits, far.bits) << bits;
    EXPECT_EQ(nearEnd.guardsIntact, far.guardsIntact) << bits;
    return nearEnd;
}

TEST(CavlcResidualBlock, EmptyBlocksAndBlocksThatAreNotCodesOrDoNotFit) {
    struct Case {
        const char* what;
        std::string bits;
        int table, maxNumCoeff, result;
        uint64_t consumed;  // checked when the block is valid
    };
    const Case cases[] = {
        {"\"1\" with nC 0-1: empty, one bit", "1", 0, 16, 0, 1},
        {"\"000011\" with nC 8 and up: empty, six bits", "000011", 3, 16, 0, 6},
        {"\"01\" for chroma DC: empty, two bits", "01", 0, 4, 0, 2},
        {"chroma DC asked with another table", "1", 1, 4, kInvalidResidualBlock, 0},
        {"15 leading zeros with nC 0-1", "0000000000000001111", 0, 16, kInvalidResidualBlock, 0},
        {"13 leading zeros with nC 2-3", "00000000000001111", 1, 16, kInvalidResidualBlock, 0},
        {"10 leading zeros with nC 4-7", "00000000001111", 2, 16, kInvalidResidualBlock, 0},
        // nC 0-1 "0000000000000100" is TotalCoeff 16.
        {"TotalCoeff 16 in a 15-level block", "0000000000000100", 0, 15, kInvalidResidualBlock, 0},
        // The fixed-length code 000010 is TotalCoeff 1 with TrailingOnes 2.
        {"TrailingOnes above TotalCoeff", "000010", 3, 16, kInvalidResidualBlock, 0},
        // "000101": TotalCoeff 1, no trailing ones; then a level_prefix of 25 zeros.
        {"level_prefix above 24", "000101" + std::string(25, '0') + "1", 0, 16, kInvalidResidualBlock, 0},
        // "01" TotalCoeff 1 TrailingOnes 1, a sign, total_zeros 15 ("000000001").
        {"TotalCoeff + total_zeros above a 15-level block", "010000000001", 0, 15, kInvalidResidualBlock, 0},
        {"... the same fits a 16-level block", "010000000001", 0, 16, 1, 12},
        // Chroma DC "1" TotalCoeff 1 TrailingOnes 1, a sign, total_zeros 3 ("000").
        {"chroma DC with total_zeros 3", "10000", 0, 4, 1, 5},
        // zerosLeft 7 and more: 11 zeros is no run_before. "001" TotalCoeff 2 TrailingOnes
        // 2, signs, total_zeros 14 for TotalCoeff 2 ("000001"), run_before "00000000000".
        {"no run_before code",
         "00100"
         "000001"
         "000000000001",
         0, 16, kInvalidResidualBlock, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = ReadBits(c.bits, c.table, c.maxNumCoeff);
        EXPECT_EQ(r.result, c.result);
        EXPECT_TRUE(r.guardsIntact);
        if (c.result != kInvalidResidualBlock) {
            EXPECT_EQ(r.bits, c.consumed);
        }
    }
}

// A run_before above the zeros left ends the block: the levels read so far stay, the rest
// are dropped, and TotalCoeff is still the result.
TEST(CavlcResidualBlock, RunBeyondTheZerosLeftEndsTheBlock) {
    // "001" TotalCoeff 2 TrailingOnes 2, signs "01" (+1, -1), total_zeros 7 ("0011"), then
    // run_before 8 with zerosLeft 7 ("00001").
    std::vector<uint8_t> bytes(8, 0);
    const std::string bits =
        "001"
        "01"
        "0011"
        "00001";
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    BitStream r;
    InitBitStreamDeco(bytes.data(), static_cast<unsigned>(bytes.size()), &r);
    int16_t out[16] = {};
    EXPECT_EQ(2, S_PullMbLayerTransformCoefCAVLC(&r, 0, out, 16));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], i == 8 ? 1 : 0) << i;
}

// Over-long prefixes would land in the entries of the neighbouring table; every count of
// leading zeros that has no code of a table is refused, whatever bits follow.
TEST(CavlcResidualBlock, EveryPrefixWithoutACodeIsRefused) {
    const struct { int table, firstBad; } tables[] = {{0, 15}, {1, 13}, {2, 10}};
    for (const auto& t : tables) {
        for (int zeros = t.firstBad; zeros <= 24; ++zeros) {
            for (const char* tail : {"1", "11111111", "10101010", "1000"}) {
                SCOPED_TRACE("table " + std::to_string(t.table) + ", " + std::to_string(zeros) + " zeros");
                const Read r = ReadBits(std::string(static_cast<size_t>(zeros), '0') + tail, t.table, 16);
                EXPECT_EQ(r.result, kInvalidResidualBlock);
                EXPECT_TRUE(r.guardsIntact);
            }
        }
    }
}

// ---- The macroblock residual ----------------------------------------------------------------

struct ResidualFixture {
    MacroBlock mb{};
    MacroBlockContext own{}, left{}, above{};
    std::unique_ptr<ResidualCoeff> residual = std::make_unique<ResidualCoeff>();
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096, 0);
    BitStream w{};
    ResidualFixture() {
        std::memset(residual.get(), 0, sizeof *residual);
        mb.ctx = &own;
        InitBitStreamComp(bytes.data(), &w);
    }
    int Read(int intra16x16, int transform8x8, unsigned cbpLuma, unsigned cbpChroma,
             bool withNeighbours = false) {
        rbsp_slice_trailing_bits_push(&w);
        BitStream r;
        InitBitStreamDeco(bytes.data(), static_cast<unsigned>(w.cur - w.start), &r);
        return PullMbLayerResidualCAVLC(&r, intra16x16, transform8x8, &mb, &own.coeffNumbers,
                                        withNeighbours ? &left.coeffNumbers : nullptr,
                                        withNeighbours ? &above.coeffNumbers : nullptr, cbpLuma, cbpChroma,
                                        residual.get(), 0, 0);
    }
};

// With the 8x8 transform the four 4x4 blocks of a quadrant interleave: level i of 4x4
// block 4q + k is level 4i + k of 8x8 block q; the counts stay per 4x4 block.
TEST(CavlcMacroblockResidual, EightByEightInterleave) {
    ResidualFixture f;
    // Quadrant 1 coded; its 4x4 blocks 4-7 each hold level 10 + k at position 0 and k + 1
    // at position 1 (the first two of 8x8 block 1 at 4 x 0 + k and 4 x 1 + k).
    for (int b = 4; b < 8; ++b) {
        const int k = b - 4;
        int coeff[16] = {};
        coeff[0] = 10 + k;
        coeff[1] = k + 1 == 1 ? -2 : k + 1;
        const int table = SelectTableCAVLC_Luma_AC(b, f.own.coeffNumbers.luma, nullptr, nullptr, nullptr);
        ASSERT_TRUE(WriteBlock(&f.w, table, coeff, 16));
        f.own.coeffNumbers.luma[b] = 2;  // what the reader will have stored for this block
    }
    std::memset(f.own.coeffNumbers.luma, 0, sizeof f.own.coeffNumbers.luma);
    ASSERT_EQ(0, f.Read(0, 1, 0x2, 0));
    const int16_t* q1 = f.residual->levels + kResidualLuma + 64;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(q1[k], 10 + k);
        EXPECT_EQ(q1[4 + k], k == 0 ? -2 : k + 1);
        EXPECT_EQ(f.own.coeffNumbers.luma[4 + k], 2);
    }
    for (int i = 0; i < kResidualLevelCount; ++i) {
        if (i >= kResidualLuma + 64 && i < kResidualLuma + 72) continue;
        EXPECT_EQ(f.residual->levels[i], 0) << i;
    }
}

// Intra_16x16: the DC block at 0-15, each AC block of 15 levels from element 1 of its 16,
// chroma DC at 400-407 and chroma AC from element 1; levels as read, also with scaling
// lists in use (a weight would make 3000 x 16 wrap in 16 bits).
TEST(CavlcMacroblockResidual, Intra16x16LayoutAndLevelsAsRead) {
    ResidualFixture f;
    f.mb.scalingTablesNeeded = 1;
    std::memset(f.mb.scalingLists4x4, 16, sizeof f.mb.scalingLists4x4);
    int dc[16] = {3000, -1};
    ASSERT_TRUE(WriteBlock(&f.w, 0, dc, 16));
    uint8_t counts[16] = {};
    for (int b = 0; b < 16; ++b) {
        int ac[15] = {};
        ac[14] = b + 1;  // the last AC level: element 15 of the block
        const int table = SelectTableCAVLC_Luma_AC(b, counts, nullptr, nullptr, nullptr);
        ASSERT_TRUE(WriteBlock(&f.w, table, ac, 15));
        counts[b] = 1;
    }
    int cbDc[4] = {0, 0, 0, -7}, crDc[4] = {2, 0, 0, 0};
    ASSERT_TRUE(WriteBlock(&f.w, 0, cbDc, 4));
    ASSERT_TRUE(WriteBlock(&f.w, 0, crDc, 4));
    uint8_t cb[4] = {}, cr[4] = {};
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 4; ++k) {
            int ac[15] = {};
            ac[0] = c == 0 ? 100 + k : -(k + 1);
            const int table =
                SelectTableCAVLC_Chroma_AC(k, c == 0 ? cb : cr, nullptr, nullptr, nullptr, nullptr);
            ASSERT_TRUE(WriteBlock(&f.w, table, ac, 15));
            (c == 0 ? cb : cr)[k] = 1;
        }
    }
    ASSERT_EQ(0, f.Read(1, 0, 15, 2));
    const int16_t* L = f.residual->levels;
    EXPECT_EQ(L[kResidualLumaDC + 0], 3000);
    EXPECT_EQ(L[kResidualLumaDC + 1], -1);
    for (int b = 0; b < 16; ++b) {
        EXPECT_EQ(L[kResidualLuma + 16 * b + 15], b + 1);
        EXPECT_EQ(L[kResidualLuma + 16 * b], 0);
        EXPECT_EQ(f.own.coeffNumbers.luma[b], 1);
    }
    EXPECT_EQ(L[kResidualCbDC + 3], -7);
    EXPECT_EQ(L[kResidualCrDC + 0], 2);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(L[kResidualCb + 16 * k + 1], 100 + k);
        EXPECT_EQ(L[kResidualCr + 16 * k + 1], -(k + 1));
        EXPECT_EQ(f.own.coeffNumbers.cb[k], 1);
        EXPECT_EQ(f.own.coeffNumbers.cr[k], 1);
    }
}

// A bad block in the middle ends the macroblock with -1.
TEST(CavlcMacroblockResidual, AnInvalidBlockFailsTheMacroblock) {
    ResidualFixture f;
    int coeff[16] = {4};
    ASSERT_TRUE(WriteBlock(&f.w, 0, coeff, 16));
    WriteBits(&f.w, 0, 16);  // sixteen zeros: no coeff_token of nC 0-1
    WriteBits(&f.w, 0xFFFF, 16);
    EXPECT_EQ(-1, f.Read(0, 0, 1, 0));
    EXPECT_EQ(f.own.coeffNumbers.luma[0], 1);
}

// Each block's table follows nC from the counts of its left (A) and upper (B) neighbours at
// the macroblock's edges: their mean when both are there, the one there, else 0, with the
// neighbour macroblocks there or not in every combination and counts up to an I_PCM
// neighbour's 16. Each block is written with the table that rule gives; a reader choosing
// another one reads other levels, other counts or ends elsewhere.
TEST(CavlcMacroblockResidual, TablesAtTheMacroblocksEdgesFollowTheNeighboursThere) {
    auto tableOf = [](bool haveA, int nA, bool haveB, int nB) {
        const int nC = haveA && haveB ? (nA + nB + 1) >> 1 : haveA ? nA : haveB ? nB : 0;
        return nC < 2 ? 0 : nC < 4 ? 1 : nC < 8 ? 2 : 3;
    };
    struct Case {
        bool haveLeft, haveAbove;
        uint8_t left, above;  // every count of that neighbour, luma and chroma
    };
    const Case cases[] = {
        {false, false, 0, 0}, {true, false, 16, 0}, {false, true, 0, 5},  {true, true, 3, 0},
        {true, true, 16, 16}, {true, false, 0, 0},  {true, false, 7, 0}, {false, true, 0, 16},
    };
    // Block 0 holds three levels and every other block one, so the counts inside the
    // macroblock (3 and 1) move the tables as well.
    const int firstBlock[16] = {3, -1, 0, 1};
    const int otherBlock[16] = {2};
    const int chromaAc[15] = {0, -2};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "left " << c.haveLeft << " (" << int(c.left) << "), above "
                                          << c.haveAbove << " (" << int(c.above) << ")");
        ResidualFixture f;
        std::memset(&f.left.coeffNumbers, c.left, sizeof f.left.coeffNumbers);
        std::memset(&f.above.coeffNumbers, c.above, sizeof f.above.coeffNumbers);
        uint8_t expect[24] = {};  // the counts the reader stores: luma, Cb, Cr
        for (int b = 0; b < 16; ++b) {
            const int x = ((b >> 2) & 1) * 2 + (b & 1), y = ((b >> 3) & 1) * 2 + ((b >> 1) & 1);
            auto at = [](int bx, int by) { return ((by >> 1) << 3) | ((bx >> 1) << 2) | ((by & 1) << 1) | (bx & 1); };
            const bool haveA = x > 0 || c.haveLeft, haveB = y > 0 || c.haveAbove;
            const int nA = x > 0 ? expect[at(x - 1, y)] : c.left;
            const int nB = y > 0 ? expect[at(x, y - 1)] : c.above;
            ASSERT_TRUE(WriteBlock(&f.w, tableOf(haveA, nA, haveB, nB), b == 0 ? firstBlock : otherBlock, 16));
            expect[b] = b == 0 ? 3 : 1;
        }
        const int noDc[4] = {};
        ASSERT_TRUE(WriteBlock(&f.w, 0, noDc, 4));
        ASSERT_TRUE(WriteBlock(&f.w, 0, noDc, 4));
        for (int comp = 0; comp < 2; ++comp) {
            for (int k = 0; k < 4; ++k) {
                const bool haveA = (k & 1) != 0 || c.haveLeft, haveB = k >= 2 || c.haveAbove;
                const int nA = (k & 1) != 0 ? expect[16 + 4 * comp + k - 1] : c.left;
                const int nB = k >= 2 ? expect[16 + 4 * comp + k - 2] : c.above;
                ASSERT_TRUE(WriteBlock(&f.w, tableOf(haveA, nA, haveB, nB), chromaAc, 15));
                expect[16 + 4 * comp + k] = 1;
            }
        }
        const uint64_t endBit = BitStreamPosition(&f.w);
        rbsp_slice_trailing_bits_push(&f.w);
        BitStream r;
        InitBitStreamDeco(f.bytes.data(), static_cast<unsigned>(f.w.cur - f.w.start), &r);
        ASSERT_EQ(0, PullMbLayerResidualCAVLC(&r, 0, 0, &f.mb, &f.own.coeffNumbers,
                                              c.haveLeft ? &f.left.coeffNumbers : nullptr,
                                              c.haveAbove ? &f.above.coeffNumbers : nullptr, 15, 2,
                                              f.residual.get(), 0, 0));
        EXPECT_EQ(BitStreamPosition(&r), endBit);
        EXPECT_EQ(0, std::memcmp(&f.own.coeffNumbers, expect, sizeof expect));
        const int16_t* levels = f.residual->levels;
        EXPECT_EQ(levels[kResidualLuma + 0], 3);
        EXPECT_EQ(levels[kResidualLuma + 1], -1);
        EXPECT_EQ(levels[kResidualLuma + 3], 1);
        for (int b = 1; b < 16; ++b)
            EXPECT_EQ(levels[kResidualLuma + 16 * b], 2) << "block " << b;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(levels[kResidualCb + 16 * k + 2], -2) << "chroma block " << k;
    }
}

}  // namespace

namespace {

// Macroblock residuals of every layout, one after another: read far from the stream's end
// (all blocks with one reader) and near it (a reader per block), each gives the levels
// and counts written and ends each macroblock at the bit the writer did.
TEST(CavlcMacroblockResidual, FarFromAndNearTheStreamsEndReadAlike) {
    struct Mb {
        int intra16x16, transform8x8;
        unsigned cbpLuma, cbpChroma;
        int16_t levels[kResidualLevelCount];
        uint8_t luma[16], cb[4], cr[4];
        uint64_t endBit;
    };
    std::mt19937 rng(11);
    const int kValues[] = {1, -1, 1, 2, -3, 5, -14, 40, -300, 3000};
    auto level = [&] { return rng() % 3 == 0 ? kValues[rng() % 10] : 0; };
    std::vector<uint8_t> bytes(64 * 1024 + 4096, 0);
    BitStream w{};
    InitBitStreamComp(bytes.data(), &w);
    std::vector<Mb> mbs(120);
    for (size_t n = 0; n < mbs.size(); ++n) {
        Mb& m = mbs[n];
        std::memset(&m, 0, sizeof m);
        const int kind = static_cast<int>(n % 3);
        m.intra16x16 = kind == 2;
        m.transform8x8 = kind == 1;
        m.cbpLuma = kind == 2 ? (rng() % 2) * 15 : rng() % 16;
        m.cbpChroma = rng() % 3;
        int coeff[16];
        auto write = [&](int table, int maxNumCoeff) { ASSERT_TRUE(WriteBlock(&w, table, coeff, maxNumCoeff)); };
        auto fill = [&](int count) {
            int nonzero = 0;
            for (int i = 0; i < count; ++i)
                if ((coeff[i] = level()) != 0) ++nonzero;
            return nonzero;
        };
        if (m.intra16x16) {
            fill(16);
            write(SelectTableCAVLC_Luma_AC(0, m.luma, nullptr, nullptr, nullptr), 16);
            for (int i = 0; i < 16; ++i)
                m.levels[kResidualLumaDC + i] = static_cast<int16_t>(coeff[i]);
        }
        for (int b = 0; b < 16 && m.cbpLuma != 0; ++b) {
            if (!((m.cbpLuma >> (b >> 2)) & 1)) continue;
            const int table = SelectTableCAVLC_Luma_AC(b, m.luma, nullptr, nullptr, nullptr);
            const int count = m.intra16x16 ? 15 : 16;
            const int nonzero = fill(count);
            write(table, count);
            m.luma[b] = static_cast<uint8_t>(nonzero);
            for (int i = 0; i < count; ++i) {
                const int at = m.transform8x8 ? kResidualLuma + 64 * (b >> 2) + 4 * i + (b & 3)
                                              : kResidualLuma + 16 * b + i + (m.intra16x16 ? 1 : 0);
                m.levels[at] = static_cast<int16_t>(coeff[i]);
            }
        }
        if (m.cbpChroma != 0) {
            for (int c = 0; c < 2; ++c) {
                fill(4);
                write(0, 4);
                for (int i = 0; i < 4; ++i)
                    m.levels[(c == 0 ? kResidualCbDC : kResidualCrDC) + i] = static_cast<int16_t>(coeff[i]);
            }
        }
        for (int c = 0; c < 2 && m.cbpChroma == 2; ++c) {
            uint8_t* own = c == 0 ? m.cb : m.cr;
            for (int k = 0; k < 4; ++k) {
                const int table = SelectTableCAVLC_Chroma_AC(k, own, nullptr, nullptr, nullptr, nullptr);
                const int nonzero = fill(15);
                write(table, 15);
                own[k] = static_cast<uint8_t>(nonzero);
                for (int i = 0; i < 15; ++i)
                    m.levels[(c == 0 ? kResidualCb : kResidualCr) + 16 * k + 1 + i] =
                        static_cast<int16_t>(coeff[i]);
            }
        }
        m.endBit = static_cast<uint64_t>(w.cur - w.start) * 8 + w.bitPos;
    }
    rbsp_slice_trailing_bits_push(&w);
    const unsigned written = static_cast<unsigned>(w.cur - w.start);
    ASSERT_GT(written, 8000u);  // so that the first macroblocks are far from the end
    for (const unsigned length : {written, written + 4096}) {
        SCOPED_TRACE("stream of " + std::to_string(length) + " bytes");
        BitStream r;
        InitBitStreamDeco(bytes.data(), length, &r);
        for (size_t n = 0; n < mbs.size(); ++n) {
            SCOPED_TRACE("macroblock " + std::to_string(n));
            const Mb& m = mbs[n];
            MacroBlock mb{};
            MacroBlockContext own{};
            mb.ctx = &own;
            auto residual = std::make_unique<ResidualCoeff>();
            std::memset(residual.get(), 0, sizeof *residual);
            ASSERT_EQ(0, PullMbLayerResidualCAVLC(&r, m.intra16x16, m.transform8x8, &mb, &own.coeffNumbers,
                                                  nullptr, nullptr, m.cbpLuma, m.cbpChroma, residual.get(), 0,
                                                  0));
            ASSERT_EQ(BitStreamPosition(&r), m.endBit);
            for (int i = 0; i < kResidualLevelCount; ++i)
                ASSERT_EQ(residual->levels[i], m.levels[i]) << "level " << i;
            for (int b = 0; b < 16; ++b)
                if ((m.cbpLuma >> (b >> 2)) & 1) { ASSERT_EQ(own.coeffNumbers.luma[b], m.luma[b]) << b; }
            if (m.cbpChroma == 2) {
                ASSERT_EQ(0, std::memcmp(own.coeffNumbers.cb, m.cb, 4) | std::memcmp(own.coeffNumbers.cr, m.cr, 4));
            }
        }
    }
}

}  // namespace

// ---- The macroblock parse's own reader ------------------------------------------------------

// ue(v) and se(v) through CavlcBits give the stream reader's values and end where it ends,
// for every code length (the short codes read in one window, the long ones and those that
// cannot end as the stream reader's slow path), at every bit offset, far from and right at
// the buffer's end (where the windows take bytes past it as zeros).
TEST(CavlcBitsReader, ExpGolombCodesReadAsTheStreamsReaderReadsThem) {
    struct Code {
        bool isSigned;
        int64_t value;
    };
    const Code codes[] = {{false, 0},          {false, 1},           {false, 8189},  {false, 8190},
                          {false, 8191},       {false, 65535},       {false, 1 << 20}, {false, 0x7FFFFFFF},
                          {false, 0xFFFFFFFEu}, {true, 0},           {true, -1},     {true, 4095},
                          {true, -4096},       {true, 0x7FFFFFFF},   {true, -0x7FFFFFFF}};
    for (const Code& c : codes) {
        for (unsigned lead = 0; lead < 8; ++lead) {
            for (const unsigned padding : {0u, 24u}) {
                SCOPED_TRACE(std::to_string(c.value) + (c.isSigned ? " se" : " ue") + ", " + std::to_string(lead) +
                             " bits before, " + std::to_string(padding) + " bytes after");
                std::vector<uint8_t> bytes(64, 0);
                BitStream w{};
                InitBitStreamComp(bytes.data(), &w);
                WriteBits(&w, 0x5A, lead);
                if (c.isSigned) {
                    WriteSE(&w, static_cast<int32_t>(c.value));
                } else {
                    WriteUE(&w, static_cast<uint32_t>(c.value));
                }
                WriteBits(&w, 1, 1);  // a one after the code, so the code cannot run on
                const unsigned length = static_cast<unsigned>(w.cur - w.start) + (w.bitPos ? 1 : 0) + padding;
                BitStream stream, mine;
                InitBitStreamDeco(bytes.data(), length, &stream);
                InitBitStreamDeco(bytes.data(), length, &mine);
                if (lead > 0) {
                    ReadBits(&stream, lead);
                    ReadBits(&mine, lead);
                }
                CavlcBits b = CavlcBitsAt(&mine);
                if (c.isSigned) {
                    EXPECT_EQ(CavlcReadSE(b), ReadSE(&stream));
                } else {
                    EXPECT_EQ(CavlcReadUE(b), ReadUE(&stream));
                }
                CavlcBitsDone(&mine, b);
                EXPECT_EQ(BitStreamPosition(&mine), BitStreamPosition(&stream));
                EXPECT_EQ(CavlcReadBits(b, 1), 1u);
                EXPECT_FALSE(BitStreamOverrun(&mine));
            }
        }
    }
    // 32 and more zeros are no code: both readers give kBadExpGolomb and end past the end.
    for (const unsigned zeros : {32u, 40u}) {
        std::vector<uint8_t> bytes(16, 0);
        bytes[zeros / 8] = 0x80;
        BitStream stream, mine;
        InitBitStreamDeco(bytes.data(), static_cast<unsigned>(bytes.size()), &stream);
        InitBitStreamDeco(bytes.data(), static_cast<unsigned>(bytes.size()), &mine);
        CavlcBits b = CavlcBitsAt(&mine);
        EXPECT_EQ(CavlcReadUE(b), kBadExpGolomb);
        EXPECT_EQ(ReadUE(&stream), kBadExpGolomb);
        CavlcBitsDone(&mine, b);
        EXPECT_TRUE(BitStreamOverrun(&mine));
        EXPECT_TRUE(BitStreamOverrun(&stream));
    }
}
