// The classic handler's playback: the movies task that decides, on every idle call, which queued
// sample must be on screen, where decoding can start and which frames are decoded only to catch
// up; the synchronous catch-up; the still picture from the nearest sync sample; and the rate,
// time and preroll calls that reshape the queue.
#include <algorithm>
#include <cstdlib>

#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/timecode_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/threads/time.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "media/video/video_routines.h"
#include "media/video/video_schedule.h"
#include "media/video/video_sequences.h"
#include "media/video/video_task_shared.h"

namespace video {

namespace {

using E = VideoScheduleElement;

// Decompression flags of the decode walk.
inline constexpr CodecFlags kFlagUseImageBuffer = 0x01;
inline constexpr CodecFlags kFlagNoScreenUpdate = 0x08;
// Set while frames go straight to the screen. A decompressor that cannot do so answers
// kErrCodecOffscreen, and both decode loops then start again through the image buffer.
inline constexpr CodecFlags kFlagDontGoOffscreen = 0x20;
inline constexpr CodecFlags kFlagDifference = 0x200;
// Tells the decompressor that the buffer still holds the preceding frame, so a difference frame
// can be applied to it. It must not be set once decodedSampleNum has been given up.
inline constexpr CodecFlags kFlagContinueBuffer = 0x400;
// Marks frames decoded only on the way to the target; the target itself goes without it.
inline constexpr CodecFlags kFlagCatchUp = 0x1000;

// An internal status: Video1MoviesTask turns it into success before storing or returning it.
inline constexpr VYStatus kStatusNewSequenceWanted = 1234;
// How long the task's end waits for synchronous frames before it flushes them.
inline constexpr UInt32 kSyncDrawWaitTicks = 179;

// The sample at a media time (0 when none).
SInt32 SampleAt(Video1Globals* g, SInt32 mediaTime) {
    // A negative media time is how MediaTimeOf reports that no media lies at a track time. Callers
    // can therefore nest the two calls and test only for 0.
    if (mediaTime < 0) return 0;
    SInt32 sample = 0;
    TimeValue st = 0, d = 0;
    if (MediaMediaTimeToSampleNum(g->target, mediaTime, &sample, &st, &d) != kErrNone) return 0;
    return sample;
}

// The sequences are flushed first, because frames still inside a decompressor carry a pointer to
// their queue element as completion refcon.
void FlushEverything(Video1Globals* g) {
    FlushAllSequences(g);
    EmptyScheduleQueue(g, true);
}

// The bytes come from the element's own block if it has one, else from the chunk's handle. A
// missing handle or an empty master pointer gives null. An offsetInChunk of 4096 with a dataOffset
// of 16 yields base + 4112.
Ptr ElementData(E* e) {
    if (!e->chunkHandle || (!e->ownData && !*e->chunkHandle)) return nullptr;
    Ptr base = e->ownData ? e->ownData : *e->chunkHandle;
    return base + e->offsetInChunk + e->dataOffset;
}

// An element holds at most one lock, recorded in holdsLock, so repeated calls do not raise the
// count again. UnlockElement picks its branch by the same ownData test, so ownData must not change
// while the lock is held.
void LockElement(Video1Globals* g, E* e) {
    if (e->holdsLock) return;
    if (e->ownData)
        SetHeaderLockCount(e->chunkHandle, static_cast<UInt16>(HeaderLockCount(e->chunkHandle) + 1));
    else
        LockChunk(g, e->chunkHandle);
    e->holdsLock = 1;
}

void UnlockElement(Video1Globals* g, E* e) {
    if (!e->holdsLock) return;
    // The count of an own block is lowered but never below 0, so a header count already at zero
    // does not wrap around to 65535.
    e->holdsLock = 0;
    if (e->ownData)
        SetHeaderLockCount(e->chunkHandle,
                           static_cast<UInt16>(std::max(0, HeaderLockCount(e->chunkHandle) - 1)));
    else
        UnlockChunk(g, e->chunkHandle);
}

// The sync range of a sample, from the cache or the target (which fills it).
VYStatus SyncRange(Video1Globals* g, SInt32 sample, SInt32* previous, SInt32* next, bool* isSync) {
    Boolean sync = false;
    const VYStatus err = VideoFindSync(g, sample, previous, next, &sync);
    *isSync = sync != 0;
    return err;
}

// Shows the image the sequence holds in its buffer.
VYStatus ShowImageBuffer(Video1Globals* g) {
    // The call passes no data, only the request to show what is already decoded. The sample
    // numbers are not touched here; callers update shownSampleNum after success.
    if (!g->sequence) return kErrParam;
    return DecompressVideoFrame1(g, g->sequenceDescIndex, nullptr, 0, kShowImageBuffer, nullptr, nullptr, -1,
                                 0, false, 0, -1, 0);
}

// The edit at a track time: its track start, media time and rate.
bool EditAt(Video1Globals* g, SInt32 t, SInt32* start, SInt32* mediaTime, Fixed* rate,
            SInt32* end = nullptr) {
    // The outputs are written only when the answer is true. A caller gets false for a missing
    // track, a time outside the edits or an edit that cannot be read.
    SInt32 index = 0;
    if (!g->track || GetTrackEditIndex(g->track, t, &index) != kErrNone || index <= 0) return false;
    TrackEditInfo info{};
    if (GetTrackEditInfo(g->track, index, &info) != kErrNone) return false;
    *start = static_cast<SInt32>(info.trackStart);
    *mediaTime = static_cast<SInt32>(info.mediaTime);
    *rate = info.mediaRate;
    if (end) *end = static_cast<SInt32>(info.trackStart + info.trackDuration);
    return true;
}

// The track time of a media time inside an edit.
SInt32 TrackTimeInEdit(Video1Globals* g, SInt32 editStart, SInt32 editMediaTime, Fixed rate,
                       SInt32 mediaTime) {
    // The media offset is scaled to movie units and divided by the edit's rate. With both scales
    // at 600, an offset of 600 at rate 2.0 becomes 300, so an edit starting at 1000 gives 1300. A
    // rate of 0 counts as 1.0, and a media scale of 0 gives the edit's start. The products need 64
    // bits.
    const SInt64 offset = static_cast<SInt64>(mediaTime) - editMediaTime;
    const Fixed r = rate ? rate : 0x10000;
    const SInt64 movieUnits = g->mediaTimeScale > 0 ? offset * g->movieTimeScale * 0x10000 /
                                                          (static_cast<SInt64>(g->mediaTimeScale) * r)
                                                    : 0;
    return static_cast<SInt32>(editStart + movieUnits);
}

}  // namespace

// ---- Synchronous catch-up ----

VYStatus PlayCatchUp2(Video1Globals* g, SInt32 target, SInt32 t, bool shortcut, bool showTarget, UInt32 budget,
                   SInt32* flagsOut) {
    // The run starts at the sync sample at or before the target and decodes up to the target,
    // reading each sample itself instead of using the queue. In direct mode every frame reaches
    // the screen; in buffer mode only the target can. The caller chooses by shortcut whether
    // direct mode may be tried at all. flagsOut may be null.
    const UInt32 entry = TickCount();
    // The budget counts only if a picture is already on screen. A stopped movie without hint bit
    // 0x1 also runs to the target however long it takes, as nothing later would bring the right
    // frame.
    bool limited = budget != 0 && g->shownSampleNum.load() != 0 && !(g->rate == 0 && !(g->playHints & 0x1));
    if (showTarget && !HasClients(g)) FlushEverything(g);
    SInt32 previous = 0, next = 0;
    bool targetSync = false;
    if (VYStatus err = SyncRange(g, target, &previous, &next, &targetSync)) return err;
    const SInt32 p = targetSync ? target : previous;
    SInt32 editStart = 0, editMedia = 0;
    Fixed editRate = 0;
    // The end of the active segment lies outside its last edit, so the edit is looked up one unit
    // earlier.
    const SInt32 at = t >= g->activeSegmentEnd ? t - 1 : t;
    if (!EditAt(g, at, &editStart, &editMedia, &editRate)) return kErrBadEditIndex;
    bool bufferMode = false;
    bool screenUpdates = true;
    if (!shortcut) {
        bufferMode = true;
        screenUpdates = false;
    } else if (!targetSync) {
        // While stopped or in reverse, frames may go to the screen only if the target directly
        // follows the one shown; a longer run would be visible as motion.
        if (g->rate <= 0) {
            screenUpdates = target == g->shownSampleNum.load() + 1 || target == p;
            bufferMode = !screenUpdates;
        } else {
            const SInt32 firstOfEdit = SampleAt(g, editMedia);
            // Playing forward, direct mode needs the sync sample to lie inside the edit. If the
            // edit starts after it, the frames in between do not belong to the movie and must stay
            // in the buffer.
            screenUpdates = firstOfEdit != 0 && firstOfEdit <= p;
            bufferMode = !screenUpdates;
            // A run of more than 100 frames stays hidden: with the sync sample at 120 and the
            // target at 250, 130 frames go through the buffer.
            if (target - p > 100) {
                bufferMode = true;
                screenUpdates = false;
            }
        }
    }
    bool extraGranted = false;
    // A refused direct draw restarts the run in buffer mode; the count keeps repeated refusals
    // from looping without end.
    for (int restart = 0; restart < 3; ++restart) {
        SInt32 first = targetSync ? target : p;
        if (!targetSync && g->drawDirectToScreen) {
            SInt32 es = 0, em = 0;
            Fixed er = 0;
            TimeValue mt = 0, md = 0;
            MediaSampleNumToMediaTime(g->target, first, &mt, &md);
            // After a time change, drawing directly must not show frames older than
            // directDrawTime. If the run would start before that time, it goes through the buffer
            // instead.
            if (EditAt(g, at, &es, &em, &er) && TrackTimeInEdit(g, es, em, er, mt) < g->directDrawTime) {
                bufferMode = true;
                screenUpdates = false;
            }
        }
        // The run can resume after the frame the chosen mode already holds: the decoded one in
        // buffer mode, the shown one in direct mode. With the sync sample at 10, the target at 15
        // and sample 12 held, it starts at 13. A held sample outside that range starts it at the
        // sync sample.
        const SInt32 held = bufferMode ? g->decodedSampleNum.load() : g->shownSampleNum.load();
        if (held >= first && held < target) first = held + 1;
        const bool haveDecoded = g->decodedSampleNum.load() != 0;
        CodecFlags runFlags = g->decompressFlags;
        if (!bufferMode) {
            runFlags |= kFlagDontGoOffscreen;
        } else {
            runFlags |= kFlagUseImageBuffer | kFlagCatchUp;
            if (!(g->overlayInfo && screenUpdates)) runFlags |= kFlagNoScreenUpdate;
            if (haveDecoded && first != p) runFlags |= kFlagContinueBuffer;
        }
        bool previousFromCache = false;
        bool refused = false;
        for (SInt32 s = first; s <= target; ++s) {
            bool isTarget = s == target;
            // The budget is tested only after at least one frame, and only when the last sample
            // came from the chunk cache.
            if (s != first && limited && previousFromCache && TickCount() - entry >= budget) {
                // Out of time while playing forward, the current sample becomes the target if it
                // is newer than the one shown, so the viewer still gets a step onward.
                if (bufferMode && g->rate > 0 && s > g->shownSampleNum.load()) {
                    isTarget = true;
                } else if ((runFlags & kFlagCatchUp) && !extraGranted) {
                    // The first other overrun only drops the catch-up flag and goes on; the next
                    // one ends the run with success although the target was not reached.
                    extraGranted = true;
                    runFlags &= ~kFlagCatchUp;
                } else {
                    return kErrNone;
                }
            }
            void* buffer = nullptr;
            SInt32 offset = 0, size = 0, descIndex = 0;
            UInt8 kind = 0;
            ImageSequence owner = 0;
            // Every successful GetVideoData must be matched by a ReleaseVideoData with the same
            // buffer, kind and owner, also on the path where no edit is found.
            if (VYStatus err = GetVideoData(g, s, &buffer, &offset, &size, &kind, &owner, &descIndex))
                return err;
            previousFromCache = kind == kMemoryChunkCache;
            CodecFlags flags = runFlags;
            if (isTarget) {
                flags &= ~kFlagCatchUp;
                if (showTarget) flags &= ~kFlagNoScreenUpdate;
            }
            // Whether the sync sample and the target are sync is already known; only the samples
            // between them need a lookup. One whose lookup fails counts as a difference frame.
            bool sSync = s == p || s == target ? (s == p || targetSync) : false;
            if (s != p && s != target) {
                SInt32 a = 0, b = 0;
                bool is = false;
                if (SyncRange(g, s, &a, &b, &is) == kErrNone) sSync = is;
            }
            if (!sSync) flags |= kFlagDifference;
            if (g->seqSensitiveUsedImageBuffer) flags |= kFlagUseImageBuffer;
            if (bufferMode && g->decodedSampleNum.load() != 0 && s != p) flags |= kFlagContinueBuffer;
            TimeValue mt = 0, md = 0;
            MediaSampleNumToMediaTime(g->target, s, &mt, &md);
            SInt32 es = 0, em = 0;
            Fixed er = 0;
            if (!EditAt(g, at, &es, &em, &er)) {
                ReleaseVideoData(g, buffer, kind, owner);
                if (flagsOut) *flagsOut |= kTaskNothingHere;
                return kErrNone;
            }
            const SInt32 trackTime = TrackTimeInEdit(g, es, em, er, mt);
            Ptr data = nullptr;
            // The two codec kinds hand over a plain pointer, the others a handle whose master
            // pointer may be empty. Without data the frame is treated as kErrMemFull.
            if (buffer) {
                if (kind == kMemoryCodec || kind == kMemoryFakeCodec)
                    data = static_cast<Ptr>(buffer) + offset;
                else if (*static_cast<Handle>(buffer))
                    data = *static_cast<Handle>(buffer) + offset;
            }
            // The duration passed below is the mapped end minus the mapped start, so rounding to
            // movie units leaves no gap between this frame and the next.
            CodecFlags out = 0;
            VYStatus err = data ? DecompressVideoFrame1(
                                   g, descIndex, data, size, flags, &out, nullptr, trackTime,
                                   TrackTimeInEdit(g, es, em, er, mt + md) - trackTime, false, s, -1, 0)
                             : kErrMemFull;
            ReleaseVideoData(g, buffer, kind, owner);
            if (err == kErrCodecNothingToDraw) return kErrNone;
            if (err == kErrCodecOffscreen) {
                // If the refused frame relied on the buffer, decodedSampleNum is cleared so that
                // the retry begins at the sync sample. A refusal in buffer mode without that
                // reliance is final. A refusal in direct mode switches to the buffer.
                if (flags & kFlagContinueBuffer) {
                    g->decodedSampleNum = 0;
                } else if (bufferMode) {
                    return kErrCodecOffscreen;
                }
                bufferMode = true;
                screenUpdates = false;
                refused = true;
                break;
            }
            if (err) return err;
            g->lastCompletedSampleNum = s;
            // In buffer mode only the target counts as shown, in direct mode every frame that was
            // allowed to update the screen.
            const bool shown = !(flags & kFlagNoScreenUpdate) && (!bufferMode || isTarget);
            if (shown) {
                g->lastFrameTime = trackTime;
                ++g->framesDrawn;
                if (flagsOut) *flagsOut |= kTaskDrew;
                // The cast tests bit 15 of the returned flags. When it is set the image is in the
                // buffer as well as on screen, so both numbers name this sample and the rest of
                // the run continues through the buffer.
                if (static_cast<int16_t>(out) < 0) {
                    g->shownSampleNum = s;
                    g->decodedSampleNum = s;
                    runFlags = kFlagUseImageBuffer | kFlagCatchUp;
                    bufferMode = true;
                } else {
                    g->shownSampleNum = s;
                    // Drawn straight to the screen, the frame left nothing usable in the buffer,
                    // so no later run may continue from there.
                    g->decodedSampleNum = 0;
                    g->imageStale = false;
                }
                if (isTarget) break;
            } else {
                g->decodedSampleNum = s;
                if (isTarget) {
                    // With showTarget false, as in preroll, the run ends with the target waiting
                    // in the buffer under decodedSampleNum.
                    if (!showTarget) return kErrNone;
                    g->shownSampleNum = s;
                    g->lastFrameTime = trackTime;
                    ++g->framesDrawn;
                    if (flagsOut) *flagsOut |= kTaskDrew;
                    break;
                }
            }
            if (isTarget) break;
            // The base handler gets its time between frames, since a long run would otherwise hold
            // it up until the target.
            BaseTask(g);
        }
        if (!refused) break;
    }
    // -1 asks the end of the movies task to report system activity; a value of 0 means this is not
    // in use.
    if (flagsOut && (*flagsOut & kTaskDrew) && g->powerManaged.load() != 0) g->powerManaged = -1;
    return kErrNone;
}

// ---- A still picture from sync samples ----

SInt32 ScrubToMediaTime(Video1Globals* g, SInt32 t) {
    // Returns 1 when a picture for t is on the screen, whether the exact sample or a sync sample
    // in its place. It returns 0 when the caller has to find the frame another way. At the end of
    // the segment or the movie the lookup steps back one unit.
    const bool atEnd = t >= g->activeSegmentEnd || (g->movie && t >= GetMovieDuration(g->movie));
    SInt32 m = MediaTimeOf(g, t);
    if (m < 0 && atEnd) m = MediaTimeOf(g, t - 1);
    if (m < 0) return 0;
    const SInt32 n = SampleAt(g, m);
    if (n <= 0) return 0;
    if (n == g->shownSampleNum.load()) return 1;
    // A sample already decoded into the buffer is only shown, unless the buffer cannot serve as a
    // source.
    if (n == g->decodedSampleNum.load() && !g->imageBufferNotSource && ShowImageBuffer(g) == kErrNone) {
        g->shownSampleNum = n;
        return 1;
    }
    SInt32 previous = 0, next = 0;
    bool isSync = false;
    if (SyncRange(g, n, &previous, &next, &isSync) != kErrNone) return 0;
    SInt32 k = n;
    if (!isSync) {
        // A sync sample stands in for a difference frame only when t is not behind the last task
        // that drew and drawing is not synchronous. Moving on from the last frame takes the sync
        // sample before, moving back the one after.
        if (t < g->lastTaskTime || g->syncDrawing) return 0;
        k = t >= g->lastFrameTime.load() ? previous : next;
    }
    if (k <= 0) return 0;
    const SInt32 shown = g->shownSampleNum.load();
    if (k == shown) return 0;
    if (shown > 0) {
        SInt32 sp = 0, sn = 0;
        bool ss = false;
        // If the shown frame already belongs to the group that starts at k, showing k would step
        // the picture back or change nothing. With sync sample 10 and sample 13 on screen, a k of
        // 10 is refused.
        if (SyncRange(g, shown, &sp, &sn, &ss) == kErrNone && (ss ? shown : sp) == k) return 0;
    }
    TimeValue km = 0, kd = 0;
    if (MediaSampleNumToMediaTime(g->target, k, &km, &kd) != kErrNone) return 0;
    SInt32 es = 0, em = 0, eend = 0;
    Fixed er = 0;
    if (!EditAt(g, atEnd ? t - 1 : t, &es, &em, &er, &eend)) return 0;
    // A sync sample may lie before the media the edit starts with; it is then given the edit's
    // start, as its own time would fall outside the edit.
    SInt32 trackTime = km < em ? es : TrackTimeInEdit(g, es, em, er, km);
    if (k == g->decodedSampleNum.load() && !g->imageBufferNotSource && ShowImageBuffer(g) == kErrNone) {
        g->shownSampleNum = k;
        g->lastFrameTime = trackTime;
        return 1;
    }
    void* buffer = nullptr;
    SInt32 offset = 0, size = 0, descIndex = 0;
    UInt8 kind = 0;
    ImageSequence owner = 0;
    if (GetVideoData(g, k, &buffer, &offset, &size, &kind, &owner, &descIndex) != kErrNone) return 0;
    Ptr data = nullptr;
    if (buffer) {
        if (kind == kMemoryCodec || kind == kMemoryFakeCodec)
            data = static_cast<Ptr>(buffer) + offset;
        else if (*static_cast<Handle>(buffer))
            data = *static_cast<Handle>(buffer) + offset;
    }
    CodecFlags out = 0;
    const VYStatus err =
        data ? DecompressVideoFrame1(g, descIndex, data, size, 0, &out, nullptr, trackTime,
                                     TrackTimeInEdit(g, es, em, er, km + kd) - trackTime, false, k, -1, 0)
             : kErrMemFull;
    ReleaseVideoData(g, buffer, kind, owner);
    if (err) return 0;
    g->shownSampleNum = k;
    // The buffer is taken to hold the sample when bit 15 of the flags is set, or when client
    // tracks receive the image and no effect is active. In other cases a later run must not
    // continue from it.
    g->decodedSampleNum = (static_cast<int16_t>(out) < 0 || (HasClients(g) && !g->effectDescActive)) ? k : 0;
    g->lastCompletedSampleNum = k;
    g->lastFrameTime = trackTime;
    if (static_cast<int16_t>(out) < 0 && g->sequence)
        ICMSequenceGetInfo(g->sequence, FourCC("ovrl"), &g->overlayInfo);
    return 1;
}

// ---- The task ----

namespace {

// The state of one call of Video1MoviesTask, passed on to DecodeWalk so that both share the same
// start tick, output flags and drew mark.
struct TaskState {
    SInt32 flags = 0;
    SInt32* out = nullptr;
    SInt32 t = 0;
    // The tick from which the decode budget runs. It is moved forward by the time spent
    // scheduling, so that reading does not use up decoding time.
    UInt32 entry = 0;
    // Cuts the look-ahead at the end of the task to an eighth, after a call that had to work on an
    // empty or outrun queue.
    bool shortLookAhead = false;
    bool drew = false;
    // Cleared when the queue had no element for the target; a must-draw call that then drew
    // nothing reports that nothing is here.
    bool targetElementFound = true;
    bool syncDraw = false;
    // Allows a single new attempt after memory ran out.
    bool retried = false;
    // The time base's time read while choosing the target (step d), while nothing has been
    // decoded, drawn or scheduled since.
    SInt32 now = 0;
    bool nowRead = false;
};

// The decode walk of the task from E back to its start and forward to the target (steps i, j).
// Returns a status; *end is set when the task is over.
VYStatus DecodeWalk(Video1Globals* g, TaskState& s, E* e, SInt32 target, UInt32 budget, bool catchUpAllowed,
                 bool* catchUp) {
    // Success with *catchUp set means that the queue cannot supply the target, and the caller then
    // uses PlayCatchUp2. Success without it ends the task, even if the target was not reached.
    const bool forward = g->playingForward;
    // The queue is in playing order, so in reverse the next element lies earlier in time. The walk
    // towards a start must then follow next, and the decoding comes back along prev.
    auto before = [&](E* x) { return forward ? x->prev : x->next; };
    auto after = [&](E* x) { return forward ? x->next : x->prev; };
    // Once a sequence-sensitive codec has used the image buffer, only a sync target may go
    // straight to the screen again.
    bool directAllowed = !(g->seqSensitiveUsedImageBuffer && !e->syncSample);
    bool skipping = catchUpAllowed;
    bool bufferMode = !directAllowed;
    // The number of non-sync frames that may still be drawn directly on the way to the target.
    // Each one passed on the way back costs one, and at 0 or below the run goes through the
    // buffer. With the sync sample three before the target, a credit of 100 falls to 97 and stays
    // direct, while a credit of 1 falls to -2.
    SInt32 credit = 0;
    auto giveCredit = [&] {
        if (g->imageStale && !g->overlayInfo)
            credit = 0;
        else
            credit = (catchUpAllowed || g->notToScreen) ? 100 : 1;
    };
    if (bufferMode && !catchUpAllowed)
        credit = 0;
    else
        giveCredit();
    // Each further pass follows a change of target or of mode in step j; the limit ends the walk
    // even if such changes keep coming.
    for (int pass = 0; pass < 4; ++pass) {
        // Step i: find the starting point.
        E* start = nullptr;
        bool continueBuffer = false;
        SInt32 nonSync = 0;
        E* x = e;
        for (; x; x = before(x)) {
            // Frames older than directDrawTime must not appear after a time change, so reaching
            // one uses up the credit.
            if (g->drawDirectToScreen && x->trackTime < g->directDrawTime) credit = 0;
            if (x->syncSample) break;
            ++nonSync;
            const SInt32 shown = g->shownSampleNum.load();
            const SInt32 decoded = g->decodedSampleNum.load();
            const bool seqOk = !g->codecSequenceSensitive;
            // Decoding can go on from the picture on screen if this sample is the next one. A
            // sequence-sensitive codec also needs that picture to be the last sample it completed,
            // because its state follows decode order.
            if (credit > 0 && x->sampleNumber == shown + 1 && shown != 0 &&
                (seqOk || shown == g->lastCompletedSampleNum.load())) {
                start = x;
                break;
            }
            // The same continuation is possible from the image buffer, and it then commits the run
            // to buffer mode.
            if (decoded != 0 && x->sampleNumber == decoded + 1 &&
                (seqOk || decoded == g->lastCompletedSampleNum.load())) {
                start = x;
                bufferMode = true;
                continueBuffer = true;
                break;
            }
            // A frame that may not be skipped forces the complete run: no jump ahead, and nothing
            // before the target drawn directly.
            if (x->noSkip) {
                credit = -1;
                skipping = false;
                directAllowed = false;
            } else {
                --credit;
            }
            if (nonSync >= 100) {
                // A long run goes through the buffer: nothing before the target reaches the screen.
                bufferMode = true;
            }
        }
        if (!start) {
            // The walk left the queue without meeting a sync sample or a frame to continue from,
            // so the queue alone cannot rebuild the target.
            if (!x) {
                *catchUp = true;
                return kErrNone;
            }
            E* sync = x;
            // Direct drawing needs permission and either a target that is itself the sync sample
            // or some credit left.
            bufferMode = bufferMode || !(directAllowed && (sync == e || credit > 0));
            if (!bufferMode && sync == e) {
                credit = 1;
                g->imageStale = false;
            }
            skipping = credit > 0;
            // Playing forward, nothing before the sync sample is needed any more, so its elements
            // are given back.
            if (forward && sync->prev) EmptyScheduleQueueBefore(g, sync);
            if (!bufferMode) g->noAsyncDisplay = false;
            const SInt32 shown = g->shownSampleNum.load();
            const SInt32 decoded = g->decodedSampleNum.load();
            const bool seqOk = !g->codecSequenceSensitive;
            start = sync;
            // If the sync sample itself is already on screen or in the buffer, decoding begins one
            // element later. With no element there, the caller has to catch up.
            if (!bufferMode && sync->sampleNumber == shown &&
                (seqOk || shown == g->lastCompletedSampleNum.load()))
                start = after(sync);
            else if (bufferMode && sync->sampleNumber == decoded &&
                     (seqOk || decoded == g->lastCompletedSampleNum.load())) {
                start = after(sync);
                continueBuffer = true;
            }
            if (!start) {
                *catchUp = true;
                return kErrNone;
            }
        }
        // The first sync element after a non-sync start, to jump to when its time comes.
        E* remembered = nullptr;
        if (forward && !start->syncSample)
            for (E* y = start->next; y; y = y->next) {
                // The search stops at a frame that may not be skipped, and where track times fall
                // back, as they do when the queue wraps for a loop.
                if (y->noSkip || y->trackTime < start->trackTime) break;
                if (y->syncSample) {
                    remembered = y;
                    break;
                }
            }
        // Step j: decode from the start towards E.
        const UInt32 deadline = s.entry + budget;
        bool restart = false;
        for (E* y = start; y; y = after(y)) {
            if (forward ? y->sampleNumber > target : y->sampleNumber < target) return kErrNone;
            // Leaving out the start element guarantees at least one decoded frame per call.
            // Without client tracks the walk simply stops at the deadline; with them the current
            // frame becomes the target, so that they still get an image.
            if (TickCount() >= deadline && y != start) {
                if (!HasClients(g)) return kErrNone;
                target = y->sampleNumber;
                e = y;
            }
            const bool isTarget = y->sampleNumber == target;
            if (!y->syncSample && !isTarget && skipping) {
                const SInt32 now = Now(g);
                // When the remembered sync sample is due, the difference frames before it are no
                // longer worth decoding. If it starts at 300 and the time is 310, the walk begins
                // again with it as target.
                if (forward && remembered && g->rate != 0 && now >= remembered->trackTime) {
                    e = remembered;
                    target = remembered->sampleNumber;
                    directAllowed = true;
                    bufferMode = false;
                    giveCredit();
                    restart = true;
                    break;
                }
                // In reverse, a frame is due once the time has dropped below its end, so it
                // becomes the new target itself.
                if (!forward && g->rate != 0 && now < y->trackTime + y->duration) {
                    e = y;
                    target = y->sampleNumber;
                    directAllowed = true;
                    bufferMode = false;
                    giveCredit();
                    restart = true;
                    break;
                }
            }
            // The bytes have not arrived, so the data handler is made to finish the read now. If
            // they are still missing, the whole queue is dropped and the catch-up reads the
            // samples itself.
            if (!y->loaded.load(std::memory_order_acquire)) {
                bool ok = false;
                if (Ptr bytes = ChunkBytes(y)) {
                    ComponentInstance dh = nullptr;
                    MediaSTGetChunkDataHandler(g->target, static_cast<UInt32>(y->chunkNumber), &dh);
                    ok = dh && DataHFinishData(dh, bytes, false) >= 0 &&
                         y->loaded.load(std::memory_order_acquire);
                }
                if (!ok) {
                    FlushEverything(g);
                    *catchUp = true;
                    return kErrNone;
                }
            }
            if (!y->chunkHandle || (!y->ownData && !*y->chunkHandle)) {
                // The element's bytes are gone. While playing, the affected part of the queue is
                // dropped and a later task schedules anew; while stopped there may be no later
                // chance, so the caller catches up at once.
                if (g->rate != 0) {
                    if (!after(y))
                        FlushEverything(g);
                    else if (forward)
                        EmptyScheduleQueueBefore(g, y);
                    return kErrNone;
                }
                *catchUp = true;
                return kErrNone;
            }
            // Only a lock taken here is released here; an element that was locked before keeps its
            // lock.
            const bool tookLock = !y->holdsLock;
            LockElement(g, y);
            // These marks must be set before the call, because the completion routine receives
            // this element and may run before the call returns.
            y->decoding = 1;
            y->queued = 1;
            y->done = 0;
            y->catchUpOnly = bufferMode && !isTarget ? 1 : 0;
            CodecFlags flags = g->decompressFlags;
            if (!y->syncSample) flags |= kFlagDifference;
            if (!isTarget) flags |= kFlagCatchUp;
            if (!bufferMode) {
                flags |= kFlagDontGoOffscreen;
            } else {
                // A sync sample needs no earlier content, while a difference frame is applied to
                // what the buffer holds.
                flags |= y->syncSample ? kFlagUseImageBuffer : (kFlagUseImageBuffer | kFlagContinueBuffer);
                if (!isTarget && !(g->overlayInfo && skipping)) flags |= kFlagNoScreenUpdate;
                if (continueBuffer) flags |= kFlagContinueBuffer;
            }
            if (bufferMode && isTarget) y->catchUpOnly = 0;
            ICMCompletionProcRecord completion{FrameDoneProc1, reinterpret_cast<RefConType>(y)};
            CodecFlags outFlags = 0;
            Ptr data = ElementData(y);
            VYStatus err = DecompressVideoFrame1(g, y->sampleDescIndex, data, y->sampleSize, flags, &outFlags,
                                              &completion, y->trackTime, y->duration, false, y->sampleNumber,
                                              y->displayStart, y->displayDuration);
            // If the frame is already done, its bytes can be released at once. Otherwise the lock
            // stays, as the decompressor may still be reading them.
            if (err == kErrNone && tookLock && y->done.load(std::memory_order_acquire)) UnlockElement(g, y);
            if (err == kErrNone) {
                continueBuffer = bufferMode;
                if (!bufferMode) {
                    // A frame drawn directly leaves the buffer out of date, except when client
                    // tracks are served from it and no effect is active.
                    if (!(HasClients(g) && !g->effectDescActive)) g->decodedSampleNum = 0;
                    *s.out |= kTaskDrew;
                    s.drew = true;
                } else if (!isTarget) {
                    g->decodedSampleNum = y->sampleNumber;
                }
                if (!isTarget) {
                    // The base handler runs between frames while this walk still holds pointers to
                    // queue elements; the raised depth marks that.
                    ++g->reentryDepth;
                    BaseTask(g);
                    --g->reentryDepth;
                    continue;
                }
                if (bufferMode) {
                    // The target went through the buffer to the screen, so both numbers name it
                    // and it is counted here. In reverse, the elements before it have been played
                    // and are released.
                    g->decodedSampleNum = y->sampleNumber;
                    g->shownSampleNum = g->decodedSampleNum.load();
                    ++g->framesDrawn;
                    *s.out |= kTaskDrew;
                    s.drew = true;
                    if (g->powerManaged.load() != 0) g->powerManaged = -1;
                    if (!forward) EmptyScheduleQueueBefore(g, y);
                }
                return kErrNone;
            }
            // A failed call leaves no frame under way, so the marks are taken back; otherwise step
            // g of later tasks would wait for this element.
            y->decoding = 0;
            y->queued = 0;
            if (tookLock) UnlockElement(g, y);
            if (err == kErrCodecNothingToDraw) return kErrNone;
            if (err == kErrCodecOffscreen) {
                // A refusal with nothing in the buffer would only repeat itself, so the walk ends
                // quietly. In other cases the buffer is given up and the next pass goes back to a
                // sync sample, with direct drawing and skipping switched off.
                if (bufferMode && g->decodedSampleNum.load() == 0) return kErrNone;
                g->decodedSampleNum = 0;
                g->imageStale = true;
                credit = 0;
                bufferMode = true;
                directAllowed = false;
                skipping = false;
                restart = true;
                break;
            }
            return err;
        }
        if (!restart) return kErrNone;
    }
    return kErrNone;
}

}  // namespace

VYStatus Video1MoviesTask(Video1Globals* g, SInt32 flags, SInt32* flagsOut, SInt32 t) {
    // With a local in place of a null flagsOut, the code below can write through the pointer
    // without testing it.
    SInt32 localOut = 0;
    if (!flagsOut) flagsOut = &localOut;
    TaskState s;
    s.flags = flags;
    s.out = flagsOut;
    s.entry = TickCount();
    // The request is consumed here. The next idle comes at once if the handler is enabled and
    // playing or has an update waiting; otherwise none is asked for.
    if (g->needsIdle) {
        g->needsIdle = false;
        if (g->idleManager) {
            if (!g->disabled && (g->rate != 0 || g->updateOnNextIdle))
                VYIdleManagerSetNextIdleTimeNow(g->idleManager);
            else
                VYIdleManagerSetNextIdleTimeNever(g->idleManager);
        }
    }
    ApplyLatencyRate(g);
    if (g->activeSegmentDirty) ReadActiveSegment(g);
    // With a latency time base in place, its time replaces the caller's, so that frames are chosen
    // against the delayed clock.
    if (g->latencyTimeBase)
        t = static_cast<SInt32>(GetTimeBaseTime(g->latencyTimeBase, g->movieTimeScale, nullptr));
    *flagsOut = 0;
    const bool mustDraw = (flags & kTaskMustDraw) != 0;
    // Step 2: a locked screen, a track that is not drawn, or no destination to draw into (a movie
    // that was never given a port).
    if (g->screenLocked || g->trackHasAlpha || !g->gWorld) {
        BaseTask(g);
        if (mustDraw) *flagsOut |= kTaskNothingHere;
        return kErrNone;
    }
    // Step 3: the range.
    const SInt32 duration = g->track ? GetTrackDuration(g->track) : 0;
    // A time equal to the duration still counts as inside the range.
    bool outOfRange = t < 0 || t > duration;
    if (outOfRange && mustDraw && g->rate != 0 && g->timeBase) {
        TimeRecord unpinned{};
        const SInt32 status = GetTimeBaseStatus(g->timeBase, &unpinned);
        if (((status & kTimeBaseAfterStopTime) && t < duration) ||
            ((status & kTimeBaseBeforeStartTime) && t >= 0))
            outOfRange = false;
    }
    if (g->activeSegmentEnd <= g->activeSegmentStart || outOfRange) {
        if (mustDraw) *flagsOut |= kTaskNothingHere;
        BaseTask(g);
        // Stopped outside the playable range, the clients get one final frame; clearing the mark
        // keeps later idle calls from sending it again.
        if (g->sentToClients && g->rate == 0) {
            SendFinalFrameToClients(g);
            g->sentToClients = false;
        }
        return kErrNone;
    }
    // Step 4.
    if (g->codecDisabled) g->reenableRequest = true;
    BaseTask(g);
    VYStatus status = kErrNone;
    // The second round is reached only through the retry after memory ran out; every other path
    // leaves at the break.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Step 5: the drawing mode.
        const bool sync = (flags & kTaskDrawSync) || g->notToScreen;
        // Frames queued for asynchronous display must not appear between those drawn
        // synchronously, so they are flushed when the mode changes.
        if (sync && !g->syncDrawing) FlushAllSequences(g);
        g->syncDrawing = sync;
        s.syncDraw = sync;
        if (mustDraw) {
            if (!sync && !g->noAsyncDisplay) FlushAllSequences(g);
            // Forgetting the shown sample makes the later comparison with the target fail, so that
            // the same frame is drawn again.
            g->shownSampleNum = 0;
            g->needsIdle = true;
            if (g->imageBufferNotSource) g->decodedSampleNum = 0;
        }
        // Step 6: the media time.
        const SInt32 at = (flags & kTaskAtEnd) ? t - 1 : t;
        g->currentMediaTime = MediaTimeOf(g, at);
        bool end = false;
        // No media lies at this time, as in an empty edit. With the shown number cleared, the next
        // sample is drawn even if it is the one shown before the gap.
        if (g->currentMediaTime < 0) {
            g->shownSampleNum = 0;
            g->needsIdle = true;
            if (HasClients(g)) {
                if (g->sentToClients && g->rate == 0) {
                    SendFinalFrameToClients(g);
                    g->sentToClients = false;
                }
            }
            end = true;
        }
        // Step 8: an empty queue.
        if (!end && !QueueHead(g)) {
            if (g->playHints & 0x1) {
                // A preflight call only reports that drawing is needed and never draws.
                if (flags & kTaskPreflight) {
                    if (SampleAt(g, g->currentMediaTime) != g->shownSampleNum.load())
                        *flagsOut |= kTaskNeedsDraw;
                    end = true;
                } else if (ScrubToMediaTime(g, t) == 1) {
                    *flagsOut |= kTaskDrew;
                    s.drew = true;
                    end = true;
                }
            }
            // 8b. Playing without client tracks the task goes on with what it has (an empty queue
            // is caught up synchronously below); otherwise the target is scheduled at once.
            if (!end) {
                s.shortLookAhead = true;
                const SInt32 target = SampleAt(g, g->currentMediaTime);
                if ((g->rate == 0 || HasClients(g)) && target != g->shownSampleNum.load()) {
                    if (g->rate == 0) {
                        SInt32 p = 0, n = 0;
                        bool isSync = false;
                        if (SyncRange(g, target, &p, &n, &isSync) != kErrNone) isSync = false;
                        // A stopped movie on a sync sample needs no other frame, so it is drawn
                        // directly without filling the queue.
                        if (isSync) {
                            if (flags & kTaskPreflight) {
                                *flagsOut |= kTaskNeedsDraw;
                                end = true;
                            } else if (ScrubToMediaTime(g, t) == 1) {
                                *flagsOut |= kTaskDrew;
                                s.drew = true;
                                end = true;
                            }
                        }
                    }
                    if (!end) {
                        const UInt32 before = TickCount();
                        VideoSchedule(g, at, 1, false, 4);
                        // Reading is not charged to the decode budget. With an entry of 1000 and 5
                        // ticks spent scheduling, the start becomes 1005, and a budget of 6 ends
                        // at 1011.
                        s.entry += TickCount() - before;
                    }
                }
            }
        }
        // Step 9: the queue (empty, it is caught up synchronously at e).
        if (!end) {
            // b. An asynchronous display.
            const bool shownOne = g->shownSampleNum.load() != 0;
            // Display ahead of time is used while playing without clients once a frame has been
            // shown, or for clients when all samples are sync and no effect is active. A result of
            // 0 or less leaves this task nothing more to do.
            if (!g->noAsyncDisplay && ((!HasClients(g) && g->rate != 0 && !sync && shownOne) ||
                                       (HasClients(g) && !g->effectDescActive && g->allSamplesSync))) {
                const SInt32 now = Now(g);
                g->currentMediaTime = MediaTimeOf(g, now >= g->activeSegmentEnd ? now - 1 : now);
                if (g->currentMediaTime < 0) {
                    g->shownSampleNum = 0;
                    g->needsIdle = true;
                    end = true;
                } else {
                    const SInt32 r = ScheduleAsyncFrameDisplay(g, now, true);
                    s.shortLookAhead = g->playingForward;
                    if (r <= 0) end = true;
                }
            }
            if (!end) {
                // c.
                if ((g->updateOnTimeChange && (g->syncDrawing || g->noAsyncDisplay || HasClients(g))) ||
                    g->updateOnNextIdle) {
                    // The update needs a frame decoded afresh, so neither the screen nor the
                    // buffer may pass for the target.
                    g->decodedSampleNum = 0;
                    g->shownSampleNum = 0;
                    g->needsIdle = true;
                }
                // d. The target.
                // The sample at the current media time is looked up only when the look-ahead
                // finds none, as it would be replaced.
                SInt32 target = 0;
                // The target is chosen a little ahead, so that it is not already late once
                // decoded, but never beyond the segment or the edit. With the time at 1000, an
                // allowance of 40 and an edit end of 1030, it is the sample at 1029.
                if (g->playingForward && g->lateFrameAllowance > 0 && g->rate != 0) {
                    s.now = Now(g);
                    s.nowRead = true;
                    SInt32 ahead = s.now + g->lateFrameAllowance;
                    ahead = std::min(ahead, g->activeSegmentEnd - 1);
                    if (g->editIndex != -1 && g->editEndTime != -1)
                        ahead = std::min(ahead, g->editEndTime - 1);
                    target = SampleAt(g, MediaTimeOf(g, ahead));
                }
                if (target <= 0) target = SampleAt(g, g->currentMediaTime);
                if (target == 0 || target == g->shownSampleNum.load()) {
                    end = true;
                } else if (flags & kTaskPreflight) {
                    *flagsOut |= kTaskNeedsDraw;
                    end = true;
                }
                // e. The element of the target.
                E* e = nullptr;
                if (!end) {
                    // From here on decoding takes time, so the time read above is too old for the
                    // end of the task.
                    s.nowRead = false;
                    // A sample can be queued more than once. The element whose span contains the
                    // time is preferred; failing that, the last one with this number is used.
                    for (E* x = QueueHead(g); x; x = x->next) {
                        if (x->sampleNumber != target) continue;
                        e = x;
                        if (at >= x->trackTime && at < x->trackTime + x->duration) break;
                    }
                    if (!e) s.targetElementFound = false;
                }
                bool catchUp = false;
                // The queue lacks the target and the buffer does not hold it, so it has to be read
                // and decoded synchronously.
                if (!end && !e && target != g->decodedSampleNum.load()) catchUp = true;
                if (!end && !catchUp && e) {
                    // f. The budget.
                    UInt32 budget = 6;
                    // Budgets are in ticks of a sixtieth of a second: 6 is a tenth of a second
                    // while playing, and 600 gives a stopped movie ten seconds. Play hints or a
                    // set maximum can change the stopped value.
                    bool catchUpAllowed = true;
                    if (g->rate == 0) {
                        budget = 600;
                        // After a stop, frames may be run through visibly only if the target lies
                        // after the one on screen.
                        catchUpAllowed = g->redrawAfterStop && g->shownSampleNum.load() != 0 &&
                                         e->sampleNumber > g->shownSampleNum.load();
                        if ((g->playHints & 0x200100) == 0x200100)
                            budget = 86400;
                        else if (g->playHints & 0x1)
                            budget = 6;
                        else if (g->timeOutMaximum > 0)
                            budget = static_cast<UInt32>(g->timeOutMaximum);
                    } else if (g->rate < 0) {
                        catchUpAllowed = false;
                    }
                    if (g->rate != 0 && PendingDecompressions(g) > 0) {
                        // Frames under way would compete with the walk. Flushing can also complete
                        // the target itself, so it is compared again.
                        FlushAllSequences(g);
                        if (target == g->shownSampleNum.load()) end = true;
                    }
                    // A call that must draw gets at least 600 ticks, unless the movie is stopped
                    // with a maximum of its own.
                    if (mustDraw && !(g->timeOutMaximum > 0 && g->rate == 0))
                        budget = std::max<UInt32>(budget, 600);
                    // g. Wait for a frame under way.
                    E* prior = g->playingForward ? e->prev : e->next;
                    // The target or the frame before it is still being decoded. Starting it again
                    // would decode it twice, so a later task carries on.
                    if (!end && ((e->queued && e->decoding) || (prior && prior->queued && prior->decoding)))
                        end = true;
                    if (!end && ((e->queued && !e->done) || e->sampleNumber == g->shownSampleNum.load()))
                        end = true;
                    // h. The image in the buffer.
                    if (!end && target == g->decodedSampleNum.load() && !g->imageBufferNotSource) {
                        const VYStatus err = ShowImageBuffer(g);
                        if (err == kErrNone) {
                            *flagsOut |= kTaskDrew;
                            s.drew = true;
                            g->shownSampleNum = g->decodedSampleNum.load();
                            // The target and everything leading up to it are marked as finished,
                            // so that later walks and displays do not decode them again.
                            for (E* x = e; x; x = g->playingForward ? x->prev : x->next) {
                                x->queued = 1;
                                x->done = 1;
                            }
                            end = true;
                        } else {
                            // The buffer could not be shown, so its content is given up and the
                            // walk below decodes the target anew.
                            g->imageStale = false;
                            g->decodedSampleNum = 0;
                        }
                    }
                    if (!end) {
                        status = DecodeWalk(g, s, e, target, budget, catchUpAllowed, &catchUp);
                        // Emptying the queue frees the memory its chunks hold, and the new round
                        // then reads only what it needs. A second failure is returned.
                        if (status == kErrMemFull && !s.retried) {
                            s.retried = true;
                            status = kErrNone;
                            FlushEverything(g);
                            continue;
                        }
                        // With the due frame drawn and no other under way, the following ones are
                        // handed over at once for display at their times.
                        if (status == kErrNone && !catchUp && (*flagsOut & kTaskDrew) && !g->noAsyncDisplay &&
                            PendingDecompressions(g) == 0 &&
                            ((!HasClients(g) && g->rate != 0 && !sync && g->shownSampleNum.load() != 0) ||
                             (HasClients(g) && g->allSamplesSync)))
                            ScheduleAsyncFrameDisplay(g, Now(g), true);
                        end = true;
                    }
                }
                if (catchUp && status == kErrNone) {
                    // Step 10.
                    SInt32 out = 0;
                    // A must-draw call has no time limit; others get 4 ticks, because the movie
                    // goes on while they work.
                    status = PlayCatchUp2(g, target, t, true, true, mustDraw ? 0 : 4, &out);
                    *flagsOut |= out & (kTaskDrew | kTaskNothingHere);
                    if (out & kTaskDrew) s.drew = true;
                    // The queue was outrun, so its remaining frames are dropped and scheduling
                    // begins again from the current time.
                    FlushAllSequences(g);
                    EmptyScheduleQueue(g, true);
                    s.shortLookAhead = true;
                }
            }
        }
        break;
    }
    // Step 11: the end of the task.
    if (g->powerManaged.load() < 0 && !g->allowIdleSleep && g->rate != 0) {
        UpdateSystemActivity(1);
        g->powerManaged = 1;
    }
    // A task that went no further than choosing its target keeps the time it read for that.
    const SInt32 now = s.nowRead ? s.now : Now(g);
    if (g->rate == 0) {
        // A stopped movie that has just drawn does not need its queued data, unless a preroll put
        // it there for the coming start or clients use it.
        if (!g->prerolledQueue && !HasClients(g) && s.drew) PurgeScheduleQueueContents(g);
    } else {
        SInt32 lookAhead = g->scheduleAheadScaled;
        // A reduced look-ahead keeps this task short: 600 units become 75. The call below never
        // asks for less than 1.
        if (s.shortLookAhead) lookAhead >>= 3;
        VideoSchedule(g, (flags & kTaskAtEnd) ? now - 1 : now, std::max<SInt32>(lookAhead, 1), false, 3);
        g->prerolledQueue = false;
    }
    if (s.drew) {
        // The new picture settles a time change, so the limit set by directDrawTime ends here.
        g->lastTaskTime = now;
        g->drawDirectToScreen = false;
    }
    if (s.syncDraw && !HasClients(g)) {
        // Bounded as every other decompression wait; what is still outstanding then is flushed.
        // The clock is read only once a sequence is found busy.
        auto anyBusy = [g] {
            if (g->sequence && CDSequenceBusy(g->sequence) > 0) return true;
            // The current sequence is also one of the table's: it is asked once.
            for (SInt32 i = 1; i <= g->sequenceCount; ++i)
                if (auto* entry = SequenceEntryAt(g, i); entry && entry->sequence &&
                                                         entry->sequence != g->sequence &&
                                                         CDSequenceBusy(entry->sequence) > 0)
                    return true;
            return false;
        };
        bool busy = anyBusy();
        if (busy) {
            const UInt32 waitStart = TickCount();
            // The unsigned difference stays right when the tick count wraps. The processor is
            // yielded between tests so that the decompressors can finish.
            while (busy && TickCount() - waitStart < kSyncDrawWaitTicks) {
                VYMLYieldCPU();
                busy = anyBusy();
            }
        }
        if (busy) FlushAllSequences(g);
    }
    g->status = status == kStatusNewSequenceWanted ? kErrNone : status;
    g->lastTaskRate = g->rate;
    g->redrawAfterStop = false;
    // Client inputs are kept for 100 units of safety around the current time.
    if (g->inputEntries) EmptyInputsSafeDuration(g, now, 100);
    if (mustDraw && !s.drew && ((g->movie && GetMovieParentTrack(g->movie)) || !s.targetElementFound))
        *flagsOut |= kTaskNothingHere;
    return status == kStatusNewSequenceWanted ? kErrNone : status;
}

