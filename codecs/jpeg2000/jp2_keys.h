// The JPEG 2000 components' settings from the host's access-key store: "jp2tilewidth",
// "jp2tileheight" and "jp2DiscardLevel", each a key of decimal text.
#pragma once

#include <cstdint>

#include "host/core/types.h"

inline constexpr char kJP2TileWidthKey[] = "jp2tilewidth";
inline constexpr char kJP2TileHeightKey[] = "jp2tileheight";
inline constexpr char kJP2DiscardLevelKey[] = "jp2DiscardLevel";

// Copies the data of the type's keys, in index order, into buffer as a counted string of at
// most bufferSize - 1 bytes (the last key wins). -1 when the type has no key, else the
// store's status.
VYStatus GetMediaKeyValue(StringPtr buffer, int32_t bufferSize, ConstStringPtr keyType);
// The number in the type's last key (keys 1 to 99, at most 127 bytes of each); -1 when the
// type has no key.
VYStatus MyGetMediaKeyValue(ConstStringPtr keyType, int32_t* number);

// A C string as the counted string the store takes (at most 255 bytes).
void JP2KeyName(const char* name, unsigned char (&out)[256]);
