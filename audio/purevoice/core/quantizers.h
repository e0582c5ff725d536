// The scalar quantisers of the pitch and codebook parameters, shared by encoder and
// decoder, and the LSP quantisers with their reconstruction and plausibility test.
#pragma once

#include <cstdint>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/search_kernels.h"

namespace purevoice {

// trunc(v) limited to lo..hi; NaN gives lo. Every float-to-integer conversion of a value
// computed from the signal goes through it (the plain conversion is undefined out of range).
int ClampTrunc(float v, int lo, int hi);

// The LSP predictor bias (k+1)/11, as the constant 0.09090909 added step by step.
float LspBias(int k);

// Pitch gain: 3-bit index n means (n + 1)/4 when the lag index is not 0.
void quantize_b(float b, float* quantized, int32_t* index);
float unquantize_b(int32_t b_index, int32_t lag_index);
// lag 0 -> index 0; a whole lag -> lag - 16; a half-sample lag (frac 2) 17..142 -> lag - 16
// with frac index 1.
void quantize_lag(PITCH_PARAMS* pitch);
// Index 0 -> lag 143, frac 0; else lag index + 16, frac 2 when the frac index is 1.
void unquantize_lag(PITCH_PARAMS* pitch);
int32_t quantize_i(int32_t i);
int32_t unquantize_i(int32_t i_index);

// Codebook gain of codebook subframe `subframe` at `mode` (the predicted 3-bit form at full
// rate subframes 3, 7, 11, 15). Updates both gain histories.
void quantize_G(int mode, float G, float* quantized, int32_t* index, int32_t* sign, float* history,
                int subframe, int32_t* int_history);
void unquantize_G(int mode, int32_t index, int32_t sign, float* quantized, float* history, int subframe,
                  int32_t* int_history);
// Eighth-rate gain: one of four offsets around the recent gain. Updates the integer history.
void quantize_G_8th(float target, float* quantized, int32_t* index, int32_t* int_history);
void unquantize_G_8th(int32_t index, float* quantized, int32_t* int_history);

// Eighth rate: one bit per LSP from the prediction against the previous final LSPs.
void quantize_lsp_eighth(const float* lsp, const float* prev_final, int32_t* indices);
// The spectral sensitivity weights of the ten LSPs.
void compute_sns(const float* r, const float* lpc, const float* lsp, float* weights);
// The five-split vector quantiser: the first entry with the smallest weighted error wins.
void quantize_lsp_vector(const SearchKernels& kernels, const float* lsp, const float* weights,
                         int32_t* indices);
// Quantises the frame's LSPs for the mode and reconstructs them into quantized (the
// encoder's predictor memory and run count read and updated as the decoder's are).
// _altivec is the vector-unit form (the vector search kernels); both compute the same.
void quantize_lpc_scalar(int mode, const float* lpc, const float* lsp, float* quantized, const float* r,
                         int32_t* indices, ENCODER_MEM* state);
void quantize_lpc_altivec(int mode, const float* lpc, const float* lsp, float* quantized, const float* r,
                          int32_t* indices, ENCODER_MEM* state);

// Rebuilds the LSPs of a frame from its indices, updating the predictor memory. Eighth
// rate orders and smooths against prev_lsp (eighth_run consecutive eighth-rate frames
// before this one).
void unquantize_lsp(int mode, float* lsp, const float* prev_lsp, const int32_t* indices, float* memory,
                    int eighth_run);
// The decoder's call: its own previous LSPs, memory and run count.
void unquantize_lpc(int mode, float* lsp, DECODER_MEM* state, const int32_t* indices);
// 1 when the received vector-quantiser indices give implausible LSPs.
int lsp_erasure_check(int mode, const int32_t* indices);

// LSP[0] at least 0.02, each at least 0.02 above the one before, LSP[9] at most 0.98,
// then downward each at least 0.02 below the next.
void order_lsps(float* lsp);

}  // namespace purevoice
