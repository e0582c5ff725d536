/*
 * Creates, opens, fills, closes and deletes movie files through data handlers, and keeps a locked
 * list, keyed by handler, of what must be remembered between calls. An entry holds a copy of the
 * data reference, the offset of a media data header still to be completed, and the offset of the
 * last movie atom. Creating or opening adds the entry, AddMovieToStorage uses and updates it, and
 * closing or forgetting drops it. The header is written first with an open-ended size and patched
 * once the end of the media data is known.
 */
#include "host/movies/movie_storage.h"

#include <mutex>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"

namespace {

// Both forms of the finished header fill exactly these 16 bytes, so ending the media data never
// moves a sample.
constexpr size_t kMediaDataHeaderSize = 16;  // 'wide', then the 'mdat' header

// What the host knows of an open storage besides its data handler.
struct Storage {
    DataHandler dh = nullptr;
    Handle dataRef = nullptr;  // owned
    OSType dataRefType = 0;
    SInt64 mediaHeader = -1;  // where the 'wide' atom of an 'mdat' still open starts; -1: none
    SInt64 movieAt = -1;      // the movie atom stored last; -1: none
};

std::mutex& StoragesLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<Storage>& Storages() {
    static auto* v = new std::vector<Storage>;
    return *v;
}

// Success is recorded too, so an earlier failure does not linger in the movie error.
VYStatus Finish(VYStatus err) {
    SetMoviesError(err);
    return err;
}

VYStatus StatusOf(VYStatus r) {
    return static_cast<VYStatus>(r);
}

// The storage's data handler, with the reference set; null and *err on failure. A file to be created
// is not there yet: the handler keeps a reference it cannot resolve.
DataHandler OpenHandlerFor(Handle dataRef, OSType dataRefType, SInt32 flags, VYStatus* err,
                           bool toCreate = false) {
    *err = kErrNone;
    Component c = GetDataHandler(dataRef, dataRefType, flags);
    if (!c) {
        *err = kErrNoDataHandler;
        return nullptr;
    }
    DataHandler dh = nullptr;
    if ((*err = OpenAComponent(c, &dh))) return nullptr;
    *err = StatusOf(DataHSetDataRef(dh, dataRef));
    if (toCreate && *err == kErrCouldNotResolveDataRef) *err = kErrNone;
    if (*err) {
        CloseComponent(dh);
        return nullptr;
    }
    return dh;
}

// Stores its own copy of the reference, so the caller keeps and disposes the one passed in; a null
// reference is stored as null. It does not look for an existing entry, so a handler that may
// already be listed has to be checked with Recall first.
VYStatus Remember(DataHandler dh, Handle dataRef, OSType dataRefType, SInt64 mediaHeader) {
    Handle copy = dataRef;
    if (copy) {
        if (VYStatus err = HandToHand(&copy)) return err;
    }
    std::lock_guard<std::mutex> hold(StoragesLock());
    try {
        Storages().push_back({dh, copy, dataRefType, mediaHeader, -1});
    } catch (const std::bad_alloc&) {
        DisposeHandle(copy);
        return kErrMemFull;
    }
    return kErrNone;
}

// A copy of what is known of the storage (its reference a new handle the caller disposes); false when
// the handler is not one these calls opened.
bool Recall(DataHandler dh, Storage* out) {
    std::lock_guard<std::mutex> hold(StoragesLock());
    for (const Storage& s : Storages()) {
        if (s.dh != dh) continue;
        *out = s;
        out->dataRef = s.dataRef;
        // HandToHand swaps the list's handle for a fresh copy. If that fails the field must become
        // null, or the caller would dispose the handle the list still owns.
        if (HandToHand(&out->dataRef) != kErrNone) out->dataRef = nullptr;
        return true;
    }
    return false;
}

// Sets both offsets at once, so a caller changing one passes the other's current value. A handler
// not in the list is left unlisted.
void Update(DataHandler dh, SInt64 mediaHeader, SInt64 movieAt) {
    std::lock_guard<std::mutex> hold(StoragesLock());
    for (Storage& s : Storages())
        if (s.dh == dh) {
            s.mediaHeader = mediaHeader;
            s.movieAt = movieAt;
        }
}

void Forget(DataHandler dh) {
    std::lock_guard<std::mutex> hold(StoragesLock());
    std::vector<Storage>& all = Storages();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].dh == dh) {
            DisposeHandle(all[i].dataRef);
            all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// Asks for the 64-bit size first and falls back to the 32-bit call on any error, so the status
// returned is that of the last call tried.
VYStatus FileSize(DataHandler dh, SInt64* size) {
    wide w{};
    VYStatus err = StatusOf(DataHGetFileSize64(dh, &w));
    if (err == kErrNone) {
        *size = WideToInt64(w);
        return kErrNone;
    }
    SInt32 size32 = 0;
    err = StatusOf(DataHGetFileSize(dh, &size32));
    *size = size32;
    return err;
}

VYStatus WriteAt(DataHandler dh, const void* bytes, size_t size, SInt64 at) {
    // The handler takes the byte count as a signed 32-bit value; the offset itself may be 64-bit.
    if (size > 0x7FFFFFFF) return kErrValueTooLargeFor32;
    const wide offset = Int64ToWide(at);
    return StatusOf(DataHWrite64(dh, static_cast<Ptr>(const_cast<void*>(bytes)), &offset,
                                 static_cast<SInt32>(size), nullptr, 0));
}

// Ends the media data that start at `header` and run to `end`: a 'wide' atom and a 32-bit 'mdat', or
// one 'mdat' with a 64-bit size over both headers when the data outgrow 32 bits.
VYStatus EndMediaData(DataHandler dh, SInt64 header, SInt64 end) {
    const uint64_t total = static_cast<uint64_t>(end - header);
    UInt8 bytes[kMediaDataHeaderSize];
    // The 'mdat' size leaves out the 8 bytes of 'wide'. With header 100 and end 1124 the total is
    // 1024: 'wide' gets 8 and 'mdat' 1016, which is its own 8-byte header plus 1008 bytes of data.
    if (total - 8 <= 0xFFFFFFFFu) {
        StoreBE32(bytes, 8);
        StoreBE32(bytes + 4, FourCC("wide"));
        StoreBE32(bytes + 8, static_cast<UInt32>(total - 8));
        StoreBE32(bytes + 12, FourCC("mdat"));
    } else {
        // A 32-bit size of 1 says that the real size follows the type as 64 bits. The atom now
        // starts where 'wide' did, so its size is the whole total.
        StoreBE32(bytes, 1);
        StoreBE32(bytes + 4, FourCC("mdat"));
        StoreBE64(bytes + 8, total);
    }
    return WriteAt(dh, bytes, sizeof bytes, header);
}

// The media's references that name the storage become self references: the movie's own file.
VYStatus MarkSelfReferences(Movie movie, Handle dataRef, OSType dataRefType) {
    const SInt32 tracks = GetMovieTrackCount(movie);
    for (SInt32 t = 1; t <= tracks; ++t) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, t));
        ComponentInstance mh = media ? GetMediaHandler(media) : nullptr;
        UInt16 count = 0;
        // Tracks without a media or handler are passed over and do not fail the call.
        if (!mh || MediaGetDataRefBlobCount(mh, &count) != kErrNone) continue;
        for (SInt16 i = 1; i <= static_cast<SInt16>(count); ++i) {
            UInt8 equal = 0;
            OSType type = 0;
            SInt32 attributes = 0;
            if (MediaCompareDataRefBlob(mh, i, dataRef, dataRefType, &equal) != kErrNone || !equal) continue;
            if (VYStatus err = StatusOf(MediaGetDataRefBlob(mh, i, nullptr, &type, &attributes))) return err;
            // Only the self reference bit is added; the other attributes just read are written
            // back unchanged.
            if (VYStatus err = StatusOf(MediaSetDataRefBlobAttributes(mh, i, attributes | 1))) return err;
        }
    }
    return kErrNone;
}

}  // namespace

