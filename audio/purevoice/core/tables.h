// The codec's constant tables.
#pragma once

namespace purevoice {

// cos(pi i / 256), i = 0..512. LSP cosines are always read from it at the truncated index
// (see CosineOf).
extern const float* const costab;
// 0.54 - 0.46 cos(2 pi n / 159), n = 0..159.
extern const float* const hamming_table;

// Bandwidth expansion of the predictor by the LSP root-loss count 0..4.
extern const float alpha[5];

// The five-split LSP vector quantiser: pairs (c0, c1) of LSP increments.
inline constexpr int kLspSplits = 5;
extern const int LSPVQSIZE[kLspSplits];  // 64, 128, 128, 64, 64
extern const float* const LSPVQ[kLspSplits];
extern const float LSPVQ0[64 * 2];
extern const float LSPVQ1[128 * 2];
extern const float LSPVQ2[128 * 2];
extern const float LSPVQ3[64 * 2];
extern const float LSPVQ4[64 * 2];

// Circular codebooks of the full and half rate, read as codebook[(128 - i + n) mod 128].
inline constexpr int kCodebookSize = 128;
extern const float CODEBOOK[kCodebookSize];
extern const float CODEBOOK_HALF[kCodebookSize];

// Codebook gain of k - 6 dB, k = 0..72.
inline constexpr int kGainTableSize = 73;
extern const float GA[kGainTableSize];
// Eighth-rate gain offsets in dB.
extern const int QG8[4];

// The pitch-filter half-sample interpolator over y[t-lag-4] .. y[t-lag+3].
extern const float hammsinctab[8];

// Filters: the quarter-rate noise filter (21 taps), the rate decision's band filters and
// decimation filter (17 taps each).
extern const float unv_filter[21];
extern const float rate_filt[2][17];
extern const float decimate_filter[17];

// Decoder concealment by the consecutive-erasure count 0..3.
extern const float ERA_LSP_DEC[4];
extern const float ERA_B_SAT[4];

// Rate decision: thresholds of band energy over band noise, [band][class][half, full];
// full-rate hangover frames by the low band's class; per-band noise floor.
extern const float THRESH_SNR[2][8][2];
extern const int hangover[8];
extern const float LOWEST_LEVEL[2];
extern const float dis_coef[5];

}  // namespace purevoice
