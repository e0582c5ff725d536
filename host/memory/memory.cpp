#include "host/memory/memory.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "host/core/fourcc.h"
#include "host/core/sharded_table.h"
#include "host/core/status.h"

// Records of disposed handles are poisoned in the address-sanitizer build, so a stale
// handle read directly (*h) is reported there as well.
#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#if !defined(ASAN_POISON_MEMORY_REGION)
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

constexpr uint32_t kDeadMagic = FourCC("DEAD");
constexpr uint32_t kPtrMagic = FourCC("PTRB");
constexpr Size kMaxBlock = static_cast<Size>(1) << 40;  // refuse absurd requests outright

// The master pointer must come first: a Handle is the address of this record.
struct HandleRecord {
    char* master;
    Size size;
    Size capacity;
    uint32_t lockCount;  // VYHLock nesting
    uint8_t flags;       // kHandle*Bit values set by HLock, HPurge, HSetRBit
    bool borrowed;       // the block is the caller's (VYNewBorrowedHandle): never moved, resized or freed
};
static_assert(offsetof(HandleRecord, master) == 0);

struct alignas(16) PtrHeader {
    Size size;
    uint32_t magic;
};

thread_local VYStatus tMemError = kErrNone;

// Test hooks (memory.h): off by default.
constexpr Size kDefaultTempFree = Size{256} << 20;
constexpr Size kDefaultPurgeSpace = Size{64} << 20;
std::atomic<Size> gTestTempFree{-1};
std::atomic<Size> gTestMaxBlock{-1};
std::atomic<Size> gTestTempMaxMem{-1};
std::atomic<Size> gTestPurgeTotal{-1};
std::atomic<Size> gTestPurgeContiguous{-1};
std::atomic<Size> gFailHeapAbove{0};
std::atomic<Size> gFailTempAbove{0};
std::atomic<bool> gPurgeOnMark{false};
// VYSetMemoryTestFailBlock on this thread: the number of the block refused (0: none), whether the
// later ones are too, and the blocks asked for since it was set.
thread_local long tFailBlock = 0;
thread_local bool tFailAfter = false;
thread_local long tBlocksAsked = 0;

bool refusedByTest(Size size, bool temporary) {
    if (tFailBlock > 0) {
        ++tBlocksAsked;
        if (tBlocksAsked == tFailBlock || (tFailAfter && tBlocksAsked > tFailBlock)) return true;
    }
    const Size limit = (temporary ? gFailTempAbove : gFailHeapAbove).load(std::memory_order_relaxed);
    return limit > 0 && size > limit;
}

#if defined(VISTREL_CHECKED_HANDLES)
constexpr bool kChecked = true;
#else
constexpr bool kChecked = false;
#endif

[[noreturn]] void reportBadBlock(const char* call, const void* block, const char* kind) {
    std::fprintf(stderr, "memory manager: %s called with a disposed or foreign %s %p\n", call, kind, block);
    std::abort();
}

// ---- Handle records ----
//
// Every handle record lives in a slot of one table, so IsValidHandle recognises a stale or
// foreign address without reading through it (data handlers check addresses that arrive
// inside data references this way), and every other call refuses one the same way before
// touching it. The table is made of chunks that are never freed or moved: chunk k holds
// kFirstChunkSlots << k slots, each a record and, after it, a flag that is set while the
// slot holds a live handle. Whether an address is a live handle is a range check against
// the few chunks, a check that it starts a slot, and one load of that slot's flag: no
// lock, and nothing read outside the table (never the master pointer or the block).
// A slot fills one cache line, so threads working on neighbouring handles do not share one.
//
// Free slots are kept in shards, each thread taking from and returning to its own, so
// threads that allocate at once do not meet on one lock. A disposed slot waits behind
// kQuarantine later disposals of its shard before it is used again, so a handle disposed a
// moment ago is refused rather than passing for the next handle made (in the checked build
// it stops the process, and its record is poisoned meanwhile for the address sanitizer).
struct alignas(64) HandleSlot {
    HandleRecord record;
    uint8_t live;  // accessed atomically (liveFlag): 1 while the slot holds a live handle
};
static_assert(offsetof(HandleSlot, record) == 0 && sizeof(HandleSlot) == 64);

constexpr uint32_t kFirstChunkSlots = 4096;
constexpr unsigned kMaxChunks = 16;  // about 268 million handles
constexpr unsigned kSlotShards = 32;
constexpr uint32_t kSlotBatch = 64;  // slots moved at once into a shard that ran dry
constexpr size_t kQuarantine = 1024;

