// The tune player's selector table, its open and close, the header and note-channel set-up, queueing,
// stopping, volume, mixes, balance, preroll, state and status: every routine under the instance lock.
#include "music/tuneplayer/tune_player.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/music_glue.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies_entry.h"
#include "music/common/event_walker.h"
#include "music/common/music_events.h"
#include "music/tuneplayer/tune_player_component.h"

namespace music {

namespace {

// Carries out the tune player's calls, and holds the helpers through which the engine reaches the
// note channels. A call arrives through the selector table at a Tune_ routine, which takes the
// lock with Hold for as long as it uses the shared state. Routines that replace or stop what plays
// cancel the time callback before taking the lock, because the callback takes the same lock. A
// header or a list of note channels sets up the parts, the event queue and the latencies, and
// Uninitialize takes them down. Queueing a tune fills a slot, queues its start and arms the
// callback, after which the engine carries on.
struct Hold {
    explicit Hold(TunePlayer& tp) : lock(tp.lock) { VYMLGrabMutex(lock); }
    ~Hold() { VYMLReturnMutex(lock); }
    VYMLMutex lock;
};

// ---- Reset ----

void FreeParts(TunePlayer& tp) {
    // The owners hold indexes into the part records, so they are cleared together with them.
    if (tp.parts) DisposePtr(reinterpret_cast<Ptr>(tp.parts));
    tp.parts = nullptr;
    if (tp.partMap) DisposePtr(reinterpret_cast<Ptr>(tp.partMap));
    tp.partMap = nullptr;
    tp.partCount = 0;
    std::fill(std::begin(tp.shared), std::end(tp.shared), 0);
    std::fill(std::begin(tp.owners), std::end(tp.owners), 0);
}

void FreeInstrumentCopies(TunePlayer& tp) {
    for (int32_t i = 0; i < tp.instrumentCopyCount; ++i)
        DisposePtr(tp.instrumentCopies[i]);
    if (tp.instrumentCopies) DisposePtr(reinterpret_cast<Ptr>(tp.instrumentCopies));
    tp.instrumentCopies = nullptr;
    tp.instrumentCopyCount = 0;
}

// Stops what plays: silences (flags 0), flushes the timed events, empties the queue. The time callback
// is cancelled by the caller, outside the lock.
void StopLocked(TunePlayer& tp, SInt32 flags) {
    // With other flags the channels are left as they are.
    if (flags == 0) SilenceTune(tp);
    FlushEPQ(tp.events);
    tp.queueCount = 0;
    tp.position = nullptr;
    tp.armed = false;
    // Lets SegmentEnded notice, after a completion procedure returns, that slot 0 no longer holds
    // the tune it was ending.
    ++tp.flushGeneration;
}

// Before a new header or note-channel list, and at close (the callback already cancelled).
void Uninitialize(TunePlayer& tp) {
    // Silencing calls the note allocator, so it comes before the allocator is closed, and the
    // instrument copies handed to it are disposed only after that. The volume, balance, softer
    // setting and time scale are kept for the next header.
    if (tp.noteAllocator) {
        StopLocked(tp, 0);
        CloseComponent(tp.noteAllocator);
        tp.noteAllocator = nullptr;
    }
    FreeInstrumentCopies(tp);
    DisposeEPQAt(&tp.events);
    tp.eventCapacity = 0;
    tp.queueCount = 0;
    tp.position = nullptr;
    tp.playCallBack = nullptr;
    tp.playRefCon = 0;
    tp.playSequence = 0;
    FreeParts(tp);
    tp.soloActive = false;
    tp.loopDepth = 0;
}

VYStatus OpenNoteAllocator(TunePlayer& tp) {
    ComponentInstance na = nullptr;
    if (OpenADefaultComponent(FourCC("nota"), 0, &na) != kErrNone || !na) return kErrMusicNoDeviceOrPart;
    tp.noteAllocator = na;
    return kErrNone;
}

// Record 0 is never a real part, since index 0 means no part; that is why there is one record more
// than the count. The block comes cleared, so only the volume has to be set, to 1.0 in fixed
// point. A count of 0 is allowed and still gives a block.
VYStatus AllocateParts(TunePlayer& tp, int32_t count) {
    const Size bytes = static_cast<Size>(sizeof(TunePart)) * (count + 1);
    tp.parts = reinterpret_cast<TunePart*>(NewPtrClear(bytes));
    if (!tp.parts) return MemErrorOr(kErrMemFull);
    for (int32_t i = 0; i <= count; ++i)
        tp.parts[i].volume = 0x10000;
    tp.partCount = static_cast<int16_t>(count);
    return kErrNone;
}

// The capacity grows with the channels between a lower and an upper limit. The control slots are
// allocated on top and not counted in eventCapacity, which is what lets QueueTimedEvent keep them
// for control events.
VYStatus MakeEventQueue(TunePlayer& tp, int32_t channels) {
    const int64_t wanted = std::max<int64_t>(int64_t{kTuneEventsPerChannel} * channels, kTuneMinEvents);
    tp.eventCapacity = static_cast<int32_t>(std::min<int64_t>(wanted, 1 << 24));
    tp.events = NewEPQ(tp.eventCapacity + kTuneControlSlots);
    if (!tp.events) return MemErrorOr(kErrMemFull);
    return kErrNone;
}

// The synthesizer latency of a note channel's device, in microseconds (0 without a device).
uint32_t ChannelLatency(TunePlayer& tp, NoteChannel channel) {
    // Goes from the channel to its device's index, then to the device's component, then to its
    // description. A failure at any step counts as no latency.
    if (!channel || !tp.noteAllocator) return 0;
    SInt32 index = 0, part = 0;
    if (NAGetNoteChannelInfo(tp.noteAllocator, channel, &index, &part) != kErrNone || index <= 0) return 0;
    ComponentInstance mc = nullptr;
    NAGetRegisteredMusicDevice(tp.noteAllocator, index, nullptr, nullptr, nullptr, &mc);
    if (!mc) return 0;
    SynthesizerDescription d{};
    if (MusicGetDescription(mc, &d) != kErrNone) return 0;
    return LoadBE32(d.bytes + kSDLatency);
}

// In 64 bits: a large time scale times a latency passes 32 bits.
int64_t LatencyInUnits(uint32_t micros, VYTimeScale scale) {
    // At a time scale of 600, 20000 microseconds make 20000 * 600 / 1000000 = 12 units. A negative
    // scale counts as 0.
    return static_cast<int64_t>(micros) * std::max<VYTimeScale>(scale, 0) / 1000000;
}

// Reads the latencies again and marks the part delays as stale. The delays themselves change only
// at the next SetEffectivePartDelays, which would otherwise skip its work while the rate stays the
// same.
void SetLatencies(TunePlayer& tp) {
    uint32_t largest = 0;
    for (int32_t i = 1; i <= tp.partCount; ++i) {
        const uint32_t l = ChannelLatency(tp, GetPartNoteChannel(tp, i));
        tp.parts[i].latency = static_cast<uint32_t>(std::min<int64_t>(LatencyInUnits(l, tp.timeScale), 0x7FFFFFFF));
        largest = std::max(largest, l);
    }
    tp.largestLatency = static_cast<int32_t>(std::min<int64_t>(LatencyInUnits(largest, tp.timeScale), 0x7FFFFFFF));
    tp.delaysStale = true;
}

// ---- The header ----

bool NamesAnInstrument(const uint8_t* request) {
    // One of the three is enough. The first byte of the name is 0 when the name is empty.
    const uint8_t* tone = request + kNRTone;
    return ToneGMNumber(tone) != 0 || ToneInstrumentNumber(tone) != 0 || tone[kTDInstrumentName] != 0;
}

// The player owns the copy and disposes it in FreeInstrumentCopies. The longer list is allocated
// before the old one is let go, so a failure leaves the old list as it was.
VYStatus KeepInstrumentCopy(TunePlayer& tp, const uint8_t* data, size_t bytes, Ptr* out) {
    // An event without data still gets a block of one byte, so a null pointer can only mean a
    // failed allocation.
    Ptr copy = NewPtr(static_cast<Size>(std::max<size_t>(bytes, 1)));
    if (!copy) return MemErrorOr(kErrMemFull);
    std::memcpy(copy, data, bytes);
    Ptr* list = reinterpret_cast<Ptr*>(
        NewPtr(static_cast<Size>(sizeof(Ptr) * static_cast<size_t>(tp.instrumentCopyCount + 1))));
    if (!list) {
        DisposePtr(copy);
        return MemErrorOr(kErrMemFull);
    }
    if (tp.instrumentCopyCount) std::memcpy(list, tp.instrumentCopies, sizeof(Ptr) * tp.instrumentCopyCount);
    if (tp.instrumentCopies) DisposePtr(reinterpret_cast<Ptr>(tp.instrumentCopies));
    tp.instrumentCopies = list;
    list[tp.instrumentCopyCount++] = copy;
    *out = copy;
    return kErrNone;
}

// Applies one header event to its part's record. It runs in the second pass, when the part map and
// the records are ready. Events are applied in header order, which matters: a MIDI channel has to
// come before the note request that is to share it, and a transposition after the request, which
// clears it.
VYStatus HeaderEvent(TunePlayer& tp, const MusicEventWalker& w, const uint8_t* event) {
    const int32_t part = w.part;
    const int64_t length = w.length;
    // This one names no single part, so it is handled before the map is looked at.
    if (w.subtype == kGeneralPartKey && part == kEveryPart) {
        const auto transpose = GeneralEventWord(event, length, 2);
        if (!transpose) return kErrNone;
        for (int32_t i = 1; i <= tp.partCount; ++i)
            tp.parts[i].transpose = static_cast<int16_t>(*transpose & 0xFFFF);
        return kErrNone;
    }
    // A part with neither a note request nor an atomic instrument has no record, and its other
    // events are passed over.
    const int32_t index = tp.partMap[part];
    if (index == 0) return kErrNone;
    TunePart& rec = tp.parts[index];
    rec.headerPart = static_cast<int16_t>(part);
    switch (w.subtype) {
        case kGeneralNoteRequest: {
            if (!GeneralEventWord(event, length, kNoteRequestSize / 4)) return kErrNone;
            NoteRequest request;
            // The request is copied because its channel byte may be changed below, while the
            // header belongs to the caller and is read only.
            std::memcpy(request.bytes, event + 4, kNoteRequestSize);
            rec.transpose = 0;
            uint8_t& assignment = request.bytes[kNRIMidiChannel];
            const uint8_t* tone = request.bytes + kNRTone;
            // Recorded for every part (a part change hands it on), though only shared channels switch.
            rec.instrument = static_cast<int16_t>(PlayedInstrument(ToneInstrumentNumber(tone), ToneGMNumber(tone)));
            // Without a MIDI channel the part gets a note channel of its own. The assignment byte
            // is kept if its top bit is set and otherwise becomes 0x80.
            if (rec.midiChannel == 0) {
                if (!(assignment & 0x80)) assignment = 0x80;
                return NANewNoteChannel(tp.noteAllocator, &request, &rec.noteChannel);
            }
            const int c = rec.midiChannel;
            // The first request for a MIDI channel makes the shared note channel and owns it at
            // first. Later parts only have their instrument recorded, and take the channel over
            // when they play.
            if (tp.shared[c]) return kErrNone;
            if (!(assignment & 0x80)) assignment = static_cast<uint8_t>(0x80 | c);
            tp.owners[c] = static_cast<int16_t>(index);
            // A request that names no instrument makes no channel, so a later part on the same
            // MIDI channel can still make it.
            if (!NamesAnInstrument(request.bytes)) return kErrNone;
            return NANewNoteChannel(tp.noteAllocator, &request, &tp.shared[c]);
        }
        case kGeneralPartKey:
            if (const auto transpose = GeneralEventWord(event, length, 2))
                rec.transpose = static_cast<int16_t>(*transpose & 0xFFFF);
            return kErrNone;
        case kGeneralAtomicInstrument: {
            // A part with an atomic instrument always has a channel of its own, even if a MIDI
            // channel was given before.
            rec.midiChannel = 0;
            rec.transpose = 0;
            // The event's first and last words are not part of the instrument: a length of 10
            // words leaves 8 words, or 32 bytes.
            const size_t bytes = static_cast<size_t>(length - 2) * 4;
            Ptr copy = nullptr;
            if (VYStatus err = KeepInstrumentCopy(tp, event + 4, bytes, &copy)) return err;
            return NANewNoteChannelFromAtomicInstrument(tp.noteAllocator, copy, 0, &rec.noteChannel);
        }
        case kGeneralMidiChannel:
            if (const auto channel = GeneralEventWord(event, length, 1)) {
                const uint32_t c = *channel & 0xFF;
                // A number above 16 leaves the earlier setting alone; 0 gives the part a channel
                // of its own again.
                if (c <= 16) rec.midiChannel = static_cast<uint8_t>(c);
            }
            return kErrNone;
        case kGeneralPartMix: {
            const auto v = GeneralEventWord(event, length, kPartMixVolumeWord);
            const auto b = GeneralEventWord(event, length, kPartMixBalanceWord);
            const auto f = GeneralEventWord(event, length, kPartMixFlagsWord);
            // The three values are set together or not at all.
            if (!v || !b || !f) return kErrNone;
            rec.volume = static_cast<Fixed>(*v);
            rec.balance = static_cast<int32_t>(*b);
            rec.mixFlags = static_cast<int32_t>(*f);
            return kErrNone;
        }
        default:
            return kErrNone;
    }
}

// Reads the header twice. The first pass counts the parts and fills the map, since the records
// can't be allocated without the count; the second applies the events. An error may leave the
// set-up half done, and the caller then uninitializes the player.
VYStatus SetHeaderLocked(TunePlayer& tp, const uint8_t* header, uint32_t size) {
    Uninitialize(tp);
    if (VYStatus err = OpenNoteAllocator(tp)) return err;
    NASetKnob(tp.noteAllocator, 0, 0x10000, 0);
    tp.partMap = reinterpret_cast<uint16_t*>(NewPtrClear(sizeof(uint16_t) * kTunePartMapSize));
    if (!tp.partMap) return MemErrorOr(kErrMemFull);
    const uint8_t* end = header ? header + size : nullptr;
    MusicEventWalker w;
    int32_t count = 0;
    if (header) {
        MEWStartWalking(&w, header, end);
        for (MEWWalk(&w); w.type >= 0; MEWWalk(&w)) {
            if (w.type == kEventGeneral &&
                (w.subtype == kGeneralNoteRequest || w.subtype == kGeneralAtomicInstrument)) {
                if (count == kTuneMaxParts) return kErrParam;
                // Indexes are given in header order from 1, keeping 0 for no part. If a part
                // number comes up twice, the later index replaces the earlier one in the map.
                tp.partMap[w.part] = static_cast<uint16_t>(++count);
            }
            if (w.done) break;
        }
    }
    if (count == 0) return kErrMusicHeaderNoPart;
    if (VYStatus err = AllocateParts(tp, count)) return err;
    MEWStartWalking(&w, header, end);
    for (;;) {
        const uint8_t* event = w.position;
        MEWWalk(&w);
        if (w.type < 0) break;
        if (w.type == kEventGeneral)
            if (VYStatus err = HeaderEvent(tp, w, event)) return err;
        if (w.done) break;
    }
    // Only channels that were really made are counted for the size of the event queue, and each
    // shared one counts once however many parts use it.
    int32_t channels = 0;
    for (int32_t i = 1; i <= tp.partCount; ++i)
        if (tp.parts[i].noteChannel) {
            NASetSofter(tp.noteAllocator, tp.parts[i].noteChannel, tp.softer);
            ++channels;
        }
    for (int c = 1; c <= 16; ++c)
        if (tp.shared[c]) {
            NASetSofter(tp.noteAllocator, tp.shared[c], tp.softer);
            ++channels;
        }
    if (VYStatus err = MakeEventQueue(tp, channels)) return err;
    // Comes last because the latencies are asked of the note channels made above.
    SetLatencies(tp);
    return kErrNone;
}

// ---- Routines ----

VYStatus Tune_Open(TunePlayer*, ComponentInstance self) {
    if (VYStatus err = EnterMovies()) return err;
    TunePlayer* tp = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &tp)) {
        ExitMovies();
        return err;
    }
    tp->lock = VYMLCreateMutex();
    tp->self = self;
    tp->timeScale = 600;
    tp->masterTimeBase = NewTimeBase();
    tp->tuneTimeBase = NewTimeBase();
    if (!tp->lock || !tp->masterTimeBase || !tp->tuneTimeBase) return kErrMemFull;
    SetTimeBaseRate(tp->masterTimeBase, 0x10000);
    // The tune's time base runs under a master that always goes at normal speed. Its own rate
    // stays 0, so time stands still until a tune is queued.
    SetTimeBaseMasterTimeBase(tp->tuneTimeBase, tp->masterTimeBase, nullptr);
    SetTimeBaseRate(tp->tuneTimeBase, 0);
    tp->timeCallBack = NewCallBack(tp->tuneTimeBase, static_cast<SInt16>(kCallBackAtInterrupt | kCallBackAtTime));
    if (!tp->timeCallBack) return kErrMemFull;
    tp->volume = 0x10000;
    return kErrNone;
}

