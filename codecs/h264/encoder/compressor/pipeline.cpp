// The frame pipeline's coding of one picture.
#include "codecs/h264/encoder/compressor/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/encoder_buffers.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/compressor/qp.h"
#include "codecs/h264/encoder/compressor/slice_filter.h"
#include "codecs/h264/encoder/analysis/flatness.h"
#include "codecs/h264/encoder/buffer/cpb.h"
#include "codecs/h264/encoder/multipass/pass_control.h"
#include "codecs/h264/encoder/ratecontrol/rate_control1.h"
#include "codecs/h264/encoder/ratecontrol/rate_control2.h"
#include "codecs/h264/encoder/ratecontrol/rate_control2_driver.h"
#include "codecs/h264/encoder/ratecontrol/singlepass.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/inter/loop_filter.h"
#include "codecs/h264/motion/frame_analysis.h"
#include "host/core/endian.h"

namespace h264 {

namespace {
constexpr int kErrParam = -50;
constexpr int kErrMemFull = -108;
constexpr int kMaxAttempts = 128;
// The rate the controllers plan by when neither the picture nor the settings give one.
constexpr double kPipelineDefaultFrameRate = 30.0;

// The picture's record of a multipass encode's per-frame table; null without one.
MultiPassFrameControl* FrameControl(const InstanceCompStruct* c, const Frame* frame) {
    const MultiPassControl* mp = c->multiPass;
    if (mp == nullptr || mp->frameControls == nullptr || frame->displayIndex >= mp->frameCount) return nullptr;
    return mp->frameControls + frame->displayIndex;
}

// The picture's kind, flags, QPs, times and numbers; the rest of the record left 0.
void DescribePicture(const InstanceCompStruct* c, const Frame* frame, bool intraPicture, int averageQp, int qp,
                     FrameMetaData* meta) {
    std::memset(meta->bytes, 0, sizeof meta->bytes);
    meta->SetU8(FrameMetaData::kFlagBits, frame->frameFlags);
    meta->SetU8(FrameMetaData::kSliceType, frame->sliceType);
    meta->SetU8(FrameMetaData::kIsIdr, frame->idrFlag);
    meta->SetU8(FrameMetaData::kIsIdr2, frame->idrFlag2);
    meta->SetU8(FrameMetaData::kIsIntraReference,
                intraPicture && frame->referenceFlag && !frame->idrFlag2 && !frame->kind16or17 ? 1 : 0);
    meta->SetU8(FrameMetaData::kIsReference, frame->referenceFlag ? 1 : 0);
    meta->SetU8(FrameMetaData::kIsInterReference, !frame->idrFlag && frame->referenceFlag && !intraPicture ? 1 : 0);
    meta->SetS8(FrameMetaData::kAverageQp, static_cast<int8_t>(averageQp));
    meta->SetS8(FrameMetaData::kQp, static_cast<int8_t>(qp));
    meta->SetU16(FrameMetaData::kMaskingStrength, frame->visualActivity.maskingStrength);
    meta->SetU16(FrameMetaData::kSceneMeasure, frame->sceneMeasure);
    meta->SetU32(FrameMetaData::kDuration, frame->duration);
    meta->SetU32(FrameMetaData::kSecondTimeWord, frame->secondTime);
    meta->SetU32(FrameMetaData::kCodingOrder, c->codedPictures);
    meta->SetU32(FrameMetaData::kDisplayIndex, frame->displayIndex);
    meta->SetF32(FrameMetaData::kFrameRate, frame->frameRate);
    meta->SetU32(FrameMetaData::kFrameNumber, frame->frameNumber);
}

// The description of a picture settled without being coded (a pass that only measures):
// its kind, times and the QP it would have had; no bits.
void DescribeUncodedPicture(const InstanceCompStruct* c, const Frame* frame, FrameMetaData* meta) {
    const uint32_t kind = SliceKind(frame->sliceType);
    const bool intraPicture = kind == kSliceI || kind == kSliceSI;
    const MultiPassFrameControl* record = FrameControl(c, frame);
    const int qp = c->multiPass != nullptr
                       ? PinQp(gkQpPinTab_0_51, record != nullptr ? record->qp : c->multiPass->passQp)
                       : PinQp(gkQpPinTab_0_51, c->fixedQp[intraPicture ? 0 : kind == kSliceB ? 2 : 1]);
    DescribePicture(c, frame, intraPicture, qp, qp, meta);
}
}  // namespace

namespace {

// The rate controllers' picture types: 0 I, 1 P, 2 B.
int32_t ControllerPictureType(uint32_t kind) {
    return kind == kSliceI ? 0 : kind == kSliceP ? 1 : 2;
}

// The picture's rates, or the parameters' where the picture gives none.
double PictureBitRate(const InstanceCompStruct* c, const Frame* frame) {
    return frame->bitRate > 0 ? frame->bitRate : static_cast<double>(c->params.bitRate);
}
double PictureFrameRate(const InstanceCompStruct* c, const Frame* frame) {
    if (frame->frameRate > 0 && std::isfinite(frame->frameRate)) return frame->frameRate;
    const double configured = static_cast<double>(c->params.frameRate);
    // Neither the picture nor the settings give a usable rate: the controllers plan as at their
    // default of 30 pictures a second rather than dividing by zero.
    return configured > 0 && std::isfinite(configured) ? configured : kPipelineDefaultFrameRate;
}

// The picture QP from the rate controller in use (qp as it stands without one: the
// precompressor's offset is added), with the controllers' QP limits for versions 1 and 2.
int RateControlledQp(InstanceCompStruct* c, Frame* frame, int qp) {
    const uint32_t kind = SliceKind(frame->sliceType);
    const double bitRate = PictureBitRate(c, frame), frameRate = PictureFrameRate(c, frame);
    auto budget = [&] {
        if (c->frameBudgetFactor != 0 && frameRate > 0)
            c->bitBudget = static_cast<int64_t>(bitRate / frameRate * c->frameBudgetFactor);
    };
    const BufMgtRefLists& lists = c->buffers->lists;
    const FramePixels& px = frame->pixels;
    bool limited = false;
    if (c->rcFlags == 0) {
        if (c->rcSinglePass != 0) {
            SinglepassRatecontroller& r = *c->rcSingle;
            frame->rateControlByte = 0;
            budget();
            if (frame->bitRate > 0) r.paramBitRate = static_cast<uint32_t>(frame->bitRate);
            r.reportedFrameRate = frameRate;
            r.currentType = static_cast<uint8_t>(frame->sliceType);
            qp = PinQp(gkQpPinTab_0_51, r.ComputePicQp(frame, nullptr, lists.numRefL0 > 0 ? lists.refPicList0 : nullptr,
                                                       lists.numRefL1 > 0 ? lists.refPicList1 : nullptr));
            c->bAt51 = kind == kSliceB && qp == 51 ? 1 : 0;
        } else if (c->rcVersion2 != 0) {
            RateControllerInfo2& r = *c->rc2;
            budget();
            r.global.pictureBitRate = bitRate;
            r.global.pictureFrameRate = frameRate;
            r.image.pictureType = ControllerPictureType(kind);
            RateandQualityController2(&r.input, &r.image, px.lumaOrigin, px.lumaStride, &r.rate, &r.global, c->pool,
                                      c->cpbInUse, frame, nullptr);
            qp = r.image.qp;
            limited = true;
        } else {
            qp = PinQp(gkQpPinTab_0_51, qp + frame->qpOffset);
        }
    } else if ((c->rcFlags & 1) != 0 && c->rc1 != nullptr) {
        RateControllerInfo& r = *c->rc1;
        budget();
        r.global.common.pictureBitRate = bitRate;
        r.global.common.pictureFrameRate = frameRate;
        r.image.pictureType = ControllerPictureType(kind);
        RateandQualityController(&r.input, &r.image, px.lumaOrigin, px.lumaStride, &r.rate, &r.global, c->pool, frame,
                                 nullptr);
        qp = r.image.qp;
        limited = true;
    }
    if (limited) {
        bool bAt51 = false;
        // The limits keep the QPs of a low-rate stream near its intra pictures' while the stream
        // keeps to its rate; a stream more than a tenth of a second's bits over it is the
        // controller's to bring back (held there, the pictures stay over their rate for good).
        const double slack = frameRate > 0 ? 0.1 * bitRate : 0.0;
        if (c->rcQpLimit && static_cast<double>(c->rcSpentBits) <= c->rcAllowedBits + slack) {
            const int asked = qp;
            qp = LimitRateControlledQp(qp, frame->sliceType, c->lastQp, c->params.bitRate, c->widthInMbs * 16,
                                       c->heightInMbs * 16, c->params.frameRate, &bAt51);
            // The controller goes on from the QP the picture takes, not from the one it asked.
            if (qp != asked && c->rc1 != nullptr && (c->rcFlags & 1) != 0) {
                _rcglobal& g = c->rc1->global;
                if (kind == kSliceI) g.common.intraQp = qp;
                else if (kind == kSliceP) g.common.lastPQp = qp;
                else g.lastBQp = qp;
            }
        }
        qp = PinQp(gkQpPinTab_0_51, qp);
        c->bAt51 = kind == kSliceB && qp == 51 ? 1 : 0;
    }
    return qp;
}

// The first picture took more than ten pictures' budget: the single-pass controller's own
// judgement, and for version 1 the same measure at its configured rate.
bool FirstPictureIsTooLarge(const InstanceCompStruct* c, const Frame* frame, uint64_t bits) {
    if (c->rcSingle != nullptr) return c->rcSingle->FirstFrameIsTooLarge(static_cast<uint32_t>(bits));
    const double bitRate = PictureBitRate(c, frame), frameRate = PictureFrameRate(c, frame);
    return bitRate > 0 && frameRate > 0 && static_cast<double>(bits) * frameRate > 10 * bitRate;
}

// The controller in use learns the coded picture's size at its final QP.
void UpdateRateController(InstanceCompStruct* c, const Frame* frame, int qp, uint64_t bits) {
    const int64_t b = static_cast<int64_t>(std::min<uint64_t>(bits, 0x7FFFFFFF));
    const double frameRate = PictureFrameRate(c, frame);
    c->rcSpentBits += static_cast<uint64_t>(b);
    if (frameRate > 0) c->rcAllowedBits += PictureBitRate(c, frame) / frameRate;
    if (c->rcSingle != nullptr && c->rcFlags == 0) {
        c->rcSingle->Update(static_cast<uint32_t>(b), qp);
    } else if (c->rc2 != nullptr && c->rcFlags == 0) {
        RateControllerInfo2& r = *c->rc2;
        r.image.qp = qp;
        r.lastPictureBits = b;
        r.lastPictureQp = qp;
        CompAvgQntBrate2(&r.image, &r.rate, r.lastPictureQp, &r.codedQp, b, &r.global, frame, c->cpbInUse);
        UpdatePicCtrs2(&r.input, &r.image, &r.stats, &r.rate, static_cast<int32_t>(b), &r.global);
    } else if (c->rc1 != nullptr) {
        RateControllerInfo& r = *c->rc1;
        r.image.qp = qp;
        r.lastPictureBits = b;
        r.lastPictureQp = qp;
        CompAvgQntBrate(&r.image, &r.rate, r.lastPictureQp, &r.codedQp, b, &r.global);
        UpdatePicCtrs(&r.input, &r.image, &r.stats, &r.rate, static_cast<int32_t>(b), &r.global);
    }
}

}  // namespace

// The picture's bit budget shared out over its n slices by their macroblocks, before they
// run: each slice weighs its own bits against its own part only, so what it codes does not
// depend on how far the other slices have got (on how many threads run them, or when), and
// the parts add up to the budget. A budget past 2^40 bits (more than any picture can take)
// counts as 2^40, which keeps the products within 64 bits.
void ShareOutBitBudget(InstanceCompStruct* c, int32_t n) {
    const int64_t mbs = static_cast<int64_t>(c->widthInMbs) * c->heightInMbs;
    const bool budget = c->frameBudgetFactor != 0 && c->bitBudget >= 0 && mbs > 0;
    const int64_t total = std::min<int64_t>(c->bitBudget, int64_t{1} << 40);
    for (int32_t k = 0; k < n; ++k) {
        SliceJob& job = c->sliceJobs.records[k];
        const int64_t first = job.firstMb, next = first + job.mbCount;
        job.bitShare = budget ? total * next / mbs - total * first / mbs : -1;
    }
}

int FieldDeblockView(const FramePixels& field, FramePixels* view) {
    // The loop filter finds a field picture's lines every other line of its frame, from the
    // second for a bottom field; an encoder field holds its lines one after another, so the
    // view's rows are half as far apart and it reads as a top field.
    if ((field.lumaStride & 1) != 0 || (field.chromaStride & 1) != 0) return kErrParam;
    *view = field;
    view->parity = 0;
    view->lumaStride = field.lumaStride / 2;
    view->chromaStride = field.chromaStride / 2;
    return 0;
}

namespace {

// The picture's coarse analysis and its n slices in one batch: the analysis's rows in their
// order, each slice after every row that starts before its last macroblock, so that a slice
// waits only for rows taken before it (and its macroblocks each wait for their records,
// CodeSlice). A slice then starts as soon as the rows above its end are on their way rather
// than after the whole analysis, and the threads the analysis's last rows leave idle code.
int CodeSlicesBesideAnalysis(InstanceCompStruct* c, int32_t n) {
    moest::CoarseAnalysisFront& front = *c->coarseFront;
    const uint32_t rows = front.RowCount();
    const size_t count = rows + static_cast<size_t>(n);
    std::unique_ptr<ThreadedBatchJob[]> batch(new (std::nothrow) ThreadedBatchJob[count]);
    std::unique_ptr<uint32_t[]> ends(new (std::nothrow) uint32_t[static_cast<size_t>(n)]);
    if (batch == nullptr || ends == nullptr) return kErrMemFull;
    for (int32_t k = 0; k < n; ++k) {
        const SliceJob& job = c->sliceJobs.records[k];
        ends[k] = static_cast<uint32_t>(job.firstMb + job.mbCount);
    }
    const uint32_t at = front.Interleave(c->sliceJobs.table, ends.get(), static_cast<uint32_t>(n), batch.get());
    ThreadedBatchProcess(c->pool, batch.get(), static_cast<int32_t>(at));
    front.Finish();
    return 0;
}

}  // namespace

int DoCompress(InstanceCompStruct* c, Frame* frame, CompressedData* out, FrameMetaData* meta) {
    if (c == nullptr || frame == nullptr || out == nullptr) return kErrParam;
    out->dataSize = 0;
    out->nalCount = 0;
    const int32_t mbs = c->widthInMbs * c->heightInMbs;
    const int32_t n = std::clamp<int32_t>(static_cast<int32_t>(c->sliceCount), 1, mbs);
    c->codedSliceCount = n;
    const uint32_t kind = SliceKind(frame->sliceType);
    int qp = PinQp(gkQpPinTab_0_51, kind == kSliceI || kind == kSliceSI ? c->fixedQp[0]
                                    : kind == kSliceB                  ? c->fixedQp[2]
                                                                       : c->fixedQp[1]);
    const bool rateControl = c->rcFlags != 0 || c->rcVersion2 != 0 || c->rcSinglePass != 0;
    MultiPassControl* mp = c->multiPass;
    MultiPassFrameControl* record = mp != nullptr && mp->frameControls != nullptr && frame->displayIndex < mp->frameCount
                                        ? &mp->frameControls[frame->displayIndex]
                                        : nullptr;
    if (mp == nullptr || rateControl) {
        // The picture's activity against the reference, and the hierarchy step.
        qp = PictureQpForActivity(qp, frame->activityValue, static_cast<uint16_t>(c->params.frameMaskingStrength),
                                  c->params.qpPerHierarchyCount, frame->packedCounts);
    } else {
        // The pass's QP for the picture, and its activity against the pass's strength.
        qp = PinQp(gkQpPinTab_0_51, record != nullptr ? record->qp : mp->passQp);
        if (mp->maskingStrength > 0)
            frame->activityRatio =
                static_cast<float>(std::min(1.0, Clipaccuracy(static_cast<double>(frame->activityValue) / mp->maskingStrength)));
    }
    qp = RateControlledQp(c, frame, qp);
    if (mp != nullptr && !rateControl && record != nullptr) record->qp = static_cast<int8_t>(qp);
    // The substreams' list-A flags (the lists stay as they are over every attempt).
    SetSubstreamListAFlags(c);
    int status = c->sliceJobs.Generate(c, n, c->unevenSlices, c->alphaPictures);
    if (status != 0) return status;
    ShareOutBitBudget(c, n);
    if (out->nalCapacity < n && CompressedDataResize(out, n) != 0) return kErrMemFull;

    LoopFilterInfo* lf = c->loopFilter;
    status = LoopFilter_ReserveSlices(lf, static_cast<uint32_t>(n));
    if (status != 0) return status;
    lf->numMbs = static_cast<uint32_t>(mbs);
    // A field filters as a field picture (its horizontal macroblock edges and vertical
    // vector differences by the field rules); its lines are its own (FieldDeblockView).
    lf->fieldPic = frame->fieldFlag ? 1 : 0;
    lf->mbaffFrame = 0;
    lf->frameOnly = c->sps.frame_mbs_only_flag ? 1 : 0;
    lf->monochrome = c->sps.chroma_format_idc == 0 ? 1 : 0;
    lf->currPoc = frame->PicOrderCnt;

    // Classification mode 1: the classes of the picture's macroblocks from its 8x8 variances.
    c->classified = 0;
    if (c->classFrame != nullptr) {
        MbClassMark16x16MBsUsing8x8Var(c->classFrame, frame->pixels.lumaOrigin, frame->pixels.lumaStride, qp,
                                       &frame->visualActivity);
        c->classified = frame->visualActivity.variances8x8 != nullptr ? 1 : 0;
    }
    if (c->spare != nullptr) {
        status = FramePixels_CopyFrame(&c->spare->pixels, &frame->pixels, 0);
        if (status != 0) return status;
    }
    // Decode time: the picture's restriction level and target from the compressor's target.
    const double frameRate = PictureFrameRate(c, frame);
    DecodeComplexityOptions& options = frame->complexityOptions;
    if (c->decodeComplexity) {
        uint8_t level = 0;
        uint32_t target = 0;
        const double perSecond = static_cast<double>(mbs) * static_cast<int64_t>(std::max(frameRate, 0.0) + 0.5);
        options.SuggestRestrictionLevelAndTargetComplexity(
            c->decodeComplexityTarget, static_cast<uint32_t>(std::min(perSecond, 4294967295.0)), &level, &target);
        options.SetTargetComplexity(target);
        options.Enable(level, static_cast<int8_t>(qp));
    }
    const uint32_t pictureTime = frameRate > 0 ? static_cast<uint32_t>(std::min(1000000.0 / frameRate, 4294967295.0)) : 0;
    frame->complexity.Reset();
    // Re-encoding: a picture the coded picture buffer cannot take is coded again a QP
    // higher, up to 51, and then, when it may be dropped, with every macroblock skipped; a
    // picture that may not be dropped is output at 51 all the same. At most 53 attempts.
    const bool intraPicture = kind == kSliceI || kind == kSliceSI;
    const bool droppable = !frame->idrFlag && frame->attributeRequest == 0 && !intraPicture;
    const bool reencode = c->reencode && frame->pictureControl[0] == 0 && c->spare != nullptr;
    CPB* cpb = c->cpbInUse;
    const bool limitsChecked = mp == nullptr || (record != nullptr && record->limitCheck != 0);
    const bool cpbChecks = reencode && c->cpbCheck && limitsChecked && cpb != nullptr && cpb->initialised;
    const bool leakageChecks = cpbChecks && cpb->maxLeakageBits[0] != 0 && cpb->leakageWindowTicks[0] != 0 &&
                               mp != nullptr && mp->leakageCheck != 0;
    const bool plainCheck = cpbChecks && !leakageChecks;
    // The single-pass controller's first picture, when it took more than ten pictures' budget,
    // is coded again a QP higher (from the spare copy of its source).
    // Version 1 in low delay checks its first picture the same way: its first intra picture
    // takes the buffer's QP whatever the rate, and at a low rate (720p at 0.3 Mbit/s, QP 28: 23
    // pictures' budget) no later picture, even at 51, could pay it back.
    const bool lowDelay1 = c->rc1 != nullptr && (c->rcFlags & 1) != 0 && c->rc1->input.lowDelay != 0;
    const bool firstPictureCheck = (c->rcSingle != nullptr || lowDelay1) && frame->idrFlag &&
                                   frame->displayIndex == 0 && c->spare != nullptr;
    DPB* timing = c->decodeTiming != nullptr && c->decodeTiming->bufferFrames > 1 ? c->decodeTiming : nullptr;
    const bool decodeTimeCheck = reencode && c->decodeComplexity && timing != nullptr && timing->controlActive;
    if (decodeTimeCheck) options.SetInitialQp(static_cast<int8_t>(qp));
    uint32_t decodeTime = 0, desiredTime = 0;
    bool desiredKnown = false;
    const uint8_t callerAllSkip = frame->allSkip;
    uint64_t total = 0;
    bool repeated = false;
    for (int attempt = 1;; ++attempt) {
        if (attempt > 1) {
            status = FramePixels_CopyFrame(&frame->pixels, &c->spare->pixels, 0);
            if (status != 0) break;
            frame->motionVectorCache.Invalidate();
        }
        c->pictureQp = static_cast<int8_t>(qp);
        SliceFilterBeginPicture(c, frame);
        c->currFrame = frame;
        if (attempt == 1 && c->coarseFront != nullptr && c->coarseFront->RowCount() > 0) {
            status = CodeSlicesBesideAnalysis(c, n);
            if (status != 0) break;
        } else {
            ThreadedBatchProcess(c->pool, c->sliceJobs.table, n);
        }
        c->currFrame = nullptr;

        total = 0;
        for (int32_t k = 0; k < n && status == 0; ++k) {
            const SliceJob& job = c->sliceJobs.records[k];
            status = job.status;
            total += job.byteCount + 8;
        }
        if (status != 0) break;
        const uint64_t bits = 8 * (total - 8 * static_cast<uint64_t>(n));
        if (timing != nullptr) {
            // The picture's decode cost from its slices', and its decode time.
            frame->complexity.Reset();
            for (int32_t k = 0; k < n; ++k) frame->complexity.Add(&c->sliceJobs.records[k].complexity);
            frame->complexity.SetFrameBits(static_cast<uint32_t>(std::min<uint64_t>(bits, 0xFFFFFFFFu)));
            decodeTime = frame->complexity.CalculateFrameDecodeTimeInUsec(static_cast<uint8_t>(frame->sliceType));
        }
        bool repeat = false;
        if (plainCheck) {
            const int32_t ticks = frame->frameRate > 0 ? static_cast<int32_t>(90000.0 / frame->frameRate + 0.5)
                                                       : cpb->ticksPerPicture;
            int32_t margin = 0, removal = 0;
            if (cpb->CheckAndMaybeAddUnit(static_cast<int32_t>(std::min<uint64_t>(bits, 0x7FFFFFFF)), ticks, 0, 0,
                                          &margin, &removal)) {
                if (qp < 51) {
                    ++qp;
                    repeat = true;
                } else if (droppable && !frame->allSkip) {
                    frame->allSkip = 1;
                    repeat = true;
                }
            }
        }
        if (!repeat && leakageChecks) {
            // Every configured leakage rate on the first attempt, the first alone later.
            const uint32_t rates = attempt == 1 ? kCpbMaxLeakageRates : 1;
            for (uint32_t k = 0; k < rates && !repeat; ++k) {
                if (cpb->maxLeakageBits[k] == 0 || cpb->leakageWindowTicks[k] == 0) continue;
                c->pictureQp = static_cast<int8_t>(qp);
                qp = EvaluateReencodeDueToCpbLeakageRate(&repeat, c, frame, static_cast<uint32_t>(bits / 8), k, attempt,
                                                         51, droppable);
            }
        }
        if (!repeat && decodeTimeCheck) {
            // Longer than the decoder's buffer allows: the next restriction level's QP, or
            // (from 51) a droppable picture all skipped.
            if (!desiredKnown) {
                desiredTime = timing->GetDesiredDecodeTimeInUsec(decodeTime, pictureTime,
                                                                 static_cast<uint8_t>(frame->sliceType), frame->displayIndex);
                desiredKnown = true;
            }
            uint8_t level = 0;
            if (desiredTime < decodeTime &&
                options.SuggestNewRestrictionLevel(decodeTime, desiredTime, static_cast<uint8_t>(frame->sliceType),
                                                   &level) != 0) {
                const int q = static_cast<int>(options.Enable(level, static_cast<int8_t>(qp)));
                if (q < 51) {
                    qp = std::max(q, 0);
                    repeat = true;
                } else if (droppable && !frame->allSkip) {
                    frame->allSkip = 1;
                    repeat = true;
                }
            }
        }
        if (!repeat && firstPictureCheck && qp + 1 < 52 && qp < 40 &&
            FirstPictureIsTooLarge(c, frame, std::min<uint64_t>(bits, 0xFFFFFFFFu))) {
            ++qp;
            repeat = true;
            // Version 1's P pictures step from the intra QP it coded at.
            if (lowDelay1) c->rc1->global.common.intraQp = qp;
        }
        if (repeat && record != nullptr) record->qp = static_cast<int8_t>(qp);
        // Each check's steps end (the QP at its top, the levels at theirs, the skip taken);
        // the bound only guards their mixture.
        if (!repeat || attempt >= kMaxAttempts) break;
        repeated = true;
    }
    frame->allSkip = callerAllSkip;
    c->pictureQp = static_cast<int8_t>(qp);
    frame->pictureQp = static_cast<uint8_t>(qp);
    if (status == 0 && timing != nullptr)
        timing->AddFrame(frame->referenceFlag ? decodeTime : 1000, pictureTime, static_cast<uint8_t>(frame->sliceType),
                         frame->displayIndex);
    if (repeated && record != nullptr) record->qp = static_cast<int8_t>(qp);
    if (status != 0) {
        LoopFilter_Internal_ResetTables(lf);
        return status;
    }
    if (total > 0x7FFFFFFFu) return kErrMemFull;

    // The loop filter, when a slice asks decoders for it: the picture's reconstruction is
    // then what they show.
    bool filter = false;
    for (int32_t k = 0; k < n && !filter; ++k) filter = lf->slices[k].filterControl != 1;
    const bool skipFilter = filter && c->skipDeblockNonRef && !frame->referenceFlag;
    Frame* shown = frame;  // what decoders show of the picture
    if (skipFilter && c->deblockCopy != nullptr) {
        status = FramePixels_CopyFrame(&c->deblockCopy->pixels, &frame->pixels, 0);
        shown = c->deblockCopy;
    }
    if (status == 0 && filter && (!skipFilter || shown != frame)) {
        // The slices handed their rows over as they went (and were filtered beside them):
        // what is left is finished here.
        if (!SliceFilterInBatch(c) || shown != frame)
            LoopFilter_SetProgress(lf, 0, static_cast<uint32_t>(mbs - 1), kLfDecoded);
        // A picture without a motion store filters every macroblock as intra.
        FramePixels view;
        FramePixels* filtered = &shown->pixels;
        if (lf->fieldPic) {
            status = FieldDeblockView(shown->pixels, &view);
            filtered = &view;
        }
        if (status == 0) status = LoopFilter_FilterFrame(lf, filtered, &frame->motionVectorCache, c->pool, 0, 0);
    }
    LoopFilter_Internal_ResetTables(lf);
    if (status != 0) return status;
    if (c->outputCapacity < total) {
        ::operator delete(c->output);
        c->output = static_cast<uint8_t*>(::operator new(total, std::nothrow));
        c->outputCapacity = c->output != nullptr ? static_cast<uint32_t>(total) : 0;
        if (c->output == nullptr) return kErrMemFull;
    }
    uint8_t* at = c->output;
    for (int32_t k = 0; k < n; ++k) {
        const SliceJob& job = c->sliceJobs.records[k];
        StoreBE32(at, job.byteCount + 8);
        StoreBE32(at + 4, kSliceAtomType);
        std::memcpy(at + 8, job.buffer, job.byteCount);
        out->nalPointers[k] = at + 8;
        out->nalSizes[k] = job.byteCount;
        at += job.byteCount + 8;
    }
    out->data = c->output;
    out->dataSize = static_cast<int32_t>(total);
    out->nalCount = n;
    if (meta != nullptr) {
        uint64_t skipped = 0, intra = 0, qpSum = 0, bytes = 0;
        for (int32_t k = 0; k < n; ++k) {
            const SliceJob& job = c->sliceJobs.records[k];
            skipped += job.statistics[kSliceStatSkipped];
            intra += job.statistics[kSliceStatIntra];
            qpSum += job.statistics[kSliceStatQpSum];
            bytes += job.byteCount;
        }
        const bool intraPicture = kind == kSliceI || kind == kSliceSI;
        DescribePicture(c, frame, intraPicture, static_cast<int>(qpSum / static_cast<uint64_t>(mbs)), qp, meta);
        meta->SetU32(FrameMetaData::kBits, static_cast<uint32_t>(std::min<uint64_t>(8 * bytes, 0xFFFFFFFFu)));
        if (c->statistics && c->spare != nullptr)
            meta->SetF64(FrameMetaData::kPsnr, FramePixels_CalFrameOverallPSNR(&shown->pixels, &c->spare->pixels));
        meta->SetU16(FrameMetaData::kPercentSkipped, static_cast<uint16_t>(100 * skipped / static_cast<uint64_t>(mbs)));
        meta->SetU16(FrameMetaData::kPercentIntra, static_cast<uint16_t>(100 * intra / static_cast<uint64_t>(mbs)));
    }
    // Intra refresh moves on after a P picture: modes 1 and 3 by one macroblock (over half
    // the picture for mode 3), mode 2 each slice's by one within the slice.
    if (c->intraRefreshMode != 0 && kind == kSliceP) {
        if (c->intraRefreshMode == 1 || c->intraRefreshMode == 3) {
            const uint32_t span = c->intraRefreshMode == 3 ? std::max<uint32_t>(static_cast<uint32_t>(mbs) / 2, 1)
                                                           : static_cast<uint32_t>(mbs);
            c->refreshAddress = (c->refreshAddress + 1) % span;
        } else if (c->refreshPositions != nullptr) {
            for (int32_t k = 0; k < n && static_cast<uint32_t>(k) < c->refreshPositionCount; ++k) {
                const SliceJob& job = c->sliceJobs.records[k];
                uint32_t& at = c->refreshPositions[k];
                at = at + 1 >= static_cast<uint32_t>(job.firstMb + job.mbCount) ? static_cast<uint32_t>(job.firstMb) : at + 1;
            }
        }
    }
    UpdateRateController(c, frame, qp, 8 * (total - 8 * static_cast<uint64_t>(n)));
    const int slot = kind == kSliceB ? 0 : kind == kSliceP || kind == kSliceSP ? 1 : 2;
    c->lastQp[slot] = static_cast<uint32_t>(qp);
    ++c->codedPictures;
    return 0;
}

int EvaluateReencodeDueToCpbLeakageRate(bool* reencode, InstanceCompStruct* c, Frame* frame, uint32_t codedBytes,
                                        uint32_t leakageIndex, int /*attempt*/, int maxQp, bool droppable) {
    const int qp = c->pictureQp;
    CPB* cpb = c->cpbInUse;
    if (cpb == nullptr || reencode == nullptr || frame == nullptr) return qp;
    uint32_t leakage = 0, fits = 0xFFFFFFFFu;
    if (cpb->leakageRateCount != 0) {
        if (leakageIndex > 7) {
            CPB::DEBUG_CpbLeakagePrintf(
                "{MaxLeakageRateExceeded} #### ERROR #### whichLeakageRate (%u) out of bounds (<%u)\n", leakageIndex, 8u);
        } else {
            const uint32_t unit = cpb->storedUnits > 0 ? cpb->storedUnits - 1 : 0;
            cpb->GatherLeakageRateStats(&leakage, &fits, unit, 0, leakageIndex);
            const uint32_t limit = cpb->maxLeakageBits[leakageIndex];
            CPB::DEBUG_CpbLeakagePrintf(
                "{MaxLeakageRateExceeded} exceededFlag=%u, maxLeakageBits[%u]=%u, leakageBits=%u, maxBitsThatWouldFit=%u, "
                "actualBits=%u\n",
                limit < leakage ? 1u : 0u, leakageIndex, limit, leakage, fits,
                cpb->units != nullptr && cpb->storedUnits > 0 ? cpb->units[unit].bits : 0u);
        }
    }
    if (static_cast<uint64_t>(fits) >= 8 * static_cast<uint64_t>(codedBytes)) return qp;
    if (qp < maxQp) {
        *reencode = true;
        return PinQp(gkQpPinTab_0_51, qp + 1);
    }
    if (droppable && !frame->allSkip) {
        frame->allSkip = 1;
        *reencode = true;
    }
    return qp;
}

namespace {

// The motion analysis of an inter picture before it is coded: with motion method 1 the fast
// one, otherwise the coarse one, whose per-macroblock results the mode decision's gates read: lambda 0.68 x 2^((QP - 12) / 3) from the last QP
// of the picture's kind (the picture's own when none was coded yet; the last QP's unset 99
// would make it about 2^29), times (QP - 12) / 6 within 2..4 for a non-reference B picture,
// its square root in 16.16.
void AnalyseMotion(InstanceCompStruct* c, Frame* frame) {
    c->analysedFrame = nullptr;
    frame->motionInfo.analyzed = 0;
    const uint32_t kind = SliceKind(frame->sliceType);
    if (c->fasterSP || frame->idrFlag || frame->frameFlags != 0 || (kind != kSliceP && kind != kSliceB)) return;
    const BufMgtRefLists& lists = c->buffers->lists;
    const Frame* refL0 = lists.numRefL0 > 0 ? lists.refPicList0[0] : nullptr;
    const Frame* refL1 = kind == kSliceB && lists.numRefL1 > 0 ? lists.refPicList1[0] : nullptr;
    if (refL0 == nullptr && refL1 == nullptr) return;
    const bool b = kind == kSliceB;
    const uint32_t last = c->lastQp[b ? 0 : 1];
    const int qp = last <= 51 ? static_cast<int>(last) : std::clamp(c->fixedQp[b ? 2 : 1], 0, 51);
    if (c->params.motionSearchMethod == 1) {
        // Method 1: the fast analysis of the 16x16 vectors and the references they use, whose
        // largest indices bound the slices' active counts.
        moest::MoEstAnalyzeMotionFrame_DashFastOnly(c->pool, 1, c->searchRange, static_cast<int8_t>(qp), refL0, refL1,
                                                    frame, &lists);
        return;
    }
    const double lambda = Clipaccuracy(0.68 * Clipaccuracy(std::pow(2.0, (qp - 12) / 3.0)));
    const double f = b && !frame->referenceFlag ? std::clamp(Clipaccuracy((qp - 12) / 6.0), 2.0, 4.0) : 1.0;
    const double motionLambda = Clipaccuracy(std::sqrt(Clipaccuracy(f * lambda)));
    const uint32_t lambda16 = static_cast<uint32_t>(motionLambda * 65536.0 + 0.5);
    c->analysedFrame = frame;
    if (c->pool != nullptr && ThreadedBatchGetNumThreads(c->pool) > 1) {
        // On several threads the rows run beside the slices (CodeSlicesBesideAnalysis).
        if (c->coarseFront == nullptr) c->coarseFront = new (std::nothrow) moest::CoarseAnalysisFront;
        if (c->coarseFront != nullptr &&
            c->coarseFront->Prepare(c->searchRange, refL0, refL1, lambda16, frame, &frame->motionAnalysis))
            return;
    }
    moest::MoEstAnalyzeMotionFrame(c->pool, c->searchRange, refL0, refL1, lambda16, frame, &frame->motionAnalysis);
}

}  // namespace

Frame* CompGetFreeFrame(InstanceCompStruct* c) {
    if (c == nullptr) return nullptr;
    Frame* f = c->freeFrames.GetFrame(1);
    if (f != nullptr) FrameMarkAsFree(f);
    return f;
}

int CompPushFrame(InstanceCompStruct* c, Frame* frame) {
    if (c == nullptr) return kErrParam;
    if (frame == nullptr) return 0;
    if (frame->fieldFlag) {
        // One field of a pair, which the reference lists of later fields find by its parity.
        // Both fields of a pair are linked before the second is pushed (and the second is
        // the one marked second); only a field-coding compressor takes fields.
        if (c->sps.frame_mbs_only_flag) return kErrParam;
        const Frame* other = frame->partner;
        if (frame->pixels.secondField &&
            (other == nullptr || other->partner != frame || other->pixels.secondField || other->pixels.parity == frame->pixels.parity))
            return kErrParam;
        frame->pixels.codedParity = frame->pixels.parity;
    } else if (!c->sps.frame_mbs_only_flag) {
        return kErrParam;
    }
    return BufMgtCompCachePic(&c->sps, frame, &c->freeFrames, c->buffers);
}

int CompPullData(InstanceCompStruct* c, CompressedData* out, int* pullStatus, Frame** coded, FrameMetaData* meta) {
    if (c == nullptr || out == nullptr || pullStatus == nullptr) return kErrParam;
    *pullStatus = kCompPullNothing;
    if (coded != nullptr) *coded = nullptr;
    out->nalCount = 0;
    out->dataSize = 4;
    Frame* frame = BufMgtCompGetPreppedFrameToEncode(c->buffers, &c->freeFrames);
    if (frame == nullptr) return 0;
    if (c->useSkipped) {
        const MultiPassFrameControl* record = FrameControl(c, frame);
        if (record != nullptr && record->reuse) {
            frame->reconstructed = 1;
            frame->outputDone = 1;
            *pullStatus = kCompPullSkipped;
            if (coded != nullptr) *coded = frame;
            return BufMgtRecycle(c->buffers);
        }
    }
    if (c->params.noEncode) {
        // Only measured: the picture is settled and described, and nothing is output.
        if (meta != nullptr) DescribeUncodedPicture(c, frame, meta);
        ++c->codedPictures;
        frame->reconstructed = 1;
        frame->outputDone = 1;
        out->dataSize = 0;
        *pullStatus = kCompPullCoded;
        if (coded != nullptr) *coded = frame;
        return BufMgtRecycle(c->buffers);
    }
    AnalyseMotion(c, frame);
    const int status = DoCompress(c, frame, out, meta);
    // A picture that failed before its slices ran leaves its rows unrun.
    if (c->coarseFront != nullptr) c->coarseFront->Finish();
    c->analysedFrame = nullptr;
    // Coded or not, the picture is settled: the references after it are made without it
    // when it failed.
    frame->reconstructed = 1;
    if (status != 0) {
        frame->referenceFlag = 0;
        out->dataSize = 0;
        out->nalCount = 0;
        BufMgtRecycle(c->buffers);
        return status;
    }
    *pullStatus = kCompPullCoded;
    frame->outputDone = 1;  // the encoder shows nothing: only references keep a picture
    if (coded != nullptr) *coded = frame;
    return BufMgtRecycle(c->buffers);
}

}  // namespace h264
