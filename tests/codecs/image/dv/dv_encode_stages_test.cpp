// The DV encoder's stages after pixel input on hand-made blocks and segments: the transforms
// against the double-precision DCT and against each other, the mode decision, the bit account
// (maps, clamps, truncation), the coder's strings, the packing of the strings into the five
// DIF blocks and the quantiser search, as tables of the cases that matter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/image/dv/dv_encode.h"

namespace {

constexpr OSType kNTSC411 = FourCC("dvc ");

struct Segment {
    DVCCompGlobals g;
    DVCompSegmentContext ctx;
    RunAmpVidSeg ra;
    // A segment context of a system, coded in a mode at an area level; every block's samples 0.
    explicit Segment(OSType subtype = kNTSC411, UInt8 codingMode = 1, UInt8 areaLevel = 3) {
        DVSetEncodeSystem(&g, subtype, 0);
        InitRunAmpVidSegStruct(&ctx, &ra, g.codecModes, codingMode, areaLevel);
        static const std::vector<UInt8> src(2880 * 576);
        GetPixInProc(&g, src.data(), 2880, 32, kDVSizeFS, &ctx);
        for (DVCompBlock& b : ctx.block) {
            std::memset(b.coef, 0, sizeof b.coef);
            if (b.dctMode != 2) b.dctMode = 0;
        }
    }
    RunAmpBlock& RB(int mb, int j) { return ra.mb[mb].block[j]; }
};

std::unique_ptr<Segment> MakeSegment(OSType subtype = kNTSC411, UInt8 codingMode = 1, UInt8 areaLevel = 3) {
    return std::make_unique<Segment>(subtype, codingMode, areaLevel);
}

// ---- Transforms ------------------------------------------------------------------------------

// The double-precision DCT of a block, in the mode's scan order: 8-8, or 2-4-8 (the sums and
// differences of line pairs, each a 4-point DCT down and an 8-point DCT across).
std::vector<double> ReferenceDCT(const SInt16* x, bool mode248, const UInt8 (*Z)[8]) {
    auto c = [](int k) { return k == 0 ? std::sqrt(0.5) : 1.0; };
    std::vector<double> out(64);
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int r = 0; r < 8; ++r)
                for (int col = 0; col < 8; ++col) {
                    const double h = std::cos((2 * col + 1) * u * M_PI / 16);
                    double vert;
                    if (!mode248) {
                        vert = std::cos((2 * r + 1) * v * M_PI / 16);
                    } else {
                        const int i = r / 2, vv = v & 3;
                        const double sign = (v >= 4 && (r & 1)) ? -1.0 : 1.0;
                        vert = sign * std::cos((2 * i + 1) * vv * M_PI / 8) * (vv == 0 ? std::sqrt(0.5) : 1.0) /
                               c(v & 3);
                    }
                    s += x[8 * r + col] * h * vert;
                }
            out[Z[v][u]] = s * c(u) * c(v) / 4;
        }
    return out;
}

// Output against the reference: the best factor per scan position over many random blocks,
// then every output within 2 of factor x reference.
void CheckProportional(bool mode248) {
    std::mt19937 rng(131);
    std::uniform_int_distribution<int> sample(-128, 127);
    std::vector<std::vector<double>> refs;
    std::vector<std::vector<SInt16>> outs;
    for (int n = 0; n < 400; ++n) {
        DVCompBlock b{};
        for (SInt16& v : b.coef) v = static_cast<SInt16>(n < 40 ? (rng() & 1 ? 127 : -128) : sample(rng));
        refs.push_back(ReferenceDCT(b.coef, mode248, mode248 ? ZigZag_2x4x8 : ZigZag_8x8));
        if (mode248)
            FDCT_Weight_ZZ_2x4x8_FS(&b, &b);
        else
            FDCT_Weight_ZZ_8x8_FS(&b, &b);
        outs.emplace_back(b.coef, b.coef + 64);
    }
    for (int p = 0; p < 64; ++p) {
        double sxy = 0, sxx = 0;
        for (size_t n = 0; n < refs.size(); ++n) sxy += refs[n][p] * outs[n][p], sxx += refs[n][p] * refs[n][p];
        const double k = sxy / sxx;
        double worst = 0;
        for (size_t n = 0; n < refs.size(); ++n) worst = std::max(worst, std::fabs(outs[n][p] - k * refs[n][p]));
        EXPECT_LE(worst, 2.0) << (mode248 ? "2-4-8" : "8-8") << " position " << p << " factor " << k;
        if (p == 0) {
            EXPECT_NEAR(k, 0.5, 0.001);
        }
    }
}

