// Movie files named by FSSpecs: open, create, close, store a movie, and media data
// references (movie_file.h).
#include <string>

#include "host/core/fourcc.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_layer.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"

// Joins an FSSpec's folder and name into one path, which opening and creating hand to the file
// layer for a file reference. Storing a movie goes the other way: the reference gives the path,
// the media's references to that path are marked as self references, and then the movie is written
// there. Media data references are read, marked and added through the media's handler.
std::string VYFSSpecPath(const FSSpec* spec) {
    if (!spec) return {};
    std::string path = spec->parentPath;
    // Folder "/a" and name "b" give "/a/b"; an empty folder gives "/b", and a folder ending in '/'
    // gets no second one.
    if (path.empty() || path.back() != '/') path += '/';
    path.append(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
    return path;
}

VYStatus OpenMovieFile(const FSSpec* file, SInt16* resRefNum, SInt8 permission) {
    if (!file || !resRefNum || file->name[0] == 0) return kErrParam;
    *resRefNum = 0;
    const std::string path = VYFSSpecPath(file);
    // Any permission other than kKQPermRead asks for reading and writing.
    return KQOpenPath(path.c_str(), permission == kKQPermRead ? kKQPermRead : kKQPermReadWrite, resRefNum);
}

VYStatus CreateMovieFile(const FSSpec* file, OSType creator, SInt16, SInt32 flags, SInt16* resRefNum,
                         Movie* newMovie) {
    if (resRefNum) *resRefNum = 0;
    if (newMovie) *newMovie = nullptr;
    const bool open = !(flags & kCreateMovieFileDontOpenFile);
    const bool makeMovie = !(flags & kCreateMovieFileDontCreateMovie);
    if (!file || file->name[0] == 0 || (open && !resRefNum) || (makeMovie && !newMovie)) return kErrParam;
    const std::string path = VYFSSpecPath(file);
    SInt16 ref = 0;
    const UInt32 openFlags = kKQOpenCreate;
    // Opened even when the caller wants no open file, since this open is what creates it; the
    // reference is closed again below.
    VYStatus err = KQOpenPath(path.c_str(), kKQPermReadWrite, &ref, openFlags);
    // An existing file is emptied in place, not deleted.
    if (!err && (flags & kCreateMovieFileDeleteCurFile)) err = KQSetEOF64(ref, 0);
    if (!err) {
        FSRef fsref;
        FSCatalogInfo info{};
        err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &fsref, nullptr);
        if (!err) err = FSGetCatalogInfo(&fsref, kFSCatInfoFileInfo, &info, nullptr, nullptr, nullptr);
        // The file info was read first, so its other fields are written back unchanged, and
        // nothing is written when type and creator already match.
        if (!err && (info.fileInfo.fileType != FourCC("MooV") || info.fileInfo.fileCreator != creator)) {
            info.fileInfo.fileType = FourCC("MooV");
            info.fileInfo.fileCreator = creator;
            err = FSSetCatalogInfo(&fsref, kFSCatInfoFileInfo, &info);
        }
    }
    Movie movie = nullptr;
    if (!err && makeMovie) {
        movie = NewMovie(0);
        Handle ref2 = nullptr;
        if (!movie) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
        if (!err) err = VYNewFileURLDataRef(path.c_str(), &ref2);
        if (!err) err = SetMovieDefaultDataRef(movie, ref2, FourCC("url "));
        DisposeHandle(ref2);
    }
    // Without an open file to hand back, the reference ends here on success too; 0 means none was
    // opened.
    if (err || !open) {
        if (ref) KQClose(ref);
        ref = 0;
    }
    if (err) {
        DisposeMovie(movie);
        return err;
    }
    if (open) *resRefNum = ref;
    if (makeMovie) *newMovie = movie;
    return kErrNone;
}

VYStatus CloseMovieFile(SInt16 resRefNum) {
    return KQClose(resRefNum);
}

namespace {

// The media's 'alis' and 'url ' references that resolve to `path` become self references.
VYStatus MarkSelfReferencesTo(Movie movie, const std::string& path) {
    const SInt32 tracks = GetMovieTrackCount(movie);
    for (SInt32 t = 1; t <= tracks; ++t) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, t));
        ComponentInstance mh = media ? GetMediaHandler(media) : nullptr;
        UInt16 count = 0;
        // A track with no media, handler or readable count is passed over and does not fail the
        // call.
        if (!mh || MediaGetDataRefBlobCount(mh, &count) != kErrNone) continue;
        for (SInt16 i = 1; i <= static_cast<SInt16>(count); ++i) {
            Handle ref = nullptr;
            OSType type = 0;
            SInt32 attributes = 0;
            if (MediaGetDataRefBlob(mh, i, &ref, &type, &attributes) != kErrNone) continue;
            std::string target;
            bool same = false;
            if (ref && type == FourCC("alis")) {
                const VYStatus r = VYAliasTargetPath(nullptr, reinterpret_cast<AliasHandle>(ref), 0x503, &target);
                // An alias whose file is not found still counts when its target path equals `path`
                // exactly.
                same = (r == kErrNone || r == kErrFileNotFound) && target == path;
            }
            DisposeHandle(ref);
            if (same) {
                // Setting bit 0 keeps the other attributes: 2 becomes 3.
                if (VYStatus err = StatusOf(MediaSetDataRefBlobAttributes(mh, i, attributes | 1))) return err;
            }
        }
    }
    return kErrNone;
}

}  // namespace

VYStatus AddMovieResource(Movie movie, SInt16 resRefNum, SInt16* resId, ConstStringPtr) {
    if (!movie) return kErrParam;
    KQFileInfo info;
    if (VYStatus err = KQGetFileInfo(resRefNum, &info)) return err;
    // Checked before any reference is marked, so a read-only file leaves the movie unchanged.
    if (!info.writable) return kErrWritePermission;
    if (VYStatus err = MarkSelfReferencesTo(movie, info.path)) return err;
    if (VYStatus err = VYPutMovieIntoFile(movie, info.path.c_str())) return err;
    // Only 0 is replaced; an id of -1 or 5 stays.
    if (resId && *resId == 0) *resId = 128;
    return kErrNone;
}

VYStatus AddMediaDataRef(Media media, SInt16* index, Handle dataRef, OSType dataRefType) {
    if (index) *index = 0;
    if (!media || !dataRef) return kErrParam;
    ComponentInstance mh = GetMediaHandler(media);
    if (!mh) return kErrCantFindHandler;
    UInt16 added = 0;
    const VYStatus err = StatusOf(MediaAddDataRefBlob(mh, &added, dataRef, dataRefType));
    // On failure *index keeps the 0 set at the start.
    if (!err && index) *index = static_cast<SInt16>(added);
    return err;
}
