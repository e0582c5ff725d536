// The OpenGL-texture visual context's routines. The pull runs on the client's thread; the base takes the
// graph's processing mutex around the image's production. This context takes no lock of its own.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/bedrock/bkbundle.h"
#include "host/bedrock/bknumber.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/settings/settings.h"
#include "render/visual/opengl_texture_context.h"
#include "render/visual/pixel_buffer_context.h"
#include "render/visual/platform_probes.h"
#include "render/visual/unit_scopes.h"

namespace {

// OpenGLTVC_InitializeOpenGLTextureContext compares this with the renderer ID behind the client's
// pixel format; a match turns on the colour-matrix attribute for the codec.
constexpr int32_t kMatrixFixupRendererID = 0x00022402;
// It has to stay a double: OpenGLTVC_Initialize hands its address to BKNumberCreate as a 64-bit
// float.
constexpr double kOpenGLGamma = 1.8;

using visual_scopes::OwnedRef;

VYStatus SetInt(ComponentInstance target, BKStringRef key, SInt32 value) {
    OwnedRef n{BKNumberCreate(nullptr, kBKNumberSInt32Type, &value)};
    if (n.ref == nullptr) return kErrMemFull;
    return VYVCSetAttribute(target, key, n.ref);
}

// Compares the main bundle's identifier with the listed players until one equals it. A process
// without a bundle identifier is not a player, and a listed name that can't be made into a string
// is skipped.
bool HostIsMediaPlayer() {
    OwnedRef id{BKBundleCopyMainBundleIdentifier()};
    if (id.ref == nullptr) return false;
    for (const std::string& player : VYGetMediaPlayerBundleIdentifiers()) {
        OwnedRef p{BKStringCreateWithCString(nullptr, player.c_str(), kBKStringEncodingUTF8)};
        if (p.ref != nullptr && BKEqual(p.ref, id.ref)) return true;
    }
    return false;
}

}  // namespace

VYStatus OpenGLTVC_Open(OpenGLTVCGlobals*, ComponentInstance self) {
    OpenGLTVCGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // Until a Target call says otherwise the instance is its own target, so attribute calls made
    // through g->target start here.
    g->self = g->target = self;
    // Virtual screens count from 0, so -1 matches none of them and the first pull publishes the
    // display mask.
    g->lastVirtualScreen = -1;
    return OpenBaseComponent(self, kVYVisualContextComponentType, kVYBaseVisualContextKind, &g->base);
}

VYStatus OpenGLTVC_Close(OpenGLTVCGlobals* g, ComponentInstance self) {
    // Close may come for an instance whose Open failed before it got its globals.
    if (g == nullptr) return kErrNone;
    FWOpenGLTextureCacheRelease(g->textureCache);
    CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus OpenGLTVC_Version(OpenGLTVCGlobals*) {
    return kOpenGLTextureVisualContextVersion;
}

VYStatus OpenGLTVC_Target(OpenGLTVCGlobals* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->base, &g->target, target);
}

VYStatus OpenGLTVC_Initialize(OpenGLTVCGlobals* g, VYVisualContextRef context) {
    // The base goes first because it has to be ready for the attribute and the graph that are set
    // below.
    if (VYStatus err = VYVCInitialize(g->base, context)) return err;
    g->visualContext = context;
    {
        BKMutableDictionaryRef attrs = BKDictionaryCreateMutable(nullptr, 0);
        OwnedRef hold{attrs};
        OwnedRef gamma{BKNumberCreate(nullptr, kBKNumberFloat64Type, &kOpenGLGamma)};
        if (attrs == nullptr || gamma.ref == nullptr ||
            !BKDictionarySetValue(attrs, kFWPixelBufferOpenGLCompatibilityKey, kBKBooleanTrue) ||
            !BKDictionarySetValue(attrs, kFWImageBufferGammaLevelKey, gamma.ref))
            return kErrMemFull;
        if (VYStatus err = VYVCSetAttribute(g->target, kVYVisualContextPixelBufferAttributesKey, attrs))
            return err;
    }
    VYVisualGraphRef graph = nullptr;
    if (VYStatus err = VYVisualGraphCreate(&graph)) return err;
    const VYStatus err = VYVCSetVisualGraph(g->base, graph);
    // Drops the reference made by VYVisualGraphCreate on success and failure alike; err still
    // carries the base's answer.
    VYVisualGraphRelease(graph);
    return err;
}

