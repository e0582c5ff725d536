// The DV decoding engine: the decompressor's instance fields it reads, the per-thread
// segment context, and the routines a video segment passes through (segment set-up,
// variable-length decoding, inverse transform, vector gamma, pixel output), with the
// gamma tables and the deinterlace filter. Everything here works in place on the
// calling thread's context; the tables are read-only and shared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/image/dv/dv_format.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

struct DVDecoSegmentContext;
struct DctModeCacheEntry;
struct DVCDecoGlobals;

using DVVLDProc = void (*)(const UInt8* segment, DVDecoSegmentContext* context, DctModeCacheEntry* modes);
using DVIDCTProc = void (*)(DVDecoSegmentContext* context);
using DVPixOutProc = void (*)(DVDecoSegmentContext* context);

inline constexpr OSType kDV2vuyFormat = FourCC("2vuy");
inline constexpr OSType kDVyuvsFormat = FourCC("yuvs");
inline constexpr OSType kDVv408Format = FourCC("v408");
inline constexpr OSType kDVr408Format = FourCC("r408");

enum class DVDecodeLevel : UInt8 { kFS, kHS, kQS, kQS_LQ };

// The gamma and clamp tables: indexes -320 .. 575 from the 321st byte.
inline constexpr int kDVPinGuard = 320;
inline constexpr int kDVPinTableBytes = 896;

// The decompressor's instance record: the fields the engine reads and the tables it
// builds. The component adds its own fields (base, target, tasks, buffers) around them.
struct DVCDecoGlobals {
    DVCDecoGlobals() = default;
    DVCDecoGlobals(const DVCDecoGlobals&) = delete;  // the aliases point into the record itself
    DVCDecoGlobals& operator=(const DVCDecoGlobals&) = delete;

    const UInt8* pinTableYAlias = nullptr;  // gamma table, entry 0 (null until built)
    const UInt8* pinTableCAlias = nullptr;  // clamp table, entry 0
    Fixed fxGammaExponent = 0x10000;        // 16.16, 0.25 .. 4.0
    SInt16 accuracy = 1023;                 // of the current sequence
    OSType intermediatePixelFormat = kDV2vuyFormat;
    const mbpStruct* mbpTablesPtr = nullptr;
    DVIDCTProc IDCTProc = nullptr;
    DVPixOutProc PixOutProc = nullptr;
    UInt8 codecModes = 0;       // system and processor flags
    UInt8 FSCCount = 0;         // channels
    UInt8 DseqCount = 0;        // DIF sequences per channel
    UInt8 bytesPerPixel = 0;    // 2 or 4
    UInt8 dcbzBlockSize = 0;    // data-cache line size, 0 when unknown
    Boolean singleField = 0;
    Boolean bNeedIntermediateOffscreen = 0;
    Boolean bUse64BitWrites = 0;
    Boolean isPCIBuffer = 0;
    alignas(16) UInt8 pinTableYArray[kDVPinTableBytes] = {};
    alignas(16) UInt8 pinTableCArray[kDVPinTableBytes] = {};
    alignas(16) UInt8 vectorGammaTable[256] = {};
};

// Takes the system of a component subtype: flags (with `processorFlags` of 0x20, 0x40,
// 0x80 added), channels, sequences and position table.
void DVSetSystem(DVCDecoGlobals* g, OSType subtype, UInt8 processorFlags);

// The level of the current accuracy, single-field flag and fast-machine flag.
DVDecodeLevel DVLevelFor(const DVCDecoGlobals* g);

// The kernel choice for a decoded format (one of the four; any other decodes as '2vuy'):
// intermediate format, bytes per pixel, IDCTProc and PixOutProc by level and sampling,
// and the 'r408' shift of the gamma table. The tables must be built first.
void DVChooseKernels(DVCDecoGlobals* g, OSType destinationFormat);

// ---- Gamma and clamp tables, deinterlace filter -----------------------------------------

// Builds the gamma table, the clamp table and the vector copy from fxGammaExponent.
void DVBuildGammaTables(DVCDecoGlobals* g);
// Lowers the gamma table for 'r408' once per build (the first upper guard 239 marks it).
void DVShiftGammaTableForR408(DVCDecoGlobals* g);
// 16.16 source over destination gamma, clamped to 0.25 .. 4.0.
Fixed DVGammaLevel(Fixed sourceGamma, Fixed destinationGamma);

void deinterlace_3_tap_column_2vuy_scalar(int height, int width, UInt8* base, ptrdiff_t rowBytes);
void deinterlace_3_tap_column_v408_scalar(int height, int width, UInt8* base, ptrdiff_t rowBytes);
void deinterlace_3_tap_column_r408_scalar(int height, int width, UInt8* base, ptrdiff_t rowBytes);
void deinterlace_3_tap_8columns_2vuy_altivec(int height, int width, UInt8* base, ptrdiff_t rowBytes);
void deinterlace_3_tap_8columns_v408_altivec(int height, int width, UInt8* base, ptrdiff_t rowBytes);
void deinterlace_3_tap_8columns_r408_altivec(int height, int width, UInt8* base, ptrdiff_t rowBytes);

