// The sixteen YUV-to-RGB converters, from one template over the source family, the output depth and the
// width mode. What is fixed: the pixel values, how a row splits into single pixels and groups (pairs
// inside a group share chroma), and the order in which dither bytes are taken.
#include "codecs/base/transfer/yuv_rgb_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codecs/base/transfer/transfer_bands.h"
#include "codecs/base/transfer/yuv_rgb_walk.h"
#include "codecs/base/transfer/yuv_samples.h"
#include "host/core/endian.h"

namespace {

using namespace yuv;

// The luma sample at a byte offset of a row: of a 4:1:0 word, its low byte (as the vector walk reads it).
template <Family F>
inline int LowLuma(const uint8_t* row, uint32_t offset) {
    if constexpr (F == Family::k410) {
        return row[offset + 1];
    } else {
        return row[offset];
    }
}

template <Family F, bool Is32, bool W1x>
struct Converter : DitherCursor {
    static constexpr int kBytes = Is32 ? 4 : 2;
    static constexpr int kGroup = Is32 ? 2 : 4;     // pixels per group
    static constexpr int kShortRow = Is32 ? 2 : 6;  // rows this short are written pixel by pixel
    static constexpr uintptr_t kGroupAlign = W1x ? 0 : 4;

    const ScalingBlitRecord& r;
    const uint8_t* pin;
    const int16_t* cbToBlue;
    const int16_t* cbToGreen;
    const int16_t* crToRed;
    const int16_t* crToGreen;
    YUVWalkProc walk = nullptr;  // the ARGB walk of the family, chosen once per process
    // The tables as arithmetic, for a vector walk that works so (YUVWalkFit); null when they are not.
    const YUVWalkArithmetic* arithmetic = nullptr;
    YUVWalkArithmetic fitted{};

    // The row's sources.
    const uint8_t* luma1 = nullptr;
    const uint8_t* luma2 = nullptr;
    const uint8_t* cb1 = nullptr;
    const uint8_t* cr1 = nullptr;
    const uint8_t* cb2 = nullptr;
    const uint8_t* cr2 = nullptr;

    struct Contributions {
        int blue, green, red;
    };

    Converter(const ScalingBlitRecord& record, const KernelVariant<YUVWalkKernels>& variant)
        : DitherCursor(record.ditherTable, record.ditherTableSize, record.ditherStart, Is32 ? 6 : 12, W1x),
          r(record),
          pin(record.table1),
          cbToBlue(record.cbToBlue),
          cbToGreen(record.cbToGreen),
          crToRed(record.crToRed),
          crToGreen(record.crToGreen) {
        if constexpr (Is32 && W1x) {
            const YUVWalkKernels& k = variant.table;
            walk = F == Family::k410   ? k.k410
                   : F == Family::k420 ? k.k420
                   : kSigned<F>        ? k.k422Signed
                                       : k.k422Unsigned;
        }
        if constexpr (kSigned<F>) {
            // A signed value v reads the entry the unsigned converters read for v + 128.
            const ptrdiff_t move = W1x ? 128 : 256;
            cbToBlue += move;
            cbToGreen += move;
            crToRed += move;
            crToGreen += move;
        }
        if constexpr (Is32 && W1x) {
            if (variant.needs != 0 && YUVWalkFit(pin, cbToBlue, cbToGreen, crToRed, crToGreen, kSigned<F>,
                                                 record.ditherTable, limit, &fitted))
                arithmetic = &fitted;
        }
    }

    Contributions ChromaOf(int cb, int cr) const {
        return {cbToBlue[cb], cbToGreen[cb] + crToGreen[cr], crToRed[cr]};
    }

    void Store(uint8_t* out, int y, const Contributions& c) const {
        const uint32_t blue = pin[y + c.blue], green = pin[y + c.green], red = pin[y + c.red];
        if constexpr (Is32) {
            StoreBE32(out, 0xFF000000u | red << 16 | green << 8 | blue);
        } else {
            StoreBE16(out, static_cast<uint16_t>((W1x ? 0 : 0x8000u) | red << 10 | green << 5 | blue));
        }
    }

