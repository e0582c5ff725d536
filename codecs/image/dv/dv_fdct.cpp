// The DV encoder's forward transforms: the DCT-mode decision, the 8-8 and 2-4-8 transforms of
// full-size coding, the one-field (HS), quarter-size (QS) and low-quality forms, each with the
// DV weighting folded into its scale factors and the result stored by scan position.
#include <cstring>

#include "codecs/image/dv/dv_encode.h"

namespace {

// Turns blocks of samples into weighted coefficients in scan order, usually in place. A column
// pass fills a local array, then a row pass finishes the transform and applies the weights, so the
// samples are consumed before coefficients overwrite them. The segment routines at the end start
// at block[0] and follow nextDCT for a given count. The full-size one picks a mode per block from
// the samples; the one-field and quarter-size ones read just the first four rows of a block and
// set mode 1.
inline SInt32 R(SInt32 x, SInt32 k, int n) { return (x * k + (1 << (n - 1))) >> n; }

// Pass 2 of both full-size transforms on the rows [0, rows) of t, weighted and placed.
void Pass2(const SInt32 t[8][8], int rows, const UInt8 (*Z)[8], const UInt16 (*W)[8], int N, SInt16* coef) {
    for (int v = 0; v < rows; ++v) {
        const SInt32* y = t[v];
        const SInt32 s07 = y[0] + y[7], d07 = y[0] - y[7], s16 = y[1] + y[6], d16 = y[1] - y[6];
        const SInt32 s25 = y[2] + y[5], d25 = y[2] - y[5], s34 = y[3] + y[4], d34 = y[3] - y[4];
        const SInt32 a = s16 + s25, b = s25 - s16, f = s07 + s34, e = s07 - s34;
        // 23170 / 32768 is cos(pi/4). The constants below are tangents in the same scale: 13573
        // for pi/8, 6518 for pi/16 and 21895 for 3pi/16. Each output still lacks a cosine factor,
        // which the weight table supplies.
        const SInt32 r1 = R(d25 + d16, 23170, 15), r2 = R(d16 - d25, 23170, 15);
        const SInt32 h = d07 - r1, l = d07 + r1, g = d34 + r2, m = d34 - r2;
        SInt32 X[8];
        X[0] = f + a;
        X[4] = f - a;
        X[2] = e + R(b, -13573, 15);
        X[6] = b + R(e, 13573, 15);
        X[1] = l + R(g, 6518, 15);
        X[7] = R(l, 6518, 15) - g;
        X[5] = m + R(h, 21895, 15);
        X[3] = h + R(m, -21895, 15);
        // Columns 5 to 7 of the weight tables are equal, so column 5 serves all three. The final
        // shift rounds down: a flat 8-8 block of 100 reaches X[0] = 25600, and 25600 * 8191 >> 19
        // stores 399.
        for (int u = 0; u < 8; ++u)
            coef[Z[v][u]] = static_cast<SInt16>((X[u] * static_cast<SInt32>(W[v][u < 5 ? u : 5])) >> N);
    }
}

void OneFieldBlock(DVCompBlock* b, SInt16* coef) {
    SInt32 t[8][8];
    for (int c = 0; c < 8; ++c) {
        const SInt32 x0 = b->coef[c], x1 = b->coef[8 + c], x2 = b->coef[16 + c], x3 = b->coef[24 + c];
        const SInt32 a = x0 + x3, bb = x1 + x2, dd = x0 - x3;
        // The factor 4 makes up for the absent second field. A flat 100 gives 1600 here, the same
        // as FDCT_Weight_ZZ_2x4x8_FS gets from eight lines.
        t[0][c] = 4 * (a + bb);
        t[2][c] = 4 * (a - bb);
        // Shifting by 13 instead of 15 multiplies by 4 * cos(pi/4) in one rounding, which matches
        // the 4 * dd it is combined with.
        const SInt32 r = R(x1 - x2 + dd, 23170, 13);
        t[1][c] = 4 * dd + r;
        t[3][c] = 4 * dd - r;
    }
    // coef may be the block's own array, so it is cleared only after the samples are in t. Pass2
    // then writes four rows, and the odd scan positions, which belong to the field difference,
    // stay zero.
    std::memset(coef, 0, 64 * sizeof(SInt16));
    Pass2(t, 4, ZigZag_2x4x8, fixed16_Scale_Weight_2x4x8, 18, coef);
}

void QuarterBlock(DVCompBlock* b, SInt16* coef) {
    SInt32 t[4][4];
    for (int k = 0; k < 4; ++k) {
        SInt32 a[4];
        // Adds horizontal neighbours, so eight columns become four. The factor 2 below, where
        // OneFieldBlock has 4, allows for each value already being a sum of two samples.
        for (int r = 0; r < 4; ++r) a[r] = b->coef[8 * r + 2 * k] + b->coef[8 * r + 2 * k + 1];
        const SInt32 w = a[1] + a[2];
        t[0][k] = 2 * (a[3] + a[0] + w);
        t[2][k] = 2 * (a[3] + a[0] - w);
        const SInt32 r = R(a[1] - a[2] + (a[0] - a[3]), 23170, 14);
        t[1][k] = 2 * (a[0] - a[3]) + r;
        t[3][k] = 2 * (a[0] - a[3]) - r;
    }
    std::memset(coef, 0, 64 * sizeof(SInt16));
    const UInt8 (*Z)[8] = ZigZag_2x4x8;
    const UInt16 (*W)[8] = fixed16_Scale_Weight_2x4x8;
    for (int v = 0; v < 4; ++v) {
        const SInt32 z0 = t[v][0], z1 = t[v][1], z2 = t[v][2], z3 = t[v][3];
        // This is the row transform of Pass2 for eight inputs made of four equal pairs, with the
        // repeated terms folded together.
        const SInt32 al = z0 + z3, be = z1 + z2, de = z0 - z3, ga = z1 - z2, ep = al - be;
        const SInt32 n = R(de - ga, 23170, 15), o = ga + n, w = ga - n, mu = R(ep, 13573, 15);
        const SInt32 la = R(ga + de, 23170, 15), rho = de - la, sig = de + la;
        auto put = [&](int u, SInt32 x, int weight, int shift) {
            coef[Z[v][u]] = static_cast<SInt16>((x * static_cast<SInt32>(W[v][weight])) >> shift);
        };
        // In the eight-point sum each pair counts twice, so shifting by 17 instead of 18 restores
        // the factor 2. A flat 100 gives 6400 * 8191 >> 17 = 399, as at full size.
        put(0, al + be, 0, 17);
        put(1, sig + R(o, 6518, 15), 1, 18);
        put(2, ep + mu, 2, 18);
        // Nothing is stored for u = 4: its signs are opposite within each pair, so equal pairs
        // cancel and the zero from the memset is the right value.
        put(3, rho + R(w, -21895, 15), 3, 18);
        put(5, w + R(rho, 21895, 15), 5, 18);
        put(6, mu - ep, 5, 18);
        put(7, R(sig, 6518, 15) - o, 5, 18);
    }
}

// The scan positions the low-quality forms compute.
constexpr int kLQPositions[6] = {0, 2, 4, 6, 8, 10};

}  // namespace

