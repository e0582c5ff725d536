/*
 * Turns data that is not a movie file into movies through importer components, and carries calls
 * for media samples, active segments, wired actions and load progress. NewMovieFromDataRef sends
 * files, network URLs and aliases to the movie openers and the rest to VYNewMovieFromImporter,
 * which runs an importer and closes it unless it still needs idle time. A kept importer belongs to
 * the movie or to the Makers() table; VYTaskMovieImport drives it until it is done, and
 * VYMovieImportWillDispose closes it when the movie goes first. The tables are shared by all
 * threads under MakerLock, while the chain of files being imported is kept per thread.
 */
#include "host/movies/movie_import.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/bedrock/bkurl.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/files/internet_config.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies_internal.h"
#include "host/net/net_policy.h"
#include "host/timebase/timebase.h"

namespace {

// A movie counts as live while it has a non-zero token. The public calls on a movie test this
// before they read its record.
bool IsLive(Movie movie) {
    return movie && VYGetMovieToken(movie) != 0;
}

// A null answer comes with a non-zero *err: when the movie error says nothing, kErrCantFindHandler
// stands in. Callers can therefore return *err as it is.
ComponentInstance HandlerOf(Media media, VYStatus* err) {
    ComponentInstance h = GetMediaHandler(media);
    *err = h ? kErrNone : GetMoviesError();
    if (!h && *err == kErrNone) *err = kErrCantFindHandler;
    return h;
}

// Records the status as the movie error and hands it back, so that a call's result and
// GetMoviesError agree. Success is recorded as well as failure.
VYStatus Finish(VYStatus err) {
    SetMoviesError(err);
    return err;
}

// The extension of a file name (after its last '.' in the last path component), empty when none.
std::string ExtensionOf(const char* name) {
    if (!name) return {};
    // The folders are cut off first, so that a dot in a folder name is not taken for an extension:
    // "a.b/song" gives nothing, "a.b/song.mid" gives "mid".
    const char* base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    const char* dot = std::strrchr(base, '.');
    // A name that ends in its dot, such as "song.", counts as one without an extension.
    if (!dot || !dot[1]) return {};
    return dot + 1;
}

// Whether an importer's MIME list names the type.
bool ImporterListsMIME(Component c, const std::string& mime) {
    ComponentInstance ci = nullptr;
    // The importer has to be opened to be asked for its list; one that does not open counts as not
    // listing the type.
    if (OpenAComponent(c, &ci) != kErrNone) return false;
    VYAtomContainer list = nullptr;
    bool found = false;
    if (MovieImportGetMIMETypeList(ci, &list) == kErrNone && list) {
        const int16_t n = VYCountChildrenOfType(list, kParentAtomIsContainer, FourCC("mime"));
        for (int16_t i = 1; i <= n && !found; ++i) {
            const VYAtom a = VYFindChildByIndex(list, kParentAtomIsContainer, FourCC("mime"), i, nullptr);
            int32_t size = 0;
            Ptr data = nullptr;
            // The lock covers the time the data pointer into the container is in use; the text is
            // copied into `s` before it is let go.
            VYLockContainer(list);
            if (a && VYGetAtomDataPtr(list, a, &size, &data) == kErrNone && data && size > 0) {
                std::string s(data, static_cast<size_t>(size));
                s = s.c_str();  // up to a terminator, when it has one
                // The sizes are compared first, because std::equal is given no end for `mime` and
                // would read past it when `s` is the longer one.
                found = s.size() == mime.size() &&
                        std::equal(s.begin(), s.end(), mime.begin(),
                                   [](char x, char y) { return std::tolower(x) == std::tolower(y); });
            }
            VYUnlockContainer(list);
        }
        VYDisposeAtomContainer(list);
    }
    CloseComponent(ci);
    return found;
}

struct MovieImport {
    MovieRecord* movie;
    ComponentInstance importer;
};

// Guards the wired action hook with its refCon and the list of ejectable volumes. The mutex is
// allocated once and not freed, so it still exists for calls made while statics are being
// destroyed.
std::mutex& HookLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
// Written and read together with gHookRefCon under HookLock, so that a hook is not paired with the
// refCon of another.
VYMovieWiredActionHook gHook = nullptr;
void* gHookRefCon = nullptr;

// The mount point is kept without trailing slashes, except for the root, which stays "/". The
// prefix test in VYGetVolumeExtendedAttributes relies on that form.
struct EjectableVolume {
    std::string mountPoint;
};
std::vector<EjectableVolume>& Ejectables() {
    static auto* v = new std::vector<EjectableVolume>;
    return *v;
}

// A file taken by an importer that reads files only (MovieImportFile): the file is named by its
// FSSpec, and the movie's default data reference is memory the movie owns, so that an importer
// that copies samples writes them there and never into the file it reads.
VYStatus importFileBySpec(Movie* out, ComponentInstance ci, const char* path, SInt32 flags) {
    FSRef ref{};
    FSSpec spec{};
    // A path that does not resolve ends the import here, before a movie exists that would have to
    // be undone.
    VYStatus err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path), &ref, nullptr);
    if (!err) err = FSMakeFSSpecFromRef(&ref, &spec);
    if (err) return err;
    Movie movie = NewMovie(flags);
    if (!movie) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    movie->importedData = NewHandle(0);
    Handle dataRef = NewHandle(sizeof(Handle));
    if (!movie->importedData || !dataRef) err = MemErrorOr(kErrMemFull);
    if (!err) {
        // The content of a handle reference is the address of the memory handle, big-endian and as
        // wide as a pointer: 8 bytes in a 64-bit build, 4 in a 32-bit one.
        if constexpr (sizeof(Handle) == 8)
            StoreBE64(*dataRef, reinterpret_cast<uintptr_t>(movie->importedData));
        else
            StoreBE32(*dataRef, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(movie->importedData)));
        err = SetMovieDefaultDataRef(movie, dataRef, kHandleDataRefType);
    }
    // The reference handle is this function's own and goes on success and failure alike;
    // importedData stays with the movie.
    DisposeHandle(dataRef);
    SInt32 resultFlags = 0;
    if (!err) {
        Track used = nullptr;
        TimeValue added = 0;
        // kMovieImportWithIdle is not passed, even when `flags` has kNewMovieAsyncOK: the caller
        // closes `ci` right after this function, so no importer is left to finish the work later.
        err = static_cast<VYStatus>(MovieImportFile(ci, &spec, movie, nullptr, &used, 0, &added,
                                                 kMovieImportCreateTrack, &resultFlags));
    }
    if (err) {
        DisposeMovie(movie);
        return err;
    }
    VYCollectMediaInfoAtoms(movie);
    // The handlers get their first time now, so that the data handlers of references into the
    // file are open before anything prerolls and reads through them.
    MoviesTask(movie, 0);
    // Done last, since the import and the first task may both mark the movie as changed, and a
    // movie just opened should start out unchanged.
    ClearMovieChanged(movie);
    *out = movie;
    return kErrNone;
}

