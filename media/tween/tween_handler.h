// The tween media handler ('mhlr'/'twen'/'brnk'). A tween track draws nothing and plays no sound:
// its samples hold tweens, and the tracks that take it as a modifier source (an 'ssrc' reference
// and an input in their media's input map) receive, while the movie plays, the tween's value for
// the current time through MediaSetNonPrimarySourceData. Receivers that answer the ('mhlr', 'twee')
// property are also sent, up to two seconds ahead of the play position, one queued tween per
// sample (MediaQueueNonPrimarySourceData, a TweenQueueRecord), which they evaluate themselves and
// hand back through the completion procedure. The handler stands on the generic base media
// handler ('mhlr'/'gnrc'), is its target and passes on what it does not implement.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/tween_types.h"
#include "host/timebase/idle_manager.h"
#include "host/tween/tween.h"

inline constexpr OSType kTweenMediaSubType = FourCC("twen");
inline constexpr UInt32 kTweenHandlerVersion = 0x00020014;
inline constexpr SInt16 kTweenStringListID = -19150;
inline constexpr UInt32 kTweenHandlerCapabilities = 0x2C0;
inline constexpr SInt32 kTweenCacheGrowth = 5;
// A compressed sample's description: at least this long, with the decompressor's subtype at 20.
inline constexpr size_t kTweenCompressedDescriptionSize = 24;
inline constexpr size_t kTweenDescDecompressor = 20;
// The most a compressed sample may state as its uncompressed size.
inline constexpr SInt32 kTweenMaxUncompressedSize = 64 * 1024 * 1024;

struct TweenInstance;

// One per sample queued ahead: the fetched (decompressed) sample, the queued tweens that still use
// it, and where it lies in media and movie time.
struct TweenCacheEntry {
    Handle sample;
    SInt32 referenceCount;
    SInt32 sampleNumber;
    TimeValue sampleTime;
    TimeValue sampleDuration;
    TimeValue movieStart;
    TimeValue movieEnd;
};

// One per target and cached sample: the reference constant of the completion procedure.
struct TweenQueuedTween {
    VYTween tween;
    SInt32 slot;
    SInt32 targetIndex;
    TweenInstance* instance;
};

// One per input of another track that this track feeds, in the order found.
struct TweenTarget {
    Track track;
    SInt32 trackID;
    ComponentInstance mediaHandler;
    SInt32 inputIndex;  // a track-reference index, or the negative ID of an input atom
    SInt32 tweenID;
    VYTween tween;  // made from the current sample, for immediate delivery
    Boolean queueing;
    TweenQueuedTween** slots;  // queueing targets: one per cache slot
    SInt32 slotCount;
};

struct TweenInstance {
    ComponentInstance self;
    ComponentInstance callsTarget;
    ComponentInstance base;
    Media media;
    Track track;
    Movie movie;
    TimeBase timeBase;
    Handle targets;  // TweenTarget records, or none
    SInt32 targetCount;
    Boolean queueing;
    TweenCacheEntry** cache;
    SInt32 cacheSize;
    TimeValue lastTime;
    Handle currentSample;
    SInt32 currentSampleNumber;
    TimeValue currentSampleTime;
    TimeValue currentSampleDuration;
    Boolean active;
    TimeValue activeSegmentStart;
    TimeValue activeSegmentDuration;
    IdleManager idleManager;
    Fixed rate;
};

extern const ComponentRegistration kTweenMediaHandlerRegistration;
VYStatus TweenComponentDispatch(ComponentParameters* params, void* storage);

namespace tween {
using G = TweenInstance;

VYStatus Open(G*, ComponentInstance self);
VYStatus Close(G*, ComponentInstance self);
VYStatus Version(G*);
VYStatus Target(G*, ComponentInstance target);

VYStatus PreRollComplete(G*);
VYStatus GetPrivateInfo(G*, OSType which, SInt32 index, void* out);
VYStatus Initialize(G*, const UInt8* record);
VYStatus Idle(G*, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime);
VYStatus SetActive(G*, Boolean active);
VYStatus SetRate(G*, Fixed rate);
VYStatus TrackEdited(G*);
VYStatus HasCharacteristic(G*, OSType characteristic, Boolean* has);
VYStatus GetName(G*, StringPtr name, SInt32 requestedLanguage, SInt32* actualLanguage);
VYStatus SetActiveSegment(G*, TimeValue start, TimeValue duration);
VYStatus GetNextStepTime(G*, SInt16 flags, TimeValue mediaTimeIn, TimeValue* mediaTimeOut, Fixed rate);
VYStatus TrackReferencesChanged(G*);
VYStatus GetIdleManager(G*, IdleManager* manager);
VYStatus SetIdleManager(G*, IdleManager manager);

// Shared between the handler's files.
TweenTarget* Targets(G*);
// The tween of `tweenID` in a sample: none (and 0) when the sample has no such tween or it cannot
// be made; -50 when a 'seqe' entry names a missing child. Start offset and duration when asked.
VYStatus MakeTween(SInt32 tweenID, Handle sample, TimeValue defaultDuration, VYTween* tween, TimeValue* startOffset,
                   TimeValue* duration);
// The sample at a media time, decompressed when its description says so, into *sample.
VYStatus FetchSample(G*, TimeValue mediaTime, TimeValue* sampleTime, TimeValue* sampleDuration, Handle* sample);
// The look-ahead walk: queues the samples of the next (or, backwards, the last) two seconds.
VYStatus LookAhead(G*);
// Flushes every queueing target and frees its remaining queued tweens and slots.
void FlushQueueingTargets(G*, bool freeSlots);
void FreeCache(G*);
void MediaDone(VYStatus status, SInt16 flags, RefConType refCon);
}  // namespace tween