constexpr uint32_t chunkSlots(unsigned k) {
    return kFirstChunkSlots << k;
}

struct alignas(64) SlotShard {
    std::mutex lock;
    std::vector<HandleSlot*> spare;      // ready for use: never used, or out of quarantine
    std::deque<HandleSlot*> quarantine;  // disposed, oldest first
    std::atomic<int64_t> live{0};        // handles made minus handles disposed on this shard
};

struct HandleTable {
    HandleSlot* chunks[kMaxChunks] = {};  // each written once, before chunkCount shows it
    std::atomic<unsigned> chunkCount{0};
    std::mutex growLock;
    uint32_t usedInLast = 0;  // slots of the last chunk ever handed out, under growLock
    std::atomic<unsigned> nextShard{0};
    SlotShard shards[kSlotShards];
};
HandleTable& handleTable() {
    static HandleTable* t = new HandleTable;  // never destroyed: blocks may outlive static destructors
    return *t;
}

std::atomic_ref<uint8_t> liveFlag(HandleSlot* s) {
    return std::atomic_ref<uint8_t>(s->live);
}

// The slot of a live handle, or null.
HandleSlot* liveSlot(Handle h) {
    HandleTable& t = handleTable();
    const uintptr_t at = reinterpret_cast<uintptr_t>(h);
    // Largest chunk first: it holds as many slots as all the others together.
    for (unsigned k = t.chunkCount.load(std::memory_order_acquire); k-- > 0;) {
        const uintptr_t offset = at - reinterpret_cast<uintptr_t>(t.chunks[k]);
        if (offset >= uintptr_t{sizeof(HandleSlot)} * chunkSlots(k)) continue;
        if (offset % sizeof(HandleSlot) != 0) return nullptr;
        HandleSlot* s = &t.chunks[k][offset / sizeof(HandleSlot)];
        return liveFlag(s).load(std::memory_order_acquire) ? s : nullptr;
    }
    return nullptr;
}

unsigned myShard() {
    thread_local unsigned shard =
        handleTable().nextShard.fetch_add(1, std::memory_order_relaxed) % kSlotShards;
    return shard;
}

struct SlotBatch {
    HandleSlot* slots[kSlotBatch];
    uint32_t count = 0;
};

// Moves up to a batch of usable slots out of another thread's shard (its lock held): its
// ready ones, and disposed ones only when a whole batch lies beyond its quarantine. (Taking
// single slots from a shard that holds just one more than it keeps back would leave the
// owner short, and soon every thread would be taking slots from every other.)
void takeSpare(SlotShard& s, SlotBatch& out) {
    while (out.count < kSlotBatch && !s.spare.empty()) {
        out.slots[out.count++] = s.spare.back();
        s.spare.pop_back();
    }
    if (out.count == 0 && s.quarantine.size() >= kQuarantine + kSlotBatch) {
        while (out.count < kSlotBatch) {
            out.slots[out.count++] = s.quarantine.front();
            s.quarantine.pop_front();
        }
    }
}

