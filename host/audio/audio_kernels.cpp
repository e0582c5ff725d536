// Inner loops of the audio units (see audio_kernels.h).
#include "host/audio/audio_kernels.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "host/core/processor.h"

namespace {
// Frames `from` to `frames`, one at a time: the sum every vector lane also forms.
inline void MixSumFrom(float* out, const float* const* ins, const float* gains, size_t count, size_t from,
                       size_t frames) {
    // Frames are the outer loop, so out[i] is written once, after its whole sum is formed. When
    // from has reached frames nothing is written, which is how a vector loop that covered the
    // whole buffer ends here.
    for (size_t i = from; i < frames; ++i) {
        // The sum starts at +0 and even the first product is added to it, so a lone product of -0
        // comes out as +0.
        float acc = 0.0f;
        for (size_t k = 0; k < count; ++k)
            acc += gains[k] * ins[k][i];
        out[i] = acc;
    }
}
}  // namespace

void MixSumReference(float* out, const float* const* ins, const float* gains, size_t count, size_t frames) {
    MixSumFrom(out, ins, gains, count, 0, frames);
}

#if defined(__SSE2__)
namespace {
// Sixteen frames at a time in four registers; the rest as the reference does it.
void MixSumSSE(float* out, const float* const* ins, const float* gains, size_t count, size_t frames) {
    // i carries on from loop to loop. 100 frames take six blocks of 16 (frames 0 to 95), and
    // MixSumFrom does the last four.
    size_t i = 0;
    if (count == 1) {
        // One input (a channel passed through at a gain): the same sum, the gain loaded once.
        const float* x = ins[0];
        // Adding zero looks idle, but it turns a product of -0 into +0 as the reference's starting
        // sum does; without it the results would no longer match bit for bit.
        const __m128 g = _mm_set1_ps(gains[0]), zero = _mm_setzero_ps();
        for (; i + 16 <= frames; i += 16) {
            _mm_storeu_ps(out + i, _mm_add_ps(zero, _mm_mul_ps(g, _mm_loadu_ps(x + i))));
            _mm_storeu_ps(out + i + 4, _mm_add_ps(zero, _mm_mul_ps(g, _mm_loadu_ps(x + i + 4))));
            _mm_storeu_ps(out + i + 8, _mm_add_ps(zero, _mm_mul_ps(g, _mm_loadu_ps(x + i + 8))));
            _mm_storeu_ps(out + i + 12, _mm_add_ps(zero, _mm_mul_ps(g, _mm_loadu_ps(x + i + 12))));
        }
    }
    // Does nothing after the one-input loop, which leaves fewer than 16 frames. With a count of 0
    // it writes zeros.
    for (; i + 16 <= frames; i += 16) {
        __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (size_t k = 0; k < count; ++k) {
            const float* x = ins[k] + i;
            const __m128 g = _mm_set1_ps(gains[k]);
            // Multiply and add stay separate steps: a fused multiply-add rounds once instead of
            // twice and could differ from the reference in the last bit.
            a0 = _mm_add_ps(a0, _mm_mul_ps(g, _mm_loadu_ps(x)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(g, _mm_loadu_ps(x + 4)));
            a2 = _mm_add_ps(a2, _mm_mul_ps(g, _mm_loadu_ps(x + 8)));
            a3 = _mm_add_ps(a3, _mm_mul_ps(g, _mm_loadu_ps(x + 12)));
        }
        _mm_storeu_ps(out + i, a0);
        _mm_storeu_ps(out + i + 4, a1);
        _mm_storeu_ps(out + i + 8, a2);
        _mm_storeu_ps(out + i + 12, a3);
    }
    MixSumFrom(out, ins, gains, count, i, frames);
}
}  // namespace
#endif

#if defined(__x86_64__)
namespace {
// Thirty-two frames at a time in four registers, each lane summed as the SSE2 loop sums it; the rest as
// the reference does it.
__attribute__((target("avx2"))) void MixSumAVX2(float* out, const float* const* ins, const float* gains,
                                                size_t count, size_t frames) {
    // The same scheme with eight floats a register: 100 frames take three blocks of 32 and leave
    // four for MixSumFrom, which may get up to 31.
    size_t i = 0;
    if (count == 1) {
        const float* x = ins[0];
        const __m256 g = _mm256_set1_ps(gains[0]), zero = _mm256_setzero_ps();
        for (; i + 32 <= frames; i += 32) {
            _mm256_storeu_ps(out + i, _mm256_add_ps(zero, _mm256_mul_ps(g, _mm256_loadu_ps(x + i))));
            _mm256_storeu_ps(out + i + 8, _mm256_add_ps(zero, _mm256_mul_ps(g, _mm256_loadu_ps(x + i + 8))));
            _mm256_storeu_ps(out + i + 16, _mm256_add_ps(zero, _mm256_mul_ps(g, _mm256_loadu_ps(x + i + 16))));
            _mm256_storeu_ps(out + i + 24, _mm256_add_ps(zero, _mm256_mul_ps(g, _mm256_loadu_ps(x + i + 24))));
        }
    } else {
        for (; i + 32 <= frames; i += 32) {
            __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
            for (size_t k = 0; k < count; ++k) {
                const float* x = ins[k] + i;
                const __m256 g = _mm256_set1_ps(gains[k]);
                a0 = _mm256_add_ps(a0, _mm256_mul_ps(g, _mm256_loadu_ps(x)));
                a1 = _mm256_add_ps(a1, _mm256_mul_ps(g, _mm256_loadu_ps(x + 8)));
                a2 = _mm256_add_ps(a2, _mm256_mul_ps(g, _mm256_loadu_ps(x + 16)));
                a3 = _mm256_add_ps(a3, _mm256_mul_ps(g, _mm256_loadu_ps(x + 24)));
            }
            _mm256_storeu_ps(out + i, a0);
            _mm256_storeu_ps(out + i + 8, a1);
            _mm256_storeu_ps(out + i + 16, a2);
            _mm256_storeu_ps(out + i + 24, a3);
        }
    }
    MixSumFrom(out, ins, gains, count, i, frames);
}
}  // namespace
#endif

namespace {
// The sum of one output's terms at frame i, as MixSumFrom forms it.
inline float MixTermsAt(const MixTerms& t, size_t i) {
    // Must stay the same sum as in MixSumFrom, order of terms included: float addition rounds
    // differently in another order, and interleaved and separate renders are promised to agree bit
    // for bit.
    float acc = 0.0f;
    for (size_t k = 0; k < t.count; ++k)
        acc += t.gains[k] * t.ins[k][i];
    return acc;
}
// The sides may have different numbers of terms; a side with none writes 0.
inline void MixSumPairFrom(float* out, const MixTerms& left, const MixTerms& right, size_t from, size_t frames) {
    for (size_t i = from; i < frames; ++i) {
        out[2 * i] = MixTermsAt(left, i);
        out[2 * i + 1] = MixTermsAt(right, i);
    }
}
}  // namespace

void MixSumPairReference(float* out, const MixTerms& left, const MixTerms& right, size_t frames) {
    MixSumPairFrom(out, left, right, 0, frames);
}

// out points at the wanted channel's first sample and stride is the channel count: for channel 2
// of 6, pass out + 2 and 6 to write samples 2, 8, 14 of the frames. The samples between are left
// alone.
void MixSumStrided(float* out, size_t stride, const MixTerms& terms, size_t frames) {
    for (size_t i = 0; i < frames; ++i)
        out[i * stride] = MixTermsAt(terms, i);
}

#if defined(__SSE2__)
namespace {
// Four frames of each side summed as the reference sums them, then the two registers
// interleaved into four stereo frames.
inline __m128 SumTerms4(const MixTerms& t, size_t i) {
    // Reads four floats from i in each input, so the caller must have checked i + 4 against the
    // frame count.
    __m128 a = _mm_setzero_ps();
    for (size_t k = 0; k < t.count; ++k)
        a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(t.gains[k]), _mm_loadu_ps(t.ins[k] + i)));
    return a;
}
void MixSumPairSSE(float* out, const MixTerms& left, const MixTerms& right, size_t frames) {
    size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 l = SumTerms4(left, i), r = SumTerms4(right, i);
        // unpacklo gives l0 r0 l1 r1 and unpackhi l2 r2 l3 r3, so the four frames fill eight
        // floats in order.
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
    MixSumPairFrom(out, left, right, i, frames);
}
}  // namespace
#endif

