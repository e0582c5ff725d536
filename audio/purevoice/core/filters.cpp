/*
 * Runs blocks of float samples through pole, zero, FIR and pitch filters whose past lives in the
 * filter records. Each run lays the saved history and the new samples end to end in a stack
 * buffer, so the inner loops can index backwards without wrapping, and the updating calls then
 * save the newest values. The pole, zero and FIR records hold history newest first, and their
 * blocks pass through InPieces. The pitch record holds it oldest first and takes at most kMaxBlock
 * samples per call. The frozen variants work on a copy of the history.
 */
#include "audio/purevoice/core/filters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/purevoice/core/tables.h"

namespace purevoice {

namespace {

constexpr int kMaxOrder = 32;
constexpr int kMaxBlock = kFrameSize;

// When only one of the two allocations succeeds the result is false, but the record still owns
// that array, so free_filter has to be called on failure too.
template <typename F>
bool AllocTwo(F* f, int order) {
    f->order = order;
    f->memory = static_cast<float*>(std::calloc(static_cast<size_t>(order), sizeof(float)));
    f->coeffs = static_cast<float*>(std::calloc(static_cast<size_t>(order), sizeof(float)));
    return f->memory != nullptr && f->coeffs != nullptr;
}

template <typename F>
void FreeTwo(F* f) {
    std::free(f->memory);
    std::free(f->coeffs);
    f->memory = nullptr;
    f->coeffs = nullptr;
}

// A block through a pole filter of order N (or `order` when N is 0) over a linear
// history: y[-1-k] is the output k+1 samples back. Each output is summed as
// x + a[m-1] y[t-m] + ... + a[1] y[t-2], then + a[0] y[t-1]: only the last product waits
// for the output just made, so successive samples overlap.
template <int N>
void PoleRun(const float* in, float* out, int n, const float* a, float* mem, int order) {
    // With N given, m is a compile-time constant and the loops have a fixed length; N = 0 takes
    // the length from `order`, which must not exceed kMaxOrder or buf overflows.
    const int m = N > 0 ? N : order;
    float buf[kMaxOrder + kMaxBlock];
    // mem is newest first and buf is in time order, so the copy reverses it: for m = 2, mem[0]
    // lands in buf[1], right before the first new sample, and mem[1] in buf[0].
    for (int k = 0; k < m; ++k)
        buf[m - 1 - k] = mem[k];
    for (int t = 0; t < n; ++t) {
        float* y = buf + m + t;
        float acc = in[t];
        for (int k = m - 1; k >= 1; --k)
            acc += a[k] * y[-1 - k];
        if (m > 0) acc += a[0] * y[-1];
        *y = acc;
        out[t] = acc;
    }
    // Also right for blocks shorter than the order: with m = 10 and n = 4, mem[0..3] get the new
    // outputs and mem[4] gets buf[9], the former mem[0].
    for (int k = 0; k < m; ++k)
        mem[k] = buf[m + n - 1 - k];
}

// The same for a zero filter: x + b[0] x[t-1] + b[1] x[t-2] + ...
template <int N>
void ZeroRun(const float* in, float* out, int n, const float* b, float* mem, int order) {
    const int m = N > 0 ? N : order;
    float buf[kMaxOrder + kMaxBlock];
    for (int k = 0; k < m; ++k)
        buf[m - 1 - k] = mem[k];
    // The input is copied before any output is written, which is what lets in and out be the same
    // buffer: later sums still see the unfiltered samples.
    std::memcpy(buf + m, in, sizeof(float) * static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
        const float* x = buf + m + t;
        float acc = *x;
        for (int k = 0; k < m; ++k)
            acc += b[k] * x[-1 - k];
        out[t] = acc;
    }
    for (int k = 0; k < m; ++k)
        mem[k] = buf[m + n - 1 - k];
}

// Blocks longer than the working buffer go through in pieces (the result is the same).
template <typename Run>
void InPieces(const float* in, float* out, int n, Run run) {
    // A run must leave its state in the filter memory, because the next piece starts from there. A
    // zero or negative n does nothing.
    while (n > 0) {
        const int piece = std::min(n, kMaxBlock);
        run(in, out, piece);
        in += piece;
        out += piece;
        n -= piece;
    }
}

void Pole(const float* in, float* out, int n, const float* a, float* mem, int order) {
    InPieces(in, out, n, [&](const float* i, float* o, int len) {
        // Orders 10, 2 and 1 get loops of fixed length. Any other order takes the general one,
        // capped at kMaxOrder to fit the working buffer.
        switch (order) {
            case 10:
                PoleRun<10>(i, o, len, a, mem, order);
                break;
            case 2:
                PoleRun<2>(i, o, len, a, mem, order);
                break;
            case 1:
                PoleRun<1>(i, o, len, a, mem, order);
                break;
            default:
                PoleRun<0>(i, o, len, a, mem, std::min(order, kMaxOrder));
                break;
        }
    });
}

// The pitch filter over a working buffer whose first memory_length entries are the past
// outputs: y[t] = x[t] + b d[t], written to buf[memory_length + t] and to out[t].
void PitchRun(const float* in, float* out, int n, float* buf, int m, int lag, float b, int frac) {
    int t = 0;
    if (frac > 0) {
        // Delay lag + 1/2: eight taps over y[t-lag-4] .. y[t-lag+3]. With a lag of 8 or
        // more the taps of four samples in a row all lie before them, so those four are
        // formed together (each exactly as alone).
        lag = std::clamp(lag, 4, m - 4);
        // The clamp above keeps the taps inside valid data: a lag of at least 4 makes the newest
        // tap y[t-1], already written, and a lag of at most m-4 keeps the oldest at or after
        // buf[0]. It needs m >= 8, since std::clamp requires ordered bounds.
        if (lag >= 8) {
            for (; t + 4 <= n; t += 4) {
                float d[4];
                for (int l = 0; l < 4; ++l) {
                    const float* p = buf + m + t + l - lag - 4;
                    float acc = 0.0f;
                    for (int j = 0; j < 8; ++j)
                        acc += hammsinctab[j] * p[j];
                    d[l] = acc;
                }
                for (int l = 0; l < 4; ++l) {
                    const float y = in[t + l] + b * d[l];
                    buf[m + t + l] = y;
                    out[t + l] = y;
                }
            }
        }
        // Takes the last n mod 4 samples, or the whole block when the lag is 4 to 7, where a
        // sample may need an output made just before it.
        for (; t < n; ++t) {
            const float* p = buf + m + t - lag - 4;
            float d = 0.0f;
            for (int j = 0; j < 8; ++j)
                d += hammsinctab[j] * p[j];
            const float y = in[t] + b * d;
            buf[m + t] = y;
            out[t] = y;
        }
    } else {
        // Whole-sample delay: a lag of 1 reads the previous output, and a lag of m reads buf[0]
        // for the first sample.
        lag = std::clamp(lag, 1, m);
        // From a lag of 4 on, the newest value read for four samples is y[t+3-lag], at most
        // y[t-1], so none of the four depends on another.
        if (lag >= 4) {
            for (; t + 4 <= n; t += 4) {
                float d[4];
                for (int l = 0; l < 4; ++l)
                    d[l] = round_float(b * buf[m + t + l - lag]);
                for (int l = 0; l < 4; ++l) {
                    const float y = in[t + l] + d[l];
                    buf[m + t + l] = y;
                    out[t + l] = y;
                }
            }
        }
        // The scaled past output is rounded before the addition, as in the loop above: a product
        // of 2.5 adds 3, while -2.5 adds -2.
        for (; t < n; ++t) {
            const float y = in[t] + round_float(b * buf[m + t - lag]);
            buf[m + t] = y;
            out[t] = y;
        }
    }
}

}  // namespace

bool alloc_filter(POLE_FILTER* f, int order) {
    return AllocTwo(f, order);
}
bool alloc_filter(ZERO_FILTER* f, int order) {
    return AllocTwo(f, order);
}
bool alloc_filter(FIR_FILTER* f, int taps) {
    f->taps = taps;
    // The current input needs no history, so taps-1 entries are enough. The minimum of 1 keeps a
    // one-tap filter from asking calloc for zero bytes, which may return null and would look like
    // a failure.
    f->memory = static_cast<float*>(std::calloc(static_cast<size_t>(std::max(taps - 1, 1)), sizeof(float)));
    f->coeffs = static_cast<float*>(std::calloc(static_cast<size_t>(taps), sizeof(float)));
    return f->memory != nullptr && f->coeffs != nullptr;
}
// Only the history is set up here; lag, b and frac are left as they were and must be set before
// the filter runs.
bool alloc_filter(PITCH_FILTER* f, int memory_length) {
    f->memory_length = memory_length;
    f->memory = static_cast<float*>(std::calloc(static_cast<size_t>(memory_length), sizeof(float)));
    return f->memory != nullptr;
}

void free_filter(POLE_FILTER* f) {
    FreeTwo(f);
}
void free_filter(ZERO_FILTER* f) {
    FreeTwo(f);
}
void free_filter(FIR_FILTER* f) {
    std::free(f->memory);
    std::free(f->coeffs);
    // Cleared pointers make a second free_filter harmless, since free accepts null.
    f->memory = nullptr;
    f->coeffs = nullptr;
}
void free_filter(PITCH_FILTER* f) {
    std::free(f->memory);
    f->memory = nullptr;
}

float energy(const float* x, int n) {
    float e = 0.0f;
    for (int t = 0; t < n; ++t)
        e += x[t] * x[t];
    return e;
}

void do_pole_filter(const float* in, float* out, int n, POLE_FILTER* f) {
    Pole(in, out, n, f->coeffs, f->memory, f->order);
}

void do_pole_filter_frozen(const float* in, float* out, int n, const POLE_FILTER* f) {
    // The pieces of a long block all share this local history, so the response carries on across
    // them while f->memory stays as it was.
    float mem[kMaxOrder];
    const int order = std::min<int>(f->order, kMaxOrder);
    std::memcpy(mem, f->memory, sizeof(float) * static_cast<size_t>(order));
    Pole(in, out, n, f->coeffs, mem, order);
}

void do_zero_filter(const float* in, float* out, int n, ZERO_FILTER* f) {
    const int order = std::min<int>(f->order, kMaxOrder);
    InPieces(in, out, n, [&](const float* i, float* o, int len) {
        if (order == 10)
            ZeroRun<10>(i, o, len, f->coeffs, f->memory, order);
        else if (order == 2)
            ZeroRun<2>(i, o, len, f->coeffs, f->memory, order);
        else
            ZeroRun<0>(i, o, len, f->coeffs, f->memory, order);
    });
}

void do_fir_filter(const float* in, float* out, int n, FIR_FILTER* f) {
    // c[0] x[t] + c[1] x[t-1] + ..., over a linear history of the last taps-1 inputs.
    const int m = std::min<int>(f->taps - 1, kMaxOrder);
    // Unlike the zero filter, whose current sample has an implied weight of 1, c[0] here scales
    // the current input.
    const float* c = f->coeffs;
    InPieces(in, out, n, [&](const float* i, float* o, int len) {
        float buf[kMaxOrder + kMaxBlock];
        for (int k = 0; k < m; ++k)
            buf[m - 1 - k] = f->memory[k];
        std::memcpy(buf + m, i, sizeof(float) * static_cast<size_t>(len));
        for (int t = 0; t < len; ++t) {
            const float* x = buf + m + t;
            float acc = c[0] * x[0];
            for (int k = 1; k <= m; ++k)
                acc += c[k] * x[-k];
            o[t] = acc;
        }
        for (int k = 0; k < m; ++k)
            f->memory[k] = buf[m + len - 1 - k];
    });
}

void do_pitch_filter(const float* in, float* out, int n, PITCH_FILTER* f) {
    // The history goes in front of the block, so buf[m-1] is the latest past output and PitchRun
    // appends the new ones from buf[m] on.
    float buf[kPitchMemory + kMaxBlock];
    const int m = std::min<int>(f->memory_length, kPitchMemory);
    n = std::min(n, kMaxBlock);
    std::memcpy(buf, f->memory, sizeof(float) * static_cast<size_t>(m));
    PitchRun(in, out, n, buf, m, f->lag, f->b, f->frac);
    // Keeps the last m of the m+n values. With n below m the old history slides down by n places
    // and the new outputs fill the end.
    std::memcpy(f->memory, buf + n, sizeof(float) * static_cast<size_t>(m));
}

void do_pitch_filter_frozen(const float* in, float* out, int n, const PITCH_FILTER* f) {
    float buf[kPitchMemory + kMaxBlock];
    const int m = std::min<int>(f->memory_length, kPitchMemory);
    n = std::min(n, kMaxBlock);
    std::memcpy(buf, f->memory, sizeof(float) * static_cast<size_t>(m));
    // The new outputs in buf are dropped on return, so repeated calls start from the same state.
    PitchRun(in, out, n, buf, m, f->lag, f->b, f->frac);
}

}  // namespace purevoice
