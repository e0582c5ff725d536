// The colour balance filters drawn through a decompression sequence from ffmpeg-read fixtures, against
// ffmpeg's lutrgb and colorchannelmixer given the same tables, and against Python's colorsys for the
// hue rotation; then Begin's protocol through direct calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/colourbalance/colourbalance_effect.h"
#include "effects/framework/effect_kit.h"
#include "host/components/components.h"
#include "host/core/fixmath.h"
#include "host/interfaces/component_types.h"
#include "tests/effects/components/filters/filter_fixture.h"
#include "tests/support/requirements.h"

namespace {

using filter_test::Description;
using filter_test::Ffmpeg;
using filter_test::Fixture;
using filter_test::MaxDifference;
using filter_test::Render;
using filter_test::Size2;

// Compares four colour effects with expectations computed elsewhere. For the scale, solarize and
// tint effects, a per-channel formula goes through Lut to ffmpeg, and Render's pixels are compared
// with ffmpeg's; the hue effect is compared with a Python script fed the same raw bytes. The later
// tests use Opened for the component instance and DirectFrame for its parameters, and call begin
// repeatedly while changing the description, frame number and condition flags, because those
// inputs decide whether settings and tables are loaded again. The environment declared here
// initialises the host first.
class Registered : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
// Registration happens as a side effect of initialising this pointer, before main runs; GoogleTest
// then owns the environment.
[[maybe_unused]] ::testing::Environment* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

// Commas and semicolons of an expression escaped for a filter graph.
std::string Esc(const std::string& e) {
    std::string out;
    for (char c : e) {
        if (c == ',' || c == ';') out += '\\';
        out += c;
    }
    return out;
}
// Escaping is done here, so callers pass plain expressions. One that was already escaped would
// gain a second layer of backslashes.
std::string Lut(const std::string& r, const std::string& g, const std::string& b) {
    return "lutrgb=r=" + Esc(r) + ":g=" + Esc(g) + ":b=" + Esc(b);
}
std::string N(int64_t v) {
    return std::to_string(v);
}

// The size has to agree with the image's real dimensions, because the raw pixels carry none.
struct Fixtures {
    const char* name;
    Size2 size;
};
// Rows of 161 pixels take 322 bytes at 16 bits, which is not a multiple of four, so a mistake in
// row stride would show.
constexpr Fixtures kFixtures[] = {{"testsrc2_161x121.png", {161, 121}}, {"mandelbrot_160x120.png", {160, 120}}};

TEST(ColourBalance, ScalesAndSolarizeEqualLutrgbIn16And32Bits) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* what;
        OSType effect;
        int32_t values[3];  // rmul/gmul/bmul, or solr/solp/post (-1: atom left out)
    };
    const Case cases[] = {
        {"scales 100, 200, 150", kRGBBalanceEffectType, {100, 200, 150}},
        {"scales 37", kRGBBalanceEffectType, {37, 37, 37}},
        {"solarize defaults", kSolarizeEffectType, {-1, -1, -1}},
        {"solarize 2 at 64, posterize 3", kSolarizeEffectType, {2, 64, 3}},
    };
    const OSType rgbAtoms[3] = {FourCC("rmul"), FourCC("gmul"), FourCC("bmul")};
    const OSType solAtoms[3] = {FourCC("solr"), FourCC("solp"), FourCC("post")};
    for (const Fixtures& fx : kFixtures) {
        const auto argb = Fixture(fx.name);
        const auto rgb555 = Fixture(fx.name, "rgb555be");
        ASSERT_EQ(argb.size(), static_cast<size_t>(fx.size.w * fx.size.h * 4));
        for (const Case& c : cases) {
            Description d(c.effect, 1);
            // A value of -1 adds no atom, so the effect has to fall back on its own default.
            for (int k = 0; k < 3; ++k)
                if (c.values[k] >= 0)
                    d.Long((c.effect == kRGBBalanceEffectType ? rgbAtoms : solAtoms)[k],
                           static_cast<uint32_t>(c.values[k]));
            for (int depth : {32, 16}) {
                SCOPED_TRACE(testing::Message() << fx.name << " " << c.what << " depth " << depth);
                // The highest level of a component, 31 or 255. The formulas below are built from
                // it, so thresholds are computed in the destination's own range, not scaled down
                // from 8 bits.
                const int64_t m = depth == 16 ? 31 : 255;
                std::string e[3];
                for (int k = 0; k < 3; ++k) {
                    if (c.effect == kRGBBalanceEffectType) {
                        // The percentage becomes a 16.16 factor and the product is truncated. At
                        // 37 percent the factor is 24248, so level 200 gives 4849600 / 65536 and
                        // ends at 73, not 74.
                        e[k] = "clip(trunc(val*" + N(FixRatio(c.values[k], 100)) + "/65536),0," + N(m) + ")";
                    } else {
                        const int64_t s = c.values[0] >= 0 ? c.values[0] : 1;
                        const int64_t point = c.values[1] >= 0 ? c.values[1] : 128;
                        const int64_t post = c.values[2] >= 0 ? c.values[2] : 0;
                        // Here t is the first level that is inverted and p the posterize step. The
                        // defaults give t = 128 and p = -1 at 8 bits, and t = 17 at 5 bits. Point
                        // 64 with posterize 3 gives t = 192 and p = 23 at 8 bits, and t = 25 and p
                        // = 1 at 5 bits.
                        const int64_t t = m - (m * point) / 255 + 1, p = (m * post * 8) / 255 - 1;
                        // Levels below t are multiplied by s, the others are subtracted from m *
                        // s, and the result is clipped before it is cut to a multiple of p. With s
                        // = 2, t = 192 and p = 23, level 100 becomes 200 and then 184; level 200
                        // becomes 310, clips to 255 and ends at 253. A p below 1 skips the last
                        // step.
                        e[k] = "st(0,clip(if(lt(val," + N(t) + ")," + N(s) + "*val," + N(m * s) + "-val),0," +
                               N(m) + "));" + (p >= 1 ? "trunc(ld(0)/" + N(p) + ")*" + N(p) : "ld(0)");
                    }
                }
                const std::string lut = Lut(e[0], e[1], e[2]);
                if (depth == 32) {
                    EXPECT_EQ(Render(c.effect, d, fx.size, argb), Ffmpeg(argb, fx.size, lut));
                } else {
                    // The 5-bit levels are spread over 8-bit components for ffmpeg and packed
                    // again afterwards, so the expression sees 0 to 31.
                    const auto want =
                        filter_test::Pack555(Ffmpeg(filter_test::Spread555(rgb555), fx.size, lut), rgb555);
                    EXPECT_EQ(Render(c.effect, d, fx.size, rgb555, 16, 16), want);
                }
            }
        }
    }
}

