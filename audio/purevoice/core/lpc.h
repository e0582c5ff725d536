// The spectral envelope: LPC analysis, conversion between predictor and line spectral
// pairs (LSPs), and the per-subframe interpolation. A predictor is a[1..10] (stored as
// a[0..9]) of A(z) = 1 - sum a[k] z^-k; LSPs are ten increasing values in (0, 1), 1 being
// 4000 Hz, even positions from the sum polynomial, odd ones from the difference one.
#pragma once

#include "audio/purevoice/core/codec.h"

namespace purevoice {

// The cosine of an LSP frequency: costab at trunc(256 x) mod 512, never interpolated.
float CosineOf(float x);

// Hamming window (when `window`), R[0..17] into r, durbin, then bandwidth expansion by the
// root-loss count. A silent block (R[0] < 0.0001) gives a zero predictor with R[0] = 10
// and R[1..9] = 0 in r.
void compute_lpc(const float* input, int n, bool window, int order, float* lpc, float* r, int root_loss);
// Levinson-Durbin on r[0..order]; replaces r as above for a silent block.
void durbin(float* r, float* lpc, int order);

// LPC to LSP with the root-loss bookkeeping of the encoder: a set whose roots are not all
// found is replaced by the last good one and raises the root-loss count (at most 4); a
// complete one becomes the last good set and lowers the count (not below 0).
void lpc2lsp(const float* lpc, float* lsp, int order, float* last_good, int* root_loss);
// The raw conversion: false when a root was lost (lsp then holds what was found).
bool lpc2lsp_roots(const float* lpc, float* lsp);
// The value of a reduced sum or difference polynomial c[0..5] at frequency x.
float EvaluatePolynomial(const float* c, float x);
float rsearch(const float* c, float low, float high);

void lsp2lpc(const float* lsp, float* lpc, int order);

// Per pitch subframe of the mode: 20 coefficients, synthesis a[k] 0.9883^k in the first
// ten and (encoder only) weighted a[k] 0.9883^k gamma^k in the second ten.
void interp_lpcs(int mode, const float* prev_lsp, const float* cur_lsp, float (*filters)[2 * kLpcOrder],
                 bool decoder, const CODEC_CONTROL* control);
// The 0.9883^k expansion of a predictor in place.
void expand_lpc(float* lpc);

}  // namespace purevoice
