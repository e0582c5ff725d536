// The CAVLC write tables as prefix codes (no code the prefix of another, and exactly the
// code space the standard fills: every table complete but for the prefixes it leaves
// unused), the coded-block-pattern mappings as permutations, the neighbour tables against
// the standard's neighbour derivation (plain and the MBAFF cases of its Table 6-4), the
// table choice from nC, and the intra mode tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/cavlc_tables.h"
#include "codecs/h264/bitstream/mb_layer_cavlc.h"
#include "codecs/h264/decode/macroblock.h"

namespace {

using namespace h264;

struct Code {
    int length;
    unsigned value;
};

std::string Bits(const Code& c) {
    std::string s;
    for (int i = c.length - 1; i >= 0; --i)
        s += (c.value >> i) & 1 ? '1' : '0';
    return s;
}

// No code is a prefix of another, and the codes fill the code space but for 2^-gapBits
// (0: complete).
void ExpectPrefixCode(const std::vector<Code>& codes, int gapBits, const std::string& what) {
    SCOPED_TRACE(what);
    double kraft = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        kraft += 1.0 / static_cast<double>(1u << codes[i].length);
        for (size_t j = 0; j < codes.size(); ++j) {
            if (i == j) continue;
            const std::string a = Bits(codes[i]), b = Bits(codes[j]);
            EXPECT_FALSE(b.compare(0, a.size(), a) == 0 && a.size() <= b.size()) << a << " is a prefix of " << b;
        }
    }
    const double gap = gapBits == 0 ? 0 : 1.0 / static_cast<double>(1u << gapBits);
    EXPECT_DOUBLE_EQ(kraft + gap, 1.0);
}

TEST(CavlcCodeTables, AreThePrefixCodesOfTheStandard) {
    // coeff_token: the prefixes of 15, 13 and 10 zeros are not codes of tables 0, 1, 2.
    const int gaps[3] = {15, 13, 10};
    for (int t = 0; t < 3; ++t) {
        std::vector<Code> codes;
        for (int t1 = 0; t1 < 4; ++t1) {
            for (int tc = 0; tc <= 16; ++tc) {
                int length = 0;
                unsigned code = 0;
                CAVLC_coeff_token_comp(t, tc, t1, &length, &code);
                EXPECT_EQ(length == 0, t1 > tc) << "T1 " << t1 << " TC " << tc;
                if (length) codes.push_back({length, code});
            }
        }
        ExpectPrefixCode(codes, gaps[t], "coeff_token table " + std::to_string(t));
    }
    std::vector<Code> chroma;
    for (int t1 = 0; t1 < 4; ++t1) {
        for (int tc = 0; tc <= 4; ++tc) {
            int length = 0;
            unsigned code = 0;
            CAVLC_coeff_token_comp(-1, tc, t1, &length, &code);
            if (length) chroma.push_back({length, code});
        }
    }
    ExpectPrefixCode(chroma, 0, "chroma DC coeff_token");
    for (int tc = 1; tc <= 15; ++tc) {
        std::vector<Code> codes;
        for (int tz = 0; tz <= 16 - tc; ++tz) {
            int length = 0;
            unsigned code = 0;
            CAVLC_total_zeros_comp(tc, tz, &length, &code);
            EXPECT_GT(length, 0);
            codes.push_back({length, code});
        }
        ExpectPrefixCode(codes, tc == 1 ? 9 : 0, "total_zeros TotalCoeff " + std::to_string(tc));
    }
    for (int tc = 1; tc <= 3; ++tc) {
        std::vector<Code> codes;
        for (int tz = 0; tz <= 4 - tc; ++tz) {
            int length = 0;
            unsigned code = 0;
            CAVLC_total_zeros_chromaDC_comp(tc, tz, &length, &code);
            codes.push_back({length, code});
        }
        ExpectPrefixCode(codes, 0, "chroma DC total_zeros TotalCoeff " + std::to_string(tc));
    }
    for (int zl = 1; zl <= 7; ++zl) {
        std::vector<Code> codes;
        for (int run = 0; run <= (zl < 7 ? zl : 14); ++run) {
            int length = 0;
            unsigned code = 0;
            CAVLC_run_before_comp(zl, run, &length, &code);
            codes.push_back({length, code});
        }
        ExpectPrefixCode(codes, zl == 7 ? 11 : 0, "run_before zerosLeft " + std::to_string(zl));
    }
}

