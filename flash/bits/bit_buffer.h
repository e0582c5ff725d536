// The offscreen bit buffer the rasterizer draws into: a block of pixels with its format, depth,
// row length and size, either an offscreen world of the host's graphics layer made by the buffer
// (at a depth asked for, or at the screen's depth over a screen rectangle) or the pixels of a port
// the buffer shares and never disposes.
#pragma once

#include <cstdint>

#include "host/graphics/graphics.h"

namespace flash {

struct SColorInfo;

class CBitBuffer {
public:
    int32_t bottomUp = 0;       // rows stored bottom row first (0 for every buffer made here)
    uint8_t* bits = nullptr;    // the first pixel while locked
    int32_t pixelFormat = 0;    // 0..8, as the raster's
    int32_t depth = 0;          // bits per pixel of the format
    int32_t rowBytes = 0;
    int32_t width = 0, height = 0;
    int32_t xOffset = 0;        // added to every x before addressing a row (a shared rectangle's
                                // pixels before it in its first byte, else 0)
    int16_t sharedTop = 0, sharedLeft = 0;
    SColorInfo* colorInfo = nullptr;  // one reference, released by FreeBits
    int32_t useTempMemory = 0;  // place the pixels in the host's temporary memory
    GWorldPtr gworld = nullptr;
    GDHandle device = nullptr;
    int32_t deviceSeed = 0;
    int32_t lockCount = 0;
    int32_t shared = 0;
    GWorldFlags savedPixelsState = 0;
    int32_t altAllocation = 0;

    CBitBuffer() = default;
    ~CBitBuffer() { FreeBits(); }
    CBitBuffer(const CBitBuffer&) = delete;
    CBitBuffer& operator=(const CBitBuffer&) = delete;

    // A world of depth 1, 2, 4, 8 (with the info's palette), 16 (5-5-5), 24 or 32 bits and that
    // size; false (the buffer empty) when the host refuses it or the depth is not one of those.
    bool CreateBits(int depth, SColorInfo* info, int width, int height);
    // A world at the main device's depth over r (no colour table; the world's own device): with
    // useTempMemory, purgeable pixels in temporary memory first, then in ordinary memory. False
    // (the buffer empty, PWError the host's status) when the host refuses r.
    bool CreateScreenBits(const Rect* r);
    // Draws straight into the port's pixels over r (in the pixel map's coordinates), the device
    // being the given one or the port's; a 32-bit port gives format 8. sharedTop and sharedLeft
    // start at r's corner (the owner may move them). False, the buffer empty and PWError kErrParam,
    // for no port, an empty r or one reaching outside the port's pixel map.
    bool ShareScreenBits(CGrafPtr port, GDHandle device, const Rect* r);
    // Keeps the bits when they lock, r has the buffer's size, the world still has the screen's
    // depth and r's layout (UpdateGWorld answers no error and no re-layout) and the device's
    // inverse-table seed is the one recorded; otherwise frees them. A shared port is never laid
    // out again by the buffer: it is kept while its pixel map keeps the recorded layout.
    bool UpdateScreenBits(const Rect* r);
    // Format, depth, row bytes, size, device seed and (8 bits and below) the shared colour info
    // from the world; false (and the bits freed) for a pixel size other than 1-32.
    bool InitFromGWorld();
    // True when the pixels are available; nested (as many UnlockBits restore the pixels' state).
    // A shared buffer's address is the shared rectangle's first pixel; it fails when that
    // rectangle no longer lies inside the port's pixel map.
    bool LockBits();
    void UnlockBits();
    bool BitsValid();
    // Releases the colour info and disposes of the world unless shared (a shared one gets its pixel
    // state back); the buffer holds one reference to its info.
    void FreeBits();

private:
    // Format, depth, row bytes, device seed and palette from a pixel map; false for an unsupported
    // pixel size. A shared 32-bit map gives format 8.
    bool ReadPixMap(PixMapHandle pm, bool sharedScreen);
    // The shared port's map keeps the recorded row bytes and depth and holds the shared rectangle.
    bool SharedLayoutHolds(PixMapHandle pm) const;
    // The shared rectangle's first pixel in the map (xOffset set for a start inside a byte).
    uint8_t* SharedAddress(PixMapHandle pm);
};

}  // namespace flash
