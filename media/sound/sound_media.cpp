// The sound media handler's frame: its selector table, registration and dispatch entry, the
// instance's life (Open, Close, Version, Target), handler init, movie completion, the active
// segment, play hints, data handlers, the 'smhd' header, balance and the small answers.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "host/atoms/atoms.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/sound_description.h"
#include "media/sound/sound_context.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"

namespace {

// The alternate handler chosen for the process: 0 until a process property asks for one.
std::atomic<OSType> gCachedAlternate{0};

// Returns the subtype of the handler to open instead of this one, or 0 for none. The cached choice
// is used straight away only when it is non-zero and the spot property is set; otherwise the
// alternate property is asked again, and the cache answers only if that query fails.
OSType ChooseAlternate() {
    UInt8 spot = 0;
    UInt32 actual = 0;
    if (VYGetProcessProperty(kVYProcessPropertyClass, kProcessPropertySoundSpot, 1, &actual, &spot) != kErrNone)
        spot = 0;
    const OSType cached = gCachedAlternate.load(std::memory_order_acquire);
    if (cached != 0 && spot != 0) return cached;
    UInt32 snda = 0;
    if (VYGetProcessProperty(kVYProcessPropertyClass, kProcessPropertySoundAlternate, 4, &actual, &snda) !=
        kErrNone)
        return cached;
    // Only bit 0 decides: a value of 3 chooses the classic handler, a value of 2 chooses none. A
    // result of 0 is stored too, which cancels an earlier choice.
    const OSType choice = (snda & 0x1) ? kClassicSoundHandlerSubType : 0;
    gCachedAlternate.store(choice, std::memory_order_release);
    return choice;
}

}  // namespace

// With the cache at 0, the next Open has to ask the process property again. Instances already open
// keep the handler they have.
void Sound3ResetCachedAlternateChoice() {
    gCachedAlternate.store(0, std::memory_order_release);
}

namespace sound3 {

// ---- Open, Close, Version, Target ----

VYStatus Open(S*, ComponentInstance self) {
    S* s = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &s)) return err;
    // With an alternate the instance becomes a mere shell: none of the fields below are set up,
    // and Close has to take its own short path. If the alternate cannot be opened, this handler
    // carries on and does the work itself.
    if (const OSType alternate = ChooseAlternate()) {
        s->overrideHandler = OpenDefaultComponent(kClassicSoundHandlerType, alternate);
        if (s->overrideHandler) return kErrNone;
        std::fputs("Vistrel: could not override Sound Media\n", stderr);
    }
    s->traceEnabled = isVYTraceEnabled() ? 1 : 0;
    if (s->traceEnabled)
        VYTraceEvent(kTraceObjectOpened, reinterpret_cast<RefConType>(s), kSound3TraceKind, 0, 0);
    s->self = self;
    s->target = self;
    // -1 means "none" in these four fields, since 0 is a real time. A negative activeSegmentStart
    // makes CalculateTrackActiveTimes3 do nothing, and a negative expectedNextSample switches off
    // the overlap test when the queue is trimmed.
    s->activeSegmentStart = -1;
    s->expectedNextSample = -1;
    s->resumeTrackTime = -1;
    s->prerollTime = -1;
    // Starts with one empty slot; SetDataHandler enlarges it when a higher index arrives.
    s->dataHandlers = NewHandleClear(static_cast<Size>(sizeof(ComponentInstance)));
    if (!s->dataHandlers) return MemErrorOr(kErrMemFull);
    s->queueMutex = VYMLCreateMutex();
    if (!s->queueMutex) return kErrMemFull;
    s->tweenMutex = VYMLCreateMutex();
    if (!s->tweenMutex) return kErrMemFull;
    s->playHints |= kPlayHintsStart;
    s->gainScale = 1.0f;
    s->lastSentGain = -1.0f;
    if (VYStatus err =
            OpenBaseComponent(self, kMediaHandlerComponentType, kBaseMediaHandlerSubType, &s->baseMedia))
        return err;
    s->target = self;
    MediaCCOKtoUsePools(s->target, 1);
    return kErrNone;
}

