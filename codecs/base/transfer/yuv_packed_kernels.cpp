// The twenty-four packed 4:2:2 converters from one template over the source family, the destination
// format and the width mode. What is fixed: the table indexes, the order in which dither bytes are taken,
// the split of a row (lone first pixel, alignment pair, groups of four, trailing pair, lone last pixel)
// and the byte layout of each format.
#include "codecs/base/transfer/yuv_packed_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/base/transfer/yuv_samples.h"

namespace {

using namespace yuv;

enum class Format { kYUVS, k2VUY, kYUVU };

template <Family F, Format D, bool W1x>
struct PackedConverter : DitherCursor {
    // Where table 2 reads the sum (or the sample) from: its 24-entry bias, plus half the range for
    // signed chroma.
    static constexpr int kChromaBase = 24 + (kSigned<F> ? (W1x ? 128 : 256) : 0);
    static constexpr uint8_t kChromaXor = D == Format::kYUVU ? 0x80 : 0;

    const ScalingBlitRecord& r;
    const uint8_t* luma1 = nullptr;
    const uint8_t* luma2 = nullptr;
    const uint8_t* cbRow = nullptr;
    const uint8_t* crRow = nullptr;
    ptrdiff_t middle = 0;  // bytes from the first chroma row to the middle one

    explicit PackedConverter(const ScalingBlitRecord& record)
        : DitherCursor(record.ditherTable, record.ditherTableSize, record.ditherStart, 12, true), r(record) {}

    uint8_t LumaOut(const ScalingIndexPair& c) {
        const int d = *dither++;
        if constexpr (W1x) {
            return r.table1[Luma<F>(luma1, c.first) + d];
        } else {
            return r.table1[Luma<F>(luma1, c.first) + Luma<F>(luma2, c.second) + d];
        }
    }

    // The Cb and Cr bytes of a pair, from its first pixel's column entry.
    void ChromaOut(const ScalingIndexPair& c, uint8_t* cb, uint8_t* cr) const {
        const uint32_t first = ChromaColumnOf<F>(c.first);
        int b = Chroma<F>(cbRow, first), rr = Chroma<F>(crRow, first);
        if constexpr (!W1x) {
            const uint32_t mid = SecondChromaColumn<F>(c.first, c.second);
            b += Chroma<F>(cbRow + middle, mid);
            rr += Chroma<F>(crRow + middle, mid);
        }
        *cb = static_cast<uint8_t>(r.table2[kChromaBase + b] ^ kChromaXor);
        *cr = static_cast<uint8_t>(r.table2[kChromaBase + rr] ^ kChromaXor);
    }

    static void PutPair(uint8_t* out, uint8_t y0, uint8_t cb, uint8_t y1, uint8_t cr) {
        if constexpr (D == Format::k2VUY) {
            out[0] = cb;
            out[1] = y0;
            out[2] = cr;
            out[3] = y1;
        } else {
            out[0] = y0;
            out[1] = cb;
            out[2] = y1;
            out[3] = cr;
        }
    }

    // A pair through its column entries.
    void Pair(uint8_t* out, const ScalingIndexPair* c) {
        uint8_t cb, cr;
        ChromaOut(c[0], &cb, &cr);
        const uint8_t y0 = LumaOut(c[0]);
        const uint8_t y1 = LumaOut(c[1]);
        PutPair(out, y0, cb, y1, cr);
    }

    // A lone pixel: the second half of a pair at a row's start, the first half at its end.
    void Lone(uint8_t* out, const ScalingIndexPair& c, bool secondHalf) {
        uint8_t cb, cr;
        ChromaOut(c, &cb, &cr);
        const uint8_t y = LumaOut(c);
        const uint8_t chroma = secondHalf ? cr : cb;
        if constexpr (D == Format::k2VUY) {
            out[0] = chroma;
            out[1] = y;
        } else {
            out[0] = y;
            out[1] = chroma;
        }
    }

