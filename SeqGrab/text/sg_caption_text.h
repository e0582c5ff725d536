// Caption text for the text channel: the decoder's caption rows turned into the text the channel
// shows and records, the roll-up scroll buffers, and the text sample it hands to the grabber.
#pragma once

#include <cstdint>

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/closedcaption_types.h"
#include "host/memory/memory.h"

// The most text the rows of one screen make (four rows of 32 cells, each with its line end).
inline constexpr SInt32 kSGCaptionRowsTextMax = kVYCaptionRows * (kVYCaptionRowCells + 1);

// A roll-up row as a counted string: the length byte, then up to 33 characters.
struct SGCaptionScrollBuffer {
    uint8_t bytes[kVYCaptionRowCells + 2];
};

// Converts the screen's rows `order[0..count-1]` (each 0-3), in that order, into `out` (room for
// kSGCaptionRowsTextMax bytes) and returns the length: cells 0x00, 0x01, 0x0E and 0x0F are dropped;
// a cell below 0x20 as a signed byte is stored plus 0x70 (modulo 256); a row that stored any cell is
// ended with 0x0D, or a space when `returnToSpace`; the line ends at the end are removed.
SInt32 SGCaptionRowsToText(const CaptionScreen& screen, const int* order, int count, bool returnToSpace,
                           uint8_t* out);
// The pop-on text: all four rows, top first.
SInt32 SGCaptionPopOnText(const CaptionScreen& screen, bool returnToSpace, uint8_t* out);
// The roll-up rows from the oldest to the current one (current + 1, + 2, + 3, then the current row;
// the screen's current row taken modulo 4).
SInt32 SGCaptionRollUpText(const CaptionScreen& screen, bool returnToSpace, uint8_t* out);
// The current row alone.
SInt32 SGCaptionCurrentRowText(const CaptionScreen& screen, bool returnToSpace, uint8_t* out);
// Buffer i gets the converted cells of row (current + 1 + i) modulo 4 and its line end when it stored
// any; nothing is trimmed.
void SGCaptionFillScrollBuffers(const CaptionScreen& screen, bool returnToSpace, SGCaptionScrollBuffer scroll[4]);

// A new handle holding the text sample: the 16-bit length, the text, and when the scroll buffers hold
// characters after their trailing carriage returns are removed, a 32-bit count S of them (not counting
// its own 8 bytes), 'stxt' and the S bytes; big-endian. kErrParam for a length outside 0-65535, the
// memory status when the handle cannot be made.
VYStatus SGCaptionBuildSample(const uint8_t* text, SInt32 length, const SGCaptionScrollBuffer scroll[4],
                              Handle* sample);
