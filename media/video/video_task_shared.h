// What the two handlers' movies tasks and their rate, time and preroll calls share: the task flags,
// the play time, the base handler's task, stopping (the wait for the frame due, the flush of the
// clients' sources), the fields a rate sets, the sequences prerolling opens and the end of a
// preroll's completion. Each routine is made for both records (video_task_shared.cpp).
#pragma once

#include "host/interfaces/media_glue.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"
#include "media/video/video_routines.h"
#include "media/video/video_schedule.h"

namespace video {

// Task flags in and out.
inline constexpr SInt32 kTaskMustDraw = 0x08;
inline constexpr SInt32 kTaskAtEnd = 0x10;
inline constexpr SInt32 kTaskPreflight = 0x20;
inline constexpr SInt32 kTaskDrawSync = 0x40;
inline constexpr SInt32 kTaskDrew = 0x01;
inline constexpr SInt32 kTaskNeedsDraw = 0x04;
inline constexpr SInt32 kTaskNothingHere = 0x40;

// Shows the image a sequence holds in its buffer.
inline constexpr CodecFlags kShowImageBuffer = 0x501;

// How long stopping waits for a frame that is due.
inline constexpr UInt32 kStopWaitTicks = 6;

// The play time in the movie's scale (0 without a time base).
template <class G>
SInt32 Now(G* g) {
    return g->timeBase ? static_cast<SInt32>(GetTimeBaseTime(g->timeBase, g->movieTimeScale, nullptr)) : 0;
}

// The media time of a track time; -1 in an empty edit or without a track.
template <class G>
SInt32 MediaTimeOf(G* g, SInt32 t) {
    return g->track ? TrackTimeToMediaTime(t, g->track) : -1;
}

template <class G>
bool HasClients(G* g) {
    return g->clientCount > 0 && g->clientHandlers;
}

// The base handler's own task (its data handlers' idle time).
template <class G>
void BaseTask(G* g) {
    SInt32 out = 0;
    MediaMoviesTask(g->baseMediaHandler, 0, &out, 0, nullptr);
}

// Idle time now while playing, asked for or needed (never while disabled); else none.
template <class G>
void RequestIdleTimeWhileWanted(G* g);

// Stopping from `oldRate` without clients: the last queued frame not yet done (the second handler
// leaves out frames with a decode time), when its end has passed, gets a few ticks to finish.
template <class G>
void WaitForLastDueFrame(G* g, Fixed oldRate);

// Stopping with clients: each client drops the source data it holds of this track.
template <class G>
void FlushClientSources(G* g);

// The fields a new rate sets: the direction, the late-frame allowance (an eighth of a second
// forward unless hinted or flagged otherwise) and the schedule-ahead time scaled to the rate (at
// least 1). Answers the movie units a second at the rate.
template <class G>
SInt32 SetRateFields(G* g, Fixed rate);

// With several sequences allowed: one sequence for each active description of the first `count`.
template <class G>
void OpenSequencesForActiveDescriptions(G* g, SInt32 count);

// The time code of the first frame still to show, from the handler of the track's 'tmcd' track,
// kept (pendingTimeCodeTime = the frame's track time) until that frame goes to decompression;
// pendingTimeCodeTime -1 without one.
template <class G>
void TakeTimeCodeOfPendingFrame(G* g, const ScheduleElement<G>* pending);

// The end of a preroll's completion: the latency time base, the preroll state cleared, the chunks
// released while prerolling handed back to the cache (unless hinted to keep them).
template <class G>
void FinishPreroll(G* g);

}  // namespace video
