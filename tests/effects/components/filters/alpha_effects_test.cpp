// The alpha gain and the alpha compositor through decompression sequences, against ffmpeg's lutrgb,
// overlay and maskedmerge.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/alpha/alpha_effects.h"
#include "tests/effects/components/filters/filter_fixture.h"
#include "tests/support/requirements.h"

namespace {

using filter_test::CommandBytes;
using filter_test::Description;
using filter_test::Ffmpeg;
using filter_test::Fixture;
using filter_test::Size2;

// Renders the alpha effects over image fixtures and compares them with ffmpeg graphs run on the
// same pixels, then calls the arithmetic directly on a few bytes whose results can be worked out
// by hand. The gain must match ffmpeg exactly, while the compositor may differ by 1 in a colour
// except where the first source is fully clear or opaque. The environment initialises the library
// before the tests, since effects are found by type. Buffers are alpha, red, green, blue
// throughout, so loops over colours start at offset 1.
class Registered : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
// GoogleTest owns and deletes the environment; the pointer exists so that registration happens
// before main.
[[maybe_unused]] ::testing::Environment* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

// Commas and semicolons separate filters and chains in a graph, so inside an expression they need
// a backslash: "gt(ld(0),64)" becomes "gt(ld(0)\,64)". Other special characters pass through
// unchanged, so an expression must not hold colons or quotes.
std::string Esc(const std::string& e) {
    std::string out;
    for (char c : e) {
        if (c == ',' || c == ';') out += '\\';
        out += c;
    }
    return out;
}
std::string N(int64_t v) {
    return std::to_string(v);
}

TEST(AlphaGain, AgainstLutrgbOfTheAlpha) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* what;
        int32_t bottom, top, offset;
        // 16.16 fixed point: 0x10000 is 1.0 and 0x18000 is 1.5.
        Fixed gain;
        bool given;  // false: no atoms at all
    };
    // The first case adds no atoms, but its numbers still feed the ffmpeg expression, so they must
    // equal the effect's defaults. The last one inverts: 255 - 55 = 200.
    const Case cases[] = {
        {"defaults", 0, 255, 0, 0x10000, false},
        {"gain 2", 0, 255, 0, 0x20000, true},
        {"bottom pin over the top pin", 128, 64, 0, 0x10000, true},
        {"gain 1.5 less 30, pinned 20 to 230", 20, 230, -30, 0x18000, true},
        {"a negative gain", 0, 255, 255, -0x10000, true},
    };
    for (const char* name : {"alpha_161x121.png", "alpha_160x120.png"}) {
        // Any name without "161" is taken as 160 x 120, so a fixture of another size needs its own
        // branch.
        const Size2 s = std::string(name).find("161") != std::string::npos ? Size2{161, 121} : Size2{160, 120};
        const auto argb = Fixture(name);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << name << " " << c.what);
            Description d(kAlphaGainEffectType, 1);
            if (c.given) {
                // The casts keep the two's complement bits: an offset of -30 is stored as
                // 0xFFFFFFE2.
                d.Long(FourCC("bPin"), static_cast<uint32_t>(c.bottom));
                d.Long(FourCC("tPin"), static_cast<uint32_t>(c.top));
                d.Long(FourCC("offs"), static_cast<uint32_t>(c.offset));
                d.Long(FourCC("gain"), static_cast<uint32_t>(c.gain));
            }
            // The order matters: scale and offset, then the top pin, then the bottom pin, then the
            // clip. With gain 1.5 and offset -30, 200 becomes 300, then 270, and is pinned to 230.
            // With bottom 128 over top 64 every value ends at 128, which the reverse order would
            // turn into 64.
            const std::string e = "st(0," + N(c.offset) + "+floor(val*" + N(c.gain) + "/65536));st(0,if(gt(ld(0)," +
                                  N(c.top) + ")," + N(c.top) + ",ld(0)));st(0,if(lt(ld(0)," + N(c.bottom) + ")," +
                                  N(c.bottom) + ",ld(0)));clip(ld(0),0,255)";
            const auto got = filter_test::Render(kAlphaGainEffectType, d, s, argb);
            EXPECT_EQ(got, Ffmpeg(argb, s, "lutrgb=a=" + Esc(e)));
            // With defaults the picture must come back unchanged, a check that does not rest on
            // the expression.
            if (!c.given) {
                EXPECT_EQ(got, argb);
            }
        }
    }
    // The arguments after the value are gain, offset, top, bottom, so top precedes bottom here,
    // unlike in Case.
    EXPECT_EQ(AlphaGainValue(100, 0x20000, 0, 255, 0), 200);
    EXPECT_EQ(AlphaGainValue(200, 0x20000, 0, 255, 0), 255);
    EXPECT_EQ(AlphaGainValue(10, 0x10000, 0, 64, 128), 128);
}