// Takes down in dependency order: the audio side first, then the tables and the queue, then the
// mutexes that guard them, then the base handler, and the globals last because s is gone after
// that.
VYStatus Close(S* s, ComponentInstance self) {
    if (!s) return kErrNone;
    // A shell owns nothing but the alternate handler and its globals.
    if (s->overrideHandler) {
        CloseComponent(s->overrideHandler);
        DisposeComponentGlobals(s, self);
        return kErrNone;
    }
    RemoveMoviePropertyListeners(s);
    UninitAudioPrepAndContext(s);
    DisposeInsert(s, s->audioInsert);
    s->audioInsert = nullptr;
    FreeSourceTables(s);
    ReleasePlaybackFormat(s);
    if (s->listeners) VYComponentPropertyListenerCollectionRelease(s->listeners);
    s->listeners = nullptr;
    // The idle manager is the host's, which may have gone already: no next idle time at Close.
    s->idleManager = nullptr;
    // An Open that failed early leaves no queue mutex, and then no queue was ever filled either.
    if (s->queueMutex) EmptySndQueue3(s);
    VYMLDestroyMutex(s->queueMutex);
    VYMLDestroyMutex(s->tweenMutex);
    DisposeHandle(s->dataHandlers);
    CloseComponent(s->baseMedia);
    if (s->traceEnabled)
        VYTraceEvent(kTraceObjectClosed, reinterpret_cast<RefConType>(s), kSound3TraceKind, 0, 0);
    DisposeComponentGlobals(s, self);
    return kErrNone;
}

VYStatus Version(S*) {
    return static_cast<VYStatus>(kSound3Version);
}

// Records the outermost component in s->target and passes it down to the base. Calls made through
// s->target, as in GetPlayBackAbility, can then be answered by a component layered on top of this
// one.
VYStatus Target(S* s, ComponentInstance target) {
    return PassTargetOn(s->self, s->baseMedia, &s->target, target);
}

// ---- Handler init and movie completion ----

VYStatus HandlerInit(S* s, Media media, Handle dataRef, OSType dataRefType) {
    const VYStatus r = MediaHandlerInit(s->baseMedia, media, dataRef, dataRefType);
    if (r != kErrNone) return r;
    // Every chunk handle starts with the sound queue's chunk header.
    MediaCCSetChunkHeaderSize(s->baseMedia, kSoundChunkHeaderBytes, nullptr, reinterpret_cast<RefConType>(s));
    return r;
}

// Takes the movie's identity and state from a record of big-endian fields, resets gain and pan,
// and then lets the base see the same record. The base's result is returned, but the segment is
// set up even when that result is an error.
VYStatus GetMovieComplete(S* s, const UInt8* record) {
    if (!record) return kErrParam;
    s->movie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    s->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    s->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    s->movieTimeScale = static_cast<SInt32>(LoadBE32(record + kMCMovieTimeScale));
    s->mediaTimeScale = static_cast<SInt32>(LoadBE32(record + kMCMediaTimeScale));
    s->timeBase = VYTimeBaseFromToken(LoadBE32(record + kMCTimeBase));
    // A provisional end, the whole track; FixSoundTrackOffsetDuration3 below replaces it with the
    // track's real active segment.
    s->activeSegmentEnd = static_cast<SInt32>(LoadBE32(record + kMCTrackDuration));
    s->inputMap = nullptr;  // the host hands the input map over through MediaTrackInputMapChanged
    // The schedule-ahead time in movie time: asked of the handler itself, so a target's or
    // the queue's answer counts.
    SInt32 milliseconds = 0;
    if (MediaGetScheduleAheadTime(s->self, &milliseconds) != kErrNone) milliseconds = 0;
    // Multiplied in 64 bits so that long times do not overflow: 500 ms at a time scale of 600
    // gives 500 * 600 / 1000 = 300. A time scale of 0 or less gives 0.
    const SInt64 ahead = s->movieTimeScale > 0 ? SInt64{milliseconds} * s->movieTimeScale / 1000 : 0;
    s->scheduleAheadTime = static_cast<SInt32>(ahead);
    s->scheduleAheadTimeBase = s->scheduleAheadTime;
    const Fixed rate = static_cast<Fixed>(LoadBE32(record + kMCEffectiveRate));
    s->effectiveRate = rate;
    // INT32_MIN has no positive counterpart in 32 bits, so it becomes INT32_MAX instead of
    // overflowing.
    s->absRate = rate < 0 ? (rate == INT32_MIN ? INT32_MAX : -rate) : rate;
    // 16.16 fixed point to floating point: 0x20000 gives 2.0. A stopped movie gets 1.0, so
    // queueRate is never 0 here.
    s->queueRate = s->absRate ? s->absRate / 65536.0 : 1.0;
    // A rate of 0 counts as forward.
    s->playingForward = rate >= 0 ? 1 : 0;
    s->lastSentPan = 0.0f;
    s->gainScale = 1.0f;
    s->lastSentGain = -1.0f;
    s->volume = static_cast<SInt16>(LoadBE16(record + kMCVolume));
    s->enabled = s->track && GetTrackEnabled(s->track) ? 1 : 0;
    s->layoutCheckPending = 1;
    const VYStatus r = MediaGetMovieComplete(s->baseMedia, record);
    // The track's active segment (the whole track unless one is set) is where the queue plays.
    FixSoundTrackOffsetDuration3(s);
    return r;
}

