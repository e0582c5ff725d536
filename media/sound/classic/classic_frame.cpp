// The classic sound media handler's frame: the instance's life (Open, Close, Target, handler
// init), movie completion, the active segment, the 'smhd' header, copying, chunk sizes, loading
// into memory, play hints, data handlers and the small answers.
#include <algorithm>
#include <cstring>

#include "host/atoms/atoms.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/sound/sound_description.h"
#include "media/sound/classic/classic_queue.h"

namespace sound1 {

namespace {

constexpr OSType kSoundMediaInfo = FourCC("smhd");
constexpr OSType kPrivateInfoAlsy = FourCC("alsy");

// The handler's base answers the information call; the last four bits of the host's 'snd '
// attributes: bit 0 stereo output, bit 2 stereo mixing.
constexpr SInt32 kSoundAttrStereoOutput = 0x1;
constexpr SInt32 kSoundAttrStereoMixing = 0x4;

// Yields null when the lookup fails or the record is shorter than the fixed version 0 fields, so a
// caller that gets a handle may read those fields without another size check. Indexes count from
// 1. Callers do not dispose the handle.
Handle DescriptionOf(S* s, UInt32 index) {
    Handle d = nullptr;
    if (MediaSTGetSampleDescription(s->target, index, &d) != kErrNone) return nullptr;
    if (!d || !*d || GetHandleSize(d) < static_cast<Size>(kSoundDescV0Size)) return nullptr;
    return d;
}

// Runs from Close and from a failed Open, where some of the three may not exist yet. Clearing the
// fields matters: Close tests all three before it touches the sound channel, so an instance left
// without mutexes skips that step.
void DisposeMutexes(S* s) {
    VYMLDestroyMutex(s->queueMutex);
    VYMLDestroyMutex(s->startMutex);
    VYMLDestroyMutex(s->listMutex);
    s->queueMutex = s->startMutex = s->listMutex = nullptr;
}

// The product is taken in 64 bits so that a long time at a fine scale cannot overflow before the
// division. 500 ms at a scale of 600 gives 300 units; a scale not yet known gives 0.
SInt32 MillisecondsToMovie(S* s, SInt32 ms) {
    if (s->movieTimeScale <= 0) return 0;
    return static_cast<SInt32>(SInt64{ms} * s->movieTimeScale / 1000);
}

// Schedule ahead at rate 1 from the handler's own answer, then scaled by the rate and direction.
void RecomputeScheduleAhead(S* s) {
    SInt32 ms = 0;
    if (MediaGetScheduleAheadTime(s->self, &ms) != kErrNone) ms = 0;
    s->scheduleAheadAtRate1 = MillisecondsToMovie(s, ms);
    // A stopped movie counts as rate 1, otherwise the schedule ahead would drop to nothing while
    // it is stopped. s->rate is a magnitude and s->forward carries the sign: 300 units at rate 2.0
    // become 600 forward and -600 in reverse.
    const Fixed rate = s->rate == 0 ? 0x10000 : s->rate;
    SInt32 ahead = FixMul(s->scheduleAheadAtRate1, rate);
    s->scheduleAhead = s->forward ? ahead : -ahead;
    s->scheduleAheadStale = 0;
}

}  // namespace

// ---- Open, Close, Version, Target ----

VYStatus Open(S*, ComponentInstance self) {
    S* s = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &s)) return err;
    s->self = self;
    s->target = self;
    // -1 stands for no active segment. FixSoundTrackOffsetDuration compares against it, so the
    // first real segment, even one starting at 0, counts as a change.
    s->activeStart = -1;
    s->lastQueuedEndTrackTime = -1;
    s->modifierVolume = 256;
    s->forward = 1;
    s->scheduledStart = -1;
    s->prerollTime = -1;
    s->multiplierSent = 0x10000;
    // One zeroed slot to begin with; SetDataHandler enlarges the handle when a higher index
    // arrives.
    s->dataHandlers = NewHandleClear(static_cast<Size>(sizeof(ComponentInstance)));
    if (!s->dataHandlers) return MemErrorOr(kErrMemFull);
    SInt32 attributes = 0;
    const bool haveAttributes = Gestalt(FourCC("snd "), &attributes) == kErrNone;
    if (haveAttributes) {
        s->soundManagerVersion = SndSoundManagerVersion();
        s->stereoOutput = (attributes & kSoundAttrStereoOutput) ? 1 : 0;
        if (attributes & kSoundAttrStereoMixing) {
            s->stereoMixing = 1;
            s->playHints |= kSound1PlayHintStereoMixing;
        }
    }
    s->queueMutex = VYMLCreateMutex();
    // Each mutex is made only if the one before it was, so a non-null listMutex proves that all
    // three exist and a single test is enough.
    s->startMutex = s->queueMutex ? VYMLCreateMutex() : nullptr;
    s->listMutex = s->startMutex ? VYMLCreateMutex() : nullptr;
    if (!s->listMutex) {
        DisposeMutexes(s);
        return kErrCantOpenHandler;
    }
    const UInt32 v = s->soundManagerVersion;
    // The top byte is the major version and the next one holds the minor digits in hexadecimal
    // form: 0x03300000 splits into 3 and 0x30, which passes the test for version33 but not the one
    // for version36. Both flags are worked out only when stereo mixing is present.
    const UInt32 major = v >> 24, minor = (v >> 16) & 0xFF;
    if (s->stereoMixing) {
        s->version33 = (major > 3 || (major == 3 && minor > 0x2F)) ? 1 : 0;
        s->version36 = (major > 3 || (major == 3 && minor > 0x5F)) ? 1 : 0;
    }
    // Strictly above: 0x03300000 itself gives 0, 0x03308000 gives 1. Unlike the two flags before
    // it, this one does not depend on stereo mixing.
    s->versionAbove330 = static_cast<SInt32>(v) > 0x03300000 ? 1 : 0;
    // One 2-byte block shared by every instance of the component.
    if (auto* block = reinterpret_cast<UInt8*>(GetComponentRefcon(self))) {
        s->sharedFlags = block;
    } else {
        // The first instance allocates the block and hangs it on the component's refcon, where
        // later instances find it. It belongs to the component, so Close must not free it.
        s->sharedFlags = reinterpret_cast<UInt8*>(NewPtrClear(2));
        if (!s->sharedFlags) return MemErrorOr(kErrMemFull);
        SetComponentRefcon(self, reinterpret_cast<RefConType>(s->sharedFlags));
    }
    if (OpenBaseComponent(self, kMediaHandlerComponentType, kBaseMediaHandlerSubType, &s->base) != kErrNone)
        return kErrCantOpenHandler;
    MediaCCOKtoUsePools(s->target, 1);
    return kErrNone;
}