    // A group of four of the unscaled-width kernels, walking the source row.
    void WalkedGroup(uint8_t* out, uint32_t lumaAt, uint32_t chromaAt) {
        for (int k = 0; k < 2; ++k) {
            const uint8_t cb =
                static_cast<uint8_t>(r.table2[kChromaBase + Chroma<F>(cbRow, chromaAt)] ^ kChromaXor);
            const uint8_t cr =
                static_cast<uint8_t>(r.table2[kChromaBase + Chroma<F>(crRow, chromaAt)] ^ kChromaXor);
            const uint8_t y0 = r.table1[Luma<F>(luma1, lumaAt) + *dither++];
            const uint8_t y1 = r.table1[Luma<F>(luma1, lumaAt + kLumaStep<F>) + *dither++];
            PutPair(out + 4 * k, y0, cb, y1, cr);
            lumaAt += 2 * kLumaStep<F>;
            chromaAt += kChromaStep<F>;
        }
    }

    void Row(uint8_t* out, const ScalingIndexPair* columns) {
        const uint32_t count = static_cast<uint32_t>(r.columnCount);
        if (count == 0) return;
        const uint32_t lead = r.dstColumnParity & 1;
        const uint32_t n = count - lead;
        uint32_t j = 0;
        if (lead) {
            Lone(out, columns[0], true);
            out += 2;
            j = 1;
        }
        if (count > 6) {
            uint32_t m = n;
            if (reinterpret_cast<uintptr_t>(out) & 4) {
                Pair(out, columns + j);
                out += 4;
                j += 2;
                m -= 2;
            }
            const uint32_t groups = m >> 2;
            if constexpr (W1x) {
                if (groups > 0) {
                    uint32_t lumaAt = columns[j].first;
                    uint32_t chromaAt = ChromaColumnOf<F>(columns[j].first);
                    for (uint32_t g = 0; g < groups; ++g) {
                        RestartDitherIfDue();
                        WalkedGroup(out, lumaAt, chromaAt);
                        out += 8;
                        lumaAt += 4 * kLumaStep<F>;
                        chromaAt += 2 * kChromaStep<F>;
                    }
                    j += 4 * groups;
                }
            } else {
                for (uint32_t g = 0; g < groups; ++g) {
                    RestartDitherIfDue();
                    Pair(out, columns + j);
                    Pair(out + 4, columns + j + 2);
                    out += 8;
                    j += 4;
                }
            }
            if (m & 2) {
                Pair(out, columns + j);
                out += 4;
                j += 2;
            }
        } else {
            for (uint32_t k = 0; k < (n >> 1); ++k) {
                Pair(out, columns + j);
                out += 4;
                j += 2;
            }
        }
        if (n & 1) Lone(out, columns[j], false);
    }

    // An unscaled-width pass of a packed source into its own byte layout, where nothing but pinning is left
    // of the conversion (level tables that only pin, no dither), with the source columns following each
    // other from a pixel of the destination's column parity: the rows' bytes as they stand. A same-format
    // draw changes nothing; the pinning is for conversions between formats.
    bool CopiedSameFormat() {
        if constexpr (!W1x || !kPacked<F> || (kSigned<F> != (D == Format::kYUVU))) {
            return false;
        } else {
            const bool cbFirst = r.y1 == r.cb1 + 1 && r.y2 == r.cb2 + 1;
            const bool lumaFirst = r.cb1 == r.y1 + 1 && r.cb2 == r.y2 + 1;
            if (!(D == Format::k2VUY ? cbFirst : lumaFirst) || r.columnCount <= 0) return false;
            const uint32_t first = r.columnsA[0].first;
            if (((first >> 1) & 1) != (r.dstColumnParity & 1u)) return false;
            for (int32_t k = 1; k < r.columnCount; ++k)
                if (r.columnsA[k].first != first + 2 * static_cast<uint32_t>(k)) return false;
            uint8_t low, high;
            if (!PinsOnly(r.table1 + 24, &low, &high) || !PinsOnly(r.table2 + 24, &low, &high) ||
                !NeutralDither(r.ditherTable, r.ditherTableSize))
                return false;
            const ptrdiff_t back = D == Format::k2VUY ? 1 : 0;  // from the luma byte to its pixel's bytes
            uint8_t* out = r.dst;
            for (int32_t row = 0; row < r.rowCount; ++row) {
                const uint32_t a = r.rowIndex[row].first;
                const uint8_t* from = ((a & 1) ? r.y2 : r.y1) + static_cast<ptrdiff_t>(a) * r.srcLumaRowBytes - back;
                std::memcpy(out, from + first, 2 * static_cast<size_t>(r.columnCount));
                out += r.dstRowBytes;
            }
            return true;
        }
    }

