// The frames of the compression tests: tests/data/icm/compress_raw32.* (made by make_compress_fixtures.sh),
// ten 48 x 32 frames of a 'raw ' 32-bit movie as ffmpeg decodes them, and the same frames as ffmpeg
// converts them to big-endian 5-5-5.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/icm_support.h"

namespace vistrel::test {

struct CompressFrames {
    static constexpr int kWidth = 48;
    static constexpr int kHeight = 32;
    static constexpr int kCount = 10;
    CompressFrames();
    std::vector<uint8_t> argb;    // kCount frames of kWidth x kHeight x 4 bytes
    std::vector<uint8_t> rgb555;  // kCount frames of kWidth x kHeight x 2 bytes
    const uint8_t* Frame(int i) const { return argb.data() + static_cast<size_t>(i) * kFrameBytes; }
    const uint8_t* Frame555(int i) const { return rgb555.data() + static_cast<size_t>(i) * kFrameBytes / 2; }
    // A world over a copy of frame i (rows padded to rowBytes, 0: packed).
    std::unique_ptr<PixelWorld> World(int i, int32_t rowBytes = 0) const;
    static constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 4;
};

}  // namespace vistrel::test
