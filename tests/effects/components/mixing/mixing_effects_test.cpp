// The dissolve and the chroma key through the image compression manager, byte for byte against ffmpeg's
// filters on the same frames, their blitters' pixel loops on small hand-made rows, and the protocol
// edges called directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/blitters/blend/blend_blitter.h"
#include "effects/blitters/chroma/chroma_blitter.h"
#include "effects/blitters/mask/mask_blitter.h"
#include "effects/blitters/matte/matte_blitter.h"
#include "effects/components/chromakey/chromakey_effect.h"
#include "effects/components/dissolve/dissolve_effect.h"
#include "effects/components/matte/matte_effect.h"
#include "effects/framework/effect_kit.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/blendblitter_glue.h"
#include "host/interfaces/blitter_glue.h"
#include "host/interfaces/blitter_types.h"
#include "host/interfaces/chromablitter_glue.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/maskblitter_glue.h"
#include "host/interfaces/matteblitter_glue.h"
#include "tests/effects/components/mixing/mixing_fixture.h"
#include "tests/support/bundle_aside.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace mixing_test;

std::string Fixture(const std::string& name, Size2 s) {
    return TestDataPath("/effects/", name + "_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".png");
}

// ffmpeg's ARGB bytes of a filter graph over the given inputs (a raw ARGB input is "raw:PATH").
std::vector<uint8_t> Ffmpeg(const std::vector<std::string>& inputs, const std::string& graph, Size2 s,
                            const std::string& format = "argb") {
    std::string cmd = "ffmpeg -v error";
    for (const std::string& in : inputs) {
        if (in.rfind("raw:", 0) == 0)
            cmd += " -f rawvideo -pix_fmt argb -s " + std::to_string(s.w) + "x" + std::to_string(s.h) + " -i " +
                   ShellQuoted(in.substr(4));
        else
            cmd += " -i " + ShellQuoted(in);
    }
    if (!graph.empty()) cmd += " -filter_complex " + ShellQuoted(graph);
    cmd += " -frames:v 1 -f rawvideo -pix_fmt " + format + " -";
    const ToolRun r = RunCommand(cmd);
    EXPECT_EQ(r.status, 0) << cmd;
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// The number of bytes that differ (printing the first), so a failure names a place and not a buffer.
size_t Differences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int tolerance = 0) {
    if (got.size() != want.size()) return ~size_t{0};
    size_t n = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const int d = int{got[i]} - int{want[i]};
        if (d > tolerance || d < -tolerance) {
            if (n == 0) ADD_FAILURE() << "first difference at byte " << i << ": " << int{got[i]} << " vs " << int{want[i]};
            ++n;
        }
    }
    return n;
}

class MixingEffects : public ::testing::TestWithParam<Size2> {
  protected:
    void SetUp() override {
        VistrelInitialize();
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
        s = GetParam();
        // The sources, decoded once per size.
        static std::map<int, std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> decoded;
        auto& both = decoded[s.w];
        if (both.first.empty()) {
            both.first = Ffmpeg({Fixture("testsrc2", s)}, "", s);
            both.second = Ffmpeg({Fixture("mandelbrot", s)}, "", s);
        }
        a = both.first;
        b = both.second;
        ASSERT_EQ(a.size(), static_cast<size_t>(s.w * s.h * 4));
        ASSERT_EQ(b.size(), a.size());
    }
    Size2 s{};
    std::vector<uint8_t> a, b;
};

TEST_P(MixingEffects, DissolveAtFixedFractionsIsFfmpegsMixOrCopy) {
    struct Case {
        Fixed percentage;
        int value;  // 255 x percentage, truncated
    };
    for (const Case c : {Case{0, 0}, Case{0x4000, 63}, Case{0x8000, 127}, Case{0x10000, 255}}) {
        SCOPED_TRACE(c.value);
        Description d(kDissolveEffectType, 2);
        d.Long(kDissolvePercentAtom, static_cast<uint32_t>(c.percentage));
        const std::vector<uint8_t> got = Render(kDissolveEffectType, d, s, {&a, &b});
        std::vector<uint8_t> want;
        if (c.value == 0 || c.value == 255) {
            want = c.value == 0 ? a : b;  // ffmpeg's decode of each source
        } else {
            const std::string v = std::to_string(c.value);
            want = Ffmpeg({Fixture("testsrc2", s), Fixture("mandelbrot", s)},
                          "[0]format=gbrap[a];[1]format=gbrap[b];[a][b]blend=all_expr='trunc(((255-" + v + ")*A+" +
                              v + "*B)/256)',format=argb",
                          s);
        }
        EXPECT_EQ(Differences(got, want), 0u);
    }
}