// Indexed by vertical, then horizontal frequency; the entry is the position in the scan.
alignas(16) const UInt8 ZigZag_8x8[8][8] = {
    {0, 1, 5, 6, 14, 15, 27, 28},     {2, 4, 7, 13, 16, 26, 29, 42},    {3, 8, 12, 17, 25, 30, 41, 43},
    {9, 11, 18, 24, 31, 40, 44, 53},  {10, 19, 23, 32, 39, 45, 52, 54}, {20, 22, 33, 38, 46, 51, 55, 60},
    {21, 34, 37, 47, 50, 56, 59, 61}, {35, 36, 48, 49, 57, 58, 62, 63},
};
// Rows 0 to 3 hold the sum of the two fields and take the even positions; rows 4 to 7 hold the
// difference and take the odd ones.
alignas(16) const UInt8 ZigZag_2x4x8[8][8] = {
    {0, 2, 6, 18, 20, 34, 36, 50},    {4, 8, 16, 22, 32, 38, 48, 52},   {10, 14, 24, 30, 40, 46, 54, 60},
    {12, 26, 28, 42, 44, 56, 58, 62}, {1, 3, 7, 19, 21, 35, 37, 51},    {5, 9, 17, 23, 33, 39, 49, 53},
    {11, 15, 25, 31, 41, 47, 55, 61}, {13, 27, 29, 43, 45, 57, 59, 63},
};
// The entries must stay below 32768, because the vector routines load them as signed 16-bit
// values.
alignas(16) const UInt16 fixed16_Scale_Weight_8x8[8][8] = {
    {8191, 22289, 19777, 17339, 14335, 16383, 16383, 16383},
    {22289, 30321, 26905, 23587, 19503, 22289, 22289, 22289},
    {19777, 26905, 23873, 20929, 17305, 19777, 19777, 19777},
    {17339, 23587, 20929, 18349, 15171, 17339, 17339, 17339},
    {14335, 19503, 17305, 15171, 12544, 14335, 14335, 14335},
    {16383, 22289, 19777, 17339, 14335, 16383, 16383, 16383},
    {16383, 22289, 19777, 17339, 14335, 16383, 16383, 16383},
    {16383, 22289, 19777, 17339, 14335, 16383, 16383, 16383},
};
// Row 4 differs from row 0 only in its first entry: the DC weight is half of its neighbour's in
// the difference half.
alignas(16) const UInt16 fixed16_Scale_Weight_2x4x8[8][8] = {
    {8191, 22289, 19777, 17339, 14335, 16383, 16383, 16383},
    {11585, 15760, 13985, 12260, 10137, 11585, 11585, 11585},
    {14335, 19503, 17305, 15171, 12544, 14335, 14335, 14335},
    {23170, 31521, 27969, 24520, 20274, 23170, 23170, 23170},
    {16383, 22289, 19777, 17339, 14335, 16383, 16383, 16383},
    {11585, 15760, 13985, 12260, 10137, 11585, 11585, 11585},
    {14335, 19503, 17305, 15171, 12544, 14335, 14335, 14335},
    {23170, 31521, 27969, 24520, 20274, 23170, 23170, 23170},
};

