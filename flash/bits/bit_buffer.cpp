#include "flash/bits/bit_buffer.h"

#include "flash/raster/pixels.h"
#include "host/core/status.h"
#include "host/graphics/pixels_state.h"

namespace flash {

bool CBitBuffer::CreateBits(int wantDepth, SColorInfo* info, int w, int h) {
    (void)info;  // palettes are for the indexed depths
    FreeBits();
    OSType format;
    switch (wantDepth) {
        case 16: format = k16BE555PixelFormat; break;
        case 24: format = 24; break;
        case 32: format = k32ARGBPixelFormat; break;
        default: return false;
    }
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF) return false;
    // The engine's "keep local" or, on request, the host's temporary memory.
    GWorldFlags flags = altAllocation ? kGWorldUseTempMem : kGWorldKeepLocal;
    if (useTempMemory) flags |= kGWorldUseTempMem;
    const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    GWorldPtr world = nullptr;
    if (VYNewGWorld(&world, format, &bounds, nullptr, nullptr, flags) != kErrNone || !world) return false;
    gworld = world;
    width = w;
    height = h;
    return InitFromGWorld();
}

bool CBitBuffer::InitFromGWorld() {
    if (!gworld) return false;
    device = GetGWorldDevice(gworld);
    deviceSeed = 0;
    PixMapHandle pm = GetGWorldPixMap(gworld);
    if (!pm || !*pm) {
        FreeBits();
        return false;
    }
    rowBytes = VYGetPixMapHandleRowBytes(pm);
    const int size = (*pm)->pixelFormat != 0 && (*pm)->pixelFormat < 0x100 ? static_cast<int>((*pm)->pixelFormat)
                                                                             : (*pm)->pixelSize;
    switch (size) {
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
    colorInfo = nullptr;
}

}  // namespace flash