VYStatus CreateMovieStorage(Handle dataRef, OSType dataRefType, OSType creator, SInt16,
                         UInt32 createMovieFileFlags, DataHandler* outDataHandler, Movie* newMovie) {
    if (outDataHandler) *outDataHandler = nullptr;
    if (newMovie) *newMovie = nullptr;
    const bool open = !(createMovieFileFlags & kCreateMovieStorageDontOpen);
    const bool makeMovie = !(createMovieFileFlags & kCreateMovieStorageNoMovie);
    // An output pointer is required only when the flags ask for what it returns.
    if (!IsValidHandle(dataRef) || (open && !outDataHandler) || (makeMovie && !newMovie))
        return Finish(kErrParam);
    VYStatus err = kErrNone;
    DataHandler dh = OpenHandlerFor(dataRef, dataRefType, kDataHCanWrite, &err, true);
    if (!dh) return Finish(err);
    const Boolean deleteCurrent = (createMovieFileFlags & kCreateMovieStorageDeleteCurrent) != 0;
    err = StatusOf(DataHCreateFileWithFlags(
        dh, creator, deleteCurrent, (createMovieFileFlags & kCreateMovieStorageNoResourceFork) ? 1 : 0));
    // A handler without the call that takes flags gets the plain one, and the resource fork choice
    // is then not passed on.
    if (err == kErrBadComponentSelector) err = StatusOf(DataHCreateFile(dh, creator, deleteCurrent));
    if (err == kErrDuplicateName && !deleteCurrent) err = kErrNone;  // kept: the media data go after it
    SInt64 header = 0;
    if (!err && open) err = StatusOf(DataHOpenForWrite(dh));
    // The size is read before the header is written, so it is the header's offset. In a kept file
    // of 500 bytes 'wide' goes to 500 and the samples start at 516.
    if (!err && open) err = FileSize(dh, &header);
    if (!err && open) {
        // Until it is ended the 'mdat' runs to the end of the file (size 0).
        UInt8 bytes[kMediaDataHeaderSize] = {0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0, 0, 'm', 'd', 'a', 't'};
        err = WriteAt(dh, bytes, sizeof bytes, header);
    }
    Movie movie = nullptr;
    if (!err && makeMovie) {
        movie = NewMovie(0);
        err = movie ? SetMovieDefaultDataRef(movie, dataRef, dataRefType) : GetMoviesError();
    }
    // Remembering is the last step that can fail, so the cleanup below has no list entry to
    // remove.
    if (!err && open) err = Remember(dh, dataRef, dataRefType, header);
    if (err) {
        DisposeMovie(movie);
        if (open) DataHCloseForWrite(dh);
        CloseComponent(dh);
        return Finish(err);
    }
    if (open)
        *outDataHandler = dh;
    else
        CloseComponent(dh);
    if (makeMovie) *newMovie = movie;
    return Finish(kErrNone);
}

