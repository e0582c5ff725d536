// Scheduling ahead (the classic handler walks the track's edits from the current time, adds an
// element per sample until the look-ahead window is covered and starts the read of every chunk
// not yet in memory) and the synchronous fetch of one sample when the queue cannot serve.
#include <algorithm>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"
#include "media/video/video_schedule.h"
#include "media/video/video_sequences.h"

namespace video {

namespace {

// Keeps a queue of upcoming video samples filled ahead of playback, and fetches a single sample at
// once when asked. A scheduling pass turns movie time into an edit, a media time and a sample
// number, finds memory for the sample's chunk, starts or joins its read and queues the element.
// Passes are resumable: the next track time, media time, cached edit and wrap flag live in the
// globals, and a pass that stops leaves them at the sample it could not place. The single fetch
// tries chunks already cached or being read first, then memory of its own, and reports a memory
// kind that the matching release needs. It also notes the chunk it read from, which a later pass
// uses to choose where decoding resumes.
inline constexpr SInt16 kNextSampleEdgeOK = 0x4001;
// Lacks the 0x4000 bit, so a sample starting exactly at the search time is not taken. Backward
// play needs that: it looks for the next start after s, which is the end of the sample holding s.
inline constexpr SInt16 kNextSample = 0x0001;
inline constexpr OSType kScheduleExtension = FourCC("xtnd");

// Works on the edit cached in the globals, so the edit outlives a pass while this object does not.
// The scale is derived from the cached rate and has to be refreshed whenever that rate changes, or
// when a new object meets an edit read earlier.
struct EditCache {
    Video1Globals* g;
    Fixed scale;  // 1/rate of the edit, 0x10000 for rate 1

