/*
 * Builds one contour as big-endian path data: a contour count, a point count, the off-curve bits,
 * then the points.
 */
#include "tests/support/path_data.h"

#include "host/core/endian.h"

namespace vistrel::test {

std::vector<UInt8> PathData(const std::vector<FixedPoint>& points, const std::vector<bool>& offCurve) {
    const UInt32 n = static_cast<UInt32>(points.size());
    // One flag word serves up to 32 points: 33 points need 2 words, or 8 + 8 + 264 = 280 bytes.
    std::vector<UInt8> out(8 + 4 * ((n + 31) / 32) + 8 * n);
    StoreBE32(out.data(), 1);
    StoreBE32(out.data() + 4, n);
    for (UInt32 i = 0; i < n; ++i)
        if (i < offCurve.size() && offCurve[i]) {
            UInt8* w = out.data() + 8 + 4 * (i / 32);
            // Flags run from the highest bit down: point 33 is bit 30 of the second word.
            StoreBE32(w, LoadBE32(w) | (1u << (31 - i % 32)));
        }
    UInt8* pts = out.data() + 8 + 4 * ((n + 31) / 32);
    for (UInt32 i = 0; i < n; ++i) {
        StoreBE32(pts + 8 * i, static_cast<UInt32>(points[i].x));
        StoreBE32(pts + 8 * i + 4, static_cast<UInt32>(points[i].y));
    }
    return out;
}

}  // namespace vistrel::test
