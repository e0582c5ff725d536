/*
 * Prepares a sample's NAL units and decodes one picture from them.
 * DehackCompressedDataAndParamSets first walks the unit table, feeding parameter sets to the
 * decoder and trimming the table. DecodePicture then checks the first slice header against the
 * allocated geometry, obtains a frame, sets up the filter and builds the slices' reference lists.
 * DecodePictureAfterSetUp runs the slice jobs, conceals what they left undone, filters and
 * reports. It runs either on the calling thread, with marking and recycling at its end, or on a
 * frame thread, in which case marking and recycling happen at set-up and the frames it reads are
 * held until it finishes.
 */
#include "codecs/h264/decode/picture_decode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_threads.h"
#include "codecs/h264/decode/header_wrappers.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/decode/picture_output.h"
#include "codecs/h264/decode/recon_stream.h"
#include "codecs/h264/decode/ref_marking.h"
#include "codecs/h264/decode/slice_job.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/inter/loop_filter.h"
#include "host/core/status.h"

namespace h264 {

namespace {

// Shared by all decoder instances in the process, hence atomic: the frame numbers run on across
// instances and the header is printed once.
std::atomic<uint32_t> gStatisticsFrames{0};
std::atomic<bool> gStatisticsHeaderPrinted{false};

// Takes coded slices of non-IDR (1) and IDR (5) pictures. Data partitions, types 2 to 4, do not
// count as slices here.
bool IsSliceType(unsigned type) {
    return type == 1 || type == 5;
}

// Adds modulo 2^32 and ignores byte order, so equal sums suggest equal parameter sets but do not
// prove it.
uint32_t ByteSum(const uint8_t* p, uint32_t n) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

// Reduces the table to the slices to be decoded. Parameter sets and SEI are parsed into ps as they
// are met, in stream order, since a slice header can only be read with the sets before it; their
// entries are then dropped.
int FilteringWalk(CompressedData* t, ParameterSets* ps, int32_t alphaMode, int32_t auxSelect) {
    t->checkWord = 0;
    t->fieldPicture = 1;
    int status = 0;
    bool spsMet = false, intraSeen = false;
    uint32_t primaryIdr = 0;
    const bool alpha = alphaMode == 1 || alphaMode == 3;
    // nalCount can exceed what the arrays hold, so the capacity bounds both loops.
    const int32_t n = std::min(t->nalCount, t->nalCapacity);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* p = t->nalPointers[i];
        const uint32_t size = t->nalSizes[i];
        if (p == nullptr || size == 0) {
            t->nalPointers[i] = nullptr;
            t->nalSizes[i] = 0;
            continue;
        }
        const unsigned type = p[0] & 31u;
        // With alpha and auxSelect set, only auxiliary slices (type 19) are kept; otherwise only
        // primary ones.
        const bool decoded = alpha && auxSelect != 0 ? type == 19 : IsSliceType(type);
        // Noted even when the primary slices themselves are dropped, because the auxiliary headers
        // that follow need it.
        if (type == 5) primaryIdr = 1;
        bool keep = false;
        if (decoded) {
            // Read before this slice's header is parsed, so it tells only of what earlier units
            // established.
            const bool knownBefore = ps->activeSpsIdSet != 0;
            auto sh = std::make_unique<SliceHeader>();
            if (type == 19) {
                // An auxiliary slice's header has the IDR form when its primary picture (whose units
                // come first) is an IDR picture, as the slice jobs read it.
                BitStream bs;
                InitBitStreamDeco(p, size, &bs);
                uint32_t idr = primaryIdr;
                status = PullSliceHeader(&bs, ps, sh.get(), alphaMode, nullptr, 0, &idr, false, nullptr);
            } else {
                status = DecodeSliceHeader(p, size, ps, sh.get(), alpha ? alphaMode : 0, false);
            }
            if (status == 0 && SliceKind(sh->slice_type) == kSliceI) intraSeen = true;
            keep = spsMet || knownBefore || intraSeen;
        } else if (type == 7) {
            status = DecodeSeqParamSet(p, size, ps, nullptr);
            spsMet = true;
        } else if (type == 13) {
            status = DecodeSeqParamSetExtension(p, size, ps);
        } else if (type == 8) {
            t->checkWord += static_cast<int32_t>(ByteSum(p, size));
            status = DecodePicParamSet(p, size, ps, nullptr);
        } else if (type == 6) {
            if (const int r = DecodeSEI_NALU(p, size, ps, nullptr)) return r;
        }
        if (!keep) {
            t->nalPointers[i] = nullptr;
            t->nalSizes[i] = 0;
        }
    }
    // Closes the gaps in place. The write index never passes the read index, so no entry is lost:
    // PPS, slice, slice becomes two slices at 0 and 1 with nalCount 2. Only pointers and sizes
    // move, not the bytes.
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (t->nalPointers[i] == nullptr || t->nalSizes[i] == 0) continue;
        t->nalPointers[kept] = t->nalPointers[i];
        t->nalSizes[kept] = t->nalSizes[i];
        ++kept;
    }
    t->nalCount = kept;
    // Only -1 selects this walk, so a further call on the same table takes CharacterisationWalk.
    t->walkForm = 0;
    return status;
}

// Whether a slice is one a simple field pair may hold.
bool SimpleSlice(const SliceHeader& sh, const ParameterSets* ps) {
    // Finds the sets by id rather than by position. The loops do not stop at a match, so the last
    // entry with the id counts; a slice whose sets are not found is not simple.
    const PicParamSet* pps = nullptr;
    for (int32_t i = 0; i < ps->ppsCount; ++i)
        if (ps->ppsList[i].pic_parameter_set_id == static_cast<int32_t>(sh.pic_parameter_set_id))
            pps = &ps->ppsList[i];
    const SeqParamSet* sps = nullptr;
    if (pps != nullptr)
        for (int32_t i = 0; i < ps->spsCount; ++i)
            if (ps->spsList[i].seq_parameter_set_id == pps->seq_parameter_set_id) sps = &ps->spsList[i];
    if (pps == nullptr || sps == nullptr) return false;
    const uint32_t kind = SliceKind(sh.slice_type);
    if (pps->entropy_coding_mode_flag != 1) return false;
    if (sh.ref_pic_list_reordering_flag_l0 || sh.ref_pic_list_reordering_flag_l1) return false;
    if (sh.adaptive_ref_pic_marking_mode_flag) return false;
    if (sps->num_ref_frames < 2) return false;
    if (sh.weightedPredInUse) return false;
    // The field holds the count less one, so a slice with one or two list 0 references passes and
    // one with three does not.
    if (sh.num_ref_idx_l0_active_minus1 > 1) return false;
    // A B slice must in addition belong to a non-reference picture and use at most two list 1
    // references.
    if (kind == kSliceB && (sh.nal_ref_idc != 0 || sh.num_ref_idx_l1_active_minus1 > 1)) return false;
    return true;
}

