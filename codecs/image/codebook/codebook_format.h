// The codebook video ('cvid') frame layout: a 10-byte frame header, then up to three strips of a 12-byte
// header and chunks of a 4-byte header (id, then the 24-bit size counting the header). Every multi-byte
// field is big-endian.
#pragma once

#include <cstdint>

#include "host/core/fourcc.h"
#include "host/core/types.h"

inline constexpr OSType kVQCodecType = FourCC("cvid");
inline constexpr uint32_t kVQCodecVersion = 0x0003001E;
inline constexpr SInt16 kVQCodecInfoID = -19125;

inline constexpr int kVQFrameHeaderSize = 10;
inline constexpr int kVQStripHeaderSize = 12;
inline constexpr int kVQChunkHeaderSize = 4;
inline constexpr uint32_t kVQSizeMask = 0x00FFFFFF;
inline constexpr int kVQStripSlots = 3;

// Frame flags.
inline constexpr UInt8 kVQKeyFrame = 0;
inline constexpr UInt8 kVQDifferenceFrame = 1;

// Strip ids.
inline constexpr UInt8 kVQKeyStrip = 0x10;
inline constexpr UInt8 kVQInterStrip = 0x11;

// Codebook chunks 0x20-0x27: bit 0x04 indexed entries, 0x02 the V1 codebook, 0x01 a partial update.
inline constexpr UInt8 kVQCodeBookFirst = 0x20;
inline constexpr UInt8 kVQCodeBookLast = 0x27;
inline constexpr UInt8 kVQCodeBookIndexed = 0x04;
inline constexpr UInt8 kVQCodeBookV1 = 0x02;
inline constexpr UInt8 kVQCodeBookPartial = 0x01;

// Vector chunks.
inline constexpr UInt8 kVQIntraVectors = 0x30;
inline constexpr UInt8 kVQInterVectors = 0x31;
inline constexpr UInt8 kVQV1Vectors = 0x32;

// A strip slot: the expanded V4 codebook, then at 4096 the expanded V1 codebook.
inline constexpr int kVQSlotBytes = 8192;
inline constexpr int kVQV1Offset = 4096;

inline constexpr int kVQColourEntryBytes = 6;
inline constexpr int kVQIndexedEntryBytes = 4;