// ---- Rate, time and preroll ----

VYStatus Video1RateChanged(Video1Globals* g, Fixed rate) {
    // The latency time base's effective rate replaces the rate passed in, and a rate that has not
    // changed ends the call without touching the queue.
    if (g->latencyTimeBase) rate = GetTimeBaseEffectiveRate(g->latencyTimeBase);
    if (rate == g->rate) return kErrNone;
    const Fixed old = g->rate;
    g->rate = rate;
    bool rateChanging = false;
    if (rate == 0 && old != 0) {
        // On a stop, the last frame due at the old rate is allowed to appear. Clients have their
        // sources and the queue flushed instead.
        if (!HasClients(g)) {
            WaitForLastDueFrame(g, old);
        } else {
            FlushClientSources(g);
            FlushEverything(g);
        }
        FlushAllSequences(g);
        g->lastDecodeTime = -1;
        PurgeScheduleQueueContents(g);
        DisposePurgedFakeCodecMemory(g);
        // A redraw is wanted only if the last task ran forward, because the walk then may run from
        // the shown frame to the one at the stop.
        g->redrawAfterStop = g->lastTaskRate > 0;
    } else if (old == 0) {
        g->noAsyncDisplay = false;
        if (g->timeBase)
            rateChanging = (GetTimeBaseStatus(g->timeBase, nullptr) & kTimeBaseRateChanging) != 0;
    } else {
        // The queue was built for the old rate or direction, so a change while running starts it
        // afresh.
        FlushEverything(g);
        g->noAsyncDisplay = false;
        g->lastDecodeTime = -1;
    }
    // The sequences are told only about a change between stopped and running, not between two
    // speeds.
    if ((rate == 0) != (old == 0) && g->sequence) SetSequencesFlags(g, rate != 0 ? 1 : 0, 1);
    g->movieUnitsPerSecond = SetRateFields(g, rate);
    // The first frames are handed over at once for clients, or when the time base itself is in the
    // middle of a rate change.
    if (rate != 0 && (HasClients(g) || rateChanging)) ScheduleAsyncFrameDisplay(g, Now(g), false);
    if (g->redrawAfterStop) g->needsIdle = true;
    RequestIdleTimeWhileWanted(g);
    return kErrNone;
}

