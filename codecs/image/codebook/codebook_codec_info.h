// The codebook video codec's information record, the 'cdci' resource of both its components.
#pragma once

#include "codecs/image/common/still_frame.h"

inline constexpr auto kVQCodecInfo = StillCodecInfoRecord({
    .name = "Codebook",
    .version = 3,
    .revision = 0x1E,
    .decompressFlags = kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = kStillCodecDoes32 | kStillCodecDoesTemporal | kStillCodecDoesRateLimit,
    .formatFlags = kStillCodecDoes32,
});
