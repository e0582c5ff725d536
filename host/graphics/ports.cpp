// Graphics worlds, ports, devices, the per-thread current port and its colour state.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics_internal.h"
#include "host/graphics/pictures.h"
#include "host/graphics/pixel_formats.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace vistrel::gfx {

// Keeps graphics worlds, ports and their devices, and the current port, device and error of each
// thread, and fills rectangles in the current port. Worlds come from MakeWorld, which puts a port,
// its regions and a device over a pixel map from MakePixMap and then enters the port in a locked
// set. Public calls look a port up in that set before reading it. The screen is a world made on
// first use; its handles stay the same when its layout changes, so ports made over it keep
// working. EraseRect and PaintRect reach the pixels through FillCurrent, which clips the rectangle
// and also copies the fill to other active devices without a driver.
int32_t NextSeed();

namespace {

constexpr uint32_t kPortMagic = 0x50575054;  // marks a live port
// Fixed has 16 fraction bits, so this is 72.0.
constexpr Fixed k72dpi = 72 << 16;
constexpr int16_t kMainWidth = 640;
constexpr int16_t kMainHeight = 480;
constexpr int16_t kMainDepth = 32;

// Kept per thread, so a failure on one thread is not seen or overwritten by calls on another.
thread_local VYStatus tError = kErrNone;
// Null until the thread first asks for its port. Current then sets this and tDevice together.
thread_local CGrafPtr tPort = nullptr;
thread_local GDHandle tDevice = nullptr;

// Every live port, so that IsValidPort never reads a freed one.
std::mutex gPortsLock;
// The set is never destroyed, so ports disposed of while the process exits still find it. Callers
// must hold gPortsLock.
std::unordered_set<const GrafPort*>& Ports() {
    static auto* ports = new std::unordered_set<const GrafPort*>;
    return *ports;
}

void Register(const GrafPort* p) {
    std::lock_guard<std::mutex> lock(gPortsLock);
    Ports().insert(p);
}
void Unregister(const GrafPort* p) {
    std::lock_guard<std::mutex> lock(gPortsLock);
    Ports().erase(p);
}
// Looks only at the address and never reads through p, so it may be given a pointer to a port
// already freed.
bool Live(const GrafPort* p) {
    if (p == nullptr) return false;
    std::lock_guard<std::mutex> lock(gPortsLock);
    return Ports().count(p) != 0;
}

// Refuses null, empty and inverted rectangles and those with too many pixels. Code that divides by
// the height relies on this having passed.
bool CheckBounds(const Rect* r, int32_t* width, int32_t* height) {
    if (r == nullptr) return false;
    *width = int32_t{r->right} - r->left;
    *height = int32_t{r->bottom} - r->top;
    // A side is at most the plane's 65535 coordinates; the cap is on the pixels.
    if (*width <= 0 || *height <= 0) return false;
    // Multiplied in 64 bits, since 65535 x 65535 does not fit in 32.
    return static_cast<int64_t>(*width) * *height <= kGWorldMaxPixels;
}

// The device refers to pm without owning it. FreeWorld frees the device and the pixel map
// separately.
GDHandle NewDevice(PixMapHandle pm) {
    Handle h = NewHandleClear(sizeof(GDevice));
    if (h == nullptr) return nullptr;
    auto* d = reinterpret_cast<GDevice*>(*h);
    // 0 stands for indexed pixels and 2 for direct ones. The same rule is repeated wherever a
    // device's pixels are replaced.
    d->gdType = (*pm)->pixelSize <= 8 ? 0 : 2;
    d->gdPMap = pm;
    d->gdRect = (*pm)->bounds;
    return reinterpret_cast<GDHandle>(h);
}

void FreePixMap(PixMapHandle pm, bool ownsPixels) {
    if (pm == nullptr) return;
    // Pixels freed here must come from the calloc in MakePixMap. For a caller's buffer ownsPixels
    // is false and the memory is left alone.
    if (ownsPixels) std::free((*pm)->baseAddr);
    DisposeHandle(reinterpret_cast<Handle>((*pm)->pmTable));
    DisposeHandle(reinterpret_cast<Handle>(pm));
}

// A pixel map of the format, over buffer when given, else over new pixels cleared to white.
VYStatus MakePixMap(OSType format, const Rect& bounds, CTabHandle table, Ptr buffer, int32_t rowBytes,
                 PixMapHandle* out) {
    // A format this layer does not draw is a container: its rows need only be there.
    const bool drawable = PixelFormatDepth(format) != 0;
    int depth = drawable ? PixelFormatDepth(format) : VYGetPixelSize(format);
    int32_t width = int32_t{bounds.right} - bounds.left, height = int32_t{bounds.bottom} - bounds.top;
    int32_t minRow = MinRowBytes(width, depth);
    if (buffer == nullptr) {
        rowBytes = minRow;
        // Keeps rowBytes * height within 31 bits. The height is at least 1 because the callers ran
        // CheckBounds first. A minimum row of 0 means the width overflowed.
        if (rowBytes <= 0 || rowBytes > 0x7FFFFFFF / height) return kErrParam;
    } else if (rowBytes < (drawable ? minRow : 1) || rowBytes > 0x7FFFFFFF / height) {
        return kErrParam;
    }
    Handle h = NewHandleClear(sizeof(PixMap));
    if (h == nullptr) return kErrMemFull;
    auto pm = reinterpret_cast<PixMapHandle>(h);
    PixMap& p = **pm;
    p.rowBytes = rowBytes;
    p.bounds = bounds;
    p.hRes = p.vRes = k72dpi;
    p.pixelSize = static_cast<int16_t>(depth);
    p.pixelFormat = format;
    p.pixelType = drawable && depth <= 8 ? 0 : 16;
    p.cmpCount = drawable && depth <= 8 ? 1 : 3;
    // Bits per component: 8 at 32 bits, 5 at 16, and the whole index for indexed pixels.
    p.cmpSize = depth == 32 ? 8 : depth == 16 ? 5 : static_cast<int16_t>(depth);
    if (!drawable) {
        ICMPixelFormatInfo info{};
        // The size has to be filled in before the call. If the query fails, the values set above
        // stay.
        info.size = sizeof info;
        if (ICMGetPixelFormatInfo(format, &info) == kErrNone) {
            p.cmpCount = info.cmpCount;
            p.cmpSize = info.cmpSize;
            p.gammaLevel = info.defaultGammaLevel;
        }
    }
    if (drawable && depth <= 8) {
        // A caller's table is copied; the grey formats always use their ramp.
        bool grey = format >= k1IndexedGrayPixelFormat;
        if (table != nullptr && *table != nullptr && !grey) {
            // The copy belongs to the pixel map, so the caller may dispose of its own table at any
            // time and FreePixMap frees only the copy.
            Handle copy = nullptr;
            if (VYrHandToHand(reinterpret_cast<Handle>(table), &copy) != kErrNone) {
                DisposeHandle(h);
                return kErrMemFull;
            }
            p.pmTable = reinterpret_cast<CTabHandle>(copy);
        } else {
            // A grey format is itself the id of its ramp: format 36 asks for 16 greys. For indexed
            // colour the depth is the id, so 8 gives the colour cube.
            p.pmTable = GetCTable(static_cast<int16_t>(grey ? format : depth));
        }
        if ((*pm)->pmTable == nullptr) {
            DisposeHandle(h);
            return kErrMemFull;
        }
    }
    // A caller's buffer is used as it stands; its contents are neither cleared nor whitened.
    if (buffer != nullptr) {
        (*pm)->baseAddr = buffer;
        *out = pm;
        return kErrNone;
    }
    // Cleared, so that the padding at the ends of rows is never left undefined.
    void* pixels = std::calloc(static_cast<size_t>(height), static_cast<size_t>(rowBytes));
    if (pixels == nullptr) {
        FreePixMap(pm, false);
        return kErrMemFull;
    }
    (*pm)->baseAddr = static_cast<Ptr>(pixels);
    // Pixels of a format that is not drawn here stay zero, as no white can be encoded for them.
    if (!drawable) {
        *out = pm;
        return kErrNone;
    }
    Surface s;
    if (!MakeSurface(pm, &s)) {
        FreePixMap(pm, true);
        return kErrParam;
    }
    Encoder enc(s);
    // White is not always all ones: in the tables of GetCTable it is index 0, and in a caller's
    // table it is the nearest colour.
    uint32_t white = enc.Encode(MakeARGB(0xFF, 0xFF, 0xFF, 0xFF), 0, 0, false);
    if (depth == 32) {
        // White at 32 bits is 0xFF in every byte, so the whole block can be set at once.
        std::memset(pixels, 0xFF, static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
    } else {
        for (int32_t v = bounds.top; v < bounds.bottom; ++v)
            for (int32_t x = bounds.left; x < bounds.right; ++x)
                s.WriteRaw(x, v, white);
    }
    *out = pm;
    return kErrNone;
}

// Shared by the calls that make worlds and by the screen. It returns the status for the caller to
// report, and *offscreen is null unless everything succeeded. A null buffer means that the pixels
// are allocated here and rowBytes is ignored.
VYStatus MakeWorld(GWorldPtr* offscreen, OSType format, const Rect* boundsRect, CTabHandle table,
                GDHandle device, GWorldFlags flags, Ptr buffer, int32_t rowBytes) {
    if (offscreen == nullptr) return kErrParam;
    *offscreen = nullptr;
    int32_t width, height;
    if (!CheckBounds(boundsRect, &width, &height)) return kErrParam;
    if (VYGetPixelSize(format) == 0) return kErrColorDepth;
    PixMapHandle pm = nullptr;
    VYStatus err = MakePixMap(format, *boundsRect, table, buffer, rowBytes, &pm);
    if (err != kErrNone) return err;
    auto* port = new (std::nothrow) GrafPort{};
    RgnHandle clip = NewRgn();
    RgnHandle vis = NewRgn();
    // A world always has its own device, so that a caller's device never outlives the world's pixels.
    (void)device;
    GDHandle dev = NewDevice(pm);
    // All four pieces are tried before the check, so one branch undoes whatever mixture of them
    // exists. Pixels are freed only if they were made here.
    if (port == nullptr || clip == nullptr || vis == nullptr || dev == nullptr) {
        delete port;
        DisposeRgn(clip);
        DisposeRgn(vis);
        DisposeHandle(reinterpret_cast<Handle>(dev));
        FreePixMap(pm, buffer == nullptr);
        return kErrMemFull;
    }
    port->magic = kPortMagic;
    port->portPixMap = pm;
    port->portRect = *boundsRect;
    port->clipRgn = clip;
    port->visRgn = vis;
    // The clip starts wide open, so at first the visible region and the pixel map's bounds are
    // what limit drawing.
    SetRectRgn(clip, -32767, -32767, 32767, 32767);
    RectRgn(vis, boundsRect);
    port->rgbFgColor = RGBColor{0, 0, 0};
    port->rgbBkColor = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    port->rgbOpColor = RGBColor{0x8000, 0x8000, 0x8000};
    port->pnMode = kSrcCopyMode;
    port->device = dev;
    port->worldFlags = flags;
    // A caller's buffer stays the caller's. UpdateGWorld also reads this flag to decide whether
    // the pixels may be replaced.
    port->ownsPixels = buffer == nullptr;
    port->ownsDevice = true;
    // Registered last, so no other thread can find a half-built port in the set.
    Register(port);
    *offscreen = port;
    return kErrNone;
}

// Leaves the set first, so that Live already refuses w while its parts are being freed. Callers
// deal with their own thread's tPort; other threads find out in Current.
void FreeWorld(GWorldPtr w) {
    Unregister(w);
    w->magic = 0;
    DisposeRgn(w->clipRgn);
    DisposeRgn(w->visRgn);
    DisposeRgn(w->updateRgn);
    // A port that only borrows its device must leave it alone.
    if (w->ownsDevice && w->device != nullptr) {
        // The device's search procedures are dropped while the handle still exists.
        VYForgetDeviceSearch(w->device);
        DisposeHandle((*w->device)->gdITable);
        DisposeHandle(reinterpret_cast<Handle>(w->device));
    }
    FreePixMap(w->portPixMap, w->ownsPixels);
    delete w;
}

// The screen once it is made: a world is compared with it without making it (its white pixels cost a
// process that never draws on the screen a megabyte of page faults).
std::atomic<GWorldPtr> gScreen{nullptr};

// The main device's layout as the user defaults give it.
struct MainLayout {
    Rect bounds;
    OSType format;
    bool operator==(const MainLayout& o) const {
        return bounds.top == o.bounds.top && bounds.left == o.bounds.left && bounds.bottom == o.bounds.bottom &&
               bounds.right == o.bounds.right && format == o.format;
    }
};

// Each setting falls back on its own: a width of 0 becomes 640 while a valid height is kept.
MainLayout SettingsLayout() {
    SInt32 width = VYGetUserDefaultInteger(kVYMainDeviceWidthKey, kMainWidth);
    SInt32 height = VYGetUserDefaultInteger(kVYMainDeviceHeightKey, kMainHeight);
    SInt32 depth = VYGetUserDefaultInteger(kVYMainDeviceDepthKey, kMainDepth);
    if (width < 1 || width > 16384) width = kMainWidth;
    if (height < 1 || height > 16384) height = kMainHeight;
    // The direct and indexed formats of these depths are named by their depth.
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 32) depth = kMainDepth;
    // Rect lists top, left, bottom, right, so the height comes before the width. Both are at most
    // 16384 and fit in int16_t.
    return {Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)}, static_cast<OSType>(depth)};
}

