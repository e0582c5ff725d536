// The pixel-buffer visual context's routines. A pull runs wholly under the graph's processing mutex,
// which also guards the private OpenGL context: it is current only inside a pull.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/icm_pixels.h"
#include "host/movies/track_display.h"
#include "host/settings/settings.h"
#include "render/visual/pixel_buffer_context.h"
#include "render/visual/platform_probes.h"
#include "render/visual/unit_scopes.h"

namespace {

constexpr SInt32 kBackgroundSide = 32;  // a background without a requested size
constexpr UInt8 kUserActivity = 1;
constexpr OSType kDecompressConversion = FourCC("deco");

using visual_scopes::OwnedBuffer;
using visual_scopes::OwnedRef;

// Holds the processing mutex of the target's graph for as long as the object lives, so that each
// return path of a pull gives it back. Copying is deleted because a second object would return the
// mutex once more than it was taken.
class GraphHold {
  public:
    explicit GraphHold(ComponentInstance target) {
        VYVCGetVisualGraph(target, &graph_);
        VYVisualGraphGrabProcessingMutex(graph_);
    }
    ~GraphHold() { VYVisualGraphReturnProcessingMutex(graph_); }
    GraphHold(const GraphHold&) = delete;
    GraphHold& operator=(const GraphHold&) = delete;

  private:
    VYVisualGraphRef graph_ = nullptr;
};

// Null is turned down before its type is asked for; IsDictionary and IsTrue do the same.
bool IsString(BKTypeRef v) {
    return v != nullptr && BKGetTypeID(v) == BKStringGetTypeID();
}

bool IsDictionary(BKTypeRef v) {
    return v != nullptr && BKGetTypeID(v) == BKDictionaryGetTypeID();
}

bool IsTrue(BKTypeRef v) {
    return v != nullptr && BKEqual(v, kBKBooleanTrue);
}

// A number that converts exactly to a signed 32-bit integer.
bool ExactInt(BKDictionaryRef dict, BKStringRef key, SInt32* out) {
    BKTypeRef v = BKDictionaryGetValue(dict, key);
    if (v == nullptr || BKGetTypeID(v) != BKNumberGetTypeID()) return false;
    SInt32 n = 0;
    // A value that doesn't convert exactly, such as 720.5, counts as absent: the answer is false
    // and *out is untouched.
    if (!BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt32Type, &n)) return false;
    *out = n;
    return true;
}

// A missing or non-numeric entry leaves *out as it was. Unlike in ExactInt, the result of the
// conversion isn't tested, so a double such as 0.1, which has no exact float form, is still taken.
void ReadComponent(BKDictionaryRef dict, BKStringRef key, float* out) {
    BKTypeRef v = BKDictionaryGetValue(dict, key);
    if (v == nullptr || BKGetTypeID(v) != BKNumberGetTypeID()) return;
    float f = 0;
    BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberFloat32Type, &f);
    *out = f;
}

// Rounds to the nearest byte, then clamps: 0.5 gives 127.5 and so 128, 1.5 gives 383 and so 255,
// and -0.1 gives -26 and so 0. The clamp works on the long, before the cast, because a cast alone
// would wrap 383 to 127.
UInt8 ComponentByte(float c) {
    const long r = std::lround(static_cast<double>(c) * 255.0);
    return static_cast<UInt8>(r > 255 ? 255 : r < 0 ? 0 : r);
}

// OpenGL's BGRA words read as one native 32-bit value: the type that leaves them A, R, G, B in memory.
constexpr GLenum kARGBWordType =
    std::endian::native == std::endian::little ? GL_UNSIGNED_INT_8_8_8_8 : GL_UNSIGNED_INT_8_8_8_8_REV;

BKNumberRef NewInt(SInt32 v) {
    return BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
}

#ifndef GL_PACK_INVERT_MESA
// For OpenGL headers without the extension's token. It is passed to OpenGL only after
// PacksInverted has found the extension.
#define GL_PACK_INVERT_MESA 0x8758
#endif

// Whether the current context's renderer reads pixels top row first on request (GL_MESA_pack_invert).
bool PacksInverted() {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name != nullptr && std::strcmp(name, "GL_MESA_pack_invert") == 0) return true;
    }
    // A context that doesn't know these queries raises errors for them. They are cleared here,
    // since ReadOpenGLBuffer takes an error pending at its end as a failed read.
    while (glGetError() != GL_NO_ERROR) {
    }
    return false;
}

// Both pools are made for one image size, so they go together when Draw sees a new one. The null
// pointers are what makes MakePools build them again.
void ReleaseDrawingPools(PixelBufferVCGlobals* g) {
    FWOpenGLBufferPoolRelease(g->glBufferPool);
    g->glBufferPool = nullptr;
    FWPixelBufferPoolRelease(g->argbPool);
    g->argbPool = nullptr;
}

