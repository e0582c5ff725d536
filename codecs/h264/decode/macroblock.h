// The per-macroblock working set of the H.264 library, shared by the decoder and the
// encoder: the macroblock record with its bound sub-records (the parsed header, the
// prediction info with its partition table, the levels and the macroblock's own
// neighbour context), the 16-byte partition descriptor that motion-vector prediction,
// the frame motion-vector cache and the loop filter share, the partition layout codes
// with the tables that decode them, and the neighbour bookkeeping at macroblock begin and
// end for frame pictures, field pictures and MBAFF frames (availability within the
// current slice only).
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/residual_coeff.h"

namespace h264 {

struct Frame;
struct BufMgtRefLists;
struct NonOptCabacDecInfo;
struct CABACCompInfo;
struct LumaPossibility;
struct ChromaPossibility;
namespace moest {
struct MoEstSavedRawSad;
}

// Reference index of a list that is not used, or of a neighbour that is not available.
inline constexpr uint8_t kRefIdxNone = 0x20;

// Prediction modes of partition descriptors and of MbPredInfo::predSummary.
enum : uint8_t {
    kPredNotSet = 0,
    kPredIntra4x4 = 1,
    kPredIntra16x16 = 2,  // also I_PCM and SI
    kPredDirect = 3,
    kPredL0 = 4,
    kPredL1 = 5,
    kPredBi = 6,
    kPredIntra8x8 = 7,
};

// Macroblock classes (MacroBlockHeader::mbClass, CABACSEInfo::mbClass).
enum : uint8_t {
    kMbClassI = 0,
    kMbClassSI = 1,
    kMbClassP = 2,  // also SP
    kMbClassB = 3,
    kMbClassPSkip = 4,
    kMbClassBSkip = 5,
};

// Partition layout codes: an 8x8 split is 0x000-0x0FF with two bits per quadrant (0 one
// 8x8, 1 two 4x8, 2 two 8x4, 3 four 4x4).
inline constexpr uint16_t kLayout16x16 = 0x100;
inline constexpr uint16_t kLayout8x16 = 0x101;  // left, right
inline constexpr uint16_t kLayout16x8 = 0x102;  // top, bottom
inline constexpr uint16_t kLayoutIntra = 0x103;
inline constexpr int kLayoutCount = 260;

// One prediction partition. In the parsed prediction info the vectors hold the
// motion-vector differences, in a decoded macroblock's descriptors the vectors.
struct BiPartSrcDescriptor {
    int16_t mvL0[2];  // x, y in quarter samples
    int16_t mvL1[2];
    uint8_t refIdxL0;  // kRefIdxNone: list not used
    uint8_t refIdxL1;
    uint16_t layout;  // the macroblock's layout code, meaningful in entry 0
    uint8_t canonL0;  // canonical frame index of the reference, 0 when not used
    uint8_t canonL1;
    uint8_t fieldState;  // the macroblock's mbFieldState, set when stored in the frame cache
    uint8_t predMode;
};
static_assert(sizeof(BiPartSrcDescriptor) == 16, "partition tables step 16 bytes per descriptor");

struct InterMbParts {
    using mvd_l01_and_stuff_type = BiPartSrcDescriptor;
    alignas(16) mvd_l01_and_stuff_type parts[16];
    uint8_t numParts;  // 0 for intra macroblocks
};

// Which partition covers each 4x4 block of every layout.
struct Map4x4ToPartIdx {
    struct Entry {
        uint8_t partOfBlock[16];       // by luma4x4BlkIdx
        uint8_t offsetOfRaster[16];    // by raster 4x4 position: partition index << 4 (byte offset)
        uint8_t firstBlockOfPart[16];  // luma4x4BlkIdx of each partition's top-left block, 255 past the last
        uint16_t sizeOfPart[16];       // width << 8 | height, in luma samples
    };
    static const Entry* const mapPossibilities;  // kLayoutCount entries, by layout code
    // By layout code, offsetOfRaster widened to pointer size: added to the address of a
    // macroblock's first descriptor, each gives the descriptor of its 4x4 block.
    static const uintptr_t (*const rasterByteOffsets)[16];
    // Per quadrant, the mask that clears its two layout bits (and bit 8).
    static const uint16_t quadrantMasks[4];
};
static_assert(sizeof(Map4x4ToPartIdx::Entry) == 80);

// The parsed syntax of one macroblock.
struct MacroBlockHeader {
    uint8_t mbTypeRaw;      // mb_type as coded
    uint8_t mbClass;        // kMbClass...
    uint8_t mbTypeInClass;  // mb_type within its class (I 0 I_NxN, 1-24 I_16x16, 25 I_PCM)
    uint8_t transformSize8x8;
    int32_t subMbType[4];
    int32_t subPredMode[4];
    int32_t numSubParts[4];
    uint8_t lumaCoded;    // CodedBlockPatternLuma, 0-15
    uint8_t chromaCoded;  // CodedBlockPatternChroma, 0-2
    int8_t mbQpDelta;
    uint8_t qp;  // the macroblock's luma QP
    int8_t chromaQpOffset;
    int8_t secondChromaQpOffset;
};

struct alignas(16) MbPredInfo {
    uint8_t direct8x8Inference;
    uint8_t chromaFormatIdc;  // 0: no chroma syntax
    uint8_t numRefIdxL0ActiveMinus1;
    uint8_t numRefIdxL1ActiveMinus1;
    uint8_t constrainedIntraPred;
    uint8_t directSpatial;
    uint32_t predSummary;  // mode of partition 0; 0 for 8x8-split macroblocks, 3 for direct
    InterMbParts interParts;
    // Intra prediction syntax.
    uint8_t prevIntra4x4PredModeFlag[16];
    uint8_t remIntra4x4PredMode[16];
    uint8_t prevIntra8x8PredModeFlag[4];
    uint8_t remIntra8x8PredMode[4];
    uint8_t intraChromaPredMode;
    uint8_t intra16x16PredMode;  // the encoder's; the decoder derives it from mbTypeInClass
    // The slice's weighted prediction.
    uint32_t lumaLog2WeightDenom;
    uint32_t chromaLog2WeightDenom;
    uint32_t lumaHalfStep;
    uint32_t chromaHalfStep;
    uint32_t lumaDefaultWeight;
    uint32_t chromaDefaultWeight;
    uint32_t weightedPredFlag;
    uint32_t weightedBipredIdc;
    int32_t weightL0[32][3];  // [reference index][Y, Cb, Cr]
    int32_t weightL1[32][3];
    int32_t offsetL0[32][3];
    int32_t offsetL1[32][3];
    int32_t biWeight0[32][32][3];  // [list-0 index][list-1 index][component]
    int32_t biWeight1[32][32][3];
};

// What CABAC context selection of the neighbours reads.
struct CABACSEInfo {
    uint8_t skipFlag;
    uint8_t mbClass;  // this and the four after it are 0xFF when invalid
    uint8_t mbTypeInClass;
    uint8_t intraChromaPredMode;
    uint8_t cbpLuma;
    uint8_t cbpChroma;
    uint8_t numParts;
    uint8_t partPredMode[16];
    uint8_t transformSize8x8;
    uint8_t fieldDecodingFlag;
    uint64_t codedBlockFlags;
    int16_t mvdL0[16][2];  // by partition index
    int16_t mvdL1[16][2];
    uint8_t refIdxL0[16];  // by partition index, kRefIdxNone = none
    uint8_t refIdxL1[16];
    BiPartSrcDescriptor* parts;  // the context's parts once the macroblock has ended
    int32_t mbQpDelta;
};

// What neighbouring macroblocks read of a macroblock.
struct MacroBlockContext {
    uint32_t mbAddr;  // of the macroblock that last used the context
    // Intra prediction modes; 0x22 in entries 0 and 16 marks a macroblock that is not
    // intra-coded with prediction modes.
    uint8_t intraPredModes[32];
    CoeffNumbers coeffNumbers;
    BiPartSrcDescriptor* parts;  // working descriptors, then the frame cache's
    CABACSEInfo cabac;
    uint8_t fieldDecoding;  // mb_field_decoding_flag (mbFieldState - 1 in MBAFF frames)
};

// The deblocking state (codecs/h264/inter/loop_filter.h); its first member, the 4x4
// descriptor grid, is all the macroblock layer touches.
struct LoopFilterInfo;

// The working record of one slice job.
struct MacroBlock {
    uint32_t mbX;
    uint32_t mbY;           // row for pixel addressing
    uint32_t mbRowForGrid;  // row of the 4x4 descriptor grid (MBAFF: 2 x pair row + bottom)
    uint32_t currMbAddr;    // MBAFF: top macroblocks even, bottom ones odd
    uint32_t picWidthInMbs;
    uint8_t sliceType;  // slice_type 0-9
    uint8_t fieldPicFlag;
    uint8_t bottomFieldFlag;
    uint8_t mbFieldState;        // 0 not decided here, 1 frame, 2 field macroblock of an MBAFF frame
    uint8_t inferredFieldState;  // MBAFF: state inferred for a pair whose flag is not known yet
    MacroBlockHeader* header;
    MbPredInfo* predInfo;
    ResidualCoeff* residual;
    int16_t* residualOut;
    int32_t currPoc;
    MacroBlockContext* ctxA;  // left; null when not available
    MacroBlockContext* ctxB;  // above
    MacroBlockContext* ctxC;  // above right
    MacroBlockContext* ctxD;  // above left
    MacroBlockContext* ctxPrev;
    MacroBlockContext* ctxA2;  // MBAFF: the second macroblock of the left pair
    MacroBlockContext* ctx;    // own
    uint8_t transform8x8Mode;
    uint8_t mbaffFrame;
    uint8_t colocatedStructure;
    uint8_t isCabac;
    uint8_t keepCabacInfo;
    NonOptCabacDecInfo* cabacDecoder;
    CABACCompInfo* cabacEncoder;  // the encoder's, when it writes CABAC macroblocks
    Frame* currFrame;
    BufMgtRefLists* refLists;
    Frame** refPicList1;
    uint32_t numRefL0;
    uint32_t numRefL1;
    uint8_t refToCanonical[66];  // list 0 at 0-32, list 1 at 33-65 (entries 32 and 65 are 0)
    uint8_t canonicalToRefL0[41];
    Frame* canonicalFrames[41];
    uint8_t canonicalToRefL0Frame[41];
    uint8_t canonicalToRefL0Field[41];
    Frame* colocatedFrameInfo;
    LoopFilterInfo* loopFilter;
    BiPartSrcDescriptor* colocatedParts;
    uint8_t scalingTablesNeeded;
    uint8_t scalingMatrixPresent;
    uint8_t scalingLists4x4[6][16];       // zig-zag order: intra Y, Cb, Cr, inter Y, Cb, Cr
    uint8_t scalingLists8x8[2][64];       // intra Y, inter Y
    uint8_t scalingLists4x4Field[6][16];  // the same in field-scan order
    uint8_t scalingLists8x8Field[2][64];
    // Encoder state.
    uint32_t encoderBestCost;
    // The encoder's mode decision and motion search. Names of the design beside the fields
    // above: mbPredType is header->mbClass, mbType header->mbTypeInClass, lumaCbp and
    // chromaCbp header->lumaCoded and chromaCoded, transform8x8 header->transformSize8x8,
    // leftCtx to topLeftCtx ctxA to ctxD, intra4x4Modes and intra8x8Modes
    // ctx->intraPredModes[0-15] and [16-31], and its 34 (not intra-coded with modes) 0x22.
    double modeLambda;                     // the mode decision's lambda
    LumaPossibility* chosenLuma;           // the luma candidate chosen so far
    uint8_t* savedReconLuma;               // 16x16, rows 16 apart: the chosen mode's reconstruction
    uint8_t* savedReconChroma;             // 8 rows of 16, Cb and Cr alternating
    ChromaPossibility* chromaPossibility;  // the chosen chroma coding
    LumaPossibility* skipCandidate;        // the skip (or direct) prediction's residuals
    LumaPossibility* interCandidate;       // the inter prediction's residuals
    int16_t* skipChromaResidual;           // 8 rows of 16 (two channels) of each candidate
    int16_t* interChromaResidual;
    uint16_t* sadStore[2];                 // the saved SADs' blocks of list 0 and list 1
    moest::MoEstSavedRawSad* savedRawSad[2];  // 32 records per list, by reference index
    alignas(16) uint8_t currMbLuma[256];   // the macroblock's luma, rows 16 apart
    uint32_t pointReductionAllowed;        // the window search may search fewer points
    uint32_t integerOnly;                  // no sub-sample refinement
    uint32_t rowLimitOn;                   // the vectors' rows are limited as below
    int16_t subPelRowMin, subPelRowMax;    // quarter samples
    int16_t fullPelRowMin, fullPelRowMax;  // whole samples
    uint32_t numSearchRefs[2];             // reference pictures to search per list
    // Quantiser weights in scan order: intra chroma, inter luma 4x4, inter chroma, intra and
    // inter luma 8x8.
    uint8_t weightsIntraChroma[16];
    uint8_t weightsInterLuma4x4[16];
    uint8_t weightsInterChroma[16];
    uint8_t weightsIntraLuma8x8[64];
    uint8_t weightsInterLuma8x8[64];
    uint8_t rdOption;  // the two bytes handed to the luma rate-distortion cost
    uint8_t rdByte;
    // Both non-zero: no refinement below whole samples.
    uint32_t subPelRestriction[2];
};

// ---- Binding and neighbour bookkeeping -------------------------------------------------

void MacroBlockSetInAndOut(MacroBlockHeader* header, MbPredInfo* predInfo, MacroBlockContext* ctx,
                           ResidualCoeff* residual, MacroBlock* mb);

// Copying form (the encoder): row holds picWidthInMbs + 1 contexts, the last one the
// saved above-left context.
void SetMacroBlockContextBegin(int firstMbInSlice, MacroBlockContext* row, MacroBlock* mb);
void SetMacroBlockContextEnd(MacroBlock* mb, MacroBlockContext* row, unsigned threadIndex);

// No-copy forms (the decoder's slice data loops): each macroblock's context is mb->ctx,
// an entry of the current row (MBAFF: pair rows of two entries, top and bottom, per pair
// column; indexInRow = 2 x column + bottom).
void SetMacroBlockContextBegin_NOCPY(int firstMbInSlice, MacroBlockContext* aboveRow,
                                     MacroBlockContext* currentRow, MacroBlock* mb);
void SetMacroBlockContextBegin_NOCPY_MBAFF(int firstMbInSlice, MacroBlockContext* abovePairRow,
                                           MacroBlockContext* currentPairRow, MacroBlock* mb, int indexInRow);
void SetMacroBlockContextEnd_NOCPY(MacroBlock* mb, unsigned threadIndex);
void SetMacroBlockContextEnd_NOCPY_MBAFF(MacroBlock* mb, unsigned threadIndex);

// seInfo[1] := the CABAC record of abovePairRow[indexInRow] when the pair above lies in
// the slice, else null.
void adjustContextBForTopMbPair(int firstMbInSlice, MacroBlockContext* abovePairRow, MacroBlockContext* ctx,
                                MacroBlock* mb, int indexInRow, CABACSEInfo** seInfo);

// ---- Resets ------------------------------------------------------------------------------

void InvalidateCABACSEInfo(CABACSEInfo* info);
void MbCABACCtxReset(MacroBlockContext* ctx);
void MbCtxReset(int isCabac, MacroBlockContext* ctx);
// 0, or -1 for a null array or a negative count.
int ResetMBContextArray_CABAC(int count, MacroBlockContext* array);
int ResetMBContextArray_CAVLC(int count, MacroBlockContext* array);

// ---- Per-partition writes into the context's descriptors ----------------------------------

struct MotionVectors {
    int16_t l0[2];
    int16_t l1[2];
};

void MbCtxMvRefIdxLEUnitUpdate(MacroBlock* mb, const MotionVectors* mv, unsigned predMode,
                               unsigned char refIdxL0, unsigned char refIdxL1, unsigned partIdx);
void MbCtxMvRefIdxLEUnitUpdate_predFlagL_refIdxL_loopFilterParams(MacroBlock* mb, int partIdx);
void MbCtxMvRefIdxLUnitInvalidate(BiPartSrcDescriptor* desc, int first, int end);

// ---- Addresses (pure) ----------------------------------------------------------------------

int MbAddr_A(int addr, int width);
int MbAddr_B(int addr, int width);
int MbAddr_C(int addr, int width);
int MbAddr_D(int addr, int width);
void MbAddr_ABCDP(int firstMb, int addr, int width, int* a, int* b, int* c, int* d, int* p);
int next_mb_address(int addr, int mbaff);

}  // namespace h264
