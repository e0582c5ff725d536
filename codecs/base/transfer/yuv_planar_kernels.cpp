// The eight planar 4:2:0 converters from one template over the source family and the width mode. What is
// fixed: the order of the rows (a lone first row on an odd destination row, row pairs whose upper row
// writes the block chroma, a lone last row), the split of a row (a lone first pixel on an odd destination
// column, pixel pairs, a lone last pixel), the table indexes and the order in which dither bytes are taken.
#include "codecs/base/transfer/yuv_planar_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codecs/base/transfer/yuv_planar_walk.h"
#include "codecs/base/transfer/yuv_samples.h"

namespace {

using namespace yuv;

template <Family F, bool W1x>
struct PlanarConverter : DitherCursor {
    // Table 2 without its dither bias, moved half its range on for signed chroma.
    static constexpr int kChromaBase = 24 + (kSigned<F> ? (W1x ? 128 : 256) : 0);

    const ScalingBlitRecord& r;
    uint32_t h = 0;  // the unscaled-width kernels' first luma offset
    // The unscaled-width rows of unsigned sources, when the dither and the tables leave nothing but pinning:
    // pairs in blocks through the chosen walk (yuv_planar_walk.h), which gives the same bytes.
    YUVPlanarWalkProc walk = nullptr;
    uint8_t lumaLow = 0, lumaHigh = 255, chromaLow = 0, chromaHigh = 255;

    explicit PlanarConverter(const ScalingBlitRecord& record)
        : DitherCursor(record.ditherTable, record.ditherTableSize, record.ditherStart, 12, true), r(record) {
        if constexpr (W1x) h = record.columnsA[0].first;
        if constexpr (W1x && (F == Family::k420 || F == Family::k422Unsigned)) {
            if (NeutralDither(record.ditherTable, record.ditherTableSize) && PinsOnly(record.table1 + 24, &lumaLow, &lumaHigh) &&
                PinsOnly(record.table2 + kChromaBase, &chromaLow, &chromaHigh)) {
                const YUVPlanarWalkKernels& k = YUVPlanarWalkFamily().Get();
                walk = F == Family::k420 ? k.k420 : k.k422Unsigned;
            }
        }
    }

    // The first chroma column of an unscaled-width row, after a lone first pixel when cx is 1.
    uint32_t WalkedChromaColumn(uint32_t cx) const {
        if constexpr (F == Family::k420) {
            return (h + cx) >> 1;
        } else if constexpr (F == Family::k410) {
            return (h + 2 * cx) >> 2;
        } else {
            return (h + 2 * cx) & ~3u;
        }
    }

    const uint8_t* LumaRow(uint32_t sourceRow) const {
        return ((sourceRow & 1) ? r.y2 : r.y1) + static_cast<ptrdiff_t>(sourceRow) * r.srcLumaRowBytes;
    }
    // A chroma row, in the plane set its own parity chooses.
    const uint8_t* ChromaRowIn(const uint8_t* set1, const uint8_t* set2, uint32_t row) const {
        return ((row & 1) ? set2 : set1) + static_cast<ptrdiff_t>(row) * r.srcChromaRowBytes;
    }

    uint8_t ScaledLuma(const uint8_t* row0, const uint8_t* row1, const ScalingIndexPair& c) {
        const int d = *dither++;
        return r.table1[Luma<F>(row0, c.first) + Luma<F>(row1, c.second) + d];
    }
    uint8_t WalkedLuma(const uint8_t* row, uint32_t offset) {
        const int d = *dither++;
        return r.table1[Luma<F>(row, offset) + d];
    }