// Fills a background buffer with the CPU, without OpenGL. It serves empty pulls when pass-through
// is allowed; otherwise Draw clears a drawable to the background colour. The buffer is ARGB, and
// FinalForm converts it if the attributes want something else.
VYStatus MakeBackground(PixelBufferVCGlobals* g, FWPixelBufferRef* out) {
    const SInt32 w = g->requestedWidth != 0 ? g->requestedWidth : kBackgroundSide;
    const SInt32 h = g->requestedHeight != 0 ? g->requestedHeight : kBackgroundSide;
    if (VYStatus err = FWPixelBufferCreate(nullptr, static_cast<size_t>(w), static_cast<size_t>(h),
                                           k32ARGBPixelFormat, nullptr, out))
        return err;
    // Packed with alpha in the top byte and stored big-endian, which gives A, R, G, B in memory on
    // either kind of host: alpha 1, red 0.5, green 0 and blue 0 make 0xFF800000, or the bytes FF
    // 80 00 00.
    const uint32_t word = static_cast<uint32_t>(ComponentByte(g->backgroundAlpha)) << 24 |
                          static_cast<uint32_t>(ComponentByte(g->backgroundRed)) << 16 |
                          static_cast<uint32_t>(ComponentByte(g->backgroundGreen)) << 8 |
                          ComponentByte(g->backgroundBlue);
    FWPixelBufferLockBaseAddress(*out, 0);
    auto* base = static_cast<UInt8*>(FWPixelBufferGetBaseAddress(*out));
    const size_t row = FWPixelBufferGetBytesPerRow(*out);
    for (SInt32 y = 0; y < h; ++y)
        for (SInt32 x = 0; x < w; ++x)
            StoreBE32(base + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 4, word);
    FWPixelBufferUnlockBaseAddress(*out, 0);
    return kErrNone;
}

// Step 2 of a drawing request: the pixel format, the context and the texture cache, made once. Their
// status is remembered.
VYStatus SetUpOpenGL(PixelBufferVCGlobals* g) {
    if (g->pixelFormat == nullptr) {
        const ZGOpenGLDisplayMask mask = VYVCGetAcceleratedDisplayMask();
        // Works on a copy, so g->renderPath keeps the preference while it is resolved here.
        // Preferring acceleration with a display mask of 0 falls back to the software renderer;
        // insisting on it with a mask of 0 fails, and the stored status makes Draw refuse from
        // then on.
        int path = g->renderPath;
        if (path == kVYRenderPathPreferAccelerated)
            path = mask == 0 ? kVYRenderPathForceConsistency : kVYRenderPathForceAccelerated;
        if (path == kVYRenderPathForceAccelerated && mask == 0)
            return g->setupStatus = kErrVisualContextCannotDraw;
        std::vector<ZGLPixelFormatAttribute> attrs;
        if (path == kVYRenderPathForceAccelerated) {
            attrs = {kZGLPFAAccelerated, kZGLPFADisplayMask, static_cast<ZGLPixelFormatAttribute>(mask)};
        } else {
            attrs = {kZGLPFARendererID, kZGLSoftwareRendererID};
        }
        attrs.insert(attrs.end(), {kZGLPFAColorSize, 24, kZGLPFAAlphaSize, 8});
        if (!VYVCIsWindowServerAvailable()) attrs.push_back(kZGLPFARemotePBuffer);
        // Zero ends the attribute list, so nothing may be added after it.
        attrs.push_back(0);
        GLint screens = 0;
        g->setupStatus = ZGLChoosePixelFormat(attrs.data(), &g->pixelFormat, &screens);
        if (g->setupStatus != kErrNone) return g->setupStatus;
    }
    if (g->glContext == nullptr) {
        g->setupStatus = ZGLCreateContext(g->pixelFormat, nullptr, &g->glContext);
        if (g->setupStatus != kErrNone) return g->setupStatus;
        g->setupStatus = FWOpenGLTextureCacheCreate(nullptr, nullptr, g->glContext, g->pixelFormat, nullptr,
                                                    &g->textureCache);
        if (g->setupStatus != kErrNone) return g->setupStatus;
    }
    return kErrNone;
}

