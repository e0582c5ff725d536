// PhotoYCC to 32-bit pixels. The tables the converter builds are linear in their index, so a kernel can
// compute their entries instead of reading them:
//   luma[y] = 89024 y, C1[c] = 145352 (c - 156), C2[c] = 119374 (c - 137) (16.16 fixed point),
//   blue = (luma + C1) >> 16, red = (luma + C2) >> 16,
//   green = (luma - 12714 (C1 >> 16) - 33358 (C2 >> 16)) >> 16 (the green table's two entries),
// each limited to 0..255. The plain kernel and the vector one give exactly these values. Without the green
// table, green is (luma + FixMul(C1, -12714) + FixMul(C2, -33358)) >> 16, FixMul rounding halves away from
// zero.
#include "codecs/image/photocd/photocd_row_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VISTREL_PHOTOCD_ROWS_SSE2 1
#define VISTREL_PHOTOCD_ROWS_AVX2 1
#endif

namespace {

constexpr int32_t kLuma = 89024, kBlue = 145352, kRed = 119374, kBlueOff = 156, kRedOff = 137;
constexpr int32_t kGreenBlue = 12714, kGreenRed = 33358;

inline uint8_t Limit(int32_t v) {
    v >>= 16;  // arithmetic shift
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// a * k / 65536 rounded to nearest, halves away from zero (FixMul).
inline int32_t MulRound(int32_t a, int32_t k) {
    const int64_t p = int64_t{a} * k;
    return p >= 0 ? static_cast<int32_t>((p + 0x8000) >> 16) : -static_cast<int32_t>((0x8000 - p) >> 16);
}

template <bool kFixMul>
void YCCToARGBRows(uint8_t* dst, const uint8_t* y, const uint8_t* c1, const uint8_t* c2, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        const int32_t yy = kLuma * y[i];
        const int32_t b = kBlue * (c1[i] - kBlueOff);
        const int32_t r = kRed * (c2[i] - kRedOff);
        uint8_t* o = dst + 4 * i;
        o[0] = 0xFF;
        o[1] = Limit(yy + r);
        o[2] = kFixMul ? Limit(yy + MulRound(b, -kGreenBlue) + MulRound(r, -kGreenRed))
                       : Limit(yy - kGreenBlue * (b >> 16) - kGreenRed * (r >> 16));
        o[3] = Limit(yy + b);
    }
}

void YCCToARGBPlain(uint8_t* dst, const uint8_t* y, const uint8_t* c1, const uint8_t* c2, size_t pixels) {
    YCCToARGBRows<false>(dst, y, c1, c2, pixels);
}

void YCCToARGBFixMulPlain(uint8_t* dst, const uint8_t* y, const uint8_t* c1, const uint8_t* c2,
                          size_t pixels) {
    YCCToARGBRows<true>(dst, y, c1, c2, pixels);
}

// luma[y] >> 16 = (89024 y) >> 16 = y + (23488 y) >> 16, at most 346.
void YToGreyPlain(uint8_t* dst, const uint8_t* y, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        const int32_t v = (kLuma * y[i]) >> 16;
        dst[i] = static_cast<uint8_t>(255 - (v > 255 ? 255 : v));
    }
}

void InterpXPlain(const uint8_t* s, uint8_t* out, int n) {
    for (int i = 0; i < n; ++i) {
        const int next = i + 1 < n ? s[i + 1] : s[i];
        out[2 * i] = s[i];
        out[2 * i + 1] = static_cast<uint8_t>((s[i] + next + 1) >> 1);
    }
}

