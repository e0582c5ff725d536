// The rate decision: band energies against tracked noise (first stage), then frame
// features, noise and signal tracking, SNR classes and the rate-reduction settings
// (second stage), with the 400-frame statistics that steer setting 3's SNR target.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/filters.h"
#include "audio/purevoice/core/quantizers.h"
#include "audio/purevoice/core/synthesis.h"
#include "audio/purevoice/core/tables.h"

namespace purevoice {

namespace {

constexpr float kMaxNoise = 5059644.0f;
constexpr int kWindowFrames = 400;
constexpr int kHistory = 60;    // decimated samples kept
constexpr int kDecimated = 80;  // decimated samples per frame
constexpr int kMinTau = 10;
constexpr int kMaxTau = 59;

int LimitMode(int mode, const CODEC_CONTROL* control) {
    mode = std::min<int>(mode, control->max_mode);
    return std::max<int>(mode, control->min_mode);
}

}  // namespace

void select_mode1(int* mode, const float* r, const CODEC_CONTROL* control, ENCODER_MEM* state) {
    RATE_STATE& s = state->rate;
    int m = kModeEighth;
    for (int b = 0; b < 2; ++b) {
        float e = r[0] * s.band_ac[b][0];
        for (int k = 1; k <= 16; ++k)
            e += 2.0f * s.band_ac[b][k] * r[k];
        s.band_energy[b] = e;
        const int c = std::clamp<int>(s.snr_class[b], 0, 7);
        int mb = kModeEighth;
        if (e > THRESH_SNR[b][c][0] * s.noise_level[b]) {
            mb = kModeHalf;
            if (e > THRESH_SNR[b][c][1] * s.noise_level[b]) mb = kModeFull;
        }
        m = std::max(m, mb);
    }
    // Full-rate hangover after speech, by the low band's class.
    if (s.full_run > 0 || s.hangover_active) {
        if (m < kModeFull) {
            if (s.hangover_count < INT_MAX) ++s.hangover_count;
            if (s.hangover_count <= hangover[std::clamp<int>(s.snr_class[0], 0, 7)]) {
                m = kModeFull;
                s.hangover_active = 1;
            } else {
                s.hangover_active = 0;
            }
        } else {
            s.hangover_active = 0;
        }
    }
    if (m == kModeFull && !s.hangover_active) {
        s.hangover_count = 0;
        if (s.full_run < INT_MAX) ++s.full_run;
    } else {
        s.full_run = 0;
    }
    if (s.prev_mode1 == kModeFull && m == kModeEighth) m = kModeHalf;
    if (state->frame_count == 0) m = kModeFull;
    m = LimitMode(m, control);
    s.prev_mode1 = m;
    *mode = m;
}

void compute_features(const float* residual, const float* r, const float* lpc, const float* lsp,
                      ENCODER_MEM* state) {
    RATE_STATE& s = state->rate;
    // Decimated residual: every second output of the decimation filter after the history.
    float filtered[kFrameSize];
    do_fir_filter(residual, filtered, kFrameSize, &s.decimator);
    float d[kHistory + kDecimated];
    std::memcpy(d, s.decimated, sizeof s.decimated);
    for (int j = 0; j < kDecimated; ++j)
        d[kHistory + j] = filtered[2 * j];
    int tau = kMinTau;
    float best = 0.0f;
    for (int t = kMinTau; t <= kMaxTau; ++t) {
        float x = 0.0f;
        for (int n = kHistory; n < kHistory + kDecimated; ++n)
            x += d[n] * d[n - t];
        if (x > best) {
            best = x;
            tau = t;
        }
    }
    float e0 = 0.0f, e1 = 0.0f;
    for (int n = kHistory; n < kHistory + kDecimated; ++n) {
        e0 += d[n] * d[n];
        e1 += d[n - tau] * d[n - tau];
    }
    const float half = (1e-8f + e0 + e1) / 2.0f;
    s.prev_correlation = s.correlation;
    s.correlation = half == 0.0f ? best / 1e6f : best / half;
    std::memcpy(s.decimated, d + kDecimated, sizeof s.decimated);

    // Prediction gain; a ratio that is not a positive number gives 0 dB.
    float predicted = 0.0f;
    for (int k = 0; k < kLpcOrder; ++k)
        predicted += lpc[k] * r[k + 1];
    const float ratio = r[0] / (r[0] - predicted);
    float pg = (ratio > 0.0f && std::isfinite(ratio)) ? 10.0f * std::log10(ratio) : 0.0f;
    pg = std::max(pg, 0.0f);
    s.prediction_gain = pg;
    const float smoothed = 0.625f * pg + 0.375f * s.smoothed_pg;
    s.pg_drop = s.smoothed_pg - smoothed;
    s.smoothed_pg = smoothed;

    float change = 0.0f;
    for (int k = 0; k < kLpcOrder; ++k) {
        const float dl = lsp[k] - s.prev_lsp[k];
        change += dl * dl;
    }
    s.smoothed_lsp_change = 0.625f * change + 0.375f * s.smoothed_lsp_change;
    std::memcpy(s.prev_lsp, lsp, sizeof s.prev_lsp);
    s.prev_z = s.z;
    s.z = 0;
}

void update_rate_statistics(int mode, const CODEC_CONTROL* control, ENCODER_MEM* state) {
    RATE_STATE& s = state->rate;
    if (mode == kModeEighth) return;
    const float snr = state->frame_snr;
    const bool below = snr <= s.snr_target;
    if (s.window > 0) {
        if (mode == kModeFull) ++(below ? s.full_below : s.full_above);
        if (mode == kModeHalf) ++(below ? s.half_below : s.half_above);
        if (mode == kModeQuarter) ++s.quarter_count;
        if (mode == kModeHalf || mode == kModeFull) {
            if (below)
                ++s.below_bins[ClampTrunc(s.snr_target - snr, 0, 3)];
            else
                ++s.above_bins[ClampTrunc(snr - s.snr_target, 0, 3)];
        }
        --s.window;
        return;
    }
    const float average = (14.4f * static_cast<float>(s.full_below + s.full_above) +
                           7.2f * static_cast<float>(s.half_below + s.half_above) +
                           3.6f * static_cast<float>(s.quarter_count)) /
                          static_cast<float>(kWindowFrames);
    s.average_rate = average;
    if (control->rate_reduction == 3) {
        const float target = s.target_rate;
        // Moves the SNR target by as many 1 dB bins as it takes to cover the excess frames.
        auto bins_for = [](const int32_t* bins, int n) {
            int sum = 0, used = 0;
            for (int b = 0; b < 4; ++b) {
                sum += bins[b];
                ++used;
                if (sum >= n) break;
            }
            return used;
        };
        if (average > 1.02f * target) {
            const int n = ClampTrunc((kWindowFrames * average - kWindowFrames * target) / 7.2f, 0, INT_MAX);
            if (n > 0) s.snr_target -= static_cast<float>(bins_for(s.below_bins, n));
        } else if (average < 0.98f * target) {
            const int n = ClampTrunc((kWindowFrames * target - kWindowFrames * average) / 7.2f, 0, INT_MAX);
            if (n > 0) s.snr_target += static_cast<float>(bins_for(s.above_bins, n));
        }
        s.snr_target = std::clamp(s.snr_target, 6.0f, 25.0f);
    }
    s.full_below = s.full_above = s.half_below = s.half_above = s.quarter_count = 0;
    std::memset(s.below_bins, 0, sizeof s.below_bins);
    std::memset(s.above_bins, 0, sizeof s.above_bins);
    s.window = kWindowFrames;
}

void select_mode2(int* mode, const float* residual, const float* r, const CODEC_CONTROL* control,
                  ENCODER_MEM* state, const float* input, const float* lpc, const float* lsp) {
    (void)input;
    RATE_STATE& s = state->rate;
    compute_features(residual, r, lpc, lsp, state);
    const float c = s.correlation;
    for (int b = 0; b < 2; ++b)
        s.smoothed_energy[b] = 0.6f * s.smoothed_energy[b] + 0.4f * s.band_energy[b];

    // Noise: rises quickly through long unvoiced stretches, slowly under loud speech.
    s.low_corr_run = c < 0.38f ? std::min(s.low_corr_run + 1, 9) : 0;
    for (int b = 0; b < 2; ++b) {
        float& noise = s.noise_level[b];
        if (s.low_corr_run > 8) {
            noise = std::max(1.03f * noise, noise + 1.0f);
        } else if (s.speech_seen && s.snr_class[b] > 3 && noise < s.smoothed_energy[b]) {
            noise = std::max(1.00547f * noise, noise + 1.0f);
        }
        noise = std::min(noise, s.smoothed_energy[b]);
        noise = std::clamp(noise, LOWEST_LEVEL[b], kMaxNoise);
    }

    // Signal: decays through voiced stretches, never below the smoothed energy.
    s.high_corr_run = c > 0.5f ? std::min(s.high_corr_run + 1, 6) : 0;
    if (s.high_corr_run > 5) s.speech_seen = 1;
    for (int b = 0; b < 2; ++b) {
        if (s.high_corr_run > 5) s.signal_level[b] *= 0.97f;
        s.signal_level[b] = std::max(s.signal_level[b], s.smoothed_energy[b]);
    }

    if (s.speech_seen) {
        for (int b = 0; b < 2; ++b) {
            const float ratio = s.signal_level[b] / s.noise_level[b];
            s.snr_class[b] = ratio > 0.0f ? ClampTrunc(2.0f * std::log10(ratio) - 4.0f, 0, 7) : 0;
        }
    } else {
        const float top[2] = {65.0f, 55.0f};
        for (int b = 0; b < 2; ++b) {
            const float noise = s.noise_level[b];
            s.snr_class[b] =
                noise > 0.0f ? ClampTrunc((top[b] - 10.0f * std::log10(noise) - 20.0f) * 0.2f, 0, 7) : 7;
        }
    }

    int m = *mode;
    const int setting = control->rate_reduction;
    if (setting == 4) {
        if (m == kModeFull) m = kModeHalf;
    } else if (setting >= 1 && setting <= 3) {
        bool decided = false;
        if (!control->no_voicing_test) {
            const float z = static_cast<float>(s.z);
            const bool passes = (c > 0.5f && s.z < 80) || (c < 0.25f && s.z < 45);
            if (!passes && s.prediction_gain < 15.0f &&
                dis_coef[0] * c + dis_coef[1] * z + dis_coef[3] < 0.0f) {
                if (m != kModeEighth) {
                    const bool voiced_before = s.prev_correlation >= 0.5f && s.prev_z < 60;
                    m = (setting == 1 || voiced_before) ? kModeHalf : kModeQuarter;
                }
                decided = true;
            }
        }
        const float en = 10.0f * std::log10(0.625f * r[0] + 0.375f * s.prev_r0);
        s.long_term_energy = 0.8825f * s.long_term_energy + 0.1175f * en;
        if (!decided && m != kModeEighth) {
            const float drop = s.long_term_energy - en;
            if (drop > 9.0f && s.smoothed_lsp_change < 0.02f) {
                m = setting == 1 ? kModeHalf : (drop > 15.0f ? kModeQuarter : kModeHalf);
            } else if (setting == 3) {
                const bool keep_full =
                    m == kModeFull && (state->frame_snr <= s.snr_target || c <= 0.4f || s.pg_drop >= 5.0f);
                if (!keep_full) m = kModeHalf;
            }
        }
    }
    s.prev_r0 = r[0];
    m = LimitMode(m, control);
    update_rate_statistics(m, control, state);
    *mode = m;
}

}  // namespace purevoice
