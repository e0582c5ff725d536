// The host's image filters drawn on the software OpenGL: geometry of the clamp, the BT.601 fix-up of an
// image's pixels, and the names and keys the filters answer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/core/status.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/visual/filters/image_filters.h"

namespace {

class FilterDrawing : public testing::Test {
  protected:
    void SetUp() override {
        const ZGLPixelFormatAttribute attrs[] = {kZGLPFARendererID, kZGLSoftwareRendererID, 0};
        GLint screens = 0;
        ASSERT_EQ(ZGLChoosePixelFormat(attrs, &format_, &screens), kZGLNoError);
        ASSERT_EQ(ZGLCreateContext(format_, nullptr, &gl_), kZGLNoError);
        ASSERT_EQ(PMContextCreate(gl_, nullptr, &context_), noErr);
    }
    void TearDown() override {
        PMContextRelease(context_);
        FWBufferRelease(drawable_);
        if (source_ != 0) {
            ZGLContextScope scope(gl_);
            glDeleteTextures(1, &source_);
        }
        if (gl_ != nullptr) ZGLDestroyContext(gl_);
        ZGLReleasePixelFormat(format_);
    }
    // A rectangle texture of RGBA rows, bottom row first.
    void Source(size_t w, size_t h, const std::vector<uint8_t>& rgba) {
        ZGLContextScope scope(gl_);
        glGenTextures(1, &source_);
        glBindTexture(GL_TEXTURE_RECTANGLE, source_);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.data());
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    // Draws the image into a new drawable of w x h and reads it back, bottom row first.
    std::vector<uint8_t> Draw(PMImageRef image, size_t w, size_t h) {
        FWBufferRelease(drawable_);
        drawable_ = nullptr;
        EXPECT_EQ(FWOpenGLBufferCreate(nullptr, w, h, nullptr, &drawable_), noErr);
        EXPECT_EQ(FWOpenGLBufferAttach(drawable_, gl_, 0, 0, 0), noErr);
        ZGLContextScope scope(gl_);
        glViewport(0, 0, GLsizei(w), GLsizei(h));
        EXPECT_EQ(PMContextDrawImage(context_, image, 0, 0, PMRect{0, 0, double(w), double(h)}), noErr);
        std::vector<uint8_t> out(w * h * 4);
        glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    ZGLPixelFormatObj format_ = nullptr;
    ZGLContextObj gl_ = nullptr;
    PMContextRef context_ = nullptr;
    FWOpenGLBufferRef drawable_ = nullptr;
    GLuint source_ = 0;
};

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
    ASSERT_EQ(PMFilterSetTransform(clamp, "inputTransform", move), noErr);
    ASSERT_EQ(PMFilterSetImage(clamp, "inputImage", image), noErr);
    PMImageRef moved = PMFilterCopyOutputImage(clamp, "outputImage");
    ASSERT_NE(moved, nullptr);
    const auto out = Draw(moved, 8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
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
    BKDictionarySetValue(options, kPMImageIgnorePixelFormatFor601Fixup, kBKBooleanTrue);
    PMImageRef plain = PMImageCreateWithTexture(source_, GL_TEXTURE_RECTANGLE, 1, 1, false, nullptr);
    PMImageRef fixed = PMImageCreateWithTexture(source_, GL_TEXTURE_RECTANGLE, 1, 1, false, options);
    BKRelease(options);
    const auto same = Draw(plain, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(same.begin(), same.begin() + 3), std::vector<uint8_t>(colour, colour + 3));
    // YCbCr by BT.601, then RGB by BT.709.
    const double r = colour[0] / 255.0, g = colour[1] / 255.0, b = colour[2] / 255.0;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b, cb = (b - y) / 1.772, cr = (r - y) / 1.402;
    const double want[3] = {y + 1.5748 * cr, y - 0.1873 * cb - 0.4681 * cr, y + 1.8556 * cb};
    const auto out = Draw(fixed, 1, 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(out[k], std::clamp(want[k], 0.0, 1.0) * 255, 1.0) << k;
    PMImageRelease(plain);
    PMImageRelease(fixed);
}

TEST(ImageFilters, NamesAndKeys) {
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
        double v = -7;
        ASSERT_EQ(PMFilterGetNumber(f, c.key, &v), noErr);
        EXPECT_EQ(v, c.defaultValue);
        ASSERT_EQ(PMFilterSetNumber(f, c.key, 3.5), noErr);
        PMFilterSetDefaults(f);
        ASSERT_EQ(PMFilterGetNumber(f, c.key, &v), noErr);
        EXPECT_EQ(v, c.defaultValue);
        EXPECT_EQ(PMFilterSetNumber(f, "inputRadius", 1), kErrParam);
        EXPECT_EQ(PMFilterSetTransform(f, "inputTransform", XJAffineTransform{}), kErrParam);
        EXPECT_EQ(PMFilterSetImage(f, "inputMask", nullptr), kErrParam);
        EXPECT_EQ(PMFilterCopyOutputImage(f, "outputImage"), nullptr);  // no input image yet
        PMFilterRelease(f);
    }
    EXPECT_EQ(PMImageCreateWithTexture(0, GL_TEXTURE_RECTANGLE, 4, 4, false, nullptr), nullptr);
    EXPECT_EQ(PMImageCreateWithTexture(5, GL_TEXTURE_RECTANGLE, 0, 4, false, nullptr), nullptr);
    PMContextRef context = nullptr;
    EXPECT_EQ(PMContextCreate(nullptr, nullptr, &context), kErrParam);
}

}  // namespace
