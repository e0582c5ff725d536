// The DV encoding engine: the compressor's instance fields it reads, the per-thread segment
// context and bit-allocation record, and the stages a video segment passes through (segment
// set-up and pixel input, forward transform with weighting and DCT-mode decision, coefficient
// location and bit accounting, quantiser search, variable-length coding and packing into the
// segment's five DIF blocks). Everything works in place on the calling thread's context; the
// tables are read-only and shared. The component around it owns the instance record and the
// tasks; `DVEncodeFrame` walks a whole frame's video segments on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/image/dv/dv_format.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

struct DVCompSegmentContext;
struct DVCompBlock;
struct RunAmpVidSeg;
struct RunAmpMB;
struct RunAmpBlock;
struct DVCCompGlobals;

using DVPixInProc = void (*)(DVCompSegmentContext* context);
using DVFDCTProc = void (*)(DVCompSegmentContext* context);
using DVLocateProc = void (*)(DVCompSegmentContext* context);
using DVPipelineProc = int (*)(DVCompSegmentContext* context, UInt8* output, RunAmpVidSeg* runAmp);

inline constexpr OSType kDVEncARGBFormat = 32;  // 32-bit ARGB sources
inline constexpr Fixed kDVStandardGamma = 0x23333;  // 2.2

// Size modes (`pixIOInfo`): bit 1 one field, bit 0 half width.
inline constexpr UInt8 kDVSizeFS = 0;
inline constexpr UInt8 kDVSizeHS = 2;
inline constexpr UInt8 kDVSizeQS = 3;

// The compressor's instance fields the engine reads, and the colour tables it builds. The
// component adds its own fields (settings, listeners, tasks) around them.
struct DVCCompGlobals {
    Fixed lastInitializedGamma = 0;  // gamma of the tables below (0: none built)
    Fixed fxSrcGamma = kDVStandardGamma;
    const mbpStruct* mbpTablesPtr = nullptr;
    UInt8 sequenceNumber = 0;  // 0 .. 11, in the video DIF block IDs
    UInt8 pixIOInfo = kDVSizeFS;
    UInt8 codecModes = 0;  // system flags, plus 0x40 for the vector kernels
    UInt8 FSCCount = 0;
    UInt8 DseqCount = 0;
    UInt8 bytesPerPixel = 0;
    alignas(16) UInt16 DVC_Y_R_Table[256] = {};
    alignas(16) UInt16 DVC_Y_G_Table[256] = {};
    alignas(16) UInt16 DVC_Y_B_Table[256] = {};
    alignas(16) UInt16 DVC_Cb_R_Table[256] = {};
    alignas(16) UInt16 DVC_Cb_G_Table[256] = {};
    alignas(16) UInt16 DVC_Cb_B_Table[256] = {};
    alignas(16) UInt16 DVC_Cr_R_Table[256] = {};
    alignas(16) UInt16 DVC_Cr_G_Table[256] = {};
    alignas(16) UInt16 DVC_Cr_B_Table[256] = {};
    alignas(16) UInt8 DVC_Gamma_Table_LSB[256] = {};
    alignas(16) UInt8 DVC_Gamma_Table_MSB[256] = {};
};

// Takes the system of a component subtype (flags with `processorFlags` & 0x40 added,
// channels, sequences, position table).
void DVSetEncodeSystem(DVCCompGlobals* g, OSType subtype, UInt8 processorFlags);

// Rebuilds the colour-conversion tables for a source gamma (16.16).
void InitRGBtoYCrCbTable(DVCCompGlobals* g, Fixed sourceGamma);

// ---- Per-thread records -------------------------------------------------------------------

struct alignas(16) DVCompBlock {
    SInt16 coef[64];  // samples in raster order, then coefficients by scan position
    DVCompBlock* nextDCT;
    RunAmpBlock* runAmp;
    UInt32* bits;      // the block's bit string (32 words)
    UInt8 dctMode;     // 0: 8-8, 1: 2-4-8, 2: not coded
    UInt8 threshold;   // bias of the mode decision: 50 luma, 10 chroma
};

struct DVCompMBInput {
    const UInt8* pixelPtr;     // first half of the macroblock in the source
    const UInt8* pixelPtr_23;  // second half (Y2, Y3 and chroma columns 4 .. 7 in 4:1:1)
    ptrdiff_t rowBytes;
};

struct DVPrefetchEntry {
    const void* address;
    ptrdiff_t stride;
};

struct RunAmpBlock {
    UInt64 maps[6];  // per shift level: bit 63 - p set when position p survives
    SInt16 currentBits;
    SInt16 cache[13];  // current bits by shift index, 127 = not counted
    UInt8 areaSummary[4];
    UInt8 classAndMode;  // class in bits 0-1, 2-4-8 in bit 2, not coded in bit 3
    UInt8 forceClass3;
    UInt8 areaBits;  // 96 or 64
    UInt8 shiftIndex;
    DVCompBlock* dct;
};