TEST(DVEncodeTransform, FullSizeTransformsAreTheWeightedDCT) {
    CheckProportional(false);
    CheckProportional(true);
}

TEST(DVEncodeTransform, FlatBlocksGiveOnlyTheDC) {
    for (int v : {-128, -1, 0, 1, 64, 127}) {
        DVCompBlock b{};
        for (SInt16& c : b.coef) c = static_cast<SInt16>(v);
        EXPECT_EQ(calcDCTMode(&b, 50), 0) << v;
        FDCT_Weight_ZZ_8x8_FS(&b, &b);
        EXPECT_EQ(b.coef[0], static_cast<SInt16>(std::floor(256.0 * v * 8191 / (1 << 19)))) << v;
        EXPECT_EQ(b.coef[0], static_cast<SInt16>(std::floor(3.9995 * v))) << v;
        for (int p = 1; p < 64; ++p) ASSERT_EQ(b.coef[p], 0) << v << " position " << p;
    }
}

TEST(DVEncodeTransform, ModeDecision) {
    struct Case {
        int even, odd, threshold, mode;
    } cases[] = {
        {10, 6, 50, 0},  // A - B = 16: 8 x 4 - 50 < 0
        {10, 4, 50, 1},  // A - B = 24: 72 - 50 >= 0
        {10, 6, 10, 1},  // chroma threshold
        {10, 10, 50, 0}, // flat: -threshold
    };
    for (const Case& c : cases) {
        DVCompBlock b{};
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < 8; ++x) b.coef[8 * r + x] = static_cast<SInt16>(r % 2 ? c.odd : c.even);
        EXPECT_EQ(calcDCTMode(&b, c.threshold), c.mode) << c.even << "/" << c.odd << "/" << c.threshold;
    }
    // The field term rounds down: one column of A - B = -12 gives 4, of +12 gives 1.
    DVCompBlock b{};
    b.coef[0] = -3, b.coef[8] = 3;  // A = -3, B = 3: A - B = -6 ... doubled below
    b.coef[32] = -3, b.coef[40] = 3;
    EXPECT_EQ(calcDCTMode(&b, 3), 1);  // (-12 >> 3)^2 = 4, (0 >> 3)^2 = 0: 4 - 3 >= 0
    for (SInt16& v : b.coef) v = static_cast<SInt16>(-v);
    EXPECT_EQ(calcDCTMode(&b, 3), 0);  // (12 >> 3)^2 = 1: 1 - 3 < 0
}

