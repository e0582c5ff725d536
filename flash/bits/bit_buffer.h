// The offscreen bit buffer the rasterizer draws into: an offscreen world of the host's graphics
// layer made by the buffer, with its format, depth, row length and size. This header makes the
// direct-colour buffers (16, 24 and 32 bits); colour infos, indexed worlds, screen bits and
// sharing come with the fills issue.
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
    int32_t xOffset = 0;        // added to every x before addressing a row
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
    // Format, depth, row bytes, size, device seed and (8 bits and below) the shared colour info
    // from the world; false (and the bits freed) for a pixel size other than 1-32.
    bool InitFromGWorld();
    // True when the pixels are available; nested (as many UnlockBits restore the pixels' state).
    bool LockBits();
    void UnlockBits();
    bool BitsValid();
    // Releases the colour info and disposes of the world unless shared (a shared one gets its pixel
    // state back); the buffer holds one reference to its info.
    void FreeBits();
};

}  // namespace flash
