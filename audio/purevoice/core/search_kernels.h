// The encoder's hot loops as a kernel family: the pitch search's correlations, the codebook
// search's filtered code vectors, and the LSP quantiser's errors. Each variant computes
// exactly what the plain one does, operation for operation (the vector ones take several
// candidates at once, each candidate's sums in the same order), so every variant makes the
// same packets. The search rules themselves (which candidate wins) are written once, in
// the callers.
#pragma once

#include <cstddef>

#include "codecs/common/cpu_features.h"

namespace purevoice {

struct SearchKernels {
    // For lags first_lag .. first_lag + count - 1: the past excitation delayed by the lag,
    // zero beyond the past, filtered by the 20-tap impulse response h and cut to n samples
    // (n <= 40); for a lag below n the filtered vector delayed by the lag is added once.
    // C[k] = sum of target[t] y[t], E[k] = sum of y[t]^2 for the lag first_lag + k.
    // past_end points one past the newest past sample; past_end[-(first_lag + count - 1)]
    // must be readable. first_lag >= 1.
    void (*pitch_correlations)(const float* target, const float* h, const float* past_end, int n,
                               int first_lag, int count, float* C, float* E);
    // The `size` code vectors of a circular codebook (vector i at t reads
    // codebook[(size - i + t) mod size]), filtered by h and cut to n samples (n <= 40):
    // E[i] = sum of y_i[t]^2, and the vectors in Y, interleaved by fours (see
    // FilteredIndex) with padding lanes zero. Y holds FilteredSize(size, n) floats.
    void (*codebook_filter)(const float* codebook, int size, const float* h, int n, float* Y, float* E);
    // C[i] = sum of target[t] y_i[t] over the vectors Y of codebook_filter.
    void (*codebook_correlations)(const float* Y, int size, int n, const float* target, float* C);
    // For `count` pairs (c0, c1): e0 = t0 - c0, e1 = e0 + (t1 - c1),
    // err = w0 e0^2 + w1 e1^2.
    void (*lsp_errors)(const float* pairs, int count, float t0, float t1, float w0, float w1, float* err);
};

// Where y_i[t] sits in Y: groups of four vectors, each group n rows of four lanes.
inline size_t FilteredIndex(int i, int t, int n) {
    return (static_cast<size_t>(i / 4) * static_cast<size_t>(n) + static_cast<size_t>(t)) * 4 +
           static_cast<size_t>(i % 4);
}
inline size_t FilteredSize(int size, int n) {
    return static_cast<size_t>((size + 3) / 4) * static_cast<size_t>(n) * 4;
}

// The variants, the plain one first.
const KernelFamily<SearchKernels>& SearchKernelFamily();
// The plain table, or the widest vector one when `vector_unit` is set.
const SearchKernels& SearchKernelsFor(bool vector_unit);

// Shared by every variant: the first candidate's filtered vector, by direct convolution
// of x[0..n-1] with h[0..19], each sum from j = 0 up.
void ConvolveTruncated(const float* x, const float* h, int n, float* y);

namespace kernels {
void PitchCorrelationsPlain(const float* target, const float* h, const float* past_end, int n, int first_lag,
                            int count, float* C, float* E);
void CodebookFilterPlain(const float* codebook, int size, const float* h, int n, float* Y, float* E);
void CodebookCorrelationsPlain(const float* Y, int size, int n, const float* target, float* C);
void LspErrorsPlain(const float* pairs, int count, float t0, float t1, float w0, float w1, float* err);
#if defined(__x86_64__) || defined(__i386__)
void PitchCorrelationsSSE2(const float* target, const float* h, const float* past_end, int n, int first_lag,
                           int count, float* C, float* E);
void CodebookFilterSSE2(const float* codebook, int size, const float* h, int n, float* Y, float* E);
void CodebookCorrelationsSSE2(const float* Y, int size, int n, const float* target, float* C);
void LspErrorsSSE2(const float* pairs, int count, float t0, float t1, float w0, float w1, float* err);
#endif
}  // namespace kernels

}  // namespace purevoice
