// FLI/FLC frames: the frame and chunk scans, the colour maps and the chunk decoders at each depth.
#include <algorithm>

#include "codecs/image/common/pixel_words.h"
#include "codecs/image/fli/flc_decompressor.h"
#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

// Turns one FLI/FLC frame held in memory into 32-, 24-, 16- or 8-bit destination pixels.
// PrepareFrameDecompressState comes first: it locates the image and colour chunks and stores a
// decoder, chosen by chunk type and destination format, in the frame state. UpdateFrameColorMap
// has to run before that decoder, which looks its colours up in the palette tables. Decoders with
// data to read take it through Reader and write through a Pix type's Put. They return nothing:
// when the bytes run out the decode just ends, and pixels not yet reached keep their earlier
// contents.
constexpr int kChunkHeader = 6;
constexpr int kFrameHeader = 16;

// A reader that never passes the end of its chunk.
struct Reader {
    const UInt8* p;
    const UInt8* end;
    // Compares the bytes left with n instead of forming p + n, which could point beyond the
    // buffer. A read that fails leaves p where it was.
    bool Has(int64_t n) const { return n >= 0 && end - p >= n; }
    bool U8(UInt8* v) {
        if (!Has(1)) return false;
        *v = *p++;
        return true;
    }
    bool U16(UInt16* v) {
        if (!Has(2)) return false;
        *v = LoadLE16(p);
        p += 2;
        return true;
    }
};

// The subtraction cannot go negative: FindChunk accepts only chunks of at least kChunkHeader
// bytes, so an empty chunk gives p == end.
Reader ChunkData(const FLCFrameState* s) {
    return {s->image + kChunkHeader, s->image + s->imageSize};
}

// How a destination pixel is written from a palette index; `shift` picks a remap byte (8-bit only).
struct Pix32 {
    static constexpr int kBytes = 4;
    static void Put(const FLCFrameState* s, UInt8* d, UInt8 i, unsigned) {
        StorePixelBE32(d, s->argbTable[i]);
    }
};
struct Pix24 {
    static constexpr int kBytes = 3;
    static void Put(const FLCFrameState* s, UInt8* d, UInt8 i, unsigned) {
        const UInt32 c = s->argbTable[i];
        // Lowest byte first, so memory holds blue, green, red; the table's alpha byte is dropped.
        d[0] = static_cast<UInt8>(c);
        d[1] = static_cast<UInt8>(c >> 8);
        d[2] = static_cast<UInt8>(c >> 16);
    }
};
struct Pix16 {
    static constexpr int kBytes = 2;
    static void Put(const FLCFrameState* s, UInt8* d, UInt8 i, unsigned) {
        StorePixelBE16(d, s->table555[i]);
    }
};
// Goes from index to 555 colour to remap entry. Dropping the lowest blue bit leaves 14 bits, so
// 0x7FFF reads entry 0x3FFF, the last of 16,384. The entry's four bytes are the choices of the 2x2
// dither, and `shift` (0, 8, 16 or 24) selects one.
struct Pix8 {
    static constexpr int kBytes = 1;
    static void Put(const FLCFrameState* s, UInt8* d, UInt8 i, unsigned shift) {
        *d = static_cast<UInt8>(LoadPixelBE32(s->remapEntries + 4 * (s->table555[i] >> 1)) >> shift);
    }
};

// Widened before the multiplication, so the offset is not limited to 32 bits and a negative
// rowBytes works too.
UInt8* Line(const FLCFrameState* s, int32_t y) {
    return s->destination + static_cast<intptr_t>(y) * s->rowBytes;
}

// Even rows use the upper two bytes of a remap entry and odd rows the lower two; the callers add 8
// or 0 for the column.
inline unsigned RowShift(int32_t y) {
    return (y & 1) == 0 ? 16 : 0;
}

// One packet of a delta line from column c: `count` pixels, copied from `from` or (repeat) the `unit`
// pixels at `from` over and over.
template <class P>
void PacketPixels(const FLCFrameState* s, UInt8* line, int32_t c, int32_t count, const UInt8* from, int unit,
                  bool repeat, unsigned rowShift) {
    const int32_t n = std::min(count, s->width - c);  // nothing past the line's width
    // A packet may start past the right edge after large skips. It draws nothing, but the caller
    // still steps over its bytes and so stays in step with the data.
    if (c < 0 || n <= 0) return;
    UInt8* d = line + c * P::kBytes;
    if constexpr (P::kBytes == 1) {
        const unsigned odd = (c & 1) == 0 ? 8 : 0;  // every second pixel of a packet at an even column
        for (int32_t k = 0; k < n; ++k)
            P::Put(s, d + k, repeat ? from[k % unit] : from[k], rowShift + ((k & 1) != 0 ? odd : 0));
    } else if (!repeat) {
        for (int32_t k = 0; k < n; ++k)
            P::Put(s, d + k * P::kBytes, from[k], 0);
    } else if (unit == 2) {
        for (int32_t k = 0; k < n; ++k)
            P::Put(s, d + k * P::kBytes, from[k & 1], 0);
    } else {
        for (int32_t k = 0; k < n; ++k)
            P::Put(s, d + k * P::kBytes, from[0], 0);
    }
}

