// Drag and drop on the standard controller: drops of movies, movie files, files and data a movie
// importer takes, inserted at the current time as one edit that can be undone; the striped frame
// over the movie while something acceptable is dragged over it; the drag of the movie out, as a
// movie and as a promised movie file; the handlers kept on the movie's window.
//
// Flavour data come from other applications: every size is checked before a field is read.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "controller/common/std_bar.h"
#include "controller/common/std_input_hooks.h"
#include "controller/editing/editing.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/dialogs/drag.h"
#include "host/dialogs/windows.h"
#include "host/files/file_manager.h"
#include "host/graphics/drawing.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/movieexport_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_editing.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_pict.h"
#include "host/graphics/pictures.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"

namespace {

// Judges, shows and carries out drags into and out of the movie. updateDraggers puts a tracker and
// a receiver on the movie's window with the record as their ref-con; the tracker judges the drag
// on entry, keeps the verdict in dragAcceptable and draws the frame, and the receiver judges it
// again, takes the frame off and pastes item by item. In the other direction doDrag offers
// flavours without data, apart from the file promise, and mcDragSendData makes the data when a
// receiver asks. While dragRunning is set, tracker and receiver turn drags away.
constexpr OSType kMovieFlavor = FourCC("moov");
constexpr OSType kFileFlavor = FourCC("kfs ");
constexpr OSType kPromiseFlavor = FourCC("pkfs");
constexpr OSType kPromisedFileFlavor = FourCC("vyim");
constexpr OSType kMovieFileType = FourCC("MooV");
constexpr OSType kPlayerCreator = FourCC("ZVRP");
// A file flavour: file type, creator and flags (10 bytes), then the 70-byte stored
// file record (FSSpec: volume 2 bytes, folder ID 4, name as a length byte and 63 bytes).
constexpr size_t kFileSpecOffset = 10, kFileSpecStoredSize = 70;
constexpr Size kFileFlavorSize = kFileSpecOffset + kFileSpecStoredSize;
// A promise: file type, creator, flags, then the promised flavour at offset 10.
constexpr Size kPromiseSize = 14;
constexpr UInt8 kHilitePattern[8] = {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1};
constexpr SInt16 kPenPatXor = 10;
constexpr SInt16 kFrameWidth = 4;
// Importer flags of the lookups: can import files, can import data, can validate.
constexpr UInt32 kImportsFiles = 0x2, kImportsData = 0x1, kImporterValidates = 0x200, kImporterFlag800 = 0x800;

// The window that holds the handlers (null: none), kept in the record's tracking-handler field.
WindowRef& handlersWindow(StdPlayerInstance* r) {
    return reinterpret_cast<WindowRef&>(r->dragTrackingHandler);
}

bool hasDefaultDataRef(Movie m) {
    Handle ref = nullptr;
    OSType type = 0;
    const bool has = GetMovieDefaultDataRef(m, &ref, &type) == kErrNone && ref;
    DisposeHandle(ref);
    return has;
}

Component findImporter(Component after, OSType subType, UInt32 flags, UInt32 mask) {
    // Type and subtype must match, but only the flag bits set in mask are compared. With flags
    // 0x802, a mask of 0x2 asks for bit 0x2 alone, while a mask of 0x802 asks for both bits; the
    // acceptance tests choose between the two by whether the movie has a default data reference.
    ComponentDescription d{kMovieImportType, subType, 0, flags, mask};
    return FindNextComponent(after, &d);
}

// The stored 70-byte file record (FSSpec) as a path; false when it names nothing.
bool pathOfStoredSpec(const UInt8* stored, std::string* path, FSSpec* spec) {
    const FSVolumeRefNum volume = static_cast<FSVolumeRefNum>(LoadBE16(stored));
    const SInt32 folder = static_cast<SInt32>(LoadBE32(stored + 2));
    Str63 name{};
    std::memcpy(name, stored + 6, 64);
    // The name comes from another application: a length byte above 63 would claim more than the 64
    // bytes copied, so it is refused before the name is used. *path is written only on success,
    // which insertItem relies on when it tests for an empty path.
    if (name[0] > 63) return false;
    if (FSMakeFSSpec(volume, folder, name, spec) != kErrNone) return false;
    *path = std::string(spec->parentPath) + "/" + std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
    return true;
}

void storeSpec(const FSSpec& spec, UInt8* stored) {
    std::memset(stored, 0, kFileSpecStoredSize);
    StoreBE16(stored, static_cast<UInt16>(spec.vRefNum));
    StoreBE32(stored + 2, static_cast<UInt32>(spec.parID));
    std::memcpy(stored + 6, spec.name, std::min<size_t>(spec.name[0], 63) + 1);
}

// A flavour's bytes when it has exactly or at least `least` of them (else false).
bool readFlavor(DragRef drag, DragItemRef item, FlavorType type, Size least, std::string* bytes) {
    Size size = 0;
    if (GetFlavorDataSize(drag, item, type, &size) != kErrNone || size < least) return false;
    bytes->assign(static_cast<size_t>(size), '\0');
    // GetFlavorData takes the buffer's size and writes back a size of its own, so the minimum is
    // checked a second time; the callers then read at fixed offsets without testing the length.
    return GetFlavorData(drag, item, type, bytes->data(), &size, 0) == kErrNone && size >= least;
}

// A file the movie may use under its security policy.
bool canUseFile(StdPlayerInstance* r, const std::string& path) {
    VYSecurityPolicy policy = nullptr;
    if (VYGetMovieSecurityPolicy(r->movie, &policy) != kErrNone || !policy) return true;
    Handle ref = nullptr;
    const bool ok = VYNewFileURLDataRef(path.c_str(), &ref) == kErrNone &&
                    VYSecurityPolicyCanUseDataRef(policy, ref, FourCC("url ")) == kErrNone;
    DisposeHandle(ref);
    VYReleaseSecurityPolicy(policy);
    return ok;
}

// Rule 2: a file flavour of a movie file, or of a file the policy allows that an importer takes.
bool fileFlavorAcceptable(StdPlayerInstance* r, DragRef drag, DragItemRef item, bool withDefaultRef) {
    std::string bytes;
    if (!readFlavor(drag, item, kFileFlavor, kFileFlavorSize, &bytes)) return false;
    const auto* p = reinterpret_cast<const UInt8*>(bytes.data());
    const OSType type = LoadBE32(p);
    if (type == kMovieFileType) return true;
    std::string path;
    FSSpec spec{};
    if (!pathOfStoredSpec(p + kFileSpecOffset, &path, &spec) || !canUseFile(r, path)) return false;
    const UInt32 mask = withDefaultRef ? kImportsFiles : (kImportsFiles | kImporterFlag800);
    for (Component c = findImporter(nullptr, type, kImportsFiles | kImporterFlag800, mask); c;
         c = findImporter(c, type, kImportsFiles | kImporterFlag800, mask)) {
        ComponentDescription d{};
        GetComponentInfo(c, &d, nullptr, nullptr, nullptr);
        // An importer that offers no validation is accepted on its type alone. One that does must
        // open and approve this very file, and a refusal only moves the search on to the next
        // importer.
        if (!(d.componentFlags & kImporterValidates)) return true;
        ComponentInstance ci = nullptr;
        if (OpenAComponent(c, &ci) != kErrNone) continue;
        Boolean valid = 0;
        const bool ok = MovieImportValidate(ci, &spec, nullptr, &valid) == kErrNone && valid;
        CloseComponent(ci);
        if (ok) return true;
    }
    ComponentDescription grip{FourCC("grip"), type, 0, 0, 0};
    return FindNextComponent(nullptr, &grip) != nullptr;
}

// Rule 3: a promise of a movie file or of a file an importer takes.
bool promiseAcceptable(DragRef drag, DragItemRef item, bool withDefaultRef) {
    std::string bytes;
    // Judged from the promise record alone. Asking for the promised flavour would make the sender
    // produce the file while the drag is still being tracked, so there is no file yet for an
    // importer to validate.
    if (!readFlavor(drag, item, kPromiseFlavor, kPromiseSize, &bytes)) return false;
    const OSType type = LoadBE32(reinterpret_cast<const UInt8*>(bytes.data()));
    if (type == kMovieFileType) return true;
    const UInt32 mask = withDefaultRef ? kImportsFiles : (kImportsFiles | kImporterFlag800);
    if (findImporter(nullptr, type, kImportsFiles | kImporterFlag800, mask)) return true;
    ComponentDescription grip{FourCC("grip"), type, 0, 0, withDefaultRef ? 0u : 0x800000u};
    return FindNextComponent(nullptr, &grip) != nullptr;
}

// One match is enough. A movie flavour counts by its presence, its data being read only in
// insertItem; file and promise flavours are read and checked; last comes any flavour whose type a
// data importer takes. GetFlavorFlags serves as the test for presence, and the flags it returns
// are not used.
bool itemAcceptable(StdPlayerInstance* r, DragRef drag, DragItemRef item, bool withDefaultRef) {
    FlavorFlags flags = 0;
    if (GetFlavorFlags(drag, item, kMovieFlavor, &flags) == kErrNone) return true;
    if (GetFlavorFlags(drag, item, kFileFlavor, &flags) == kErrNone &&
        fileFlavorAcceptable(r, drag, item, withDefaultRef))
        return true;
    if (GetFlavorFlags(drag, item, kPromiseFlavor, &flags) == kErrNone && promiseAcceptable(drag, item, withDefaultRef))
        return true;
    UInt16 count = 0;
    CountDragItemFlavors(drag, item, &count);
    for (UInt16 k = 1; k <= count; ++k) {
        FlavorType type = 0;
        if (GetFlavorType(drag, item, k, &type) == kErrNone && findImporter(nullptr, type, kImportsData, kImportsData))
            return true;
    }
    return false;
}

// The frame's four strips inside the movie's region, each pixel once, painted with the pattern
// in exclusive-or mode.
void paintFrame(const Rect& box, const UInt8 pattern[8]) {
    PenState saved{};
    GetPenState(&saved);
    Pattern pat{};
    std::memcpy(pat.pat, pattern, 8);
    PenNormal();
    PenPat(&pat);
    PenMode(kPenPatXor);
    // The top and bottom strips must not overlap, as a pixel painted twice in exclusive-or mode
    // comes back unchanged. A box 100 high gets 4 full rows at the top, 4 at the bottom and short
    // pieces at the sides between them; one 6 high gives w = 3, so each of its rows is painted
    // once at full width.
    const SInt16 w = std::min<SInt16>(kFrameWidth, static_cast<SInt16>((box.bottom - box.top + 1) / 2));
    for (SInt16 v = box.top; v < box.bottom; ++v) {
        const bool full = v < box.top + w || v >= box.bottom - w;
        if (full) {
            MoveTo(box.left, v);
            LineTo(static_cast<SInt16>(box.right - 1), v);
        } else {
            MoveTo(box.left, v);
            LineTo(static_cast<SInt16>(box.left + kFrameWidth - 1), v);
            MoveTo(static_cast<SInt16>(box.right - kFrameWidth), v);
            LineTo(static_cast<SInt16>(box.right - 1), v);
        }
    }
    SetPenState(&saved);
}

Rect frameBox(StdPlayerInstance* r) {
    Rect box{};
    if (r->dragHiliteRgn) GetRegionBounds(r->dragHiliteRgn, &box);
    return box;
}

bool frameMade(StdPlayerInstance* r) {
    return r->dragHiliteRgn && !EmptyRgn(r->dragHiliteRgn);
}

// The drop point in the movie port's coordinates.
Point localMouse(StdPlayerInstance* r, DragRef drag) {
    Point p{};
    GetDragMouse(drag, &p, nullptr);
    GrafPtr saved = nullptr;
    GetPort(&saved);
    if (r->moviePort) SetPort(r->moviePort);
    GlobalToLocal(&p);
    SetPort(saved);
    return p;
}

}  // namespace