TEST(DVEncodeTransform, FieldQuarterAndLowQualityForms) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(-128, 127);
    for (int n = 0; n < 50; ++n) {
        DVCompBlock four{}, eight{};
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 8; ++x) {
                const SInt16 v = static_cast<SInt16>(sample(rng));
                four.coef[8 * r + x] = v;
                eight.coef[8 * (2 * r) + x] = eight.coef[8 * (2 * r + 1) + x] = v;
            }
        DVCompBlock hs = four;
        hs.nextDCT = &hs;
        FDCT_Weight_ZZ_2x4x8_HS(&hs, 1);
        FDCT_Weight_ZZ_2x4x8_FS(&eight, &eight);
        EXPECT_EQ(hs.dctMode, 1);
        for (int p = 0; p < 64; ++p) ASSERT_EQ(hs.coef[p], eight.coef[p]) << "position " << p;
        for (int p = 1; p < 64; p += 2) ASSERT_EQ(hs.coef[p], 0);

        // Equal horizontal pairs: the quarter-size transform is the one-field transform.
        DVCompBlock pairs = four;
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 8; x += 2) pairs.coef[8 * r + x + 1] = pairs.coef[8 * r + x];
        DVCompBlock qs = pairs, field = pairs;
        qs.nextDCT = &qs, field.nextDCT = &field;
        EXPECT_EQ(FDCT_Weight_ZZ_2x4x8_QS(&qs, 1), &qs);
        FDCT_Weight_ZZ_2x4x8_HS(&field, 1);
        for (int p = 0; p < 64; ++p) ASSERT_LE(std::abs(qs.coef[p] - field.coef[p]), 1) << "position " << p;
        for (int p : {20, 32, 40, 44}) EXPECT_EQ(qs.coef[p], 0);

        // The low-quality forms: the six positions of the full forms, the rest untouched.
        DVCompBlock lq = pairs, lqq = pairs;
        lq.nextDCT = &lq, lqq.nextDCT = &lqq;
        FDCT_Weight_ZZ_2x4x8_HS_LQ(&lq, 1);
        FDCT_Weight_ZZ_2x4x8_QS_LQ(&lqq, 1);
        DVCompBlock hsPairs = pairs;
        hsPairs.nextDCT = &hsPairs;
        FDCT_Weight_ZZ_2x4x8_HS(&hsPairs, 1);
        for (int p = 0; p < 64; ++p) {
            const bool six = p <= 10 && p % 2 == 0;
            ASSERT_EQ(lq.coef[p], six ? hsPairs.coef[p] : pairs.coef[p]) << p;
            ASSERT_EQ(lqq.coef[p], six ? qs.coef[p] : pairs.coef[p]) << p;
        }
    }
    // QS on a 50 Mb/s segment: ten luma blocks in quarter size, ten chroma in one field.
    auto s = MakeSegment(FourCC("dv5n"));
    for (DVCompBlock& b : s->ctx.block)
        for (int i = 0; i < 32; ++i) b.coef[i] = static_cast<SInt16>(i & 1 ? 40 : -40);  // pairs differ
    FDCTWeightZigZag_QS(&s->ctx);
    EXPECT_EQ(s->ctx.block[0].coef[2], 0);   // luma: the pairs' means are 0
    EXPECT_NE(s->ctx.block[4].coef[2], 0);   // chroma keeps its width
}

// ---- Bit accounting -------------------------------------------------------------------------

TEST(DVEncodeBits, TableLengths) {
    struct Case {
        int amp, run, bits;
    } cases[] = {{1, 0, 3}, {2, 0, 4}, {1, 1, 5}, {23, 0, 16}, {23, 1, 27}, {23, 7, 29}, {23, 31, 29},
                 {1, 14, 10}, {1, 15, 16}, {11, 2, 13}, {2, 12, 17}, {22, 0, 10}};
    for (const Case& c : cases) EXPECT_EQ(VLCodeLen[c.amp][c.run], c.bits) << c.amp << "/" << c.run;
    const int zeroRuns[8] = {11, 11, 12, 12, 12, 12, 13, 13};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(VLCodeLen[0][r], zeroRuns[r]);
    EXPECT_EQ(AmpInfoLookup[1024], 0);
    EXPECT_EQ(AmpInfoLookup[480] & 0x40, 0x40);
    EXPECT_EQ(AmpInfoLookup[479] & 0x40, 0);
    EXPECT_EQ(ShiftedAmpPin23[0][1], 1);
    EXPECT_EQ(ShiftedAmpPin23[0][0], 0);
    EXPECT_EQ(ShiftedAmpPin23[3][1000], 23);
}