void InterpMidPlain(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
    for (int i = 0; i < n; ++i) {
        const int an = i + 1 < n ? a[i + 1] : a[i];
        const int bn = i + 1 < n ? b[i + 1] : b[i];
        out[2 * i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
        out[2 * i + 1] = static_cast<uint8_t>((a[i] + an + b[i] + bn + 2) >> 2);
    }
}

#ifdef VISTREL_PHOTOCD_ROWS_SSE2

inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The sixteen samples at p and their right neighbours, the last of them its own neighbour: the row's last
// sixteen, read without reaching past the row.
inline __m128i LastNeighbours(__m128i v) {
    return _mm_or_si128(_mm_srli_si128(v, 1), _mm_slli_si128(_mm_srli_si128(v, 15), 15));
}

// Sixteen samples at a time while a right neighbour lies inside the row; then the row's last sixteen
// (again where they overlap what is done: the same values), or a row under sixteen as the plain kernel
// does it.
inline void InterpXStep(uint8_t* out, int i, __m128i v, __m128i next) {
    const __m128i h = _mm_avg_epu8(v, next);  // (a + b + 1) >> 1
    Store(out + 2 * i, _mm_unpacklo_epi8(v, h));
    Store(out + 2 * i + 16, _mm_unpackhi_epi8(v, h));
}

void InterpXSSE2(const uint8_t* s, uint8_t* out, int n) {
    int i = 0;
    for (; i + 17 <= n; i += 16)
        InterpXStep(out, i, Load(s + i), Load(s + i + 1));
    if (i < n && n >= 16) {
        const __m128i v = Load(s + n - 16);
        InterpXStep(out, n - 16, v, LastNeighbours(v));
        return;
    }
    for (; i < n; ++i) {
        const int next = i + 1 < n ? s[i + 1] : s[i];
        out[2 * i] = s[i];
        out[2 * i + 1] = static_cast<uint8_t>((s[i] + next + 1) >> 1);
    }
}

// The rounded mean of four samples in bytes: with x = avg(a, b) and y = avg(an, bn) (each rounded up),
// (a + b + an + bn + 2) >> 2 is avg(x, y) less 1 where x + y is odd and a pair's sum was odd.
inline void InterpMidStep(uint8_t* out, int i, __m128i va, __m128i van, __m128i vb, __m128i vbn) {
    const __m128i even = _mm_avg_epu8(va, vb);
    const __m128i next = _mm_avg_epu8(van, vbn);
    const __m128i odd = _mm_sub_epi8(
        _mm_avg_epu8(even, next),
        _mm_and_si128(_mm_and_si128(_mm_xor_si128(even, next),
                                    _mm_or_si128(_mm_xor_si128(va, vb), _mm_xor_si128(van, vbn))),
                      _mm_set1_epi8(1)));
    Store(out + 2 * i, _mm_unpacklo_epi8(even, odd));
    Store(out + 2 * i + 16, _mm_unpackhi_epi8(even, odd));
}

void InterpMidSSE2(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
    int i = 0;
    for (; i + 17 <= n; i += 16)
        InterpMidStep(out, i, Load(a + i), Load(a + i + 1), Load(b + i), Load(b + i + 1));
    if (i < n && n >= 16) {
        const __m128i va = Load(a + n - 16), vb = Load(b + n - 16);
        InterpMidStep(out, n - 16, va, LastNeighbours(va), vb, LastNeighbours(vb));
        return;
    }
    InterpMidPlain(a + i, b + i, out + 2 * i, n - i);
}

// Sixteen at a time: the high half of 23488 y added to y, packed with saturation at 255, inverted.
void YToGreySSE2(uint8_t* dst, const uint8_t* y, size_t pixels) {
    const __m128i zero = _mm_setzero_si128(), gain = _mm_set1_epi16(kLuma - 65536), ones = _mm_set1_epi8(-1);
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m128i v = Load(y + i);
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        const __m128i l = _mm_add_epi16(lo, _mm_mulhi_epu16(lo, gain));
        const __m128i h = _mm_add_epi16(hi, _mm_mulhi_epu16(hi, gain));
        Store(dst + i, _mm_xor_si128(_mm_packus_epi16(l, h), ones));
    }
    YToGreyPlain(dst + i, y + i, pixels - i);
}

#endif

#ifdef VISTREL_PHOTOCD_ROWS_AVX2

// Sixteen pixels at a time in 16-bit lanes. Each 16.16 product splits into a whole part and a part
// below 1 (89024 = 65536 + 23488, 145352 = 2 * 65536 + 14280, 119374 = 2 * 65536 - 11698,
// 33358 = 65536 - 32178), so with d1 = C1 - 156, d2 = C2 - 137:
//   blue  = y + 2 d1 + floor((23488 y + 14280 d1) / 65536)
//   red   = y + 2 d2 + floor((23488 y - 11698 d2) / 65536)
//   bq = C1's term >> 16 = 2 d1 + floor(14280 d1 / 65536), rq likewise with -11698 and d2
//   green = y - rq + floor((23488 y - 12714 bq + 32178 rq) / 65536)
// exactly the plain kernel's values; the sums of products come from multiply-adds of sample pairs.
__attribute__((target("avx2"))) inline __m256i Pairs(__m256i a, __m256i b, __m256i k, __m256i a2, __m256i b2,
                                                     __m256i k2) {
    const __m256i lo =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k),
                                           _mm256_madd_epi16(_mm256_unpacklo_epi16(a2, b2), k2)),
                          16);
    const __m256i hi =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k),
                                           _mm256_madd_epi16(_mm256_unpackhi_epi16(a2, b2), k2)),
                          16);
    return _mm256_packs_epi32(lo, hi);
}

__attribute__((target("avx2"))) inline __m256i Pairs(__m256i a, __m256i b, __m256i k) {
    const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k), 16);
    const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k), 16);
    return _mm256_packs_epi32(lo, hi);
}

