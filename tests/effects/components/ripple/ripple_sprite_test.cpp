// The ripple sprite: the redraw through flat depths against ffmpeg's crop and pad, the swell against
// a double-precision model, the waves' lifetimes and slots, and the masked drawers over hand-coded
// masks (and every truncation of them) against the mask's own bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/components/ripple/sprite.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

struct SpriteDeleter {
    void operator()(RippleSprite* s) const { KillRippleSprite(s); }
};
using SpritePtr = std::unique_ptr<RippleSprite, SpriteDeleter>;

SpritePtr Make(int w, int h) {
    return SpritePtr(NewRippleSprite(Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)}));
}

PixMap Map(std::vector<uint8_t>& bytes, int w, int h, int bits) {
    PixMap pm{};
    pm.baseAddr = reinterpret_cast<Ptr>(bytes.data());
    pm.rowBytes = w * bits / 8;
    pm.bounds = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    pm.pixelSize = static_cast<int16_t>(bits);
    return pm;
}

std::vector<uint8_t> Ffmpeg(const std::string& args) {
    const ToolRun r = RunCommand("ffmpeg -v error -nostdin -threads 1 " + args + " -f rawvideo -");
    EXPECT_EQ(r.status, 0) << args;
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

TEST(RippleSprite, RectanglesThatMakeNoSprite) {
    const struct {
        Rect r;
        bool made;
    } cases[] = {
        {{0, 0, 0, 10}, false}, {{0, 0, 10, 0}, false},   {{5, 5, 4, 10}, false},
        {{0, 9, 10, 3}, false}, {{0, 0, 1, 8193}, false}, {{-8000, 0, 200, 1}, false},
        {{0, 0, 1, 1}, true},   {{0, 0, 1, 8192}, true},  {{-3, -4, 5, 6}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.r.top << "," << c.r.left << "," << c.r.bottom << "," << c.r.right);
        SpritePtr s(NewRippleSprite(c.r));
        EXPECT_EQ(s != nullptr, c.made);
        if (s) {
            EXPECT_EQ(s->width, c.r.right - c.r.left);
            EXPECT_EQ(s->depthWidth, (s->width + 1) / 2);
            EXPECT_EQ(s->pixelOffsetsRowLength, 2 * s->depthWidth);
            EXPECT_EQ(s->frameCounter, 0);
            EXPECT_EQ(s->waveStart[0], kVYRippleFreeStart);
        }
    }
}

// Flat depths draw the picture one pixel right and down; row 0 and column 0 take their source from
// their own row and column. The interior is ffmpeg's crop and pad of the same picture byte for byte.
TEST(RippleSprite, FlatDepthsMoveThePictureOnePixelAgainstFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const int w = 161, h = 121;
    const std::string src = "-f lavfi -i testsrc=s=161x121:d=1 -frames:v 1";
    for (const auto& [bits, format] :
         {std::pair<int, const char*>{8, "gray"}, {16, "gray16be"}, {32, "argb"}}) {
        SCOPED_TRACE(bits);
        std::vector<uint8_t> picture = Ffmpeg(src + " -pix_fmt " + format);
        // The crop and pad run on the converted picture itself (a conversion to fewer bits may dither by
        // place).
        const std::string raw = testing::TempDir() + "ripple_flat_" + format + ".raw";
        FILE* f = std::fopen(raw.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(picture.data(), 1, picture.size(), f);
        std::fclose(f);
        const std::vector<uint8_t> moved =
            Ffmpeg(std::string("-f rawvideo -pix_fmt ") + format + " -s 161x121 -i " + ShellQuoted(raw) +
                   " -vf crop=160:120:0:0,pad=161:121:1:1 -pix_fmt " + format);
        std::remove(raw.c_str());
        ASSERT_EQ(picture.size(), static_cast<size_t>(w * h * bits / 8));
        ASSERT_EQ(moved.size(), picture.size());
        const std::vector<uint8_t> original = picture;
        SpritePtr s = Make(w, h);
        ASSERT_TRUE(s);
        PixMap pm = Map(picture, w, h, bits);
        ComputeFromPixelDepths(s.get(), pm, 0, 0, nullptr);
        const size_t b = static_cast<size_t>(bits / 8);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t at = (static_cast<size_t>(y) * w + x) * b;
                const int sx = x > 0 ? x - 1 : 0, sy = y > 0 ? y - 1 : 0;
                const uint8_t* want =
                    (x > 0 && y > 0) ? &moved[at] : &original[(static_cast<size_t>(sy) * w + sx) * b];
                ASSERT_EQ(std::memcmp(&picture[at], want, b), 0) << x << "," << y;
            }
        }
    }
    // Any other pixel size leaves the destination as it was.
    std::vector<uint8_t> rgb = Ffmpeg(src + " -pix_fmt rgb24");
    const std::vector<uint8_t> before = rgb;
    SpritePtr s = Make(w, h);
    PixMap pm = Map(rgb, w, h, 24);
    ComputeFromPixelDepths(s.get(), pm, 0, 0, nullptr);
    EXPECT_EQ(rgb, before);
}

