// Frame-type selection: single pass and the multipass paths.
#include "codecs/h264/encoder/analysis/frame_type.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/encoder/multipass/multipass_comp.h"

namespace h264 {

namespace {

// A cycle from its period, or from seconds x rate (truncated) when the period is unset.
uint32_t Cycle(uint32_t period, float seconds, float rate, bool field) {
    // An explicit period wins over the seconds. With seconds at -1 the unset period is handed back
    // unchanged, so the two unset values stay distinguishable to later code.
    if (period != 0 && period != kAutomaticPeriod) return period;
    if (seconds == -1.0f) return period;
    const float product = seconds * rate;
    // Converting a float outside the integer's range is undefined, so large products saturate and
    // negative or NaN products become 0. For example 2 s at 29.97 gives 59.94, hence 59.
    uint32_t c = product >= 4294967295.0f ? 0xFFFFFFFFu : product > 0.0f ? static_cast<uint32_t>(product) : 0u;
    // Field coding counts two pictures per frame, so 59 becomes 118; the doubling saturates
    // instead of wrapping.
    if (field) c = c > 0x7FFFFFFFu ? 0xFFFFFFFFu : 2 * c;
    return c;
}

// Same conversion as Cycle but without its look at the period or at -1 seconds, so the caller must
// first check that no explicit period is set. Negative seconds give 0 here.
uint32_t Scaled(float rate, float seconds, bool field) {
    const float product = rate * seconds;
    uint32_t c = product >= 4294967295.0f ? 0xFFFFFFFFu : product > 0.0f ? static_cast<uint32_t>(product) : 0u;
    if (field) c = c > 0x7FFFFFFFu ? 0xFFFFFFFFu : 2 * c;
    return c;
}

// A macroblock's coarse list-0 vector; a macroblock without a result counts as still.
moest::MotionVectors Vector(FrameMotionAnalysis* a, uint32_t mb) {
    const MoEstMotion16x16* r = a->GetMotion16x16Ptr(mb);
    // Either mark means there is no usable vector; passing the marker value on would put it into
    // the speed sums as if it were real motion.
    if (r->mode == kMoEstModeNone || r->mv[0].x == moest::kMvNone) return {0, 0};
    return r->mv[0];
}

}  // namespace

// The fixed patterns give kinds in this set a count of 0 and others 1, except the hierarchical
// one, which counts by level. IfReferencePicCheck also uses it to answer from the recorded kinds.
bool FrameTypeIsAnchorKind(FrameTypeType k) {
    return k == 0 || k == 1 || k == 2 || k == 4 || k == 5 || k == 8 || k == 9;
}

// The record must have been populated for the same picture first, because every field but
// frameType0 is taken from it; lookAhead is derived from its kind.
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

// Can be called again on a used selector, since old buffers are released first. Motion analysis
// and the speed array exist just for variable pattern 1. Returns 0 on success, 1 if the analysis
// cannot be set up and -108 if the speed array cannot be allocated; both failures leave
// motionAnalysis null.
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
        // 6 and 7 are the idle states, with nothing waiting to be placed. The deciding functions
        // return to them after placing the picture concerned.
        idrState = 6;
        iState = 7;
        framesSinceAnchor = 0;
    }
    lastIdrFrameNumber = lastIFrameNumber = 0;
    bCount = p->numBPictures;
    bRun = 0;
    // Without an explicit level count, B frames imply two levels and their absence one.
    levels = p->numHierarchyLevels != 0 ? p->numHierarchyLevels : (p->numBFrames != 0 ? 2 : 1);
    // A group spans 2 to the power (levels - 1) pictures, so 4 levels give 8. The mask keeps the
    // shift within 0 to 7, which fits the 8-bit field.
    groupLength = static_cast<uint8_t>(1u << ((levels - 1) & 7));
    hierarchyPosition = 0;
    meanMotion = 0;
    InitializeIdrAndIfrmCycles(p);
    return 0;
}

// Pointers are cleared after release, so the selector can be set up again. The analysis is cleaned
// up before the object holding it is deleted.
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

