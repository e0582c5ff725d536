// The animation codec's information record, its components' 'cdci' resource.
#pragma once

#include "codecs/image/animation/animation_format.h"
#include "codecs/image/common/still_frame.h"

// Built as a compile-time constant. The three flag sets share the same six depth flags; the
// compress flags alone add the temporal one, in step with the encoder's difference lines, which
// code a frame against the previous one.
inline constexpr auto kRLECodecInfo = StillCodecInfoRecord({
    .name = "Animation",
    .version = 3,
    .revision = 0x1F,
    .decompressFlags = kStillCodecDoes1 | kStillCodecDoes2 | kStillCodecDoes4 | kStillCodecDoes8 |
                       kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = kStillCodecDoes1 | kStillCodecDoes2 | kStillCodecDoes4 | kStillCodecDoes8 |
                     kStillCodecDoes16 | kStillCodecDoes32 | kStillCodecDoesTemporal,
    .formatFlags = kStillCodecDoes1 | kStillCodecDoes2 | kStillCodecDoes4 | kStillCodecDoes8 |
                   kStillCodecDoes16 | kStillCodecDoes32,
});
