// Options the JFIF and TIFF exporters share: the thumbnail fitted into a box, and the metadata user-data
// lists they own (a copy kept, appended to the caller's list, flattened into a settings atom and read back).
#pragma once

#include "host/atoms/atom_container.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"

// The thumbnail side when neither side of the box is given.
inline constexpr SInt32 kVYExporterThumbnailDefaultSide = 160;
inline constexpr OSType kVYSettingsMetaDataAtom = 0x6D657461;  // 'meta'

// The size of the thumbnail of an image of width x height in a box (a side of 0 or less takes the other;
// both: 160 x 160): the image's own size when it fits, else scaled by the tighter side in integer
// arithmetic. -50 for an image without width or height. The products are taken in 64 bits.
VYStatus VYExporterFitThumbnail(SInt32 width, SInt32 height, SInt32 boxWidth, SInt32 boxHeight, SInt32* outWidth,
                                SInt32* outHeight);

// A new copy of a list in *copy (null for a null list).
VYStatus VYExporterCopyUserData(UserData from, UserData* copy);
// Every item of `from` appended to `to`, type by type in the list's type order, within a type by index
// from 1. -50 for a null `to`; nothing for a null `from`.
VYStatus VYExporterAppendUserData(UserData from, UserData to);
// The list flattened into a new handle, the caller's.
VYStatus VYExporterFlattenUserData(UserData list, Handle* flat);
// Restoring a 'meta' option atom (under 'vide'): when there is one and it reads as a list, *list is replaced
// by it (the old one disposed); when it cannot be read the old list is kept. Returns whether it replaced.
bool VYExporterRestoreUserData(VYAtomContainer settings, UserData* list);
