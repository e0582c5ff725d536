/*
 * Defines the reference results for motion-compensated prediction in plain C++ and assembles the
 * plain, SSE2 and AVX2 tables into one family. A luma kernel is one template instance per
 * fractional position, which picks or averages half samples computed on demand from the reference
 * rows. The other kernels work on bytes, so interleaved chroma is handled by looking at byte
 * parity or at the neighbour two bytes away. The vector tables are laid over the plain one, so
 * each variant's table is complete.
 */
#include "codecs/h264/dsp/inter_pred.h"

namespace h264 {

namespace {

inline uint8_t Clip1(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The six-tap sum over p[-2 step] .. p[3 step].
inline int Tap6(int a, int b, int c, int d, int e, int f) {
    // The weights add up to 32, so a flat area of value v gives 32v. That is why one pass is
    // normalised by a shift of 5 and two passes by a shift of 10.
    return a - 5 * b + 20 * c + 20 * d - 5 * e + f;
}

// The block's samples as the standard names them, at integer position (x, y) of the
// block: G full, b horizontal half, h vertical half, j centre.
struct LumaSamples {
    RefRows rows;  // rows[y + 2] is block row y

    int G(int x, int y) const { return rows[y + 2][x]; }
    // Left unrounded and unclipped, because j filters these sums a second time; b does the
    // rounding for direct use.
    int B1(int x, int y) const {
        const uint8_t* r = rows[y + 2];
        return Tap6(r[x - 2], r[x - 1], r[x], r[x + 1], r[x + 2], r[x + 3]);
    }
    int H1(int x, int y) const {
        // rows starts two rows above the block, so rows[y] to rows[y + 5] are block rows y - 2 to
        // y + 3.
        return Tap6(rows[y][x], rows[y + 1][x], rows[y + 2][x], rows[y + 3][x], rows[y + 4][x],
                    rows[y + 5][x]);
    }
    int b(int x, int y) const { return Clip1((B1(x, y) + 16) >> 5); }
    int h(int x, int y) const { return Clip1((H1(x, y) + 16) >> 5); }
    int j(int x, int y) const {
        // Filters the raw horizontal sums vertically. Rounding b first and filtering that would
        // give different bytes.
        const int j1 = Tap6(B1(x, y - 2), B1(x, y - 1), B1(x, y), B1(x, y + 1), B1(x, y + 2), B1(x, y + 3));
        return Clip1((j1 + 512) >> 10);
    }
};

inline int Avg(int a, int b) {
    // Halves round up: 3 and 4 give 4.
    return (a + b + 1) >> 1;
}

template <int XF, int YF>
int LumaSample(const LumaSamples& s, int x, int y) {
    // Quarter positions average the two nearest whole or half samples, each already rounded to a
    // byte. For XF 3 the whole sample or vertical half comes from column x + 1, for YF 3 the whole
    // sample or horizontal half from row y + 1.
    if constexpr (XF == 0 && YF == 0) return s.G(x, y);
    if constexpr (XF == 1 && YF == 0) return Avg(s.G(x, y), s.b(x, y));
    if constexpr (XF == 2 && YF == 0) return s.b(x, y);
    if constexpr (XF == 3 && YF == 0) return Avg(s.G(x + 1, y), s.b(x, y));
    if constexpr (XF == 0 && YF == 1) return Avg(s.G(x, y), s.h(x, y));
    if constexpr (XF == 0 && YF == 2) return s.h(x, y);
    if constexpr (XF == 0 && YF == 3) return Avg(s.G(x, y + 1), s.h(x, y));
    if constexpr (XF == 1 && YF == 1) return Avg(s.b(x, y), s.h(x, y));          // e
    if constexpr (XF == 3 && YF == 1) return Avg(s.b(x, y), s.h(x + 1, y));      // g
    if constexpr (XF == 1 && YF == 3) return Avg(s.h(x, y), s.b(x, y + 1));      // p
    if constexpr (XF == 3 && YF == 3) return Avg(s.h(x + 1, y), s.b(x, y + 1));  // r
    if constexpr (XF == 2 && YF == 1) return Avg(s.b(x, y), s.j(x, y));          // f
    if constexpr (XF == 2 && YF == 3) return Avg(s.j(x, y), s.b(x, y + 1));      // q
    if constexpr (XF == 1 && YF == 2) return Avg(s.h(x, y), s.j(x, y));          // i
    if constexpr (XF == 3 && YF == 2) return Avg(s.j(x, y), s.h(x + 1, y));      // k
    if constexpr (XF == 2 && YF == 2) return s.j(x, y);
    // Not reached for XF and YF in 0 to 3, as the sixteen pairs are covered above.
    return 0;
}

template <int XF, int YF>
void LumaPlain(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int width,
               int height) {
    // Stepping back two rows makes rows[0] the topmost row the vertical filter needs.
    const LumaSamples s{{src - 2 * srcStride, srcStride}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst[y * dstStride + x] = static_cast<uint8_t>(LumaSample<XF, YF>(s, x, y));
}

void ChromaPlain(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int width,
                 int height, int xFrac, int yFrac) {
    const RefRows rows{src, srcStride};
    // The four weights add up to 64. For xFrac 3 and yFrac 2 they are 30, 18, 10 and 6. The result
    // therefore stays within 0 to 255 and needs no clipping.
    const int a = (8 - xFrac) * (8 - yFrac), b = xFrac * (8 - yFrac), c = (8 - xFrac) * yFrac,
              d = xFrac * yFrac;
    for (int y = 0; y < height; ++y) {
        const uint8_t* r0 = rows[y];
        const uint8_t* r1 = rows[y + 1];
        // Cb and Cr alternate, so the right-hand neighbour of the same component is two bytes on.
        for (int i = 0; i < 2 * width; ++i)
            dst[y * dstStride + i] =
                static_cast<uint8_t>((a * r0[i] + b * r0[i + 2] + c * r1[i] + d * r1[i + 2] + 32) >> 6);
    }
}

void AveragePlain(uint8_t* dst, const uint8_t* other, ptrdiff_t stride, int widthBytes, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < widthBytes; ++x)
            dst[y * stride + x] = static_cast<uint8_t>(Avg(dst[y * stride + x], other[y * stride + x]));
}

void WeightPlain(uint8_t* dst, ptrdiff_t stride, int widthBytes, int height, const int* weight,
                 const int* offset, int logWD) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < widthBytes; ++x) {
            uint8_t& p = dst[y * stride + x];
            const int w = weight[x & 1], o = offset[x & 1];
            // logWD 0 needs its own case, since the rounding term would shift by -1. With p 100, w
            // 3, logWD 1 and o -5, (300 + 1) >> 1 is 150 and the result 145.
            p = logWD >= 1 ? Clip1(((p * w + (1 << (logWD - 1))) >> logWD) + o) : Clip1(p * w + o);
        }
}

void BiWeightPlain(uint8_t* dst, const uint8_t* other, ptrdiff_t stride, int widthBytes, int height,
                   const int* weight0, const int* weight1, const int* offset, int logWD) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < widthBytes; ++x) {
            uint8_t& p = dst[y * stride + x];
            const int q = other[y * stride + x];
            // With both weights 1, logWD 0 and offset 0 this is (p + q + 1) >> 1, the plain
            // average.
            p = Clip1(((p * weight0[x & 1] + q * weight1[x & 1] + (1 << logWD)) >> (logWD + 1)) +
                      offset[x & 1]);
        }
}

