// Fill building and scan conversion: the transformed, clipped segments of a fill path become edge
// records (MakeCEdge), are prepared for stepping, sorted and linked, and are scan-converted row by row
// into spans under the even-odd or the winding rule (FillPathSetUp), the span ends smoothed when
// anti-aliasing is on.
//
// Coordinates are Fixed device pixels. Pixel k covers [k, k + 1); row r is sampled once, at its centre
// r + 0.5. Every edge carries its x with 0.5 added, so the high 16 bits of an edge's x are the first
// pixel whose centre lies strictly right of the edge. An edge is active on a row when its start lies
// strictly above the row's centre and its end at or below it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/path/render/spans.h"
#include "effects/path/render/transfer.h"
#include "host/core/geometry.h"
#include "host/core/types.h"

inline constexpr uint32_t kVYEdgeListAntiAlias = 0x800;
inline constexpr uint32_t kVYEdgeListWinding = 0x20;

// Destinations are addressed with 16-bit pixel positions: bounds are cut to this before any row.
inline constexpr int32_t kVYPathMaxPixel = 32767;

struct PathEdge;

// The head of the work buffer's edges, fields in order (native).
struct EdgeListHeader {
    uint32_t reserved;
    int16_t left, top, right, bottom;  // device bounds, whole pixels
    uint32_t flags;                    // kVYEdgeListAntiAlias, kVYEdgeListWinding
    int32_t fillType;                  // the effective fill type, 3 to 6
    int32_t edgeCount;
    uint32_t reserved2;
    PathEdge* firstEdge;  // the edges linked in sorted order
};

// One edge, fields in order (native). For a curve the scaled units are 16.4 values shifted left by
// twice the subdivision level.
struct PathEdge {
    PathEdge* next;
    int16_t direction;  // +1 running down, -1 up
    int16_t stepShift;  // curves: 12 - 2 x level
    Fixed startX, startY;
    Fixed controlX, controlY;  // a line: its lower end
    Fixed endX, endY;          // start y <= end y
    Fixed slope;               // dx/dy of the line, or of the curve's current step
    Fixed x;                   // at the current row's sample
    Fixed previousX;           // at the previous row's sample
    int32_t firstXStep, firstYStep;
    int32_t xStepIncrement, yStepIncrement;
    int32_t xAccumulator, yAccumulator;
    int32_t xStep, yStep;
    uint8_t isLine;
    // Ours: the forward-difference steps the curve has left, so that rounding never steps past its end.
    int32_t stepsLeft;
};

// The edge build's state: the slot for the next edge, the count, and a coordinate offset with its use
// flag. `capacity` bounds the build; an edge that finds no room sets `full` (a partial set of edges would
// fill with unbalanced windings, so the caller draws nothing).
struct EdgeBuildState {
    PathEdge* edges;
    int32_t capacity;
    int32_t count;
    FixedPoint offset;
    uint8_t useOffset;
    uint8_t full;
};

// Adds the edge of one segment: a line (two points in any vertical order) or a curve (start, control,
// end running down, and the direction of the segment before it was ordered). Returns 1 when an edge was
// added, 0 when none was (crossing no row centre, or a vertical line merged into the edge before it).
int32_t MakeCEdge(EdgeBuildState* state, const FixedPoint* points, bool isLine, int32_t direction);

// Prepares every edge for stepping: lines at their first row centre, curves as forward differences.
void PrepareEdges(PathEdge* edges, int32_t count);
// Steps a prepared curve edge's forward differences down to sample y (16.16) and sets its x there and
// its slope (that of the step reaching y).
void CurveXAtSample(PathEdge* edge, Fixed y);
// Sorts the edges by start y, then start x, then end x, into `order` (room for count pointers) and links
// them in that order from the header's first edge.
void SortAndLinkEdges(EdgeListHeader* header, PathEdge* edges, int32_t count, PathEdge** order);

// The span routine for a destination and its paint: pixel size, whether anti-aliasing is on, the
// anti-alias format, whether a transfer mode changes the paint, whether a gradient paints.
SpanRoutine SelectSpanRoutine(int32_t pixelSize, bool antiAlias, int32_t antiAliasFormat, bool transfer,
                              bool gradient);

// What the scan paints with and where.
struct FillTarget {
    FixedRect deviceBox;  // the transformed path bounds (for gradients)
    uint32_t color;
    const TransferModeRecord* transfer;  // prepared, or null
    int32_t gradientType;
    const uint8_t* gradientStops;  // a 'grad' atom's stops, or null
    size_t gradientStopBytes;
    Fixed angleOrRadius;
    int32_t centerX, centerY;  // whole pixels
    bool oddRowsOnly, evenRowsOnly;
    uint8_t* baseAddress;   // pixel (0, 0)
    int32_t clipLeftPixel;  // the clip's left side rounded
    int32_t rowBytes;
    int32_t pixelSize;                 // 1, 2, 4, 8, 16 or 32
    int32_t antiAliasFormat;           // 8, 16 or 32
    const uint8_t* inverseColorTable;  // the lookup bytes
    const ColorTable* colorTable;
};

// Scan-converts the header's linked edges into spans painted by the span routine. The header's bounds
// must lie inside the destination; rows outside them and span pixels outside them are not painted.
void FillPathSetUp(EdgeListHeader* header, const FillTarget* target);
