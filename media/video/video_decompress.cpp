// Frame decompression: the frame time record and codec flags of one scheduled sample, the decode
// through the current sequence (or the second handler's session), the hand-over to client tracks,
// the classic handler's scheduler of asynchronous displays, and every completion the host reports.
#include <algorithm>
#include <cstring>

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/decompression_session.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/track_display.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/threads/threads.h"
#include "host/threads/time.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "media/video/video_mentor.h"
#include "media/video/video_schedule.h"
#include "media/video/video_sequences.h"

namespace video {

namespace {

// This bit goes with each frame sent to the sequence when there are no client tracks, while
// kReenable joins it only as long as g->reenableRequest is set.
inline constexpr CodecFlags kDisableProtocol = 0x2000;
inline constexpr CodecFlags kReenable = 0x4000;


// Completions lower the same count through DropPending, so the change is made under the mutex both
// share.
template <class G>
void AddPending(G* g, SInt32 delta) {
    VYMLGrabMutex(g->mutex);
    g->pendingDecompressions += delta;
    VYMLReturnMutex(g->mutex);
}

// Lowers the pending count; false (and the count reset) when it was already at 0.
template <class G>
bool DropPending(G* g, SInt32* now) {
    VYMLGrabMutex(g->mutex);
    // A count of 1 gives n = 0 and true; a count of 0 gives n = -1, is put back to 0 and returns
    // false. Callers that test for a result of 0 therefore react only to the completion that took
    // the last pending frame.
    const SInt32 n = --g->pendingDecompressions;
    if (n < 0) g->pendingDecompressions = 0;
    VYMLReturnMutex(g->mutex);
    *now = n;
    return n >= 0;
}

template <class G>
void IdleRequest(G* g) {
    g->needsIdle = true;
    RequestIdleTime(g);
}

template <class G>
bool InSession(G* g) {
    // Only the second handler's globals have useSession; the constexpr branch keeps the member
    // from being named for the classic handler's type.
    if constexpr (kIsVideo2<G>) return g->useSession;
    return false;
}

// Both the description's own entry and the one it maps to are marked, because Primed asks the
// mapped entry first and falls back to the own one only when there is no mapped entry.
template <class G>
void MarkPrimed(G* g, SInt32 descIndex) {
    if (SequenceEntry<G>* e = SequenceEntryAt(g, descIndex)) e->primed = 1;
    const SInt32 mapped = MappedDescIndex(g, descIndex);
    if (mapped != descIndex)
        if (SequenceEntry<G>* e = SequenceEntryAt(g, mapped)) e->primed = 1;
}

// A description without any entry counts as not primed, so its first frame may still bring a new
// image buffer.
template <class G>
bool Primed(G* g, SInt32 descIndex) {
    SequenceEntry<G>* e = SequenceEntryAt(g, MappedDescIndex(g, descIndex));
    if (!e) e = SequenceEntryAt(g, descIndex);
    return e && e->primed;
}

// Makes description `descIndex` current, beginning its sequence with this frame when needed.
template <class G>
VYStatus SwitchToDescription(G* g, SInt32 descIndex, Ptr data, SInt32 size) {
    // The index alone is not enough: without a sequence the same description still has to go
    // through GetNewSequence.
    if (g->sequence && g->sequenceDescIndex == descIndex) return kErrNone;
    Handle desc = nullptr;
    if (VYStatus err =
            static_cast<VYStatus>(MediaSTGetSampleDescription(g->target, static_cast<UInt32>(descIndex), &desc)))
        return err;
    // The old index is kept aside because the fields below are overwritten before GetNewSequence
    // runs, and it still needs to be told which description is being left.
    const SInt32 previous = g->sequenceDescIndex;
    g->sequenceDescIndex = descIndex;
    g->sequenceDesc = desc;
    return GetNewSequence(g, data, size, previous);
}

// Stands in as the completion for decoded pictures sent on to clients. The caller's own completion
// has by then been called or given to the sequence, and calling it again would lower the pending
// count twice for one frame.
void SendImageBufferFrameDoneProc(VYStatus, SInt16, RefConType) {}

}  // namespace

// Records only the first real decode failure. Positive results, -1 and the codec answers listed
// here are part of normal scheduling and leave the record alone.
void NoteVideoDecodeFailure(Video2Globals* g, VYStatus status, SInt32 sample) {
    if (status >= 0 || status == -1 || status == kErrCodecAborted || status == kErrCodecFlushRequested ||
        status == kErrCodecCantWhen || status == kErrCodecCantQueue || status == kErrCodecOffscreen ||
        status == kErrCodecDroppedFrame || status == kErrCodecNothingToBlit || status == kErrCodecDisabled)
        return;
    // The status fills the upper 32 bits and the sample number the lower 32: status -50 on sample
    // 7 gives 0xFFFFFFCE00000007. Since the status is negative here, the packed value can't be 0,
    // which leaves 0 free to mean that nothing has failed. Negative sample numbers are stored as
    // 0.
    const UInt64 failure = UInt64{static_cast<UInt32>(static_cast<SInt32>(status))} << 32 |
                           static_cast<UInt32>(std::max<SInt32>(sample, 0));
    UInt64 none = 0;
    // The exchange succeeds only while the field is still 0, so later failures, possibly from
    // another thread, don't replace the first one.
    g->decodeFailure.compare_exchange_strong(none, failure, std::memory_order_acq_rel);
}

template <class G>
SInt32 PendingDecompressions(G* g);

// ---- Passing data to client tracks ----

template <class G>
VYStatus SendVideoData(G* g, SInt32 descSeed, Handle description, Ptr data, SInt32 dataSize,
                    const ICMFrameTimeRecord* frameTime, ICMCompletionProcRecord* completion) {
    // Having no clients is a success, so callers need not test for them first.
    if (g->clientCount <= 0 || !g->clientHandlers) return kErrNone;
    // A data pointer of -1 is a flush marker and must never be read through. Null data also
    // carries no frame, but it does not flush the clients.
    const bool flush = data == reinterpret_cast<Ptr>(intptr_t{-1});
    // The count is held to what the handle really contains, so a clientCount larger than the table
    // can't read past its end.
    const SInt32 count = std::min<SInt32>(
        g->clientCount, static_cast<SInt32>(GetHandleSize(g->clientHandlers) / sizeof(VideoClientEntry)));
    // Dereferences the handle afresh and copies the entry each time, because a call into a client
    // may move the relocatable block.
    auto entry = [&](SInt32 i) { return reinterpret_cast<VideoClientEntry*>(*g->clientHandlers)[i]; };
    if (flush)
        for (SInt32 i = 0; i < count; ++i)
            MediaFlushNonPrimarySourceData(entry(i).mediaHandler, entry(i).inputIndex);
    MediaSourceDataCompletion done{};
    if (completion) {
        done.completionProc = completion->completionProc;
        done.completionRefCon = completion->completionRefCon;
    }
    const bool real = data && !flush;
    VYStatus result = kErrNone;
    for (SInt32 i = 0; i < count; ++i) {
        const VideoClientEntry c = entry(i);
        // Only the first client gets the completion. One frame was counted as pending once, so it
        // must complete once however many clients there are.
        const MediaSourceDataCompletion* given = (completion && i == 0) ? &done : nullptr;
        // Queueing needs a real frame, a completion and a time base to be shown against; without
        // one of them, or once noAsyncDisplay is set, the data is handed over for immediate use.
        if (real && completion && frameTime && frameTime->base && !g->noAsyncDisplay) {
            g->queuedModeToClients = true;
            ICMFrameTimeRecord record = *frameTime;
            // The decode functions pass the end of the frame as its time when playing backward;
            // clients get the start. A frame at 100 lasting 10 arrives here as 110 and leaves as
            // 100.
            if (g->rate < 0) record.value -= record.duration;
            const VYStatus r =
                MediaQueueNonPrimarySourceData(c.mediaHandler, c.inputIndex, descSeed, description, data,
                                               dataSize, given, &record,
                                               reinterpret_cast<void*>(&ICMStandardConvertDataFormat), 0);
            // The client has no queueing call. The error returned is the one on which
            // ScheduleAsyncFrameDisplay sets noAsyncDisplay, so that later frames take the
            // immediate branch below.
            if (r == kErrBadComponentSelector) {
                g->queuedModeToClients = false;
                result = kErrCodecCantWhen;
                break;
            }
            if (r != kErrNone) {
                result = static_cast<VYStatus>(r);
                break;
            }
        } else {
            g->queuedModeToClients = false;
            MediaSetNonPrimarySourceData(
                c.mediaHandler, c.inputIndex, descSeed, description, data, dataSize, given,
                reinterpret_cast<void*>(&ICMStandardConvertDataFormat), 0);
        }
    }
    // After a flush or null data nothing is treated as outstanding. The count is set to 0 instead
    // of lowered, so a completion that still arrives finds it at 0 and gets false from
    // DropPending. Idle time is then requested and the state reset so that a frame is decoded or
    // shown again.
    if (!real) {
        g->needsIdle = true;
        VYMLGrabMutex(g->mutex);
        g->pendingDecompressions = 0;
        VYMLReturnMutex(g->mutex);
        RequestIdleTime(g);
        if constexpr (kIsVideo2<G>) {
            g->needsDecode = true;
            MentorReset(g);
        } else {
            g->shownSampleNum = 0;
        }
    }
    return result;
}

// ---- Decoding ----

template <class G>
VYStatus DecompressSequenceFrameWhenFor(G* g, Ptr data, SInt32 dataSize, CodecFlags flags, CodecFlags* outFlags,
                                     ICMCompletionProcRecord* completion, ICMFrameTimeRecord* frameTime,
                                     SInt32 descIndex) {
    // Kept for the comparison at the end, where the idle manager is told only if this frame
    // changed the answer.
    const Boolean idleBefore = g->updateOnNextIdle;
    VYStatus err = kErrNone;
    const bool hasDecodeTime = frameTime && (frameTime->flags & kVYFrameTimeDecodeTimeGiven);
    if (!g->clientHandlers) {
        if (g->reenableRequest) flags |= kReenable;
        flags |= kDisableProtocol;
        if (!InSession(g)) {
            // Raised before the call because the completion, which lowers it again, may run before
            // the call returns.
            if constexpr (kIsVideo2<G>)
                if (hasDecodeTime) ++g->framesOutstanding;
            err = DecompressSequenceFrameWhen(g->sequence, data, dataSize, flags, outFlags, completion,
                                              frameTime);
            // Folded into one code so that callers have a single offscreen result to test.
            if (err == kErrCodecImageBufferOffscreen) err = kErrCodecOffscreen;
            // The request is used up only by a frame that decoded; after a failure the next frame
            // carries kReenable again.
            if (err == kErrNone && g->reenableRequest) {
                g->reenableRequest = false;
                g->codecDisabled = false;
            }
            if (err == kErrCodecDisabled) g->codecDisabled = true;
            if (err == kErrNone && outFlags) {
                const CodecFlags out = *outFlags;
                g->imageBufferNotSource = (out & kCodecOutImageBufferNotSource) != 0;
                // A frame that only updates the screen leaves the update settings of the last real
                // decode in place.
                if (!(flags & kCodecFlagOnlyScreenUpdate)) {
                    g->updateOnTimeChange = (out & kCodecOutUpdateOnTimeChange) != 0;
                    g->updateOnNextIdle = (out & kCodecOutUpdateOnNextIdle) != 0;
                    // Once set, this stays set while the movie runs, even if a later frame doesn't
                    // report it; with the rate at 0 it follows the latest frame exactly.
                    g->updateOnDataSourceChange = (out & kCodecOutUpdateOnDataSourceChange) != 0 ||
                                                  (g->updateOnDataSourceChange && g->rate != 0);
                    g->seqSensitiveUsedImageBuffer =
                        (out & kCodecOutSequenceSensitive) && (out & kCodecOutUsedImageBuffer);
                    // The overlay answer belongs to the image buffer, so it is asked for again
                    // only when a new one came into use, and the old value stays if the query
                    // fails.
                    if (out & kCodecOutUsedNewImageBuffer) {
                        UInt8 overlay = 0;
                        if (ICMSequenceGetInfo(g->sequence, FourCC("ovrl"), &overlay) == kErrNone)
                            g->overlayInfo = overlay;
                    }
                }
            }
        } else if constexpr (kIsVideo2<G>) {
            if (g->visualContext && g->session) {
                if (hasDecodeTime) ++g->framesOutstanding;
                // The session receives only the completion's refcon, the schedule element, and not
                // its procedure. TrackFrameVisualContextCallBack takes such an element as its last
                // argument and does the bookkeeping that FrameDoneProc2 does for sequences.
                err = static_cast<VYStatus>(ICMDecompressionSessionDecodeFrame(
                    g->session, reinterpret_cast<const UInt8*>(data), static_cast<ByteCount>(dataSize),
                    nullptr, frameTime,
                    completion ? reinterpret_cast<void*>(completion->completionRefCon) : nullptr));
                if (!completion) g->lastEmptyEditQueued = 0;
            }
        }
    } else {
        // Decoding for client tracks.
        if (data == reinterpret_cast<Ptr>(intptr_t{-1})) {
            // A flush marker can't be decoded. The completion still hears of the error, which lets
            // it take the frame off the pending count.
            if (completion && completion->completionProc)
                completion->completionProc(kErrParam, 0x3, completion->completionRefCon);
            err = kErrParam;
        } else if (g->allSamplesSync && !g->effectDescActive) {
            // When every sample is a sync sample and no effect is active, the compressed data goes
            // straight to the clients and nothing is decoded here.
            g->sentToClients = true;
            Handle desc = g->sequenceDesc;
            // The cached description belongs to the current sequence; a frame of another
            // description needs its own, or clients would read the data by the wrong format.
            if (descIndex != g->sequenceDescIndex)
                MediaSTGetSampleDescription(g->target, static_cast<UInt32>(descIndex), &desc);
            err = SendVideoData(g, descIndex, desc, data, dataSize, frameTime, completion);
        } else {
            g->sentToClients = true;
            // These bits are dropped only from the copy given to the sequence, because the picture
            // is read from the client port or image buffer afterwards. The unmodified flags still
            // decide about catch-up below.
            CodecFlags f = flags & ~(kCodecFlagUseImageBuffer | kCodecFlagNoScreenUpdate |
                                     kCodecFlagDontOffscreen | kCodecFlagDontUseNewImageBuffer);
            if (!g->clientPort) f |= 0x9;
            CodecFlags local = 0;
            bool handedOver = false;
            ICMCompletionProcRecord* given = nullptr;
            if constexpr (kIsVideo2<G>) {
                // With a decode time the sequence itself reports completion. handedOver then stops
                // the direct calls further down from completing the same frame a second time.
                if (hasDecodeTime) {
                    given = completion;
                    handedOver = completion != nullptr;
                    ++g->framesOutstanding;
                }
            }
            err = DecompressSequenceFrameWhen(g->sequence, data, dataSize, f, &local, given, frameTime);
            if (err == kErrNone) {
                // The cached description and base address describe the old buffer, so the
                // description is dropped here and both are made again below.
                if (local & kCodecOutUsedNewImageBuffer) {
                    DisposeHandle(g->clientImageDesc);
                    g->clientImageDesc = nullptr;
                }
                g->updateOnDataSourceChange = (local & kCodecOutUpdateOnDataSourceChange) != 0;
                g->updateOnNextIdle = (local & kCodecOutUpdateOnNextIdle) != 0;
                g->updateOnTimeChange = (local & kCodecOutUpdateOnTimeChange) != 0;
                PixMapHandle pm = nullptr;
                GWorldPtr buffer = nullptr;
                // The picture is taken from the client port if there is one, otherwise from the
                // sequence's own image buffer.
                if (g->clientPort)
                    pm = GetPortPixMap(g->clientPort);
                else if (GetDSequenceImageBuffer(g->sequence, &buffer) == kErrNone && buffer)
                    pm = GetPortPixMap(buffer);
                if (!g->clientImageDesc && pm) {
                    Handle made = nullptr;
                    err = MakeImageDescriptionForPixMap(pm, &made);
                    if (err == kErrNone) {
                        g->clientImageDesc = made;
                        // Each rebuilt description gets a seed different from the one before, by
                        // which clients can tell that the format of the data changed.
                        --g->clientDescSeed;
                        g->clientBaseAddr = GetPixBaseAddr(pm);
                    }
                }
                bool step6 = false;
                if constexpr (kIsVideo2<G>) {
                    // The frame has a decode time and is to be shown itself, so the sequence is
                    // given its display time. step6 then sends the picture to the clients even
                    // when the catch-up flag is set.
                    if (err == kErrNone && hasDecodeTime && frameTime &&
                        !(frameTime->flags & kVYFrameTimeServesLater)) {
                        SetDSequenceNonScheduledDisplayTime(g->sequence, frameTime->value, frameTime->scale,
                                                            0);
                        step6 = true;
                    }
                }
                // A frame decoded only to catch up completes here and is not passed on, since
                // clients have no use for its picture.
                if (err == kErrNone && (flags & kCodecFlagCatchUp) && !step6) {
                    if (completion && completion->completionProc && !handedOver)
                        completion->completionProc(kErrNone, 0xb, completion->completionRefCon);
                } else if (err == kErrNone && g->clientImageDesc) {
                    ICMFrameTimeRecord record{};
                    if (frameTime) record = *frameTime;
                    // Without a time base SendVideoData takes its immediate branch: the picture is
                    // already decoded and sits in a buffer that the next frame may overwrite.
                    record.base = nullptr;
                    ICMCompletionProcRecord imageDone{SendImageBufferFrameDoneProc, 0};
                    if (completion && completion->completionProc && !handedOver)
                        completion->completionProc(kErrNone, 0xb, completion->completionRefCon);
                    Ptr base = g->clientBaseAddr;
                    // The cached address is used only for the client port; the sequence's image
                    // buffer is looked up for each frame.
                    if (!g->clientPort) base = pm ? GetPixBaseAddr(pm) : nullptr;
                    if (base) {
                        // The data size is the big-endian 32-bit field at offset 44 of the image
                        // description, so at least 48 bytes must be there. A shorter handle gives
                        // size 0 instead of a read past its end.
                        const SInt32 size =
                            GetHandleSize(g->clientImageDesc) >= 48
                                ? static_cast<SInt32>(
                                      LoadBE32(reinterpret_cast<const UInt8*>(*g->clientImageDesc) + 44))
                                : 0;
                        err = SendVideoData(g, g->clientDescSeed, g->clientImageDesc, base, size, &record,
                                            completion ? &imageDone : nullptr);
                    }
                }
            }
        }
    }
    // Only a change of updateOnNextIdle moves the next idle time. If it went from true to false
    // with the rate at 0 and needsIdle clear, no idle is needed and the time becomes never; if it
    // went to true on an enabled handler, idle is due now.
    if (g->updateOnNextIdle != idleBefore && g->idleManager) {
        if (!g->disabled && (g->rate != 0 || g->updateOnNextIdle || g->needsIdle))
            VYIdleManagerSetNextIdleTimeNow(g->idleManager);
        else
            VYIdleManagerSetNextIdleTimeNever(g->idleManager);
    }
    return err;
}

namespace {

// The frame is counted in pendingDecompressions (*counted) once it reaches the host.
VYStatus DecompressVideoFrame1Counted(Video1Globals* g, SInt32 descIndex, Ptr data, SInt32 dataSize,
                                   CodecFlags flags, CodecFlags* outFlags,
                                   ICMCompletionProcRecord* completion, SInt32 displayTime, SInt32 duration,
                                   bool scheduled, SInt32 frameNumber, SInt32 virtualStart,
                                   SInt32 virtualDuration, bool* counted) {
    *counted = false;
    // Played backward, a frame is entered at its end: one starting at 600 and lasting 20 is timed
    // at 620.
    if (g->rate < 0) displayTime += duration;
    if (VYStatus err = SwitchToDescription(g, descIndex, data, dataSize)) return err;
    // The first frame of a description may need an image buffer that doesn't exist yet, so the
    // flag forbidding a new one is lifted until MarkPrimed has run.
    if (scheduled && !Primed(g, descIndex)) flags &= ~kCodecFlagDontUseNewImageBuffer;
    ICMFrameTimeRecord ft{};
    ft.value = displayTime;
    ft.scale = g->movieTimeScale;
    // A null base marks the frame as untimed, to be decoded at once.
    ft.base = scheduled ? g->timeBase : nullptr;
    ft.duration = duration;
    ft.rate = g->rate;
    ft.recordSize = kVYFrameTimeRecordBytes;
    ft.frameNumber = frameNumber;
    // A virtual start of -1 means there is none; the two fields count only with the flag set.
    if (virtualStart != -1) {
        ft.flags |= kVYFrameTimeVirtualStartValid;
        ft.virtualStartTime = virtualStart;
        ft.virtualDuration = virtualDuration;
    }
    // The time code goes to the sequence with the first frame whose span from displayTime holds
    // it, and -1 then keeps it from being sent again. A display time of -1 never matches.
    if (g->pendingTimeCodeTime != -1 && displayTime != -1 && g->pendingTimeCodeTime >= displayTime &&
        g->pendingTimeCodeTime < displayTime + duration) {
        SetDSequenceTimeCode(g->sequence, g->timeCodeDef, g->timeCodeRecord);
        g->pendingTimeCodeTime = -1;
    }
    // Counted before the decode, because the completion may run inside it. *counted tells
    // ScheduleAsyncFrameDisplay that there is something to take back if the host refuses the
    // frame.
    if (completion) {
        AddPending(g, 1);
        *counted = true;
    } else if (PendingDecompressions(g) > 0) {
        // The outstanding frames complete (cancelled) before this one is decoded.
        FlushAllSequences(g);
    }
    const VYStatus err =
        DecompressSequenceFrameWhenFor(g, data, dataSize, flags, outFlags, completion, &ft, descIndex);
    // Only after success, so that a failed first frame leaves the next one free to get a new image
    // buffer.
    if (err == kErrNone) MarkPrimed(g, descIndex);
    return err;
}

}  // namespace

VYStatus DecompressVideoFrame1(Video1Globals* g, SInt32 descIndex, Ptr data, SInt32 dataSize, CodecFlags flags,
                            CodecFlags* outFlags, ICMCompletionProcRecord* completion, SInt32 displayTime,
                            SInt32 duration, bool scheduled, SInt32 frameNumber, SInt32 virtualStart,
                            SInt32 virtualDuration) {
    // The flag is dropped here; it serves only the scheduler, which corrects the pending count
    // after a refusal.
    bool counted = false;
    return DecompressVideoFrame1Counted(g, descIndex, data, dataSize, flags, outFlags, completion,
                                        displayTime, duration, scheduled, frameNumber, virtualStart,
                                        virtualDuration, &counted);
}

VYStatus DecompressVideoFrame2(Video2Globals* g, Ptr data, CodecFlags flags, CodecFlags* outFlags,
                            ICMCompletionProcRecord* completion, SInt32 displayTime, bool scheduled,
                            VideoScheduleElement2* e, Fixed rate) {
    SInt32 decodeTime = e->decodeTime;
    // Display and decode time move by the same duration, which keeps the distance between them
    // when playing backward.
    if (rate < 0) {
        displayTime += e->duration;
        decodeTime += e->duration;
    }
    if (VYStatus err = EnsureSequenceIsReady(g, data, scheduled, e->sampleDescIndex, e->sampleSize)) {
        // A decompressor that refuses the stream outright (its profile, say) fails the frame too.
        NoteVideoDecodeFailure(g, err, e->sampleNumber);
        return err;
    }
    const SInt32 d = e->sampleDescIndex;
    // Only sync and partial sync samples may bring a new image buffer in sequence mode. The next
    // line lifts the ban for the first scheduled frame of a description.
    if (!g->useSession && !e->syncSample && !e->partialSyncSample) flags |= kCodecFlagDontUseNewImageBuffer;
    if (scheduled && !Primed(g, d)) flags &= ~kCodecFlagDontUseNewImageBuffer;
    if (!e->syncSample) flags |= kCodecFlagDifferenceFrame;
    ICMFrameTimeRecord ft{};
    ft.value = displayTime;
    ft.scale = g->movieTimeScale;
    ft.base = scheduled ? g->timeBase : nullptr;
    ft.duration = e->duration;
    ft.rate = rate;
    ft.recordSize = kVYFrameTimeRecordBytes;
    ft.frameNumber = e->sampleNumber;
    ft.decodeTime = decodeTime;
    if (!e->scheduledDisplay) {
        ft.flags |= kVYFrameTimeUnscheduled;
    } else {
        if (e->decodeImmediately) ft.flags |= kVYFrameTimeDecodeAtOnce;
        // The mentor's decode-due answer: the frame's decode time has come, so it is decoded now
        // (and still shown at its time).
        if (e->doNotDisplay) ft.flags |= kVYFrameTimeDecodeAtOnce;
    }
    if (e->hasDecodeTime) ft.flags |= kVYFrameTimeDecodeTimeGiven;
    if (e->displayStart != -1) {
        ft.flags |= kVYFrameTimeVirtualStartValid;
        ft.virtualStartTime = e->displayStart;
        ft.virtualDuration = e->displayDuration;
    }
    // Null when the mapped description has no entry; each use below tests for it.
    SequenceEntry2* entry = SequenceEntryAt(g, MappedDescIndex(g, d));
    if (!e->displayFrame) {
        const bool dndf = entry && entry->dndfInfo;
        if (g->useSession || dndf) ft.flags |= kVYFrameTimeServesLater;
        // A sequence hands the frame time to the decompressor only with a timed frame: one decoded at
        // once is kept off the destination by the codec flags (else a decompressor that decodes apart,
        // H.264 with B pictures, drew a reference decoded ahead and let its picture go).
        if (!g->useSession && (!dndf || !scheduled)) flags |= kCodecFlagCatchUp | kCodecFlagNoScreenUpdate;
    }
    if (!g->useSession && g->pendingTimeCodeTime != -1 && displayTime != -1 &&
        g->pendingTimeCodeTime >= displayTime && g->pendingTimeCodeTime < displayTime + e->duration) {
        SetDSequenceTimeCode(g->sequence, g->timeCodeDef, g->timeCodeRecord);
        g->pendingTimeCodeTime = -1;
    }
    // A frame without a completion is decoded on the spot, so everything still outstanding has to
    // finish before it or the frames would be decoded out of order.
    if (completion) {
        AddPending(g, 1);
    } else if (PendingDecompressions(g) > 0) {
        FlushAllSequences(g);  // the session in session mode (and the mentor hears of it)
        g->sequencePrimed = false;
    }
    // Cleared before the decode because the session callback may store a failure here during the
    // call; the value is read again once the call has succeeded.
    e->sessionStatus = 0;
    if (e->sampleNumber == g->badDataFrameNumber) return kErrCodecBadData;
    VYStatus err = DecompressSequenceFrameWhenFor(g, data, e->sampleSize, flags, outFlags, completion, &ft, d);
    // Remembers the sample that gave bad data, so that another try at it stops at the test above.
    // Any other outcome clears the memory.
    g->badDataFrameNumber = err == kErrCodecBadData ? e->sampleNumber : 0;
    NoteVideoDecodeFailure(g, err, e->sampleNumber);
    if (err == kErrNone) {
        // The session can accept a frame and report its failure only through the callback, so a
        // success from the call is not yet the frame's result.
        if (const SInt32 status = e->sessionStatus.load(std::memory_order_acquire)) {
            NoteVideoDecodeFailure(g, static_cast<VYStatus>(status), e->sampleNumber);
            return static_cast<VYStatus>(status);
        }
        // Asked once, after the first frame decoded through this entry, and therefore before
        // primed is set below. Later frames that are not displayed choose their flags by this
        // answer.
        if (entry && g->sampleDescMapValid && !entry->primed && entry->sequence) {
            UInt8 dndf = 0;
            if (ICMSequenceGetInfo(entry->sequence, FourCC("dndf"), &dndf) == kErrNone) entry->dndfInfo = dndf;
        }
        if (entry) entry->primed = 1;
    }
    if (err == kErrCodecOffscreen) {
        // The mentor starts over only when a dependent frame failed and no scheduled work is in
        // flight; a sync or partial sync sample doesn't cause it.
        if ((!scheduled || PendingDecompressions(g) == 0) && !e->syncSample && !e->partialSyncSample)
            MentorReset(g);
    }
    return err;
}

// ---- The classic handler's asynchronous displays ----

namespace {

// The flush comes first because outstanding completions hold pointers to queue elements and must
// run before those are emptied. The loop relies on each call taking the head off the queue.
void EmptyEverything(Video1Globals* g) {
    FlushAllSequences(g);
    g->nextScheduleTime = -1;
    g->scheduleWrapped = 0;
    g->prerolledQueue = false;
    while (VideoScheduleElement* e = QueueHead(g))
        EmptyScheduleQueueElement(g, e, false);
}

// Gives 0 while there is something to wait for and 2 when there is not. Forward, with the last
// finished frame at 100 lasting 10, time 105 gives 0 and time 110 gives 2. Backward, 2 means that
// this frame isn't the one shown or that time has passed below its start.
SInt32 EndResult(Video1Globals* g, bool somethingPending, VideoScheduleElement* lastDone) {
    if (somethingPending) return 0;
    if (!lastDone) return 2;
    const SInt32 now =
        g->timeBase ? static_cast<SInt32>(GetTimeBaseTime(g->timeBase, g->movieTimeScale, nullptr)) : 0;
    if (g->rate >= 0) return now >= lastDone->trackTime + lastDone->duration ? 2 : 0;
    return (lastDone->sampleNumber != g->shownSampleNum.load() || now < lastDone->trackTime) ? 2 : 0;
}

}  // namespace

// Walks the queue from its head, starts the decode of elements not yet queued, unlocks finished
// ones, and stops at the first element it can't get past. The result is 0 when the caller should
// wait, 2 when EndResult finds nothing to wait for, and 1 when the queue can't carry on from this
// point. Only a call with fromTask set may empty or purge queue contents.
SInt32 ScheduleAsyncFrameDisplay(Video1Globals* g, SInt32 t, bool fromTask) {
    using E = VideoScheduleElement;
    // The last display time given out, or just below t when no decode is outstanding; later frames
    // are kept above it.
    SInt32 floor = g->lastDecodeTime.load() != -1 ? g->lastDecodeDisplayTime : t - 1;
    const SInt32 pendingAtEntry = PendingDecompressions(g);
    bool idle = pendingAtEntry == 0;
    bool started = false;
    if (g->reentryDepth) return 0;
    const bool forward = g->rate >= 0;
    SInt32 redraw = 0;
    // The shown picture depends on the time and has to be drawn again. Forgetting the shown sample
    // and clearing the marks of the element that covers t makes the walk below start it anew;
    // redraw keeps its number for the end of that step.
    if (g->updateOnTimeChange && idle) {
        redraw = g->shownSampleNum.load();
        g->updateOnTimeChange = false;
        g->shownSampleNum = 0;
        IdleRequest(g);
        g->decodedSampleNum = 0;
        for (E* e = QueueHead(g); e; e = e->next)
            if (t >= e->trackTime && t < e->trackTime + e->duration) {
                e->queued = 0;
                e->done = 0;
                break;
            }
    }
    // The walk's time goes into the decompressions it starts (the other steps of an element are a
    // few field updates), so the clock is read again only after one was started.
    const UInt32 start = TickCount();
    bool clockDue = false;
    E* lastDone = nullptr;
    // clockDue is false at first, so the head is always looked at; after each started frame the
    // walk goes on only if fewer than 10 ticks have passed.
    for (E* e = QueueHead(g); e && (!clockDue || TickCount() - start < 10);) {
        clockDue = false;
        E* next = e->next;
        // An element that may not be skipped blocks those behind it until it is done.
        if (e->noSkip && !e->done) {
            if (PendingDecompressions(g) > 0) return 0;
            return EndResult(g, false, lastDone);
        }
        if (e->wrapped) return 0;
        if (!e->loaded.load(std::memory_order_acquire)) {
            const bool late = forward ? t > e->trackTime : t < e->trackTime;
            // Time has overtaken data that is still loading, so the whole queue is given up,
            // though only from the task.
            if (fromTask && late) EmptyEverything(g);
            return g->rate == 0 ? 1 : 0;
        }
        if (!e->queued.load(std::memory_order_acquire)) {
            // For an element at 100 lasting 10, forward play is late from 111 on (110 still
            // passes) and backward play from 99 down.
            const bool late = forward ? t > e->trackTime + e->duration : t < e->trackTime;
            if (late && !g->clientHandlers) {
                FlushAllSequences(g);
                E* x = QueueHead(g);
                // Stops at the first element that isn't late, or at the last one of the queue. x
                // is null only if the flush left the queue empty, and then the marking loop does
                // nothing either.
                for (; x; x = x->next) {
                    const bool xLate = forward ? t > x->trackTime + x->duration : t < x->trackTime;
                    if (!xLate || !x->next) break;
                }
                // Everything from the head through x, x included, is marked as finished, so the
                // next walk passes over it without decoding.
                for (E* y = QueueHead(g); y; y = y->next) {
                    y->done = 1;
                    y->queued = 1;
                    if (y == x) break;
                }
                return 1;
            }
            // An empty master pointer means the chunk's memory was purged and the sample would
            // have to be loaded again.
            if (!e->chunkHandle || !*e->chunkHandle) {
                if (fromTask) PurgeScheduleQueueContents(g);
                return 1;
            }
            // The lock must be held before the data address is worked out below, since an unlocked
            // block may move. holdsLock makes sure that an element started twice takes one lock,
            // which the done step gives back once.
            if (!e->holdsLock) {
                if (e->ownData)
                    SetHeaderLockCount(e->chunkHandle,
                                       static_cast<UInt16>(HeaderLockCount(e->chunkHandle) + 1));
                else
                    LockChunk(g, e->chunkHandle);
                e->holdsLock = 1;
            }
            SInt32 displayTime = e->trackTime;
            if (forward) {
                displayTime = e->trackTime - g->lateFrameAllowance;
                // Frames are asked for early by the allowance but never at or below the one
                // before. With allowance 5, floor 98 and a frame at 100, 95 is too low and becomes
                // 99, leaving floor at 98; the next frame at 110 gets 105.
                if (g->lateFrameAllowance != 0 && displayTime < floor) displayTime = floor + 1;
                floor = displayTime - 1;
            }
            if (idle && !started) {
                const SInt32 shown = g->shownSampleNum.load();
                // The sync sample is on the screen already, so it is marked finished without a
                // decode. Client tracks get it anyway.
                if (e->syncSample && e->sampleNumber == shown && !g->clientHandlers) {
                    e->done = 1;
                    e->queued = 1;
                    lastDone = e;
                    e = next;
                    continue;
                }
                // With nothing in flight, a difference frame can only build on the picture shown:
                // after sample 11, sample 12 may start, but 13 ends the walk with 1. A
                // sequence-sensitive codec must also have completed that same sample last.
                if (!e->syncSample) {
                    if (e->sampleNumber != shown + 1) return 1;
                    if (g->codecSequenceSensitive && g->lastCompletedSampleNum.load() != shown) return 1;
                }
            }
            // Set before the decode, because FrameDoneProc1 may run inside the call and write its
            // own result to these fields.
            e->decoding = 1;
            e->queued = 1;
            clockDue = true;
            Ptr base = e->ownData ? e->ownData : *e->chunkHandle;
            Ptr data = base + e->offsetInChunk + e->dataOffset;
            // The element itself is the refcon, so it has to stay in the queue until its
            // completion has run.
            ICMCompletionProcRecord completion{FrameDoneProc1, reinterpret_cast<RefConType>(e)};
            CodecFlags out = 0;
            VYStatus err = -1;
            bool counted = false;
            // A frame the host refused without completing it leaves the pending count as it was.
            auto uncount = [&] {
                // decoding still set means that FrameDoneProc1 hasn't run for this frame. If it
                // has, it has lowered the count already, and lowering it again would hide another
                // frame.
                if (!counted || !e->decoding.load(std::memory_order_acquire)) return;
                VYMLGrabMutex(g->mutex);
                if (g->pendingDecompressions > 0) --g->pendingDecompressions;
                VYMLReturnMutex(g->mutex);
            };
            // A first try for sync samples of a sequence-sensitive codec that uses its image
            // buffer. A full queue ends the walk with the element reset for a later call; any
            // other error falls through to the ordinary flags.
            if (g->seqSensitiveUsedImageBuffer && e->syncSample) {
                err = DecompressVideoFrame1Counted(
                    g, e->sampleDescIndex, data, e->sampleSize, 0x420, &out, &completion, displayTime,
                    e->duration, true, e->sampleNumber, e->displayStart, e->displayDuration, &counted);
                if (err != kErrNone) uncount();
                if (err == kErrCodecCantQueue) {
                    e->decoding = 0;
                    e->queued = 0;
                    return 0;
                }
            }
            if (err != kErrNone) {
                CodecFlags flags = kCodecFlagDontUseNewImageBuffer;
                if (!e->syncSample) flags |= kCodecFlagDifferenceFrame;
                if (g->seqSensitiveUsedImageBuffer && !e->syncSample) flags |= kCodecFlagUseImageBuffer;
                // Set again because a completion with an error during the first try clears both.
                e->decoding = 1;
                e->queued = 1;
                err = DecompressVideoFrame1Counted(
                    g, e->sampleDescIndex, data, e->sampleSize, flags, &out, &completion, displayTime,
                    e->duration, true, e->sampleNumber, e->displayStart, e->displayDuration, &counted);
                if (err != kErrNone) uncount();
            }
            // The element goes back to not started, so a later walk can try it again.
            if (err != kErrNone) {
                e->decoding = 0;
                e->queued = 0;
                // From here on frames are no longer queued to client tracks by time.
                if (err == kErrCodecCantWhen) g->noAsyncDisplay = true;
                if (!idle || started) return 0;
                return EndResult(g, false, lastDone);
            }
            e->updateOnTimeChange = g->updateOnTimeChange.load();
            // FrameDoneProc1 compares this with its own track time and puts it back to -1 if no
            // later frame has been started.
            g->lastDecodeTime = e->trackTime;
            g->lastDecodeDisplayTime = displayTime;
            g->drawDirectToScreen = false;
            g->imageStale = false;
            // The redrawn frame still wants updates on time change, so its number is put back as
            // the shown sample after having been cleared at the top.
            if (e->updateOnTimeChange && g->shownSampleNum.load() == 0 && e->sampleNumber == redraw &&
                redraw != 0)
                g->shownSampleNum = redraw;
            idle = false;
            started = true;
        }
        if (e->done.load(std::memory_order_acquire)) {
            if (e->holdsLock) {
                e->holdsLock = 0;
                if (e->ownData)
                    SetHeaderLockCount(e->chunkHandle,
                                       static_cast<UInt16>(std::max(0, HeaderLockCount(e->chunkHandle) - 1)));
                else
                    UnlockChunk(g, e->chunkHandle);
            }
            // Once a sync sample is done, no later frame needs anything before it, so the elements
            // ahead of it can go. This happens only from the task.
            if (e->syncSample && e->prev && fromTask) EmptyScheduleQueueBefore(g, e);
            lastDone = e;
        }
        e = next;
    }
    return EndResult(g, pendingAtEntry > 0 || started, lastDone);
}

// ---- Completions ----

void FrameDoneProc1(VYStatus status, int16_t flags, RefConType refCon) {
    auto* e = reinterpret_cast<VideoScheduleElement*>(refCon);
    if (!e) return;
    auto* g = static_cast<Video1Globals*>(e->owner);
    if (!g) return;
    // Copied at the start, so that the steps below work with one set of values.
    const SInt32 trackTime = e->trackTime, duration = e->duration, sample = e->sampleNumber;
    const bool catchUpOnly = e->catchUpOnly != 0;
    const bool elementUpdate = e->updateOnTimeChange.load() != 0;
    if (status != kErrNone) {
        if (g->lastDecodeTime.load() == trackTime) g->lastDecodeTime = -1;
        SInt32 now = 0;
        const bool counted = DropPending(g, &now);
        // Counts a stall when playback is running and the failed frame was the last one pending;
        // offscreen results are not counted.
        if (counted && now == 0 && status != kErrCodecOffscreen && g->rate != 0) ++g->stallCount;
        // done is left as it was, so the scheduler sees an element that isn't queued and may start
        // it again.
        e->queued.store(0, std::memory_order_release);
        e->decoding.store(0, std::memory_order_release);
        return;
    }
    // The host may report several stages of one frame. Only the one with the destination bit ends
    // it, so the pending count drops once.
    if (!(flags & kVYDoneDestination)) return;
    SInt32 now = 0;
    DropPending(g, &now);
    // Running dry is normal at the end of a looping segment: with the end at 600, a frame at 580
    // lasting 20 is not counted, one at 560 is.
    if (now == 0 && g->rate != 0 && (!g->loopNotPalindrome || trackTime + duration < g->activeSegmentEnd))
        ++g->stallCount;
    if (g->didDrawProc)
        reinterpret_cast<void (*)(VYStatus, RefConType)>(g->didDrawProc)(kErrNone, g->didDrawRefcon);
    SetHeaderFlagBits(e->chunkHandle, kChunkFlagKept, false);
    if (g->lastDecodeTime.load() == trackTime) g->lastDecodeTime = -1;
    if (flags & kVYDoneFrameDropped) {
        if (g->rate != 0) ++g->stallCount;
    } else {
        // A catch-up frame was never visible, so it counts as decoded but neither as shown nor as
        // drawn.
        if (!catchUpOnly) {
            g->shownSampleNum = sample;
            ++g->framesDrawn;
            if (g->powerManaged.load() != 0) g->powerManaged = -1;
        }
        if (catchUpOnly || (flags & kVYDoneOffscreen)) g->decodedSampleNum = sample;
        g->lastFrameTime = trackTime;
        g->lastCompletedSampleNum = sample;
        // The frame asked for updates on time change, but the handler's flag has been cleared
        // since. With the movie stopped nothing else would draw it again, so the sample numbers
        // are forgotten and idle time is wanted.
        if (g->rate == 0 && elementUpdate && !g->updateOnTimeChange.load()) {
            g->shownSampleNum = 0;
            g->needsIdle = true;
            g->decodedSampleNum = 0;
        }
    }
    // The release stores come last and pair with the scheduler's acquire loads, so a walk that
    // sees done also sees the sample numbers written above.
    e->queued.store(1, std::memory_order_release);
    e->done.store(1, std::memory_order_release);
    e->decoding.store(0, std::memory_order_release);
}

// Completion for sequence frames of the second handler. Unlike FrameDoneProc1 it first tells the
// mentor, and it marks the element done after a failure too, so the frame is not started again
// from its queue state.
void FrameDoneProc2(VYStatus status, int16_t flags, RefConType refCon) {
    auto* e = reinterpret_cast<VideoScheduleElement2*>(refCon);
    if (!e) return;
    auto* g = static_cast<Video2Globals*>(e->owner);
    if (!g) return;
    const SInt32 trackTime = e->trackTime, duration = e->duration, sample = e->sampleNumber;
    const bool catchUpOnly = e->catchUpOnly != 0, hasDecodeTime = e->hasDecodeTime != 0;
    const bool displayFrame = e->displayFrame != 0;
    const bool elementUpdate = e->updateOnTimeChange.load() != 0;
    // The mentor hears of the frame's fate before the element may be recycled.
    auto* frame = static_cast<MentorFrame*>(e->frameRef);
    if (frame) {
        if (status != kErrNone)
            VYVideoMentorFrameWasCancelled(g->mentor, frame);
        else if (flags & kVYDoneDestination) {
            if (flags & kVYDoneFrameDropped)
                VYVideoMentorFrameWasDropped(g->mentor, frame);
            else if (displayFrame && !(flags & kVYDoneNotDrawn))
                VYVideoMentorFrameWasDisplayed(g->mentor, frame);
            else
                VYVideoMentorFrameWasDecoded(g->mentor, frame);
        }
    }
    // Every ending goes through here, last of all. The element gives up its pointer to a heap
    // block, and decoding is cleared after the other marks because from then on the element may be
    // reused.
    auto finish = [&] {
        if (e->memoryKind == kMemoryHeapBlock) e->ownData = nullptr;
        e->queued.store(0, std::memory_order_release);
        e->done.store(1, std::memory_order_release);
        e->decoding.store(0, std::memory_order_release);
    };
    if (status != kErrNone) {
        NoteVideoDecodeFailure(g, status, sample);
        if (g->visualFrameTime2.load() == trackTime) g->visualFrameTime2 = -1;
        SInt32 now = 0;
        const bool counted = DropPending(g, &now);
        // Balances the increment made before the decode; both depend on hasDecodeTime, so that
        // flag must not change while the frame is in flight.
        if (hasDecodeTime) --g->framesOutstanding;
        if (counted && now == 0 && status != kErrCodecOffscreen && g->rate != 0) ++g->framesDropped;
        finish();
        return;
    }
    if (!(flags & kVYDoneDestination)) return;
    SInt32 now = 0;
    DropPending(g, &now);
    if (now == 0 && g->rate != 0 && (!g->loopNotPalindrome || trackTime + duration < g->activeSegmentEnd))
        ++g->framesDropped;
    if (hasDecodeTime) --g->framesOutstanding;
    SetHeaderFlagBits(e->chunkHandle, kChunkFlagKept, false);
    if (g->visualFrameTime2.load() == trackTime) g->visualFrameTime2 = -1;
    // The frame was decoded but never reached the screen, so it has left the counts above and must
    // not touch the drawn or last-frame records below.
    if (flags & kVYDoneNotDrawn) {
        finish();
        return;
    }
    if (flags & kVYDoneFrameDropped) {
        if (g->rate != 0) ++g->framesDropped;
    } else if (displayFrame) {
        // Frames with a decode time are only counted here, in visualCallbacks; the draw procedure
        // is called just for the others.
        if (!hasDecodeTime && g->didDrawProc)
            reinterpret_cast<void (*)(VYStatus, RefConType)>(g->didDrawProc)(kErrNone, g->didDrawRefcon);
        if (hasDecodeTime) ++g->visualCallbacks;
    }
    if (!(flags & kVYDoneFrameDropped)) {
        if (!catchUpOnly) {
            ++g->framesDrawn;
            if (g->powerManaged.load() != 0) g->powerManaged = -1;
        }
        if (catchUpOnly || (flags & kVYDoneOffscreen)) g->decodedSampleNum = sample;
        g->lastFrameTime = trackTime;
        g->visualFrameTime = sample;
        if (g->rate == 0 && elementUpdate && !g->updateOnTimeChange.load()) {
            g->needsIdle = true;
            g->needsDecode = true;
            g->decodedSampleNum = 0;
        }
    }
    finish();
}

// The session's counterpart of FrameDoneProc2. It may be called several times for one frame with
// different tracking bits: the picture's fate is recorded as it becomes known, and the element is
// finished only on the call that carries bit 0x1.
void TrackFrameVisualContextCallBack(void* instance, VYStatus status, UInt32 trackingFlags, void*,
                                     TimeValue64, TimeValue64, UInt32, void*, void* element) {
    auto* g = static_cast<Video2Globals*>(instance);
    if (!g) return;
    auto* e = static_cast<VideoScheduleElement2*>(element);
    // Frames decoded without a completion carry no element, so there is only the drawn count to
    // keep.
    if (!e) {
        ++g->framesDrawn;
        return;
    }
    if (trackingFlags & 0x2) SetHeaderFlagBits(e->chunkHandle, kChunkFlagKept, false);
    if (auto* frame = static_cast<MentorFrame*>(e->frameRef)) {
        if (status != kErrNone) {
            if (trackingFlags & 0x1) VYVideoMentorFrameWasCancelled(g->mentor, frame);
        } else if (trackingFlags & 0x10) {
            VYVideoMentorFrameWasDropped(g->mentor, frame);
        } else if (trackingFlags & 0x4) {
            VYVideoMentorFrameWasDecodedWithGuaranteedDisplay(g->mentor, frame);
        } else if (trackingFlags & 0x8) {
            VYVideoMentorFrameWasDecoded(g->mentor, frame);
        }
    }
    // Read by DecompressVideoFrame2 right after its decode call, which is how a failure reported
    // only here reaches its caller.
    e->sessionStatus.store(static_cast<SInt32>(status), std::memory_order_release);
    const SInt32 trackTime = e->trackTime, duration = e->duration, sample = e->sampleNumber;
    const bool hasDecodeTime = e->hasDecodeTime != 0;
    if (status == kErrNone) {
        // A frame reported as dropped isn't emitted, even if the 0x4 bit is set as well.
        const bool emitted = (trackingFlags & 0x4) && !(trackingFlags & 0x10);
        if (emitted) {
            if (hasDecodeTime) ++g->visualCallbacks;
            if (PendingDecompressions(g) == 0 && g->rate != 0 &&
                (!g->loopNotPalindrome || trackTime + duration < g->activeSegmentEnd))
                ++g->framesDropped;
            ++g->framesDrawn;
            SInt32 lateness = 0;
            if (g->rate != 0 && !hasDecodeTime && g->timeBase && g->movieTimeScale > 0) {
                const SInt64 nowTime = GetTimeBaseTime(g->timeBase, g->movieTimeScale, nullptr);
                // Lateness in milliseconds, with the session's latency on top. At time scale 600,
                // a frame at 600 with the clock at 630 and a latency of 20 gives 30 * 1000 / 600 +
                // 20 = 70. Backward it is measured from the frame's end and the sign turns round:
                // a late frame gives a negative value.
                if (g->rate > 0)
                    lateness = static_cast<SInt32>((nowTime - trackTime) * 1000 / g->movieTimeScale +
                                                   g->sessionLatencyMs);
                else
                    lateness = static_cast<SInt32>(
                        (nowTime - (trackTime + duration)) * 1000 / g->movieTimeScale - g->sessionLatencyMs);
            }
            g->visualContextLateness = lateness;
        }
        if (trackingFlags & 0x10) {
            if (g->rate != 0) ++g->framesDropped;
        }
        if (emitted || (trackingFlags & 0x10)) {
            g->lastFrameTime = trackTime;
            g->visualFrameTime = sample;
            if (g->powerManaged.load() != 0) g->powerManaged = -1;
        }
    }
    // Stands outside the status test, so a failed frame also leaves the pending and outstanding
    // counts and gives up its data.
    if (trackingFlags & 0x1) {
        if (g->visualFrameTime2.load() == trackTime) g->visualFrameTime2 = -1;
        SInt32 now = 0;
        DropPending(g, &now);
        if (hasDecodeTime) --g->framesOutstanding;
        if (e->memoryKind == kMemoryHeapBlock) e->ownData = nullptr;
        e->queued.store(0, std::memory_order_release);
        e->done.store(1, std::memory_order_release);
        e->decoding.store(0, std::memory_order_release);
    }
}

void ImageQueueTrackingCallback(void* pixelBuffer, UInt32 flags, void* instance) {
    auto* g = static_cast<Video2Globals*>(instance);
    if (!g) return;
    // A stopped movie can't be late, so the old value is cleared instead of left standing.
    if (g->rate == 0) {
        g->imageQueueLateness = 0;
        return;
    }
    if (flags & 0x1) ++g->imageQueueFramesDropped;
    SInt64 value = 0;
    bool has = false;
    if (pixelBuffer) {
        auto* dict = static_cast<BKDictionaryRef>(
            FWBufferGetAttachment(static_cast<FWBufferRef>(pixelBuffer), kFWBufferMovieTimeKey, nullptr));
        if (dict) {
            // The type is checked before the cast; an attachment of another kind leaves has false
            // and the lateness at 0.
            BKTypeRef v = BKDictionaryGetValue(dict, kFWBufferTimeValueKey);
            if (v && BKGetTypeID(v) == BKNumberGetTypeID())
                has = BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt64Type, &value);
        }
    }
    if (!has || !g->timeBase || g->movieTimeScale <= 0) {
        g->imageQueueLateness = 0;
        return;
    }
    const SInt64 nowTime = GetTimeBaseTime(g->timeBase, g->movieTimeScale, nullptr);
    // Multiplying before dividing keeps fractions of a second: clock 1250 against a frame time of
    // 1200 at scale 600 gives 50 * 1000 / 600 = 83 ms. The scale was tested above, so there is no
    // division by 0.
    g->imageQueueLateness = static_cast<SInt32>((nowTime - value) * 1000 / g->movieTimeScale);
}

VIDEO_TWINS(SendVideoData)
VIDEO_TWINS(DecompressSequenceFrameWhenFor)

}  // namespace video
