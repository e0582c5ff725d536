// The codec information record both JPEG 2000 components answer GetCodecInfo with.
#pragma once

#include <array>
#include <cstdint>

#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

// Builds the 72-byte record in big-endian order, the name first as a length-prefixed string and
// then each number at its field offset. Bytes that nothing writes stay zero. Where the result
// initialises a constant, an offset outside the array stops the build.
constexpr std::array<uint8_t, 72> JP2CodecInfoRecord() {
    std::array<uint8_t, 72> r{};
    constexpr char kName[] = "JPEG 2000";
    size_t n = 0;
    while (kName[n] != 0) {
        r[1 + n] = static_cast<uint8_t>(kName[n]);
        ++n;
    }
    // The length is known only after the copy, so byte 0 is filled last: 9 here, with the
    // characters in bytes 1 to 9.
    r[0] = static_cast<uint8_t>(n);
    auto be16 = [&](size_t at, uint16_t v) {
        r[at] = static_cast<uint8_t>(v >> 8);
        r[at + 1] = static_cast<uint8_t>(v);
    };
    auto be32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            r[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    be16(kCodecInfoVersion, 2);
    be16(kCodecInfoRevisionLevel, 0x0A);
    be32(kCodecInfoVendor, FourCC("brnk"));
    be32(kCodecInfoDecompressFlags, 0x00000060);  // 8-bit grey and 32-bit destinations
    be32(kCodecInfoCompressFlags, 0x00000060);    // the same sources
    be32(kCodecInfoFormatFlags, 0x00000070);      // 24- and 32-bit and grey images
    r[kCodecInfoCompressionAccuracy] = 100;
    r[kCodecInfoDecompressionAccuracy] = 100;
    be16(kCodecInfoCompressionSpeed, 10);
    be16(kCodecInfoDecompressionSpeed, 10);
    be16(kCodecInfoMinimumHeight, 1);
    be16(kCodecInfoMinimumWidth, 1);
    return r;
}
