// The full-screen component: its records, Open and Close, the properties of class 'przt' with their
// listeners and change announcements, the selector table and the dispatch entry.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/interfaces/component.h"
#include "host/interfaces/fullscreen_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/movies/movies_entry.h"
#include "misc/fullscreen/fullscreen_routines.h"

namespace misc::fullscreen {

namespace {

// Made by the first Open and deleted by the Close that empties its instance list, so it is null
// exactly while no instance is open.
FSPShared* gShared = nullptr;

// The property table: type, size and flags as the info call reports them.
struct PropertyRowInfo {
    OSType id;
    OSType propClass;
    OSType type;
    // The smallest buffer that get and set accept for the property. It must cover the bytes that
    // Read and Write copy for it, since they do no checking of their own.
    ByteCount size;
    UInt32 flags;
};
constexpr UInt32 kCanSet = kComponentPropertyFlagCanSetNow;
constexpr UInt32 kCanGet = kComponentPropertyFlagCanGetNow;
constexpr UInt32 kTells = kComponentPropertyFlagWillNotifyListeners;
constexpr UInt32 kReadWrite = kTells | kCanGet | kCanSet;  // 266
constexpr ByteCount kRef = sizeof(void*);

// A property without a row is refused by info, get and set alike, so a new one needs a row here
// besides its cases in HandleSet and GetProperty. Ids must be unique, because FindRow ignores the
// class.
constexpr PropertyRowInfo kProperties[] = {
    {kVYPresentationVolume, kVYPresentationPropertyClass, FourCC("shor"), 2, kReadWrite},
    {kVYPresentationMute, kVYPresentationPropertyClass, FourCC("bool"), 1, kReadWrite},
    {kVYPresentationPaused, kVYPresentationPropertyClass, FourCC("bool"), 1, kReadWrite},
    {kVYPresentationScreen, kVYPresentationPropertyClass, FourCC("gdhl"), kRef, kReadWrite},
    {kVYPresentationMode, kVYPresentationPropertyClass, FourCC("shor"), 2, kReadWrite},
    // The layout is a four-char code: it is reported, read and written as its 4 bytes.
    {kVYPresentationLayout, kVYPresentationPropertyClass, FourCC("shor"), 4, kReadWrite},
    {kVYPresentationBackColor, kVYPresentationPropertyClass, FourCC("cRGB"), 6, kReadWrite},
    {kVYPresentationSlideShow, kVYPresentationPropertyClass, FourCC("bool"), 1, kReadWrite},
    {kVYPresentationIdle, kVYPresentationPropertyClass, FourCC("bool"), 1, kReadWrite},
    {kVYPresentationLevel, kVYPresentationPropertyClass, FourCC("long"), 4, kReadWrite},
    {kVYPresentationController, kVYPresentationPropertyClass, FourCC("mctl"), kRef, kReadWrite},
    {kVYPresentationWindow, kVYPresentationPropertyClass, FourCC("wind"), kRef, kReadWrite},
    {kVYPresentationState, kVYPresentationPropertyClass, FourCC("ui32"), 4, kTells | kCanGet},
    {kVYPropertyInfoList, kVYPropertyInfoClass, FourCC("cfdt"), kRef, 104},
};

// Matches on the id alone; callers compare the class themselves, which lets them tell an unknown
// property from one asked for under the wrong class.
const PropertyRowInfo* FindRow(OSType id) {
    for (const PropertyRowInfo& r : kProperties)
        if (r.id == id) return &r;
    return nullptr;
}

// The row's flags now: the controller can be set only while nothing is presented.
UInt32 FlagsNow(const FSPInstance* g, const PropertyRowInfo& r) {
    // Without kCanSet here, SetProperty answers kErrNotAvailableYet before HandleSet runs, so the
    // document in use cannot be swapped under a running presentation.
    if (r.id == kVYPresentationController && g->state != kVYPresentationIdleState) return kTells | kCanGet | 1;
    return r.flags;
}

// Copies bytes instead of casting, because a client's buffer need not be aligned for T. The caller
// must already have checked that it holds sizeof(T) bytes.
template <typename T>
T Read(const void* value) {
    T v{};
    std::memcpy(&v, value, sizeof v);
    return v;
}

template <typename T>
void Write(void* buffer, const T& v, ByteCount* used) {
    std::memcpy(buffer, &v, sizeof v);
    if (used) *used = sizeof v;
}

bool ActiveScreen(GDHandle device) {
    if (!device) return false;
    // The handle is dereferenced only after it has been found in the device list, so a stale or
    // foreign value is merely compared.
    for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d))
        if (d == device) return ((*d)->gdFlags & kScreenDeviceActive) != 0;
    return false;
}