#if defined(__x86_64__)
namespace {
// Sixteen frames of each side in two registers each, summed as the reference sums them;
// unpacking and swapping the lanes' halves gives the stereo frames in order.
__attribute__((target("avx2"))) inline void StoreStereo8(float* out, __m256 l, __m256 r) {
    // The 256-bit unpacks work within each 128-bit half, so lo holds l0 r0 l1 r1 | l4 r4 l5 r5 and
    // not the first four frames in a row.
    const __m256 lo = _mm256_unpacklo_ps(l, r);  // frames 0 1 | 4 5
    const __m256 hi = _mm256_unpackhi_ps(l, r);  // frames 2 3 | 6 7
    // 0x20 joins the low halves of lo and hi (frames 0 to 3), 0x31 their high halves (frames 4 to
    // 7).
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}
__attribute__((target("avx2"))) void MixSumPairAVX2(float* out, const MixTerms& left, const MixTerms& right,
                                                    size_t frames) {
    // Three stages share i. With one input a side, 50 frames go 0 to 31 in the first loop, 32 to
    // 47 in the second, and 48 and 49 one at a time. With other counts the second loop starts at
    // 0.
    size_t i = 0;
    if (left.count == 1 && right.count == 1) {
        // One input a side (a stereo source, or a mono one on both): the gains loaded once.
        const float *x = left.ins[0], *y = right.ins[0];
        const __m256 gl = _mm256_set1_ps(left.gains[0]), gr = _mm256_set1_ps(right.gains[0]);
        const __m256 zero = _mm256_setzero_ps();
        for (; i + 32 <= frames; i += 32) {
            for (size_t j = i; j < i + 32; j += 8)
                StoreStereo8(out + 2 * j, _mm256_add_ps(zero, _mm256_mul_ps(gl, _mm256_loadu_ps(x + j))),
                             _mm256_add_ps(zero, _mm256_mul_ps(gr, _mm256_loadu_ps(y + j))));
        }
    }
    for (; i + 16 <= frames; i += 16) {
        __m256 l0 = _mm256_setzero_ps(), l1 = l0, r0 = l0, r1 = l0;
        for (size_t k = 0; k < left.count; ++k) {
            const float* x = left.ins[k] + i;
            const __m256 g = _mm256_set1_ps(left.gains[k]);
            l0 = _mm256_add_ps(l0, _mm256_mul_ps(g, _mm256_loadu_ps(x)));
            l1 = _mm256_add_ps(l1, _mm256_mul_ps(g, _mm256_loadu_ps(x + 8)));
        }
        for (size_t k = 0; k < right.count; ++k) {
            const float* x = right.ins[k] + i;
            const __m256 g = _mm256_set1_ps(right.gains[k]);
            r0 = _mm256_add_ps(r0, _mm256_mul_ps(g, _mm256_loadu_ps(x)));
            r1 = _mm256_add_ps(r1, _mm256_mul_ps(g, _mm256_loadu_ps(x + 8)));
        }
        StoreStereo8(out + 2 * i, l0, r0);
        StoreStereo8(out + 2 * i + 16, l1, r1);
    }
    _mm256_zeroupper();  // the tail and the caller run plain code
    MixSumPairFrom(out, left, right, i, frames);
}
}  // namespace
#endif