// A whole transition drawn by the tool (the default 'pcnt' tween from 0 to 1.0 over the effect's duration,
// evaluated at each frame's time), frame by frame against ffmpeg's xfade fade over the same stills: within
// 2, the first and last frames exact. One step comes from the blend value, 255 times a 16.16 percentage,
// both truncated (at 0.2 the tween gives 0x3333 and the value is 50, not 51), the other from the blitter's
// division by 256 where the fade mixes in floating point; each frame's own mix is checked exactly above.
TEST_P(MixingEffects, WholeDissolveIsFfmpegsFade) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "no vistrel tool built beside the tests");
    constexpr int kFrames = 11;  // progress 0, 0.1, ... 1.0; ffmpeg's fade at 10 frames a second over 1 s
    const ScopedTempDir dir;
    const std::string movie = dir.Join("dissolve.mov");
    const ToolRun tool = RunVistrel("effect dslv --source " + ShellQuoted(Fixture("testsrc2", s)) + " --source " +
                                    ShellQuoted(Fixture("mandelbrot", s)) + " --frames " +
                                    std::to_string(kFrames) + " --movie " + ShellQuoted(movie));
    ASSERT_EQ(tool.status, 0) << tool.out;
    const std::string frames = std::to_string(kFrames);
    const ToolRun ours = RunCommand("ffmpeg -v error -i " + ShellQuoted(movie) + " -frames:v " + frames +
                                    " -f rawvideo -pix_fmt argb -");
    const ToolRun fade = RunCommand(
        "ffmpeg -v error -loop 1 -framerate 10 -t 2 -i " + ShellQuoted(Fixture("testsrc2", s)) +
        " -loop 1 -framerate 10 -t 2 -i " + ShellQuoted(Fixture("mandelbrot", s)) +
        " -filter_complex '[0]format=gbrap[a];[1]format=gbrap[b];[a][b]xfade=transition=fade:duration=1:offset=0,"
        "format=argb' -frames:v " +
        frames + " -f rawvideo -pix_fmt argb -");
    ASSERT_EQ(ours.status, 0);
    ASSERT_EQ(fade.status, 0);
    const size_t bytes = a.size();
    ASSERT_EQ(ours.out.size(), bytes * kFrames);
    ASSERT_EQ(fade.out.size(), bytes * kFrames);
    int worst = 0;
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE(testing::Message() << "frame " << k);
        const std::vector<uint8_t> got(ours.out.begin() + static_cast<ptrdiff_t>(bytes * k),
                                       ours.out.begin() + static_cast<ptrdiff_t>(bytes * (k + 1)));
        const std::vector<uint8_t> want(fade.out.begin() + static_cast<ptrdiff_t>(bytes * k),
                                        fade.out.begin() + static_cast<ptrdiff_t>(bytes * (k + 1)));
        EXPECT_EQ(Differences(got, want, k == 0 || k == kFrames - 1 ? 0 : 2), 0u);
        if (k == 0) {
            EXPECT_EQ(Differences(got, a), 0u);
        }
        if (k == kFrames - 1) {
            EXPECT_EQ(Differences(got, b), 0u);
        }
        for (size_t i = 0; i < bytes; ++i) worst = std::max(worst, std::abs(int{got[i]} - int{want[i]}));
    }
    RecordProperty("worst_difference", worst);
}

// A 32-bit ARGB pixel as the 16-bit destination holds it: five bits a channel, truncated, top bit 0
// (the host's conversion of a 32-bit source into a 16-bit destination's format).
uint16_t To555(const uint8_t* p) {
    return static_cast<uint16_t>((p[1] >> 3) << 10 | (p[2] >> 3) << 5 | (p[3] >> 3));
}
uint16_t Pixel16(const std::vector<uint8_t>& world, size_t i) {
    return static_cast<uint16_t>(world[i * 2] << 8 | world[i * 2 + 1]);
}

// Through a sequence into a 16-bit world (the sources converted to its format): the dissolve's ends copy
// A or B exactly; between, every channel is within one step of the mix of the converted sources
// drawn with the weight the host's noise matrix gives each pixel (row by row, column cyclic over 64). The
// chroma key replaces exactly the pixels whose converted colour is the key.
TEST_P(MixingEffects, SixteenBitDissolveAndChromaKeyThroughASequence) {
    const size_t n = static_cast<size_t>(s.w) * s.h;
    Handle table = nullptr;
    ASSERT_EQ(UpdateRemapTable(nullptr, nullptr, &table, kRemapTableNoise, nullptr), kErrNone);
    ASSERT_GE(GetHandleSize(table), static_cast<Size>(kRemapTableHeaderSize + 4096));
    const std::vector<int8_t> noise(reinterpret_cast<const int8_t*>(*table + kRemapTableHeaderSize),
                                    reinterpret_cast<const int8_t*>(*table + kRemapTableHeaderSize) + 4096);
    DisposeRemapTable(table);
    for (const Fixed percentage : {Fixed{0}, Fixed{0x10000}, Fixed{0x4000}, Fixed{0x8000}}) {
        SCOPED_TRACE(percentage);
        Description d(kDissolveEffectType, 2);
        d.Long(kDissolvePercentAtom, static_cast<uint32_t>(percentage));
        const std::vector<uint8_t> got = Render(kDissolveEffectType, d, s, {&a, &b}, 16, nullptr, true);
        ASSERT_EQ(got.size(), n * 2);
        const int v = static_cast<int>(FixMul(0x00FF0000, percentage) >> 16);
        size_t wrong = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint16_t pa = To555(&a[i * 4]), pb = To555(&b[i * 4]), out = Pixel16(got, i);
            if (v == 0 || v == 255) {
                wrong += out != (v == 0 ? pa : pb);
                continue;
            }
            const size_t x = i % static_cast<size_t>(s.w), y = i / static_cast<size_t>(s.w);
            const int w = std::clamp(v + (noise[(y % 64) * 64 + x % 64] >> 2), 0, 255);
            for (int shift : {10, 5, 0}) {
                const double mix = ((pa >> shift & 31) * (255.0 - w) + (pb >> shift & 31) * w) / 255.0;
                wrong += std::fabs((out >> shift & 31) - mix) >= 1.0;
            }
            wrong += (out & 0x8000) != 0;
        }
        EXPECT_EQ(wrong, 0u);
    }
    // A: pure green at every third pixel, elsewhere red and blue ramps whose green stays 0.
    std::vector<uint8_t> keyed(a.size());
    for (size_t i = 0; i < n; ++i) {
        const bool key = i % 3 == 0;
        keyed[i * 4] = 0xFF;
        keyed[i * 4 + 1] = key ? 0 : static_cast<uint8_t>(i * 7);
        keyed[i * 4 + 2] = key ? 0xFF : 0;
        keyed[i * 4 + 3] = key ? 0 : static_cast<uint8_t>(i * 3);
    }
    Description d(kChromaKeyEffectType, 2);
    d.Color(kChromaKeyColorAtom, 0, 0xFFFF, 0);
    const std::vector<uint8_t> got = Render(kChromaKeyEffectType, d, s, {&keyed, &b}, 16, nullptr, true);
    ASSERT_EQ(got.size(), n * 2);
    size_t wrong = 0;
    for (size_t i = 0; i < n; ++i)
        wrong += Pixel16(got, i) != (i % 3 == 0 ? To555(&b[i * 4]) : To555(&keyed[i * 4]));
    EXPECT_EQ(wrong, 0u);
}

TEST_P(MixingEffects, DissolveWithOneSourceDrawsItAlone) {
    Description d(kDissolveEffectType, 1);
    d.Long(kDissolvePercentAtom, 0x8000);
    EXPECT_EQ(Differences(Render(kDissolveEffectType, d, s, {&a}), a), 0u);
}