// Every item must be acceptable: one that is not, or whose reference cannot be had, refuses the
// whole drag. Item numbers start at 1. A drag without items passes this test, and mcDragReceiver
// returns before calling it in that case.
VYStatus couldAcceptDrag(StdPlayerInstance* r, DragRef drag) {
    if (!r->movie) return kErrDragNotAccepted;
    const bool withDefaultRef = hasDefaultDataRef(r->movie);
    UInt16 count = 0;
    if (CountDragItems(drag, &count) != kErrNone) return kErrDragNotAccepted;
    for (UInt16 i = 1; i <= count; ++i) {
        DragItemRef item = 0;
        if (GetDragItemReferenceNumber(drag, i, &item) != kErrNone || !itemAcceptable(r, drag, item, withDefaultRef))
            return kErrDragNotAccepted;
    }
    return kErrNone;
}

VYStatus mcDragTracker(DragTrackingMessage message, WindowRef, void* refCon, DragRef drag) {
    auto* r = static_cast<StdPlayerInstance*>(refCon);
    if (!StdPlayerValid(r) || !EditingAllowed(r) || r->dragRunning) return kErrDragNotAccepted;
    // The other messages rest on the verdict of the enter-handler message and cost no new look at
    // the flavours. The leave-window call made by mcDragReceiver passes through here too, so it
    // needs dragAcceptable still set.
    if (message != kDragTrackingEnterHandler && !r->dragAcceptable) return kErrDragNotAccepted;
    switch (message) {
        case kDragTrackingEnterHandler: {
            const VYStatus status = couldAcceptDrag(r, drag);
            r->dragAcceptable = status == kErrNone;
            return status;
        }
        case kDragTrackingEnterWindow: {
            r->dragHilited = 0;
            if (!r->dragHiliteRgn) r->dragHiliteRgn = NewRgn();
            // The frame's box is fixed on entry to the window: the painting that removes the frame
            // must cover the same pixels as the one that drew it, even if movieRgn changes in
            // between. An empty box keeps frameMade false, and then nothing is drawn.
            Rect box{};
            if (r->movieRgn) GetRegionBounds(r->movieRgn, &box);
            if (r->dragHiliteRgn) RectRgn(r->dragHiliteRgn, &box);
            std::memcpy(r->dragHilitePattern, kHilitePattern, 8);
            r->nextDragHiliteTick = TickCount() + 2;
            return kErrNone;
        }
        case kDragTrackingInWindow: {
            GrafPtr saved = nullptr;
            GetPort(&saved);
            if (r->moviePort) SetPort(r->moviePort);
            const Point p = localMouse(r, drag);
            const bool inside = r->movieRgn && PtInRgn(p, r->movieRgn) && frameMade(r);
            if (inside && !r->dragHilited) {
                paintFrame(frameBox(r), r->dragHilitePattern);
                r->dragHilited = 1;
            } else if (inside && static_cast<SInt32>(TickCount() - r->nextDragHiliteTick) >= 0) {
                // Painting old ^ new in exclusive-or mode turns the pattern on screen into the
                // next one in a single pass, without erasing first. A row going from 0xF0 to 0xE1
                // is painted with 0x11. The record must then take over the new rows, because the
                // frame is later removed by painting exactly what the record says is showing.
                UInt8 moved[8];
                moved[0] = r->dragHilitePattern[7];
                std::memcpy(moved + 1, r->dragHilitePattern, 7);
                UInt8 change[8];
                for (int k = 0; k < 8; ++k) change[k] = static_cast<UInt8>(moved[k] ^ r->dragHilitePattern[k]);
                paintFrame(frameBox(r), change);
                std::memcpy(r->dragHilitePattern, moved, 8);
                // The signed difference in the test above stays right when the tick count wraps:
                // with the next tick at 0xFFFFFFFF and the count at 1 it is 2, so the step is due.
                r->nextDragHiliteTick = TickCount() + 2;
            } else if (!inside && r->dragHilited) {
                paintFrame(frameBox(r), r->dragHilitePattern);
                r->dragHilited = 0;
            }
            SetPort(saved);
            return kErrNone;
        }
        case kDragTrackingLeaveWindow: {
            // Painting while dragHilited is 0 would draw the frame instead of removing it. Once
            // the flag is cleared and the region gone, a second leave-window message paints
            // nothing.
            if (r->dragHilited && frameMade(r)) {
                GrafPtr saved = nullptr;
                GetPort(&saved);
                if (r->moviePort) SetPort(r->moviePort);
                paintFrame(frameBox(r), r->dragHilitePattern);
                SetPort(saved);
            }
            DisposeRgn(r->dragHiliteRgn);
            r->dragHiliteRgn = nullptr;
            r->dragHilited = 0;
            return kErrNone;
        }
        case kDragTrackingLeaveHandler:
            r->dragAcceptable = 0;
            return kErrNone;
        default:
            return kErrNone;
    }
}