// ---- Active segment ----

void CalculateTrackActiveTimes3(S* s) {
    // The window is widened by the schedule-ahead time on the side where playback enters. For a
    // segment of 1000 to 5000 and 300 ahead it is 700 to 5000 going forward and 1000 to 5300 going
    // backward. A negative start means no segment, and the old window stays.
    if (s->activeSegmentStart < 0) return;
    if (s->playingForward) {
        s->activeWindowStart = s->activeSegmentStart - s->scheduleAheadTime;
        s->activeWindowEnd = s->activeSegmentEnd;
    } else {
        s->activeWindowStart = s->activeSegmentStart;
        s->activeWindowEnd = s->activeSegmentEnd + s->scheduleAheadTime;
    }
}

namespace {

// Where the element's first played frame starts, and where the next element should begin.
SInt64 EffectiveStart(const SoundQueueElement* e) {
    // The skipped frames are turned into time by the element's rate and rounded toward zero: start
    // 1000, skip 441 and rate 2 give 1220. Callers check that the rate is above 0 first.
    return e->start + static_cast<SInt64>(e->leadingSkip / e->rate);
}
// frameCount does not include the skipped frames, so both are added: start 1000, skip 100, count
// 400 and rate 2 give 1250.
SInt64 PlayedEnd(const SoundQueueElement* e) {
    return e->start + static_cast<SInt64>((static_cast<double>(e->leadingSkip) + e->frameCount) / e->rate);
}

// Cuts the queue down to what still lies inside the new active segment. Returns true when an
// element already with the preparation lies outside it, so the whole queue must go.
bool TrimQueueToSegment(S* s) {
    // Stays raised while elements are drained and the list is cut, and drops only after the queue
    // lock is released.
    s->flushing.store(1);
    while (SoundQueueElement* e = RemoveFromFront3(s))
        FreeQueueElement(e);
    AcquireSoundQueue3(s);
    // The queue's position is forgotten and then rebuilt by the walk below from the elements that
    // are kept, so filling goes on right behind the last of them.
    s->queuedTrackTime = 0;
    s->wrapPosition = 0;
    s->currentEditIndex = 0;
    s->currentEditTrackEnd = 0;
    s->resumeTrackTime = -1;
    s->expectedNextSample = -1;
    bool emptyAll = false;
    SoundQueueElement* kept = nullptr;  // the last element kept
    SoundQueueElement* cut = nullptr;   // the first element cut, with all after it
    for (auto* e = static_cast<SoundQueueElement*>(s->queueHead); e; e = e->next) {
        // An element that ends exactly at the segment's end also counts as outside: with a segment
        // of 0 to 5000, one that runs from 4000 to 5000 is cut. Elements queued for the next pass
        // never stay.
        const bool outside =
            e->nextPass || e->trackStart < s->activeSegmentStart || e->trackEnd >= s->activeSegmentEnd;
        // An element in preparation or decoding is not unlinked singly. Inside the segment it is
        // kept without the further tests; outside it, the walk ends and the caller empties the
        // queue.
        if (e->inputState != 0 || e->decodeState != 0) {
            if (outside) {
                emptyAll = true;
                break;
            }
        } else {
            // True for the last element but one when the final one carries an end marker. Both are
            // then cut, because the marker belongs to the old segment's end.
            const bool markerLast =
                e->next && !e->next->next && (e->next->flags & (kSQEditEnd | kSQTrackEnd));
            // Starts before the end of the element kept ahead of it, in track time.
            const bool behind = e->trackStart < s->queuedTrackTime;
            // The same question in sample time: the previous element's frames run past this one's
            // first played frame. It needs a known previous end, hence the test for -1.
            const bool overlapped =
                s->expectedNextSample >= 0 && e->rate > 0 && s->expectedNextSample > EffectiveStart(e);
            if (outside || behind || overlapped || markerLast) {
                cut = e;
                break;
            }
        }
        kept = e;
        // Both positions follow the last kept element and serve as the limits the next one is
        // tested against.
        s->queuedTrackTime = e->trackEnd;
        if (e->rate > 0) s->expectedNextSample = PlayedEnd(e);
    }
    // With emptyAll the list is left whole, since the caller is going to empty it in one go.
    if (cut && !emptyAll) {
        if (kept)
            kept->next = nullptr;
        else
            s->queueHead = nullptr;
        // The cursors must let go of the cut elements before these are freed, or they would point
        // at released memory.
        for (auto* e = cut; e; e = e->next) {
            if (s->inputCursor == e) s->inputCursor = nullptr;
            if (s->decodeCursor == e) s->decodeCursor = nullptr;
        }
        while (cut) {
            // Read before the element is freed, as its link goes with it.
            SoundQueueElement* next = cut->next;
            EmptyQueueElement3(s, cut);
            FreeQueueElement(cut);
            cut = next;
        }
    }
    ReleaseSoundQueue3(s);
    s->flushing.store(0);
    return emptyAll;
}

}  // namespace

