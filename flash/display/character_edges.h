// The edge builders of the display list, by character kind: each turns a character, drawn under
// a matrix (stage twips to raster sub-pixels) and a colour transform, into rasterizer edges from
// the list's edge pool and fill colours from its colour pool. The shape, morph, text and edit-text
// readers install theirs; a kind without a builder draws nothing (and is hit by nothing).
#pragma once

#include <cstdint>

#include "flash/geom/geometry.h"
#include "flash/raster/color_transform.h"

namespace flash {

class DisplayList;
struct SObject;
struct SCharacter;
struct REdge;
struct RColor;

constexpr int kVYCharacterKinds = 128;

// Pushes the edges on *edges and the colours (set up on the list's raster, linked through next)
// on *colors; answers the number of colours made (0: nothing to draw).
using CharacterEdgesProc = int (*)(DisplayList* display, SCharacter* character, int ratio, const MATRIX* m,
                                   const ColorTransform* cx, REdge** edges, RColor** colors);

// Installs (or, with null, removes) the builder of a kind (0..127); any thread, once before use.
void SetCharacterEdges(int kind, CharacterEdgesProc proc);
CharacterEdgesProc GetCharacterEdges(int kind);

// obj's character through its kind's builder.
int BuildEdges(DisplayList* display, SObject* obj, const MATRIX* m, const ColorTransform* cx, REdge** edges,
               RColor** colors);

}  // namespace flash
