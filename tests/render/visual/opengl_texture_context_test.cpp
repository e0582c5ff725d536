// The OpenGL-texture visual context for a client's OpenGL context made through the host's interface:
// textures read back equal to ffmpeg's frames (and '2vuy' frames within 1 of ffmpeg's conversion), avoided
// uploads, the display mask published as the client moves between screens, and what the initialiser
// decides (render path, hardware decoding, colour-matrix fix-up, unusable pixel formats).
#include <gtest/gtest.h>

#include <string>

#include "render/visual/opengl_texture_context.h"
#include "tests/render/visual/context_fixtures.h"

namespace {

using namespace context_test;

// A client: a pixel format and an OpenGL context of its own, current on the test's thread.
struct Client {
    ZGLPixelFormatObj pixelFormat = nullptr;
    ZGLContextObj context = nullptr;
    // The list must end with 0; the default is just that terminator, which asks for no particular
    // attributes. Making the context current matters beyond this method, because ReadBack and the
    // tests' own gl calls act on whichever context is current.
    void Make(const std::vector<ZGLPixelFormatAttribute>& attrs = {0}) {
        ASSERT_TRUE(VYGLAvailable());
        ASSERT_EQ(ZGLChoosePixelFormat(attrs.data(), &pixelFormat, nullptr), kZGLNoError);
        ASSERT_EQ(ZGLCreateContext(pixelFormat, nullptr, &context), kZGLNoError);
        ASSERT_EQ(ZGLSetCurrentContext(context), kZGLNoError);
    }
    // Runs after the visual context has been released, since Rig releases that in its destructor
    // body and its members go afterwards. A client whose Make stopped early has no context to
    // destroy.
    ~Client() {
        if (context != nullptr) ZGLDestroyContext(context);
        ZGLReleasePixelFormat(pixelFormat);
    }
    // The texture's rows as 32-bit ARGB, its top row first.
    static std::vector<uint8_t> ReadBack(FWOpenGLTextureRef texture) {
        const FWSize size = FWImageBufferGetEncodedSize(texture);
        const auto w = static_cast<size_t>(size.width), h = static_cast<size_t>(size.height);
        // Sized for packed rows of 4 bytes a pixel, which is why the pack alignment is set to 1
        // before the read.
        std::vector<uint8_t> rows(w * h * 4);
        glBindTexture(FWOpenGLTextureGetTarget(texture), FWOpenGLTextureGetName(texture));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // The packed type puts blue in the highest byte of each 32-bit value and alpha in the
        // lowest, so on a little-endian machine the bytes lie in memory as A, R, G, B, the order
        // of the fixtures.
        glGetTexImage(FWOpenGLTextureGetTarget(texture), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, rows.data());
        glBindTexture(FWOpenGLTextureGetTarget(texture), 0);
        // An unflipped texture has its bottom row first, so the rows are copied in reverse: for a
        // height of 3, rows 2, 1, 0. The loop tests y before decrementing it because an unsigned y
        // can never be below zero.
        if (!FWOpenGLTextureIsFlipped(texture)) {
            std::vector<uint8_t> upright;
            for (size_t y = h; y-- > 0;)
                upright.insert(upright.end(), rows.begin() + y * w * 4, rows.begin() + (y + 1) * w * 4);
            rows.swap(upright);
        }
        return rows;
    }
};

// The order of the members matters for teardown. The destructor body releases the visual context
// first; then source, client and reset go in reverse order of declaration, so the client's OpenGL
// context outlives the visual context made on it, and the settings are reset last.
struct Rig {
    SettingsReset reset;
    Client client;
    VYVisualContextRef context = nullptr;
    Source source;
    // Needs client.Make to have run, as it passes on the client's context and pixel format. It
    // takes over the caller's reference to options and releases it whether or not creation
    // succeeds. The status is returned and not asserted because some tests expect a refusal, in
    // which case no source is installed.
    VYStatus Make(BKDictionaryRef options) {
        visual_test::Bundle();
        const VYStatus st =
            VYOpenGLTextureContextCreate(nullptr, client.context, client.pixelFormat, options, &context);
        if (options != nullptr) BKRelease(options);
        if (st == kErrNone) source.Install(context);
        return st;
    }
    ~Rig() { VYVisualContextRelease(context); }
    // Returns null when the attribute is not set, which several tests rely on to tell "no
    // attribute" from a value. Callers do not release the result.
    BKTypeRef Attribute(BKStringRef key) {
        BKTypeRef v = nullptr;
        VYVisualContextGetAttribute(context, key, &v);
        return v;
    }
};

TEST(OpenGLTextureContext, TexturesReadBackAsTheFrames) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.client.Make());
    ASSERT_EQ(rig.Make(nullptr), kErrNone);
    // Returning to the first frame after one of another size checks that nothing of the earlier
    // texture's size or content carries over.
    for (const Frame* f : {&Testsrc720(), &Testsrc33(), &Testsrc720()}) {
        SCOPED_TRACE(std::to_string(f->width) + "x" + std::to_string(f->height));
        // The source takes over the reference from BufferOf, so the test does not release the
        // buffer.
        rig.source.Set(BufferOf(*f));
        // Starts with a value that is not success, so the check below fails unless the pull writes
        // a status.
        VYStatus st = -1;
        FWImageBufferRef texture = Pull(rig.context, &st);
        ASSERT_EQ(st, kErrNone);
        ASSERT_TRUE(FWBufferIsOpenGLTexture(texture));
        EXPECT_EQ(FWOpenGLTextureGetTarget(texture), static_cast<GLenum>(GL_TEXTURE_RECTANGLE));
        EXPECT_NE(FWOpenGLTextureGetName(texture), 0u);
        EXPECT_EQ(FirstDifference(Client::ReadBack(texture), f->bytes, f->width * 4), "");
        FWBufferRelease(texture);
    }
    EXPECT_EQ(VYVCTask(VYVisualContextGetComponent(rig.context)), kErrNone);
    // The producers are asked for OpenGL-compatible buffers of gamma 1.8.
    auto attrs = static_cast<BKDictionaryRef>(rig.Attribute(kVYVisualContextPixelBufferAttributesKey));
    ASSERT_NE(attrs, nullptr);
    EXPECT_TRUE(FWDictionaryGetBoolean(attrs, kFWPixelBufferOpenGLCompatibilityKey));
    double gamma = 0;
    BKNumberGetValue(static_cast<BKNumberRef>(BKDictionaryGetValue(attrs, kFWImageBufferGammaLevelKey)),
                     kBKNumberFloat64Type, &gamma);
    EXPECT_DOUBLE_EQ(gamma, 1.8);
    GLint max = 0;
    // Queries the client's context, still current on this thread, so the published limit is
    // compared with the one the driver reports.
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &max);
    SInt32 published = 0;
    BKNumberGetValue(static_cast<BKNumberRef>(rig.Attribute(kVYVisualContextMaximumTextureSizeKey)),
                     kBKNumberSInt32Type, &published);
    EXPECT_EQ(published, max);
}

