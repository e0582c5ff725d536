// The fast mode decision's refinement of one macroblock: the best vector of every partition
// of the shapes 16x16, 16x8, 8x16 and 8x8 on each list at once, every candidate priced with one
// 16x16 prediction and its four 8x8 SADs; an integer search over a pattern round the window
// centre, then per partition 8-point steps down to quarter samples, with checks that drop
// shapes and lists that cannot win and a bi-prediction cost per partition.
#pragma once

#include <cstdint>

#include "codecs/h264/motion/motion_records.h"

namespace h264 {
struct MacroBlock;
struct Frame;
struct DecodeComplexityOptions;
}  // namespace h264

namespace h264::moest {

// Candidate offsets of a search (quarter samples, the first (0, 0)).
struct SearchPattern {
    uint16_t numSearchPts[2];  // how many of the first points each list searches
    uint32_t range;            // whole samples
    uint32_t step;             // whole samples
    uint32_t numPoints;
    MotionVectors* points;
    uint32_t type;  // 1 rings and outer stars, 2 full square, 3 the single point

    SearchPattern();
    ~SearchPattern();
    SearchPattern(const SearchPattern&) = delete;
    SearchPattern& operator=(const SearchPattern&) = delete;
    void Free();
    // 0, or kErrMemFull (nothing kept).
    int AllocateAndSetUp(uint32_t type, uint32_t range, uint32_t step);
    // The points of the full square up to max(range, 1) into points (room for them all);
    // returns their count.
    uint32_t _SetUpSearchPattern_Spiral(uint32_t range, uint32_t step, MotionVectors* out) const;
};
uint32_t SetUpSearchPattern_Spiral(uint32_t range, uint32_t step, MotionVectors* points);

// A shape's first slot; slots 1-3 are not used.
inline constexpr uint8_t tabShape2Offset[4] = {0, 4, 6, 8};
inline constexpr int kFastSlots = 12;

struct MoEstFastRefinementPerMb {
    MotionVectors bestMv[2][kFastSlots];
    MotionVectors predMv[2][kFastSlots];
    uint32_t minCost[2][kFastSlots];
    uint32_t biCost[kFastSlots];
    uint8_t active[2][kFastSlots];
    // Sub-macroblock results per quadrant: the chosen type (P: 0 8x8, 1 8x4, 2 4x8, 3 4x4;
    // B: 0 direct, 1 list 0, 2 list 1, 3 bi) and sub-shape (3-6); per list the sub-shape slots
    // (0 the 8x8, 4-5 8x4, 6-7 4x8, 8-11 4x4); each sub-partition's quadrant and index.
    uint8_t subType[4];
    uint8_t subShape[4];
    MotionVectors subMv[4][2][kFastSlots];
    uint32_t subCost[4][2][kFastSlots];
    uint8_t partOf8x8[16], indexIn8x8[16];
    uint32_t numSubParts;
    uint32_t visitedCount[2];
    struct Visited {
        MotionVectors centre;
        uint8_t step;
    } visited[2][64];
    const uint8_t* curMbPtr;
    const Frame* frame;
    uint32_t stride;
    uint32_t mbX, mbY;
    uint32_t searchLevel;
    uint32_t searchRangeQpel;
    uint32_t lambda;  // 16.16
    uint8_t patternSel;  // 1: the picture is used for reference
    uint8_t shapesMode;  // 0 all shapes, 1 16x16 only, else all costed but 16x16 kept
    uint32_t decisionMode;
    // The picture's decode-complexity limits.
    uint8_t limitsEnabled, scaleAtHalfSample, penaliseInterpolation, no8x8, noSubSample, forbidInterpolation;
    float halfSampleScale, interpolationScale;
    SearchPattern patterns[2];  // integer search: non-reference, reference pictures
    MotionVectors centre[2];    // window centres, quarter samples
    SearchPattern subPatterns[2];
    alignas(16) uint8_t mbLuma[256];
    bool subRecordsFromHalfSample[2];

    // Patterns 0 and 1 of type 1 (range below 5 or half of it; range), the sub-macroblock
    // ones of types 3 and 2. 0, or the first failure's status.
    int AllocateAndSetUpSearchPattern(uint32_t level, uint32_t searchRange, uint32_t step);
    void FreeSearchPattern();
    void SetUpAndSearchForAllShapesDownTo8x8(MacroBlock* mb, uint32_t searchRange, uint32_t isReference,
                                             uint32_t decisionModeArg, uint32_t shapesModeArg,
                                             const DecodeComplexityOptions* complexity);
    void _QuickCheckToDropModes(int list);
    void _QuickCheckToDropList();
    void _CalBiMCostAndQuickCheckToDropList(MacroBlock* mb);
    void _CalulateMotionCostAndUpdateMinForAllShapes(int list, MotionVectors v, const uint32_t* sad);
    void _Get16x16PredictedPixelsAndCalulate8x8SADs(const uint8_t* cur, uint32_t x, uint32_t y, MotionVectors mv,
                                                    const Frame* ref, uint32_t* sad4) const;
    void _Get16x16PredictedPixelsAndCalulate4x4SADs(const uint8_t* cur, uint32_t x, uint32_t y, MotionVectors mv,
                                                    const Frame* ref, uint32_t* sad16) const;
    uint32_t VectorCost(int list, int slot, MotionVectors v) const;

    // P slices: each quadrant's sub-shape and type, its vectors and costs.
    void FindSubMbMvs(MacroBlock* mb);
    void _FindSubMbMvsWithOneRef(const MotionVectors* points, uint32_t count, const Frame* ref, int list);
    void _FindSubMbMvsWithOneRef_SubPel(const Frame* ref, int list, int quadrant);
    // B slices: each quadrant's prediction (direct, list 0, list 1, bi); elsewhere all 0.
    void RefineMotionVectorsFor8x8(MacroBlock* mb);
    // The saved vectors of the macroblock's current type written into it; the sum of the
    // partitions' costs (each in partCosts), 0xFFFFFFFF when a needed list or shape was dropped.
    uint32_t GetSavedMvsForOneMode(MacroBlock* mb, uint32_t* partCosts);
    void DEBUG_dumpInternalState(const MacroBlock*) const {}
};

// 1 when the macroblock keeps the level's limit on the area its sub-partitions' references
// span, else 0.
int CheckForMaxSubMbRectSize(const MacroBlock* mb, int profileIdc, int levelIdc, uint32_t maxSubMbRectSize);

}  // namespace h264::moest