// The swell against sin evaluated in double precision at the row's continuous phase: the table
// holds 256 steps, so a depth may differ by the amplitude times one step (2 pi / 256) and one.
TEST(RippleSprite, SwellFollowsASineModel) {
    SpritePtr s = Make(200, 90);
    ASSERT_TRUE(s);
    const int w = s->depthWidth, h = s->depthHeight;
    for (int frame : {0, 1, 7, 300}) {
        SCOPED_TRACE(frame);
        InitializeDepthArrayWithAPerspectiveRipple(s.get(), frame);
        const double amplitude = w * 67108864.0 / 320.0 * 1.8 * 0.004;
        const int phase = ((-6 * frame) % 256 + 256) % 256;
        for (int r = 0; r < h; r += 7) {
            const double sc = 80.0 / (2 * r + 80);
            const double d = std::floor(sc * (w * 10));
            const double step = std::trunc(1.4 * d * 4096 / w) / 4096.0;
            const double u0 = std::floor(w * 0.5) + std::trunc(-1.6 * d) + 2 * phase;
            const double m = (2.0 / sc) * 0.25;
            for (int c = 0; c < w; c += 5) {
                const double model = m * amplitude * std::sin((u0 + c * step) * 2 * M_PI / 256);
                const double tolerance = m * amplitude * (2 * M_PI / 256) * 2.02 + 2;
                EXPECT_NEAR(s->depth[static_cast<size_t>(r) * w + c], model, tolerance) << r << "," << c;
            }
        }
    }
    // The phase repeats every 128 frames.
    InitializeDepthArrayWithAPerspectiveRipple(s.get(), 5);
    const std::vector<int32_t> first = s->depth;
    InitializeDepthArrayWithAPerspectiveRipple(s.get(), 133);
    EXPECT_EQ(s->depth, first);
}

