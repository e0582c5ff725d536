// The animation decompressor's services on coded lines that draw nothing: the hit test (is a point drawn by
// the frame, or which 'imap' value lies under it), the changed-pixel mask (every pixel a frame draws marked
// in a 1-bit bitmap) and the run mask (a 1-bit clip bitmap as runs, which the Clip procedures follow).
//
// A run mask is a row of records and a final 0xFFFF; a record is a repeat count (equal bitmap rows it stands
// for), run lengths alternating off and on from an off run (of length 0 when the row starts on), the last run
// one pixel longer than the row (or an extra on run of 1 after a closing off run), then 0xFFFF.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"
#include "host/graphics/graphics.h"

// Where a frame's parts lie: the chunk walk over `size` bytes (the data size when known, else the frame's
// own chunk sizes bound it). kErrCodecBadData for a chunk word whose size is below 4 or runs past `size`,
// or a picture chunk shorter than its header.
struct RLEFramePieces {
    const UInt8* picture = nullptr;  // the picture chunk
    size_t pictureSize = 0;          // its bytes within the data
    const UInt8* map = nullptr;      // the first 'imap' chunk's map picture, or null
    size_t mapSize = 0;
};
VYStatus RLEFindPieces(const UInt8* data, size_t size, RLEFramePieces* pieces);

// Header of a picture chunk of `size` bytes: header length, start line, line count (0: `height`) and where
// its lines begin. kErrCodecBadData when the header does not fit.
struct RLEPictureHeader {
    int32_t startLine = 0;
    int32_t lineCount = 0;
    size_t linesOffset = 0;
};
VYStatus RLEReadPictureHeader(const UInt8* picture, size_t size, int32_t height, RLEPictureHeader* header);

// The hit test of frame `data` (`size` bytes, or SIZE_MAX when unknown) of the description's depth and
// height at (v, h): 0 or 1 for 16, 24 and 32 bits, the 8-bit value for 8-bit frames and frames with a
// map, 0 where nothing is coded. kErrCodecUnimplemented for other depths (the grey ones too).
VYStatus RLEHitTest(const UInt8* data, size_t size, int16_t depth, int32_t height, int32_t v, int32_t h,
                 UInt8* hit);

// Marks in `mask` (a 1-bit bitmap whose bounds give its rows and width) every pixel that the `lineCount`
// lines from `lines` (no more than `budget` bytes) cover with a run, from mask row `startLine`; bits set
// before stay. Depths 16, 24 and 32 only (others mark nothing).
void RLEMarkChangedPixels(const UInt8* lines, size_t budget, int16_t depth, int32_t startLine,
                          int32_t lineCount, const PixMap& mask);

// Builds the run mask of a 1-bit bitmap into `runMask` (resized). kErrParam for a depth not 16, 24 or 32 or
// a bitmap without rows; the memory manager's error when the handle cannot grow.
VYStatus BitMapToRunMask(const PixMap& bitmap, int16_t depth, Handle runMask);