    // The block chroma of a scaling row pair, from the pair's first column entry.
    void ScaledChroma(ScalingIndexPair upper, ScalingIndexPair lower, const ScalingIndexPair& c,
                      uint8_t* cbOut, uint8_t* crOut) const {
        const uint32_t k0 = ChromaColumnOf<F>(c.first), k1 = SecondChromaColumn<F>(c.first, c.second);
        const uint32_t c0 = ChromaRowOf<F>(upper.first), c2 = ChromaRowOf<F>(lower.first);
        const uint8_t* cb0 = ChromaRowIn(r.cb1, r.cb2, c0);
        const uint8_t* cr0 = ChromaRowIn(r.cr1, r.cr2, c0);
        const uint8_t* cb2 = ChromaRowIn(r.cb1, r.cb2, c2);
        const uint8_t* cr2 = ChromaRowIn(r.cr1, r.cr2, c2);
        int cb, cr;
        if constexpr (F == Family::k410) {
            cb = Chroma<F>(cb0, k0) + Chroma<F>(cb0, k1) + Chroma<F>(cb2, k0) + Chroma<F>(cb2, k1);
            cr = Chroma<F>(cr0, k0) + Chroma<F>(cr0, k1) + Chroma<F>(cr2, k0) + Chroma<F>(cr2, k1);
        } else {
            const ptrdiff_t m0 =
                (static_cast<ptrdiff_t>(SecondChromaRow<F>(upper.first, upper.second)) - c0) *
                r.srcChromaRowBytes;
            const ptrdiff_t m2 =
                (static_cast<ptrdiff_t>(SecondChromaRow<F>(lower.first, lower.second)) - c2) *
                r.srcChromaRowBytes;
            cb = Chroma<F>(cb0, k0) + Chroma<F>(cb0 + m0, k1) + Chroma<F>(cb2, k0) + Chroma<F>(cb2 + m2, k1);
            cr = Chroma<F>(cr0, k0) + Chroma<F>(cr0 + m0, k1) + Chroma<F>(cr2, k0) + Chroma<F>(cr2 + m2, k1);
        }
        *cbOut = r.table2[kChromaBase + (cb >> 1)];
        *crOut = r.table2[kChromaBase + (cr >> 1)];
    }

    // One destination row: luma for every pixel and, in the upper row of a row pair, the block chroma of
    // each pixel pair.
    void Row(uint8_t* out, ScalingIndexPair entry, const ScalingIndexPair* columns, bool chroma,
             ScalingIndexPair lower, uint8_t* cbOut, uint8_t* crOut) {
        const uint32_t cx = r.dstColumnParity & 1;
        const int32_t w = r.columnCount;
        if (w <= 0) return;
        const int32_t rest = w - static_cast<int32_t>(cx);
        const int32_t pairs = rest > 0 ? rest >> 1 : 0, trailing = rest > 0 ? rest & 1 : 0;
        if constexpr (W1x) {
            const uint8_t* row = LumaRow(entry.first);
            const uint8_t* cb0 = nullptr;
            const uint8_t* cr0 = nullptr;
            const uint8_t* cb2 = nullptr;
            const uint8_t* cr2 = nullptr;
            uint32_t column = WalkedChromaColumn(cx);
            if (chroma) {
                const uint32_t c0 = ChromaRowOf<F>(entry.first), c2 = ChromaRowOf<F>(lower.first);
                cb0 = ChromaRowIn(r.cb1, r.cb2, c0);
                cr0 = ChromaRowIn(r.cr1, r.cr2, c0);
                cb2 = ChromaRowIn(r.cb1, r.cb2, c2);
                cr2 = ChromaRowIn(r.cr1, r.cr2, c2);
            }
            uint32_t offset = h;
            if (cx) {
                *out++ = WalkedLuma(row, offset);
                offset += kLumaStep<F>;
            }
            int32_t j = 0;
            if (walk != nullptr) {
                YUVPlanarWalkRecord w{row,       offset,    out,
                                      cb0,       cb2,       cr0,
                                      cr2,       column,    chroma ? cbOut : nullptr,
                                      crOut,     lumaLow,   lumaHigh,
                                      chromaLow, chromaHigh};
                j = walk(&w, pairs);
                offset = w.lumaAt;
                out = w.out;
                if (chroma) {
                    column = w.chromaAt;
                    cbOut = w.cbOut;
                    crOut = w.crOut;
                }
            }
            for (; j < pairs; ++j) {
                RestartDitherIfDue();
                if (chroma) {
                    *cbOut++ =
                        r.table2[kChromaBase + ((Chroma<F>(cb0, column) + Chroma<F>(cb2, column)) >> 1)];
                    *crOut++ =
                        r.table2[kChromaBase + ((Chroma<F>(cr0, column) + Chroma<F>(cr2, column)) >> 1)];
                    column += kChromaStep<F>;
                }
                out[0] = WalkedLuma(row, offset);
                out[1] = WalkedLuma(row, offset + kLumaStep<F>);
                out += 2;
                offset += 2 * kLumaStep<F>;
            }
            if (trailing) *out = WalkedLuma(row, offset);
        } else {
            // Both taps in the plane set of the first.
            const uint8_t* set = (entry.first & 1) ? r.y2 : r.y1;
            const uint8_t* row0 = set + static_cast<ptrdiff_t>(entry.first) * r.srcLumaRowBytes;
            const uint8_t* row1 = set + static_cast<ptrdiff_t>(entry.second) * r.srcLumaRowBytes;
            int32_t j = 0;
            if (cx) *out++ = ScaledLuma(row0, row1, columns[j++]);
            for (int32_t k = 0; k < pairs; ++k, j += 2) {
                RestartDitherIfDue();
                if (chroma) ScaledChroma(entry, lower, columns[j], cbOut++, crOut++);
                out[0] = ScaledLuma(row0, row1, columns[j]);
                out[1] = ScaledLuma(row0, row1, columns[j + 1]);
                out += 2;
            }
            if (trailing) *out = ScaledLuma(row0, row1, columns[j]);
        }
    }