VYStatus OpenMovieStorage(Handle dataRef, OSType dataRefType, SInt32 flags, DataHandler* outDataHandler) {
    if (outDataHandler) *outDataHandler = nullptr;
    if (!IsValidHandle(dataRef) || !outDataHandler) return Finish(kErrParam);
    VYStatus err = kErrNone;
    DataHandler dh = OpenHandlerFor(dataRef, dataRefType, flags & (kDataHCanRead | kDataHCanWrite), &err);
    if (!dh) return Finish(err);
    // Writing wins when both flags are given; the handler is then opened only with
    // DataHOpenForWrite.
    const bool write = (flags & kDataHCanWrite) != 0;
    err = StatusOf(write ? DataHOpenForWrite(dh) : DataHOpenForRead(dh));
    // The -1 records that no 'mdat' is open, so neither adding a movie nor closing will patch a
    // header in this file.
    if (!err) err = Remember(dh, dataRef, dataRefType, -1);
    if (err) {
        CloseComponent(dh);
        return Finish(err);
    }
    *outDataHandler = dh;
    return Finish(kErrNone);
}

VYStatus AddMovieToStorage(Movie movie, DataHandler dh) {
    if (!movie || !dh) return Finish(kErrParam);
    Storage s;
    if (!Recall(dh, &s)) {
        // A handler opened elsewhere: its own reference names the storage.
        s.dh = dh;
        if (DataHGetDataRef(dh, &s.dataRef) == kErrNone) {
            ComponentDescription d{};
            GetComponentInfo(GetComponentOfInstance(dh), &d, nullptr, nullptr, nullptr);
            s.dataRefType = d.componentSubType;
        }
    }
    // This must come before PutMovieIntoHandle, so that the stored atom already carries the self
    // references.
    VYStatus err = s.dataRef ? MarkSelfReferences(movie, s.dataRef, s.dataRefType) : kErrNone;
    DisposeHandle(s.dataRef);
    Handle moov = err ? nullptr : NewHandle(0);
    if (!err && !moov) err = MemErrorOr(kErrMemFull);
    if (!err) err = PutMovieIntoHandle(movie, moov);
    SInt64 end = 0;
    // Taken before the atom is written, this is both the movie's offset and the end of the media
    // data. With a header at 0 and 1000 sample bytes, end is 1016 and the 'mdat' size becomes
    // 1008.
    if (!err) err = FileSize(dh, &end);
    if (!err) {
        // The lock keeps the block in place while the handler writes from its address.
        HLock(moov);
        err = WriteAt(dh, *moov, static_cast<size_t>(GetHandleSize(moov)), end);
        HUnlock(moov);
    }
    DisposeHandle(moov);
    // The media data end where the movie starts; a movie stored before is free space now.
    if (!err && s.mediaHeader >= 0) err = EndMediaData(dh, s.mediaHeader, end);
    if (!err && s.movieAt >= 0) {
        UInt8 type[4];
        StoreBE32(type, FourCC("free"));
        // The type follows the 4-byte size, so only the type changes and readers still skip the
        // old atom by its full length. The new atom is already written by now, so a failed write
        // of it leaves the old one in use.
        err = WriteAt(dh, type, 4, s.movieAt + 4);
    }
    if (!err) {
        // Clearing the header offset keeps CloseMovieStorage from ending the 'mdat' again at the
        // new file end, which would swallow the movie atom.
        Update(dh, -1, end);
        err = StatusOf(DataHFlushData(dh));
        // A handler that has no flush call counts as flushed.
        if (err == kErrBadComponentSelector) err = kErrNone;
    }
    return Finish(err);
}

