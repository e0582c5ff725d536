/*
 * Turns a macroblock whose coding mode is settled into levels, header fields and rebuilt samples.
 * The inter path predicts, takes the residual, quantises and rebuilds it, and adds it back in the
 * caller's buffers; the picture changes when one of the store functions is called. The intra path
 * writes straight into the picture: chroma first, because its pattern enters the I_16x16 type,
 * then the mode syntax, then luma from the cached trial. Source and reconstruction share one
 * picture area, so a residual has to be taken before the macroblock is stored. Results travel
 * through the header, predInfo, residual and context hung on the MacroBlock.
 */
#include "codecs/h264/encoder/mb/mb_encode.h"

#include <cstring>

#include "codecs/h264/bitstream/residual_coeff.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/encoder/mb/rd_cost.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/recon/dequant.h"
#include "codecs/h264/recon/intra_decode.h"
#include "codecs/h264/recon/intra_fwd.h"
#include "codecs/h264/recon/lossify.h"

namespace h264 {

namespace {

uint8_t* LumaAt(const FramePixels& p, uint32_t mbX, uint32_t mbY) {
    // The factor 16 covers both directions: with a stride of 1920, macroblock (3, 2) starts at (2
    // * 1920 + 3) * 16 = 61488, which is 32 rows down and 48 bytes in.
    return p.lumaOrigin + (static_cast<ptrdiff_t>(mbY) * p.lumaStride + mbX) * 16;
}
uint8_t* ChromaAt(const FramePixels& p, uint32_t mbX, uint32_t mbY) {
    // A chroma macroblock is 8 rows high but still 16 bytes wide, since each of its 8 columns
    // holds a Cb and a Cr byte; hence 16 across and 8 down.
    return p.chromaOrigin + static_cast<ptrdiff_t>(mbX) * 16 + static_cast<ptrdiff_t>(mbY) * 8 * p.chromaStride;
}

// The row length is fixed at 16 bytes, which fits luma and interleaved chroma alike; only the row
// count differs. Source and destination rows must not overlap, as memcpy requires.
void CopyRows(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int rows) {
    for (int y = 0; y < rows; ++y)
        std::memcpy(dst + y * dstStride, src + y * srcStride, 16);
}

int FieldScanOf(const MacroBlock* mb) {
    return mb->fieldPicFlag != 0 || mb->mbFieldState == 2 ? 1 : 0;
}

// The 8x8 levels (4 blocks of 64 in scan order) as the CAVLC writer reads them: block q's
// list in quadrant q of a 16x16 array.
void StoreLevels8x8ForWriter(const int16_t* blocks, int16_t* levels) {
    for (int q = 0; q < 4; ++q) {
        // Offsets count int16_t entries: block 3 starts at 128 + 8 = 136, row 8 and column 8 of
        // the array. Each memcpy of 16 bytes then moves 8 levels.
        int16_t* to = levels + 128 * (q >> 1) + 8 * (q & 1);
        for (int y = 0; y < 8; ++y)
            std::memcpy(to + 16 * y, blocks + 64 * q + 8 * y, 16);
    }
}

// The sizes come from the trial's arrays, so the residual's DC and AC areas must have at least
// that much room.
void CopyChromaLevels(const ChromaPossibility& p, ResidualCoeff* r) {
    std::memcpy(r->levels + kResidualCbDC, p.dcLevels[0], sizeof p.dcLevels[0]);
    std::memcpy(r->levels + kResidualCrDC, p.dcLevels[1], sizeof p.dcLevels[1]);
    std::memcpy(r->levels + kResidualCb, p.acLevels[0], sizeof p.acLevels[0]);
    std::memcpy(r->levels + kResidualCr, p.acLevels[1], sizeof p.acLevels[1]);
}

inline uint8_t Clip255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A neighbour coded without intra modes: both mode arrays hold the mark.
bool NotIntraCoded(const MacroBlockContext* c) {
    // Both arrays have to be tested, because MbCompIntraCached puts the mark into the second array
    // of an I_16x16 macroblock as well, and that neighbour is intra.
    return c->intraPredModes[0] == kIntraModesNotIntra && c->intraPredModes[16] == kIntraModesNotIntra;
}

// The neighbour's mode array that its own transform size filled.
const uint8_t* ModesOf(const MacroBlockContext* c) {
    // A null context, an unavailable neighbour, passes through as null for the mode predictors to
    // handle.
    if (c == nullptr) return nullptr;
    return c->cabac.transformSize8x8 ? c->intraPredModes + 16 : c->intraPredModes;
}

}  // namespace

void LoadMbFromFrame(const Frame* frame, uint32_t mbX, uint32_t mbY, uint8_t* luma, uint8_t* chroma) {
    const FramePixels& p = frame->pixels;
    CopyRows(luma, 16, LumaAt(p, mbX, mbY), p.lumaStride, 16);
    if (chroma != nullptr) CopyRows(chroma, 16, ChromaAt(p, mbX, mbY), p.chromaStride, 8);
}

void StoreMbToCurrFrame(MacroBlock* mb, const uint8_t* luma, const uint8_t* chroma) {
    const FramePixels& p = mb->currFrame->pixels;
    CopyRows(LumaAt(p, mb->mbX, mb->mbY), p.lumaStride, luma, 16, 16);
    CopyRows(ChromaAt(p, mb->mbX, mb->mbY), p.chromaStride, chroma, 16, 8);
}

void MbCompInterCopyFromSavedReconstructedPixels(MacroBlock* mb) {
    StoreMbToCurrFrame(mb, mb->savedReconLuma, mb->savedReconChroma);
}

int MbCompInterEncodeAndReconstruct(MacroBlock* mb, uint8_t* luma, uint8_t* chroma) {
    MacroBlockHeader* h = mb->header;
    const FramePixels& px = mb->currFrame->pixels;
    const int fieldScan = FieldScanOf(mb);
    const int weighting = mb->scalingMatrixPresent != 0 ? 1 : 0;

    // Residuals 16 entries (32 bytes) a row.
    alignas(16) int16_t lumaResidual[256];
    ChromaPossibility cp;
    // The source descriptor points into the picture itself, so the picture must still hold the
    // source samples here; the prediction goes to the caller's buffers and leaves them intact.
    PixelsForOneMacroblockDescriptor source{LumaAt(px, mb->mbX, mb->mbY), px.lumaStride,
                                            ChromaAt(px, mb->mbX, mb->mbY), px.chromaStride};
    PixelsForOneMacroblockDescriptor prediction{luma, 16, chroma, 16};
    ResidualsForOneMacroblockDescriptor residuals{lumaResidual, 32, cp.residual, 32};
    InterpolationCacheCalculatePredictionThenCalculateResidual(mb, &source, &prediction, &residuals);

    // Receives the rebuilt residual, while the quantised levels go to the residual record for the
    // writer.
    alignas(128) int16_t scratch[256];
    int16_t* levels = mb->residual->levels + kResidualLuma;
    int lumaPattern;
    if (h->transformSize8x8) {
        alignas(16) int16_t blocks[256];
        lumaPattern = LossifyResidualForAMacroblock_LumaInter_8x8Transform(
            lumaResidual, ExpandQP(h->qp), scratch, blocks, fieldScan, weighting, mb->weightsInterLuma8x8);
        // The 4x4 call writes its levels straight into the record; the 8x8 call fills a
        // block-by-block array that has to be rearranged into quadrants first.
        StoreLevels8x8ForWriter(blocks, levels);
    } else {
        lumaPattern = LossifyResidualForAMacroblock_LumaInter(lumaResidual, ExpandQP(h->qp), scratch, levels, fieldScan,
                                                              weighting, mb->weightsInterLuma4x4);
    }
    h->lumaCoded = static_cast<uint8_t>(lumaPattern);
    if (lumaPattern != 0) {
        // The descriptor still points at lumaResidual, so overwriting that buffer makes the final
        // addition use the rebuilt residual in place of the original one.
        std::memcpy(lumaResidual, scratch, sizeof scratch);
    } else {
        residuals.luma = nullptr;  // the prediction is the reconstruction
    }

    if (mb->predInfo->chromaFormatIdc != 0) {
        cp.sliceType = mb->sliceType;
        // Cb and Cr each derive their QP from the luma QP with an offset of their own, so the two
        // can differ.
        cp.qpc[0] = ExpandQP(ScaleInvGetQPcFromQPy(h->qp, h->chromaQpOffset));
        cp.qpc[1] = ExpandQP(ScaleInvGetQPcFromQPy(h->qp, h->secondChromaQpOffset));
        LossifyResidualForAMacroblock_UV(&cp, fieldScan, weighting, mb->weightsInterChroma);
        h->chromaCoded = cp.cbp;
        // With a zero pattern the chroma levels in the record are not written and keep what they
        // held, so chromaCoded must be consulted before they are used.
        if (cp.cbp != 0) {
            residuals.chroma = cp.reconstruction;
            CopyChromaLevels(cp, mb->residual);
        } else {
            residuals.chroma = nullptr;
        }
    } else {
        h->chromaCoded = 0;
        residuals.chroma = nullptr;
    }
    InterpolationCacheAddResidualToPredictionInPlace(mb, &residuals, &prediction);
    return 0;
}

uint8_t EncodeIntraChromaCached(MacroBlock* mb) {
    const MacroBlockHeader* h = mb->header;
    const MbPredInfo* pi = mb->predInfo;
    bool left = mb->ctxA != nullptr;
    bool top = mb->ctxB != nullptr;
    // Under constrained intra prediction a neighbour that was not intra coded counts as
    // unavailable, even though its samples are in the picture.
    if (pi->constrainedIntraPred) {
        if (left && NotIntraCoded(mb->ctxA)) left = false;
        if (top && NotIntraCoded(mb->ctxB)) top = false;
        // A frame macroblock beside a field pair predicts from both of its macroblocks.
        if (left && mb->mbaffFrame && mb->ctxA->fieldDecoding && mb->mbFieldState == 1 && mb->ctxA2 != nullptr &&
            NotIntraCoded(mb->ctxA2))
            left = false;
    }
    const FramePixels& px = mb->currFrame->pixels;
    uint8_t* chroma = ChromaAt(px, mb->mbX, mb->mbY);
    ChromaPossibility cp;
    // The picture serves as both source and neighbour samples, so prediction and residual are
    // taken here, before the reconstruction below overwrites the area.
    MyIntraPredFwdUV(chroma, px.chromaStride, chroma, px.chromaStride, cp.prediction, cp.residual, top, left,
                     pi->intraChromaPredMode);
    cp.sliceType = mb->sliceType;
    cp.qpc[0] = ExpandQP(ScaleInvGetQPcFromQPy(h->qp, h->chromaQpOffset));
    cp.qpc[1] = ExpandQP(ScaleInvGetQPcFromQPy(h->qp, h->secondChromaQpOffset));
    LossifyResidualForAMacroblock_UV(&cp, FieldScanOf(mb), mb->scalingMatrixPresent != 0 ? 1 : 0,
                                     mb->weightsIntraChroma);
    CopyChromaLevels(cp, mb->residual);
    // Takes the same availability flags and mode as the forward prediction; a difference would
    // rebuild from another prediction than the one the residual was measured against.
    CalculateMacroblockFromPredictionAndResidual_ChromaIntra(mb, cp.reconstruction, top, left, left,
                                                             pi->intraChromaPredMode);
    return cp.cbp;
}

int MbCompIntraCached(MacroBlock* mb) {
    MacroBlockHeader* h = mb->header;
    MbPredInfo* pi = mb->predInfo;
    MacroBlockContext* own = mb->ctx;
    const LumaPossibility* chosen = mb->chosenLuma;
    h->chromaCoded = pi->chromaFormatIdc != 0 ? EncodeIntraChromaCached(mb) : 0;

    const uint8_t* left = ModesOf(mb->ctxA);
    const uint8_t* upper = ModesOf(mb->ctxB);
    // The remaining mode skips the predicted value, which the flag already covers, so nine modes
    // fit in 0 to 7. With 2 predicted, chosen mode 1 gives 1 and chosen mode 5 gives 4.
    auto signal = [](int chosenMode, int predicted, uint8_t* flag, uint8_t* rem) {
        if (chosenMode == predicted) {
            *flag = 1;
            *rem = 0;
        } else {
            *flag = 0;
            *rem = static_cast<uint8_t>(chosenMode < predicted ? chosenMode : chosenMode - 1);
        }
    };
    if (h->mbTypeInClass == 0 && !h->transformSize8x8) {
        uint8_t coded = 0;
        for (int b = 0; b < 16; ++b) {
            // The prediction also reads this macroblock's own mode array, so the chosen modes must
            // be in the context before this loop starts.
            const int predicted = MyGetPredictedIntra4x4Pred(b, pi->constrainedIntraPred, own->intraPredModes, left,
                                                             upper, mb);
            signal(own->intraPredModes[b] & 15, predicted, &pi->prevIntra4x4PredModeFlag[b],
                   &pi->remIntra4x4PredMode[b]);
            coded |= chosen->codedFlags[b];
        }
        h->lumaCoded = coded;
        // Mirrors the 4x4 modes into the second array, so a reader of either half finds modes
        // there.
        std::memcpy(own->intraPredModes + 16, own->intraPredModes, 16);
    } else if (h->mbTypeInClass != 0) {
        h->lumaCoded = chosen->codedFlags[0];
        std::memset(own->intraPredModes, 18, 16);
        std::memset(own->intraPredModes + 16, kIntraModesNotIntra, 16);
    } else {
        uint8_t coded = 0;
        uint8_t* modes8 = own->intraPredModes + 16;
        for (int k = 0; k < 4; ++k) {
            const int predicted = MyGetPredictedIntra8x8Pred(k, pi->constrainedIntraPred, modes8, left, upper);
            signal(modes8[4 * k] & 15, predicted, &pi->prevIntra8x8PredModeFlag[k], &pi->remIntra8x8PredMode[k]);
            coded |= chosen->codedFlags[k];
        }
        h->lumaCoded = coded;
        // Neighbours reading the 4x4 array see each 8x8 block's mode in its four blocks.
        for (int k = 0; k < 4; ++k)
            std::memset(own->intraPredModes + 4 * k, modes8[4 * k], 4);
    }
    // ModesOf reads this flag when later macroblocks look at this one as a neighbour, so it has to
    // match the array filled above.
    own->cabac.transformSize8x8 = h->transformSize8x8;

    const FramePixels& px = mb->currFrame->pixels;
    uint8_t* luma = LumaAt(px, mb->mbX, mb->mbY);
    // The cached prediction and residual are summed as int and clipped to 0 to 255, replacing the
    // source luma in the picture.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            luma[y * px.lumaStride + x] = Clip255(chosen->prediction[16 * y + x] + chosen->reconResidual[16 * y + x]);

    if (h->mbTypeInClass != 0) {
        // Folds prediction mode, chroma pattern and luma pattern into one type: mode 2 with chroma
        // 1 and luma 15 gives 1 + 2 + 4 + 12 = 19. With modes 0 to 3 and chroma 0 to 2 the range
        // is 1 to 24, so an I_16x16 type stays nonzero. Both patterns must be final by now.
        int type = (1 + pi->intra16x16PredMode + 4 * h->chromaCoded) & 0xFF;
        if (h->lumaCoded == 15) type += 12;
        h->mbTypeInClass = static_cast<uint8_t>(type);
    } else {
        h->mbTypeInClass = 0;
    }
    InterMbParts::mvd_l01_and_stuff_type* parts = pi->interParts.parts;
    // Runs after the type is final, since the partition modes are set from it; the summary then
    // copies the first partition's mode.
    const int status = Set_mb_part_pred_mode(h->mbClass, h->mbTypeInClass, h->transformSize8x8, parts);
    pi->predSummary = parts[0].predMode;
    return status;
}

}  // namespace h264
