// The pixel-buffer visual context over ffmpeg's testsrc2 frames: pass-through, the OpenGL draw (upright and
// byte-equal, from pixel buffers and from OpenGL buffers), the conversion to '2vuy' against ffmpeg's
// argb -> uyvy422, background buffers, the requested-size rules, the sticky set-up failure and keep-awake.
#include <gtest/gtest.h>

#include <string>

#include "host/movies/track_display.h"
#include "render/visual/pixel_buffer_context.h"
#include "tests/render/visual/context_fixtures.h"

namespace {

using namespace context_test;

struct Rig {
    SettingsReset reset;
    VYVisualContextRef context = nullptr;
    Source source;
    VYStatus Make(BKDictionaryRef attributes, bool passThrough = true) {
        visual_test::Bundle();
        if (!passThrough) VYSetDebugKey(nullptr, "PixelBufferContextPassThrough", "0");
        const VYStatus st = VYPixelBufferContextCreate(nullptr, attributes, &context);
        if (attributes != nullptr) BKRelease(attributes);
        if (st == kErrNone) source.Install(context);
        return st;
    }
    ~Rig() { VYVisualContextRelease(context); }
    FWImageBufferRef Pull(VYStatus* st) { return context_test::Pull(context, st); }
};

TEST(PixelBufferContext, PassThroughHandsOutTheSameBuffer) {
    Rig rig;
    ASSERT_EQ(rig.Make(nullptr), kErrNone);
    FWPixelBufferRef frame = BufferOf(Testsrc33());
    rig.source.Set(FWBufferRetain(frame));
    VYStatus st = -1;
    FWImageBufferRef out = rig.Pull(&st);
    EXPECT_EQ(st, kErrNone);
    EXPECT_EQ(out, frame);
    FWBufferRelease(out);
    FWBufferRelease(frame);
}

// Without pass-through every pixel buffer is drawn through OpenGL: a new 32-bit ARGB buffer of the same
// size, upright, byte for byte the frame, its propagating attachments copied.
TEST(PixelBufferContext, OpenGLDrawIsUprightAndByteEqual) {
    for (const Frame* f : {&Testsrc720(), &Testsrc33()}) {
        SCOPED_TRACE(std::to_string(f->width) + "x" + std::to_string(f->height));
        Rig rig;
        ASSERT_EQ(rig.Make(nullptr, false), kErrNone);
        for (int round = 0; round < 2; ++round) {  // the second reuses pools and context
            FWPixelBufferRef frame = BufferOf(*f);
            BKTypeRef tag = Str("tag");
            FWBufferSetAttachment(frame, kFWImageBufferYCbCrMatrixKey, tag,
                                  kFWAttachmentMode_ShouldPropagate);
            BKRelease(tag);
            rig.source.Set(FWBufferRetain(frame));
            VYStatus st = -1;
            FWImageBufferRef out = rig.Pull(&st);
            ASSERT_EQ(st, kErrNone);
            ASSERT_NE(out, nullptr);
            EXPECT_NE(out, frame);
            EXPECT_EQ(FWPixelBufferGetPixelFormatType(out), k32ARGBPixelFormat);
            EXPECT_EQ(FWPixelBufferGetWidth(out), f->width);
            EXPECT_EQ(FWPixelBufferGetHeight(out), f->height);
            EXPECT_EQ(FirstDifference(Packed(out, f->width * 4), f->bytes, f->width * 4), "");
            EXPECT_NE(FWBufferGetAttachment(out, kFWImageBufferYCbCrMatrixKey, nullptr), nullptr);
            FWBufferRelease(out);
            FWBufferRelease(frame);
        }
    }
}

// An OpenGL buffer holds its bottom row first, as OpenGL draws: the context still hands it out upright.
TEST(PixelBufferContext, OpenGLBufferComesOutUpright) {
    Rig rig;
    ASSERT_EQ(rig.Make(nullptr), kErrNone);
    ASSERT_TRUE(VYGLAvailable());
    const Frame& f = Testsrc33();
    FWOpenGLBufferRef glBuffer = nullptr;
    ASSERT_EQ(FWOpenGLBufferCreate(nullptr, f.width, f.height, nullptr, &glBuffer), kErrNone);
    {
        // A client draws the frame into the buffer in a context of its own.
        const ZGLPixelFormatAttribute attrs[] = {kZGLPFAColorSize, 24, kZGLPFAAlphaSize, 8, 0};
        ZGLPixelFormatObj pf = nullptr;
        GLint screens = 0;
        ASSERT_EQ(ZGLChoosePixelFormat(attrs, &pf, &screens), kZGLNoError);
        ZGLContextObj client = nullptr;
        ASSERT_EQ(ZGLCreateContext(pf, nullptr, &client), kZGLNoError);
        ASSERT_EQ(FWOpenGLBufferAttach(glBuffer, client, 0, 0, 0), kErrNone);
        {
            ZGLContextScope scope(client);
            ASSERT_TRUE(scope.ok());
            std::vector<uint8_t> bottomUp;
            for (size_t y = f.height; y-- > 0;)
                bottomUp.insert(bottomUp.end(), f.bytes.begin() + y * f.width * 4,
                                f.bytes.begin() + (y + 1) * f.width * 4);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glWindowPos2i(0, 0);
            glDrawPixels(static_cast<GLsizei>(f.width), static_cast<GLsizei>(f.height), GL_BGRA,
                         GL_UNSIGNED_INT_8_8_8_8, bottomUp.data());
            glFinish();
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
        ZGLDestroyContext(client);
        ZGLReleasePixelFormat(pf);
    }
    rig.source.Set(glBuffer);
    VYStatus st = -1;
    FWImageBufferRef out = rig.Pull(&st);
    ASSERT_EQ(st, kErrNone);
    ASSERT_TRUE(FWBufferIsPixelBuffer(out));
    EXPECT_EQ(FirstDifference(Packed(out, f.width * 4), f.bytes, f.width * 4), "");
    FWBufferRelease(out);
}

// A '2vuy' frame without pass-through is drawn through a texture of the cache (by its matrix attachment),
// flat colours within 1 of ffmpeg's conversion; drawn at another size a flat patch stays flat.
TEST(PixelBufferContext, YCbCrFramesAreDrawnThroughTextures) {
    const std::vector<uint8_t> uyvy = ReadFixture("patches_uyvy.raw");
    const std::vector<uint8_t> argb = ReadFixture("patches_bt709_argb.raw");
    ASSERT_EQ(uyvy.size(), 8u * 256);
    ASSERT_EQ(argb.size(), 8u * 512);
    for (SInt32 side : {0, 24}) {  // its own size, then 24 x 24
        SCOPED_TRACE(side == 0 ? "own size" : "scaled");
        Rig rig;
        BKDictionaryRef attrs =
            side == 0
                ? nullptr
                : Dict({{kVYVisualContextPixelBufferAttributesKey,
                         Dict({{kFWPixelBufferWidthKey, Int(side)}, {kFWPixelBufferHeightKey, Int(side)}})}});
        ASSERT_EQ(rig.Make(attrs, false), kErrNone);
        for (size_t patch = 0; patch < 8; ++patch) {
            SCOPED_TRACE("patch " + std::to_string(patch));
            FWPixelBufferRef b = BufferOf(
                Frame{16, 8, {uyvy.begin() + patch * 256, uyvy.begin() + (patch + 1) * 256}}, FourCC("2vuy"));
            FWBufferSetAttachment(b, kFWImageBufferYCbCrMatrixKey, kFWImageBufferYCbCrMatrix_ITU_R_709_2,
                                  kFWAttachmentMode_ShouldPropagate);
            rig.source.Set(b);
            VYStatus st = -1;
            FWImageBufferRef out = rig.Pull(&st);
            ASSERT_EQ(st, kErrNone);
            const size_t w = side == 0 ? 16 : side, h = side == 0 ? 8 : side;
            ASSERT_EQ(FWPixelBufferGetWidth(out), w);
            std::vector<uint8_t> want;
            for (size_t i = 0; i < w * h; ++i)
                want.insert(want.end(), argb.begin() + patch * 512, argb.begin() + patch * 512 + 4);
            EXPECT_EQ(FirstDifference(Packed(out, w * 4), want, w * 4, 1), "");
            FWBufferRelease(out);
        }
    }
}

// Attributes asking for '2vuy' convert the frame (passed through or drawn) through the host's conversion
// (the RGB-to-YUV decompressor): within 2 of ffmpeg's argb -> uyvy422 through BT.601 in video range, as
// that decompressor's truncating integer coefficients leave it.
TEST(PixelBufferContext, ConvertsToTheRequestedFormatAsFfmpegDoes) {
    const std::vector<uint8_t> want = ReadFixture("testsrc2_720x480_uyvy.raw.gz");
    const Frame& f = Testsrc720();
    ASSERT_EQ(want.size(), f.width * f.height * 2);
    for (bool passThrough : {true, false}) {
        SCOPED_TRACE(passThrough ? "passed through" : "drawn");
        Rig rig;
        BKDictionaryRef pb =
            Dict({{kFWPixelBufferPixelFormatTypeKey, Int(static_cast<SInt32>(FourCC("2vuy")))}});
        ASSERT_EQ(rig.Make(Dict({{kVYVisualContextPixelBufferAttributesKey, pb}}), passThrough), kErrNone);
        for (int round = 0; round < 2; ++round) {  // the second reuses the conversion pool and helper
            rig.source.Set(BufferOf(f));
            VYStatus st = -1;
            FWImageBufferRef out = rig.Pull(&st);
            ASSERT_EQ(st, kErrNone);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(FWPixelBufferGetPixelFormatType(out), FourCC("2vuy"));
            EXPECT_EQ(FirstDifference(Packed(out, f.width * 2), want, f.width * 2, 2), "");
            FWBufferRelease(out);
        }
    }
}

// No image from the graph: nothing, or a background buffer of the colour (each component rounded from
// x 255), 32 x 32 without a requested size, whether made directly or drawn through OpenGL.
TEST(PixelBufferContext, BackgroundForEmptyPulls) {
    struct Case {
        const char* name;
        float red, green, blue, alpha;
        bool returnBackground;
        SInt32 width, height;  // requested (0: none)
        bool passThrough;
        uint8_t want[4];  // A, R, G, B
    };
    const Case cases[] = {
        {"off", 1, 1, 1, 1, false, 0, 0, true, {}},
        {"white", 1, 1, 1, 1, true, 0, 0, true, {255, 255, 255, 255}},
        {"halves", 0.5f, 0.25f, 0, 1, true, 0, 0, true, {255, 128, 64, 0}},
        {"requested size", 0, 0.5f, 1, 0.5f, true, 20, 6, true, {128, 0, 128, 255}},
        {"drawn", 0.5f, 1, 0, 1, true, 0, 0, false, {255, 128, 255, 0}},
        {"drawn at size", 1, 0, 0.5f, 1, true, 7, 5, false, {255, 255, 0, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        BKDictionaryRef color = Dict({{kVYVisualContextBackgroundColor_RedKey, Float(c.red)},
                                      {kVYVisualContextBackgroundColor_GreenKey, Float(c.green)},
                                      {kVYVisualContextBackgroundColor_BlueKey, Float(c.blue)},
                                      {kVYVisualContextBackgroundColor_AlphaKey, Float(c.alpha)}});
        BKMutableDictionaryRef attrs = BKDictionaryCreateMutable(nullptr, 0);
        BKDictionarySetValue(attrs, kVYVisualContextBackgroundColorKey, color);
        BKRelease(color);
        BKDictionarySetValue(attrs, kVYVisualContextReturnBackgroundForEmptyImagesKey,
                             c.returnBackground ? kBKBooleanTrue : kBKBooleanFalse);
        if (c.width != 0) {
            BKDictionaryRef pb =
                Dict({{kFWPixelBufferWidthKey, Int(c.width)}, {kFWPixelBufferHeightKey, Int(c.height)}});
            BKDictionarySetValue(attrs, kVYVisualContextPixelBufferAttributesKey, pb);
            BKRelease(pb);
        }
        ASSERT_EQ(rig.Make(attrs, c.passThrough), kErrNone);
        VYStatus st = -1;
        FWImageBufferRef out = rig.Pull(&st);
        EXPECT_EQ(st, kErrNone);
        if (!c.returnBackground) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        const size_t w = c.width != 0 ? c.width : 32, h = c.height != 0 ? c.height : 32;
        EXPECT_EQ(FWPixelBufferGetWidth(out), w);
        EXPECT_EQ(FWPixelBufferGetHeight(out), h);
        EXPECT_EQ(FWPixelBufferGetPixelFormatType(out), k32ARGBPixelFormat);
        std::vector<uint8_t> want;
        for (size_t i = 0; i < w * h; ++i)
            want.insert(want.end(), c.want, c.want + 4);
        EXPECT_EQ(FirstDifference(Packed(out, w * 4), want, w * 4), "");
        FWBufferRelease(out);
    }
}

// The requested size must be whole: both or neither, each positive.
TEST(PixelBufferContext, RequestedSizeRules) {
    struct Case {
        const char* name;
        BKTypeRef width, height;  // null: not given
        VYStatus want;
    };
    const Case cases[] = {
        {"width alone", Int(640), nullptr, kErrParam},
        {"height alone", nullptr, Int(480), kErrParam},
        {"width 0", Int(0), Int(480), kErrParam},
        {"negative height", Int(640), Int(-2), kErrParam},
        {"fractional width is no width", Double(640.5), Int(480), kErrParam},
        {"both", Int(640), Int(480), kErrNone},
        {"neither", nullptr, nullptr, kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BKMutableDictionaryRef pb = BKDictionaryCreateMutable(nullptr, 0);
        if (c.width != nullptr) BKDictionarySetValue(pb, kFWPixelBufferWidthKey, c.width);
        if (c.height != nullptr) BKDictionarySetValue(pb, kFWPixelBufferHeightKey, c.height);
        Rig rig;
        EXPECT_EQ(rig.Make(Dict({{kVYVisualContextPixelBufferAttributesKey, pb}})), c.want);
        BKRelease(c.width);
        BKRelease(c.height);
    }
}

// Forced accelerated drawing on a system without an accelerated display fails with -9459, now and on every
// later drawing request (even once a display would serve), while pixel buffers still pass through.
TEST(PixelBufferContext, SetUpFailureIsRememberedAndPassThroughStillWorks) {
    Rig rig;
    VYSetDisplayModel(Model({VYDisplay{.accelerated = false}}));
    ASSERT_EQ(rig.Make(Dict(
                  {{kVYVisualContextRenderPathKey, Retained(kVYVisualContextRenderPath_ForceAccelerated)}})),
              kErrNone);
    auto glBuffer = [] {
        FWOpenGLBufferRef b = nullptr;
        EXPECT_EQ(FWOpenGLBufferCreate(nullptr, 8, 8, nullptr, &b), kErrNone);
        return b;
    };
    VYStatus st = 0;
    rig.source.Set(glBuffer());
    EXPECT_EQ(rig.Pull(&st), nullptr);
    EXPECT_EQ(st, kErrVisualContextCannotDraw);

    FWPixelBufferRef frame = BufferOf(Testsrc33());
    rig.source.Set(FWBufferRetain(frame));
    FWImageBufferRef out = rig.Pull(&st);
    EXPECT_EQ(st, kErrNone);
    EXPECT_EQ(out, frame);
    FWBufferRelease(out);
    FWBufferRelease(frame);

    VYResetDisplayModel();
    rig.source.Set(glBuffer());
    EXPECT_EQ(rig.Pull(&st), nullptr);
    EXPECT_EQ(st, kErrVisualContextCannotDraw);
}

// Render paths without an accelerated display: consistency draws with the software renderer, and prefer
// accelerated falls back to it; the debug key wins over the attribute and is published as it.
TEST(PixelBufferContext, RenderPaths) {
    struct Case {
        const char* name;
        const char* debugKey;  // null: not set
        BKStringRef attribute;
        VYStatus want;
        BKStringRef published;
    };
    const Case cases[] = {
        {"consistency", nullptr, kVYVisualContextRenderPath_ForceConsistency, kErrNone,
         kVYVisualContextRenderPath_ForceConsistency},
        {"prefer", nullptr, kVYVisualContextRenderPath_PreferAccelerated, kErrNone,
         kVYVisualContextRenderPath_PreferAccelerated},
        {"none is forced", nullptr, nullptr, kErrVisualContextCannotDraw, nullptr},
        {"key over attribute", "ForceConsistency", kVYVisualContextRenderPath_ForceAccelerated, kErrNone,
         kVYVisualContextRenderPath_ForceConsistency},
        {"unknown key", "Auto", kVYVisualContextRenderPath_ForceAccelerated, kErrVisualContextCannotDraw,
         kVYVisualContextRenderPath_ForceAccelerated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        VYSetDisplayModel(Model({VYDisplay{.accelerated = false}}));
        if (c.debugKey != nullptr) VYSetDebugKey(nullptr, "RenderPath", c.debugKey);
        BKMutableDictionaryRef attrs = BKDictionaryCreateMutable(nullptr, 0);
        if (c.attribute != nullptr) BKDictionarySetValue(attrs, kVYVisualContextRenderPathKey, c.attribute);
        ASSERT_EQ(rig.Make(attrs, false), kErrNone);
        BKTypeRef published = nullptr;
        VYVisualContextGetAttribute(rig.context, kVYVisualContextRenderPathKey, &published);
        EXPECT_TRUE(c.published == nullptr ? published == nullptr : BKEqual(published, c.published));
        rig.source.Set(BufferOf(Testsrc33()));
        VYStatus st = -1;
        FWImageBufferRef out = rig.Pull(&st);
        EXPECT_EQ(st, c.want);
        EXPECT_EQ(out != nullptr, c.want == kErrNone);
        FWBufferRelease(out);
    }
}

// Keep-awake reports user activity on the first pull and then every 30 s of host time, on systems of
// 'sysv' 0x103F and older only.
TEST(PixelBufferContext, KeepAwake) {
    struct Case {
        const char* name;
        SInt32 system;  // 0: Gestalt undefined
        bool attribute;
        UInt32 want[4];  // activity reports after pulls at 0 s, 10 s, 30 s and 31 s
    };
    const Case cases[] = {
        {"old system", 0x1039, true, {1, 1, 2, 2}},
        {"no answer", 0, true, {1, 1, 2, 2}},
        {"newer system", 0x1049, true, {0, 0, 0, 0}},
        {"not asked", 0x1039, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        visual_test::HostClock clock(1000000000);
        Rig rig;
        if (c.system != 0)
            VYSetGestalt(FourCC("sysv"), c.system);
        else
            VYUndefineGestalt(FourCC("sysv"));
        ASSERT_EQ(rig.Make(Dict({{kVYVisualContextKeepAwakeKey,
                                  Retained(c.attribute ? kBKBooleanTrue : kBKBooleanFalse)}})),
                  kErrNone);
        const UInt32 before = VYGetSystemActivityCount();
        const UInt64 seconds[] = {0, 10, 30, 31};
        for (int i = 0; i < 4; ++i) {
            clock.Set(1000000000 + seconds[i] * 1000000000ull);
            const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(clock.Get());
            FWImageBufferRef out = nullptr;
            EXPECT_EQ(VYVisualContextCopyImageForTime(rig.context, nullptr, &ts, &out), kErrNone);
            EXPECT_EQ(VYGetSystemActivityCount() - before, c.want[i]) << "pull " << i;
        }
    }
}

// The options copy, the description, the read-ahead and the missing out parameter.
TEST(PixelBufferContext, SmallCalls) {
    Rig rig;
    ASSERT_EQ(
        rig.Make(Dict({{kVYVisualContextPixelBufferAttributesKey,
                        Dict({{kFWPixelBufferWidthKey, Int(64)}, {kFWPixelBufferHeightKey, Int(48)}})}})),
        kErrNone);
    ComponentInstance ci = VYVisualContextGetComponent(rig.context);
    BKDictionaryRef options = nullptr;
    ASSERT_EQ(VYVCCopyPixelBufferOptions(ci, nullptr, &options), kErrNone);
    ASSERT_NE(options, nullptr);
    SInt64 w = 0;
    EXPECT_TRUE(FWDictionaryGetInt64(options, kFWPixelBufferWidthKey, &w));
    EXPECT_EQ(w, 64);
    BKRelease(options);
    EXPECT_EQ(VYVCCopyPixelBufferOptions(ci, nullptr, nullptr), kErrParam);
    float readAhead = 0;
    EXPECT_EQ(VYVCGetExpectedReadAhead(ci, &readAhead), kErrNone);
    EXPECT_FLOAT_EQ(readAhead, 1.0f / 15.0f);
    BKStringRef text = nullptr;
    ASSERT_EQ(VYVCCopyDescription(ci, &text), kErrNone);
    char buffer[128] = {};
    BKStringGetCString(text, buffer, sizeof buffer, kBKStringEncodingUTF8);
    EXPECT_EQ(std::string(buffer).rfind("PixelBuffer Visual Context 0x", 0), 0u) << buffer;
    BKRelease(text);
    const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(5);
    EXPECT_EQ(VYVCCopyImageForTime(ci, nullptr, &ts, nullptr), kErrParam);
    EXPECT_EQ(CallComponentCanDo(ci, kVYVCInitializePixelBufferContextSelect), 1);
    EXPECT_EQ(CallComponentCanDo(ci, kVYVCSetAttributeSelect), 1);  // the base's
    EXPECT_EQ(CallComponentCanDo(ci, kVYVCInitializeOpenGLTextureContextSelect), 0);
}

}  // namespace