VYStatus Video1TimeChanged(Video1Globals* g) {
    // After a jump, what is still usable in the queue is kept: the element at the new time, the
    // elements back to its sync sample and the continuous run after it. Anything else is dropped,
    // and scheduling resumes at the end of what remains.
    g->scheduleWrapped = 0;
    if (g->updateOnTimeChange) {
        g->updateOnTimeChange = false;
        g->shownSampleNum = 0;
        g->decodedSampleNum = 0;
    }
    g->lastDecodeTime = -1;
    g->nextScheduleTime = -1;
    // The decompressors are flushed before the queue is cut, as their frames refer to its
    // elements.
    FlushAllSequences(g);
    if (HasClients(g)) SendFlushToClients(g);
    SInt32 t = Now(g);
    bool done = false;
    if (MediaTimeOf(g, t) == -1) {
        FlushEverything(g);
        done = true;
    }
    if (!done) {
        // In a reverse loop the new time is the end of a span that excludes its end, so the
        // element is looked for one unit earlier.
        if (!g->playingForward && g->loopNotPalindrome) t -= 1;
        E* e = nullptr;
        for (E* x = QueueHead(g); x; x = x->next)
            if (t >= x->trackTime && t < x->trackTime + x->duration) {
                e = x;
                break;
            }
        if (!e) {
            FlushEverything(g);
            done = true;
        }
        if (!done) {
            ++g->reentryDepth;
            // Keep E back to the nearest sync sample.
            E* sync = nullptr;
            for (E* x = e; x; x = x->prev)
                if (x->syncSample) {
                    sync = x;
                    break;
                }
            // Without a sync sample before it the element cannot be decoded, so the queue is of no
            // use.
            if (!sync) {
                FlushEverything(g);
            } else {
                while (QueueHead(g) && QueueHead(g) != sync)
                    EmptyScheduleQueueElement(g, QueueHead(g), true);
                // The queue must be continuous after E.
                for (E* x = e; x && x->next;) {
                    E* n = x->next;
                    // Forward, an element at 100 lasting 20 must be followed by one at 120; in
                    // reverse, the next one lasting 20 must start at 80. At the first gap the rest
                    // is dropped, or a frame would be missing in playback.
                    const SInt32 expected =
                        g->playingForward ? x->trackTime + x->duration : x->trackTime - n->duration;
                    if (n->trackTime != expected) {
                        while (x->next)
                            EmptyScheduleQueueElement(g, x->next, true);
                        break;
                    }
                    x = n;
                }
                SInt32 smallest = INT32_MAX, greatest = INT32_MIN, smallestSample = 0;
                bool flushed = false;
                for (E* x = QueueHead(g); x; x = x->next) {
                    // These frames may have been shown before the jump and must be playable again.
                    x->done = 0;
                    x->queued = 0;
                    x->wrapped = 0;
                    if (x->trackTime < smallest) {
                        smallest = x->trackTime;
                        smallestSample = x->sampleNumber;
                    }
                    greatest = std::max(greatest, x->trackTime + x->duration);
                    // One element without its bytes makes the whole queue go, since the frames
                    // after it may depend on it.
                    if (!x->chunkHandle || (!x->ownData && !*x->chunkHandle)) {
                        flushed = true;
                        break;
                    }
                    LockElement(g, x);
                }
                if (flushed) {
                    FlushEverything(g);
                } else if (!g->playingForward && QueueHead(g)) {
                    // In reverse, scheduling goes on below the smallest track time, and the media
                    // position is set just before that sample. Forward, it goes on at the greatest
                    // end.
                    g->nextScheduleTime = smallest;
                    TimeValue mt = 0, md = 0;
                    if (MediaSampleNumToMediaTime(g->target, smallestSample, &mt, &md) == kErrNone)
                        g->nextScheduleMediaTime = mt - 1;
                } else if (QueueHead(g)) {
                    g->nextScheduleTime = greatest;
                }
            }
            --g->reentryDepth;
        }
    }
    g->redrawAfterStop = false;
    // Playing forward, the next frames may go straight to the screen, but none older than the last
    // one drawn, so that the picture does not jump back.
    g->drawDirectToScreen = g->rate > 0 && !g->notToScreen;
    if (g->drawDirectToScreen) g->directDrawTime = g->lastFrameTime;
    g->lastTaskRate = 0;
    g->needsIdle = true;
    RequestIdleTime(g);
    return kErrNone;
}

