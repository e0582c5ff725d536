#include "audio/purevoice/core/quantizers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/purevoice/core/tables.h"

namespace purevoice {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kEighthDecay = 0.90625f;  // LSP_DPCM_DECAY of the eighth rate
constexpr float kEighthStep = 0.02f;      // MAX_DELTA_LSP; MIN_DELTA_LSP is its negative
constexpr float kSmallGain = 0.01f;

struct BiasTable {
    float v[kLpcOrder];
    BiasTable() {
        float b = 0.0f;
        for (float& x : v) {
            b += 0.09090909f;
            x = b;
        }
    }
};
const BiasTable kBias;

bool PredictedSubframe(int mode, int subframe) {
    return mode == kModeFull && (subframe % 4) == 3;
}

// Quantised dB, then both histories and the gain value.
void FinishGain(int qdb, int32_t sign, float* quantized, float* history, int32_t* int_history) {
    history[0] = history[1];
    history[1] = history[2];
    history[2] = static_cast<float>(qdb);
    int_history[0] = int_history[1];
    int_history[1] = qdb;
    const float g = GA[std::clamp(qdb + 6, 0, kGainTableSize - 1)];
    *quantized = sign == 1 ? -g : g;
}

int GainPrediction(const float* history) {
    return ClampTrunc((history[0] + history[1] + history[2]) / 3.0f, 6, 38);
}

int EighthBase(const int32_t* int_history) {
    const int a = static_cast<int>(std::floor((int_history[0] + int_history[1]) / 2.0 + 0.5));
    return std::clamp(a - 1, 4, 58);
}

void CumulativeLsps(const int32_t* indices, float* lsp) {
    float prev = 0.0f;
    for (int s = 0; s < kLspSplits; ++s) {
        const int index = std::clamp<int>(indices[s], 0, LSPVQSIZE[s] - 1);
        const float* pair = LSPVQ[s] + 2 * index;
        lsp[2 * s] = s == 0 ? pair[0] : prev + pair[0];
        lsp[2 * s + 1] = lsp[2 * s] + pair[1];
        prev = lsp[2 * s + 1];
    }
}

void QuantizeLpc(const SearchKernels& kernels, int mode, const float* lpc, const float* lsp, float* quantized,
                 const float* r, int32_t* indices, ENCODER_MEM* state) {
    std::memset(indices, 0, sizeof(int32_t) * kLpcOrder);
    if (mode == kModeEighth) {
        quantize_lsp_eighth(lsp, state->prev_lsp, indices);
    } else {
        float weights[kLpcOrder];
        compute_sns(r, lpc, lsp, weights);
        quantize_lsp_vector(kernels, lsp, weights, indices);
    }
    unquantize_lsp(mode, quantized, state->prev_lsp, indices, state->lsp_memory, state->dec.eighth_run);
}

}  // namespace

int ClampTrunc(float v, int lo, int hi) {
    if (!(v >= static_cast<float>(lo))) return lo;  // also NaN
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int>(v);
}

float LspBias(int k) {
    return kBias.v[std::clamp(k, 0, kLpcOrder - 1)];
}

void quantize_b(float b, float* quantized, int32_t* index) {
    const int q = ClampTrunc(4.0f * b, 0, 8);
    if (q < 1) {
        *index = 0;
        *quantized = 0.0f;
        return;
    }
    if (q >= 8) {
        *index = 7;
        *quantized = 2.0f;
        return;
    }
    const int r = ClampTrunc(4.0f * b + 0.5f, 1, 8);  // to the nearest, halves up
    *index = r - 1;
    *quantized = static_cast<float>(r) / 4.0f;
}

float unquantize_b(int32_t b_index, int32_t lag_index) {
    if (lag_index == 0) return 0.0f;
    return static_cast<float>(std::clamp<int32_t>(b_index, 0, 7) + 1) / 4.0f;
}

void quantize_lag(PITCH_PARAMS* pitch) {
    if (pitch->lag == 0) {
        pitch->lag_index = 0;
        pitch->frac_index = 0;
    } else if (pitch->frac > 0 && pitch->lag >= 17 && pitch->lag <= 142) {
        pitch->lag_index = pitch->lag - 16;
        pitch->frac_index = 1;
    } else {
        pitch->lag_index = pitch->lag - 16;
        pitch->frac_index = 0;
    }
}

