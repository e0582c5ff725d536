// The GIF decompressor against ffmpeg's decodes of GIF files (tests/data/still/gif/make_fixtures.sh): every
// frame of ffmpeg's and ImageMagick's animations drawn in turn through a decompression sequence equals the
// frame ffmpeg composes, at 32 bits, at 16 bits and, through the image's own colours, index for index at
// 8 bits. Then the format's edge cases on small streams built in place: images placed at their offsets and
// cut to the screen, the background under a file's first image, several images in one frame, interlaced rows,
// transparency and the host's mask, kept and reverting frames, local and global colours, damaged streams,
// data loading and progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/icm/decompression_sequence.h"
#include "tests/codecs/image/gif/gif_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace gif_test;

std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/still/gif/" + name;
}

class GIFDecompressorTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

struct Fixtures {
    std::string name;
    GifFile file;
    Bytes ffmpeg;  // every frame, ARGB
};

Fixtures Load(const std::string& name) {
    Fixtures f{name, {}, ReadBinaryFile(Fixture(name + ".argb"))};
    EXPECT_TRUE(SplitGif(ReadBinaryFile(Fixture(name + ".gif")), &f.file)) << name;
    return f;
}

const char* const kFixtures[] = {"anim", "interlace", "prev",      "none", "local",
                                 "two",  "code1",     "fulltable", "noend"};
// The fixtures whose frames all take the file's colours.
const char* const kGlobalColourFixtures[] = {"anim", "interlace", "two", "code1", "fulltable", "noend"};

// Draws the frames in turn into the world through one sequence, calling check(frame index) after each.
template <typename Check>
void DrawSequence(const Fixtures& f, ImageDescriptionHandle desc, const World& world, Check check) {
    ImageSequence seq = 0;
    Bytes first = f.file.frames[0];
    ASSERT_EQ(kErrNone,
              DecompressSequenceBeginS(&seq, desc, reinterpret_cast<Ptr>(first.data()),
                                       static_cast<int32_t>(first.size()), world.world, nullptr, nullptr,
                                       nullptr, kSrcCopyMode, nullptr, 0, kCodecNormalQuality, nullptr));
    for (size_t k = 0; k < f.file.frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k + 1));
        Bytes data = f.file.frames[k];
        ASSERT_EQ(kErrNone, DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(data.data()),
                                                     static_cast<int32_t>(data.size()), 0, nullptr, nullptr));
        check(k);
    }
    CDSequenceEnd(seq);
}

// ffmpeg's pixel (x, y) of frame k, ARGB.
const uint8_t* FfmpegPixel(const Fixtures& f, size_t k, int x, int y) {
    const size_t frameBytes = static_cast<size_t>(f.file.width) * f.file.height * 4;
    return &f.ffmpeg[k * frameBytes + (static_cast<size_t>(y) * f.file.width + x) * 4];
}

TEST_F(GIFDecompressorTest, ComposedFramesEqualFfmpegsAt32Bits) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        const Fixtures f = Load(name);
        ASSERT_EQ(static_cast<size_t>(f.file.width) * f.file.height * 4 * f.file.frames.size(),
                  f.ffmpeg.size());
        ImageDescriptionHandle desc = GifDescription(f.file.width, f.file.height, f.file.colors);
        World world(k32ARGBPixelFormat, f.file.width, f.file.height, {}, 0x5A);
        ASSERT_EQ(kErrNone, world.err);
        DrawSequence(f, desc, world, [&](size_t k) {
            int mismatches = 0;
            for (int y = 0; y < f.file.height; ++y)
                for (int x = 0; x < f.file.width; ++x) {
                    const uint8_t* want = FfmpegPixel(f, k, x, y);
                    const uint8_t* got = world.Row(y) + 4 * x;
                    // A pixel no frame has drawn keeps the destination.
                    const uint8_t kept[4] = {0x5A, 0x5A, 0x5A, 0x5A};
                    if (!std::equal(got, got + 4, want[0] == 0xFF ? want : kept)) ++mismatches;
                }
            EXPECT_EQ(0, mismatches);
        });
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

