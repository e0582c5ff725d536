// The compositor's seven kernels drawn one to one on the software OpenGL: each kernel's formula on a
// frame with straight alpha, the matte, and dithering (within 3/256, the same for one seed, the noise
// table's shape and values); and the kernel source text's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/visual/filters/kernels.h"
#include "render/visual/compositor_unit.h"
#include "tests/render/visual/compositor_fixtures.h"

namespace {

// Runs kernels on a software OpenGL context and checks the bytes read back against values worked
// out in the test. The fixture owns the context, the kernels, the images and the textures. A test
// builds a source with ImageOf, applies a kernel found by name, holds the result with Keep and
// passes it to Draw, whose bytes come back in the ARGB, top-row-first order of the fixture frames.
// The last test needs no context: it feeds source texts to the kernel parser and checks status,
// count and parameters.
class KernelDrawing : public testing::Test {
  protected:
    void SetUp() override {
        const ZGLPixelFormatAttribute attrs[] = {kZGLPFARendererID, kZGLSoftwareRendererID, 0};
        GLint screens = 0;
        ASSERT_EQ(ZGLChoosePixelFormat(attrs, &format_, &screens), kZGLNoError);
        ASSERT_EQ(ZGLCreateContext(format_, nullptr, &gl_), kZGLNoError);
        ASSERT_EQ(PMContextCreate(gl_, nullptr, &context_), kErrNone);
        size_t count = 0;
        // The array has eight slots for the seven kernels expected, so the last one stays null.
        ASSERT_EQ(PMKernelsCreateWithString(visualCompositorVU_KernelSource(), kernels_, 8, &count), kErrNone);
        ASSERT_EQ(count, 7u);
    }
    // gtest also calls this after a fatal failure in SetUp, so members may still hold their null
    // initial values. Images go before the textures they were made from, and the context goes last
    // because deleting textures needs it.
    void TearDown() override {
        for (PMKernelRef k : kernels_)
            PMKernelRelease(k);
        for (PMKernelImageRef i : images_)
            PMKernelImageRelease(i);
        PMContextRelease(context_);
        FWBufferRelease(drawable_);
        if (!textures_.empty()) {
            // glDeleteTextures acts on the current context, so gl_ has to be current here.
            ZGLContextScope scope(gl_);
            glDeleteTextures(GLsizei(textures_.size()), textures_.data());
        }
        if (gl_ != nullptr) ZGLDestroyContext(gl_);
        ZGLReleasePixelFormat(format_);
    }
    // An image of an ARGB frame (rows top first), kept until the end of the test.
    PMKernelImageRef ImageOf(const context_test::Frame& f) {
        std::vector<uint8_t> rgba;
        // Moves alpha from first to last for GL_RGBA: ARGB bytes {128, 10, 20, 30} become {10, 20,
        // 30, 128}.
        for (size_t i = 0; i < f.bytes.size(); i += 4)
            rgba.insert(rgba.end(), {f.bytes[i + 1], f.bytes[i + 2], f.bytes[i + 3], f.bytes[i]});
        ZGLContextScope scope(gl_);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_RECTANGLE, name);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, GLsizei(f.width), GLsizei(f.height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        textures_.push_back(name);
        return Keep(PMKernelImageCreateWithTexture(name, GL_TEXTURE_RECTANGLE, double(f.width),
                                                   double(f.height), true, nullptr));
    }
    // Records the image for release in TearDown. A null image fails the test but does not stop it,
    // and is still returned to the caller.
    PMKernelImageRef Keep(PMKernelImageRef image) {
        EXPECT_NE(image, nullptr);
        images_.push_back(image);
        return image;
    }
    PMKernelRef Kernel(const char* name) {
        // The null check skips the spare slot before a name is read from it.
        for (PMKernelRef k : kernels_)
            if (k != nullptr && std::string(PMKernelGetName(k)) == name) return k;
        // A fatal assertion cannot be used in a function that returns a value, so a missing name
        // is reported here and the caller gets null.
        ADD_FAILURE() << name;
        return nullptr;
    }
    // Drawn one to one into a w x h drawable, read back as ARGB rows top first.
    std::vector<uint8_t> Draw(PMKernelImageRef image, size_t w, size_t h) {
        // The old drawable is dropped and the pointer cleared first, so that a failed create
        // cannot leave TearDown a buffer that was already released.
        FWBufferRelease(drawable_);
        drawable_ = nullptr;
        EXPECT_EQ(FWOpenGLBufferCreate(nullptr, w, h, nullptr, &drawable_), kErrNone);
        EXPECT_EQ(FWOpenGLBufferAttach(drawable_, gl_, 0, 0, 0), kErrNone);
        ZGLContextScope scope(gl_);
        glViewport(0, 0, GLsizei(w), GLsizei(h));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one pixel, and the same rectangle serves as source and destination below, so
        // no scaling enters the comparison.
        glOrtho(0, double(w), 0, double(h), -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        const PMRect r{0, 0, double(w), double(h)};
        EXPECT_EQ(PMContextDrawKernelImage(context_, image, r, r), kErrNone);
        std::vector<uint8_t> rgba(w * h * 4), argb;
        glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // glReadPixels returns the bottom row first, so rows are walked from h - 1 down to 0. The
        // test-then-decrement form ends correctly with an unsigned y: for h = 2 it visits 1, then
        // 0.
        for (size_t y = h; y-- > 0;)  // the texture is flipped: the drawable's top row is the frame's first
            for (size_t x = 0; x < w; ++x) {
                const uint8_t* p = &rgba[(y * w + x) * 4];
                argb.insert(argb.end(), {p[3], p[0], p[1], p[2]});
            }
        return argb;
    }
    ZGLPixelFormatObj format_ = nullptr;
    ZGLContextObj gl_ = nullptr;
    PMContextRef context_ = nullptr;
    FWOpenGLBufferRef drawable_ = nullptr;
    PMKernelRef kernels_[8] = {};
    std::vector<PMKernelImageRef> images_;
    std::vector<GLuint> textures_;
};

TEST_F(KernelDrawing, EachKernelFollowsItsFormula) {
    const context_test::Frame& fg = compositor_test::Foreground();
    // The expected formulas work on 0..1 values: c is a colour channel, a the pixel's alpha and o
    // the opacity.
    struct Case {
        const char* kernel;
        double opacity;  // < 0: none
        double (*channel)(double c, double a, double o);
        double (*alpha)(double a, double o);
    };
    // For the white case, a colour of 0.5 at alpha 0.5 premultiplied on white is 0.75, and 0.75 +
    // 0.5 - 1 gives 0.25, the same colour premultiplied on black.
    const Case cases[] = {
        {"straightAlphaToPreMulBlack", -1, [](double c, double a, double) { return c * a; },
         [](double a, double) { return a; }},
        {"preMulWhiteToPreMulBlack", -1, [](double c, double a, double) { return c + a - 1; },
         [](double a, double) { return a; }},
        {"straightAlphaBlendToPreMulBlack", 0.25, [](double c, double a, double o) { return c * a * o; },
         [](double a, double o) { return a * o; }},
        {"srcCopyToPreMulBlack", -1, [](double c, double, double) { return c; },
         [](double, double) { return 1.0; }},
        {"blendToPreMulBlack", 0.75, [](double c, double, double o) { return c * o; },
         [](double, double o) { return o; }},
    };
    PMKernelImageRef source = ImageOf(fg);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernel);
        const double numbers[1] = {c.opacity};
        // A negative opacity marks a kernel without a number, so the count passed is 0 and the
        // value is not used.
        PMKernelImageRef out =
            Keep(applySimpleKernel(Kernel(c.kernel), source, numbers, c.opacity < 0 ? 0 : 1));
        const std::vector<uint8_t> got = Draw(out, fg.width, fg.height);
        std::vector<uint8_t> want;
        // Clamping comes before rounding because the white formula can go below zero: c = 0.2 with
        // a = 0.5 gives -0.3, which is expected as 0.
        auto q = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
        for (size_t i = 0; i < fg.bytes.size(); i += 4) {
            const double a = fg.bytes[i] / 255.0;
            want.push_back(q(c.alpha(a, c.opacity)));
            for (int k = 1; k < 4; ++k)
                want.push_back(q(c.channel(fg.bytes[i + size_t(k)] / 255.0, a, c.opacity)));
        }
        // One step of difference is allowed for rounding to 8 bits.
        EXPECT_EQ(context_test::FirstDifference(got, want, fg.width * 4, 1), "");
    }
    // The matte multiplies all four channels by its alpha.
    PMKernelImageRef matte = ImageOf(compositor_test::Matte());
    const PMKernelArgument args[2] = {{source, 0}, {matte, 0}};
    const std::vector<uint8_t> got =
        Draw(Keep(PMKernelApply(Kernel("applyMatte"), PMKernelImageGetExtent(source), args, 2)), fg.width,
             fg.height);
    std::vector<uint8_t> want(fg.bytes.size());
    // Clearing the low two bits of i finds the alpha byte of the same pixel: bytes 4 to 7 all use
    // matte byte 4.
    for (size_t i = 0; i < want.size(); ++i)
        want[i] =
            uint8_t(std::lround(fg.bytes[i] * (compositor_test::Matte().bytes[i & ~size_t(3)] / 255.0)));
    EXPECT_EQ(context_test::FirstDifference(got, want, fg.width * 4, 1), "");
}

