/*
 * Rebuilds pixels from coefficient blocks in portable C++ and assembles one table of kernels per
 * instruction-set level. A full-block kernel runs Transform into a local int array, then adds the
 * result to the prediction already in dst or stores it as a residual. The DC kernels skip
 * Transform and add one constant per block. The plain table is the base over which Merge lays the
 * vector entries, and callers reach the resulting variants through the family.
 */
#include "codecs/h264/dsp/inverse_transform.h"

namespace h264 {

namespace {

// Takes int because prediction plus residual leaves the byte range both ways: 250 + 10 gives 255
// and 3 - 10 gives 0, where a bare cast would wrap to 4 and 249.
inline uint8_t Clip255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The one-dimensional transforms.
inline void Idct4(const int* d, int* out) {
    const int e = d[0] + d[2];
    const int f = d[0] - d[2];
    // The shift rounds toward minus infinity before the subtraction: d[1] = 3 contributes 1 and
    // d[1] = -3 contributes -2. Moving the shift changes the output bits.
    const int g = (d[1] >> 1) - d[3];
    const int h = d[1] + (d[3] >> 1);
    out[0] = e + h;
    out[1] = f + g;
    out[2] = f - g;
    out[3] = e - h;
}

// Even inputs form b0, b2, b4, b6 and odd inputs b1, b3, b5, b7; out[i] and out[7 - i] are the sum
// and difference of one such pair. With only d[0] set, the odd half is zero and all eight outputs
// equal d[0], which the DC kernels rely on.
inline void Idct8(const int* d, int* out) {
    const int a0 = d[0] + d[4];
    const int a4 = d[0] - d[4];
    const int a2 = (d[2] >> 1) - d[6];
    const int a6 = d[2] + (d[6] >> 1);
    const int b0 = a0 + a6;
    const int b2 = a4 + a2;
    const int b4 = a4 - a2;
    const int b6 = a0 - a6;
    const int a1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
    const int a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
    const int a5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
    const int a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
    const int b1 = a1 + (a7 >> 2);
    const int b7 = a7 - (a1 >> 2);
    const int b3 = a3 + (a5 >> 2);
    const int b5 = (a3 >> 2) - a5;
    out[0] = b0 + b7;
    out[1] = b2 + b5;
    out[2] = b4 + b3;
    out[3] = b6 + b1;
    out[4] = b6 - b1;
    out[5] = b4 - b3;
    out[6] = b2 - b5;
    out[7] = b0 - b7;
}

// Rows first, then columns, then (x + 32) >> 6: r[y * N + x].
template <int N>
void Transform(const int16_t* block, int* r) {
    int tmp[N * N];
    int in[N], out[N];
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x)
            in[x] = block[y * N + x];
        // N must be 4 or 8, since no other size fills out.
        if constexpr (N == 4) Idct4(in, out);
        if constexpr (N == 8) Idct8(in, out);
        for (int x = 0; x < N; ++x)
            tmp[y * N + x] = out[x];
    }
    // The column pass works on unrounded row results, and rounding happens once, at its end.
    // Because the inner shifts truncate, swapping the passes could change low bits.
    for (int x = 0; x < N; ++x) {
        for (int y = 0; y < N; ++y)
            in[y] = tmp[y * N + x];
        if constexpr (N == 4) Idct4(in, out);
        if constexpr (N == 8) Idct8(in, out);
        for (int y = 0; y < N; ++y)
            r[y * N + x] = (out[y] + 32) >> 6;
    }
}

template <int N>
void IdctAdd_C(uint8_t* dst, ptrdiff_t stride, const int16_t* block) {
    int r[N * N];
    Transform<N>(block, r);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            dst[y * stride + x] = Clip255(dst[y * stride + x] + r[y * N + x]);
}

template <int N>
void IdctDcAdd_C(uint8_t* dst, ptrdiff_t stride, int dc) {
    // A lone DC goes through both passes unchanged, so this equals every entry Transform would
    // give: dc = 100 yields 132 >> 6 = 2, and dc = -33 yields -1.
    const int v = (dc + 32) >> 6;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            dst[y * stride + x] = Clip255(dst[y * stride + x] + v);
}