namespace {

// The recorded tables of a multipass encode, or null.
MPMetaData* Stats(void* controller) {
    // The controller must really be a MultiPassComp, as the cast is unchecked. A non-null result
    // promises at least one frame and the three tables tested here, so callers can index them
    // without further checks.
    MPMetaData* m = controller != nullptr ? &static_cast<MultiPassComp*>(controller)->stats : nullptr;
    return m != nullptr && m->frameCount != 0 && m->pictureKinds != nullptr && m->packedCounts != nullptr &&
                   m->sceneCuts != nullptr
               ? m
               : nullptr;
}

// Frames past the tables use the last entry. This needs a frameCount above 0, which Stats ensures.
uint32_t Last(const MPMetaData* m, uint32_t n) {
    return n < m->frameCount ? n : m->frameCount - 1;
}

}  // namespace

uint32_t FrameTypeSelector::IfReferencePicCheck(void* controller, const Frame* frame, int pass) {
    if (frame == nullptr) return 0;
    // In the first pass the kind recorded for the next pass answers; otherwise (and for a
    // frame past the tables) the frame's own reference byte.
    const MPMetaData* m = pass == 0 ? Stats(controller) : nullptr;
    if (m != nullptr && frame->frameNumber < m->frameCount)
        return FrameTypeIsAnchorKind(m->pictureKinds[frame->frameNumber]) ? 1 : 0;
    return frame->referenceFlag ? 1 : 0;
}

void FrameTypeSelector::DecideFrameType(const JVTLibCompParams* p, void* controller, FrameTypeRecord* record,
                                        Frame* older, Frame* current, Frame* newer, Frame* secondNewest,
                                        Frame* newest, int pass, uint8_t) {
    // A negative pass selects single-pass operation, and so does a controller whose tables are
    // absent.
    if (pass < 0 || Stats(controller) == nullptr) {
        DecideFrameTypeForSinglePass(p, record, older, current, newer, secondNewest, newest);
        return;
    }
    DecideFrameTypeForMultiPass(p, controller, record, older, current, newer, secondNewest, newest, pass);
}

// Pass 0 makes two decisions for a picture: one stored in the tables for the next pass and one
// used to encode it now. Later passes read the tables and decide nothing themselves.
void FrameTypeSelector::DecideFrameTypeForMultiPass(const JVTLibCompParams* p, void* controller,
                                                    FrameTypeRecord* record, Frame* older, Frame* current,
                                                    Frame* newer, Frame* secondNewest, Frame* newest, int pass) {
    MPMetaData* m = Stats(controller);
    if (m == nullptr) return;
    if (pass != 0) {
        GetFrameTypeDecisionsForPassNofMultiPass(controller, record, current);
        return;
    }
    if (p->multipassFrameTypeDecision == 1 && p->sceneCutIdrInsertion > 0) {
        // The controller decides the kinds after the pass: only the caller's IDR requests
        // are recorded here.
        if (current != nullptr && current->frameTypeHint != 0) {
            if (current->frameNumber < m->frameCount) m->pictureKinds[current->frameNumber] = 18;
            current->distanceFromIdr = 0;
        }
    } else {
        DecideFrameTypeForNextPassInPass0ofMultiPass(p, controller, older, current, newer, secondNewest, newest);
    }
    // Runs last so that the record and the frame end up with the kind and IDR distance of the pass
    // being encoded, not those worked out for the next pass.
    DecideFrameTypeForCurrentPassInPass0ofMultiPass(p, record, current);
}

void FrameTypeSelector::SetSceneChangeDecisionPass0ofMultiPass(void* controller, const Frame* newest) {
    MPMetaData* m = Stats(controller);
    if (m == nullptr || newest == nullptr || newest->frameNumber >= m->frameCount) return;
    m->sceneCuts[newest->frameNumber] = newest->sceneCut != 0 ? 1 : 0;
}

// A picture just before a requested IDR is turned into kind 4 unless it is an anchor already. In
// pass 0 the recorded kind tells, in other passes the frame's reference flag. The spacing count
// restarts because that picture now serves as the anchor.
void FrameTypeSelector::UpdateFrameTypeOfFrameBeforeIdrInPass0ofMultiPass(void* controller, Frame* frame, int pass) {
    MPMetaData* m = Stats(controller);
    if (m == nullptr || frame == nullptr) return;
    const uint32_t n = frame->frameNumber;
    if (pass != 0 ? frame->referenceFlag != 0 : (n >= m->frameCount || FrameTypeIsAnchorKind(m->pictureKinds[n])))
        return;
    if (n < m->frameCount) m->pictureKinds[n] = 4;
    framesSinceAnchor = 1;
}

