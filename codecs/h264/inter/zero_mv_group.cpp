/*
 * Rebuilds a run of macroblocks in the current frame's luma and chroma from the same positions in
 * one or two reference frames. All checks that can reject the run come before the first pixel
 * write, so an error leaves the picture unchanged. The run is then split into at most three row
 * segments, and each is copied, or averaged when both lists are used. Reference rows are waited
 * for before they are read.
 */
#include "codecs/h264/inter/zero_mv_group.h"

#include <algorithm>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "host/core/status.h"

namespace h264 {

namespace {

struct Segment {
    uint32_t row;
    uint32_t from, to;  // bytes [from, to) of each line
};

// The run's row segments; false when it has none.
int Segments(const uint32_t* start, const uint32_t* end, uint32_t width16, Segment* out, uint32_t* count,
             bool* wholeRows) {
    *count = 0;
    *wholeRows = false;
    if (start[1] > end[1]) return kErrH264Invalid;
    if (start[1] == end[1]) {
        if (start[0] > end[0]) return kErrH264Invalid;
        // The end column is inclusive, hence the + 1: columns 2 to 4 of one row give bytes 32 to
        // 80.
        out[(*count)++] = {start[1], 16 * start[0], 16 * (end[0] + 1)};
        return 0;
    }
    out[(*count)++] = {start[1], 16 * start[0], width16};
    if (end[1] > start[1] + 1) {
        *wholeRows = true;
        // With width16 64, a run from column 2 of row 1 to column 1 of row 4 gives bytes 32 to 64
        // of row 1, rows 2 and 3 whole, and bytes 0 to 32 of row 4. The other segments end at 16
        // or more, so a zero end is unambiguous.
        out[(*count)++] = {start[1] + 1, 0, 0};  // rows start+1 .. end-1 whole (to := 0 marks it)
    }
    out[(*count)++] = {end[1], 0, 16 * (end[0] + 1)};
    return 0;
}

// The mean rounds halves up: 10 and 13 give 12.
inline void Average(uint8_t* d, const uint8_t* a, const uint8_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        d[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}

}  // namespace

int MotionCompGroupOfZeroMv16x16Mbs(MacroBlock* mb, const uint32_t* start, const uint32_t* end,
                                    const uint8_t* refIdxPair) {
    const bool use0 = refIdxPair[0] != kRefIdxNone, use1 = refIdxPair[1] != kRefIdxNone;
    if (!use0 && !use1) return kErrH264Invalid;
    if (mb->fieldPicFlag) return kErrH264Invalid;
    if (start[1] > end[1]) return kErrH264Invalid;
    Frame* cur = mb->currFrame;
    if (cur == nullptr || mb->refLists == nullptr) return kErrH264Invalid;
    FramePixels& d = cur->pixels;
    auto refAt = [&](int list, uint8_t idx) -> const Frame* {
        if (idx >= 32) return nullptr;
        if (list == 0) return mb->refLists->refPicList0[idx];
        return mb->refPicList1 != nullptr ? mb->refPicList1[idx] : nullptr;
    };
    // A single reference ends up in a whichever list it comes from, so a null b later selects the
    // plain copy.
    const Frame* a = use0 ? refAt(0, refIdxPair[0]) : refAt(1, refIdxPair[1]);
    const Frame* b = use0 && use1 ? refAt(1, refIdxPair[1]) : nullptr;
    if (a == nullptr || (use0 && use1 && b == nullptr)) return kErrH264Invalid;
    const FramePixels& pa = a->pixels;
    if (pa.lumaStride != d.lumaStride || pa.chromaStride != d.chromaStride) return kErrH264Invalid;
    if (b == nullptr && (pa.height != d.height || pa.width16 != d.width16)) return kErrH264Invalid;
    if (b != nullptr && (b->pixels.lumaStride != d.lumaStride || b->pixels.chromaStride != d.chromaStride ||
                         b->pixels.height16 != d.height16 || b->pixels.width16 != d.width16))
        return kErrH264Invalid;
    const uint32_t width16 = static_cast<uint32_t>(d.width16);
    const uint32_t rows = static_cast<uint32_t>(d.height16 / 16);
    // Columns and rows are counted in macroblocks; this bound keeps every segment inside the
    // picture.
    if (end[1] >= rows || end[0] >= width16 / 16 || start[0] >= width16 / 16) return kErrH264Invalid;
    // References still decoding on frame threads: the run's last row, final in each.
    FrameAwaitFinalRow(a, end[1]);
    FrameAwaitFinalRow(b, end[1]);

    Segment segments[3];
    uint32_t count = 0;
    bool whole = false;
    if (const int status = Segments(start, end, width16, segments, &count, &whole)) return status;
    if (whole && d.chromaWidth16 != d.width16) return kErrH264Invalid;

    const ptrdiff_t ls = d.lumaStride, cs = d.chromaStride;
    auto lines = [&](uint32_t row, uint32_t rowCount, uint32_t from, uint32_t to) {
        const uint32_t n = to - from;
        for (uint32_t y = 16 * row; y < 16 * (row + rowCount); ++y) {
            uint8_t* dst = d.lumaOrigin + y * ls + from;
            const uint8_t* s0 = pa.lumaOrigin + y * ls + from;
            if (b == nullptr)
                std::memcpy(dst, s0, n);
            else
                Average(dst, s0, b->pixels.lumaOrigin + y * ls + from, n);
        }
        // A macroblock has 8 chroma rows but the same 16 bytes across as luma, so the byte range
        // is reused unchanged.
        for (uint32_t y = 8 * row; y < 8 * (row + rowCount); ++y) {
            uint8_t* dst = d.chromaOrigin + y * cs + from;
            const uint8_t* s0 = pa.chromaOrigin + y * cs + from;
            if (b == nullptr)
                std::memcpy(dst, s0, n);
            else
                Average(dst, s0, b->pixels.chromaOrigin + y * cs + from, n);
        }
    };
    for (uint32_t i = 0; i < count; ++i) {
        const Segment& s = segments[i];
        // The row count excludes the partial first and last rows: rows 1 to 4 leave 4 - 1 - 1 = 2.
        if (s.to == 0 && s.from == 0 && whole && i == 1)
            lines(s.row, end[1] - start[1] - 1, 0, width16);
        else
            lines(s.row, 1, s.from, s.to);
    }
    return 0;
}

}  // namespace h264