TEST(RippleSprite, AWaveLivesSixtyFramesAndSlotsWrap) {
    SpritePtr s = Make(120, 100);
    ASSERT_TRUE(s);
    SpritePtr calm = Make(120, 100);
    const int n = 10;
    s->frameCounter = n;
    StartRippleWave(s.get(), 60, 50);
    EXPECT_EQ(s->waveStart[0], n);
    EXPECT_FLOAT_EQ(s->waveX[0], 0.5f);
    EXPECT_FLOAT_EQ(s->waveY[0], 0.5f);
    // Ages from about 45 on are drawn with a zero profile (the decay reaches 0), so the wave's
    // drawing is seen by the profile it takes, the visible ones also by the depths.
    const struct {
        int frame;
        bool drawn;
        bool visible;
    } cases[] = {{n - 1, false, false}, {n, true, true},        {n + 1, true, true},   {n + 30, true, true},
                 {n + 59, true, false}, {n + 60, false, false}, {n + 61, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        s->currentProfile = nullptr;
        ASSERT_EQ(InitializeDepthArrayWithACircularRipple(s.get(), c.frame), 0);
        ASSERT_EQ(InitializeDepthArrayWithACircularRipple(calm.get(), c.frame), 0);
        EXPECT_EQ(s->currentProfile != nullptr, c.drawn);
        if (c.drawn) {
            EXPECT_EQ(s->currentProfile, s->waveProfiles[static_cast<size_t>(c.frame - n)].data());
        }
        EXPECT_EQ(s->depth != calm->depth, c.visible);
    }
    // Thirty slots: the 31st wave reuses the first.
    for (int i = 1; i < 30; ++i)
        StartRippleWave(s.get(), i, i);
    EXPECT_EQ(s->nextWaveSlot, 0);
    s->frameCounter = 99;
    StartRippleWave(s.get(), 12, 20);
    EXPECT_EQ(s->waveStart[0], 99);
    EXPECT_FLOAT_EQ(s->waveX[0], 0.1f);
    EXPECT_EQ(s->nextWaveSlot, 1);
    // Waves far off the sprite and at its corners write nothing outside the field (ASan).
    for (auto [x, y] : {std::pair<int, int>{-30000, 5}, {30000, 30000}, {0, 0}, {119, 99}})
        StartRippleWave(s.get(), x, y);
    EXPECT_EQ(InitializeDepthArrayWithACircularRipple(s.get(), 99), 0);
}

// Waves move the picture: offsets stay inside the source world whatever the depths, and an odd W's
// extra offsets column is never drawn (the destination is exactly W wide).
TEST(RippleSprite, OffsetsStayInsideAndOddWidthsDrawOnlyTheirColumns) {
    for (auto [w, h] : {std::pair<int, int>{1, 1}, {2, 1}, {1, 3}, {37, 23}, {64, 48}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        SpritePtr s = Make(w, h);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->pixelOffsetsRowLength, w + (w & 1));
        for (int i = 0; i < 5; ++i)
            StartRippleWave(s.get(), (i * 13) % w, (i * 7) % h);
        for (int f = 0; f < 8; ++f) {
            ASSERT_EQ(InitializeDepthArrayWithACircularRipple(s.get(), f), 0);
            ASSERT_EQ(InitializePixelOffsetsFromDepth(s.get()), 0);
            for (int32_t o : s->pixelOffsets)
                ASSERT_TRUE(o >= 0 && o < w * h) << o;
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(w * h * 4), 0x5A);
        PixMap pm = Map(bytes, w, h, 32);
        ComputeFromPixelDepths(s.get(), pm, 0, 0, nullptr);
        ComputeFromPixelDepths(s.get(), pm, -3, 2, nullptr);
        ComputeFromPixelDepths(s.get(), pm, w - 1, h - 1, nullptr);
        for (uint8_t v : bytes)
            ASSERT_EQ(v, 0x5A);
    }
}

// --- masks ---

void Put(std::vector<uint8_t>& v, uint16_t word) {
    v.push_back(static_cast<uint8_t>(word >> 8));
    v.push_back(static_cast<uint8_t>(word));
}

// A compressed mask: the size word, the header, the lines.
std::vector<uint8_t> Compressed(const std::vector<uint16_t>& words, int startLine) {
    std::vector<uint8_t> v(4, 0);
    if (startLine >= 0) {
        Put(v, 8);
        Put(v, static_cast<uint16_t>(startLine));
        Put(v, 0);
        Put(v, 0);
        Put(v, 0);
    } else {
        Put(v, 0);
    }
    for (uint16_t w : words)
        Put(v, w);
    const uint32_t size = static_cast<uint32_t>(v.size());
    v[0] = static_cast<uint8_t>(size >> 24);
    v[1] = static_cast<uint8_t>(size >> 16);
    v[2] = static_cast<uint8_t>(size >> 8);
    v[3] = static_cast<uint8_t>(size);
    return v;
}

// A picture whose every pixel differs from the one up and left of it, drawn through flat depths
// with a mask: the changed pixels are the mask's set pixels.
std::vector<bool> Changed(const std::vector<uint8_t>& mask, int w, int h, int bits, int dx = 0, int dy = 0) {
    const int b = bits / 8;
    std::vector<uint8_t> bytes(static_cast<size_t>(w * h * b));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i / b) * 37 + (i / b) / w * 11 + 1);
    const std::vector<uint8_t> before = bytes;
    SpritePtr s = Make(w, h);
    PixMap pm = Map(bytes, w, h, bits);
    RippleMaskLines lines;
    std::vector<bool> changed(static_cast<size_t>(w * h), false);
    if (!ParseRippleMask(mask.data(), mask.size(), &lines)) return changed;
    ComputeFromPixelDepths(s.get(), pm, dx, dy, &lines);
    for (int i = 0; i < w * h; ++i)
        changed[static_cast<size_t>(i)] = std::memcmp(&bytes[i * b], &before[i * b], b) != 0;
    return changed;
}

std::vector<bool> Bits(int w, int h, const std::vector<std::pair<int, std::vector<uint16_t>>>& rows) {
    std::vector<bool> v(static_cast<size_t>(w * h), false);
    for (const auto& [y, words] : rows) {
        for (size_t g = 0; g < words.size(); ++g) {
            for (int bit = 0; bit < 16; ++bit) {
                const int x = static_cast<int>(g) * 16 + bit;
                if (x < w && (words[g] & (0x8000 >> bit))) v[static_cast<size_t>(y * w + x)] = true;
            }
        }
    }
    v[0] = false;  // (0, 0) draws from itself
    return v;
}

