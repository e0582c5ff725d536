// libFuzzer target of the FLC frame scan, colour maps and chunk decoders: the input's first byte picks the
// destination (8, 16, 24 or 32 bits) and the next two the width and height (1-128 pixels each); the rest
// is one FLI/FLC frame. The frame is prepared, its colour map brought in and its image chunk decoded
// into a destination of exactly the image's pixels, so a write past them or a read past the frame is a
// finding. A second frame of the same input then decodes on the colours the first left.
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/flc_frame /tmp/flc_frame
//     build/asan/fuzz/flc_frame_fuzz -max_total_time=60 /tmp/flc_frame
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/image/fli/flc_decompressor.h"
#include "host/core/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const int kFormats[4] = {8, 16, 24, 32};
    const int format = kFormats[data[0] & 3];
    const int width = data[1] % 128 + 1, height = data[2] % 128 + 1;
    const std::vector<uint8_t> frame(data + 3, data + size);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * (format / 8));
    static const std::vector<uint8_t> remap(16384 * 4, 0x3C);
    UInt32 argb[256] = {};
    UInt16 t555[256] = {};
    for (int pass = 0; pass < 2; ++pass) {
        FLCFrameState s{};
        s.pixelFormat = format;
        s.width = static_cast<int16_t>(width);
        s.bandHeight = height;
        s.rowBytes = width * (format / 8);
        s.argbTable = argb;
        s.table555 = t555;
        s.data = frame.data();
        if (PrepareFrameDecompressState(&s, static_cast<int32_t>(frame.size())) != kErrNone) return 0;
        s.image = s.data + s.imageOffset;
        s.color = s.colorType != 0 ? s.data + s.colorOffset : nullptr;
        UpdateFrameColorMap(&s, argb, t555);
        s.destination = pixels.data();
        s.remapEntries = remap.data();
        s.decode(&s);
    }
    return 0;
}