// Line-by-line changes in 16-bit words: each coded line has optional control words, a packet
// count, then packets of pixel pairs. Lines and columns that are skipped keep the previous frame's
// pixels, so the destination must still hold that frame.
template <class P>
void DecodeDeltaFLC(FLCFrameState* s) {
    Reader r = ChunkData(s);
    UInt16 coded = 0;
    if (!r.U16(&coded) || coded == 0 || coded > s->bandHeight) return;
    int32_t y = 0;
    for (UInt16 n = 0; n < coded && !s->abort; ++n) {
        const int32_t startY = y;
        bool hasLast = false;
        UInt8 last = 0;
        UInt16 w = 0;
        int32_t packets = 0;
        for (;;) {
            if (!r.U16(&w)) return;
            const unsigned top = w >> 14;
            // The top two bits tell what the word is. 11 is a line skip stored as a negative
            // number: 0xFFFE moves down 2 lines. It does not use up one of the `coded` lines, so
            // the loop reads on until a packet count turns up.
            if (top == 3) {
                const int32_t skip = -static_cast<int16_t>(w);
                if (skip > s->bandHeight) {
                    s->abort = 1;
                    return;
                }
                y += skip;
                continue;
            }
            // 10 carries the line's last pixel in its low byte; the word after it is taken whole
            // as the packet count.
            if (top == 2) {
                hasLast = true;
                last = static_cast<UInt8>(w);
                if (!r.U16(&w)) return;
                packets = w;
            } else if (top == 1) {
                packets = w & 0xFF;
            } else {
                packets = w;
            }
            break;
        }
        // Checked after all skips have been added, since several skips that each fit can together
        // pass the band; Line would then point outside the destination.
        if (packets > s->width || y >= s->bandHeight) {
            s->abort = 1;
            return;
        }
        UInt8* line = Line(s, y);
        const unsigned rowShift = RowShift(startY);
        int32_t x = 0;
        for (int32_t k = 0; k < packets; ++k) {
            UInt8 skip = 0, count = 0;
            if (!r.U8(&skip) || !r.U8(&count)) return;
            x += skip;
            // The signed count is in pairs: 3 copies 6 literal bytes, while 0xFD (-3) repeats one
            // 2-byte pair three times, also giving 6 pixels. Zero only applies the column skip.
            const int32_t c = static_cast<SInt8>(count);
            if (c > 0) {
                if (!r.Has(2 * c)) return;
                PacketPixels<P>(s, line, x, 2 * c, r.p, 2, false, rowShift);
                r.p += 2 * c;
                x += 2 * c;
            } else if (c < 0) {
                if (!r.Has(2)) return;
                PacketPixels<P>(s, line, x, -2 * c, r.p, 2, true, rowShift);
                r.p += 2;
                x += -2 * c;
            }
        }
        // Written after the packets, so it wins over whatever they put in the last column. It also
        // works for a line with no packets at all.
        if (hasLast && s->width > 0)
            P::Put(s, line + (s->width - 1) * P::kBytes, last, packets > 0 ? rowShift : 0);
        ++y;
    }
}

template <class P>
void DecodeDeltaFLI(FLCFrameState* s) {
    Reader r = ChunkData(s);
    UInt16 first = 0, count = 0;
    if (!r.U16(&first) || !r.U16(&count) || count == 0 || first + count > s->bandHeight) return;
    for (int32_t y = first; y < first + count && !s->abort; ++y) {
        UInt8 packets = 0;
        if (!r.U8(&packets)) return;
        UInt8* line = Line(s, y);
        const unsigned rowShift = RowShift(y);
        int32_t x = 0;
        for (int k = 0; k < packets; ++k) {
            UInt8 skip = 0, n = 0;
            if (!r.U8(&skip) || !r.U8(&n)) return;
            x += skip;
            // Positive counts copy that many bytes and negative ones repeat a single byte, so 0xFB
            // (-5) draws five equal pixels. Unlike DecodeDeltaFLC, the unit is one pixel, not a
            // pair.
            const int32_t c = static_cast<SInt8>(n);
            if (c > 0) {
                if (!r.Has(c)) return;
                PacketPixels<P>(s, line, x, c, r.p, 1, false, rowShift);
                r.p += c;
                x += c;
            } else if (c < 0) {
                if (!r.Has(1)) return;
                PacketPixels<P>(s, line, x, -c, r.p, 1, true, rowShift);
                r.p += 1;
                x += -c;
            }
        }
    }
}

