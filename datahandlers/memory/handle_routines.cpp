// The handle data handler: serves the bytes of a handle of this process, the bytes that
// travel inside a handle reference (a 'data' extension), or those of a "data:" URL.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "datahandlers/memory/data_ref_format.h"
#include "datahandlers/memory/memory_data_handlers.h"
#include "datahandlers/memory/memory_routines.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/timebase/idle_manager.h"

// Keeps one block of bytes behind a data reference and answers the data handler calls on it.
// HandleSetDataRef parses a reference into HandleGlobals: a handle reference may lend a live
// handle or carry its own bytes, while a URL is decoded into a new block. The reading, writing and
// sizing calls then work on dataHandle after passing liveData or makeOwnedData, and
// HandleGetDataRef rebuilds a reference from the same fields. ownsData decides who disposes the
// block, dataFromReference whether its bytes travel with the reference. The offsets count from the
// start of extensions, so they hold only until that handle is replaced.
struct HandleGlobals {
    ComponentInstance self;
    Handle dataHandle;  // the bytes served, or null
    Handle extensions;  // the reference without its 'data' atom (or a made-up one for a URL)
    Handle dataCopy;    // payload of a 'data' atom while a reference is being set
    SInt32 nameOffset;  // of the name's length byte in extensions; 0 when none
    SInt32 nameLength;  // length byte included
    SInt32 mimeOffset;  // of the 'mime' payload in extensions; 0 when none
    SInt32 mimeLength;
    OSType dataRefType;  // 'hndl' or 'url '
    OSType fileType;
    Boolean hasFileType;
    Boolean ownsData;           // dataHandle was made here and is disposed here
    Boolean dataFromReference;  // the bytes came with the reference
    Boolean isBase64;
};