struct RunAmpMB {
    RunAmpBlock block[6];
    SInt16 mbBits;
    UInt16 qno;
};

struct RunAmpVidSeg {
    RunAmpMB mb[5];
    UInt32 dirtyMask;  // bit 6k + j: block j of macroblock k to recount
    DVLocateProc locator;
    SInt16 segBits;
};

inline constexpr UInt32 kDVAllBlocksDirty = (1u << 30) - 1;

struct alignas(16) DVCompSegmentContext {
    DVCompBlock block[30];  // five macroblocks of Y0, Y1, Y2, Y3, Cr, Cb
    DVCompMBInput mb[5];
    UInt8 dctCountAll;  // blocks in the chain: 30, or 20 at 50 Mb/s
    UInt8 widthShift;   // log2 source bytes of a macroblock's width
    UInt8 heightShift;  // log2 source lines of a macroblock's height
    UInt8 rowCount;
    UInt8 codingMode;  // 1 all positions, 2 even positions only
    UInt8 areaLevel;   // 1, 2 or 3
    UInt8 initialFitState;
    UInt8 fitState;
    UInt8 codecModes;
    UInt8 sampling;  // DVSampling
    UInt8 bytesPerPixel;
    UInt8 mb4RightEdge;  // macroblock 4 of the current segment is a right-edge one (4:1:1, column 22)
    DVPixInProc pixInAlignedProcPtr;
    const UInt8* gammaLSBPtr;
    const UInt8* gammaMSBPtr;
    const DVCCompGlobals* globPtr;
    DVPrefetchEntry* prefetchList;  // 60 entries, or null before the first set-up
    RunAmpVidSeg* runAmp;
    UInt16 bitLength[30];  // of each block's string, after the coder
    alignas(16) UInt32 bitStrings[30][33];  // 1024 bits a block, and a word of reading room
};

// Where a thread is in the frame (the prefetch list follows it).
struct SegmentPositionInfoRecord {
    UInt8* codedSequencePtr;      // the current DIF sequence
    UInt8* codedVideoSegmentPtr;  // the current segment's five video DIF blocks
    const UInt8* baseAddr;        // source of the current channel
    ptrdiff_t baseIncrement;      // added at each change of channel: three macroblock rows
    UInt16 pendingVideoSegIndex;
    UInt16 videoSegIndex;
    UInt8 FSC;
    UInt8 Dseq;
    UInt8 AVsec;
    UInt8 video;
    UInt8 SBIndexOuter;
    UInt8 SBIndexInner;
    DVPrefetchEntry prefetch[60];
};

// ---- Pixel input ----------------------------------------------------------------------------

// Prepares the context's blocks, chain, shifts and tables for a source and returns the
// pixel-input procedure (a wrapper for quarter-size and, with the vector kernels, misaligned
// sources). Sets `bytesPerPixel` of the instance.
DVPixInProc GetPixInProc(DVCCompGlobals* g, const UInt8* baseAddr, ptrdiff_t rowBytes, OSType pixelFormat,
                         UInt8 sizeMode, DVCompSegmentContext* context);
// Points the five macroblocks at the source of the segment at the position, writes its
// five DIF block IDs and the prefetch list.
void VideoSegmentCompSetup(SegmentPositionInfoRecord* position, DVCompSegmentContext* context, ptrdiff_t rowBytes,
                           const mbpStruct* positions, UInt8 sequenceNumber);

// The pixel-input procedure of a sampling, format and gamma (PixIn_Unknown for other formats).
DVPixInProc DVPixInKernel(DVSampling sampling, OSType format, bool standardGamma, bool vector);
void PixIn_Unknown(DVCompSegmentContext* context);
void PixIn_ScaleQStoHS_2vuy(DVCompSegmentContext* context);
void PixIn_ScaleQStoHS_4bpp(DVCompSegmentContext* context);
void vec_PixIn_ScaleQStoHS_2vuy(DVCompSegmentContext* context);
void vec_PixIn_ScaleQStoHS_4bpp(DVCompSegmentContext* context);
void vec_PixIn_Misaligned(DVCompSegmentContext* context);

#define DV_PIXIN_DECLARE(prefix, s, f) void prefix##PixIn_##s##_##f##_FS_HS(DVCompSegmentContext* context);
#define DV_PIXIN_DECLARE_ALL(prefix, s) \
    DV_PIXIN_DECLARE(prefix, s, 2vuy) DV_PIXIN_DECLARE(prefix, s, v408) DV_PIXIN_DECLARE(prefix, s, r408) \
        DV_PIXIN_DECLARE(prefix, s, ARGB)
