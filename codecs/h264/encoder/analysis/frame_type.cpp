// Frame-type selection, single pass.
#include "codecs/h264/encoder/analysis/frame_type.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/memory.h"

namespace h264 {

namespace {

// A cycle from its period, or from seconds x rate (truncated) when the period is unset.
uint32_t Cycle(uint32_t period, float seconds, float rate, bool field) {
    if (period != 0 && period != kAutomaticPeriod) return period;
    if (seconds == -1.0f) return period;
    const float product = seconds * rate;
    uint32_t c = product >= 4294967295.0f ? 0xFFFFFFFFu : product > 0.0f ? static_cast<uint32_t>(product) : 0u;
    if (field) c = c > 0x7FFFFFFFu ? 0xFFFFFFFFu : 2 * c;
    return c;
}

uint32_t Scaled(float rate, float seconds, bool field) {
    const float product = rate * seconds;
    uint32_t c = product >= 4294967295.0f ? 0xFFFFFFFFu : product > 0.0f ? static_cast<uint32_t>(product) : 0u;
    if (field) c = c > 0x7FFFFFFFu ? 0xFFFFFFFFu : 2 * c;
    return c;
}

// A macroblock's coarse list-0 vector; a macroblock without a result counts as still.
moest::MotionVectors Vector(FrameMotionAnalysis* a, uint32_t mb) {
    const MoEstMotion16x16* r = a->GetMotion16x16Ptr(mb);
    if (r->mode == kMoEstModeNone || r->mv[0].x == moest::kMvNone) return {0, 0};
    return r->mv[0];
}

}  // namespace

bool FrameTypeIsAnchorKind(FrameTypeType k) {
    return k == 0 || k == 1 || k == 2 || k == 4 || k == 5 || k == 8 || k == 9;
}

void CopyFrameTypeRecordIntoFrame(const FrameTypeRecord& r, Frame* f) {
    f->sliceType = static_cast<uint8_t>(r.sliceType);
    f->idrFlag = r.idrFlag;
    f->idrFlag2 = r.idrFlag2;
    f->referenceFlag = r.referenceFlag;
    f->baseLayerFlag = r.baseLayerFlag;
    f->frameType0 = 0;
    f->frameType2 = r.marking[1];
    f->directSpatialMvPred = r.marking[2];
    f->rateControlByte = r.marking[3];
    f->packedCounts = r.packedCounts;
    f->kind16or17 = r.kind16or17;
    f->lookAhead = FrameTypeLayerClass(r.kind);
}

int FrameTypeSelector::New(const JVTLibCompParams* p) {
    Dispose();
    lastReference = nullptr;
    if (p->variableFramePattern == 1) {
        motionAnalysis = new (std::nothrow) FrameMotionAnalysis{};
        if (motionAnalysis == nullptr || motionAnalysis->Initialize(static_cast<uint32_t>(p->width), p->codedHeight) != 0) {
            delete motionAnalysis;
            motionAnalysis = nullptr;
            return 1;
        }
        // One entry a macroblock of the motion analysis: width x height / 256 falls short of
        // the macroblock count when a side is not a multiple of 16.
        const uint32_t entries = std::max<uint32_t>(motionAnalysis->numMbs, 1);
        firstBSpeeds = static_cast<uint16_t*>(jvtNewPtrClear(entries * static_cast<uint32_t>(sizeof(uint16_t))));
        if (firstBSpeeds == nullptr) {
            Dispose();
            return -108;
        }
        sceneCutDecision = 0;
        idrState = 6;
        iState = 7;
        framesSinceAnchor = 0;
    }
    lastIdrFrameNumber = lastIFrameNumber = 0;
    bCount = p->numBPictures;
    bRun = 0;
    levels = p->numHierarchyLevels != 0 ? p->numHierarchyLevels : (p->numBFrames != 0 ? 2 : 1);
    groupLength = static_cast<uint8_t>(1u << ((levels - 1) & 7));
    hierarchyPosition = 0;
    meanMotion = 0;
    InitializeIdrAndIfrmCycles(p);
    return 0;
}

void FrameTypeSelector::Dispose() {
    jvtDisposePTR(firstBSpeeds);
    firstBSpeeds = nullptr;
    if (motionAnalysis != nullptr) motionAnalysis->CleanUp();
    delete motionAnalysis;
    motionAnalysis = nullptr;
}

void FrameTypeSelector::InitializeIdrAndIfrmCycles(const JVTLibCompParams* p) {
    idrCycle = Cycle(p->idrFramePeriod, p->idrFramePeriodSeconds, p->frameRate, p->fieldCoding != 0);
    iCycle = Cycle(p->iFramePeriod, p->iFramePeriodSeconds, p->frameRate, p->fieldCoding != 0);
}

void FrameTypeSelector::UpdateIdrPixCycleAndIPixCycleOnVeryFirstPicture(const JVTLibCompParams* p, const Frame* f) {
    if (f == nullptr || f->frameNumber != 0) return;
    const float r = f->frameRate;
    if (p->idrFramePeriod == 0 && r != p->frameRate) idrCycle = Scaled(r, p->idrFramePeriodSeconds, p->fieldCoding != 0);
    if (p->iFramePeriod == 0 && r != p->frameRate && r != 0.0f && p->iFramePeriodSeconds != 0.0f)
        iCycle = Scaled(r, p->iFramePeriodSeconds, p->fieldCoding != 0);
    frameRate = r;
}

uint32_t FrameTypeSelector::IfReferencePicCheck(void*, const Frame* frame, int) {
    // Without a multipass controller the frame's own reference byte answers.
    return frame != nullptr && frame->referenceFlag ? 1 : 0;
}

void FrameTypeSelector::DecideFrameType(const JVTLibCompParams* p, void*, FrameTypeRecord* record, Frame* older,
                                        Frame* current, Frame* newer, Frame* secondNewest, Frame* newest, int,
                                        uint8_t) {
    DecideFrameTypeForSinglePass(p, record, older, current, newer, secondNewest, newest);
}

void FrameTypeSelector::UpdateFrameTypeOfFrameBeforeIdrSinglePass(Frame* f) {
    if (f == nullptr || f->referenceFlag) return;
    FrameTypeRecord r{};
    r.PopulateFrameTypeRecord(4, f->packedCounts & 15u, levels);
    CopyFrameTypeRecordIntoFrame(r, f);
    framesSinceAnchor = 1;
}

void FrameTypeSelector::SetSceneChangeDecisionFlagSinglePass(const Frame* newest) {
    sceneCutDecision = newest->frameNumber == 0 ? 0 : static_cast<uint8_t>(newest->sceneCut != 0);
}

void FrameTypeSelector::DecideFrameTypeForSinglePass(const JVTLibCompParams* p, FrameTypeRecord* record, Frame* older,
                                                     Frame* current, Frame* newer, Frame* secondNewest,
                                                     Frame* newest) {
    if (current != nullptr && p->variableFramePattern == 0) {
        UpdateIdrPixCycleAndIPixCycleOnVeryFirstPicture(p, current);
        const uint32_t n = current->frameNumber;
        const bool request = current->frameTypeHint != 0;
        if (request && n != 0) UpdateFrameTypeOfFrameBeforeIdrSinglePass(older);
        const bool cut = p->sceneCutIdrInsertion > 0 && current->sceneCut != 0;
        uint32_t distance = 0, count = 0;
        FrameTypeType kind;
        if (p->numHierarchyLevels != 0) {
            kind = DecideFrameTypeFixedPattern_DHBF(n, request, cut, true, true, current->fieldFlag != 0,
                                                    p->nonRefPictureKind, current->sceneMeasure,
                                                    newer != nullptr ? newer->sceneMeasure : -1, &distance, &count);
        } else {
            kind = DecideFrameTypeFixedPatternNew(n, request, cut, true, true, current->fieldFlag != 0,
                                                  p->nonRefPictureKind, &distance, &count);
        }
        current->distanceFromIdr = distance;
        record->PopulateFrameTypeRecord(kind, count, levels);
        CopyFrameTypeRecordIntoFrame(*record, current);
    }
    if (newest != nullptr && p->variableFramePattern == 1 && motionAnalysis != nullptr) {
        UpdateIdrPixCycleAndIPixCycleOnVeryFirstPicture(p, newest);
        const uint32_t n = newest->frameNumber;
        const bool request = newest->frameTypeHint != 0;
        if (request && n != 0) UpdateFrameTypeOfFrameBeforeIdrSinglePass(secondNewest);
        SetSceneChangeDecisionFlagSinglePass(newest);
        uint32_t count = 0;
        const FrameTypeType kind = DecideFrameTypeVarPattern(p, n, newest->correlation, sceneCutDecision, request, &count);
        if (kind == 0 || kind == 1) {
            newest->distanceFromIdr = 0;
            lastIdrFrameNumber = n;
        } else {
            newest->distanceFromIdr = n - lastIdrFrameNumber;
        }
        record->PopulateFrameTypeRecord(kind, count, levels);
        CopyFrameTypeRecordIntoFrame(*record, newest);
    }
}

FrameTypeType FrameTypeSelector::DecideFrameTypeFixedPatternNew(uint32_t n, bool request, bool s, bool iTest,
                                                                bool idrTest, bool field, uint8_t nonRefKind,
                                                                uint32_t* distance, uint32_t* count) {
    const uint32_t d = n - lastIdrFrameNumber, di = n - lastIFrameNumber;
    const bool idrPosition = n != 0 && !request && ((idrTest && IdrDue(d)) || s);
    FrameTypeType kind;
    if (n != 0 && !request && !idrPosition) {
        if (iTest && IDue(di)) kind = 2;
        else if (field && bCount != 0 && d % 4 <= 1) kind = 4;
        else if (bRun == bCount || currentAnchorRequest == 4) kind = 4;
        else kind = nonRefKind != 0 ? 6 : 11;
    } else {
        kind = d == 1 && idrCycle != 1 ? 2 : 0;
    }
    *distance = d;
    switch (kind) {
        case 0:
            lastIFrameNumber = lastIdrFrameNumber = n;
            bRun = 0;
            idrState = 6;
            iState = 7;
            *distance = 0;
            break;
        case 2:
            lastIFrameNumber = n;
            bRun = 0;
            iState = 7;
            break;
        case 4: bRun = 0; break;
        default: ++bRun; break;
    }
    *count = FrameTypeIsAnchorKind(kind) ? 0 : 1;
    return kind;
}

FrameTypeType FrameTypeSelector::DecideFrameTypeFixedPattern_DHBF(uint32_t n, bool request, bool s, bool iTest,
                                                                  bool idrTest, bool, uint8_t nonRefKind,
                                                                  int32_t m, int32_t mNewer, uint32_t* distance,
                                                                  uint32_t* count) {
    const uint32_t d = n - lastIdrFrameNumber, di = n - lastIFrameNumber;
    const uint32_t p = hierarchyPosition, g = groupLength;
    const bool idrPosition = n != 0 && !request && ((idrTest && IdrDue(d)) || s);
    FrameTypeType kind;
    int32_t c = 0;
    if (n != 0 && !request && !idrPosition) {
        if (iTest && IDue(di)) {
            kind = 2;
        } else if (p == g - 1 || currentAnchorRequest == 4) {
            kind = 4;
        } else if (p % 2 == 0) {
            kind = nonRefKind == 1 ? 6 : nonRefKind == 0 ? 11 : nonRefKind == 2 ? 7 : 0;
            c = kind == 0 ? 0 : levels - 1;
        } else if (p % 4 == 1) {
            kind = 9;
            c = levels - 2;
        } else if (p % 8 == 3) {
            kind = 12;
            c = levels - 3;
        } else if (p % 16 == 7) {
            kind = 14;
            c = levels - 4;
        } else {
            kind = 0;
        }
    } else {
        kind = d == 1 && idrCycle != 1 ? 2 : 0;
    }
    if (levels == 2 && kind == 6 && mNewer != -1 && 2 * mNewer < m) {
        kind = 4;
        c = 0;
    }
    *distance = d;
    switch (kind) {
        case 0:
        case 1:
        case 18:
            lastIFrameNumber = lastIdrFrameNumber = n;
            idrState = 6;
            iState = 7;
            hierarchyPosition = 0;
            bRun = 0;
            *distance = 0;
            break;
        case 2:
        case 16:
            lastIFrameNumber = n;
            hierarchyPosition = 0;
            iState = 7;
            bRun = 0;
            break;
        case 3:
        case 17:
            lastIFrameNumber = n;
            iState = 7;
            ++bRun;
            ++hierarchyPosition;
            break;
        case 4:
        case 5:
            hierarchyPosition = 0;
            bRun = 0;
            break;
        case 8:
        case 9:
        case 12:
        case 14:
            bRun = 0;
            ++hierarchyPosition;
            break;
        default:
            ++bRun;
            ++hierarchyPosition;
            break;
    }
    *count = static_cast<uint32_t>(std::max(c, 0));
    return kind;
}

void FrameTypeSelector::SetFlagsForIdrAndIfrmInsertion(uint32_t n, bool request, int mode) {
    const uint32_t d = n - lastIdrFrameNumber, di = n - lastIFrameNumber;
    if (mode == 0) {
        if (IdrDue(d)) idrState = 1;
        else if (IdrDue(d + 1)) idrState = 2;
        else if (request || idrState == 2) idrState = 1;
        if (IDue(di)) iState = 4;
    } else {
        if (IdrDue(d) || request) idrState = 3;
        if (IDue(di)) iState = 5;
    }
}

FrameTypeType FrameTypeSelector::DecideFrameTypeVarPattern(const JVTLibCompParams* p, uint32_t n, float correlation,
                                                           uint8_t sc, bool request, uint32_t* count) {
    FrameTypeType kind;
    if (n == 0) {
        kind = 0;
    } else {
        SetFlagsForIdrAndIfrmInsertion(n, request, p->sceneCutIdrInsertion);
        const uint8_t k = framesSinceAnchor;
        if (idrCycle == 1) kind = 0;
        else if (newestAnchorRequest == 4 || idrState == 2) kind = 4;
        else if (idrState == 1) kind = 0;
        else if (iState == 4) kind = 2;
        else if (sc) kind = 4;
        else if (k == 5) kind = 4;
        else if (k == 1) {
            if (idrState == 3) {
                kind = 0;
            } else {
                const float v = ComputeVarOfMotionVecAnglesPerFrame(p, n);
                if (meanMotion == 0 || v <= 0.005f) {
                    ComputeMeanMotionSpeedErr(n);
                    kind = 11;
                } else {
                    kind = 4;
                }
            }
        } else if (k >= 2) {
            const float e = ComputeMeanMotionSpeedErr(n);
            if (correlation >= 0.999f) kind = 4;
            else if (meanMotion == 0) kind = 4;
            else if (e < 2.0f) kind = 11;
            else kind = 4;
        } else {
            kind = 2;
        }
        if (iState == 5 && kind == 4) kind = 2;
    }
    switch (kind) {
        case 4: framesSinceAnchor = 1; break;
        case 0:
        case 1:
            lastIFrameNumber = lastIdrFrameNumber = n;
            idrState = 6;
            iState = 7;
            framesSinceAnchor = 1;
            break;
        case 11: ++framesSinceAnchor; break;
        case 2:
            lastIFrameNumber = n;
            iState = 7;
            framesSinceAnchor = 1;
            break;
        default: break;
    }
    *count = kind == 11 ? 1 : 0;
    return kind;
}

float FrameTypeSelector::ComputeMeanMotionSpeedErr(uint32_t n) {
    meanMotion = 0;
    if (n == 0 || motionAnalysis == nullptr || motionAnalysis->numMbs == 0) return 0.0f;
    const uint32_t k = framesSinceAnchor;
    const uint32_t mbs = motionAnalysis->numMbs;
    float error = 0.0f;
    int64_t sum = 0;
    for (uint32_t i = 0; i < mbs; ++i) {
        const moest::MotionVectors v = Vector(motionAnalysis, i);
        const int32_t speed = ((v.x + 2) >> 2) + ((v.y + 2) >> 2);
        sum += speed;
        if (k == 1) firstBSpeeds[i] = static_cast<uint16_t>(speed);
        else if (k > 1)
            error += static_cast<float>(std::abs(speed - static_cast<int32_t>(static_cast<int16_t>(firstBSpeeds[i])) *
                                                             static_cast<int32_t>(k)));
    }
    const int64_t divisor = static_cast<int64_t>(mbs) * std::max<uint32_t>(k, 1);
    meanMotion = sum / divisor;
    return k > 1 ? error / static_cast<float>(divisor) : 0.0f;
}

float FrameTypeSelector::ComputeVarOfMotionVecAnglesPerFrame(const JVTLibCompParams* p, uint32_t n) const {
    if (n == 0 || motionAnalysis == nullptr) return 0.0f;
    float sum = 0.0f, squares = 0.0f;
    for (uint32_t i = 0; i < motionAnalysis->numMbs; ++i) {
        const moest::MotionVectors v = Vector(motionAnalysis, i);
        const float x = static_cast<float>((v.x + 2) >> 2), y = static_cast<float>((v.y + 2) >> 2);
        const float a = std::atan(y / (x + 0.00001f));
        sum += a;
        squares += a * a;
    }
    const float area = static_cast<float>(p->width) * static_cast<float>(p->codedHeight) - 1.0f;
    return area > 0.0f ? (squares - sum) / area : 0.0f;
}

}  // namespace h264
