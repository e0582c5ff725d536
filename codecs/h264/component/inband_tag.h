// The in-band tag: a one-byte mark the encoder puts in a coded picture, carried in an SEI NAL unit whose
// first message is user data unregistered under a fixed identifier. The decoder turns it into the
// picture's post-processing values:
//     value  GenerateTag flags  (requested, deblock-in-post, variant)
//     0      0 0                no effect
//     1      1 1                (1, 1, 1)
//     2      1 0                (1, 1, 0)
//     3      0 1                (1, 0, 1)
#pragma once

#include <cstdint>

namespace h264 {

inline constexpr uint8_t kTaggingUUID[16] = {0x03, 0x87, 0xf4, 0x4e, 0xcd, 0x0a, 0x4b, 0xdc,
                                             0xa1, 0x94, 0x3a, 0xc3, 0xd4, 0x9b, 0x17, 0x1f};
inline constexpr int32_t kTagUnitBytes = 25;
inline constexpr uint8_t kNoTag = 255;

// The unit of value for layout 0 (start code) or 5 (4-byte length): 25 bytes at buffer. Another layout
// writes nothing and answers 0.
int32_t WriteTag(uint8_t* buffer, int32_t nalLayout, uint8_t value);
// The value the two flags give (table above), written by WriteTag.
int32_t GenerateTag(uint8_t* buffer, int32_t nalLayout, uint8_t firstFlag, uint8_t secondFlag);
// The tag of a NAL unit (from its header byte, emulation prevention removed), or kNoTag. Only the first
// SEI message is examined; nothing past size is read.
uint8_t GetTagValue(const uint8_t* nalUnit, uint32_t size);

// The post-processing values of a tag value; false (values unchanged) for one that is no tag.
bool TagPostProcessing(uint8_t value, int32_t* requested, int32_t* deblockInPost, int32_t* variant);

}  // namespace h264