// Two 16-bit multipliers as the low and high word of each 32-bit lane.
constexpr int32_t Words(int32_t low, int32_t high) {
    return static_cast<int32_t>((static_cast<uint32_t>(high) & 0xFFFF) << 16 |
                                (static_cast<uint32_t>(low) & 0xFFFF));
}

// The green share of C1 (or C2) with FixMul's rounding: with K = 145352 * 12714 = 28198 * 65536 + 21200,
//   FixMul(145352 d1, -12714) = -28198 d1 - sgn(d1) floor((21200 |d1| + 32768) / 65536),
// the last term a rounded high product of |d1| and 21200 / 2 (at most 51); for C2, K = 119374 * 33358 =
// 60761 * 65536 + 44996 and 60761 = 65536 - 4775. So green = y - d2 + floor((23488 y - 28198 d1 + 4775 d2
// - s) / 65536), s the sum of the two rounded terms with their signs.
constexpr int32_t kFixBlueWhole = 28198, kFixBlueHalf = 21200 / 2, kFixRedPart = 65536 - 60761,
                  kFixRedHalf = 44996 / 2;
static_assert(int64_t{kBlue} * kGreenBlue == int64_t{kFixBlueWhole} * 65536 + 2 * kFixBlueHalf);
static_assert(int64_t{kRed} * kGreenRed == int64_t{65536 - kFixRedPart} * 65536 + 2 * kFixRedHalf);

// The interpolators 32 samples at a time, as the SSE2 forms compute them: the unpacks interleave within
// each 128-bit lane, so the two halves of the output are put back in order by lane permutes. The rest of
// the row (at least the last sample, which is its own neighbour) goes to the SSE2 form, after the upper
// halves of the registers are cleared (legacy SSE code after dirty upper halves runs far slower).
__attribute__((target("avx2"))) inline __m256i Load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline void StoreInterleaved(uint8_t* out, __m256i even, __m256i odd) {
    const __m256i lo = _mm256_unpacklo_epi8(even, odd);  // samples 0-7 and 16-23
    const __m256i hi = _mm256_unpackhi_epi8(even, odd);  // samples 8-15 and 24-31
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

__attribute__((target("avx2"))) void InterpXAVX2(const uint8_t* s, uint8_t* out, int n) {
    int i = 0;
    for (; i + 33 <= n; i += 32) {
        const __m256i v = Load256(s + i);
        StoreInterleaved(out + 2 * i, v, _mm256_avg_epu8(v, Load256(s + i + 1)));
    }
    _mm256_zeroupper();  // before the SSE2 code (the compiler leaves it out of a tail call)
    InterpXSSE2(s + i, out + 2 * i, n - i);
}

__attribute__((target("avx2"))) void InterpMidAVX2(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
    const __m256i one = _mm256_set1_epi8(1);
    int i = 0;
    for (; i + 33 <= n; i += 32) {
        const __m256i va = Load256(a + i), van = Load256(a + i + 1), vb = Load256(b + i),
                      vbn = Load256(b + i + 1);
        const __m256i even = _mm256_avg_epu8(va, vb);
        const __m256i next = _mm256_avg_epu8(van, vbn);
        const __m256i odd = _mm256_sub_epi8(
            _mm256_avg_epu8(even, next),
            _mm256_and_si256(
                _mm256_and_si256(_mm256_xor_si256(even, next),
                                 _mm256_or_si256(_mm256_xor_si256(va, vb), _mm256_xor_si256(van, vbn))),
                one));
        StoreInterleaved(out + 2 * i, even, odd);
    }
    _mm256_zeroupper();
    InterpMidSSE2(a + i, b + i, out + 2 * i, n - i);
}

template <bool kFixMul>
__attribute__((target("avx2"))) inline void YCCToARGBAVX2Rows(uint8_t* dst, const uint8_t* y,
                                                              const uint8_t* c1, const uint8_t* c2,
                                                              size_t pixels) {
    constexpr int32_t kLumaPart = kLuma - 65536, kBluePart = kBlue - 2 * 65536, kRedPart = kRed - 2 * 65536,
                      kGreenRedPart = 65536 - kGreenRed;
    const __m256i blueK = _mm256_set1_epi32(Words(kLumaPart, kBluePart)),
                  redK = _mm256_set1_epi32(Words(kLumaPart, kRedPart)),
                  greenK = _mm256_set1_epi32(Words(kLumaPart, -kGreenBlue)),
                  greenRedK = _mm256_set1_epi32(Words(kGreenRedPart, 0)),
                  fixGreenK = _mm256_set1_epi32(Words(kLumaPart, -kFixBlueWhole)),
                  fixGreenRedK = _mm256_set1_epi32(Words(kFixRedPart, -1)),
                  blueHalf = _mm256_set1_epi16(kFixBlueHalf), redHalf = _mm256_set1_epi16(kFixRedHalf),
                  blueOff = _mm256_set1_epi16(kBlueOff), redOff = _mm256_set1_epi16(kRedOff),
                  bluePart = _mm256_set1_epi16(kBluePart), redPart = _mm256_set1_epi16(kRedPart),
                  zero = _mm256_setzero_si256(), alpha = _mm256_set1_epi16(255);
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m256i yw = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i)));
        const __m256i d1 = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + i))), blueOff);
        const __m256i d2 = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c2 + i))), redOff);
        const __m256i blue =
            _mm256_add_epi16(_mm256_add_epi16(yw, _mm256_add_epi16(d1, d1)), Pairs(yw, d1, blueK));
        const __m256i red =
            _mm256_add_epi16(_mm256_add_epi16(yw, _mm256_add_epi16(d2, d2)), Pairs(yw, d2, redK));
        __m256i green;
        if constexpr (kFixMul) {
            const __m256i s =
                _mm256_add_epi16(_mm256_sign_epi16(_mm256_mulhrs_epi16(_mm256_abs_epi16(d1), blueHalf), d1),
                                 _mm256_sign_epi16(_mm256_mulhrs_epi16(_mm256_abs_epi16(d2), redHalf), d2));
            green = _mm256_add_epi16(_mm256_sub_epi16(yw, d2), Pairs(yw, d1, fixGreenK, d2, s, fixGreenRedK));
        } else {
            const __m256i bq = _mm256_add_epi16(_mm256_add_epi16(d1, d1), _mm256_mulhi_epi16(d1, bluePart));
            const __m256i rq = _mm256_add_epi16(_mm256_add_epi16(d2, d2), _mm256_mulhi_epi16(d2, redPart));
            green = _mm256_add_epi16(_mm256_sub_epi16(yw, rq), Pairs(yw, bq, greenK, rq, zero, greenRedK));
        }
        // Bytes 255, R, G, B in memory order, limited to 0..255 by the packs.
        const __m256i rb = _mm256_packus_epi16(red, blue);     // per lane: R x8, B x8
        const __m256i ag = _mm256_packus_epi16(alpha, green);  // per lane: 255 x8, G x8
        const __m256i ar = _mm256_unpacklo_epi8(ag, rb);       // 255, R pairs
        const __m256i gb = _mm256_unpackhi_epi8(ag, rb);       // G, B pairs
        const __m256i first = _mm256_unpacklo_epi16(ar, gb);   // pixels 0-3 and 8-11
        const __m256i second = _mm256_unpackhi_epi16(ar, gb);  // pixels 4-7 and 12-15
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i),
                            _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i + 32),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
    _mm256_zeroupper();  // before the plain tail and the caller (the compiler leaves it out here)
    if constexpr (kFixMul) {
        YCCToARGBFixMulPlain(dst + 4 * i, y + i, c1 + i, c2 + i, pixels - i);
    } else {
        YCCToARGBPlain(dst + 4 * i, y + i, c1 + i, c2 + i, pixels - i);
    }
}

