// Perform: the export (or plain movie save) into a working file beside the target, then a safe
// save that puts it in the target's place, so a failed export never costs the old target.
#include <cstring>

#include "export/session/session_internal.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/progress_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_storage.h"

namespace exse {

namespace {

constexpr OSType kDataHandlerPropertyClass = FourCC("dhlr");
constexpr OSType kDataHandlerVolumeFlags = FourCC("volf");
constexpr SInt32 kVolumeCanExchange = 0x20;
constexpr SInt32 kVolumeCanRename = 0x10;
constexpr SInt32 kVolumeCanDelete = 0x2;
constexpr SInt32 kTemporaryOnSameVolume = 2;  // a temporary name on the target's volume
constexpr SInt32 kTemporaryInSameFolder = 1;  // a temporary name in the target's folder
constexpr SInt32 kReadWrite = kDataHCanRead | kDataHCanWrite;
constexpr OSType kSpitPropertyFileType = FourCC("macf");
constexpr OSType kMovieFileType = FourCC("MooV");

// The record convertFileProgress works on.
struct ProgressRecord {
    MovieProgressProcPtr proc;
    RefConType refCon;
    ComponentInstance progress;  // the standard progress component, while it is open
};

VYStatus convertFileProgress(Movie movie, int16_t message, int16_t operation, Fixed percent, RefConType refCon) {
    auto* r = reinterpret_cast<ProgressRecord*>(refCon);
    const GDHandle saved = GetGDevice();
    SetGDevice(GetMainDevice());
    if (message == kProgressOpen && r->proc == kDefaultMovieProgressProc) {
        ComponentInstance progress = nullptr;
        if (OpenADefaultComponent(kProgressComponentType, 0, &progress) == kErrNone && progress) {
            if (ProgressGetMovieProc(progress, &r->proc) == kErrNone && r->proc) {
                r->progress = progress;
                r->refCon = reinterpret_cast<RefConType>(progress);
            } else {
                CloseComponent(progress);
                r->proc = kDefaultMovieProgressProc;
            }
        }
    }
    VYStatus result = kErrNone;
    if (r->proc && r->proc != kDefaultMovieProgressProc) result = r->proc(movie, message, operation, percent, r->refCon);
    if (message == kProgressClose && r->progress) {
        CloseComponent(r->progress);
        *r = {kDefaultMovieProgressProc, 0, nullptr};
    }
    SetGDevice(saved);
    return result == kErrUserCanceled ? kErrProgressProcAborted : result;
}

// Whether a file is at the handler's reference: asked of the file system through the reference's
// alias (opening the file for reading would start reading it).
bool TargetExists(DataHandler dh) {
    Handle alias = nullptr;
    FSRef file{};
    const bool there = DataHGetDataRefAsType(dh, kAliasDataRefType, &alias) == kErrNone && alias &&
                       FSResolveAlias(nullptr, alias, &file, nullptr) == kErrNone;
    DisposeHandle(alias);
    return there;
}

// Whether the target's handler can put a working file in the target's place, and how. Only an
// existing target needs it: a new one is simply written.
void canDataHPerformSafeSave(DataHandler dh, bool* safe, bool* exchange) {
    *safe = *exchange = false;
    if (CallComponentCanDo(dh, kDataHUseTemporaryDataRefSelect) != 1) return;
    SInt32 volume = 0;
    if (VYGetComponentProperty(dh, kDataHandlerPropertyClass, kDataHandlerVolumeFlags, sizeof volume, &volume,
                               nullptr) != kErrNone)
        volume = 0;
    if (CallComponentCanDo(dh, kDataHExchangeFilesSelect) == 1 && (volume & kVolumeCanExchange)) {
        *safe = *exchange = true;
        return;
    }
    if (CallComponentCanDo(dh, kDataHRenameFileSelect) == 1 && CallComponentCanDo(dh, kDataHDeleteFileSelect) == 1 &&
        (volume & kVolumeCanRename) && (volume & kVolumeCanDelete))
        *safe = true;
}

// The reference the handler holds, as an alias (the form renames and exchanges name files by).
VYStatus AliasOf(DataHandler dh, Handle ref, Handle* alias) {
    *alias = nullptr;
    if (VYStatus err = DataHSetDataRef(dh, ref)) return err;
    return DataHGetDataRefAsType(dh, kAliasDataRefType, alias);
}

// Puts the working file in the target's place: by exchanging the two files' contents, or by three
// renames. Whichever way, the working name holds the old file afterwards. A rename that fails
// midway puts the old file back under the target's name before returning, so the target is never
// lost.
VYStatus performSafeSave(Handle target, Handle working, OSType type, bool exchange) {
    const Component c = GetDataHandler(working, type, kReadWrite);
    DataHandler dh = nullptr;
    if (!c || OpenAComponent(c, &dh) != kErrNone || !dh) return kErrCantFindHandler;
    Handle targetAlias = nullptr, workingAlias = nullptr, secondAlias = nullptr, second = nullptr;
    VYStatus err = AliasOf(dh, target, &targetAlias);
    if (!err) err = AliasOf(dh, working, &workingAlias);
    if (!err && exchange) {
        err = DataHSetDataRef(dh, working);
        if (!err) err = DataHOpenForRead(dh);
        if (!err) err = DataHOpenForWrite(dh);
        if (!err) err = DataHExchangeFiles(dh, targetAlias);
    } else if (!err) {
        err = DataHSetDataRef(dh, target);
        if (!err) err = DataHUseTemporaryDataRef(dh, kTemporaryInSameFolder);
        if (!err) err = DataHGetDataRef(dh, &second);
        if (!err) err = DataHGetDataRefAsType(dh, kAliasDataRefType, &secondAlias);
        // The host reserves a temporary name by creating the file: free the name for the rename.
        if (!err) err = DataHDeleteFile(dh);
        if (!err) err = DataHSetDataRef(dh, target);
        if (!err) err = DataHRenameFile(dh, secondAlias);  // the old file moves aside
        if (!err) {
            err = DataHSetDataRef(dh, working);
            if (!err) err = DataHRenameFile(dh, targetAlias);  // the new file takes the target's name
            if (err) {
                if (DataHSetDataRef(dh, second) == kErrNone) DataHRenameFile(dh, targetAlias);
            } else if (DataHSetDataRef(dh, second) == kErrNone && DataHRenameFile(dh, workingAlias) != kErrNone) {
                // The new file stands; the old one, which clean-up would delete under the working
                // name, goes from its temporary name instead.
                DataHDeleteFile(dh);
            }
        }
    }
    DataHCloseForWrite(dh);
    DataHCloseForRead(dh);
    CloseComponent(dh);
    DisposeHandle(targetAlias);
    DisposeHandle(workingAlias);
    DisposeHandle(secondAlias);
    DisposeHandle(second);
    return err;
}

// Gives the file the type; failures are of no consequence to the export.
void StampFileType(Handle ref, OSType type, OSType fileType) {
    DataHandler dh = nullptr;
    if (OpenMovieStorage(ref, type, kDataHCanRead, &dh) != kErrNone || !dh) return;
    DataHSetOrvaneOSFileType(dh, fileType);
    CloseMovieStorage(dh);
}

// A copy of the movie whose media kept in its own file (self references) name that file instead,
// so that a movie saved elsewhere still finds them.
VYStatus CopyReferringToSource(Movie movie, Movie* copy) {
    *copy = nullptr;
    Handle own = nullptr;
    OSType ownType = 0;
    if (GetMovieDefaultDataRef(movie, &own, &ownType) != kErrNone) own = nullptr;
    Movie made = nullptr;
    VYStatus err = VYDuplicateMovie(movie, &made);
    for (SInt32 t = 1, n = err ? 0 : GetMovieTrackCount(made); t <= n && !err && own; ++t) {
        Media media = GetTrackMedia(GetMovieIndTrack(made, t));
        ComponentInstance mh = media ? GetMediaHandler(media) : nullptr;
        UInt16 count = 0;
        if (!mh || MediaGetDataRefBlobCount(mh, &count) != kErrNone) continue;
        for (SInt16 i = 1; i <= static_cast<SInt16>(count) && !err; ++i) {
            SInt32 attributes = 0;
            if (MediaGetDataRefBlob(mh, i, nullptr, nullptr, &attributes) != kErrNone || !(attributes & 1)) continue;
            err = MediaSetDataRefBlob(mh, i, own, ownType);
            if (!err) err = MediaSetDataRefBlobAttributes(mh, i, attributes & ~1);
        }
    }
    DisposeHandle(own);
    if (err) {
        DisposeMovie(made);
        return err;
    }
    *copy = made;
    return kErrNone;
}

}  // namespace

VYStatus CopyOnlyOneTrackFromMovie(Movie movie, Track track, Movie* copy) {
    *copy = nullptr;
    TimeValue selStart = 0, selDuration = 0;
    GetMovieSelection(movie, &selStart, &selDuration);
    SetMovieSelection(movie, 0, GetMovieDuration(movie));
    Movie made = CopyMovieSelection(movie);
    const VYStatus err = made ? kErrNone : GetMoviesError();
    SetMovieSelection(movie, selStart, selDuration);
    if (!made) return err;
    const SInt32 wanted = GetTrackID(track);
    for (SInt32 i = GetMovieTrackCount(made); i >= 1; --i) {
        Track t = GetMovieIndTrack(made, i);
        if (t && GetTrackID(t) != wanted) DisposeMovieTrack(t);
    }
    *copy = made;
    return kErrNone;
}

VYStatus VYMES_Perform(VYMESInstance* g, UInt32, MovieProgressProcPtr progressProc, RefConType progressRefCon) {
    if (!g) return kErrParam;
    const Handle target = g->targetDataRef;
    const OSType type = g->targetDataRefType;
    const uintptr_t mode = IsSaveMode(g->exporter) ? SaveMode(g->exporter) : 0;
    if (!target || !g->movie || !g->exporter || mode == 3) return kErrParam;

    // The target's handler, and whether the save can be safe.
    const Component c = GetDataHandler(target, type, kReadWrite);
    if (!c) return kErrCantFindHandler;
    DataHandler dh = nullptr;
    if (VYStatus err = OpenAComponent(c, &dh)) return err;
    bool safe = false, exchange = false;
    VYStatus err = DataHSetDataRef(dh, target);
    // A target still to be made does not resolve yet: there is no old file to keep.
    if (err == kErrCouldNotResolveDataRef) err = kErrNone;
    const bool exists = !err && TargetExists(dh);
    if (exists && (g->flags & kMovieExportSessionReplaceExisting)) canDataHPerformSafeSave(dh, &safe, &exchange);
    if (mode == kMovieExportSessionSaveReferenceMovie) safe = false;

    Handle working = nullptr;
    if (!err && safe) {
        err = DataHUseTemporaryDataRef(dh, exchange ? kTemporaryOnSameVolume : kTemporaryInSameFolder);
        if (!err) err = DataHGetDataRef(dh, &working);
    } else if (!err) {
        err = VYrHandToHand(target, &working);
    }
    CloseComponent(dh);
    if (err) {
        DisposeHandle(working);
        return err;
    }

    // Without leave to replace it, a file at the target is left alone.
    if (exists && !(g->flags & kMovieExportSessionReplaceExisting)) {
        DisposeHandle(working);
        return kErrDuplicateName;
    }
    bool deleteWorking = false, deleteTarget = false;
    Movie oneTrack = nullptr;
    const UInt32 replace = g->flags & kMovieExportSessionReplaceExisting;
    // A failed export deletes what it wrote: the working file, or the target it made or replaced.
    const bool mayDeleteTarget = true;
    if (mode == kMovieExportSessionSaveReferenceMovie) {
        // This host has no resource forks: the storage never gets one.
        err = CreateMovieStorage(working, type, g->creator, 0,
                                 kCreateMovieStorageNoResourceFork | replace | kCreateMovieStorageDontOpen |
                                     kCreateMovieStorageNoMovie,
                                 nullptr, nullptr);
        if (!err) (safe ? deleteWorking : deleteTarget) = safe || mayDeleteTarget;
    } else if (!mode) {
        // The exporter creates its own file, with its creator and type; one already there (the
        // working name the host reserved, or a target to replace) is removed first, as the storage
        // made with the delete flag would, since exporters do not all write over a file.
        if (safe || (exists && replace)) err = DeleteMovieStorage(working, type);
        if (!err) (safe ? deleteWorking : deleteTarget) = safe || mayDeleteTarget;
    }
    Movie source = g->movie;
    if (!err && mode && g->onlyTrack) {
        err = CopyOnlyOneTrackFromMovie(g->movie, g->onlyTrack, &oneTrack);
        if (!err && !oneTrack) err = kErrInvalidTrack;
        source = oneTrack;
    }

    if (!err && mode == kMovieExportSessionSaveReferenceMovie) {
        Movie referring = nullptr;
        DataHandler storage = nullptr;
        err = CopyReferringToSource(source, &referring);
        if (!err) err = OpenMovieStorage(working, type, kReadWrite, &storage);
        if (!err) err = AddMovieToStorage(referring, storage);
        if (referring) DisposeMovie(referring);
        if (storage) {
            const VYStatus closed = CloseMovieStorage(storage);
            if (!err) err = closed;
        }
    } else if (!err && mode == kMovieExportSessionSaveSelfContained) {
        Movie flat = FlattenMovieDataToDataRef(source, kFlattenAddMovieToDataFork, working, type, g->creator, -1,
                                               static_cast<SInt32>(replace | kCreateMovieStorageNoResourceFork));
        err = GetMoviesError();
        if (flat) DisposeMovie(flat);
        if (!err && !flat) err = kErrInvalidMovie;
        // A safe flatten wrote the working file, which clean-up deletes after the swap.
        if (safe) deleteWorking = true;
    } else if (!err) {
        ProgressRecord record{progressProc, progressRefCon, nullptr};
        MovieExportSetProgressProc(g->exporter, convertFileProgress, reinterpret_cast<RefConType>(&record));
        const TimeValue duration = GetMovieDuration(g->movie);
        err = MovieExportToDataRef(g->exporter, working, type, g->movie, g->onlyTrack, 0, duration);
        if (static_cast<SInt16>(err) == static_cast<SInt16>(kErrBadComponentSelector)) {
            FSSpec spec{};
            if (mightResolveToFSSpecIfAliasDataRef(working, type, &spec))
                err = MovieExportToFile(g->exporter, &spec, g->movie, g->onlyTrack, 0, duration);
        }
        MovieExportSetProgressProc(g->exporter, nullptr, 0);
        if (record.progress) CloseComponent(record.progress);
        if (!err) {
            OSType fileType = 0;
            if (VYGetComponentProperty(g->exporter, kMovieExportPropertyClass, kSpitPropertyFileType, sizeof fileType,
                                       &fileType, nullptr) == kErrNone)
                g->fileType = fileType;
        }
    }

    if (!err && g->fileType && g->fileType != kMovieFileType) StampFileType(working, type, g->fileType);
    if (!err && safe) err = performSafeSave(target, working, type, exchange);
    if (!err && g->fileType && g->fileType != kMovieFileType) StampFileType(target, type, g->fileType);
    // A movie file would get a preview here; this host makes none.
    if (!err) deleteTarget = false;

    // Clean-up: after a swap the working name holds the old file.
    if (oneTrack) DisposeMovie(oneTrack);
    if (deleteWorking) DeleteMovieStorage(working, type);
    if (deleteTarget) DeleteMovieStorage(target, type);
    DisposeHandle(working);
    return err;
}

}  // namespace exse
