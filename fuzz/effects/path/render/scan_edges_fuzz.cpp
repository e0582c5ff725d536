// libFuzzer target for the edge build and the scan conversion: the first 8 bytes choose the destination
// (pixel size, width, height, anti-aliasing, fill type, edge capacity), the rest are segments, each a
// kind byte and two or three points of big-endian Fixed coordinates, in any values.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/scan_edges_fuzz -max_total_time=60 fuzz/corpus/scan_edges
// (fuzz/corpus/scan_edges/ holds the seeds, made by fuzz/make_path_corpus.py.)
//
// Every input fills without a crash, an overflow or a write outside the destination's rows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/path/geometry/segment_geometry.h"
#include "effects/path/render/fill.h"
#include "host/core/endian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const int32_t sizes[8] = {1, 2, 4, 8, 16, 32, 32, 32};
    const int32_t pixelSize = sizes[data[0] & 7];
    const int32_t width = 1 + data[1] % 200;
    const int32_t height = 1 + data[2] % 100;
    const bool antiAlias = (data[3] & 1) != 0;
    const int32_t fillType = 3 + (data[3] >> 1) % 4;
    const int32_t capacity = 1 + data[4] % 64;
    const int32_t rowBytes = ((width * pixelSize + 31) / 32) * 4;
    // Exactly the destination's bytes, so a write outside them is seen.
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * height);
    std::vector<PathEdge> edges(static_cast<size_t>(capacity));
    std::vector<PathEdge*> order(static_cast<size_t>(capacity));
    EdgeBuildState state{};
    state.edges = edges.data();
    state.capacity = capacity;
    const uint8_t* p = data + 8;
    const uint8_t* end = data + size;
    while (end - p >= 1 + 16) {
        const bool curve = (*p & 1) != 0;
        const size_t need = curve ? 24 : 16;
        if (static_cast<size_t>(end - p - 1) < need) break;
        FixedPoint pts[3];
        for (size_t i = 0; i < need / 8; ++i) {
            pts[i] = {LoadBES32(p + 1 + 8 * i), LoadBES32(p + 5 + 8 * i)};
        }
        p += 1 + need;
        if (curve) {
            FixedPoint second[3];
            const int32_t dir = pts[0].y <= pts[2].y ? 1 : -1;
            const int32_t split = FlipAndBreakCurve(pts, second);
            MakeCEdge(&state, pts, false, dir);
            if (split) MakeCEdge(&state, second, false, -dir);
        } else {
            MakeCEdge(&state, pts, true, 0);
        }
    }
    EdgeListHeader header{};
    header.left = static_cast<int16_t>(static_cast<int8_t>(data[5]));
    header.top = static_cast<int16_t>(static_cast<int8_t>(data[6]));
    header.right = static_cast<int16_t>(width - (data[7] & 3));
    header.bottom = static_cast<int16_t>(height - ((data[7] >> 2) & 3));
    header.flags = (antiAlias ? kVYEdgeListAntiAlias : 0u) | (fillType % 2 == 0 ? kVYEdgeListWinding : 0u);
    header.fillType = fillType;
    PrepareEdges(edges.data(), state.count);
    SortAndLinkEdges(&header, edges.data(), state.count, order.data());
    std::vector<uint8_t> inverse(kVYInverseColorTableBytes, 3);
    FillTarget target{};
    target.color = 0xFF336699;
    target.baseAddress = pixels.data();
    target.rowBytes = rowBytes;
    target.pixelSize = pixelSize;
    target.antiAliasFormat = pixelSize;
    target.clipLeftPixel = header.left;
    target.inverseColorTable = inverse.data();
    FillPathSetUp(&header, &target);
    return 0;
}