void AddResidualPlain(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* pred, ptrdiff_t predStride,
                      const int16_t* residual, ptrdiff_t residualStride, int widthBytes, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < widthBytes; ++x)
            dst[y * dstStride + x] = residual != nullptr
                                         ? Clip1(pred[y * predStride + x] + residual[y * residualStride + x])
                                         : pred[y * predStride + x];
}

void SubtractPlain(int16_t* residual, ptrdiff_t residualStride, const uint8_t* source, ptrdiff_t sourceStride,
                   const uint8_t* pred, ptrdiff_t predStride, int widthBytes, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < widthBytes; ++x)
            residual[y * residualStride + x] =
                static_cast<int16_t>(source[y * sourceStride + x] - pred[y * predStride + x]);
}

constexpr InterPredKernels MakePlain() {
    // The template arguments are (xFrac, yFrac) and the slot is xFrac + 4 * yFrac, so slot 6 holds
    // <2, 1>. Swapping the arguments would transpose the filter.
    InterPredKernels k{};
    k.luma[0] = LumaPlain<0, 0>;
    k.luma[1] = LumaPlain<1, 0>;
    k.luma[2] = LumaPlain<2, 0>;
    k.luma[3] = LumaPlain<3, 0>;
    k.luma[4] = LumaPlain<0, 1>;
    k.luma[5] = LumaPlain<1, 1>;
    k.luma[6] = LumaPlain<2, 1>;
    k.luma[7] = LumaPlain<3, 1>;
    k.luma[8] = LumaPlain<0, 2>;
    k.luma[9] = LumaPlain<1, 2>;
    k.luma[10] = LumaPlain<2, 2>;
    k.luma[11] = LumaPlain<3, 2>;
    k.luma[12] = LumaPlain<0, 3>;
    k.luma[13] = LumaPlain<1, 3>;
    k.luma[14] = LumaPlain<2, 3>;
    k.luma[15] = LumaPlain<3, 3>;
    k.chroma = ChromaPlain;
    k.average = AveragePlain;
    k.weight = WeightPlain;
    k.biWeight = BiWeightPlain;
    k.addResidual = AddResidualPlain;
    k.subtract = SubtractPlain;
    return k;
}

constexpr InterPredKernels kPlain = MakePlain();

// Takes k by value and returns the changed copy, so kPlain itself stays as it is.
InterPredKernels Over(InterPredKernels k, const InterPredKernels& s) {
    for (int p = 0; p < kLumaPositions; ++p)
        if (s.luma[p] != nullptr) k.luma[p] = s.luma[p];
    if (s.chroma != nullptr) k.chroma = s.chroma;
    if (s.average != nullptr) k.average = s.average;
    if (s.weight != nullptr) k.weight = s.weight;
    if (s.biWeight != nullptr) k.biWeight = s.biWeight;
    if (s.addResidual != nullptr) k.addResidual = s.addResidual;
    if (s.subtract != nullptr) k.subtract = s.subtract;
    return k;
}

// The narrower set is laid down first and the wider one over it. InterPredAvx2 fills in luma and
// chroma, so averaging, weighting and the residual kernels of the avx2 entry are the SSE2 ones,
// hence both CPU flags.
const KernelVariant<InterPredKernels> kVariants[] = {
    {"plain", 0, kPlain},
    {"sse2", kCPUSSE2, Over(kPlain, InterPredSse2())},
    {"avx2", kCPUSSE2 | kCPUAVX2, Over(Over(kPlain, InterPredSse2()), InterPredAvx2())},
};

}  // namespace

// The extern declaration in the header gives this const object external linkage; without it the
// name would be local to this translation unit.
const KernelFamily<InterPredKernels> kInterPredFamily{"h264 inter prediction", kVariants};

const InterPredKernels& InterPredPlain() {
    return kPlain;
}

}  // namespace h264