namespace {

// One dropped item pasted at the selection (T, 0); false when no way of inserting it worked.
// `fatal` receives a failure that ends the whole drop.
bool insertItem(StdPlayerInstance* r, DragRef drag, DragItemRef item, VYStatus* fatal) {
    Movie m = r->movie;
    std::string bytes;
    // A movie.
    if (readFlavor(drag, item, kMovieFlavor, 1, &bytes)) {
        // The movie is built from a handle, so the bytes are copied into one, which is disposed as
        // soon as the movie has been read. When the data make no movie, or it cannot be pasted,
        // the item's other forms are tried below.
        Handle h = NewHandle(static_cast<Size>(bytes.size()));
        if (h) {
            std::memcpy(*h, bytes.data(), bytes.size());
            Movie src = nullptr;
            const bool made = NewMovieFromHandle(&src, h, 6, nullptr) == kErrNone && src;
            DisposeHandle(h);
            if (made) {
                const VYStatus err = PasteMovieSelection(m, src);
                DisposeMovie(src);
                if (!err) return true;
            }
        }
    }
    // A file: the promised one, else the file flavour's.
    std::string path;
    FSSpec spec{};
    OSType fileType = 0;
    std::string promise, promised;
    if (readFlavor(drag, item, kPromiseFlavor, kPromiseSize, &promise)) {
        // The promise names a second flavour, whose data are the stored file record. Asking for it
        // is what makes the sender create the file, as sendPromisedFile does at the other end of
        // such a drag. If this yields no path, the file flavour is read instead.
        const FlavorType flavor = LoadBE32(reinterpret_cast<const UInt8*>(promise.data()) + 10);
        if (readFlavor(drag, item, flavor, static_cast<Size>(kFileSpecStoredSize), &promised) &&
            pathOfStoredSpec(reinterpret_cast<const UInt8*>(promised.data()), &path, &spec))
            fileType = LoadBE32(reinterpret_cast<const UInt8*>(promise.data()));
    }
    if (path.empty() && readFlavor(drag, item, kFileFlavor, kFileFlavorSize, &bytes) &&
        pathOfStoredSpec(reinterpret_cast<const UInt8*>(bytes.data()) + kFileSpecOffset, &path, &spec))
        fileType = LoadBE32(reinterpret_cast<const UInt8*>(bytes.data()));
    if (!path.empty()) {
        Movie src = nullptr;
        if (VYNewMovieFromPath(&src, path.c_str(), 4) == kErrNone && src) {
            const VYStatus err = PasteMovieSelection(m, src);
            DisposeMovie(src);
            if (!err) return true;
        }
        for (Component c = findImporter(nullptr, fileType, kImportsFiles, kImportsFiles); c;
             c = findImporter(c, fileType, kImportsFiles, kImportsFiles)) {
            // Each importer gets a new empty movie, so tracks left by one that failed midway reach
            // neither the next importer nor the target movie.
            Movie fresh = NewMovie(0);
            if (!fresh) {
                *fatal = GetMoviesError() ? GetMoviesError() : kErrMemFull;
                return false;
            }
            Handle ref = nullptr;
            OSType refType = 0;
            // The new movie takes over the target's default data reference, so that media the
            // importer creates go where the target's do. A target without one is no obstacle; any
            // other error ends the whole drop through *fatal instead of moving on to the next
            // importer.
            VYStatus err = GetMovieDefaultDataRef(m, &ref, &refType);
            if (!err && ref) err = SetMovieDefaultDataRef(fresh, ref, refType);
            DisposeHandle(ref);
            if (err && err != kErrNoDefaultDataRef) {
                DisposeMovie(fresh);
                *fatal = err;
                return false;
            }
            ComponentInstance ci = nullptr;
            bool pasted = false;
            if (OpenAComponent(c, &ci) == kErrNone) {
                Track used = nullptr;
                TimeValue added = 0;
                SInt32 out = 0;
                if (MovieImportFile(ci, &spec, fresh, nullptr, &used, 0, &added, kMovieImportCreateTrack, &out) == kErrNone)
                    pasted = PasteMovieSelection(m, fresh) == kErrNone;
                CloseComponent(ci);
            }
            DisposeMovie(fresh);
            if (pasted) return true;
        }
    }
    // Data a movie importer takes, of any of the item's flavours.
    UInt16 count = 0;
    CountDragItemFlavors(drag, item, &count);
    for (UInt16 k = 1; k <= count; ++k) {
        FlavorType type = 0;
        if (GetFlavorType(drag, item, k, &type) != kErrNone) continue;
        Handle data = nullptr;
        for (Component c = findImporter(nullptr, type, kImportsData, kImportsData); c;
             c = findImporter(c, type, kImportsData, kImportsData)) {
            // Read only once an importer for the type has been found, then kept for the other
            // importers of that type: with three of them the flavour is still read once. The
            // breaks here give up this flavour alone; the next one is still tried.
            if (!data) {
                if (!readFlavor(drag, item, type, 0, &bytes)) break;
                data = NewHandle(static_cast<Size>(bytes.size()));
                if (!data) break;
                if (!bytes.empty()) std::memcpy(*data, bytes.data(), bytes.size());
            }
            ComponentInstance ci = nullptr;
            if (OpenAComponent(c, &ci) != kErrNone) continue;
            const VYStatus err = PasteHandleIntoMovie(data, type, m, 0, ci);
            CloseComponent(ci);
            if (!err) {
                DisposeHandle(data);
                return true;
            }
        }
        DisposeHandle(data);
    }
    return false;
}

}  // namespace