// The order matters. The channel is torn down while the mutexes and the base component still
// exist, the mutexes go after everything that may use them, and the globals go last because each
// earlier step reads them.
VYStatus Close(S* s, ComponentInstance self) {
    if (!s) return kErrNone;
    if (s->timeBaseCallback) DisposeCallBack(s->timeBaseCallback);
    s->timeBaseCallback = nullptr;
    // An Open that failed at or before the mutexes leaves no channel to tear down, and the
    // teardown must not run without its locks.
    if (s->queueMutex && s->startMutex && s->listMutex) DeallocateMediaSndChannel(s, true);
    DropLatencyTimeBase(s);
    DisposeHandle(s->headerHandle);
    DisposeHandle(s->dataHandlers);
    FreeMixSettings(s);
    if (s->base) CloseComponent(s->base);
    DisposeMutexes(s);
    DisposeComponentGlobals(s, self);
    return kErrNone;
}

VYStatus Version(S*) {
    return static_cast<VYStatus>(kSound1Version);
}

// Moves s->target, which Open set to the instance itself. Sample description and sample count
// calls go through it, not through s->base, so that a component targeting this one can answer
// them.
VYStatus Target(S* s, ComponentInstance target) {
    return PassTargetOn(s->self, s->base, &s->target, target);
}

// ---- Component properties: the base's ----

bool IsPlayFailure(ComponentPropertyClass propClass, ComponentPropertyID propID) {
    return propClass == kMoviePropertyClassAudio && propID == kSoundMediaPropertyDecodeFailure;
}

VYStatus GetComponentPropertyInfo(S* s, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                         ComponentValueType* type, ByteCount* size, UInt32* flags) {
    if (IsPlayFailure(propClass, propID)) {
        if (type) *type = kSoundMediaPropertyDecodeFailure;
        if (size) *size = sizeof(SoundMediaDecodeFailure);
        if (flags) *flags = kComponentPropertyFlagCanGetNow;
        return kErrNone;
    }
    // The base fills locals, and the caller's outputs are written only after it succeeds. A
    // failure therefore leaves them untouched, and a null the caller passed for an answer it does
    // not want is not handed to the base.
    ComponentValueType t = 0;
    ByteCount n = 0;
    UInt32 f = 0;
    const VYStatus r = VYGetComponentPropertyInfo(s->base, propClass, propID, &t, &n, &f);
    if (r != kErrNone) return r;
    if (type) *type = t;
    if (size) *size = n;
    if (flags) *flags = f;
    return kErrNone;
}