// The callback is cancelled first and without the lock, which it may be waiting for. It is
// disposed before the time base it belongs to, and that one before its master. The lock goes after
// Hold has let it go, and the globals that contain it go last.
VYStatus Tune_Close(TunePlayer* tp, ComponentInstance self) {
    if (!tp) return kErrNone;
    if (tp->timeCallBack) CancelCallBack(tp->timeCallBack);
    if (tp->lock) {
        Hold hold(*tp);
        Uninitialize(*tp);
    }
    DisposeCallBack(tp->timeCallBack);
    if (tp->tuneTimeBase) DisposeTimeBase(tp->tuneTimeBase);
    if (tp->masterTimeBase) DisposeTimeBase(tp->masterTimeBase);
    VYMLDestroyMutex(tp->lock);
    DisposeComponentGlobals(tp, self);
    ExitMovies();
    return kErrNone;
}

VYStatus Tune_Version(TunePlayer*) {
    return kTunePlayerVersion;
}

VYStatus Tune_SetHeaderWithSize(TunePlayer* tp, const UInt8* header, UInt32 size) {
    if (!tp) return -1;
    CancelCallBack(tp->timeCallBack);
    Hold hold(*tp);
    const VYStatus err = SetHeaderLocked(*tp, header, size);
    // After a failure the player is left empty, with no parts and no allocator, rather than with
    // half a header.
    if (err != kErrNone) Uninitialize(*tp);
    return err;
}

