// The graphics decoding and skipping procedures, from one template over the destination form, the scale
// and whether the walk draws.
#include "codecs/image/graphics/graphics_decode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "codecs/image/graphics/graphics_format.h"

namespace {

enum class Form { kPlain8, kRemap8, kRgb16, kArgb32 };

// Destination pixels and cache colours, both kept in memory order (the bytes as they lie in the picture).
template <Form F, bool X2>
struct Pixels;

template <bool X2>
struct Pixels<Form::kPlain8, X2> {
    using P = uint8_t;
    using C = std::conditional_t<X2, uint16_t, uint8_t>;
};
template <bool X2>
struct Pixels<Form::kRemap8, X2> : Pixels<Form::kPlain8, X2> {};
template <bool X2>
struct Pixels<Form::kRgb16, X2> {
    using P = uint16_t;
    using C = std::conditional_t<X2, uint32_t, uint16_t>;
};
template <bool X2>
struct Pixels<Form::kArgb32, X2> {
    using P = uint32_t;
    using C = uint32_t;
};

template <class T>
T Load(const void* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// What a source value becomes, in each of the ways a code draws it. dx and dy are the pixel's column and
// line in the (doubled) destination block.
template <Form F, bool X2>
struct Colours {
    using P = typename Pixels<F, X2>::P;
    using C = typename Pixels<F, X2>::C;
    const UInt8* entries;  // the remap table's 256 entries of 4 bytes

    const UInt8* Entry(UInt8 v) const { return entries + 4 * static_cast<size_t>(v); }
    // The remapped index of a pixel: byte B((X + 2 x (Y mod 2)) mod 4) of the value's entry.
    UInt8 Dithered(UInt8 v, int dx, int dy) const { return Entry(v)[(dx + 2 * (dy & 1)) & 3]; }
    uint32_t Argb(UInt8 v) const {
        UInt8 b[4];
        std::memcpy(b, Entry(v), 4);
        b[0] = 0xFF;
        return Load<uint32_t>(b);
    }
    uint16_t P0(UInt8 v) const { return Load<uint16_t>(Entry(v)); }
    uint16_t P1(UInt8 v) const { return Load<uint16_t>(Entry(v) + 2); }

    // A colour as a new set stores it in its cache.
    C ToCache(UInt8 v) const {
        if constexpr (F == Form::kPlain8 || F == Form::kRemap8) {
            if constexpr (X2) {
                const UInt8 b[2] = {v, v};
                return Load<uint16_t>(b);
            } else {
                return v;
            }
        } else if constexpr (F == Form::kRgb16) {
            if constexpr (X2) {
                UInt8 b[4];
                std::memcpy(b, Entry(v), 2);
                std::memcpy(b + 2, Entry(v), 2);
                return Load<uint32_t>(b);
            } else {
                return P0(v);
            }
        } else {
            return Argb(v);
        }
    }
    // A pixel of a block drawn from cached colours.
    P FromCache(C c, int dx, int dy) const {
        if constexpr (F == Form::kPlain8) {
            return static_cast<P>(c);  // either byte of the doubled form
        } else if constexpr (F == Form::kRemap8) {
            return Dithered(static_cast<UInt8>(c), dx, dy);
        } else if constexpr (F == Form::kRgb16) {
            if constexpr (X2) {
                return Load<uint16_t>(&c);
            } else {
                return c;
            }
        } else {
            return c;
        }
    }
    // A pixel of a one-colour block.
    P OneColour(UInt8 v, int dx, int dy) const {
        if constexpr (F == Form::kPlain8) {
            return v;
        } else if constexpr (F == Form::kRemap8) {
            return X2 ? Dithered(v, dx, dy) : Entry(v)[dx & 3];
        } else if constexpr (F == Form::kRgb16) {
            return (dx & 1) ? P1(v) : P0(v);
        } else {
            return Argb(v);
        }
    }
    // A pixel of a sixteen-colour block.
    P Sixteen(UInt8 v, int dx, int dy) const {
        if constexpr (F == Form::kPlain8) {
            return v;
        } else if constexpr (F == Form::kRemap8) {
            return Dithered(v, dx, dy);
        } else if constexpr (F == Form::kRgb16) {
            return X2 && (dx & 1) ? P1(v) : P0(v);
        } else {
            return Argb(v);
        }
    }
};

// The place in its set of each of a block's 16 pixels (row by row), from the block's flag bytes.
void TwoColourPlaces(const UInt8* f, UInt8 place[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            place[4 * r + c] = (f[r / 2] >> (7 - 4 * (r % 2) - c)) & 1;
}
void FourColourPlaces(const UInt8* g, UInt8 place[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            place[4 * r + c] = (g[r] >> (6 - 2 * c)) & 3;
}
void EightColourPlaces(const UInt8* f, UInt8 place[16]) {
    const unsigned w0 = static_cast<unsigned>(f[0]) << 8 | f[1];
    const unsigned w1 = static_cast<unsigned>(f[2]) << 8 | f[3];
    const unsigned w2 = static_cast<unsigned>(f[4]) << 8 | f[5];
    const unsigned line[4] = {w0 >> 4, w1 >> 4, w2 >> 4, (w0 & 0xF) << 8 | (w1 & 0xF) << 4 | (w2 & 0xF)};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            place[4 * r + c] = (line[r] >> (9 - 3 * c)) & 7;
}

// Bytes each block of a code carries after the code's head (flags or values), and the head's own bytes.
int PerBlockBytes(int op) {
    switch (op) {
        case kSMCTwoNew:
        case kSMCTwoCached:
            return 2;
        case kSMCFourNew:
        case kSMCFourCached:
            return 4;
        case kSMCEightNew:
        case kSMCEightCached:
            return 6;
        case kSMCSixteen:
        case kSMCSixteenToo:
            return 16;
        default:
            return 0;
    }
}
int HeadBytes(int op) {
    switch (op) {
        case kSMCOneColour:
        case kSMCOneColourLong:
        case kSMCTwoCached:
        case kSMCFourCached:
        case kSMCEightCached:
            return 1;
        case kSMCTwoNew:
            return 2;
        case kSMCFourNew:
            return 4;
        case kSMCEightNew:
            return 8;
        default:
            return 0;
    }
}
int SetSize(int op) {
    return op <= kSMCTwoCached ? 2 : op <= kSMCFourCached ? 4 : 8;
}
bool IsRepeat(int op) {
    return op >= kSMCRepeat1 && op <= kSMCRepeat2Long;
}

template <Form F, bool X2, bool Draw>
void Walk(SMCDecodeState* s) {
    using Px = Pixels<F, X2>;
    using P = typename Px::P;
    using C = typename Px::C;
    constexpr int kScale = X2 ? 2 : 1;
    constexpr int kLines = 4 * kScale;                      // destination lines of a block row
    constexpr int kWidth = 4 * kScale;                      // destination pixels of a block line
    constexpr ptrdiff_t kBlockBytes = kWidth * sizeof(P);  // of one block line
    const Colours<F, X2> colours{s->remapEntries};

    const UInt8* p = s->dataPosition;
    const UInt8* const end = s->dataEnd;
    UInt8* d = s->destPosition;
    UInt32 slot2 = s->twoColourSlot & 0xFF, slot4 = s->fourColourSlot & 0xFF, slot8 = s->eightColourSlot & 0xFF;
    C* const cache2 = reinterpret_cast<C*>(s->twoColourCache);
    C* const cache4 = reinterpret_cast<C*>(s->fourColourCache);
    C* const cache8 = reinterpret_cast<C*>(s->eightColourCache);
    const int32_t rowBytes = s->rowBytes;
    const ptrdiff_t rowStride = static_cast<ptrdiff_t>(rowBytes) * kLines;
    const int32_t across = s->blocksAcross;
    s->stopped = false;

    auto finish = [&](bool advanced) {
        s->twoColourSlot = slot2;
        s->fourColourSlot = slot4;
        s->eightColourSlot = slot8;
        if (!advanced) {
            s->stopped = true;
            return;
        }
        s->dataPosition = p;
        if constexpr (Draw) s->destPosition = d;
    };
    if (p == nullptr || end == nullptr) return finish(s->blockRows == 0);

    UInt8* line[kLines];
    // Draws `count` blocks from column offset x of the lines, each pixel from pixel(block, dx, dy).
    auto put = [&](ptrdiff_t x, int count, auto&& pixel) {
        for (int b = 0; b < count; ++b)
            for (int dy = 0; dy < kLines; ++dy) {
                P out[kWidth];
                for (int dx = 0; dx < kWidth; ++dx)
                    out[dx] = pixel(b, dx, dy);
                std::memcpy(line[dy] + x + b * kBlockBytes, out, sizeof out);
            }
    };
    // Draws `count` blocks of a one-colour, colour-set or sixteen-colour code (colour: the one colour;
    // slot: the set's; bytes: the blocks' flags or values).
    auto draw = [&](int op, int count, UInt8 colour, UInt32 slot, const UInt8* bytes, ptrdiff_t x) {
        if (op == kSMCOneColour || op == kSMCOneColourLong) {
            put(x, count, [&](int, int dx, int dy) { return colours.OneColour(colour, dx, dy); });
        } else if (op >= kSMCSixteen) {
            put(x, count, [&](int b, int dx, int dy) {
                return colours.Sixteen(bytes[16 * b + (dy / kScale) * 4 + dx / kScale], dx, dy);
            });
        } else if (op >= kSMCTwoNew) {
            const int size = SetSize(op), flagBytes = PerBlockBytes(op);
            const C* set = (size == 2 ? cache2 : size == 4 ? cache4 : cache8) + slot * size;
            UInt8 place[16];
            for (int b = 0; b < count; ++b) {
                const UInt8* f = bytes + static_cast<ptrdiff_t>(b) * flagBytes;
                if (size == 2)
                    TwoColourPlaces(f, place);
                else if (size == 4)
                    FourColourPlaces(f, place);
                else
                    EightColourPlaces(f, place);
                put(x + b * kBlockBytes, 1, [&](int, int dx, int dy) {
                    return colours.FromCache(set[place[(dy / kScale) * 4 + dx / kScale]], dx, dy);
                });
            }
        }
    };
    // Takes the blocks of a code that pass the row's end on into the next block row.
    auto carry = [&](int op, int count, UInt8 colour, UInt32 slot, const UInt8* bytes) {
        s->carryOp = static_cast<UInt8>(op);
        s->carryBlocks = static_cast<int16_t>(count);
        s->carryColour = colour;
        s->carrySlot = static_cast<UInt8>(slot);
        std::memmove(s->carryBytes, bytes, static_cast<size_t>(PerBlockBytes(op)) * count);
    };

    for (int32_t row = 0; row < s->blockRows; ++row) {
        if constexpr (Draw) {
            if (s->bandEnd == nullptr || d > s->bandEnd || s->bandEnd - d < rowStride) return finish(false);
            for (int i = 0; i < kLines; ++i)
                line[i] = d + static_cast<ptrdiff_t>(i) * rowBytes;
        }
        int32_t remaining = across;
        ptrdiff_t x = 0;  // byte offset of the next block in its lines
        if (s->carryBlocks > 0 && remaining > 0) {
            // A repeat has nothing to its left at a row's start.
            if (Draw && IsRepeat(s->carryOp)) return finish(false);
            const int now = std::min<int>(s->carryBlocks, remaining);
            if constexpr (Draw) draw(s->carryOp, now, s->carryColour, s->carrySlot, s->carryBytes, x);
            carry(s->carryOp, s->carryBlocks - now, s->carryColour, s->carrySlot,
                  s->carryBytes + static_cast<ptrdiff_t>(PerBlockBytes(s->carryOp)) * now);
            x += now * kBlockBytes;
            remaining -= now;
        }
        while (remaining > 0) {
            if (end - p < 1) return finish(false);
            const UInt8 first = p[0];
            const int op = first >> 4;
            int n = first & 0xF;
            ptrdiff_t used = 1;
            if (op == kSMCSkipLong || op == kSMCRepeat1Long || op == kSMCRepeat2Long || op == kSMCOneColourLong) {
                if (end - p < 2) return finish(false);
                n = p[1];
                used = 2;
            }
            const int k = (op == kSMCRepeat2 || op == kSMCRepeat2Long ? 2 : 1) * (n + 1);
            const ptrdiff_t head = HeadBytes(op), perBlock = PerBlockBytes(op);
            if (end - p - used < head + perBlock * k) return finish(false);
            const int32_t column = across - remaining;
            if (IsRepeat(op) && Draw) {
                // Only the blocks to its left in its own row are copied.
                const int32_t copies = op >= kSMCRepeat2 ? 2 : 1;
                if (k > remaining || column < copies) return finish(false);
                for (int dy = 0; dy < kLines; ++dy) {
                    const UInt8* from = line[dy] + x - copies * kBlockBytes;
                    for (int b = 0; b < k; b += copies)
                        std::memcpy(line[dy] + x + b * kBlockBytes, from, copies * kBlockBytes);
                }
            }
            UInt8 colour = 0;
            UInt32 slot = 0;
            if (op == kSMCOneColour || op == kSMCOneColourLong) {
                colour = p[used];
            } else if (op >= kSMCTwoNew && op <= kSMCEightCached) {
                const int size = SetSize(op);
                if ((op & 1) == 0) {  // a new set goes into the slot its cache's counter names
                    C* const cache = size == 2 ? cache2 : size == 4 ? cache4 : cache8;
                    UInt32& counter = size == 2 ? slot2 : size == 4 ? slot4 : slot8;
                    slot = counter;
                    for (int i = 0; i < size; ++i)
                        cache[slot * size + i] = colours.ToCache(p[used + i]);
                    counter = (counter + 1) & 0xFF;
                } else {
                    slot = p[used];
                }
            }
            const UInt8* bytes = p + used + head;
            const int now = std::min<int>(k, remaining);
            if constexpr (Draw) {
                if (!IsRepeat(op)) draw(op, now, colour, slot, bytes, x);
            }
            if (k > remaining) carry(op, k - now, colour, slot, bytes + perBlock * now);
            p += used + head + perBlock * k;
            x += now * kBlockBytes;
            remaining -= now;
        }
        if constexpr (Draw) d += rowStride;
    }
    finish(true);
}

}  // namespace

void SMCSkip8(SMCDecodeState* s) {
    if (s->flags & kSMCFlagDoubled)
        Walk<Form::kPlain8, true, false>(s);
    else
        Walk<Form::kPlain8, false, false>(s);
}

void SMCSKIP8TO16BERGB(SMCDecodeState* s) {
    if (s->flags & kSMCFlagDoubled)
        Walk<Form::kRgb16, true, false>(s);
    else
        Walk<Form::kRgb16, false, false>(s);
}

void SMCSKIP8TO32AR(SMCDecodeState* s) {
    Walk<Form::kArgb32, false, false>(s);  // one cache form at either scale
}

#define SMC_DRAWING_PROCEDURE(name, form, doubled, skipper) \
    void name(SMCDecodeState* s) {                           \
        if (s->flags & kSMCFlagSkipping) return skipper(s);  \
        Walk<form, doubled, true>(s);                        \
    }

SMC_DRAWING_PROCEDURE(SMCDECOMPRESS8, Form::kPlain8, false, SMCSkip8)
SMC_DRAWING_PROCEDURE(SMCDECOMPRESS8X2, Form::kPlain8, true, SMCSkip8)
SMC_DRAWING_PROCEDURE(SMCDECOMPRESS8TO8, Form::kRemap8, false, SMCSkip8)
SMC_DRAWING_PROCEDURE(SMCDECOMPRESS8TO8X2, Form::kRemap8, true, SMCSkip8)
SMC_DRAWING_PROCEDURE(SMCDECOMPRESS8TO16BERGB, Form::kRgb16, false, SMCSKIP8TO16BERGB)
SMC_DRAWING_PROCEDURE(SMCDECOMPRESS8TO16BERGBX2, Form::kRgb16, true, SMCSKIP8TO16BERGB)
SMC_DRAWING_PROCEDURE(SMCDECOMPRESS8TO32AR, Form::kArgb32, false, SMCSKIP8TO32AR)
SMC_DRAWING_PROCEDURE(SMCDECOMPRESS8TO32ARX2, Form::kArgb32, true, SMCSKIP8TO32AR)

#undef SMC_DRAWING_PROCEDURE

int SMCCacheColourBytes(SMCDecodeProc proc) {
    if (proc == SMCDECOMPRESS8 || proc == SMCDECOMPRESS8TO8) return 1;
    if (proc == SMCDECOMPRESS8X2 || proc == SMCDECOMPRESS8TO8X2 || proc == SMCDECOMPRESS8TO16BERGB) return 2;
    return 4;
}

int SMCDestinationBytes(SMCDecodeProc proc) {
    if (proc == SMCDECOMPRESS8TO16BERGB || proc == SMCDECOMPRESS8TO16BERGBX2) return 2;
    if (proc == SMCDECOMPRESS8TO32AR || proc == SMCDECOMPRESS8TO32ARX2) return 4;
    return 1;
}

int SMCScale(SMCDecodeProc proc) {
    return proc == SMCDECOMPRESS8X2 || proc == SMCDECOMPRESS8TO8X2 || proc == SMCDECOMPRESS8TO16BERGBX2 ||
                   proc == SMCDECOMPRESS8TO32ARX2
               ? 2
               : 1;
}

bool SMCUsesRemapEntries(SMCDecodeProc proc) {
    return proc != SMCDECOMPRESS8 && proc != SMCDECOMPRESS8X2;
}