VYStatus OpenGLTVC_CopyDescription(OpenGLTVCGlobals* g, BKStringRef* description) {
    if (description == nullptr) return kErrParam;
    char text[64];
    std::snprintf(text, sizeof text, "OpenGL Texture Visual Context 0x%p",
                  static_cast<void*>(g->visualContext));
    *description = BKStringCreateWithCString(kBKAllocatorDefault, text, kBKStringEncodingASCII);
    return *description != nullptr ? kErrNone : kErrMemFull;
}

VYStatus OpenGLTVC_GetExpectedReadAhead(OpenGLTVCGlobals* g, float* readAhead) {
    if (readAhead != nullptr) *readAhead = g->expectedReadAhead;
    return kErrNone;
}

VYStatus OpenGLTVC_Task(OpenGLTVCGlobals* g) {
    FWOpenGLTextureCacheFlush(g->textureCache, 0);
    return kErrNone;
}

VYStatus OpenGLTVC_InitializeOpenGLTextureContext(OpenGLTVCGlobals* g, ZGLContextObj glContext,
                                                         ZGLPixelFormatObj pixelFormat,
                                                         BKDictionaryRef options) {
    g->lastVirtualScreen = -1;
    // The options go in first, so that the steps below can read them back as attributes and
    // override them.
    if (VYStatus err = VYVCSetOptionsAsAttributes(g->target, options)) return err;

    // The render path.
    char name[33] = {};
    // The debug key wins over the attribute. A name that isn't one of the three paths gives -1 and
    // leaves both the field and the attribute alone; the attribute is not consulted as a fallback.
    if (VYDebugKeysGetString(nullptr, "RenderPath", "", name, sizeof name)) {
        OwnedRef key{BKStringCreateWithCString(nullptr, name, kBKStringEncodingUTF8)};
        const int path = VYVCRenderPathForName(key.ref);
        if (path >= 0) {
            g->renderPath = path;
            VYVCSetAttribute(g->target, kVYVisualContextRenderPathKey, VYVCRenderPathName(path));
        }
    } else {
        BKTypeRef value = nullptr;
        VYVCGetAttribute(g->target, kVYVisualContextRenderPathKey, &value);
        // Without a window server, acceleration can't be insisted on: an unset or ForceAccelerated
        // attribute becomes PreferAccelerated, both in the attribute and in value, so the lookup
        // below stores the softened path. A ForceConsistency attribute stays as it is.
        if ((value == nullptr || VYVCRenderPathForName(value) == kVYRenderPathForceAccelerated) &&
            !VYVCIsWindowServerAvailable()) {
            VYVCSetAttribute(g->target, kVYVisualContextRenderPathKey,
                             kVYVisualContextRenderPath_PreferAccelerated);
            value = kVYVisualContextRenderPath_PreferAccelerated;
        }
        const int path = VYVCRenderPathForName(value);
        if (path >= 0) g->renderPath = path;
    }

    // Hardware decoding.
    Boolean allow = false;
    // The user default is written after the options and so beats them: an option of false with a
    // default of yes ends up true. The media-player case applies only when neither the option nor
    // the default is given.
    const bool decided = VYGetUserDefaultYesNo("allowHardwareDecode", &allow);
    if (decided)
        VYVCSetAttribute(g->target, kVYVisualContextAllowHardwareDecode,
                         allow ? kBKBooleanTrue : kBKBooleanFalse);
    const bool optionGiven =
        options != nullptr && BKDictionaryContainsKey(options, kVYVisualContextAllowHardwareDecode);
    if (!optionGiven && !decided && HostIsMediaPlayer())
        VYVCSetAttribute(g->target, kVYVisualContextAllowHardwareDecode, kBKBooleanTrue);

    // The key's presence decides; its value isn't read.
    g->avoidUpload =
        options != nullptr && BKDictionaryContainsKey(options, kVYVisualContextAvoidUnneededUploadKey);
    g->glContext = glContext;
    g->pixelFormat = pixelFormat;
    g->expectedReadAhead = 1.0f / 15.0f;

    if (glContext != nullptr && pixelFormat != nullptr &&
        VYVCOpenGLContextHasPoorShaderPerformance(glContext, pixelFormat)) {
        BKMutableDictionaryRef warning = BKDictionaryCreateMutable(nullptr, 0);
        OwnedRef hold{warning};
        OwnedRef text{BKStringCreateWithCString(nullptr, "VCShaderWarning", kBKStringEncodingASCII)};
        if (warning == nullptr || text.ref == nullptr || !BKDictionarySetValue(warning, text.ref, text.ref))
            return kErrMemFull;
        if (VYStatus err = VYVCSetAttribute(g->target, kVYVisualContextPixelBufferAttributesKey, warning))
            return err;
    }

    // The probe takes g->renderPath, so it has to come after the path is settled. A failed probe
    // and a plain no both come back as kErrVisualContextCannotDraw.
    Boolean supports = false;
    const VYStatus probe =
        VYVCOpenGLPixelFormatAlwaysSupportsVisualContexts(pixelFormat, &supports, g->renderPath);
    if (probe != kErrNone || !supports) return kErrVisualContextCannotDraw;

    {
        GLint maxSize = 0;
        // glGetIntegerv needs a current context, so the client's is made current just for this
        // block.
        ZGLContextScope scope(glContext);
        if (!scope.ok()) return kErrNeededObjectMissing;
        glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &maxSize);
        if (VYStatus err = SetInt(g->target, kVYVisualContextMaximumTextureSizeKey, maxSize)) return err;
    }

    if (options == nullptr || !BKDictionaryContainsKey(options, kVYVisualContextFixColorMatrixInCodecKey)) {
        GLint mask = 0, count = 0, renderer = 0;
        // Virtual screen 0 stands for the whole pixel format here: its display mask selects the
        // renderers, and the first of those gives the ID.
        if (ZGLError err = ZGLDescribePixelFormat(pixelFormat, 0, kZGLPFADisplayMask, &mask)) return err;
        ZGLRendererInfoObj info = nullptr;
        if (ZGLError err = ZGLQueryRendererInfo(static_cast<ZGOpenGLDisplayMask>(mask), &info, &count))
            return err;
        const ZGLError err = ZGLDescribeRenderer(info, 0, kZGLRPRendererID, &renderer);
        // Freed before err is looked at, so that the failure return doesn't leak the renderer
        // list.
        ZGLDestroyRendererInfo(info);
        if (err != kZGLNoError) return err;
        if (renderer == kMatrixFixupRendererID ||
            VYDebugKeysGetBoolean(nullptr, "VYMatrixFixupInCodec", false))
            VYVCSetAttribute(g->target, kVYVisualContextFixColorMatrixInCodecKey, kBKBooleanTrue);
    }

    // With uploads avoided no cache is made; OpenGLTVC_CopyImageForTime then hands out the image
    // buffers and doesn't touch g->textureCache.
    if (g->avoidUpload) return kErrNone;
    return FWOpenGLTextureCacheCreate(nullptr, nullptr, glContext, pixelFormat, nullptr, &g->textureCache);
}

