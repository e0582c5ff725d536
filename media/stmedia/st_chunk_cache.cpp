// The chunk cache: the handles that hold chunks in memory, the per-thread tables of purgeable
// chunks, scheduled chunk reads and the range operations (prefetch, blow, empty). The thread
// rules are in st_chunk_cache.h.
#include "media/stmedia/st_chunk_cache.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_progress.h"
#include "host/threads/threads.h"
#include "media/stmedia/st_datarefs.h"

namespace {

using G = STMediaGlobals;

// ---- Purgeable tables ---------------------------------------------------------------

struct PurgeEntry {
    Handle h;  // null: a free entry
    UInt32 stamp;
    UInt32 size;
    G* owner;
};

struct PurgeTable {
    PurgeEntry entries[kPurgeableTableEntries];
    UInt32 stampCounter;
    SInt64 total;  // wider than one entry's size: a few large chunks must not wrap it
    SInt32 allowance;
    UInt8 enabled;
};

inline constexpr UInt32 kPurgeTableKey = 0;

struct Where {
    PurgeTable* table;
    SInt32 index;
};

// Every table sits under this one lock, and `where` says which table holds a handle: a chunk
// can then be taken out of another thread's table without that thread's help.
struct PurgeState {
    VYMLMutex lock = VYMLCreateMutex();
    std::unordered_map<Handle, Where> where;
};

PurgeState& Purge() {
    static PurgeState* state = new PurgeState;  // never destroyed: threads may exit after main
    return *state;
}

class PurgeLock {
  public:
    PurgeLock() { VYMLGrabMutex(Purge().lock); }
    ~PurgeLock() { VYMLReturnMutex(Purge().lock); }
    PurgeLock(const PurgeLock&) = delete;
    PurgeLock& operator=(const PurgeLock&) = delete;
};

bool IsLocked(Handle h) {
    return (HGetState(h) & kHandleLockedBit) != 0;
}

bool ReadPending(Handle h);

void TableConstructor(void* storage) {
    auto* t = static_cast<PurgeTable*>(storage);
    t->allowance = kDefaultPurgeableAllowance;
    t->enabled = 1;
}

// At thread exit the entries are dropped; their chunks keep their memory and stay with their
// handlers, which give it back when they empty or dispose them.
void TableDestructor(void* storage) {
    auto* t = static_cast<PurgeTable*>(storage);
    PurgeLock lock;
    for (PurgeEntry& e : t->entries) {
        if (e.h) Purge().where.erase(e.h);
        e = PurgeEntry{};
    }
    t->total = 0;
}

PurgeTable* MyTable() {
    return static_cast<PurgeTable*>(
        VYGetToolboxPerThreadStorage(kPurgeTableKey, sizeof(PurgeTable), TableConstructor, TableDestructor));
}

// Under the lock.
void FreeEntry(PurgeTable* t, SInt32 i) {
    PurgeEntry& e = t->entries[i];
    t->total -= e.size;
    Purge().where.erase(e.h);
    e = PurgeEntry{};
}

// Under the lock: the entry goes and the handle's memory with it. A handle that is locked or
// still being read into keeps its memory (the memory manager refuses the first; the second
// would be written after it was freed).
void Evict(PurgeTable* t, SInt32 i) {
    Handle h = t->entries[i].h;
    FreeEntry(t, i);
    if (*h && !IsLocked(h) && !ReadPending(h)) EmptyHandle(h);
}

SInt32 OldestEntry(const PurgeTable* t) {
    SInt32 oldest = -1;
    for (SInt32 i = 0; i < kPurgeableTableEntries; ++i) {
        const PurgeEntry& e = t->entries[i];
        if (e.h && (oldest < 0 || e.stamp < t->entries[oldest].stamp)) oldest = i;
    }
    return oldest;
}

// Enters the handle in the calling thread's table (taking it out of another thread's first).
// Under the lock; true when the handle is now in the caller's table.
bool PurgeLocked(Handle h, G* owner) {
    PurgeState& s = Purge();
    PurgeTable* t = MyTable();
    auto found = s.where.find(h);
    if (found != s.where.end()) {
        if (found->second.table == t) return true;
        FreeEntry(found->second.table, found->second.index);
    }
    if (!t || !t->enabled) return false;
    SInt32 target = -1;
    for (SInt32 i = 0; i < kPurgeableTableEntries && target < 0; ++i)
        if (!t->entries[i].h) target = i;
    if (target < 0) target = OldestEntry(t);
    const Size size = GetHandleSize(h);
    const UInt32 size32 = size > static_cast<Size>(UINT32_MAX) ? UINT32_MAX : static_cast<UInt32>(size);
    t->total += size32;
    while (t->total > t->allowance) {
        const SInt32 oldest = OldestEntry(t);
        if (oldest < 0) break;
        Evict(t, oldest);
    }
    if (t->entries[target].h) Evict(t, target);
    t->entries[target] = PurgeEntry{h, ++t->stampCounter, size32, owner};
    s.where[h] = Where{t, target};
    if (static_cast<SInt32>(t->stampCounter) < 0) {
        for (PurgeEntry& e : t->entries) {
            if (!e.h) continue;
            const SInt32 lowered = static_cast<SInt32>(e.stamp - 0x40000000u);
            e.stamp = lowered < 0 ? 1 : static_cast<UInt32>(lowered);
        }
        t->stampCounter -= 0x40000000u;
    }
    return true;
}

// Makes the chunk purgeable in the calling thread's table.
void CCPurge(Handle h, G* owner) {
    PurgeLock lock;
    PurgeLocked(h, owner);
}

// Takes the handle out of whichever table holds it; true when one did.
bool Forget(Handle h) {
    if (!h) return false;
    PurgeLock lock;
    auto found = Purge().where.find(h);
    if (found == Purge().where.end()) return false;
    FreeEntry(found->second.table, found->second.index);
    return true;
}

// Before a handler touches a chunk's memory: a chunk in another thread's table moves into
// the calling thread's (it stays purgeable), so only this thread can evict it from now on.
void Claim(Handle h) {
    if (!h) return;
    PurgeLock lock;
    auto found = Purge().where.find(h);
    if (found == Purge().where.end() || found->second.table == MyTable()) return;
    G* owner = found->second.table->entries[found->second.index].owner;
    if (!PurgeLocked(h, owner) && *h) (*h)[kChunkFlagsOffset] &= ~kChunkPurgeableFlag;
}

bool InATable(Handle h) {
    PurgeLock lock;
    return Purge().where.count(h) != 0;
}

// ---- Scheduled reads -------------------------------------------------------------------

struct Ticket {
    Handle chunk;
    ComponentInstance dataHandler;
    Ptr header;  // the locked block's address
    Ptr buffer;
    MediaChunkDataReadyProcPtr proc;
    RefConType refCon;
};

struct ReadState {
    std::mutex lock;
    std::unordered_map<RefConType, Ticket> byId;
    std::unordered_map<Handle, RefConType> byChunk;
    RefConType next = 1;
};

ReadState& Reads() {
    static ReadState* state = new ReadState;  // never destroyed: completions may come late
    return *state;
}

std::atomic_ref<UInt8> HeaderByte(Ptr header, SInt32 offset) {
    return std::atomic_ref<UInt8>(*reinterpret_cast<UInt8*>(header + offset));
}

UInt8 Loaded(Handle h) {
    return HeaderByte(*h, kChunkLoadedOffset).load();
}
UInt8 ReadStateOf(Handle h) {
    return HeaderByte(*h, kChunkReadStateOffset).load();
}
UInt8& Flags(Handle h) {
    return reinterpret_cast<UInt8&>((*h)[kChunkFlagsOffset]);
}
UInt32 ChunkNumberOf(Handle h) {
    UInt32 c = 0;
    std::memcpy(&c, *h + kChunkNumberOffset, sizeof c);
    return c;
}

// A handle a caller gives back holds a chunk's header only when it is at least that long.
bool HoldsChunk(Handle h) {
    return *h && GetHandleSize(h) >= kChunkHeaderMinimum;
}

bool ReadPending(Handle h) {
    ReadState& r = Reads();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.byChunk.count(h) != 0;
}

bool TicketOf(Handle h, Ticket* out) {
    ReadState& r = Reads();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.byChunk.find(h);
    if (found == r.byChunk.end()) return false;
    *out = r.byId[found->second];
    return true;
}

bool TicketLive(RefConType id) {
    ReadState& r = Reads();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.byId.count(id) != 0;
}

RefConType NewTicket(const Ticket& t) {
    ReadState& r = Reads();
    std::lock_guard<std::mutex> guard(r.lock);
    const RefConType id = r.next++;
    r.byId[id] = t;
    r.byChunk[t.chunk] = id;
    HeaderByte(t.header, kChunkLoadedOffset).store(0);
    HeaderByte(t.header, kChunkReadStateOffset).store(kChunkReadPending);
    return id;
}

// Withdraws the chunk's ticket (its completion then does nothing); true when there was one.
bool Withdraw(Handle h, Ticket* out) {
    ReadState& r = Reads();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.byChunk.find(h);
    if (found == r.byChunk.end()) return false;
    *out = r.byId[found->second];
    r.byId.erase(found->second);
    r.byChunk.erase(found);
    HeaderByte(out->header, kChunkReadStateOffset).store(kChunkReadFailed);
    return true;
}

// The completion every chunk read is scheduled with. The derived handler's procedure is
// called after the cache has marked the chunk.
void ChunkReadDone(Ptr buffer, RefConType id, VYStatus err) {
    Ticket t{};
    {
        ReadState& r = Reads();
        std::lock_guard<std::mutex> guard(r.lock);
        auto found = r.byId.find(id);
        if (found == r.byId.end()) return;  // withdrawn: the chunk may be gone
        t = found->second;
        r.byChunk.erase(t.chunk);
        r.byId.erase(found);
        HeaderByte(t.header, kChunkLoadedOffset).store(err == kErrNone ? 1 : 0);
        HeaderByte(t.header, kChunkReadStateOffset).store(err == kErrNone ? kChunkReadIdle : kChunkReadFailed);
    }
    (void)buffer;
    if (t.proc) t.proc(t.chunk, err, t.refCon);
}

// Cancels the chunk's outstanding read, so its buffer may be emptied or disposed.
void CancelRead(Handle h) {
    Ticket t{};
    if (Withdraw(h, &t)) DataHFinishData(t.dataHandler, t.buffer, true);
}

// ---- The record ----------------------------------------------------------------------

VYStatus Negative(VYStatus r) {
    return r > 0 ? kErrSubStatusPositive : static_cast<VYStatus>(r);
}

VYStatus MemStatus() {
    return MemErrorOr(kErrMemFull);
}

STChunkCacheRecord* Rec(G* g) {
    return g->chunkCache ? reinterpret_cast<STChunkCacheRecord*>(*g->chunkCache) : nullptr;
}

// Set from whichever thread asks for a chunk's memory, read by the reading thread.
std::atomic_ref<UInt8> MayHoldBytes(STChunkCacheRecord* rec) {
    return std::atomic_ref<UInt8>(rec->chunksMayHoldBytes);
}

Handle* MasterEntries(STChunkCacheRecord* rec) {
    return reinterpret_cast<Handle*>(*rec->master);
}
Handle* PoolEntries(STChunkCacheRecord* rec) {
    return reinterpret_cast<Handle*>(*rec->pool);
}
UInt8* SlotMap(STChunkCacheRecord* rec) {
    return reinterpret_cast<UInt8*>(*rec->chunkToSlot);
}
UInt32* SlotChunks(STChunkCacheRecord* rec) {
    return reinterpret_cast<UInt32*>(*rec->slotToChunk);
}
UInt8* SlotStates(STChunkCacheRecord* rec) {
    return reinterpret_cast<UInt8*>(*rec->slotStates);
}
SInt32 MasterCount(STChunkCacheRecord* rec) {
    return static_cast<SInt32>(GetHandleSize(rec->master) / static_cast<Size>(sizeof(Handle)));
}

// The next cache operation after a new sample table (or movie completion) rebuilds first.
void RebuildIfStale(G* g) {
    if (!g->chunkCacheStale) return;
    g->chunkCacheStale = 0;
    MediaCCNewChunkCache(g->refs.target);
}

// Gives a chunk handle up for good.
void DropChunk(Handle h) {
    if (!h) return;
    Forget(h);
    CancelRead(h);
    DisposeHandle(h);
}

void DisposePool(STChunkCacheRecord* rec) {
    DisposeHandle(rec->pool);
    DisposeHandle(rec->chunkToSlot);
    DisposeHandle(rec->slotToChunk);
    DisposeHandle(rec->slotStates);
    rec->pool = rec->chunkToSlot = rec->slotToChunk = rec->slotStates = nullptr;
}

// The pool slot that lends this handle, or 0.
SInt32 SlotOf(STChunkCacheRecord* rec, Handle h) {
    if (!rec->pool || !h) return 0;
    if (HoldsChunk(h)) {
        const UInt32 c = ChunkNumberOf(h);
        if (c >= 1 && c <= static_cast<UInt32>(rec->capacity)) {
            const SInt32 slot = SlotMap(rec)[c];
            if (slot && PoolEntries(rec)[slot] == h) return slot;
        }
    }
    for (SInt32 slot = 1; slot <= kChunkPoolSlots; ++slot)
        if (PoolEntries(rec)[slot] == h) return slot;
    return 0;
}

void ClearSlot(STChunkCacheRecord* rec, SInt32 slot) {
    const UInt32 c = SlotChunks(rec)[slot];
    if (c >= 1 && c <= static_cast<UInt32>(rec->capacity) && SlotMap(rec)[c] == slot) SlotMap(rec)[c] = 0;
    SlotChunks(rec)[slot] = 0;
    SlotStates(rec)[slot] = kSlotFree;
}

void ClampRange(SInt32 count, SInt32* first, SInt32* last) {
    if (*first < 1) *first = 1;
    if (*last == -1) *last = count;
    if (*last < *first) *last = *first;
    if (*last > count) *last = count;
    if (count == 0) *last = 0;
}

bool KeptOrHeld(Handle h) {
    return (Flags(h) & (kChunkKeptFlag | kChunkHeldFlag)) != 0;
}

// Release and release-and-forget share these steps; `forget` empties instead of purging.
VYStatus Release(G* g, Handle h, bool forget) {
    if (!h) return kErrNone;
    Claim(h);
    STChunkCacheRecord* rec = Rec(g);
    const bool pool = rec && rec->pool;
    if (!HoldsChunk(h)) {
        VYHUnlock(h);
        if (pool)
            if (SInt32 slot = SlotOf(rec, h)) ClearSlot(rec, slot);
        return kErrNone;
    }
    if (KeptOrHeld(h)) {
        // Pool chunks that are kept or held stay as they are, locked.
        if (!pool) VYHUnlock(h);
        return kErrNone;
    }
    // A read still outstanding for a chunk its user is done with is cancelled first: the
    // memory may go at once (or at the next eviction).
    CancelRead(h);
    VYHUnlock(h);
    const SInt32 slot = pool ? SlotOf(rec, h) : 0;
    if (forget) {
        Forget(h);
        EmptyHandle(h);
        if (slot) ClearSlot(rec, slot);
    } else {
        Flags(h) |= kChunkPurgeableFlag;
        CCPurge(h, g);
        if (slot) SlotStates(rec)[slot] = kSlotReleased;
    }
    return kErrNone;
}

}  // namespace

