// The classic sound media handler ('mhls'/'sou1'/'brnk'): plays sound media through a sound
// channel of the host's sound manager, one channel per track. The audio-context sound handler
// ('mhlr'/'soun') opens it as its override when the process property 'wplx'/'snda' has bit 0
// set. Like every derived media handler it stands on the sample-table base ('mhlr'/'mhlr'),
// becomes its target and passes what it does not implement to it; it makes the base's sample
// table count sound samples for uncompressed and fixed-ratio sound while files count bytes.
//
// The instance record keeps its fields in the order the handler's design lists them.
#pragma once

#include <atomic>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/object_refs.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/interfaces/generic_types.h"
#include "host/interfaces/media_types.h"
#include "host/threads/threads.h"
#include "media/sound/classic/classic_scaling.h"

struct Sound1Instance {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    Handle dataHandlers;  // ComponentInstance per data-reference index - 1
    UInt8* sharedFlags;   // the component-wide 2-byte block in the component's refcon
    Movie movie;
    Track track;
    Media media;
    SInt32 mediaTimeScale;
    // The movie time record: value always 0, the movie's scale and the time base that drives playback.
    SInt64 movieTimeValue;
    SInt32 movieTimeScale;
    TimeBase timeBase;
    SInt32 activeEnd;
    SInt32 activeStart;  // -1: none
    SInt32 windowStart;
    SInt32 windowEnd;
    // The 'smhd' header: version and flags, balance, reserved.
    UInt32 mediaHeaderVersionFlags;
    SInt16 balance;
    SInt16 mediaHeaderReserved;
    UInt8 movieComplete;
    SInt8 loadState;  // 1 while a load into memory runs, -1 with flag bit 31, 0 otherwise
    UInt8 stereoOutput;
    UInt8 stereoMixing;
    Handle headerHandle;
    void* playingElement;
    void* queueHead;
    SInt32 scheduleAhead;  // movie time, times the rate, negative for reverse play
    SInt32 scheduleAheadAtRate1;
    void* soundChannel;  // null while none is open
    Fixed rate;          // magnitude
    UInt8 forward;
    UInt8 keepChunks;
    UInt8 loop;
    UInt8 highPriority;
    UInt8 scheduleAheadStale;  // asked again at the next preroll
    SInt16 volume;
    SInt32 status;
    SInt32 lastQueuedEndTrackTime;  // -1: none
    SInt32 lastSeenTrackTime;       // by the movies task
    // The size cache: the last sample range the 64-bit size query walked and its scaling.
    UInt32 sizeCacheFirst;
    UInt32 sizeCacheEnd;
    SampleToByteScaling sizeCacheScaling;
    UInt32 soundManagerVersion;
    UInt8 versionAbove330;
    UInt8 version33;  // stereo mixing and 3.3 or later
    UInt8 version36;  // stereo mixing and 3.6 or later
    UInt32 playHints;
    CompressionInfoCache compressionCache;
    // Mix settings.
    SInt16 modifierVolume;  // 256 when no modifier acts
    SInt16 modifierBalance;
    UInt8 modifierBalanceActive;
    VYAtomContainer inputMap;
    Handle modifierCache;  // pairs {input index, modifier type}
    SInt32 modifierCount;
    UInt8 meteringEnabled;
    SInt32 bandCount;
    Ptr bands;  // 4 bytes per band
    SInt16 treble;
    SInt16 bass;
    ComponentInstance outputComponent;
    ComponentInstance clock;
    UInt8 mediaContextID[16];
    IdleManager idleManager;
    // The three mutexes made at Open: queue, start and the list of chunks waiting to be unlocked.
    VYMLMutex queueMutex;
    VYMLMutex startMutex;
    VYMLMutex listMutex;
    UInt8 osAttributesKnown;
    UInt8 osAttributeBit5;
    // The queue's times and scheduling cursor (track times; reverse play counts back from the
    // active end). nextStart and queuedUntil sit under the queue mutex.
    SInt32 nextStart;
    SInt32 queuedUntil;
    SInt32 lastQueuedEndMediaTime;
    SInt32 lastQueuedEdit;
    SInt32 currentEdit;  // 0: none
    SInt32 editTrackStart;
    SInt32 editTrackEnd;
    SInt32 editMediaStart;
    SInt32 currentChunk;
    SInt32 editMediaLeft;
    Fixed editRate;
    SInt32 wrapEnd;  // 0: none
    Handle pending;  // chunks waiting to be unlocked, linked through their entries (list mutex)
    // Playback (the start mutex guards the playing element and the scheduled start).
    TimeBaseCallBack timeBaseCallback;
    SInt32 scheduledStart;  // -1: none
    SInt32 prerollTime;     // -1: none
    UInt8 prerolled;
    UInt8 prerolling;
    SInt32 prerollBoundary;
    UInt8 clockDrivesMovie;
    SInt32 outputChanging;
    Fixed lastRate;
    SInt32 nextExpectedMediaTime;
    Fixed multiplierSent;  // the channel's rate multiplier
    Fixed multiplierBase;  // the rate the playing element's header was made for
    Fixed prerollRate;     // magnitude of the rate of the last preroll
    // An output latency of 30 ms or more: a time base that runs the latency ahead of the movie's
    // replaces it as `timeBase` (the movie's is kept in `movieTimeBase`), with a rate callback.
    TimeBase latencyTimeBase;
    TimeBaseCallBack latencyRateCallback;
    TimeRecord latency;
    TimeBase movieTimeBase;
    // The first sound the channel refused to play (kSoundMediaPropertyDecodeFailure), set once
    // from any thread: the status in the high word, the sample number in the low one.
    std::atomic<UInt64> playFailure;
};

inline constexpr OSType kClassicSoundMediaType = FourCC("mhls");
inline constexpr OSType kClassicSoundMediaSubType = FourCC("sou1");
inline constexpr UInt32 kSound1Version = 0x0004001D;
inline constexpr SInt16 kSound1StringListID = -19154;
inline constexpr SInt32 kSound1ChunkHeaderSize = 132;
inline constexpr SInt32 kSound1MinScheduleAhead = 2100;  // milliseconds
inline constexpr UInt32 kSound1PlayHintStereoMixing = 0x80;
// 22254.5454 Hz in unsigned 16.16: the rate the sound channel plays at multiplier 1.
inline constexpr UInt32 kSound1FullRate = 0x56EE8BA3;

extern const ComponentRegistration kClassicSoundMediaHandlerRegistration;
VYStatus Sound1ComponentDispatch(ComponentParameters* params, void* storage);
