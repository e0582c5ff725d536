// CABAC context initialisation: the (m, n) pairs of every ctxIdx 0-459 for I and SI slices
// and for the three models of P, SP and B slices, and the per-slice set-up of the contexts
// from the slice QP.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/cabac_engine.h"

namespace h264 {

struct CabacInitPair {
    int8_t m;
    int8_t n;
};

// Per-element tables, in ctxIdx order within each (models outermost where there are three).
extern const CabacInitPair init_m_n_from_ctx_0_to_10[11];
extern const CabacInitPair init_m_n_from_ctx_11_to_23[3][13];
extern const CabacInitPair init_m_n_from_ctx_24_to_39[3][16];
extern const CabacInitPair init_m_n_from_ctx_40_to_53[3][14];
extern const CabacInitPair init_m_n_from_ctx_54_to_59[3][6];
extern const CabacInitPair init_m_n_from_ctx_60_to_69[10];
extern const CabacInitPair INIT_MB_AFF_I[3];
extern const CabacInitPair INIT_MB_AFF_P[3][4];  // the fourth pair of each model is not used
extern const CabacInitPair INIT_CBP_I[12];
extern const CabacInitPair INIT_CBP_P[3][12];
extern const CabacInitPair INIT_BCBP_I[20];
extern const CabacInitPair INIT_BCBP_P[3][20];
extern const CabacInitPair INIT_MAP_I[61];
extern const CabacInitPair INIT_MAP_P[3][61];
extern const CabacInitPair INIT_LAST_I[61];
extern const CabacInitPair INIT_LAST_P[3][61];
extern const CabacInitPair INIT_ONE_I[49];
extern const CabacInitPair INIT_ONE_P[3][49];
extern const CabacInitPair INIT_FLD_MAP_I[61];
extern const CabacInitPair INIT_FLD_MAP_P[3][61];
extern const CabacInitPair INIT_FLD_LAST_I[61];
extern const CabacInitPair INIT_FLD_LAST_P[3][61];
extern const CabacInitPair init_m_n_I_Slice_from_ctx_399_to_401[3];
extern const CabacInitPair init_m_n_PB_Slice_from_ctx_399_to_401[3][3];
extern const CabacInitPair init_m_n_I_Slice_from_ctx_402_to_459[58];
extern const CabacInitPair init_m_n_PB_Slice_from_ctx_402_to_459[3][58];

// ctxIdx 70-398 in ctxIdx order (pair k for ctxIdx 70 + k), made from the tables above when
// the program is built; ctxIdx 276 (end_of_slice_flag, coded with the terminating bin) is (0, 0).
inline constexpr int kMergedFirst = 70;
inline constexpr int kMergedCount = 329;
extern const CabacInitPair (&init_m_n_I_Slice_from_ctx_70_to_398)[kMergedCount];
extern const CabacInitPair (&init_m_n_PB_Slice_from_ctx_70_to_398)[3][kMergedCount];

// The (m, n) pair of ctxIdx for an intra slice (model ignored) or for model 0-2.
CabacInitPair CabacInitPairFor(int intra, int cabac_init_idc, int ctxIdx);

// One context from its pair and the slice QP (taken as it stands, no clip).
BiContextType CabacContextFromPair(CabacInitPair p, int qp);

// Sets the contexts of a slice: intra is 1 for I and SI slices (which leave ctxIdx 11-59 as
// they were and ignore cabac_init_idc), 0 for the others, whose cabac_init_idc must be 0-2.
void init_contexts(int intra, int cabac_init_idc, int qp, BiContextType* contexts);

}  // namespace h264
