// The records every frame carries besides its pixels and motion store: the encoder's
// analysis records (made only for encoder frames), the decode-complexity statistics and
// options, and the frame-type record whose bytes a freed frame is reset from.
#pragma once

#include <cstdint>

#include "codecs/h264/motion/frame_motion.h"

namespace h264 {

struct MacroBlock;

// FrameMotionInfo and FrameMotionAnalysis: codecs/h264/motion/frame_motion.h.

// Texture and masking statistics of a picture, by macroblock; the computations are the
// encoder's (codecs/h264/encoder/analysis/visual_activity.cpp).
struct VisualActivity {
    uint16_t rows, columns;  // macroblocks
    uint32_t count;
    uint32_t* texture;  // per macroblock: its sixteen 4x4 blocks' absolute deviations
    uint32_t averageTexture;
    uint32_t totalTexture;
    uint8_t* mean;  // per macroblock
    uint32_t averageMean;
    uint32_t spatialPrediction;  // the means' spatial-prediction measure
    uint32_t reserved;
    uint16_t* activity;  // per macroblock
    uint16_t frameActivity;
    uint16_t spatialComplexity;
    uint16_t motionHint;
    uint16_t maskingStrength;
    float scaleFactor;       // 1.0 after Initialize
    uint8_t* means8x8;       // four a macroblock: top-left, top-right, bottom-left, bottom-right
    uint32_t* variances8x8;  // four a macroblock
    uint32_t newerAverage, firstNewerMeasure;
    uint8_t option;

    // Mode 0 makes the per-macroblock arrays; another mode only the statistics. 0, or 1
    // when an array cannot be made (none is then kept).
    int Initialize(uint32_t rowCount, uint32_t columnCount, int mode);
    void Cleanup();  // safe twice
    // The texture statistics of a luma plane (rows stride apart), macroblock by macroblock.
    void ComputeSadAndMaskingStrengthTexture(const uint8_t* luma, int32_t stride);
    // The masking strength and motion hint from the frames' motion measures and scene-cut flags
    // round position 0 (older ones at negative positions); measures may be null.
    void ComputeMaskingStrengthAndMotionHint(const uint16_t* measures, const uint8_t* flags, uint32_t newerCount,
                                             uint32_t olderCount, uint8_t optionArg);
};

// Flatness of the macroblocks of a picture.
struct FlatnessAnalysis {
    uint16_t columns, rows;  // macroblocks
    uint32_t count;
    uint32_t* blockCosts;     // four a macroblock
    uint8_t* flatFlags;       // one a macroblock: 0 undecided, 1 not flat, 2 flat
    uint32_t costTable[512];  // by sample difference + 128

    // 0, or the number of arrays that could not be made (both are then freed).
    int Initialize(uint32_t rowCount, uint32_t columnCount);
    void Cleanup();

    // The operations below are the encoder's (codecs/h264/encoder/analysis/flatness.cpp).
    // Every macroblock of a picture: chroma rows hold Cb and Cr alternating, 16 bytes a
    // macroblock; a macroblock whose chroma is not flat gets 210 for all four luma blocks.
    void ComputeFlatness(const uint8_t* luma, int32_t lumaStride, const uint8_t* chroma, int32_t chromaStride,
                         uint32_t frameNumber);
    void ComputeMBFlatness_Y(const uint8_t* luma, int32_t stride, uint32_t mb);
    void SetMBFlatness_Y(const uint8_t* luma, int32_t stride, uint32_t mb);
    // 1 when the macroblock's chroma (at its top-left byte) is flat.
    int ComputeMBFlatness_UV(const uint8_t* chroma, int32_t chromaStride, uint32_t mb, uint32_t frameNumber);
    uint32_t GetFlatnessMB(uint32_t mb) const;
    int isFlatMB(uint32_t mb, int a, int b, int qp);
    int GetFlatMB_Qp(uint32_t mb, int qp) const;
    // The design's debug dumps: they write nothing.
    void DebugDumpSource(const uint8_t*, int32_t, uint32_t, uint32_t, int32_t) const {}
    void DebugDumpResult(const uint8_t*, int32_t, uint32_t, uint32_t, int32_t) const {}
};

// Decode-cost counters of a slice or a picture: the coded macroblocks' bits, coded blocks,
// prediction kinds, partition shapes and the sub-sample positions of their vectors, and the
// decode time they give through fixed cost tables (costs in 1/100 us). Implemented in
// codecs/h264/encoder/buffer/decode_complexity.cpp.
struct DecodeComplexityInfo {
    struct MotionVectors {
        int16_t horizontal, vertical;
    };
    struct IntraStats {
        uint32_t bits, codedLumaMbs, codedChromaMbs;
        uint32_t coded8x8Hist[5];         // by the number of coded 8x8 luma blocks
        uint32_t chromaCbpHist[3];        // by chroma coded_block_pattern
        uint32_t intra16x16ModeHist[4];   // vertical, horizontal, DC, plane
        uint32_t intra4x4ClassHist[3];    // modes 0-1, 2-4, 5-8
        void Reset();
        void Add(const IntraStats& other);
        // Cost units; I pictures (slice types 2, 4, 7, 9) take their own tables.
        uint32_t CalculateComplexity(uint8_t sliceType) const;
        void Print() const {}
        void PrintHdr() const {}
    };
    struct InterStats {
        uint32_t mbCount, bits, codedLumaMbs, codedChromaMbs;  // mbCount with skipped ones
        uint32_t coded8x8Hist[5], chromaCbpHist[3];
        uint32_t partInterpCount[4][4];  // shape 16x16, 16x8, 8x16, 8x8 by interpolation class
        uint32_t pskipInterpCount[4];
        uint32_t largeVerticalMvArea;  // luma samples of partitions with far vertical vectors
        MotionVectors mvMin, mvMax;
        void Reset();
        void Add(const InterStats& other);
        uint32_t CalculateComplexity() const;
        void Print() const {}
        void PrintHdr() const {}
    };
    uint32_t lumaSamples, headerBits, frameBits, qpSum;
    IntraStats intra;
    InterStats inter;

