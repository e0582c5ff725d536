#include "codecs/h264/encoder/multipass/pass_calls.h"

namespace h264 {

namespace {

MultiPassComp* Controller(const JVTLibCompGlobalsStruct* handle) {
    return handle ? static_cast<MultiPassComp*>(handle->multipass) : nullptr;
}

}  // namespace

int JVTLibCompGetPassType(const JVTLibCompGlobalsStruct* handle, int32_t* passTypeOut) {
    const MultiPassComp* c = Controller(handle);
    if (passTypeOut) *passTypeOut = c ? c->passType : kPassSingle;
    return kErrNone;
}

int JVTLibCompForceOutput(JVTLibCompGlobalsStruct* handle) {
    if (!handle) return -1;
    if (MultiPassComp* c = Controller(handle)) c->passType = static_cast<int8_t>(kPassOutput);
    return kErrNone;
}

int JVTLibCompGetProgressStatus(const JVTLibCompGlobalsStruct* handle, ProgressStatus* status) {
    if (!status) return kErrParam;
    if (const MultiPassComp* c = Controller(handle)) c->GetProgressStatus(status);
    status->valid = 1;
    return kErrNone;
}

uint32_t JVTLibCompGetNextCodedFrameDisplayOrdIdx(const JVTLibCompGlobalsStruct* handle) {
    const MultiPassComp* c = Controller(handle);
    if (!c) return 0;
    uint32_t d = static_cast<uint32_t>(c->lastCodedIndex + 1);
    const MultiPassFrameControl* records = c->control.frameControls;
    if (!records) return d;
    while (d < c->control.frameCount && records[d].reuse != 0) ++d;
    return d;
}

int JVTLibCompGetInterestingTime(const JVTLibCompGlobalsStruct* handle, const wide* timeIn, wide* timeOut) {
    const MultiPassComp* c = Controller(handle);
    if (!c || !timeIn || !timeOut || !c->stats.secondTimeWords || c->stats.frameCount == 0) return -1;
    const int64_t wanted = WideToInt64(*timeIn);
    const int64_t* times = c->stats.secondTimeWords;
    uint32_t lo = 0, hi = c->stats.frameCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (times[mid] < wanted) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo >= c->stats.frameCount || times[lo] != wanted) return -1;
    const MultiPassFrameControl* records = c->control.frameControls;
    uint32_t d = lo;
    if (records) {
        while (d < c->stats.frameCount && records[d].reuse != 0) ++d;
    }
    if (d >= c->stats.frameCount) {
        timeOut->hi = -1;
        timeOut->lo = 0xFFFFFFFFu;
    } else {
        timeOut->hi = static_cast<int32_t>(times[d] >> 32);
        timeOut->lo = static_cast<uint32_t>(times[d]);
    }
    return kErrNone;
}

int JVTLibMultipassCachePerFrameData(JVTLibCompGlobalsStruct* handle, uint32_t frameIndex, int32_t size,
                                     const void* data, uint32_t, const FrameMetaData* metaData) {
    if (!handle || !handle->params.cacheCodedFrames) return kErrCodecNothingToBlit;
    MultiPassComp* c = Controller(handle);
    if (!c) return kErrCodecNothingToBlit;
    return c->storage.CacheFrameData(frameIndex, data, size, metaData ? metaData->bytes : nullptr);
}

int JVTLibMultipassGetPerFrameCachedData(const JVTLibCompGlobalsStruct* handle, uint32_t frameIndex,
                                         int32_t* dataSizeOut, void* dataOut, int32_t* metaSizeOut,
                                         FrameMetaData* metaOut) {
    if (!handle || !handle->params.cacheCodedFrames) return 0;
    const MultiPassComp* c = Controller(handle);
    if (!c) return 0;
    // An index past the slots is the caller's mistake, not an empty slot.
    if (frameIndex >= c->storage.slotCount) return kErrParam;
    return c->storage.GetCachedFrameData(frameIndex, dataOut, dataSizeOut, metaOut ? metaOut->bytes : nullptr,
                                         metaSizeOut);
}

}  // namespace h264