void ChromaPairAdd_C(uint8_t* dst, ptrdiff_t stride, const int16_t* cb, const int16_t* cr) {
    int rb[16], rr[16];
    Transform<4>(cb, rb);
    Transform<4>(cr, rr);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // One step of x covers a Cb/Cr byte pair, so the four columns span 8 bytes.
            uint8_t* p = dst + y * stride + 2 * x;
            p[0] = Clip255(p[0] + rb[y * 4 + x]);
            p[1] = Clip255(p[1] + rr[y * 4 + x]);
        }
    }
}

void ChromaPairDcAdd_C(uint8_t* dst, ptrdiff_t stride, int cbDc, int crDc) {
    const int vb = (cbDc + 32) >> 6, vr = (crDc + 32) >> 6;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = dst + y * stride + 2 * x;
            p[0] = Clip255(p[0] + vb);
            p[1] = Clip255(p[1] + vr);
        }
    }
}

void ChromaDcAdd_C(uint8_t* dst, ptrdiff_t stride, const int16_t* dc) {
    // Block 3 starts at row 4, byte 8 and takes dc[3] and dc[7].
    for (int blk = 0; blk < 4; ++blk)
        ChromaPairDcAdd_C(dst + 4 * (blk >> 1) * stride + 8 * (blk & 1), stride, dc[blk], dc[4 + blk]);
}

void LumaDcAdd_C(uint8_t* dst, ptrdiff_t stride, const int16_t* dc) {
    // Blocks are counted in raster order: b = 6 starts at row 4, column 8.
    for (int b = 0; b < 16; ++b)
        IdctDcAdd_C<4>(dst + 4 * (b >> 2) * stride + 4 * (b & 3), stride, dc[b]);
}

template <int N>
void IdctResidual_C(int16_t* out, ptrdiff_t outStride, const int16_t* block) {
    int r[N * N];
    Transform<N>(block, r);
    // No clip is needed: even extreme 16-bit coefficients reach only about 27,850 after the final
    // shift for N = 8, so the narrowing keeps the value.
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            out[y * outStride + x] = static_cast<int16_t>(r[y * N + x]);
}

// Entries are matched to the struct's fields by position. The 4x4 and 8x8 forms share a signature,
// so swapping them would still compile.
constexpr InverseTransformKernels kPlain = {
    IdctAdd_C<4>,    IdctAdd_C<8>,      IdctDcAdd_C<4>,    IdctDcAdd_C<8>,
    ChromaPairAdd_C, ChromaPairDcAdd_C, ChromaDcAdd_C,     LumaDcAdd_C,
    IdctResidual_C<4>, IdctResidual_C<8>,
};

// Works on its own copy of base, so kPlain stays as it is. A field added to the struct needs a
// take line here, or the vector version is silently ignored.
InverseTransformKernels Merge(InverseTransformKernels base, const InverseTransformKernels& over) {
    auto take = [](auto& to, auto from) {
        if (from != nullptr) to = from;
    };
    take(base.idct4x4Add, over.idct4x4Add);
    take(base.idct8x8Add, over.idct8x8Add);
    take(base.idct4x4DcAdd, over.idct4x4DcAdd);
    take(base.idct8x8DcAdd, over.idct8x8DcAdd);
    take(base.idct4x4ChromaPairAdd, over.idct4x4ChromaPairAdd);
    take(base.idct4x4ChromaPairDcAdd, over.idct4x4ChromaPairDcAdd);
    take(base.idctChromaDcAdd, over.idctChromaDcAdd);
    take(base.idctLumaDcAdd, over.idctLumaDcAdd);
    take(base.idct4x4Residual, over.idct4x4Residual);
    take(base.idct8x8Residual, over.idct8x8Residual);
    return base;
}

// Each level is laid over the one below, so the AVX2 table can still hold SSE2 kernels and its
// mask names both features. The array must stay above kFamily, which is built from it.
const KernelVariant<InverseTransformKernels> kVariants[] = {
    {"plain", 0, kPlain},
    {"sse2", kCPUSSE2, Merge(kPlain, InverseTransformSse2())},
    {"avx2", kCPUSSE2 | kCPUAVX2, Merge(Merge(kPlain, InverseTransformSse2()), InverseTransformAvx2())},
};

const KernelFamily<InverseTransformKernels> kFamily{"h264 inverse transforms", kVariants};

}  // namespace

const KernelFamily<InverseTransformKernels>& InverseTransformFamily() {
    return kFamily;
}

const InverseTransformKernels& InverseTransformPlain() {
    return kPlain;
}

}  // namespace h264