// Finds out whether the units form a frame or a field pair, and cuts nalCount down to the first
// field when a second one follows. checkWord stays 0 only for two fields of one simple slice each
// whose PPS bytes sum alike; otherwise it ends as -1. For SPS, PPS, top slice, PPS, bottom slice,
// lastFirst is 2, so nalCount and firstFieldNalCount become 3 while characterisedCount keeps 5.
int CharacterisationWalk(CompressedData* t, ParameterSets* ps, int32_t alphaMode) {
    t->checkWord = 0;
    t->fieldPicture = 1;
    t->characterisedCount = t->nalCount;
    t->firstFieldNalCount = -1;
    const int32_t n = std::min(t->nalCount, t->nalCapacity);
    if (n <= 0) {
        t->checkWord = -1;
        return 0;
    }
    int status = 0;
    auto sh = std::make_unique<SliceHeader>();
    for (int pass = 0; pass < 2; ++pass) {
        const bool strict = pass == 0;
        bool abandoned = false, seenIntra = false, haveFirstParity = false;
        uint32_t firstParity = 0, prevRefIdc = 0;
        bool havePrev = false;
        uint32_t runningSum = 0, referenceSum = 0;
        int32_t lastFirst = -1, firstCount = 0, secondCount = 0;
        // A strict pass that was abandoned may have left its verdict here, so each pass starts
        // afresh.
        t->checkWord = 0;
        t->fieldPicture = 1;
        for (int32_t i = 0; i < n && !abandoned; ++i) {
            uint8_t* p = t->nalPointers[i];
            const uint32_t size = t->nalSizes[i];
            if (p == nullptr || size == 0) continue;
            const unsigned type = p[0] & 31u;
            if (type == 7) {
                status = DecodeSeqParamSet(p, size, ps, nullptr);
                continue;
            }
            if (type == 8) {
                runningSum += ByteSum(p, size);
                status = DecodePicParamSet(p, size, ps, nullptr);
                continue;
            }
            if (!IsSliceType(type)) continue;
            status = DecodeSliceHeader(p, size, ps, sh.get(), alphaMode, false);
            if (strict) {
                if (status != 0 || (havePrev && sh->nal_ref_idc != prevRefIdc)) {
                    abandoned = true;
                    break;
                }
            } else {
                if (status != 0) continue;
                if (!seenIntra && SliceKind(sh->slice_type) != kSliceI) continue;
                seenIntra = true;
            }
            havePrev = true;
            prevRefIdc = sh->nal_ref_idc;
            // One slice that is not simple settles checkWord for the pass; nothing later in the
            // pass sets it back to 0.
            if (!SimpleSlice(*sh, ps)) t->checkWord = -1;
            if (!sh->field_pic_flag) {
                t->fieldPicture = 0;
                t->sliceType = static_cast<int32_t>(sh->slice_type);
                t->isReference = sh->nal_ref_idc != 0 ? 1 : 0;
                continue;
            }
            // The first field slice decides which parity is the first field. The PPS bytes summed
            // so far become the reference, and the sum restarts for the second field.
            if (!haveFirstParity) {
                haveFirstParity = true;
                firstParity = sh->bottom_field_flag;
                referenceSum = runningSum;
                runningSum = 0;
            }
            if (sh->bottom_field_flag == firstParity) {
                ++firstCount;
                t->isReference = sh->nal_ref_idc != 0 ? 1 : 0;
                t->sliceType = static_cast<int32_t>(sh->slice_type);
                // The table is later cut just after this unit, so parameter sets between the two
                // fields fall outside the first field's count.
                lastFirst = i;
            } else {
                ++secondCount;
                if (runningSum != referenceSum) t->checkWord = -1;
            }
        }
        if (strict && abandoned) continue;
        if (secondCount > 0) {
            t->firstFieldNalCount = lastFirst + 1;
            t->nalCount = lastFirst + 1;
        }
        // Frame slices raise neither count, so a frame picture gets -1 here too.
        if (firstCount != 1 || secondCount != 1) t->checkWord = -1;
        break;
    }
    return status;
}

// Conceals raster macroblocks first .. last of a frame picture, or of the field being
// decoded, from source (grey without one).
void ConcealRaster(FramePixels* d, const FramePixels* s, uint32_t first, uint32_t last, uint32_t widthInMbs,
                   bool field, uint32_t bottom) {
    // The source is read with the destination's strides, so both pictures must have the same
    // layout.
    const ptrdiff_t ls = d->lumaStride, cs = d->chromaStride;
    for (uint32_t mb = first; mb <= last; ++mb) {
        // For macroblock 121 at width 120, x and y are both 16. In a bottom field its first luma
        // row is then 2 * 16 + 1 = 33 and its first chroma row 2 * 8 + 1 = 17, since the fields'
        // rows alternate in the frame.
        const uint32_t x = (mb % widthInMbs) * 16, y = (mb / widthInMbs) * 16;
        if (static_cast<int32_t>(x + 16) > d->width16) continue;
        for (int r = 0; r < 16; ++r) {
            const ptrdiff_t row = field ? 2 * (y + r) + bottom : y + r;
            uint8_t* dst = d->lumaOrigin + row * ls + x;
            if (s != nullptr)
                std::memcpy(dst, s->lumaOrigin + row * ls + x, 16);
            else
                std::memset(dst, 128, 16);
        }
        // Chroma has half the rows but the same 16 bytes per row at the same offset x as luma. The
        // value 128 is neutral, so without a source the block comes out grey.
        for (int r = 0; r < 8; ++r) {
            const ptrdiff_t row = field ? 2 * (y / 2 + r) + bottom : y / 2 + r;
            uint8_t* dst = d->chromaOrigin + row * cs + x;
            if (s != nullptr)
                std::memcpy(dst, s->chromaOrigin + row * cs + x, 16);
            else
                std::memset(dst, 128, 16);
        }
    }
}