__attribute__((target("avx2"))) void YCCToARGBAVX2(uint8_t* dst, const uint8_t* y, const uint8_t* c1,
                                                   const uint8_t* c2, size_t pixels) {
    YCCToARGBAVX2Rows<false>(dst, y, c1, c2, pixels);
}

__attribute__((target("avx2"))) void YCCToARGBFixMulAVX2(uint8_t* dst, const uint8_t* y, const uint8_t* c1,
                                                         const uint8_t* c2, size_t pixels) {
    YCCToARGBAVX2Rows<true>(dst, y, c1, c2, pixels);
}

#endif

constexpr KernelVariant<PhotoCDRowKernels> kVariants[] = {
    {"plain", 0, {YCCToARGBPlain, YCCToARGBFixMulPlain, InterpXPlain, InterpMidPlain, YToGreyPlain}},
#ifdef VISTREL_PHOTOCD_ROWS_SSE2
    {"sse2", kCPUSSE2, {YCCToARGBPlain, YCCToARGBFixMulPlain, InterpXSSE2, InterpMidSSE2, YToGreySSE2}},
#endif
#ifdef VISTREL_PHOTOCD_ROWS_AVX2
    {"avx2",
     kCPUAVX2 | kCPUSSE2,
     {YCCToARGBAVX2, YCCToARGBFixMulAVX2, InterpXAVX2, InterpMidAVX2, YToGreySSE2}},
#endif
};

constinit KernelFamily<PhotoCDRowKernels> kPhotoCDRows{"Photo CD rows", kVariants};

}  // namespace

const PhotoCDRowKernels& PhotoCDRows() {
    return kPhotoCDRows.Get();
}

const KernelFamily<PhotoCDRowKernels>& PhotoCDRowFamily() {
    return kPhotoCDRows;
}
