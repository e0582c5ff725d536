// Profile and level: the profile and constraint flags from the requested profile, the lowest
// level whose limits hold the picture size, rates and buffer, and the coding options that the
// chosen profile and level forbid or require.
#pragma once

#include <cstdint>

#include "codecs/h264/encoder/params.h"

namespace h264 {

// One row of the level table: level_idc with the limits of the standard's Table A-1 (MaxBR
// in 1000 bit/s and MaxCPB in 1000 bits, the same for every profile) and the slice rate of
// Table A-4 (0 where it has none).
struct H264LevelLimits {
    uint8_t levelIdc;
    uint8_t constraintSet3;  // 1 for level 1b
    uint32_t maxMbps;
    uint32_t maxFs;
    uint32_t maxBr;
    uint32_t maxCpb;
    uint32_t sliceRate;
};
inline constexpr int kH264LevelCount = 20;
extern const H264LevelLimits kH264Levels[kH264LevelCount];

// Writes profileLevel (the sub-record of params). 0, or -50 for a null record, a minimum
// level that is not a level_idc of the table, or a stream that fits no level (past level 6.2's
// picture size, macroblock rate, bit rate or buffer).
int JVTLibCompDetermineProfileAndLevel(JVTLibCompParams* params, JVTLibCompProfileLevel* profileLevel);

// Adjusts the options for the profile and level; *changedOut 1 when any value changed.
int ValidateEncOptionsBasedOnProfileAndLevel(const JVTLibCompProfileLevel* profileLevel, JVTLibCompParams* params,
                                             uint8_t* changedOut);

}  // namespace h264
