/*
 * Turns transform coefficients into H.263 levels and steers picture sizes towards a data rate.
 * Both rate controls keep their state in one Quantization: InitQuantization resets it and
 * Q_PreSetup derives the bit rate or sets noRate, which switches the rate decisions off. In the
 * buffer control, RC_frameSetTargetBits picks a budget, RC_mbFirstMQuant seeds the model,
 * RC_mbUpdateMQuant refits it as macroblocks are coded, and RC_frameUpdateBuffer settles the
 * account. In the time-based control, Q_UpdateHistory books the previous picture, Q_Setup builds
 * the macroblock map and Q_RateControl judges the result; a new frameQuant reaches the map through
 * another Q_Setup without `full`.
 */
#include "codecs/image/h26x/h263/h263_quant.h"

#include <cmath>
#include <cstring>

#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_motion.h"
#include "codecs/image/h26x/h263/h263_picture.h"
#include "codecs/image/h26x/h263/h263_quant_tables.h"
#include "host/interfaces/imagecodec_types.h"

namespace {

// Rate figures come from unbounded doubles (a data rate of a byte a second makes 8 / bpp huge):
// every conversion to an integer saturates, and NaN gives 0.
int32_t Sat(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
int32_t Sat64(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// QP = trunc((sqrt(x) + 1) / 2) within 1..31 for a positive model denominator, else 31.
int32_t ModelQuant(double d, double numerator, double alpha) {
    // No bits left for coefficients, or NaN: the coarsest quantiser.
    if (!(d > 0)) return 31;
    const double qs = std::sqrt(numerator / (d * alpha));
    if (!(qs < 64.0)) return 31;  // NaN and infinity too
    // qs is a step size, about twice QP: 15 gives (15 + 1) / 2 = 8.
    int32_t qp = static_cast<int32_t>((qs + 1.0) * 0.5);
    return qp < 1 ? 1 : qp > 31 ? 31 : qp;
}

double BitsPerSecond(const Quantization* q) {
    return std::fabs(q->bitRate);
}

// The constants written 0.1 in the two places of the time-based control.
double FromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
// The two constants are neighbouring doubles that differ in the last bit, so merging them could
// flip a comparison that falls exactly on a threshold.
const double kSlopeTenth = FromBits(0x3FB9999999999999ull);
const double kSkipTenth = FromBits(0x3FB999999999999Aull);

uint32_t IntraSpreadMax(double bpp) {
    // Between 1 and INT32_MAX: 0.5 bit per pixel gives 8 / 0.5 + 0.5, so 16 picture budgets; a
    // tiny bpp saturates.
    return bpp >= 8 ? 1u : static_cast<uint32_t>(Sat(8 / bpp + 0.5));
}

// Truncates v into 1..max, so that an intra picture is granted at least one picture budget.
uint32_t Spread(double v, uint32_t max) {
    int32_t s = Sat(v);
    if (s <= 0) s = 1;
    return static_cast<uint32_t>(s) > max ? max : static_cast<uint32_t>(s);
}

}  // namespace

// Allocates only when the slot is empty; an existing structure is reset in place, and fields not
// assigned here, such as bufferSize, keep their values.
VYStatus InitQuantization(Quantization** slot, int32_t initial, const DataRateParams* settings) {
    if (!*slot) {
        *slot = static_cast<Quantization*>(MEM_NewClear(sizeof(Quantization)));
        if (!*slot) return kH26xNoMemory;
    }
    Quantization* q = *slot;
    q->streamClock = q->sendClock = q->slack = 0;
    q->slackTarget = 2.0;
    q->startupBudget = 3.0;
    q->frameQuant = 8;
    q->lowerAllowed = 1;
    q->raiseAllowed = 1;
    q->startup = 1;
    q->startupFrames = 0;
    q->bufferLevel = 0;
    q->producedBits = 0;
    // Starting point of the rate model: k scales the coefficient bits, c is the overhead in bits
    // per pixel. Later pictures start from what the previous one learned.
    q->kPrev = q->kFrame = q->kCur = 0.5f;
    q->kSum = 0;
    q->cPrev = q->cFrame = q->cCur = q->cSum = 0;
    q->intraDebt = 0;
    q->averageQuant = 8;
    // The settings' key frame rate counts only together with a data rate and when it is at least
    // 1; otherwise the caller's `initial` is taken.
    q->keyFrameRate = settings && settings->dataRate != 0 && settings->keyFrameRate >= 1 ? settings->keyFrameRate
                                                                                         : initial;
    return kErrNone;
}

VYStatus KillQuantization(Quantization** slot) {
    // The slot is cleared after the release so that a later InitQuantization allocates again.
    MEM_Dispose(*slot);
    *slot = nullptr;
    return kErrNone;
}

int32_t Q_PreSetup(Quantization* q, const DataRateParams* settings) {
    q->bitRate = 0;
    q->frameDuration = 0;
    // Set before the tests, so that each early return leaves a consistent "no rate" state with
    // zero rate and duration.
    q->noRate = 1;
    if (!settings || settings->dataRate == 0 || settings->frameDuration == 0) return q->noRate;
    // Milliseconds to seconds and bytes to bits: 8000 bytes a second and 100 ms give 64000 * 0.1 =
    // 6400 bits per picture.
    const double duration = settings->frameDuration / 1000.0, rate = settings->dataRate * 8.0;
    // A picture budget below one bit leaves the buffer without a size: no data rate then.
    if (!(rate * duration >= 1.0)) return q->noRate;
    q->noRate = 0;
    q->frameDuration = duration;
    q->bitRate = rate;
    return q->noRate;
}

// --- Quantiser ------------------------------------------------------------------------------------

namespace {

inline int32_t Coefficient(int32_t c) {
    // The quantiser tables are addressed from their centre with a signed index; the clamp keeps
    // that index within -4096..4095.
    return c < -4096 ? -4096 : c > 4095 ? 4095 : c;
}
inline int16_t Clip127(int32_t v) {
    // Symmetric on purpose: the 8-bit level of a baseline H.263 escape code cannot carry -128.
    return static_cast<int16_t>(v < -127 ? -127 : v > 127 ? 127 : v);
}

// One DQUANT step up: the type says whether the macroblock carries DQUANT.
void RaiseQuant(MacroBlock* mb) {
    if (mb->dquant == 0) {
        if (mb->mbType == kH263Inter) mb->mbType = kH263InterQ;
        if (mb->mbType == kH263Intra) mb->mbType = kH263IntraQ;
    } else if (mb->dquant == -1) {
        // Going from -1 to 0 leaves nothing to signal, so the type drops its DQUANT form. From -2
        // or 1 the result is still non-zero and the type stays.
        if (mb->mbType == kH263InterQ) mb->mbType = kH263Inter;
        if (mb->mbType == kH263IntraQ) mb->mbType = kH263Intra;
    }
    ++mb->quant;
    ++mb->dquant;
}

}  // namespace

// Quantises by table lookup. Below quantiser 8 a luma level can exceed 127, so such a level raises
// the quantiser and restarts the scan at its block; the blocks already done are redone afterwards,
// so that all six end up with one quantiser. `abs` is a lookup table indexed by the signed level,
// not the library function.
void Q_QuantizeS16(MacroBlock* mb, const QuantTables* tables, const int32_t* abs) {
    // Types past kH263IntraQ are looked up as plain inter, which keeps the intraType index within
    // the known types.
    const int32_t type = mb->mbType <= kH263IntraQ ? mb->mbType : kH263Inter;
    const int32_t first = mb->intraType[type] ? 1 : 0;
    // The DC coefficient of an intra block is passed on unquantised; the loops below start at
    // index 1 for such blocks.
    if (first)
        for (int32_t b = 0; b < 6; ++b) mb->blockB[b][0] = mb->block[b][0];
    // A four-vector macroblock has no type that carries DQUANT: its levels are clipped instead.
    const bool mayRaise = type != kH263Inter4V;
    int32_t start = 0;
    for (;;) {
        if (mb->quant > 7) {
            // Tables from 8 up hold bytes, those below hold 16-bit entries, so the cast must
            // follow the quantiser. A byte cannot reach 128, which is why this branch needs no
            // level test. It also redoes all six blocks when a raise from 7 lands here.
            const auto* t = static_cast<const int8_t*>(tables->quantCentre[mb->quant > 31 ? 31 : mb->quant]);
            for (int32_t b = 0; b < 6; ++b)
                for (int32_t k = first; k < 64; ++k) mb->blockB[b][k] = t[Coefficient(mb->block[b][k])];
            return;
        }
        const auto* t = static_cast<const int16_t*>(tables->quantCentre[mb->quant < 1 ? 1 : mb->quant]);
        bool restarted = false;
        for (int32_t b = start; b < 4 && !restarted; ++b)
            for (int32_t k = first; k < 64; ++k) {
                const int32_t c = Coefficient(mb->block[b][k]);
                int32_t level = t[c];
                if (abs[level] >= 128) {
                    // DQUANT ends at +2 and the quantiser at 31; beyond either the level is
                    // clipped instead.
                    if (mayRaise && mb->dquant < 2 && mb->quant < 31) {
                        RaiseQuant(mb);
                        // Tries the second step at once when the same coefficient is still too
                        // large. The test for a quantiser below 8 must come first, as the lookup
                        // reads 16-bit entries.
                        if (mb->quant < 8 && mb->dquant < 2 &&
                            abs[static_cast<const int16_t*>(tables->quantCentre[mb->quant])[c]] >= 128)
                            RaiseQuant(mb);
                        // Blocks before b hold levels of the finer quantiser. They are left for
                        // the loop after the scan, unless the quantiser reached 8.
                        start = b;
                        restarted = true;
                        break;
                    }
                    level = Clip127(level);
                }
                mb->blockB[b][k] = static_cast<int16_t>(level);
            }
        if (!restarted) break;
    }
    const auto* t = static_cast<const int16_t*>(tables->quantCentre[mb->quant < 1 ? 1 : mb->quant]);
    // No clipping is needed here: these blocks had no level of 128 or more with a finer quantiser,
    // and a coarser one does not enlarge them.
    for (int32_t b = 0; b < start; ++b)
        for (int32_t k = first; k < 64; ++k) mb->blockB[b][k] = t[Coefficient(mb->block[b][k])];
    // Chroma never raises the quantiser; its oversized levels are only clipped.
    for (int32_t b = 4; b < 6; ++b)
        for (int32_t k = first; k < 64; ++k) mb->blockB[b][k] = Clip127(t[Coefficient(mb->block[b][k])]);
}

// --- Quality and activity -------------------------------------------------------------------------

int32_t H263QualityQuant(int32_t quality, bool keyFrame) {
    quality = quality < 0 ? 0 : quality > 1023 ? 1023 : quality;
    // Two straight lines that meet at 8: quality 0 gives 31, 511 and 512 give 8, and 1023 gives 8
    // - 7 = 1.
    int32_t v = quality < 512 ? 31 - ((quality * 23 + 256) >> 9) : 8 - (((quality - 512) * 7 + 256) >> 9);
    // Key pictures: 31 becomes 15, 9 becomes 4, 5..8 become 4 and smaller values stay, so the
    // order of qualities is kept.
    if (keyFrame) v = v >= 9 ? v >> 1 : v >= 5 ? 4 : v;
    return v;
}

int32_t H263MinQuant(int32_t activity) {
    // Rises linearly with rounding: activity 0 gives 1, 47 gives 4, and 94 already gives 8.
    return activity < 95 ? static_cast<int32_t>(activity * 7.0 / 95.0 + 1.5) : 8;
}

// --- Buffer rate control ('tmn ') -----------------------------------------------------------------

namespace {

inline int32_t MacroBlockCount(const SourceInfo* info) {
    const int32_t n = info->gobCount * info->mbPerGob;
    // 396 is the length of the per-macroblock arrays in Quantization; loops bounded by this count
    // stay inside them.
    return n > 396 ? 396 : n;
}

inline const MotionRecord& RecordOf(const MotionRecord (*records)[24], const SourceInfo* info, int32_t i) {
    // Row 0 and column 0 of the records are a border, hence the + 1 on both indices.
    return records[i / info->mbPerGob + 1][i % info->mbPerGob + 1];
}

inline bool InRectangle(const SundryGlobals* s, int32_t r, int32_t c) {
    return r >= s->codedRowFirst && r < s->codedRowEnd && c >= s->codedColumnFirst && c < s->codedColumnEnd;
}

}  // namespace

// Sets targetBits and the per-macroblock floors in mbQuant, so it has to run before
// RC_mbFirstMQuant. A result of 1 also clears producedBits, so that RC_frameUpdateBuffer would
// count nothing for the picture.
int32_t RC_frameSetTargetBits(Quantization* q, const SourceInfo* info, const SundryGlobals* sundry,
                              const MotionRecord (*records)[24], int32_t /*quality*/,
                              const DataRateParams* /*settings*/) {
    if (q->noRate) return 0;
    const double b = q->bitRate * q->frameDuration;
    const double bpp = b / info->lumaSize;
    q->frameBits = Sat(b);
    int64_t target;
    if (q->startup) {
        if (!sundry->keyFrame) {
            target = Sat(b);
        } else {
            // During start-up, a key picture directly after another key picture is not coded; the
            // first one has already taken a multiple budget.
            if (sundry->frameNumber != 0 && sundry->lastKeyFrameNumber == sundry->previousFrameNumber) {
                q->producedBits = 0;
                return 1;
            }
            q->intraSpreadMax = IntraSpreadMax(bpp);
            // Grants about a third of the remaining start-up time: 3.0 s left at 0.1 s per picture
            // gives 3.0 / 0.3 + 0.5, so 10 budgets.
            q->intraSpread = Spread(q->startupBudget / (q->frameDuration * 3.0) + 0.5, q->intraSpreadMax);
            target = static_cast<int64_t>(q->intraSpread) * q->frameBits;
        }
    } else {
        // Fullness of the buffer; one without a size counts as full.
        const double ratio = q->bufferSize > 0 ? static_cast<double>(q->bufferLevel) / q->bufferSize : 1.0;
        // A nearly empty buffer earns extra bits, a fuller one costs some. With b = 6400, an empty
        // buffer gives 6400 + 640 = 7040; half full at 0.1 s per picture gives 6400 - 320 = 6080.
        if (ratio <= 0.1)
            target = static_cast<int64_t>(b) - Sat((ratio - 0.1) * b);
        else
            target = static_cast<int64_t>(b) - Sat(ratio * b * q->frameDuration);
        // The target must fit into the free room plus the bits that drain during one picture.
        if (target > static_cast<int64_t>(q->bufferSize) - q->bufferLevel + q->frameBits) {
            q->producedBits = 0;
            return 1;
        }
        if (!sundry->keyFrame) {
            // Predicted pictures pay back what the last key picture took beyond its own budget.
            target -= q->intraDebt;
        } else {
            q->intraSpreadMax = IntraSpreadMax(bpp);
            // Here the spread follows a third of the free room. frameBits is at least 1, since
            // Q_PreSetup reports no rate for a smaller budget.
            q->intraSpread = Spread(
                (static_cast<double>(q->bufferSize) - q->bufferLevel) / (q->frameBits * 3.0) + 0.5, q->intraSpreadMax);
            target *= q->intraSpread;
        }
    }
    q->targetBits = Sat64(target);
    std::memset(q->mbQuant, 1, sizeof q->mbQuant);
    // Floors matter only when bits are plentiful or the quantiser is already very low; otherwise
    // they stay at 1.
    if (bpp > 1.0 || q->averageQuant < 4) {
        int32_t chain[4] = {0, 0, 0, 0};  // the most recent macroblocks of the rectangle, newest first
        const int32_t count = MacroBlockCount(info);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t r = i / info->mbPerGob, c = i % info->mbPerGob;
            if (!InRectangle(sundry, r, c)) continue;
            q->mbQuant[i] = static_cast<uint8_t>(H263MinQuant(RecordOf(records, info, i).normError));
            int32_t successor = i;
            // DQUANT moves at most two steps, so a high floor raises up to four predecessors:
            // floors 1, 1, 1 followed by 7 become 1, 3, 5, 7. Unfilled chain entries are 0, and
            // the test anchor >= successor ends the walk there.
            for (int32_t anchor : chain) {
                if (anchor >= successor || q->mbQuant[anchor] >= q->mbQuant[successor] - 2) break;
                q->mbQuant[anchor] = static_cast<uint8_t>(q->mbQuant[successor] - 2);
                successor = anchor;
            }
            chain[3] = chain[2];
            chain[2] = chain[1];
            chain[1] = chain[0];
            chain[0] = i;
        }
    }
    return 0;
}

// Prepares the model for one picture and sets the quantiser of macroblock 0. Needs targetBits,
// frameBits and mbQuant from RC_frameSetTargetBits. The records are not const because errors
// outside the coded rectangle are zeroed here, and RC_mbUpdateMQuant relies on those zeros.
void RC_mbFirstMQuant(InstanceGlobals* g, MotionRecord (*records)[24]) {
    Quantization* q = g->quant;
    const SourceInfo* info = g->sourceInfo;
    const SundryGlobals* sundry = g->sundry;
    q->remainingBits = Sat64(static_cast<int64_t>(q->targetBits) - g->macroBlock->headerBits);
    q->remainingMBs = info->mbCount;
    // kPrev and cPrev keep the previous picture's result for the whole picture; RC_mbUpdateMQuant
    // blends away from them.
    q->kPrev = q->kCur = q->kFrame;
    q->cPrev = q->cCur = q->cFrame;
    q->kSum = q->cSum = q->sigmaAlphaSum = 0;
    q->kCount = 1;
    const float bpp = static_cast<float>(q->frameBits) / static_cast<float>(info->lumaSize);
    const PictureHeader* picture = g->picture;
    const bool inter = picture && picture->pictureType == kH263PictureInter;
    const int32_t count = MacroBlockCount(info);
    for (int32_t i = 0; i < count; ++i) {
        MotionRecord& rec = records[i / info->mbPerGob + 1][i % info->mbPerGob + 1];
        const float sigma = rec.normError;
        if (inter && !InRectangle(sundry, i / info->mbPerGob, i % info->mbPerGob)) {
            // Outside the rectangle nothing is to be coded: a zero error takes no share of the
            // bits, while the non-zero alpha keeps the model's denominator valid.
            q->alpha[i] = 2 * bpp;
            rec.normError = 0;
        } else if (bpp >= 0.5f) {
            q->alpha[i] = 1.0f;
            q->sigmaAlphaSum += sigma;
        } else {
            // At low rates the weight grows with the error: bpp 0.25 and sigma 5 give 0.5 * (1 -
            // 5) + 5 = 3, while sigma 1 gives 1 at any bpp.
            q->alpha[i] = static_cast<float>(2.0 * bpp * (1.0 - sigma) + sigma);
            q->sigmaAlphaSum += sigma * q->alpha[i];
        }
    }
    // The bits left for coefficients once the expected overhead, cCur for each of the 256 luma
    // pixels of a macroblock, is taken off.
    const double d = q->remainingBits - 256.0 * q->remainingMBs * q->cCur;
    const double sigma1 = records[1][1].normError;
    const int32_t qp = ModelQuant(d, 256.0 * q->kCur * sigma1 * q->sigmaAlphaSum, q->alpha[0]);
    g->macroBlock->rcQuant = qp > q->mbQuant[0] ? qp : q->mbQuant[0];
}

// Learns from the macroblock just coded and sets rcQuant for the next one. It expects one call per
// macroblock in index order, because remainingBits, remainingMBs and sigmaAlphaSum are running
// totals.
void RC_mbUpdateMQuant(MacroBlock* mb, Quantization* q, const Stream* /*stream*/, const SourceInfo* info,
                       const MotionRecord (*records)[24]) {
    const int32_t count = MacroBlockCount(info);
    const int32_t i = mb->mbIndex;
    if (i < 0 || i >= count) return;
    // Share of the picture done. It moves the model from the previous picture's values to this
    // picture's averages, reaching the latter entirely at the last macroblock.
    const float f = static_cast<float>(i + 1) / static_cast<float>(info->mbCount);
    q->mbBits[i] = mb->bitEnd - mb->bitStart;
    const float sigma = RecordOf(records, info, i).normError;
    if (!mb->mbCoded) {
        // A skipped macroblock costs a single flag bit, spread over its 256 pixels.
        q->cSum += 1.0f / 256;
        q->cCur = q->cPrev * (1 - f) + f * q->cSum / static_cast<float>(i + 1);
    } else {
        ++mb->codedCount;
        q->averageQuant += mb->quant;
        const int32_t bits = mb->bitEnd - mb->headerEnd;
        // ki divides by sigma squared, and a macroblock without coefficient bits says nothing
        // about k.
        if (sigma != 0 && bits != 0) {
            // The rate model solved for k: quantiser 8, 64 bits and sigma 4 give 4 * 64 * 64 /
            // (256 * 16) = 4. Values at or above the limit below are left out as outliers.
            const float ki = (4.0f * mb->quant * mb->quant * static_cast<float>(bits)) / (256.0f * sigma * sigma);
            if (ki < 4.532360142f) {
                ++q->kCount;
                q->kSum += ki;
                q->kCur = q->kPrev * (1 - f) + f * q->kSum / static_cast<float>(q->kCount);
            }
        }
        if (q->mbBits[i] > 0) {
            q->cSum += static_cast<float>(q->mbBits[i] - bits) / 256;
            q->cCur = q->cPrev * (1 - f) + f * q->cSum / static_cast<float>(i + 1);
        }
    }
    // May fall below zero; ModelQuant then answers 31 for the rest.
    q->remainingBits = Sat64(static_cast<int64_t>(q->remainingBits) - q->mbBits[i]);
    q->remainingMBs -= 1;
    q->sigmaAlphaSum -= sigma * q->alpha[i];
    // The last macroblock has no successor, so the function stores the model for the next picture
    // and returns before i + 1 can index past the arrays. averageQuant turns from a sum into a
    // rounded mean here.
    if (q->remainingMBs < 1 || i + 1 >= count) {
        q->kFrame = q->kCur;
        q->cFrame = q->cCur;
        if (mb->codedCount != 0)
            q->averageQuant = static_cast<int32_t>(static_cast<double>(q->averageQuant) / mb->codedCount + 0.5);
        return;
    }
    const double d = q->remainingBits - 256.0 * q->remainingMBs * q->cCur;
    const double next = RecordOf(records, info, i + 1).normError;
    const int32_t qp = ModelQuant(d, 256.0 * q->kCur * next * q->sigmaAlphaSum, q->alpha[i + 1]);
    mb->rcQuant = qp > q->mbQuant[i + 1] ? qp : q->mbQuant[i + 1];
}

// Books a coded picture's producedBits. Start-up measures sending time against startupBudget and,
// when that runs out, fixes the buffer's size and first level; afterwards the buffer gains the
// picture's bits and loses frameBits each time.
int32_t RC_frameUpdateBuffer(Quantization* q, const SundryGlobals* sundry) {
    if (q->noRate) return 0;
    const int32_t p = q->producedBits;
    if (!q->startup) {
        const int64_t level = static_cast<int64_t>(q->bufferLevel) + p - q->frameBits;
        // An overflowing picture is rejected before bufferLevel changes, so the buffer still
        // describes the pictures accepted so far.
        if (level >= q->bufferSize) {
            q->producedBits = 0;
            return 1;
        }
        q->bufferLevel = level < 0 ? 0 : Sat64(level);
        if (sundry->keyFrame && p > q->frameBits && q->keyFrameRate >= 1) {
            // Unsigned arithmetic: a negative distance wraps to a huge gap and counts as a debt
            // already paid.
            const uint32_t gap = static_cast<uint32_t>(sundry->frameNumber) - static_cast<uint32_t>(sundry->lastKeyFrameNumber);
            const float rest = gap < static_cast<uint32_t>(q->keyFrameRate)
                                   ? static_cast<float>(static_cast<int64_t>(sundry->lastKeyFrameNumber) +
                                                        q->keyFrameRate - sundry->frameNumber) *
                                         static_cast<float>(q->intraDebt)
                                   : 0.0f;
            // Spreads the excess over the key frame interval. With frameBits 6000, p 66000, an
            // interval of 30 and no old debt, each predicted picture pays 60000 / 30 = 2000 bits;
            // an old debt of 300 with 20 pictures to go raises that to 2200.
            q->intraDebt = Sat((rest + static_cast<float>(p - static_cast<int64_t>(q->frameBits))) /
                               static_cast<float>(q->keyFrameRate));
        }
    } else {
        // Twice the target is too much, except for picture 0, which has no earlier picture to
        // repeat.
        if (p >= Sat(2.0 * q->targetBits) && sundry->frameNumber != 0) {
            q->producedBits = 0;
            return 1;
        }
        const double t = p / q->bitRate;
        const double m = t > q->frameDuration ? t : q->frameDuration;
        ++q->startupFrames;
        // Start-up ends with the picture that overruns the budget. With 0.2 s left, a picture
        // needing 0.5 s at 64000 bits a second leaves a level of 0.3 * 64000 = 19200 bits.
        if (m > q->startupBudget) {
            const int32_t level = Sat((t - q->startupBudget) * q->bitRate);
            q->bufferLevel = level < 0 ? 0 : level;
            q->startup = 0;
            q->bufferSize = Sat64(static_cast<int64_t>(q->startupFrames) * q->frameBits);
        } else {
            q->startupBudget -= m;
        }
    }
    // Q_Setup reads the same two fields, so both controls leave their history in one place.
    if (sundry->keyFrame)
        q->lastIntraQuant = static_cast<int8_t>(q->averageQuant);
    else
        q->lastInterQuant = static_cast<int8_t>(q->averageQuant);
    return 0;
}

// --- Time-based rate control ('yoyo') -------------------------------------------------------------

void Q_UpdateHistory(Quantization* q, const SundryGlobals* sundry) {
    // Must run before a full Q_Setup, which overwrites the frameQuant recorded here and starts
    // from the lastIntraQuant and lastInterQuant written here.
    if (q->noRate) return;
    const double rate = BitsPerSecond(q);
    double t = rate == 0 ? 6144.0 : q->lastFrameBits / rate;
    const double larger = q->streamClock > q->sendClock ? q->streamClock : q->sendClock;
    // Only the difference of the clocks matters, so both are moved down together before they grow
    // too large.
    if (larger > 2e38) {
        const double smaller = q->streamClock > q->sendClock ? q->sendClock : q->streamClock;
        q->streamClock -= smaller;
        q->sendClock -= smaller;
    }
    if (t <= q->startupBudget)
        q->startupBudget -= t;
    else
        q->startupBudget = 0;
    // While budget remains, sending time is absorbed by it and sendClock stands still. The picture
    // that uses it up is charged in full: 0.2 s left and 0.5 s needed adds 0.5 s.
    if (q->startupBudget > 0) t = 0;
    q->sendClock += t;
    q->streamClock += q->frameDuration;
    q->slack = q->streamClock - q->sendClock;
    if (sundry->frameCoded) {
        if (sundry->lastKeyFrameNumber == sundry->previousFrameNumber ||
            sundry->rateLastKeyFrameNumber == sundry->previousFrameNumber)
            q->lastIntraQuant = q->frameQuant;
        else
            q->lastInterQuant = q->frameQuant;
    }
}

namespace {

// The activity of macroblock (r, c): its normalised error when it is predicted, its mean deviation
// otherwise; `fromDeviation` tells which.
int32_t ActivityOf(const SundryGlobals* sundry, const BlockStats (*stats)[22], const MotionRecord (*records)[24],
                   int32_t r, int32_t c, bool* fromDeviation) {
    const MotionRecord& rec = records[r + 1][c + 1];
    *fromDeviation = !(sundry->keyFrame == 0 && rec.mode == 0);
    return *fromDeviation ? stats[r][c].meanDeviation : rec.normError;
}

inline int32_t Bin(int32_t activity) {
    // Activities past the histogram count in its last bin.
    return activity < 0 ? 0 : activity > 255 ? 255 : activity;
}

}  // namespace

// Builds the quantiser map. With `full` it also chooses frameQuant, gathers the histogram and
// re-enables both directions of change. After kH263RateRecode it has to be called without `full`:
// otherwise the new frameQuant would be replaced and the limits on further attempts lost.
int32_t Q_Setup(PictureHeader* picture, Quantization* q, const SundryGlobals* sundry, int32_t quality,
                const SourceInfo* info, const BlockStats (*stats)[22], const MotionRecord (*records)[24],
                int32_t full) {
    const int32_t columns = info->mbPerGob, count = MacroBlockCount(info);
    const int32_t rows = columns > 0 ? count / columns : 0;
    const int32_t rowFirst = sundry->codedRowFirst < 0 ? 0 : sundry->codedRowFirst;
    const int32_t rowEnd = sundry->codedRowEnd > rows ? rows : sundry->codedRowEnd;
    if (full) {
        if (sundry->frameNumber == 0) q->refFrameDuration = q->frameDuration;
        q->qualityQuant = static_cast<int8_t>(H263QualityQuant(quality, sundry->keyFrame != 0));
        const bool key = sundry->keyFrame || sundry->rateKeyFrame;
        // Continues from the last quantiser of the same picture kind, but never finer than the
        // requested quality.
        if (!key && q->lastInterQuant != 0 && !q->noRate)
            q->frameQuant = q->lastInterQuant > q->qualityQuant ? q->lastInterQuant : q->qualityQuant;
        else if (key && q->lastIntraQuant != 0 && !q->noRate)
            q->frameQuant = q->lastIntraQuant > q->qualityQuant ? q->lastIntraQuant : q->qualityQuant;
        else
            q->frameQuant = q->qualityQuant;
        if (sundry->frameNumber == 0 && !q->noRate) {
            q->streamClock = q->sendClock = q->slack = 0;
            q->slackTarget = 2.0;
            q->startupBudget = 3.0;
        }
        q->raiseAllowed = 1;
        q->lowerAllowed = 1;
        std::memset(q->histogram, 0, sizeof q->histogram);
        q->activityCount = 0;
        for (int32_t r = rowFirst; r < rowEnd; ++r)
            for (int32_t c = 0; c < columns; ++c) {
                if (!InRectangle(sundry, r, c)) continue;
                bool fromDeviation;
                ++q->histogram[Bin(ActivityOf(sundry, stats, records, r, c, &fromDeviation))];
                ++q->activityCount;
            }
        int32_t median = 0;
        if (q->activityCount >= 2) {
            // Adds bins until half the macroblocks are covered: activities 3, 5, 9 and 20 stop
            // after bin 5, so the stored value is 6.
            uint32_t below = 0;
            while (median < 256 && below < q->activityCount / 2) below += q->histogram[median++];
        }
        q->medianBin = static_cast<uint8_t>(median > 255 ? 255 : median);
    }
    const int32_t qp0 = q->frameQuant;
    // The finer quantiser for the most active macroblocks: 12 gives 8, 7..10 give 6, and below 7
    // it equals qp0.
    const int32_t qpLow = qp0 >= 10 ? (qp0 - 4 < 31 ? qp0 - 4 : 31) : qp0 >= 7 ? 6 : qp0;
    const int32_t m = q->medianBin;
    // Starts at half because the bins up to the median are not added below. With 60 macroblocks
    // the sum starts at 30, and bins from the point where it reaches 50 get qpLow.
    uint32_t sum = q->activityCount / 2;
    const uint32_t upper = static_cast<uint32_t>(5 * static_cast<uint64_t>(q->activityCount) / 6);
    for (int32_t b = 0; b < 256; ++b) {
        if (b <= m) {
            q->activity[b] = static_cast<uint16_t>(qp0);
            continue;
        }
        sum += q->histogram[b];
        q->activity[b] = static_cast<uint16_t>(sum < upper ? qp0 : qpLow);
    }
    int32_t chain[5] = {0, 0, 0, 0, 0};  // the most recent macroblocks of the rectangle, newest first
    const auto fill = [&](int32_t from, int32_t to, uint8_t v) {
        for (int32_t k = from; k < to; ++k) q->mbQuant[k] = v;
    };
    for (int32_t i = 0; i < count; ++i) {
        const int32_t r = i / columns, c = i % columns;
        if (r < rowFirst) {
            q->mbQuant[i] = static_cast<uint8_t>(qp0);
            q->mbMinQuant[i] = 1;
            continue;
        }
        if (r >= rowEnd) {
            // Rows below the rectangle take the value of the macroblock before the row.
            const int32_t before = r * columns - 1;
            q->mbQuant[i] = before >= 0 ? q->mbQuant[before] : static_cast<uint8_t>(qp0);
            q->mbMinQuant[i] = 1;
            continue;
        }
        if (!InRectangle(sundry, r, c)) {
            // Carries the predecessor's value, so a macroblock beside the rectangle causes no
            // quantiser change; the fill further down refreshes it if that predecessor is
            // adjusted.
            q->mbQuant[i] = i > 0 ? q->mbQuant[i - 1] : static_cast<uint8_t>(qp0);
            q->mbMinQuant[i] = 1;
            continue;
        }
        bool fromDeviation;
        const int32_t act = ActivityOf(sundry, stats, records, r, c, &fromDeviation);
        const int32_t qmin = H263MinQuant(act);
        int32_t h = q->activity[Bin(act)];
        // Macroblocks without prediction get a finer quantiser: 17 becomes 7, 7..16 become 6,
        // lower values stay.
        if (fromDeviation) h = h >= 17 ? h - 10 : h >= 7 ? 6 : h;
        q->mbMinQuant[i] = static_cast<uint8_t>(qmin);
        int32_t v = qmin > h ? qmin : h;
        const int32_t a1 = chain[0];
        // The first macroblock of the picture has no predecessor to agree with.
        if (a1 < i) {
            const int32_t p = q->mbQuant[a1];
            // A finer macroblock pulls its predecessors down in steps of two where their minima
            // allow. With qp0 16 and v 6, predecessors of 16 become 14, 12, 10, 8. If the nearest
            // one may not go down to v + 2, v is moved to p - 2 instead.
            if (v < qp0) {
                if (v + 2 < p) {
                    if (v + 2 < q->mbMinQuant[a1]) {
                        v = p - 2;
                    } else {
                        q->mbQuant[a1] = static_cast<uint8_t>(v + 2);
                        for (int32_t k = 1; k < 5; ++k) {
                            const int32_t anchor = chain[k], successor = chain[k - 1];
                            const int32_t want = q->mbQuant[successor] + 2;
                            if (anchor >= successor || q->mbQuant[anchor] <= want || q->mbMinQuant[anchor] > want) break;
                            q->mbQuant[anchor] = static_cast<uint8_t>(want);
                            fill(anchor + 1, successor, static_cast<uint8_t>(want));
                        }
                    }
                } else if (p < v - 2) {
                    v = p + 2;
                }
            } else if (v > qp0) {
                if (p < v - 2) {
                    q->mbQuant[a1] = static_cast<uint8_t>(v - 2);
                    for (int32_t k = 1; k < 5; ++k) {
                        const int32_t anchor = chain[k], successor = chain[k - 1];
                        const int32_t want = q->mbQuant[successor] - 2;
                        if (anchor >= successor || q->mbQuant[anchor] >= want) break;
                        q->mbQuant[anchor] = static_cast<uint8_t>(want);
                        fill(anchor + 1, successor, static_cast<uint8_t>(want));
                    }
                } else if (p > v + 2) {
                    v = p - 2;
                }
            } else {
                if (p > v + 2)
                    v = p - 2;
                else if (p < v - 2)
                    v = p + 2;
            }
            // Macroblocks between the two lie outside the rectangle and hold a copy of the old
            // value; they must follow any change just made to a1.
            fill(a1 + 1, i, q->mbQuant[a1]);
        }
        q->mbQuant[i] = static_cast<uint8_t>(v);
        chain[4] = chain[3];
        chain[3] = chain[2];
        chain[2] = chain[1];
        chain[1] = chain[0];
        chain[0] = i;
    }
    // The picture header carries the first macroblock's quantiser, the base to which DQUANT
    // changes apply.
    if (picture) picture->quant = static_cast<int8_t>(q->mbQuant[0]);
    return 0;
}

// Compares the sending time t with what the slack s permits. A raise forbids later lowering, and
// lowering stops at a bound, so the attempts at one picture are a run of decreases followed by a
// run of increases and come to an end.
int32_t Q_RateControl(Quantization* q, const SundryGlobals* sundry, double bits) {
    if (q->noRate) return kH263RateAccept;
    const double rate = BitsPerSecond(q);
    const double t = rate == 0 ? 6144.0 : bits / rate;
    // Seconds in hand after this picture: counted from the start-up budget while it lasts, then
    // from the slack of the clocks.
    const double s = q->startupBudget - t > 0 ? q->startupBudget + q->streamClock - t : q->slack + q->frameDuration - t;
    const double d = s - q->slackTarget;
    if (!sundry->rateKeyFrame) {
        const double x = q->frameQuant - 31;
        const double g = x * x * kSlopeTenth / 900 + 0.05;
        // Equals 1 when s is on target. With frameQuant 8 and a reference duration of 0.1 s, g is
        // about 0.109: t from about 0.111 s raises the quantiser, t below about 0.095 s lowers it,
        // and anything between is kept.
        const double e = d * d * d * 0.25 + s / q->slackTarget;
        if (q->raiseAllowed && e * (g + 1) * q->refFrameDuration <= t && q->frameQuant <= 30) {
            ++q->frameQuant;
            q->raiseAllowed = 1;
            q->lowerAllowed = 0;
            return kH263RateRecode;
        }
        // The margin of 2 matches the step, so the result does not drop below qualityQuant.
        if (q->lowerAllowed && e * (1 - 0.5 * g) * q->refFrameDuration > t && q->frameQuant >= q->qualityQuant + 2) {
            q->frameQuant = static_cast<int8_t>(q->frameQuant - 2 < 1 ? 1 : q->frameQuant - 2);
            q->lowerAllowed = 1;
            q->raiseAllowed = 1;
            return kH263RateRecode;
        }
        // Reached only when no new attempt was chosen: with the target at 2.0 s, less than 0.5 s
        // in hand skips the picture.
        return s < q->slackTarget * 0.25 ? kH263RateSkip : kH263RateAccept;
    }
    const double x = q->frameQuant - 1;
    const double g = x * x * kSlopeTenth / 900 + 0.05;
    // On target e is 20, so a key picture may take about twenty reference durations to send.
    const double e = d * d * d * 5 + 20 * s / q->slackTarget;
    if (q->raiseAllowed && (g * e + e) * q->refFrameDuration <= t && q->frameQuant <= 30) {
        q->frameQuant = static_cast<int8_t>(q->frameQuant + 1 > 31 ? 31 : q->frameQuant + 1);
        q->raiseAllowed = 1;
        q->lowerAllowed = 0;
        return kH263RateRecode;
    }
    if (q->lowerAllowed && e * (1 - 0.5 * g) * q->refFrameDuration > t && q->frameQuant >= 2) {
        --q->frameQuant;
        q->lowerAllowed = 1;
        q->raiseAllowed = 1;
        return kH263RateRecode;
    }
    // A key picture is given up later than a predicted one: below 0.2 s for a target of 2.0 s.
    return s < q->slackTarget * kSkipTenth ? kH263RateSkip : kH263RateAccept;
}