// The variable pattern decides on the newest frame, the fixed ones on the current frame. Missing
// frames end the decision without touching the kind and count tables.
void FrameTypeSelector::DecideFrameTypeForNextPassInPass0ofMultiPass(const JVTLibCompParams* p, void* controller,
                                                                     Frame* older, Frame* current, Frame* newer,
                                                                     Frame* secondNewest, Frame* newest) {
    MPMetaData* m = Stats(controller);
    if (m == nullptr) return;
    // Must come before the decision, since the variable pattern reads this same frame's entry in
    // sceneCuts.
    SetSceneChangeDecisionPass0ofMultiPass(controller, newest);
    Frame* decided = nullptr;
    FrameTypeType kind = 0;
    uint32_t count = 0;
    if (p->variableFramePattern == 1) {
        if (newest == nullptr || motionAnalysis == nullptr) return;
        UpdateIdrPixCycleAndIPixCycleOnVeryFirstPicture(p, newest);
        const uint32_t n = newest->frameNumber;
        const bool request = newest->frameTypeHint != 0;
        // The frame before is settled first, because doing so sets framesSinceAnchor, which the
        // decision below reads.
        if (request && n != 0 && secondNewest != nullptr)
            UpdateFrameTypeOfFrameBeforeIdrInPass0ofMultiPass(controller, secondNewest, 0);
        kind = DecideFrameTypeVarPattern(p, n, newest->correlation, m->sceneCuts[Last(m, n)], request, &count);
        decided = newest;
    } else {
        if (current == nullptr) return;
        UpdateIdrPixCycleAndIPixCycleOnVeryFirstPicture(p, current);
        const uint32_t n = current->frameNumber;
        const bool request = current->frameTypeHint != 0;
        if (request && n != 0 && older != nullptr)
            UpdateFrameTypeOfFrameBeforeIdrInPass0ofMultiPass(controller, older, 0);
        kind = DecideFixedPatternAtCurrent(p, current, newer, request, &count);
        decided = current;
    }
    const uint32_t n = decided->frameNumber;
    // By now the pattern's counters have advanced, so a frame past the tables still takes its
    // place in the pattern although nothing is recorded for it.
    if (n >= m->frameCount) return;
    // Both halves of the byte hold the count, limited to 15 to fit four bits: a count of 3 is
    // stored as 0x33.
    const uint8_t c = static_cast<uint8_t>(std::min<uint32_t>(count, 15));
    m->pictureKinds[n] = static_cast<uint8_t>(kind);
    m->packedCounts[n] = static_cast<uint8_t>(c << 4 | c);
}

void FrameTypeSelector::DecideFrameTypeForCurrentPassInPass0ofMultiPass(const JVTLibCompParams* p,
                                                                        FrameTypeRecord* record, Frame* current) {
    if (current == nullptr) return;
    if (p->variableFramePattern == 1) UpdateIdrPixCycleAndIPixCycleOnVeryFirstPicture(p, current);
    uint32_t distance = 0, count = 0;
    const FrameTypeType kind = DecideFrameTypeFixedPatternOld(current->frameNumber, false, false, false,
                                                              p->multipassFrameTypeDecision == 0,
                                                              current->fieldFlag != 0, &distance, &count);
    current->distanceFromIdr = distance;
    record->PopulateFrameTypeRecord(kind, count, levels);
    CopyFrameTypeRecordIntoFrame(*record, current);
}

// The tables hold no IDR distance, so it is rebuilt here from the last kind 0 or 1 seen. This
// relies on frames arriving in rising number order within the pass.
void FrameTypeSelector::GetFrameTypeDecisionsForPassNofMultiPass(void* controller, FrameTypeRecord* record,
                                                                 Frame* current) {
    const MPMetaData* m = Stats(controller);
    if (m == nullptr || current == nullptr) return;
    const uint32_t n = current->frameNumber;
    const FrameTypeType kind = m->pictureKinds[Last(m, n)];
    const uint8_t packed = m->packedCounts[Last(m, n)];
    if (kind == 0 || kind == 1) {
        current->distanceFromIdr = 0;
        lastIdrFrameNumber = n;
    } else {
        current->distanceFromIdr = n - lastIdrFrameNumber;
    }
    record->PopulateFrameTypeRecord(kind, packed & 15u, packed >> 4);
    CopyFrameTypeRecordIntoFrame(*record, current);
}

