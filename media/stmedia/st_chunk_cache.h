// The chunk cache of the sample-table media handler: one relocatable handle per chunk in use
// (a header, then the chunk's bytes, read through the chunk's data handler), kept either in a
// master table with an entry per chunk or in a pool of 255 handles that chunks borrow in turn.
// A chunk its user has finished with is made purgeable: it goes into the calling thread's
// table of purgeable chunks and loses its memory only when that thread's purgeable chunks
// together pass the thread's allowance, least recently released first.
//
// Thread rules:
//  - Calls on one handler come one at a time (the host's rule); the handler's record and its
//    chunk handles take no lock of their own.
//  - Every purgeable table sits under one process-wide lock, so that a chunk can be taken out
//    of whichever thread's table holds it. A chunk in a table belongs to that table: its
//    handler touches the chunk's memory only after taking it back (or into its own thread's
//    table), under that lock. Disposing a cache takes each of its chunks out of every table
//    before disposing it, so no other thread's eviction can reach a disposed handle.
//  - A scheduled read is known by a ticket; its completion acts only while the ticket is
//    live, and a chunk's ticket is withdrawn (and the read cancelled at its data handler)
//    before the chunk's memory is emptied or disposed.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/core/types.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "media/stmedia/stmedia_globals.h"

// The cache's part of every chunk header (native order; the rest of the header is the
// derived handler's).
inline constexpr SInt32 kChunkLoadedOffset = 0;     // 1 once the read succeeded
inline constexpr SInt32 kChunkFlagsOffset = 1;      // kChunk*Flag bits
inline constexpr SInt32 kChunkReadStateOffset = 2;  // the cache's own: kChunkRead* below
inline constexpr SInt32 kChunkNumberOffset = 4;     // UInt32
// The smallest header: the cache's eight bytes.
inline constexpr SInt32 kChunkHeaderMinimum = 8;

inline constexpr UInt8 kChunkKeptFlag = 0x01;
inline constexpr UInt8 kChunkHeldFlag = 0x04;
inline constexpr UInt8 kChunkProgressReportedFlag = 0x08;
inline constexpr UInt8 kChunkPrefetchedFlag = 0x10;
inline constexpr UInt8 kChunkPurgeableFlag = 0x20;

inline constexpr UInt8 kChunkReadIdle = 0;
inline constexpr UInt8 kChunkReadPending = 1;
inline constexpr UInt8 kChunkReadFailed = 2;  // the next request reads the chunk again

// MediaCCBlowChunks requests.
inline constexpr SInt16 kBlowEmpty = 0x001;
inline constexpr SInt16 kBlowMakePurgeable = 0x002;
inline constexpr SInt16 kBlowTakeOut = 0x004;
inline constexpr SInt16 kBlowLock = 0x008;
inline constexpr SInt16 kBlowUnlock = 0x010;
inline constexpr SInt16 kBlowWaitForReads = 0x020;
inline constexpr SInt16 kBlowHold = 0x040;
inline constexpr SInt16 kBlowReleaseHold = 0x080;
inline constexpr SInt16 kBlowClearProgress = 0x100;
inline constexpr SInt16 kBlowRetryUnlocked = 0x200;

// The purgeable allowance a thread starts with.
inline constexpr SInt32 kDefaultPurgeableAllowance = 0x1400000;  // 20 MiB
inline constexpr SInt32 kPurgeableTableEntries = 256;
inline constexpr SInt32 kChunkPoolSlots = 255;

// The cache record (a handle held in STMediaGlobals::chunkCache).
struct STChunkCacheRecord {
    SInt32 capacity;     // entries the master table or the chunk-to-slot map has room for
    SInt32 chunkCount;   // chunks served
    Handle master;       // master mode: Handle[capacity + 1], entry 0 unused
    Handle pool;         // pool mode: Handle[256], slots 1..255
    Handle chunkToSlot;  // pool mode: UInt8[capacity + 1]
    Handle slotToChunk;  // pool mode: UInt32[256]
    Handle slotStates;   // pool mode: UInt8[256], kSlot* below
    // Set once a look asks for a chunk's memory or the master table is handed out: until then
    // no chunk of this cache holds bytes.
    UInt8 chunksMayHoldBytes;
};
inline constexpr UInt8 kSlotFree = 0;
inline constexpr UInt8 kSlotInUse = 1;
inline constexpr UInt8 kSlotReleased = 4;