VYStatus OpenGLTVC_CopyImageForTime(OpenGLTVCGlobals* g, BKAllocatorRef allocator,
                                           const VYVideoTimeStamp* timeStamp, FWImageBufferRef* texture) {
    if (texture == nullptr) return kErrParam;
    *texture = nullptr;
    GLint screen = 0;
    // On another virtual screen another renderer may be drawing for the client. The new display
    // mask is published before the pull below, so that units producing this very image can read
    // it. Going from screen 0 to 1 publishes once; later pulls on 1 skip it.
    if (ZGLGetVirtualScreen(g->glContext, &screen) == kZGLNoError && screen != g->lastVirtualScreen) {
        g->lastVirtualScreen = screen;
        GLint mask = 0;
        ZGLDescribePixelFormat(g->pixelFormat, screen, kZGLPFADisplayMask, &mask);
        SetInt(g->self, kVYVisualContextOpenGLDisplayMaskKey, mask);
    }
    FWImageBufferRef image = nullptr;
    if (VYStatus err = VYVCCopyImageForTime(g->base, allocator, timeStamp, &image)) return err;
    VYStatus result = kErrNone;
    // An empty pull is a success with *texture left null.
    if (image != nullptr) {
        // The caller gets a reference of its own in both branches, so the one from the pull is
        // released below.
        if (g->avoidUpload)
            *texture = FWBufferRetain(image);
        else
            result =
                FWOpenGLTextureCacheCreateTextureFromImage(nullptr, g->textureCache, image, nullptr, texture);
    }
    FWBufferRelease(image);
    return result;
}
