// The matrix wipes' shared pieces: the tile grid of a rectangle and the growable path the matrix and
// spiral wipes write (their outlines grow with the grid, far past the other wipes' fixed bounds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/core/types.h"

// The tile grid of a rectangle: C columns and R rows of tw × th (16.16) filling it, n tiles revealed.
struct WipeTileGrid {
    int64_t columns = 0, rows = 0;
    int64_t tileWidth = 0, tileHeight = 0;
    int64_t revealed = 0;
};

// The grid of a rectangle W × H (16.16) at progress p; false when the rectangle is too small for one
// tile (then nothing is drawn).
bool MakeWipeTileGrid(int64_t W, int64_t H, Fixed p, WipeTileGrid* grid);

struct WipePoint {
    int64_t x, y;
    bool operator==(const WipePoint&) const = default;
};
using WipeContour = std::vector<WipePoint>;

// Contours of on-curve points, written as the codec's big-endian path block only when the whole block
// fits (every point clamped to the 32-bit range).
class WipeGrowPath {
  public:
    std::vector<WipeContour> contours;
    size_t Bytes() const;
    size_t Write(uint8_t* path, size_t bytes) const;
};

// The signed area of a contour (positive when it runs clockwise on the screen, y downwards).
double WipeContourArea(const WipeContour& c);
// Turns a contour round when its area's sign is not the one asked for.
void WipeOrient(WipeContour* c, bool clockwise);

// Appends one spiral's contours (codes 310-317) for the rectangle l, t, r, b at progress p: for a region
// the rectangle and, running the other way round, the outline of the tiles still hidden; for the edge
// (fill type 1 or 2) that outline alone, framed closed (2) or, when it reaches the rectangle's sides,
// an open polyline (1).
void FillInSpiralWipe(WipeGrowPath* path, int32_t code, int32_t* fillType, int64_t l, int64_t t, int64_t r,
                      int64_t b, Fixed p);