// Slots never used before, making the next chunk when the last one is full.
bool takeFresh(SlotBatch& out) {
    HandleTable& t = handleTable();
    std::lock_guard<std::mutex> g(t.growLock);
    unsigned n = t.chunkCount.load(std::memory_order_relaxed);
    if (n == 0 || t.usedInLast == chunkSlots(n - 1)) {
        if (n == kMaxChunks) return false;
        // calloc: a large chunk's pages are only touched as its slots are first used.
        void* raw = std::calloc(1, sizeof(HandleSlot) * chunkSlots(n) + 64);
        if (!raw) return false;
        auto* chunk = reinterpret_cast<HandleSlot*>((reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t{63});
        t.chunks[n] = chunk;
        t.usedInLast = 0;
        t.chunkCount.store(++n, std::memory_order_release);
    }
    const uint32_t end = std::min(t.usedInLast + kSlotBatch, chunkSlots(n - 1));
    // Highest first: a shard hands its spare slots out from the back.
    for (uint32_t i = end; i-- > t.usedInLast;)
        out.slots[out.count++] = &t.chunks[n - 1][i];
    t.usedInLast = end;
    return true;
}

// A free slot: from the thread's own shard, else another shard's usable ones, else new.
HandleSlot* takeSlot() {
    HandleTable& t = handleTable();
    const unsigned mine = myShard();
    SlotShard& own = t.shards[mine];
    {
        std::lock_guard<std::mutex> g(own.lock);
        HandleSlot* s = nullptr;
        if (!own.spare.empty()) {
            s = own.spare.back();
            own.spare.pop_back();
        } else if (own.quarantine.size() > kQuarantine) {
            s = own.quarantine.front();
            own.quarantine.pop_front();
        }
        if (s) return s;
    }
    SlotBatch batch;
    for (unsigned i = 1; i < kSlotShards && batch.count == 0; ++i) {
        SlotShard& other = t.shards[(mine + i) % kSlotShards];
        std::lock_guard<std::mutex> g(other.lock);
        takeSpare(other, batch);
    }
    if (batch.count == 0 && !takeFresh(batch)) return nullptr;
    HandleSlot* s = batch.slots[--batch.count];
    if (batch.count > 0) {
        std::lock_guard<std::mutex> g(own.lock);
        own.spare.insert(own.spare.end(), batch.slots, batch.slots + batch.count);
    }
    return s;
}

// Returns a disposed handle's slot to the thread's shard; its flag is already clear.
void returnSlot(HandleSlot* s) {
    s->record = HandleRecord{};
    ASAN_POISON_MEMORY_REGION(&s->record, sizeof(HandleRecord));
    SlotShard& own = handleTable().shards[myShard()];
    std::lock_guard<std::mutex> g(own.lock);
    own.quarantine.push_back(s);
}

HandleRecord* recordOf(Handle h, const char* call) {
    if (!h) {
        tMemError = kErrNilHandle;
        return nullptr;
    }
    HandleSlot* s = liveSlot(h);
    if (!s) {
        if constexpr (kChecked) reportBadBlock(call, h, "handle");
        tMemError = kErrMemWZ;
        return nullptr;
    }
    return &s->record;
}

// ---- Pointer blocks ----
//
// Live pointer blocks are registered by address, in a table split into shards by address,
// so IsValidPtr needs one lock of one shard and never reads through the address it checks.
// Only the checked build also looks every other call's block up, and stops on a bad one.
using PtrRegistry = ShardedKeyTable<uint8_t, 16>;
PtrRegistry& ptrRegistry() {
    static PtrRegistry* r = new PtrRegistry;  // never destroyed: blocks may outlive static destructors
    return *r;
}
uint64_t keyOf(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

PtrHeader* headerOf(Ptr p, const char* call) {
    if (!p) {
        tMemError = kErrNilHandle;
        return nullptr;
    }
    if constexpr (kChecked) {
        if (!ptrRegistry().Contains(keyOf(p))) reportBadBlock(call, p, "pointer");
    }
    PtrHeader* hdr = reinterpret_cast<PtrHeader*>(p) - 1;
    if (hdr->magic != kPtrMagic) {
        tMemError = kErrMemWZ;
        return nullptr;
    }
    return hdr;
}

// Big blocks (the time table of a long movie runs to tens of megabytes) are asked to be
// backed by large pages: a random lookup in one then costs one memory access instead of a
// memory access plus a page-table walk, as nearly every 4 KB page it lands on is a new one.
// The advice covers the block's whole pages, so a block the C library maps on its own stays
// one mapping (it can still grow in place); it is a hint and may be ignored.
void adviseLargeBlock(char* block, Size size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr Size kLargePage = Size{2} << 20;
    if (!block || size < kLargePage) return;
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    const uintptr_t begin = at & ~(page - 1);
    const uintptr_t end = (at + static_cast<uintptr_t>(size) + page - 1) & ~(page - 1);
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

bool isLocked(const HandleRecord* rec) {
    return (rec->flags & kHandleLockedBit) || rec->lockCount > 0 || rec->borrowed;
}

Handle makeHandle(Size size, bool clear, bool withBlock, bool temporary = false) {
    if (size < 0 || size > kMaxBlock || (withBlock && refusedByTest(size, temporary))) {
        tMemError = size < 0 ? kErrParam : kErrMemFull;
        return nullptr;
    }
    char* block = nullptr;
    const Size cap = withBlock ? std::max<Size>(size, 1) : 0;
    if (withBlock) {
        block = static_cast<char*>(clear ? std::calloc(1, static_cast<size_t>(cap))
                                         : std::malloc(static_cast<size_t>(cap)));
        if (!block) {
            tMemError = kErrMemFull;
            return nullptr;
        }
        adviseLargeBlock(block, cap);
    }
    HandleSlot* slot = takeSlot();
    if (!slot) {
        std::free(block);
        tMemError = kErrMemFull;
        return nullptr;
    }
    HandleRecord* rec = &slot->record;
    ASAN_UNPOISON_MEMORY_REGION(rec, sizeof(HandleRecord));
    *rec = HandleRecord{};
    rec->master = block;
    rec->size = withBlock ? size : 0;
    rec->capacity = cap;
    liveFlag(slot).store(1, std::memory_order_release);
    handleTable().shards[myShard()].live.fetch_add(1, std::memory_order_relaxed);
    tMemError = kErrNone;
    return &rec->master;
}

// Gives the record a block of at least `size` bytes, moving it only when unlocked.
bool resizeBlock(HandleRecord* rec, Size size) {
    if (size < 0 || size > kMaxBlock) {
        tMemError = size < 0 ? kErrParam : kErrMemFull;
        return false;
    }
    if (rec->borrowed) {
        tMemError = kErrMemLocked;
        return false;
    }
    if (rec->master && size <= rec->capacity) {
        rec->size = size;
        return true;
    }
    if (rec->master && isLocked(rec)) {
        tMemError = kErrMemFull;
        return false;
    }
    // Spare room on growth keeps repeated appends linear.
    Size cap = size;
    if (rec->master && size > rec->size) cap = std::max<Size>(size, rec->capacity + rec->capacity / 2);
    cap = std::max<Size>(cap, 1);
    char* block = static_cast<char*>(std::realloc(rec->master, static_cast<size_t>(cap)));
    if (!block && cap != size) {
        cap = std::max<Size>(size, 1);
        block = static_cast<char*>(std::realloc(rec->master, static_cast<size_t>(cap)));
    }
    if (!block) {
        tMemError = kErrMemFull;
        return false;
    }
    adviseLargeBlock(block, cap);
    rec->master = block;
    rec->capacity = cap;
    rec->size = size;
    return true;
}

}  // namespace

VYStatus MemError() {
    return tMemError;
}
void SetMemError(VYStatus err) {
    tMemError = err;
}

Handle NewHandle(Size size) {
    return makeHandle(size, false, true);
}
Handle NewHandleClear(Size size) {
    return makeHandle(size, true, true);
}
Handle NewEmptyHandle() {
    return makeHandle(0, false, false);
}

Handle VYNewBorrowedHandle(const void* bytes, Size size) {
    if (!bytes || size < 0 || size > kMaxBlock) {
        tMemError = kErrParam;
        return nullptr;
    }
    Handle h = makeHandle(0, false, false);
    if (!h) return nullptr;
    HandleRecord* rec = reinterpret_cast<HandleRecord*>(h);
    rec->master = const_cast<char*>(static_cast<const char*>(bytes));
    rec->size = size;
    rec->capacity = size;
    rec->borrowed = true;
    return h;
}

bool VYIsBorrowedHandle(Handle h) {
    HandleSlot* slot = h ? liveSlot(h) : nullptr;
    return slot && slot->record.borrowed;
}

Handle VYTempNewHandle(Size size, VYStatus* err) {
    Handle h = makeHandle(size, false, true, true);
    if (err) *err = tMemError;
    return h;
}

void DisposeHandle(Handle h) {
    if (!h) {
        tMemError = kErrNone;
        return;
    }
    // Clearing the flag claims the disposal, so of two threads disposing one handle at once
    // only one frees its block; the other is refused like any disposed handle.
    HandleSlot* slot = liveSlot(h);
    if (!slot || liveFlag(slot).exchange(0, std::memory_order_acq_rel) != 1) {
        if constexpr (kChecked) reportBadBlock("DisposeHandle", h, "handle");
        tMemError = kErrMemWZ;
        return;
    }
    HandleRecord* rec = &slot->record;
    if (!rec->borrowed) std::free(rec->master);
    returnSlot(slot);
    handleTable().shards[myShard()].live.fetch_sub(1, std::memory_order_relaxed);
    tMemError = kErrNone;
}

Size GetHandleSize(Handle h) {
    HandleRecord* rec = recordOf(h, "GetHandleSize");
    if (!rec) return 0;
    if (!rec->master) {
        tMemError = kErrNilHandle;
        return 0;
    }
    tMemError = kErrNone;
    return rec->size;
}

void SetHandleSize(Handle h, Size newSize) {
    (void)VYSetHandleSize(h, newSize);
}

VYStatus VYSetHandleSize(Handle h, Size newSize) {
    HandleRecord* rec = recordOf(h, "SetHandleSize");
    if (!rec) return tMemError;
    // An emptied handle gets a new block here rather than failing: callers
    // that empty a handle and size it again expect that to work.
    if (!resizeBlock(rec, newSize)) return tMemError;
    tMemError = kErrNone;
    return kErrNone;
}

void EmptyHandle(Handle h) {
    HandleRecord* rec = recordOf(h, "EmptyHandle");
    if (!rec) return;
    if (isLocked(rec)) {
        tMemError = kErrMemLocked;
        return;
    }
    std::free(rec->master);
    rec->master = nullptr;
    rec->size = 0;
    rec->capacity = 0;
    tMemError = kErrNone;
}

void ReallocateHandle(Handle h, Size size) {
    HandleRecord* rec = recordOf(h, "ReallocateHandle");
    if (!rec) return;
    if (isLocked(rec)) {
        tMemError = kErrMemLocked;
        return;
    }
    if (size < 0 || size > kMaxBlock) {
        tMemError = size < 0 ? kErrParam : kErrMemFull;
        return;
    }
    // The old contents are discarded, as with a purged block made anew.
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(std::max<Size>(size, 1))));
    if (!block) {
        tMemError = kErrMemFull;
        return;
    }
    adviseLargeBlock(block, size);
    std::free(rec->master);
    rec->master = block;
    rec->size = size;
    rec->capacity = std::max<Size>(size, 1);
    tMemError = kErrNone;
}

