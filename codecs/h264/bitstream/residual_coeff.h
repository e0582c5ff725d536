// The residual record that both entropy modes fill, and the per-block coefficient counts
// that CAVLC table selection of later macroblocks reads.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace h264 {

// total_coeff of every 4x4 block of a macroblock: luma in luma4x4BlkIdx order, then the
// four Cb and the four Cr AC blocks. The three parts lie one after the other, so the
// whole record can also be addressed as 24 bytes from `luma`.
struct CoeffNumbers {
    uint8_t luma[16];
    uint8_t cb[4];
    uint8_t cr[4];
};
static_assert(sizeof(CoeffNumbers) == 24);

// The levels of one macroblock in coding (scan) order within each block, as read: no
// scaling weight is applied here (the dequantisation applies them in 32 bits). For I_PCM
// the same record holds the raw samples, zero-extended: luma in raster order at
// kResidualLuma, Cb at kResidualCb, Cr at kResidualCr.
struct alignas(16) ResidualCoeff {
    int16_t levels[408];
};

inline constexpr int kResidualLumaDC = 0;  // 16 Intra_16x16 DC levels
inline constexpr int kResidualLuma = 16;   // 16 blocks of 16 (4x4) or 4 of 64 (8x8)
inline constexpr int kResidualCb = 272;    // 4 blocks of 16, AC from element 1
inline constexpr int kResidualCr = 336;    // 4 blocks of 16, AC from element 1
inline constexpr int kResidualCbDC = 400;  // 2x2
inline constexpr int kResidualCrDC = 404;  // 2x2
inline constexpr int kResidualLevelCount = 408;

// Clears Count levels from From on with 16-byte stores written out one by one: as a loop
// or memset the compiler makes the larger parts a `rep stos`, whose start-up costs more
// than the few stores.
template <int From, int Count>
inline void ClearLevels(ResidualCoeff* r) {
    static_assert(alignof(ResidualCoeff) >= 16 && From % 8 == 0 && Count % 8 == 0);
    const __m128i zero = _mm_setzero_si128();
    [&]<size_t... I>(std::index_sequence<I...>) {
        (_mm_store_si128(reinterpret_cast<__m128i*>(r->levels + From + 8 * I), zero), ...);
    }(std::make_index_sequence<Count / 8>{});
}

// Zeroes the parts of the record that the residual of a macroblock with these coded-block
// patterns is read into (and the reconstruction reads): the Intra_16x16 DC, each coded 8x8
// luma quadrant, and the chroma DC and AC blocks when chroma is coded. The rest may hold
// levels of earlier macroblocks: nothing reads them.
inline void ClearResidualFor(ResidualCoeff* r, bool intra16x16, unsigned lumaCoded, unsigned chromaCoded) {
    if (intra16x16) ClearLevels<kResidualLumaDC, 16>(r);
    if (lumaCoded & 1) ClearLevels<kResidualLuma, 64>(r);
    if (lumaCoded & 2) ClearLevels<kResidualLuma + 64, 64>(r);
    if (lumaCoded & 4) ClearLevels<kResidualLuma + 128, 64>(r);
    if (lumaCoded & 8) ClearLevels<kResidualLuma + 192, 64>(r);
    if (chromaCoded != 0) ClearLevels<kResidualCb, kResidualLevelCount - kResidualCb>(r);
}

}  // namespace h264
