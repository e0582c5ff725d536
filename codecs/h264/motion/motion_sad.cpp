/*
 * Predicts a whole 16x16 macroblock from one reference, or from two with their rounded average,
 * and measures its SAD against the current samples. Blocks are packed with rows 16 bytes apart,
 * the layout the averaging indexes by.
 */
#include "codecs/h264/motion/motion_sad.h"

#include "codecs/h264/inter/interpolation.h"

namespace h264::moest {

void MoEstAverage2Blocks(uint8_t* dst, const uint8_t* a, const uint8_t* b, PartGeom geom) {
    // Columns are handled in fours, so the width is rounded down to a multiple of 4 and capped at
    // 16.
    const uint32_t width = geom.width > 16 ? 16 : geom.width & ~3u;
    const uint32_t height = geom.height > 16 ? 16 : geom.height;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; x += 4)
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t i = 16 * y + x + k;
                // Halves round up: 10 and 13 give 24 >> 1 = 12. Each sample is read before its own
                // index is written, so dst may be the same block as a or b.
                dst[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
            }
}

namespace {

void Predict16x16(const Frame* ref, MotionVectors mv, Coordinate pos, uint8_t* out) {
    const short v[2] = {mv.x, mv.y};
    InterpolationCacheCalculateALumaPart(ref, v, pos.x, pos.y, 0, 0, PartGeom{16, 16}, out);
}

}  // namespace

uint32_t MoEstCalRawSad16x16(const uint8_t* cur, Coordinate pos, const Frame* ref, MotionVectors mv) {
    alignas(16) uint8_t pred[256];
    Predict16x16(ref, mv, pos, pred);
    return CalSAD_vu8_16x16(cur, pred);
}

uint32_t MoEstCalRawSad16x16(const uint8_t* cur, Coordinate pos, const Frame* ref0, MotionVectors mv0,
                             const Frame* ref1, MotionVectors mv1) {
    alignas(16) uint8_t pred0[256], pred1[256];
    Predict16x16(ref0, mv0, pos, pred0);
    Predict16x16(ref1, mv1, pos, pred1);
    MoEstAverage2Blocks(pred0, pred0, pred1, PartGeom{16, 16});
    return CalSAD_vu8_16x16(cur, pred0);
}

}  // namespace h264::moest
