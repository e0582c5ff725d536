// Queries over the display tree: bounding boxes in a parent's twips, a button's or edit text's
// bounds on the device (focus rectangles), the device bounds of a button's first record, and the
// first button or edit text placed from a character.
#pragma once

#include <cstdint>
#include <functional>

#include "flash/geom/geometry.h"

namespace flash {

class DisplayList;
struct SObject;
struct SCharacter;

// Each record of a button character (DefineButton, or DefineButton2 after its action offset), read
// within the character's data: f(states, the record's character or null, the record's matrix),
// until f answers false or a record runs past the data.
void ForEachButtonRecord(const SCharacter* ch, const std::function<bool(int, SCharacter*, const MATRIX&)>& f);

// The character's bounds (a morph's start bounds) under the object's matrix then m, with every
// child's box under the same combined matrix; an object without a character adds nothing.
void GetBoundingBox(const SObject* obj, const MATRIX* m, SRECT* out);
// The same from the identity: the box in the object's parent's twips.
void GetBoundingBox(const SObject* obj, SRECT* out);
// Below obj (drawn under t): the first button object placed from buttonId writes its first
// record's bounds (whatever the record's states) under the record's matrix then t, and sets
// *found (only when that record's character exists); children are searched while *found is 0.
void GetDevBounds(const SObject* obj, const MATRIX* t, uint16_t buttonId, SRECT* out, int* found);
// The object's bounds on the device (sub-pixels): its matrix, its ancestors' up to the display's
// root, then the camera; a button's hit-test records unioned, an edit text's character bounds;
// empty for anything else.
void CalcButtonBounds(const DisplayList* display, const SObject* obj, SRECT* out);
// Depth first, an object before its children: the first button or edit text placed from id.
SObject* FindObjectWithTag(SObject* obj, uint16_t id);

}  // namespace flash
