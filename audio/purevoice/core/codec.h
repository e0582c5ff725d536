// The PureVoice speech codec core: a code-excited linear-prediction coder for 8 kHz mono
// speech. Each 20 ms frame (160 samples) becomes one packet at one of four coded rates
// (eighth, quarter, half, full) or a blank packet, with the rates, packet sizes and bit
// layouts of the 13 kbit/s QCELP variable-rate coder; packets decode back to samples.
//
// Plain records and free functions, single precision throughout, no exceptions. The
// packet layer owns the records: it zero-fills them, calls
// initialize_encoder_and_decoder, then encoder / decoder once per frame, and
// free_encoder_and_decoder at the end. Speech is in the core's scale, nominally
// -8192 .. 8191 (a 16-bit sample divided by four).
//
// The encoder input is a 220-sample buffer: 60 samples kept from the previous call, then
// the 160 new ones. The spectral analysis looks at samples 60..219, the frame coded into
// the packet is samples 0..159, so coding lags the input by 60 samples. After each call
// the caller moves samples 160..219 to 0..59 and raises ENCODER_MEM::frame_count by one.
#pragma once

#include <cstdint>

namespace purevoice {

inline constexpr int kSampleRate = 8000;
inline constexpr int kFrameSize = 160;
inline constexpr int kLookahead = 60;
inline constexpr int kInputSize = kLookahead + kFrameSize;  // 220
inline constexpr int kLpcOrder = 10;
inline constexpr int kAutocorrelations = 18;  // R[0..17]
inline constexpr int kDataBytes = 34;         // data bytes after the rate byte
inline constexpr int kPackedBits = kDataBytes * 8;
inline constexpr int kMaxSubframes = 20;   // index arrays of a PACKET
inline constexpr int kPitchMemory = 150;   // past outputs a pitch filter keeps
inline constexpr int kImpulseLength = 20;  // taps of the truncated impulse response

// Modes: the coded rate of a frame, also the rate byte of its packet.
inline constexpr int kModeBlank = 0;
inline constexpr int kModeEighth = 1;
inline constexpr int kModeQuarter = 2;
inline constexpr int kModeHalf = 3;
inline constexpr int kModeFull = 4;
inline constexpr int kModeErasure = 14;
inline constexpr int kModeCount = 5;  // 0..4

inline constexpr int NUMBITS[kModeCount] = {0, 20, 54, 124, 266};  // data bits
inline constexpr int PITCHSF[kModeCount] = {2, 1, 4, 4, 4};        // pitch subframes
inline constexpr int CBSF[kModeCount] = {2, 1, 5, 4, 16};          // codebook subframes
inline constexpr int NUMCB[kModeCount] = {1, 1, 1, 1, 1};          // codebooks per subframe

// Bytes of a packed packet including its rate byte: 1, 4, 8, 17, 35 for modes 0..4, 1 for
// an erasure, 0 for a rate byte that is not a mode.
int PackedLength(int rate);
// True for a rate byte that decodes as itself (0..4 and the erasure 14).
bool IsValidRate(int rate);

// The settings shared with the packet layer, 15 32-bit fields in this order.
struct CODEC_CONTROL {
    int32_t min_mode;              // lowest mode the rate decision may choose (1)
    int32_t max_mode;              // highest (4)
    float target_rate;             // target average rate in kbit/s (14.4)
    float snr_target;              // initial full-rate SNR target in dB (10.0)
    float weighting;               // perceptual weighting factor gamma (0.78)
    int32_t postfilter;            // decoder post-filter on (1)
    int32_t out_pitch_excitation;  // decoder: output the pitch-filtered excitation (diagnostic)
    int32_t out_cb_excitation;     // decoder: output the codebook excitation (diagnostic)
    int32_t out_residual;          // encoder: output the frame's formant residual (diagnostic)
    int32_t out_cb_target;         // encoder: output the codebook-subframe errors (diagnostic)
    int32_t rate_reduction;        // rate-reduction setting 0..4
    int32_t no_voicing_test;       // disables the voicing test of the rate decision
    int32_t pitch_prefilter;       // decoder pitch pre-filter on (1)
    int32_t fractional_pitch;      // half-sample pitch lags allowed (1)
    int32_t samples_out;           // written by the decoder: samples of the last frame (160)
};
static_assert(sizeof(CODEC_CONTROL) == 60);

// The values the packet layer starts from.
CODEC_CONTROL DefaultControl();

// One frame between the core and the packet layer.
struct PACKET {
    int32_t mode;                       // 0..4, or 14 for an erasure
    uint8_t packed[1 + kDataBytes];     // rate byte, then the data bytes, most significant bit first
    int32_t lsp_index[kLpcOrder];       // eighth rate: one bit per LSP; else the five VQ indices
    int32_t min_lag_code;               // minimum lag - 16 (always 1)
    int32_t b_index[kMaxSubframes];     // pitch gain per pitch subframe (3 bits)
    int32_t lag_index[kMaxSubframes];   // pitch lag per pitch subframe (7 bits)
    int32_t G_index[kMaxSubframes];     // codebook gain per codebook subframe
    int32_t i_index[kMaxSubframes];     // codebook position per codebook subframe, sign-offset coded
    int32_t received_seed;              // first 16 data bits of a received eighth-rate packet
    int32_t encoder_seed;               // the encoder's eighth-rate noise seed, kept across frames
    int32_t s_index[kMaxSubframes];     // codebook sign per codebook subframe (1 = negative)
    int32_t frac_index[kMaxSubframes];  // 1 = half-sample lag, per pitch subframe
};

struct PITCH_PARAMS {
    int32_t min_lag;  // 17
    int32_t max_lag;  // 143
    float b;          // pitch gain
    int32_t lag;
    int32_t frac;  // 0 whole lag, 2 half-sample lag (quarter samples)
    int32_t b_index;
    int32_t lag_index;
    int32_t frac_index;
};

struct CB_PARAMS {
    float G;    // signed codebook gain
    int32_t i;  // codebook position 0..127
    int32_t G_index;
    int32_t i_index;
    int32_t sign_index;
    int32_t seed;  // 16-bit noise seed (eighth and quarter rate, first record of a block)
};

// y[t] = x[t] + sum a[k] y[t-k]; memory holds the last outputs, newest first.
struct POLE_FILTER {
    int32_t order;
    float* memory;
    float* coeffs;  // a[1..order]
};

// y[t] = x[t] + sum b[k] x[t-k]; memory holds the last inputs, newest first.
struct ZERO_FILTER {
    int32_t order;
    float* memory;
    float* coeffs;  // b[1..order]
};

// y[t] = sum over k < taps of c[k] x[t-k]; memory holds the last taps-1 inputs, newest first.
struct FIR_FILTER {
    int32_t taps;
    float* memory;
    float* coeffs;
};

// y[t] = x[t] + b d[t], d the output delayed by lag (frac 0) or lag + 1/2 (frac 2).
struct PITCH_FILTER {
    int32_t lag;
    float* memory;  // past outputs, oldest first; memory[memory_length - 1] is the newest
    float b;
    int32_t memory_length;  // 150
    int32_t frac;
};

struct DECODER_MEM {
    int32_t standalone;  // 1 for a decoder, 0 for the encoder's own copy
    int32_t prev_mode;
    float lsp_memory[kLpcOrder];     // LSP predictor memory (reconstruction minus bias)
    float prev_lsp[kLpcOrder];       // last frame's final LSPs
    float gain_history[3];           // last three codebook gains in dB
    POLE_FILTER synthesis;           // 1/A(z)
    POLE_FILTER weighted_synthesis;  // 1/A(z/gamma): the encoder's copy only
    PITCH_FILTER pitch_synthesis;
    PITCH_FILTER pitch_prefilter;
    ZERO_FILTER postfilter_num;
    POLE_FILTER postfilter_den;
    FIR_FILTER noise_filter;  // the 21-tap quarter-rate noise filter
    POLE_FILTER tilt;
    float postfilter_gain;
    int32_t eighth_run;   // consecutive eighth-rate frames
    int32_t erasure_run;  // consecutive erasures, 0..3
    int32_t prev_lag;
    float prev_b;
    int32_t prev_frac;
    float prev_G;                 // last codebook gain (absolute)
    int32_t gain_history_int[2];  // last two codebook gains in whole dB, newest last
    int32_t erasure_seed;         // 16-bit
    float* weighted_output;       // encoder's copy: the weighted synthesis of the last block
};

// The rate decision's state (both stages).
struct RATE_STATE {
    float band_ac[2][17];      // autocorrelations of the two band filters
    float band_energy[2];      // E_b of the current frame
    float smoothed_energy[2];  // S_b
    float signal_level[2];     // P_b
    float noise_level[2];      // N_b
    int32_t snr_class[2];      // C_b, 0..7
    int32_t low_corr_run;
    int32_t high_corr_run;
    int32_t speech_seen;
    int32_t full_run;        // R
    int32_t hangover_count;  // H
    int32_t hangover_active;
    int32_t prev_mode1;  // previous first-stage mode
    // Frame features and their previous values.
    float correlation;  // normalised correlation c of the decimated residual
    float prev_correlation;
    int32_t z;  // the integer feature of the voicing test, always 0
    int32_t prev_z;
    float prediction_gain;  // this frame's PG in dB
    float smoothed_pg;
    float pg_drop;
    float prev_lsp[kLpcOrder];  // unquantised LSPs of the last frame
    float smoothed_lsp_change;
    float prev_r0;
    float long_term_energy;  // L in dB
    float decimated[60];     // decimated-residual history
    FIR_FILTER decimator;    // 17 taps
    // Rate control.
    float snr_target;
    float target_rate;
    float average_rate;
    int32_t window;      // frames left in the statistics window
    int32_t full_below;  // mode-4 frames with the last SNR at or below the target
    int32_t full_above;
    int32_t half_below;
    int32_t half_above;
    int32_t quarter_count;
    int32_t below_bins[4];
    int32_t above_bins[4];
};

struct ENCODER_MEM {
    RATE_STATE rate;
    float prev_lsp[kLpcOrder];    // last frame's quantised LSPs
    float lsp_memory[kLpcOrder];  // LSP predictor memory
    float gain_history[3];
    int32_t gain_history_int[2];
    DECODER_MEM dec;                     // the encoder's own decoder (standalone 0)
    ZERO_FILTER highpass_zero;           // input filter: 1 - 2 z^-1 + z^-2
    POLE_FILTER highpass_pole;           // and 1/(1 - 1.88 z^-1 + 0.8836 z^-2)
    ZERO_FILTER residual_filter;         // A(z) of the target computation
    POLE_FILTER weighting_filter;        // 1/A(z/gamma) of the target computation
    float target_energy[kMaxSubframes];  // pitch-target energy per codebook subframe
    float error_energy[kMaxSubframes];   // final-error energy per codebook subframe
    float frame_snr;                     // SNR of the last frame in dB (initially 1.0)
    int32_t eighth_hysteresis;
    int32_t root_loss;  // 0..4
    float last_good_lsp[kLpcOrder];
    int32_t frame_count;  // raised by the caller after every encoder call
    int32_t vector_unit;  // use the vector search kernels
    float* cb_filtered;   // codebook search cache: filtered code vectors
    float* cb_energy;     // and their energies, valid within one pitch subframe
};

// Either state may be null. Allocates every filter's storage, sets the initial values and
// the encoder's vector-unit flag. 0, or -108 when storage could not be had (nothing is
// left allocated then).
int initialize_encoder_and_decoder(ENCODER_MEM* encoder_state, DECODER_MEM* decoder_state,
                                   const CODEC_CONTROL* control);
// Releases what initialisation allocated; either may be null. Safe on zero-filled records.
void free_encoder_and_decoder(ENCODER_MEM* encoder_state, DECODER_MEM* decoder_state);

// Codes one frame: input is the 220-sample buffer (its last 160 samples are high-pass
// filtered in place), packet is filled completely (packed bytes included), output gets
// 160 samples of the encoder's own decoded speech (or a diagnostic signal). 0 on success.
int encoder(float* input, PACKET* packet, CODEC_CONTROL* control, ENCODER_MEM* state, float* output);
// Decodes the packed bytes of packet (its rate byte decides the mode) into 160 samples;
// packet->mode is left as decoded (14 for a concealed frame). 0 on success.
int decoder(float* output, PACKET* packet, CODEC_CONTROL* control, DECODER_MEM* state);

// Packing between the index arrays and the packed bytes.
void pack_frame(int mode, PACKET* packet);
void unpack_frame(PACKET* packet);
void clear_packet_params(PACKET* packet);
void pack_lpc(int mode, const int32_t* lsp_indices, PACKET* packet);
void unpack_lpc(int mode, const PACKET* packet, int32_t* lsp_indices);
void pack_pitch(int mode, const PITCH_PARAMS* pitch, PACKET* packet);
void unpack_pitch(int mode, const PACKET* packet, PITCH_PARAMS* pitch);
void pack_cb(int mode, const CB_PARAMS* cb, PACKET* packet, int codebook_subframe, int pitch_subframe);
void unpack_cb(int mode, const PACKET* packet, CB_PARAMS* cb, int codebook_subframe, int pitch_subframe);
// The 16-bit noise seed of a quarter-rate frame, from its packed LSP bits.
int32_t quarter_rate_seed(const PACKET* packet);

}  // namespace purevoice
