// The H.263 encoder's quantiser and its two rate controls: the buffer control 'tmn ' (a bit
// target per picture from a leaky bucket, a quantiser per macroblock from a rate-distortion
// model learned while coding) and the time-based control 'yoyo' (one picture quantiser steered
// by the stream's playing time against its sending time, a macroblock map from an activity
// histogram, and the decision to accept, re-code or skip a coded picture).
//
// Times are seconds, sizes bits.
#pragma once

#include <cstdint>

#include "host/core/status.h"
#include "host/core/types.h"

struct BlockStats;
struct DataRateParams;
struct InstanceGlobals;
struct MacroBlock;
struct MotionRecord;
struct PictureHeader;
struct QuantTables;
struct SourceInfo;
struct Stream;
struct SundryGlobals;

inline constexpr OSType kH263RateBuffer = 0x746D6E20;  // 'tmn '
inline constexpr OSType kH263RateTime = 0x796F796F;    // 'yoyo'

struct Quantization {
    OSType mode;               // 'tmn ' or 'yoyo', set for each picture
    double streamClock;        // 'yoyo': the pictures' durations
    double sendClock;          // 'yoyo': their sending times at the data rate
    double slack;              // streamClock - sendClock
    double slackTarget;        // 2.0
    double startupBudget;      // both: 3.0 at the start
    double bitRate;            // bits per second
    double frameDuration;
    double refFrameDuration;   // 'yoyo': frameDuration at the first picture
    double lastFrameBits;      // 'yoyo': the last coded picture, in whole 32-bit words
    uint8_t noRate;            // 1 without a data rate
    int8_t frameQuant;         // 'yoyo': QP0
    int8_t qualityQuant;
    uint8_t medianBin;         // 'yoyo': the activity histogram's median bin plus one
    int8_t lastIntraQuant;
    int8_t lastInterQuant;
    uint32_t activityCount;
    uint16_t lowerAllowed;
    uint8_t raiseAllowed;
    uint8_t mbQuant[396];      // 'yoyo' the quantiser, 'tmn ' the lowest allowed
    uint8_t mbMinQuant[396];   // 'yoyo': the lowest the activity allows
    uint16_t activity[256];    // 'yoyo': the quantiser of each activity value
    // 'yoyo': the activity histogram of the last full setup, kept apart from `activity` so that a
    // picture coded again builds its quantisers from the counts rather than from the last map.
    uint16_t histogram[256];
    uint8_t startup;           // 'tmn ': 1 in the start-up phase
    uint32_t startupFrames;
    uint32_t intraSpread;      // picture budgets an intra picture may take
    uint32_t intraSpreadMax;
    int32_t bufferLevel;
    int32_t bufferSize;
    int32_t targetBits;
    int32_t frameBits;         // B: data rate x picture duration
    int32_t producedBits;
    int32_t remainingBits;     // R
    int32_t mbBits[396];
    int32_t remainingMBs;      // N
    float alpha[396];
    float sigmaAlphaSum;
    float kPrev, kFrame, kCur, kSum;
    float cPrev, cFrame, cCur, cSum;
    uint32_t kCount;
    int32_t intraDebt;
    int32_t keyFrameRate;
    int32_t averageQuant;
};

VYStatus InitQuantization(Quantization** slot, int32_t initial, const DataRateParams* settings);
VYStatus KillQuantization(Quantization** slot);
// The data rate and picture duration from the settings; returns noRate.
int32_t Q_PreSetup(Quantization* q, const DataRateParams* settings);

// Quantises the six blocks of `block` into `blockB`; may raise `quant` (at most two steps) and
// change `dquant` and `mbType`.
void Q_QuantizeS16(MacroBlock* mb, const QuantTables* tables, const int32_t* abs);

// The quantiser of a quality 0..1023, halved for a key picture.
int32_t H263QualityQuant(int32_t quality, bool keyFrame);
// The lowest quantiser an activity allows: 1..8.
int32_t H263MinQuant(int32_t activity);

// 'tmn '. `records` is the motion estimation's array 0. Each answers 1 when the picture is to be
// replaced by one of skipped macroblocks.
int32_t RC_frameSetTargetBits(Quantization* q, const SourceInfo* info, const SundryGlobals* sundry,
                              const MotionRecord (*records)[24], int32_t quality, const DataRateParams* settings);
void RC_mbFirstMQuant(InstanceGlobals* g, MotionRecord (*records)[24]);
void RC_mbUpdateMQuant(MacroBlock* mb, Quantization* q, const Stream* stream, const SourceInfo* info,
                       const MotionRecord (*records)[24]);
int32_t RC_frameUpdateBuffer(Quantization* q, const SundryGlobals* sundry);

// 'yoyo'.
void Q_UpdateHistory(Quantization* q, const SundryGlobals* sundry);
int32_t Q_Setup(PictureHeader* picture, Quantization* q, const SundryGlobals* sundry, int32_t quality,
                const SourceInfo* info, const BlockStats (*stats)[22], const MotionRecord (*records)[24],
                int32_t full);
// 0 accept, 1 replace by skipped macroblocks, 3 code again with the new frameQuant.
int32_t Q_RateControl(Quantization* q, const SundryGlobals* sundry, double bits);

inline constexpr int32_t kH263RateAccept = 0;
inline constexpr int32_t kH263RateSkip = 1;
inline constexpr int32_t kH263RateRecode = 3;