// Reads the active segment from the track, stores it and brings the window, the queue and the next
// idle time into line with it. It is the common path for movie completion, segment changes and a
// new media time scale.
void FixSoundTrackOffsetDuration3(S* s) {
    TimeValue64 start = -1, duration = 0;
    if (s->track) GetTrackActiveSegment(s->track, &start, &duration);
    // The host answers the whole track as start -1 with the track's duration: that is the
    // segment from 0. No duration is no segment.
    if (start < 0 && duration > 0) start = 0;
    // A start of -1 with an end of 0 stands for no segment. Otherwise the end is start plus
    // duration: 1000 and 4000 give 1000 to 5000.
    SInt32 newStart = -1, newEnd = 0;
    if (duration > 0) {
        newStart = static_cast<SInt32>(start);
        newEnd = static_cast<SInt32>(start + duration);
    }
    // Must be worked out before the new values are stored; afterwards the two would always be
    // equal.
    const bool changed = newStart != s->activeSegmentStart || newEnd != s->activeSegmentEnd;
    s->activeSegmentStart = newStart;
    s->activeSegmentEnd = newEnd;
    // No segment means nothing to play, so a queue built for an earlier segment is emptied. If
    // there was none before either, just the idle time is set.
    if (newStart < 0) {
        if (changed)
            EmptySndQueue3(s);
        else
            SetupNextIdleTimeSound3Media(s);
        return;
    }
    // Done even for an unchanged segment, because the direction or the schedule-ahead time may be
    // new.
    CalculateTrackActiveTimes3(s);
    // Trimming touches the queue only when the segment changed. It returns true when an element in
    // preparation fell outside, and then everything goes.
    if (changed && TrimQueueToSegment(s)) {
        EmptySndQueue3(s);
        return;
    }
    SetupNextIdleTimeSound3Media(s);
}

// The times passed in are not used: the segment is read from the track itself, so it must already
// be set there.
VYStatus SetActiveSegment(S* s, TimeValue, TimeValue) {
    FixSoundTrackOffsetDuration3(s);
    return kErrNone;
}

VYStatus MediaTimeScaleChanged(S* s, VYTimeScale scale) {
    s->mediaTimeScale = scale;
    FixSoundTrackOffsetDuration3(s);
    return kErrNone;
}

// ---- Play hints, data handlers ----

VYStatus SetPlayHints(S* s, SInt32 hints, SInt32 mask) {
    const auto h = static_cast<UInt32>(hints), m = static_cast<UInt32>(mask);
    // Bits outside the mask keep their value. Old hints 0x5 with hints 0x2 and mask 0x6 give 0x1 |
    // 0x2 = 0x3, so loopingForward becomes 1 and dontPurge 0.
    s->playHints = (s->playHints & ~m) | (h & m);
    s->loopingForward = (s->playHints & 0x2) && !(s->playHints & 0x200) ? 1 : 0;
    s->dontPurge = (s->playHints & 0x4) ? 1 : 0;
    // The base gets the hints and the mask as they came, not the merged result, and merges them
    // into its own.
    MediaSetPlayHints(s->baseMedia, hints, mask);
    return kErrNone;
}

// Indexes count from 1 and slot index - 1 holds the handler. If the table cannot be enlarged the
// handler is not stored here, but the base is still told.
VYStatus SetDataHandler(S* s, SInt16 index, ComponentInstance handler) {
    bool stored = index >= 1 && s->dataHandlers;
    if (stored) {
        const Size need = static_cast<Size>(index) * static_cast<Size>(sizeof(ComponentInstance));
        const Size have = GetHandleSize(s->dataHandlers);
        if (have < need) {
            if (VYSetHandleSize(s->dataHandlers, need) != kErrNone) {
                stored = false;
            } else {
                // New slots must read as "no handler". With 8-byte instances, index 3 needs 24
                // bytes; if there were 8, the 16 bytes behind them are cleared, including slot 2,
                // which nobody has set yet.
                std::memset(*s->dataHandlers + have, 0, static_cast<size_t>(need - have));
            }
        }
    }
    if (stored) {
        if (handler) {
            const UInt8 on = 1;
            VYSetComponentProperty(handler, kDataHandlerPropertyClass, kDataHandlerPropertyEOFIsError, 1,
                                   &on);
        }
        // The handle is dereferenced afresh here because resizing may have moved its block.
        std::memcpy(*s->dataHandlers + (index - 1) * static_cast<Size>(sizeof(ComponentInstance)), &handler,
                    sizeof handler);
    }
    MediaSetDataHandler(s->baseMedia, index, handler);
    s->spanStale = 1;
    // Reads still pending went to the handler this one replaces: they are made again.
    if (!s->synchronous && handler && s->queueMutex) {
        AcquireSoundQueue3(s);
        for (auto* e = static_cast<SoundQueueElement*>(s->queueHead); e; e = e->next) {
            SoundChunkHeader* h = ChunkHeaderOf(e->chunk);
            // Picks chunks that are neither loaded nor failed and that belong to this handler; the
            // chunk's index counts from 0, so it is compared with index - 1. The queue lock keeps
            // the list still meanwhile.
            if (h && !h->loaded.load() && h->readStatus.load() == 0 && h->dataHandlerIndex == index - 1 &&
                !e->nextPass)
                ReadChunkDataAsync(e->chunk, e->trackStart, s);
        }
        ReleaseSoundQueue3(s);
    }
    return kErrNone;
}

