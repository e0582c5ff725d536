// The sound queue: the run of elements the playback scheduling keeps ahead of the play
// position, each naming frames inside one chunk of the media (a chunk-cache handle of the
// sample-table base) or a marker without data. The preparation takes elements in order,
// decodes them and marks them finished; finished elements are recycled from the head.
//
// Thread rules:
//  - queueMutex (recursive) guards the list, both cursors and each element's input and
//    decode states. The queue functions below take it themselves.
//  - A chunk header's use count is changed atomically. Read completions run on the data
//    handler's thread and write only the header's loaded, kept, cancel-expected and
//    read-status fields (atomics); they never take queueMutex.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/core/audio_format.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_types.h"
#include "media/sound/sound_media.h"

// Element flags.
inline constexpr UInt32 kSQReverse = 0x01;
inline constexpr UInt32 kSQNoData = 0x02;
inline constexpr UInt32 kSQDiscontinuity = 0x04;
inline constexpr UInt32 kSQEditEnd = 0x10;
inline constexpr UInt32 kSQTrackEnd = 0x20;

struct SoundQueueElement {
    SInt64 start;       // sample time of the first decoded frame (markers: of the marker)
    SInt32 sampleRate;  // the scale of start
    SInt32 timeBase;    // always 0
    UInt32 packetCount;
    UInt32 byteCount;
    UInt32 leadingSkip;
    UInt32 frameCount;
    UInt32 trailingSkip;
    UInt32 flags;
    Ptr data;
    SonorelStreamPacketDescription* packetDescriptions;
    Float64 rate;
    SoundQueueElement* next;
    Sound3Instance* owner;
    Handle chunk;  // none for markers
    SInt32 trackStart;
    SInt32 trackEnd;
    UInt8 nextPass;
    SInt32 inputState;   // 0 untouched, 1 handed out, -1 finished
    SInt32 decodeState;  // likewise
    SInt32 queuedOffset;
    SInt32 queuedCount;
};

// The record at the front of every chunk-cache handle of this handler; the chunk's data
// follows it, and for variable-packet formats the packet descriptions follow the data. Its
// first eight bytes are the base cache's.
struct SoundChunkHeader {
    std::atomic<UInt8> loaded;
    UInt8 baseFlags;
    UInt8 baseReadState;
    UInt8 basePad;
    UInt32 baseChunkNumber;
    Handle handle;
    std::atomic<SInt32> useCount;
    UInt32 chunkNumber;
    UInt32 byteSize;
    SInt64 fileOffset;
    std::atomic<UInt8> kept;
    UInt8 variableFrames;
    std::atomic<UInt8> cancelExpected;
    UInt8 pad;
    std::atomic<SInt16> readStatus;
    SInt32 dataHandlerIndex;
    AudioStreamBasicDescription format;
    SInt32 firstSample;
    SInt32 chunkStart;
    SInt32 chunkDuration;
    SInt32 packetCount;
    SInt32 frameCount;
    SInt32 packetTableOffset;  // from the start of the header, 0: none
};
static_assert(offsetof(SoundChunkHeader, loaded) == 0);
static_assert(offsetof(SoundChunkHeader, baseChunkNumber) == 4);
static_assert(std::atomic<UInt8>::is_always_lock_free && std::atomic<SInt16>::is_always_lock_free);

inline constexpr SInt32 kSoundChunkHeaderBytes = static_cast<SInt32>(sizeof(SoundChunkHeader));
// What the movie's progress procedure is told of a kept chunk: its handle's size less this.
inline constexpr SInt32 kSoundChunkProgressSlack = kSoundChunkHeaderBytes + 2;

inline SoundChunkHeader* ChunkHeaderOf(Handle chunk) {
    if (!chunk || !*chunk) return nullptr;
    return reinterpret_cast<SoundChunkHeader*>(*chunk);
}
inline Ptr ChunkDataOf(Handle chunk) {
    return *chunk + kSoundChunkHeaderBytes;
}

