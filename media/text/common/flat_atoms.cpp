// Flat atom lists over handles and memory blocks, and the anti-aliased text switch.
#include "media/text/common/flat_atoms.h"

#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/text/fonts.h"

namespace textatoms {
namespace {

// Keeps a handle locked while it is read or moved and puts its state back.
class LockedHandle {
public:
    // The state is read in the initialiser list, before the body locks the handle. Read after
    // HLock, it would always say locked, and the destructor would leave the handle locked. A
    // handle the caller had already locked stays locked.
    explicit LockedHandle(Handle h) : h_(h), state_(HGetState(h)) { HLock(h); }
    ~LockedHandle() { HSetState(h_, state_); }
    // A copy would put the state back a second time, possibly while the original still relies on
    // the lock.
    LockedHandle(const LockedHandle&) = delete;
    LockedHandle& operator=(const LockedHandle&) = delete;

private:
    Handle h_;
    SInt8 state_;
};

// Walks [start, end) of bytes counting atoms of the type; stops at the index-th (when index > 0).
// Returns the count of whole atoms of the type seen, the offset of the index-th through *found.
SInt32 Walk(const UInt8* bytes, Size start, Size end, OSType type, SInt32 index, Size* found) {
    SInt32 seen = 0;
    Size pos = start;
    while (pos < end) {
        // Fewer than 8 bytes cannot hold a header, and reading one would run past the range.
        if (end - pos < kAtomHeaderSize) break;
        const Size size = LoadBE32(bytes + pos);
        // Refusing sizes under 8 also guarantees progress: a size of 0 would keep pos in place
        // forever.
        if (size < kAtomHeaderSize || size > end - pos) break;
        // The count rises only on a type match. With index 0 the comparison never succeeds, so the
        // walk counts the whole list. Example: atoms A, B, A of 12, 20 and 12 bytes from offset 0;
        // index 2 of type A sets *found to 32 and returns 2.
        if (LoadBE32(bytes + pos + 4) == type && ++seen == index) {
            *found = pos;
            return seen;
        }
        pos += size;
    }
    return seen;
}

// Comparing length with total - start avoids the sum start + length, which could overflow. An
// empty range right at the end fits: start 100, length 0, total 100.
bool RangeFits(Size start, Size length, Size total) {
    return start >= 0 && length >= 0 && start <= total && length <= total - start;
}

}  // namespace

VYStatus FindAtom(Handle h, Size start, Size length, OSType type, SInt32 index, Size* offset) {
    if (!h || !*h) return kErrParam;
    if (!RangeFits(start, length, GetHandleSize(h))) return kErrParam;
    LockedHandle lock(h);
    Size found = 0;
    // Walk returns the index only when it reached that atom; asking for the third of two returns
    // 2, hence not found. The offset counts from the start of the handle, not of the range.
    if (index < 1 || Walk(reinterpret_cast<const UInt8*>(*h), start, start + length, type, index, &found) != index)
        return kErrAtomNotFound;
    if (offset) *offset = found;
    return kErrNone;
}

VYStatus GetAtomData(Handle h, Size atomOffset, Size size, void* destination) {
    if (!h || !*h || size < 0 || atomOffset < 0) return kErrParam;
    const Size total = GetHandleSize(h);
    // With a total under 8 the first subtraction goes negative and refuses every offset, so the
    // second test only runs once the header is known to fit.
    if (atomOffset > total - kAtomHeaderSize || size > total - atomOffset - kAtomHeaderSize) return kErrParam;
    LockedHandle lock(h);
    if (size) std::memcpy(destination, *h + atomOffset + kAtomHeaderSize, static_cast<size_t>(size));
    return kErrNone;
}

VYStatus GetAtomDataAsHandle(Handle h, Size atomOffset, Size size, Handle* result) {
    if (!result) return kErrParam;
    *result = nullptr;
    // A negative size gets an empty handle here and is then refused by GetAtomData, which leaves
    // one cleanup path for all failures. On success the caller owns the handle.
    Handle copy = NewHandle(size < 0 ? 0 : size);
    if (!copy) return MemErrorOr(kErrMemFull);
    if (VYStatus err = GetAtomData(h, atomOffset, size, *copy)) {
        DisposeHandle(copy);
        return err;
    }
    *result = copy;
    return kErrNone;
}

Size GetAtomDataSize(Handle h, Size atomOffset) {
    if (!h || !*h || atomOffset < 0 || atomOffset > GetHandleSize(h) - kAtomHeaderSize) return 0;
    const Size size = LoadBE32(*h + atomOffset);
    // A result of 0 can mean an atom without data, a bad size field or a bad offset.
    return size < kAtomHeaderSize ? 0 : size - kAtomHeaderSize;
}

VYStatus SetAtomData(Handle h, Size atomOffset, Size size, const void* data) {
    if (!h || !*h || size < 0 || atomOffset < 0) return kErrParam;
    const Size total = GetHandleSize(h);
    if (atomOffset > total - kAtomHeaderSize) return kErrParam;
    const Size oldData = GetAtomDataSize(h, atomOffset);
    const Size dataStart = atomOffset + kAtomHeaderSize;
    // GetAtomDataSize does not compare the atom with the handle's end, so this test is what keeps
    // tail from going negative.
    if (oldData > total - dataStart) return kErrParam;
    const Size tail = total - dataStart - oldData;  // bytes after the atom
    if (size != oldData) {
        if (size > oldData) {
            // Growing resizes first, to make room, and locks afterwards, because a resize may need
            // to move the block. Example: 40 bytes with an atom at 0 holding 12 data bytes, new
            // size 20: the handle grows to 48 and the 20 tail bytes move from 20 to 28.
            if (VYStatus err = VYSetHandleSize(h, total + (size - oldData))) return err;
            LockedHandle lock(h);
            std::memmove(*h + dataStart + size, *h + dataStart + oldData, static_cast<size_t>(tail));
        } else {
            {
                // Shrinking moves the tail down before the cut, which would otherwise drop its
                // last bytes. The inner scope releases the lock before the resize.
                LockedHandle lock(h);
                std::memmove(*h + dataStart + size, *h + dataStart + oldData, static_cast<size_t>(tail));
            }
            if (VYStatus err = VYSetHandleSize(h, total - (oldData - size))) {
                // Put the bytes back where they were, so the handle is as it was.
                LockedHandle lock(h);
                std::memmove(*h + dataStart + oldData, *h + dataStart + size, static_cast<size_t>(tail));
                return err;
            }
        }
        StoreBE32(*h + atomOffset, static_cast<UInt32>(size + kAtomHeaderSize));
    }
    LockedHandle lock(h);
    // The copy comes after any resize, so data must not point into this handle: its bytes may have
    // moved.
    if (size) std::memcpy(*h + dataStart, data, static_cast<size_t>(size));
    return kErrNone;
}

VYStatus AddChildAtom(Handle h, Size start, Size length, OSType type, SInt32 index, Size dataSize, const void* data,
                      Size* offset) {
    if (index < 0) return kErrNegativeAtomIndex;
    if (!h || dataSize < 0 || (dataSize && !data)) return kErrParam;
    const Size total = GetHandleSize(h);
    if (!RangeFits(start, length, total)) return kErrParam;
    Size at = start + length;
    {
        // A handle with no block yet counts as an empty list, so the first atom can be added to
        // it.
        const UInt8* bytes = *h ? reinterpret_cast<const UInt8*>(*h) : nullptr;
        Size found = 0;
        const SInt32 n = bytes ? Walk(bytes, start, start + length, type, 0, &found) : 0;
        if (index == 0) index = n + 1;
        if (index > n + 1) return kErrParam;
        // With two atoms of the type at 0 and 32 in a 44-byte list, index 2 inserts at 32, while
        // index 0 or 3 keeps the range's end, 44.
        if (index <= n && bytes) {
            Walk(bytes, start, start + length, type, index, &found);
            at = found;
        }
    }
    // Written as a subtraction so the check cannot overflow; past it, total + added stays within
    // 0x7FFFFFFF.
    if (dataSize > 0x7FFFFFFF - kAtomHeaderSize - total) return kErrMemFull;
    const Size added = dataSize + kAtomHeaderSize;
    if (VYStatus err = VYSetHandleSize(h, total + added)) return err;
    LockedHandle lock(h);
    // Opens the gap by moving everything from the insertion point up, beyond the range too.
    // Offsets a caller holds at or after that point are then too low by the added size.
    std::memmove(*h + at + added, *h + at, static_cast<size_t>(total - at));
    StoreBE32(*h + at, static_cast<UInt32>(added));
    StoreBE32(*h + at + 4, type);
    if (dataSize) std::memcpy(*h + at + kAtomHeaderSize, data, static_cast<size_t>(dataSize));
    if (offset) *offset = at;
    return kErrNone;
}

VYStatus pFindAtom(const void* block, Size blockSize, Size start, Size length, OSType type, SInt32 index,
                   Size* offset) {
    if (!block || !RangeFits(start, length, blockSize)) return kErrParam;
    Size found = 0;
    if (length == 0 || index < 1 ||
        Walk(static_cast<const UInt8*>(block), start, start + length, type, index, &found) != index)
        return kErrAtomNotFound;
    if (offset) *offset = found;
    return kErrNone;
}

VYStatus pGetAtomData(const void* block, Size blockSize, Size atomOffset, Size size, void* destination) {
    if (!block || size < 0 || atomOffset < 0 || atomOffset > blockSize - kAtomHeaderSize ||
        size > blockSize - atomOffset - kAtomHeaderSize)
        return kErrParam;
    if (size) std::memcpy(destination, static_cast<const UInt8*>(block) + atomOffset + kAtomHeaderSize,
                          static_cast<size_t>(size));
    return kErrNone;
}

Size pGetAtomDataSize(const void* block, Size blockSize, Size atomOffset) {
    if (!block || atomOffset < 0 || atomOffset > blockSize - kAtomHeaderSize) return 0;
    const Size size = LoadBE32(static_cast<const UInt8*>(block) + atomOffset);
    // Unlike GetAtomDataSize, this checks the whole atom against the block, so a nonzero result
    // can be passed to pGetAtomData with the same offset. Example: a size field of 12 at offset 30
    // of a 40-byte block gives 0.
    if (size < kAtomHeaderSize || size > blockSize - atomOffset) return 0;
    return size - kAtomHeaderSize;
}

SInt32 AntiTextGetApplicationAware() { return 1; }
void AntiTextSetApplicationAware(SInt32) {}

Boolean AntiTextGetEnabled() {
    SInt16 minimum = 0;
    return IsAntiAliasedTextEnabled(&minimum);
}

void AntiTextSetEnabled(Boolean enabled) {
    SInt16 minimum = 0;
    // The setter takes the minimum size along with the switch, so the current one is read first
    // and handed back unchanged.
    IsAntiAliasedTextEnabled(&minimum);
    SetAntiAliasedTextEnabled(enabled, minimum);
}

}  // namespace textatoms
