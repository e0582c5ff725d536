// The sound queue's list, its lock, element and marker construction, chunk release, the read
// completion, the queued-data answer and the hand-over of elements to the preparation.
#include "media/sound/sound_queue.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_progress.h"
#include "host/threads/threads.h"
#include "host/timebase/timebase.h"
#include "media/sound/audio_prep.h"
#include "media/sound/prep_thread.h"
#include "media/sound/sound_routines.h"

namespace sound3 {

namespace {

UInt64 CallerMark() {
    const UInt64 h = std::hash<std::thread::id>{}(std::this_thread::get_id());
    return h ? h : 1;
}

bool IsLinearPCM(const AudioStreamBasicDescription& f) {
    return f.mFormatID == FourCC("lpcm");
}

bool Finished(const SoundQueueElement* e) {
    return e->inputState == -1 && e->decodeState == -1;
}

// The chunk calls go to the target, which passes what it does not serve to the base.
ComponentInstance CacheOwner(Sound3Instance* s) {
    return s->target ? s->target : s->baseMedia;
}

}  // namespace

ComponentInstance ChunkDataHandler(Sound3Instance* s, const SoundChunkHeader* h) {
    const SInt32 index = h->dataHandlerIndex;
    if (!s->dataHandlers || index < 0 ||
        static_cast<Size>(index + 1) * static_cast<Size>(sizeof(ComponentInstance)) >
            GetHandleSize(s->dataHandlers))
        return nullptr;
    return reinterpret_cast<ComponentInstance*>(*s->dataHandlers)[index];
}

void CancelChunkRead(Sound3Instance* s, SoundChunkHeader* h, Handle chunk) {
    h->cancelExpected.store(1);
    if (ComponentInstance dh = ChunkDataHandler(s, h)) DataHFinishData(dh, ChunkDataOf(chunk), true);
}

namespace {

void CancelRead(Sound3Instance* s, SoundChunkHeader* h, Handle chunk) {
    h->readStatus.store(1);
    CancelChunkRead(s, h, chunk);
}

void ReleaseChunk(Sound3Instance* s, Handle chunk, bool forget) {
    VYHUnlock(chunk);
    ComponentInstance owner = CacheOwner(s);
    if (!owner) return;
    MediaCCUnlockChunkH(owner, chunk);
    if (forget)
        MediaCCReleaseAndForgetChunkH(owner, chunk);
    else
        MediaCCReleaseChunkH(owner, chunk);
}

SoundQueueElement* NewElement(Sound3Instance* s) {
    SoundQueueElement* e = RemoveFromFront3(s);
    if (e) {
        *e = SoundQueueElement{};
        return e;
    }
    return static_cast<SoundQueueElement*>(static_cast<void*>(NewPtrClear(sizeof(SoundQueueElement))));
}

void FreeElement(SoundQueueElement* e) {
    DisposePtr(reinterpret_cast<Ptr>(e));
}

// The instance's preparation is an AudioPrep unless a caller installs other calls.
void FlushAudioPrep(void* prep) {
    AudioPrepFlush(static_cast<AudioPrep>(prep));
}
VYStatus SetAudioPrepRate(void* prep, Float64 rate, Boolean forward) {
    return AudioPrepSetRateAndDirection(static_cast<AudioPrep>(prep), &rate, forward ? 0 : 1);
}
constexpr SoundPrepCalls kAudioPrepCalls{FlushAudioPrep, SetAudioPrepRate};

std::atomic<const SoundPrepCalls*> gPrepCalls{&kAudioPrepCalls};

}  // namespace

void FreeQueueElement(SoundQueueElement* e) {
    FreeElement(e);
}

// ---- The preparation ----

void SetSoundPrepCalls(const SoundPrepCalls* calls) {
    gPrepCalls.store(calls ? calls : &kAudioPrepCalls);
}

void PrepFlush(Sound3Instance* s) {
    assert(!SoundQueueHeldByCaller(s));
    const SoundPrepCalls* calls = gPrepCalls.load();
    if (s->audioPrep && calls && calls->flush) calls->flush(s->audioPrep);
}

VYStatus PrepSetRateAndDirection(Sound3Instance* s, Float64 rate, bool forward, bool guarded) {
    const SoundPrepCalls* calls = gPrepCalls.load();
    if (!s->audioPrep || !calls || !calls->setRateAndDirection) return kErrNone;
    if (!guarded) return calls->setRateAndDirection(s->audioPrep, rate, forward);
    // The supplier procedure takes queueMutex: waiting for it with the lock held would never end.
    assert(!SoundQueueHeldByCaller(s));
    s->renderHoldCount.fetch_add(1);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kRenderHoldWaitSeconds);
    bool clear = true;
    while (s->renderCount.load() != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            clear = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2));
    }
    const VYStatus r = clear ? calls->setRateAndDirection(s->audioPrep, rate, forward) : kErrNotAvailableYet;
    s->renderHoldCount.fetch_sub(1);
    return r;
}

