/*
 * Reads enough of a JPEG 2000 code-stream and of the JP2 boxes around it to describe the image
 * before it is decoded. The code-stream side walks marker segments to reach SIZ and COD, while the
 * box side shares one walker that calls back for each box. Both walks check a length against the
 * bytes left before they step over it. The parsed coordinates feed the reduced extents, which in
 * turn feed the choice of resolution. No state is kept between calls.
 */
#include "codecs/jpeg2000/jp2_header.h"

#include <algorithm>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/fourcc.h"

namespace {

constexpr uint16_t kSOC = 0xFF4F;
constexpr uint16_t kSIZ = 0xFF51;
constexpr uint16_t kCOD = 0xFF52;

bool Walkable(uint16_t marker) {
    switch (marker) {
        case 0xFF51:
        case 0xFF52:
        case 0xFF53:
        case 0xFF55:
        case 0xFF5C:
        case 0xFF5D:
        case 0xFF5E:
        case 0xFF5F:
        case 0xFF60:
        case 0xFF63:
        case 0xFF64:
            return true;
        default:
            return false;
    }
}

// The offset of the first segment with the marker; the segment's whole length must lie within
// `size`. -1 when the walk fails.
long FindSegment(const uint8_t* data, size_t size, uint16_t wanted) {
    // The limit applies to the marker's own two bytes: a segment that begins inside the window may
    // run past it, as long as it ends within size.
    const size_t window = std::min(size, kJP2HeaderWalkLimit);
    size_t at = 0;
    while (at + 2 <= window) {
        const uint16_t marker = LoadBE16(data + at);
        if (marker == kSOC) {
            at += 2;
            continue;
        }
        if (!Walkable(marker) || at + 4 > size) return -1;
        const uint16_t length = LoadBE16(data + at + 2);
        // The length counts its own two bytes but not the marker's, so a length of 47 puts the
        // next marker 49 bytes on. Callers read at fixed offsets and rely on this check.
        if (length < 2 || length > size - at - 2) return -1;
        if (marker == wanted) return static_cast<long>(at);
        at += size_t{length} + 2;
    }
    return -1;
}

uint32_t CeilDiv(uint32_t v, int shift) {
    // The sum is done in 64 bits because a coordinate near 2^32 would wrap. For v = 1001 and shift
    // = 2 it gives 1004 >> 2 = 251.
    return static_cast<uint32_t>((uint64_t{v} + (uint64_t{1} << shift) - 1) >> shift);
}

}  // namespace

bool ReadJP2MainHeader(const uint8_t* data, size_t size, JP2MainHeader* out) {
    if (data == nullptr || size < 2 || LoadBE16(data) != kSOC) return false;
    const long siz = FindSegment(data, size, kSIZ);
    if (siz < 0) return false;
    const uint8_t* s = data + siz;
    const uint16_t lsiz = LoadBE16(s + 2);
    if (lsiz < 41) return false;
    JP2MainHeader h;
    h.xsiz = LoadBE32(s + 6);
    h.ysiz = LoadBE32(s + 10);
    h.xosiz = LoadBE32(s + 14);
    h.yosiz = LoadBE32(s + 18);
    h.xtsiz = LoadBE32(s + 22);
    h.ytsiz = LoadBE32(s + 26);
    h.xtosiz = LoadBE32(s + 30);
    h.ytosiz = LoadBE32(s + 34);
    h.csiz = LoadBE16(s + 38);
    // The length must match the component count exactly, 47 for three components, which also keeps
    // the component loop below inside the segment.
    if (h.csiz == 0 || h.csiz > 16384 || lsiz != 38 + 3 * uint32_t{h.csiz}) return false;
    if (h.xsiz <= h.xosiz || h.ysiz <= h.yosiz || h.xtsiz == 0 || h.ytsiz == 0) return false;
    if (h.xtosiz > h.xosiz || h.ytosiz > h.yosiz) return false;
    // The first tile has to reach past the image origin, so that it covers part of the image.
    if (uint64_t{h.xtosiz} + h.xtsiz <= h.xosiz || uint64_t{h.ytosiz} + h.ytsiz <= h.yosiz) return false;
    // Components beyond the fourth are counted in csiz but neither stored nor checked.
    for (int c = 0; c < std::min<int>(h.csiz, kJP2MaxComponents); ++c) {
        h.ssiz[c] = s[40 + 3 * c];
        h.dx[c] = s[41 + 3 * c];
        h.dy[c] = s[42 + 3 * c];
        if ((h.ssiz[c] & 0x7F) > 37 || h.dx[c] == 0 || h.dy[c] == 0) return false;
    }
    // Rounds up: 1000 columns from a tile origin of 0 with tiles 256 wide give 1255 / 256 = 4. The
    // checks above ensure xsiz > xosiz >= xtosiz, so the difference stays positive.
    h.tilesAcross = static_cast<uint32_t>((uint64_t{h.xsiz} - h.xtosiz + h.xtsiz - 1) / h.xtsiz);
    h.tilesDown = static_cast<uint32_t>((uint64_t{h.ysiz} - h.ytosiz + h.ytsiz - 1) / h.ytsiz);

    const long cod = FindSegment(data, size, kCOD);
    if (cod < 0) return false;
    const uint8_t* c = data + cod;
    if (LoadBE16(c + 2) < 12) return false;
    h.layers = LoadBE16(c + 6);
    h.decompositionLevels = c[9];
    if (h.layers == 0 || h.decompositionLevels > 32) return false;
    *out = h;
    return true;
}

