// The second handler's side of its conversation with the frame mentor: the walk over the track's
// edits that tells the mentor each edit's window and then loads the samples it names (onto the
// load queue) or queues them for decompression (onto the schedule queue), the making of an element
// with its times and memory, the reads into the chunk cache or the handler's own memory, the
// queueing of one frame with its lateness check, and the cleanup of loaded frames left behind.
#include <algorithm>
#include <cstring>

#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/decompression_session.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"
#include "media/video/video_mentor.h"
#include "media/video/video_schedule.h"
#include "media/video/video_sequences.h"

namespace video {

namespace {

using E = VideoScheduleElement2;

inline constexpr OSType kScheduleExtension = FourCC("xtnd");
// With this hint set in playHints, AddNewSchedule waits for a pending read-ahead it can share and
// does not load single samples, and QueueAFrame starts reading the next chunk while it decodes
// synchronously.
inline constexpr UInt32 kHintReadAhead = 0x1000000;
// The lateness an image queue or visual context may report before late frames are dropped.
inline constexpr SInt32 kLatenessDropMs = 2000;
// How long a queueing walk may run while frames are decoded ahead.
inline constexpr UInt32 kWalkTicks = 10;

E* LoadHead(Video2Globals* g) {
    return static_cast<E*>(g->loadQueue);
}

// While prerolled the stored preroll rate stands in for the running rate, so the walk and the load
// queue cleanup already know the direction. QueueAFrame has its own choice: it takes the preroll
// rate only when a session is in use too.
Fixed PlayRate(Video2Globals* g) {
    return g->prerolled ? g->prerollRate : g->rate.load();
}

// Media units to movie units through an edit of rate `rate`.
SInt64 ToMovie(Video2Globals* g, SInt64 mediaUnits, Fixed rate) {
    // A media without a time scale would make the divisor zero, so it yields 0.
    if (g->mediaTimeScale <= 0) return 0;
    // Rates are 16.16 fixed point; an edit rate of zero or below counts as 1.0 (0x10000).
    const Fixed r = rate > 0 ? rate : 0x10000;
    // The product of units, scale and 0x10000 can pass 64 bits, hence 128. For example, 100 media
    // units at media scale 2500, movie scale 600 and rate 2.0 give 100 * 600 / 2500 / 2 = 12 movie
    // units. The division drops the fraction.
    const __int128 v = static_cast<__int128>(mediaUnits) * g->movieTimeScale * 0x10000;
    return static_cast<SInt64>(v / (static_cast<__int128>(g->mediaTimeScale) * r));
}

// Movie units inside an edit to its media time.
SInt64 MediaTimeInEdit(Video2Globals* g, const TrackEditInfo& info, SInt64 trackTime) {
    if (g->movieTimeScale <= 0) return info.mediaTime;
    const Fixed r = info.mediaRate > 0 ? info.mediaRate : 0x10000;
    // The inverse of ToMovie, measured from the edit's start. In an edit at track time 600 whose
    // media starts at 1000, with movie scale 600, media scale 2500 and rate 1.0, track time 612
    // gives 1000 + 12 * 2500 / 600 = 1050.
    const __int128 v = static_cast<__int128>(trackTime - info.trackStart) * g->mediaTimeScale * r;
    return info.mediaTime + static_cast<SInt64>(v / (static_cast<__int128>(g->movieTimeScale) * 0x10000));
}

ComponentInstance ChunkDataHandler(Video2Globals* g, SInt32 chunk) {
    ComponentInstance dh = nullptr;
    // A failure comes back as null. LoadTheChunk then falls back to the chunk cache, while
    // LoadWithoutChunkCache, which has to issue the read itself, fails with kErrParam.
    if (MediaSTGetChunkDataHandler(g->target, static_cast<UInt32>(chunk), &dh) != kErrNone) return nullptr;
    return dh;
}

// Where an element's sample starts in its memory.
Ptr ElementBytes(E* e) {
    // The chunk handle is required even when the element has its own memory, where it is only a
    // header. An empty handle matters only when the bytes themselves are in it.
    if (!e->chunkHandle || (!e->ownData && !*e->chunkHandle)) return nullptr;
    Ptr base = e->ownData ? e->ownData : *e->chunkHandle;
    return base + e->offsetInChunk + e->dataOffset;
}

// Where the element's read puts the bytes.
Ptr ReadDestination(E* e) {
    if (!e->chunkHandle || (!e->ownData && !*e->chunkHandle)) return nullptr;
    // Unlike ElementBytes this leaves out offsetInChunk, because a read fills the memory from the
    // chunk's first byte. A heap block holds one sample, and there the two agree once
    // AddNewSchedule has zeroed the offset.
    return (e->ownData ? e->ownData : *e->chunkHandle) + e->dataOffset;
}

bool ElementLoaded(E* e) {
    // The element's own flag comes first; after that the chunk's header decides, so an element
    // that shares a chunk sees it as loaded even when its own flag was never set.
    if (e->loaded.load(std::memory_order_acquire)) return true;
    return e->chunkHandle && *e->chunkHandle && HeaderLoaded(e->chunkHandle);
}

// One reference and one lock on the element's chunk for the queue that holds it.
void TakeChunk(Video2Globals* g, E* e) {
    Handle h = e->chunkHandle;
    // holdsLock makes a second call do nothing, so an element counts once however many queues it
    // passes through.
    if (!h || !*h || e->holdsLock) return;
    SetHeaderRefCount(h, static_cast<UInt16>(HeaderRefCount(h) + 1));
    // Own memory has only its header's lock count to raise; a chunk from the cache is locked
    // through LockChunk.
    if (e->ownData)
        SetHeaderLockCount(h, static_cast<UInt16>(HeaderLockCount(h) + 1));
    else
        LockChunk(g, h);
    e->holdsLock = 1;
}

// Appends at the tail, found by walking from the head, so a queue keeps the order of insertion.
// The element must be on no queue, because its links are overwritten.
void AppendTo(void** head, E* e) {
    e->next = nullptr;
    E* tail = static_cast<E*>(*head);
    while (tail && tail->next)
        tail = tail->next;
    e->prev = tail;
    if (tail)
        tail->next = e;
    else
        *head = e;
}

// An element without a predecessor changes the head only when it really is the head, so the head
// of a queue it is not on stays as it was. Both links are cleared, ready for AppendTo.
void UnlinkFrom(void** head, E* e) {
    if (e->prev)
        e->prev->next = e->next;
    else if (*head == e)
        *head = e->next;
    if (e->next) e->next->prev = e->prev;
    e->next = e->prev = nullptr;
}

// Memory an element made for itself that never reached a queue.
void GiveBackOwnMemory(Video2Globals* g, E* e) {
    Handle h = e->chunkHandle;
    // Each kind of memory goes back to the allocator it came from, then its header handle is
    // disposed of. The two counters undo the increments LoadTheChunk made when it handed the
    // memory out; AddNewSchedule relies on them to know whether a search for shared chunks is
    // worthwhile.
    switch (e->memoryKind) {
        case kMemoryCodec:
            if (e->ownData) CDSequenceDisposeMemory(e->sequence, e->ownData);
            if (h) DisposeHandle(h);
            --g->outstandingCodecMemory;
            break;
        case kMemoryFakeCodec:
            if (e->ownData)
                PurgeFakeCodecMemory(static_cast<FakeCodecMemory*>(g->fakeCodecMemory), e->ownData);
            if (h) DisposeHandle(h);
            --g->outstandingFakeMemory;
            break;
        case kMemoryHeapBlock:
            if (e->ownData) DisposePtr(e->ownData);
            if (h) DisposeHandle(h);
            break;
        // A chunk from the cache belongs to the cache: the element just forgets the handle.
        default:
            break;
    }
    e->ownData = nullptr;
    e->chunkHandle = nullptr;
}

// For elements that failed while being made. They are on no queue and hold no lock, so there is
// nothing to unlink or unlock before they return to the free queue.
void GiveBack(Video2Globals* g, E* e) {
    GiveBackOwnMemory(g, e);
    AddToFreeQueue(g, e);
}

// The public 'sent' resource (id 1) of the first decompressor of the description's codec that has
// one; null when none does.
Handle LookUpTrailingBytes(Handle description) {
    // The codec type sits in bytes 4 to 7, so a description shorter than 8 bytes cannot name one.
    if (!description || !*description || GetHandleSize(description) < 8) return nullptr;
    const UInt8* d = reinterpret_cast<const UInt8*>(*description);
    // The type is big-endian. Putting it together byte by byte gives the same value on any host:
    // 61 76 63 31 becomes 'avc1'.
    const OSType codec = static_cast<OSType>(d[4]) << 24 | static_cast<OSType>(d[5]) << 16 |
                         static_cast<OSType>(d[6]) << 8 | d[7];
    ComponentDescription looking{FourCC("imdc"), codec, 0, 0, 0x20000000};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        Handle h = nullptr;
        // A decompressor without the resource is passed over and the search goes on with the next
        // one.
        if (GetComponentPublicResource(c, FourCC("sent"), 1, &h) == kErrNone && h) return h;
    }
    return nullptr;
}

// The decompressor's trailing bytes for a description, looked up once per description: kept in
// the description's entry of the sequence table, or, while there is no map or no entry, in the
// instance's one cache (until another description is asked for).
void TrailingBytes(Video2Globals* g, SInt32 descIndex, Handle description, Handle* bytes, SInt32* size) {
    *bytes = nullptr;
    *size = 0;
    Handle found = nullptr;
    if (SequenceEntry2* entry =
            g->sampleDescMapValid ? SequenceEntryAt(g, MappedDescIndex(g, descIndex)) : nullptr) {
        // The flag, not the handle, records that the lookup was done. A description without
        // trailing bytes keeps a null handle and the component search is still not repeated.
        if (!entry->trailingFetched) {
            entry->trailingBytes = LookUpTrailingBytes(description);
            entry->trailingFetched = 1;
        }
        found = entry->trailingBytes;
    } else {
        // The single cache is replaced when another description is asked for, which disposes of
        // the earlier handle. Callers therefore copy the bytes at once and do not keep or dispose
        // of the handle.
        if (g->trailingBytesDesc != descIndex) {
            DisposeHandle(g->trailingBytes);
            g->trailingBytes = LookUpTrailingBytes(description);
            g->trailingBytesDesc = descIndex;
        }
        found = g->trailingBytes;
    }
    if (found) {
        *bytes = found;
        *size = static_cast<SInt32>(GetHandleSize(found));
    }
}

// Reads the element's duration and decodeImmediately, so both must be set before the call.
DataHScheduleRecord MakeDataScheduleRecord(Video2Globals* g, E* e, SInt64 displayTime, SInt64 decodeTime) {
    DataHScheduleRecord sched{};
    sched.timeNeededBy.base = g->timeBase;
    sched.extendedID = static_cast<SInt32>(kScheduleExtension);
    sched.extendedVers = 0;
    if (g->prerolled) {
        // While prerolled the read is tied to no movie time: value 0 with scale -1, at the full
        // priority of 100.
        sched.timeNeededBy.value = Int64ToWide(0);
        sched.timeNeededBy.scale = -1;
        sched.priority = 100 << 16;
        return sched;
    }
    // A frame whose decoding must start apart from its display needs its bytes by the decode time,
    // others by the display time. Played backward, a frame is entered at its end, so its duration
    // is added.
    SInt64 needed = e->decodeImmediately ? decodeTime : displayTime;
    if (g->rate < 0) needed += e->duration;
    // Frames of the next pass are needed one whole segment later than their track time says. With
    // a segment from 0 to 6000, a frame at 100 is needed at 6100 playing forward; backward the
    // segment's length is subtracted.
    if (g->scheduleWrapped)
        needed += g->rate >= 0 ? g->activeSegmentEnd - g->activeSegmentStart
                               : g->activeSegmentStart - g->activeSegmentEnd;
    sched.timeNeededBy.value = Int64ToWide(needed);
    sched.timeNeededBy.scale = g->movieTimeScale;
    // Priority is 16.16 and falls by one for each sample since the last sync sample: the third
    // sample after one gets 97. When all samples are sync, AddNewSchedule switches the run length
    // between 50 and 0, so reads alternate between 50 and 100.
    sched.priority = (100 - g->nonSyncRunLength) << 16;
    return sched;
}

// Reads the element's bytes into its own memory (codec memory, fake codec memory or a heap block).
VYStatus LoadWithoutChunkCache(Video2Globals* g, const STChunkInfo& ci, E* e, DataHScheduleRecord* sched,
                            SInt32 chunkSize, Handle header) {
    UInt32 sz = 0;
    SInt64 offset = 0;
    if (VYStatus err = static_cast<VYStatus>(MediaSTGetChunkOffset64Size(g->target, ci.chunkNumber, &sz, &offset)))
        return err;
    ComponentInstance dh = ChunkDataHandler(g, static_cast<SInt32>(ci.chunkNumber));
    if (!dh) return kErrParam;
    // The read carries the handler, not the element, as its reference. schedulingElement names the
    // element for as long as the scheduling calls run and is cleared after them.
    g->schedulingElement = e;
    e->chunkHandle = header;
    if (g->outstandingCodecMemory > 0) {
        SInt32 io[2] = {2, 2};
        DataHSetInfo(dh, kDataHInfoIOFlags, io);
    }
    SInt32 size = chunkSize;
    if (e->memoryKind == kMemoryHeapBlock) {
        // A heap block takes only its sample, so both the size and the file offset narrow to it.
        // For a chunk at file offset 10000 and a sample 1500 bytes in and 400 long, 400 bytes are
        // read from 11500. Other memory takes the whole chunk.
        size = e->sampleSize;
        if (static_cast<UInt32>(e->sampleNumber) != ci.firstSampleInChunk) offset += e->offsetInChunk;
    }
    Ptr dest = e->ownData + e->dataOffset;
    const wide at = Int64ToWide(offset);
    VYStatus err = static_cast<VYStatus>(DataHScheduleData64(dh, dest, &at, size, reinterpret_cast<RefConType>(g),
                                                       sched, OwnReadDoneProc<Video2Globals>));
    // The older call takes a 32-bit offset, so it is tried only when the upper half of the offset
    // is zero.
    if (err && (offset >> 32) == 0)
        err = static_cast<VYStatus>(DataHScheduleData(dh, dest, static_cast<SInt32>(offset), size,
                                                   reinterpret_cast<RefConType>(g), sched,
                                                   OwnReadDoneProc<Video2Globals>));
    g->schedulingElement = nullptr;
    // Only negative results count as failures; a positive one is reported as success.
    return err > 0 ? kErrNone : err;
}

// Finds memory for a chunk not in memory yet and starts its read. *yourself: the caller reads it
// with LoadWithoutChunkCache into the element's own memory; *stop: memory ran out for now.
VYStatus LoadTheChunk(Video2Globals* g, const STChunkInfo& ci, E* e, DataHScheduleRecord* sched,
                   SInt32 chunkSize, bool sampleOnly, Handle description, bool* yourself, bool* stop) {
    *yourself = false;
    *stop = false;
    // Places are tried in a fixed order: codec memory, a heap block for the sample alone, the
    // chunk cache, fake codec memory. When *yourself is set, the element already has its header,
    // memory, kind and data offset, and only the read is left.
    const SInt32 c = static_cast<SInt32>(ci.chunkNumber);
    Handle trailing = nullptr;
    SInt32 trailingSize = 0;
    TrailingBytes(g, static_cast<SInt32>(ci.sampleDescriptionIndex), description, &trailing, &trailingSize);
    UInt32 sz = 0;
    SInt64 fileOffset = 0;
    MediaSTGetChunkOffset64Size(g->target, ci.chunkNumber, &sz, &fileOffset);
    ComponentInstance dh = ChunkDataHandler(g, c);

    // Codec memory of the sequence that decodes the description.
    if (!g->useSession) {
        // Codec memory is asked for only when a sequence exists for the description and the
        // chunk's file offset is a multiple of 4.
        if (ImageSequence seq = FindSequence(g, static_cast<SInt32>(ci.sampleDescriptionIndex));
            seq && fileOffset % 4 == 0) {
            SInt32 bytes = 0;
            if (VYStatus err = CheckedSampleSize(static_cast<UInt32>(chunkSize), kCodecMemorySlack, fileOffset,
                                              dh, &bytes))
                return err;
            Ptr mem = nullptr;
            const VYStatus me =
                CDSequenceNewMemory(seq, &mem, bytes, 0, VideoICMMemoryDisposedProc<Video2Globals>, g);
            // Running out for the moment is no error. AddNewSchedule answers stop with kErrNone
            // and no element, LoadAFrame turns that into -1, and the walk ends quietly to try
            // again later.
            if (me == kErrCodecNoMemoryNow) {
                *stop = true;
                return kErrNone;
            }
            // Any other refusal falls through to the next kind of memory.
            if (me == kErrNone) {
                // Own memory has no cache handle, so a header handle is made to carry the
                // reference count, lock count and loaded state that the queues work with.
                Handle header = NewHeaderHandle(c);
                if (!header) {
                    // The element does not own the memory yet, so GiveBack would not find it; it
                    // has to be returned here.
                    CDSequenceDisposeMemory(seq, mem);
                    return kErrMemFull;
                }
                e->chunkHandle = header;
                e->ownData = mem;
                e->memoryKind = kMemoryCodec;
                e->dataOffset = CodecMemoryDataOffset(mem, fileOffset);
                e->sequence = seq;
                ++g->outstandingCodecMemory;
                *yourself = true;
                return kErrNone;
            }
        }
    }
    // The sample alone in a heap block, the trailing bytes behind it.
    if (sampleOnly) {
        // Room for the header, the sample, the trailing bytes and 4 bytes more. The block is
        // allocated cleared, so those last bytes are zero. If the block cannot be had, the chunk
        // cache is tried next.
        SInt32 bytes = 0;
        if (VYStatus err = CheckedSampleSize(static_cast<UInt32>(e->sampleSize),
                                          static_cast<UInt64>(kVideoChunkHeaderSize) + trailingSize + 4,
                                          fileOffset + e->offsetInChunk, dh, &bytes))
            return err;
        if (Ptr block = NewPtrClear(bytes)) {
            if (trailing && trailingSize > 0)
                std::memcpy(block + kVideoChunkHeaderSize + e->sampleSize, *trailing,
                            static_cast<size_t>(trailingSize));
            Handle header = NewHeaderHandle(c);
            if (!header) {
                DisposePtr(block);
                return kErrMemFull;
            }
            e->chunkHandle = header;
            e->ownData = block;
            e->memoryKind = kMemoryHeapBlock;
            e->dataOffset = kVideoChunkHeaderSize;
            *yourself = true;
            return kErrNone;
        }
    }
    // The chunk cache.
    if (e->sampleSize < g->maxChunkCacheBytes || !dh) {
        // The cache is also the only choice without a data handler, since reads into own memory
        // need one. The cache starts the read itself from the schedule record, so *yourself stays
        // false.
        Handle h = nullptr;
        const VYStatus cr = MediaCCGetChunkDataH(g->target, c, &h, nullptr, sched);
        if (cr < 0) return static_cast<VYStatus>(cr);
        if (!h || !*h) return kErrMemFull;
        e->chunkHandle = h;
        return kErrNone;
    }
    // Fake codec memory: the chunk at the file offset's place in a 4,096-byte page, the trailing
    // bytes right after the chunk's bytes.
    SInt32 bytes = 0;
    if (VYStatus err =
            CheckedSampleSize(static_cast<UInt32>(chunkSize),
                              static_cast<UInt64>(trailingSize) + kFakeCodecSlack, fileOffset, dh, &bytes))
        return err;
    Ptr block = nullptr;
    const VYStatus fe = FakeCodecBlock(g, static_cast<UInt32>(bytes), &block);
    if (fe == kErrCodecNoMemoryNow) {
        *stop = true;
        return kErrNone;
    }
    // If fake codec memory cannot be made for a lasting reason, the chunk goes to the cache after
    // all, despite its size.
    if (fe != kErrNone) {
        Handle h = nullptr;
        const VYStatus cr = MediaCCGetChunkDataH(g->target, c, &h, nullptr, sched);
        if (cr < 0) return static_cast<VYStatus>(cr);
        if (!h || !*h) return kErrMemFull;
        e->chunkHandle = h;
        return kErrNone;
    }
    // A chunk at file offset 10000 starts at 10000 - 2 * 4096 = 1808. The shift is below the slack
    // added to the block's size, so the chunk and the trailing bytes behind it fit.
    const SInt32 dataOffset = static_cast<SInt32>(fileOffset % kFakeCodecSlack);
    if (trailing && trailingSize > 0)
        std::memcpy(block + dataOffset + chunkSize, *trailing, static_cast<size_t>(trailingSize));
    Handle header = NewHeaderHandle(c);
    if (!header) {
        PurgeFakeCodecMemory(static_cast<FakeCodecMemory*>(g->fakeCodecMemory), block);
        return kErrNone;
    }
    e->chunkHandle = header;
    e->ownData = block;
    e->memoryKind = kMemoryFakeCodec;
    e->dataOffset = dataOffset;
    ++g->outstandingFakeMemory;
    *yourself = true;
    return kErrNone;
}

// The first element of a queue for a sample and identifier.
E* FindOn(E* head, SInt32 sample, UInt32 id, bool skipDone) {
    // Sample and identifier must both match, because the same sample can be wanted by several
    // edits or by the next pass, each with its own times. With skipDone, elements already finished
    // are passed over.
    for (E* e = head; e; e = e->next)
        if (e->sampleNumber == sample && e->editId[0] == id && !(skipDone && e->done.load())) return e;
    return nullptr;
}

bool ElementLate(Video2Globals* g, E* e, SInt64 now) {
    // Forward, a frame is late once its end has passed: one at 100 lasting 20 is still good at 120
    // and late at 121. Backward, it is late once time has gone below its start.
    if (g->rate > 0) return static_cast<SInt64>(e->trackTime) + e->duration < now;
    return now < e->trackTime;
}

}  // namespace