// Compares the contrast between adjacent lines with that between lines of one field. Lines
// alternating 10 and -10 give A = 40 and B = -40 in a column, so field = 10, frame = 0 and the sum
// is 800. A measure equal to the threshold selects 2-4-8.
int calcDCTMode(const DVCompBlock* block, int threshold) {
    const SInt16* x = block->coef;
    SInt32 measure = 0;
    for (int c = 0; c < 8; ++c) {
        const SInt32 A = x[c] + x[32 + c] - x[24 + c] - x[56 + c];
        const SInt32 B = x[8 + c] - x[16 + c] + x[40 + c] - x[48 + c];
        const SInt32 field = (A - B) >> 3, frame = (A + B) >> 3;
        measure += field * field - frame * frame;
    }
    return measure - threshold >= 0 ? 1 : 0;
}

void FDCT_Weight_ZZ_8x8_FS(const DVCompBlock* source, DVCompBlock* destination) {
    SInt32 t[8][8];
    for (int c = 0; c < 8; ++c) {
        const SInt16* s = source->coef + c;
        const SInt32 x0 = s[0], x1 = s[8], x2 = s[16], x3 = s[24], x4 = s[32], x5 = s[40], x6 = s[48], x7 = s[56];
        const SInt32 s07 = x0 + x7, s16 = x1 + x6, s25 = x2 + x5, s34 = x3 + x4;
        const SInt32 d07 = 4 * (x0 - x7), d16 = x1 - x6, d25 = x2 - x5, d34 = 4 * (x3 - x4);
        const SInt32 a = s16 + s25, b = s25 - s16, e = s07 - s34, f = 4 * (s07 + s34);
        t[0][c] = f + 4 * a;
        t[4][c] = f - 4 * a;
        // 54292 is 4 * 13573, so the rotation of the unscaled b carries the same factor 4 as the
        // other terms.
        t[2][c] = 4 * e + R(b, -54292, 15);
        t[6][c] = 4 * b + R(e, 54292, 15);
        const SInt32 p = R(d16 - d25, 23170, 13), q = R(d25 + d16, 23170, 13);
        const SInt32 g = d34 + p, h = d34 - p, k = d07 - q, l = d07 + q;
        t[1][c] = l + R(g, 6518, 15);
        t[7][c] = R(l, 6518, 15) - g;
        t[5][c] = h + R(k, 21895, 15);
        t[3][c] = k + R(h, -21895, 15);
    }
    // t holds the complete first pass by now, so source and destination may be the same block.
    Pass2(t, 8, ZigZag_8x8, fixed16_Scale_Weight_8x8, 19, destination->coef);
}

