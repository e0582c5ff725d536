// The encoder's coding and reconstruction of a settled macroblock: the residual of an inter
// macroblock quantised into the levels the writer codes and rebuilt into caller buffers;
// the saved reconstruction of the chosen inter mode written into the picture; an intra
// macroblock finished from its cached luma trial (mode signalling, reconstruction, its
// chroma coded and rebuilt in place); and the pixel movers between a picture and
// contiguous macroblock buffers (luma 16 rows of 16 bytes, chroma 8 rows of 16 with Cb and
// Cr alternating).
//
// The picture is coded in place: each macroblock's reconstruction replaces its source area
// once it is settled, so later macroblocks predict from what a decoder rebuilds.
#pragma once

#include <cstdint>

namespace h264 {

struct Frame;
struct MacroBlock;

// The macroblock's luma (and chroma, when chroma is not null) out of the picture.
void LoadMbFromFrame(const Frame* frame, uint32_t mbX, uint32_t mbY, uint8_t* luma, uint8_t* chroma);
// Both buffers into mb->currFrame at the macroblock.
void StoreMbToCurrFrame(MacroBlock* mb, const uint8_t* luma, const uint8_t* chroma);
// mb->savedReconLuma and savedReconChroma into the picture.
void MbCompInterCopyFromSavedReconstructedPixels(MacroBlock* mb);

// Predicts the inter macroblock into luma and chroma (contiguous buffers), quantises its
// residual (the header's transform flag picks 8x8 or 4x4 luma) into mb->residual and the
// header's coded-block patterns, and leaves the reconstruction in the buffers. 0.
int MbCompInterEncodeAndReconstruct(MacroBlock* mb, uint8_t* luma, uint8_t* chroma);

// Finishes an intra macroblock from mb->chosenLuma and the modes in its context: chroma
// coded and rebuilt, the prediction-mode syntax, the luma reconstruction into the picture,
// the I_16x16 mb_type and the partition's mode. The result of Set_mb_part_pred_mode.
int MbCompIntraCached(MacroBlock* mb);
// Codes and rebuilds the intra macroblock's chroma in place; the chroma pattern (0-2).
uint8_t EncodeIntraChromaCached(MacroBlock* mb);

}  // namespace h264
