// What the YUV transfer codecs share: the codec information record ('cdci', stored form) they register
// for themselves (their name, version 1 revision 1, our manufacturer as vendor and a decompression accuracy
// of 128) and the pixel format a planar one registers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/fourcc.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/core/types.h"

template <size_t N>
constexpr CodecInfo MakeYUVTransferCodecInfo(const char (&name)[N]) {
    static_assert(N - 1 <= 31, "the type name is a Str31");
    CodecInfo info{};
    info.bytes[kCodecInfoTypeName] = static_cast<uint8_t>(N - 1);
    for (size_t i = 0; i + 1 < N; ++i)
        info.bytes[kCodecInfoTypeName + 1 + i] = static_cast<uint8_t>(name[i]);
    info.bytes[kCodecInfoVersion + 1] = 1;
    info.bytes[kCodecInfoRevisionLevel + 1] = 1;
    const uint32_t vendor = kVistrelManufacturer;
    for (int k = 0; k < 4; ++k)
        info.bytes[kCodecInfoVendor + k] = static_cast<uint8_t>(vendor >> (24 - 8 * k));
    info.bytes[kCodecInfoDecompressionAccuracy] = 128;
    return info;
}

// Registers `format` as three planes of `bitsPerSample`-bit samples (eight of them significant), the two
// chroma planes subsampled by `chromaStep` both ways, at gamma `gamma`.
VYStatus SetPlanarYUVPixelFormat(OSType format, int16_t bitsPerSample, Fixed gamma, int16_t chromaStep);
