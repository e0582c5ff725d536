// The decoder's block synthesis (shared with the encoder, which runs it on its own
// decoder copy to stay in step), the post-filter, and the encoder's analysis steps.
#pragma once

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/search_kernels.h"

namespace purevoice {

// Synthesises `length` samples in `subblocks` equal sub-blocks, each with its own
// CB_PARAMS record (the noise seed of eighth and quarter rate lives in cb[0] and is left
// there advanced). coeffs holds the subframe's ten synthesis coefficients and, for the
// encoder's copy, ten weighted ones after them.
void run_decoder(int mode, DECODER_MEM* state, const float* coeffs, const PITCH_PARAMS* pitch, CB_PARAMS* cb,
                 float* output, int length, const CODEC_CONTROL* control, int subblocks, int codebooks);
// The adaptive post-filter with gain control, in place.
void postfilt(float* speech, const float* coeffs, DECODER_MEM* state, int length);
// g = 0.9375 g + 0.0625 sqrt(E(reference)/E(filtered)) when both energies are non-zero;
// output = g filtered.
void agc(const float* reference, const float* filtered, float* output, int length, float* gain);

// Encoder steps.
void front_end_filter(float* samples, ENCODER_MEM* state);
// Formant residual and weighted speech of the frame (samples 0..159), per pitch subframe.
void create_target_speech(int mode, const float* input, const float (*coeffs)[2 * kLpcOrder], float* residual,
                          float* weighted, ENCODER_MEM* state);
// The first 20 samples of the impulse response of 1/A(z/gamma).
void impulse_response(const float* weighted_coeffs, float* h);
// Weighted speech minus the zero-input response of the encoder-decoder's weighted
// synthesis filter (its coefficients set to the subframe's).
void update_target_pitch(const float* weighted, const float* weighted_coeffs, float* target, int n,
                         ENCODER_MEM* state);
// Weighted speech minus the weighted response to the pitch prediction from the current
// filter states, which stay unchanged.
void update_target_cb(const float* weighted, const PITCH_PARAMS* pitch, float* target, int n,
                      ENCODER_MEM* state);

// Pitch search of a pitch subframe (40 samples) at half and full rate; other modes give
// no pitch. _altivec is the vector-unit form.
void compute_pitch_scalar(int mode, const float* target, const CODEC_CONTROL* control, ENCODER_MEM* state,
                          const float* h, PITCH_PARAMS* pitch);
void compute_pitch_altivec(int mode, const float* target, const CODEC_CONTROL* control, ENCODER_MEM* state,
                           const float* h, PITCH_PARAMS* pitch);
void compute_pitch(const SearchKernels& kernels, int mode, const float* target, const CODEC_CONTROL* control,
                   ENCODER_MEM* state, const float* h, PITCH_PARAMS* pitch);
// Codebook search of codebook subframe `within` of the pitch subframe; `subframe` is its
// index in the frame (for the gain quantiser).
void compute_cb_scalar(int mode, const float* target, ENCODER_MEM* state, const float* h, CB_PARAMS* cb,
                       int within, int subframe);
void compute_cb_altivec(int mode, const float* target, ENCODER_MEM* state, const float* h, CB_PARAMS* cb,
                        int within, int subframe);
void compute_cb(const SearchKernels& kernels, int mode, const float* target, ENCODER_MEM* state,
                const float* h, CB_PARAMS* cb, int within, int subframe);
// Eighth rate: 0.6304 times the residual's RMS, halved by the low band's SNR class with
// hysteresis (the flag in the state).
float eighth_rate_target_gain(const float* residual, ENCODER_MEM* state);
// Quarter rate: the gain of 32-sample subframe `subframe` of the input block.
void compute_cb_gain(int mode, ENCODER_MEM* state, CB_PARAMS* cb, const float* input, int subframe);

// The rate decision.
void select_mode1(int* mode, const float* r, const CODEC_CONTROL* control, ENCODER_MEM* state);
void compute_features(const float* residual, const float* r, const float* lpc, const float* lsp,
                      ENCODER_MEM* state);
void select_mode2(int* mode, const float* residual, const float* r, const CODEC_CONTROL* control,
                  ENCODER_MEM* state, const float* input, const float* lpc, const float* lsp);
// Step 8 of the second stage: the 400-frame statistics and, at setting 3, the SNR target.
void update_rate_statistics(int mode, const CODEC_CONTROL* control, ENCODER_MEM* state);

}  // namespace purevoice
