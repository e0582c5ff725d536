// The records of the video channel's own calls (sgvideo_glue.h).
#pragma once

#include <cstdint>

#include "host/core/types.h"

// A procedure that stands in for one of the video channel's per-frame steps; each is called with the
// parameters of the step it replaces.
using SGVideoBottleneckProc = void (*)();
inline constexpr int16_t kSGVideoBottleneckCount = 9;

// The channel's bottlenecks in their order: grab, grab complete, display, compress, compress
// complete, add frame, transfer frame for compress, grab compress complete, display compress. A
// caller gives (or asks for) the first procCount of them.
struct VideoBottles {
    int16_t procCount;
    SGVideoBottleneckProc procs[kSGVideoBottleneckCount];
};

// What a compression made (SGCompressFrameComplete, SGGrabCompressComplete, SGAddFrame): the bytes,
// their count and their similarity to the frame before (0 for a key frame).
struct SGCompressInfo {
    Ptr buffer;
    uint32_t bufferSize;
    uint8_t similarity;
    uint8_t reserved;
};