// The filter of a picture in `format` ('2vuy'/'yuvs' share one routine); the vector form
// where `vector` is set, the base and row bytes are multiples of 16 and the width of 8.
// Other formats are left alone.
void DVDeinterlace(OSType format, bool vector, int height, int width, UInt8* base, ptrdiff_t rowBytes);

// ---- Segment context ---------------------------------------------------------------------

struct alignas(16) DCTBlockRecord {
    SInt16 coef[64];
    DCTBlockRecord* nextDCT;
    UInt8 dctMode;        // 0: 8x8, else 2-4-8
    UInt8 coefIndex;      // next scan index (the scalar column passes rewrite it with the column code)
    UInt8 componentSize;  // area bytes: 14 or 10
    UInt8 bitsLeft;       // AC bits of the area: 100 or 68
    UInt16 quantizationShiftList;
};

struct DVMacroblockInfo {
    UInt8* pixelPtr;     // destination of the macroblock
    ptrdiff_t rowBytes;  // destination row bytes
    UInt8* pixelPtr_23;  // destination of the second half (Y blocks 2 and 3 in 4:1:1)
};

struct DctModeCacheEntry {
    const UInt8* zigZagToDirectArray;
    const UInt16* weightArray;
    UInt16 maxCoefficientToParse;
    UInt16 lastPass;
};

struct alignas(16) DVDecoSegmentContext {
    DCTBlockRecord block[30];  // five macroblocks of six blocks, areas in order
    DVMacroblockInfo mb[5];
    UInt8 dctCountAll;      // blocks in the transform order: 30, or 20 in 4:2:2
    UInt8 dctCountAverage;  // blocks taking the quarter-size line pass
    UInt8 dctCountGamma;    // luma blocks: 20 or 10
    UInt8 widthShift;       // log2 destination bytes of a macroblock column
    UInt8 heightShift;      // log2 destination lines of a macroblock row
    UInt8 rowCount;         // 1 << heightShift
    UInt8 dcbzBlockSize;    // cache line zeroed ahead of output, or 0
    UInt8 misalignmentSkew; // 0 or 4, for PixOut_Misaligned
    UInt8 sampling;         // DVSampling
    UInt8 codecModes;
    UInt32 DSS_0123;        // prefetch control words of macroblocks 0 .. 3 and 4
    UInt32 DSS_4;
    const UInt8* pinYPtr;
    const UInt8* pinCPtr;
    const UInt8* vectorGammaTablePtr;
    DVPixOutProc pixOutAlignedProcPtr;  // the routine BeginBand chose
    DVPixOutProc pixOutProcPtr;         // the routine called (that one or the misaligned path)
    DVPixOutProc gammaProcPtr;          // vector gamma correction, or none
    UInt32 zeroFloat32;
};

// Prepares a thread's context for a frame (blocks, links, shifts, tables, output routine)
// and returns the variable-length decoder to use.
DVVLDProc InitDecodeStructures(const DVCDecoGlobals* g, DVDecoSegmentContext* context, DctModeCacheEntry modes[2],
                               UInt8* destBase, ptrdiff_t rowBytes);

// Points the five macroblocks of the segment at their destinations.
void VideoSegmentDecoSetup(const UInt8* segment, DVDecoSegmentContext* context, UInt8* destBase, ptrdiff_t rowBytes,
                           int sequence, int firstBlock, const mbpStruct* positions);

// The variable-length decoders; each reads only the segment's five 80-byte DIF blocks.
void VLD_1_Pass(const UInt8* segment, DVDecoSegmentContext* context, DctModeCacheEntry* modes);
void VLD_3_Passes(const UInt8* segment, DVDecoSegmentContext* context, DctModeCacheEntry* modes);
void vec_VLD_1_Pass(const UInt8* segment, DVDecoSegmentContext* context, DctModeCacheEntry* modes);
void vec_VLD_3_Passes(const UInt8* segment, DVDecoSegmentContext* context, DctModeCacheEntry* modes);

// Inverse transforms of a segment.
void IDCT_FS(DVDecoSegmentContext* context);
void IDCT_HS(DVDecoSegmentContext* context);
void IDCT_QS(DVDecoSegmentContext* context);
void IDCT_QS_LQ(DVDecoSegmentContext* context);
void vec_IDCT_FS(DVDecoSegmentContext* context);
void vec_IDCT_HS(DVDecoSegmentContext* context);
void vec_IDCT_QS(DVDecoSegmentContext* context);
void vec_IDCT_QS_LQ(DVDecoSegmentContext* context);