VYStatus mcDragReceiver(WindowRef window, void* refCon, DragRef drag) {
    auto* r = static_cast<StdPlayerInstance*>(refCon);
    if (!StdPlayerValid(r) || !EditingAllowed(r) || r->dragRunning || !r->movie) return kErrDragNotAccepted;
    UInt16 count = 0;
    if (CountDragItems(drag, &count) != kErrNone || count == 0) return kErrNone;
    const Point p = localMouse(r, drag);
    if (!r->movieRgn || !PtInRgn(p, r->movieRgn)) return kErrDragNotAccepted;
    if (VYStatus err = couldAcceptDrag(r, drag)) return err;
    // The frame has to go before the movie is redrawn: it is removed by painting over the very
    // pixels it was drawn on, and over fresh ones the same painting would draw it.
    mcDragTracker(kDragTrackingLeaveWindow, window, r, drag);
    // Pastes, importers and actions below may lead to Close. The hold keeps the memory there so
    // that StdPlayerValid can be asked before each item and before the closing steps; r must not
    // be touched after the release at the end.
    StdPlayerHold(r);
    rememberMovieState(r);
    const EditDisplay display = saveEditDisplay(r);
    Movie m = r->movie;
    const TimeValue t = GetMovieTime(m, nullptr);
    // What the items added, summed past 32 bits: a selection holds at most 2^31 - 1 of it.
    TimeValue64 added = 0;
    VYStatus status = kErrNone;
    for (UInt16 i = 1; i <= count && StdPlayerValid(r); ++i) {
        DragItemRef item = 0;
        if (GetDragItemReferenceNumber(drag, i, &item) != kErrNone) continue;
        // Every item goes in at the same t with a selection of length 0, which pushes the earlier
        // items later. Dropping A of 100 units and then B of 50 leaves B at t to t + 50, A at t +
        // 50 to t + 150, and added at 150.
        SetMovieSelection(m, t, 0);
        VYStatus fatal = kErrNone;
        const bool done = insertItem(r, drag, item, &fatal);
        // A fatal error stops the loop, but items already pasted stay in the movie, and the steps
        // below still select and announce them; the error goes back as the status.
        if (fatal) {
            status = fatal;
            break;
        }
        if (done) {
            TimeValue s = 0, d = 0;
            GetMovieSelection(m, &s, &d);
            added += d;
        }
    }
    // Two items of 1,500,000,000 units sum to 3,000,000,000, which a 32-bit time cannot hold; the
    // selection then gets 2,147,483,647.
    const TimeValue inserted = static_cast<TimeValue>(std::clamp<TimeValue64>(added, INT32_MIN, INT32_MAX));
    if (StdPlayerValid(r)) {
        // The whole insertion is selected, its start and length go into the first two
        // undoSelections, and the movie moves to its end: with t = 600 and 150 units inserted, to
        // 750. That sum is made in 64 bits, so a clamped length cannot make it wrap.
        editSelect(r, t, inserted);
        r->undoSelections[0] = static_cast<UInt32>(t);
        r->undoSelections[1] = static_cast<UInt32>(inserted);
        r->editKind = kEditDrop;
        TimeRecord end{Int64ToWide(TimeValue64{t} + inserted), static_cast<VYTimeScale>(GetMovieTimeScale(m)), nullptr};
        internalDoAction(r, kMCActionGoToTime, &end);
        restoreEditDisplay(r, display);
        makeMovieStandStill(r, r->target, nullptr, 0, m, &display.box);
        internalDoAction(r, kMCActionMovieEdited, nullptr);
        MCMovieChanged(r->target, m);
    }
    StdPlayerRelease(r);
    return status;
}

