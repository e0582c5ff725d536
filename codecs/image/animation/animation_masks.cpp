/*
 * Answers questions about run-length coded frames without drawing them, and turns a 1-bit bitmap
 * into run lengths. The hit test walks the chunks to find the picture and a possible map, reads
 * the header of the one it uses, then follows the coded lines. It shares a line walker with the
 * changed-pixel marking; the walker moves the caller's read pointer on and hands each run to a
 * callback. Coded lines have no index, so both go through them in order from the first. The run
 * mask builder stands apart and reads plain bitmap rows.
 */
#include "codecs/image/animation/animation_masks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/image/animation/animation_format.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

VYStatus RLEFindPieces(const UInt8* data, size_t size, RLEFramePieces* pieces) {
    *pieces = {};
    size_t at = 0;
    for (;;) {
        // `at` never passes `size`, so the subtraction cannot wrap, and it also works when `size`
        // is SIZE_MAX, where adding to `at` could overflow.
        if (size - at < kRLEChunkWordSize) return kErrCodecBadData;
        const UInt32 word = LoadBE32(data + at);
        const size_t chunk = word & kRLEChunkSizeMask;
        if (!(word & kRLEAuxiliaryChunk)) {
            // The picture's own size bounds its walk, and the data's when that is smaller.
            pieces->picture = data + at;
            pieces->pictureSize = std::min(chunk, size - at);
            if (pieces->pictureSize < kRLEPictureHeaderSize) return kErrCodecBadData;
            return kErrNone;
        }
        // A size below a chunk word would never move on.
        if (chunk < kRLEChunkWordSize || chunk > size - at) return kErrCodecBadData;
        // The first map wins; later ones are stepped over like any other auxiliary chunk. The size
        // test comes before the type word at byte 4 is read.
        if (pieces->map == nullptr && chunk >= kRLEMapHeaderSize &&
            LoadBE32(data + at + 4) == kRLEMapChunkType) {
            pieces->map = data + at + 8;
            // The chunk's size and type words are left out: an accepted chunk of 100 bytes gives a
            // map of 92.
            pieces->mapSize = chunk - 8;
        }
        at += chunk;
    }
}

VYStatus RLEReadPictureHeader(const UInt8* picture, size_t size, int32_t height, RLEPictureHeader* header) {
    if (size < kRLEPictureHeaderSize) return kErrCodecBadData;
    const UInt16 length = LoadBE16(picture + 4);
    *header = {};
    header->lineCount = height;
    if (length != 0) {
        if (size < kRLEPictureHeaderSize + kRLEHeaderExtensionSize) return kErrCodecBadData;
        header->startLine = LoadBE16(picture + 6);
        header->lineCount = LoadBE16(picture + 10);
        if (header->lineCount == 0) header->lineCount = height;
    }
    header->linesOffset = kRLEPictureHeaderSize + static_cast<size_t>(length);
    // An offset equal to `size` passes; the line walk then finds no bytes and reports the end.
    if (header->linesOffset > size) return kErrCodecBadData;
    return kErrNone;
}

namespace {

// One coded line's runs: `covered(x, n, unit)` for each run of n units at unit position x (unit null for
// the units of a repeat beyond the first: the repeated unit is passed each time). Stops at the line's end;
// false when the picture ends (or the data run out) at or inside this line.
template <class Covered>
bool WalkLine(const UInt8*& p, const UInt8* end, int unit, Covered&& covered) {
    // The first byte of a line is a skip counted from 1, so 1 starts at unit 0, and 0 ends the
    // picture. For example 03 02 (two units) FD (one unit) FF covers units 2 and 3, then repeats
    // one unit over 4 to 6, then ends the line.
    if (p >= end || *p == 0) return false;
    int64_t x = *p++ - 1;
    for (;;) {
        if (p >= end) return false;
        const int n = static_cast<int8_t>(*p++);
        if (n > 0) {
            // Dividing the bytes left avoids multiplying a count from the data before it has been
            // checked.
            if ((end - p) / unit < n) return false;
            // A callback that returns false leaves `p` at this run's units, not at the next line,
            // so the caller must not walk on from there.
            if (!covered(x, n, p, false)) return true;
            p += static_cast<ptrdiff_t>(n) * unit;
            x += n;
        } else if (n == 0) {
            if (p >= end) return false;
            const UInt8 s = *p++;
            if (s == 0) return true;
            // Skips inside a line are also one too high. A step is thus never negative, and runs
            // arrive from left to right.
            x += s - 1;
        } else if (n == -1) {
            return true;
        } else {
            if (end - p < unit) return false;
            if (!covered(x, -n, p, true)) return true;
            p += unit;
            x += -n;
        }
    }
}

// Moves `p` past one line by accepting every run; `more` turns false once the picture has ended.
void PassLine(const UInt8*& p, const UInt8* end, int unit, bool* more) {
    *more = WalkLine(p, end, unit, [](int64_t, int, const UInt8*, bool) { return true; });
}

}  // namespace

