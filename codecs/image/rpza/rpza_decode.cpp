// The six RPZA block decoders, one block walk over a destination kind each, and the stream walk.
#include <algorithm>
#include <cstring>

#include "codecs/image/common/pixel_words.h"
#include "codecs/image/rpza/rpza_format.h"
#include "host/core/endian.h"

namespace {

// A shift of zero is answered apart because the other branch would then shift a 32-bit value by
// 32, which C++ leaves undefined. With s = 8, 0x11223344 becomes 0x44112233.
constexpr UInt32 RotateRight(UInt32 e, unsigned s) {
    return s == 0 ? e : (e >> s) | (e << (32 - s));
}

// The remap entry of a 15-bit colour (its lowest blue bit takes no part).
inline UInt32 Entry(const UInt8* remap, UInt32 c) {
    // Halving the 15-bit colour gives an index from 0 to 16383, so the table must hold 16384
    // four-byte entries. Colour 0x7FFF reads entry 0x3FFF at byte 65532, the last one. There is no
    // bound check here; RemapEntries checks the size beforehand.
    return LoadPixelBE32(remap + 4 * ((c & 0x7FFF) >> 1));
}

// The four colours of a four-colour block as 15-bit colours: B, nearer B, nearer A, A (A as given).
inline void Palette15(UInt16 a, UInt16 b, UInt16 out[4]) {
    // Bit 15 of b is set in a single four-colour block to tell it from a sixteen-colour one, so it
    // has to go before b is averaged or drawn.
    b &= 0x7FFF;
    const UInt16 m = RPZAAverage(a, b);
    out[0] = b;
    out[1] = RPZAAverage(b, m);
    out[2] = RPZAAverage(a, m);
    out[3] = a;
}

// Each index byte covers one row, with the leftmost pixel in its top two bits. A byte of 0x1B (00
// 01 10 11) gives 0, 1, 2, 3 from left to right.
inline int Index(const UInt8* indices, int r, int c) {
    return (indices[r] >> (6 - 2 * c)) & 3;
}

// ---- Destination kinds: how one block is drawn. `d` is the block's top-left destination pixel.

struct Dest16 {
    static constexpr int kScale = 1, kBlockBytes = 8;
    static void Solid(UInt8* d, int32_t rb, UInt16 c, int, const UInt8*) {
        // Multiplying by 0x10001 puts the colour in both halves of the word: 0x7C00 becomes
        // 0x7C007C00, so one store draws two pixels.
        const UInt32 two = (UInt32{c} & 0x7FFF) * 0x10001u;
        for (int r = 0; r < 4; ++r) {
            StorePixelBE32(d + r * rb, two);
            StorePixelBE32(d + r * rb + 4, two);
        }
    }
    static void Four(UInt8* d, int32_t rb, UInt16 a, UInt16 b, const UInt8* idx, const UInt8*) {
        UInt16 pal[4];
        Palette15(a, b, pal);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                StorePixelBE16(d + r * rb + 2 * c, pal[Index(idx, r, c)]);
    }
    static void Sixteen(UInt8* d, int32_t rb, const UInt8* words, const UInt8*) {
        for (int r = 0; r < 4; ++r)
            std::memcpy(d + r * rb, words + 8 * r, 8);  // as stored, bit 15 included
    }
};

struct Dest16x2 {
    static constexpr int kScale = 2, kBlockBytes = 16;
    static void Put(UInt8* d, int32_t rb, int r, int c, UInt16 v) {
        const UInt32 two = UInt32{v} * 0x10001u;
        StorePixelBE32(d + 2 * r * rb + 4 * c, two);
        StorePixelBE32(d + (2 * r + 1) * rb + 4 * c, two);
    }
    static void Solid(UInt8* d, int32_t rb, UInt16 c, int, const UInt8*) {
        const UInt32 two = (UInt32{c} & 0x7FFF) * 0x10001u;
        for (int r = 0; r < 8; ++r)
            for (int w = 0; w < 4; ++w)
                StorePixelBE32(d + r * rb + 4 * w, two);
    }
    static void Four(UInt8* d, int32_t rb, UInt16 a, UInt16 b, const UInt8* idx, const UInt8*) {
        UInt16 pal[4];
        Palette15(a, b, pal);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                Put(d, rb, r, c, pal[Index(idx, r, c)]);
    }
    static void Sixteen(UInt8* d, int32_t rb, const UInt8* words, const UInt8*) {
        // Bit 15 is cleared here, unlike in Dest16, which copies the words as they are.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                Put(d, rb, r, c, LoadPixelBE16(words + 8 * r + 2 * c) & 0x7FFF);
    }
};

// 32-bit ARGB: each five-bit channel c becomes c << 3, alpha 0xFF.
inline void Channels(UInt32 c, UInt32 out[3]) {
    out[0] = ((c >> 10) & 31) << 3;
    out[1] = ((c >> 5) & 31) << 3;
    out[2] = (c & 31) << 3;
}
inline UInt32 Pixel32(UInt32 r, UInt32 g, UInt32 b) {
    return 0xFF000000u | r << 16 | g << 8 | b;
}
// Does the work of Channels and Pixel32 with one shift per channel, each field landing in the top
// five bits of its byte. Colour 0x7FFF becomes 0xFFF8F8F8; bit 15 is masked out.
inline UInt32 Widen(UInt32 c) {
    return 0xFF000000u | (c & 0x7C00) << 9 | (c & 0x03E0) << 6 | (c & 0x001F) << 3;
}
inline void Palette32(UInt16 a, UInt16 b, UInt32 out[4]) {
    UInt32 ca[3], cb[3];
    Channels(a, ca);
    Channels(b, cb);
    // The order matches Palette15: index 0 is B and index 3 is A. The two between are mixed after
    // widening and rounded down, so they can fall between the five-bit steps: channels of 248 in A
    // and 0 in B give 62 and 186. Channels ignores bit 15, so b needs no mask.
    out[0] = Pixel32(cb[0], cb[1], cb[2]);
    out[1] = Pixel32((ca[0] + 3 * cb[0]) / 4, (ca[1] + 3 * cb[1]) / 4, (ca[2] + 3 * cb[2]) / 4);
    out[2] = Pixel32((3 * ca[0] + cb[0]) / 4, (3 * ca[1] + cb[1]) / 4, (3 * ca[2] + cb[2]) / 4);
    out[3] = Pixel32(ca[0], ca[1], ca[2]);
}

// 32-bit pixels at S times the source size. A block is 4 * S pixels wide at four bytes each, which
// is where the 16 * S comes from.
template <int S>
struct Dest32 {
    static constexpr int kScale = S, kBlockBytes = 16 * S;
    static void Put(UInt8* d, int32_t rb, int r, int c, UInt32 v) {
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x)
                StorePixelBE32(d + (S * r + y) * rb + 4 * (S * c + x), v);
    }
    static void Solid(UInt8* d, int32_t rb, UInt16 c, int, const UInt8*) {
        const UInt32 v = Widen(c);
        for (int r = 0; r < 4 * S; ++r)
            for (int x = 0; x < 4 * S; ++x)
                StorePixelBE32(d + r * rb + 4 * x, v);
    }
    static void Four(UInt8* d, int32_t rb, UInt16 a, UInt16 b, const UInt8* idx, const UInt8*) {
        UInt32 pal[4];
        Palette32(a, b, pal);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                Put(d, rb, r, c, pal[Index(idx, r, c)]);
    }
    static void Sixteen(UInt8* d, int32_t rb, const UInt8* words, const UInt8*) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                Put(d, rb, r, c, Widen(LoadPixelBE16(words + 8 * r + 2 * c)));
    }
};

