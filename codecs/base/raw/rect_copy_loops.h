// The row walks every rectangle copy procedure shares (plain, Clip, Scale, replicating Double and the
// interpolating 2x enlargement), written once over a pixel operation. Private to the copy procedures.
//
// A pixel operation Op gives:
//   kSrcBytes, kDstBytes                 bytes per source and destination pixel
//   Make(src, record, i, j, variant)     the destination value of source pixel src for destination row i
//                                        and column j of the call (the position only matters for dither)
//   Store(dst, value)                    writes one destination pixel
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codecs/base/raw/band_record.h"
#include "host/core/endian.h"

namespace raw::copy_detail {

enum class Variant { kPlain, kClip, kScale, kDouble };

inline bool MaskBit(const uint8_t* maskRow, int32_t j) {
    // Bits of big-endian 32-bit words, most significant first: the same order as bytes read in turn.
    return (maskRow[j >> 3] >> (7 - (j & 7))) & 1;
}

inline void Store8(uint8_t* d, uint32_t v) {
    d[0] = static_cast<uint8_t>(v);
}
inline void Store16(uint8_t* d, uint32_t v) {
    StoreBE16(d, static_cast<uint16_t>(v));
}
inline void Store32(uint8_t* d, uint32_t v) {
    StoreBE32(d, v);
}

template <class Op>
void PlainRows(const RawBandRecord* r) {
    const uint8_t* srcRow = r->srcAddr;
    uint8_t* dstRow = r->dstAddr;
    for (int32_t i = 0; i < r->height; ++i) {
        const uint8_t* s = srcRow;
        uint8_t* d = dstRow;
        for (int32_t j = 0; j < r->width; ++j, s += Op::kSrcBytes, d += Op::kDstBytes)
            Op::Store(d, Op::Make(s, r, i, j, Variant::kPlain));
        srcRow += r->srcRowBytes;
        dstRow += r->dstRowBytes;
    }
}

template <class Op>
void ClipRows(const RawBandRecord* r) {
    const uint8_t* srcRow = r->srcAddr;
    uint8_t* dstRow = r->dstAddr;
    const uint8_t* maskRow = r->maskBits.baseAddr;
    if (maskRow == nullptr) return;
    for (int32_t i = 0; i < r->height; ++i) {
        const uint8_t* s = srcRow;
        uint8_t* d = dstRow;
        for (int32_t j = 0; j < r->width; ++j, s += Op::kSrcBytes, d += Op::kDstBytes)
            if (MaskBit(maskRow, j)) Op::Store(d, Op::Make(s, r, i, j, Variant::kClip));
        srcRow += r->srcRowBytes;
        dstRow += r->dstRowBytes;
        maskRow += r->maskBits.rowBytes;
    }
}

// Source position (start + 0x8000 + k * step) >> 16, kept within 0 .. last.
inline int32_t ScaledIndex(Fixed start, Fixed step, int32_t k, int32_t last) {
    const int64_t pos = (static_cast<int64_t>(start) + 0x8000 + static_cast<int64_t>(k) * step) >> 16;
    return static_cast<int32_t>(std::clamp<int64_t>(pos, 0, last));
}

template <class Op>
void ScaleRows(const RawBandRecord* r) {
    const int32_t srcW = r->srcRect.right - r->srcRect.left;
    const int32_t srcH = r->srcRect.bottom - r->srcRect.top;
    if (srcW <= 0 || srcH <= 0) return;
    uint8_t* dstRow = r->dstAddr;
    for (int32_t i = 0; i < r->height; ++i) {
        const uint8_t* srcRow =
            r->srcAddr +
            static_cast<intptr_t>(ScaledIndex(r->yStart, r->yStep, i, srcH - 1)) * r->srcRowBytes;
        uint8_t* d = dstRow;
        for (int32_t j = 0; j < r->width; ++j, d += Op::kDstBytes) {
            const int32_t x = ScaledIndex(r->xStart, r->xStep, j, srcW - 1);
            Op::Store(d,
                      Op::Make(srcRow + static_cast<intptr_t>(x) * Op::kSrcBytes, r, i, j, Variant::kScale));
        }
        dstRow += r->dstRowBytes;
    }
}

// 2x replication: destination pixel (i, j) shows source pixel (i / 2, j / 2).
template <class Op>
void DoubleRows(const RawBandRecord* r) {
    uint8_t* dstRow = r->dstAddr;
    for (int32_t i = 0; i < r->height; ++i) {
        const uint8_t* srcRow = r->srcAddr + static_cast<intptr_t>(i >> 1) * r->srcRowBytes;
        uint8_t* d = dstRow;
        for (int32_t j = 0; j < r->width; ++j, d += Op::kDstBytes)
            Op::Store(d, Op::Make(srcRow + static_cast<intptr_t>(j >> 1) * Op::kSrcBytes, r, i, j,
                                  Variant::kDouble));
        dstRow += r->dstRowBytes;
    }
}

// 2x enlargement with interpolation. Conv gives a source pixel in the destination's space
// (Conv::Load(src, record)), Avg averages two such values, Out turns one into the stored pixel at
// destination (i, j) (Out::Put(dst, value, i, j)). The source supplies (W + 1) / 2 pixels per row and
// (H + 1) / 2 rows; the last source column and row are repeated when W or H is even.
template <class Conv, class Avg, class Out>
void DoubleInterpRows(const RawBandRecord* r) {
    const int32_t W = r->width;
    const int32_t H = r->height;
    if (W <= 0 || H <= 0) return;
    const int32_t sw = (W + 1) / 2;
    const int32_t sh = (H + 1) / 2;
    // Two converted source rows and their vertical averages, on the stack for the widths a band carries,
    // else on the heap.
    constexpr int32_t kStackPixels = 1024;
    uint32_t stackLines[3 * kStackPixels];
    uint32_t* lines = stackLines;
    uint32_t* heap = nullptr;
    if (sw > kStackPixels) lines = heap = new uint32_t[3 * static_cast<size_t>(sw)];
    uint32_t* upper = lines;
    uint32_t* lower = lines + sw;
    uint32_t* middle = lines + 2 * sw;

    auto load = [&](int32_t y, uint32_t* out) {
        const uint8_t* s = r->srcAddr + static_cast<intptr_t>(y) * r->srcRowBytes;
        for (int32_t x = 0; x < sw; ++x, s += Conv::kSrcBytes)
            out[x] = Conv::Load(s, r);
    };
    auto emit = [&](int32_t i, const uint32_t* line) {
        uint8_t* d = r->dstAddr + static_cast<intptr_t>(i) * r->dstRowBytes;
        for (int32_t x = 0; x < sw; ++x) {
            const int32_t j = 2 * x;
            Out::Put(d + static_cast<intptr_t>(j) * Out::kDstBytes, line[x], i, j);
            if (j + 1 < W) {
                const uint32_t v = x + 1 < sw ? Avg::Of(line[x], line[x + 1]) : line[x];
                Out::Put(d + static_cast<intptr_t>(j + 1) * Out::kDstBytes, v, i, j + 1);
            }
        }
    };

    load(0, upper);
    for (int32_t y = 0; y < sh; ++y) {
        emit(2 * y, upper);
        if (2 * y + 1 >= H) break;
        if (y + 1 < sh) {
            load(y + 1, lower);
            for (int32_t x = 0; x < sw; ++x)
                middle[x] = Avg::Of(upper[x], lower[x]);
            emit(2 * y + 1, middle);
            std::swap(upper, lower);
        } else {
            emit(2 * y + 1, upper);
        }
    }
    delete[] heap;
}

}  // namespace raw::copy_detail
