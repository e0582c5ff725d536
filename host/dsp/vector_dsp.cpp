// Vector routines on float arrays (see vector_dsp.h).
#include "host/dsp/vector_dsp.h"

#include "host/core/processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// One element is read and stored per step in index order, so c may be a or b itself. With c one
// element ahead of an input, later steps would read products already stored.
void MulReference(const float* a, const float* b, float* c, size_t n) {
    for (size_t i = 0; i < n; ++i)
        c[i] = a[i] * b[i];
}

void ScalarMulReference(const float* a, float scalar, float* c, size_t n) {
    for (size_t i = 0; i < n; ++i)
        c[i] = a[i] * scalar;
}

// n points have n - 1 gaps: from 0 to 1 with n = 5 the step is 0.25. The test on n keeps one point
// from dividing by zero and n = 0 from wrapping n - 1.
float RampStep(float from, float to, size_t n) {
    return n > 1 ? (to - from) / static_cast<float>(n - 1) : 0.0f;
}

void GenReference(float from, float to, float* c, size_t n) {
    // Each point is worked out from its index, not added to the one before, so rounding errors
    // don't build up and GenSSE can compute its lanes independently.
    const float step = RampStep(from, to, n);
    for (size_t i = 0; i < n; ++i)
        c[i] = from + static_cast<float>(i) * step;
}

void Interleave2Reference(const float* a, const float* b, float* c, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        c[2 * i] = a[i];
        c[2 * i + 1] = b[i];
    }
}

void Deinterleave2Reference(const float* c, float* a, float* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        a[i] = c[2 * i];
        b[i] = c[2 * i + 1];
    }
}

// The entries are matched by position with the fields of VectorDSPProcs. vmul and interleave2 have
// the same signature, so swapping those two would still compile.
constexpr VectorDSPProcs kReference = {&MulReference, &ScalarMulReference, &GenReference,
                                       &Interleave2Reference, &Deinterleave2Reference};

#if defined(__SSE2__)
void MulSSE(const float* a, const float* b, float* c, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // Both products are in registers before either store, so c may be one of the inputs here
        // too.
        const __m128 x0 = _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i));
        const __m128 x1 = _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4));
        _mm_storeu_ps(c + i, x0);
        _mm_storeu_ps(c + i + 4, x1);
    }
    // Takes the last n % 8 elements: for n = 11 the loop above does 0 to 7 and this one 8 to 10.
    for (; i < n; ++i)
        c[i] = a[i] * b[i];
}

void ScalarMulSSE(const float* a, float scalar, float* c, size_t n) {
    const __m128 s = _mm_set1_ps(scalar);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128 x0 = _mm_mul_ps(_mm_loadu_ps(a + i), s);
        const __m128 x1 = _mm_mul_ps(_mm_loadu_ps(a + i + 4), s);
        _mm_storeu_ps(c + i, x0);
        _mm_storeu_ps(c + i + 4, x1);
    }
    for (; i < n; ++i)
        c[i] = a[i] * scalar;
}

// The index of each lane converted exactly (below 2^24 every index is a float), then the
// reference's multiply and add per lane.
void GenSSE(float from, float to, float* c, size_t n) {
    const float step = RampStep(from, to, n);
    const __m128 vfrom = _mm_set1_ps(from), vstep = _mm_set1_ps(step);
    size_t i = 0;
    if (n < (size_t{1} << 24)) {
        __m128i index = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i four = _mm_set1_epi32(4);
        for (; i + 4 <= n; i += 4) {
            const __m128 x = _mm_add_ps(vfrom, _mm_mul_ps(_mm_cvtepi32_ps(index), vstep));
            _mm_storeu_ps(c + i, x);
            index = _mm_add_epi32(index, four);
        }
    }
    // Finishes the last n % 4 points with the reference's formula, or the whole ramp when n is
    // 2^24 or more, as i is then still 0.
    for (; i < n; ++i)
        c[i] = from + static_cast<float>(i) * step;
}

// Four frames of each channel a step: the low and high halves unpacked into pairs.
void Interleave2SSE(const float* a, const float* b, float* c, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 x = _mm_loadu_ps(a + i), y = _mm_loadu_ps(b + i);
        // With x = a0 a1 a2 a3 and y = b0 b1 b2 b3, the low unpack gives a0 b0 a1 b1 and the high
        // one a2 b2 a3 b3. A frame is two floats, hence the 2 * i.
        _mm_storeu_ps(c + 2 * i, _mm_unpacklo_ps(x, y));
        _mm_storeu_ps(c + 2 * i + 4, _mm_unpackhi_ps(x, y));
    }
    for (; i < n; ++i) {
        c[2 * i] = a[i];
        c[2 * i + 1] = b[i];
    }
}

