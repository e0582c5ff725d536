/*
 * Turns residual samples into quantised levels in plain C++ and builds the table of kernel
 * variants offered per CPU feature set. Each plain kernel transforms into a local 32-bit array,
 * then quantises magnitudes and puts the sign back, so rounding is symmetric about zero. The
 * variant tables are layered: Merge starts from a complete table and replaces the entries a vector
 * table fills in, so a null entry keeps the narrower kernel.
 */
#include "codecs/h264/dsp/forward_transform.h"

#include "codecs/h264/recon/lossify.h"

namespace h264 {

namespace {

void FwdQuant4x4MbPlain(const int16_t* residual, const uint32_t* mf, uint32_t add, int qbits, int16_t* out) {
    for (int blk = 0; blk < 16; ++blk) {
        // Bits 0 and 2 of blk give the column, bits 1 and 3 the row. Block 6 lands at bx 2, by 1,
        // so its samples start at residual + 72.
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

int16_t QuantizePlain(int32_t c, uint32_t mf, uint32_t add, int qbits) {
    const int64_t a = c < 0 ? -static_cast<int64_t>(c) : c;
    // The product needs 64 bits. With c -100, mf 13107, add 10922 and qbits 15, 1321622 >> 15 is
    // 40, returned as -40.
    int64_t level = (a * mf + add) >> qbits;
    if (level > 32767) level = 32767;
    return static_cast<int16_t>(c < 0 ? -level : level);
}

void FwdQuant8x8Plain(const int16_t* residual, int stride, const uint32_t* mf, uint32_t add, int qbits,
                      int16_t* out) {
    int32_t t[64];
    ForwardTransform8x8(residual, stride, t);
    for (int pos = 0; pos < 64; ++pos)
        out[pos] = QuantizePlain(t[pos], mf[pos], add, qbits);
}

void HadamardQuantDcPlain(const int32_t* dc, uint32_t mf, uint32_t add, int qbits, int16_t* out) {
    int32_t h[16];
    for (int i = 0; i < 4; ++i) {
        const int32_t* r = dc + 4 * i;
        h[4 * i + 0] = r[0] + r[1] + r[2] + r[3];
        h[4 * i + 1] = r[0] + r[1] - r[2] - r[3];
        h[4 * i + 2] = r[0] - r[1] - r[2] + r[3];
        h[4 * i + 3] = r[0] - r[1] + r[2] - r[3];
    }
    // The column pass halves before quantising; the shift rounds down, so -3 becomes -2. Inputs of
    // at most 2^19 sum to at most 2^23, which fits 32 bits.
    for (int j = 0; j < 4; ++j) {
        out[j] = QuantizePlain((h[j] + h[4 + j] + h[8 + j] + h[12 + j]) >> 1, mf, add, qbits);
        out[4 + j] = QuantizePlain((h[j] + h[4 + j] - h[8 + j] - h[12 + j]) >> 1, mf, add, qbits);
        out[8 + j] = QuantizePlain((h[j] - h[4 + j] - h[8 + j] + h[12 + j]) >> 1, mf, add, qbits);
        out[12 + j] = QuantizePlain((h[j] - h[4 + j] + h[8 + j] - h[12 + j]) >> 1, mf, add, qbits);
    }
}

int FwdQuant4x4Plain(const int16_t* residual, int stride, const uint32_t* mf, uint32_t add, int qbits,
                     int16_t* out) {
    int32_t t[16];
    ForwardTransform4x4(residual, stride, t);
    int any = 0;
    for (int pos = 0; pos < 16; ++pos) {
        out[pos] = QuantizePlain(t[pos], mf[pos], add, qbits);
        // The OR of all levels is zero exactly when every level is zero.
        any |= out[pos];
    }
    return any != 0;
}

const ForwardKernels kPlain{FwdQuant4x4MbPlain, FwdQuant8x8Plain, HadamardQuantDcPlain, FwdQuant4x4Plain};

ForwardKernels Merge(ForwardKernels base, const ForwardKernels& over) {
    if (over.fwdQuant4x4Mb != nullptr) base.fwdQuant4x4Mb = over.fwdQuant4x4Mb;
    if (over.fwdQuant8x8 != nullptr) base.fwdQuant8x8 = over.fwdQuant8x8;
    if (over.hadamardQuantDc != nullptr) base.hadamardQuantDc = over.hadamardQuantDc;
    if (over.fwdQuant4x4 != nullptr) base.fwdQuant4x4 = over.fwdQuant4x4;
    return base;
}

// The avx2 entry requires SSE2 too, because its table may keep SSE2 kernels.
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