// Importers that make their own movie: what they handed over, by the movie they were given, and
// the ones still finishing their movies in idle time, by the movie they made. An entry goes when
// either of its movies is disposed, so none names a dead movie.
struct HandedOver {
    // The movie passed to the importer. It serves as the key under which the import finds `made`
    // again.
    MovieRecord* given;
    MovieRecord* made;
};
struct MakerImport {
    MovieRecord* made;
    // The open instance belongs to the entry: whoever takes the entry out of the table closes it.
    ComponentInstance importer;
};
// Guards HandOvers() and Makers(). Importers are idled and closed outside this lock, because they
// may come back into functions here that take it, and the mutex is not recursive.
std::mutex& MakerLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::vector<HandedOver>& HandOvers() {
    static auto* v = new std::vector<HandedOver>;
    return *v;
}
std::vector<MakerImport>& Makers() {
    static auto* v = new std::vector<MakerImport>;
    return *v;
}

// The movie handed over for `given` (its entry goes), null when none.
Movie TakeHandedOver(MovieRecord* given) {
    std::lock_guard<std::mutex> lock(MakerLock());
    auto& v = HandOvers();
    Movie made = nullptr;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->given != given) continue;
        made = it->made;
        // Removed as it is read, so that a movie record later allocated at the same address cannot
        // find an old entry.
        v.erase(it);
        break;
    }
    return made;
}

// Looks without taking: the entry stays in the table and keeps the importer, so the caller must
// not close the answer.
ComponentInstance MakerOf(MovieRecord* made) {
    std::lock_guard<std::mutex> lock(MakerLock());
    for (const MakerImport& e : Makers())
        if (e.made == made) return e.importer;
    return nullptr;
}

// Takes the maker entry of `made` away; its importer, null when none.
ComponentInstance RemoveMaker(MovieRecord* made) {
    std::lock_guard<std::mutex> lock(MakerLock());
    auto& v = Makers();
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->made != made) continue;
        ComponentInstance ci = it->importer;
        v.erase(it);
        return ci;
    }
    return nullptr;
}

// An import through an importer that makes its own movie (kVYMovieImportMakesOwnMovie). `ci` is
// left open (and cleared) when the new movie keeps it for idle time.
VYStatus importOwnMovie(Movie* out, ComponentInstance* ci, Handle dataRef, OSType dataRefType, const char* ownFile,
                        SInt32 flags) {
    // The file route needs both a path and an importer with the file selector; otherwise the data
    // reference is used. An importer with neither selector is turned down before any movie is
    // made.
    const bool byFile = ownFile && *ownFile && CallComponentCanDo(*ci, kMovieImportFileSelect) == 1;
    if (!byFile && CallComponentCanDo(*ci, kMovieImportDataRefSelect) != 1) return kErrNoMovieFound;
    FSSpec spec{};
    if (byFile) {
        FSRef ref{};
        VYStatus err = FSPathMakeRef(reinterpret_cast<const UInt8*>(ownFile), &ref, nullptr);
        if (!err) err = FSMakeFSSpecFromRef(&ref, &spec);
        if (err) return err;
    }
    // This movie stays a mere token: the importer names it in VYMovieImportHandOverMovie to say
    // which import its own movie belongs to.
    Movie scratch = NewMovie(flags);
    if (!scratch) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    MovieImportSetNewMovieFlags(*ci, flags);
    // kMovieImportCreateTrack is left out, as no track is wanted in the scratch movie. Finishing
    // in idle time is offered only when the caller allowed it with kNewMovieAsyncOK.
    const SInt32 inFlags = (flags & kNewMovieAsyncOK) ? kMovieImportWithIdle : 0;
    Track used = nullptr;
    TimeValue added = 0;
    SInt32 resultFlags = 0;
    VYStatus err = static_cast<VYStatus>(
        byFile ? MovieImportFile(*ci, &spec, scratch, nullptr, &used, 0, &added, inFlags, &resultFlags)
               : MovieImportDataRef(*ci, dataRef, dataRefType, scratch, nullptr, &used, 0, &added, inFlags,
                                    &resultFlags));
    // Has to come before the scratch movie is disposed, because the disposal drops every hand-over
    // entry that names it, and the new movie would be lost.
    Movie made = TakeHandedOver(scratch);
    DisposeMovie(scratch);
    // An importer that reports success but handed nothing over has made no movie.
    if (err == kErrNone && !made) err = kErrNoMovieFound;
    if (err != kErrNone) {
        // What a failed import made goes with it.
        if (made) DisposeMovie(made);
        return err;
    }
    // The importer is kept only when it asks for idles and has not also said that it is complete;
    // with both flags set it counts as done and the caller closes it.
    if ((resultFlags & kMovieImportResultNeedIdles) && !(resultFlags & kMovieImportResultComplete)) {
        {
            std::lock_guard<std::mutex> lock(MakerLock());
            // From here the table owns the instance. The caller's variable is cleared next, so
            // that its own CloseComponent does not end an import still running.
            Makers().push_back({made, *ci});
        }
        *ci = nullptr;
        if (made->idleManager) VYIdleManagerSetNextIdleTimeNow(made->idleManager);
    }
    *out = made;
    return kErrNone;
}

