// The SMPTE wipe generator: the accepted wipe codes, the paths of the edge, shape and clock wipes, and
// DrawAWipe, which writes a wipe's path for a progress and a cell and draws it through the vector path
// codec ('imdc'/'path'). With fill type 1 a wipe gives only its moving edges (stroked as the border);
// with any other fill type the closed region the second source occupies.
//
// Every generator is given its path buffer's size and writes only inside it: a path that does not fit
// is not written (and so not drawn). Coordinates are 16.16; a point is formed in 64 bits and clamped to
// the 32-bit range, so cells of any size keep their points on the right side (the clip cuts them to the
// cell either way).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/component.h"

// The families of the accepted codes.
enum : int32_t {
    kVYWipeFamilyNone = 0,  // not an accepted code: draws nothing
    kVYWipeFamilyEdge = 1,
    kVYWipeFamilyShape = 2,
    kVYWipeFamilyClock = 3,
    kVYWipeFamilyMatrix = 4,
    kVYWipeFamilyRandom = 5,
};

// The family of a wipe code, kVYWipeFamilyNone for a code that is not accepted.
int32_t WipeCodeFamily(int32_t code);

// The intersection of the infinite lines through a (x0, y0, x1, y1) and b: 1 with the point stored, 0
// for parallel lines or a line whose two points are equal, 2 for the same line.
int32_t FixLineIntersect(const Fixed a[4], const Fixed b[4], FixedPoint* result);

// The generators: (cell left, top, right, bottom, code, fill type, progress, path buffer and its size).
// Each answers the path's size in bytes, or 0 when it wrote no path (a code it has no entry for, or a
// path larger than the buffer). A generator may change the fill type.
size_t FillInEdgeWipe(Fixed l, Fixed t, Fixed r, Fixed b, int32_t code, int32_t* fillType, Fixed p,
                      uint8_t* path, size_t pathBytes);
size_t FillInShapeWipe(Fixed l, Fixed t, Fixed r, Fixed b, int32_t code, int32_t* fillType, Fixed p,
                       uint8_t* path, size_t pathBytes);
size_t FillInClockWipe(Fixed l, Fixed t, Fixed r, Fixed b, int32_t code, int32_t* fillType, Fixed p,
                       uint8_t* path, size_t pathBytes);
// The matrix wipes (301-353, the spirals and split spirals among them); codes without a pattern write
// nothing. A spiral's or split spiral's edge may come back framed closed (fill type 2).
size_t FillInMatrixWipe(Fixed l, Fixed t, Fixed r, Fixed b, int32_t code, int32_t* fillType, Fixed p,
                        uint8_t* path, size_t pathBytes);

// The random choice of a code: the state advanced by the effects' rotate-and-XOR step, then an edge
// (family 501), shape (502), clock (503) or matrix wipe (504), or any of the 133 accepted codes.
int32_t RandomWipe(uint32_t* state, int32_t family);

// The most points a wipe's path can hold for a cell (the matrix wipes' outlines grow with their tile
// grid), and the path buffer bytes that holds any wipe for it (never below 12,000).
size_t WipeMaxPoints(const Rect* cell);
size_t WipePathBytesLimit(const Rect* cell);
// The path bytes that hold a wipe of at most `points` points (in at most eight contours).
size_t WipePathBytesFor(size_t points);
// A work buffer (CurveDrawPathSetup) large enough to draw any wipe of up to `points` points (and every
// shorter one) with the fill type; `*workBuffer` may hold one already (it is grown or kept).
VYStatus WipeWorkBufferSetup(ComponentInstance pathCodec, Ptr* workBuffer, size_t points, int32_t fillType);

// The path DrawAWipe draws for a code at a progress in a cell: the empty path at progress 0 (and at 1.0
// for the edges), the whole cell at 1.0, else the code's generator. Answers its size in bytes (0: nothing
// to draw). The random codes (409, 501-504) draw nothing here: DrawAWipe resolves them first.
size_t MakeWipePath(int32_t code, int32_t* fillType, Fixed progress, const Rect* cell, uint8_t* path,
                    size_t pathBytes);

// The clip DrawAWipe draws with: the cell (16.16), its left and right scaled by the matrix's first
// diagonal entry and its top and bottom by the second, cut to the destination bounds.
FixedRect WipeClip(const Rect* cell, const MatrixRecord* matrix, const Rect* bounds);

// Writes the wipe's path into the path buffer and draws it with CurveDrawPath on the path codec instance,
// into the destination the arguments describe (the work buffer comes from CurveDrawPathSetup). The seed
// is the random choice's state: codes 409 and 501-504 draw a fresh code from it on every call (strictly
// between progress 0 and 1.0; a null seed draws nothing). The last argument is the path buffer's size:
// nothing is written past it.
void DrawAWipe(uint32_t* seed, ComponentInstance pathCodec, Ptr workBuffer, int32_t code, int32_t fillType,
               Fixed penWidth, uint32_t pixelValue, uint8_t antiAlias, Fixed progress, const Rect* cell,
               uint8_t oddRowsOnly, uint8_t evenRowsOnly, uint8_t* baseAddress, const Rect* bounds,
               const MatrixRecord* matrix, int32_t rowBytes, int32_t pixelSize, int32_t antiAliasFormat,
               const ColorTable* colorTable, const uint8_t* inverseColorTable, uint8_t* pathBuffer,
               size_t pathBufferBytes);
