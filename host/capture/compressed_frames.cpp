#include "host/capture/compressed_frames.h"

#include <algorithm>

namespace {

// A header DIF block: section type 0, sequence 0, block 0; the channel bit as asked.
bool HeaderBlock(const uint8_t* b, bool secondChannel) {
    return (b[0] >> 5) == 0 && (b[1] >> 4) == 0 && ((b[1] >> 3) & 1) == (secondChannel ? 1 : 0) && b[2] == 0;
}

bool IsFrameHeader(uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

}  // namespace

VYStatus VYDVFrameShapeOf(const uint8_t* data, size_t size, VYDVFrameShape* shape) {
    if (!data || !shape || size < kVYDVFrameBytes525 || !HeaderBlock(data, false)) return kErrCodecBadData;
    VYDVFrameShape s;
    s.pal = (data[3] & 0x80) != 0;
    size_t base = s.pal ? kVYDVFrameBytes625 : kVYDVFrameBytes525;
    if (size < base) return kErrCodecBadData;
    s.frameBytes = base;
    if (size - base >= 80 && HeaderBlock(data + base, true) && ((data[base + 3] & 0x80) != 0) == s.pal) {
        if (size / 2 < base) return kErrCodecBadData;  // the second channel is cut short
        s.fiftyMbit = true;
        s.frameBytes = base * 2;
    }
    *shape = s;
    return kErrNone;
}

bool VYDVFrameHeaderValid(const uint8_t* data, size_t size, const VYDVFrameShape& shape) {
    if (!data || size < shape.frameBytes || shape.frameBytes == 0) return false;
    if (!HeaderBlock(data, false) || ((data[3] & 0x80) != 0) != shape.pal) return false;
    return !shape.fiftyMbit || HeaderBlock(data + shape.frameBytes / 2, true);
}

VYStatus VYFindJPEGFrame(const uint8_t* data, size_t size, size_t* length, int32_t* width, int32_t* height) {
    if (!data || !length) return kErrParam;
    size = std::min(size, kVYMaxJPEGFrameBytes + 1);  // one byte more tells a frame that is too long
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return kErrCodecBadData;
    int32_t w = 0, h = 0;
    size_t pos = 2;
    while (pos + 1 < size) {
        if (data[pos] != 0xFF) return kErrCodecBadData;
        while (pos + 1 < size && data[pos + 1] == 0xFF) ++pos;  // fill bytes
        if (pos + 1 >= size) break;
        uint8_t m = data[pos + 1];
        if (m == 0xD9) {
            if (pos + 2 > kVYMaxJPEGFrameBytes) return kErrCodecBadData;
            *length = pos + 2;
            if (width) *width = w;
            if (height) *height = h;
            return kErrNone;
        }
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) {
            pos += 2;
            continue;
        }
        if (m == 0xD8 || m == 0x00) return kErrCodecBadData;  // a new frame before this one ended
        if (size - pos < 4) break;
        size_t len = size_t(data[pos + 2]) << 8 | data[pos + 3];
        if (len < 2 || len > size - pos - 2) break;
        if (IsFrameHeader(m) && len >= 7) {
            h = int32_t(data[pos + 5]) << 8 | data[pos + 6];
            w = int32_t(data[pos + 7]) << 8 | data[pos + 8];
        }
        pos += 2 + len;
        if (m == 0xDA) {
            // Entropy-coded data up to the next marker that is neither stuffing nor a restart.
            while (pos + 1 < size) {
                if (data[pos] == 0xFF) {
                    uint8_t n = data[pos + 1];
                    if (n == 0x00 || (n >= 0xD0 && n <= 0xD7)) {
                        pos += 2;
                        continue;
                    }
                    if (n != 0xFF) break;
                }
                ++pos;
            }
        }
    }
    return kErrCodecBadData;  // no EOI within the bytes (or within the limit)
}
