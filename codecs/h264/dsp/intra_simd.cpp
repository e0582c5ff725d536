// The SSE2 and AVX2 intra prediction and inverse transform kernels.
#include <emmintrin.h>
#include <immintrin.h>

#include "codecs/h264/dsp/intra_pred_simd.h"
#include "codecs/h264/dsp/inverse_transform.h"

namespace h264 {

IntraPredSimd IntraPredSse2() {
    return IntraPredSimd{};
}
IntraPredSimd IntraPredAvx2() {
    return IntraPredSimd{};
}
InverseTransformKernels InverseTransformSse2() {
    return InverseTransformKernels{};
}
InverseTransformKernels InverseTransformAvx2() {
    return InverseTransformKernels{};
}

}  // namespace h264
