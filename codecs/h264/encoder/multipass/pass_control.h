// The per-frame control block a multipass controller hands to the compressor: the pass's
// nominal QP and masking strength and, after the analysis pass, one 4-byte record per
// frame (by display index) with the frame's QP, whether it keeps its cached coding and
// whether its data-rate limits are checked.
#pragma once

#include <cstdint>

namespace h264 {

// Pass types of a multipass encode, as the controller keeps and returns them (the
// interface's JVTLibPassType names the same values).
inline constexpr int32_t kPassSingle = 0;
inline constexpr int32_t kPassAnalysis = 1;
inline constexpr int32_t kPassRate = 2;
inline constexpr int32_t kPassBufferControl = 10;
inline constexpr int32_t kPassLastBufferControl = 11;
inline constexpr int32_t kPassBufferControlOther = 12;
inline constexpr int32_t kPassDecodeTiming = 20;
inline constexpr int32_t kPassOutput = 127;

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
