// The Photo CD decompressor's memory service: handles placed in temporary memory when it has more room
// than the heap, marked so that every later call on them takes the temporary-memory form, and the release
// of an image's blocks.
#include <algorithm>
#include <cstring>

#include "codecs/image/photocd/photocd_memory.h"
#include "codecs/image/photocd/photocd_records.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// Both marks must match before a block counts as temporary memory; heap blocks carry zeros in
// their place.
constexpr uint32_t kTempMark1 = FourCC("Qrok");
constexpr uint32_t kTempMark2 = FourCC("Vlim");

// Dereferences the handle unchecked, so callers rule out null and purged handles first. The
// pointer goes stale if an unlocked block moves.
PCDHandleHeader* HeaderOf(Handle h) {
    return reinterpret_cast<PCDHandleHeader*>(*h);
}

Size HeapPurgeSpace() {
    Size total = 0, contiguous = 0;
    PurgeSpace(&total, &contiguous);
    return std::max(total, contiguous);
}

}  // namespace

// Reads the header in front of the data, so it is meaningful only for handles made by
// FindNewHandle. A purged handle has no header left to read and counts as a heap handle.
bool IsTempHandle(Handle h) {
    if (!h || !*h) return false;
    const PCDHandleHeader* hdr = HeaderOf(h);
    return hdr->mark1 == kTempMark1 && hdr->mark2 == kTempMark2;
}

// Runs at most two passes. Without kPCDHeapFirst, temporary memory is tried only when it has more
// room than the heap, then the heap. With it, the first pass tries the heap alone, and a failure
// clears the flag and repeats under the ordinary rule.
Handle FindNewHandle(Size size, int32_t flags) {
    if (size < 0) return nullptr;
    for (;;) {
        if (!(flags & kPCDHeapFirst) && TempFreeMem() > HeapPurgeSpace()) {
            VYStatus err = kErrNone;
            if (Handle h = TempNewHandle(size + kPCDHandleHeaderSize, &err); h && err == kErrNone) {
                PCDHandleHeader* hdr = HeaderOf(h);
                *hdr = PCDHandleHeader{kTempMark1, kTempMark2, h, size};
                // Only the data is cleared here, since the header has just been filled in.
                if (flags & kPCDClear) std::memset(*h + kPCDHandleHeaderSize, 0, static_cast<size_t>(size));
                return h;
            }
        }
        Handle h = (flags & kPCDClear) ? NewHandleClear(size + kPCDHandleHeaderSize)
                                       : NewHandle(size + kPCDHandleHeaderSize);
        // The header is zeroed even when no clearing was asked for; otherwise leftover bytes in a
        // recycled block could pass for the marks and send later calls to the temporary-memory
        // routines.
        if (h) {
            *HeaderOf(h) = PCDHandleHeader{};
            return h;
        }
        if (!(flags & kPCDHeapFirst)) return nullptr;
        flags &= ~kPCDHeapFirst;  // temporary memory as the fallback
    }
}

// These blocks carry no header, so they are released with DoDisposePtr and never passed to the
// handle routines.
Ptr DoNewPtr(Size size, int32_t flags) {
    Ptr p = (flags & kPCDClear) ? NewPtrClear(size) : NewPtr(size);
    if (!p && (flags & kPCDHeapFirst)) p = (flags & kPCDClear) ? NewPtrClear(size) : NewPtr(size);
    return p;
}

// Locks before computing the address, because the result points inside the block, just past the
// header, and holds only while the block stays put. Null means no handle or a purged one.
Ptr DoDerefHandle(Handle h) {
    if (!h || !*h) return nullptr;
    if (IsTempHandle(h)) {
        TempHLock(h, nullptr);
    } else {
        HLock(h);
    }
    return *h + kPCDHandleHeaderSize;
}

void DoHUnlock(Handle h) {
    if (!h) return;
    if (IsTempHandle(h)) {
        TempHUnlock(h, nullptr);
    } else {
        HUnlock(h);
    }
}

// Only a heap block can be left purgeable; a temporary or already purged one is disposed of at
// once. Callers must therefore replace their handle with the result, as the old one may be gone.
Handle DoHPurge(Handle h) {
    if (!h) return nullptr;
    if (IsTempHandle(h) || !*h) {
        FindDisposeHandle(h);
        return nullptr;
    }
    HPurge(h);
    return h;
}

