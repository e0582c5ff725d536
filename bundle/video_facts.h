// What the bundle tells its tools of a video stream from its decoder configuration: an H.264
// stream's profile, level, chroma format, sample depth and sample range from the first sequence
// parameter set of its 'avcC' record; and the threads the H.264 decompressor decodes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"

struct VistrelAVCFacts {
    UInt32 profileIdc = 0;
    UInt32 levelIdc = 0;
    const char* profile = nullptr;  // "High", "Constrained Baseline", ...; null for one unnamed
    UInt32 chromaFormat = 1;        // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
    UInt32 lumaBitDepth = 8;
    UInt32 chromaBitDepth = 8;
    // The video signal type of the set's VUI: whether the set gives one, and whether its samples
    // use the full range (0-255 at 8 bits) rather than video range. A set cut short before it gives
    // none.
    bool hasSignalType = false;
    bool fullRange = false;
    // Whether the set says how its pictures are coded, and whether as frames only (frame_mbs_only_flag:
    // no field pictures, no MBAFF frames).
    bool hasCoding = false;
    bool framesOnly = false;
};

// record: the 'avcC' atom's contents (no header). kErrParam without facts; kErrCodecBadData for
// a record without a whole sequence parameter set or one whose header does not parse.
VYStatus VistrelReadAVCConfiguration(const uint8_t* record, size_t size, VistrelAVCFacts* facts);

// How many threads the H.264 decompressor's instances made from now on decode on: 0 one a processor
// (the default), 1 each picture on the calling thread alone, at most 64 (codecs/h264/component). Answers
// the count set before.
unsigned VistrelSetH264DecodeThreads(unsigned threads);

// How many threads the YUV transfer codecs spread a large unscaled-width pass into RGB over: 0 one a
// processor up to four (the default), 1 the calling thread alone, at most 64 (codecs/base/transfer).
// Answers the count set before.
unsigned VistrelSetTransferBandThreads(unsigned threads);
