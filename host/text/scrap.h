// The scrap: one in-memory store of the process (there is no system clipboard), holding flavours of
// data by four-char type, such as 'TEXT' (text in the application's encoding), 'styl' (a style
// scrap: a 16-bit count of 20-byte elements, big-endian) and 'utxt' (UTF-16 text, host order).
// Data is copied in and out under the scrap's lock, so any thread may use it.
//
// ClearCurrentScrap empties the scrap and starts a new one; a reference to the scrap from before is
// no longer current, and every call made with it fails with kErrParam.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/types.h"

struct OpaqueScrapRef;
using ScrapRef = OpaqueScrapRef*;
using ScrapFlavorType = OSType;
using ScrapFlavorFlags = UInt32;

inline constexpr ScrapFlavorType kScrapFlavorTypeText = FourCC("TEXT");
inline constexpr ScrapFlavorType kScrapFlavorTypeTextStyle = FourCC("styl");
inline constexpr ScrapFlavorType kScrapFlavorTypeUnicode = FourCC("utxt");

VYStatus ClearCurrentScrap();
// A reference to the current scrap. kErrParam for a null pointer.
VYStatus GetCurrentScrap(ScrapRef* scrap);
// Copies `flavorSize` bytes in as the scrap's flavour of that type, replacing one put before.
// kErrParam for a reference that is not current, a negative size or null data with a size;
// kErrMemFull. The flags are kept and not used.
VYStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags flags, Size flavorSize,
                        const void* flavorData);
// The size of the flavour. kErrNoScrapFlavor when the scrap has none of that type.
VYStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount);
// Copies the flavour into destination: *byteCount is the room there on entry and the bytes copied
// on return (the first *byteCount bytes when the flavour is larger). kErrNoScrapFlavor when the
// scrap has none of that type; kErrParam for a reference that is not current, a null count or a
// null destination with room.
VYStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount, void* destination);