TEST_P(MixingEffects, ChromaKeyIsFfmpegsColorkeyOverlaidOnTheSecondSource) {
    // A: a red-blue gradient far from green, with pure green at every third pixel.
    std::vector<uint8_t> keyed(a.size());
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            uint8_t* p = keyed.data() + (static_cast<size_t>(y) * s.w + x) * 4;
            const bool key = (x + y) % 3 == 0;
            p[0] = 0xFF;
            p[1] = key ? 0 : static_cast<uint8_t>(x * 255 / s.w);
            p[2] = key ? 0xFF : 0;
            p[3] = key ? 0 : static_cast<uint8_t>(y * 255 / s.h);
        }
    }
    const std::string path = ::testing::TempDir() + "chroma_a_" + std::to_string(s.w) + ".argb";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(keyed.data(), 1, keyed.size(), f);
    std::fclose(f);
    Description d(kChromaKeyEffectType, 2);
    d.Color(kChromaKeyColorAtom, 0, 0xFFFF, 0);
    const std::vector<uint8_t> got = Render(kChromaKeyEffectType, d, s, {&keyed, &b});
    const std::vector<uint8_t> want =
        Ffmpeg({"raw:" + path, Fixture("mandelbrot", s)},
               "[0]format=rgba,colorkey=color=0x00FF00:similarity=0.01:blend=0[k];[1]format=rgba[b];"
               "[b][k]overlay=format=rgb,format=argb",
               s);
    std::remove(path.c_str());
    EXPECT_EQ(Differences(got, want), 0u);
}