// ---- The lock ----

void AcquireSoundQueue3(Sound3Instance* s) {
    VYMLGrabMutex(s->queueMutex);
    if (s->queueDepth++ == 0) s->queueOwner.store(CallerMark());
}

void ReleaseSoundQueue3(Sound3Instance* s) {
    if (--s->queueDepth == 0) s->queueOwner.store(0);
    VYMLReturnMutex(s->queueMutex);
}

bool SoundQueueHeldByCaller(Sound3Instance* s) {
    return s->queueOwner.load() == CallerMark();
}

// ---- The list ----

void AddToEnd3(Sound3Instance* s, SoundQueueElement* e) {
    AcquireSoundQueue3(s);
    e->next = nullptr;
    auto* tail = static_cast<SoundQueueElement*>(s->queueHead);
    if (!tail) {
        s->queueHead = e;
    } else {
        while (tail->next)
            tail = tail->next;
        tail->next = e;
    }
    if (!s->inputCursor) s->inputCursor = e;
    if (!s->decodeCursor) s->decodeCursor = e;
    ReleaseSoundQueue3(s);
}

SoundQueueElement* RemoveFromFront3(Sound3Instance* s) {
    AcquireSoundQueue3(s);
    auto* head = static_cast<SoundQueueElement*>(s->queueHead);
    if (!head || !Finished(head)) {
        ReleaseSoundQueue3(s);
        return nullptr;
    }
    s->queueHead = head->next;
    if (s->inputCursor == head) s->inputCursor = head->next;
    if (s->decodeCursor == head) s->decodeCursor = head->next;
    head->next = nullptr;
    if (Handle chunk = head->chunk) {
        SoundChunkHeader* h = ChunkHeaderOf(chunk);
        if (h && h->useCount.load() < 1) {
            if (!h->loaded.load() && h->readStatus.load() == 0) CancelRead(s, h, chunk);
            ReleaseChunk(s, chunk, !s->dontPurge);
        }
        head->chunk = nullptr;
    }
    ReleaseSoundQueue3(s);
    return head;
}

void EmptyQueueElement3(Sound3Instance* s, SoundQueueElement* e) {
    Handle chunk = e->chunk;
    if (!chunk) return;
    e->chunk = nullptr;
    SoundChunkHeader* h = ChunkHeaderOf(chunk);
    if (!h) return;
    // An element not yet finished still holds its use of the chunk (a finished one gave it
    // back when its input and decoding ended), also when it was handed out part way.
    bool lastUser = false;
    if (!Finished(e)) lastUser = h->useCount.fetch_sub(1) - 1 <= 0;
    const SInt32 uses = h->useCount.load();
    if (!h->loaded.load() && uses <= 0) {
        CancelRead(s, h, chunk);
        ReleaseChunk(s, chunk, true);
    } else if (h->loaded.load() && uses <= 0 && (!h->kept.load() || Finished(e)) && s->absRate != 0) {
        ReleaseChunk(s, chunk, !s->dontPurge);
    } else if (lastUser) {
        ReleaseChunk(s, chunk, false);
    }
}

