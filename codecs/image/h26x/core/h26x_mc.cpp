/*
 * Builds half-sample predictions from a padded reference plane and stores them, adds a residual to
 * them, subtracts them from an encoder block, or accumulates them with weights for overlapped
 * prediction. Each motion routine first turns an offset and vector into a clamped Source, then
 * interpolates from it. The store and overlap paths go through Predict into a 64-entry buffer with
 * a row step of 8, while the encoder paths call a kernel from kFamily, plain or SSE2. For overlap,
 * _wcc must run first because it overwrites the sums that _wtb and _wlr add to; OBMC_average then
 * divides by 8.
 */
#include "codecs/image/h26x/core/h26x_mc.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

// At index 0 the three tables give 4, 2 and 2. With own, above and left predictions of 100, 108
// and 92 the sum is 400 + 216 + 184 = 800, which OBMC_average turns into (800 + 4) >> 3 = 100.
const int32_t _wcc[64] = {4, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,
                          5, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 6, 6,
                          6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 4};
// The weights of 2 lie towards the top and bottom edges, so the lower half of a block takes this
// table from entry 32.
const int32_t _wtb[64] = {2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1,
                          1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                          1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2};
// The weights of 2 lie towards the left and right edges, so the right half of a block takes this
// table from entry 4.
const int32_t _wlr[64] = {2, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1,
                          2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1,
                          1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 2};

namespace {

// A displaced block of w x h samples with its half flags, its position clamped into the plane.
struct Source {
    // The whole-sample position. When hx or hy is 1, the interpolation also reads one column to
    // the right or one row below the block.
    const uint8_t* p;
    int32_t hx, hy;
};

Source Displace(const H26xPlane& plane, int32_t offset, int32_t dx, int32_t dy, int32_t hx, int32_t hy, int32_t w,
                int32_t h) {
    // The offset is split into row and column so that each axis is clamped by itself; clamping the
    // combined offset would let a block run from the end of one row into the next.
    const int32_t row = offset / plane.stride, column = offset % plane.stride;
    // The 64-bit sums keep an extreme vector from overflowing. With a stride of 208, w 8 and hx 1
    // the largest x is 199, so the extra column read is 207, the last one. The plane must be at
    // least w + hx wide and h + hy high, since std::clamp needs a lower bound that is not above
    // the upper one.
    const int64_t x = std::clamp<int64_t>(int64_t{column} + dx, 0, plane.stride - w - hx);
    const int64_t y = std::clamp<int64_t>(int64_t{row} + dy, 0, plane.rows - h - hy);
    return {plane.base + y * plane.stride + x, hx, hy};
}

Source Luma(const H26xPlane& plane, int32_t offset, int32_t vx, int32_t vy, int32_t w = 8, int32_t h = 8) {
    // The arithmetic shift rounds down, which pairs with a half flag that is never negative: -3
    // gives -2 whole samples plus a half, that is -1.5.
    return Displace(plane, offset, vx >> 1, vy >> 1, vx & 1, vy & 1, w, h);
}

// A chroma vector in chroma half-sample units.
Source Chroma(const H26xPlane& plane, int32_t offset, int32_t cx, int32_t cy) {
    // The size is fixed at 8x8 because the overlapped halves are predicted for luma only.
    return Displace(plane, offset, cx >> 1, cy >> 1, cx & 1, cy & 1, 8, 8);
}

// The w x h prediction from p into out (row step 8), by H.263's half-sample rounding. The sizes
// are constants so that each loop is unrolled and vectorised.
template <int hx, int hy, int w, int h>
void PredictWith(const uint8_t* p, int32_t stride, int32_t* out) {
    for (int32_t r = 0; r < h; ++r, p += stride) {
        for (int32_t c = 0; c < w; ++c) {
            const int32_t A = p[c];
            // The right and lower neighbours are read only under their flags, so a block without
            // hx may end at the plane's last column.
            if (hx && hy)
                out[8 * r + c] = (A + p[c + 1] + p[c + stride] + p[c + stride + 1] + 2) >> 2;
            else if (hx)
                out[8 * r + c] = (A + p[c + 1] + 1) >> 1;
            else if (hy)
                out[8 * r + c] = (A + p[c + stride] + 1) >> 1;
            else
                out[8 * r + c] = A;
        }
    }
}

template <int w, int h>
inline void PredictSized(const Source& s, int32_t stride, int32_t* out) {
    // The run-time flags become template arguments here, so PredictWith has no flag to test for
    // each sample.
    if (s.hx && s.hy)
        PredictWith<1, 1, w, h>(s.p, stride, out);
    else if (s.hx)
        PredictWith<1, 0, w, h>(s.p, stride, out);
    else if (s.hy)
        PredictWith<0, 1, w, h>(s.p, stride, out);
    else
        PredictWith<0, 0, w, h>(s.p, stride, out);
}

// One of the four interpolation loops, chosen once per block: 8 x 8, or the 8 x 4 and 4 x 8
// parts of the overlapped prediction.
inline void Predict(const Source& s, int32_t stride, int32_t w, int32_t h, int32_t* out) {
    if (w == 8 && h == 8)
        PredictSized<8, 8>(s, stride, out);
    else if (w == 8)
        PredictSized<8, 4>(s, stride, out);
    else
        PredictSized<4, 8>(s, stride, out);
}

void Store(uint8_t* dst, int32_t stride, const int32_t* pred) {
    // No clipping is needed, because a rounded average of bytes stays within 0..255.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) dst[r * stride + c] = static_cast<uint8_t>(pred[8 * r + c]);
}

void StoreWithResidual(uint8_t* dst, int32_t stride, const int32_t* pred, const int16_t* residual,
                       const uint8_t* clip) {
    // clip is indexed with negative values, so it has to point at the entry for 0 inside a larger
    // table. A prediction of 250 with a residual of 20 reads clip[270], which is 255 in the table
    // that InitSundryTables builds.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            // The residual saturates whatever its size: clip covers -512..767.
            const int32_t v = std::clamp(pred[8 * r + c] + residual[8 * r + c], -512, 767);
            dst[r * stride + c] = clip[v];
        }
}