// A full picture, run-length coded line by line. Every line starts afresh at column 0 and ends
// when x reaches the width.
template <class P>
void DecodeByteRun(FLCFrameState* s) {
    Reader r = ChunkData(s);
    const int32_t width = s->width;
    for (int32_t y = 0; y < s->bandHeight; ++y) {
        // The packet count at the start of a line is read only to step over it; the width decides
        // where the line ends.
        UInt8 ignored = 0;
        if (!r.U8(&ignored)) return;
        UInt8* line = Line(s, y);
        const unsigned rowShift = RowShift(y);
        int32_t x = 0;
        while (x < width) {
            UInt8 n = 0;
            if (!r.U8(&n)) return;
            // The sign means the opposite of the delta chunks: 5 repeats the next byte five times,
            // and 0xFB (-5) copies five literal bytes.
            const int32_t c = static_cast<SInt8>(n);
            if (c > 0) {
                UInt8 v = 0;
                if (!r.U8(&v)) return;
                // x also advances past the width, without writing, so an overlong run ends the
                // line. The dither column counts from the right edge: column 0 adds 8 at width 320
                // and 0 at width 321.
                for (int32_t k = 0; k < c; ++k, ++x)
                    if (x < width)
                        P::Put(s, line + x * P::kBytes, v, rowShift + ((width - x) % 2 == 0 ? 8 : 0));
            } else if (c < 0) {
                if (!r.Has(-c)) return;
                for (int32_t k = 0; k < -c; ++k, ++x)
                    if (x < width)
                        P::Put(s, line + x * P::kBytes, r.p[k], rowShift + ((width - x) % 2 == 0 ? 8 : 0));
                r.p += -c;
            }
        }
    }
}

// Raw indices, one byte per pixel with no padding between lines. A line that is not there in full
// is not drawn, and ends the decode.
template <class P>
void DecodeCopy(FLCFrameState* s) {
    Reader r = ChunkData(s);
    for (int32_t y = 0; y < s->bandHeight; ++y) {
        if (!r.Has(s->width)) return;
        UInt8* line = Line(s, y);
        for (int32_t x = 0; x < s->width; ++x)
            P::Put(s, line + x * P::kBytes, r.p[x], RowShift(y) + ((x & 1) != 0 ? 8 : 0));
        r.p += s->width;
    }
}

// Needs neither chunk data nor palette: black is written directly, opaque in 32-bit destinations.
template <class P>
void DecodeBlack(FLCFrameState* s) {
    for (int32_t y = 0; y < s->bandHeight; ++y) {
        UInt8* line = Line(s, y);
        for (int32_t x = 0; x < s->width; ++x) {
            UInt8* d = line + x * P::kBytes;
            if constexpr (P::kBytes == 4) {
                StoreBE32(d, 0xFF000000u);
            } else if constexpr (P::kBytes == 1) {
                *d = s->remapEntries[0];  // the most significant byte of entry 0
            } else {
                std::fill(d, d + P::kBytes, UInt8{0});
            }
        }
    }
}

VYStatus NoSkip(FLCFrameState*) {
    return kErrNone;
}

// A type without a decoder gives null, including the 0 left in a cleared state when no image chunk
// was found; PrepareFrameDecompressState turns that into an error.
template <class P>
FLCDecodeProc DecoderOf(UInt16 type) {
    switch (type) {
        case kFLCDeltaFLC:
            return DecodeDeltaFLC<P>;
        case kFLCDeltaFLI:
            return DecodeDeltaFLI<P>;
        case kFLCBlack:
            return DecodeBlack<P>;
        case kFLCByteRun:
            return DecodeByteRun<P>;
        case kFLCCopy:
            return DecodeCopy<P>;
        default:
            return nullptr;
    }
}

bool IsImageChunk(UInt16 t) {
    return t == kFLCDeltaFLC || t == kFLCDeltaFLI || t == kFLCBlack || t == kFLCByteRun || t == kFLCCopy;
}
bool IsColorChunk(UInt16 t) {
    return t == kFLCColor256 || t == kFLCColor64;
}

