// The frame reader and the tile drawing. The reader runs over a frame twice: first the codebook chunks of
// every strip, into the strips' slots, then the vector chunks, each painting its strip from its slot. The
// drawing routines (one per destination family, scale and kind of vector chunk) only copy tiles.
#include <algorithm>
#include <cstring>

#include "codecs/image/codebook/codebook_decode.h"
#include "codecs/image/codebook/codebook_format.h"

namespace {

enum class Kind { k8, k16, k32, kYUV };

uint32_t BE24(const UInt8* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}
int16_t BE16(const UInt8* p) {
    return static_cast<int16_t>(p[0] << 8 | p[1]);
}

// ---- Painting one block ----

template <Kind K>
constexpr int kBpp = K == Kind::k8 ? 1 : K == Kind::k32 ? 4 : 2;

// Four bytes with their two 16-bit halves exchanged (a 16-bit pair with its pixels swapped).
void PutSwapped(UInt8* d, const UInt8* w) {
    d[0] = w[2];
    d[1] = w[3];
    d[2] = w[0];
    d[3] = w[1];
}

// A 2x2 tile of the normal layout at d.
template <Kind K>
void PaintQuarter(UInt8* d, int32_t r, const UInt8* t) {
    constexpr int kRow = 2 * kBpp<K>;
    std::memcpy(d, t, kRow);
    std::memcpy(d + r, t + kRow, kRow);
}

// One entry over 4x4 pixels: a V1 block at normal size, a V4 quarter at double size.
template <Kind K>
void PaintMagnified(UInt8* d, int32_t r, const UInt8* t) {
    if constexpr (K == Kind::k8) {
        for (int i = 0; i < 4; ++i)
            std::memcpy(d + i * r, t + 4 * i, 4);
    } else if constexpr (K == Kind::k16) {
        for (int half = 0; half < 2; ++half) {
            const UInt8* w = t + 8 * half;
            UInt8* row = d + 2 * half * r;
            std::memcpy(row, w, 8);
            PutSwapped(row + r, w);
            PutSwapped(row + r + 4, w + 4);
        }
    } else if constexpr (K == Kind::k32) {
        for (int half = 0; half < 2; ++half) {
            const UInt8* p = t + 8 * half;
            UInt8 row[16];
            std::memcpy(row, p, 4);
            std::memcpy(row + 4, p, 4);
            std::memcpy(row + 8, p + 4, 4);
            std::memcpy(row + 12, p + 4, 4);
            std::memcpy(d + 2 * half * r, row, 16);
            std::memcpy(d + (2 * half + 1) * r, row, 16);
        }
    } else {
        for (int i = 0; i < 4; ++i)
            std::memcpy(d + i * r, t + 8 * (i >> 1), 8);
    }
}

// One entry over 8x8 pixels: a V1 block at double size, pixel k of the entry filling quarter k.
template <Kind K>
void PaintQuad(UInt8* d, int32_t r, const UInt8* t) {
    constexpr int kBytes = kBpp<K>;
    for (int k = 0; k < 4; ++k) {
        UInt8* q = d + (k & 1) * 4 * kBytes + (k >> 1) * 4 * r;
        const UInt8* c = t + 4 * k;
        if constexpr (K == Kind::k8) {
            for (int i = 0; i < 4; ++i) {
                const UInt8 row[4] = {c[(4 - i) & 3], c[(5 - i) & 3], c[(6 - i) & 3], c[(7 - i) & 3]};
                std::memcpy(q + i * r, row, 4);
            }
        } else if constexpr (K == Kind::k16) {
            for (int i = 0; i < 4; ++i) {
                UInt8* row = q + i * r;
                if (i & 1) {
                    PutSwapped(row, c);
                    PutSwapped(row + 4, c);
                } else {
                    std::memcpy(row, c, 4);
                    std::memcpy(row + 4, c, 4);
                }
            }
        } else if constexpr (K == Kind::k32) {
            UInt8 row[16];
            for (int i = 0; i < 4; ++i)
                std::memcpy(row + 4 * i, c, 4);
            for (int i = 0; i < 4; ++i)
                std::memcpy(q + i * r, row, 16);
        }
    }
}

template <Kind K>
void PaintHalfV4(UInt8* d, int32_t r, const UInt8* const t[4]) {
    if constexpr (K == Kind::k8) {
        d[0] = t[0][0];
        d[1] = t[1][1];
        d[r] = t[2][2];
        d[r + 1] = t[3][3];
    } else if constexpr (K == Kind::k16) {
        std::memcpy(d, t[0], 2);
        std::memcpy(d + 2, t[1] + 2, 2);
        std::memcpy(d + r, t[2], 2);
        std::memcpy(d + r + 2, t[3] + 2, 2);
    } else if constexpr (K == Kind::k32) {
        std::memcpy(d, t[0], 4);
        std::memcpy(d + 4, t[1], 4);
        std::memcpy(d + r, t[2], 4);
        std::memcpy(d + r + 4, t[3], 4);
    }
}

template <Kind K>
void PaintHalfV1(UInt8* d, int32_t r, const UInt8* t) {
    if constexpr (K == Kind::k8) {
        d[0] = t[0];
        d[1] = t[1];
        d[r] = t[6];
        d[r + 1] = t[7];
    } else if constexpr (K == Kind::k16) {
        std::memcpy(d, t, 4);
        std::memcpy(d + r, t + 8, 4);
    } else if constexpr (K == Kind::k32) {
        std::memcpy(d, t, 8);
        std::memcpy(d + r, t + 8, 8);
    }
}

// ---- The block walk ----

// What a drawing routine is handed: the strip's first pixel, the row bytes, its size in source pixels, its
// slot, whether every block is a V1 block without flag bits, and the vector payload.
struct StripDraw {
    UInt8* start;
    int32_t rowBytes;
    int width, height;
    const UInt8* slot;
    bool v1Only;
    const UInt8* payload;
    const UInt8* payloadEnd;
    int v4Bytes, v1Bytes;  // of one expanded entry
};

// Flag bits from 32-bit words taken from the payload when the next bit is wanted and none is left.
struct FlagBits {
    const UInt8*& at;
    const UInt8* end;
    uint32_t word = 0;
    int left = 0;
    bool Next(bool* bit) {
        if (left == 0) {
            if (end - at < 4) return false;
            word = static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
                   static_cast<uint32_t>(at[2]) << 8 | at[3];
            at += 4;
            left = 32;
        }
        *bit = (word & 0x80000000u) != 0;
        word <<= 1;
        --left;
        return true;
    }
};

template <Kind K, VQScale S, bool kDifference>
void DrawStrip(const StripDraw& s) {
    constexpr int kBytes = kBpp<K>;
    constexpr int kSide = S == VQScale::kDouble ? 8 : S == VQScale::kHalf ? 2 : 4;  // of a painted block
    const int32_t r = s.rowBytes;
    const UInt8* p = s.payload;
    const UInt8* const end = s.payloadEnd;
    FlagBits bits{p, end};
    const UInt8* const v4 = s.slot;
    const UInt8* const v1 = s.slot + kVQV1Offset;
    for (int by = 0; by < s.height / 4; ++by) {
        UInt8* row = s.start + static_cast<ptrdiff_t>(by) * kSide * r;
        for (int bx = 0; bx < s.width / 4; ++bx) {
            UInt8* d = row + bx * kSide * kBytes;
            bool isV4 = false;
            if constexpr (kDifference) {
                bool changed = false;
                if (!bits.Next(&changed)) return;
                if (!changed) continue;
            }
            if (!s.v1Only && !bits.Next(&isV4)) return;
            if (isV4) {
                if (end - p < 4) return;
                const UInt8* t[4] = {v4 + p[0] * s.v4Bytes, v4 + p[1] * s.v4Bytes, v4 + p[2] * s.v4Bytes,
                                     v4 + p[3] * s.v4Bytes};
                p += 4;
                if constexpr (S == VQScale::kNormal) {
                    for (int q = 0; q < 4; ++q)
                        PaintQuarter<K>(d + (q & 1) * 2 * kBytes + (q >> 1) * 2 * r, r, t[q]);
                } else if constexpr (S == VQScale::kDouble) {
                    for (int q = 0; q < 4; ++q)
                        PaintMagnified<K>(d + (q & 1) * 4 * kBytes + (q >> 1) * 4 * r, r, t[q]);
                } else {
                    PaintHalfV4<K>(d, r, t);
                }
            } else {
                if (end - p < 1) return;
                const UInt8* t = v1 + p[0] * s.v1Bytes;
                p += 1;
                if constexpr (S == VQScale::kNormal)
                    PaintMagnified<K>(d, r, t);
                else if constexpr (S == VQScale::kDouble)
                    PaintQuad<K>(d, r, t);
                else
                    PaintHalfV1<K>(d, r, t);
            }
        }
    }
}

using DrawingRoutine = void (*)(const StripDraw&);

#define VQ_DRAWING_ROUTINES(intra, difference, kind, scale)                       \
    void intra(const StripDraw& s) { DrawStrip<kind, scale, false>(s); }        \
    void difference(const StripDraw& s) { DrawStrip<kind, scale, true>(s); }

VQ_DRAWING_ROUTINES(DrawVQ8, DrawVQ8Difference, Kind::k8, VQScale::kNormal)
VQ_DRAWING_ROUTINES(DrawVQ8x2, DrawVQ8x2Difference, Kind::k8, VQScale::kDouble)
VQ_DRAWING_ROUTINES(DrawVQ8Half, DrawVQ8HalfDifference, Kind::k8, VQScale::kHalf)
VQ_DRAWING_ROUTINES(DrawVQ16BERGB, DrawVQ16BERGBDifference, Kind::k16, VQScale::kNormal)
VQ_DRAWING_ROUTINES(DrawVQ16BERGBx2, DrawVQ16BERGBx2Difference, Kind::k16, VQScale::kDouble)
VQ_DRAWING_ROUTINES(DrawVQ16BERGBHalf, DrawVQ16BERGBHalfDifference, Kind::k16, VQScale::kHalf)
VQ_DRAWING_ROUTINES(DrawVQ32AR, DrawVQ32ARDifference, Kind::k32, VQScale::kNormal)
VQ_DRAWING_ROUTINES(DrawVQ32ARx2, DrawVQ32ARx2Difference, Kind::k32, VQScale::kDouble)
VQ_DRAWING_ROUTINES(DrawVQ32ARHalf, DrawVQ32ARHalfDifference, Kind::k32, VQScale::kHalf)
VQ_DRAWING_ROUTINES(DrawVQYUV422, DrawVQYUV422Difference, Kind::kYUV, VQScale::kNormal)

#undef VQ_DRAWING_ROUTINES

// The routine for a destination, scale and vector chunk; none for a scaled packed-YUV destination.
DrawingRoutine ChooseRoutine(OSType format, VQScale scale, bool difference) {
    struct Row {
        DrawingRoutine intra[3], difference[3];  // normal, double, half
    };
    static constexpr Row k8{{DrawVQ8, DrawVQ8x2, DrawVQ8Half}, {DrawVQ8Difference, DrawVQ8x2Difference, DrawVQ8HalfDifference}};
    static constexpr Row k16{{DrawVQ16BERGB, DrawVQ16BERGBx2, DrawVQ16BERGBHalf},
                             {DrawVQ16BERGBDifference, DrawVQ16BERGBx2Difference, DrawVQ16BERGBHalfDifference}};
    static constexpr Row k32{{DrawVQ32AR, DrawVQ32ARx2, DrawVQ32ARHalf},
                             {DrawVQ32ARDifference, DrawVQ32ARx2Difference, DrawVQ32ARHalfDifference}};
    static constexpr Row kYUV{{DrawVQYUV422, nullptr, nullptr}, {DrawVQYUV422Difference, nullptr, nullptr}};
    const Row* row = format == 8 || format == 40 ? &k8
                     : format == 16              ? &k16
                     : format == 32              ? &k32
                     : VQIsYUVFormat(format)     ? &kYUV
                                                 : nullptr;
    if (row == nullptr) return nullptr;
    const int column = static_cast<int>(scale);
    return difference ? row->difference[column] : row->intra[column];
}

// ---- The reader ----

struct Chunk {
    UInt8 id;
    uint32_t size;
};

// The chunk at p, when its header and its whole size lie before `limit` and its size holds its header.
bool ChunkAt(const UInt8* p, const UInt8* limit, Chunk* c) {
    if (limit - p < kVQChunkHeaderSize) return false;
    c->id = p[0];
    c->size = BE24(p + 1);
    return c->size >= kVQChunkHeaderSize && c->size <= static_cast<uint32_t>(limit - p);
}

// Skips chunks from *p to the next strip header (left at *p); false when there is none before `end`.
bool NextStrip(const UInt8** p, const UInt8* end, Chunk* strip) {
    for (;;) {
        if (end - *p < kVQChunkHeaderSize) return false;
        const UInt8 id = (*p)[0];
        const uint32_t size = BE24(*p + 1);
        if (id == kVQKeyStrip || id == kVQInterStrip) {
            // The whole strip lies inside the frame, its header inside the strip.
            if (size < static_cast<uint32_t>(kVQStripHeaderSize) || size > static_cast<uint32_t>(end - *p) ||
                end - *p <= kVQStripHeaderSize)
                return false;
            *strip = {id, size};
            return true;
        }
        if (size == 0 || size >= static_cast<uint32_t>(end - *p)) return false;
        *p += size;
    }
}

// Skips chunks from *p to the first whose id is within [first, last]; false when none lies before `limit`.
bool NextChunkOf(const UInt8** p, const UInt8* limit, UInt8 first, UInt8 last, Chunk* c) {
    for (;;) {
        if (!ChunkAt(*p, limit, c)) return false;
        if (c->id >= first && c->id <= last) return true;
        *p += c->size;
    }
}

void CopySlot(UInt8* to, const UInt8* from) {
    std::memcpy(to, from, kVQSlotBytes);
}

// The codebooks of strip k: false ends the decode.
bool LoadCodeBooks(const UInt8** at, const UInt8* end, int k, UInt8 frameFlags, const VQDrawTarget& t) {
    Chunk strip;
    if (!NextStrip(at, end, &strip)) return false;
    const UInt8* const stripEnd = *at + strip.size;
    const UInt8* p = *at + kVQStripHeaderSize;
    UInt8* const slot = t.slots[k];
    if (k > 0 && frameFlags == kVQKeyFrame && strip.id == kVQInterStrip) CopySlot(slot, t.slots[k - 1]);
    Chunk c;
    if (!NextChunkOf(&p, stripEnd, kVQCodeBookFirst, kVQCodeBookLast, &c)) return false;
    auto fullTooLong = [&](const Chunk& chunk) {
        return !(chunk.id & kVQCodeBookPartial) && t.dataSize > 0 &&
               (chunk.size - kVQChunkHeaderSize) / kVQColourEntryBytes > static_cast<uint32_t>(t.dataSize);
    };
    if (!(c.id & kVQCodeBookV1)) {
        if (strip.id == kVQKeyStrip && (c.id & kVQCodeBookPartial)) return false;
        if (fullTooLong(c) || !ExpandCodeBook(p, c.size, slot, t)) return false;
        p += c.size;
        if (!NextChunkOf(&p, stripEnd, kVQCodeBookFirst, kVQCodeBookLast, &c)) return false;
    }
    if (c.id & kVQCodeBookV1) {
        if (fullTooLong(c) || !ExpandCodeBook(p, c.size, slot, t)) return false;
        p += c.size;
        if (p >= end) return false;
    }
    *at = p;
    return true;
}

}  // namespace

