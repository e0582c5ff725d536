// The second handler's playback: the movies task that asks the mentor, on every idle call, what to
// load and what to hand to decompression for the window ahead of the play time (and skips half a
// second ahead when a session's queue has run dry), and the rate, time, preroll and preroll
// completion calls that reshape the queues and tell the mentor.
//
// Locks: queueMutex (recursive) guards the load and schedule queues; every entry here takes it
// before the instance mutex, which the decompression completions take alone.
#include <algorithm>
#include <cstdlib>

#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/decompression_session.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/threads/threads.h"
#include "host/threads/time.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "media/video/video_mentor.h"
#include "media/video/video_routines.h"
#include "media/video/video_schedule.h"
#include "media/video/video_sequences.h"
#include "media/video/video_task_shared.h"

namespace video {

namespace {

using E = VideoScheduleElement2;

constexpr const char kSkipNotice[] = "VideoMedia skipping a half second because the queue is empty";

// Holds queueMutex for a scope, so every early return in the entries below gives it back. Copying
// is deleted because a second copy would return the mutex twice.
class QueueLock {
  public:
    explicit QueueLock(Video2Globals* g) : g_(g) { VYMLGrabMutex(g_->queueMutex); }
    ~QueueLock() { VYMLReturnMutex(g_->queueMutex); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

  private:
    Video2Globals* g_;
};

// Recounts only after the stale flag is set. The flag is cleared even when a query fails, so the
// cautious answer of false then stands until the flag is set again.
void RefreshAllSamplesSync(Video2Globals* g) {
    if (!g->allSamplesSyncStale) return;
    UInt32 syncs = 0, count = 0;
    const bool ok = MediaSTNumSyncSamples(g->target, &syncs) == kErrNone &&
                    MediaSTGetSampleCount(g->target, &count) == kErrNone;
    // 300 samples with 300 syncs give true; 299 syncs, or a failed query, give false.
    g->allSamplesSync = ok && syncs == count;
    g->allSamplesSyncStale = false;
}

// Creates the mentor on first need and keeps it; later calls return at once. A handler without
// media or target gets kErrParam.
VYStatus EnsureMentor(Video2Globals* g) {
    if (g->mentor) return kErrNone;
    if (!g->media || !g->target) return kErrParam;
    const Fixed trigger = g->onlyKeyFrameTrigger ? g->onlyKeyFrameTrigger : kMentorDefaultKeyFrameTrigger;
    VYStatus err =
        VYCreateMentorForMediaHandler(g->media, g->target, g->allowOnlyKeyFrames, trigger, &g->mentor);
    // Video2RateChanged can tell the rate only to a mentor that exists, so a new one has to be
    // given the current rate here.
    if (err == kErrNone) VYVideoMentorSetRate(g->mentor, g->rate);
    return err;
}

// The edit holding a track time: its identifier for the mentor; 0 when there is none.
UInt32 EditIdAt(Video2Globals* g, SInt32 t) {
    SInt32 index = 0;
    if (!g->track || GetTrackEditIndex(g->track, t, &index) != kErrNone || index <= 0) return 0;
    return EditIdentifier(static_cast<UInt32>(index), g->loopPassParity, false);
}

// A missing track, a time outside every edit and a failed lookup all count as empty, as does an
// edit whose media time is -1.
bool InEmptyEdit(Video2Globals* g, SInt32 t) {
    SInt32 index = 0;
    if (!g->track || GetTrackEditIndex(g->track, t, &index) != kErrNone || index <= 0) return true;
    TrackEditInfo info{};
    return GetTrackEditInfo(g->track, index, &info) != kErrNone || info.mediaTime == -1;
}

void ResetMentorAndQueue(Video2Globals* g) {
    MentorReset(g);
    EmptyScheduleQueue(g, true);
}

// A window of `span` movie units from t in the direction of `rate`, kept inside the segment.
SInt32 WindowEnd(Video2Globals* g, SInt32 t, SInt64 span, Fixed rate) {
    // The sum is made in 64 bits so that a long span cannot overflow before the clamp. In a
    // segment 0 to 600, t 500 with span 300 gives 800, clamped to 599; backward from 100 it gives
    // -200, clamped to 0.
    SInt64 e = rate < 0 ? SInt64{t} - span : SInt64{t} + span;
    // The segment's end is exclusive, hence the minus one. The max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow: an empty segment 100 to 100
    // gives 100, not 99.
    e = std::clamp<SInt64>(e, g->activeSegmentStart,
                           std::max(g->activeSegmentStart, g->activeSegmentEnd - 1));
    return static_cast<SInt32>(e);
}

// One idle pass, run with queueMutex held by the caller. It first settles state that other calls
// marked dirty, then picks the working time s and its window, and last lets the mentor load before
// it queues. Outcomes other than errors go back through flagsOut.
VYStatus Task(Video2Globals* g, SInt32 flags, SInt32* flagsOut, SInt32 t) {
    const bool mustDraw = (flags & kTaskMustDraw) != 0;
    // 2.
    if (g->needsIdle) {
        g->needsIdle = false;
        RequestIdleTimeWhileWanted(g);
    }
    ApplyLatencyRate(g);
    // Has to come before the range test, which reads the segment's bounds.
    if (g->activeSegmentDirty) ReadActiveSegment(g);
    RefreshAllSamplesSync(g);
    *flagsOut = 0;
    // 3. Nothing to draw into.
    if (g->screenLocked || (!g->gWorld && !g->visualContext)) {
        BaseTask(g);
        if (mustDraw) *flagsOut |= kTaskNothingHere;
        return kErrNone;
    }
    // 4. The range.
    const SInt32 trackDuration = g->track ? GetTrackDuration(g->track) : 0;
    // A time equal to the duration still counts as inside; step 11 moves it back by one when it is
    // the segment's end.
    bool outOfRange = t < 0 || t > trackDuration;
    if (outOfRange && mustDraw && g->rate != 0 && g->timeBase) {
        TimeRecord unpinned{};
        const SInt32 status = GetTimeBaseStatus(g->timeBase, &unpinned);
        // As t is already out of range here, the first case can only be a negative t with the
        // clock past its stop time, and the second only a t beyond the track's end with the clock
        // before its start.
        if (((status & kTimeBaseAfterStopTime) && t < trackDuration) ||
            ((status & kTimeBaseBeforeStartTime) && t >= 0))
            outOfRange = false;
    }
    if (g->activeSegmentEnd <= g->activeSegmentStart || outOfRange) {
        if (mustDraw) *flagsOut |= kTaskNothingHere;
        BaseTask(g);
        // The flag is cleared after sending, so repeated idle calls at rest outside the segment do
        // not send the final frame again.
        if (g->sentToClients && g->rate == 0) {
            SendFinalFrameToClients(g);
            g->sentToClients = false;
        }
        // A session playing forward into a visual context goes on to the later steps even outside
        // the segment, so that loading can begin before the segment is reached. Everyone else is
        // finished here.
        const bool earlyLoad = g->useSession && g->visualContext && g->rate > 0 && !g->noAsyncDisplay &&
                               g->activeSegmentStart > 0 && Now(g) < trackDuration;
        if (!earlyLoad) return kErrNone;
    } else {
        BaseTask(g);
        // Client tracks that start playing while decompressions are outstanding get everything again.
        if (!g->queuedModeToClients && HasClients(g) && g->rate != 0 && g->lastTaskRate == 0 &&
            PendingDecompressions(g) > 0) {
            SendFlushToClients(g);
            // The entries stay in the queue with their data; clearing these marks makes them count
            // as not yet sent. With the frames on their way again, needsDecode would only force
            // synchronous drawing in step 5.
            for (E* e = QueueHead(g); e; e = e->next) {
                e->done = 0;
                e->queued = 0;
                e->decoding = 0;
            }
            g->needsDecode = false;
        }
    }
    // 5. The drawing mode.
    const bool sync = (flags & kTaskDrawSync) || g->notToScreen ||
                      (!HasClients(g) && !g->allDescsAreEffects && g->needsDecode.load());
    // Sequences are flushed only on the change into synchronous drawing, not on each synchronous
    // pass.
    if (sync != g->syncDrawing) {
        g->syncDrawing = sync;
        g->noAsyncDisplay = sync;
        g->needsIdle = true;
        if (sync) FlushAllSequences(g);
    }
    // Repeated on every synchronous pass because a rate change or a preroll completion clears
    // noAsyncDisplay without touching syncDrawing, and the comparison above would not notice that.
    if (sync) {
        g->noAsyncDisplay = true;
        g->needsIdle = true;
    }
    // 6.
    if (VYStatus err = EnsureMentor(g)) return err;
    if (g->samplesChanged || !g->scheduleElements) MakeVideoScheduleQueue(g);
    // From here on t is the latency time base's time in the movie's scale. The range test used the
    // caller's time, and Video2MoviesTask still cleans up with that one.
    if (g->latencyTimeBase)
        t = static_cast<SInt32>(GetTimeBaseTime(g->latencyTimeBase, g->movieTimeScale, nullptr));
    if (g->playingForward && g->lateFrameAllowance && g->rate != 0) {
        // Aims slightly ahead, but not past the segment or the edit. With t 1000, an allowance of
        // 20 and a segment end of 1010 this gives 1009; an edit end of 1005 lowers it to 1005.
        t = std::min(t + g->lateFrameAllowance, g->activeSegmentEnd - 1);
        if (g->editEndTime > 0) t = std::min(t, g->editEndTime);
    }
    // 7. The window, and the half-second skip when a session's queue ran dry.
    SInt32 s = t;
    // Until the clock reaches the skip target, each pass works from the target instead of t, so no
    // effort goes into frames that would be late.
    if (g->skippingAhead) {
        if (t < g->skipTarget)
            s = g->skipTarget;
        else
            g->skippingAhead = false;
    }
    // Dry means a primed session, playing forward asynchronously, with nothing pending or queued.
    // The skippingAhead test keeps the target from being pushed out again on each pass.
    if (g->useSession && g->sequencePrimed && g->rate > 0 && PendingDecompressions(g) == 0 &&
        !g->skippingAhead && !g->frameQueued && !g->noAsyncDisplay) {
        // At a time scale of 600, a pass at 1200 skips to 1500. The notice is left out when the
        // target is the segment's end.
        const SInt32 half = g->movieTimeScale / 2;
        g->skipTarget = std::min(s + half, g->activeSegmentEnd);
        if (g->reportFrameDrops && g->skipTarget != g->activeSegmentEnd) {
            VYPrintStandardOutput("%s  \n", kSkipNotice);
            VYSystemLog(27, "%s", kSkipNotice);
        }
        g->skippingAhead = true;
        s = g->skipTarget;
    }
    const Fixed r = g->rate;
    // At rest the window is the single time itself, in synchronous drawing one unit, otherwise the
    // schedule-ahead span. From 1200 with a span of 300 that is 1500 forward and 900 backward.
    // Unlike WindowEnd, it is not clamped to the segment.
    auto windowEnd = [&](SInt32 from) {
        if (r == 0) return from;
        if (g->noAsyncDisplay) return r < 0 ? from - 1 : from + 1;
        return r < 0 ? from - g->scheduleAheadScaled : from + g->scheduleAheadScaled;
    };
    // 8. At the segment's end the frame shown is the one before it (as below): the end itself lies
    // outside every edit, but it is no empty edit, and the frame displayed there must stay displayed
    // (playing backward from the end drew the last frame twice).
    const SInt32 shownAt = ((flags & kTaskAtEnd) || s == g->activeSegmentEnd) ? s - 1 : s;
    g->currentMediaTime = MediaTimeOf(g, shownAt);
    if (g->currentMediaTime < 0 || InEmptyEdit(g, shownAt)) VYVideoMentorInEmptyEdit(g->mentor);
    if (g->codecDisabled) g->reenableRequest = true;
    // 9. Must draw.
    if (mustDraw) {
        if (!g->noAsyncDisplay) FlushAllSequences(g);
        g->needsIdle = true;
        g->needsDecode = true;
        // Zero means there is no decoded frame to show again, so planning starts afresh. A nonzero
        // number is kept for the image buffer path in step 12.
        if (g->decodedSampleNum.load() == 0) ResetMentorAndQueue(g);
        // Placed after the test above, so the queue survives this pass while the image buffer path
        // below is closed off.
        if (g->imageBufferNotSource) g->decodedSampleNum = 0;
    }
    // 11.
    if ((flags & kTaskAtEnd) || s == g->activeSegmentEnd) s -= 1;
    // 12.
    VYStatus status = kErrNone;
    // Preflight only asks whether something would need drawing. It returns before the loading and
    // queueing below, and a pending needsDecode answers without a walk.
    if (flags & kTaskPreflight) {
        if (g->needsDecode.load() ||
            DoWhatTheMentorTellsUs(g, s, windowEnd(s), kMentorTestQueue, nullptr, nullptr))
            *flagsOut |= kTaskNeedsDraw;
        return kErrNone;
    }
    // Video2PreRollComplete has already queued the first window, so ordinary idle calls leave it
    // alone until Video2RateChanged clears the flag.
    if (!mustDraw && g->prerollComplete) return kErrNone;
    // Each reason to go round again can be used once, so the loop ends within three passes.
    bool refusedOnce = false, redrawnOnce = false;
    for (;;) {
        VYStatus loadStatus = kErrNone;
        // Loading comes before queueing so that the second walk can find the data it needs.
        DoWhatTheMentorTellsUs(g, s, windowEnd(s), kMentorLoad, nullptr, &loadStatus);
        if (loadStatus != kErrNone) {
            status = loadStatus;
            break;
        }
        SInt32 walkFlags = 0;
        VYStatus queueStatus = kErrNone;
        const SInt32 queued =
            DoWhatTheMentorTellsUs(g, s, windowEnd(s), kMentorStopAtEmptyEdit, &walkFlags, &queueStatus);
        // At rest, an offscreen refusal earns one fresh start with a full decode. While playing,
        // or at the second refusal, it becomes the status returned.
        if (queueStatus == kErrCodecOffscreen && r == 0 && !refusedOnce) {
            refusedOnce = true;
            ResetMentorAndQueue(g);
            g->needsDecode = true;
            g->decodedSampleNum = 0;
            continue;
        }
        // Nothing to draw is no failure here: it settles needsDecode below, and Video2MoviesTask
        // turns it into success.
        if (queueStatus != kErrNone && queueStatus != kErrCodecNothingToDraw) {
            status = queueStatus;
            break;
        }
        if (g->framesOutstanding.load() > 0) {
            if (g->useSession && g->session)
                ICMDecompressionSessionSetNonScheduledDisplayTime(g->session, s, g->movieTimeScale, 0);
            else if (g->sequence)
                SetDSequenceNonScheduledDisplayTime(g->sequence, s, g->movieTimeScale, 0);
        }
        if (walkFlags & kTaskDrew) *flagsOut |= kTaskDrew;
        if (queued == 0 && r != 0 && !g->freeScheduleElements) {
            if (E* spare = GetEmptyScheduleElement(g))
                AddToFreeQueue(g, spare);
            else if (!QueueHead(g))
                EmptyScheduleQueue(g, true);
        }
        // needsDecode is dropped once a frame was drawn or the codec had nothing to draw. If
        // frames were queued but not drawn, it stays set for a later pass.
        if (g->needsDecode.load()) {
            if ((walkFlags & kTaskDrew) || queueStatus == kErrCodecNothingToDraw) {
                g->needsDecode = false;
            } else if (queued == 0) {
                bool shown = false;
                if (!g->useSession && g->sequence && g->decodedSampleNum.load() != 0) {
                    ICMFrameTimeRecord ft{};
                    // No data is passed: the sequence is asked to show the image buffer it already
                    // holds, which saves decoding the sample again.
                    if (DecompressSequenceFrameWhenFor(g, nullptr, 0, kShowImageBuffer, nullptr, nullptr,
                                                       nullptr, g->sequenceDescIndex) == kErrNone) {
                        shown = true;
                        g->needsDecode = false;
                        *flagsOut |= kTaskDrew;
                    } else {
                        // The buffer could not be shown, so it is not tried again, and the code
                        // below falls back to a reset and a new decode.
                        g->decodedSampleNum = 0;
                    }
                    (void)ft;
                }
                if (!shown) {
                    if (!redrawnOnce) {
                        redrawnOnce = true;
                        ResetMentorAndQueue(g);
                        continue;
                    }
                    if (mustDraw) *flagsOut |= kTaskNothingHere;
                }
            }
        }
        // Step 4 compares against this to notice the start of play. A pass that stopped on a load
        // or queue error leaves the old value.
        g->lastTaskRate = g->rate;
        break;
    }
    return status;
}

}  // namespace

// Wraps Task so that the clean-up of the queues and the stored status follow every one of its
// returns, errors included.
VYStatus Video2MoviesTask(Video2Globals* g, SInt32 flags, SInt32* flagsOut, SInt32 t) {
    // 1. A session without a context has nowhere to put frames.
    if (g->useSession && !g->visualContext) return kErrNone;
    SInt32 localOut = 0;
    // Task writes through this pointer without testing it, so a caller's null is replaced.
    if (!flagsOut) flagsOut = &localOut;
    QueueLock lock(g);
    VYStatus status = Task(g, flags, flagsOut, t);
    // 13.
    if (status == kErrCodecNothingToDraw) status = kErrNone;
    if (g->powerManaged.load() < 0) g->powerManaged = 1;
    CleanUpLoadQueue(g, t);
    EmptyInputsSafeDuration(g, t, 0);
    g->status = status;
    return status;
}

// Handles three changes: stopping empties the queues, starting resets the state of play, and going
// from one nonzero rate to another drops what was scheduled for the old one. The mentor is told
// afterwards, and may be given a first window at once.
VYStatus Video2RateChanged(Video2Globals* g, Fixed rate) {
    QueueLock lock(g);
    g->skippingAhead = false;
    RefreshAllSamplesSync(g);
    g->prerollComplete = false;
    if (g->latencyTimeBase) rate = GetTimeBaseEffectiveRate(g->latencyTimeBase);
    // The skip and the preroll mark above are cleared even when the rate turns out to be the same.
    if (rate == g->rate) return kErrNone;
    const Fixed old = g->rate;
    g->rate = rate;
    bool rateChanging = false;
    if (rate == 0 && old != 0) {
        if (!HasClients(g)) {
            // A frame due now that is not shown through a non-scheduled display may finish first.
            WaitForLastDueFrame(g, old);
        } else {
            FlushClientSources(g);
            EmptyScheduleQueue(g, true);
        }
        FlushAllSequences(g);
        g->visualFrameTime2 = -1;
        PurgeScheduleQueueContents(g);
        DisposePurgedFakeCodecMemory(g);
        g->lastEmptyEditQueued = 0;
    } else if (old == 0) {
        g->noAsyncDisplay = false;
        // The half-second skip needs a primed sequence, so a queue that is still empty just after
        // the start is not taken for one that ran dry.
        g->sequencePrimed = false;
        if (g->timeBase)
            rateChanging = (GetTimeBaseStatus(g->timeBase, nullptr) & kTimeBaseRateChanging) != 0;
        if (g->updateOnTimeChange.load()) MentorReset(g);
        g->lastEmptyEditQueued = 0;
    } else {
        EmptyScheduleQueue(g, true);
        g->noAsyncDisplay = false;
        g->visualFrameTime2 = -1;
    }
    // Applies only between rest and motion: 0 to 1.0 sets the flag, 1.0 to 2.0 leaves it alone.
    if ((rate == 0) != (old == 0) && g->sequence) SetSequencesFlags(g, rate != 0 ? 1 : 0, 1);
    SetRateFields(g, rate);
    g->visualFrameTime = 0;
    // Whether the decompressor decodes frames it does not display; a session is told the rate.
    bool dndf = false;
    if (g->useSession) {
        dndf = true;
        if (g->session) {
            Fixed value = rate;
            ICMDecompressionSessionSetProperty(g->session, FourCC("icds"), FourCC("rtch"), sizeof value,
                                               &value);
        }
    } else if (g->sequence) {
        UInt8 v = 0;
        if (ICMSequenceGetInfo(g->sequence, FourCC("dndf"), &v) == kErrNone) dndf = v != 0;
    }
    if (g->mentor) {
        // Backward play over samples that depend on others needs a decompressor that can decode
        // without displaying. Lacking that, or with clients in either direction, the mentor is
        // told rate 0. Example: rate -1.0, 30 syncs in 300 samples and dndf 0 give rate 0.
        const bool stillOnly =
            (rate < 0 && !g->allSamplesSync && !dndf) || (HasClients(g) && !g->allSamplesSync);
        VYVideoMentorSetRate(g->mentor, stillOnly ? 0 : rate);
        if (HasClients(g)) MentorReset(g);
    }
    if (rate != 0 && (g->useSession || !g->notToScreen) && (HasClients(g) || rateChanging) && g->mentor) {
        const SInt32 now = Now(g);
        // The window covers one second of play at the new rate: with a scale of 600, rate 2.0
        // gives 1200 units and -0.5 gives 300.
        const SInt32 end = WindowEnd(g, now, std::abs(FixMul(g->movieTimeScale, rate)), rate);
        if (DoWhatTheMentorTellsUs(g, now, end, kMentorStopAtEmptyEdit, nullptr, nullptr) > 0)
            g->needsDecode = false;
    }
    // An empty edit has no frame to decode, and a needsDecode left set would push the next pass
    // into synchronous drawing.
    if (rate != 0 && g->useSession && !g->noAsyncDisplay && InEmptyEdit(g, Now(g))) g->needsDecode = false;
    RequestIdleTimeWhileWanted(g);
    return kErrNone;
}

// Drops what was scheduled for the old time, flushes the sequences and gives the mentor its new
// position. For a forward loop it also queues the first window of the new pass.
VYStatus Video2TimeChanged(Video2Globals* g) {
    QueueLock lock(g);
    g->skippingAhead = false;
    if (g->rate != 0) g->sequencePrimed = false;
    g->scheduleWrapped = 0;
    const bool loopingForward = g->loopNotPalindrome && g->rate > 0;
    // Flipped before EditIdAt is called below, so the mentor gets an identifier made with the new
    // pass's parity.
    if (loopingForward) g->loopPassParity ^= 1;
    if (g->lastEmptyEditQueued != 0) {
        g->lastEmptyEditQueued = 0;
        g->needsDecode = true;
    }
    if (g->updateOnTimeChange.load()) {
        g->updateOnTimeChange = false;
        g->needsDecode = true;
        g->decodedSampleNum = 0;
        ResetMentorAndQueue(g);
    }
    g->visualFrameTime2 = -1;
    g->nextScheduleTime = -1;
    FlushAllSequences(g);
    if (HasClients(g)) SendFlushToClients(g);
    SInt32 t = Now(g);
    // The end lies outside every edit, so a jump to 600 in a segment ending there is looked up at
    // 599. The test for t above zero avoids a negative time.
    if (t == g->activeSegmentEnd && t > 0) t -= 1;
    if (g->mentor) {
        const SInt32 mt = MediaTimeOf(g, t);
        VYVideoMentorTimeChanged(g->mentor, mt, EditIdAt(g, t), 0);
    }
    g->drawDirectToScreen = g->rate > 0 && !g->notToScreen;
    if (g->drawDirectToScreen) g->directDrawTime = g->lastFrameTime;
    // Makes the next idle pass look like the start of play, which is what step 4 checks before
    // resending to clients.
    g->lastTaskRate = 0;
    g->needsIdle = true;
    RequestIdleTimeWhileWanted(g);
    if (loopingForward && g->mentor) {
        for (E* e = static_cast<E*>(g->loadQueue); e; e = e->next)
            e->wrapped = 0;
        const SInt32 now = Now(g);
        DoWhatTheMentorTellsUs(g, now, now + g->scheduleAheadScaled, kMentorStopAtEmptyEdit, nullptr,
                               nullptr);
    }
    return kErrNone;
}

// Starts the loads for the first window; Video2PreRollComplete finishes them. Failures here are
// not reported: without a mentor it simply returns kErrNone.
VYStatus Video2PreRoll(Video2Globals* g, TimeValue time, Fixed rate) {
    QueueLock lock(g);
    if (g->editedSincePreroll) {
        MediaTrackEditedAtTime(g->baseMediaHandler, 0, 0);
        g->editedSincePreroll = false;
    }
    if (g->activeSegmentDirty) ReadActiveSegment(g);
    if (!g->sampleDescMapValid)
        UpdateSampleDescMap(g, false);
    else
        CheckIfActiveSampleDescMapChanged(g);
    if (g->samplesChanged || !g->scheduleElements) MakeVideoScheduleQueue(g);
    if (EnsureMentor(g) != kErrNone) return kErrNone;
    g->prerollRate = rate;
    g->prerolled = true;
    g->lastSyncReadChunk = 0;
    // Follows the preroll's direction while the load walk runs, and is set back from the actual
    // rate before returning.
    g->playingForward = rate >= 0;
    EmptyScheduleQueue(g, false);
    if (g->allowMultipleSequences && !g->visualContext)
        OpenSequencesForActiveDescriptions(g, g->sampleDescCount);
    g->frameQueued = false;
    // The mentor keeps the preroll rate after this call returns; Video2PreRollComplete puts the
    // real one back.
    VYVideoMentorSetRate(g->mentor, rate);
    // The window to load.
    SInt32 s = time;
    if (s == g->activeSegmentEnd) s -= 1;
    // Rate 0 is treated as 1.0, so a preroll at rest still loads a full window. A schedule-ahead
    // time of 900 gives 900 at rate 0 and 1800 at rate 2.0.
    const SInt64 span = std::abs(FixMul(g->scheduleAheadMovieTime, rate == 0 ? 0x10000 : std::abs(rate)));
    const bool past = rate < 0 ? s < g->activeSegmentStart : s >= g->activeSegmentEnd;
    if (!past && g->activeSegmentEnd > g->activeSegmentStart) {
        s = std::max(s, g->activeSegmentStart);
        const SInt32 e = WindowEnd(g, s, span, rate);
        DoWhatTheMentorTellsUs(g, s, e, kMentorLoad, nullptr, nullptr);
    }
    // Stores the adjusted time, from which the completion finds its first frame and its window.
    g->prerollTime = s;
    g->playingForward = g->rate >= 0;
    return kErrNone;
}

// Finishes the loads Video2PreRoll began, readies the sequence for the first frame and, for a
// session with a visual context, queues the first window. The closing steps run even with an empty
// segment or no mentor.
VYStatus Video2PreRollComplete(Video2Globals* g) {
    QueueLock lock(g);
    if (g->activeSegmentDirty) ReadActiveSegment(g);
    if (g->activeSegmentEnd > g->activeSegmentStart && g->mentor) {
        // Every outstanding read of both queues completes now.
        for (E* head : {static_cast<E*>(g->loadQueue), QueueHead(g)}) {
            for (E* e = head; e; e = e->next) {
                if (e->loaded.load(std::memory_order_acquire) || !e->chunkHandle) continue;
                ComponentInstance dh = nullptr;
                MediaSTGetChunkDataHandler(g->target, static_cast<UInt32>(e->chunkNumber), &dh);
                if (!dh) continue;
                // Passing false waits for the read to finish instead of cancelling it.
                if (Ptr bytes = ChunkBytes(e)) DataHFinishData(dh, bytes, false);
                // The chunk's header decides whether the data arrived. An entry without it stays
                // unloaded, and the mentor is not told of it.
                if (HeaderLoaded(e->chunkHandle)) {
                    e->loaded = 1;
                    VYVideoMentorFrameWasLoaded(g->mentor, static_cast<UInt64>(e->sampleNumber));
                }
            }
        }
        SInt32 t = g->prerollTime;
        // Backward play shows the frame that ends at the start time, so a preroll at 600 looks up
        // 599.
        if (g->prerollRate < 0 && t >= 1) t -= 1;
        const SInt32 mt = MediaTimeOf(g, t);
        // Stays 0 when the time has no media or the lookup fails, which skips the sequence and
        // sync checks below.
        SInt32 n = 0;
        if (mt >= 0) {
            const SInt64 at = mt;
            STSampleTimeInfo info{};
            if (MediaSTDisplayTimeToSampleNum(g->target, &at, &info, nullptr, nullptr) == kErrNone)
                n = static_cast<SInt32>(info.sampleNumber);
        }
        if (n > 0) {
            STChunkInfo ci{};
            if (MediaSTSampleNumToChunkInfo(g->target, static_cast<UInt32>(n), &ci) == kErrNone &&
                static_cast<SInt32>(ci.sampleDescriptionIndex) != g->sequenceDescIndex && !g->visualContext) {
                Handle desc = nullptr;
                if (MediaSTGetSampleDescription(g->target, ci.sampleDescriptionIndex, &desc) == kErrNone) {
                    // The previous index is saved because GetNewSequence is given it after the
                    // fields already name the new description.
                    const SInt32 previous = g->sequenceDescIndex;
                    g->sequenceDescIndex = static_cast<SInt32>(ci.sampleDescriptionIndex);
                    g->sequenceDesc = desc;
                    GetNewSequence(g, nullptr, 0, previous);
                }
            }
            if (HasClients(g) && !g->allSamplesSync) {
                UInt32 p = 0, nx = 0;
                UInt16 isSync = 0;
                // The low bit says whether the sample is itself a sync sample. If not, clients
                // cannot start from it alone, so a full decode is requested and the mentor starts
                // over.
                if (MediaSTSampleNumToSyncSamples(g->target, static_cast<UInt32>(n), 1, &p, &nx, &isSync) ==
                        kErrNone &&
                    !(isSync & 1)) {
                    g->needsIdle = true;
                    g->needsDecode = true;
                    g->decodedSampleNum = 0;
                    MentorReset(g);
                }
            }
        }
        // The time code of the first frame still to show: of the schedule queue, else of the loads.
        E* pending = nullptr;
        for (E* head : {QueueHead(g), static_cast<E*>(g->loadQueue)}) {
            for (E* e = head; e && !pending; e = e->next)
                if (!e->done.load(std::memory_order_acquire)) pending = e;
            if (pending) break;
        }
        TakeTimeCodeOfPendingFrame(g, pending);
        if (g->useSession && g->visualContext) {
            g->noAsyncDisplay = false;
            const SInt32 s = g->prerollTime;
            // Here rate 0 is not raised to 1.0, so a preroll at rest queues a window of just its
            // own time.
            const SInt32 e =
                WindowEnd(g, s, std::abs(FixMul(g->scheduleAheadMovieTime, g->prerollRate)), g->prerollRate);
            DoWhatTheMentorTellsUs(g, s, e, kMentorStopAtEmptyEdit, nullptr, nullptr);
            g->prerollComplete = true;
        }
    }
    FinishPreroll(g);
    // Ends the preroll rate given by Video2PreRoll.
    if (g->mentor) VYVideoMentorSetRate(g->mentor, g->rate);
    return kErrNone;
}

}  // namespace video
