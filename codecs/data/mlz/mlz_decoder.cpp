// The MLZ decoder: tokens into exactly the destination's size, checked against both buffers' ends.
#include <cstring>

#include "codecs/data/mlz/mlz_format.h"
#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

// A copy of `length` bytes from `distance` back; earlier bytes of the copy feed later ones when it overlaps.
// `room` is how far the destination goes on from `out`: with room for it, a copy from at least 16 bytes
// back moves whole 16-byte pieces (the bytes past its length are rewritten by what follows).
inline void CopyBack(uint8_t* out, size_t distance, size_t length, size_t room) {
    const uint8_t* from = out - distance;
    if (distance >= 16 && room >= ((length + 15) & ~size_t{15})) {
        for (size_t i = 0; i < length; i += 16)
            std::memcpy(out + i, from + i, 16);
    } else if (distance >= length) {
        std::memcpy(out, from, length);
    } else if (distance == 1) {
        std::memset(out, *from, length);
    } else if (distance >= 8) {
        // Each eight-byte step reads only bytes written before it.
        size_t i = 0;
        for (; i + 8 <= length; i += 8)
            std::memcpy(out + i, from + i, 8);
        for (; i < length; ++i)
            out[i] = from[i];
    } else {
        for (size_t i = 0; i < length; ++i)
            out[i] = from[i];
    }
}

}  // namespace

VYStatus MLZDecode(const uint8_t* source, size_t sourceSize, uint8_t* destination, size_t destinationSize) {
    size_t pos = 0;
    size_t produced = 0;
    while (produced < destinationSize) {
        if (pos >= sourceSize) return kErrParam;  // the stream ends before the destination is full
        const uint8_t b = source[pos];
        const size_t left = destinationSize - produced;
        if (b & 0x80) {
            const size_t count = (b & 0x7Fu) + 1;
            if (count > left) return kErrUnimplemented;
            if (count > sourceSize - pos - 1) return kErrParam;
            if (left >= 128 && sourceSize - pos - 1 >= 128) {
                std::memcpy(destination + produced, source + pos + 1, 128);  // one fixed-size move
            } else {
                std::memcpy(destination + produced, source + pos + 1, count);
            }
            pos += 1 + count;
            produced += count;
            continue;
        }
        size_t length;
        size_t distance;
        if (b & 0x40) {
            if (sourceSize - pos < 3) return kErrParam;
            length = (b & 0x3Fu) + kMLZShortestLongCopy;
            distance = size_t{LoadBE16(source + pos + 1)} + 1;
            pos += 3;
        } else {
            if (sourceSize - pos < 2) return kErrParam;
            length = (b >> 2) + kMLZShortestShortCopy;
            distance = ((size_t{b} & 3) << 8 | source[pos + 1]) + 1;
            pos += 2;
        }
        if (length > left) return kErrUnimplemented;
        if (distance > produced) return kErrParam;  // would read before the destination
        CopyBack(destination + produced, distance, length, left);
        produced += length;
    }
    return kErrNone;
}