// The scalar passes the transforms are made of (walking the ring from `first`).
void IDCT_Horizontal_FS(DCTBlockRecord* first, int count);
void IDCT_Horizontal_HS_QS(DCTBlockRecord* first, int count);
void IDCT_Vertical_FS_HS(DCTBlockRecord* first, int count, bool full);
DCTBlockRecord* IDCT_Vertical_QS(DCTBlockRecord* first, int count);

// Vector gamma passes (luma bytes through the vector gamma copy).
void vec_PixOutGammaCorrect_FS(DVDecoSegmentContext* context);
void vec_PixOutGammaCorrect_HS(DVDecoSegmentContext* context);
void vec_PixOutGammaCorrect_QS(DVDecoSegmentContext* context);

// The pixel output of a segment through five aligned scratch areas on the calling thread's stack, then
// copied to the real destinations with 8-byte moves (4-byte moves at the ends of a line that starts off
// an 8-byte boundary): for vector kernels meeting a destination or row bytes off a 16-byte boundary, and
// for plain kernels writing straight into memory behind the expansion bus (bUse64BitWrites). The
// destination gets exactly the bytes the chosen kernel would have written there (dv_copy.cpp).
void PixOut_Misaligned(DVDecoSegmentContext* context);

// The pixel-output kernel of a sampling, level and format (one of the four).
DVPixOutProc DVPixOutKernel(DVSampling sampling, DVDecodeLevel level, OSType format, bool vector);
DVIDCTProc DVIDCTKernel(DVDecodeLevel level, bool vector);

#define DV_PIXOUT_DECLARE(prefix, s, f, l) void prefix##PixOut_##s##_##f##_##l(DVDecoSegmentContext* context);
#define DV_PIXOUT_DECLARE_FORMATS(prefix, s, l) \
    DV_PIXOUT_DECLARE(prefix, s, 2vuy, l)       \
    DV_PIXOUT_DECLARE(prefix, s, yuvs, l) DV_PIXOUT_DECLARE(prefix, s, v408, l) DV_PIXOUT_DECLARE(prefix, s, r408, l)
DV_PIXOUT_DECLARE_FORMATS(, 411, FS_HS)
DV_PIXOUT_DECLARE_FORMATS(, 411, QS)
DV_PIXOUT_DECLARE_FORMATS(, 420, FS)
DV_PIXOUT_DECLARE_FORMATS(, 420, HS)
DV_PIXOUT_DECLARE_FORMATS(, 420, QS)
DV_PIXOUT_DECLARE_FORMATS(, 422, FS_HS)
DV_PIXOUT_DECLARE_FORMATS(, 422, QS)
DV_PIXOUT_DECLARE_FORMATS(vec_, 411, FS_HS)
DV_PIXOUT_DECLARE_FORMATS(vec_, 411, QS)
DV_PIXOUT_DECLARE_FORMATS(vec_, 420, FS_HS)
DV_PIXOUT_DECLARE_FORMATS(vec_, 420, QS)
DV_PIXOUT_DECLARE_FORMATS(vec_, 422, FS_HS)
DV_PIXOUT_DECLARE_FORMATS(vec_, 422, QS)
#undef DV_PIXOUT_DECLARE_FORMATS
#undef DV_PIXOUT_DECLARE

// ---- Segments and frames -----------------------------------------------------------------

// One thread's decoding state for a frame: the context, the mode cache and the decoder.
struct DVDecodeThreadState {
    DVDecoSegmentContext context;
    DctModeCacheEntry modes[2];
    DVVLDProc vld;
};

// Prepares `state` for a frame into the destination.
void DVBeginFrameDecode(const DVCDecoGlobals* g, DVDecodeThreadState* state, UInt8* destBase, ptrdiff_t rowBytes);

// Decodes one video segment of the frame: segment `b` (a byte of
// SuperBlockIndexToAVsecVideo) of DIF sequence `sequence` of channel `channel`, into the
// destination (the channel-1 offset of 4:2:2 added here).
void DVDecodeSegment(const DVCDecoGlobals* g, DVDecodeThreadState* state, const UInt8* frame, int channel,
                     int sequence, UInt8 b, UInt8* destBase, ptrdiff_t rowBytes);

// Decodes the work unit u (nine segments: one group of one sequence of one channel).
void DVDecodeUnit(const DVCDecoGlobals* g, DVDecodeThreadState* state, const UInt8* frame, int unit, UInt8* destBase,
                  ptrdiff_t rowBytes);

// Work units of a frame: channels x sequences x 3.
inline int DVUnitCount(const DVCDecoGlobals* g) { return g->FSCCount * g->DseqCount * 3; }

// The whole frame on the calling thread, unit after unit. The frame must hold
// channels x sequences x 12000 bytes.
void DVDecodeFrame(const DVCDecoGlobals* g, const UInt8* frame, UInt8* destBase, ptrdiff_t rowBytes);

// Size of the decoded picture for the current level.
int DVPictureWidth(const DVCDecoGlobals* g);
int DVPictureHeight(const DVCDecoGlobals* g);