// The travelling matte: mode 2 weighs B by the matte, mode 1 by its inverse, any other a threshold swept
// by 'pcnt' (here 0.5, so matte values up to 127 take B), against ffmpeg's maskedmerge of the same frames.
// The mixes are within 2: the blitter's ((255 - u) a + u b) >> 8 scales by 255/256 and truncates where
// maskedmerge rounds a + (b - a) u / 256 (a = b = 255 gives 254 against 255; the two losses add up).
TEST_P(MixingEffects, TravellingMatteIsFfmpegsMaskedMerge) {
    const std::vector<uint8_t> m = Ffmpeg({Fixture("alpha", s)}, "", s, "gray");
    ASSERT_EQ(m.size(), static_cast<size_t>(s.w * s.h));
    const std::string merge = "[0]format=gbrap[a];[1]format=gbrap[b];[2]format=gray,";
    struct Case {
        const char* what;
        int dataChildren;  // of 'type'; -1: no 'type' atom
        int tolerance;
        std::string mask;  // the filters on the matte before maskedmerge
    };
    const Case cases[] = {
        {"mode 2", 2, 2, "null"},
        {"mode 1 (no type)", -1, 2, "negate"},
        {"threshold at 127", 3, 0, "lut=c0='if(lte(val,127),255,0)'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Description d(kTravMatteEffectType, 3);
        if (c.dataChildren >= 0) {
            VYAtom t = 0;
            VYInsertChild(d.c, 0, kMatteTypeAtom, 1, 0, 0, nullptr, &t);
            for (int i = 0; i < c.dataChildren; ++i) VYInsertChild(d.c, t, FourCC("data"), i + 1, 0, 0, nullptr, nullptr);
        }
        d.Long(kMattePercentAtom, 0x8000);
        const std::vector<uint8_t> got = Render(kTravMatteEffectType, d, s, {&a, &b, &m});
        const std::vector<uint8_t> want =
            Ffmpeg({Fixture("testsrc2", s), Fixture("mandelbrot", s), Fixture("alpha", s)},
                   merge + c.mask + ",format=gbrap[m];[a][b][m]maskedmerge,format=argb", s);
        EXPECT_EQ(Differences(got, want, c.tolerance), 0u);
    }
    // Mode 2 without its third source: the blitter draws nothing (the world stays white).
    Description d(kTravMatteEffectType, 2);
    VYAtom t = 0;
    VYInsertChild(d.c, 0, kMatteTypeAtom, 1, 0, 0, nullptr, &t);
    for (int i = 0; i < 2; ++i) VYInsertChild(d.c, t, FourCC("data"), i + 1, 0, 0, nullptr, nullptr);
    const std::vector<uint8_t> got = Render(kTravMatteEffectType, d, s, {&a, &b});
    EXPECT_EQ(std::count(got.begin(), got.end(), 0xFF), static_cast<std::ptrdiff_t>(got.size()));
}

// The matte transition without a picture sweeps over the blitter's ramp: at 0.5 (offset 127) the rows
// whose ramp value is 127 or less show B, the others A (with alpha 0xFF).
TEST_P(MixingEffects, MatteWithoutPictureSweepsTheRamp) {
    Description d(kMatteEffectType, 2);
    d.Long(kMattePercentAtom, 0x8000);
    const std::vector<uint8_t> got = Render(kMatteEffectType, d, s, {&a, &b});
    for (int y = 0; y < s.h; ++y) {
        const int ramp = (s.h - y) * 255 / s.h;
        const std::vector<uint8_t>& from = ramp <= 127 ? b : a;
        for (int x = 0; x < s.w; ++x) {
            const size_t at = (static_cast<size_t>(y) * s.w + x) * 4;
            ASSERT_EQ(got[at], 0xFF);
            ASSERT_EQ(std::memcmp(&got[at + 1], &from[at + 1], 3), 0) << y << " " << x;
        }
    }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

// An ImageMagick PICT drawn into the grey world: the matte holds the grey table's index of ImageMagick's
// grey level (index 0 white), so at offset o the second source shows where 255 - grey <= o. A picture cut
// short draws what it holds and nothing is read past it.
TEST_P(MixingEffects, MattePictureIsImageMagicksGreyLevels) {
    const std::string stem = TestDataPath("/effects/", "matte_" + std::to_string(s.w) + "x" + std::to_string(s.h));
    const std::vector<uint8_t> picture = ReadFile(stem + ".pic");
    const std::vector<uint8_t> grey = ReadFile(stem + ".gray");
    ASSERT_GT(picture.size(), 512u);
    ASSERT_EQ(grey.size(), static_cast<size_t>(s.w * s.h));
    for (Fixed percentage : {0x4000, 0xC000}) {
        const int offset = FixMul(0x00FF0000, percentage) >> 16;
        Description d(kMatteEffectType, 2);
        d.Long(kMattePercentAtom, static_cast<uint32_t>(percentage));
        VYInsertChild(d.c, 0, kMattePictureAtom, 1, 0, static_cast<int32_t>(picture.size()), picture.data(), nullptr);
        const std::vector<uint8_t> got = Render(kMatteEffectType, d, s, {&a, &b});
        size_t wrong = 0;
        for (size_t i = 0; i < grey.size(); ++i) {
            const std::vector<uint8_t>& from = 255 - grey[i] <= offset ? b : a;
            if (got[i * 4] != 0xFF || std::memcmp(&got[i * 4 + 1], &from[i * 4 + 1], 3) != 0) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << offset;
    }
    Description cut(kMatteEffectType, 2);
    VYInsertChild(cut.c, 0, kMattePictureAtom, 1, 0, static_cast<int32_t>(picture.size() / 3), picture.data(), nullptr);
    Render(kMatteEffectType, cut, s, {&a, &b});
}

INSTANTIATE_TEST_SUITE_P(Sizes, MixingEffects, ::testing::Values(Size2{160, 120}, Size2{161, 121}),
                         [](const auto& info) { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

// --- The pixel loops on hand-made rows ----------------------------------------------------------------

TEST(BlendLoops, ThirtyTwoBitMixesEveryByteAndCopiesAtTheEnds) {
    struct Case {
        int value;
        uint32_t a, b, want;
    };
    const Case cases[] = {
        {128, 0x00000000, 0xFFFFFFFF, 0x7F7F7F7F},
        {0, 0x12345678, 0xFFFFFFFF, 0x12345678},
        {255, 0x12345678, 0x00FF00FF, 0x00FF00FF},
        {1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFEFEFEFE},
    };
    for (const Case& c : cases) {
        for (int width : {1, 3}) {  // odd widths and one-pixel rows
            std::vector<uint8_t> a(static_cast<size_t>(width) * 4 * 2), b(a.size()), d(a.size(), 0xEE);
            for (size_t i = 0; i < a.size(); i += 4) {
                StoreBE32(&a[i], c.a);
                StoreBE32(&b[i], c.b);
            }
            const BlendJob job{a.data(), b.data(), width * 4, width * 4, d.data(), width * 4, width, 2, c.value,
                               nullptr};
            BlendDraw32(job);
            for (size_t i = 0; i < d.size(); i += 4) EXPECT_EQ(LoadBE32(&d[i]), c.want) << c.value << " " << width;
        }
    }
}

// The 16-bit mix against a model written from the rule: the weight is the value moved by the matrix entry
// of the row and column, and each 5-bit channel is mixed by it.
TEST(BlendLoops, SixteenBitDitherFollowsTheMatrixRowByRowWithinOneStep) {
    std::vector<int8_t> matrix(64 * 64);
    for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<int8_t>((i * 37) % 49) - 24;
    const int width = 67, height = 66;  // beyond a matrix row and column, odd
    std::vector<uint8_t> a(static_cast<size_t>(width) * height * 2), b(a.size()), d(a.size());
    for (size_t i = 0; i < a.size(); i += 2) {
        StoreBE16(&a[i], static_cast<uint16_t>(0x8000 | (i * 7919) % 0x7FFF));
        StoreBE16(&b[i], static_cast<uint16_t>((i * 104729) % 0x7FFF));
    }
    for (int v : {0, 100, 255}) {
        const BlendJob job{a.data(), b.data(), width * 2, width * 2, d.data(), width * 2, width, height, v,
                           matrix.data()};
        BlendDraw16(job);
        int worst = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t at = (static_cast<size_t>(y) * width + x) * 2;
                const uint16_t pa = LoadBE16(&a[at]), pb = LoadBE16(&b[at]), got = LoadBE16(&d[at]);
                if (v == 0 || v == 255) {
                    ASSERT_EQ(got, v == 0 ? pa : pb);
                    continue;
                }
                ASSERT_EQ(got & 0x8000, 0);
                const int w = std::clamp(v + (matrix[(y % 64) * 64 + x % 64] >> 2), 0, 255);
                for (int shift = 0; shift <= 10; shift += 5) {
                    const int ca = (pa >> shift) & 31, cb = (pb >> shift) & 31, cg = (got >> shift) & 31;
                    const double model = ((255.0 - w) * ca + w * cb) / 255.0;
                    worst = std::max(worst, static_cast<int>(std::abs(cg - model) + 0.999));
                }
            }
        }
        EXPECT_LE(worst, 1) << v;
    }
}

TEST(ChromaLoops, KeysAtSixteenAndThirtyTwoBits) {
    uint32_t value = 0, mask = 0;
    ChromaKeyOf(16, 0, 0xFFFF, 0, &value, &mask);
    EXPECT_EQ(value, 0x03E003E0u);
    ChromaKeyOf(32, 0, 0xFFFF, 0, &value, &mask);
    EXPECT_EQ(value, 0x0000FF00u);
    EXPECT_EQ(mask, 0x00FFFFFFu);
    ChromaKeyOf(8, 0xFFFF, 0xFFFF, 0xFFFF, &value, &mask);
    EXPECT_EQ(value, 0u);
    // 32 bits: A 0xFF00FF00 is the key whatever its alpha; 0x0000FF01 is not.
    for (int width : {1, 3}) {
        std::vector<uint32_t> av = {0xFF00FF00, 0x0000FF01, 0x0000FF00};
        std::vector<uint8_t> a(width * 4), b(width * 4), d(width * 4);
        for (int x = 0; x < width; ++x) {
            StoreBE32(&a[x * 4], av[x]);
            StoreBE32(&b[x * 4], 0x11223344);
        }
        ChromaDraw32({a.data(), b.data(), width * 4, width * 4, d.data(), width * 4, width, 1, 0x0000FF00, 0x00FFFFFF});
        EXPECT_EQ(LoadBE32(&d[0]), 0x11223344u);
        if (width == 3) {
            EXPECT_EQ(LoadBE32(&d[4]), 0x0000FF01u);
            EXPECT_EQ(LoadBE32(&d[8]), 0x11223344u);
        }
    }
    // 16 bits: all sixteen bits compared, the odd last pixel keyed too.
    const uint16_t av16[3] = {0x03E0, 0x83E0, 0x03E0};
    uint8_t a16[6], b16[6], d16[6];
    for (int x = 0; x < 3; ++x) {
        StoreBE16(a16 + 2 * x, av16[x]);
        StoreBE16(b16 + 2 * x, 0x1234);
    }
    ChromaDraw16({a16, b16, 6, 6, d16, 6, 3, 1, 0x03E003E0, 0});
    EXPECT_EQ(LoadBE16(d16), 0x1234);
    EXPECT_EQ(LoadBE16(d16 + 2), 0x83E0);
    EXPECT_EQ(LoadBE16(d16 + 4), 0x1234);
}

TEST(MatteLoops, WeightTable) {
    uint8_t w[256];
    MatteWeights(128, 0, w);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(w[i], i <= 128 ? 255 : 0) << i;
    uint8_t hard[256];
    for (int16_t fuzz : {-1, -2, -256, -32768}) {  // below 0: a hard edge, no division by zero
        MatteWeights(128, fuzz, hard);
        EXPECT_EQ(std::memcmp(w, hard, 256), 0) << fuzz;
    }
    MatteWeights(kMatteOffsetDirect, 0, w);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[200], 200);
    MatteWeights(kMatteOffsetInverted, 0, w);
    EXPECT_EQ(w[0], 255);
    EXPECT_EQ(w[200], 55);
    // A soft edge falls from 255 to 0 around the offset without rising.
    MatteWeights(128, 40, w);
    EXPECT_EQ(w[0], 255);
    EXPECT_EQ(w[255], 0);
    for (int i = 1; i < 256; ++i) ASSERT_LE(w[i], w[i - 1]) << i;
    EXPECT_GT(w[128], 0);
    EXPECT_LT(w[128], 255);
}

TEST(MatteLoops, SixteenAndThirtyTwoBitMixes) {
    uint8_t weights[256];
    for (int i = 0; i < 256; ++i) weights[i] = static_cast<uint8_t>(i);
    const uint8_t matte[3] = {0, 128, 255};
    uint8_t a32[12], b32[12], d32[12];
    for (int x = 0; x < 3; ++x) {
        StoreBE32(a32 + 4 * x, 0x10FF0000);
        StoreBE32(b32 + 4 * x, 0x200000FF);
    }
    MatteDraw32({a32, b32, matte, 12, 12, 3, d32, 12, 3, 1, weights});
    EXPECT_EQ(LoadBE32(d32), 0xFFFF0000u);
    EXPECT_EQ(LoadBE32(d32 + 4), 0xFF7E007Fu);  // (127 x 255) >> 8, (128 x 255) >> 8
    EXPECT_EQ(LoadBE32(d32 + 8), 0xFF0000FFu);
    uint8_t a16[6], b16[6], d16[6];
    for (int x = 0; x < 3; ++x) {
        StoreBE16(a16 + 2 * x, 0xFC00);  // top bit and red
        StoreBE16(b16 + 2 * x, 0x001F);
    }
    MatteDraw16({a16, b16, matte, 6, 6, 3, d16, 6, 3, 1, weights});
    EXPECT_EQ(LoadBE16(d16), 0xFC00);
    EXPECT_EQ(LoadBE16(d16 + 2), (15 << 10) | 15);  // (127 x 31) >> 8, (128 x 31) >> 8, top bit 0
    EXPECT_EQ(LoadBE16(d16 + 4), 0x001F);
}

// The vector 32-bit mix gives the plain loop's bytes: weights 0 and 255 (the copies), every weight between,
// odd widths around the eight-pixel step, padded rows.
TEST(MatteLoops, VectorThirtyTwoBitMixIsThePlainMixByteForByte) {
    const struct {
        int16_t offset, fuzz;
    } tables[] = {{kMatteOffsetDirect, 0}, {kMatteOffsetInverted, 0}, {128, 0}, {100, 20}, {40, 255}};
    const struct {
        int width, height;
    } sizes[] = {{1, 3}, {7, 3}, {8, 3}, {9, 3}, {33, 4}, {161, 9}};
    for (const auto& table : tables) {
        uint8_t weights[256];
        MatteWeights(table.offset, table.fuzz, weights);
        for (const auto& size : sizes) {
            const int32_t rowBytes = size.width * 4 + 12, matteRowBytes = size.width + 5;
            std::vector<uint8_t> a(static_cast<size_t>(rowBytes) * size.height), b(a.size()),
                matte(static_cast<size_t>(matteRowBytes) * size.height);
            for (size_t i = 0; i < a.size(); ++i) {
                a[i] = static_cast<uint8_t>(i * 37 + 11);
                b[i] = static_cast<uint8_t>(i * 101 + 7);
            }
            for (size_t i = 0; i < matte.size(); ++i) matte[i] = static_cast<uint8_t>(i * 29 + (i >> 3));
            const int32_t destinationRowBytes = size.width * 4 + 8;
            std::vector<uint8_t> plain(static_cast<size_t>(destinationRowBytes) * size.height, 0xCD), vector(plain);
            MatteJob job{a.data(), b.data(), matte.data(), rowBytes, rowBytes, matteRowBytes, plain.data(),
                         destinationRowBytes, size.width, size.height, weights};
            MatteDraw32Plain(job);
            job.destination = vector.data();
            ASSERT_TRUE(MatteDraw32AVX2(job)) << "this machine has AVX2";
            EXPECT_TRUE(plain == vector) << "offset " << table.offset << " fuzz " << table.fuzz << " width "
                                         << size.width;
        }
    }
}

// The mask loop at 1, 2 and 4 bytes a pixel: a 33-pixel row takes its last pixel from the top bit of the
// row's second word; whole clear and set words copy runs; odd widths and one-pixel rows.
TEST(MaskLoops, BitsChooseEachPixelMostSignificantFirst) {
    struct Case {
        int width;
        uint32_t words[2];  // one row's mask
    };
    const Case cases[] = {
        {33, {0xA5000001, 0x80000000}},
        {33, {0x00000000, 0x00000000}},
        {33, {0xFFFFFFFF, 0x7FFFFFFF}},  // the 33rd pixel's bit is clear
        {1, {0x80000000, 0}},
        {7, {0x55555555, 0}},
        {64, {0xFFFFFFFF, 0x00000000}},
    };
    for (int bpp : {1, 2, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(bpp) + " bytes, width " + std::to_string(c.width));
            const int rowBytes = c.width * bpp;
            std::vector<uint8_t> a(rowBytes * 2), b(a.size()), d(a.size(), 0xEE);
            for (size_t i = 0; i < a.size(); ++i) {
                a[i] = static_cast<uint8_t>(i);
                b[i] = static_cast<uint8_t>(0x80 | i);
            }
            uint8_t mask[16]{};
            for (int row = 0; row < 2; ++row)
                for (int w = 0; w < 2; ++w) StoreBE32(mask + row * 8 + w * 4, c.words[w]);
            MaskDraw({a.data(), b.data(), mask, rowBytes, rowBytes, 8, d.data(), rowBytes, c.width, 2, bpp});
            for (int row = 0; row < 2; ++row) {
                for (int x = 0; x < c.width; ++x) {
                    const bool set = (c.words[x / 32] >> (31 - x % 32)) & 1;
                    const size_t at = static_cast<size_t>(row) * rowBytes + x * bpp;
                    ASSERT_EQ(std::memcmp(&d[at], set ? &b[at] : &a[at], bpp), 0) << row << " " << x;
                }
            }
        }
    }
}

// A 32-bit raw source record over bytes the test keeps, as the base hands them to a blitter.
struct HandSource {
    CDSequenceDataSource data{};
    EffectSourceRecord record{};
    HandSource(std::vector<uint8_t>& bytes, int32_t size, ImageDescriptionHandle desc) {
        data.dataPtr = bytes.data();
        data.dataSize = size;
        data.dataDescription = desc;
        record.source = &data;
    }
};

TEST(Blitters, MaskBufferAndShortInputs) {
    VistrelInitialize();
    const Size2 s{33, 3};
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kVYBlitterType, kVYMaskBlitterSubType, &ci), kErrNone);
    const Rect r{0, 0, static_cast<int16_t>(s.h), static_cast<int16_t>(s.w)};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
    PixMap pm = **GetGWorldPixMap(world);
    CodecDecompressParams p{};
    p.dstPixMap = pm;
    p.dstRect = r;
    ASSERT_EQ(BlitterPreflight(ci, &p), kErrNone);
    Rect bounds = r;
    ASSERT_EQ(BlitterSetDest(ci, &pm, &bounds), kErrNone);
    ASSERT_EQ(MaskBlitterCreateBuffer(ci), kErrNone);
    PixMap mask{};
    ASSERT_EQ(MaskBlitterGetPixMap(ci, &mask), kErrNone);
    EXPECT_EQ(mask.pixelSize, 1);
    EXPECT_EQ(mask.rowBytes, 8);  // two words for 33 pixels
    ASSERT_NE(mask.pmTable, nullptr);
    ImageDescriptionHandle desc = RawDescription(s);
    // Sources exactly as long as their rows: no read past them (ASan).
    const int32_t exact = s.w * s.h * 4;
    std::vector<uint8_t> a(exact, 0x11), b(exact, 0x22);
    HandSource sa(a, exact, desc), sb(b, exact, desc);
    ASSERT_EQ(BlitterSetSource(ci, 0, &sa.record), kErrNone);
    ASSERT_EQ(BlitterSetSource(ci, 1, &sb.record), kErrNone);
    StoreBE32(mask.baseAddr + 8 + 4, 0x80000000);  // row 1, the 33rd pixel
    ASSERT_EQ(BlitterRenderFrame(ci), kErrNone);
    const uint8_t* px = reinterpret_cast<const uint8_t*>(pm.baseAddr);
    EXPECT_EQ(px[pm.rowBytes + 32 * 4], 0x22);
    EXPECT_EQ(px[pm.rowBytes + 31 * 4], 0x11);
    // A source a byte short of its rows, and a mask a byte short of its words: -50, nothing drawn.
    sb.data.dataSize = exact - 1;
    EXPECT_EQ(BlitterRenderFrame(ci), kErrParam);
    sb.data.dataSize = exact;
    std::vector<uint8_t> shortMask(8 * s.h - 1, 0xFF);
    ASSERT_EQ(MaskBlitterUseBuffer(ci, reinterpret_cast<Ptr>(shortMask.data()), static_cast<SInt32>(shortMask.size())),
              kErrNone);
    EXPECT_EQ(BlitterRenderFrame(ci), kErrParam);
    std::vector<uint8_t> wholeMask(8 * s.h, 0xFF);
    ASSERT_EQ(MaskBlitterUseBuffer(ci, reinterpret_cast<Ptr>(wholeMask.data()), static_cast<SInt32>(wholeMask.size())),
              kErrNone);
    ASSERT_EQ(BlitterRenderFrame(ci), kErrNone);
    EXPECT_EQ(px[0], 0x22);
    CloseComponent(ci);
    DisposeGWorld(world);
    DisposeHandle(desc);
}