void EmptySndQueue3(Sound3Instance* s) {
    // The preparation's service pass takes its own lock before queueMutex: flushing it with
    // queueMutex held would deadlock against that pass.
    assert(!SoundQueueHeldByCaller(s));
    s->flushing.store(1);
    PrepFlush(s);
    const SInt64 oldQueued = s->queuedTrackTime;
    if (s->queueHead || s->queuedTrackTime || s->wrapPosition) FlushScheduledEvents(s, 0);
    AcquireSoundQueue3(s);
    s->inputCursor = nullptr;
    s->expectedNextSample = -1;
    s->queuedTrackTime = 0;
    s->wrapPosition = 0;
    s->currentEditIndex = 0;
    s->currentEditTrackEnd = 0;
    s->decodeCursor = nullptr;
    s->trackEndQueued = 0;
    auto* e = static_cast<SoundQueueElement*>(s->queueHead);
    s->queueHead = nullptr;
    while (e) {
        SoundQueueElement* next = e->next;
        EmptyQueueElement3(s, e);
        FreeElement(e);
        e = next;
    }
    ReleaseSoundQueue3(s);
    s->flushing.store(0);
    s->lastEmptyEditStart = s->lastEmptyEditEnd = 0;
    s->prevEmptyEditStart = s->prevEmptyEditEnd = 0;
    // Tweens a second behind the old queued time, or every one when nothing was queued.
    ReleaseBulkTweens(s, -1, oldQueued ? static_cast<SInt32>(oldQueued) : -1);
    SetupNextIdleTimeSound3Media(s);
}

// ---- Elements and markers ----

namespace {

// An element for `count` frames of the chunk from `offset` on, the chunk held for it; none
// (kErrMemFull) when it cannot be made.
VYStatus NewChunkElement(Sound3Instance* s, Handle chunk, SInt64 start, SInt32 offset, SInt32 count, Fixed editRate,
                      SInt32 trackStart, SInt32 trackEnd, SInt32 wrapMarker, SoundQueueElement** out) {
    *out = nullptr;
    SoundChunkHeader* h = ChunkHeaderOf(chunk);
    if (!h || offset < 0 || count < 0 || h->frameCount < 0 || offset > h->frameCount) return kErrParam;
    // Sound plays no edit that dwells or runs backwards in its media: the scheduling treats
    // those as empty, and nothing may divide by such a rate here.
    if (editRate <= 0) return kErrParam;
    count = std::min(count, h->frameCount - offset);

    if (h->useCount.fetch_add(1) == 0) {
        VYHLock(chunk);
        if (ComponentInstance owner = CacheOwner(s)) MediaCCPurgeChunkH(owner, chunk);
    }
    SoundQueueElement* e = NewElement(s);
    if (!e) {
        if (h->useCount.fetch_sub(1) == 1) ReleaseChunk(s, chunk, false);
        return kErrMemFull;
    }
    e->chunk = chunk;
    e->trackStart = trackStart;
    e->trackEnd = trackEnd;
    e->queuedOffset = offset;
    e->queuedCount = count;
    e->nextPass = wrapMarker != -1 ? 1 : 0;
    e->owner = s;
    e->start = start;
    e->sampleRate = static_cast<SInt32>(s->playbackFormat.mSampleRate);
    e->rate = editRate / 65536.0;
    if (!s->playingForward) e->flags |= kSQReverse;

    const AudioStreamBasicDescription& f = h->format;
    Ptr data = ChunkDataOf(chunk);
    if (IsLinearPCM(f)) {
        e->leadingSkip = 0;
        e->frameCount = static_cast<UInt32>(count);
        e->data = data + static_cast<std::ptrdiff_t>(offset) * f.mBytesPerPacket;
        e->packetCount = static_cast<UInt32>(count);
        e->byteCount = static_cast<UInt32>(count) * f.mBytesPerPacket;
    } else {
        e->leadingSkip = static_cast<UInt32>(offset);
        e->frameCount = static_cast<UInt32>(count);
        e->data = data;
        // The skipped frames would have played at the edit's rate: the chunk's first frame is
        // due that long before the played part (the event time, the overlap and the
        // preparation's stamp all add the skip back divided by the rate).
        e->start -= static_cast<SInt64>(offset / e->rate);
        if (h->packetTableOffset > 0) {
            e->packetDescriptions =
                reinterpret_cast<SonorelStreamPacketDescription*>(*chunk + h->packetTableOffset);
            e->packetCount = static_cast<UInt32>(h->packetCount);
        } else {
            e->packetCount = f.mBytesPerPacket ? h->byteSize / f.mBytesPerPacket : 0;
        }
        e->byteCount = h->byteSize;
    }
    *out = e;
    return kErrNone;
}

}  // namespace