std::mutex gMainLayoutLock;
std::atomic<UInt32> gMainLayoutGeneration{0};  // of the user defaults last laid out
MainLayout gMainLayout{};                       // under gMainLayoutLock

GWorldPtr ScreenPort() {
    // Made once, while other threads wait for the result. Nothing called in here may come back to
    // ScreenPort, because a static being initialized must not be entered again by its own thread.
    // If the world cannot be made, the screen stays null from then on.
    static GWorldPtr screen = [] {
        std::lock_guard<std::mutex> hold(gMainLayoutLock);
        // The generation is taken before the settings are read. A change arriving in between then
        // shows up as a newer generation and is picked up by FollowMainLayoutSettings.
        gMainLayoutGeneration.store(VYUserDefaultsGeneration());
        gMainLayout = SettingsLayout();
        GWorldPtr w = nullptr;
        MakeWorld(&w, gMainLayout.format, &gMainLayout.bounds, nullptr, nullptr, 0, nullptr, 0);
        if (w != nullptr) (*w->device)->gdFlags |= kScreenDeviceActive | kMainScreenDevice;
        gScreen.store(w);
        return w;
    }();
    return screen;
}

// Lays the main device out again when the user defaults now give another layout than they gave
// last (a layout set since by VYSetMainDeviceLayout stays until they change).
void FollowMainLayoutSettings() {
    const UInt32 generation = VYUserDefaultsGeneration();
    // The usual case ends here without taking the lock.
    if (generation == gMainLayoutGeneration.load()) return;
    std::lock_guard<std::mutex> hold(gMainLayoutLock);
    // Another thread may have applied this generation while this one waited for the lock.
    if (generation == gMainLayoutGeneration.load()) return;
    gMainLayoutGeneration.store(generation);
    const MainLayout now = SettingsLayout();
    // Settings can change without touching the layout. Comparing with the last layout taken from
    // them keeps one set by VYSetMainDeviceLayout in place.
    if (now == gMainLayout) return;
    gMainLayout = now;
    // Called with gMainLayoutLock held. It goes through ScreenPort, whose first call takes the
    // same lock, so the screen must exist before this function runs. GetMainDevice sees to that.
    VYSetMainDeviceLayout(&now.bounds, now.format);
}