// Places pictures by their distance from the last IDR, or by plain frame number without idrTest,
// in which case a request has no effect either. With bCount 2 and all special tests off, frames 0
// to 3 become 0, 11, 11, 4.
FrameTypeType FrameTypeSelector::DecideFrameTypeFixedPatternOld(uint32_t n, bool request, bool iTest, bool idrTest,
                                                                bool bAllowed, bool field, uint32_t* distance,
                                                                uint32_t* count) {
    const uint32_t d = idrTest ? n - lastIdrFrameNumber : n;
    FrameTypeType kind;
    if (n == 0 || (idrTest && !request && IdrDue(d)) || (idrTest && request)) {
        kind = 0;
        lastIFrameNumber = lastIdrFrameNumber = n;
        idrState = 6;
        iState = 7;
        *distance = 0;
    } else {
        *distance = d;
        if (iTest && IDue(d)) {
            kind = 2;
        } else {
            // In field coding the distance is taken in groups of four: the first two pictures stay
            // anchors and the last two may become kind 11, so the fields of a frame are treated
            // alike.
            const bool candidate = !field ? d % (static_cast<uint32_t>(bCount) + 1) != 0 : bCount != 0 && d % 4 > 1;
            kind = candidate && currentAnchorRequest == 0 && bAllowed ? 11 : 4;
        }
    }
    *count = FrameTypeIsAnchorKind(kind) ? 0 : 1;
    return kind;
}

// Looks from i backwards over w frames and returns the nearest cut, or i if there is none. For i =
// 60 and w = 5 it checks 60 down to 56. Leaving early when w reaches i keeps the subtraction from
// wrapping and the search away from the first frame.
uint32_t FrameTypeSelector::CheckLeftIfSceneCutAroundIfrm(void* controller, uint32_t i, uint32_t w) {
    const MPMetaData* m = Stats(controller);
    if (m == nullptr || w >= i) return i;
    for (uint32_t k = 0; k < w; ++k)
        if (m->sceneCuts[Last(m, i - k)]) return i - k;
    return i;
}

// The forward counterpart, which a pending anchor request turns off. The test i + k >= i ends the
// loop if the frame number wraps.
uint32_t FrameTypeSelector::CheckRightIfSceneCutAroundIfrm(void* controller, uint32_t i, uint32_t w) const {
    const MPMetaData* m = Stats(controller);
    if (m == nullptr || currentAnchorRequest != 0) return i;
    for (uint32_t k = 0; k < w && i + k >= i; ++k)
        if (m->sceneCuts[Last(m, i + k)]) return i + k;
    return i;
}

// A side equal to i means nothing was found there. With cuts on both sides the nearer one is taken
// and a tie goes right: i = 60 with left 57 and right 62 moves to 62. The vacated place becomes
// kind 4, so it remains an anchor.
void FrameTypeSelector::MoveIfrmToNearestSceneCut(void* controller, uint32_t i, uint32_t left, uint32_t right) {
    MPMetaData* m = Stats(controller);
    if (m == nullptr || (left == i && right == i)) return;
    uint32_t to = right;
    if (right == i) to = left;
    else if (left != i && i - left < right - i) to = left;
    if (to < m->frameCount) m->pictureKinds[to] = 2;
    if (i < m->frameCount) m->pictureKinds[i] = 4;
}

void FrameTypeSelector::AdjustPositionIfrmsInFrameTypeFixedPattern(void* controller, uint32_t frameCount,
                                                                   uint32_t w) {
    MPMetaData* m = Stats(controller);
    if (m == nullptr) return;
    const uint32_t n = std::min(frameCount, m->frameCount);
    // A picture moved right is met again later in this scan, but it then sits on a cut, so both
    // searches return its own position and it stays.
    for (uint32_t i = 0; i < n; ++i) {
        if (m->pictureKinds[i] != 2) continue;
        MoveIfrmToNearestSceneCut(controller, i, CheckLeftIfSceneCutAroundIfrm(controller, i, w),
                                  CheckRightIfSceneCutAroundIfrm(controller, i, w));
    }
}