// 8-bit indexed pixels: one byte of each colour's remap entry, chosen by the ordered dither.
struct Dest8 {
    static constexpr int kScale = 1, kBlockBytes = 4;
    static void Solid(UInt8* d, int32_t rb, UInt16 c, int k, const UInt8* remap) {
        const UInt32 e = Entry(remap, c);
        // Each row is one word holding all four bytes of the entry, and the rotation decides which
        // byte comes first. The pattern follows the block's position k in its run, not its
        // address, so k must count from 0 for each run.
        for (int r = 0; r < 4; ++r)
            StorePixelBE32(d + r * rb, RotateRight(e, kRPZADitherShifts[(k + r) & 15]));
    }
    static void Four(UInt8* d, int32_t rb, UInt16 a, UInt16 b, const UInt8* idx, const UInt8* remap) {
        UInt16 pal[4];
        Palette15(a & 0x7FFF, b, pal);
        UInt32 e[4];
        for (int i = 0; i < 4; ++i)
            e[i] = Entry(remap, pal[i]);
        // The dither phase comes from the low four bits of the block's address, so neighbouring
        // blocks continue one pattern. For an address ending in 4, the pixel at r = 1, c = 2 uses
        // shift number 4 + 4 + 2 = 10. Drawing the same block at another alignment would change
        // its pixels.
        const unsigned base = static_cast<unsigned>(reinterpret_cast<uintptr_t>(d) & 15);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                d[r * rb + c] =
                    static_cast<UInt8>(e[Index(idx, r, c)] >> kRPZADitherShifts[(base + 4 * r + c) & 15]);
    }
    static void Sixteen(UInt8* d, int32_t rb, const UInt8* words, const UInt8* remap) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                d[r * rb + c] =
                    static_cast<UInt8>(Entry(remap, LoadPixelBE16(words + 8 * r + 2 * c)) >> (24 - 8 * r));
    }
};

