// The mode decision's state of one slice worker: the settings that steer each macroblock's
// choice of coding, copied once from the parameter record, and a block of pre-built
// candidate codings (one MbMode per intra 16x16 mode, intra 8x8, intra 4x4, P skip, each P
// shape, B direct, B skip, each B macroblock type), with the per-slice selections and the
// binding of a chosen candidate to the macroblock. Also the state the trial coding saves at
// the start of a macroblock (trial_coding.h).
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/residual_coeff.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/encoder/mb/rd_cost.h"
#include "codecs/h264/encoder/params.h"
#include "codecs/h264/recon/lossify.h"

namespace h264 {

struct PicParamSet;
struct SliceHeader;
struct MacroBlockClassFrame;
namespace moest {
struct MoEstFastRefinementPerMb;
}

// The index of a record that was not built.
inline constexpr int32_t kNoModeIndex = 99999;
// Room of the motion-cost-sorted candidate list.
inline constexpr int kRdCandidateSlots = 24;
// Slots of the intra array, whatever is built.
inline constexpr int kIntraModeSlots = 6;

// The B mb_type values in the order their records are built: the 16x16 types, then 16x8,
// then 8x16, the pure list 0, list 1 and bi-predictive types of each shape first.
extern const uint8_t inter_b_mb_type_in_shape_order[21];

// One candidate coding of a macroblock.
struct MbMode {
    uint32_t usable;  // may be tried for the current macroblock
    uint8_t builtType;        // mb_type within its class as the record was built
    uint8_t builtTransform8x8;
    MacroBlockHeader header;
    MbPredInfo predInfo;
    double lambda;
    double complexityWeight;
    MacroBlockContext ctx;
    BiPartSrcDescriptor parts[16];  // the storage ctx's motion is bound to
    uint16_t* sadStore[2];          // the record's SAD stores when the search method is 1
    LumaPossibility luma;
    ResidualCoeff residualCoeff;
    ChromaPossibility* chromaPoss;
    RdCost rdCost;
    alignas(16) uint8_t reconLuma[256];
    alignas(16) uint8_t reconChroma[128];  // 8 rows of 16, Cb and Cr alternating
};

// The intra chroma trial of the current macroblock: the better of two slots.
struct ChromaPossibilities {
    int32_t best;
    ChromaPossibility slots[2];
};

// The writer's position saved at the start of a macroblock.
struct SavedBitStreamPosition {
    uint8_t* cur;
    uint32_t cache;
    uint8_t bitPos;
};

struct ModeDecision {
    uint16_t lambdaCap;
    uint16_t stillBias;
    int32_t intraDecisionMethod;
    int32_t motionSearchMethod;
    uint8_t intra16x16Only;
    uint8_t intra8x8Only;
    uint8_t intra4x4Only;
    uint8_t p16x16Only;
    uint8_t transform8x8Only;
    uint8_t pSkipAllowed;
    uint8_t p8x8Allowed;
    uint8_t b16x16Only;
    uint8_t bSkipAllowed;
    uint8_t bDirectAllowed;
    uint8_t b8x8Allowed;
    uint8_t pNoSub8x8;
    uint8_t bNoSub8x8;
    uint8_t slice8x8Allowed;
    int32_t bExcludedPredMode;  // 4 list 0, 5 list 1, 6 bi-predictive, 0 nothing excluded
    uint8_t pInterOnly;
    uint8_t bInterOnly;
    uint8_t intraOnly;
    uint8_t intraOnlyDefault;
    uint8_t skipOnlySlice;
    uint8_t skipNxNWhenFlat;
    uint8_t intraSkipHeuristic;
    uint8_t sub8x8Strategy;
    uint8_t earlySkipMode;
    uint8_t dropLargeSkip;
    int32_t rdCandidateCount;  // at most kRdCandidateSlots
    int32_t pSkipIndex, bSkipIndex, bDirectIndex;
    int32_t sliceSkipIndex;
    int32_t p8x8Index, b8x8Index;
    int32_t slice8x8Index;
    int32_t p8x8AllIndex, b8x8AllIndex;
    int32_t slice8x8AllIndex;
    int32_t pFirstSearchedIndex, bFirstSearchedIndex;
    int32_t sliceFirstSearchedIndex;
    int32_t intraCount, pCount, bCount;
    int32_t recordCount;
    MbMode* records;
    MbMode* intraModes;
    MbMode* pModes;
    MbMode* bModes;
    MbMode* chosenMode;
    uint8_t intraCostWeight, interCostWeight;
    uint8_t trialCoding;
    uint16_t* sadStores[2];  // null: the motion search keeps no SAD store of its own yet
    ChromaPossibilities chromaPossibilities;
    uint8_t constrainedIntraPred;
    uint32_t rdCandIndex[kRdCandidateSlots];
    uint32_t rdCandCost[kRdCandidateSlots];
    alignas(16) uint8_t srcLuma[256];
    alignas(16) uint8_t srcChroma[128];
    uint32_t meWindowParam;
    uint32_t meCentreParam;
    BitStream* bitstream;
    SavedBitStreamPosition* savedBitstream;  // points to savedPosition
    SavedBitStreamPosition savedPosition;
    CABACCompInfo savedCabac;
    CABACSEInfo* cabacCtxRefs[3];  // left, upper (null when unavailable), own
    uint32_t savedCabacBits;
    moest::MoEstFastRefinementPerMb* searchPattern;
    uint8_t transform8x8;
    uint8_t fasterDecision;
    void* fasterBlock;
    // The level's limit on the spread of small partitions' vectors (CheckForMaxSubMbRectSize).
    int32_t profileIdc, levelIdc;
    uint32_t maxSubMbRectSize;
    // Per slice: the picture's coarse motion analysis was made for it (the gates read it).
    uint8_t coarseMotion;
    // Per slice: the picture's macroblock classes (null when not classified), which the fast
    // intra decision's pre-filter reads.
    const MacroBlockClassFrame* classFrame;
    // Per slice, P slices only (else mode 0): intra refresh forces intra coding of the
    // macroblock at refreshAddress (mode 1), also of refreshAddress + refreshHalf (mode 3), or
    // of the macroblocks of the refresh list (mode 2).
    uint8_t refreshMode;
    uint32_t refreshAddress, refreshHalf;
    const uint32_t* refreshList;
    uint32_t refreshCount;
};

// Fills md from params and builds the candidates; may set params' profile to 100. 0, -50 for
// a null record, or -108 with nothing kept when a block cannot be allocated.
int InitModeDecision(ModeDecision* md, int widthInMbs, int heightInMbs, JVTLibCompParams* params);
// Per slice: prediction info and chroma offset of every record, constrained intra, the slice
// type's selections, skip-only and intra-only.
void SetModeDecision_PerSlice(unsigned skipOnly, unsigned intraOnly, const PicParamSet* pps, const SliceHeader* sh,
                              ModeDecision* md);
// Frees the search pattern block and the records; recordCount 0. A second call does nothing.
void DestroyModeDecision(ModeDecision* md);
// Binds the candidate to the macroblock.
void UseMode(MbMode* mode, MacroBlock* mb);

}  // namespace h264