bool IsValidHandle(Handle h) {
    return h && liveSlot(h);
}

void HLock(Handle h) {
    if (HandleRecord* rec = recordOf(h, "HLock")) {
        rec->flags |= kHandleLockedBit;
        tMemError = kErrNone;
    }
}
void HUnlock(Handle h) {
    if (HandleRecord* rec = recordOf(h, "HUnlock")) {
        rec->flags &= static_cast<uint8_t>(~kHandleLockedBit);
        rec->lockCount = 0;
        tMemError = kErrNone;
    }
}
void VYHLock(Handle h) {
    if (HandleRecord* rec = recordOf(h, "VYHLock")) {
        ++rec->lockCount;
        tMemError = kErrNone;
    }
}
void VYHUnlock(Handle h) {
    if (HandleRecord* rec = recordOf(h, "VYHUnlock")) {
        if (rec->lockCount > 0) --rec->lockCount;
        tMemError = kErrNone;
    }
}
SInt8 HGetState(Handle h) {
    HandleRecord* rec = recordOf(h, "HGetState");
    if (!rec) return 0;
    tMemError = kErrNone;
    uint8_t state = rec->flags;
    if (rec->lockCount > 0) state |= static_cast<uint8_t>(kHandleLockedBit);
    return static_cast<SInt8>(state);
}
void HSetState(Handle h, SInt8 state) {
    if (HandleRecord* rec = recordOf(h, "HSetState")) {
        rec->flags = static_cast<uint8_t>(state) &
                     static_cast<uint8_t>(kHandleLockedBit | kHandlePurgeableBit | kHandleResourceBit);
        if (!(rec->flags & kHandleLockedBit)) rec->lockCount = 0;
        tMemError = kErrNone;
    }
}
void HPurge(Handle h) {
    if (HandleRecord* rec = recordOf(h, "HPurge")) {
        rec->flags |= kHandlePurgeableBit;
        tMemError = kErrNone;
        if (gPurgeOnMark.load(std::memory_order_relaxed) && !isLocked(rec)) {
            std::free(rec->master);
            rec->master = nullptr;
            rec->size = 0;
            rec->capacity = 0;
        }
    }
}
void HNoPurge(Handle h) {
    if (HandleRecord* rec = recordOf(h, "HNoPurge")) {
        rec->flags &= static_cast<uint8_t>(~kHandlePurgeableBit);
        tMemError = kErrNone;
    }
}
void HSetRBit(Handle h) {
    if (HandleRecord* rec = recordOf(h, "HSetRBit")) {
        rec->flags |= kHandleResourceBit;
        tMemError = kErrNone;
    }
}
void HClrRBit(Handle h) {
    if (HandleRecord* rec = recordOf(h, "HClrRBit")) {
        rec->flags &= static_cast<uint8_t>(~kHandleResourceBit);
        tMemError = kErrNone;
    }
}
void MoveHHi(Handle h) {
    if (recordOf(h, "MoveHHi")) tMemError = kErrNone;
}
void HLockHi(Handle h) {
    HLock(h);
}