VYStatus GetComponentProperty(S* s, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                     ByteCount size, void* value, ByteCount* sizeOut) {
    if (IsPlayFailure(propClass, propID)) {
        if (size < sizeof(SoundMediaDecodeFailure)) return kErrPropertySizeMismatch;
        if (!value) return kErrParam;
        // One atomic load fetches both halves, so the status and the number beside it belong to
        // the same failure. The status sits in the upper 32 bits: 0xFFFFFFCE00000258 unpacks to
        // -50 and 600.
        const UInt64 failure = s->playFailure.load();
        const SoundMediaDecodeFailure f{static_cast<VYStatus>(failure >> 32),
                                        static_cast<SInt32>(static_cast<UInt32>(failure))};
        std::memcpy(value, &f, sizeof f);
        if (sizeOut) *sizeOut = sizeof f;
        return kErrNone;
    }
    return VYGetComponentProperty(s->base, propClass, propID, size, value, sizeOut);
}

VYStatus SetComponentProperty(S* s, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                     ByteCount size, const void* value) {
    // The decode failure is read-only here, as its info reports only the can-get flag; a set of it
    // goes to the base like any other property.
    return VYSetComponentProperty(s->base, propClass, propID, size, value);
}

// ---- Handler init and movie completion ----

VYStatus HandlerInit(S* s, Media media, Handle dataRef, OSType dataRefType) {
    // The base comes first: if it refuses the media, nothing is allocated here and its status is
    // returned as it is.
    const VYStatus r = MediaHandlerInit(s->base, media, dataRef, dataRefType);
    if (r != kErrNone) return r;
    s->headerHandle = NewHandleClear(4);
    if (!s->headerHandle) return MemErrorOr(kErrMemFull);
    // The entry in front of each chunk's data (its fields pointer-sized here, so larger than
    // the stored layout's 132 bytes).
    MediaCCSetChunkHeaderSize(s->base, kSound1EntryBytes, nullptr, reinterpret_cast<RefConType>(s));
    return r;
}

VYStatus GetMovieComplete(S* s, const UInt8* record) {
    if (!record) return kErrParam;
    // The record is big-endian with 32-bit fields, too narrow for pointers, so movie, track, media
    // and time base travel as tokens that are turned back into references.
    s->movie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    s->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    s->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    s->movieTimeScale = static_cast<SInt32>(LoadBE32(record + kMCMovieTimeScale));
    s->mediaTimeScale = static_cast<SInt32>(LoadBE32(record + kMCMediaTimeScale));
    s->timeBase = VYTimeBaseFromToken(LoadBE32(record + kMCTimeBase));
    // Only a first value: FixSoundTrackOffsetDuration, called at the end, replaces it with the end
    // of the track's active segment.
    s->activeEnd = static_cast<SInt32>(LoadBE32(record + kMCTrackDuration));
    s->volume = static_cast<SInt16>(LoadBE16(record + kMCVolume));
    const auto rate = static_cast<Fixed>(LoadBE32(record + kMCEffectiveRate));
    s->forward = rate >= 0 ? 1 : 0;
    // Splits the signed rate into magnitude and direction: -1.0 (0xFFFF0000) is kept as 0x10000
    // with forward at 0. INT32_MIN has no positive counterpart, so it becomes INT32_MAX instead of
    // overflowing.
    s->rate = rate < 0 ? (rate == INT32_MIN ? INT32_MAX : -rate) : rate;
    // The media context ID is read only from records of version 2 and later; for older ones the
    // field is not touched.
    if (static_cast<SInt16>(LoadBE16(record + kMCVersion)) >= 2)
        std::memcpy(s->mediaContextID, record + kMCMediaContextID, sizeof s->mediaContextID);
    SInt32 ms = 0;
    if (MediaGetScheduleAheadTime(s->self, &ms) != kErrNone) ms = 0;
    // Both start as the amount for rate 1. RecomputeScheduleAhead is what applies rate and
    // direction to scheduleAhead.
    s->scheduleAhead = s->scheduleAheadAtRate1 = MillisecondsToMovie(s, ms);
    s->movieComplete = 1;
    s->modifierVolume = 256;
    // A 'NONE' description names uncompressed sound: 'raw ' at 8 bits, 'twos' otherwise.
    SInt32 count = 0;
    if (MediaGetSampleDescriptionCount(s->target, &count) == kErrNone)
        for (SInt32 i = 1; i <= count; ++i)
            if (Handle d = DescriptionOf(s, static_cast<UInt32>(i)))
                if (LoadBE32(*d + kSoundDescFormat) == FourCC("NONE"))
                    StoreBE32(*d + kSoundDescFormat,
                              LoadBE16(*d + kSoundDescSampleSize) == 8 ? FourCC("raw ") : FourCC("twos"));
    // The base's status is held back and returned at the end, so the active segment is set up even
    // when the base fails. That step needs the track, the scales and the schedule ahead stored
    // above.
    const VYStatus r = MediaGetMovieComplete(s->base, record);
    FixSoundTrackOffsetDuration(s);
    return r;
}

