#include "flash/bits/bit_buffer.h"

#include <cstddef>

#include "flash/bits/color_table.h"
#include "flash/raster/pixels.h"
#include "host/graphics/color_lookup.h"
#include "host/core/status.h"
#include "host/graphics/pixels_state.h"

namespace flash {

bool CBitBuffer::CreateBits(int wantDepth, SColorInfo* info, int w, int h) {
    FreeBits();
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF) return false;
    // The engine's "keep local" or, on request, the host's temporary memory.
    GWorldFlags flags = altAllocation ? kGWorldUseTempMem : kGWorldKeepLocal;
    if (useTempMemory) flags |= kGWorldUseTempMem;
    const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    GWorldPtr world = nullptr;
    VYStatus err;
    switch (wantDepth) {
        case 1:
        case 2:
        case 4:
        case 8: {
            // The info's palette as a host table for the world (the world keeps its own copy).
            CTabHandle table = info ? CreateOrvaneColorTable(&info->colorTable) : nullptr;
            err = NewGWorld(&world, static_cast<int16_t>(wantDepth), &bounds, table, nullptr, flags);
            if (table) DisposeCTable(table);
            break;
        }
        case 16: err = VYNewGWorld(&world, k16BE555PixelFormat, &bounds, nullptr, nullptr, flags); break;
        case 24: err = VYNewGWorld(&world, 24, &bounds, nullptr, nullptr, flags); break;
        case 32: err = VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, flags); break;
        default: return false;
    }
    if (err != kErrNone || !world) return false;
    gworld = world;
    width = w;
    height = h;
    return InitFromGWorld();
}

namespace {

// The pixel size a map's format code gives (the code is the bit depth for the formats drawn here),
// else its pixel-size field.
int PixelSizeOf(PixMapHandle pm) {
    return (*pm)->pixelFormat != 0 && (*pm)->pixelFormat < 0x100 ? static_cast<int>((*pm)->pixelFormat)
                                                                 : (*pm)->pixelSize;
}

int32_t InverseTableSeed(GDHandle device) {
    if (device && *device && (*device)->gdITable && *(*device)->gdITable) {
        return reinterpret_cast<ITab*>(*(*device)->gdITable)->iTabSeed;
    }
    return 0;
}

bool HasInverseTable(GDHandle device) { return device && *device && (*device)->gdITable && *(*device)->gdITable; }

}  // namespace

bool CBitBuffer::ReadPixMap(PixMapHandle pm, bool sharedScreen) {
    deviceSeed = InverseTableSeed(device);
    // The host's 32-bit row bytes, never cut to 14 bits.
    rowBytes = VYGetPixMapHandleRowBytes(pm);
    const int size = PixelSizeOf(pm);
    switch (size) {
        case 1: pixelFormat = kVYPixelFormat1; break;
        case 2: pixelFormat = kVYPixelFormat2; break;
        case 4: pixelFormat = kVYPixelFormat4; break;
        case 8: pixelFormat = kVYPixelFormat8; break;
        case 16: pixelFormat = kVYPixelFormat555; break;
        case 24: pixelFormat = kVYPixelFormat24; break;
        case 32: pixelFormat = sharedScreen ? kVYPixelFormat32A : kVYPixelFormat32; break;
        default: return false;
    }
    depth = mapPixelFormatToDepth[pixelFormat];
    if (size <= 8) {
        // The shared info for the map's palette (none when memory runs out).
        SColorTable table{};
        ConvertColorTable((*pm)->pmTable, &table);
        ReleaseColorInfo(colorInfo);
        colorInfo = GetColorInfo(&table);
    }
    return true;
}

bool CBitBuffer::InitFromGWorld() {
    if (!gworld) return false;
    device = GetGWorldDevice(gworld);
    PixMapHandle pm = GetGWorldPixMap(gworld);
    if (!pm || !*pm || !ReadPixMap(pm, false)) {
        FreeBits();
        return false;
    }
    const Rect b = (*pm)->bounds;
    width = b.right - b.left;
    height = b.bottom - b.top;
    return true;
}

bool CBitBuffer::CreateScreenBits(const Rect* r) {
    FreeBits();
    if (!r) {
        LMSetPWErr(kErrParam);
        return false;
    }
    // Depth 0: the main device's. The world keeps its own device; no colour table.
    constexpr GWorldFlags kScreenFlags = kGWorldKeepLocal | kGWorldNoNewDevice;
    GWorldPtr world = nullptr;
    VYStatus err;
    if (useTempMemory) {
        err = NewGWorld(&world, 0, r, nullptr, nullptr, kScreenFlags | kGWorldUseTempMem | kGWorldPixPurge);
        if (err != kErrNone || !world) {
            world = nullptr;
            err = NewGWorld(&world, 0, r, nullptr, nullptr, kScreenFlags | kGWorldPixPurge);
        }
    } else {
        err = NewGWorld(&world, 0, r, nullptr, nullptr, kScreenFlags);
    }
    if (err != kErrNone || !world) return false;
    gworld = world;
    return InitFromGWorld();
}

