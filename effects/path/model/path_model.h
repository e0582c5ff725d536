// The path format of the vector path codec, its editing and its two walks.
//
// A path is a big-endian block (a handle, or bytes inside a VectorStream atom); every value is 32 bits:
//   contour count (unsigned), then for each contour directly after the one before:
//     point count n (unsigned, at most kVYPathMaxPoints),
//     ceil(n / 32) control words: point i's bit is bit (31 - i % 32) of word i / 32 (the most significant
//       bit first, BitTst numbering); set marks an off-curve (control) point, clear an on-curve one,
//     n points, x then y, as Fixed.
// A contour takes 4 + 4 * ceil(n / 32) + 8 * n bytes. The segment walk also takes, when its caller says
// so, contours without control words (the count followed by the points, all on-curve). An empty path is
// one contour of no points: 8 bytes.
//
// Curves are quadratic: an off-curve point between two on-curve points is the control point of the curve
// from the first to the second; two off-curve points in a row imply an on-curve point at their midpoint.
//
// Paths arrive from movie samples and from other components, so nothing here trusts a count: every
// contour is checked to lie inside the block it claims to be in before anything of it is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/geometry.h"
#include "host/core/types.h"

inline constexpr uint32_t kVYPathMaxPoints = 1u << 24;  // larger point counts are refused as malformed

// The implied on-curve point between a and b, per coordinate: floor((a + b) / 2) without overflow.
inline Fixed PathMidpoint(Fixed a, Fixed b) {
    return (a >> 1) + (b >> 1) + (a & b & 1);
}

// Bytes of a contour of n points (with its control words, or without them).
inline uint64_t PathContourBytes(uint64_t n, bool hasControlBits = true) {
    return 4 + (hasControlBits ? 4 * ((n + 31) / 32) : 0) + 8 * n;
}

// Where one contour's parts lie inside its block.
struct PathContourSpan {
    const uint8_t* start;         // the point count
    const uint8_t* controlWords;  // null without control words
    const uint8_t* points;
    const uint8_t* next;  // just after the contour
    uint32_t pointCount;
};

// The contour at `contour` when its count, control words and points all lie before `end` and its point
// count is at most kVYPathMaxPoints; false otherwise.
bool PathContourAt(const uint8_t* contour, const uint8_t* end, bool hasControlBits, PathContourSpan* span);
// Contour `index` of the path block (count word first) of `size` bytes, reached by checking every contour
// before it; false for a null block, an index not below the contour count or a contour that does not fit.
bool PathFindContour(const uint8_t* path, size_t size, uint32_t index, PathContourSpan* span);
// True when the whole path block is well formed: its contour count and every contour lie inside it.
bool PathIsWellFormed(const uint8_t* path, size_t size);

// --- Editing (each also a codec call) --------------------------------------------------------------------

// A new empty path (one contour of no points), or null with the memory error.
Handle NewPath();
// The point count of a contour; 0 for a null or malformed path, or a contour index not below the count.
uint32_t CountPointsInPath(Handle path, int32_t contourIndex);
// Reads one point and whether it is on the curve (either output may be null). kErrParam, writing
// nothing, for a null or malformed path, a contour index not below the count or a point index not below
// the contour's point count.
VYStatus GetPathPoint(Handle path, int32_t contourIndex, int32_t pointIndex, FixedPoint* point, Boolean* onCurve);
// Stores the point (when one is given) and sets or clears its control bit. kErrParam as GetPathPoint.
VYStatus Curve_CDSetPathPoint(Handle path, int32_t contourIndex, int32_t pointIndex, const FixedPoint* point,
                              Boolean onCurve);
// Inserts a point before pointIndex (the point count appends). A contour index not below the count, a
// point index above the point count, a full contour or a malformed path give kErrParam; a failed resize
// its memory error; the path is unchanged then. The handle may move.
VYStatus InsertPointIntoPath(const FixedPoint* point, Handle path, int32_t contourIndex, int32_t pointIndex,
                             Boolean onCurve);

// Copies `count` bits between arrays of big-endian 32-bit words, bit 0 the most significant bit of the
// first word (BitTst numbering). The offsets may be any size; the runs may overlap (the copy runs
// backwards when the destination lies after the source within the run). Only the bytes holding bits of
// the two runs are read or written. An empty run or equal positions do nothing.
void MoveBits(const void* source, uint64_t sourceBit, void* destination, uint64_t destinationBit, uint64_t count);

// --- The segment walk ------------------------------------------------------------------------------------

// One contour's walk into lines and quadratic curves. The renderer reads the point and flag fields.
struct PathWalkState {
    Fixed startX, startY;        // the current segment's start
    Fixed pointX, pointY;        // the line's end, or the curve's control point
    Fixed curveEndX, curveEndY;  // the curve's end
    Fixed firstX, firstY;        // where the walk began (the closing segment returns there)
    const uint8_t* nextControlWord;
    const uint8_t* nextPoint;
    uint32_t controlWord;  // the next point's bit moved to the top
    int32_t bitsLeft;      // bits left in controlWord
    int32_t pointsLeft;
    uint8_t isCurve;
    uint8_t done;
    uint8_t startImplied;    // the segment starts at an implied midpoint
    uint8_t endImplied;      // the curve ends at an implied midpoint
    uint8_t hasControlBits;
    uint8_t closed;          // add the closing line
    uint8_t closedByPoints;  // no closing line needed: the last point is off-curve or the walk began there
    uint8_t firstImplied;    // the walk began at an implied midpoint
};

// Sets up the walk of the contour at `contour` and returns the address just after it. A contour that does
// not lie wholly before `end` (or claims more than kVYPathMaxPoints points) gives no segment and returns
// null; so does a null contour. Contours of 0 or 1 points give no segment.
const uint8_t* PathWalkSetup(const uint8_t* contour, const uint8_t* end, bool hasControlBits, bool closed,
                             PathWalkState* state);
// 1 with the next segment in the state, 0 when the contour is done.
int32_t PathWalkStep(PathWalkState* state);

// --- The callback walk -----------------------------------------------------------------------------------

// A callback of PathWalker: moveto gets the start point, lineto the end point, curveto the start, control
// and end points in that order. 0 goes on; anything else ends the walk with that value.
using PathWalkerProc = int32_t (*)(const FixedPoint* points, void* context);

// Walks every contour of the path block (with control words) through the callbacks. Returns 0, or the
// first non-zero value a callback returned. The closepath callback is accepted and never called. A
// malformed path makes no call at all.
int32_t PathWalker(const uint8_t* path, size_t size, PathWalkerProc moveto, PathWalkerProc lineto,
                   PathWalkerProc curveto, PathWalkerProc closepath, void* context);