// The answer is the whole movie unless editing is allowed and fixSelectionForEdit succeeds. That
// call works on the movie's own selection, so the selection is read before it and set back
// afterwards, on failure too.
void getMovieSelection(StdPlayerInstance* r, TimeValue* start, TimeValue* duration) {
    *start = 0;
    *duration = r->movie ? GetMovieDuration(r->movie) : 0;
    if (!r->movie || !EditingAllowed(r)) return;
    TimeValue s = 0, d = 0;
    GetMovieSelection(r->movie, &s, &d);
    // The selection an edit would choose, the movie's own put back.
    if (fixSelectionForEdit(r) == kErrNone) GetMovieSelection(r->movie, start, duration);
    SetMovieSelection(r->movie, s, d);
}

namespace {

// The promised file: a new movie file in the drop folder named from entry 15, holding a copy of
// the dragged range with its media data.
VYStatus sendPromisedFile(StdPlayerInstance* r, DragItemRef item, DragRef drag) {
    char folder[kFSPathMax];
    struct stat st{};
    if (VYGetDropFolder(drag, folder, sizeof folder) != kErrNone || stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return kErrParam;
    Str255 entry{};
    mcGetIndString(r, 15, entry, 0);
    // The name's text around "^0" (the number goes there; after a space without one).
    char head[256] = {}, tail[256] = {};
    const char* text = reinterpret_cast<const char*>(entry + 1);
    const size_t length = entry[0];
    // An entry "Clip ^0.mov" splits into "Clip " and ".mov" and gives "Clip 1.mov", then "Clip
    // 2.mov"; "Clip" without the mark gives "Clip 1". An entry has at most 255 characters, so the
    // zeroed 256-byte buffers keep their terminating zero.
    size_t at = length;
    for (size_t k = 0; k + 1 < length; ++k)
        if (text[k] == '^' && text[k + 1] == '0') {
            at = k;
            break;
        }
    std::memcpy(head, text, at);
    if (at < length) std::memcpy(tail, text + at + 2, length - at - 2);
    std::string name;
    for (int n = 1; n < 10000; ++n) {
        char candidate[320];
        std::snprintf(candidate, sizeof candidate, at < length ? "%s%d%s" : "%s %d%s", head, n, tail);
        char full[kFSPathMax + 320];
        std::snprintf(full, sizeof full, "%s/%s", folder, candidate);
        // lstat does not follow links, so a name held by a link whose target is missing still
        // counts as taken.
        if (lstat(full, &st) == 0) continue;
        // A lookup that fails for another reason than a missing name ends the search.
        if (errno != ENOENT) return kErrIO;
        name = candidate;
        break;
    }
    // The name is empty when all 9999 numbers are taken. One longer than 63 bytes would not fit
    // the stored file record that is handed to the receiver at the end.
    if (name.empty() || name.size() > 63) return kErrParam;
    Handle flat = NewHandle(0);
    if (!flat) return kErrMemFull;
    // The copy is made through a handle so that the trimming below changes the copy alone and the
    // controller's movie stays whole.
    VYStatus err = PutMovieIntoHandle(r->movie, flat);
    Movie copy = nullptr;
    if (!err) err = NewMovieFromHandle(&copy, flat, 6, nullptr);
    DisposeHandle(flat);
    if (!err) {
        // Its media data are where the controller's movie finds them.
        Handle ref = nullptr;
        OSType refType = 0;
        if (GetMovieDefaultDataRef(r->movie, &ref, &refType) == kErrNone && ref) SetMovieDefaultDataRef(copy, ref, refType);
        DisposeHandle(ref);
        if (EditingAllowed(r)) {
            TimeValue s = 0, d = 0;
            getMovieSelection(r, &s, &d);
            const TimeValue total = GetMovieDuration(copy);
            // The end is cut first, because cutting the front would shift it. With total = 1000, s
            // = 200 and d = 300, units 500 to 1000 go, then 0 to 200, which leaves the 300
            // selected ones.
            if (s + d < total) DeleteMovieSegment(copy, s + d, total - s - d);
            if (s > 0) DeleteMovieSegment(copy, 0, s);
        }
        SetMovieSelection(copy, 0, 0);
    }
    const std::string path = std::string(folder) + "/" + name;
    if (!err) {
        Handle out = nullptr;
        err = VYNewFileURLDataRef(path.c_str(), &out);
        if (!err) {
            Movie written = FlattenMovieDataToDataRef(copy, 0, out, FourCC("url "), kPlayerCreator, -1,
                                                      static_cast<SInt32>(kCreateMovieStorageNoResourceFork));
            if (!written) err = GetMoviesError() ? GetMoviesError() : kErrParam;
            DisposeMovie(written);
        }
        DisposeHandle(out);
    }
    DisposeMovie(copy);
    if (err) return err;
    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
    FSSpec spec{};
    if ((err = FSMakeFSSpecFromRef(&ref, &spec))) return err;
    UInt8 stored[kFileSpecStoredSize];
    storeSpec(spec, stored);
    return SetDragItemFlavorData(drag, item, kPromisedFileFlavor, stored, sizeof stored, 0);
}

}  // namespace

VYStatus mcDragSendData(FlavorType type, void* refCon, DragItemRef item, DragRef drag) {
    auto* r = static_cast<StdPlayerInstance*>(refCon);
    if (!StdPlayerValid(r) || !r->movie) return kErrParam;
    if (type == kPromisedFileFlavor) return sendPromisedFile(r, item, drag);
    if (type == kMovieFlavor) {
        Movie copy = nullptr;
        bool own = false;
        // With editing allowed the drag carries the copy that MCCopy makes, which this function
        // owns and disposes. Otherwise the controller's own movie is written out, and it must not
        // be disposed here; own keeps the two cases apart.
        if (EditingAllowed(r)) {
            if (MCCopy(r->selfInstance, &copy) != kErrNone || !copy) return kErrMemFull;
            own = true;
        }
        Handle h = NewHandle(0);
        if (!h) {
            if (own) DisposeMovie(copy);
            return kErrMemFull;
        }
        VYStatus err = PutMovieIntoHandle(own ? copy : r->movie, h);
        if (own) DisposeMovie(copy);
        if (!err) err = SetDragItemFlavorData(drag, item, kMovieFlavor, *h, GetHandleSize(h), 0);
        DisposeHandle(h);
        return err;
    }
    // Any other type: each exporter that makes it, a later success replacing an earlier one.
    TimeValue start = 0, duration = 0;
    getMovieSelection(r, &start, &duration);
    ComponentDescription d{kMovieExportType, type, 0, kMovieExportToHandles, kMovieExportToHandles};
    VYStatus status = kErrNoSuchFlavor;
    for (Component c = FindNextComponent(nullptr, &d); c; c = FindNextComponent(c, &d)) {
        ComponentInstance ci = nullptr;
        if (OpenAComponent(c, &ci) != kErrNone) continue;
        Handle h = NewHandle(0);
        VYStatus err = h ? PutMovieIntoTypedHandle(r->movie, nullptr, type, h, start, duration, 0, ci) : kErrMemFull;
        if (!err) {
            status = SetDragItemFlavorData(drag, item, type, *h, GetHandleSize(h), 0);
            // An exporter may have a second piece of data to go with the first, asked for only
            // once the main data are set. If the item already has a flavour of that type its data
            // are set, else a flavour is added. A failure here lands in status and ends the loop
            // as well.
            Handle aux = status ? nullptr : NewHandle(0);
            OSType auxType = 0;
            if (aux && MovieExportGetAuxiliaryData(ci, aux, &auxType) == kErrNone && auxType) {
                FlavorFlags flags = 0;
                status = GetFlavorFlags(drag, item, auxType, &flags) == kErrNone
                             ? SetDragItemFlavorData(drag, item, auxType, *aux, GetHandleSize(aux), 0)
                             : AddDragItemFlavor(drag, item, auxType, *aux, GetHandleSize(aux),
                                                 kFlavorSenderTranslated | kFlavorNotSaved);
            }
            DisposeHandle(aux);
        } else if (status == kErrNoSuchFlavor) {
            // Only the first export error is kept, and a later success replaces it: an error and
            // then a success answer 0, two errors answer the first, and no exporter at all leaves
            // kErrNoSuchFlavor.
            status = err;
        }
        DisposeHandle(h);
        CloseComponent(ci);
        // Setting the flavour's data failed: the drag goes no further with it.
        if (!err && status) return status;
    }
    return status;
}

namespace {

// A flavour of item 1 for each exporter to handles whose source media the movie has (the one it
// reports, with flag 0x80000, else its manufacturer field; 0 any movie).
void addExporterFlavors(StdPlayerInstance* r, DragRef drag) {
    ComponentDescription d{kMovieExportType, 0, 0, kMovieExportToHandles, kMovieExportToHandles};
    for (Component c = FindNextComponent(nullptr, &d); c; c = FindNextComponent(c, &d)) {
        ComponentDescription info{};
        if (GetComponentInfo(c, &info, nullptr, nullptr, nullptr) != kErrNone) continue;
        OSType media = info.componentManufacturer;
        if (info.componentFlags & kMovieExportMustGetSourceMediaType) {
            ComponentInstance ci = nullptr;
            if (OpenAComponent(c, &ci) == kErrNone) {
                MovieExportGetSourceMediaType(ci, &media);
                CloseComponent(ci);
            }
        }
        if (media != 0 && !GetMovieIndTrackType(r->movie, 1, media, kMovieTrackMediaType | kMovieTrackEnabledOnly))
            continue;
        // The null pointer adds a flavour without data, which is asked for through mcDragSendData
        // if a receiver wants it, so no export runs when the drag starts. The result is not looked
        // at: a flavour that cannot be added does not hold up the others.
        AddDragItemFlavor(drag, 1, info.componentSubType, nullptr, 0, kFlavorSenderTranslated | kFlavorNotSaved);
    }
}

// The movie's picture at the current time drawn into a 16-bit world of the outline's size, scaled
// down to fit 120 x 90 and centred, masked by the movie's display region then, as the drag image.
VYStatus setTranslucentImage(StdPlayerInstance* r, DragRef drag, const Rect& outline, Point mouse) {
    const SInt32 w = outline.right - outline.left, h = outline.bottom - outline.top;
    if (w <= 0 || h <= 0) return kErrParam;
    // Rounds up so that neither side passes its limit. For 320 x 240 both quotients are 3 (439 /
    // 120 and 329 / 90), which gives an image of 106 x 80 at left 107, top 80. A movie within 120
    // x 90 gets divisor 1 and is not enlarged.
    const SInt32 divisor = std::max<SInt32>(1, std::max((w + 119) / 120, (h + 89) / 90));
    const SInt32 iw = w / divisor, ih = h / divisor;
    const Rect bounds{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)};
    const Rect image{static_cast<SInt16>((h - ih) / 2), static_cast<SInt16>((w - iw) / 2),
                     static_cast<SInt16>((h - ih) / 2 + ih), static_cast<SInt16>((w - iw) / 2 + iw)};
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, 16, &bounds, nullptr, nullptr, 0) != kErrNone || !world) return kErrMemFull;
    const TimeValue now = GetMovieTime(r->movie, nullptr);
    PicHandle picture = GetMoviePict(r->movie, now);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    EraseRect(&bounds);
    if (picture) DrawPicture(picture, &image);
    SetGWorld(savedPort, savedDevice);
    KillPicture(picture);
    // The mask: the display region at this time, scaled into the image's place.
    RgnHandle mask = NewRgn();
    Rect movieBox{};
    if (r->movieRgn) GetRegionBounds(r->movieRgn, &movieBox);
    Rect masked = image;
    if (RgnHandle shown = GetMovieSegmentDisplayBoundsRgn(r->movie, now, 0)) {
        Rect box{};
        GetRegionBounds(shown, &box);
        DisposeRgn(shown);
        // Carries a movie coordinate into the image: its distance from the movie's edge is divided
        // by the divisor, added to the image's edge and held within the image. With origin 0,
        // divisor 3 and base 107, 30 becomes 117. Bottom and right are measured from the top and
        // left edges too.
        auto place = [&](SInt32 v, SInt32 origin, SInt32 base, SInt32 limit) {
            return static_cast<SInt16>(std::clamp<SInt32>(base + (v - origin) / divisor, base, limit));
        };
        masked = Rect{place(box.top, movieBox.top, image.top, image.bottom),
                      place(box.left, movieBox.left, image.left, image.right),
                      place(box.bottom, movieBox.top, image.top, image.bottom),
                      place(box.right, movieBox.left, image.left, image.right)};
    }
    if (mask) RectRgn(mask, &masked);
    // The outline's top left corner as seen from the mouse: with the outline's left at 100 and the
    // mouse at 160, the horizontal offset is -60. Both are in global coordinates.
    const Point offset{static_cast<SInt16>(outline.top - mouse.v), static_cast<SInt16>(outline.left - mouse.h)};
    const VYStatus err = SetDragImage(drag, GetGWorldPixMap(world), mask, offset, 0x12);
    DisposeRgn(mask);
    DisposeGWorld(world);
    return err;
}

}  // namespace