VYStatus AddChunkToSoundQueue3(Handle* chunkIO, Boolean first, SInt64 start, SInt32 offset, SInt32 count,
                            Fixed editRate, Sound3Instance* s, SInt32 trackStart, SInt32 trackEnd,
                            SInt32 wrapMarker) {
    Handle chunk = chunkIO ? *chunkIO : nullptr;
    SoundQueueElement* e = nullptr;
    if (VYStatus err = NewChunkElement(s, chunk, start, offset, count, editRate, trackStart, trackEnd, wrapMarker, &e))
        return err;

    // Overlap with what is queued already.
    SInt64& expected = s->expectedNextSample;
    if (e->start < 0 && expected == -1) expected = 0;
    if (expected != -1) {
        const SInt64 played = e->start + static_cast<SInt64>(std::rint(e->leadingSkip / e->rate));
        if (expected > played) {
            const SInt64 n = std::lrint(e->rate * static_cast<double>(expected - e->start));
            const SInt64 total = static_cast<SInt64>(e->leadingSkip) + e->frameCount;
            if (n > total) {
                e->leadingSkip = static_cast<UInt32>(total);
                e->frameCount = 0;
            } else {
                e->leadingSkip = static_cast<UInt32>(n);
                e->frameCount = static_cast<UInt32>(total - n);
                expected = -1;
                if (n != 0) first = true;
            }
        } else {
            first = true;
            if (e->leadingSkip != 0 && e->start == expected) {
                e->frameCount += e->leadingSkip;
                e->leadingSkip = 0;
            }
            expected = -1;
        }
    }

    if (e->frameCount == 0) {
        e->inputState = e->decodeState = 0;
        EmptyQueueElement3(s, e);
        FreeElement(e);
        *chunkIO = nullptr;
        return kErrNone;
    }
    if (first) {
        e->flags |= kSQDiscontinuity;
        if (!e->nextPass) ScheduleEditRateChange(s, e);
    }
    if (!e->nextPass) ScheduleTweensForQueueEntry(s, e);
    AddToEnd3(s, e);
    return kErrNone;
}

VYStatus AddPrerollChunkToSoundQueue3(Handle* chunkIO, SInt64 start, Fixed editRate, Sound3Instance* s,
                                   SInt32 trackTime, SInt32 wrapMarker) {
    Handle chunk = chunkIO ? *chunkIO : nullptr;
    const SoundChunkHeader* h = ChunkHeaderOf(chunk);
    if (!h || h->frameCount <= 0 || IsLinearPCM(h->format)) return kErrParam;
    // Every frame of the chunk is decoded and dropped, so that the chunk's last frame is due
    // just before `start`: the decoder reaches the next chunk with its history in place.
    SoundQueueElement* e = nullptr;
    if (VYStatus err = NewChunkElement(s, chunk, start, h->frameCount, 0, editRate, trackTime, trackTime, wrapMarker, &e))
        return err;
    e->flags |= kSQDiscontinuity;
    AddToEnd3(s, e);
    return kErrNone;
}

VYStatus AddTaggedEntryToSoundQueue(Sound3Instance* s, SInt64 start, UInt32 flags, SInt32 trackStart,
                                 SInt32 trackEnd, SInt32 wrapMarker) {
    SoundQueueElement* e = NewElement(s);
    if (!e) return kErrMemFull;
    e->rate = 1.0;
    e->start = start;
    e->flags = flags;
    e->sampleRate = static_cast<SInt32>(s->playbackFormat.mSampleRate);
    e->nextPass = wrapMarker != -1 ? 1 : 0;
    e->owner = s;
    e->trackStart = trackStart;
    e->trackEnd = trackEnd;
    if ((flags & (kSQEditEnd | kSQTrackEnd)) && !e->nextPass) ScheduleEditRateChange(s, e);
    AddToEnd3(s, e);
    return kErrNone;
}