    void Reset();
    void SetFrameBits(uint32_t bits) { frameBits = bits; }
    void AccumulateHeaderBits(uint32_t bits) { headerBits += bits; }
    void AccumulateIntraBits(uint32_t bits) { intra.bits += bits; }
    void AccumulateInterBits(uint32_t bits) { inter.bits += bits; }
    void Add(const DecodeComplexityInfo* other);
    // Accounts one coded macroblock of `bits` bits: its prediction, partitions and vectors,
    // coded blocks, samples and QP.
    void AccumulateMbComplexity(const MacroBlock* mb, uint32_t bits);
    // Only the intra prediction histograms, or only the partitions and the inter count.
    void accumulateComplexityForIntraMB(const MacroBlock* mb);
    void accumulateComplexityForInterMB(const MacroBlock* mb);
    // The picture's estimated decode time, to the nearest microsecond.
    uint32_t CalculateFrameDecodeTimeInUsec(uint8_t sliceType) const;
    // The mode decision's decode-complexity penalty: none.
    uint32_t CalculateMbComplexity(const MacroBlock*) const { return 0; }
    void PrintHdr() const {}
    void PrintHdr(const struct DPB*) const {}
    void PrintFrame(uint8_t, bool) const {}
    void PrintFrame(const struct DPB*, uint8_t, bool) const {}
};

// Counts the vectors of an inter macroblock's partitions by shape and interpolation class
// (P_Skip in pskipCounts), the area of partitions with far vertical vectors and the vector
// range. The row counted in, or null when the macroblock has more than four partitions
// (sub-8x8 ones, or direct prediction without 8x8 inference).
uint32_t* AnalyzeInterParts(const MacroBlock* mb, uint32_t matrix[4][4], uint32_t* pskipCounts, uint32_t* areaSum,
                            DecodeComplexityInfo::MotionVectors* mvMin, DecodeComplexityInfo::MotionVectors* mvMax);
static_assert(sizeof(DecodeComplexityInfo) == 228);

// The decode-timing model: the slack of the decoder's picture buffer after each picture, in
// microseconds, from the pictures' decode times and durations; the decode time a picture may
// take; a history by display index replayed in later passes. The decoder's statistics add
// to a model of no pictures (N 0), which changes nothing. Implemented in
// codecs/h264/encoder/buffer/dpb_model.cpp; the owner frees the history with Dispose.
struct DpbHistoryEntry {
    uint32_t decodeTime, duration;
    int32_t slack;
    uint8_t sliceType;
};

struct DPB {
    uint32_t bufferFrames = 0;       // N
    uint32_t underflowLimit = 0;     // slack below -limit is an underflow
    uint32_t perFrameOverhead = 0;
    uint32_t framesAdded = 0;        // in this pass
    int32_t lastSlack = 0;
    int32_t maxSlack = 0;            // the slack of a full buffer
    uint8_t controlActive = 0;
    uint32_t avgDecodeTime = 0;
    uint32_t lastIntraAt = 0;
    uint8_t historyEnabled = 0;
    uint64_t historyCapacity = 0;
    uint32_t nextHistoryIndex = 0;
    uint32_t framesSeen = 0;         // one past the highest display index added
    DpbHistoryEntry* history = nullptr;
    uint8_t underflowSeen = 0;
    uint32_t partialInitialFill = 0;
    uint32_t keepEndMargin = 0;
    uint32_t segmentStart = 0;
    uint8_t endDeficitActive = 0;
    int32_t endDeficit = 0;