void DoHNoPurge(Handle h) {
    if (!h || !*h || IsTempHandle(h)) return;
    HNoPurge(h);
}

Size DoGetHandleSize(Handle h) {
    if (!h || !*h) return 0;
    if (IsTempHandle(h)) return HeaderOf(h)->size;
    return GetHandleSize(h);
}

// A purged handle fails the mark test and goes to DisposeHandle, which still has its master
// pointer to free.
void FindDisposeHandle(Handle h) {
    if (!h) return;
    if (IsTempHandle(h)) {
        TempDisposeHandle(h, nullptr);
    } else {
        DisposeHandle(h);
    }
}

void DoDisposePtr(Ptr p) {
    if (p) DisposePtr(p);
}

// The larger of the two pools, not their sum, since one block cannot span both.
Size MaxFreeMem() {
    return std::max(HeapPurgeSpace(), TempFreeMem());
}

// With largest 100000 and smallest 30000 it tries 100000, then 50000, and gives up at 25000. The
// size > 0 test ends the loop when smallest is zero or less, where halving would otherwise stay at
// 0 forever.
Handle FindReserveHandle(Size largest, Size smallest) {
    for (Size size = largest; size >= smallest && size > 0; size /= 2) {
        Handle h = FindNewHandle(size, kPCDHeapFirst);
        if (!h) h = FindNewHandle(size, 0);
        if (h) return h;
    }
    return nullptr;
}

VYStatus pcdSetMaxZone(Size* out) {
    if (out) *out = HeapPurgeSpace();
    return kErrNone;
}

// Each field is reset after its release, so a second call finds nothing to free. The first line
// buffer, the globals and the fast tables are left alone.
void TossTables(PhotoCDInstance* inst) {
    if (!inst) return;
    // The Huffman tables are separate blocks reachable only through the record, so they go before
    // the handle that holds it.
    if (ResidualRecord* r = inst->residual) {
        DisposeHDS(&r->luma4Base);
        DisposeHDS(&r->luma16Base);
        DisposeHDS(&r->chroma16Base);
        inst->residual = nullptr;
    }
    FindDisposeHandle(inst->residualHandle);
    inst->residualHandle = nullptr;
    FindDisposeHandle(inst->baseRowsHandle);
    inst->baseRowsHandle = nullptr;
    inst->baseRows = reinterpret_cast<Ptr>(intptr_t{-1});
    FindDisposeHandle(inst->reserve);
    inst->reserve = nullptr;
    DoDisposePtr(inst->residual4Block);
    DoDisposePtr(inst->residual16Block);
    inst->residual4Block = inst->residual16Block = nullptr;
    for (int i = 0; i < 3; ++i) {
        DoDisposePtr(inst->window[i]);
        inst->window[i] = inst->windowRead[i] = nullptr;
        inst->windowSize[i] = 0;
    }
    FindDisposeHandle(inst->lineBuffer2);
    inst->lineBuffer2 = nullptr;
    // Forgets the chroma rows and dimensions carried between bands, so the next image cannot pick
    // up this one's.
    inst->chromaPairHeld = 0;
    inst->bandDescription = nullptr;
}

// Clearing matters: the decoders' table pointers start out null, so BuildHuffTable and DisposeHDS
// can release them before any table exists.
VYStatus NewResidualRecord(PhotoCDInstance* inst) {
    inst->residualHandle = FindNewHandle(sizeof(ResidualRecord), kPCDClear);
    if (!inst->residualHandle) return kErrMemFull;
    inst->residual = reinterpret_cast<ResidualRecord*>(DoDerefHandle(inst->residualHandle));
    return kErrNone;
}

// The record goes last because the four handles are read out of it.
void DisposeSharedGlobals(PhotoCDGlobals* g) {
    if (!g) return;
    DisposeHandle(g->codecInfo);
    DisposeHandle(g->rangeLimit);
    DisposeHandle(g->green);
    DisposeHandle(g->lumaChroma);
    DisposePtr(reinterpret_cast<Ptr>(g));
}
