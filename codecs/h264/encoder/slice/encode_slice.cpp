// The slice job.
#include "codecs/h264/encoder/slice/encode_slice.h"

#include <algorithm>
#include <cstring>

#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/cabac_mb_write.h"
#include "codecs/h264/bitstream/header_writers.h"
#include "codecs/h264/bitstream/mb_layer_write.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/encoder_buffers.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_mv_cache.h"
#include "codecs/h264/decode/header_wrappers.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/qp.h"
#include "codecs/h264/encoder/compressor/slice_filter.h"
#include "codecs/h264/encoder/mb/mb_decision.h"
#include "codecs/h264/encoder/mb/mb_encode.h"
#include "codecs/h264/encoder/mb/trial_coding.h"
#include "codecs/h264/encoder/slice/ref_map.h"
#include "codecs/h264/inter/deblock.h"
#include "codecs/h264/inter/loop_filter.h"
#include "codecs/h264/motion/frame_analysis.h"
#include "codecs/h264/recon/dequant.h"

namespace h264 {

namespace {

constexpr int kErrParam = -50;
constexpr int kErrBufferFull = -108;
constexpr uint8_t kIPcmType = 25;

struct SlicePosition {
    uint8_t* cur;
    uint32_t cache;
    uint8_t bitPos;
};

uint64_t BitsWritten(const MacroBlock* mb, const BitStream* bs) {
    return mb->isCabac ? CABACCompCountBitsWritten(mb->cabacEncoder) : BitStreamPosition(bs);
}

// The macroblock's samples as I_PCM, which are then its reconstruction.
void MakeIPcm(MacroBlock* mb, ModeDecision* md, bool chroma) {
    MacroBlockHeader* h = mb->header;
    h->mbClass = kMbClassI;
    h->mbTypeInClass = kIPcmType;
    h->transformSize8x8 = 0;
    h->lumaCoded = 0;
    h->chromaCoded = 0;
    h->mbQpDelta = 0;
    mb->predInfo->predSummary = kPredIntra16x16;
    for (int i = 0; i < 256; ++i) mb->residual->levels[kResidualLuma + i] = md->srcLuma[i];
    if (chroma)
        for (int i = 0; i < 64; ++i) {
            mb->residual->levels[kResidualCb + i] = md->srcChroma[(i / 8) * 16 + 2 * (i % 8)];
            mb->residual->levels[kResidualCr + i] = md->srcChroma[(i / 8) * 16 + 2 * (i % 8) + 1];
        }
    std::memset(mb->ctx->intraPredModes, 2, sizeof mb->ctx->intraPredModes);
    for (int i = 0; i < 16; ++i) {
        BiPartSrcDescriptor& d = mb->ctx->parts[i];
        d = {};
        d.refIdxL0 = d.refIdxL1 = kRefIdxNone;
        d.predMode = kPredIntra16x16;
        d.layout = kLayoutIntra;
    }
    mb->predInfo->interParts.numParts = 0;
    StoreMbToCurrFrame(mb, md->srcLuma, md->srcChroma);
}

// Bit i set when 4x4 luma block i (luma4x4BlkIdx order) has levels; an 8x8 block's bit
// stands for its four.
uint32_t NonZeroLumaBlocks(const MacroBlock* mb) {
    const int16_t* levels = mb->residual->levels + kResidualLuma;
    const MacroBlockHeader& h = *mb->header;
    uint32_t flags = 0;
    for (int b = 0; b < 16; ++b) {
        if ((h.lumaCoded >> (b / 4) & 1) == 0) continue;
        // An 8x8 block's pattern bit is set only when it has levels.
        bool any = h.transformSize8x8 != 0;
        for (int i = 0; i < 16 && !any; ++i) any = levels[16 * b + i] != 0;
        if (any) flags |= 1u << b;
    }
    return flags;
}

// The QP of macroblock a: the picture's, or with per-macroblock adaptation the picture's moved
// by the macroblock's activity against the picture's average (a picture without activity
// figures has an average of 0).
int MacroblockQp(const InstanceCompStruct* c, const Frame* frame, uint32_t a) {
    const int qp = std::clamp<int>(c->pictureQp, 0, 51);
    if (!c->perMbQp) return qp;
    const VisualActivity& va = frame->visualActivity;
    const bool known = va.activity != nullptr && a < va.count;
    return AdjustMbQp(qp, known ? va.activity[a] : 0.0, known ? va.frameActivity : 0.0, va.scaleFactor);
}

// mb_qp_delta from the QP before (the previous macroblock's of the slice) to qp, within the
// syntax's -26..25: decoders take the sum modulo 52.
int8_t QpDelta(int qp, int before) {
    int d = qp - before;
    if (d > 25) d -= 52;
    if (d < -26) d += 52;
    return static_cast<int8_t>(d);
}

int CodeSlice(SliceJob* job, InstanceSliceComp* sc) {
    InstanceCompStruct* c = job->compressor;
    Frame* frame = c->currFrame;
    if (frame == nullptr || job->mbCount <= 0) return kErrParam;
    SeqParamSet& sps = c->sps;
    PicParamSet& pps = c->pps;
    const uint32_t sliceType = frame->sliceType;
    const uint32_t kind = SliceKind(sliceType);
    if (kind != kSliceI && kind != kSliceP && kind != kSliceB) return kErrParam;  // SP and SI slices are not coded
    const bool bipred = kind == kSliceB;
    const bool inter = kind == kSliceP || bipred;
    const int nalType = job->alpha ? 19 : frame->idrFlag ? 5 : 1;

    if (c->decodeComplexity) sc->complexity.Reset();
    BitStream& bs = sc->bitstream;
    InitBitStreamComp(job->buffer, job->bufferSize, &bs);
    const int sliceQp = MacroblockQp(c, frame, static_cast<uint32_t>(job->firstMb));

    int mode = c->deblockMode;
    if (mode > 1 && sliceQp < c->deblockQpThreshold) mode = 1;
    // The first slice of a substream is not filtered across its top edge: idc 2 (with the
    // offsets when the compressor's mode has them). A slice coded unfiltered stays so.
    const uint32_t substream = c->substreamMode ? static_cast<uint32_t>(job->firstMb) / c->substreamMbs : 0;
    if (c->substreamMode && mode != 1 &&
        static_cast<uint32_t>(job->firstMb) - substream * c->substreamMbs < static_cast<uint32_t>(c->widthInMbs))
        mode = c->deblockMode == 3 ? 4 : 2;

    SliceHeader sh;
    std::memset(&sh, 0, sizeof sh);
    sh.first_mb_in_slice = static_cast<uint32_t>(job->firstMb);
    sh.firstMbAddr = sh.first_mb_in_slice;
    sh.slice_type = sliceType;
    sh.pic_parameter_set_id = 0;
    sh.frame_num = static_cast<uint32_t>(frame->FrameNum) & (sps.MaxFrameNum - 1);
    if (nalType == 5) sh.idr_pic_id = frame->displayIndex & 3;
    // A field picture says which field it is; its order count is the field's own.
    const bool fieldPicture = sps.frame_mbs_only_flag == 0 && frame->fieldFlag != 0;
    sh.field_pic_flag = fieldPicture ? 1 : 0;
    sh.bottom_field_flag = fieldPicture && frame->pixels.parity ? 1 : 0;
    sh.pic_order_cnt_lsb = static_cast<uint32_t>(frame->PicOrderCnt) & (sps.MaxPicOrderCntLsb - 1);
    sh.slice_qp_delta = sliceQp - (26 + pps.pic_init_qp_minus26);
    // B slices: the picture's direct mode, or the compressor's when the picture leaves it
    // unset (0xFF).
    if (bipred)
        sh.direct_spatial_mv_pred_flag =
            frame->directSpatialMvPred == 0xFF ? c->defaultDirectSpatial : (frame->directSpatialMvPred != 0 ? 1 : 0);
    if (mode == 1 || mode == 2) {
        sh.disable_deblocking_filter_idc = static_cast<uint32_t>(mode);
    } else if (mode == 3 || mode == 4) {
        sh.disable_deblocking_filter_idc = mode == 3 ? 0 : 2;
        sh.slice_alpha_c0_offset_div2 = c->deblockAlpha;
        sh.slice_beta_offset_div2 = c->deblockBeta;
    }
    // The references: at most the active count of the parameters.
    BufMgtRefLists& lists = sc->lists;
    int status = BufMgtCompPerSlice(&sh, c->buffers, &lists);
    if (status != 0) return status;
    // Motion method 1: no more references than the fast analysis used (its largest index + 1).
    const FrameMotionInfo& fast = frame->motionInfo;
    const bool fastLimit = c->params.motionSearchMethod == 1 && fast.analyzed != 0;
    auto analysedLimit = [&](int32_t active, int32_t maxRefIdx) {
        return fastLimit ? std::min(active, std::max<int32_t>(maxRefIdx + 1, 1)) : active;
    };
    if (inter) {
        const int32_t active = analysedLimit(std::min<int32_t>(lists.numRefL0, c->params.activeRefCount), fast.maxRefIdxL0);
        if (active < 1 || lists.refPicList0[0] == nullptr) return kErrParam;
        lists.numRefL0 = active;
        sh.num_ref_idx_l0_active_minus1 = static_cast<uint32_t>(active - 1);
        sh.num_ref_idx_active_override_flag = sh.num_ref_idx_l0_active_minus1 != pps.num_ref_idx_l0_active_minus1;
    } else {
        lists.numRefL0 = 0;
    }
    if (bipred) {
        const int32_t active = analysedLimit(std::min<int32_t>(lists.numRefL1, c->params.activeRefCount), fast.maxRefIdxL1);
        if (active < 1 || lists.refPicList1[0] == nullptr) return kErrParam;
        lists.numRefL1 = active;
        sh.num_ref_idx_l1_active_minus1 = static_cast<uint32_t>(active - 1);
        if (sh.num_ref_idx_l1_active_minus1 != pps.num_ref_idx_l1_active_minus1) sh.num_ref_idx_active_override_flag = 1;
    } else {
        lists.numRefL1 = 0;
        lists.colocated = nullptr;
    }
    if (pps.num_slice_groups_minus1 > 0 || sps.mb_adaptive_frame_field_flag) return kErrParam;
    // An alpha picture's header takes the IDR form with its colour picture's: IDR only with it.
    if (job->alpha) sh.nal_unit_type = frame->idrFlag ? 5 : 1;
    status = PushSliceHeader(&sh, &sps, &pps, nalType, frame->referenceFlag ? 1 : 0, &bs);
    if (status != 0) return status;

    LoopFilterInfo* lf = c->loopFilter;
    Frame* refs0[16] = {};
    Frame* refs1[16] = {};
    for (int32_t k = 0; k < lists.numRefL0 && k < 16; ++k) refs0[k] = lists.refPicList0[k];
    for (int32_t k = 0; k < lists.numRefL1 && k < 16; ++k) refs1[k] = lists.refPicList1[k];
    status = LoopFilter_NoteSliceParameters(lf, static_cast<uint32_t>(job->sliceIndex), sliceType,
                                            sh.disable_deblocking_filter_idc, sh.slice_alpha_c0_offset_div2,
                                            sh.slice_beta_offset_div2, refs0, refs1);
    if (status != 0) return status;

    ModeDecision* md = &sc->modeDecision;
    std::memset(job->statistics, 0, sizeof job->statistics);
    // The slice lists: A (when it does not name every slice, inter slices are coded intra),
    // B (its slices all skipped), C (its slices' done flags, which cancel their refresh).
    unsigned skipOnly = frame->allSkip, intraOnly = frame->frameFlags;
    auto listed = [&](const InstanceCompStruct::SliceList& l, uint32_t* at) {
        const uint32_t count = std::min<uint32_t>(l.count, 8);
        for (uint32_t k = 0; k < count; ++k)
            if (l.firstMb[k] == sh.first_mb_in_slice) {
                if (at != nullptr) *at = k;
                return true;
            }
        return false;
    };
    const InstanceCompStruct::SliceList& listA = c->sliceLists[0];
    const InstanceCompStruct::SliceList& listB = c->sliceLists[1];
    InstanceCompStruct::SliceList& listC = c->sliceLists[2];
    if (kind != kSliceI) {
        if (listA.enable && listA.count > 0)
            intraOnly = c->substreamMode ? c->substreamListA[std::min<uint32_t>(substream, 3)]
                                         : listA.count != static_cast<uint32_t>(c->codedSliceCount) ? 1 : 0;
        if (listB.enable && listB.count > 0 && listed(listB, nullptr)) skipOnly = 1;
    }
    bool refreshCancelled = false;
    if (listC.enable && listC.count > 0) {
        // Only this slice writes the entries of its own first macroblock.
        for (uint32_t k = 0; k < std::min<uint32_t>(listC.count, 8); ++k)
            if (listC.firstMb[k] == sh.first_mb_in_slice) listC.done[k] = 1;
        refreshCancelled = listC.count < 8 && listed(listC, nullptr);
    }
    SetModeDecision_PerSlice(skipOnly, intraOnly, &pps, &sh, md);
    md->coarseMotion = c->analysedFrame == frame ? 1 : 0;
    md->classFrame = c->classified ? c->classFrame : nullptr;
    md->refreshMode = kind == kSliceP && !refreshCancelled ? c->intraRefreshMode : 0;
    md->refreshAddress = c->refreshAddress;
    md->refreshHalf = static_cast<uint32_t>(c->widthInMbs * c->heightInMbs) / 2;
    md->refreshList = c->refreshPositions;
    md->refreshCount = c->refreshPositions != nullptr ? c->refreshPositionCount : 0;
    for (int32_t k = 0; k < md->recordCount; ++k)
        md->records[k].header.secondChromaQpOffset = pps.second_chroma_qp_index_offset;

    const bool cabac = pps.entropy_coding_mode_flag != 0;
    if (cabac) {
        InitCABACCompEngine(sc->cabac, &bs);
        if (!InitCABACCompContext(sc->cabac, static_cast<int>(sliceType), sh.cabac_init_idc,
                                  static_cast<signed char>(sliceQp)))
            return kErrParam;
    }
    // The scaling lists after the fall-back rules, and the quantiser's weights from them (one
    // for both chroma components: the lists written are the same for Cb and Cr).
    {
        MacroBlock* mb = &sc->mb;
        mb->transform8x8Mode = pps.transform_8x8_mode_flag;
        SetScalingInfo_PerSlice(&sps, &pps, &sh, mb);
        std::memcpy(mb->weightsIntraChroma, mb->scalingLists4x4[1], 16);
        std::memcpy(mb->weightsInterLuma4x4, mb->scalingLists4x4[3], 16);
        std::memcpy(mb->weightsInterChroma, mb->scalingLists4x4[4], 16);
        std::memcpy(mb->weightsIntraLuma8x8, mb->scalingLists8x8[0], 64);
        std::memcpy(mb->weightsInterLuma8x8, mb->scalingLists8x8[1], 64);
        if (std::memcmp(mb->scalingLists4x4[1], mb->scalingLists4x4[2], 16) != 0 ||
            std::memcmp(mb->scalingLists4x4[4], mb->scalingLists4x4[5], 16) != 0)
            return kErrParam;
    }
    const bool chroma = sps.chroma_format_idc != 0;
    const uint32_t width = static_cast<uint32_t>(c->widthInMbs);
    const uint32_t first = static_cast<uint32_t>(job->firstMb);
    const uint32_t end = first + static_cast<uint32_t>(job->mbCount);
    sc->runningQp = static_cast<int8_t>(sliceQp);
    sc->skipRun = 0;
    DeblockQuantCache filterCache;
    SliceFilterHandOver handOver{first, &filterCache};
    // The coarse analysis may be running beside the slices: each macroblock waits for its record
    // (and so for its neighbours', which come before it in the slice).
    const moest::CoarseAnalysisFront* front =
        c->coarseFront != nullptr && c->coarseFront->RowCount() > 0 ? c->coarseFront : nullptr;
    for (uint32_t a = first; a < end; ++a) {
        if (front != nullptr) front->WaitFor(a);
        if (cabac && a != first) PushMbLayerCABAC_EOSFlag(sc->cabac, 0);
        MacroBlock* mb = &sc->mb;
        MacroBlockContext* own = &c->mbContexts[a];
        BiPartSrcDescriptor* parts = c->mbParts + 16 * static_cast<size_t>(a);
        MbCtxReset(cabac ? 1 : 0, own);
        InvalidateCABACSEInfo(&own->cabac);
        own->parts = own->cabac.parts = parts;
        own->mbAddr = a;
        std::memset(&sc->header, 0, sizeof sc->header);
        MacroBlockSetInAndOut(&sc->header, &sc->predInfo, own, &sc->residual, mb);
        const uint32_t x = a % width, y = a / width;
        // Neighbours are those of this slice only.
        auto inSlice = [&](bool exists, uint32_t n) { return exists && n >= first ? &c->mbContexts[n] : nullptr; };
        mb->mbX = x;
        mb->mbY = y;
        mb->mbRowForGrid = y;
        mb->currMbAddr = a;
        mb->picWidthInMbs = width;
        mb->sliceType = static_cast<uint8_t>(sliceType);
        // A field's macroblocks are field macroblocks: field scan, and the field contexts
        // of CABAC's significance maps; their prediction reads the reference fields' own lines.
        mb->fieldPicFlag = fieldPicture ? 1 : 0;
        mb->bottomFieldFlag = sh.bottom_field_flag ? 1 : 0;
        mb->mbFieldState = 0;
        mb->isCabac = cabac ? 1 : 0;
        mb->cabacEncoder = cabac ? sc->cabac : nullptr;
        mb->transform8x8Mode = pps.transform_8x8_mode_flag;
        mb->ctxA = inSlice(x > 0, a - 1);
        mb->ctxB = inSlice(y > 0, a - width);
        mb->ctxC = inSlice(y > 0 && x + 1 < width, a - width + 1);
        mb->ctxD = inSlice(y > 0 && x > 0, a - width - 1);
        mb->ctxPrev = a > first ? &c->mbContexts[a - 1] : nullptr;
        mb->currFrame = frame;
        mb->chosenLuma = &sc->chosenLuma;
        mb->currPoc = frame->PicOrderCnt;
        mb->refLists = &lists;
        mb->refPicList1 = lists.refPicList1;
        mb->numRefL0 = static_cast<uint32_t>(lists.numRefL0);
        mb->numRefL1 = static_cast<uint32_t>(lists.numRefL1);
        mb->colocatedFrameInfo = lists.colocated;
        mb->colocatedStructure = 0;
        mb->loopFilter = lf;
        // The pictures behind the reference indices, which the loop filter compares across
        // partition edges (two indices may name one picture, or two pictures one index in
        // different slices), and temporal direct prediction maps the co-located block's
        // reference back to list 0 by: the slice's lists, the same for each of its macroblocks.
        if (a == first) MapSliceReferencesToPictures(mb, &c->freeFrames);

        // Substreams: every vector keeps within the rows of the macroblock's own substream
        // (a whole-sample vertical component within them, any other, whose interpolation
        // reads round the block, four rows inside the top and six inside the bottom).
        mb->rowLimitOn = c->substreamMode;
        if (c->substreamMode) {
            const int top = static_cast<int>(a / c->substreamMbs * c->tileHeight);
            const int bottom = top + static_cast<int>(c->tileHeight);
            mb->fullPelRowMin = static_cast<int16_t>(top);
            mb->fullPelRowMax = static_cast<int16_t>(bottom - 1);
            mb->subPelRowMin = static_cast<int16_t>(top + 4);
            mb->subPelRowMax = static_cast<int16_t>(bottom - 6);
        }
        SaveOrigPixAndBitstreamState(&bs, mb, md);
        int qp = c->perMbQp ? MacroblockQp(c, frame, a) : sc->runningQp;
        // Past the slice's part of the picture's bit budget: the QP doubled, at most 51.
        if (job->bitShare >= 0 && job->bitsUsed > static_cast<uint64_t>(job->bitShare)) qp = std::min(2 * qp, 51);
        status = DecideMbMode(mb, md, qp, sc->skipRun);
        if (status != 0) return status;
        const uint8_t mbClass = mb->header->mbClass;
        const bool skipped = mbClass == kMbClassPSkip || mbClass == kMbClassBSkip;
        if (mbClass == kMbClassI) {
            status = FinishIntraMb(mb, md);
        } else {
            MbCompInterCopyFromSavedReconstructedPixels(mb);
        }
        if (status != 0) return status;
        // A macroblock that carries no mb_qp_delta (skipped, or without coded blocks and not
        // Intra_16x16) has the QP before it; its prediction alone rebuilt it. The others step
        // from that QP to their own.
        {
            MacroBlockHeader& h = *mb->header;
            const bool intra16x16 = mbClass == kMbClassI && h.mbTypeInClass != 0 && h.mbTypeInClass != kIPcmType;
            const bool carriesDelta = !skipped && (intra16x16 || h.lumaCoded != 0 || h.chromaCoded != 0);
            h.mbQpDelta = carriesDelta ? QpDelta(qp, sc->runningQp) : 0;
            if (!carriesDelta) h.qp = static_cast<uint8_t>(sc->runningQp);
        }
        // The skip element before the macroblock: mb_skip_flag, or the run that ends here.
        CABACSEInfo* skipCtx[4] = {mb->ctxA != nullptr ? &mb->ctxA->cabac : nullptr,
                                   mb->ctxB != nullptr ? &mb->ctxB->cabac : nullptr, &mb->ctx->cabac, nullptr};
        auto skipElement = [&](bool skip) {
            if (!inter) return;
            if (cabac) {
                PushMbLayerCABAC_SkipFlag(sc->cabac, skipCtx, static_cast<int>(sliceType), skip ? 1 : 0);
            } else if (!skip) {
                PushMbLayer_MbSkipRun(&bs, sc->skipRun);
            }
        };
        const uint64_t before = BitsWritten(mb, &bs);
        skipElement(skipped);
        int residualBits = 0;
        if (skipped) {
            ++sc->skipRun;
        } else {
            status = PushMbLayer_Macroblock(mb, &bs, 0, fieldPicture ? 0 : 1, &residualBits);
            if (status != 0) return status;
            if (BitsWritten(mb, &bs) - before > kMaxMbBits) {
                // Past the standard's bound: wind back and send the samples themselves.
                bs.cur = md->savedBitstream->cur;
                bs.cache = md->savedBitstream->cache;
                bs.bitPos = md->savedBitstream->bitPos;
                if (cabac) SaveCABACCompStates(&md->savedCabac, sc->cabac, &bs);
                MakeIPcm(mb, md, chroma);
                skipElement(false);
                status = PushMbLayer_Macroblock(mb, &bs, 0, fieldPicture ? 0 : 1, &residualBits);
                if (status != 0) return status;
            }
            sc->skipRun = 0;
        }
        if (bs.overflow) return kErrBufferFull;
        const uint64_t mbBits = BitsWritten(mb, &bs) - before;
        if (c->decodeComplexity) sc->complexity.AccumulateMbComplexity(mb, static_cast<uint32_t>(mbBits));
        job->bitsUsed += mbBits;
        // What the loop filter needs of the macroblock: an I_PCM one filters as QP 0 (and
        // leaves the QP before it to the next macroblock).
        MacroBlockHeader& h = *mb->header;
        const bool pcm = h.mbClass == kMbClassI && h.mbTypeInClass == kIPcmType;
        if (pcm) h.qp = static_cast<uint8_t>(sc->runningQp);
        sc->runningQp = static_cast<int8_t>(h.qp);
        const int lfQp = pcm ? 0 : h.qp;
        lf->sliceIndex[a] = static_cast<uint16_t>(job->sliceIndex);
        lf->qp[a] = static_cast<uint8_t>(lfQp);
        lf->qpCb[a] = static_cast<uint8_t>(ScaleInvGetQPcFromQPy(lfQp, pps.chroma_qp_index_offset));
        lf->qpCr[a] = static_cast<uint8_t>(ScaleInvGetQPcFromQPy(lfQp, pps.second_chroma_qp_index_offset));
        lf->transform8x8[a] = h.transformSize8x8;
        lf->fieldState[a] = 0;
        if (skipped) ++job->statistics[kSliceStatSkipped];
        if (h.mbClass == kMbClassI) ++job->statistics[kSliceStatIntra];
        job->statistics[kSliceStatQpSum] += static_cast<uint32_t>(h.qp);
        LoopFilter_NoteWhichSubblocksHaveNonZeroLumaResiduals(lf, x, y, skipped ? 0 : pcm ? 0xFFFFu : NonZeroLumaBlocks(mb));
        // The settled macroblock's context into the picture's, for its neighbours.
        MacroBlockContext* chosen = mb->ctx;
        if (chosen != own) {
            std::memcpy(parts, chosen->parts, 16 * sizeof *parts);
            *own = *chosen;
            own->parts = own->cabac.parts = parts;
        }
        own->mbAddr = a;
        // The motion store of the picture (the loop filter's and later pictures' view).
        FrameMotionVectorCache& motion = frame->motionVectorCache;
        if (motion.mbParts != nullptr && a < motion.numMbs) {
            const unsigned numParts = mb->predInfo->interParts.numParts;
            if (mb->header->mbClass != kMbClassI && numParts > 0) {
                if (motion.SetAsInter_Legacy(a, x, y, static_cast<unsigned>(sc->index), own->parts, numParts, lf->grid,
                                             0) == nullptr)
                    return kErrBufferFull;
            } else {
                motion.mbParts[a] = motion.sharedPtr[0];
            }
        }
        SliceFilterAfterMacroblock(c, frame, &handOver, a);
    }
    SliceFilterEndSlice(c, frame, &handOver, end);
    if (cabac) {
        PushMbLayerCABAC_EOSFlag(sc->cabac, 1);
        ReleaseCABACCompEngine(sc->cabac);
    } else if (sc->skipRun > 0) {
        PushMbLayer_MbSkipRun(&bs, sc->skipRun);
    }
    rbsp_slice_trailing_bits_push(&bs);
    if (bs.overflow) return kErrBufferFull;
    job->byteCount = static_cast<uint32_t>(bs.cur - bs.start);
    if (c->decodeComplexity) job->complexity = sc->complexity;
    return 0;
}

}  // namespace

void EncodeSlice(void* arg) {
    SliceJob* job = static_cast<SliceJob*>(arg);
    InstanceCompStruct* c = job->compressor;
    job->byteCount = 0;
    job->bitsUsed = 0;
    int32_t index = -1;
    InstanceSliceComp* sc = c->sliceThreads.GetUnusedInstance(&index);
    if (sc == nullptr) {
        job->status = kErrParam;
        return;
    }
    sc->index = index;
    job->status = CodeSlice(job, sc);
    if (job->status != 0) job->byteCount = 0;
    c->sliceThreads.ReleaseInstance(index);
}

}  // namespace h264