// ---- Active segment ----

void CalculateTrackActiveTimes(S* s) {
    // Widened by the schedule ahead (negative in reverse play) on the side play comes from.
    const SInt32 ahead = s->scheduleAhead < 0 ? -s->scheduleAhead : s->scheduleAhead;
    // With a segment from 0 to 6000 and 300 units ahead, the window is -300 to 6000 forward and 0
    // to 6300 in reverse.
    if (s->forward) {
        s->windowStart = s->activeStart - ahead;
        s->windowEnd = s->activeEnd;
    } else {
        s->windowStart = s->activeStart;
        s->windowEnd = s->activeEnd + ahead;
    }
}

// The one place where the active segment is taken over from the track. Edits, time scale changes,
// enabling and movie completion all come through here, so queue, window, channel and idle time
// stay in step with it.
void FixSoundTrackOffsetDuration(S* s) {
    // These defaults describe an empty segment. They hold when there is no track, and both ends
    // then become -1.
    TimeValue64 start = -1, duration = 0;
    if (s->track) GetTrackActiveSegment(s->track, &start, &duration);
    // The whole track comes back as start -1 with the track's duration: the segment from 0.
    if (start < 0 && duration > 0) start = 0;
    SInt32 newStart = -1, newEnd = -1;
    if (duration > 0) {
        newStart = static_cast<SInt32>(start);
        newEnd = static_cast<SInt32>(start + duration);
    }
    // Queued sound stays valid while the start is the same and the end does not move in. Going
    // from 0-6000 to 0-9000 keeps the queue; going to 0-4000 or to another start empties it. The
    // test needs the old times, so it precedes their replacement.
    const bool empty = newStart != s->activeStart || s->activeEnd > newEnd;
    if (empty && s->queueMutex && s->startMutex && s->listMutex) EmptySndQueue(s);
    s->activeStart = newStart;
    s->activeEnd = newEnd;
    CalculateTrackActiveTimes(s);
    // Without an active segment there is nothing to play, so the channel is given up.
    if (newStart < 0 && s->soundChannel) DeallocateMediaSndChannel(s);
    // Comes last because it must see the new window and the channel's final state.
    SetupNextIdleTimeSoundMedia(s);
}

// The times passed in are ignored; the segment is read again from the track itself.
VYStatus SetActiveSegment(S* s, TimeValue, TimeValue) {
    FixSoundTrackOffsetDuration(s);
    return kErrNone;
}

VYStatus MediaTimeScaleChanged(S* s, VYTimeScale scale) {
    s->mediaTimeScale = scale;
    FixSoundTrackOffsetDuration(s);
    return kErrNone;
}

VYStatus MovieTimeScaleChanged(S* s, VYTimeScale scale) {
    s->movieTimeScale = scale;
    // The schedule ahead is counted in movie units, so it must be converted to the new scale
    // before the window is widened by it.
    RecomputeScheduleAhead(s);
    FixSoundTrackOffsetDuration(s);
    return kErrNone;
}

VYStatus TrackEditedAtTime(S* s, TimeValue time, TimeValue duration) {
    const VYStatus r = MediaTrackEditedAtTime(s->base, time, duration);
    // The edit may have moved what was queued last, so the remembered end of the queue is
    // forgotten.
    s->lastQueuedEndTrackTime = -1;
    FixSoundTrackOffsetDuration(s);
    return r;
}