namespace {

// Handed out by HandleCanUseDataRef; a handle reference adds streaming writes, which a URL does
// not get.
constexpr SInt32 kHandleRefUseFlags = kDataHCanRead | kDataHCanWrite | kDataHCanStreamingWrite;
constexpr SInt32 kDataURLUseFlags = kDataHCanRead | kDataHCanWrite;
constexpr UInt32 kInfoFlagsFromReference = 3;
constexpr UInt32 kInfoFlagsOwned = 9;
constexpr UInt32 kInfoFlagsLent = 1;

// The pointer is read from the handle at the moment of the call, so take it again after anything
// that may move or resize the block.
const UInt8* bytesOf(Handle h) {
    return reinterpret_cast<const UInt8*>(*h);
}
size_t sizeOf(Handle h) {
    return static_cast<size_t>(GetHandleSize(h));
}

// Drops everything the previous reference brought.
void clearReference(HandleGlobals* g) {
    // A lent handle belongs to the client, so only a block made here is disposed. Zeroing the
    // fields afterwards lets HandleSetDataRef call this twice around a refused reference without
    // disposing a block twice. dataRefType stays, as it belongs to the handler and not to one
    // reference.
    if (g->ownsData) DisposeHandle(g->dataHandle);
    DisposeHandle(g->extensions);
    DisposeHandle(g->dataCopy);
    g->dataHandle = g->extensions = g->dataCopy = nullptr;
    g->nameOffset = g->nameLength = g->mimeOffset = g->mimeLength = 0;
    g->fileType = 0;
    g->hasFileType = g->ownsData = g->dataFromReference = g->isBase64 = 0;
}

// The data handle, when the handler has one that is still a live block; a lent handle
// the client has since disposed is reported as missing rather than read through.
VYStatus liveData(HandleGlobals* g) {
    // No block gives kErrFileNotFound, which a caller can tell from kErrMemWZ for a lent block
    // that went away. An owned block needs no check because clearReference alone disposes it.
    if (!g->dataHandle) return kErrFileNotFound;
    if (!g->ownsData && !IsValidHandle(g->dataHandle)) return kErrMemWZ;
    return kErrNone;
}

// Gives the writing calls a block to work on: an empty new one when there is none, else the
// present one. A lent handle is kept with ownsData still 0, so later writes and resizes change the
// client's own handle.
VYStatus makeOwnedData(HandleGlobals* g) {
    if (g->dataHandle) return liveData(g);
    Handle h = NewHandle(0);
    if (!h) return MemError();
    g->dataHandle = h;
    g->ownsData = 1;
    return kErrNone;
}

// Records name, 'mime' and 'ftyp' from extensions (a handle reference's layout).
void scanHandleExtensions(HandleGlobals* g) {
    const UInt8* bytes = bytesOf(g->extensions);
    const size_t size = sizeOf(g->extensions);
    // A block that ends before the name's length byte has neither name nor atoms, and the fields
    // keep the zeros from clearReference.
    if (size <= kHandleRefNameOffset) return;
    const size_t nameLength = bytes[kHandleRefNameOffset];
    g->nameOffset = static_cast<SInt32>(kHandleRefNameOffset);
    // The length byte is counted too: a 5-letter name gives 6, an empty one gives 1, which
    // HandleGetFileName takes as no name.
    g->nameLength = static_cast<SInt32>(nameLength + 1);
    ForEachDataRefExtension(
        bytes, kHandleRefNameOffset + 1 + nameLength, size, [&](const DataRefExtension& atom) {
            // The first usable atom of a type wins. A payload shorter than the 4 bytes LoadBE32
            // reads is passed over, so a later 'ftyp' atom can still count.
            if (atom.type == kDataRefExtensionFileType && atom.PayloadSize() >= 4 && !g->hasFileType) {
                g->fileType = LoadBE32(bytes + atom.PayloadOffset());
                g->hasFileType = 1;
            } else if (atom.type == kDataRefExtensionMIMEType && g->mimeOffset == 0) {
                // Offset 0 can stand for none because atoms start after the name. The payload is a
                // length byte and its text, so a string can use 256 bytes at most.
                g->mimeOffset = static_cast<SInt32>(atom.PayloadOffset());
                g->mimeLength = static_cast<SInt32>(std::min<size_t>(atom.PayloadSize(), 256));
            }
            return true;
        });
}

// Splits a reference into its address, its 'data' bytes and the rest. An error may leave some
// fields already set; HandleSetDataRef then drops them with clearReference.
VYStatus setHandleReference(HandleGlobals* g, Handle dataRef) {
    const size_t refSize = sizeOf(dataRef);
    if (refSize < kRefAddressSize) return kErrParam;
    const UInt8* bytes = bytesOf(dataRef);
    const RefConType address = LoadRefAddress(bytes);
    if (address == 0 && refSize <= kRefAddressSize) return kErrNone;  // an empty reference: nothing to serve yet
    Handle named = reinterpret_cast<Handle>(address);
    // The reference names memory of this process: only a live handle of its memory
    // manager is taken, so a forged or stale address is never read through.
    if (named && !IsValidHandle(named)) return kErrMemWZ;
    if (refSize > kRefAddressSize) {
        const size_t nameLength = bytes[kHandleRefNameOffset];
        const size_t atomsStart = kHandleRefNameOffset + 1 + nameLength;
        if (atomsStart > refSize) return kErrParam;  // the name runs past the reference
        DataRefExtension data;
        if (FindDataRefExtension(bytes, atomsStart, refSize, kDataRefExtensionData, &data)) {
            VYStatus err =
                PtrToHand(bytes + data.PayloadOffset(), &g->dataCopy, static_cast<Size>(data.PayloadSize()));
            // Copying refSize - data.size bytes gives the block its final size at once. With
            // refSize 60 and a 24-byte atom at 20, bytes 0 to 35 are copied here, then the memcpy
            // below puts bytes 44 to 59 at 20 to 35.
            if (!err) err = PtrToHand(bytes, &g->extensions, static_cast<Size>(refSize - data.size));
            if (err) return err;
            // The atoms after the 'data' atom move down over it.
            std::memcpy(*g->extensions + data.offset, bytes + data.offset + data.size,
                        refSize - data.offset - data.size);
        } else {
            if (VYStatus err = PtrToHand(bytes, &g->extensions, static_cast<Size>(refSize))) return err;
        }
        scanHandleExtensions(g);
    }
    // A non-null address wins over carried bytes, which serve only when the address is null.
    // Taking them over clears dataCopy, so the DisposeHandle below cannot free the block now being
    // served.
    if (!named && g->dataCopy) {
        g->dataHandle = g->dataCopy;
        g->dataCopy = nullptr;
        g->ownsData = g->dataFromReference = 1;
    } else {
        g->dataHandle = named;
    }
    DisposeHandle(g->dataCopy);
    g->dataCopy = nullptr;
    return kErrNone;
}

// The URL text of a reference: up to its terminator or the end of the handle.
std::string_view urlText(Handle dataRef) {
    // A terminator is not required: memchr stays within the handle, and without a zero byte the
    // whole block is text. A 30-byte handle with its first zero at 21 gives 21 characters. The
    // view points into the handle and must not outlast it.
    const char* text = *dataRef;
    const size_t size = sizeOf(dataRef);
    const void* end = std::memchr(text, 0, size);
    return std::string_view(text, end ? static_cast<size_t>(static_cast<const char*>(end) - text) : size);
}

// Both blocks are built in locals and stored in g only once they exist, so a failure leaves g as
// clearReference left it.
VYStatus setURLReference(HandleGlobals* g, Handle dataRef) {
    DataURL url;
    if (VYStatus err = ParseDataURL(urlText(dataRef), &url)) return err;
    std::string decoded;
    if (VYStatus err = DecodeDataURLText(url.data, url.isBase64, &decoded)) return err;

    // A made-up handle reference: no handle, no name, one 'mime' atom.
    const size_t mimeAtomSize = kExtensionHeaderSize + 1 + url.mediaType.size();
    const size_t extSize = kHandleRefNameOffset + 1 + mimeAtomSize;
    // The atom is a header, a length byte and the text, so "text/plain" takes kExtensionHeaderSize
    // + 11 bytes. The cleared block already holds the null address and the empty name's length
    // byte.
    Handle ext = NewHandleClear(static_cast<Size>(extSize));
    if (!ext) return MemError();
    UInt8* e = reinterpret_cast<UInt8*>(*ext);
    StoreBE32(e + kHandleRefNameOffset + 1, static_cast<UInt32>(mimeAtomSize));
    StoreBE32(e + kHandleRefNameOffset + 5, kDataRefExtensionMIMEType);
    e[kHandleRefNameOffset + 1 + kExtensionHeaderSize] = static_cast<UInt8>(url.mediaType.size());
    std::memcpy(e + kHandleRefNameOffset + 2 + kExtensionHeaderSize, url.mediaType.data(),
                url.mediaType.size());

    Handle data = nullptr;
    if (VYStatus err = PtrToHand(decoded.data(), &data, static_cast<Size>(decoded.size()))) {
        // ext is not in g yet, so clearReference could not free it.
        DisposeHandle(ext);
        return err;
    }
    g->extensions = ext;
    g->mimeOffset = static_cast<SInt32>(kHandleRefNameOffset + 1 + kExtensionHeaderSize);
    g->mimeLength = static_cast<SInt32>(url.mediaType.size() + 1);
    g->dataHandle = data;
    g->ownsData = g->dataFromReference = 1;
    g->isBase64 = url.isBase64;
    return kErrNone;
}

}  // namespace

