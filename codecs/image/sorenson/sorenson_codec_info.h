// The Sorenson Video components' codec types, versions, resource IDs and codec information records.
#pragma once

#include "codecs/image/common/still_frame.h"
#include "host/core/fourcc.h"

inline constexpr OSType kSVQ1CodecType = FourCC("SVQ1");
inline constexpr OSType kSVQ3CodecType = FourCC("SVQ3");

// The high 16 bits are the version and the low 16 the revision of the matching record below:
// 0x00031E06 gives version 3, revision 0x1E06. Both places have to change together.
inline constexpr uint32_t kSV2DecoVersion = 0x00020021;
inline constexpr uint32_t kSV3DecoVersion = 0x00031E06;
inline constexpr uint32_t kSVCVersion = 0x00020020;
inline constexpr uint32_t kSMCVersion = 0x00030305;

// Each component has its own ID, so a decompressor and a compressor of one format keep separate
// records: SVC_Open loads -18934, the SVQ1 compressor's.
inline constexpr SInt16 kSV2DecoCodecInfoID = -18933;
inline constexpr SInt16 kSV3DecoCodecInfoID = -18195;
inline constexpr SInt16 kSVCCodecInfoID = -18934;
inline constexpr SInt16 kSMCCodecInfoID = -18194;

inline constexpr auto kSVQ1DecompressorInfo = StillCodecInfoRecord({
    .name = "Sorenson Video",
    .version = 2,
    .revision = 0x21,
    .decompressFlags = kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = kStillCodecDoes32,
    .formatFlags = kStillCodecDoes32,
});
inline constexpr auto kSVQ3DecompressorInfo = StillCodecInfoRecord({
    .name = "Sorenson Video 3",
    .version = 3,
    .revision = 0x1E06,
    .decompressFlags = kStillCodecDoes32,
    .compressFlags = kStillCodecDoes32,
    .formatFlags = kStillCodecDoes32,
});
// It shares its name with the SVQ1 decompressor's record but differs in revision, 0x20 against
// 0x21, and its compressFlags add 16-bit, temporal and rate-limit support.
inline constexpr auto kSVQ1CompressorInfo = StillCodecInfoRecord({
    .name = "Sorenson Video",
    .version = 2,
    .revision = 0x20,
    .decompressFlags = kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = kStillCodecDoes16 | kStillCodecDoes32 | kStillCodecDoesTemporal | kStillCodecDoesRateLimit,
    .formatFlags = kStillCodecDoes32,
});
inline constexpr auto kSVQ3CompressorInfo = StillCodecInfoRecord({
    .name = "Sorenson Video 3",
    .version = 3,
    .revision = 0x0305,
    .decompressFlags = kStillCodecDoes32,
    .compressFlags = kStillCodecDoes32 | kStillCodecDoesTemporal | kStillCodecDoesRateLimit,
    .formatFlags = kStillCodecDoes32,
});
