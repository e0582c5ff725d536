// The multipass controller: runs an encode as an analysis pass and later passes over the
// same pictures, and after each pass decides the next one (rate, buffer control, decode
// timing, output) with the per-frame QPs, masking and re-encode marks of the next pass.
// It owns the statistics of the passes, the frame cache, a coded picture buffer model and
// optionally a decode-timing model. It runs on the caller's thread between passes.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/encoder/buffer/cpb.h"
#include "codecs/h264/encoder/multipass/fine_course.h"
#include "codecs/h264/encoder/multipass/frame_cache.h"
#include "codecs/h264/encoder/multipass/pass_control.h"
#include "codecs/h264/encoder/multipass/pass_stats.h"
#include "codecs/h264/encoder/params.h"
#include "host/core/status.h"

namespace h264 {

// The controller's progress as a caller shows it: the relative cost of an analysis pass, a
// fast pass, a full pass, a buffer-control pass and the output pass, and the passes of each
// kind still to come.
struct ProgressStatus {
    float weights[5];
    uint32_t analysisPassesLeft;
    uint32_t fastPassesLeft;
    uint32_t fullPassesLeft;
    uint32_t valid;  // set by the interface
};

inline constexpr uint32_t kMaxDataRateLimits = 8;

// Where a picture kept from an earlier pass finds its record when the frame cache is off: the
// caller's procedure writes the record it kept for the display index and answers 0, or answers
// why it has none.
using KeptRecordProc = int (*)(void* refCon, uint32_t displayIndex, FrameMetaData* record);

struct MultiPassComp {
    CPB* cpb;             // owned; null without a buffer duration
    DPB* decodeTiming;    // owned; null unless maskingOption
    MultiPassControl control;
    StorageRef storage;
    MPMetaData stats;
    uint32_t frameCount;
    uint8_t lastPassFast;  // the finished pass used the reduced-effort settings
    uint8_t bufferControl;
    uint8_t decodeTimingState;  // 0 no model, 1 model, 2 decode-timing pass chosen
    uint8_t iGroupCheck;
    uint8_t forceCoarse;  // the next file-size step uses the error model
    UnderflowSegmentList underflows;
    int32_t lastCodedIndex;
    int8_t passType;
    uint8_t maskingAdapt;
    uint8_t fourBPictures;  // later passes are coded with 4 B pictures
    int32_t analysisPassesLeft;
    int32_t fastPassesLeft;
    int32_t fullPassesLeft;
    uint8_t hierarchyLevels;
    uint8_t nonRefKind;
    uint8_t bCount;
    uint32_t keyInterval;
    uint32_t skipEncoding;  // the caller's skip-encoding word, kept for it
    KeptRecordProc keptRecord;  // the caller's records when the frame cache is off (or null)
    void* keptRecordRefCon;
    // A rate aimed at without masking or a buffer: the passes' QPs carry a fraction
    // (MPMetaData::fineQp), chosen from the sizes the full-effort passes measured at their mean
    // QPs (the last two: [1] the later).
    uint8_t fineRate;
    uint8_t fullSamples;
    double fullMeanQp[2];
    double fullBits[2];
    double fineTarget;  // the bits the next fine-rate pass aims at
    FineCourse course;  // the fine-rate pass's correction as it codes

    // kErrParam for no frames or unequal picture QPs, kErrH264Invalid for an exclusive
    // multipass mode, kErrMemFull or the buffer model's status.
    VYStatus New(uint32_t frameCount, const JVTLibCompParams& params);
    void Dispose();
    void Reset(int32_t pass);
    void SetJvtLibParams(JVTLibCompParams* params) const;
    void GetProgressStatus(ProgressStatus* status) const;
    // A coded (or kept) picture's record: into the statistics, and a fine-rate pass's QPs to
    // come corrected by it.
    void RecordPicture(const FrameMetaData* record);

    // After a pass: the next pass type and whether it keeps the reduced-effort settings;
    // the QPs, masking and re-encode marks of the next pass are left in the control block.
    // kErrMemFull when the per-frame records cannot be made (the next pass is still 2),
    // kErrH264Invalid when the decode-timing pass is chosen without them.
    VYStatus PrepareForNextPass(int32_t* passTypeOut, uint8_t* keepFastSettingsOut, const JVTLibCompParams& params);
    // The pass error in percent (resolution 0.001) of the statistics against the target.
    double PassError(const JVTLibCompParams& params, uint32_t excessBits) const;
    // With fineRate, after a later pass of error e: kPassRate with the next QP set, or
    // kPassOutput.
    int32_t FineRateStep(double e);
    // Every frame's masking again, knowing the scene cuts ahead.
    void ComputeFrameMasking_(const JVTLibCompParams& params);

    // The file-size step: a new nominal QP (and masking strength) for the target size;
    // the next pass, 2 or 127. durationFix is -1.0 without the buffer's correction.
    int32_t ProcessFileSizePass(double e, double durationFix);
    // The buffer-control step: the QPs of each underflow segment raised; 10 or 127.
    int32_t ProcessBufferControlPass(const JVTLibCompParams& params, uint32_t passes);
    void ChooseFramesToEncodeAgainForFileSize_();
    // kErrMissingTable without the coding-order table, kErrH264Invalid without records.
    VYStatus ChooseFramesToEncodeAgainForBufferControl_(uint8_t lastPass);
    // The smallest level whose buffer the coded pass fits in (*level1b: reported as 1b).
    VYStatus GetMinLevelForHRD(uint32_t* level, uint8_t* level1b, double frameRate, int32_t cpbParam) const;

    // Picture kinds after the analysis pass: scene cuts from intra content and IDR
    // requests, periodic IDR pictures by the key interval, anchors and non-reference runs.
    void DetermineFrameTypesAndSceneChanges_();
    // Mostly-intra P and B pictures become I pictures (kinds 16 and 17).
    void TweakFrameTypesForComplexityReduction_();
    // I pictures inside the underflow segments become P pictures; kErrCodecNothingToBlit
    // when segments exist without the coding-order table.
    VYStatus ChangeFrameTypesForLastBufferControlPass_();
};

// A controller made and set up for the sequence; null and the status on failure.
VYStatus MultiPassCompNew(uint32_t frameCount, const JVTLibCompParams& params, MultiPassComp** out);
// Disposes and frees a controller made by MultiPassCompNew.
void MultiPassCompFree(MultiPassComp** controller);
int32_t MultiPassCompGetInitialPassType(const JVTLibCompParams& params);
// -1 without a controller, 0 during the analysis pass, else 1.
int32_t MultiPassCompSetPrecompConfigFlag(const MultiPassComp* controller);

struct InstanceCompStruct;
// The frames of coding indices first .. end - 1 that keep their earlier coding in this
// pass: the compressor's last QPs, its buffer model and the statistics see them as coded.
VYStatus MultiPassCompUpdateSkippedSegment(InstanceCompStruct* compressor, MultiPassComp* controller,
                                           uint32_t first, uint32_t end, FrameMetaData* metaData);

// Clears a buffer model's per-pass state: no units, no groups.
void ResetCpbForPass(CPB* cpb);

// Debug hooks of the controller; they write nothing.
template <typename... Args>
void DEBUG_DetermineFrameTypes(Args&&...) {}
template <typename... Args>
void DEBUG_DumpFrameMaskingComputation(Args&&...) {}

}  // namespace h264