// A run of macroblock addresses with both ends included.
struct Range {
    uint32_t s, e;
};

}  // namespace

// Called with true before a picture decodes on the calling thread and with false once its rows are
// complete. Pictures on frame threads do not call it.
std::atomic<PictureRowsHook> gPictureRowsHook{nullptr};

// A walkForm of -1 asks for the filtering walk, which resets it to 0; other values get the
// characterisation.
int DehackCompressedDataAndParamSets(CompressedData* table, ParameterSets* ps, int32_t alphaMode,
                                     int32_t auxSelect) {
    if (table->walkForm == -1) return FilteringWalk(table, ps, alphaMode, auxSelect);
    return CharacterisationWalk(table, ps, alphaMode);
}

int DecoPushCompressedData(uint8_t* const* nalPointers, const uint32_t* nalSizes, int32_t nalCount,
                           int32_t pictureTag, DecompressorUsageType usage, PictureLevelDeco* picture,
                           InstanceDecoStruct* instance, uint32_t* fieldPicOut, int32_t alphaMode,
                           int32_t auxSelect, int32_t ppRequested, int32_t ppDeblockInPost, int32_t ppVariant,
                           int32_t playbackRate) {
    // An empty push is a success that leaves the picture state, alphaMode included, as it was.
    if (nalCount <= 0) return 0;
    picture->alphaMode = static_cast<uint32_t>(alphaMode);
    return DecodePicture(nalPointers, nalSizes, nalCount, pictureTag, usage, picture, instance, fieldPicOut,
                         alphaMode, auxSelect, ppRequested, ppDeblockInPost, ppVariant, playbackRate);
}

uint32_t DecodeStatisticsFrameCount() {
    return gStatisticsFrames.load();
}

namespace {

// Whether a picture may be decoded on a frame thread, by what the push asks for (the stream's kind and
// the picture's header are looked at later).
bool FrameThreadable(const InstanceDecoStruct* instance, const PictureLevelDeco* picture, int32_t alphaMode,
                     int32_t ppRequested, DecompressorUsageType usage) {
    // A picture on a frame thread decodes into its context's own picture state, while the report
    // getters read the instance's. Reports, complexity measurement, post-processing, alpha and a
    // filter that writes to a destination therefore keep the picture on the calling thread.
    const LoopFilterInfo* lf = picture->loopFilter;
    return instance->frameThreads != nullptr && instance->framePool.kind == 1 && alphaMode == 0 &&
           ppRequested == 0 && usage != kUsageNoPixels && !picture->measureComplexity &&
           !picture->reportRefreshedSlices && !picture->reportSkippedSlices && !lf->destinationFromFrame &&
           lf->destination == nullptr && lf->destinationRowBytes <= 0;
}

// The marking and recycling after a picture (or at its set-up when it decodes on a frame thread): the
// status of the marking or of the recycling.
int MarkAndRecycle(PictureWork* w) {
    InstanceDecoStruct* instance = w->instance;
    Frame* frame = w->frame;
    PictureLevelDeco* picture = w->picture;
    // From here on this picture is the source for concealment. DecodePicture picks the source of a
    // threaded picture before calling this, or the picture would conceal from itself.
    if (frame->referenceFlag) instance->concealSource = frame;
    IDR_GOP* gop = instance->bufMgt.currentGop;
    int markStatus = 0;
    if (gop != nullptr && gop->adaptive_ref_pic_marking_mode_flag)
        markStatus = processMmco(&gop->marking, w->first.frame_num, w->sps, &instance->bufMgt, frame);
    {
        PictureBufferLock lock(instance->bufMgt.lock);
        if (w->alpha && w->firstIsAux) frame->referenceFlag = 0;
        // A threaded picture has no pixels yet at this point; it publishes its rows at the end of
        // DecodePictureAfterSetUp. Its reconstructed flag is nevertheless set now, so whoever
        // reads its pixels must wait for the rows, as concealment does with FrameAwaitFinalRow.
        if (!w->threaded) FramePublishFilteredRows(frame, picture->heightInMbs);
        frame->reconstructed = 1;
        if (frame->partner != nullptr && frame->partner->pixels.auxiliaryRecord)
            frame->partner->reconstructed = 1;
    }
    if (!w->threaded)
        if (const PictureRowsHook hook = gPictureRowsHook.load()) hook(frame, w->field, false);
    if (w->first.long_term_reference_flag && gop != nullptr) gop->MaxLongTermFrameIdx = 0;
    // Recycling runs even after a failed marking, so that the buffers move on; the marking's error
    // then takes precedence over the recycling's status.
    int result = DecBufMgtRecycle(&instance->bufMgt);
    if (markStatus != 0) result = markStatus;
    return result;
}

// Whether the picture's marking operations only end short-term references (operation 1), as the
// sliding window does: the pictures still decoding hold the frames they read (Frame::readers) and read
// their long-term marks, which such an operation leaves as they are.
bool EndsOnlyShortTermReferences(const SliceHeader& sh) {
    // A 0 ends the list: 1, 1, 0 gives true and 1, 3, 0 gives false. A list full of ones without
    // an end mark also gives true.
    for (uint32_t op : sh.memory_management_control_operation) {
        if (op == 0) return true;
        if (op != 1) return false;
    }
    return true;
}

// Counts a frame as read once per picture, however many slices list it, because
// DecodePictureAfterSetUp drops one reader for each entry of held.
void Hold(PictureWork* w, Frame* f) {
    if (f == nullptr || std::find(w->held.begin(), w->held.end(), f) != w->held.end()) return;
    FrameAddReader(f);
    w->held.push_back(f);
}

}  // namespace