void FrameTypeSelector::UpdateFrameTypesAtEndOfPass0ofMultiPass(const JVTLibCompParams* p, void* controller,
                                                                FrameTypeRecord*, uint32_t frameCount) {
    // The variable pattern uses scene cuts while deciding and needs no move afterwards. For the
    // fixed patterns sceneCutIdrInsertion doubles as the search width in frames.
    if (p->variableFramePattern != 0 || p->sceneCutIdrInsertion < 1) return;
    AdjustPositionIfrmsInFrameTypeFixedPattern(controller, frameCount, static_cast<uint32_t>(p->sceneCutIdrInsertion));
}

// Single-pass counterpart that rewrites the frame itself, as there are no tables. A local record
// is used so that the caller's record, meant for the picture now being decided, is left alone. The
// frame keeps its own count from the low four bits.
void FrameTypeSelector::UpdateFrameTypeOfFrameBeforeIdrSinglePass(Frame* f) {
    if (f == nullptr || f->referenceFlag) return;
    FrameTypeRecord r{};
    r.PopulateFrameTypeRecord(4, f->packedCounts & 15u, levels);
    CopyFrameTypeRecordIntoFrame(r, f);
    framesSinceAnchor = 1;
}

void FrameTypeSelector::SetSceneChangeDecisionFlagSinglePass(const Frame* newest) {
    // The first frame has no predecessor to differ from, so its cut mark is ignored.
    sceneCutDecision = newest->frameNumber == 0 ? 0 : static_cast<uint8_t>(newest->sceneCut != 0);
}