// MixSumPairAVX2 is compiled for AVX2 by its own attribute even when the rest of the build is not,
// so the processor has to be asked before its address is handed out. SSE2 is part of x86-64 and
// needs no such question.
MixSumPairProc MixSumPairVector() {
#if defined(__x86_64__)
    if (VYProcessorFeatures() & kVYProcessorAVX2) return &MixSumPairAVX2;
#endif
#if defined(__SSE2__)
    return &MixSumPairSSE;
#else
    return nullptr;
#endif
}

// The static is set once, even when several threads make the first call together. The result is
// never null, unlike that of MixSumPairVector, because the reference fills in.
MixSumPairProc MixSumPair() {
    static const MixSumPairProc chosen = [] {
        MixSumPairProc v = MixSumPairVector();
        return v ? v : &MixSumPairReference;
    }();
    return chosen;
}

// The widest version is asked for first, since the SSE2 return ends the function.
MixSumProc MixSumVector() {
#if defined(__x86_64__)
    if (VYProcessorFeatures() & kVYProcessorAVX2) return &MixSumAVX2;
#endif
#if defined(__SSE2__)
    return &MixSumSSE;
#else
    return nullptr;
#endif
}

MixSumProc MixSum() {
    static const MixSumProc chosen = [] {
        MixSumProc v = MixSumVector();
        return v ? v : &MixSumReference;
    }();
    return chosen;
}