// Reads gScreen instead of calling ScreenPort, so asking does not create the screen.
bool IsScreen(CGrafPtr port) {
    return port != nullptr && port == gScreen.load();
}

// The current port of this thread; one disposed behind its back (by any thread) falls back on the screen.
CGrafPtr Current() {
    // Also the way a thread gets its first port. Port and device are replaced together, since the
    // device may have gone with its world.
    if (tPort == nullptr || !Live(tPort)) {
        tPort = ScreenPort();
        tDevice = tPort != nullptr ? tPort->device : nullptr;
    }
    return tPort;
}

// Sets the error only on failure. A caller that succeeds clears it itself.
bool PortOk(CGrafPtr port) {
    if (Live(port)) return true;
    SetError(kErrParam);
    return false;
}

}  // namespace

void SetError(VYStatus err) {
    tError = err;
}

}  // namespace vistrel::gfx

using namespace vistrel::gfx;

// Reading the error does not clear it; it stays until the next call on this thread that sets one.
VYStatus PWError() {
    return tError;
}
void LMSetPWErr(VYStatus err) {
    tError = err;
}

// Depth 0 asks for the format of the given device, or of the main device if none is given. The
// other accepted depths are format codes already, with 33 to 40 for grey. 0 comes back for
// anything else, and callers must test for it.
static OSType DepthToFormat(int16_t depth, GDHandle device) {
    if (depth == 0) {
        GDHandle d = device != nullptr ? device : GetMainDevice();
        if (d == nullptr || *d == nullptr || (*d)->gdPMap == nullptr) return 0;
        return (*(*d)->gdPMap)->pixelFormat;
    }
    if (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 32) return depth;
    if (depth == 33 || depth == 34 || depth == 36 || depth == 40) return static_cast<OSType>(depth);
    return 0;
}

