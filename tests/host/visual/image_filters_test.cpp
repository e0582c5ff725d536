// The host's image filters drawn on the software OpenGL: geometry of the clamp, the BT.601 fix-up of an
// image's pixels, an affine colour step worked in memory against its drawing, and the names and keys the
// filters answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/colour/colour_space.h"
#include "host/core/processor.h"
#include "host/core/status.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/visual/filters/color_step.h"
#include "host/visual/filters/image_filters.h"

namespace {

// Draws small or exhaustive textures through the image filters into an offscreen buffer and
// compares the pixels read back with values worked out in the test. The fixture holds one pixel
// format, GL context, filter context, source texture and drawable for each test. A test uploads
// the source first, builds an image over that texture, chains filters on it, then draws and reads.
// Colour steps are also taken from the drawing context as twelve floats and run over the same
// bytes in memory. The tests after the fixture need no GL: they compare the row functions with
// each other and check argument handling.
class FilterDrawing : public testing::Test {
  protected:
    // Each handle is made from the one before it: pixel format, GL context, then filter context. A
    // failed ASSERT returns at once and the test body is skipped, but TearDown still runs on
    // whatever was made.
    void SetUp() override {
        // The attribute list is a name and value pair ended by 0. Naming the software renderer
        // keeps the pixels independent of the machine's graphics hardware, which the byte-exact
        // comparisons need.
        const ZGLPixelFormatAttribute attrs[] = {kZGLPFARendererID, kZGLSoftwareRendererID, 0};
        GLint screens = 0;
        ASSERT_EQ(ZGLChoosePixelFormat(attrs, &format_, &screens), kZGLNoError);
        ASSERT_EQ(ZGLCreateContext(format_, nullptr, &gl_), kZGLNoError);
        ASSERT_EQ(PMContextCreate(gl_, nullptr, &context_), kErrNone);
    }
    // Goes in the reverse order of SetUp, so nothing outlives the GL context it was made on.
    void TearDown() override {
        PMContextRelease(context_);
        FWBufferRelease(drawable_);
        if (source_ != 0) {
            // Deleting a texture needs its context to be current. The scope closes with this
            // block, before the context itself is destroyed.
            ZGLContextScope scope(gl_);
            glDeleteTextures(1, &source_);
        }
        if (gl_ != nullptr) ZGLDestroyContext(gl_);
        ZGLReleasePixelFormat(format_);
    }
    // A rectangle texture of RGBA rows, bottom row first.
    void Source(size_t w, size_t h, const std::vector<uint8_t>& rgba) {
        Upload(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    // Draws the image into a new drawable of w x h and reads it back, bottom row first.
    std::vector<uint8_t> Draw(PMImageRef image, size_t w, size_t h) {
        return DrawAndRead(image, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    }
    // In the units' layout: an unsized RGBA texture of ARGB words (bytes A R G B), drawn and read back so.
    static constexpr GLenum kARGBWord =
        std::endian::native == std::endian::little ? GL_UNSIGNED_INT_8_8_8_8 : GL_UNSIGNED_INT_8_8_8_8_REV;
    // With GL_BGRA the packed type names blue first. On a little-endian host 8_8_8_8 puts blue in
    // the word's top byte and alpha in its lowest, so memory reads A R G B; a big-endian host
    // needs the reversed type for the same byte order. Upload and read-back share the constant, so
    // the bytes compare directly with those the row functions handle.
    void SourceARGB(size_t w, size_t h, const std::vector<uint8_t>& argb) {
        Upload(w, h, GL_RGBA, GL_BGRA, kARGBWord, argb);
    }
    std::vector<uint8_t> DrawARGB(PMImageRef image, size_t w, size_t h) {
        return DrawAndRead(image, w, h, GL_BGRA, kARGBWord);
    }
    // Meant to be called once in a test: source_ holds a single texture name, and TearDown deletes
    // just that one. The bytes must hold w * h * 4 values. Four-byte pixels keep the rows aligned
    // to GL's default unpack alignment, whatever the width.
    void Upload(size_t w, size_t h, GLint internal, GLenum format, GLenum type,
                const std::vector<uint8_t>& bytes) {
        ZGLContextScope scope(gl_);
        glGenTextures(1, &source_);
        glBindTexture(GL_TEXTURE_RECTANGLE, source_);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, internal, GLsizei(w), GLsizei(h), 0, format, type,
                     bytes.data());
        // Unbinding leaves the drawing to bind the texture for itself, so a test can't pass merely
        // because the upload left it bound.
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    // The drawable is w x h; the image is drawn at its origin from `from` (by default the drawable's size).
    std::vector<uint8_t> DrawAndRead(PMImageRef image, size_t w, size_t h, GLenum format, GLenum type,
                                     std::optional<PMRect> from = std::nullopt) {
        // A test may draw several times; the drawable of the last draw stays until the next one or
        // TearDown. The field is cleared so that a failed create can't leave the released buffer
        // there to be released again.
        FWBufferRelease(drawable_);
        drawable_ = nullptr;
        // EXPECT rather than ASSERT, since ASSERT's bare return doesn't compile in a function that
        // returns a value. After a failure the function goes on and still returns a buffer of the
        // full size.
        EXPECT_EQ(FWOpenGLBufferCreate(nullptr, w, h, nullptr, &drawable_), kErrNone);
        EXPECT_EQ(FWOpenGLBufferAttach(drawable_, gl_, 0, 0, 0), kErrNone);
        ZGLContextScope scope(gl_);
        glViewport(0, 0, GLsizei(w), GLsizei(h));
        // The source rectangle may start below zero or reach past the image, as the whole-pixel
        // test uses it.
        EXPECT_EQ(
            PMContextDrawImage(context_, image, 0, 0, from.value_or(PMRect{0, 0, double(w), double(h)})),
            kErrNone);
        std::vector<uint8_t> out(w * h * 4);
        glReadPixels(0, 0, GLsizei(w), GLsizei(h), format, type, out.data());
        return out;
    }
    // Colour controls (when not neutral), hue (when turned) and the clamp over the source texture.
    PMImageRef Adjusted(size_t w, size_t h, double saturation, double brightness, double contrast,
                        double angle) {
        PMImageRef image =
            PMImageCreateWithTexture(source_, GL_TEXTURE_RECTANGLE, double(w), double(h), false, nullptr);
        // Runs one filter over `image` and puts its output in the same variable, so successive
        // calls chain. The local reference is dropped once the filter has the image and before the
        // output is copied, so this depends on the filter holding its own. Keys left null are
        // skipped.
        auto stage = [&](const char* name, const char* key, double v, const char* key2 = nullptr,
                         double v2 = 0, const char* key3 = nullptr, double v3 = 0) {
            PMFilterRef f = PMFilterCreateWithName(name);
            PMFilterSetNumber(f, key, v);
            if (key2 != nullptr) PMFilterSetNumber(f, key2, v2);
            if (key3 != nullptr) PMFilterSetNumber(f, key3, v3);
            PMFilterSetImage(f, "inputImage", image);
            PMImageRelease(image);
            image = PMFilterCopyOutputImage(f, "outputImage");
            PMFilterRelease(f);
        };
        // Neutral settings add no filter at all, so the hue-only case measures the hue step alone
        // and the colour-controls cases carry no rotation by zero.
        if (saturation != 1 || brightness != 0 || contrast != 1)
            stage("PMColorControls", "inputSaturation", saturation, "inputBrightness", brightness,
                  "inputContrast", contrast);
        if (angle != 0) stage("PMHueAdjust", "inputAngle", angle);
        // No transform is set here, so the clamp leaves the image in place and the colour change
        // remains the only one. The caller owns the returned image and must release it.
        PMFilterRef clamp = PMFilterCreateWithName("PMAffineClamp");
        PMFilterSetImage(clamp, "inputImage", image);
        PMImageRelease(image);
        image = PMFilterCopyOutputImage(clamp, "outputImage");
        PMFilterRelease(clamp);
        return image;
    }
    // Every colour once in a 4096 x 4096 texture, or w x h of them spread over the cube (an odd multiplier
    // walks all 2^24), alpha varying too.
    static std::vector<uint8_t> Colours(size_t w, size_t h) {
        std::vector<uint8_t> argb(w * h * 4);
        // An odd multiplier is invertible modulo 2^24, so different values of i below 2^24 give
        // different colours even though the product wraps at 32 bits. With 1024 x 512 pixels that
        // makes 524288 distinct colours. For example, i = 1 gives 0x3779B1, stored as alpha 4, red
        // 0x37, green 0x79, blue 0xB1.
        const uint32_t multiplier = w * h == (1u << 24) ? 1 : 2654435761u;
        for (uint32_t i = 0; i < w * h; ++i) {
            const uint32_t c = (i * multiplier) & 0xFFFFFF;
            const uint8_t px[4] = {uint8_t(i * 37 >> 3), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
            std::copy(px, px + 4, argb.begin() + 4 * i);
        }
        return argb;
    }
    // The table's first `cases` steps worked in memory by every row the processor runs, byte for byte
    // against drawing.
    void ExpectStepsInMemoryAsDrawn(size_t w, size_t h, size_t cases) {
        // The same bytes serve as the texture for drawing and as the input of the row functions.
        const std::vector<uint8_t> argb = Colours(w, h);
        ASSERT_NO_FATAL_FAILURE(SourceARGB(w, h, argb));
        struct Case {
            const char* name;
            double saturation, brightness, contrast, angle;
        };
        const double pi = 3.14159265358979323846;
        std::vector<std::pair<const char*, VYColorStepRow>> rows = {{"plain", VYColorStepRowPlain}};
        // The pointer can be null, and a processor lacking AVX2 would fault on its instructions,
        // so both are checked before the row is listed. Otherwise the plain row alone is compared
        // with the drawing.
        if (kVYColorStepRowAVX2 != nullptr && (VYProcessorFeatures() & kVYProcessorAVX2) != 0)
            rows.emplace_back("avx2", kVYColorStepRowAVX2);
        // The order matters: `cases` takes a prefix of this table, and the every-colour test runs
        // only the first two. A new case put before them would change what that test covers.
        const Case table[] = {{"saturation 1.5, hue 0.1", 1.5, 0, 1, float(0.1 * pi)},
                              {"contrast 2.5, brightness -0.3 (clamped)", 1, -0.3, 2.5, 0},
                              {"grey", 0, 0, 1, 0},
                              {"hue pi", 1, 0, 1, pi},
                              {"all four", 0.6, 0.12, 0.8, -2.0}};
        for (const Case& c : std::span(table, std::min(cases, std::size(table)))) {
            SCOPED_TRACE(c.name);
            PMImageRef image = Adjusted(w, h, c.saturation, c.brightness, c.contrast, c.angle);
            float step[12];
            // A missing step is fatal here, because `step` would then have no usable values for
            // the rows below.
            ASSERT_TRUE(PMContextGetAffineColorStep(context_, image, step));
            const std::vector<uint8_t> drawn = DrawARGB(image, w, h);
            PMImageRelease(image);
            for (const auto& [name, row] : rows) {
                SCOPED_TRACE(name);
                std::vector<uint8_t> worked(argb.size());
                // Lengths cycle through w, w - 1 and w - 2; at w = 1024 the rows handle 1024, 1023
                // and 1022 pixels.
                for (size_t y = 0; y < h; ++y)  // rows of odd lengths too, for the vector rows' tails
                    row(step, argb.data() + y * w * 4, worked.data() + y * w * 4, w - y % 3);
                // Fills the one or two pixels left off the shortened rows, so the comparison can
                // cover the whole buffer. At w = 1024 and y = 2 these are x = 1022 and 1023; left
                // at zero, they would be counted as differences.
                for (size_t y = 0; y < h; ++y)
                    for (size_t x = w - y % 3; x < w; ++x)
                        VYColorStepRowPlain(step, argb.data() + (y * w + x) * 4,
                                            worked.data() + (y * w + x) * 4, 1);
                size_t differ = 0, first = 0;
                // The count goes up only on a mismatch, and its old value of 0 marks the first
                // one. With no mismatch `first` stays 0. In the message, byte 0 is alpha, 1 red, 2
                // green and 3 blue.
                for (size_t i = 0; i < drawn.size(); ++i)
                    if (drawn[i] != worked[i] && differ++ == 0) first = i;
                EXPECT_EQ(differ, 0u) << "first at pixel " << first / 4 << " byte " << first % 4 << ": drawn "
                                      << int(drawn[first]) << ", worked " << int(worked[first]);
            }
        }
    }
    // The fields start null or zero because TearDown runs even when SetUp stops halfway, and it
    // must not be given an uninitialised handle.
    ZGLPixelFormatObj format_ = nullptr;
    ZGLContextObj gl_ = nullptr;
    PMContextRef context_ = nullptr;
    FWOpenGLBufferRef drawable_ = nullptr;
    // Zero means no texture yet, as GL never generates that name.
    GLuint source_ = 0;
};

// The drawable is 8 x 4, larger than the image on both axes, so the picture's edges have to be
// extended to fill it.
TEST_F(FilterDrawing, ClampMovesTheImageAndExtendsItsEdges) {
    // 4 x 2 texels: red counts the column, green the row.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            rgba.insert(rgba.end(), {uint8_t(10 + 40 * x), uint8_t(100 + 50 * y), 0, 255});
    ASSERT_NO_FATAL_FAILURE(Source(4, 2, rgba));
    PMImageRef image = PMImageCreateWithTexture(source_, GL_TEXTURE_RECTANGLE, 4, 2, false, nullptr);
    PMFilterRef clamp = PMFilterCreateWithName("PMAffineClamp");
    ASSERT_NE(clamp, nullptr);
    XJAffineTransform move;
    move.tx = 2;
    ASSERT_EQ(PMFilterSetTransform(clamp, "inputTransform", move), kErrNone);
    ASSERT_EQ(PMFilterSetImage(clamp, "inputImage", image), kErrNone);
    PMImageRef moved = PMFilterCopyOutputImage(clamp, "outputImage");
    ASSERT_NE(moved, nullptr);
    const auto out = Draw(moved, 8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // Undoes the move of 2, then holds the column and row to the nearest texel. Across a
            // row, red reads 10 10 10 50 90 130 130 130; up a column, green reads 100 150 150 150.
            const int sx = std::clamp(x - 2, 0, 3), sy = std::clamp(y, 0, 1);
            EXPECT_EQ(out[(y * 8 + x) * 4], 10 + 40 * sx) << x << "," << y;
            EXPECT_EQ(out[(y * 8 + x) * 4 + 1], 100 + 50 * sy) << x << "," << y;
        }
    PMImageRelease(moved);
    PMFilterRelease(clamp);
    PMImageRelease(image);
}

TEST_F(FilterDrawing, The601FixUpReencodesThroughBT709) {
    const uint8_t colour[3] = {200, 60, 30};
    std::vector<uint8_t> rgba = {colour[0], colour[1], colour[2], 255};
    ASSERT_NO_FATAL_FAILURE(Source(1, 1, rgba));
    BKMutableDictionaryRef options = BKDictionaryCreateMutable(nullptr, 0);
    // The option is the only difference between the two images, so any change in the pixel comes
    // from it.
    BKDictionarySetValue(options, kPMImageIgnorePixelFormatFor601Fixup, kBKBooleanTrue);
    PMImageRef plain = PMImageCreateWithTexture(source_, GL_TEXTURE_RECTANGLE, 1, 1, false, nullptr);
    PMImageRef fixed = PMImageCreateWithTexture(source_, GL_TEXTURE_RECTANGLE, 1, 1, false, options);
    BKRelease(options);
    // The control: without the option the three colour bytes must come back exactly as uploaded.
    const auto same = Draw(plain, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(same.begin(), same.begin() + 3), std::vector<uint8_t>(colour, colour + 3));
    // YCbCr by BT.601, then RGB by BT.709.
    const double r = colour[0] / 255.0, g = colour[1] / 255.0, b = colour[2] / 255.0;
    // For 200, 60, 30 this gives y = 0.3860, cb = -0.1515 and cr = 0.2841. The BT.709 line below
    // then yields about 212.5, 71.8 and 26.8 on the 0 to 255 scale, far enough from the input for
    // a skipped fix-up to fail.
    const double y = 0.299 * r + 0.587 * g + 0.114 * b, cb = (b - y) / 1.772, cr = (r - y) / 1.402;
    const double want[3] = {y + 1.5748 * cr, y - 0.1873 * cb - 0.4681 * cr, y + 1.8556 * cb};
    const auto out = Draw(fixed, 1, 1);
    // The tolerance of one level allows for rounding to 8 bits, since the expected values are not
    // whole numbers.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(out[k], std::clamp(want[k], 0.0, 1.0) * 255, 1.0) << k;
    PMImageRelease(plain);
    PMImageRelease(fixed);
}

// Colour controls and hue worked in memory give the drawing's pixels to the bit, clamping included.
TEST_F(FilterDrawing, AnAffineColourStepWorkedInMemoryIsTheDrawingToTheBit) {
    ExpectStepsInMemoryAsDrawn(1024, 512, 5);
}

TEST_F(FilterDrawing, ReleaseOnlyAnAffineColourStepWorkedInMemoryIsTheDrawingForEveryColour) {
    // 4096 x 4096 is exactly 2^24, which makes Colours count straight through the cube. Each
    // buffer takes 64 MiB, so only two cases are run.
    ExpectStepsInMemoryAsDrawn(4096, 4096, 2);  // every colour: the bench's step and a clamping one
}

// A whole-pixel drawing of a rectangle inside the picture fetches its texels through a shorter program (no
// transform, no edge test): the same pixels as the whole program gives for that rectangle inside a drawing
// that reaches past the picture's edges, with the texture held either way up.
TEST_F(FilterDrawing, AWholePixelDrawingInsideThePictureIsTheWholeProgramsDrawing) {
    // Odd sizes that differ from each other make a mix-up of width and height, or a wrong row
    // order, show in the bytes.
    constexpr size_t w = 61, h = 37, margin = 2;
    std::vector<uint8_t> argb(w * h * 4);
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = uint8_t((i * 2654435761u) >> 13);
    ASSERT_NO_FATAL_FAILURE(SourceARGB(w, h, argb));
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(testing::Message() << "flipped " << flipped);
        PMImageRef texture =
            PMImageCreateWithTexture(source_, GL_TEXTURE_RECTANGLE, double(w), double(h), flipped, nullptr);
        PMFilterRef hue = PMFilterCreateWithName("PMHueAdjust"),
                    clamp = PMFilterCreateWithName("PMAffineClamp");
        PMFilterSetNumber(hue, "inputAngle", 0.7);
        PMFilterSetImage(hue, "inputImage", texture);
        PMImageRef turned = PMFilterCopyOutputImage(hue, "outputImage");
        PMFilterSetImage(clamp, "inputImage", turned);
        PMImageRef image = PMFilterCopyOutputImage(clamp, "outputImage");
        ASSERT_NE(image, nullptr);
        // Here the source rectangle is exactly the picture, so no pixel falls outside it.
        const auto inside = DrawARGB(image, w, h);
        const size_t W = w + 2 * margin, H = h + 2 * margin;
        // Starting at -2, -2 puts the picture's first texel at pixel 2, 2 of a 65 x 41 drawable,
        // with a two-pixel border outside the picture on each side.
        const auto past = DrawAndRead(image, W, H, GL_BGRA, kARGBWord,
                                      PMRect{-double(margin), -double(margin), double(W), double(H)});
        ASSERT_EQ(past.size(), W * H * 4);
        size_t differ = 0;
        // Compares row by row, stepping over the border: row 0 of the small drawing is matched
        // against pixel 2 * 65 + 2 = 132 of the large one. `differ` counts rows, not bytes.
        for (size_t y = 0; y < h; ++y)
            differ += !std::equal(inside.begin() + y * w * 4, inside.begin() + (y + 1) * w * 4,
                                  past.begin() + ((y + margin) * W + margin) * 4);
        EXPECT_EQ(differ, 0u) << "rows that differ";
        for (PMImageRef i : {texture, turned, image})
            PMImageRelease(i);
        PMFilterRelease(hue);
        PMFilterRelease(clamp);
    }
}

// Only a drawing whose whole colour change is one affine step has one.
TEST_F(FilterDrawing, OnlyAnAffineStepAloneIsWorkedInMemory) {
    // The pixel values don't matter here. The test asks only whether a step is reported and draws
    // nothing.
    ASSERT_NO_FATAL_FAILURE(Source(2, 2, std::vector<uint8_t>(16, 128)));
    ZGColorSpaceRef srgb = ZGColorSpaceCreateWithName(kZGColorSpaceSRGB);
    ZGColorSpaceRef bt709 = ZGColorSpaceCreateWithName(kZGColorSpaceITUR_709);
    BKMutableDictionaryRef spaced = BKDictionaryCreateMutable(nullptr, 0);
    BKDictionarySetValue(spaced, kPMImageColorSpace, bt709);
    BKMutableDictionaryRef fixed = BKDictionaryCreateMutable(nullptr, 0);
    BKDictionarySetValue(fixed, kPMImageIgnorePixelFormatFor601Fixup, kBKBooleanTrue);
    BKMutableDictionaryRef matchedOptions = BKDictionaryCreateMutable(nullptr, 0);
    BKDictionarySetValue(matchedOptions, kPMContextOutputColorSpace, srgb);
    PMContextRef matched = nullptr;
    // A second context on the same GL context, differing in its output colour space. It is needed
    // because colour matching depends on the context as well as on the image.
    ASSERT_EQ(PMContextCreate(gl_, matchedOptions, &matched), kErrNone);
    // Each stage over the image: (filter, key, value) or the clamp with a transform.
    struct Stage {
        const char* filter;
        const char* key;
        double value;
        double moveX = 0;
    };
    struct Case {
        const char* name;
        BKDictionaryRef options;
        bool matchedContext;
        std::vector<Stage> stages;
        bool want;
    };
    // A null key marks a clamp stage, which gets a transform instead of a number; `moved` differs
    // from `clamp` only in its shift of 2.
    const Stage saturation{"PMColorControls", "inputSaturation", 1.5}, hue{"PMHueAdjust", "inputAngle", 1};
    const Stage clamp{"PMAffineClamp", nullptr, 0}, moved{"PMAffineClamp", nullptr, 0, 2};
    const Stage gamma{"PMGammaAdjust", "inputPower", 0.88};
    // The false cases each break one condition: no colour filter at all, a power curve, a shifted
    // image, the 601 fix-up, or matching between two spaces. Matching takes both a space on the
    // image and an output space on the context, so the two cases with just one of them still
    // expect a step.
    for (const Case& c : {
             Case{"saturation and hue", nullptr, false, {saturation, hue, clamp}, true},
             Case{"a space, no matching context", spaced, false, {saturation, clamp}, true},
             Case{"clamp alone", nullptr, false, {clamp}, false},
             Case{"gamma", nullptr, false, {saturation, gamma, clamp}, false},
             Case{"moved by the clamp", nullptr, false, {saturation, moved}, false},
             Case{"601 fix-up", fixed, false, {saturation, clamp}, false},
             Case{"matched", spaced, true, {saturation, clamp}, false},
             Case{"matching context, no space", nullptr, true, {saturation, clamp}, true},
         }) {
        SCOPED_TRACE(c.name);
        PMImageRef image = PMImageCreateWithTexture(source_, GL_TEXTURE_RECTANGLE, 2, 2, false, c.options);
        for (const Stage& st : c.stages) {
            PMFilterRef f = PMFilterCreateWithName(st.filter);
            if (st.key != nullptr) PMFilterSetNumber(f, st.key, st.value);
            XJAffineTransform t;
            t.tx = st.moveX;
            // The plain clamp is given a transform too, with tx = 0. The true cases therefore also
            // show that setting a transform that moves nothing doesn't rule the step out.
            if (st.key == nullptr) PMFilterSetTransform(f, "inputTransform", t);
            PMFilterSetImage(f, "inputImage", image);
            PMImageRelease(image);
            image = PMFilterCopyOutputImage(f, "outputImage");
            PMFilterRelease(f);
        }
        float step[12];
        EXPECT_EQ(PMContextGetAffineColorStep(c.matchedContext ? matched : context_, image, step), c.want);
        PMImageRelease(image);
    }
    PMContextRelease(matched);
    for (BKTypeRef r : {BKTypeRef(matchedOptions), BKTypeRef(fixed), BKTypeRef(spaced), bt709, srgb})
        BKRelease(r);
}

// Steps far outside what the filters' usual settings give (huge, infinite and NaN terms, sums past the
// integer range): every vector row still gives the plain row's bytes, so its clamp holds at both ends.
TEST(ColourStepRows, VectorRowsGiveThePlainRowsBytesForStepsFarOutOfRange) {
    const float inf = INFINITY, nan = NAN;
    // 3e38 lies just under the largest float, about 3.4e38, so adding two such terms can overflow
    // to infinity. An infinite term times a zero colour byte gives NaN, as does infinity minus
    // infinity. Vector and scalar code can easily part ways when clamping or converting such
    // values.
    const float steps[][12] = {
        {1e30f, -1e30f, 3e38f, 0, 1e-30f, 0, -3e38f, -3e38f, 1, 0, 0, 0},
        {inf, 0, 0, -inf, 1, 0, nan, 0, 0, 0, inf, nan},
        {1e7f, 1e7f, 1e7f, -1e7f, 0, 0, 0.5f, 0.25f, 0.25f, 1e9f, 1e9f, -1e9f},
        {-1, 0, 0, 0, -1, 0, 0, 0, -1, 1.0000001f, 1, -0.0f},
    };
    std::vector<std::pair<const char*, VYColorStepRow>> rows;
    // Without AVX2 the list stays empty: the plain row still runs, but nothing is compared.
    if (kVYColorStepRowAVX2 != nullptr && (VYProcessorFeatures() & kVYProcessorAVX2) != 0)
        rows.emplace_back("avx2", kVYColorStepRowAVX2);
    constexpr size_t kCount = 1 << 16;
    std::vector<uint8_t> argb(kCount * 4);
    // The same spreading as the fixture's Colours, repeated because this test doesn't use the
    // fixture; it gives 65536 distinct colours, starting with black.
    for (uint32_t i = 0; i < kCount; ++i) {
        const uint32_t c = (i * 2654435761u) & 0xFFFFFF;
        const uint8_t px[4] = {uint8_t(i * 37 >> 3), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
        std::copy(px, px + 4, argb.begin() + 4 * i);
    }
    for (const auto& step : steps) {
        std::vector<uint8_t> plain(argb.size());
        VYColorStepRowPlain(step, argb.data(), plain.data(), kCount);
        for (const auto& [name, row] : rows) {
            SCOPED_TRACE(testing::Message() << name << ", step starting " << step[0]);
            std::vector<uint8_t> vector(argb.size());
            // 65533 pixels are not a multiple of eight, the number of four-byte pixels in a
            // 256-bit register, so this call ends in a tail. The next call has three pixels, fewer
            // than one register holds. Together they fill the whole output buffer.
            row(step, argb.data(), vector.data(), kCount - 3);  // the last three by the row's own tail
            row(step, argb.data() + (kCount - 3) * 4, vector.data() + (kCount - 3) * 4, 3);
            // When all bytes match, both iterators are at the end and must not be dereferenced.
            // The message that does so is evaluated only if the expectation fails.
            const auto [p, v] = std::mismatch(plain.begin(), plain.end(), vector.begin());
            EXPECT_TRUE(p == plain.end())
                << "first at pixel " << (p - plain.begin()) / 4 << " byte " << (p - plain.begin()) % 4
                << ": plain " << int(*p) << ", vector " << int(*v);
        }
    }
}

TEST(ImageFilters, NamesAndKeys) {
    // An unknown name and a null name both give a null filter rather than one that does nothing.
    EXPECT_EQ(PMFilterCreateWithName("PMSepiaTone"), nullptr);
    EXPECT_EQ(PMFilterCreateWithName(nullptr), nullptr);
    struct Case {
        const char* filter;
        const char* key;
        double defaultValue;
    };
    for (const Case& c :
         {Case{"PMColorControls", "inputSaturation", 1}, Case{"PMColorControls", "inputBrightness", 0},
          Case{"PMColorControls", "inputContrast", 1}, Case{"PMHueAdjust", "inputAngle", 0},
          Case{"PMGammaAdjust", "inputPower", 1}}) {
        SCOPED_TRACE(c.key);
        PMFilterRef f = PMFilterCreateWithName(c.filter);
        ASSERT_NE(f, nullptr);
        // -7 is none of the defaults, so a getter that reports success without writing is caught.
        double v = -7;
        ASSERT_EQ(PMFilterGetNumber(f, c.key, &v), kErrNone);
        EXPECT_EQ(v, c.defaultValue);
        // 3.5 differs from each default in the table, so the later read shows whether the defaults
        // were really restored.
        ASSERT_EQ(PMFilterSetNumber(f, c.key, 3.5), kErrNone);
        PMFilterSetDefaults(f);
        ASSERT_EQ(PMFilterGetNumber(f, c.key, &v), kErrNone);
        EXPECT_EQ(v, c.defaultValue);
        // These filters must refuse a key they don't have, a transform, which is for the clamp,
        // and an image under another name.
        EXPECT_EQ(PMFilterSetNumber(f, "inputRadius", 1), kErrParam);
        EXPECT_EQ(PMFilterSetTransform(f, "inputTransform", XJAffineTransform{}), kErrParam);
        EXPECT_EQ(PMFilterSetImage(f, "inputMask", nullptr), kErrParam);
        EXPECT_EQ(PMFilterCopyOutputImage(f, "outputImage"), nullptr);  // no input image yet
        PMFilterRelease(f);
    }
    // Texture name 0 and a zero width are each refused. The 5 is just a nonzero name, so that the
    // width is the only thing wrong in the second call.
    EXPECT_EQ(PMImageCreateWithTexture(0, GL_TEXTURE_RECTANGLE, 4, 4, false, nullptr), nullptr);
    EXPECT_EQ(PMImageCreateWithTexture(5, GL_TEXTURE_RECTANGLE, 0, 4, false, nullptr), nullptr);
    PMContextRef context = nullptr;
    // A filter context can't be made without a GL context, and the caller gets an error code for
    // it.
    EXPECT_EQ(PMContextCreate(nullptr, nullptr, &context), kErrParam);
}

}  // namespace
