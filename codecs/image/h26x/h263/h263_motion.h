// The H.263 encoder's motion estimation: the per-instance motion records that encoder and
// decoder share, the median vector predictors, the block statistics, the block-matching
// searches with their error measures and half-sample grids, the per-picture drivers and the
// inter/intra decision with forced refresh.
//
// Planes are the luma planes of FrameStores, addressed at the picture's first sample (16 rows and
// 16 columns inside the plane) with the context's stride. A block position (x, y) is in luma
// samples from there and may be negative when unrestricted vectors are on; every search keeps the
// samples it reads inside the padded plane.
#pragma once

#include <cstdint>

#include "codecs/common/cpu_features.h"
#include "host/core/status.h"

struct FrameStore;
struct SundryTables;

struct MotionRecord {
    int8_t mvx;  // half-samples
    int8_t mvy;
    uint16_t mode;       // 0 inter, 2 four vectors, 3 intra (the macroblock type codes)
    uint16_t normError;  // read by the macroblock rate control
    int32_t sad;         // the recorded vector's SAD; an intra macroblock's deviation
};

// Records of macroblock row r, column c sit at [r + 1][c + 1]; row 0 and columns 0 and 23 stay
// untouched.
inline constexpr int32_t kMERecordRows = 19;
inline constexpr int32_t kMERecordColumns = 24;
using MotionRecords = MotionRecord[kMERecordRows][kMERecordColumns];

struct MotionContext {
    int32_t refreshMode;  // nonzero: forced refresh (the compressor's intra cycling)
    int32_t imageRight;   // imageLeft + source width
    int32_t imageBottom;  // imageTop + source height
    int32_t width;        // coded picture: 128, 176, 352
    int32_t height;
    int32_t stride;        // width + 32
    int32_t paddedHeight;  // height + 32
    int32_t imageLeft;     // always 0
    int32_t imageTop;
    int32_t advancedPrediction;
    int32_t unrestrictedVectors;  // blocks may lie partly outside the picture
    int32_t flags;
};

// Mode bits of `MotionContext.flags` and `MotionState.flags`.
inline constexpr int32_t kMEFullMode = 0x01;    // every sample counts
inline constexpr int32_t kMEFastMode = 0x80;    // even rows and columns only
inline constexpr int32_t kMEVectorUnit = 0x100;

struct BlockStats {
    int32_t mean;
    int32_t deviation;  // sum of |pixel - mean| over the sampled pixels
    int32_t meanDeviation;
};

struct MotionState {
    MotionRecord records[6][kMERecordRows][kMERecordColumns];  // 0 macroblocks, 1-4 luma blocks, 5 decoder
    MotionContext context;
    BlockStats stats[18][22];
    alignas(16) uint8_t halfPelBuffer[2048];  // half-sample grids and interpolated blocks
    int32_t refreshPeriod;
    int32_t refreshCounters[18][22];  // inter codings left before the macroblock must be intra
    uint32_t chosenIntraCount;        // made intra by the intra test
    uint32_t intraCount;              // made intra for any reason
    uint32_t visitedCount;
    uint32_t flags;
};

// --- State ---------------------------------------------------------------------------------------

VYStatus H263ME_Init(MotionState** slot, int32_t refreshPeriod);
VYStatus H263ME_Kill(MotionState** slot);
void H263ME_Prep(int32_t refreshMode, int32_t imageHeight, int32_t imageWidth, int32_t pictureHeight,
                 int32_t pictureWidth, int32_t imageTop, int32_t imageLeft, int32_t advancedPrediction,
                 int32_t unrestrictedVectors, int32_t flags, MotionContext* context);
// The statistics of every macroblock of the rectangle (columns first..end, rows first..end).
void H263ME_BlkStat(BlockStats (*stats)[22], const uint8_t* source, int32_t stride, int32_t flags,
                    const int32_t* abs, int32_t columnFirst, int32_t columnEnd, int32_t rowFirst, int32_t rowEnd);
void H263ME_computeBlkStat(BlockStats* stats, const uint8_t* block, int32_t n, int32_t stride, int32_t flags,
                           const int32_t* abs);
void H263ME_Intracize(MotionState* state);

// --- Vector predictors (H.263 6.1.1 and Annex F) -----------------------------------------------

// `records` is array 0; row and column are the macroblock's; gobHeader nonzero when its group of
// blocks begins with a header; sourceFormat 1..3.
int32_t pvx(const MotionRecords& records, int32_t row, int32_t column, int32_t gobHeader, int32_t sourceFormat);
int32_t pvy(const MotionRecords& records, int32_t row, int32_t column, int32_t gobHeader, int32_t sourceFormat);
// Block 0 or 1 upper left, 2 upper right, 3 lower left, 4 lower right; `records` is the state's
// six arrays.
int32_t pvx4(const MotionRecords* records, int32_t block, int32_t row, int32_t column, int32_t gobHeader,
             int32_t sourceFormat);
int32_t pvy4(const MotionRecords* records, int32_t block, int32_t row, int32_t column, int32_t gobHeader,
             int32_t sourceFormat);
// The median of three as the predictors take it.
int32_t H263Median(int32_t a, int32_t b, int32_t d);

// --- Error measures and half-sample grids -------------------------------------------------------
//
// A block of size n is 16 wide and n high (8 x 8 when n is 8). In fast mode only its even rows
// and columns count. A SAD stops after the row in which it reaches the bound; below the bound
// it is exact.

int32_t PredErr3(int32_t n, const uint8_t* src, const uint8_t* ref, int32_t bound, const int32_t* abs,
                 const MotionContext& ctx);
