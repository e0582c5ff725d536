// Entries of the projective engine beside FEQTransformImage, which no path of the raw codec takes: the
// pixel-map and offscreen-world forms of one transform, the form that takes a host matrix record, and
// the textured-polygon forms, which fill several transformed source polygons (each with its own source
// and matrix) into one destination in a single scan: once (FEQTransferPolygons) or frame after frame
// with a block that grows to each frame's needs (the polyhedral environment).
//
// Formats are the pixel maps' pixel formats (8, 16, 24, 32, 40); rectangles are in each pixel map's own
// coordinates (its bounds). Bit 7 of the polygon forms' operation word fills each pair of edges line by
// line instead of in bands (the dither phase is then not stepped).
#pragma once

#include <cstdint>

#include "codecs/base/raw/transform/engine_records.h"
#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"

namespace raw {

inline constexpr uint32_t kFXOpWordLineByLine = 0x80;

// FEQTransformImage between two pixel maps: the destination's colour table comes from its pixel map.
VYStatus FEQTransferImagePM(const PixMap* src, const Rect* srcRect, PixMap* dst, const Rect* dstRect,
                         uint32_t opWord, const float matrix[9], const PixMap* mask, const uint8_t* convTable,
                         uint8_t* scratch);
// The same entry under its other name.
VYStatus FEQTransferImageAlpha(const PixMap* src, const Rect* srcRect, PixMap* dst, const Rect* dstRect,
                            uint32_t opWord, const float matrix[9], const PixMap* mask,
                            const uint8_t* convTable, uint8_t* scratch);
// The whole port of one offscreen world into the port of another; no colour table, mask or tables.
VYStatus FEQTransferImageGW(GWorldPtr src, GWorldPtr dst, uint32_t opWord, const float matrix[9]);
// A host matrix (16.16, the last column 2.30) that maps pixel edges: turned into the engine's matrix on
// pixel centres, moved by half a pixel before and after.
VYStatus FEXTransformImage(const PixMap* src, const Rect* srcRect, PixMap* dst, const Rect* dstRect,
                        const MatrixRecord* matrix, uint32_t opWord, const PixMap* mask,
                        const uint8_t* convTable, uint8_t* scratch);

// One textured polygon: its source, the source rectangle, the matrix, and optionally a polygon of its
// own in source coordinates (pointCount pairs of x, y; none for the rectangle's corner centres).
struct FEQPolygon {
    const PixMap* src;
    Rect srcRect;
    float matrix[9];
    const uint8_t* convTable;
    int32_t pointCount;
    const double* points;
};

// The most polygons one call or frame fills.
inline constexpr int32_t kFEQMaxPolygons = 4096;

// Fills count polygons into dst clipped to dstRect in one scan. 0 when something was drawn, -8976 when
// no polygon covers a scanline, -50 for a format the engine does not draw (nothing drawn then), -108 when
// the polygons' records cannot be allocated (or count exceeds kFEQMaxPolygons).
VYStatus FEQTransferPolygons(int32_t count, const FEQPolygon* polygons, PixMap* dst, const Rect* dstRect,
                          uint32_t opWord);

// The polyhedral environment: set up once for a destination, then per frame begin (the block grows to
// the frame's faces and is locked), render the faces, end (unlocked); torn down at the end.
struct FEQPolyhedralEnvironment {
    PixMap* dst;
    Rect dstRect;
    uint32_t opWord;
    Handle block;       // the faces' records of the current frame
    int32_t faceCount;  // faces the current frame has room for; -1 outside a frame
};

VYStatus FEQSetupPolyhedralEnvironment(FEQPolyhedralEnvironment** env, PixMap* dst, const Rect* dstRect,
                                    uint32_t opWord);
VYStatus FEQBeginFramePolyhedralEnvironment(FEQPolyhedralEnvironment* env, int32_t faceCount);
// Fills up to the frame's face count; results as FEQTransferPolygons.
VYStatus FEQRenderFramePolyhedralEnvironment(FEQPolyhedralEnvironment* env, int32_t count,
                                          const FEQPolygon* faces);
VYStatus FEQEndFramePolyhedralEnvironment(FEQPolyhedralEnvironment* env);
void FEQTearDownPolyhedralEnvironment(FEQPolyhedralEnvironment* env);  // null passes

}  // namespace raw