VYStatus Tune_SetHeader(TunePlayer* tp, const UInt8* header) {
    return Tune_SetHeaderWithSize(tp, header, kTuneHeaderUnsizedBytes);
}

// Hands out the player's own time base, not a copy. The player disposes it on closing, so the
// caller may use it only until then.
VYStatus Tune_GetTimeBase(TunePlayer* tp, TimeBase* timeBase) {
    if (!tp) return -1;
    if (timeBase) *timeBase = tp->tuneTimeBase;
    return kErrNone;
}

VYStatus Tune_SetTimeScale(TunePlayer* tp, VYTimeScale scale) {
    if (!tp) return -1;
    Hold hold(*tp);
    tp->timeScale = scale;
    // Latencies are kept in units of the time scale, so a new scale makes the stored ones wrong.
    SetLatencies(*tp);
    return kErrNone;
}

VYStatus Tune_GetTimeScale(TunePlayer* tp, VYTimeScale* scale) {
    if (!tp) return -1;
    Hold hold(*tp);
    if (scale) *scale = tp->timeScale;
    return kErrNone;
}

// Answers the number of parts whatever the index is, so a call with no place for a channel can be
// used to count them. A negative answer means there is no player.
VYStatus Tune_GetIndexedNoteChannel(TunePlayer* tp, SInt32 index, NoteChannel* channel) {
    if (!tp) return -1;
    Hold hold(*tp);
    if (channel && index >= 1 && index <= tp->partCount) *channel = GetPartNoteChannel(*tp, index);
    return tp->partCount;
}

