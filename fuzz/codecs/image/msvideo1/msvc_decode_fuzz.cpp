// libFuzzer target of the Microsoft Video 1 frame decoder: the input's first byte picks the depth (8 or
// 16) and the next two the width and height (1-64 pixels each); the rest is the frame. The destination
// holds exactly the image's pixels, so a write past them or a read past the frame is a finding.
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/msvc_decode /tmp/msvc_decode
//     build/asan/fuzz/msvc_decode_fuzz -max_total_time=60 /tmp/msvc_decode
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/image/msvideo1/msvc_decompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int16_t depth = (data[0] & 1) ? 16 : 8;
    const int width = data[1] % 64 + 1, height = data[2] % 64 + 1;
    const std::vector<uint8_t> frame(data + 3, data + size);
    const int32_t rowBytes = width * depth / 8;
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * height);
    (void)MSVCDecodeFrame(depth, frame.data(), static_cast<int32_t>(frame.size()), width, height,
                          pixels.data(), rowBytes);
    return 0;
}