namespace {

// The shelf of the cookbook design with slope S = 1: alpha = sin(w0) / 2 * sqrt(2).
struct ShelfTerms {
    // A is the square root of the shelf's linear gain, cosw is cos(w0), and twoSqrtAAlpha is the 2
    // sqrt(A) alpha that both designs add and subtract.
    double A, cosw, twoSqrtAAlpha;
};
ShelfTerms Terms(double cutoff, double gainDB, double sampleRate) {
    // The divisor is 40 and not 20 because A is the square root of the gain: 12 dB gives A =
    // 10^0.3, about 1.995, and A * A, about 3.98, is the linear gain of the shelf.
    const double A = std::pow(10.0, gainDB / 40.0);
    const double w0 = 2.0 * M_PI * cutoff / sampleRate;
    const double alpha = std::sin(w0) / 2.0 * std::sqrt(2.0);
    return {A, std::cos(w0), 2.0 * std::sqrt(A) * alpha};
}

// Divides through by a0, which BiquadCoefficients leaves out as 1; a0 must not be 0.
BiquadCoefficients Normalise(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

// The gain works out to A * A, the full gainDB, at 0 Hz and to 1 at half the sample rate. For 0
// dB, A is 1, the b and a terms are equal, and the section passes its input through.
BiquadCoefficients LowShelfCoefficients(double cutoff, double gainDB, double sampleRate) {
    const ShelfTerms t = Terms(cutoff, gainDB, sampleRate);
    const double A = t.A, c = t.cosw, k = t.twoSqrtAAlpha;
    return Normalise(A * ((A + 1) - (A - 1) * c + k), 2 * A * ((A - 1) - (A + 1) * c),
                     A * ((A + 1) - (A - 1) * c - k), (A + 1) + (A - 1) * c + k, -2 * ((A - 1) + (A + 1) * c),
                     (A + 1) + (A - 1) * c - k);
}

// The low shelf mirrored by flipping the signs of the cosine terms: the gain is 1 at 0 Hz and A *
// A at half the sample rate.
BiquadCoefficients HighShelfCoefficients(double cutoff, double gainDB, double sampleRate) {
    const ShelfTerms t = Terms(cutoff, gainDB, sampleRate);
    const double A = t.A, c = t.cosw, k = t.twoSqrtAAlpha;
    return Normalise(A * ((A + 1) + (A - 1) * c + k), -2 * A * ((A - 1) + (A + 1) * c),
                     A * ((A + 1) + (A - 1) * c - k), (A + 1) - (A - 1) * c + k, 2 * ((A - 1) - (A + 1) * c),
                     (A + 1) - (A - 1) * c - k);
}

void BiquadReference(const BiquadCoefficients& c, BiquadState& state, const float* in, float* out,
                     size_t frames) {
    // The state is worked on in locals and written back after the loop, so a stream cut into
    // blocks continues where it stopped: two calls of 256 frames give what one of 512 gives.
    double s1 = state.s1, s2 = state.s2;
    for (size_t i = 0; i < frames; ++i) {
        const double x = in[i];
        const double y = c.b0 * x + s1;
        // s1 takes in the old s2, so it has to be updated before s2 is.
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        // The feedback uses y in double; the rounding to float touches the output alone.
        out[i] = static_cast<float>(y);
    }
    state.s1 = s1;
    state.s2 = s2;
}

void BiquadPairReference(const BiquadCoefficients& c, BiquadState* state2, const float* in0, const float* in1,
                         float* out0, float* out1, size_t frames) {
    // The two recurrences interleaved, so both run at once in the processor.
    double p1 = state2[0].s1, p2 = state2[0].s2, q1 = state2[1].s1, q2 = state2[1].s2;
    for (size_t i = 0; i < frames; ++i) {
        const double x = in0[i], z = in1[i];
        const double y = c.b0 * x + p1, w = c.b0 * z + q1;
        p1 = c.b1 * x - c.a1 * y + p2;
        q1 = c.b1 * z - c.a1 * w + q2;
        p2 = c.b2 * x - c.a2 * y;
        q2 = c.b2 * z - c.a2 * w;
        out0[i] = static_cast<float>(y);
        out1[i] = static_cast<float>(w);
    }
    state2[0] = {p1, p2};
    state2[1] = {q1, q2};
}

#if defined(__SSE2__)
namespace {
// The pair in the two lanes of one register; every operation is the reference's.
void BiquadPairSSE2(const BiquadCoefficients& c, BiquadState* state2, const float* in0, const float* in1,
                    float* out0, float* out1, size_t frames) {
    const __m128d b0 = _mm_set1_pd(c.b0), b1 = _mm_set1_pd(c.b1), b2 = _mm_set1_pd(c.b2);
    const __m128d a1 = _mm_set1_pd(c.a1), a2 = _mm_set1_pd(c.a2);
    // _mm_set_pd takes the high lane first, so channel 0 sits in the low lane and channel 1 in the
    // high one.
    __m128d s1 = _mm_set_pd(state2[1].s1, state2[0].s1);
    __m128d s2 = _mm_set_pd(state2[1].s2, state2[0].s2);
    for (size_t i = 0; i < frames; ++i) {
        const __m128d x = _mm_set_pd(static_cast<double>(in1[i]), static_cast<double>(in0[i]));
        const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), s1);
        // Subtracts first and then adds s2, as the reference groups it; another grouping could
        // round differently.
        s1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), s2);
        s2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
        const __m128 f = _mm_cvtpd_ps(y);
        _mm_store_ss(out0 + i, f);
        // The shuffle brings channel 1's sample to lane 0, the lane that _mm_store_ss writes.
        _mm_store_ss(out1 + i, _mm_shuffle_ps(f, f, 1));
    }
    // lo receives the s1 of both channels and hi the s2 of both, so they are regrouped by channel
    // here.
    double lo[2], hi[2];
    _mm_storeu_pd(lo, s1);
    _mm_storeu_pd(hi, s2);
    state2[0] = {lo[0], hi[0]};
    state2[1] = {lo[1], hi[1]};
}
}  // namespace
#endif