// ---- Playback ability ----

VYStatus GetPlayBackAbility(S* s, UInt32* ability) {
    if (!ability) return kErrParam;
    *ability = 0;
    SInt32 count = 0;
    if (VYStatus r = MediaGetSampleCount(s->target, &count)) return r;
    Handle description = NewHandle(4);
    if (!description) return kErrMemFull;
    VYStatus r = MediaGetSampleDescription(s->target, 1, description);
    AudioStreamBasicDescription asbd{};
    if (r == kErrNone) {
        UInt32 size = sizeof asbd;
        r = VYConvertSoundDescription(&description, &asbd, kSoundDescriptionKind, kStreamDescriptionKind,
                                      sizeof(Handle), &size);
    }
    // Released before the result is looked at, so the error path frees it too.
    DisposeHandle(description);
    if (r != kErrNone) return r;
    constexpr double kFullRate = 22254.54546;
    // Rates up to kFullRate give 1.0, higher ones proportionally less: 44100 gives about 0.5046,
    // which is 33072 in 16.16.
    double share = asbd.mSampleRate <= kFullRate ? 1.0 : kFullRate / asbd.mSampleRate;
    // Mono and stereo cost nothing extra. Beyond that the share is divided by the whole pairs of
    // channels: 6 channels divide it by 3, and 5 channels by 2.
    if (asbd.mChannelsPerFrame > 2) share /= static_cast<double>(asbd.mChannelsPerFrame / 2);
    *ability = static_cast<UInt32>(share * 65536.0 + 0.5);
    return kErrNone;
}

// ---- Informational selectors ----

VYStatus GetName(S* s, StringPtr name, SInt32, SInt32* actualLanguage) {
    if (!name) return kErrParam;
    if (actualLanguage) {
        // The caller's name buffer serves as scratch space: string 1 holds the language as decimal
        // digits and is parsed from there, and then string 2, the name, overwrites it. As a Pascal
        // string, name[0] is its length.
        if (VYStatus err = GetComponentIndString(s->self, name, kSound3StringListID, 1)) return err;
        SInt32 n = 0;
        for (int i = 1; i <= name[0] && name[i] >= '0' && name[i] <= '9'; ++i)
            n = n * 10 + (name[i] - '0');
        *actualLanguage = n;
    }
    return GetComponentIndString(s->self, name, kSound3StringListID, 2);
}

VYStatus HasCharacteristic(S*, OSType characteristic, Boolean* has) {
    if (!has) return kErrParam;
    *has = characteristic == kEarsCharacteristic;
    return kErrNone;
}

VYStatus GetPrivateInfo(S* s, OSType which, SInt32 index, void* out) {
    // Answered here with a single byte, so the caller's buffer needs no more than that; other
    // kinds are left to the base.
    if (which == kPrivateInfoAlsy) {
        if (!out) return kErrParam;
        *static_cast<UInt8*>(out) = 1;
        return kErrNone;
    }
    return MediaGetPrivateInfo(s->baseMedia, which, index, out);
}

VYStatus GetPublicInfo(S* s, OSType which, void* data, Size* ioSize) {
    return MediaGetPublicInfo(s->baseMedia, which, data, ioSize);
}

VYStatus GetStatus(S* s, VYStatus* status) {
    if (!status) return kErrParam;
    *status = s->status;
    return kErrNone;
}

// The media time scale is units per second, so this is one second of media whatever the scale.
VYStatus GetPreRollTime(S* s, TimeValue* time) {
    if (!time) return kErrParam;
    *time = s->mediaTimeScale;
    return kErrNone;
}

VYStatus GetIdleManager(S* s, IdleManager* manager) {
    if (!manager) return kErrParam;
    *manager = s->idleManager;
    return kErrNone;
}

