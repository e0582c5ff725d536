// H.264 inter prediction kernels: luma at the sixteen quarter-sample positions (six-tap
// half samples, averaged quarter samples), chroma at the eighth-sample positions on the
// interleaved Cb/Cr plane, the averaging of two predictions, explicit and implicit
// weighting, and the addition (or, for the encoder, subtraction) of a 16-bit residual with
// clipping. The plain C++ versions define the result; the vector versions of the same
// family give the same bytes.
//
// Reference samples are reached through the block's integer sample and the reference's row
// step: the caller keeps every row and column the block reads inside the plane and its
// replicated border (near the top and bottom edges it passes a copy of the clamped rows).
// A kernel reads no byte outside the rows and columns its position needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"

namespace h264 {

// Luma: src is the sample at (xInt, yInt), rows step srcStride; the kernel reads rows
// yInt - 2 .. yInt + height + 2 and columns xInt - 2 .. xInt + width + 2. Position index
// xFrac + 4 * yFrac; width and height 4, 8 or 16.
using LumaPredKernel = void (*)(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                                int width, int height);
inline constexpr int kLumaPositions = 16;

// Chroma: src is the Cb byte of sample (xIntC, yIntC), rows step srcStride; the kernel
// reads rows yIntC .. yIntC + height and bytes 0 .. 2 * width + 1 of each. width and
// height in samples per component (2, 4 or 8); xFrac and yFrac 0-7. The output is
// interleaved.
using ChromaPredKernel = void (*)(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                                  int width, int height, int xFrac, int yFrac);

// dst = (dst + other + 1) >> 1; widthBytes 4-16 (multiples of 4 for luma, of 4 bytes for
// chroma), both areas step `stride`.
using AverageKernel = void (*)(uint8_t* dst, const uint8_t* other, ptrdiff_t stride, int widthBytes,
                               int height);

// Explicit single-list weighting in place: even bytes with weight[0] and offset[0], odd
// bytes with weight[1] and offset[1] (luma passes the same pair twice, interleaved chroma
// Cb's and Cr's): Clip1(((x * w + 2^(logWD - 1)) >> logWD) + o), or Clip1(x * w + o) for
// logWD 0.
using WeightKernel = void (*)(uint8_t* dst, ptrdiff_t stride, int widthBytes, int height, const int* weight,
                              const int* offset, int logWD);

// Bi-predictive weighting in place: dst = Clip1(((dst * w0 + other * w1 + 2^logWD) >>
// (logWD + 1)) + o), per byte parity as above; o is the rounded mean of the two lists'
// offsets, computed by the caller.
using BiWeightKernel = void (*)(uint8_t* dst, const uint8_t* other, ptrdiff_t stride, int widthBytes,
                                int height, const int* weight0, const int* weight1, const int* offset,
                                int logWD);

// dst = Clip1(pred + residual), or the prediction alone when residual is null.
using AddResidualKernel = void (*)(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* pred,
                                   ptrdiff_t predStride, const int16_t* residual, ptrdiff_t residualStride,
                                   int widthBytes, int height);

// residual = source - pred.
using SubtractKernel = void (*)(int16_t* residual, ptrdiff_t residualStride, const uint8_t* source,
                                ptrdiff_t sourceStride, const uint8_t* pred, ptrdiff_t predStride,
                                int widthBytes, int height);

// The rows a kernel reads, by index from the first: row k is first + k * stride.
struct RefRows {
    const uint8_t* first;
    ptrdiff_t stride;
    const uint8_t* operator[](int k) const { return first + k * stride; }
};

struct InterPredKernels {
    LumaPredKernel luma[kLumaPositions];
    ChromaPredKernel chroma;
    AverageKernel average;
    WeightKernel weight;
    BiWeightKernel biWeight;
    AddResidualKernel addResidual;
    SubtractKernel subtract;
};

// The family, read inline by each macroblock's prediction.
extern const KernelFamily<InterPredKernels> kInterPredFamily;
inline const KernelFamily<InterPredKernels>& InterPredFamily() {
    return kInterPredFamily;
}
const InterPredKernels& InterPredPlain();

// The vector tables (null entries keep the narrower variant's kernel).
InterPredKernels InterPredSse2();
InterPredKernels InterPredAvx2();

}  // namespace h264