// The files this thread is opening through importers, outermost first. A presentation's children
// are loaded while it is being imported (its first task), so a presentation that names itself,
// directly or through others, would import itself without end: a file already in the chain, or a
// chain as deep as kMostImportNesting, is refused before it is read. The refusal fails every import
// of the chain, not only the child that met it, and its words are noted again for the outermost.
constexpr size_t kMostImportNesting = 8;
// Such a reference cannot be used; the refusal's words name the files.
constexpr VYStatus kErrMovieCycle = kErrCouldNotResolveDataRef;

// The refusal outlives the entry that met it: it stays here while the enclosing imports unwind, so
// that each of them fails too, and is cleared when the outermost one leaves.
struct ImportChain {
    std::vector<std::string> files;
    VYStatus refused = kErrNone;
    std::string words;
};
// One chain per thread, so that two threads opening the same file at the same time do not take
// each other for a cycle.
thread_local ImportChain tImportChain;

// The file a reference names, resolved (links, "." and ".." taken out); empty for data that is no
// file of its own (memory, a network URL).
std::string ImportedFile(Handle dataRef, OSType dataRefType, const char* ownFile) {
    std::string path;
    // The caller's path wins over the reference; the reference is read only when no path is given.
    if (ownFile && *ownFile) {
        path = ownFile;
    } else if (dataRef && dataRefType == kURLDataRefType) {
        // The URL text may fill the handle without a terminator, so the length is bounded by the
        // handle's size.
        const std::string text(*dataRef, strnlen(*dataRef, static_cast<size_t>(GetHandleSize(dataRef))));
        if (text.rfind("file://", 0) == 0)
            VYPercentDecode(std::string_view(text).substr(7), VYPercentDecoding::kKeepMalformed, &path);
    } else if (dataRef && dataRefType == FourCC("alis")) {
        if (VYAliasTargetPath(nullptr, reinterpret_cast<AliasHandle>(dataRef), 0, &path) != kErrNone) path.clear();
    }
    if (path.empty()) return path;
    // Enter compares paths as strings, so each file needs one spelling: "/m/x/../a" and a link to
    // "/m/a" both become "/m/a". A path that realpath cannot resolve is kept as it was. The result
    // is allocated by realpath and must be freed.
    if (char* real = realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    return path;
}

// One import's place in the chain, for the import's whole length (its first task included).
class ImportChainEntry {
public:
    // kErrNone, or the refusal of a file already being opened or one nested too deep.
    VYStatus Enter(const std::string& file) {
        ImportChain& c = tImportChain;
        // Data without a file takes no place in the chain: it adds nothing to the depth and is not
        // checked for a cycle.
        if (file.empty()) return kErrNone;
        // The file that named this one, or the file itself at the start of a chain. This may refer
        // to a string inside the vector, so it must not be used after the push_back below, which
        // can move the strings.
        const std::string& by = c.files.empty() ? file : c.files.back();
        std::string words;
        // With a.x and b.x open, entering a.x gives "b.x names a.x, which is already being
        // opened"; with only a.x open it gives "a.x names itself".
        if (std::find(c.files.begin(), c.files.end(), file) != c.files.end())
            words = by == file ? by + " names itself" : by + " names " + file + ", which is already being opened";
        else if (c.files.size() >= kMostImportNesting)
            words = by + " names " + file + ": movies nested more than " + std::to_string(kMostImportNesting) +
                    " deep through their importers";
        if (!words.empty()) {
            if (c.refused == kErrNone) {  // the first refusal's words stand
                c.refused = kErrMovieCycle;
                c.words = words;
            }
            // A later refusal notes the first one's words again, as that is the one that explains
            // the failure.
            VYNoteRefusal(c.refused, "%s", c.words.c_str());
            // Nothing was pushed and entered_ is still false, so the destructor of a refused entry
            // leaves the chain alone.
            return kErrMovieCycle;
        }
        c.files.push_back(file);
        entered_ = true;
        return kErrNone;
    }
    // The import's result: a refusal met anywhere inside the chain fails it.
    VYStatus Result(VYStatus err) const { return err == kErrNone ? tImportChain.refused : err; }
    // Entries are local objects and end in the reverse order of their making, so the last file in
    // the chain is this entry's own. Only when the chain is empty again is the refusal cleared;
    // clearing it sooner would let an enclosing import succeed with a child missing.
    ~ImportChainEntry() {
        if (!entered_) return;
        ImportChain& c = tImportChain;
        c.files.pop_back();
        if (c.files.empty() && c.refused != kErrNone) {
            VYNoteRefusal(c.refused, "%s", c.words.c_str());
            c.refused = kErrNone;
            c.words.clear();
        }
    }

private:
    // Set only when Enter pushed a file. Without it, a refused or file-less entry would pop the
    // file of the import around it.
    bool entered_ = false;
};

}  // namespace

// ---- Importer glue ----