// ---- Edit identifiers ----

UInt32 EditIdentifier(UInt32 editIndex, SInt32 parity, bool wrapped) {
    // A wrapped edit gets the identifier it will have when the parity flips, so frames loaded for
    // the next pass are found when that pass is queued. Edit 3 is 3 with parity 0 and 0x80000002
    // with parity 1; wrapped, the two swap, the second by overflowing 32 bits back to 3.
    UInt32 id = editIndex + (parity ? 0x7FFFFFFFu : 0u);
    if (wrapped) id += parity ? 0x80000001u : 0x7FFFFFFFu;
    return id;
}

UInt32 EditIndexOfIdentifier(UInt32 id) {
    // Undoes either form: 0x80000002 - 0x7FFFFFFF = 3, while small identifiers are the index
    // itself.
    return id > 0x7FFFFFFEu ? id - 0x7FFFFFFFu : id;
}

// ---- Frame times ----

VYStatus CreateScheduleFrameTime(Video2Globals* g, SInt32 sample, UInt32 id, SInt64* displayTime,
                              SInt64* decodeTime, SInt32* duration, bool* decodeImmediately) {
    TrackEditInfo info{};
    if (VYStatus err = GetTrackEditInfo(g->track, static_cast<SInt32>(EditIndexOfIdentifier(id)), &info))
        return err;
    TimeValue64 disp = 0, dispDur = 0, dec = 0, decDur = 0;
    if (VYStatus err = static_cast<VYStatus>(MediaSampleNumToDisplayTime(g->target, sample, &disp, &dispDur)))
        return err;
    if (VYStatus err = static_cast<VYStatus>(MediaSampleNumToDecodeTime(g->target, sample, &dec, &decDur)))
        return err;
    // Display and decode times that differ mean reordered frames, which must be decoded by their
    // decode time.
    bool immediately = disp != dec;
    const SInt64 editEnd = info.trackStart + info.trackDuration;
    // A sample that starts before the edit's media is shown from the edit's start with its hidden
    // part cut off. With equal scales and rate 1.0, a sample at 950 lasting 100 in an edit from
    // media time 1000 has a cut of 50 and a duration of 50.
    SInt64 cut = 0, offset = 0;
    if (disp < info.mediaTime)
        cut = ToMovie(g, info.mediaTime - disp, info.mediaRate);
    else
        offset = ToMovie(g, disp - info.mediaTime, info.mediaRate);
    SInt64 display = info.trackStart + offset;
    SInt64 decode =
        info.trackStart + (dec < info.mediaTime ? 0 : ToMovie(g, dec - info.mediaTime, info.mediaRate));
    if (const TimeValue64 advance = g->media ? GetMediaAdvanceDecodeTime(g->media) : 0) {
        // Media with an advance needs its frames decoded that much earlier, though not before time
        // 0.
        decode = std::max<SInt64>(0, decode - ToMovie(g, advance, info.mediaRate));
        immediately = true;
    }
    SInt64 d = ToMovie(g, dispDur, info.mediaRate) - cut;
    // Rounding could leave a partly visible frame with no duration, so it gets at least one unit.
    if (cut > 0) d = std::max<SInt64>(d, 1);
    // A frame that runs past the edit's end is shortened to it: one at 90 lasting 20 in an edit
    // ending at 100 keeps 10.
    if (static_cast<UInt32>(display + d) > static_cast<UInt32>(editEnd)) d = editEnd - display;
    // A sample that ends at or before the edit's first media time shows nothing in it. It is
    // placed in the single unit before the edit, whatever the arithmetic above gave.
    if (disp + dispDur <= info.mediaTime) {
        display = info.trackStart - 1;
        d = 1;
    }
    *displayTime = display;
    *decodeTime = decode;
    *duration = static_cast<SInt32>(d);
    *decodeImmediately = immediately;
    return kErrNone;
}

