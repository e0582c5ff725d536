// The pointer data handler: serves `size` bytes at a pointer of this process ('ptr '), or
// no data at all ('null': every read succeeds without copying).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "datahandlers/memory/data_ref_format.h"
#include "datahandlers/memory/memory_data_handlers.h"
#include "datahandlers/memory/memory_routines.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/timebase/idle_manager.h"

// Serves reads from memory the client named by address, without owning or copying that memory.
// PointerSetDataRef checks a reference and keeps a copy of it in dataRef; the pointer and size are
// decoded from that copy again for each use, while name, 'mime' and 'ftyp' are indexed by
// scanDataRefExtensions. Since the client may dispose its block at any time, reads check it again
// through servable. The index holds offsets into dataRef, so a change to that handle must be
// followed by a new scan. A 'null' handler keeps no reference and answers most calls before
// looking for one.
struct PointerGlobals {
    ComponentInstance self;
    OSType dataRefType;  // 'ptr ' or 'null'
    Handle dataRef;      // the handler's copy of the reference
    SInt32 nameOffset;   // of the 'fnam' payload in dataRef; 0 when none
    SInt32 nameLength;   // payload bytes, at most 256
    SInt32 mimeOffset;   // of the 'mime' payload in dataRef; 0 when none
    SInt32 mimeLength;
    OSType fileType;
    Boolean hasFileType;
};

namespace {

// A 'ftyp' atom counts only at exactly this size: the header and one 4-byte type.
constexpr size_t kFileTypeAtomSize = kExtensionHeaderSize + 4;
constexpr UInt32 kPointerInfoFlags = 1;

struct PointerTarget {
    Ptr pointer;
    SInt32 size;
};

// Does not check the handle's size, so dataRef must have passed wellFormed. The stored copy has,
// because PointerSetDataRef refuses anything else.
PointerTarget targetOf(Handle dataRef) {
    const UInt8* bytes = reinterpret_cast<const UInt8*>(*dataRef);
    return {reinterpret_cast<Ptr>(LoadRefAddress(bytes)), LoadBES32(bytes + kPointerRefSizeOffset)};
}

// The order matters: the handle is checked before it is dereferenced, and its size last. Passing
// means that the address and size fields can be read.
bool wellFormed(Handle dataRef) {
    return dataRef && IsValidHandle(dataRef) && *dataRef &&
           static_cast<size_t>(GetHandleSize(dataRef)) >= kPointerRefAtomsOffset;
}

// A pointer reference names memory of this process: only the start of a live pointer
// block of its memory manager, with a size that fits the block, is ever read through.
bool servable(const PointerTarget& t) {
    // A null pointer passes whatever its size says, since nothing is read through it; readPointer
    // treats it as 0 bytes.
    if (!t.pointer) return true;
    return t.size >= 0 && IsValidPtr(t.pointer) && t.size <= GetPtrSize(t.pointer);
}

void scanDataRefExtensions(PointerGlobals* g) {
    // Resetting first makes this the way to empty the index too: PointerSetDataRef calls it with a
    // null dataRef for that.
    g->nameOffset = g->nameLength = g->mimeOffset = g->mimeLength = 0;
    g->fileType = 0;
    g->hasFileType = 0;
    if (!g->dataRef) return;
    const UInt8* bytes = reinterpret_cast<const UInt8*>(*g->dataRef);
    const size_t size = static_cast<size_t>(GetHandleSize(g->dataRef));
    ForEachDataRefExtension(bytes, kPointerRefAtomsOffset, size, [&](const DataRefExtension& atom) {
        // A string payload is a length byte and at most 255 characters, so anything beyond 256
        // bytes is left out.
        const SInt32 length = static_cast<SInt32>(std::min<size_t>(atom.PayloadSize(), 256));
        if (atom.type == kDataRefExtensionFileName && g->nameOffset == 0) {
            g->nameOffset = static_cast<SInt32>(atom.PayloadOffset());
            g->nameLength = length;
        } else if (atom.type == kDataRefExtensionMIMEType && g->mimeOffset == 0) {
            g->mimeOffset = static_cast<SInt32>(atom.PayloadOffset());
            g->mimeLength = length;
        } else if (atom.type == kDataRefExtensionFileType && atom.size == kFileTypeAtomSize &&
                   !g->hasFileType) {
            g->fileType = LoadBE32(bytes + atom.PayloadOffset());
            g->hasFileType = 1;
        }
        return true;
    });
}

// The common path of PointerGetData and PointerScheduleData. A 'null' handler returns success with
// dest untouched, so the caller's buffer keeps what it held.
VYStatus readPointer(PointerGlobals* g, Ptr dest, SInt32 offset, SInt32 size) {
    if (g->dataRefType == kNullDataRefType) return kErrNone;
    if (!g->dataRef) return kErrFileNotFound;
    const PointerTarget t = targetOf(g->dataRef);
    // Passing an empty source leaves the range check to CopyDataRange, as for any other size.
    if (!t.pointer) return CopyDataRange(nullptr, 0, dest, offset, size);
    if (!servable(t)) return kErrMemWZ;  // the block went away since the reference was set
    return CopyDataRange(t.pointer, t.size, dest, offset, size);
}

}  // namespace

