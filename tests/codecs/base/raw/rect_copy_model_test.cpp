// Every rectangle copy procedure (but the alpha ones) against a per-pixel model of the rule its name
// states: random rectangles, odd widths, every source and destination alignment, random masks, steps and
// remap tables. The whole destination buffer is compared, so a write outside the rectangle shows too. Then
// every procedure once more between guard pages at odd sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/base/raw/pixel_tables.h"
#include "codecs/base/raw/rect_copy.h"
#include "host/core/endian.h"
#include "tests/support/guarded_pages.h"

namespace raw {
namespace {

// Each procedure's name is parsed into a Routine, which selects the rule that computes the
// expected pixels. In the first test a random Frame goes to Model, which builds the whole expected
// destination, and then through RecordFor to the procedure, which writes into the frame's own
// buffer; the two buffers must match byte for byte. Model has to run before the procedure because
// it starts from the destination's old bytes. The second test compares no pixels: it runs the
// procedures, alpha ones included, on tightly sized guarded buffers, where a stray access faults.
enum class Layout { k8C, k555S, k24RGB, k32ARGB, k8G };
enum class Kind { kPlain, kClip, kScale, kDouble, kDoubleInterp };

// The name and the procedure must stay the first two fields, since both tests fill them by
// position and leave the rest at their defaults until the name is parsed.
struct Routine {
    std::string name;
    RawCopyProc proc;
    bool dither = false;
    bool remap = false;  // Remap8C8C*
    Layout src = Layout::k8C, dst = Layout::k8C;
    Kind kind = Kind::kPlain;
};

// Serves as the pixel stride in every address computed below, so a wrong size would shift the
// model's reads and writes as well as the buffer sizes.
int Bytes(Layout l) {
    switch (l) {
        case Layout::k8C:
        case Layout::k8G:
            return 1;
        case Layout::k555S:
            return 2;
        case Layout::k24RGB:
            return 3;
        case Layout::k32ARGB:
            return 4;
    }
    return 0;
}

// Removes the prefix when it matches and leaves the string alone when it does not, so callers can
// try one prefix after another on the same string. A string shorter than the prefix simply fails
// to match.
bool TakePrefix(std::string& s, const std::string& p) {
    if (s.compare(0, p.size(), p) != 0) return false;
    s.erase(0, p.size());
    return true;
}
// Consumes one layout from the front, so two calls in a row read the source and then the
// destination: "24RGB32ARGBClip" gives k24RGB, then k32ARGB, and leaves "Clip". No layout spelling
// is a prefix of another, so the order of the tests does not matter. An unknown spelling records a
// test failure and goes on as k8C.
Layout TakeLayout(std::string& s) {
    if (TakePrefix(s, "32ARGB")) return Layout::k32ARGB;
    if (TakePrefix(s, "24RGB")) return Layout::k24RGB;
    if (TakePrefix(s, "555S")) return Layout::k555S;
    if (TakePrefix(s, "8C")) return Layout::k8C;
    if (TakePrefix(s, "8G")) return Layout::k8G;
    ADD_FAILURE() << "layout of " << s;
    return Layout::k8C;
}

// The routine's rule, read from its name.
std::vector<Routine> NonAlphaRoutines() {
    std::vector<Routine> out;
    for (int k = 0; k < kRawCopyProcCount; ++k) {
        Routine r{kRawCopyProcNames[k].name, kRawCopyProcNames[k].proc};
        std::string s = r.name;
        if (TakePrefix(s, "Dither"))
            r.dither = true;
        else if (TakePrefix(s, "Remap"))
            r.remap = true;
        else if (!TakePrefix(s, "Copy"))
            continue;  // alpha and transparent routines
        // The source must be taken before the destination, because each call eats the text it
        // recognises. What remains afterwards is the variant suffix.
        r.src = TakeLayout(s);
        r.dst = TakeLayout(s);
        // An empty rest is the plain copy. A suffix that is none of the three spelled here counts
        // as DoubleInterp, so a new variant needs its own branch or it will be modelled as an
        // interpolated doubling.
        r.kind = s.empty()       ? Kind::kPlain
                 : s == "Clip"   ? Kind::kClip
                 : s == "Scale"  ? Kind::kScale
                 : s == "Double" ? Kind::kDouble
                                 : Kind::kDoubleInterp;
        out.push_back(r);
    }
    return out;
}

// W and H are the destination size, srcW and srcH the source size; they differ for scaling and
// doubling. The offsets push the first pixel off the buffer's start to vary alignment, and the
// bytes before it belong to the compared destination too. The remap data is a 12-byte header
// followed by four-byte entries.
struct Frame {
    int W, H, srcW, srcH;
    int srcRowBytes, dstRowBytes;
    int srcOffset, dstOffset;
    std::vector<uint8_t> src, dst, mask, remap;
    int maskRowBytes;
    Fixed xStart, yStart, xStep, yStep;
    int32_t ditherRowOrigin;
};

// A source pixel as 8-bit channels (0xAARRGGBB); 8-bit sources give their index in the low byte.
uint32_t SourceWord(const Routine& r, const Frame& f, int x, int y) {
    // A 555S pixel comes back still packed, bit 15 included, and not as 8-bit channels. The
    // helpers below therefore need r.src to know how to take the word apart.
    const uint8_t* p = f.src.data() + f.srcOffset + y * f.srcRowBytes + x * Bytes(r.src);
    switch (r.src) {
        case Layout::k32ARGB:
            return LoadBE32(p);
        case Layout::k24RGB:
            return 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
        case Layout::k555S:
            return LoadBE16(p);
        default:
            return p[0];
    }
}
// Reads entry k as one big-endian word behind the 12-byte header; entry 2, for instance, starts at
// byte 20.
uint32_t Entry(const Frame& f, uint32_t k) {
    return LoadBE32(f.remap.data() + 12 + 4 * k);
}
// Copies the top three bits into the low ones so that the ends of the range meet: 0 stays 0, 16
// becomes 128 + 4 = 132 and 31 becomes 248 + 7 = 255.
uint32_t Expand5(uint32_t c) {
    return (c << 3) | (c >> 2);
}
// A source pixel as 32ARGB (the 32ARGB-destination rule).
uint32_t As32(const Routine& r, const Frame& f, uint32_t w) {
    // Bit 15 of a 555S pixel is ignored and alpha becomes 0xFF. Table entries get the same forced
    // alpha, whereas a 32ARGB source keeps the alpha it has.
    if (r.src == Layout::k555S)
        return 0xFF000000u | Expand5((w >> 10) & 31) << 16 | Expand5((w >> 5) & 31) << 8 | Expand5(w & 31);
    if (r.src == Layout::k8C || r.src == Layout::k8G) return Entry(f, w) | 0xFF000000u;
    return w;
}
// A 555S source passes unchanged with its bit 15, and an index takes the low 16 bits of its table
// entry. Other sources lose the low three bits of each channel without rounding, so 0x87 becomes
// 16 and bit 15 stays clear.
uint32_t As555(const Routine& r, const Frame& f, uint32_t w) {
    if (r.src == Layout::k555S) return w;
    if (r.src == Layout::k8C) return Entry(f, w) & 0xFFFF;
    return ((w >> 16) & 0xFF) >> 3 << 10 | ((w >> 8) & 0xFF) >> 3 << 5 | (w & 0xFF) >> 3;
}
// The table value depends on the destination row and column modulo 4. The peg table takes 3 off
// again and clamps, so a channel of 134 at (0, 0) gives 134 + 5 - 3 = 136 and then 17, while at
// (0, 3) it gives 131 and then 16. The largest index is 255 + 7 = 262.
uint32_t Dither(uint32_t argb, int i, int j) {
    const int d = gDitherTable[4 * (i & 3) + (j & 3)];
    auto c = [&](int shift) { return uint32_t{gPegTable[((argb >> shift) & 0xFF) + d]} >> 3; };
    return c(16) << 10 | c(8) << 5 | c(0);
}
// Builds a 14-bit table index from five bits of red, five of green and four of blue. Both branches
// give the same layout, as blue loses one bit from five or four from eight. White gives 15872 +
// 496 + 15 = 16383, the last of the 16384 entries that the frames provide.
uint32_t Key(const Routine& r, uint32_t w) {
    if (r.src == Layout::k555S) {
        const uint32_t R = (w >> 10) & 31, G = (w >> 5) & 31, B = w & 31;
        return R << 9 | G << 4 | B >> 1;
    }
    return ((w >> 16) & 0xFF) >> 3 << 9 | ((w >> 8) & 0xFF) >> 3 << 4 | (w & 0xFF) >> 4;
}

// The destination value of source word w at destination (i, j), for every kind but DoubleInterp.
uint32_t Rule(const Routine& r, const Frame& f, uint32_t w, int i, int j) {
    // The destination layout picks the rule first and the source layout refines it. Position
    // matters only where the routine dithers; elsewhere i and j have no effect.
    switch (r.dst) {
        case Layout::k32ARGB:
            return As32(r, f, w);
        case Layout::k555S:
            return r.dither ? Dither(As32(r, f, w), i, j) : As555(r, f, w);
        case Layout::k8G:
            // Colour to 8G is an inverted weighted sum: white gives 0 and black 255. The 8-bit
            // weights add up to 65536, and adding 32768 rounds before the shift. The 555S weights
            // are the same ones scaled by about 255 / 31, so five-bit channels need no expansion
            // first. An 8-bit source falls through to the index rule instead.
            if (r.src != Layout::k8C && r.src != Layout::k8G) {
                if (r.src == Layout::k555S) {
                    const uint32_t R = (w >> 10) & 31, G = (w >> 5) & 31, B = w & 31;
                    return 255 - ((R * 161135 + G * 316282 + B * 61668 + 32768) >> 16);
                }
                return 255 - ((((w >> 16) & 0xFF) * 19589 + ((w >> 8) & 0xFF) * 38450 + (w & 0xFF) * 7497 +
                               32768) >>
                              16);
            }
            [[fallthrough]];
        case Layout::k8C:
        default: {
            // An index is copied as it is, or replaced by the first byte of its four-byte entry
            // when the routine remaps.
            if (r.src == Layout::k8C || r.src == Layout::k8G) return r.remap ? f.remap[12 + 4 * w] : w;
            int n = 0;
            if (r.dither) {
                const int row = (f.ditherRowOrigin + i) & 1, col = j & 1;
                // Each entry holds four candidate bytes, and a 2 x 2 pattern picks one. For even
                // and then odd rows, Scale uses bytes 3, 2 and 1, 0; Double uses 0, 1 and 2, 3;
                // the others use 2, 3 and 0, 1. Double takes the parity of the destination row
                // alone, while the other kinds add ditherRowOrigin first. Without dithering the
                // byte is always the first.
                n = r.kind == Kind::kScale    ? 3 - 2 * row - col
                    : r.kind == Kind::kDouble ? 2 * (i & 1) + col
                                              : 2 - 2 * row + col;
            }
            return f.remap[12 + 4 * Key(r, w) + n];
        }
    }
}

uint32_t PackedAvg(uint32_t a, uint32_t b) {
    // Alpha, red, green: floor averages; blue: the sum of the halved blue bytes with bit 0 = a & b & 1.
    uint32_t out = 0;
    for (int shift = 8; shift < 32; shift += 8)
        out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) >> 1) << shift;
    // Halving before adding loses the carry of two odd values. Blues 3 and 5 give 1 + 2 = 3, of
    // which 2 is kept, and the shared low bit makes it 3, where a floor average would be 4. Model
    // has to reproduce this to match byte for byte.
    const uint32_t blue = ((a & 0xFF) >> 1) + ((b & 0xFF) >> 1);
    return out | (blue & 0xFE) | (a & b & 1);
}
// Averages each five-bit channel on its own with the fraction dropped, so 31 and 30 give 30 and no
// carry reaches the neighbouring channel.
uint32_t Avg16(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 15; shift += 5)
        out |= ((((a >> shift) & 31) + ((b >> shift) & 31)) >> 1) << shift;
    return out | (a & b & 0x8000);  // bit 15 averages as a channel of its own
}

