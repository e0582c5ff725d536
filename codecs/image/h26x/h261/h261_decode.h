// The H.261 picture decoder: the picture layer (start code search, TR, PTYPE, PEI), the group of
// blocks layer with its resynchronisation after a damaged group, the macroblock layer (MBA,
// MTYPE, MQUANT, MVD, CBP) with skipped macroblocks, and the block layer (TCOEFF) with the
// inverse transforms; the picture is then drawn into the destination.
#pragma once

#include <cstdint>

#include "codecs/image/h26x/h261/h261_state.h"
#include "host/core/status.h"
#include "host/core/types.h"

struct H261DecompressRecord {
    uint8_t* data;       // the compressed picture
    int32_t bufferSize;  // 0 when not given
    int32_t frameNumber; // a new number exchanges reference and current picture
    OSType pixelFormat;
    int32_t pixelSize;
    int32_t width;  // the area drawn
    int32_t height;
    int32_t rowBytes;
    uint8_t* baseAddr;
    H261ComponentStorage* storage;
};

// Internal statuses of the picture decoder beside the host's.
inline constexpr VYStatus kH261NoPictureStart = -1;
inline constexpr VYStatus kH261MissingEndOfBlock = 1;

// Decodes one picture and draws it: 0 also when a damaged picture could only be partly decoded,
// or (with a known size and no later start code) not drawn at all.
VYStatus H261DMPR_Decompress(H261DecompressRecord* record);
// One group of blocks after its GBSC and GN: 0 when it ended at a start code (or at the end of
// the data), kErrCodecBadData or kH261MissingEndOfBlock when it failed.
VYStatus H261DMPR_GOB(H261InstanceGlobals* instance, H261GOBGlobals* gob, const H261SourceInfo* source);
// The coefficient blocks of the current macroblock: 0, kErrCodecBadData or kH261MissingEndOfBlock.
VYStatus H261DMPR_MacroBlock(H261InstanceGlobals* instance, H261GOBGlobals* gob, const H261SourceInfo* source);