VYStatus SetIdleManager(S* s, IdleManager manager) {
    // Null is accepted and simply detaches the manager; no idle time is worked out then.
    s->idleManager = manager;
    if (manager) SetupNextIdleTimeSound3Media(s);
    return kErrNone;
}

VYStatus GetPerformanceStats(S*, void*) {
    return kErrPropertyNotifyUnsupported;
}
VYStatus SetPerformanceStats(S*, void*) {
    return kErrPropertyNotifyUnsupported;
}

// ---- The 'smhd' header ----

namespace {

// The whole atom: 8 bytes of size and type, 4 of version and flags, 2 of balance and 2 reserved.
// The reader sees just the 8 bytes after the size and type.
constexpr size_t kSoundMediaInfoSize = 16;

VYStatus ReadSoundMediaInfo(AtomReader* r, RefConType refCon) {
    auto* s = reinterpret_cast<S*>(refCon);
    const uint8_t* p = nullptr;
    if (VYStatus err = GetLockedFixedSizeAtom(r, 8, &p)) return err;
    // Offset 4 in the body is the same field that PutMediaInfoAtom writes at offset 12 of the
    // whole atom.
    s->balance = static_cast<SInt16>(LoadBE16(p + 4));
    return p[0] != 0 ? kErrBadPublicMovieAtom : kErrNone;
}

}  // namespace

VYStatus GetMediaInfoAtom(S* s, AtomReader* reader) {
    if (!reader) return kErrParam;
    // Hooks this handler's reader for one atom type into the base's walk over the media
    // information; the instance travels as the refCon.
    const AtomListRecord record{kSoundMediaInfoType, kAtomListRecordActive | kAtomListFirstOnly,
                                ReadSoundMediaInfo, reinterpret_cast<RefConType>(s)};
    return MediaGetMediaInfoAtomList(s->baseMedia, reader, 1, &record);
}

VYStatus PutMediaInfoAtom(S* s, AtomWriter* writer, SInt32 flags) {
    if (!writer) return kErrParam;
    // The enclosing atom is opened here and its size patched at the very end, so that it covers
    // both the sound header and whatever the base writes after it.
    AtomMark minf;
    if (VYStatus err = PutAtomSizeID(writer, &minf, FourCC("minf"))) return err;
    Ptr where = nullptr;
    if (VYStatus err = MakeRoom(writer, kSoundMediaInfoSize, &where)) return err;
    auto* p = reinterpret_cast<uint8_t*>(where);
    // Clearing first leaves version, flags and the reserved field at 0, and the reader accepts
    // version 0 only.
    std::memset(p, 0, kSoundMediaInfoSize);
    StoreBE32(p, kSoundMediaInfoSize);
    StoreBE32(p + 4, kSoundMediaInfoType);
    StoreBE16(p + 12, static_cast<uint16_t>(s->balance));
    if (VYStatus err = AdvanceAtomWriter(writer, kSoundMediaInfoSize)) return err;
    if (VYStatus r = MediaPutMediaInfoAtom(s->baseMedia, writer, flags)) return r;
    return PatchAtomSize(writer, minf);
}

// ---- Balance ----

void UpdateBalance(S* s) {
    const SInt16 effective = s->useSourceBalance ? s->sourceBalance : s->balance;
    // The pan goes to the audio context with the mix settings; it is kept until then.
    SetTrackPan(s, static_cast<Float32>(effective * 0.0078125));
    // Listeners are registered under the media, so without one there is no object to name in the
    // notice.
    if (s->media && s->listeners)
        VYComponentPropertyListenerCollectionNotifyListeners(
            s->listeners, reinterpret_cast<ComponentInstance>(s->media), kAudioPropertyClass,
            kAudioPropertyBalance, nullptr, 0);
}

// Takes -128 to 128. An equal value returns before the media's seed is bumped, so it does not
// count as an edit. While a source balance is in use the new value is stored, but the pan stays
// with the source.
VYStatus SetSoundBalance(S* s, SInt16 balance) {
    if (balance < -128 || balance > 128) return kErrParam;
    if (balance == s->balance) return kErrNone;
    if (s->media) BumpMediaSeed(s->media);
    s->balance = balance;
    UpdateBalance(s);
    return kErrNone;
}

// Gives the track's own balance, even while a source's balance is the one being heard.
VYStatus GetSoundBalance(S* s, SInt16* balance) {
    if (!balance) return kErrParam;
    *balance = s->balance;
    return kErrNone;
}

}  // namespace sound3

// ---- The table ----