// '2vuy' and 'yuvs' frames are converted by their matrix attachment: flat colours within 1 of ffmpeg's
// conversions through BT.601 and BT.709.
TEST(OpenGLTextureContext, YCbCrFramesConvertByTheirMatrix) {
    const std::vector<uint8_t> uyvy = ReadFixture("patches_uyvy.raw");
    // Eight patches of 16 by 8 pixels at 2 bytes a pixel make 2048 bytes. The slices below index
    // by patch without checks of their own, so the size is asserted first.
    ASSERT_EQ(uyvy.size(), 8u * 16 * 8 * 2);
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.client.Make());
    ASSERT_EQ(rig.Make(nullptr), kErrNone);
    for (const char* matrix : {"bt601", "bt709"}) {
        const std::vector<uint8_t> argb = ReadFixture(std::string("patches_") + matrix + "_argb.raw");
        ASSERT_EQ(argb.size(), 8u * 16 * 8 * 4);
        for (bool yuvs : {false, true}) {
            for (size_t patch = 0; patch < 8; ++patch) {
                SCOPED_TRACE(std::string(matrix) + (yuvs ? " yuvs" : " 2vuy") + " patch " +
                             std::to_string(patch));
                // A patch takes 16 * 8 * 2 = 256 bytes; patch 3, for example, is bytes 768 to
                // 1023.
                Frame f{16, 8, {uyvy.begin() + patch * 256, uyvy.begin() + (patch + 1) * 256}};
                // The two formats hold the same samples with the bytes of each pair exchanged, so
                // swapping neighbours turns the '2vuy' fixture into 'yuvs' and the expected
                // colours stay the same.
                if (yuvs)
                    for (size_t i = 0; i < f.bytes.size(); i += 2)
                        std::swap(f.bytes[i], f.bytes[i + 1]);
                FWPixelBufferRef b = BufferOf(f, yuvs ? FourCC("yuvs") : FourCC("2vuy"));
                // Only the BT.709 frames are tagged. The others have no matrix attachment from the
                // test and must still convert as BT.601, which checks the default.
                if (std::string(matrix) == "bt709")
                    FWBufferSetAttachment(b, kFWImageBufferYCbCrMatrixKey,
                                          kFWImageBufferYCbCrMatrix_ITU_R_709_2,
                                          kFWAttachmentMode_ShouldPropagate);
                rig.source.Set(b);
                VYStatus st = -1;
                FWImageBufferRef texture = Pull(rig.context, &st);
                ASSERT_EQ(st, kErrNone);
                // The expected pixels take 4 bytes each, so a patch is 512 bytes here; patch 3 is
                // bytes 1536 to 2047. The comparison then uses rows of 16 * 4 = 64 bytes and a
                // tolerance of 1.
                const std::vector<uint8_t> want(argb.begin() + patch * 512, argb.begin() + (patch + 1) * 512);
                EXPECT_EQ(FirstDifference(Client::ReadBack(texture), want, 64, 1), "");
                FWBufferRelease(texture);
            }
        }
    }
}

