// The vector path codec ('imdc'/'path'): an image decompressor on the image codec base whose compressed
// data is a VectorStream. Each frame's stream is walked and every 'path' atom drawn by the path renderer
// into the destination. Its private calls (0x100-0x111, host/interfaces/pathcodec_glue.h) measure, edit
// and draw paths for other components and build and read VectorStreams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/pathcodec_types.h"

inline constexpr OSType kVYPathCodecSubType = FourCC("path");
inline constexpr int32_t kVYPathCodecVersion = 0x0003001A;
inline constexpr SInt16 kVYPathCodecInfoID = -19100;
inline constexpr int kVYPathCodecSlots = 31;  // frames in flight at once
// Work buffers are never made larger than this; a path that would need more is not drawn.
inline constexpr uint64_t kVYPathWorkBufferLimit = uint64_t{256} << 20;
// Frame data arriving through a data-loading procedure is asked for in pieces of this size.
inline constexpr int32_t kVYPathDataPiece = 32768;

struct PathCodecGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    uint8_t remapLocked;
    uint8_t forceOpaque;  // the image description's depth is not 32: every colour opaque
    Handle remap;         // the inverse colour table for destinations of 8 bits or fewer
    Handle pixelTypes;    // 132 bytes: the destination pixel types offered, ended by 0
    uint8_t* workBuffers[kVYPathCodecSlots];
    Handle colorLists[kVYPathCodecSlots];
    Handle dataCopies[kVYPathCodecSlots];
    // Held while the remap table is refreshed or read: DrawBand may run on the video decode thread while
    // the next frame's BeginBand runs on the caller's.
    std::mutex* remapLock;
};

extern const ComponentRegistration kPathCodecRegistration;
VYStatus Curve_CDComponentDispatch(ComponentParameters* params, void* storage);

// --- The pieces the component is built from (tested directly) ---------------------------------------

// A work buffer able to draw the path with the fill type: `buffer` when its capacity (first word) is
// enough, else a new one (the old one freed with DisposePtr; one retry). Null for a path whose buffer
// would pass kVYPathWorkBufferLimit (the old buffer freed), or when both allocations fail.
uint8_t* DrawPathSetup(uint8_t* buffer, const uint8_t* path, size_t pathBytes, int32_t fillType);
// Whether a buffer for the path can be made within the limit (false for a malformed path).
bool DrawPathFits(const uint8_t* path, size_t pathBytes, int32_t fillType);
// The capacity DrawPathSetup gives a path (0 for a malformed one).
uint32_t DrawPathSetupCapacity(const uint8_t* path, size_t pathBytes, int32_t fillType);

// The colour word of an 'argb' atom's colour (alpha, red, green, blue) for a destination of
// `pixelSize` bits, its pixel value v from Color2Index on the current device.
uint32_t PathColorWord(uint32_t v, uint16_t alpha, int32_t pixelSize);
// Black repeated the same way (above 16 bits it stays single).
uint32_t PathDefaultColor(int32_t pixelSize);

// Counts the 'argb' atoms, sizes and fills the colour list (made when null), and gives the work buffer
// the capacity of the stream's largest path. A failed colour list allocation returns at once; a path whose
// buffer cannot be made records kErrMemFull and the walk goes on.
VYStatus WalkAndConvertToRenderable(const uint8_t* stream, size_t streamSize, uint8_t* workBuffer,
                                    Handle* colorList, int32_t pixelSize, uint8_t** outWorkBuffer,
                                    bool forceOpaque);
// Draws every 'path' atom of the band record's stream with the state the atoms before it set. Hit testing
// ignores colours, gradients, anti-aliasing and transfer modes. `inverseTable` is the remap table's
// contents (or null).
void WalkAndDrawAllPaths(const CurveBandRecord* band, const uint8_t* inverseTable, bool hitTesting);