// --- Protocol edges -------------------------------------------------------------------------------------

TEST(Blitters, SelectorsIndexesAndMissingSources) {
    VistrelInitialize();
    for (OSType sub : {kVYBlendBlitterSubType, kVYChromaBlitterSubType, kVYMaskBlitterSubType}) {
        ComponentInstance ci = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kVYBlitterType, sub, &ci), kErrNone);
        EXPECT_EQ(CallComponentVersion(ci), static_cast<VYStatus>(kVYBlitterVersion));
        EXPECT_EQ(BlitterSetSource(ci, 3, nullptr), kErrBlitterBadSourceIndex);
        EXPECT_EQ(BlitterSetSource(ci, -1, nullptr), kErrBlitterBadSourceIndex);
        EXPECT_EQ(BlitterRenderFrame(ci), kErrParam);  // no source A
        EXPECT_EQ(CallComponentCanDo(ci, kBlitterRenderFrameSelect), 1);
        EXPECT_EQ(CallComponentCanDo(ci, 0x84), 0);
        EXPECT_EQ(CallComponent(ci, 0x84, SInt32{0}), kErrBadComponentSelector);
        CloseComponent(ci);
    }
}

TEST(Blitters, MatteBufferRampAndShortBuffers) {
    VistrelInitialize();
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kVYBlitterType, kVYMatteBlitterSubType, &ci), kErrNone);
    const Rect r{0, 0, 4, 5};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
    PixMap pm = **GetGWorldPixMap(world);
    CodecDecompressParams p{};
    p.dstPixMap = pm;
    p.dstRect = r;
    ASSERT_EQ(BlitterPreflight(ci, &p), kErrNone);  // the size
    ASSERT_NE(p.wantedDestinationPixelTypes, nullptr);
    EXPECT_EQ((*p.wantedDestinationPixelTypes)[0], 32u);
    EXPECT_EQ((*p.wantedDestinationPixelTypes)[1], 0u);
    Rect bounds = r;
    ASSERT_EQ(BlitterSetDest(ci, &pm, &bounds), kErrNone);
    EXPECT_EQ(BlitterSetSource(ci, 3, nullptr), kErrBlitterBadSourceIndex);
    ASSERT_EQ(MatteBlitterCreateBuffer(ci), kErrNone);
    PixMap buffer{};
    ASSERT_EQ(MatteBlitterGetPixMap(ci, &buffer), kErrNone);
    EXPECT_EQ(buffer.pixelSize, 8);
    EXPECT_EQ(buffer.rowBytes, 8);
    ASSERT_NE(buffer.pmTable, nullptr);
    const uint8_t ramp[4] = {255, 191, 127, 63};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(static_cast<uint8_t>(buffer.baseAddr[y * 8 + x]), ramp[y]) << y;
    // A buffer given with fewer bytes than its rows need is not read: -50 once the sources are there.
    std::vector<uint8_t> shortMatte(4 * 5 - 1, 0);
    ASSERT_EQ(MatteBlitterUseBuffer(ci, reinterpret_cast<Ptr>(shortMatte.data()), 4 * 5 - 1), kErrNone);
    EXPECT_EQ(BlitterRenderFrame(ci), kErrParam);  // no sources
    ASSERT_EQ(MatteBlitterSetAlphaOffset(ci, -2), kErrNone);
    EXPECT_EQ(BlitterRenderFrame(ci), kErrParam);
    EXPECT_EQ(MatteBlitterDisposeBuffer(ci), kErrNone);
    CloseComponent(ci);
    DisposeGWorld(world);
}