VYStatus NewGWorld(GWorldPtr* offscreen, int16_t pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                GDHandle aGDevice, GWorldFlags flags) {
    OSType format = DepthToFormat(pixelDepth, aGDevice);
    if (format == 0) {
        // MakeWorld is not reached on this path, so the result is cleared here.
        if (offscreen != nullptr) *offscreen = nullptr;
        SetError(kErrColorDepth);
        return kErrColorDepth;
    }
    return VYNewGWorld(offscreen, format, boundsRect, cTable, aGDevice, flags);
}

VYStatus VYNewGWorld(GWorldPtr* offscreen, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable,
                  GDHandle aGDevice, GWorldFlags flags) {
    if (pixelFormat == 0) pixelFormat = DepthToFormat(0, aGDevice);
    VYStatus err = MakeWorld(offscreen, pixelFormat, boundsRect, cTable, aGDevice, flags, nullptr, 0);
    SetError(err);
    return err;
}

// The world draws into the caller's buffer, which must outlive it and is never freed here.
VYStatus VYNewGWorldFromPtr(GWorldPtr* offscreen, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable,
                         GDHandle aGDevice, GWorldFlags flags, Ptr buffer, int32_t rowBytes) {
    // A null buffer has to be stopped here, because MakeWorld would take it as a request to
    // allocate pixels.
    VYStatus err = buffer == nullptr ? kErrParam
                                  : MakeWorld(offscreen, pixelFormat, boundsRect, cTable, aGDevice, flags,
                                              buffer, rowBytes);
    // Needed for the null buffer, where MakeWorld did not run to clear the result.
    if (err != kErrNone && offscreen != nullptr) *offscreen = nullptr;
    SetError(err);
    return err;
}