void SubtractPlain(int16_t* block, const uint8_t* p, int32_t stride, int32_t hx, int32_t hy) {
    int32_t pred[64];
    Predict(Source{p, hx, hy}, stride, 8, 8, pred);
    // The subtraction is done in place and wraps to 16 bits, as _mm_sub_epi16 does in
    // SubtractSSE2, so both variants leave the same values.
    for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(block[i] - pred[i]);
}

void ForwardDiffPlain(int16_t* block, const uint8_t* prediction, int32_t stride) {
    SubtractPlain(block, prediction, stride, 0, 0);
}

// Eight predicted samples of one row, widened to 16 bits.
inline __m128i PredictRowSSE2(const uint8_t* p, int32_t stride, int32_t hx, int32_t hy) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    if (!hx && !hy) return _mm_unpacklo_epi8(a, zero);
    if (hx && hy) {
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride));
        const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride + 1));
        // The samples are widened before adding because four of them can reach 1020. Chaining two
        // byte averages would round twice: for 0, 1, 0, 0 it gives 1, while (1 + 2) >> 2 gives 0
        // as in PredictWith.
        __m128i s = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        s = _mm_add_epi16(s, _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
        return _mm_srli_epi16(_mm_add_epi16(s, _mm_set1_epi16(2)), 2);
    }
    // _mm_avg_epu8 computes (a + b + 1) >> 1 without losing the carry, which is the rounding of
    // the plain loop for a single half flag.
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(hx ? p + 1 : p + stride));
    return _mm_unpacklo_epi8(_mm_avg_epu8(a, b), zero);
}

void SubtractSSE2(int16_t* block, const uint8_t* p, int32_t stride, int32_t hx, int32_t hy) {
    for (int r = 0; r < 8; ++r, p += stride) {
        __m128i* row = reinterpret_cast<__m128i*>(block + 8 * r);
        // The unaligned load and store put no alignment demand on block.
        _mm_storeu_si128(row, _mm_sub_epi16(_mm_loadu_si128(row), PredictRowSSE2(p, stride, hx, hy)));
    }
}