struct Dest8x2 {
    static constexpr int kScale = 2, kBlockBytes = 8;
    static void Solid(UInt8* d, int32_t rb, UInt16 c, int k, const UInt8* remap) {
        const UInt32 e = Entry(remap, c);
        for (int row = 0; row < 8; ++row)
            for (int j = 0; j < 2; ++j)
                StorePixelBE32(d + row * rb + 4 * j,
                               RotateRight(e, kRPZADitherShifts[(2 * k + j + (row & 3)) & 15]));
    }
    static void Four(UInt8* d, int32_t rb, UInt16 a, UInt16 b, const UInt8* idx, const UInt8* remap) {
        UInt16 pal[4];
        Palette15(a & 0x7FFF, b, pal);
        UInt32 e[4];
        for (int i = 0; i < 4; ++i)
            e[i] = Entry(remap, pal[i]);
        const unsigned base = static_cast<unsigned>(reinterpret_cast<uintptr_t>(d) & 15);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // The rotation keeps all four bytes of the entry, one for each pixel of the 2 x 2
                // square. The dither so changes the order of the bytes within the square, not the
                // set of them.
                const UInt32 v = RotateRight(e[Index(idx, r, c)], kRPZADitherShifts[(base + 4 * r + c) & 15]);
                UInt8* q = d + 2 * r * rb + 2 * c;
                q[0] = static_cast<UInt8>(v);
                q[1] = static_cast<UInt8>(v >> 8);
                q[rb] = static_cast<UInt8>(v >> 16);
                q[rb + 1] = static_cast<UInt8>(v >> 24);
            }
    }
    static void Sixteen(UInt8* d, int32_t rb, const UInt8* words, const UInt8* remap) {
        for (int r = 0; r < 4; ++r) {
            const unsigned s = kRPZADitherShifts[r];
            for (int pair = 0; pair < 2; ++pair) {
                const UInt32 e0 = RotateRight(Entry(remap, LoadPixelBE16(words + 8 * r + 4 * pair)), s);
                const UInt32 e1 = RotateRight(Entry(remap, LoadPixelBE16(words + 8 * r + 4 * pair + 2)), s);
                // Two source pixels share each pair of words. With e0 = 0xA1A2A3A4 and e1 =
                // 0xB1B2B3B4 the upper line gets 0xA1A2B3B4 and the lower 0xA3A4B1B2, so each
                // entry's four bytes are used once.
                StorePixelBE32(d + 2 * r * rb + 4 * pair, (e0 & 0xFFFF0000u) | (e1 & 0xFFFFu));
                StorePixelBE32(d + (2 * r + 1) * rb + 4 * pair, (e0 << 16) | (e1 >> 16));
            }
        }
    }
};

// Draws one block at d, or, for a block the visible area cuts (cols x rows source pixels of it, each
// below 4), into a scratch block of the same alignment whose visible part is then copied.
template <class K, class Draw>
inline void Place(UInt8* d, int32_t rowBytes, int32_t cols, int32_t rows, Draw draw) {
    if (cols >= 4 && rows >= 4) {
        draw(d, rowBytes);
        return;
    }
    // A block wholly outside the visible area is not drawn, yet its bytes in the stream are still
    // consumed by Decode.
    if (cols <= 0 || rows <= 0) return;
    constexpr int kSide = 4 * K::kScale;
    constexpr int kRowBytes = K::kBlockBytes;
    // The 16 spare bytes leave room for an offset of up to 15, so the shifted block still fits.
    alignas(16) UInt8 scratch[kSide * kRowBytes + 16];
    // The dither of 8-bit blocks follows the low bits of the block's address: keep them.
    UInt8* at = scratch + ((reinterpret_cast<uintptr_t>(d) - reinterpret_cast<uintptr_t>(scratch)) & 15);
    // The scratch rows are packed at the block's own width. The dither is unaffected, since it
    // counts rows as 4 * r and takes nothing from the row stride.
    draw(at, kRowBytes);
    // kBlockBytes / kSide is the bytes per pixel. Two visible columns in Dest16x2 give 2 * 2 * 2 =
    // 8 bytes a line.
    const int32_t bytes = std::min(cols, 4) * K::kScale * (K::kBlockBytes / kSide);
    for (int32_t y = 0; y < std::min(rows, 4) * K::kScale; ++y)
        std::memcpy(d + static_cast<intptr_t>(y) * rowBytes, at + y * kRowBytes, static_cast<size_t>(bytes));
}