TEST(RippleSprite, MaskedDrawersChangeExactlyTheMasksPixels) {
    const int w = 40, h = 6;  // three groups a line, the last of 8 pixels
    const struct {
        const char* name;
        std::vector<uint16_t> words;
        int startLine;
        std::vector<std::pair<int, std::vector<uint16_t>>> rows;  // row, its 16-pixel groups
    } cases[] = {
        {"literal runs",
         {0x0002, 0xF00F, 0x8001, 0x8000 | 0x0001, 0x00FF, 0x8000},
         -1,
         {{0, {0xF00F, 0x8001}}, {1, {0x00FF}}}},
        {"one literal word for code 0", {0x0100, 0x1234, 0x8000}, -1, {{0, {0, 0x1234}}}},
        {"skips in words",
         {0x0101, 0xFFFF, 0x8000 | 0x0201, 0xFF00, 0x8000},
         -1,
         {{0, {0, 0xFFFF}}, {1, {0, 0, 0xFF00}}}},
        {"a repeated word", {0x00FD, 0xAAAA, 0x8000}, -1, {{0, {0xAAAA, 0xAAAA, 0xAAAA}}}},
        {"code -1 with a further skip", {0x00FF, 0x0101, 0x0F0F, 0x8000}, -1, {{0, {0, 0x0F0F}}}},
        {"code -1 ending the line", {0x00FF, 0x8001, 0xFFFF, 0x8000}, -1, {{1, {0xFFFF}}}},
        {"a start line", {0x0003, 0xFFFF, 0xFFFF, 0xFFFF, 0x8000}, 2, {{2, {0xFFFF, 0xFFFF, 0xFFFF}}}},
        {"a start line past the rows", {0x0001, 0xFFFF, 0x8000}, 9, {}},
        {"the last group's width remainder",
         {0x0103, 0x0001, 0xFFFF, 0xFFFF, 0x8000},
         -1,
         {{0, {0, 0x0001, 0xFFFF, 0xFFFF}}}},
        {"a skip past the width", {0x0501, 0xFFFF, 0x8001, 0xC000, 0x8000}, -1, {{1, {0xC000}}}},
        {"lines past the rows",
         {0x0001, 0x8000, 0x8001, 0x8000, 0x8001, 0x8000, 0x8001, 0x8000, 0x8001, 0x8000, 0x8001, 0x8000,
          0x8001, 0xFFFF, 0x8000},
         -1,
         {{0, {0x8000}}, {1, {0x8000}}, {2, {0x8000}}, {3, {0x8000}}, {4, {0x8000}}, {5, {0x8000}}}},
        {"a start word of 0 ends the mask", {0x0001, 0xFFFF, 0x8000, 0x0001, 0xFFFF}, -1, {{0, {0xFFFF}}}},
        {"a line running past the bytes",
         {0x0001, 0x00FF, 0x8001, 0x0F00},
         -1,
         {{0, {0x00FF}}, {1, {0x0F00}}}},
    };
    for (int bits : {8, 16, 32}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << bits << " bits: " << c.name);
            const auto mask = Compressed(c.words, c.startLine);
            EXPECT_EQ(Changed(mask, w, h, bits), Bits(w, h, c.rows));
        }
    }
}

// A sprite that begins left of or above the picture keeps mask column c on sprite column c.
TEST(RippleSprite, MaskStaysOnTheSpriteWhenItBeginsOutside) {
    const int w = 24, h = 4;
    const auto mask = Compressed({0x0002, 0xFFFF, 0x8000, 0x8002, 0x0000, 0xF000, 0x8000}, -1);
    // Sprite at (-16, -1): its row 1 is picture row 0, its columns 16-19 picture columns 0-3. The
    // sprite is the picture's size, so the overlap is 8 x 3.
    const auto changed = Changed(mask, w, h, 32, -16, -1);
    std::vector<bool> want(static_cast<size_t>(w * h), false);
    for (int x = 0; x < 4; ++x)
        want[static_cast<size_t>(x)] = true;
    want[0] = changed[0];  // drawn from the slot its own pixel went to: unchanged either way
    EXPECT_EQ(changed, want);
}

TEST(RippleSprite, HostileMasksReadNothingOutside) {
    const auto whole = Compressed(
        {0x0102, 0xFFFF, 0x1234, 0x80FE, 0xF0F0, 0x00FF, 0x0103, 0x1111, 0x2222, 0x3333, 0x8000}, 1);
    for (size_t n = 0; n <= whole.size(); ++n) {
        // Every truncation in a buffer of exactly that size.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[n ? n : 1]);
        std::memcpy(bytes.get(), whole.data(), n);
        RippleMaskLines lines;
        if (!ParseRippleMask(bytes.get(), n, &lines)) continue;
        EXPECT_LE(lines.data + lines.size, bytes.get() + n);
        for (int bits : {8, 16, 32}) {
            std::vector<uint8_t> mask(bytes.get(), bytes.get() + n);
            Changed(mask, 33, 5, bits);
            Changed(mask, 33, 5, bits, 7, -2);
        }
    }
    // Headers of another length and size words shorter than the header are refused or bounded.
    RippleMaskLines lines;
    std::vector<uint8_t> odd = whole;
    odd[5] = 4;
    EXPECT_FALSE(ParseRippleMask(odd.data(), odd.size(), &lines));
    std::vector<uint8_t> shortSize = whole;
    shortSize[3] = 12;
    EXPECT_FALSE(ParseRippleMask(shortSize.data(), shortSize.size(), &lines));
    shortSize[3] = 20;
    ASSERT_TRUE(ParseRippleMask(shortSize.data(), shortSize.size(), &lines));
    EXPECT_EQ(lines.size, 6u);
}

}  // namespace
