// Image descriptions: the sample description of video, kept in a handle in its stored (big-endian) form.
//
// Layout: an 86-byte fixed part (offsets below); then, when the colour-table ID is 0 and the depth is 1-8
// or 33-40, an inline colour table (seed 4 bytes, flags 2, size-minus-one 2, then 8 bytes per entry:
// value, red, green, blue); then extension atoms (32-bit size counting the 8-byte header, four-char type,
// data) up to the description's declared size. Bytes of the handle past the declared size are not part of
// the description.
//
// Every call checks the stored form before it reads it: a declared size below 86 or past the handle, an
// inline table that does not fit, or an extension whose size is below 8 or runs past the declared size
// make the description malformed, and the call answers kErrParam without reading outside the handle.
// A tail of fewer than 8 bytes after the last extension is ignored (some writers end with a 32-bit 0).
#pragma once

#include <cstddef>

#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

// Offsets of the fixed part.
inline constexpr size_t kIDSize = 0;
inline constexpr size_t kIDCodecType = 4;
inline constexpr size_t kIDReserved1 = 8;
inline constexpr size_t kIDReserved2 = 12;
inline constexpr size_t kIDDataRefIndex = 14;
inline constexpr size_t kIDVersion = 16;
inline constexpr size_t kIDRevisionLevel = 18;
inline constexpr size_t kIDVendor = 20;
inline constexpr size_t kIDTemporalQuality = 24;
inline constexpr size_t kIDSpatialQuality = 28;
inline constexpr size_t kIDWidth = 32;
inline constexpr size_t kIDHeight = 34;
inline constexpr size_t kIDHRes = 36;
inline constexpr size_t kIDVRes = 40;
inline constexpr size_t kIDDataSize = 44;
inline constexpr size_t kIDFrameCount = 48;
inline constexpr size_t kIDName = 50;  // Str31
inline constexpr size_t kIDDepth = 82;
inline constexpr size_t kIDClutID = 84;
inline constexpr size_t kImageDescriptionFixedSize = 86;

// The fixed part, read out (our own native copy of the stored fields).
struct ImageDescriptionFields {
    int32_t idSize;
    CodecType cType;
    int16_t dataRefIndex;
    int16_t version;
    int16_t revisionLevel;
    OSType vendor;
    CodecQ temporalQuality;
    CodecQ spatialQuality;
    int16_t width;
    int16_t height;
    Fixed hRes;
    Fixed vRes;
    int32_t dataSize;
    int16_t frameCount;
    Str31 name;
    int16_t depth;
    int16_t clutID;
};

// Checks the stored form; kErrParam when malformed (see above).
VYStatus ImageDescriptionValidate(ImageDescriptionHandle desc);
// Reads the fixed part of a well-formed description.
VYStatus GetImageDescriptionFields(ImageDescriptionHandle desc, ImageDescriptionFields* fields);
// A new 86-byte description (the caller disposes it): the fields given, idSize 86, clutID as given.
VYStatus NewImageDescription(const ImageDescriptionFields& fields, ImageDescriptionHandle* desc);

// The image's rectangle on the coordinate plane. Its width and height are unsigned 16-bit counts (a side of
// 32768 to 65535 pixels is stored as the negative value of those bits); a side of at most 32767 starts at
// 0, a longer one at -32768, so that every side fits the plane's 65536 coordinates.
Rect VYImageDescriptionBounds(const ImageDescriptionFields& fields);

// Extensions. idType 0 means any type; index counts from 1 among the matching extensions.
// GetImageDescriptionExtension copies the data (without the atom header) into a new handle the caller
// disposes; kErrAtomNotFound when there is no such extension.
VYStatus GetImageDescriptionExtension(ImageDescriptionHandle desc, Handle* extension, OSType idType, long index);
// Appends the extension's bytes as an atom of that type (after the last atom, before a tail too short
// for one, such as the 32-bit zero older writers end the list with) and updates the declared size.
VYStatus AddImageDescriptionExtension(ImageDescriptionHandle desc, Handle extension, OSType idType);
VYStatus RemoveImageDescriptionExtension(ImageDescriptionHandle desc, OSType idType, long index);
VYStatus CountImageDescriptionExtensionType(ImageDescriptionHandle desc, OSType idType, long* count);
// The first extension type after *idType in description order (0: the first of all); 0 when none follows.
VYStatus GetNextImageDescriptionExtensionType(ImageDescriptionHandle desc, OSType* idType);

// The description's colour table in a new handle the caller disposes with DisposeCTable: its inline table
// when it has one, else the standard table of its colour-table ID or, failing that, of its depth (seeded
// with that ID). A depth without colour tables (16, 24, 32, a codec's format) gives an empty table.
VYStatus GetImageDescriptionCTable(ImageDescriptionHandle desc, CTabHandle* ctable);
// Stores ctable as the inline table (colour-table ID 0), or with a null ctable removes the inline table
// (ID -1). kErrParam for a depth that has no colour table or a table of more than 256 entries.
VYStatus SetImageDescriptionCTable(ImageDescriptionHandle desc, CTabHandle ctable);

// A new 86-byte description (the caller disposes it) of an effect drawn by the effect component of
// effectType: that type as its codec, 32-bit pixels, 72 dpi, one frame, no colour table; the caller
// sets its size. kErrParam for a null result.
VYStatus ICMMakeImageDescriptionForEffect(OSType effectType, ImageDescriptionHandle* desc);