    // One pixel with its own chroma.
    void Single(uint8_t* out, const ScalingIndexPair& column) {
        const int d = *dither++;
        if constexpr (W1x) {
            const uint32_t c1 = ChromaColumnOf<F>(column.first);
            Store(out, LowLuma<F>(luma1, column.first) + d, ChromaOf(Chroma<F>(cb1, c1), Chroma<F>(cr1, c1)));
        } else {
            const uint32_t c1 = ChromaColumnOf<F>(column.first),
                           c2 = SecondChromaColumn<F>(column.first, column.second);
            const int y = LowLuma<F>(luma1, column.first) + LowLuma<F>(luma2, column.second) + d;
            Store(out, y,
                  ChromaOf(Chroma<F>(cb1, c1) + Chroma<F>(cb2, c2), Chroma<F>(cr1, c1) + Chroma<F>(cr2, c2)));
        }
    }

    // The tables and sources of a run of groups, held apart from the record and the converter so that the
    // byte stores of the output (which may alias anything) do not make the compiler reload them.
    struct Locals {
        const uint8_t* pin;
        const int16_t* cbToBlue;
        const int16_t* cbToGreen;
        const int16_t* crToRed;
        const int16_t* crToGreen;
        const uint8_t* ditherTable;
        const uint8_t* limit;
        const uint8_t* luma1;
        const uint8_t* luma2;
        const uint8_t* cb1;
        const uint8_t* cr1;
        const uint8_t* cb2;
        const uint8_t* cr2;
    };

    static inline void Put(uint8_t* out, const Locals& t, int y, int blue, int green, int red) {
        const uint32_t b = t.pin[y + blue], g = t.pin[y + green], r = t.pin[y + red];
        if constexpr (Is32) {
            StoreBE32(out, 0xFF000000u | r << 16 | g << 8 | b);
        } else {
            StoreBE16(out, static_cast<uint16_t>((W1x ? 0 : 0x8000u) | r << 10 | g << 5 | b));
        }
    }

    // Groups of the scaling converters: pairs, the second pixel with the first's chroma; the dither
    // restart test before each group.
    void ScaledGroups(uint8_t* out, const ScalingIndexPair* columns, int32_t groups) {
        const Locals t{pin,   cbToBlue, cbToGreen, crToRed, crToGreen, r.ditherTable, limit, luma1,
                       luma2, cb1,      cr1,       cb2,     cr2};
        const uint8_t* d = dither;
        uint32_t ph = restart;
        for (int32_t g = 0; g < groups; ++g) {
            if (d >= t.limit) {
                d = t.ditherTable + ph;
                ph = (ph + 17) & 127;
            }
            for (int k = 0; k < kGroup; k += 2) {
                const ScalingIndexPair p0 = columns[k];
                const ScalingIndexPair p1 = columns[k + 1];
                const uint32_t c1 = ChromaColumnOf<F>(p0.first),
                               c2 = SecondChromaColumn<F>(p0.first, p0.second);
                const int cb = Chroma<F>(t.cb1, c1) + Chroma<F>(t.cb2, c2);
                const int cr = Chroma<F>(t.cr1, c1) + Chroma<F>(t.cr2, c2);
                const int blue = t.cbToBlue[cb], green = t.cbToGreen[cb] + t.crToGreen[cr],
                          red = t.crToRed[cr];
                Put(out + k * kBytes, t,
                    LowLuma<F>(t.luma1, p0.first) + LowLuma<F>(t.luma2, p0.second) + d[0], blue, green, red);
                Put(out + (k + 1) * kBytes, t,
                    LowLuma<F>(t.luma1, p1.first) + LowLuma<F>(t.luma2, p1.second) + d[1], blue, green, red);
                d += 2;
            }
            out += kGroup * kBytes;
            columns += kGroup;
        }
        dither = d;
        restart = ph;
    }

