#include "codecs/h264/encoder/compressor/slice_filter.h"

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/inter/loop_filter.h"

namespace h264 {

void SliceFilterBeginPicture(InstanceCompStruct* c, Frame* frame) {
    LoopFilterInfo* lf = c->loopFilter;
    const uint32_t mbs = static_cast<uint32_t>(c->widthInMbs * c->heightInMbs);
    // A non-reference picture left unfiltered for decoders is filtered after its slices, in
    // a copy, and so is a field (through its view of every other line); every other
    // picture in place, beside them.
    c->filterInBatch = (c->skipDeblockNonRef && !frame->referenceFlag) || frame->fieldFlag ? 0 : 1;
    // Also moves the filter's cursors back to the first row.
    LoopFilter_SetProgress(lf, 0, mbs - 1, kLfNotDecoded);
}

bool SliceFilterInBatch(const InstanceCompStruct* c) {
    return c->filterInBatch != 0;
}

void SliceFilterAfterMacroblock(InstanceCompStruct* c, Frame* frame, SliceFilterHandOver* h, uint32_t a) {
    const uint32_t width = static_cast<uint32_t>(c->widthInMbs);
    if (!c->filterInBatch || (a + 1) % width != 0) return;
    // The row ending at a is coded: no later macroblock of the slice predicts from the row
    // above it (the last readers of a macroblock are the three below it), which the filter
    // may now change. The slice's own first row waits for the end of its second.
    const uint32_t rowStart = a + 1 - width;
    if (rowStart <= h->handed) return;
    LoopFilterInfo* lf = c->loopFilter;
    LoopFilter_SetProgress(lf, h->handed, rowStart - 1, kLfDecoded);
    h->handed = rowStart;
    LoopFilter_ProcessTasks(lf, &frame->pixels, &frame->motionVectorCache, 0, 0, h->cache);
}

void SliceFilterEndSlice(InstanceCompStruct* c, Frame* frame, SliceFilterHandOver* h, uint32_t end) {
    if (!c->filterInBatch) return;
    LoopFilterInfo* lf = c->loopFilter;
    if (end > h->handed) LoopFilter_SetProgress(lf, h->handed, end - 1, kLfDecoded);
    h->handed = end;
    // While slices wait for a thread this one takes its share and goes on to the next; a
    // thread without a slice left drains what is ready.
    if (c->pool != nullptr && ThreadedBatchHasJobsLeft(c->pool)) {
        LoopFilter_ProcessTasks(lf, &frame->pixels, &frame->motionVectorCache, 0, 0, h->cache);
    } else {
        LoopFilter_ProcessTasksCounted(lf, &frame->pixels, &frame->motionVectorCache, 0, 0, h->cache, 0, nullptr);
    }
}

}  // namespace h264
