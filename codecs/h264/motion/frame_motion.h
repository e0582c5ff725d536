// The per-macroblock motion records every encoder picture carries: FrameMotionAnalysis, the
// coarse 16x16 analysis of each macroblock with its final mode decision (MbAnalysis), and
// FrameMotionInfo, the fast analysis's whole macroblock motion records; with the
// statistics the precompressor, frame-type selection, rate control and mode decision read.
// Analysis jobs write disjoint macroblocks; the statistics are taken after they finish.
#pragma once

#include <cstdint>

#include "codecs/h264/encoder/mb/rd_cost.h"
#include "codecs/h264/motion/motion_records.h"

namespace h264 {

// One prediction's cost; all ones: no prediction.
struct MoEstPredCost {
    uint32_t cost;    // SAD plus the vector cost
    uint16_t sad;
    uint16_t mvCost;  // lambda x bits
};
inline constexpr MoEstPredCost kMaxMoEstPredCost{0xFFFFFFFFu, 0xFFFF, 0xFFFF};

// Prediction modes of the coarse result.
enum : uint8_t { kMoEstModeNone = 0, kMoEstModeL0 = 4, kMoEstModeL1 = 5, kMoEstModeBi = 6 };

struct MoEstMotion16x16 {
    uint8_t refIdx[2];            // 0: the list has a vector; 32: not used
    moest::MotionVectors mv[2];   // (0x7FFF, 0x7FFF): none
    uint8_t mode;                 // kMoEstMode...
    MoEstPredCost costs[3];       // list 0, list 1, bi
    void Reset();
};

struct MbAnalysis {
    uint8_t isIntra;
    uint8_t isIntra16x16;
    uint8_t isIntraNxN;
    uint8_t isInter;
    uint8_t hasSubPartitions;
    uint8_t isSkipped;
    uint8_t usesList0;
    uint8_t usesList1;
    RdCost rdCostSecond;
    RdCost rdCostFirst;
    uint32_t zeroMotionCostL0;
    // The eight flags from the class (0-5) and mb_type; both costs kept whole.
    void UpdateModeDecision(uint32_t mbClass, uint32_t mbType, RdCost first, RdCost second);
};

struct FrameMotionAnalysis {
    uint32_t mbWidth;
    uint32_t mbHeight;
    uint32_t numMbs;
    MoEstMotion16x16* motion16x16;
    MbAnalysis* mbAnalysis;
    uint32_t vectorSpreadL0;
    uint32_t frameSad;
    uint16_t avgMbSad;
    uint16_t avgMbSadForTypes;  // the precompressor's
    uint8_t halfDensity;        // always 0 here

    // 0; kErrParam for a side outside 1 .. 8192; kErrMemFull (-108) with nothing kept.
    int Initialize(uint32_t width, uint32_t height);
    void CleanUp();  // safe twice and on a zeroed record
    MoEstMotion16x16* GetMotion16x16Ptr(uint32_t mb) { return &motion16x16[mb]; }
    MbAnalysis* GetMbAnalysisPtr(uint32_t mb) { return &mbAnalysis[mb]; }
    void GetMotion16x16(uint32_t mb, uint8_t* refIdx, moest::MotionVectors* mv, MoEstPredCost* costs,
                        uint8_t* mode) const;
    // Left, above, above right, above left of mb, each null outside [first, end) or the
    // picture's edges; the _New form takes the neighbours two macroblocks away.
    void GetMotion16x16ABCDPtr(uint32_t mb, uint32_t first, uint32_t end, uint32_t mbX, uint32_t mbY,
                               MoEstMotion16x16** abcd);
    void GetMotion16x16ABCDPtr_New(uint32_t mb, uint32_t first, uint32_t end, uint32_t mbX, uint32_t mbY,
                                   MoEstMotion16x16** abcd);
    // 3 skipped, 2 inter, 1 intra, 0 none.
    int GetMBMode(uint32_t mb) const;
    void UpdateModeDecision(uint32_t mb, uint32_t mbClass, uint32_t mbType, RdCost first, RdCost second) {
        mbAnalysis[mb].UpdateModeDecision(mbClass, mbType, first, second);
    }
    void ComputeFrameAndAvgMbSad();
    void ComputeFrameAndAvgMbSad_New(int fullDensity);
    void ComputeFrameVectorSpreadList0();
    uint32_t GetPercentSkippedMbsInFrame() const;
    uint32_t GetPercentIntraMbsInFrame() const;
    uint32_t GetPercentL0DependentMbsInFrame() const;
    uint32_t GetPercentL1DependentMbsInFrame() const;

    // The mode decision's and precompressor's view of a coarse result: valid when a mode
    // was chosen, the list's vector, the list's cost.
    bool Valid(uint32_t mb) const { return motion16x16[mb].mode != kMoEstModeNone; }
    moest::MotionVectors Vector(uint32_t mb, int list) const { return motion16x16[mb].mv[list]; }
    uint32_t Cost(uint32_t mb, int list) const { return motion16x16[mb].costs[list].cost; }
};

struct FrameMotionInfo {
    uint32_t mbWidth, mbHeight;
    moest::MoEstMbMotionInfo* mbMotion;
    int32_t maxRefIdxL0, maxRefIdxL1;
    uint32_t analyzed;
    uint32_t frameSad;  // all ones: not computed
    uint32_t avgMbSad;  // all ones: not computed

    int Initialize(uint32_t width, uint32_t height);  // as FrameMotionAnalysis's
    void CleanUp();
    void ResetAnalyzed();  // avgMbSad kept
    void ComputeFrameAndAvgMbSad();
    void DebugDumpSad() const {}
};

}  // namespace h264
