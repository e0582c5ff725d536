/*
 * Builds intra predictions and residuals for trying out modes, and adds a residual back onto the
 * prediction of a chosen one. The 4x4 and 8x8 setup functions gather a block's edge samples once,
 * after which the forward functions can test several modes on the same record; the inverse
 * functions gather the edges themselves and write the result into the picture. The 16x16 luma and
 * chroma kernels predict in place, so they run in a WorkArea and the forward functions leave the
 * picture unchanged. Nothing is kept between calls except what the caller holds.
 */
#include "codecs/h264/recon/intra_fwd.h"

#include <cstdlib>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/dsp/intra_pred.h"

namespace h264 {

namespace {

// Bits 0 and 2 of the block index give the column, bits 1 and 3 the row: block 9 lies at column 1,
// row 2.
inline int BlockX(int blk) {
    return ((blk >> 2) & 1) * 2 + (blk & 1);
}
inline int BlockY(int blk) {
    return ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
}
// Goes back from position to index: column 1, row 2 gives 8 + 0 + 0 + 1 = 9.
inline int BlockIndex(int bx, int by) {
    return 8 * (by >> 1) + 4 * (bx >> 1) + 2 * (by & 1) + (bx & 1);
}

inline uint8_t Clip255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// -1 for a missing neighbour, else its mode (low four bits; an inter macroblock's 0x22
// reads as DC, or as missing under constrained intra prediction).
int NeighbourMode(const uint8_t* modes, int entry, int constrained) {
    if (modes == nullptr) return -1;
    // The whole byte is compared before masking, since 0x22 & 15 is 2 and would pass for a real DC
    // mode.
    if (constrained && modes[entry] == 0x22) return -1;
    return modes[entry] & 15;
}

// The lower mode wins, but if either side is missing the prediction is DC (2).
int Smaller(int a, int b) {
    if (a < 0 || b < 0) return 2;
    return a < b ? a : b;
}

// The NxN kernel for a mode, DC by what is available.
int NxNKernel(int mode, const IntraAvailability& a) {
    // Directional modes pass through without an availability check, so the caller has to offer
    // only modes whose edges exist; missing samples would count as 128.
    if (mode != kPredNxNDC) return mode;
    if (a.left && a.top) return kPredNxNDC;
    if (a.left) return kPredNxNDCLeft;
    if (a.top) return kPredNxNDCTop;
    return kPredNxNDC128;
}

// Fills 13 bytes: the left column from bottom to top, the corner, four samples above and four
// above right. Picture memory of a neighbour flagged as missing is not read.
void Gather4x4(const uint8_t* block, ptrdiff_t s, const IntraAvailability& a, uint8_t* edge) {
    std::memset(edge, 128, 13);
    if (a.left)
        for (int y = 0; y < 4; ++y)
            edge[3 - y] = block[y * s - 1];
    if (a.topLeft) edge[4] = block[-s - 1];
    if (a.top) {
        std::memcpy(edge + 5, block - s, 4);
        if (a.topRight) {
            std::memcpy(edge + 9, block - s + 4, 4);
        } else {
            // Repeats the last sample above when the block above right cannot be used.
            std::memset(edge + 9, edge[8], 4);
        }
    }
}

// Collects 25 raw samples in the same order, 8 left, the corner and 16 above, then leaves the
// smoothed version in edge.
void Gather8x8(const uint8_t* block, ptrdiff_t s, const IntraAvailability& a, uint8_t* edge) {
    uint8_t raw[25];
    std::memset(raw, 128, sizeof raw);
    if (a.left)
        for (int y = 0; y < 8; ++y)
            raw[7 - y] = block[y * s - 1];
    if (a.topLeft) raw[8] = block[-s - 1];
    if (a.top) {
        std::memcpy(raw + 9, block - s, 8);
        if (a.topRight) {
            std::memcpy(raw + 17, block - s + 8, 8);
        } else {
            std::memset(raw + 17, raw[16], 8);
        }
    }
    // The filter reads raw and writes edge, so the copy supplies a value for any entry it does not
    // write.
    std::memcpy(edge, raw, 25);
    FilterIntra8x8Edge(raw, edge, a.left, a.top, a.topLeft);
}

// The prediction is packed with n samples per row, while the source has its own stride.
// Differences lie between -255 and 255, so they fit 16 bits.
void Difference(const uint8_t* source, ptrdiff_t sourceStride, const uint8_t* prediction, int n,
                int16_t* residual) {
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            residual[y * n + x] = static_cast<int16_t>(source[y * sourceStride + x] - prediction[y * n + x]);
}

// The sum is formed as int before clipping, so a large residual cannot wrap: 250 + 20 gives 255,
// and 5 - 9 gives 0.
void AddClipped(uint8_t* dst, ptrdiff_t stride, const uint8_t* prediction, int predStride,
                const int16_t* residual, int residualStride, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dst[y * stride + x] = Clip255(prediction[y * predStride + x] + residual[y * residualStride + x]);
}

// A work area holding a block's edges so that the in-place kernels predict there without
// touching the picture: rows of 48 bytes, the block at row 1, column 16.
struct WorkArea {
    // 17 rows are the row above plus up to 16 block rows. The block starts at byte 64, which keeps
    // it 16-byte aligned and leaves room on its left for the edge columns.
    alignas(16) uint8_t bytes[17 * 48];
    uint8_t* Block() { return bytes + 48 + 16; }
    // The row above and the left columns (leftBytes wide) of an area width x rows in the
    // picture, each only when available, and the corner above-left only when the prediction
    // reads it: a neighbour that is not available may belong to a slice another thread is
    // coding.
    void Load(const uint8_t* picture, ptrdiff_t stride, int width, int rows, int leftBytes, bool top, bool left,
              bool corner) {
        // Samples not loaded below stay at 128, so a kernel never sees uninitialised bytes.
        std::memset(bytes, 128, sizeof bytes);
        if (top) std::memcpy(Block() - 48, picture - stride, width);
        if (top && left && corner) std::memcpy(Block() - 48 - leftBytes, picture - stride - leftBytes, leftBytes);
        if (left)
            for (int y = 0; y < rows; ++y)
                std::memcpy(Block() + 48 * y - leftBytes, picture + y * stride - leftBytes, leftBytes);
    }
};

int Kernel16x16(int mode, bool top, bool left) {
    if (mode != kPred16x16DC) return mode;
    if (top && left) return kPred16x16DC;
    if (left) return kPred16x16DCLeft;
    if (top) return kPred16x16DCTop;
    return kPred16x16DC128;
}

int KernelChroma(int mode, bool top, bool left) {
    if (mode != kPredChromaDC) return mode;
    if (top && left) return kPredChromaDC;
    if (left) return kPredChromaDCLeft;
    if (top) return kPredChromaDCTop;
    return kPredChromaDC128;
}

// The corner is loaded for plane mode only. The finished block is then packed from rows of 48
// bytes into rows of 16.
void Predict16x16(const uint8_t* picture, ptrdiff_t stride, bool top, bool left, int mode,
                  uint8_t* prediction) {
    WorkArea w;
    w.Load(picture, stride, 16, 16, 1, top, left, mode == kPred16x16Plane);
    IntraPredFamily().Get().pred16x16[Kernel16x16(mode, top, left)](w.Block(), 48);
    for (int y = 0; y < 16; ++y)
        std::memcpy(prediction + 16 * y, w.Block() + 48 * y, 16);
}

void PredictChroma(const uint8_t* chroma, ptrdiff_t stride, bool top, bool left, int mode,
                   uint8_t* prediction) {
    WorkArea w;
    // The left edge is two bytes wide because each chroma position is a Cb, Cr pair; eight pairs
    // make the width of 16.
    w.Load(chroma, stride, 16, 8, 2, top, left, mode == kPredChromaPlane);
    IntraPredFamily().Get().predChroma[KernelChroma(mode, top, left)](w.Block(), 48);
    for (int y = 0; y < 8; ++y)
        std::memcpy(prediction + 16 * y, w.Block() + 48 * y, 16);
}

}  // namespace

// own must already hold the modes of the blocks before blk. A null left or upper means that
// neighbour is missing and makes the result DC.
int MyGetPredictedIntra4x4Pred(int blk, int constrained, const uint8_t* own, const uint8_t* left,
                               const uint8_t* upper, const MacroBlock*) {
    const int bx = BlockX(blk), by = BlockY(blk);
    const int a =
        bx > 0 ? own[BlockIndex(bx - 1, by)] & 15 : NeighbourMode(left, BlockIndex(3, by), constrained);
    const int b =
        by > 0 ? own[BlockIndex(bx, by - 1)] & 15 : NeighbourMode(upper, BlockIndex(bx, 3), constrained);
    return Smaller(a, b);
}

int MyGetPredictedIntra8x8Pred(int blk8, int constrained, const uint8_t* own, const uint8_t* left,
                               const uint8_t* upper) {
    // For the outer columns and rows the neighbour's entry stands for an 8x8 block: blocks 0 and 2
    // read left entries 5 and 13, blocks 0 and 1 read upper entries 10 and 14.
    const int a =
        (blk8 & 1) ? own[4 * (blk8 - 1)] & 15 : NeighbourMode(left, 4 * (blk8 + 1) + 1, constrained);
    const int b =
        (blk8 & 2) ? own[4 * (blk8 - 2)] & 15 : NeighbourMode(upper, 4 * (blk8 + 2) + 2, constrained);
    return Smaller(a, b);
}

// Call this once per block, after its neighbours are reconstructed. The record keeps copies of the
// samples and flags, so later picture changes do not affect it.
void MySetup4x4IntraFwdPrediction(const uint8_t* block, ptrdiff_t stride,
                                  const IntraAvailability* availability, Intra4x4Pieces* pieces) {
    Gather4x4(block, stride, *availability, pieces->edge);
    pieces->availability = *availability;
}

// Needs pieces filled by the setup call. It only reads them, so it can be called once per
// candidate mode; prediction and residual are packed 4x4 blocks.
void MyIntraPredFwdDoOneIntra4x4Luma(const Intra4x4Pieces* pieces, const uint8_t* source,
                                     ptrdiff_t sourceStride, uint8_t* prediction, int16_t* residual,
                                     int mode) {
    IntraPredFamily().Get().pred4x4[NxNKernel(mode, pieces->availability)](prediction, 4, pieces->edge);
    Difference(source, sourceStride, prediction, 4, residual);
}

// block is both the source of the edges and the destination. The prediction goes into a local
// buffer first, and the picture is written only in the last step.
void MyIntraPredInv_Intra4x4Luma(uint8_t* block, ptrdiff_t stride, const int16_t* residual,
                                 const IntraAvailability* availability, int mode) {
    Intra4x4Pieces pieces;
    MySetup4x4IntraFwdPrediction(block, stride, availability, &pieces);
    uint8_t prediction[16];
    IntraPredFamily().Get().pred4x4[NxNKernel(mode, *availability)](prediction, 4, pieces.edge);
    AddClipped(block, stride, prediction, 4, residual, 4, 4, 4);
}

void MySetup8x8IntraFwdPrediction_residual(const uint8_t* block, ptrdiff_t stride,
                                           const IntraAvailability* availability, Intra8x8Pieces* pieces) {
    Gather8x8(block, stride, *availability, pieces->edge);
    pieces->availability = *availability;
}

// Extends the residual setup by predicting one mode straight away into pieces->prediction.
void MySetup8x8IntraFwdPrediction_prediction(const uint8_t* block, ptrdiff_t stride,
                                             const IntraAvailability* availability, int mode,
                                             Intra8x8Pieces* pieces) {
    MySetup8x8IntraFwdPrediction_residual(block, stride, availability, pieces);
    IntraPredFamily().Get().pred8x8[NxNKernel(mode, *availability)](pieces->prediction, 8, pieces->edge);
}

// Predicts into the caller's buffer and leaves pieces->prediction alone, so one setup serves
// several modes.
void MyIntraPredFwdDoOneIntra8x8Luma(const Intra8x8Pieces* pieces, const uint8_t* source,
                                     ptrdiff_t sourceStride, uint8_t* prediction, int16_t* residual,
                                     int mode) {
    IntraPredFamily().Get().pred8x8[NxNKernel(mode, pieces->availability)](prediction, 8, pieces->edge);
    Difference(source, sourceStride, prediction, 8, residual);
}

// Reuses the setup that also predicts, then adds the residual from pieces.prediction, clipped to 0
// to 255.
void MyIntraPredInv_Intra8x8Luma(uint8_t* block, ptrdiff_t stride, const int16_t* residual,
                                 const IntraAvailability* availability, int mode) {
    Intra8x8Pieces pieces;
    MySetup8x8IntraFwdPrediction_prediction(block, stride, availability, mode, &pieces);
    AddClipped(block, stride, pieces.prediction, 8, residual, 8, 8, 8);
}

// picture points at the macroblock's own top-left sample; its edges are read from the row above
// and the column to the left.
void MyIntraPredFwd(const uint8_t* picture, ptrdiff_t stride, const uint8_t* source, ptrdiff_t sourceStride,
                    uint8_t* prediction, int16_t* residual, bool topAvailable, bool leftAvailable, int mode) {
    Predict16x16(picture, stride, topAvailable, leftAvailable, mode, prediction);
    Difference(source, sourceStride, prediction, 16, residual);
}

// The residual is packed 16 values per row, in raster order rather than by 4x4 block.
void MyIntraPredInv_Intra16x16(uint8_t* picture, ptrdiff_t stride, const int16_t* residual, bool topAvailable,
                               bool leftAvailable, int mode) {
    uint8_t prediction[256];
    Predict16x16(picture, stride, topAvailable, leftAvailable, mode, prediction);
    AddClipped(picture, stride, prediction, 16, residual, 16, 16, 16);
}

// Prediction and residual keep Cb and Cr interleaved, 16 values in each of 8 rows.
void MyIntraPredFwdUV(const uint8_t* chroma, ptrdiff_t stride, const uint8_t* source, ptrdiff_t sourceStride,
                      uint8_t* prediction, int16_t* residual, bool topAvailable, bool leftAvailable,
                      int mode) {
    PredictChroma(chroma, stride, topAvailable, leftAvailable, mode, prediction);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            residual[16 * y + x] =
                static_cast<int16_t>(source[y * sourceStride + x] - prediction[16 * y + x]);
}

// Tries the modes whose edges exist and keeps the one with the smallest sum of absolute
// differences. The caller provides two slots; best receives the index of the winning one, and the
// mode is returned. DC needs no neighbour, so there is always a winner.
int MyIntraPredFwdGetBestIntraChromaPredModeUV(const uint8_t* chroma, ptrdiff_t stride, const uint8_t* source,
                                               ptrdiff_t sourceStride, bool topAvailable, bool leftAvailable,
                                               bool topLeftAvailable, ChromaPossibility* possibilities,
                                               int* best) {
    int chosen = -1;
    int slot = 0;
    for (int mode = 0; mode < 4; ++mode) {
        const bool allowed = mode == kPredChromaDC || (mode == kPredChromaHorizontal && leftAvailable) ||
                             (mode == kPredChromaVertical && topAvailable) ||
                             (mode == kPredChromaPlane && topAvailable && leftAvailable && topLeftAvailable);
        if (!allowed) continue;
        // The candidate goes into the slot that does not hold the best so far.
        const int into = chosen < 0 ? 0 : 1 - slot;
        ChromaPossibility& p = possibilities[into];
        MyIntraPredFwdUV(chroma, stride, source, sourceStride, p.prediction, p.residual, topAvailable,
                         leftAvailable, mode);
        uint32_t sad = 0;
        for (int i = 0; i < 128; ++i)
            sad += static_cast<uint32_t>(std::abs(p.residual[i]));
        p.sad = sad;
        p.mode = static_cast<uint8_t>(mode);
        // A strict comparison lets the lower mode number win a tie. With the best in slot 0, a
        // better candidate in slot 1 makes slot 0 the next one to be overwritten.
        if (chosen < 0 || sad < possibilities[slot].sad) {
            slot = into;
            chosen = mode;
        }
    }
    *best = slot;
    return chosen;
}

void CalculateMacroblockFromPredictionAndResidual_ChromaIntra(const MacroBlock* mb, const int16_t* residual,
                                                              bool topAvailable, bool leftAvailable,
                                                              bool leftAvailableToo, int mode) {
    const FramePixels& px = mb->currFrame->pixels;
    // Addresses rows as in a frame picture: 8 chroma rows per macroblock row at the full stride,
    // and 16 bytes per macroblock across. mb->currFrame must be set.
    uint8_t* chroma = px.chromaOrigin + 8 * static_cast<ptrdiff_t>(mb->mbY) * px.chromaStride + 16 * mb->mbX;
    uint8_t prediction[128];
    // The left edge is used only when both left flags are true.
    PredictChroma(chroma, px.chromaStride, topAvailable, leftAvailable && leftAvailableToo, mode, prediction);
    AddClipped(chroma, px.chromaStride, prediction, 16, residual, 16, 16, 8);
}

}  // namespace h264
