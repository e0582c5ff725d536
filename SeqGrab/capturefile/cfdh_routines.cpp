// The capture-file data handler's routines: the reference, opening, sizes and free space, the
// two-slot asynchronous writes, pre-extension, and storing the movie.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "SeqGrab/capturefile/capture_file_dh.h"
#include "SeqGrab/capturefile/cfdh_internal.h"
#include "SeqGrab/common/sg_write_wait.h"
#include "SeqGrab/common/sg_volume.h"
#include "host/components/component_kit.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"

namespace {

constexpr SInt64 k4GiB = SInt64{1} << 32;
constexpr UInt32 kResolveRules = 0x503;  // no user interaction, relative path first
constexpr SInt64 kPreextendKeptBack = 0x30000;  // 192 KiB left on the volume
constexpr SInt64 kPreextendLeastRoom = 0x10000;
constexpr OSType kDefaultCreator = FourCC("ZVRP");

// The file the alias names (also when it does not exist yet): its FSSpec and path.
VYStatus Resolve(Handle alias, FSSpec* spec, std::string* path) {
    if (!alias) return kErrDataNoDataRef;
    const VYStatus err = VYAliasTargetPath(nullptr, reinterpret_cast<AliasHandle>(alias), kResolveRules, path);
    if (err && err != kErrFileNotFound) return err;
    if (!mightResolveToFSSpecIfAliasDataRef(alias, kAliasDataRefType, spec)) return err ? err : kErrFileNotFound;
    return err;
}

// The file open for writing, or a read-only opening for one query (closed by the caller when *temp).
VYStatus QueryRef(SGWGlobals* g, SInt16* ref, bool* temp) {
    *temp = false;
    *ref = g->fileRef;
    if (*ref) return kErrNone;
    FSSpec spec;
    std::string path;
    if (VYStatus err = Resolve(g->dataRef, &spec, &path)) return err;
    if (VYStatus err = KQOpenPath(path.c_str(), kKQPermRead, ref)) return err;
    *temp = true;
    return kErrNone;
}

VYStatus FreeSpaceOf(FSVolumeRefNum volume, SInt64* freeBytes, SInt64* totalBytes) {
    FSVolumeInfo info{};
    if (VYStatus err = FSGetVolumeInfo(volume, 0, nullptr, kFSVolInfoSizes, &info, nullptr, nullptr)) return err;
    *freeBytes = static_cast<SInt64>(std::min<UInt64>(info.freeBytes, INT64_MAX));
    if (totalBytes) *totalBytes = static_cast<SInt64>(std::min<UInt64>(info.totalBytes, INT64_MAX));
    return kErrNone;
}

// What one system call of a slot's write moves. A recording's slots hold an eighth of a second of
// frames (31 MB a slot at 1080p): written in one call, the kernel took the page cache for all of it
// in large fresh blocks that it clears first, and such writes ran several times slower than the same
// bytes written a quarter megabyte at a time, as ffmpeg writes a movie.
constexpr UInt32 kWritePiece = UInt32{1} << 18;

// Sends the slot's next piece (an empty write is one empty piece); its status when refused (no
// completion follows then).
VYStatus SendPiece(SGWWriteSlot* slot) {
    UInt32 count = std::min(slot->size - slot->sent, kWritePiece);
    const SInt64 at = slot->offset + slot->sent;
    Ptr from = slot->data + slot->sent;
    slot->sent += count;
    const VYStatus err = KQWrite64(slot->fileRef, &count, from, &at, &slot->request);
    return err == kStatusPending ? kErrNone : err;
}

// Runs on an I/O thread when a piece of a slot's write ends: the next piece, or after the last (or
// a failure) the caller's completion, then the slot is free.
void SlotDone(KQParamBlock* pb) {
    SGWWriteSlot* slot = reinterpret_cast<SGWWriteSlot*>(pb->ioRefCon);
    VYStatus result = pb->ioResult.load(std::memory_order_acquire);
    if (result == kErrNone && pb->ioActCount != pb->ioReqCount) result = kErrDiskFull;
    if (result == kErrNone && slot->sent < slot->size) {
        result = SendPiece(slot);
        if (result == kErrNone) return;
    }
    const DataHCompletionUPP proc = slot->completion.load(std::memory_order_acquire);
    if (proc) proc(slot->data, slot->refCon, result);
    slot->completion.store(nullptr, std::memory_order_release);
    SGWakeWriteWaiters();
}

bool InFlight(const SGWWriteSlot& slot) {
    return KQGetResult(&slot.request) == kStatusPending;
}

}  // namespace

