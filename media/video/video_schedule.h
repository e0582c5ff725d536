// The schedule queue of the video media handlers: the elements that name the samples about to be
// needed and the memory holding their bytes, the 16-byte header in front of every chunk, the
// classic handler's scheduler and single-sample fetch, frame decompression and its completions,
// and the fake codec memory that holds very large samples outside the chunk cache.
//
// Threads. Everything here runs on the handler's thread except the completion procedures
// (decompression completions, the session's and image queue's tracking, the read-ahead's task
// notice), which the host may call on its own threads. Those write only atomic fields (the element
// flags and the instance's shown/decoded samples, times and counts) and the chunk header's
// loaded and flags bytes (through atomic references); pendingDecompressions is changed under the
// instance mutex on both sides.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/core/types.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/imagecodec_types.h"
#include "media/video/video_routines.h"

namespace video {

// ---- Memory kinds of an element ----

inline constexpr UInt8 kMemoryChunkCache = 0;
inline constexpr UInt8 kMemoryOwnHandle = 2;
inline constexpr UInt8 kMemoryCodec = 4;
inline constexpr UInt8 kMemoryFakeCodec = 5;
inline constexpr UInt8 kMemoryHeapBlock = 6;  // the second handler's

// ---- The chunk header (16 bytes in front of a chunk's bytes, native order) ----
//
//  0  u8   loaded: 1 once the read succeeded
//  1  u8   chunk flags (0x01 kept)
//  2  u8   the chunk cache's read state; 3 spare
//  4  u32  chunk number
//  8  u16  refCount: queue elements naming the chunk
// 10  u16  lockCount: locks held by elements and fetches; the handle is locked while above 0
// 12  u32  the handle itself (its low 32 bits: a header handle is known by it)
inline constexpr SInt32 kHeaderLoaded = 0;
inline constexpr SInt32 kHeaderFlags = 1;
inline constexpr SInt32 kHeaderChunk = 4;
inline constexpr SInt32 kHeaderRefCount = 8;
inline constexpr SInt32 kHeaderLockCount = 10;
inline constexpr SInt32 kHeaderSelf = 12;
inline constexpr UInt8 kChunkFlagKept = 0x01;

UInt8 HeaderLoaded(Handle h);
void SetHeaderLoaded(Handle h, UInt8 v);
UInt8 HeaderFlags(Handle h);
void SetHeaderFlagBits(Handle h, UInt8 bits, bool on);
UInt16 HeaderRefCount(Handle h);
void SetHeaderRefCount(Handle h, UInt16 v);
UInt16 HeaderLockCount(Handle h);
void SetHeaderLockCount(Handle h, UInt16 v);
UInt32 HeaderChunk(Handle h);
// A cleared 16-byte header handle for own memory: chunk number, refCount 0, lockCount 1, itself.
Handle NewHeaderHandle(SInt32 chunk);

// ---- The elements ----

// The classic handler's element.
struct VideoScheduleElement {
    void* owner;  // the instance that queued it; null on the free list
    SInt32 trackTime;
    SInt32 duration;
    Handle chunkHandle;
    Ptr ownData;
    SInt32 dataOffset;
    SInt32 chunkNumber;
    SInt32 offsetInChunk;
    SInt32 sampleSize;
    SInt32 sampleNumber;
    SInt32 sampleDescIndex;
    std::atomic<UInt8> loaded;
    std::atomic<UInt8> queued;
    std::atomic<UInt8> done;
    UInt8 noSkip;
    UInt8 syncSample;
    UInt8 catchUpOnly;
    UInt8 wrapped;
    UInt8 holdsLock;
    std::atomic<UInt8> decoding;
    UInt8 memoryKind;
    UInt8 beforeEdit;
    std::atomic<UInt8> updateOnTimeChange;
    SInt32 displayStart;
    SInt32 displayDuration;
    ImageSequence sequence;
    VideoScheduleElement* next;
    VideoScheduleElement* prev;
};

// The second handler's element: every field of the classic one, in the order of its own table.
struct VideoScheduleElement2 {
    void* owner;
    SInt32 trackTime;
    SInt32 decodeTime;
    SInt32 duration;
    Handle chunkHandle;
    Ptr ownData;
    SInt32 dataOffset;
    SInt32 chunkNumber;
    SInt32 offsetInChunk;
    SInt32 sampleSize;
    SInt32 sampleNumber;
    SInt32 sampleDescIndex;
    std::atomic<UInt8> loaded;
    std::atomic<UInt8> queued;
    UInt8 noSkip;  // the spare byte: cleared with the element
    UInt8 partialSyncSample;
    UInt8 syncSample;
    UInt8 catchUpOnly;
    UInt8 wrapped;
    UInt8 holdsLock;
    std::atomic<UInt8> decoding;
    UInt8 memoryKind;
    UInt8 beforeEdit;
    std::atomic<UInt8> updateOnTimeChange;
    SInt32 displayStart;
    SInt32 displayDuration;
    ImageSequence sequence;
    void* frameRef;
    UInt32 editId[2];
    UInt8 displayFrame;
    UInt8 scheduledDisplay;
    UInt8 doNotDisplay;
    UInt8 hasDecodeTime;
    std::atomic<UInt8> done;
    UInt8 decodeImmediately;
    std::atomic<SInt32> sessionStatus;
    VideoScheduleElement2* next;
    VideoScheduleElement2* prev;
};

template <class G>
using ScheduleElement = std::conditional_t<kIsVideo2<G>, VideoScheduleElement2, VideoScheduleElement>;

// Every field 0 but dataOffset 16.
template <class E>
void ClearElement(E* e);

template <class G>
ScheduleElement<G>* QueueHead(G* g) {
    return static_cast<ScheduleElement<G>*>(g->scheduleQueue);
}
template <class G>
ScheduleElement<G>* QueueTail(G* g);

// Where the data handler writes the element's chunk: the buffer its read was scheduled with, which
// finishing or cancelling that read names.
template <class E>
Ptr ChunkBytes(const E* e) {
    if (e->ownData) return e->ownData + e->dataOffset;
    return e->chunkHandle && *e->chunkHandle ? *e->chunkHandle + kVideoChunkHeaderSize : nullptr;
}

// ---- Queue operations ----

template <class G>
void MakeVideoScheduleQueue(G* g);
template <class G>
ScheduleElement<G>* GetEmptyScheduleElement(G* g);
template <class G>
void AddScheduleElement(G* g, ScheduleElement<G>* e);
template <class G>
void AddToFreeQueue(G* g, ScheduleElement<G>* e);
template <class G>
void EmptyScheduleQueueElement(G* g, ScheduleElement<G>* e, bool keepCached);
template <class G>
void EmptyScheduleQueueBefore(G* g, ScheduleElement<G>* e);
template <class G>
void ReleaseScheduleMemory(G* g);
template <class G>
void PurgeScheduleQueueContents(G* g);
template <class G>
void ActiveSegmentChanged(G* g);
// Frees the element block (Close; every decompression has completed by then).
template <class G>
void DisposeScheduleQueue(G* g);

// One lock on the chunk (the first locks the handle) and its release (the last unlocks it).
template <class G>
void LockChunk(G* g, Handle h);
template <class G>
void UnlockChunk(G* g, Handle h);

// ---- Scheduling and fetching ----

template <class G>
VYStatus VideoSchedule(G* g, SInt32 movieTime, SInt32 lookAhead, bool prerolling, SInt32 tickBudget);
template <class G>
VYStatus GetVideoData(G* g, SInt32 sampleNumber, void** buffer, SInt32* dataOffset, SInt32* sampleSize,
                   UInt8* memoryKind, ImageSequence* sequence, SInt32* sampleDescIndex);
// Gives a buffer from GetVideoData back by its kind.
template <class G>
void ReleaseVideoData(G* g, void* buffer, UInt8 memoryKind, ImageSequence sequence);
template <class G>
void VideoDataReadyProc(Handle chunk, VYStatus status, RefConType refCon);  // chunk-cache reads
template <class G>
void OwnReadDoneProc(Ptr request, RefConType refCon, VYStatus status);  // reads into own memory
// Reads chunk c + 1 ahead into the chunk cache (play hint 0x1000000): a pending read-ahead of that
// very chunk is kept, any other is waited for and released first; pendingReadAhead is the new one.
template <class G>
void ReadNextChunkAhead(G* g, SInt32 c);
// Waits (2 s at most) for the read-ahead; one still outstanding then is cancelled.
template <class G>
void WaitForPendingReadAhead(G* g, bool release);
template <class G>
VYStatus VideoFindSync(G* g, SInt32 sample, SInt32* previous, SInt32* next, Boolean* isSync);

// How long a wait for a read-ahead lasts before the read is cancelled.
inline constexpr UInt32 kReadAheadWaitTicks = 120;
// How long an emptying waits for a decompression before flushing it.
inline constexpr UInt32 kDecodeWaitTicks = 179;

void MySafePreciousCompletion(Ptr request, RefConType chunk, VYStatus status);
void MyPreciousCompletion(Ptr request, RefConType chunk, VYStatus status);

// ---- Frame decompression (both twins where named so) ----

VYStatus DecompressVideoFrame1(Video1Globals* g, SInt32 descIndex, Ptr data, SInt32 dataSize, CodecFlags flags,
                            CodecFlags* outFlags, ICMCompletionProcRecord* completion, SInt32 displayTime,
                            SInt32 duration, bool scheduled, SInt32 frameNumber, SInt32 virtualStart,
                            SInt32 virtualDuration);
// Keeps the first failure of a frame's decompression for the player (kVideoMediaPropertyDecodeFailure).
// A frame cancelled or flushed (-1), dropped, left for later or drawn nowhere is no failure.
void NoteVideoDecodeFailure(Video2Globals* g, VYStatus status, SInt32 sample);
VYStatus DecompressVideoFrame2(Video2Globals* g, Ptr data, CodecFlags flags, CodecFlags* outFlags,
                            ICMCompletionProcRecord* completion, SInt32 displayTime, bool scheduled,
                            VideoScheduleElement2* e, Fixed rate);
template <class G>
VYStatus DecompressSequenceFrameWhenFor(G* g, Ptr data, SInt32 dataSize, CodecFlags flags, CodecFlags* outFlags,
                                     ICMCompletionProcRecord* completion, ICMFrameTimeRecord* frameTime,
                                     SInt32 descIndex);
template <class G>
VYStatus SendVideoData(G* g, SInt32 descSeed, Handle description, Ptr data, SInt32 dataSize,
                    const ICMFrameTimeRecord* frameTime, ICMCompletionProcRecord* completion);
// 0: under way or nothing to do now; 1: stop or catch up; 2: nothing pending, last finished over.
SInt32 ScheduleAsyncFrameDisplay(Video1Globals* g, SInt32 movieTime, bool fromTask);
void FrameDoneProc1(VYStatus status, int16_t flags, RefConType element);
void FrameDoneProc2(VYStatus status, int16_t flags, RefConType element);
void TrackFrameVisualContextCallBack(void* instance, VYStatus status, UInt32 trackingFlags, void* pixelBuffer,
                                     TimeValue64 displayTime, TimeValue64 displayDuration,
                                     UInt32 validTimeFlags, void* reserved, void* element);
void ImageQueueTrackingCallback(void* pixelBuffer, UInt32 flags, void* instance);
template <class G>
void VideoICMMemoryDisposedProc(Ptr memory, void* instance);
// pendingDecompressions under the mutex.
template <class G>
SInt32 PendingDecompressions(G* g);

// ---- The classic handler's playback (video_task.cpp) and drawing on demand (video_draw.cpp) ----

VYStatus Video1MoviesTask(Video1Globals* g, SInt32 flags, SInt32* flagsOut, SInt32 movieTime);
VYStatus Video1RateChanged(Video1Globals* g, Fixed rate);
VYStatus Video1TimeChanged(Video1Globals* g);
VYStatus Video1PreRoll(Video1Globals* g, TimeValue time, Fixed rate);
VYStatus Video1PreRollComplete(Video1Globals* g);
// Decodes every sample from the last usable start up to `target` in this call.
VYStatus PlayCatchUp2(Video1Globals* g, SInt32 target, SInt32 movieTime, bool shortcut, bool showTarget,
                   UInt32 tickBudget, SInt32* flagsOut);
// 1 when the picture of the time is (now) on screen from sync samples alone, 0 when the caller goes on.
SInt32 ScrubToMediaTime(Video1Globals* g, SInt32 movieTime);
// One sample alone with FDecompressImage into the current port.
template <class G>
VYStatus DisplayPictVideoSample(G* g, SInt32 sample, RgnHandle clip);
// A run of samples through a private sequence into the current port.
template <class G>
VYStatus DisplayPictVideoSamples(G* g, SInt32 first, SInt32 last, TimeValue time, GWorldPtr world);

// ---- The second handler's load queue and frame queueing (video2_load_queue.cpp) ----

// Modes of DoWhatTheMentorTellsUs.
inline constexpr SInt32 kMentorLoad = 0x1;  // load (otherwise queue)
inline constexpr SInt32 kMentorStopAtEmptyEdit = 0x2;
inline constexpr SInt32 kMentorTestLoad = 0x4;   // only whether the mentor has a frame to load
inline constexpr SInt32 kMentorTestQueue = 0x8;  // only whether it has a frame to queue

// The 64-bit edit identifier's low word: the edit index, + 0x7FFFFFFF on an odd loop pass, and the
// next pass's identifier for the part of a load window that wraps past the loop point.
UInt32 EditIdentifier(UInt32 editIndex, SInt32 parity, bool wrapped);
UInt32 EditIndexOfIdentifier(UInt32 id);
// Walks the edits over [from, to] in the play direction; returns the frames loaded or queued (1
// for a test that finds one); 0x01 in *flagsOut when a frame was shown.
SInt32 DoWhatTheMentorTellsUs(Video2Globals* g, SInt32 from, SInt32 to, SInt32 mode, SInt32* flagsOut,
                              VYStatus* status);
// 0, -1 (no element could be made) or a failure.
VYStatus LoadAFrame(Video2Globals* g, SInt32 sample, UInt32 editId, bool wrapped);
// 0; -1 not now; -8974 decoded synchronously instead; -8975 not available; other failures.
VYStatus QueueAFrame(Video2Globals* g, SInt32 sample, UInt32 editId, SInt32 segmentTime, bool scheduledDisplay,
                  bool displayFrame, bool doNotDisplay, SInt32 mentorCount, bool* drew);
VYStatus AddNewSchedule(Video2Globals* g, SInt32 sample, UInt32 editId, bool wrapped,
                     VideoScheduleElement2** element);
VYStatus CreateScheduleFrameTime(Video2Globals* g, SInt32 sample, UInt32 editId, SInt64* displayTime,
                              SInt64* decodeTime, SInt32* duration, bool* decodeImmediately);
void AddScheduleElementToLoadQueue(Video2Globals* g, VideoScheduleElement2* e);
void MoveScheduleFromLoadQueueToScheduleQueue(Video2Globals* g, VideoScheduleElement2* e);
// Loaded frames more than two look-ahead windows behind `time` are emptied.
void CleanUpLoadQueue(Video2Globals* g, SInt32 time);
// Every done element of the schedule queue is emptied.
void CleanUpOldScheduleQueue(Video2Globals* g);

// ---- The second handler's playback (video2_task.cpp) ----

VYStatus Video2MoviesTask(Video2Globals* g, SInt32 flags, SInt32* flagsOut, SInt32 movieTime);
VYStatus Video2RateChanged(Video2Globals* g, Fixed rate);
VYStatus Video2TimeChanged(Video2Globals* g);
VYStatus Video2PreRoll(Video2Globals* g, TimeValue time, Fixed rate);
VYStatus Video2PreRollComplete(Video2Globals* g);

// ---- Fake codec memory ----

struct FakeCodecSlot {
    SInt32 state;  // 0 free, 1 in use, 2 purged
    Ptr block;
    UInt32 size;
    UInt32 tag;
};
struct FakeCodecMemory {
    SInt32 freeSlots;
    SInt32 held;
    SInt32 purged;
    SInt32 capacity;
    FakeCodecSlot slots[1];  // capacity of them
};
inline constexpr SInt32 kFakeCodecSlots = 32;
inline constexpr SInt32 kFakeCodecSlack = 4096;

FakeCodecMemory* InitFakeCodecMemory(SInt32 slots);
VYStatus AllocateFakeCodecMemory(FakeCodecMemory* pool, Ptr* block, UInt32 size, UInt32 tag);
Ptr GetPurgedFakeCodecMemory(FakeCodecMemory* pool, UInt32 size, UInt32 tag);
VYStatus PurgeFakeCodecMemory(FakeCodecMemory* pool, Ptr block);
void DisposePurgedFakeCodecMemory(FakeCodecMemory* pool);
Ptr IsPtrInFakeCodecMemory(const FakeCodecMemory* pool, const void* pointer);
void CloseFakeCodecMemory(FakeCodecMemory* pool);
// The instance's pool, made with 32 slots on first use; a block of size bytes (a purged one first).
template <class G>
VYStatus FakeCodecBlock(G* g, UInt32 size, Ptr* block);

// ---- Sizes from the file ----

// size + extra as a 32-bit size, refusing sums past 32 bits and sizes past the file's end (-8969).
VYStatus CheckedSampleSize(UInt64 size, UInt64 extra, SInt64 fileOffset, ComponentInstance dataHandler,
                        SInt32* out);

// ---- Codec memory ----

// A codec-memory block holds the chunk header's 16 bytes, then up to kCodecMemoryAlignSlack - 1 bytes
// of padding, then the data: the data starts at the file offset's position modulo 64, so the host's
// copy out of its file cache runs between mutually aligned addresses (a copy whose destination lies a
// few bytes past its source's alignment runs several times slower).
inline constexpr SInt32 kCodecMemoryAlignment = 64;
inline constexpr SInt32 kCodecMemorySlack = kVideoChunkHeaderSize + kCodecMemoryAlignment - 1;
// Where in `block` the bytes read from fileOffset go (16 to 79).
SInt32 CodecMemoryDataOffset(Ptr block, SInt64 fileOffset);

}  // namespace video
