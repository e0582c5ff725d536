// The eight 8-bit colour converters, from one template over the source family and the width mode. What is
// fixed: the colour index of every pixel, how a row splits into head, 8-pixel groups and tail (chroma per
// pixel and undithered in head and tail, once per pixel pair and dithered in the groups), the row's
// dither phase, and the order in which dither bytes are taken, with the restart test at each row's start
// and before each group.
#include "codecs/base/transfer/yuv_color8_kernels.h"

#include <cstddef>
#include <cstdint>

#include "codecs/base/transfer/yuv_samples.h"
#include "host/core/endian.h"

namespace {

using namespace yuv;

constexpr int kNoDither = 24;

template <Family F, bool W1x>
struct Color8Converter : DitherCursor {
    static constexpr int32_t kShortRow = 14;
    static constexpr int32_t kGroup = 8;
    static constexpr uintptr_t kBodyAlign = W1x ? 0 : 4;

    // What a row reads, held apart from the record so that the byte stores of the output (which may alias
    // anything) do not make the compiler reload it.
    struct Row {
        const uint8_t* table1;
        const uint8_t* table2;  // moved for signed chroma
        const uint8_t* map;
        const uint8_t* luma0;
        const uint8_t* luma1;
        const uint8_t* cb0;
        const uint8_t* cr0;
        const uint8_t* cb1;
        const uint8_t* cr1;
        uint32_t phase;

        uint8_t Index(int y, int cbLevel, int crLevel) {
            const uint32_t i = ((static_cast<uint32_t>(cbLevel) << 8) & 0xF800) |
                               ((static_cast<uint32_t>(crLevel) << 3) & 0x7C0) |
                               (static_cast<uint32_t>(y) & 0x3E) | (phase & 1);
            ++phase;
            return map[i];
        }

        // A pixel with its own, undithered chroma (head and tail).
        uint8_t Single(const ScalingIndexPair& c, int d) {
            const uint32_t k0 = ChromaColumnOf<F>(c.first);
            if constexpr (W1x) {
                const int y = table1[Luma<F>(luma0, c.first) + d];
                return Index(y, table2[Chroma<F>(cb0, k0) + kNoDither],
                             table2[Chroma<F>(cr0, k0) + kNoDither]);
            } else {
                const uint32_t k1 = SecondChromaColumn<F>(c.first, c.second);
                const int y = table1[Luma<F>(luma0, c.first) + Luma<F>(luma1, c.second) + d];
                return Index(y, table2[Chroma<F>(cb0, k0) + Chroma<F>(cb1, k1) + kNoDither],
                             table2[Chroma<F>(cr0, k0) + Chroma<F>(cr1, k1) + kNoDither]);
            }
        }
    };

    const ScalingBlitRecord& r;

    explicit Color8Converter(const ScalingBlitRecord& record)
        : DitherCursor(record.ditherTable, record.ditherTableSize, record.ditherStart, 24, W1x), r(record) {}

    void Split(const uint8_t* out, int32_t* head, int32_t* groups, int32_t* tail) const {
        const int32_t n = r.columnCount;
        if (n <= kShortRow) {
            *head = n > 0 ? n : 0;
            *groups = *tail = 0;
            return;
        }
        *head = static_cast<int32_t>((kBodyAlign - reinterpret_cast<uintptr_t>(out)) & 7);
        *groups = (n - *head) / kGroup;
        *tail = (n - *head) % kGroup;
    }

    Row SetUpRow(int32_t row) const {
        const ScalingIndexPair entry = r.rowIndex[row];
        const uint32_t r0 = entry.first, r1 = W1x ? entry.first : entry.second;
        Row s{};
        s.table1 = r.table1;
        s.table2 = r.table2;
        if constexpr (kSigned<F>) s.table2 += W1x ? 128 : 256;  // a signed value reads where v + 128 would
        s.map = r.colorMap;
        s.luma0 = ((r0 & 1) ? r.y2 : r.y1) + static_cast<ptrdiff_t>(r0) * r.srcLumaRowBytes;
        s.luma1 = ((r1 & 1) ? r.y2 : r.y1) + static_cast<ptrdiff_t>(r1) * r.srcLumaRowBytes;
        const uint32_t c0 = ChromaRowOf<F>(r0);
        const bool second = (c0 & 1) != 0;
        s.cb0 = (second ? r.cb2 : r.cb1) + static_cast<ptrdiff_t>(c0) * r.srcChromaRowBytes;
        s.cr0 = (second ? r.cr2 : r.cr1) + static_cast<ptrdiff_t>(c0) * r.srcChromaRowBytes;
        // The second chroma row lies in the first one's plane set.
        const uint32_t c1 = W1x ? c0 : SecondChromaRow<F>(r0, r1);
        const ptrdiff_t further =
            (static_cast<ptrdiff_t>(c1) - static_cast<ptrdiff_t>(c0)) * r.srcChromaRowBytes;
        s.cb1 = s.cb0 + further;
        s.cr1 = s.cr0 + further;
        // Scaling: the phase byte of the rows remaining in the pass; unscaled width: of the row number.
        s.phase =
            r.ditherOffsets[(W1x ? static_cast<uint32_t>(row) : static_cast<uint32_t>(r.rowCount - row)) & 3];
        return s;
    }

    static void StoreGroup(uint8_t* p, const uint8_t (&px)[kGroup]) {
        StoreBE32(p, static_cast<uint32_t>(px[0]) << 24 | px[1] << 16 | px[2] << 8 | px[3]);
        StoreBE32(p + 4, static_cast<uint32_t>(px[4]) << 24 | px[5] << 16 | px[6] << 8 | px[7]);
    }

