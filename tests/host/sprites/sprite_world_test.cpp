// The host sprite world against ffmpeg: images cut by ffmpeg (tests/data/sprites/make_images.sh) composed
// on a background colour in layer order equal ffmpeg's color + overlay chain; a scaled sprite equals
// ffmpeg's nearest-neighbour scale; background sprites are decoded once; only the old and new bounds of a
// moved sprite are composed again; hit testing front to back; hostile images draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/sprites/sprites.h"
#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// The frame size is repeated in the ffmpeg command of Reference as s=160x120, and the pixel
// indices below are built on kW. Change all of them together.
constexpr int kW = 160, kH = 120;
// Channels are 16 bits wide, with the 8-bit value in both bytes: 0x2020 stands for 0x20. The three
// give 0x204060, the colour Reference asks ffmpeg for.
constexpr RGBColor kBackground{0x2020, 0x4040, 0x6060};

// A file that cannot be opened comes back as an empty vector, with no error; the size and
// emptiness checks in SetUp are what catch it.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One sprite image: its bytes in a handle-free buffer and its description.
struct Image {
    // Sprites are handed a pointer into this buffer, so it must not grow or be reassigned while a
    // sprite shows it. Overwriting it in place is fine, as the last test does.
    std::vector<uint8_t> bytes;
    ImageDescriptionHandle desc = nullptr;
    int width = 0, height = 0;
    // The image owns its description. Pass images by reference or pointer: a copy would hold the
    // same handle and dispose it a second time.
    ~Image() { DisposeHandle(reinterpret_cast<Handle>(desc)); }
    Ptr data() { return reinterpret_cast<Ptr>(bytes.data()); }
};

// Takes dataSize from the buffer, so bytes must be filled first. The function returns void because
// ASSERT_EQ needs that; a failure here ends Describe but not its caller, which goes on with a null
// desc.
void Describe(Image* image, OSType codec, int width, int height, int depth) {
    ImageDescriptionFields f{};
    f.cType = codec;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    // Resolutions are 16.16 fixed point, hence 72 shifted up by 16 bits.
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(image->bytes.size());
    f.frameCount = 1;
    f.depth = static_cast<int16_t>(depth);
    f.clutID = -1;
    image->width = width;
    image->height = height;
    ASSERT_EQ(NewImageDescription(f, &image->desc), kErrNone);
}

// Builds a pure move, given in whole pixels: At(36, 24) puts an image's top left corner at h 36, v
// 24. The identity comes first because TranslateMatrix works on what the matrix already holds.
MatrixRecord At(int h, int v) {
    MatrixRecord m;
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, Long2Fix(h), Long2Fix(v));
    return m;
}

class SpriteWorldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        // Rect lists top, left, bottom, right, so the height comes before the width.
        const Rect bounds{0, 0, kH, kW};
        ASSERT_EQ(VYNewGWorld(&offscreen_, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
        ASSERT_EQ(VYNewGWorld(&destination_, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
        a_.bytes = ReadFile(TestDataPath("/sprites/a.rgb"));
        b_.bytes = ReadFile(TestDataPath("/sprites/b.rgb"));
        c_.bytes = ReadFile(TestDataPath("/sprites/c.png"));
        d_.bytes = ReadFile(TestDataPath("/sprites/d.png"));
        // Raw images are packed RGB with no row padding: 48 * 32 * 3 = 4608 bytes for A and 32 *
        // 24 * 3 = 2304 for B. The PNG files have no such fixed size and are only checked for
        // being there.
        ASSERT_EQ(a_.bytes.size(), 48u * 32 * 3);
        ASSERT_EQ(b_.bytes.size(), 32u * 24 * 3);
        ASSERT_FALSE(c_.bytes.empty());
        ASSERT_FALSE(d_.bytes.empty());
        // The sizes given here must agree with the -s options in kInputs, or ffmpeg and the sprite
        // world would cut the same raw bytes into different rows.
        Describe(&a_, FourCC("raw "), 48, 32, 24);
        Describe(&b_, FourCC("raw "), 32, 24, 24);
        Describe(&c_, FourCC("png "), 40, 40, 24);
        // D is the one image described with 32 bits, the fourth channel being the alpha that the
        // blending case and the transparent-pixel hit tests depend on.
        Describe(&d_, FourCC("png "), 32, 32, 32);
    }
    void TearDown() override {
        // The sprite world goes before the graphics worlds it was created over, so it never
        // outlives the buffers it draws into.
        DisposeSpriteWorld(world_);
        DisposeGWorld(background_);
        DisposeGWorld(offscreen_);
        DisposeGWorld(destination_);
    }

    // Has to run before Add, which creates sprites in world_. It overwrites world_, so a caller
    // making a second world disposes the first itself. Without a background buffer, background_
    // stays null and is passed on as such.
    void MakeWorld(bool withBackground = false) {
        if (withBackground) {
            const Rect bounds{0, 0, kH, kW};
            ASSERT_EQ(VYNewGWorld(&background_, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
        }
        ASSERT_EQ(NewSpriteWorld(&world_, destination_, offscreen_, &kBackground, background_), kErrNone);
    }
    // Uses EXPECT rather than ASSERT because a function that returns a value cannot contain a
    // fatal gtest assertion. The sprite starts visible; a lower layer number lies further in
    // front, whatever the order of the calls.
    Sprite Add(Image& image, int h, int v, int16_t layer, int32_t mode = kSrcCopyMode) {
        const MatrixRecord m = At(h, v);
        Sprite s = nullptr;
        EXPECT_EQ(NewSprite(&s, world_, image.desc, image.data(), &m, true, layer), kErrNone);
        ModifierTrackGraphicsModeRecord gm{mode, {0xFFFF, 0xFFFF, 0xFFFF}};
        EXPECT_EQ(SetSpriteProperty(s, kSpritePropertyGraphicsMode, &gm), kErrNone);
        // The size travels as the pointer's own value, not as the address of a number. The
        // visibility and hit-test properties work the same way, so nullptr there means 0, or off.
        // Matrix and graphics mode, by contrast, are passed by address.
        EXPECT_EQ(SetSpriteProperty(s, kSpritePropertyImageDataSize,
                                    reinterpret_cast<void*>(static_cast<intptr_t>(image.bytes.size()))),
                  kErrNone);
        return s;
    }
    int32_t Idle(int32_t flags = kSpriteWorldIdleComposeAndDraw) {
        // No expected result is -1, so a call that leaves the output untouched fails the
        // comparison in the test.
        int32_t out = -1;
        EXPECT_EQ(SpriteWorldIdle(world_, flags, &out), kErrNone);
        return out;
    }
    // Copies row by row because a row in memory may be longer than kW * 4 bytes. The result has no
    // padding: pixel (x, y) starts at (y * kW + x) * 4, in the order alpha, red, green, blue.
    static std::vector<uint8_t> Pixels(GWorldPtr world) {
        PixMapHandle pm = GetGWorldPixMap(world);
        std::vector<uint8_t> out;
        for (int y = 0; y < kH; ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm);
            out.insert(out.end(), row, row + kW * 4);
        }
        return out;
    }
    // ffmpeg's composition: the background colour, then each overlay in turn (the later in front).
    static std::vector<uint8_t> Reference(const std::string& inputs, const std::string& chain) {
        const std::string dir = TestDataPath("/sprites/");
        // The command changes into the data directory so that the bare file names in the inputs
        // resolve. The colour source is input 0, which makes the first file passed in [1] in the
        // filter chain.
        const std::string cmd = "cd " + ShellQuoted(dir) +
                                " && ffmpeg -v error -f lavfi -i 'color=c=0x204060:s=160x120:d=1,format=rgba' " +
                                inputs + " -filter_complex '" + chain +
                                ",format=argb' -frames:v 1 -f rawvideo -pix_fmt argb -";
        ToolRun run = RunCommand(cmd);
        // A failed run also leaves too little output, so callers assert the size of the result
        // before they compare pixels.
        EXPECT_EQ(run.status, 0) << cmd;
        return {run.out.begin(), run.out.end()};
    }
    // The order fixes the stream numbers used in the chain: A is [1], B [2], C [3] and D [4].
    static constexpr const char* kInputs =
        "-f rawvideo -pix_fmt rgb24 -s 48x32 -i a.rgb -f rawvideo -pix_fmt rgb24 -s 32x24 -i b.rgb -i c.png -i d.png";

    GWorldPtr offscreen_ = nullptr, destination_ = nullptr, background_ = nullptr;
    SpriteWorld world_ = nullptr;
    Image a_, b_, c_, d_;
};

// Stops at the end of the shorter buffer, so a missing tail would go unnoticed; assert equal sizes
// first. The bytes are promoted to int before the subtraction, so 10 - 20 gives -10 and not 246.
int MaxDifference(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
    int worst = 0;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) worst = std::max(worst, std::abs(x[i] - y[i]));
    return worst;
}

// Peak signal-to-noise ratio in decibels over all bytes, alpha included. It walks the length of x,
// so y must be at least as long. Equal buffers return 99, as the formula would divide by zero.
double Psnr(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
    double se = 0;
    for (size_t i = 0; i < x.size(); ++i) se += double(x[i] - y[i]) * double(x[i] - y[i]);
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * double(x.size()) / se);
}

TEST_F(SpriteWorldTest, CopyAndAlphaCompositionsEqualFfmpegOverlays) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* name;
        int32_t dMode;
        // The largest difference allowed in one channel byte.
        int tolerance;
    };
    // D in copy mode carries its alpha bytes over unblended, as no overlay does: the copy case leaves it out
    // (invisible); the alpha case blends it, where overlay rounds its own way.
    const Case cases[] = {{"copy", kSrcCopyMode, 0}, {"straight alpha", kGraphicsModeStraightAlpha, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisposeSpriteWorld(world_);
        // Cleared at once, so that if the next creation fails TearDown does not dispose the old
        // world again.
        world_ = nullptr;
        MakeWorld();
        // Lower layers in front: D before C before B before A.
        Add(a_, 10, 10, 3);
        Add(b_, 30, 20, 2);
        Add(c_, 80, 50, 1);
        Sprite d = Add(d_, 100, 60, 0, c.dMode);
        // The overlays run from back to front, the reverse of the layer numbers: A in layer 3 goes
        // down first. Their offsets repeat the positions given to Add.
        std::string chain = "[0][1]overlay=10:10:format=rgb[t1];[t1][2]overlay=30:20:format=rgb[t2];"
                            "[t2][3]overlay=80:50:format=rgb";
        if (c.dMode == kSrcCopyMode) {
            ASSERT_EQ(SetSpriteProperty(d, kSpritePropertyVisible, nullptr), kErrNone);
        } else {
            // Names the output of the third overlay t3 and lays D on it, the frontmost sprite
            // being the last overlay.
            chain += "[t3];[t3][4]overlay=100:60:format=rgb";
        }
        EXPECT_EQ(Idle(), kSpriteWorldIdleDidDraw);
        const std::vector<uint8_t> ours = Pixels(offscreen_);
        const std::vector<uint8_t> theirs = Reference(kInputs, chain);
        ASSERT_EQ(theirs.size(), ours.size());
        EXPECT_LE(MaxDifference(ours, theirs), c.tolerance);
        if (c.tolerance == 0) {
            EXPECT_EQ(ours, theirs);
        }
        // The identity world matrix draws the offscreen as it is.
        EXPECT_EQ(Pixels(destination_), ours);
    }
}

