// Frame-type selection: for every input frame, how it is coded (IDR, I, P or B picture,
// reference or not, its temporal layer) and how many later pictures it waits for before it
// can be released to the compressor. Single pass: a fixed pattern (regular B runs, or a
// dyadic hierarchy) decided at the precompressor's current position, or a variable pattern
// decided at the newest frame from the coarse motion analysis. The first pass of a multipass
// encode codes a simple pattern and records the single-pass decision for the next pass in
// the controller's statistics; later passes replay what was recorded.
//
// A cycle of 0 (a period of 0 with no seconds, or a seconds product below one picture) is
// never due: the divisibility tests would otherwise divide by 0.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/encoder/params.h"
#include "codecs/h264/motion/frame_motion.h"

namespace h264 {

struct Frame;

// The anchor kinds: released as soon as they are decided.
bool FrameTypeIsAnchorKind(FrameTypeType kind);
// Copies a decided record into a frame: its type bytes, counts and layer class.
void CopyFrameTypeRecordIntoFrame(const FrameTypeRecord& record, Frame* frame);

struct FrameTypeSelector {
    Frame* lastReference;               // the variable pattern's motion reference (not owned)
    FrameMotionAnalysis* motionAnalysis;  // owned; variable pattern only
    uint8_t currentAnchorRequest;       // 4: the current frame asks to be an anchor
    uint8_t newestAnchorRequest;        // 4: the newest frame asks to be an anchor
    uint8_t bCount;
    uint8_t bRun;                       // non-anchor pictures since the last anchor
    float frameRate;                    // the first frame's own rate
    uint32_t iCycle, idrCycle;          // in pictures; 0: never due
    uint8_t framesSinceAnchor;          // variable pattern: 1 right after an anchor
    uint16_t* firstBSpeeds;             // owned; one a macroblock (variable pattern)
    int64_t meanMotion;
    uint8_t sceneCutDecision;
    uint8_t idrState;                   // 6 idle, 1 due now, 2 due at the next picture, 3 due (cut mode)
    uint8_t iState;                     // 7 idle, 4 due, 5 due (cut mode)
    uint32_t lastIdrFrameNumber, lastIFrameNumber;
    uint8_t levels;
    uint8_t groupLength;                // 1 << (levels - 1)
    uint8_t hierarchyPosition;

    // 0; 1 when the motion analysis cannot be made, -108 when the speed array cannot.
    int New(const JVTLibCompParams* params);
    void Dispose();  // safe twice and on a zeroed record
    void InitializeIdrAndIfrmCycles(const JVTLibCompParams* params);
    void UpdateIdrPixCycleAndIPixCycleOnVeryFirstPicture(const JVTLibCompParams* params, const Frame* frame);

    // older is current's display predecessor; any frame may be null. pass -1: single pass
    // (or no controller); 0: the first pass of a multipass encode; 1: a later pass.
    void DecideFrameType(const JVTLibCompParams* params, void* controller, FrameTypeRecord* record, Frame* older,
                         Frame* current, Frame* newer, Frame* secondNewest, Frame* newest, int pass,
                         uint8_t olderIsReference);
    void DecideFrameTypeForSinglePass(const JVTLibCompParams* params, FrameTypeRecord* record, Frame* older,
                                      Frame* current, Frame* newer, Frame* secondNewest, Frame* newest);
    void UpdateFrameTypeOfFrameBeforeIdrSinglePass(Frame* frame);

    // Multipass (controller: the MultiPassComp whose statistics hold the recorded kinds;
    // frame numbers at or past its frame count record nothing and read the last entry).
    void DecideFrameTypeForMultiPass(const JVTLibCompParams* params, void* controller, FrameTypeRecord* record,
                                     Frame* older, Frame* current, Frame* newer, Frame* secondNewest, Frame* newest,
                                     int pass);
    // The single-pass decision, recorded for the next pass (kinds, counts, scene cuts).
    void DecideFrameTypeForNextPassInPass0ofMultiPass(const JVTLibCompParams* params, void* controller, Frame* older,
                                                      Frame* current, Frame* newer, Frame* secondNewest,
                                                      Frame* newest);
    // The simple pattern the first pass itself is coded with.
    void DecideFrameTypeForCurrentPassInPass0ofMultiPass(const JVTLibCompParams* params, FrameTypeRecord* record,
                                                         Frame* current);
    void GetFrameTypeDecisionsForPassNofMultiPass(void* controller, FrameTypeRecord* record, Frame* current);
    FrameTypeType DecideFrameTypeFixedPatternOld(uint32_t n, bool request, bool iTest, bool idrTest, bool bAllowed,
                                                 bool field, uint32_t* distance, uint32_t* count);
    void SetSceneChangeDecisionPass0ofMultiPass(void* controller, const Frame* newest);
    // A non-anchor picture before an IDR request becomes a reference P picture (pass 0: by
    // its recorded kind; later passes: by its reference byte).
    void UpdateFrameTypeOfFrameBeforeIdrInPass0ofMultiPass(void* controller, Frame* frame, int pass);
    // After the first pass, with the fixed pattern in scene-cut insertion mode: every
    // recorded I picture moves to the nearest scene cut within sceneCutIdrInsertion frames.
    void UpdateFrameTypesAtEndOfPass0ofMultiPass(const JVTLibCompParams* params, void* controller,
                                                 FrameTypeRecord* record, uint32_t frameCount);
    void AdjustPositionIfrmsInFrameTypeFixedPattern(void* controller, uint32_t frameCount, uint32_t window);
    static uint32_t CheckLeftIfSceneCutAroundIfrm(void* controller, uint32_t i, uint32_t window);
    uint32_t CheckRightIfSceneCutAroundIfrm(void* controller, uint32_t i, uint32_t window) const;
    static void MoveIfrmToNearestSceneCut(void* controller, uint32_t i, uint32_t left, uint32_t right);

    // The deciders: the kind, with the distance from the last IDR picture and the count.
    // The fixed pattern's decision for the picture at the current slot (hierarchical or plain), its
    // distance from the last IDR picture stored in it.
    FrameTypeType DecideFixedPatternAtCurrent(const JVTLibCompParams* p, Frame* current, const Frame* newer,
                                              bool request, uint32_t* count);
    FrameTypeType DecideFrameTypeFixedPatternNew(uint32_t n, bool request, bool sceneCut, bool iTest, bool idrTest,
                                                 bool field, uint8_t nonRefKind, uint32_t* distance,
                                                 uint32_t* count);
    FrameTypeType DecideFrameTypeFixedPattern_DHBF(uint32_t n, bool request, bool sceneCut, bool iTest, bool idrTest,
                                                   bool field, uint8_t nonRefKind, int32_t measure,
                                                   int32_t newerMeasure, uint32_t* distance, uint32_t* count);
    FrameTypeType DecideFrameTypeVarPattern(const JVTLibCompParams* params, uint32_t n, float correlation,
                                            uint8_t sceneCut, bool request, uint32_t* count);
    float ComputeMeanMotionSpeedErr(uint32_t n);
    float ComputeVarOfMotionVecAnglesPerFrame(const JVTLibCompParams* params, uint32_t n) const;
    static uint32_t IfReferencePicCheck(void* controller, const Frame* frame, int pass);
    void SetFlagsForIdrAndIfrmInsertion(uint32_t n, bool request, int mode);
    void SetSceneChangeDecisionFlagSinglePass(const Frame* newest);

    bool IdrDue(uint32_t d) const { return idrCycle != 0 && d % idrCycle == 0; }
    bool IDue(uint32_t di) const { return iCycle != 0 && di % iCycle == 0; }
};

}  // namespace h264