// Builds whichever pool is absent and leaves an existing one alone, without comparing its size
// with w and h. Draw therefore releases both beforehand when the size differs from that of the
// last image.
VYStatus MakePools(PixelBufferVCGlobals* g, SInt32 w, SInt32 h) {
    if (g->glBufferPool == nullptr) {
        BKMutableDictionaryRef attrs = BKDictionaryCreateMutable(nullptr, 0);
        if (attrs == nullptr) return kErrMemFull;
        OwnedRef hold{attrs};
        const std::pair<BKStringRef, SInt32> entries[] = {{kFWOpenGLBufferWidth, w},
                                                          {kFWOpenGLBufferHeight, h},
                                                          {kFWOpenGLBufferTarget, GL_TEXTURE_RECTANGLE},
                                                          {kFWOpenGLBufferInternalFormat, GL_RGBA},
                                                          {kFWOpenGLBufferMaximumMipmapLevel, 0}};
        for (const auto& [key, value] : entries) {
            OwnedRef n{NewInt(value)};
            if (n.ref == nullptr || !BKDictionarySetValue(attrs, key, n.ref)) return kErrMemFull;
        }
        if (VYStatus err = FWOpenGLBufferPoolCreate(nullptr, nullptr, attrs, &g->glBufferPool)) return err;
    }
    if (g->argbPool == nullptr) {
        BKMutableDictionaryRef wanted = BKDictionaryCreateMutable(nullptr, 0);
        if (wanted == nullptr) return kErrMemFull;
        OwnedRef holdWanted{wanted};
        OwnedRef format{NewInt(static_cast<SInt32>(k32ARGBPixelFormat))};
        if (format.ref == nullptr ||
            !BKDictionarySetValue(wanted, kFWPixelBufferPixelFormatTypeKey, format.ref))
            return kErrMemFull;
        BKDictionaryRef usable = nullptr;
        // Two sets of demands are merged: ARGB, because that is the layout the glReadPixels calls
        // write, and the context's own attributes, so that FinalForm may find the result usable as
        // it is.
        if (VYStatus err = ICMCreateUsablePixelBufferAttributes(nullptr, w, h, wanted, g->pixelBufferAttributes,
                                                             &usable))
            return err;
        OwnedRef holdUsable{usable};
        if (VYStatus err = FWPixelBufferPoolCreate(nullptr, nullptr, usable, &g->argbPool)) return err;
    }
    return kErrNone;
}

// A 32-bit ARGB pixel buffer drawn at its own size: the flipped quad puts its top row at the drawable's
// row 0, texel for pixel, so uploading its rows in order into the drawable gives the same pixels.
bool DrawsOneToOne(FWImageBufferRef source, SInt32 w, SInt32 h) {
    // The row test is there because OpenGL counts the source's row length in pixels: 128 bytes are
    // 32 pixels, but 130 bytes can't be expressed, and such a buffer takes the textured quad
    // instead.
    return FWBufferIsPixelBuffer(source) && !FWPixelBufferIsPlanar(source) &&
           FWPixelBufferGetPixelFormatType(source) == k32ARGBPixelFormat &&
           FWPixelBufferGetWidth(source) == static_cast<size_t>(w) &&
           FWPixelBufferGetHeight(source) == static_cast<size_t>(h) &&
           FWPixelBufferGetBytesPerRow(source) % 4 == 0;
}

VYStatus UploadIntoDrawable(FWPixelBufferRef source, FWOpenGLBufferRef drawable) {
    GLenum target = 0;
    const GLuint name = FWOpenGLBufferGetTexture(drawable, &target);
    if (name == 0) return kErrMemFull;
    if (VYStatus err = FWPixelBufferLockBaseAddress(source, kFWPixelBufferLock_ReadOnly)) return err;
    // The binding is put back at the end, since the rest of the drawing shares this context's
    // state.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &previous);
    glBindTexture(target, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Given in pixels, not bytes: a 30-pixel-wide image with 128-byte rows has a row length of 32.
    // DrawsOneToOne has already checked that the division is exact.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(FWPixelBufferGetBytesPerRow(source) / 4));
    glTexSubImage2D(target, 0, 0, 0, static_cast<GLsizei>(FWPixelBufferGetWidth(source)),
                    static_cast<GLsizei>(FWPixelBufferGetHeight(source)), GL_BGRA, kARGBWordType,
                    FWPixelBufferGetBaseAddress(source));
    // Back to the default, where rows are as long as the upload is wide; a value left here would
    // skew later uploads in this context.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(target, static_cast<GLuint>(previous));
    FWPixelBufferUnlockBaseAddress(source, kFWPixelBufferLock_ReadOnly);
    return kErrNone;
}

// An OpenGL buffer read at its own size: its texture's rows (bottom row first) read straight into the
// new buffer and turned upright, the same pixels a one-to-one draw would give without drawing them.
VYStatus ReadOpenGLBuffer(FWOpenGLBufferRef source, FWPixelBufferRef result) {
    GLenum target = 0;
    const GLuint name = FWOpenGLBufferGetTexture(source, &target);
    if (name == 0) return kErrMemFull;
    GLint previousRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    GLuint framebuffer = 0;
    // A throw-away framebuffer lets glReadPixels read the texture directly. The earlier read
    // binding is restored before it is deleted.
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, name, 0);
    const auto w = static_cast<GLsizei>(FWPixelBufferGetWidth(result));
    const auto h = static_cast<GLsizei>(FWPixelBufferGetHeight(result));
    const size_t row = FWPixelBufferGetBytesPerRow(result);
    FWPixelBufferLockBaseAddress(result, 0);
    auto* base = static_cast<UInt8*>(FWPixelBufferGetBaseAddress(result));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(row / 4));
    // The renderer turns the rows upright as it reads them where it can; else they are swapped here.
    static const bool inverted = PacksInverted();
    // Inversion and row length are context state, so both are put back straight after the read.
    // Draw's own glReadPixels counts on rows arriving bottom first.
    if (inverted) glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    glReadPixels(0, 0, w, h, GL_BGRA, kARGBWordType, base);
    if (inverted) glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (!inverted) {
        std::vector<UInt8> swap(static_cast<size_t>(w) * 4);
        // Swaps from the outside in, w * 4 bytes a row, leaving row padding alone. With h = 5,
        // rows 0 and 4 and then 1 and 3 change places and row 2 stays; with h = 1 the loop doesn't
        // run.
        for (GLsizei y = 0; y < h / 2; ++y) {
            UInt8* top = base + static_cast<size_t>(y) * row;
            UInt8* bottom = base + static_cast<size_t>(h - 1 - y) * row;
            std::memcpy(swap.data(), top, swap.size());
            std::memcpy(top, bottom, swap.size());
            std::memcpy(bottom, swap.data(), swap.size());
        }
    }
    FWPixelBufferUnlockBaseAddress(result, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    glDeleteFramebuffers(1, &framebuffer);
    return glGetError() == GL_NO_ERROR ? kErrNone : kErrMemFull;
}