    // The dither position after `groups` groups, each taking kGroup bytes after the restart test.
    static void SkipDither(const uint8_t** d, uint32_t* ph, int32_t groups, const Locals& t) {
        while (groups > 0) {
            if (*d >= t.limit) {
                *d = t.ditherTable + *ph;
                *ph = (*ph + 17) % 127;
            }
            const int32_t before = static_cast<int32_t>((t.limit - *d + kGroup - 1) / kGroup);
            const int32_t k = std::min(groups, before);
            *d += kGroup * k;
            groups -= k;
        }
    }

    // The groups of an unscaled-width row walk the source from the first grouped pixel's column; the
    // dither restart test before each group. Into ARGB, whole blocks of groups that no restart falls
    // inside go to the chosen walk (yuv_rgb_walk.h), which gives the same bytes.
    void WalkedGroups(uint8_t* out, uint32_t lumaAt, uint32_t chromaAt, int32_t groups) {
        const Locals t{pin,   cbToBlue, cbToGreen, crToRed, crToGreen, r.ditherTable, limit, luma1,
                       luma2, cb1,      cr1,       cb2,     cr2};
        const uint8_t* d = dither;
        uint32_t ph = restart;
        while (groups > 0) {
            if constexpr (Is32) {
                // A walk whose dither never changes reads none (its limit may lie past the table's end):
                // it runs the whole row, and the dither position then moves on as the per-group steps
                // would have moved it.
                const bool folded = arithmetic != nullptr && arithmetic->ditherFolded;
                YUVWalkRecord w{t.pin,   t.cbToBlue, t.cbToGreen, t.crToRed, t.crToGreen,
                                t.luma1, t.cb1,      t.cr1,       lumaAt,    chromaAt,
                                d,       folded ? d + kGroup * groups : t.limit, out, arithmetic};
                const int32_t ran = walk(&w, groups);
                if (ran > 0) {
                    groups -= ran;
                    out = w.out;
                    if (folded) {
                        SkipDither(&d, &ph, ran, t);
                    } else {
                        d = w.dither;
                    }
                    lumaAt = w.lumaAt;
                    chromaAt = w.chromaAt;
                    continue;
                }
            }
            if (d >= t.limit) {
                d = t.ditherTable + ph;
                ph = (ph + 17) % 127;
            }
            for (int k = 0; k < kGroup; k += 2) {
                const int cb = Chroma<F>(t.cb1, chromaAt), cr = Chroma<F>(t.cr1, chromaAt);
                const int blue = t.cbToBlue[cb], green = t.cbToGreen[cb] + t.crToGreen[cr],
                          red = t.crToRed[cr];
                Put(out + k * kBytes, t, LowLuma<F>(t.luma1, lumaAt) + d[0], blue, green, red);
                Put(out + (k + 1) * kBytes, t, LowLuma<F>(t.luma1, lumaAt + kLumaStep<F>) + d[1], blue, green,
                    red);
                d += 2;
                lumaAt += 2 * kLumaStep<F>;
                chromaAt += kChromaStep<F>;
            }
            out += kGroup * kBytes;
            --groups;
        }
        dither = d;
        restart = ph;
    }

    // How a row of n pixels at `out` splits: the single pixels before the groups, and the groups (the
    // pixels after them are single too).
    static void Split(const uint8_t* out, int32_t n, int32_t* lead, int32_t* groups) {
        *lead = n;
        *groups = 0;
        if (n > kShortRow) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(out) & 7;
            *lead = static_cast<int32_t>(((kGroupAlign + 8 - at) & 7) / kBytes);
            *groups = (n - *lead) / kGroup;
        }
    }