void FDCT_Weight_ZZ_2x4x8_FS(const DVCompBlock* source, DVCompBlock* destination) {
    SInt32 t[8][8];
    for (int c = 0; c < 8; ++c) {
        const SInt16* s = source->coef + c;
        const SInt32 x[8] = {s[0], s[8], s[16], s[24], s[32], s[40], s[48], s[56]};
        // The first half transforms the sums of adjacent lines, the second their differences. Each
        // is a four-point transform, with r scaled by 2 through the shift of 14.
        for (int half = 0; half < 2; ++half) {
            const int sign = half ? -1 : 1;
            const SInt32 p0 = x[0] + sign * x[1], p1 = x[2] + sign * x[3], p2 = x[4] + sign * x[5],
                         p3 = x[6] + sign * x[7];
            const SInt32 S = 2 * (p0 + p3), T = p1 + p2, E = p0 - p3, r = R(p1 - p2 + E, 23170, 14);
            t[4 * half + 0][c] = S + 2 * T;
            t[4 * half + 2][c] = S - 2 * T;
            t[4 * half + 1][c] = 2 * E + r;
            t[4 * half + 3][c] = 2 * E - r;
        }
    }
    // The first pass here has half the gain of the 8-8 one, hence 18 instead of 19: a flat 100
    // gives 12800 * 8191 >> 18 = 399.
    Pass2(t, 8, ZigZag_2x4x8, fixed16_Scale_Weight_2x4x8, 18, destination->coef);
}

void FDCT_Weight_ZZ_2x4x8_HS(DVCompBlock* block, int count) {
    for (; count > 0; --count, block = block->nextDCT) {
        block->dctMode = 1;
        OneFieldBlock(block, block->coef);
    }
}

void FDCT_Weight_ZZ_2x4x8_HS_LQ(DVCompBlock* block, int count) {
    for (; count > 0; --count, block = block->nextDCT) {
        block->dctMode = 1;
        SInt16 full[64];
        OneFieldBlock(block, full);
        // The other 58 entries still hold input samples, so code that follows must read just these
        // six positions.
        for (int p : kLQPositions) block->coef[p] = full[p];
    }
}

// Returns the block after the last one transformed, which lets the caller go on from there with
// the chroma blocks.
DVCompBlock* FDCT_Weight_ZZ_2x4x8_QS(DVCompBlock* block, int count) {
    for (; count > 0; --count, block = block->nextDCT) {
        block->dctMode = 1;
        QuarterBlock(block, block->coef);
    }
    return block;
}

DVCompBlock* FDCT_Weight_ZZ_2x4x8_QS_LQ(DVCompBlock* block, int count) {
    for (; count > 0; --count, block = block->nextDCT) {
        block->dctMode = 1;
        SInt16 full[64];
        QuarterBlock(block, full);
        for (int p : kLQPositions) block->coef[p] = full[p];
    }
    return block;
}

void FDCTWeightZigZag_FS(DVCompSegmentContext* ctx) {
    DVCompBlock* b = &ctx->block[0];
    for (int i = 0; i < ctx->dctCountAll; ++i, b = b->nextDCT) {
        // The decision has to precede the transform, which replaces the samples it measures.
        b->dctMode = static_cast<UInt8>(calcDCTMode(b, b->threshold));
        if (b->dctMode)
            FDCT_Weight_ZZ_2x4x8_FS(b, b);
        else
            FDCT_Weight_ZZ_8x8_FS(b, b);
    }
}

void FDCTWeightZigZag_HS(DVCompSegmentContext* ctx) { FDCT_Weight_ZZ_2x4x8_HS(&ctx->block[0], ctx->dctCountAll); }

void FDCTWeightZigZag_QS(DVCompSegmentContext* ctx) {
    // Relies on the list holding the luma blocks first and the ten chroma blocks, two for each of
    // five macroblocks, last. Chroma goes through the one-field form, which keeps all eight
    // columns.
    DVCompBlock* chroma = FDCT_Weight_ZZ_2x4x8_QS(&ctx->block[0], ctx->dctCountAll - 10);
    FDCT_Weight_ZZ_2x4x8_HS(chroma, 10);
}

void FDCTWeightZigZag_QS_LQ(DVCompSegmentContext* ctx) {
    DVCompBlock* chroma = FDCT_Weight_ZZ_2x4x8_QS_LQ(&ctx->block[0], ctx->dctCountAll - 10);
    FDCT_Weight_ZZ_2x4x8_HS_LQ(chroma, 10);
}