VYStatus PointerOpen(PointerGlobals*, ComponentInstance self) {
    return OpenMemoryDataHandler<PointerGlobals>(self);
}

VYStatus PointerClose(PointerGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    DisposeHandle(g->dataRef);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus PointerVersion(PointerGlobals*) {
    return static_cast<VYStatus>(kPointerDataHandlerVersion);
}

VYStatus PointerScheduleData(PointerGlobals* g, Ptr placeToPutData, SInt32 fileOffset, SInt32 dataSize,
                                    RefConType refCon, DataHSchedulePtr, DataHCompletionUPP completion) {
    // The outcome is kept in err because it is reported twice, to the completion procedure and as
    // the result.
    const VYStatus err = readPointer(g, placeToPutData, fileOffset, dataSize);
    if (completion) completion(placeToPutData, refCon, err);
    return err;
}

VYStatus PointerGetData(PointerGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size) {
    // The range must lie inside h: with 64 bytes and hOffset 60, size 4 passes and 5 gives
    // kErrParam.
    if (!IsValidHandle(h) || hOffset < 0 || size < 0 || size > GetHandleSize(h) - hOffset) return kErrParam;
    const SInt8 state = HGetState(h);
    // The lock keeps *h + hOffset good while readPointer copies to it; the caller's own lock state
    // is put back afterwards.
    HLock(h);
    const VYStatus err = readPointer(g, *h + hOffset, offset, size);
    HSetState(h, state);
    return err;
}

VYStatus PointerSetDataRef(PointerGlobals* g, Handle dataRef) {
    if (g->dataRefType != kPointerDataRefType) return kErrNone;
    // The old reference goes before the new one is checked, so a refused call leaves the handler
    // without any.
    DisposeHandle(g->dataRef);
    g->dataRef = nullptr;
    scanDataRefExtensions(g);
    if (!dataRef || !IsValidHandle(dataRef) || !*dataRef) return kErrParam;
    if (!wellFormed(dataRef)) return kErrParam;
    const PointerTarget t = targetOf(dataRef);
    // servable lets a null pointer through without looking at its size, so a negative size has to
    // be caught here.
    if (t.size < 0) return kErrParam;
    if (!servable(t)) return kErrMemWZ;
    if (VYStatus err = VYrHandToHand(dataRef, &g->dataRef)) return err;
    scanDataRefExtensions(g);
    return kErrNone;
}

VYStatus PointerGetDataRef(PointerGlobals* g, Handle* dataRef) {
    if (!dataRef) return kErrParam;
    *dataRef = nullptr;
    if (g->dataRefType == kNullDataRefType || !g->dataRef) return kErrNone;
    // The caller receives a duplicate, so changing or disposing it leaves the handler's reference
    // alone.
    return VYrHandToHand(g->dataRef, dataRef);
}

VYStatus PointerCompareDataRef(PointerGlobals* g, Handle dataRef, Boolean* equal) {
    if (!equal) return kErrParam;
    // A 'null' handler has no data to tell apart, so any reference equals it, even a null one.
    if (g->dataRefType == kNullDataRefType) {
        *equal = true;
        return kErrNone;
    }
    *equal = false;
    if (!g->dataRef || !wellFormed(dataRef)) return kErrNone;
    const PointerTarget mine = targetOf(g->dataRef), other = targetOf(dataRef);
    // A null pointer equals nothing, not even another null pointer. Equal sizes are needed first,
    // as memcmp below uses one size for both blocks.
    if (!mine.pointer || !other.pointer || mine.size != other.size) return kErrNone;
    // The same address and size need no look at the memory, so this also holds after the block has
    // gone.
    if (mine.pointer == other.pointer) {
        *equal = true;
        return kErrNone;
    }
    // The other reference's bytes are read only when it names a live block of its size.
    if (!servable(mine) || !servable(other)) return kErrNone;
    *equal = std::memcmp(mine.pointer, other.pointer, static_cast<size_t>(mine.size)) == 0;
    return kErrNone;
}

VYStatus PointerGetFileSize(PointerGlobals* g, SInt32* fileSize) {
    if (!fileSize) return kErrParam;
    *fileSize = 0;
    if (g->dataRefType != kPointerDataRefType || !g->dataRef) return kErrNone;
    const PointerTarget t = targetOf(g->dataRef);
    // The size is the one recorded in the reference; a null pointer leaves it at 0, matching what
    // readPointer serves.
    if (t.pointer) *fileSize = t.size;
    return kErrNone;
}

VYStatus PointerCanUseDataRef(PointerGlobals* g, Handle dataRef, SInt32* useFlags) {
    if (!useFlags) return kErrParam;
    *useFlags = 0;
    if (g->dataRefType == kNullDataRefType) {
        *useFlags = kDataHCanRead;
    } else if (wellFormed(dataRef)) {
        const PointerTarget t = targetOf(dataRef);
        // A null pointer is not offered as usable here, although PointerSetDataRef accepts it.
        if (t.pointer && servable(t)) *useFlags = kDataHCanRead;
    }
    return kErrNone;
}

VYStatus PointerGetFreeSpace(PointerGlobals*, UInt32* freeSize) {
    if (!freeSize) return kErrParam;
    *freeSize = 0;
    return kErrNone;
}

VYStatus PointerGetFileName(PointerGlobals* g, StringPtr name) {
    if (!name) return kErrParam;
    name[0] = 0;
    // Offset 0 can mean no name because atoms start at kPointerRefAtomsOffset, after the address
    // and size.
    if (g->dataRefType != kPointerDataRefType || !g->dataRef || g->nameOffset == 0) return kErrParam;
    const UInt8* bytes = reinterpret_cast<const UInt8*>(*g->dataRef);
    return CopyPayloadString(bytes + g->nameOffset, static_cast<size_t>(g->nameLength), name) ? kErrNone
                                                                                              : kErrParam;
}

VYStatus PointerGetMIMEType(PointerGlobals* g, StringPtr mimeType) {
    if (!mimeType) return kErrParam;
    mimeType[0] = 0;
    if (g->dataRefType != kPointerDataRefType || !g->dataRef || g->mimeOffset == 0) return kErrParam;
    const UInt8* bytes = reinterpret_cast<const UInt8*>(*g->dataRef);
    return CopyPayloadString(bytes + g->mimeOffset, static_cast<size_t>(g->mimeLength), mimeType) ? kErrNone
                                                                                                  : kErrParam;
}

VYStatus PointerGetOrvaneOSFileType(PointerGlobals* g, OSType* fileType) {
    if (!fileType) return kErrParam;
    *fileType = 0;
    // hasFileType decides, not the value, so a type of 0 in the atom still counts as found.
    if (g->dataRefType != kPointerDataRefType || !g->hasFileType) return kErrParam;
    *fileType = g->fileType;
    return kErrNone;
}

VYStatus PointerGetInfoFlags(PointerGlobals*, UInt32* flags) {
    if (!flags) return kErrParam;
    *flags = kPointerInfoFlags;
    return kErrNone;
}

VYStatus PointerGetDataRefExtension(PointerGlobals* g, Handle* extension, OSType idType) {
    if (!extension) return kErrParam;
    *extension = nullptr;
    // A 'null' handler never stores a reference, so it ends here with kErrParam.
    if (!g->dataRef) return kErrParam;
    return CopyDataRefExtension(reinterpret_cast<const UInt8*>(*g->dataRef), kPointerRefAtomsOffset,
                                static_cast<size_t>(GetHandleSize(g->dataRef)), idType, extension);
}

VYStatus PointerSetDataRefExtension(PointerGlobals* g, Handle extension, OSType idType) {
    if (!g->dataRef || !extension || !IsValidHandle(extension)) return kErrParam;
    const Size payloadSize = GetHandleSize(extension);
    // The atom's 32-bit size field has to hold the payload and the header together.
    if (static_cast<UInt64>(payloadSize) > std::numeric_limits<UInt32>::max() - kExtensionHeaderSize)
        return kErrParam;
    // Every atom of that type goes (the atoms after one move down), so exactly one is left.
    size_t refSize = static_cast<size_t>(GetHandleSize(g->dataRef));
    for (;;) {
        DataRefExtension atom;
        if (!FindDataRefExtension(reinterpret_cast<const UInt8*>(*g->dataRef), kPointerRefAtomsOffset,
                                  refSize, idType, &atom))
            break;
        // With refSize 60 and a 16-byte atom at 20, the 24 bytes from 36 on move down to 20 and
        // refSize becomes 44. The search then starts again from the first atom.
        BlockMoveData(*g->dataRef + atom.offset + atom.size, *g->dataRef + atom.offset,
                      static_cast<Size>(refSize - atom.offset - atom.size));
        refSize -= atom.size;
        SetHandleSize(g->dataRef, static_cast<Size>(refSize));
    }
    // Bytes after the last whole atom (a cut-off one) would hide the new atom from readers.
    size_t atomsEnd = kPointerRefAtomsOffset;
    // Finds the end of the last whole atom. With no atoms left, atomsEnd stays at
    // kPointerRefAtomsOffset and the new atom becomes the first.
    ForEachDataRefExtension(reinterpret_cast<const UInt8*>(*g->dataRef), kPointerRefAtomsOffset, refSize,
                            [&](const DataRefExtension& atom) {
                                atomsEnd = atom.offset + atom.size;
                                return true;
                            });
    // Sized from atomsEnd, not refSize, so that the new atom overwrites a cut-off tail. The
    // address is taken after this call because the block may move.
    VYStatus err = VYSetHandleSize(g->dataRef, static_cast<Size>(atomsEnd + kExtensionHeaderSize) + payloadSize);
    if (!err) {
        UInt8* at = reinterpret_cast<UInt8*>(*g->dataRef) + atomsEnd;
        StoreBE32(at, static_cast<UInt32>(payloadSize + kExtensionHeaderSize));
        StoreBE32(at + 4, idType);
        BlockMoveData(*extension, reinterpret_cast<Ptr>(at + kExtensionHeaderSize), payloadSize);
    }
    // Needed after a failed resize too: the loop above may have removed or moved atoms, which
    // makes the old offsets wrong.
    scanDataRefExtensions(g);
    return err;
}

VYStatus PointerSetIdleManager(PointerGlobals*, IdleManager im) {
    if (im) VYIdleManagerSetNextIdleTimeNever(im);  // all work happens inside the calls
    return kErrNone;
}