// ---- Making an element ----

VYStatus AddNewSchedule(Video2Globals* g, SInt32 sample, UInt32 id, bool wrapped, E** inOut) {
    // *inOut may bring an element to reuse. It is nulled early and set again only at the end, so
    // kErrNone with a null element means that memory ran out for now. The finished element is on
    // no queue and holds no lock; the caller sees to both.
    E* e = inOut ? *inOut : nullptr;
    if (!e) e = GetEmptyScheduleElement(g);
    if (!e) return kErrMemFull;
    ClearElement(e);
    if (inOut) *inOut = nullptr;
    SInt64 displayTime = 0, decodeTime = 0;
    SInt32 duration = 0;
    bool decodeImmediately = false;
    if (VYStatus err = CreateScheduleFrameTime(g, sample, id, &displayTime, &decodeTime, &duration,
                                            &decodeImmediately)) {
        GiveBack(g, e);
        return err;
    }
    // Set this early because MakeDataScheduleRecord reads both.
    e->duration = duration;
    e->decodeImmediately = decodeImmediately;
    STChunkInfo ci{};
    if (VYStatus err =
            static_cast<VYStatus>(MediaSTSampleNumToChunkInfo(g->target, static_cast<UInt32>(sample), &ci))) {
        GiveBack(g, e);
        return err;
    }
    // Sync and partial sync, and the read priority.
    if (g->allSamplesSync) {
        e->syncSample = 1;
        // With sync samples throughout there is no run to count, so the value alternates between
        // 50 and 0 and gives every other read a lower priority.
        g->nonSyncRunLength = g->nonSyncRunLength == 0 ? 50 : 0;
    } else {
        UInt32 p = 0, n = 0;
        UInt16 f = 0;
        const auto s = static_cast<UInt32>(sample);
        if (MediaSTSampleNumToSyncSamples(g->target, s, 1, &p, &n, &f) == kErrNone)
            e->syncSample = (p == s || n == s);
        if (MediaSTSampleNumToPartialSyncSamples(g->target, s, 1, &p, &n, &f) == kErrNone)
            e->partialSyncSample = (p == s || n == s);
        if (e->syncSample)
            g->nonSyncRunLength = 0;
        else if (g->nonSyncRunLength < 255)
            ++g->nonSyncRunLength;
    }
    // The description and the sample-description map.
    Handle description = nullptr;
    if (VYStatus err = static_cast<VYStatus>(
            MediaSTGetSampleDescription(g->target, ci.sampleDescriptionIndex, &description))) {
        GiveBack(g, e);
        return err;
    }
    // The map must be current before memory is chosen, because the trailing bytes are looked up
    // through it.
    if (!g->sampleDescMapValid)
        UpdateSampleDescMap(g, false);
    else if (g->sampleDescsChanged)
        CheckIfActiveSampleDescMapChanged(g);
    // Sizes.
    SInt32 chunkSize = 0, sampleSize = 0, offsetInChunk = 0;
    {
        UInt32 u = 0;
        VYStatus err = kErrNone;
        // For sample 11 in a chunk of samples 10, 11 and 12 with sizes 500, 300 and 200, the
        // offset is 500, the chunk size 1000 and the sample size 300. A sample alone in its chunk
        // needs just one query, its offset staying 0.
        if (ci.samplesPerChunk > 1) {
            if (static_cast<UInt32>(sample) > ci.firstSampleInChunk)
                err = static_cast<VYStatus>(MediaSTGetSizeOfSamples(g->target, ci.firstSampleInChunk,
                                                                 sample - ci.firstSampleInChunk, &u));
            offsetInChunk = static_cast<SInt32>(u);
            if (!err)
                err = static_cast<VYStatus>(
                    MediaSTGetSizeOfSamples(g->target, ci.firstSampleInChunk, ci.samplesPerChunk, &u));
            chunkSize = static_cast<SInt32>(u);
            if (!err) err = static_cast<VYStatus>(MediaSTGetSizeOfSamples(g->target, sample, 1, &u));
            sampleSize = static_cast<SInt32>(u);
        } else {
            err = static_cast<VYStatus>(MediaSTGetSizeOfSamples(g->target, sample, 1, &u));
            chunkSize = sampleSize = static_cast<SInt32>(u);
        }
        // An empty sample, a negative size or a sample reaching past its chunk is bad data. The
        // sum is taken in 64 bits so that it cannot overflow. ElementBytes and the copies in
        // LoadTheChunk rely on these bounds.
        if (!err && (sampleSize <= 0 || chunkSize < 0 || offsetInChunk < 0 ||
                     static_cast<SInt64>(offsetInChunk) + sampleSize > chunkSize))
            err = kErrCodecBadData;
        if (err) {
            GiveBack(g, e);
            return err;
        }
    }
    e->sampleSize = sampleSize;
    e->offsetInChunk = offsetInChunk;
    e->sampleNumber = sample;
    e->chunkNumber = static_cast<SInt32>(ci.chunkNumber);
    DataHScheduleRecord sched = MakeDataScheduleRecord(g, e, displayTime, decodeTime);

    // Memory, first match wins.
    const SInt32 c = static_cast<SInt32>(ci.chunkNumber);
    bool found = false;
    // Chunks in codec or fake codec memory are unknown to the chunk cache, so the queues are
    // searched for an element that already has this one. Heap blocks are left out, as they hold a
    // single sample. With both counters at zero there is nothing to find.
    if (g->outstandingCodecMemory + g->outstandingFakeMemory > 0) {
        for (E* head : {LoadHead(g), QueueHead(g)}) {
            for (E* q = head; q && !found; q = q->next)
                if (q->chunkNumber == c && q->ownData && q->chunkHandle &&
                    q->memoryKind != kMemoryHeapBlock) {
                    // The header is shared along with the memory, so reference counts from both
                    // elements add up in one place. The counters are not raised for a shared
                    // block. GiveBack must not be called after this point, since it would free
                    // memory another element is using.
                    e->chunkHandle = q->chunkHandle;
                    e->ownData = q->ownData;
                    e->memoryKind = q->memoryKind;
                    e->dataOffset = q->dataOffset;
                    e->sequence = q->sequence;
                    found = true;
                }
            if (found) break;
        }
    }
    if (!found) {
        Handle h = nullptr;
        ++g->inScheduleChunkLookup;
        const VYStatus cr = MediaCCGetChunkCacheHandle(g->target, c, &h, 0);
        --g->inScheduleChunkLookup;
        // Having no chunk cache is not a failure here; the handle stays null and LoadTheChunk
        // finds memory instead.
        if (cr < 0 && cr != kErrNoChunkCache) {
            GiveBack(g, e);
            return static_cast<VYStatus>(cr);
        }
        // The chunk read ahead: its read finishes now and the element shares it.
        if ((g->playHints & kHintReadAhead) && h && h == g->pendingReadAhead) {
            WaitForPendingReadAhead(g, false);
            g->pendingReadAhead = nullptr;
        }
        // A chunk that others reference is shared even if its read is still running. One that is
        // neither referenced nor loaded has to be read again through LoadTheChunk.
        if (h && *h && (HeaderRefCount(h) > 0 || HeaderLoaded(h))) {
            e->chunkHandle = h;
            found = true;
        }
    }
    if (!found) {
        // Stopped and not prerolled, a single frame is all that is wanted, so reading a whole
        // chunk of several samples would be wasted work.
        const bool sampleOnly = !g->hasDisplayOffsets && ci.samplesPerChunk > 1 &&
                                !(g->playHints & kHintReadAhead) && g->rate == 0 && !g->prerolled;
        bool yourself = false, stop = false;
        VYStatus err = LoadTheChunk(g, ci, e, &sched, chunkSize, sampleOnly, description, &yourself, &stop);
        if (!err && stop) {
            GiveBack(g, e);
            return kErrNone;
        }
        if (!err && yourself) {
            if (e->memoryKind == kMemoryHeapBlock) e->offsetInChunk = offsetInChunk;
            err = LoadWithoutChunkCache(g, ci, e, &sched, chunkSize, e->chunkHandle);
        }
        if (err) {
            GiveBack(g, e);
            return err;
        }
    }
    // The read needed the offset to find the sample in the file. The block itself holds only the
    // sample, so from here on ElementBytes must not add it.
    if (e->memoryKind == kMemoryHeapBlock) e->offsetInChunk = 0;
    e->trackTime = static_cast<SInt32>(displayTime);
    e->decodeTime = static_cast<SInt32>(decodeTime);
    e->decoding = 0;
    // A shared chunk may have been complete from the start, and a read may already have finished.
    e->loaded = ElementLoaded(e) ? 1 : 0;
    e->wrapped = wrapped ? 1 : 0;
    e->owner = g;
    e->sampleDescIndex = static_cast<SInt32>(ci.sampleDescriptionIndex);
    e->editId[0] = id;
    e->editId[1] = 0;
    // The whole sample's display span in movie time.
    TrackEditInfo info{};
    TimeValue64 disp = 0, dispDur = 0;
    if (GetTrackEditInfo(g->track, static_cast<SInt32>(EditIndexOfIdentifier(id)), &info) == kErrNone &&
        MediaSampleNumToDisplayTime(g->target, sample, &disp, &dispDur) == kErrNone) {
        // Unlike trackTime and duration, this span is not trimmed to the edit, so a sample that
        // starts before the edit's media can start before the edit.
        const SInt64 start = info.trackStart + ToMovie(g, disp - info.mediaTime, info.mediaRate);
        const SInt64 end = info.trackStart + ToMovie(g, disp + dispDur - info.mediaTime, info.mediaRate);
        e->displayStart = start == -1 ? 0 : static_cast<SInt32>(start);
        e->displayDuration = static_cast<SInt32>(end - start);
    }
    if (e->loaded && g->mentor) VYVideoMentorFrameWasLoaded(g->mentor, static_cast<UInt64>(sample));
    if (inOut) *inOut = e;
    return kErrNone;
}

