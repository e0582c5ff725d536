/*
 * Scores pitch lags, codebook vectors and LSP pairs with scalar loops, and picks between these
 * loops and the SSE2 ones. Neighbouring candidates share all but one excitation sample, so both
 * filtering kernels convolve the first in full with ConvolveTruncated and derive each later one
 * from its predecessor through Advance, which forces candidates to be visited in ascending order.
 * CodebookFilterPlain leaves its vectors in Y, and CodebookCorrelationsPlain reads them back
 * later, so the two calls must agree on size and n.
 */
#include "audio/purevoice/core/search_kernels.h"

#include <algorithm>
#include <cstring>

#include "audio/purevoice/core/codec.h"

namespace purevoice {

void ConvolveTruncated(const float* x, const float* h, int n, float* y) {
    for (int t = 0; t < n; ++t) {
        float acc = 0.0f;
        const int last = std::min(t, kImpulseLength - 1);
        for (int j = 0; j <= last; ++j)
            acc += h[j] * x[t - j];
        y[t] = acc;
    }
}

namespace kernels {

namespace {

constexpr int kMaxLength = 40;

// The next candidate's filtered vector from the last one: its excitation is the last one
// shifted by a sample with `m` in front, so y'[t] = y[t-1] + h[t] m for t < 20.
void Advance(float* z, const float* h, int n, float m) {
    // Runs downwards because the update is in place: z[t - 1] must still hold the previous
    // candidate's value when z[t] takes it.
    for (int t = n - 1; t >= 1; --t)
        z[t] = t < kImpulseLength ? z[t - 1] + h[t] * m : z[t - 1];
    if (n > 0) z[0] = h[0] * m;
}

}  // namespace

void PitchCorrelationsPlain(const float* target, const float* h, const float* past_end, int n, int first_lag,
                            int count, float* C, float* E) {
    n = std::min(n, kMaxLength);
    float ex[kMaxLength];
    for (int t = 0; t < n; ++t)
        ex[t] = t < first_lag ? past_end[t - first_lag] : 0.0f;
    float z[kMaxLength];
    ConvolveTruncated(ex, h, n, z);
    for (int k = 0; k < count; ++k) {
        const int lag = first_lag + k;
        if (k > 0) Advance(z, h, n, past_end[-lag]);
        // The periodic part goes into a copy, since z must stay the plain filtered vector for the
        // next Advance.
        float y[kMaxLength];
        std::memcpy(y, z, sizeof(float) * static_cast<size_t>(n));
        // Reads z, not y, so the delayed copy is added once even when two lags fit: with lag 17
        // and n 40, y[36] is z[36] + z[19], without z[2].
        for (int t = lag; t < n; ++t)
            y[t] = z[t] + z[t - lag];
        float c = 0.0f, e = 0.0f;
        for (int t = 0; t < n; ++t) {
            c += target[t] * y[t];
            e += y[t] * y[t];
        }
        C[k] = c;
        E[k] = e;
    }
}

void CodebookFilterPlain(const float* codebook, int size, const float* h, int n, float* Y, float* E) {
    if (size <= 0) return;
    n = std::min(n, kMaxLength);
    float x[kMaxLength];
    for (int t = 0; t < n; ++t)
        x[t] = codebook[t % size];
    float z[kMaxLength];
    ConvolveTruncated(x, h, n, z);
    for (int i = 0; i < size; ++i) {
        if (i > 0) Advance(z, h, n, codebook[(size - i) % size]);
        float e = 0.0f;
        for (int t = 0; t < n; ++t) {
            e += z[t] * z[t];
            Y[FilteredIndex(i, t, n)] = z[t];
        }
        E[i] = e;
    }
    // Fills the last group of four: size 6 zeroes lanes 6 and 7, and a multiple of four adds
    // nothing.
    for (int i = size; i % 4 != 0; ++i) {
        for (int t = 0; t < n; ++t)
            Y[FilteredIndex(i, t, n)] = 0.0f;
    }
}

void CodebookCorrelationsPlain(const float* Y, int size, int n, const float* target, float* C) {
    for (int i = 0; i < size; ++i) {
        float c = 0.0f;
        for (int t = 0; t < n; ++t)
            c += target[t] * Y[FilteredIndex(i, t, n)];
        C[i] = c;
    }
}

void LspErrorsPlain(const float* pairs, int count, float t0, float t1, float w0, float w1, float* err) {
    for (int k = 0; k < count; ++k) {
        const float e0 = t0 - pairs[2 * k];
        // The first error carries into the second, so e1 compares the sums t0 + t1 and c0 + c1:
        // targets 0.5, 0.3 against 0.4, 0.2 give e0 = 0.1 and e1 = 0.2.
        const float e1 = e0 + (t1 - pairs[2 * k + 1]);
        err[k] = w0 * (e0 * e0) + w1 * (e1 * e1);
    }
}

}  // namespace kernels

namespace {

// The plain entry has to stay first, because SearchKernelsFor takes index 0 as its scalar answer.
constexpr KernelVariant<SearchKernels> kVariants[] = {
    {"plain",
     0,
     {kernels::PitchCorrelationsPlain, kernels::CodebookFilterPlain, kernels::CodebookCorrelationsPlain,
      kernels::LspErrorsPlain}},
#if defined(__x86_64__) || defined(__i386__)
    {"sse2",
     kCPUSSE2,
     {kernels::PitchCorrelationsSSE2, kernels::CodebookFilterSSE2, kernels::CodebookCorrelationsSSE2,
      kernels::LspErrorsSSE2}},
#endif
};

constinit KernelFamily<SearchKernels> kFamily{"purevoice search", kVariants};

}  // namespace

const KernelFamily<SearchKernels>& SearchKernelFamily() {
    return kFamily;
}

const SearchKernels& SearchKernelsFor(bool vector_unit) {
    return vector_unit ? kFamily.Get() : kFamily.variants()[0].table;
}

}  // namespace purevoice
