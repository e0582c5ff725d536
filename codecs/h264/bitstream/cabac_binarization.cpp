/*
 * Turns ref_idx, mb_qp_delta, level magnitudes and mvd components into CABAC bins and back. Most
 * decoders run a shared template from the header on a local copy of the engine, then write that
 * copy back to the environment. The encoders mirror those templates bin for bin, so a context
 * index or prefix length changed on one side must change on the other.
 */
#include "codecs/h264/bitstream/cabac_binarization.h"

namespace h264 {

namespace {

bool Overrun(const DecodingEnvironment* env) {
    return AE_DecodeOverrun(env);
}

int DecodeUnary(NonOptCabacDecInfo* d, int first, int second, int rest, int maxValue) {
    CabacLocalEngine e(&d->env);
    const int value = detail::DecodeUnaryWith(e, d->contexts, first, second, rest, maxValue);
    // Needed on failure too: the bins read so far live only in the local engine until this call.
    e.Write();
    return value;
}

void EncodeUnary(CABACCompInfo* e, int first, int second, int rest, unsigned value) {
    // The pass with i == value codes the closing zero, so value 2 gives 1, 1, 0 with contexts
    // first, second, rest.
    for (unsigned i = 0; i <= value; ++i) {
        const int ctx = i == 0 ? first : i == 1 ? second : rest;
        AE_EncodeDecision(&e->env, i < value ? 1 : 0, &e->contexts[ctx]);
    }
}

// The prefix's ones and its closing zero, then the k-bit suffix, up to 8 bypass bins a step.
void EncodeExpGolombBypass(EncodingEnvironment* env, unsigned value, unsigned k) {
    unsigned ones = 0;
    // Value 5 with k = 0 leaves ones = 2, k = 2 and value 2: prefix 110, suffix 10.
    while (value >= (1u << k)) {
        value -= 1u << k;
        ++k;
        ++ones;
    }
    for (; ones >= 8; ones -= 8)
        AE_EncodeBypassBins(env, 0xFF, 8);
    AE_EncodeBypassBins(env, ((1u << ones) - 1) << 1, ones + 1);
    for (; k > 8; k -= 8)
        AE_EncodeBypassBins(env, value >> (k - 8), 8);
    AE_EncodeBypassBins(env, value, k);
}

}  // namespace

int RefIdx_AE_Decode(NonOptCabacDecInfo* d, int inc) {
    return DecodeUnary(d, 54 + inc, 58, 59, kMaxRefIdxValue);
}

void RefIdx_AE_Encode(CABACCompInfo* e, int inc, unsigned value) {
    EncodeUnary(e, 54 + inc, 58, 59, value);
}

int MbQpDelta_AE_Decode(NonOptCabacDecInfo* d, int inc, int* delta) {
    CabacLocalEngine e(&d->env);
    const int status = detail::DecodeQpDeltaWith(e, d->contexts, inc, delta);
    e.Write();
    return status;
}

void MbQpDelta_AE_Encode(CABACCompInfo* e, int inc, int delta) {
    // Inverse of the decoder's mapping: delta 3 gives code 5, -3 gives 6, 0 gives 0.
    const unsigned k = delta > 0 ? static_cast<unsigned>(2 * delta - 1) : static_cast<unsigned>(-2 * delta);
    EncodeUnary(e, 60 + inc, 62, 63, k);
}

int unary_exp_golomb_level_decode(DecodingEnvironment* env, BiContextType* ctx) {
    int ones = 0;
    // The count is tested first, so after 13 ones no further context bin is read.
    while (ones < 13 && AE_DecodeDecision(env, ctx))
        ++ones;
    if (ones < 13) return Overrun(env) ? kCabacBadBins : ones;
    return unary_exp_golomb_level_suffix_decode(env);
}

int unary_exp_golomb_level_suffix_decode(DecodingEnvironment* env) {
    CabacLocalEngine e(env);
    // The limit leaves room for the 13 added below, keeping the result within kMaxLevelRest.
    const int suffix = detail::DecodeExpGolombBypassWith(e, 0, kMaxLevelRest - 13);
    e.Write();
    return suffix < 0 ? kCabacBadBins : 13 + suffix;
}

void unary_exp_golomb_level_encode(EncodingEnvironment* env, BiContextType* ctx, unsigned rest) {
    const unsigned prefix = rest < 13 ? rest : 13;
    for (unsigned i = 0; i < prefix; ++i)
        AE_EncodeDecision(env, 1, ctx);
    // Thirteen ones need no closing zero; rest 15 sends them and then the suffix for 2, bins 101.
    if (rest < 13) {
        AE_EncodeDecision(env, 0, ctx);
        return;
    }
    EncodeExpGolombBypass(env, rest - 13, 0);
}

int Mvd_AE_Decode(NonOptCabacDecInfo* d, int base, int inc, int* mvd) {
    CabacLocalEngine e(&d->env);
    const int status = detail::DecodeMvdWith(e, d->contexts, base, inc, mvd);
    e.Write();
    return status;
}

void Mvd_AE_Encode(CABACCompInfo* e, int base, int inc, int mvd) {
    EncodingEnvironment* env = &e->env;
    const unsigned magnitude = static_cast<unsigned>(mvd < 0 ? -mvd : mvd);
    // Zero is a single bin, with no sign.
    if (magnitude == 0) {
        AE_EncodeDecision(env, 0, &e->contexts[base + inc]);
        return;
    }
    AE_EncodeDecision(env, 1, &e->contexts[base + inc]);
    const unsigned prefix = magnitude < 9 ? magnitude : 9;
    for (unsigned i = 1; i < prefix; ++i)
        AE_EncodeDecision(env, 1, &e->contexts[base + (i < 4 ? i + 2 : 6)]);
    // The closing zero takes the context of the next prefix bin: magnitude 2 ends with base + 4.
    if (magnitude < 9) {
        AE_EncodeDecision(env, 0, &e->contexts[base + (prefix < 4 ? prefix + 2 : 6)]);
    } else {
        EncodeExpGolombBypass(env, magnitude - 9, 3);
    }
    AE_EncodeBypass(env, mvd < 0 ? 1 : 0);
}

}  // namespace h264
