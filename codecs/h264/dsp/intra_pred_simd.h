// The vector intra prediction kernels, by instruction set: entries left null keep the
// plain kernel. Only the intra prediction family's table reads these.
#pragma once

#include "codecs/h264/dsp/intra_pred.h"

namespace h264 {

struct IntraPredSimd {
    Pred16x16Kernel pred16x16[kPred16x16Count];
    PredChromaKernel predChroma[kPredChromaCount];
    PredNxNKernel pred8x8[kPredNxNCount];
    FilterEdgeKernel filter8x8Edge;
};

IntraPredSimd IntraPredSse2();
IntraPredSimd IntraPredAvx2();

}  // namespace h264