    void Row(uint8_t* out, const ScalingIndexPair* columns) {
        const int32_t n = r.columnCount;
        if (n <= 0) return;
        int32_t lead = 0, groups = 0;
        Split(out, n, &lead, &groups);
        int32_t j = 0;
        for (; j < lead; ++j)
            Single(out + j * kBytes, columns[j]);
        if (groups > 0) {
            if constexpr (W1x) {
                WalkedGroups(out + j * kBytes, columns[j].first, ChromaColumnOf<F>(columns[j].first), groups);
            } else {
                ScaledGroups(out + j * kBytes, columns + j, groups);
            }
            j += groups * kGroup;
        }
        for (; j < n; ++j)
            Single(out + j * kBytes, columns[j]);
    }

    // Rows [first, end) of the pass, the dither where the rows before them left it.
    void RunRows(int32_t first, int32_t end) {
        bool useB = !W1x ^ ((first & 1) != 0);
        uint8_t* out = r.dst + static_cast<ptrdiff_t>(first) * r.dstRowBytes;
        for (int32_t row = first; row < end; ++row) {
            RestartDitherIfDue();
            const ScalingIndexPair entry = r.rowIndex[row];
            const uint32_t a = entry.first, b = W1x ? entry.first : entry.second;
            luma1 = ((a & 1) ? r.y2 : r.y1) + static_cast<ptrdiff_t>(a) * r.srcLumaRowBytes;
            luma2 = ((b & 1) ? r.y2 : r.y1) + static_cast<ptrdiff_t>(b) * r.srcLumaRowBytes;
            const uint32_t ca = ChromaRowOf<F>(a), cb = SecondChromaRow<F>(a, b);
            const bool second = (ca & 1) != 0;
            cb1 = (second ? r.cb2 : r.cb1) + static_cast<ptrdiff_t>(ca) * r.srcChromaRowBytes;
            cr1 = (second ? r.cr2 : r.cr1) + static_cast<ptrdiff_t>(ca) * r.srcChromaRowBytes;
            const ptrdiff_t further =
                (static_cast<ptrdiff_t>(cb) - static_cast<ptrdiff_t>(ca)) * r.srcChromaRowBytes;
            cb2 = cb1 + further;
            cr2 = cr1 + further;
            Row(out, useB ? r.columnsB : r.columnsA);
            useB = !useB;
            out += r.dstRowBytes;
        }
    }

    // Moves the dither over rows [first, end) as drawing them would, drawing nothing: each row restarts
    // it when due, takes a byte for each single pixel and kGroup bytes for each group after the restart
    // test before it (the unscaled-width converters' order; their walks give the same positions).
    void SkipRows(int32_t first, int32_t end) {
        static_assert(W1x, "the scaling converters restart on another cycle");
        const Locals t{pin,     cbToBlue, cbToGreen, crToRed, crToGreen, r.ditherTable, limit,
                       nullptr, nullptr,  nullptr,   nullptr, nullptr,   nullptr};
        const int32_t n = r.columnCount;
        const uint8_t* out = r.dst + static_cast<ptrdiff_t>(first) * r.dstRowBytes;
        for (int32_t row = first; row < end; ++row, out += r.dstRowBytes) {
            RestartDitherIfDue();
            if (n <= 0) continue;
            int32_t lead = 0, groups = 0;
            Split(out, n, &lead, &groups);
            dither += lead;
            if (groups > 0) SkipDither(&dither, &restart, groups, t);
            dither += n - lead - groups * kGroup;
        }
    }

    struct Band {
        Converter* whole;
        int32_t first, end;
        const uint8_t* dither;
        uint32_t restart;
    };

    static void RunBand(void* arg, int32_t index) {
        const Band& b = static_cast<const Band*>(arg)[index];
        Converter c(*b.whole);
        if (c.arithmetic != nullptr) c.arithmetic = &c.fitted;
        c.dither = b.dither;
        c.restart = b.restart;
        c.RunRows(b.first, b.end);
    }