VYStatus Video1PreRoll(Video1Globals* g, TimeValue time, Fixed rate) {
    if (g->activeSegmentDirty) ReadActiveSegment(g);
    // With no media in the direction of play, what is queued is of no use and the preroll ends
    // with success.
    if (g->activeSegmentEnd <= g->activeSegmentStart || (rate < 0 && time < g->activeSegmentStart) ||
        (rate >= 0 && time >= g->activeSegmentEnd)) {
        FlushAllSequences(g);
        EmptyScheduleQueue(g, false);
        return kErrNone;
    }
    if (!g->sampleDescMapValid)
        UpdateSampleDescMap(g, false);
    else
        CheckIfActiveSampleDescMapChanged(g);
    // The queue elements are made anew when the samples changed or none exist yet; scheduling
    // below needs them.
    if (g->samplesChanged || !g->scheduleElements) MakeVideoScheduleQueue(g);
    g->prerollTime = time;
    g->prerollRate = rate;
    g->lastSyncReadChunk = 0;
    g->prerolled = true;
    // The queue is emptied before it is filled for the new start, so old elements cannot mix with
    // the new time or direction.
    FlushAllSequences(g);
    EmptyScheduleQueue(g, false);
    if (g->allowMultipleSequences) OpenSequencesForActiveDescriptions(g, g->sampleDescCount);
    // The direction is set to that of the coming start only for the scheduling below; afterwards
    // it is taken again from the rate in force.
    g->playingForward = rate >= 0;
    // The look-ahead covers one second of real time. At a movie scale of 600 and a rate of 2.0 or
    // -2.0 it is 1200 units; a rate of 0 counts as 1.0.
    const Fixed magnitude = rate < 0 ? -rate : (rate == 0 ? 0x10000 : rate);
    VideoSchedule(g, time, std::max<SInt32>(std::abs(FixMul(g->movieTimeScale, magnitude)), 1), true, 0);
    g->playingForward = g->rate >= 0;
    return kErrNone;
}

