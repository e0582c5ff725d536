// The blend and interpolation primitives against per-channel models of their formulas on random pixels
// (the primitives work on several channels per word, so a carry between lanes shows), the telling values,
// guard pages around the neighbours a zero fraction must not read, and the Lanczos2 table rebuilt from the
// kernel in long double.
#include "codecs/base/raw/transform/pixel_primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "host/core/endian.h"
#include "tests/support/guarded_pages.h"

namespace raw {
namespace {

// --- Models --------------------------------------------------------------------------------------------

// div255 with floor division written out, for negative products too.
int32_t Div255Model(int32_t x) {
    // Dividing integers with / would round toward zero and go wrong below it. For x = -255, q is
    // -1 and the result is floor(-128 / 256) = -1; with truncation both steps would give 0.
    // Dividing a double by 256 is exact, so the floor is too.
    const int32_t q = static_cast<int32_t>(std::floor(x / 256.0));
    return static_cast<int32_t>(std::floor((x + q + 128) / 256.0));
}

// The default mask takes a whole byte; callers for 16-bit pixels pass 31 or 63.
uint32_t Chan(uint32_t p, int shift, uint32_t mask = 0xFF) {
    return (p >> shift) & mask;
}

uint32_t LerpModel(uint32_t c00, uint32_t c01, uint32_t c10, uint32_t c11, int fx, int fy) {
    // fx and fy are sixteenths, 0 to 15, so the four weights add up to 256 and the 128 rounds to
    // nearest. With fx = 8 and fy = 0, 0x10 and 0x30 give (16 * (8 * 16 + 8 * 48) + 128) >> 8 =
    // 0x20. Four equal values come back unchanged, so a channel cannot leave its byte.
    return ((16 - fy) * ((16 - fx) * c00 + fx * c01) + fy * ((16 - fx) * c10 + fx * c11) + 128) >> 8;
}

// One 5- or 6-bit channel: h0, h1 over the rows, then down.
uint32_t Lerp16Model(uint32_t c00, uint32_t c01, uint32_t c10, uint32_t c11, int fx, int fy) {
    // The shift by 3 drops bits before the rows are combined, and that loss is part of the
    // expected result, so the two steps cannot be merged into one. h0 is the channel times 2: 31
    // and 0 at fx = 8 give 248 >> 3 = 31, and the last line then gives 16.
    const uint32_t h0 = ((16 - fx) * c00 + fx * c01) >> 3;
    const uint32_t h1 = ((16 - fx) * c10 + fx * c11) >> 3;
    return ((16 - fy) * h0 + fy * h1 + 16) >> 5;
}

struct Field16 {
    // Positions are those of the S formats; the D formats use the same tables after their bytes
    // are exchanged.
    int shift, bits;
};
const Field16 k555[3] = {{10, 5}, {5, 5}, {0, 5}};
const Field16 k565[3] = {{11, 5}, {5, 6}, {0, 5}};

uint32_t Swap16(uint32_t v) {
    return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
}

// A block of random pixels: rows of `rowBytes`, the sample at (1, 1) so that there are neighbours on
// every side.
struct Block {
    std::vector<uint8_t> bytes;
    int32_t rowBytes;
    const uint8_t* At(int x, int y, int pixelBytes) const {
        // Rows are addressed in bytes, since rowBytes is not a whole number of pixels.
        return bytes.data() + y * rowBytes + x * pixelBytes;
    }
};
Block RandomBlock(std::mt19937& rng, int pixelBytes) {
    Block b;
    // For four-byte pixels this is 27, so rows start at odd addresses. A primitive that counted
    // rows in pixels or relied on aligned loads would be noticed.
    b.rowBytes = 6 * pixelBytes + 3;  // not a multiple of the pixel size
    b.bytes.resize(static_cast<size_t>(6 * b.rowBytes));
    // Mostly extremes, where carries between channels happen.
    for (uint8_t& v : b.bytes) {
        // The two low bits choose the kind of value: a quarter are 0, a quarter 255, and the rest
        // take bits 8 to 15, which have no part in the choice.
        const uint32_t r = rng();
        v = static_cast<uint8_t>((r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : r >> 8);
    }
    return b;
}

// --- Bilinear ------------------------------------------------------------------------------------------

TEST(PixelPrimitives, BilinearAgainstTheFormula) {
    std::mt19937 rng(61);
    for (int trial = 0; trial < 400; ++trial) {
        const Block b4 = RandomBlock(rng, 4), b3 = RandomBlock(rng, 3), b2 = RandomBlock(rng, 2);
        // All 256 pairs of fractions are tried on each block, including zero, where a primitive
        // may take a shorter path.
        for (int fy = 0; fy < 16; ++fy) {
            for (int fx = 0; fx < 16; ++fx) {
                const uint8_t* p = b4.At(1, 1, 4);
                // The order is the sample, its right neighbour, the pixel below and the one below
                // right, as the models expect.
                const uint32_t q[4] = {LoadBE32(p), LoadBE32(p + 4), LoadBE32(p + b4.rowBytes),
                                       LoadBE32(p + b4.rowBytes + 4)};
                uint32_t want = 0;
                // Each channel is computed alone and is at most 255, so joining them with | cannot
                // carry; the primitives have to match that even though they handle several
                // channels per word.
                for (int s = 0; s < 32; s += 8)
                    want |= LerpModel(Chan(q[0], s), Chan(q[1], s), Chan(q[2], s), Chan(q[3], s), fx, fy)
                            << s;
                ASSERT_EQ(FEBiLerpPix32(fx, fy, p, b4.rowBytes), want) << fx << "," << fy;
                ASSERT_EQ(FEBiLerpPixA32(fx, fy, p, b4.rowBytes), want | 0xFF000000u);
                ASSERT_EQ(FEBiLerpPix32A(fx, fy, p, b4.rowBytes), want | 0xFFu);
                // The four values differ so that an untouched byte can be recognised. The array is
                // used for both calls: the first may change byte 0 and the second byte 3.
                uint8_t alpha[4] = {1, 2, 3, 4};
                FEBiLerpAlphaA32(fx, fy, p, b4.rowBytes, alpha);
                ASSERT_EQ(alpha[0], want >> 24);
                ASSERT_EQ(alpha[1], 2) << "only the alpha byte";
                FEBiLerpAlpha32A(fx, fy, p, b4.rowBytes, alpha);
                // Offsets 3 and 7 are the last bytes of the two pixels in memory, where this
                // layout keeps its alpha.
                ASSERT_EQ(alpha[3], LerpModel(p[3], p[7], p[b4.rowBytes + 3], p[b4.rowBytes + 7], fx, fy));
                ASSERT_EQ(alpha[2], 3);

                const uint8_t* p3 = b3.At(1, 1, 3);
                // The fourth byte must still be 0x77 after the call, since a 24-bit result is
                // three bytes.
                uint8_t out[4] = {0, 0, 0, 0x77};
                FEBiLerpPix24(fx, fy, p3, b3.rowBytes, out);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(out[c], LerpModel(p3[c], p3[3 + c], p3[b3.rowBytes + c],
                                                p3[b3.rowBytes + 3 + c], fx, fy));
                ASSERT_EQ(out[3], 0x77);

                const uint8_t* p2 = b2.At(1, 1, 2);
                const uint32_t h[4] = {LoadBE16(p2), LoadBE16(p2 + 2), LoadBE16(p2 + b2.rowBytes),
                                       LoadBE16(p2 + b2.rowBytes + 2)};
                // For the D formats each input is put in S order before its field is taken, and
                // the result is turned back at the end. Only the three fields are filled in, so
                // bit 15 of a 555 result is 0 even when both fractions are 0 and the source pixel
                // had it set.
                auto model16 = [&](const Field16* fields, bool swapped) {
                    uint32_t r = 0;
                    for (int c = 0; c < 3; ++c) {
                        const Field16 f = fields[c];
                        const uint32_t m = (1u << f.bits) - 1;
                        auto ch = [&](uint32_t v) { return ((swapped ? Swap16(v) : v) >> f.shift) & m; };
                        r |= Lerp16Model(ch(h[0]), ch(h[1]), ch(h[2]), ch(h[3]), fx, fy) << f.shift;
                    }
                    return swapped ? Swap16(r) : r;
                };
                ASSERT_EQ(FEBiLerpPix555S(fx, fy, p2, b2.rowBytes), model16(k555, false)) << fx << "," << fy;
                ASSERT_EQ(FEBiLerpPix565S(fx, fy, p2, b2.rowBytes), model16(k565, false)) << fx << "," << fy;
                ASSERT_EQ(FEBiLerpPix555D(fx, fy, p2, b2.rowBytes), model16(k555, true)) << fx << "," << fy;
                ASSERT_EQ(FEBiLerpPix565D(fx, fy, p2, b2.rowBytes), model16(k565, true)) << fx << "," << fy;
            }
        }
    }
}

TEST(PixelPrimitives, BilinearTellingValues) {
    // The array holds a single row. fy is 0 below, so the row after it, which would lie past the
    // end, must not be read; the next test checks that rule with guard pages.
    const uint8_t row[4] = {0x00, 0x1F, 0x00, 0x00};  // 555S blue 31, then black
    EXPECT_EQ(FEBiLerpPix555S(8, 0, row, 4), 16u) << "h0 = h1 = 31, (16 * 31 + 16) >> 5";
    EXPECT_EQ(FEBiLerpPix555S(8, 0, row, 4) & 0x8000, 0u);
    // The weights are equal at fx = 8, so each channel is the plain mean: 10 and 30 give 20, 20
    // and 40 give 30, and so on.
    const uint8_t grey[8] = {0x10, 0x20, 0x30, 0x40, 0x30, 0x40, 0x50, 0x60};
    EXPECT_EQ(FEBiLerpPix32(8, 0, grey, 8), 0x20304050u);
}

// A neighbour whose fraction is 0 is never read: the sample sits against an inaccessible page on the
// side that neighbour would be on.
TEST(PixelPrimitives, ZeroFractionsReadNoNeighbour) {
    const size_t page = GuardedPages::PageSize();
    struct Form {
        const char* name;
        int bytes;
        // One signature for all the forms, so the three memory layouts below are written once.
        // Forms that write through a pointer are wrapped in a lambda and return what they wrote.
        std::function<uint32_t(uint32_t, uint32_t, const uint8_t*, int32_t)> sample;
    };
    const Form forms[] = {
        {"32", 4, FEBiLerpPix32},
        {"A32", 4, FEBiLerpPixA32},
        {"32A", 4, FEBiLerpPix32A},
        {"555S", 2, FEBiLerpPix555S},
        {"565S", 2, FEBiLerpPix565S},
        {"555D", 2, FEBiLerpPix555D},
        {"565D", 2, FEBiLerpPix565D},
        {"24", 3,
         [](uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rb) {
             uint8_t out[3];
             FEBiLerpPix24(fx, fy, p, rb, out);
             return FELoad24(out) >> 8;
         }},
        {"alpha A32", 4,
         [](uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rb) {
             uint8_t out[4] = {};
             FEBiLerpAlphaA32(fx, fy, p, rb, out);
             return static_cast<uint32_t>(out[0]);
         }},
        {"alpha 32A", 4,
         [](uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rb) {
             uint8_t out[4] = {};
             FEBiLerpAlpha32A(fx, fy, p, rb, out);
             return static_cast<uint32_t>(out[3]);
         }},
    };
    for (const Form& f : forms) {
        // The last pixel before the guard: right and lower neighbours (row bytes inside one page) beyond.
        GuardedPages corner(1);
        // The pixel ends where the readable page ends, so its right neighbour and the one 64 bytes
        // further down both fall in the inaccessible page. There is nothing to compare: a wrong
        // read stops the program.
        uint8_t* p = corner.Tail(static_cast<size_t>(f.bytes));
        std::memset(p, 0x5A, static_cast<size_t>(f.bytes));
        f.sample(0, 0, p, 64);  // reading beyond faults
        // The last pixel of a row whose next row is on the page after an inaccessible one: fy only.
        GuardedPages column(3);
        // Of three pages the middle one is closed. q is the last pixel of page 0 and q + rowBytes
        // the last of page 2, so the two pixels that fy = 9 needs can be read, while the right
        // neighbour of q begins page 1.
        column.Forbid(1);
        uint8_t* q = column.data() + page - static_cast<size_t>(f.bytes);
        const int32_t rowBytes = static_cast<int32_t>(2 * page);
        std::memset(q, 0x11, static_cast<size_t>(f.bytes));
        std::memset(q + rowBytes, 0x33, static_cast<size_t>(f.bytes));
        f.sample(0, 9, q, rowBytes);
        // The last row, its lower neighbour beyond the end: fx only.
        GuardedPages bottom(1);
        // Two pixels are readable, r and its right neighbour, which fx = 9 needs. The row below
        // starts 256 bytes on, in the guard page.
        uint8_t* r = bottom.Tail(2 * static_cast<size_t>(f.bytes));
        f.sample(9, 0, r, 256);
    }
    // With both fractions 0 the result is p00 (the alpha forced where the form says so).
    GuardedPages g(1);
    uint8_t* p = g.Tail(4);
    StoreBE32(p, 0x12345678);
    EXPECT_EQ(FEBiLerpPix32(0, 0, p, 64), 0x12345678u);
    EXPECT_EQ(FEBiLerpPixA32(0, 0, p, 64), 0xFF345678u);
    EXPECT_EQ(FEBiLerpPix32A(0, 0, p, 64), 0x123456FFu);
    // Overlaps the last two bytes of the pixel above, which is no longer needed.
    uint8_t* s = g.Tail(2);
    // Bit 15 is clear in 0x7BCD, so the 555S form can return it unchanged as the 565S form does.
    StoreBE16(s, 0x7BCD);
    EXPECT_EQ(FEBiLerpPix555S(0, 0, s, 64), 0x7BCDu);
    EXPECT_EQ(FEBiLerpPix565S(0, 0, s, 64), 0x7BCDu);
}

// --- Blends --------------------------------------------------------------------------------------------

struct Channel {
    int shift;
    // The mask applies after the shift, so 31 means five bits wherever the field sits.
    uint32_t mask;
};

// d + div255(w (s - d)) per channel, the other bits from `rest`.
uint32_t MixModel(uint32_t d, uint32_t s, const std::vector<Channel>& channels,
                  const std::function<uint32_t(int)>& weight) {
    // The weight is asked for by channel number, so one model covers a single alpha, which ignores
    // the number, and a tint, which has its own value for each channel. Bits outside the listed
    // channels stay 0, and callers add what they expect there.
    uint32_t r = 0;
    for (size_t i = 0; i < channels.size(); ++i) {
        const Channel c = channels[i];
        // Signed, because s - d is negative wherever the destination is brighter. With a weight of
        // 0 to 255 the result lies between d and s, so it fits its field again.
        const int32_t dc = static_cast<int32_t>(Chan(d, c.shift, c.mask));
        const int32_t sc = static_cast<int32_t>(Chan(s, c.shift, c.mask));
        r |= static_cast<uint32_t>(dc +
                                   Div255Model(static_cast<int32_t>(weight(static_cast<int>(i))) * (sc - dc)))
             << c.shift;
    }
    return r;
}
uint32_t OverAlphaModel(uint32_t a, uint32_t dA) {
    // The alpha of one layer over another: 128 over 128 gives 128 + div255(127 * 128) = 128 + 64 =
    // 192. With a = 255 the result is 255, and with a = 0 it is dA unchanged.
    return a + static_cast<uint32_t>(Div255Model(static_cast<int32_t>((255 - a) * dA)));
}
uint32_t Widen(uint32_t c, int bits) {
    // Any width other than 5 is taken as 6. A full field becomes 255, so a full 16-bit tint counts
    // as full weight; 16 of 31 becomes 132.
    return bits == 5 ? (c << 3) | (c >> 2) : (c << 2) | (c >> 4);
}

// The order in these lists matters: MixModel passes the position in the list to the weight
// function, which looks up the tint channel at the same position.
const std::vector<Channel> kA32Colours = {{16, 0xFF}, {8, 0xFF}, {0, 0xFF}};
// Also used for the 24-bit forms, whose three bytes are the top three of a big-endian 32-bit load.
const std::vector<Channel> k32AColours = {{24, 0xFF}, {16, 0xFF}, {8, 0xFF}};
const std::vector<Channel> k555Channels = {{10, 31}, {5, 31}, {0, 31}};
const std::vector<Channel> k565Channels = {{11, 31}, {5, 63}, {0, 31}};

uint32_t Random32(std::mt19937& rng) {
    uint32_t p = 0;
    for (int i = 0; i < 4; ++i) {
        // Chosen byte by byte with the same mix as RandomBlock: many channels are 0 or 255, next
        // to others that are not.
        const uint32_t r = rng();
        p = (p << 8) | ((r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : (r >> 8) & 0xFF);
    }
    return p;
}

TEST(PixelPrimitives, BlendOverAgainstTheFormula) {
    std::mt19937 rng(62);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t d = Random32(rng), s = Random32(rng), t = Random32(rng);
        // Two of every seven rounds use the end values 255 and 0, which random weights would
        // seldom reach.
        const uint32_t a = i % 7 == 0 ? 255 : i % 7 == 1 ? 0 : rng() & 0xFF;
        uint8_t px[4];
        auto fixed = [a](int) { return a; };

        // The destination is stored afresh before each call, because the call before has blended
        // into px.
        StoreBE32(px, d);
        FEBlendOverPixA32(px, s, a);
        // Colours are mixed but alpha follows OverAlphaModel. The weight is the argument a; the
        // top byte of s, which is random here, must have no effect.
        ASSERT_EQ(LoadBE32(px), MixModel(d, s, kA32Colours, fixed) | OverAlphaModel(a, d >> 24) << 24) << i;
        StoreBE32(px, d);
        FEBlendOverPix32A(px, s, a);
        ASSERT_EQ(LoadBE32(px), MixModel(d, s, k32AColours, fixed) | OverAlphaModel(a, d & 0xFF)) << i;
        StoreBE32(px, d);
        FEBlendOverPix24(px, s, a);
        // The fourth byte belongs to the next pixel in a 24-bit row, so it has to keep the value
        // from d.
        ASSERT_EQ(LoadBE32(px), MixModel(d, s, k32AColours, fixed) | (d & 0xFF)) << i;
        px[0] = static_cast<uint8_t>(d);
        FEBlendOverPix8G(px, s & 0xFF, a);
        ASSERT_EQ(px[0], MixModel(d & 0xFF, s & 0xFF, {{0, 0xFF}}, fixed)) << i;

        const uint32_t d16 = d & 0xFFFF, s16 = s & 0xFFFF, t16 = t & 0xFFFF;
        StoreBE16(px, static_cast<uint16_t>(d16));
        FEBlendOverPix555S(px, s16, a);
        // MixModel fills just the three fields, so bit 15 is expected to be 0 whatever d and s
        // held there.
        ASSERT_EQ(LoadBE16(px), MixModel(d16, s16, k555Channels, fixed)) << i;
        StoreBE16(px, static_cast<uint16_t>(d16));
        FEBlendOverPix565S(px, s16, a);
        ASSERT_EQ(LoadBE16(px), MixModel(d16, s16, k565Channels, fixed)) << i;
        StoreBE16(px, static_cast<uint16_t>(d16));
        FEBlendOverPix555D(px, s16, a);
        // Both pixels are turned to S order for the model and the result is turned back, as the
        // fields of a D pixel are not contiguous.
        ASSERT_EQ(LoadBE16(px), Swap16(MixModel(Swap16(d16), Swap16(s16), k555Channels, fixed))) << i;
        StoreBE16(px, static_cast<uint16_t>(d16));
        FEBlendOverPix565D(px, s16, a);
        ASSERT_EQ(LoadBE16(px), Swap16(MixModel(Swap16(d16), Swap16(s16), k565Channels, fixed))) << i;

        // Tints: each channel its own weight.
        auto byteOf = [](uint32_t tint, const std::vector<Channel>& ch) {
            // tint is a parameter of the enclosing lambda and is gone when the weight function is
            // called, so it is captured by copy.
            return [tint, ch](int c) { return Chan(tint, ch[static_cast<size_t>(c)].shift); };
        };
        StoreBE32(px, d);
        FETintBlendOverPixA32(px, s, t);
        // With a tint there is no single alpha to combine, and the expected alpha byte is simply
        // that of s.
        ASSERT_EQ(LoadBE32(px), MixModel(d, s, kA32Colours, byteOf(t, kA32Colours)) | (s & 0xFF000000u)) << i;
        StoreBE32(px, d);
        FETintBlendOverPix32A(px, s, t);
        ASSERT_EQ(LoadBE32(px), MixModel(d, s, k32AColours, byteOf(t, k32AColours)) | (s & 0xFF)) << i;
        StoreBE32(px, d);
        FETintBlendOverPix24(px, s, t);
        ASSERT_EQ(LoadBE32(px), MixModel(d, s, k32AColours, byteOf(t, k32AColours)) | (d & 0xFF)) << i;
        auto widened = [](uint32_t tint, const std::vector<Channel>& ch) {
            return [tint, ch](int c) {
                const Channel f = ch[static_cast<size_t>(c)];
                // Tint fields are five or six bits wide, while div255 expects weights up to 255,
                // so they are widened first. The mask tells the width.
                return Widen(Chan(tint, f.shift, f.mask), f.mask == 63 ? 6 : 5);
            };
        };
        StoreBE16(px, static_cast<uint16_t>(d16));
        FETintBlendOverPix555S(px, s16, t16);
        ASSERT_EQ(LoadBE16(px), MixModel(d16, s16, k555Channels, widened(t16, k555Channels))) << i;
        StoreBE16(px, static_cast<uint16_t>(d16));
        FETintBlendOverPix565S(px, s16, t16);
        ASSERT_EQ(LoadBE16(px), MixModel(d16, s16, k565Channels, widened(t16, k565Channels))) << i;
        StoreBE16(px, static_cast<uint16_t>(d16));
        FETintBlendOverPix555D(px, s16, t16);
        ASSERT_EQ(LoadBE16(px), Swap16(MixModel(Swap16(d16), Swap16(s16), k555Channels,
                                                widened(Swap16(t16), k555Channels))))
            << i;
        StoreBE16(px, static_cast<uint16_t>(d16));
        FETintBlendOverPix565D(px, s16, t16);
        ASSERT_EQ(LoadBE16(px), Swap16(MixModel(Swap16(d16), Swap16(s16), k565Channels,
                                                widened(Swap16(t16), k565Channels))))
            << i;
    }
}

// The two ends of the weight range must be exact, not merely close: div255(255 * c) is c, so
// weight 255 lands on s and weight 0 adds nothing.
TEST(PixelPrimitives, FullAndNoWeight) {
    std::mt19937 rng(63);
    for (int i = 0; i < 10000; ++i) {
        const uint32_t d = Random32(rng), s = Random32(rng);
        uint8_t px[4];
        StoreBE32(px, d);
        FEBlendOverPixA32(px, s, 255);
        EXPECT_EQ(LoadBE32(px), (s & 0x00FFFFFF) | 0xFF000000u) << "a = 255 gives s, alpha 255";
        StoreBE32(px, d);
        FEBlendOverPixA32(px, s, 0);
        EXPECT_EQ(LoadBE32(px), d) << "a = 0 leaves d";
        StoreBE16(px, static_cast<uint16_t>(d & 0x7FFF));
        // s goes in with all 32 bits, so this also shows that bits above the 555 fields do not
        // reach the result.
        FEBlendOverPix555S(px, s, 255);
        EXPECT_EQ(LoadBE16(px), s & 0x7FFF);
        StoreBE16(px, static_cast<uint16_t>(d));
        FEBlendOverPix555S(px, s, 0);
        EXPECT_EQ(LoadBE16(px), d & 0x7FFF) << "a = 0 leaves the colour; the ignored bit becomes 0";
    }
}

TEST(PixelPrimitives, SourceAlphaBlendsAgainstTheFormula) {
    // Here the weight comes from the source pixel itself, where BlendOverAgainstTheFormula passed
    // it as an argument.
    std::mt19937 rng(64);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t s = Random32(rng), d = Random32(rng), t = Random32(rng);
        uint8_t px[4];
        // A32: alpha in the top byte.
        const uint32_t a = s >> 24;
        auto alphaWeight = [a](int) { return a; };
        StoreBE32(px, d);
        FEAlphaBlendPixA32(px, s);
        ASSERT_EQ(LoadBE32(px), MixModel(d, s, kA32Colours, alphaWeight) | OverAlphaModel(a, d >> 24) << 24)
            << i;

        // The source colour already contains its alpha, so the model adds d times 255 - alpha and
        // does not scale the source again. The two early returns matter: alpha 0 leaves d even if
        // the source has colour bits, and alpha 255 copies the source.
        auto preModel = [&](uint32_t src, uint32_t alpha, int alphaShift, bool white) {
            if (alpha == 0) return d;
            if (alpha == 255) return src;
            uint32_t r = 0;
            for (int sh = 0; sh < 32; sh += 8) {
                int32_t sc = static_cast<int32_t>(Chan(src, sh));
                // For colour premultiplied against white, 255 - alpha of white is already in the
                // channel and is taken off first; the alpha byte is not changed this way. Black at
                // alpha 128 is stored as 127, and 127 - 127 gives 0 again.
                if (white && sh != alphaShift) sc -= static_cast<int32_t>(255 - alpha);
                const int32_t v =
                    sc + Div255Model(static_cast<int32_t>(255 - alpha) * static_cast<int32_t>(Chan(d, sh)));
                // Random sources need not be valid premultiplied pixels, so v can fall outside 0
                // to 255. The mask says that it wraps inside its own channel and does not disturb
                // the next.
                r |= (static_cast<uint32_t>(v) & 0xFF) << sh;
            }
            return r;
        };
        StoreBE32(px, d);
        FEAlphaPreBlackBlendPixA32(px, s);
        ASSERT_EQ(LoadBE32(px), preModel(s, a, 24, false)) << i;
        StoreBE32(px, d);
        FEAlphaPreWhiteBlendPixA32(px, s);
        ASSERT_EQ(LoadBE32(px), preModel(s, a, 24, true)) << i;
        StoreBE32(px, d);
        FEAlphaPreBlackBlendPix32A(px, s);
        ASSERT_EQ(LoadBE32(px), preModel(s, s & 0xFF, 0, false)) << i;
        StoreBE32(px, d);
        FEAlphaPreWhiteBlendPix32A(px, s);
        ASSERT_EQ(LoadBE32(px), preModel(s, s & 0xFF, 0, true)) << i;

        // 32A straight alpha: the alpha byte becomes 0.
        const uint32_t a32 = s & 0xFF;
        // The two ends are separate cases: alpha 0 leaves d whole, its alpha byte included, while
        // alpha 255 copies the colours.
        uint32_t want = a32 == 0     ? d
                        : a32 == 255 ? (s & 0xFFFFFF00u)
                                     : MixModel(d, s, k32AColours, [a32](int) { return a32; });
        StoreBE32(px, d);
        FEAlphaBlendPix32A(px, s);
        ASSERT_EQ(LoadBE32(px), want) << i;

        // Tinted straight alpha.
        auto tintModel = [&](const std::vector<Channel>& colours, uint32_t alpha, int alphaShift) {
            // With alpha 0 the pixel is left as it is, whatever the tint holds.
            if (alpha == 0) return d;
            uint32_t r = OverAlphaModel(alpha, Chan(d, alphaShift)) << alphaShift;
            for (const Channel& c : colours) {
                const int32_t dc = static_cast<int32_t>(Chan(d, c.shift)),
                              sc = static_cast<int32_t>(Chan(s, c.shift));
                // The weight is alpha times tint, so full weight is 65025. The next step divides
                // by that with shifts only: for x = 65025 * 100, x + x / 128 + 32768 = 6586068,
                // and dividing by 65536 gives 100. Floor is needed as x is negative when d is
                // brighter.
                const int64_t x =
                    static_cast<int64_t>(alpha) * (sc - dc) * static_cast<int32_t>(Chan(t, c.shift));
                const int64_t step =
                    static_cast<int64_t>(std::floor((x + std::floor(x / 128.0) + 32768) / 65536.0));
                r |= static_cast<uint32_t>(dc + step) << c.shift;
            }
            return r;
        };
        StoreBE32(px, d);
        FETintAlphaBlendPixA32(px, s, t);
        ASSERT_EQ(LoadBE32(px), tintModel(kA32Colours, a, 24)) << i;
        StoreBE32(px, d);
        FETintAlphaBlendPix32A(px, s, t);
        ASSERT_EQ(LoadBE32(px), tintModel(k32AColours, a32, 0)) << i;
    }
    // Full tint and full alpha give the source's colours.
    uint8_t px[4];
    // The top byte of the tint is 0 here, which must not matter: only its three colour bytes are
    // weights.
    StoreBE32(px, 0x40102030);
    FETintAlphaBlendPixA32(px, 0xFFF0E0D0, 0x00FFFFFF);
    EXPECT_EQ(LoadBE32(px), 0xFFF0E0D0u);
}

TEST(PixelPrimitives, AccumulationKeepsTheRunningMean) {
    struct Form {
        const char* name;
        void (*accumulate)(uint8_t*, uint32_t);
        // channelShift picks one colour channel to watch, at a place that is a colour byte in that
        // layout.
        int alphaShift, channelShift;
    };
    const Form forms[] = {{"A32", FEAccumulatePixelA32, 24, 8}, {"32A", FEAccumulatePixel32A, 0, 16}};
    for (const Form& f : forms) {
        uint8_t px[4];
        StoreBE32(px, 0);  // alpha 0: nothing accumulated
        // The general step rounds to nearest: the third sample gives (2 * 15 + 30 + 1) / 3 = 20
        // and the fourth (3 * 20 + 40 + 2) / 4 = 25.
        const uint32_t samples[] = {10, 20, 30, 40};
        const uint32_t means[] = {10, 15, 20, 25};
        // The alpha byte is the sample counter, kept as 256 - n modulo 256: 0xFF after one sample,
        // 0xFE after two.
        const uint32_t alphas[] = {0xFF, 0xFE, 0xFD, 0xFC};
        for (int i = 0; i < 4; ++i) {
            f.accumulate(px, samples[i] << f.channelShift);
            const uint32_t v = LoadBE32(px);
            EXPECT_EQ(Chan(v, f.channelShift), means[i]) << f.name << " sample " << i;
            EXPECT_EQ(Chan(v, f.alphaShift), alphas[i]) << f.name << " sample " << i;
        }
    }
    // n >= 2 against the formula; after 255 samples the count starts again.
    std::mt19937 rng(65);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t d = Random32(rng), s = Random32(rng);
        // Recovers the number of samples so far from alpha: 0xFF gives 1, 0x01 gives 255 and 0
        // gives 0.
        const uint32_t n = (256 - (d >> 24)) & 255;
        uint32_t want;
        if (n == 0) {
            // With nothing accumulated the colour bits in d are meaningless, so the sample
            // replaces them and the count becomes 1.
            want = (s & 0x00FFFFFF) | 0xFF000000u;
        } else {
            // For n = 255 this is 0, the same value as an empty pixel.
            want = ((256 - (n + 1)) & 255) << 24;
            for (int sh = 0; sh < 24; sh += 8) {
                const uint32_t dc = Chan(d, sh), sc = Chan(s, sh);
                // The second sample is a special case that rounds down: 10 and 21 give 15, where
                // the general formula would give 16. Random32 makes alpha 0xFF often, so this
                // branch is well covered.
                want |= (n == 1 ? (dc + sc) / 2 : (n * dc + sc + (n + 1) / 2) / (n + 1)) << sh;
            }
        }
        uint8_t px[4];
        StoreBE32(px, d);
        FEAccumulatePixelA32(px, s);
        ASSERT_EQ(LoadBE32(px), want) << std::hex << d << " + " << s;
    }
    uint8_t px[4];
    // Alpha 0x01 means n = 255, so the new mean is (255 * 0x80 + 0x10 + 128) / 256 = 0x80: a
    // single sample no longer moves the colour.
    StoreBE32(px, 0x01808080);  // 255 samples so far
    FEAccumulatePixelA32(px, 0x00102030);
    EXPECT_EQ(LoadBE32(px), 0x00808080u) << "the 256th sample: alpha wraps to 0";
    // Alpha is 0 now, which reads as no samples, so the mean of 256 samples is dropped and this
    // sample stands alone.
    FEAccumulatePixelA32(px, 0x00102030);
    EXPECT_EQ(LoadBE32(px), 0xFF102030u) << "and the count starts again";
}

// --- Cubic and bicubic ---------------------------------------------------------------------------------

// The rule of the table, in long double.
std::vector<std::array<int, 4>> LanczosRule() {
    // Zero is handled apart because the quotient would be 0 / 0 there; the limit is 1.
    auto sinc = [](long double x) {
        return x == 0 ? 1.0L
                      : std::sin(std::numbers::pi_v<long double> * x) / (std::numbers::pi_v<long double> * x);
    };
    auto kernel = [&](long double x) { return sinc(x) * sinc(x / 2); };
    std::vector<std::array<int, 4>> rows;
    for (int p = 0; p < 64; ++p) {
        // A phase is a position in 64ths between two pixels, and the four taps are the pixels at
        // -1, 0, 1 and 2, whose distances from it are 1 + f, f, 1 - f and 2 - f.
        const long double f = p / 64.0L;
        const long double w[4] = {kernel(1 + f), kernel(f), kernel(1 - f), kernel(2 - f)};
        // The raw weights do not add up to exactly 1 at most positions, so they are divided by
        // their sum before scaling to 128.
        const long double sum = w[0] + w[1] + w[2] + w[3];
        std::array<int, 4> r{};
        int total = 0;
        for (int i = 0; i < 4; ++i) {
            r[static_cast<size_t>(i)] = static_cast<int>(std::lround(w[i] * 128 / sum));
            total += r[static_cast<size_t>(i)];
        }
        // Rounding four numbers separately can miss 128. The remainder goes to tap 1 at any phase,
        // also beyond 32 where tap 2 weighs more; putting it elsewhere would no longer match the
        // table.
        r[1] += 128 - total;
        // The table stores the weights with the sign reversed, which is why users of it, such as
        // CubicModel, negate the sum.
        for (int& v : r)
            v = -v;
        rows.push_back(r);
    }
    return rows;
}

TEST(PixelPrimitives, LanczosTable) {
    struct Row {
        int phase;
        int taps[4];
    };
    // Some rows written as plain numbers, so the check does not rest on LanczosRule alone. Phases
    // 16 and 48, and 1 and 63, mirror each other.
    const Row telling[] = {{0, {0, -128, 0, 0}},   {1, {1, -128, -1, 0}},    {16, {11, -111, -30, 2}},
                           {32, {8, -72, -72, 8}}, {48, {2, -30, -111, 11}}, {63, {0, -1, -128, 1}}};
    for (const Row& r : telling)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Lanczos2[r.phase][i], r.taps[i]) << "phase " << r.phase << " tap " << i;
    const std::vector<std::array<int, 4>> rule = LanczosRule();
    for (int p = 0; p < 64; ++p) {
        int sum = 0;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Lanczos2[p][i], rule[static_cast<size_t>(p)][static_cast<size_t>(i)])
                << "phase " << p << " tap " << i;
            sum += Lanczos2[p][i];
        }
        // A sum of -128 keeps flat areas flat: four equal values c give (128 * c + 64) >> 7 = c.
        EXPECT_EQ(sum, -128) << "phase " << p;
    }
}

