// The path drawing pipeline: DrawPath draws one path into a destination as a PathDrawRecord describes it
// (transformed by the record's matrix, pinned to the clip when it is not wholly inside, cut into edges and
// scan-converted, every span painted by the routine that suits the destination and the paint).
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/path/render/fill.h"
#include "host/interfaces/pathcodec_types.h"

// The work buffer (native): its capacity N, the edge list header, N edges, then the space shared in time
// by the stroker's two outline buffers and the stroked path, and later the edge pointer array.
struct PathWorkBufferHead {
    uint32_t capacity;
    EdgeListHeader header;
};
// Work buffers hold at most this many edges.
inline constexpr uint32_t kVYPathMaxCapacity = 1u << 22;

// The bytes of a work buffer of capacity N (0 above kVYPathMaxCapacity).
size_t PathWorkBufferBytes(uint32_t capacity);
// The capacity a path needs for a fill type: P = the points of all contours, at least 80; framed (fill
// types 0 to 2) 8 P above 80 points, else 16 P; filled 2 P above 80 points, else 4 P. 0 for a malformed
// path.
uint32_t PathDrawCapacity(const uint8_t* path, size_t pathBytes, int32_t fillType);
// Sets a buffer of PathWorkBufferBytes(capacity) bytes up for drawing.
void InitPathWorkBuffer(uint8_t* buffer, uint32_t capacity);
PathEdge* PathWorkEdges(uint8_t* buffer);
uint8_t* PathWorkShared(uint8_t* buffer);

// Draws the record's path. Nothing is drawn (and nothing reported) for a null path, a malformed one, a work
// buffer smaller than the path needs, no edges or empty bounds.
void DrawPath(const PathDrawRecord* record);