VQOutcome VQDecompressRGB(const UInt8* frame, const VQDrawTarget& t) {
    if (frame == nullptr) return VQOutcome::kStopped;
    // The frame's end: the data size the caller knows, else the frame's own size; never past the buffer.
    const uint32_t known = t.dataSize > 0 ? static_cast<uint32_t>(t.dataSize) : 0;
    if (known == 0 && t.bufferSize > 0 && t.bufferSize < 4) return VQOutcome::kStopped;
    uint32_t length = known != 0 ? known : BE24(frame + 1);
    if (t.bufferSize > 0) length = std::min(length, static_cast<uint32_t>(t.bufferSize));
    if (length <= static_cast<uint32_t>(kVQFrameHeaderSize)) return VQOutcome::kStopped;
    const UInt8* const end = frame + length;
    const UInt8 flags = frame[0];
    if (flags > kVQDifferenceFrame) return VQOutcome::kRefused;
    const int declared = BE16(frame + 8);
    if (declared <= 0) return VQOutcome::kDrawn;
    // Three slots: a frame of more strips draws its first three.
    const int strips = std::min(declared, kVQStripSlots);
    const int bpp = VQBytesPerPixel(t.format);
    if (bpp == 0 || t.base == nullptr || t.rowBytes <= 0 || t.bandWidth < 0 || t.bandHeight < 0 ||
        t.rowBytes < static_cast<int32_t>(t.bandWidth) * bpp)
        return VQOutcome::kStopped;
    for (int k = 0; k < strips; ++k)
        if (t.slots[k] == nullptr) return VQOutcome::kStopped;

    const UInt8* at = frame + kVQFrameHeaderSize;
    for (int k = 0; k < strips; ++k)
        if (!LoadCodeBooks(&at, end, k, flags, t)) return VQOutcome::kStopped;

    const int32_t r = t.rowBytes;
    // Products of a source length and the scale: doubled, as they are, or halved toward zero.
    auto scaled = [&](int64_t x) { return t.scale == VQScale::kDouble ? 2 * x : t.scale == VQScale::kHalf ? x / 2 : x; };
    // Offsets from the band's first pixel: the running position q and the band's end e.
    const int64_t e = static_cast<int64_t>(t.bandHeight) * r;
    int64_t q = 0;
    const int v4Bytes = VQExpandedEntryBytes(t.format, t.scale, true, false);
    const int v1Bytes = VQExpandedEntryBytes(t.format, t.scale, false, false);
    at = frame + kVQFrameHeaderSize;
    for (int k = 0; k < strips; ++k) {
        Chunk strip;
        if (!NextStrip(&at, end, &strip)) return VQOutcome::kStopped;
        const UInt8* const header = at;
        const UInt8* const stripEnd = at + strip.size;
        const int top = BE16(header + 4), left = BE16(header + 6), bottom = BE16(header + 8),
                  right = BE16(header + 10);
        const UInt8* p = at + kVQStripHeaderSize;
        Chunk c;
        if (!NextChunkOf(&p, stripEnd, kVQIntraVectors, kVQV1Vectors, &c)) return VQOutcome::kStopped;
        // Placement: the strip's top and left offsets from the running position, each within the band.
        const int64_t down = scaled(static_cast<int64_t>(top) * r), across = scaled(static_cast<int64_t>(left) * bpp);
        if (down < 0 || q + down > e) return VQOutcome::kStopped;
        int64_t start = q + down;
        if (across < 0 || start + across > e) return VQOutcome::kStopped;
        start += across;
        const int w = right - left, h = bottom - top;
        if (w < 4 || h < 4) return VQOutcome::kStopped;
        const int64_t sw = scaled(w), sh = scaled(h);
        if (sw > t.bandWidth || sh > t.bandHeight) return VQOutcome::kStopped;
        // The strip's columns stay inside the band's rows, its rows inside the band.
        if (across + sw * bpp > static_cast<int64_t>(t.bandWidth) * bpp || start + sh * r > e)
            return VQOutcome::kStopped;
        const DrawingRoutine draw = ChooseRoutine(t.format, t.scale, c.id == kVQInterVectors);
        if (draw == nullptr) return VQOutcome::kStopped;
        const UInt8* const slot = t.slots[k];
        draw(StripDraw{t.base + start, r, w, h, slot, c.id == kVQV1Vectors, p + kVQChunkHeaderSize, p + c.size, v4Bytes,
                       v1Bytes});
        q += t.scale == VQScale::kDouble ? static_cast<int64_t>(h) * r * 2
             : t.scale == VQScale::kHalf ? static_cast<int64_t>(h >> 1) * r
                                         : static_cast<int64_t>(h) * r;
        at = p + c.size;
    }
    return VQOutcome::kDrawn;
}
