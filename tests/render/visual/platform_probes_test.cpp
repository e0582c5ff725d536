// The visual contexts' platform probes over display models: the window server, whether a pixel format's
// screens can serve visual contexts under each render path, and the accelerated display mask.
#include <gtest/gtest.h>

#include "tests/render/visual/context_fixtures.h"

namespace {

using namespace context_test;

TEST(PlatformProbes, WindowServer) {
    struct Case {
        const char* name;
        bool function;  // the drawing framework has the connection function
        uint32_t connection;
        bool want;
    };
    const Case cases[] = {
        {"no function counts as available", false, 0, true},
        {"no connection", true, 0, false},
        {"a connection", true, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsReset reset;
        VYDisplayModel m;
        m.windowServerConnection = c.connection;
        VYSetDisplayModel(m);
        if (!c.function) BKBundleSetFunction(kZGDrawingFrameworkIdentifier, "ZGSMainConnectionID", nullptr);
        // The probe keeps its first lookup, so it has to be forgotten after the function table is
        // set up and before the first call. Otherwise the second case would inherit the first
        // one's missing function and answer true where a connection of 0 must give false.
        VYVCForgetWindowServerFunction();
        EXPECT_EQ(VYVCIsWindowServerAvailable(), c.want);
        // The lookup is kept: a function entered later is not seen.
        BKBundleSetFunction(kZGDrawingFrameworkIdentifier, "ZGSMainConnectionID",
                            reinterpret_cast<void*>(&ZGSMainConnectionID));
        // The first case is the one that proves this. Its connection is 0, so a fresh lookup would
        // now find the function and answer false, while the kept absence still answers true.
        EXPECT_EQ(VYVCIsWindowServerAvailable(), c.want);
    }
}

TEST(PlatformProbes, PixelFormatAlwaysSupportsVisualContexts) {
    // Each display has a mask bit of its own (1, 2 and 4), so a case's mask is the sum of its
    // displays: 3 is accelerated plus plain, 5 is accelerated plus offlinePlain.
    const VYDisplay accelerated{.id = 1, .openGLMask = 1};
    const VYDisplay plain{.id = 2, .openGLMask = 2, .accelerated = false};
    const VYDisplay offlinePlain{.id = 3, .openGLMask = 4, .online = false, .accelerated = false};
    // Takes the display by value, so the originals stay unmirrored for the other cases. Two
    // displays passed through it share mirror set 1.
    auto mirrored = [](VYDisplay d) {
        d.mirrorSet = 1;
        return d;
    };
    struct Case {
        const char* name;
        VYDisplayModel model;
        ZGOpenGLDisplayMask mask;  // the pixel format's displays (software renderer)
        bool want[3];              // under render paths 0, 1 and 2
    };
    // Paths 1 and 2 expect true throughout; the answer varies under path 0 alone. There, mask 3
    // fails on separate screens because one is online and unaccelerated, yet passes when the two
    // mirror each other. Mask 4, the offline screen alone, passes only when that screen mirrors an
    // accelerated one.
    const Case cases[] = {
        {"accelerated screen", Model({accelerated}), 1, {true, true, true}},
        {"unaccelerated online screen", Model({plain}), 2, {false, true, true}},
        {"accelerated beside unaccelerated online", Model({accelerated, plain}), 3, {false, true, true}},
        {"offline unaccelerated only", Model({accelerated, offlinePlain}), 4, {false, true, true}},
        {"offline beside accelerated", Model({accelerated, offlinePlain}), 5, {true, true, true}},
        {"mirrored: offline unaccelerated only",
         Model({mirrored(accelerated), mirrored(offlinePlain)}),
         4,
         {true, true, true}},
        {"mirrored: online unaccelerated only",
         Model({mirrored(accelerated), mirrored(plain)}),
         2,
         {false, true, true}},
        {"mirrored: accelerated and unaccelerated",
         Model({mirrored(accelerated), mirrored(plain)}),
         3,
         {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsReset reset;
        VYSetDisplayModel(c.model);
        // Names and values alternate up to the closing 0. The software renderer is named so that a
        // format can also be chosen for displays without acceleration, and the mask ties it to the
        // case's displays.
        const ZGLPixelFormatAttribute attrs[] = {kZGLPFARendererID, kZGLSoftwareRendererID,
                                                 kZGLPFADisplayMask,
                                                 static_cast<ZGLPixelFormatAttribute>(c.mask), 0};
        ZGLPixelFormatObj pf = nullptr;
        GLint screens = 0;
        ASSERT_EQ(ZGLChoosePixelFormat(attrs, &pf, &screens), kZGLNoError);
        for (int path = 0; path < 3; ++path) {
            // Starts as the opposite of the wanted answer, so a probe that returns success without
            // writing its result fails the check.
            Boolean supports = !c.want[path];
            EXPECT_EQ(VYVCOpenGLPixelFormatAlwaysSupportsVisualContexts(pf, &supports, path), kErrNone);
            EXPECT_EQ(supports, c.want[path]) << "render path " << path;
        }
        ZGLReleasePixelFormat(pf);
    }
    // Starts true to show that the error path also writes the result: a null format gives an error
    // code and false.
    Boolean supports = true;
    EXPECT_EQ(VYVCOpenGLPixelFormatAlwaysSupportsVisualContexts(nullptr, &supports, 1), kZGLBadPixelFormat);
    EXPECT_FALSE(supports);
}

TEST(PlatformProbes, AcceleratedDisplayMask) {
    struct Case {
        const char* name;
        VYDisplayModel model;
        ZGOpenGLDisplayMask want;
    };
    // The wanted mask joins the bits of displays that are both online and accelerated: 1 and 4
    // give 5, and with the second one offline 1 remains. Having no such display is no error but 0.
    const Case cases[] = {
        {"default", VYDisplayModel{}, 1},
        {"two accelerated", Model({VYDisplay{.id = 1, .openGLMask = 1}, VYDisplay{.id = 2, .openGLMask = 4}}),
         5},
        {"offline accelerated left out",
         Model({VYDisplay{.id = 1, .openGLMask = 1}, VYDisplay{.id = 2, .openGLMask = 4, .online = false}}),
         1},
        {"no accelerated display", Model({VYDisplay{.accelerated = false}}), 0},
        {"no display", Model({}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsReset reset;
        VYSetDisplayModel(c.model);
        EXPECT_EQ(VYVCGetAcceleratedDisplayMask(), c.want);
    }
}

TEST(PlatformProbes, SoftwareRendererHasNoPoorShaders) {
    SettingsReset reset;
    ZGLPixelFormatObj pf = nullptr;
    const ZGLPixelFormatAttribute attrs[] = {0};
    ASSERT_EQ(ZGLChoosePixelFormat(attrs, &pf, nullptr), kZGLNoError);
    ZGLContextObj context = nullptr;
    ASSERT_EQ(ZGLCreateContext(pf, nullptr, &context), kZGLNoError);
    EXPECT_FALSE(VYVCOpenGLContextHasPoorShaderPerformance(context, pf));
    // A null context is accepted and gets the same answer.
    EXPECT_FALSE(VYVCOpenGLContextHasPoorShaderPerformance(nullptr, pf));
    ZGLDestroyContext(context);
    ZGLReleasePixelFormat(pf);
}

}  // namespace