VYStatus Enable(S* s, Boolean enable) {
    const VYStatus r = MediaEnable(s->base, enable);
    // Disabling releases the channel at once. The segment and the idle time are then refreshed in
    // both cases.
    if (!enable) DeallocateMediaSndChannel(s);
    FixSoundTrackOffsetDuration(s);
    return r;
}

// ---- Small answers ----

VYStatus HasCharacteristic(S*, OSType characteristic, Boolean* has) {
    if (!has) return kErrParam;
    *has = characteristic == FourCC("ears");
    return kErrNone;
}

VYStatus GetName(S* s, StringPtr name, SInt32, SInt32* actual) {
    if (!name) return kErrParam;
    if (actual) {
        // The caller's name buffer serves as scratch space here: string 1 begins with a decimal
        // number, which is read up to the first non-digit, and string 2 then overwrites it as the
        // real answer. Text such as "45abc" would give 45, and text without leading digits 0.
        if (VYStatus err = GetComponentIndString(s->self, name, kSound1StringListID, 1)) return err;
        SInt32 n = 0;
        for (int i = 1; i <= name[0] && name[i] >= '0' && name[i] <= '9'; ++i)
            n = n * 10 + (name[i] - '0');
        *actual = n;
    }
    return GetComponentIndString(s->self, name, kSound1StringListID, 2);
}

VYStatus GetPlayBackAbility(S* s, UInt32* ability) {
    if (!ability) return kErrParam;
    *ability = 0;
    SInt32 count = 0;
    if (VYStatus r = MediaGetSampleCount(s->target, &count)) return r;
    *ability = 0x10000;
    if (Handle d = DescriptionOf(s, 1)) {
        // The rate is an unsigned 16.16 number and may exceed what a signed Fixed holds: 44100 Hz
        // is 0xAC440000, negative when read as signed. Halved it is 0x56220000, so the division
        // stays positive. The higher the rate, the smaller the ability.
        const UInt32 rate = LoadBE32(*d + kSoundDescSampleRate);
        if (rate > kSound1FullRate)
            *ability = static_cast<UInt32>(FixDiv(0x2B7745D1, static_cast<Fixed>(rate >> 1)));
    }
    return kErrNone;
}

VYStatus GetPrivateInfo(S* s, OSType which, SInt32 index, void* out) {
    // Answered here without asking the base. Just one byte is written to the caller's buffer.
    if (which == kPrivateInfoAlsy) {
        if (!out) return kErrParam;
        *static_cast<UInt8*>(out) = 1;
        return kErrNone;
    }
    return MediaGetPrivateInfo(s->base, which, index, out);
}

VYStatus GetPublicInfo(S* s, OSType which, void* data, Size* ioSize) {
    return MediaGetPublicInfo(s->base, which, data, ioSize);
}

// One second of media, since the time scale is the number of units per second.
VYStatus GetPreRollTime(S* s, TimeValue* time) {
    if (!time) return kErrParam;
    *time = s->mediaTimeScale;
    return kErrNone;
}

VYStatus GetStatus(S* s, VYStatus* status) {
    if (!status) return kErrParam;
    *status = s->status;
    return kErrNone;
}

// The last track time seen counts only while the status is nonzero; otherwise the answer is -1.
VYStatus GetCurrentSampleTrackTime(S* s, TimeValue* time) {
    if (!time) return kErrParam;
    *time = s->status != 0 ? s->lastSeenTrackTime : -1;
    return kErrNone;
}

// Raises the base's answer to a minimum, and takes a failing base as 0 rather than reporting it.
// RecomputeScheduleAhead and GetMovieComplete ask through s->self to get this answer and not the
// base's.
VYStatus GetScheduleAheadTime(S* s, SInt32* milliseconds) {
    if (!milliseconds) return kErrParam;
    SInt32 base = 0;
    const VYStatus r = MediaGetScheduleAheadTime(s->base, &base);
    if (r != kErrNone) base = 0;
    *milliseconds = std::max(base, kSound1MinScheduleAhead);
    return kErrNone;
}

VYStatus GetIdleManager(S* s, IdleManager* manager) {
    if (!manager) return kErrParam;
    *manager = s->idleManager;
    return kErrNone;
}

VYStatus SetIdleManager(S* s, IdleManager manager) {
    s->idleManager = manager;
    // A new manager knows nothing of this handler's schedule yet, so the next idle time is worked
    // out right away. A null manager is only stored.
    if (manager) SetupNextIdleTimeSoundMedia(s);
    return kErrNone;
}

