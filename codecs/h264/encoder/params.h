// The encoder's parameter record: every setting a caller configures the encoder with, its
// defaults, the record of which options were given explicitly, the per-picture control record,
// and the usage presets. A preset never overrides an option whose flag is set.
#pragma once

#include <cstdint>

namespace h264 {

// The automatic period: the IDR and I periods are then derived from their seconds.
inline constexpr uint32_t kAutomaticPeriod = 8388608;

// The profile and level the encoder determined, and the lowest level asked for.
struct JVTLibCompProfileLevel {
    uint32_t cpbSizeBits;  // MaxCPB x 1000 of the chosen level
    uint8_t profileIdc;
    uint8_t levelIdc;
    uint8_t constraintSet0Flag;
    uint8_t constraintSet1Flag;
    uint8_t constraintSet2Flag;
    uint8_t constraintSet3Flag;  // level 1b
    uint8_t minLevelIdc;         // 0 or a level_idc of the level table
    uint8_t minLevelConstraintSet3;
};

struct JVTLibCompParams {
    int16_t width;
    uint16_t codedHeight;  // the picture height, or half of it for field coding
    int16_t height;
    uint8_t cropEnable;
    int16_t cropLeft, cropRight, cropTop, cropBottom;
    uint8_t profileRequest;
    JVTLibCompProfileLevel profileLevel;  // written by the profile and level determination
    uint32_t reservedCount;
    uint32_t frameLimit;
    uint32_t sliceCount;
    uint32_t unevenSlices;
    uint32_t bitRate;  // bits a second; 0 = no rate target
    float frameRate;
    float peakFrameRate;
    float currentFrameRate;
    uint32_t adaptiveRateControl;
    uint32_t rqRegression;
    uint32_t limitQpJumps;
    uint32_t rcGopLength;
    uint32_t hrdEnable;
    uint32_t hrdCpbSizeValueMinus1;
    uint32_t hrdCpbSizeScale;
    uint32_t hrdBitRateValueMinus1;
    uint32_t hrdBitRateScale;
    uint8_t numDataRateLimits;  // at most 8
    uint8_t dataRateLimitReencode;
    uint32_t dataRateLimitBits[8];
    uint32_t dataRateLimitPeriods[8];  // milliseconds
    double bufferDuration;             // seconds of maxBitRate; 0 = no buffer model
    uint32_t maxBitRate;               // 0 = bitRate
    uint32_t partialInitialFill;
    uint32_t keepEndMargin;
    uint32_t iGroupLimitCheck;
    uint8_t keepIntraInLastBufferPass;
    uint8_t strictBufferControl;
    uint8_t cpbFlag;
    uint8_t rateControlMode;  // bit 0 version-1 controller, 2 single pass, 32 version 2
    uint8_t fixedPeriods;
    uint8_t lowDelayIntraMode;
    uint32_t intraBudgetFrames;
    float intraQpRatio;
    uint32_t rcQpLimit;
    uint8_t pictureQp[4];  // initial, I, P, B
    uint8_t numHierarchyLevels;
    uint8_t numBFrames;
    uint8_t numBPictures;  // in coded pictures: twice numBFrames for field coding
    uint8_t activeRefCount;
    uint8_t cabac;
    uint8_t statistics;
    uint32_t precompSearchRange;
    uint32_t meWindowParam;
    uint32_t maxVerticalMv;  // 0 = from the level
    uint32_t maxSubMbRectSize;
    int8_t deblockQpThreshold;
    uint8_t deblockMode;
    int8_t deblockAlphaOffset;
    int8_t deblockBetaOffset;
    uint8_t dropLargeSkip;
    uint8_t intraDecisionMethod;
    uint8_t motionSearchMethod;
    uint8_t intraSkipHeuristic;
    uint8_t sub8x8Strategy;
    uint8_t earlySkipMode;
    uint8_t intraOnlyDefault;
    uint8_t intraRefreshMode;
    uint8_t intra16x16Only;
    uint8_t skipNxNWhenFlat;
    uint8_t intra4x4Only;
    uint8_t intra8x8Only;
    uint8_t transform8x8Only;
    uint8_t pInterOnly;
    uint8_t bInterOnly;
    uint8_t pSkipAllowed;
    uint8_t bSkipAllowed;
    uint8_t bDirectAllowed;
    uint8_t directSpatial;  // 1 spatial, 0 temporal direct prediction
    uint8_t direct8x8Inference;
    uint8_t b8x8Enable;
    uint8_t bExcludedPredMode;
    uint8_t pNoSub8x8;
    uint8_t bNoSub8x8;
    uint8_t p16x16Only;
    uint8_t b16x16Only;
    uint8_t rdCandidateCount;
    uint8_t mbQpAdjust;
    uint8_t skipDeblockNonRef;
    uint8_t stillBias;
    uint16_t lambdaCap;
    uint32_t iFramePeriod;    // kAutomaticPeriod: from iFramePeriodSeconds
    uint32_t idrFramePeriod;  // kAutomaticPeriod: from idrFramePeriodSeconds
    float iFramePeriodSeconds;
    float idrFramePeriodSeconds;
    uint8_t multipassFrameTypeDecision;
    uint8_t noEncode;
    uint8_t lookAheadFrames;
    uint8_t historyFrames;
    uint8_t precompPipeDepth;
    uint8_t motionSceneDetection;
    uint8_t temporalMasking;
    uint8_t nonRefPictureKind;
    uint8_t variableFramePattern;
    uint8_t diffusionIterations;
    uint16_t diffusionKappa;
    int16_t sceneCutIdrInsertion;
    uint8_t option171;
    uint8_t option172;
    uint8_t option173;
    uint8_t option174;
    uint8_t flatnessAnalysis;
    uint32_t option190;
    uint8_t option123;
    uint8_t option170;
    uint8_t skipPreAnalysis;
    const char* multipassExclusive;
    int8_t multipassPasses;
    uint8_t fastPasses;
    int8_t threadCount;
    uint8_t disableVectorUnit;
    uint8_t presetMark;
    uint8_t option13;
    uint8_t fieldCoding;
    uint8_t monochrome;
    uint8_t transform8x8;
    uint8_t scalingMatrix;
    uint8_t useSkippedSegments;
    uint32_t option36;
    uint16_t option01;
    uint32_t cpbParam;
    int16_t frameMaskingStrength;
    int16_t chromaQpIndexOffset;
    uint32_t frameBudgetFactor;
    uint32_t videoFullRange;
    uint32_t colourPrimaries;
    uint32_t transferCharacteristics;
    uint32_t matrixCoefficients;
    uint32_t aspectRatioIdc;
    uint32_t sarWidth;
    uint32_t sarHeight;
    uint32_t videoFormat;
    const char* inputName;
    const char* outputName;
    const char* option114;
    uint32_t reservedA;
    uint32_t reservedB;
    uint32_t reservedC;
    uint8_t cacheCodedFrames;
    uint8_t diffusionMode;
    uint8_t usageScenario;  // 1 conferencing, 2 broadcasting, 3 capture, 4/6/7 single pass, 5 multipass
    uint32_t sliceListAEnable;
    uint32_t sliceListBEnable;
    uint32_t sliceListCEnable;
    uint32_t referenceBitsTargeting;
    uint16_t spatialQuality;  // 0..1023
    uint8_t scenarioMark;
    uint8_t reencode;
    uint8_t lastPassIntraToInter;
    uint8_t qpPerHierarchyCount;
    uint8_t maskingOption;
    uint8_t tagByteB;
    uint8_t tagByteA;
    uint8_t tagEnable;
    uint32_t decodeComplexityTarget;
    uint8_t passByte;
    uint8_t intraCostWeight;
    uint8_t interCostWeight;
    uint8_t reservedD;
    uint8_t fasterOption;
    uint8_t option191;
    uint8_t option192;
    uint8_t option193;
};

// One byte per option, 1 when the option was given.
inline constexpr int kJVTLibCompFlagCount = 137;
struct JVTLibCompFlags {
    uint8_t given[kJVTLibCompFlagCount];
};

// Flag indexes, named after their options; 0 and 1 mark the file names and the picture size.
enum JVTLibCompFlagIndex : uint8_t {
    kFlagFileNames = 0,
    kFlagPictureSize = 1,
    kFlag27 = 2, kFlag28 = 3, kFlag29 = 4, kFlag08 = 5, kFlag63 = 6, kFlag20 = 7, kFlag21 = 8, kFlag70 = 9,
    kFlag69 = 10, kFlag22 = 11, kFlag75 = 12, kFlag76 = 13, kFlag23 = 14, kFlag118 = 15, kFlag119 = 16,
    kFlag06 = 17, kFlag01 = 18, kFlag11 = 19, kFlag32 = 20, kFlag150 = 21, kFlag151 = 22, kFlag152 = 23,
    kFlag153 = 24, kFlag30 = 25, kFlag31 = 26, kFlag106 = 29, kFlag108 = 30, kFlag109 = 31, kFlag103 = 32,
    kFlag138 = 33, kFlag115 = 34, kFlag181 = 35, kFlag102 = 36, kFlag46 = 37, kFlag65 = 38, kFlag88 = 39,
    kFlag77 = 40, kFlag66 = 41, kFlag71 = 42, kFlag123 = 43, kFlag73 = 44, kFlag45 = 45, kFlag120 = 46,
    kFlag124 = 47, kFlag127 = 48, kFlag125 = 49, kFlag126 = 51, kFlag171 = 52, kFlag172 = 53, kFlag173 = 54,
    kFlag174 = 55, kFlag10 = 56, kFlag62 = 57, kFlag64 = 58, kFlag104 = 59, kFlag89 = 60, kFlag72 = 61,
    kFlag90 = 63, kFlag137 = 64, kFlag112 = 65, kFlag180 = 66, kFlag25 = 67, kFlag26 = 68, kFlag105 = 69,
    kFlag14 = 70, kFlag15 = 71, kFlag16 = 72, kFlag17 = 73, kFlag18 = 74, kFlag19 = 75, kFlag60 = 76,
    kFlag91 = 77, kFlag47 = 78, kFlag48 = 79, kFlag49 = 80, kFlag50 = 81, kFlag51 = 82, kFlag52 = 83,
    kFlag53 = 84, kFlag54 = 85, kFlag55 = 86, kFlag56 = 87, kFlag57 = 88, kFlag58 = 89, kFlag59 = 90,
    kFlag41 = 91, kFlag93 = 92, kFlag95 = 93, kFlag42 = 94, kFlag121 = 95, kFlag122 = 96, kFlag131 = 97,
    kFlag132 = 98, kFlag96 = 99, kFlag13 = 100, kFlag61 = 101, kFlag34 = 102, kFlag35 = 104, kFlag36 = 105,
    kFlag24 = 106, kFlag113 = 107, kFlag37 = 108, kFlag38 = 109, kFlag110 = 110, kFlag39 = 111,
    kFlag40 = 112, kFlag43 = 113, kFlag44 = 114, kFlag92 = 115, kFlag33 = 116, kFlag102Second = 117,
    kFlag134 = 118, kFlag135 = 119, kFlag133 = 120, kFlag136 = 121, kFlag190 = 122, kFlag67 = 123,
    kFlag68 = 124, kFlag74 = 125, kFlag116 = 126, kFlag129 = 127, kFlag128 = 128, kFlag117 = 129,
    kFlag101 = 130, kFlag139 = 131, kFlag140 = 132, kFlag141 = 133, kFlag142 = 134, kFlag156 = 136,
};

// The per-picture control record.
struct JVTLibCompSliceList {
    uint32_t count;
    uint16_t entries[8];
};
struct JVTLibCompDataRateParams {
    uint32_t frameNumber;
    float frameRate;
    uint32_t frameTypeHint;
    uint32_t frameFlags;
    JVTLibCompSliceList listA, listB, listC;
    uint16_t frameBudgetFactor;
};

// Every default; fields without one are left as they are. -50 for null, else 0.
int JVTLibCompParametersDefault(JVTLibCompParams* params);
int JVTLibCompDataRateParametersDefault(JVTLibCompDataRateParams* rateParams);

// Unless "-63" was given: -8, -5 or -3 by the bit-rate band (1..100000, ..1500000, ..6000000).
void JVTLibCompSetChromaQpIndexOffset(JVTLibCompParams* params, const JVTLibCompFlags* flags);
// The rate controllers' tuning from the periods.
void JVTLibCompSetRateControlPatchParamsForBroadcasting(JVTLibCompParams* params);
void JVTLibCompSetRateControlPatchParamsForDefaultSinglePass(JVTLibCompParams* params);
// The initial QP of a spatial quality 0..1023 between the QPs at four anchors.
int JVTLibCompConvertSpatialQualityToPicInitQp(int quality, int qpAt1023, int qpAt768, int qpAt512, int qpAt0);

// The automatic IDR period of a picture area: 150, 120, 90 or 60.
uint32_t JVTLibCompAutomaticIdrPeriod(int64_t area);

// The usage presets.
void JVTLibCompSetParametersForTolvix(JVTLibCompParams* params, const JVTLibCompFlags* flags);
void JVTLibCompSetParametersForBroadcasting(JVTLibCompParams* params, const JVTLibCompFlags* flags);
void JVTLibCompSetParametersForCapture(JVTLibCompParams* params, const JVTLibCompFlags* flags);
void JVTLibCompSetParametersForSinglePass(JVTLibCompParams* params, const JVTLibCompFlags* flags,
                                          int* lookAheadSecondsOut);
void JVTLibCompSetParametersForMultiPass(JVTLibCompParams* params, const JVTLibCompFlags* flags,
                                         int* lookAheadSecondsOut);

// The constant-quality settings the presets fall back to without a rate; capture and
// broadcasting use QPs 12..40, the single-pass and multipass presets 7..40.
enum class ConstantQualityFormula { kBroadcasting, kSinglePass };
void JVTLibCompSetConstantQuality(JVTLibCompParams* params, const JVTLibCompFlags* flags,
                                  ConstantQualityFormula formula);

}  // namespace h264