TEST_F(GIFDecompressorTest, ComposedFramesEqualFfmpegsAt16Bits) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        const Fixtures f = Load(name);
        ImageDescriptionHandle desc = GifDescription(f.file.width, f.file.height, f.file.colors);
        World world(k16BE555PixelFormat, f.file.width, f.file.height);
        ASSERT_EQ(kErrNone, world.err);
        DrawSequence(f, desc, world, [&](size_t k) {
            int mismatches = 0;
            for (int y = 0; y < f.file.height; ++y)
                for (int x = 0; x < f.file.width; ++x) {
                    const uint8_t* c = FfmpegPixel(f, k, x, y);
                    const uint16_t want =
                        static_cast<uint16_t>((c[1] >> 3) << 10 | (c[2] >> 3) << 5 | c[3] >> 3);
                    if (c[0] == 0xFF && LoadBE16(world.Row(y) + 2 * x) != want) ++mismatches;
                }
            EXPECT_EQ(0, mismatches);
        });
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

// Into a destination holding the image's own colours the remap is the identity: each pixel is the index
// of the colour ffmpeg shows.
TEST_F(GIFDecompressorTest, EightBitPixelsAreTheImagesIndices) {
    for (const char* name : kGlobalColourFixtures) {
        SCOPED_TRACE(name);
        const Fixtures f = Load(name);
        ASSERT_FALSE(f.file.colors.empty());
        ImageDescriptionHandle desc = GifDescription(f.file.width, f.file.height, f.file.colors);
        World world(k8IndexedPixelFormat, f.file.width, f.file.height, f.file.colors);
        ASSERT_EQ(kErrNone, world.err);
        DrawSequence(f, desc, world, [&](size_t k) {
            int mismatches = 0;
            for (int y = 0; y < f.file.height; ++y)
                for (int x = 0; x < f.file.width; ++x) {
                    const uint8_t* c = FfmpegPixel(f, k, x, y);
                    const uint8_t index = world.Row(y)[x];
                    ASSERT_LT(index, f.file.colors.size());
                    const Rgb got = f.file.colors[index];
                    if (c[0] == 0xFF && (got.r != c[1] || got.g != c[2] || got.b != c[3])) ++mismatches;
                }
            EXPECT_EQ(0, mismatches);
        });
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

// ---- Edge cases on streams built in place ----

const std::vector<Rgb> kPalette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

std::vector<uint8_t> Ramp(int n, int colours = 4) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<uint8_t>(i % colours);
    return v;
}

FrameSpec Spec(int left, int top, int width, int height) {
    FrameSpec s;
    s.left = left;
    s.top = top;
    s.width = width;
    s.height = height;
    s.pixels = Ramp(width * height);
    s.minimumCodeSize = 2;
    return s;
}

// The 8-bit indices of the world's rectangle, row by row.
std::vector<uint8_t> Indices(const World& w, int left, int top, int width, int height) {
    std::vector<uint8_t> v;
    for (int y = top; y < top + height; ++y)
        v.insert(v.end(), w.Row(y) + left, w.Row(y) + left + width);
    return v;
}

struct Drawn {
    World world;
    VYStatus status;
};

// The image row stored at position i of an interlaced image `height` rows high.
int InterlacedRow(int i, int height) {
    int n = 0;
    for (int pass = 0; pass < 4; ++pass) {
        static constexpr int kFirst[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int r = kFirst[pass]; r < height; r += kStep[pass])
            if (n++ == i) return r;
    }
    return -1;
}

// An image is placed at its offsets on the screen, with or without the file header, and cut to the screen:
// across the right or bottom edge only its part on the screen is drawn, wholly outside nothing of it. What
// lies beside the image is left alone: the screen's background colour is not painted, as browsers and the
// GIF test suite draw a screen no image covers (transparent).
TEST_F(GIFDecompressorTest, ImagesArePlacedAtTheirOffsetsAndCutToTheScreen) {
    constexpr int kW = 32, kH = 20;
    constexpr uint8_t kUntouched = 0xEE;
    ImageDescriptionHandle desc = GifDescription(kW, kH, kPalette);
    struct Case {
        const char* name;
        FrameSpec spec;
        bool whole, global;
    };
    FrameSpec transparent = Spec(10, 5, 6, 4);
    transparent.transparent = 1;
    FrameSpec interlaced = Spec(3, 14, 4, 9);
    interlaced.interlaced = true;
    const Case cases[] = {
        {"inside, no header", Spec(10, 5, 6, 4), false, true},
        {"inside", Spec(10, 5, 6, 4), true, true},
        {"across the right edge", Spec(28, 5, 8, 4), true, true},
        {"across the bottom edge", Spec(3, 17, 5, 6), true, true},
        {"across the corner, no header", Spec(29, 18, 5, 5), false, true},
        {"wholly outside", Spec(40, 30, 4, 4), true, true},
        {"wholly outside, no colours of the file's own", Spec(40, 30, 4, 4), true, false},
        {"inside, a transparent colour", transparent, true, true},
        {"interlaced across the bottom edge", interlaced, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameSpec& f = c.spec;
        GifCodec codec;
        World world(k8IndexedPixelFormat, kW, kH, kPalette, kUntouched);
        const Bytes data =
            c.whole ? FileBytes(kW, kH, c.global ? kPalette : std::vector<Rgb>{}, f) : FrameBytes(f);
        ASSERT_EQ(kErrNone, codec.Frame(desc, world, data, {}));
        const uint8_t beside = kUntouched;
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t want = beside;
                if (x >= f.left && x < f.left + f.width && y >= f.top && y < f.top + f.height) {
                    int stored = y - f.top;
                    if (f.interlaced)
                        for (int i = 0; i < f.height; ++i)
                            if (InterlacedRow(i, f.height) == y - f.top) stored = i;
                    const uint8_t v = f.pixels[static_cast<size_t>(stored * f.width + x - f.left)];
                    want = v == f.transparent ? beside : v;
                }
                if (world.Row(y)[x] != want && ++wrong <= 3)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << int{world.Row(y)[x]} << " not "
                                  << int{want};
            }
        EXPECT_EQ(0, wrong);
        EXPECT_TRUE(codec.dataAfter) << "the data pointer is put back";
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// Images one after another in the data are one frame: each is drawn on the screen in turn, with its own
// colours, a later one's transparent pixels showing the earlier one, and the host's mask holding every
// pixel any of them drew. The same with the file header and without it.
TEST_F(GIFDecompressorTest, SeveralImagesInTheDataAreComposedInOrder) {
    constexpr int kW = 12, kH = 7;
    ImageDescriptionHandle desc = GifDescription(kW, kH, kPalette);
    FrameSpec a = Spec(0, 0, 8, 4);
    a.local = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    FrameSpec b = Spec(4, 2, 8, 4);
    b.local = {{1, 2, 3}, {200, 100, 50}, {5, 6, 7}, {8, 9, 10}};
    b.transparent = 0;
    Bytes noHeader = FrameBytes(a);
    const Bytes second = FrameBytes(b);
    noHeader.insert(noHeader.end(), second.begin(), second.end());
    Bytes whole = FileBytes(kW, kH, {}, a);
    whole.pop_back();  // the trailer goes after the second image
    whole.insert(whole.end(), second.begin(), second.end());
    whole.push_back(';');
    for (const Bytes* data : {&whole, &noHeader}) {
        SCOPED_TRACE(data == &whole ? "whole file" : "no header");
        GifCodec codec;
        World world(k32ARGBPixelFormat, kW, kH);
        MaskBits mask(kW, kH);
        GifCodec::Options o;
        o.conditions = kMaskBitsCondition;
        o.mask = &mask.pm;
        ASSERT_EQ(kErrNone, codec.Frame(desc, world, *data, o));
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint32_t want = 0;  // no image: left as it was
                bool drawn = false;
                const auto colour = [&](const FrameSpec& f) {
                    const uint8_t v = f.pixels[static_cast<size_t>((y - f.top) * f.width + x - f.left)];
                    if (v == f.transparent) return;
                    const Rgb c = f.local[v];
                    want = 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
                    drawn = true;
                };
                for (const FrameSpec* f : {&a, &b})
                    if (x >= f->left && x < f->left + f->width && y >= f->top && y < f->top + f->height)
                        colour(*f);
                const uint32_t got = LoadBE32(world.Row(y) + 4 * x);
                if ((got != want || mask.Bit(x, y) != drawn) && ++wrong <= 3)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << got << " not " << want
                                  << (mask.Bit(x, y) != drawn ? ", mask bit wrong" : "");
            }
        EXPECT_EQ(0, wrong);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

TEST_F(GIFDecompressorTest, PreDecompressAnswersTheDestinationDepth) {
    ImageDescriptionHandle desc = GifDescription(8, 6, kPalette);
    const struct {
        OSType format;
        int16_t wanted;
    } cases[] = {{k8IndexedPixelFormat, 8},
                 {k16BE555PixelFormat, 16},
                 {k32ARGBPixelFormat, 32},
                 {k1MonochromePixelFormat, 8}};
    for (const auto& c : cases) {
        GifCodec codec;
        World world(c.format, 8, 6, c.format == k8IndexedPixelFormat ? kPalette : std::vector<Rgb>{});
        const VYStatus err = codec.Frame(desc, world, FrameBytes(Spec(0, 0, 8, 6)), {});
        EXPECT_EQ(c.wanted, codec.capabilities.wantedPixelSize);
        EXPECT_EQ(0x10004600, codec.capabilities.flags);
        EXPECT_EQ(6, codec.capabilities.bandMin);
        EXPECT_EQ(6, codec.capabilities.bandInc);
        // A destination the writers do not draw is refused.
        EXPECT_EQ(c.format == k1MonochromePixelFormat ? kErrParam : kErrNone, err);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

TEST_F(GIFDecompressorTest, InterlacedRowsComeInTheirPassOrder) {
    const struct {
        int height;
        std::vector<int> order;  // destination row of each stored row
    } cases[] = {
        {3, {0, 2, 1}},
        {1, {0}},
        {2, {0, 1}},
        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        ImageDescriptionHandle desc = GifDescription(1, c.height, kPalette);
        FrameSpec spec = Spec(0, 0, 1, c.height);
        spec.interlaced = true;
        spec.pixels.clear();
        for (int i = 0; i < c.height; ++i)
            spec.pixels.push_back(static_cast<uint8_t>(i % 4));
        GifCodec codec;
        World world(k8IndexedPixelFormat, 1, c.height, kPalette, 0xEE);
        ASSERT_EQ(kErrNone, codec.Frame(desc, world, FileBytes(1, c.height, kPalette, spec), {}));
        for (int i = 0; i < c.height; ++i)
            EXPECT_EQ(i % 4, world.Row(c.order[static_cast<size_t>(i)])[0]) << "stored row " << i;
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

TEST_F(GIFDecompressorTest, TransparentPixelsKeepTheDestinationAndGetNoMaskBit) {
    ImageDescriptionHandle desc = GifDescription(20, 6, kPalette);
    for (OSType format : {k8IndexedPixelFormat, k16BE555PixelFormat, k32ARGBPixelFormat}) {
        SCOPED_TRACE(format);
        const int bpp = format == 8 ? 1 : format == 16 ? 2 : 4;
        // A frame at left 3 (inside a mask word) whose index 2 is transparent.
        FrameSpec spec = Spec(3, 1, 15, 4);
        spec.transparent = 2;
        GifCodec codec;
        World world(format, 20, 6, format == 8 ? kPalette : std::vector<Rgb>{}, 0xEE);
        MaskBits mask(20, 6);
        GifCodec::Options o;
        o.conditions = kMaskBitsCondition;
        o.mask = &mask.pm;
        ASSERT_EQ(kErrNone, codec.Frame(desc, world, FrameBytes(spec), o));
        int wrong = 0;
        for (int y = 1; y < 5; ++y)
            for (int x = 3; x < 18; ++x) {
                const uint8_t index = spec.pixels[static_cast<size_t>((y - 1) * 15 + x - 3)];
                const uint8_t* px = world.Row(y) + x * bpp;
                const bool untouched = std::all_of(px, px + bpp, [](uint8_t b) { return b == 0xEE; });
                if (untouched != (index == 2)) ++wrong;
                if (mask.Bit(x, y) != (index != 2)) ++wrong;
            }
        EXPECT_EQ(0, wrong);
        EXPECT_TRUE(codec.conditionsAfter & INT32_MIN) << "the codec reports the mask it changed";
        // Without mask bits, or when the caller gives a new colour table, the mask is not reported.
        GifCodec plain;
        World other(format, 20, 6, format == 8 ? kPalette : std::vector<Rgb>{});
        ASSERT_EQ(kErrNone, plain.Frame(desc, other, FrameBytes(spec), {}));
        EXPECT_FALSE(plain.conditionsAfter & INT32_MIN);
        o.callerFlags = 0x200;
        ASSERT_EQ(kErrNone, plain.Frame(desc, other, FrameBytes(spec), o));
        EXPECT_FALSE(plain.conditionsAfter & INT32_MIN);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// A reverting frame, with or without a transparent colour, is taken away before the next frame is drawn.
TEST_F(GIFDecompressorTest, RevertingFrameIsRestoredBeforeTheNext) {
    ImageDescriptionHandle desc = GifDescription(16, 10, kPalette);
    for (OSType format : {k8IndexedPixelFormat, k32ARGBPixelFormat}) {
        for (int transparent : {-1, 0}) {
            SCOPED_TRACE(std::to_string(format) + " transparent " + std::to_string(transparent));
            GifCodec codec;
            World world(format, 16, 10, format == 8 ? kPalette : std::vector<Rgb>{});
            FrameSpec background = Spec(0, 0, 16, 10);
            background.pixels.assign(160, 1);
            ASSERT_EQ(kErrNone, codec.Frame(desc, world, FileBytes(16, 10, kPalette, background), {}));
            const std::vector<uint8_t> before(world.Row(0), world.Row(0) + world.rowBytes * 10);
            FrameSpec reverting = Spec(4, 2, 8, 5);
            reverting.disposal = 3;
            reverting.transparent = transparent;
            ASSERT_EQ(kErrNone, codec.Frame(desc, world, FrameBytes(reverting), {}));
            EXPECT_NE(before, std::vector<uint8_t>(world.Row(0), world.Row(0) + world.rowBytes * 10));
            // The next frame covers one pixel in a corner: all else is as before the reverting frame.
            FrameSpec next = Spec(0, 0, 1, 1);
            next.pixels = {1};
            ASSERT_EQ(kErrNone, codec.Frame(desc, world, FrameBytes(next), {}));
            EXPECT_EQ(before, std::vector<uint8_t>(world.Row(0), world.Row(0) + world.rowBytes * 10));
        }
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// Disposal 2 (restore to the background): before the next image, the part of the screen the image covered
// goes back to the transparent screen under every image (0, the screen's background colour not painted, as
// browsers and the GIF test suite draw it) and leaves the kept pixels, so the host's mask of the frame after
// it no longer holds them; the rest of the screen stays.
TEST_F(GIFDecompressorTest, RestoreToBackgroundClearsTheImageBeforeTheNext) {
    ImageDescriptionHandle desc = GifDescription(16, 10, kPalette);
    for (OSType format : {k8IndexedPixelFormat, k32ARGBPixelFormat}) {
        SCOPED_TRACE(std::to_string(format));
        GifCodec codec;
        World world(format, 16, 10, format == 8 ? kPalette : std::vector<Rgb>{});
        const int bpp = format == 8 ? 1 : 4;
        GifCodec::Options o;
        o.conditions = kMaskBitsCondition;
        MaskBits first(16, 10);
        o.mask = &first.pm;
        FrameSpec kept = Spec(0, 0, 16, 10);
        kept.pixels.assign(160, 1);
        kept.disposal = 1;
        kept.transparent = 3;  // none of its pixels: it writes the host's mask, which the kept mask takes
        ASSERT_EQ(kErrNone, codec.Frame(desc, world, FileBytes(16, 10, kPalette, kept), o));
        const std::vector<uint8_t> before(world.Row(0), world.Row(0) + world.rowBytes * 10);
        FrameSpec erased = Spec(4, 2, 8, 5);
        erased.pixels.assign(40, 2);
        erased.disposal = 2;
        MaskBits second(16, 10);
        o.mask = &second.pm;
        ASSERT_EQ(kErrNone, codec.Frame(desc, world, FrameBytes(erased), o));
        FrameSpec next = Spec(0, 0, 1, 1);
        next.pixels = {3};
        next.transparent = 2;  // keeps the host's mask written by this frame's pixels only
        MaskBits third(16, 10);
        o.mask = &third.pm;
        ASSERT_EQ(kErrNone, codec.Frame(desc, world, FrameBytes(next), o));
        int wrong = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool cleared = x >= 4 && x < 12 && y >= 2 && y < 7;
                const uint8_t* got = world.Row(y) + x * bpp;
                const uint8_t* was = before.data() + y * world.rowBytes + x * bpp;
                const bool pixelRight = x == 0 && y == 0 ? got[bpp - 1] != was[bpp - 1]
                                        : cleared
                                            ? std::all_of(got, got + bpp, [](uint8_t b) { return b == 0; })
                                            : std::equal(got, got + bpp, was);
                if (!pixelRight || third.Bit(x, y) == (cleared && (x != 0 || y != 0))) ++wrong;
            }
        EXPECT_EQ(0, wrong);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// The host's mask after a kept frame and a later frame holds both frames' opaque pixels; a whole file that
// is not kept starts the kept mask again.
TEST_F(GIFDecompressorTest, KeptFramesAddToTheHostMask) {
    ImageDescriptionHandle desc = GifDescription(24, 8, kPalette);
    GifCodec codec;
    World world(k32ARGBPixelFormat, 24, 8);
    FrameSpec kept = Spec(0, 0, 6, 3);
    kept.disposal = 1;
    kept.transparent = 3;
    MaskBits first(24, 8);
    GifCodec::Options o;
    o.conditions = kMaskBitsCondition;
    o.mask = &first.pm;
    ASSERT_EQ(kErrNone, codec.Frame(desc, world, FileBytes(24, 8, kPalette, kept), o));
    FrameSpec later = Spec(17, 4, 5, 3);
    later.transparent = 3;
    MaskBits second(24, 8);
    o.mask = &second.pm;
    ASSERT_EQ(kErrNone, codec.Frame(desc, world, FrameBytes(later), o));
    int wrong = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24; ++x) {
            bool want = false;
            if (x < 6 && y < 3) want = kept.pixels[static_cast<size_t>(y * 6 + x)] != 3;
            if (x >= 17 && x < 22 && y >= 4 && y < 7)
                want = later.pixels[static_cast<size_t>((y - 4) * 5 + x - 17)] != 3;
            if (second.Bit(x, y) != want) ++wrong;
        }
    EXPECT_EQ(0, wrong);
    // A whole file without disposal 1 forgets the kept pixels.
    FrameSpec whole = Spec(0, 0, 2, 1);
    whole.transparent = 3;
    ASSERT_EQ(kErrNone, codec.Frame(desc, world, FileBytes(24, 8, kPalette, whole), o));
    MaskBits third(24, 8);
    o.mask = &third.pm;
    FrameSpec corner = Spec(20, 7, 1, 1);
    corner.transparent = 3;
    ASSERT_EQ(kErrNone, codec.Frame(desc, world, FrameBytes(corner), o));
    EXPECT_FALSE(third.Bit(1, 1));
    EXPECT_TRUE(third.Bit(20, 7));
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// The colours come from the description, not from the file's global table; a frame's own table is used
// for that frame, and a later frame without one takes the description's colours again.
TEST_F(GIFDecompressorTest, LocalColoursApplyToTheirFrameOnly) {
    const std::vector<Rgb> described = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    const std::vector<Rgb> inFile = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    const std::vector<Rgb> local = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}};
    ImageDescriptionHandle desc = GifDescription(4, 3, described);
    GifCodec codec;
    World world(k32ARGBPixelFormat, 4, 3);
    auto colourAt = [&](int x) {
        const uint8_t* p = world.Row(0) + 4 * x;
        return Rgb{p[1], p[2], p[3]};
    };
    auto same = [](Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    FrameSpec spec = Spec(0, 0, 4, 1);
    ASSERT_EQ(kErrNone, codec.Frame(desc, world, FileBytes(4, 3, inFile, spec), {}));
    for (int x = 0; x < 4; ++x)
        EXPECT_TRUE(same(described[static_cast<size_t>(x)], colourAt(x))) << x;
    FrameSpec withLocal = spec;
    withLocal.local = local;
    ASSERT_EQ(kErrNone, codec.Frame(desc, world, FrameBytes(withLocal), {}));
    for (int x = 0; x < 4; ++x)
        EXPECT_TRUE(same(local[static_cast<size_t>(x)], colourAt(x))) << x;
    ASSERT_EQ(kErrNone, codec.Frame(desc, world, FrameBytes(spec), {}));
    for (int x = 0; x < 4; ++x)
        EXPECT_TRUE(same(described[static_cast<size_t>(x)], colourAt(x))) << x;
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

Bytes WithByte(Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
}

TEST_F(GIFDecompressorTest, DamagedStreamsAreRefused) {
    ImageDescriptionHandle desc = GifDescription(16, 16, kPalette);
    const FrameSpec spec = Spec(0, 0, 8, 4);
    const Bytes whole = FileBytes(16, 16, kPalette, spec);
    const size_t image = 13 + 12;  // the image descriptor's ','
    FrameSpec noClear = spec;
    FrameSpec small0 = spec;
    small0.minimumCodeSize = 0;
    FrameSpec big12 = spec;
    big12.minimumCodeSize = 12;
    Bytes gce = FrameBytes(spec);
    Bytes badGce = {0x21, 0xF9, 5, 0, 0, 0, 0, 0, 0};
    badGce.insert(badGce.end(), gce.begin(), gce.end());
    // A code beyond the next free code right after the first literal (3 bits: 7).
    Bytes beyond = FrameBytes(Spec(0, 0, 2, 1));
    beyond[12] = static_cast<uint8_t>(beyond[12] | 0xC0);
    beyond[13] = static_cast<uint8_t>(beyond[13] | 0x01);
    const Bytes cut = ReadBinaryFile(Fixture("cut.gif"));
    ImageDescriptionHandle cutDesc = GifDescription(16, 16, {});
    const struct Case {
        const char* name;
        Bytes data;
        ImageDescriptionHandle desc;
        VYStatus status;
    } cases[] = {
        {"signature GIF88a", WithByte(whole, 4, '8'), desc, kErrCodecBadData},
        {"lower-case signature", WithByte(whole, 0, 'g'), desc, kErrCodecBadData},
        {"unknown introducer after the screen", WithByte(whole, image, 'X'), desc, kErrCodecBadData},
        {"graphic control of size 5", badGce, desc, kErrCodecBadData},
        {"code beyond the next free code", beyond, desc, kErrCodecBadData},
        {"minimum code size 0", FrameBytes(small0), desc, kErrCodecBadData},
        {"minimum code size 12", FrameBytes(big12), desc, kErrCodecBadData},
        {"cut inside the image data", cut, cutDesc, kErrCodecBadData},
        {"no data at all", Bytes{}, desc, kErrCodecBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifCodec codec;
        World world(k8IndexedPixelFormat, 16, 16, kPalette);
        EXPECT_EQ(c.status, codec.Frame(c.desc, world, c.data, {}));
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeHandle(reinterpret_cast<Handle>(cutDesc));
}

// A full table (4095 codes) takes no more entries: the fixture with a clear there decodes, and so does a
// stream that runs on at 12 bits without one (a deferred clear) and one that does not begin with a clear
// code, each to its own pixels, as browsers and ffmpeg read them.
TEST_F(GIFDecompressorTest, FullTableAndMissingFirstClearCode) {
    const Fixtures f = Load("fulltable");
    ImageDescriptionHandle desc = GifDescription(f.file.width, f.file.height, f.file.colors);
    {
        GifCodec codec;
        World world(k32ARGBPixelFormat, f.file.width, f.file.height);
        EXPECT_EQ(kErrNone, codec.Frame(desc, world, f.file.frames[0], {}));
    }
    // Literal codes only: with 256 colours the table fills after 3838 codes.
    const std::vector<uint8_t> pixels = Ramp(4000, 256);
    ImageDescriptionHandle big = GifDescription(80, 50, f.file.colors);
    const struct {
        const char* name;
        bool clearFirst, clearWhenFull;
    } cases[] = {{"a clear when the table is full", true, true},
                 {"a deferred clear", true, false},
                 {"no clear code first", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes frame = {',', 0, 0, 0, 0, 80, 0, 50, 0, 0, 8};
        const Bytes blocks = SubBlocks(LiteralLzw(pixels, 8, true, c.clearFirst, c.clearWhenFull));
        frame.insert(frame.end(), blocks.begin(), blocks.end());
        GifCodec codec;
        World world(k8IndexedPixelFormat, 80, 50, f.file.colors);
        ASSERT_EQ(kErrNone, codec.Frame(big, world, frame, {}));
        EXPECT_EQ(pixels, Indices(world, 0, 0, 80, 50));
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeHandle(reinterpret_cast<Handle>(big));
}

// Without a data-loading procedure nothing past the buffer size is read; with one, the data may come a
// byte at a time and draws the same pixels.
TEST_F(GIFDecompressorTest, DataIsReadWithinItsBufferOrThroughTheProcedure) {
    const Fixtures f = Load("anim");
    ImageDescriptionHandle desc = GifDescription(f.file.width, f.file.height, f.file.colors);
    const Bytes& data = f.file.frames[0];
    {
        GifCodec codec;
        World world(k32ARGBPixelFormat, f.file.width, f.file.height);
        GifCodec::Options o;
        o.bufferSize = static_cast<int32_t>(data.size()) - 20;
        EXPECT_EQ(kErrCodecBadData, codec.Frame(desc, world, data, o));
    }
    // Serves the data where it lies, failing once more is asked for than `size` holds.
    struct Loader {
        int64_t size;
        int64_t served = 0;
        int calls = 0;
        static VYStatus Load(Ptr* at, int32_t count, RefConType refCon) {
            auto* self = reinterpret_cast<Loader*>(refCon);
            ++self->calls;
            if (*at == nullptr || count < 0) return kErrParam;
            self->served += count;
            return self->served <= self->size ? kErrNone : kErrEOF;
        }
    };
    World whole(k32ARGBPixelFormat, f.file.width, f.file.height);
    World loaded(k32ARGBPixelFormat, f.file.width, f.file.height);
    GifCodec a, b;
    ASSERT_EQ(kErrNone, a.Frame(desc, whole, data, {}));
    Bytes copy = data;
    Loader loader{static_cast<int64_t>(copy.size())};
    GifCodec::Options o;
    o.dataProc = {Loader::Load, reinterpret_cast<RefConType>(&loader)};
    o.bufferSize = 0;
    ASSERT_EQ(kErrNone, b.Frame(desc, loaded, copy, o));
    EXPECT_GT(loader.calls, 10);
    EXPECT_TRUE(std::equal(whole.Row(0), whole.Row(0) + whole.rowBytes * f.file.height, loaded.Row(0)));
    // A procedure's failure is the frame's.
    Loader shortLoader{static_cast<int64_t>(copy.size() / 2)};
    o.dataProc = {Loader::Load, reinterpret_cast<RefConType>(&shortLoader)};
    GifCodec c;
    EXPECT_EQ(kErrEOF, c.Frame(desc, loaded, copy, o));
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

struct ProgressLog {
    std::vector<int16_t> messages;
    std::vector<Fixed> done;
    int stopAt = -1;  // the update that answers "stop"
    static VYStatus Proc(int16_t message, Fixed completeness, RefConType refCon) {
        auto* log = reinterpret_cast<ProgressLog*>(refCon);
        log->messages.push_back(message);
        if (message == 1) {
            log->done.push_back(completeness);
            if (static_cast<int>(log->done.size()) == log->stopAt) return -8967;
        }
        return kErrNone;
    }
};

TEST_F(GIFDecompressorTest, ProgressIsOpenedUpdatedPerRowAndClosed) {
    // A file without colours of its own: nothing but the image is drawn.
    ImageDescriptionHandle desc = GifDescription(5, 4, kPalette);
    const Bytes data = FileBytes(5, 4, {}, Spec(0, 0, 5, 4));
    {
        ProgressLog log;
        GifCodec codec;
        World world(k8IndexedPixelFormat, 5, 4, kPalette);
        GifCodec::Options o;
        o.progress = {ProgressLog::Proc, reinterpret_cast<RefConType>(&log)};
        ASSERT_EQ(kErrNone, codec.Frame(desc, world, data, o));
        EXPECT_EQ((std::vector<int16_t>{0, 1, 1, 1, 2}), log.messages);
        EXPECT_EQ((std::vector<Fixed>{0x4000, 0x8000, 0xC000}), log.done);
    }
    {
        ProgressLog log;
        log.stopAt = 2;
        GifCodec codec;
        World world(k8IndexedPixelFormat, 5, 4, kPalette, 0xEE);
        GifCodec::Options o;
        o.progress = {ProgressLog::Proc, reinterpret_cast<RefConType>(&log)};
        EXPECT_EQ(-8967, codec.Frame(desc, world, data, o));
        EXPECT_EQ(2, log.messages.back());
        EXPECT_EQ(0xEE, world.Row(3)[0]) << "rows after the stop are not drawn";
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// Decoding ends at the last pixel of the last row whether or not the end code follows, and at an end code
// before it, leaving the rows below untouched.
TEST_F(GIFDecompressorTest, ImageEndsAtItsLastPixelOrItsEndCode) {
    ImageDescriptionHandle desc = GifDescription(6, 4, kPalette);
    FrameSpec noEnd = Spec(0, 0, 6, 4);
    noEnd.endCode = false;
    GifCodec a;
    World world(k8IndexedPixelFormat, 6, 4, kPalette, 0xEE);
    ASSERT_EQ(kErrNone, a.Frame(desc, world, FrameBytes(noEnd), {}));
    EXPECT_EQ(noEnd.pixels, Indices(world, 0, 0, 6, 4));
    // Ten pixels then the end code: row 1 stops after four, rows 2 and 3 stay.
    FrameSpec early = Spec(0, 0, 6, 4);
    Bytes frame = FrameBytes(early);
    Bytes lzw = LiteralLzw(std::vector<uint8_t>(early.pixels.begin(), early.pixels.begin() + 10), 2);
    Bytes shortFrame(frame.begin(), frame.begin() + 11);
    const Bytes blocks = SubBlocks(lzw);
    shortFrame.insert(shortFrame.end(), blocks.begin(), blocks.end());
    GifCodec b;
    World other(k8IndexedPixelFormat, 6, 4, kPalette, 0xEE);
    ASSERT_EQ(kErrNone, b.Frame(desc, other, shortFrame, {}));
    std::vector<uint8_t> drawn = Indices(other, 0, 0, 6, 4);
    EXPECT_EQ(std::vector<uint8_t>(early.pixels.begin(), early.pixels.begin() + 10),
              std::vector<uint8_t>(drawn.begin(), drawn.begin() + 10));
    EXPECT_EQ(std::vector<uint8_t>(14, 0xEE), std::vector<uint8_t>(drawn.begin() + 10, drawn.end()));
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

}  // namespace
