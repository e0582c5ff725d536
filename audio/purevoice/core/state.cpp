// Initialisation and release of the encoder and decoder states.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/filters.h"
#include "audio/purevoice/core/quantizers.h"
#include "audio/purevoice/core/search_kernels.h"
#include "audio/purevoice/core/tables.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/settings/settings.h"

namespace purevoice {

namespace {

constexpr SInt32 kGestaltVectorUnit = 0x10;

// Gives the filters their memory and starting values. The weighted synthesis filter and its output
// buffer exist only in the copy inside an encoder. With standalone set, weighted_output is not
// written here although FreeDecoder frees it, so it must be null on entry.
bool InitDecoder(DECODER_MEM* d, bool standalone) {
    d->standalone = standalone ? 1 : 0;
    bool ok = alloc_filter(&d->synthesis, kLpcOrder);
    if (!standalone) {
        // The allocation stands left of && so that it runs even after an earlier one has failed;
        // swapping the operands would skip it.
        ok = alloc_filter(&d->weighted_synthesis, kLpcOrder) && ok;
        d->weighted_output = static_cast<float*>(std::calloc(kFrameSize, sizeof(float)));
        ok = d->weighted_output != nullptr && ok;
    }
    ok = alloc_filter(&d->pitch_synthesis, kPitchMemory) && ok;
    ok = alloc_filter(&d->pitch_prefilter, kPitchMemory) && ok;
    ok = alloc_filter(&d->postfilter_num, kLpcOrder) && ok;
    ok = alloc_filter(&d->postfilter_den, kLpcOrder) && ok;
    ok = alloc_filter(&d->noise_filter, 21) && ok;
    ok = alloc_filter(&d->tilt, 1) && ok;
    if (!ok) return false;
    // The byte count comes from the table, so the table must not outgrow the coefficients
    // allocated for order 21.
    std::memcpy(d->noise_filter.coeffs, unv_filter, sizeof unv_filter);
    d->tilt.coeffs[0] = -0.3f;
    for (int k = 0; k < kLpcOrder; ++k)
        d->prev_lsp[k] = LspBias(k);
    d->prev_G = 1.0f;
    d->postfilter_gain = 1.0f;
    return true;
}

// Serves both kinds of decoder, and also one whose setup stopped halfway. The state structure
// itself stays with the caller.
void FreeDecoder(DECODER_MEM* d) {
    free_filter(&d->synthesis);
    free_filter(&d->weighted_synthesis);
    free_filter(&d->pitch_synthesis);
    free_filter(&d->pitch_prefilter);
    free_filter(&d->postfilter_num);
    free_filter(&d->postfilter_den);
    free_filter(&d->noise_filter);
    free_filter(&d->tilt);
    std::free(d->weighted_output);
    d->weighted_output = nullptr;
}

// The vector-unit flag from the system's answer; a failed query means none.
int VectorUnitFlag() {
    SInt32 answer = 0;
    if (Gestalt(FourCC("ppcf"), &answer) != kErrNone) {
        std::fputs("don't have vector unit\n", stdout);
        return 0;
    }
    // Reduces the masked bit to 0 or 1: an answer of 0x13 has bit 0x10 set and gives 1, while 0x03
    // gives 0.
    return (answer & kGestaltVectorUnit) ? 1 : 0;
}

// Builds the embedded decoder first, then the encoder's own filters and search buffers, and writes
// starting values only once every allocation has succeeded. It releases nothing on failure;
// initialize_encoder_and_decoder does that.
bool InitEncoder(ENCODER_MEM* e, const CODEC_CONTROL* control) {
    bool ok = InitDecoder(&e->dec, false);
    ok = alloc_filter(&e->highpass_zero, 2) && ok;
    ok = alloc_filter(&e->highpass_pole, 2) && ok;
    ok = alloc_filter(&e->residual_filter, kLpcOrder) && ok;
    ok = alloc_filter(&e->weighting_filter, kLpcOrder) && ok;
    ok = alloc_filter(&e->rate.decimator, 17) && ok;
    // FilteredSize rounds the vector count up to a multiple of four, so the padding lanes written
    // by the codebook filter have room. The 40 is the longest vector the kernels handle.
    e->cb_filtered = static_cast<float*>(std::calloc(FilteredSize(kCodebookSize, 40), sizeof(float)));
    e->cb_energy = static_cast<float*>(std::calloc(kCodebookSize, sizeof(float)));
    ok = e->cb_filtered != nullptr && e->cb_energy != nullptr && ok;
    if (!ok) return false;

    // The numerator 1 - 2/z + 1/z^2 is (1 - 1/z) squared, a double zero at DC that removes any
    // constant offset.
    e->highpass_zero.coeffs[0] = -2.0f;
    e->highpass_zero.coeffs[1] = 1.0f;
    // These are feedback weights, 1.88 = 2 x 0.94 and -0.8836 = -(0.94 x 0.94), which put a double
    // pole at 0.94. It lies inside the unit circle, so the filter is stable, and close enough to
    // the zeros to confine the cut to low frequencies.
    e->highpass_pole.coeffs[0] = 1.88f;
    e->highpass_pole.coeffs[1] = -0.8836f;
    std::memcpy(e->rate.decimator.coeffs, decimate_filter, sizeof decimate_filter);
    for (int k = 0; k < kLpcOrder; ++k) {
        e->prev_lsp[k] = LspBias(k);
        // Evenly spaced and rising, 0.1, 0.2, 0.3 and so on, so the first frame already has an
        // ordered set to fall back on.
        e->last_good_lsp[k] = 0.1f * static_cast<float>(k + 1);
        e->rate.prev_lsp[k] = LspBias(k);
    }
    e->frame_snr = 1.0f;

    RATE_STATE& r = e->rate;
    // Autocorrelation of each band filter's 17 taps, worked out once because the taps are
    // constant. Lag k sums 17 - k products: lag 0 is the sum of the squared taps, lag 16 the
    // single product of the first and last.
    for (int b = 0; b < 2; ++b) {
        for (int k = 0; k < 17; ++k) {
            float acc = 0.0f;
            for (int j = 0; j + k < 17; ++j)
                acc += rate_filt[b][j] * rate_filt[b][j + k];
            r.band_ac[b][k] = acc;
        }
        r.noise_level[b] = 5059644.0f;
    }
    r.smoothed_energy[0] = r.signal_level[0] = 3.2e6f;
    r.smoothed_energy[1] = r.signal_level[1] = 320000.0f;
    r.hangover_count = 10;
    r.prev_mode1 = kModeEighth;
    // Without a control record, these fallbacks equal the values in DefaultControl; change both
    // together.
    r.snr_target = control != nullptr ? control->snr_target : 10.0f;
    r.target_rate = control != nullptr ? control->target_rate : 14.4f;
    // Starting the average at the target means the first frames see no rate error to correct.
    r.average_rate = r.target_rate;
    r.window = 400;
    e->vector_unit = VectorUnitFlag();
    return true;
}

}  // namespace

CODEC_CONTROL DefaultControl() {
    // The empty braces zero every field that is not assigned below.
    CODEC_CONTROL c{};
    c.min_mode = kModeEighth;
    c.max_mode = kModeFull;
    c.target_rate = 14.4f;
    c.snr_target = 10.0f;
    c.weighting = 0.78f;
    c.postfilter = 1;
    c.pitch_prefilter = 1;
    c.fractional_pitch = 1;
    c.samples_out = kFrameSize;
    return c;
}

// Either pointer may be null to set up just the other side. The result is 0 or kErrMemFull. On
// failure both states are released, including an encoder whose setup never began because the
// decoder's failed, so its buffer pointers must be null or valid on entry.
int initialize_encoder_and_decoder(ENCODER_MEM* encoder_state, DECODER_MEM* decoder_state,
                                   const CODEC_CONTROL* control) {
    bool ok = true;
    if (decoder_state != nullptr) ok = InitDecoder(decoder_state, true);
    if (ok && encoder_state != nullptr) ok = InitEncoder(encoder_state, control);
    if (!ok) {
        free_encoder_and_decoder(encoder_state, decoder_state);
        return kErrMemFull;
    }
    return 0;
}

void free_encoder_and_decoder(ENCODER_MEM* encoder_state, DECODER_MEM* decoder_state) {
    if (decoder_state != nullptr) FreeDecoder(decoder_state);
    if (encoder_state != nullptr) {
        FreeDecoder(&encoder_state->dec);
        free_filter(&encoder_state->highpass_zero);
        free_filter(&encoder_state->highpass_pole);
        free_filter(&encoder_state->residual_filter);
        free_filter(&encoder_state->weighting_filter);
        free_filter(&encoder_state->rate.decimator);
        std::free(encoder_state->cb_filtered);
        std::free(encoder_state->cb_energy);
        // Cleared so that a second release passes null to std::free, which does nothing.
        encoder_state->cb_filtered = nullptr;
        encoder_state->cb_energy = nullptr;
    }
}

}  // namespace purevoice
