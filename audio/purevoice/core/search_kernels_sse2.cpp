// SSE2 forms of the search kernels. Four candidates (lags, code vectors, LSP pairs) ride in
// the four lanes, each lane doing exactly the plain kernel's operations in its order, so
// the results are the plain ones bit for bit. The filtered vectors are advanced eight
// samples at a time (each sample's update is one add, as in the plain form).
#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/search_kernels.h"

namespace purevoice::kernels {

namespace {

constexpr int kMaxLength = 40;
// A filtered vector with one leading slot: v[-1] is -0.0, the one value whose sum with
// any x is x itself (with the sign of a zero kept), so the shifted add at t = 0 gives
// h[0] m exactly as the plain form does.
constexpr int kPad = 4;
constexpr int kSlots = kPad + kMaxLength + 4;

struct alignas(16) Vector {
    float v[kSlots];
    float* data() { return v + kPad; }
    const float* data() const { return v + kPad; }
};

int RoundUp4(int n) {
    return (n + 3) & ~3;
}

void InitVector(Vector& z) {
    std::memset(z.v, 0, sizeof z.v);
    z.v[kPad - 1] = -0.0f;
}

// to = from advanced by one candidate with new front sample m.
void AdvanceSSE2(const Vector& from, Vector& to, const float* h, int n, float m) {
    const int n4 = RoundUp4(n);
    const __m128 mm = _mm_set1_ps(m);
    const float* src = from.data() - 1;
    float* dst = to.data();
    int t = 0;
    for (; t < n4 && t < kImpulseLength; t += 4)
        _mm_store_ps(dst + t, _mm_add_ps(_mm_loadu_ps(src + t), _mm_mul_ps(_mm_loadu_ps(h + t), mm)));
    for (; t < n4; t += 4)
        _mm_store_ps(dst + t, _mm_loadu_ps(src + t));
}

// Sums of a[t] y_l[t] and y_l[t]^2 over t < n, one lane per vector y_0..y_3, t ascending.
void DotFour(const float* a, const float* y0, const float* y1, const float* y2, const float* y3, int n,
             __m128* c_out, __m128* e_out) {
    __m128 c = _mm_setzero_ps(), e = _mm_setzero_ps();
    int t = 0;
    for (; t + 4 <= n; t += 4) {
        __m128 r0 = _mm_loadu_ps(y0 + t), r1 = _mm_loadu_ps(y1 + t), r2 = _mm_loadu_ps(y2 + t),
               r3 = _mm_loadu_ps(y3 + t);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        if (a != nullptr) {
            c = _mm_add_ps(c, _mm_mul_ps(_mm_set1_ps(a[t]), r0));
            c = _mm_add_ps(c, _mm_mul_ps(_mm_set1_ps(a[t + 1]), r1));
            c = _mm_add_ps(c, _mm_mul_ps(_mm_set1_ps(a[t + 2]), r2));
            c = _mm_add_ps(c, _mm_mul_ps(_mm_set1_ps(a[t + 3]), r3));
        }
        e = _mm_add_ps(e, _mm_mul_ps(r0, r0));
        e = _mm_add_ps(e, _mm_mul_ps(r1, r1));
        e = _mm_add_ps(e, _mm_mul_ps(r2, r2));
        e = _mm_add_ps(e, _mm_mul_ps(r3, r3));
    }
    for (; t < n; ++t) {
        const __m128 r = _mm_set_ps(y3[t], y2[t], y1[t], y0[t]);
        if (a != nullptr) c = _mm_add_ps(c, _mm_mul_ps(_mm_set1_ps(a[t]), r));
        e = _mm_add_ps(e, _mm_mul_ps(r, r));
    }
    *c_out = c;
    *e_out = e;
}

// The pitch candidate's vector: z, plus z delayed by the lag when the lag is below n.
void PeriodicExtend(const float* z, int lag, int n, float* y) {
    std::memcpy(y, z, sizeof(float) * static_cast<size_t>(n));
    for (int t = lag; t < n; ++t)
        y[t] = z[t] + z[t - lag];
}

}  // namespace

void PitchCorrelationsSSE2(const float* target, const float* h, const float* past_end, int n, int first_lag,
                           int count, float* C, float* E) {
    n = std::min(n, kMaxLength);
    if (count <= 0) return;
    float ex[kMaxLength];
    for (int t = 0; t < n; ++t)
        ex[t] = t < first_lag ? past_end[t - first_lag] : 0.0f;
    Vector z[4];
    for (Vector& v : z)
        InitVector(v);
    ConvolveTruncated(ex, h, n, z[3].data());  // the first lag, as if advanced into the last slot
    bool first = true;
    int k = 0;
    alignas(16) float y[4][kMaxLength + 4];
    for (; k < count; k += 4) {
        const int lanes = std::min(4, count - k);
        for (int l = 0; l < lanes; ++l) {
            const int lag = first_lag + k + l;
            const Vector& from = z[(l + 3) % 4];
            if (first) {
                first = false;
                if (l != 3) std::memcpy(z[l].v, z[3].v, sizeof z[l].v);
            } else {
                AdvanceSSE2(from, z[l], h, n, past_end[-lag]);
            }
            PeriodicExtend(z[l].data(), lag, n, y[l]);
        }
        for (int l = lanes; l < 4; ++l)
            std::memset(y[l], 0, sizeof y[l]);
        __m128 c, e;
        DotFour(target, y[0], y[1], y[2], y[3], n, &c, &e);
        alignas(16) float cs[4], es[4];
        _mm_store_ps(cs, c);
        _mm_store_ps(es, e);
        for (int l = 0; l < lanes; ++l) {
            C[k + l] = cs[l];
            E[k + l] = es[l];
        }
        if (lanes < 4) break;
    }
}

void CodebookFilterSSE2(const float* codebook, int size, const float* h, int n, float* Y, float* E) {
    if (size <= 0) return;
    n = std::min(n, kMaxLength);
    float x[kMaxLength];
    for (int t = 0; t < n; ++t)
        x[t] = codebook[t % size];
    Vector z[4];
    for (Vector& v : z)
        InitVector(v);
    ConvolveTruncated(x, h, n, z[3].data());
    bool first = true;
    for (int i = 0; i < size; i += 4) {
        const int lanes = std::min(4, size - i);
        for (int l = 0; l < lanes; ++l) {
            const Vector& from = z[(l + 3) % 4];
            if (first) {
                first = false;
                if (l != 3) std::memcpy(z[l].v, z[3].v, sizeof z[l].v);
            } else {
                AdvanceSSE2(from, z[l], h, n, codebook[(size - (i + l)) % size]);
            }
        }
        // Padding lanes are zero in Y, as the plain form leaves them.
        alignas(16) float zero[kMaxLength + 4] = {};
        const float* y[4];
        for (int l = 0; l < 4; ++l)
            y[l] = l < lanes ? z[l].data() : zero;
        __m128 c, e;
        DotFour(nullptr, y[0], y[1], y[2], y[3], n, &c, &e);
        alignas(16) float es[4];
        _mm_store_ps(es, e);
        for (int l = 0; l < lanes; ++l)
            E[i + l] = es[l];
        float* group = Y + FilteredIndex(i, 0, n);
        for (int t = 0; t < n; ++t)
            _mm_storeu_ps(group + 4 * t, _mm_set_ps(y[3][t], y[2][t], y[1][t], y[0][t]));
        if (lanes < 4) break;
    }
}

void CodebookCorrelationsSSE2(const float* Y, int size, int n, const float* target, float* C) {
    for (int i = 0; i < size; i += 4) {
        const float* group = Y + FilteredIndex(i, 0, n);
        __m128 c = _mm_setzero_ps();
        for (int t = 0; t < n; ++t)
            c = _mm_add_ps(c, _mm_mul_ps(_mm_set1_ps(target[t]), _mm_loadu_ps(group + 4 * t)));
        alignas(16) float cs[4];
        _mm_store_ps(cs, c);
        const int lanes = std::min(4, size - i);
        for (int l = 0; l < lanes; ++l)
            C[i + l] = cs[l];
    }
}

void LspErrorsSSE2(const float* pairs, int count, float t0, float t1, float w0, float w1, float* err) {
    const __m128 vt0 = _mm_set1_ps(t0), vt1 = _mm_set1_ps(t1), vw0 = _mm_set1_ps(w0), vw1 = _mm_set1_ps(w1);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 a = _mm_loadu_ps(pairs + 2 * k);
        const __m128 b = _mm_loadu_ps(pairs + 2 * k + 4);
        const __m128 c0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 c1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 e0 = _mm_sub_ps(vt0, c0);
        const __m128 e1 = _mm_add_ps(e0, _mm_sub_ps(vt1, c1));
        _mm_storeu_ps(err + k,
                      _mm_add_ps(_mm_mul_ps(vw0, _mm_mul_ps(e0, e0)), _mm_mul_ps(vw1, _mm_mul_ps(e1, e1))));
    }
    for (; k < count; ++k) {
        const float e0 = t0 - pairs[2 * k];
        const float e1 = e0 + (t1 - pairs[2 * k + 1]);
        err[k] = w0 * (e0 * e0) + w1 * (e1 * e1);
    }
}

}  // namespace purevoice::kernels

#endif