VYStatus Video1PreRollComplete(Video1Globals* g) {
    if (g->activeSegmentDirty) ReadActiveSegment(g);
    if (g->activeSegmentEnd > g->activeSegmentStart) {
        // Every outstanding read completes now.
        for (E* e = QueueHead(g); e; e = e->next) {
            if (e->loaded.load(std::memory_order_acquire) || !e->chunkHandle) continue;
            ComponentInstance dh = nullptr;
            MediaSTGetChunkDataHandler(g->target, static_cast<UInt32>(e->chunkNumber), &dh);
            if (!dh) continue;
            if (Ptr bytes = ChunkBytes(e)) DataHFinishData(dh, bytes, false);
        }
        SInt32 t = g->prerollTime;
        // Playing in reverse, the first frame is the one that ends at the preroll time, so it is
        // found one unit earlier.
        if (g->prerollRate < 0 && t >= 1) t -= 1;
        const SInt32 m = MediaTimeOf(g, t);
        STChunkInfo ci{};
        SInt32 n = 0;
        bool ok = m >= 0;
        if (ok) {
            g->prerolledQueue = true;
            n = SampleAt(g, m);
            ok = n > 0 && MediaSTSampleNumToChunkInfo(g->target, static_cast<UInt32>(n), &ci) == kErrNone;
        }
        if (ok) {
            const SInt32 index = static_cast<SInt32>(ci.sampleDescriptionIndex);
            const SInt32 previous = g->sequenceDescIndex;
            // A new sequence is made only if the sample uses another description or no sequence is
            // open yet.
            if (index != previous || !g->sequence) {
                Handle desc = nullptr;
                ok = MediaSTGetSampleDescription(g->target, static_cast<UInt32>(index), &desc) == kErrNone;
                if (ok) {
                    g->sequenceDescIndex = index;
                    g->sequenceDesc = desc;
                }
                if (ok && (previous != 0 || !g->sequence)) {
                    void* buffer = nullptr;
                    SInt32 offset = 0, size = 0, descIndex = 0;
                    UInt8 kind = 0;
                    ImageSequence owner = 0;
                    VYStatus err = GetVideoData(g, n, &buffer, &offset, &size, &kind, &owner, &descIndex);
                    // Memory held by the queue may be what is missing, so it is released and the
                    // read is tried once more.
                    if (err == kErrMemFull) {
                        FlushAllSequences(g);
                        EmptyScheduleQueue(g, false);
                        err = GetVideoData(g, n, &buffer, &offset, &size, &kind, &owner, &descIndex);
                    }
                    if (err == kErrNone) {
                        Ptr data = nullptr;
                        if (kind == kMemoryCodec || kind == kMemoryFakeCodec)
                            data = static_cast<Ptr>(buffer) + offset;
                        else if (buffer && *static_cast<Handle>(buffer))
                            data = *static_cast<Handle>(buffer) + offset;
                        // The sequence is made with the first frame's bytes at hand, so they are
                        // released only after it.
                        err = GetNewSequence(g, data, size, previous);
                        ReleaseVideoData(g, buffer, kind, owner);
                    }
                    ok = err == kErrNone;
                }
            }
        }
        if (ok && g->sequence) {
            SInt32 p = 0, nx = 0;
            bool isSync = false;
            if (SyncRange(g, n, &p, &nx, &isSync) == kErrNone && !isSync) {
                const SInt32 shown = g->shownSampleNum.load();
                // A difference frame needs its predecessors, so they are decoded into the buffer
                // now without showing anything. This is not needed if the frame is shown, decoded
                // or next in line: with sample 20 shown, 21 can wait but 25 cannot.
                if (n != shown && n != shown + 1 && n != g->decodedSampleNum.load())
                    ok = PlayCatchUp2(g, n, g->prerollTime, false, false, 0, nullptr) == kErrNone;
            }
            if (ok) {
                if (!HasClients(g)) {
                    // The elements up to the preroll time are marked finished, since their picture
                    // is already prepared; playback then begins with the first one after them. The
                    // walk back from the first element at or after that time leaves later ones
                    // alone.
                    E* first = nullptr;
                    for (E* e = QueueHead(g); e; e = e->next)
                        if (e->trackTime >= g->prerollTime) {
                            first = e;
                            break;
                        }
                    for (E* e = first; e; e = e->prev)
                        if (e->trackTime <= g->prerollTime) {
                            e->queued = 1;
                            e->done = 1;
                        }
                } else if (!isSync) {
                    g->shownSampleNum = 0;
                    g->decodedSampleNum = 0;
                    g->needsIdle = true;
                    RequestIdleTime(g);
                }
                g->imageStale = false;
                // The first element not yet finished is the frame the movie will show next, and
                // its time code is taken now. None may be left, in which case null is passed on.
                E* pending = nullptr;
                for (E* e = QueueHead(g); e; e = e->next)
                    if (!e->done.load(std::memory_order_acquire)) {
                        pending = e;
                        break;
                    }
                TakeTimeCodeOfPendingFrame(g, pending);
            }
        }
    }
    // This runs on every path, also when the segment is empty or a step above failed, so that a
    // preroll is never left open. The failures themselves are not reported.
    FinishPreroll(g);
    return kErrNone;
}

}  // namespace video
