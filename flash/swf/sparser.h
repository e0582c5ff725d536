// The SWF reader: bytes and little-endian integers, bit fields read most significant bit first,
// rectangles, matrices, colour transforms, colours, strings, tag headers and sound-info records of
// SWF data held in memory. Every timeline and the shape reader are readers (their first base);
// short-lived readers are set up over one character's data to re-read a record.
//
// Bounds: byte reads never pass the tag end (an item that would cross it reads 0 and leaves the
// position); the bit reader reads a byte at or beyond its limit as 0 without advancing. Positions
// are offsets from `data`; the caller gives the bounds (`Attach`, `GetTag`) and the reader trusts
// only those. No record read allocates, except `GetString` and `getTag`.
#pragma once

#include <cstdint>

#include "flash/geom/geometry.h"
#include "flash/raster/color_transform.h"
#include "flash/raster/rgb.h"
#include "host/core/types.h"

namespace flash {

class CSoundChannel;

// Tag codes the reader and the tool name (the timeline gives the rest their meaning).
inline constexpr int kVYTagEnd = 0;
inline constexpr int kVYTagShowFrame = 1;
// The length field of a short tag header that announces a 32-bit length after it.
inline constexpr int kVYTagLongLength = 63;

class SParser {
public:
    uint8_t* data = nullptr;   // base of the SWF data; positions are offsets from it
    int32_t position = 0;      // next byte to read
    uint32_t bitBuffer = 0;    // unconsumed low bits of the last byte the bit reader fetched
    int32_t bitCount = 0;      // valid bits in bitBuffer (0..8)
    int32_t tagStart = 0;      // header of the tag last read by GetTag
    int32_t tagEnd = 0;        // one past the current tag's data: the bound of every byte read
    int32_t tagCode = 0;       // code of the current tag

    // Reads from `start` with `end` as the tag end (bytes [0, end) of data must be readable).
    void Attach(uint8_t* base, int32_t start, int32_t end) {
        data = base;
        position = start;
        tagStart = start;
        tagEnd = end;
        tagCode = 0;
        InitBits();
    }

    uint8_t GetByte() {
        if (position >= tagEnd) return 0;
        return data[position++];
    }
    uint16_t GetWord() {
        if (static_cast<int64_t>(position) + 2 > tagEnd) return 0;
        const uint8_t* p = data + position;
        position += 2;
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    uint32_t GetDWord() {
        if (static_cast<int64_t>(position) + 4 > tagEnd) return 0;
        const uint8_t* p = data + position;
        position += 4;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

    // Copies min(count, what remains before the tag end) bytes; returns the number copied.
    long GetData(void* buffer, long count);

    void InitBits() {
        bitBuffer = 0;
        bitCount = 0;
    }
    // The next n bits (0..32), first bit most significant; bytes at or beyond `limit` (negative:
    // the tag end) read as 0 and do not advance the position.
    uint32_t GetBits(int n, long limit = -1) {
        if (n <= 0) return 0;
        if (n > 32) n = 32;
        const int64_t bound = limit < 0 ? tagEnd : limit;
        uint32_t value = 0;
        while (n > bitCount) {
            value |= Shift(bitBuffer, n - bitCount);
            n -= bitCount;
            if (position < bound) {
                bitBuffer = data[position++];
            } else {
                bitBuffer = 0;
            }
            bitCount = 8;
        }
        value |= bitBuffer >> (bitCount - n);
        bitCount -= n;
        bitBuffer &= (1u << bitCount) - 1;
        return value;
    }
    int32_t GetSBits(int n, long limit = -1) {
        if (n <= 0) return 0;
        if (n > 32) n = 32;
        const uint32_t v = GetBits(n, limit);
        if (n == 32) return static_cast<int32_t>(v);
        const uint32_t sign = 1u << (n - 1);
        return static_cast<int32_t>((v ^ sign) - sign);
    }

    void GetRect(SRECT* rect, long limit = -1);
    void GetMatrix(MATRIX* mat);
    void GetColorTransform(ColorTransform* cx, int withAlpha);
    SRGB GetColor(int withAlpha);
    void GetColor(RGBI* out, int withAlpha);

    // The NUL-terminated string at the position, the position moved past its terminator. A string
    // with no terminator before the tag end gives an empty string, the position at the tag end.
    char* GetStringP();
    // A copy of GetStringP's string (new[], the caller's), or null when memory is short.
    char* GetString();

    // Reads the next tag header with `limit` the number of valid bytes: the tag code, with the
    // position at the first data byte and tagEnd set, or -1 (position back at the tag start) while
    // the header or the data is not wholly within `limit`.
    int GetTag(long limit);

    // A sound-info record into the channel, or skipped when channel is null. Envelopes keep at most
    // eight points; further points are skipped.
    void GetSoundInfo(CSoundChannel* channel);

private:
    static uint32_t Shift(uint32_t v, int by) { return by >= 32 ? 0 : v << by; }
};

// Appends the rest of the current tag (position to tag end) to the host handle: the handle grows by
// the tag's size (0 copied and the host's error returned when it cannot), the position moves to
// the tag end, and the handle ends at its old size plus the bytes copied.
VYStatus getTag(SParser* parser, Handle handle);

}  // namespace flash
