/*
 * Predicts H.264 intra blocks from neighbouring samples and offers the predictors as tables of
 * function pointers. The 16x16 and chroma predictors read the row above and the column left of dst
 * straight from the picture, so those samples must hold their final values before the call. The
 * NxN predictors read a separate edge array instead, which for 8x8 blocks FilterIntra8x8Edge can
 * smooth beforehand. The scalar functions fill a complete plain table, and SIMD functions then
 * replace single entries to form the faster variants.
 */
#include "codecs/h264/dsp/intra_pred.h"

#include <cstring>

#include "codecs/h264/dsp/intra_pred_simd.h"

namespace h264 {

namespace {

// Only the plane predictors need this, because they extrapolate past the edge values; the others
// copy samples or take rounded averages, which stay within 0 to 255.
inline uint8_t Clip255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// ---- 16x16 -------------------------------------------------------------------------------

void Fill16x16(uint8_t* dst, ptrdiff_t stride, int value) {
    for (int y = 0; y < 16; ++y)
        std::memset(dst + y * stride, value, 16);
}

// The source row lies above the block, so no write in the loop can change it.
void Pred16x16V_C(uint8_t* dst, ptrdiff_t stride) {
    for (int y = 0; y < 16; ++y)
        std::memcpy(dst + y * stride, dst - stride, 16);
}

void Pred16x16H_C(uint8_t* dst, ptrdiff_t stride) {
    for (int y = 0; y < 16; ++y)
        std::memset(dst + y * stride, dst[y * stride - 1], 16);
}

int SumTop(const uint8_t* dst, ptrdiff_t stride, int n) {
    int s = 0;
    for (int x = 0; x < n; ++x)
        s += dst[x - stride];
    return s;
}

int SumLeft(const uint8_t* dst, ptrdiff_t stride, int n) {
    int s = 0;
    for (int y = 0; y < n; ++y)
        s += dst[y * stride - 1];
    return s;
}

void Pred16x16DC_C(uint8_t* dst, ptrdiff_t stride) {
    // 32 samples are averaged, so half of 32 is added before the shift by 5. With a top edge of
    // 100s and a left edge of 101s, (1600 + 1616 + 16) >> 5 gives 101.
    Fill16x16(dst, stride, (SumTop(dst, stride, 16) + SumLeft(dst, stride, 16) + 16) >> 5);
}
void Pred16x16DCLeft_C(uint8_t* dst, ptrdiff_t stride) {
    Fill16x16(dst, stride, (SumLeft(dst, stride, 16) + 8) >> 4);
}
void Pred16x16DCTop_C(uint8_t* dst, ptrdiff_t stride) {
    Fill16x16(dst, stride, (SumTop(dst, stride, 16) + 8) >> 4);
}
void Pred16x16DC128_C(uint8_t* dst, ptrdiff_t stride) {
    Fill16x16(dst, stride, 128);
}

// Fits a sloped plane to the edges: h and v measure the horizontal and vertical gradients, b and c
// are the slopes per sample in 1/32 units, and a is the level at the centre, also times 32.
void Pred16x16Plane_C(uint8_t* dst, ptrdiff_t stride) {
    const uint8_t* top = dst - stride;  // top[-1] is the corner
    int h = 0, v = 0;
    for (int i = 0; i < 8; ++i) {
        // Samples are paired symmetrically around position 7 and weighted by their distance from
        // it. At i = 7 both index expressions reach -1, so the corner sample is used in h and in
        // v.
        h += (i + 1) * (top[8 + i] - top[6 - i]);
        v += (i + 1) * (dst[(8 + i) * stride - 1] - dst[(6 - i) * stride - 1]);
    }
    const int a = 16 * (dst[15 * stride - 1] + top[15]);
    // A top edge rising by 1 per column gives h = 2 * (1 + 4 + ... + 64) = 408, so b = (2040 + 32)
    // >> 6 = 32, exactly one level per column after the final shift by 5.
    const int b = (5 * h + 32) >> 6;
    const int c = (5 * v + 32) >> 6;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            dst[y * stride + x] = Clip255((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
    }
}

// ---- Chroma (interleaved) -------------------------------------------------------------------

// Component c (0 Cb, 1 Cr) of the edges.
inline int ChromaTop(const uint8_t* dst, ptrdiff_t stride, int x, int c) {
    // Cb and Cr alternate, so sample x of a component sits at byte 2 * x + c.
    return dst[2 * x + c - stride];
}
inline int ChromaLeft(const uint8_t* dst, ptrdiff_t stride, int y, int c) {
    // The left neighbour is a Cb, Cr pair, at bytes -2 and -1 of the row.
    return dst[y * stride - 2 + c];
}

void FillChromaBlock(uint8_t* dst, ptrdiff_t stride, int bx, int by, int cb, int cr) {
    for (int y = 0; y < 4; ++y) {
        // bx and by count 4x4 blocks; one block is 4 rows high but 8 bytes wide, since each sample
        // position holds two bytes.
        uint8_t* row = dst + (4 * by + y) * stride + 8 * bx;
        for (int x = 0; x < 4; ++x) {
            row[2 * x] = static_cast<uint8_t>(cb);
            row[2 * x + 1] = static_cast<uint8_t>(cr);
        }
    }
}

// DC of one 4x4 chroma block from the edges it may use.
int ChromaBlockDC(const uint8_t* dst, ptrdiff_t stride, int bx, int by, int c, bool useTop, bool useLeft) {
    int top = 0, left = 0;
    for (int i = 0; i < 4; ++i) {
        if (useTop) top += ChromaTop(dst, stride, 4 * bx + i, c);
        if (useLeft) left += ChromaLeft(dst, stride, 4 * by + i, c);
    }
    // The rounding follows the number of samples summed: 8 with both edges, 4 with one. Without an
    // edge the result is mid-grey, 128.
    if (useTop && useLeft) return (top + left + 4) >> 3;
    if (useTop) return (top + 2) >> 2;
    if (useLeft) return (left + 2) >> 2;
    return 128;
}

// kTop and kLeft say which edges exist. Each of the four 4x4 blocks gets its own DC, and since
// writes stay inside the 8x8 area, filling one block does not alter the edges read for the next.
template <bool kTop, bool kLeft>
void PredChromaDC_C(uint8_t* dst, ptrdiff_t stride) {
    for (int by = 0; by < 2; ++by) {
        for (int bx = 0; bx < 2; ++bx) {
            // The two blocks on the main diagonal average every edge available. The other two use
            // just the edge they touch and fall back to the other one when it is missing: block
            // (1, 0) takes top samples 4 to 7, or left samples 0 to 3 if kTop is false.
            bool useTop = kTop, useLeft = kLeft;
            if (bx == 1 && by == 0) {  // the top edge first
                if (kTop) useLeft = false;
            } else if (bx == 0 && by == 1) {  // the left edge first
                if (kLeft) useTop = false;
            }
            FillChromaBlock(dst, stride, bx, by, ChromaBlockDC(dst, stride, bx, by, 0, useTop, useLeft),
                            ChromaBlockDC(dst, stride, bx, by, 1, useTop, useLeft));
        }
    }
}

void PredChromaH_C(uint8_t* dst, ptrdiff_t stride) {
    for (int y = 0; y < 8; ++y) {
        const uint8_t cb = dst[y * stride - 2], cr = dst[y * stride - 1];
        for (int x = 0; x < 8; ++x) {
            dst[y * stride + 2 * x] = cb;
            dst[y * stride + 2 * x + 1] = cr;
        }
    }
}

void PredChromaV_C(uint8_t* dst, ptrdiff_t stride) {
    for (int y = 0; y < 8; ++y)
        std::memcpy(dst + y * stride, dst - stride, 16);
}

// Same plane fit as for 16x16, run once per component. The factor 34 matches the shorter edge: a
// rise of 1 per sample gives h = 2 * (1 + 4 + 9 + 16) = 60, and (34 * 60 + 32) >> 6 is again 32.
void PredChromaPlane_C(uint8_t* dst, ptrdiff_t stride) {
    for (int c = 0; c < 2; ++c) {
        int h = 0, v = 0;
        for (int i = 0; i < 4; ++i) {
            // x = -1 and y = -1 are the corner.
            const int tl = i == 3 ? dst[c - 2 - stride] : ChromaTop(dst, stride, 2 - i, c);
            const int ll = i == 3 ? dst[c - 2 - stride] : ChromaLeft(dst, stride, 2 - i, c);
            h += (i + 1) * (ChromaTop(dst, stride, 4 + i, c) - tl);
            v += (i + 1) * (ChromaLeft(dst, stride, 4 + i, c) - ll);
        }
        const int a = 16 * (ChromaLeft(dst, stride, 7, c) + ChromaTop(dst, stride, 7, c));
        const int b = (34 * h + 32) >> 6;
        const int cc = (34 * v + 32) >> 6;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                dst[y * stride + 2 * x + c] = Clip255((a + b * (x - 3) + cc * (y - 3) + 16) >> 5);
        }
    }
}

// ---- NxN from an edge -----------------------------------------------------------------------

// E(k): the edge walked from the bottom-left (k = -N) through the corner (k = 0) to the
// top-right (k = 2N). T(x) = E(x + 1) is the top sample of column x, L(y) = E(-y - 1) the
// left sample of row y; both reach the corner at -1.
template <int N>
struct Edge {
    // Points at 3 * N + 1 samples, 13 for 4x4 and 25 for 8x8, with the corner at e[N]. For N = 8
    // this is the layout FilterIntra8x8Edge writes.
    const uint8_t* e;
    int E(int k) const { return e[N + k]; }
    int T(int x) const { return E(x + 1); }
    int L(int y) const { return E(-y - 1); }
};

template <int N>
void FillNxN(uint8_t* dst, ptrdiff_t stride, int value) {
    for (int y = 0; y < N; ++y)
        std::memset(dst + y * stride, value, N);
}

// kMode is a compile-time constant, so every mode becomes a separate function containing just its
// own branch. Nothing is read from around dst; all neighbours come from edge.
template <int N, int kMode>
void PredNxN_C(uint8_t* dst, ptrdiff_t stride, const uint8_t* edge) {
    const Edge<N> p{edge};
    // log2 of N, the shift that averages one edge of N samples.
    constexpr int kShift = N == 4 ? 2 : 3;
    if constexpr (kMode == kPredNxNDC || kMode == kPredNxNDCLeft || kMode == kPredNxNDCTop) {
        int top = 0, left = 0;
        // Both edges are summed even in the one-sided modes, so the whole array must be readable,
        // though the values of the unused edge do not affect the result.
        for (int i = 0; i < N; ++i) {
            top += p.T(i);
            left += p.L(i);
        }
        int dc;
        if constexpr (kMode == kPredNxNDC) dc = (top + left + N) >> (kShift + 1);
        if constexpr (kMode == kPredNxNDCLeft) dc = (left + N / 2) >> kShift;
        if constexpr (kMode == kPredNxNDCTop) dc = (top + N / 2) >> kShift;
        FillNxN<N>(dst, stride, dc);
        return;
    } else if constexpr (kMode == kPredNxNDC128) {
        FillNxN<N>(dst, stride, 128);
        return;
    } else {
        for (int y = 0; y < N; ++y) {
            for (int x = 0; x < N; ++x) {
                int v = 0;
                if constexpr (kMode == kPredNxNVertical) {
                    v = p.T(x);
                } else if constexpr (kMode == kPredNxNHorizontal) {
                    v = p.L(y);
                } else if constexpr (kMode == kPredNxNDiagonalDownLeft) {
                    // The regular formula would need T(2 * N) here, one past the end of the edge,
                    // so the last sample is counted three times instead.
                    if (x == N - 1 && y == N - 1) {
                        v = (p.T(2 * N - 2) + 3 * p.T(2 * N - 1) + 2) >> 2;
                    } else {
                        v = (p.T(x + y) + 2 * p.T(x + y + 1) + p.T(x + y + 2) + 2) >> 2;
                    }
                } else if constexpr (kMode == kPredNxNDiagonalDownRight) {
                    // k is constant along each down-right diagonal. Since E runs through the
                    // corner without a break, diagonals from the left edge, the corner and the top
                    // edge share one formula.
                    const int k = x - y;
                    v = (p.E(k - 1) + 2 * p.E(k) + p.E(k + 1) + 2) >> 2;
                } else if constexpr (kMode == kPredNxNVerticalRight) {
                    // z picks the case: even values fall midway between two top samples, odd ones
                    // on a sample, -1 is centred on the corner, and lower values come from the
                    // left edge. For x = 1, y = 1, z is 1 and i is 1, which filters the corner,
                    // T(0) and T(1).
                    const int z = 2 * x - y;
                    const int i = x - (y >> 1);
                    if (z >= 0 && (z & 1) == 0) {
                        v = (p.T(i - 1) + p.T(i) + 1) >> 1;
                    } else if (z >= 0) {
                        v = (p.T(i - 2) + 2 * p.T(i - 1) + p.T(i) + 2) >> 2;
                    } else if (z == -1) {
                        v = (p.L(0) + 2 * p.T(-1) + p.T(0) + 2) >> 2;
                    } else {
                        // j is at least 2 here, so L(j - 3) reaches no further than L(-1), the
                        // corner.
                        const int j = y - 2 * x;
                        v = (p.L(j - 1) + 2 * p.L(j - 2) + p.L(j - 3) + 2) >> 2;
                    }
                } else if constexpr (kMode == kPredNxNHorizontalDown) {
                    // The vertical-right case with x and y, and the left and top edges, swapped.
                    const int z = 2 * y - x;
                    const int i = y - (x >> 1);
                    if (z >= 0 && (z & 1) == 0) {
                        v = (p.L(i - 1) + p.L(i) + 1) >> 1;
                    } else if (z >= 0) {
                        v = (p.L(i - 2) + 2 * p.L(i - 1) + p.L(i) + 2) >> 2;
                    } else if (z == -1) {
                        v = (p.L(0) + 2 * p.T(-1) + p.T(0) + 2) >> 2;
                    } else {
                        const int j = x - 2 * y;
                        v = (p.T(j - 1) + 2 * p.T(j - 2) + p.T(j - 3) + 2) >> 2;
                    }
                } else if constexpr (kMode == kPredNxNVerticalLeft) {
                    // The highest index read is T(i + 2) with x = y = N - 1: T(6) for N = 4 and
                    // T(12) for N = 8. Both lie inside the 2 * N top samples, so no end case is
                    // needed.
                    const int i = x + (y >> 1);
                    if ((y & 1) == 0) {
                        v = (p.T(i) + p.T(i + 1) + 1) >> 1;
                    } else {
                        v = (p.T(i) + 2 * p.T(i + 1) + p.T(i + 2) + 2) >> 2;
                    }
                } else if constexpr (kMode == kPredNxNHorizontalUp) {
                    const int z = x + 2 * y;
                    const int i = y + (x >> 1);
                    // From this z on, the three-tap filter would read below the last left sample.
                    // For N = 4 the limit is 5: z = 5 weights L(3) three times, and larger z just
                    // repeat L(3).
                    constexpr int kLast = 2 * N - 3;
                    if (z < kLast && (z & 1) == 0) {
                        v = (p.L(i) + p.L(i + 1) + 1) >> 1;
                    } else if (z < kLast) {
                        v = (p.L(i) + 2 * p.L(i + 1) + p.L(i + 2) + 2) >> 2;
                    } else if (z == kLast) {
                        v = (p.L(N - 2) + 3 * p.L(N - 1) + 2) >> 2;
                    } else {
                        v = p.L(N - 1);
                    }
                }
                dst[y * stride + x] = static_cast<uint8_t>(v);
            }
        }
    }
}

}  // namespace

// Smooths the edge with a 1-2-1 filter. Entries of out for a missing neighbour are not written.
// out must not overlap raw, because each step still reads unfiltered samples next to ones already
// written.
void FilterIntra8x8Edge(const uint8_t* raw, uint8_t* out, bool haveLeft, bool haveTop, bool haveCorner) {
    // raw and out: [7 - y] left of row y, [8] corner, [9 + x] top of column x (0-15).
    auto L = [&](int y) { return static_cast<int>(raw[7 - y]); };
    auto T = [&](int x) { return static_cast<int>(raw[9 + x]); };
    const int corner = raw[8];
    if (haveTop) {
        // Without a corner, T(0) takes its place. With T(0) = 10 and T(1) = 20 the result is (30 +
        // 20 + 2) >> 2 = 13; with a corner of 40 it is 20.
        out[9] = static_cast<uint8_t>(haveCorner ? (corner + 2 * T(0) + T(1) + 2) >> 2
                                                 : (3 * T(0) + T(1) + 2) >> 2);
        // haveTop covers all 16 top samples, so raw must hold usable values for columns 8 to 15 as
        // well.
        for (int x = 1; x < 15; ++x)
            out[9 + x] = static_cast<uint8_t>((T(x - 1) + 2 * T(x) + T(x + 1) + 2) >> 2);
        out[24] = static_cast<uint8_t>((T(14) + 3 * T(15) + 2) >> 2);
    }
    if (haveCorner) {
        // A missing side is replaced by the corner itself; with both missing, the corner passes
        // through unfiltered.
        if (haveTop && haveLeft) {
            out[8] = static_cast<uint8_t>((T(0) + 2 * corner + L(0) + 2) >> 2);
        } else if (haveTop) {
            out[8] = static_cast<uint8_t>((3 * corner + T(0) + 2) >> 2);
        } else if (haveLeft) {
            out[8] = static_cast<uint8_t>((3 * corner + L(0) + 2) >> 2);
        } else {
            out[8] = static_cast<uint8_t>(corner);
        }
    }
    if (haveLeft) {
        out[7] = static_cast<uint8_t>(haveCorner ? (corner + 2 * L(0) + L(1) + 2) >> 2
                                                 : (3 * L(0) + L(1) + 2) >> 2);
        for (int y = 1; y < 7; ++y)
            out[7 - y] = static_cast<uint8_t>((L(y - 1) + 2 * L(y) + L(y + 1) + 2) >> 2);
        out[0] = static_cast<uint8_t>((L(6) + 3 * L(7) + 2) >> 2);
    }
}

namespace {

// Entry m is instantiated with kMode m, so the table follows the numeric mode values. A mode added
// past 11 needs an entry here, since omitted trailing pointers are null.
template <int N>
constexpr PredNxNKernel kPlainNxN[kPredNxNCount] = {
    PredNxN_C<N, 0>, PredNxN_C<N, 1>, PredNxN_C<N, 2>, PredNxN_C<N, 3>, PredNxN_C<N, 4>,  PredNxN_C<N, 5>,
    PredNxN_C<N, 6>, PredNxN_C<N, 7>, PredNxN_C<N, 8>, PredNxN_C<N, 9>, PredNxN_C<N, 10>, PredNxN_C<N, 11>};

constexpr IntraPredKernels MakePlain() {
    IntraPredKernels k{};
    k.pred16x16[kPred16x16Vertical] = Pred16x16V_C;
    k.pred16x16[kPred16x16Horizontal] = Pred16x16H_C;
    k.pred16x16[kPred16x16DC] = Pred16x16DC_C;
    k.pred16x16[kPred16x16Plane] = Pred16x16Plane_C;
    k.pred16x16[kPred16x16DCLeft] = Pred16x16DCLeft_C;
    k.pred16x16[kPred16x16DCTop] = Pred16x16DCTop_C;
    k.pred16x16[kPred16x16DC128] = Pred16x16DC128_C;
    k.predChroma[kPredChromaDC] = PredChromaDC_C<true, true>;
    k.predChroma[kPredChromaHorizontal] = PredChromaH_C;
    k.predChroma[kPredChromaVertical] = PredChromaV_C;
    k.predChroma[kPredChromaPlane] = PredChromaPlane_C;
    k.predChroma[kPredChromaDCLeft] = PredChromaDC_C<false, true>;
    k.predChroma[kPredChromaDCTop] = PredChromaDC_C<true, false>;
    k.predChroma[kPredChromaDC128] = PredChromaDC_C<false, false>;
    for (int m = 0; m < kPredNxNCount; ++m) {
        k.pred4x4[m] = kPlainNxN<4>[m];
        k.pred8x8[m] = kPlainNxN<8>[m];
    }
    k.filter8x8Edge = FilterIntra8x8Edge;
    return k;
}

constexpr IntraPredKernels kPlain = MakePlain();

// Takes the table by value and replaces just the entries for which s has a function, so a partial
// SIMD set still yields a full table. The 4x4 predictors are not replaced and stay scalar.
IntraPredKernels WithSimd(IntraPredKernels k, const IntraPredSimd& s) {
    for (int m = 0; m < kPred16x16Count; ++m)
        if (s.pred16x16[m] != nullptr) k.pred16x16[m] = s.pred16x16[m];
    for (int m = 0; m < kPredChromaCount; ++m)
        if (s.predChroma[m] != nullptr) k.predChroma[m] = s.predChroma[m];
    for (int m = 0; m < kPredNxNCount; ++m)
        if (s.pred8x8[m] != nullptr) k.pred8x8[m] = s.pred8x8[m];
    if (s.filter8x8Edge != nullptr) k.filter8x8Edge = s.filter8x8Edge;
    return k;
}

// The AVX2 table is layered over the SSE2 one, so a predictor without an AVX2 version keeps its
// SSE2 version. That mix is why its entry lists both CPU flags.
const KernelVariant<IntraPredKernels> kVariants[] = {
    {"plain", 0, kPlain},
    {"sse2", kCPUSSE2, WithSimd(kPlain, IntraPredSse2())},
    {"avx2", kCPUSSE2 | kCPUAVX2, WithSimd(WithSimd(kPlain, IntraPredSse2()), IntraPredAvx2())},
};

const KernelFamily<IntraPredKernels> kFamily{"h264 intra prediction", kVariants};

}  // namespace

const KernelFamily<IntraPredKernels>& IntraPredFamily() {
    return kFamily;
}

// kPlain is a compile-time constant, so this table can be used even during static initialisation,
// unlike the family, whose SIMD tables are put together by function calls.
const IntraPredKernels& IntraPredPlain() {
    return kPlain;
}

}  // namespace h264
