#include "codecs/image/dv/dv_kernels.h"

namespace {

DVPixOutProc ScalarPixOut(DVSampling s, DVDecodeLevel l, OSType f) { return DVPixOutKernel(s, l, f, false); }
DVPixOutProc VectorPixOut(DVSampling s, DVDecodeLevel l, OSType f) { return DVPixOutKernel(s, l, f, true); }

constexpr KernelVariant<DVDecodeKernels> kVariants[] = {
    {"plain",
     0,
     {VLD_1_Pass,
      VLD_3_Passes,
      {IDCT_FS, IDCT_HS, IDCT_QS, IDCT_QS_LQ},
      ScalarPixOut,
      {deinterlace_3_tap_column_2vuy_scalar, deinterlace_3_tap_column_v408_scalar,
       deinterlace_3_tap_column_r408_scalar}}},
#if defined(__x86_64__) || defined(__i386__)
    {"sse2",
     kCPUSSE2,
     {vec_VLD_1_Pass,
      vec_VLD_3_Passes,
      {vec_IDCT_FS, vec_IDCT_HS, vec_IDCT_QS, vec_IDCT_QS_LQ},
      VectorPixOut,
      {deinterlace_3_tap_8columns_2vuy_altivec, deinterlace_3_tap_8columns_v408_altivec,
       deinterlace_3_tap_8columns_r408_altivec}}},
#endif
};

constinit KernelFamily<DVDecodeKernels> kFamily{"dv decode", kVariants};

}  // namespace

const KernelFamily<DVDecodeKernels>& DVDecodeKernelFamily() { return kFamily; }

UInt8 DVVectorFlag() { return kFamily.Chosen().needs != 0 ? kDVVector : 0; }