// The bytes of a chunk handle's data, past the handler's header.
inline Ptr STChunkData(const STMediaGlobals* g, Handle chunk) {
    return *chunk + g->chunkHeaderSize;
}

namespace stmedia {

// The 0x4xx rows.
VYStatus CCNewChunkCache(STMediaGlobals* g);
VYStatus CCDisposeChunkCache(STMediaGlobals* g);
VYStatus CCIncreaseChunkCache(STMediaGlobals* g, SInt32 chunkCount);
VYStatus CCGetChunkCacheHandle(STMediaGlobals* g, SInt32 chunk, Handle* chunkH, SInt32 byteSize);
VYStatus CCGetMasterChunkCacheHandle(STMediaGlobals* g, Handle* master);
// Whether a look could find a chunk loaded: false while no chunk of the cache can hold bytes.
bool CCMayHoldLoadedChunks(STMediaGlobals* g);
VYStatus CCSetChunkHeaderSize(STMediaGlobals* g, SInt32 headerSize, MediaChunkDataReadyProcPtr proc,
                                     RefConType refCon);
VYStatus CCLockNLoadChunks(STMediaGlobals* g, SInt32 first, SInt32 last);
VYStatus CCBlowChunks(STMediaGlobals* g, SInt32 first, SInt32 last, SInt16 flags,
                             MediaChunkProcPtr proc, RefConType refCon);
VYStatus CCGetChunkDataH(STMediaGlobals* g, SInt32 chunk, Handle* chunkH, SInt32* size,
                                DataHSchedulePtr schedule);
VYStatus CCPrefetchChunkDataH(STMediaGlobals* g, SInt32 first, SInt32 last, DataHSchedulePtr schedule);
VYStatus CCEmptyChunkH(STMediaGlobals* g, Handle chunkH);
VYStatus CCPurgeChunkH(STMediaGlobals* g, Handle chunkH);
VYStatus CCBlowPurgeableChunks(STMediaGlobals* g, SInt32 first, SInt32 last, SInt16 flags,
                                      MediaChunkProcPtr proc, RefConType refCon);
VYStatus CCUnlockChunkH(STMediaGlobals* g, Handle chunkH);
VYStatus CCReleaseAndForgetChunkH(STMediaGlobals* g, Handle chunkH);
VYStatus CCOKtoUsePools(STMediaGlobals* g, SInt16 ok);
VYStatus CCReleaseChunkH(STMediaGlobals* g, Handle chunkH);
VYStatus CCEmptyChunkCachePool(STMediaGlobals* g, SInt32 firstSample, SInt32 count);
VYStatus SetChunkManagementFlags(STMediaGlobals* g, UInt32 flags, UInt32 mask);
VYStatus GetChunkManagementFlags(STMediaGlobals* g, UInt32* flags);
VYStatus SetPurgeableChunkMemoryAllowance(STMediaGlobals* g, Size bytes);
VYStatus GetPurgeableChunkMemoryAllowance(STMediaGlobals* g, Size* bytes);
VYStatus EmptyAllPurgeableChunks(STMediaGlobals* g);

// Switches the cache between pool and master table (the rules are in the .cpp).
VYStatus CCInitPools(STMediaGlobals* g, bool usePools);
// The thread-mode property: a handler detached from the calling thread gives back the memory
// of its chunks in that thread's purgeable table.
void SetCCThreadAttached(STMediaGlobals* g, bool attached);

}  // namespace stmedia

// For tests: what the calling thread's purgeable table holds.
struct STPurgeableTableInfo {
    SInt32 entries;
    SInt32 total;
    SInt32 allowance;
    bool enabled;
};
STPurgeableTableInfo STCurrentPurgeableTable();
bool STHandleIsPurgeable(Handle chunk);  // in any thread's table