namespace {

using namespace sound3;

// clang-format off
constexpr SelectorEntry kSound3Selectors[] = {
    // Of the property routines (-15 .. -11), those of the queue's own class; the rest go to the base.
    ROW(ComponentRemoveComponentPropertyListener, RemoveComponentPropertyListener),
    ROW(ComponentAddComponentPropertyListener, AddComponentPropertyListener),
    ROW(ComponentSetComponentProperty, SetComponentProperty),
    ROW(ComponentGetComponentProperty, GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, GetComponentPropertyInfo),
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x0xx
    ROW(MediaHandlerInit, HandlerInit),
    ROW(MediaMoviesTask, Sound3MoviesTask),
    ROW(MediaPreRoll, PreRoll),
    ROW(MediaEnable, Enable),
    ROW(MediaTimeChanged, TimeChanged),
    ROW(MediaRateChanged, RateChanged),
    ROW(MediaSetVolume, SetVolume),
    ROW(MediaLoadIntoRam, LoadIntoRam),
    ROW(MediaLoadIntoRamComplete, LoadIntoRamComplete),
    ROW(MediaAddSampleReference, AddSampleReference),
    ROW(MediaGetMediaInfoAtom, GetMediaInfoAtom),
    ROW(MediaPutMediaInfoAtom, PutMediaInfoAtom),
    ROW(MediaMediaTimeScaleChanged, MediaTimeScaleChanged),
    ROW(MediaTrackEditedAtTime, TrackEditedAtTime),
    ROW(MediaGetMovieComplete, GetMovieComplete),
    ROW(MediaGetPreRollTime, GetPreRollTime),
    ROW(MediaGetStatus, GetStatus),
    ROW(MediaMovieTimeScaleChanged, MovieTimeScaleChanged),
    ROW(MediaCompareForCopy, CompareForCopy),
    ROW(MediaCopySettingsFromComponent, CopySettingsFromComponent),
    ROW(MediaGetPlayBackAbility, GetPlayBackAbility),
    ROW(MediaSetActiveSegment, SetActiveSegment),
    ROW(MediaGetCurrentSampleTrackTime, GetCurrentSampleTrackTime),
    ROW(MediaPreRollComplete, PreRollComplete),
    ROW(MediaSetPlayHints, SetPlayHints),
    ROW(MediaGetPreferredChunkSize, GetPreferredChunkSize),
    ROW(MediaAddSampleReferencesS, AddSampleReferencesS),
    ROW(MediaGetScheduleAheadTime, GetScheduleAheadTime),
    ROW(MediaTrackInputMapChanged, TrackInputMapChanged),
    ROW(MediaReferencesChanged, ReferencesChanged),
    ACCEPT(MediaSetSoundLocalization),
    ROW(MediaGetPrivateInfo, GetPrivateInfo),
    ROW(MediaGetIdleManager, GetIdleManager),
    ROW(MediaSetIdleManager, SetIdleManager),
    ROW(MediaSetParentAudioContext, SetParentAudioContext),
    ROW(MediaGetAudioContext, GetAudioContext),
    // 0x1xx
    ROW(SoundMediaGetPerformanceStats, GetPerformanceStats),
    ROW(SoundMediaSetPerformanceStats, SetPerformanceStats),
    // 0x2xx
    ROW(MediaSetDataHandler, SetDataHandler),
    // 0x3xx
    ROW(MediaSTMediaTimeToSampleNum, STMediaTimeToSampleNum),
    ROW(MediaSTAddSampleDescription, STAddSampleDescription),
    ROW(MediaSTSetSampleDescription, STSetSampleDescription),
    ROW(MediaSTGetSampleQuanta, STGetSampleQuanta),
    ROW(MediaSTAddSampleReferencesS64, STAddSampleReferencesS64),
    ROW(MediaSTGetSampleReferencesS64, STGetSampleReferencesS64),
    ROW(MediaSTAdjustSizeOfSamples, STAdjustSizeOfSamples),
    ROW(MediaSTGetSizeOfSamples64, STGetSizeOfSamples64),
    ROW(MediaSTGetSampleQuantaAdjustment, STGetSampleQuantaAdjustment),
    ROW(MediaSTCopyMutableSampleTable, STCopyMutableSampleTable),
    ROW(MediaSTAddSampleTable, STAddSampleTable),
    ROW(MediaSTGetSampleReusePolicy, STGetSampleReusePolicy),
    ROW(MediaSTSampleDescriptionValidate, STSampleDescriptionValidate),
    // 0x4xx
    ROW(MediaCCGetChunkCacheHandle, CCGetChunkCacheHandle),
    // 0x5xx
    ROW(MediaSetSoundBalance, SetSoundBalance),
    ROW(MediaGetSoundBalance, GetSoundBalance),
    ROW(MediaHasCharacteristic, HasCharacteristic),
    ROW(MediaGetName, GetName),
    ROW(MediaSetNonPrimarySourceData, SetNonPrimarySourceData),
    ROW(MediaSetSoundOutputComponent, SetSoundOutputComponent),
    ROW(MediaGetSoundOutputComponent, GetSoundOutputComponent),
    ROW(MediaQueueNonPrimarySourceData, QueueNonPrimarySourceData),
    ROW(MediaFlushNonPrimarySourceData, FlushNonPrimarySourceData),
    ROW(MediaCurrentMediaQueuedData, CurrentMediaQueuedData),
    ROW(MediaGetEffectiveVolume, GetEffectiveVolume),
    ROW(MediaGetSoundLevelMeteringEnabled, GetSoundLevelMeteringEnabled),
    ROW(MediaSetSoundLevelMeteringEnabled, SetSoundLevelMeteringEnabled),
    ROW(MediaGetSoundLevelMeterInfo, GetSoundLevelMeterInfo),
    ROW(MediaGetEffectiveSoundBalance, GetEffectiveSoundBalance),
    ROW(MediaGetSoundEqualizerBands, GetSoundEqualizerBands),
    ROW(MediaSetSoundEqualizerBands, SetSoundEqualizerBands),
    ROW(MediaGetSoundEqualizerBandLevels, GetSoundEqualizerBandLevels),
    ROW(MediaSetSoundBassAndTreble, SetSoundBassAndTreble),
    ROW(MediaGetSoundBassAndTreble, GetSoundBassAndTreble),
    ROW(MediaTimeBaseChanged, TimeBaseChanged),
    ROW(MediaGetPublicInfo, GetPublicInfo),
};
// clang-format on

// Six ranges of selectors, each as long as its last listed selector needs.
constexpr SelectorRange kSound3Ranges[] = {{0x67}, {0x05}, {0x04}, {0x4c}, {0x06}, {0x66}};
// The 15 reaches down to the lowest standard selector listed, -15. Together with the ranges it
// must be kept in step with the rows: a row added beyond its range needs a longer range.
constexpr SelectorTable kSound3Table{kSound3Selectors, 15, kSound3Ranges};

// The order counts: GetName asks for string 1 as the language number and string 2 as the name,
// counting from 1.
constexpr const char* kSound3Strings[] = {"0", "Sound"};
constexpr ComponentStringListSpec kSound3StringLists[] = {{kSound3StringListID, kSound3Strings}};

}  // namespace

