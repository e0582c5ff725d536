/*
 * Reads a JPEG byte stream as bits through a 32-bit buffer, most significant bit first. The
 * consumed field counts buffer bits already used, so 32 means empty, and position runs ahead by
 * the bytes still waiting in the buffer. UndoPrefetch hands the whole unread ones back.
 */
#include "codecs/jpeg/jpeg_bitreader.h"

#include "host/core/status.h"

void setupreadbuffer(JPEGBitReader* r, const UInt8* data, UInt32 size) {
    r->start = r->position = data;
    r->size = size == 0 ? kJPEGSizeNotGiven : size;
    r->end = data + size;
    r->bytesPastEnd = 0;
    r->bitBuffer = 0;
    r->consumed = 32;
}

// n must be 1 to 25: the refill leaves up to 7 bits used, and an n of 0 would shift by 32.
UInt32 popbitsa(JPEGBitReader* r, int n) {
    while (r->consumed >= 8) {
        const UInt8 b = JPEGReaderNextByte(r);
        r->bitBuffer = (r->bitBuffer << 8) | b;
        r->consumed -= 8;
        if (static_cast<SInt32>(b) == r->stuffingByte && JPEGReaderPeekByte(r) == 0) ++r->position;
    }
    const UInt32 bits = (r->bitBuffer << r->consumed) >> (32 - n);
    r->consumed += n;
    return bits;
}

SInt32 getdbitcount(const JPEGBitReader* r) {
    // With four bytes loaded and 3 bits used, 4 * 8 + 3 - 32 gives 3.
    return static_cast<SInt32>((r->position - r->start + r->bytesPastEnd) * 8 + r->consumed) - 32;
}

UInt8 xpopbyte(JPEGBitReader* r) {
    if (r->consumed >= 32) return JPEGReaderNextByte(r);
    const int index = static_cast<int>(r->consumed >> 3);  // 0 to 3, most significant first
    r->consumed = static_cast<UInt32>(index + 1) * 8;
    return static_cast<UInt8>(r->bitBuffer >> (24 - 8 * index));
}

void UndoPrefetch(JPEGBitReader* r) {
    // Newest byte first: a consumed of 3 returns three bytes and ends at 27, keeping the 5 unread
    // bits of the oldest byte.
    while (32 - r->consumed >= 8) {
        if (r->bytesPastEnd > 0) {
            --r->bytesPastEnd;  // a zero fed past the end: nothing to step back over
        } else {
            const bool stuffed = static_cast<SInt32>(r->bitBuffer & 0xFF) == r->stuffingByte &&
                                 r->position - r->start >= 2 && r->position[-1] == 0;
            r->position -= stuffed ? 2 : 1;
        }
        r->bitBuffer >>= 8;
        r->consumed += 8;
    }
}

VYStatus SuckBits(JPEGBitReader* r, int bytesWanted, Ptr* saveSlot, const ICMDataProcRecord* dataProc) {
    if (dataProc == nullptr || dataProc->dataProc == nullptr) return kErrNone;
    const UInt8* old = r->position;
    *saveSlot = reinterpret_cast<Ptr>(const_cast<UInt8*>(r->position));
    const VYStatus err = dataProc->dataProc(saveSlot, bytesWanted, dataProc->dataRefCon);
    const UInt8* now = reinterpret_cast<const UInt8*>(*saveSlot);
    r->displacement += static_cast<SInt32>(old - now);
    if (now != old) {
        // The data moved: only what this request made available is known to be there.
        r->position = now;
        r->end = now;
    }
    // After a failed call end is not extended, so moved data then has no bytes available.
    if (err == kErrNone && bytesWanted > 0 && r->end < now + bytesWanted) r->end = now + bytesWanted;
    return err;
}

void JPEGReadRestartMarker(JPEGBitReader* r) {
    // With consumed at 3, 29 bits remain and 5 are dropped to reach the byte boundary at 8.
    const int partial = static_cast<int>((32 - r->consumed) & 7);
    r->consumed += partial;
    // The 0xFF (and fill bytes), then the code, whose value is not checked.
    while (popbitsa(r, 8) == 0xFF) {
    }
    r->restartCountdown = r->restartInterval;
}