uint32_t CubicModel(int phase, const uint32_t px[4], const std::vector<Channel>& colours) {
    uint32_t r = 0;
    for (const Channel& c : colours) {
        int32_t sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += Lanczos2[phase][k] * static_cast<int32_t>(Chan(px[k], c.shift));
        // The sum is negated because the taps are, then rounded and shifted by 7. The clamp
        // follows the shift, because the outer taps can push a channel below 0 or above 255. Bits
        // outside the listed colours remain 0, so the alpha is 0 here.
        r |= static_cast<uint32_t>(std::clamp((-sum + 64) >> 7, 0, 255)) << c.shift;
    }
    return r;
}

TEST(PixelPrimitives, CubicAlongARow) {
    // Four pixels, two black and two white. The pointer passed is the second one, since the
    // primitive reads one pixel before it and two after it.
    const uint8_t row[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 255, 255, 255};
    EXPECT_EQ(FECubicInterpolatePixelA32(32, row + 4), 0x00808080u) << "(72 * 255 - 8 * 255 + 64) >> 7 = 128";
    const uint8_t mixed[16] = {9, 1, 2, 3, 0xAA, 0x10, 0x20, 0x30, 7, 4, 5, 6, 8, 7, 8, 9};
    // Phase 0 has the taps 0, -128, 0, 0, so the other three pixels must leave no trace. The
    // source alpha 0xAA is dropped as well.
    EXPECT_EQ(FECubicInterpolatePixelA32(0, mixed + 4), 0x00102030u) << "phase 0: p0's colour, alpha 0";
    EXPECT_EQ(FECubicInterpolatePixel32A(0, mixed + 4), 0xAA102000u);
    std::mt19937 rng(66);
    for (int i = 0; i < 20000; ++i) {
        uint8_t bytes[16];
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(Random32(rng));
        const uint32_t px[4] = {LoadBE32(bytes), LoadBE32(bytes + 4), LoadBE32(bytes + 8),
                                LoadBE32(bytes + 12)};
        // Running through the phases in turn gives each of the 64 more than 300 sets of random
        // pixels.
        const int phase = i % 64;
        ASSERT_EQ(FECubicInterpolatePixelA32(phase, bytes + 4), CubicModel(phase, px, kA32Colours));
        ASSERT_EQ(FECubicInterpolatePixel32A(phase, bytes + 4), CubicModel(phase, px, k32AColours));
    }
}

