// The engine's span procedures: each draws one horizontal run of a transformed polygon, walking the
// source position along it, sampling the source and combining the sample with the destination by the
// operation of the operation word. Same-format transforms (32, 16, 8-bit indexed, 8-bit grey) have
// specialised members, chosen from two tables or directly; every other pair and operation takes the
// general procedure, which calls a per-pixel procedure for every pixel.
#pragma once

#include <cstdint>

#include "codecs/base/raw/transform/engine_records.h"

namespace raw {

struct QXSpanEntry {
    const char* name;  // null where the table holds no procedure
    QXSpanProc proc;
};

// 32-bit to 32-bit, indexed q * 8 + operation (q 0 nearest, 1 bilinear, 2 bicubic).
extern const QXSpanEntry spanOpProc32[24];
// 16-bit to 16-bit, indexed q * 2 + operation (copy and chroma key).
extern const QXSpanEntry spanOpProc16[4];
// The 8-bit members (same-format 8-bit indexed or grey, nearest): the byte itself (S) or through the
// conversion table (D), copy and chroma key.
extern const QXSpanEntry kQXSpan8Procs[4];
extern const QXSpanEntry kQXSpanGeneric;

// The general procedure: the span walk, calling setPixelProc(source pixel, destination pixel, params)
// for every pixel with uStart, vStart at its source position.
void QXSpan_Generic(QXSpanParams* params);

// Sets context->spanProc and params.coordBias for the pair and operation word (for the general procedure
// also ditherTable, pegTable and setPixelProc); false only for a format the engine does not draw. Reads
// params.convTable, which must already be set.
bool GetFXSpanProc(uint32_t srcFormat, uint32_t dstFormat, uint32_t opWord, FXPolygonContext* context);

// The name of a span procedure, or null for one that is not of the family.
const char* QXSpanProcName(QXSpanProc proc);

}  // namespace raw
