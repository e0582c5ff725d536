// Every pixel converter against models written from the layouts and rules (fields named by their bit
// positions, widened and narrowed by bit counts): all 65536 inputs of the 16-bit ones, random inputs of
// the others; the 16-bit expansions against ffmpeg's (tests/data/codecs/raw/converters).
#include "codecs/base/raw/transform/pixel_convert.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/md5.h"

namespace raw {
namespace {

// --- Models --------------------------------------------------------------------------------------------

struct Colour {
    // Each is 0 to 255 in the models below; To32 and To565S shift the channels into place without
    // masking, so a larger value would spill into its neighbour.
    uint32_t r, g, b;  // 8-bit
};

// A 32-bit layout by the names of its bytes, most significant first.
uint32_t Byte(uint32_t p, int index) {  // index 0: most significant
    // Index 0 shifts by 24 and index 3 by 0, so for 0x80FF8040 indexes 0 to 3 give 80, FF, 80 and
    // 40.
    return (p >> (8 * (3 - index))) & 0xFF;
}
// The loop finds each colour by its letter's position, so one model serves the four layouts. 'A'
// matches no test and the source alpha is dropped: 0x80FF8040 as "ARGB" gives r = FF, g = 80, b =
// 40.
Colour Of32(uint32_t p, const char* order) {  // e.g. "ARGB"
    Colour c{};
    for (int i = 0; i < 4; ++i) {
        if (order[i] == 'R') c.r = Byte(p, i);
        if (order[i] == 'G') c.g = Byte(p, i);
        if (order[i] == 'B') c.b = Byte(p, i);
    }
    return c;
}
// The inverse of Of32 except for alpha: a letter that is not R, G or B is written as 0xFF, so the
// models expect opaque pixels whatever the source held there.
uint32_t To32(Colour c, const char* order) {
    uint32_t p = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t v = order[i] == 'R' ? c.r : order[i] == 'G' ? c.g : order[i] == 'B' ? c.b : 0xFF;
        p |= v << (8 * (3 - i));
    }
    return p;
}
// A 24-bit value: bytes in memory order in the top 24 bits.
Colour Of24(uint32_t p, bool bgr) {
    // The low byte of p is never looked at, so the random inputs, which fill it, also show that a
    // converter ignores it.
    const uint32_t b0 = p >> 24, b1 = (p >> 16) & 0xFF, b2 = (p >> 8) & 0xFF;
    return bgr ? Colour{b2, b1, b0} : Colour{b0, b1, b2};
}
// `bits` must stay below 32 for the shift to be defined; the callers use 5 and 6.
uint32_t Field(uint32_t p, int low, int bits) {
    return (p >> low) & ((1u << bits) - 1);
}
// A field of `bits` bits widened to 8 by repeating its top bits below it.
uint32_t Widen(uint32_t c, int bits) {
    uint32_t v = 0;
    for (int i = 7; i >= 0; --i) {
        // Output bit 7 takes the field's top bit, and the modulo starts again at the top once the
        // field is used up. For five bits, 10110 (22) gives 10110 then 101, which is 0xB5, the
        // same as 22 << 3 | 22 >> 2. Zero stays 0 and a full field becomes 255.
        const int src = bits - 1 - ((7 - i) % bits);
        v |= ((c >> src) & 1) << i;
    }
    return v;
}
// Anything above bit 15 is discarded. 0x7E08 becomes 0x087E, and a second swap gives the first
// value back, so one function serves both directions between the S and D forms.
uint32_t Swap(uint32_t v) {
    return ((v & 0xFF) << 8) | (v >> 8 & 0xFF);
}
// Bit 15 is not part of any field here, so two pixels that differ just in that bit give the same
// colour.
Colour Of555S(uint32_t p) {
    return {Widen(Field(p, 10, 5), 5), Widen(Field(p, 5, 5), 5), Widen(Field(p, 0, 5), 5)};
}
// Green is six bits wide and starts at bit 5 as in 555; red moves up to bit 11 to make room, so
// all 16 bits carry colour.
Colour Of565S(uint32_t p) {
    return {Widen(Field(p, 11, 5), 5), Widen(Field(p, 5, 6), 6), Widen(Field(p, 0, 5), 5)};
}
// Narrowing truncates and does not round: FF 80 40 becomes 31, 16 and 8, packed as 0x7E08. Bit 15
// comes out 0. Truncation also undoes Widen exactly, because the top bits of a widened channel are
// the original field.
uint32_t To555S(Colour c) {
    return (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3;
}
// Green keeps six bits, so it loses two where red and blue lose three: FF 80 40 becomes 31, 32 and
// 8, packed as 0xFC08.
uint32_t To565S(Colour c) {
    return (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3;
}
uint32_t Grey8(Colour c) {
    // The weights add up to 65536, so white comes to exactly 255 before the subtraction. The
    // result is inverted: black gives 255 and white 0. The 32768 rounds to nearest.
    return 255 - ((c.r * 19589 + c.g * 38450 + c.b * 7497 + 32768) >> 16);
}
// Five-bit weights are the 8-bit ones times 255 / 31, six-bit times 255 / 63, truncated.
uint32_t Grey16(uint32_t r5, uint32_t g, uint32_t b5, bool sixBitGreen) {
    // The divisions must truncate as written, since the converters are compared bit for bit. With
    // five-bit green the weights are 161135, 316282 and 61668; times 31 they total 16711635, which
    // is 45 short of 255 * 65536. The rounding term makes up for that, and white still gives 0.
    const uint32_t wr = 19589 * 255 / 31, wg = sixBitGreen ? 38450 * 255 / 63 : 38450 * 255 / 31,
                   wb = 7497 * 255 / 31;
    return 255 - ((r5 * wr + g * wg + b5 * wb + 32768) >> 16);
}
// The 14-bit colour key from 8-bit channels; from 16-bit pixels the top five bits of red and green and
// four of blue, which the widened channels keep.
uint32_t Key(Colour c) {
    // Red fills bits 9 to 13, green 4 to 8 and blue 0 to 3, so the largest key is 31 << 9 | 31 <<
    // 4 | 15 = 16383. A table therefore needs 16384 entries.
    return (c.r >> 3) << 9 | (c.g >> 3) << 4 | (c.b >> 4);
}

// The seed fixes the contents, so a failure repeats on the next run. Random bytes make a wrong
// index show up as a wrong value in nearly every case.
std::vector<uint8_t> RandomTable(size_t bytes, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> t(bytes);
    for (uint8_t& b : t)
        b = static_cast<uint8_t>(rng());
    return t;
}

// --- 16-bit inputs -------------------------------------------------------------------------------------

struct Case16 {
    // More than a label: TheIgnoredBitChangesNothing reads the source format from the start of
    // this string, so a new case must begin with "555S", "555D" or "565S" to match its converter.
    const char* name;
    uint32_t (*convert)(uint32_t);
    // A std::function and not a plain pointer, because the models of the 32-bit outputs capture
    // their layout and source format.
    std::function<uint32_t(uint32_t)> model;
};

std::vector<Case16> SixteenBitCases() {
    // These two bring a pixel into 555S form, so that the shared model below needs a single
    // reading of the 555 fields.
    auto as555S = [](uint32_t p) { return p; };
    auto as555D = [](uint32_t p) { return Swap(p); };
    std::vector<Case16> cases = {
        {"555S555D", FEConvert555S555D, [](uint32_t p) { return Swap(p); }},
        {"555D555S", FEConvert555D555S, [](uint32_t p) { return Swap(p); }},
        {"555S565S", FEConvert555S565S, [](uint32_t p) { return To565S(Of555S(p)); }},
        {"565S555S", FEConvert565S555S, [](uint32_t p) { return To555S(Of565S(p)); }},
        {"555D565S", FEConvert555D565S, [](uint32_t p) { return To565S(Of555S(Swap(p))); }},
        {"565S555D", FEConvert565S555D, [](uint32_t p) { return Swap(To555S(Of565S(p))); }},
        {"555S8G", FEConvert555S8G,
         [](uint32_t p) { return Grey16(Field(p, 10, 5), Field(p, 5, 5), Field(p, 0, 5), false); }},
        {"555D8G", FEConvert555D8G,
         [](uint32_t p) {
             // In the D form the two bytes are exchanged and the green field is split across both
             // ends of the word, so the swap has to come before the fields are taken.
             const uint32_t s = Swap(p);
             return Grey16(Field(s, 10, 5), Field(s, 5, 5), Field(s, 0, 5), false);
         }},
        {"565S8G", FEConvert565S8G,
         [](uint32_t p) { return Grey16(Field(p, 11, 5), Field(p, 5, 6), Field(p, 0, 5), true); }},
    };
    struct To32Case {
        const char* name;
        uint32_t (*convert)(uint32_t);
        const char* order;
        int source;  // 0 555S, 1 555D, 2 565S
    };
    static const To32Case to32[] = {
        {"555S32ARGB", FEConvert555S32ARGB, "ARGB", 0}, {"555S32BGRA", FEConvert555S32BGRA, "BGRA", 0},
        {"555S32RGBA", FEConvert555S32RGBA, "RGBA", 0}, {"555S32ABGR", FEConvert555S32ABGR, "ABGR", 0},
        {"555D32ARGB", FEConvert555D32ARGB, "ARGB", 1}, {"555D32BGRA", FEConvert555D32BGRA, "BGRA", 1},
        {"555D32RGBA", FEConvert555D32RGBA, "RGBA", 1}, {"555D32ABGR", FEConvert555D32ABGR, "ABGR", 1},
        {"565S32ARGB", FEConvert565S32ARGB, "ARGB", 2}, {"565S32BGRA", FEConvert565S32BGRA, "BGRA", 2},
        {"565S32RGBA", FEConvert565S32RGBA, "RGBA", 2}, {"565S32ABGR", FEConvert565S32ABGR, "ABGR", 2},
    };
    // Twelve converters share one model: widen the source format to a Colour, then pack it in the
    // byte order given by `order`.
    for (const To32Case& c : to32) {
        const char* order = c.order;
        const int source = c.source;
        // The captures are copies because the model is called after this function has returned.
        // `order` is a pointer to a string literal, which lives as long as the program.
        cases.push_back({c.name, c.convert, [order, source, as555S, as555D](uint32_t p) {
                             const Colour col =
                                 source == 2 ? Of565S(p) : Of555S(source == 1 ? as555D(p) : as555S(p));
                             return To32(col, order);
                         }});
    }
    return cases;
}

TEST(PixelConverters, SixteenBitInputsAgainstTheRules) {
    // The whole input range is run for each case, so the edge values need no list of their own.
    // The first mismatch ends the test, which keeps a broken converter from printing thousands of
    // lines.
    for (const Case16& c : SixteenBitCases())
        for (uint32_t p = 0; p < 0x10000; ++p)
            ASSERT_EQ(c.convert(p), c.model(p)) << c.name << " of 0x" << std::hex << p;
}

TEST(PixelConverters, SixteenBitToTwentyFour) {
    struct Case {
        const char* name;
        // This form writes its bytes through the pointer and returns nothing, which is why these
        // converters cannot join the Case16 list.
        void (*convert)(uint8_t*, uint32_t);
        int source;  // 0 555S, 1 555D, 2 565S
        bool bgr;
    };
    const Case cases[] = {
        {"555S24RGB", FEConvert555S24RGB, 0, false}, {"555S24BGR", FEConvert555S24BGR, 0, true},
        {"555D24RGB", FEConvert555D24RGB, 1, false}, {"555D24BGR", FEConvert555D24BGR, 1, true},
        {"565S24RGB", FEConvert565S24RGB, 2, false}, {"565S24BGR", FEConvert565S24BGR, 2, true},
    };
    for (const Case& c : cases)
        for (uint32_t p = 0; p < 0x10000; ++p) {
            // The fourth byte is a marker. `want` holds the same 0xA5, so the one memcmp checks
            // the three colour bytes and also that nothing is written past them.
            uint8_t out[4] = {0, 0, 0, 0xA5};
            c.convert(out, p);
            const Colour col = c.source == 2 ? Of565S(p) : Of555S(c.source == 1 ? Swap(p) : p);
            // In memory order, first byte first: r, g, b for the RGB forms and b, g, r for the BGR
            // forms. Green stays in the middle either way.
            const uint8_t want[4] = {static_cast<uint8_t>(c.bgr ? col.b : col.r), static_cast<uint8_t>(col.g),
                                     static_cast<uint8_t>(c.bgr ? col.r : col.b), 0xA5};
            ASSERT_EQ(std::memcmp(out, want, 4), 0) << c.name << " of 0x" << std::hex << p;
        }
}

// The expansion rule is ffmpeg's: both 16-bit formats widened to rgb24 give its frame.
TEST(PixelConverters, ExpansionsMatchFfmpeg) {
    const std::string path = VISTREL_TEST_DATA "/codecs/raw/converters/expand16.md5";
    std::ifstream in(path);
    // Stops here when the file cannot be opened, before the checks below would report misleading
    // differences.
    ASSERT_TRUE(in) << "the committed ffmpeg checksums";
    std::map<std::string, std::string> want;
    std::string format, md5;
    // The file is pairs of a format name and its checksum separated by white space.
    while (in >> format >> md5)
        want[format] = md5;
    // Checked before the lookups, because want[...] adds an entry for a name that is not there and
    // would change the size.
    ASSERT_EQ(want.size(), 2u);
    // Pixel value p has its three bytes at 3 * p, so the checksum covers the results for all 65536
    // values in rising order.
    std::vector<uint8_t> frame(3 * 65536);
    for (uint32_t p = 0; p < 0x10000; ++p)
        FEConvert555S24RGB(&frame[3 * p], p);
    EXPECT_EQ(MD5::Hex(frame.data(), frame.size()), want["rgb555be"]);
    for (uint32_t p = 0; p < 0x10000; ++p)
        FEConvert565S24RGB(&frame[3 * p], p);
    // The second pass has overwritten all of the frame, so nothing from the 555 pass remains in
    // this checksum.
    EXPECT_EQ(MD5::Hex(frame.data(), frame.size()), want["rgb565be"]);
    // The 32-bit forms expand the same way.
    for (uint32_t p = 0; p < 0x10000; ++p) {
        // Only the low three bytes are copied, in the order red, green, blue; the alpha is left
        // out so that the same 24-bit checksum applies.
        const uint32_t argb = FEConvert555S32ARGB(p);
        frame[3 * p] = static_cast<uint8_t>(argb >> 16);
        frame[3 * p + 1] = static_cast<uint8_t>(argb >> 8);
        frame[3 * p + 2] = static_cast<uint8_t>(argb);
    }
    EXPECT_EQ(MD5::Hex(frame.data(), frame.size()), want["rgb555be"]);
}

// --- 32-bit and 24-bit inputs --------------------------------------------------------------------------

std::vector<uint32_t> Inputs32() {
    // The fixed values aim at single faults: 0x07 bytes hold just the bits a five-bit channel
    // loses, 0xF8 bytes just those it keeps, 0xFF000000 and 0x00FFFFFF separate the top byte from
    // the rest, and 0x01020304 has four different bytes, so a misplaced one shows.
    std::vector<uint32_t> v = {0,          0xFFFFFFFF, 0xFF000000, 0x00FFFFFF,
                               0x80FF8040, 0x07070707, 0xF8F8F8F8, 0x01020304};
    // The generator starts from the same seed on each call, so the tests that use this list see
    // identical inputs.
    std::mt19937 rng(51);
    for (int i = 0; i < 100000; ++i)
        v.push_back(static_cast<uint32_t>(rng()));
    return v;
}

TEST(PixelConverters, ThirtyTwoBitInputsAgainstTheRules) {
    struct Case {
        const char* name;
        uint32_t (*convert)(uint32_t);
        std::function<uint32_t(uint32_t)> model;
    };
    // W, X, Y and Z stand for source bytes 0 to 3, most significant first, and the last four
    // letters are the order they come out in: 0x01020304 through 32WXYZ32ZWXY gives 0x04010203.
    // These move bytes only, so alpha is carried along like the others.
    std::vector<Case> cases = {
        {"32WXYZ32ZYXW", FEConvert32WXYZ32ZYXW,
         [](uint32_t p) { return Byte(p, 3) << 24 | Byte(p, 2) << 16 | Byte(p, 1) << 8 | Byte(p, 0); }},
        {"32WXYZ32XYZW", FEConvert32WXYZ32XYZW,
         [](uint32_t p) { return Byte(p, 1) << 24 | Byte(p, 2) << 16 | Byte(p, 3) << 8 | Byte(p, 0); }},
        {"32WXYZ32ZWXY", FEConvert32WXYZ32ZWXY,
         [](uint32_t p) { return Byte(p, 3) << 24 | Byte(p, 0) << 16 | Byte(p, 1) << 8 | Byte(p, 2); }},
        {"32WXYZ32WZYX", FEConvert32WXYZ32WZYX,
         [](uint32_t p) { return Byte(p, 0) << 24 | Byte(p, 3) << 16 | Byte(p, 2) << 8 | Byte(p, 1); }},
        {"32WXYZ32YXWZ", FEConvert32WXYZ32YXWZ,
         [](uint32_t p) { return Byte(p, 2) << 24 | Byte(p, 1) << 16 | Byte(p, 0) << 8 | Byte(p, 3); }},
    };
    // One row holds the four converters that read the same byte order; the loop below pairs each
    // with the model for its output format.
    struct Layout {
        const char* order;
        uint32_t (*to555S)(uint32_t);
        uint32_t (*to565S)(uint32_t);
        uint32_t (*to555D)(uint32_t);
        uint32_t (*to8G)(uint32_t);
    };
    static const Layout layouts[] = {
        {"ARGB", FEConvert32ARGB555S, FEConvert32ARGB565S, FEConvert32ARGB555D, FEConvert32ARGB8G},
        {"BGRA", FEConvert32BGRA555S, FEConvert32BGRA565S, FEConvert32BGRA555D, FEConvert32BGRA8G},
        {"RGBA", FEConvert32RGBA555S, FEConvert32RGBA565S, FEConvert32RGBA555D, FEConvert32RGBA8G},
        {"ABGR", FEConvert32ABGR555S, FEConvert32ABGR565S, FEConvert32ABGR555D, FEConvert32ABGR8G},
    };
    for (const Layout& l : layouts) {
        // The lambdas copy this pointer, so they do not depend on the loop variable. It also
        // serves as the case name, so a failure here prints the source order.
        const char* o = l.order;
        cases.push_back({o, l.to555S, [o](uint32_t p) { return To555S(Of32(p, o)); }});
        cases.push_back({o, l.to565S, [o](uint32_t p) { return To565S(Of32(p, o)); }});
        cases.push_back({o, l.to555D, [o](uint32_t p) { return Swap(To555S(Of32(p, o))); }});
        cases.push_back({o, l.to8G, [o](uint32_t p) { return Grey8(Of32(p, o)); }});
    }
    // 24-bit values: their bytes in the top 24 bits; the low byte is no part of the pixel.
    for (bool bgr : {false, true}) {
        // The name, the converter and the model are all chosen by the same `bgr`, which keeps the
        // three in step.
        cases.push_back({bgr ? "24BGR555S" : "24RGB555S", bgr ? FEConvert24BGR555S : FEConvert24RGB555S,
                         [bgr](uint32_t p) { return To555S(Of24(p, bgr)); }});
        cases.push_back({bgr ? "24BGR565S" : "24RGB565S", bgr ? FEConvert24BGR565S : FEConvert24RGB565S,
                         [bgr](uint32_t p) { return To565S(Of24(p, bgr)); }});
        cases.push_back({bgr ? "24BGR555D" : "24RGB555D", bgr ? FEConvert24BGR555D : FEConvert24RGB555D,
                         [bgr](uint32_t p) { return Swap(To555S(Of24(p, bgr))); }});
        cases.push_back({bgr ? "24BGR8G" : "24RGB8G", bgr ? FEConvert24BGR8G : FEConvert24RGB8G,
                         [bgr](uint32_t p) { return Grey8(Of24(p, bgr)); }});
        struct Into32 {
            const char* order;
            uint32_t (*rgb)(uint32_t);
            uint32_t (*bgr)(uint32_t);
        };
        static const Into32 into32[] = {{"ARGB", FEConvert24RGB32ARGB, FEConvert24BGR32ARGB},
                                        {"ABGR", FEConvert24RGB32ABGR, FEConvert24BGR32ABGR},
                                        {"RGBA", FEConvert24RGB32RGBA, FEConvert24BGR32RGBA},
                                        {"BGRA", FEConvert24RGB32BGRA, FEConvert24BGR32BGRA}};
        for (const Into32& t : into32) {
            const char* o = t.order;
            // Here the printed name is the target order. The source has no alpha, and To32 sets
            // that byte to 0xFF.
            cases.push_back({o, bgr ? t.bgr : t.rgb, [o, bgr](uint32_t p) { return To32(Of24(p, bgr), o); }});
        }
    }
    // Built once and shared, since each case runs over the same 100008 values.
    const std::vector<uint32_t> inputs = Inputs32();
    for (const Case& c : cases)
        for (uint32_t p : inputs)
            ASSERT_EQ(c.convert(p), c.model(p)) << c.name << " of 0x" << std::hex << p;
}

TEST(PixelConverters, ThirtyTwoBitToTwentyFour) {
    struct Case {
        const char* order;
        void (*rgb)(uint8_t*, uint32_t);
        void (*bgr)(uint8_t*, uint32_t);
    };
    const Case cases[] = {{"ARGB", FEConvert32ARGB24RGB, FEConvert32ARGB24BGR},
                          {"ABGR", FEConvert32ABGR24RGB, FEConvert32ABGR24BGR},
                          {"RGBA", FEConvert32RGBA24RGB, FEConvert32RGBA24BGR},
                          {"BGRA", FEConvert32BGRA24RGB, FEConvert32BGRA24BGR}};
    for (const Case& c : cases)
        for (uint32_t p : Inputs32()) {
            const Colour col = Of32(p, c.order);
            // The marker is set once and checked after both calls, so it covers the RGB and the
            // BGR converter together. The colour bytes need no reset, as each call has to replace
            // all three.
            uint8_t out[4] = {0, 0, 0, 0x5A};
            c.rgb(out, p);
            EXPECT_EQ(out[0], col.r);
            EXPECT_EQ(out[1], col.g);
            EXPECT_EQ(out[2], col.b);
            c.bgr(out, p);
            EXPECT_EQ(out[0], col.b);
            EXPECT_EQ(out[1], col.g);
            EXPECT_EQ(out[2], col.r);
            ASSERT_EQ(out[3], 0x5A) << c.order << ": three bytes only";
        }
}

// --- Conversion tables ---------------------------------------------------------------------------------

TEST(PixelConverters, IndexesThroughTheConversionTable) {
    // Four bytes for each of the 16384 keys. The index converters return the first byte of an
    // entry, hence 4 * Key(...) below: white, key 16383, reads byte 65532.
    const std::vector<uint8_t> table = RandomTable(4 * 16384, 52);
    QXSpanParams params{};
    // Only the pointer is stored, so the vector has to stay alive and unchanged while params is in
    // use. The other members are zero.
    params.convTable = table.data();
    for (uint32_t p = 0; p < 0x10000; ++p) {
        ASSERT_EQ(FEConvert555S8C(p, &params), table[4 * Key(Of555S(p))]) << std::hex << p;
        ASSERT_EQ(FEConvert555D8C(p, &params), table[4 * Key(Of555S(Swap(p)))]) << std::hex << p;
        ASSERT_EQ(FEConvert565S8C(p, &params), table[4 * Key(Of565S(p))]) << std::hex << p;
    }
    struct Case {
        const char* order;
        uint32_t (*convert)(uint32_t, const QXSpanParams*);
    };
    const Case cases[] = {{"ARGB", FEConvert32ARGB8C},
                          {"ABGR", FEConvert32ABGR8C},
                          {"RGBA", FEConvert32RGBA8C},
                          {"BGRA", FEConvert32BGRA8C}};
    // The 32-bit and 24-bit forms narrow their channels directly to the key, without passing
    // through a 16-bit pixel; the same table serves both since the key has the same shape.
    for (uint32_t p : Inputs32()) {
        for (const Case& c : cases)
            ASSERT_EQ(c.convert(p, &params), table[4 * Key(Of32(p, c.order))]) << c.order << std::hex << p;
        ASSERT_EQ(FEConvert24RGB8C(p, &params), table[4 * Key(Of24(p, false))]) << std::hex << p;
        ASSERT_EQ(FEConvert24BGR8C(p, &params), table[4 * Key(Of24(p, true))]) << std::hex << p;
    }
}

TEST(PixelConverters, IndexedToTwentyFourThroughTheTable) {
    // Here an entry is found by the pixel's index, 0 to 255, and its bytes 1 to 3 are the red,
    // green and blue that come out; byte 0 is skipped. Index 2 thus reads bytes 9, 10 and 11.
    const std::vector<uint8_t> table = RandomTable(4 * 256, 53);
    QXSpanParams params{};
    params.convTable = table.data();
    for (uint32_t i = 0; i < 256; ++i) {
        uint8_t out[3];
        FEConvert8C24RGB(out, i, &params);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 3),
                  std::vector<uint8_t>(&table[4 * i + 1], &table[4 * i + 4]));
        // Writes into the same array, with the three table bytes in reverse order.
        FEConvert8C24BGR(out, i, &params);
        EXPECT_EQ(out[0], table[4 * i + 3]);
        EXPECT_EQ(out[1], table[4 * i + 2]);
        EXPECT_EQ(out[2], table[4 * i + 1]);
    }
}

// --- Values and identities -----------------------------------------------------------------------------

TEST(PixelConverters, TellingValues) {
    // The expected values are written out by hand, so a mistake made alike in a model and its
    // converter would still show here.
    struct Case {
        const char* what;
        uint32_t got, expected;
    };
    const Case cases[] = {
        {"32ARGB555S of 80 FF 80 40", FEConvert32ARGB555S(0x80FF8040), 0x7E08},
        {"32ARGB555D of 80 FF 80 40", FEConvert32ARGB555D(0x80FF8040), 0x087E},
        {"32ARGB565S of 80 FF 80 40", FEConvert32ARGB565S(0x80FF8040), 0xFC08},
        {"555S32ARGB of white", FEConvert555S32ARGB(0x7FFF), 0xFFFFFFFF},
        {"555S32ARGB of black", FEConvert555S32ARGB(0x0000), 0xFF000000},
        {"565S32ARGB of full green", FEConvert565S32ARGB(0x07E0), 0xFF00FF00},
        {"32ARGB8G of black", FEConvert32ARGB8G(0xFF000000), 255},
        {"32ARGB8G of white", FEConvert32ARGB8G(0xFFFFFFFF), 0},
        {"555S8G of white", FEConvert555S8G(0x7FFF), 0},
        {"565S8G of white", FEConvert565S8G(0xFFFF), 0},
        {"555S8G of black", FEConvert555S8G(0), 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

// Bit 15 of a 555S pixel is no part of it; FEConvert555S555D, which only swaps, keeps it as the 555D
// pixel's ignored bit 7.
TEST(PixelConverters, TheIgnoredBitChangesNothing) {
    for (const Case16& c : SixteenBitCases()) {
        const std::string name = c.name;
        // rfind with position 0 can match only at the start, so this asks whether the name begins
        // with "555S".
        if (name.rfind("555S", 0) == 0) {
            // Bit 15 lands on bit 7 when the bytes are exchanged, so 0x8000 comes out as 0x0080,
            // and that bit is masked before comparing.
            const uint32_t ignoredOut = name == "555S555D" ? 0x0080 : 0;
            for (uint32_t p = 0; p < 0x8000; ++p)
                ASSERT_EQ(c.convert(p | 0x8000) & ~ignoredOut, c.convert(p)) << name << std::hex << p;
        }
        // 555D555S is left out because it is also a plain swap and carries bit 7 through to bit 15
        // of its result.
        if (name.rfind("555D", 0) == 0 && name != "555D555S") {
            for (uint32_t p = 0; p < 0x10000; ++p)
                ASSERT_EQ(c.convert(p | 0x0080), c.convert(p & ~0x0080u)) << name << std::hex << p;
        }
    }
    const std::vector<uint8_t> table = RandomTable(4 * 16384, 54);
    QXSpanParams params{};
    params.convTable = table.data();
    // The same rule for the converters that SixteenBitCases does not hold: one that needs a table
    // and one that writes 24-bit bytes.
    for (uint32_t p = 0; p < 0x8000; ++p) {
        ASSERT_EQ(FEConvert555S8C(p | 0x8000, &params), FEConvert555S8C(p, &params));
        uint8_t a[3], b[3];
        FEConvert555S24RGB(a, p | 0x8000);
        FEConvert555S24RGB(b, p);
        ASSERT_EQ(std::memcmp(a, b, 3), 0);
    }
}

// Widening followed by narrowing must return the pixel, because a widened channel keeps the field
// in its top bits. Where a format ignores a bit, the expected value has that bit cleared.
TEST(PixelConverters, RoundTrips) {
    for (uint32_t p = 0; p < 0x10000; ++p) {
        ASSERT_EQ(FEConvert555S555D(FEConvert555S555D(p)), p) << "a swap twice, 0x" << std::hex << p;
        ASSERT_EQ(FEConvert32ARGB565S(FEConvert565S32ARGB(p)), p) << std::hex << p;
        ASSERT_EQ(FEConvert32BGRA565S(FEConvert565S32BGRA(p)), p) << std::hex << p;
        // Green goes from five bits to six and back: the sixth bit is a copy of the top one and is
        // cut off again. Only bit 15 is lost, hence the mask.
        ASSERT_EQ(FEConvert565S555S(FEConvert555S565S(p)), p & 0x7FFF) << std::hex << p;
        // The ignored bit sits at bit 7 in the D form, so the mask is 0xFF7F and not 0x7FFF.
        ASSERT_EQ(FEConvert32ARGB555D(FEConvert555D32ARGB(p)), p & 0xFF7F) << std::hex << p;
        const uint32_t s = p & 0x7FFF;
        ASSERT_EQ(FEConvert32ARGB555S(FEConvert555S32ARGB(s)), s) << std::hex << p;
        ASSERT_EQ(FEConvert32RGBA555S(FEConvert555S32RGBA(s)), s) << std::hex << p;
        ASSERT_EQ(FEConvert32ABGR555S(FEConvert555S32ABGR(s)), s) << std::hex << p;
        ASSERT_EQ(FEConvert32BGRA555S(FEConvert555S32BGRA(s)), s) << std::hex << p;
        uint8_t rgb[3];
        FEConvert555S24RGB(rgb, s);
        // FELoad24 gathers the three bytes into the word the 24-bit converters take, so this also
        // checks that the two agree on where the bytes sit.
        ASSERT_EQ(FEConvert24RGB555S(FELoad24(rgb)), s) << std::hex << p;
        FEConvert565S24BGR(rgb, p);
        ASSERT_EQ(FEConvert24BGR565S(FELoad24(rgb)), p) << std::hex << p;
    }
}

}  // namespace
}  // namespace raw
