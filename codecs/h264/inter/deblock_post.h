// Post-processing: the display filter of streams coded without the loop filter. With it on
// (a tagged stream and a '2vuy' destination, picture_decode.h), each picture is deblocked
// as the standard filter deblocks by default (every edge, offsets 0) in a copy of its
// planes, row by row as the rows become ready, and the copy is written into the
// destination as '2vuy' through the output kernels (gamma, BT.709 to BT.601, dither for
// variant 1). The frame's own planes, which later pictures predict from, stay as decoded.
//
// A row's last lines change again when the row below filters its top edge (three lines,
// six frame lines for field macroblocks of MBAFF frames), so they are written out only
// after that row is filtered: there are no seams between rows. The dither's pattern runs on
// from row pair to row pair, so a dithered picture is written whole after its last row.
#pragma once

#include <cstdint>

namespace h264 {

struct LoopFilterInfo;
struct FramePixels;
struct DeblockPicture;

struct DisplayFilter {
    uint8_t* luma;  // the copy: the picture's lines (a field's in field pictures)
    uint8_t* chroma;
    int32_t lumaStride, chromaStride;
    uint32_t lines;    // luma lines the copy holds
    uint32_t written;  // lines of the picture already written out
};

// Copies rows first .. end - 1 (macroblock addresses of whole rows, in order) into the
// display copy, filters them there and writes out every line no later row changes.
// 0, or kErrMemFull when the copy cannot be made (nothing written).
int DisplayFilter_FilterRows(LoopFilterInfo* lf, const FramePixels* pixels, const DeblockPicture* picture,
                             uint32_t first, uint32_t end);
void DisplayFilter_Dispose(DisplayFilter* filter);

}  // namespace h264