BiquadPairProc BiquadPairVector() {
#if defined(__SSE2__)
    return &BiquadPairSSE2;
#else
    return nullptr;
#endif
}

BiquadPairProc BiquadPair() {
    static const BiquadPairProc chosen = [] {
        BiquadPairProc v = BiquadPairVector();
        return v ? v : &BiquadPairReference;
    }();
    return chosen;
}

namespace {
// stride counts samples, not bytes. Zero frames give a sum and peak of 0. A NaN sample makes the
// sum NaN but leaves the peak alone, because m > peak is false for it.
inline BlockLevel MeasureEvery(const float* in, size_t stride, size_t frames) {
    double sum = 0;
    float peak = 0;
    for (size_t i = 0; i < frames; ++i) {
        const float x = in[i * stride];
        // The cast makes the product a double, which holds the square of a float exactly, so
        // rounding happens in the additions alone.
        sum += static_cast<double>(x) * x;
        const float m = std::fabs(x);
        if (m > peak) peak = m;
    }
    return {sum, peak};
}
}  // namespace

BlockLevel MeasureLevel(const float* in, size_t frames) {
    return MeasureEvery(in, 1, frames);
}

BlockLevel MeasureLevelStrided(const float* in, size_t stride, size_t frames) {
    return MeasureEvery(in, stride, frames);
}