// Makes a world of the size and depth given in an image description. The size check comes first
// because the fields are read at fixed offsets up to byte 83.
VYStatus NewImageGWorld(GWorldPtr* offscreen, Handle desc, GWorldFlags flags) {
    // Offsets in the stored description: width and height, then the depth.
    constexpr Size kWidthAt = 32, kHeightAt = 34, kDepthAt = 82, kMinSize = 86;
    if (offscreen != nullptr) *offscreen = nullptr;
    if (offscreen == nullptr || desc == nullptr || *desc == nullptr || GetHandleSize(desc) < kMinSize) {
        SetError(kErrParam);
        return kErrParam;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(*desc);
    // The stored numbers are big-endian. A size of zero or less is not caught here but by
    // CheckBounds, further down the call.
    int16_t width = LoadBES16(p + kWidthAt), height = LoadBES16(p + kHeightAt),
            depth = LoadBES16(p + kDepthAt);
    // Depths not listed below, such as 24 and 32, get 32-bit ARGB pixels.
    OSType format = k32ARGBPixelFormat;
    if (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 33 || depth == 34 ||
        depth == 36 || depth == 40) {
        format = static_cast<OSType>(depth);
    }
    const Rect bounds{0, 0, height, width};
    return VYNewGWorld(offscreen, format, &bounds, nullptr, nullptr, flags);
}

// Returns either an error or a set of result flags in the same number, with 0 when nothing had to
// change. After a change *offscreen is a different port, and the old pointer and its handles are
// dead.
int32_t UpdateGWorld(GWorldPtr* offscreen, int16_t pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                     GDHandle aGDevice, GWorldFlags flags) {
    if (offscreen == nullptr || !PortOk(*offscreen) || boundsRect == nullptr) {
        SetError(kErrParam);
        return kErrParam;
    }
    GWorldPtr old = *offscreen;
    // Refers into the old pixel map, so op must not be used once FreeWorld has run.
    PixMap& op = **old->portPixMap;
    OSType format = pixelDepth == 0 ? op.pixelFormat : DepthToFormat(pixelDepth, aGDevice);
    if (format == 0) {
        SetError(kErrColorDepth);
        return kErrColorDepth;
    }
    // A table passed in always forces new pixels, even when its colours are the same.
    if (format == op.pixelFormat && EqualRect(boundsRect, &op.bounds) && cTable == nullptr) {
        SetError(kErrNone);
        return 0;
    }
    if (!old->ownsPixels) {
        SetError(kErrParam);  // the caller's memory cannot be re-laid out
        return kErrParam;
    }
    GWorldPtr fresh = nullptr;
    // The new world is complete before the old one is touched, so on failure the caller still has
    // the old one intact. The old table is carried over only if the format stays, since its
    // indexes would not suit another depth.
    VYStatus err = MakeWorld(&fresh, format, boundsRect,
                          cTable != nullptr ? cTable : (format == op.pixelFormat ? op.pmTable : nullptr),
                          aGDevice, old->worldFlags, nullptr, 0);
    if (err != kErrNone) {
        SetError(err);
        return err;
    }
    int32_t result = kGWorldReallocPix;
    if (format != op.pixelFormat) result |= kGWorldNewDepth;
    // With neither flag the old picture is dropped and the new pixels stay white.
    if (flags & (kGWorldClipPix | kGWorldStretchPix)) {
        Rect src = op.bounds, dst = *boundsRect;
        if (!(flags & kGWorldStretchPix)) {
            // Clipping copies the common top left part at its own size: from 100 x 80 to 60 x 120,
            // 60 x 80 pixels are copied.
            int32_t w = std::min(int32_t{src.right} - src.left, int32_t{dst.right} - dst.left);
            int32_t h = std::min(int32_t{src.bottom} - src.top, int32_t{dst.bottom} - dst.top);
            src.right = static_cast<int16_t>(src.left + w);
            src.bottom = static_cast<int16_t>(src.top + h);
            dst.right = static_cast<int16_t>(dst.left + w);
            dst.bottom = static_cast<int16_t>(dst.top + h);
            result |= kGWorldClipPixResult;
        } else {
            result |= kGWorldStretchPixResult;
        }
        CopyBits(old->portPixMap, fresh->portPixMap, &src, &dst, kSrcCopyMode, nullptr);
    }
    // Carries the colours, pen and text settings over. The clip and visible regions are the ones
    // MakeWorld made for the new bounds.
    fresh->rgbFgColor = old->rgbFgColor;
    fresh->rgbBkColor = old->rgbBkColor;
    fresh->rgbOpColor = old->rgbOpColor;
    fresh->pnMode = old->pnMode;
    fresh->pnLoc = old->pnLoc;
    fresh->pnSize = old->pnSize;
    fresh->pnPat = old->pnPat;
    fresh->txFont = old->txFont;
    fresh->txFace = old->txFace;
    fresh->txMode = old->txMode;
    fresh->txSize = old->txSize;
    // Noted before the old world is freed, because afterwards tPort would point to a dead port.
    bool wasCurrent = tPort == old;
    FreeWorld(old);
    *offscreen = fresh;
    // The new world owns its device, so SetGWorld replaces the thread's device as well.
    if (wasCurrent) SetGWorld(fresh, nullptr);
    SetError(kErrNone);
    return result;
}

// Null counts as success. The screen is never freed: a call for it returns without doing anything.
void DisposeGWorld(GWorldPtr offscreen) {
    if (offscreen == nullptr) {
        SetError(kErrNone);
        return;
    }
    if (!PortOk(offscreen) || IsScreen(offscreen)) return;
    // The device goes with the world, so both are forgotten. The next use of the current port
    // falls back on the screen.
    if (tPort == offscreen) {
        tPort = nullptr;
        tDevice = nullptr;
    }
    FreeWorld(offscreen);
    SetError(kErrNone);
}

PixMapHandle GetGWorldPixMap(GWorldPtr world) {
    return GetPortPixMap(world);
}

// Hands out the port's own handle, not a copy. It must not be disposed of and dies with the world.
PixMapHandle GetPortPixMap(CGrafPtr port) {
    if (!PortOk(port)) return nullptr;
    SetError(kErrNone);
    return port->portPixMap;
}

GDHandle GetGWorldDevice(GWorldPtr world) {
    if (!PortOk(world)) return nullptr;
    SetError(kErrNone);
    return world->device != nullptr ? world->device : GetMainDevice();
}

Rect* GetPortBounds(CGrafPtr port, Rect* rect) {
    if (rect == nullptr) return rect;
    if (!PortOk(port)) {
        *rect = Rect{0, 0, 0, 0};
        return rect;
    }
    SetError(kErrNone);
    *rect = port->portRect;
    return rect;
}

// Changes only portRect. The pixel map's bounds and the visible region, which limit drawing, stay
// as they are.
void SetPortBounds(CGrafPtr port, const Rect* rect) {
    if (!PortOk(port) || rect == nullptr) return;
    port->portRect = *rect;
    SetError(kErrNone);
}

// Copies into the caller's region. For a port that is not live the error is set and clip comes
// back untouched.
RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle clip) {
    if (PortOk(port)) CopyRgn(port->clipRgn, clip);
    return clip;
}

void SetPortClipRegion(CGrafPtr port, RgnHandle clip) {
    if (PortOk(port)) CopyRgn(clip, port->clipRgn);
}

RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle vis) {
    if (PortOk(port)) CopyRgn(port->visRgn, vis);
    return vis;
}

void SetPortVisibleRegion(CGrafPtr port, RgnHandle vis) {
    if (PortOk(port)) CopyRgn(vis, port->visRgn);
}

// Live comes first, so a freed port is never read. Ports from CreateNewPort do not own a device
// and count as on screen.
Boolean IsPortOffscreen(CGrafPtr port) {
    return Live(port) && port->ownsDevice && port != ScreenPort();
}

CGrafPtr CreateNewPort() {
    // A port over the main device's pixels: it owns neither them nor the device.
    GWorldPtr screen = ScreenPort();
    if (screen == nullptr) {
        SetError(kErrMemFull);
        return nullptr;
    }
    auto* port = new (std::nothrow) GrafPort{};
    RgnHandle clip = NewRgn(), vis = NewRgn();
    if (port == nullptr || clip == nullptr || vis == nullptr) {
        delete port;
        DisposeRgn(clip);
        DisposeRgn(vis);
        SetError(kErrMemFull);
        return nullptr;
    }
    *port = *screen;
    // The assignment above also copied the screen's own region handles. They are replaced at once,
    // or disposing of this port would free the screen's regions.
    port->clipRgn = clip;
    port->visRgn = vis;
    SetRectRgn(clip, -32767, -32767, 32767, 32767);
    RectRgn(vis, &screen->portRect);
    // With both flags off, DisposePort frees only the port and its regions and leaves the shared
    // pixels and device alone.
    port->ownsPixels = false;
    port->ownsDevice = false;
    Register(port);
    SetError(kErrNone);
    return port;
}

void DisposePort(CGrafPtr port) {
    if (port == nullptr || !PortOk(port) || IsScreen(port)) return;
    // Worlds own more than a port and have to be freed as worlds.
    if (port->ownsPixels || port->ownsDevice) {
        DisposeGWorld(port);
        return;
    }
    Unregister(port);
    if (tPort == port) tPort = nullptr;
    port->magic = 0;
    DisposeRgn(port->clipRgn);
    DisposeRgn(port->visRgn);
    DisposeRgn(port->updateRgn);
    delete port;
    SetError(kErrNone);
}

