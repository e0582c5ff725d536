// The theme and the highlight colour. The theme's highlight colour ('hcol', six bytes: red, green,
// blue, 16 bits each, big-endian) comes from the user default "highlightColor": three components
// from 0 to 65535 (decimal or 0x hexadecimal) separated by commas or spaces, for example
// `--default highlightColor=0xB5B5,0xD5D5,0xFFFF`; when it is not set, or is anything else, light
// blue (kVYDefaultHighlightColor). The host's highlight colour, which drawing code reads with
// LMGetHiliteRGB, starts as the theme's and changes, for the whole process, with SetHighlightColor.
// Every call is safe from any thread; a collection belongs to one thread at a time.
#pragma once

#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"

inline constexpr char kVYHighlightColorKey[] = "highlightColor";
inline constexpr RGBColor kVYDefaultHighlightColor = {0xB5B5, 0xD5D5, 0xFFFF};
inline constexpr OSType kVYThemeHighlightColorTag = FourCC("hcol");

// Collections: items of bytes, each under a tag and an ID.
struct OpaqueCollection;
using Collection = OpaqueCollection*;

Collection NewCollection();  // null when memory runs out
void DisposeCollection(Collection c);  // null passes
// The item under tag and ID. With itemData null, only *itemSize is set. Otherwise *itemSize is the
// room at itemData on entry and the item's size on return; an item larger than the room gives
// kErrParam and writes nothing. kErrCollectionItemNotFound when there is no such item; kErrParam
// for a null collection or size.
VYStatus GetCollectionItem(Collection c, OSType tag, SInt32 id, Size* itemSize, void* itemData);

// Puts the current theme's items into the collection (replacing items of the same tag and ID):
// 'hcol' ID 0, the highlight colour. kErrParam for a null collection.
VYStatus GetTheme(Collection c);

// The highlight colour the theme gives now.
RGBColor VYThemeHighlightColor();

// Makes `colour` the host's highlight colour. `flags` is 0 (no other value is defined).
// kErrParam for a null colour.
VYStatus SetHighlightColor(const RGBColor* colour, UInt32 flags);
// The host's highlight colour: the last one set, else the theme's.
void LMGetHiliteRGB(RGBColor* colour);
// Forgets the colour SetHighlightColor set (for tests).
void VYResetHighlightColor();