TEST(PixelPrimitives, BicubicIsTwoClampedPassesWithABilinearAlpha) {
    std::mt19937 rng(67);
    for (int trial = 0; trial < 300; ++trial) {
        // 6 x 6 pixels of hard edges (0 or 255 per channel), where the kernel overshoots most.
        std::vector<uint8_t> img(6 * 24 + 4);
        // Half the bytes are 255. The others are 0, except in every third trial, where they are
        // random, so in-between levels are tested too.
        for (uint8_t& b : img)
            b = (rng() & 1) ? 255 : (trial % 3 == 0 ? static_cast<uint8_t>(rng()) : 0);
        const int32_t rowBytes = 24;
        // One pixel in from the corner, because the kernel reaches one pixel back and two forward
        // in both directions.
        const uint8_t* p = img.data() + 1 * rowBytes + 4;  // pixel (1, 1)
        // Odd trials step through all vertical phases, even ones take every seventh to save time;
        // both include phase 0, which has its own branch below.
        for (int yPhase = 0; yPhase < 64; yPhase += (trial % 2 ? 1 : 7)) {
            for (int xPhase = 0; xPhase < 64; xPhase += 5) {
                for (bool alphaFirst : {true, false}) {
                    const std::vector<Channel>& colours = alphaFirst ? kA32Colours : k32AColours;
                    const int alphaShift = alphaFirst ? 24 : 0;
                    uint32_t colour;
                    // One row filtered across, clamped to bytes by CubicModel. Each of the four
                    // rows is clamped before the column pass, so at hard edges the result differs
                    // from a single 4 x 4 sum, and also from filtering down first.
                    auto rowAt = [&](const uint8_t* q) {
                        const uint32_t px[4] = {LoadBE32(q - 4), LoadBE32(q), LoadBE32(q + 4),
                                                LoadBE32(q + 8)};
                        return CubicModel(xPhase, px, colours);
                    };
                    if (yPhase == 0) {
                        // Phase 0 needs just one row. Its taps would return rowAt(p) unchanged
                        // from the column pass, so the branch agrees with the general case.
                        colour = rowAt(p);
                    } else {
                        const uint32_t col[4] = {rowAt(p - rowBytes), rowAt(p), rowAt(p + rowBytes),
                                                 rowAt(p + 2 * rowBytes)};
                        colour = CubicModel(yPhase, col, colours);
                    }
                    const int off = alphaFirst ? 0 : 3;
                    // Alpha comes from the 2 x 2 pixels around the position, with the phases cut
                    // from 64ths to 16ths: 63 becomes 15. These weights are never negative, so
                    // alpha needs no clamp.
                    const uint32_t alpha = LerpModel(p[off], p[4 + off], p[rowBytes + off],
                                                     p[rowBytes + 4 + off], xPhase >> 2, yPhase >> 2);
                    const uint32_t got = alphaFirst ? FEBiCubicPixA32(xPhase, yPhase, p, rowBytes)
                                                    : FEBiCubicPix32A(xPhase, yPhase, p, rowBytes);
                    ASSERT_EQ(got, colour | alpha << alphaShift) << xPhase << "," << yPhase;
                }
            }
        }
    }
}