bool FindJP2ImageHeader(const uint8_t* contents, size_t size, JP2ImageHeader* out) {
    if (contents == nullptr) return false;
    const size_t window = std::min<size_t>(size, 64);
    // Searches byte by byte for the type instead of stepping from box to box, from 4 on because a
    // box's length precedes its type. Just the type has to lie in the window; the 14 bytes of
    // contents may run on to size.
    for (size_t at = 4; at + 4 <= window; ++at) {
        if (LoadBE32(contents + at) != FourCC("ihdr")) continue;
        if (size - at < 4 + 14) return false;
        const uint8_t* b = contents + at + 4;
        out->height = LoadBE32(b);
        out->width = LoadBE32(b + 4);
        out->components = LoadBE16(b + 8);
        out->bitsPerComponent = b[10];
        return true;
    }
    return false;
}

namespace {

// Walks the top-level boxes of `size` bytes, calling visit(type, contents offset, contents size) for
// each until it answers false. False when a box's length does not fit.
template <class Visit>
bool WalkBoxes(const uint8_t* data, size_t size, Visit&& visit) {
    size_t at = 0;
    while (data != nullptr && at < size && size - at >= 8) {
        uint64_t length = LoadBE32(data + at);
        size_t header = 8;
        if (length == 1) {
            if (size - at < 16) return false;
            length = LoadBE64(data + at + 8);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        // A length of at least the header keeps the subtraction below from wrapping and makes each
        // step move forward.
        if (length < header || length > size - at) return false;
        if (!visit(LoadBE32(data + at + 4), at + header, static_cast<size_t>(length) - header)) return true;
        at += static_cast<size_t>(length);
    }
    return true;
}

}  // namespace

bool JP2HeaderHasBox(const uint8_t* contents, size_t size, uint32_t type) {
    bool found = false;
    WalkBoxes(contents, size, [&](uint32_t t, size_t, size_t) {
        found = t == type;
        return !found;
    });
    return found;
}

uint32_t JP2HeaderEnumeratedColour(const uint8_t* contents, size_t size) {
    uint32_t space = 0;
    WalkBoxes(contents, size, [&](uint32_t type, size_t at, size_t n) {
        if (type != FourCC("colr")) return true;
        // METH, PREC, APPROX, then the enumerated colour space for method 1.
        if (n >= 7 && contents[at] == 1) {
            space = LoadBE32(contents + at + 3);
            return false;
        }
        return true;
    });
    return space;
}

bool FindJP2FileBoxes(const uint8_t* data, size_t size, JP2FileBoxes* out) {
    static const uint8_t kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (data == nullptr || size < 12 || std::memcmp(data, kSignature, 12) != 0) return false;
    JP2FileBoxes b;
    bool header = false, codeStream = false;
    // The visitor passes over the signature box and keeps the first header box. A code-stream box
    // met before a header box stops the walk with header still false, so the file is refused.
    const bool walked = WalkBoxes(data, size, [&](uint32_t type, size_t at, size_t n) {
        if (type == FourCC("jp2h") && !header) {
            b.headerContents = at;
            b.headerSize = n;
            header = true;
        } else if (type == FourCC("jp2c")) {
            b.codeStreamContents = at;
            b.codeStreamSize = n;
            codeStream = true;
            return false;  // the header comes before the code-stream
        }
        return true;
    });
    if (!walked || !header || !codeStream) return false;
    *out = b;
    return true;
}

uint32_t JP2ReducedWidth(const JP2MainHeader& h, int reduction) {
    // Each edge is rounded before subtracting, so edges 1 and 8 at reduction 1 give 4 - 1 = 3, not
    // 7 / 2 rounded up to 4. A narrow image can come out as 0.
    return CeilDiv(h.xsiz, reduction) - CeilDiv(h.xosiz, reduction);
}

uint32_t JP2ReducedHeight(const JP2MainHeader& h, int reduction) {
    return CeilDiv(h.ysiz, reduction) - CeilDiv(h.yosiz, reduction);
}

int ChooseJP2Reduction(const JP2MainHeader& h, int levels, int32_t targetHeight, int32_t discardLevel) {
    int r = 0;
    const int64_t full = JP2ReducedHeight(h, 0);
    if (levels > 1 && full > targetHeight) {
        r = levels - 1;
        for (int d = 1; d < levels; ++d) {
            const int64_t height = JP2ReducedHeight(h, d);
            const int64_t previous = JP2ReducedHeight(h, d - 1);
            if (height < targetHeight && previous >= targetHeight) {
                r = d - 1;
                // With heights 1080, 540 and 270 and a target of 300, r is first 1 (540 lines);
                // 300 is below 0.618 * 540 = 333.7, so r becomes 2. A target of 400 keeps 1.
                if (targetHeight < 0.618 * static_cast<double>(previous) && r + 1 < levels) r = r + 1;
                break;
            }
        }
    }
    // The discard level can raise the reduction but not lower it; values outside 1 to levels - 1
    // are ignored.
    if (discardLevel > 0 && discardLevel < levels) r = std::max<int>(r, discardLevel);
    return r;
}