TEST_F(SpriteWorldTest, ScaledSpriteMatchesNearestNeighbourScale) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    MakeWorld();
    Sprite s = Add(c_, 0, 0, 1);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    // Scaling comes before the move: the 40 x 40 image becomes 80 x 80 at the origin and then
    // lands on (20, 15)-(100, 95). The other way round the offset would be doubled too, to (40,
    // 30).
    ScaleMatrix(&m, Long2Fix(2), Long2Fix(2), 0, 0);
    TranslateMatrix(&m, Long2Fix(20), Long2Fix(15));
    ASSERT_EQ(SetSpriteProperty(s, kSpritePropertyMatrix, &m), kErrNone);
    Idle();
    const std::vector<uint8_t> theirs =
        Reference("-i c.png", "[1]scale=80:80:flags=neighbor[s];[0][s]overlay=20:15:format=rgb");
    ASSERT_EQ(theirs.size(), size_t{kW} * kH * 4);
    // 40 dB allows a mean squared error of 255 * 255 / 10000, about 6.5 per byte, so a few
    // differing edge pixels pass but a shifted or smoothed image would stand out.
    EXPECT_GE(Psnr(Pixels(offscreen_), theirs), 40.0);
}

TEST_F(SpriteWorldTest, BackgroundSpritesAreDecodedAndComposedOnce) {
    MakeWorld(/*withBackground=*/true);
    Add(a_, 10, 10, kSpriteBackgroundLayer);
    Add(c_, 80, 50, kSpriteBackgroundLayer);
    Sprite moving = Add(b_, 0, 0, 5);
    // The sprite goes from (10, 12) to (45, 27) in six steps. It covers the pixel (12, 12) at the
    // first step and has left it from the second, at (17, 15), on.
    for (int i = 0; i < 6; ++i) {
        const MatrixRecord m = At(10 + 7 * i, 12 + 3 * i);
        ASSERT_EQ(SetSpriteProperty(moving, kSpritePropertyMatrix, const_cast<MatrixRecord*>(&m)), kErrNone);
        EXPECT_EQ(Idle(), kSpriteWorldIdleDidDraw);
    }
    SpriteWorldStatistics stats{};
    ASSERT_EQ(GetSpriteWorldStatistics(world_, &stats), kErrNone);
    // Three images over six idles: the moving sprite is not decoded again either, since its matrix
    // changes and its bytes do not.
    EXPECT_EQ(stats.imagesDecoded, 3u);
    EXPECT_EQ(stats.backgroundBuilds, 1u);
    EXPECT_EQ(stats.compositions, 6u);
    // Where the moving sprite left, the background sprite shows again: A's pixel at (12, 12) is its (2, 2).
    const std::vector<uint8_t> px = Pixels(offscreen_);
    const uint8_t* at = &px[(12 * kW + 12) * 4];
    const uint8_t* src = &a_.bytes[(2 * 48 + 2) * 3];
    // The world's pixels lead with an alpha byte and A's have none, so index 1 here is set against
    // index 0 there.
    EXPECT_EQ(at[1], src[0]);
    EXPECT_EQ(at[2], src[1]);
    EXPECT_EQ(at[3], src[2]);
}