    // The whole pass; an unscaled-width one large enough in bands of rows on the transfer pool, each
    // band's dither found first by moving it over the rows above the band, so the bytes are the same
    // as one thread's.
    void Run() {
        const int32_t bands = W1x ? YUVTransferBandCount(r.rowCount, r.columnCount) : 1;
        if (bands <= 1) {
            RunRows(0, r.rowCount);
            return;
        }
        if constexpr (W1x) {
            Band b[kYUVTransferMaxBands];
            const int32_t per = (r.rowCount + bands - 1) / bands;
            int32_t count = 0;
            for (int32_t first = 0; first < r.rowCount; first += per, ++count) {
                const int32_t end = std::min(first + per, r.rowCount);
                b[count] = {this, first, end, dither, restart};
                SkipRows(first, end);
            }
            YUVTransferRunBands(count, RunBand, b);
        }
    }
};

template <Family F, bool Is32, bool W1x>
void Convert(ScalingBlitRecord* r) {
    Converter<F, Is32, W1x>(*r, YUVWalkFamily().Chosen()).Run();
}

}  // namespace

void YUVToRGB32BitColorARGB_W1xWith(const KernelVariant<YUVWalkKernels>& walk, int family, ScalingBlitRecord* r) {
    switch (family) {
        case 0:
            Converter<Family::k410, true, true>(*r, walk).Run();
            break;
        case 1:
            Converter<Family::k420, true, true>(*r, walk).Run();
            break;
        case 2:
            Converter<Family::k422Unsigned, true, true>(*r, walk).Run();
            break;
        default:
            Converter<Family::k422Signed, true, true>(*r, walk).Run();
            break;
    }
}

void SorensonYUV9ToRGB16BitColorBE555(ScalingBlitRecord* r) {
    Convert<Family::k410, false, false>(r);
}
void SorensonYUV9ToRGB32BitColorARGB(ScalingBlitRecord* r) {
    Convert<Family::k410, true, false>(r);
}
void SorensonYUV9ToRGB16BitColorBE555_W1x(ScalingBlitRecord* r) {
    Convert<Family::k410, false, true>(r);
}
void SorensonYUV9ToRGB32BitColorARGB_W1x(ScalingBlitRecord* r) {
    Convert<Family::k410, true, true>(r);
}
void YUV420ToRGB16BitColorBE555(ScalingBlitRecord* r) {
    Convert<Family::k420, false, false>(r);
}
void YUV420ToRGB32BitColorARGB(ScalingBlitRecord* r) {
    Convert<Family::k420, true, false>(r);
}
void YUV420ToRGB16BitColorBE555_W1x(ScalingBlitRecord* r) {
    Convert<Family::k420, false, true>(r);
}
void YUV420ToRGB32BitColorARGB_W1x(ScalingBlitRecord* r) {
    Convert<Family::k420, true, true>(r);
}
void YUV422_UC_ToRGB16BitColorBE555(ScalingBlitRecord* r) {
    Convert<Family::k422Unsigned, false, false>(r);
}
void YUV422_UC_ToRGB32BitColorARGB(ScalingBlitRecord* r) {
    Convert<Family::k422Unsigned, true, false>(r);
}
void YUV422_UC_ToRGB16BitColorBE555_W1x(ScalingBlitRecord* r) {
    Convert<Family::k422Unsigned, false, true>(r);
}
void YUV422_UC_ToRGB32BitColorARGB_W1x(ScalingBlitRecord* r) {
    Convert<Family::k422Unsigned, true, true>(r);
}
void YUV422_SC_ToRGB16BitColorBE555(ScalingBlitRecord* r) {
    Convert<Family::k422Signed, false, false>(r);
}
void YUV422_SC_ToRGB32BitColorARGB(ScalingBlitRecord* r) {
    Convert<Family::k422Signed, true, false>(r);
}
void YUV422_SC_ToRGB16BitColorBE555_W1x(ScalingBlitRecord* r) {
    Convert<Family::k422Signed, false, true>(r);
}
void YUV422_SC_ToRGB32BitColorARGB_W1x(ScalingBlitRecord* r) {
    Convert<Family::k422Signed, true, true>(r);
}