// ---- Load queue ----

void AddScheduleElementToLoadQueue(Video2Globals* g, E* e) {
    // The chunk is referenced and locked before the element is queued, and the hold stays with the
    // element when it moves on to the schedule queue.
    TakeChunk(g, e);
    AppendTo(&g->loadQueue, e);
}

void MoveScheduleFromLoadQueueToScheduleQueue(Video2Globals* g, E* e) {
    // The frame now belongs to the pass being played. The hold on its chunk moves along unchanged,
    // so TakeChunk is not needed again.
    e->wrapped = 0;
    UnlinkFrom(&g->loadQueue, e);
    AppendTo(&g->scheduleQueue, e);
}

VYStatus LoadAFrame(Video2Globals* g, SInt32 sample, UInt32 id, bool wrapped) {
    E* known = nullptr;
    // Here the sample number alone decides, whatever the edit identifier: a sample waiting on
    // either queue is not loaded twice. Finished elements on the schedule queue do not count, as
    // their memory is about to go.
    for (E* e = QueueHead(g); e && !known; e = e->next)
        if (e->sampleNumber == sample && !e->done.load()) known = e;
    for (E* e = LoadHead(g); e && !known; e = e->next)
        if (e->sampleNumber == sample) known = e;
    if (known) {
        if (ElementLoaded(known))
            VYVideoMentorFrameWasLoaded(g->mentor, static_cast<UInt64>(sample));
        else
            VYVideoMentorFramePreparingToLoad(g->mentor, static_cast<UInt64>(sample));
        return kErrNone;
    }
    // Reported before the element is made, because AddNewSchedule may report the same frame as
    // loaded straight away.
    VYVideoMentorFramePreparingToLoad(g->mentor, static_cast<UInt64>(sample));
    E* e = nullptr;
    const VYStatus err = AddNewSchedule(g, sample, id, wrapped, &e);
    // No element and no error means memory is short for now; -1 tells the walk to stop without
    // recording a failure.
    if (!e) return err ? err : -1;
    AddScheduleElementToLoadQueue(g, e);
    return err;
}

