// The path block's checks and its editing.
#include <cstring>

#include "effects/path/model/path_model.h"
#include "host/core/bits.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

// Checks that a path's contours lie inside their block, and reads, overwrites and inserts points
// and their control bits on the strength of those checks. PathContourAt measures one contour
// against the end of the block; PathFindContour and PathIsWellFormed step with it from contour to
// contour, because a contour's address is known only once the one before it has been measured. The
// handle calls go through FindInHandle and get addresses into the handle's block, good only until
// that block is resized. InsertPointIntoPath does resize, so it carries offsets across and shifts
// the later points' bits with MoveBits.
bool PathContourAt(const uint8_t* contour, const uint8_t* end, bool hasControlBits, PathContourSpan* span) {
    // An end before the contour would become a huge unsigned length in the next line and pass the
    // size checks.
    if (contour == nullptr || end == nullptr || end < contour) return false;
    const size_t left = static_cast<size_t>(end - contour);
    if (left < 4) return false;
    const uint32_t n = LoadBE32(contour);
    if (n > kVYPathMaxPoints) return false;
    // Worked out in 64 bits before any address is formed from it: n = 33 gives 4 + 8 + 264 = 276
    // bytes, with the points starting 12 bytes in.
    const uint64_t bytes = PathContourBytes(n, hasControlBits);
    if (bytes > left) return false;
    span->start = contour;
    span->controlWords = hasControlBits ? contour + 4 : nullptr;
    span->points = contour + 4 + (hasControlBits ? 4 * ((static_cast<size_t>(n) + 31) / 32) : 0);
    span->next = contour + bytes;
    span->pointCount = n;
    return true;
}

bool PathFindContour(const uint8_t* path, size_t size, uint32_t index, PathContourSpan* span) {
    if (path == nullptr || size < 4) return false;
    const uint32_t count = LoadBE32(path);
    if (index >= count) return false;
    const uint8_t* end = path + size;
    const uint8_t* p = path + 4;
    // The loop needs no test against count: index is below it, and a count larger than the block
    // can hold ends in a failed PathContourAt.
    for (uint32_t c = 0;; ++c) {
        if (!PathContourAt(p, end, true, span)) return false;
        if (c == index) return true;
        p = span->next;
    }
}

bool PathIsWellFormed(const uint8_t* path, size_t size) {
    if (path == nullptr || size < 4) return false;
    const uint32_t count = LoadBE32(path);
    // Every contour takes at least 4 bytes.
    if (count > (size - 4) / 4) return false;
    const uint8_t* end = path + size;
    const uint8_t* p = path + 4;
    PathContourSpan span;
    for (uint32_t c = 0; c < count; ++c) {
        if (!PathContourAt(p, end, true, &span)) return false;
        p = span.next;
    }
    // Bytes left over after the last contour do not matter, and a count of 0 passes.
    return true;
}

namespace {

// Negative indexes and sizes of 0 or less are refused before the casts to unsigned types.
bool FindInHandle(Handle path, int32_t contourIndex, PathContourSpan* span) {
    if (path == nullptr || *path == nullptr || contourIndex < 0) return false;
    const Size size = GetHandleSize(path);
    if (size <= 0) return false;
    return PathFindContour(reinterpret_cast<const uint8_t*>(*path), static_cast<size_t>(size),
                           static_cast<uint32_t>(contourIndex), span);
}

}  // namespace

// The path starts with one contour rather than none, so that InsertPointIntoPath finds contour 0
// and can append its first point at index 0.
Handle NewPath() {
    Handle h = NewHandle(8);
    if (h == nullptr) return nullptr;
    StoreBE32(*h, 1);
    StoreBE32(*h + 4, 0);
    return h;
}

uint32_t CountPointsInPath(Handle path, int32_t contourIndex) {
    PathContourSpan span;
    // An empty contour gives 0 as well, so 0 alone does not tell a caller that the lookup failed.
    if (!FindInHandle(path, contourIndex, &span)) return 0;
    return span.pointCount;
}

