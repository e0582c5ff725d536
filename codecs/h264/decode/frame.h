// A picture slot of the H.264 library, as far as the macroblock layer reads it: the
// pool flags, the pixel planes, the motion-vector store and the picture's order counts
// and reference state. The rest of the bookkeeping and the pool of frames come with the
// frame allocators.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/frame_mv_cache.h"
#include "codecs/h264/decode/frame_pixels.h"

namespace h264 {

struct Frame {
    uint8_t pixelLess;  // bookkeeping only: no pixels and no motion store
    uint8_t hold;       // never recycled while set
    uint8_t inBuffer;   // listed in a GOP of the picture buffer management
    FramePixels pixels;
    FrameMotionVectorCache motionVectorCache;
    int32_t sampleID;
    int32_t temporalIndex;
    int32_t inputDisplayIndex;
    int32_t PicOrderCnt;
    int32_t TopFieldOrderCnt;
    int32_t BottomFieldOrderCnt;
    int32_t FrameNumWrap;
    int32_t FrameNum;
    int32_t longTermFrameIdx;  // -1 when none
    uint32_t spare[3];
    Frame* partner;  // the other field of a pair
    uint8_t clientID;
    uint8_t fieldFlag;
    uint8_t allocationTag;
    uint8_t longTermFlag;
};

// The reference lists of a slice: frames by reference index.
struct BufMgtRefLists {
    Frame* refPicList0[33];
    Frame* refPicList1[33];
    uint32_t numRefL0;
    uint32_t numRefL1;
};

}  // namespace h264
