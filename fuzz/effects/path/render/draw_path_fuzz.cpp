// libFuzzer target for DrawPath: the first 32 bytes choose the drawing (fill type, framed ones too, with
// a pen, miter limit and join; anti-aliasing, pixel size, a clip and six matrix entries as big-endian Fixed), the rest is the path block, in any values.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/draw_path_fuzz -max_total_time=60 fuzz/corpus/draw_path
// (fuzz/corpus/draw_path/ holds the seeds, made by fuzz/make_path_corpus.py.)
//
// Every input draws without a crash, an overflow, a read past the path or a write outside the pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/path/render/draw.h"
#include "host/core/endian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 32) return 0;
    const int32_t sizes[8] = {1, 2, 4, 8, 16, 32, 32, 32};
    const int32_t pixelSize = sizes[data[0] & 7];
    const int32_t fillType = (data[1] & 7) == 7 ? 3 : (data[1] & 7);
    const bool antiAlias = (data[1] & 0x10) != 0;
    const bool clipped = (data[1] & 8) != 0;
    constexpr int32_t kWidth = 48, kHeight = 40;
    const int32_t rowBytes = ((kWidth * pixelSize + 31) / 32) * 4;
    // Exactly the destination's bytes, so a write outside them is seen.
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * kHeight);
    const FixedRect clip = {static_cast<Fixed>(static_cast<int8_t>(data[2])) * 65536,
                            static_cast<Fixed>(static_cast<int8_t>(data[3])) * 65536,
                            (40 + (data[4] & 15)) * 65536, (30 + (data[4] >> 4)) * 65536};
    MatrixRecord m{};
    for (int i = 0; i < 6; ++i)
        m.matrix[i / 2][i % 2] = LoadBES32(data + 8 + 4 * i);
    m.matrix[2][2] = 0x40000000;
    // The path: exactly its bytes.
    std::vector<uint8_t> path(data + 32, data + size);
    const uint32_t need = PathDrawCapacity(path.data(), path.size(), fillType);
    if (need == 0 || need > 1 << 16) return 0;
    std::vector<uint8_t> work(PathWorkBufferBytes(need));
    InitPathWorkBuffer(work.data(), need);
    const Rect bounds = {0, 0, kHeight, kWidth};
    std::vector<uint8_t> inverse(12 + kVYInverseColorTableBytes, 3);
    PathDrawRecord r{};
    r.workBuffer = work.data();
    r.path = path.data();
    r.pathBytes = path.size();
    r.fillType = fillType;
    r.matrix = (data[0] & 8) != 0 ? &m : nullptr;
    r.clip = clipped ? &clip : nullptr;
    r.penWidth = static_cast<Fixed>(data[5]) << 14;
    r.miterLimit = static_cast<Fixed>(data[6]) << 13;
    r.joinKind = data[7] & 1;
    r.color = 0xFF102030;
    r.antiAlias = antiAlias;
    r.baseAddress = pixels.data();
    r.bounds = &bounds;
    r.rowBytes = rowBytes;
    r.pixelSize = pixelSize;
    r.antiAliasFormat = pixelSize;
    r.inverseColorTable = inverse.data();
    DrawPath(&r);
    return 0;
}
