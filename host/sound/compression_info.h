// Compression information of a stored sound format: how many sample frames a packet
// holds and how many bytes it takes, for a format, channel count and sample size.
#pragma once

#include "host/core/status.h"
#include "host/core/types.h"

// The 20-byte record GetCompressionInfo fills (in this machine's byte order).
struct CompressionInfo {
    SInt32 recordSize;  // 20
    OSType format;
    SInt16 compressionID;     // 0 uncompressed, -1 fixed ratio, -2 variable, 3 and 4 for 'ORV3' and 'ORV6'
    UInt16 samplesPerPacket;  // 0 when packets vary
    UInt16 bytesPerPacket;    // per channel
    UInt16 bytesPerFrame;     // one packet of all channels
    UInt16 bytesPerSample;    // of the decoded sample
    SInt16 futureUse1;
};
static_assert(sizeof(CompressionInfo) == 20);

inline constexpr SInt16 kSoundCompressionID3to1 = 3;
inline constexpr SInt16 kSoundCompressionID6to1 = 4;
inline constexpr VYStatus kErrSoundInvalidCompression = -223;  // no such sound format
inline constexpr SInt16 kSoundUseDefaultCompression = -1;   // the only compression ID callers pass

// Fills `info` for `format` with that many channels of `sampleSize` bits.
// kErrParam for a null record, a channel count outside 1..64 or a compressionID other
// than -1; kErrSoundInvalidCompression for a format this host does not know.
VYStatus GetCompressionInfo(SInt16 compressionID, OSType format, SInt16 numChannels, SInt16 sampleSize,
                         CompressionInfo* info);