VYStatus HandleOpen(HandleGlobals*, ComponentInstance self) {
    return OpenMemoryDataHandler<HandleGlobals>(self);
}

VYStatus HandleClose(HandleGlobals* g, ComponentInstance self) {
    // Null globals are accepted, so closing an instance that has none succeeds. Otherwise the
    // reference is cleared first, because its handles are reached through g.
    if (!g) return kErrNone;
    clearReference(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// The version number travels in the status result, so this value is not an error code.
VYStatus HandleVersion(HandleGlobals*) {
    return static_cast<VYStatus>(kHandleDataHandlerVersion);
}

// Copies during the call and ignores the schedule record. The completion procedure also runs after
// a failure, with the same status that is returned.
VYStatus HandleScheduleData(HandleGlobals* g, Ptr placeToPutData, SInt32 fileOffset, SInt32 dataSize,
                                   RefConType refCon, DataHSchedulePtr, DataHCompletionUPP completion) {
    VYStatus err = liveData(g);
    if (!err)
        err =
            CopyDataRange(*g->dataHandle, GetHandleSize(g->dataHandle), placeToPutData, fileOffset, dataSize);
    if (completion) completion(placeToPutData, refCon, err);
    return err;
}

VYStatus HandleGetData(HandleGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size) {
    // Subtracting hOffset from the size avoids the overflow hOffset + size could have. For a
    // 100-byte handle and hOffset 90, size 10 passes and 11 is refused.
    if (!IsValidHandle(h) || hOffset < 0 || size < 0 || size > GetHandleSize(h) - hOffset) return kErrParam;
    if (VYStatus err = liveData(g)) return err;
    const SInt8 state = HGetState(h);
    // The copy works on the raw address inside h, so h must not move meanwhile. Restoring the
    // saved state keeps a lock the caller already had.
    HLock(h);
    const VYStatus err = CopyDataRange(*g->dataHandle, GetHandleSize(g->dataHandle), *h + hOffset, offset, size);
    HSetState(h, state);
    return err;
}

// Appends to the block and returns through offset where the bytes went: 4 bytes put after 10 give
// offset 10 and a 14-byte block.
VYStatus HandlePutData(HandleGlobals* g, Handle h, SInt32 hOffset, SInt32* offset, SInt32 size) {
    if (!IsValidHandle(h) || !offset || hOffset < 0 || size < 0 || size > GetHandleSize(h) - hOffset)
        return kErrParam;
    if (VYStatus err = makeOwnedData(g)) return err;
    const Size end = GetHandleSize(g->dataHandle);
    // Keeps the grown size within SInt32; max - size cannot overflow because size is not negative.
    if (end > std::numeric_limits<SInt32>::max() - size) return kErrValueTooLargeFor32;
    // The resize may move the block, so the line below takes both addresses afterwards. If both
    // handles are the same, the source still lies in the first end bytes and does not overlap the
    // new ones.
    if (VYStatus err = VYSetHandleSize(g->dataHandle, end + size)) return err;
    BlockMoveData(*h + hOffset, *g->dataHandle + end, size);  // h may be the data handle itself
    *offset = static_cast<SInt32>(end);
    return kErrNone;
}

// Overwrites or extends the present block but does not make one: if the reference brought none,
// HandleOpenForWrite must come first. Refused arguments reach the completion procedure too.
VYStatus HandleWrite(HandleGlobals* g, Ptr data, SInt32 offset, SInt32 size,
                            DataHCompletionUPP completion, RefConType refCon) {
    VYStatus err = kErrNone;
    if (offset < 0 || size < 0 || (size > 0 && !data)) {
        err = kErrParam;
    } else {
        err = liveData(g);
    }
    if (!err) {
        const Size end = GetHandleSize(g->dataHandle);
        // The sum is taken in Size, not SInt32. Writing 5 bytes at 20 into a 12-byte block needs
        // 25, and bytes 12 to 19 are zeroed.
        const Size needed = static_cast<Size>(offset) + size;
        if (needed > end) {
            err = VYSetHandleSize(g->dataHandle, needed);
            if (!err && offset > end)
                BlockZero(*g->dataHandle + end, offset - end);  // no stale bytes in a gap
        }
        if (!err) BlockMoveData(data, *g->dataHandle + offset, size);
    }
    if (completion) completion(data, refCon, err);
    return err;
}

VYStatus HandleOpenForWrite(HandleGlobals* g) {
    return makeOwnedData(g);
}
// Reading needs a block as well: with an empty one, liveData no longer answers kErrFileNotFound.
VYStatus HandleOpenForRead(HandleGlobals* g) {
    return makeOwnedData(g);
}

VYStatus HandleSetFileSize(HandleGlobals* g, SInt32 fileSize) {
    if (fileSize < 0) return kErrParam;
    if (VYStatus err = makeOwnedData(g)) return err;
    return VYSetHandleSize(g->dataHandle, fileSize);
}

// Makes no block. With deleteExisting the present one is cut to 0 bytes, even when it is lent.
VYStatus HandleCreateFile(HandleGlobals* g, OSType, Boolean deleteExisting) {
    if (deleteExisting && g->dataHandle) {
        if (VYStatus err = liveData(g)) return err;
        return VYSetHandleSize(g->dataHandle, 0);
    }
    return kErrNone;
}

VYStatus HandleSetDataRef(HandleGlobals* g, Handle dataRef) {
    if (!dataRef || !IsValidHandle(dataRef)) return kErrParam;
    // A null or dead handle was refused above with the previous reference still in place; from
    // here on that reference is gone, whether or not the new one is taken.
    clearReference(g);
    if (!*dataRef) return kErrNone;  // nothing to serve
    VYStatus err = kErrNone;
    if (g->dataRefType == kHandleDataRefType) {
        err = setHandleReference(g, dataRef);
    } else if (g->dataRefType == kDataURLHandlerSubType) {
        err = setURLReference(g, dataRef);
    }
    if (err) clearReference(g);  // a refused reference leaves the handler empty
    return err;
}

VYStatus HandleGetDataRef(HandleGlobals* g, Handle* dataRef) {
    if (!dataRef) return kErrParam;
    *dataRef = nullptr;
    if (g->dataRefType == kDataURLHandlerSubType) {
        if (!g->dataHandle) return kErrNone;
        unsigned char mime[256];
        const UInt8* ext = g->extensions ? bytesOf(g->extensions) : nullptr;
        CopyPayloadString(ext ? ext + g->mimeOffset : nullptr, ext ? static_cast<size_t>(g->mimeLength) : 0,
                          mime);
        std::string url = EncodeDataURL(std::string_view(reinterpret_cast<const char*>(mime + 1), mime[0]),
                                        bytesOf(g->dataHandle), sizeOf(g->dataHandle), g->isBase64);
        // The extra byte is the terminator, at which urlText stops when this URL is set again.
        return PtrToHand(url.c_str(), dataRef, static_cast<Size>(url.size() + 1));
    }
    // An owned block is not named by its address, since it goes away with this handler; bytes that
    // came with the reference are appended below instead.
    const RefConType address =
        (g->ownsData || g->dataFromReference) ? 0 : reinterpret_cast<RefConType>(g->dataHandle);
    if (!g->extensions) {
        if (!g->dataHandle) return kErrNone;
        UInt8 field[kRefAddressSize];
        StoreRefAddress(field, address);
        return PtrToHand(field, dataRef, kRefAddressSize);
    }
    Handle copy = nullptr;
    if (VYStatus err = VYrHandToHand(g->extensions, &copy)) return err;
    StoreRefAddress(*copy, address);
    if (g->dataFromReference && g->dataHandle) {
        const size_t dataSize = sizeOf(g->dataHandle);
        // The atom's 32-bit size field counts its header too, so the data must leave room for it.
        if (dataSize > std::numeric_limits<UInt32>::max() - kExtensionHeaderSize) {
            DisposeHandle(copy);
            return kErrValueTooLargeFor32;
        }
        UInt8 header[kExtensionHeaderSize];
        StoreBE32(header, static_cast<UInt32>(dataSize + kExtensionHeaderSize));
        StoreBE32(header + 4, kDataRefExtensionData);
        // The 'data' atom goes last, wherever it stood in the reference that was set. The result
        // stays null unless both appends succeed.
        VYStatus err = PtrAndHand(header, copy, kExtensionHeaderSize);
        if (!err) err = HandAndHand(g->dataHandle, copy);
        if (err) {
            DisposeHandle(copy);
            return err;
        }
    }
    *dataRef = copy;
    return kErrNone;
}

// Compares the handle named and the carried bytes; name, 'mime' and 'ftyp' are left out. An
// unusable reference counts as not equal, without an error.
VYStatus HandleCompareDataRef(HandleGlobals* g, Handle dataRef, Boolean* equal) {
    if (!equal) return kErrParam;
    *equal = false;
    if (g->dataRefType != kHandleDataRefType || !g->dataHandle || !dataRef || !IsValidHandle(dataRef) ||
        !*dataRef)
        return kErrNone;
    const size_t refSize = sizeOf(dataRef);
    if (refSize < kRefAddressSize) return kErrNone;
    const UInt8* bytes = bytesOf(dataRef);
    const RefConType mine = g->ownsData ? 0 : reinterpret_cast<RefConType>(g->dataHandle);
    if (LoadRefAddress(bytes) != mine) return kErrNone;
    DataRefExtension data{};
    bool hasData = false;
    if (refSize > kRefAddressSize) {
        const size_t atomsStart = kHandleRefNameOffset + 1 + bytes[kHandleRefNameOffset];
        if (atomsStart > refSize) return kErrNone;
        hasData = FindDataRefExtension(bytes, atomsStart, refSize, kDataRefExtensionData, &data);
    }
    // Carried bytes match only carried bytes, and the sizes are compared first so that memcmp
    // stays inside both blocks.
    if (hasData) {
        *equal = g->dataFromReference && data.PayloadSize() == sizeOf(g->dataHandle) &&
                 std::memcmp(bytes + data.PayloadOffset(), *g->dataHandle, data.PayloadSize()) == 0;
    } else {
        *equal = !g->dataFromReference;
    }
    return kErrNone;
}

VYStatus HandleGetFileSize(HandleGlobals* g, SInt32* fileSize) {
    if (!fileSize) return kErrParam;
    *fileSize = 0;
    // No block means size 0 without an error, although a read in this state gives
    // kErrFileNotFound.
    if (!g->dataHandle) return kErrNone;
    if (VYStatus err = liveData(g)) return err;
    const Size size = GetHandleSize(g->dataHandle);
    if (size > std::numeric_limits<SInt32>::max()) return kErrValueTooLargeFor32;
    *fileSize = static_cast<SInt32>(size);
    return kErrNone;
}

VYStatus HandleCanUseDataRef(HandleGlobals* g, Handle dataRef, SInt32* useFlags) {
    if (!useFlags) return kErrParam;
    *useFlags = 0;
    if (!dataRef || !IsValidHandle(dataRef) || !*dataRef) return kErrNone;
    if (g->dataRefType == kDataURLHandlerSubType) {
        // Only IsDataURL is asked here; errors in parsing or decoding appear in HandleSetDataRef.
        if (IsDataURL(urlText(dataRef))) *useFlags = kDataURLUseFlags;
        return kErrNone;
    }
    if (g->dataRefType != kHandleDataRefType) return kErrNone;
    // Only a reference to a live handle of this process (or to none) can be served.
    if (sizeOf(dataRef) >= kRefAddressSize) {
        const RefConType address = LoadRefAddress(*dataRef);
        if (address == 0 || IsValidHandle(reinterpret_cast<Handle>(address))) *useFlags = kHandleRefUseFlags;
    }
    return kErrNone;
}

VYStatus HandleGetFreeSpace(HandleGlobals* g, UInt32* freeSize) {
    if (!freeSize) return kErrParam;
    if (g->dataHandle) {
        *freeSize = 0;
        return kErrNone;
    }
    // Nothing is purgeable here: the largest block is what the system still has free.
    const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 when it cannot tell, which counts as 0. The product is capped at 32 bits:
    // 2,000,000 pages of 4096 bytes are 8,192,000,000, reported as 4,294,967,295.
    const unsigned long long bytes = pages > 0 && pageSize > 0 ? static_cast<unsigned long long>(pages) *
                                                                     static_cast<unsigned long long>(pageSize)
                                                               : 0;
    *freeSize = static_cast<UInt32>(std::min<unsigned long long>(bytes, std::numeric_limits<UInt32>::max()));
    return kErrNone;
}

VYStatus HandleGetFileName(HandleGlobals* g, StringPtr name) {
    if (!name) return kErrParam;
    name[0] = 0;
    if (!g->extensions || g->nameLength <= 1) return kErrParam;
    // The recorded length is cut to what the block holds after nameOffset, as the length byte may
    // claim more.
    const bool found = CopyPayloadString(bytesOf(g->extensions) + g->nameOffset,
                                         std::min(sizeOf(g->extensions) - static_cast<size_t>(g->nameOffset),
                                                  static_cast<size_t>(g->nameLength)),
                                         name);
    return found ? kErrNone : kErrParam;
}

VYStatus HandleGetMIMEType(HandleGlobals* g, StringPtr mimeType) {
    if (!mimeType) return kErrParam;
    mimeType[0] = 0;
    if (!g->extensions || g->mimeOffset == 0) return kErrParam;
    const bool found = CopyPayloadString(bytesOf(g->extensions) + g->mimeOffset,
                                         static_cast<size_t>(g->mimeLength), mimeType);
    return found ? kErrNone : kErrParam;
}

VYStatus HandleGetOrvaneOSFileType(HandleGlobals* g, OSType* fileType) {
    if (!fileType) return kErrParam;
    *fileType = g->hasFileType ? g->fileType : 0;
    return g->hasFileType ? kErrNone : kErrParam;
}

VYStatus HandleGetInfoFlags(HandleGlobals* g, UInt32* flags) {
    if (!flags) return kErrParam;
    *flags = g->dataFromReference ? kInfoFlagsFromReference : g->ownsData ? kInfoFlagsOwned : kInfoFlagsLent;
    return kErrNone;
}

VYStatus HandleSetIdleManager(HandleGlobals*, IdleManager im) {
    if (im) VYIdleManagerSetNextIdleTimeNever(im);  // all work happens inside the calls
    return kErrNone;
}
