// Texture caches that deliver one field of a frame: halves and interleaved lines, read back from OpenGL.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/pixelbuffer/texture_cache.h"

namespace {

// Paints a frame whose red value tells the row and whose green value tells the column, has a
// texture cache deliver one half or field of it, and reads the texture back to see which rows
// arrived. GL owns the software renderer's context for the whole test; if its setup fails the
// context stays null, which the test asserts before going on. The field option is given when a
// cache is created, so each case makes its own cache, while the frame is shared by them all.
struct GL {
    ZGLPixelFormatObj format = nullptr;
    ZGLContextObj context = nullptr;
    GL() {
        const ZGLPixelFormatAttribute attrs[] = {kZGLPFARendererID, kZGLSoftwareRendererID, 0};
        GLint screens = 0;
        if (ZGLChoosePixelFormat(attrs, &format, &screens) == kZGLNoError)
            ZGLCreateContext(format, nullptr, &context);
    }
    ~GL() {
        if (context != nullptr) ZGLDestroyContext(context);
        ZGLReleasePixelFormat(format);
    }
};

TEST(TextureCacheFields, EachOptionDeliversItsRowsAtHalfHeight) {
    GL gl;
    ASSERT_NE(gl.context, nullptr);
    constexpr size_t w = 4, h = 7;  // an odd height: fields take h / 2 rows
    FWPixelBufferRef frame = nullptr;
    ASSERT_EQ(FWPixelBufferCreate(nullptr, w, h, k32ARGBPixelFormat, nullptr, &frame), kErrNone);
    FWPixelBufferLockBaseAddress(frame, 0);
    auto* base = static_cast<uint8_t*>(FWPixelBufferGetBaseAddress(frame));
    // Rows are stepped by the buffer's own row size, which may exceed w * 4. Pixel x = 2, y = 3
    // becomes 0xFF5A5000: red 3 * 30 = 90, green 2 * 40 = 80. The largest values, 180 and 120,
    // still fit a byte.
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            StoreBE32(base + y * FWPixelBufferGetBytesPerRow(frame) + x * 4,
                      0xFF000000u | uint32_t(y * 30) << 16 | uint32_t(x * 40) << 8);
    FWPixelBufferUnlockBaseAddress(frame, 0);
    struct Case {
        BKStringRef option;
        std::vector<size_t> rows;
    };
    // With 7 rows each option yields 3. The bottom half starts at 7 - 3 = 4, so the middle row 3
    // is in neither half, and row 6 is in neither field.
    const Case cases[] = {{kFWOpenGLTextureTopHalf, {0, 1, 2}},
                          {kFWOpenGLTextureBottomHalf, {4, 5, 6}},
                          {kFWOpenGLTextureTopField, {0, 2, 4}},
                          {kFWOpenGLTextureBottomField, {1, 3, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows[0] << " " << c.rows[1]);
        BKMutableDictionaryRef attrs = BKDictionaryCreateMutable(nullptr, 0);
        BKDictionarySetValue(attrs, kFWOpenGLTextureFieldKey, c.option);
        FWOpenGLTextureCacheRef cache = nullptr;
        ASSERT_EQ(FWOpenGLTextureCacheCreate(nullptr, attrs, gl.context, gl.format, nullptr, &cache), kErrNone);
        BKRelease(attrs);
        FWOpenGLTextureRef texture = nullptr;
        ASSERT_EQ(FWOpenGLTextureCacheCreateTextureFromImage(nullptr, cache, frame, nullptr, &texture),
                  kErrNone);
        const FWSize size = FWImageBufferGetEncodedSize(texture);
        EXPECT_EQ(size.width, double(w));
        // The division is done on integers before the conversion, so 7 rows give 3.0 and not 3.5.
        EXPECT_EQ(size.height, double(h / 2));
        std::vector<uint8_t> rgba(w * (h / 2) * 4);
        {
            // Reading the texture needs its context current. The braces end this scope before the
            // texture and the cache are released.
            ZGLContextScope scope(gl.context);
            glBindTexture(FWOpenGLTextureGetTarget(texture), FWOpenGLTextureGetName(texture));
            glGetTexImage(FWOpenGLTextureGetTarget(texture), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            glBindTexture(FWOpenGLTextureGetTarget(texture), 0);
        }
        // r counts rows of the texture and c.rows[r] names the frame row expected there: for the
        // bottom field, r = 1 means row 3, so red must be 90.
        for (size_t r = 0; r < c.rows.size(); ++r)
            for (size_t x = 0; x < w; ++x) {
                EXPECT_EQ(rgba[(r * w + x) * 4], c.rows[r] * 30) << r << " " << x;  // red: the frame's row
                EXPECT_EQ(rgba[(r * w + x) * 4 + 1], x * 40);
            }
        FWBufferRelease(texture);
        FWOpenGLTextureCacheRelease(cache);
    }
    // Another value is refused.
    BKMutableDictionaryRef attrs = BKDictionaryCreateMutable(nullptr, 0);
    BKStringRef diagonal = BKStringCreateWithCString(nullptr, "Diagonal", kBKStringEncodingASCII);
    BKDictionarySetValue(attrs, kFWOpenGLTextureFieldKey, diagonal);
    FWOpenGLTextureCacheRef cache = nullptr;
    // An unknown option already fails when the cache is created, before any image is involved, and
    // leaves no cache to release.
    EXPECT_EQ(FWOpenGLTextureCacheCreate(nullptr, attrs, gl.context, gl.format, nullptr, &cache), kErrParam);
    EXPECT_EQ(cache, nullptr);
    BKRelease(diagonal);
    BKRelease(attrs);
    FWBufferRelease(frame);
}

}  // namespace