    void Init() { Init(4); }
    void Init(uint32_t n) { Init(n, 0); }
    // With a capacity, a history of that many entries; when it cannot be made the model
    // runs without one.
    void Init(uint32_t n, uint64_t capacity);
    void Reset();  // a new pass
    void Dispose();
    int32_t AddFrame(uint32_t decodeTime, uint32_t duration, uint8_t sliceType, uint32_t displayIndex) {
        return mCheckAndMaybeAddFrame(decodeTime, duration, sliceType, displayIndex, 1);
    }
    int32_t mCheckAndMaybeAddFrame(uint32_t decodeTime, uint32_t duration, uint8_t sliceType, uint32_t displayIndex,
                                   uint32_t commit);
    uint32_t GetDesiredDecodeTimeInUsec(uint32_t decodeTime, uint32_t duration, uint8_t sliceType,
                                        uint32_t displayIndex);
    // The next run of recorded pictures from `from` whose slack falls below -underflowLimit:
    // 1 with its start, end, worst picture and worst slack, else 0.
    uint32_t FindNextFramesForRecode(uint32_t from, uint32_t* start, uint32_t* end, uint32_t* worstIndex,
                                     int32_t* worstSlack) const;
    // The same within from .. lastIndex after a segment (worstIndex, worstSlack in) that a
    // re-encode lifts: later slacks are credited with what lifting it gives.
    uint32_t FindNextFramesForRecode2(uint32_t from, uint32_t* start, uint32_t lastIndex, uint32_t* worstIndex,
                                      int32_t* worstSlack) const;
    void Print() const {}
    void PrintHdr() const {}
};

struct DecodeComplexityOptions {
    uint8_t enabled;
    uint8_t restrictionLevel;
    uint32_t targetComplexity;  // 0xFFFFFFFF: none
    double work;
    uint8_t restrictA;
    float factorA;
    uint8_t restrictB;
    float factorB;
    uint8_t restrictC, restrictD, restrictE, interpolationLimit;
    int8_t initialQp;  // kept by Reset

    void Reset();
    void SetTargetComplexity(uint32_t target) { targetComplexity = target; }
    void SetInitialQp(int8_t qp) { initialQp = qp; }
    // Sets the switches and factors of restriction level `level` (at most 15) and returns the
    // picture's QP, 0 .. 51 (codecs/h264/encoder/buffer/decode_complexity_options.cpp).
    uint32_t Enable(uint8_t level, int8_t qp);
    void SuggestRestrictionLevelAndTargetComplexity(uint32_t target, uint32_t macroblocksPerSecond, uint8_t* level,
                                                    uint32_t* newTarget) const;
    // 0 when the decode time is within the desired time; else 1 with the next level.
    uint32_t SuggestNewRestrictionLevel(uint32_t decodeTime, uint32_t desiredTime, uint8_t sliceType,
                                        uint8_t* level) const;
    void Print() const {}
};

// Picture kinds of the frame-type decision (0 .. 18).
using FrameTypeType = int32_t;

struct FrameTypeRecord {
    uint32_t sliceType;  // 0 P, 1 B, 2 I
    uint8_t idrFlag, idrFlag2;
    uint8_t referenceFlag;
    uint8_t marking[4];  // 0, left as the caller set it, 0xFF, 0
    uint8_t baseLayerFlag;
    FrameTypeType kind;    // 1 is kept as 0
    uint8_t packedCounts;  // min(levels, 15) << 4 | min(count, 15)
    uint8_t kind16or17;

    void PopulateFrameTypeRecord(FrameTypeType type, uint32_t count, uint32_t levels);
};

// The layer class a picture kind gives a frame: 1, 2 or 4 for the non-base-layer kinds.
uint8_t FrameTypeLayerClass(FrameTypeType kind);

}  // namespace h264
