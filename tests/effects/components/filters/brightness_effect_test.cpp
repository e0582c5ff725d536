// The brightness and contrast filter through a decompression sequence: against ffmpeg's lutrgb with the
// tables worked out at ImageMagick's channel means, and the edge cases of whole frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/brightness/brightness_effect.h"
#include "effects/framework/effect_kit.h"
#include "host/components/components.h"
#include "tests/effects/components/filters/filter_fixture.h"
#include "tests/support/requirements.h"

namespace {

using filter_test::Description;
using filter_test::Ffmpeg;
using filter_test::Fixture;
using filter_test::Render;
using filter_test::Size2;

// Checks the effect's output by working out the expected lookup table independently and letting
// ffmpeg apply it to the same pixels. ImageMagick supplies the channel means, TableExpression
// turns mean, brightness and contrast into a formula, Esc fits that formula into a filter graph,
// and Render draws the effect for comparison. Other tests use made-up frames whose answers follow
// by arithmetic. The last one drives setup, begin and render directly, where the frame number and
// condition flags it sets between calls matter. The environment declared here initialises the host
// before the tests open components.
class Registered : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
// The pointer is not read again; its initialiser registers the environment before main runs.
// GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

// Commas and semicolons separate filters and chains in an ffmpeg graph, so those inside an
// expression need a backslash: "clip(val+3,0,31)" becomes "clip(val+3\,0\,31)".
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

Description Params(int32_t brightness, int32_t contrast) {
    Description d(kBrightnessEffectType, 1);
    // The cast keeps the bit pattern of a negative setting, so -30 is stored as 0xFFFFFFE2 and
    // reads back as -30 when taken as signed.
    d.Long(kBrightnessAtom, static_cast<uint32_t>(brightness));
    d.Long(kContrastAtom, static_cast<uint32_t>(contrast));
    return d;
}

// A channel's table as an ffmpeg expression, at mean m, components 0..255.
std::string TableExpression(int64_t b, int64_t cPercent, int64_t m) {
    // Integer division truncates toward zero: brightness 10 gives o = 25, brightness -20 gives
    // -51, and contrast -50 gives c = -127.
    const int64_t M = 255, o = b * M / 100, c = cPercent * M / 100;
    // Lowering contrast shrinks each level's distance from the mean by (255 + c) / 255, rounded,
    // then centres the result on m + o. At contrast -100 the factor is 0 and every level lands on
    // m + o.
    if (cPercent < 0)
        return "st(0,abs(val-" + N(m) + "));st(1,trunc((ld(0)*" + N(M + c) + "+127)/255));clip(if(gt(" + N(m) +
               ",val)," + N(m + o) + "-ld(1)," + N(m + o) + "+ld(1)),0,255)";
    // With contrast at 0 or above, brightness moves the input pivot instead: level m - o maps to
    // m, and distances from the pivot are stretched by 255 / k.
    const int64_t p = m - o;
    // Contrast 100 would make k zero, so it becomes a step at the pivot instead of a division.
    if (c >= M) return "if(gt(" + N(p) + ",val),0,255)";
    // Half the divisor is added for rounding. Contrast 30 gives c = 76, k = 179 and an added 89.
    // Contrast 0 gives k = 255, which leaves distances as they are, so only the shift by o
    // remains.
    const int64_t k = M - c;
    return "st(0,abs(val-" + N(p) + "));st(1,trunc((ld(0)*255+" + N(k / 2) + ")/" + N(k) + "));clip(if(gt(" + N(p) +
           ",val)," + N(m) + "-ld(1)," + N(m) + "+ld(1)),0,255)";
}

TEST(BrightnessContrast, AgainstLutrgbOfTheTablesAtImageMagicksMeans) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("identify"), "no ImageMagick on the PATH");
    struct Case {
        int32_t brightness, contrast;
    };
    const Case cases[] = {{10, 0}, {0, -100}, {0, -50}, {0, 50}, {0, 100}, {-20, 30}, {15, -40}};
    struct Fx {
        const char* name;
        Size2 size;
    };
    for (const Fx& fx : {Fx{"testsrc2_161x121.png", {161, 121}}, Fx{"mandelbrot_160x120.png", {160, 120}}}) {
        const std::string path = TestDataPath(std::string("/effects/") + fx.name);
        // The fx means are fractions of full scale. Fifteen digits keep them exact enough to be
        // floored to a level below.
        const ToolRun means = RunCommand("identify -precision 15 -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' " +
                                         ShellQuoted(path));
        ASSERT_EQ(means.status, 0);
        double mean[3] = {};
        ASSERT_EQ(std::sscanf(means.out.c_str(), "%lf %lf %lf", &mean[0], &mean[1], &mean[2]), 3) << means.out;
        const auto argb = Fixture(fx.name);
        // Zero for both settings has to return the frame byte for byte, alpha included.
        EXPECT_EQ(Render(kBrightnessEffectType, Params(0, 0), fx.size, argb), argb) << fx.name;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << fx.name << " brightness " << c.brightness << " contrast " << c.contrast);
            std::string lut = "lutrgb";
            for (int k = 0; k < 3; ++k) {
                // The small addition stops a mean that is exactly a whole level from printing
                // slightly low and flooring to the level beneath. It can't lift a true fraction:
                // with about 19,000 pixels, channel means differ in steps of roughly 0.00005.
                const int64_t m = static_cast<int64_t>(std::floor(mean[k] * 255.0 + 1e-7));
                lut += std::string(k == 0 ? "=r=" : k == 1 ? ":g=" : ":b=") +
                       Esc(TableExpression(c.brightness, c.contrast, m));
            }
            EXPECT_EQ(Render(kBrightnessEffectType, Params(c.brightness, c.contrast), fx.size, argb),
                      Ffmpeg(argb, fx.size, lut));
        }
        // Brightness 10 is 25 added.
        EXPECT_EQ(Render(kBrightnessEffectType, Params(10, 0), fx.size, argb),
                  Ffmpeg(argb, fx.size, "lutrgb=r=" + Esc("clip(val+25,0,255)") + ":g=" + Esc("clip(val+25,0,255)") +
                                            ":b=" + Esc("clip(val+25,0,255)")));
    }
}

