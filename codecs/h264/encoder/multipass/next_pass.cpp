// The decision after each pass of a multipass encode: the pass means, the nominal QP after
// the analysis pass, the file-size or buffer-control step after a later pass, the budget
// and decode-timing rules, and the hand-over of QPs and masking to the next pass.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/encoder/compressor/qp.h"
#include "codecs/h264/encoder/multipass/multipass_comp.h"

namespace h264 {

namespace {

constexpr double kNoDurationFix = -1.0;
constexpr double kAnalysisError = 10000.0;
constexpr int32_t kLongDeficit = -9000;
constexpr int32_t kMaskingWindow = 256;  // frames on each side the masking may look at
// A fine-rate pass this near the target (per cent) is output as it is; slopes (octaves of
// size a QP) outside these bounds are taken as noise in the measures.
constexpr double kFineRateClose = 2.0;
constexpr double kFineRateSlopeMin = 1.0 / 24;
constexpr double kFineRateSlopeMax = 2.0;
// The most a fine-rate step moves the QP on the guessed slope (one QP can double the size of
// a noisy picture, where the guess takes a sixth of an octave), and on a measured one.
constexpr double kFineRateGuessedStep = 1.5;
constexpr double kFineRateMeasuredStep = 3.0;

// (difference x 100000 + base / 2) / base, truncating; totals no stream could reach are
// worked out in floating point instead of overflowing.
int64_t PerHundredThousand(int64_t difference, int64_t base) {
    int64_t scaled = 0, sum = 0;
    if (!__builtin_mul_overflow(difference, int64_t{100000}, &scaled) &&
        !__builtin_add_overflow(scaled, base / 2, &sum))
        return sum / base;
    const double v = std::trunc((static_cast<double>(difference) * 100000.0 + base / 2) / base);
    return static_cast<int64_t>(std::clamp(v, -9.0e18, 9.0e18));
}

// The one QP (the reference pictures'; the others step from it by their kinds) at which the
// pass's pictures would together take `target` bits, each picture's size taken to halve with
// every 6 QPs above the QP it was coded at (the quantiser's step doubles). Negative when the
// pass gives nothing to go on.
double QpForBits(const MPMetaData& m, double target) {
    if (!m.frameBits || !m.frameQp || target <= 0) return -1.0;
    double weighted = 0;
    for (uint32_t c = 0; c < m.frameCount; ++c) {
        if (m.frameBits[c] == 0) continue;
        const uint32_t d = m.codingToDisplay && m.codingToDisplay[c] < m.frameCount ? m.codingToDisplay[c] : 0;
        const double offset = m.pictureKinds ? m.FineOffset(m.pictureKinds[d]) : 0;
        weighted += m.frameBits[c] * std::exp2((m.frameQp[c] - offset) / 6.0);
    }
    return weighted > 0 ? 6.0 * std::log2(weighted / target) : -1.0;
}

}  // namespace

double MultiPassComp::PassError(const JVTLibCompParams& p, uint32_t excessBits) const {
    const MPMetaData& m = stats;
    if (m.targetRefBits != 0) {
        const int64_t target = static_cast<int64_t>(m.targetRefBits);
        const int64_t diff = static_cast<int64_t>(m.referenceBits) - target;
        return static_cast<double>(PerHundredThousand(diff, target)) * 0.001;
    }
    const int64_t target = p.bitRate;
    if (target == 0) return 0.0;
    const uint64_t n = m.frameCount;
    int64_t rate1024 = 0;
    if (m.totalBits >= excessBits) {
        if (n >= 2) {
            rate1024 = static_cast<int64_t>(((m.totalBits - excessBits) * static_cast<uint64_t>(m.meanFrameRate1024) +
                                             n / 2) /
                                            n);
        } else if (n == 1) {
            // One picture: its rate over the buffer's duration, at most half a second.
            uint64_t ms = p.bufferDuration > 0 ? static_cast<uint64_t>(p.bufferDuration * 1000) : 0;
            if (ms == 0 || ms >= 500) ms = 500;
            rate1024 = static_cast<int64_t>(m.totalBits * 1024 * 1000 / ms);
        }
    }
    const int64_t x = PerHundredThousand(rate1024 - target * 1024, target);
    return static_cast<double>((x + 512) >> 10) * 0.001;
}

// A fine-rate pass done: the next pass's QP, with its fraction, from the passes' sizes, and
// whether it is worth coding. Two full-effort passes give the size's slope against the QP
// (from their mean QPs and sizes, in octaves a QP); with fewer, each of this pass's pictures
// is taken to halve its size every 6 QPs. Output once the pass came within kFineRateClose
// per cent of the target, or when the QP cannot move.
int32_t MultiPassComp::FineRateStep(double e) {
    MPMetaData& m = stats;
    const double meanQp = static_cast<double>(m.qpSum) / m.frameCount;
    const double bits = static_cast<double>(m.totalBits);
    if (!lastPassFast) {
        if (fullSamples == 2) {
            fullMeanQp[0] = fullMeanQp[1];
            fullBits[0] = fullBits[1];
        }
        fullSamples = static_cast<uint8_t>(std::min(fullSamples + 1, 2));
        fullMeanQp[fullSamples - 1] = meanQp;
        fullBits[fullSamples - 1] = bits;
    }
    const double target = bits * 100 / (100 + e);
    fineTarget = target;
    double q = QpForBits(m, target);
    double most = kFineRateGuessedStep;
    if (!lastPassFast && fullSamples == 2 && std::fabs(fullMeanQp[1] - fullMeanQp[0]) > 0.05 && fullBits[0] > 0 &&
        fullBits[1] > 0) {
        const double slope = std::log2(fullBits[0] / fullBits[1]) / (fullMeanQp[1] - fullMeanQp[0]);
        if (slope >= kFineRateSlopeMin && slope <= kFineRateSlopeMax) {
            q = meanQp + std::log2(bits / target) / slope - m.MeanFineOffset();
            most = kFineRateMeasuredStep;
        }
    }
    if (q < 0) return kPassOutput;
    const double now = m.fineQp;
    q = Clipaccuracy(std::clamp(q, std::max(0.0, now - most), std::min(51.0, now + most)));
    if (std::fabs(e) <= kFineRateClose || std::fabs(q - now) < 0.05) return kPassOutput;
    m.fineQp = q;
    m.nominalQp = PinQp(gkQpPinTab_0_51, ToInt32(std::floor(q + 0.5)));
    if (control.frameControls)
        for (uint32_t d = 0; d < frameCount + 4; ++d) control.frameControls[d].reuse = 0;
    return kPassRate;
}

void MultiPassComp::ComputeFrameMasking_(const JVTLibCompParams& p) {
    MPMetaData& m = stats;
    const uint32_t n = m.frameCount;
    if (!p.motionSceneDetection || !p.temporalMasking || !p.lookAheadFrames) return;
    if (n == 0 || !m.sceneMeasures || !m.textureMeasures || !m.sceneCuts || !m.frameMasking) return;
    VisualActivity work{};
    work.Initialize(0, 0, 1);
    // The measures round frame i, read through a window so that no look reaches past the
    // tables: positions outside them read the nearest end.
    uint16_t measures[2 * kMaskingWindow + 1];
    uint8_t cuts[2 * kMaskingWindow + 1];
    const uint32_t backLimit = static_cast<uint8_t>(p.numBPictures + p.historyFrames + 1);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t back = 0;
        for (int64_t j = i; j >= 0 && back < backLimit && m.sceneCuts[j] == 0; --j) ++back;
        back = std::min(back, i + 1);
        uint32_t forward = n - 1 - i;
        for (uint32_t j = i + 1; j < n; ++j) {
            if (m.sceneCuts[j]) {
                forward = j - i;
                break;
            }
        }
        forward = std::min<uint32_t>(forward, p.lookAheadFrames);
        for (int32_t k = -kMaskingWindow; k <= kMaskingWindow; ++k) {
            const int64_t at = std::clamp<int64_t>(int64_t{i} + k, 0, n - 1);
            measures[k + kMaskingWindow] = m.sceneMeasures[at];
            cuts[k + kMaskingWindow] = m.sceneCuts[at];
        }
        work.averageTexture = m.textureMeasures[i];
        work.ComputeMaskingStrengthAndMotionHint(measures + kMaskingWindow, cuts + kMaskingWindow,
                                                 std::min<uint32_t>(forward, kMaskingWindow - 1),
                                                 std::min<uint32_t>(back, kMaskingWindow - 1), p.maskingOption);
        uint32_t strength = work.maskingStrength;
        // A periodic IDR picture is masked less.
        if (m.pictureKinds[i] == 1) {
            strength = strength * 3 / 4;
            m.pictureKinds[i] = 0;
        }
        m.frameMasking[i] = static_cast<uint16_t>(std::min<uint32_t>(strength, kMaxFrameMasking));
        DEBUG_DumpFrameMaskingComputation(i, strength);
    }
    work.Cleanup();
}

