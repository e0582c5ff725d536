// The movie preview ('pnot' 'MooV'): a movie (a 'moov' handle, or the file an 'alis' alias names)
// shown playable under an invisible-then-shown controller in the rectangle; a thumbnail of a movie
// file's poster; a reference to the movie a file holds.
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/files/resources.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/icm/thumbnails.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/preview_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_pict.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/movies_entry.h"
#include "host/settings/settings.h"
#include "misc/preview/preview_components.h"

namespace misc {
namespace {

constexpr OSType kMovieDataType = FourCC("moov");
constexpr OSType kControllerTypeItem = FourCC("ctyp");
// Controller types whose movies are shown whole: virtual-reality, panorama and still-image players.
constexpr OSType kWholeMovieControllers[] = {FourCC("vyvr"), FourCC("STpn"), FourCC("stna")};
constexpr SInt32 kShownSeconds = 10;
constexpr SInt16 kWatchCursorID = 4;
// Movies made for showing: active, data references left unresolved and not asked about (and, for
// an alias, allowed to import in idle time).
constexpr SInt16 kHandleMovieFlags = 7;
constexpr SInt16 kAliasMovieFlags = 0x407;
// The thumbnail's movie: unresolved data references not asked about; the reference's: nor resolved.
constexpr SInt16 kThumbnailMovieFlags = 4;
constexpr SInt16 kReferenceMovieFlags = 6;
constexpr SInt32 kShownControllerFlags = 0x42;

// The instance's relocatable block.
struct MoviePreviewGlobals {
    ComponentInstance controller;
    Movie movie;
    UInt8 moviesEntered;
};
using MPG = MoviePreviewGlobals*;

MoviePreviewGlobals* Record(MPG* g) { return reinterpret_cast<MoviePreviewGlobals*>(*g); }

VYStatus MoviePreviewOpen(MPG*, ComponentInstance self) {
    Handle h = NewHandleClear(sizeof(MoviePreviewGlobals));
    if (!h) return MemErrorOr(kErrMemFull);
    SetComponentInstanceStorage(self, h);
    return kErrNone;
}

// What a shown movie leaves: the controller, then the movie.
void ForgetShown(MoviePreviewGlobals* r) {
    DisposeMovieController(r->controller);
    r->controller = nullptr;
    DisposeMovie(r->movie);
    r->movie = nullptr;
}

VYStatus MoviePreviewClose(MPG* g, ComponentInstance self) {
    if (!g) return kErrNone;
    MoviePreviewGlobals* r = Record(g);
    ForgetShown(r);
    if (r->moviesEntered) ExitMovies();
    SetComponentInstanceStorage(self, nullptr);
    DisposeHandle(reinterpret_cast<Handle>(g));
    return kErrNone;
}

VYStatus MoviePreviewVersion(MPG*) { return static_cast<VYStatus>(kVYMoviePreviewVersion); }

bool HasEnabledTrack(Movie movie) {
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i)
        if (GetTrackEnabled(GetMovieIndTrack(movie, i))) return true;
    return false;
}

OSType ControllerType(Movie movie) {
    Handle item = NewHandle(0);
    OSType type = 0;
    if (item && GetUserData(GetMovieUserData(movie), item, kControllerTypeItem, 1) == kErrNone &&
        GetHandleSize(item) >= 4)
        type = LoadBE32(*item);
    DisposeHandle(item);
    return type;
}

VYStatus MoviePreviewShowData(MPG* g, OSType dataType, Handle data, const Rect* inHere) {
    if (!data || !inHere || (dataType != kMovieDataType && dataType != kVYPreviewAliasType)) return kErrParam;
    MoviePreviewGlobals* r = Record(g);
    // A second show on one instance lets go of the first movie and its controller.
    ForgetShown(r);
    if (!r->moviesEntered) {
        if (VYStatus err = EnterMovies()) return err;
        r->moviesEntered = 1;
    }
    CursHandle watch = GetCursor(kWatchCursorID);
    if (watch) SetCursor(*watch);
    Movie movie = nullptr;
    VYStatus err = dataType == kVYPreviewAliasType
                       ? NewMovieFromDataRef(&movie, kAliasMovieFlags, nullptr, data, kVYPreviewAliasType)
                       : NewMovieFromHandle(&movie, data, kHandleMovieFlags, nullptr);
    if (watch) InitCursor();
    if (!movie || !HasEnabledTrack(movie)) {
        DisposeMovie(movie);
        return err;
    }
    r->movie = movie;
    TimeValue previewTime = 0, previewDuration = 0;
    GetMoviePreviewTime(movie, &previewTime, &previewDuration);
    if (previewDuration != 0) {
        SetMoviePreviewMode(movie, true);
    } else {
        const OSType controllerType = ControllerType(movie);
        bool whole = false;
        for (OSType t : kWholeMovieControllers) whole |= controllerType == t;
        const TimeValue cut = kShownSeconds * GetMovieTimeScale(movie);
        const TimeValue duration = GetMovieDuration(movie);
        if (!whole && duration > cut) DeleteMovieSegment(movie, cut, duration - cut);
    }
    SetMovieTimeValue(movie, 0);
    ComponentInstance mc = NewMovieController(movie, inHere, kMCCreateNotVisible);
    if (!mc) return GetMoviesError();
    SInt32 flags = 0;
    MCDoAction(mc, kMCActionGetFlags, &flags);
    MCDoAction(mc, kMCActionSetFlags, reinterpret_cast<void*>(static_cast<intptr_t>(flags | kShownControllerFlags)));
    MCDoAction(mc, kMCActionSetDragEnabled, reinterpret_cast<void*>(static_cast<intptr_t>(false)));
    MCSetVisible(mc, true);
    r->controller = mc;
    return kErrNone;
}

VYStatus MoviePreviewEvent(MPG* g, EventRecord* e, Boolean* handled) {
    MoviePreviewGlobals* r = Record(g);
    if (!r->controller || !e) return kErrNone;
    const bool took = MCIsPlayerEvent(r->controller, e) != 0;
    if (handled) *handled = took;
    if (!took && e->what == kUpdateEvt) MCIdle(r->controller);
    return kErrNone;
}

VYStatus MoviePreviewMakePreview(MPG*, OSType* previewType, Handle* previewResult, const FSSpec* sourceFile,
                                 ICMProgressProcRecord* progress) {
    if (!previewType || !previewResult || !sourceFile) return kErrParam;
    SInt32 version = 0;
    if (VYStatus err = Gestalt(FourCC("vyim"), &version)) return err;
    if (VYStatus err = EnterMovies()) return err;
    SInt16 refNum = 0;
    Movie movie = nullptr;
    PicHandle poster = nullptr;
    Handle h = nullptr;
    VYStatus err = OpenMovieFile(sourceFile, &refNum, fsRdPerm);
    if (err == kErrNone) {
        err = NewMovieFromFile(&movie, refNum, nullptr, nullptr, kThumbnailMovieFlags, nullptr);
        CloseMovieFile(refNum);
    }
    if (err == kErrNone) {
        TimeValue previewTime = 0, previewDuration = 0;
        GetMoviePreviewTime(movie, &previewTime, &previewDuration);
        if (previewDuration != 0) {
            err = kErrParam;
        } else {
            poster = GetMoviePosterPict(movie);
            err = poster ? kErrNone : GetMoviesError();
        }
        DisposeMovie(movie);
    }
    Rect frame{};
    if (err == kErrNone && poster) {
        if (!VYGetPictureFrame(poster, &frame) || frame.right <= frame.left || frame.bottom <= frame.top) {
            err = kErrParam;
        } else if (!(h = NewHandle(0))) {
            err = MemErrorOr(kErrMemFull);
        } else {
            err = MakeThumbnailFromPicture(poster, 0, reinterpret_cast<PicHandle>(h), progress);
        }
    }
    ExitMovies();
    KillPicture(poster);
    if (err) {
        DisposeHandle(h);
        return err;
    }
    *previewType = kVYPreviewPictureType;
    *previewResult = h;
    return kErrNone;
}

VYStatus MoviePreviewMakePreviewReference(MPG*, OSType* previewType, SInt16* resID, const FSSpec* sourceFile) {
    if (!previewType || !resID || !sourceFile) return kErrParam;
    SInt32 version = 0;
    if (VYStatus err = Gestalt(FourCC("vyim"), &version)) return err;
    if (VYStatus err = EnterMovies()) return err;
    SInt16 refNum = 0;
    VYStatus err = OpenMovieFile(sourceFile, &refNum, fsRdPerm);
    if (err == kErrNone) {
        *resID = 0;
        Movie movie = nullptr;
        err = NewMovieFromFile(&movie, refNum, resID, nullptr, kReferenceMovieFlags, nullptr);
        CloseMovieFile(refNum);
        DisposeMovie(movie);
        *previewType = kMovieDataType;
    }
    ExitMovies();
    return err;
}

constexpr SelectorEntry kMoviePreviewSelectors[] = {
    ROW(ComponentVersion, MoviePreviewVersion),
    CANDO,
    ROW(ComponentClose, MoviePreviewClose),
    ROW(ComponentOpen, MoviePreviewOpen),
    ROW(PreviewShowData, MoviePreviewShowData),
    ROW(PreviewMakePreview, MoviePreviewMakePreview),
    ROW(PreviewMakePreviewReference, MoviePreviewMakePreviewReference),
    ROW(PreviewEvent, MoviePreviewEvent),
};
constexpr SelectorRange kPreviewRanges[] = {{0x05}};
constexpr SelectorTable kMoviePreviewTable{kMoviePreviewSelectors, 6, kPreviewRanges};

}  // namespace

MoviePreviewState MoviePreviewGetState(ComponentInstance preview) {
    ComponentDescription d{};
    if (GetComponentInfo(preview, &d, nullptr, nullptr, nullptr) != kErrNone ||
        d.componentType != kPreviewComponentType || d.componentSubType != kVYMoviePreviewSubType)
        return {};
    auto h = static_cast<Handle>(GetComponentInstanceStorage(preview));
    if (!h) return {};
    const auto* r = reinterpret_cast<const MoviePreviewGlobals*>(*h);
    return {r->controller, r->movie, r->moviesEntered != 0};
}

}  // namespace misc

constinit const ComponentRegistration kMoviePreviewRegistration{
    .description = {kPreviewComponentType, misc::kVYMoviePreviewSubType, kVistrelManufacturer, 0, 0},
    .entry = MoviePreviewComponentDispatch,
    .name = "Movie Preview",
    .info = "Shows a movie under a controller; makes a thumbnail of its poster or a reference to it",
    .version = misc::kVYMoviePreviewVersion,
    .sourceFolder = "misc/preview",
};

VYStatus MoviePreviewComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<misc::kMoviePreviewTable>(params, storage);
}