// Constant-initialized, so it is complete before any constructor of a static object runs. The
// entry is the dispatch function below, not the bare table, because that function does its own
// work before each call.
constinit const ComponentRegistration kSoundMediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, FourCC("soun"), kVistrelManufacturer, 0, 0},
    .entry = Sound3ComponentDispatch,
    .name = "Sound Media Handler",
    .info = "Plays sound tracks through the host's audio contexts",
    .version = kSound3Version,
    .stringLists = kSound3StringLists,
    .sourceFolder = "media/sound",
};

namespace {

// The queries that read the sample table and change nothing in it (nor anything the size query
// keeps): every other call forgets the chunk the size query last sized.
constexpr SInt16 kTableReadingSelectors[] = {
    kMediaSTGetSizeOfSamples64Select,     kMediaSTSampleNumToDisplayTimeSelect,
    kMediaSTSampleNumToDecodeTimeSelect,  kMediaSTSampleNumToChunkInfoSelect,
    kMediaSTChunkNumToChunkInfoSelect,    kMediaSTGetChunkOffset64SizeSelect,
    kMediaSTGetSampleDescriptionSelect,   kMediaSTGetSampleCountSelect,
    kMediaSTGetNumChunksSelect,           kMediaSTNumSyncSamplesSelect,
    kMediaSTSampleNumToSyncSamplesSelect,
};

// A selector missing from the list merely costs a fresh sizing. One listed although it changes the
// table would leave an outdated chunk size in use.
bool ReadsTheTableOnly(SInt16 selector) {
    for (SInt16 s : kTableReadingSelectors)
        if (s == selector) return true;
    return false;
}

}  // namespace

VYStatus Sound3ComponentDispatch(ComponentParameters* params, void* storage) {
    // A forwarding shell passes every call but Open and Close to the alternate handler.
    auto* s = static_cast<Sound3Instance*>(storage);
    // Cleared before the call runs, so that the call itself and everything after it sees no chunk
    // size from before a possible change.
    if (s && params && !ReadsTheTableOnly(params->what))
        s->sizedChunk.valid.store(0, std::memory_order_relaxed);
    // Open and Close must stay with this handler, since they create and release the shell and the
    // alternate inside it.
    if (s && s->overrideHandler && params->what != kComponentOpenSelect &&
        params->what != kComponentCloseSelect)
        return DelegateComponentCall(params, s->overrideHandler);
    // The table is looked up with the base handler's field at hand, which is where selectors
    // without a row are passed on.
    return DispatchFromTable<kSound3Table, &Sound3Instance::baseMedia>(params, storage);
}