// Does what must happen in decoding order on the calling thread: header, frame allocation, filter
// values and reference lists. It then either finishes the picture itself or hands it to a frame
// thread. In the second case the return value is only that of marking and recycling; the decoding
// status goes to FrameThreadsPictureDone.
int DecodePicture(uint8_t* const* nalPointers, const uint32_t* nalSizes, int32_t nalCount, int32_t pictureTag,
                  DecompressorUsageType usage, PictureLevelDeco* picture, InstanceDecoStruct* instance,
                  uint32_t* fieldPicOut, int32_t alphaMode, int32_t auxSelect, int32_t ppRequested,
                  int32_t ppDeblockInPost, int32_t ppVariant, int32_t playbackRate) {
    (void)auxSelect;
    if (nalCount <= 0) return 0;
    const bool alpha = alphaMode == 1 || alphaMode == 3;
    const uint32_t count = static_cast<uint32_t>(nalCount);

    // A frame thread's context when the push allows one; else the picture decodes here, once every
    // context has finished.
    FrameThreads* ft = instance->frameThreads;
    FrameThreadContext* context = nullptr;
    // The record for a picture decoded here may live on the stack, since DecodePictureAfterSetUp
    // returns before this function does.
    PictureWork local;
    PictureWork* w = &local;
    if (FrameThreadable(instance, picture, alphaMode, ppRequested, usage)) {
        context = FrameThreadsIdle(ft);
        PictureLevelDeco* primary = picture;
        // From here on picture means the context's own state; the settings that can change from
        // push to push are copied over from the instance's.
        picture = context->picture;
        picture->deblockSkipQpThreshold = primary->deblockSkipQpThreshold;
        picture->loopFilter->reducedQuality = primary->loopFilter->reducedQuality;
        w = &context->work;
        // The units, copied: the caller reuses its buffer for the next sample.
        size_t total = 0;
        for (uint32_t i = 0; i < count; ++i)
            total += nalSizes[i];
        // At least one byte, so that data() is a real address even when all units are empty. Sizes
        // 10, 0 and 5 give the offsets 0, 10 and 10.
        w->bytes.resize(std::max<size_t>(total, 1));
        w->nalPointers.resize(count);
        w->nalSizes.assign(nalSizes, nalSizes + count);
        size_t at = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (nalSizes[i] > 0) std::memcpy(w->bytes.data() + at, nalPointers[i], nalSizes[i]);
            w->nalPointers[i] = w->bytes.data() + at;
            at += nalSizes[i];
        }
        nalPointers = w->nalPointers.data();
        nalSizes = w->nalSizes.data();
    } else {
        // Without a context the picture uses the shared state, so those still decoding must finish
        // first.
        FrameThreadsDrain(ft);
    }
    // A context's record is used again for picture after picture, so each field is set here rather
    // than relied upon to hold its default.
    w->instance = instance;
    w->picture = picture;
    w->frame = nullptr;
    w->count = count;
    w->alpha = alpha;
    w->alphaMode = alphaMode;
    w->ppRequested = ppRequested;
    w->usage = usage;
    w->threaded = false;
    w->besideOthers = false;
    w->concealSource = nullptr;
    w->held.clear();
    LoopFilterInfo* lf = picture->loopFilter;

    // Steps 1-2: the jobs.
    w->jobs.reset(new (std::nothrow) SliceJob[count]);
    w->list.reset(new (std::nothrow) ThreadedBatchJob[count]);
    w->sliceLists.reset(new (std::nothrow) BufMgtRefLists[count]);
    if (!w->jobs || !w->list || !w->sliceLists) return kErrMemFull;
    SliceJob* jobs = w->jobs.get();
    if (picture->measureComplexity) picture->complexity.Reset();
    for (uint32_t i = 0; i < count; ++i) {
        SliceJob& j = jobs[i];
        j = SliceJob{};
        // Stays -1 for a slice that decodes nothing; concealment passes over such a job and the
        // macroblocks stay in the ranges to be filled.
        j.firstMb = j.lastMb = -1;
        j.picture = picture;
        j.instance = instance;
        j.nalData = nalPointers[i];
        j.nalSize = nalSizes[i];
        j.sliceIndex = i;
        j.alphaMode = alphaMode;
        j.lists = &w->sliceLists[i];
        // The list points into the jobs array, so the array must stay where it is until the batch
        // is done; the work record owns both.
        w->list[i] = {DecodeSlice, &j};
    }

    // Step 3: the first slice header.
    InstanceSliceDeco* w0 = picture->sliceDecoders[0];
    InitBitStreamDeco(nalPointers[0], nalSizes[0], &w0->bs);
    uint32_t firstIsAux = 0;
    int status;
    if (alpha) {
        status = PullSliceHeader(&w0->bs, picture->paramSets, &w0->sh, alphaMode, &firstIsAux, 0,
                                 &picture->primaryIsIdr, ppDeblockInPost != 0, nullptr);
    } else {
        status = PullSliceHeader(&w0->bs, picture->paramSets, &w0->sh, 0, nullptr, 0, nullptr,
                                 ppDeblockInPost != 0, nullptr);
    }
    if (status != 0) return status;
    picture->firstSliceIsAux = firstIsAux;
    w->firstIsAux = firstIsAux;
    w->first = w0->sh;
    const SliceHeader* first = &w->first;
    PicParamSet* pps = nullptr;
    SeqParamSet* sps = nullptr;
    if ((status = FindPPS_ByID(picture->paramSets, static_cast<int>(first->pic_parameter_set_id), &pps)) != 0)
        return status;
    if ((status = FindSPS_ByID(picture->paramSets, pps->seq_parameter_set_id, &sps)) != 0) return status;
    w->sps = sps;
    // The state was sized for one geometry: a picture of another does not fit its tables.
    const uint32_t spsWidth = sps->pic_width_in_mbs_minus1 + 1;
    const uint32_t spsFrameHeight =
        (2 - sps->frame_mbs_only_flag) * (sps->pic_height_in_map_units_minus1 + 1);
    if (spsWidth != picture->widthInMbs || spsFrameHeight != picture->frameHeightInMbs ||
        (sps->mb_adaptive_frame_field_flag && !picture->mbaffRows) ||
        spsWidth * spsFrameHeight > lf->capacityMbs)
        return kErrCodecBadData;
    const int32_t poolKind = instance->framePool.kind;
    // Streams that may code fields need a pool of kind 3 or 4; FrameThreadable accepts only kind
    // 1.
    if (!sps->frame_mbs_only_flag && poolKind != 3 && poolKind != 4) return kErrCodecBadData;
    // The pool is measured in luma samples: 120 by 68 macroblocks must meet frames of 1920 by
    // 1088.
    if (instance->framePool.width != static_cast<int32_t>(spsWidth * 16) ||
        instance->framePool.height != static_cast<int32_t>(spsFrameHeight * 16))
        return kErrCodecBadData;
    // On a frame thread only frame pictures whose marking changes no long-term state the pictures
    // still decoding read: marking operations other than ending short-term references, and an IDR
    // picture kept as a long-term reference, wait for every context. An IDR picture otherwise starts
    // a record of its own (GopSetup) and leaves the marks of the frames before it as they are.
    if (context != nullptr &&
        (first->field_pic_flag || !sps->frame_mbs_only_flag ||
         (first->adaptive_ref_pic_marking_mode_flag && !EndsOnlyShortTermReferences(*first)) ||
         first->long_term_reference_flag))
        FrameThreadsDrain(ft);

    // Step 4: the frame.
    instance->bufMgt.newPicture = 1;
    Frame* frame = nullptr;
    status = BufMgtDecoPerPic(sps, first, &instance->framePool, &instance->bufMgt, &frame, usage, alphaMode,
                              static_cast<int32_t>(firstIsAux));
    if (status != 0) return status;
    // No frame without an error means that there is nothing to decode for this push.
    if (frame == nullptr) return 0;
    picture->currFrame = frame;
    w->frame = frame;
    frame->threadedStatus = 0;

    // Step 5: the destination taken from the frame.
    if (lf->destinationFromFrame) {
        // The second field has no destination of its own: it uses the one attached to its partner,
        // the first field's record. Without a partner the picture goes on to the grey completion
        // below.
        Frame* owner = frame;
        if (frame->pixels.secondField) {
            owner = frame->partner;
            if (owner == nullptr) status = kErrH264Invalid;
        }
        if (owner != nullptr) {
            lf->destination = owner->attachedDestination;
            lf->destinationRowBytes = owner->attachedRowBytes;
        }
    }
    if (status != 0) {
        // Nothing was decoded: the frame is completed grey so that output goes on.
        FramePixels_GenerateGreyFrame(&frame->pixels);
        PictureBufferLock lock(instance->bufMgt.lock);
        // Published although nothing was decoded, so that a reader waiting for this frame's rows
        // does not wait for ever.
        FramePublishFilteredRows(frame, static_cast<uint32_t>(std::max(frame->pixels.height, 0) / 16));
        frame->reconstructed = 1;
        if (frame->partner != nullptr && frame->partner->pixels.auxiliaryRecord)
            frame->partner->reconstructed = 1;
    }
    if (status != 0) {
        DecBufMgtRecycle(&instance->bufMgt);
        return status;
    }
    if (fieldPicOut != nullptr) *fieldPicOut = first->field_pic_flag;

    // Step 7: post-processing.
    if (ppRequested == 0 || playbackRate > 0x10000 || lf->destinationRowBytes <= 0) {
        lf->postProcessing = lf->deblockInPost = lf->variant = 0;
    } else {
        lf->postProcessing = 1;
        lf->deblockInPost = static_cast<uint8_t>(ppDeblockInPost);
        lf->variant = ppVariant == 1 ? 1 : 0;
    }
    // The frame keeps what was asked for, even where the filter settings above were turned off.
    frame->ppRequested = static_cast<uint8_t>(ppRequested);
    frame->ppDeblockInPost = static_cast<uint8_t>(ppDeblockInPost);
    frame->ppVariant = static_cast<uint8_t>(ppVariant);
    frame->ppPlaybackRate = playbackRate;
    frame->sampleID = pictureTag;

    // Step 9: the picture's geometry, and the filter's picture values, set once before the jobs.
    const uint32_t W = picture->widthInMbs;
    picture->heightInMbs = static_cast<uint32_t>(frame->pixels.height / 16);
    picture->sizeInMbs = picture->heightInMbs * W;
    // The filter's tables hold capacityMbs entries, so the count is bounded by them.
    const uint32_t sizeInMbs = std::min(picture->sizeInMbs, lf->capacityMbs);
    w->field = first->field_pic_flag != 0;
    w->mbaff = sps->mb_adaptive_frame_field_flag && !w->field;
    lf->widthInMbs = W;
    lf->heightInMbs = picture->heightInMbs;
    lf->numMbs = sizeInMbs;
    lf->fieldPic = static_cast<uint8_t>(first->field_pic_flag);
    lf->mbaffFrame = w->mbaff ? 1 : 0;
    lf->frameOnly = static_cast<uint8_t>(sps->frame_mbs_only_flag);
    lf->monochrome = sps->chroma_format_idc == 0 ? 1 : 0;
    lf->currPoc = frame->PicOrderCnt;
    // The record's rows are published as the filter finishes them (FramePublishFilteredRows).
    FrameClearFilteredRows(frame);
    lf->rowsFrame = frame;
    lf->fillBordersAsPublished = 0;
    lf->bordersFilledRows = 0;
    // Without the cropping flag the factor 0 clears all four. The offsets stay in the units of the
    // SPS here, unlike the luma positions of GetVideoOverview.
    const int32_t cropOn = sps->frame_cropping_flag ? 1 : 0;
    lf->crop[0] = cropOn * static_cast<int32_t>(sps->frame_crop_left_offset);
    lf->crop[1] = cropOn * static_cast<int32_t>(sps->frame_crop_right_offset);
    lf->crop[2] = cropOn * static_cast<int32_t>(sps->frame_crop_top_offset);
    lf->crop[3] = cropOn * static_cast<int32_t>(sps->frame_crop_bottom_offset);
    // Every slice's reference lists, built here before any job runs (SliceListsAtSetUp).
    for (uint32_t i = 0; i < count; ++i)
        SliceListsAtSetUp(&jobs[i]);
    // Even with a context, a field or MBAFF picture, or one whose interpolation cache cannot be
    // marked ahead, decodes on this thread. The cache is asked last, so it is marked only for a
    // picture that passes the other tests.
    if (context == nullptr || w->field || w->mbaff || !InterpolationCacheMarkFilledAhead(frame)) {
        if (context != nullptr) FrameThreadsDrain(ft);
        if (const PictureRowsHook hook = gPictureRowsHook.load()) hook(frame, w->field, true);
        return DecodePictureAfterSetUp(w);
    }

    // On a frame thread: the frames the picture reads (and its own) are held until it ends; the
    // pool's frames as they are now give the slices their reference places; the concealment source
    // is the one before this picture; its marking and recycling are done now, as its end did.
    w->threaded = true;
    lf->fillBordersAsPublished = 1;
    // Holding comes before MarkAndRecycle below, which may release these very frames while the
    // frame thread still has to read them.
    Hold(w, frame);
    for (uint32_t i = 0; i < count; ++i) {
        const BufMgtRefLists& l = w->sliceLists[i];
        for (int k = 0; k < BufMgtRefLists::kEntries; ++k) {
            Hold(w, l.refPicList0[k]);
            Hold(w, l.refPicList1[k]);
        }
        Hold(w, l.colocated);
    }
    // Taken now, because MarkAndRecycle may make this picture the instance's source.
    w->concealSource = instance->concealSource != frame ? instance->concealSource : nullptr;
    Hold(w, w->concealSource);
    const FreeFrameList& pool = instance->framePool;
    // A snapshot of the pool for the jobs: later pushes change the real one while this picture
    // decodes. The view has no free stack, so frames can be looked up through it but not
    // allocated.
    w->poolView = pool;
    const uint32_t made = pool.frames != nullptr ? std::min(pool.frameCount, FreeFrameList::kMaxFrames) : 0;
    std::fill(std::begin(w->poolFrames), std::end(w->poolFrames), nullptr);
    std::copy(pool.frames, pool.frames + made, w->poolFrames);
    w->poolView.frames = w->poolFrames;
    w->poolView.frameCount = made;
    w->poolView.freeStack = nullptr;
    w->poolView.freeCount = 0;
    for (uint32_t i = 0; i < count; ++i)
        jobs[i].pool = &w->poolView;
    FrameSetDecodesOnFrameThread(frame, true);
    // The marking must be complete before the thread starts, as the next push depends on it. After
    // FrameThreadsStart the work record belongs to the context, so only the local result is used.
    const int result = MarkAndRecycle(w);
    FrameThreadsStart(ft, context);
    return result;
}