// Carries on through errors so that the handler is closed in any case, and reports the first error
// from ending the media data or closing for writing.
VYStatus CloseMovieStorage(DataHandler dh) {
    if (!dh) return Finish(kErrParam);
    Storage s;
    VYStatus err = kErrNone;
    if (Recall(dh, &s)) {
        DisposeHandle(s.dataRef);
        SInt64 end = 0;
        if (s.mediaHeader >= 0) {
            err = FileSize(dh, &end);
            if (!err) err = EndMediaData(dh, s.mediaHeader, end);
        }
        // Dropped before the component closes, so a later handler with the same value cannot match
        // a stale entry.
        Forget(dh);
    }
    const VYStatus closed = StatusOf(DataHCloseForWrite(dh));
    // Storage opened only for reading has no write access to close, so an already closed answer is
    // not an error.
    if (!err && closed != kErrDataAlreadyClosed) err = closed;
    DataHCloseForRead(dh);
    CloseComponent(dh);
    return Finish(err);
}

VYStatus VYSetMovieStorageMediaData(DataHandler dh, SInt64 wideAtomOffset) {
    if (!dh || wideAtomOffset < 0) return Finish(kErrParam);
    Storage s;
    if (Recall(dh, &s)) {
        DisposeHandle(s.dataRef);
        // The offset of the last movie atom is kept, so the next AddMovieToStorage still frees it.
        Update(dh, wideAtomOffset, s.movieAt);
        return Finish(kErrNone);
    }
    // A handler that cannot give its reference is remembered without one: its media data are
    // still ended, and no reference is made a self reference.
    Handle dataRef = nullptr;
    if (DataHGetDataRef(dh, &dataRef) != kErrNone) dataRef = nullptr;
    ComponentDescription d{};
    GetComponentInfo(GetComponentOfInstance(dh), &d, nullptr, nullptr, nullptr);
    const VYStatus err = Remember(dh, dataRef, d.componentSubType, wideAtomOffset);
    // Remember made its own copy, so this one is disposed whether or not it succeeded.
    DisposeHandle(dataRef);
    return Finish(err);
}

// An 'mdat' still open is not ended here, unlike in CloseMovieStorage.
void VYForgetMovieStorage(DataHandler dh) {
    if (dh) Forget(dh);
}

VYStatus DeleteMovieStorage(Handle dataRef, OSType dataRefType) {
    if (!IsValidHandle(dataRef)) return Finish(kErrParam);
    VYStatus err = kErrNone;
    // Opened without toCreate, so a reference that cannot be resolved fails here instead of
    // reaching the delete.
    DataHandler dh = OpenHandlerFor(dataRef, dataRefType, kDataHCanWrite, &err);
    if (!dh) return Finish(err);
    err = StatusOf(DataHDeleteFile(dh));
    CloseComponent(dh);
    return Finish(err);
}