    void Run() {
        if (CopiedSameFormat()) return;
        uint8_t* out = r.dst;
        for (int32_t row = 0; row < r.rowCount; ++row) {
            RestartDitherIfDue();
            const ScalingIndexPair entry = r.rowIndex[row];
            const uint32_t a = entry.first, b = W1x ? entry.first : entry.second;
            luma1 = ((a & 1) ? r.y2 : r.y1) + static_cast<ptrdiff_t>(a) * r.srcLumaRowBytes;
            luma2 = ((b & 1) ? r.y2 : r.y1) + static_cast<ptrdiff_t>(b) * r.srcLumaRowBytes;
            const uint32_t c = ChromaRowOf<F>(a);
            cbRow = ((c & 1) ? r.cb2 : r.cb1) + static_cast<ptrdiff_t>(c) * r.srcChromaRowBytes;
            crRow = ((c & 1) ? r.cr2 : r.cr1) + static_cast<ptrdiff_t>(c) * r.srcChromaRowBytes;
            // The middle chroma row of a 4:1:0 source is the first one.
            ptrdiff_t rows = 0;
            if constexpr (F != Family::k410)
                rows = static_cast<ptrdiff_t>(SecondChromaRow<F>(a, b)) - static_cast<ptrdiff_t>(c);
            middle = rows * r.srcChromaRowBytes;
            const bool useB = !W1x && (row & 1) != 0;
            Row(out, useB ? r.columnsB : r.columnsA);
            out += r.dstRowBytes;
        }
    }
};

template <Family F, Format D, bool W1x>
void Convert(ScalingBlitRecord* r) {
    PackedConverter<F, D, W1x>(*r).Run();
}

}  // namespace

#define VISTREL_PACKED_KERNELS(name, family)              \
    void name##ToYUVS(ScalingBlitRecord* r) {             \
        Convert<Family::family, Format::kYUVS, false>(r); \
    }                                                     \
    void name##To2VUY(ScalingBlitRecord* r) {             \
        Convert<Family::family, Format::k2VUY, false>(r); \
    }                                                     \
    void name##ToYUVU(ScalingBlitRecord* r) {             \
        Convert<Family::family, Format::kYUVU, false>(r); \
    }                                                     \
    void name##ToYUVS_W1x(ScalingBlitRecord* r) {         \
        Convert<Family::family, Format::kYUVS, true>(r);  \
    }                                                     \
    void name##To2VUY_W1x(ScalingBlitRecord* r) {         \
        Convert<Family::family, Format::k2VUY, true>(r);  \
    }                                                     \
    void name##ToYUVU_W1x(ScalingBlitRecord* r) {         \
        Convert<Family::family, Format::kYUVU, true>(r);  \
    }

VISTREL_PACKED_KERNELS(SorensonYUV9, k410)
VISTREL_PACKED_KERNELS(YUV420, k420)
VISTREL_PACKED_KERNELS(YUV422_UC_, k422Unsigned)
VISTREL_PACKED_KERNELS(YUV422_SC_, k422Signed)
