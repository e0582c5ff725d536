// The decoder: block synthesis, post-filter and gain control, per-mode frame decoding and
// the concealment of erased or implausible frames.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/filters.h"
#include "audio/purevoice/core/lpc.h"
#include "audio/purevoice/core/quantizers.h"
#include "audio/purevoice/core/synthesis.h"
#include "audio/purevoice/core/tables.h"

namespace purevoice {

namespace {

// Turns a packet into 160 samples: the mode picks a branch, which fills gain, position or seed
// records and hands them block by block to one synthesis routine, also run by the encoder's own
// decoder copy. There the excitation passes through the pitch filter and then the LPC synthesis
// filter. Filter memories, last LSPs, pitch and gain live in DECODER_MEM, so blocks and frames
// must be run once each and in time order. Frames whose indices fail the plausibility tests join
// the erasure path, which extrapolates from that state.
constexpr float kNoiseScale = 6.103515625e-05f;  // 2^-14

// Linear congruential step modulo 65536: 0 gives 259, and 259 gives 4126. Masking the input first
// keeps the product within 32 bits.
int32_t NextSeed(int32_t seed) {
    return (521 * (seed & 0xFFFF) + 259) & 0xFFFF;
}

float SignedSeed(int32_t seed) {
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(seed)));
}

// floorf(floor(floor(0.5 v) 1.375) G) 2^-14, the products in double.
float ScaledNoise(float v, float G) {
    // Both roundings go down, not toward zero, which shows on negative noise: v = -3 gives -1.5,
    // then -2, then -2.75, then -3.
    const double shaped = std::floor(std::floor(0.5 * static_cast<double>(v)) * 1.375);
    return std::floor(static_cast<float>(shaped * static_cast<double>(G))) * kNoiseScale;
}

// The quarter-rate gain pattern a decoder refuses: a step above 10 or a second difference
// above 12 between the five gain indices.
bool QuarterGainsImplausible(const int32_t* g) {
    for (int k = 0; k < 4; ++k) {
        if (std::abs(g[k + 1] - g[k]) > 10) return true;
    }
    // Catches a zigzag whose single steps pass the first test: 10, 18, 13 has steps of 8 and -5,
    // but its second difference is 13 - 36 + 10 = -13.
    for (int k = 0; k < 3; ++k) {
        if (std::abs(g[k + 2] - 2 * g[k + 1] + g[k]) > 12) return true;
    }
    return false;
}

// The zeroed b makes the pitch filter add nothing, so the lag of 0 does not matter. Eighth and
// quarter rate synthesise with this record and leave b = 0 for a following blank or erased frame.
PITCH_PARAMS NoPitch() {
    PITCH_PARAMS p{};
    p.min_lag = 17;
    p.max_lag = 143;
    return p;
}

}  // namespace

// Moves the gain one sixteenth of the way to the amplitude ratio: from 1.0, a reference with four
// times the energy gives 0.9375 + 0.0625 * 2 = 1.0625. Both energies are taken before output is
// written, so output may be the reference buffer, as it is in postfilt.
void agc(const float* reference, const float* filtered, float* output, int length, float* gain) {
    const float es = energy(reference, length);
    const float ef = energy(filtered, length);
    // If either block is silent the old gain stays, which avoids dividing by zero.
    if (es != 0.0f && ef != 0.0f) *gain = 0.9375f * *gain + 0.0625f * std::sqrt(es / ef);
    for (int t = 0; t < length; ++t)
        output[t] = *gain * filtered[t];
}

void postfilt(float* speech, const float* coeffs, DECODER_MEM* state, int length) {
    // A(z/0.625) over A(z/0.775).
    float pn = 0.625f;
    float pd = 0.775f;
    for (int k = 0; k < kLpcOrder; ++k) {
        // The zero filter adds its taps while A(z) subtracts the predictor, hence the minus sign.
        // The factors are powers: the second coefficient is scaled by 0.390625 here and by
        // 0.600625 in the denominator.
        state->postfilter_num.coeffs[k] = -(pn * coeffs[k]);
        state->postfilter_den.coeffs[k] = pd * coeffs[k];
        pn *= 0.625f;
        pd *= 0.775f;
    }
    float f[kFrameSize];
    do_zero_filter(speech, f, length, &state->postfilter_num);
    do_pole_filter(f, f, length, &state->postfilter_den);
    do_pole_filter(f, f, length, &state->tilt);
    agc(speech, f, speech, length, &state->postfilter_gain);
}