DV_PIXIN_DECLARE_ALL(, 411)
DV_PIXIN_DECLARE_ALL(, 420)
DV_PIXIN_DECLARE_ALL(, 422)
DV_PIXIN_DECLARE(vec_, 411, 2vuy)
DV_PIXIN_DECLARE(vec_, 420, 2vuy)
DV_PIXIN_DECLARE(vec_, 422, 2vuy)
#define DV_VEC_PIXIN_DECLARE_4BPP(s) \
    DV_PIXIN_DECLARE(vec_, s, v408) DV_PIXIN_DECLARE(vec_, s, r408) \
        void vec_PixIn_##s##_ARGB_FS_HS_StandardGamma(DVCompSegmentContext* context); \
    void vec_PixIn_##s##_ARGB_FS_HS(DVCompSegmentContext* context);
DV_VEC_PIXIN_DECLARE_4BPP(411)
DV_VEC_PIXIN_DECLARE_4BPP(420)
DV_VEC_PIXIN_DECLARE_4BPP(422)
#undef DV_VEC_PIXIN_DECLARE_4BPP
#undef DV_PIXIN_DECLARE_ALL
#undef DV_PIXIN_DECLARE

// ---- Forward transform --------------------------------------------------------------------

extern const UInt8 ZigZag_8x8[8][8];
extern const UInt8 ZigZag_2x4x8[8][8];
extern const UInt16 fixed16_Scale_Weight_8x8[8][8];
extern const UInt16 fixed16_Scale_Weight_2x4x8[8][8];

int calcDCTMode(const DVCompBlock* block, int threshold);
int vec_calcDCTMode(const DVCompBlock* block, int threshold);
void FDCT_Weight_ZZ_8x8_FS(const DVCompBlock* source, DVCompBlock* destination);
void FDCT_Weight_ZZ_2x4x8_FS(const DVCompBlock* source, DVCompBlock* destination);
void FDCT_Weight_ZZ_2x4x8_HS(DVCompBlock* block, int count);
void FDCT_Weight_ZZ_2x4x8_HS_LQ(DVCompBlock* block, int count);
DVCompBlock* FDCT_Weight_ZZ_2x4x8_QS(DVCompBlock* block, int count);
DVCompBlock* FDCT_Weight_ZZ_2x4x8_QS_LQ(DVCompBlock* block, int count);
void vec_FDCT_Weight_ZZ_8x8_FS(const DVCompBlock* source, DVCompBlock* destination);
void vec_FDCT_Weight_ZZ_2x4x8_FS(const DVCompBlock* source, DVCompBlock* destination);
void vec_FDCT_Weight_ZZ_2x4x8_HS(DVCompBlock* block, int count);
void vec_FDCT_Weight_ZZ_2x4x8_HS_LQ(DVCompBlock* block, int count);
DVCompBlock* vec_FDCT_Weight_ZZ_2x4x8_QS(DVCompBlock* block, int count);
DVCompBlock* vec_FDCT_Weight_ZZ_2x4x8_QS_LQ(DVCompBlock* block, int count);

void FDCTWeightZigZag_FS(DVCompSegmentContext* context);
void FDCTWeightZigZag_HS(DVCompSegmentContext* context);
void FDCTWeightZigZag_QS(DVCompSegmentContext* context);
void FDCTWeightZigZag_QS_LQ(DVCompSegmentContext* context);
void vec_FDCTWeightZigZag_FS(DVCompSegmentContext* context);
void vec_FDCTWeightZigZag_HS(DVCompSegmentContext* context);
void vec_FDCTWeightZigZag_QS(DVCompSegmentContext* context);
void vec_FDCTWeightZigZag_QS_LQ(DVCompSegmentContext* context);

// ---- Location and bit accounting -------------------------------------------------------------

// Shift index by class and QNO.
inline constexpr UInt8 ClassQuantToShiftIndex[4][16] = {
    {7, 7, 6, 6, 3, 3, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0},
    {9, 8, 8, 7, 7, 6, 6, 3, 3, 2, 2, 1, 0, 0, 0, 0},
    {10, 10, 9, 9, 8, 8, 7, 7, 6, 6, 3, 3, 2, 2, 1, 0},
    {12, 11, 11, 10, 10, 9, 9, 8, 8, 7, 7, 6, 6, 5, 4, 4},
};
// Scan positions lo .. hi as the maps hold them (bit 63 - p), and the four areas.
constexpr UInt64 DVPositionMask(int lo, int hi) { return (~UInt64{0} >> lo) & (~UInt64{0} << (63 - hi)); }
inline constexpr UInt64 kDVAreaMask[4] = {DVPositionMask(1, 5), DVPositionMask(6, 20), DVPositionMask(21, 42),
                                          DVPositionMask(43, 63)};