// ---- Reads ----

void MakeChunkScheduleRecord(Sound3Instance* s, SInt32 trackTime, DataHScheduleRecord* r) {
    *r = DataHScheduleRecord{};
    if (s->timeBase)
        GetTimeBaseTime(s->timeBase, s->movieTimeScale, &r->timeNeededBy);
    else
        r->timeNeededBy.scale = s->movieTimeScale;
    r->extendedID = FourCC("xtnd");
    r->extendedVers = 0;
    r->priority = 100 << 16;
    SInt64 value = 0;
    const bool forward = s->playingForward != 0;
    if (s->prerolling) {
        // No read-ahead while prerolling: a read needed before the threshold has no deadline.
        const bool early = forward ? trackTime < s->prerollThreshold : trackTime > s->prerollThreshold;
        if (early) {
            r->timeNeededBy.scale = -1;
            return;
        }
        r->timeNeededBy.value.hi = -1;
        r->timeNeededBy.value.lo = static_cast<UInt32>(-static_cast<SInt64>(trackTime));
        return;
    }
    if (forward)
        value = trackTime < s->readAheadOffset ? 0 : trackTime - s->readAheadOffset;
    else
        value = static_cast<SInt64>(trackTime) + s->readAheadOffset;
    r->timeNeededBy.value.hi = static_cast<SInt32>(value >> 32);
    r->timeNeededBy.value.lo = static_cast<UInt32>(value);
}

VYStatus ReadChunkDataAsync(Handle chunk, SInt32 trackTime, Sound3Instance* s) {
    SoundChunkHeader* h = ChunkHeaderOf(chunk);
    if (!h) return kErrParam;
    h->readStatus.store(0);
    const SInt32 index = h->dataHandlerIndex;
    ComponentInstance dh = nullptr;
    if (s->dataHandlers && index >= 0 &&
        static_cast<Size>(index + 1) * static_cast<Size>(sizeof(ComponentInstance)) <=
            GetHandleSize(s->dataHandlers))
        dh = reinterpret_cast<ComponentInstance*>(*s->dataHandlers)[index];
    VYStatus err = kErrParam;
    if (dh) {
        Ptr into = ChunkDataOf(chunk);
        const auto size = static_cast<SInt32>(h->byteSize);
        const wide offset{static_cast<SInt32>(h->fileOffset >> 32), static_cast<UInt32>(h->fileOffset)};
        DataHScheduleRecord record;
        DataHSchedulePtr schedule = nullptr;
        DataHCompletionUPP completion = nullptr;
        if (!s->synchronous) {
            MakeChunkScheduleRecord(s, trackTime, &record);
            schedule = &record;
            completion = ChunkReadCompletionRoutine3;
        }
        const auto refCon = reinterpret_cast<RefConType>(s);
        err = static_cast<VYStatus>(DataHScheduleData64(dh, into, &offset, size, refCon, schedule, completion));
        if (err != kErrNone && h->fileOffset >= 0 && h->fileOffset <= std::numeric_limits<SInt32>::max())
            err = static_cast<VYStatus>(DataHScheduleData(dh, into, static_cast<SInt32>(h->fileOffset), size,
                                                       refCon, schedule, completion));
        if (err == kErrNone && s->synchronous) h->loaded.store(1);
    }
    if (err != kErrNone) {
        h->readStatus.store(err);
        h->loaded.store(0);
    }
    return err;
}

