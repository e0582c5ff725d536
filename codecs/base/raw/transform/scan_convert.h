// Scan conversion of the projective engine: the edges of one or more polygons are sorted, the ones that
// cross the current scanline kept in an active list, paired by polygon, and each pair handed a band of
// scanlines in which no edge starts or ends. A trapezoid filler steps the pair down the band and, per
// scanline, sets up the span (first pixel, pixel count, the homogeneous interpolants at the first pixel
// centre, the dither phase) and calls the polygon's span procedure.
//
// Pixels drawn on a scanline are those whose centres lie between the two edges, both ends included; a
// scanline centre exactly at a polygon's top is drawn, one exactly at its bottom is not.
//
// Nothing is allocated; the edges are linked and advanced in place.
#pragma once

#include <cstdint>

#include "codecs/base/raw/transform/engine_records.h"

namespace raw {

// Fills lines scanlines from y between a left and a right edge of polygon, advancing both edges.
using FXTrapezoidProc = void (*)(FXEdge* left, FXEdge* right, int32_t y, int32_t lines,
                                 FXPolygonContext* polygon);

// Scan-converts n edges (n >= 2). With no filler the pairs are filled line by line (the span procedure
// is called after both edges have advanced, and the dither phase is left alone). An active edge that
// finds no partner of its polygon ends the scan, leaving what was drawn.
void FXScanMultiPolygon(int32_t n, FXEdge* edges, FXTrapezoidProc filler);

void FXTrapezoid_LightningProjective(FXEdge* left, FXEdge* right, int32_t y, int32_t lines,
                                     FXPolygonContext* polygon);

// As the plain filler, but each span is drawn into the clip record's scratch buffer (kept at the
// destination's alignment modulo 8; first filled from the destination when copyDestinationFirst is set)
// and copied to the destination where the mask's bit is set. Pixels outside the mask's bounds are not
// drawn. The scratch must hold the widest span plus 14 bytes.
void FXTrapezoidClipped_LightningProjective(FXEdge* left, FXEdge* right, int32_t y, int32_t lines,
                                            FXPolygonContext* polygon);

}  // namespace raw
