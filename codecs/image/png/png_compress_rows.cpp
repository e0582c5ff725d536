// The PNG compressor's rows: source pixels translated to PNG samples, the five row filters and the choice
// among them.
#include <cstdlib>
#include <cstring>

#include "codecs/image/png/png_compress_routines.h"
#include "codecs/image/png/png_row_kernels.h"
#include "host/core/status.h"

namespace {

// The filter of a row: the bytes before the first whole pixel by their own rule, the rest by the row kernels.
void Filter(const PNGRowKernels& k, const uint8_t* x, const uint8_t* prior, uint32_t n, uint32_t b, uint8_t* out,
            uint32_t type) {
    // The first pixel has no left neighbour, which counts as zero in PNG filters. Limiting head to
    // n keeps a row shorter than b within its buffers.
    const uint32_t head = b < n ? b : n;
    switch (type) {
        case 0:
            std::memcpy(out, x, n);
            break;
        case 1:
            std::memcpy(out, x, head);
            k.sub(x, prior, head, n, b, out);
            break;
        // Up looks just at the row above, so the kernel can begin at byte 0.
        case 2:
            k.up(x, prior, 0, n, b, out);
            break;
        case 3:
            for (uint32_t i = 0; i < head; ++i)
                out[i] = static_cast<uint8_t>(x[i] - (prior[i] >> 1));
            k.average(x, prior, head, n, b, out);
            break;
        default:
            for (uint32_t i = 0; i < head; ++i)
                out[i] = static_cast<uint8_t>(x[i] - prior[i]);
            k.paeth(x, prior, head, n, b, out);
            break;
    }
}

// Pixel i (of `bits` bits, most significant first) of a packed row.
inline uint32_t Sample(const uint8_t* row, uint64_t bit, uint32_t bits) {
    // At 2 bits, bit offset 10 lies in byte 1 and is shifted right by 8 - 2 - 2 = 4. Depths of 1,
    // 2 and 4 never straddle a byte.
    return (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
}

}  // namespace

// Reads rowPixels and rowBytes, which the caller sets for the current pass. Modes 0 and 1 keep the
// sample layout; the others reorder components.
VYStatus TranslateOrvanePixelsToPNGPixels(PNGCompressorGlobals* g, const uint8_t* src, uint32_t firstColumn,
                                       uint32_t columnStep, uint8_t* dst) {
    const uint32_t mode = g->translationMode;
    const uint32_t pixels = g->rowPixels;
    if (mode > 5) return kErrParam;
    if (mode <= 1) {
        // XOR with 0xFF complements samples of any depth, so a 4-bit 3 becomes 12.
        const uint8_t flip = mode == 1 ? 0xFF : 0x00;
        if (firstColumn == 0 && columnStep == 1) {
            for (uint32_t i = 0; i < g->rowBytes; ++i)
                dst[i] = static_cast<uint8_t>(src[i] ^ flip);
            return kErrNone;
        }
        const uint32_t bits = g->bitsPerPixel;
        switch (bits) {
            case 1:
            case 2:
            case 4: {
                // Samples are merged with OR below, so leftovers from an earlier row must be
                // cleared first.
                std::memset(dst, 0, g->rowBytes);
                for (uint32_t i = 0; i < pixels; ++i) {
                    // Gathers the pass's columns: at 4 bits with start 4 and step 8, pixel 1 is
                    // column 12, bit 48, and lands in the low half of output byte 0.
                    const uint32_t v = Sample(src, uint64_t{firstColumn + i * columnStep} * bits, bits);
                    const uint64_t at = uint64_t{i} * bits;
                    dst[at >> 3] = static_cast<uint8_t>(dst[at >> 3] | v << (8 - bits - (at & 7)));
                }
                for (uint32_t i = 0; i < g->rowBytes; ++i)
                    dst[i] = static_cast<uint8_t>(dst[i] ^ flip);
                return kErrNone;
            }
            case 8:
            case 16:
            case 24:
            case 32:
            case 48:
            case 64: {
                const uint32_t bytes = bits / 8;
                for (uint32_t i = 0; i < pixels; ++i) {
                    const uint8_t* s = src + size_t{firstColumn + i * columnStep} * bytes;
                    for (uint32_t k = 0; k < bytes; ++k)
                        dst[size_t{i} * bytes + k] = static_cast<uint8_t>(s[k] ^ flip);
                }
                return kErrNone;
            }
            default:
                return kErrParam;
        }
    }
    // This is the source pixel size, which for mode 2 differs from the three bytes written.
    const uint32_t step = mode == 4 ? 8 : 4;
    const uint8_t* s = src + size_t{firstColumn} * step;
    const size_t advance = size_t{columnStep} * step;
    switch (mode) {
        case 2:
            // The kernel takes adjacent pixels; interlaced passes with gaps use the loop below.
            if (columnStep == 1) {
                PNGRows().argbToRGB(s, dst, pixels);
                break;
            }
            for (uint32_t i = 0; i < pixels; ++i, s += advance) {
                dst[3 * i] = s[1];
                dst[3 * i + 1] = s[2];
                dst[3 * i + 2] = s[3];
            }
            break;
        case 3:
            // Alpha comes first in the source and last in PNG.
            for (uint32_t i = 0; i < pixels; ++i, s += advance) {
                dst[4 * i] = s[1];
                dst[4 * i + 1] = s[2];
                dst[4 * i + 2] = s[3];
                dst[4 * i + 3] = s[0];
            }
            break;
        case 4:
            for (uint32_t i = 0; i < pixels; ++i, s += advance) {
                // Moves 16-bit alpha behind the colours while keeping the byte order within each
                // sample.
                std::memcpy(dst + 8 * i, s + 2, 6);
                dst[8 * i + 6] = s[0];
                dst[8 * i + 7] = s[1];
            }
            break;
        default:  // 5
            for (uint32_t i = 0; i < pixels; ++i, s += advance) {
                dst[4 * i] = s[2];
                dst[4 * i + 1] = s[3];
                dst[4 * i + 2] = s[0];
                dst[4 * i + 3] = s[1];
            }
            break;
    }
    return kErrNone;
}

// Writes n + 1 bytes, the filter type first, so out must be one byte longer than the row. An
// offset of 0 counts as 1.
VYStatus CompFilterRow(PNGCompressorGlobals*, const uint8_t* row, const uint8_t* prior, uint32_t n, uint32_t b,
                    uint8_t* out, uint32_t type) {
    if (type > 4) return kErrParam;
    out[0] = static_cast<uint8_t>(type);
    Filter(PNGRows(), row, prior, n, b ? b : 1, out + 1, type);
    return kErrNone;
}

VYStatus ChooseAndApplyFilterToRow(PNGCompressorGlobals* g, const uint8_t* row, const uint8_t* prior,
                                uint8_t* out) {
    const uint32_t n = g->rowBytes, b = g->filterOffset;
    const OSType setting = g->filterSetting;
    bool adaptive = false;
    if (setting == kPNGFilterBest) {
        // Palette indices and packed samples go out unfiltered, because neighbouring byte values
        // there seldom predict each other.
        if (g->colorType == 3 || g->bitDepth < 8) return CompFilterRow(g, row, prior, n, b, out, 0);
        adaptive = true;
    } else if (setting == kPNGFilterAdaptive) {
        adaptive = true;
    }
    // Any other setting is taken as a filter type, and CompFilterRow rejects values above 4.
    if (!adaptive) return CompFilterRow(g, row, prior, n, b, out, setting);
    const PNGRowKernels& rows = PNGRows();
    // The five types with the previous row's winner swapped with type 4, so that it is tried last and a
    // repeated choice leaves its output in place.
    uint32_t order[5] = {0, 1, 2, 3, 4};
    const uint32_t last = g->lastAdaptiveFilter > 4 ? 0 : g->lastAdaptiveFilter;
    // If type 2 won last time the order is 0, 1, 4, 3, 2; if type 4 won it stays unchanged.
    order[last] = 4;
    order[4] = last;
    uint32_t best = 0, bestSum = 0;
    bool first = true;
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t type = order[k];
        CompFilterRow(g, row, prior, n, b, out, type);
        const uint32_t sum = rows.cost(out, n + 1);
        // The lowest cost wins and ties go to the lower type, so the result does not depend on the
        // order of trials.
        if (first || sum < bestSum || (sum == bestSum && type < best)) {
            best = type;
            bestSum = sum;
            first = false;
        }
    }
    // The buffer holds the type tried last. If another won, its output was overwritten and must be
    // made again.
    if (best != order[4]) CompFilterRow(g, row, prior, n, b, out, best);
    g->lastAdaptiveFilter = best;
    return kErrNone;
}