// A lone bright pixel on black (and a dark one on white) makes the kernel ring below 0 and above 255;
// those channels are clamped to 0 and 255, not wrapped.
TEST(PixelPrimitives, BicubicOvershootIsClamped) {
    // Counts the phases that did overshoot. Without the check at the end the test could pass
    // without having met a single one.
    int clamped = 0;
    for (uint8_t background : {0, 255}) {
        std::vector<uint8_t> img(6 * 24, background);
        const int32_t rowBytes = 24;
        // Pixel (3, 1) is the fourth tap, where the kernel is negative. At phase 32 a bright one
        // on black gives (-8 * 255 + 64) >> 7 = -16, and a dark one on white (136 * 255 + 64) >> 7
        // = 271.
        StoreBE32(img.data() + 1 * rowBytes + 12, background ? 0xFF000000u : 0xFFFFFFFFu);  // pixel (3, 1)
        const uint8_t* p = img.data() + 1 * rowBytes + 4;                                   // pixel (1, 1)
        for (int xPhase = 0; xPhase < 64; ++xPhase) {
            int32_t sum = 0;
            // Byte 1 of each pixel, which is the channel that the shift by 16 takes from the
            // result below.
            for (int k = 0; k < 4; ++k)
                sum += Lanczos2[xPhase][k] * p[-4 + 4 * k + 1];
            const int32_t exact = (-sum + 64) >> 7;
            const uint32_t got = (FEBiCubicPixA32(xPhase, 0, p, rowBytes) >> 16) & 0xFF;
            if (exact < 0 || exact > 255) {
                ++clamped;
                ASSERT_EQ(got, exact < 0 ? 0u : 255u) << "phase " << xPhase;
            } else {
                ASSERT_EQ(got, static_cast<uint32_t>(exact)) << "phase " << xPhase;
            }
        }
    }
    EXPECT_GT(clamped, 0);
}

TEST(PixelPrimitives, Div255) {
    // Covers any product of a weight up to 255 and a difference of two bytes, the range that the
    // blends feed into div255.
    for (int32_t x = -255 * 255; x <= 255 * 255; ++x) {
        ASSERT_EQ(div255(x), Div255Model(x)) << x;
        // The bound is a little over one half, because the shifts stand in for a division by 255
        // and not every value ends up on the nearest integer.
        ASSERT_LE(std::fabs(div255(x) - x / 255.0), 0.502) << x;
    }
    // Exact at multiples of 255, in both signs. FullAndNoWeight depends on this: with weight 255
    // the step is precisely s - d.
    for (int32_t c = -255; c <= 255; ++c)
        ASSERT_EQ(div255(255 * c), c);
}

}  // namespace
}  // namespace raw