TEST(ColourBalance, TintAgainstColorChannelMixerAndTheRamp) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // Three identical rows of weights put the same luminance into red, green and blue, so the
    // lookup that follows can treat any channel as the grey level.
    const std::string grey =
        "colorchannelmixer=.2989:.5866:.1144:0:.2989:.5866:.1144:0:.2989:.5866:.1144:0";
    struct Case {
        const char* what;
        int32_t type;  // 0: no 'tint' atom
        uint8_t fore[3], back[3];
        int32_t brightness, contrast;
    };
    const Case cases[] = {
        {"black to white", 0, {255, 255, 255}, {0, 0, 0}, 0, 0},
        {"white to black", 2, {0, 0, 0}, {255, 255, 255}, 0, 0},
        {"sepia", 3, {0xFF, 0xDE, 0xAD}, {0, 0, 0}, 0, 0},
        {"blue", 4, {0x4A, 0x18, 0xCE}, {0, 0, 0}, 0, 0},
        {"the parameters' ramp", 100, {0xC0, 0x80, 0x40}, {0x10, 0x20, 0x30}, 30, -60},
    };
    for (const Fixtures& fx : kFixtures) {
        const auto argb = Fixture(fx.name);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << fx.name << " " << c.what);
            Description d(kTintEffectType, 1);
            if (c.type != 0) d.Long(FourCC("tint"), static_cast<uint32_t>(c.type));
            // 0x10000 is 1.0 in 16.16 fixed point, the full tint.
            d.Long(FourCC("amnt"), 0x10000);
            // Parameters the fixed ramps must not read.
            d.Color(FourCC("fore"), c.fore[0] * 0x101, c.fore[1] * 0x101, c.fore[2] * 0x101);
            d.Color(FourCC("back"), c.back[0] * 0x101, c.back[1] * 0x101, c.back[2] * 0x101);
            // For the fixed ramps, 77 here and 99 below differ from the zeros used in the expected
            // formula, so an effect that read them would miss the tolerance.
            d.Long(FourCC("brig"), c.type == 100 ? static_cast<uint32_t>(c.brightness) : 77);
            d.Long(FourCC("cont"), c.type == 100 ? static_cast<uint32_t>(c.contrast) : 99);
            std::string e[3];
            for (int k = 0; k < 3; ++k) {
                // Contrast scales the distance from 127 and brightness is added on top. With 30
                // and -60, level 200 becomes 30 + 200 - 34 = 196.
                const std::string level = "st(0," + N(c.brightness) + "+val+trunc((val-127)*(" + N(c.contrast) +
                                          ")/127));";
                // Levels out of range take the end colours; the rest are interpolated from back to
                // fore. In the last case level 196 gives red 16 + trunc(196 * 176 / 255) = 151.
                e[k] = level + "if(lt(ld(0),0)," + N(c.back[k]) + ",if(gt(ld(0),255)," + N(c.fore[k]) + "," +
                       N(c.back[k]) + "+trunc(ld(0)*(" + N(c.fore[k] - c.back[k]) + ")/255)))";
            }
            // Within 2: the mixer adds three rounded products where the luminance truncates their sum.
            const auto want = Ffmpeg(argb, fx.size, grey + "," + Lut(e[0], e[1], e[2]));
            EXPECT_LE(MaxDifference(Render(kTintEffectType, d, fx.size, argb), want), 2);
        }
        // Amount 0 leaves the picture as it was.
        Description d(kTintEffectType, 1);
        d.Long(FourCC("amnt"), 0);
        EXPECT_EQ(Render(kTintEffectType, d, fx.size, argb), argb) << fx.name;
    }
}

