// Blitter components ('blit'): their subtypes, version and constants. Their calls are in
// blitter_glue.h (the four every blitter answers) and each blitter's own glue header.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"

inline constexpr OSType kVYBlitterType = FourCC("blit");
inline constexpr OSType kVYChromaBlitterSubType = FourCC("ckey");  // key colour
inline constexpr OSType kVYBlendBlitterSubType = FourCC("blnd");   // blend by one value
inline constexpr OSType kVYMaskBlitterSubType = FourCC("mask");    // 1-bit mask
inline constexpr OSType kVYMatteBlitterSubType = FourCC("matt");   // 8-bit grey matte

inline constexpr UInt32 kVYBlitterVersion = 0x00010012;

// The blitters' source indexes.
inline constexpr SInt32 kVYBlitterSourceA = 0;
inline constexpr SInt32 kVYBlitterSourceB = 1;
inline constexpr SInt32 kVYBlitterMatteSource = 2;  // the matte blitter only
// SetSource with an index the blitter does not have.
inline constexpr VYStatus kErrBlitterBadSourceIndex = -1;

// The bytes of a blitter's list of offered destination formats (ended by 0).
inline constexpr Size kVYBlitterPixelTypeListBytes = 132;

// Update flag of the host's remap table that asks for its dither matrix (the blend blitter's
// 16-bit mixes).
inline constexpr SInt32 kVYBlendBlitterRemapFlags = 16384;
