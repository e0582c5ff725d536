#include "codecs/h264/dsp/forward_transform.h"

#include "codecs/h264/recon/lossify.h"

namespace h264 {

namespace {

void FwdQuant4x4MbPlain(const int16_t* residual, const uint32_t* mf, uint32_t add, int qbits, int16_t* out) {
    for (int blk = 0; blk < 16; ++blk) {
        const int bx = ((blk >> 2) & 1) * 2 + (blk & 1), by = ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
        int32_t t[16];
        ForwardTransform4x4(residual + 4 * by * 16 + 4 * bx, 16, t);
        for (int pos = 0; pos < 16; ++pos) {
            const int64_t a = t[pos] < 0 ? -static_cast<int64_t>(t[pos]) : t[pos];
            int64_t level = (a * mf[pos] + add) >> qbits;
            if (level > 32767) level = 32767;
            out[16 * blk + pos] = static_cast<int16_t>(t[pos] < 0 ? -level : level);
        }
    }
}

const ForwardKernels kPlain{FwdQuant4x4MbPlain};

ForwardKernels Merge(ForwardKernels base, const ForwardKernels& over) {
    if (over.fwdQuant4x4Mb != nullptr) base.fwdQuant4x4Mb = over.fwdQuant4x4Mb;
    return base;
}

const KernelVariant<ForwardKernels> kVariants[] = {
    {"plain", 0, kPlain},
    {"sse2", kCPUSSE2, Merge(kPlain, ForwardKernelsSse2())},
    {"avx2", kCPUSSE2 | kCPUAVX2, Merge(Merge(kPlain, ForwardKernelsSse2()), ForwardKernelsAvx2())},
};

const KernelFamily<ForwardKernels> kFamily{"h264 forward transform", kVariants};

}  // namespace

const KernelFamily<ForwardKernels>& ForwardKernelFamily() {
    return kFamily;
}

}  // namespace h264
