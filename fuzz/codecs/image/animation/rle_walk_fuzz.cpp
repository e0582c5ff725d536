// libFuzzer target of the animation codec's walks over coded lines: the input's first byte picks the drawing
// procedure (of the 31; bit 7 walks in skip mode first over one line), the next two the image's width and
// line count (1-64 each, the depth the procedure's own); the rest is at once a whole frame (for the chunk
// walk and the hit test at every depth) and the lines after its picture header (for the procedures and the
// changed-pixel mask). The destination holds exactly the image (doubled when the procedure doubles) and the
// input lies in a block of its own, so any write past the one or read past the other is a finding.
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/rle_walk /tmp/rle_walk
//     build/asan/fuzz/rle_walk_fuzz -max_total_time=60 /tmp/rle_walk
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/image/animation/animation_draw.h"
#include "codecs/image/animation/animation_format.h"
#include "codecs/image/animation/animation_masks.h"
#include "host/memory/memory.h"

namespace {

struct Member {
    RLEDecompressProc proc;
    int depth;
};
constexpr Member kMembers[] = {
    {Decompress1, 1},
    {Decompress248, 2},
    {Decompress248, 4},
    {Decompress248, 8},
    {Decompress8to8, 8},
    {Decompress8to16BE555, 8},
    {Decompress8to32AR, 8},
    {Decompress16BE555, 16},
    {Decompress16BE555x2, 16},
    {Clip16to16x1BE555, 16},
    {Decompress16to32AR, 16},
    {Decompress16to32ARx2, 16},
    {Clip16to32x1AR, 16},
    {Decompress16to8, 16},
    {Decompress16to8x2, 16},
    {Clip16to8x1, 16},
    {Decompress16to8dither, 16},
    {Decompress16to8x2dither, 16},
    {Clip16to8dither, 16},
    {Decompress24to16BE555, 24},
    {Decompress24to16BE555x2, 24},
    {Decompress24to32AR, 24},
    {Decompress24to32ARx2, 24},
    {Decompress24to8, 24},
    {Decompress24to8x2, 24},
    {Decompress24to8dither, 24},
    {Decompress24to8x2dither, 24},
    {Decompress32AR, 32},
    {Decompress32ARx2, 32},
    {Decompress32ARStraightAlpha, 32},
    {Decompress32ARPreWhiteAlpha, 32},
    {Decompress32ARPreBlackAlpha, 32},
    {Decompress32To16BE555StraightAlpha, 32},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const Member m = kMembers[(data[0] & 0x7F) % std::size(kMembers)];
    const int width = data[1] % 64 + 1, lines = data[2] % 64 + 1;
    const std::vector<uint8_t> input(data + 3, data + size);

    // The frame: the chunk walk and the hit test at every depth, and the changed-pixel mask.
    for (int16_t depth : {1, 8, 16, 24, 32, 40}) {
        UInt8 hit = 0;
        RLEHitTest(input.data(), input.size(), depth, lines, data[1] % 8, data[2] % 80, &hit);
    }
    std::vector<uint8_t> maskBits(8 * static_cast<size_t>(lines), 0);
    PixMap mask{};
    mask.baseAddr = reinterpret_cast<Ptr>(maskBits.data());
    mask.rowBytes = 8;
    mask.bounds = Rect{0, 0, static_cast<int16_t>(lines), static_cast<int16_t>(width)};
    mask.pixelSize = 1;
    RLEMarkChangedPixels(input.data(), input.size(), static_cast<int16_t>(m.depth), 0, lines, mask);

    // The lines through the procedure.
    const int scale = RLEScale(m.proc), bpp = RLEDestinationBytes(m.proc);
    const int32_t rowBytes = bpp == 0 ? (m.depth * width + 7) / 8 : width * scale * bpp;
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * lines * scale);
    static const std::vector<uint8_t> entries(16384 * 4, 0x5A);
    Handle runs = NewHandle(0);
    std::vector<uint8_t> clip(8 * static_cast<size_t>(lines));
    for (size_t i = 0; i < clip.size(); ++i)
        clip[i] = static_cast<uint8_t>(i * 37 + data[2]);
    PixMap clipMap = mask;
    clipMap.baseAddr = reinterpret_cast<Ptr>(clip.data());
    BitMapToRunMask(clipMap, 16, runs);
    RLEGlobals g{};
    g.dstBase = pixels.data();
    g.dstRowBytes = rowBytes;
    g.width = width;
    g.depth = static_cast<int16_t>(m.depth);
    g.unitsPerLine = RLEUnitsPerLine(m.depth, width);
    g.bitsPerLine = m.depth * width;
    g.remapEntries = entries.data();
    g.remapBytes = entries.size();
    g.runs = reinterpret_cast<const UInt16*>(*runs);
    g.runCount = static_cast<size_t>(GetHandleSize(runs)) / 2;
    const UInt8* p = input.data();
    const UInt8* end = input.data() + input.size();
    if (data[0] & 0x80) {
        g.lineCount = 1;
        m.proc(&g, &p, static_cast<int32_t>(end - p), 1);
    }
    g.lineCount = lines;
    m.proc(&g, &p, static_cast<int32_t>(end - p), 0);
    DisposeHandle(runs);
    return 0;
}
