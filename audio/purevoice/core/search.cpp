// The encoder's analysis by synthesis: targets, impulse response, and the pitch and
// codebook searches over the kernels' correlations.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/filters.h"
#include "audio/purevoice/core/quantizers.h"
#include "audio/purevoice/core/synthesis.h"
#include "audio/purevoice/core/tables.h"

namespace purevoice {

namespace {

constexpr int kFirstLag = 15;  // correlations are formed for 15..145,
constexpr int kLastLag = 145;  // the neighbours of the searched 17..143
constexpr int kLagCount = kLastLag - kFirstLag + 1;
constexpr int kMinLag = 17;
constexpr int kMaxLag = 143;
constexpr int kMaxHalfLag = 139;  // half-sample lags stay below 140
constexpr float kInterpOuter = -0.031076932f;
constexpr float kInterpInner = 0.54338896f;
constexpr bool FRAC[kModeCount] = {false, false, false, true, true};

// Replaces the best when E Cbest^2 < C^2 Ebest.
struct Best {
    float c2;
    float e;
    bool Better(float c, float e_candidate) const { return e_candidate * c2 < c * c * e; }
};

}  // namespace

void front_end_filter(float* samples, ENCODER_MEM* state) {
    do_zero_filter(samples, samples, kFrameSize, &state->highpass_zero);
    do_pole_filter(samples, samples, kFrameSize, &state->highpass_pole);
    for (int t = 0; t < kFrameSize; ++t)
        samples[t] *= 0.94614536f;
}

void create_target_speech(int mode, const float* input, const float (*coeffs)[2 * kLpcOrder], float* residual,
                          float* weighted, ENCODER_MEM* state) {
    const int n = PITCHSF[std::clamp(mode, 0, kModeCount - 1)];
    const int len = kFrameSize / n;
    for (int p = 0; p < n; ++p) {
        for (int k = 0; k < kLpcOrder; ++k) {
            state->residual_filter.coeffs[k] = -coeffs[p][k];
            state->weighting_filter.coeffs[k] = coeffs[p][kLpcOrder + k];
        }
        do_zero_filter(input + p * len, residual + p * len, len, &state->residual_filter);
        do_pole_filter(residual + p * len, weighted + p * len, len, &state->weighting_filter);
    }
}

void impulse_response(const float* weighted_coeffs, float* h) {
    float memory[kLpcOrder] = {};
    POLE_FILTER f{kLpcOrder, memory, const_cast<float*>(weighted_coeffs)};
    float x[kImpulseLength] = {1.0f};
    do_pole_filter_frozen(x, h, kImpulseLength, &f);
}

void update_target_pitch(const float* weighted, const float* weighted_coeffs, float* target, int n,
                         ENCODER_MEM* state) {
    POLE_FILTER* f = &state->dec.weighted_synthesis;
    std::memcpy(f->coeffs, weighted_coeffs, sizeof(float) * kLpcOrder);
    float zeros[kFrameSize] = {};
    float zir[kFrameSize];
    do_pole_filter_frozen(zeros, zir, n, f);
    for (int t = 0; t < n; ++t)
        target[t] = weighted[t] - zir[t];
}

void update_target_cb(const float* weighted, const PITCH_PARAMS* pitch, float* target, int n,
                      ENCODER_MEM* state) {
    PITCH_FILTER pf = state->dec.pitch_synthesis;
    pf.lag = pitch->lag;
    pf.b = pitch->b;
    pf.frac = pitch->frac;
    float zeros[kFrameSize] = {};
    float prediction[kFrameSize];
    do_pitch_filter_frozen(zeros, prediction, n, &pf);
    float response[kFrameSize];
    do_pole_filter_frozen(prediction, response, n, &state->dec.weighted_synthesis);
    for (int t = 0; t < n; ++t)
        target[t] = weighted[t] - response[t];
}

void compute_pitch(const SearchKernels& kernels, int mode, const float* target, const CODEC_CONTROL* control,
                   ENCODER_MEM* state, const float* h, PITCH_PARAMS* pitch) {
    pitch->min_lag = kMinLag;
    pitch->max_lag = kMaxLag;
    pitch->lag = 0;
    pitch->frac = 0;
    pitch->b = 0.0f;
    pitch->b_index = 0;
    pitch->lag_index = 0;
    pitch->frac_index = 0;
    if (mode != kModeHalf && mode != kModeFull) return;

    const PITCH_FILTER& past = state->dec.pitch_synthesis;
    const float* past_end = past.memory + past.memory_length;
    float C[kLagCount], E[kLagCount];
    kernels.pitch_correlations(target, h, past_end, 40, kFirstLag, kLagCount, C, E);
    auto c_at = [&](int lag) { return C[lag - kFirstLag]; };
    auto e_at = [&](int lag) { return E[lag - kFirstLag]; };

    Best best{-1.0f, 1.0f};
    float chosen_c = 0.0f, chosen_e = 1.0f;
    int lag = 0, frac = 0;
    for (int L = kMinLag; L <= kMaxLag; ++L) {
        const float c = c_at(L), e = e_at(L);
        if (c > 0.0f && best.Better(c, e)) {
            best = {c * c, e};
            chosen_c = c;
            chosen_e = e;
            lag = L;
            frac = 0;
        }
    }
    if (FRAC[mode] && control->fractional_pitch) {
        // The spans 17..44, 45..84 and 85..143 in order, half-sample lags below 140 only.
        for (int L = kMinLag; L <= kMaxHalfLag; ++L) {
            const float e = (e_at(L) + e_at(L + 1)) / 2.0f;
            const float c =
                kInterpOuter * (c_at(L - 1) + c_at(L + 2)) + kInterpInner * (c_at(L) + c_at(L + 1));
            if (c > 0.0f && best.Better(c, e)) {
                best = {c * c, e};
                chosen_c = c;
                chosen_e = e;
                lag = L;
                frac = 2;
            }
        }
    }
    if (lag != 0) {
        quantize_b(chosen_c / chosen_e, &pitch->b, &pitch->b_index);
        if (pitch->b == 0.0f) lag = 0;
    }
    pitch->lag = lag;
    pitch->frac = lag == 0 ? 0 : frac;
    quantize_lag(pitch);
    // What the decoder will read: an absent lag is lag 143 with no gain.
    unquantize_lag(pitch);
    if (pitch->lag_index == 0) {
        pitch->b = 0.0f;
        pitch->b_index = 0;
    }
}

void compute_pitch_scalar(int mode, const float* target, const CODEC_CONTROL* control, ENCODER_MEM* state,
                          const float* h, PITCH_PARAMS* pitch) {
    compute_pitch(SearchKernelsFor(false), mode, target, control, state, h, pitch);
}

void compute_pitch_altivec(int mode, const float* target, const CODEC_CONTROL* control, ENCODER_MEM* state,
                           const float* h, PITCH_PARAMS* pitch) {
    compute_pitch(SearchKernelsFor(true), mode, target, control, state, h, pitch);
}

void compute_cb(const SearchKernels& kernels, int mode, const float* target, ENCODER_MEM* state,
                const float* h, CB_PARAMS* cb, int within, int subframe) {
    const int n = kFrameSize / CBSF[mode];
    const float* book = mode == kModeHalf ? CODEBOOK_HALF : CODEBOOK;
    // The filtered code vectors and their energies depend only on h: once per pitch subframe.
    if (within == 0) kernels.codebook_filter(book, kCodebookSize, h, n, state->cb_filtered, state->cb_energy);
    float C[kCodebookSize];
    kernels.codebook_correlations(state->cb_filtered, kCodebookSize, n, target, C);
    Best best{0.0f, 1.0f};
    int chosen = 0;
    float chosen_c = 0.0f, chosen_e = 1.0f;
    for (int k = 1; k <= kCodebookSize; ++k) {
        const int i = k % kCodebookSize;  // 1, 2, .., 127, then 0
        const float c = C[i], e = state->cb_energy[i];
        if (best.Better(c, e)) {
            best = {c * c, e};
            chosen = i;
            chosen_c = c;
            chosen_e = e;
        }
    }
    const float G = chosen_c / chosen_e;
    quantize_G(mode, G, &cb->G, &cb->G_index, &cb->sign_index, state->gain_history, subframe,
               state->gain_history_int);
    cb->i = chosen;
    cb->i_index = quantize_i(chosen);
}

void compute_cb_scalar(int mode, const float* target, ENCODER_MEM* state, const float* h, CB_PARAMS* cb,
                       int within, int subframe) {
    compute_cb(SearchKernelsFor(false), mode, target, state, h, cb, within, subframe);
}

void compute_cb_altivec(int mode, const float* target, ENCODER_MEM* state, const float* h, CB_PARAMS* cb,
                        int within, int subframe) {
    compute_cb(SearchKernelsFor(true), mode, target, state, h, cb, within, subframe);
}

void compute_cb_gain(int mode, ENCODER_MEM* state, CB_PARAMS* cb, const float* input, int subframe) {
    const float* x = input + 32 * subframe;
    const float e = energy(x, 32);
    const float residual = std::pow(10.0f, -state->rate.prediction_gain / 10.0f) * e / 32.0f;
    const float G = 1.2608f * std::sqrt(residual);
    quantize_G(mode, G, &cb->G, &cb->G_index, &cb->sign_index, state->gain_history, subframe,
               state->gain_history_int);
}

}  // namespace purevoice
