#include "flash/bits/bit_buffer.h"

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

bool CBitBuffer::InitFromGWorld() {
    if (!gworld) return false;
    device = GetGWorldDevice(gworld);
    deviceSeed = 0;
    if (device && *device && (*device)->gdITable && *(*device)->gdITable) {
        deviceSeed = reinterpret_cast<ITab*>(*(*device)->gdITable)->iTabSeed;
    }
    PixMapHandle pm = GetGWorldPixMap(gworld);
    if (!pm || !*pm) {
        FreeBits();
        return false;
    }
    // The host's 32-bit row bytes, never cut to 14 bits.
    rowBytes = VYGetPixMapHandleRowBytes(pm);
    const int size = (*pm)->pixelFormat != 0 && (*pm)->pixelFormat < 0x100 ? static_cast<int>((*pm)->pixelFormat)
                                                                             : (*pm)->pixelSize;
    switch (size) {
        case 1: pixelFormat = kVYPixelFormat1; break;
        case 2: pixelFormat = kVYPixelFormat2; break;
        case 4: pixelFormat = kVYPixelFormat4; break;
        case 8: pixelFormat = kVYPixelFormat8; break;
        case 16: pixelFormat = kVYPixelFormat555; break;
        case 24: pixelFormat = kVYPixelFormat24; break;
        case 32: pixelFormat = kVYPixelFormat32; break;
        default:
            FreeBits();
            return false;
    }
    depth = mapPixelFormatToDepth[pixelFormat];
    const Rect b = (*pm)->bounds;
    width = b.right - b.left;
    height = b.bottom - b.top;
    if (size <= 8) {
        // The shared info for the world's palette (none when memory runs out).
        SColorTable table{};
        ConvertColorTable((*pm)->pmTable, &table);
        ReleaseColorInfo(colorInfo);
        colorInfo = GetColorInfo(&table);
    }
    return true;
}

bool CBitBuffer::LockBits() {
    if (lockCount > 0) {
        lockCount += 1;
        return true;
    }
    if (!gworld) return false;
    PixMapHandle pm = GetGWorldPixMap(gworld);
    if (!pm) return false;
    savedPixelsState = GetPixelsState(pm);
    if (!LockPixels(pm)) return false;
    bits = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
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
    ReleaseColorInfo(colorInfo);
    colorInfo = nullptr;
}

}  // namespace flash