// False means that no drag was started, as when the mouse was released without moving, so the
// press can still count as a click. Once the drag object exists the answer is true, whatever
// becomes of the drag.
bool doDrag(StdPlayerInstance* r, const EventRecord* event) {
    if (!r->movie || !r->dragEnabled || !r->moviePortIsWindow || !event) return false;
    if (VYGetMoviePrivateInfo(r->movie, FourCC("nsav"))) return false;
    // To global coordinates through the host view's callback (the movie's view) when one is set.
    Point global = event->where;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    if (r->moviePort) SetPort(r->moviePort);
    viewLocalToGlobal(r, &global, 2);
    SetPort(saved);
    if (!WaitMouseMoved(global)) return false;
    // From here on the tracker and the receiver refuse, so the movie cannot be dropped on itself.
    // Every way out has to clear the flag while the record is valid, or the controller would take
    // no further drops.
    r->dragRunning = 1;
    DragRef drag = nullptr;
    if (NewDrag(&drag) != kErrNone) {
        r->dragRunning = 0;
        return false;
    }
    constexpr DragItemRef kItem = 1;
    UInt8 promise[kPromiseSize] = {};
    StoreBE32(promise, kMovieFileType);
    StoreBE32(promise + 4, kPlayerCreator);
    // The record holds the type at 0, the creator at 4, flags left zero at 8 and the promised
    // flavour at 10. A receiver reads offset 10 and then asks for that flavour, so it has to be
    // added to the item as well, here without data.
    StoreBE32(promise + 10, kPromisedFileFlavor);
    VYStatus err = AddDragItemFlavor(drag, kItem, kPromiseFlavor, promise, sizeof promise, kFlavorNotSaved);
    if (!err) err = AddDragItemFlavor(drag, kItem, kPromisedFileFlavor, nullptr, 0, kFlavorNotSaved);
    if (!err) err = AddDragItemFlavor(drag, kItem, kMovieFlavor, nullptr, 0, 0);
    if (!err) addExporterFlavors(r, drag);
    RgnHandle outline = NewRgn(), inner = NewRgn();
    if (!err && outline && inner && r->movieRgn) {
        Rect box{};
        GetRegionBounds(r->movieRgn, &box);
        Point corner{box.top, box.left};
        GetPort(&saved);
        if (r->moviePort) SetPort(r->moviePort);
        LocalToGlobal(&corner);
        SetPort(saved);
        // The box moves by the difference between its corner's global and local position: a left
        // edge at 10 whose global place is 210 moves by 200. The size is unchanged.
        OffsetRect(&box, static_cast<SInt16>(corner.h - box.left), static_cast<SInt16>(corner.v - box.top));
        RectRgn(outline, &box);
        const Rect in{static_cast<SInt16>(box.top + 1), static_cast<SInt16>(box.left + 1),
                      static_cast<SInt16>(box.bottom - 1), static_cast<SInt16>(box.right - 1)};
        RectRgn(inner, &in);
        DiffRgn(outline, inner, outline);
        SetDragItemBounds(drag, kItem, &box);
        SetDragSendProc(drag, mcDragSendData, r);
        // Only the answer that drag images are unavailable turns translucency off for later drags;
        // another error costs just this drag its image.
        if (r->dragTranslucency && setTranslucentImage(r, drag, box, global) == kErrDragImageUnavailable)
            r->dragTranslucency = 0;
        // TrackDrag lasts until the drag is over and may call mcDragSendData with r, and the
        // controller may be closed meanwhile. The hold keeps the record there to be tested; the
        // release may then free it, so r is not used below.
        StdPlayerHold(r);
        TrackDrag(drag, event, outline);
        if (StdPlayerValid(r)) r->dragRunning = 0;
        StdPlayerRelease(r);
    } else {
        r->dragRunning = 0;
    }
    DisposeRgn(outline);
    DisposeRgn(inner);
    DisposeDrag(drag);
    return true;
}