extern const UInt16 ShiftIndexToShiftList[13];
extern const UInt16 (&AmpInfoLookup)[1026];
extern const UInt8 (&ShiftedAmpPin23)[7][1024];
extern const UInt8 (&VLCodeLen)[24][32];

void InitRunAmpVidSegStruct(DVCompSegmentContext* context, RunAmpVidSeg* runAmp, UInt8 systemFlags,
                            UInt8 codingMode, UInt8 areaLevel);
void LocateNonzeroAmpsMaxAreas3(DVCompSegmentContext* context);
void LocateNonzeroAmpsMaxAreas2(DVCompSegmentContext* context);
void LocateNonzeroAmpsMaxAreas1(DVCompSegmentContext* context);
void LocateNonzeroAmpsMaxAreas0(DVCompSegmentContext* context);
void LocateNonzeroAmps_5ACs(DVCompSegmentContext* context);
void vec_LocateNonzeroAmpsMaxAreas3(DVCompSegmentContext* context);
void vec_LocateNonzeroAmpsMaxAreas2(DVCompSegmentContext* context);
int UpdateBitsAvailable(DVCompSegmentContext* context);
int UpdateBitsAvailableDCT(RunAmpVidSeg* runAmp, RunAmpMB* mb, RunAmpBlock* block);
int TruncateExcessCoefficients(DVCompSegmentContext* context);

// ---- Quantiser search ----------------------------------------------------------------------------

extern const UInt8 InitialClassYC_QNO[16];
extern const UInt8 IncreaseCompression2or3steps[16];
extern const UInt8 (&LSBsToShiftIndex)[64];
extern const UInt32 (&ShiftIndexToQnoVotes)[2][13][2];
extern const UInt32 (&QNOToClassList)[16];

int NoLossRepackFast(DVCompSegmentContext* context);
int QuantizeToFitFast(DVCompSegmentContext* context);

// ---- Coding and packing ------------------------------------------------------------------------

// Complete codes (length in bits 27-31), or a stored part (length in bits 20-24) with a
// zero-run escape before it (bit 26) and/or a long amplitude after it (bit 25, or bit 26 clear).
extern const UInt32 (&VLCodeWord)[24][16];

void VLC_EncodeRunAmps(DVCompSegmentContext* context);
int DistributeBitStreamsToCodedVideoSegment(DVCompSegmentContext* context, UInt8* output);
int QuantDistVLC_LOW(DVCompSegmentContext* context, UInt8* output, RunAmpVidSeg* runAmp);
int QuantDistVLC_NORMAL(DVCompSegmentContext* context, UInt8* output, RunAmpVidSeg* runAmp);
int QuantDistVLC_HIGH(DVCompSegmentContext* context, UInt8* output, RunAmpVidSeg* runAmp);

// ---- Segments and frames -------------------------------------------------------------------------

// What the per-thread routine codes with at a quality and size mode.
struct DVEncodePlan {
    DVFDCTProc transform;
    DVPipelineProc pipeline;
    UInt8 areaLevel;
    UInt8 codingMode;
    UInt8 sizeMode;     // the effective size mode (one field read below quality 512)
    UInt8 strideShift;  // 1 when the source row stride doubles
};
DVEncodePlan DVChooseEncodePlan(SInt32 quality, UInt8 pixIOInfo, bool vector);

// One thread's coding state for a frame.
struct DVEncodeThreadState {
    DVCompSegmentContext context;
    RunAmpVidSeg runAmp;
    SegmentPositionInfoRecord position;
    DVEncodePlan plan;
    DVPixInProc pixIn;
    UInt8* output;
    const UInt8* source;
    ptrdiff_t rowBytes;  // the row stride in use
};

// Prepares `state` for a frame from a source (steps 1-4 of the per-thread routine).
void DVBeginFrameEncode(DVCCompGlobals* g, DVEncodeThreadState* state, UInt8* output, const UInt8* baseAddr,
                        ptrdiff_t rowBytes, OSType pixelFormat, SInt32 quality);
// Codes the segment at index i (0 .. 26, decode order) of DIF sequence `sequence` of
// channel `channel` into its five video DIF blocks of the frame; `firstOfUnit` resets the
// running fit state first.
void DVEncodeSegment(DVCCompGlobals* g, DVEncodeThreadState* state, int channel, int sequence, int index,
                     bool firstOfUnit);
// Every video segment of a frame on the calling thread, unit after unit; the frame's other
// DIF blocks are left as they are. The output holds channels x sequences x 12000 bytes.
void DVEncodeFrameVideo(DVCCompGlobals* g, UInt8* output, const UInt8* baseAddr, ptrdiff_t rowBytes,
                        OSType pixelFormat, SInt32 quality);
