// The film noise: its colour modes through a sequence against ffmpeg's colorchannelmixer with the same
// matrices, then its noise passes run directly from a fixed host seed, over many frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/filmnoise/filmnoise_effect.h"
#include "host/core/fixmath.h"
#include "host/graphics/color_lookup.h"
#include "tests/effects/components/filters/filter_fixture.h"
#include "tests/support/requirements.h"

namespace {

using filter_test::Description;
using filter_test::Ffmpeg;
using filter_test::Fixture;
using filter_test::MaxDifference;
using filter_test::Render;
using filter_test::Size2;

// Checks the film noise in two ways: whole renders through a decompression sequence for the colour
// modes, and direct calls of the drawing code for dust, hairs and scratches. The colour tests turn
// the effect's own matrix into a filter string and allow one step of difference. The noise tests
// set the random seed first, then let a Film draw frame after frame with one settings record,
// which carries the scratches from each frame to the next. Statistical bounds and counters guard
// against a pass that paints nothing.
class Registered : public ::testing::Environment {
  public:
    // A fatal failure here keeps googletest from running the tests at all, so none of them meets
    // an uninitialised library.
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
// Made during static initialisation, before the tests run. googletest takes ownership of the
// object, so it must not be deleted here; the variable exists only for the call's side effect.
[[maybe_unused]] ::testing::Environment* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

// All three densities are zero, so the output depends on the colour mode alone and can be compared
// byte for byte.
Description Quiet(int32_t mode) {
    Description d(kFilmNoiseEffectType, 1);
    d.Long(FourCC("fade"), static_cast<uint32_t>(mode));
    d.Long(FourCC("dden"), 0);
    d.Long(FourCC("hden"), 0);
    d.Long(FourCC("sden"), 0);
    return d;
}

// Rows are output channels and columns are input channels, so m[0][1] becomes "rg=", the share of
// green in the new red. Alpha is not named, which leaves it to the filter's default of passing
// through.
std::string Mixer(const double m[3][3]) {
    std::string s = "colorchannelmixer=";
    const char* names[3] = {"r", "g", "b"};
    // The colon is left out only for the first entry, where i + j is 0.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s += std::string(i + j ? ":" : "") + names[i] + names[j] + "=" + std::to_string(m[i][j]);
    return s;
}

TEST(FilmNoise, ColourModesAgainstColorChannelMixer) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const char* name : {"alpha_161x121.png", "mandelbrot_160x120.png"}) {
        // Fixture returns bare bytes without dimensions, so the size has to be derived from the
        // name and must match the picture.
        const Size2 s = std::string(name).find("161") != std::string::npos ? Size2{161, 121} : Size2{160, 120};
        const auto argb = Fixture(name);
        EXPECT_EQ(Render(kFilmNoiseEffectType, Quiet(1), s, argb), argb) << name;
        EXPECT_EQ(Render(kFilmNoiseEffectType, Quiet(9), s, argb), argb) << name << ": modes outside 1-5 copy";
        for (int32_t mode : {2, 3, 4, 5}) {
            SCOPED_TRACE(testing::Message() << name << " mode " << mode);
            // The expected matrix is built from the values the effect itself computes. This checks
            // how they are applied to pixels, not the values themselves.
            FilmNoiseSettings set{};
            FilmNoiseSet(&set, 0, 0, 0, 0, 0, 0, 0, mode);
            // The 16.16 luma weights for red, green and blue, about 0.299, 0.587 and 0.114. They
            // add up to 65529 of 65536, just under one.
            const double luma[3] = {0x4C85 / 65536.0, 0x962B / 65536.0, 0x1D49 / 65536.0};
            double m[3][3];
            if (mode == 3 || mode == 2) {
                // Each factor is the sum of one row of the matrix used by modes 4 and 5, scaled by
                // 1.2, 0.95 or 0.75. Mode 2 is thus a tinted grey, while mode 3 uses the same luma
                // row for all three outputs.
                const Fixed* k = set.matrix;
                const double factor[3] = {FixMul(FixRatio(12, 10), k[3] + k[0] + k[4]) / 65536.0,
                                          FixMul(FixRatio(95, 100), k[4] + k[1] + k[2]) / 65536.0,
                                          FixMul(0xC000, k[5] + k[3] + k[1]) / 65536.0};
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) m[i][j] = luma[j] * (mode == 3 ? 1.0 : factor[i]);
            } else {
                // Six stored values fill nine cells: entries 1, 3 and 4 each appear in two rows.
                const int rows[3][3] = {{0, 3, 4}, {1, 2, 4}, {1, 3, 5}};
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) m[i][j] = set.matrix[rows[i][j]] / 65536.0;
            }
            const auto got = Render(kFilmNoiseEffectType, Quiet(mode), s, argb);
            const auto want = Ffmpeg(argb, s, Mixer(m));
            EXPECT_LE(MaxDifference(got, want), 1);
            for (size_t i = 0; i < got.size(); i += 4) ASSERT_EQ(got[i], argb[i]) << "alpha kept";
        }
    }
    // 16 bits: mode 1 copies, mode 3 is grey with the top bit cleared.
    const Size2 s{161, 121};
    std::vector<uint8_t> rgb555 = Fixture("testsrc2_161x121.png", "rgb555be");
    // The step of 4 bytes sets the top bit of every second pixel, in its first byte because pixels
    // are big-endian. Mode 1 has to keep that bit and mode 3 has to clear it.
    for (size_t i = 0; i < rgb555.size(); i += 4) rgb555[i] |= 0x80;
    EXPECT_EQ(Render(kFilmNoiseEffectType, Quiet(1), s, rgb555, 16, 16), rgb555);
    const auto grey = Render(kFilmNoiseEffectType, Quiet(3), s, rgb555, 16, 16);
    for (size_t i = 0; i < grey.size(); i += 2) {
        const uint16_t v = LoadBE16(&grey[i]);
        ASSERT_EQ(v & 0x8000, 0);
        ASSERT_TRUE(((v >> 10) & 31) == ((v >> 5) & 31) && ((v >> 5) & 31) == (v & 31)) << i;
    }
}

