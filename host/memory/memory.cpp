#include "host/memory/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "host/core/status.h"

namespace {

constexpr uint32_t kHandleMagic = 0x48444C45;           // 'HDLE'
constexpr uint32_t kDeadMagic = 0x44454144;             // 'DEAD'
constexpr uint32_t kPtrMagic = 0x50545242;              // 'PTRB'
constexpr Size kMaxBlock = static_cast<Size>(1) << 40;  // refuse absurd requests outright

// The master pointer must come first: a Handle is the address of this record.
struct HandleRecord {
    char* master;
    Size size;
    Size capacity;
    uint32_t magic;
    uint8_t flags;       // kHandle*Bit values set by HLock, HPurge, HSetRBit
    uint32_t lockCount;  // VYHLock nesting
};
static_assert(offsetof(HandleRecord, master) == 0);

struct alignas(16) PtrHeader {
    Size size;
    uint32_t magic;
};

thread_local OSErr tMemError = noErr;
std::atomic<size_t> gLiveHandles{0};
std::atomic<size_t> gLivePtrs{0};

#if defined(VISTREL_CHECKED_HANDLES)
constexpr bool kChecked = true;
#else
constexpr bool kChecked = false;
#endif

// Every live block is registered, so IsValidHandle and IsValidPtr recognise a stale or
// foreign address without reading through it (data handlers check addresses that
// arrive inside data references this way). Only the checked build also looks every
// other call's block up, and stops on a bad one.
struct Registry {
    std::mutex lock;
    std::unordered_set<const void*> handles;
    std::unordered_set<const void*> ptrs;
};
Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: blocks may outlive static destructors
    return *r;
}

[[noreturn]] void reportBadBlock(const char* call, const void* block, const char* kind) {
    std::fprintf(stderr, "memory manager: %s called with a disposed or foreign %s %p\n", call, kind, block);
    std::abort();
}

HandleRecord* recordOf(Handle h, const char* call) {
    if (!h) {
        tMemError = kErrNilHandle;
        return nullptr;
    }
    if constexpr (kChecked) {
        Registry& r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        if (!r.handles.count(h)) reportBadBlock(call, h, "handle");
    }
    HandleRecord* rec = reinterpret_cast<HandleRecord*>(h);
    if (rec->magic != kHandleMagic) {
        tMemError = kErrMemWZ;
        return nullptr;
    }
    return rec;
}