void ForwardDiffSSE2(int16_t* block, const uint8_t* prediction, int32_t stride) {
    SubtractSSE2(block, prediction, stride, 0, 0);
}

// A row holds the variant's name, the CPU feature it needs (0 for none) and its kernels in the
// member order of H26xMotionKernels. One routine serves both luma and chroma, because the vector
// has been turned into a position and flags before the call.
constexpr KernelVariant<H26xMotionKernels> kVariants[] = {
    {"plain", 0, {ForwardDiffPlain, SubtractPlain, SubtractPlain}},
    {"sse2", kCPUSSE2, {ForwardDiffSSE2, SubtractSSE2, SubtractSSE2}},
};
constinit KernelFamily<H26xMotionKernels> kFamily{"h26x motion", kVariants};

}  // namespace

const KernelFamily<H26xMotionKernels>& H26xMotionFamily() {
    return kFamily;
}

void MC_Copy8x8Y(uint8_t* dst, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy) {
    int32_t pred[64];
    // ref.stride also steps dst, so the destination plane must have the same row length as the
    // reference.
    Predict(Luma(ref, offset, vx, vy), ref.stride, 8, 8, pred);
    Store(dst, ref.stride, pred);
}

void MC_Copy8x8UV(uint8_t* dst, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy) {
    int32_t pred[64];
    // The luma vector is halved and a remaining fraction goes to the half position: 5 gives 3, so
    // 1.25 chroma samples become 1.5.
    Predict(Chroma(ref, offset, ChromaHalfSamples(vx), ChromaHalfSamples(vy)), ref.stride, 8, 8, pred);
    Store(dst, ref.stride, pred);
}

void MC_Copy8x8UV4(uint8_t* dst, const H26xPlane& ref, int32_t offset, int32_t sumX, int32_t sumY) {
    int32_t pred[64];
    // The sum counts sixteenths of a chroma sample and is passed undivided, so rounding happens
    // once: 20 gives 2 * 1 + _roundtab16[4] = 3, that is 1.5 samples.
    Predict(Chroma(ref, offset, ChromaHalfSamplesOfSum(sumX), ChromaHalfSamplesOfSum(sumY)), ref.stride, 8, 8, pred);
    Store(dst, ref.stride, pred);
}

void Copy8x8(uint8_t* dst, const uint8_t* src, int32_t stride) {
    // memcpy requires that a source row and its destination row do not overlap.
    for (int r = 0; r < 8; ++r) std::memcpy(dst + r * stride, src + r * stride, 8);
}

void MC_InvYS16(const int16_t* residual, const H26xPlane& ref, int32_t offset, uint8_t* dst, int32_t vx, int32_t vy,
                const uint8_t* clip) {
    int32_t pred[64];
    Predict(Luma(ref, offset, vx, vy), ref.stride, 8, 8, pred);
    StoreWithResidual(dst, ref.stride, pred, residual, clip);
}

void MC_InvUVS16(const int16_t* residual, const H26xPlane& ref, int32_t offset, uint8_t* dst, int32_t vx,
                 int32_t vy, const uint8_t* clip) {
    int32_t pred[64];
    Predict(Chroma(ref, offset, ChromaHalfSamples(vx), ChromaHalfSamples(vy)), ref.stride, 8, 8, pred);
    StoreWithResidual(dst, ref.stride, pred, residual, clip);
}

void MC_InvUV4S16(const int16_t* residual, const H26xPlane& ref, int32_t offset, uint8_t* dst, int32_t sumX,
                  int32_t sumY, const uint8_t* clip) {
    int32_t pred[64];
    Predict(Chroma(ref, offset, ChromaHalfSamplesOfSum(sumX), ChromaHalfSamplesOfSum(sumY)), ref.stride, 8, 8, pred);
    StoreWithResidual(dst, ref.stride, pred, residual, clip);
}

void Grab8x8CharS16(int16_t* block, const uint8_t* src, int32_t stride) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) block[8 * r + c] = src[r * stride + c];
}

