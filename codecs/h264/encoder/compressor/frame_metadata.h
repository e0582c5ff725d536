// The 60-byte record that describes one coded picture to the encoder's caller: stored
// big-endian as the caller keeps it, read and written only through these accessors.
#pragma once

#include <bit>
#include <cstdint>

#include "host/core/endian.h"

namespace h264 {

// Keeps one picture's description as a plain byte array, so neither padding nor host byte order
// enters its layout. DescribePicture zeroes the record and sets fields by offset; DoCompress then
// adds the bits, percentages and, with statistics on, the PSNR.
struct FrameMetaData {
    uint8_t bytes[60];

    // Offsets of the fields.
    enum : uint32_t {
        // Gaps are not widths: kQp takes one byte at 8 though the next field starts at 10.
        kFlagBits = 0,
        kSliceType = 1,
        kIsIdr = 2,
        kIsIdr2 = 3,
        kIsIntraReference = 4,
        kIsReference = 5,
        kIsInterReference = 6,
        kAverageQp = 7,
        kQp = 8,
        kMaskingStrength = 10,
        kAverageMbSad = 12,
        kSceneMeasure = 14,
        kDuration = 16,
        kSecondTimeWord = 20,
        kBits = 24,
        kCodingOrder = 28,
        kDisplayIndex = 32,
        kCpbSlack = 36,
        kFrameRate = 40,
        kFrameNumber = 44,
        kPsnr = 48,
        // Whole percent, rounded down: 50 skipped of 3600 macroblocks stores 5000 / 3600 = 1.
        kPercentSkipped = 56,
        kPercentIntra = 58,
    };

    // Nothing checks the offset or type: offset plus width must stay within 60, and reads must
    // match the width written.
    uint8_t U8(uint32_t at) const { return bytes[at]; }
    int8_t S8(uint32_t at) const { return static_cast<int8_t>(bytes[at]); }
    uint16_t U16(uint32_t at) const { return LoadBE16(bytes + at); }
    uint32_t U32(uint32_t at) const { return LoadBE32(bytes + at); }
    int32_t S32(uint32_t at) const { return static_cast<int32_t>(LoadBE32(bytes + at)); }
    float F32(uint32_t at) const { return std::bit_cast<float>(LoadBE32(bytes + at)); }
    double F64(uint32_t at) const { return std::bit_cast<double>(LoadBE64(bytes + at)); }
    void SetU8(uint32_t at, uint8_t v) { bytes[at] = v; }
    void SetS8(uint32_t at, int8_t v) { bytes[at] = static_cast<uint8_t>(v); }
    void SetU16(uint32_t at, uint16_t v) { StoreBE16(bytes + at, v); }
    void SetU32(uint32_t at, uint32_t v) { StoreBE32(bytes + at, v); }
    void SetS32(uint32_t at, int32_t v) { StoreBE32(bytes + at, static_cast<uint32_t>(v)); }
    // Stores the bit pattern, not a converted number: 30.0f becomes 41 F0 00 00.
    void SetF32(uint32_t at, float v) { StoreBE32(bytes + at, std::bit_cast<uint32_t>(v)); }
    void SetF64(uint32_t at, double v) { StoreBE64(bytes + at, std::bit_cast<uint64_t>(v)); }
};
static_assert(sizeof(FrameMetaData) == 60);

}  // namespace h264
