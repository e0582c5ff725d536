// Motion vectors of H.264 inter macroblocks: the predictor of a partition from its
// neighbours A, B and C (C replaced by D), with the frame/field scaling of MBAFF frames and
// the 16x8 and 8x16 directional rules; the P_Skip vector; direct prediction, spatial (from
// the neighbours, with the co-located zero test) and temporal (the co-located vector
// scaled by order-count distances); and the decoding of every partition's vectors with the
// merging of direct macroblocks that move as one.
//
// Two forms give the same results for frame and field pictures: the general form, which
// works partition by partition from the context descriptors (the encoder and
// DecodeMotionVector use it) and treats every picture as a frame picture for direct
// prediction, and the decoder's form (DecodeMotionVectorDecoderOnly), which also handles
// MBAFF frames and the co-located selection between frames and fields.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/macroblock.h"

namespace h264 {

using PortableSInt16Ptr = int16_t*;

// ---- Tables --------------------------------------------------------------------------------

// The standard neighbours A, B and D of each 4x4 block (luma4x4BlkIdx) of a frame
// macroblock, and whether each lies inside the current macroblock.
extern const uint8_t neighbouringLuma4x4_A_Ary[16];
extern const uint8_t neighbouringLuma4x4_B_Ary[16];
extern const uint8_t neighbouringLuma4x4_D_Ary[16];
extern const uint8_t neighbouringLuma4x4_IsSelf_A_Ary[16];
extern const uint8_t neighbouringLuma4x4_IsSelf_B_Ary[16];
extern const uint8_t neighbouringLuma4x4_IsSelf_D_Ary[16];

// The decoder's neighbour tables: rows A, B, D of 16 bytes each; a byte holds 0x80 when
// the neighbour lies inside the current macroblock and the neighbour's block index in bits
// 3-6. The frame table, then the MBAFF cases: a frame macroblock (top or bottom) beside a
// field pair, and a field macroblock beside a frame pair.
extern const uint8_t kMvNeighbourTables[4][3][16];
enum : int {
    kMvTableFrame = 0,
    kMvTableFrameTopFieldLeft,
    kMvTableFrameBottomFieldLeft,
    kMvTableFieldFrameLeft
};

// The co-located block of a direct partition under direct_8x8_inference.
extern const uint8_t partBlk4x4IdxBDirect8x8InferredAry[16];
extern const uint8_t convert4x4BlkFrameToFieldTable[32];
extern const uint8_t convert4x4BlkFieldToFrameTable[16];

// ---- The general form -------------------------------------------------------------------------

// One neighbour 4x4 block: mv (L0 x, L0 y, L1 x, L1 y), ref (refIdxL0, refIdxL1), available
// 0 or 1. isSelf: the block lies in the current macroblock (selfParts), else in the
// neighbour macroblock whose descriptors are neighbourParts (null: not available).
void GetMvRefIdxL(int isSelf, int currentBlk, int neighbourBlk, const BiPartSrcDescriptor* selfParts,
                  const BiPartSrcDescriptor* neighbourParts, short* mv, int* ref, int* available);
// Neighbours A, B, C (C replaced by D when missing) of partition partIdx: available[3],
// ref[6] (A L0, A L1, B L0, B L1, C L0, C L1), mv[12] in the same order. For P_Skip,
// *pSkipZero (when given) is set to 1 when the skip vector is zero.
void DecodeMvpABC(const MacroBlock* mb, int partIdx, int* available, int* ref, short* mv, int* pSkipZero);
// The predictor of list 0 (mvp[0..1]) and, in B macroblocks, list 1 (mvp[2..3]).
int DecodeMvPrediction(const MacroBlock* mb, int partIdx, const int* available, const int* ref, short* mv,
                       short* mvp);
int MoVecDecoGetMvp(MacroBlock* mb, int partIdx, PortableSInt16Ptr mvp);

// The encoder's predictors with reference index 0 for one partition shape; see the
// implementation for what they leave changed.
int MoVecDecoGetFake16x16MvpRefIdx0(MacroBlock* mb, PortableSInt16Ptr mvp);
int MoVecDecoGetFake16x8MvpRefIdx0(MacroBlock* mb, PortableSInt16Ptr top, PortableSInt16Ptr bottom);
int MoVecDecoGetFake8x16MvpRefIdx0(MacroBlock* mb, PortableSInt16Ptr left, PortableSInt16Ptr right);
int MoVecDecoGetFake8x8Pt0MvpRefIdx0(MacroBlock* mb, PortableSInt16Ptr mvp);

// ---- Predictor cores of the decoder's form --------------------------------------------------------

// neighbours: A, B, C in that order (C already replaced by D where missing). A list whose
// skip flag is set is left untouched.
void DecodeMvPrediction__cd(const MacroBlock* mb, int partIdx, const int* available,
                            const BiPartSrcDescriptor* neighbours, MotionVectors* mvp, bool skipL0,
                            bool skipL1);
void DecodeMvPrediction_8168__cd(const MacroBlock* mb, int partIdx, const int* available,
                                 const BiPartSrcDescriptor* neighbours, short* mvp);

// ---- Direct prediction ------------------------------------------------------------------------------

// The spatial-direct values of one macroblock.
struct CachedMvpInfo {
    int32_t ref[6];  // refIdxL0/L1 of A, B, C
    int32_t available[3];
    int16_t mv[12];
    int32_t directRefL0;
    int32_t directRefL1;
    int32_t bothUnavailable;
};

void SetPossibleDirectModeCacheData(MacroBlock* mb, CachedMvpInfo* cache);
// 0, or -1 when neither list ends up used.
int MoVecDecoGetMvpForDirectMode(MacroBlock* mb, int partIdx, CachedMvpInfo* cache, short* mv);
int MoVecDecoGetMvpForDirectModeSlow(MacroBlock* mb, int partIdx, PortableSInt16Ptr mv);

// Block conversions (pure).
unsigned Convert4x4BlkFrameToField(unsigned lowerHalf, unsigned blk);
unsigned Convert4x4BlkFieldToFrame(unsigned blk);
unsigned ConvertFieldRowToFrame4x4(unsigned half, unsigned blk);
unsigned Inverse4x4LumaBlockScanning(unsigned blk);

// ---- Decoding the vectors of a macroblock -------------------------------------------------------

// The decoder: every partition's vectors, reference and canonical indices in the
// prediction info and the context's descriptors. 0, or -1 when a spatial direct partition
// would use neither list.
int DecodeMotionVectorDecoderOnly(MacroBlock* mb);
// P macroblocks of frame pictures; -1 when the macroblock is not of class P or P_Skip.
int DecodeMotionVectorDecoderOnly_Frame_PredSlice(MacroBlock* mb);
// The general form, partition by partition into the context's descriptors.
int DecodeMotionVector(MacroBlock* mb);
int DecodeMotionVector_SetOnly(MacroBlock* mb);
// 1 when the partitions move as one (16 partitions, or 4 for any other count), tested on
// the lists modeOfFirst names.
int S_CanCoalesce__cd(unsigned numParts, const unsigned char* modeOfFirst,
                      const InterMbParts::mvd_l01_and_stuff_type* parts);

}  // namespace h264
