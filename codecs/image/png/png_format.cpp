#include "codecs/image/png/png_format.h"

#include <zlib.h>

#include "host/core/status.h"

uint32_t PNGUpdateCRC(uint32_t crc, const uint8_t* bytes, size_t count) {
    // zlib's crc32 is this CRC (register preset and final complement included), with faster kernels than
    // a byte table; it is fed in pieces a 32-bit count holds.
    while (count > 0) {
        const auto piece = static_cast<uInt>(count > 0x40000000 ? 0x40000000 : count);
        crc = static_cast<uint32_t>(crc32(crc, bytes, piece));
        bytes += piece;
        count -= piece;
    }
    return crc;
}

VYStatus GetAdam7InfoForPass(uint32_t pass, PNGAdam7Pass* info) {
    static constexpr PNGAdam7Pass kPasses[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                                {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
    if (pass > 6 || !info) return kErrParam;
    *info = kPasses[pass];
    return kErrNone;
}
