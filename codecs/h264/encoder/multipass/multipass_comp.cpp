/*
 * Sets up, resets and tears down the multipass controller, and carries its state into and out of a
 * pass. MultiPassCompNew allocates and configures it, Reset readies its models for a pass, and
 * RecordPicture feeds coded pictures into the shared statistics that PrepareForNextPass decides
 * from. SetJvtLibParams then hands the chosen QP and masking strength back to the encoder's
 * parameters. Pictures that are not coded again go through MultiPassCompUpdateSkippedSegment
 * instead, so that the statistics and the buffer model still count them.
 */
#include "codecs/h264/encoder/multipass/multipass_comp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "codecs/h264/encoder/compressor/compressor.h"

namespace h264 {

namespace {

constexpr float kPassWeights[5] = {0.1f, 0.3f, 0.3f, 0.6f, 0.2f};

}  // namespace

// Only the running state is cleared; the rate, size and removal delays set up in New stay for the
// next pass.
void ResetCpbForPass(CPB* cpb) {
    if (!cpb) return;
    cpb->unitCount = 0;
    cpb->storedUnits = 0;
    cpb->lastFinalArrival = cpb->lastInitialArrival = cpb->lastRemoval = 0;
    cpb->lastBits = 0;
    cpb->lastInterval = 0;
    cpb->nextUnitRoomTicks = static_cast<int32_t>(cpb->bufferTicks);
    cpb->iGroups.Clear();
}

// Needs a fresh, zeroed object: cpb and decodeTiming are overwritten with null, not freed. An
// error return can leave some parts allocated, so the caller must still call Dispose, as
// MultiPassCompNew does.
VYStatus MultiPassComp::New(uint32_t n, const JVTLibCompParams& p) {
    // Every pass mean divides by the frame count.
    if (n == 0) return kErrParam;
    frameCount = n;
    maskingAdapt = p.frameMaskingStrength > 0;
    passType = p.multipassPasses > 0 ? kPassAnalysis : kPassSingle;
    fourBPictures = p.variableFramePattern == 1;
    lastPassFast = p.fastPasses != 0;
    // The cap keeps the count positive once it is cast to a signed 32-bit value.
    VYStatus s = storage.New(static_cast<int32_t>(std::min<uint32_t>(n, 0x7FFFFFF0u)), p.cacheCodedFrames != 0);
    if (s != kErrNone) return s;
    s = stats.New(n, p);
    if (s != kErrNone) return s;

    underflows.count = 0;
    lastCodedIndex = -1;
    cpb = nullptr;
    decodeTiming = nullptr;
    bufferControl = decodeTimingState = iGroupCheck = forceCoarse = 0;

    if (p.bufferDuration > 0) {
        iGroupCheck = static_cast<uint8_t>(p.iGroupLimitCheck);
        const uint32_t rate = p.maxBitRate ? p.maxBitRate : p.bitRate;
        // Buffer size in bits, rounded: 1.5 seconds at 2,000,000 bits a second gives 3,000,000.
        // The clamp comes before the cast because converting an out-of-range double to an integer
        // is undefined.
        const double bits = std::min(p.bufferDuration * rate + 0.5, 2147483647.0);
        s = CPBNew(&cpb, rate, static_cast<uint32_t>(static_cast<int32_t>(bits)), p.cpbFlag == 1, p.frameRate, n,
                   static_cast<int32_t>(p.cpbParam), p.numDataRateLimits);
        if (s != kErrNone) return s;
        // The buffer's start and end in ticks of its fill time.
        const double ticks = cpb->bufferTicks;
        const double fill = std::clamp(p.partialInitialFill ? 0.6 : 1.0, 0.05, 1.0);
        const double end = std::clamp(p.keepEndMargin ? 0.6 : 0.0, 0.0, 0.95);
        // With 90000 buffer ticks and a partial fill of 0.6, the delay is 54000 and the offset
        // takes the remaining 36000; the two add up to bufferTicks.
        cpb->initialRemovalDelay = static_cast<int32_t>(std::min(fill * ticks + 0.5, 2147483647.0));
        cpb->initialRemovalDelayOffset =
            static_cast<int32_t>(cpb->bufferTicks - static_cast<uint32_t>(cpb->initialRemovalDelay));
        cpb->trailingMarginThreshold = static_cast<int32_t>(std::min(end * ticks, 2147483647.0));
        // A buffer duration alone builds the model; buffer control between passes also needs a
        // masking strength above zero.
        bufferControl = maskingAdapt;
        if (bufferControl) {
            // Limits past the end of the parameter arrays are set to zero instead of being read
            // out of bounds.
            for (uint32_t i = 0; i < p.numDataRateLimits; ++i)
                cpb->SetLeakageRateParams(i, i < kMaxDataRateLimits ? p.dataRateLimitBits[i] : 0,
                                          i < kMaxDataRateLimits ? p.dataRateLimitPeriods[i] : 0);
        }
    }
    if (p.maskingOption != 0) {
        decodeTimingState = 1;
        decodeTiming = new (std::nothrow) DPB();
        if (!decodeTiming) return kErrMemFull;
        decodeTiming->Init(4, n);
        decodeTiming->partialInitialFill = p.partialInitialFill;
        decodeTiming->keepEndMargin = p.keepEndMargin;
    }

    // These counts serve progress reports; PrepareForNextPass ends the encode by multipassPasses
    // itself. With three passes and no buffer control, fast settings give 2 fast and 1 full, and
    // without them 2 full and 0 fast. A single pass is counted as full.
    analysisPassesLeft = 1;
    fastPassesLeft = 2;
    fullPassesLeft = 1;
    if (bufferControl && p.maxBitRate < 3u * p.bitRate) fastPassesLeft = 4;
    if (p.multipassPasses < fastPassesLeft) fastPassesLeft = p.multipassPasses;
    if (p.fastPasses == 0) {
        fullPassesLeft = fastPassesLeft;
        fastPassesLeft = 0;
    } else if (p.multipassPasses == 1) {
        fullPassesLeft = 1;
        fastPassesLeft = 0;
    }

    control.frameCount = n;
    control.maskingStrength = static_cast<uint16_t>(p.frameMaskingStrength);
    control.passQp = static_cast<int8_t>(p.pictureQp[0]);
    control.leakageCheck = p.dataRateLimitReencode;
    control.passParameter = 0;
    // Stays null until PrepareForNextPass allocates the records after the analysis pass, so
    // readers must check it.
    control.frameControls = nullptr;

    // The controller keeps one nominal QP, and SetJvtLibParams writes it to every entry, so
    // differing picture QPs cannot be represented.
    if (p.pictureQp[1] != p.pictureQp[0] || p.pictureQp[2] != p.pictureQp[0] || p.pictureQp[3] != p.pictureQp[0])
        return kErrParam;
    if (p.multipassExclusive) return kErrH264Invalid;
    hierarchyLevels = p.numHierarchyLevels;
    bCount = p.numBFrames;
    nonRefKind = p.nonRefPictureKind;
    keyInterval = p.idrFramePeriod;
    return kErrNone;
}

// Each release matches its allocation: the timing model came from new, the frame controls from
// calloc.
void MultiPassComp::Dispose() {
    passType = kPassAnalysis;
    storage.Dispose();
    stats.Dispose();
    course.Dispose();
    CPBDispose(&cpb);
    if (decodeTiming) {
        decodeTiming->Dispose();
        delete decodeTiming;
        decodeTiming = nullptr;
    }
    std::free(control.frameControls);
    control.frameControls = nullptr;
    std::free(underflows.segments);
    underflows.segments = nullptr;
    underflows.capacity = underflows.count = 0;
}

void MultiPassComp::Reset(int32_t pass) {
    // Later passes keep the frames cached so far; only a new analysis pass starts the cache again.
    if (pass == kPassAnalysis) storage.cachedCount = 0;
    stats.Reset();
    course.Begin();
    ResetCpbForPass(cpb);
    if (decodeTiming) decodeTiming->Reset();
    control.frameCounter = 0;
}

void MultiPassComp::RecordPicture(const FrameMetaData* record) {
    if (!record) return;
    // The statistics come first because the course correction reads them with this picture already
    // included.
    stats.AddFrameMetaData(record);
    if (!stats.noEncode) course.Record(stats, *record, control.frameControls);
}

void MultiPassComp::SetJvtLibParams(JVTLibCompParams* p) const {
    if (maskingAdapt) p->frameMaskingStrength = static_cast<int16_t>(control.maskingStrength);
    for (uint8_t& qp : p->pictureQp) qp = static_cast<uint8_t>(control.passQp);
    // In mode 0 the QP comes from pictureQp, filled in just above.
    p->rateControlMode = 0;
    if (fourBPictures) {
        p->numBFrames = 4;
        // Field coding makes two pictures of each frame, so 4 B frames count as 8 pictures.
        p->numBPictures = p->fieldCoding ? 8 : 4;
    }
}

void MultiPassComp::GetProgressStatus(ProgressStatus* status) const {
    if (!status) return;
    std::copy(std::begin(kPassWeights), std::end(kPassWeights), status->weights);
    status->analysisPassesLeft = static_cast<uint32_t>(analysisPassesLeft);
    status->fastPassesLeft = static_cast<uint32_t>(fastPassesLeft);
    status->fullPassesLeft = static_cast<uint32_t>(fullPassesLeft);
}

VYStatus MultiPassCompNew(uint32_t frameCount, const JVTLibCompParams& params, MultiPassComp** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    auto* c = static_cast<MultiPassComp*>(std::calloc(1, sizeof(MultiPassComp)));
    if (!c) return kErrMemFull;
    // Value initialisation zeroes the fields New never sets, such as fineRate, fullSamples and
    // keptRecord.
    new (c) MultiPassComp{};
    const VYStatus s = c->New(frameCount, params);
    if (s != kErrNone) {
        MultiPassCompFree(&c);
        return s;
    }
    *out = c;
    return kErrNone;
}

// Pairs the explicit destructor with free, since the object was built in calloc memory. The
// caller's pointer is nulled, so a second call does nothing.
void MultiPassCompFree(MultiPassComp** controller) {
    if (!controller || !*controller) return;
    (*controller)->Dispose();
    (*controller)->~MultiPassComp();
    std::free(*controller);
    *controller = nullptr;
}

VYStatus MultiPassCompUpdateSkippedSegment(InstanceCompStruct* compressor, MultiPassComp* controller, uint32_t first,
                                           uint32_t end, FrameMetaData* metaData) {
    if (!controller || !metaData) return kErrNone;
    MPMetaData& m = controller->stats;
    const uint32_t n = m.frameCount;
    constexpr uint32_t kB = 0, kP = 1;
    for (uint32_t i = first; i < end; ++i) {
        const uint32_t bits = i < n && m.frameBits ? m.frameBits[i] : 0;
        // Bits and rates are indexed in coding order, kinds and frame controls in display order.
        // Without a mapping d becomes n, which fails the later range checks and selects their
        // defaults: kind 0 and the pass QP.
        const uint32_t d = i < n && m.codingToDisplay ? m.codingToDisplay[i] : n;
        const float rate = i < n && m.frameRates ? m.frameRates[i] : 0.0f;
        const uint8_t kind = d < n && m.pictureKinds ? m.pictureKinds[d] : 0;
        const MultiPassFrameControl* records = controller->control.frameControls;
        const int qp = records && d < n ? records[d].qp : controller->control.passQp;
        const bool intra = kind <= 3 || kind == 16 || kind == 17;
        if (compressor) {
            uint32_t* last = compressor->lastQp;
            if (kind >= 8 && kind <= 11) {
                last[kB] = static_cast<uint32_t>(qp);
            } else if (kind >= 4 && kind <= 7) {
                last[kP] = static_cast<uint32_t>(qp);
                if (last[kB] > 51) last[kB] = static_cast<uint32_t>(qp);
            } else if (intra && last[kP] > 51) {
                last[kP] = static_cast<uint32_t>(qp);
            }
            if (compressor->cpbInUse && rate > 0) {
                int32_t margin = 0, removal = 0;
                // Frame duration on a 90 kHz clock, rounded: 29.97 frames a second gives 3003
                // ticks. The rate check above prevents a division by zero.
                const int32_t ticks = ToInt32(std::floor(90000.0 / rate + 0.5));
                // Called for its effect on the buffer model; the margin and removal results are
                // not used.
                compressor->cpbInUse->CheckAndMaybeAddUnit(static_cast<int32_t>(std::min<uint32_t>(bits, 0x7FFFFFFF)),
                                                           ticks, intra ? 1 : 0, 1, &margin, &removal);
            }
        }
        // The caller's one record is reused for every frame, so the QP must be replaced before the
        // statistics read it.
        metaData->SetS8(FrameMetaData::kQp, static_cast<int8_t>(qp));
        m.AddFrameMetaDataForSkippedFrame(metaData);
    }
    return kErrNone;
}

// Must follow the same rule as passType in New, or the caller and the controller would start on
// different passes.
int32_t MultiPassCompGetInitialPassType(const JVTLibCompParams& params) {
    return params.multipassPasses > 0 ? kPassAnalysis : kPassSingle;
}

int32_t MultiPassCompSetPrecompConfigFlag(const MultiPassComp* controller) {
    if (!controller) return -1;
    return controller->passType == kPassAnalysis ? 0 : 1;
}

}  // namespace h264