Component VYFindMovieImporterForName(const char* fileName) {
    // Looks for an importer whose subtype is the extension, and failing that for one that lists
    // the MIME type the Internet configuration gives for the extension.
    const std::string ext = ExtensionOf(fileName);
    // A subtype has four characters, so a longer extension ends the search here; the MIME types
    // are not tried for it either.
    if (ext.empty() || ext.size() > 4) return nullptr;
    UInt8 code[4] = {' ', ' ', ' ', ' '};
    // Upper case, padded with blanks: "mid" asks for the subtype 'MID '.
    for (size_t i = 0; i < ext.size(); ++i)
        code[i] = static_cast<UInt8>(std::toupper(static_cast<unsigned char>(ext[i])));
    ComponentDescription want{kMovieImportType, LoadBE32(code), 0, 0, 0};
    if (Component c = FindNextComponent(nullptr, &want)) return c;
    // By MIME type: the Internet configuration's answer for the extension.
    ICInstance ic = nullptr;
    if (ICStart(&ic, 0) != kErrNone) return nullptr;
    Str255 name{};
    const std::string dotted = "." + ext;
    // A Pascal string: the length goes into the first byte and the characters follow, so ".mid" is
    // stored as 4 and then its four characters.
    name[0] = static_cast<unsigned char>(std::min<size_t>(dotted.size(), 255));
    std::memcpy(name + 1, dotted.data(), name[0]);
    ICMapEntry entry{};
    const VYStatus err = ICMapFilename(ic, name, &entry);
    ICStop(ic);
    // MIMEType is a Pascal string too; a length of 0 means that the entry found has no type to
    // search by.
    if (err != kErrNone || entry.MIMEType[0] == 0) return nullptr;
    const std::string mime(reinterpret_cast<const char*>(entry.MIMEType + 1), entry.MIMEType[0]);
    // Zero fields match anything, so this walks all importers. Each one is opened to read its
    // list, which makes this the slow way and the reason it comes second.
    ComponentDescription any{kMovieImportType, 0, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &any); c; c = FindNextComponent(c, &any))
        if (ImporterListsMIME(c, mime)) return c;
    return nullptr;
}