VYStatus VYrHandToHand(Handle src, Handle* copy) {
    if (!copy) return tMemError = kErrParam;
    *copy = nullptr;
    HandleRecord* rec = recordOf(src, "VYrHandToHand");
    if (!rec) return tMemError;
    if (!rec->master) return tMemError = kErrNilHandle;
    Handle h = NewHandle(rec->size);
    if (!h) return tMemError;
    if (rec->size) std::memcpy(*h, rec->master, static_cast<size_t>(rec->size));
    *copy = h;
    return tMemError = kErrNone;
}

VYStatus HandToHand(Handle* h) {
    if (!h) return tMemError = kErrParam;
    Handle copy = nullptr;
    VYStatus err = VYrHandToHand(*h, &copy);
    if (err == kErrNone) *h = copy;
    return err;
}

VYStatus PtrToHand(const void* src, Handle* dst, Size size) {
    if (!dst || size < 0 || (size > 0 && !src)) return tMemError = kErrParam;
    *dst = NewHandle(size);
    if (!*dst) return tMemError;
    if (size) std::memcpy(**dst, src, static_cast<size_t>(size));
    return tMemError = kErrNone;
}

VYStatus PtrToXHand(const void* src, Handle dst, Size size) {
    if (size < 0 || (size > 0 && !src)) return tMemError = kErrParam;
    HandleRecord* rec = recordOf(dst, "PtrToXHand");
    if (!rec) return tMemError;
    if (!resizeBlock(rec, size)) return tMemError;
    if (size) std::memmove(rec->master, src, static_cast<size_t>(size));
    return tMemError = kErrNone;
}