// Puts a tune in the next free slot and, if it should start now, queues the event that starts it.
// It may be called by a client or by a completion procedure inside the time callback; the second
// case leaves the callback alone.
VYStatus Tune_QueueWithSize(TunePlayer* tp, const UInt8* tune, UInt32 size, Fixed rate, SInt32 start,
                            SInt32 stop, UInt32 flags, TuneCallBackProcPtr callBack, RefConType refCon) {
    if (!tp) return -1;
    VYMLGrabMutex(tp->lock);
    if (tp->queueCount >= kTuneQueueDepth) {
        VYMLReturnMutex(tp->lock);
        return kErrMusicQueueFull;
    }
    // Any negative stop means to play on until the tune itself ends.
    if (stop < 0) stop = kTuneForever;
    const bool fromCallBack = tp->inCallBack;
    if (!fromCallBack) {
        // The lock is let go for the cancelling, since the callback may be running and needs the
        // lock to finish.
        VYMLReturnMutex(tp->lock);
        CancelCallBack(tp->timeCallBack);
        VYMLGrabMutex(tp->lock);
    }
    // Hold takes the lock a second time before the first hold is given back, so there is no gap
    // between them. This relies on the mutex letting one thread take it more than once.
    Hold hold(*tp);
    VYMLReturnMutex(tp->lock);
    // Another client may have filled the queue while the lock was let go.
    if (tp->queueCount >= kTuneQueueDepth) return kErrMusicQueueFull;
    const bool startNow = (flags & kTuneStartNow) || tp->queueCount == 0;
    // Starting now throws out the waiting tunes and their events, and raises the generation so
    // that a SegmentEnded in progress leaves the new slot 0 alone.
    if (flags & kTuneStartNow) {
        SilenceTune(*tp);
        FlushEPQ(tp->events);
        tp->queueCount = 0;
        ++tp->flushGeneration;
    }
    TuneQueueEntry& e = tp->queue[tp->queueCount];
    e = TuneQueueEntry{};
    e.tune = tune;
    if (!tune) size = 8;
    // Without a size the tune is read up to its end marker, as far as kTuneUnsizedBytes on.
    e.end = tune ? tune + (size ? size : kTuneUnsizedBytes) : nullptr;
    e.start = start;
    e.stop = stop;
    e.rate = rate;
    e.flags = flags;
    e.callBack = callBack;
    e.refCon = refCon;
    // Holds only until StartSegment works the stop time out again from the time at which the tune
    // really begins.
    e.stopTime = static_cast<int32_t>(std::clamp<int64_t>(int64_t{stop} - start, INT32_MIN, INT32_MAX));
    // Without a tune the entry plays silence: one word made of the low 24 bits of the stop
    // position, then an end marker. A stop of 600 gives the word 0x00000258.
    PutTuneWord(e.fallback, static_cast<uint32_t>(stop) & 0x00FFFFFF);
    PutTuneWord(e.fallback + 4, kEndMarker);
    ++tp->queueCount;
    SetLatencies(*tp);
    if (startNow) {
        int32_t at = 0;
        // With no events waiting, the tune's clock is set back to 0. Otherwise events of earlier
        // notes are still to come, and the tune starts at the present time so that theirs stay
        // right.
        if (GetSizeEPQ(tp->events) == 0) {
            SetTimeBaseValue(tp->tuneTimeBase, 0, tp->timeScale);
        } else {
            at = GetTimeBaseTime(tp->tuneTimeBase, tp->timeScale, nullptr);
        }
        if (!QueueTimedEvent(*tp, at, kTimedStartSegment, 0)) {
            // A tune that starts now is the only one in the queue, so emptying the queue removes
            // just this entry.
            tp->queueCount = 0;
            return kErrMusicQueueFull;
        }
    }
    if (fromCallBack) return kErrNone;  // the callback arms itself as it returns
    // The callback was cancelled above, so it has to be armed again for the earliest event even if
    // this tune only waits its turn.
    tp->currentTime = PeekTopEPQ(tp->events);
    const VYStatus armed = ArmTimeCallBack(*tp);
    if (startNow) {
        SetTimeBaseRate(tp->tuneTimeBase, e.rate);
        // Needs the rate set on the line before, since the delays are worked out from the
        // effective rate.
        SetEffectivePartDelays(*tp);
        if (armed == kErrNone) {
            ComponentInstance na = tp->noteAllocator;
            // The allocator's task runs without the lock. It is taken again afterwards, because
            // Hold gives it back at the end.
            VYMLReturnMutex(tp->lock);
            if (na) NATask(na);
            VYMLGrabMutex(tp->lock);
        }
    }
    return armed;
}