Boolean IsValidPort(CGrafPtr port) {
    return Live(port);
}

// ScreenPort has to come first, because following the settings needs an existing screen. The
// handle returned stays the same through later layout changes.
GDHandle GetMainDevice() {
    GWorldPtr screen = ScreenPort();
    if (screen == nullptr) return nullptr;
    FollowMainLayoutSettings();
    return screen->device;
}

// Replaces the screen's pixels with new white ones of the given size and format. Formats that
// cannot be drawn are refused.
VYStatus VYSetMainDeviceLayout(const Rect* bounds, OSType pixelFormat) {
    GWorldPtr screen = ScreenPort();
    int32_t width, height;
    if (screen == nullptr || !CheckBounds(bounds, &width, &height) || PixelFormatDepth(pixelFormat) == 0) {
        SetError(kErrParam);
        return kErrParam;
    }
    PixMapHandle fresh = nullptr;
    // Made before the screen is touched, so a failure leaves it as it was.
    if (VYStatus err = MakePixMap(pixelFormat, *bounds, nullptr, nullptr, 0, &fresh); err != kErrNone) {
        SetError(err);
        return err;
    }
    // The screen keeps its port, pixel map handle and device: ports made over the screen share the
    // handle and follow the new pixels. Only the record's contents change hands.
    PixMap& now = **screen->portPixMap;
    const PixMap old = now;
    now = **fresh;
    (*fresh)->baseAddr = old.baseAddr;
    (*fresh)->pmTable = old.pmTable;
    // fresh now holds the old pixels and the old table, so freeing it releases exactly those.
    FreePixMap(fresh, true);
    screen->portRect = *bounds;
    RectRgn(screen->visRgn, bounds);
    GDevice& d = **screen->device;
    d.gdRect = *bounds;
    d.gdType = now.pixelSize <= 8 ? 0 : 2;
    // Cleared after it is freed, so that the handle is not disposed of a second time with the
    // device or at the next layout.
    DisposeHandle(d.gdITable);
    d.gdITable = nullptr;
    SetError(kErrNone);
    return kErrNone;
}

VYStatus VYSwapGWorldPixels(GWorldPtr a, GWorldPtr b) {
    // Both must be worlds with devices of their own. The screen is excluded because other ports
    // share its pixel map.
    if (!PortOk(a) || !PortOk(b) || a == ScreenPort() || b == ScreenPort() || !a->ownsDevice || !b->ownsDevice) {
        SetError(kErrParam);
        return kErrParam;
    }
    // The records trade contents while the handles stay put, so a pixel map handle taken from a
    // now shows what b had.
    std::swap(**a->portPixMap, **b->portPixMap);
    // Ownership travels with the pixels. Otherwise a caller's buffer could be freed and allocated
    // pixels lost.
    std::swap(a->ownsPixels, b->ownsPixels);
    std::swap(a->portRect, b->portRect);
    // Brings each device in line with the pixels it now has.
    for (GWorldPtr w : {a, b}) {
        GDevice& d = **w->device;
        d.gdRect = (*w->portPixMap)->bounds;
        d.gdType = (*w->portPixMap)->pixelSize <= 8 ? 0 : 2;
        DisposeHandle(d.gdITable);
        d.gdITable = nullptr;
    }
    SetError(kErrNone);
    return kErrNone;
}

// Makes a device over an empty pixel map: there are no pixels, and the bounds are empty until the
// caller sets them.
GDHandle NewGDevice(int16_t refNum, int32_t mode) {
    Handle h = NewHandleClear(sizeof(GDevice));
    Handle pm = NewHandleClear(sizeof(PixMap));
    Handle itab = NewHandleClear(0);
    if (h == nullptr || pm == nullptr || itab == nullptr) {
        DisposeHandle(h);
        DisposeHandle(pm);
        DisposeHandle(itab);
        SetError(kErrMemFull);
        return nullptr;
    }
    auto* d = reinterpret_cast<GDevice*>(*h);
    d->gdRefNum = refNum;
    d->gdType = 2;
    d->gdPMap = reinterpret_cast<PixMapHandle>(pm);
    d->gdITable = itab;
    d->gdResPref = 4;
    PixMap& p = **d->gdPMap;
    p.pmVersion = 4;
    p.hRes = p.vRes = k72dpi;
    // With mode -1 the format stays 0, and MakeSurface refuses such a map until the caller gives
    // it one.
    if (mode != -1) {
        p.pixelSize = 32;
        p.pixelFormat = k32ARGBPixelFormat;
        p.pixelType = 16;
        p.cmpCount = 3;
        p.cmpSize = 8;
    }
    SetError(kErrNone);
    return reinterpret_cast<GDHandle>(h);
}

// Frees the device with its pixel map and colour table but not the pixels, which remain with
// whoever supplied them.
void DisposeGDevice(GDHandle device) {
    if (device == nullptr || *device == nullptr) return;
    GDevice& d = **device;
    if (d.gdPMap != nullptr) FreePixMap(d.gdPMap, false);
    DisposeHandle(d.gdITable);
    VYForgetDeviceSearch(device);
    // Only this thread's device is cleared.
    if (tDevice == device) tDevice = nullptr;
    DisposeHandle(reinterpret_cast<Handle>(device));
    SetError(kErrNone);
}

void GDeviceChanged(GDHandle device) {
    SetError(device != nullptr && *device != nullptr ? kErrNone : kErrParam);
}

// The port keeps the handle itself, not a copy, so later changes to that pixel map show in the
// port.
void SetPortPix(PixMapHandle pm) {
    CGrafPtr port = Current();
    if (port == nullptr || pm == nullptr) return SetError(kErrParam);
    port->portPixMap = pm;
    SetError(kErrNone);
}