// ffmpeg's output of a two-input graph over two raw argb frames, as argb.
std::vector<uint8_t> Graph(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second, Size2 s,
                           const std::string& graph) {
    // The directory must last until the command has read both files, so it lives to the end of the
    // function.
    const ScopedTempDir dir;
    EXPECT_TRUE(WriteBinaryFile(dir.Join("f.raw"), first));
    EXPECT_TRUE(WriteBinaryFile(dir.Join("b.raw"), second));
    // Raw video has no header, so format and size are repeated before each input; the input order
    // makes the first buffer [0] and the second [1].
    const std::string in = " -f rawvideo -pix_fmt argb -s " + std::to_string(s.w) + "x" + std::to_string(s.h) + " -i ";
    return CommandBytes("ffmpeg -v error" + in + ShellQuoted(dir.Join("f.raw")) + in + ShellQuoted(dir.Join("b.raw")) +
                        " -filter_complex " + ShellQuoted(graph) + " -f rawvideo -pix_fmt argb -");
}

// The largest colour difference, and whether alpha 0 and 255 pixels of `first` are exact.
struct Compared {
    int worst = 0;
    bool endsExact = true;
    bool opaque = true;
};
// Stops at the shorter of got and want, so the caller checks the sizes first; first must be at
// least that long. The alpha of want is ignored, and got's alpha is checked for 255 instead.
Compared Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, const std::vector<uint8_t>& first) {
    Compared c;
    for (size_t i = 0; i + 3 < got.size() && i + 3 < want.size(); i += 4) {
        c.opaque = c.opaque && got[i] == 0xFF;
        for (int k = 1; k <= 3; ++k) {
            const int d = std::abs(int{got[i + k]} - int{want[i + k]});
            c.worst = std::max(c.worst, d);
            if ((first[i] == 0 || first[i] == 255) && d != 0) c.endsExact = false;
        }
    }
    return c;
}

