// Dequantisation of H.264 residual levels: the chroma QP mapping, the scan orders, the
// LevelScale factors (flat or weighted by the slice's scaling lists, 32-bit products),
// the 4x4 and 8x8 coefficient blocks, the Intra_16x16 luma DC through its Hadamard
// transform and the 2x2 chroma DC. Levels come in scan order, as the parsers store them;
// blocks leave in raster order, ready for the inverse transforms.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "codecs/h264/dsp/dequant_kernels.h"

namespace h264 {

// QPc by QPi (0-51).
inline constexpr uint8_t kQPcOfQPi[52] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                          18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33,
                                          34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

// QPc of Clip3(0, 51, qp + chromaQpIndexOffset).
inline int ScaleInvGetQPcFromQPy(int qp, int chromaQpIndexOffset) {
    int qpi = qp + chromaQpIndexOffset;
    qpi = qpi < 0 ? 0 : (qpi > 51 ? 51 : qpi);
    return kQPcOfQPi[qpi];
}

// A QP held as (QP / 6) * 8 + QP % 6, the form the encoder keeps.
using ExpandedQP = uint8_t;
inline ExpandedQP ExpandQP(int qp) {
    return static_cast<ExpandedQP>((qp / 6) * 8 + qp % 6);
}
inline int QPFromExpanded(ExpandedQP e) {
    return (e >> 3) * 6 + (e & 7);
}
// out := the chroma QP in expanded form.
void MyScaleInvGetQPcFromQPy(uint8_t* out, int qp, int chromaQpIndexOffset);

// Raster position of each scan position.
extern const uint8_t kZigZag4x4[16];
extern const uint8_t kFieldScan4x4[16];
extern const uint8_t kZigZag8x8[64];
const uint8_t* FieldScan8x8();

// The standard's normAdjust factors by QP % 6 and raster position.
int NormAdjust4x4(int m, int rasterPos);
int NormAdjust8x8(int m, int rasterPos);

// The LevelScale factors of one block kind at one QP, by scan position.
struct LevelScale4x4 {
    int16_t ls[16];  // at most 255 x 58: 16 bits hold it
    int qp;
};
struct LevelScale8x8 {
    int16_t ls[64];
    int qp;
};
// weights: a scaling list in the order of scan (16 entries; flat lists hold 16).
void MakeLevelScale4x4(const uint8_t* weights, const uint8_t* scan, int qp, LevelScale4x4* out);
void MakeLevelScale8x8(const uint8_t* weights, const uint8_t* scan, int qp, LevelScale8x8* out);

// The coefficient of one level: (c * LevelScale) scaled by the QP, the result kept to 16
// bits (as the transforms read it). shiftBase is 4 for 4x4 blocks, 6 for 8x8 blocks.
inline int16_t ScaleLevel(int level, int32_t ls, int qp, int shiftBase) {
    const int qbits = qp / 6;
    const int32_t product = level * ls;
    if (qbits >= shiftBase) {
        return static_cast<int16_t>(static_cast<uint32_t>(product) << (qbits - shiftBase));
    }
    const int shift = shiftBase - qbits;
    return static_cast<int16_t>((product + (1 << (shift - 1))) >> shift);
}

// The same tables kept per thread in a few slots (the callers give each block kind its
// own), made again only when the list, the scan or the QP changes.
inline constexpr int kLevelScaleSlots = 4;
// Flat lists (every weight 16: the lists of streams without scaling matrices) give tables
// that depend on the scan and the QP alone: those of both scans at every QP, made once.
inline constexpr int kFlatLevelScaleQPs = 52;
struct FlatLevelScales {
    LevelScale4x4 s4[2][kFlatLevelScaleQPs];  // [zig-zag, field scan][QP]
    LevelScale8x8 s8[2][kFlatLevelScaleQPs];
};
extern const FlatLevelScales kFlatLevelScales;

// Whether the n weights (a multiple of 16) are all 16.
inline bool IsFlatScalingList(const uint8_t* weights, int n) {
    const __m128i sixteen = _mm_set1_epi8(16);
    __m128i eq = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)), sixteen);
    for (int i = 16; i < n; i += 16)
        eq = _mm_and_si128(
            eq, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i)), sixteen));
    return _mm_movemask_epi8(eq) == 0xFFFF;
}

const LevelScale4x4& CachedWeightedLevelScale4x4(int slot, const uint8_t* weights, const uint8_t* scan, int qp);
// The flat tables inline, the others through the slot.
inline const LevelScale4x4& CachedLevelScale4x4(int slot, const uint8_t* weights, const uint8_t* scan, int qp) {
    if (static_cast<unsigned>(qp) < kFlatLevelScaleQPs && (scan == kZigZag4x4 || scan == kFieldScan4x4) &&
        IsFlatScalingList(weights, 16))
        return kFlatLevelScales.s4[scan == kFieldScan4x4][qp];
    return CachedWeightedLevelScale4x4(slot, weights, scan, qp);
}
const LevelScale8x8& CachedLevelScale8x8(int slot, const uint8_t* weights, const uint8_t* scan, int qp);

// levels (scan order) of a 4x4 block from scan position first on, into out (raster, all 16
// written; positions before first are 0). Returns kCoeffAny when any coefficient is
// non-zero, with kCoeffAC when one beside raster position 0 is.
inline int DequantBlock4x4(const int16_t* levels, const LevelScale4x4& scale, const uint8_t* scan, int first,
                           int16_t* out) {
    return DequantFamily().Get().dequant4x4(levels, scale.ls, scale.qp, scan, first, out);
}
int DequantBlock8x8(const int16_t* levels, const LevelScale8x8& scale, const uint8_t* scan, int16_t* out);

// The Intra_16x16 DC: 16 levels in scan order to the dequantised DC of each 4x4 block, by
// raster block position (4 x row + column). ls00 is LevelScale4x4(qp % 6, 0, 0).
void DequantLumaDC(const int16_t* levels, const uint8_t* scan, int qp, int32_t ls00, int16_t* dc);
// The 2x2 chroma DC (levels in raster order) at the chroma QP, by block.
inline void DequantChromaDC(const int16_t* levels, int qpc, int32_t ls00, int16_t* dc) {
    const int c0 = levels[0], c1 = levels[1], c2 = levels[2], c3 = levels[3];
    const int f[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3};
    for (int i = 0; i < 4; ++i) {
        const int32_t product = f[i] * ls00;
        dc[i] = static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(product) << (qpc / 6)) >> 5);
    }
}

}  // namespace h264