VYStatus Tune_Queue(TunePlayer* tp, const UInt8* tune, Fixed rate, SInt32 start, SInt32 stop, UInt32 flags,
                    TuneCallBackProcPtr callBack, RefConType refCon) {
    return Tune_QueueWithSize(tp, tune, 0, rate, start, stop, flags, callBack, refCon);
}

VYStatus Tune_Stop(TunePlayer* tp, SInt32 flags) {
    if (!tp) return -1;
    CancelCallBack(tp->timeCallBack);
    Hold hold(*tp);
    StopLocked(*tp, flags);
    return kErrNone;
}

VYStatus Tune_Flush(TunePlayer* tp) {
    return Tune_Stop(tp, 0);
}

VYStatus Tune_Resume(TunePlayer* tp) {
    return tp ? kErrNone : -1;
}

// Brings the channels to the state at a position without starting playback: time stays at 0 and
// the callback is not armed.
VYStatus Tune_Instant(TunePlayer* tp, const UInt8* tune, SInt32 position) {
    if (!tp) return -1;
    // Goes through the component's own call with flags 2, so the queue is emptied but the channels
    // are not silenced.
    const VYStatus result = TuneStop(tp->self, 2);
    Hold hold(*tp);
    // Slot 0 serves as working space only. The queue count stays 0, so a segment-end event
    // dispatched below finds nothing to end.
    TuneQueueEntry& e = tp->queue[0];
    e = TuneQueueEntry{};
    e.tune = tune;
    e.end = tune ? tune + kTuneUnsizedBytes : nullptr;
    e.start = position;
    e.stop = 0x7F000000;
    e.stopTime = 0x7F000000;
    e.flags = kTuneStartNewMaster;
    tp->currentTime = 0;
    tp->position = tune;
    if (tune) {
        FlushEPQ(tp->events);
        tp->loopDepth = 0;
        ZoomToPositionBetter(*tp, &tp->position, e.end, position, e.stop, true);
        // Sends at once the knobs, controllers and notes that positioning left in the queue for
        // this time.
        EatQueueOps(*tp);
    } else {
        SilenceTune(*tp);
    }
    return result;
}

VYStatus Tune_GetStatus(TunePlayer* tp, TuneStatus* status) {
    if (!tp) return -1;
    if (!status) return kErrParam;
    Hold hold(*tp);
    FillTuneStatus(*tp, status, tp->queueCount);
    return kErrNone;
}

VYStatus Tune_SetVolume(TunePlayer* tp, Fixed volume) {
    if (!tp) return -1;
    Hold hold(*tp);
    tp->volume = volume;
    // The master volume is a factor in each part's volume, so all of them have to be sent again.
    for (int32_t i = 1; i <= tp->partCount; ++i)
        SendPartVolume(*tp, i);
    return kErrNone;
}

Fixed Tune_GetVolume(TunePlayer* tp) {
    if (!tp) return -1;
    Hold hold(*tp);
    return tp->volume;
}

// Calls the function for each channel even after one fails, and answers the first error. A channel
// without a device is not taken as an error.
VYStatus EachChannel(TunePlayer& tp, VYStatus (*call)(ComponentInstance, NoteChannel)) {
    VYStatus first = kErrNone;
    auto one = [&](NoteChannel c) {
        if (!c) return;
        const VYStatus err = call(tp.noteAllocator, c);
        if (first == kErrNone && err != kErrNone && err != kErrMusicNoDeviceOrPart) first = err;
    };
    for (int32_t i = 1; i <= tp.partCount; ++i)
        one(tp.parts[i].noteChannel);
    for (int c = 1; c <= 16; ++c)
        one(tp.shared[c]);
    return first;
}

VYStatus Tune_Preroll(TunePlayer* tp) {
    if (!tp) return -1;
    Hold hold(*tp);
    if (!tp->noteAllocator) return kErrNone;
    const VYStatus err = EachChannel(*tp, NAPrerollNoteChannel);
    // The latencies are read again once the channels are prerolled, so the delays follow the
    // devices in use then.
    SetLatencies(*tp);
    return err;
}

VYStatus Tune_Unroll(TunePlayer* tp) {
    if (!tp) return -1;
    Hold hold(*tp);
    if (!tp->noteAllocator) return kErrNone;
    return EachChannel(*tp, NAUnrollNoteChannel);
}

// Uses the caller's channels in place of a header. No part map is made, so a part number is the
// index itself and higher numbers go to the play callback; with a count of 0 that is every part
// from 1 up. The old set-up is gone even if the arguments are then refused.
VYStatus Tune_SetNoteChannels(TunePlayer* tp, UInt32 count, const NoteChannel* channels,
                              TunePlayCallBackProcPtr playCallBack, RefConType refCon) {
    if (!tp) return -1;
    CancelCallBack(tp->timeCallBack);
    Hold hold(*tp);
    Uninitialize(*tp);
    if (count > static_cast<UInt32>(kTuneMaxParts) || (count && !channels)) return kErrParam;
    if (VYStatus err = OpenNoteAllocator(*tp)) return err;
    VYStatus err = AllocateParts(*tp, static_cast<int32_t>(count));
    if (err == kErrNone) {
        tp->playCallBack = playCallBack;
        tp->playRefCon = refCon;
        for (UInt32 i = 1; i <= count; ++i) {
            tp->parts[i].noteChannel = channels[i - 1];
            // Parts have no header numbers here, so each takes its own index, which Tune_GetState
            // then writes into the state.
            tp->parts[i].headerPart = static_cast<int16_t>(i);
        }
        err = MakeEventQueue(*tp, static_cast<int32_t>(count));
    }
    if (err != kErrNone) {
        Uninitialize(*tp);
        return err;
    }
    SetLatencies(*tp);
    return kErrNone;
}

