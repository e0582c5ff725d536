/*
 * Holds the plain and SSE2 kernel tables and picks one from an instance's features word and the
 * host's processor features.
 */
#include "codecs/jpeg/jpeg_kernels.h"

namespace {

// The plain entry must stay first: JPEGKernelsFor returns variants()[0] when the vector bit is
// clear.
constexpr KernelVariant<JPEGDecodeKernels> kVariants[] = {
    {"plain", 0, {IDCT, IDCTFlex, nullptr, 0}},
#if defined(__x86_64__) || defined(__i386__)
    {"sse2", kCPUSSE2, {vec_IDCT, vec_IDCTFlex, kJPEGVectorTwins, kJPEGVectorTwinCount}},
#endif
};

constinit KernelFamily<JPEGDecodeKernels> kFamily{"jpeg decode", kVariants};

}  // namespace

const KernelFamily<JPEGDecodeKernels>& JPEGDecodeKernelFamily() {
    return kFamily;
}

const JPEGDecodeKernels& JPEGKernelsFor(UInt32 processorFeatures) {
    if (!(processorFeatures & kJPEGVectorUnitFlag)) return kFamily.variants()[0].table;
    return ChooseKernelVariant(kFamily.variants(), CPUFeaturesDetected()).table;
}