VYStatus GetPerformanceStats(S*, void*) {
    return kErrPropertyNotifyUnsupported;
}

VYStatus SetPerformanceStats(S*, void*) {
    return kErrPropertyNotifyUnsupported;
}

VYStatus SetPlayHints(S* s, SInt32 flags, SInt32 mask) {
    const auto f = static_cast<UInt32>(flags), m = static_cast<UInt32>(mask);
    // Only the bits named in the mask change. Hints of 0x6 with flags 0x200 and mask 0x202 become
    // 0x204: loop goes to 0 because 0x2 is gone, and keepChunks stays 1. Both are derived from the
    // merged hints, so a call that names neither bit leaves them as they were.
    s->playHints = (s->playHints & ~m) | (f & m);
    s->loop = (s->playHints & 0x2) && !(s->playHints & 0x200) ? 1 : 0;
    s->keepChunks = (s->playHints & 0x4) ? 1 : 0;
    const VYStatus r = MediaSetPlayHints(s->base, flags, mask);
    // Priority changes only when this call names the bit, hence the test on the mask and not on
    // the merged hints.
    if (m & 0x8000) {
        s->highPriority = (f & 0x8000) ? 1 : 0;
        if (s->highPriority) {
            // The system is asked once per instance and the answer is kept; a failed Gestalt is
            // remembered as 0. High priority is then granted only where that attribute bit is set.
            if (!s->osAttributesKnown) {
                SInt32 os = 0;
                s->osAttributeBit5 = Gestalt(FourCC("os  "), &os) == kErrNone && (os & 0x20) ? 1 : 0;
                s->osAttributesKnown = 1;
            }
            s->highPriority = s->osAttributeBit5;
        }
    }
    return r;
}

// Indexes count from 1, so handler 3 goes into the third slot. The base and the stale mark are
// reached whatever happens to the table, even for an index below 1 or when it cannot grow.
VYStatus SetDataHandler(S* s, SInt16 index, ComponentInstance handler) {
    if (index >= 1 && s->dataHandlers) {
        const Size need = static_cast<Size>(index) * static_cast<Size>(sizeof(ComponentInstance));
        const Size have = GetHandleSize(s->dataHandlers);
        bool room = have >= need;
        if (!room && VYSetHandleSize(s->dataHandlers, need) == kErrNone) {
            // Clears just the added bytes, so slots skipped over by a jump in the index read as
            // null.
            std::memset(*s->dataHandlers + have, 0, static_cast<size_t>(need - have));
            room = true;
        }
        if (room)
            std::memcpy(*s->dataHandlers + (index - 1) * static_cast<Size>(sizeof(ComponentInstance)),
                        &handler, sizeof handler);
    }
    const VYStatus r = MediaSetDataHandler(s->base, index, handler);
    // Another data handler may call for another schedule ahead. The mark stands until
    // RecomputeScheduleAhead clears it.
    s->scheduleAheadStale = 1;
    return r;
}

// ---- The 'smhd' header ----

namespace {

// Called back by the base's atom walk with the instance as refcon. The 8 bytes are version and
// flags (4), balance (2) and a reserved field (2), which is kept so that PutMediaInfoAtom can
// write it back unchanged.
VYStatus getSoundMediaInfoAtom(AtomReader* r, RefConType refCon) {
    auto* s = reinterpret_cast<S*>(refCon);
    const uint8_t* p = nullptr;
    if (VYStatus err = GetLockedFixedSizeAtom(r, 8, &p)) return err;
    s->mediaHeaderVersionFlags = LoadBE32(p);
    s->balance = static_cast<SInt16>(LoadBE16(p + 4));
    s->mediaHeaderReserved = static_cast<SInt16>(LoadBE16(p + 6));
    // The version is the top byte, so a value above 0x00FFFFFF means a version other than 0, which
    // is refused. The fields have been stored by then.
    return s->mediaHeaderVersionFlags > 0x00FFFFFF ? kErrBadPublicMovieAtom : kErrNone;
}

}  // namespace

VYStatus GetMediaInfoAtom(S* s, AtomReader* reader) {
    if (!reader) return kErrParam;
    const AtomListRecord record{kSoundMediaInfo, kAtomListRecordActive | kAtomListFirstOnly,
                                getSoundMediaInfoAtom, reinterpret_cast<RefConType>(s)};
    return MediaGetMediaInfoAtomList(s->base, reader, 1, &record);
}