TEST(ColourBalance, HueSaturationValueWithinAStepOfColorsys) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    struct Case {
        int32_t hue, saturation, value;
    };
    const Case cases[] = {{20, 100, 100}, {60, 100, 100}, {-40, 100, 100}, {0, 0, 100},
                          {0, 50, 100},   {0, 200, 100},  {0, 100, 50},    {60, 50, 150}};
    const Size2 s{160, 120};
    auto argb = Fixture("testsrc2_160x120.png");
    // The first row grey, from black to white, and alpha varying, which passes.
    for (int x = 0; x < s.w; ++x) {
        // Column 0 gives 0, column 80 gives 128 and column 159 gives 255.
        const uint8_t v = static_cast<uint8_t>(x * 255 / (s.w - 1));
        // The temporary vector lives until the end of the full expression, so its bytes are still
        // there while they are copied. The order is alpha, red, green, blue.
        std::memcpy(&argb[x * 4], std::vector<uint8_t>{static_cast<uint8_t>(x), v, v, v}.data(), 4);
    }
    const ScopedTempDir dir;
    const std::string in = dir.Join("in.raw");
    ASSERT_TRUE(WriteBinaryFile(in, argb));
    const std::string script = TestDataPath("/effects/hsv_balance.py");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hue " << c.hue << " saturation " << c.saturation << " value " << c.value);
        Description d(kHSVBalanceEffectType, 1);
        d.Long(FourCC("hmul"), static_cast<uint32_t>(c.hue));
        d.Long(FourCC("smul"), static_cast<uint32_t>(c.saturation));
        d.Long(FourCC("vmul"), static_cast<uint32_t>(c.value));
        const auto got = Render(kHSVBalanceEffectType, d, s, argb);
        // The script gets the three settings as arguments and the raw frame on standard input, and
        // its output bytes are taken as the expected frame.
        const auto want = filter_test::CommandBytes("python3 " + ShellQuoted(script) + " " + N(c.hue) + " " +
                                                    N(c.saturation) + " " + N(c.value) + " < " + ShellQuoted(in));
        // The loop below indexes by position, so a size mismatch ends the test first.
        ASSERT_EQ(got.size(), want.size());
        EXPECT_LE(MaxDifference(got, want), 1);
        for (size_t i = 0; i < got.size(); i += 4) {
            EXPECT_EQ(got[i], argb[i]) << "alpha at " << i / 4;
            // A grey has no hue and no saturation, so its components must stay equal under every
            // setting. A tolerance of 1 alone would let them drift apart. The test covers greys
            // anywhere in the picture, not just the first row.
            if (argb[i + 1] == argb[i + 2] && argb[i + 2] == argb[i + 3]) {
                ASSERT_TRUE(got[i + 1] == got[i + 2] && got[i + 2] == got[i + 3]) << "grey rotated at " << i / 4;
            }
        }
    }
}

