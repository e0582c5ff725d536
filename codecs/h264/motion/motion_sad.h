// The motion search's SADs by their own names, over the chosen SAD kernels
// (dsp/sad_kernels.h), and the two forms that first predict a 16x16 macroblock from a
// reference (one list, or the average of two) and then take its SAD.
#pragma once

#include <cstdint>

#include "codecs/h264/dsp/sad_kernels.h"
#include "codecs/h264/motion/motion_records.h"

namespace h264 {

struct Frame;

namespace moest {

// A macroblock position: column in the high half, row in the low half.
struct Coordinate {
    uint16_t x;
    uint16_t y;
};

inline void MoEstCalRawSadForEach4x4(const uint8_t* cur, uint32_t stride, const uint8_t* pred, uint16_t* out) {
    SadKernelFamily().Get().rawSadForEach4x4(cur, stride, pred, out);
}
inline void MoEstCal4x4RawSADsMb(const uint8_t* cur, const uint8_t* pred, const uint32_t* mask, uint16_t* out) {
    SadKernelFamily().Get().raw4x4SadsMasked(cur, pred, mask, out);
}
inline void MoEstCal8x8RawSADsMb(const uint8_t* cur, const uint8_t* pred, uint16_t* out) {
    SadKernelFamily().Get().raw8x8Sads(cur, pred, out);
}
inline uint16_t CalSAD_vu8_16x16(const uint8_t* a, const uint8_t* b) {
    return SadKernelFamily().Get().sad16x16(a, b);
}
inline uint32_t BlockDiff2(const uint8_t* a, const uint8_t* b) {
    return SadKernelFamily().Get().blockDiff2(a, b);
}
inline int32_t MoEstCalSAD_vs16x16(const int16_t* residual) {
    return SadKernelFamily().Get().sumAbsResidual16x16(residual);
}
inline void MoEstCalSumOfAbsMeanOfEach4x4SeparateChannel_vs16x8(const int16_t* residual, uint32_t* channelA,
                                                               uint32_t* channelB) {
    SadKernelFamily().Get().sumAbsMeanOf4x4TwoChannels(residual, channelA, channelB);
}

// dst = (a + b + 1) >> 1 over geom's rows and columns (four at a time), rows 16 bytes apart.
void MoEstAverage2Blocks(uint8_t* dst, const uint8_t* a, const uint8_t* b, PartGeom geom);

// SAD of cur (16x16, rows 16 apart) against the 16x16 prediction of the macroblock at pos
// from ref at mv, or against the average of the two lists' predictions.
uint32_t MoEstCalRawSad16x16(const uint8_t* cur, Coordinate pos, const Frame* ref, MotionVectors mv);
uint32_t MoEstCalRawSad16x16(const uint8_t* cur, Coordinate pos, const Frame* ref0, MotionVectors mv0,
                             const Frame* ref1, MotionVectors mv1);

}  // namespace moest
}  // namespace h264