VYStatus RLEHitTest(const UInt8* data, size_t size, int16_t depth, int32_t height, int32_t v, int32_t h,
                 UInt8* hit) {
    *hit = 0;
    RLEFramePieces pieces;
    if (VYStatus err = RLEFindPieces(data, size, &pieces)) return err;
    const UInt8* picture = pieces.picture;
    size_t pictureSize = pieces.pictureSize;
    int unit = 0;
    bool value = false;
    if (pieces.map != nullptr) {
        picture = pieces.map;
        // The map states its own size in its first word; the smaller of that and the chunk's bytes
        // bounds the walk.
        pictureSize = std::min<size_t>(pieces.mapSize, LoadBE32(pieces.map) & kRLEChunkSizeMask);
        unit = 4;
        value = true;
        height = pictureSize >= 12 ? LoadBE16(picture + 10) : 0;
    } else if (depth == 16 || depth == 24 || depth == 32) {
        unit = depth / 8;
    } else if (depth == 8) {
        unit = 4;
        value = true;
    } else {
        return kErrCodecUnimplemented;
    }
    RLEPictureHeader header;
    if (VYStatus err = RLEReadPictureHeader(picture, pictureSize, height, &header)) return err;
    // With a start line of 10 and 5 lines, v = 12 is coded row 2, while v = 9 or 15 lies outside
    // and leaves the hit at 0.
    const int32_t row = v - header.startLine;
    if (row < 0 || row >= header.lineCount) return kErrNone;
    const UInt8* p = picture + header.linesOffset;
    const UInt8* const end = picture + pictureSize;
    // Lines differ in length, so each one above the wanted row has to be walked to find where that
    // row starts.
    for (int32_t i = 0; i < row; ++i) {
        bool more = false;
        PassLine(p, end, unit, &more);
        if (!more) return kErrNone;
    }
    WalkLine(p, end, unit, [&](int64_t x, int n, const UInt8* u, bool repeat) {
        if (!value) {
            if (h >= x && h < x + n) {
                *hit = 1;
                return false;
            }
            // Runs come in ascending order: go on while the point is to the right of this run, and
            // stop once it lies in a gap to the left.
            return h >= x + n;
        }
        // 8-bit: units of four pixels.
        const int64_t first = x * 4, last = (x + n) * 4;
        if (h < first) return false;
        if (h >= last) return true;
        // A unit run at x = 1 with n = 3 covers pixels 4 to 15. For h = 10, k is 1 and the pixel
        // within the unit is 2, so a literal run gives byte 6 and a repeat gives byte 2 of its
        // single unit.
        const int64_t k = (h - first) / 4;
        *hit = (repeat ? u : u + 4 * k)[(h - first) & 3];
        return false;
    });
    return kErrNone;
}

void RLEMarkChangedPixels(const UInt8* lines, size_t budget, int16_t depth, int32_t startLine,
                          int32_t lineCount, const PixMap& mask) {
    if (depth != 16 && depth != 24 && depth != 32) return;
    if (mask.baseAddr == nullptr) return;
    const int unit = depth / 8;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&mask);
    const int32_t rows = mask.bounds.bottom - mask.bounds.top;
    // Clipped to the bits a row can hold as well as to the bounds, so that marking stays within
    // the row.
    const int64_t width = std::min<int64_t>(mask.bounds.right - mask.bounds.left, int64_t{rowBytes} * 8);
    const UInt8* p = lines;
    const UInt8* const end = lines + budget;
    for (int32_t i = 0; i < lineCount; ++i) {
        const int32_t y = startLine + i;
        // Rows outside the mask get a null pointer but are still walked, since `p` must reach the
        // next line.
        UInt8* row = y >= 0 && y < rows
                         ? reinterpret_cast<UInt8*>(mask.baseAddr) + static_cast<ptrdiff_t>(y) * rowBytes
                         : nullptr;
        const bool more = WalkLine(p, end, unit, [&](int64_t x, int n, const UInt8*, bool) {
            if (row == nullptr) return true;
            int64_t from = std::max<int64_t>(x, 0), to = std::min<int64_t>(x + n, width);
            // Single bits up to a byte boundary, whole bytes, then the remaining bits. For pixels
            // 5 to 26 this sets 5 to 7 singly, fills two bytes for 8 to 23, and sets 24 to 26
            // singly.
            for (; from < to && (from & 7); ++from)
                row[from >> 3] |= static_cast<UInt8>(0x80 >> (from & 7));
            if (to - from >= 8) {
                std::memset(row + (from >> 3), 0xFF, static_cast<size_t>((to - from) >> 3));
                from += (to - from) & ~int64_t{7};
            }
            for (; from < to; ++from)
                row[from >> 3] |= static_cast<UInt8>(0x80 >> (from & 7));
            return true;
        });
        if (!more) break;
    }
}