// The handlers carry the bare record pointer, and StdPlayerValid reads through it, so they must be
// taken off with remove before the record is freed. Without remove, handlers already on the
// movie's window stay as they are, and those on another window are taken off first, unless that is
// the host window.
void updateDraggers(StdPlayerInstance* r, bool remove) {
    WindowRef& on = handlersWindow(r);
    if (remove) {
        if (on) {
            RemoveReceiveHandler(mcDragReceiver, on);
            RemoveTrackingHandler(mcDragTracker, on);
        }
        on = nullptr;
        r->dragReceiveHandler = nullptr;
        return;
    }
    if (!r->dragPresent) return;
    WindowRef window = r->moviePort ? GetWindowFromPort(r->moviePort) : nullptr;
    if (on && on == window) return;
    if (on) {
        if (r->hostWindow && on == GetWindowFromPort(r->hostWindow)) return;
        RemoveReceiveHandler(mcDragReceiver, on);
        RemoveTrackingHandler(mcDragTracker, on);
        on = nullptr;
        r->dragReceiveHandler = nullptr;
    }
    if (!r->moviePortIsWindow || !r->dragEnabled || !window) return;
    const VYStatus a = InstallReceiveHandler(mcDragReceiver, window, r);
    // Both handlers or neither: the tracker is tried only when the receiver went in, and when it
    // fails the receiver comes off again. The window is recorded only after both succeed, so a
    // later call tries anew.
    const VYStatus b = a ? a : InstallTrackingHandler(mcDragTracker, window, r);
    if (a || b) {
        if (!a) RemoveReceiveHandler(mcDragReceiver, window);
        return;
    }
    on = window;
    r->dragReceiveHandler = reinterpret_cast<void*>(mcDragReceiver);
}