// The block walk every decoder shares.
template <class K>
void Decode(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross, const UInt8** data,
            const UInt8* end, const UInt8* remap, int32_t visibleWidth, int32_t visibleRows) {
    // The caller's pointer is written back only after the last row. A return because the data ran
    // out leaves *data where it was, with the blocks drawn up to then staying in the destination.
    const UInt8* p = *data;
    const intptr_t rowStep = static_cast<intptr_t>(rowBytes) * 4 * K::kScale;
    for (int32_t row = 0; row < blockRows; ++row) {
        UInt8* const rowStart = dst + row * rowStep;
        UInt8* d = rowStart;
        // Source lines still visible from this block row down; Place clips when fewer than four
        // are left. With 10 visible lines the rows see 10, 6 and 2.
        const int32_t rows = visibleRows - 4 * row;
        auto cols = [&] { return visibleWidth - 4 * static_cast<int32_t>((d - rowStart) / K::kBlockBytes); };
        int32_t left = blocksAcross;
        while (left > 0) {
            if (p >= end) return;
            const UInt8 code = *p;
            const int32_t n = (code & 0x1F) + 1;
            // Below kRPZASkip the byte is no opcode but the high byte of the block's first colour,
            // so n means nothing in this branch.
            if (code < kRPZASkip) {
                if (end - p < 4) return;
                const UInt16 a = LoadPixelBE16(p), b = LoadPixelBE16(p + 2);
                // Bit 15 of the second word chooses the layout: set, it is two colours and four
                // index bytes, 8 in all; clear, both words are already pixels of a 16-word block,
                // 32 bytes.
                if (b & 0x8000) {
                    if (end - p < 8) return;
                    Place<K>(d, rowBytes, cols(), rows,
                             [&](UInt8* at, int32_t rb) { K::Four(at, rb, a, b, p + 4, remap); });
                    p += 8;
                } else {
                    if (end - p < 32) return;
                    Place<K>(d, rowBytes, cols(), rows,
                             [&](UInt8* at, int32_t rb) { K::Sixteen(at, rb, p, remap); });
                    p += 32;
                }
                d += K::kBlockBytes;
                --left;
            } else if (code < kRPZASolidRun) {
                // Skipped blocks keep what the destination already holds, so for a difference
                // frame it must still contain the previous picture. In each of the three run
                // branches, a run longer than the rest of the row draws nothing and ends the row
                // by taking left below zero.
                if (n <= left) {
                    d += n * K::kBlockBytes;
                    ++p;
                }
                left -= n;
            } else if (code < kRPZAFourColorRun) {
                if (end - p < 3) return;
                if (n <= left) {
                    const UInt16 c = LoadPixelBE16(p + 1);
                    for (int32_t k = 0; k < n; ++k, d += K::kBlockBytes)
                        Place<K>(d, rowBytes, cols(), rows,
                                 [&](UInt8* at, int32_t rb) { K::Solid(at, rb, c, k, remap); });
                }
                p += 3;
                left -= n;
            } else if (code < kRPZAMarker) {
                if (n <= left) {
                    // One opcode byte, two colours and four index bytes per block: a run of 3
                    // needs 17 bytes. The whole run is checked before its first block is drawn.
                    if (end - p < 5 + 4 * n) return;
                    const UInt16 a = LoadPixelBE16(p + 1), b = LoadPixelBE16(p + 3);
                    for (int32_t k = 0; k < n; ++k, d += K::kBlockBytes)
                        Place<K>(d, rowBytes, cols(), rows,
                                 [&](UInt8* at, int32_t rb) { K::Four(at, rb, a, b, p + 5 + 4 * k, remap); });
                    p += 5 + 4 * n;
                }
                left -= n;
            } else {
                if (end - p < 4) return;
                p += 4;  // draws nothing, takes one position
                --left;
            }
        }
    }
    *data = p;
}

}  // namespace

