// The PNG row kernels. The vector filters take sixteen bytes at a time while they lie in the row and the
// plain loops the rest, with the same bytes.
#include "codecs/image/png/png_row_kernels.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define VY_X86_KERNELS 1
#endif

namespace {

inline uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

void SubPlain(const uint8_t* x, const uint8_t*, uint32_t from, uint32_t n, uint32_t b, uint8_t* out) {
    for (uint32_t i = from; i < n; ++i)
        out[i] = static_cast<uint8_t>(x[i] - x[i - b]);
}
void UpPlain(const uint8_t* x, const uint8_t* prior, uint32_t from, uint32_t n, uint32_t, uint8_t* out) {
    for (uint32_t i = from; i < n; ++i)
        out[i] = static_cast<uint8_t>(x[i] - prior[i]);
}
void AveragePlain(const uint8_t* x, const uint8_t* prior, uint32_t from, uint32_t n, uint32_t b, uint8_t* out) {
    for (uint32_t i = from; i < n; ++i)
        out[i] = static_cast<uint8_t>(x[i] - ((x[i - b] + prior[i]) >> 1));
}
void PaethPlain(const uint8_t* x, const uint8_t* prior, uint32_t from, uint32_t n, uint32_t b, uint8_t* out) {
    for (uint32_t i = from; i < n; ++i)
        out[i] = static_cast<uint8_t>(x[i] - Paeth(x[i - b], prior[i], prior[i - b]));
}

uint32_t CostPlain(const uint8_t* bytes, uint32_t n) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const auto v = static_cast<int8_t>(bytes[i]);
        sum += static_cast<uint32_t>(v < 0 ? -v : v);
    }
    return sum;
}

void ArgbToRGBPlain(const uint8_t* src, uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        dst[3 * i] = src[4 * i + 1];
        dst[3 * i + 1] = src[4 * i + 2];
        dst[3 * i + 2] = src[4 * i + 3];
    }
}

#if VY_X86_KERNELS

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
// have one sign (taken at most 255 here, which is still no less than pa or pb, so every comparison comes
// out as with the whole sum) and |pa - pb| when they do not.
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

template <int kType>
void FilterSSE2(const uint8_t* x, const uint8_t* prior, uint32_t from, uint32_t n, uint32_t b, uint8_t* out) {
    const __m128i one = _mm_set1_epi8(1);
    uint32_t i = from;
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
    if constexpr (kType == 1) {
        SubPlain(x, prior, i, n, b, out);
    } else if constexpr (kType == 2) {
        UpPlain(x, prior, i, n, b, out);
    } else if constexpr (kType == 3) {
        AveragePlain(x, prior, i, n, b, out);
    } else {
        PaethPlain(x, prior, i, n, b, out);
    }
}

// Each byte's magnitude as a signed number is the smaller of it and its negation read unsigned (-128 stays
// 128); the sums of sixteen at a time.
uint32_t CostSSE2(const uint8_t* bytes, uint32_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = Load(bytes + i);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
    }
    const auto vector =
        static_cast<uint32_t>(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    return vector + CostPlain(bytes + i, n - i);
}

// Four pixels at a time: their twelve colour bytes shuffled to the front of sixteen, stored whole while the
// four after them still lie in the row (the next store writes over them).
__attribute__((target("ssse3"))) void ArgbToRGBSSSE3(const uint8_t* src, uint8_t* dst, size_t pixels) {
    const __m128i colours = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 6 <= pixels; i += 4)
        Store(dst + 3 * i, _mm_shuffle_epi8(Load(src + 4 * i), colours));
    ArgbToRGBPlain(src + 4 * i, dst + 3 * i, pixels - i);
}

#endif

constexpr KernelVariant<PNGRowKernels> kVariants[] = {
    {"plain", 0, {SubPlain, UpPlain, AveragePlain, PaethPlain, CostPlain, ArgbToRGBPlain}},
#if VY_X86_KERNELS
    {"sse2",
     kCPUSSE2,
     {FilterSSE2<1>, FilterSSE2<2>, FilterSSE2<3>, FilterSSE2<4>, CostSSE2, ArgbToRGBPlain}},
    {"ssse3",
     kCPUSSE2 | kCPUSSSE3,
     {FilterSSE2<1>, FilterSSE2<2>, FilterSSE2<3>, FilterSSE2<4>, CostSSE2, ArgbToRGBSSSE3}},
#endif
};
constinit KernelFamily<PNGRowKernels> kFamily{"png rows", kVariants};

}  // namespace

const PNGRowKernels& PNGRows() {
    return kFamily.Get();
}

const KernelFamily<PNGRowKernels>& PNGRowFamily() {
    return kFamily;
}