VYStatus Tune_SetPartTranspose(TunePlayer* tp, SInt32 part, SInt32 transpose, SInt32 velocityShift) {
    if (!tp) return -1;
    Hold hold(*tp);
    // A part out of range is passed over without an error, unlike in Tune_SetPartMix.
    if (part >= 1 && part <= tp->partCount) {
        tp->parts[part].transpose = static_cast<int16_t>(transpose);
        tp->parts[part].velocityShift = static_cast<int16_t>(velocityShift);
    }
    return kErrNone;
}

// Adds one channel's state words to the growing result. The length is rounded down to whole words
// and a closing end marker is left off, because it would end the joined tune after the first
// channel.
VYStatus AppendState(TunePlayer& tp, GrowableHandle gh, NoteChannel channel, int32_t part, SInt32 time) {
    Handle fragment = nullptr;
    NAGetNoteChannelState(tp.noteAllocator, channel, part, time, &fragment);
    if (!fragment) return kErrNone;
    Size bytes = GetHandleSize(fragment) & ~Size{3};
    if (bytes >= 4 && TuneWord(reinterpret_cast<const uint8_t*>(*fragment) + bytes - 4) == kEndMarker) bytes -= 4;
    const VYStatus err = AppendGH(gh, static_cast<uint32_t>(bytes), *fragment);
    DisposeHandle(fragment);
    return err;
}

VYStatus Tune_GetState(TunePlayer* tp, SInt32 time, Handle* state) {
    if (!tp) return -1;
    if (!state) return kErrParam;
    *state = nullptr;
    Hold hold(*tp);
    GrowableHandle gh = OpenGH(2048, nullptr);
    if (!gh) return MemErrorOr(kErrMemFull);
    VYStatus err = kErrNone;
    if (tp->noteAllocator) {
        for (int32_t i = 1; i <= tp->partCount; ++i)
            if (tp->parts[i].noteChannel) err = AppendState(*tp, gh, tp->parts[i].noteChannel, tp->parts[i].headerPart, time);
        for (int c = 1; c <= 16; ++c)
            if (tp->shared[c]) {
                // A shared channel is written under the header number of the part that owns it
                // now, or under 0 if nobody does.
                const int32_t owner = tp->owners[c];
                const int32_t part = owner >= 1 && owner <= tp->partCount ? tp->parts[owner].headerPart : 0;
                err = AppendState(*tp, gh, tp->shared[c], part, time);
            }
    }
    uint8_t marker[4];
    // A single end marker closes the joined fragments.
    PutTuneWord(marker, kEndMarker);
    err = AppendGH(gh, 4, marker);
    *state = CloseGH(gh);
    return err;
}

VYStatus Tune_GetNoteAllocator(TunePlayer* tp, ComponentInstance* na) {
    if (!tp) return -1;
    Hold hold(*tp);
    if (na) *na = tp->noteAllocator;
    return kErrNone;
}

VYStatus Tune_SetSofter(TunePlayer* tp, SInt32 softer) {
    if (!tp) return -1;
    Hold hold(*tp);
    // Only kept here; SetHeaderLocked passes it on when a header makes its channels.
    tp->softer = softer != 0;
    return kErrNone;
}

VYStatus Tune_Task(TunePlayer* tp) {
    if (!tp) return -1;
    ComponentInstance na = nullptr;
    {
        // The allocator is read under the lock, but its task is called after the lock is let go,
        // so the time callback need not wait for it.
        Hold hold(*tp);
        na = tp->noteAllocator;
    }
    return na ? NATask(na) : kErrNone;
}

VYStatus Tune_SetBalance(TunePlayer* tp, SInt32 balance) {
    if (!tp) return -1;
    Hold hold(*tp);
    // Kept even when there are no channels yet to send it to.
    tp->balance = balance;
    if (!tp->noteAllocator) return kErrNone;
    for (int32_t i = 1; i <= tp->partCount; ++i)
        if (tp->parts[i].noteChannel) NASetNoteChannelBalance(tp->noteAllocator, tp->parts[i].noteChannel, balance);
    for (int c = 1; c <= 16; ++c)
        if (tp->shared[c]) NASetNoteChannelBalance(tp->noteAllocator, tp->shared[c], balance);
    return kErrNone;
}

VYStatus Tune_SetSoundLocalization(TunePlayer* tp, Handle data) {
    // The handle passes to this routine, which disposes it even when there is no player; the
    // caller may not use it afterwards.
    if (data) DisposeHandle(data);
    return tp ? kErrNone : -1;
}

VYStatus Tune_SetPartMix(TunePlayer* tp, SInt32 part, Fixed volume, SInt32 balance, SInt32 flags) {
    if (!tp) return -1;
    Hold hold(*tp);
    if (part < 1 || part > tp->partCount) return kErrParam;
    TunePart& p = tp->parts[part];
    p.volume = volume;
    p.balance = balance;
    p.mixFlags = flags;
    // Worked out again from all parts, because taking the solo flag off one part may leave others
    // with it.
    tp->soloActive = false;
    for (int32_t i = 1; i <= tp->partCount; ++i)
        if (tp->parts[i].mixFlags & kTuneMixSolo) tp->soloActive = true;
    SendPartVolume(*tp, part);
    return kErrNone;
}