// A flat picture of grey 128 (alpha 0x80) run through the passes directly.
struct Film {
    Size2 s;
    std::vector<uint8_t> source, out;
    // Kept between frames, since the scratches live on in it.
    FilmNoiseSettings set{};
    Film(Size2 size, int32_t dden, int32_t dsiz, int32_t sden, int32_t sdur, int32_t swid, int32_t hlen, int32_t hden)
        : s(size) {
        for (int i = 0; i < s.w * s.h; ++i) source.insert(source.end(), {0x80, 128, 128, 128});
        // Mode 1 copies the colours, so any difference from the source comes from a noise pass.
        FilmNoiseSet(&set, dden, dsiz, sden, sdur, swid, hlen, hden, 1);
    }
    // One frame; true when it differs from the source.
    bool Frame() {
        // Zeroed first, so a pixel the draw does not write also counts as a difference.
        out.assign(source.size(), 0);
        FilmNoiseDraw(&set, 4, source.data(), s.w * 4, out.data(), s.w * 4, s.w, s.h);
        return out != source;
    }
};

TEST(FilmNoise, EachPassPaintsGreyWithinItsRange) {
    struct Case {
        const char* what;
        int32_t dden, hden, sden;
        int low, high;
    };
    // Dust 0-25, hairs 25-245, scratches 235-245 and their edges blended into the 128 around them.
    const Case cases[] = {{"dust", 60, 0, 0, 0, 25}, {"hairs", 0, 60, 0, 25, 245}, {"scratches", 0, 0, 20, 128, 245}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeding again for each case makes its result independent of the cases before it.
        LMSetRandSeed(4242);
        Film f({96, 64}, c.dden, 10, c.sden, 20, 3, 10, c.hden);
        int changed = 0;
        for (int frame = 0; frame < 40; ++frame) {
            f.Frame();
            for (size_t i = 0; i < f.out.size(); i += 4) {
                if (std::equal(f.out.begin() + i, f.out.begin() + i + 4, f.source.begin() + i)) continue;
                ++changed;
                ASSERT_TRUE(f.out[i + 1] == f.out[i + 2] && f.out[i + 2] == f.out[i + 3]) << "not grey at " << i / 4;
                ASSERT_GE(f.out[i + 1], c.low);
                ASSERT_LE(f.out[i + 1], c.high);
            }
        }
        // Without this, a pass that draws nothing would meet the range checks above.
        EXPECT_GT(changed, 0);
    }
}

TEST(FilmNoise, DustAtDensityEightIsRare) {
    LMSetRandSeed(777);
    Film f({32, 24}, 8, 10, 0, 0, 0, 0, 0);
    int dusty = 0;
    const int frames = 2000;
    for (int i = 0; i < frames; ++i) dusty += f.Frame() ? 1 : 0;
    // A frame has dust when its first speck passes the 1-in-42 test.
    const double p = 1.0 / 42, mean = frames * p, sd = std::sqrt(frames * p * (1 - p));
    EXPECT_GE(dusty, mean - 5 * sd);
    EXPECT_LE(dusty, mean + 5 * sd);
}

