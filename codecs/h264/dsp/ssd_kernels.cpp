/*
 * Holds the plain loops that fix the results and lists them with the SSE2 and AVX2 versions as one
 * kernel family, each entry being a complete table.
 */
#include "codecs/h264/dsp/ssd_kernels.h"

namespace h264 {

namespace {

uint32_t ResidualSsdPlain(const int16_t* a, const int16_t* b, int count) {
    uint32_t s = 0;
    for (int i = 0; i < count; ++i) {
        // The cast wraps the difference to 16 bits as the vector subtraction does: 32767 - (-1)
        // becomes -32768, whose square, 2^30, still fits an int.
        const int32_t d = static_cast<int16_t>(static_cast<uint16_t>(a[i] - b[i]));
        s += static_cast<uint32_t>(d * d);
    }
    return s;
}

uint32_t ResidualEnergyPlain(const int16_t* a, int count) {
    uint32_t s = 0;
    for (int i = 0; i < count; ++i)
        s += static_cast<uint32_t>(a[i] * a[i]);
    return s;
}

uint32_t PixelSsdPlain(const uint8_t* a, const uint8_t* b, int count) {
    uint64_t s = 0;
    for (int i = 0; i < count; ++i) {
        const int d = a[i] - b[i];
        s += static_cast<uint32_t>(d * d);
    }
    return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
}

const SsdKernels kPlain{ResidualSsdPlain, ResidualEnergyPlain, PixelSsdPlain};

// Null members of over keep the base kernel. The AVX2 entry thus takes pixelSsd from SSE2, which
// is one reason it requires both CPU flags.
SsdKernels Merge(SsdKernels base, const SsdKernels& over) {
    if (over.residualSsd != nullptr) base.residualSsd = over.residualSsd;
    if (over.residualEnergy != nullptr) base.residualEnergy = over.residualEnergy;
    if (over.pixelSsd != nullptr) base.pixelSsd = over.pixelSsd;
    return base;
}

const KernelVariant<SsdKernels> kVariants[] = {
    {"plain", 0, kPlain},
    {"sse2", kCPUSSE2, Merge(kPlain, SsdKernelsSse2())},
    {"avx2", kCPUSSE2 | kCPUAVX2, Merge(Merge(kPlain, SsdKernelsSse2()), SsdKernelsAvx2())},
};

const KernelFamily<SsdKernels> kFamily{"h264 rate-distortion SSDs", kVariants};

}  // namespace

const KernelFamily<SsdKernels>& SsdKernelFamily() {
    return kFamily;
}

}  // namespace h264
