// The frame pipeline's coding of one picture.
#include "codecs/h264/encoder/compressor/pipeline.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/encoder_buffers.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/qp.h"
#include "codecs/h264/inter/loop_filter.h"
#include "host/core/endian.h"

namespace h264 {

namespace {
constexpr int kErrParam = -50;
constexpr int kErrMemFull = -108;
}  // namespace

int DoCompress(InstanceCompStruct* c, Frame* frame, CompressedData* out) {
    if (c == nullptr || frame == nullptr || out == nullptr) return kErrParam;
    out->dataSize = 0;
    out->nalCount = 0;
    const int32_t mbs = c->widthInMbs * c->heightInMbs;
    const int32_t n = std::clamp<int32_t>(static_cast<int32_t>(c->sliceCount), 1, mbs);
    const uint32_t kind = SliceKind(frame->sliceType);
    const int qp = PinQp(gkQpPinTab_0_51, kind == kSliceI || kind == kSliceSI ? c->fixedQp[0]
                                          : kind == kSliceB                  ? c->fixedQp[2]
                                                                             : c->fixedQp[1]);
    c->pictureQp = static_cast<int8_t>(qp);
    int status = c->sliceJobs.Generate(c, n, c->unevenSlices, 0);
    if (status != 0) return status;
    if (out->nalCapacity < n && CompressedDataResize(out, n) != 0) return kErrMemFull;

    LoopFilterInfo* lf = c->loopFilter;
    status = LoopFilter_ReserveSlices(lf, static_cast<uint32_t>(n));
    if (status != 0) return status;
    lf->numMbs = static_cast<uint32_t>(mbs);
    lf->fieldPic = 0;
    lf->mbaffFrame = 0;
    lf->frameOnly = 1;
    lf->monochrome = c->sps.chroma_format_idc == 0 ? 1 : 0;
    lf->currPoc = frame->PicOrderCnt;
    MutexLock(lf->progressMutex);
    std::memset(lf->progress, kLfNotDecoded, static_cast<size_t>(mbs));
    MutexUnlock(lf->progressMutex);

    c->currFrame = frame;
    c->budgetUse.store(0, std::memory_order_relaxed);
    ThreadedBatchProcess(c->pool, c->sliceJobs.table, n);
    c->currFrame = nullptr;

    uint64_t total = 0;
    for (int32_t k = 0; k < n; ++k) {
        const SliceJob& job = c->sliceJobs.records[k];
        if (job.status != 0) return job.status;
        total += job.byteCount + 8;
    }
    if (total > 0x7FFFFFFFu) return kErrMemFull;

    // The loop filter, when a slice asks decoders for it: the picture's reconstruction is
    // then what they show.
    bool filter = false;
    for (int32_t k = 0; k < n && !filter; ++k) filter = lf->slices[k].filterControl != 1;
    if (filter) {
        LoopFilter_SetProgress(lf, 0, static_cast<uint32_t>(mbs - 1), kLfDecoded);
        // A picture without a motion store filters every macroblock as intra.
        status = LoopFilter_FilterFrame(lf, &frame->pixels, &frame->motionVectorCache, c->pool, 0, 0);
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
    const int slot = kind == kSliceB ? 0 : kind == kSliceP || kind == kSliceSP ? 1 : 2;
    c->lastQp[slot] = static_cast<uint32_t>(qp);
    ++c->codedPictures;
    return 0;
}

Frame* CompGetFreeFrame(InstanceCompStruct* c) {
    if (c == nullptr) return nullptr;
    Frame* f = c->freeFrames.GetFrame(1);
    if (f != nullptr) FrameMarkAsFree(f);
    return f;
}

int CompPushFrame(InstanceCompStruct* c, Frame* frame) {
    if (c == nullptr) return kErrParam;
    if (frame == nullptr) return 0;
    return BufMgtCompCachePic(&c->sps, frame, &c->freeFrames, c->buffers);
}

int CompPullData(InstanceCompStruct* c, CompressedData* out, int* pullStatus, Frame** coded) {
    if (c == nullptr || out == nullptr || pullStatus == nullptr) return kErrParam;
    *pullStatus = kCompPullNothing;
    if (coded != nullptr) *coded = nullptr;
    out->nalCount = 0;
    out->dataSize = 4;
    Frame* frame = BufMgtCompGetPreppedFrameToEncode(c->buffers, &c->freeFrames);
    if (frame == nullptr) return 0;
    const int status = DoCompress(c, frame, out);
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
