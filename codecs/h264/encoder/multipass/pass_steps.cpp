// The two steps between the later passes of a multipass encode (meet the target size;
// remove the coded picture buffer's underflows) and the level search before the output.
#include <algorithm>
#include <bit>
#include <cmath>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/encoder/multipass/multipass_comp.h"

namespace h264 {

namespace {

constexpr double kNoDurationFix = -1.0;
constexpr double kMinReduction = static_cast<double>(0.035f);
constexpr int32_t kDeficitBand = 18000;   // 0.2 s of ticks
constexpr int32_t kLongDeficit = -9000;   // 0.1 s of ticks
constexpr uint32_t kShortSegment = 4;

bool IdrKind(uint8_t k) { return k == 0 || k == 1; }
bool ReferenceKind(uint8_t k) { return k == 0 || k == 1 || k == 2 || k == 4 || k == 5 || k == 8 || k == 9; }

struct LevelLimits {
    uint32_t level, maxRate, maxBuffer;  // 1000 bit/s, 1000 bits
};
constexpr LevelLimits kLevels[] = {
    {10, 64, 175},       {11, 128, 350},      {11, 192, 500},      {12, 384, 1000},
    {13, 768, 2000},     {20, 2000, 2000},    {21, 4000, 4000},    {22, 4000, 4000},
    {30, 10000, 10000},  {31, 14000, 14000},  {32, 20000, 20000},  {40, 20000, 25000},
    {41, 50000, 62500},  {42, 50000, 62500},  {50, 135000, 135000}, {51, 240000, 240000},
};
constexpr uint32_t kLevel1bIndex = 1;

}  // namespace

int32_t MultiPassComp::ProcessFileSizePass(double e, double durationFix) {
    MPMetaData& m = stats;
    const bool noFix = durationFix == kNoDurationFix;
    // Hopeless: the file stays too large at the top QP, or too small at the bottom one.
    if (noFix && ((m.nominalQp >= 45 && e > 5.0) || (m.nominalQp <= 12 && e < -5.0))) return kPassOutput;
    int32_t result = kPassRate;
    if (noFix && e > -5.0 && e < 5.0) {
        result = kPassOutput;
        if (e > 0.0) return kPassOutput;
    }
    const double a = Clipaccuracy(m.meanQp1024 / 1024.0);
    const VYStatus s = m.SaveStatsForAmQpInterpExtrap(e, a, noFix ? 0 : 1);
    if (!noFix) e += durationFix;
    if (s != kErrNone) {
        if (!bufferControl) return kPassOutput;
        m.bufferControlPasses = 1;
    }
    if (m.refineMode == 0 || forceCoarse) {
        m.refineMode = 0;
        if (!noFix) {
            m.CoarseAdjustment(e, a, 1);
            if (static_cast<uint32_t>(m.nominalQp) > 51) {
                m.refineMode = 1;
                m.nominalQp = m.coarseQp;
                m.maskingStrength = static_cast<int16_t>(m.coarseMasking);
            }
        } else {
            const bool sameSide = (m.errorA < 0) == (m.errorB < 0);
            m.CoarseAdjustment(e, a, (std::fabs(e) > 35.0 && sameSide) || forceCoarse ? 1 : 0);
        }
        if (static_cast<uint32_t>(m.nominalQp) > 51) {
            m.refineMode = 1;
            if (std::fabs(m.errorA) < std::fabs(m.errorB)) {
                std::swap(m.qpA, m.qpB);
                std::swap(m.meanMaskedQpA, m.meanMaskedQpB);
                std::swap(m.maskingA, m.maskingB);
                std::swap(m.errorA, m.errorB);
            }
            m.nominalQp = m.qpB;
            e = m.errorB;
        }
        if (m.refineMode == 0) {
            ChooseFramesToEncodeAgainForFileSize_();
            return result;
        }
    }
    if (noFix) {
        if (!maskingAdapt) return kPassOutput;
        const int32_t strength = m.RefinedAdjustment(e, m.maskingStrength, a);
        if (static_cast<int16_t>(strength) <= 0) return kPassOutput;
        m.maskingStrength = static_cast<int16_t>(strength);
    }
    ChooseFramesToEncodeAgainForFileSize_();
    return result;
}

void MultiPassComp::ChooseFramesToEncodeAgainForFileSize_() {
    MultiPassFrameControl* records = control.frameControls;
    if (!records) return;
    for (uint32_t d = 0; d < frameCount + 4; ++d) records[d].reuse = 0;
    // Aiming at the reference pictures' bits, the others keep their coding.
    if (stats.targetRefBits != 0 && stats.pictureKinds) {
        for (uint32_t d = 0; d < frameCount; ++d)
            if (!ReferenceKind(stats.pictureKinds[d])) records[d].reuse = 1;
    }
}

int32_t MultiPassComp::ProcessBufferControlPass(const JVTLibCompParams& params, uint32_t passes) {
    MPMetaData& m = stats;
    ++m.bufferControlPasses;
    bool changed = false;
    for (uint32_t i = 1; i <= underflows.count; ++i) {
        UnderflowSegment& seg = underflows.segments[i];
        const uint32_t f = seg.startUnit, l = seg.endUnit;
        const int32_t d = seg.worstMargin;
        if (l - f <= kShortSegment) {
            m.changeDeltaFrameMaskingStrengthAndDeltaQp(f, l, 1.0, 1, m.nominalQp);
            changed = true;
            continue;
        }
        // The bits to remove: with an end margin kept, a segment reaching the last unit
        // must also restore the margin.
        const double perTick = cpb ? cpb->bitsPerTick : 0.0;
        const int32_t margin = cpb ? cpb->trailingMarginThreshold : 0;
        uint32_t need;
        const bool atEnd = cpb && l + 1 >= cpb->unitCount && l < cpb->storedUnits;
        const int64_t slack = atEnd ? cpb->Margin(l) : 0;
        if (margin > 0 && atEnd && (d >= 0 || margin >= slack - d)) {
            need = static_cast<uint32_t>(ToInt32((margin - slack) * perTick));
        } else {
            const int32_t v = -ToInt32(d * perTick);
            need = v > 0 ? static_cast<uint32_t>(v) : 0;
        }
        double fraction;
        if (d / kDeficitBand > 0) {
            fraction = kMinReduction;
        } else {
            const uint64_t sum = m.RangeBits(m.frameBits, f, l);
            if (sum == 0 || sum < need) {
                fraction = 1.0;
            } else {
                const uint64_t half = (sum - need) / 2;
                const uint32_t k = static_cast<uint32_t>(-(d / kDeficitBand));
                const uint64_t kept = k >= 32 ? 0 : half >> k;
                fraction = std::max(static_cast<double>(need + half - kept) / static_cast<double>(sum), kMinReduction);
            }
        }
        fraction = std::min(Clipaccuracy(fraction), 1.0);
        seg.reserved = std::bit_cast<uint32_t>(static_cast<float>(fraction));
        double factor = 1.0;
        int32_t step = 0;
        m.bghcalculateNewAvgMaskedQp(f, l, fraction, m.nominalQp, m.maskingStrength, passes, &factor, &step);
        m.changeDeltaFrameMaskingStrengthAndDeltaQp(f, l, factor, step, m.nominalQp);
        if (m.GetSegmentAvgMaskedQp(m.nominalQp, m.maskingStrength, f, l) > m.GetCurrentSegmentAvgMaskedQp(f, l))
            changed = true;
    }
    if (changed && underflows.count > 0) {
        int32_t smallest = underflows.segments[1].worstMargin;
        for (uint32_t i = 2; i <= underflows.count; ++i) smallest = std::min(smallest, underflows.segments[i].worstMargin);
        if (smallest <= kLongDeficit && (params.maskingOption == 0 || m.bufferControlPasses <= 3)) {
            ChooseFramesToEncodeAgainForBufferControl_(0);
            return kPassBufferControl;
        }
    }
    return kPassOutput;
}

VYStatus MultiPassComp::ChooseFramesToEncodeAgainForBufferControl_(uint8_t lastPass) {
    const uint32_t* toDisplay = stats.codingToDisplay;
    if (!toDisplay || !stats.pictureKinds) return kErrMissingTable;
    if (underflows.count == 0) return kErrNone;
    MultiPassFrameControl* records = control.frameControls;
    if (!records) return kErrH264Invalid;
    const uint32_t n = frameCount;
    for (uint32_t d = 0; d < n + 4; ++d) {
        records[d].reuse = 1;
        records[d].limitCheck = 0;
    }
    VYStatus status = kErrNone;
    const auto kindAt = [&](uint32_t c) {
        const uint32_t d = toDisplay[c];
        return d < n ? stats.pictureKinds[d] : uint8_t{0xFF};
    };
    for (uint32_t i = 1; i <= underflows.count; ++i) {
        const UnderflowSegment& seg = underflows.segments[i];
        if (seg.startUnit >= n) continue;
        // Whole IDR periods are coded again: back to the IDR picture before, on to the next.
        uint32_t start = seg.startUnit;
        while (start > 0 && !IdrKind(kindAt(start))) --start;
        uint32_t end = std::min(seg.endUnit, n - 1);
        while (end + 1 < n && !IdrKind(kindAt(end + 1))) ++end;
        const bool reuseOnly = lastPass == 0 && i > 1 && underflows.segments[i - 1].worstMargin < kLongDeficit;
        for (uint32_t c = start; c <= end; ++c) {
            const uint32_t d = toDisplay[c];
            if (d >= n + 4) {
                status = kErrH264Invalid;
                continue;
            }
            records[d].reuse = 0;
            if (!reuseOnly) records[d].limitCheck = 1;
        }
    }
    return status;
}

VYStatus MultiPassComp::GetMinLevelForHRD(uint32_t* level, uint8_t* level1b, double frameRate,
                                          int32_t cpbParam) const {
    *level = 10;
    *level1b = 0;
    if (frameCount < 2 || !stats.frameBits || !stats.frameRates) return kErrNone;
    for (uint32_t index = 0; index < std::size(kLevels); ++index) {
        CPB* model = nullptr;
        const VYStatus s = CPBNew(&model, kLevels[index].maxRate * 1000, kLevels[index].maxBuffer * 1000, 0, frameRate,
                                  frameCount, cpbParam, 0);
        if (s != kErrNone) {
            CPBDispose(&model);
            *level = 51;
            *level1b = 0;
            return s;
        }
        ResetCpbForPass(model);
        bool fits = true;
        for (uint32_t c = 0; c < frameCount && fits; ++c) {
            const float rate = stats.frameRates[c];
            const double ticks = rate > 0 ? std::floor(90000.0 / rate + 0.5) : model->ticksPerPicture;
            const int32_t duration = static_cast<int32_t>(std::min(ticks, 2147483647.0));
            int32_t margin = 0, removal = 0;
            model->CheckAndMaybeAddUnit(static_cast<int32_t>(std::min<uint32_t>(stats.frameBits[c], 0x7FFFFFFF)),
                                        duration, 0, 1, &margin, &removal);
            if (margin < 0) fits = false;
        }
        CPBDispose(&model);
        if (fits) {
            *level = kLevels[index].level;
            *level1b = index == kLevel1bIndex;
            return kErrNone;
        }
    }
    *level = 51;
    return kErrNone;
}

}  // namespace h264
