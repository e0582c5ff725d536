// The HRD conformance tests of the stream analyser: with a simple leaky-bucket model of the
// hypothetical reference decoder, the lowest level of the standard's level table whose
// maximum bit rate and coded-picture-buffer size the stream respects. Type I counts the
// bytes of the slices and filler data, Type II whole access units. A level needed above the
// declared one is recorded in the analyser's record.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/h264/bitstream/nalu_info.h"

namespace h264 {

struct HrdLevelRow {
    uint32_t level_idc;
    uint32_t maxCPB;  // 1000 bits
    uint32_t maxBR;   // 1000 bits a second
};
inline constexpr int kHrdLevelRows = 16;
extern const HrdLevelRow kHrdLevels[kHrdLevelRows];

// The row of the declared level (level 1b is row 1), -1 when none matches.
int HrdDeclaredRow(uint32_t level_idc, uint32_t constraint_set3_flag);

// The first row (0 upward; 15 when none) whose bucket holds the pictures' byte counts.
// Pass 1: bytes arrive at the row's rate, the fill never above full; pass 2: they arrive at
// min(average, the row's rate) and the spread between the highest and lowest fill counts.
int HrdFirstPassingRow(const std::vector<uint64_t>& pictureBytes, double frameRate, int pass);

// On the analyser's NAL-unit entries (before grouping) and on its pictures (after).
void TestTypeI_HRD(NALUInfo* info);
void TestTypeII_HRD(NALUInfo* info);

}  // namespace h264