VYStatus ControllerVolume(ComponentInstance mc, SInt16* volume) {
    return MCDoAction(mc, kMCActionGetVolume, volume);
}

// Some controller actions take their argument in the pointer parameter itself: setting the volume
// passes the number this way, while getting it passes an address to fill.
void* ByValue(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

}  // namespace

FSPShared* Shared() {
    return gShared;
}

bool IsRegistered(const FSPInstance* g) {
    // Compares addresses without reading through `g`; null, or no open instance at all, gives
    // false.
    return g && gShared && std::find(gShared->instances.begin(), gShared->instances.end(), g) != gShared->instances.end();
}

// A property already waiting is not queued twice and keeps its place, so several changes within
// one set call reach the listeners as one announcement.
void AppendPropertyToNotifyArray(FSPInstance* g, OSType propClass, OSType propID) {
    for (const NotifyEntry& e : g->notifyQueue)
        if (e.propClass == propClass && e.propID == propID) return;
    g->notifyQueue.push_back({propClass, propID});
}

void DoBulkPropertyNotification(FSPInstance* g) {
    // While a SetProperty is under way the queue just grows; the outermost call drains it when the
    // depth is back to 0.
    if (g->notifyDepth != 0) return;
    while (!g->notifyQueue.empty()) {
        // The entry is copied and removed before the listeners run, because a listener may set
        // properties itself and so change the queue. The listener collection is tested again on
        // each round, since a listener may also have removed the last registration. Without
        // listeners the entries are simply dropped.
        const NotifyEntry e = g->notifyQueue.front();
        g->notifyQueue.erase(g->notifyQueue.begin());
        if (g->listeners)
            VYComponentPropertyListenerCollectionNotifyListeners(g->listeners, g->self, e.propClass, e.propID, nullptr,
                                                                 0);
    }
}

void Announce(FSPInstance* g, OSType propID) {
    AppendPropertyToNotifyArray(g, kVYPresentationPropertyClass, propID);
    DoBulkPropertyNotification(g);
}

void DisposeMovieDoc(MovieDoc* doc) {
    if (!doc) return;
    // The movies are detached and the controller disposed before the movie, so the controller
    // never refers to a disposed movie. A client's own controller and movie have their flags clear
    // and are left alone.
    if (doc->ownsController && doc->controller) {
        MCRemoveAllMovies(doc->controller);
        DisposeMovieController(doc->controller);
    }
    if (doc->ownsMovie) DisposeMovie(doc->movie);
    if (doc->skinRegion) DisposeRgn(doc->skinRegion);
    delete doc;
}

