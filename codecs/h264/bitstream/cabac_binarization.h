// The CABAC binarizations shared by the macroblock-layer readers and writers: the unary
// codes of ref_idx and mb_qp_delta, the level magnitudes (a truncated unary prefix of 14
// with an order-0 Exp-Golomb suffix) and the mvd components (a prefix of 9 with an order-3
// suffix and a sign). The context increments of the first bin come from the callers.
//
// Every reader is bounded by the largest value its syntax allows (ref_idx 31, mb_qp_delta
// code number 52, levels and mvds held in 16 bits) and fails with -1 once that is passed
// or the engine has read past the end of the slice data, so corrupt data cannot make a
// reader run on.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/cabac_engine.h"

namespace h264 {

inline constexpr int kCabacBadBins = -1;
inline constexpr int kMaxRefIdxValue = 31;
inline constexpr int kMaxQpDeltaCode = 52;
// Largest coeff_abs_level_minus1 minus 1 that unary_exp_golomb_level_decode returns
// (a magnitude of 32767 at most).
inline constexpr int kMaxLevelRest = 32767 - 2;
inline constexpr int kMaxAbsMvd = 32767;

// ref_idx: b0 with ctx 54 + inc, b1 ctx 58, the rest ctx 59; the count of 1 bins.
int RefIdx_AE_Decode(NonOptCabacDecInfo* d, int inc);
void RefIdx_AE_Encode(CABACCompInfo* e, int inc, unsigned value);

// mb_qp_delta: b0 with ctx 60 + inc, b1 ctx 62, the rest ctx 63; the unary code number k
// mapped to (k + 1) / 2, negative for even k. *delta gets the value; returns 0 or -1.
int MbQpDelta_AE_Decode(NonOptCabacDecInfo* d, int inc, int* delta);
void MbQpDelta_AE_Encode(CABACCompInfo* e, int inc, int delta);

// The bins of a level magnitude after its first bin (which was 1): up to 13 bins with ctx,
// then, after 13 ones, an order-0 Exp-Golomb suffix in bypass bins. Returns the number
// of 1 bins before the first 0 (13 plus the suffix), the magnitude being 2 plus it.
int unary_exp_golomb_level_decode(DecodingEnvironment* env, BiContextType* ctx);
// The Exp-Golomb suffix alone, after the 13 ones: 13 plus the suffix, or -1.
int unary_exp_golomb_level_suffix_decode(DecodingEnvironment* env);
void unary_exp_golomb_level_encode(EncodingEnvironment* env, BiContextType* ctx, unsigned rest);

// One mvd component: the first bin with ctx first (40 or 47 plus the increment), then
// ctx base + 3, + 4, + 5 and + 6 for bins 1, 2, 3 and 4-8 (base 40 or 47), an order-3
// Exp-Golomb suffix in bypass bins after nine ones, and a bypass sign bin for non-zero
// values. *mvd gets the value; returns 0 or -1.
int Mvd_AE_Decode(NonOptCabacDecInfo* d, int base, int inc, int* mvd);
void Mvd_AE_Encode(CABACCompInfo* e, int base, int inc, int mvd);

// The same decoders on an engine held in locals (CabacLocalEngine), for readers that take
// several elements through one engine; `contexts` is the decoder's context array.
namespace detail {

// Unary code with three contexts (first, second, the rest); -1 past maxValue or the end.
template <class Engine>
inline int DecodeUnaryWith(Engine& e, BiContextType* contexts, int first, int second, int rest,
                           int maxValue) {
    if (!e.Decision(&contexts[first])) return 0;
    int value = 1;
    BiContextType* ctx = &contexts[second];
    while (e.Decision(ctx)) {
        ctx = &contexts[rest];
        if (++value > maxValue || e.Overrun()) return kCabacBadBins;
    }
    return e.Overrun() ? kCabacBadBins : value;
}

// Exp-Golomb suffix of order k in bypass bins; -1 once the value would pass maxValue.
template <class Engine>
inline int DecodeExpGolombBypassWith(Engine& e, unsigned k, int maxValue) {
    int64_t value = 0;
    while (e.Bypass()) {
        value += int64_t{1} << k;
        ++k;
        if (value > maxValue || k > 30 || e.Overrun()) return kCabacBadBins;
    }
    int64_t tail = 0;
    while (k--)
        tail = (tail << 1) | e.Bypass();
    value += tail;
    if (value > maxValue || e.Overrun()) return kCabacBadBins;
    return static_cast<int>(value);
}

// One mvd component with contexts base (40 or 47) onwards and first-bin increment inc.
template <class Engine>
[[gnu::always_inline]] inline int DecodeMvdWith(Engine& e, BiContextType* contexts, int base, int inc, int* mvd) {
    BiContextType* ctx = &contexts[base];
    int magnitude = 0;
    if (e.Decision(ctx + inc)) {
        magnitude = 1;
        while (magnitude < 9) {
            if (!e.Decision(ctx + (magnitude < 4 ? magnitude + 2 : 6))) break;
            ++magnitude;
        }
        if (magnitude == 9) {
            const int suffix = DecodeExpGolombBypassWith(e, 3, kMaxAbsMvd - 9);
            if (suffix < 0) return kCabacBadBins;
            magnitude += suffix;
        }
        if (e.Bypass()) magnitude = -magnitude;
    }
    if (e.Overrun()) return kCabacBadBins;
    *mvd = magnitude;
    return 0;
}

// mb_qp_delta: its value (*delta) from the unary code; 0 or -1.
template <class Engine>
inline int DecodeQpDeltaWith(Engine& e, BiContextType* contexts, int inc, int* delta) {
    const int k = DecodeUnaryWith(e, contexts, 60 + inc, 62, 63, kMaxQpDeltaCode);
    if (k < 0) return kCabacBadBins;
    *delta = (k & 1) ? (k + 1) / 2 : -(k / 2);
    return 0;
}

template <class Engine>
inline int DecodeRefIdxWith(Engine& e, BiContextType* contexts, int inc) {
    return DecodeUnaryWith(e, contexts, 54 + inc, 58, 59, kMaxRefIdxValue);
}

}  // namespace detail

}  // namespace h264