// Step 7: draws the source (or the background) through OpenGL into a new ARGB buffer, upright.
VYStatus Draw(PixelBufferVCGlobals* g, FWImageBufferRef source, FWPixelBufferRef* out) {
    // This test has to precede SetUpOpenGL, which looks only for null pointers: after a failed
    // cache creation it would find a context and report success without a cache.
    if (g->setupStatus != kErrNone) return g->setupStatus;
    if (VYStatus err = SetUpOpenGL(g)) return err;
    SInt32 w = kBackgroundSide, h = kBackgroundSide;
    // A requested size wins, then the source's encoded size rounded to whole pixels, then the
    // fixed side for a background. A 1440 by 1080 source with 720 by 480 requested is scaled to
    // 720 by 480.
    if (g->requestedWidth != 0 && g->requestedHeight != 0) {
        w = g->requestedWidth;
        h = g->requestedHeight;
    } else if (source != nullptr) {
        const FWSize size = FWImageBufferGetEncodedSize(source);
        w = static_cast<SInt32>(std::lround(size.width));
        h = static_cast<SInt32>(std::lround(size.height));
    }
    if (w <= 0 || h <= 0) return kErrParam;
    const bool resized = w != g->lastWidth || h != g->lastHeight;
    if (resized) ReleaseDrawingPools(g);
    if (VYStatus err = MakePools(g, w, h)) return err;

    ZGLContextScope scope(g->glContext);
    if (!scope.ok()) return kErrNeededObjectMissing;
    // The direct read can't scale, so it is taken only when the encoded size equals the output
    // size; an OpenGL buffer of another size goes on to the textured quad.
    if (source != nullptr && FWBufferIsOpenGLBuffer(source) &&
        FWImageBufferGetEncodedSize(source).width == w && FWImageBufferGetEncodedSize(source).height == h) {
        OwnedBuffer result;
        if (VYStatus err = FWPixelBufferPoolCreatePixelBuffer(nullptr, g->argbPool, &result.ref)) return err;
        // ReadOpenGLBuffer reports a pending error as a failed read, so errors left by earlier
        // calls are cleared first.
        while (glGetError() != GL_NO_ERROR) {
        }
        if (VYStatus err = ReadOpenGLBuffer(source, result.ref)) return err;
        FWBufferPropagateAttachments(source, result.ref);
        g->lastWidth = w;
        g->lastHeight = h;
        *out = result.ref;
        // Ownership passes to *out; without this the holder would release the buffer that is being
        // returned.
        result.ref = nullptr;
        return kErrNone;
    }
    OwnedBuffer glBuffer;
    if (VYStatus err = FWOpenGLBufferPoolCreateOpenGLBuffer(nullptr, g->glBufferPool, &glBuffer.ref))
        return err;
    if (VYStatus err = FWOpenGLBufferAttach(glBuffer.ref, g->glContext, 0, 0, 0)) return err;
    if (resized) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one pixel, with y = 0 at the drawable's bottom row, which is the row
        // glReadPixels returns first.
        glOrtho(0, w, 0, h, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    OwnedBuffer texture;
    if (source != nullptr && DrawsOneToOne(source, w, h)) {
        // The quad would copy each texel to its pixel: the rows go straight into the drawable instead.
        if (VYStatus err = UploadIntoDrawable(source, glBuffer.ref)) return err;
    } else if (source != nullptr) {
        if (VYStatus err = FWOpenGLTextureCacheCreateTextureFromImage(nullptr, g->textureCache, source,
                                                                      nullptr, &texture.ref))
            return err;
        const GLenum target = FWOpenGLTextureGetTarget(texture.ref);
        // Just one texture target is kept enabled. Fixed-function texturing ranks the enabled
        // targets, so a rectangle target left on would win over a later 2D texture. A lastTarget
        // of 0 stands for none enabled yet.
        if (target != g->lastTarget) {
            if (g->lastTarget != 0) glDisable(g->lastTarget);
            glEnable(target);
            g->lastTarget = target;
        }
        glBindTexture(target, FWOpenGLTextureGetName(texture.ref));
        // Drawn one to one, the texels are taken as they are; scaled, they are filtered.
        const FWSize size = FWImageBufferGetEncodedSize(texture.ref);
        const GLint filter = size.width == w && size.height == h ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        GLfloat ll[2], lr[2], ur[2], ul[2];
        FWOpenGLTextureGetCleanTexCoords(texture.ref, ll, lr, ur, ul);
        // The quad is drawn upside down: the image's lower corners go to y = h and its upper ones
        // to y = 0. glReadPixels delivers y = 0 first, so the image's top row lands in the
        // buffer's first row and no row swap is needed.
        glBegin(GL_QUADS);
        glTexCoord2fv(ll);
        glVertex3f(0, static_cast<GLfloat>(h), 0);
        glTexCoord2fv(lr);
        glVertex3f(static_cast<GLfloat>(w), static_cast<GLfloat>(h), 0);
        glTexCoord2fv(ur);
        glVertex3f(static_cast<GLfloat>(w), 0, 0);
        glTexCoord2fv(ul);
        glVertex3f(0, 0, 0);
        glEnd();
    } else {
        // Reached without a source, for an empty pull with pass-through turned off; the clear
        // takes the place of the quad.
        glClearColor(g->backgroundRed, g->backgroundGreen, g->backgroundBlue, g->backgroundAlpha);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    OwnedBuffer result;
    if (VYStatus err = FWPixelBufferPoolCreatePixelBuffer(nullptr, g->argbPool, &result.ref)) return err;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(FWPixelBufferGetBytesPerRow(result.ref) / 4));
    FWPixelBufferLockBaseAddress(result.ref, 0);
    glReadPixels(0, 0, static_cast<GLsizei>(FWPixelBufferGetWidth(result.ref)),
                 static_cast<GLsizei>(FWPixelBufferGetHeight(result.ref)), GL_BGRA, kARGBWordType,
                 FWPixelBufferGetBaseAddress(result.ref));
    FWPixelBufferUnlockBaseAddress(result.ref, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Fetched before the clean-up and tested after it, so that an error in drawing or reading
    // still leaves the texture unbound and released.
    const GLenum glError = glGetError();
    // The texture is unbound and released before the flush, so that the cache no longer finds it
    // in use by this draw. The null assignment keeps the holder from releasing it a second time.
    if (texture.ref != nullptr) glBindTexture(g->lastTarget, 0);
    FWBufferRelease(texture.ref);
    texture.ref = nullptr;
    FWOpenGLTextureCacheFlush(g->textureCache, 0);
    if (glError != GL_NO_ERROR) return kErrMemFull;
    if (source != nullptr) FWBufferPropagateAttachments(source, result.ref);
    g->lastWidth = w;
    g->lastHeight = h;
    *out = result.ref;
    result.ref = nullptr;
    return kErrNone;
}

// Step 8: the candidate in the attributes' form.
VYStatus FinalForm(PixelBufferVCGlobals* g, FWPixelBufferRef candidate, FWPixelBufferRef* out) {
    // Without attributes every candidate is acceptable, and a matching one is shared, not copied.
    // The extra reference is for the caller; the candidate's holder still drops its own.
    if (g->pixelBufferAttributes == nullptr ||
        FWPixelBufferIsCompatibleWithAttributes(candidate, g->pixelBufferAttributes)) {
        *out = FWBufferRetain(candidate);
        return kErrNone;
    }
    const auto w = static_cast<SInt32>(FWPixelBufferGetWidth(candidate));
    const auto h = static_cast<SInt32>(FWPixelBufferGetHeight(candidate));
    // The pool makes buffers of one size, so a new candidate size discards it. The recorded size
    // isn't updated yet, because the helper check below compares with it too.
    if (w != g->conversionWidth || h != g->conversionHeight) {
        FWPixelBufferPoolRelease(g->conversionPool);
        g->conversionPool = nullptr;
    }
    if (g->conversionPool == nullptr) {
        BKDictionaryRef usable = nullptr;
        if (VYStatus err = ICMCreateUsablePixelBufferAttributes(nullptr, w, h, g->pixelBufferAttributes, nullptr,
                                                             &usable))
            return err;
        OwnedRef hold{usable};
        if (VYStatus err = FWPixelBufferPoolCreate(nullptr, nullptr, usable, &g->conversionPool)) return err;
    }
    OwnedBuffer converted;
    if (VYStatus err = FWPixelBufferPoolCreatePixelBuffer(nullptr, g->conversionPool, &converted.ref))
        return err;
    // The host's helper converts one pair of formats at one size ('deco': through a decompression
    // sequence); it is made again when either changes.
    (void)kDecompressConversion;
    // Both formats are read from the buffers themselves, not from the attributes, so the helper is
    // made for the pair that is really in use.
    const OSType from = FWPixelBufferGetPixelFormatType(candidate);
    const OSType to = FWPixelBufferGetPixelFormatType(converted.ref);
    if (g->conversionHelper != nullptr && (from != g->helperSource || to != g->helperDestination ||
                                           w != g->conversionWidth || h != g->conversionHeight)) {
        ICMDisposePixelConversionHelper(g->conversionHelper);
        g->conversionHelper = nullptr;
    }
    if (g->conversionHelper == nullptr) {
        if (VYStatus err = ICMCreatePixelConversionHelper(from, to, w, h, &g->conversionHelper)) return err;
        g->helperSource = from;
        g->helperDestination = to;
    }
    if (VYStatus err =
            ICMCopyFromPixelBufferToPixelBufferWithHelper(g->conversionHelper, candidate, converted.ref))
        return err;
    // The converted image is the same frame: it keeps the candidate's movie time and other attachments.
    FWBufferPropagateAttachments(candidate, converted.ref);
    // Recorded only after the copy. Set when the pool is replaced, the new size would pass the
    // helper's comparison and keep a helper made for the old one.
    g->conversionWidth = w;
    g->conversionHeight = h;
    *out = converted.ref;
    converted.ref = nullptr;
    return kErrNone;
}

}  // namespace

VYStatus VYVCSetOptionsAsAttributes(ComponentInstance target, BKDictionaryRef options) {
    if (options == nullptr) return kErrNone;
    const BKIndex n = BKDictionaryGetCount(options);
    std::vector<BKTypeRef> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
    BKDictionaryGetKeysAndValues(options, keys.data(), values.data());
    for (BKIndex i = 0; i < n; ++i) {
        // Keys that aren't strings are passed over without an error. Entries set before a failing
        // one stay set.
        if (!IsString(keys[i])) continue;
        if (VYStatus err = VYVCSetAttribute(target, static_cast<BKStringRef>(keys[i]), values[i])) return err;
    }
    return kErrNone;
}

// Finds the number by trying each number's name, so VYVCRenderPathName is the one place where the
// pairs are listed. Null and non-strings give -1, which the callers take as leaving the path
// alone. A fourth path would need a higher loop limit as well as a case there.
int VYVCRenderPathForName(BKTypeRef name) {
    if (!IsString(name)) return -1;
    for (int path = 0; path < 3; ++path)
        if (BKEqual(name, VYVCRenderPathName(path))) return path;
    return -1;
}

BKStringRef VYVCRenderPathName(int path) {
    switch (path) {
        case kVYRenderPathForceAccelerated:
            return kVYVisualContextRenderPath_ForceAccelerated;
        case kVYRenderPathForceConsistency:
            return kVYVisualContextRenderPath_ForceConsistency;
        case kVYRenderPathPreferAccelerated:
            return kVYVisualContextRenderPath_PreferAccelerated;
        default:
            return nullptr;
    }
}

VYStatus PixelBufferVC_Open(PixelBufferVCGlobals*, ComponentInstance self) {
    PixelBufferVCGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    return OpenBaseComponent(self, kVYVisualContextComponentType, kVYBaseVisualContextKind, &g->base);
}

VYStatus PixelBufferVC_Close(PixelBufferVCGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    ReleaseDrawingPools(g);
    // The texture cache was made on the context and the pixel format, so it goes before them. An
    // instance that never drew has no context, hence the test.
    FWOpenGLTextureCacheRelease(g->textureCache);
    if (g->glContext != nullptr) ZGLDestroyContext(g->glContext);
    ZGLReleasePixelFormat(g->pixelFormat);
    FWPixelBufferPoolRelease(g->conversionPool);
    if (g->conversionHelper != nullptr) ICMDisposePixelConversionHelper(g->conversionHelper);
    if (g->pixelBufferAttributes != nullptr) BKRelease(g->pixelBufferAttributes);
    CloseComponent(g->base);
    // The globals go last, since the releases above read their fields.
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus PixelBufferVC_Version(PixelBufferVCGlobals*) {
    return kPixelBufferVisualContextVersion;
}

VYStatus PixelBufferVC_Target(PixelBufferVCGlobals* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->base, &g->target, target);
}

VYStatus PixelBufferVC_Initialize(PixelBufferVCGlobals* g, VYVisualContextRef context) {
    if (VYStatus err = VYVCInitialize(g->base, context)) return err;
    g->visualContext = context;
    VYVisualGraphRef graph = nullptr;
    if (VYStatus err = VYVisualGraphCreate(&graph)) return err;
    const VYStatus err = VYVCSetVisualGraph(g->base, graph);
    VYVisualGraphRelease(graph);
    return err;
}

VYStatus PixelBufferVC_CopyDescription(PixelBufferVCGlobals* g, BKStringRef* description) {
    if (description == nullptr) return kErrParam;
    char text[64];
    std::snprintf(text, sizeof text, "PixelBuffer Visual Context 0x%p", static_cast<void*>(g->visualContext));
    *description = BKStringCreateWithCString(kBKAllocatorDefault, text, kBKStringEncodingASCII);
    return *description != nullptr ? kErrNone : kErrMemFull;
}

VYStatus PixelBufferVC_CopyPixelBufferOptions(PixelBufferVCGlobals* g, BKAllocatorRef allocator,
                                                     BKDictionaryRef* options) {
    if (options == nullptr) return kErrParam;
    *options = nullptr;
    // Having no attributes is a success with *options null, so callers need to test the pointer as
    // well as the status.
    if (g->pixelBufferAttributes == nullptr) return kErrNone;
    *options = BKDictionaryCreateMutableCopy(allocator, 0, g->pixelBufferAttributes);
    return *options != nullptr ? kErrNone : kErrVisualContextOptionsCopy;
}

VYStatus PixelBufferVC_GetExpectedReadAhead(PixelBufferVCGlobals* g, float* readAhead) {
    if (readAhead != nullptr) *readAhead = g->expectedReadAhead;
    return kErrNone;
}

// There is nothing left to do here: Draw flushes the texture cache itself after reading the pixels
// back.
VYStatus PixelBufferVC_Task(PixelBufferVCGlobals*) {
    return kErrNone;
}

VYStatus PixelBufferVC_InitializePixelBufferContext(PixelBufferVCGlobals* g, BKDictionaryRef options) {
    g->expectedReadAhead = 1.0f / 15.0f;
    // The options become attributes first. The settings below are then read back from the target,
    // so attributes set before this call count as well.
    if (VYStatus err = VYVCSetOptionsAsAttributes(g->target, options)) return err;

    char name[33] = {};
    // A valid path from the debug key wins and is published as the attribute. Without the key the
    // attribute is read; an unknown or missing name gives -1 and g->renderPath stays as it was.
    if (VYDebugKeysGetString(nullptr, "RenderPath", "Auto", name, sizeof name)) {
        OwnedRef key{BKStringCreateWithCString(nullptr, name, kBKStringEncodingUTF8)};
        const int path = VYVCRenderPathForName(key.ref);
        if (path >= 0) {
            g->renderPath = path;
            VYVCSetAttribute(g->target, kVYVisualContextRenderPathKey, VYVCRenderPathName(path));
        }
    } else {
        BKTypeRef value = nullptr;
        VYVCGetAttribute(g->target, kVYVisualContextRenderPathKey, &value);
        const int path = VYVCRenderPathForName(value);
        if (path >= 0) g->renderPath = path;
    }

    // On unless the debug key turns it off. When off, even plain pixel buffers go through Draw,
    // and backgrounds are cleared with OpenGL.
    g->passThroughAllowed = VYDebugKeysGetBoolean(nullptr, "PixelBufferContextPassThrough", true);

    SInt32 version = 0;
    // The keep-awake attribute is looked at only when the version can't be had or is no higher
    // than 0x103F.
    if (Gestalt(FourCC("sysv"), &version) != kErrNone || version <= 0x103F) {
        BKTypeRef value = nullptr;
        VYVCGetAttribute(g->target, kVYVisualContextKeepAwakeKey, &value);
        if (IsTrue(value)) {
            g->keepAwake = true;
            // This is 30 seconds in host clock ticks: at 1,000,000,000 ticks a second it comes to
            // 30,000,000,000, which needs the 64-bit fields. A next time of 0 makes the first pull
            // signal at once.
            g->keepAwakeInterval = static_cast<UInt64>(VYGetHostClockFrequency() * 30.0);
            g->nextKeepAwakeTime = 0;
        }
    }

    BKTypeRef attrs = nullptr;
    if (VYStatus err = VYVCGetAttribute(g->target, kVYVisualContextPixelBufferAttributesKey, &attrs))
        return err;
    // Drops what an earlier call kept, so that a second initialisation neither leaks the
    // dictionary nor keeps the old size.
    if (g->pixelBufferAttributes != nullptr) BKRelease(g->pixelBufferAttributes);
    g->pixelBufferAttributes = nullptr;
    g->requestedWidth = g->requestedHeight = 0;
    if (IsDictionary(attrs)) {
        g->pixelBufferAttributes = static_cast<BKDictionaryRef>(BKRetain(attrs));
        SInt32 w = 0, h = 0;
        const bool haveW = ExactInt(g->pixelBufferAttributes, kFWPixelBufferWidthKey, &w);
        const bool haveH = ExactInt(g->pixelBufferAttributes, kFWPixelBufferHeightKey, &h);
        // Width and height must come together and be positive: 720 alone or 720 by 0 gives
        // kErrParam, and so does 720.5 by 480, since ExactInt treats 720.5 as absent. With
        // neither, both fields stay 0. Draw and MakeBackground take 0 to mean that no size was
        // requested.
        if ((haveH && !haveW) || (haveW && w <= 0) || (haveW && !haveH) || (haveH && h <= 0))
            return kErrParam;
        if (haveW) {
            g->requestedWidth = w;
            g->requestedHeight = h;
        }
    }

    BKTypeRef flag = nullptr;
    VYVCGetAttribute(g->target, kVYVisualContextReturnBackgroundForEmptyImagesKey, &flag);
    g->returnBackground = IsTrue(flag);
    // The colour matters only when backgrounds are returned. Components missing from its
    // dictionary keep their present values.
    if (g->returnBackground) {
        BKTypeRef color = nullptr;
        if (VYStatus err = VYVCGetAttribute(g->target, kVYVisualContextBackgroundColorKey, &color))
            return err;
        if (IsDictionary(color)) {
            auto dict = static_cast<BKDictionaryRef>(color);
            ReadComponent(dict, kVYVisualContextBackgroundColor_RedKey, &g->backgroundRed);
            ReadComponent(dict, kVYVisualContextBackgroundColor_GreenKey, &g->backgroundGreen);
            ReadComponent(dict, kVYVisualContextBackgroundColor_BlueKey, &g->backgroundBlue);
            ReadComponent(dict, kVYVisualContextBackgroundColor_AlphaKey, &g->backgroundAlpha);
        }
    }
    return kErrNone;
}

VYStatus PixelBufferVC_CopyImageForTime(PixelBufferVCGlobals* g, BKAllocatorRef allocator,
                                               const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image) {
    if (image == nullptr) return kErrParam;
    *image = nullptr;
    // Signals activity at most once per interval and only from within a pull, so the signals stop
    // when the client stops asking for images.
    if (g->keepAwake) {
        const UInt64 now = VYGetCurrentHostTime();
        if (now >= g->nextKeepAwakeTime) {
            UpdateSystemActivity(kUserActivity);
            g->nextKeepAwakeTime = now + g->keepAwakeInterval;
        }
    }
    // Declared before the two buffers: destructors run in reverse order, so source and candidate
    // are released while the mutex is still held.
    GraphHold hold(g->target);
    OwnedBuffer source;
    // Asks the base, not the target: with no outer component the target is this instance, and the
    // call would come straight back here.
    if (VYStatus err = VYVCCopyImageForTime(g->base, allocator, timeStamp, &source.ref)) return err;

    OwnedBuffer candidate;
    VYStatus status = kErrNone;
    if (source.ref == nullptr) {
        // An empty pull is a success with no image, unless backgrounds were asked for.
        if (!g->returnBackground) return kErrNone;
        status = g->passThroughAllowed ? MakeBackground(g, &candidate.ref) : Draw(g, nullptr, &candidate.ref);
    } else if (FWBufferIsPixelBuffer(source.ref) && g->passThroughAllowed) {
        candidate.ref = FWBufferRetain(source.ref);
    } else {
        status = Draw(g, source.ref, &candidate.ref);
    }
    if (status != kErrNone) return status;
    FWPixelBufferRef result = nullptr;
    // Backgrounds and passed-through buffers come this way too, so being allowed to skip Draw
    // doesn't exempt a buffer from the attributes. *image is set only once this has succeeded.
    status = FinalForm(g, candidate.ref, &result);
    if (status != kErrNone) {
        FWBufferRelease(result);
        return status;
    }
    *image = result;
    return kErrNone;
}
