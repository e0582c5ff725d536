/*
 * Converts packed 4:2:2 frames to ARGB in integer arithmetic and decides which conversion routine
 * the process uses. The plain routine walks each row group by group, derives the chroma for both
 * pixels of a group and hands them to WritePixel, which applies the coefficients and clamps. The
 * choice sits in a static behind a once flag, so the arguments of later calls have no effect.
 */
#include "render/visual/chroma_filter.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "host/settings/settings.h"

namespace {

inline uint8_t Clamp255(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline void WritePixel(uint8_t* p, int32_t y, int32_t u, int32_t v, const ChromaFilterCoefficients& k) {
    // Video-range luma: 16 gives 0, and 235 gives 219 * 38155 >> 15 = 255. Values outside that
    // range are caught by the clamp.
    const int32_t l = (y - 16) * k.lumaGain;
    p[0] = 255;
    p[1] = Clamp255((l + v * k.crToRed) >> 15);
    p[2] = Clamp255((l + u * k.cbToGreen + v * k.crToGreen) >> 15);
    p[3] = Clamp255((l + u * k.cbToBlue) >> 15);
}

}  // namespace

void chroma_filter_2vuyframe_bilinear_rgb_scalar(size_t width, size_t height, const uint8_t* src,
                                                 size_t srcRowBytes, uint8_t* dst, size_t dstRowBytes,
                                                 const ChromaFilterCoefficients& k) {
    const size_t groups = width / 2;
    if (groups == 0) return;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = src + y * srcRowBytes;
        // With height 4, row 1 uses rows 0 and 2, while row 3 has no row below and keeps its own
        // chroma.
        const bool between = (y & 1) != 0 && y + 1 < height;
        const uint8_t* above = between ? row - srcRowBytes : row;
        const uint8_t* below = between ? row + srcRowBytes : row;
        auto cb = [&](size_t i) { return between ? (above[4 * i] + below[4 * i]) >> 1 : row[4 * i]; };
        auto cr = [&](size_t i) {
            return between ? (above[4 * i + 2] + below[4 * i + 2]) >> 1 : row[4 * i + 2];
        };
        uint8_t* out = dst + y * dstRowBytes;
        int32_t cb0 = cb(0), cr0 = cr(0);
        for (size_t i = 0; i < groups; ++i) {
            const int32_t u = cb0 - 128, v = cr0 - 128;
            int32_t u2 = u, v2 = v;
            // The last group has no right neighbour, so its second pixel repeats the first one's
            // chroma. Elsewhere, Cb 100 and 103 give 101.
            if (i + 1 < groups) {
                const int32_t cb1 = cb(i + 1), cr1 = cr(i + 1);
                u2 = ((cb0 + cb1) >> 1) - 128;
                v2 = ((cr0 + cr1) >> 1) - 128;
                cb0 = cb1;
                cr0 = cr1;
            }
            WritePixel(out + 8 * i, row[4 * i + 1], u, v, k);
            WritePixel(out + 8 * i + 4, row[4 * i + 3], u2, v2, k);
        }
    }
}

ChromaFilterRoutine ChromaFilterRoutineForProcess(bool scalarRequested) {
    static std::once_flag once;
    static std::atomic<ChromaFilterRoutine> chosen{nullptr};
    std::call_once(once, [&] {
        ChromaFilterRoutine r = chroma_filter_2vuyframe_bilinear_rgb_scalar;
        SInt64 vector = 0, subtype = 0;
        if (!scalarRequested && kChromaFilterVector != nullptr &&
            VYGetHardwareValue("hw.vectorunit", &vector) == 0 && vector != 0) {
            // A failed subtype query leaves twin false and so picks the routine with prefetch.
            const bool twin = VYGetHardwareValue("hw.cpusubtype", &subtype) == 0 && subtype == 100;
            r = twin ? kChromaFilterVectorNoPrefetch : kChromaFilterVector;
        }
        chosen.store(r);
    });
    return chosen.load();
}