PtrHeader* headerOf(Ptr p, const char* call) {
    if (!p) {
        tMemError = kErrNilHandle;
        return nullptr;
    }
    if constexpr (kChecked) {
        Registry& r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        if (!r.ptrs.count(p)) reportBadBlock(call, p, "pointer");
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
    return (rec->flags & kHandleLockedBit) || rec->lockCount > 0;
}

Handle makeHandle(Size size, bool clear, bool withBlock) {
    if (size < 0 || size > kMaxBlock) {
        tMemError = size < 0 ? kErrParam : kErrMemFull;
        return nullptr;
    }
    HandleRecord* rec = new (std::nothrow) HandleRecord{};
    if (!rec) {
        tMemError = kErrMemFull;
        return nullptr;
    }
    if (withBlock) {
        const Size cap = std::max<Size>(size, 1);
        rec->master = static_cast<char*>(clear ? std::calloc(1, static_cast<size_t>(cap))
                                               : std::malloc(static_cast<size_t>(cap)));
        if (!rec->master) {
            delete rec;
            tMemError = kErrMemFull;
            return nullptr;
        }
        adviseLargeBlock(rec->master, cap);
        rec->size = size;
        rec->capacity = cap;
    }
    rec->magic = kHandleMagic;
    Handle h = &rec->master;
    {  // every build: see Registry
        Registry& r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        r.handles.insert(h);
    }
    gLiveHandles.fetch_add(1, std::memory_order_relaxed);
    tMemError = noErr;
    return h;
}

// Gives the record a block of at least `size` bytes, moving it only when unlocked.
bool resizeBlock(HandleRecord* rec, Size size) {
    if (size < 0 || size > kMaxBlock) {
        tMemError = size < 0 ? kErrParam : kErrMemFull;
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

OSErr MemError() {
    return tMemError;
}
void SetMemError(OSErr err) {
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

Handle VYTempNewHandle(Size size, OSErr* err) {
    Handle h = makeHandle(size, false, true);
    if (err) *err = tMemError;
    return h;
}

void DisposeHandle(Handle h) {
    if (!h) {
        tMemError = noErr;
        return;
    }
    HandleRecord* rec = recordOf(h, "DisposeHandle");
    if (!rec) return;
    {  // every build: see Registry
        Registry& r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        r.handles.erase(h);
    }
    std::free(rec->master);
    rec->master = nullptr;
    rec->magic = kDeadMagic;
    delete rec;
    gLiveHandles.fetch_sub(1, std::memory_order_relaxed);
    tMemError = noErr;
}

Size GetHandleSize(Handle h) {
    HandleRecord* rec = recordOf(h, "GetHandleSize");
    if (!rec) return 0;
    if (!rec->master) {
        tMemError = kErrNilHandle;
        return 0;
    }
    tMemError = noErr;
    return rec->size;
}

void SetHandleSize(Handle h, Size newSize) {
    (void)VYSetHandleSize(h, newSize);
}

OSErr VYSetHandleSize(Handle h, Size newSize) {
    HandleRecord* rec = recordOf(h, "SetHandleSize");
    if (!rec) return tMemError;
    // An emptied handle gets a new block here rather than failing: callers
    // that empty a handle and size it again expect that to work.
    if (!resizeBlock(rec, newSize)) return tMemError;
    tMemError = noErr;
    return noErr;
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
    tMemError = noErr;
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
    tMemError = noErr;
}

bool IsValidHandle(Handle h) {
    if (!h) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    return r.handles.count(h) != 0;
}

void HLock(Handle h) {
    if (HandleRecord* rec = recordOf(h, "HLock")) {
        rec->flags |= kHandleLockedBit;
        tMemError = noErr;
    }
}
void HUnlock(Handle h) {
    if (HandleRecord* rec = recordOf(h, "HUnlock")) {
        rec->flags &= static_cast<uint8_t>(~kHandleLockedBit);
        rec->lockCount = 0;
        tMemError = noErr;
    }
}
void VYHLock(Handle h) {
    if (HandleRecord* rec = recordOf(h, "VYHLock")) {
        ++rec->lockCount;
        tMemError = noErr;
    }
}
void VYHUnlock(Handle h) {
    if (HandleRecord* rec = recordOf(h, "VYHUnlock")) {
        if (rec->lockCount > 0) --rec->lockCount;
        tMemError = noErr;
    }
}
SInt8 HGetState(Handle h) {
    HandleRecord* rec = recordOf(h, "HGetState");
    if (!rec) return 0;
    tMemError = noErr;
    uint8_t state = rec->flags;
    if (rec->lockCount > 0) state |= static_cast<uint8_t>(kHandleLockedBit);
    return static_cast<SInt8>(state);
}
void HSetState(Handle h, SInt8 state) {
    if (HandleRecord* rec = recordOf(h, "HSetState")) {
        rec->flags = static_cast<uint8_t>(state) &
                     static_cast<uint8_t>(kHandleLockedBit | kHandlePurgeableBit | kHandleResourceBit);
        if (!(rec->flags & kHandleLockedBit)) rec->lockCount = 0;
        tMemError = noErr;
    }
}
void HPurge(Handle h) {
    if (HandleRecord* rec = recordOf(h, "HPurge")) {
        rec->flags |= kHandlePurgeableBit;
        tMemError = noErr;
    }
}
void HNoPurge(Handle h) {
    if (HandleRecord* rec = recordOf(h, "HNoPurge")) {
        rec->flags &= static_cast<uint8_t>(~kHandlePurgeableBit);
        tMemError = noErr;
    }
}
void HSetRBit(Handle h) {
    if (HandleRecord* rec = recordOf(h, "HSetRBit")) {
        rec->flags |= kHandleResourceBit;
        tMemError = noErr;
    }
}
void HClrRBit(Handle h) {
    if (HandleRecord* rec = recordOf(h, "HClrRBit")) {
        rec->flags &= static_cast<uint8_t>(~kHandleResourceBit);
        tMemError = noErr;
    }
}
void MoveHHi(Handle h) {
    if (recordOf(h, "MoveHHi")) tMemError = noErr;
}
void HLockHi(Handle h) {
    HLock(h);
}

OSErr VYrHandToHand(Handle src, Handle* copy) {
    if (!copy) return tMemError = kErrParam;
    *copy = nullptr;
    HandleRecord* rec = recordOf(src, "VYrHandToHand");
    if (!rec) return tMemError;
    if (!rec->master) return tMemError = kErrNilHandle;
    Handle h = NewHandle(rec->size);
    if (!h) return tMemError;
    if (rec->size) std::memcpy(*h, rec->master, static_cast<size_t>(rec->size));
    *copy = h;
    return tMemError = noErr;
}

OSErr HandToHand(Handle* h) {
    if (!h) return tMemError = kErrParam;
    Handle copy = nullptr;
    OSErr err = VYrHandToHand(*h, &copy);
    if (err == noErr) *h = copy;
    return err;
}

OSErr PtrToHand(const void* src, Handle* dst, Size size) {
    if (!dst || size < 0 || (size > 0 && !src)) return tMemError = kErrParam;
    *dst = NewHandle(size);
    if (!*dst) return tMemError;
    if (size) std::memcpy(**dst, src, static_cast<size_t>(size));
    return tMemError = noErr;
}

OSErr PtrToXHand(const void* src, Handle dst, Size size) {
    if (size < 0 || (size > 0 && !src)) return tMemError = kErrParam;
    HandleRecord* rec = recordOf(dst, "PtrToXHand");
    if (!rec) return tMemError;
    if (!resizeBlock(rec, size)) return tMemError;
    if (size) std::memmove(rec->master, src, static_cast<size_t>(size));
    return tMemError = noErr;
}

OSErr PtrAndHand(const void* src, Handle dst, Size size) {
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
    return tMemError = noErr;
}

OSErr HandAndHand(Handle src, Handle dst) {
    HandleRecord* s = recordOf(src, "HandAndHand");
    if (!s) return tMemError;
    if (!s->master) return tMemError = kErrNilHandle;
    return PtrAndHand(s->master, dst, s->size);
}

bool EqualHandles(Handle a, Handle b) {
    HandleRecord* ra = recordOf(a, "EqualHandles");
    HandleRecord* rb = recordOf(b, "EqualHandles");
    if (!ra || !rb) return false;
    tMemError = noErr;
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
    if (size < 0 || size > kMaxBlock) {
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
    {  // every build: see Registry
        Registry& r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        r.ptrs.insert(p);
    }
    gLivePtrs.fetch_add(1, std::memory_order_relaxed);
    tMemError = noErr;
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
        tMemError = noErr;
        return;
    }
    PtrHeader* hdr = headerOf(p, "DisposePtr");
    if (!hdr) return;
    {  // every build: see Registry
        Registry& r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        r.ptrs.erase(p);
    }
    hdr->magic = kDeadMagic;
    std::free(hdr);
    gLivePtrs.fetch_sub(1, std::memory_order_relaxed);
    tMemError = noErr;
}

Size GetPtrSize(Ptr p) {
    PtrHeader* hdr = headerOf(p, "GetPtrSize");
    if (!hdr) return 0;
    tMemError = noErr;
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
    tMemError = noErr;
}

bool IsValidPtr(Ptr p) {
    if (!p) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    return r.ptrs.count(p) != 0;
}

void* VYMallocWithError(size_t size, OSErr* err) {
    void* p = std::malloc(size ? size : 1);
    if (err) *err = p ? noErr : kErrMemFull;
    return p;
}

void* VYCallocWithError(size_t count, size_t size, OSErr* err) {
    if (size && count > SIZE_MAX / size) {
        if (err) *err = kErrMemFull;
        return nullptr;
    }
    void* p = std::calloc(count ? count : 1, size ? size : 1);
    if (err) *err = p ? noErr : kErrMemFull;
    return p;
}

size_t LiveHandleCount() {
    return gLiveHandles.load(std::memory_order_relaxed);
}
size_t LivePtrCount() {
    return gLivePtrs.load(std::memory_order_relaxed);
}
