// The PNG compressor's rows: source pixels translated to PNG samples, the five row filters and the choice
// among them.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "codecs/image/png/png_compress_routines.h"
#include "host/core/status.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

inline uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

#if defined(__x86_64__)

inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// m ? y : x, lane by lane.
inline __m128i Pick(__m128i x, __m128i y, __m128i m) {
    return _mm_or_si128(_mm_andnot_si128(m, x), _mm_and_si128(m, y));
}
inline __m128i AbsDiff(__m128i x, __m128i y) {
    return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
}
// The Paeth predictor of sixteen samples: the left one a, the one above b, above left c. Its distances
// pa = |b - c| and pb = |a - c| fit a byte; pc = |(b - c) + (a - c)| is pa + pb when the two differences
// have one sign (taken at most 255 here, which is still no less than pa or pb, so every comparison
// comes out as with the whole sum) and |pa - pb| when they do not.
inline __m128i Paeth16(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i pa = AbsDiff(b, c), pb = AbsDiff(a, c);
    const __m128i bNotBelow = _mm_cmpeq_epi8(_mm_subs_epu8(c, b), zero);
    const __m128i aNotBelow = _mm_cmpeq_epi8(_mm_subs_epu8(c, a), zero);
    const __m128i pc = Pick(AbsDiff(pa, pb), _mm_adds_epu8(pa, pb), _mm_cmpeq_epi8(bNotBelow, aNotBelow));
    // a when pa <= pb and pa <= pc; else b when pb <= pc; else c.
    const __m128i isA = _mm_cmpeq_epi8(_mm_min_epu8(pa, _mm_min_epu8(pb, pc)), pa);
    const __m128i isB = _mm_cmpeq_epi8(_mm_min_epu8(pb, pc), pb);
    return Pick(Pick(c, b, isB), a, isA);
}

// The filter's bytes from i on, sixteen at a time while they lie in the row; where the plain loop goes on.
template <uint32_t kType>
uint32_t FilterVector(const uint8_t* x, const uint8_t* prior, uint32_t i, uint32_t n, uint32_t b, uint8_t* out) {
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = Load(x + i);
        __m128i f;
        if constexpr (kType == 1) {
            f = _mm_sub_epi8(v, Load(x + i - b));
        } else if constexpr (kType == 2) {
            f = _mm_sub_epi8(v, Load(prior + i));
        } else if constexpr (kType == 3) {
            // (left + above) >> 1: their rounded-up mean less the bit it rounded.
            const __m128i l = Load(x + i - b), u = Load(prior + i);
            f = _mm_sub_epi8(v, _mm_sub_epi8(_mm_avg_epu8(l, u), _mm_and_si128(_mm_xor_si128(l, u), one)));
        } else {
            f = _mm_sub_epi8(v, Paeth16(Load(x + i - b), Load(prior + i), Load(prior + i - b)));
        }
        Store(out + i, f);
    }
    return i;
}

// Cost, sixteen bytes at a time: each byte's magnitude as a signed number is the smaller of it and its
// negation read unsigned (-128 stays 128).
uint32_t CostVector(const uint8_t* out, uint32_t n, uint32_t* done) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = Load(out + i);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
    }
    *done = i;
    return static_cast<uint32_t>(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

#else

template <uint32_t kType>
uint32_t FilterVector(const uint8_t*, const uint8_t*, uint32_t i, uint32_t, uint32_t, uint8_t*) {
    return i;
}
uint32_t CostVector(const uint8_t*, uint32_t, uint32_t* done) {
    *done = 0;
    return 0;
}

#endif

// The filter for a pixel distance known at compile time (0: any): the vector loop takes every sixteen
// bytes it can, the plain one the rest, with the same values.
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
            for (uint32_t i = FilterVector<1>(x, prior, b, n, b, out); i < n; ++i)
                out[i] = static_cast<uint8_t>(x[i] - x[i - b]);
            break;
        case 2:
            for (uint32_t i = FilterVector<2>(x, prior, 0, n, b, out); i < n; ++i)
                out[i] = static_cast<uint8_t>(x[i] - prior[i]);
            break;
        case 3:
            for (uint32_t i = 0; i < head; ++i)
                out[i] = static_cast<uint8_t>(x[i] - (prior[i] >> 1));
            for (uint32_t i = FilterVector<3>(x, prior, b, n, b, out); i < n; ++i)
                out[i] = static_cast<uint8_t>(x[i] - ((x[i - b] + prior[i]) >> 1));
            break;
        default:
            for (uint32_t i = 0; i < head; ++i)
                out[i] = static_cast<uint8_t>(x[i] - prior[i]);
            for (uint32_t i = FilterVector<4>(x, prior, b, n, b, out); i < n; ++i)
                out[i] = static_cast<uint8_t>(x[i] - Paeth(x[i - b], prior[i], prior[i - b]));
            break;
    }
}

// The sum the adaptive choice compares: every output byte read as a signed number, its magnitude.
uint32_t Cost(const uint8_t* out, uint32_t n) {
    uint32_t done = 0;
    uint32_t sum = CostVector(out, n, &done);
    for (uint32_t i = done; i < n; ++i) {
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
            if (columnStep == 1) {
                // Four pixels at a time as little-endian words (A in the low byte): their RGB bytes in
                // three words.
                uint32_t i = 0;
                if constexpr (std::endian::native == std::endian::little) {
                    for (; i + 4 <= pixels; i += 4, s += 16) {
                        uint32_t w[4];
                        std::memcpy(w, s, 16);
                        const uint32_t o[3] = {(w[0] >> 8) | (w[1] >> 8) << 24, (w[1] >> 16) | (w[2] >> 8) << 16,
                                               (w[2] >> 24) | (w[3] & 0xFFFFFF00u)};
                        std::memcpy(dst + 3 * i, o, 12);
                    }
                }
                for (; i < pixels; ++i, s += 4) {
                    dst[3 * i] = s[1];
                    dst[3 * i + 1] = s[2];
                    dst[3 * i + 2] = s[3];
                }
                break;
            }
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