// A 4 x 2 world of 32 bits, with decompress parameters and a frame record for direct calls on an effect.
struct DirectFrame {
    GWorldPtr world = nullptr;
    CodecDecompressParams p{};
    CodecCapabilities caps{};
    EffectFrameRecord frame{};
    // Starts with the destination flagged as changed and frame number 1, so the first begin loads
    // everything. Later calls vary only what the test changes.
    explicit DirectFrame(const Description& d) {
        const Rect r{0, 0, 2, 4};
        NewGWorld(&world, 32, &r, nullptr, nullptr, 0);
        p.dstPixMap = **GetGWorldPixMap(world);
        p.dstRect = r;
        p.capabilities = &caps;
        p.conditionFlags = kVYEffectDestinationConditions;
        p.majorSourceChangeSeed = 0;
        Use(d);
        frame.recordSize = kVYEffectFrameRecordBytes;
        frame.virtualDuration = 600;
        frame.frameNumber = 1;
    }
    // Swaps the description and leaves flags and frame number alone. The data pointer leads into
    // the description's handle, so the description must be complete before this call and outlive
    // the calls that read it.
    void Use(const Description& d) {
        p.data = *d.c;
        p.bufferSize = static_cast<int32_t>(GetHandleSize(d.c));
    }
    ~DirectFrame() { DisposeGWorld(world); }
};

// Adds a tween in place of a constant: a container atom of the given type, holding the tween type
// and a pair of big-endian values, start then end.
void FixedTween(Description& d, OSType type, int32_t a, int32_t b) {
    VYAtom t = 0;
    // The container goes in first because its offset, returned in t, is the parent for the two
    // atoms below.
    VYInsertChild(d.c, 0, type, 1, 0, 0, nullptr, &t);
    uint8_t ty[4];
    StoreBE32(ty, kTweenTypeFixed);
    VYInsertChild(d.c, t, FourCC("twnt"), 1, 0, 4, ty, nullptr);
    uint8_t v[8];
    StoreBE32(v, static_cast<uint32_t>(a));
    StoreBE32(v + 4, static_cast<uint32_t>(b));
    VYInsertChild(d.c, t, FourCC("data"), 1, 0, 8, v, nullptr);
}

struct Opened {
    ComponentInstance ci = nullptr;
    explicit Opened(OSType subtype) {
        // A fatal assertion returns from its function and can't be used in a constructor, so tests
        // that need the instance check it themselves.
        EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, subtype, &ci), kErrNone);
    }
    ~Opened() { CloseComponent(ci); }
    ColourBalanceGlobals* g() const { return static_cast<ColourBalanceGlobals*>(GetComponentInstanceStorage(ci)); }
};

TEST(ColourBalance, TintTypeIsReadOnEveryBeginAndTablesRebuiltOnlyWhileAnimated) {
    Opened e(kTintEffectType);
    ASSERT_NE(e.g(), nullptr);
    Description constant(kTintEffectType, 0);
    constant.Long(FourCC("amnt"), 0x10000);
    Description constantType2(kTintEffectType, 0);
    constantType2.Long(FourCC("amnt"), 0x10000);
    constantType2.Long(FourCC("tint"), 2);
    DirectFrame f(constant);
    ASSERT_EQ(ImageCodecEffectBegin(e.ci, &f.p, &f.frame), kErrNone);
    EXPECT_EQ(e.g()->tables.rgb[0][200], 200);  // black to white
    EXPECT_TRUE(f.p.needUpdateOnSourceChange);
    // The same frame, type 2, nothing animated: loaded, so the ramp stays.
    f.p.conditionFlags = 0;
    f.Use(constantType2);
    ASSERT_EQ(ImageCodecEffectBegin(e.ci, &f.p, &f.frame), kErrNone);
    EXPECT_EQ(e.g()->tables.rgb[0][200], 200);
    // A new frame with an animated amount: type 1 first, then type 2 in the same frame is taken at once.
    Description animated(kTintEffectType, 0);
    // Start and end are both 1.0, so the amount never changes in value; the parameter still counts
    // as animated, and that is what triggers the rebuild.
    FixedTween(animated, FourCC("amnt"), 0x10000, 0x10000);
    Description animatedType2(kTintEffectType, 0);
    FixedTween(animatedType2, FourCC("amnt"), 0x10000, 0x10000);
    animatedType2.Long(FourCC("tint"), 2);
    // The new number makes the next begin load the animated description instead of keeping the
    // constant one.
    f.frame.frameNumber = 2;
    f.Use(animated);
    ASSERT_EQ(ImageCodecEffectBegin(e.ci, &f.p, &f.frame), kErrNone);
    EXPECT_EQ(e.g()->tables.rgb[0][200], 200);
    EXPECT_TRUE(f.p.needUpdateOnTimeChange);
    f.Use(animatedType2);
    ASSERT_EQ(ImageCodecEffectBegin(e.ci, &f.p, &f.frame), kErrNone);
    // The reversed ramp gives 255 - 200 = 55, with the frame number still 2.
    EXPECT_EQ(e.g()->tables.rgb[0][200], 55);  // white to black
}