VYStatus GetPathPoint(Handle path, int32_t contourIndex, int32_t pointIndex, FixedPoint* point, Boolean* onCurve) {
    PathContourSpan span;
    if (!FindInHandle(path, contourIndex, &span) || pointIndex < 0 ||
        static_cast<uint32_t>(pointIndex) >= span.pointCount) {
        return kErrParam;
    }
    const uint8_t* p = span.points + 8 * static_cast<size_t>(pointIndex);
    if (point != nullptr) {
        point->x = LoadBES32(p);
        point->y = LoadBES32(p + 4);
    }
    // A set bit means off-curve, hence the negation.
    if (onCurve != nullptr) *onCurve = !BitTst(span.controlWords, pointIndex);
    return kErrNone;
}

VYStatus Curve_CDSetPathPoint(Handle path, int32_t contourIndex, int32_t pointIndex, const FixedPoint* point,
                              Boolean onCurve) {
    PathContourSpan span;
    if (!FindInHandle(path, contourIndex, &span) || pointIndex < 0 ||
        static_cast<uint32_t>(pointIndex) >= span.pointCount) {
        return kErrParam;
    }
    uint8_t* base = reinterpret_cast<uint8_t*>(*path);
    // The span's addresses are const, so the same places are reached again from the writable base.
    // Nothing resizes the block in between.
    uint8_t* p = base + (span.points - base) + 8 * static_cast<size_t>(pointIndex);
    if (point != nullptr) {
        StoreBES32(p, point->x);
        StoreBES32(p + 4, point->y);
    }
    uint8_t* words = base + (span.controlWords - base);
    if (onCurve) {
        BitClr(words, pointIndex);
    } else {
        BitSet(words, pointIndex);
    }
    return kErrNone;
}

VYStatus InsertPointIntoPath(const FixedPoint* point, Handle path, int32_t contourIndex, int32_t pointIndex,
                             Boolean onCurve) {
    PathContourSpan span;
    // Unlike the calls above, this one accepts pointIndex equal to the point count, which appends.
    if (point == nullptr || !FindInHandle(path, contourIndex, &span) || pointIndex < 0 ||
        static_cast<uint32_t>(pointIndex) > span.pointCount || span.pointCount >= kVYPathMaxPoints) {
        return kErrParam;
    }
    const uint32_t n = span.pointCount;
    const size_t oldSize = static_cast<size_t>(GetHandleSize(path));
    // The control words are full whenever n is a multiple of 32, 0 included. Going from 32 to 33
    // points takes 12 more bytes, from 33 to 34 only 8.
    const bool newWord = n % 32 == 0;
    const size_t grow = 8 + (newWord ? 4 : 0);
    // Offsets survive the resize; addresses do not.
    const uint8_t* base0 = reinterpret_cast<const uint8_t*>(*path);
    const size_t contourOff = static_cast<size_t>(span.start - base0);
    const size_t wordsOff = contourOff + 4;
    const size_t oldWordBytes = 4 * ((static_cast<size_t>(n) + 31) / 32);
    // Nothing has been written yet, so a failed resize leaves the path as it was.
    const VYStatus err = VYSetHandleSize(path, static_cast<Size>(oldSize + grow));
    if (err != kErrNone) return err;
    uint8_t* base = reinterpret_cast<uint8_t*>(*path);
    size_t used = oldSize;
    if (newWord) {
        const size_t at = wordsOff + oldWordBytes;
        // Opens the gap for the new word just after the old ones, moving this contour's points and
        // every later contour up by 4. The length comes from used, not the enlarged size, so the
        // move ends inside the block.
        std::memmove(base + at + 4, base + at, used - at);
        std::memset(base + at, 0, 4);
        used += 4;
    }
    const size_t wordBytes = oldWordBytes + (newWord ? 4 : 0);
    // Counted with the new word in place: in a one-contour path of 32 points, an append lands at 8
    // + 8 + 256 = 272, and the block ends at 280.
    const size_t pointAt = wordsOff + wordBytes + 8 * static_cast<size_t>(pointIndex);
    std::memmove(base + pointAt + 8, base + pointAt, used - pointAt);
    StoreBES32(base + pointAt, point->x);
    StoreBES32(base + pointAt + 4, point->y);
    uint8_t* words = base + wordsOff;
    // Must follow the widening of the words, since the last bit may move into the new one. Bit
    // pointIndex still holds the old point's flag afterwards, so it is set or cleared explicitly
    // below.
    MoveBits(words, static_cast<uint64_t>(pointIndex), words, static_cast<uint64_t>(pointIndex) + 1,
             n - static_cast<uint32_t>(pointIndex));
    if (onCurve) {
        BitClr(words, pointIndex);
    } else {
        BitSet(words, pointIndex);
    }
    StoreBE32(base + contourOff, n + 1);
    return kErrNone;
}