TEST(FilmNoise, ScratchesLiveMoveAndDieByTheirRules) {
    {
        LMSetRandSeed(99);
        Film f({96, 64}, 0, 0, 1, 20, 3, 0, 0);  // density 1: never
        for (int i = 0; i < 300; ++i) ASSERT_FALSE(f.Frame()) << i;
    }
    LMSetRandSeed(1234);
    const Size2 s{120, 48};
    Film f(s, 0, 0, 24, 20, 3, 0, 0);
    int persisted = 0, died = 0;
    for (int frame = 0; frame < 400; ++frame) {
        // Frame changes the records in place. The whole array is copied, so before[i] is valid
        // even for a record that first counts after this frame.
        FilmNoiseScratch before[kVYFilmNoiseScratches];
        std::copy(std::begin(f.set.scratches), std::end(f.set.scratches), before);
        f.Frame();
        ASSERT_LE(f.set.scratchCount, kVYFilmNoiseScratches);
        for (int i = 0; i < f.set.scratchCount; ++i) {
            const FilmNoiseScratch& was = before[i];
            const FilmNoiseScratch& now = f.set.scratches[i];
            if (was.life >= 1 && now.life >= 1) {
                ++persisted;
                // A free record before it that does not restart ends the frame: it stays as it was.
                if (now.life == was.life) {
                    EXPECT_EQ(now.x, was.x);
                    continue;
                }
                EXPECT_EQ(now.life, was.life - 1);
                // A vertical scratch drifts by up to W / 60, and the mirror across its last column
                // (its start, for a vertical one) doubles that.
                if (now.slantSteps == 0) {
                    // At a width of 120 this allows 2 x 2 = 4 columns.
                    EXPECT_LE(std::abs(now.x - was.x), 2 * (s.w / 60));
                }
            }
            // With 120 columns, a scratch may stay alive only at x from 5 to 115.
            if (now.x > s.w - 5 || now.x < 5) {
                EXPECT_LT(now.life, 1) << "a scratch near a side dies";
                if (was.life >= 1) {
                    ++died;
                    EXPECT_LE(now.rows, was.rows);
                }
            }
            if (was.life >= 1 && now.life < 4) {
                // At most a quarter of the rows may go in one frame: 40 rows may shrink to 30, but
                // 3 rows may not shrink, as 3 / 4 is 0.
                EXPECT_GE(now.rows, was.rows - was.rows / 4);
            }
        }
    }
    // These two make sure the conditional checks in the loop were really reached.
    EXPECT_GT(persisted, 100);
    EXPECT_GT(died, 0);
}

TEST(FilmNoise, ANarrowPictureStartsScratchesAtFiveAndHugeValuesFinish) {
    LMSetRandSeed(5);
    Film narrow({12, 40}, 0, 0, 20, 20, 3, 0, 0);
    for (int frame = 0; frame < 200; ++frame) {
        FilmNoiseScratch before[kVYFilmNoiseScratches];
        std::copy(std::begin(narrow.set.scratches), std::end(narrow.set.scratches), before);
        narrow.Frame();
        for (int i = 0; i < narrow.set.scratchCount; ++i) {
            if (before[i].life >= 1 || narrow.set.scratches[i].grey == 0) continue;
            // Started this frame: its first row lies from column 4 (a slant's first step) to 5 plus its width.
            for (int x = 0; x < 12; ++x) {
                // There is no row term in the index, so this reads the red of row 0 only; 128 is
                // the untouched source.
                const uint8_t v = narrow.out[static_cast<size_t>(x) * 4 + 1];
                if (v != 128) {
                    EXPECT_GE(x, 4);
                    EXPECT_LE(x, 5 + 3);
                }
            }
        }
    }
    // Densities and lengths of 2^31 - 1 are held to their ranges, so a frame finishes.
    LMSetRandSeed(6);
    Film huge({64, 48}, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX);
    EXPECT_EQ(huge.set.dustDensity, kVYFilmNoiseMaxDensity);
    EXPECT_EQ(huge.set.dustSize, kVYFilmNoiseMaxExtent);
    // Returning from this call is itself part of the check.
    huge.Frame();
    EXPECT_LE(huge.set.scratchCount, kVYFilmNoiseScratches);
}

TEST(FilmNoise, RandomRangeSpansZeroToN) {
    LMSetRandSeed(1);
    int seen[11] = {};
    for (int i = 0; i < 20000; ++i) {
        const int32_t v = FilmNoiseRandomRange(10);
        // The bounds are asserted before v is used as an index, so a bad value never reaches seen.
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 10);
        ++seen[v];
    }
    // An even spread gives each value about 2000 hits, so 1000 leaves wide room. The loop stops
    // before 10: that value is allowed, but no frequency is asked of it.
    for (int v = 0; v < 10; ++v) EXPECT_GT(seen[v], 1000) << v;
    EXPECT_EQ(FilmNoiseRandomRange(0), 0);
    EXPECT_EQ(FilmNoiseRandomRange(-5), 0);
}

}  // namespace