VYStatus PutMediaInfoAtom(S* s, AtomWriter* writer, SInt32 flags) {
    if (!writer) return kErrParam;
    AtomMark minf;
    // Opens the enclosing atom with its size still unknown. The 'smhd' atom and whatever the base
    // writes land inside it, and PatchAtomSize fills in the size at the end, so nothing may be
    // written between the base's call and the patch that does not belong in 'minf'.
    if (VYStatus err = PutAtomSizeID(writer, &minf, FourCC("minf"))) return err;
    Ptr where = nullptr;
    // 16 bytes are the 8-byte atom header plus the 8 bytes getSoundMediaInfoAtom reads. The room
    // is only reserved; AdvanceAtomWriter makes it part of the output once it is filled.
    if (VYStatus err = MakeRoom(writer, 16, &where)) return err;
    auto* p = reinterpret_cast<uint8_t*>(where);
    StoreBE32(p, 16);
    StoreBE32(p + 4, kSoundMediaInfo);
    StoreBE32(p + 8, s->mediaHeaderVersionFlags);
    StoreBE16(p + 12, static_cast<uint16_t>(s->balance));
    StoreBE16(p + 14, static_cast<uint16_t>(s->mediaHeaderReserved));
    if (VYStatus err = AdvanceAtomWriter(writer, 16)) return err;
    if (VYStatus r = MediaPutMediaInfoAtom(s->base, writer, flags)) return r;
    return PatchAtomSize(writer, minf);
}

// ---- Copying ----

namespace {

// Both without the extension, or both with equal contents.
bool SameExtension(Handle a, Handle b, OSType type) {
    Handle ea = nullptr, eb = nullptr;
    // Success with a null handle counts as no extension. The handles obtained here belong to this
    // function and are disposed on the way out.
    const bool hasA = GetSoundDescriptionExtension(a, &ea, type) == kErrNone && ea;
    const bool hasB = GetSoundDescriptionExtension(b, &eb, type) == kErrNone && eb;
    bool same = hasA == hasB;
    if (same && hasA) {
        const Size n = GetHandleSize(ea);
        // The sizes are compared first, which keeps memcmp from reading past the shorter block.
        same = n == GetHandleSize(eb) && std::memcmp(*ea, *eb, static_cast<size_t>(n)) == 0;
    }
    DisposeHandle(ea);
    DisposeHandle(eb);
    return same;
}

bool DescriptionsMatch(S* s, ComponentInstance other) {
    SInt32 own = 0, theirs = 0;
    if (MediaGetSampleDescriptionCount(s->target, &own) != kErrNone) return false;
    if (MediaGetSampleDescriptionCount(other, &theirs) != kErrNone) return false;
    Handle mine = NewHandle(0), their = NewHandle(0);
    bool ok = mine && their;
    // Each own description is held against each of the other's, not just the one at the same
    // index: 2 against 3 means 6 comparisons, all of which must succeed. One mismatch or failed
    // lookup ends both loops. If either side has no descriptions, nothing can differ and the
    // answer is yes.
    for (SInt32 i = 1; ok && i <= own; ++i) {
        ok = MediaGetSampleDescription(s->target, i, mine) == kErrNone &&
             GetHandleSize(mine) >= static_cast<Size>(kSoundDescV0Size);
        for (SInt32 j = 1; ok && j <= theirs; ++j) {
            // Reading 16 bits of the sample rate compares whole hertz only; the fraction after
            // them does not count.
            ok = MediaGetSampleDescription(other, j, their) == kErrNone &&
                 GetHandleSize(their) >= static_cast<Size>(kSoundDescV0Size) &&
                 LoadBE32(*mine + kSoundDescFormat) == LoadBE32(*their + kSoundDescFormat) &&
                 LoadBE16(*mine + kSoundDescSampleRate) == LoadBE16(*their + kSoundDescSampleRate) &&
                 SameExtension(mine, their, kSoundExtensionWave) &&
                 SameExtension(mine, their, FourCC("sinf"));
        }
    }
    DisposeHandle(mine);
    DisposeHandle(their);
    return ok;
}

}  // namespace

VYStatus CompareForCopy(S* s, UInt8* canCopy, Media other, ComponentInstance otherHandler) {
    if (!canCopy) return kErrParam;
    *canCopy = 0;
    UInt8 base = 0;
    // A refusal is reported as canCopy 0 with no error, and a failing base is taken as a refusal
    // too.
    if (MediaCompareForCopy(s->base, &base, other, otherHandler) != kErrNone || !base) return kErrNone;
    SInt16 theirs = 0;
    // Only a balance that is known and different stands in the way; a handler that cannot report
    // one does not block the copy.
    if (MediaGetSoundBalance(otherHandler, &theirs) == kErrNone && theirs != s->balance) return kErrNone;
    *canCopy = DescriptionsMatch(s, otherHandler) ? 1 : 0;
    return kErrNone;
}