void ChunkReadCompletionRoutine3(Ptr data, RefConType refCon, VYStatus status) {
    auto* s = reinterpret_cast<Sound3Instance*>(refCon);
    if (!data || !s) return;
    auto* h = reinterpret_cast<SoundChunkHeader*>(data - kSoundChunkHeaderBytes);
    const bool loaded = status == kErrNone;
    if (h->cancelExpected.load() && (status == kErrUserCanceled || status == kErrReadCancelled)) {
        h->cancelExpected.store(0);
        status = kErrNone;
    }
    h->readStatus.store(static_cast<SInt16>(status));
    const UInt8 kept = loaded && !s->prerolling ? s->loadingIntoRam.load() : 0;
    h->kept.store(kept);
    if (kept && h->handle && *h->handle)
        CallVYProgressProc(s->movie,
                           static_cast<SInt32>(GetHandleSize(h->handle)) - kSoundChunkProgressSlack);
    // Loaded goes last: once the queue sees it, it may release the chunk at once, so nothing
    // here touches the header after it.
    h->loaded.store(loaded ? 1 : 0);
    if (loaded) AudioPrepThreadWakeup();
}

VYStatus CurrentMediaQueuedData(Sound3Instance* s, SInt32* milliseconds) {
    if (!milliseconds) return kErrParam;
    const SInt64 now = s->trackTimeValue;
    SInt64 end = now;
    AcquireSoundQueue3(s);
    for (auto* e = static_cast<SoundQueueElement*>(s->queueHead); e; e = e->next) {
        const SoundChunkHeader* h = ChunkHeaderOf(e->chunk);
        if (e->trackEnd > now && h && h->loaded.load()) end = e->trackEnd;
    }
    ReleaseSoundQueue3(s);
    const SInt64 ahead = end - now;
    *milliseconds = s->movieTimeScale > 0 ? static_cast<SInt32>(ahead * 1000 / s->movieTimeScale) : 0;
    return kErrNone;
}

// ---- Hand-over ----

namespace {

// Whether the clock has passed the element: playing forward, its last frame; backward, its start.
bool PassedByClock(Sound3Instance* s, const SoundQueueElement* e) {
    if (!s->timeBase || e->sampleRate <= 0 || e->rate <= 0) return false;
    TimeRecord now{};
    GetTimeBaseStatus(s->timeBase, &now);
    ConvertTimeScale(&now, e->sampleRate);
    const SInt64 t = (static_cast<SInt64>(now.value.hi) << 32) | now.value.lo;
    if (s->playingForward)
        return static_cast<double>(t) >
               static_cast<double>(e->start) + (e->leadingSkip + e->frameCount) / e->rate;
    return t < e->start;
}

VYStatus Take(Sound3Instance* s, void* Sound3Instance::*cursor, SInt32 SoundQueueElement::*state,
                     SoundQueueElement** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (s->flushing.load()) return kErrNotAvailableYet;
    AcquireSoundQueue3(s);
    auto* e = static_cast<SoundQueueElement*>(s->*cursor);
    VYStatus r = kErrNone;
    if (s->synchronous) {
        // At the end of the track nothing is left to queue (a fill from there queued empty
        // elements, one per request, and the preparation never saw the end). Played backwards
        // the queued time counts back from the segment's end, and the end is the segment's
        // start (a fill from there started on the segment's last edit again, and its rate
        // changes landed inside the play).
        const bool forward = s->playingForward != 0;
        const bool atEnd =
            s->trackEndQueued ||
            (forward ? s->activeSegmentEnd > 0 && s->queuedTrackTime >= s->activeSegmentEnd
                     : s->activeSegmentEnd - s->queuedTrackTime <= std::max<SInt64>(s->activeSegmentStart, 0));
        if (!e && !atEnd) {
            // Nothing queued: queue more now, from the queued time (at least the active start).
            if (forward && s->activeSegmentStart > 0 && s->activeSegmentStart > s->queuedTrackTime)
                s->queuedTrackTime = s->activeSegmentStart;
            const SInt64 from = forward ? s->queuedTrackTime : s->activeSegmentEnd - s->queuedTrackTime;
            const VYStatus err = TrackTimeToSoundQueue3(static_cast<SInt32>(from), s->scheduleAheadTime, s);
            if (err != kErrNone) {
                ReleaseSoundQueue3(s);
                return err;
            }
            e = static_cast<SoundQueueElement*>(s->*cursor);
        }
        if (e) {
            if (SoundChunkHeader* h = ChunkHeaderOf(e->chunk); h && !h->loaded.load()) {
                if (ComponentInstance dh = ChunkDataHandler(s, h)) DataHFinishData(dh, nullptr, false);
                if (!h->loaded.load()) {
                    ReleaseSoundQueue3(s);
                    return kErrRead;
                }
            }
        }
    }
    if (!e) {
        r = kErrNotAvailableYet;
    } else if (e->nextPass) {
        r = kErrNotAvailableYet;
    } else if (e->chunk) {
        SoundChunkHeader* h = ChunkHeaderOf(e->chunk);
        if (!h || (!h->loaded.load() && h->readStatus.load() != 0)) {
            e->flags |= kSQNoData;  // missing or failed: plays as silence for its frames
        } else if (!h->loaded.load()) {
            // Still being read: wait for it unless the clock has passed the element.
            if (s->absRate == 0 || !PassedByClock(s, e)) {
                r = kErrNotAvailableYet;
            } else {
                CancelRead(s, h, e->chunk);
                e->flags |= kSQNoData;
            }
        }
    }
    if (r == kErrNone) {
        e->*state = 1;
        *out = e;
    }
    s->handOverDeferred = r == kErrNotAvailableYet ? 1 : 0;
    ReleaseSoundQueue3(s);
    return r;
}

VYStatus Done(Sound3Instance* s, void* Sound3Instance::*cursor, SInt32 SoundQueueElement::*state) {
    AcquireSoundQueue3(s);
    auto* e = static_cast<SoundQueueElement*>(s->*cursor);
    if (!e) {
        ReleaseSoundQueue3(s);
        return kErrNotAvailableYet;
    }
    e->*state = -1;
    s->*cursor = e->next;
    if (Finished(e))
        if (SoundChunkHeader* h = ChunkHeaderOf(e->chunk)) h->useCount.fetch_sub(1);
    ReleaseSoundQueue3(s);
    return kErrNone;
}

}  // namespace

