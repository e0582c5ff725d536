// The records of the encoder's motion search: vectors and geometries, the analysis options
// and current macroblock of an analysis job, the motion of a partition and of a
// macroblock, the partition search's per-macroblock record and the saved raw SADs it keeps
// per reference; with the operations that fill them.
//
// The search's vector (`MotionVectors`, one vector) lives in namespace h264::moest: the
// library's h264::MotionVectors is the pair of the two lists' vectors.
#pragma once

#include <cstdint>

#include "codecs/h264/inter/interpolation.h"

namespace h264 {

struct Frame;
struct MacroBlock;

namespace moest {

// One vector in quarter samples; (0x7FFF, 0x7FFF) means none.
struct MotionVectors {
    int16_t x;
    int16_t y;
};
inline constexpr int16_t kMvNone = 0x7FFF;

// The library's partition geometry (width and height in samples).
using h264::PartGeom;

// Shapes: 16x16, 16x8, 8x16, 8x8, 8x4, 4x8, 4x4.
enum : uint8_t {
    kShape16x16 = 0,
    kShape16x8 = 1,
    kShape8x16 = 2,
    kShape8x8 = 3,
    kShape8x4 = 4,
    kShape4x8 = 5,
    kShape4x4 = 6,
    kShapeCount = 7
};
inline constexpr uint8_t shapeToNumPartitions[kShapeCount] = {1, 2, 2, 4, 8, 8, 16};
struct ShapeWidthHeight {
    uint8_t width, height;
};
inline constexpr ShapeWidthHeight shapeToWidthHeight[kShapeCount] = {{16, 16}, {16, 8}, {8, 16}, {8, 8},
                                                                     {8, 4},   {4, 8},  {4, 4}};
inline constexpr PartGeom shape2PartGeom[kShapeCount] = {{16, 16}, {16, 8}, {8, 16}, {8, 8},
                                                         {8, 4},   {4, 8},  {4, 4}};
// Partition offsets (x, y) inside the macroblock for the four largest shapes.
inline constexpr uint8_t shapePartOffsets[4][4][2] = {
    {{0, 0}},
    {{0, 0}, {0, 8}},
    {{0, 0}, {8, 0}},
    {{0, 0}, {8, 0}, {0, 8}, {8, 8}},
};

// A list a partition does not use (one past the largest reference index).
inline constexpr uint8_t kMoEstRefIdxNone = 32;

// Search flags built by the mode decision (0x02 is always set and not read here).
enum : uint32_t {
    kMoEstFlagAlways = 0x02,
    kMoEstFlagNoSubMbSads = 0x04,    // no SADs below 8x8; P_8x8 as four 8x8; B sub-types as 0x20
    kMoEstFlagNoBi8x8 = 0x08,        // a restricted B sub-type list leaves out bi 8x8
    kMoEstFlagRestrictSubMb = 0x20,  // P 8x8 only; B direct, L0, L1, bi 8x8
    kMoEstFlagOnly16x16Sads = 0x40,  // only whole-macroblock SADs saved
};

// One analysis job's options.
struct MoEstOptions {
    uint32_t only16x16;  // bi averaging over whole 16-sample rows
    uint32_t useL0;
    uint32_t useL1;
    uint32_t biPicture;
    uint32_t trySmallerPartitions;
    uint32_t trySkipP;
    uint32_t trySkipB;
    uint32_t forceSkipB;
    double rdLambda;           // handed to the luma rate-distortion cost
    int32_t mvLambda;          // 16.16
    int32_t maxNeighbourCost;  // a neighbour's motion is a candidate only below this
    uint8_t rdOption;
    uint8_t qp;
    int32_t searchRange;  // full samples
};

// The current macroblock of an analysis job.
struct MoEstMbInfo {
    const Frame* currFrame;
    const uint8_t* currMbPtr;  // top-left luma sample in the picture
    alignas(16) uint8_t currMb[16][16];
    uint8_t* currMbCopy;  // currMb
    uint32_t stride;
    uint32_t mbAddr;
    uint32_t mbXQpel, mbYQpel;
    uint32_t mbX, mbY;
    const Frame* const* refFrameList[2];
    uint32_t numRefFrames[2];
    uint32_t numSearchRefs[2];
    uint32_t maxRefIdxUsed[2];
};

struct MoEstPartMotionInfo {
    int32_t cost;
    PartGeom geom;
    uint32_t x, y;  // top-left inside the macroblock, samples
    MotionVectors mv[2];
    uint8_t refIdx[2];  // kMoEstRefIdxNone: list not used
};

struct MoEstMbMotionInfo {
    int32_t cost;
    int32_t sad;
    int32_t mvCost;
    int32_t numParts;
    MoEstPartMotionInfo parts[16];
};

// Per partition of every shape, a pointer to its SADs by search point: [0] 16x16, [1-2]
// 16x8, [3-4] 8x16, [5-8] 8x8, [9-16] 8x4, [17-24] 4x8, [25-40] 4x4.
inline constexpr int kMoEstPartitionRows = 41;
struct MoEstRawSad {
    uint16_t* sads[kMoEstPartitionRows];
};
inline constexpr uint8_t mbPartSadCacheIndex[kShapeCount] = {0, 1, 3, 5, 9, 17, 25};

inline constexpr int kMoEst8PtEntries = 64;
inline constexpr int kMoEstResults = 20;

struct MoEstSavedRawSad {
    struct Key8Pt {
        MotionVectors centre;
        uint32_t step;  // in the top byte
    };
    struct Result {
        uint32_t key;  // partIdxInShape << 24 | geometry (width << 8 | height)
        MotionVectors mvp;
        uint32_t cost;
        MotionVectors mv;
    };
    uint32_t valid;
    uint32_t numPts;
    uint32_t stride;    // numPts rounded up to a multiple of 8
    uint16_t* sadBase;  // kMoEstPartitionRows x stride
    MoEstRawSad winSads;
    uint32_t num8Pt;
    Key8Pt key8Pt[kMoEst8PtEntries];
    uint16_t* base8Pt;  // kMoEst8PtEntries x kMoEstPartitionRows x 8
    MoEstRawSad raw8Pt[kMoEst8PtEntries];
    const int16_t* patternX;
    const int16_t* patternY;
    uint32_t numResults;
    Result results[kMoEstResults];
};

// The result cache's key of a partition.
inline uint32_t MoEstResultKey(uint32_t partIdxInShape, PartGeom geom) {
    return partIdxInShape << 24 | (geom.width & 0xFF) << 8 | (geom.height & 0xFF);
}

// The partition search of one macroblock.
struct MoEstSearchInfo {
    uint32_t list;
    uint8_t refIdx;
    const Frame* refFrame;
    uint8_t shape;
    uint8_t partIdxInShape;
    int16_t partX, partY;
    int16_t partXQpel, partYQpel;
    int16_t blkX, blkY;
    PartGeom geom;
    const uint8_t* partSrc;
    MotionVectors mvp[2];
    uint32_t flags;
    uint8_t searchMode;
    int32_t mvLambda;
    uint32_t noSubMbSads;
    uint32_t only16x16Sads;
    uint32_t useCoarseResult;
    int16_t mbPixX, mbPixY;
    int16_t mbXQpel, mbYQpel;
    int16_t mbX, mbY;
    const uint8_t* mbSrc;
    uint32_t stride;
    MotionVectors winCentre[2];  // full samples
    uint8_t coarseRefIdx[2];
    uint16_t numSearchPts[2];
    uint8_t numRefs[2];
    MoEstSavedRawSad* savedSad[2];
    MacroBlock* mb;
    uint32_t searchRangeQpel;
    uint32_t integerOnly;
};

// ---- Options and the current macroblock ------------------------------------------------------

// Clears the flags, maxNeighbourCost = 0x7FFFFFFF and searchRange = 0; forceSkipB, the
// lambdas, rdOption and qp are kept.
void MoEstClearOptions(MoEstOptions* opts);
void MoEstInitMbInfo_currMbPtr(const uint8_t* mbPtr, uint32_t stride, const Frame* frame, MoEstMbInfo* info);
void MoEstInitMbInfo_currMbPos(uint32_t mbX, uint32_t mbY, uint32_t mbAddr, MoEstMbInfo* info);
void MoEstInitMbInfo_RefFrameList(uint32_t list, const Frame* const* frames, uint32_t count, uint32_t searchCount,
                                  MoEstMbInfo* info);
// From the macroblock record: its luma in the current picture, its position, both lists.
void MoEstInitMbInfoPerMB(const MacroBlock* mb, MoEstMbInfo* info);

// ---- Macroblock motion records ------------------------------------------------------------------

// Cost 0x7FFFFFFF, no partitions, every partition's cost 0x7FFFFFFF with no references.
void MoEstInitMbMotionInfo(MoEstMbMotionInfo* info);
// The same, then the shape's partition count and geometries, and the offsets of the four
// largest shapes (smaller shapes' offsets are left as they were).
void MoEstInitMbMotionInfoForShape(uint32_t shape, MoEstMbMotionInfo* info);
// One 16x16 partition on list 0 at the zero vector, costs 0x7FFFFFFF.
void MoEstSetZeroMbMotionInfo(MoEstMbMotionInfo* info);
// partial 0: the whole record; else cost, sad, numParts and the counted partitions.
void MoEstCopyMbMotionInfo(int partial, const MoEstMbMotionInfo* src, MoEstMbMotionInfo* dst);

}  // namespace moest
}  // namespace h264