// The expected destination buffer.
std::vector<uint8_t> Model(const Routine& r, const Frame& f) {
    // Starting from the old destination makes leading bytes, row padding and masked-out pixels
    // part of the expectation: whatever the loops do not write must keep its value.
    std::vector<uint8_t> out = f.dst;
    const int DB = Bytes(r.dst);
    const int sw = (f.W + 1) / 2, sh = (f.H + 1) / 2;
    for (int i = 0; i < f.H; ++i) {
        for (int j = 0; j < f.W; ++j) {
            uint32_t v;
            if (r.kind == Kind::kClip) {
                const uint8_t* m = f.mask.data() + i * f.maskRowBytes;
                // Mask bits run from the high bit down: column 9 is bit 6 of the row's second
                // byte. A clear bit skips the pixel and leaves the old bytes.
                if (!((m[j >> 3] >> (7 - (j & 7))) & 1)) continue;
            }
            if (r.kind == Kind::kDoubleInterp) {
                const int x = j / 2, y = i / 2;
                // Odd columns and rows blend with the next source pixel if there is one, otherwise
                // they repeat the last. With W = 5 there are three source columns and column 3
                // blends 1 and 2; with W = 4 there are two and column 3 repeats column 1.
                const bool h = (j & 1) && x + 1 < sw, vv = (i & 1) && y + 1 < sh;
                const bool to32 = r.dst == Layout::k32ARGB;
                // Samples are converted before they are blended, so the averaging happens in
                // 32ARGB for 32-bit and dithered output but in 555 for undithered 555S output.
                auto s = [&](int xx, int yy) {
                    const uint32_t w = SourceWord(r, f, xx, yy);
                    if (to32) return As32(r, f, w);
                    if (r.dither) return As32(r, f, w);
                    return As555(r, f, w);
                };
                auto avg = [&](uint32_t a, uint32_t b) {
                    if (to32) return PackedAvg(a, b);
                    if (r.dither) {
                        uint32_t o = 0;
                        for (int sh8 = 0; sh8 < 24; sh8 += 8)
                            o |= ((((a >> sh8) & 0xFF) + ((b >> sh8) & 0xFF)) >> 1) << sh8;
                        return o;
                    }
                    return Avg16(a, b);
                };
                // The vertical average comes first, and with floors the order shows. For an upper
                // row 1, 0 and a lower row 1, 2, the columns give 1 and 1 and the result is 1;
                // averaging the rows first would give 0 and 1, and then 0.
                auto col = [&](int xx) { return vv ? avg(s(xx, y), s(xx, y + 1)) : s(xx, y); };
                v = h ? avg(col(x), col(x + 1)) : col(x);
                // Dithering follows the blend and uses the destination position, so the pixels
                // made from one source pixel can still get different table values.
                if (r.dither) v = Dither(v, i, j);
            } else {
                int x = j, y = i;
                if (r.kind == Kind::kScale) {
                    // Positions are 16.16 fixed point, and 0x8000 rounds to the nearest source
                    // pixel: start 0 with step 0x18000 puts column 1 at 1.5, which samples column
                    // 2. The random steps can run past a small source, hence the clamp to its last
                    // pixel.
                    x = static_cast<int>(std::clamp<int64_t>(
                        (int64_t{f.xStart} + 0x8000 + int64_t{j} * f.xStep) >> 16, 0, f.srcW - 1));
                    y = static_cast<int>(std::clamp<int64_t>(
                        (int64_t{f.yStart} + 0x8000 + int64_t{i} * f.yStep) >> 16, 0, f.srcH - 1));
                } else if (r.kind == Kind::kDouble) {
                    x = j / 2, y = i / 2;
                }
                v = Rule(r, f, SourceWord(r, f, x, y), i, j);
            }
            uint8_t* d = out.data() + f.dstOffset + i * f.dstRowBytes + j * DB;
            if (DB == 4)
                StoreBE32(d, v);
            else if (DB == 2)
                StoreBE16(d, static_cast<uint16_t>(v));
            else
                d[0] = static_cast<uint8_t>(v);
        }
    }
    return out;
}

