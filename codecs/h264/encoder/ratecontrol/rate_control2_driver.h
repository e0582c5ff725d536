// The version-2 rate controller's entry before each picture: the frame-rate tracking, the
// scene-change flag, the QP offset from the motion hint, the group-of-pictures plan and the bit
// targets of the three picture types, and the picture's spatial activity; then the QP decision
// of the picture's type (rate_control2_qp.h), which leaves the picture's QP in image->qp.
#pragma once

#include <cstdint>

#include "codecs/h264/encoder/ratecontrol/rate_control2.h"

namespace h264 {

// input, image, rate and global are the controller's records; the frame pipeline has set the
// picture type and the picture's own rates. cpb may be null (no buffer configured: no cap and
// no buffer terms); earliest (may be null) is the earliest uncoded non-reference picture.
void RateandQualityController2(InputParameters2* input, ImageParameters2* image, const uint8_t* luma, int32_t stride,
                               Rate2* rate, RcGlobal2* global, ThreadedBatch* pool, const CPB* cpb,
                               const Frame* picture, const Frame* earliest);

// The QP offset from the motion hint (step 4), -3 .. 5, for a picture whose newer-window average
// is h, against the smoothed hint p, at CPB emptiness e per cent (its complement f).
int32_t MotionHintQpOffset(int64_t h, int64_t p, int64_t e, int64_t f, int32_t avgNonIntraBits, int32_t pictureBudget);

}  // namespace h264