TEST(DVEncodeBits, LocatorCases) {
    {
        auto s = MakeSegment();
        for (int p = 1; p < 64; ++p) s->ctx.block[0].coef[p] = static_cast<SInt16>(p % 2 ? -1 : 0);
        s->ctx.block[1].coef[1] = 1;
        s->ctx.block[2].coef[1] = -1;
        s->ctx.block[3].coef[5] = 1020;
        s->ra.locator(&s->ctx);
        s->ra.mb[0].qno = 15;  // class 0: every area at shift 0
        for (int k = 0; k < 6; ++k) EXPECT_EQ(s->RB(0, 0).maps[k], 0u);
        EXPECT_EQ(s->RB(0, 1).maps[0], UInt64{1} << 62);
        EXPECT_EQ(s->RB(0, 2).maps[0], 0u);
        EXPECT_EQ(s->RB(0, 3).forceClass3, 1);
        EXPECT_EQ(s->ctx.block[3].coef[5] >> 1, 990);
        s->ra.dirtyMask = kDVAllBlocksDirty;
        EXPECT_EQ(UpdateBitsAvailable(&s->ctx), 2560 - 3 - 28);
        EXPECT_EQ(s->RB(0, 0).currentBits, 96);
        EXPECT_EQ(s->RB(0, 1).currentBits, 96 - 3);
        EXPECT_EQ(s->RB(0, 2).currentBits, 96);
        EXPECT_EQ(s->RB(0, 3).currentBits, 96 - VLCodeLen[23][4]);  // 990 after four zeros: 28 bits
        EXPECT_EQ(VLCodeLen[23][4], 28);
    }
    // Coding mode 2 never sets an odd position; level 1 nothing above 20.
    auto s = MakeSegment(FourCC("dvc "), 2, 1);
    for (DVCompBlock& b : s->ctx.block)
        for (int p = 1; p < 64; ++p) b.coef[p] = 100;
    s->ra.locator(&s->ctx);
    for (int j = 0; j < 6; ++j)
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(s->RB(2, j).maps[k] & 0x5555555555555555ull, 0u);
            EXPECT_EQ(s->RB(2, j).maps[k] & (~UInt64{0} >> 21), 0u);  // positions 21 .. 63
        }
}

TEST(DVEncodeBits, AllZeroSegmentAndTruncation) {
    auto s = MakeSegment();
    s->ra.locator(&s->ctx);
    EXPECT_EQ(QuantizeToFitFast(&s->ctx), 2560);
    EXPECT_EQ(TruncateExcessCoefficients(&s->ctx), 2560);

    // Macroblock 2's Y0: amplitude 1 at 42 and, after a run of 20, at 63; three bits short.
    auto t = MakeSegment();
    t->ctx.block[12].coef[42] = 1;
    t->ctx.block[12].coef[63] = 1;
    t->ctx.block[0].coef[1] = 1;
    t->ra.locator(&t->ctx);
    for (RunAmpMB& mb : t->ra.mb) mb.qno = 15;  // class 0: every area shift 0
    t->ra.dirtyMask = kDVAllBlocksDirty;
    const int free = UpdateBitsAvailable(&t->ctx);
    t->ra.segBits = -3;
    const int before = t->RB(2, 0).currentBits;
    EXPECT_EQ(TruncateExcessCoefficients(&t->ctx), -3 + VLCodeLen[1][20]);
    EXPECT_EQ(VLCodeLen[1][20], 16);
    EXPECT_EQ(t->RB(2, 0).currentBits, before + 16);
    EXPECT_EQ(t->RB(2, 0).maps[0] & 1u, 0u);                   // 63 dropped
    EXPECT_NE(t->RB(2, 0).maps[0] & (UInt64{1} << 21), 0u);    // 42 kept
    EXPECT_NE(t->RB(0, 0).maps[0] & (UInt64{1} << 62), 0u);    // and macroblock 0's
    EXPECT_EQ(free, 2560 - 3 - VLCodeLen[1][31] - VLCodeLen[1][20]);  // runs 0, 41 and 20
}

// ---- Coding and packing ---------------------------------------------------------------------

UInt32 StringBits(const DVCompBlock& b, int from, int n) {
    UInt32 v = 0;
    for (int i = from; i < from + n; ++i) v = v << 1 | ((b.bits[i >> 5] >> (31 - (i & 31))) & 1);
    return v;
}