VYStatus BitMapToRunMask(const PixMap& bitmap, int16_t depth, Handle runMask) {
    if (runMask == nullptr) return kErrParam;
    const int32_t width = bitmap.bounds.right - bitmap.bounds.left;
    const int32_t height = bitmap.bounds.bottom - bitmap.bounds.top;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&bitmap);
    std::vector<UInt16> runs;
    // Empty bounds skip these checks and give a mask that is just the final 0xFFFF.
    if (width > 0 && height > 0) {
        if (depth != 16 && depth != 24 && depth != 32) return kErrParam;
        if (bitmap.baseAddr == nullptr || int64_t{rowBytes} * 8 < width || width >= 0xFFFF) return kErrParam;
    }
    const auto* bits = reinterpret_cast<const UInt8*>(bitmap.baseAddr);
    const size_t rowSpan = static_cast<size_t>((width + 7) / 8);
    // Keeps the image's bits of a row's last byte: a width of 10 leaves two there, giving 0xC0.
    // Padding bits that differ then do not make equal rows look different.
    const UInt8 lastMask = static_cast<UInt8>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8));
    auto sameRow = [&](int32_t a, int32_t b) {
        const UInt8* ra = bits + static_cast<ptrdiff_t>(a) * rowBytes;
        const UInt8* rb = bits + static_cast<ptrdiff_t>(b) * rowBytes;
        if (rowSpan > 1 && std::memcmp(ra, rb, rowSpan - 1) != 0) return false;
        return ((ra[rowSpan - 1] ^ rb[rowSpan - 1]) & lastMask) == 0;
    };
    for (int32_t y = 0; width > 0 && y < height;) {
        // The count's place is kept as an index, because the vector may move its storage as the
        // runs are added.
        const size_t countAt = runs.size();
        runs.push_back(1);
        const UInt8* row = bits + static_cast<ptrdiff_t>(y) * rowBytes;
        bool on = false;
        int32_t length = 0;
        for (int32_t x = 0; x < width; ++x) {
            const bool bit = (row[x >> 3] & (0x80 >> (x & 7))) != 0;
            if (bit != on) {
                runs.push_back(static_cast<UInt16>(length));
                on = bit;
                length = 0;
            }
            ++length;
        }
        // The row 00111000 becomes 1, 2, 3, 3, 1, 0xFFFF, and 00001111 becomes 1, 4, 5, 0xFFFF,
        // each with a repeat count of 1 in front.
        if (on) {
            runs.push_back(static_cast<UInt16>(length + 1));
        } else {
            runs.push_back(static_cast<UInt16>(length));
            runs.push_back(1);
        }
        runs.push_back(0xFFFF);
        int32_t next = y + 1;
        // The count stops at 0xFFFE, since 0xFFFF in its place would read as the end of the mask;
        // 65535 equal rows give records of 65534 and 1.
        while (next < height && next - y < 0xFFFE && sameRow(y, next))
            ++next;
        runs[countAt] = static_cast<UInt16>(next - y);
        y = next;
    }
    runs.push_back(0xFFFF);
    SetHandleSize(runMask, static_cast<Size>(runs.size() * 2));
    if (VYStatus err = MemError()) return err;
    // The handle is dereferenced after the resize, which may have moved its block. The words are
    // stored in the host's byte order.
    std::memcpy(*runMask, runs.data(), runs.size() * 2);
    return kErrNone;
}