void CleanUpOldScheduleQueue(Video2Globals* g) {
    for (E* e = QueueHead(g); e;) {
        // The successor is read first, because emptying the element takes it off the queue.
        E* next = e->next;
        if (e->done.load(std::memory_order_acquire)) EmptyScheduleQueueElement(g, e, true);
        e = next;
    }
}

void CleanUpLoadQueue(Video2Globals* g, SInt32 t) {
    const Fixed r = PlayRate(g);
    // The limit lies two schedule-ahead windows behind the play position. At time 6000 with a
    // window of 600 and rate 1.0 it is 4800, and at rate -1.0 it is 7200, since the window takes
    // the sign of the rate.
    const SInt64 w = FixMul(g->scheduleAheadMovieTime, r);
    const SInt64 limit = t - 2 * w;
    for (E* e = LoadHead(g); e;) {
        E* next = e->next;
        // An element whose read is still running is kept, because its memory is being written.
        // Wrapped elements are kept too: their times belong to the next pass and would look long
        // past.
        if (ElementLoaded(e) && !e->wrapped) {
            // Both the display and the decode time must be behind, so a reordered frame is kept
            // while either of them is still near.
            const bool behind = r >= 0 ? (e->trackTime < limit && e->decodeTime < limit)
                                       : (limit < SInt64{e->trackTime} + e->duration &&
                                          limit < SInt64{e->decodeTime} + e->duration);
            if (behind) EmptyScheduleQueueElement(g, e, true);
        }
        e = next;
    }
}

// ---- Queueing one frame ----