// The six entry points share one signature so that DecoderFor can hand them out as RPZADecodeProc.
// The 16-bit and 32-bit ones never read remap, which may be null for them.
void DecompressRPZA16BERGB(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross,
                           const UInt8** data, const UInt8* end, const UInt8* remap, int32_t visibleWidth,
                           int32_t visibleRows) {
    Decode<Dest16>(dst, rowBytes, blockRows, blocksAcross, data, end, remap, visibleWidth, visibleRows);
}
void DecompressRPZA16BERGB_2x(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross,
                              const UInt8** data, const UInt8* end, const UInt8* remap, int32_t visibleWidth,
                              int32_t visibleRows) {
    Decode<Dest16x2>(dst, rowBytes, blockRows, blocksAcross, data, end, remap, visibleWidth, visibleRows);
}
void DecompressRPZA32AR(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross,
                        const UInt8** data, const UInt8* end, const UInt8* remap, int32_t visibleWidth,
                        int32_t visibleRows) {
    Decode<Dest32<1>>(dst, rowBytes, blockRows, blocksAcross, data, end, remap, visibleWidth, visibleRows);
}
void DecompressRPZA32AR_2x(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross,
                           const UInt8** data, const UInt8* end, const UInt8* remap, int32_t visibleWidth,
                           int32_t visibleRows) {
    Decode<Dest32<2>>(dst, rowBytes, blockRows, blocksAcross, data, end, remap, visibleWidth, visibleRows);
}
// Here remap is read for every drawn block and must point at the full set of entries for the whole
// call.
void DecompressRPZA8(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross,
                     const UInt8** data, const UInt8* end, const UInt8* remap, int32_t visibleWidth,
                     int32_t visibleRows) {
    Decode<Dest8>(dst, rowBytes, blockRows, blocksAcross, data, end, remap, visibleWidth, visibleRows);
}
void DecompressRPZA8_2x(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross,
                        const UInt8** data, const UInt8* end, const UInt8* remap, int32_t visibleWidth,
                        int32_t visibleRows) {
    Decode<Dest8x2>(dst, rowBytes, blockRows, blocksAcross, data, end, remap, visibleWidth, visibleRows);
}

// Finds where a block row ends without drawing it, which is the only way to reach a later row, as
// rows vary in length. *data moves only when the row is complete, so after a false the caller
// still has the row's start.
bool RPZAWalkBlockRow(const UInt8** data, const UInt8* end, int32_t blocksAcross) {
    const UInt8* p = *data;
    int32_t count = 0;
    while (count < blocksAcross) {
        if (p >= end) return false;
        const UInt8 code = *p;
        const int32_t n = (code & 0x1F) + 1;
        int32_t bytes;
        if (code < kRPZASkip) {
            if (end - p < 4) return false;
            bytes = (LoadBE16(p + 2) & 0x8000) ? 8 : 32;
            ++count;
        } else if (code < kRPZASolidRun) {
            bytes = 1;
            // A run may carry the count past the row's width and still ends the row: with 10
            // blocks across and 8 counted, a run of 5 gives 13.
            count += n;
        } else if (code < kRPZAFourColorRun) {
            bytes = 3;
            count += n;
        } else if (code < kRPZAMarker) {
            bytes = 5 + 4 * n;
            count += n;
        } else {
            bytes = code < 0xF0 ? 4 : 2;
        }
        // One check covers the body of all opcodes, made before p moves, so p never passes end.
        if (end - p < bytes) return false;
        p += bytes;
    }
    *data = p;
    return true;
}

// Returns the size stated by the frame's first four bytes, or 0 when the code byte is none of
// those handled, which sends RPZA_DGetCompressedImageSize on to walk the frame.
UInt32 RPZAHeaderFrameSize(const UInt8* header) {
    const UInt32 word = LoadBE32(header);
    switch (header[0]) {
        case 0xE1:
        case 0xE0:
            return word & 0xFFFFFF;
        case 0xF0:
            // This form leaves bit 15 of the word out: the low 15 bits stay and bits 16 to 23 move
            // down by one. The word 0xF0018005 gives 0x0005 | 0x8000 = 0x8005.
            return (word & 0x7FFF) | ((word >> 1) & 0x7F8000);
        default:
            return 0;
    }
}
