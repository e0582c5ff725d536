// The codebook video frame reader and its drawing: each codebook chunk is expanded once into the
// destination's own pixels, laid out as ready-made tiles in the strip's slot (codebook_expand.cpp), and
// each strip is then painted by copying tiles, four V4 tiles or one V1 tile per 4x4 block, at the image's
// size, doubled or halved (codebook_draw.cpp).
//
// Destinations: 8 (indexed, dithered through the remap table's cell form), 40 (8-bit grey, index 0 white),
// 16 (big-endian 5-5-5, truncated and biased-up components in a checkerboard), 32 (ARGB, alpha 255) and
// the packed 4:2:2 formats 'yuvs', 'yuvu' and '2vuy' (the image's size only; all three carry the same
// video-range BT.601 picture, 'yuvu' with signed chroma). Indexed codebook entries are looked up in the
// remap table's colour-table form.
//
// Bad data never fails a frame: the reader stops where it finds it and leaves what it painted. It reads
// nothing past the frame's end (the data size, else the frame's own size field, and never past the buffer
// when its size is known) and no chunk past its strip.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"

enum class VQScale : UInt8 { kNormal = 0, kDouble = 1, kHalf = 2 };

// The 1280 bytes of YUV tables: Cbs, Crs (signed chroma, full range), Lv, Cbv, Crv (video range).
inline constexpr size_t kVQYUVTableBytes = 1280;
void VQBuildYUVTables(UInt8 tables[kVQYUVTableBytes]);

// What one frame is drawn with.
struct VQDrawTarget {
    UInt8* base = nullptr;  // the band's first pixel
    int32_t rowBytes = 0;
    OSType format = 0;       // 8, 16, 32, 40, 'yuvs', 'yuvu', '2vuy'
    int32_t dataSize = 0;    // bytes of the frame the caller knows; 0: the frame's own size field says
    int32_t bufferSize = 0;  // bytes that may be read at the frame's start when known, else 0
    int16_t bandWidth = 0;   // pixels, the image's extension included
    int16_t bandHeight = 0;
    VQScale scale = VQScale::kNormal;
    UInt8* slots[3] = {};                // three 8192-byte strip slots
    const UInt8* remapData = nullptr;    // the remap table's entries (past its 12-byte header), or none
    size_t remapBytes = 0;
    const UInt8* yuvTables = nullptr;    // for the YUV destinations
    // 4-byte entries (no chroma) are four grey levels, drawn as colour entries of no chroma; otherwise
    // they are indices into the description's colour table.
    bool greyEntries = false;
};

// How a frame went: drawn as far as its strips went, stopped early on bad data (what was painted stays),
// or refused (frame flags above 1: nothing painted).
enum class VQOutcome { kDrawn, kStopped, kRefused };

VQOutcome VQDecompressRGB(const UInt8* frame, const VQDrawTarget& target);

// Expands one codebook chunk (at `chunk`, its header included, `size` bytes) into the slot's V4 or V1
// codebook. False when it cannot be drawn into this destination (an indexed chunk into a YUV format, or no
// remap data of the form it needs): the reader then stops. With `greyEntries` a chunk of 4-byte entries
// is grey and drawn as colour.
bool ExpandCodeBook(const UInt8* chunk, uint32_t size, UInt8* slot, const VQDrawTarget& target);

// Bytes one expanded entry takes for a destination, scale, codebook and kind of entry.
int VQExpandedEntryBytes(OSType format, VQScale scale, bool v4, bool indexed);
// Bytes a destination pixel takes (0 for a format the reader does not draw).
int VQBytesPerPixel(OSType format);
bool VQIsYUVFormat(OSType format);