TEST(OpenGLTextureContext, AvoidUploadHandsOutTheBufferItself) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.client.Make());
    // The option is given with the value false, and the test still expects the upload to be
    // avoided.
    ASSERT_EQ(rig.Make(Dict({{kVYVisualContextAvoidUnneededUploadKey, Retained(kBKBooleanFalse)}})), kErrNone);
    // Reads the component's own storage, as the missing texture cache cannot be seen through the
    // public calls. This ties the test to the layout of OpenGLTVCGlobals.
    auto* g =
        static_cast<OpenGLTVCGlobals*>(GetComponentInstanceStorage(VYVisualContextGetComponent(rig.context)));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->textureCache, nullptr);
    FWPixelBufferRef frame = BufferOf(Testsrc33());
    FWOpenGLBufferRef glBuffer = nullptr;
    ASSERT_EQ(FWOpenGLBufferCreate(nullptr, 8, 8, nullptr, &glBuffer), kErrNone);
    // Covers a plain pixel buffer and an OpenGL buffer; both must come out as the same object that
    // went in, with no texture made.
    for (FWImageBufferRef image : {frame, glBuffer}) {
        // Retained because the source takes over a reference, while the test keeps its own for the
        // comparison and the final release.
        rig.source.Set(FWBufferRetain(image));
        VYStatus st = -1;
        FWImageBufferRef out = Pull(rig.context, &st);
        EXPECT_EQ(st, kErrNone);
        EXPECT_EQ(out, image);
        FWBufferRelease(out);
    }
    FWBufferRelease(frame);
    FWBufferRelease(glBuffer);
}

// The display mask is published on the first pull and again only when the client's context moves to
// another virtual screen.
TEST(OpenGLTextureContext, DisplayMaskFollowsTheVirtualScreen) {
    Rig rig;
    // The displays must be in place before the client picks its pixel format, since the format's
    // virtual screens come from them. The two masks, 1 and 2, are what the callback later reports.
    VYSetDisplayModel(Model({VYDisplay{.id = 1, .openGLMask = 1},
                             VYDisplay{.id = 2, .openGLMask = 2, .rendererID = 0x00021000}}));
    ASSERT_NO_FATAL_FAILURE(rig.client.Make());
    GLint screens = 0;
    ZGLDescribePixelFormat(rig.client.pixelFormat, 0, kZGLPFAVirtualScreenCount, &screens);
    ASSERT_EQ(screens, 2);
    ASSERT_EQ(rig.Make(nullptr), kErrNone);
    // Collects the mask published at each change. It is passed as the callback's refCon, so the
    // static function can get back to the object.
    struct Counter {
        std::vector<SInt32> masks;
        VYVisualContextRef context;
        static VYStatus Changed(VYVisualContextRef c, BKStringRef key, void* refCon) {
            auto* self = static_cast<Counter*>(refCon);
            // The callback can be told of other attributes too; these are ignored so that they do
            // not add entries to the list.
            if (!BKEqual(key, kVYVisualContextOpenGLDisplayMaskKey)) return kErrNone;
            BKTypeRef v = nullptr;
            VYVisualContextGetAttribute(c, key, &v);
            // Stays at -1 if no number can be read, which matches neither display and so shows up
            // in the final comparison.
            SInt32 mask = -1;
            BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt32Type, &mask);
            self->masks.push_back(mask);
            return kErrNone;
        }
    } counter{{}, rig.context};
    ASSERT_EQ(VYVisualContextSetAttributeChangedCallback(rig.context, Counter::Changed, &counter), kErrNone);
    // The first pull publishes 1, the second stays on screen 0 and publishes nothing, the third
    // moves and publishes 2, the fourth is silent, and the fifth returns and publishes 1 again.
    // That gives the list 1, 2, 1.
    const GLint screenOfPull[] = {0, 0, 1, 1, 0};
    for (GLint screen : screenOfPull) {
        ASSERT_EQ(ZGLSetVirtualScreen(rig.client.context, screen), kZGLNoError);
        VYStatus st = -1;
        // No frame has been given to the source, so the mask has to be published even by a pull
        // that yields no image.
        FWBufferRelease(Pull(rig.context, &st));
        EXPECT_EQ(st, kErrNone);
    }
    EXPECT_EQ(counter.masks, (std::vector<SInt32>{1, 2, 1}));
}