// A 16 x 2 world of 32 bits, with decompress parameters and a frame record for direct calls on an effect.
struct DirectFrame {
    GWorldPtr world = nullptr;
    CodecDecompressParams p{};
    CodecCapabilities caps{};
    EffectFrameRecord frame{};
    explicit DirectFrame(const Description& d) {
        const Rect r{0, 0, 2, 16};
        NewGWorld(&world, 32, &r, nullptr, nullptr, 0);
        p.dstPixMap = **GetGWorldPixMap(world);
        p.dstRect = r;
        p.capabilities = &caps;
        p.conditionFlags = kVYEffectDestinationConditions;
        p.majorSourceChangeSeed = 1;
        p.data = *d.c;
        p.bufferSize = static_cast<int32_t>(GetHandleSize(d.c));
        frame.recordSize = kVYEffectFrameRecordBytes;
        frame.virtualDuration = 600;
    }
    ~DirectFrame() { DisposeGWorld(world); }
};

TEST(Dissolve, ThirtyFramesInFlightThenNoRecord) {
    VistrelInitialize();
    Description d(kDissolveEffectType, 0);
    d.Long(kDissolvePercentAtom, 0x8000);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kDissolveEffectType, &ci), kErrNone);
    DirectFrame f(d);
    std::vector<EffectFrameRecord> frames(31, f.frame);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(ImageCodecEffectBegin(ci, &f.p, &frames[i]), kErrNone) << i;
    EXPECT_FALSE(f.p.needUpdateOnTimeChange);  // a constant percentage
    EXPECT_TRUE(f.p.needUpdateOnSourceChange);
    EXPECT_EQ(ImageCodecEffectBegin(ci, &f.p, &frames[30]), kErrEffectNoFrameRecord);
    ASSERT_EQ(ImageCodecEffectCancel(ci, &frames[7]), kErrNone);
    EXPECT_EQ(ImageCodecEffectBegin(ci, &f.p, &frames[30]), kErrNone);
    EXPECT_EQ(frames[30].refCon, frames[7].refCon);
    Fixed speed = 0;
    EXPECT_EQ(ImageCodecEffectGetSpeed(ci, nullptr, &speed), kErrNone);
    EXPECT_EQ(speed, 30 << 16);
    CloseComponent(ci);
}

