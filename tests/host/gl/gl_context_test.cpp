// The host's OpenGL context interface over the display model: choosing pixel formats, their virtual
// screens, the share group (an OpenGL buffer drawn in one context is a texture in another), contexts
// current on one thread only, renderer information and the YCbCr-matrix parameter.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/gl/gl_context.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace {

// Checks the host's OpenGL interface by setting up displays or contexts, calling it and comparing
// the returned codes and values. Two tests install displays through VYSetDisplayModel, and
// ModelReset puts the model back from its destructor, so a failed ASSERT or a `continue` can't
// leave them behind. The Context helper chooses its format with an empty attribute list under
// whatever model is set, so a test that needs certain displays installs them before declaring one.
struct ModelReset {
    ~ModelReset() { VYResetDisplayModel(); }
};

TEST(GLContext, ChoosePixelFormat) {
    // Each openGLMask here is a single bit, so a screen's mask shows which displays it joins. In
    // "a screen per renderer" the default display (1) and this one (2) share the software renderer
    // and give mask 3, while `other` (4) has its own renderer and stands apart.
    const VYDisplay plain{.id = 2, .openGLMask = 2, .accelerated = false};
    const VYDisplay other{.id = 3, .openGLMask = 4, .rendererID = 0x00022402};
    struct Case {
        const char* name;
        std::vector<ZGLPixelFormatAttribute> attrs;
        std::vector<VYDisplay> displays;
        ZGLError want;
        std::vector<GLint> masks;  // of each virtual screen
        int32_t renderer;          // of screen 0
        GLint accelerated;
    };
    // An attribute list ends at a 0 in a name's place, not in a value's: in {kZGLPFADisplayMask,
    // 0, 0} the first 0 is the mask asked for and the second ends the list.
    const Case cases[] = {
        {"nothing asked", {0}, {VYDisplay{}}, kZGLNoError, {1}, kZGLSoftwareRendererID, 1},
        {"accelerated on the mask",
         {kZGLPFAAccelerated, kZGLPFADisplayMask, 1, kZGLPFAColorSize, 24, 0},
         {VYDisplay{}},
         kZGLNoError,
         {1},
         kZGLSoftwareRendererID,
         1},
        {"accelerated without such a display", {kZGLPFAAccelerated, 0}, {plain}, kZGLBadMatch, {}, 0, 0},
        {"software renderer over every display",
         {kZGLPFARendererID, kZGLSoftwareRendererID, kZGLPFARemotePBuffer, 0},
         {VYDisplay{}, plain, other},
         kZGLNoError,
         {7},
         kZGLSoftwareRendererID,
         0},
        {"a screen per renderer",
         {0},
         {VYDisplay{}, plain, other},
         kZGLNoError,
         {3, 4},
         kZGLSoftwareRendererID,
         1},
        {"a renderer of the displays",
         {kZGLPFARendererID, 0x00022402, 0},
         {VYDisplay{}, other},
         kZGLNoError,
         {4},
         0x00022402,
         1},
        {"a renderer no display has",
         {kZGLPFARendererID, 0x00022402, 0},
         {VYDisplay{}},
         kZGLBadMatch,
         {},
         0,
         0},
        {"mask 0", {kZGLPFADisplayMask, 0, 0}, {VYDisplay{}}, kZGLBadDisplay, {}, 0, 0},
        {"a mask of no display", {kZGLPFADisplayMask, 8, 0}, {VYDisplay{}}, kZGLBadDisplay, {}, 0, 0},
        {"an unknown attribute", {99, 0}, {VYDisplay{}}, kZGLBadAttribute, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelReset reset;
        VYDisplayModel m;
        m.displays = c.displays;
        VYSetDisplayModel(m);
        ZGLPixelFormatObj pf = nullptr;
        // Starting at -1 shows that a refusal writes the count too: with no masks expected, it has
        // to come back as 0.
        GLint count = -1;
        ASSERT_EQ(ZGLChoosePixelFormat(c.attrs.data(), &pf, &count), c.want);
        EXPECT_EQ(count, static_cast<GLint>(c.masks.size()));
        if (c.want != kZGLNoError) {
            EXPECT_EQ(pf, nullptr);
            continue;
        }
        for (size_t s = 0; s < c.masks.size(); ++s) {
            GLint mask = 0;
            EXPECT_EQ(ZGLDescribePixelFormat(pf, static_cast<GLint>(s), kZGLPFADisplayMask, &mask),
                      kZGLNoError);
            EXPECT_EQ(mask, c.masks[s]) << "screen " << s;
        }
        GLint value = 0;
        EXPECT_EQ(ZGLDescribePixelFormat(pf, 0, kZGLPFARendererID, &value), kZGLNoError);
        EXPECT_EQ(value, c.renderer);
        EXPECT_EQ(ZGLDescribePixelFormat(pf, 0, kZGLPFAAccelerated, &value), kZGLNoError);
        EXPECT_EQ(value, c.accelerated);
        // Screens are numbered from 0, so the count itself is the first index out of range: with
        // masks {3, 4}, screen 2 is refused.
        EXPECT_EQ(ZGLDescribePixelFormat(pf, static_cast<GLint>(c.masks.size()), kZGLPFADisplayMask, &value),
                  kZGLBadValue);
        ZGLReleasePixelFormat(pf);
    }
}

struct Context {
    ZGLPixelFormatObj pf = nullptr;
    ZGLContextObj context = nullptr;
    Context() {
        const ZGLPixelFormatAttribute attrs[] = {0};
        EXPECT_EQ(ZGLChoosePixelFormat(attrs, &pf, nullptr), kZGLNoError);
        EXPECT_EQ(ZGLCreateContext(pf, nullptr, &context), kZGLNoError);
    }
    ~Context() {
        ZGLDestroyContext(context);
        ZGLReleasePixelFormat(pf);
    }
};

TEST(GLContext, OpenGLBufferDrawnInOneContextIsATextureInAnother) {
    ASSERT_TRUE(VYGLAvailable());
    // Neither context names the other when it is created (the second argument is null), yet the
    // buffer's pixels must be reachable from both.
    Context a, b;
    FWOpenGLBufferRef buffer = nullptr;
    ASSERT_EQ(FWOpenGLBufferCreate(nullptr, 6, 4, nullptr, &buffer), kErrNone);
    ASSERT_EQ(FWOpenGLBufferAttach(buffer, a.context, 0, 0, 0), kErrNone);
    {
        ZGLContextScope scope(a.context);
        ASSERT_TRUE(scope.ok());
        glClearColor(1.0f, 0.0f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // Completes the clear before b reads the pixels; without it the commands could still be
        // pending in a.
        glFinish();
    }
    {
        ZGLContextScope scope(b.context);
        ASSERT_TRUE(scope.ok());
        GLenum target = 0;
        const GLuint name = FWOpenGLBufferGetTexture(buffer, &target);
        ASSERT_NE(name, 0u);
        EXPECT_EQ(target, static_cast<GLenum>(GL_TEXTURE_RECTANGLE));
        std::vector<uint8_t> rgba(6 * 4 * 4);
        glBindTexture(target, name);
        glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (size_t i = 0; i < rgba.size(); i += 4) {
            EXPECT_EQ(rgba[i], 255);
            EXPECT_EQ(rgba[i + 1], 0);
            // Half of 255 is 127.5, expected to round up to 128.
            EXPECT_EQ(rgba[i + 2], 128);
            EXPECT_EQ(rgba[i + 3], 255);
        }
    }
    EXPECT_EQ(FWOpenGLBufferAttach(buffer, a.context, 0, 0, 1), kErrParam);  // no second screen
    EXPECT_EQ(FWOpenGLBufferAttach(buffer, a.context, 0, 1, 0), kErrParam);  // no mipmap level 1
    FWBufferRelease(buffer);
}

TEST(GLContext, ContextCurrentOnOneThreadAtATime) {
    ASSERT_TRUE(VYGLAvailable());
    Context c;
    ASSERT_EQ(ZGLSetCurrentContext(c.context), kZGLNoError);
    EXPECT_EQ(ZGLGetCurrentContext(), c.context);
    // Written on the other thread and read here only after join(), so plain variables are enough.
    // `other` holds kZGLBadState before the second thread starts, so the last check proves that
    // thread's call succeeded.
    ZGLError other = kZGLNoError, destroy = kZGLNoError;
    std::thread([&] {
        other = ZGLSetCurrentContext(c.context);
        destroy = ZGLDestroyContext(c.context);
        ZGLContextScope own(nullptr);  // a thread's own host context serves
        EXPECT_TRUE(own.ok());
    }).join();
    EXPECT_EQ(other, kZGLBadState);
    EXPECT_EQ(destroy, kZGLBadState);
    ASSERT_EQ(ZGLSetCurrentContext(nullptr), kZGLNoError);
    std::thread([&] {
        other = ZGLSetCurrentContext(c.context);
        // Lets go of the context before the thread ends, so that c's destructor can destroy it
        // from the main thread; destroying a context current on another thread is refused, as
        // `destroy` showed.
        ZGLSetCurrentContext(nullptr);
    }).join();
    EXPECT_EQ(other, kZGLNoError);
}

TEST(GLContext, RendererInformationAndParameters) {
    ModelReset reset;
    VYSetDisplayModel(VYDisplayModel{{VYDisplay{.id = 1, .openGLMask = 1, .rendererID = 0x00022402},
                                      VYDisplay{.id = 2, .openGLMask = 2}}});
    ZGLRendererInfoObj info = nullptr;
    GLint count = 0;
    ASSERT_EQ(ZGLQueryRendererInfo(1, &info, &count), kZGLNoError);
    ASSERT_EQ(count, 2);  // the display's renderer, then the software one
    GLint id = 0;
    EXPECT_EQ(ZGLDescribeRenderer(info, 0, kZGLRPRendererID, &id), kZGLNoError);
    EXPECT_EQ(id, 0x00022402);
    EXPECT_EQ(ZGLDescribeRenderer(info, 1, kZGLRPRendererID, &id), kZGLNoError);
    EXPECT_EQ(id, kZGLSoftwareRendererID);
    EXPECT_EQ(ZGLDescribeRenderer(info, 2, kZGLRPRendererID, &id), kZGLBadValue);
    EXPECT_EQ(ZGLDestroyRendererInfo(info), kZGLNoError);
    // The displays have masks 1 and 2, so 8 matches neither, and the query is refused rather than
    // answered with the software renderer alone.
    EXPECT_EQ(ZGLQueryRendererInfo(8, &info, &count), kZGLBadDisplay);

    // Declared after `reset`, so it is destroyed first, while the displays it was made under are
    // still installed.
    Context c;
    GLint matrix = 0;
    EXPECT_EQ(ZGLGetParameter(c.context, kZGLCPYCbCrMatrix, &matrix), kZGLNoError);
    EXPECT_EQ(matrix, kZGLYCbCrMatrix601);
    const GLint bt709 = kZGLYCbCrMatrix709, bad = 5;
    EXPECT_EQ(ZGLSetParameter(c.context, kZGLCPYCbCrMatrix, &bt709), kZGLNoError);
    // A refused value must leave the earlier one in place: the read that follows still gives 709.
    // An unknown parameter, as in the last call, is a different error from a bad value.
    EXPECT_EQ(ZGLSetParameter(c.context, kZGLCPYCbCrMatrix, &bad), kZGLBadValue);
    EXPECT_EQ(ZGLGetParameter(c.context, kZGLCPYCbCrMatrix, &matrix), kZGLNoError);
    EXPECT_EQ(matrix, kZGLYCbCrMatrix709);
    EXPECT_EQ(ZGLSetParameter(c.context, 12, &bt709), kZGLBadEnumeration);
}

}  // namespace
