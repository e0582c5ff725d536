// PackBits coding of byte rows, and its 16-bit-word form for unpacking pixel rows.
#include "host/graphics/packbits.h"

#include <algorithm>
#include <cstring>

#include "host/core/status.h"

// Codes byte rows as PackBits and decodes them again, with a second decoder whose unit is a 16-bit
// word. The packer scans once, holding back bytes as a pending literal until a run of three or
// more, or the end of the row, forces them out. PackBits only adapts that packer to moving
// pointers. The bounded decoders check each code against both buffers before copying and publish
// the new source position only on success.
size_t VYPackBitsRow(const uint8_t* src, size_t n, uint8_t* out) {
    size_t i = 0, o = 0;
    size_t literal = 0;  // start of the pending literal
    auto flushLiteral = [&](size_t end) {
        while (literal < end) {
            // A count byte covers at most 128 bytes, so 300 pending bytes go out as 128, 128 and
            // 44.
            const size_t count = std::min<size_t>(128, end - literal);
            out[o++] = static_cast<uint8_t>(count - 1);
            std::memcpy(out + o, src + literal, count);
            o += count;
            literal += count;
        }
    };
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && src[i + run] == src[i])
            ++run;
        if (run >= 3) {
            flushLiteral(i);
            // A run of 3 is coded as -2 and one of 128 as -127, so the skipped code -128 is never
            // produced.
            out[o++] = static_cast<uint8_t>(1 - static_cast<int>(run));
            out[o++] = src[i];
            i += run;
            literal = i;
        } else {
            // Runs of one or two stay in the pending literal: A A B B B packs to 1 A A, then -2 B.
            i += run;
        }
    }
    flushLiteral(n);
    return o;
}

void PackBits(Ptr* srcPtr, Ptr* dstPtr, int16_t srcBytes) {
    if (srcPtr == nullptr || dstPtr == nullptr || srcBytes <= 0) return;
    const size_t n = static_cast<size_t>(srcBytes);
    const size_t written =
        VYPackBitsRow(reinterpret_cast<const uint8_t*>(*srcPtr), n, reinterpret_cast<uint8_t*>(*dstPtr));
    *srcPtr += n;
    *dstPtr += written;
}

void UnpackBits(Ptr* srcPtr, Ptr* dstPtr, int16_t dstBytes) {
    if (srcPtr == nullptr || dstPtr == nullptr || dstBytes <= 0) return;
    const auto* s = reinterpret_cast<const uint8_t*>(*srcPtr);
    auto* d = reinterpret_cast<uint8_t*>(*dstPtr);
    size_t left = static_cast<size_t>(dstBytes);
    while (left > 0) {
        const auto code = static_cast<int8_t>(*s++);
        if (code == -128) continue;
        if (code >= 0) {
            const size_t count = static_cast<size_t>(code) + 1;
            const size_t n = std::min(count, left);
            std::memcpy(d, s, n);
            // The source moves by the whole literal even when the copy was cut: with 3 bytes left,
            // a 5-byte literal writes 3 and skips 5.
            s += count;
            d += n;
            left -= n;
        } else {
            const size_t n = std::min<size_t>(static_cast<size_t>(1 - code), left);
            std::memset(d, *s++, n);
            d += n;
            left -= n;
        }
    }
    *srcPtr = reinterpret_cast<Ptr>(const_cast<uint8_t*>(s));
    *dstPtr = reinterpret_cast<Ptr>(d);
}

VYStatus VYUnpackBitsRow(const uint8_t** src, const uint8_t* srcEnd, uint8_t* dst, size_t dstBytes) {
    const uint8_t* s = *src;
    size_t o = 0;
    while (o < dstBytes) {
        if (s >= srcEnd) return kErrCodecBadData;
        const auto code = static_cast<int8_t>(*s++);
        if (code == -128) continue;
        if (code >= 0) {
            const size_t count = static_cast<size_t>(code) + 1;
            // Comparing against the room left, rather than adding to o or s, cannot wrap or form a
            // pointer past the end.
            if (count > dstBytes - o || count > static_cast<size_t>(srcEnd - s)) return kErrCodecBadData;
            std::memcpy(dst + o, s, count);
            s += count;
            o += count;
        } else {
            const size_t count = static_cast<size_t>(1 - code);
            if (count > dstBytes - o || s >= srcEnd) return kErrCodecBadData;
            std::memset(dst + o, *s++, count);
            o += count;
        }
    }
    *src = s;
    return kErrNone;
}

// An odd dstBytes always ends in kErrCodecBadData, because each code writes whole words and the
// last single byte cannot be filled.
VYStatus VYUnpackWordBitsRow(const uint8_t** src, const uint8_t* srcEnd, uint8_t* dst, size_t dstBytes) {
    const uint8_t* s = *src;
    size_t o = 0;
    while (o < dstBytes) {
        if (s >= srcEnd) return kErrCodecBadData;
        const auto code = static_cast<int8_t>(*s++);
        if (code == -128) continue;
        if (code >= 0) {
            const size_t bytes = (static_cast<size_t>(code) + 1) * 2;
            if (bytes > dstBytes - o || bytes > static_cast<size_t>(srcEnd - s)) return kErrCodecBadData;
            std::memcpy(dst + o, s, bytes);
            s += bytes;
            o += bytes;
        } else {
            const size_t words = static_cast<size_t>(1 - code);
            if (words * 2 > dstBytes - o || srcEnd - s < 2) return kErrCodecBadData;
            // Both bytes are copied in stored order, so the words keep their byte order and need
            // no alignment.
            for (size_t k = 0; k < words; ++k) {
                dst[o++] = s[0];
                dst[o++] = s[1];
            }
            s += 2;
        }
    }
    *src = s;
    return kErrNone;
}
