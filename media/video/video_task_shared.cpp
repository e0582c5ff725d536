/*
 * Carries the per-record work behind a video handler's idle, rate, stop and preroll calls. The
 * templates communicate through fields of the record `g`: they read its time scale, hints and
 * frame queue, and leave derived values such as the direction, the late-frame allowance and the
 * current sequence description there. SetRateFields works from movieTimeScale and
 * scheduleAheadMovieTime, so both must be up to date before it runs. The bodies live here and not
 * in the header, so the VIDEO_TWINS lines at the end have to name each routine that other sources
 * link to.
 */
#include "media/video/video_task_shared.h"

#include <algorithm>

#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/timecode_glue.h"
#include "host/memory/memory.h"
#include "host/threads/threads.h"
#include "host/threads/time.h"
#include "host/timebase/idle_manager.h"
#include "media/video/video_schedule.h"
#include "media/video/video_sequences.h"

namespace video {

template <class G>
void RequestIdleTimeWhileWanted(G* g) {
    if (!g->idleManager) return;
    if (!g->disabled && (g->rate != 0 || g->updateOnNextIdle || g->needsIdle))
        VYIdleManagerSetNextIdleTimeNow(g->idleManager);
    else
        VYIdleManagerSetNextIdleTimeNever(g->idleManager);
}

template <class G>
void WaitForLastDueFrame(G* g, Fixed oldRate) {
    using E = ScheduleElement<G>;
    const bool forward = oldRate > 0;
    E* last = nullptr;
    for (E* e = QueueHead(g); e; e = e->next) {
        if (e->done.load(std::memory_order_acquire)) continue;
        if constexpr (kIsVideo2<G>) {
            if (e->hasDecodeTime) continue;
        }
        const SInt32 end = e->trackTime + e->duration;
        // Picks the frame that ends furthest along in the play direction; on equal ends the one
        // queued earlier stays. Forward ends of 100, 130 and 130 select the second frame.
        if (!last ||
            (forward ? end > last->trackTime + last->duration : end < last->trackTime + last->duration))
            last = e;
    }
    if (!last) return;
    const SInt32 now = Now(g);
    const SInt32 end = last->trackTime + last->duration;
    // A frame still on screen is not waited for: going forward, an end of 130 returns at once at
    // time 120 but waits at 130.
    if (forward ? end > now : end < now) return;
    const UInt32 start = TickCount();
    // The unsigned subtraction stays right when the tick count wraps. The base task runs on each
    // round so that data loading can go on during the wait.
    while (!last->done.load(std::memory_order_acquire) && TickCount() - start < kStopWaitTicks) {
        BaseTask(g);
        VYMLYieldCPU();
    }
}

template <class G>
void FlushClientSources(G* g) {
    // The count is capped by what the handle really holds, so a stale clientCount cannot lead to
    // reads past its end.
    const SInt32 count = std::min<SInt32>(
        g->clientCount, static_cast<SInt32>(GetHandleSize(g->clientHandlers) / sizeof(VideoClientEntry)));
    for (SInt32 i = 0; i < count; ++i) {
        const VideoClientEntry c = reinterpret_cast<VideoClientEntry*>(*g->clientHandlers)[i];
        MediaFlushNonPrimarySourceData(c.mediaHandler, c.inputIndex);
    }
}

template <class G>
SInt32 SetRateFields(G* g, Fixed rate) {
    g->playingForward = rate >= 0;
    const Fixed magnitude = rate < 0 ? -rate : rate;
    // With a scale of 600 and a rate of 1.5 this gives 900 units a second, and the allowance below
    // becomes 900 >> 3 = 112.
    const SInt32 unitsPerSecond = FixMul(g->movieTimeScale, magnitude);
    g->lateFrameAllowance =
        (!(g->playHints & 0x400) && rate >= 0 && !(g->videoFlags & 1)) ? (unitsPerSecond >> 3) : 0;
    g->scheduleAheadScaled = FixMul(g->scheduleAheadMovieTime, magnitude);
    if (g->scheduleAheadScaled == 0) g->scheduleAheadScaled = 1;
    return unitsPerSecond;
}

template <class G>
void OpenSequencesForActiveDescriptions(G* g, SInt32 count) {
    for (SInt32 i = 1; i <= count; ++i) {
        if (!DescIsActive(g, i)) continue;
        Handle desc = nullptr;
        if (MediaSTGetSampleDescription(g->target, static_cast<UInt32>(i), &desc) != kErrNone) break;
        // The record must name the new description before GetNewSequence runs, which is also told
        // the previous index. The first failure ends the loop and keeps the sequences already
        // opened.
        const SInt32 previous = g->sequenceDescIndex;
        g->sequenceDescIndex = i;
        g->sequenceDesc = desc;
        if (GetNewSequence(g, nullptr, 0, previous) != kErrNone) break;
    }
}

template <class G>
void TakeTimeCodeOfPendingFrame(G* g, const ScheduleElement<G>* pending) {
    // Cleared first, so that each early return below leaves "no time code".
    g->pendingTimeCodeTime = -1;
    Track tc = g->track ? GetTrackReference(g->track, FourCC("tmcd"), 1) : nullptr;
    if (!tc || !pending) return;
    Media tcMedia = GetTrackMedia(tc);
    ComponentInstance handler = tcMedia ? GetMediaHandler(tcMedia) : nullptr;
    if (!handler) return;
    const TimeValue tcTime = TrackTimeToMediaTime(pending->trackTime, tc);
    if (TCGetTimeCodeAtTime(handler, tcTime, nullptr, g->timeCodeDef, g->timeCodeRecord, nullptr) == kErrNone)
        g->pendingTimeCodeTime = pending->trackTime;
}

template <class G>
void FinishPreroll(G* g) {
    SetLatencyTimeBase(g);
    g->prerollTime = 0;
    g->prerolled = false;
    if (g->releasedChunkFirst > 0 && g->releasedChunkLast >= g->releasedChunkFirst) {
        if (!(g->playHints & 0x4))
            MediaCCBlowChunks(g->target, g->releasedChunkFirst, g->releasedChunkLast, 0x1, nullptr, 0);
        // The range is forgotten even when the hint kept the chunks, so a later preroll does not
        // hand them back.
        g->releasedChunkFirst = 0;
        g->releasedChunkLast = 0;
    }
}

VIDEO_TWINS(RequestIdleTimeWhileWanted)
VIDEO_TWINS(WaitForLastDueFrame)
VIDEO_TWINS(FlushClientSources)
VIDEO_TWINS(SetRateFields)
VIDEO_TWINS(OpenSequencesForActiveDescriptions)
VIDEO_TWINS(TakeTimeCodeOfPendingFrame)
VIDEO_TWINS(FinishPreroll)

}  // namespace video