bool CBitBuffer::ShareScreenBits(CGrafPtr port, GDHandle onDevice, const Rect* r) {
    FreeBits();
    PixMapHandle pm = port ? GetPortPixMap(port) : nullptr;
    // Only a rectangle inside the port's pixels: any other would address memory outside them.
    bool inside = pm && *pm && r && r->left < r->right && r->top < r->bottom;
    if (inside) {
        const Rect b = (*pm)->bounds;
        inside = r->left >= b.left && r->top >= b.top && r->right <= b.right && r->bottom <= b.bottom;
    }
    if (!inside) {
        LMSetPWErr(kErrParam);
        return false;
    }
    width = r->right - r->left;
    height = r->bottom - r->top;
    gworld = port;
    shared = 1;
    device = onDevice ? onDevice : GetGWorldDevice(port);
    if (!ReadPixMap(pm, true)) {
        FreeBits();
        LMSetPWErr(kErrParam);
        return false;
    }
    sharedTop = r->top;
    sharedLeft = r->left;
    bits = SharedAddress(pm);
    return true;
}

uint8_t* CBitBuffer::SharedAddress(PixMapHandle pm) {
    auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    if (!base) return nullptr;
    // The byte holding the rectangle's first pixel; below 8 bits a rectangle need not start on a
    // byte, and the pixels before it in that byte are skipped through xOffset.
    const Rect b = (*pm)->bounds;
    const int size = PixelSizeOf(pm);
    const int64_t bit = int64_t{sharedLeft - b.left} * size;
    xOffset = size < 8 ? static_cast<int32_t>(bit % 8 / size) : 0;
    return base + static_cast<ptrdiff_t>(sharedTop - b.top) * rowBytes + static_cast<ptrdiff_t>(bit / 8);
}

bool CBitBuffer::SharedLayoutHolds(PixMapHandle pm) const {
    if (!pm || !*pm || VYGetPixMapHandleRowBytes(pm) != rowBytes || PixelSizeOf(pm) != depth) return false;
    const Rect b = (*pm)->bounds;
    return sharedLeft >= b.left && sharedTop >= b.top && int32_t{sharedLeft} + width <= b.right &&
           int32_t{sharedTop} + height <= b.bottom;
}

bool CBitBuffer::UpdateScreenBits(const Rect* r) {
    bool keep = r && BitsValid() && r->right - r->left == width && r->bottom - r->top == height;
    if (keep && !shared) {
        // The world at the screen's depth over r: any re-layout means the screen changed.
        GDHandle screen = GetMainDevice();
        const int16_t screenDepth =
            screen && *screen && (*screen)->gdPMap && *(*screen)->gdPMap ? (*(*screen)->gdPMap)->pixelSize : 0;
        GWorldPtr world = gworld;
        const int32_t answer = UpdateGWorld(&world, screenDepth, r, nullptr, nullptr, kGWorldClipPix);
        if (world != gworld) {
            // The host replaced the world (and disposed of the old one with its device).
            gworld = world;
            device = nullptr;
        }
        constexpr int32_t kRelayout =
            kGWorldReallocPix | kGWorldNewDepth | kGWorldClipPixResult | kGWorldStretchPixResult;
        keep = answer >= 0 && (answer & kRelayout) == 0;
    }
    if (keep && HasInverseTable(device)) keep = InverseTableSeed(device) == deviceSeed;
    if (!keep) FreeBits();
    return keep;
}

bool CBitBuffer::LockBits() {
    if (lockCount > 0) {
        lockCount += 1;
        return true;
    }
    if (!gworld) return false;
    PixMapHandle pm = GetGWorldPixMap(gworld);
    if (!pm) return false;
    // A shared port whose pixels were laid out anew (or moved off the shared rectangle) is not drawn.
    if (shared && !SharedLayoutHolds(pm)) return false;
    savedPixelsState = GetPixelsState(pm);
    if (!LockPixels(pm)) return false;
    bits = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    if (shared) bits = SharedAddress(pm);
    if (!bits) {
        SetPixelsState(pm, savedPixelsState);
        return false;
    }
    lockCount = 1;
    return true;
}

void CBitBuffer::UnlockBits() {
    if (lockCount <= 0) return;
    lockCount -= 1;
    if (lockCount > 0) return;
    if (gworld) SetPixelsState(GetGWorldPixMap(gworld), savedPixelsState);
    bits = nullptr;
}

bool CBitBuffer::BitsValid() {
    if (!LockBits()) return false;
    UnlockBits();
    return true;
}

void CBitBuffer::FreeBits() {
    if (gworld) {
        if (shared) {
            if (lockCount > 0) SetPixelsState(GetGWorldPixMap(gworld), savedPixelsState);
        } else {
            DisposeGWorld(gworld);
        }
    }
    gworld = nullptr;
    device = nullptr;
    lockCount = 0;
    savedPixelsState = 0;
    bits = nullptr;
    shared = 0;
    xOffset = 0;
    ReleaseColorInfo(colorInfo);
    colorInfo = nullptr;
}

}  // namespace flash
