// The version-2 rate controller's QP decisions: I pictures (and P pictures that start a scene),
// P pictures and B pictures, each from virtual-buffer feedback on its type's target, the
// picture's activity, the relative quantiser step table and the limits by bits per pixel and
// picture complexity; and the quantiser search they share.
#pragma once

#include <cstdint>

#include "codecs/h264/encoder/ratecontrol/rate_control2.h"

namespace h264 {

// Relative quantiser step of each QP, about 0.25 x 2^(qp / 6), as the controller stores it.
extern const double nlmqnt1[52];

// The QP of type (0 I, 1 P, 2 B) whose step is nearest the scale (limited to minQp .. minQp + 30
// first; the limited scale is written back), held within maxQpStep of the type's last QP.
void nlin_qnt_picrc(int32_t type, double* stepOut, double* scale, int32_t* qpOut, Rate2* rate);

// The complexity class of the picture (0 .. 17), its column in the limit tables (0 .. 8) and the
// bits-per-pixel class (0 .. 8).
int32_t RcComplexityClass(const Rate2* rate);
int32_t RcComplexityColumn(int32_t complexityClass);
int32_t RcBppClass(const InputParameters2* input, const RcGlobal2* global);
// The bits-per-pixel class of a bits-per-pixel figure.
int32_t RcBppClassOf(double bitsPerPixel);
// The I-picture variance model's QP for complexity class c at b bits per 396 macroblocks, the
// largest I QP and the largest B distance above its reference by class and column.
int32_t RcVarianceModelQp(int32_t complexityClass, double b);
int32_t RcIntraQpLimit(int32_t bppClass, int32_t column);
int32_t RcBDistanceLimit(int32_t bppClass, int32_t column);

// cpb may be null, or of rate and size 0: no buffer, whose caps and slack rules are then skipped.
void I_Frame_SceneChange_Rc2(const InputParameters2* input, const CPB* cpb, Rate2* rate, RcGlobal2* global,
                             int32_t sceneChange, int32_t* qpOut);
void P_FrameRc2(const InputParameters2* input, const CPB* cpb, Rate2* rate, RcGlobal2* global, int32_t unused,
                int32_t* qpOut);
void B_FrameRc2(const InputParameters2* input, const CPB* cpb, Rate2* rate, RcGlobal2* global, int32_t sceneChange,
                int32_t* qpOut);

struct RateControlBuffered {
    // The QP as it is for a deficit of 0 bits or more, else raised by a QP per 1000 bits and one.
    static int32_t SuggestNewQpToFixUnderflow(int32_t qp, int32_t deficit);
};

}  // namespace h264
