// Motion-compensated prediction of H.264 inter macroblocks: per partition from the
// references of the macroblock's lists (frames, fields of field pictures, and fields of
// frames for the field macroblocks of MBAFF frames), luma at quarter and chroma at eighth
// samples, default, explicit or implicit weighting, then the residual added with clipping
// at the macroblock's frame or field rows. The encoder's forms predict into buffers,
// subtract the source or add a residual in place.
//
// Reference sample positions are clamped to the picture as the standard clamps them,
// whatever the vector: rows through the kernels' row pointers, columns through the
// picture's replicated border, which the reference's interpolation cache fills on demand
// (InterpolationCacheEnsureFilled).
#pragma once

#include <cstddef>
#include <cstdint>

namespace h264 {

struct Frame;
struct MacroBlock;

// A reference picture as one prediction reads it: row 0 and the row step of its luma and
// interleaved chroma in the addressing in use (a frame, or one field), its size in luma
// samples, and its parity (-1 a frame, 0 top field, 1 bottom field).
struct InterReference {
    const uint8_t* luma;
    ptrdiff_t lumaStride;
    const uint8_t* chroma;
    ptrdiff_t chromaStride;
    int width;
    int height;
    int parity;
};

// Fills the border columns of the reference's rows for the addressing named by parity
// (-1 every row, 0 or 1 the rows of that field) unless its caches say they are filled, and
// describes the reference. Safe to call from several threads at once: the fill runs under
// the mutex of the frame's first cache, and a reader proceeds only once the fill it needs
// is published. False (nothing filled) when the frame has no pixels or no cache.
bool InterpolationCacheEnsureFilled(Frame* frame, int parity, InterReference* out);

// For a frame picture decoded on a frame thread, which fills its own border columns as its rows
// become final (InterpolationFillBorderRows, before it publishes them): marks its caches filled, so
// that no reader fills them from rows still decoding. False (nothing marked) for a field record, a
// frame without caches or storage that cannot hold the borders.
bool InterpolationCacheMarkFilledAhead(Frame* frame);
// Fills the border columns of macroblock rows firstMbRow .. endMbRow - 1 of a frame's planes.
struct FramePixels;
void InterpolationFillBorderRows(const FramePixels& pixels, uint32_t firstMbRow, uint32_t endMbRow);

// Block geometry of the encoder's luma prediction.
struct PartGeom {
    uint32_t width;   // 4, 8 or 16
    uint32_t height;  // 4, 8 or 16
};

// The encoder's view of one macroblock's pixels and residuals (strides in samples for
// pixels, in bytes for residuals; a null pointer: that plane is left out).
struct PixelsForOneMacroblockDescriptor {
    uint8_t* luma;
    ptrdiff_t lumaStride;
    uint8_t* chroma;  // interleaved Cb/Cr, 16 bytes by 8 rows
    ptrdiff_t chromaStride;
};
struct ResidualsForOneMacroblockDescriptor {
    int16_t* luma;
    ptrdiff_t lumaStrideBytes;
    int16_t* chroma;  // interleaved Cb/Cr, 16 entries by 8 rows
    ptrdiff_t chromaStrideBytes;
};

// ---- One block ----------------------------------------------------------------------------

// The luma prediction of a width x height block whose integer position in the reference
// is (x, y) plus the vector's integer part, at the vector's fractional position; out rows
// step outStride. Any position: reads are clamped. Sizes other than 4, 8 and 16 write
// nothing.
void PredictLumaBlock(const InterReference& ref, int x, int y, int mvx, int mvy, int width, int height,
                      uint8_t* out, ptrdiff_t outStride);
// Where the prediction of that block at a whole-sample vector (both fractions 0) lies in
// the reference itself, rows ref.lumaStride apart, when every row it copies is inside the
// picture: PredictLumaBlock would copy exactly these samples (the columns clamped as it
// clamps them, border columns included). Null for a fractional vector, a block reaching
// above or below the picture, or a size other than 4, 8 and 16.
inline const uint8_t* LumaWholeSampleBlockInPlace(const InterReference& ref, int x, int y, int mvx, int mvy,
                                                  int width, int height) {
    if (((mvx | mvy) & 3) != 0 || (width != 4 && width != 8 && width != 16) ||
        (height != 4 && height != 8 && height != 16))
        return nullptr;
    // PredictLumaBlock's clamp of the column; the rows are the block's own when all are inside.
    const int xMin = -(width + 2), xMax = ref.width + 1, xRaw = x + (mvx >> 2);
    const int xInt = xRaw < xMin ? xMin : (xRaw > xMax ? xMax : xRaw);
    const int yInt = y + (mvy >> 2);
    if (yInt < 0 || yInt + height > ref.height) return nullptr;
    return ref.luma + static_cast<ptrdiff_t>(yInt) * ref.lumaStride + xInt;
}
// The chroma prediction (interleaved) of a block of width x height chroma samples at chroma
// position (x, y), with a chroma vector in eighth samples (sizes 2, 4 or 8).
void PredictChromaBlock(const InterReference& ref, int x, int y, int mvx, int mvy, int width, int height,
                        uint8_t* out, ptrdiff_t outStride);

// ---- The decoder's macroblock forms -----------------------------------------------------------

// Predicts every partition of the macroblock from its decoded motion (the descriptors of
// its context, or of its prediction info when the context has none), adds the residuals
// that are given (luma 16x16, chroma 8 rows of 16 interleaved entries, 16-bit) and writes
// the result into the current frame. The frame form serves frame macroblocks, the field
// form macroblocks of field pictures and field macroblocks of MBAFF frames. A reference
// that the lists do not hold predicts mid-grey. 0.
int InterpolationCacheCalculatePredictionThenAddResidual(const MacroBlock* mb, int16_t* lumaResidual,
                                                         int16_t* chromaResidual);
int InterpolationCacheCalculatePredictionThenAddResidual_FieldPic(const MacroBlock* mb, int16_t* lumaResidual,
                                                                  int16_t* chromaResidual);
// Where those forms write the macroblock: its top-left luma and chroma samples in the
// current frame and the row steps (two frame rows for a field macroblock). False, nothing
// written, when the frame has no pixels or the macroblock lies outside them.
bool InterpolationCacheTargetOf(const MacroBlock* mb, bool fieldForm, PixelsForOneMacroblockDescriptor* out);
// The forms above without residuals (in the field form when fieldForm), finding the place
// once: the macroblock's prediction written there (when it has prediction info) and the
// place given as InterpolationCacheTargetOf gives it. False, nothing written, where that
// gives false.
bool InterpolationCachePredictInPicture(const MacroBlock* mb, bool fieldForm,
                                        PixelsForOneMacroblockDescriptor* at);

// ---- The encoder's forms ------------------------------------------------------------------------
// The encoder keeps each field of a field picture in planes of its own: the forms below read
// every reference as a frame, and a macroblock of a field picture (fieldPicFlag) moves its
// chroma vectors by the standard's offset between fields of different parity (the
// references' codedParity against bottomFieldFlag).

// Luma prediction of a block of geom at macroblock (mbX, mbY) plus (blkX, blkY) samples,
// displaced by mv (quarter samples), from the reference's frame; out rows 16 bytes apart.
void InterpolationCacheCalculateALumaPart(const Frame* ref, const short* mv, uint32_t mbX, uint32_t mbY,
                                          uint32_t blkX, uint32_t blkY, PartGeom geom, uint8_t* out);
// The macroblock's prediction into the given 16x16 luma and 16x8 chroma buffers plus the
// residuals when given (null residuals: the prediction alone).
int InterpolationCacheCalculatePredictionThenAddResidual(const MacroBlock* mb, int16_t* lumaResidual,
                                                         int16_t* chromaResidual, uint8_t* lumaOut,
                                                         uint8_t* chromaOut);
// residual = source - prediction. This form takes the source from the macroblock's place in
// its current frame and writes luma 16x16 and chroma 16x8 (16 entries per row).
int InterpolationCacheCalculatePredictionThenCalculateResidual(const MacroBlock* mb, int16_t* luma,
                                                               int16_t* chroma);
// This form takes the source from `source`, keeps the prediction in `prediction` and writes
// the residuals where `residuals` says.
int InterpolationCacheCalculatePredictionThenCalculateResidual(
    const MacroBlock* mb, const PixelsForOneMacroblockDescriptor* source,
    const PixelsForOneMacroblockDescriptor* prediction, const ResidualsForOneMacroblockDescriptor* residuals);
// pixels += residuals, clipped to 0-255, for each plane whose residual pointer is set.
void InterpolationCacheAddResidualToPredictionInPlace(const MacroBlock* mb,
                                                      const ResidualsForOneMacroblockDescriptor* residuals,
                                                      const PixelsForOneMacroblockDescriptor* pixels);

}  // namespace h264