TEST(BrightnessContrast, SixteenBitsInTheirOwnRange) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const Size2 s{161, 121};
    const auto rgb555 = Fixture("testsrc2_161x121.png", "rgb555be");
    // Brightness 10 of 31 is 3 added.
    const std::string e = Esc("clip(val+3,0,31)");
    // ffmpeg works here on 5-bit levels held in 8-bit components, which is why the expression
    // clips at 31. The result is packed again before the comparison.
    const auto want = filter_test::Pack555(
        Ffmpeg(filter_test::Spread555(rgb555), s, "lutrgb=r=" + e + ":g=" + e + ":b=" + e), rgb555);
    EXPECT_EQ(Render(kBrightnessEffectType, Params(10, 0), s, rgb555, 16, 16), want);
    // Contrast 100: 0 below each channel's mean, 31 at or above it.
    const auto got = Render(kBrightnessEffectType, Params(0, 100), s, rgb555, 16, 16);
    for (size_t i = 0; i < got.size(); i += 2) {
        const uint16_t v = LoadBE16(&got[i]);
        // Each 5-bit field is tested on its own, since the three channels have separate means. Bit
        // 15 is left out of the check.
        for (int shift : {10, 5, 0}) ASSERT_TRUE(((v >> shift) & 31) == 0 || ((v >> shift) & 31) == 31) << i;
    }
}

// A 1920 x 1080 frame: one colour, unchanged under any contrast short of 100 (which puts what is at the
// mean at the top); then exactly 65,536 pixels of one red
// level and the rest of another, which 16-bit counters would count as none.
TEST(BrightnessContrast, WholeFramesOfOneLevelAreCountedRight) {
    const Size2 s{1920, 1080};
    std::vector<uint8_t> flat;
    flat.reserve(s.w * s.h * 4);
    // Alpha 0x80, then red 90, green 160 and blue 16. Each channel's mean equals its only level,
    // so the distance to be scaled is 0.
    for (int i = 0; i < s.w * s.h; ++i) flat.insert(flat.end(), {0x80, 0x5A, 0xA0, 0x10});
    for (int32_t contrast : {-100, -30, 40, 99}) {
        EXPECT_EQ(Render(kBrightnessEffectType, Params(0, contrast), s, flat), flat) << contrast;
    }
    const auto top = Render(kBrightnessEffectType, Params(0, 100), s, flat);
    EXPECT_EQ(std::vector<uint8_t>(top.begin(), top.begin() + 4), (std::vector<uint8_t>{0x80, 255, 255, 255}));
    // Red 200 in the first 65,536 pixels, 10 elsewhere: the mean is 16, so contrast 100 makes the 10s 0.
    std::vector<uint8_t> two(flat);
    // The red mean is (65,536 * 200 + 2,008,064 * 10) / 2,073,600, about 16.005. If the 65,536
    // were counted as 0 the mean would be 10, and the 10s would reach the step and turn 255.
    for (int i = 0; i < s.w * s.h; ++i) two[i * 4 + 1] = i < 65536 ? 200 : 10;
    const auto got = Render(kBrightnessEffectType, Params(0, 100), s, two);
    EXPECT_EQ(got[1], 255);
    EXPECT_EQ(got[65536 * 4 + 1], 0);
    EXPECT_EQ(got[0], 0x80);  // alpha passes
}