VYStatus PtrAndHand(const void* src, Handle dst, Size size) {
    if (size < 0 || (size > 0 && !src)) return tMemError = kErrParam;
    HandleRecord* rec = recordOf(dst, "PtrAndHand");
    if (!rec) return tMemError;
    const Size old = rec->master ? rec->size : 0;
    if (size > kMaxBlock - old) return tMemError = kErrMemFull;
    // The source may lie inside the destination's own block, which can move.
    const char* srcBytes = static_cast<const char*>(src);
    const bool inside = rec->master && srcBytes >= rec->master && srcBytes < rec->master + old;
    const Size insideOffset = inside ? srcBytes - rec->master : 0;
    if (!resizeBlock(rec, old + size)) return tMemError;
    if (inside) srcBytes = rec->master + insideOffset;
    if (size) std::memmove(rec->master + old, srcBytes, static_cast<size_t>(size));
    return tMemError = kErrNone;
}

long Munger(Handle h, long offset, const void* ptr1, long len1, const void* ptr2, long len2) {
    HandleRecord* rec = recordOf(h, "Munger");
    if (!rec) return -1;
    const long size = rec->master ? static_cast<long>(rec->size) : 0;
    if (offset < 0 || offset > size || (ptr2 != nullptr && len2 < 0) || (ptr1 != nullptr && len1 < 0)) {
        tMemError = kErrParam;
        return -1;
    }
    long at = offset, found = 0;
    if (ptr1 == nullptr) {
        found = len1 < 0 || len1 > size - offset ? size - offset : len1;
    } else {
        found = len1;
        const auto* bytes = reinterpret_cast<const unsigned char*>(rec->master);
        const auto* key = static_cast<const unsigned char*>(ptr1);
        for (;; ++at) {
            if (len1 > size - at) {
                tMemError = kErrNone;
                return -1;
            }
            if (len1 == 0 || std::memcmp(bytes + at, key, static_cast<size_t>(len1)) == 0) break;
        }
    }
    tMemError = kErrNone;
    if (ptr2 == nullptr) return at;
    if (len2 > static_cast<long>(kMaxBlock) - (size - found)) {
        tMemError = kErrMemFull;
        return -1;
    }
    // The replacement may lie inside the handle's own block, which can move: copy it first.
    std::vector<unsigned char> replacement(static_cast<const unsigned char*>(ptr2),
                                           static_cast<const unsigned char*>(ptr2) + len2);
    const long tail = size - at - found;
    const long grown = size - found + len2;
    if (len2 > found && !resizeBlock(rec, static_cast<Size>(grown))) return -1;
    if (tail > 0) std::memmove(rec->master + at + len2, rec->master + at + found, static_cast<size_t>(tail));
    if (len2 > 0) std::memcpy(rec->master + at, replacement.data(), static_cast<size_t>(len2));
    if (len2 < found && !resizeBlock(rec, static_cast<Size>(grown))) return -1;
    tMemError = kErrNone;
    return at + len2;
}