VYStatus QueueAFrame(Video2Globals* g, SInt32 sample, UInt32 id, SInt32 segmentTime, bool scheduledDisplay,
                  bool displayFrame, bool doNotDisplay, SInt32 mentorCount, bool* drew) {
    if (drew) *drew = false;
    // -1 means no frame has been shown yet; the time just before the segment's then serves as the
    // lower bound for step 9.
    const SInt32 prev = g->visualFrameTime2.load() != -1 ? g->visualFrameTime2.load() : segmentTime - 1;
    const bool prerollSession = g->prerolled && g->useSession;
    const Fixed r = prerollSession ? g->prerollRate : g->rate.load();
    if (prerollSession) doNotDisplay = false;
    VYVideoMentor* m = g->mentor;

    // 2. The element.
    E* e = FindOn(LoadHead(g), sample, id, true);
    if (e) {
        MoveScheduleFromLoadQueueToScheduleQueue(g, e);
    } else {
        e = FindOn(QueueHead(g), sample, id, false);
        // A finished element still waiting for cleanup makes the frame unavailable for now. One
        // already with the decompressor is left alone, and a new element is made for the same
        // sample.
        if (e && (e->queued.load() || e->done.load())) {
            if (e->done.load()) return kErrCodecCantQueue;
            e = nullptr;
        }
    }
    if (!e) {
        // Whatever the reason, the failure is passed on as kErrCodecCantQueue, which ends the walk
        // without an error, and the mentor learns that the frame is not in memory.
        if (VYStatus err = AddNewSchedule(g, sample, id, false, &e); err || !e) {
            VYVideoMentorFrameWasUnloaded(m, static_cast<UInt64>(sample));
            return kErrCodecCantQueue;
        }
        TakeChunk(g, e);
        AppendTo(&g->scheduleQueue, e);
    }

    // 3. The mentor's flags; scheduled or synchronous.
    e->scheduledDisplay = scheduledDisplay;
    e->displayFrame = displayFrame;
    e->doNotDisplay = doNotDisplay;
    e->hasDecodeTime = 0;
    // Frames are scheduled only while moving, while asynchronous display is still allowed, and not
    // for client tracks unless all samples are sync samples.
    bool scheduled = !g->noAsyncDisplay && r != 0 && !(g->clientCount > 0 && !g->allSamplesSync);

    // 4. The sequence or session for the frame, and whether it decodes frames it will not display.
    const VYStatus ready =
        EnsureSequenceIsReady(g, ElementBytes(e), scheduled, e->sampleDescIndex, e->sampleSize);
    bool dndf = false;
    if (ready == kErrNone) {
        if (g->useSession) {
            UInt8 v = 1;
            if (g->session)
                ICMDecompressionSessionGetProperty(g->session, FourCC("icds"), FourCC("dndf"), sizeof v, &v,
                                                   nullptr);
            // A session counts as able to decode without displaying unless it answers 0; a
            // sequence is judged by its entry in the table.
            dndf = v != 0;
        } else if (SequenceEntry2* entry = SequenceEntryAt(g, MappedDescIndex(g, e->sampleDescIndex))) {
            dndf = entry->dndfInfo != 0;
        }
    } else if (ready != 1) {
        // A decompressor that refuses the stream outright (its profile, say) fails the frame.
        NoteVideoDecodeFailure(g, ready, e->sampleNumber);
        return ready;
    }

    // 5. Backward over samples that are not all sync samples cannot be decoded ahead.
    if (r < 0 && !g->allSamplesSync) {
        // The flag outlasts this frame: the next walk passes it to the mentor, and the frame,
        // refused here if it was to be scheduled, can then be decoded synchronously.
        g->noAsyncDisplay = true;
        if (scheduled) return kErrCodecCantQueue;
    }
    // 6. A frame that would be decoded synchronously is handed over with its decode time for a
    // non-scheduled display only to a session, which shows it when the display time set after the walk
    // reaches it. A sequence keeps that time but shows nothing by it: into a world the frame stays
    // synchronous (else a decompressor that decodes apart, H.264 with B pictures, drew each frame a task
    // late, or never).
    if (!displayFrame && !dndf) {
        // A frame that is only a reference must be decoded now if the decompressor cannot decode
        // ahead without displaying.
        scheduled = false;
    } else if (!scheduled && dndf && g->useSession) {
        scheduled = true;
        e->hasDecodeTime = 1;
    }
    // A synchronous decode may not overtake frames still in the decompressor, so it waits for a
    // later walk. Scheduling is likewise put off while the handler is re-entered.
    if (!scheduled && PendingDecompressions(g) > 0) return -1;
    if (scheduled && g->reentryDepth) return -1;

    // 7. The bytes.
    if (!ElementLoaded(e)) {
        // While playing, a scheduled frame whose bytes are not there yet is refused rather than
        // waited for. In the other cases its read is finished on the spot.
        if (scheduled && !e->hasDecodeTime && g->rate != 0) return kErrCodecCantQueue;
        VYStatus err = kErrNone;
        if (ComponentInstance dh = ChunkDataHandler(g, e->chunkNumber))
            if (Ptr bytes = ReadDestination(e)) err = static_cast<VYStatus>(DataHFinishData(dh, bytes, false));
        if (err < 0 || !ElementLoaded(e)) {
            VYVideoMentorFrameWasUnloaded(m, static_cast<UInt64>(sample));
            return err < 0 ? err : kErrCodecCantQueue;
        }
        e->loaded = 1;
    }

    // 8. Decoded now while reading whole chunks: the next chunk is read ahead meanwhile.
    if (!scheduled && (g->playHints & kHintReadAhead)) ReadNextChunkAhead(g, e->chunkNumber);

    // 9. The frame's time.
    SInt32 frameTime = e->trackTime;
    if (g->playingForward && g->lateFrameAllowance) {
        // Frames are timed earlier by the allowance, but not before the previous one. With a track
        // time of 1000, an allowance of 50 and a previous frame at 970, 950 is too early and the
        // frame gets 971.
        frameTime = e->trackTime - g->lateFrameAllowance;
        if (frameTime < prev) frameTime = prev + 1;
    }

    // 10. Lateness.
    if (scheduled && displayFrame && !e->hasDecodeTime && !g->needsDecode && g->rate != 0 && g->timeBase) {
        const SInt64 now = GetTimeBaseTime(g->timeBase, g->movieTimeScale, nullptr);
        bool late = ElementLate(g, e, now);
        if (g->visualContext) {
            if (g->imageQueueLateness.load() > kLatenessDropMs) {
                // The reported lateness is cleared once acted on, so one report causes one drop.
                g->imageQueueLateness = 0;
                late = true;
            }
            if (g->visualContextLateness.load() > kLatenessDropMs) {
                g->visualContextLateness = 0;
                late = true;
            }
        }
        if (late) {
            FlushAllSequences(g);
            // The flush has emptied the decompressor, so the walk has to find decompressions
            // pending again before it sets this flag.
            g->sequencePrimed = false;
            E* x = e;
            while (x->next && ElementLate(g, x, now))
                x = x->next;
            while (x) {
                E* next = x->next;
                EmptyScheduleQueueElement(g, x, true);
                x = next;
            }
            // While this is set, the lateness check is skipped, so the frames that follow are not
            // dropped in turn.
            g->needsDecode = true;
            return kErrCodecCantQueue;
        }
    }

    // 11. The mentor's frame.
    MentorFrame* frame = nullptr;
    if (VYStatus err = VYVideoMentorFrameEnteringQueue(m, static_cast<UInt64>(sample), scheduledDisplay,
                                                    displayFrame, mentorCount, &frame))
        return err;
    // The completion procedure is handed the element alone, so the mentor's frame is stored on it
    // before decompression starts.
    e->frameRef = frame;
    // The direction is sent only when it differs from the last one set.
    if (e->hasDecodeTime && r != g->nonScheduledDirection) {
        if (g->useSession && g->session)
            ICMDecompressionSessionSetNonScheduledDisplayDirection(g->session, r);
        else if (g->sequence)
            SetDSequenceNonScheduledDisplayDirection(g->sequence, r);
        g->nonScheduledDirection = r;
    }

    // 12. Decompression.
    bool again = false;
    for (;;) {
        // Both flags are set before the call, because a scheduled frame may complete before the
        // call returns.
        if (scheduled) e->queued = 1;
        e->decoding = 1;
        ICMCompletionProcRecord completion{FrameDoneProc2, reinterpret_cast<RefConType>(e)};
        CodecFlags outFlags = 0;
        VYStatus err = DecompressVideoFrame2(g, ElementBytes(e), 0, &outFlags, scheduled ? &completion : nullptr,
                                          frameTime, scheduled, e, r);
        // 13. Refused ahead, or to be done synchronously.
        if (err == kErrCodecCantWhen || err == 1) {
            e->queued = 0;
            e->decoding = 0;
            e->done = 0;
            // The sequence will not take frames ahead of time, so the whole handler turns to
            // synchronous decoding rather than this frame alone.
            if (err == kErrCodecCantWhen) {
                g->frameQueued = true;
                g->noAsyncDisplay = true;
                e->hasDecodeTime = 0;
            } else if (PendingDecompressions(g) > 0) {
                FlushAllSequences(g);
            }
            // While playing, a frame not yet due is not decoded early in a synchronous way. At
            // segment time 600 playing forward, one at 620 is still ahead; backward, one at 580
            // lasting 20 is. It stays on the schedule queue with its flags cleared, so a later
            // walk finds it again.
            const bool ahead =
                g->rate > 0 ? e->trackTime > segmentTime : SInt64{e->trackTime} + e->duration <= segmentTime;
            if (g->rate != 0 && ahead) {
                if (!e->done.load()) VYVideoMentorFrameWasCancelled(m, frame);
                VYVideoMentorRetireFrameReference(m, frame);
                e->frameRef = nullptr;
                return -1;
            }
            // Frames that go to client tracks are sent again from the start.
            if (!g->queuedModeToClients && g->clientCount > 0 && g->clientHandlers && r != 0 &&
                PendingDecompressions(g) > 0) {
                SendFlushToClients(g);
                for (E* x = QueueHead(g); x; x = x->next) {
                    // The flush dropped what the clients had been sent, so every element on the
                    // schedule queue counts as not yet queued.
                    x->done = 0;
                    x->queued = 0;
                    x->decoding = 0;
                }
            }
            if (err == kErrCodecCantWhen) {
                VYVideoMentorRetireFrameReference(m, frame);
                e->frameRef = nullptr;
                return kErrCodecCantWhen;
            }
            // Result 1 asks for the same frame to be decoded again, this time synchronously and
            // without a completion procedure.
            scheduled = false;
            again = true;
            continue;
        }
        if (scheduled) {
            // 14.
            if (err == kErrNone) {
                if (drew) *drew = displayFrame && (e->hasDecodeTime || doNotDisplay);
                return kErrNone;
            }
            if (e->queued.load()) VYVideoMentorFrameWasCancelled(m, frame);
            e->queued = 0;
            e->decoding = 0;
            if (err == kErrCodecCantQueue) e->done = 0;
            return err;
        }
        // 15. Synchronous.
        e->done = 1;
        // Nothing to draw still counts as decoded, so the times move on, although the result goes
        // back to the caller.
        if (err == kErrNone || err == kErrCodecNothingToDraw) {
            g->lastFrameTime = frameTime;
            g->visualFrameTime = sample;
            if (displayFrame) {
                VYVideoMentorFrameWasDisplayed(m, frame);
                if (drew) *drew = true;
                if (!g->useSession) ++g->framesDrawn;
            } else {
                VYVideoMentorFrameWasDecoded(m, frame);
            }
        } else {
            VYVideoMentorFrameWasCancelled(m, frame);
        }
        e->queued = 0;
        e->decoding = 0;
        // A synchronous frame is finished within this call; its element must not be used after
        // this.
        EmptyScheduleQueueElement(g, e, true);
        if (err == kErrCodecNothingToDraw) return err;
        if (err) return err;
        // A frame that needed the second, synchronous attempt was handled, but this result still
        // ends the walk, so no more frames are queued ahead in it.
        return again ? kErrCodecCantWhen : kErrNone;
    }
}

