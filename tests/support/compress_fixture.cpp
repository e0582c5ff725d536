// The frames of the compression tests.
#include "tests/support/compress_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vistrel::test {

CompressFrames::CompressFrames()
    : argb(ReadFileBytes(IcmFixturePath("compress_raw32.argb"))),
      rgb555(ReadFileBytes(IcmFixturePath("compress_raw32.rgb555be"))) {
    EXPECT_EQ(argb.size(), kFrameBytes * kCount);
    EXPECT_EQ(rgb555.size(), kFrameBytes / 2 * kCount);
    // The expectation above records the failure but does not stop the constructor, so the buffer
    // is replaced by zeros of the full size and Frame(i) stays within bounds for each i below
    // kCount.
    if (argb.size() != kFrameBytes * kCount) argb.assign(kFrameBytes * kCount, 0);
    if (rgb555.size() != kFrameBytes / 2 * kCount) rgb555.assign(kFrameBytes / 2 * kCount, 0);
}

std::unique_ptr<PixelWorld> CompressFrames::World(int i, int32_t rowBytes) const {
    if (rowBytes == 0) rowBytes = kWidth * 4;
    auto world = std::make_unique<PixelWorld>(k32ARGBPixelFormat, kWidth, kHeight, rowBytes);
    // Copied row by row because the world's rows may be longer than the 192 packed bytes (48 x 4)
    // of a source row.
    for (int v = 0; v < kHeight; ++v)
        std::memcpy(world->Row(v), Frame(i) + static_cast<size_t>(v) * kWidth * 4, kWidth * 4);
    return world;
}

}  // namespace vistrel::test