VYStatus HandAndHand(Handle src, Handle dst) {
    HandleRecord* s = recordOf(src, "HandAndHand");
    if (!s) return tMemError;
    if (!s->master) return tMemError = kErrNilHandle;
    return PtrAndHand(s->master, dst, s->size);
}

bool EqualHandles(Handle a, Handle b) {
    HandleRecord* ra = recordOf(a, "EqualHandles");
    HandleRecord* rb = recordOf(b, "EqualHandles");
    if (!ra || !rb) return false;
    tMemError = kErrNone;
    const Size sa = ra->master ? ra->size : 0;
    const Size sb = rb->master ? rb->size : 0;
    if (sa != sb) return false;
    return sa == 0 || std::memcmp(ra->master, rb->master, static_cast<size_t>(sa)) == 0;
}

void BlockMoveData(const void* src, void* dst, Size size) {
    if (size > 0) std::memmove(dst, src, static_cast<size_t>(size));
}
void BlockMove(const void* src, void* dst, Size size) {
    BlockMoveData(src, dst, size);
}
void BlockZero(void* dst, Size size) {
    if (size > 0) std::memset(dst, 0, static_cast<size_t>(size));
}

static Ptr makePtr(Size size, bool clear) {
    if (size < 0 || size > kMaxBlock || refusedByTest(size, false)) {
        tMemError = size < 0 ? kErrParam : kErrMemFull;
        return nullptr;
    }
    const size_t total = sizeof(PtrHeader) + static_cast<size_t>(size);
    void* raw = clear ? std::calloc(1, total) : std::malloc(total);
    if (!raw) {
        tMemError = kErrMemFull;
        return nullptr;
    }
    PtrHeader* hdr = static_cast<PtrHeader*>(raw);
    hdr->size = size;
    hdr->magic = kPtrMagic;
    Ptr p = reinterpret_cast<Ptr>(hdr + 1);
    ptrRegistry().Insert(keyOf(p), 1);  // every build: see PtrRegistry
    tMemError = kErrNone;
    return p;
}

Ptr NewPtr(Size size) {
    return makePtr(size, false);
}
Ptr NewPtrClear(Size size) {
    return makePtr(size, true);
}

void DisposePtr(Ptr p) {
    if (!p) {
        tMemError = kErrNone;
        return;
    }
    // Removing the block from the registry claims the disposal before its header is read:
    // a foreign block, or a second disposal racing this one, is refused without touching it.
    if (!ptrRegistry().Erase(keyOf(p))) {
        if constexpr (kChecked) reportBadBlock("DisposePtr", p, "pointer");
        tMemError = kErrMemWZ;
        return;
    }
    PtrHeader* hdr = reinterpret_cast<PtrHeader*>(p) - 1;
    hdr->magic = kDeadMagic;
    std::free(hdr);
    tMemError = kErrNone;
}

Size GetPtrSize(Ptr p) {
    PtrHeader* hdr = headerOf(p, "GetPtrSize");
    if (!hdr) return 0;
    tMemError = kErrNone;
    return hdr->size;
}

void SetPtrSize(Ptr p, Size newSize) {
    PtrHeader* hdr = headerOf(p, "SetPtrSize");
    if (!hdr) return;
    if (newSize < 0) {
        tMemError = kErrParam;
        return;
    }
    // A pointer block never moves; it can only shrink in place.
    if (newSize > hdr->size) {
        tMemError = kErrMemFull;
        return;
    }
    hdr->size = newSize;
    tMemError = kErrNone;
}

bool IsValidPtr(Ptr p) {
    return p && ptrRegistry().Contains(keyOf(p));
}

void* VYMallocWithError(size_t size, VYStatus* err) {
    void* p = std::malloc(size ? size : 1);
    if (err) *err = p ? kErrNone : kErrMemFull;
    return p;
}