// ---- The walk over the edits ----

SInt32 DoWhatTheMentorTellsUs(Video2Globals* g, SInt32 from, SInt32 to, SInt32 mode, SInt32* flagsOut,
                              VYStatus* statusOut) {
    VYStatus status = kErrNone;
    SInt32 count = 0;
    if (statusOut) *statusOut = kErrNone;
    VYVideoMentor* m = g->mentor;
    if (!m || !g->track) return 0;
    const Fixed r = PlayRate(g);
    const bool backward = r < 0;
    const bool loadMode = (mode & kMentorLoad) != 0;
    const bool testLoad = (mode & kMentorTestLoad) != 0;
    const bool testQueue = (mode & kMentorTestQueue) != 0;
    const bool queueMode = !loadMode && !testLoad;
    const UInt32 started = TickCount();
    if (g->displayOffsetsStale) {
        g->hasDisplayOffsets = g->media && MediaContainsDisplayOffsets(g->media);
        g->displayOffsetsStale = false;
    }
    // 2. One free element for loading.
    if (loadMode && !testLoad && !g->freeScheduleElements) {
        // The element is made and put back on the free queue before the mentor is asked for
        // frames, so a shortage ends the call early with nothing announced as loading.
        E* spare = GetEmptyScheduleElement(g);
        if (!spare) return 0;
        AddToFreeQueue(g, spare);
    }
    // 3.
    VYVideoMentorSetInhibitScheduleAhead(m, g->noAsyncDisplay);
    const SInt32 editCount = GetTrackEditCount(g->track);
    const SInt32 segStart = g->activeSegmentStart, segEnd = g->activeSegmentEnd;
    SInt32 index = 0;
    // The segment's end is exclusive, so a walk that starts there looks up the edit of the last
    // unit inside: 5999 for a segment ending at 6000. Without an edit there is nothing to walk.
    if (GetTrackEditIndex(g->track, from == segEnd ? from - 1 : from, &index) != kErrNone || index <= 0)
        index = 0;
    const bool walking = queueMode;
    if (walking) VYVideoMentorBeginWalkingSegments(m);
    // Also decides what the mentor hears at the end: true goes to VYVideoMentorEndWalkingSegments
    // when the walk stopped before its end.
    bool reachedEnd = index == 0;
    bool wrappedPart = false;
    SInt32 cur = from;
    // Media units in one movie unit, rounded down and at least 1: with scales 2500 and 600 it is
    // 4.
    const SInt64 mediaUnit =
        g->movieTimeScale > 0 ? std::max<SInt64>(1, g->mediaTimeScale / g->movieTimeScale) : 1;
    bool stopWalk = false;
    while (!reachedEnd && !stopWalk) {
        // a.
        TrackEditInfo info{};
        if (GetTrackEditInfo(g->track, index, &info) != kErrNone) {
            reachedEnd = true;
            break;
        }
        // Gives an edit without media duration one unit, so that its window is not empty.
        if (info.mediaDuration == 0) info.mediaDuration = 1;
        const SInt64 editStart = info.trackStart, editEnd = info.trackStart + info.trackDuration;
        bool lastEdit = false;
        SInt32 nextCur = cur;
        if (info.mediaTime == -1) {
            // b. An empty edit: announced once to the visual context, never offered to the mentor.
            if (g->useSession && g->session && g->visualContext && g->lastEmptyEditQueued != index) {
                ICMFrameTimeRecord ft{};
                ft.value = editStart;
                ft.scale = g->movieTimeScale;
                ft.base = g->timeBase;
                ft.duration = static_cast<SInt32>(info.trackDuration);
                ft.rate = 0;
                ft.recordSize = kVYFrameTimeRecordBytes;
                ft.frameNumber = 0;
                ft.flags = r == 0 ? 0x4 : 0;
                ICMDecompressionSessionQueueEmptyFrame(g->session, &ft);
                g->lastEmptyEditQueued = index;
            }
            if ((mode & kMentorStopAtEmptyEdit) && g->clientCount == 0 && !g->useSession) break;
            if (backward ? editStart <= to : (to < editEnd || editEnd > segEnd)) lastEdit = true;
            nextCur = static_cast<SInt32>(backward ? editStart - 1 : editEnd);
        } else {
            // c. The edit's media window.
            SInt64 farEnd = backward ? editStart : editEnd - 1;
            // Frames beyond the active segment must not be offered, so the far end is held inside
            // it.
            farEnd = std::clamp<SInt64>(farEnd, segStart, segEnd);
            SInt64 mediaLimit;
            if (farEnd == segEnd) {
                // The time at the segment's end itself may belong to another edit, so the last
                // unit inside is converted and one unit is added.
                mediaLimit = MediaTimeInEdit(g, info, farEnd - 1) + mediaUnit;
            } else {
                mediaLimit = MediaTimeInEdit(g, info, farEnd);
            }
            // Usually the walk enters an edit at its edge; in the first one it starts at the
            // current time.
            SInt64 mediaFrom = MediaTimeInEdit(g, info, std::clamp<SInt64>(cur, editStart, editEnd - 1));
            SInt64 mediaTo;
            if (backward) {
                if (editStart <= to) {
                    lastEdit = true;
                    mediaTo =
                        MediaTimeInEdit(g, info, std::max<SInt64>(to, std::max<SInt64>(segStart, editStart)));
                } else {
                    mediaTo = info.mediaTime;
                    nextCur = static_cast<SInt32>(editStart - 1);
                }
            } else if (wrappedPart || (editStart <= to && to < editEnd) || editEnd > segEnd) {
                // The window ends in this edit, or the segment does. In the wrapped part, the
                // first edit with media is also the last one walked. A limit at or past the edit's
                // end takes all of its media; otherwise the limit is converted.
                lastEdit = true;
                const SInt64 capped = std::min<SInt64>(to, segEnd);
                mediaTo = capped >= editEnd ? info.mediaTime + info.mediaDuration
                                            : MediaTimeInEdit(g, info, capped);
            } else {
                mediaTo = info.mediaTime + info.mediaDuration;
                nextCur = static_cast<SInt32>(editEnd);
            }
            // d.
            const UInt32 id = EditIdentifier(static_cast<UInt32>(index), g->loopPassParity, wrappedPart);
            // e.
            if (mediaFrom == mediaTo) {
                // An empty window would offer no frame, so it is widened by one unit, at its later
                // side if the edit's media allows it and else at the earlier one. Forward with
                // media ending at 1000, 500 to 500 becomes 500 to 501, and 1000 to 1000 becomes
                // 999 to 1000.
                const SInt64 mediaEnd = info.mediaTime + info.mediaDuration;
                if (!backward) {
                    if (mediaTo + 1 <= mediaEnd)
                        ++mediaTo;
                    else
                        --mediaFrom;
                } else {
                    if (mediaFrom + 1 <= mediaEnd)
                        ++mediaFrom;
                    else
                        --mediaTo;
                }
            }
            // The widening may have passed the limit, which must not lie before the window's end.
            if (!backward) mediaLimit = std::max(mediaLimit, mediaTo);
            VYVideoMentorSetTargetDisplayTime(m, static_cast<SInt32>(mediaFrom), static_cast<SInt32>(mediaTo),
                                              static_cast<SInt32>(mediaLimit), id, 0);
            if (queueMode) {
                // f.
                UInt64 last = 0;
                // Allows one reset for each edit; without it, a mentor that kept naming such a
                // frame would hold the walk here for good.
                bool reusedAgain = false;
                for (;;) {
                    UInt64 sample = 0;
                    Boolean mustDecode = 0, displayable = 0, due = 0;
                    SInt32 partial = 0;
                    if (VYStatus err = VYVideoMentorGetNextFrameToQueue(m, &sample, &mustDecode, &displayable,
                                                                     &due, &partial)) {
                        status = err;
                        stopWalk = true;
                        break;
                    }
                    if (sample == 0) break;
                    if (testQueue) {
                        // This return skips the end of the function, so the walk that was begun
                        // must be closed here.
                        if (walking) VYVideoMentorEndWalkingSegments(m, true);
                        return 1;
                    }
                    if (sample == last) {  // the mentor names a frame it was just given: try later
                        stopWalk = true;
                        break;
                    }
                    // Played backward into a visual context, a decoded reference to be shown again
                    // without decoding may be one the decompressor has drawn and let go (the picture
                    // shown while stopped, no longer counted as shown once the image queue was
                    // flushed): a decompressor that decodes pictures apart (H.264) cannot show it
                    // again and took its bytes for a new picture (-8969). The mentor forgets its
                    // references instead, and names the frame again from its sync sample.
                    if (!mustDecode && displayable && backward && g->useSession && !reusedAgain) {
                        reusedAgain = true;
                        MentorReset(g);
                        continue;
                    }
                    last = sample;
                    bool drew = false;
                    // The mentor's four answers arrive in QueueAFrame as scheduledDisplay,
                    // displayFrame, doNotDisplay and mentorCount, in that order.
                    const VYStatus qe = QueueAFrame(g, static_cast<SInt32>(sample), id, cur, mustDecode,
                                                 displayable, due, partial, &drew);
                    if (qe == kErrNone) {
                        ++count;
                        if (drew && flagsOut) *flagsOut |= 0x01;
                    } else {
                        // Not available now (-8975), not now (-1) and refused ahead (-8974, the
                        // handler decodes synchronously from now on) end the walk quietly.
                        if (qe != kErrCodecCantQueue && qe != -1 && qe != kErrCodecCantWhen) status = qe;
                        stopWalk = true;
                        break;
                    }
                    // The time limit holds only while frames are scheduled during playback, and it
                    // is checked after a frame was queued, so each walk gets something done. The
                    // unsigned difference stays right when the tick count wraps.
                    if (!g->noAsyncDisplay && r != 0 && TickCount() - started > kWalkTicks) {
                        stopWalk = true;
                        break;
                    }
                }
            } else if (testLoad) {
                // g.
                UInt64 sample = 0;
                VYVideoMentorGetNextFrameToLoad(m, &sample);
                // One loadable frame answers the question; an edit without any leads on to the
                // next.
                if (sample) return 1;
            } else {
                // h.
                for (;;) {
                    UInt64 sample = 0;
                    if (VYStatus err = VYVideoMentorGetNextFrameToLoad(m, &sample)) {
                        status = err;
                        stopWalk = true;
                        break;
                    }
                    if (sample == 0) break;
                    const VYStatus le = LoadAFrame(g, static_cast<SInt32>(sample), id, wrappedPart);
                    if (le == kErrNone) {
                        ++count;
                        continue;
                    }
                    // Takes back the announcement LoadAFrame made to the mentor.
                    VYVideoMentorFrameLoadingCancelled(m, sample);
                    // Memory is short: finished elements are released so that a later walk has
                    // room, and no error is reported.
                    if (le == -1 || le == kErrMemFull) {
                        CleanUpOldScheduleQueue(g);
                    } else {
                        status = le;
                    }
                    stopWalk = true;
                    break;
                }
            }
        }
        if (stopWalk) break;
        if (lastEdit) {
            reachedEnd = true;
            break;
        }
        // i. The next edit.
        if (backward) {
            if (--index < 1) reachedEnd = true;
            cur = nextCur;
        } else if (++index > editCount) {
            // Only loading runs on past the last edit, only for a loop that restarts from the
            // beginning, and only once.
            if (!loadMode || !g->loopNotPalindrome || wrappedPart) {
                reachedEnd = true;
            } else {
                // The rest of the window wraps to the start of the next pass.
                index = 1;
                // What is left of the window past the last edit's end: with an end of 6000 and a
                // limit of 6300, times 0 to 300 of the next pass are loaded.
                to = static_cast<SInt32>(to - editEnd);
                cur = 0;
                wrappedPart = true;
                if (to <= 0) reachedEnd = true;
            }
        } else {
            cur = nextCur;
        }
    }
    // 5.
    if (walking) VYVideoMentorEndWalkingSegments(m, !reachedEnd);
    // 6.
    if (statusOut) *statusOut = status;
    // Set only once decompressions are really pending while moving and the walk met no error;
    // dropping late frames clears it again.
    if (!g->sequencePrimed && r != 0 && status == kErrNone && PendingDecompressions(g) > 0)
        g->sequencePrimed = true;
    return count;
}

}  // namespace video
