// The encoder parameters report of the vistrel tool: parse, determine the level, validate, describe.
#include "bundle/h264_options.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "codecs/h264/encoder/mb/mode_decision.h"
#include "codecs/h264/encoder/options.h"
#include "codecs/h264/encoder/profile_level.h"
#include "host/core/status.h"

namespace {

using namespace h264;

// Lines are built by appending: GCC 12 takes some "a" + b concatenations for overflows.
std::string Text(const char* v) {
    // An absent string prints as the bare word null, while an empty one prints as a pair of
    // quotes, so the report keeps the two apart.
    if (!v) return "null";
    std::string t(1, '"');
    t.append(v);
    t.push_back('"');
    return t;
}
// Nine significant digits are enough to tell any two floats apart, so a float field that differs
// only in its last bit still prints differently: 29.97f comes out as 29.9699993, while 25 stays
// 25.
std::string Text(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}
std::string Text(int64_t v) {
    char b[32];
    std::snprintf(b, sizeof b, "%" PRId64, v);
    return b;
}

// The casts pick the overload of Text. A plain int converts equally well to double and to int64_t,
// so an uncast call would be ambiguous, and a byte-sized field has to print as a number, not as a
// character.
template <typename T>
std::string Value(T v) {
    if constexpr (std::is_floating_point_v<T>)
        return Text(static_cast<double>(v));
    else
        return Text(static_cast<int64_t>(v));
}

void Add(std::vector<std::string>* out, const char* name, const std::string& value) {
    std::string line(name);
    line.push_back(' ');
    line.append(value);
    out->push_back(line);
}

// Writes the record one line per field, in the order of the statements below. A field added to
// JVTLibCompParams stays out of the report until it gets a line here.
void Describe(const JVTLibCompParams& p, std::vector<std::string>* out) {
// The field's own spelling becomes its label, so a nested one keeps its path, as in
// "profileLevel.levelIdc 31", and renaming a field changes the report's text.
#define F(field) Add(out, #field, Value(p.field))
#define S(field) Add(out, #field, Text(p.field))
// Joins an array's elements with single spaces on one line. The do/while makes the expansion a
// single statement that takes the semicolon after it.
#define A(field)                                \
    do {                                        \
        std::string values;                     \
        for (auto v : p.field) {                \
            if (!values.empty()) values.push_back(' '); \
            values.append(Value(v));            \
        }                                       \
        Add(out, #field, values);               \
    } while (0)
    F(width);
    F(codedHeight);
    F(height);
    F(cropEnable);
    F(cropLeft);
    F(cropRight);
    F(cropTop);
    F(cropBottom);
    F(profileRequest);
    F(profileLevel.cpbSizeBits);
    F(profileLevel.profileIdc);
    F(profileLevel.levelIdc);
    F(profileLevel.constraintSet0Flag);
    F(profileLevel.constraintSet1Flag);
    F(profileLevel.constraintSet2Flag);
    F(profileLevel.constraintSet3Flag);
    F(profileLevel.minLevelIdc);
    F(profileLevel.minLevelConstraintSet3);
    F(reservedCount);
    F(frameLimit);
    F(sliceCount);
    F(unevenSlices);
    F(bitRate);
    F(frameRate);
    F(peakFrameRate);
    F(currentFrameRate);
    F(adaptiveRateControl);
    F(rqRegression);
    F(limitQpJumps);
    F(rcGopLength);
    F(hrdEnable);
    F(hrdCpbSizeValueMinus1);
    F(hrdCpbSizeScale);
    F(hrdBitRateValueMinus1);
    F(hrdBitRateScale);
    F(numDataRateLimits);
    F(dataRateLimitReencode);
    // Every slot of the array is printed, whatever numDataRateLimits says, so the line has the
    // same number of values for each record.
    A(dataRateLimitBits);
    A(dataRateLimitPeriods);
    F(bufferDuration);
    F(maxBitRate);
    F(partialInitialFill);
    F(keepEndMargin);
    F(iGroupLimitCheck);
    F(keepIntraInLastBufferPass);
    F(strictBufferControl);
    F(cpbFlag);
    F(rateControlMode);
    F(fixedPeriods);
    F(lowDelayIntraMode);
    F(intraBudgetFrames);
    F(intraQpRatio);
    F(rcQpLimit);
    A(pictureQp);
    F(numHierarchyLevels);
    F(numBFrames);
    F(numBPictures);
    F(activeRefCount);
    F(cabac);
    F(statistics);
    F(precompSearchRange);
    F(meWindowParam);
    F(maxVerticalMv);
    F(maxSubMbRectSize);
    F(deblockQpThreshold);
    F(deblockMode);
    F(deblockAlphaOffset);
    F(deblockBetaOffset);
    F(dropLargeSkip);
    F(intraDecisionMethod);
    F(motionSearchMethod);
    F(intraSkipHeuristic);
    F(sub8x8Strategy);
    F(earlySkipMode);
    F(intraOnlyDefault);
    F(intraRefreshMode);
    F(intra16x16Only);
    F(skipNxNWhenFlat);
    F(intra4x4Only);
    F(intra8x8Only);
    F(transform8x8Only);
    F(pInterOnly);
    F(bInterOnly);
    F(pSkipAllowed);
    F(bSkipAllowed);
    F(bDirectAllowed);
    F(directSpatial);
    F(direct8x8Inference);
    F(b8x8Enable);
    F(bExcludedPredMode);
    F(pNoSub8x8);
    F(bNoSub8x8);
    F(p16x16Only);
    F(b16x16Only);
    F(rdCandidateCount);
    F(mbQpAdjust);
    F(skipDeblockNonRef);
    F(stillBias);
    F(lambdaCap);
    F(iFramePeriod);
    F(idrFramePeriod);
    F(iFramePeriodSeconds);
    F(idrFramePeriodSeconds);
    F(multipassFrameTypeDecision);
    F(noEncode);
    F(lookAheadFrames);
    F(historyFrames);
    F(precompPipeDepth);
    F(motionSceneDetection);
    F(temporalMasking);
    F(nonRefPictureKind);
    F(variableFramePattern);
    F(diffusionIterations);
    F(diffusionKappa);
    F(sceneCutIdrInsertion);
    F(option171);
    F(option172);
    F(option173);
    F(option174);
    F(flatnessAnalysis);
    F(option190);
    F(option123);
    F(option170);
    F(skipPreAnalysis);
    S(multipassExclusive);
    F(multipassPasses);
    F(fastPasses);
    F(threadCount);
    F(disableVectorUnit);
    F(presetMark);
    F(option13);
    F(fieldCoding);
    F(monochrome);
    F(transform8x8);
    F(scalingMatrix);
    F(useSkippedSegments);
    F(option36);
    F(option01);
    F(cpbParam);
    F(frameMaskingStrength);
    F(chromaQpIndexOffset);
    F(frameBudgetFactor);
    F(videoFullRange);
    F(colourPrimaries);
    F(transferCharacteristics);
    F(matrixCoefficients);
    F(aspectRatioIdc);
    F(sarWidth);
    F(sarHeight);
    F(videoFormat);
    S(inputName);
    S(outputName);
    S(option114);
    F(reservedA);
    F(reservedB);
    F(reservedC);
    F(cacheCodedFrames);
    F(diffusionMode);
    F(usageScenario);
    F(sliceListAEnable);
    F(sliceListBEnable);
    F(sliceListCEnable);
    F(referenceBitsTargeting);
    F(spatialQuality);
    F(scenarioMark);
    F(reencode);
    F(lastPassIntraToInter);
    F(qpPerHierarchyCount);
    F(maskingOption);
    F(tagByteB);
    F(tagByteA);
    F(tagEnable);
    F(decodeComplexityTarget);
    F(passByte);
    F(intraCostWeight);
    F(interCostWeight);
    F(reservedD);
    F(fasterOption);
    F(option191);
    F(option192);
    F(option193);
#undef F
#undef S
#undef A
}

// Builds the short name of a candidate: a P record with mbTypeInClass 3 and the 8x8 transform
// gives "P3t", and a B skip without it gives "Bskip". In both branches a class other than the P
// one tested is written as B.
std::string RecordName(const MbMode& r) {
    char b[16];
    const char* t = r.header.transformSize8x8 ? "t" : "";
    if (r.header.mbClass == kMbClassPSkip || r.header.mbClass == kMbClassBSkip)
        std::snprintf(b, sizeof b, "%cskip%s", r.header.mbClass == kMbClassPSkip ? 'P' : 'B', t);
    else
        std::snprintf(b, sizeof b, "%c%d%s", r.header.mbClass == kMbClassP ? 'P' : 'B', int{r.header.mbTypeInClass}, t);
    return b;
}

// Builds a throwaway mode decision from the parameters just to list its candidates. The three
// counts come first, then the names under the same keys: with two P records and one B the lines
// run intra, "p 2", b 1, two p names, one b name. A reader must take the first "p" and "b" as
// counts. Intra candidates are only counted.
VYStatus DescribeCandidates(JVTLibCompParams* p, std::vector<std::string>* out) {
    ModeDecision* md = new (std::nothrow) ModeDecision();
    if (!md) return kErrMemFull;
    // The size is passed in macroblocks, rounded up so that a partial one at the edge counts:
    // 1920x1080 gives 120 by 68.
    const int status = InitModeDecision(md, (p->width + 15) / 16, (p->height + 15) / 16, p);
    if (status != 0) {
        delete md;
        return status;
    }
    Add(out, "intra", Text(int64_t{md->intraCount}));
    Add(out, "p", Text(int64_t{md->pCount}));
    Add(out, "b", Text(int64_t{md->bCount}));
    for (int32_t k = 0; k < md->pCount; ++k) Add(out, "p", RecordName(md->pModes[k]));
    for (int32_t k = 0; k < md->bCount; ++k) Add(out, "b", RecordName(md->bModes[k]));
    // What the init set up inside the object is released first, while the object still exists; the
    // delete then frees the object itself.
    DestroyModeDecision(md);
    delete md;
    return kErrNone;
}

}  // namespace

// Parses, settles the level, validates, then describes, so on success the fields show the record
// after validation. When the level step or the candidates fail, the call returns early with fields
// and given still empty; a parser refusal still reaches the description.
VYStatus VistrelH264ParseOptions(const std::vector<std::string>& options, VistrelH264Options* out) {
    if (!out) return kErrParam;
    *out = VistrelH264Options{};
    // These pointers borrow the text of the caller's strings, which outlive the call, so any that
    // the parser stores in the record can still be read when it is described.
    std::vector<const char*> argv;
    for (const std::string& o : options) argv.push_back(o.c_str());
    JVTLibCompParams p{};
    std::memset(&p, 0, sizeof p);
    JVTLibCompParametersDefault(&p);
    JVTLibCompFlags flags;
    const int status =
        JVTLibCompParseArgs(0, 0, 0, static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data(), &p, &flags);
    if (status == 0) {
        // The result is written into the record itself, because the validation next works against
        // it and the description prints it.
        if (JVTLibCompDetermineProfileAndLevel(&p, &p.profileLevel) != 0) return kErrParam;
        uint8_t changed = 0;
        ValidateEncOptionsBasedOnProfileAndLevel(&p.profileLevel, &p, &changed);
        out->validationChanged = changed != 0;
        // Read after validation, which gets the profile and level by pointer, so these match what
        // the fields report.
        out->profileIdc = p.profileLevel.profileIdc;
        out->levelIdc = p.profileLevel.levelIdc;
        out->constraintSet3 = p.profileLevel.constraintSet3Flag;
        // The candidates come last as they depend on the validated parameters. Any nonzero status
        // is handed back unchanged.
        if (VYStatus err = DescribeCandidates(&p, &out->candidates)) return err;
    }
    Describe(p, &out->fields);
    // The order is that of the flag indices, not the order in which the options were typed. A flag
    // without an option name is listed by its index, so flag 7 would appear as "7".
    for (int i = 0; i < kJVTLibCompFlagCount; ++i)
        if (flags.given[i]) {
            const char* key = JVTLibCompFlagOption(i);
            out->given.push_back(key ? std::string(key) : Text(int64_t{i}));
        }
    // The parser's own code is folded into kErrParam.
    return status == 0 ? kErrNone : kErrParam;
}