TEST(DVEncodeVLC, StringsOfTheCases) {
    auto s = MakeSegment();
    s->ctx.block[0].coef[0] = -512;  // DC9 -255
    s->ctx.block[1].coef[0] = 6;     // no AC: (6 + 2) & ~3 = 8, DC9 4
    s->ctx.block[2].coef[21] = 60;   // after 20 zeros: amplitude 30 at shift 0, long code
    s->ctx.block[2].coef[0] = 7;     // with an AC: (7 + 1) >> 1 = 4
    s->ra.locator(&s->ctx);
    for (RunAmpMB& mb : s->ra.mb) mb.qno = 15;
    s->ra.dirtyMask = kDVAllBlocksDirty;
    UpdateBitsAvailable(&s->ctx);
    VLC_EncodeRunAmps(&s->ctx);
    const DVCompBlock* b = s->ctx.block;
    EXPECT_EQ(s->ctx.bitLength[0], 16);
    EXPECT_EQ(StringBits(b[0], 0, 16), (0x101u << 7) | 0x6);  // -255 in 9 bits, mode 0, class 0, 0110
    EXPECT_EQ(StringBits(b[1], 0, 9), 4u);
    EXPECT_EQ(s->ctx.bitLength[2], 12 + 29 + 4);
    EXPECT_EQ(StringBits(b[2], 0, 9), 4u);
    EXPECT_EQ(StringBits(b[2], 12, 13), (0x7Eu << 6) | 19);  // 1111110 010011
    EXPECT_EQ(StringBits(b[2], 25, 7), 0x7Fu);
    EXPECT_EQ(StringBits(b[2], 32, 8), 30u);
    EXPECT_EQ(StringBits(b[2], 40, 1), 0u);
    EXPECT_EQ(StringBits(b[2], 41, 4), 6u);
    for (int i = 0; i < 30; ++i) {
        const RunAmpBlock& rb = *s->ctx.block[i].runAmp;
        EXPECT_EQ(s->ctx.bitLength[i], 16 + rb.areaBits - rb.currentBits) << i;
    }

    auto f = MakeSegment(FourCC("dv5p"));
    f->ra.locator(&f->ctx);
    QuantizeToFitFast(&f->ctx);
    VLC_EncodeRunAmps(&f->ctx);
    std::vector<UInt8> out(400, 0);
    DistributeBitStreamsToCodedVideoSegment(&f->ctx, out.data());
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(out[80 * k + 18], 0x80);
        EXPECT_EQ(out[80 * k + 19], 0x06);
        EXPECT_EQ(out[80 * k + 46], 0x80);
        EXPECT_EQ(out[80 * k + 47], 0x06);
    }
}

// Strings set by hand: lengths in the context, bits all 1 with a marker per block.
struct Packing {
    std::unique_ptr<Segment> s = MakeSegment();
    std::vector<UInt8> out = std::vector<UInt8>(400, 0);
    void Length(int block, int bits) {
        s->ctx.bitLength[block] = static_cast<UInt16>(bits);
        // Block i's string: bit n is 1 where (n + i) % 3 == 0.
        for (int n = 0; n < 32 * 32; ++n) {
            UInt32& w = s->ctx.block[block].bits[n >> 5];
            const UInt32 bit = 1u << (31 - (n & 31));
            w = ((n + block) % 3 == 0) ? (w | bit) : (w & ~bit);
        }
    }
    int Bit(int dif, int byte, int bit) const { return (out[80 * dif + byte + bit / 8] >> (7 - bit % 8)) & 1; }
    // Where block `src`'s string bit n landed: area of block `dst` from bit `at`.
    void ExpectBits(int src, int from, int n, int dst, int at) const {
        constexpr int kOffset[6] = {4, 18, 32, 46, 60, 70};
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(Bit(dst / 6, kOffset[dst % 6], at + i), (from + i + src) % 3 == 0 ? 1 : 0)
                << "block " << src << " bit " << from + i << " in block " << dst << " at " << at + i;
    }
};

