// The skin media handler ('mhlr' 'skin'): the handler of skin tracks, whose samples hold the
// pieces of a window skin that a player reads back by a four-char selector. It draws nothing and
// needs no idle time. Per media it keeps a small index, the skin info record, from each selector
// to the media time of the newest sample holding that selector's data; it adds such samples
// (MediaSetPublicInfo) and reads them back (MediaGetPublicInfo). Everything else is passed to the
// generic base media handler ('mhlr' 'gnrc') it stands on.
//
// The skin info record is the media information the movie stores with the media (big-endian):
//   0  size word: 24, the size the record had when made with one entry (not rewritten later)
//   4  'skin'
//   8  reserved, 0
//  12  entry count (signed)
//  16  8 bytes per entry: the selector (the sample description's data format), the media time
// A stored record is read only as far as its bytes go: min(count, (size - 16) / 8) entries, and a
// handle shorter than 16 bytes holds none.
#pragma once

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/memory/memory.h"

namespace misc {

inline constexpr OSType kVYSkinMediaType = FourCC("skin");
inline constexpr UInt32 kVYSkinMediaHandlerVersion = 0x0004000B;
inline constexpr SInt16 kVYSkinMediaStringListID = -19144;

// The skin info record's layout.
inline constexpr size_t kVYSkinInfoHeaderSize = 16;
inline constexpr size_t kVYSkinInfoEntrySize = 8;
inline constexpr size_t kVYSkinInfoCountOffset = 12;
inline constexpr UInt32 kVYSkinInfoCreatedSize = 24;

// Capability of the generic base: the handler needs no idle time.
inline constexpr UInt32 kVYSkinNoIdleCapability = 0x20;

// One index entry of a skin info record.
struct SkinInfoEntry {
    OSType selector;
    TimeValue mediaTime;
};

// The entries a skin info record holds, read no further than its bytes (none for a null handle or
// one shorter than the header; a negative count reads as none).
inline SInt32 SkinInfoUsableEntries(Handle info) {
    if (!info || !*info) return 0;
    const Size size = GetHandleSize(info);
    if (size < static_cast<Size>(kVYSkinInfoHeaderSize)) return 0;
    const auto count = static_cast<SInt32>(LoadBE32(*info + kVYSkinInfoCountOffset));
    if (count <= 0) return 0;
    const Size room = (size - static_cast<Size>(kVYSkinInfoHeaderSize)) / static_cast<Size>(kVYSkinInfoEntrySize);
    return count < room ? count : static_cast<SInt32>(room);
}

// Entry i (0-based, below SkinInfoUsableEntries).
inline SkinInfoEntry SkinInfoEntryAt(Handle info, SInt32 i) {
    const auto* p = reinterpret_cast<const UInt8*>(*info) + kVYSkinInfoHeaderSize +
                    static_cast<size_t>(i) * kVYSkinInfoEntrySize;
    return {LoadBE32(p), static_cast<TimeValue>(LoadBE32(p + 4))};
}

}  // namespace misc

extern const ComponentRegistration kSkinMediaHandlerRegistration;
VYStatus SkinMediaComponentDispatch(ComponentParameters* params, void* storage);