namespace {

void DisposeAllDocs(FSPInstance* g) {
    for (MovieDoc* d : g->docs) DisposeMovieDoc(d);
    g->docs.clear();
}

// Whether any document of any instance (last first) presents this movie.
bool MovieIsPresented(Movie movie) {
    if (!gShared) return false;
    for (auto it = gShared->instances.rbegin(); it != gShared->instances.rend(); ++it)
        for (auto d = (*it)->docs.rbegin(); d != (*it)->docs.rend(); ++d)
            if ((*d)->movie == movie) return true;
    return false;
}

// Reads the movie and the controller the document will really present, so both must be final
// before this is called.
void FillDocFlags(MovieDoc* doc) {
    doc->streaming = GetMovieIndTrackType(doc->movie, 1, FourCC("strm"), kMovieTrackMediaType) != nullptr;
    doc->skin = GetMovieIndTrackType(doc->movie, 1, FourCC("skin"), kMovieTrackCharacteristic) != nullptr;
    ComponentDescription cd{};
    GetComponentInfo(doc->controller, &cd, nullptr, nullptr, nullptr);
    SInt32 info = 0;
    MCGetControllerInfo(doc->controller, &info);
    // The standard controller always starts by itself; the one without an interface does so if it
    // is already playing or the movie streams. Other subtypes keep the value the document was
    // created with.
    if (cd.componentSubType == kStandardMovieControllerSubType)
        doc->autoPlay = 1;
    else if (cd.componentSubType == kNoInterfaceMovieControllerSubType)
        doc->autoPlay = (info & kMCInfoIsPlaying) != 0 || doc->streaming;
    Handle h = NewHandle(0);
    // Only the first byte of the user data counts, and an absent or empty item leaves the field as
    // it was.
    if (h && GetUserData(GetMovieUserData(doc->movie), h, FourCC("ptvs"), 1) == kErrNone && GetHandleSize(h) > 0)
        doc->ptvs = (*h)[0] != 0;
    DisposeHandle(h);
}

VYStatus SetController(FSPInstance* g, ComponentInstance mc) {
    // A null controller is refused before it is asked for anything.
    if (!mc) return kErrParam;
    // Everything that can be refused about the client's controller is tested before the old
    // document is dropped, so a controller without a movie, or with an empty movie box, leaves the
    // current one in place.
    Movie movie = nullptr;
    MCGetIndMovie(mc, 1, &movie);
    Rect box{};
    if (movie) GetMovieBox(movie, &box);
    if (!movie || EmptyRect(&box)) return kErrInvalidMovie;
    // Compared with the controller in use. When the document holds a private copy that is the
    // copy's controller, so setting the client's controller again builds a new document.
    if (!g->docs.empty() && g->docs.front()->controller == mc) return kErrNone;
    // The old document has to go before MovieIsPresented is asked, or this instance's own use of
    // the movie would count as another presentation. If making a copy fails after this point, the
    // instance has no document.
    DisposeAllDocs(g);
    auto* doc = new MovieDoc;
    doc->movie = movie;
    doc->controller = mc;
    Rect natural{};
    GetMovieNaturalBoundsRect(movie, &natural);
    // The size is moved to the origin: top 10, left 20, bottom 250, right 340 becomes 0, 0, 240,
    // 320.
    doc->naturalRect = Rect{0, 0, static_cast<SInt16>(natural.bottom - natural.top),
                            static_cast<SInt16>(natural.right - natural.left)};
    if (MovieIsPresented(movie)) {
        // Another presentation shows this movie: this one presents a private copy under a controller
        // of its own, which starts invisible.
        Handle h = NewHandle(0);
        Movie copy = nullptr;
        // The movie is duplicated by writing it into a handle and making a new one from that; the
        // handle is needed only for this step and goes whatever the result.
        VYStatus err = h ? PutMovieIntoHandle(movie, h) : kErrMemFull;
        if (err == kErrNone) err = NewMovieFromHandle(&copy, h, 5, nullptr);
        DisposeHandle(h);
        ComponentInstance copyController = nullptr;
        if (err == kErrNone && copy) copyController = NewMovieController(copy, &doc->naturalRect, kMCCreateNotVisible | 1);
        // Until this test passes, the document still names the client's movie and controller, so
        // it is deleted directly and only the copy is disposed.
        if (err != kErrNone || !copy || !copyController) {
            DisposeMovie(copy);
            delete doc;
            return kErrInvalidMovie;
        }
        // Ownership is recorded together with the copies, which is what makes DisposeMovieDoc
        // dispose them later.
        doc->movie = copy;
        doc->ownsMovie = 1;
        doc->controller = copyController;
        doc->ownsController = 1;
    }
    FillDocFlags(doc);
    g->docs.push_back(doc);
    AppendPropertyToNotifyArray(g, kVYPresentationPropertyClass, kVYPresentationController);
    return kErrNone;
}

VYStatus SetVolume(FSPInstance* g, SInt16 volume) {
    for (auto it = g->docs.rbegin(); it != g->docs.rend(); ++it) {
        SInt16 now = 0;
        // The controller's present volume decides, not a stored one. A document that cannot tell
        // its volume, or already has the wanted one, is passed over, and the call still succeeds.
        if (ControllerVolume((*it)->controller, &now) != kErrNone || now == volume) continue;
        MCDoAction((*it)->controller, kMCActionSetVolume, ByValue(volume));
        AppendPropertyToNotifyArray(g, kVYPresentationPropertyClass, kVYPresentationVolume);
    }
    return kErrNone;
}

// Declared ahead because muting, in HandleSet, reads the volume through it.
VYStatus GetProperty(FSPInstance* g, OSType propClass, OSType propID, ByteCount bufferSize, void* buffer,
                     ByteCount* sizeUsed);

// Reached only through SetProperty, which has checked the pointer, class, size and flags and holds
// announcements back. Most cases ignore a value equal to the present one; the mode and the window
// are not compared and are announced each time they are stored.
VYStatus HandleSet(FSPInstance* g, OSType propID, const void* value) {
    switch (propID) {
        case kVYPresentationBackColor: {
            const RGBColor c = Read<RGBColor>(value);
            if (c.red != g->background.red || c.green != g->background.green || c.blue != g->background.blue) {
                g->background = c;
                AppendPropertyToNotifyArray(g, kVYPresentationPropertyClass, propID);
            }
            return kErrNone;
        }
        case kVYPresentationIdle:
        case kVYPresentationSlideShow: {
            UInt8& flag = propID == kVYPresentationIdle ? g->idle : g->slideShow;
            const UInt8 v = Read<UInt8>(value);
            if (v != flag) {
                flag = v;
                AppendPropertyToNotifyArray(g, kVYPresentationPropertyClass, propID);
            }
            return kErrNone;
        }
        case kVYPresentationLevel: {
            const SInt32 v = Read<SInt32>(value);
            if (v != g->level) {
                g->level = v;
                AppendPropertyToNotifyArray(g, kVYPresentationPropertyClass, propID);
            }
            return kErrNone;
        }
        case kVYPresentationLayout: {
            const OSType v = Read<OSType>(value);
            // The layout in force is accepted before support is tested; as a change, only the
            // one-movie layout is possible.
            if (v == g->layout) return kErrNone;
            if (v != kVYOneMovieLayout) return kErrUnimplemented;
            g->layout = v;
            AppendPropertyToNotifyArray(g, kVYPresentationPropertyClass, propID);
            return kErrNone;
        }
        case kVYPresentationMode: {
            if (g->layout != kVYOneMovieLayout) return kErrNone;
            // The mode is stored before the resize and stays stored and announced if the resize
            // fails, the error being returned. When no presentation is starting or showing,
            // nothing more than storing happens.
            g->mode = Read<SInt16>(value);
            VYStatus err = kErrNone;
            if (g->state == kVYPresentationStarting || g->state == kVYPresentationPresenting)
                err = DynamicallyResizePresentation(g, g->mode);
            AppendPropertyToNotifyArray(g, kVYPresentationPropertyClass, propID);
            return err;
        }
        case kVYPresentationVolume:
            return SetVolume(g, Read<SInt16>(value));
        case kVYPresentationMute: {
            const UInt8 v = Read<UInt8>(value);
            if (v == g->mute) return kErrNone;
            SInt16 volume = 0;
            // Muting flips the sign of the volume, which keeps the level: 200 becomes -200 and
            // unmuting brings back 200. A volume of 0 stays 0 and only the flag changes. If
            // reading or setting fails, the flag is left alone.
            VYStatus err = GetProperty(g, kVYPresentationPropertyClass, kVYPresentationVolume, sizeof volume, &volume,
                                       nullptr);
            if (err != kErrNone) return err;
            volume = static_cast<SInt16>(-volume);
            // This inner call raises the depth to 2 and returns it to 1, so its own drain does
            // nothing. The listeners hear of the volume and then of the mute once the outer call
            // ends, when both are already in effect.
            err = SetProperty(g, kVYPresentationPropertyClass, kVYPresentationVolume, sizeof volume, &volume);
            if (err != kErrNone) return err;
            g->mute = !g->mute;
            AppendPropertyToNotifyArray(g, kVYPresentationPropertyClass, propID);
            return kErrNone;
        }
        case kVYPresentationPaused: {
            const UInt8 v = Read<UInt8>(value);
            if (v == g->paused) return kErrNone;
            for (auto it = g->docs.rbegin(); it != g->docs.rend(); ++it) {
                // Pausing plays at rate 0, while resuming goes through a preroll. The results are
                // not looked at, so the flag changes even when there is no document to act on.
                if (v == 1)
                    MCDoAction((*it)->controller, kMCActionPlay, ByValue(0));
                else
                    PrerollAndPlayMovieDoc(*it, false, true);
            }
            g->paused = !g->paused;
            AppendPropertyToNotifyArray(g, kVYPresentationPropertyClass, propID);
            return kErrNone;
        }
        case kVYPresentationScreen: {
            GDHandle device = Read<GDHandle>(value);
            // A null device succeeds without changing the chosen screen.
            if (!device) return kErrNone;
            // A device that is not an active screen of the list is refused as Begin refuses it.
            if (!ActiveScreen(device)) return kErrSGDeviceCannot;
            if (!g->screens.empty() && g->screens.front() == device) return kErrNone;
            // The list is replaced, so it holds at most this one device after a set.
            g->screens.assign(1, device);
            AppendPropertyToNotifyArray(g, kVYPresentationPropertyClass, propID);
            return kErrNone;
        }
        case kVYPresentationWindow: {
            // The running presentation is ended while the instance still records the old window
            // and group; only then are they released or replaced.
            EndPresentation(g);
            // The client's window stays the client's: it is kept, not owned.
            if (g->group) ReleaseWindowGroup(g->group);
            g->group = nullptr;
            g->window = Read<WindowRef>(value);
            AppendPropertyToNotifyArray(g, kVYPresentationPropertyClass, propID);
            return kErrNone;
        }
        case kVYPresentationController:
            return SetController(g, Read<ComponentInstance>(value));
        default:
            return kErrPropertyNotSupported;
    }
}

VYStatus GetPropertyInfo(FSPInstance* g, OSType propClass, OSType propID, ComponentValueType* type, ByteCount* size,
                         UInt32* flags) {
    const PropertyRowInfo* r = FindRow(propID);
    if (!r) return kErrPropertyNotSupported;
    if (r->propClass != propClass) return kVYErrPropertyClassMismatch;
    if (type) *type = r->type;
    if (size) *size = r->size;
    // The flags come from FlagsNow and not from the row, so clients see whether the controller can
    // be set at this moment.
    if (flags) *flags = FlagsNow(g, *r);
    return kErrNone;
}

VYStatus GetProperty(FSPInstance* g, OSType propClass, OSType propID, ByteCount bufferSize, void* buffer,
                     ByteCount* sizeUsed) {
    if (!buffer) {
        if (sizeUsed) *sizeUsed = 0;
        return kErrParam;
    }
    const PropertyRowInfo* r = FindRow(propID);
    if (!r || r->propClass != propClass) {
        if (sizeUsed) *sizeUsed = 0;
        return r ? kVYErrPropertyClassMismatch : kErrPropertyNotSupported;
    }
    // The needed size is reported on failure, so a client can retry: a 2-byte buffer for the level
    // gets a mismatch and a used size of 4. A larger buffer is accepted.
    if (bufferSize < r->size) {
        if (sizeUsed) *sizeUsed = r->size;
        return kErrPropertySizeMismatch;
    }
    if (!(FlagsNow(g, *r) & kCanGet)) return kErrNotAvailableYet;
    switch (propID) {
        case kVYPresentationMute: Write(buffer, g->mute, sizeUsed); return kErrNone;
        case kVYPresentationPaused: Write(buffer, g->paused, sizeUsed); return kErrNone;
        case kVYPresentationSlideShow: Write(buffer, g->slideShow, sizeUsed); return kErrNone;
        case kVYPresentationIdle: Write(buffer, g->idle, sizeUsed); return kErrNone;
        case kVYPresentationMode: Write(buffer, g->mode, sizeUsed); return kErrNone;
        case kVYPresentationLevel: Write(buffer, g->level, sizeUsed); return kErrNone;
        case kVYPresentationBackColor: Write(buffer, g->background, sizeUsed); return kErrNone;
        case kVYPresentationState: Write(buffer, g->state, sizeUsed); return kErrNone;
        case kVYPresentationWindow: Write(buffer, g->window, sizeUsed); return kErrNone;
        case kVYPresentationLayout: Write(buffer, g->layout, sizeUsed); return kErrNone;
        case kVYPresentationScreen:
            Write(buffer, g->screens.empty() ? GDHandle{} : g->screens.front(), sizeUsed);
            // A null device is written, but with a used size of 0, which tells a client that no
            // screen has been chosen.
            if (g->screens.empty() && sizeUsed) *sizeUsed = 0;
            return kErrNone;
        case kVYPresentationVolume: {
            SInt16 volume = 0;
            // Without a document the volume reads as 0 and succeeds, which also lets muting work
            // before a controller is set. When the controller fails, the value is still written
            // along with the error.
            VYStatus err = g->docs.empty() ? kErrNone : ControllerVolume(g->docs.front()->controller, &volume);
            Write(buffer, volume, sizeUsed);
            return err;
        }
        case kVYPresentationController:
            // For a movie that was copied this is the private controller, not the one the client
            // passed in.
            Write(buffer, g->docs.empty() ? ComponentInstance{} : g->docs.front()->controller, sizeUsed);
            return kErrNone;
        case kVYPropertyInfoList:
            // The row lets the info call describe this property, but its value cannot be read.
            return kErrUnimplemented;
        default:
            return kErrPropertyNotSupported;
    }
}

}  // namespace

