// libFuzzer target of the RPZA block decoders and the stream walk: the input's first byte picks the
// decoder (of the six) and the next two the visible width and height (1-64 pixels each); the rest is the
// block codes. The destination holds exactly the visible pixels (at double size, four times as many), so
// any write past them or read past the codes is a finding. The walk then measures every block row.
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/rpza_decoders /tmp/rpza_decoders
//     build/asan/fuzz/rpza_decoders_fuzz -max_total_time=60 /tmp/rpza_decoders
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/image/rpza/rpza_format.h"

namespace {

struct Decoder {
    RPZADecodeProc proc;
    int bytesPerPixel;
    int scale;
};
constexpr Decoder kDecoders[] = {
    {DecompressRPZA16BERGB, 2, 1}, {DecompressRPZA16BERGB_2x, 2, 2}, {DecompressRPZA32AR, 4, 1},
    {DecompressRPZA32AR_2x, 4, 2}, {DecompressRPZA8, 1, 1},          {DecompressRPZA8_2x, 1, 2},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const Decoder& d = kDecoders[data[0] % 6];
    const int width = data[1] % 64 + 1, height = data[2] % 64 + 1;
    const std::vector<uint8_t> codes(data + 3, data + size);  // a block of its own: reads past it are seen
    const int32_t rowBytes = width * d.scale * d.bytesPerPixel;
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * height * d.scale);
    static const std::vector<uint8_t> remap(16384 * 4, 0x5A);
    const int32_t across = (width + 3) / 4, rows = (height + 3) / 4;
    const uint8_t* at = codes.data();
    d.proc(pixels.data(), rowBytes, rows, across, &at, codes.data() + codes.size(), remap.data(), width,
           height);
    at = codes.data();
    for (int32_t r = 0; r < rows && RPZAWalkBlockRow(&at, codes.data() + codes.size(), across); ++r) {
    }
    if (codes.size() >= 4) (void)RPZAHeaderFrameSize(codes.data());
    return 0;
}
