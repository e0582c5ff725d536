// The grey converters from one template over the luma sample (byte or 16-bit word), its step in a walked
// row and the width mode. What is fixed: the split of a row (rows of 14 pixels or fewer pixel by pixel;
// otherwise a head up to the body's alignment, 8-pixel groups, a tail), the column table of each row, and
// the order in which dither bytes are taken, with the restart test at each row's start and before each
// group.
#include "codecs/base/transfer/yuv_grey_kernels.h"

#include <cstddef>
#include <cstdint>

#include "codecs/base/transfer/yuv_samples.h"

namespace {

template <bool Word, uint32_t LumaStep, bool W1x>
struct GreyConverter : yuv::DitherCursor {
    static constexpr int32_t kShortRow = 14;
    static constexpr int32_t kGroup = 8;
    static constexpr uintptr_t kBodyAlign = W1x ? 0 : 4;

    const ScalingBlitRecord& r;

    explicit GreyConverter(const ScalingBlitRecord& record)
        : DitherCursor(record.ditherTable, record.ditherTableSize, record.ditherStart, 24, W1x), r(record) {}

    static int Luma(const uint8_t* row, uint32_t offset) {
        if constexpr (Word) {
            return Yuv410LumaWord(row, offset);
        } else {
            return row[offset];
        }
    }

    const uint8_t* LumaRow(uint32_t sourceRow) const {
        return ((sourceRow & 1) ? r.y2 : r.y1) + static_cast<ptrdiff_t>(sourceRow) * r.srcLumaRowBytes;
    }

    uint8_t Pixel(const uint8_t* row0, const uint8_t* row1, const ScalingIndexPair& c) {
        const int d = *dither++;
        if constexpr (W1x) {
            return r.table1[Luma(row0, c.first) + d];
        } else {
            return r.table1[Luma(row0, c.first) + Luma(row1, c.second) + d];
        }
    }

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

    void Run() {
        uint8_t* out = r.dst;
        int32_t head = 0, groups = 0, tail = 0;
        const bool fixedSplit = (r.dstRowBytes & 7) == 0;
        Split(out, &head, &groups, &tail);
        for (int32_t row = 0; row < r.rowCount; ++row) {
            if (!fixedSplit && row > 0) Split(out, &head, &groups, &tail);
            RestartDitherIfDue();
            const ScalingIndexPair entry = r.rowIndex[row];
            const uint8_t* row0 = LumaRow(entry.first);
            const uint8_t* row1 = W1x ? row0 : LumaRow(entry.second);
            // Scaling: B on the call's first row, then A, B, ...; unscaled width: A on even rows, B on odd.
            const bool useB = W1x ? (row & 1) != 0 : (row & 1) == 0;
            const ScalingIndexPair* columns = useB ? r.columnsB : r.columnsA;
            uint8_t* p = out;
            for (int32_t j = 0; j < head; ++j)
                *p++ = Pixel(row0, row1, *columns++);
            if (groups > 0) {
                const uint32_t start = columns->first;
                for (int32_t g = 0; g < groups; ++g) {
                    RestartDitherIfDue();
                    for (int32_t k = 0; k < kGroup; ++k) {
                        if constexpr (W1x) {
                            const int d = *dither++;
                            p[k] = r.table1[Luma(row0, start + (g * kGroup + k) * LumaStep) + d];
                        } else {
                            p[k] = Pixel(row0, row1, columns[k]);
                        }
                    }
                    if constexpr (!W1x) columns += kGroup;
                    p += kGroup;
                }
                if constexpr (W1x) columns += groups * kGroup;
            }
            for (int32_t j = 0; j < tail; ++j)
                *p++ = Pixel(row0, row1, *columns++);
            out += r.dstRowBytes;
        }
    }
};

template <bool Word, uint32_t LumaStep, bool W1x>
void Convert(ScalingBlitRecord* r) {
    GreyConverter<Word, LumaStep, W1x>(*r).Run();
}

}  // namespace

void SorensonYUV9ToRGB8BitGrey(ScalingBlitRecord* r) {
    Convert<true, 2, false>(r);
}
void SorensonYUV9ToRGB8BitGrey_W1x(ScalingBlitRecord* r) {
    Convert<true, 2, true>(r);
}
void YUV420ToRGB8BitGrey(ScalingBlitRecord* r) {
    Convert<false, 1, false>(r);
}
void YUV420ToRGB8BitGrey_W1x(ScalingBlitRecord* r) {
    Convert<false, 1, true>(r);
}
void YUV422ToRGB8BitGrey(ScalingBlitRecord* r) {
    YUV420ToRGB8BitGrey(r);
}
void YUV422ToRGB8BitGrey_W1x(ScalingBlitRecord* r) {
    Convert<false, 2, true>(r);
}
