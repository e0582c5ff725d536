// libFuzzer target of the codebook frame reader: the input's first byte picks the destination (8, 40, 16,
// 32, 'yuvs', 'yuvu', '2vuy'), the scale and whether the data size is given or left to the frame's own size
// field (the buffer's size then bounds it); the next two the band's size in blocks (1-16 each); the rest
// is the frame, in a block of its own. The destination holds exactly the band, so any write past it or
// read past the frame is a finding. The three strip slots live on from input to input, as they do from
// frame to frame.
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/codebook_reader /tmp/codebook_reader
//     build/asan/fuzz/codebook_reader_fuzz -max_total_time=60 /tmp/codebook_reader
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/image/codebook/codebook_decode.h"
#include "codecs/image/codebook/codebook_format.h"
#include "host/core/fourcc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static std::vector<UInt8> slots[3] = {std::vector<UInt8>(kVQSlotBytes), std::vector<UInt8>(kVQSlotBytes),
                                          std::vector<UInt8>(kVQSlotBytes)};
    static const std::vector<UInt8> remap(16384 * 4, 0x5A);
    static UInt8 yuv[kVQYUVTableBytes];
    static const bool built = (VQBuildYUVTables(yuv), true);
    (void)built;
    constexpr OSType kFormats[] = {8, 40, 16, 32, FourCC("yuvs"), FourCC("yuvu"), FourCC("2vuy"), 32};
    const OSType format = kFormats[data[0] & 7];
    const auto scale = static_cast<VQScale>((data[0] >> 3) % 3);
    const bool sized = (data[0] & 0x20) == 0;
    const int across = 1 + (data[1] & 15), down = 1 + (data[2] & 15);
    const int k = scale == VQScale::kDouble ? 8 : scale == VQScale::kHalf ? 2 : 4;
    const int bpp = VQBytesPerPixel(format);
    std::vector<UInt8> pixels(static_cast<size_t>(across * k * bpp) * down * k);
    const std::vector<UInt8> frame(data + 3, data + size);
    if (frame.size() < 4 && !sized) return 0;
    VQDrawTarget t;
    t.base = pixels.data();
    t.rowBytes = across * k * bpp;
    t.format = format;
    t.dataSize = sized ? static_cast<int32_t>(frame.size()) : 0;
    t.bufferSize = static_cast<int32_t>(frame.size());
    t.bandWidth = static_cast<int16_t>(across * k);
    t.bandHeight = static_cast<int16_t>(down * k);
    t.scale = scale;
    for (int i = 0; i < 3; ++i)
        t.slots[i] = slots[i].data();
    t.remapData = remap.data();
    t.remapBytes = (data[0] & 0x40) ? 256 * 4 : remap.size();  // the colour-table form, or the cell form
    t.yuvTables = yuv;
    if (frame.empty()) return 0;
    VQDecompressRGB(frame.data(), t);
    return 0;
}
