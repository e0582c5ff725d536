/*
 * Builds, walks and edits a tree of atoms stored as one flat block of big-endian bytes in a
 * handle, an atom being named by its byte offset. Calls turn an offset into a checked header with
 * Locate, which walks down from the root, and scan children with ForEachChild. Edits locate the
 * atom together with its ancestors, check the request, open or close a gap, and then patch sizes
 * and child counts. Reads may be answered from a per-thread cache, which edits invalidate through
 * a shared change counter. Offsets of atoms behind an edit shift, so callers must find them again.
 */
#include "host/atoms/atom_container.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "host/atoms/atom_cursor.h"
#include "host/atoms/atom_test_hooks.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kRootType = kAtomContainerRootType;
constexpr VYAtomID kRootID = 1;
constexpr uint32_t kMaxContainerSize = INT32_MAX;  // atoms are named by signed 32-bit offsets

// A header decoded into host order. It is a plain copy, so it survives a move of the handle's
// block, but it goes stale once an edit changes the atom or shifts it. Size counts the header as
// well as the content, and no child count means a leaf, which holds either data or nothing.
struct Hdr {
    uint32_t off = 0;
    uint32_t size = 0;
    OSType type = 0;
    VYAtomID id = 0;
    uint16_t childCount = 0;

    uint32_t End() const { return off + size; }
    uint32_t DataOffset() const { return off + kContainerAtomHeaderSize; }
    uint32_t DataSize() const { return size - kContainerAtomHeaderSize; }
    bool Leaf() const { return childCount == 0; }
};

// The chain from the root down to (not including) a located atom.
struct Path {
    // The root comes first and the direct parent last. Locate stores one offset per level and
    // gives up once the depth passes kMaxAtomDepth, so it writes at most kMaxAtomDepth + 1
    // entries.
    uint32_t off[kMaxAtomDepth + 2];
    unsigned n = 0;
};

// The pointer is read from the handle at each use, because a resize may move the block. Do not
// keep the result across OpenGap or CloseGap.
uint8_t* Bytes(VYAtomContainer c) {
    return reinterpret_cast<uint8_t*>(*c);
}

// The lower bound leaves room for the container header and a root header, and the upper bound lets
// the size be held in 32 bits.
VYStatus HandleBytes(VYAtomContainer c, uint32_t* total) {
    if (!c || !*c) return kErrNilHandle;
    const Size s = GetHandleSize(c);
    if (s < static_cast<Size>(kAtomContainerHeaderSize + kContainerAtomHeaderSize) ||
        s > static_cast<Size>(kMaxContainerSize))
        return kErrMalformedAtom;
    *total = static_cast<uint32_t>(s);
    return kErrNone;
}

VYStatus ReadHdr(VYAtomContainer c, uint32_t off, uint32_t limit, Hdr* out) {
    // Testing off against limit first keeps the unsigned subtraction from wrapping.
    if (off > limit || limit - off < kContainerAtomHeaderSize) return kErrMalformedAtom;
    const uint8_t* p = Bytes(c) + off;
    Hdr h;
    h.off = off;
    h.size = LoadBE32(p);
    h.type = LoadBE32(p + 4);
    h.id = LoadBES32(p + 8);
    h.childCount = LoadBE16(p + 14);
    // The atom must lie wholly inside its parent: with off 30 and limit 100, a size of 70 is
    // accepted and 71 refused. The lower bound also guarantees that a walk from sibling to sibling
    // moves forward, so a zero size cannot make it loop.
    if (h.size < kContainerAtomHeaderSize || h.size > limit - off) return kErrMalformedAtom;
    *out = h;
    return kErrNone;
}

VYStatus Root(VYAtomContainer c, Hdr* out) {
    uint32_t total;
    if (VYStatus err = HandleBytes(c, &total)) return err;
    if (VYStatus err = ReadHdr(c, kAtomContainerHeaderSize, total, out)) return err;
    // The root has to fill the handle to its last byte, which lets callers use its end as the
    // total size.
    if (out->End() != total) return kErrMalformedAtom;
    return kErrNone;
}

// Calls f(child) for each child in order until it returns false. A walk that runs to the end
// also checks that the children fill the parent exactly and match its child count.
template <class F>
VYStatus ForEachChild(VYAtomContainer c, const Hdr& parent, F&& f) {
    // The content of a leaf is data, so it must not be read as headers.
    if (parent.Leaf()) return kErrNone;
    uint32_t pos = parent.DataOffset();
    uint32_t seen = 0;
    while (pos < parent.End()) {
        Hdr ch;
        if (VYStatus err = ReadHdr(c, pos, parent.End(), &ch)) return err;
        ++seen;
        // An early stop is a success and skips the count check below, since the remaining siblings
        // have not been read.
        if (!f(ch)) return kErrNone;
        pos = ch.End();
    }
    return seen == parent.childCount ? kErrNone : kErrMalformedAtom;
}

