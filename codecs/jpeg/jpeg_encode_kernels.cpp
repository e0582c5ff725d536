/*
 * Ties the scalar and SSE2 DCT, quantiser and gatherers into one family of tables and picks one
 * per instance. The choice needs both the vector bit in the instance's feature word and the
 * features detected on the CPU.
 */
#include "codecs/jpeg/jpeg_encode_kernels.h"

#include <array>

namespace {

template <bool vector>
std::array<JPEGGatherProc, kJPEGGathererCount> GathererTable() {
    std::array<JPEGGatherProc, kJPEGGathererCount> t{};
    // A gatherer without a twin keeps its scalar member in the vector table, so indexes match in
    // both.
    for (int i = 0; i < kJPEGGathererCount; ++i)
        t[i] = vector && kJPEGGatherers[i].twin != nullptr ? kJPEGGatherers[i].twin : kJPEGGatherers[i].scalar;
    return t;
}

// Filled at start-up from kJPEGGatherers (defined in another file, so not a constant here).
const std::array<JPEGGatherProc, kJPEGGathererCount> kPlainGatherers = GathererTable<false>();
#if defined(__x86_64__) || defined(__i386__)
const std::array<JPEGGatherProc, kJPEGGathererCount> kVectorGatherers = GathererTable<true>();
#endif

const KernelVariant<JPEGEncodeKernels> kVariants[] = {
    {"plain", 0, {sdct, JPEGQuantiseBlock, kPlainGatherers.data()}},
#if defined(__x86_64__) || defined(__i386__)
    {"sse2", kCPUSSE2, {vec_sdct, vec_JPEGQuantiseBlock, kVectorGatherers.data()}},
#endif
};

constinit KernelFamily<JPEGEncodeKernels> kFamily{"jpeg encode", kVariants};

}  // namespace

const KernelFamily<JPEGEncodeKernels>& JPEGEncodeKernelFamily() {
    return kFamily;
}

const JPEGEncodeKernels& JPEGEncodeKernelsFor(UInt32 processorFeatures) {
    // Entry 0 must stay the plain variant, since it is returned here without any CPU check.
    if (!(processorFeatures & kJPEGEncodeVectorFlag)) return kFamily.variants()[0].table;
    return ChooseKernelVariant(kFamily.variants(), CPUFeaturesDetected()).table;
}