namespace sound3 {

// The lock.
void AcquireSoundQueue3(Sound3Instance* s);
void ReleaseSoundQueue3(Sound3Instance* s);
// True when the calling thread holds queueMutex (for the lock-order checks).
bool SoundQueueHeldByCaller(Sound3Instance* s);

void AddToEnd3(Sound3Instance* s, SoundQueueElement* e);
SoundQueueElement* RemoveFromFront3(Sound3Instance* s);
void EmptyQueueElement3(Sound3Instance* s, SoundQueueElement* e);
void EmptySndQueue3(Sound3Instance* s);

VYStatus AddChunkToSoundQueue3(Handle* chunk, Boolean first, SInt64 start, SInt32 offset, SInt32 count,
                            Fixed rate, Sound3Instance* s, SInt32 trackStart, SInt32 trackEnd,
                            SInt32 wrapMarker);
// An element that only decodes and drops the whole chunk ahead of the chunk that plays from
// `start`: the history a decoder of overlapped frames needs (AAC, AC-3, MP3) when play enters
// an edit at a chunk's first packet.
VYStatus AddPrerollChunkToSoundQueue3(Handle* chunk, SInt64 start, Fixed rate, Sound3Instance* s, SInt32 trackTime,
                                   SInt32 wrapMarker);
VYStatus AddTaggedEntryToSoundQueue(Sound3Instance* s, SInt64 start, UInt32 flags, SInt32 trackStart,
                                 SInt32 trackEnd, SInt32 wrapMarker);

// The data handler of a chunk's data reference, or none.
ComponentInstance ChunkDataHandler(Sound3Instance* s, const SoundChunkHeader* h);
// Cancels a chunk's pending read as the handler's own cancel (the completion, if the data
// handler makes one, leaves the read status 0).
void CancelChunkRead(Sound3Instance* s, SoundChunkHeader* h, Handle chunk);

// Schedules the read of one chunk for track time trackTime (synchronous mode: reads it now).
VYStatus ReadChunkDataAsync(Handle chunk, SInt32 trackTime, Sound3Instance* s);
// The schedule record of a read needed at trackTime.
void MakeChunkScheduleRecord(Sound3Instance* s, SInt32 trackTime, DataHScheduleRecord* record);

// The completion procedure of every scheduled chunk read (refCon: the instance).
void ChunkReadCompletionRoutine3(Ptr data, RefConType refCon, VYStatus status);

// Milliseconds of loaded data queued ahead of the track time now (movie scale).
VYStatus CurrentMediaQueuedData(Sound3Instance* s, SInt32* milliseconds);

// Hand-over to the preparation: the element at a cursor, and the end of its use.
VYStatus QueueTakeInput(Sound3Instance* s, SoundQueueElement** e);
VYStatus QueueTakeDecode(Sound3Instance* s, SoundQueueElement** e);
VYStatus QueueInputDone(Sound3Instance* s);
VYStatus QueueDecodeDone(Sound3Instance* s);

// Sample-number alignment: the first sample of n's packet (n counts from 1).
VYStatus AlignSampleToPacket(SInt32* sample, UInt32 framesPerPacket);
// The bytes a chunk-cache request asks for beyond the caller's size (packet descriptions
// and their slack for formats without fixed packets), -9473 when the total passes 32 bits.
VYStatus ChunkRequestSize(SInt32 size, UInt32 sampleCount, const AudioStreamBasicDescription& format,
                       SInt32* total);
UInt64 pcmSamplesToBytes(UInt64 frames, const AudioStreamBasicDescription& format);

// What the queue asks of the audio preparation (s->audioPrep) when the instance has one. The
// preparation's service pass takes its own lock before queueMutex, so none of these is ever
// called with queueMutex held.
struct SoundPrepCalls {
    void (*flush)(void* prep);
    VYStatus (*setRateAndDirection)(void* prep, Float64 rate, Boolean forward);
};
// Installs the calls (null: the audio preparation's own, AudioPrepFlush and
// AudioPrepSetRateAndDirection, which serve unless a test stands in for the preparation).
void SetSoundPrepCalls(const SoundPrepCalls* calls);
void PrepFlush(Sound3Instance* s);
// The rate and direction handed over inside the rate-change guard (guarded) or directly.
// The guard keeps the supplier procedure out and waits at most kRenderHoldWaitSeconds for
// a render call in progress; kErrNotAvailableYet when one does not end by then.
VYStatus PrepSetRateAndDirection(Sound3Instance* s, Float64 rate, bool forward, bool guarded);
inline constexpr double kRenderHoldWaitSeconds = 0.5;

// Fills the queue for a window of track time (reverse play: the window below trackTime).
VYStatus TrackTimeToSoundQueue3(SInt32 trackTime, SInt32 duration, Sound3Instance* s);
void FreeQueueElement(SoundQueueElement* e);

// Scheduled events on the track's sub-context (sound_events.cpp); nothing is sent until it exists.
void ScheduleEditRateChange(Sound3Instance* s, SoundQueueElement* e);
void ScheduleTweensForQueueEntry(Sound3Instance* s, SoundQueueElement* e);
void FlushScheduledEvents(Sound3Instance* s, SInt64 time);
void ReleaseBulkTweens(Sound3Instance* s, SInt32 input, SInt32 trackTime);
// The ramps of every tween whose track range meets [from, to), a range of track time (movie
// time scale) as the tweens' own.
void ScheduleRampsForSampleRange(Sound3Instance* s, SInt64 from, SInt64 to);
void RefreshScheduledRampsForSndQueue(Sound3Instance* s, struct SoundTweenEntry* entry = nullptr);
void FlushScheduledRampEvents(Sound3Instance* s, SInt64 time = 0);
// A new render anchor moves every ramp on the render time line: the posted ones are withdrawn
// and posted again by the first idle call once a render has taken the anchor.
void RampsFollowNewAnchor(Sound3Instance* s);
// A play from a stop (or a turn): the output side's time line starts with the render time line
// at the movie's rate.
void StartOutputAnchor(Sound3Instance* s);
// The movie's rate changed while it plays on in the same direction: the output side's anchor
// is taken at the render time reached, and the rate changes waiting there are posted again
// for the new rate. Returns the rate of the edit playing (1.0 when none was posted).
double FollowMovieRate(Sound3Instance* s, double rate);
// A start: whether its render anchor is predicted, so that the rate changes placed by the
// prediction are kept until the first idle call after the render that takes the anchor.
void StartPredictedPlacements(Sound3Instance* s, bool predicted);
// The first idle call after that render: when the render came at another time than predicted,
// the ramps and rate changes placed since the start are withdrawn and placed again by the
// anchor it took.
void PlaceAgainWhatThePredictionMissed(Sound3Instance* s);
void ScheduleRampsAwaitingAnchor(Sound3Instance* s);
// Posts the rate changes held back while the render anchor was pending, once a render took it.
void ScheduleRateChangesAwaitingAnchor(Sound3Instance* s);
// The track's sub-context and its preparation (sound_context.cpp): nothing happens without a
// playback format and a parent context; a failure leaves audioContextReady clear.
VYStatus InitAudioPrepAndContext(Sound3Instance* s);

}  // namespace sound3
