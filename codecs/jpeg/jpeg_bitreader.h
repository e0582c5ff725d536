// The JPEG decoder's bit reader: a byte position, a 32-bit bit buffer filled 16 bits at a
// time, and the removal of byte stuffing (a 0 after the stuffing byte 0xFF) as it refills.
//
// The reader knows where the data really ends. Without a data-loading procedure that is
// the start plus the buffer size; with one, each request for N bytes makes N bytes from the
// position readable. Past the end it feeds zero bytes and counts them, so a decoder can tell
// (JPEGBitReaderOverran) whether it used any bit that was not in the data.
#pragma once

#include "host/core/endian.h"
#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

struct JPEGBitReader {
    const UInt8* position;     // next byte to load
    UInt32 bitBuffer;          // loaded bits, most significant first
    UInt32 consumed;           // bits of the buffer already used (32 = empty)
    SInt32 stuffingByte;       // 255; -1 for 'mjpb' (never equal to a byte: nothing is unstuffed)
    const UInt8* start;        // data start
    const UInt8* fieldHeader;  // the current field's MotionJPEGFieldHeader (big-endian), or null
    SInt32 displacement;       // sum of (old position - new position) over every data request
    UInt16 restartInterval;    // R of the last DRI segment, 0 = none
    SInt32 restartCountdown;   // MCUs left before the next restart marker
    UInt32 size;               // data size, 0x7FFFFFFF when not given
    const UInt8* end;          // first byte past the data known to be there
    UInt32 bytesPastEnd;       // zero bytes fed because the position had reached `end`
    // Where a parse builds the field header of a frame that carries none ('avr ', 'dmb1'):
    // null for the instance's field-header buffer. A header parse on a private reader
    // points it at storage of its own, so that it writes nothing of the instance's.
    UInt8* fieldHeaderStore;
    UInt8 progressiveFrame;  // the last frame header read was progressive
};

inline constexpr UInt32 kJPEGSizeNotGiven = 0x7FFFFFFF;
inline constexpr SInt32 kJPEGNoStuffing = -1;

// Sets the reader on `data`: `size` bytes are there (0: not given, so none are known).
void setupreadbuffer(JPEGBitReader* reader, const UInt8* data, UInt32 size);

// The next n bits (1 to 24), loading bytes one at a time.
UInt32 popbitsa(JPEGBitReader* reader, int n);
// Bits consumed since the start.
SInt32 getdbitcount(const JPEGBitReader* reader);
// The byte holding the next unread bit; the reader then stands after it.
UInt8 xpopbyte(JPEGBitReader* reader);
// Gives back the whole bytes loaded into the buffer but not yet used.
void UndoPrefetch(JPEGBitReader* reader);

// Asks the data-loading procedure (if any) for `bytesWanted` bytes at the position, follows
// the data if it moved and accumulates the displacement. `saveSlot` receives the position
// handed to the procedure. Returns the procedure's status (0 without one).
VYStatus SuckBits(JPEGBitReader* reader, int bytesWanted, Ptr* saveSlot, const ICMDataProcRecord* dataProc);

// True when a decoder has used bits that came after the end of the data.
inline bool JPEGBitReaderOverran(const JPEGBitReader* r) {
    return r->bytesPastEnd * 8 > 32 - r->consumed;
}

// One byte at the position, or 0 past the end (counted).
inline UInt8 JPEGReaderNextByte(JPEGBitReader* r) {
    if (r->position < r->end) return *r->position++;
    ++r->bytesPastEnd;
    return 0;
}

// The byte at the position without taking it; -1 past the end.
inline int JPEGReaderPeekByte(const JPEGBitReader* r) {
    return r->position < r->end ? *r->position : -1;
}