    void Run() {
        const int32_t cy = r.dstRowParity & 1;
        const int32_t n = r.rowCount - cy;
        const ScalingIndexPair* next = r.rowIndex;
        uint8_t* luma = r.dst;
        uint8_t* cb = r.cbDst;
        uint8_t* cr = r.crDst;
        const ScalingIndexPair none{0, 0};
        if (cy) {
            Row(luma, *next++, r.columnsB, false, none, nullptr, nullptr);
            luma += r.dstRowBytes;
        }
        for (int32_t k = 0; k < (n > 0 ? n >> 1 : 0); ++k) {
            const ScalingIndexPair upper = *next++, lower = *next++;
            Row(luma, upper, r.columnsA, true, lower, cb, cr);
            luma += r.dstRowBytes;
            Row(luma, lower, r.columnsB, false, none, nullptr, nullptr);
            luma += r.dstRowBytes;
            cb += r.dstChromaRowBytes;
            cr += r.dstChromaRowBytes;
        }
        if (n > 0 && (n & 1)) Row(luma, *next, r.columnsA, false, none, nullptr, nullptr);
    }
};

template <Family F, bool W1x>
void Convert(ScalingBlitRecord* r) {
    PlanarConverter<F, W1x>(*r).Run();
}

}  // namespace

void SorensonYUV9ToYUV420(ScalingBlitRecord* r) {
    Convert<Family::k410, false>(r);
}
void SorensonYUV9ToYUV420_W1x(ScalingBlitRecord* r) {
    Convert<Family::k410, true>(r);
}
void YUV420ToYUV420(ScalingBlitRecord* r) {
    Convert<Family::k420, false>(r);
}
void YUV420ToYUV420_W1x(ScalingBlitRecord* r) {
    Convert<Family::k420, true>(r);
}
void YUV422_UC_ToYUV420(ScalingBlitRecord* r) {
    Convert<Family::k422Unsigned, false>(r);
}
void YUV422_UC_ToYUV420_W1x(ScalingBlitRecord* r) {
    Convert<Family::k422Unsigned, true>(r);
}
void YUV422_SC_ToYUV420(ScalingBlitRecord* r) {
    Convert<Family::k422Signed, false>(r);
}
void YUV422_SC_ToYUV420_W1x(ScalingBlitRecord* r) {
    Convert<Family::k422Signed, true>(r);
}