    void Read(SInt32 index, const TrackEditInfo& info) {
        g->editIndex = index;
        g->editStartTime = static_cast<SInt32>(info.trackStart);
        g->editEndTime = static_cast<SInt32>(info.trackStart + info.trackDuration);
        g->editMediaTime = static_cast<SInt32>(info.mediaTime);
        g->editMediaRate = info.mediaRate;
        Update();
    }
    // A rate of 0 is treated as rate 1, which avoids dividing by zero. For example, rate 0x20000
    // gives a scale of 0x8000, so media that would last 600 movie units lasts 300.
    void Update() {
        scale = (g->editMediaRate == 0x10000 || g->editMediaRate == 0) ? 0x10000
                                                                       : FixDiv(0x10000, g->editMediaRate);
    }
    // Media duration or offset to movie time, scaled by 1/rate.
    SInt64 ToMovie(SInt64 media) const {
        // An unset or negative time scale counts as 1, so the division below is defined.
        const SInt64 ms = g->mediaTimeScale > 0 ? g->mediaTimeScale : 1;
        SInt64 v = media * g->movieTimeScale;
        // Rounds toward minus infinity for both signs, as the shift below does too; -5 over 2
        // becomes -3, not -2. Offsets before the edit's start therefore round the same way as
        // those after it. With scales of 600 and 30, 100 media units become 2000, and 1000 at rate
        // 2.
        v = v >= 0 ? v / ms : -((-v + ms - 1) / ms);
        if (scale != 0x10000) v = (v * scale) >> 16;
        return v;
    }
};

// On failure the cached edit is left untouched, because the globals are written after the lookup
// has succeeded.
VYStatus ReadEdit(Video1Globals* g, EditCache& cache, SInt32 index) {
    TrackEditInfo info{};
    if (VYStatus err = GetTrackEditInfo(g->track, index, &info)) return err;
    cache.Read(index, info);
    return kErrNone;
}

// A media time of -1 marks an edit without media. A failed lookup answers false, so asking for a
// neighbour that does not exist is harmless to the callers.
bool EditIsEmpty(Video1Globals* g, SInt32 index) {
    TrackEditInfo info{};
    return GetTrackEditInfo(g->track, index, &info) == kErrNone && info.mediaTime == -1;
}

// Looks for an exact start time, not for an element that covers the time. Backward scheduling uses
// it to learn whether the first instant of an edit or segment has been reached.
bool QueuedAt(Video1Globals* g, SInt32 trackTime) {
    for (auto* e = QueueHead(g); e; e = e->next)
        if (e->trackTime == trackTime) return true;
    return false;
}

// Media times of the classic handler are decode times: on media with display offsets, whose
// 32-bit queries are refused, the decode-time queries answer.
VYStatus SampleAt(Video1Globals* g, SInt32 mediaTime, SInt32* sample) {
    // The sample number is written even when the lookup fails, so callers test the result before
    // using it.
    STSampleTimeInfo32 info{};
    VYStatus err = static_cast<VYStatus>(MediaSTMediaTimeToSampleNum(g->target, mediaTime, &info));
    *sample = static_cast<SInt32>(info.sampleNumber);
    if (err == kErrDisplayOffsetsIn32BitCall) {
        const SInt64 t = mediaTime;
        STSampleTimeInfo wide{};
        err = static_cast<VYStatus>(MediaSTDecodeTimeToSampleNum(g->target, &t, &wide));
        *sample = static_cast<SInt32>(wide.sampleNumber);
    }
    return err;
}

// The 64-bit answer is accepted only if both the start and the end of the sample fit 32 bits,
// since callers add the duration to the time. The outputs are written on failure too and must not
// be used then.
VYStatus SampleTime(Video1Globals* g, SInt32 sample, TimeValue* time, TimeValue* duration) {
    VYStatus err = static_cast<VYStatus>(MediaSampleNumToMediaTime(g->target, sample, time, duration));
    if (err == kErrDisplayOffsetsIn32BitCall) {
        STSampleTimeInfo wide{};
        err = static_cast<VYStatus>(MediaSTSampleNumToDecodeTime(g->target, static_cast<UInt32>(sample), &wide));
        if (err == kErrNone && (wide.decodeTime > INT32_MAX || wide.decodeTime + wide.duration > INT32_MAX))
            err = kErrValueDoesNotFit32;
        *time = static_cast<TimeValue>(wide.decodeTime);
        *duration = static_cast<TimeValue>(wide.duration);
    }
    return err;
}

// Gives back the own memory of an element that was taken but not queued.
void GiveBackOwnMemory(Video1Globals* g, VideoScheduleElement* e) {
    // Elements whose chunk lives in the media's cache have no own data and leave here unchanged.
    if (!e->ownData) return;
    if (e->chunkHandle && HeaderRefCount(e->chunkHandle) > 0) return;  // shared with a queued element
    // The changed seed tells a later pass that memory has come back, so a remembered memory stop
    // no longer holds and the sample is tried again.
    ++g->scheduleMemorySeed;
    switch (e->memoryKind) {
        case kMemoryCodec:
            CDSequenceDisposeMemory(e->sequence, e->ownData);
            --g->outstandingCodecMemory;
            break;
        case kMemoryFakeCodec:
            PurgeFakeCodecMemory(static_cast<FakeCodecMemory*>(g->fakeCodecMemory), e->ownData);
            --g->outstandingFakeMemory;
            break;
        default:
            break;
    }
    // The header belongs to the own memory and goes with it. Clearing both pointers keeps the
    // element from carrying dead memory into the free queue.
    DisposeHandle(e->chunkHandle);
    e->chunkHandle = nullptr;
    e->ownData = nullptr;
}

// What a pass that stops inside an edit leaves behind.
struct Stop {
    SInt32 trackTime;
    SInt32 mediaTime;
};

// t is the current movie time, a the look-ahead distance and budget a number of ticks. Within the
// pass s is the cursor in track time and m the same point in media time, with -1 for not known.
// Many early exits return no error, because having nothing to schedule is a normal outcome.
VYStatus Schedule1(Video1Globals* g, SInt32 t, SInt32 a, bool prerolling, SInt32 budget) {
    using E = VideoScheduleElement;
    const bool forward = g->playingForward;
    // The segment bounds are copied further down, so a stale segment has to be reread before that.
    if (g->activeSegmentDirty) ReadActiveSegment(g);
    // Computed in 64 bits because the time plus the look-ahead may exceed 32 bits; it is clamped
    // before it is narrowed.
    SInt64 e64 = forward ? static_cast<SInt64>(t) + a : static_cast<SInt64>(t) - a;
    // 2. One free element, or nothing to do.
    if (!g->freeScheduleElements) {
        // With no element to be had the pass ends before any sample table work. The spare goes
        // straight to the free queue, where the sample loop takes it.
        E* spare = GetEmptyScheduleElement(g);
        if (!spare) return kErrNone;
        AddToFreeQueue(g, spare);
    }
    // 3. The window's end.
    if (e64 < 0) {
        // Without plain looping the window is cut at the active segment. With it the overshoot is
        // kept, as the loop step needs it: for a segment 0 to 3000, time 2900 and look-ahead 300,
        // the end stays 3200 and becomes 200 in the next lap.
        e64 = 0;
    } else if (!g->loopNotPalindrome) {
        if (forward)
            e64 = std::min<SInt64>(e64, g->activeSegmentEnd);
        else
            e64 = std::max<SInt64>(e64, g->activeSegmentStart);
    }
    SInt32 e = static_cast<SInt32>(std::clamp<SInt64>(e64, INT32_MIN, INT32_MAX));
    const SInt32 segStart = g->activeSegmentStart, segEnd = g->activeSegmentEnd;
    // 4. Where the pass starts.
    const bool fromNext =
        g->nextScheduleTime >= 0 && (forward ? g->nextScheduleTime >= t : g->nextScheduleTime <= t);
    // A resume point that playback has already passed is dropped. Playing forward with a resume
    // point of 500 at time 700, the pass starts at 700 with an unset media time instead of
    // scheduling samples that are already late.
    SInt32 s = fromNext ? g->nextScheduleTime : t;
    SInt32 m = fromNext ? g->nextScheduleMediaTime : -1;
    // 5. The cached edit.
    bool haveEdit = g->editIndex > 0 && g->editStartTime <= s && s < g->editEndTime;
    // 6. Around the loop point.
    if (fromNext && g->loopNotPalindrome) {
        const bool inside = forward ? s < segEnd : s > segStart;
        // Entered when the resume point has left the segment, and also while an earlier pass has
        // wrapped, since the window's end must then be mapped into the next lap again.
        if (g->scheduleWrapped || !inside) {
            bool wrap = true;
            if (forward) {
                // Carries the overshoot over to the segment's start, at least one unit long so
                // that the window there is not empty. A mapped end that is not below the resume
                // point ends the pass.
                e = std::max(e - segEnd + segStart, segStart + 1);
                if (e >= s || e < segStart) return kErrNone;
            } else if (QueuedAt(g, segStart)) {
                // The mirror image for backward play, tried once the segment's first instant is
                // queued. Until then the pass goes on toward that instant without wrapping.
                e = std::min(e - segStart + segEnd, segEnd - a);
                if (e <= s || e > segEnd) return kErrNone;
            } else {
                wrap = false;
            }
            if (wrap && !g->scheduleWrapped) {
                // The jump makes the old media time and cached edit meaningless, so both are
                // dropped and looked up anew. The flag is copied into the elements and shifts the
                // times at which their reads are needed.
                s = forward ? segStart : segEnd;
                m = -1;
                g->scheduleWrapped = 1;
                haveEdit = false;
            }
        }
    }
    // A pass that stopped for want of memory, with none given back since, stops again at the same
    // sample: it is not looked up again (a movies task with nothing due costs no component calls).
    if (g->memoryStopValid && fromNext && haveEdit && QueueHead(g) && s == g->memoryStopTime &&
        m == g->memoryStopMediaTime && g->memoryStopSeed == g->scheduleMemorySeed &&
        g->memoryStopSequence == g->sequence && g->memoryStopSequenceCount == g->sequenceCount &&
        g->memoryStopWrapped == g->scheduleWrapped)
        return kErrNone;
    // A remembered stop serves for one comparison. If memory is still short, this pass records it
    // anew when it stops.
    g->memoryStopValid = false;
    EditCache cache{g, 0x10000};
    // The edit may have been read by an earlier pass and not be read again in this one, so the
    // scale is taken from its stored rate here.
    cache.Update();
    // The last sample sized in this pass and its chunk: a sample of that chunk has the same chunk
    // information, and the next one lies right behind it (the sample table does not change during a
    // pass).
    struct {
        STChunkInfo chunk{};  // chunk number 0: none yet
        SInt32 sample = 0, offsetInChunk = 0, size = 0, chunkSize = 0;
    } lastSized;
    // 7. The edit holding s.
    if (!haveEdit) {
        // The saved media time belonged to a different edit and would name the wrong sample in
        // this one.
        g->nextScheduleMediaTime = -1;
        m = -1;
        // Past the segment there is nothing to schedule, except for backward play with clients
        // whose window reaches into the segment; that starts from the segment's end.
        if (s > segEnd) {
            if (g->clientCount > 0 && !forward && e < segEnd)
                s = segEnd;
            else
                return kErrNone;
        }
        SInt32 index = 0;
        // An edit covers its start but not its end, so the segment's end is looked up one unit
        // earlier. With a last edit from 0 to 3000, time 3000 is looked up as 2999.
        if (GetTrackEditIndex(g->track, s == segEnd ? s - 1 : s, &index) != kErrNone || index <= 0) return kErrNone;
        if (index != g->editIndex)
            if (VYStatus err = ReadEdit(g, cache, index)) return err;
    }
    // 8. The work budget.
    const bool hasDeadline = !prerolling && g->rate != 0;
    const UInt32 deadline = TickCount() + static_cast<UInt32>(budget);
    // 9. Backward from an edit's first instant.
    if (!forward && s == g->editStartTime && QueuedAt(g, s)) {
        // The edit's first instant is queued, so backward play has finished with this edit. If
        // edit 2 starts at 600, the cursor moves to 599 and edit 1 is read; before edit 1 there is
        // nothing left.
        if (g->editIndex == 1) return kErrNone;
        if (s > 0) --s;
        m = -1;
        SInt32 index = 0;
        if (GetTrackEditIndex(g->track, s, &index) != kErrNone || index <= 0) return kErrNone;
        if (VYStatus err = ReadEdit(g, cache, index)) return err;
    }
    // 10. Aligning an unset media time.
    SInt32 r = 0;
    if (m == -1) {
        TimeValue64 at = -1;
        // Forward, the cursor moves back to the start of the sample that holds it, but not before
        // the edit. With samples 20 units long, 105 becomes 100.
        if (forward) {
            if (s != segEnd &&
                GetTrackNextInterestingTime(g->track, kNextSampleEdgeOK, s, -0x10000, &at, nullptr) ==
                    kErrNone &&
                at >= 0)
                s = std::max(static_cast<SInt32>(at), g->editStartTime);
        } else if (GetTrackNextInterestingTime(g->track, kNextSample, s, 0x10000, &at, nullptr) == kErrNone &&
                   at >= 0) {
            r = static_cast<SInt32>(at - s);
        }
    }
    // 11. The edits.
    for (;;) {
        // Backward, the sample holding s still counts while its end lies above the window's end.
        // With s at 100, its end at 120 and the window ending at 100, the sample is scheduled.
        if (forward ? s >= e : static_cast<SInt64>(s) + r <= e) return kErrNone;
        // The nearest limit in play direction: the edit's edge, the segment's edge or the window's
        // end. Comparing it with the window's end later tells whether another edit is needed.
        SInt32 L = forward ? std::min(std::min(g->editEndTime, segEnd), e)
                           : std::max(std::max(g->editStartTime, segStart), e);
        bool nextEdit = false;
        if (m == -1) {
            // The segment's end is outside the segment, so the instant before it is converted.
            m = TrackTimeToMediaTime(s >= segEnd ? s - 1 : s, g->track);
            if (m == -1) {
                // No media at this time, as in an empty edit: nothing is queued and the resume
                // point moves to the edit's far edge.
                g->nextScheduleTime = forward ? g->editEndTime : g->editStartTime;
                nextEdit = true;
            }
        }
        if (!nextEdit) {
            SInt32 f0 = 0, n = 0;
            // The first number is the edit's first sample, used later to recognise samples needed
            // for decoding alone; the second is the sample at the cursor.
            if (VYStatus err = SampleAt(g, g->editMediaTime, &f0)) return err;
            if (VYStatus err = SampleAt(g, m, &n)) return err;
            // e. Decoding starts at a sync sample.
            if (forward) {
                E* tail = QueueTail(g);
                // If the queue already ends with the sample right before n, decoding simply
                // continues. Otherwise n may depend on samples that are not queued, and the start
                // has to move back to the sync sample before it.
                if (!(tail && tail->sampleNumber == n - 1)) {
                    UInt32 prevSync = 0, nextSync = 0;
                    UInt16 isSync = 0;
                    MediaSTSampleNumToSyncSamples(g->target, static_cast<UInt32>(n), 1, &prevSync, &nextSync,
                                                  &isSync);
                    // A sample equal to either neighbour is itself a sync sample and can start
                    // decoding. With no earlier sync sample known, the pass starts at n as it is.
                    if (static_cast<UInt32>(n) != prevSync && static_cast<UInt32>(n) != nextSync &&
                        prevSync > 0) {
                        SInt32 p = static_cast<SInt32>(prevSync);
                        const SInt32 shown = g->shownSampleNum.load(), decoded = g->decodedSampleNum.load();
                        // Samples already decoded into the current image need not be decoded
                        // again. With a sync sample at 30, sample 38 shown and 42 wanted, the
                        // start is 39 rather than 30. A stale image cannot be built upon, so the
                        // last decoded sample is considered instead.
                        if (!prerolling && !QueueHead(g)) {
                            if (shown != 0 && !g->imageStale) {
                                if (shown <= n && p <= shown) p = shown + 1;
                            } else if (decoded != 0 && decoded <= n && p <= shown) {
                                p = decoded + 1;
                            }
                            // The last single fetch left its chunk number. If that chunk holds
                            // samples 40 to 44 and 47 is wanted, a start of 39 moves on to 45; the
                            // start is not moved beyond n or backward by this.
                            if (g->lastSyncReadChunk != 0) {
                                STChunkInfo ci{};
                                if (MediaSTChunkNumToChunkInfo(
                                        g->target, static_cast<UInt32>(g->lastSyncReadChunk), &ci) == kErrNone &&
                                    ci.chunkNumber == static_cast<UInt32>(g->lastSyncReadChunk)) {
                                    const SInt32 after =
                                        static_cast<SInt32>(ci.firstSampleInChunk + ci.samplesPerChunk);
                                    if (after > p && after <= n) p = after;
                                }
                            }
                        } else if (prerolling) {
                            // If the wanted sample is already on display and not stale, preroll
                            // begins with the one after it.
                            if (!g->imageStale && n == shown)
                                p = n + 1;
                            else if (decoded != 0 && decoded <= n && p <= shown)
                                p = decoded + 1;
                        }
                        TimeValue mp = 0, pd = 0;
                        if (VYStatus err = SampleTime(g, p, &mp, &pd)) return err;
                        // A start before the edit's first media time has no track time of its own,
                        // so it is compared with the queue's tail by sample number instead.
                        // Samples the tail has already covered are not queued twice.
                        if (mp < g->editMediaTime) {
                            if (tail && p <= tail->sampleNumber && tail->sampleNumber < n) {
                                n = tail->sampleNumber + 1;
                                TimeValue tm = 0, td = 0;
                                if (SampleTime(g, n, &tm, &td) == kErrNone) m = tm;
                            } else {
                                n = p;
                                m = mp;
                            }
                        } else {
                            // The track time of the start is found by going back from the cursor.
                            // With scales of 600 and 30 at rate 1, 12 media units are 240, so a
                            // cursor at 1000 gives 760; a tail at 760 or later means scheduling
                            // goes on right behind the tail.
                            const SInt64 tp = s - cache.ToMovie(static_cast<SInt64>(m) - mp);
                            if (tail && tail->trackTime >= tp) {
                                n = tail->sampleNumber + 1;
                                TimeValue tm = 0, td = 0;
                                if (SampleTime(g, n, &tm, &td) == kErrNone) m = tm;
                            } else {
                                n = p;
                                m = mp;
                            }
                        }
                    }
                }
            }
            // f. The last sample of the window.
            SInt32 nL = 0;
            {
                // Forward, L itself is outside the window, so the last sample is the one holding
                // the instant before it.
                const SInt32 lm = TrackTimeToMediaTime(forward ? L - 1 : L, g->track);
                // If the limit has no sample the range is left open, and running out of sample
                // numbers ends the loop instead.
                if (lm == -1 || SampleAt(g, lm, &nL) != kErrNone) nL = forward ? INT32_MAX : 1;
            }
            // Nothing is left in this part. When that part reaches the edit's edge, the resume
            // point is moved over it, so the next pass starts in the neighbouring edit instead of
            // finding the same empty range.
            if (forward ? n > nL : n < nL) {
                if (L == (forward ? g->editEndTime : g->editStartTime)) {
                    g->nextScheduleTime = forward ? g->editEndTime : g->editStartTime - 1;
                    g->nextScheduleMediaTime = -1;
                }
                return kErrNone;
            }
            // g. The samples.
            for (;; n += forward ? 1 : -1) {
                if (forward ? n > nL : n < nL) break;
                TimeValue smt = 0, sdur = 0;
                VYStatus err = SampleTime(g, n, &smt, &sdur);
                if (err) {
                    // 13. Sample numbers running out.
                    if (err != kErrSampleNumberOutOfRange) return err;
                    UInt32 count = 0;
                    MediaSTGetSampleCount(g->target, &count);
                    // A number within the media's sample count should have had a time, so its
                    // error is real and is returned. A number outside merely ends the edit.
                    if (n >= 1 && static_cast<UInt32>(n) <= count) return err;
                    g->nextScheduleTime =
                        forward ? g->editEndTime
                                : (g->editStartTime >= 1 ? g->editStartTime - 1 : g->editStartTime);
                    break;
                }
                // The part of a sample lying before the edit is cut off. With equal scales, rate 1
                // and an edit from media time 105, a sample at 100 lasting 10 starts at the edit's
                // start with 5 cut and 5 left. One at 90 has 15 cut and is left with no duration.
                SInt64 cut = 0;
                SInt64 trackTime64 =
                    g->editStartTime + cache.ToMovie(std::max<SInt64>(0, smt - g->editMediaTime));
                if (forward && smt < g->editMediaTime) {
                    trackTime64 = g->editStartTime;
                    cut = cache.ToMovie(static_cast<SInt64>(g->editMediaTime) - smt);
                }
                const SInt32 trackTime = static_cast<SInt32>(trackTime64);
                // Taken before any work on the sample, so that a stop can put the resume point
                // back to it.
                Stop stop{trackTime, smt};
                E* el = GetEmptyScheduleElement(g);
                VYStatus failure = kErrNone;
                // The run counts samples scheduled: a sample the pass stops at leaves it as it was.
                const UInt8 runBefore = g->nonSyncRunLength;
                // The signed difference keeps the test right when the tick count wraps: a deadline
                // of 5 seen from 4294967290 gives -11, which is not yet due.
                bool stopped = !el || (hasDeadline && static_cast<SInt32>(TickCount() - deadline) >= 0);
                SInt32 chunkSize = 0, sampleSize = 0, offsetInChunk = 0;
                STChunkInfo ci{};
                if (!stopped) {
                    // A sample wholly before the edit is decoded only: it lasts nothing.
                    SInt64 dur = std::max<SInt64>(0, cache.ToMovie(sdur) - cut);
                    // A sample that runs over the edit's end is shortened to it: starting at 590
                    // and lasting 20 in an edit ending at 600, it lasts 10.
                    if (static_cast<UInt32>(trackTime + dur) > static_cast<UInt32>(g->editEndTime))
                        dur = g->editEndTime - trackTime;
                    el->duration = static_cast<SInt32>(dur);
                    // 5. The chunk and the sizes.
                    const STChunkInfo& lc = lastSized.chunk;
                    if (lc.chunkNumber != 0 && static_cast<UInt32>(n) >= lc.firstSampleInChunk &&
                        static_cast<UInt32>(n) - lc.firstSampleInChunk < lc.samplesPerChunk)
                        ci = lc;
                    else
                        failure = static_cast<VYStatus>(
                            MediaSTSampleNumToChunkInfo(g->target, static_cast<UInt32>(n), &ci));
                    UInt32 u = 0;
                    // For the sample right behind the previous one in the same chunk the offset
                    // follows by addition, which replaces three size queries with one. A sample of
                    // 4000 bytes at offset 0 puts the next at 4000.
                    if (!failure && ci.samplesPerChunk > 1 && lc.chunkNumber == ci.chunkNumber &&
                        lastSized.sample == n - 1 && static_cast<UInt32>(n) > ci.firstSampleInChunk) {
                        offsetInChunk = lastSized.offsetInChunk + lastSized.size;
                        chunkSize = lastSized.chunkSize;
                        failure = static_cast<VYStatus>(MediaSTGetSizeOfSamples(g->target, n, 1, &u));
                        sampleSize = static_cast<SInt32>(u);
                    } else if (!failure && ci.samplesPerChunk > 1) {
                        // First visit to this chunk, or a jump within it: the sizes of the samples
                        // in front add up to the offset. The chunk's first sample asks nothing and
                        // keeps offset 0.
                        if (static_cast<UInt32>(n) > ci.firstSampleInChunk)
                            failure = static_cast<VYStatus>(MediaSTGetSizeOfSamples(
                                g->target, ci.firstSampleInChunk, n - ci.firstSampleInChunk, &u));
                        offsetInChunk = static_cast<SInt32>(u);
                        if (!failure)
                            failure = static_cast<VYStatus>(MediaSTGetSizeOfSamples(
                                g->target, ci.firstSampleInChunk, ci.samplesPerChunk, &u));
                        chunkSize = static_cast<SInt32>(u);
                        if (!failure)
                            failure = static_cast<VYStatus>(MediaSTGetSizeOfSamples(g->target, n, 1, &u));
                        sampleSize = static_cast<SInt32>(u);
                    } else if (!failure) {
                        failure = static_cast<VYStatus>(MediaSTGetSizeOfSamples(g->target, n, 1, &u));
                        // A chunk of one sample is as large as that sample, and the offset stays
                        // 0.
                        chunkSize = sampleSize = static_cast<SInt32>(u);
                    }
                    // Sizes too large for a signed 32-bit value show up as negative here. A sample
                    // that would reach past its chunk is refused too, since its data would lie
                    // outside the chunk's buffer.
                    if (!failure && (chunkSize < 0 || sampleSize < 0 || offsetInChunk < 0 ||
                                     static_cast<SInt64>(offsetInChunk) + sampleSize > chunkSize))
                        failure = kErrCodecBadData;
                    stopped = failure != kErrNone;
                    // Remembered only after the check, because the next sample's offset is
                    // computed from these values.
                    if (!stopped) lastSized = {ci, n, offsetInChunk, sampleSize, chunkSize};
                }
                // Set when memory is short at the moment. The pass then ends without an error and
                // is expected to try the same sample again.
                bool quietStop = false;
                if (!stopped) {
                    // 6. Sync and the read priority.
                    if (g->allSamplesSync) {
                        el->syncSample = 1;
                        // With every sample a sync sample the run alternates between 50 and 0, so
                        // consecutive reads get priorities 50 and 100 in turn.
                        g->nonSyncRunLength = g->nonSyncRunLength == 0 ? 50 : 0;
                    } else {
                        UInt32 ps = 0, ns = 0;
                        UInt16 is = 0;
                        // If the lookup fails the sample is treated as a sync sample, which also
                        // restarts the run.
                        if (MediaSTSampleNumToSyncSamples(g->target, static_cast<UInt32>(n), 1, &ps, &ns,
                                                          &is) != kErrNone)
                            el->syncSample = 1;
                        else
                            el->syncSample =
                                (ps == static_cast<UInt32>(n) || ns == static_cast<UInt32>(n)) ? 1 : 0;
                        if (el->syncSample)
                            g->nonSyncRunLength = 0;
                        else if (g->nonSyncRunLength < 255)
                            ++g->nonSyncRunLength;
                    }
                    // h. The schedule record of a new read.
                    DataHScheduleRecord sched{};
                    sched.timeNeededBy.base = g->timeBase;
                    sched.extendedID = static_cast<SInt32>(kScheduleExtension);
                    sched.extendedVers = 0;
                    if (prerolling) {
                        sched.timeNeededBy.value = Int64ToWide(0);
                        sched.timeNeededBy.scale = -1;
                        sched.priority = 100 << 16;
                    } else {
                        // The time by which the read must be done. Backward play meets a sample at
                        // its end, so its duration is added. After a wrap one segment length is
                        // added in play direction: for a segment 0 to 3000, a sample at 100 in the
                        // next lap is needed at 3100.
                        SInt64 needed = trackTime;
                        if (g->rate < 0) needed += el->duration;
                        if (g->scheduleWrapped) needed += forward ? (segEnd - segStart) : (segStart - segEnd);
                        sched.timeNeededBy.value = Int64ToWide(needed);
                        sched.timeNeededBy.scale = g->movieTimeScale;
                        // Samples further from their sync sample matter less: the third dependent
                        // sample in a row gets 97 in the upper half of the value.
                        sched.priority = (100 - g->nonSyncRunLength) << 16;
                    }
                    // 7. Memory for the chunk.
                    const SInt32 c = static_cast<SInt32>(ci.chunkNumber);
                    bool found = false;
                    // Another sample of the same chunk may already have it in own memory. The
                    // element then shares that buffer and its header, so the chunk is read once;
                    // the walk is skipped when no such memory is outstanding.
                    if (g->outstandingCodecMemory + g->outstandingFakeMemory + g->outstandingHandles > 0) {
                        for (E* q = QueueHead(g); q; q = q->next)
                            if (q->chunkNumber == c && q->ownData && q->chunkHandle) {
                                el->chunkHandle = q->chunkHandle;
                                el->ownData = q->ownData;
                                el->memoryKind = q->memoryKind;
                                el->dataOffset = q->dataOffset;
                                el->sequence = q->sequence;
                                found = true;
                                break;
                            }
                    }
                    if (!found) {
                        Handle h = nullptr;
                        // Raised for just this call and lowered before the result is looked at, so
                        // no path out of the pass leaves it raised.
                        ++g->inScheduleChunkLookup;
                        const VYStatus cr = MediaCCGetChunkCacheHandle(g->target, c, &h, 0);
                        --g->inScheduleChunkLookup;
                        // Having no chunk cache is not a failure; the chunk then needs a read of
                        // its own. A cache handle is accepted if it is loaded or in use by another
                        // reference, as an idle unloaded one has no data coming.
                        if (cr < 0 && cr != kErrNoChunkCache) {
                            failure = static_cast<VYStatus>(cr);
                        } else if (h && *h && (HeaderRefCount(h) > 0 || HeaderLoaded(h))) {
                            el->chunkHandle = h;
                            found = true;
                        }
                    }
                    if (!failure && !found) {
                        UInt32 sz = 0;
                        SInt64 fileOffset = 0;
                        ComponentInstance dh = nullptr;
                        MediaSTGetChunkOffset64Size(g->target, static_cast<UInt32>(c), &sz, &fileOffset);
                        MediaSTGetChunkDataHandler(g->target, static_cast<UInt32>(c), &dh);
                        const ImageSequence seq = FindSequence(g, ci.sampleDescriptionIndex);
                        bool own = false;
                        // First choice is memory from the codec, which needs a sequence for the
                        // sample's description and a chunk offset that is a multiple of 4.
                        if (seq && fileOffset % 4 == 0 && dh) {
                            SInt32 bytes = 0;
                            failure = CheckedSampleSize(static_cast<UInt32>(chunkSize), kCodecMemorySlack,
                                                        fileOffset, dh, &bytes);
                            Ptr mem = nullptr;
                            // Three outcomes: no memory now ends the pass quietly, success gives
                            // the element its memory, and another codec error falls through to the
                            // next choice.
                            VYStatus me =
                                failure ? failure
                                        : CDSequenceNewMemory(seq, &mem, bytes, 0,
                                                              VideoICMMemoryDisposedProc<Video1Globals>, g);
                            if (failure) {
                            } else if (me == kErrCodecNoMemoryNow) {
                                quietStop = true;
                            } else if (me == kErrNone) {
                                // Own memory gets a header handle so that it can be counted and
                                // shared like a cached chunk. If the header cannot be made, the
                                // memory goes back before the error is set, as the element does
                                // not own it yet.
                                Handle header = NewHeaderHandle(c);
                                if (!header) {
                                    CDSequenceDisposeMemory(seq, mem);
                                    failure = kErrMemFull;
                                } else {
                                    el->chunkHandle = header;
                                    el->ownData = mem;
                                    el->memoryKind = kMemoryCodec;
                                    el->dataOffset = CodecMemoryDataOffset(mem, fileOffset);
                                    el->sequence = seq;
                                    // Counted up when the element takes the memory and down when
                                    // it is given back. The count also decides whether the queue
                                    // is searched for shared chunks.
                                    ++g->outstandingCodecMemory;
                                    own = true;
                                }
                            }
                        }
                        // Second choice, for samples at or above the cache's size limit: a block
                        // of the handler's own keeps them out of the chunk cache.
                        if (!failure && !quietStop && !own && sampleSize >= g->maxChunkCacheBytes && dh) {
                            SInt32 bytes = 0;
                            failure = CheckedSampleSize(static_cast<UInt32>(chunkSize), kFakeCodecSlack,
                                                        fileOffset, dh, &bytes);
                            Ptr block = nullptr;
                            const VYStatus fe =
                                failure ? failure : FakeCodecBlock(g, static_cast<UInt32>(bytes), &block);
                            if (failure) {
                            } else if (fe == kErrCodecNoMemoryNow) {
                                quietStop = true;
                            } else if (fe == kErrNone) {
                                Handle header = NewHeaderHandle(c);
                                if (!header) {
                                    PurgeFakeCodecMemory(static_cast<FakeCodecMemory*>(g->fakeCodecMemory),
                                                         block);
                                    failure = kErrMemFull;
                                } else {
                                    el->chunkHandle = header;
                                    el->ownData = block;
                                    el->memoryKind = kMemoryFakeCodec;
                                    el->dataOffset = static_cast<SInt32>(fileOffset % kFakeCodecSlack);
                                    ++g->outstandingFakeMemory;
                                    own = true;
                                }
                            }
                        }
                        if (!failure && !quietStop && own) {
                            // The handler reads the chunk into its own memory.
                            el->chunkNumber = c;
                            // The element is in no queue yet and the read's completion is handed
                            // the globals, not the element. This pointer makes the element
                            // reachable while the read is being started.
                            g->schedulingElement = el;
                            if (g->outstandingCodecMemory > 0) {
                                SInt32 io[2] = {2, 2};
                                DataHSetInfo(dh, kDataHInfoIOFlags, io);
                            }
                            const wide at = Int64ToWide(fileOffset);
                            Ptr dest = el->ownData + el->dataOffset;
                            VYStatus re = static_cast<VYStatus>(
                                DataHScheduleData64(dh, dest, &at, chunkSize, reinterpret_cast<RefConType>(g),
                                                    &sched, OwnReadDoneProc<Video1Globals>));
                            // If the 64-bit request fails, the 32-bit one is tried, provided the
                            // upper half of the offset is empty.
                            if (re && (fileOffset >> 32) == 0)
                                re = static_cast<VYStatus>(DataHScheduleData(
                                    dh, dest, static_cast<SInt32>(fileOffset), chunkSize,
                                    reinterpret_cast<RefConType>(g), &sched, OwnReadDoneProc<Video1Globals>));
                            g->schedulingElement = nullptr;
                            // Positive results are not errors, so the element is kept.
                            failure = re > 0 ? kErrNone : re;
                        } else if (!failure && !quietStop) {
                            // Last choice: the media's chunk cache allocates and reads the chunk
                            // itself, using the schedule record. An empty handle without an error
                            // is taken as lack of memory.
                            Handle h = nullptr;
                            const VYStatus cr =
                                MediaCCGetChunkDataH(g->target, c, &h, nullptr, &sched);
                            if (cr < 0)
                                failure = static_cast<VYStatus>(cr);
                            else
                                el->chunkHandle = h;
                            if (!failure && (!h || !*h)) failure = kErrMemFull;
                        }
                    }
                    stopped = failure != kErrNone || quietStop;
                }
                if (stopped) {
                    // 12. The pass stops inside the edit.
                    g->nonSyncRunLength = runBefore;
                    g->nextScheduleTime = stop.trackTime;
                    g->nextScheduleMediaTime = stop.mediaTime;
                    // Keeps the resume point inside the cached edit, so the next pass can go on
                    // without another edit lookup.
                    if (!forward &&
                        static_cast<UInt32>(g->nextScheduleTime) < static_cast<UInt32>(g->editStartTime))
                        g->nextScheduleTime = g->editStartTime;
                    if (forward &&
                        static_cast<UInt32>(g->nextScheduleTime) > static_cast<UInt32>(g->editEndTime))
                        g->nextScheduleTime = g->editEndTime;
                    if (el) {
                        // The memory is given back before the element becomes free; in the other
                        // order the free queue would hold an element that still owns a buffer.
                        GiveBackOwnMemory(g, el);
                        AddToFreeQueue(g, el);
                    }
                    // Only a quiet memory stop is remembered. After a missed deadline or a lack of
                    // elements the next pass has to try again in full.
                    if (quietStop && failure == kErrNone) {
                        g->memoryStopValid = true;
                        g->memoryStopWrapped = g->scheduleWrapped;
                        g->memoryStopTime = g->nextScheduleTime;
                        g->memoryStopMediaTime = g->nextScheduleMediaTime;
                        g->memoryStopSeed = g->scheduleMemorySeed;
                        g->memoryStopSequence = g->sequence;
                        g->memoryStopSequenceCount = g->sequenceCount;
                    }
                    // Lack of memory with elements still queued lets the scheduler release some of
                    // its memory, and the error is still returned.
                    if ((failure == kErrMemFull || failure == kErrCodecNoMemoryNow) && QueueHead(g))
                        ReleaseScheduleMemory(g);
                    return failure;
                }
                // 9. Flags.
                if (!forward) {
                    // A sample bordering on an empty edit may not be skipped when there are no
                    // clients.
                    if (trackTime == g->editEndTime && g->clientCount == 0)
                        el->noSkip = EditIsEmpty(g, g->editIndex + 1);
                    // Going backward, a sample that depends on others is kept from being skipped.
                    if (!el->syncSample) el->noSkip = 1;
                } else {
                    if (trackTime == g->editStartTime && g->editIndex > 1 && g->clientCount == 0)
                        el->noSkip = EditIsEmpty(g, g->editIndex - 1);
                    // Samples before the edit's first one are there for decoding alone. Skipping
                    // one would break the samples that build on it.
                    if (n < f0) {
                        el->beforeEdit = 1;
                        el->noSkip = 1;
                    }
                }
                // 10. The element.
                el->trackTime = trackTime;
                el->chunkNumber = static_cast<SInt32>(ci.chunkNumber);
                el->offsetInChunk = offsetInChunk;
                el->sampleSize = sampleSize;
                el->sampleNumber = n;
                el->sampleDescIndex = static_cast<SInt32>(ci.sampleDescriptionIndex);
                el->owner = g;
                // A read may have completed before this point and set the flag already, so that
                // value is kept rather than overwritten by the header's state.
                el->loaded = HeaderLoaded(el->chunkHandle) || el->loaded.load();
                el->queued = 0;
                el->wrapped = g->scheduleWrapped;
                // The display span ignores the cut at the edit's edge. In an edit at track time
                // 600 and media time 105, with equal scales and rate 1, a sample at 100 lasting 10
                // has track time 600 and duration 5, but display start 595 and display duration
                // 10. Taking the difference of two converted ends keeps rounding from opening gaps
                // between neighbours.
                el->displayStart = static_cast<SInt32>(
                    g->editStartTime + cache.ToMovie(static_cast<SInt64>(smt) - g->editMediaTime));
                el->displayDuration =
                    static_cast<SInt32>(g->editStartTime +
                                        cache.ToMovie(static_cast<SInt64>(smt) + sdur - g->editMediaTime)) -
                    el->displayStart;
                // 11. Queued.
                AddScheduleElement(g, el);
                // The queue now determines where decoding continues, so the note left by the
                // single fetch is dropped.
                g->lastSyncReadChunk = 0;
                // Forward the resume point is the sample's end, backward its start; the media time
                // moves in step so that both name the same instant.
                g->nextScheduleTime = forward ? trackTime + el->duration : trackTime;
                g->nextScheduleMediaTime = forward ? smt + sdur : smt;
                m = g->nextScheduleMediaTime;
            }
        }
        // 14. The next edit (or, when the window ends inside this one, back to its first test).
        if (g->nextScheduleTime == -1) g->nextScheduleTime = e;
        // The window ended within this edit, so the cursor takes the resume point and the first
        // test decides whether the pass is done.
        if (e == L) {
            s = g->nextScheduleTime;
            m = g->nextScheduleMediaTime;
            r = 0;
            continue;
        }
        // The segment ends here: the next pass goes on (around the loop point, when looping).
        if (forward ? g->nextScheduleTime >= segEnd : g->nextScheduleTime < segStart) return kErrNone;
        const SInt32 index = g->editIndex + (forward ? 1 : -1);
        if (VYStatus err = ReadEdit(g, cache, index)) return err;
        // A media time from the old edit does not apply in the new one, so it is derived again
        // from the track time.
        g->nextScheduleMediaTime = -1;
        m = -1;
        r = 0;
        s = g->nextScheduleTime;
        // Brings the cursor inside the edit just read. Going backward from an edit that starts at
        // 600, the previous one ends at 600, which it does not cover, so the cursor becomes 599.
        if (!forward && s != 0 && s >= g->editEndTime) s = g->editEndTime - 1;
        if (forward && s < g->editStartTime) s = g->editStartTime;
    }
}

}  // namespace

template <class G>
VYStatus VideoSchedule(G* g, SInt32 movieTime, SInt32 lookAhead, bool prerolling, SInt32 tickBudget) {
    // Decided at compile time: for the second handler the call below is not instantiated, so the
    // scheduler need not accept its globals.
    if constexpr (kIsVideo2<G>) {
        return kErrNone;  // the second handler loads through its mentor
    } else {
        return Schedule1(g, movieTime, lookAhead, prerolling, tickBudget);
    }
}

// ---- One sample at once ----

template <class G>
void ReleaseVideoData(G* g, void* buffer, UInt8 kind, ImageSequence sequence) {
    if (!buffer) return;
    switch (kind) {
        case kMemoryChunkCache: {
            Handle h = static_cast<Handle>(buffer);
            // Unlocked first, because the counts tested next must no longer include this use. The
            // chunk goes back to the cache once nobody locks or references it.
            UnlockChunk(g, h);
            if (HeaderLockCount(h) == 0 && HeaderRefCount(h) == 0) MediaCCReleaseChunkH(g->target, h);
            break;
        }
        case 1:
        case 2:
        case 3:
            DisposeHandle(static_cast<Handle>(buffer));
            break;
        case kMemoryCodec:
            CDSequenceDisposeMemory(sequence, static_cast<Ptr>(buffer));
            break;
        case kMemoryFakeCodec:
            PurgeFakeCodecMemory(static_cast<FakeCodecMemory*>(g->fakeCodecMemory), static_cast<Ptr>(buffer));
            break;
        default:
            break;
    }
}

// Works on a best-effort basis and reports nothing: a chunk that cannot be read ahead is simply
// read when it is needed. Past the last chunk the failed lookup ends it.
template <class G>
void ReadNextChunkAhead(G* g, SInt32 c) {
    UInt32 nextSize = 0;
    SInt64 nextOffset = 0;
    if (MediaSTGetChunkOffset64Size(g->target, static_cast<UInt32>(c + 1), &nextSize, &nextOffset) == kErrNone &&
        nextSize > 0 && nextSize < static_cast<UInt32>(INT32_MAX - kVideoChunkHeaderSize)) {
        Handle ahead = nullptr;
        ComponentInstance nextDh = nullptr;
        MediaSTGetChunkDataHandler(g->target, static_cast<UInt32>(c + 1), &nextDh);
        SInt32 checked = 0;
        // Chunks that are loaded or already being read ahead are left alone, so no second read
        // goes into the same buffer.
        if (nextDh && CheckedSampleSize(nextSize, 0, nextOffset, nextDh, &checked) == kErrNone &&
            MediaCCGetChunkCacheHandle(g->target, c + 1, &ahead, static_cast<SInt32>(nextSize)) >= 0 &&
            ahead && *ahead && !HeaderLoaded(ahead) && ahead != g->pendingReadAhead) {
            // There is room for one pending read-ahead, so the earlier one is dealt with before
            // the field is reused.
            WaitForPendingReadAhead(g, true);
            // The read writes through a raw pointer into the handle's block, so the block must not
            // move until it is done.
            VYHLock(ahead);
            SetHeaderFlagBits(ahead, kChunkFlagKept, true);
            if (DataHSetInfo(nextDh, kDataHInfoTaskNotify,
                             reinterpret_cast<void*>(&MySafePreciousCompletion)) == kErrNone) {
                // Stored before the read starts, so code running during the call already finds it.
                // It is cleared again if the read cannot be started, as the handle is then
                // released.
                g->pendingReadAhead = ahead;
                const wide at = Int64ToWide(nextOffset);
                if (DataHReadAsync(nextDh, *ahead + kVideoChunkHeaderSize, nextSize, &at,
                                   MyPreciousCompletion, reinterpret_cast<RefConType>(ahead)) != kErrNone) {
                    SetHeaderFlagBits(ahead, kChunkFlagKept, false);
                    MediaCCReleaseAndForgetChunkH(g->target, ahead);
                    g->pendingReadAhead = nullptr;
                }
            } else {
                SetHeaderFlagBits(ahead, kChunkFlagKept, false);
                MediaCCReleaseAndForgetChunkH(g->target, ahead);
            }
        }
    }
}

// Sources are tried from cheapest to dearest: a chunk whose read is under way, a loaded chunk,
// then the sample alone in codec memory, a block, a one-sample chunk or a plain handle. On success
// the caller owns the buffer and hands it with its kind to the release function; on failure the
// buffer stays null.
template <class G>
VYStatus GetVideoData(G* g, SInt32 sampleNumber, void** buffer, SInt32* dataOffset, SInt32* sampleSize,
                   UInt8* memoryKind, ImageSequence* sequence, SInt32* sampleDescIndex) {
    *buffer = nullptr;
    *dataOffset = 0;
    *sampleSize = 0;
    *memoryKind = 0;
    if (sequence) *sequence = 0;
    STChunkInfo ci{};
    if (VYStatus err = static_cast<VYStatus>(
            MediaSTSampleNumToChunkInfo(g->target, static_cast<UInt32>(sampleNumber), &ci)))
        return err;
    if (sampleDescIndex) *sampleDescIndex = static_cast<SInt32>(ci.sampleDescriptionIndex);
    const SInt32 c = static_cast<SInt32>(ci.chunkNumber);
    WaitForPendingReadAhead(g, false);
    Handle h = nullptr;
    VYStatus cr = MediaCCGetChunkCacheHandle(g->target, c, &h, 0);
    if (cr < 0 && cr != kErrNoChunkCache) return static_cast<VYStatus>(cr);
    ComponentInstance dh = nullptr;
    MediaSTGetChunkDataHandler(g->target, static_cast<UInt32>(c), &dh);
    bool inCache = false;
    // An unloaded chunk with references or a pending read-ahead is already on its way. Finishing
    // that read avoids starting a second one for the same data.
    if (h && *h && !HeaderLoaded(h) && (HeaderRefCount(h) > 0 || h == g->pendingReadAhead)) {
        // 4. Its read is outstanding: finish it now.
        const VYStatus err = dh ? static_cast<VYStatus>(DataHFinishData(dh, *h + kVideoChunkHeaderSize, false))
                             : kErrNoDataHandler;
        if (err < 0) {
            // The handle has no usable data, so it is dropped from the cache, and the pending
            // field is cleared so that it does not name a released handle.
            MediaCCReleaseAndForgetChunkH(g->target, h);
            if (h == g->pendingReadAhead) g->pendingReadAhead = nullptr;
            return err;
        }
        inCache = HeaderLoaded(h) != 0;
    } else if (g->playHints & 0x1000000) {
        // 5. Whole chunks through the cache, with the next one read ahead.
        if (!h || !*h || !HeaderLoaded(h)) {
            // Neither a schedule record nor an outstanding read is involved here, and a negative
            // result ends the fetch.
            Handle loaded = nullptr;
            const VYStatus lr = MediaCCGetChunkDataH(g->target, c, &loaded, nullptr, nullptr);
            if (lr < 0) return static_cast<VYStatus>(lr);
            h = loaded;
        }
        if (h == g->pendingReadAhead) g->pendingReadAhead = nullptr;
        inCache = h && *h && HeaderLoaded(h);
        ReadNextChunkAhead(g, c);
    } else {
        inCache = h && *h && HeaderLoaded(h);
    }
    // 6. In the cache.
    if (inCache) {
        // The offset is the total size of the samples in front; for the chunk's first sample it
        // stays 0.
        UInt32 before = 0, size = 0;
        if (static_cast<UInt32>(sampleNumber) > ci.firstSampleInChunk)
            if (VYStatus err = static_cast<VYStatus>(MediaSTGetSizeOfSamples(
                    g->target, ci.firstSampleInChunk, sampleNumber - ci.firstSampleInChunk, &before)))
                return err;
        if (VYStatus err = static_cast<VYStatus>(MediaSTGetSizeOfSamples(g->target, sampleNumber, 1, &size)))
            return err;
        // Added in 64 bits so the sum cannot wrap. If the sample table claims more than the handle
        // holds, the sample is refused rather than read past the block.
        if (static_cast<UInt64>(before) + size + kVideoChunkHeaderSize >
            static_cast<UInt64>(GetHandleSize(h)))
            return kErrCodecBadData;
        // The lock keeps the chunk in place while the caller uses it; releasing with the chunk
        // cache kind takes it off again.
        LockChunk(g, h);
        *buffer = h;
        *dataOffset = kVideoChunkHeaderSize + static_cast<SInt32>(before);
        *sampleSize = static_cast<SInt32>(size);
        *memoryKind = kMemoryChunkCache;
        return kErrNone;
    }
    // 7. The sample alone, into memory of the handler's own.
    UInt32 size = 0;
    if (VYStatus err = static_cast<VYStatus>(MediaSTGetSizeOfSamples(g->target, sampleNumber, 1, &size)))
        return err;
    UInt32 chunkSize = 0, before = 0;
    SInt64 chunkOffset = 0;
    if (VYStatus err = static_cast<VYStatus>(
            MediaSTGetChunkOffset64Size(g->target, static_cast<UInt32>(c), &chunkSize, &chunkOffset)))
        return err;
    if (static_cast<UInt32>(sampleNumber) > ci.firstSampleInChunk)
        if (VYStatus err = static_cast<VYStatus>(MediaSTGetSizeOfSamples(
                g->target, ci.firstSampleInChunk, sampleNumber - ci.firstSampleInChunk, &before)))
            return err;
    // Just the sample is read from here on, so this is its own place in the file. The alignment
    // test below applies to it and not to the chunk's start as in scheduling.
    const SInt64 fileOffset = chunkOffset + before;
    SInt32 checked = 0;
    if (VYStatus err = CheckedSampleSize(size, kFakeCodecSlack, fileOffset, dh, &checked)) return err;
    const ImageSequence seq = FindSequence(g, ci.sampleDescriptionIndex);
    void* buf = nullptr;
    UInt8 kind = 0;
    SInt32 offset = 0;
    if (seq && fileOffset % 4 == 0) {
        Ptr mem = nullptr;
        const VYStatus me = CDSequenceNewMemory(seq, &mem, static_cast<Size>(size) + kCodecMemorySlack, 0,
                                             VideoICMMemoryDisposedProc<G>, g);
        // During playback a momentary lack of codec memory is handed to the caller. At rate 0 the
        // fetch goes on to the other kinds of memory, since the sample is wanted now.
        if (me == kErrCodecNoMemoryNow && g->rate != 0) return me;
        if (me == kErrNone) {
            buf = mem;
            kind = kMemoryCodec;
            offset = CodecMemoryDataOffset(mem, fileOffset);
            if (sequence) *sequence = seq;
        }
    }
    if (!buf && static_cast<SInt64>(size) >= g->maxChunkCacheBytes) {
        Ptr block = nullptr;
        const VYStatus fe = FakeCodecBlock(g, size + kFakeCodecSlack, &block);
        if (fe == kErrCodecNoMemoryNow && g->rate != 0) return fe;
        if (fe == kErrNone) {
            buf = block;
            kind = kMemoryFakeCodec;
            // The remainder is smaller than the slack added to the block's size, so the sample
            // still fits behind it.
            offset = static_cast<SInt32>(fileOffset % kFakeCodecSlack);
        }
    }
    // When the chunk is this one sample, loading it through the cache reads nothing extra. If that
    // fails, the plain handle below is still tried.
    if (!buf && ci.samplesPerChunk == 1) {
        Handle loaded = nullptr;
        const VYStatus lr = MediaCCGetChunkDataH(g->target, c, &loaded, nullptr, nullptr);
        if (lr >= 0 && loaded && *loaded) {
            LockChunk(g, loaded);
            UInt32 chunk = HeaderChunk(loaded);
            if (chunk == 0) chunk = static_cast<UInt32>(c);
            // Keeps the lowest and highest chunk fetched this way, with 0 for none so far. Chunks
            // 5, 3 and 9 in turn give 3 to 9.
            if (g->releasedChunkFirst == 0) {
                g->releasedChunkFirst = g->releasedChunkLast = c;
            } else {
                g->releasedChunkFirst = std::min(g->releasedChunkFirst, c);
                g->releasedChunkLast = std::max(g->releasedChunkLast, c);
            }
            *buffer = loaded;
            *dataOffset = kVideoChunkHeaderSize;
            *sampleSize = static_cast<SInt32>(size);
            *memoryKind = kMemoryChunkCache;
            return kErrNone;
        }
    }
    // The last resort is a handle of exactly the sample's size. It is locked because the read gets
    // a raw pointer into it.
    if (!buf) {
        Handle own = NewHandle(static_cast<Size>(size));
        if (!own) return kErrMemFull;
        HLock(own);
        buf = own;
        kind = 1;
        offset = 0;
    }
    // 8. The synchronous read.
    Ptr dest = (kind == 1 ? *static_cast<Handle>(buf) : static_cast<Ptr>(buf)) + offset;
    // A missing data handler is treated like a failed read, so the memory taken above is still
    // given back below.
    VYStatus err = dh ? kErrNone : kErrNoDataHandler;
    if (dh) {
        if (kind == kMemoryCodec) {
            SInt32 io[2] = {2, 2};
            DataHSetInfo(dh, kDataHInfoIOFlags, io);
        }
        const wide at = Int64ToWide(fileOffset);
        // With no schedule record and no completion the read is synchronous, so the data is in
        // place when the call returns.
        err = static_cast<VYStatus>(
            DataHScheduleData64(dh, dest, &at, static_cast<SInt32>(size), 0, nullptr, nullptr));
        if (err && (fileOffset >> 32) == 0)
            err = static_cast<VYStatus>(DataHScheduleData(dh, dest, static_cast<SInt32>(fileOffset),
                                                       static_cast<SInt32>(size), 0, nullptr, nullptr));
    }
    if (err) {
        // The local kind and sequence are passed, since the caller's buffer and kind are filled in
        // only after a good read.
        ReleaseVideoData(g, buf, kind, seq);
        return err;
    }
    // Tells the next scheduling pass that starts with an empty queue which chunk was just used, so
    // that it need not go back before that chunk's end.
    g->lastSyncReadChunk = c;
    *buffer = buf;
    *dataOffset = offset;
    *sampleSize = static_cast<SInt32>(size);
    *memoryKind = kind;
    return kErrNone;
}

VIDEO_TWINS(VideoSchedule)
VIDEO_TWINS(ReadNextChunkAhead)
VIDEO_TWINS(GetVideoData)
VIDEO_TWINS(ReleaseVideoData)

}  // namespace video