// The pixel addresses are passed separately so that the same frame can describe its own vectors or
// guarded pages. The record points into the frame's mask and remap vectors, so the frame must
// outlive it and must not resize them.
RawBandRecord RecordFor(const Routine& r, Frame& f, uint8_t* src, uint8_t* dst) {
    RawBandRecord rec{};
    rec.srcAddr = src;
    rec.srcRowBytes = f.srcRowBytes;
    rec.dstAddr = dst;
    rec.dstRowBytes = f.dstRowBytes;
    rec.width = f.W;
    rec.height = f.H;
    rec.srcRect = {0, 0, static_cast<int16_t>(f.srcH), static_cast<int16_t>(f.srcW)};
    rec.remapData = f.remap.data();
    rec.xStart = f.xStart, rec.yStart = f.yStart, rec.xStep = f.xStep, rec.yStep = f.yStep;
    // Only Clip routines get a mask here; a caller that wants one for other kinds has to set it
    // afterwards.
    rec.maskBits.baseAddr = r.kind == Kind::kClip ? f.mask.data() : nullptr;
    rec.maskBits.rowBytes = static_cast<int16_t>(f.maskRowBytes);
    rec.ditherRowOrigin = f.ditherRowOrigin;
    return rec;
}

Frame RandomFrame(const Routine& r, std::mt19937& rng, bool allAlignments, int align) {
    Frame f{};
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    f.W = uni(0, 2) == 0 ? uni(1, 4) : uni(1, 23);
    f.H = uni(1, 9);
    // With allAlignments set, the low two bits of align give the source offset and the next two
    // the destination offset, so values 0 to 15 cover all sixteen pairs. Value 6, for example,
    // means source 2 and destination 1.
    f.srcOffset = allAlignments ? align & 3 : uni(0, 3);
    f.dstOffset = allAlignments ? (align >> 2) & 3 : uni(0, 3);
    if (r.kind == Kind::kScale) {
        f.srcW = uni(1, 20), f.srcH = uni(1, 8);
        f.xStart = uni(0, 0x30000), f.yStart = uni(0, 0x30000);
        f.xStep = uni(0, 0x28000), f.yStep = uni(0, 0x28000);
    } else if (r.kind == Kind::kDouble || r.kind == Kind::kDoubleInterp) {
        // Rounding up gives an odd last column or row a source pixel of its own: W = 5 needs
        // three.
        f.srcW = (f.W + 1) / 2, f.srcH = (f.H + 1) / 2;
    } else {
        f.srcW = f.W, f.srcH = f.H;
    }
    f.srcRowBytes = f.srcW * Bytes(r.src) + uni(0, 5);
    f.dstRowBytes = f.W * Bytes(r.dst) + uni(0, 5);
    f.src.resize(f.srcOffset + f.srcRowBytes * f.srcH);
    for (auto& b : f.src)
        b = static_cast<uint8_t>(rng());
    f.dst.resize(f.dstOffset + f.dstRowBytes * f.H);
    for (auto& b : f.dst)
        b = static_cast<uint8_t>(rng());
    f.maskRowBytes = (f.W + 7) / 8 + uni(0, 3);
    f.mask.resize(f.maskRowBytes * f.H);
    // Whole bytes of ones and zeros are made frequent on purpose, since purely random bytes would
    // seldom give runs of eight drawn or eight skipped pixels.
    for (auto& b : f.mask)
        b = static_cast<uint8_t>(uni(0, 3) == 0 ? 0xFF : uni(0, 3) == 0 ? 0 : rng());
    f.remap.resize(12 + 4 * 16384);
    for (auto& b : f.remap)
        b = static_cast<uint8_t>(rng());
    f.ditherRowOrigin = uni(0, 5);
    return f;
}