// The 16-bit refill: two bytes, stuffed zeros dropped; the position stays on a marker's
// code after its 0xFF. Called when more than 15 bits are consumed.
inline void JPEGRefill16(JPEGBitReader* r) {
    UInt32 b0 = JPEGReaderNextByte(r);
    UInt32 b1 = JPEGReaderNextByte(r);
    const SInt32 stuff = r->stuffingByte;
    if (static_cast<SInt32>(b0) == stuff && b1 == 0) b1 = JPEGReaderNextByte(r);
    if (static_cast<SInt32>(b1) == stuff && JPEGReaderPeekByte(r) == 0) ++r->position;
    r->bitBuffer = (r->bitBuffer << 16) | (b0 << 8) | b1;
    r->consumed -= 16;
}

// A copy of a reader for the block decoders, kept in locals, with a 64-bit buffer, and stored
// back in the reader's 32-bit form. The buffer holds the last 64 bits loaded (right-aligned)
// and `consumed` counts those already used (64 = empty). The decoders refill whenever 16 or
// fewer bits are left: where the next eight bytes hold no 0xFF (no stuffing, no marker) six
// are loaded at once, elsewhere two exactly as the reader's own refill does.
struct JPEGFastBits {
    UInt64 buffer;
    int consumed;
    const UInt8* position;
    const UInt8* end;
    UInt32 bytesPastEnd;
    SInt32 stuffingByte;
    bool endPattern = false;

    explicit JPEGFastBits(const JPEGBitReader& r)
        : buffer(r.bitBuffer),
          consumed(static_cast<int>(r.consumed) + 32),
          position(r.position),
          end(r.end),
          bytesPastEnd(r.bytesPastEnd),
          stuffingByte(r.stuffingByte) {}

    UInt8 NextByte() {
        if (position < end) return *position++;
        ++bytesPastEnd;
        return 0;
    }

    // The reader's own refill: two bytes, a stuffed zero after either dropped.
    void Refill16() {
        UInt32 b0 = NextByte();
        UInt32 b1 = NextByte();
        if (static_cast<SInt32>(b0) == stuffingByte && b1 == 0) b1 = NextByte();
        if (static_cast<SInt32>(b1) == stuffingByte && position < end && *position == 0) ++position;
        buffer = (buffer << 16) | (b0 << 8) | b1;
        consumed -= 16;
    }

    // Six bytes at once when at least eight are there and none of them is 0xFF. Call with 16
    // or fewer bits left.
    bool LoadSix() {
        if (end - position < 8) return false;
        const UInt64 w = LoadBE64(position);
        const UInt64 x = ~w;  // a zero byte of x is a 0xFF of w
        if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0) return false;
        buffer = (buffer << 48) | (w >> 16);
        consumed -= 48;
        position += 6;
        return true;
    }

    // The next n bits (1 to 32); at least n must be loaded.
    UInt32 Peek(int n) const { return static_cast<UInt32>((buffer << consumed) >> (64 - n)); }

    // Some bit used came from after the end of the data.
    bool Overran() const { return static_cast<SInt64>(bytesPastEnd) * 8 > 64 - consumed; }

    // Hands the bits back to `r`: every whole byte not used goes back to the stream (a stuffed
    // 0xFF 0x00 as the two bytes it came from), so the reader stands where the bits used end
    // whatever was loaded ahead.
    void StoreTo(JPEGBitReader* r) {
        while (consumed <= 56) {
            if (bytesPastEnd > 0) {
                --bytesPastEnd;
            } else {
                const bool stuffed = static_cast<SInt32>(buffer & 0xFF) == stuffingByte &&
                                     position - r->start >= 2 && position[-1] == 0;
                position -= stuffed ? 2 : 1;
            }
            buffer >>= 8;
            consumed += 8;
        }
        r->bitBuffer = static_cast<UInt32>(buffer);
        r->consumed = static_cast<UInt32>(consumed - 32);
        r->position = position;
        r->bytesPastEnd = bytesPastEnd;
    }
};

// Skips to the next byte boundary and over a restart marker (and any fill bytes before
// its code), then restarts the countdown. The caller resets the DC predictors.
void JPEGReadRestartMarker(JPEGBitReader* reader);
