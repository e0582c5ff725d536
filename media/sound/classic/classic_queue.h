// The classic sound handler's queue: elements that each name a run of samples inside one chunk
// of the media, held in the base's chunk cache behind this handler's chunk entry, with the
// sound header the channel plays.
//
// Threads: the queue mutex guards the element links, queuedUntil and nextStart; the start
// mutex is always taken before it. Use counts and the fields read completions write are atomic.
#pragma once

#include <atomic>

#include "host/sound/sound_manager.h"
#include "media/sound/classic/classic_routines.h"

// The entry this handler keeps in front of each chunk's data in the base's chunk cache. Its
// first eight bytes are the base's (the state byte first).
struct Sound1ChunkEntry {
    std::atomic<UInt8> loaded;
    UInt8 baseBookkeeping[7];
    std::atomic<SInt32> useCount;
    Media media;
    UInt32 chunkNumber;
    std::atomic<UInt32> narrowedBytes;
    std::atomic<UInt32> byteCount;
    std::atomic<UInt32> sampleCount;
    SInt64 fileOffset;
    std::atomic<OSType> format;
    std::atomic<SInt16> channels;
    std::atomic<SInt16> sampleSize;
    UInt32 sampleRate;  // unsigned 16.16
    std::atomic<UInt8> fileOrder;
    std::atomic<UInt8> memoryLoad;
    std::atomic<UInt8> narrowed;
    UInt8 makeMono;
    UInt8 atMost8Bits;
    UInt8 toOffsetBinary;
    SInt16 dataRef;               // data-reference index - 1
    SampleToByteScaling scaling;  // its shift changes with narrowing (completions)
    UInt32 descriptionIndex;
    UInt32 firstSample;
    SInt32 firstMediaTime;
    UInt8 variable;
    UInt8 equalPackets;
    UInt8 partialPackets;
    UInt32 samplesInChunk;
    UInt32 packetTable;
    UInt32 sizeArray;
    UInt32 commonPacketSize;
    Handle nextPending;
    Handle ownHandle;
};
static_assert(std::atomic<UInt8>::is_always_lock_free && std::atomic<SInt32>::is_always_lock_free);

inline constexpr SInt32 kSound1EntryBytes = static_cast<SInt32>((sizeof(Sound1ChunkEntry) + 15) / 16 * 16);

inline Sound1ChunkEntry* EntryOf(Handle chunk) {
    return chunk && *chunk ? reinterpret_cast<Sound1ChunkEntry*>(*chunk) : nullptr;
}
inline UInt8* EntryData(Handle chunk) {
    return reinterpret_cast<UInt8*>(*chunk) + kSound1EntryBytes;
}

// A variable-ratio entry's packet table (a {size, duration} pair per packet, durations in media
// time) and its array of the sizes alone, after the data.
inline SInt32* PacketTableOf(const Sound1ChunkEntry* e) {
    return reinterpret_cast<SInt32*>(reinterpret_cast<UInt8*>(const_cast<Sound1ChunkEntry*>(e)) +
                                     e->packetTable);
}
inline SInt32* SizeArrayOf(const Sound1ChunkEntry* e) {
    return reinterpret_cast<SInt32*>(reinterpret_cast<UInt8*>(const_cast<Sound1ChunkEntry*>(e)) +
                                     e->sizeArray);
}

// The start record's chunk value.
inline const Handle kSound1StartRecord = reinterpret_cast<Handle>(1);

struct Sound1QueueElement {
    Sound1QueueElement* next;
    Sound1Instance* instance;
    Handle chunk;  // kSound1StartRecord marks a start record
    SInt32 start, end;
    Fixed editRate;
    UInt32 sampleRate;
    Fixed channelRate;
    std::atomic<UInt8> done;
    UInt8 afterLoop;
    SInt32 skip, count;
    SInt32 mediaSkip, mediaCount;
    // The header, scheduling words, start time and extended part, as the channel reads them.
    SndExtendedScheduledSoundHeader sound;
};