VYStatus VYNewMovieFromImporter(Movie* out, Component importer, Handle dataRef, OSType dataRefType,
                             const char* ownFile, SInt32 flags) {
    // Takes one of three ways: an importer that makes its own movie, one that reads files only, or
    // one that fills a new movie from the data reference. On failure *out is null and the status
    // is also the movie error.
    if (!out || !importer || !dataRef) return Finish(kErrParam);
    *out = nullptr;
    // Declared before everything else so that the place in the chain lasts until the function
    // returns, with the children's loading inside it.
    ImportChainEntry chained;
    if (VYStatus err = chained.Enter(ImportedFile(dataRef, dataRefType, ownFile))) return Finish(err);
    // A refusal met while the movie's children loaded fails the movie too.
    auto result = [&](VYStatus err) {
        // A success can turn into a refusal here, after *out was set; the finished movie is then
        // disposed and not handed out.
        err = chained.Result(err);
        if (err != kErrNone && *out) {
            DisposeMovie(*out);
            *out = nullptr;
        }
        return Finish(err);
    };
    ComponentInstance ci = nullptr;
    if (VYStatus err = OpenAComponent(importer, &ci)) return Finish(err);
    ComponentDescription described{};
    // This flag is checked first because such an importer must not be given a movie to fill.
    if (GetComponentInfo(importer, &described, nullptr, nullptr, nullptr) == kErrNone &&
        (described.componentFlags & kVYMovieImportMakesOwnMovie)) {
        const VYStatus err = importOwnMovie(out, &ci, dataRef, dataRefType, ownFile, flags);
        // importOwnMovie has cleared `ci` when the importer stays on for idle time; otherwise the
        // instance ends here.
        CloseComponent(ci);
        return result(err);
    }
    // An importer that cannot validate a data reference but takes files is one that reads files
    // only.
    if (ownFile && CallComponentCanDo(ci, kMovieImportValidateDataRefSelect) != 1 &&
        CallComponentCanDo(ci, kMovieImportFileSelect) == 1) {
        const VYStatus err = importFileBySpec(out, ci, ownFile, flags);
        CloseComponent(ci);
        return result(err);
    }
    UInt8 valid = 0;
    VYStatus err = static_cast<VYStatus>(MovieImportValidateDataRef(ci, dataRef, dataRefType, &valid));
    // The call can succeed and still answer 0: the importer looked at the data and does not want
    // them.
    if (err == kErrNone && valid == 0) err = kErrNoMovieFound;
    Movie movie = nullptr;
    if (err == kErrNone) {
        movie = NewMovie(flags);
        if (!movie) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    if (err == kErrNone) {
        if (ownFile) movie->ownFile = ownFile;
        err = SetMovieDefaultDataRef(movie, dataRef, dataRefType);
    }
    SInt32 resultFlags = 0;
    if (err == kErrNone) {
        MovieImportSetNewMovieFlags(ci, flags);
        const SInt32 inFlags =
            kMovieImportCreateTrack | ((flags & kNewMovieAsyncOK) ? kMovieImportWithIdle : 0);
        Track used = nullptr;
        TimeValue added = 0;
        err = static_cast<VYStatus>(MovieImportDataRef(ci, dataRef, dataRefType, movie, nullptr, &used, 0,
                                                    &added, inFlags, &resultFlags));
    }
    if (err == kErrNone && (resultFlags & kMovieImportResultNeedIdles) &&
        !(resultFlags & kMovieImportResultComplete)) {
        // The movie takes over the open instance. `ci` is cleared so that the close below does not
        // end it; VYTaskMovieImport or VYMovieImportWillDispose closes it later.
        movie->importer = ci;
        ci = nullptr;
        if (movie->idleManager) VYIdleManagerSetNextIdleTimeNow(movie->idleManager);
    }
    CloseComponent(ci);
    if (err != kErrNone) {
        DisposeMovie(movie);
        // `result` is not needed here: the status is already a failure and *out is still null.
        return Finish(err);
    }
    // The media information atoms say what the handlers built (the probe and writers read them).
    if (!movie->importer) VYCollectMediaInfoAtoms(movie);
    ClearMovieChanged(movie);
    *out = movie;
    // *out has to be set before this call, since `result` disposes the movie through it when a
    // child met a refusal.
    return result(kErrNone);
}

VYStatus NewMovieFromDataRef(Movie* movie, SInt16 flags, SInt16* id, Handle dataRef, OSType dataRefType) {
    // A movie read through a reference has no resource ID to report, so 0 is stored whatever the
    // outcome.
    if (id) *id = 0;
    if (!movie || !dataRef || !*dataRef) return Finish(kErrParam);
    *movie = nullptr;
    const Size size = GetHandleSize(dataRef);
    const std::string ref(*dataRef, static_cast<size_t>(size));
    // Cut at the first zero byte, so a terminator or bytes after it in the handle do not become
    // part of the URL or name.
    const std::string text = ref.c_str();
    if (dataRefType == kURLDataRefType && text.rfind("file://", 0) == 0) {
        // A file: read as a movie file, else imported (VYNewMovieFromPath does both).
        std::string path;
        VYPercentDecode(std::string_view(text).substr(7), VYPercentDecoding::kKeepMalformed, &path);
        return VYNewMovieFromPath(movie, path.c_str(), flags);
    }
    if (dataRefType == kURLDataRefType && VYParseNetworkURL(text, nullptr)) {
        return VYNewMovieFromURL(movie, text.c_str(), flags);  // a movie file on the network
    }
    if (dataRefType == FourCC("alis")) {
        // A file by its alias: read from the path it resolves to.
        std::string path;
        if (VYStatus err = VYAliasTargetPath(nullptr, reinterpret_cast<AliasHandle>(dataRef), 0, &path))
            return Finish(err);
        return VYNewMovieFromPath(movie, path.c_str(), flags);
    }
    // For other references the same bytes are read as a name, and the extension in it picks the
    // importer.
    Component importer = VYFindMovieImporterForName(text.c_str());
    if (!importer) return Finish(kErrNoMovieFound);
    // No path is passed, so the file-only way is closed and the importer has to take the data
    // reference itself.
    return VYNewMovieFromImporter(movie, importer, dataRef, dataRefType, nullptr, flags);
}

SInt32 GetMovieLoadState(Movie movie) {
    if (!IsLive(movie)) {
        SetMoviesError(kErrInvalidMovie);
        return kMovieLoadStateError;
    }
    MovieRecord* m = movie;
    // A state set from outside wins over the importer's; a negative value means that none is set.
    if (SInt32 set = VYMovieLoadStateOverride(movie); set >= 0) return set;
    if (!m->importer) return kMovieLoadStateComplete;
    SInt32 state = kMovieLoadStatePlayable;
    // Set again after a failed call, which may have written something into `state`. An importer
    // that cannot tell counts as playable.
    if (MovieImportGetLoadState(m->importer, &state) != kErrNone) state = kMovieLoadStatePlayable;
    return state;
}

// Answers the importer kept in the movie's own record, not one listed in Makers() for having made
// the movie.
ComponentInstance VYGetMovieImporter(Movie movie) {
    return IsLive(movie) ? movie->importer : nullptr;
}

VYStatus VYMovieImportHandOverMovie(Movie movie, Movie made) {
    // A movie cannot be handed over for itself: the import disposes the given movie and would lose
    // the one made.
    if (!IsLive(movie) || !IsLive(made) || movie == made) return kErrParam;
    std::lock_guard<std::mutex> lock(MakerLock());
    auto& v = HandOvers();
    for (HandedOver& e : v) {
        if (e.given != movie) continue;
        e.made = made;  // the last one counts
        return kErrNone;
    }
    v.push_back({movie, made});
    return kErrNone;
}

namespace {

// One idle step of the importer that made the movie, once the movie's own import had its turn.
VYStatus taskMakerImport(MovieRecord* m) {
    // MakerOf releases the lock before the idle call below, so the importer is free to call back
    // into this code.
    ComponentInstance maker = MakerOf(m);
    if (!maker) return kErrNone;
    SInt32 out = 0;
    const VYStatus err = static_cast<VYStatus>(MovieImportIdle(maker, 0, &out));
    // An error ends the importer just as completion does; what it has built so far stays in the
    // movie.
    if ((out & kMovieImportResultComplete) || err != kErrNone) {
        // The instance is closed only if this call is the one that took the entry out, so an entry
        // already gone is not closed a second time.
        if (ComponentInstance ci = RemoveMaker(m)) CloseComponent(ci);
        // The idle manager rests only when the movie's own importer is gone too; otherwise that
        // one would no longer get its turns.
        if (m->idleManager && !m->importer) VYIdleManagerSetNextIdleTimeNever(m->idleManager);
    } else if (m->idleManager) {
        VYIdleManagerSetNextIdleTimeNow(m->idleManager);
    }
    return err;
}

}  // namespace

VYStatus VYTaskMovieImport(Movie movie) {
    if (!IsLive(movie)) return kErrInvalidMovie;
    MovieRecord* m = movie;
    VYStatus err = kErrNone;
    if (m->importer) {
        SInt32 out = 0;
        err = static_cast<VYStatus>(MovieImportIdle(m->importer, 0, &out));
        // kErrReadGivenUp is no end: the importer is kept and gets another turn, and the status is
        // turned into success below.
        if ((out & kMovieImportResultComplete) || (err != kErrNone && err != kErrReadGivenUp)) {
            // Done, or given up: what was imported stays; the importer goes.
            ComponentInstance ci = m->importer;
            // Cleared before the close, so that whatever runs during the close no longer finds the
            // importer in the movie.
            m->importer = nullptr;
            CloseComponent(ci);
            // VYNewMovieFromImporter leaves this step out while an importer is kept, so it is done
            // here, once the tracks have their final content.
            VYCollectMediaInfoAtoms(m);
            // taskMakerImport below may set the time back to now when the importer that made the
            // movie is still at work.
            if (m->idleManager) VYIdleManagerSetNextIdleTimeNever(m->idleManager);
        } else if (m->idleManager) {
            VYIdleManagerSetNextIdleTimeNow(m->idleManager);
        }
        if (err == kErrReadGivenUp) err = kErrNone;
    }
    // The importer that made the movie has its turn after the movie's own import.
    if (err == kErrNone) err = taskMakerImport(m);
    return err;
}

void VYMovieImportWillDispose(MovieRecord* movie) {
    if (!movie) return;
    ComponentInstance maker = nullptr;
    {
        std::lock_guard<std::mutex> lock(MakerLock());
        auto& handed = HandOvers();
        // Entries go whichever part the movie plays in them, so that TakeHandedOver cannot answer
        // a disposed movie.
        handed.erase(std::remove_if(handed.begin(), handed.end(),
                                    [&](const HandedOver& e) { return e.given == movie || e.made == movie; }),
                     handed.end());
        auto& makers = Makers();
        for (auto it = makers.begin(); it != makers.end(); ++it) {
            if (it->made != movie) continue;
            // Only noted under the lock and closed after it, since closing runs the importer's
            // code.
            maker = it->importer;
            makers.erase(it);
            break;
        }
    }
    if (maker) CloseComponent(maker);
    if (!movie->importer) return;
    ComponentInstance ci = movie->importer;
    movie->importer = nullptr;
    CloseComponent(ci);
}

// ---- Media samples and edits ----

VYStatus AddMediaSampleReferences64(Media media, Handle description, SInt32 count, void* references,
                                 TimeValue64* sampleTime) {
    VYStatus err = kErrNone;
    ComponentInstance h = HandlerOf(media, &err);
    if (!h) return Finish(err);
    if (count <= 0 || !references) return Finish(kErrParam);
    TimeValue first = 0;
    // The handler writes its table first; the duration and the changed flag follow only when that
    // worked, so a failed call leaves both as they were.
    err = static_cast<VYStatus>(MediaSTAddSampleReferences64(h, description, count, references, &first));
    if (err) return Finish(err);
    TimeValue64 added = 0;
    for (SInt32 i = 0; i < count; ++i) {
        const STSampleReference r = STLoadSampleReference64(references, static_cast<size_t>(i));
        // Widened before the product is formed. Two records of 10 samples at 600 and 1 sample at
        // 300 add 6300 to the media's duration.
        added += static_cast<TimeValue64>(r.durationPerSample) * r.numberOfSamples;
    }
    media->duration += added;
    if (media->track) media->track->movie->changed = true;
    if (sampleTime) *sampleTime = first;
    return Finish(kErrNone);
}

VYStatus AddMediaSampleReference(Media media, SInt32 dataOffset, UInt32 size, TimeValue durationPerSample,
                              Handle description, SInt32 numberOfSamples, SInt16 sampleFlags,
                              TimeValue* sampleTime) {
    // Packs its arguments into one 64-bit record and goes through AddMediaSampleReferences64, so
    // that both calls keep the duration and the changed flag in the same way.
    if (dataOffset < 0 || numberOfSamples <= 0) return Finish(kErrParam);
    UInt8 record[kSTSampleReference64Size];
    STStoreSampleReference64(
        record, 0,
        STSampleReference{static_cast<int64_t>(dataOffset), size, durationPerSample,
                          static_cast<UInt32>(numberOfSamples), static_cast<UInt16>(sampleFlags)});
    TimeValue64 t = 0;
    const VYStatus err = AddMediaSampleReferences64(media, description, 1, record, &t);
    // The caller's place is written only on success.
    if (!err && sampleTime) *sampleTime = static_cast<TimeValue>(t);
    return err;
}

VYStatus AddMediaSample(Media media, Handle data, SInt32 inOffset, UInt32 size, TimeValue durationPerSample,
                     Handle description, SInt32 numberOfSamples, SInt16 sampleFlags, TimeValue* sampleTime) {
    VYStatus err = kErrNone;
    ComponentInstance h = HandlerOf(media, &err);
    if (!h) return Finish(err);
    if (numberOfSamples <= 0 || durationPerSample < 0) return Finish(kErrParam);
    TimeValue t = 0;
    err = static_cast<VYStatus>(MediaAddSample(h, data, inOffset, static_cast<SInt32>(size), durationPerSample,
                                            description, numberOfSamples, sampleFlags, &t));
    if (err) return Finish(err);
    // The cast comes before the product, which can pass 32 bits: 100000 units for each of 30000
    // samples make 3000000000.
    media->duration += static_cast<TimeValue64>(durationPerSample) * numberOfSamples;
    if (media->track) media->track->movie->changed = true;
    if (sampleTime) *sampleTime = t;
    return Finish(kErrNone);
}

VYStatus AddMediaSampleFromTable(Media media, Handle description, VYSampleTableRef table, SInt64 firstEntry,
                              SInt64 lastEntry, TimeValue64* decodeTime) {
    VYStatus err = kErrNone;
    ComponentInstance h = HandlerOf(media, &err);
    if (!h) return Finish(err);
    // Entries count from 1 and both ends are included: 2 to 4 adds three entries, and 1 to the
    // number of entries adds the whole table.
    if (!table || firstEntry < 1 || lastEntry < firstEntry || lastEntry > VYSampleTableGetNumberOfEntries(table))
        return Finish(kErrParam);
    TimeValue64 first = 0, added = 0;
    SInt64 used = 0;
    err = static_cast<VYStatus>(
        MediaAddSampleTable(h, description, firstEntry, lastEntry, table, 0, &first, &added, &used));
    if (err) return Finish(err);
    // The table's samples can differ in duration, so the handler's own sum is used here instead of
    // a product.
    media->duration += added;
    if (media->track) media->track->movie->changed = true;
    if (decodeTime) *decodeTime = first;
    return Finish(kErrNone);
}

VYStatus BeginMediaEdits(Media media) {
    VYStatus err = kErrNone;
    ComponentInstance h = HandlerOf(media, &err);
    if (!h) return Finish(err);
    err = static_cast<VYStatus>(MediaBeginEdits(h, 1));
    // A handler that does not know the call has nothing to do for it, which counts as success.
    // EndMediaEdits and SetMediaPreferredChunkSize treat it the same way.
    return Finish(err == kErrBadComponentSelector ? kErrNone : err);
}

VYStatus EndMediaEdits(Media media) {
    VYStatus err = kErrNone;
    ComponentInstance h = HandlerOf(media, &err);
    if (!h) return Finish(err);
    err = static_cast<VYStatus>(MediaEndEdits(h, 1));
    return Finish(err == kErrBadComponentSelector ? kErrNone : err);
}

VYStatus SetMediaPreferredChunkSize(Media media, SInt32 maxChunkSize) {
    VYStatus err = kErrNone;
    ComponentInstance h = HandlerOf(media, &err);
    if (!h) return Finish(err);
    if (maxChunkSize <= 0) return Finish(kErrParam);
    err = static_cast<VYStatus>(MediaSetPreferredChunkSize(h, maxChunkSize, maxChunkSize));
    return Finish(err == kErrBadComponentSelector ? kErrNone : err);
}

// ---- Movie state ----

VYStatus VYSetMoviePrivateInfo(Movie movie, OSType selector, SInt32 value) {
    if (!IsLive(movie)) return Finish(kErrInvalidMovie);
    // Each selector has one entry: a known one gets the new value in place, and only a new one is
    // appended.
    for (auto& [key, v] : movie->privateInfo) {
        if (key == selector) {
            v = value;
            return Finish(kErrNone);
        }
    }
    movie->privateInfo.emplace_back(selector, value);
    return Finish(kErrNone);
}

SInt32 VYGetMoviePrivateInfo(Movie movie, OSType selector) {
    if (!IsLive(movie)) {
        SetMoviesError(kErrInvalidMovie);
        return 0;
    }
    for (const auto& [key, v] : movie->privateInfo)
        if (key == selector) return v;
    // An unset selector reads as 0, the same as one set to 0. Only the dead movie above also sets
    // the movie error.
    return 0;
}

Boolean HasMovieChanged(Movie movie) {
    return IsLive(movie) && movie->changed;
}
void ClearMovieChanged(Movie movie) {
    if (IsLive(movie)) movie->changed = false;
}
void VYSetMovieChanged(Movie movie, Boolean changed) {
    if (IsLive(movie)) movie->changed = changed != 0;
}

void SetMovieActiveSegment(Movie movie, TimeValue startTime, TimeValue duration) {
    if (!IsLive(movie)) {
        SetMoviesError(kErrInvalidMovie);
        return;
    }
    // A start of -1 stands for the whole movie, and the duration is then not looked at. Other
    // negative values are refused before anything is stored.
    if (startTime != -1 && (startTime < 0 || duration < 0)) {
        SetMoviesError(kErrParam);
        return;
    }
    movie->activeStart = startTime;
    movie->activeDuration = startTime == -1 ? 0 : duration;
    // The time base plays the segment: it stops at its ends (and loops between them). A time base
    // slaved to another (a child movie's to its parent's) takes its times from its master.
    if (TimeBase tb = GetMovieTimeBase(movie); tb && !GetTimeBaseMasterTimeBase(tb)) {
        const VYTimeScale scale = GetMovieTimeScale(movie);
        const TimeValue64 start = startTime == -1 ? 0 : startTime;
        // A start of 600 with a duration of 1200 plays from 600 to 1800. For the whole movie the
        // end is its duration at the time of this call; a movie that grows later needs the call
        // again to move it.
        const TimeValue64 end = startTime == -1 ? GetMovieDuration64(movie) : startTime + duration;
        TimeRecord s{Int64ToWide(start), scale, nullptr};
        TimeRecord e{Int64ToWide(end), scale, nullptr};
        SetTimeBaseStartTime(tb, &s);
        SetTimeBaseStopTime(tb, &e);
    }
    SetMoviesError(kErrNone);
}

void GetMovieActiveSegment(Movie movie, TimeValue* startTime, TimeValue* duration) {
    if (!IsLive(movie)) {
        SetMoviesError(kErrInvalidMovie);
        return;
    }
    if (startTime) *startTime = static_cast<TimeValue>(movie->activeStart);
    // For the whole movie the start reads -1 and the duration is the movie's current one, not the
    // 0 that was stored.
    if (duration)
        *duration = movie->activeStart == -1 ? GetMovieDuration(movie)
                                             : static_cast<TimeValue>(movie->activeDuration);
}

void VYSetMovieWiredActionHook(VYMovieWiredActionHook hook, void* refCon) {
    std::lock_guard<std::mutex> lock(HookLock());
    gHook = hook;
    gHookRefCon = refCon;
}

VYStatus MovieExecuteWiredActions(Movie movie, SInt32 flags, VYAtomContainer actions) {
    if (!IsLive(movie)) return Finish(kErrInvalidMovie);
    if (!actions) return Finish(kErrParam);
    // The container is checked as a whole before any procedure or hook gets to read it.
    if (VYStatus err = VYValidateAtomContainer(actions)) return Finish(err);
    // When the movie's own procedures take the actions, the global hook is not called.
    if (VYRunMovieExecuteWiredActionsProcs(movie, flags, actions)) return Finish(kErrNone);
    VYMovieWiredActionHook hook;
    void* refCon;
    {
        // Copied under the lock and called without it, so that the hook may itself set another
        // hook without blocking on the mutex.
        std::lock_guard<std::mutex> lock(HookLock());
        hook = gHook;
        refCon = gHookRefCon;
    }
    if (hook) hook(movie, flags, actions, refCon);
    return Finish(kErrNone);
}

void VYSetVolumeEjectable(const char* mountPoint, Boolean ejectable) {
    if (!mountPoint || !*mountPoint) return;
    std::lock_guard<std::mutex> lock(HookLock());
    auto& list = Ejectables();
    std::string point = mountPoint;
    // "/Volumes/CD/" and "/Volumes/CD" become the same entry; the size test keeps the root from
    // turning into an empty string.
    while (point.size() > 1 && point.back() == '/')
        point.pop_back();
    // The old entry goes in either case: setting a volume twice leaves one entry, and clearing it
    // is this step alone.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const EjectableVolume& v) { return v.mountPoint == point; }),
               list.end());
    if (ejectable) list.push_back({point});
}