void ForwardDiffCharS16(int16_t* block, const uint8_t* prediction, int32_t stride) {
    // The prediction pointer is used as given, with no vector, half samples or clamp, so the
    // caller must keep its 8x8 samples inside the plane.
    H26xMotionFamily().Get().forwardDiff(block, prediction, stride);
}

void MC_ForYS16(int16_t* block, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy) {
    // The clamp has to happen before the call, because the kernels read from a bare pointer and
    // know no plane limits.
    const Source s = Luma(ref, offset, vx, vy);
    H26xMotionFamily().Get().forY(block, s.p, ref.stride, s.hx, s.hy);
}

void MC_ForUVS16(int16_t* block, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy) {
    const Source s = Chroma(ref, offset, ChromaHalfSamples(vx), ChromaHalfSamples(vy));
    H26xMotionFamily().Get().forUV(block, s.p, ref.stride, s.hx, s.hy);
}

// The prediction is subtracted as it stands, so it must be in sample units; a sum of weighted
// predictions has to be divided by 8 first.
void SubtractPredS16(int16_t* block, const int32_t* prediction, int32_t stride) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            block[8 * r + c] = static_cast<int16_t>(block[8 * r + c] - prediction[r * stride + c]);
}

// The weighted predictions write through restrict pointers with the stride in a local: the
// planes are 32-bit like the weights, and the compiler would otherwise reload both every sample.
void MC_Copy8x8Y_wcc(int32_t* plane, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy,
                     const int32_t* weights) {
    int32_t pred[64];
    const int32_t stride = ref.stride;
    Predict(Luma(ref, offset, vx, vy), stride, 8, 8, pred);
    for (int r = 0; r < 8; ++r) {
        int32_t* __restrict out = plane + r * stride;
        const int32_t* __restrict w = weights + 8 * r;
        for (int c = 0; c < 8; ++c) out[c] = pred[8 * r + c] * w[c];
    }
}

void MC_Copy4x8Y_wtb(int32_t* plane, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy,
                     const int32_t* weights) {
    int32_t pred[64];
    const int32_t stride = ref.stride;
    // Luma gets the size of the half too, so the clamp follows the four rows actually read. The
    // offset, plane and weights must therefore all refer to the same half, four rows down for the
    // lower one.
    Predict(Luma(ref, offset, vx, vy, 8, 4), stride, 8, 4, pred);
    for (int r = 0; r < 4; ++r) {
        int32_t* __restrict out = plane + r * stride;
        const int32_t* __restrict w = weights + 8 * r;
        for (int c = 0; c < 8; ++c) out[c] += pred[8 * r + c] * w[c];
    }
}

void MC_Copy8x4Y_wlr(int32_t* plane, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy,
                     const int32_t* weights) {
    int32_t pred[64];
    const int32_t stride = ref.stride;
    // The buffer keeps its row step of 8 although only four columns are filled, so pred and
    // weights are indexed alike.
    Predict(Luma(ref, offset, vx, vy, 4, 8), stride, 4, 8, pred);
    for (int r = 0; r < 8; ++r) {
        int32_t* __restrict out = plane + r * stride;
        const int32_t* __restrict w = weights + 8 * r;
        for (int c = 0; c < 4; ++c) out[c] += pred[8 * r + c] * w[c];
    }
}

void OBMC_average(uint8_t* dst, const int32_t* residual, const int32_t* sum, const uint8_t* clip, int32_t stride) {
    // The residual and sum planes share the stride of dst, counted in entries. As the weights
    // total 8, a sum is at most 8 * 255 = 2040, and (2040 + 4) >> 3 is 255.
    for (int r = 0; r < 16; ++r) {
        uint8_t* __restrict out = dst + r * stride;
        const int32_t* __restrict res = residual + r * stride;
        const int32_t* __restrict total = sum + r * stride;
        for (int c = 0; c < 16; ++c) {
            // The weighted sum is never negative: the division is a shift.
            const int32_t v = std::clamp(res[c] + ((total[c] + 4) >> 3), -512, 767);
            out[c] = clip[v];
        }
    }
}