VYStatus SetProperty(FSPInstance* g, OSType propClass, OSType propID, ByteCount size, const void* value) {
    if (!value) return kErrParam;
    const PropertyRowInfo* r = FindRow(propID);
    if (!r) return kErrPropertyNotSupported;
    if (r->propClass != propClass) return kVYErrPropertyClassMismatch;
    // Only a short value is refused; extra bytes are ignored. All these checks come before
    // anything changes, so a refusal leaves the instance untouched and announces nothing.
    if (size < r->size) return kErrPropertySizeMismatch;
    if (!(FlagsNow(g, *r) & kCanSet)) return kErrNotAvailableYet;
    // Raising the depth keeps listeners from running while HandleSet is halfway through its
    // fields. The drain also follows an error, because a failed set may have queued changes that
    // did take effect, as with a mode whose resize failed.
    ++g->notifyDepth;
    const VYStatus err = HandleSet(g, propID, value);
    --g->notifyDepth;
    DoBulkPropertyNotification(g);
    return err;
}

namespace {

VYStatus SetPropertyEntry(FSPInstance* g, OSType propClass, OSType propID, ByteCount size, const void* value) {
    return SetProperty(g, propClass, propID, size, value);
}

VYStatus AddListener(FSPInstance* g, OSType propClass, OSType propID, ComponentPropertyListenerProc proc, void* refcon) {
    // The collection is created with the first listener, so an instance nobody listens to has
    // none.
    if (!g->listeners) {
        const VYStatus err = VYComponentPropertyListenerCollectionCreate(&g->listeners);
        if (err != kErrNone) return err;
    }
    return VYComponentPropertyListenerCollectionAddListener(g->listeners, propClass, propID, proc, refcon);
}

VYStatus RemoveListener(FSPInstance* g, OSType propClass, OSType propID, ComponentPropertyListenerProc proc,
                        void* refcon) {
    if (!g->listeners) return kErrParam;
    const VYStatus err = VYComponentPropertyListenerCollectionRemoveListener(g->listeners, propClass, propID, proc, refcon);
    // An emptied collection is released and the pointer cleared, so announcements skip it and the
    // next AddListener creates a fresh one.
    if (VYComponentPropertyListenerCollectionIsEmpty(g->listeners)) {
        VYComponentPropertyListenerCollectionRelease(g->listeners);
        g->listeners = nullptr;
    }
    return err;
}

VYStatus Open(FSPInstance*, ComponentInstance self) {
    VYStatus err = kErrNone;
    void* storage = VYCallocWithError(1, sizeof(FSPInstance), &err);
    if (!storage) return static_cast<SInt16>(err);
    // The record is constructed inside allocated memory, so Close must run the destructor and free
    // the block as two steps; a plain delete would not match.
    auto* g = new (storage) FSPInstance;
    SetComponentInstanceStorage(self, g);
    g->self = self;
    if (!gShared) gShared = new FSPShared;
    gShared->instances.push_back(g);
    return kErrNone;
}

VYStatus Close(FSPInstance* g, ComponentInstance self) {
    // A null record, as after an Open that got no memory, or one that is not registered counts as
    // closed already.
    if (!g || g->self != self || !IsRegistered(g)) return kErrNone;
    // The presentation ends and the closing state is announced while the listeners, documents and
    // registration still exist. Releasing the listeners earlier would lose that last announcement.
    EndPresentation(g);
    g->state = kVYPresentationClosing;
    Announce(g, kVYPresentationState);
    auto& v = gShared->instances;
    // The search cannot fail, since IsRegistered found the instance above.
    v.erase(std::find(v.begin(), v.end(), g));
    DisposeAllDocs(g);
    if (g->listeners) VYComponentPropertyListenerCollectionRelease(g->listeners);
    if (g->group) ReleaseWindowGroup(g->group);
    SetComponentInstanceStorage(self, nullptr);
    g->~FSPInstance();
    std::free(g);
    // `v` lies inside the shared record, so it must not be used once that is deleted.
    if (v.empty()) {
        delete gShared;
        gShared = nullptr;
    }
    return kErrNone;
}

VYStatus Version(FSPInstance*) {
    return static_cast<VYStatus>(kVYFullScreenVersion);
}

VYStatus Begin(FSPInstance* g) {
    return BeginPresentation(g);
}

VYStatus End(FSPInstance* g) {
    return EndPresentation(g);
}

// clang-format off
constexpr SelectorEntry kFSPSelectors[] = {
    ROW(ComponentRemoveComponentPropertyListener, RemoveListener),
    ROW(ComponentAddComponentPropertyListener, AddListener),
    ROW(ComponentSetComponentProperty, SetPropertyEntry),
    ROW(ComponentGetComponentProperty, GetProperty),
    ROW(ComponentGetComponentPropertyInfo, GetPropertyInfo),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(FullScreenBeginPresentation, Begin),
    ROW(FullScreenEndPresentation, End),
};
// clang-format on
constexpr SelectorRange kFSPRanges[] = {{0x03}};
constexpr SelectorTable kFSPTable{kFSPSelectors, 15, kFSPRanges};

}  // namespace
}  // namespace misc::fullscreen

// Constant-initialised, so it can be read during start-up whatever order the program's other
// static objects are built in.
constinit const ComponentRegistration kFullScreenPresentationRegistration{
    .description = {kVYFullScreenComponentType, kVYFullScreenComponentSubType,
                    kVistrelManufacturer, 0, 0},
    .entry = FSPComponentDispatch,
    .name = "Full Screen Presentation",
    .info = "Presents one movie through its controller alone on a screen",
    .version = kVYFullScreenVersion,
    .sourceFolder = "misc/fullscreen",
};

// The storage is the record Open attached to the component instance, and the table's handlers
// receive it as their first argument; Open itself leaves that argument unused.
VYStatus FSPComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<misc::fullscreen::kFSPTable>(params, storage);
}
