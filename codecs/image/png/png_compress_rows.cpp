// The PNG compressor's rows: source pixels translated to PNG samples, the five row filters and the choice
// among them.
#include <cstdlib>
#include <cstring>

#include "codecs/image/png/png_compress_routines.h"
#include "host/core/status.h"

namespace {

inline uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// The filter for a pixel distance known at compile time (0: any).
template <uint32_t B>
void Filter(const uint8_t* x, const uint8_t* prior, uint32_t n, uint32_t distance, uint8_t* out,
            uint32_t type) {
    const uint32_t b = B ? B : distance;
    const uint32_t head = b < n ? b : n;
    switch (type) {
        case 0:
            std::memcpy(out, x, n);
            break;
        case 1:
            std::memcpy(out, x, head);
            for (uint32_t i = b; i < n; ++i)
                out[i] = static_cast<uint8_t>(x[i] - x[i - b]);
            break;
        case 2:
            for (uint32_t i = 0; i < n; ++i)
                out[i] = static_cast<uint8_t>(x[i] - prior[i]);
            break;
        case 3:
            for (uint32_t i = 0; i < head; ++i)
                out[i] = static_cast<uint8_t>(x[i] - (prior[i] >> 1));
            for (uint32_t i = b; i < n; ++i)
                out[i] = static_cast<uint8_t>(x[i] - ((x[i - b] + prior[i]) >> 1));
            break;
        default:
            for (uint32_t i = 0; i < head; ++i)
                out[i] = static_cast<uint8_t>(x[i] - prior[i]);
            for (uint32_t i = b; i < n; ++i)
                out[i] = static_cast<uint8_t>(x[i] - Paeth(x[i - b], prior[i], prior[i - b]));
            break;
    }
}

// The sum the adaptive choice compares: every output byte read as a signed number, its magnitude.
uint32_t Cost(const uint8_t* out, uint32_t n) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const auto v = static_cast<int8_t>(out[i]);
        sum += static_cast<uint32_t>(v < 0 ? -v : v);
    }
    return sum;
}

// Pixel i (of `bits` bits, most significant first) of a packed row.
inline uint32_t Sample(const uint8_t* row, uint64_t bit, uint32_t bits) {
    return (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
}

}  // namespace

OSErr TranslateOrvanePixelsToPNGPixels(PNGCompressorGlobals* g, const uint8_t* src, uint32_t firstColumn,
                                       uint32_t columnStep, uint8_t* dst) {
    const uint32_t mode = g->translationMode;
    const uint32_t pixels = g->rowPixels;
    if (mode > 5) return kErrParam;
    if (mode <= 1) {
        const uint8_t flip = mode == 1 ? 0xFF : 0x00;
        if (firstColumn == 0 && columnStep == 1) {
            for (uint32_t i = 0; i < g->rowBytes; ++i)
                dst[i] = static_cast<uint8_t>(src[i] ^ flip);
            return noErr;
        }
        const uint32_t bits = g->bitsPerPixel;
        switch (bits) {
            case 1:
            case 2:
            case 4: {
                std::memset(dst, 0, g->rowBytes);
                for (uint32_t i = 0; i < pixels; ++i) {
                    const uint32_t v = Sample(src, uint64_t{firstColumn + i * columnStep} * bits, bits);
                    const uint64_t at = uint64_t{i} * bits;
                    dst[at >> 3] = static_cast<uint8_t>(dst[at >> 3] | v << (8 - bits - (at & 7)));
                }
                for (uint32_t i = 0; i < g->rowBytes; ++i)
                    dst[i] = static_cast<uint8_t>(dst[i] ^ flip);
                return noErr;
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
                return noErr;
            }
            default:
                return kErrParam;
        }
    }
    const uint32_t step = mode == 4 ? 8 : 4;
    const uint8_t* s = src + size_t{firstColumn} * step;
    const size_t advance = size_t{columnStep} * step;
    switch (mode) {
        case 2:
            for (uint32_t i = 0; i < pixels; ++i, s += advance) {
                dst[3 * i] = s[1];
                dst[3 * i + 1] = s[2];
                dst[3 * i + 2] = s[3];
            }
            break;
        case 3:
            for (uint32_t i = 0; i < pixels; ++i, s += advance) {
                dst[4 * i] = s[1];
                dst[4 * i + 1] = s[2];
                dst[4 * i + 2] = s[3];
                dst[4 * i + 3] = s[0];
            }
            break;
        case 4:
            for (uint32_t i = 0; i < pixels; ++i, s += advance) {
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
    return noErr;
}

OSErr CompFilterRow(PNGCompressorGlobals*, const uint8_t* row, const uint8_t* prior, uint32_t n, uint32_t b,
                    uint8_t* out, uint32_t type) {
    if (type > 4) return kErrParam;
    out[0] = static_cast<uint8_t>(type);
    switch (b) {
        case 1:
            Filter<1>(row, prior, n, b, out + 1, type);
            break;
        case 3:
            Filter<3>(row, prior, n, b, out + 1, type);
            break;
        case 4:
            Filter<4>(row, prior, n, b, out + 1, type);
            break;
        case 6:
            Filter<6>(row, prior, n, b, out + 1, type);
            break;
        case 8:
            Filter<8>(row, prior, n, b, out + 1, type);
            break;
        default:
            Filter<0>(row, prior, n, b ? b : 1, out + 1, type);
            break;
    }
    return noErr;
}

OSErr ChooseAndApplyFilterToRow(PNGCompressorGlobals* g, const uint8_t* row, const uint8_t* prior,
                                uint8_t* out) {
    const uint32_t n = g->rowBytes, b = g->filterOffset;
    const OSType setting = g->filterSetting;
    bool adaptive = false;
    if (setting == kPNGFilterBest) {
        if (g->colorType == 3 || g->bitDepth < 8) return CompFilterRow(g, row, prior, n, b, out, 0);
        adaptive = true;
    } else if (setting == kPNGFilterAdaptive) {
        adaptive = true;
    }
    if (!adaptive) return CompFilterRow(g, row, prior, n, b, out, setting);
    // The five types with the previous row's winner swapped with type 4, so that it is tried last and a
    // repeated choice leaves its output in place.
    uint32_t order[5] = {0, 1, 2, 3, 4};
    const uint32_t last = g->lastAdaptiveFilter > 4 ? 0 : g->lastAdaptiveFilter;
    order[last] = 4;
    order[4] = last;
    uint32_t best = 0, bestSum = 0;
    bool first = true;
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t type = order[k];
        CompFilterRow(g, row, prior, n, b, out, type);
        const uint32_t sum = Cost(out, n + 1);
        if (first || sum < bestSum || (sum == bestSum && type < best)) {
            best = type;
            bestSum = sum;
            first = false;
        }
    }
    if (best != order[4]) CompFilterRow(g, row, prior, n, b, out, best);
    g->lastAdaptiveFilter = best;
    return noErr;
}