// Synthesises one block whose subblocks have their own cb records but share one pitch record and
// one LPC set. coeffs holds ten plain coefficients, then ten weighted ones that are read for the
// encoder's copy only.
void run_decoder(int mode, DECODER_MEM* state, const float* coeffs, const PITCH_PARAMS* pitch, CB_PARAMS* cb,
                 float* output, int length, const CODEC_CONTROL* control, int subblocks, int codebooks) {
    length = std::clamp(length, 0, kFrameSize);
    subblocks = std::max(subblocks, 1);
    const int n = length / subblocks;
    float excitation[kFrameSize] = {};
    for (int sb = 0; sb < subblocks; ++sb) {
        float* e = excitation + sb * n;
        if (mode == kModeEighth) {
            // The seed travels through cb[0] alone and is written back after each subblock, so a
            // caller can carry it into the next block and the noise does not restart.
            int32_t seed = cb[0].seed;
            for (int t = 0; t < n; ++t) {
                seed = NextSeed(seed);
                e[t] = ScaledNoise(SignedSeed(seed), cb[sb].G);
            }
            cb[0].seed = seed;
        } else if (mode == kModeQuarter) {
            int32_t seed = cb[0].seed;
            float noise[kFrameSize];
            for (int t = 0; t < n; ++t) {
                seed = NextSeed(seed);
                noise[t] = SignedSeed(seed);
            }
            cb[0].seed = seed;
            do_fir_filter(noise, noise, n, &state->noise_filter);
            for (int t = 0; t < n; ++t)
                e[t] = ScaledNoise(noise[t], cb[sb].G);
        } else {
            // Blank frames come here too; their zeroed records give G = 0, so the excitation stays
            // silent.
            const float* book = mode == kModeHalf ? CODEBOOK_HALF : CODEBOOK;
            for (int c = 0; c < codebooks; ++c) {
                const float G = cb[sb].G;
                // Position i delays the circular book by i samples: with 128 entries and i = 5, t
                // = 0 reads entry 123 and t = 5 reads entry 0. The clamp keeps the index from
                // going negative.
                const int i = std::clamp<int>(cb[sb].i, 0, kCodebookSize - 1);
                for (int t = 0; t < n; ++t)
                    e[t] += G * book[(kCodebookSize - i + t) % kCodebookSize];
            }
        }
    }

    float pitched[kFrameSize];
    state->pitch_synthesis.lag = pitch->lag;
    state->pitch_synthesis.b = pitch->b;
    state->pitch_synthesis.frac = pitch->frac;
    do_pitch_filter(excitation, pitched, length, &state->pitch_synthesis);

    // The encoder's copy skips the pre-filter and post-filter, and also produces the weighted
    // signal that the search compares with its target.
    if (!state->standalone) {
        std::memcpy(state->synthesis.coeffs, coeffs, sizeof(float) * kLpcOrder);
        std::memcpy(state->weighted_synthesis.coeffs, coeffs + kLpcOrder, sizeof(float) * kLpcOrder);
        do_pole_filter(pitched, output, length, &state->synthesis);
        do_pole_filter(pitched, state->weighted_output, length, &state->weighted_synthesis);
    } else {
        float shaped[kFrameSize];
        std::memcpy(shaped, pitched, sizeof(float) * static_cast<size_t>(length));
        if (!control->out_pitch_excitation && control->pitch_prefilter) {
            PITCH_FILTER* pre = &state->pitch_prefilter;
            pre->lag = pitch->lag;
            pre->frac = pitch->frac;
            // Half the pitch gain, at most 0.5: b = 0.8 gives 0.4 and b = 1.2 gives 0.5. The block
            // is then scaled back to the energy it had before.
            pre->b = 0.5f * std::min(pitch->b, 1.0f);
            do_pitch_filter(pitched, shaped, length, pre);
            const float ex = energy(pitched, length);
            const float ey = energy(shaped, length);
            if (ex != 0.0f && ey != 0.0f) {
                const float scale = std::sqrt(ex / ey);
                for (int t = 0; t < length; ++t)
                    shaped[t] *= scale;
            }
        }
        std::memcpy(state->synthesis.coeffs, coeffs, sizeof(float) * kLpcOrder);
        do_pole_filter(shaped, output, length, &state->synthesis);
        if (control->postfilter) postfilt(output, coeffs, state, length);
    }

    // The diagnostic copies come after synthesis, so the synthesis memories still advance. With
    // both flags set, the pitch excitation wins.
    if (control->out_cb_excitation)
        std::memcpy(output, excitation, sizeof(float) * static_cast<size_t>(length));
    if (control->out_pitch_excitation)
        std::memcpy(output, pitched, sizeof(float) * static_cast<size_t>(length));
}