TEST(DVEncodePacking, MacroblockAndSegmentStages) {
    {
        Packing p;
        for (int i = 0; i < 30; ++i) p.Length(i, (i % 6) < 4 ? 112 : 80);
        p.Length(0, 150);
        p.Length(4, 50);
        p.Length(5, 60);
        DistributeBitStreamsToCodedVideoSegment(&p.s->ctx, p.out.data());
        p.ExpectBits(0, 0, 112, 0, 0);
        p.ExpectBits(0, 112, 30, 4, 50);
        p.ExpectBits(0, 142, 8, 5, 60);
        for (int b = 68; b < 80; ++b) EXPECT_EQ(p.Bit(0, 70, b), 0);  // Cb's room after the move
    }
    {
        Packing p;
        for (int i = 0; i < 30; ++i) p.Length(i, (i % 6) < 4 ? 112 : 80);
        p.Length(1, 130);    // 18 over
        p.Length(3, 120);    // 8 over
        p.Length(19, 100);   // macroblock 3's Y1: 12 of room
        p.Length(20, 90);    // its Y2: 22
        DistributeBitStreamsToCodedVideoSegment(&p.s->ctx, p.out.data());
        p.ExpectBits(1, 112, 12, 19, 100);
        p.ExpectBits(1, 124, 6, 20, 90);
        p.ExpectBits(3, 112, 8, 20, 96);
    }
}

// ---- Quantiser search -----------------------------------------------------------------------

TEST(DVEncodeQuantiser, LosslessRepackCases) {
    {
        auto s = MakeSegment();
        s->ra.locator(&s->ctx);
        EXPECT_EQ(NoLossRepackFast(&s->ctx), 2560);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(s->ra.mb[k].qno, 0);
            for (int j = 0; j < 6; ++j) EXPECT_EQ(s->RB(k, j).classAndMode & 3, 3);
        }
    }
    {
        // Every block of macroblock 1: an odd step-1 amplitude in area 3 (index 0).
        auto s = MakeSegment();
        for (int j = 0; j < 6; ++j) s->ctx.block[6 + j].coef[50] = 2;  // m = 2: (2 + 1) >> 1 = 1
        s->ctx.block[0].coef[3] = 600;  // forced
        s->ra.locator(&s->ctx);
        EXPECT_GE(NoLossRepackFast(&s->ctx), 0);
        EXPECT_EQ(s->ra.mb[1].qno, 9);
        for (int j = 0; j < 6; ++j) EXPECT_EQ(s->RB(1, j).classAndMode & 3, 0);
        EXPECT_EQ(s->RB(0, 0).classAndMode & 3, 3);
        QuantizeToFitFast(&s->ctx);
        EXPECT_EQ(s->RB(0, 0).classAndMode & 3, 3);
    }
}

TEST(DVEncodeQuantiser, LadderTables) {
    // Ladder position of each state (-1: never used) and the step table's two coarser states.
    const int position[16] = {6, 4, 2, 0, 7, 5, 3, 1, -1, -1, -1, -1, 8, 6, 4, 2};
    for (int s = 0; s < 16; ++s) {
        if (position[s] < 0) continue;
        const int three = IncreaseCompression2or3steps[s] & 15, two = IncreaseCompression2or3steps[s] >> 4;
        EXPECT_EQ(position[three], std::min(8, position[s] + 3)) << s;
        EXPECT_EQ(position[two], std::min(8, position[s] + 2)) << s;
    }
    EXPECT_EQ(IncreaseCompression2or3steps[3] & 15, 6);
    EXPECT_EQ(IncreaseCompression2or3steps[3] >> 4, 15);
    EXPECT_EQ(InitialClassYC_QNO[1], 15);
    EXPECT_EQ(InitialClassYC_QNO[8 + 3], 1);
}

TEST(DVEncodeQuantiser, SegmentsThatMustDropCoefficients) {
    auto s = MakeSegment();
    std::mt19937 rng(3);
    for (DVCompBlock& b : s->ctx.block)
        for (int p = 1; p < 64; ++p) b.coef[p] = static_cast<SInt16>((rng() & 1 ? 1 : -1) * (400 + rng() % 500));
    s->ra.locator(&s->ctx);
    EXPECT_LT(NoLossRepackFast(&s->ctx), 0);
    EXPECT_LT(QuantizeToFitFast(&s->ctx), 0);
    EXPECT_EQ(s->ctx.fitState, 12);
    EXPECT_GE(TruncateExcessCoefficients(&s->ctx), 0);
    VLC_EncodeRunAmps(&s->ctx);
    int total = 0;
    for (int i = 0; i < 30; ++i) total += s->ctx.bitLength[i];
    EXPECT_LE(total, 400 * 8 - 5 * 32);  // the segment's block areas
}

}  // namespace
