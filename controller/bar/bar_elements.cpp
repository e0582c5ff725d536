// What hosts ask the controller for beside the bar: its interface elements (cells of the sound
// pop-up's artwork, the volume slider and thumb as new pictures, and three settings), its strings
// (two lists of the component's, read once and shared), and whether a paste would work.
#include <algorithm>

#include "controller/common/std_bar.h"
#include "host/core/endian.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/text/scrap.h"

namespace {

constexpr SInt16 kElementCellsID = -19180;
constexpr SInt16 kVolumeSliderID = -19181;
constexpr SInt16 kVolumeThumbID = -19182;
constexpr SInt16 kStringListIDs[2] = {-19181, -19182};

SInt16 S16(SInt32 v) {
    return static_cast<SInt16>(v);
}

PlayerGlobals* Globals(StdPlayerInstance* r) {
    return r->globals ? reinterpret_cast<PlayerGlobals*>(*r->globals) : nullptr;
}

// A new picture of `frame` (moved to 0, 0) holding the resource picture's pixels drawn with its
// frame moved by (-dx, -dy).
VYStatus PictureCopy(StdPlayerInstance* r, SInt16 id, SInt16 dx, SInt16 dy, const Rect* size, PicHandle* out) {
    *out = nullptr;
    Handle res = nullptr;
    if (VYStatus err = GetComponentResource(r->selfInstance, FourCC("PICT"), id, &res)) return err;
    auto picture = reinterpret_cast<PicHandle>(res);
    Rect frame{};
    if (!VYGetPictureFrame(picture, &frame)) {
        DisposeHandle(res);
        return kErrResNotFound;
    }
    const Rect bounds = size ? *size : Rect{0, 0, S16(frame.bottom - frame.top), S16(frame.right - frame.left)};
    GWorldPtr world = nullptr;
    VYStatus err = VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
    if (err == kErrNone) {
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(world, nullptr);
        Rect at = frame;
        OffsetRect(&at, S16(-frame.left - dx), S16(-frame.top - dy));
        DrawPicture(picture, &at);
        // The recorded picture holds a copy of those pixels.
        OpenCPicParams params{bounds, 0, 0, -2, 0, 0};
        PicHandle copy = OpenCPicture(&params);
        if (copy) {
            PixMapHandle pm = GetGWorldPixMap(world);
            CopyBits(pm, pm, &bounds, &bounds, kSrcCopyMode, nullptr);
            ClosePicture();
            err = PWError();
            if (err == kErrNone) *out = copy;
            else KillPicture(copy);
        } else {
            err = PWError() ? PWError() : kErrMemFull;
        }
        SetGWorld(savedPort, savedDevice);
        DisposeGWorld(world);
    }
    DisposeHandle(res);
    return err;
}

// The string list, read from the component's resources once and shared by every instance; read
// again when its memory was purged.
Handle StringList(StdPlayerInstance* r, int list) {
    PlayerGlobals* g = Globals(r);
    if (!g) return nullptr;
    Handle& cached = g->stringLists[list];
    if (cached && !*cached) {
        DisposeHandle(cached);
        cached = nullptr;
    }
    if (cached) return cached;
    const SInt16 ref = OpenComponentResFile(r->selfInstance);
    if (ref <= 0) return nullptr;
    Handle res = GetResource(FourCC("STR#"), kStringListIDs[list]);
    Handle copy = nullptr;
    if (res && *res) {
        copy = NewHandle(GetHandleSize(res));
        if (copy) std::copy(*res, *res + GetHandleSize(res), *copy);
    }
    if (res) ReleaseResource(res);
    CloseComponentResFile(ref);
    g = Globals(r);
    if (!g) {
        DisposeHandle(copy);
        return nullptr;
    }
    g->stringLists[list] = copy;
    return copy;
}

bool ScrapHolds(ScrapRef scrap, OSType flavour) {
    Size size = 0;
    return GetScrapFlavorSize(scrap, flavour, &size) == kErrNone;
}

}  // namespace

VYStatus BarGetInterfaceElement(StdPlayerInstance* r, SInt32 element, void* out) {
    switch (element) {
        case kMCInterfaceElementZero:
            if (out) *static_cast<SInt32*>(out) = 0;
            return kErrNone;
        case kMCInterfaceElementTrue:
            if (out) *static_cast<Boolean*>(out) = true;
            return kErrNone;
        case kMCInterfaceElementFalse:
            if (out) *static_cast<Boolean*>(out) = false;
            return kErrNone;
        default:
            break;
    }
    // Elements 1-7: a cell of the sound pop-up's artwork, at these columns and rows.
    static constexpr SInt16 kCells[7][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}};
    if (!out) return kErrParam;
    auto* picture = static_cast<PicHandle*>(out);
    if (element >= 1 && element <= 7) {
        const Rect cell{0, 0, 16, 16};
        return PictureCopy(r, kElementCellsID, S16(16 * kCells[element - 1][0]), S16(16 * kCells[element - 1][1]),
                           &cell, picture);
    }
    if (element == kMCInterfaceElementVolumeSlider) return PictureCopy(r, kVolumeSliderID, 0, 0, nullptr, picture);
    if (element == kMCInterfaceElementVolumeThumb) return PictureCopy(r, kVolumeThumbID, 0, 0, nullptr, picture);
    return kErrParam;
}

void mcGetIndString(StdPlayerInstance* r, SInt16 index, Str255 out, int list) {
    out[0] = 0;
    if (index <= 0 || list < 0 || list > 1) return;
    Handle h = StringList(r, list);
    if (!h || !*h) return;
    // Kept while it is read; purgeable again afterwards.
    HNoPurge(h);
    const auto* p = reinterpret_cast<const UInt8*>(*h);
    const Size size = GetHandleSize(h);
    Size at = 2;
    bool found = size >= 2 && index <= LoadBE16(p);
    for (SInt16 i = 1; found && i < index; ++i) {
        if (at >= size) found = false;
        else at += 1 + p[at];
    }
    if (found && at < size && at + 1 + p[at] <= size) std::copy(p + at, p + at + 1 + p[at], out);
    HPurge(h);
}

bool controllerCanPaste(StdPlayerInstance* r) {
    ScrapRef scrap = nullptr;
    if (!r->movie || GetCurrentScrap(&scrap) != kErrNone || !scrap) return false;
    if (ScrapHolds(scrap, FourCC("moov"))) return true;
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
    const bool hasRef = GetMovieDefaultDataRef(r->movie, &dataRef, &dataRefType) == kErrNone;
    DisposeHandle(dataRef);
    if (!hasRef && GetMovieTrackCount(r->movie) == 0) return false;
    // Something a movie importer takes: a flavour whose importer is registered.
    for (OSType flavour : {FourCC("TEXT"), FourCC("PICT"), FourCC("snd "), FourCC("utxt")}) {
        if (!ScrapHolds(scrap, flavour)) continue;
        ComponentDescription importer{FourCC("eat "), flavour, 0, 0, 0};
        if (FindNextComponent(nullptr, &importer)) return true;
    }
    return false;
}