TEST_F(KernelDrawing, DitheringIsSmallAndTheSameForOneSeed) {
    const UInt8* noise = visualCompositorVU_NoiseData();
    // Equality of the sets demands that each value from 0 to 6 occurs and that no other does.
    std::set<int> values(noise, noise + 8192);
    EXPECT_EQ(values, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
    // The 8192 bytes are 64 rows of 128 bytes, each row holding 32 four-byte pixels.
    PMKernelImageRef noiseImage = Keep(PMKernelImageCreateWithARGB8(noise, 128, 32, 64));
    const context_test::Frame& fg = compositor_test::Foreground();
    PMKernelImageRef source = ImageOf(fg);
    // Only the seed differs between calls, so any change in the result comes from it.
    auto dithered = [&](double seed) {
        const PMKernelArgument args[4] = {{source, 0}, {noiseImage, 0}, {nullptr, seed}, {nullptr, 64}};
        return Draw(
            Keep(PMKernelApply(Kernel("applyDitheringNoise"), PMKernelImageGetExtent(source), args, 4)),
            fg.width, fg.height);
    };
    const std::vector<uint8_t> first = dithered(17), again = dithered(17), other = dithered(18);
    EXPECT_EQ(first, again);
    // Without this check a kernel that ignored its seed would pass.
    EXPECT_NE(first, other);
    EXPECT_EQ(context_test::FirstDifference(first, fg.bytes, fg.width * 4, 3), "");
    size_t alphaChanged = 0;
    // The comparison above would let alpha drift by 3 as well, so changed alpha bytes are counted
    // separately and must be none.
    for (size_t i = 0; i < first.size(); i += 4)
        alphaChanged += first[i] != fg.bytes[i];
    EXPECT_EQ(alphaChanged, 0u);
}

TEST(ImageKernels, SourceTextsThatAreNotKernelsAreRefused) {
    struct Case {
        const char* name;
        const char* source;
        VYStatus status;
    };
    // The first four texts are refused for their form. The last is well formed but uses an
    // undeclared name, and has a status of its own.
    const Case cases[] = {
        {"no kernel", "vec4 f(vec2 p) { return vec4(p, 0.0, 1.0); }", kErrParam},
        {"not vec4", "kernel float f(sampler s) { return 1.0; }", kErrParam},
        {"an unknown parameter kind", "kernel vec4 f(vec3 v) { return vec4(v, 1.0); }", kErrParam},
        {"an unclosed body", "kernel vec4 f(sampler s) { return sample(s, destCoord());", kErrParam},
        {"a body that does not compile",
         "kernel vec4 f(sampler s) { return sample(s, destCoord()) + nothing; }", -4960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PMKernelRef k[2] = {};
        // Starting from 9 shows that a refused text still sets the count to 0.
        size_t count = 9;
        EXPECT_EQ(PMKernelsCreateWithString(c.source, k, 2, &count), c.status);
        EXPECT_EQ(count, 0u);
    }
    PMKernelRef k[2] = {};
    size_t count = 0;
    // A valid text with two samplers and a number, to check the name, the parameter count and the
    // kind at given positions.
    ASSERT_EQ(
        PMKernelsCreateWithString("kernel vec4 mix2(sampler a, sampler b, float t) {\n"
                                  "    return mix(sample(a, destCoord()), sample(b, destCoord()), t);\n}\n",
                                  k, 2, &count),
        kErrNone);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(PMKernelGetName(k[0]), "mix2");
    ASSERT_EQ(PMKernelGetParameterCount(k[0]), 3u);
    EXPECT_TRUE(PMKernelParameterIsImage(k[0], 1));
    EXPECT_FALSE(PMKernelParameterIsImage(k[0], 2));
    // Arguments of the wrong kind or number make no image.
    const PMKernelArgument numbers[3] = {{nullptr, 1}, {nullptr, 2}, {nullptr, 3}};
    // Here the count is right but numbers stand where the two samplers belong; the next call is
    // one argument short as well.
    EXPECT_EQ(PMKernelApply(k[0], PMRect{0, 0, 4, 4}, numbers, 3), nullptr);
    EXPECT_EQ(PMKernelApply(k[0], PMRect{0, 0, 4, 4}, numbers, 2), nullptr);
    PMKernelRelease(k[0]);
}

}  // namespace
