// Alpha and transparent rectangle copy procedures: a 32ARGB source composited over the destination by its
// alpha (straight, pre-multiplied with black or white, straight weighted by the operation colour), and
// copies that skip pixels of the key colour. Unscaled and unmasked only.
#include <algorithm>
#include <array>

#include "codecs/base/raw/pixel_tables.h"
#include "codecs/base/raw/rect_copy.h"
#include "codecs/base/raw/rect_copy_direct.h"
#include "codecs/base/raw/rect_copy_loops.h"

namespace raw {

namespace {

using namespace copy_detail;

// How the source colour c is held at alpha a: as it is, as c * a / 255, or as c * a / 255 + (255 -
// a).
enum class Blend { kStraight, kPreBlack, kPreWhite };

// The result is signed because the blends take differences of channels, which may be negative.
inline int32_t Channel(uint32_t p, int shift) {
    return static_cast<int32_t>((p >> shift) & 0xFF);
}
inline int32_t ClampByte(int32_t v) {
    return std::clamp(v, 0, 255);
}

// One colour channel of source s over destination d at alpha a (0 < a < 255).
inline int32_t BlendChannel(Blend kind, int32_t a, int32_t s, int32_t d) {
    // The three forms agree on matching data. Take colour 200 over d = 100 at a = 51, so t = 204:
    // straight gives 100 + 5100 / 255 = 120; pre-multiplied with black, s is 40 and 40 + 20400 /
    // 255 = 120; with white, s is 244 and 244 - 204 + 80 = 120.
    const int32_t t = 255 - a;
    switch (kind) {
        case Blend::kStraight:
            return d + div255(a * (s - d));
        case Blend::kPreBlack:
            return s + div255(t * d);
        case Blend::kPreWhite:
            return s - t + div255(t * d);
    }
    return d;
}

// div255(t * byte) of all four bytes of d at once, in two 16-bit lanes.
inline uint32_t ScaleBytes(uint32_t d, uint32_t t) {
    // Bytes 0 and 2 go into one word and bytes 1 and 3 into the other, so each product has 16 bits
    // to itself. The largest, 255 * 255 = 65025, fits.
    uint32_t lo = (d & 0x00FF00FFu) * t;
    uint32_t hi = ((d >> 8) & 0x00FF00FFu) * t;
    // Divides by 255 with rounding as (x + (x >> 8) + 128) >> 8 in both lanes. The inner mask
    // removes the upper lane's bits that the shift moved into the lower one, and the largest sum,
    // 65025 + 254 + 128, still carries nothing across. For t = 204 and byte 100, 20400 + 79 + 128
    // = 20607 gives 80.
    lo = ((lo + ((lo >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
    hi = ((hi + ((hi >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
    return lo | hi << 8;
}

// Walks the record's rectangle and hands fn the source pixel as a 32ARGB word, the address of the
// destination pixel, and its row and column. fn does the writing itself, so it can leave a pixel
// alone by returning. The source step is fixed at 4 bytes; a width or height of zero or less does
// nothing.
template <class PixelFn>
void AlphaRows(const RawBandRecord* r, int dstBytes, PixelFn fn) {
    const uint8_t* srcRow = r->srcAddr;
    uint8_t* dstRow = r->dstAddr;
    for (int32_t i = 0; i < r->height; ++i) {
        for (int32_t j = 0; j < r->width; ++j)
            fn(LoadBE32(srcRow + 4 * j), dstRow + dstBytes * j, i, j);
        srcRow += r->srcRowBytes;
        dstRow += r->dstRowBytes;
    }
}

template <Blend kind>
void AlphaTo32(const RawBandRecord* r) {
    AlphaRows(r, 4, [](uint32_t s, uint8_t* dp, int32_t, int32_t) {
        const uint32_t a = s >> 24;
        // The early exits for 0 and 255 also keep the blend within the alpha range BlendChannel
        // states. At alpha 0 the destination stays as it is, even if a pre-multiplied source has
        // colour in it.
        if (a == 0) return;
        if (a == 255) {
            StoreBE32(dp, s);
            return;
        }
        const uint32_t d = LoadBE32(dp);
        const uint32_t t = 255 - a;
        uint32_t out;
        if constexpr (kind == Blend::kStraight) {
            const int32_t ai = static_cast<int32_t>(a);
            // The result's alpha is the source's plus what it leaves uncovered of the
            // destination's: a = 51 over an opaque pixel gives 51 + 204 = 255, over an empty one
            // 51.
            const uint32_t alpha =
                a + static_cast<uint32_t>(div255(static_cast<int32_t>(t) * Channel(d, 24)));
            out = (alpha & 0xFF) << 24;
            for (int shift = 16; shift >= 0; shift -= 8)
                out |=
                    static_cast<uint32_t>(BlendChannel(kind, ai, Channel(s, shift), Channel(d, shift)) & 0xFF)
                    << shift;
        } else if constexpr (kind == Blend::kPreBlack) {
            // Adds all four channels in one word, alpha included. This relies on no colour byte of
            // s exceeding a: a byte then sums to at most a + t = 255 and carries nothing into the
            // next.
            out = s + ScaleBytes(d, t);
        } else {
            // The multiplier has no bit in the top byte, so t comes off the three colour bytes and
            // alpha is only added to. The channels stay separate as long as each colour byte of s
            // lies within t .. 255, as it does when the source was pre-multiplied with white.
            out = s - t * 0x00010101u + ScaleBytes(d, t);
        }
        StoreBE32(dp, out);
    });
}

template <Blend kind>
void AlphaTo555(const RawBandRecord* r) {
    AlphaRows(r, 2, [](uint32_t s, uint8_t* dp, int32_t, int32_t) {
        const int32_t a = static_cast<int32_t>(s >> 24);
        if (a == 0) return;
        if (a == 255) {
            StoreBE16(dp, static_cast<uint16_t>(Truncate555(s)));
            return;
        }
        // The destination is widened to 8 bits so both sides blend on one scale: a 5-bit 16
        // becomes 132 and 31 becomes 255. The result is cut back to five bits below without
        // rounding.
        const uint32_t e = Expand555(LoadBE16(dp));
        uint32_t out = 0;
        for (int shift = 16; shift >= 0; shift -= 8) {
            // Data that is not validly pre-multiplied may leave the byte range; it is held within it so that
            // one channel never spills into its neighbour.
            const int32_t c = ClampByte(BlendChannel(kind, a, Channel(s, shift), Channel(e, shift)));
            out |= static_cast<uint32_t>(c >> 3) << (shift == 16 ? 10 : shift == 8 ? 5 : 0);
        }
        StoreBE16(dp, static_cast<uint16_t>(out));
    });
}

// The destination index's colour in the destination colour table (black past the table's end).
uint32_t TableColour(const RawBandRecord* r, uint32_t index) {
    // The table is reached through a handle, so both the handle and the pointer it holds are
    // checked.
    if (r->dstColorTable == nullptr || *r->dstColorTable == nullptr) return 0;
    const ColorTable* table = *r->dstColorTable;
    // ctSize is the last valid index, not the number of entries, so an index equal to it is still
    // looked up. A table of 256 colours has ctSize 255.
    if (static_cast<int32_t>(index) > table->ctSize) return 0;
    const RGBColor& c = table->ctTable[index].rgb;
    return (uint32_t{c.red} >> 8) << 16 | (uint32_t{c.green} >> 8) << 8 | (uint32_t{c.blue} >> 8);
}

template <Blend kind>
void AlphaTo8C(const RawBandRecord* r) {
    const int32_t W = r->width, H = r->height;
    AlphaRows(r, 1, [r, W, H](uint32_t s, uint8_t* dp, int32_t y, int32_t x) {
        const int32_t a = static_cast<int32_t>(s >> 24);
        if (a == 0) return;
        uint32_t colour = s & 0xFFFFFF;
        if (a != 255) {
            // The destination holds an index, so its colour has to be looked up before blending,
            // and the mix is then turned back into an index through the remap data. Opaque pixels
            // skip the lookup.
            const uint32_t d = TableColour(r, dp[0]);
            colour = 0;
            for (int shift = 16; shift >= 0; shift -= 8)
                colour |= static_cast<uint32_t>(
                              ClampByte(BlendChannel(kind, a, Channel(s, shift), Channel(d, shift))))
                          << shift;
        }
        // With no remap data there is no way back to an index, and the destination is left
        // untouched.
        if (r->remapData == nullptr) return;
        const uint32_t key = RawColorKey(colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF);
        const uint32_t entry = LoadBE32(r->remapData + 12 + 4 * key);
        static constexpr int32_t kRowOffset[4] = {0, -1, 1, 2};
        // Picks one of the key's four candidates by position counted from the right and bottom
        // edges, so the pattern shifts with the width and height of the call. Masking with 3 turns
        // a -1 into 3. In the bottom row the last pixel has n = 0 and the one before it n = 1; one
        // row up they have 3 and 0.
        const int32_t n = ((W - 1 - x) + kRowOffset[(H - 1 - y) & 3]) & 3;
        // The entry was loaded as a big-endian word, so n = 0 takes its last byte in memory and n
        // = 3 its first.
        dp[0] = static_cast<uint8_t>(entry >> (8 * n));
    });
}

}  // namespace

void StraightAlpha32ARGB32ARGB(RawBandRecord* record) {
    AlphaTo32<Blend::kStraight>(record);
}
void PreBlackAlpha32ARGB32ARGB(RawBandRecord* record) {
    AlphaTo32<Blend::kPreBlack>(record);
}
void PreWhiteAlpha32ARGB32ARGB(RawBandRecord* record) {
    AlphaTo32<Blend::kPreWhite>(record);
}
void StraightAlpha32ARGB555S(RawBandRecord* record) {
    AlphaTo555<Blend::kStraight>(record);
}
void PreBlackAlpha32ARGB555S(RawBandRecord* record) {
    AlphaTo555<Blend::kPreBlack>(record);
}
void PreWhiteAlpha32ARGB555S(RawBandRecord* record) {
    AlphaTo555<Blend::kPreWhite>(record);
}
void StraightAlpha32ARGB8C(RawBandRecord* record) {
    AlphaTo8C<Blend::kStraight>(record);
}
void PreBlackAlpha32ARGB8C(RawBandRecord* record) {
    AlphaTo8C<Blend::kPreBlack>(record);
}
void PreWhiteAlpha32ARGB8C(RawBandRecord* record) {
    AlphaTo8C<Blend::kPreWhite>(record);
}

// Blends the grey indices themselves, since an index computed from the colour lies on a linear
// scale. Neither the colour table nor the remap data is needed.
void StraightAlpha32ARGB8G(RawBandRecord* record) {
    AlphaRows(record, 1, [](uint32_t s, uint8_t* dp, int32_t, int32_t) {
        const int32_t a = static_cast<int32_t>(s >> 24);
        if (a == 0) return;
        const int32_t g = static_cast<int32_t>(RawGreyIndex((s >> 16) & 0xFF, (s >> 8) & 0xFF, s & 0xFF));
        dp[0] = static_cast<uint8_t>(a == 255 ? g : dp[0] + div255(a * (g - dp[0])));
    });
}

void StraightAlphaBlend32ARGB32ARGB(RawBandRecord* record) {
    // Colour components are 16 bits wide; their high bytes serve as weights from 0 to 255.
    const int32_t wR = record->opColor.red >> 8, wG = record->opColor.green >> 8,
                  wB = record->opColor.blue >> 8;
    // Tabulates a * w / 255, rounded, for each source alpha. Weight 255 gives back a itself and
    // weight 0 gives 0 throughout.
    auto weightTable = [](int32_t w) {
        std::array<uint8_t, 256> t{};
        for (int32_t a = 0; a < 256; ++a)
            t[a] = static_cast<uint8_t>((a * w + ((a * w) >> 8) + 128) >> 8);
        return t;
    };
    // With equal weights one alpha serves all three channels, which is what makes the shortcuts
    // for 0 and 255 possible.
    if (wR == wG && wG == wB) {
        const auto T = weightTable(wR);
        AlphaRows(record, 4, [&T](uint32_t s, uint8_t* dp, int32_t, int32_t) {
            const int32_t a = T[s >> 24];
            if (a == 0) return;
            // The weighted alpha reaches 255 only when both the weight and the source alpha are
            // 255, so the word stored already has an opaque alpha byte.
            if (a == 255) {
                StoreBE32(dp, s);
                return;
            }
            const uint32_t d = LoadBE32(dp);
            uint32_t out = static_cast<uint32_t>((a + div255((255 - a) * Channel(d, 24))) & 0xFF) << 24;
            for (int shift = 16; shift >= 0; shift -= 8)
                out |= static_cast<uint32_t>(
                           (Channel(d, shift) + div255(a * (Channel(s, shift) - Channel(d, shift)))) & 0xFF)
                       << shift;
            StoreBE32(dp, out);
        });
        return;
    }
    const auto TR = weightTable(wR), TG = weightTable(wG), TB = weightTable(wB);
    AlphaRows(record, 4, [&](uint32_t s, uint8_t* dp, int32_t, int32_t) {
        const int32_t a = static_cast<int32_t>(s >> 24);
        const uint32_t d = LoadBE32(dp);
        auto mix = [&](int shift, int32_t w) {
            return static_cast<uint32_t>(
                       (Channel(d, shift) + div255(w * (Channel(s, shift) - Channel(d, shift)))) & 0xFF)
                   << shift;
        };
        // Each colour channel has its own weighted alpha here, so the alpha channel is composed
        // from the unweighted source alpha. At a = 0 the tables give 0 as well and the destination
        // is written back unchanged.
        const uint32_t alpha = static_cast<uint32_t>((a + div255((255 - a) * Channel(d, 24))) & 0xFF) << 24;
        StoreBE32(dp, alpha | mix(16, TR[a]) | mix(8, TG[a]) | mix(0, TB[a]));
    });
}

void Transparent32ARGB32ARGB(RawBandRecord* record) {
    const uint32_t key = (uint32_t{record->opColor.red} >> 8) << 16 |
                         (uint32_t{record->opColor.green} >> 8) << 8 | (uint32_t{record->opColor.blue} >> 8);
    AlphaRows(record, 4, [key](uint32_t s, uint8_t* dp, int32_t, int32_t) {
        // Alpha is left out of the comparison but is stored along with a pixel that differs.
        if ((s & 0xFFFFFF) != key) StoreBE32(dp, s);
    });
}

void Transparent555S555S(RawBandRecord* record) {
    // Keeps the top five bits of each 16-bit component, red in bits 10 to 14, green in 5 to 9 and
    // blue in 0 to 4: red 0xFFFF gives 0x7FFF, then 0x7C00.
    const uint32_t key = ((uint32_t{record->opColor.red} >> 1) & 0x7C00) |
                         ((uint32_t{record->opColor.green} >> 6) & 0x03E0) |
                         (uint32_t{record->opColor.blue} >> 11);
    const uint8_t* srcRow = record->srcAddr;
    uint8_t* dstRow = record->dstAddr;
    for (int32_t i = 0; i < record->height; ++i) {
        int32_t j = 0;
        // Pairs: both differ from the key, one store of both; one differs, a store of that one.
        for (; j + 1 < record->width; j += 2) {
            // The key has bit 15 clear, so the same bit is cleared in the source; otherwise a
            // pixel with it set would never match. Stored pixels therefore have it clear too.
            const uint32_t a = LoadBE16(srcRow + 2 * j) & 0x7FFFu;
            const uint32_t b = LoadBE16(srcRow + 2 * j + 2) & 0x7FFFu;
            uint8_t* d = dstRow + 2 * j;
            if (a != key && b != key) {
                // Big-endian order puts a, the left pixel, at the lower address.
                StoreBE32(d, a << 16 | b);
            } else if (a != key) {
                StoreBE16(d, static_cast<uint16_t>(a));
            } else if (b != key) {
                StoreBE16(d + 2, static_cast<uint16_t>(b));
            }
        }
        // An odd width leaves one last pixel that has no partner.
        if (j < record->width) {
            const uint32_t a = LoadBE16(srcRow + 2 * j) & 0x7FFFu;
            if (a != key) StoreBE16(dstRow + 2 * j, static_cast<uint16_t>(a));
        }
        srcRow += record->srcRowBytes;
        dstRow += record->dstRowBytes;
    }
}

}  // namespace raw