namespace {

// Up to 32 bits starting at bit `bit` of the byte array, in the low bits of the result; only the bytes
// holding them are read.
uint32_t GetBits(const uint8_t* bytes, uint64_t bit, uint32_t length) {
    const uint8_t* b = bytes + (bit >> 3);
    const uint32_t shift = static_cast<uint32_t>(bit & 7);
    const uint32_t nbytes = (shift + length + 7) / 8;
    // 32 bits starting at shift 7 span 39 bits, or 5 bytes, which is why the accumulator has 64
    // bits.
    uint64_t acc = 0;
    for (uint32_t i = 0; i < nbytes; ++i) acc = (acc << 8) | b[i];
    const uint32_t tail = nbytes * 8 - shift - length;
    acc >>= tail;
    return static_cast<uint32_t>(acc & ((uint64_t{1} << length) - 1));
}

void PutBits(uint8_t* bytes, uint64_t bit, uint32_t length, uint32_t value) {
    uint8_t* b = bytes + (bit >> 3);
    const uint32_t shift = static_cast<uint32_t>(bit & 7);
    const uint32_t nbytes = (shift + length + 7) / 8;
    const uint32_t tail = nbytes * 8 - shift - length;
    // The mask keeps the neighbouring bits in the first and last byte. For bit 30 and length 5,
    // shift is 6, two bytes are touched and tail is 5, so the mask is 0x3E0: 0x03 in the first
    // byte, 0xE0 in the second.
    const uint64_t mask = ((uint64_t{1} << length) - 1) << tail;
    const uint64_t v = (static_cast<uint64_t>(value) << tail) & mask;
    for (uint32_t i = 0; i < nbytes; ++i) {
        const uint32_t sh = 8 * (nbytes - 1 - i);
        const uint8_t m = static_cast<uint8_t>(mask >> sh);
        b[i] = static_cast<uint8_t>((b[i] & ~m) | (static_cast<uint8_t>(v >> sh) & m));
    }
}

}  // namespace

void MoveBits(const void* source, uint64_t sourceBit, void* destination, uint64_t destinationBit, uint64_t count) {
    if (count == 0) return;
    // Whole words first, so the bit offsets below stay small.
    const uint8_t* src = static_cast<const uint8_t*>(source) + 4 * (sourceBit / 32);
    uint8_t* dst = static_cast<uint8_t*>(destination) + 4 * (destinationBit / 32);
    const uint64_t s = sourceBit % 32;
    const uint64_t d = destinationBit % 32;
    // The two runs' places as absolute bit addresses decide the direction.
    const uintptr_t sAbs = reinterpret_cast<uintptr_t>(src) * 8 + s;
    const uintptr_t dAbs = reinterpret_cast<uintptr_t>(dst) * 8 + d;
    if (sAbs == dAbs) return;
    // A forward copy would overwrite source bits not yet read when the destination starts inside
    // the source run. Each chunk is read whole before it is written, so overlap within one chunk
    // does no harm.
    const bool backwards = dAbs > sAbs && dAbs < sAbs + count;
    if (!backwards) {
        for (uint64_t done = 0; done < count;) {
            const uint32_t len = static_cast<uint32_t>(count - done < 32 ? count - done : 32);
            PutBits(dst, d + done, len, GetBits(src, s + done, len));
            done += len;
        }
    } else {
        // Moving 40 bits up by one takes bits 8 to 39 first, then bits 0 to 7.
        for (uint64_t left = count; left > 0;) {
            const uint32_t len = static_cast<uint32_t>(left < 32 ? left : 32);
            left -= len;
            PutBits(dst, d + left, len, GetBits(src, s + left, len));
        }
    }
}