// A blitter that asks for a rebuilt pipeline once: its first SetSource answers 1. It records each
// destination it is given and draws nothing.
struct RebuildingBlitterLog {
    int setSources = 0;
    std::vector<int> destinationWidths;
};
RebuildingBlitterLog gRebuilding;

VYStatus RebuildingBlitter(ComponentParameters* p, void*) {
    switch (p->what) {
        case 0x01:  // SetSource
            return gRebuilding.setSources++ == 0 ? 1 : kErrNone;
        case 0x02: {  // SetDest
            const Rect* r = reinterpret_cast<const Rect*>(p->params[1]);
            gRebuilding.destinationWidths.push_back(r->right - r->left);
            return kErrNone;
        }
        default:
            return kErrNone;
    }
}

// A positive SetSource status makes Begin fail the frame with -8975 after setting the sequence's matrix to
// a changed one and back: the host plans the destination again (the next frame's Begin is given it anew),
// and the matrix is the one it was (the same 16-pixel rectangle).
TEST(Dissolve, APositiveSetSourceRebuildsThePipeline) {
    VistrelInitialize();
    const ComponentDescription looking{kBlitterComponentType, kVYBlendBlitterSubType, 0, 0, 0};
    const Component ours = RegisterComponentWithEntry(
        ComponentRegistration{looking, RebuildingBlitter, "Rebuilding blitter", nullptr, 0x00010000});
    ASSERT_NE(ours, nullptr);
    {
        const vistrel::test::BundleComponentsAside aside(looking, ours);
        gRebuilding = {};
        const Size2 s{16, 2};
        Description d(kDissolveEffectType, 2);
        d.Long(kDissolvePercentAtom, 0x8000);
        ImageDescriptionHandle desc = nullptr;
        ASSERT_EQ(ICMMakeImageDescriptionForEffect(kDissolveEffectType, &desc), kErrNone);
        StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(s.w));
        StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(s.h));
        const Rect bounds{0, 0, static_cast<int16_t>(s.h), static_cast<int16_t>(s.w)};
        GWorldPtr world = nullptr;
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        ImageSequence seq = 0;
        const int32_t size = static_cast<int32_t>(GetHandleSize(d.c));
        ASSERT_EQ(DecompressSequenceBeginS(&seq, desc, *d.c, size, world, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                           kCodecNormalQuality, nullptr),
                  kErrNone);
        ImageDescriptionHandle raw = RawDescription(s);
        std::vector<uint8_t> pixels(static_cast<size_t>(s.w * s.h * 4), 0x40);
        for (int i = 0; i < 2; ++i) {
            CDSequenceDataSourcePtr src = nullptr;
            ASSERT_EQ(CDSequenceNewDataSource(seq, &src, kVYEffectRawSourceName[i], static_cast<int16_t>(i + 1), raw,
                                              nullptr, nullptr),
                      kErrNone);
            ASSERT_EQ(CDSequenceSetSourceData(src, pixels.data(), static_cast<int32_t>(pixels.size())), kErrNone);
        }
        EXPECT_EQ(DecompressSequenceFrameS(seq, *d.c, size, 0, nullptr, nullptr), kErrEffectNoFrameRecord);
        EXPECT_EQ(gRebuilding.destinationWidths, std::vector<int>{16});
        EXPECT_EQ(gRebuilding.setSources, 1);  // B is not asked for after A's answer
        EXPECT_EQ(DecompressSequenceFrameS(seq, *d.c, size, 0, nullptr, nullptr), kErrNone);
        EXPECT_EQ(gRebuilding.setSources, 3);  // A and B bound
        EXPECT_EQ(DecompressSequenceFrameS(seq, *d.c, size, 0, nullptr, nullptr), kErrNone);
        EXPECT_EQ(gRebuilding.destinationWidths, (std::vector<int>{16, 16}));  // planned again once, unchanged
        CDSequenceEnd(seq);
        DisposeGWorld(world);
        DisposeHandle(desc);
        DisposeHandle(raw);
    }
    EXPECT_EQ(UnregisterComponent(ours), kErrNone);
}