VYStatus QueueTakeInput(Sound3Instance* s, SoundQueueElement** e) {
    return Take(s, &Sound3Instance::inputCursor, &SoundQueueElement::inputState, e);
}
VYStatus QueueTakeDecode(Sound3Instance* s, SoundQueueElement** e) {
    return Take(s, &Sound3Instance::decodeCursor, &SoundQueueElement::decodeState, e);
}
VYStatus QueueInputDone(Sound3Instance* s) {
    return Done(s, &Sound3Instance::inputCursor, &SoundQueueElement::inputState);
}
VYStatus QueueDecodeDone(Sound3Instance* s) {
    return Done(s, &Sound3Instance::decodeCursor, &SoundQueueElement::decodeState);
}

// ---- Small conversions ----

VYStatus AlignSampleToPacket(SInt32* sample, UInt32 framesPerPacket) {
    if (framesPerPacket == 0) return kErrNoSampleDescription;
    const SInt64 n = *sample;
    if (n >= 1) *sample = static_cast<SInt32>(n - ((n - 1) % framesPerPacket));
    return kErrNone;
}

VYStatus ChunkRequestSize(SInt32 size, UInt32 sampleCount, const AudioStreamBasicDescription& f, SInt32* total) {
    SInt64 extra = 0;
    // The descriptions start at the first 8-byte boundary after the data: up to 7 bytes more.
    if (size && (f.mBytesPerPacket == 0 || f.mFramesPerPacket == 0))
        extra = static_cast<SInt64>(sampleCount) * 16 + 4 + 8;
    const SInt64 want = static_cast<SInt64>(size) + extra;
    if (want > std::numeric_limits<SInt32>::max()) return kErrChunkTooLarge;
    *total = static_cast<SInt32>(want);
    return kErrNone;
}

UInt64 pcmSamplesToBytes(UInt64 frames, const AudioStreamBasicDescription& f) {
    if (f.mFramesPerPacket == 0) return 0;
    return frames / f.mFramesPerPacket * f.mBytesPerPacket;
}

}  // namespace sound3