// The first chunk of a kind from offset 16: false with *status -39 for a chunk walk gone wrong.
template <class Wanted>
bool FindChunk(const UInt8* frame, int32_t size, Wanted wanted, UInt16* type, int32_t* chunkSize,
               int32_t* offset, VYStatus* status) {
    int64_t at = kFrameHeader;
    // Fewer than 6 bytes left cannot hold a chunk header, so the walk ends quietly and *status
    // stays as it was. Callers tell "not found" from "broken" by that.
    while (size - at >= kChunkHeader) {
        const UInt32 n = LoadLE32(frame + at);
        const UInt16 t = LoadLE16(frame + at + 4);
        // A size below the header's own would keep the walk from moving on properly; 0 would loop
        // for ever.
        if (at < 0 || n < kChunkHeader) {
            *status = kErrEOF;
            return false;
        }
        if (wanted(t)) {
            *type = t;
            *chunkSize = static_cast<int32_t>(std::min<int64_t>(n, size - at));  // never past the frame
            *offset = static_cast<int32_t>(at);
            return true;
        }
        at += n;
    }
    return false;
}

}  // namespace

// Expects a cleared state with data and pixelFormat already set. Offsets are relative to the
// frame's start, and the caller turns them into pointers.
VYStatus PrepareFrameDecompressState(FLCFrameState* s, int32_t bufferSize) {
    const UInt8* frame = s->data;
    if (frame == nullptr) return kErrParam;
    // The frame is read inside the bytes it is told it has: fewer than its header's are a short frame.
    if (bufferSize < 4) return kErrEOF;
    const UInt32 stated = LoadLE32(frame);
    s->frameSize = static_cast<int32_t>(std::min<UInt32>(stated, 0x7FFFFFFF));
    if (stated <= 15) return kErrEOF;
    if (stated > static_cast<UInt32>(bufferSize)) {
        s->frameSize = 0;  // EndBand moves the data pointer by it: never past the buffer
        return kErrCodecBadData;
    }
    const int32_t size = s->frameSize;
    VYStatus status = kErrNone;
    // 22 bytes is the smallest frame with room for one chunk: 16 of frame header and 6 of chunk
    // header.
    if (size > 21) {
        if (!FindChunk(frame, size, IsImageChunk, &s->imageType, &s->imageSize, &s->imageOffset, &status) &&
            status != kErrNone)
            return status;
        s->colorType = 0;
        // A colour chunk is optional. Type 0 records its absence, and the palette of earlier
        // frames stays in use.
        if (!FindChunk(frame, size, IsColorChunk, &s->colorType, &s->colorSize, &s->colorOffset, &status)) {
            if (status != kErrNone) return status;
            s->colorType = 0;
        }
    }
    switch (s->pixelFormat) {
        case 8:
            s->decode = DecoderOf<Pix8>(s->imageType);
            break;
        case 16:
            s->decode = DecoderOf<Pix16>(s->imageType);
            break;
        case 24:
            s->decode = DecoderOf<Pix24>(s->imageType);
            break;
        case 32:
            s->decode = DecoderOf<Pix32>(s->imageType);
            break;
        default:
            s->decode = nullptr;
            break;
    }
    if (s->decode == nullptr) return kErrCodecBadData;
    s->skip = NoSkip;
    return kErrNone;
}

// Updates only the table that the destination format reads, and only the entries the packets name.
// A chunk cut short keeps the entries already stored.
void UpdateFrameColorMap(FLCFrameState* s, UInt32* argbTable, UInt16* table555) {
    if (s->color == nullptr) return;
    Reader r{s->color + kChunkHeader, s->color + s->colorSize};
    const bool wide = s->colorType == kFLCColor64;
    const bool argb = s->pixelFormat == 32 || s->pixelFormat == 24;
    UInt16 packets = 0;
    if (!r.U16(&packets)) return;
    int32_t entry = 0;
    for (UInt16 k = 0; k < packets; ++k) {
        UInt8 skip = 0, count = 0;
        if (!r.U8(&skip) || !r.U8(&count)) return;
        // Skips count from where the previous packet ended: skip 2 with count 3 sets entries 2 to
        // 4, and the next skip starts from 5.
        entry += skip;
        if (entry >= 256) return;
        // A count byte cannot hold 256, so 0 stands for it.
        const int32_t n = count == 0 ? 256 : count;
        for (int32_t i = 0; i < n; ++i) {
            if (!r.Has(3)) return;
            UInt32 c[3] = {r.p[0], r.p[1], r.p[2]};
            r.p += 3;
            // Spreads 6-bit components over 8 bits by repeating their top bits: 63 becomes 252 | 3
            // = 255, and 32 becomes 128 | 2 = 130.
            if (wide)
                for (UInt32& v : c)
                    v = ((v & 0x3F) << 2) | (v >> 4);
            if (argb) {
                argbTable[entry] = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
            } else {
                // Keeps the top five bits of each component: (255, 128, 0) becomes 0x7C00 | 0x200
                // | 0 = 0x7E00.
                table555[entry] =
                    static_cast<UInt16>(((c[0] << 7) & 0x7C00) | ((c[1] << 2) & 0x3E0) | (c[2] >> 3));
            }
            if (++entry >= 256) return;
        }
    }
}
