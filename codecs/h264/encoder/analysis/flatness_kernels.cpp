/*
 * Supplies the plain flatness and correlation kernels and the family from which callers get a set.
 * The plain cost kernels run FlatnessBlockCost on a compile-time table, so they need no analysis
 * object. The SSE2 variant is the plain set with the vector functions laid over it.
 */
#include "codecs/h264/encoder/analysis/flatness_kernels.h"

#include "codecs/h264/encoder/analysis/flatness.h"

namespace h264 {

namespace {

// The cost of a sample difference d at |d| + 128, as FlatnessAnalysis::Initialize fills it.
struct CostTable {
    uint32_t v[512];
    constexpr CostTable() : v() {
        // The table mirrors around index 128: indices 123 and 133 both stand for a difference of 5
        // and cost 3.
        for (int i = 0; i < 512; ++i) {
            const int d = i < 128 ? 128 - i : i - 128;
            v[i] = d == 0 ? 0 : d <= 3 ? 1 : d <= 6 ? 3 : 64;
        }
    }
};
constexpr CostTable kCosts;

void LumaCostsPlain(const uint8_t* luma, int32_t stride, uint32_t costs[4]) {
    for (int k = 0; k < 4; ++k)
        costs[k] = FlatnessBlockCost(kCosts.v, luma + 8 * (k >> 1) * stride + 8 * (k & 1), stride, 1, false);
}

int ChromaFlatPlain(const uint8_t* chroma, int32_t stride) {
    // Left block at bytes 0-7, right at 8-15; Cb on the even bytes, Cr on the odd.
    const uint32_t cb = FlatnessBlockCost(kCosts.v, chroma, stride, 1, true) +
                        FlatnessBlockCost(kCosts.v, chroma + 8, stride, 1, true);
    const uint32_t cr = FlatnessBlockCost(kCosts.v, chroma + 1, stride, 1, true) +
                        FlatnessBlockCost(kCosts.v, chroma + 9, stride, 1, true);
    return cb <= 127 && cr <= 127 ? 1 : 0;
}

// Adds to sums without clearing them, so rows can be accumulated; the caller zeroes them before
// the first row.
void CorrelationSumsPlain(const uint8_t* a, const uint8_t* b, int32_t width, uint64_t sums[5]) {
    for (int32_t x = 0; x < width; ++x) {
        const uint64_t va = a[x], vb = b[x];
        sums[0] += va;
        sums[1] += vb;
        sums[2] += va * va;
        sums[3] += vb * vb;
        sums[4] += va * vb;
    }
}

constexpr FlatnessKernels kPlain = {LumaCostsPlain, ChromaFlatPlain, CorrelationSumsPlain};

// A null entry in over keeps the base function, so a variant may supply part of the kernels.
FlatnessKernels Merge(FlatnessKernels base, const FlatnessKernels& over) {
    if (over.lumaCosts) base.lumaCosts = over.lumaCosts;
    if (over.chromaFlat) base.chromaFlat = over.chromaFlat;
    if (over.correlationSums) base.correlationSums = over.correlationSums;
    return base;
}

// Must stay above kFamily, which is built from it: objects in one source file are initialized in
// order of definition.
const KernelVariant<FlatnessKernels> kVariants[] = {
    {"plain", 0, kPlain},
    {"sse2", kCPUSSE2, Merge(kPlain, FlatnessKernelsSse2())},
};

const KernelFamily<FlatnessKernels> kFamily{"h264 flatness", kVariants};

}  // namespace

const KernelFamily<FlatnessKernels>& FlatnessKernelFamily() {
    return kFamily;
}

const FlatnessKernels& FlatnessKernelsPlain() {
    return kPlain;
}

}  // namespace h264