VYStatus VYGetVolumeExtendedAttributes(const char* path, UInt32* attributes) {
    if (!path || !attributes) return kErrParam;
    *attributes = 0;
    std::lock_guard<std::mutex> lock(HookLock());
    const std::string p = path;
    for (const EjectableVolume& v : Ejectables()) {
        // The match has to end at a slash or at the end of the path: "/Volumes/CD/a.mov" lies on
        // "/Volumes/CD", "/Volumes/CD2/a.mov" does not. The root has no slash after it to test and
        // so matches every path.
        if (p == v.mountPoint || v.mountPoint == "/" ||
            (p.size() > v.mountPoint.size() && p.compare(0, v.mountPoint.size(), v.mountPoint) == 0 &&
             p[v.mountPoint.size()] == '/'))
            *attributes |= kVolumeIsEjectable;
    }
    return kErrNone;
}

namespace {

// Where the data of a data handler that is not wholly local run out, in track time: the first
// sample shown whose bytes pass the size it has so far; -1 when every sample is there.
TimeValue64 TrackLoadedTime(Track track, Media media, ComponentInstance handler) {
    // Walks the media's data references by index and, for each that is still arriving, the samples
    // in track order up to the first one not wholly there.
    TimeValue64 loaded = -1;
    for (SInt16 index = 1; index < 0x7FFF; ++index) {
        ComponentInstance dh = nullptr;
        if (MediaGetDataHandler(handler, index, &dh) != kErrNone) break;
        if (!dh) continue;
        UInt32 infoFlags = 0;
        // A source that is wholly local has no missing bytes, and one that cannot tell its
        // available size gives nothing to compare; both are passed over.
        if (DataHGetInfoFlags(dh, &infoFlags) == kErrNone && (infoFlags & kDataHInfoFlagWholeFileLocal)) continue;
        if (CallComponentCanDo(dh, kDataHGetAvailableFileSizeSelect) != 1) continue;
        SInt32 available = 0;
        if (DataHGetAvailableFileSize(dh, &available) != kErrNone) continue;
        Handle description = NewHandle(0);
        if (!description) break;
        TimeValue64 t = 0;
        // The edge flag lets the first search find a sample that starts exactly at 0. It is
        // dropped after that, or the search would answer the same sample again.
        SInt16 flags = kNextTimeMediaSample | kNextTimeEdgeOK;
        for (;;) {
            TimeValue64 next = -1;
            if (GetTrackNextInterestingTime(track, flags, t, 0x10000, &next, nullptr) != kErrNone || next < 0) break;
            // A search that does not move forward ends the loop, which has no other bound.
            if (next < t || (next == t && !(flags & kNextTimeEdgeOK))) break;
            flags = kNextTimeMediaSample;
            t = next;
            const TimeValue m = TrackTimeToMediaTime(static_cast<TimeValue>(t), track);
            // A stretch of the track without media, such as an empty edit, has no media time; the
            // search goes on behind it.
            if (m < 0) continue;
            SInt32 offset = 0, size = 0;
            if (GetMediaSampleReference(media, &offset, &size, m, nullptr, nullptr, description, nullptr, 1, nullptr,
                                        nullptr) != kErrNone)
                continue;
            const SInt16 refIndex = GetHandleSize(description) >= 16 ? static_cast<SInt16>(LoadBE16(*description + 14)) : 1;
            // The samples of one track can lie in several sources, and offsets only mean something
            // within their own. An index of 0 is read as 1, as is a description too short to hold
            // one.
            if ((refIndex == 0 ? 1 : refIndex) != index) continue;
            // Added in 64 bits, as offset and size together can pass 32. With 1000 bytes there, a
            // sample of 100 at 900 is complete and one of 101 is not.
            if (static_cast<SInt64>(offset) + size > available) {
                // The earliest gap over all sources counts, since the track cannot play past it.
                if (loaded < 0 || t < loaded) loaded = t;
                break;
            }
        }
        DisposeHandle(description);
    }
    return loaded;
}

}  // namespace

VYStatus GetMaxLoadedTimeInMovie(Movie movie, TimeValue* time) {
    if (!time) return kErrParam;
    *time = 0;
    if (!IsLive(movie)) return kErrInvalidMovie;
    // The answer comes from the first that has one: a value set from outside, then the importer
    // still at work, then the tracks' data handlers.
    if (TimeValue set = VYMovieMaxLoadedTimeOverride(movie); set >= 0) {
        *time = set;
        return kErrNone;
    }
    if (movie->importer) return MovieImportGetMaxLoadedTime(movie->importer, time);
    // Starts at the full duration, and a track can only lower it; a track that answers -1 has all
    // its samples and leaves it as it is.
    TimeValue64 loaded = GetMovieDuration(movie);
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Track track = GetMovieIndTrack(movie, i);
        Media media = track ? GetTrackMedia(track) : nullptr;
        ComponentInstance handler = media ? GetMediaHandler(media) : nullptr;
        if (!handler) continue;
        const TimeValue64 t = TrackLoadedTime(track, media, handler);
        if (t >= 0 && t < loaded) loaded = t;
    }
    *time = static_cast<TimeValue>(loaded);
    return kErrNone;
}