TEST(CavlcCodeTables, LookupsAndTheirBitCountingTwins) {
    struct Case {
        const char* what;
        int kind, a, b, c;  // kind 0 coeff_token (table, TC, T1), 1 total_zeros, 2 chroma DC total_zeros, 3 run_before
        int length;
        unsigned code;
    } cases[] = {
        {"fixed-length TotalCoeff 5 TrailingOnes 2", 0, 3, 5, 2, 6, 18},
        {"fixed-length TotalCoeff 0", 0, 3, 0, 0, 6, 3},
        {"fixed-length TotalCoeff 16 TrailingOnes 3", 0, 3, 16, 3, 6, 63},
        {"nC 0-1 TotalCoeff 13 TrailingOnes 1", 0, 0, 13, 1, 15, 1},
        {"chroma DC TotalCoeff 4 TrailingOnes 3", 0, -1, 4, 3, 7, 0},
        {"total_zeros TotalCoeff 1, 15", 1, 1, 15, 0, 9, 1},
        {"chroma DC total_zeros TotalCoeff 1, 3", 2, 1, 3, 0, 3, 0},
        {"run_before zerosLeft 9, run 10", 3, 9, 10, 0, 7, 1},
        {"run_before zerosLeft 9, run 14", 3, 9, 14, 0, 11, 1},
        {"run_before zerosLeft 3, run 3", 3, 3, 3, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int length = -1, measured = -1;
        unsigned code = 0;
        switch (c.kind) {
            case 0:
                CAVLC_coeff_token_comp(c.a, c.b, c.c, &length, &code);
                CAVLC_coeff_token_comp_MeasureBits(c.a, c.b, c.c, &measured);
                break;
            case 1:
                CAVLC_total_zeros_comp(c.a, c.b, &length, &code);
                CAVLC_total_zeros_comp_MeasureBits(c.a, c.b, &measured);
                break;
            case 2:
                CAVLC_total_zeros_chromaDC_comp(c.a, c.b, &length, &code);
                CAVLC_total_zeros_chromaDC_comp_MeasureBits(c.a, c.b, &measured);
                break;
            default:
                CAVLC_run_before_comp(c.a, c.b, &length, &code);
                CAVLC_run_before_comp_MeasureBits(c.a, c.b, &measured);
                break;
        }
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(measured, c.length);
    }
}

// Each column of each me(v) mapping is a permutation of its coded-block patterns.
TEST(CavlcCodeTables, CodedBlockPatternMappingsArePermutations) {
    for (int column = 0; column < 2; ++column) {
        std::vector<int> seen(48, 0), seenLuma(16, 0);
        for (int code = 0; code < 48; ++code) {
            const uint32_t p = CPB_CONVERSION_TABLE_WITH_CHROMA[code][column];
            ASSERT_LT((p & 15) + 16 * (p >> 4), 48u);
            ++seen[(p & 15) + 16 * (p >> 4)];
        }
        for (int code = 0; code < 16; ++code)
            ++seenLuma[CPB_CONVERSION_TABLE_NO_CHROMA[code][column] & 15];
        EXPECT_EQ(seen, std::vector<int>(48, 1));
        EXPECT_EQ(seenLuma, std::vector<int>(16, 1));
    }
    // The shortest codes are what encoders use most: no residual for inter macroblocks,
    // everything for intra ones.
    EXPECT_EQ(CPB_CONVERSION_TABLE_WITH_CHROMA[0][1], 0u);
    EXPECT_EQ(CPB_CONVERSION_TABLE_WITH_CHROMA[0][0], 47u - 32u + (2u << 4));
    EXPECT_EQ(CPB_CONVERSION_TABLE_NO_CHROMA[0][0], 15u);
}

// ---- Neighbours ---------------------------------------------------------------------------

int BlockX(int b) {
    return ((b >> 2) & 1) * 2 + (b & 1);
}
int BlockY(int b) {
    return (b >> 3) * 2 + ((b >> 1) & 1);
}
int BlockAt(int x, int y) {  // 4x4 block coordinates to luma4x4BlkIdx
    return 8 * (y / 2) + 4 * (x / 2) + 2 * (y % 2) + (x % 2);
}

TEST(CavlcNeighbourTables, PlainTablesFollowTheBlockGeometry) {
    for (int b = 0; b < 16; ++b) {
        const int x = BlockX(b), y = BlockY(b);
        const uint8_t a = kLumaNeighbor_Tables[b], u = kLumaNeighbor_Tables[16 + b];
        EXPECT_EQ((a & 0x80) != 0, x > 0) << b;
        EXPECT_EQ((a >> 3) & 15, BlockAt(x > 0 ? x - 1 : 3, y)) << b;
        EXPECT_EQ((u & 0x80) != 0, y > 0) << b;
        EXPECT_EQ((u >> 3) & 15, BlockAt(x, y > 0 ? y - 1 : 3)) << b;
        // The MBAFF variants differ only in the left neighbours of the left column.
        for (const uint8_t* t : {kLumaNeighbor_Tables_EIsField_AIsFrame, kLumaNeighbor_Tables_EIsFrameTopMB_AIsField,
                                 kLumaNeighbor_Tables_EIsFrameBotMB_AIsField}) {
            EXPECT_EQ(t[16 + b], u);
            if (x > 0) {
                EXPECT_EQ(t[b], a);
            }
        }
    }
    for (int k = 0; k < 4; ++k) {
        const int x = k & 1, y = k >> 1;
        EXPECT_EQ(kChromaNeighbor_Tables[k], (y * 2) + (x > 0 ? 0 : 1));
        EXPECT_EQ(kChromaNeighbor_Tables[4 + k], (y > 0 ? 0 : 2) + x);
    }
}

// The standard's neighbour derivation for a location left of an MBAFF macroblock (xN <
// 0, 0 <= yN < maxH): which macroblock of the left pair (0 top, 1 bottom) and the row yM.
void LeftOfMbaff(bool currentFrame, bool currentTop, bool leftFrame, int yN, int maxH, int* mb, int* yM) {
    if (currentFrame) {
        if (currentTop) {
            if (leftFrame) {
                *mb = 0, *yM = yN;
            } else {
                *mb = yN % 2, *yM = yN >> 1;
            }
        } else if (leftFrame) {
            *mb = 1, *yM = yN;
        } else {
            *mb = yN % 2, *yM = (yN + maxH) >> 1;
        }
    } else if (currentTop) {
        if (leftFrame) {
            *mb = yN < maxH / 2 ? 0 : 1;
            *yM = yN < maxH / 2 ? yN << 1 : (yN << 1) - maxH;
        } else {
            *mb = 0, *yM = yN;
        }
    } else if (leftFrame) {
        *mb = yN < maxH / 2 ? 0 : 1;
        *yM = yN < maxH / 2 ? (yN << 1) + 1 : (yN << 1) + 1 - maxH;
    } else {
        *mb = 1, *yM = yN;
    }
}

// Which count SelectTableCAVLC_* reads for a left-column block: one candidate at a time
// holds 8, every block of the own macroblock (the upper neighbour of all but the top row)
// holds 8 and there is no upper macroblock, so that table 3 (nC 8) comes only from the
// candidate read. A and A2 are set as the MBAFF begin sets them.
TEST(CavlcNeighbourTables, MbaffLeftNeighboursAreTheStandardsDerivation) {
    for (int currentFrame = 0; currentFrame < 2; ++currentFrame) {
        for (int currentTop = 0; currentTop < 2; ++currentTop) {
            for (int leftFrame = 0; leftFrame < 2; ++leftFrame) {
                SCOPED_TRACE(std::string(currentFrame ? "frame " : "field ") + (currentTop ? "top" : "bottom") +
                             " macroblock, left pair " + (leftFrame ? "frame" : "field"));
                MacroBlockContext pair[2] = {};
                pair[0].fieldDecoding = pair[1].fieldDecoding = leftFrame ? 0 : 1;
                MacroBlock mb{};
                mb.mbaffFrame = 1;
                mb.mbFieldState = currentFrame ? 1 : 2;
                mb.currMbAddr = currentTop ? 10 : 11;
                // The MBAFF begin: A is the bottom macroblock only for a frame bottom
                // macroblock beside a frame pair, and for a field bottom one beside a field pair.
                const bool aIsBottom = !currentTop && (currentFrame == leftFrame);
                mb.ctxA = &pair[aIsBottom ? 1 : 0];
                mb.ctxA2 = &pair[1];
                for (int b : {0, 2, 8, 10}) {
                    int wantMb, yM;
                    LeftOfMbaff(currentFrame, currentTop, leftFrame, 4 * BlockY(b), 16, &wantMb, &yM);
                    const int wantBlock = BlockAt(3, yM / 4);
                    for (int m = 0; m < 2; ++m) {
                        for (int k = 0; k < 16; ++k) {
                            std::memset(pair[0].coeffNumbers.luma, 0, 16);
                            std::memset(pair[1].coeffNumbers.luma, 0, 16);
                            pair[m].coeffNumbers.luma[k] = 8;
                            uint8_t own[16];
                            std::memset(own, 8, sizeof own);
                            const int table = SelectTableCAVLC_Luma_AC(b, own, mb.ctxA->coeffNumbers.luma, nullptr, &mb);
                            EXPECT_EQ(table == 3, m == wantMb && k == wantBlock)
                                << "block " << b << " reads macroblock " << m << " block " << k;
                        }
                    }
                }
                for (int k : {0, 2}) {
                    int wantMb, yM;
                    LeftOfMbaff(currentFrame, currentTop, leftFrame, 4 * (k >> 1), 8, &wantMb, &yM);
                    const int wantBlock = 2 * (yM / 4) + 1;
                    for (int m = 0; m < 2; ++m) {
                        for (int j = 0; j < 4; ++j) {
                            std::memset(pair[0].coeffNumbers.cb, 0, 4);
                            std::memset(pair[1].coeffNumbers.cb, 0, 4);
                            pair[m].coeffNumbers.cb[j] = 8;
                            uint8_t own[4] = {8, 8, 8, 8};
                            const int table = SelectTableCAVLC_Chroma_AC(k, own, mb.ctxA->coeffNumbers.cb, nullptr,
                                                                         mb.ctxA2->coeffNumbers.cb, &mb);
                            EXPECT_EQ(table == 3, m == wantMb && j == wantBlock)
                                << "chroma block " << k << " reads macroblock " << m << " block " << j;
                        }
                    }
                }
            }
        }
    }
}

TEST(CavlcTableSelection, FromTheNeighboursCounts) {
    uint8_t own[16] = {}, left[16] = {}, upper[16] = {};
    struct Case {
        const char* what;
        int block;
        int ownSet, ownValue, leftSet, leftValue, upperSet, upperValue;
        bool haveLeft, haveUpper;
        int table;
    } cases[] = {
        // Block 5: A is own block 4, B the upper macroblock's block 15.
        {"block 5 with no upper macroblock: own block 4 alone", 5, 4, 5, -1, 0, -1, 0, false, false, 2},
        {"block 5: (own 4 + upper 15 + 1) / 2", 5, 4, 3, -1, 0, 15, 4, true, true, 2},
        {"both neighbours outside and missing", 0, -1, 0, 5, 9, 10, 9, false, false, 0},
        {"16 and 16: nC 16", 0, -1, 0, 5, 16, 10, 16, true, true, 3},
        {"left only: nC 2", 0, -1, 0, 5, 2, -1, 0, true, false, 1},
        {"(1 + 2 + 1) / 2 = 2", 0, -1, 0, 5, 1, 10, 2, true, true, 1},
        {"(1 + 0 + 1) / 2 = 1", 0, -1, 0, 5, 1, 10, 0, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(own, 0, 16);
        std::memset(left, 0, 16);
        std::memset(upper, 0, 16);
        if (c.ownSet >= 0) own[c.ownSet] = static_cast<uint8_t>(c.ownValue);
        if (c.leftSet >= 0) left[c.leftSet] = static_cast<uint8_t>(c.leftValue);
        if (c.upperSet >= 0) upper[c.upperSet] = static_cast<uint8_t>(c.upperValue);
        EXPECT_EQ(c.table, SelectTableCAVLC_Luma_AC(c.block, own, c.haveLeft ? left : nullptr,
                                                    c.haveUpper ? upper : nullptr, nullptr));
    }
    const uint8_t chromaOwn[4] = {0, 9, 9, 0}, chromaUpper[4] = {0, 0, 0, 5};
    // Chroma block 3: A own block 2, B own block 1: (9 + 9 + 1) / 2.
    EXPECT_EQ(3, SelectTableCAVLC_Chroma_AC(3, chromaOwn, nullptr, nullptr, nullptr, nullptr));
    // Block 1: A own block 0, B the upper macroblock's block 3: (0 + 5 + 1) / 2; without
    // the upper macroblock own block 0 alone.
    EXPECT_EQ(1, SelectTableCAVLC_Chroma_AC(1, chromaOwn, nullptr, chromaUpper, nullptr, nullptr));
    EXPECT_EQ(0, SelectTableCAVLC_Chroma_AC(1, chromaOwn, nullptr, nullptr, nullptr, nullptr));
}

TEST(IntraModeTests, UseOnlyTheNeighboursEachModeNeeds) {
    // available: left, upper, upper-right, upper-left.
    struct Case {
        unsigned char mode;
        unsigned char available[4];
        int valid;
    } cases4x4[] = {
        {0, {0, 1, 0, 0}, 1}, {0, {1, 0, 1, 1}, 0}, {3, {0, 1, 0, 0}, 1}, {7, {1, 0, 1, 1}, 0},
        {1, {1, 0, 0, 0}, 1}, {8, {0, 1, 1, 1}, 0}, {2, {0, 0, 0, 0}, 1}, {4, {1, 1, 0, 1}, 1},
        {5, {1, 1, 1, 0}, 0}, {6, {0, 1, 1, 1}, 0}, {9, {1, 1, 1, 1}, 0},
    };
    for (auto& c : cases4x4)
        EXPECT_EQ(c.valid, isValidIntra4x4PredModeToUse(c.mode, c.available)) << int(c.mode);
    struct Case16 {
        unsigned char mode;
        unsigned upper, left, upperLeft;
        int valid;
    } cases16[] = {{2, 0, 0, 0, 1}, {0, 1, 0, 0, 1}, {0, 0, 1, 1, 0}, {1, 0, 1, 0, 1}, {1, 1, 0, 1, 0},
                   {3, 1, 1, 1, 1}, {3, 1, 1, 0, 0}, {4, 1, 1, 1, 0}};
    for (auto& c : cases16) {
        EXPECT_EQ(c.valid, isValidIntra16x16PredModeToUse(c.mode, c.upper, c.left, c.upperLeft)) << int(c.mode);
        EXPECT_EQ(c.valid, isValidChromaPredModeToUse(c.mode, c.upper, c.left, c.upperLeft)) << int(c.mode);
    }
}

}  // namespace