void* VYCallocWithError(size_t count, size_t size, VYStatus* err) {
    if (size && count > SIZE_MAX / size) {
        if (err) *err = kErrMemFull;
        return nullptr;
    }
    void* p = std::calloc(count ? count : 1, size ? size : 1);
    if (err) *err = p ? kErrNone : kErrMemFull;
    return p;
}

Size TempFreeMem() {
    const Size v = gTestTempFree.load(std::memory_order_relaxed);
    tMemError = kErrNone;
    return v >= 0 ? v : kDefaultTempFree;
}

Size MaxBlock() {
    const Size v = gTestMaxBlock.load(std::memory_order_relaxed);
    tMemError = kErrNone;
    return v >= 0 ? v : kDefaultPurgeSpace;
}

Size TempMaxMem(Size* grow) {
    if (grow) *grow = 0;
    const Size v = gTestTempMaxMem.load(std::memory_order_relaxed);
    tMemError = kErrNone;
    return v >= 0 ? v : kDefaultTempFree;
}

void VYSetMemoryTestLargestBlocks(Size heapBlock, Size tempBlock) {
    gTestMaxBlock.store(heapBlock, std::memory_order_relaxed);
    gTestTempMaxMem.store(tempBlock, std::memory_order_relaxed);
}

Size FreeMem() {
    return TempFreeMem();
}

void TempHLock(Handle h, VYStatus* err) {
    HLock(h);
    if (err) *err = tMemError;
}

void TempHUnlock(Handle h, VYStatus* err) {
    HUnlock(h);
    if (err) *err = tMemError;
}

void PurgeSpace(Size* total, Size* contiguous) {
    const Size t = gTestPurgeTotal.load(std::memory_order_relaxed);
    const Size c = gTestPurgeContiguous.load(std::memory_order_relaxed);
    if (total) *total = t >= 0 ? t : kDefaultPurgeSpace;
    if (contiguous) *contiguous = c >= 0 ? c : kDefaultPurgeSpace;
    tMemError = kErrNone;
}

void VYSetMemoryTestAnswers(Size tempFree, Size purgeTotal, Size purgeContiguous) {
    gTestTempFree.store(tempFree, std::memory_order_relaxed);
    gTestPurgeTotal.store(purgeTotal, std::memory_order_relaxed);
    gTestPurgeContiguous.store(purgeContiguous, std::memory_order_relaxed);
}

void VYSetMemoryTestFailAbove(Size heapLimit, Size tempLimit) {
    gFailHeapAbove.store(std::max<Size>(heapLimit, 0), std::memory_order_relaxed);
    gFailTempAbove.store(std::max<Size>(tempLimit, 0), std::memory_order_relaxed);
}

void VYSetMemoryTestFailBlock(long nth, bool andAfter) {
    tFailBlock = nth > 0 ? nth : 0;
    tFailAfter = andAfter;
    tBlocksAsked = 0;
}

long VYMemoryTestBlocksAsked() {
    return tBlocksAsked;
}

void VYSetMemoryTestPurgeOnMark(bool on) {
    gPurgeOnMark.store(on, std::memory_order_relaxed);
}

void VYPurgeMemoryNow() {
    HandleTable& t = handleTable();
    std::lock_guard<std::mutex> g(t.growLock);
    const unsigned n = t.chunkCount.load(std::memory_order_acquire);
    for (unsigned k = 0; k < n; ++k) {
        const uint32_t used = k + 1 == n ? t.usedInLast : chunkSlots(k);
        for (uint32_t i = 0; i < used; ++i) {
            HandleSlot* s = &t.chunks[k][i];
            if (!liveFlag(s).load(std::memory_order_acquire)) continue;
            HandleRecord* rec = &s->record;
            if (!(rec->flags & kHandlePurgeableBit) || isLocked(rec) || !rec->master) continue;
            std::free(rec->master);
            rec->master = nullptr;
            rec->size = 0;
            rec->capacity = 0;
        }
    }
}

void VYResetMemoryTestHooks() {
    VYSetMemoryTestAnswers(-1, -1, -1);
    VYSetMemoryTestLargestBlocks(-1, -1);
    VYSetMemoryTestFailAbove(0, 0);
    VYSetMemoryTestFailBlock(0, false);
    VYSetMemoryTestPurgeOnMark(false);
}

size_t LiveHandleCount() {
    int64_t n = 0;
    for (const SlotShard& s : handleTable().shards)
        n += s.live.load(std::memory_order_relaxed);
    return static_cast<size_t>(n);
}
size_t LivePtrCount() {
    return ptrRegistry().Count();
}
