// libFuzzer target of the graphics decoding procedures: the input's first byte picks the procedure (of the
// eight; bit 3 runs the skipping pass first over one block row) and the next two the picture's blocks
// across and block rows (1-32 each); the rest is the codes. The destination holds exactly the picture's
// whole blocks (at double size, four times as many pixels) and the codes lie in a block of their own, so
// any write past the one or read past the other is a finding. The walk is then run again one block row a
// call, as a data-loading procedure makes the decompressor do.
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/graphics_decode /tmp/graphics_decode
//     build/asan/fuzz/graphics_decode_fuzz -max_total_time=60 /tmp/graphics_decode
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/image/graphics/graphics_decode.h"

namespace {

constexpr SMCDecodeProc kProcedures[] = {SMCDECOMPRESS8,          SMCDECOMPRESS8X2,         SMCDECOMPRESS8TO8,
                                         SMCDECOMPRESS8TO8X2,     SMCDECOMPRESS8TO16BERGB,  SMCDECOMPRESS8TO16BERGBX2,
                                         SMCDECOMPRESS8TO32AR,    SMCDECOMPRESS8TO32ARX2};

void Run(SMCDecodeProc proc, bool skipFirst, int across, int rows, const std::vector<uint8_t>& codes,
         bool rowByRow) {
    const int scale = SMCScale(proc), bpp = SMCDestinationBytes(proc), unit = SMCCacheColourBytes(proc);
    const int32_t rowBytes = 4 * across * scale * bpp;
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * 4 * rows * scale);
    std::vector<uint8_t> two(512 * unit), four(1024 * unit), eight(2048 * unit);
    static const std::vector<uint8_t> entries(256 * 4, 0x5A);
    SMCDecodeState s;
    s.decodeProc = proc;
    s.dataPosition = codes.data();
    s.dataEnd = codes.data() + codes.size();
    s.destPosition = pixels.data();
    s.bandEnd = pixels.data() + pixels.size();
    s.rowBytes = rowBytes;
    s.blocksAcross = static_cast<UInt16>(across);
    s.flags = scale == 2 ? kSMCFlagDoubled : 0;
    s.twoColourCache = two.data();
    s.fourColourCache = four.data();
    s.eightColourCache = eight.data();
    s.remapEntries = entries.data();
    if (skipFirst) {
        s.flags |= kSMCFlagSkipping;
        s.blockRows = 1;
        proc(&s);
        s.flags &= ~kSMCFlagSkipping;
        if (s.stopped) return;
    }
    if (!rowByRow) {
        s.blockRows = static_cast<UInt16>(rows);
        proc(&s);
        return;
    }
    for (int r = 0; r < rows && !s.stopped; ++r) {
        s.blockRows = 1;
        proc(&s);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const SMCDecodeProc proc = kProcedures[data[0] % 8];
    const bool skipFirst = (data[0] & 8) != 0;
    const int across = data[1] % 32 + 1, rows = data[2] % 32 + 1;
    const std::vector<uint8_t> codes(data + 3, data + size);  // a block of its own: reads past it are seen
    Run(proc, skipFirst, across, rows, codes, false);
    Run(proc, skipFirst, across, rows, codes, true);
    return 0;
}
