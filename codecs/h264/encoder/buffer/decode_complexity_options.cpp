// The restriction levels of the decode-complexity options: a QP and the switches and factors
// that make the motion refinement and the mode decision choose coding cheaper to decode.
#include <algorithm>

#include "codecs/h264/decode/frame_records.h"

namespace h264 {

namespace {

constexpr uint8_t kMaxRestrictionLevel = 15;
constexpr uint8_t kIntraRestartLevel = 4;

struct Level {
    bool fromCaller;  // the QP is the caller's + offset, else initialQp + offset
    int8_t offset;
    uint8_t restrictA, restrictB, restrictC, restrictD, interpolationLimit;
    float factorA, factorB;
};

constexpr Level kLevels[16] = {
    {false, 0, 0, 0, 0, 0, 0, 1.0f, 1.0f},  {false, 1, 0, 0, 0, 0, 0, 1.0f, 1.0f},
    {false, 2, 0, 0, 0, 0, 0, 1.0f, 1.0f},  {false, 3, 0, 0, 0, 0, 0, 1.0f, 1.0f},
    {true, 1, 0, 0, 0, 0, 0, 1.0f, 1.0f},   {false, 0, 0, 1, 0, 0, 0, 1.0f, 1.02f},
    {false, 0, 0, 1, 0, 0, 0, 1.0f, 1.05f}, {false, 0, 0, 1, 1, 0, 0, 1.0f, 1.1f},
    {false, 0, 1, 1, 1, 0, 0, 0.95f, 1.15f}, {false, 2, 0, 1, 0, 0, 0, 1.0f, 1.02f},
    {false, 2, 0, 1, 0, 0, 0, 1.0f, 1.05f}, {false, 3, 0, 1, 1, 0, 0, 1.0f, 1.1f},
    {false, 3, 1, 1, 1, 0, 0, 0.95f, 1.15f}, {false, 3, 1, 1, 1, 1, 1, 1.0f, 1.0f},
    {false, 4, 1, 1, 1, 1, 1, 1.0f, 1.0f},  {true, 1, 1, 1, 1, 1, 1, 1.0f, 1.0f},
};

}  // namespace

uint32_t DecodeComplexityOptions::Enable(uint8_t level, int8_t qp) {
    restrictionLevel = std::min(level, kMaxRestrictionLevel);
    const Level& l = kLevels[restrictionLevel];
    // The sum is formed in 8 bits and read as signed, then clamped.
    const auto base = static_cast<uint8_t>(l.fromCaller ? qp : initialQp);
    const auto sum = static_cast<int8_t>(static_cast<uint8_t>(base + static_cast<uint8_t>(l.offset)));
    restrictA = l.restrictA;
    restrictB = l.restrictB;
    restrictC = l.restrictC;
    restrictD = l.restrictD;
    interpolationLimit = l.interpolationLimit;
    factorA = l.factorA;
    factorB = l.factorB;
    restrictE = 1;
    enabled = 1;
    work = 0.0;
    if (restrictionLevel == 0) targetComplexity = 0xFFFFFFFF;
    return static_cast<uint32_t>(std::clamp<int>(sum, 0, 51));
}

void DecodeComplexityOptions::SuggestRestrictionLevelAndTargetComplexity(uint32_t, uint32_t, uint8_t* level,
                                                                         uint32_t* newTarget) const {
    if (level) *level = 0;
    if (newTarget) *newTarget = 0xFFFFFFFF;
}

uint32_t DecodeComplexityOptions::SuggestNewRestrictionLevel(uint32_t decodeTime, uint32_t desiredTime,
                                                             uint8_t sliceType, uint8_t* level) const {
    if (decodeTime <= desiredTime) return 0;
    if (level)
        *level = sliceType % 5 == 2 || sliceType % 5 == 4 ? kIntraRestartLevel
                                          : static_cast<uint8_t>(std::min<int>(restrictionLevel + 1, kMaxRestrictionLevel));
    return 1;
}

}  // namespace h264
