// The graphics codec's information record, which each of its components fetches once from its own 'cdci'
// resource and keeps, purgeable, in the component's reference constant for all its instances.
#pragma once

#include <array>
#include <mutex>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/graphics/graphics_format.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr auto kSMCCodecInfo = StillCodecInfoRecord({
    .name = "Graphics",
    .version = 3,
    .revision = 0x1E,
    .decompressFlags = kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = kStillCodecDoes8 | kStillCodecDoesTemporal,
    .formatFlags = kStillCodecDoes8,
});

// The component's kept copy under `lock` (one per component: its instances may ask on any thread): a copy
// purged since is disposed and fetched again. kErrParam without a record; the fetch's status on failure.
VYStatus SMCGetCodecInfo(ComponentInstance self, std::mutex& lock, CodecInfo* info);
// At the component's last Close: the kept copy is disposed.
void SMCReleaseCodecInfo(ComponentInstance self, std::mutex& lock);
