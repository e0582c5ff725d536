// The per-frame control block a multipass controller hands to the compressor: the pass's
// nominal QP and masking strength and, after the analysis pass, one 4-byte record per
// frame (by display index) with the frame's QP, whether it keeps its cached coding and
// whether its data-rate limits are checked.
#pragma once

#include <cstdint>

namespace h264 {

// Pass types of a multipass encode.
enum JVTLibPassType : int32_t {
    kPassSingle = 0,
    kPassAnalysis = 1,
    kPassRate = 2,
    kPassBufferControl = 10,
    kPassLastBufferControl = 11,
    kPassBufferControlOther = 12,
    kPassDecodeTiming = 20,
    kPassOutput = 127,
};

struct MultiPassFrameControl {
    int8_t qp;           // the frame's QP for the pass; the compressor writes the one it used
    uint8_t reuse;       // 1: the frame keeps its cached coding and is not coded
    uint8_t limitCheck;  // 1: the data-rate limits are checked when the frame is coded
    uint8_t unused;
};
static_assert(sizeof(MultiPassFrameControl) == 4);

struct MultiPassControl {
    uint32_t frameCounter;  // cleared at the start of every pass
    uint32_t frameCount;
    uint16_t maskingStrength;  // reference masking strength of the pass
    int8_t passQp;             // QP of a frame without a record
    uint8_t leakageCheck;
    uint32_t passParameter;
    MultiPassFrameControl* frameControls;  // frameCount + 4 records, or none
};

}  // namespace h264
