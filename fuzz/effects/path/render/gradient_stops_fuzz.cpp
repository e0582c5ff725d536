// libFuzzer target for a 'grad' atom's stops (a VectorStream's data): the first 12 bytes choose the
// gradient (type, angle or radius, centre, pixel size), the rest are the stops, in any order and values.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/gradient_stops_fuzz -max_total_time=60 fuzz/corpus/gradient_stops
// (fuzz/corpus/gradient_stops/ holds the seeds, made by fuzz/make_path_corpus.py.)
//
// Every input paints its rows without a crash, an overflow or a read past the stops.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "effects/path/render/spans.h"
#include "host/core/endian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    const int32_t type = data[0] & 1;
    const int32_t sizes[4] = {8, 16, 32, 32};
    const int32_t pixelSize = sizes[(data[1] >> 1) & 3];
    const Fixed angle = LoadBES32(data + 2);
    const int32_t cx = static_cast<int8_t>(data[6]), cy = static_cast<int8_t>(data[7]);
    const int32_t width = 1 + (data[8] & 63);
    const int32_t rows = 1 + (data[9] & 7);
    const bool antiAlias = (data[10] & 1) != 0;
    // The stops: exactly their bytes, so a read past them is seen.
    std::vector<uint8_t> stops(data + 12, data + size);
    std::vector<uint8_t> inverse(kVYInverseColorTableBytes, 3);
    std::vector<uint8_t> pixels(static_cast<size_t>(rows) * 4 * 64);
    SpanRecord r{};
    SetSpanPixelSize(&r, pixelSize);
    r.rowBytes = 4 * 64;
    r.boxLeft = 0;
    r.boxTop = 0;
    r.boxRight = width;
    r.boxBottom = rows;
    r.inverseColorTable = inverse.data();
    r.antiAlias = antiAlias;
    r.antiAliasFormat = pixelSize;
    r.leftRamp = static_cast<int16_t>(data[11] & 7);
    r.rightRamp = static_cast<int16_t>((data[11] >> 3) & 7);
    r.leftCoverage = 0x9000;
    r.rightCoverage = 0x7000;
    if (!SetUpGradient(&r, type, angle, cx, cy, stops.data(), stops.size())) return 0;
    const int32_t rowPixels = r.rowBytes * 8 / pixelSize;
    for (int32_t y = 0; y < rows; ++y) {
        SetSpanRow(&r, pixels.data(), y);
        const int32_t left = (y * 7) % rowPixels;
        const int32_t right = std::min(rowPixels, left + width);
        if (SetSpanWords(&r, left, right)) GradientSlab(&r, nullptr);
    }
    return 0;
}
