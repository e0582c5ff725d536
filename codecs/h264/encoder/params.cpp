// The parameter record's defaults, the rate-controller patches and the usage presets.
#include "codecs/h264/encoder/params.h"

#include <cstring>

namespace h264 {
namespace {

// Fills the encoder's parameter record in two steps: a defaults routine writes a fixed baseline,
// then a usage preset rewrites part of it in place. Each preset first supplies missing rates and
// periods, then picks a rate-controlled or constant-quality setup, and some go on to choose search
// effort and slice counts from the picture area. The two steps share nothing but the record and
// the table of options given, so order matters: later steps read the bit rate, IDR period and
// rate-control mode that earlier ones left. Values written through the Unless helper yield to an
// explicit option, while plain assignments apply regardless.
constexpr int kErrParam = -50;
constexpr int64_t kCifArea = 101376;  // 352 x 288

// A null flags table counts as no option given, so a preset called with null applies all its
// conditional values.
bool Given(const JVTLibCompFlags* flags, JVTLibCompFlagIndex index) { return flags && flags->given[index]; }

int64_t Area(const JVTLibCompParams* p) { return int64_t{p->width} * p->height; }

// Sets a field unless its option was given.
template <typename T, typename V>
void Unless(const JVTLibCompFlags* flags, JVTLibCompFlagIndex index, T& field, V value) {
    // The cast narrows to the field's own type, so a value passed here has to fit it; 800 for the
    // 16-bit frameMaskingStrength does.
    if (!Given(flags, index)) field = static_cast<T>(value);
}

void SetSlices(JVTLibCompParams* p, const JVTLibCompFlags* f, uint32_t slices) { Unless(f, kFlag34, p->sliceCount, slices); }
void SetRefresh(JVTLibCompParams* p, const JVTLibCompFlags* f, uint8_t mode) { Unless(f, kFlag40, p->intraRefreshMode, mode); }
void SetCandidates(JVTLibCompParams* p, const JVTLibCompFlags* f, uint8_t n) { Unless(f, kFlag60, p->rdCandidateCount, n); }

// Also makes the rate-control group as long as the IDR period. A rate-control or constant-quality
// step that follows may replace rcGopLength, so this has to run before it.
void SetAutomaticIdrPeriod(JVTLibCompParams* p) {
    p->idrFramePeriod = JVTLibCompAutomaticIdrPeriod(Area(p));
    p->rcGopLength = p->idrFramePeriod;
}

// The rate settings the broadcasting and single-pass presets share: true when a rate was asked
// for ("-30" or "-20" with a nonzero bit rate), false when there is none to apply.
enum class RateCase { kRate, kNothing, kConstantQuality };
// Reads bitRate as it stands, so a preset that supplies a default rate must do so first. With -30
// alone and a rate of 800000 the result is kRate; with neither option it is kConstantQuality even
// though bitRate is nonzero.
RateCase RateCaseOf(const JVTLibCompParams* p, const JVTLibCompFlags* f) {
    const bool g30 = Given(f, kFlag30), g20 = Given(f, kFlag20);
    if ((g30 || g20) && p->bitRate != 0) return RateCase::kRate;
    // A control mode without any rate leaves the rate settings as they are. An explicit rate of 0
    // (-20 given) falls through to constant quality instead, with or without -30.
    if (g30 && !g20) return RateCase::kNothing;  // and the bit rate is 0
    return RateCase::kConstantQuality;
}

}  // namespace

// Null is refused before anything is written. codedHeight, rcGopLength, constraintSet3Flag and the
// two file-name pointers get no value here and keep what the record held. The values assume no
// options at all; presets are applied on top.
int JVTLibCompParametersDefault(JVTLibCompParams* p) {
    if (!p) return kErrParam;
    p->width = 352;
    p->height = 288;
    p->cropEnable = 0;
    p->cropLeft = p->cropRight = p->cropTop = p->cropBottom = 0;
    p->profileRequest = 77;
    p->profileLevel.cpbSizeBits = 0;
    p->profileLevel.profileIdc = 77;
    p->profileLevel.levelIdc = 32;
    p->profileLevel.constraintSet0Flag = 0;
    p->profileLevel.constraintSet1Flag = 0;
    p->profileLevel.constraintSet2Flag = 0;
    p->profileLevel.minLevelIdc = 0;
    p->profileLevel.minLevelConstraintSet3 = 0;
    p->reservedCount = 5;
    // The constant-quality and multipass rate paths copy this into rcGopLength, which makes the
    // whole run a single rate-control group.
    p->frameLimit = 2147483647;
    p->sliceCount = 1;
    p->unevenSlices = 0;
    p->bitRate = 200000;
    p->frameRate = 30.0f;
    p->peakFrameRate = 0;
    p->currentFrameRate = 0;
    p->adaptiveRateControl = 0;
    p->rqRegression = 1;
    p->limitQpJumps = 0;
    p->hrdEnable = 0;
    p->hrdCpbSizeValueMinus1 = 0;
    p->hrdCpbSizeScale = 10;
    p->hrdBitRateValueMinus1 = 0;
    p->hrdBitRateScale = 0;
    p->numDataRateLimits = 0;
    p->dataRateLimitReencode = 0;
    std::memset(p->dataRateLimitBits, 0, sizeof p->dataRateLimitBits);
    std::memset(p->dataRateLimitPeriods, 0, sizeof p->dataRateLimitPeriods);
    p->bufferDuration = 0.0;
    p->maxBitRate = 0;
    p->partialInitialFill = 0;
    p->keepEndMargin = 0;
    p->iGroupLimitCheck = 0;
    p->keepIntraInLastBufferPass = 0;
    p->strictBufferControl = 0;
    p->cpbFlag = 0;
    p->rateControlMode = 0;
    p->fixedPeriods = 0;
    p->lowDelayIntraMode = 1;
    p->intraBudgetFrames = 3;
    p->intraQpRatio = 1.5f;
    p->rcQpLimit = 0;
    for (uint8_t& qp : p->pictureQp) qp = 26;
    p->numHierarchyLevels = 0;
    // Equal to numBPictures because fieldCoding defaults to 0; with field coding the picture count
    // is twice the frame count, so the two must be changed together.
    p->numBFrames = 1;
    p->numBPictures = 1;
    p->activeRefCount = 1;
    p->cabac = 0;
    p->statistics = 1;
    p->precompSearchRange = 16;
    p->meWindowParam = 2;
    p->maxVerticalMv = 0;
    p->maxSubMbRectSize = 0;
    p->deblockQpThreshold = 0;
    p->deblockMode = 0;
    p->deblockAlphaOffset = 0;
    p->deblockBetaOffset = 0;
    p->dropLargeSkip = 0;
    p->intraDecisionMethod = 0;
    p->motionSearchMethod = 0;
    p->intraSkipHeuristic = 0;
    p->sub8x8Strategy = 0;
    p->earlySkipMode = 0;
    p->intraOnlyDefault = 0;
    p->intraRefreshMode = 0;
    p->intra16x16Only = 0;
    p->skipNxNWhenFlat = 0;
    p->intra4x4Only = 0;
    p->intra8x8Only = 0;
    p->transform8x8Only = 0;
    p->pInterOnly = 0;
    p->bInterOnly = 0;
    p->pSkipAllowed = 1;
    p->bSkipAllowed = 1;
    p->bDirectAllowed = 1;
    p->directSpatial = 1;
    p->direct8x8Inference = 0;
    p->b8x8Enable = 1;
    p->bExcludedPredMode = 255;
    p->pNoSub8x8 = 0;
    p->bNoSub8x8 = 0;
    p->p16x16Only = 0;
    p->b16x16Only = 0;
    p->rdCandidateCount = 23;
    p->mbQpAdjust = 0;
    p->skipDeblockNonRef = 0;
    p->stillBias = 0;
    p->lambdaCap = 65535;
    // Both periods start as the marker value rather than a real count. Code that compares periods
    // has to test for it first, since 8388608 is larger than ordinary periods.
    p->iFramePeriod = kAutomaticPeriod;
    p->idrFramePeriod = kAutomaticPeriod;
    p->iFramePeriodSeconds = 100000.0f;
    p->idrFramePeriodSeconds = 100000.0f;
    p->multipassFrameTypeDecision = 0;
    p->noEncode = 0;
    p->lookAheadFrames = 0;
    p->historyFrames = 0;
    p->precompPipeDepth = 0;
    p->motionSceneDetection = 0;
    p->temporalMasking = 0;
    p->nonRefPictureKind = 0;
    p->variableFramePattern = 0;
    p->diffusionIterations = 0;
    p->diffusionKappa = 0;
    p->sceneCutIdrInsertion = 0;
    p->option171 = p->option172 = p->option173 = p->option174 = 0;
    p->flatnessAnalysis = 0;
    p->option190 = 0;
    p->option123 = 0;
    p->option170 = 0;
    p->skipPreAnalysis = 0;
    p->multipassExclusive = nullptr;
    p->multipassPasses = 0;
    p->fastPasses = 0;
    p->threadCount = 0;
    p->disableVectorUnit = 0;
    p->presetMark = 0;
    p->option13 = 0;
    p->fieldCoding = 0;
    p->monochrome = 0;
    p->transform8x8 = 0;
    p->scalingMatrix = 0;
    p->useSkippedSegments = 0;
    p->option36 = 0;
    p->option01 = 0;
    p->cpbParam = 0;
    // Stored as -1 in the signed field.
    p->frameMaskingStrength = static_cast<int16_t>(65535);  // the "off" pattern of the 16-bit field
    p->chromaQpIndexOffset = 0;
    p->frameBudgetFactor = 0;
    p->videoFullRange = 0;
    p->colourPrimaries = 2;
    p->transferCharacteristics = 2;
    p->matrixCoefficients = 2;
    p->aspectRatioIdc = 0;
    p->sarWidth = 0;
    p->sarHeight = 0;
    p->videoFormat = 5;
    p->option114 = nullptr;
    p->reservedA = p->reservedB = p->reservedC = 0;
    p->cacheCodedFrames = 1;
    p->diffusionMode = 0;
    p->usageScenario = 0;
    p->sliceListAEnable = p->sliceListBEnable = p->sliceListCEnable = 0;
    p->referenceBitsTargeting = 0;
    p->spatialQuality = 767;
    p->scenarioMark = 0;
    p->reencode = 0;
    p->lastPassIntraToInter = 0;
    p->qpPerHierarchyCount = 0;
    p->maskingOption = 0;
    p->tagByteB = 0;
    p->tagByteA = 0;
    p->tagEnable = 0;
    p->decodeComplexityTarget = 36000;
    p->passByte = 0;
    p->intraCostWeight = 1;
    p->interCostWeight = 1;
    p->reservedD = 0;
    p->fasterOption = 0;
    p->option191 = 2;
    p->option192 = 1;
    p->option193 = 8;
    return 0;
}

// Zero counts empty the three lists; their entries are not cleared, and neither are frameTypeHint
// and frameFlags.
int JVTLibCompDataRateParametersDefault(JVTLibCompDataRateParams* r) {
    if (!r) return kErrParam;
    r->frameNumber = 0;
    r->frameRate = 30.0f;
    r->listA.count = r->listB.count = r->listC.count = 0;
    r->frameBudgetFactor = 0;
    return 0;
}

// Depends on the final bitRate, so the presets that use it call it last. A rate of 0, as constant
// quality leaves it, or one above 6000000 matches no band and the offset keeps its earlier value.
// The upper bounds are inclusive: 1500000 still gives -5.
void JVTLibCompSetChromaQpIndexOffset(JVTLibCompParams* p, const JVTLibCompFlags* f) {
    if (Given(f, kFlag63)) return;
    const uint32_t rate = p->bitRate;
    if (rate >= 1 && rate <= 100000)
        p->chromaQpIndexOffset = -8;
    else if (rate > 100000 && rate <= 1500000)
        p->chromaQpIndexOffset = -5;
    else if (rate > 1500000 && rate <= 6000000)
        p->chromaQpIndexOffset = -3;
}

// Derives the tuning from idrFramePeriod, which must already be settled. Every branch writes
// rcGopLength, so the value set here replaces the caller's.
void JVTLibCompSetRateControlPatchParamsForBroadcasting(JVTLibCompParams* p) {
    p->rcQpLimit = 1;
    const uint32_t period = p->idrFramePeriod;
    if (period == 1) {
        p->intraBudgetFrames = 1;
        p->rcGopLength = 1;
        p->intraQpRatio = 1.5f;
    } else if (period <= 5) {
        // The conversion truncates: a period of 4 gives 3, and 5 gives 3.5 and so also 3. A period
        // of 0 lands here too and gives 1, so the group length never becomes 0.
        p->intraBudgetFrames = static_cast<uint32_t>(period * 0.5 + 1);
        p->rcGopLength = p->intraBudgetFrames;
        p->intraQpRatio = 1.5f;
    } else if (period <= 31) {
        p->intraBudgetFrames = 5;
        p->rcGopLength = period;
        p->intraQpRatio = 1.25f;
    } else {
        // The automatic periods of 60 to 150 all end up here, as does the kAutomaticPeriod marker,
        // so the group is capped at 31 frames.
        p->intraBudgetFrames = 31;
        p->rcGopLength = 31;
        p->intraQpRatio = 1.25f;
    }
}

void JVTLibCompSetRateControlPatchParamsForDefaultSinglePass(JVTLibCompParams* p) {
    p->intraQpRatio = 1.5f;
    // Either period being 1 means every picture is intra, so this test comes before the
    // comparisons between the two periods.
    if (p->idrFramePeriod == 1 || p->iFramePeriod == 1) {
        p->intraBudgetFrames = 1;
        p->rcGopLength = 1;
    } else if (p->idrFramePeriod == kAutomaticPeriod) {
        p->rcGopLength = 31;
        p->intraBudgetFrames = 30;
    } else if (p->iFramePeriod > 1 && p->idrFramePeriod > p->iFramePeriod) {
        p->rcGopLength = p->iFramePeriod;
        p->intraBudgetFrames = 30;
    } else {
        p->rcGopLength = p->idrFramePeriod;
        p->intraBudgetFrames = 30;
    }
}

// Piecewise linear interpolation in integers, where higher quality means lower QP. The anchors are
// expected to rise from a1023 to a0, as the final clamp relies on that order.
int JVTLibCompConvertSpatialQualityToPicInitQp(int quality, int a1023, int a768, int a512, int a0) {
    if (quality > 1023) return a1023;
    // Counts down from the best quality, so the band edges are v = 255 (quality 768) and v = 511
    // (quality 512). Adding half the divisor before each shift rounds to nearest. With anchors 7,
    // 19, 26, 40, quality 640 gives v = 383 and 19 + ((7 * 128 + 128) >> 8) = 23.
    const int v = 1023 - quality;
    int qp;
    if (v >= 511)
        qp = a512 + (((a0 - a512) * (512 - quality) + 256) >> 9);
    else if (v < 255)
        qp = a1023 + (((1023 - quality) * (a768 - a1023) + 128) >> 8);
    else
        qp = a768 + (((a512 - a768) * (768 - quality) + 128) >> 8);
    // Qualities above 1023 have already returned, so with rising anchors the clamp matters for
    // negative qualities, which would otherwise run past a0.
    if (qp < a1023) qp = a1023;
    if (qp > a0) qp = a0;
    return qp;
}

// Larger pictures get shorter periods, and each bound is inclusive: 1280 x 720 is exactly 921600
// and gives 90, while 1920 x 1080 gives 60.
uint32_t JVTLibCompAutomaticIdrPeriod(int64_t area) {
    if (area <= kCifArea) return 150;
    if (area <= 460800) return 120;
    if (area <= 921600) return 90;
    return 60;
}

// Switches the record from rate control to fixed QPs. It clears the mode and the bit rate, so
// whatever a preset decides from either afterwards sees 0.
void JVTLibCompSetConstantQuality(JVTLibCompParams* p, const JVTLibCompFlags* f, ConstantQualityFormula formula) {
    Unless(f, kFlag110, p->spatialQuality, 767);
    p->rateControlMode = 0;
    p->bitRate = 0;
    p->rcGopLength = p->frameLimit;
    // The multipass preset may have just set 10 passes; without a rate target they collapse to
    // one. A count of 0 stays 0.
    if (p->multipassPasses > 0) p->multipassPasses = 1;
    // The default quality 767 gives v = 256 and QP 19 under both formulas, which differ only above
    // quality 768. The bands meet at QP 19 and 26, and v = 1023 gives 26 + 14 = 40. The results
    // match JVTLibCompConvertSpatialQualityToPicInitQp with anchors 7 or 12, 19, 26 and 40, so a
    // change to one curve should be weighed against the other.
    const int v = 1023 - int{p->spatialQuality};
    const bool singlePass = formula == ConstantQualityFormula::kSinglePass;
    int qp;
    if (v < 0)
        qp = singlePass ? 7 : 12;
    else if (v >= 511)
        qp = (((v - 511) * 14 + 256) >> 9) + 26;
    else if (v < 255)
        qp = singlePass ? ((v * 12 + 128) >> 8) + 7 : ((v * 7 + 128) >> 8) + 12;
    else
        qp = (((v - 255) * 7 + 128) >> 8) + 19;
    const int low = singlePass ? 7 : 12;
    if (qp < low) qp = low;
    if (qp > 40) qp = 40;
    // A QP the caller gave stays (the parser refuses one together with a spatial quality).
    const JVTLibCompFlagIndex qpFlags[4] = {kFlag08, kFlag27, kFlag28, kFlag29};
    // qpFlags follows the order of pictureQp: initial, I, P, B. Each slot is checked separately,
    // so giving only -28 keeps that P value while the other three take the computed one.
    for (int k = 0; k < 4; ++k) Unless(f, qpFlags[k], p->pictureQp[k], qp);
}

// Has no constant-quality path: it always sets up for a rate, taking 800000 or 1500000 by area
// when none was given. Slices, refresh and search limits then follow from the picture's shape and
// size.
void JVTLibCompSetParametersForTolvix(JVTLibCompParams* p, const JVTLibCompFlags* f) {
    const int64_t area = Area(p);
    p->precompPipeDepth = 1;
    p->skipPreAnalysis = 1;
    p->presetMark = 1;
    p->pictureQp[0] = 19;
    p->rcGopLength = 31;

    Unless(f, kFlag20, p->bitRate, area <= kCifArea ? 800000 : 1500000);
    Unless(f, kFlag21, p->frameRate, 30.0f);
    // Both B counts change together so that they stay consistent.
    if (!Given(f, kFlag06)) p->numBFrames = p->numBPictures = 0;
    Unless(f, kFlag30, p->rateControlMode, 1);
    Unless(f, kFlag31, p->fixedPeriods, 1);
    p->intraBudgetFrames = 3;
    p->intraQpRatio = 1.5f;
    Unless(f, kFlag103, p->frameBudgetFactor, 2);

    // The size rules; each setting only unless its option was given.
    auto largeRule = [&] {
        // Serves landscape pictures above the CIF area and portrait ones at least 320 wide; p and
        // f are captured from the enclosing call.
        SetSlices(p, f, 8);
        SetRefresh(p, f, 2);
        SetCandidates(p, f, 1);
        Unless(f, kFlag26, p->meWindowParam, 1);
        Unless(f, kFlag57, p->p16x16Only, 1);
        Unless(f, kFlag15, p->motionSearchMethod, 5);
        Unless(f, kFlag41, p->intra16x16Only, 1);
    };
    auto remainingRule = [&] {
        SetCandidates(p, f, 2);
        Unless(f, kFlag55, p->pNoSub8x8, 1);
        Unless(f, kFlag15, p->motionSearchMethod, 5);
    };
    // Landscape and square pictures are graded by area, portrait ones by width alone. So 320 x 240
    // takes 5 slices through the area test, while 240 x 320, with the same area, takes 8 through
    // the width test.
    if (p->height <= p->width) {
        // The exact CIF area has its own rule with one candidate and must precede the range tests,
        // or it would fall through to the large rule and its 8 slices.
        if (area == kCifArea) {
            SetSlices(p, f, 5);
            SetRefresh(p, f, 3);
            SetCandidates(p, f, 1);
            Unless(f, kFlag26, p->meWindowParam, 1);
            Unless(f, kFlag57, p->p16x16Only, 1);
            Unless(f, kFlag15, p->motionSearchMethod, 5);
        } else if (area <= 5120) {
            SetSlices(p, f, 1);
            SetRefresh(p, f, 0);
            SetCandidates(p, f, 2);
            Unless(f, kFlag25, p->precompSearchRange, 48);
        } else if (area <= 25344) {
            SetSlices(p, f, 1);
            SetRefresh(p, f, 1);
            SetCandidates(p, f, 4);
        } else if (area < kCifArea) {
            SetSlices(p, f, 5);
            SetRefresh(p, f, 3);
            remainingRule();
        } else {
            largeRule();
        }
    } else if (p->width < 160) {
        SetSlices(p, f, 4);
        SetRefresh(p, f, 2);
        SetCandidates(p, f, 2);
    } else if (p->width < 320) {
        SetSlices(p, f, 8);
        SetRefresh(p, f, 2);
        remainingRule();
    } else {
        largeRule();
    }
    // Runs after bitRate is settled above; both default rates fall in the -5 band.
    JVTLibCompSetChromaQpIndexOffset(p, f);
}

void JVTLibCompSetParametersForBroadcasting(JVTLibCompParams* p, const JVTLibCompFlags* f) {
    const int64_t area = Area(p);
    // The default rate has to be in place before RateCaseOf runs, so that -30 alone finds a
    // nonzero rate and selects rate control. When neither -20 nor -30 was given, the
    // constant-quality step resets it to 0.
    Unless(f, kFlag20, p->bitRate, area <= kCifArea ? 800000 : 1500000);
    Unless(f, kFlag21, p->frameRate, 30.0f);
    // An explicit initial QP or spatial quality keeps its own QP.
    if (!Given(f, kFlag08) && !Given(f, kFlag110)) p->pictureQp[0] = 19;
    p->presetMark = 1;
    // An explicit IDR period is kept, and the rate patch below then derives its tuning from that
    // period.
    if (!Given(f, kFlag22)) SetAutomaticIdrPeriod(p);

    switch (RateCaseOf(p, f)) {
        case RateCase::kRate:
            // Version 1 keeps no buffer model: a buffer given ("-72") takes version 2, which keeps it.
            Unless(f, kFlag30, p->rateControlMode, Given(f, kFlag72) && p->bufferDuration > 0 ? 32 : 1);
            Unless(f, kFlag31, p->fixedPeriods, 1);
            p->rcGopLength = 31;
            // Overrides rcGopLength and the intra budget from the IDR period. A 640 x 480 picture
            // with -20 has the automatic period 120, so it gets a group and an intra budget of 31
            // and a ratio of 1.25.
            JVTLibCompSetRateControlPatchParamsForBroadcasting(p);
            break;
        case RateCase::kNothing:
            break;
        case RateCase::kConstantQuality:
            JVTLibCompSetConstantQuality(p, f, ConstantQualityFormula::kBroadcasting);
            break;
    }

    // The tiers run from large to small with exclusive lower bounds, so 640 x 480 (307200) belongs
    // to the second tier with 8 slices. The last branch covers areas from 5121 to 25344.
    if (area > 307200) {
        SetSlices(p, f, 9);
        SetRefresh(p, f, 2);
        SetCandidates(p, f, 1);
        Unless(f, kFlag26, p->meWindowParam, 1);
        Unless(f, kFlag50, p->bInterOnly, 1);
        Unless(f, kFlag57, p->p16x16Only, 1);
        Unless(f, kFlag54, p->b8x8Enable, 0);
    } else if (area > kCifArea) {
        SetSlices(p, f, 8);
        SetRefresh(p, f, 2);
        SetCandidates(p, f, 2);
        Unless(f, kFlag26, p->meWindowParam, 1);
        Unless(f, kFlag50, p->bInterOnly, 1);
        Unless(f, kFlag57, p->p16x16Only, 1);
        Unless(f, kFlag56, p->bNoSub8x8, 1);
    } else if (area > 25344) {
        SetSlices(p, f, 5);
        SetRefresh(p, f, 3);
        SetCandidates(p, f, 4);
        Unless(f, kFlag50, p->bInterOnly, 1);
        Unless(f, kFlag55, p->pNoSub8x8, 1);
        Unless(f, kFlag56, p->bNoSub8x8, 1);
    } else if (area <= 5120) {
        SetSlices(p, f, 1);
        SetRefresh(p, f, 0);
        SetCandidates(p, f, 2);
        Unless(f, kFlag25, p->precompSearchRange, 48);
    } else {
        SetSlices(p, f, 1);
        SetRefresh(p, f, 1);
        SetCandidates(p, f, 5);
        Unless(f, kFlag50, p->bInterOnly, 1);
        Unless(f, kFlag56, p->bNoSub8x8, 1);
    }
    // With constant quality the rate is 0 by now, so the chroma offset stays as it was.
    JVTLibCompSetChromaQpIndexOffset(p, f);
}

void JVTLibCompSetParametersForCapture(JVTLibCompParams* p, const JVTLibCompFlags* f) {
    Unless(f, kFlag30, p->rateControlMode, 0);
    p->rcQpLimit = 0;
    SetRefresh(p, f, 0);
    if (!Given(f, kFlag22)) SetAutomaticIdrPeriod(p);
    // Only an explicit nonzero rate avoids constant quality here; unlike in RateCaseOf, -30 alone
    // does not. On this return the group length stays equal to the automatic IDR period when -22
    // was not given.
    if (Given(f, kFlag20) && p->bitRate != 0) return;
    JVTLibCompSetConstantQuality(p, f, ConstantQualityFormula::kBroadcasting);
}

void JVTLibCompSetParametersForSinglePass(JVTLibCompParams* p, const JVTLibCompFlags* f, int* lookAheadSeconds) {
    Unless(f, kFlag102, p->multipassFrameTypeDecision, 0);
    Unless(f, kFlag75, p->idrFramePeriodSeconds, 2.0f);
    Unless(f, kFlag46, p->lookAheadFrames, 6);
    // The look-ahead in seconds lives outside the record, so it goes back through an optional
    // pointer; null skips it.
    if (lookAheadSeconds && !Given(f, kFlag65)) *lookAheadSeconds = 6;
    Unless(f, kFlag66, p->motionSceneDetection, 1);
    Unless(f, kFlag71, p->temporalMasking, 1);
    Unless(f, kFlag64, p->mbQpAdjust, 1);

    if (!Given(f, kFlag22)) {
        SetAutomaticIdrPeriod(p);
        // Looks at the mode before the rate case below is applied, so it concerns a mode 32
        // already in the record on entry.
        if (p->rateControlMode == 32) {
            p->variableFramePattern = 0;
            p->sceneCutIdrInsertion = 1;
            p->motionSceneDetection = 1;
            // The look-ahead was set to 6 above unless -46 was given, so only an explicit 0 is
            // raised to 1.
            if (p->lookAheadFrames == 0) p->lookAheadFrames = 1;
        }
    }

    switch (RateCaseOf(p, f)) {
        case RateCase::kRate:
            // Version 1 keeps no buffer model: a buffer given ("-72") takes version 2, which keeps it.
            Unless(f, kFlag30, p->rateControlMode, Given(f, kFlag72) && p->bufferDuration > 0 ? 32 : 1);
            Unless(f, kFlag31, p->fixedPeriods, 1);
            p->rcGopLength = 31;
            Unless(f, kFlag106, p->adaptiveRateControl, 1);
            Unless(f, kFlag108, p->rqRegression, 0);
            Unless(f, kFlag109, p->limitQpJumps, 1);
            // Runs after the IDR period is settled and replaces the group length of 31: a CIF
            // picture with its automatic period of 150 gets a group of 150.
            JVTLibCompSetRateControlPatchParamsForDefaultSinglePass(p);
            break;
        case RateCase::kNothing:
            break;
        case RateCase::kConstantQuality:
            JVTLibCompSetConstantQuality(p, f, ConstantQualityFormula::kSinglePass);
            break;
    }

    Unless(f, kFlag61, p->statistics, 0);
    // Checked after the switch because constant quality resets the mode to 0. The rate case itself
    // writes only 1 or 32, so a 2 comes from the caller. This is an equality test, not a bit test:
    // mode 3 does not match.
    if (p->rateControlMode == 2 && !Given(f, kFlag115)) p->reencode = 1;
}

// Sets up for 10 passes and then decides whether there is a rate to spread over them; the
// constant-quality fallback reduces the passes to one.
void JVTLibCompSetParametersForMultiPass(JVTLibCompParams* p, const JVTLibCompFlags* f, int* lookAheadSeconds) {
    Unless(f, kFlag102, p->multipassFrameTypeDecision, 0);
    Unless(f, kFlag10, p->multipassPasses, 10);
    Unless(f, kFlag75, p->idrFramePeriodSeconds, 2.0f);
    Unless(f, kFlag104, p->useSkippedSegments, 1);
    Unless(f, kFlag46, p->lookAheadFrames, 6);
    if (lookAheadSeconds && !Given(f, kFlag65)) *lookAheadSeconds = 6;
    Unless(f, kFlag66, p->motionSceneDetection, 1);
    Unless(f, kFlag71, p->temporalMasking, 1);
    Unless(f, kFlag62, p->frameMaskingStrength, 800);
    Unless(f, kFlag64, p->mbQpAdjust, 1);
    Unless(f, kFlag13, p->option13, 0);
    Unless(f, kFlag61, p->statistics, 0);
    Unless(f, kFlag89, p->fastPasses, 1);
    Unless(f, kFlag112, p->referenceBitsTargeting, 1);
    if (!Given(f, kFlag22)) {
        // Unlike in the single-pass preset, these settings do not depend on mode 32; the absence
        // of -22 is enough.
        p->variableFramePattern = 0;
        p->sceneCutIdrInsertion = 1;
        p->motionSceneDetection = 1;
        if (p->lookAheadFrames == 0) p->lookAheadFrames = 1;
        SetAutomaticIdrPeriod(p);
    }
    // Same test as the rate case in RateCaseOf, but -30 with a zero rate goes to constant quality
    // here instead of leaving the settings alone.
    if ((Given(f, kFlag30) || Given(f, kFlag20)) && p->bitRate != 0) {
        p->intraBudgetFrames = 3;
        p->intraQpRatio = 1.5f;
        // Both branches end with the group spanning frameLimit, replacing the length that the
        // automatic IDR period set above.
        p->rcGopLength = p->frameLimit;
        Unless(f, kFlag30, p->rateControlMode, 1);
    } else {
        JVTLibCompSetConstantQuality(p, f, ConstantQualityFormula::kSinglePass);
    }
}

}  // namespace h264
