/*
 * Binds the DV decoder's and encoder's routines into two kernel families, each with a plain
 * variant and, on x86 builds, an SSE2 one. Callers fetch a family through its accessor and call
 * through the chosen variant's table. The two flag functions turn that same choice into the
 * kDVVector bit, which keeps an instance's flags in step with the kernels in use.
 */
#include "codecs/image/dv/dv_kernels.h"

namespace {

// Fixes the last argument of DVPixOutKernel, so that the function fits the three-argument pixOut
// pointer.
DVPixOutProc ScalarPixOut(DVSampling s, DVDecodeLevel l, OSType f) { return DVPixOutKernel(s, l, f, false); }
DVPixOutProc VectorPixOut(DVSampling s, DVDecodeLevel l, OSType f) { return DVPixOutKernel(s, l, f, true); }

// The initialisers are positional and must follow the field order of DVDecodeKernels; neighbours
// of the same type, such as vld1 and vld3, would swap without a compile error.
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

// The plain variant needs no processor feature, so a non-zero needs means that a vector variant
// was chosen.
UInt8 DVVectorFlag() { return kFamily.Chosen().needs != 0 ? kDVVector : 0; }

namespace {

constexpr KernelVariant<DVEncodeKernels> kEncodeVariants[] = {
    {"plain",
     0,
     {calcDCTMode, FDCT_Weight_ZZ_8x8_FS, FDCT_Weight_ZZ_2x4x8_FS, FDCT_Weight_ZZ_2x4x8_HS, FDCT_Weight_ZZ_2x4x8_HS_LQ,
      FDCT_Weight_ZZ_2x4x8_QS, FDCT_Weight_ZZ_2x4x8_QS_LQ,
      {FDCTWeightZigZag_FS, FDCTWeightZigZag_HS, FDCTWeightZigZag_QS, FDCTWeightZigZag_QS_LQ},
      LocateNonzeroAmpsMaxAreas3, LocateNonzeroAmpsMaxAreas2}},
#if defined(__x86_64__) || defined(__i386__)
    {"sse2",
     kCPUSSE2,
     {vec_calcDCTMode, vec_FDCT_Weight_ZZ_8x8_FS, vec_FDCT_Weight_ZZ_2x4x8_FS, vec_FDCT_Weight_ZZ_2x4x8_HS,
      vec_FDCT_Weight_ZZ_2x4x8_HS_LQ, vec_FDCT_Weight_ZZ_2x4x8_QS, vec_FDCT_Weight_ZZ_2x4x8_QS_LQ,
      {vec_FDCTWeightZigZag_FS, vec_FDCTWeightZigZag_HS, vec_FDCTWeightZigZag_QS, vec_FDCTWeightZigZag_QS_LQ},
      vec_LocateNonzeroAmpsMaxAreas3, vec_LocateNonzeroAmpsMaxAreas2}},
#endif
};

constinit KernelFamily<DVEncodeKernels> kEncodeFamily{"dv encode", kEncodeVariants};

}  // namespace

const KernelFamily<DVEncodeKernels>& DVEncodeKernelFamily() { return kEncodeFamily; }

UInt8 DVEncodeVectorFlag() { return kEncodeFamily.Chosen().needs != 0 ? kDVVector : 0; }
