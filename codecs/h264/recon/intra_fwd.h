// The encoder's intra prediction, over the decoder's kernels: the predicted Intra_4x4 and
// Intra_8x8 modes from mode arrays, the neighbour gathering with the standard's
// substitutions, prediction and residual of one mode for 4x4, 8x8, 16x16 and chroma
// blocks, the inverse steps that write prediction plus reconstructed residual into the
// picture being coded, and the choice of a chroma mode by its SAD.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/recon/lossify.h"

namespace h264 {

// The predicted mode of 4x4 block blk (luma4x4BlkIdx) from the modes of the macroblock
// (own) and of its left and upper neighbours (null when not available; 16 entries in
// luma4x4BlkIdx order, kIntraModesNotIntra for inter macroblocks): the smaller of the two
// neighbouring blocks' modes (low four bits), 2 when either is missing or, with
// constrained intra prediction, inter. mb is not read (it may be null).
int MyGetPredictedIntra4x4Pred(int blk, int constrained, const uint8_t* own, const uint8_t* left,
                               const uint8_t* upper, const MacroBlock* mb);
// The same for 8x8 block blk8 (modes kept per 4x4 block, an 8x8 block's in its four).
int MyGetPredictedIntra8x8Pred(int blk8, int constrained, const uint8_t* own, const uint8_t* left,
                               const uint8_t* upper);

// Which neighbours a block may use.
struct IntraAvailability {
    bool left, top, topLeft, topRight;
};

// The gathered edge of a 4x4 or 8x8 block (layout of the decoder's NxN kernels; the 8x8
// one filtered) and the availability it was made with.
struct Intra4x4Pieces {
    uint8_t edge[13];
    IntraAvailability availability;
};
struct Intra8x8Pieces {
    uint8_t edge[25];
    IntraAvailability availability;
    alignas(16) uint8_t prediction[64];
};

void MySetup4x4IntraFwdPrediction(const uint8_t* block, ptrdiff_t stride,
                                  const IntraAvailability* availability, Intra4x4Pieces* pieces);
// prediction (16) and source - prediction (16) of one mode; source rows sourceStride apart.
void MyIntraPredFwdDoOneIntra4x4Luma(const Intra4x4Pieces* pieces, const uint8_t* source,
                                     ptrdiff_t sourceStride, uint8_t* prediction, int16_t* residual,
                                     int mode);
// Predicts the block in the picture from its neighbours and adds the reconstructed
// residual (16, rows of 4), clipped.
void MyIntraPredInv_Intra4x4Luma(uint8_t* block, ptrdiff_t stride, const int16_t* residual,
                                 const IntraAvailability* availability, int mode);

// The filtered edge of an 8x8 block (residual form), and with it the prediction of a mode.
void MySetup8x8IntraFwdPrediction_residual(const uint8_t* block, ptrdiff_t stride,
                                           const IntraAvailability* availability, Intra8x8Pieces* pieces);
void MySetup8x8IntraFwdPrediction_prediction(const uint8_t* block, ptrdiff_t stride,
                                             const IntraAvailability* availability, int mode,
                                             Intra8x8Pieces* pieces);
void MyIntraPredFwdDoOneIntra8x8Luma(const Intra8x8Pieces* pieces, const uint8_t* source,
                                     ptrdiff_t sourceStride, uint8_t* prediction, int16_t* residual,
                                     int mode);
void MyIntraPredInv_Intra8x8Luma(uint8_t* block, ptrdiff_t stride, const int16_t* residual,
                                 const IntraAvailability* availability, int mode);

// Intra_16x16 prediction (mode 0-3) from the neighbours of picture (the macroblock's place
// in the picture being coded) and source minus it: prediction 256, residual 256.
void MyIntraPredFwd(const uint8_t* picture, ptrdiff_t stride, const uint8_t* source, ptrdiff_t sourceStride,
                    uint8_t* prediction, int16_t* residual, bool topAvailable, bool leftAvailable, int mode);
// picture := prediction + residual (16 per row), clipped.
void MyIntraPredInv_Intra16x16(uint8_t* picture, ptrdiff_t stride, const int16_t* residual, bool topAvailable,
                               bool leftAvailable, int mode);

// Chroma, Cb and Cr alternating: prediction and residual 8 rows of 16.
void MyIntraPredFwdUV(const uint8_t* chroma, ptrdiff_t stride, const uint8_t* source, ptrdiff_t sourceStride,
                      uint8_t* prediction, int16_t* residual, bool topAvailable, bool leftAvailable,
                      int mode);
// Tries every chroma mode the neighbours allow, keeping the better one in slot *best of
// the two possibilities (the other holds the one before); returns the chosen mode.
int MyIntraPredFwdGetBestIntraChromaPredModeUV(const uint8_t* chroma, ptrdiff_t stride, const uint8_t* source,
                                               ptrdiff_t sourceStride, bool topAvailable, bool leftAvailable,
                                               bool topLeftAvailable, ChromaPossibility* possibilities,
                                               int* best);
// The macroblock's chroma in its frame (mb->currFrame, at mbX, mbY) := prediction +
// residual, clipped. The third flag is the encoder's left flag again; the left edge is
// used when both are set.
void CalculateMacroblockFromPredictionAndResidual_ChromaIntra(const MacroBlock* mb, const int16_t* residual,
                                                              bool topAvailable, bool leftAvailable,
                                                              bool leftAvailableToo, int mode);

}  // namespace h264