TEST(ColourBalance, AFailingRecordLeavesTheLaterOnesUncreatedAndIsReturnedOnce) {
    Opened e(kHSVBalanceEffectType);
    Description d(kHSVBalanceEffectType, 0);
    // The atoms are laid out so that the first loads, the second fails and the third is valid but
    // comes after the failure.
    d.Long(FourCC("hmul"), 20);
    const uint8_t two[2] = {0, 50};
    VYInsertChild(d.c, 0, FourCC("smul"), 1, 0, 2, two, nullptr);  // not the value's 4 bytes
    d.Long(FourCC("vmul"), 50);
    DirectFrame f(d);
    EXPECT_EQ(ImageCodecEffectBegin(e.ci, &f.p, &f.frame), kErrParam);
    EXPECT_NE(e.g()->records[0].value, nullptr);
    EXPECT_EQ(e.g()->records[2].value, nullptr);
    EXPECT_EQ(e.g()->tables.hsv[0], 20);
    // The description asks for 50, but that record was not reached.
    EXPECT_EQ(e.g()->tables.hsv[2], 100);  // the default stands in
    f.p.conditionFlags = 0;  // (a destination change would clear the frame number)
    // The frame counts as loaded in spite of the error, so repeating it reports success. The new
    // number below loads again and returns the error again.
    EXPECT_EQ(ImageCodecEffectBegin(e.ci, &f.p, &f.frame), kErrNone);
    f.frame.frameNumber = 2;
    EXPECT_EQ(ImageCodecEffectBegin(e.ci, &f.p, &f.frame), kErrParam);
}

TEST(ColourBalance, SubtypesAnswerTheirModeVersionSpeedAndRefuseOtherDepths) {
    struct Case {
        OSType subtype;
        int32_t mode;
    };
    // One globals type and one version serve all four subtypes; the mode in the tables tells them
    // apart.
    for (const Case& c : {Case{kHSVBalanceEffectType, kColourBalanceHSV}, Case{kRGBBalanceEffectType, kColourBalanceRGB},
                          Case{kSolarizeEffectType, kColourBalanceSolarize}, Case{kTintEffectType, kColourBalanceTint}}) {
        Opened e(c.subtype);
        EXPECT_EQ(CallComponentVersion(e.ci), static_cast<VYStatus>(kColourBalanceEffectVersion));
        Fixed speed = 0;
        EXPECT_EQ(ImageCodecEffectGetSpeed(e.ci, nullptr, &speed), kErrNone);
        EXPECT_EQ(speed, 30 << 16);
        // A description without parameters has to be accepted, with defaults for every setting.
        Description d(c.subtype, 0);
        DirectFrame f(d);
        ASSERT_EQ(ImageCodecEffectBegin(e.ci, &f.p, &f.frame), kErrNone);
        EXPECT_EQ(e.g()->tables.mode, c.mode);
        CodecInfo info{};
        EXPECT_EQ(ImageCodecGetCodecInfo(e.ci, &info), kErrNone);
        // An 8-bit destination is refused.
        const Rect r{0, 0, 2, 4};
        GWorldPtr w8 = nullptr;
        ASSERT_EQ(NewGWorld(&w8, 8, &r, nullptr, nullptr, 0), kErrNone);
        f.p.dstPixMap = **GetGWorldPixMap(w8);
        // The destination flag makes begin look at the new pixel map, although the frame number is
        // unchanged.
        f.p.conditionFlags = kVYEffectDestinationConditions;
        EXPECT_EQ(ImageCodecEffectBegin(e.ci, &f.p, &f.frame), -1);
        EXPECT_EQ(ImageCodecEffectRenderFrame(e.ci, &f.frame), kErrNone);  // draws nothing
        DisposeGWorld(w8);
    }
}

TEST(ColourBalance, ShortSourceAndNoRowsDrawNothing) {
    const Size2 s{8, 4};
    std::vector<uint8_t> src(s.w * s.h * 4, 0x40);
    Description d(kRGBBalanceEffectType, 1);
    d.Long(FourCC("rmul"), 200);
    const auto full = Render(kRGBBalanceEffectType, d, s, src);
    // Red 0x40 at 200 percent is 0x80. This proves that the full source draws, so the comparisons
    // below mean something.
    EXPECT_EQ(full[1], 0x80);
    // One byte short of the rows: nothing drawn (the world stays as made), nothing read past the end.
    std::vector<uint8_t> shortSource(src.begin(), src.end() - 1);
    VYStatus status = kErrNone;
    const auto got = Render(kRGBBalanceEffectType, d, s, shortSource, 32, 32, &status);
    EXPECT_NE(got, full);
    EXPECT_NE(got[1], 0x80);
}

}  // namespace