// The fixed patterns fill the record for current, the variable one for newest, and one call takes
// at most one of the two branches. If the frame needed is null the record is left as it was.
void FrameTypeSelector::DecideFrameTypeForSinglePass(const JVTLibCompParams* p, FrameTypeRecord* record, Frame* older,
                                                     Frame* current, Frame* newer, Frame* secondNewest,
                                                     Frame* newest) {
    if (current != nullptr && p->variableFramePattern == 0) {
        UpdateIdrPixCycleAndIPixCycleOnVeryFirstPicture(p, current);
        const uint32_t n = current->frameNumber;
        const bool request = current->frameTypeHint != 0;
        if (request && n != 0) UpdateFrameTypeOfFrameBeforeIdrSinglePass(older);
        uint32_t count = 0;
        const FrameTypeType kind = DecideFixedPatternAtCurrent(p, current, newer, request, &count);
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
        // The variable pattern reports no distance, so it is set here; the fixed patterns deliver
        // theirs through DecideFixedPatternAtCurrent.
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

// A nonzero numHierarchyLevels selects the hierarchical pattern. A scene cut takes part only if
// insertion is enabled, and -1 tells the hierarchical pattern that there is no newer frame to
// compare with.
FrameTypeType FrameTypeSelector::DecideFixedPatternAtCurrent(const JVTLibCompParams* p, Frame* current,
                                                             const Frame* newer, bool request, uint32_t* count) {
    const uint32_t n = current->frameNumber;
    const bool cut = p->sceneCutIdrInsertion > 0 && current->sceneCut != 0;
    uint32_t distance = 0;
    FrameTypeType kind;
    if (p->numHierarchyLevels != 0) {
        kind = DecideFrameTypeFixedPattern_DHBF(n, request, cut, true, true, current->fieldFlag != 0,
                                                p->nonRefPictureKind, current->sceneMeasure,
                                                newer != nullptr ? newer->sceneMeasure : -1, &distance, count);
    } else {
        kind = DecideFrameTypeFixedPatternNew(n, request, cut, true, true, current->fieldFlag != 0,
                                              p->nonRefPictureKind, &distance, count);
    }
    current->distanceFromIdr = distance;
    return kind;
}

// Counts non-anchor pictures in bRun and places an anchor when the run reaches bCount. With bCount
// 2 and nothing else due, the kinds after an IDR run 11, 11, 4, 11, 11, 4. A nonzero nonRefKind
// puts 6 in place of 11.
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
        // A request, cut or due IDR directly after an IDR gives kind 2 instead, which avoids two
        // in a row unless the cycle is 1. Frame 0 has distance 0 and so gets kind 0.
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

// Derives the kind from the picture's position in a group of groupLength. With 4 levels and
// nonRefKind 0, positions 0 to 7 give 11, 9, 11, 12, 11, 9, 11, 4, with counts 3, 2, 3, 1, 3, 2,
// 3, 0.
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
            // The group's last position is tested before the parity tests. With one level the
            // group has length 1 and position 0 is also the last, so such pictures become kind 4
            // rather than falling into the even case.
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
    // With two levels, a kind 6 picture becomes an anchor if the newer frame's measure is below
    // half its own: 30 against 70 qualifies, 35 does not. This has to precede the switch so that
    // the group restarts after the new anchor.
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

// Mode 0 asks for placement at once: state 1 makes this picture the IDR, and state 2 says the next
// one is due, so this one is closed off as an anchor first. Other modes set the waiting states 3
// and 5, which DecideFrameTypeVarPattern honours at the next suitable picture.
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
            // A waiting IDR is placed just here, directly after an anchor, so no run of kind 11
            // pictures is left open before it.
            if (idrState == 3) {
                kind = 0;
            } else {
                const float v = ComputeVarOfMotionVecAnglesPerFrame(p, n);
                if (meanMotion == 0 || v <= 0.005f) {
                    // Called for its effects: it stores this picture's speeds as the reference for
                    // the following pictures of the run and refreshes meanMotion. The returned
                    // error is 0 at this count.
                    ComputeMeanMotionSpeedErr(n);
                    kind = 11;
                } else {
                    kind = 4;
                }
            }
        } else if (k >= 2) {
            // Must precede the tests below, because it also refreshes the meanMotion they read.
            // The run continues if speeds still match steady motion to within 2 and the picture is
            // neither nearly identical nor without mean motion.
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

// Tests whether motion is steady: after k pictures a macroblock should have moved k times its
// first speed. A first speed of 3 predicts 9 at k = 3, so a measured 11 adds an error of 2. The
// total is divided by macroblocks times k.
float FrameTypeSelector::ComputeMeanMotionSpeedErr(uint32_t n) {
    // Cleared before the early return, so a picture without analysis does not keep the previous
    // mean.
    meanMotion = 0;
    if (n == 0 || motionAnalysis == nullptr || motionAnalysis->numMbs == 0) return 0.0f;
    const uint32_t k = framesSinceAnchor;
    const uint32_t mbs = motionAnalysis->numMbs;
    float error = 0.0f;
    int64_t sum = 0;
    for (uint32_t i = 0; i < mbs; ++i) {
        const moest::MotionVectors v = Vector(motionAnalysis, i);
        // Adding 2 before the shift rounds to the nearest quarter: 5 gives 1 and 6 gives 2. The
        // sum is signed, so opposite movements cancel in the mean.
        const int32_t speed = ((v.x + 2) >> 2) + ((v.y + 2) >> 2);
        sum += speed;
        // Negative speeds survive the unsigned storage because they are read back through int16_t:
        // -3 is kept as 65533 and returns as -3.
        if (k == 1) firstBSpeeds[i] = static_cast<uint16_t>(speed);
        else if (k > 1)
            error += static_cast<float>(std::abs(speed - static_cast<int32_t>(static_cast<int16_t>(firstBSpeeds[i])) *
                                                             static_cast<int32_t>(k)));
    }
    // The lower bound of 1 prevents a division by zero before the first anchor. The 64-bit signed
    // type keeps a negative sum negative in the integer division, which truncates toward zero, so
    // a small mean counts as no motion.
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
        // x is a whole number, so the small offset cannot cancel it and a purely vertical vector
        // causes no division by zero. A still macroblock gives angle 0.
        const float a = std::atan(y / (x + 0.00001f));
        sum += a;
        squares += a * a;
    }
    const float area = static_cast<float>(p->width) * static_cast<float>(p->codedHeight) - 1.0f;
    return area > 0.0f ? (squares - sum) / area : 0.0f;
}

}  // namespace h264