// Four frames a step: the even and odd lanes of two registers of frames.
void Deinterleave2SSE(const float* c, float* a, float* b, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 x = _mm_loadu_ps(c + 2 * i), y = _mm_loadu_ps(c + 2 * i + 4);
        // x holds a0 b0 a1 b1 and y holds a2 b2 a3 b3. The shuffle takes its two low lanes from x
        // and its two high lanes from y, giving a0 a1 a2 a3, then b0 b1 b2 b3.
        _mm_storeu_ps(a + i, _mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(b + i, _mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    Deinterleave2Reference(c + 2 * i, a + i, b + i, n - i);
}

constexpr VectorDSPProcs kSSE = {&MulSSE, &ScalarMulSSE, &GenSSE, &Interleave2SSE, &Deinterleave2SSE};
#endif

#if defined(__x86_64__)
// Eight frames of each channel a step: unpacking works within 128-bit halves, so the halves of the two
// results are put together in frame order.
__attribute__((target("avx2"))) void Interleave2AVX2(const float* a, const float* b, float* c, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(a + i), y = _mm256_loadu_ps(b + i);
        // lo becomes a0 b0 a1 b1 | a4 b4 a5 b5 and hi a2 b2 a3 b3 | a6 b6 a7 b7.
        const __m256 lo = _mm256_unpacklo_ps(x, y), hi = _mm256_unpackhi_ps(x, y);
        // 0x20 joins the two low halves (frames 0 to 3) and 0x31 the two high halves (frames 4 to
        // 7).
        _mm256_storeu_ps(c + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(c + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    // At most seven frames are left: for n = 13, eight are done above, four by the SSE loop and
    // one by its scalar tail.
    Interleave2SSE(a + i, b + i, c + 2 * i, n - i);
}

// Eight frames a step: shuffling works within 128-bit halves, so the halves of the results are put back in
// frame order.
__attribute__((target("avx2"))) void Deinterleave2AVX2(const float* c, float* a, float* b, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(c + 2 * i), y = _mm256_loadu_ps(c + 2 * i + 8);
        // even comes out as a0 a1 a4 a5 | a2 a3 a6 a7, with the middle pairs out of order.
        const __m256 even = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 odd = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1));
        // 0xD8 picks the 64-bit pairs 0, 2, 1, 3, which gives a0 to a7 in order. The casts only
        // relabel the register, no value is converted.
        _mm256_storeu_ps(a + i, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), 0xD8)));
        _mm256_storeu_ps(b + i, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odd), 0xD8)));
    }
    Deinterleave2SSE(c + 2 * i, a + i, b + i, n - i);
}

// Only the two interleaving routines have AVX2 forms; the multiplies and the ramp are the SSE
// ones.
constexpr VectorDSPProcs kAVX2 = {&MulSSE, &ScalarMulSSE, &GenSSE, &Interleave2AVX2, &Deinterleave2AVX2};
#endif

}  // namespace

const VectorDSPProcs& VectorDSPReference() {
    return kReference;
}

// The preprocessor decides which tables exist, the processor's features which may run. The AVX2
// functions are compiled whatever the build's own target, so they must be reached only after this
// test.
const VectorDSPProcs* VectorDSPVector() {
#if defined(__x86_64__)
    if (VYProcessorFeatures() & kVYProcessorAVX2) return &kAVX2;
#endif
#if defined(__SSE2__)
    if (VYProcessorFeatures() & kVYProcessorSSE2) return &kSSE;
#endif
    return nullptr;
}

const VectorDSPProcs& VectorDSPChosen() {
    // Initialised on the first call, once even if threads race for it. The fallback to the
    // reference keeps the pointer from being null.
    static const VectorDSPProcs* const chosen = [] {
        const VectorDSPProcs* v = VectorDSPVector();
        return v ? v : &kReference;
    }();
    return *chosen;
}

void vmul(const float* a, const float* b, float* c, size_t n) {
    VectorDSPChosen().vmul(a, b, c, n);
}

void vsmul(const float* a, float scalar, float* c, size_t n) {
    VectorDSPChosen().vsmul(a, scalar, c, n);
}

void vDSP_vgen(float from, float to, float* c, size_t n) {
    VectorDSPChosen().vgen(from, to, c, n);
}

void vinterleave2(const float* a, const float* b, float* c, size_t n) {
    VectorDSPChosen().interleave2(a, b, c, n);
}

void vdeinterleave2(const float* c, float* a, float* b, size_t n) {
    VectorDSPChosen().deinterleave2(c, a, b, n);
}
