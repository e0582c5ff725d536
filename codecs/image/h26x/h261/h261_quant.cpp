/*
 * Builds the H.261 quantizer tables, turns macroblock coefficients into levels and steers the
 * quantizer towards a bit target. For each picture H261RC_frameSetTargetBits sets a target or
 * falls back to a fixed quantizer, and H261RC_mbFirstMQuant prepares the model from the motion
 * results and picks the first quantizer. After each macroblock H261RC_mbUpdateMQuant learns from
 * the bits spent and picks the next one. H261RC_frameUpdateBuffer then books the picture's size.
 * H261RateState carries the buffer level and the model values k and c from picture to picture.
 */
#include "codecs/image/h26x/h261/h261_quant.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/h261/h261_mb.h"
#include "codecs/image/h26x/h261/h261_me.h"
#include "host/interfaces/imagecodec_types.h"

namespace {

constexpr int32_t kCoefficientRange = 4096;  // tables cover -4096..4095
// A macroblock whose measured k reaches this value is left out of the model update.
constexpr float kKLimit = 4.532360142f;

int32_t RoundAway(double v) {
    return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// trunc(v) within the 32-bit range: a tiny rate or a huge one stays a number of bits.
int32_t SaturatingTrunc(double v) {
    // The negated test also catches NaN, which becomes 0. The range is checked before the cast
    // because converting a double outside the 32-bit range is undefined.
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Works on the magnitude; the caller puts the sign back. At q = 8, magnitude 39 is the first to
// give level 2: (39 - 8 + 1) / 16 = 2, while 38 gives 1.
int32_t Level(int32_t c, int32_t q) {
    const int32_t a = c < 0 ? -c : c;
    const int32_t l = (a - q + ((q & 1) == 0 ? 1 : 0)) / (2 * q);
    return l < 0 ? 0 : l;
}

// Has to be applied to every coefficient before a table lookup, since the rows have no entries
// beyond this range.
int32_t CoefficientIndex(int32_t c) {
    return c < -kCoefficientRange ? -kCoefficientRange : c >= kCoefficientRange ? kCoefficientRange - 1 : c;
}

// Activity figure of the rate model: the source's own deviation for an intra type, the prediction
// error otherwise. The types must therefore be decided before the model is set up.
int32_t Sigma(const H261MotionState* m, int32_t n) {
    return m->mtype[n] <= 1 ? m->mad[n] : m->error[n];
}

// Bits left after the expected overhead (256 x mbLeft x c) are shared out by activity. With k 0.5,
// sigma 10, activitySum 1000, alpha 1 and 12800 bits left, the step is sqrt(1280000 / 12800) = 10
// and the quantizer trunc((10 + 1) x 0.5) = 5.
int32_t QuantFromModel(const H261RateState* r, int32_t n, const H261MotionState* m) {
    const float rPrime = static_cast<float>(r->remainingBits) - 256.0f * static_cast<float>(r->mbLeft) * r->c;
    // When the overhead alone uses up the budget, the coarsest quantizer is returned; this also
    // keeps the division below from seeing zero or a negative budget.
    if (!(rPrime > 0.0f)) return 31;
    const float num = 256.0f * r->k * static_cast<float>(Sigma(m, n)) * r->activitySum;
    const double q = std::sqrt(static_cast<double>(num / (rPrime * r->alpha[n])));
    if (!(q == q) || q <= 0.0) return 1;  // no activity left to spend on
    if (q >= 63.0) return 31;
    const int32_t quant = static_cast<int32_t>((q + 1.0) * 0.5);
    return quant >= 32 ? 31 : quant <= 0 ? 1 : quant;
}

// Caps a key picture at about 8 bits per luma sample: at 0.1 bits per sample the multiplier may go
// up to trunc(80.5) = 80.
int32_t KeyLimit(double bpp) {
    if (bpp >= 8.0) return 1;
    return SaturatingTrunc(8.0 / bpp + 0.5);
}

uint32_t ClampMultiplier(int32_t m, int32_t limit) {
    if (m < 1) m = 1;
    if (m > limit) m = limit;
    // The last test keeps the result at 1 even if the limit itself is below 1.
    return static_cast<uint32_t>(m < 1 ? 1 : m);
}

int32_t SaturatingMultiply(int32_t a, uint32_t b) {
    const int64_t v = static_cast<int64_t>(a) * static_cast<int64_t>(b);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

}  // namespace

// Can be called again on a partly built table. The dequantizer part is made with the allocation,
// and quantizer rows are added later where missing, so a dequantOnly table can be extended and a
// failed call resumed. On failure the partial table stays in the slot for H261Q_KillTab.
VYStatus H261Q_InitTab(H261QuantTables** slot, int32_t dequantOnly) {
    if (*slot == nullptr) {
        *slot = static_cast<H261QuantTables*>(MEM_NewSysClear(static_cast<int32_t>(sizeof(H261QuantTables))));
        if (*slot == nullptr) return kH261RateNoMemory;
        H261QuantTables* t = *slot;
        for (int32_t i = 0; i < 256; ++i)
            t->levelFloat[i] = static_cast<float>(i);
        for (int32_t q = 1; q <= 31; ++q) {
            // Levels are stored with an offset of 128, so level -128 is entry 0.
            for (int32_t level = -128; level <= 127; ++level) {
                const int32_t v = H261Reconstruction(q, level);
                t->dequantFloat[q][level + 128] = static_cast<float>(v) * 0.25f;
                t->dequant[q][level + 128] = v * 256;
                t->dequantScaled[q][level + 128] = RoundAway(v * 256.0 * 0.7071067811865476);
            }
        }
    }
    if (dequantOnly) return kErrNone;
    H261QuantTables* t = *slot;
    for (int32_t q = 1; q <= 31; ++q) {
        if (t->quantRow[q]) continue;
        // Small quantizers can give levels above 127, so their rows are 16 bits wide to leave room
        // for marks. At q = 8 a magnitude up to 2054 still fits, (2054 - 7) / 16 = 127, and larger
        // ones are held at 127.
        const bool wide = q <= 7;
        const int32_t entry = wide ? 2 : 1;
        t->quantRow[q] = MEM_NewSys(2 * kCoefficientRange * entry);
        if (t->quantRow[q] == nullptr) return kH261RateNoMemory;
        for (int32_t c = -kCoefficientRange; c < kCoefficientRange; ++c) {
            const int32_t l = Level(c, q);
            const int32_t i = c + kCoefficientRange;
            if (!wide) {
                static_cast<int8_t*>(t->quantRow[q])[i] =
                    static_cast<int8_t>(c < 0 ? -(l > 127 ? 127 : l) : (l > 127 ? 127 : l));
                continue;
            }
            int16_t value;
            if (l <= 127) {
                value = static_cast<int16_t>(c < 0 ? -l : l);
            } else {
                // Stores a mark instead of the level: 127 plus the next quantizer that fits, or 8
                // at the latest. For q = 2 and c = 1500, quantizers 3 to 5 give 249, 187 and 149,
                // and 6 gives 124, so the mark is 133. Marks are positive for negative
                // coefficients too.
                int32_t above = q + 1;
                while (above < 8 && Level(c, above) > 127)
                    ++above;
                value = static_cast<int16_t>(127 + above);
            }
            static_cast<int16_t*>(t->quantRow[q])[i] = value;
        }
        // Points at the entry for coefficient 0, so a row can be indexed with signed coefficients.
        t->quantCentre[q] = static_cast<uint8_t*>(t->quantRow[q]) + kCoefficientRange * entry;
    }
    return kErrNone;
}

VYStatus H261Q_KillTab(H261QuantTables** slot) {
    H261QuantTables* t = *slot;
    if (t == nullptr) return kErrNone;
    // Rows are released through quantRow, the allocated address; quantCentre points into the
    // middle of the same block. They must go before the table that holds their pointers.
    for (int32_t q = 0; q < 32; ++q)
        MEM_DisposeSlot(t->quantRow[q]);
    MEM_Dispose(t);
    *slot = nullptr;
    return kErrNone;
}

VYStatus H261Q_Init(H261RateState** slot) {
    if (*slot) return kErrNone;
    *slot = static_cast<H261RateState*>(MEM_NewClear(static_cast<int32_t>(sizeof(H261RateState))));
    if (*slot == nullptr) return kH261RateNoMemory;
    H261RateState* r = *slot;
    r->fixedQuant = 8;
    // Rate control begins in a start-up phase of 3 seconds, without a buffer size.
    // H261RC_frameUpdateBuffer ends the phase and sets the size from what it counted.
    r->startUp = 1;
    r->startUpTimeLeft = 3.0;
    r->kStart = r->kSaved = r->k = 0.5f;
    return kErrNone;
}

VYStatus H261Q_Kill(H261RateState** slot) {
    MEM_DisposeSlot(*slot);
    return kErrNone;
}

// Writes the levels of all six blocks and may raise mb->quant when a luma level does not fit.
// After the swap the coefficients are read from `residual` and the levels go to `working`, so the
// input survives a restart at a coarser quantizer.
void H261Q_Quantize(H261MacroBlock* mb, const H261QuantTables* t) {
    for (int32_t b = 0; b < 6; ++b)
        std::swap(mb->residual[b], mb->working[b]);
    // Intra types start at coefficient 1; their first coefficient is copied through without
    // quantizing.
    const int32_t first = mb->mtype >= 0 && mb->mtype < kH261MTypeCount && mb->isIntra[mb->mtype] ? 1 : 0;
    auto quantizeWide = [&](int32_t b, int32_t q) -> int32_t {  // 0, or the mark met
        const int16_t* row = H261QuantRow16(t, q);
        const int32_t* c = mb->residual[b];
        int32_t* l = mb->working[b];
        if (first) l[0] = c[0];
        for (int32_t i = first; i < 64; ++i) {
            const int32_t v = row[CoefficientIndex(c[i])];
            // Returning at the first mark leaves the block half written, so the caller has to
            // quantize it again.
            if (v > 127) return v;
            l[i] = v;
        }
        return 0;
    };
    auto quantizeByte = [&](int32_t b, int32_t q) {
        const int8_t* row = H261QuantRow8(t, q);
        const int32_t* c = mb->residual[b];
        int32_t* l = mb->working[b];
        if (first) l[0] = c[0];
        for (int32_t i = first; i < 64; ++i)
            l[i] = row[CoefficientIndex(c[i])];
    };

    int32_t q = mb->quant < 1 ? 1 : mb->quant;
    if (q >= 8) {
        for (int32_t b = 0; b < 6; ++b)
            quantizeByte(b, q > 31 ? 31 : q);
        return;
    }
    int32_t restart = 0;
    for (int32_t b = 0; b < 4;) {
        const int32_t mark = quantizeWide(b, q);
        if (mark == 0) {
            ++b;
            continue;
        }
        // The mark always names a larger quantizer than the current one, so the retries come to an
        // end. The same block is tried again because b has not moved.
        q = mark - 127;
        if (q >= 8) {
            for (int32_t k = 0; k < 6; ++k)
                quantizeByte(k, q);
            mb->quant = q;
            return;
        }
        // Blocks before this one were done with a finer quantizer and are redone after the loop.
        restart = b;
    }
    // The result can be ignored: levels that fitted at a finer quantizer also fit at a coarser
    // one.
    for (int32_t b = 0; b < restart; ++b)
        quantizeWide(b, q);
    const int16_t* row = H261QuantRow16(t, q);
    for (int32_t b = 4; b < 6; ++b) {
        const int32_t* c = mb->residual[b];
        int32_t* l = mb->working[b];
        if (first) l[0] = c[0];
        for (int32_t i = first; i < 64; ++i) {
            const int32_t v = row[CoefficientIndex(c[i])];
            // Chroma does not raise the quantizer. A mark is replaced by the largest level with
            // the coefficient's sign, since the mark carries none.
            l[i] = v > 127 ? (c[i] < 0 ? -127 : 127) : v;
        }
    }
    mb->quant = q;
}

int32_t H261RC_FixedQuant(int32_t qs, int32_t keyFrame) {
    qs = qs < 0 ? 0 : qs > 1024 ? 1024 : qs;
    // Two straight lines meet at 8: quality 0 gives 31, 256 gives 19, 512 gives 8 and 1024 gives
    // 1. A key picture takes a third, so 19 becomes 6.
    int32_t q = qs < 512 ? 31 - ((23 * qs + 256) >> 9) : 8 - ((7 * (qs - 512) + 256) >> 9);
    if (keyFrame) q = q > 5 ? q / 3 : 1;
    return q;
}

// Returns 1 when the picture does not fit the buffer and 0 otherwise. Duration is converted from
// milliseconds to seconds and the rate from bytes to bits.
int32_t H261RC_frameSetTargetBits(H261RateState* r, const H261SourceInfo* source,
                                  const H261SundryGlobals* picture, const H261MotionState* /*motion*/,
                                  int32_t spatialQuality, const DataRateParams* params) {
    const bool key = picture->keyFrame != 0;
    double bpp = 0.0;
    if (params == nullptr || params->dataRate <= 0 || params->frameDuration <= 0) {
        r->noRateControl = 1;
    } else {
        r->noRateControl = 0;
        r->frameDuration = params->frameDuration / 1000.0;
        r->bitRate = params->dataRate * 8.0;
        bpp = r->bitRate * r->frameDuration / source->lumaSize;
        // A rate too small for one bit a picture gives nothing to model.
        if (SaturatingTrunc(r->bitRate * r->frameDuration) < 1 || (!r->startUp && r->bufferSize <= 0))
            r->noRateControl = 1;
    }
    if (r->noRateControl) {
        r->fixedQuant = static_cast<int8_t>(H261RC_FixedQuant(spatialQuality, key));
        return 0;
    }
    r->bitsPerPicture = SaturatingTrunc(r->bitRate * r->frameDuration);
    const int32_t bits = r->bitsPerPicture;
    r->keyMultiplierLimit = static_cast<uint32_t>(KeyLimit(bpp));
    if (r->startUp) {
        r->target = bits;
        if (key) {
            // A key picture may take about a third of the start-up time left: 3 seconds at 0.1
            // seconds a picture gives a multiplier of 10, before the cap.
            r->keyMultiplier =
                ClampMultiplier(SaturatingTrunc(r->startUpTimeLeft / (r->frameDuration * 3.0) + 0.5),
                                static_cast<int32_t>(r->keyMultiplierLimit));
            r->target = SaturatingMultiply(bits, r->keyMultiplier);
        }
        return 0;
    }
    // bufferSize is positive here, because a smaller one has already switched rate control off.
    // With 10000 bits a picture, an empty buffer raises the target to 11000; at f = 0.5 and 0.1
    // seconds a picture it falls to 9500.
    const double f = static_cast<double>(r->bufferFullness) / r->bufferSize;
    int64_t target = f <= 0.1 ? bits - static_cast<int64_t>(SaturatingTrunc((f - 0.1) * bits))
                              : bits - static_cast<int64_t>(SaturatingTrunc(f * bits * r->frameDuration));
    const int64_t room = static_cast<int64_t>(r->bufferSize) - r->bufferFullness;
    // Checked before the key multiplier, so enlarging a key picture does not itself cause a skip.
    // Zeroing lastPictureBits lets a following buffer update count the picture as empty.
    if (target > room + bits) {
        r->lastPictureBits = 0;
        return 1;
    }
    if (key) {
        r->keyMultiplier = ClampMultiplier(SaturatingTrunc(static_cast<double>(room) / (bits * 3.0) + 0.5),
                                           static_cast<int32_t>(r->keyMultiplierLimit));
        target *= r->keyMultiplier;
    }
    r->target = target > INT32_MAX   ? INT32_MAX
                : target < INT32_MIN ? INT32_MIN
                                     : static_cast<int32_t>(target);
    return 0;
}

int32_t H261RC_frameUpdateBuffer(H261RateState* r, const H261SundryGlobals* picture,
                                 int32_t /*spatialQuality*/, const DataRateParams* /*params*/,
                                 int32_t statisticsFlag) {
    if (r->noRateControl) return 0;
    const int32_t b = r->lastPictureBits;
    if (!r->startUp) {
        // The buffer gains the coded bits and drains one picture's share. If the result does not
        // stay below the size, 1 is returned and the fullness is left unchanged.
        const int64_t fullness = static_cast<int64_t>(r->bufferFullness) + b - r->bitsPerPicture;
        if (fullness < r->bufferSize) {
            r->bufferFullness = static_cast<int32_t>(fullness < INT32_MIN ? INT32_MIN : fullness);
            if (statisticsFlag == 0 && r->bufferFullness < 0) r->bufferFullness = 0;
            return 0;
        }
        r->lastPictureBits = 0;
        return 1;
    }
    const double t = b / r->bitRate;
    const int32_t twice = SaturatingTrunc(static_cast<double>(2.0f * static_cast<float>(r->target)));
    // During start-up a picture of twice its target or more is refused, except the one numbered 0.
    if (b >= twice && picture->currentFrameNumber != 0) {
        r->lastPictureBits = 0;
        return 1;
    }
    // The time charged is the sending time when that is longer than the picture interval or when
    // statisticsFlag is 1, and the interval otherwise.
    const double x = statisticsFlag == 1 || r->frameDuration < t ? t : r->frameDuration;
    if (r->startUpTimeLeft < x) {
        ++r->startUpCount;
        // Bits still unsent when start-up ends become the first fullness: 0.1 seconds left, 0.4
        // needed and 80000 bits a second give 24000.
        const int32_t full = SaturatingTrunc((t - r->startUpTimeLeft) * r->bitRate);
        r->bufferFullness = full < 0 ? 0 : full;
        r->startUp = 0;
        r->bufferSize = SaturatingMultiply(r->bitsPerPicture, static_cast<uint32_t>(r->startUpCount));
    } else {
        r->startUpTimeLeft -= x;
        ++r->startUpCount;
    }
    return 0;
}

void H261RC_mbFirstMQuant(H261InstanceGlobals* g) {
    H261RateState* r = g->quant;
    const H261MotionState* m = g->motion;
    const int32_t count = g->sourceInfo->mbCount;
    r->remainingBits = r->target - 32;
    // Each picture starts from the values the last completed one saved.
    r->kStart = r->k = r->kSaved;
    r->cStart = r->c = r->cSaved;
    r->kSum = r->cSum = 0.0f;
    r->kCount = r->cCount = 1;
    r->mbLeft = count;
    r->activitySum = 0.0f;
    const float b = static_cast<float>(r->bitsPerPicture) / static_cast<float>(g->sourceInfo->lumaSize);
    for (int32_t n = 0; n < count; ++n) {
        const float sigma = static_cast<float>(Sigma(m, n));
        if (b >= 0.5f) {
            r->alpha[n] = 1.0f;
            r->activitySum += sigma;
        } else {
            // Below half a bit per sample, alpha replaces the constant weight of 1: b = 0.1 and
            // sigma 10 give 0.2 x (1 - 10) + 10 = 8.2.
            r->alpha[n] = 2.0f * b * (1.0f - sigma) + sigma;
            r->activitySum += sigma * r->alpha[n];
        }
    }
    g->macroBlock->quant = QuantFromModel(r, 0, m);
}

// Has to run once after each coded macroblock, in transmission order and with mbNumber still on
// it. It reads mb->quant as the quantizer actually used, including a raise by H261Q_Quantize, and
// then overwrites it for the next macroblock.
void H261RC_mbUpdateMQuant(H261MacroBlock* mb, H261RateState* r, const H261Stream* /*stream*/,
                           const H261SourceInfo* source, const H261MotionState* m) {
    const int32_t n = m->mbNumber;
    const int32_t count = source->mbCount;
    if (n < 0 || n >= count) return;
    const int32_t q = mb->quant;
    const int32_t bits = mb->bitEnd - mb->bitStart;
    const int32_t texture = mb->coded ? mb->bitEnd - mb->coefficientStart : 0;
    r->mbBits[n] = bits;
    // Weight of this picture's own measurements against the starting values; it grows to 1 at the
    // last macroblock.
    const float f = static_cast<float>(n + 1) / static_cast<float>(count);
    const int32_t sigma = Sigma(m, n);
    if (sigma > 0 && texture != 0) {
        const uint32_t product =
            static_cast<uint32_t>(q) * static_cast<uint32_t>(texture) * static_cast<uint32_t>(q) * 4u;
        // Solves the model for k with a step of 2q: q 8, 100 coefficient bits and sigma 10 give 4
        // x 64 x 100 / (100 x 256) = 1.0.
        const float kn =
            static_cast<float>(product) / (static_cast<float>(sigma) * static_cast<float>(sigma) * 256.0f);
        if (kn < kKLimit) {
            ++r->kCount;
            r->kSum += kn;
            r->k = r->kStart * (1.0f - f) + f * (r->kSum / static_cast<float>(r->kCount));
        }
    }
    if (bits > 0) {
        ++r->cCount;
        r->cSum += static_cast<float>(bits - texture) * 0.00390625f;
        r->c = r->cStart * (1.0f - f) + f * (r->cSum / static_cast<float>(r->cCount));
    }
    r->remainingBits -= bits;
    --r->mbLeft;
    // Takes away the share that H261RC_mbFirstMQuant added, which holds only while type, mad and
    // error are unchanged since then.
    r->activitySum -= static_cast<float>(sigma) * r->alpha[n];
    if (r->mbLeft <= 0) {
        // Saved only after the last macroblock, so a picture left unfinished does not affect the
        // next one's starting values.
        r->kSaved = r->k;
        r->cSaved = r->c;
        return;
    }
    if (n + 1 < count) mb->quant = QuantFromModel(r, n + 1, m);
}
