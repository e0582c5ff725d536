/*
 * Smooths the samples on both sides of a block edge, one line across the edge at a time. LumaLine
 * and ChromaLine hold the arithmetic; the edge functions walk them along an edge, and the set
 * functions walk the edges of one direction. Two step sizes, across and along, let the same code
 * serve vertical and horizontal edges, and the V and H wrappers only choose those steps. The
 * wrappers fill a plain kernel table, over which the SSE2 and AVX2 tables are laid to form the
 * variants offered through DeblockFamily.
 */
#include "codecs/h264/dsp/deblock_kernels.h"

#include <cstdlib>

namespace h264 {

// The first 16 entries are 0, and the line filters stop when a difference is >= alpha, so these
// indices switch the filter off even for equal samples.
const uint8_t kDeblockAlpha[52] = {0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                                   0,  0,  0,  4,   4,   5,   6,   7,   8,   9,   10,  12,  13,
                                   15, 17, 20, 22,  25,  28,  32,  36,  40,  45,  50,  56,  63,
                                   71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};

const uint8_t kDeblockBeta[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 2,  2,
                                  2,  3,  3,  3,  3,  4,  4,  4,  6,  6,  7,  7,  8,  8,  9,  9, 10, 10,
                                  11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};

// The column is the strength minus 1: at index 51, strength 1 gives 13 and strength 3 gives 25.
const uint8_t kDeblockTc0[52][3] = {
    {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},  {0, 0, 0},  {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},  {0, 0, 0},  {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},   {0, 0, 1},    {0, 0, 1},    {0, 0, 1},   {0, 0, 1},  {0, 1, 1},  {0, 1, 1},   {1, 1, 1},
    {1, 1, 1},   {1, 1, 1},    {1, 1, 1},    {1, 1, 2},   {1, 1, 2},  {1, 1, 2},  {1, 1, 2},   {1, 2, 3},
    {1, 2, 3},   {2, 2, 3},    {2, 2, 4},    {2, 3, 4},   {2, 3, 4},  {3, 3, 5},  {3, 4, 6},   {3, 4, 6},
    {4, 5, 7},   {4, 5, 8},    {4, 6, 9},    {5, 7, 10},  {6, 8, 11}, {6, 8, 13}, {7, 10, 14}, {8, 11, 16},
    {9, 12, 18}, {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

namespace {

inline int Clip3(int lo, int hi, int v) {
    return v < lo ? lo : (v > hi ? hi : v);
}
inline uint8_t Clip1(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Filters one line in place. The samples are copied to locals first, so each formula works on
// unfiltered values whatever order the writes come in. Below strength 4 it changes at most two
// samples on each side, at strength 4 at most three.
void LumaLine(uint8_t* pix, ptrdiff_t a, int alpha, int beta, int bS, int tc0) {
    const int p0 = pix[-a], p1 = pix[-2 * a], p2 = pix[-3 * a];
    const int q0 = pix[0], q1 = pix[a], q2 = pix[2 * a];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
    // Each flag tells whether its side is flat near the edge; a flat side gets a wider correction,
    // and the two sides are decided separately.
    const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
    if (bS < 4) {
        // Each flat side widens the clip by one: tc0 1 with only ap set gives tc 2.
        const int tc = tc0 + (ap ? 1 : 0) + (aq ? 1 : 0);
        // With p1 = p0 = 60, q0 = q1 = 70 and tc 2, the raw value is (40 - 10 + 4) >> 3 = 4,
        // clipped to 2, so p0 becomes 62 and q0 becomes 68.
        const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
        pix[-a] = Clip1(p0 + delta);
        pix[0] = Clip1(q0 - delta);
        // No Clip1 is needed: p1 moves towards the mean of p2 and the rounded p0/q0 average, by at
        // most tc0, so it stays within the byte range.
        if (ap)
            pix[-2 * a] =
                static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1));
        if (aq)
            pix[a] = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1));
        return;
    }
    // The fourth sample on each side is read only on the strength 4 path; the clipped path needs
    // just three per side.
    const int p3 = pix[-4 * a], q3 = pix[3 * a];
    // A larger step across the edge is more likely real picture content, so it gets the short
    // filter: with alpha 40 the long one needs a difference below 12.
    const bool small = std::abs(p0 - q0) < ((alpha >> 2) + 2);
    if (ap && small) {
        // The weights of each strong formula add up to its divisor (here 8), so the result cannot
        // leave 0 .. 255 and a flat area keeps its value.
        pix[-a] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        pix[-2 * a] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
        pix[-3 * a] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        pix[-a] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (aq && small) {
        pix[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        pix[a] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
        pix[2 * a] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

// Reads two samples per side and changes only p0 and q0. With no flatness test, the clip is always
// tc0 + 1, so a tc0 of 0 still allows a change of 1.
void ChromaLine(uint8_t* pix, ptrdiff_t a, int alpha, int beta, int bS, int tc0) {
    const int p0 = pix[-a], p1 = pix[-2 * a];
    const int q0 = pix[0], q1 = pix[a];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
    if (bS < 4) {
        const int tc = tc0 + 1;
        const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
        pix[-a] = Clip1(p0 + delta);
        pix[0] = Clip1(q0 - delta);
        return;
    }
    pix[-a] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
}

// across: step over the edge; along: step to the next sample of the edge.
void LumaEdge(uint8_t* pix, ptrdiff_t across, ptrdiff_t along, int alpha, int beta, const int8_t* tc0) {
    for (int i = 0; i < 16; ++i) {
        const int t = tc0[i >> 2];
        // The strength passed is 1 for any normal edge: LumaLine only asks whether it is below 4,
        // and the real strength is already contained in tc0.
        if (t >= 0) LumaLine(pix + i * along, across, alpha, beta, 1, t);
    }
}

void LumaStrong(uint8_t* pix, ptrdiff_t across, ptrdiff_t along, int alpha, int beta) {
    for (int i = 0; i < 16; ++i)
        LumaLine(pix + i * along, across, alpha, beta, 4, 0);
}

// Visits both components of each of the 8 positions; adding c picks the Cb or Cr byte, and each
// has its own thresholds. Position 5, for example, uses tc0 entry 2. When strong is set, a
// negative tc0 does not skip the sample.
void ChromaEdge(uint8_t* pix, ptrdiff_t across, ptrdiff_t along, const ChromaEdgeParams* e, bool strong) {
    for (int i = 0; i < 8; ++i) {
        for (int c = 0; c < 2; ++c) {
            const int t = e->tc0[c][i >> 1];
            if (strong || t >= 0)
                ChromaLine(pix + i * along + c, across, e->alpha[c], e->beta[c], strong ? 4 : 1, t);
        }
    }
}

void LumaVPlain(uint8_t* pix, ptrdiff_t stride, int alpha, int beta, const int8_t* tc0) {
    LumaEdge(pix, 1, stride, alpha, beta, tc0);
}
void LumaHPlain(uint8_t* pix, ptrdiff_t stride, int alpha, int beta, const int8_t* tc0) {
    LumaEdge(pix, stride, 1, alpha, beta, tc0);
}
void LumaStrongVPlain(uint8_t* pix, ptrdiff_t stride, int alpha, int beta) {
    LumaStrong(pix, 1, stride, alpha, beta);
}
void LumaStrongHPlain(uint8_t* pix, ptrdiff_t stride, int alpha, int beta) {
    LumaStrong(pix, stride, 1, alpha, beta);
}
// Stepping 2 bytes across keeps p and q samples within one component of the interleaved plane.
void ChromaVPlain(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e) {
    ChromaEdge(pix, 2, stride, e, false);
}
void ChromaHPlain(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e) {
    ChromaEdge(pix, stride, 2, e, false);
}
void ChromaStrongVPlain(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e) {
    ChromaEdge(pix, 2, stride, e, true);
}
void ChromaStrongHPlain(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e) {
    ChromaEdge(pix, stride, 2, e, true);
}

// Edges must run in ascending order, because their samples overlap: a strong edge 0 can rewrite
// samples 0 to 2, and edge 1 at sample 4 reads back to sample 1, or to sample 0 when strong.
void LumaSetPlain(uint8_t* pix, ptrdiff_t across, ptrdiff_t along, const LumaEdgeSet* s) {
    for (int e = 0; e < 4; ++e) {
        uint8_t* edge = pix + 4 * e * across;
        if (s->kind[e] == kDeblockEdgeStrong)
            LumaStrong(edge, across, along, s->alpha[e], s->beta[e]);
        else if (s->kind[e] == kDeblockEdgeNormal)
            LumaEdge(edge, across, along, s->alpha[e], s->beta[e], s->tc0[e]);
    }
}
void LumaSetVPlain(uint8_t* pix, ptrdiff_t stride, const LumaEdgeSet* s) {
    LumaSetPlain(pix, 1, stride, s);
}
void LumaSetHPlain(uint8_t* pix, ptrdiff_t stride, const LumaEdgeSet* s) {
    LumaSetPlain(pix, stride, 1, s);
}
// apart is the distance in bytes between the two edges, kept separate from across: 8 bytes are
// four Cb/Cr pairs along a line, while 4 * stride is four lines down.
void ChromaSetPlain(uint8_t* pix, ptrdiff_t across, ptrdiff_t along, ptrdiff_t apart,
                    const ChromaEdgeSet* s) {
    for (int e = 0; e < 2; ++e)
        if (s->kind[e] != kDeblockEdgeOff)
            ChromaEdge(pix + e * apart, across, along, &s->edge[e], s->kind[e] == kDeblockEdgeStrong);
}
void ChromaSetVPlain(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeSet* s) {
    ChromaSetPlain(pix, 2, stride, 8, s);
}
void ChromaSetHPlain(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeSet* s) {
    ChromaSetPlain(pix, stride, 2, 4 * stride, s);
}

// The initialisers are positional and must follow the field order of DeblockKernels; several
// fields share a type, so a swap would still compile.
constexpr DeblockKernels kPlain = {LumaVPlain,    LumaHPlain,    LumaStrongVPlain,   LumaStrongHPlain,
                                   ChromaVPlain,  ChromaHPlain,  ChromaStrongVPlain, ChromaStrongHPlain,
                                   LumaSetVPlain, LumaSetHPlain, ChromaSetVPlain,    ChromaSetHPlain};

// Works on its own copy of k and replaces just the entries s provides, so a table with gaps still
// yields a complete one when k is complete.
DeblockKernels Over(DeblockKernels k, const DeblockKernels& s) {
    if (s.lumaV != nullptr) k.lumaV = s.lumaV;
    if (s.lumaH != nullptr) k.lumaH = s.lumaH;
    if (s.lumaStrongV != nullptr) k.lumaStrongV = s.lumaStrongV;
    if (s.lumaStrongH != nullptr) k.lumaStrongH = s.lumaStrongH;
    if (s.chromaV != nullptr) k.chromaV = s.chromaV;
    if (s.chromaH != nullptr) k.chromaH = s.chromaH;
    if (s.chromaStrongV != nullptr) k.chromaStrongV = s.chromaStrongV;
    if (s.chromaStrongH != nullptr) k.chromaStrongH = s.chromaStrongH;
    if (s.lumaSetV != nullptr) k.lumaSetV = s.lumaSetV;
    if (s.lumaSetH != nullptr) k.lumaSetH = s.lumaSetH;
    if (s.chromaSetV != nullptr) k.chromaSetV = s.chromaSetV;
    if (s.chromaSetH != nullptr) k.chromaSetH = s.chromaSetH;
    return k;
}

// AVX2 is laid over the SSE2 result, so a kernel it lacks comes from SSE2, then from plain; that
// is why its entry requires both CPU flags.
const KernelVariant<DeblockKernels> kVariants[] = {
    {"plain", 0, kPlain},
    {"sse2", kCPUSSE2, Over(kPlain, DeblockSse2())},
    {"avx2", kCPUSSE2 | kCPUAVX2, Over(Over(kPlain, DeblockSse2()), DeblockAvx2())},
};

const KernelFamily<DeblockKernels> kFamily{"h264 deblocking", kVariants};

}  // namespace

// bS only selects between the clipped and the strong formula, so for strengths 1 to 3 the caller
// must pass the tc0 that belongs to the strength.
void DeblockLumaLine(uint8_t* pix, ptrdiff_t across, int alpha, int beta, int bS, int tc0) {
    LumaLine(pix, across, alpha, beta, bS, tc0);
}

void DeblockChromaLine(uint8_t* pix, ptrdiff_t across, int alpha, int beta, int bS, int tc0) {
    ChromaLine(pix, across, alpha, beta, bS, tc0);
}

const KernelFamily<DeblockKernels>& DeblockFamily() {
    return kFamily;
}

const DeblockKernels& DeblockPlain() {
    return kPlain;
}

}  // namespace h264