// ---- Reports for tests ----------------------------------------------------------------

STPurgeableTableInfo STCurrentPurgeableTable() {
    PurgeLock lock;
    STPurgeableTableInfo info{};
    PurgeTable* t = MyTable();
    if (!t) return info;
    for (const PurgeEntry& e : t->entries)
        info.entries += e.h != nullptr;
    info.total = static_cast<SInt32>(std::min<SInt64>(t->total, INT32_MAX));
    info.allowance = t->allowance;
    info.enabled = t->enabled != 0;
    return info;
}

bool STHandleIsPurgeable(Handle chunk) {
    return InATable(chunk);
}

namespace stmedia {

// ---- Building, growing and disposing -----------------------------------------------------

VYStatus CCNewChunkCache(G* g) {
    MyTable();
    const ComponentInstance target = g->refs.target;
    if (!g->chunkCache) {
        Handle record = NewHandleClear(sizeof(STChunkCacheRecord));
        if (!record) return MemStatus();
        // Installed before it is grown: growing a handler without a record would build one.
        VYStatus err = StatusOf(MediaSetChunkCache(target, record));
        if (g->chunkCache != record) {
            DisposeHandle(record);
            return err ? err : kErrNoChunkCache;
        }
    }
    UInt32 count = 0;
    VYStatus err = Negative(MediaSTGetNumChunks(target, &count));
    if (err == kErrNone && count > static_cast<UInt32>(INT32_MAX - 66)) err = kErrParam;
    if (err == kErrNone) err = Negative(MediaCCIncreaseChunkCache(target, static_cast<SInt32>(count)));
    if (err) MediaCCDisposeChunkCache(target);
    return err;
}

VYStatus CCDisposeChunkCache(G* g) {
    Handle record = g->chunkCache;
    if (!record) return kErrNone;
    // Detached first: a completion that reaches this handler meanwhile finds no cache.
    g->chunkCache = nullptr;
    auto* rec = reinterpret_cast<STChunkCacheRecord*>(*record);
    if (rec->master) {
        const SInt32 n = MasterCount(rec);
        for (SInt32 i = 1; i < n; ++i) {
            Handle h = MasterEntries(rec)[i];
            MasterEntries(rec)[i] = nullptr;
            DropChunk(h);
        }
        DisposeHandle(rec->master);
        rec->master = nullptr;
    }
    if (rec->pool) {
        for (SInt32 slot = 1; slot <= kChunkPoolSlots; ++slot) {
            Handle h = PoolEntries(rec)[slot];
            PoolEntries(rec)[slot] = nullptr;
            DropChunk(h);
        }
        DisposePool(rec);
    }
    DisposeHandle(record);
    return kErrNone;
}

VYStatus CCInitPools(G* g, bool usePools) {
    STChunkCacheRecord* rec = Rec(g);
    if (!rec) return kErrNoChunkCache;
    const SInt32 count = rec->chunkCount;
    if (usePools) {
        if (rec->master || rec->pool) return kErrNone;
        Handle pool = NewHandleClear((kChunkPoolSlots + 1) * sizeof(Handle));
        Handle map = NewHandleClear(count + 1);
        Handle chunks = NewHandleClear((kChunkPoolSlots + 1) * sizeof(UInt32));
        Handle states = NewHandleClear(kChunkPoolSlots + 1);
        VYStatus err = pool && map && chunks && states ? kErrNone : MemStatus();
        for (SInt32 slot = 1; slot <= kChunkPoolSlots && err == kErrNone; ++slot) {
            Handle h = NewEmptyHandle();
            if (!h) err = MemStatus();
            reinterpret_cast<Handle*>(*pool)[slot] = h;
        }
        if (err) {
            if (pool)
                for (SInt32 slot = 1; slot <= kChunkPoolSlots; ++slot)
                    DisposeHandle(reinterpret_cast<Handle*>(*pool)[slot]);
            DisposeHandle(pool);
            DisposeHandle(map);
            DisposeHandle(chunks);
            DisposeHandle(states);
            return err;
        }
        rec = Rec(g);
        rec->pool = pool;
        rec->chunkToSlot = map;
        rec->slotToChunk = chunks;
        rec->slotStates = states;
        rec->capacity = count;
        return kErrNone;
    }
    if (rec->master) return kErrNone;
    // Entries stay empty until their chunk is first asked for.
    Handle master = NewHandleClear((static_cast<Size>(count) + 1) * sizeof(Handle));
    if (!master) return MemStatus();
    rec = Rec(g);
    rec->master = master;
    if (rec->pool) {
        for (SInt32 slot = 1; slot <= kChunkPoolSlots; ++slot) {
            Handle h = PoolEntries(rec)[slot];
            const UInt32 c = SlotChunks(rec)[slot];
            const bool lent = c >= 1 && c <= static_cast<UInt32>(count) &&
                              c <= static_cast<UInt32>(rec->capacity) && SlotMap(rec)[c] == slot;
            if (lent) {
                MasterEntries(rec)[c] = h;
            } else {
                DropChunk(h);
            }
        }
        DisposePool(rec);
    }
    rec->capacity = count;
    return kErrNone;
}

VYStatus CCIncreaseChunkCache(G* g, SInt32 n) {
    if (n < 0 || n > INT32_MAX - 66) return kErrParam;
    if (!g->chunkCache) {
        if (VYStatus err = Negative(MediaCCNewChunkCache(g->refs.target))) return err;
        if (!g->chunkCache) return kErrNoChunkCache;
    }
    STChunkCacheRecord* rec = Rec(g);
    if (!rec->master && !rec->pool) {
        if (VYStatus err = CCInitPools(g, (g->okToUsePools & 1) != 0)) return err;
        rec = Rec(g);
    }
    if (rec->capacity <= n) {
        const SInt32 capacity = n + 65;
        if (rec->pool) {
            Handle map = rec->chunkToSlot;
            const Size old = GetHandleSize(map);
            if (VYStatus err = VYSetHandleSize(map, static_cast<Size>(capacity) + 1)) return err;
            std::memset(*map + old, 0, static_cast<size_t>(capacity + 1 - old));
        } else if (rec->master) {
            Handle master = rec->master;
            const Size old = GetHandleSize(master);
            const Size size = (static_cast<Size>(capacity) + 1) * static_cast<Size>(sizeof(Handle));
            if (VYStatus err = VYSetHandleSize(master, size)) return err;
            std::memset(*master + old, 0, static_cast<size_t>(size - old));
        } else {
            return kErrParam;
        }
        rec = Rec(g);
        rec->capacity = capacity;
    }
    rec->chunkCount = n;
    if (g->dependentCount > 0) {
        const STSyncChunkRecord note{n};
        STMediaSyncDependents(g, kSTSyncChunks, &note);
    }
    return kErrNone;
}

// ---- Finding and fetching chunks ---------------------------------------------------------

VYStatus CCGetChunkCacheHandle(G* g, SInt32 c, Handle* chunkH, SInt32 size) {
    if (!chunkH) return kErrParam;
    *chunkH = nullptr;
    RebuildIfStale(g);
    STChunkCacheRecord* rec = Rec(g);
    if (!rec) return kErrNoChunkCache;
    if (c < 1 || c > rec->chunkCount) return kErrParam;
    const SInt32 header = g->chunkHeaderSize;
    if (size < 0) return kErrParam;
    if (size > INT32_MAX - header) return kErrChunkTooLarge;
    if (size > 0) MayHoldBytes(rec).store(1, std::memory_order_relaxed);

    Handle h = nullptr;
    bool fresh = false;
    SInt32 slot = 0;
    if (rec->pool) {
        slot = SlotMap(rec)[c];
        if (slot) {
            h = PoolEntries(rec)[slot];
            if (SlotStates(rec)[slot] == kSlotReleased) {
                Forget(h);
                if (*h) Flags(h) &= ~kChunkPurgeableFlag;
                SlotStates(rec)[slot] = kSlotInUse;
            }
        } else if (size == 0) {
            // A look that allocates nothing takes no slot either: it would cost another
            // chunk its memory.
            return 0;
        } else {
            SInt32 chosen = 0, lastReleased = 0;
            {
                PurgeLock lock;  // released slots may sit in another thread's table
                for (SInt32 i = 1; i <= kChunkPoolSlots && !chosen; ++i) {
                    const UInt8 state = SlotStates(rec)[i];
                    Handle candidate = PoolEntries(rec)[i];
                    if (state == kSlotFree) {
                        // A freed slot whose block its user still holds locked (or that is
                        // still being read into) keeps the old bytes: it is not lent until
                        // the block can be emptied.
                        if (!*candidate || (!IsLocked(candidate) && !ReadPending(candidate))) chosen = i;
                    } else if (state == kSlotReleased) {
                        if (!*candidate) {
                            chosen = i;
                        } else if (!IsLocked(candidate) && !ReadPending(candidate)) {
                            // A locked handle would keep the old chunk's bytes under the new
                            // chunk's number: such a slot is not lent.
                            lastReleased = i;
                        }
                    }
                }
            }
            if (!chosen) chosen = lastReleased;
            if (chosen) {
                slot = chosen;
                h = PoolEntries(rec)[slot];
                const UInt32 previous = SlotChunks(rec)[slot];
                if (previous >= 1 && previous <= static_cast<UInt32>(rec->capacity) &&
                    SlotMap(rec)[previous] == slot)
                    SlotMap(rec)[previous] = 0;
                SlotMap(rec)[c] = static_cast<UInt8>(slot);
                SlotChunks(rec)[slot] = static_cast<UInt32>(c);
                SlotStates(rec)[slot] = kSlotInUse;
                Forget(h);
                CancelRead(h);
                if (*h && !IsLocked(h)) EmptyHandle(h);
                fresh = true;
            } else {
                // Every slot is in use: the cache moves to a master table for good.
                if (VYStatus err = CCInitPools(g, false)) return err;
                rec = Rec(g);
            }
        }
    }
    if (!rec->pool) {
        if (c >= MasterCount(rec)) return kErrParam;
        h = MasterEntries(rec)[c];
        if (!h) {
            h = NewEmptyHandle();
            if (!h) return MemStatus();
            MasterEntries(rec)[c] = h;
            fresh = true;
        }
    }
    Claim(h);

    if (*h && (!HoldsChunk(h) || ChunkNumberOf(h) != static_cast<UInt32>(c))) {
        // A block that holds no header, or another chunk's, is never this chunk's: it is
        // emptied and read anew, and one that cannot be emptied is refused.
        if (IsLocked(h) || ReadPending(h)) return kErrMemLocked;
        Forget(h);
        EmptyHandle(h);
    }
    if (*h) {
        *chunkH = h;
        if (Loaded(h)) return 1;
        // A read that failed (or was cancelled) is made again: the chunk is handed out as
        // new. Any other unloaded chunk is still being read.
        if (ReadStateOf(h) != kChunkReadFailed) return 2;
        if (size == 0) return 0;
        if (GetHandleSize(h) == static_cast<Size>(size) + header) {
            std::memset(*h, 0, static_cast<size_t>(header));
            const UInt32 number = static_cast<UInt32>(c);
            std::memcpy(*h + kChunkNumberOffset, &number, sizeof number);
            return 0;
        }
        if (IsLocked(h)) return 2;
        *chunkH = nullptr;
        Forget(h);
        EmptyHandle(h);
    }
    if (size == 0) {
        *chunkH = h;
        return 0;
    }
    const Size need = static_cast<Size>(size) + header;
    if (!fresh) {
        ReallocateHandle(h, need);
        if (VYStatus err = MemError()) return Negative(err);
    } else {
        VYStatus err = kErrNone;
        bool ordinaryTried = false;
        if (!g->tempMemChunks) {
            ReallocateHandle(h, need);
            err = MemError();
            ordinaryTried = true;
        }
        if (g->tempMemChunks || err == kErrMemFull) {
            VYStatus tempErr = kErrNone;
            Handle temp = VYTempNewHandle(need, &tempErr);
            if (temp) {
                DropChunk(h);
                if (rec->pool) {
                    PoolEntries(rec)[slot] = temp;
                } else {
                    MasterEntries(rec)[c] = temp;
                }
                h = temp;
                err = kErrNone;
            } else if (!ordinaryTried) {
                ReallocateHandle(h, need);
                err = MemError() ? kErrMemFull : kErrNone;
            } else {
                err = kErrMemFull;
            }
        }
        if (err) return Negative(err);
    }
    std::memset(*h, 0, static_cast<size_t>(header));
    const UInt32 number = static_cast<UInt32>(c);
    std::memcpy(*h + kChunkNumberOffset, &number, sizeof number);
    *chunkH = h;
    return 0;
}

VYStatus CCGetMasterChunkCacheHandle(G* g, Handle* master) {
    RebuildIfStale(g);
    STChunkCacheRecord* rec = Rec(g);
    if (!rec) return kErrNoChunkCache;
    if (master) *master = rec->master;
    MayHoldBytes(rec).store(1, std::memory_order_relaxed);  // whoever holds the table may put chunks in it
    return kErrNone;
}

bool CCMayHoldLoadedChunks(G* g) {
    STChunkCacheRecord* rec = Rec(g);
    return rec && MayHoldBytes(rec).load(std::memory_order_relaxed) != 0;
}

VYStatus CCSetChunkHeaderSize(G* g, SInt32 headerSize, MediaChunkDataReadyProcPtr proc,
                                     RefConType refCon) {
    // The cache's own eight bytes come first in every header, whatever the caller asks.
    g->chunkHeaderSize = std::max(headerSize, kChunkHeaderMinimum);
    g->chunkReadProc = reinterpret_cast<void*>(proc);
    g->chunkReadRefCon = refCon;
    return kErrNone;
}

VYStatus CCLockNLoadChunks(G*, SInt32, SInt32) {
    return kErrChunkCallNotProvided;
}

VYStatus CCBlowPurgeableChunks(G*, SInt32, SInt32, SInt16, MediaChunkProcPtr, RefConType) {
    return kErrChunkCallNotProvided;
}

VYStatus CCGetChunkDataH(G* g, SInt32 c, Handle* chunkH, SInt32* sizeOut, DataHSchedulePtr schedule) {
    if (chunkH) *chunkH = nullptr;
    RebuildIfStale(g);
    const ComponentInstance target = g->refs.target;
    UInt32 count = 0;
    if (VYStatus err = Negative(MediaSTGetNumChunks(target, &count))) return err;
    if (c < 1 || static_cast<UInt32>(c) > count) return kErrChunkNumberOutOfRange;
    // The first fetch builds the cache, and one that serves fewer chunks than the table now
    // holds grows to it.
    if (!g->chunkCache) {
        if (VYStatus err = Negative(MediaCCNewChunkCache(target))) return err;
    } else if (STChunkCacheRecord* rec = Rec(g); rec->chunkCount < static_cast<SInt32>(count)) {
        if (VYStatus err = Negative(MediaCCIncreaseChunkCache(target, static_cast<SInt32>(count)))) return err;
    }
    UInt32 size = 0;
    SInt64 offset = 0;
    if (VYStatus err = Negative(MediaSTGetChunkOffset64Size(target, static_cast<UInt32>(c), &size, &offset)))
        return err;
    const SInt32 size32 = size > static_cast<UInt32>(INT32_MAX) ? INT32_MAX : static_cast<SInt32>(size);
    if (sizeOut) *sizeOut = size32;
    // The chunk's size comes from the file: a block is sized to it only when the data holds it.
    if (VYStatus err = STCheckClaimWithinData(&g->refs, static_cast<UInt32>(c), offset, size)) return err;
    Handle h = nullptr;
    VYStatus result = MediaCCGetChunkCacheHandle(target, c, &h, size32);
    if (result < 0) return static_cast<VYStatus>(result);
    if (result > 2) return kErrSubStatusPositive;
    if (!h) return static_cast<VYStatus>(result);
    Forget(h);  // in use again; nobody else may empty it from here on
    if (result == 0 && size32 > 0 && *h) {
        const SInt32 header = g->chunkHeaderSize;
        ComponentInstance dh = GetChunkDataHandler(&g->refs, static_cast<UInt32>(c));
        VYStatus err = dh ? kErrNone : kErrNoDataHandler;
        RefConType id = 0;
        if (dh) {
            VYHLock(h);  // the block must not move while the data handler writes into it
            Ticket t{h,
                     dh,
                     *h,
                     *h + header,
                     reinterpret_cast<MediaChunkDataReadyProcPtr>(g->chunkReadProc),
                     g->chunkReadRefCon};
            id = NewTicket(t);
            const wide at = Int64ToWide(offset);
            err = Negative(DataHScheduleData64(dh, t.buffer, &at, size32, id, schedule, ChunkReadDone));
            if (err && (offset >> 32) == 0) {
                Ticket old{};
                Withdraw(h, &old);
                id = NewTicket(t);
                err = Negative(DataHScheduleData(dh, t.buffer, static_cast<SInt32>(offset), size32, id,
                                                 schedule, ChunkReadDone));
            }
            if (err == kErrNone && !schedule) {
                // A read without a schedule record is done when the call returns; one that is
                // not is waited for, and given up if it still is not.
                if (TicketLive(id)) DataHFinishData(dh, t.buffer, false);
                if (TicketLive(id)) {
                    CancelRead(h);
                    err = kErrReadCancelled;
                }
            }
            if (err) {
                Ticket old{};
                if (Withdraw(h, &old)) DataHFinishData(dh, t.buffer, true);
            }
            if (err || !schedule) VYHUnlock(h);
        }
        if (err) {
            MediaCCReleaseAndForgetChunkH(target, h);
            return err;
        }
    } else if (result == 2 && !schedule) {
        Ticket t{};
        ComponentInstance dh = nullptr;
        Ptr buffer = *h ? *h + g->chunkHeaderSize : nullptr;
        if (TicketOf(h, &t)) {
            dh = t.dataHandler;
            buffer = t.buffer;
        } else {
            dh = GetChunkDataHandler(&g->refs, static_cast<UInt32>(c));
        }
        if (!dh) return kErrNoDataHandler;
        if (VYStatus err = Negative(DataHFinishData(dh, buffer, false))) return err;
        Forget(h);  // a completion may have released it meanwhile
        if (*h && Loaded(h)) result = 1;
    }
    if (*h) Flags(h) &= ~kChunkPurgeableFlag;
    *chunkH = h;
    return result;
}

VYStatus CCPrefetchChunkDataH(G* g, SInt32 first, SInt32 last, DataHSchedulePtr schedule) {
    RebuildIfStale(g);
    UInt32 chunks = 0;
    if (VYStatus err = Negative(MediaSTGetNumChunks(g->refs.target, &chunks))) return err;
    const SInt32 count = static_cast<SInt32>(std::min<UInt32>(chunks, INT32_MAX));
    ClampRange(count, &first, &last);
    for (SInt32 c = first; c <= last; ++c) {
        Handle h = nullptr;
        SInt32 size = 0;
        const VYStatus r = MediaCCGetChunkDataH(g->refs.target, c, &h, &size, schedule);
        if (r < 0) return static_cast<VYStatus>(r);
        if (!h || !*h) continue;
        if (r > 0 && !(Flags(h) & kChunkProgressReportedFlag)) {
            if (g->loadDirection > 0) CallVYProgressProc(g->refs.movie, size);
            if (*h) Flags(h) |= kChunkProgressReportedFlag;
        } else if (r == 0) {
            Flags(h) |= kChunkPrefetchedFlag;
        }
    }
    return kErrNone;
}

// ---- Releasing chunks ---------------------------------------------------------------------

VYStatus CCReleaseChunkH(G* g, Handle h) {
    return Release(g, h, false);
}

VYStatus CCReleaseAndForgetChunkH(G* g, Handle h) {
    return Release(g, h, true);
}

VYStatus CCPurgeChunkH(G* g, Handle h) {
    if (!h) return kErrNone;
    Claim(h);
    if (HoldsChunk(h) && !KeptOrHeld(h)) {
        Flags(h) |= kChunkPurgeableFlag;
        CCPurge(h, g);
    }
    return kErrNone;
}

VYStatus CCUnlockChunkH(G*, Handle h) {
    if (h) VYHUnlock(h);
    return kErrNone;
}

VYStatus CCEmptyChunkH(G*, Handle h) {
    if (!h) return kErrNone;
    Claim(h);
    if (!HoldsChunk(h) || KeptOrHeld(h)) return kErrNone;
    if (IsLocked(h)) return kErrMemPurged;
    Forget(h);
    CancelRead(h);
    EmptyHandle(h);
    return kErrNone;
}

VYStatus CCOKtoUsePools(G* g, SInt16 ok) {
    g->okToUsePools = ok;
    return kErrNone;
}

// ---- Range operations ---------------------------------------------------------------------

VYStatus CCBlowChunks(G* g, SInt32 first, SInt32 last, SInt16 flags, MediaChunkProcPtr proc,
                             RefConType refCon) {
    RebuildIfStale(g);
    STChunkCacheRecord* rec = Rec(g);
    if (!rec) return kErrNoChunkCache;
    const Handle record = g->chunkCache;
    const bool hold = (flags & kBlowHold) != 0;
    const bool releaseHold = (flags & kBlowReleaseHold) != 0;
    if (hold) flags = static_cast<SInt16>((flags | kBlowTakeOut) & ~(kBlowEmpty | kBlowMakePurgeable));
    if (releaseHold) flags = static_cast<SInt16>((flags | kBlowMakePurgeable) & ~kBlowTakeOut);
    const bool empty = (flags & kBlowEmpty) != 0;
    const bool purgeable = (flags & kBlowMakePurgeable) != 0;
    ClampRange(rec->chunkCount, &first, &last);
    const ComponentInstance target = g->refs.target;
    Handle master = rec->master;
    SInt8 masterState = 0;
    if (master) {
        masterState = HGetState(master);
        HLock(master);
    }
    for (SInt32 c = first; c <= last && first >= 1; ++c) {
        // Calls below may reach back into this handler: look everything up again each time.
        if (g->chunkCache != record) break;
        rec = Rec(g);
        Handle h = nullptr;
        if (rec->master) {
            if (c < MasterCount(rec)) h = MasterEntries(rec)[c];
        } else if (rec->pool && c <= rec->capacity) {
            if (SInt32 slot = SlotMap(rec)[c]) h = PoolEntries(rec)[slot];
        }
        if (!h) continue;
        Claim(h);
        if (!*h) continue;
        if (flags & kBlowWaitForReads) {
            Ticket t{};
            if (TicketOf(h, &t)) DataHFinishData(t.dataHandler, nullptr, false);
            Claim(h);
            if (!*h) continue;
            if (!empty && !(Flags(h) & kChunkPrefetchedFlag)) continue;
        }
        if (empty != purgeable && ReadPending(h)) {
            CancelRead(h);
            if (proc) proc(c, h, refCon);
            Claim(h);
            if (!*h) continue;
        }
        const UInt8 chunkFlags = Flags(h);
        const bool kept = (chunkFlags & kChunkKeptFlag) != 0;
        const bool held = (chunkFlags & kChunkHeldFlag) != 0;
        if (purgeable && !empty && !kept && ((hold || releaseHold) || !held)) {
            Flags(h) |= kChunkPurgeableFlag;
            CCPurge(h, g);
        }
        if (flags & kBlowTakeOut) {
            Flags(h) &= ~kChunkPurgeableFlag;
            Forget(h);
        }
        if ((flags & kBlowUnlock) && !empty) MediaCCUnlockChunkH(target, h);
        if (flags & kBlowLock) VYHLock(h);
        Claim(h);
        if (!*h) continue;
        if (flags & kBlowClearProgress) Flags(h) &= ~kChunkProgressReportedFlag;
        if (hold) Flags(h) |= kChunkHeldFlag;
        if (releaseHold) Flags(h) &= ~kChunkHeldFlag;
        if (empty && !kept && ((hold || releaseHold) || !(Flags(h) & kChunkHeldFlag))) {
            if (!purgeable) {
                VYStatus err = Negative(MediaCCEmptyChunkH(target, h));
                if (err && (flags & kBlowRetryUnlocked)) {
                    MediaCCUnlockChunkH(target, h);
                    MediaCCEmptyChunkH(target, h);
                }
            } else if (Forget(h)) {
                CancelRead(h);
                EmptyHandle(h);
                if (MemError() == kErrNone) {
                    g->lastEmptiedChunk = c;
                    if (!g->firstEmptiedChunk) g->firstEmptiedChunk = c;
                } else if (flags & kBlowRetryUnlocked) {
                    VYHUnlock(h);
                    EmptyHandle(h);
                }
            }
        }
    }
    if (master && g->chunkCache == record && Rec(g)->master == master) HSetState(master, masterState);
    return kErrNone;
}

VYStatus CCEmptyChunkCachePool(G* g, SInt32 firstSample, SInt32 count) {
    const ComponentInstance target = g->refs.target;
    if (count == -1) {
        UInt32 samples = 0;
        if (VYStatus err = Negative(MediaSTGetSampleCount(target, &samples))) return err;
        count =
            static_cast<SInt32>(std::min<SInt64>(static_cast<SInt64>(samples) - firstSample + 1, INT32_MAX));
    }
    if (firstSample < 1 || count < 1) return kErrParam;
    const SInt64 end = static_cast<SInt64>(firstSample) + count;
    VYStatus last = 0;
    for (SInt64 s = firstSample; s < end;) {
        STChunkInfo info{};
        if (VYStatus err = Negative(MediaSTSampleNumToChunkInfo(target, static_cast<UInt32>(s), &info)))
            return err;
        Handle h = nullptr;
        last = MediaCCGetChunkCacheHandle(target, static_cast<SInt32>(info.chunkNumber), &h, 0);
        if (last < 0) return static_cast<VYStatus>(last);
        if (last == 1 && h) MediaCCReleaseAndForgetChunkH(target, h);
        const SInt64 next = static_cast<SInt64>(info.firstSampleInChunk) + info.samplesPerChunk;
        s = next > s ? next : s + 1;
    }
    return last == 2 ? 2 : kErrNone;
}

// ---- Chunk management of the calling thread ------------------------------------------------

VYStatus SetChunkManagementFlags(G*, UInt32 flags, UInt32 mask) {
    if (!(mask & 1)) return kErrNone;
    PurgeLock lock;
    PurgeTable* t = MyTable();
    if (!t) return kErrNone;
    const UInt8 on = flags & 1;
    if (on != t->enabled) {
        for (SInt32 i = 0; i < kPurgeableTableEntries; ++i)
            if (t->entries[i].h) FreeEntry(t, i);
        t->total = 0;
        t->enabled = on;
    }
    return kErrNone;
}

VYStatus GetChunkManagementFlags(G*, UInt32* flags) {
    if (!flags) return kErrParam;
    PurgeLock lock;
    PurgeTable* t = MyTable();
    *flags = t && t->enabled ? 1 : 0;
    return kErrNone;
}

VYStatus SetPurgeableChunkMemoryAllowance(G*, Size bytes) {
    PurgeLock lock;
    if (PurgeTable* t = MyTable())
        t->allowance = static_cast<SInt32>(std::clamp<Size>(bytes, INT32_MIN, INT32_MAX));
    return kErrNone;
}

VYStatus GetPurgeableChunkMemoryAllowance(G*, Size* bytes) {
    if (!bytes) return kErrParam;
    PurgeLock lock;
    PurgeTable* t = MyTable();
    *bytes = t ? t->allowance : kDefaultPurgeableAllowance;
    return kErrNone;
}

VYStatus EmptyAllPurgeableChunks(G*) {
    PurgeLock lock;
    PurgeTable* t = MyTable();
    if (!t || !t->enabled) return kErrNone;
    for (SInt32 i = 0; i < kPurgeableTableEntries; ++i)
        if (t->entries[i].h) Evict(t, i);
    t->total = 0;
    return kErrNone;
}

void SetCCThreadAttached(G* g, bool attached) {
    if (attached) return;
    PurgeLock lock;
    PurgeTable* t = MyTable();
    if (!t) return;
    for (SInt32 i = 0; i < kPurgeableTableEntries; ++i)
        if (t->entries[i].h && t->entries[i].owner == g) Evict(t, i);
}

}  // namespace stmedia