int decoder(float* output, PACKET* packet, CODEC_CONTROL* control, DECODER_MEM* state) {
    unpack_frame(packet);
    int mode = packet->mode;
    float lsp[kLpcOrder];
    float coeffs[4][2 * kLpcOrder] = {};
    PITCH_PARAMS last_pitch = NoPitch();
    CB_PARAMS cb[kMaxSubframes] = {};
    int32_t lsp_indices[kLpcOrder];
    unpack_lpc(mode, packet, lsp_indices);

    // The mode changes before any unquantiser runs, so refused indices do not reach the LSP and
    // gain memories.
    if (mode == kModeQuarter &&
        (lsp_erasure_check(mode, lsp_indices) || QuarterGainsImplausible(packet->G_index))) {
        mode = kModeErasure;
    }
    if ((mode == kModeHalf || mode == kModeFull) && lsp_erasure_check(mode, lsp_indices)) mode = kModeErasure;

    switch (mode) {
        case kModeEighth: {
            unquantize_lpc(mode, lsp, state, lsp_indices);
            interp_lpcs(mode, state->prev_lsp, lsp, coeffs, true, control);
            float G;
            unquantize_G_8th(packet->G_index[0], &G, state->gain_history_int);
            const float Gp = state->prev_G;
            int32_t seed = packet->received_seed;
            float g = Gp;
            for (int j = 0; j < 8; ++j) {
                // Ramps from the previous gain and ends halfway to the new one: Gp = 8 and G = 16
                // give 8.5 in the first block and 12 in the last, and 12 becomes prev_G.
                g = ((j + 1) * (std::fabs(G) + Gp) / 2.0f + (7 - j) * Gp) / 8.0f;
                cb[0].G = g;
                cb[0].seed = seed;
                run_decoder(mode, state, coeffs[0], &last_pitch, cb, output + 20 * j, 20, control, 1, 1);
                seed = cb[0].seed;
            }
            state->prev_G = g;
            state->erasure_seed = seed;
            state->erasure_run = 0;
            state->eighth_run += 1;
            break;
        }
        case kModeQuarter: {
            unquantize_lpc(mode, lsp, state, lsp_indices);
            interp_lpcs(mode, state->prev_lsp, lsp, coeffs, true, control);
            float G[5];
            for (int k = 0; k < 5; ++k)
                unquantize_G(mode, packet->G_index[k], 0, &G[k], state->gain_history, k,
                             state->gain_history_int);
            // Five gains of 32 samples each are mapped onto eight segments of 20, weighted by
            // overlap. Samples 20..39 hold 12 from the first gain and 8 from the second, hence 0.6
            // and 0.4.
            const float pairs[4][2] = {{G[0], 0.6f * G[0] + 0.4f * G[1]},
                                       {G[1], 0.2f * G[1] + 0.8f * G[2]},
                                       {0.8f * G[2] + 0.2f * G[3], G[3]},
                                       {0.6f * G[4] + 0.4f * G[3], G[4]}};
            int32_t seed = quarter_rate_seed(packet);
            for (int j = 0; j < 4; ++j) {
                cb[0].G = pairs[j][0];
                cb[1].G = pairs[j][1];
                cb[0].seed = seed;
                run_decoder(mode, state, coeffs[j], &last_pitch, cb, output + 40 * j, 40, control, 2, 1);
                seed = cb[0].seed;
            }
            state->prev_G = std::fabs(G[4]);
            state->erasure_seed = seed;
            state->erasure_run = 0;
            state->eighth_run = 0;
            break;
        }
        case kModeHalf:
        case kModeFull: {
            unquantize_lpc(mode, lsp, state, lsp_indices);
            interp_lpcs(mode, state->prev_lsp, lsp, coeffs, true, control);
            PITCH_PARAMS pitch[4];
            for (PITCH_PARAMS& p : pitch)
                p = NoPitch();
            unpack_pitch(mode, packet, pitch);
            // Half rate has one codebook subframe of 40 samples per pitch subframe, full rate four
            // of 10.
            const int per_pitch = CBSF[mode] / PITCHSF[mode];
            for (int p = 0; p < PITCHSF[mode]; ++p) {
                unquantize_lag(&pitch[p]);
                pitch[p].b = unquantize_b(pitch[p].b_index, pitch[p].lag_index);
                CB_PARAMS* block = cb + p * per_pitch;
                for (int c = 0; c < per_pitch; ++c) {
                    unpack_cb(mode, packet, &block[c], c, p);
                    unquantize_G(mode, block[c].G_index, block[c].sign_index, &block[c].G,
                                 state->gain_history, p * per_pitch + c, state->gain_history_int);
                }
                run_decoder(mode, state, coeffs[p], &pitch[p], block, output + 40 * p, 40, control, per_pitch,
                            1);
            }
            last_pitch = pitch[PITCHSF[mode] - 1];
            state->prev_G = std::fabs(cb[CBSF[mode] - 1].G);
            state->erasure_run = 0;
            state->eighth_run = 0;
            break;
        }
        case kModeBlank: {
            std::memcpy(lsp, state->prev_lsp, sizeof lsp);
            lsp2lpc(lsp, coeffs[0], kLpcOrder);
            expand_lpc(coeffs[0]);
            last_pitch.lag = state->prev_lag;
            last_pitch.frac = state->prev_frac;
            // With no new excitation the pitch filter just repeats its past output; the cap at 1
            // keeps the repetition from growing.
            last_pitch.b = std::min(state->prev_b, 1.0f);
            // An eighth-rate frame that follows will ramp up from zero.
            state->prev_G = 0.0f;
            run_decoder(mode, state, coeffs[0], &last_pitch, cb, output, kFrameSize, control, 1, 1);
            break;
        }
        default: {
            mode = kModeErasure;
            const int e = std::clamp<int>(state->erasure_run, 0, 3);
            float d = state->lsp_memory[0];
            for (int k = 0; k < kLpcOrder; ++k) {
                d *= ERA_LSP_DEC[e];
                lsp[k] = 0.90625f * d + LspBias(k);
            }
            state->lsp_memory[0] = d;
            order_lsps(lsp);
            for (int k = 0; k < kLpcOrder; ++k)
                lsp[k] = 0.875f * state->prev_lsp[k] + 0.125f * lsp[k];
            lsp2lpc(lsp, coeffs[0], kLpcOrder);
            expand_lpc(coeffs[0]);
            last_pitch.lag = state->prev_lag;
            last_pitch.frac = state->prev_frac;
            last_pitch.b = std::min(state->prev_b, ERA_B_SAT[e]);
            state->erasure_seed = NextSeed(state->erasure_seed);
            int i = state->erasure_seed % kCodebookSize;
            int h = state->gain_history_int[1];
            // e counts the erasures before this one, and the lowered level is stored, so a run
            // starting at 20 dB goes 20, 19, 17, 11, 5, 0. A level of 13 or less left by an
            // eighth-rate frame is kept, even below 0.
            if (!(state->prev_mode == kModeEighth && h <= 13)) {
                h = e < 3 ? h - e : h - 2 * e;
                h = std::max(h, 0);
                state->gain_history_int[1] = h;
            }
            const float G = GA[std::clamp(h + 6, 0, kGainTableSize - 1)];
            const float Gp = state->prev_G;
            float g = Gp;
            for (int j = 0; j < 4; ++j) {
                g = ((j + 1) * (G + Gp) / 2.0f + (3 - j) * Gp) / 4.0f;
                cb[0].G = g;
                cb[0].i = i;
                run_decoder(kModeFull, state, coeffs[0], &last_pitch, cb, output + 40 * j, 40, control, 1, 1);
                // Moves the position back by the 40 samples just read, so the blocks run on
                // through the book: i = 10 ends at entry 29, and the next position, 98, starts at
                // entry 30.
                i = (i + kCodebookSize - 40) % kCodebookSize;
            }
            state->prev_G = g;
            state->erasure_run = std::min(e + 1, 3);
            break;
        }
    }

    packet->mode = mode;
    state->prev_mode = mode;
    state->prev_lag = last_pitch.lag;
    state->prev_frac = last_pitch.frac;
    state->prev_b = last_pitch.b;
    // Stored last, because the branches above still need the previous frame's LSPs.
    std::memcpy(state->prev_lsp, lsp, sizeof lsp);
    control->samples_out = kFrameSize;
    return 0;
}

}  // namespace purevoice
