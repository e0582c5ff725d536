/*
 * Decodes one slice per call on a worker thread, after its reference lists have been built on the
 * pushing thread. The header is parsed twice: SliceListsAtSetUp needs it for the lists, and
 * DecodeSlice parses it again into the workspace it has claimed. InitMBPtrDataPerSlice has to run
 * before BuildRefToCanonicalMap, which reads the lists, reference counts and colocated structure
 * it stored in the MacroBlock. The slices of a picture share the loop filter state, the workspace
 * table and the complexity totals; workspaceMutex guards the last two.
 */
#include "codecs/h264/decode/slice_job.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/h264/decode/header_wrappers.h"
#include "codecs/h264/decode/recon_stream.h"
#include "codecs/h264/decode/ref_lists.h"
#include "codecs/h264/decode/slice_loops.h"
#include "codecs/h264/inter/deblock.h"
#include "codecs/h264/inter/loop_filter.h"
#include "host/core/status.h"

namespace h264 {

namespace {

// Numbers a frame by its place in the pool plus one: slot 4 gives 5. 0 means no frame and 255
// means not in the pool, so callers must check the range before using the result as an index.
uint8_t CanonicalOf(const FreeFrameList* pool, const Frame* f) {
    if (f == nullptr) return 0;
    const uint32_t n = pool->frames != nullptr ? std::min(pool->frameCount, FreeFrameList::kMaxFrames) : 0;
    for (uint32_t j = 0; j < n; ++j)
        if (pool->frames[j] == f) return static_cast<uint8_t>(std::min<uint32_t>(j + 1, 255));
    return 255;
}

// Claims the first free workspace: its index, or -1.
int ClaimWorkspace(PictureLevelDeco* p) {
    int found = -1;
    // Finding and marking the slot happen under one lock, so two threads cannot take the same
    // workspace.
    MutexLock(p->workspaceMutex);
    for (int32_t i = 0; i < p->numSliceDecoders; ++i) {
        if (p->workspaceInUse[i] == 0) {
            p->workspaceInUse[i] = 1;
            found = i;
            break;
        }
    }
    MutexUnlock(p->workspaceMutex);
    return found;
}

void ReleaseWorkspace(PictureLevelDeco* p, int index) {
    MutexLock(p->workspaceMutex);
    p->workspaceInUse[index] = 0;
    MutexUnlock(p->workspaceMutex);
}

}  // namespace

std::atomic<bool> gAlwaysGeneralSliceLoop{false};

SliceLoopKind ChooseSliceLoop(const SliceHeader* sh, const SeqParamSet* sps, const PicParamSet* pps) {
    if (sh->field_pic_flag) return SliceLoopKind::kField;
    // Tested after the field check, so field slices keep their own loop even with the switch on.
    // Relaxed order is enough, as no other data is published through the flag.
    if (gAlwaysGeneralSliceLoop.load(std::memory_order_relaxed)) return SliceLoopKind::kGeneral;
    // The dedicated loops handle only CAVLC frame slices with at most one active reference per
    // list and without macroblock-adaptive field coding.
    if (pps->entropy_coding_mode_flag || sh->num_ref_idx_l0_active_minus1 > 0 ||
        sh->num_ref_idx_l1_active_minus1 > 0 || sps->mb_adaptive_frame_field_flag)
        return SliceLoopKind::kGeneral;
    switch (SliceKind(sh->slice_type)) {
        case kSliceB:
            return SliceLoopKind::kCavlcBipred;
        case kSliceP:
            return SliceLoopKind::kCavlcPred;
        // SP and SI slices would land here too, but DecodeSlice turns them away before it asks.
        default:
            return SliceLoopKind::kCavlcIntra;
    }
}

int InitMBPtrDataPerSlice(MacroBlock* mb, PictureLevelDeco* picture, BufMgtRefLists* refLists, Frame* frame,
                          const SeqParamSet* sps, const PicParamSet* pps, const SliceHeader* sh,
                          int32_t alphaMode, uint32_t isAux) {
    mb->loopFilter = picture->loopFilter;
    mb->colocatedFrameInfo = refLists->colocated;
    mb->refLists = refLists;
    mb->refPicList1 = refLists->refPicList1;
    const Frame* col = mb->colocatedFrameInfo;
    // 1 stands for a field slice whose colocated picture was coded as a frame, 2 for a frame slice
    // whose colocated picture was coded as a field, and 0 for equal structure or no colocated
    // picture. BuildRefToCanonicalMap adjusts its map by this value.
    if (sh->field_pic_flag)
        mb->colocatedStructure = col != nullptr && !col->pixels.codedAsField ? 1 : 0;
    else
        mb->colocatedStructure = col != nullptr && col->pixels.codedAsField ? 2 : 0;
    mb->sliceType = static_cast<uint8_t>(sh->slice_type);
    mb->fieldPicFlag = static_cast<uint8_t>(sh->field_pic_flag);
    mb->bottomFieldFlag = static_cast<uint8_t>(sh->bottom_field_flag);
    mb->mbFieldState = mb->inferredFieldState = 0;
    // An auxiliary slice uses no references, whatever the lists hold. For the others, a negative
    // count is raised to 0 first, as the cast would turn it into a huge one.
    const bool auxSlice = (alphaMode == 1 || alphaMode == 3) && isAux != 0;
    mb->numRefL0 = auxSlice ? 0 : static_cast<uint32_t>(std::max(refLists->numRefL0, 0));
    mb->numRefL1 = auxSlice ? 0 : static_cast<uint32_t>(std::max(refLists->numRefL1, 0));
    mb->isCabac = pps->entropy_coding_mode_flag == 1 ? 1 : 0;
    mb->picWidthInMbs = picture->widthInMbs;
    mb->currFrame = frame;
    MbPredInfo* pi = mb->predInfo;
    pi->direct8x8Inference = static_cast<uint8_t>(sps->direct_8x8_inference_flag);
    pi->chromaFormatIdc = static_cast<uint8_t>(sps->chroma_format_idc);
    pi->constrainedIntraPred = static_cast<uint8_t>(pps->constrained_intra_pred_flag);
    pi->directSpatial = static_cast<uint8_t>(sh->direct_spatial_mv_pred_flag);
    pi->numRefIdxL0ActiveMinus1 = static_cast<uint8_t>(sh->num_ref_idx_l0_active_minus1);
    pi->numRefIdxL1ActiveMinus1 = static_cast<uint8_t>(sh->num_ref_idx_l1_active_minus1);
    mb->currPoc = frame->PicOrderCnt;
    SetWPPredInfo_PerSlice(pps, sh, mb);
    mb->header->chromaQpOffset = static_cast<int8_t>(pps->chroma_qp_index_offset);
    mb->header->secondChromaQpOffset = static_cast<int8_t>(pps->second_chroma_qp_index_offset);
    mb->transform8x8Mode = static_cast<uint8_t>(pps->transform_8x8_mode_flag);
    mb->mbaffFrame = sps->mb_adaptive_frame_field_flag && !sh->field_pic_flag ? 1 : 0;
    SetScalingInfo_PerSlice(sps, pps, sh, mb);
    if (mb->isCabac) {
        mb->keepCabacInfo = 0;
        // Only a CABAC slice needs the decoder record, so a CAVLC slice passes with a null
        // pointer.
        if (mb->cabacDecoder == nullptr) return kErrMemFull;
    }
    return 0;
}

// Translates between a slice's reference indices, which depend on its list order, and pool-based
// numbers, which do not. refToCanonical holds 33 entries per list, the last of them 0, so index 2
// of list 1 is at 35. The reverse maps exist for list 0 only.
void BuildRefToCanonicalMap(MacroBlock* mb, const FreeFrameList* pool) {
    const BufMgtRefLists* lists = mb->refLists;
    // The cap at 32 keeps the indices clear of the closing entry of each list.
    const uint32_t n[2] = {std::min<uint32_t>(mb->numRefL0, 32), std::min<uint32_t>(mb->numRefL1, 32)};
    for (int L = 0; L < 2; ++L) {
        Frame* const* list = L == 0 ? lists->refPicList0 : lists->refPicList1;
        mb->refToCanonical[33 * L + 32] = 0;
        for (uint32_t i = 0; i < n[L]; ++i)
            mb->refToCanonical[33 * L + i] = CanonicalOf(pool, list[i]);
    }
    const uint32_t n0 = n[0];
    for (int c = 0; c <= 40; ++c) {
        mb->canonicalToRefL0[c] = kRefIdxNone;
        // The lowest index wins when a frame is listed twice: for the list A, B, A with A in pool
        // slot 0, entry 1 becomes 0. Frames outside the pool have number 255 and match nothing
        // here.
        for (uint32_t i = 0; i < n0; ++i) {
            if (mb->refToCanonical[i] == c) {
                mb->canonicalToRefL0[c] = static_cast<uint8_t>(i);
                break;
            }
        }
    }
    mb->canonicalFrames[0] = nullptr;
    for (uint32_t j = 0; j < 40; ++j)
        mb->canonicalFrames[j + 1] =
            pool->frames != nullptr && j < pool->frameCount ? pool->frames[j] : nullptr;
    mb->canonicalToRefL0Frame[0] = mb->canonicalToRefL0Field[0] = kRefIdxNone;
    for (int c = 1; c <= 40; ++c)
        mb->canonicalToRefL0Frame[c] = mb->canonicalToRefL0Field[c] = mb->canonicalToRefL0[c];
    // Adds the other field of each reference to the map for the current structure, overwriting the
    // copy made above. If both fields of a pair are listed, at 0 and 1, each field ends up with
    // the index of the other.
    uint8_t* partnerMap = mb->fieldPicFlag ? mb->canonicalToRefL0Field : mb->canonicalToRefL0Frame;
    for (uint32_t i = 0; i < n0; ++i) {
        const Frame* f = lists->refPicList0[i];
        if (f == nullptr || f->partner == nullptr) continue;
        const uint8_t c = CanonicalOf(pool, f->partner);
        // Also filters out 255, which would write past the end of the map.
        if (c > 40) continue;
        partnerMap[c] = static_cast<uint8_t>(i);
    }
    // The colocated frame's references name whole frames, while this slice refers to fields. A
    // reference of the opposite parity therefore takes over the index of its partner, so both lead
    // to the field of the current parity. If the partner is not listed, kRefIdxNone is copied.
    if (mb->colocatedStructure == 1) {
        for (uint32_t i = 0; i < n0; ++i) {
            const Frame* f = lists->refPicList0[i];
            if (f == nullptr || f->partner == nullptr || f->pixels.parity == mb->bottomFieldFlag) continue;
            const uint8_t own = mb->refToCanonical[i], other = CanonicalOf(pool, f->partner);
            if (own > 40 || other > 40) continue;
            mb->canonicalToRefL0[own] = mb->canonicalToRefL0[other];
        }
    } else if (mb->colocatedStructure == 2) {
        // References of the colocated field must lead to the frame that contains them. If entry 3
        // is a frame with its fields in pool slots 6 and 7, found through slot 6, both numbers 7
        // and 8 map to 3.
        for (uint32_t i = 0; i < n0; ++i) {
            const Frame* f = lists->refPicList0[i];
            if (f == nullptr || f->partner == nullptr) continue;
            const uint8_t other = CanonicalOf(pool, f->partner);
            if (other > 40) continue;
            mb->canonicalToRefL0[other] = static_cast<uint8_t>(i);
        }
    }
}

// Starts the average just below the threshold: 26 gives 26 * 63 >> 6 = 25. A slice that adds no
// macroblocks of its own therefore falls under the rule, and the count is not zero when the
// average is taken.
void SeedSliceRecord(LoopFilterSliceParams* record, uint32_t threshold) {
    record->mbCount = 1;
    record->qpSum = (threshold * 63) >> 6;
}

void ApplyLowQpDeblockingRule(LoopFilterSliceParams* record, uint32_t threshold, uint32_t nalRefIdc) {
    // A threshold of 0 turns the rule off. Reference slices are exempt, since later pictures
    // predict from their filtered samples.
    if (threshold == 0 || nalRefIdc != 0 || record->filterControl == 1) return;
    // The division rounds down. With threshold 26, the seed of 25 and macroblocks of QP 20 and 24
    // give 69 / 3 = 23, so filtering is switched off.
    const uint32_t average = record->mbCount != 0 ? record->qpSum / record->mbCount : 0;
    record->filterControl = average < threshold ? 1 : 0;
}

void SliceListsAtSetUp(SliceJob* job) {
    PictureLevelDeco* picture = job->picture;
    job->listsStatus = 0;
    // Cleared before anything can fail, so an early return leaves empty lists with status 0.
    std::memset(job->lists, 0, sizeof *job->lists);
    auto sh = std::make_unique<SliceHeader>();
    BitStream bs;
    InitBitStreamDeco(job->nalData, job->nalSize, &bs);
    // The parsing arguments match those in DecodeSlice, so both passes read the header alike.
    const bool overrideDeblock = picture->loopFilter->deblockInPost != 0;
    const int32_t alphaMode = job->alphaMode;
    uint32_t isAux = 0;
    int status;
    if (alphaMode == 1 || alphaMode == 3) {
        uint32_t primaryIsIdr = picture->primaryIsIdr;
        status = PullSliceHeader(&bs, picture->paramSets, sh.get(), alphaMode, &isAux, 0, &primaryIsIdr,
                                 overrideDeblock, nullptr);
    } else {
        status = PullSliceHeader(&bs, picture->paramSets, sh.get(), 0, nullptr, 0, nullptr, overrideDeblock,
                                 nullptr);
    }
    // No status is recorded on these early returns: DecodeSlice parses the same data and stops at
    // the same check before it looks at the lists.
    if (status != 0 || (alphaMode == 1 && isAux == 0)) return;
    PicParamSet* pps = nullptr;
    SeqParamSet* sps = nullptr;
    if (FindPPS_ByID(picture->paramSets, static_cast<int>(sh->pic_parameter_set_id), &pps) != 0 ||
        FindSPS_ByID(picture->paramSets, pps->seq_parameter_set_id, &sps) != 0)
        return;
    job->listsStatus = BufMgtDecoPerSlice(sh.get(), &job->instance->bufMgt, job->lists, picture->currFrame);
}

void DecodeSlice(void* arg) {
    SliceJob* job = static_cast<SliceJob*>(arg);
    PictureLevelDeco* picture = job->picture;
    InstanceDecoStruct* instance = job->instance;
    LoopFilterInfo* lf = picture->loopFilter;
    Frame* frame = picture->currFrame;

    const int wsIndex = ClaimWorkspace(picture);
    // A job that gets no workspace still has to report its end to the board, as the helpers leave
    // only when all slices have ended.
    if (wsIndex < 0) {
        job->status = kErrH264Invalid;
        if (picture->reconBoard != nullptr) ReconBoardSliceEnded(picture->reconBoard);
        return;
    }
    InstanceSliceDeco* w = picture->sliceDecoders[wsIndex];
    int status = 0;
    const int32_t alphaMode = job->alphaMode;
    const bool alpha = alphaMode == 1 || alphaMode == 3;
    uint32_t isAux = 0;
    // The single-pass loop lets each failure break to the common exit below, which releases the
    // workspace and stores the status.
    do {
        InitBitStreamDeco(job->nalData, job->nalSize, &w->bs);
        if (picture->measureComplexity) {
            w->complexity.Reset();
            w->complexity.SetFrameBits(job->nalSize * 8);
        }
        const uint64_t headerStart = BitStreamPosition(&w->bs);
        const bool overrideDeblock = lf->deblockInPost != 0;
        if (alpha) {
            // The parser receives a pointer, so it gets a local copy instead of the field shared
            // by the picture's slices.
            uint32_t primaryIsIdr = picture->primaryIsIdr;
            status = PullSliceHeader(&w->bs, picture->paramSets, &w->sh, alphaMode, &isAux, 0, &primaryIsIdr,
                                     overrideDeblock, nullptr);
        } else {
            status = PullSliceHeader(&w->bs, picture->paramSets, &w->sh, 0, nullptr, 0, nullptr,
                                     overrideDeblock, nullptr);
        }
        if (status != 0) break;
        // Leaves with status 0: a primary slice is skipped here, not failed.
        if (alphaMode == 1 && isAux == 0) break;  // not decoded
        if (picture->measureComplexity)
            w->complexity.AccumulateHeaderBits(
                static_cast<uint32_t>(BitStreamPosition(&w->bs) - headerStart));
        PicParamSet* pps = nullptr;
        SeqParamSet* sps = nullptr;
        if ((status = FindPPS_ByID(picture->paramSets, static_cast<int>(w->sh.pic_parameter_set_id), &pps)) !=
            0)
            break;
        if ((status = FindSPS_ByID(picture->paramSets, pps->seq_parameter_set_id, &sps)) != 0) break;
        // Checked after the header and parameter sets, so their errors are reported first.
        if ((status = job->listsStatus) != 0) break;
        // The MacroBlock keeps a pointer to this copy, which belongs to the workspace and stays
        // valid while it is claimed.
        w->refLists = *job->lists;
        w->context.parts = w->descriptors;
        // Connects the MacroBlock to the workspace's records. InitMBPtrDataPerSlice writes through
        // its header and predInfo pointers and tests cabacDecoder, so these must be set before
        // that call.
        MacroBlockSetInAndOut(&w->header, &w->predInfo, &w->context, &w->residual, &w->mb);
        w->mb.residualOut = w->residualOut;
        w->mb.cabacDecoder = w->cabac;
        if ((status = InitMBPtrDataPerSlice(&w->mb, picture, &w->refLists, frame, sps, pps, &w->sh, alphaMode,
                                            isAux)) != 0)
            break;
        BuildRefToCanonicalMap(&w->mb, job->pool != nullptr ? job->pool : &instance->framePool);
        if ((status = LoopFilter_NoteSliceParameters(
                 lf, job->sliceIndex, w->sh.slice_type, w->sh.disable_deblocking_filter_idc,
                 w->sh.slice_alpha_c0_offset_div2, w->sh.slice_beta_offset_div2, w->refLists.refPicList0,
                 w->refLists.refPicList1)) != 0)
            break;
        // A failure above this point leaves firstMb at its starting value.
        job->firstMb = static_cast<int32_t>(w->sh.firstMbAddr);
        const uint32_t kind = SliceKind(w->sh.slice_type);
        // Rejected before a loop is chosen, because ChooseSliceLoop could otherwise send these to
        // the intra loop.
        if (kind == kSliceSP || kind == kSliceSI) {
            status = kErrH264Invalid;
            break;
        }
        SliceLoopFn loop = nullptr;
        switch (ChooseSliceLoop(&w->sh, sps, pps)) {
            case SliceLoopKind::kField:
                loop = DecodeSliceBody_FieldPic;
                break;
            case SliceLoopKind::kGeneral:
                loop = DecodeSliceBody;
                break;
            case SliceLoopKind::kCavlcBipred:
                loop = DecodeSliceBody_Frame_CAVLC_BipredSlice;
                break;
            case SliceLoopKind::kCavlcPred:
                loop = DecodeSliceBody_Frame_CAVLC_PredSlice;
                break;
            // The intra function takes one argument fewer and does not fit SliceLoopFn, so loop
            // stays null and the call is made separately below.
            case SliceLoopKind::kCavlcIntra:
                break;
        }
        if (loop != nullptr) {
            status = loop(picture, sps, pps, w, job->sliceIndex, static_cast<uint32_t>(wsIndex), &job->lastMb,
                          &job->refreshed, &job->skippedAll, alphaMode, isAux, 0);
        } else {
            status = DecodeSliceBody_Frame_CAVLC_IntraSlice(
                picture, sps, pps, w, job->sliceIndex, static_cast<uint32_t>(wsIndex), &job->lastMb,
                &job->refreshed, &job->skippedAll, alphaMode, isAux);
        }
        if (status != 0) break;

        // Settled before the remaining macroblocks are marked decoded, because from then on other
        // threads may filter them and read filterControl.
        ApplyLowQpDeblockingRule(&lf->slices[job->sliceIndex], picture->deblockSkipQpThreshold,
                                 w->sh.nal_ref_idc);
        // Skips the part the loop has already handed over. With firstMb 40, handedEnd 80 and
        // lastMb 119, macroblocks 80 to 119 are marked; with handedEnd 120 nothing is left. A
        // lastMb of -1 marks nothing.
        const uint32_t unmarked =
            std::max(static_cast<uint32_t>(job->firstMb), lf->slices[job->sliceIndex].handedEnd);
        if (job->lastMb >= 0 && static_cast<uint32_t>(job->lastMb) + 1 > unmarked)
            LoopFilter_SetProgress(lf, unmarked, static_cast<uint32_t>(job->lastMb), kLfDecoded);
        // While slices still wait for a thread, this one takes its share of the filter's rows
        // and goes on to the next slice; the threads without a slice left drain what is ready.
        if (picture->batch != nullptr && ThreadedBatchHasJobsLeft(picture->batch)) {
            DeblockQuantCache quantCache;
            status = LoopFilter_ProcessTasks(lf, &frame->pixels, &frame->motionVectorCache, alphaMode, isAux,
                                             &quantCache);
        } else {
            status =
                LF_Threading2_ProcessTasks(lf, &frame->pixels, &frame->motionVectorCache, alphaMode, isAux);
        }
    } while (false);

    // The totals are added while the workspace is still claimed, since the next slice to claim it
    // resets these numbers. Slices that failed are added as well.
    if (picture->measureComplexity) {
        MutexLock(picture->workspaceMutex);
        picture->complexity.Add(&w->complexity);
        MutexUnlock(picture->workspaceMutex);
    }
    ReleaseWorkspace(picture, wsIndex);
    // Stored before the board is told, so that a thread released by that call finds the status in
    // place.
    job->status = status;
    // The helpers of the picture's batch leave once every slice has ended.
    if (picture->reconBoard != nullptr) ReconBoardSliceEnded(picture->reconBoard);
}

}  // namespace h264