namespace sound1 {

void AcquireSoundQueue(S* s);
void ReleaseSoundQueue(S* s);
void AcquireStartSoundMutex(S* s);
bool TryAcquireStartSoundMutex(S* s);
void ReleaseStartSoundMutex(S* s);

VYStatus TrackTimeToSoundQueue(SInt32 time, SInt32 duration, S* s);
VYStatus AddChunkToSoundQueue(Handle chunk, SInt32 skip, SInt32 count, SInt32 mediaSkip, SInt32 mediaCount,
                           Fixed editRate, S* s, SInt32 start, SInt32 end, SInt32 loopTag);
// Fills the element's header for its skip and count (the chunk's sample size and channels);
// variable-ratio runs are found through the sample table (mode 0) or the entry's packet table
// (mode 1, which makes no component call).
void BuildSoundHeader(S* s, Sound1QueueElement* e, SInt32 mode = 0);
// The packets of a variable-ratio entry that hold [skip, skip + count) of the chunk's samples
// (at its integer rate): the bytes before the first, their span in samples, how many there are,
// their bytes and the index of the first. kErrParam for a negative skip or another entry.
VYStatus AdjustPlayOffsetAndDuration(S* s, const Sound1ChunkEntry* c, SInt32 skip, SInt32 count,
                                  UInt32* byteOffset, UInt32* sampleSpan, UInt32* packetCount,
                                  UInt32* byteSize, UInt32* firstPacket, SInt32 mode);
// Whether the entry's data is reversed in memory for reverse play (PCM and 'ORV3'/'ORV6'); the
// channel plays other sound backwards after decoding it.
bool ReversesInMemory(const Sound1ChunkEntry* c);
// Makes an element start `remaining` samples before its end (a start inside it).
void TrimElementStart(S* s, Sound1QueueElement* e, SInt32 remaining);
VYStatus ReadChunkData(Handle chunk, SInt32 time, S* s, bool asynchronous);
void ChunkReadCompletionRoutine(Ptr data, RefConType refCon, VYStatus error);
// Reverses an entry's data in place when its order is not `wanted` (1 file order, 0 reversed).
void DressMeUpInYourLove(Sound1ChunkEntry* entry, UInt8 wanted);

void AddToEnd(S* s, Sound1QueueElement* e);
Sound1QueueElement* RemoveFromFront(S* s);
void EmptyQueueElement(S* s, Sound1QueueElement* e);
void EmptySndQueue(S* s);
// Releases a chunk nobody uses: forgotten unless chunks are kept.
void ReleaseUnusedChunk(S* s, Handle chunk);
void CancelChunkRead(S* s, Handle chunk);
// Unlocks every chunk on the pending list; true when there were any.
bool DrainPendingChunks(S* s, bool onlyUnused);

VYStatus CCGetChunkCacheHandle(S* s, SInt32 chunk, Handle* handle, SInt32 size);
VYStatus CCUnlockChunkH(S* s, Handle chunk);
VYStatus CCReleaseAndForgetChunkH(S* s, Handle chunk);
VYStatus STGetSampleData(S* s, Handle data, SInt32 sample, SInt32 count, const STChunkInfo* chunk,
                                SInt64 offset, SInt64 destOffset, SInt64 size);
VYStatus CurrentMediaQueuedData(S* s, SInt32* milliseconds);

// ---- Playback (classic_playback.cpp) ----
VYStatus AllocateMediaSndChannel(S* s);
// Kept while its clock drives the movie, unless `always` (the handler closes).
void DeallocateMediaSndChannel(S* s, bool always = false);
// Gives the movie's time base back in place of the latency time base (and disposes it).
void DropLatencyTimeBase(S* s);
VYStatus FreshStart(S* s, SInt32 time, bool scheduled);
// Hands the element to the channel: at once, at its start time on the channel's clock when that
// clock drives the movie (scheduled), or at `channelStart`, a time of the channel's clock.
void StartSoundPlaying(S* s, Sound1QueueElement* e, bool scheduled, const TimeRecord* channelStart = nullptr);
void CallBackProc(SndChannelPtr channel, SndCommand* command);
void StopSoundPlaying(S* s);
void SetupNextIdleTimeSoundMedia(S* s);
void SendSoundChannelExtensions(S* s, UInt32 descriptionIndex);
VYStatus PreRoll(S* s, TimeValue time, Fixed rate);
VYStatus PreRollComplete(S* s);
VYStatus RateChanged(S* s, Fixed rate);
VYStatus TimeChanged(S* s, TimeValue time);
VYStatus MoviesTask(S* s, SInt32 flags, SInt32* flagsOut, TimeValue trackTime,
                           const TimeRecord* movieTime);
VYStatus TimeBaseChanged(S* s);
VYStatus GetClock(S* s, ComponentInstance* clock);

// Where a looping play starts again: the time base's start time (0 without one), in movie time.
SInt32 TimeBaseStart(S* s);

// The current movie time, in the movie's scale.
SInt32 CurrentTime(S* s);

}  // namespace sound1