VYStatus CopySettingsFromComponent(S* s, ComponentInstance other) {
    SInt16 balance = 0;
    if (VYStatus r = MediaGetSoundBalance(other, &balance)) return r;
    // A balance outside -128 to 128, or one already in effect, is passed over as success, so
    // SetSoundBalance runs only for a real change.
    if (balance < -128 || balance > 128 || balance == s->balance) return kErrNone;
    return SetSoundBalance(s, balance);
}

// ---- Chunk sizes ----

VYStatus GetPreferredChunkSize(S* s, SInt32* preferred, SInt32* size) {
    SInt32 first = 0, answer = 0;
    const VYStatus r = MediaGetPreferredChunkSize(s->base, &first, &answer);
    SampleToByteScaling scaling{};
    Handle d = DescriptionOf(s, 1);
    const bool scaled = d && ScalingOfDescription(s, 1, &scaling) == kErrNone;
    // With variable-ratio compression a fixed number of bytes per frame does not describe the
    // data, so such sizes are not rounded to frames.
    const bool variable =
        d && static_cast<SInt16>(LoadBE16(*d + kSoundDescCompressionID)) == kVariableRatioCompression;
    auto roundToFrames = [&](SInt64 bytes) {
        const UInt32 frame = scaled ? scaling.bytesPerFrame : 0;
        // Goes to the next frame boundary strictly above the size, so an exact multiple also gains
        // a frame: with 4-byte frames, 1000 and 1001 both become 1004. Frame sizes of 0 and 1 need
        // no rounding.
        if (frame > 1) bytes = bytes / frame * frame + frame;
        return static_cast<SInt32>(std::min<SInt64>(bytes, INT32_MAX));
    };
    if (r == kErrNone && answer != 0) {
        if (!variable) answer = roundToFrames(answer);
    } else {
        // Without a usable answer from the base the size is about half a second of sound, or 32768
        // bytes when that cannot be worked out. At a scale of 44100 and 4 bytes per frame, a
        // second is 176400 bytes, its half with the added 2 is 88201, and rounding gives 88204.
        first = 0;
        answer = 32768;
        if (scaled && !variable && s->mediaTimeScale > 0) {
            UInt64 second = 0;
            SamplesToBytes64(static_cast<UInt64>(s->mediaTimeScale), scaling, &second);
            answer = roundToFrames(static_cast<SInt64>((second + 2) >> 1));
        }
    }
    if (preferred) *preferred = first;
    if (size) *size = answer;
    return kErrNone;
}

// ---- Loading into memory ----

VYStatus LoadIntoRam(S* s, TimeValue time, TimeValue duration, SInt32 flags) {
    const bool onlyNarrow = (static_cast<UInt32>(flags) & 0x80000000u) != 0;
    // With the top flag bit set, sound of more than 8 bits per sample at the given time is left
    // unloaded, with success returned and loadState unchanged. If the sample, chunk or description
    // cannot be found, the load goes ahead.
    if (onlyNarrow) {
        STSampleTimeInfo32 info{};
        STChunkInfo chunk{};
        if (MediaSTMediaTimeToSampleNum(s->base, time, &info) == kErrNone &&
            MediaSTSampleNumToChunkInfo(s->base, info.sampleNumber, &chunk) == kErrNone)
            if (Handle d = DescriptionOf(s, chunk.sampleDescriptionIndex))
                if (LoadBE16(*d + kSoundDescSampleSize) > 8) return kErrNone;
    }
    s->loadState = onlyNarrow ? -1 : 1;
    // Either flag replaces the caller's duration with two seconds of media: 1200 units at a scale
    // of 600.
    if (flags & (0x8 | 0x10)) duration = 2 * s->mediaTimeScale;
    return MediaLoadIntoRam(s->base, time, duration, flags);
}

VYStatus LoadIntoRamComplete(S* s) {
    const VYStatus r = MediaLoadIntoRamComplete(s->base);
    // Ends the state LoadIntoRam set to 1 or -1, whatever the base answered.
    s->loadState = 0;
    return r;
}

}  // namespace sound1