void PortChanged(GrafPtr port) {
    if (PortOk(port)) SetError(kErrNone);
}

CQDProcsPtr GetPortGrafProcs(CGrafPtr port) {
    if (!PortOk(port)) return nullptr;
    SetError(kErrNone);
    return port->grafProcs;
}

void SetPortGrafProcs(CGrafPtr port, CQDProcsPtr procs) {
    if (!PortOk(port)) return;
    port->grafProcs = procs;
    SetError(kErrNone);
}

// Copies the screen's record, pointers included. The copy still names the old pixels after the
// main device is laid out again, so it should be fetched anew.
PixMap* GetPWGlobalsScreenBits(PixMap* screenBits) {
    if (screenBits == nullptr) return nullptr;
    GWorldPtr screen = ScreenPort();
    *screenBits = PixMap{};
    if (screen != nullptr && screen->portPixMap != nullptr) *screenBits = **screen->portPixMap;
    SetError(kErrNone);
    return screenBits;
}

GDHandle GetGDevice() {
    // Called for its effect: if the thread's port is gone or was never set, this also puts the
    // screen's device in tDevice.
    Current();
    return tDevice;
}

void SetGDevice(GDHandle device) {
    tDevice = device;
}

void GetGWorld(CGrafPtr* port, GDHandle* device) {
    CGrafPtr p = Current();
    if (port != nullptr) *port = p;
    if (device != nullptr) *device = tDevice;
    SetError(kErrNone);
}

void SetGWorld(CGrafPtr port, GDHandle device) {
    if (!PortOk(port)) return;
    tPort = port;
    // A world always brings its own device and the argument is ignored. Only a port without one
    // takes the given device, or else the main device.
    tDevice = port->ownsDevice ? port->device : (device != nullptr ? device : GetMainDevice());
    SetError(kErrNone);
}

void GetPort(GrafPtr* port) {
    if (port != nullptr) *port = Current();
    SetError(kErrNone);
}

// Changes the port alone; tDevice stays as it was, unlike in SetGWorld.
void SetPort(GrafPtr port) {
    if (!PortOk(port)) return;
    tPort = port;
    SetError(kErrNone);
}

// The colour is stored in the port, not the thread, so it is still there when the port is made
// current again.
void RGBForeColor(const RGBColor* color) {
    if (color == nullptr) return SetError(kErrParam);
    Current()->rgbFgColor = *color;
    SetError(kErrNone);
}

void RGBBackColor(const RGBColor* color) {
    if (color == nullptr) return SetError(kErrParam);
    Current()->rgbBkColor = *color;
    SetError(kErrNone);
}

void OpColor(const RGBColor* color) {
    if (color == nullptr) return SetError(kErrParam);
    Current()->rgbOpColor = *color;
    SetError(kErrNone);
}

void GetForeColor(RGBColor* color) {
    if (color != nullptr) *color = Current()->rgbFgColor;
}

void GetBackColor(RGBColor* color) {
    if (color != nullptr) *color = Current()->rgbBkColor;
}

void PenMode(int16_t mode) {
    Current()->pnMode = mode;
}

// For a port that is not live, *color keeps its old value and the error is set.
RGBColor* GetPortForeColor(CGrafPtr port, RGBColor* color) {
    if (color != nullptr && PortOk(port)) *color = port->rgbFgColor;
    return color;
}

RGBColor* GetPortBackColor(CGrafPtr port, RGBColor* color) {
    if (color != nullptr && PortOk(port)) *color = port->rgbBkColor;
    return color;
}

RGBColor* GetPortOpColor(CGrafPtr port, RGBColor* color) {
    if (color != nullptr && PortOk(port)) *color = port->rgbOpColor;
    return color;
}

void ClipRect(const Rect* r) {
    RectRgn(Current()->clipRgn, r);
}

