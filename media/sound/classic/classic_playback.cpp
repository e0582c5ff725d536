// The classic sound handler's playback through a sound channel: opening and disposing the
// channel, starting queued elements at once or at a time, chaining them from the channel's
// completions, preroll, rate changes, time jumps and the idle call.
//
// Lock order everywhere: the start mutex, then the queue mutex, then the list mutex. Callbacks
// (the channel's completion thread, time-base callbacks) only try the start mutex.
#include <algorithm>
#include <cstring>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/clock_glue.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/sound/sound_description.h"
#include "host/threads/threads.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "media/sound/classic/classic_queue.h"

namespace sound1 {

namespace {

constexpr OSType kRaw = FourCC("raw ");
constexpr OSType kTwos = FourCC("twos");
constexpr OSType kSowt = FourCC("sowt");

SndChannelPtr Channel(S* s) {
    return static_cast<SndChannelPtr>(s->soundChannel);
}

VYStatus Send(S* s, UInt16 cmd, SInt16 param1, intptr_t param2) {
    SndChannelPtr c = Channel(s);
    if (!c) return kErrNone;
    const SndCommand command{cmd, param1, param2};
    return SndDoImmediate(c, &command);
}

Fixed Magnitude(Fixed rate) {
    return rate < 0 ? (rate == INT32_MIN ? INT32_MAX : -rate) : rate;
}

// Movie time as the queue counts it: backwards from the active end in reverse play.
SInt32 QueueTime(S* s, SInt32 movieTime) {
    return s->forward ? movieTime : s->activeEnd - movieTime;
}

bool Loaded(const Sound1QueueElement* e) {
    return e && e->chunk && e->chunk != kSound1StartRecord && EntryOf(e->chunk) &&
           EntryOf(e->chunk)->loaded.load();
}

// Samples of the element's chunk rate that [from, e->end) of movie time holds.
SInt32 RemainingSamples(S* s, const Sound1QueueElement* e, SInt32 from) {
    const SInt32 scale = rFixMul(static_cast<Fixed>(e->sampleRate >> 16), e->editRate);
    return ConvertTimeDuration(e->end - from, s->movieTimeScale, scale);
}

// Whether the channel can play a format: its own PCM formats, and compressed ones whose sound
// decompressor opens, or that the host's channel decodes through its audio decoder of the format.
// The host hears of a format that cannot be played.
bool ChannelPlays(OSType format) {
    if (format == 0 || format == FourCC("NONE") || format == kRaw || format == kTwos || format == kSowt)
        return true;
    ComponentDescription looking{kSoundDecompressorComponentType, format, 0, 0, 0};
    if (Component c = FindNextComponent(nullptr, &looking)) {
        if (ComponentInstance test = OpenComponent(c)) {
            CloseComponent(test);
            return true;
        }
        ComponentDescription found{};
        GetComponentInfo(c, &found, nullptr, nullptr, nullptr);
        VYReportMissingSoftware(&found);
        return false;
    }
    const ComponentDescription decoder{kAudioDecoderComponentType, format, 0, 0, kSonorelCodecComponentMissing};
    const ComponentDescription registered{0, format, 0, kSonorelCodecComponentMissing,
                                          kSonorelCodecComponentMissing};
    if (FindNextComponent(nullptr, &decoder) || FindNextComponent(nullptr, &registered)) return true;
    VYReportMissingSoftware(&looking);
    return false;
}

void SoundCallBackProc(TimeBaseCallBack, RefConType refCon);

// Whether the channel's clock is the master clock of the time base (or of the first of its
// masters that has one). A time base opens an instance of its own: the clock's component tells.
bool ChannelClockDrivesMovie(S* s) {
    if (!s->clock) return false;
    for (TimeBase tb = s->timeBase; tb; tb = GetTimeBaseMasterTimeBase(tb))
        if (ComponentInstance master = GetTimeBaseMasterClock(tb))
            return GetComponentOfInstance(master) == GetComponentOfInstance(s->clock);
    return false;
}

// Completes a chunk's scheduled read now (its completion runs before this returns).
void FinishChunkRead(S* s, Handle chunk) {
    const SInt32 index = EntryOf(chunk)->dataRef;
    if (s->dataHandlers && index >= 0 &&
        static_cast<Size>(index + 1) * static_cast<Size>(sizeof(ComponentInstance)) <=
            GetHandleSize(s->dataHandlers))
        if (ComponentInstance dh = reinterpret_cast<ComponentInstance*>(*s->dataHandlers)[index])
            DataHFinishData(dh, reinterpret_cast<Ptr>(EntryData(chunk)), false);
}

// The reads of elements that start within 0.9375 s of play of queue time t are finished now, as
// preroll finishes those before its boundary: a data handler that has not read them by then (it
// reads by the wall clock, and a movie on a clock that runs faster, as an offline render's, gets
// there first) would otherwise leave the chain of elements waiting for data, and the track silent.
void FinishDueReads(S* s, SInt32 t) {
    const SInt64 play = rFixMul(s->movieTimeScale, s->rate != 0 ? s->rate : 0x10000);
    const SInt64 horizon = SInt64{t} + play * 15 / 16;
    AcquireSoundQueue(s);
    for (auto* e = static_cast<Sound1QueueElement*>(s->queueHead); e; e = e->next) {
        if (e->start >= horizon) break;
        if (e->afterLoop || e->done.load() || !e->chunk || e->chunk == kSound1StartRecord) continue;
        if (Sound1ChunkEntry* c = EntryOf(e->chunk); c && !c->loaded.load()) FinishChunkRead(s, e->chunk);
    }
    ReleaseSoundQueue(s);
}

}  // namespace

SInt32 CurrentTime(S* s) {
    if (!s->timeBase || s->movieTimeScale <= 0) return 0;
    return GetTimeBaseTime(s->timeBase, s->movieTimeScale, nullptr);
}

// ---- The channel ----

namespace {

void LatencyTimeBaseRateChangedProc(TimeBaseCallBack cb, RefConType refCon);

// Tells every data handler of the media which time base the reads are needed by.
void SetDataHandlersTimeBase(S* s, TimeBase tb) {
    for (SInt16 i = 1;; ++i) {
        ComponentInstance dh = nullptr;
        if (MediaGetDataHandler(s->target, i, &dh) != kErrNone) break;
        if (dh) DataHSetTimeBase(dh, tb);
    }
}

}  // namespace

void DropLatencyTimeBase(S* s) {
    if (!s->latencyTimeBase) return;
    if (s->latencyRateCallback) DisposeCallBack(s->latencyRateCallback);
    s->latencyRateCallback = nullptr;
    // The scheduled-start callback was made on the latency time base: it goes with it.
    if (s->timeBaseCallback) DisposeCallBack(s->timeBaseCallback);
    s->timeBaseCallback = nullptr;
    s->scheduledStart = -1;
    SetDataHandlersTimeBase(s, s->movieTimeBase);
    DisposeTimeBase(s->latencyTimeBase);
    s->latencyTimeBase = nullptr;
    s->latency = TimeRecord{};
    s->timeBase = s->movieTimeBase;
    s->movieTimeBase = nullptr;
}

namespace {

// The channel's output latency, from 30 ms on, is made up by a time base that runs that far
// ahead of the movie's: the handler queues and starts by it.
void UpdateLatencyTimeBase(S* s, SndChannelPtr channel) {
    UInt8 answer[12] = {};
    SInt64 value = 0;
    SInt32 scale = 0;
    if (SndGetInfo(channel, FourCC("olte"), answer) == kErrNone) {
        std::memcpy(&value, answer, 8);
        std::memcpy(&scale, answer + 8, 4);
    }
    const bool wanted = value > 0 && scale > 0 && value * 1000 >= SInt64{30} * scale;
    if (!wanted) {
        DropLatencyTimeBase(s);
        return;
    }
    const TimeRecord latency{Int64ToWide(value), scale, nullptr};
    TimeRecord offset{Int64ToWide(-value), scale, nullptr};
    if (s->latencyTimeBase) {
        if (WideToInt64(s->latency.value) != value || s->latency.scale != scale) {
            s->latency = latency;
            SetTimeBaseOffsetTimeBase(s->movieTimeBase, s->latencyTimeBase, &offset);
        }
        return;
    }
    if (!s->timeBase) return;
    TimeBase tb = NewTimeBase();
    if (!tb) return;
    s->latency = latency;
    if (ComponentInstance clock = GetTimeBaseMasterClock(s->timeBase))
        SetTimeBaseMasterClock(tb, clock, nullptr);
    SetTimeBaseOffsetTimeBase(s->timeBase, tb, &offset);
    s->movieTimeBase = s->timeBase;
    s->latencyTimeBase = tb;
    s->timeBase = tb;
    // A scheduled-start callback made on the movie's time base is made again on this one.
    if (s->timeBaseCallback) {
        DisposeCallBack(s->timeBaseCallback);
        s->timeBaseCallback = NewCallBack(tb, -32767);
        s->scheduledStart = -1;
    }
    SetDataHandlersTimeBase(s, tb);
    s->latencyRateCallback = NewCallBack(tb, kCallBackAtRate);
    if (s->latencyRateCallback)
        CallMeWhen(s->latencyRateCallback, LatencyTimeBaseRateChangedProc, reinterpret_cast<RefConType>(s),
                   kTriggerRateChange, 0, 0);
}

}  // namespace

VYStatus AllocateMediaSndChannel(S* s) {
    if (s->soundChannel) return kErrNone;
    SInt32 count = 0;
    if (MediaGetSampleDescriptionCount(s->target, &count) != kErrNone) count = 0;
    for (SInt32 i = 1; i <= count; ++i) {
        Handle d = nullptr;
        if (MediaSTGetSampleDescription(s->target, static_cast<UInt32>(i), &d) != kErrNone || !d || !*d ||
            GetHandleSize(d) < static_cast<Size>(kSoundDescV0Size))
            continue;
        const auto version = static_cast<SInt16>(LoadBE16(*d + kSoundDescVersion));
        const OSType format = LoadBE32(*d + kSoundDescFormat);
        const bool variable = IsVariableDescription(d);
        if (version > 1 || !ChannelPlays(format) || (variable && !s->version36)) {
            s->status = kErrMemFull;
            return kErrMemFull;
        }
    }
    if (s->sharedFlags) s->sharedFlags[0] = 0;
    const bool withOutput = s->stereoMixing && s->outputComponent;
    const SInt32 init = (s->playHints & kSound1PlayHintStereoMixing) ? 0 : 4;
    SndChannelPtr channel = nullptr;
    const VYStatus err = VYSndNewChannel(&channel, withOutput ? -1 : 5, withOutput ? 0 : init, CallBackProc,
                                      s->outputComponent);
    if (err != kErrNone) {
        if (s->sharedFlags) s->sharedFlags[0] = 1;
        s->status = err;
        return err;
    }
    s->soundChannel = channel;
    UpdateLatencyTimeBase(s, channel);
    if (s->meteringEnabled) {
        const UInt8 on = 1;
        SndSetInfo(channel, FourCC("lmet"), &on);
    }
    SndSetInfo(channel, FourCC("uuid"), s->mediaContextID);
    SendVolumeAndBalance(s);
    s->status = kErrNone;
    return kErrNone;
}

void DeallocateMediaSndChannel(S* s, bool always) {
    EmptySndQueue(s);
    SndChannelPtr channel = Channel(s);
    if (!channel) return;
    // The movie runs on the channel's clock: the channel stays.
    if (!always && s->soundManagerVersion > 0x0320FFFF && ChannelClockDrivesMovie(s)) return;
    SndDisposeChannel(channel, true);
    s->soundChannel = nullptr;
    if (s->sharedFlags) s->sharedFlags[0] = 0;
    s->clock = nullptr;
}

void StopSoundPlaying(S* s) {
    AcquireStartSoundMutex(s);
    Send(s, kSndFlushCmd, 0, 0);
    Send(s, kSndQuietCmd, 0, 0);
    if (SndChannelPtr channel = Channel(s)) VYSndChannelWaitForCallbacks(channel);
    s->playingElement = nullptr;
    ReleaseStartSoundMutex(s);
}

// ---- Starting ----

void StartSoundPlaying(S* s, Sound1QueueElement* e, bool scheduled, const TimeRecord* channelStart) {
    Sound1ChunkEntry* c = EntryOf(e->chunk);
    if (!c || !Channel(s)) return;
    // Started while the movie stands (at its preroll): at the rate it was prerolled for.
    const Fixed magnitude = s->rate != 0 ? s->rate : (s->prerollRate != 0 ? s->prerollRate : 0x10000);
    Fixed r = rFixMul(e->editRate, magnitude);
    UInt32 rate = e->sampleRate;
    if (rate & 0x80000000u) {
        r <<= 1;
        rate >>= 1;
    }
    UInt8 note = 60;
    while (r > 0x20000 && note >= 12) {
        r >>= 1;
        note = static_cast<UInt8>(note - 12);
    }
    SndExtendedScheduledSoundHeader& x = e->sound;
    x.scheduled.header.sampleRate = static_cast<UInt32>(rFixMul(r, static_cast<Fixed>(rate)));
    x.scheduled.header.baseFrequency = note;
    x.scheduled.header.sampleSize = static_cast<UInt16>(c->sampleSize.load());
    x.scheduled.header.numChannels = static_cast<UInt32>(c->channels.load());
    const bool extended = x.extendedFlags && x.bufferSize;
    if (channelStart) {
        // At a frame of the channel's own clock: silence until then.
        x.scheduled.flags = kScheduledSoundCallBack | kScheduledSoundPlayAtStart;
        if (extended) {
            x.scheduled.flags |= kScheduledSoundExtended;
            x.recordSize = 134;
        }
        x.scheduled.startTime = *channelStart;
    } else if (scheduled && s->clockDrivesMovie && s->forward && x.scheduled.startTime.scale != 0) {
        // At the element's start time on the channel's clock.
        x.scheduled.flags = kScheduledSoundCallBack | kScheduledSoundPlayAtStart;
        if (extended) {
            x.scheduled.flags |= kScheduledSoundExtended;
            x.recordSize = 134;
        }
        ConvertTimeToClockTime(&x.scheduled.startTime);
    } else {
        x.scheduled.flags = kScheduledSoundCallBack | (extended ? kScheduledSoundExtended : 0);
    }
    // Stream continuity: whether this element goes on where the one started before it ended.
    if ((x.scheduled.flags & kScheduledSoundExtended) && (x.extendedFlags & 32)) {
        const SInt32 first = c->firstMediaTime + e->mediaSkip;
        if (first != s->nextExpectedMediaTime - 1)
            x.streamFlags |= 1;
        else
            x.streamFlags &= ~1u;
        s->nextExpectedMediaTime = first + e->mediaCount + 1;
    }
    x.scheduled.callBackParam1 = 0;
    x.scheduled.callBackParam2 = reinterpret_cast<intptr_t>(e);
    // The header carries the rate: a multiplier left by a rate change would count it twice.
    if (s->multiplierSent != 0x10000) {
        Send(s, kSndRateMultiplierCmd, 0, 0x10000);
        s->multiplierSent = 0x10000;
        s->multiplierBase = magnitude;
    }
    s->multiplierBase = magnitude;
    // A sound the channel cannot play (its decoder refused it) is told, not heard as silence.
    if (VYStatus err = Send(s, kSndScheduledSoundCmd, kSndScheduledSoundParam, reinterpret_cast<intptr_t>(&x))) {
        UInt64 none = 0;
        s->playFailure.compare_exchange_strong(
            none, (UInt64{static_cast<UInt32>(static_cast<VYStatus>(err))} << 32) | c->firstSample);
    }
}

void CallBackProc(SndChannelPtr, SndCommand* command) {
    auto* rec = reinterpret_cast<Sound1QueueElement*>(command ? command->param2 : 0);
    if (!rec || !rec->instance) return;
    S* s = rec->instance;
    const bool startRecord = rec->chunk == kSound1StartRecord;
    if (startRecord) rec->chunk = nullptr;
    if (TryAcquireStartSoundMutex(s)) {
        AcquireSoundQueue(s);
        Sound1QueueElement* candidate = rec->next;
        const bool chain =
            candidate && !candidate->afterLoop && Loaded(candidate) && candidate->start == rec->end;
        if (chain) {
            s->playingElement = candidate;
        } else {
            s->playingElement = nullptr;
            if (!candidate)
                s->nextStart = s->activeEnd;
            else if (!candidate->afterLoop)
                s->nextStart = candidate->start;
        }
        ReleaseSoundQueue(s);
        // Started under the start mutex, so an idle call that finds it playing knows the
        // channel has it.
        if (chain) StartSoundPlaying(s, candidate, startRecord);
        ReleaseStartSoundMutex(s);
    }
    if (!startRecord && rec->chunk) {
        Sound1ChunkEntry* c = EntryOf(rec->chunk);
        if (c && c->useCount.fetch_sub(1) - 1 < 1) {
            VYMLGrabMutex(s->listMutex);
            if (!c->nextPending && s->pending != rec->chunk) {
                c->nextPending = s->pending;
                s->pending = rec->chunk;
            }
            VYMLReturnMutex(s->listMutex);
        }
    }
    rec->done.store(1);
}

namespace {

void SoundCallBackProc(TimeBaseCallBack, RefConType refCon) {
    auto* e = reinterpret_cast<Sound1QueueElement*>(refCon);
    S* s = e ? e->instance : nullptr;
    if (!s || !TryAcquireStartSoundMutex(s)) return;
    if (!s->playingElement) {
        s->rate = Magnitude(GetTimeBaseEffectiveRate(s->timeBase));
        bool start = true;
        const SInt32 now = QueueTime(s, CurrentTime(s));
        AcquireSoundQueue(s);
        if (s->soundManagerVersion > 0x03300000 && s->clock) {
            // The channel starts it on its clock, at its start.
            e->sound.scheduled.startTime = TimeRecord{
                Int64ToWide(s->forward ? e->start : s->activeEnd - e->start), s->movieTimeScale, s->timeBase};
        } else if (now > e->start) {
            const SInt32 remaining = RemainingSamples(s, e, now);
            if (remaining < 0 || remaining >= e->count) {
                start = remaining >= e->count;  // not yet past: as scheduled
            } else {
                TrimElementStart(s, e, remaining);
                BuildSoundHeader(s, e, 1);
            }
        }
        ReleaseSoundQueue(s);
        if (start) {
            Sound1QueueElement record{};
            record.next = e;
            record.instance = s;
            record.chunk = kSound1StartRecord;
            record.end = e->start;
            SndCommand cmd{kSndScheduledSoundCmd, 0, reinterpret_cast<intptr_t>(&record)};
            CallBackProc(Channel(s), &cmd);
        }
    }
    s->scheduledStart = -1;
    ReleaseStartSoundMutex(s);
}

}  // namespace

namespace {

// The frame of the channel's clock (its device frames played) at which the movie reaches track
// time t, for a play forwards at rate 1 not yet there; false when it cannot be known.
bool ChannelFrameAt(S* s, SInt32 t, TimeRecord* out) {
    if (!s->forward || !s->timeBase || GetTimeBaseEffectiveRate(s->timeBase) != 0x10000 || s->movieTimeScale <= 0)
        return false;
    if (!s->clock) {
        Send(s, kSndClockComponentCmd, 1, 0);
        Send(s, kSndGetClockComponentCmd, 0, reinterpret_cast<intptr_t>(&s->clock));
    }
    TimeRecord clock{};
    if (!s->clock || ClockGetTime(s->clock, &clock) != kErrNone || clock.scale <= 0) return false;
    const SInt32 now = CurrentTime(s);
    if (now >= t) return false;
    const SInt64 ahead = (SInt64{t} - now) * clock.scale / s->movieTimeScale;
    *out = TimeRecord{Int64ToWide(WideToInt64(clock.value) + ahead), clock.scale, nullptr};
    return true;
}

}  // namespace

VYStatus FreshStart(S* s, SInt32 t, bool scheduled) {
    AcquireStartSoundMutex(s);
    if (s->playingElement || !Channel(s) || (s->timeBase && (GetTimeBaseStatus(s->timeBase, nullptr) & 3))) {
        ReleaseStartSoundMutex(s);
        return kErrNone;
    }
    if (!scheduled && s->timeBaseCallback && s->scheduledStart >= 0) {
        CancelCallBack(s->timeBaseCallback);
        s->scheduledStart = -1;
    }
    while (Sound1QueueElement* done = RemoveFromFront(s)) {
        done->~Sound1QueueElement();
        DisposePtr(reinterpret_cast<Ptr>(done));
    }
    AcquireSoundQueue(s);
    auto* e = static_cast<Sound1QueueElement*>(s->queueHead);
    while (e && !(e->end > t || e->start == t)) {
        if (e->afterLoop) {
            ReleaseSoundQueue(s);
            ReleaseStartSoundMutex(s);
            return kErrNone;
        }
        if (!scheduled && !e->done.load() && e->chunk) {
            Sound1ChunkEntry* c = EntryOf(e->chunk);
            if (c && c->useCount.fetch_sub(1) - 1 == 0) {
                if (c->loaded.load()) {
                    MediaCCUnlockChunkH(s->target, e->chunk);
                    ReleaseUnusedChunk(s, e->chunk);
                } else {
                    CancelChunkRead(s, e->chunk);
                    MediaCCUnlockChunkH(s->target, e->chunk);
                    MediaCCReleaseAndForgetChunkH(s->base, e->chunk);
                }
            }
            e->chunk = nullptr;
        }
        e->done.store(1);
        e = e->next;
    }
    if (!scheduled) {
        if (!e || !Loaded(e) || e->afterLoop) {
            ReleaseSoundQueue(s);
            ReleaseStartSoundMutex(s);
            return kErrNone;
        }
        if (t > e->start) {
            const SInt32 remaining = RemainingSamples(s, e, t);
            TrimElementStart(s, e, remaining);
        }
        BuildSoundHeader(s, e);
        ReleaseSoundQueue(s);
        Send(s, kSndSoundCmd, 0, reinterpret_cast<intptr_t>(&e->sound.scheduled.header));
        SendSoundChannelExtensions(s, EntryOf(e->chunk)->descriptionIndex);
        SCStatus status{};
        if (SndChannelStatus(Channel(s), sizeof status, &status) == kErrNone && status.busy) {
            ReleaseStartSoundMutex(s);
            return kErrNone;
        }
        s->playingElement = e;
        StartSoundPlaying(s, e, true);
        ReleaseStartSoundMutex(s);
        return kErrNone;
    }
    if (!e || t < e->start || t >= e->end || !s->timeBaseCallback || !Loaded(e)) {
        ReleaseSoundQueue(s);
        ReleaseStartSoundMutex(s);
        return kErrNone;
    }
    CancelCallBack(s->timeBaseCallback);
    BuildSoundHeader(s, e);
    ReleaseSoundQueue(s);
    Send(s, kSndSoundCmd, 0, reinterpret_cast<intptr_t>(&e->sound.scheduled.header));
    e->instance = s;
    // Forwards at rate 1 the channel starts it itself, on the frame its clock reaches at t: a
    // time-base callback would run only when the movie's clock has passed t (a device buffer
    // later, the sound before it dropped).
    TimeRecord atFrame{};
    if (ChannelFrameAt(s, t, &atFrame)) {
        SendSoundChannelExtensions(s, EntryOf(e->chunk)->descriptionIndex);
        s->playingElement = e;
        StartSoundPlaying(s, e, false, &atFrame);
        ReleaseStartSoundMutex(s);
        return kErrNone;
    }
    s->scheduledStart = t;
    const SInt32 movieTime = s->forward ? t : s->activeEnd - t;
    ReleaseStartSoundMutex(s);
    SendSoundChannelExtensions(s, EntryOf(e->chunk)->descriptionIndex);
    // A stopped time base standing on the start time fires at once only forwards, and then on
    // its own thread: the start is made here in both directions, so it is in the channel before
    // the movie moves.
    if (s->timeBase && GetTimeBaseEffectiveRate(s->timeBase) == 0 && CurrentTime(s) == movieTime) {
        SoundCallBackProc(s->timeBaseCallback, reinterpret_cast<RefConType>(e));
        return kErrNone;
    }
    CallMeWhen(s->timeBaseCallback, SoundCallBackProc, reinterpret_cast<RefConType>(e), kTriggerTimeEither,
               movieTime, s->movieTimeScale);
    return kErrNone;
}

// ---- Preroll, rate, time ----

VYStatus PreRoll(S* s, TimeValue time, Fixed rate) {
    if (s->activeStart < 0 || s->volume <= 0) {
        DeallocateMediaSndChannel(s);
        s->prerollTime = -1;
        return kErrNone;
    }
    EmptySndQueue(s);
    s->prerollTime = time;
    s->prerollRate = Magnitude(rate);
    s->forward = rate >= 0 ? 1 : 0;
    if (s->scheduleAheadStale) {
        SInt32 ms = 0;
        if (MediaGetScheduleAheadTime(s->self, &ms) != kErrNone) ms = 0;
        s->scheduleAheadAtRate1 =
            s->movieTimeScale > 0 ? static_cast<SInt32>(SInt64{ms} * s->movieTimeScale / 1000) : 0;
        const SInt32 ahead = rFixMul(s->scheduleAheadAtRate1, rate == 0 ? 0x10000 : Magnitude(rate));
        s->scheduleAhead = s->forward ? ahead : -ahead;
        s->scheduleAheadStale = 0;
    }
    // Negative for reverse play also when it was not asked again: the queue would take a
    // reverse window for one beyond the track and queue nothing.
    s->scheduleAhead = s->forward ? Magnitude(s->scheduleAhead) : -Magnitude(s->scheduleAhead);
    CalculateTrackActiveTimes(s);
    s->prerollTime = std::clamp<SInt32>(s->prerollTime, s->activeStart, s->activeEnd);
    if (!s->timeBaseCallback && s->timeBase) s->timeBaseCallback = NewCallBack(s->timeBase, -32767);
    s->scheduledStart = -1;
    const SInt64 scale = rFixMul(s->movieTimeScale, rate == 0 ? 0x10000 : Magnitude(rate));
    const auto length = static_cast<SInt32>(scale * 33 / 16);    // 2.0625 s of play
    const auto boundary = static_cast<SInt32>(scale * 15 / 16);  // 0.9375 s
    SInt32 from = s->prerollTime, span = length;
    if (s->forward) {
        span = std::min<SInt32>(length, s->activeEnd - from);
    } else {
        from = std::max<SInt32>(0, s->prerollTime - length);
        span = s->prerollTime - from;
    }
    if (VYStatus err = AllocateMediaSndChannel(s)) {
        s->prerollTime = -1;
        s->prerolled = 0;
        return err;
    }
    VYStatus err = kErrNone;
    if (s->track && TrackIsActive(s->track, from, std::max<SInt32>(span, 0))) {
        s->prerolling = 1;
        s->prerollBoundary = s->forward ? s->prerollTime + boundary : s->prerollTime - boundary;
        err = TrackTimeToSoundQueue(s->prerollTime, length, s);
    } else {
        s->prerollTime = -1;
    }
    s->prerolled = err == kErrNone ? 1 : 0;
    return err;
}

VYStatus PreRollComplete(S* s) {
    VYStatus err = kErrNone;

    if (s->activeStart >= 0) {
        // The start mutex before the queue mutex: FreshStart below takes it again.
        AcquireStartSoundMutex(s);
        AcquireSoundQueue(s);
        const SInt32 boundary = QueueTime(s, s->prerollBoundary);
        for (auto* e = static_cast<Sound1QueueElement*>(s->queueHead); e; e = e->next) {
            if (e->start >= boundary) break;
            Sound1ChunkEntry* c = e->chunk && e->chunk != kSound1StartRecord ? EntryOf(e->chunk) : nullptr;
            if (!c) {
                err = kErrParam;
                break;
            }
            if (!c->loaded.load()) FinishChunkRead(s, e->chunk);
        }
        if (err == kErrNone && s->prerollTime >= 0 && s->soundChannel && s->timeBaseCallback &&
            GetTimeBaseEffectiveRate(s->timeBase) == 0)
            FreshStart(s, QueueTime(s, s->prerollTime), true);
        ReleaseSoundQueue(s);
        ReleaseStartSoundMutex(s);
    }
    if (s->soundChannel && s->scheduledStart < 0) SendSoundChannelExtensions(s, 1);
    s->clockDrivesMovie = ChannelClockDrivesMovie(s) ? 1 : 0;
    s->prerolling = 0;
    return err;
}

namespace {

// On the time base's callback thread: the handler's state is the host thread's, so the change
// is taken up by the next movies task (which compares the latency time base's rate with the
// last one seen); the callback only arms itself again.
void LatencyTimeBaseRateChangedProc(TimeBaseCallBack cb, RefConType refCon) {
    CallMeWhen(cb, LatencyTimeBaseRateChangedProc, refCon, kTriggerRateChange, 0, 0);
}

}  // namespace

VYStatus RateChanged(S* s, Fixed rate) {
    if (s->latencyTimeBase) rate = GetTimeBaseEffectiveRate(s->latencyTimeBase);
    if (rate == s->lastRate) return kErrNone;
    s->lastRate = rate;
    const Fixed magnitude = Magnitude(rate);
    const Fixed previous = s->rate;
    const UInt8 forward = rate >= 0 ? 1 : 0;
    if (forward != s->forward || rate == 0) {
        EmptySndQueue(s);
    } else if (magnitude != previous && s->playingElement && s->multiplierBase > 0) {
        // The element's header plays at the rate it started with: the multiplier takes it to
        // the new one.
        const Fixed multiplier = rFixDiv(static_cast<UInt32>(magnitude), s->multiplierBase);
        Send(s, kSndRateMultiplierCmd, 0, multiplier);
        s->multiplierSent = multiplier;
    }
    s->forward = forward;
    const SInt32 ahead = rFixMul(s->scheduleAheadAtRate1, magnitude == 0 ? 0x10000 : magnitude);
    s->scheduleAhead = forward ? ahead : -ahead;
    CalculateTrackActiveTimes(s);
    s->rate = magnitude;
    const SInt32 now = CurrentTime(s);
    if (now >= s->windowStart && now < s->windowEnd && previous == 0 && magnitude != 0 && !s->prerolled) {
        if (PreRoll(s, now, rate) == kErrNone) PreRollComplete(s);
    }
    SetupNextIdleTimeSoundMedia(s);
    return kErrNone;
}

VYStatus TimeChanged(S* s, TimeValue) {
    AcquireStartSoundMutex(s);
    s->wrapEnd = 0;
    if (!s->loop || !s->forward || s->rate == 0) {
        ReleaseStartSoundMutex(s);
        EmptySndQueue(s);
        SetupNextIdleTimeSoundMedia(s);
        return kErrNone;
    }
    // A looping play that wrapped: what was queued past the loop point plays now.
    if (auto* channel = Channel(s)) {
        const SndCommand flush{kSndFlushCmd, 0, 0}, quiet{kSndQuietCmd, 0, 0};
        SndDoImmediate(channel, &flush);
        SndDoImmediate(channel, &quiet);
        VYSndChannelWaitForCallbacks(channel);
    }
    s->playingElement = nullptr;
    AcquireSoundQueue(s);
    auto* e = static_cast<Sound1QueueElement*>(s->queueHead);
    while (e && !e->afterLoop) {
        Sound1QueueElement* next = e->next;
        EmptyQueueElement(s, e);
        e->~Sound1QueueElement();
        DisposePtr(reinterpret_cast<Ptr>(e));
        e = next;
    }
    s->queueHead = e;
    if (!e) {
        ReleaseSoundQueue(s);
        ReleaseStartSoundMutex(s);
        EmptySndQueue(s);
        SetupNextIdleTimeSoundMedia(s);
        return kErrNone;
    }
    s->nextStart = e->start;
    for (; e; e = e->next) {
        e->afterLoop = 0;
        e->done.store(0);
        s->queuedUntil = e->end;
    }
    ReleaseSoundQueue(s);
    ReleaseStartSoundMutex(s);
    FreshStart(s, QueueTime(s, CurrentTime(s)), false);
    SetupNextIdleTimeSoundMedia(s);
    return kErrNone;
}

VYStatus TimeBaseChanged(S* s) {
    if (!s->playingElement) DeallocateMediaSndChannel(s);
    return kErrNone;
}

// ---- The idle call ----

VYStatus MoviesTask(S* s, SInt32 flags, SInt32* flagsOut, TimeValue trackTime,
                           const TimeRecord* movieTime) {
    // A rate change the latency time base saw and no rate call brought.
    if (s->latencyTimeBase && GetTimeBaseEffectiveRate(s->latencyTimeBase) != s->lastRate)
        RateChanged(s, GetTimeBaseEffectiveRate(s->latencyTimeBase));
    const VYStatus r = MediaMoviesTask(s->base, flags, flagsOut, trackTime, movieTime);
    if (flagsOut) *flagsOut = 0;
    const SInt32 now = CurrentTime(s);
    s->lastSeenTrackTime = now;
    if (s->activeStart < 0) {
        SetupNextIdleTimeSoundMedia(s);
        return r;
    }
    DrainPendingChunks(s, true);
    if (s->volume > 0 && s->rate != 0 && now >= s->windowStart && now < s->windowEnd) {
        if (!s->soundChannel) {
            if ((s->sharedFlags && s->sharedFlags[0]) || AllocateMediaSndChannel(s) != kErrNone) {
                SetupNextIdleTimeSoundMedia(s);
                return r;
            }
        }
        s->prerolled = 0;
        SInt32 t = QueueTime(s, now);
        FinishDueReads(s, t);
        AcquireSoundQueue(s);
        SInt32 nextStart = s->nextStart, queuedUntil = s->queuedUntil;
        ReleaseSoundQueue(s);
        if (!s->playingElement && t >= nextStart) FreshStart(s, t, false);
        const SInt32 ahead = Magnitude(s->scheduleAhead);
        if (t < queuedUntil - ahead) {
            SetupNextIdleTimeSoundMedia(s);
            return r;
        }
        VYStatus err = kErrNone;
        // Queue times count back from the active end in reverse play; the queueing takes track time.
        if (queuedUntil >= t) {
            err = TrackTimeToSoundQueue(QueueTime(s, queuedUntil), ahead - (queuedUntil - t), s);
        } else {
            s->currentEdit = 0;
            err = TrackTimeToSoundQueue(QueueTime(s, t), ahead, s);
        }
        if (err != kErrNone) s->status = err;
        if (!s->playingElement) {
            t = QueueTime(s, CurrentTime(s));
            AcquireSoundQueue(s);
            nextStart = s->nextStart;
            ReleaseSoundQueue(s);
            if (t >= nextStart)
                FreshStart(s, t, false);
            else if (s->scheduledStart != nextStart)
                FreshStart(s, nextStart, true);
        }
    } else {
        if (s->sharedFlags && s->sharedFlags[0]) DeallocateMediaSndChannel(s);
        if (Sound1QueueElement* done = RemoveFromFront(s)) {
            done->~Sound1QueueElement();
            DisposePtr(reinterpret_cast<Ptr>(done));
        }
    }
    SetupNextIdleTimeSoundMedia(s);
    return r;
}

void SetupNextIdleTimeSoundMedia(S* s) {
    if (!s->idleManager) return;
    if (s->activeStart < 0 || s->rate == 0) {
        VYIdleManagerSetNextIdleTimeNever(s->idleManager);
        return;
    }
    constexpr SInt64 kNever = INT64_MAX;
    const SInt32 ahead = Magnitude(s->scheduleAhead);
    AcquireSoundQueue(s);
    const bool queued = s->queueHead != nullptr;
    const SInt64 nextStart = s->nextStart, queuedUntil = s->queuedUntil;
    ReleaseSoundQueue(s);
    SInt64 target = s->playingElement || !queued ? kNever : nextStart;
    if (s->wrapEnd != 0) {
        // Queueing past the loop point goes on when the window reaches beyond the wrap end.
        const SInt64 at = SInt64{s->activeEnd} + (s->wrapEnd - TimeBaseStart(s) - ahead) + 1;
        target = at > s->activeEnd ? kNever : std::min(target, at);
    } else if (!queued) {
        VYIdleManagerSetNextIdleTimeNow(s->idleManager);
        return;
    } else if (queuedUntil < s->activeEnd) {
        target = std::min(target, queuedUntil - ahead + 1);
    } else if (s->loop) {
        target = std::min<SInt64>(target, SInt64{s->activeEnd} - ahead + 1);
    }
    if (target == kNever) {
        VYIdleManagerSetNextIdleTimeNever(s->idleManager);
        return;
    }
    // In the wall clock's time: the movie's time base runs at its rate from its clock.
    const SInt64 movieTarget = s->forward ? target : SInt64{s->activeEnd} - target;
    TimeRecord at{Int64ToWide(movieTarget), s->movieTimeScale, s->timeBase};
    ConvertTime(&at, VYGetWallClockTimeBase());
    const SInt64 ms = at.scale > 0 ? WideToInt64(at.value) * 1000 / at.scale : 0;
    if (ms - VYIdleManagerNow() <= 0) {
        VYIdleManagerSetNextIdleTimeNow(s->idleManager);
        return;
    }
    const TimeRecord wall{Int64ToWide(ms), 1000, VYGetWallClockTimeBase()};
    VYIdleManagerSetNextIdleTime(s->idleManager, &wall);
}

VYStatus GetClock(S* s, ComponentInstance* clock) {
    if (!clock) return kErrParam;
    *clock = nullptr;
    if (s->soundManagerVersion < 0x03210000 || s->outputChanging) return kErrNone;
    if (VYStatus err = AllocateMediaSndChannel(s)) return err;
    if (!s->clock && s->soundChannel) {
        Send(s, kSndClockComponentCmd, 1, 0);
        Send(s, kSndGetClockComponentCmd, 0, reinterpret_cast<intptr_t>(&s->clock));
    }
    *clock = s->clock;
    return kErrNone;
}

// ---- The description's configuration ----

void SendSoundChannelExtensions(S* s, UInt32 descriptionIndex) {
    SndChannelPtr channel = Channel(s);
    if (!channel || s->soundManagerVersion < 0x03210000) return;
    Handle d = nullptr;
    if (MediaSTGetSampleDescription(s->target, descriptionIndex, &d) == kErrNone && d && *d &&
        GetHandleSize(d) > 51) {
        const UInt8* p = reinterpret_cast<const UInt8*>(*d);
        const Size size = GetHandleSize(d);
        // The packet fields exist from version 1 on.
        if (static_cast<SInt16>(LoadBE16(p + kSoundDescVersion)) >= 1 &&
            LoadBE32(p + kSoundDescSamplesPerPacket) != 0) {
            CompressionInfo info{};
            info.recordSize = 20;
            info.format = LoadBE32(p + kSoundDescFormat);
            info.compressionID = -1;
            info.samplesPerPacket = static_cast<UInt16>(LoadBE32(p + kSoundDescSamplesPerPacket));
            info.bytesPerPacket = static_cast<UInt16>(LoadBE32(p + kSoundDescBytesPerPacket));
            info.bytesPerFrame = static_cast<UInt16>(LoadBE32(p + kSoundDescBytesPerFrame));
            info.bytesPerSample = static_cast<UInt16>(LoadBE32(p + kSoundDescBytesPerSample));
            SndSetInfo(channel, FourCC("cmfa"), &info);
        }
        // The decompression configuration, in the host's native form.
        SndDecompressionConfig config;
        config.format = LoadBE32(p + kSoundDescFormat);
        config.channels = static_cast<SInt16>(LoadBE16(p + kSoundDescChannels));
        config.sampleSize = static_cast<SInt16>(LoadBE16(p + kSoundDescSampleSize));
        config.sampleRate = LoadBE32(p + kSoundDescSampleRate);
        config.extensions = p + 52;
        config.extensionsSize = static_cast<UInt32>(size - 52);
        if (SndSetInfo(channel, FourCC("dcfg"), &config) != kErrNone) {
            for (Size at = 52; at + 8 <= size;) {
                const UInt32 atomSize = LoadBE32(p + at);
                const OSType type = LoadBE32(p + at + 4);
                if (atomSize < 8 || atomSize > static_cast<UInt32>(size - at)) break;
                if (type == FourCC("wave") || type == FourCC("flap")) SndSetInfo(channel, type, p + at + 8);
                at += atomSize;
            }
        }
    }
    SendEqualizerAndTone(s);
}

}  // namespace sound1