// Atoms located lately on this thread. Callers find the children of the same few parents again and
// again (a wired expression reads its target's designators one find at a time), and each walk from
// the root reads every earlier sibling on the way down. An entry holds for one state of one
// container: the handle, the address and size of its bytes, and the count of changes this file has
// made to any container since (each change counts before and after it is made). On every use the
// headers of the atom and of each ancestor are compared with the bytes now there, so bytes rewritten
// behind this file's back (a handle reused or refilled) are seen as well; what leaf data holds never
// matters, as no walk looks inside a leaf.
std::atomic<uint64_t> gChanges{0};

// The calls left before the one VYSetAtomTestFailingCall makes fail (0: none fails).
std::atomic<int> gFailingCall{0};
// Counts down once per call and returns true on the step from 1 to 0: with a count of 3, two calls
// pass and the third fails, after which the counter rests at 0. The compare and exchange lets
// exactly one thread take each step.
bool FailedByTest() {
    int n = gFailingCall.load(std::memory_order_relaxed);
    while (n > 0) {
        if (gFailingCall.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return n == 1;
    }
    return false;
}
void Changed() {
    gChanges.fetch_add(1, std::memory_order_relaxed);
}
// Placed at the top of a function, it covers each return path, refusals included. If the count is
// 4 before an edit, it is 5 during it and 6 after, so cache entries stored before or during the
// edit no longer match.
struct ChangeScope {
    ChangeScope() { Changed(); }
    ~ChangeScope() { Changed(); }
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;
};

constexpr unsigned kCachedDepth = 8;  // deeper atoms are walked each time
constexpr unsigned kCacheEntries = 8;
// An unused entry has atom 0. Locate answers the root before it consults the cache, so such an
// entry can never match a lookup.
struct CachedAtom {
    VYAtomContainer container = nullptr;
    const void* bytes = nullptr;
    uint32_t total = 0;
    uint64_t changes = 0;
    VYAtom atom = 0;
    Hdr hdr;
    // The number of ancestors used in the arrays below. The chain that Locate hands over starts
    // with the root itself, so a direct child of the root has depth 1.
    unsigned depth = 0;                               // ancestors below the root
    uint32_t ancestor[kCachedDepth] = {};             // their offsets, the root's parent first
    // The first 16 bytes of a header take in the size, type, ID and child count, which is all that
    // a walk depends on. The extra slot is for the atom itself.
    uint8_t heads[kCachedDepth + 1][16] = {};         // their header bytes, then the atom's
};
struct LocateCache {
    CachedAtom entry[kCacheEntries];
    unsigned next = 0;
};
// One cache per thread means entries need no lock; only the change counter is shared.
thread_local LocateCache tLocated;

// The range is tested before the compare, so an offset past the present end is a mismatch and not
// a read outside the block.
bool SameHead(VYAtomContainer c, uint32_t off, uint32_t total, const uint8_t head[16]) {
    return off <= total && total - off >= 16 && std::memcmp(Bytes(c) + off, head, 16) == 0;
}

const CachedAtom* CachedLocate(VYAtomContainer c, VYAtom atom, uint32_t total) {
    const uint64_t changes = gChanges.load(std::memory_order_relaxed);
    for (const CachedAtom& e : tLocated.entry) {
        // The cheap fields are compared first. A handle whose block has moved, or that was
        // resized, misses here without its headers being touched.
        if (e.atom != atom || e.container != c || e.bytes != *c || e.total != total || e.changes != changes)
            continue;
        for (unsigned i = 0; i < e.depth; ++i)
            if (!SameHead(c, e.ancestor[i], total, e.heads[i])) return nullptr;
        // A mismatch is only a miss: Locate then walks from the root and reports what is really
        // there.
        return SameHead(c, e.hdr.off, total, e.heads[e.depth]) ? &e : nullptr;
    }
    return nullptr;
}

void RememberLocated(VYAtomContainer c, VYAtom atom, uint32_t total, const Hdr& hdr, const uint32_t* chain,
                     unsigned depth) {
    // Locate goes on counting levels after its chain array is full, so a depth above the limit
    // means that the chain is incomplete and must not be stored.
    if (depth > kCachedDepth) return;
    // Slots are reused in turn, so the ninth atom remembered replaces the first.
    CachedAtom& e = tLocated.entry[tLocated.next++ % kCacheEntries];
    e.container = c;
    e.bytes = *c;
    e.total = total;
    e.changes = gChanges.load(std::memory_order_relaxed);
    e.atom = atom;
    e.hdr = hdr;
    e.depth = depth;
    for (unsigned i = 0; i < depth; ++i) {
        e.ancestor[i] = chain[i];
        std::memcpy(e.heads[i], Bytes(c) + chain[i], 16);
    }
    std::memcpy(e.heads[depth], Bytes(c) + hdr.off, 16);
}

// Finds the atom at offset atom (0: the root), with the chain of its ancestors.
VYStatus Locate(VYAtomContainer c, VYAtom atom, Hdr* out, Path* path) {
    Hdr cur;
    // The root is checked on each call, cached or not, so a null handle or a wrong total size is
    // reported before anything else.
    if (VYStatus err = Root(c, &cur)) return err;
    // With the root as target the path stays empty, and a later AddToAncestors then has nothing to
    // patch.
    if (path) path->n = 0;
    if (atom == kParentAtomIsContainer) {
        *out = cur;
        return kErrNone;
    }
    if (atom < 0) return kErrAtomNotFound;
    const uint32_t total = cur.End();
    // Only reads are answered from the cache; a caller that asks for the path is about to change
    // the container.
    if (!path) {
        if (const CachedAtom* hit = CachedLocate(c, atom, total)) {
            *out = hit->hdr;
            return kErrNone;
        }
    }
    uint32_t chain[kCachedDepth];
    unsigned chainLength = 0;
    const uint32_t target = static_cast<uint32_t>(atom);
    for (unsigned depth = 0;; ++depth) {
        // Bounds the descent, and with it the writes to path->off, when the bytes nest deeper than
        // allowed.
        if (depth > kMaxAtomDepth) return kErrMalformedAtom;
        if (path) path->off[path->n++] = cur.off;
        if (chainLength < kCachedDepth) chain[chainLength] = cur.off;
        ++chainLength;
        bool found = false, descend = false;
        Hdr next;
        VYStatus err = ForEachChild(c, cur, [&](const Hdr& ch) {
            // Only an offset that is exactly the start of an atom counts as found. For a root
            // child spanning 40 to 100, target 40 is that child, while target 60 lies inside it
            // and leads one level down.
            if (ch.off == target) {
                found = true;
                next = ch;
                return false;
            }
            if (ch.off < target && target < ch.End()) {
                // A target inside a leaf points into its data, so the search ends there as not
                // found.
                descend = !ch.Leaf();
                next = ch;
                return false;
            }
            return ch.off < target;  // children are in order: past the target, stop
        });
        if (err) return err;
        if (found) {
            *out = next;
            if (!path) RememberLocated(c, atom, total, next, chain, chainLength);
            return kErrNone;
        }
        if (!descend) return kErrAtomNotFound;
        cur = next;
    }
}

// Writes a complete 20-byte header, with the two fields that ReadHdr does not decode set to zero.
void StoreHdr(VYAtomContainer c, uint32_t off, uint32_t size, OSType type, VYAtomID id, uint16_t childCount) {
    uint8_t* p = Bytes(c) + off;
    StoreBE32(p, size);
    StoreBE32(p + 4, type);
    StoreBES32(p + 8, id);
    StoreBE16(p + 12, 0);
    StoreBE16(p + 14, childCount);
    StoreBE32(p + 16, 0);
}

// The sum is formed in 64 bits so that a negative delta works on the unsigned size. Callers keep
// the result in range: growth has already passed the limit in OpenGap, and shrinking takes off no
// more than was there.
void AddToSize(VYAtomContainer c, uint32_t off, int64_t delta) {
    uint8_t* p = Bytes(c) + off;
    StoreBE32(p, static_cast<uint32_t>(static_cast<int64_t>(LoadBE32(p)) + delta));
}
// The count is 16 bits wide and would wrap silently, so the inserting calls refuse a total above
// UINT16_MAX before they get here.
void AddToChildCount(VYAtomContainer c, uint32_t off, int delta) {
    uint8_t* p = Bytes(c) + off + 14;
    StoreBE16(p, static_cast<uint16_t>(LoadBE16(p) + delta));
}
void AddToAncestors(VYAtomContainer c, const Path& path, int64_t delta) {
    for (unsigned i = 0; i < path.n; ++i)
        AddToSize(c, path.off[i], delta);
}

// Opens a gap of n bytes at offset at, moving the bytes after it up.
VYStatus OpenGap(VYAtomContainer c, uint32_t total, uint32_t at, uint32_t n) {
    // Written as a subtraction because total + n could exceed 32 bits. It relies on total having
    // come from HandleBytes, which caps it.
    if (n > kMaxContainerSize - total) return kErrMemFull;
    // The handle must grow before the tail moves up into the new space. If the resize fails, no
    // byte has been moved and no size patched.
    if (VYStatus err = VYSetHandleSize(c, static_cast<Size>(total + n))) return err;
    std::memmove(Bytes(c) + at + n, Bytes(c) + at, total - at);
    return kErrNone;
}
// Removes n bytes at offset at.
VYStatus CloseGap(VYAtomContainer c, uint32_t total, uint32_t at, uint32_t n) {
    // Here the move comes first, since shrinking the handle first would cut off the tail that is
    // still needed.
    std::memmove(Bytes(c) + at, Bytes(c) + at + n, total - at - n);
    return VYSetHandleSize(c, static_cast<Size>(total - n));
}

// Resizes the content of atom a (data or children) to newSize bytes and stores bytes there;
// patches a's size and its ancestors' sizes.
VYStatus ReplaceContent(VYAtomContainer c, const Hdr& a, const Path& path, const uint8_t* bytes,
                     uint32_t newSize) {
    uint32_t total;
    if (VYStatus err = HandleBytes(c, &total)) return err;
    const uint32_t oldSize = a.DataSize();
    if (newSize > oldSize) {
        if (VYStatus err = OpenGap(c, total, a.End(), newSize - oldSize)) return err;
    } else if (newSize < oldSize) {
        if (VYStatus err = CloseGap(c, total, a.DataOffset() + newSize, oldSize - newSize)) return err;
    }
    if (newSize) {
        if (bytes)
            std::memcpy(Bytes(c) + a.DataOffset(), bytes, newSize);
        else
            std::memset(Bytes(c) + a.DataOffset(), 0, newSize);
    }
    const int64_t delta = static_cast<int64_t>(newSize) - static_cast<int64_t>(oldSize);
    AddToSize(c, a.off, delta);
    AddToAncestors(c, path, delta);
    return kErrNone;
}

// Checks the structure of a whole subtree by recursion, with the depth limit also bounding the
// stack. A failure deeper down stops the walk early, which ForEachChild reports as success, so the
// inner status has to be looked at first.
VYStatus ValidateAtom(VYAtomContainer c, const Hdr& a, unsigned depth) {
    if (depth > kMaxAtomDepth) return kErrMalformedAtom;
    VYStatus inner = kErrNone;
    VYStatus err = ForEachChild(c, a, [&](const Hdr& ch) {
        inner = ValidateAtom(c, ch, depth + 1);
        return inner == kErrNone;
    });
    return inner ? inner : err;
}

// Lays out the container header, one root atom and the given content. The content is copied as it
// stands, so childCount must agree with the atoms in it. The out pointer is null on each failure.
VYStatus NewContainerWithContent(const uint8_t* content, uint32_t contentSize, uint16_t childCount,
                              VYAtomContainer* out) {
    const ChangeScope change;
    *out = nullptr;
    // The headers are taken off the limit before comparing, so the sum below cannot overflow.
    if (contentSize > kMaxContainerSize - kAtomContainerHeaderSize - kContainerAtomHeaderSize)
        return kErrMemFull;
    const uint32_t total = kAtomContainerHeaderSize + kContainerAtomHeaderSize + contentSize;
    Handle h = NewHandleClear(static_cast<Size>(total));
    if (!h) return MemErrorOr(kErrMemFull);
    StoreHdr(h, kAtomContainerHeaderSize, kContainerAtomHeaderSize + contentSize, kRootType, kRootID,
             childCount);
    if (contentSize)
        std::memcpy(*h + kAtomContainerHeaderSize + kContainerAtomHeaderSize, content, contentSize);
    *out = h;
    return kErrNone;
}

// Content bytes (data or children) of an atom, copied out so that the source may be the
// container being changed.
VYStatus CopyContent(VYAtomContainer c, const Hdr& a, std::vector<uint8_t>* out) {
    try {
        out->assign(Bytes(c) + a.DataOffset(), Bytes(c) + a.End());
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

}  // namespace

VYStatus VYNewAtomContainer(VYAtomContainer* container) {
    if (!container) return kErrParam;
    return NewContainerWithContent(nullptr, 0, 0, container);
}

VYStatus VYDisposeAtomContainer(VYAtomContainer container) {
    const ChangeScope change;
    if (!container) return kErrNone;
    DisposeHandle(container);
    return MemError();
}

VYStatus VYValidateAtomContainer(VYAtomContainer container) {
    Hdr root;
    if (VYStatus err = Root(container, &root)) return err;
    return ValidateAtom(container, root, 0);
}

// Validates the copy rather than the caller's bytes, and the copy is disposed when it is
// malformed, so the caller receives either a checked container or null.
VYStatus VYNewAtomContainerFromBytes(const void* bytes, size_t size, VYAtomContainer* container) {
    const ChangeScope change;
    if (!container || (!bytes && size)) return kErrParam;
    *container = nullptr;
    if (size > kMaxContainerSize) return kErrMalformedAtom;
    Handle h = nullptr;
    if (VYStatus err = PtrToHand(bytes, &h, static_cast<Size>(size))) return err;
    if (VYStatus err = VYValidateAtomContainer(h)) {
        DisposeHandle(h);
        return err;
    }
    *container = h;
    return kErrNone;
}

// The container reads the caller's bytes in place, so they have to stay valid and unchanged while
// it is in use. The editing calls test for a borrowed handle and answer kErrMemLocked.
VYStatus VYNewAtomContainerOverBytes(const void* bytes, size_t size, VYAtomContainer* container) {
    const ChangeScope change;
    if (!container || !bytes) return kErrParam;
    *container = nullptr;
    if (size > kMaxContainerSize) return kErrMalformedAtom;
    Handle h = VYNewBorrowedHandle(bytes, static_cast<Size>(size));
    if (!h) return MemError();
    if (VYStatus err = VYValidateAtomContainer(h)) {
        DisposeHandle(h);
        return err;
    }
    *container = h;
    return kErrNone;
}

VYStatus VYLockContainer(VYAtomContainer container) {
    if (!container) return kErrNilHandle;
    VYHLock(container);
    return MemError();
}

VYStatus VYUnlockContainer(VYAtomContainer container) {
    if (!container) return kErrNilHandle;
    VYHUnlock(container);
    return MemError();
}

VYStatus VYInsertChild(VYAtomContainer container, VYAtom parent, VYAtomType type, VYAtomID id, int16_t index,
                    int32_t dataSize, const void* data, VYAtom* newAtom) {
    const ChangeScope change;
    if (newAtom) *newAtom = 0;
    if (FailedByTest()) return kErrMemFull;
    if (VYIsBorrowedHandle(container)) return kErrMemLocked;  // read in place, never changed
    if (index < 0) return kErrNegativeAtomIndex;
    if (dataSize < 0) return kErrParam;
    Hdr p;
    Path path;
    if (VYStatus err = Locate(container, parent, &p, &path)) return err;
    // An atom holds either data or children. An empty leaf may become a parent, but one with data
    // may not, as its bytes would then be read as headers.
    if (p.Leaf() && p.DataSize() > 0) return kErrParam;  // holds data
    if (p.childCount == UINT16_MAX) return kErrParam;

    int32_t count = 0;
    VYAtomID maxID = 0;
    bool clash = false;
    // The default position is after the last child of any type. Index 0 keeps it, since count is
    // at least 1 when compared.
    uint32_t at = p.End();
    if (VYStatus err = ForEachChild(container, p, [&](const Hdr& ch) {
            if (ch.type != type) return true;
            ++count;
            if (ch.id == id) clash = true;
            if (ch.id > maxID) maxID = ch.id;
            // The index is a 1-based position among siblings of the same type. With two of them,
            // index 2 inserts before the second, index 3 appends to the parent, and index 4 is
            // refused below.
            if (count == index) at = ch.off;
            return true;
        }))
        return err;
    if (index > count + 1) return kErrParam;
    // ID 0 asks for a free one: siblings 1, 2 and 7 of the type give 8. As maxID starts at 0, the
    // first ID dealt is 1 even if the present ones are negative.
    if (id == 0) {
        if (maxID < INT32_MAX) {
            id = maxID + 1;
        } else {
            // Every ID up to the largest is not necessarily taken: look for the first free one.
            for (id = 1;; ++id) {
                bool used = false;
                VYStatus err = ForEachChild(container, p, [&](const Hdr& ch) {
                    used = ch.type == type && ch.id == id;
                    return !used;
                });
                if (err) return err;
                if (!used) break;
            }
        }
    } else if (clash) {
        return kErrSpriteIDInUse;
    }

    uint32_t total;
    if (VYStatus err = HandleBytes(container, &total)) return err;
    // Keeps n within 32 bits; OpenGap then checks n against the space left in this container.
    if (static_cast<uint32_t>(dataSize) > kMaxContainerSize - kContainerAtomHeaderSize) return kErrMemFull;
    const uint32_t n = kContainerAtomHeaderSize + static_cast<uint32_t>(dataSize);
    // Data taken from this very container would move with the gap: copy it out first.
    std::vector<uint8_t> own;
    const uint8_t* d = static_cast<const uint8_t*>(data);
    if (d && d >= Bytes(container) && d < Bytes(container) + total) {
        try {
            own.assign(d, d + dataSize);
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
        data = own.data();
    }
    // The checks above come before this point, so a refused call leaves the bytes as they were.
    if (VYStatus err = OpenGap(container, total, at, n)) return err;
    StoreHdr(container, at, n, type, id, 0);
    if (dataSize) {
        if (data)
            std::memcpy(Bytes(container) + at + kContainerAtomHeaderSize, data,
                        static_cast<size_t>(dataSize));
        else
            std::memset(Bytes(container) + at + kContainerAtomHeaderSize, 0, static_cast<size_t>(dataSize));
    }
    // The path stops short of the parent, which is therefore patched by itself. Its offset and
    // those of its ancestors lie in front of the gap and are still right.
    AddToSize(container, p.off, n);
    AddToChildCount(container, p.off, 1);
    AddToAncestors(container, path, n);
    if (newAtom) *newAtom = static_cast<VYAtom>(at);
    return kErrNone;
}

VYStatus VYInsertChildren(VYAtomContainer container, VYAtom parent, VYAtomContainer children) {
    const ChangeScope change;
    if (FailedByTest()) return kErrMemFull;
    if (VYIsBorrowedHandle(container)) return kErrMemLocked;  // read in place, never changed
    Hdr src;
    if (VYStatus err = Root(children, &src)) return err;
    if (VYStatus err = ValidateAtom(children, src, 0)) return err;
    std::vector<uint8_t> content;
    // The copy of the content is taken before the target is touched, so children may be the same
    // container as the target.
    if (VYStatus err = CopyContent(children, src, &content)) return err;
    // The keys of the new children, to check against each other and the present children.
    std::vector<std::pair<OSType, VYAtomID>> keys;
    try {
        VYStatus err = ForEachChild(children, src, [&](const Hdr& ch) {
            keys.emplace_back(ch.type, ch.id);
            return true;
        });
        if (err) return err;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }

    Hdr p;
    Path path;
    if (VYStatus err = Locate(container, parent, &p, &path)) return err;
    if (p.Leaf() && p.DataSize() > 0) return kErrParam;
    // The sum is taken in size_t, so it cannot wrap before it is compared.
    if (p.childCount + keys.size() > UINT16_MAX) return kErrParam;
    // ValidateAtom does not compare the IDs of siblings, so pairs of equal type and ID among the
    // new children are caught here.
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j)
            if (keys[i] == keys[j]) return kErrSpriteIDInUse;
    bool clash = false;
    if (VYStatus err = ForEachChild(container, p, [&](const Hdr& ch) {
            for (const auto& k : keys)
                clash = clash || (k.first == ch.type && k.second == ch.id);
            return !clash;
        }))
        return err;
    if (clash) return kErrSpriteIDInUse;
    if (content.empty()) return kErrNone;

    uint32_t total;
    if (VYStatus err = HandleBytes(container, &total)) return err;
    const uint32_t n = static_cast<uint32_t>(content.size());
    const uint32_t at = p.End();
    if (VYStatus err = OpenGap(container, total, at, n)) return err;
    // Headers hold sizes and no offsets, so whole subtrees can be copied in verbatim without
    // patching anything inside them.
    std::memcpy(Bytes(container) + at, content.data(), n);
    AddToSize(container, p.off, n);
    AddToChildCount(container, p.off, static_cast<int>(keys.size()));
    AddToAncestors(container, path, n);
    return kErrNone;
}

VYStatus VYRemoveAtom(VYAtomContainer container, VYAtom atom) {
    const ChangeScope change;
    if (VYIsBorrowedHandle(container)) return kErrMemLocked;  // read in place, never changed
    if (atom == kParentAtomIsContainer) return kErrParam;
    Hdr a;
    Path path;
    if (VYStatus err = Locate(container, atom, &a, &path)) return err;
    uint32_t total;
    if (VYStatus err = HandleBytes(container, &total)) return err;
    const uint32_t n = a.size;
    if (VYStatus err = CloseGap(container, total, a.off, n)) return err;
    // The last offset in the path is the direct parent. There is always one, because the root was
    // refused above. The parent's size is covered by AddToAncestors, unlike in an insert, where
    // the parent is not part of the path.
    AddToChildCount(container, path.off[path.n - 1], -1);
    AddToAncestors(container, path, -static_cast<int64_t>(n));
    return kErrNone;
}

// Replaces the content and child count of the target atom, while its type, ID and place among its
// siblings stay. The content is copied before the target is located and changed, so both atoms may
// be in one container.
VYStatus VYReplaceAtom(VYAtomContainer target, VYAtom targetAtom, VYAtomContainer replacement,
                    VYAtom replacementAtom) {
    const ChangeScope change;
    if (VYIsBorrowedHandle(target)) return kErrMemLocked;
    Hdr r;
    if (VYStatus err = Locate(replacement, replacementAtom, &r, nullptr)) return err;
    if (VYStatus err = ValidateAtom(replacement, r, 0)) return err;
    std::vector<uint8_t> content;
    if (VYStatus err = CopyContent(replacement, r, &content)) return err;
    Hdr t;
    Path path;
    if (VYStatus err = Locate(target, targetAtom, &t, &path)) return err;
    // The root may hold children or be empty, but not carry data of its own.
    if (targetAtom == kParentAtomIsContainer && r.Leaf() && r.DataSize() > 0) return kErrParam;
    if (VYStatus err = ReplaceContent(target, t, path, content.data(), static_cast<uint32_t>(content.size())))
        return err;
    // The atom starts in front of the bytes that moved, so its offset still holds. The handle is
    // read again because the resize may have moved the block.
    uint8_t* p = Bytes(target) + t.off + 14;
    StoreBE16(p, r.childCount);
    return kErrNone;
}

VYStatus VYCopyAtom(VYAtomContainer container, VYAtom atom, VYAtomContainer* copy) {
    if (!copy) return kErrParam;
    *copy = nullptr;
    if (FailedByTest()) return kErrMemFull;
    Hdr a;
    if (VYStatus err = Locate(container, atom, &a, nullptr)) return err;
    // Copying the root means copying the whole container, so the handle is duplicated as it is.
    if (atom == kParentAtomIsContainer) return VYrHandToHand(container, copy);
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(Bytes(container) + a.off, Bytes(container) + a.End());
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    // The bytes include the atom's own header, so the copy is a new root with that atom as its
    // single child, type and ID kept.
    return NewContainerWithContent(bytes.data(), static_cast<uint32_t>(bytes.size()), 1, copy);
}

int16_t VYCountChildrenOfType(VYAtomContainer container, VYAtom parent, VYAtomType type) {
    Hdr p;
    if (Locate(container, parent, &p, nullptr)) return 0;
    int32_t count = 0;
    if (ForEachChild(container, p, [&](const Hdr& ch) {
            if (type == 0 || ch.type == type) ++count;
            return true;
        }))
        return 0;
    // The result is capped at 32767 so that a larger count does not turn negative.
    return static_cast<int16_t>(count > INT16_MAX ? INT16_MAX : count);
}

namespace {

// The first child of each of the types (of the ID, when one is given) in one walk; none found
// is 0, and every answer is 0 when the walk fails.
VYStatus FindChildrenOfTypes(VYAtomContainer container, VYAtom parent, const VYAtomID* id, const VYAtomType* types,
                             int count, VYAtom* out) {
    if (count < 0 || (count > 0 && (!types || !out))) return kErrParam;
    // Offset 0 can stand for not found because the container header is there and no atom starts at
    // it.
    for (int i = 0; i < count; ++i)
        out[i] = 0;
    Hdr p;
    if (VYStatus err = Locate(container, parent, &p, nullptr)) return err;
    int left = count;
    VYStatus err = ForEachChild(container, p, [&](const Hdr& ch) {
        if (id && ch.id != *id) return true;
        // The loop has no break, so a type listed twice gets the same child in both slots. Were
        // only one filled, a later child of that type would land in the other.
        for (int i = 0; i < count; ++i)
            if (!out[i] && types[i] == ch.type) {
                out[i] = static_cast<VYAtom>(ch.off);
                --left;
            }
        // The walk ends as soon as each slot is filled.
        return left > 0;
    });
    if (err) {
        for (int i = 0; i < count; ++i)
            out[i] = 0;
    }
    return err;
}

}  // namespace

VYStatus VYFindFirstChildrenOfTypes(VYAtomContainer container, VYAtom parent, const VYAtomType* types, int count,
                                    VYAtom* out) {
    return FindChildrenOfTypes(container, parent, nullptr, types, count, out);
}

VYStatus VYFindChildrenOfTypesByID(VYAtomContainer container, VYAtom parent, VYAtomID id, const VYAtomType* types,
                                   int count, VYAtom* out) {
    return FindChildrenOfTypes(container, parent, &id, types, count, out);
}

VYAtom VYFindChildByIndex(VYAtomContainer container, VYAtom parent, VYAtomType type, int16_t index,
                          VYAtomID* id) {
    if (id) *id = 0;
    if (index < 1) return 0;
    Hdr p;
    if (Locate(container, parent, &p, nullptr)) return 0;
    int32_t count = 0;
    VYAtom found = 0;
    VYAtomID foundID = 0;
    if (ForEachChild(container, p, [&](const Hdr& ch) {
            // Counting happens only for children of the type, so index 2 means the second of that
            // type, whatever lies between them.
            if (ch.type == type && ++count == index) {
                found = static_cast<VYAtom>(ch.off);
                foundID = ch.id;
                return false;
            }
            return true;
        }))
        return 0;
    if (found && id) *id = foundID;
    return found;
}

VYAtom VYFindChildByID(VYAtomContainer container, VYAtom parent, VYAtomType type, VYAtomID id,
                       int16_t* index) {
    if (index) *index = 0;
    Hdr p;
    if (Locate(container, parent, &p, nullptr)) return 0;
    int32_t count = 0;
    VYAtom found = 0;
    if (ForEachChild(container, p, [&](const Hdr& ch) {
            if (ch.type != type) return true;
            ++count;
            if (ch.id == id) {
                found = static_cast<VYAtom>(ch.off);
                return false;
            }
            return true;
        }))
        return 0;
    // The position is counted among siblings of the same type, so it fits the index of
    // VYFindChildByIndex as long as the cap is not reached.
    if (found && index) *index = static_cast<int16_t>(count > INT16_MAX ? INT16_MAX : count);
    return found;
}

// Steps through the children in stored order. A current of 0 gives the first child, the last child
// gives 0 with kErrNone, and an offset that is not a child of this parent gives kErrAtomNotFound.
VYStatus VYNextChildAnyType(VYAtomContainer container, VYAtom parent, VYAtom current, VYAtom* next) {
    if (!next) return kErrParam;
    *next = 0;
    Hdr p;
    if (VYStatus err = Locate(container, parent, &p, nullptr)) return err;
    bool seenCurrent = current == 0;
    bool currentFound = current == 0;
    VYStatus err = ForEachChild(container, p, [&](const Hdr& ch) {
        if (seenCurrent) {
            *next = static_cast<VYAtom>(ch.off);
            return false;
        }
        // The flag is set after the test above, so it is the following child that gets returned,
        // not the current one.
        if (static_cast<VYAtom>(ch.off) == current) seenCurrent = currentFound = true;
        return true;
    });
    if (err) return err;
    return currentFound ? kErrNone : kErrAtomNotFound;
}

VYStatus VYGetAtomTypeAndID(VYAtomContainer container, VYAtom atom, VYAtomType* type, VYAtomID* id) {
    Hdr a;
    if (VYStatus err = Locate(container, atom, &a, nullptr)) return err;
    if (type) *type = a.type;
    if (id) *id = a.id;
    return kErrNone;
}

VYStatus VYSetAtomData(VYAtomContainer container, VYAtom atom, int32_t dataSize, const void* data) {
    const ChangeScope change;
    if (VYIsBorrowedHandle(container)) return kErrMemLocked;  // read in place, never changed
    if (atom == kParentAtomIsContainer || dataSize < 0) return kErrParam;
    Hdr a;
    Path path;
    if (VYStatus err = Locate(container, atom, &a, &path)) return err;
    if (!a.Leaf()) return kErrParam;
    // Null data with a size is refused here, whereas VYInsertChild takes it as a request for
    // zeroed bytes.
    if (data == nullptr && dataSize > 0) return kErrParam;
    // The source may lie inside this very container: copy it out before anything moves.
    std::vector<uint8_t> copy;
    try {
        copy.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + dataSize);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return ReplaceContent(container, a, path, copy.data(), static_cast<uint32_t>(dataSize));
}

VYStatus VYGetAtomDataPtr(VYAtomContainer container, VYAtom atom, int32_t* dataSize, Ptr* data) {
    if (dataSize) *dataSize = 0;
    if (data) *data = nullptr;
    if (atom == kParentAtomIsContainer) return kErrParam;
    Hdr a;
    if (VYStatus err = Locate(container, atom, &a, nullptr)) return err;
    if (!a.Leaf()) return kErrParam;
    if (dataSize) *dataSize = static_cast<int32_t>(a.DataSize());
    // This points straight into the container's block, so it must not be used after an edit or
    // resize of the container.
    if (data) *data = *container + a.DataOffset();
    return kErrNone;
}

VYStatus VYCopyAtomDataToPtr(VYAtomContainer container, VYAtom atom, Boolean sizeOrLessOK, int32_t size,
                          void* ptr, int32_t* actualSize) {
    if (actualSize) *actualSize = 0;
    if (size < 0 || (size > 0 && !ptr)) return kErrParam;
    int32_t have = 0;
    Ptr src = nullptr;
    if (VYStatus err = VYGetAtomDataPtr(container, atom, &have, &src)) return err;
    // For an atom of 10 bytes, a size of 4 copies the first 4 whatever the flag says, while a size
    // of 16 copies 10 with the flag and fails without it. The actual size reports the bytes
    // copied, not the size of the atom.
    if (have < size && !sizeOrLessOK) return kErrParam;
    const int32_t n = have < size ? have : size;
    // A memmove, as the caller's buffer might overlap the container's own bytes.
    if (n) std::memmove(ptr, src, static_cast<size_t>(n));
    if (actualSize) *actualSize = n;
    return kErrNone;
}

VYStatus VYCopyAtomDataToHandle(VYAtomContainer container, VYAtom atom, Handle target) {
    if (!target) return kErrNilHandle;
    // Resizing the container to the length of one atom's data would destroy the tree that the data
    // is read from.
    if (target == container) return kErrParam;
    int32_t have = 0;
    Ptr src = nullptr;
    if (VYStatus err = VYGetAtomDataPtr(container, atom, &have, &src)) return err;
    if (VYStatus err = VYSetHandleSize(target, have)) return err;
    if (have) std::memcpy(*target, src, static_cast<size_t>(have));  // src is in the other handle
    return kErrNone;
}

// The countdown is shared by VYInsertChild, VYInsertChildren and VYCopyAtom on all threads. A
// count of 1 fails the next such call, and zero or less switches it off.
void VYSetAtomTestFailingCall(int count) { gFailingCall.store(count > 0 ? count : 0, std::memory_order_relaxed); }