VYStatus Tune_GetPartMix(TunePlayer* tp, SInt32 part, Fixed* volume, SInt32* balance, SInt32* flags) {
    if (!tp) return -1;
    Hold hold(*tp);
    if (part < 1 || part > tp->partCount) return kErrParam;
    const TunePart& p = tp->parts[part];
    // Any of the three places may be null when the caller does not want that value.
    if (volume) *volume = p.volume;
    if (balance) *balance = p.balance;
    if (flags) *flags = p.mixFlags;
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kTuneSelectors[] = {
    ROW(ComponentVersion, Tune_Version),
    CANDO,
    ROW(ComponentClose, Tune_Close),
    ROW(ComponentOpen, Tune_Open),
    ROW(TuneSetHeader, Tune_SetHeader),
    ROW(TuneGetTimeBase, Tune_GetTimeBase),
    ROW(TuneSetTimeScale, Tune_SetTimeScale),
    ROW(TuneGetTimeScale, Tune_GetTimeScale),
    ROW(TuneGetIndexedNoteChannel, Tune_GetIndexedNoteChannel),
    ROW(TuneQueue, Tune_Queue),
    ROW(TuneInstant, Tune_Instant),
    ROW(TuneGetStatus, Tune_GetStatus),
    ROW(TuneStop, Tune_Stop),
    ROW(TuneResume, Tune_Resume),
    ROW(TuneFlush, Tune_Flush),
    ROW(TuneSetVolume, Tune_SetVolume),
    ROW(TuneGetVolume, Tune_GetVolume),
    ROW(TunePreroll, Tune_Preroll),
    ROW(TuneUnroll, Tune_Unroll),
    ROW(TuneSetNoteChannels, Tune_SetNoteChannels),
    ROW(TuneSetPartTranspose, Tune_SetPartTranspose),
    ROW(TuneGetState, Tune_GetState),
    ROW(TuneGetNoteAllocator, Tune_GetNoteAllocator),
    ROW(TuneSetSofter, Tune_SetSofter),
    ROW(TuneTask, Tune_Task),
    ROW(TuneSetBalance, Tune_SetBalance),
    ROW(TuneSetSoundLocalization, Tune_SetSoundLocalization),
    ROW(TuneSetHeaderWithSize, Tune_SetHeaderWithSize),
    ROW(TuneSetPartMix, Tune_SetPartMix),
    ROW(TuneGetPartMix, Tune_GetPartMix),
    ROW(TuneQueueWithSize, Tune_QueueWithSize),
};
// clang-format on
constexpr SelectorRange kTuneRanges[] = {{0x20, kSelectorRefuse}};
constexpr SelectorTable kTuneTable{kTuneSelectors, 4, kTuneRanges};

}  // namespace

// ---- Shared with the engine ----

void SendPartVolume(TunePlayer& tp, int32_t index) {
    if (!tp.noteAllocator || index < 1 || index > tp.partCount) return;
    const TunePart& p = tp.parts[index];
    Fixed v = p.volume;
    // While a part is soloed, the solo flag alone decides and the mute flag is not looked at.
    // Otherwise only the mute flag brings the volume to 0.
    if (tp.soloActive ? !(p.mixFlags & kTuneMixSolo) : (p.mixFlags & kTuneMixMute) != 0) v = 0;
    // Both are fixed point, with 0x10000 as full volume: a full part under a player volume of
    // 0x8000 gives 0x8000.
    v = FixMul(v, tp.volume);
    if (p.noteChannel) {
        NASetNoteChannelVolume(tp.noteAllocator, p.noteChannel, v);
        return;
    }
    // A shared channel takes the volume of the part that owns it. For any other part nothing is
    // sent until it takes the channel over by a part change or a later volume call.
    for (int c = 1; c <= 16; ++c)
        if (tp.shared[c] && tp.owners[c] == index) NASetNoteChannelVolume(tp.noteAllocator, tp.shared[c], v);
}

void SilenceTune(TunePlayer& tp) {
    if (!tp.noteAllocator) return;
    for (int32_t i = 1; i <= tp.partCount; ++i)
        if (tp.parts[i].noteChannel) NAResetNoteChannel(tp.noteAllocator, tp.parts[i].noteChannel);
    for (int c = 1; c <= 16; ++c)
        if (tp.shared[c]) NAResetNoteChannel(tp.noteAllocator, tp.shared[c]);
    // The volumes are sent again after the resets, so that the channels come out with the player's
    // mix and not the reset state.
    for (int32_t i = 1; i <= tp.partCount; ++i)
        SendPartVolume(tp, i);
}

// Holds back the parts on faster devices so that all are heard together. With a largest latency of
// 12 and 4 for this part, the gap is 8: a delay of 8 units at normal rate and 16 at double rate,
// where tune time runs twice as fast. The slowest part has no delay. Nothing is done while the
// rate and the latencies are unchanged.
void SetEffectivePartDelays(TunePlayer& tp) {
    const Fixed rate = GetTimeBaseEffectiveRate(tp.tuneTimeBase);
    if (rate == tp.lastRate && !tp.delaysStale) return;
    for (int32_t i = 1; i <= tp.partCount; ++i) {
        const int64_t gap = int64_t{tp.largestLatency} - tp.parts[i].latency;
        tp.parts[i].delay = FixMul(rate, static_cast<Fixed>(std::clamp<int64_t>(gap, INT32_MIN, INT32_MAX)));
    }
    tp.lastRate = rate;
    tp.delaysStale = false;
}

// The count to show is given by the caller, since SegmentEnded reports a tune that is still in its
// slot as already gone. The free spots are worked out from that count too.
void FillTuneStatus(const TunePlayer& tp, TuneStatus* status, int16_t shown) {
    std::memset(status->bytes, 0, sizeof status->bytes);
    const TuneQueueEntry* playing = tp.queueCount > 0 ? &tp.queue[0] : nullptr;
    SetStoredPointer(status->bytes, kTSTune, playing ? reinterpret_cast<uintptr_t>(playing->tune) : 0);
    SetStoredPointer(status->bytes, kTSPosition, reinterpret_cast<uintptr_t>(tp.position));
    SetStoredWord(status->bytes, kTSTime, tp.currentTime);
    StoreBE16(status->bytes + kTSQueueCount, static_cast<uint16_t>(shown));
    StoreBE16(status->bytes + kTSQueueSpots, static_cast<uint16_t>(kTuneQueueDepth - shown));
    int64_t queued = 0;
    for (int i = 0; i < tp.queueCount; ++i) {
        const TuneQueueEntry& e = tp.queue[i];
        // An entry with a rate of 0 would never finish and can't be divided by, so it adds nothing
        // to the queued time.
        if (e.rate == 0) continue;
        const int64_t span = std::clamp<int64_t>(int64_t{e.stop} - e.start, INT32_MIN, INT32_MAX);
        // The rate turns tune time into playing time: 600 units at a rate of 0x20000 add 300.
        queued += FixMulDiv(static_cast<Fixed>(span), 0x10000, e.rate);
    }
    SetStoredWord(status->bytes, kTSQueueTime, static_cast<int32_t>(std::clamp<int64_t>(queued, INT32_MIN, INT32_MAX)));
    SetStoredWord(status->bytes, kTSLatency, tp.largestLatency);
}