TEST(OpenGLTextureContext, RenderPathAndUnusablePixelFormats) {
    struct Case {
        const char* name;
        uint32_t connection;   // of the window server (0: none)
        const char* debugKey;  // "RenderPath", null when not set
        BKStringRef option;
        bool unaccelerated;  // the only display is online without acceleration
        VYStatus want;
        // Null means that the attribute must be absent. It is not looked at when an error is
        // wanted.
        BKStringRef published;
    };
    // The same forced option gives opposite results: without a window server it is weakened to
    // prefer accelerated and creation succeeds, while with one it is kept and an unaccelerated
    // display is refused. The debug key is not weakened, so it is refused even without a window
    // server.
    const Case cases[] = {
        {"no window server, no path: prefer accelerated", 0, nullptr, nullptr, false, kErrNone,
         kVYVisualContextRenderPath_PreferAccelerated},
        {"no window server, forced: prefer accelerated", 0, nullptr,
         kVYVisualContextRenderPath_ForceAccelerated, true, kErrNone,
         kVYVisualContextRenderPath_PreferAccelerated},
        {"window server, no path", 5, nullptr, nullptr, false, kErrNone, nullptr},
        {"window server, forced on an unaccelerated display", 5, nullptr,
         kVYVisualContextRenderPath_ForceAccelerated, true, kErrVisualContextCannotDraw, nullptr},
        {"the debug key forces it", 0, "ForceAccelerated", nullptr, true, kErrVisualContextCannotDraw,
         nullptr},
        {"consistency on an unaccelerated display", 5, nullptr, kVYVisualContextRenderPath_ForceConsistency,
         true, kErrNone, kVYVisualContextRenderPath_ForceConsistency},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A rig for each case keeps the display model and debug key of one case from deciding the
        // next.
        Rig rig;
        VYDisplayModel m;
        m.windowServerConnection = c.connection;
        if (c.unaccelerated) m.displays[0].accelerated = false;
        // The model and the debug key are set before the client and the visual context are made,
        // because the initialiser reads them while it decides.
        VYSetDisplayModel(m);
        if (c.debugKey != nullptr) VYSetDebugKey(nullptr, "RenderPath", c.debugKey);
        ASSERT_NO_FATAL_FAILURE(rig.client.Make());
        BKMutableDictionaryRef options = BKDictionaryCreateMutable(nullptr, 0);
        if (c.option != nullptr) BKDictionarySetValue(options, kVYVisualContextRenderPathKey, c.option);
        EXPECT_EQ(rig.Make(options), c.want);
        // After a refusal there is no context to ask for attributes.
        if (c.want != kErrNone) continue;
        BKTypeRef published = rig.Attribute(kVYVisualContextRenderPathKey);
        EXPECT_TRUE(c.published == nullptr ? published == nullptr : BKEqual(published, c.published));
    }
}