// Carries a picture from its prepared jobs to its end, on the calling thread or a frame thread.
// The order is fixed: jobs, concealment of the gaps they left, a copy of the deblocking data if
// post-processing was asked for, the frame filter, then the reset of the filter's tables. The last
// part differs: a threaded picture publishes its rows and drops its holds, another one does its
// marking and recycling here.
int DecodePictureAfterSetUp(PictureWork* w) {
    InstanceDecoStruct* instance = w->instance;
    PictureLevelDeco* picture = w->picture;
    LoopFilterInfo* lf = picture->loopFilter;
    Frame* frame = w->frame;
    SliceJob* jobs = w->jobs.get();
    const SliceHeader* first = &w->first;
    const uint32_t count = w->count;
    const int32_t nalCount = static_cast<int32_t>(count);
    const int32_t alphaMode = w->alphaMode;
    const bool alpha = w->alpha;
    const uint32_t firstIsAux = w->firstIsAux;
    const int32_t ppRequested = w->ppRequested;
    const DecompressorUsageType usage = w->usage;
    const bool field = w->field, mbaff = w->mbaff;
    const uint32_t W = picture->widthInMbs;
    const uint32_t sizeInMbs = std::min(picture->sizeInMbs, lf->capacityMbs);
    ThreadedBatchJob* list = w->list.get();

    // The slice table holds every slice of the picture and one record more for the
    // concealed macroblocks before any job writes its record.
    int firstError = LoopFilter_ReserveSlices(lf, count + 1);
    bool timedChoice = false, choseHelpers = false;
    const auto jobsStart = std::chrono::steady_clock::now();
    std::unique_ptr<ReconHelper[]> helperRecords;
    uint32_t helpers = 0;
    // Step 10.
    if (firstError == 0) {
        MutexLock(lf->progressMutex);
        // Cleared before a job starts, since leftover states of the previous picture would make
        // macroblocks look decoded.
        std::memset(lf->progress, kLfNotDecoded, sizeInMbs);
        MutexUnlock(lf->progressMutex);

        // Step 11: the jobs, and when the pool has threads to spare beside the slices, helpers
        // that reconstruct behind their parse and run the filter's tasks
        // (codecs/h264/decode/recon_stream.h); not while auxiliary pictures are decoded,
        // whose filter tasks take the push's alpha mode.
        // Whether they are worth it is chosen by the times of earlier pictures of the kind
        // (ReconHelperChoice), taken up to the end of the frame filter (step 14).
        // None while the machine has no processor to spare (MachineLoad), nor for a picture decoded
        // on a frame thread beside others (PictureWork::besideOthers).
        ReconBoard* board = picture->reconBoard;
        picture->machineBusy =
            board != nullptr && gReconHelperChoice.load(std::memory_order_relaxed) == 0 &&
            board->load.Busy(static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(jobsStart.time_since_epoch()).count()));
        if (picture->batch != nullptr && board != nullptr && !alpha && !picture->machineBusy &&
            !w->besideOthers) {
            const uint32_t threads = static_cast<uint32_t>(ThreadedBatchGetNumThreads(picture->batch));
            // Helpers only take threads that the slices leave idle: with 8 threads and 3 slices
            // there are at most 5, and fewer if kHelpersPerSlice limits them. With as many slices
            // as threads no choice is made or timed.
            if (threads > count) {
                timedChoice = true;
                choseHelpers = board->choice.Choose(SliceKind(first->slice_type), first->nal_ref_idc != 0);
                if (choseHelpers) helpers = std::min(threads - count, kHelpersPerSlice * count);
            }
        }
        std::unique_ptr<ThreadedBatchJob[]> all;
        if (helpers > 0) {
            helperRecords.reset(new (std::nothrow) ReconHelper[helpers]);
            all.reset(new (std::nothrow) ThreadedBatchJob[count + helpers]);
            // Helpers are an optimisation, so a failed allocation drops them and the slices decode
            // without.
            if (!helperRecords || !all) helpers = 0;
        }
        if (board != nullptr) {
            // Stored before the batch starts, so that the jobs find the right counts from their
            // first moment.
            board->slicesLeft.store(count);
            board->helpers.store(helpers);
            board->helperJobs.fetch_add(helpers, std::memory_order_relaxed);
        }
        if (helpers > 0) {
            // One batch takes slices and helpers together, with the slices first.
            for (uint32_t i = 0; i < count; ++i)
                all[i] = list[i];
            for (uint32_t i = 0; i < helpers; ++i) {
                helperRecords[i] = {board, lf, &frame->pixels, &frame->motionVectorCache, 0};
                all[count + i] = {ReconHelperJob, &helperRecords[i]};
            }
            ThreadedBatchProcess(picture->batch, all.get(), static_cast<int32_t>(count + helpers));
        } else if (picture->batch != nullptr) {
            // Without helpers the slice list goes to the pool as it is; without a pool the slices
            // decode one after another on this thread.
            ThreadedBatchProcess(picture->batch, list, nalCount);
        } else {
            for (uint32_t i = 0; i < count; ++i)
                DecodeSlice(&jobs[i]);
        }
        if (board != nullptr) board->helpers.store(0);
        // Step 12 (the helpers' filter failures as a failure of the slices).
        if (usage != kUsageHideErrors) {
            // The first failing slice in picture order gives the error, whichever failed first in
            // time. Helper errors count only when no slice failed. With kUsageHideErrors neither
            // is looked at.
            for (uint32_t i = 0; i < count; ++i) {
                if (jobs[i].status != 0) {
                    firstError = jobs[i].status;
                    break;
                }
            }
            for (uint32_t i = 0; i < helpers && firstError == 0; ++i)
                firstError = helperRecords[i].status;
        }
    }

    // Step 13: concealment.
    int endStatus = 0;
    // Auxiliary pictures are not concealed: mode 1, or mode 3 when the first slice is auxiliary.
    const bool conceal = !(alphaMode == 1 || (alphaMode == 3 && firstIsAux));
    if (conceal) {
        // Sums the runs with both ends included: 0 to 4079 and 4080 to 8159 add up to 8160, a
        // whole picture of 120 by 68. Only a different total or an error leads to the search for
        // gaps.
        uint64_t decoded = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (jobs[i].firstMb >= 0 && jobs[i].lastMb >= 0 && jobs[i].lastMb >= jobs[i].firstMb)
                decoded += static_cast<uint64_t>(jobs[i].lastMb - jobs[i].firstMb + 1);
        if (decoded > sizeInMbs) endStatus = kErrH264Invalid;  // overlapping slices; completed below
        if (decoded != sizeInMbs || firstError != 0 || endStatus != 0) {
            std::vector<Range> ranges;
            ranges.reserve(16);
            // Starts with the whole picture as one gap and cuts each slice out of it. With 100
            // macroblocks, a slice 20 to 39 turns 0..99 into 0..19 and 40..99; a slice 0 to 19
            // then removes the first piece.
            if (sizeInMbs > 0) ranges.push_back({0, sizeInMbs - 1});
            for (uint32_t i = 0; i < count; ++i) {
                const int32_t f = jobs[i].firstMb, l = jobs[i].lastMb;
                if (f < 0 || l < 0 || l < f) continue;
                const uint32_t fm = static_cast<uint32_t>(f), lm = static_cast<uint32_t>(l);
                for (size_t k = 0; k < ranges.size(); ++k) {
                    Range& r = ranges[k];
                    // A slice that does not lie wholly inside one remaining gap cuts nothing. With
                    // 0..19 and 40..99 left, a slice 30 to 50 leaves both as they are, and 40 to
                    // 50 is concealed again.
                    if (!(r.s <= fm && lm <= r.e)) continue;
                    if (fm == r.s) {
                        if (lm == r.e)
                            ranges.erase(ranges.begin() + static_cast<ptrdiff_t>(k));
                        else
                            r.s = lm + 1;
                    } else if (lm == r.e) {
                        r.e = fm - 1;
                    } else if (ranges.size() < sizeInMbs) {
                        // r refers into the vector and push_back may move its elements, so the
                        // tail is built and r shortened first; the loop then ends without touching
                        // r again.
                        const Range tail{lm + 1, r.e};
                        r.e = fm - 1;
                        ranges.push_back(tail);
                    }
                    break;
                }
            }
            frame->pictureStatus[3] = 1;
            // The last record of the slice table is the extra one reserved above. A filterControl
            // of 1 switches deblocking off for the macroblocks that carry this index.
            const uint32_t concealIndex = lf->sliceCapacity - 1;
            lf->slices[concealIndex].filterControl = 1;
            // For a threaded picture the instance's source may already be this picture or a later
            // one, so the one saved at set-up is used.
            Frame* source = w->threaded ? w->concealSource : instance->concealSource;
            const FramePixels* src = source != nullptr && source != frame ? &source->pixels : nullptr;
            // A source still decoding on a frame thread is copied once complete.
            if (src != nullptr) FrameAwaitFinalRow(source, static_cast<uint32_t>(source->pixels.height / 16));
            FrameMotionVectorCache& mvc = frame->motionVectorCache;
            for (const Range& r : ranges) {
                const uint32_t e = std::min(r.e, sizeInMbs - 1);
                for (uint32_t a = r.s; a <= e; ++a) {
                    // MBAFF addresses go pair by pair.
                    uint32_t raster = a;
                    if (mbaff) {
                        // At width 120, address 241 is the lower macroblock of pair 120, the first
                        // pair of the second pair row: (2 * 1 + 1) * 120 + 0 = 360.
                        const uint32_t pair = a / 2;
                        raster = (2 * (pair / W) + (a & 1)) * W + pair % W;
                    }
                    ConcealRaster(&frame->pixels, src, raster, raster, W, field, first->bottom_field_flag);
                    // The motion cache is indexed by macroblock address, the filter's tables below
                    // by raster position; the two differ in MBAFF pictures.
                    if (a < mvc.numMbs) mvc.mbParts[a] = mvc.sharedPtr[0];
                    if (raster < lf->capacityMbs) {
                        lf->sliceIndex[raster] = static_cast<uint16_t>(concealIndex);
                        lf->qp[raster] = lf->qpCb[raster] = lf->qpCr[raster] = 0;
                        lf->transform8x8[raster] = lf->fieldState[raster] = 0;
                    }
                }
                LoopFilter_SetProgress(lf, r.s, e, kLfDecoded);
            }
        }
    }

    // Step 16 (before the filter clears the residual words): a post-processed picture keeps its
    // deblocking data, for deblocking at display too. The frame's arrays are sized for the largest
    // picture, as a frame record serves fields and frames in turn.
    if (ppRequested != 0) {
        const uint32_t cap = lf->capacityMbs;
        // Sizes, arrays and auxBuffers share one index, so the order of the two lists must stay
        // the same.
        const size_t bytes[kAuxDeblockCount] = {
            cap, cap, cap, cap, 2u * cap, 4u * cap, cap, 16u * cap * sizeof(BiPartSrcDescriptor*)};
        const void* arrays[kAuxDeblockCount] = {lf->qp,           lf->qpCb,       lf->qpCr,
                                                lf->transform8x8, lf->sliceIndex, lf->nonZeroLuma,
                                                lf->fieldState,   lf->grid};
        bool made = true;
        for (int k = 0; k < kAuxDeblockCount && made; ++k) {
            // Allocated once per frame record and used again by later pictures in it.
            if (frame->auxBuffers[k] == nullptr)
                frame->auxBuffers[k] = jvtNewPtrClear(std::max<size_t>(bytes[k], 1));
            made = frame->auxBuffers[k] != nullptr;
        }
        // Copied only when all buffers exist. A failed allocation does not fail the picture.
        if (made) {
            for (int k = 0; k < kAuxDeblockCount; ++k)
                std::memcpy(frame->auxBuffers[k], arrays[k], bytes[k]);
        }
    }
    // Step 14: the frame filter.
    int filterStatus = 0;
    // The filter call is skipped only when there is no destination and each slice has
    // filterControl 1. With a destination it is made whatever the slices say.
    bool allOff = lf->destinationRowBytes <= 0;
    for (uint32_t i = 0; allOff && i < count && i < lf->sliceCapacity; ++i)
        if (lf->slices[i].filterControl != 1) allOff = false;
    if (!allOff)
        filterStatus = LoopFilter_FilterFrame(lf, &frame->pixels, &frame->motionVectorCache, picture->batch,
                                              alphaMode, firstIsAux);
    if (timedChoice) {
        // Covers jobs and filter together, because helpers also take over filter work; at least 1
        // ns is noted.
        const auto spent = std::chrono::steady_clock::now() - jobsStart;
        picture->reconBoard->choice.Note(
            SliceKind(first->slice_type), first->nal_ref_idc != 0, choseHelpers,
            static_cast<uint64_t>(
                std::max<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count(), 1)),
            sizeInMbs);
    }
    // Step 15.
    LoopFilter_Internal_ResetTables(lf);
    // Step 17.
    if (usage != kUsageHideErrors && filterStatus != 0 && firstError == 0) firstError = filterStatus;
    // Step 18: slice reports.
    auto report = [&](uint32_t on, uint16_t** array, uint32_t* capacity, uint32_t* n, bool byRefreshed) {
        // A report that was not asked for leaves its array and count untouched.
        if (!on) return;
        // The old contents are not carried over, as the list is rebuilt for each picture. If the
        // allocation fails the capacity becomes 0 and the report is empty.
        if (*capacity < count) {
            jvtDisposePTR(*array);
            *array = static_cast<uint16_t*>(jvtNewPtrClear(count * 2));
            *capacity = *array != nullptr ? count : 0;
        }
        *n = 0;
        for (uint32_t i = 0; i < count && *n < *capacity; ++i) {
            const uint32_t flag = byRefreshed ? jobs[i].refreshed : jobs[i].skippedAll;
            if (flag) (*array)[(*n)++] = static_cast<uint16_t>(jobs[i].firstMb);
        }
    };
    report(picture->reportRefreshedSlices, &picture->firstMbInRefreshedSlices, &picture->refreshedCapacity,
           &picture->nRefreshedSlices, true);
    report(picture->reportSkippedSlices, &picture->firstMbInSkippedSlices, &picture->skippedCapacity,
           &picture->nSkippedSlices, false);
    int result = 0;
    if (w->threaded) {
        // Whether the machine was busy, for the conversion of the picture (the instance's record).
        std::atomic_ref<uint32_t>(instance->picture->machineBusy)
            .store(picture->machineBusy, std::memory_order_relaxed);
        // The rest of the borders, then the whole height; the status, the record complete, and the
        // frames it held given back.
        {
            MutexLock(lf->progressMutex);
            // Borders are filled before the rows are published, because a picture waiting for
            // those rows may read beyond the edge as soon as they count as final.
            LoopFilter_FillBordersOfFinalRows(lf, picture->heightInMbs);
            FramePublishFilteredRows(frame, picture->heightInMbs);
            MutexUnlock(lf->progressMutex);
        }
        lf->rowsFrame = nullptr;
        if (endStatus != 0) result = endStatus;
        if (usage != kUsageHideErrors && firstError != 0) result = firstError;
        // Comes before the holds are dropped: the frame itself is among them and could be given to
        // another picture once its last reader is gone.
        FrameThreadsPictureDone(instance->frameThreads, frame, result);
        for (Frame* f : w->held)
            FrameDropReader(f);
        w->held.clear();
        return result;
    }
    lf->rowsFrame = nullptr;
    // Steps 19-20: marking and completion.
    result = MarkAndRecycle(w);
    // Later assignments win: a decoding error outranks overlapping slices, which outrank a marking
    // or recycling error.
    if (endStatus != 0) result = endStatus;
    // Step 21.
    if (usage != kUsageHideErrors && firstError != 0) result = firstError;
    if (picture->measureComplexity) {
        // measureComplexity doubles as the frame rate: 30 gives 33333 microseconds per frame.
        const uint32_t frameDuration = static_cast<uint32_t>(1000000.0 / picture->measureComplexity);
        // Pictures that are not references enter the model with a flat 1000 microseconds instead
        // of a computed time.
        const uint32_t decodeTime = frame->referenceFlag
                                        ? picture->complexity.CalculateFrameDecodeTimeInUsec(frame->sliceType)
                                        : 1000;
        const uint32_t number = gStatisticsFrames.fetch_add(1);
        picture->dpbModel.AddFrame(decodeTime, frameDuration, frame->sliceType, number);
        // exchange lets exactly one caller print the header, even with several instances decoding
        // at once.
        if (!gStatisticsHeaderPrinted.exchange(true)) picture->complexity.PrintHdr(&picture->dpbModel);
        picture->complexity.PrintFrame(&picture->dpbModel, frame->sliceType, frame->idrFlag);
    }
    return result;
}

}  // namespace h264
