// The statistics of a multipass encode: per-frame tables by coding or display index, the
// sums and means of a pass, the analysis pass's picture kinds and masking, buffer-control
// corrections and the two samples the next nominal QP is interpolated from; and the
// masking model that turns a nominal QP and a reference strength into per-frame QPs.
#pragma once

#include <cstdint>

#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/multipass/pass_control.h"
#include "codecs/h264/encoder/params.h"
#include "host/core/status.h"

namespace h264 {

inline constexpr int32_t kNoQp = 99;
inline constexpr double kNoMeanQp = 99.0;
inline constexpr double kNoError = 8192.0;
inline constexpr int32_t kMaxFrameMasking = 32766;

// A double as a 32-bit integer, truncating: values past the range saturate and NaN is 0,
// so that hostile statistics never make the conversion undefined.
inline int32_t ToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// The masked QP of a frame of strength m and packed count c at nominal QP q against the
// reference strength s (1..65534; any other leaves q).
int MaskedQp(int q, int32_t s, uint16_t m, uint8_t packedCount, uint8_t qpPerCount);

struct MPMetaData {
    int16_t maskingStrength;  // reference strength of the next pass, -1 until set
    uint32_t passIndex;       // finished passes
    int32_t nominalQp;        // of the next pass; kNoQp inside the file-size step: none
    int32_t qpLowBound;       // a QP known to give a size at or above the target
    int32_t qpHighBound;      // a QP known to give a size below it
    uint32_t refineMode;
    uint32_t bufferControlPasses;
    // The two samples A and B.
    int32_t qpA, qpB;
    int32_t fallbackQp;
    double meanMaskedQpA, meanMaskedQpB;
    int32_t maskingA, maskingB;
    double errorA, errorB;
    uint32_t fileSizeSettled;
    int32_t coarseQp;
    int32_t coarseMasking;
    uint64_t targetRefBits;  // target bits of the reference pictures; 0 none
    uint32_t frameCount;
    uint32_t framesAdded;
    uint32_t* displayToCoding;
    uint32_t* codingToDisplay;
    uint32_t* frameBits;  // by coding
    int8_t* frameQp;      // by coding, n + 4
    uint32_t noEncode;
    uint32_t* previousFrameBits;  // n + 4
    int8_t* previousFrameQp;      // n + 4
    float* frameRates;            // by coding
    uint8_t* percentSkipped;      // by display
    uint8_t* percentIntra;        // by display
    uint64_t totalBits;
    uint64_t referenceBits;
    int64_t qpSum;
    uint64_t weightedQpSum;  // QP x (100 - percent skipped)
    uint64_t weightSum;
    int64_t durationSum;
    uint64_t skippedSum;
    uint32_t meanQp1024;
    uint32_t meanWeightedQp1024;
    int32_t meanFrameRate1024;
    int32_t firstRateDuration;
    uint32_t meanPercentSkipped;
    // The analysis pass's results, by display.
    uint8_t* pictureKinds;
    uint8_t* sceneCuts;
    uint16_t* frameMasking;
    uint16_t* sceneMeasures;    // only when the controller decides the picture types
    uint16_t* textureMeasures;  // likewise
    int32_t maskingMean;        // -1 until computed
    uint16_t maskingDeviation;
    uint16_t maskingPercentile70;
    uint32_t qpCeilingReached;
    // Buffer-control corrections by display; absent until the first.
    int32_t* deltaMasking;  // n + 4
    int8_t* deltaQp;        // n + 4
    int64_t* secondTimeWords;     // by display
    uint32_t* prefilterSettings;  // by display: mode, iterations, kappa
    uint8_t* packedCounts;        // by display: count low four bits, levels high
    uint8_t qpPerCount;
    // Without masking: the next pass's QP with its fraction (fineQpSet), which its pictures
    // take as the two QPs round it in the proportion of the fraction.
    uint8_t fineQpSet;
    double fineQp;
    // The step of a picture of kind k from the fine QP (intra pictures finer, pictures nobody
    // predicts from coarser), and its mean over the pictures.
    double FineOffset(uint8_t k) const;
    double MeanFineOffset() const;

    // kErrMemFull after which everything is freed. The record must be zero-filled.
    VYStatus New(uint32_t n, const JVTLibCompParams& params);
    void Reset();
    void Dispose();

    // Ignored for a null record, a full pass or a display index past the tables.
    void AddFrameMetaData(const FrameMetaData* record);
    void AddFrameMetaDataForSkippedFrame(const FrameMetaData* record);
    void SaveMaskedQpsAndBits(int32_t q, int32_t s, MultiPassControl* control);

    // Means over the coding-order range first..last (an empty range counts as the QP
    // given, or 0 for the tables).
    double GetSegmentAvgMaskedQp(int32_t q, int32_t s, uint32_t first, uint32_t last) const;
    double GetCurrentSegmentAvgMaskedQp(uint32_t first, uint32_t last) const;
    double GetPreviousSegmentAvgMaskedQp(uint32_t first, uint32_t last) const;
    double GetTestSegAvgMaskedQp(int32_t q, int32_t step, double factor, int32_t s, uint32_t first,
                                 uint32_t last) const;
    int32_t FindNominalQpThatBestMatchesTargetAmqp(int32_t q, double target, int32_t s, uint32_t first,
                                                   uint32_t last) const;
    void changeDeltaFrameMaskingStrengthAndDeltaQp(uint32_t first, uint32_t last, double factor, int32_t step,
                                                   int32_t q);
    // kErrH264Invalid when the search repeats a QP already tried.
    VYStatus SaveStatsForAmQpInterpExtrap(double e, double meanMaskedQp, uint8_t force);

    // QP adjustment between passes.
    // The mean-QP change worth a size error of x percent.
    double SizeErrorModel(double x) const;
    // The mean masked QP at which the two samples' line crosses a zero error.
    double InterpolatedTarget() const;
    // The reference strength at which the whole sequence's mean masked QP at Q is t, or -1.
    int32_t searchRefLumaSad(int32_t q, double t) const;
    int32_t interpRefLumaSad(int32_t q) const;
    // Sets nominalQp (kNoQp: none) and possibly maskingStrength.
    void CoarseAdjustment(double e, double a, uint8_t force);
    // A new masking strength with the QP kept, or -1.
    int32_t RefinedAdjustment(double e, int32_t s, double a) const;
    void bghcalculateNewAvgMaskedQp(uint32_t first, uint32_t last, double fraction, int32_t q, int32_t s,
                                    uint32_t passes, double* factorOut, int32_t* stepOut);
    int getframeMultFactorAndDeltaDeltaQp(double t, uint32_t first, uint32_t last, int32_t q, int32_t s,
                                          double* factorOut, int32_t* stepOut, double current) const;
    // Sums of a coding-order range of a bits table (0 for a range the table does not hold).
    uint64_t RangeBits(const uint32_t* table, uint32_t first, uint32_t last) const;
    void UpdateQpBounds();

  private:
    int FrameQpFor(int32_t q, int32_t s, uint32_t coding) const;
    uint16_t MaskingAt(uint32_t display) const;
};

}  // namespace h264
