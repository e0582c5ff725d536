// The DV decoder's kernel family: the plain table and the vector (SSE2) one. An instance
// takes the vector kernels when its flags carry 0x40 (Gestalt 'ppcf' with the vector bit,
// set by the decompressor at Open); the plain table is the reference every vector kernel
// is tested against.
#pragma once

#include "codecs/common/cpu_features.h"
#include "codecs/image/dv/dv_decode.h"

struct DVDecodeKernels {
    DVVLDProc vld1;  // one pass, QS_LQ
    DVVLDProc vld3;  // three passes
    DVIDCTProc idct[4];  // FS, HS, QS, QS_LQ
    DVPixOutProc (*pixOut)(DVSampling, DVDecodeLevel, OSType);
    void (*deinterlace[3])(int height, int width, UInt8* base, ptrdiff_t rowBytes);  // 2vuy, v408, r408
};

const KernelFamily<DVDecodeKernels>& DVDecodeKernelFamily();

// The processor flags of the vector kernels (0x40) where the processor has them and the
// host does not force the plain ones, else 0.
UInt8 DVVectorFlag();

// The DV encoder's kernel family: the transforms, the DCT-mode decision and the locators, plain
// and vector (SSE2). The compressor takes the vector forms when its flags carry 0x40.
#include "codecs/image/dv/dv_encode.h"

struct DVEncodeKernels {
    int (*calcDCTMode)(const DVCompBlock*, int threshold);
    void (*fdct8x8)(const DVCompBlock* source, DVCompBlock* destination);
    void (*fdct2x4x8)(const DVCompBlock* source, DVCompBlock* destination);
    void (*fdctHS)(DVCompBlock* block, int count);
    void (*fdctHS_LQ)(DVCompBlock* block, int count);
    DVCompBlock* (*fdctQS)(DVCompBlock* block, int count);
    DVCompBlock* (*fdctQS_LQ)(DVCompBlock* block, int count);
    DVFDCTProc segment[4];  // FS, HS, QS, QS_LQ
    DVLocateProc locate3;
    DVLocateProc locate2;
};

const KernelFamily<DVEncodeKernels>& DVEncodeKernelFamily();
// 0x40 where the encoder's vector kernels are used, else 0.
UInt8 DVEncodeVectorFlag();
