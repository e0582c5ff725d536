/*
 * Builds and tears down the decoder state that outlives single pictures, and reads a stream's
 * dimensions and colour description from a sequence parameter set. PictureLevelDecoNew takes the
 * geometry from the first SPS, then makes the loop filter, mutex, worker pool and slice workspaces
 * in turn. A failure at one of these steps hands the half-built record to DecoDispose, which
 * relies on the record having been allocated zeroed. The overview functions share one SPS parser
 * and need no decoder instance.
 */
#include "codecs/h264/decode/picture_deco.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/h264/decode/memory.h"
#include "codecs/h264/decode/recon_stream.h"
#include "codecs/h264/inter/loop_filter.h"
#include "host/core/status.h"

namespace h264 {

namespace {

// Also serves a workspace that SliceDecoNew could build only in part. The workspace record goes
// last, since the other pointers are read through it.
void FreeWorkspace(InstanceSliceDeco* w) {
    if (w == nullptr) return;
    jvtDisposePTR(w->cabac);
    jvtDisposePTR(w->rowArrays[0]);
    jvtDisposePTR(w->rowArrays[1]);
    // aboveRow and currentRow point into the row arrays and own nothing, so they are cleared and
    // not freed.
    w->rowArrays[0] = w->rowArrays[1] = w->aboveRow = w->currentRow = nullptr;
    jvtDisposePTRCacheAligned(w->residualOut);
    jvtDisposePTR(w);
}

}  // namespace

// Makes one workspace per requested decoder, at least one. On failure the finished ones are left
// in place: numSliceDecoders is already set and the table starts zeroed, so SliceDecoDispose frees
// exactly what was made.
int SliceDecoNew(PictureLevelDeco* picture, int32_t count) {
    if (count < 1) count = 1;
    picture->numSliceDecoders = count;
    picture->workspaceInUse = static_cast<uint32_t*>(jvtNewPtrClear(static_cast<UInt32>(count + 1) * 4));
    picture->sliceDecoders = static_cast<InstanceSliceDeco**>(
        jvtNewPtrClear(static_cast<UInt32>(count) * sizeof(InstanceSliceDeco*)));
    if (picture->workspaceInUse == nullptr || picture->sliceDecoders == nullptr) return kErrMemFull;
    // One context more than the picture is wide, doubled for MBAFF pair rows: a width of 120
    // macroblocks gives 121 contexts per row array, or 242.
    const uint32_t rowLength = (picture->widthInMbs + 1) * (picture->mbaffRows ? 2 : 1);
    for (int32_t i = 0; i < count; ++i) {
        auto* w = static_cast<InstanceSliceDeco*>(jvtNewPtrClear(sizeof(InstanceSliceDeco)));
        if (w == nullptr) return kErrMemFull;
        w->rowLength = rowLength;
        w->rowArrays[0] =
            static_cast<MacroBlockContext*>(jvtNewPtrClear(rowLength * sizeof(MacroBlockContext)));
        w->rowArrays[1] =
            static_cast<MacroBlockContext*>(jvtNewPtrClear(rowLength * sizeof(MacroBlockContext)));
        w->aboveRow = w->currentRow = w->rowArrays[0];
        w->residualOut = static_cast<int16_t*>(jvtNewPtrCacheAligned(kResidualAreaBytes));
        if (w->residualOut != nullptr) std::memset(w->residualOut, 0, kResidualAreaBytes);
        w->cabac = static_cast<NonOptCabacDecInfo*>(jvtNewPtrClear(sizeof(NonOptCabacDecInfo)));
        // The workspace is not in the table yet, so SliceDecoDispose would not reach it and it has
        // to be freed here.
        if (w->rowArrays[0] == nullptr || w->rowArrays[1] == nullptr || w->residualOut == nullptr ||
            w->cabac == nullptr) {
            FreeWorkspace(w);
            return kErrMemFull;
        }
        w->complexity.Reset();
        picture->sliceDecoders[i] = w;
    }
    return 0;
}

int SliceDecoDispose(PictureLevelDeco* picture) {
    if (picture->sliceDecoders != nullptr) {
        for (int32_t i = 0; i < picture->numSliceDecoders; ++i) {
            FreeWorkspace(picture->sliceDecoders[i]);
            picture->sliceDecoders[i] = nullptr;
        }
    }
    jvtDisposePTR(picture->sliceDecoders);
    jvtDisposePTR(picture->workspaceInUse);
    picture->sliceDecoders = nullptr;
    picture->workspaceInUse = nullptr;
    return 0;
}

// Accepts null and a record whose construction stopped early. The parameter sets belong to the
// caller and are not freed; the instance's own pointer to the record is not cleared.
int DecoDispose(PictureLevelDeco* picture, InstanceDecoStruct* instance) {
    (void)instance;
    if (picture == nullptr) return 0;
    for (LoopFilterInfo* lf : {picture->loopFilter, picture->secondLoopFilter}) {
        if (lf == nullptr) continue;
        LoopFilter_Destroy(lf);
        jvtDisposePTR(lf);
    }
    SliceDecoDispose(picture);
    if (picture->workspaceMutex != nullptr) MutexDispose(picture->workspaceMutex);
    // Mirrors PictureLevelDecoNew, which makes the pool only when noWorkerPool is zero.
    if (!picture->noWorkerPool) ThreadedBatchDispose(picture->batch);
    ReconBoardDispose(picture->reconBoard);
    jvtDisposePTR(picture->firstMbInRefreshedSlices);
    jvtDisposePTR(picture->firstMbInSkippedSlices);
    jvtDisposePTR(picture);
    return 0;
}

int PictureLevelDecoNew(PictureLevelDeco** out, ParameterSets* paramSets, uint32_t options,
                        const ThreadingOptions* threading, uint32_t deblockSkipQpThreshold,
                        InstanceDecoStruct* instance, DescriptorAllocator* descriptorAllocator) {
    (void)descriptorAllocator;
    *out = nullptr;
    // The first SPS fixes the geometry that everything below is sized for; DecodePicture refuses
    // pictures of another size.
    if (paramSets == nullptr || paramSets->spsCount < 1) return kErrParam;
    auto* p = static_cast<PictureLevelDeco*>(jvtNewPtrClear(sizeof(PictureLevelDeco)));
    if (p == nullptr) return kErrMemFull;
    // Missing options or a count of 0 give one thread, and a count of 100 is cut to 64.
    const int32_t threads = threading != nullptr && threading->words[0] > 0
                                ? static_cast<int32_t>(std::min<uint32_t>(threading->words[0], 64))
                                : 1;
    if (threading != nullptr) {
        p->noWorkerPool = threading->words[2];
        p->threadingWord3 = threading->words[3];
        p->threadingWord8 = threading->words[8];
    }
    p->paramSets = paramSets;
    const SeqParamSet& sps = paramSets->spsList[0];
    p->widthInMbs = sps.pic_width_in_mbs_minus1 + 1;
    // A stream that may code fields counts its height in units of one field: 34 map units give 68
    // macroblock rows per frame. heightInMbs starts at 34 here and is set anew by DecodePicture.
    p->frameHeightInMbs = (2 - sps.frame_mbs_only_flag) * (sps.pic_height_in_map_units_minus1 + 1);
    p->frameSizeInMbs = p->widthInMbs * p->frameHeightInMbs;
    p->heightInMbs = sps.pic_height_in_map_units_minus1 + 1;
    p->sizeInMbs = p->widthInMbs * p->heightInMbs;
    p->mbaffRows = sps.mb_adaptive_frame_field_flag != 0 ? 1 : 0;

    int status = 0;
    SetupSkStatics();
    p->loopFilter = static_cast<LoopFilterInfo*>(jvtNewPtrClear(sizeof(LoopFilterInfo)));
    if (p->loopFilter == nullptr) {
        status = kErrMemFull;
    } else if ((status = LoopFilter_Construct(p->loopFilter, p->widthInMbs, p->frameHeightInMbs)) != 0) {
        // DecoDispose calls LoopFilter_Destroy on a non-null filter, so one whose construction
        // failed is freed and nulled here first.
        jvtDisposePTR(p->loopFilter);
        p->loopFilter = nullptr;
    }
    if (status == 0) {
        p->workspaceMutex = MutexNew();
        if (p->workspaceMutex == nullptr) status = kErrMemFull;
    }
    if (status == 0 && !p->noWorkerPool) {
        p->batch = ThreadedBatchNew(threads);
        if (p->batch == nullptr) status = kErrMemFull;
    }
    if (status == 0) status = SliceDecoNew(p, threads);
    // Without the board pictures of few slices decode as pictures of many do.
    if (status == 0 && p->batch != nullptr && ThreadedBatchGetNumThreads(p->batch) > 1)
        p->reconBoard = ReconBoardNew(p->numSliceDecoders);
    if (status != 0) {
        DecoDispose(p, instance);
        return status;
    }
    p->hasVectorUnit = GetForceScalar(options) ? 0 : (IsSSE2Available() ? 1 : 0);
    p->reportRefreshedSlices = GetReportRefreshedSlices(options);
    p->reportSkippedSlices = GetReportSkippedSlices(options);
    p->deblockSkipQpThreshold = deblockSkipQpThreshold;
    p->forceDisablePostProcessing = GetForceDisablePostProcessing(options);
    p->complexity.Reset();
    p->dpbModel.Init(0);
    *out = p;
    return 0;
}

uint32_t InstanceDeco__Get_nRefreshedSlices(const InstanceDecoStruct* instance) {
    return instance->picture->nRefreshedSlices;
}
// The array stays owned by the picture state, and a later picture with more slices may replace it.
// Only the first nRefreshedSlices entries belong to the last report.
const uint16_t* InstanceDeco__Get_firstMbInRefreshedSlices(const InstanceDecoStruct* instance) {
    return instance->picture->firstMbInRefreshedSlices;
}
uint32_t InstanceDeco__Get_nSkippedSlices(const InstanceDecoStruct* instance) {
    return instance->picture->nSkippedSlices;
}
const uint16_t* InstanceDeco__Get_firstMbInSkippedSlices(const InstanceDecoStruct* instance) {
    return instance->picture->firstMbInSkippedSlices;
}

// Crop edges are positions in luma samples, right and bottom exclusive, not amounts to cut. With
// 34 map units, fields allowed and a bottom offset of 2, the frame form gives height 2 * 34 * 16 =
// 1088 and cropBottom 1088 - 2 * 2 * 2 = 1080; the field form gives 544 and 540.
void GetVideoOverview(const SeqParamSet* sps, VideoOverview* o, int frameForm) {
    const int32_t factor = frameForm ? static_cast<int32_t>(2 - sps->frame_mbs_only_flag) : 1;
    o->width = static_cast<int32_t>(sps->pic_width_in_mbs_minus1 + 1) * 16;
    o->height = factor * static_cast<int32_t>(sps->pic_height_in_map_units_minus1 + 1) * 16;
    if (sps->frame_cropping_flag) {
        o->cropLeft = 2 * static_cast<int32_t>(sps->frame_crop_left_offset);
        o->cropRight = o->width - 2 * static_cast<int32_t>(sps->frame_crop_right_offset);
        o->cropTop = factor * 2 * static_cast<int32_t>(sps->frame_crop_top_offset);
        o->cropBottom = o->height - factor * 2 * static_cast<int32_t>(sps->frame_crop_bottom_offset);
    } else {
        o->cropLeft = o->cropTop = 0;
        o->cropRight = o->width;
        o->cropBottom = o->height;
    }
    // The values H.264 infers when the VUI does not carry these fields, so the early return below
    // leaves a complete overview.
    o->videoFormat = 5;
    o->fullRange = 0;
    o->colourDescriptionPresent = 0;
    o->colourPrimaries = o->transferCharacteristics = o->matrixCoefficients = 2;
    o->aspectRatioIdc = o->sarWidth = o->sarHeight = 0;
    if (!sps->vui_parameters_present_flag) return;
    const VUIParamSet& v = sps->vui;
    if (v.aspect_ratio_info_present_flag) {
        o->aspectRatioIdc = static_cast<int32_t>(v.aspect_ratio_idc);
        // Only this code is followed by an explicit sample aspect width and height; for other
        // codes both stay 0.
        if (v.aspect_ratio_idc == 255) {
            o->sarWidth = static_cast<int32_t>(v.sar_width);
            o->sarHeight = static_cast<int32_t>(v.sar_height);
        }
    }
    if (v.video_signal_type_present_flag) {
        o->videoFormat = static_cast<int32_t>(v.video_format);
        o->fullRange = static_cast<int32_t>(v.video_full_range_flag);
        if (v.colour_description_present_flag) {
            o->colourDescriptionPresent = 1;
            o->colourPrimaries = static_cast<int32_t>(v.colour_primaries);
            o->transferCharacteristics = static_cast<int32_t>(v.transfer_characteristics);
            o->matrixCoefficients = static_cast<int32_t>(v.matrix_coefficients);
        }
    }
}

namespace {

// Parses the SPS at data; *endByte := the first byte after its trailing bits.
int ParseOverviewSps(const uint8_t* data, uint32_t size, SeqParamSet* sps, uint32_t* endByte) {
    if (data == nullptr || size == 0 || size > (1u << 24)) return kErrCodecBadData;
    BitStream bs;
    InitBitStreamDeco(const_cast<uint8_t*>(data), size, &bs);
    const int status = PullParamSetSPS(&bs, sps);
    if (status != 0) return status;
    // The parser skips the trailing bits.
    *endByte = static_cast<uint32_t>((BitStreamPosition(&bs) + 7) / 8);
    return 0;
}

}  // namespace

int JVTLibGetVideoOverview(const uint8_t* data, uint32_t size, VideoOverview* overview) {
    auto sps = std::make_unique<SeqParamSet>();
    uint32_t end = 0;
    if (const int status = ParseOverviewSps(data, size, sps.get(), &end)) return status;
    GetVideoOverview(sps.get(), overview, 1);
    return 0;
}

int JVTLibGetVideoOverviewAndCheckIfAlphaPresent(const uint8_t* data, uint32_t size, VideoOverview* overview,
                                                 uint32_t* alphaModeOut) {
    if (alphaModeOut == nullptr) return kErrCodecBadData;
    auto ps = std::make_unique<ParameterSets>();
    std::memset(ps.get(), 0, sizeof *ps);
    uint32_t end = 0;
    SeqParamSet* sps = &ps->spsList[0];
    if (const int status = ParseOverviewSps(data, size, sps, &end)) return status;
    GetVideoOverview(sps, overview, 1);
    // The extension finds its set by position: the set's id.
    const int32_t id = sps->seq_parameter_set_id;
    // The id comes from the stream and indexes spsList next, so it is checked against the table
    // first. The overview is already filled at this point.
    if (id < 0 || id >= kMaxSeqParamSets) return kErrCodecBadData;
    // With id 5 the set is copied to entry 5 and spsCount becomes 6, so that the count covers the
    // entry.
    if (id != 0) ps->spsList[id] = *sps;
    ps->spsCount = id + 1;
    *alphaModeOut = 0;
    if (end < size) {
        BitStream bs;
        InitBitStreamDeco(const_cast<uint8_t*>(data + end), size - end, &bs);
        // Bytes that do not parse as an extension are no error: the mode stays 0. DecodePicture
        // treats mode 3 as one of the two alpha modes.
        if (PullParamSetSPSExtension(&bs, ps.get()) == 0) *alphaModeOut = 3;
    }
    return 0;
}

}  // namespace h264