TEST(AlphaCompositor, ModesAgainstOverlayAndMaskedMerge) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const Size2 s{161, 121};
    const std::string firstName = "alpha_161x121.png", secondName = "mandelbrot_161x121.png";
    const auto first = Fixture(firstName), second = Fixture(secondName);
    struct Case {
        int32_t mode;
        std::string graph;  // over [0] the first, [1] the second
    };
    // Overlay takes its background first, hence [b][f]. In mode 3 the first source's alpha is the
    // mask, and maskedmerge shows the second source where it is 255. planes=7 merges the three
    // colour planes and leaves alpha alone.
    const Case cases[] = {
        {1, "[1]format=argb[b];[0]format=argb[f];[b][f]overlay=format=rgb"},
        // Mode 2 takes the first source's colours as premultiplied by its alpha: both are given it so.
        {2, "[1]format=argb[b];[0]format=argb[f];[b][f]overlay=format=rgb:alpha=premultiplied"},
        {3, "[0]format=argb,split[f][m];[m]alphaextract,format=gray[a];[1]format=argb[b];"
            "[f]format=gbrap[f2];[b]format=gbrap[b2];[a]format=gray[a2];[f2][b2][a2]maskedmerge=planes=7,format=argb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        mixing_test::Description d(kAlphaCompositorEffectType, 2);
        d.Long(FourCC("bMod"), static_cast<uint32_t>(c.mode));
        std::vector<uint8_t> f = first;
        // Premultiplies a copy, rounding to nearest: 200 at alpha 128 gives (25600 + 127) / 255 =
        // 100. The effect, ffmpeg and Compare must all get this same copy.
        if (c.mode == 2)
            for (size_t i = 0; i < f.size(); i += 4)
                for (int k = 1; k <= 3; ++k) f[i + k] = static_cast<uint8_t>((f[i + k] * f[i] + 127) / 255);
        const auto got = mixing_test::Render(kAlphaCompositorEffectType, d, s, {&f, &second});
        const auto want = Graph(f, second, s, c.graph);
        ASSERT_EQ(want.size(), got.size());
        const Compared r = Compare(got, want, f);
        EXPECT_LE(r.worst, 1);
        EXPECT_TRUE(r.endsExact);
        EXPECT_TRUE(r.opaque);
    }
    // Mode 4 and modes outside 1-3 leave the destination as it was.
    struct Left {
        int32_t mode;
        int depth;
    };
    for (const Left& l : {Left{4, 32}, Left{0, 32}}) {
        mixing_test::Description other(kAlphaCompositorEffectType, 2);
        other.Long(FourCC("bMod"), static_cast<uint32_t>(l.mode));
        // A world filled beforehand shows any byte the effect writes; the render must still report
        // success.
        GWorldPtr world = filter_test::FilledWorld(s, l.depth, 0x5A);
        EXPECT_EQ(filter_test::RenderTwo(kAlphaCompositorEffectType, other, s, first, second, world), kErrNone);
        const auto left = filter_test::WorldPixels(world, s, l.depth / 8);
        EXPECT_EQ(left, std::vector<uint8_t>(left.size(), 0x5A)) << "mode " << l.mode << " depth " << l.depth;
        DisposeGWorld(world);
    }
    // One source is too few.
    mixing_test::Description single(kAlphaCompositorEffectType, 1);
    // Starts as kErrNone, so the expected kErrParam has to come from the render.
    VYStatus status = kErrNone;
    mixing_test::Render(kAlphaCompositorEffectType, single, s, {&first}, 32, &status);
    EXPECT_EQ(status, kErrParam);
}

TEST(AlphaCompositor, OpaqueAndClearFirstPixelsGiveTheSourcesExactly) {
    // The high bytes are 0, so mode 2 has no colour share to take away and agrees with mode 1 on
    // these pixels.
    const uint16_t colour[3] = {0x00FF, 0x00FF, 0x00FF};
    // Opaque, then clear (with no colour, as premultiplied data has none there).
    const uint8_t f[8] = {255, 255, 10, 200, 0, 0, 0, 0};
    const uint8_t b[8] = {255, 1, 2, 3, 255, 250, 251, 252};
    for (int32_t mode : {1, 2}) {
        uint8_t d[8] = {};
        AlphaComposite(mode, colour, f, 8, b, 8, d, 8, 2, 1);
        EXPECT_EQ(std::vector<uint8_t>(d, d + 8), (std::vector<uint8_t>{255, 255, 10, 200, 255, 250, 251, 252}))
            << mode;
    }
    uint8_t d[8] = {};
    AlphaComposite(3, colour, f, 8, b, 8, d, 8, 2, 1);
    // Mode 3 is the other way round: the opaque first pixel shows the second source's 1, 2, 3 and
    // the clear one shows the first's black, both with alpha 255.
    EXPECT_EQ(std::vector<uint8_t>(d, d + 8), (std::vector<uint8_t>{255, 1, 2, 3, 255, 0, 0, 0}));
    // Mode 2's colour: its high bytes taken from the first source's share.
    const uint16_t grey[3] = {0x8000, 0x8000, 0x8000};
    const uint8_t half[4] = {127, 200, 200, 200};
    const uint8_t black[4] = {255, 0, 0, 0};
    uint8_t out[4] = {};
    AlphaComposite(2, grey, half, 4, black, 4, out, 4, 1, 1);
    // 128 is both the high byte of 0x8000 and 255 - 127, the uncovered share. The sum is (51000 -
    // 16384 + 127) / 255 = 136, and the black second source adds nothing.
    EXPECT_EQ(out[1], (200 * 255 - 128 * 128 + 127) / 255);
}

}  // namespace