int32_t H263ME_PredErr(int32_t n, const uint8_t* src, const uint8_t* ref, int32_t bound, int32_t bias,
                       const int32_t* abs, const MotionContext& ctx);
// Against the displaced block of a grid from LHPIntp4, `entry` at the displacement's first entry.
int32_t HP_PredErr4(int32_t n, const uint8_t* src, const uint8_t* entry, int32_t bound, const int32_t* abs,
                    const MotionContext& ctx);
// Against a block from DHPIntp.
int32_t DHPErr(int32_t n, const uint8_t* src, const uint8_t* interpolated, int32_t bound, const int32_t* abs,
               const MotionContext& ctx);
// The grid of the n x n block at (x, y) of the reference; the first entry of displacement
// (hx, hy) is H263GridEntry's.
void LHPIntp4(int32_t y, int32_t x, int32_t n, uint8_t* grid, const uint8_t* ref, const MotionContext& ctx);
const uint8_t* H263GridEntry(const uint8_t* grid, int32_t n, int32_t hx, int32_t hy, const MotionContext& ctx);
// The block at (x, y) displaced by half a sample in dx and dy (not both 0).
void DHPIntp(int32_t y, int32_t x, int32_t dy, int32_t dx, int32_t n, uint8_t* buffer, const uint8_t* ref,
             const MotionContext& ctx);

// --- Searches ------------------------------------------------------------------------------------
//
// Each writes mvx, mvy (from the block position, half-samples), sad and normError into the record.
// `src` and `ref` are picture origins; predictions are half-samples.

void Motion_MB4step(int32_t y, int32_t x, int32_t n, const uint8_t* src, const uint8_t* ref, int32_t range,
                    MotionRecord* record, MotionState* state, int32_t predX, int32_t predY, const SundryTables* t);
void Motion_MBFS(int32_t y, int32_t x, int32_t n, const uint8_t* src, const uint8_t* ref, int32_t range,
                 MotionRecord* record, MotionState* state, int32_t predX, int32_t predY, const SundryTables* t);
void Motion_MB2(int32_t y, int32_t x, int32_t n, const uint8_t* src, const uint8_t* ref, int32_t range,
                MotionRecord* record, const MotionContext& ctx, uint8_t* grid, const int32_t* abs, int32_t predX,
                int32_t predY);
// Refines the record's integer vector, whose block is at (x, y) of the reference; returns the SAD.
int32_t Motion_DoHalfPel(MotionRecord* record, int32_t n, int32_t y, int32_t x, int32_t sad, const uint8_t* ref,
                         const uint8_t* srcBlock, uint8_t* grid, const MotionContext& ctx, const int32_t* abs);

// The centre a prediction gives a block at (x, y), kept where the searches may read around it.
void H263SearchCentre(int32_t y, int32_t x, int32_t n, int32_t predX, int32_t predY, const MotionContext& ctx,
                      int32_t* cx, int32_t* cy);

// The exhaustive search of the integer offsets -15..15 around a centre: `area` is the 48 x 48
// samples from (cx - 16, cy - 16) of a plane of row length `refStride`, `src` the
// 16 x 16 block. Returns the smallest SAD and its offset; a tie between the two 16-column strips
// goes to the left one, within a strip to the first position in raster order.
int32_t ExhaustiveSearchGeneralNonAligned(const uint8_t* area, const uint8_t* src, int32_t refStride,
                                          int32_t srcStride, int32_t* offsetX, int32_t* offsetY);
// Copies the 48 x 48 area into `aligned` (row length 48); returns the new row length.
int32_t AlignNineBlocks(const uint8_t* area, uint8_t* aligned, int32_t refStride);

// The strip searches, plain and SSE2: the full 16x16 SADs of `rows` rows of 16 positions from
// `strip` (the first position), the first position in raster order winning ties. `skipFirstColumn`
// leaves column 0 of every row out.
struct H263SearchKernels {
    int32_t (*strip)(const uint8_t* strip, const uint8_t* src, int32_t refStride, int32_t srcStride, int32_t rows,
                     int32_t skipFirstColumn, int32_t* column, int32_t* row);
};
const KernelFamily<H263SearchKernels>& H263SearchFamily();
int32_t ExhaustiveSearch_16Wide_NHigh2_noX0Y0(const uint8_t* strip, const uint8_t* src, int32_t refStride,
                                              int32_t srcStride, int32_t rows, int32_t* column, int32_t* row);
int32_t ExhaustiveSearch_16Wide_NHigh2_noY0(const uint8_t* strip, const uint8_t* src, int32_t refStride,
                                            int32_t srcStride, int32_t rows, int32_t* column, int32_t* row);

// --- Drivers -------------------------------------------------------------------------------------

// Fast mode: a three-step search on every other macroblock, the zero vector or a neighbour's for
// the rest.
void H263ME_GetVectors(MotionState* state, const FrameStore* source, const FrameStore* reference, int32_t range,
                       int32_t parity, const int32_t* abs);
// Full mode: the predicted vector, then a full (or, with the vector unit, exhaustive) search and
// half-sample refinement. `gobHeaderWanted` holds one flag per macroblock row.
void H263ME_GetVectorsUMV(MotionState* state, const FrameStore* source, const FrameStore* reference,
                          int32_t range, int32_t unused, const uint8_t* gobHeaderWanted, int32_t sourceFormat,
                          const SundryTables* t);
void H263ME_GetVectorsUMVAltivec(MotionState* state, const FrameStore* source, const FrameStore* reference,
                                 int32_t range, int32_t unused, const uint8_t* gobHeaderWanted, int32_t sourceFormat,
                                 const SundryTables* t);
// The inter/intra decision of macroblock (row, column) after its search.
void H263ME_DecideMode(MotionState* state, int32_t row, int32_t column);
