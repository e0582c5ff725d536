// The encoder's frame loop: analysis, the two-stage rate decision, LSP quantisation and,
// per mode, the parameters and the synthesis of the encoder's own decoder copy.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/filters.h"
#include "audio/purevoice/core/lpc.h"
#include "audio/purevoice/core/packing.h"
#include "audio/purevoice/core/quantizers.h"
#include "audio/purevoice/core/synthesis.h"
#include "audio/purevoice/core/tables.h"

namespace purevoice {

namespace {

// Codes a frame by analysing the new input, choosing a mode in two stages around the LSP
// quantisation, and then letting one routine per mode pick the parameters, pack them and
// synthesise. That synthesis runs on the encoder's own decoder state, which supplies the output
// and the memories that later searches start from. Gain ramps, seeds and block splits therefore
// have to follow the decoder's, or the two states drift apart. Pitch, gain and LSP history is
// updated after synthesis, since the frame in progress still reads the old values.
PITCH_PARAMS NoPitch() {
    PITCH_PARAMS p{};
    p.min_lag = 17;
    p.max_lag = 143;
    return p;
}

void EncodeBlank(const float* input, PACKET* packet, const CODEC_CONTROL* control, ENCODER_MEM* s,
                 float* output, PITCH_PARAMS* last_pitch) {
    DECODER_MEM* dec = &s->dec;
    float coeffs[2 * kLpcOrder];
    lsp2lpc(s->prev_lsp, coeffs, kLpcOrder);
    float g = control->weighting;
    // Coefficient k is scaled by gamma to the power k: with 0.78 the first gets 0.78 and the
    // second 0.6084. These fill the weighted half that run_decoder expects after the plain ten.
    for (int k = 0; k < kLpcOrder; ++k) {
        coeffs[kLpcOrder + k] = coeffs[k] * g;
        g *= control->weighting;
    }
    PITCH_PARAMS pitch = NoPitch();
    pitch.lag = dec->prev_lag;
    pitch.frac = dec->prev_frac;
    pitch.b = std::min(dec->prev_b, 1.0f);
    CB_PARAMS cb{};
    run_decoder(kModeBlank, dec, coeffs, &pitch, &cb, output, kFrameSize, control, 1, 1);
    pack_frame(kModeBlank, packet);
    // Loads the last ten samples of the coded frame, newest first, so that the next frame's
    // residual filter continues from the real input.
    for (int k = 0; k < kLpcOrder; ++k)
        s->residual_filter.memory[k] = input[kFrameSize - 1 - k];
    dec->prev_G = 0.0f;
    s->frame_snr = 0.0f;
    *last_pitch = pitch;
}

void EncodeEighth(const float* residual, PACKET* packet, const CODEC_CONTROL* control, ENCODER_MEM* s,
                  const float (*coeffs)[2 * kLpcOrder], float* output) {
    DECODER_MEM* dec = &s->dec;
    const float g = eighth_rate_target_gain(residual, s);
    float G;
    int32_t index;
    quantize_G_8th(g, &G, &index, s->gain_history_int);
    packet->G_index[0] = index;
    // Packing must come before synthesis, because the noise seed is taken from the packed bits.
    pack_eighth_frame(packet);
    int32_t seed = packet->encoder_seed;  // the first 16 packed bits, as the decoder reads them
    const float Gp = dec->prev_G;
    const PITCH_PARAMS pitch = NoPitch();
    CB_PARAMS cb{};
    float gj = Gp;
    for (int j = 0; j < 8; ++j) {
        // The same ramp as in the decoder, ending at the mean of old and new gain: Gp = 20 and G =
        // 10 give 19.375 in the first block and 15 in the last.
        gj = ((j + 1) * (G + Gp) / 2.0f + (7 - j) * Gp) / 8.0f;
        cb.G = gj;
        cb.seed = seed;
        run_decoder(kModeEighth, dec, coeffs[0], &pitch, &cb, output + 20 * j, 20, control, 1, 1);
        seed = cb.seed;
    }
    dec->prev_G = gj;
    dec->eighth_run += 1;
    s->frame_snr = 0.0f;
}

void EncodeQuarter(const float* input, PACKET* packet, const CODEC_CONTROL* control, ENCODER_MEM* s,
                   const float (*coeffs)[2 * kLpcOrder], float* output) {
    DECODER_MEM* dec = &s->dec;
    CB_PARAMS gains[5] = {};
    for (int k = 0; k < 5; ++k) {
        compute_cb_gain(kModeQuarter, s, &gains[k], input, k);
        pack_cb(kModeQuarter, &gains[k], packet, k, 0);
    }
    // The seed below is read from the packed LSP bits, so the frame has to be packed before the
    // noise is generated.
    pack_frame(kModeQuarter, packet);
    float G[5];
    for (int k = 0; k < 5; ++k)
        G[k] = gains[k].G;
    // Overlap weights of 32-sample gains on 20-sample segments. Samples 60..79 take 4 from the
    // second gain and 16 from the third, hence 0.2 and 0.8. They must equal the decoder's table.
    const float pairs[4][2] = {{G[0], 0.6f * G[0] + 0.4f * G[1]},
                               {G[1], 0.2f * G[1] + 0.8f * G[2]},
                               {0.8f * G[2] + 0.2f * G[3], G[3]},
                               {0.6f * G[4] + 0.4f * G[3], G[4]}};
    int32_t seed = quarter_rate_seed(packet);
    const PITCH_PARAMS pitch = NoPitch();
    for (int j = 0; j < 4; ++j) {
        CB_PARAMS block[2] = {};
        block[0].G = pairs[j][0];
        block[1].G = pairs[j][1];
        block[0].seed = seed;
        run_decoder(kModeQuarter, dec, coeffs[j], &pitch, block, output + 40 * j, 40, control, 2, 1);
        seed = block[0].seed;
    }
    dec->prev_G = std::fabs(G[4]);
    dec->eighth_run = 0;
    s->frame_snr = 0.0f;
}

// Works in closed loop for half and full rate: for each pitch subframe it finds the lag and gain,
// then for each codebook subframe it searches, packs and synthesises at once. The order matters,
// because run_decoder advances the memories in s->dec before the next target is computed.
void EncodeAnalysisBySynthesis(int mode, const float* weighted, PACKET* packet, const CODEC_CONTROL* control,
                               ENCODER_MEM* s, const float (*coeffs)[2 * kLpcOrder], float* output,
                               float* errors, PITCH_PARAMS* last_pitch) {
    DECODER_MEM* dec = &s->dec;
    const SearchKernels& kernels = SearchKernelsFor(s->vector_unit != 0);
    const int per_pitch = CBSF[mode] / PITCHSF[mode];
    // 40 samples at half rate and 10 at full rate, so a full-rate pitch subframe is synthesised in
    // four calls with the same pitch record.
    const int n = kFrameSize / CBSF[mode];
    PITCH_PARAMS pitch[4];
    CB_PARAMS cb[kMaxSubframes] = {};
    for (int p = 0; p < PITCHSF[mode]; ++p) {
        const float* wsp = weighted + 40 * p;
        const float* wc = coeffs[p] + kLpcOrder;
        float tp[40];
        update_target_pitch(wsp, wc, tp, 40, s);
        float h[kImpulseLength];
        impulse_response(wc, h);
        compute_pitch(kernels, mode, tp, control, s, h, &pitch[p]);
        for (int c = 0; c < per_pitch; ++c) {
            const int k = p * per_pitch + c;
            const int off = c * n;
            float tc[40];
            update_target_cb(wsp + off, &pitch[p], tc, n, s);
            compute_cb(kernels, mode, tc, s, h, &cb[k], c, k);
            pack_cb(mode, &cb[k], packet, c, p);
            run_decoder(mode, dec, coeffs[p], &pitch[p], &cb[k], output + 40 * p + off, n, control, 1, 1);
            // weighted_output holds just the latest block, so the error must be taken before the
            // next run_decoder call.
            float err[40];
            for (int t = 0; t < n; ++t)
                err[t] = wsp[off + t] - dec->weighted_output[t];
            s->target_energy[k] = energy(tp + off, n);
            s->error_energy[k] = energy(err, n);
            std::memcpy(errors + 40 * p + off, err, sizeof(float) * static_cast<size_t>(n));
        }
    }
    // Waits for the end of the loop because it takes the records of the four pitch subframes
    // together; pack_frame follows once the index arrays are complete.
    pack_pitch(mode, pitch, packet);
    // The small start values prevent a division by zero and the logarithm of zero: a frame with
    // zero target and zero error yields 0 dB.
    float te = 1e-8f, ee = 1e-8f;
    for (int k = 0; k < CBSF[mode]; ++k) {
        te += s->target_energy[k];
        ee += s->error_energy[k];
    }
    s->frame_snr = 10.0f * std::log10(te / ee);
    pack_frame(mode, packet);
    dec->eighth_run = 0;
    dec->prev_G = std::fabs(cb[CBSF[mode] - 1].G);
    *last_pitch = pitch[PITCHSF[mode] - 1];
}

}  // namespace

float eighth_rate_target_gain(const float* residual, ENCODER_MEM* state) {
    // Scales the RMS of the residual: an RMS of 100 gives 63.04, or 31.52 when halved below.
    float g = 0.6304f * std::sqrt(energy(residual, kFrameSize) / kFrameSize);
    // Hysteresis on the low band's SNR class: halved in a clean background, and kept
    // halved in the middle classes until the class falls to 0 or 1.
    const int c = state->rate.snr_class[0];
    if (c >= 4) {
        g *= 0.5f;
        state->eighth_hysteresis = 1;
    } else if (c >= 2) {
        // The middle classes depend on history: the sequence 5, 3, 1, 3 gives halved, halved,
        // full, full.
        if (state->eighth_hysteresis) g *= 0.5f;
    } else {
        state->eighth_hysteresis = 0;
    }
    return g;
}

int encoder(float* input, PACKET* packet, CODEC_CONTROL* control, ENCODER_MEM* state, float* output) {
    ENCODER_MEM* s = state;
    clear_packet_params(packet);
    float* analysis = input + kLookahead;
    // Filters the 160 new samples in place. The 60 before them were filtered in the previous call
    // and must not pass through again.
    front_end_filter(analysis, s);
    float r[kAutocorrelations], lpc[kLpcOrder], lsp[kLpcOrder];
    compute_lpc(analysis, kFrameSize, true, kLpcOrder, lpc, r, s->root_loss);
    lpc2lsp(lpc, lsp, kLpcOrder, s->last_good_lsp, &s->root_loss);

    int mode;
    select_mode1(&mode, r, control, s);
    packet->mode = mode;

    // A blank frame carries no LSPs: it keeps the previous ones, as the decoder does.
    float qlsp[kLpcOrder];
    int32_t indices[kLpcOrder] = {};
    if (mode == kModeBlank) {
        std::memcpy(qlsp, s->prev_lsp, sizeof qlsp);
    } else if (s->vector_unit) {
        quantize_lpc_altivec(mode, lpc, lsp, qlsp, r, indices, s);
    } else {
        quantize_lpc_scalar(mode, lpc, lsp, qlsp, r, indices, s);
    }
    pack_lpc(mode, indices, packet);
    float coeffs[4][2 * kLpcOrder];
    interp_lpcs(mode, s->prev_lsp, qlsp, coeffs, false, control);

    float residual[kFrameSize], weighted[kFrameSize];
    create_target_speech(mode, input, coeffs, residual, weighted, s);
    // May change the mode after the LSPs were quantised and packed for the first choice. It is not
    // given the packet, so those indices stay, and packet->mode has to be written again.
    select_mode2(&mode, residual, r, control, s, input, lpc, lsp);
    packet->mode = mode;
    packet->min_lag_code = 1;

    // Stays zero in the blank, eighth and quarter modes, which run no search, so the error
    // diagnostic is silent there.
    float errors[kFrameSize] = {};
    PITCH_PARAMS last_pitch = NoPitch();
    switch (mode) {
        case kModeBlank:
            EncodeBlank(input, packet, control, s, output, &last_pitch);
            break;
        case kModeEighth:
            EncodeEighth(residual, packet, control, s, coeffs, output);
            break;
        case kModeQuarter:
            EncodeQuarter(input, packet, control, s, coeffs, output);
            break;
        default:
            EncodeAnalysisBySynthesis(mode, weighted, packet, control, s, coeffs, output, errors,
                                      &last_pitch);
            break;
    }

    // The next blank frame takes its pitch from these fields. Modes without a pitch search leave b
    // = 0 here.
    s->dec.prev_mode = mode;
    s->dec.prev_lag = last_pitch.lag;
    s->dec.prev_b = last_pitch.b;
    s->dec.prev_frac = last_pitch.frac;
    // Both copies are updated together, after the mode routines: interp_lpcs and EncodeBlank above
    // still need the previous frame's LSPs.
    std::memcpy(s->prev_lsp, qlsp, sizeof qlsp);
    std::memcpy(s->dec.prev_lsp, qlsp, sizeof qlsp);
    // Overwriting output at this point leaves the decoder copy's state untouched. If both flags
    // are set, the errors replace the residual.
    if (control->out_residual) std::memcpy(output, residual, sizeof residual);
    if (control->out_cb_target) std::memcpy(output, errors, sizeof errors);
    return 0;
}

}  // namespace purevoice
