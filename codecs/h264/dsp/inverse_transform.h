// H.264 inverse transforms of dequantised coefficients (raster order, 16-bit): the 4x4
// and 8x8 integer transforms with the standard's rounding, added to the prediction and
// clipped, their DC-only shortcuts, the pair of 4x4 chroma blocks on the interleaved
// Cb/Cr plane, and the transforms into a 16-bit residual. The plain versions define the
// result. Intermediate values stay within 16 bits for every conforming stream; the
// vector versions compute in 16 bits and equal the plain ones there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"

namespace h264 {

struct InverseTransformKernels {
    // dst += transform(block), clipped to 0-255; a 4x4 or 8x8 area.
    void (*idct4x4Add)(uint8_t* dst, ptrdiff_t stride, const int16_t* block);
    void (*idct8x8Add)(uint8_t* dst, ptrdiff_t stride, const int16_t* block);
    // The same for a block whose only non-zero coefficient is dc (at raster 0).
    void (*idct4x4DcAdd)(uint8_t* dst, ptrdiff_t stride, int dc);
    void (*idct8x8DcAdd)(uint8_t* dst, ptrdiff_t stride, int dc);
    // A Cb block and the Cr block beside it on the interleaved plane: 4 rows of 8 bytes.
    void (*idct4x4ChromaPairAdd)(uint8_t* dst, ptrdiff_t stride, const int16_t* cb, const int16_t* cr);
    void (*idct4x4ChromaPairDcAdd)(uint8_t* dst, ptrdiff_t stride, int cbDc, int crDc);
    // The whole chroma area of a macroblock whose blocks hold only DCs: 8 rows of 16 bytes,
    // dc[0-3] the Cb blocks and dc[4-7] the Cr ones in raster order.
    void (*idctChromaDcAdd)(uint8_t* dst, ptrdiff_t stride, const int16_t* dc);
    // The same for a 16x16 luma area: dc[4 x block row + block column].
    void (*idctLumaDcAdd)(uint8_t* dst, ptrdiff_t stride, const int16_t* dc);
    // out = transform(block), outStride entries per row.
    void (*idct4x4Residual)(int16_t* out, ptrdiff_t outStride, const int16_t* block);
    void (*idct8x8Residual)(int16_t* out, ptrdiff_t outStride, const int16_t* block);
};

const KernelFamily<InverseTransformKernels>& InverseTransformFamily();
const InverseTransformKernels& InverseTransformPlain();

// The vector tables (null entries keep the plain kernel), for the family's variants.
InverseTransformKernels InverseTransformSse2();
InverseTransformKernels InverseTransformAvx2();

}  // namespace h264