TEST_F(SpriteWorldTest, InvisibleWorldDrawsNothingUntilShown) {
    MakeWorld();
    Add(a_, 10, 10, 1);
    const std::vector<uint8_t> before = Pixels(destination_);
    // The second value is the mask of the flags to change, the first their new state. Passing 0
    // with the same mask further down clears the flag again.
    ASSERT_EQ(SetSpriteWorldFlags(world_, kSpriteWorldInvisible, kSpriteWorldInvisible), kErrNone);
    EXPECT_EQ(Idle(kSpriteWorldIdlePreflight), 0);
    EXPECT_EQ(Idle(), 0);
    EXPECT_EQ(Pixels(destination_), before);
    SpriteWorldStatistics stats{};
    GetSpriteWorldStatistics(world_, &stats);
    EXPECT_EQ(stats.compositions, 0u);
    ASSERT_EQ(SetSpriteWorldFlags(world_, 0, kSpriteWorldInvisible), kErrNone);
    // The drawing was put off, not lost: the sprite added before the world was hidden still waits.
    // A preflight reports this without doing the work, which is why the idle after it still draws.
    EXPECT_EQ(Idle(kSpriteWorldIdlePreflight), kSpriteWorldIdleNeedsToDraw);
    EXPECT_EQ(Idle(), kSpriteWorldIdleDidDraw);
    EXPECT_NE(Pixels(destination_), before);
    EXPECT_EQ(Idle(kSpriteWorldIdlePreflight), 0);  // nothing waits any more
}