VYStatus SGWOpen(SGWGlobals*, ComponentInstance self) {
    SGWGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus SGWClose(SGWGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    SGWCloseForWrite(g);
    DisposeHandle(g->dataRef);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SGWVersion(SGWGlobals*) {
    return static_cast<VYStatus>(kCaptureFileDataHandlerVersion);
}

VYStatus SGWSetDataRef(SGWGlobals* g, Handle dataRef) {
    if (!dataRef) {
        DisposeHandle(g->dataRef);
        g->dataRef = nullptr;
        return kErrNone;
    }
    const Size size = GetHandleSize(dataRef);
    if (!g->dataRef) {
        g->dataRef = NewHandle(size);
        if (!g->dataRef) return MemErrorOr(kErrMemFull);
    } else {
        SetHandleSize(g->dataRef, size);
        if (VYStatus err = MemError()) return err;
    }
    std::memcpy(*g->dataRef, *dataRef, static_cast<size_t>(size));
    return kErrNone;
}

VYStatus SGWGetDataRef(SGWGlobals* g, Handle* dataRef) {
    if (!dataRef) return kErrParam;
    *dataRef = nullptr;
    if (!g->dataRef) return kErrNone;
    Handle copy = g->dataRef;
    if (VYStatus err = HandToHand(&copy)) return err;
    *dataRef = copy;
    return kErrNone;
}

VYStatus SGWCompareDataRef(SGWGlobals* g, Handle dataRef, Boolean* equal) {
    if (equal) *equal = false;
    if (!equal || !dataRef || !g->dataRef) return kErrParam;
    const Size size = GetHandleSize(dataRef);
    if (size == GetHandleSize(g->dataRef) && std::memcmp(*dataRef, *g->dataRef, static_cast<size_t>(size)) == 0) {
        *equal = true;
        return kErrNone;
    }
    FSSpec a, b;
    std::string pa, pb;
    if (VYStatus err = Resolve(g->dataRef, &a, &pa); err && err != kErrFileNotFound) return err;
    if (VYStatus err = Resolve(dataRef, &b, &pb); err && err != kErrFileNotFound) return err;
    *equal = FSSpecEqual(&a, &b);
    return kErrNone;
}

VYStatus SGWCanUseDataRef(SGWGlobals*, Handle, SInt32* useFlags) {
    if (useFlags) *useFlags = kDataHCanStreamingWrite;
    return kErrNone;
}

VYStatus SGWGetVolumeList(SGWGlobals*, Handle* volumeList) {
    if (volumeList) *volumeList = nullptr;
    return kErrParam;
}

VYStatus SGWDoesBuffer(SGWGlobals*, Boolean* buffersReads, Boolean* buffersWrites) {
    if (buffersReads) *buffersReads = false;
    if (buffersWrites) *buffersWrites = false;
    return kErrNone;
}

VYStatus SGWGetPreferredBlockSize(SGWGlobals*, SInt32* blockSize) {
    if (!blockSize) return kErrParam;
    const long page = sysconf(_SC_PAGESIZE);
    *blockSize = page > 0 ? static_cast<SInt32>(page) : 4096;
    return kErrNone;
}

VYStatus SGWOpenForWrite(SGWGlobals* g) {
    if (g->fileRef) return kErrNone;
    if (!g->dataRef) return kErrDataNoDataRef;
    std::string path;
    if (VYStatus err = Resolve(g->dataRef, &g->spec, &path)) return err;
    if (VYStatus err = KQOpenPath(path.c_str(), kKQPermWrite, &g->fileRef)) {
        g->fileRef = 0;
        return err;
    }
    SInt64 maxOffset = 0;
    GetMaximumFileOffsetForVolume(&g->spec, &maxOffset);
    g->largeOffsets = (maxOffset >> 32) != 0;
    return kErrNone;
}

VYStatus SGWCloseForWrite(SGWGlobals* g) {
    if (!g->fileRef) return kErrNone;
    // The writes in flight finish and their completions are delivered first: the file layer would
    // complete the requests that have not started with -38, and their data would be lost.
    SGWaitForWrites([g] {
        for (const SGWWriteSlot* slot : {&g->slotA, &g->slotB})
            if (InFlight(*slot) || slot->completion.load(std::memory_order_acquire)) return false;
        return true;
    });
    const VYStatus err = KQClose(g->fileRef);
    g->fileRef = 0;
    return err;
}

VYStatus SGWCreateFile(SGWGlobals* g, OSType creator, Boolean deleteExisting) {
    FSSpec spec;
    std::string path;
    if (VYStatus err = Resolve(g->dataRef, &spec, &path); err && err != kErrFileNotFound) return err;
    if (!creator) creator = kDefaultCreator;
    // No resource forks are made: the movie goes to the data fork.
    SInt32 flags = kCreateMovieFileDontCreateMovie | kCreateMovieFileDontOpenFile | kCreateMovieFileDontCreateResFile;
    if (deleteExisting) flags |= kCreateMovieFileDeleteCurFile;
    return CreateMovieFile(&spec, creator, 0, flags, nullptr, nullptr);
}

VYStatus SGWSetOrvaneOSFileType(SGWGlobals* g, OSType fileType) {
    FSSpec spec;
    std::string path;
    if (VYStatus err = Resolve(g->dataRef, &spec, &path)) return err;
    FSRef ref;
    FSCatalogInfo info{};
    if (VYStatus err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr)) return err;
    if (VYStatus err = FSGetCatalogInfo(&ref, kFSCatInfoFileInfo, &info, nullptr, nullptr, nullptr)) return err;
    info.fileInfo.fileType = fileType;
    return FSSetCatalogInfo(&ref, kFSCatInfoFileInfo, &info);
}

VYStatus SGWWrite64(SGWGlobals* g, Ptr data, const wide* offset, SInt32 size, DataHCompletionUPP completion,
                    RefConType refCon) {
    const SInt64 at = offset ? WideToInt64(*offset) : -1;
    VYStatus refused = kErrNone;
    if (!offset || at < 0 || size < 0)
        refused = kErrParam;
    else if (at >= k4GiB && !g->largeOffsets)
        refused = kErrValueTooLargeFor32;
    else if (!g->fileRef)
        refused = kErrFileNotOpen;
    if (refused) {
        if (completion) completion(data, refCon, refused);
        return refused;
    }
    UInt32 count = static_cast<UInt32>(size);
    if (!completion) {
        // In pieces too, as the asynchronous writes go.
        UInt32 done = 0;
        do {
            UInt32 piece = std::min(count - done, kWritePiece);
            const SInt64 to = at + done;
            if (VYStatus err = KQWrite64(g->fileRef, &piece, data + done, &to, nullptr)) return err;
            if (piece == 0 && done < count) return kErrDiskFull;
            done += piece;
        } while (done < count);
        return kErrNone;
    }
    // A free slot: one whose write is not in flight and whose completion has been delivered, A before B;
    // while both are busy, sleep until a write ends. (A slot whose write has ended but whose completion
    // is still being delivered is not free: taking it would wait on that delivery while the other slot
    // is free, and a completion that waits for this thread would then never end.)
    const auto busy = [](const SGWWriteSlot& s) {
        return InFlight(s) || s.completion.load(std::memory_order_acquire) != nullptr;
    };
    SGWWriteSlot* slot = nullptr;
    SGWaitForWrites([&] {
        slot = !busy(g->slotA) ? &g->slotA : !busy(g->slotB) ? &g->slotB : nullptr;
        return slot != nullptr;
    });
    slot->refCon = refCon;
    slot->data = data;
    slot->fileRef = g->fileRef;
    slot->offset = at;
    slot->size = count;
    slot->sent = 0;
    slot->completion.store(completion, std::memory_order_release);
    slot->request.ioCompletion = SlotDone;
    slot->request.ioRefCon = reinterpret_cast<RefConType>(slot);
    const VYStatus err = SendPiece(slot);
    if (err == kErrNone) return kErrNone;
    // Refused: the completion is never called by the file layer.
    slot->completion.store(nullptr, std::memory_order_release);
    completion(data, refCon, err);
    return err;
}

VYStatus SGWWrite(SGWGlobals* g, Ptr data, SInt32 offset, SInt32 size, DataHCompletionUPP completion,
                  RefConType refCon) {
    const wide at = Int64ToWide(static_cast<UInt32>(offset));
    return SGWWrite64(g, data, &at, size, completion, refCon);
}

VYStatus SGWAppend64(SGWGlobals* g, void* data, wide* fileOffset, UInt32 size) {
    if (VYStatus err = SGWOpenForWrite(g)) return err;
    SInt64 end = 0;
    if (VYStatus err = KQGetEOF64(g->fileRef, &end)) return err;
    UInt32 count = size;
    if (VYStatus err = KQWrite64(g->fileRef, &count, data, &end, nullptr)) return err;
    if (fileOffset) *fileOffset = Int64ToWide(end);
    return kErrNone;
}

VYStatus SGWPutData(SGWGlobals* g, Handle h, SInt32 hOffset, SInt32* offset, SInt32 size) {
    if (!h || hOffset < 0 || size < 0 || hOffset > GetHandleSize(h) - size) return kErrParam;
    if (VYStatus err = SGWOpenForWrite(g)) return err;
    SInt64 end = 0;
    if (VYStatus err = KQGetEOF64(g->fileRef, &end)) return err;
    if (end >= k4GiB) return kErrValueTooLargeFor32;
    const SInt8 state = HGetState(h);
    HLock(h);
    UInt32 count = static_cast<UInt32>(size);
    const VYStatus err = KQWrite64(g->fileRef, &count, *h + hOffset, &end, nullptr);
    HSetState(h, state);
    if (!err && offset) *offset = static_cast<SInt32>(end);
    return err;
}

VYStatus SGWGetFileSize64(SGWGlobals* g, wide* fileSize) {
    if (!fileSize) return kErrParam;
    SInt16 ref = 0;
    bool temp = false;
    if (VYStatus err = QueryRef(g, &ref, &temp)) return err;
    SInt64 end = 0;
    const VYStatus err = KQGetEOF64(ref, &end);
    if (temp) KQClose(ref);
    if (!err) *fileSize = Int64ToWide(end);
    return err;
}

VYStatus SGWGetFileSize(SGWGlobals* g, SInt32* fileSize) {
    if (!fileSize) return kErrParam;
    wide size{};
    if (VYStatus err = SGWGetFileSize64(g, &size)) return err;
    if (WideToInt64(size) >= k4GiB) return kErrValueTooLargeFor32;
    *fileSize = static_cast<SInt32>(size.lo);
    return kErrNone;
}

VYStatus SGWSetFileSize64(SGWGlobals* g, const wide* fileSize) {
    if (!fileSize || WideToInt64(*fileSize) < 0) return kErrParam;
    SInt16 ref = g->fileRef;
    bool temp = false;
    if (!ref) {
        FSSpec spec;
        std::string path;
        if (VYStatus err = Resolve(g->dataRef, &spec, &path)) return err;
        if (VYStatus err = KQOpenPath(path.c_str(), kKQPermWrite, &ref)) return err;
        temp = true;
    }
    VYStatus err = KQSetEOF64(ref, WideToInt64(*fileSize));
    if (!err) err = KQFlush(ref);
    if (temp) KQClose(ref);
    return err;
}

VYStatus SGWSetFileSize(SGWGlobals* g, SInt32 fileSize) {
    const wide size = Int64ToWide(static_cast<UInt32>(fileSize));
    return SGWSetFileSize64(g, &size);
}

VYStatus SGWGetFreeSpace64(SGWGlobals* g, wide* freeSize) {
    if (!freeSize) return kErrParam;
    FSVolumeRefNum volume = g->spec.vRefNum;
    if (!g->fileRef) {
        FSSpec spec;
        std::string path;
        if (VYStatus err = Resolve(g->dataRef, &spec, &path); err && err != kErrFileNotFound) return err;
        volume = spec.vRefNum;
    }
    SInt64 freeBytes = 0;
    if (VYStatus err = FreeSpaceOf(volume, &freeBytes, nullptr)) return err;
    *freeSize = Int64ToWide(freeBytes);
    return kErrNone;
}

VYStatus SGWGetFreeSpace(SGWGlobals* g, UInt32* freeSize) {
    if (!freeSize) return kErrParam;
    wide size{};
    if (VYStatus err = SGWGetFreeSpace64(g, &size)) return err;
    *freeSize = size.hi ? 0xFFFFFFFFu : size.lo;
    return kErrNone;
}

VYStatus SGWGetDeviceIndex(SGWGlobals* g, SInt32* deviceIndex) {
    if (!deviceIndex) return kErrParam;
    if (g->fileRef) {
        *deviceIndex = g->spec.vRefNum;
        return kErrNone;
    }
    FSSpec spec;
    std::string path;
    if (VYStatus err = Resolve(g->dataRef, &spec, &path); err && err != kErrFileNotFound) return err;
    *deviceIndex = spec.vRefNum;
    return kErrNone;
}

VYStatus SGWFlushData(SGWGlobals* g) {
    return g->fileRef ? KQFlush(g->fileRef) : kErrNone;
}

VYStatus SGWPreextend64(SGWGlobals* g, const wide* amountToAdd, wide* amountAdded) {
    if (!g->fileRef) return kErrFileNotOpen;
    if (!amountToAdd) return kErrParam;
    // The limit: free bytes less 1 % of the volume (5 % on the startup volume), or the free space
    // when the volume's figures cannot be had.
    SInt64 freeBytes = 0, totalBytes = 0, limit = 0;
    if (FreeSpaceOf(g->spec.vRefNum, &freeBytes, &totalBytes) == kErrNone) {
        const SInt64 share = VYIsStartupVolume(g->spec.vRefNum) ? totalBytes / 20 : totalBytes / 100;
        limit = freeBytes - share;
    } else {
        wide space{};
        if (VYStatus err = SGWGetFreeSpace64(g, &space)) return err;
        limit = WideToInt64(space);
    }
    const SInt64 size = WideToInt64(*amountToAdd);
    if (size >= k4GiB && !g->largeOffsets) return kErrValueTooLargeFor32;
    if (amountAdded) *amountAdded = Int64ToWide(0);
    SInt64 eof = 0;
    if (VYStatus err = KQGetEOF64(g->fileRef, &eof)) return err;
    const SInt64 room = limit - kPreextendKeptBack;
    if (room < kPreextendLeastRoom) return kErrDiskFull;
    // The end is compared with the room as an amount: nothing is allocated past `room` bytes.
    SInt64 end = eof + std::min(std::max<SInt64>(size, 0), room);
    if (end > room) end = room;
    if (end < eof) return kErrNone;
    UInt64 allocated = 0;
    if (VYStatus err = FSAllocateFork(g->fileRef, kFSAllocAllOrNothingMask, fsFromStart, 0,
                                      static_cast<UInt64>(end), &allocated))
        return err;
    if (amountAdded) *amountAdded = Int64ToWide(static_cast<SInt64>(allocated) - eof);
    return kErrNone;
}

VYStatus SGWPreextend(SGWGlobals* g, const UInt32* amountToAdd, UInt32* amountAdded) {
    if (!amountToAdd) return kErrParam;
    const wide size = Int64ToWide(*amountToAdd);
    wide added{};
    const VYStatus err = SGWPreextend64(g, &size, &added);
    if (amountAdded) *amountAdded = added.lo;
    return err;
}

VYStatus SGWAddMovie(SGWGlobals* g, Movie movie, SInt16* resID) {
    if (!movie) return kErrParam;
    FSSpec spec;
    std::string path;
    if (VYStatus err = Resolve(g->dataRef, &spec, &path); err && err != kErrFileNotFound) return err;
    // The data fork first, as id -1.
    SInt16 ref = 0;
    VYStatus err = OpenMovieFile(&spec, &ref, kKQPermReadWrite);
    if (err == kErrFileNotFound)
        err = CreateMovieFile(&spec, kDefaultCreator, -1, kCreateMovieFileDontCreateMovie, &ref, nullptr);
    if (err) return err;
    SInt16 id = -1;
    err = AddMovieResource(movie, ref, &id, nullptr);
    CloseMovieFile(ref);
    if (!err && resID) *resID = id;
    return err;
}
