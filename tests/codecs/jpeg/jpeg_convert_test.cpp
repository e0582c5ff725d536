// Output conversion: the values every table gives at the edges of the sample range, the
// colour equations, the special members, every row of the selection table, gamma, and the
// upsampling path (including double size, end to end against single size).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "codecs/jpeg/jpeg_convert.h"
#include "codecs/jpeg/jpeg_converters.h"
#include "codecs/jpeg/jpeg_globals.h"
#include "codecs/jpeg/jpeg_kernels.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/codecs/jpeg/jpeg_reference.h"
#include "tests/support/jpeg_engine_frame.h"

namespace {

// Owns one engine for the length of a test. The destructor body runs JPEGDDisposeEngine before the
// unique_ptr member frees the globals, so the dispose call still works on live storage. Tests that
// expect a vector member pass 0x10 as the features.
struct Engine {
    std::unique_ptr<JPEGDGlobals> g = std::make_unique<JPEGDGlobals>();
    explicit Engine(UInt32 features = 0, SInt16 mcuShape = 0x11) {
        JPEGDInitEngine(g.get(), FourCC("jpeg"), features);
        // Stored after initialisation, so that the shape the caller asked for is the one that
        // stands when the selector or the upsampling wrapper reads it.
        g->mcuShape = mcuShape;
    }
    ~Engine() { JPEGDDisposeEngine(g.get()); }
};

// Samples for four components: each component's blocks filled with one value.
struct Blocks {
    // Room for twelve blocks; the largest set built here, 4 + 1 + 1 + 4 for 4:2:0 with alpha,
    // takes ten. The array is not cleared, so blocks past the given counts hold indeterminate
    // values.
    alignas(16) SInt16 samples[12 * 64];
    ComponentBlocks blocks;
    // The two lists run in parallel, and blockCounts needs at least one entry per value. Surplus
    // counts are ignored, which lets FirstPixel pass four ones for one to four components.
    // Components are packed back to back: counts {4, 2} put the second component at sample 256.
    // The pointers refer to this object's own array, so a copy would still point at the samples of
    // the original.
    Blocks(std::initializer_list<int> values, std::initializer_list<int> blockCounts) {
        int offset = 0, i = 0;
        auto count = blockCounts.begin();
        for (int v : values) {
            const int n = *count++;
            for (int k = 0; k < 64 * n; ++k)
                samples[64 * offset + k] = static_cast<SInt16>(v);
            blocks.component[i++] = samples + 64 * offset;
            offset += n;
        }
        // Components without a value share the first block, so that none of the four pointers is
        // left unset.
        for (; i < 4; ++i)
            blocks.component[i] = samples;
    }
};

// Converts one MCU with the member the selector installs and returns its first pixel's bytes.
std::vector<UInt8> FirstPixel(OSType space, OSType dest, std::initializer_list<int> values, int bytes) {
    Engine e;
    JPEGConverterProc conv;
    // With each component sampled 1x1 the MCU is one 8 x 8 block per component, and the selector
    // installs the member itself rather than the upsampling wrapper.
    const UInt8 sampling[4] = {0x11, 0x11, 0x11, 0x11};
    const int count = static_cast<int>(values.size());
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
    // form. If the selector refuses, conv is DoNothing, as EverySelectionRow checks, so the call
    // below still has a function to run and the zeroed bytes are returned.
    EXPECT_EQ(GetConversionRoutine(e.g.get(), &conv, &e.g->conversionTables, nullptr, 64, count, sampling,
                                   space, dest, 1, 0x10000),
              kErrNone);
    Blocks b(values, {1, 1, 1, 1});
    // Eight rows of 64 bytes, the same stride that the selector and the converter are given. A
    // 32-bit format fills the first 32 bytes of each row.
    alignas(16) UInt8 out[8 * 64] = {};
    // The pointer starts 256 entries into the table so that signed chroma levels from -256 to 255
    // can index it directly.
    e.g->conversionTables.colourDifference = sJPEGyuvrgbTables.data() + 256;
    conv(out, &b.blocks, 64, &e.g->conversionTables);
    return std::vector<UInt8>(out, out + bytes);
}

using V = std::vector<UInt8>;

// Samples carry 32 steps per level, centred on 128: 4064 is level 127 and gives 255, -4096 is
// level -128 and gives 0. The full-range lookup drops four bits, so its index ends at -640 and
// 639, which samples -10240 and 10239 reach exactly. The rows past those two check that the index
// is clamped instead of running off the table.
TEST(JPEGConversion, ValuesAtTheEdgesOfTheSampleRange) {
    const OSType grey = FourCC("8Gry");
    struct Case {
        const char* what;
        OSType space, dest;
        int sample;
        // The bytes expected at the start of the first row. Their number also sets how many bytes
        // FirstPixel returns: one for 8-bit grey, two for a 16-bit pixel, four for the rest.
        V bytes;
    };
    // '2vuy' and 'yuvs' hold the same values with chroma and luma swapped; 'yuvu' has full-range
    // luma and signed chroma, so its neutral chroma is 0 and not 0x80. In the 16-bit row, 128 cut
    // to five bits is 16 in each field, which packs to 0x4210.
    const Case cases[] = {
        // Level 0 is 128 full range, 126 in video luma (110 + 16), 110 with black at 0.
        {"ARGB level 0", grey, 32, 0, {255, 128, 128, 128}},
        {"inverted grey level 0", grey, 8, 0, {127}},
        {"'2vuy' level 0", grey, FourCC("2vuy"), 0, {0x80, 126, 0x80, 126}},
        {"'yuvs' level 0", grey, FourCC("yuvs"), 0, {126, 0x80, 126, 0x80}},
        {"'yuvu' level 0", grey, FourCC("yuvu"), 0, {128, 0, 128, 0}},
        {"'v408' level 0", grey, FourCC("v408"), 0, {0x80, 126, 0x80, 235}},
        {"'r408' level 0", grey, FourCC("r408"), 0, {255, 110, 0x80, 0x80}},
        {"16-bit level 0", grey, 16, 0, {0x42, 0x10}},
        // Levels -128 and 127, and sums far outside them.
        {"ARGB -4096", grey, 32, -4096, {255, 0, 0, 0}},
        {"ARGB 4064", grey, 32, 4064, {255, 255, 255, 255}},
        {"ARGB -10240", grey, 32, -10240, {255, 0, 0, 0}},
        {"ARGB 10239", grey, 32, 10239, {255, 255, 255, 255}},
        {"ARGB 32767 (beyond the table)", grey, 32, 32767, {255, 255, 255, 255}},
        {"ARGB -32768 (beyond the table)", grey, 32, -32768, {255, 0, 0, 0}},
        {"'2vuy' 4064", grey, FourCC("2vuy"), 4064, {0x80, 235, 0x80, 235}},
        {"'2vuy' -4096", grey, FourCC("2vuy"), -4096, {0x80, 16, 0x80, 16}},
        {"'r408' 32767", grey, FourCC("r408"), 32767, {255, 239, 0x80, 0x80}},
        {"'r408' -32768", grey, FourCC("r408"), -32768, {255, 0, 0x80, 0x80}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstPixel(c.space, c.dest, {c.sample}, static_cast<int>(c.bytes.size())), c.bytes)
            << c.what;

    // Video chroma: level 0 is 128; the chroma table's ends clamp too.
    const OSType ycc = FourCC("YCC ");
    // Neutral chroma samples have to give the same four bytes as the grey source gave above.
    EXPECT_EQ(FirstPixel(ycc, FourCC("2vuy"), {0, 0, 0}, 4), (V{128, 126, 128, 126}));
    // 'v408' stores Cb, Y, Cr and alpha. Chroma level 127 becomes the video maximum 240 and level
    // -128 the minimum 16, while the luma of level 0 stays 126.
    EXPECT_EQ(FirstPixel(ycc, FourCC("v408"), {0, 4064, -4096}, 4), (V{240, 126, 16, 235}));
    // Samples past the nominal levels are not held at 16 and 240; they run on to the ends of the
    // chroma table, 255 and 0.
    EXPECT_EQ(FirstPixel(ycc, FourCC("v408"), {0, 32767, -32768}, 4), (V{255, 126, 0, 235}));
    // The same two chroma levels as signed bytes: 127, and -128 stored as 0x80.
    EXPECT_EQ(FirstPixel(ycc, FourCC("yuvu"), {0, 4064, -4096}, 4), (V{128, 127, 128, 0x80}));

    // 'r408' luma never above 239, whatever the sample.
    for (int s = -32768; s <= 32767; s += 97)
        ASSERT_LE(FirstPixel(grey, FourCC("r408"), {s}, 4)[1], 239) << s;
}

TEST(JPEGConversion, ColourEquationsAgreeWithTheJFIFConversion) {
    // Run with the table flag off and on, since whichever arithmetic the selector picks has to
    // meet the same equations.
    for (UInt32 flag : {0u, 1u}) {
        for (int y : {-100, 0, 50, 127}) {
            for (int cb : {-128, -40, 0, 90, 127}) {
                for (int cr : {-128, -7, 0, 60, 127}) {
                    Engine e;
                    JPEGConverterProc conv;
                    const UInt8 sampling[3] = {0x11, 0x11, 0x11};
                    // A colour space of 0 leaves the selector to derive YCbCr from the count of
                    // three components, which the selection table below also covers.
                    ASSERT_EQ(GetConversionRoutine(e.g.get(), &conv, &e.g->conversionTables, nullptr, 32, 3,
                                                   sampling, 0, 32, flag, 0x10000),
                              kErrNone);
                    // Turns levels into samples, 32 steps each, so chroma level 90 goes in as
                    // 2880.
                    Blocks b({32 * y, 32 * cb, 32 * cr}, {1, 1, 1});
                    alignas(16) UInt8 out[8 * 32];
                    e.g->conversionTables.colourDifference = sJPEGyuvrgbTables.data() + 256;
                    conv(out, &b.blocks, 32, &e.g->conversionTables);
                    // The reference rounds first and then limits to a byte, so sums outside 0 to
                    // 255 are compared with the end values and not with a wrapped number.
                    auto clamp = [](double v) { return std::min(255.0, std::max(0.0, std::round(v))); };
                    // Luma alone gets the offset of 128 here; cb and cr are already centred on 0,
                    // as the equations want them.
                    const double Y = y + 128;
                    // With y 50 and cr 60 the red sum is 178 + 84.12, about 262, which clamps to
                    // 255. The tolerance of one level leaves room for the rounding of the
                    // fixed-point arithmetic.
                    EXPECT_NEAR(out[1], clamp(Y + 1.402 * cr), 1.0) << y << " " << cb << " " << cr;
                    EXPECT_NEAR(out[2], clamp(Y - 0.344136 * cb - 0.714136 * cr), 1.0)
                        << y << " " << cb << " " << cr;
                    EXPECT_NEAR(out[3], clamp(Y + 1.772 * cb), 1.0) << y << " " << cb << " " << cr;
                }
            }
        }
    }
}

// The 4:2:0 RGB members look their sums up without end checks: every pixel must still be the
// clamped lookup of its sum, from samples and chroma anywhere in the 16-bit range (far past the
// table's ends) as from ordinary ones, in the direct and table forms, ARGB, BGRA and 16-bit.
TEST(JPEGConversion, FourTwoZeroRGBMembersPinEverySum) {
    struct Member {
        const char* name;
        JPEGConverterProc proc;
        // Picks which of the two formulas below gives the expected sums: lookups by rounded chroma
        // level, or direct fixed-point products.
        bool tab;
        int bytes;  // 4: ARGB, -4: BGRA, 2: 16-bit
    };
    const Member members[] = {{"yuvto32ARGB", yuvto32ARGB, false, 4},
                              {"yuvto32ARGBTab", yuvto32ARGBTab, true, 4},
                              {"yuvto32BGRA", yuvto32BGRA, false, -4},
                              {"yuvto16BERGB", yuvto16BERGB, false, 2},
                              {"yuvto16BERGBTab", yuvto16BERGBTab, true, 2}};
    Engine e;
    JPEGDGlobals* g = e.g.get();
    g->frameSourceGamma = 0x20000;  // a curved table: its ends and middle all differ
    g->frameDestinationGamma = 0x10000;
    // Both gammas must be in place before this call, which builds the lookup from their ratio,
    // here 2.0. GammaTablesAndTheVectorPath shows that such a table holds 64 at entry 128, so a
    // wrong index is visible in the output.
    UpdatePinAndGammaTables(g, 1);
    // A local copy of the structure; the colour difference pointer set next leaves the engine's
    // own field as it was.
    ConversionTables t = g->conversionTables;
    t.colourDifference = sJPEGyuvrgbTables.data() + 256;
    const SInt16* cd = t.colourDifference;
    // The expected lookup with its end checks spelled out. Luma and Cr both at 32767 give a direct
    // red sum of 78706, index 4919 after the shift, which is held at 639.
    auto pin = [&](int s) { return t.fullRange[std::min(639, std::max(-640, s >> 4))]; };
    // A fixed seed, and a generator whose sequence the C++ standard defines, so a failing round
    // and pixel can be reproduced.
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        // Round 0 holds the extremes, later rounds mix extremes with ordinary samples.
        alignas(16) SInt16 samples[384];
        // The first 256 samples are a 16 x 16 luma raster; the other 128 are eight rows of 16 with
        // Cb on the left and Cr on the right. Round 0 alternates -32768 and 32767 by index: luma
        // then changes with each column and chroma with each pair of columns, so four neighbouring
        // pixels show all four pairings of low and high.
        for (int i = 0; i < 384; ++i) {
            const int kind = round == 0 ? 2 + i % 2 : static_cast<int>(rng() % 4);
            samples[i] = kind == 0   ? static_cast<SInt16>(static_cast<int>(rng() % 8192) - 4096)
                         : kind == 1 ? static_cast<SInt16>(static_cast<int>(rng() % 65536) - 32768)
                         : kind == 2 ? SInt16(-32768)
                                     : SInt16(32767);
        }
        // Holds all chroma at the lowest sample while luma stays mixed. In the direct form this
        // puts red and blue below the start of the table whatever the luma (red is at most 32767 -
        // 45941, index -824) and raises green by 34668.
        if (round == 1) std::fill(samples + 256, samples + 384, SInt16(-32768));
        // The chroma raster is reached through the second pointer alone, since Cr lies eight
        // columns to the right of Cb in the same rows. The last two pointers just need to be
        // valid.
        ComponentBlocks blocks{{samples, samples + 256, samples, samples}};
        for (const Member& m : members) {
            const int bpp = std::abs(m.bytes);
            alignas(16) UInt8 out[16 * 16 * 4];
            m.proc(out, &blocks, 16 * bpp, &t);
            for (int r = 0; r < 16; ++r) {
                for (int c = 0; c < 16; ++c) {
                    const int y = samples[16 * r + c];
                    // Chroma is halved both ways by repeating samples. The pixel in row 5, column
                    // 10 takes luma sample 90, Cb sample 256 + 32 + 5 = 293 and Cr sample 301.
                    const int u = samples[256 + 16 * (r / 2) + c / 2],
                              v = samples[256 + 16 * (r / 2) + 8 + c / 2];
                    int R, G, B;
                    if (m.tab) {
                        // The table form first rounds chroma to a whole level and clamps it to the
                        // table's 512 entries: a sample of 1610 becomes level 50, and 32767 would
                        // be 1024 and is held at 255.
                        const int mu = std::min(255, std::max(-256, (u + 16) >> 5));
                        const int mv = std::min(255, std::max(-256, (v + 16) >> 5));
                        // The table has four sections of 512 entries, each centred on its own
                        // zero: Cb into green at 0, Cr into green at 512, Cb into blue at 1024 and
                        // Cr into red at 1536.
                        R = y + cd[1536 + mv], G = y + cd[mu] + cd[512 + mv], B = y + cd[1024 + mu];
                    } else {
                        // Products with 15 fraction bits. Red adds Cr once as a whole and then
                        // 13173/32768 of it, about 1.402 in total. Even with both chroma samples
                        // at -32768 the green products add up to 1136001024, which fits a 32-bit
                        // int.
                        R = y + v + ((v * 13173) >> 15);
                        G = y + ((u * -11262 + v * -23406) >> 15);
                        B = y + u + ((u * 25231) >> 15);
                    }
                    const UInt8* p = out + 16 * bpp * r + bpp * c;
                    V got(p, p + bpp), want;
                    if (m.bytes == 4) want = {255, pin(R), pin(G), pin(B)};
                    if (m.bytes == -4) want = {pin(B), pin(G), pin(R), 255};
                    if (m.bytes == 2) {
                        // Five bits per channel below an unused top bit: each byte loses its low
                        // three bits, and the word is compared with its high byte first. Three
                        // bytes of 128 give 0x4210.
                        const int w = ((pin(R) << 7) & 0x7C00) | ((pin(G) << 2) & 0x03E0) | (pin(B) >> 3);
                        want = {static_cast<UInt8>(w >> 8), static_cast<UInt8>(w)};
                    }
                    ASSERT_EQ(got, want) << m.name << " round " << round << " pixel " << r << "," << c
                                         << " y " << y << " u " << u << " v " << v;
                }
            }
        }
    }
}

TEST(JPEGConversion, AlphaCMYKAndRGBMembers) {
    ConversionTables t = {};
    Engine e;
    // The members in this test are called directly, without the selector, so the lookup tables
    // they read have to be built by hand first.
    UpdatePinAndGammaTables(e.g.get(), 1);
    t = e.g->conversionTables;
    t.colourDifference = sJPEGyuvrgbTables.data() + 256;
    alignas(16) UInt8 out[16 * 64];
    // 4:2:0 'AYCC' writes an alpha byte of 0. (Its chroma raster: Cb in columns 0-7, Cr in 8-15.)
    Blocks yuv({0, 32 * 20}, {4, 2});
    // The constructor filled both chroma blocks with level 20. Columns 8 to 15 are now set to -20,
    // so that Cb and Cr differ and a swap of the two would show.
    for (int r = 0; r < 8; ++r) {
        for (int c = 8; c < 16; ++c)
            yuv.samples[256 + 16 * r + c] = -32 * 20;
    }
    YCbCr411To32AYCbCrTabB(out, &yuv.blocks, 64, &t);
    // Alpha 0, luma 128, then Cb at 128 + 20 and Cr at 128 - 20.
    EXPECT_EQ((V{out[0], out[1], out[2], out[3]}), (V{0, 128, 148, 108}));
    // With alpha: A from the fourth component; the ARGB form inverts R, G and B.
    Blocks alpha({0, 0, 0, 32 * 72}, {4, 1, 1, 4});
    YCbCrA4114To32ARGBTabAB(out, &alpha.blocks, 64, &t);
    // Alpha is 128 + 72 = 200, stored without inversion. Neutral YCbCr is 128 in each colour
    // channel and leaves as 255 - 128 = 127.
    EXPECT_EQ((V{out[0], out[1], out[2], out[3]}), (V{200, 127, 127, 127}));
    YCbCrA4114To32AYCbCrTabB(out, &alpha.blocks, 64, &t);
    // The same blocks in the 'AYCC' form: alpha first again, but the other three bytes are not
    // inverted.
    EXPECT_EQ((V{out[0], out[1], out[2], out[3]}), (V{200, 128, 128, 128}));
    // 'cmyk' from YCbCrK: the colour bytes from the equations, 255 - K last.
    Blocks ycck({32 * 27, 0, 0, 32 * 100}, {1, 1, 1, 1});
    YCbCrKto32CMYK(out, &ycck.blocks, 32, &t);
    // Luma level 27 gives 155 in each colour byte. K is 128 + 100 = 228 and is written as 255 -
    // 228 = 27.
    EXPECT_EQ((V{out[0], out[1], out[2], out[3]}), (V{155, 155, 155, 27}));
    // Plain CMYK: every stored value inverted, as the YCCK member leaves its K.
    Blocks cmyk({32 * 27, 0, -32 * 128, 32 * 100}, {1, 1, 1, 1});
    CMYKto32CMYK(out, &cmyk.blocks, 32, &t);
    // Levels 27, 0, -128 and 100 are stored values 155, 128, 0 and 228; inverted they are 100,
    // 127, 255 and 27.
    EXPECT_EQ((V{out[0], out[1], out[2], out[3]}), (V{100, 127, 255, 27}));
    // Grey with alpha, and RGB.
    Blocks greyA({32 * -28, 32 * 127}, {1, 1});
    GrayATo32ARGBTabB(out, &greyA.blocks, 32, &t);
    // The grey level -28 gives 100 in all three colours, and the second component at level 127
    // gives an opaque alpha of 255.
    EXPECT_EQ((V{out[0], out[1], out[2], out[3]}), (V{255, 100, 100, 100}));
    Blocks rgb({32 * -128, 0, 32 * 127}, {1, 1, 1});
    RGBTo32ARGBTabB(out, &rgb.blocks, 32, &t);
    // No colour equations here: each component goes straight to its channel, after an alpha of
    // 255.
    EXPECT_EQ((V{out[0], out[1], out[2], out[3]}), (V{255, 0, 128, 255}));
    // The other byte orders hold the same bytes as ARGB.
    Blocks colour({32 * 10, 32 * 50, -32 * 30}, {1, 1, 1});
    UInt8 argb[4], abgr[4], bgra[4], rgba[4];
    // Each call overwrites the start of out, so the first pixel is saved before the next member
    // runs. This colour comes to roughly 96, 142 and 227 with alpha 255; the four bytes all
    // differ, so a misplaced channel cannot go unnoticed.
    yuvto32ARGBOne(out, &colour.blocks, 32, &t), std::memcpy(argb, out, 4);
    yuvto32ABGROne(out, &colour.blocks, 32, &t), std::memcpy(abgr, out, 4);
    yuvto32BGRAOne(out, &colour.blocks, 32, &t), std::memcpy(bgra, out, 4);
    yuvto32RGBAOne(out, &colour.blocks, 32, &t), std::memcpy(rgba, out, 4);
    // Each line reads the bytes back in ARGB order; for ABGR red is the last byte, so index 3
    // comes second.
    EXPECT_EQ((V{abgr[0], abgr[3], abgr[2], abgr[1]}), (V{argb[0], argb[1], argb[2], argb[3]}));
    EXPECT_EQ((V{bgra[3], bgra[2], bgra[1], bgra[0]}), (V{argb[0], argb[1], argb[2], argb[3]}));
    EXPECT_EQ((V{rgba[3], rgba[0], rgba[1], rgba[2]}), (V{argb[0], argb[1], argb[2], argb[3]}));
}

// ---- The selection table -------------------------------------------------------------------

struct Row {
    // One request to the selector and what it must install. In a row whose status is an error the
    // member and the two flags are not looked at, because the test checks the refused state
    // instead.
    const char* what;
    OSType space;
    int count;
    // One byte per component, horizontal factor in the high four bits and vertical in the low
    // four: 0x21 is two blocks across and one down. Entries past the component count are not
    // meaningful.
    UInt8 sampling[4];
    SInt16 mcuShape;
    // Either a pixel format code or a plain depth such as 16, 32 or 40.
    OSType dest;
    UInt32 tableFlag;
    Fixed scale;
    JPEGConverterProc member;  // what is installed, or the inner converter when wrapped
    // True where the selector installs UpsampleThenContinue and stores the member as the inner
    // converter, which happens when no member handles the whole MCU shape itself.
    bool wrapped;
    bool wide420;  // the 16-wide inverse DCT
    VYStatus status;
};

constexpr OSType k2vuy = FourCC("2vuy"), kYuvs = FourCC("yuvs"), kYuvu = FourCC("yuvu");
constexpr OSType kV408 = FourCC("v408"), kR408 = FourCC("r408"), kAYCC = FourCC("AYCC"),
                 kCMYK = FourCC("cmyk");
constexpr OSType kYCC = FourCC("YCC "), kGry = FourCC("8Gry"), kYCCA = FourCC("YCCA");
constexpr Fixed k1 = 0x10000, k2 = 0x20000;
// The braces make each macro a complete initialiser for Row::sampling. They are undefined again
// after the table.
#define S420 \
    { 0x22, 0x11, 0x11, 0 }
#define S422 \
    { 0x21, 0x11, 0x11, 0 }
#define S444 \
    { 0x11, 0x11, 0x11, 0 }
// One block across and two down, a shape that has no members of its own and therefore goes through
// the wrapper.
#define S440 \
    { 0x12, 0x11, 0x11, 0 }
#define SA \
    { 0x22, 0x11, 0x11, 0x22 }

// 4:2:0 and 4:2:2 have members of their own for most destinations. Other shapes, and grey output
// from sampled colour, use the one-block members behind the wrapper; a 1x1 MCU uses the same
// members bare. The flag chooses between table and direct forms for 4:2:0 RGB, and two conversions
// that depend on the table report kErrMemFull without it. The last rows are combinations that no
// member can write.
const Row kRows[] = {
    {"420 2vuy", kYCC, 3, S420, 0x22, k2vuy, 1, k1, yuv411to2vuy, false, true, kErrNone},
    {"420 yuvs", kYCC, 3, S420, 0x22, kYuvs, 1, k1, yuv411toYUV422U, false, true, kErrNone},
    {"420 yuvu", kYCC, 3, S420, 0x22, kYuvu, 1, k1, yuv411toYUV422S, false, true, kErrNone},
    {"420 v408", kYCC, 3, S420, 0x22, kV408, 1, k1, yuv411toV408, false, true, kErrNone},
    {"420 r408", kYCC, 3, S420, 0x22, kR408, 1, k1, yuv411toR408, false, true, kErrNone},
    {"420 AYCC", kYCC, 3, S420, 0x22, kAYCC, 1, k1, YCbCr411To32AYCbCrTabB, false, true, kErrNone},
    {"420 16 table", kYCC, 3, S420, 0x22, 16, 1, k1, yuvto16BERGBTab, false, true, kErrNone},
    {"420 16", kYCC, 3, S420, 0x22, 16, 0, k1, yuvto16BERGB, false, true, kErrNone},
    {"420 16 2x table", kYCC, 3, S420, 0x22, 16, 1, k2, yuvto16BERGBTab2x, false, true, kErrNone},
    {"420 16 2x", kYCC, 3, S420, 0x22, 16, 0, k2, yuvto16BERGB2x, false, true, kErrNone},
    {"420 32 table", kYCC, 3, S420, 0x22, 32, 0x101, k1, yuvto32ARGBTab, false, true, kErrNone},
    {"420 32 (only the low byte of the flag)", kYCC, 3, S420, 0x22, 32, 0x100, k1, yuvto32ARGB, false, true,
     kErrNone},
    {"420 32 at 2x", kYCC, 3, S420, 0x22, 32, 0, k2, yuvto32ARGB, false, true, kErrNone},
    {"420 grey", kYCC, 3, S420, 0x22, 40, 1, k1, ytogreyOnePin, true, false, kErrNone},
    {"422 2vuy", kYCC, 3, S422, 0x21, k2vuy, 1, k1, yuv422to2vuy, false, false, kErrNone},
    {"422 yuvs", kYCC, 3, S422, 0x21, kYuvs, 1, k1, yuv422toYUV422U, false, false, kErrNone},
    {"422 yuvu", kYCC, 3, S422, 0x21, kYuvu, 1, k1, yuv422toYUV422S, false, false, kErrNone},
    {"422 v408", kYCC, 3, S422, 0x21, kV408, 1, k1, yuv422toV408, false, false, kErrNone},
    {"422 r408", kYCC, 3, S422, 0x21, kR408, 1, k1, yuv422toR408, false, false, kErrNone},
    {"422 32", kYCC, 3, S422, 0x21, 32, 0, k1, yuvto32ARGB2111, false, false, kErrNone},
    {"422 16", kYCC, 3, S422, 0x21, 16, 0, k1, yuvto16BERGB2111Tab, false, false, kErrNone},
    {"422 16 2x", kYCC, 3, S422, 0x21, 16, 0, k2, yuvto16BERGB2111Tab2x, false, false, kErrNone},
    {"422 grey", kYCC, 3, S422, 0x21, 8, 1, k1, ytogreyOnePin, true, false, kErrNone},
    {"444 2vuy (no wrapping at 1x1)", kYCC, 3, S444, 0x11, k2vuy, 1, k1, yuvto2vuyOne, false, false, kErrNone},
    {"440 2vuy", kYCC, 3, S440, 0x12, k2vuy, 1, k1, yuvto2vuyOne, true, false, kErrNone},
    {"440 yuvs", kYCC, 3, S440, 0x12, kYuvs, 1, k1, yuvtoYUV422UOne, true, false, kErrNone},
    {"440 yuvu", kYCC, 3, S440, 0x12, kYuvu, 1, k1, yuvtoYUV422SOne, true, false, kErrNone},
    {"440 v408", kYCC, 3, S440, 0x12, kV408, 1, k1, yuvtoV408One, true, false, kErrNone},
    {"440 r408", kYCC, 3, S440, 0x12, kR408, 1, k1, yuvtoR408One, true, false, kErrNone},
    {"440 16", kYCC, 3, S440, 0x12, 16, 1, k1, yuvto16BERGBOne, true, false, kErrNone},
    {"440 16 2x", kYCC, 3, S440, 0x12, 16, 1, k2, yuvto16BERGBOne2x, true, false, kErrNone},
    {"440 32", kYCC, 3, S440, 0x12, 32, 1, k1, yuvto32ARGBOne, true, false, kErrNone},
    {"444 grey (luma only)", kYCC, 3, S444, 0x11, 8, 1, k1, ytogreyOnePin, false, false, kErrNone},
    {"colour space from 3 components", 0, 3, S420, 0x22, k2vuy, 1, k1, yuv411to2vuy, false, true, kErrNone},
    {"grey 2vuy", kGry, 1, S444, 0x11, k2vuy, 1, k1, yto2vuyOne, false, false, kErrNone},
    {"grey yuvs", kGry, 1, S444, 0x11, kYuvs, 1, k1, ytoYUV422UOne, false, false, kErrNone},
    {"grey yuvu", kGry, 1, S444, 0x11, kYuvu, 1, k1, ytoYUV422SOne, false, false, kErrNone},
    {"grey v408", kGry, 1, S444, 0x11, kV408, 1, k1, ytoV408One, false, false, kErrNone},
    {"grey r408", kGry, 1, S444, 0x11, kR408, 1, k1, ytoR408One, false, false, kErrNone},
    {"grey 16", kGry, 1, S444, 0x11, 16, 1, k1, yto16BERGBOne, false, false, kErrNone},
    {"grey 32", kGry, 1, S444, 0x11, 32, 1, k1, yto32ARGBOne, false, false, kErrNone},
    {"grey 40", 0, 1, S444, 0x11, 40, 1, k1, ytogreyOnePin, false, false, kErrNone},
    {"alpha 32", kYCCA, 4, SA, 0x22, 32, 1, k1, YCbCrA4114To32ARGBTabAB, false, false, kErrNone},
    {"alpha 32 without the table", kYCCA, 4, SA, 0x22, 32, 0, k1, nullptr, false, false, kErrMemFull},
    {"alpha AYCC", kYCCA, 4, SA, 0x22, kAYCC, 0, k1, YCbCrA4114To32AYCbCrTabB, false, false, kErrNone},
    {"alpha 1x2 AYCC",
     kYCCA,
     4,
     {0x12, 0x11, 0x11, 0x12},
     0x12,
     kAYCC,
     0,
     k1,
     YCbCrATo32AYCbCrTabB,
     true,
     false,
     kErrNone},
    {"RGBA 32",
     FourCC("RGBA"),
     4,
     {0x11, 0x11, 0x11, 0x11},
     0x11,
     32,
     0,
     k1,
     YCbCrATo32AYCbCrTabB,
     false,
     false,
     kErrNone},
    {"ycck cmyk",
     FourCC("ycck"),
     4,
     {0x22, 0x11, 0x11, 0x22},
     0x22,
     kCMYK,
     1,
     k1,
     YCbCrKto32CMYK,
     true,
     false,
     kErrNone},
    {"ycck from 4 components",
     0,
     4,
     {0x11, 0x11, 0x11, 0x11},
     0x11,
     kCMYK,
     1,
     k1,
     YCbCrKto32CMYK,
     false,
     false,
     kErrNone},
    {"ycck without the table", FourCC("ycck"), 4, SA, 0x22, kCMYK, 0, k1, nullptr, false, false, kErrMemFull},
    {"grey with alpha",
     FourCC("16GA"),
     2,
     {0x22, 0x11},
     0x22,
     32,
     0,
     k1,
     GrayATo32ARGBTabB,
     true,
     false,
     kErrNone},
    {"RGB", kJPEGColourRGB24, 3, S444, 0x11, 32, 0, k1, RGBTo32ARGBTabB, false, false, kErrNone},
    {"plain CMYK",
     kJPEGColourCMYK,
     4,
     {0x11, 0x11, 0x11, 0x11},
     0x11,
     kCMYK,
     0,
     k1,
     CMYKto32CMYK,
     false,
     false,
     kErrNone},
    {"plain CMYK sampled", kJPEGColourCMYK, 4, SA, 0x22, kCMYK, 0, k1, CMYKto32CMYK, true, false, kErrNone},
    {"411 2vuy", kYCC, 3, {0x41, 0x11, 0x11, 0}, 0x41, k2vuy, 1, k1, yuvto2vuyOne, true, false, kErrNone},
    {"411 32", kYCC, 3, {0x41, 0x11, 0x11, 0}, 0x41, 32, 1, k1, yuvto32ARGBOne, true, false, kErrNone},
    // Refused.
    {"YCC to cmyk", kYCC, 3, S420, 0x22, kCMYK, 1, k1, nullptr, false, false, kErrCodecBadColorSpace},
    {"grey to AYCC", kGry, 1, S444, 0x11, kAYCC, 1, k1, nullptr, false, false, kErrCodecBadColorSpace},
    {"alpha 1x2 to 32",
     kYCCA,
     4,
     {0x12, 0x11, 0x11, 0x12},
     0x12,
     32,
     1,
     k1,
     nullptr,
     false,
     false,
     kErrCodecBadColorSpace},
    {"RGBA to 16", FourCC("RGBA"), 4, SA, 0x22, 16, 1, k1, nullptr, false, false, kErrParam},
    {"ycck to 32", FourCC("ycck"), 4, SA, 0x22, 32, 1, k1, nullptr, false, false, kErrParam},
    {"grey with alpha to 2vuy",
     FourCC("16GA"),
     2,
     {0x11, 0x11},
     0x11,
     k2vuy,
     1,
     k1,
     nullptr,
     false,
     false,
     kErrParam},
    {"RGB to 16", kJPEGColourRGB24, 3, S444, 0x11, 16, 1, k1, nullptr, false, false, kErrParam},
    {"plain CMYK to 32", kJPEGColourCMYK, 4, SA, 0x22, 32, 1, k1, nullptr, false, false, kErrParam},
    {"unknown colour space", FourCC("lab "), 3, S444, 0x11, 32, 1, k1, nullptr, false, false,
     kErrCodecBadColorSpace},
    {"two components and no colour space",
     0,
     2,
     {0x11, 0x11},
     0x11,
     32,
     1,
     k1,
     nullptr,
     false,
     false,
     kErrCodecBadColorSpace},
};

#undef S420
#undef S422
#undef S444
#undef S440
#undef SA

TEST(JPEGConversion, EverySelectionRow) {
    // Every row runs without and with the vector feature bit; the kernels for that bit decide
    // which twins and inverse DCTs are expected.
    for (UInt32 features : {0u, 0x10u}) {
        for (const Row& r : kRows) {
            Engine e(features, r.mcuShape);
            JPEGDGlobals* g = e.g.get();
            // Cleared before the call, so that a refused request can be shown to leave both of
            // them null and a successful one to have set them.
            g->idctRoutine = nullptr;
            g->converter = nullptr;
            JPEGConverterProc conv = nullptr;
            // A 16-byte-aligned destination: the vector twins are installed as they are.
            alignas(16) static UInt8 base[16];
            const VYStatus err = GetConversionRoutine(g, &conv, &g->conversionTables, base, 256, r.count,
                                                   r.sampling, r.space, r.dest, r.tableFlag, r.scale);
            ASSERT_EQ(err, r.status) << r.what;
            if (err != kErrNone) {
                // A refusal still hands back a callable routine that does nothing, while the
                // engine's own fields stay untouched.
                EXPECT_EQ(conv, DoNothing) << r.what;
                EXPECT_EQ(g->idctRoutine, nullptr) << r.what;
                EXPECT_EQ(g->converter, nullptr) << r.what;
                continue;
            }
            const JPEGDecodeKernels& k = JPEGKernelsFor(features);
            EXPECT_EQ(g->idctRoutine, r.wide420 ? k.idct : k.idctFlex) << r.what;
            JPEGConverterProc member = r.member;
            // The table rows name scalar members. Where the kernels list a twin for one, the twin
            // is what the selector has to install, alone or inside the wrapper.
            for (size_t i = 0; i < k.twinCount; ++i) {
                if (k.twins[i].scalar == member) member = k.twins[i].twin;
            }
            if (r.wrapped) {
                EXPECT_EQ(conv, UpsampleThenContinue) << r.what;
                EXPECT_EQ(g->conversionTables.innerConverter, member) << r.what;
                // The wrapper needs the MCU shape to know how many positions to visit, so the
                // selector must copy it from the engine.
                EXPECT_EQ(g->conversionTables.mcuSampling, r.mcuShape) << r.what;
            } else {
                EXPECT_EQ(conv, member) << r.what;
            }
            // The routine returned through conv and the one kept in the engine have to be the
            // same.
            EXPECT_EQ(g->converter, conv) << r.what;
        }
    }
}

// ---- Gamma ---------------------------------------------------------------------------

TEST(JPEGConversion, GammaTablesAndTheVectorPath) {
    const UInt8 sampling[1] = {0x11};  // grey, whose ARGB member has an exact twin
    alignas(16) static UInt8 base[16];
    struct Case {
        Fixed source, destination;
        // Source gamma over destination gamma in 16.16 fixed point, held between 0x4000 and
        // 0x40000, that is 0.25 and 4.
        Fixed ratio;  // as used, after clamping
        bool vector;  // the twin installed
        int at128;    // the gamma table's entry 128
    };
    // Two equal gammas cancel, so the first row counts as identity and may use the twin. A ratio
    // just one step away, 0x10001, already needs the lookup and the scalar member. Clamped at 4,
    // entry 128 is 255 times (128/255)^4, about 16.
    const Case cases[] = {
        {0x1CCCC, 0x1CCCC, 0x10000, true, 128},    {0x10001, 0x10000, 0x10001, false, 128},
        {0x20000, 0x10000, 0x20000, false, 64},     // (128/255)^2 * 255
        {0x10000, 0x20000, 0x8000, false, 180},     // (128/255)^0.5 * 255
        {0x100, 0x10000, 0x4000, false, 215},       // clamped to 0.25
        {0x7FFF0000, 0x10000, 0x40000, false, 16},  // clamped to 4
        {0x10000, 0, 0x40000, false, 16},           // a zero destination gamma
    };
    for (const Case& c : cases) {
        Engine e(0x10);
        JPEGDGlobals* g = e.g.get();
        // Set before the selector runs, because selection is where the ratio is worked out and the
        // tables are built from it.
        g->frameSourceGamma = c.source;
        g->frameDestinationGamma = c.destination;
        JPEGConverterProc conv;
        ASSERT_EQ(
            GetConversionRoutine(g, &conv, &g->conversionTables, base, 64, 1, sampling, kGry, 32, 1, 0x10000),
            kErrNone);
        EXPECT_EQ(g->lastGammaRatio, c.ratio) << std::hex << c.source << "/" << c.destination;
        EXPECT_EQ(conv == vec_yto32ARGBOne, c.vector) << std::hex << c.source;
        // Together with the line above this shows that exactly one of the pair is installed, and
        // not some third routine.
        EXPECT_EQ(conv == yto32ARGBOne, !c.vector) << std::hex << c.source;
        EXPECT_NEAR(g->gammaTable[128], c.at128, 1) << std::hex << c.source;
        // Both ends stay fixed whatever the ratio, as 0 and 1 raised to a positive power are
        // themselves.
        EXPECT_EQ(g->gammaTable[255], 255);
        EXPECT_EQ(g->gammaTable[0], 0);
        // The full-range table is the gamma table over the clamped level.
        EXPECT_EQ(g->conversionTables.fullRange[0], g->gammaTable[128]);
        EXPECT_EQ(g->conversionTables.fullRange[639], 255);
    }
    // Identity gamma: the gamma table is every level itself.
    Engine e;
    // No gamma has been set on this engine. The second argument is the kind of table, which the
    // engine remembers as lastTableKind.
    UpdatePinAndGammaTables(e.g.get(), 2);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(e.g->gammaTable[i], i);
    EXPECT_EQ(e.g->lastTableKind, 2);
}

// ---- Upsampling ------------------------------------------------------------------------------

TEST(JPEGConversion, FilterBlockBringsEachComponentToThePosition) {
    // Two source blocks whose sample (r, c) of block b is 100 b + 10 r + c.
    alignas(16) SInt16 src[128];
    // The numbering gives each of the 128 samples its own value, at most 177, so a mismatch tells
    // which block, row and column was fetched.
    for (int b = 0; b < 2; ++b) {
        for (int i = 0; i < 64; ++i)
            src[64 * b + i] = static_cast<SInt16>(100 * b + 10 * (i / 8) + i % 8);
    }
    auto at = [](int b, int r, int c) { return 100 * b + 10 * r + c; };
    struct Case {
        // The high byte is the MCU shape and the low byte the component's own sampling: 0x2212 is
        // a component one block wide and two high within a 2x2 MCU.
        int key;
        int hMax, vMax;
        // The source of output sample (r, c) at position (h, v): block, row, column.
        int (*source)(int h, int v, int r, int c, int* block, int* row);
    };
    // Where a factor of two is missing, the position picks half of the source block and each
    // sample is used twice. For 0x2211 at position (1, 0), output row 3, column 5 comes from row
    // 1, column 4 + 2 = 6, whose value is 16.
    const Case cases[] = {
        {0x2222, 2, 2,
         [](int h, int v, int r, int c, int* b, int* row) {
             *b = 2 * v + h, *row = r;
             return c;
         }},
        {0x1211, 1, 2,
         [](int, int v, int r, int c, int* b, int* row) {
             *b = 0, *row = 4 * v + r / 2;
             return c;
         }},
        {0x2111, 2, 1,
         [](int h, int, int r, int c, int* b, int* row) {
             *b = 0, *row = r;
             return 4 * h + c / 2;
         }},
        {0x2212, 2, 2,
         [](int h, int v, int r, int c, int* b, int* row) {
             *b = v, *row = r;
             return 4 * h + c / 2;
         }},
        {0x2211, 2, 2,
         [](int h, int v, int r, int c, int* b, int* row) {
             *b = 0, *row = 4 * v + r / 2;
             return 4 * h + c / 2;
         }},
        {0x2221, 2, 2,
         [](int h, int v, int r, int c, int* b, int* row) {
             *b = h, *row = 4 * v + r / 2;
             return c;
         }},
    };
    alignas(16) SInt16 scratch[64];
    for (const Case& c : cases) {
        // Set back to the first block for each key and then carried from call to call by address.
        // The positions are therefore visited as an MCU stores its blocks, left to right and then
        // down.
        const SInt16* current = src;
        for (int v = 0; v < c.vMax; ++v) {
            for (int h = 0; h < c.hMax; ++h) {
                // The result is read through the returned pointer and not through scratch, so the
                // check holds wherever the function leaves the block.
                const SInt16* out = FilterBlock(c.key, scratch, &current, h, v, c.hMax - 1, c.vMax - 1);
                for (int r = 0; r < 8; ++r) {
                    for (int col = 0; col < 8; ++col) {
                        int b, row;
                        const int column = c.source(h, v, r, col, &b, &row);
                        if (c.key == 0x2222 && b > 1) continue;  // only two source blocks here
                        ASSERT_EQ(out[8 * r + col], at(b, row, column))
                            << std::hex << c.key << std::dec << " position " << h << "," << v << " sample "
                            << r << "," << col;
                    }
                }
            }
        }
    }
}

// Double size, end to end: every pixel of the 2x output is a 2x2 square of the 1x one, for a
// dedicated 4:2:0 member, a 4:2:2 member and the upsampling path (1x2 sampling).
TEST(JPEGConversion, DoubleSizeIsSingleSizeDoubled) {
    for (const char* name : {"420.jpg", "422.jpg", "440.jpg", "444.jpg"}) {
        const std::vector<uint8_t> data = jpeg_reference::ReadFixture(name);
        JPEGEngineFrame frame(FourCC("jpeg"), 0);
        ASSERT_EQ(frame.Parse(data.data(), data.size()), kErrNone);
        JPEGEngineFrame::Output single, twice;
        single.format = twice.format = 16;
        twice.scale = 0x20000;
        std::vector<uint8_t> one, two;
        SInt32 oneRow = 0, twoRow = 0;
        ASSERT_EQ(frame.Decode(single, &one, &oneRow), kErrNone);
        // The frame is parsed afresh, so that the second decode also starts from the beginning of
        // the data.
        ASSERT_EQ(frame.Parse(data.data(), data.size()), kErrNone);
        ASSERT_EQ(frame.Decode(twice, &two, &twoRow), kErrNone);
        // Checked before the loop, whose expected offsets depend on both row sizes.
        ASSERT_EQ(twoRow, 2 * oneRow);
        for (int y = 0; y < 2 * frame.height(); ++y) {
            for (int x = 0; x < 2 * frame.width(); ++x) {
                // Both offsets count two bytes per pixel. Pixel (5, 3) of the doubled picture is
                // compared with pixel (2, 1) of the single one.
                const size_t got = static_cast<size_t>(y) * twoRow + 2 * x;
                const size_t want = static_cast<size_t>(y / 2) * oneRow + 2 * (x / 2);
                ASSERT_EQ(LoadBE16(&two[got]), LoadBE16(&one[want])) << name << " " << x << "," << y;
            }
        }
    }
}

}  // namespace