TEST(Dissolve, DefaultPercentageIsAnimated) {
    VistrelInitialize();
    Description d(kDissolveEffectType, 0);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kDissolveEffectType, &ci), kErrNone);
    DirectFrame f(d);
    f.frame.frameTimeValue = 300;
    ASSERT_EQ(ImageCodecEffectBegin(ci, &f.p, &f.frame), kErrNone);
    EXPECT_TRUE(f.p.needUpdateOnTimeChange);
    EXPECT_FALSE(f.p.needUpdateOnSourceChange);
    EXPECT_EQ(static_cast<DissolveFrame*>(f.frame.refCon)->blendValue, 127);
    CloseComponent(ci);
}

TEST(ChromaKey, MissingKeyFailsEveryBeginAndTheKeyIsReadOncePerFrameNumber) {
    VistrelInitialize();
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kChromaKeyEffectType, &ci), kErrNone);
    {
        Description d(kChromaKeyEffectType, 0);
        DirectFrame f(d);
        for (int i = 0; i < 3; ++i) {
            f.frame.frameNumber = i;
            EXPECT_EQ(ImageCodecEffectBegin(ci, &f.p, &f.frame), kErrAtomNotFound) << i;
        }
    }
    Description d(kChromaKeyEffectType, 0);
    d.Color(kChromaKeyColorAtom, 0, 0xFFFF, 0);
    DirectFrame f(d);
    f.frame.frameNumber = 5;
    ASSERT_EQ(ImageCodecEffectBegin(ci, &f.p, &f.frame), kErrNone);
    // The same frame number again with a description lacking the key: not read, so no failure.
    Description bare(kChromaKeyEffectType, 0);
    f.p.data = *bare.c;
    f.p.bufferSize = static_cast<int32_t>(GetHandleSize(bare.c));
    f.p.conditionFlags = 0;
    EXPECT_EQ(ImageCodecEffectBegin(ci, &f.p, &f.frame), kErrNone);
    f.frame.frameNumber = 6;
    EXPECT_EQ(ImageCodecEffectBegin(ci, &f.p, &f.frame), kErrAtomNotFound);
    CloseComponent(ci);
}

// The matte effects' per-frame settings, read from the instance after Begin.
TEST(Matte, SettingsFromTheParameters) {
    VistrelInitialize();
    struct Case {
        const char* what;
        OSType effect;
        int typeChildren;  // -1: no 'type'
        bool fuzz;         // a constant 'fuzz' of 0x00010020
        int16_t offset, alphaFuzz;
    };
    const Case cases[] = {
        {"matte, 0.5 and fuzz", kMatteEffectType, -1, true, 127, 0x0020},
        {"travelling, two 'data' children", kTravMatteEffectType, 2, true, -2, 0},
        {"travelling, no type", kTravMatteEffectType, -1, false, -1, 0},
        {"travelling, threshold", kTravMatteEffectType, 3, true, 127, 0x0020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Description d(c.effect, 0);
        d.Long(kMattePercentAtom, 0x8000);
        if (c.fuzz) d.Long(kMatteFuzzAtom, 0x00010020);
        if (c.typeChildren >= 0) {
            VYAtom t = 0;
            VYInsertChild(d.c, 0, kMatteTypeAtom, 1, 0, 0, nullptr, &t);
            for (int i = 0; i < c.typeChildren; ++i) VYInsertChild(d.c, t, FourCC("data"), i + 1, 0, 0, nullptr, nullptr);
        }
        ComponentInstance ci = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, c.effect, &ci), kErrNone);
        DirectFrame f(d);
        ASSERT_EQ(ImageCodecEffectBegin(ci, &f.p, &f.frame), kErrNone);
        const auto* g = static_cast<const MatteGlobals*>(GetComponentInstanceStorage(ci));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->alphaOffset, c.offset);
        EXPECT_EQ(g->alphaFuzz, c.alphaFuzz);
        EXPECT_EQ(f.frame.doAsync, 1);  // the first frame in flight
        EffectFrameRecord second = f.frame;
        second.doAsync = 0;
        ASSERT_EQ(ImageCodecEffectBegin(ci, &f.p, &second), kErrNone);
        EXPECT_EQ(second.doAsync, 0);  // one already in flight
        CloseComponent(ci);
    }
}

}  // namespace
