// H.261 quantisation and rate control: the shared quantiser and dequantiser tables, the
// quantiser step of the macroblock coder for quantisers 1..7, and the rate control that gives
// each picture a bit budget from the data-rate settings, may send a picture in its skipped form,
// and sets every macroblock's quantiser from a rate model. Without data-rate settings a fixed
// quantiser follows from the spatial quality.
#pragma once

#include <cstdint>

#include "codecs/image/h26x/h261/h261_state.h"
#include "host/core/status.h"

struct DataRateParams;

inline constexpr VYStatus kH261RateNoMemory = 1;

struct H261QuantTables {
    float levelFloat[256];  // 0.0 .. 255.0
    // Row q (1..31), entry L + 128: the reconstruction V(q, L) as V / 4, V x 256 and
    // V x 256 / sqrt 2 (the last two rounded half away from zero).
    float dequantFloat[32][256];
    int32_t dequant[32][256];
    int32_t dequantScaled[32][256];
    // Encoder: table q for coefficients -4096..4095 (pointer at 0): 16-bit levels or overflow
    // marks 127 + q' for q 1..7, 8-bit levels for q 8..31.
    void* quantRow[32];
    const void* quantCentre[32];
};

// V(q, L), the H.261 reconstruction of level L at quantiser q.
inline int32_t H261Reconstruction(int32_t q, int32_t level) {
    if (level == 0) return 0;
    const int32_t m = level < 0 ? -level : level;
    const int32_t v = q * (2 * m + 1) - ((q & 1) == 0 ? 1 : 0);
    return level < 0 ? -v : v;
}

inline const int16_t* H261QuantRow16(const H261QuantTables* t, int32_t q) {
    return static_cast<const int16_t*>(t->quantCentre[q]);
}
inline const int8_t* H261QuantRow8(const H261QuantTables* t, int32_t q) {
    return static_cast<const int8_t*>(t->quantCentre[q]);
}

struct H261RateState {
    int8_t noRateControl;  // no data-rate settings, or a zero rate, duration or budget
    int8_t fixedQuant;
    double bitRate;        // bits per second
    double frameDuration;  // seconds
    int8_t startUp;
    double startUpTimeLeft;  // seconds
    int32_t startUpCount;    // pictures of the start-up period
    uint32_t keyMultiplier;
    uint32_t keyMultiplierLimit;
    int32_t bufferFullness;  // bits
    int32_t bufferSize;
    int32_t target;  // bits of the picture
    int32_t bitsPerPicture;
    int32_t lastPictureBits;  // size of the last coded picture
    int32_t remainingBits;    // of the picture being coded
    int32_t mbBits[kH261MaxMacroBlocks];
    float alpha[kH261MaxMacroBlocks];
    int32_t mbLeft;
    float activitySum;  // S
    float kStart, kSaved, k;
    float cStart, cSaved, c;
    float kSum, cSum;
    int32_t kCount, cCount;
};

// dequantOnly nonzero (decoder) builds the dequantisation rows only. 0, or 1 without memory.
VYStatus H261Q_InitTab(H261QuantTables** slot, int32_t dequantOnly);
VYStatus H261Q_KillTab(H261QuantTables** slot);
VYStatus H261Q_Init(H261RateState** slot);
VYStatus H261Q_Kill(H261RateState** slot);

// Levels of the six coefficient blocks (in the working blocks, which it exchanges with the
// residual blocks first) at the macroblock's quantiser 1..7, raised until every luma level
// fits in +-127 (8 at most); chroma levels clamp.
void H261Q_Quantize(H261MacroBlock* mb, const H261QuantTables* tables);

// The fixed quantiser of spatial quality 0..1024, and of a key picture.
int32_t H261RC_FixedQuant(int32_t spatialQuality, int32_t keyFrame);

// 0: code the picture; 1: send it in its skipped form.
int32_t H261RC_frameSetTargetBits(H261RateState* rate, const H261SourceInfo* source,
                                  const H261SundryGlobals* picture, const H261MotionState* motion,
                                  int32_t spatialQuality, const DataRateParams* params);
// After the picture's groups, with its size in rate->lastPictureBits: 0, or 1 when it must be
// sent in its skipped form instead.
int32_t H261RC_frameUpdateBuffer(H261RateState* rate, const H261SundryGlobals* picture,
                                 int32_t spatialQuality, const DataRateParams* params,
                                 int32_t statisticsFlag);
void H261RC_mbFirstMQuant(H261InstanceGlobals* instance);
// After macroblock motion->mbNumber, with the bit positions the macroblock coder recorded.
void H261RC_mbUpdateMQuant(H261MacroBlock* mb, H261RateState* rate, const H261Stream* stream,
                           const H261SourceInfo* source, const H261MotionState* motion);