TEST(RectCopyModel, EveryRoutineMatchesItsPerPixelRule) {
    const auto routines = NonAlphaRoutines();
    // The count guards the name parsing: a routine whose prefix is not recognised would otherwise
    // drop out of the test unnoticed.
    ASSERT_EQ(routines.size(), 40u + 35u);
    std::mt19937 rng(56);
    for (const Routine& r : routines) {
        for (int trial = 0; trial < 48; ++trial) {
            // The first 16 trials step through every alignment pair, the other 32 choose offsets
            // at random. The generator has a fixed seed and is shared, so a failing trial repeats
            // as long as the draws before it stay the same.
            Frame f = RandomFrame(r, rng, trial < 16, trial);
            std::vector<uint8_t> expected = Model(r, f);
            RawBandRecord rec = RecordFor(r, f, f.src.data() + f.srcOffset, f.dst.data() + f.dstOffset);
            r.proc(&rec);
            ASSERT_EQ(f.dst, expected) << r.name << " W=" << f.W << " H=" << f.H << " trial " << trial;
        }
    }
}

TEST(RectCopyModel, NothingOutsideEitherBufferIsTouched) {
    std::mt19937 rng(5);
    for (int k = 0; k < kRawCopyProcCount; ++k) {
        const std::string name = kRawCopyProcNames[k].name;
        // Alpha routines read 32ARGB; the rest by their names.
        Routine r{name, kRawCopyProcNames[k].proc};
        std::string s = name;
        if (TakePrefix(s, "Dither") || TakePrefix(s, "Remap") || TakePrefix(s, "Copy")) {
            r.src = TakeLayout(s), r.dst = TakeLayout(s);
            // Both doubling variants become kDouble, because this test uses the kind for buffer
            // sizes and the mask alone.
            r.kind = s.empty()      ? Kind::kPlain
                     : s == "Clip"  ? Kind::kClip
                     : s == "Scale" ? Kind::kScale
                                    : Kind::kDouble;
        } else {
            r.src = name.find("555S555S") != std::string::npos ? Layout::k555S : Layout::k32ARGB;
            // The last four letters tell the destinations apart: "ARGB" and "555S" name
            // themselves, and other endings stand for one byte per pixel.
            const std::string tail = name.substr(name.size() - 4);
            r.dst = tail == "ARGB" ? Layout::k32ARGB : tail == "555S" ? Layout::k555S : Layout::k8C;
        }
        for (int W : {1, 3, 7}) {
            const int H = 5;
            Frame f{};
            f.W = W, f.H = H;
            // For routines that do not double, the source is two pixels wider than the
            // destination; rows carry no padding, so a read beyond the last row's end has nowhere
            // harmless to land.
            f.srcW = r.kind == Kind::kDouble ? (W + 1) / 2 : W + 2;
            f.srcH = r.kind == Kind::kDouble ? (H + 1) / 2 : H;
            f.srcRowBytes = f.srcW * Bytes(r.src);
            f.dstRowBytes = W * Bytes(r.dst);
            // Columns start at 2.5 and step by 3, so with W = 1 the first sample already rounds to
            // column 3 of a source whose last column is 2. Rows sample 1, 3, 5, 7 and 9 of five,
            // so the last three need clamping.
            f.xStart = 0x28000, f.yStart = 0x8000, f.xStep = 0x30000,
            f.yStep = 0x20000;  // past the source: clamped
            f.maskRowBytes = 1;
            f.mask.assign(H, 0xB5);
            f.remap.assign(12 + 4 * 16384, 0x11);
            GuardedPages srcPages(1), dstPages(1);
            const size_t srcBytes = static_cast<size_t>(f.srcRowBytes) * f.srcH;
            const size_t dstBytes = static_cast<size_t>(f.dstRowBytes) * H;
            uint8_t* src = srcPages.Tail(srcBytes);
            uint8_t* dst = dstPages.Tail(dstBytes);
            for (size_t b = 0; b < srcBytes; ++b)
                src[b] = static_cast<uint8_t>(rng());
            std::memset(dst, 0x5A, dstBytes);
            RawBandRecord rec = RecordFor(r, f, src, dst);
            // RecordFor leaves the mask null for kinds other than Clip, which includes the alpha
            // routines here, so the mask is set again for every routine.
            rec.maskBits.baseAddr = f.mask.data();
            r.proc(&rec);  // a stray access faults
        }
    }
}

}  // namespace
}  // namespace raw