void unquantize_lag(PITCH_PARAMS* pitch) {
    if (pitch->lag_index == 0) {
        pitch->lag = 143;
        pitch->frac = 0;
    } else {
        pitch->lag = pitch->lag_index + 16;
        pitch->frac = pitch->frac_index == 1 ? 2 : 0;
    }
}

int32_t quantize_i(int32_t i) {
    return i;
}
int32_t unquantize_i(int32_t i_index) {
    return i_index;
}

void quantize_G(int mode, float G, float* quantized, int32_t* index, int32_t* sign, float* history,
                int subframe, int32_t* int_history) {
    const float magnitude = std::fabs(G);
    const bool small = !(magnitude > kSmallGain);  // NaN counts as small
    if (G > kSmallGain) {
        *sign = 0;
    } else if (G < -kSmallGain) {
        *sign = 1;
    } else {
        *sign = (mode == kModeHalf || mode == kModeFull) ? 1 : 0;
    }
    int qdb;
    if (PredictedSubframe(mode, subframe)) {
        const int p = GainPrediction(history);
        *index = small ? 0 : ClampTrunc((20.0f * std::log10(magnitude) - p + 6) * 7.0f / 28.0f + 0.5f, 0, 7);
        qdb = p + 4 * *index - 6;
    } else {
        *index = small ? 0 : ClampTrunc(15.0f * (20.0f * std::log10(magnitude)) / 60.0f + 0.5f, 0, 15);
        qdb = 4 * *index;
    }
    FinishGain(qdb, *sign, quantized, history, int_history);
}

void unquantize_G(int mode, int32_t index, int32_t sign, float* quantized, float* history, int subframe,
                  int32_t* int_history) {
    int qdb;
    if (PredictedSubframe(mode, subframe)) {
        qdb = GainPrediction(history) + 4 * std::clamp<int32_t>(index, 0, 7) - 6;
    } else {
        qdb = 4 * std::clamp<int32_t>(index, 0, 15);
    }
    FinishGain(qdb, sign, quantized, history, int_history);
}

void quantize_G_8th(float target, float* quantized, int32_t* index, int32_t* int_history) {
    const int base = EighthBase(int_history);
    int best = 0;
    float best_error = 0.0f;
    for (int j = 0; j < 4; ++j) {
        const float d = target - GA[base + 6 + QG8[j]];
        const float error = d * d;
        if (j == 0 || error < best_error) {
            best = j;
            best_error = error;
        }
    }
    *index = best;
    int_history[0] = int_history[1];
    int_history[1] = base + QG8[best];
    *quantized = GA[base + 6 + QG8[best]];
}

void unquantize_G_8th(int32_t index, float* quantized, int32_t* int_history) {
    const int base = EighthBase(int_history);
    const int j = index & 3;
    int_history[0] = int_history[1];
    int_history[1] = base + QG8[j];
    *quantized = GA[base + 6 + QG8[j]];
}

void quantize_lsp_eighth(const float* lsp, const float* prev_final, int32_t* indices) {
    for (int k = 0; k < kLpcOrder; ++k) {
        const float r = (lsp[k] - LspBias(k)) - kEighthDecay * (prev_final[k] - LspBias(k));
        indices[k] = ClampTrunc((r + kEighthStep) / (2.0f * kEighthStep) + 0.5f, 0, 1);
    }
}

void compute_sns(const float* r, const float* lpc, const float* lsp, float* weights) {
    for (int i = 0; i < kLpcOrder; ++i) {
        const bool even = (i % 2) == 0;
        float work[12];
        work[0] = 1.0f;
        for (int k = 1; k <= 10; ++k)
            work[k] = even ? -lpc[k - 1] - lpc[10 - k] : lpc[10 - k] - lpc[k - 1];
        work[11] = even ? 1.0f : -1.0f;
        const float c = 2.0f * std::cos(kPi * lsp[i]);
        const float g = kPi * std::sin(kPi * lsp[i]);
        float out[5];
        for (int j = 0; j < 5; ++j) {
            out[j] = work[j];
            work[j + 1] += c * work[j];
            work[j + 2] -= work[j];
            out[j] *= g;
        }
        float v[kLpcOrder];
        for (int j = 0; j < 5; ++j) {
            v[j] = out[j];
            v[9 - j] = even ? out[j] : -out[j];
        }
        float e = 0.0f;
        for (int j = 0; j < kLpcOrder; ++j)
            e += v[j] * v[j];
        float w = r[0] * e;
        for (int m = 1; m <= 9; ++m) {
            float acc = 0.0f;
            for (int j = 0; j + m < kLpcOrder; ++j)
                acc += v[j] * v[j + m];
            w += 2.0f * r[m] * acc;
        }
        weights[i] = w;
    }
}