TEST_F(SpriteWorldTest, MovingOneSpriteComposesAndDrawsOnlyItsOldAndNewBounds) {
    MakeWorld();
    ASSERT_EQ(SetSpriteWorldFlags(world_, kSpriteWorldDrawChangedAreasOnly, kSpriteWorldDrawChangedAreasOnly),
              kErrNone);
    Add(a_, 10, 10, 3);
    Sprite b = Add(b_, 30, 20, 2);
    Add(c_, 80, 50, 1);
    Idle();
    SpriteWorldStatistics first{};
    GetSpriteWorldStatistics(world_, &first);
    // The first idle composes the whole frame, 160 * 120 = 19200 pixels. The counter keeps
    // running, so the later check takes the difference of two readings.
    EXPECT_EQ(first.pixelsComposed, uint64_t{kW} * kH);
    const std::vector<uint8_t> before = Pixels(offscreen_);
    // Mark the destination: a pixel drawn again loses the mark.
    PixMapHandle dpm = GetGWorldPixMap(destination_);
    for (int y = 0; y < kH; ++y) std::memset(GetPixBaseAddr(dpm) + y * GetPixRowBytes(dpm), 0x5A, kW * 4);

    const MatrixRecord m = At(36, 24);  // old bounds (30,20)-(62,44), new (36,24)-(68,48)
    ASSERT_EQ(SetSpriteProperty(b, kSpritePropertyMatrix, const_cast<MatrixRecord*>(&m)), kErrNone);
    EXPECT_EQ(Idle(), kSpriteWorldIdleDidDraw);
    SpriteWorldStatistics second{};
    GetSpriteWorldStatistics(world_, &second);
    // Two areas of 768 pixels less their overlap of 26 * 20 = 520 leave 1016. Pixels in the
    // overlap must be composed once, not twice.
    const uint64_t unionArea = 32 * 24 * 2 - (62 - 36) * (44 - 24);
    EXPECT_EQ(second.pixelsComposed - first.pixelsComposed, unionArea);
    const std::vector<uint8_t> after = Pixels(offscreen_), drawn = Pixels(destination_);
    // Left and top edges belong to a rectangle, right and bottom edges do not: x = 62 is outside
    // the old bounds.
    auto inside = [](int x, int y) {
        return (x >= 30 && x < 62 && y >= 20 && y < 44) || (x >= 36 && x < 68 && y >= 24 && y < 48);
    };
    // Counted over the frame and checked once at the end, so a fault gives one number and not
    // thousands of messages. stale counts pixels inside the bounds where the destination does not
    // match the new offscreen.
    int changedOutside = 0, redrawnOutside = 0, stale = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const size_t i = size_t(y * kW + x) * 4;
            const bool marked = drawn[i] == 0x5A && drawn[i + 1] == 0x5A && drawn[i + 2] == 0x5A;
            if (inside(x, y)) {
                stale += std::memcmp(&drawn[i], &after[i], 4) != 0;
            } else {
                changedOutside += std::memcmp(&before[i], &after[i], 4) != 0;
                redrawnOutside += !marked;
            }
        }
    }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_EQ(redrawnOutside, 0);
    EXPECT_EQ(stale, 0);
}