namespace {

// One pixel value over area of s (undithered, one colour is one value everywhere).
void FillArea(const Surface& s, const Region& area, uint32_t raw) {
    uint8_t word[4];
    // The value is laid out big-endian, as pixels are stored. A 16-bit pixel therefore sits in the
    // last two bytes of word.
    StoreBE32(word, raw);
    // Each band lists the start and end of its runs in pairs, with the end left out: 2, 5, 9, 12
    // fills 2 to 4 and 9 to 11. Nothing is checked against the surface here, so callers must first
    // cut the area to its bounds.
    for (const Band& b : area.bands)
        for (int32_t v = b.top; v < b.bottom; ++v)
            for (size_t i = 0; i < b.xs.size(); i += 2) {
                if (s.depth == 32) {
                    uint8_t* p = s.base + static_cast<ptrdiff_t>(v - s.bounds.top) * s.rowBytes +
                                 static_cast<ptrdiff_t>(b.xs[i] - s.bounds.left) * 4;
                    const int32_t n = b.xs[i + 1] - b.xs[i];
                    // A caller's buffer or row length may put pixels at any address, and whole
                    // words may be stored only at aligned ones.
                    if (reinterpret_cast<uintptr_t>(p) % alignof(uint32_t) == 0) {
                        uint32_t native = 0;
                        // Loads the bytes in memory order, so storing the word puts the same
                        // big-endian bytes back on any processor.
                        std::memcpy(&native, word, 4);
                        std::fill_n(reinterpret_cast<uint32_t*>(p), n, native);
                    } else {
                        for (int32_t h = 0; h < n; ++h)
                            std::memcpy(p + 4 * h, word, 4);
                    }
                    continue;
                }
                if (s.depth == 16 || s.depth == 8) {
                    // Whole bytes a pixel: the stored value repeated along the run.
                    const int bytes = s.depth / 8;
                    uint8_t* p = s.base + static_cast<ptrdiff_t>(v - s.bounds.top) * s.rowBytes +
                                 static_cast<ptrdiff_t>(b.xs[i] - s.bounds.left) * bytes;
                    const int32_t n = b.xs[i + 1] - b.xs[i];
                    if (bytes == 1) {
                        std::memset(p, static_cast<int>(raw & 0xFF), static_cast<size_t>(n));
                    } else {
                        uint16_t native = 0;
                        std::memcpy(&native, word + 2, 2);
                        for (int32_t h = 0; h < n; ++h) std::memcpy(p + 2 * h, &native, 2);
                    }
                    continue;
                }
                // Below 8 bits several pixels share a byte, so each is written on its own.
                for (int32_t h = b.xs[i]; h < b.xs[i + 1]; ++h)
                    s.WriteRaw(h, v, raw);
            }
}

// The pixel value of color on device's pixels s: its search procedures first, else the match.
uint32_t DeviceValue(const Surface& s, GDHandle device, RGBColor color) {
    int32_t position = 0;
    // color is a local copy, so the search may write to it without changing the port's colour.
    if (VYDeviceSearch(device, &color, &position)) {
        const uint32_t v = static_cast<uint32_t>(position);
        // Cuts the answer to the depth: 0x1F at 4 bits becomes 0xF. At 32 bits it is used whole,
        // as a shift by 32 would be undefined.
        return s.depth >= 32 ? v : v & ((uint32_t{1} << s.depth) - 1);
    }
    Encoder enc(s);
    return enc.Encode(FromRGBColor(color), 0, 0, false);
}

Region Offset(const Region& a, int32_t dh, int32_t dv) {
    Region out = a;
    for (Band& b : out.bands) {
        b.top += dv;
        b.bottom += dv;
        for (int32_t& x : b.xs) x += dh;
    }
    return out;
}

// The device of the list whose pixels the port draws into (a screen), or none.
GDHandle ScreenOfPort(CGrafPtr port) {
    // A world with its own device is never spread over the screens.
    if (port->ownsDevice) return nullptr;
    const Ptr base = (*port->portPixMap)->baseAddr;
    // Matches by the address of the pixels, so different pixel map handles over the same pixels
    // count as one screen.
    for (GDHandle d = LMGetDeviceList(); d != nullptr && *d != nullptr; d = GetNextDevice(d))
        if ((*d)->gdPMap != nullptr && *(*d)->gdPMap != nullptr && (*(*d)->gdPMap)->baseAddr == base) return d;
    return nullptr;
}

// Fills the part of r that lies inside the pixels, the clip and the visible region. Other devices
// get the same area in their own coordinates and pixel values.
void FillCurrent(const Rect* r, const RGBColor& color) {
    if (r == nullptr) return SetError(kErrParam);
    CGrafPtr port = Current();
    Surface s;
    // MakeSurface has already set the error.
    if (!MakeSurface(port->portPixMap, &s)) return;
    Region area = RectRegion(std::max(r->left, s.bounds.left), std::max(r->top, s.bounds.top),
                             std::min(r->right, s.bounds.right), std::min(r->bottom, s.bounds.bottom));
    Region clip, vis;
    if (!DecodeRegion(port->clipRgn, &clip) || !DecodeRegion(port->visRgn, &vis))
        return SetError(kErrRegionOverflow);
    area = Combine(Combine(area, clip, RegionOp::kSect), vis, RegionOp::kSect);
    GDHandle screen = ScreenOfPort(port);
    if (screen == nullptr) {
        FillArea(s, area, DeviceValue(s, port->device, color));
        return SetError(kErrNone);
    }
    // An inactive screen is skipped, but the other devices below are still served.
    if (TestDeviceAttribute(screen, kVYDeviceAttrActive)) FillArea(s, area, DeviceValue(s, screen, color));
    // The same area in global coordinates on the active devices without a driver.
    const Region global = Offset(area, (*screen)->gdRect.left - s.bounds.left, (*screen)->gdRect.top - s.bounds.top);
    for (GDHandle d = LMGetDeviceList(); d != nullptr && *d != nullptr; d = GetNextDevice(d)) {
        if (d == screen || !TestDeviceAttribute(d, kVYDeviceAttrActive) ||
            !TestDeviceAttribute(d, kVYDeviceAttrNoDriver))
            continue;
        Surface o;
        // A device whose pixels cannot be drawn on is passed over, and the rest still get the
        // fill.
        if (!MakeSurface((*d)->gdPMap, &o)) continue;
        const Rect& g = (*d)->gdRect;
        Region there = Combine(global, RectRegion(g.left, g.top, g.right, g.bottom), RegionOp::kSect);
        there = Offset(there, o.bounds.left - g.left, o.bounds.top - g.top);
        // gdRect and the pixel bounds are separate fields and may differ in size, so the area is
        // cut once more before FillArea writes without checks.
        there = Combine(there, RectRegion(o.bounds.left, o.bounds.top, o.bounds.right, o.bounds.bottom),
                        RegionOp::kSect);
        // The value is worked out for each device, since depth, table and search procedures can
        // differ.
        FillArea(o, there, DeviceValue(o, d, color));
    }
    SetError(kErrNone);
}

}  // namespace

void EraseRect(const Rect* r) {
    // Recorded before the fill and whatever its outcome, so the picture gets the whole rectangle
    // and not the clipped area.
    if (VYPictureRecording()) VYRecordRect(0x0032, r, &Current()->rgbBkColor);
    FillCurrent(r, Current()->rgbBkColor);
}
void PaintRect(const Rect* r) {
    if (VYPictureRecording()) VYRecordRect(0x0031, r, &Current()->rgbFgColor);
    FillCurrent(r, Current()->rgbFgColor);
}