TEST(BrightnessContrast, MissingAtomsKeepThePreviousValuesAndOtherDepthsAreRefused) {
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kBrightnessEffectType, &ci), kErrNone);
    auto* g = static_cast<BrightnessGlobals*>(GetComponentInstanceStorage(ci));
    const Rect r{0, 0, 2, 4};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
    CodecDecompressParams p{};
    CodecCapabilities caps{};
    // A nonzero starting value, so that the 0 expected after setup proves that the call wrote the
    // field.
    caps.wantedPixelSize = 24;
    p.dstPixMap = **GetGWorldPixMap(world);
    p.dstRect = r;
    p.capabilities = &caps;
    ASSERT_EQ(ImageCodecEffectSetup(ci, &p), kErrNone);
    EXPECT_EQ(g->wantedPixelSize, 16);
    EXPECT_EQ(caps.wantedPixelSize, 0);
    EffectFrameRecord frame{};
    frame.recordSize = kVYEffectFrameRecordBytes;
    frame.virtualDuration = 600;
    frame.frameNumber = 1;
    p.conditionFlags = kVYEffectDestinationConditions;
    Description both = Params(20, -30);
    // The data pointer leads into the description's handle, so the description has to outlive the
    // calls that read it.
    p.data = *both.c;
    p.bufferSize = static_cast<int32_t>(GetHandleSize(both.c));
    ASSERT_EQ(ImageCodecEffectBegin(ci, &p, &frame), kErrNone);
    EXPECT_TRUE(p.needUpdateOnSourceChange);
    EXPECT_FALSE(p.needUpdateOnTimeChange);
    EXPECT_EQ(g->brightness, 20);
    EXPECT_EQ(g->contrast, -30);
    // A new frame whose description lacks 'cntr': neither value changes.
    Description brightnessOnly(kBrightnessEffectType, 0);
    // Brightness 50 is present and well formed, yet 20 has to survive: one absent atom holds back
    // both values.
    brightnessOnly.Long(kBrightnessAtom, 50);
    p.data = *brightnessOnly.c;
    p.bufferSize = static_cast<int32_t>(GetHandleSize(brightnessOnly.c));
    // With no condition flagged, the changed frame number alone marks this as a new frame.
    p.conditionFlags = 0;
    frame.frameNumber = 2;
    EXPECT_EQ(ImageCodecEffectBegin(ci, &p, &frame), kErrNone);
    EXPECT_EQ(g->brightness, 20);
    EXPECT_EQ(g->contrast, -30);
    GWorldPtr w8 = nullptr;
    ASSERT_EQ(NewGWorld(&w8, 8, &r, nullptr, nullptr, 0), kErrNone);
    p.dstPixMap = **GetGWorldPixMap(w8);
    p.conditionFlags = kVYEffectDestinationConditions;
    EXPECT_EQ(ImageCodecEffectBegin(ci, &p, &frame), -1);
    // Rendering after the refused begin still reports success.
    EXPECT_EQ(ImageCodecEffectRenderFrame(ci, &frame), kErrNone);
    Fixed speed = 0;
    EXPECT_EQ(ImageCodecEffectGetSpeed(ci, nullptr, &speed), kErrNone);
    // The speed is a 16.16 fixed-point number, so this is 30.0.
    EXPECT_EQ(speed, 30 << 16);
    EXPECT_EQ(CallComponentVersion(ci), static_cast<VYStatus>(kBrightnessEffectVersion));
    DisposeGWorld(w8);
    DisposeGWorld(world);
    CloseComponent(ci);
}

}  // namespace