TEST_F(SpriteWorldTest, HitTestingFrontToBack) {
    // Idle is not called in this test, so hits must be found without anything having been composed
    // first.
    MakeWorld();
    Sprite a = Add(a_, 10, 10, 3);    // (10,10)-(58,42)
    Sprite b = Add(b_, 30, 20, 2);    // (30,20)-(62,44), in front of a
    Sprite d = Add(d_, 100, 60, 0);   // (100,60)-(132,92); alpha 0 in its left column and its hole
    Sprite hidden = Add(c_, 0, 0, -1);  // (0,0)-(40,40), in front of all, invisible
    ASSERT_EQ(SetSpriteProperty(hidden, kSpritePropertyVisible, nullptr), kErrNone);
    Sprite untestable = Add(c_, 120, 0, -2);  // (120,0)-(160,40)
    ASSERT_EQ(SetSpriteProperty(untestable, kSpritePropertyCanBeHitTested, nullptr), kErrNone);
    struct Row {
        const char* what;
        // Listed as h, v like the positions given to Add; Point takes v first, hence the swap in
        // the calls below.
        int h, v;
        uint32_t flags;
        Sprite expected;
    };
    // The point (35, 25) lies in a, b and hidden at once, so the flags alone decide the answer.
    // (115, 75) is (15, 15) within D, in its hole. (62, 44) is the bottom right corner of b, just
    // outside it and past a as well.
    const Row rows[] = {
        {"overlap: the lower layer in front", 40, 30, 0, b},
        {"only the back sprite", 15, 15, kSpriteHitTestBounds, a},
        {"nothing", 5, 100, 0, nullptr},
        {"invisible sprite passed over", 35, 25, 0, b},
        {"invisible sprites asked for", 35, 25, kSpriteHitTestInvisibleSprites, hidden},
        {"not hit-testable", 130, 10, 0, nullptr},
        {"all sprites hit-testable (32)", 130, 10, kSpriteHitTestTreatAllSpritesAsHitTestable, untestable},
        {"image: opaque pixel", 110, 62, kSpriteHitTestImage, d},
        {"image: transparent left column", 100, 62, kSpriteHitTestImage, nullptr},
        {"image: transparent hole", 115, 75, kSpriteHitTestImage, nullptr},
        {"bounds take the hole", 115, 75, kSpriteHitTestBounds, d},
        {"right and bottom edges outside", 62, 44, 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Starts as a pointer that is no sprite, so a miss passes only if the call really writes
        // null.
        Sprite hit = reinterpret_cast<Sprite>(1);
        ASSERT_EQ(SpriteWorldHitTest(world_, r.flags, Point{static_cast<int16_t>(r.v), static_cast<int16_t>(r.h)},
                                     &hit),
                  kErrNone);
        EXPECT_EQ(hit, r.expected);
        if (r.expected) {
            Boolean one = 0;
            EXPECT_EQ(SpriteHitTest(r.expected, r.flags, Point{static_cast<int16_t>(r.v), static_cast<int16_t>(r.h)},
                                    &one),
                      kErrNone);
            EXPECT_TRUE(one);
        }
    }
    // One sprite asked about: behind another it is not hit, unless those in front are ignored (16).
    Boolean behind = 1;
    // Point{30, 40} is h 40, v 30, where a and b overlap and b lies in front.
    ASSERT_EQ(SpriteHitTest(a, 0, Point{30, 40}, &behind), kErrNone);
    EXPECT_FALSE(behind);
    ASSERT_EQ(SpriteHitTest(a, kSpriteHitTestIgnoreSpritesInFront, Point{30, 40}, &behind), kErrNone);
    EXPECT_TRUE(behind);
}

TEST_F(SpriteWorldTest, HostileImagesDrawNothingAndTheWorldGoesOn) {
    MakeWorld();
    Add(c_, 80, 50, 1);
    // The picture with C alone. A bad sprite must leave it exactly so, which also shows that C is
    // still drawn.
    const std::vector<uint8_t> reference = [&] {
        Idle();
        return Pixels(offscreen_);
    }();
    struct Row {
        const char* what;
        int width, height;
        int32_t dataSize;  // property 7
        bool truncateDescription;
    };
    // 48 x 32 pixels need 4608 bytes, so 100 cover barely two thirds of the first row. 32767 is
    // the largest value the 16-bit size fields hold; at three bytes a pixel the image would take
    // over 3.2 billion bytes, more than a signed 32-bit number can count.
    const Row rows[] = {
        {"data shorter than the image", 48, 32, 100, false},
        {"pixels past the cap", 32767, 32767, 4608, false},
        {"malformed description", 48, 32, 4608, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Image bad;
        bad.bytes = a_.bytes;
        Describe(&bad, FourCC("raw "), r.width, r.height, 24);
        if (r.truncateDescription) {
            SetHandleSize(reinterpret_cast<Handle>(bad.desc), 40);
        }
        // The data the sprite is given: exactly dataSize bytes, so that a read past them is caught by ASan.
        std::vector<uint8_t> exact(bad.bytes.begin(), bad.bytes.begin() + std::min<size_t>(r.dataSize, 4608));
        const MatrixRecord m = At(10, 10);
        Sprite s = nullptr;
        // Creation succeeds even with a bad image; the trouble may show only as a sprite that
        // draws nothing. Layer 0 puts it in front of C.
        ASSERT_EQ(NewSprite(&s, world_, bad.desc, reinterpret_cast<Ptr>(exact.data()), &m, true, 0), kErrNone);
        ASSERT_EQ(SetSpriteProperty(s, kSpritePropertyImageDataSize,
                                    reinterpret_cast<void*>(static_cast<intptr_t>(exact.size()))),
                  kErrNone);
        // Makes sure there is something to compose, so that an unchanged picture does not merely
        // come from an idle with no work.
        ASSERT_EQ(InvalidateSpriteWorld(world_, nullptr), kErrNone);
        Idle();
        EXPECT_EQ(Pixels(offscreen_), reference);
        Sprite hit = nullptr;
        EXPECT_EQ(SpriteWorldHitTest(world_, kSpriteHitTestImage, Point{12, 12}, &hit), kErrNone);
        EXPECT_EQ(hit, nullptr);
        // Removed before bad and exact go out of scope, since the sprite points into them, and so
        // that the next row starts again with C alone.
        DisposeSprite(s);
    }
    EXPECT_EQ(NewSprite(nullptr, world_, nullptr, nullptr, nullptr, true, 0), kErrParam);
    EXPECT_EQ(SpriteWorldIdle(nullptr, 0, nullptr), kErrParam);
}

}  // namespace

namespace {

// Bytes changed in place (a video frame decompressed into the image a sprite shows): the sprite
// shows the old picture until it is invalidated, then the new one, and a sprite showing other bytes
// is not decoded again.
TEST_F(SpriteWorldTest, InvalidatedSpriteShowsItsBytesChangedInPlace) {
    MakeWorld();
    Image frame;
    frame.bytes.assign(8 * 8 * 3, 0x20);
    Describe(&frame, FourCC("raw "), 8, 8, 24);
    Sprite fed = Add(frame, 4, 4, 1);
    Add(a_, 40, 20, 2);
    Idle();
    // Pixel (6, 6) lies inside the 8 x 8 sprite placed at (4, 4); the added 1 steps over alpha to
    // red.
    const auto red = [&] { return Pixels(offscreen_)[(6 * kW + 6) * 4 + 1]; };
    EXPECT_EQ(red(), 0x20);
    SpriteWorldStatistics before{};
    ASSERT_EQ(GetSpriteWorldStatistics(world_, &before), kErrNone);

    // Same buffer, same size, new contents: the pointer the sprite holds stays valid, and nothing
    // in its properties changes.
    std::fill(frame.bytes.begin(), frame.bytes.end(), 0xC0);
    Idle();
    EXPECT_EQ(red(), 0x20);  // nothing said the bytes changed
    ASSERT_EQ(InvalidateSprite(fed), kErrNone);
    Idle();
    EXPECT_EQ(red(), 0xC0);
    SpriteWorldStatistics after{};
    ASSERT_EQ(GetSpriteWorldStatistics(world_, &after), kErrNone);
    // One more decode and not two: A, visible in the same world, keeps the image it has.
    EXPECT_EQ(after.imagesDecoded, before.imagesDecoded + 1);
}

}  // namespace
