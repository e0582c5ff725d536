/*
 * Runs an encoder through the passes of a multipass encode: it rebuilds the coders for a pass,
 * feeds picture records to the controller and asks it what comes next. The expected order is
 * attach, then for a pass JVTLibCompBeginPass, its pictures in coding order, and
 * JVTLibCompBetweenPass, whose answer is the type for the next begin. The handle's params are
 * changed in place, while savedParams holds the copy taken as the analysis pass starts, so that
 * pass has to precede the others. The compressor borrows pointers into the controller, which makes
 * the order of lending, disposing and freeing matter.
 */
#include "codecs/h264/encoder/multipass/pass_calls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/decode/picture_output.h"
#include "codecs/h264/encoder/analysis/precompressor.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/pipeline.h"
#include "codecs/h264/encoder/profile_level.h"

namespace h264 {

namespace {

// Gives null both for a null handle and for one without a controller, so callers need a single
// test. The controller stays writable even through a const handle.
MultiPassComp* Controller(const JVTLibCompGlobalsStruct* handle) {
    return handle ? static_cast<MultiPassComp*>(handle->multipass) : nullptr;
}

// The compressor codes with the controller's buffer model, decode-timing model and
// per-frame records (and, given back, with its own buffer model again).
void LendToCompressor(JVTLibCompGlobalsStruct* h, MultiPassComp* mp) {
    InstanceCompStruct* c = h->compressor;
    // Without a compressor nothing is lent, so the call has to be repeated once one is created, as
    // JVTLibCompBeginPass does after CompNew.
    if (!c) return;
    c->cpbInUse = mp ? mp->cpb : c->rcCpb;
    c->decodeTiming = mp ? mp->decodeTiming : nullptr;
    c->multiPass = mp ? &mp->control : nullptr;
    c->useSkipped = mp ? h->params.useSkippedSegments : 0;
}

int32_t WorkerCount(const JVTLibCompParams& p) {
    // A thread count set by the caller is taken as it is, with no upper limit here.
    if (p.threadCount > 0) return p.threadCount;
    const int32_t cpus = static_cast<int32_t>(std::max<uint32_t>(GetNumberOfCPU(), 1));
    // On 8 CPUs this gives 9 workers, or 8 with one of the listed methods. The analysis pass sets
    // intraDecisionMethod to 2 and so gets 8.
    return p.motionSearchMethod == 1 || p.intraDecisionMethod == 1 || p.intraDecisionMethod == 2 ? cpus : cpus + 1;
}

// The reduced-effort settings of the analysis pass.
void SetAnalysisSettings(JVTLibCompParams& p) {
    // With noEncode set the statistics leave out bits and QPs. JVTLibCompBetweenPass puts the flag
    // back, not RestoreFullSettings.
    if (p.rateControlMode == 0) p.noEncode = 1;
    p.earlySkipMode = 2;
    p.rdCandidateCount = 5;
    p.intraDecisionMethod = 2;
    p.intraSkipHeuristic = 2;
    p.meWindowParam = 2;
    p.b8x8Enable = 0;
    // Either flag alone switches both picture types to 16x16 partitions for this pass.
    if (p.p16x16Only || p.b16x16Only) {
        p.motionSearchMethod = 2;
        p.pNoSub8x8 = p.bNoSub8x8 = 0;
        p.p16x16Only = p.b16x16Only = 1;
    } else {
        p.motionSearchMethod = 5;
        p.pNoSub8x8 = p.bNoSub8x8 = 1;
        p.p16x16Only = p.b16x16Only = 0;
    }
    // This comes after the branch above because it overrides its zeros: 1280x720 is 921600 pixels
    // and gets 16x16 partitions, 640x480 is 307200 and does not. The motion search method picked
    // above stays. The 64-bit product cannot overflow for 32-bit sizes.
    if (static_cast<int64_t>(p.width) * p.height > 460800) p.p16x16Only = p.b16x16Only = 1;
    p.skipDeblockNonRef = 1;
}

// The full-effort settings back from the copy taken before the analysis pass.
void RestoreFullSettings(JVTLibCompParams& p, const JVTLibCompParams& saved) {
    // The copy was taken after profile and level were settled, so it includes what that check
    // adjusted.
    p.rdCandidateCount = saved.rdCandidateCount;
    p.intraDecisionMethod = saved.intraDecisionMethod;
    p.intraSkipHeuristic = saved.intraSkipHeuristic;
    p.motionSearchMethod = saved.motionSearchMethod;
    p.sub8x8Strategy = saved.sub8x8Strategy;
    p.earlySkipMode = saved.earlySkipMode;
    p.meWindowParam = saved.meWindowParam;
    p.b8x8Enable = saved.b8x8Enable;
    p.pNoSub8x8 = saved.pNoSub8x8;
    p.p16x16Only = saved.p16x16Only;
    p.b16x16Only = saved.b16x16Only;
    p.intra16x16Only = saved.intra16x16Only;
    p.transform8x8 = saved.transform8x8;
}

// The level has to be determined first, since the second call checks the options against it and
// may alter them, which it reports through changed.
int ProfileAndLevel(JVTLibCompParams& p, uint8_t* changed) {
    const int status = JVTLibCompDetermineProfileAndLevel(&p, &p.profileLevel);
    if (status != 0) return status;
    return ValidateEncOptionsBasedOnProfileAndLevel(&p.profileLevel, &p, changed);
}

}  // namespace

int JVTLibCompAttachMultipass(JVTLibCompGlobalsStruct* h, uint32_t frameCount) {
    // Leaving the handle without a controller is what marks a one-pass encoder for the calls
    // below.
    if (!h || h->params.multipassPasses < 1) return kErrNone;
    MultiPassComp* mp = nullptr;
    const VYStatus status = MultiPassCompNew(frameCount, h->params, &mp);
    if (status != kErrNone) return status;
    h->multipass = mp;
    LendToCompressor(h, mp);
    return kErrNone;
}

void JVTLibCompDetachMultipass(JVTLibCompGlobalsStruct* h) {
    MultiPassComp* mp = Controller(h);
    if (!mp) return;
    // The lent control block is a member of the controller itself, so freeing first would leave
    // the compressor pointing into released memory.
    LendToCompressor(h, nullptr);
    MultiPassCompFree(&mp);
    // The free call was given the address of a local pointer, so the handle's own has to be
    // cleared here.
    h->multipass = nullptr;
}

int JVTLibCompTakeSkippedPicture(JVTLibCompGlobalsStruct* h, uint32_t displayIndex, FrameMetaData* metaOut) {
    MultiPassComp* mp = Controller(h);
    if (!mp || !metaOut) return kErrParam;
    MPMetaData& m = mp->stats;
    const uint32_t n = m.frameCount;
    // The frame cache's record of the picture, when the caller kept one there.
    const StorageRef& cache = mp->storage;
    if (cache.enabled && displayIndex < cache.slotCount && cache.slotOfDisplayIndex && cache.metaData) {
        // A slot may hold another picture's record, so the copy is taken over only when the
        // display index inside it agrees. Otherwise *metaOut stays as the caller filled it and the
        // check further down decides.
        const uint32_t slot = cache.slotOfDisplayIndex[displayIndex];
        if (slot < cache.slotCount && cache.metaData[slot]) {
            FrameMetaData cached;
            std::memcpy(cached.bytes, cache.metaData[slot], kFrameMetaDataSize);
            if (cached.U32(FrameMetaData::kDisplayIndex) == displayIndex) *metaOut = cached;
        }
    } else if (!cache.enabled && mp->keptRecord) {
        FrameMetaData kept;
        // A failure leaves here before the output, the last QPs or the buffer model have been
        // touched.
        if (const int status = mp->keptRecord(mp->keptRecordRefCon, displayIndex, &kept)) return status;
        *metaOut = kept;
    }
    // A record of another picture would be counted in that picture's place.
    if (displayIndex >= n || metaOut->U32(FrameMetaData::kDisplayIndex) != displayIndex) return kErrParam;

    // framesAdded is the coding position this picture will take. The tables still hold an earlier
    // pass's bits and rate there, because a reset clears the sums and not the tables. This relies
    // on the coding order being the same from pass to pass.
    const uint32_t i = m.framesAdded;
    const bool known = i < n && m.frameBits && m.frameRates;
    const uint32_t bits = known ? m.frameBits[i] : 0;
    const float rate = known ? m.frameRates[i] : 0.0f;
    CompressorOutputData& o = h->output;
    o.metaData.SetU32(FrameMetaData::kBits, bits);
    o.metaData.SetF32(FrameMetaData::kFrameRate, rate);
    o.coded.dataSize = static_cast<int32_t>(bits / 8);
    const MultiPassFrameControl* records = mp->control.frameControls;
    // With per-frame records the picture's own QP counts, else the one QP of the pass.
    const int qp = records ? records[displayIndex].qp : mp->control.passQp;
    metaOut->SetS8(FrameMetaData::kQp, static_cast<int8_t>(qp));

    const uint8_t kind = m.pictureKinds ? m.pictureKinds[displayIndex] : 0;
    if (InstanceCompStruct* c = h->compressor) {
        uint32_t* last = c->lastQp;  // B, P, I
        if (kind >= 8 && kind <= 11) {
            last[0] = static_cast<uint32_t>(qp);
        } else if (kind >= 4 && kind <= 7) {
            last[1] = static_cast<uint32_t>(qp);
            if (last[0] > 51) last[0] = static_cast<uint32_t>(qp);
        } else if ((kind <= 3 || kind == 16 || kind == 17) && last[1] > 51) {
            last[1] = static_cast<uint32_t>(qp);
        }
        // The buffer model takes the kept coding as it was.
        CPB* cpb = c->cpbInUse;
        if (cpb && cpb->initialised && rate > 0) {
            int32_t margin = 0, removal = 0;
            // The picture's duration in 90 kHz ticks, rounded: 25 pictures a second give 3600,
            // 29.97 give 3003. An unknown rate is 0 and was kept out by the test above, which also
            // avoids the division by zero.
            const int32_t ticks = static_cast<int32_t>(90000.0 / rate + 0.5);
            const uint8_t opens = metaOut->U8(FrameMetaData::kIsIdr) || metaOut->U8(FrameMetaData::kIsIntraReference);
            // The bit count is unsigned and the model takes a signed one, hence the cap at the
            // largest 32-bit signed value.
            cpb->CheckAndMaybeAddUnit(static_cast<int32_t>(std::min<uint32_t>(bits, 0x7FFFFFFF)), ticks, opens, 1,
                                      &margin, &removal);
            metaOut->SetS32(FrameMetaData::kCpbSlack, margin);
        }
    }
    // Appending comes last because it moves framesAdded on, and the bits and rate above were read
    // at the old position.
    JVTLibCompRecordPicture(h, metaOut);
    return kErrNone;
}

bool JVTLibCompPictureIsKept(const JVTLibCompGlobalsStruct* h, uint32_t displayIndex) {
    const MultiPassComp* mp = Controller(h);
    if (!mp || !h->params.useSkippedSegments) return false;
    const MultiPassControl& control = mp->control;
    // With no records, or an index past them, the picture counts as not kept and is coded.
    return control.frameControls && displayIndex < control.frameCount && control.frameControls[displayIndex].reuse;
}

void JVTLibCompRecordPicture(JVTLibCompGlobalsStruct* h, const FrameMetaData* meta) {
    MultiPassComp* mp = Controller(h);
    if (!mp || !meta) return;
    // Set before the record is added, since the statistics decide by it whether the record's bits
    // and QP count.
    mp->stats.noEncode = h->params.noEncode;
    mp->RecordPicture(meta);
    // JVTLibCompGetNextCodedFrameDisplayOrdIdx starts its search from this display index.
    mp->lastCodedIndex = static_cast<int32_t>(meta->U32(FrameMetaData::kDisplayIndex));
}

int JVTLibCompBeginPass(JVTLibCompGlobalsStruct* h, uint32_t, int32_t passType) {
    if (!h) return kErrParam;
    JVTLibCompParams& p = h->params;
    uint8_t changed = 0;
    int status = ProfileAndLevel(p, &changed);
    if (status != 0) return status;
    // A single pass goes on with the coders the handle already has and needs no controller.
    if (passType == kPassSingle) return kErrNone;
    MultiPassComp* mp = Controller(h);
    if (!mp) return kErrParam;
    if (passType == kPassAnalysis) {
        // The copy must precede the reduced settings, or the later passes would be restored to the
        // analysis values.
        h->savedParams = p;
        SetAnalysisSettings(p);
    }
    // Gives the old compressor its own buffer model back before it is disposed of, so the
    // controller's models are not attached to it then.
    LendToCompressor(h, nullptr);
    PrecompDispose(h->precompressor);
    h->precompressor = nullptr;
    CompDispose(h->compressor);
    h->compressor = nullptr;
    if (passType == kPassLastBufferControl) {
        p.lastPassIntraToInter = 1;
        // Five percent of the buffer: 90000 ticks give a threshold of 4500.
        if (mp->cpb) mp->cpb->underflowThreshold = static_cast<int32_t>(0.05 * mp->cpb->bufferTicks);
    }
    if (passType == kPassBufferControl || passType == kPassLastBufferControl || passType == kPassBufferControlOther)
        p.reencode = 1;

    // Counted after the pass's settings are in place, because the search and intra methods enter
    // into it.
    h->workerCount = WorkerCount(p);
    status = CompNew(&p, &h->compressor, h->workerCount);
    if (status != 0) return status;
    LendToCompressor(h, mp);
    if (passType == kPassDecodeTiming) {
        // On refusal the precompressor is already null, so clearing the compressor leaves the
        // handle with neither coder.
        if (!mp->decodeTiming || mp->decodeTiming->bufferFrames < 2) {
            CompDispose(h->compressor);
            h->compressor = nullptr;
            return kErrCodecNothingToBlit;
        }
        mp->decodeTiming->controlActive = 1;
    }
    // The precompressor is built on the compressor's frame pool and a free frame's pixels, so the
    // compressor has to exist first.
    Frame* reference = CompGetFreeFrame(h->compressor);
    status = reference ? PrecompNew(static_cast<uint32_t>(h->workerCount), &p, &h->precompressor,
                                    h->compressor->pool, &reference->pixels)
                       : kErrMemFull;
    if (status != 0) {
        // Without both coders the encode calls refuse (-50) instead of reaching a missing one.
        CompDispose(h->compressor);
        h->compressor = nullptr;
        return status;
    }
    // The controller starts the pass once both coders exist. An earlier failure returns without
    // this reset.
    mp->Reset(passType);
    return kErrNone;
}

int JVTLibCompBetweenPass(uint32_t, JVTLibCompGlobalsStruct* h, int32_t* passTypeInOut) {
    if (!h) return kErrParam;
    JVTLibCompParams& p = h->params;
    if (p.multipassPasses <= 0) return kErrNone;
    MultiPassComp* mp = Controller(h);
    if (!mp || !passTypeInOut) return kErrParam;
    if (h->precompressor) h->precompressor->buffer.Flush();
    // Frames are handed back to the pool just when the pass really encoded.
    if (!p.noEncode && h->compressor && h->compressor->buffers) BufMgtRecycleAll(h->compressor->buffers);
    if (mp->frameCount == 1) {
        // One picture has no rate of its own: the buffer's duration, at most half a second.
        const double rate = p.bufferDuration > 0 && p.bufferDuration < 0.5 ? 1.0 / p.bufferDuration : 2.0;
        // A buffer of 0.25 seconds gives a rate of 4. One of 0, or of 0.5 and more, gives 2.
        p.peakFrameRate = p.currentFrameRate = static_cast<float>(Clipaccuracy(rate));
    }
    int32_t next = kPassOutput;
    uint8_t keep = 0;
    VYStatus status = mp->PrepareForNextPass(&next, &keep, p);
    if (status != kErrNone) return status;
    // The level check is left out when buffer control is on and found no underflow.
    if (next == kPassOutput && !(mp->bufferControl && mp->underflows.count == 0)) {
        uint32_t level = 0;
        uint8_t level1b = 0;
        status = mp->GetMinLevelForHRD(&level, &level1b, p.peakFrameRate, static_cast<int32_t>(p.cpbParam));
        if (status != kErrNone) return status;
        JVTLibCompProfileLevel& pl = p.profileLevel;
        pl.minLevelIdc = static_cast<uint8_t>(level);
        pl.minLevelConstraintSet3 = level1b;
        if (p.bitRate != 0 &&
            (pl.levelIdc < level || (pl.levelIdc == 11 && level == 11 && pl.constraintSet3Flag && !level1b))) {
            pl.levelIdc = static_cast<uint8_t>(level);
            pl.constraintSet3Flag = level1b;
            uint8_t changed = 0;
            status = ValidateEncOptionsBasedOnProfileAndLevel(&pl, &p, &changed);
            if (status != kErrNone) return status;
            if (changed) {
                // The settings just changed, so the last results no longer match them and one more
                // buffer-control pass is run. The controller had chosen the output pass, so its
                // own passType is rewritten to agree with the value returned.
                next = kPassLastBufferControl;
                mp->passType = static_cast<int8_t>(next);
            }
        }
    }
    if (next != kPassOutput) {
        // Done even when the reduced settings are kept, so that the next pass encodes if the
        // caller's settings say so.
        p.noEncode = h->savedParams.noEncode;
        if (!keep) RestoreFullSettings(p, h->savedParams);
        // Handed over after the restoring, so the controller sees the values the next pass runs
        // with.
        mp->SetJvtLibParams(&p);
    }
    *passTypeInOut = next;
    // One before the first picture, so the search for the next picture starts at display index 0.
    mp->lastCodedIndex = -1;
    return kErrNone;
}

int JVTLibCompSetVYSkipEncodingFlag(JVTLibCompGlobalsStruct* h, uint32_t flag) {
    // Without a controller the flag is dropped and the call still succeeds.
    if (MultiPassComp* c = Controller(h)) c->skipEncoding = flag;
    return kErrNone;
}

int JVTLibCompGetVYSkipEncodingFlag(const JVTLibCompGlobalsStruct* h, uint32_t* flagOut) {
    if (const MultiPassComp* c = Controller(h)) {
        // Without a controller *flagOut keeps the value the caller put there.
        if (flagOut) *flagOut = c->skipEncoding;
    }
    return kErrNone;
}

int JVTLibCompGetPassType(const JVTLibCompGlobalsStruct* handle, int32_t* passTypeOut) {
    const MultiPassComp* c = Controller(handle);
    if (passTypeOut) *passTypeOut = c ? c->passType : kPassSingle;
    return kErrNone;
}

int JVTLibCompForceOutput(JVTLibCompGlobalsStruct* handle) {
    if (!handle) return -1;
    // Just the type changes here. The coders and settings stay those of the pass under way.
    if (MultiPassComp* c = Controller(handle)) c->passType = static_cast<int8_t>(kPassOutput);
    return kErrNone;
}

int JVTLibCompGetProgressStatus(const JVTLibCompGlobalsStruct* handle, ProgressStatus* status) {
    if (!status) return kErrParam;
    if (const MultiPassComp* c = Controller(handle)) c->GetProgressStatus(status);
    // Set even without a controller, in which case the other fields are as the caller left them.
    status->valid = 1;
    return kErrNone;
}

uint32_t JVTLibCompGetNextCodedFrameDisplayOrdIdx(const JVTLibCompGlobalsStruct* handle) {
    const MultiPassComp* c = Controller(handle);
    if (!c) return 0;
    // If picture 4 was the last and records 5 and 6 are marked reuse, the answer is 7. When the
    // remaining pictures are kept, the result is the frame count, one past the last picture.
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
    // Finds the first time not below the wanted one, which needs times that rise with the display
    // index. For 200 in {0, 100, 200, 300} the range shrinks from 0..4 to 0..2 to 2..2. The time
    // must then match exactly.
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
        // The two halves together are -1 as a 64-bit number, meaning that no picture from here on
        // needs coding. The call still returns 0.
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

int JVTLibMultipassSetKeptRecordProc(JVTLibCompGlobalsStruct* handle, KeptRecordProc proc, void* refCon) {
    MultiPassComp* c = Controller(handle);
    if (!c) return kErrParam;
    c->keptRecord = proc;
    // A cleared procedure takes its context with it, so no stale pointer is kept.
    c->keptRecordRefCon = proc ? refCon : nullptr;
    return kErrNone;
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