TEST(OpenGLTextureContext, HardwareDecodeDecision) {
    struct Case {
        const char* name;
        const char* preference;  // "allowHardwareDecode", null when not set
        bool player;             // the program is one of the maker's media players
        BKTypeRef option;        // null when not given
        BKTypeRef want;          // null: no attribute
    };
    // The rows give an order of precedence. A preference of NO beats the option and the player;
    // the option beats the player; the player alone yields true; with none of them the attribute
    // is absent. An unknown preference such as "maybe" counts as not set, so the player's true
    // stands.
    const Case cases[] = {
        {"player", nullptr, true, nullptr, kBKBooleanTrue},
        {"other program", nullptr, false, nullptr, nullptr},
        {"NO wins over the player", "NO", true, nullptr, kBKBooleanFalse},
        {"YES", "YES", false, nullptr, kBKBooleanTrue},
        {"NO over the option", "NO", false, kBKBooleanTrue, kBKBooleanFalse},
        {"the option stands for a player", nullptr, true, kBKBooleanFalse, kBKBooleanFalse},
        {"anything else is undecided", "maybe", true, nullptr, kBKBooleanTrue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.preference != nullptr) VYSetUserDefault("allowHardwareDecode", c.preference);
        // Takes an identifier from the list the code itself uses, so the test need not repeat one.
        // at() throws if the list has fewer than two entries.
        if (c.player) VYSetMainBundleIdentifier(VYGetMediaPlayerBundleIdentifiers().at(1).c_str());
        ASSERT_NO_FATAL_FAILURE(rig.client.Make());
        BKMutableDictionaryRef options = BKDictionaryCreateMutable(nullptr, 0);
        if (c.option != nullptr) BKDictionarySetValue(options, kVYVisualContextAllowHardwareDecode, c.option);
        ASSERT_EQ(rig.Make(options), kErrNone);
        BKTypeRef got = rig.Attribute(kVYVisualContextAllowHardwareDecode);
        // Tests got for null before BKEqual, so a missing attribute is reported as a failed
        // expectation.
        EXPECT_TRUE(c.want == nullptr ? got == nullptr : got != nullptr && BKEqual(got, c.want));
    }
}

TEST(OpenGLTextureContext, ColorMatrixFixUp) {
    struct Case {
        const char* name;
        int32_t renderer;  // of the only display
        bool debugKey;     // "VYMatrixFixupInCodec"
        // Tells whether the option is passed at all; the value passed is false in either case
        // where it matters.
        bool option;       // the option given (false)
        bool want;
    };
    // The last row uses the renderer that would turn the fix-up on, so the false result can come
    // only from the option.
    const Case cases[] = {
        {"software renderer", kZGLSoftwareRendererID, false, false, false},
        {"the renderer that needs it", 0x00022402, false, false, true},
        {"asked by the debug key", kZGLSoftwareRendererID, true, false, true},
        {"the option decides", 0x00022402, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Set before client.Make, so that the client's pixel format is chosen on a display with
        // this renderer.
        VYSetDisplayModel(Model({VYDisplay{.rendererID = c.renderer}}));
        if (c.debugKey) VYSetDebugKey(nullptr, "VYMatrixFixupInCodec", "1");
        ASSERT_NO_FATAL_FAILURE(rig.client.Make());
        BKMutableDictionaryRef options = BKDictionaryCreateMutable(nullptr, 0);
        if (c.option)
            BKDictionarySetValue(options, kVYVisualContextFixColorMatrixInCodecKey, kBKBooleanFalse);
        ASSERT_EQ(rig.Make(options), kErrNone);
        BKTypeRef got = rig.Attribute(kVYVisualContextFixColorMatrixInCodecKey);
        // An absent attribute and an explicit false both count as no fix-up here.
        EXPECT_EQ(got != nullptr && BKEqual(got, kBKBooleanTrue), c.want);
    }
}

TEST(OpenGLTextureContext, SmallCalls) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.client.Make());
    ASSERT_EQ(rig.Make(nullptr), kErrNone);
    // The calls below go straight to the component, without the visual context's own functions in
    // between.
    ComponentInstance ci = VYVisualContextGetComponent(rig.context);
    float readAhead = 0;
    EXPECT_EQ(VYVCGetExpectedReadAhead(ci, &readAhead), kErrNone);
    EXPECT_FLOAT_EQ(readAhead, 1.0f / 15.0f);
    BKStringRef text = nullptr;
    ASSERT_EQ(VYVCCopyDescription(ci, &text), kErrNone);
    char buffer[128] = {};
    BKStringGetCString(text, buffer, sizeof buffer, kBKStringEncodingUTF8);
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves out
    // the address after it, which differs from run to run.
    EXPECT_EQ(std::string(buffer).rfind("OpenGL Texture Visual Context 0x", 0), 0u) << buffer;
    BKRelease(text);
    const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(5);
    // The place for the result is required; a null one is refused as a bad parameter.
    EXPECT_EQ(VYVCCopyImageForTime(ci, nullptr, &ts, nullptr), kErrParam);
    VYStatus st = -1;
    EXPECT_EQ(Pull(rig.context, &st), nullptr);  // nothing from the graph: no texture
    EXPECT_EQ(st, kErrNone);
}

}  // namespace
