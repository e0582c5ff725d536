// H.264 dequantisation kernels: the levels of one 4x4 or 8x8 block (scan order) scaled by
// their LevelScale factors at a QP and placed at their raster positions. The plain
// versions define the result for every input (32-bit products, the result kept to 16
// bits); the vector versions give the same bytes.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "codecs/common/cpu_features.h"

namespace h264 {

// What a dequantised block holds: bit 0 some coefficient, bit 1 one beside raster 0.
inline constexpr int kCoeffAny = 1;
inline constexpr int kCoeffAC = 2;

// levels and ls (the factors, by scan position) of N = 16 or 64 entries; scan gives the
// raster position of each scan position (scan[0] is 0); positions before first are
// skipped. out (N entries) is written whole. shiftBase is 4 for 4x4 blocks, 6 for 8x8.
using DequantKernel = int (*)(const int16_t* levels, const int16_t* ls, int qp, const uint8_t* scan,
                              int first, int16_t* out);

// One level's coefficient at a QP: (c * ls + round) << left >> right, one of the shifts 0,
// in 32 bits and kept to 16 (shiftBase 4 for 4x4 blocks, 6 for 8x8 ones).
struct DequantShift {
    int left, right;
    int32_t round;
};
inline DequantShift DequantShiftOf(int qp, int shiftBase) {
    const int qbits = qp / 6;
    const int left = qbits >= shiftBase ? qbits - shiftBase : 0;
    const int right = qbits >= shiftBase ? 0 : shiftBase - qbits;
    return {left, right, right > 0 ? 1 << (right - 1) : 0};
}
inline int16_t DequantLevel(int level, int ls, const DequantShift& s) {
    const int32_t product = level * ls + s.round;
    return static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(product) << s.left) >> s.right);
}

// A block's coefficient flags from whether its DC and any of its AC values are not 0.
inline int CoeffFlagsOf(bool dc, bool ac) {
    return (ac ? kCoeffAny | kCoeffAC : 0) | (dc ? kCoeffAny : 0);
}

// A scaled level into its raster place; the DC kept, the AC values gathered by OR.
inline void PlaceLevel(int k, int16_t d, const uint8_t* scan, int16_t* out, int* dc, int* ac) {
    out[scan[k]] = d;
    if (k == 0) {
        *dc = d;
    } else {
        *ac |= d;
    }
}

// Blocks of a few levels, for the callers of kernels that work eight levels at a time.
// One bit for each of the n levels (n a multiple of 16) that is not 0, by scan position.
template <int N>
inline uint64_t NonZeroLevels(const int16_t* levels) {
    const __m128i zero = _mm_setzero_si128();
    uint64_t bits = 0;
    for (int i = 0; i < N; i += 16) {
        const __m128i a =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i)), zero);
        const __m128i b =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i + 8)), zero);
        bits |= static_cast<uint64_t>(~_mm_movemask_epi8(_mm_packs_epi16(a, b)) & 0xFFFF) << i;
    }
    return bits;
}

// Whether at most kMost of the bits are set.
template <int kMost>
inline bool Sparse(uint64_t bits) {
    for (int i = 0; i < kMost; ++i)
        bits &= bits - 1;
    return bits == 0;
}

// A block of a few levels (most coded blocks: up to 3 of a 4x4 block, 6 of an 8x8 one),
// scaled level by level as the plain kernel scales each; fuller blocks go to the kernels.
template <int N, int kShiftBase>
inline int DequantSparse(uint64_t bits, const int16_t* levels, const int16_t* ls, int qp, const uint8_t* scan,
                         int16_t* out) {
    std::memset(out, 0, N * sizeof(int16_t));
    const DequantShift shift = DequantShiftOf(qp, kShiftBase);
    int dc = 0, ac = 0;
    for (; bits != 0; bits &= bits - 1) {
        const int k = __builtin_ctzll(bits);
        PlaceLevel(k, DequantLevel(levels[k], ls[k], shift), scan, out, &dc, &ac);
    }
    return CoeffFlagsOf(dc != 0, ac != 0);
}

struct DequantKernels {
    DequantKernel dequant4x4;
    DequantKernel dequant8x8;
};

// The family; DequantFamily() for callers, inline so that a block's kernel costs one load.
extern constinit KernelFamily<DequantKernels> kDequantFamily;
inline const KernelFamily<DequantKernels>& DequantFamily() {
    return kDequantFamily;
}

}  // namespace h264
