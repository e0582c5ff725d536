// Block motion compensation of the H.263 codec: half-sample prediction of 8x8 luma and chroma
// blocks, the chroma displacement rules for one and four vectors, reconstruction with a
// residual, the encoder's forward differences, and overlapped block motion compensation.
//
// Vectors are luma half-sample units. A prediction reads the reference plane at the block's
// position (`offset` bytes into the plane) displaced by the vector; the position is clamped so
// that the block and its interpolation samples stay inside the padded plane. The margins hold
// copies of the edge samples, so a clamped block predicts what the unclamped one would from an
// edge-extended picture, whatever vector a stream carries.
#pragma once

#include <cstdint>

#include "codecs/common/cpu_features.h"

// A padded plane of a FrameStore: `rows` rows of `stride` bytes.
struct H26xPlane {
    const uint8_t* base;
    int32_t stride;
    int32_t rows;
};

// H.263 Table F.1: sixteenth-sample to half-sample position.
inline constexpr int32_t _roundtab16[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
// The overlapped weights of H.263 Annex F: the block's own vector, the vectors above and below,
// the vectors left and right; at every position they sum to 8.
extern const int32_t _wcc[64];
extern const int32_t _wtb[64];
extern const int32_t _wlr[64];

// The chroma vector, in chroma half-sample units, of a macroblock's luma vector component and
// of the sum of four block vectors' components.
inline int32_t ChromaHalfSamples(int32_t v) {
    return 2 * (v >> 2) + ((v & 3) != 0 ? 1 : 0);
}
inline int32_t ChromaHalfSamplesOfSum(int32_t sum) {
    return 2 * (sum >> 4) + _roundtab16[sum & 15];
}

// Predictions into a byte plane at dst (the same position in the destination plane).
void MC_Copy8x8Y(uint8_t* dst, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy);
void MC_Copy8x8UV(uint8_t* dst, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy);
void MC_Copy8x8UV4(uint8_t* dst, const H26xPlane& ref, int32_t offset, int32_t sumX, int32_t sumY);
void Copy8x8(uint8_t* dst, const uint8_t* src, int32_t stride);

// clip(residual + prediction) stored at dst.
void MC_InvYS16(const int16_t* residual, const H26xPlane& ref, int32_t offset, uint8_t* dst, int32_t vx, int32_t vy,
                const uint8_t* clip);
void MC_InvUVS16(const int16_t* residual, const H26xPlane& ref, int32_t offset, uint8_t* dst, int32_t vx,
                 int32_t vy, const uint8_t* clip);
void MC_InvUV4S16(const int16_t* residual, const H26xPlane& ref, int32_t offset, uint8_t* dst, int32_t sumX,
                  int32_t sumY, const uint8_t* clip);

// Encoder side: source samples into a block, and the block minus a prediction.
void Grab8x8CharS16(int16_t* block, const uint8_t* src, int32_t stride);
void ForwardDiffCharS16(int16_t* block, const uint8_t* prediction, int32_t stride);
void MC_ForYS16(int16_t* block, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy);
void MC_ForUVS16(int16_t* block, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy);
// The block minus the values of a 32-bit prediction plane (stride in entries).
void SubtractPredS16(int16_t* block, const int32_t* prediction, int32_t stride);

// Overlapped prediction into a 32-bit plane (`plane` at the block's entry, the luma stride in
// entries): the block's own prediction times `weights` first, then the halves of the
// neighbours' predictions added: 4 rows of 8 (above or below) or 8 rows of 4 (left or right),
// `weights` at the half's first entry, advancing 8 entries a row.
void MC_Copy8x8Y_wcc(int32_t* plane, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy,
                     const int32_t* weights);
void MC_Copy4x8Y_wtb(int32_t* plane, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy,
                     const int32_t* weights);
void MC_Copy8x4Y_wlr(int32_t* plane, const H26xPlane& ref, int32_t offset, int32_t vx, int32_t vy,
                     const int32_t* weights);
// One 16x16 macroblock: clip(residual + (sum + 4) / 8).
void OBMC_average(uint8_t* dst, const int32_t* residual, const int32_t* sum, const uint8_t* clip, int32_t stride);

// The encoder's three difference routines, plain and SSE2; the functions above use the chosen one.
struct H26xMotionKernels {
    void (*forwardDiff)(int16_t* block, const uint8_t* prediction, int32_t stride);
    // The block minus the prediction from a clamped position p with half flags hx, hy.
    void (*forY)(int16_t* block, const uint8_t* p, int32_t stride, int32_t hx, int32_t hy);
    void (*forUV)(int16_t* block, const uint8_t* p, int32_t stride, int32_t hx, int32_t hy);
};
const KernelFamily<H26xMotionKernels>& H26xMotionFamily();