void quantize_lsp_vector(const SearchKernels& kernels, const float* lsp, const float* weights,
                         int32_t* indices) {
    float err[128];
    float q_prev = 0.0f;
    for (int s = 0; s < kLspSplits; ++s) {
        const float t0 = s == 0 ? lsp[0] : lsp[2 * s] - q_prev;
        const float t1 = lsp[2 * s + 1] - lsp[2 * s];
        const int size = LSPVQSIZE[s];
        kernels.lsp_errors(LSPVQ[s], size, t0, t1, weights[2 * s], weights[2 * s + 1], err);
        int best = 0;
        for (int e = 1; e < size; ++e) {
            if (err[e] < err[best]) best = e;
        }
        indices[s] = best;
        const float* pair = LSPVQ[s] + 2 * best;
        const float q0 = s == 0 ? pair[0] : q_prev + pair[0];
        q_prev = q0 + pair[1];
    }
}

void quantize_lpc_scalar(int mode, const float* lpc, const float* lsp, float* quantized, const float* r,
                         int32_t* indices, ENCODER_MEM* state) {
    QuantizeLpc(SearchKernelsFor(false), mode, lpc, lsp, quantized, r, indices, state);
}

void quantize_lpc_altivec(int mode, const float* lpc, const float* lsp, float* quantized, const float* r,
                          int32_t* indices, ENCODER_MEM* state) {
    QuantizeLpc(SearchKernelsFor(true), mode, lpc, lsp, quantized, r, indices, state);
}

void order_lsps(float* lsp) {
    lsp[0] = std::max(lsp[0], kEighthStep);
    for (int k = 1; k < kLpcOrder; ++k) {
        if (lsp[k] < lsp[k - 1] + kEighthStep) lsp[k] = lsp[k - 1] + kEighthStep;
    }
    lsp[9] = std::min(lsp[9], 0.98f);
    for (int k = kLpcOrder - 2; k >= 0; --k) {
        if (lsp[k] > lsp[k + 1] - kEighthStep) lsp[k] = lsp[k + 1] - kEighthStep;
    }
}

void unquantize_lsp(int mode, float* lsp, const float* prev_lsp, const int32_t* indices, float* memory,
                    int eighth_run) {
    if (mode == kModeEighth) {
        for (int k = 0; k < kLpcOrder; ++k) {
            const float d = kEighthDecay * memory[k] + (indices[k] ? kEighthStep : -kEighthStep);
            memory[k] = d;
            lsp[k] = d + LspBias(k);
        }
        order_lsps(lsp);
        const bool long_run = eighth_run > 9;
        for (int k = 0; k < kLpcOrder; ++k)
            lsp[k] = long_run ? 0.1f * lsp[k] + 0.9f * prev_lsp[k] : 0.875f * lsp[k] + 0.125f * prev_lsp[k];
        return;
    }
    CumulativeLsps(indices, lsp);
    for (int k = 0; k < kLpcOrder; ++k)
        memory[k] = lsp[k] - LspBias(k);
}

void unquantize_lpc(int mode, float* lsp, DECODER_MEM* state, const int32_t* indices) {
    unquantize_lsp(mode, lsp, state->prev_lsp, indices, state->lsp_memory, state->eighth_run);
}

int lsp_erasure_check(int mode, const int32_t* indices) {
    float lsp[kLpcOrder];
    CumulativeLsps(indices, lsp);
    if (mode == kModeQuarter) {
        if (lsp[9] <= 0.7f || lsp[9] >= 0.97f) return 1;
        for (int k = 3; k < kLpcOrder; ++k) {
            if (std::fabs(lsp[k] - lsp[k - 3]) < 0.08f) return 1;
        }
        return 0;
    }
    if (mode == kModeHalf || mode == kModeFull) {
        if (lsp[9] <= 0.66f || lsp[9] >= 0.985f) return 1;
        for (int k = 4; k < kLpcOrder; ++k) {
            if (std::fabs(lsp[k] - lsp[k - 4]) < 0.0931f) return 1;
        }
    }
    return 0;
}

}  // namespace purevoice