    // The groups of a scaling row: chroma once per pair from the pair's first column entry, dithered by
    // the group's bytes 3, 1, 3 and 5.
    void ScaledGroups(Row& s, uint8_t* p, const ScalingIndexPair* columns, int32_t groups) {
        for (int32_t g = 0; g < groups; ++g) {
            RestartDitherIfDue();
            const uint8_t* d = dither;
            uint8_t px[kGroup];
            for (int j = 0; j < 4; ++j) {
                const ScalingIndexPair a = columns[2 * j], b = columns[2 * j + 1];
                const int e = d[j == 0 ? 3 : 2 * j - 1];
                const uint32_t k0 = ChromaColumnOf<F>(a.first), k1 = SecondChromaColumn<F>(a.first, a.second);
                const int cbLevel = s.table2[Chroma<F>(s.cb0, k0) + Chroma<F>(s.cb1, k1) + e];
                const int crLevel = s.table2[Chroma<F>(s.cr0, k0) + Chroma<F>(s.cr1, k1) + e];
                const int ya = s.table1[Luma<F>(s.luma0, a.first) + Luma<F>(s.luma1, a.second) + d[2 * j]];
                const int yb =
                    s.table1[Luma<F>(s.luma0, b.first) + Luma<F>(s.luma1, b.second) + d[2 * j + 1]];
                px[2 * j] = s.Index(ya, cbLevel, crLevel);
                px[2 * j + 1] = s.Index(yb, cbLevel, crLevel);
            }
            dither += kGroup;
            StoreGroup(p, px);
            p += kGroup;
            columns += kGroup;
        }
    }

    // The groups of an unscaled-width row walk the source from the first tap of the body's first column
    // entry: one luma sample per pixel, one chroma sample per pair.
    void WalkedGroups(Row& s, uint8_t* p, uint32_t lumaAt, int32_t groups) {
        uint32_t chromaAt = ChromaColumnOf<F>(lumaAt);
        for (int32_t g = 0; g < groups; ++g) {
            RestartDitherIfDue();
            const uint8_t* d = dither;
            uint8_t px[kGroup];
            for (int j = 0; j < 4; ++j) {
                const int e = d[j == 0 ? 3 : 2 * j - 1];
                const int cbLevel = s.table2[Chroma<F>(s.cb0, chromaAt) + e];
                const int crLevel = s.table2[Chroma<F>(s.cr0, chromaAt) + e];
                const int ya = s.table1[Luma<F>(s.luma0, lumaAt) + d[2 * j]];
                const int yb = s.table1[Luma<F>(s.luma0, lumaAt + kLumaStep<F>) + d[2 * j + 1]];
                px[2 * j] = s.Index(ya, cbLevel, crLevel);
                px[2 * j + 1] = s.Index(yb, cbLevel, crLevel);
                lumaAt += 2 * kLumaStep<F>;
                chromaAt += kChromaStep<F>;
            }
            dither += kGroup;
            StoreGroup(p, px);
            p += kGroup;
        }
    }

    void Run() {
        uint8_t* out = r.dst;
        int32_t head = 0, groups = 0, tail = 0;
        const bool fixedSplit = (r.dstRowBytes & 7) == 0;
        Split(out, &head, &groups, &tail);
        for (int32_t row = 0; row < r.rowCount; ++row) {
            if (!fixedSplit && row > 0) Split(out, &head, &groups, &tail);
            RestartDitherIfDue();
            Row s = SetUpRow(row);
            // Scaling: B on the call's first row, then A, B, ...; unscaled width: A on even rows, B on odd.
            const bool useB = W1x ? (row & 1) != 0 : (row & 1) == 0;
            const ScalingIndexPair* columns = useB ? r.columnsB : r.columnsA;
            uint8_t* p = out;
            for (int32_t j = 0; j < head; ++j)
                *p++ = s.Single(*columns++, *dither++);
            if (groups > 0) {
                if constexpr (W1x) {
                    WalkedGroups(s, p, columns->first, groups);
                } else {
                    ScaledGroups(s, p, columns, groups);
                }
                p += groups * kGroup;
                columns += groups * kGroup;
            }
            for (int32_t j = 0; j < tail; ++j)
                *p++ = s.Single(*columns++, *dither++);
            out += r.dstRowBytes;
        }
    }
};

template <Family F, bool W1x>
void Convert(ScalingBlitRecord* r) {
    Color8Converter<F, W1x>(*r).Run();
}

}  // namespace

void SorensonYUV9ToRGB8BitColor(ScalingBlitRecord* r) {
    Convert<Family::k410, false>(r);
}
void SorensonYUV9ToRGB8BitColor_W1x(ScalingBlitRecord* r) {
    Convert<Family::k410, true>(r);
}
void YUV420ToRGB8BitColor(ScalingBlitRecord* r) {
    Convert<Family::k420, false>(r);
}
void YUV420ToRGB8BitColor_W1x(ScalingBlitRecord* r) {
    Convert<Family::k420, true>(r);
}
void YUV422_UC_ToRGB8BitColor(ScalingBlitRecord* r) {
    Convert<Family::k422Unsigned, false>(r);
}
void YUV422_UC_ToRGB8BitColor_W1x(ScalingBlitRecord* r) {
    Convert<Family::k422Unsigned, true>(r);
}
void YUV422_SC_ToRGB8BitColor(ScalingBlitRecord* r) {
    Convert<Family::k422Signed, false>(r);
}
void YUV422_SC_ToRGB8BitColor_W1x(ScalingBlitRecord* r) {
    Convert<Family::k422Signed, true>(r);
}