VYStatus MultiPassComp::PrepareForNextPass(int32_t* passTypeOut, uint8_t* keepFastOut, const JVTLibCompParams& p) {
    MPMetaData& m = stats;
    VYStatus status = kErrNone;
    const uint64_t n = m.frameCount;
    const uint32_t passes = m.passIndex;
    const int32_t budget = p.multipassPasses;
    double durationFix = kNoDurationFix;
    uint32_t excessBits = 0;
    int32_t next = kPassRate;
    double e = 0;
    bool skipHandOver = false;

    if (p.multipassFrameTypeDecision == 1 && passes == 0 && p.sceneCutIdrInsertion > 0) {
        DetermineFrameTypesAndSceneChanges_();
        ComputeFrameMasking_(p);
    }
    uint8_t keepFast = p.fastPasses;

    if (n > 0) {
        if (!m.noEncode) {
            m.meanQp1024 = static_cast<uint32_t>((static_cast<uint64_t>(m.qpSum) * 1024 + n / 2) / n);
            m.meanWeightedQp1024 = m.weightSum
                                       ? static_cast<uint32_t>((m.weightedQpSum * 1024 + m.weightSum / 2) / m.weightSum)
                                       : m.meanQp1024;
        }
        m.meanPercentSkipped = static_cast<uint32_t>((m.skippedSum + n / 2) / n);
        if (m.durationSum != 0) {
            const uint64_t d = static_cast<uint64_t>(m.durationSum);
            m.meanFrameRate1024 = static_cast<int32_t>((n * static_cast<uint64_t>(m.firstRateDuration) + d / 2) / d);
        }
        if (m.maskingMean <= 0 && m.frameMasking) {
            uint64_t sum = 0, squares = 0;
            for (uint64_t i = 0; i < n; ++i) {
                sum += m.frameMasking[i];
                squares += uint64_t{m.frameMasking[i]} * m.frameMasking[i];
            }
            const uint64_t mean = (sum + n / 2) / n;
            const uint64_t meanSquare = (squares + n / 2) / n;
            m.maskingMean = static_cast<int32_t>(mean);
            m.maskingDeviation =
                meanSquare > mean * mean ? static_cast<uint16_t>(std::sqrt(static_cast<double>(meanSquare - mean * mean)))
                                         : 0;
            const uint64_t wanted = (70 * n + 50) / 100;
            uint64_t c = mean;
            for (uint64_t step = 0; step < mean / 2; ++step) {
                uint64_t atOrBelow = 0;
                for (uint64_t i = 0; i < n; ++i) atOrBelow += m.frameMasking[i] <= c;
                if (atOrBelow >= wanted) break;
                ++c;
            }
            m.maskingPercentile70 = static_cast<uint16_t>(std::min<uint64_t>(c, 0xFFFF));
        }
    }

    if (passes == 0) {
        if (maskingAdapt) m.maskingStrength = static_cast<int16_t>(m.maskingPercentile70);
        int32_t qp;
        if (p.rateControlMode == 0) {
            qp = p.pictureQp[0];
        } else {
            double a = Clipaccuracy(m.meanQp1024 / 1024.0);
            const double err = PassError(p, 0);
            const double w = Clipaccuracy(m.meanWeightedQp1024 / 1024.0);
            if (a < w) a -= Clipaccuracy((w - a) / 1.5);
            double q = std::clamp(a + err / 10, 0.0, 51.0);
            // Without masking, a buffer or a target for the reference pictures alone: the QP,
            // with its fraction, at which the pictures would together take the target, from
            // each picture's own size and QP (the mean QP of a pass whose QPs varied misses
            // it: the pictures coded at low QPs carry most of the bits).
            if (p.bitRate != 0 && !maskingAdapt && !bufferControl && p.referenceBitsTargeting != 1) {
                fineTarget = err > -100 ? static_cast<double>(m.totalBits) * 100 / (100 + err) : 0;
                const double modelled = err > -100 ? QpForBits(m, fineTarget) : -1;
                if (modelled >= 0) {
                    fineRate = 1;
                    fullSamples = 0;
                    m.fineQpSet = 1;
                    m.fineQp = Clipaccuracy(std::clamp(modelled, 0.0, 51.0));
                    q = m.fineQp;
                }
            }
            qp = ToInt32(std::floor(q + 0.5));
            if (maskingAdapt && n > 0)
                qp = m.FindNominalQpThatBestMatchesTargetAmqp(qp, q, m.maskingStrength, 0,
                                                              static_cast<uint32_t>(n - 1));
        }
        m.nominalQp = PinQp(gkQpPinTab_0_51, qp);
        if (!control.frameControls)
            control.frameControls = static_cast<MultiPassFrameControl*>(std::calloc(frameCount + 4, 4));
        if (!control.frameControls) {
            status = kErrMemFull;
        } else {
            control.passParameter = p.passByte;
        }
        next = kPassRate;
        e = kAnalysisError;
    } else {
        const auto fileSizeStep = [&] {
            if (!bufferControl) {
                const uint32_t s = m.meanPercentSkipped;
                const int32_t t2 = s > 89 ? 5120 : s <= 50 ? 20480 : 5120 + static_cast<int32_t>(((90 - s) * 15360 + 20) / 40);
                const int32_t errorFixed = ToInt32(e * 1024);
                if (p.fastPasses && -t2 < errorFixed && errorFixed < t2) keepFast = 0;
            }
            next = ProcessFileSizePass(e, durationFix);
        };
        const auto bufferStep = [&] { next = ProcessBufferControlPass(p, passes); };
        if (bufferControl && cpb) {
            underflows.count = 0;
            if (n > 1) {
                cpb->BufferOccupancyCheck();
                cpb->FindUnderflowSegmentsWithFixes(&underflows, m.pictureKinds, m.frameBits, m.codingToDisplay,
                                                    &durationFix, p.dataRateLimitReencode && p.numDataRateLimits);
            }
            if (p.strictBufferControl == 1 && m.bufferControlPasses == 0 && underflows.count > 0) {
                double missing = 0;
                for (uint32_t i = 1; i <= underflows.count; ++i) missing -= underflows.segments[i].worstMargin;
                const uint32_t d = static_cast<uint32_t>(std::min(missing * cpb->bitsPerTick, 4294967295.0));
                excessBits = (9 * d) / 8;
            }
        }
        e = p.bitRate ? PassError(p, excessBits) : 0.0;
        const int32_t errorFixed = static_cast<int32_t>(std::clamp(e * 1024, -2147483648.0, 2147483647.0));
        if (!bufferControl && p.referenceBitsTargeting == 1) {
            const uint32_t s = m.meanPercentSkipped;
            const int32_t t1 = s > 89 ? 10240 : s <= 65 ? 36864 : 10240 + static_cast<int32_t>(((90 - s) * 26624 + 12) / 25);
            const bool inside = -t1 <= errorFixed && errorFixed <= t1;
            if (p.bitRate != 0 && m.targetRefBits == 0 && inside)
                {
                const double target = static_cast<double>(m.referenceBits) * 100 / (e + 100);
                m.targetRefBits = target > 0 && target < 1.8e19 ? static_cast<uint64_t>(target) : 0;
            }
            if (m.targetRefBits != 0 && !inside) m.targetRefBits = 0;
        }
        const bool underflowing = underflows.count > 0;
        if (p.bitRate == 0) {
            next = kPassOutput;
        } else if (!bufferControl) {
            if (m.bufferControlPasses != 0) {
                bufferStep();
            } else {
                fileSizeStep();
            }
        } else if (underflowing) {
            if (m.bufferControlPasses != 0) {
                bufferStep();
            } else {
                if (durationFix > 0 && e >= durationFix) durationFix = kNoDurationFix;
                if (e < durationFix && durationFix > 0 && m.refineMode == 0) {
                    m.fileSizeSettled = 1;
                    fileSizeStep();
                } else if ((durationFix < 0 || m.refineMode != 0) && m.fileSizeSettled != 0) {
                    m.bufferControlPasses = 1;
                    bufferStep();
                } else {
                    const bool close = e < 5.0 && ((e > -5.0 && p.strictBufferControl == 1) ||
                                                   (e > -20.0 && p.strictBufferControl == 0));
                    if (close || (m.nominalQp <= 12 && e < -5.0)) {
                        m.bufferControlPasses = 1;
                        bufferStep();
                    } else {
                        fileSizeStep();
                    }
                }
            }
        } else {
            bool overLimit = false;
            if (iGroupCheck && cpb && ((e > -5.0 && e < 5.0) || m.bufferControlPasses != 0)) {
                const bool skipLast = cpb->trailingMarginThreshold <= 0;
                for (const IGroupEntry* g = cpb->iGroups.head; g; g = g->next) {
                    if (skipLast && !g->next) break;
                    if (g->bits > static_cast<int64_t>(cpb->bitsPerTick * g->durationTicks)) {
                        overLimit = true;
                        break;
                    }
                }
                if (overLimit) {
                    cpb->iGroups.AddOverLimitIGroupsToUnderflowSegmentList(cpb->bitsPerTick, &underflows, skipLast);
                    if (m.bufferControlPasses == 0) m.bufferControlPasses = 1;
                    bufferStep();
                }
            }
            if (!overLimit) {
                if (m.bufferControlPasses > 0 || m.fileSizeSettled != 0) {
                    next = kPassOutput;
                } else {
                    fileSizeStep();
                }
            }
        }
        if (fineRate && p.bitRate != 0 && !m.noEncode && n > 0 && m.totalBits > 0 && e > -100) next = FineRateStep(e);
        if (p.multipassFrameTypeDecision == 0 && passes == 1 && p.sceneCutIdrInsertion > 0)
            TweakFrameTypesForComplexityReduction_();
    }

    // The budget and the end rules.
    const bool underflowing = underflows.count > 0;
    if (static_cast<int64_t>(passes) >= budget) {
        next = kPassOutput;
    } else if (p.fastPasses && lastPassFast == 0 && next != kPassOutput && !underflowing) {
        next = bufferControl ? kPassOutput : (e <= -7.5 || e >= 7.5) ? kPassRate : kPassOutput;
        keepFast = 0;
    } else if (!bufferControl && next == kPassOutput && lastPassFast == 1) {
        // One full-effort pass follows the fast ones.
        next = kPassRate;
        keepFast = 0;
    }
    if (p.bitRate != 0 && durationFix == kNoDurationFix && !fineRate &&
        ((m.nominalQp > 45 && e > 5.0) || (m.nominalQp <= 11 && e < -5.0 && !underflowing) || m.qpCeilingReached))
        next = kPassOutput;
    if (bufferControl && underflowing && static_cast<int64_t>(passes) < budget &&
        (static_cast<int64_t>(passes) >= budget - 1 || next == kPassOutput)) {
        int32_t smallest = underflows.segments[1].worstMargin;
        for (uint32_t i = 2; i <= underflows.count; ++i) smallest = std::min(smallest, underflows.segments[i].worstMargin);
        if (smallest < kLongDeficit && p.lastPassIntraToInter && static_cast<int64_t>(passes) >= budget - 1 &&
            p.keepIntraInLastBufferPass == 0)
            ChangeFrameTypesForLastBufferControlPass_();
        next = kPassLastBufferControl;
        ChooseFramesToEncodeAgainForBufferControl_(1);
    }
    const auto noPassesLeft = [&] { analysisPassesLeft = fastPassesLeft = fullPassesLeft = 0; };
    if (decodeTimingState >= 2) {
        next = kPassOutput;
        noPassesLeft();
        skipHandOver = true;
    } else if (decodeTimingState == 1 && (static_cast<int64_t>(passes) >= budget - 1 || next == kPassOutput) &&
               decodeTiming && decodeTiming->underflowSeen) {
        if (control.frameControls) {
            for (uint32_t d = 0; d < frameCount + 4; ++d) control.frameControls[d].reuse = control.frameControls[d].limitCheck = 0;
        } else {
            status = kErrH264Invalid;
        }
        next = kPassDecodeTiming;
        decodeTimingState = 2;
    } else if (next == kPassOutput) {
        noPassesLeft();
        skipHandOver = true;
        // The output pass codes the last pass's QPs again, except where the file-size step fell
        // back to an earlier sample that came nearer the target (the passes ended between two
        // QPs): the output takes that sample's QP rather than the worse one just tried.
        if (!bufferControl && !fineRate && m.refineMode != 0 && m.nominalQp >= 0 && m.nominalQp <= 51 &&
            m.nominalQp != control.passQp && m.nominalQp == m.qpB && std::fabs(m.errorB) < std::fabs(m.errorA) &&
            (!maskingAdapt || m.maskingB == m.maskingStrength)) {
            m.SaveMaskedQpsAndBits(m.nominalQp, m.maskingStrength, &control);
            control.passQp = static_cast<int8_t>(m.nominalQp);
        }
        // A fine-rate pass coded at full effort is output as it was: every picture keeps its
        // coding from it, and the output pass codes nothing again.
        if (fineRate && passes >= 1 && !lastPassFast && !m.noEncode && decodeTimingState == 0 &&
            p.useSkippedSegments && control.frameControls)
            for (uint32_t d = 0; d < frameCount; ++d) control.frameControls[d].reuse = 1;
    }

    if (skipHandOver) course.Stop();
    if (!skipHandOver) {
        // A fine plan is corrected as its pass codes, from this pass's pictures as the basis.
        if (fineRate && m.fineQpSet) {
            course.Plan(m, fineTarget);
        } else {
            course.Stop();
        }
        m.SaveMaskedQpsAndBits(m.nominalQp, m.maskingStrength, &control);
        control.passQp = static_cast<int8_t>(m.nominalQp);
        control.maskingStrength = static_cast<uint16_t>(m.maskingStrength);
        if (!bufferControl && (static_cast<int64_t>(passes) == budget - 1 || p.bitRate == 0)) keepFast = 0;
        if (analysisPassesLeft != 0) {
            analysisPassesLeft = 0;
        } else {
            int32_t& left = lastPassFast ? fastPassesLeft : fullPassesLeft;
            if (left > 1) --left;
            if (keepFast == 0) fastPassesLeft = 0;
        }
    }

    forceCoarse = 0;
    if (p.fastPasses && keepFast == 0) {
        if (control.frameControls)
            for (uint32_t d = 0; d < frameCount + 4; ++d) control.frameControls[d].reuse = control.frameControls[d].limitCheck = 0;
        m.targetRefBits = 0;
        if (p.bitRate != 0 && lastPassFast == 1) forceCoarse = 1;
    }
    lastPassFast = keepFast;
    ++m.passIndex;
    passType = static_cast<int8_t>(next);
    if (passTypeOut) *passTypeOut = next;
    if (keepFastOut) *keepFastOut = keepFast;
    return status;
}

}  // namespace h264