// The player counts as armed only if the callback was accepted. The armed time is kept separately
// for the routines that ask when the next call comes.
VYStatus ArmTimeCallBack(TunePlayer& tp) {
    const VYStatus err = CallMeWhen(tp.timeCallBack, MyVYCallBackProc, reinterpret_cast<RefConType>(&tp),
                                    kTriggerTimeFwd, tp.currentTime, tp.timeScale);
    tp.armed = err == kErrNone;
    tp.armedTime = tp.currentTime;
    return err;
}

// INT32_MIN stands for an argument that is not there, and one or two of them shorten the line.
void TraceCall(TunePlayer& tp, const char* call, int32_t a, int32_t b, int32_t c) {
    if (!tp.trace) return;
    char text[96];
    if (c != INT32_MIN) {
        std::snprintf(text, sizeof text, "%s %d %d %d", call, a, b, c);
    } else if (b != INT32_MIN) {
        std::snprintf(text, sizeof text, "%s %d %d", call, a, b);
    } else {
        std::snprintf(text, sizeof text, "%s %d", call, a);
    }
    tp.trace(tp.traceRefCon, tp.currentTime, text);
}

// The trace is written before the call, so it shows what was asked for whatever the allocator
// answers. A velocity of 0 is how the engine ends a note.
VYStatus TPPlayNote(TunePlayer& tp, NoteChannel channel, int32_t pitch, int32_t velocity) {
    TraceCall(tp, "NAPlayNote", channel, pitch, velocity);
    return NAPlayNote(tp.noteAllocator, channel, pitch, velocity);
}
VYStatus TPSetController(TunePlayer& tp, NoteChannel channel, int32_t controller, int32_t value) {
    TraceCall(tp, "NASetController", channel, controller, value);
    return NASetController(tp.noteAllocator, channel, controller, value);
}
VYStatus TPSetKnob(TunePlayer& tp, NoteChannel channel, int32_t knob, int32_t value) {
    TraceCall(tp, "NASetKnob", channel, knob, value);
    return NASetKnob(tp.noteAllocator, channel, knob, value);
}
VYStatus TPSetInstrumentLater(TunePlayer& tp, NoteChannel channel, int32_t instrument) {
    TraceCall(tp, "NASetInstrumentNumberInterruptSafe", channel, instrument);
    return NASetInstrumentNumberInterruptSafe(tp.noteAllocator, channel, instrument);
}

// The storage is a TunePlayer only for this component, so the type and the manufacturer are
// compared before the cast. Any other component gives null.
TunePlayer* TunePlayerOf(ComponentInstance tune) {
    ComponentDescription d{};
    if (!tune || GetComponentInfo(tune, &d, nullptr, nullptr, nullptr) != kErrNone)
        return nullptr;
    if (d.componentType != FourCC("tune") || d.componentManufacturer != kVistrelManufacturer) return nullptr;
    return static_cast<TunePlayer*>(GetComponentInstanceStorage(tune));
}

// True when nothing is due at present: the player is not armed, or its next call still lies ahead.
// Armed for 600, it is settled at 480 but no longer at 600.
bool TunePlayerSettled(ComponentInstance tune) {
    TunePlayer* tp = TunePlayerOf(tune);
    if (!tp) return true;
    Hold hold(*tp);
    if (!tp->armed) return true;
    return tp->armedTime > GetTimeBaseTime(tp->tuneTimeBase, tp->timeScale, nullptr);
}

bool TunePlayerCallBackDue(ComponentInstance tune) {
    TunePlayer* tp = TunePlayerOf(tune);
    if (!tp) return false;
    TimeBaseCallBack cb = nullptr;
    {
        Hold hold(*tp);
        if (!tp->armed) return false;
        cb = tp->timeCallBack;
    }
    // Asked outside the player's lock: the callback thread takes that lock inside the procedure.
    return cb && VYTimeBaseCallBackDue(cb);
}

// Answers -1 both for an unarmed player and for a component that is not a tune player.
int32_t TunePlayerNextTime(ComponentInstance tune) {
    TunePlayer* tp = TunePlayerOf(tune);
    if (!tp) return -1;
    Hold hold(*tp);
    return tp->armed ? tp->armedTime : -1;
}

// The total since the player was opened; a stop or a new header does not set it back.
int32_t TunePlayerDroppedEvents(ComponentInstance tune) {
    TunePlayer* tp = TunePlayerOf(tune);
    if (!tp) return 0;
    Hold hold(*tp);
    return tp->droppedEvents;
}

// The procedure and its reference change under one hold of the lock, so a trace never pairs the
// new one with the old. The procedure itself is called with the lock held while the engine plays.
void TunePlayerSetTrace(ComponentInstance tune, TuneTraceProc proc, void* refCon) {
    TunePlayer* tp = TunePlayerOf(tune);
    if (!tp) return;
    Hold hold(*tp);
    tp->trace = proc;
    tp->traceRefCon = refCon;
}

}  // namespace music

using namespace music;

// Being constinit, the row is filled in before any code runs, so it does not depend on the order
// in which other static objects are set up.
constinit const ComponentRegistration kTunePlayerRegistration{
    .description = {FourCC("tune"), 0, kVistrelManufacturer, 0, 0},
    .entry = Tune_ComponentDispatch,
    .name = "Vistrel Tune Player",
    .info = "Plays tunes through the note allocator",
    .version = static_cast<UInt32>(kTunePlayerVersion),
    .sourceFolder = "music/tuneplayer",
};

VYStatus Tune_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTuneTable>(params, storage);
}
