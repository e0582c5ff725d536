// What the one-input visual units' routines share: their property calls (the unit's own table first, the
// base unit's answer for anything else), the dirty flag and the display mask read from the output, the
// pixel format by render path, the input context's callbacks cleared, and the pools of RGBA OpenGL
// buffers they draw into. A unit's globals carry `self`, `target`, `base`, `listeners` and, for the
// routines that use them, `announced`, `dirty`, `displayMask`, `appliedDisplayMask`, `virtualScreen`,
// `pixelFormat` and `glContext`; and the upload of rows worked in memory into an output buffer.
#pragma once

#include <algorithm>
#include <bit>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/colour/colour_space.h"
#include "host/components/component_properties.h"
#include "host/pixelbuffer/texture_cache.h"
#include "host/visual/filters/image_filters.h"
#include "render/visual/base_unit.h"
#include "render/visual/pixel_buffer_context.h"
#include "render/visual/platform_probes.h"
#include "render/visual/property_helper.h"
#include "render/visual/unit_scopes.h"
#include "render/visual/visual_components.h"

namespace unit_routines {

// The software renderer's identifier, asked for on the consistent render path.
inline constexpr GLint kSoftwareRendererID = 0x20400;

// A unit's own properties.
struct PropertyTable {
    const VYComponentPropertyHelperEntry* entries;
    UInt32 count;
};

template <typename Globals>
VYStatus GetPropertyInfo(Globals* g, const PropertyTable& t, ComponentPropertyClass propClass,
                                ComponentPropertyID propID, ComponentValueType* outType, ByteCount* outSize,
                                UInt32* outFlags) {
    const VYStatus st =
        VYComponentPropertyHelperGetInfo(t.entries, t.count, propClass, propID, outType, outSize, outFlags);
    if (st != kErrPropertyNotSupported) return st;
    return VYUnitPropertyFromBase(
        VYGetComponentPropertyInfo(g->base, propClass, propID, outType, outSize, outFlags));
}

// The values are read under the processing mutex, which their writers hold.
template <typename Globals>
VYStatus GetProperty(Globals* g, const PropertyTable& t, ComponentPropertyClass propClass,
                            ComponentPropertyID propID, ByteCount bufferSize, void* buffer,
                            ByteCount* outSizeUsed) {
    VYStatus st;
    {
        visual_scopes::Processing hold(g);
        st = VYComponentPropertyHelperGetProperty(g, t.entries, t.count, propClass, propID, bufferSize,
                                                  buffer, outSizeUsed);
    }
    if (st != kErrPropertyNotSupported) return st;
    return VYUnitPropertyFromBase(
        VYGetComponentProperty(g->base, propClass, propID, bufferSize, buffer, outSizeUsed));
}

template <typename Globals>
VYStatus SetProperty(Globals* g, const PropertyTable& t, ComponentPropertyClass propClass,
                            ComponentPropertyID propID, ByteCount size, const void* value) {
    const VYStatus st = VYComponentPropertyHelperSetProperty(g, g->listeners, g->self, t.entries, t.count,
                                                             propClass, propID, size, value);
    if (st != kErrPropertyNotSupported) return st;
    return VYUnitPropertyFromBase(VYSetComponentProperty(g->base, propClass, propID, size, value));
}

template <typename Globals>
VYStatus AddPropertyListener(Globals* g, const PropertyTable& t, ComponentPropertyClass propClass,
                                    ComponentPropertyID propID, ComponentPropertyListenerProc proc,
                                    void* refcon) {
    VYStatus st;
    {
        visual_scopes::Configuring hold(g);
        st = VYComponentPropertyHelperAddListener(t.entries, t.count, &g->listeners, propClass, propID, proc,
                                                  refcon);
    }
    if (st != kErrPropertyNotSupported) return st;
    return VYUnitPropertyFromBase(VYAddComponentPropertyListener(g->base, propClass, propID, proc, refcon));
}

template <typename Globals>
VYStatus RemovePropertyListener(Globals* g, const PropertyTable& t, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ComponentPropertyListenerProc proc,
                                       void* refcon) {
    VYStatus st;
    {
        visual_scopes::Configuring hold(g);
        st = VYComponentPropertyHelperRemoveListener(t.entries, t.count, &g->listeners, propClass, propID,
                                                     proc, refcon);
    }
    if (st != kErrPropertyNotSupported) return st;
    return VYUnitPropertyFromBase(
        VYRemoveComponentPropertyListener(g->base, propClass, propID, proc, refcon));
}

// Marks the unit dirty once it has announced an image, and tells the output a new one is available.
template <typename Globals>
void SetDirty(Globals* g) {
    if (g->announced && !g->dirty) {
        g->dirty = true;
        VYVUNewImageAvailable(g->target, nullptr);
    }
}

inline BKNumberRef NewInt(SInt32 v) {
    return BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
}

// A filter context on the unit's OpenGL context from `working` into `output` (the null colour space for
// either when not given), on the software renderer when the unit asks; a colour-matched one (`matched`)
// through a 32-point cube, parametric when the unit asks.
template <typename Globals>
VYStatus MakeFilterContext(Globals* g, BKTypeRef working, BKTypeRef output, bool matched, PMContextRef* out) {
    BKMutableDictionaryRef options = BKDictionaryCreateMutable(nullptr, 0);
    if (options == nullptr) return kErrMemFull;
    visual_scopes::OwnedRef hold(options);
    BKDictionarySetValue(options, kPMContextWorkingColorSpace,
                         working != nullptr ? working : PMNullColorSpace());
    BKDictionarySetValue(options, kPMContextOutputColorSpace,
                         output != nullptr ? output : PMNullColorSpace());
    BKDictionarySetValue(options, kPMContextUseSoftwareRenderer,
                         g->softwareRenderer ? kBKBooleanTrue : kBKBooleanFalse);
    if (matched) {
        BKDictionarySetValue(options, kPMContextParametricColorMatching,
                             g->parametricColorMatching ? kBKBooleanTrue : kBKBooleanFalse);
        visual_scopes::OwnedRef size(NewInt(32));
        BKDictionarySetValue(options, kPMContextColorCubeSize, size.ref);
    }
    return PMContextCreate(g->glContext, options, out);
}

// A number's value as a 32-bit integer; 0 for anything else.
inline SInt32 IntegerOf(BKTypeRef v) {
    SInt32 n = 0;
    if (v != nullptr && BKGetTypeID(v) == BKNumberGetTypeID())
        BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt32Type, &n);
    return n;
}

// The output's OpenGL display mask, into g->displayMask.
template <typename Globals>
VYStatus ReadDisplayMask(Globals* g) {
    BKTypeRef mask = nullptr;
    const VYStatus st = VYVUGetAttribute(g->target, kVYVisualContextOpenGLDisplayMaskKey, &mask);
    g->displayMask = IntegerOf(mask);
    return st;
}

// The output's render path, into g->renderPath when the output names one (and then true).
template <typename Globals>
bool ReadRenderPath(Globals* g) {
    VYVisualContextRef output = nullptr;
    if (VYVUGetOutputVisualContext(g->target, &output) != kErrNone || output == nullptr) return false;
    BKTypeRef name = nullptr;
    VYVisualContextGetAttribute(output, kVYVisualContextRenderPathKey, &name);
    const int path = VYVCRenderPathForName(name);
    if (path < 0) return false;
    g->renderPath = path;
    return true;
}

// Moves the unit's OpenGL context to the virtual screen of a display mask that changed since it was
// last applied.
template <typename Globals>
VYStatus ApplyDisplayMask(Globals* g) {
    if (g->displayMask == g->appliedDisplayMask) return kErrNone;
    g->virtualScreen = VUDisplayMask2VirtualScreen(g->pixelFormat, static_cast<UInt32>(g->displayMask));
    ZGLClearDrawable(g->glContext);
    if (ZGLError err = ZGLSetVirtualScreen(g->glContext, g->virtualScreen)) return err;
    g->appliedDisplayMask = g->displayMask;
    return kErrNone;
}

// The pixel format attributes, ended by 0, of a unit's private context on a render path: accelerated when
// forced, the software renderer for consistency, a remote buffer without a window server.
inline std::vector<ZGLPixelFormatAttribute> PixelFormatAttributes(SInt32 renderPath) {
    std::vector<ZGLPixelFormatAttribute> attrs = {kZGLPFAColorSize, 24, kZGLPFAAlphaSize, 8};
    if (renderPath == kVYRenderPathForceAccelerated) {
        attrs.push_back(kZGLPFAAccelerated);
    } else if (renderPath == kVYRenderPathForceConsistency) {
        attrs.insert(attrs.end(), {kZGLPFARendererID, kSoftwareRendererID});
    }
    if (!VUIsWindowServerAvailable()) attrs.push_back(kZGLPFARemotePBuffer);
    attrs.push_back(0);
    return attrs;
}

// The unit's pixel format by its render path and its OpenGL context, each made once, and the context's
// texture cache for the units that keep one.
template <typename Globals>
VYStatus MakeOpenGL(Globals* g) {
    if (g->pixelFormat == nullptr) {
        const std::vector<ZGLPixelFormatAttribute> attrs = PixelFormatAttributes(g->renderPath);
        GLint screens = 0;
        if (ZGLError err = ZGLChoosePixelFormat(attrs.data(), &g->pixelFormat, &screens)) return err;
    }
    if (g->glContext == nullptr) {
        if (ZGLError err = ZGLCreateContext(g->pixelFormat, nullptr, &g->glContext)) return err;
    }
    if constexpr (requires { g->textureCache; }) {
        if (g->textureCache == nullptr) {
            if (VYStatus err = FWOpenGLTextureCacheCreate(nullptr, nullptr, g->glContext, g->pixelFormat,
                                                          nullptr, &g->textureCache))
                return err;
        }
    }
    return kErrNone;
}

// Puts `value` (retained) in the slot in place of what it held (released); either may be null.
inline void SetRetained(BKTypeRef* slot, BKTypeRef value) {
    if (value != nullptr) BKRetain(value);
    if (*slot != nullptr) BKRelease(*slot);
    *slot = value;
}

// Whether the frame's colour space and the output's have equal profile descriptions, compared once for
// as long as the pair stays the same (g->comparedFrameSpace, comparedOutputSpace, comparedDescriptionsEqual).
template <typename Globals>
bool DescriptionsEqual(Globals* g, BKTypeRef frameSpace, BKTypeRef outputSpace) {
    if (g->comparedFrameSpace != nullptr && g->comparedOutputSpace != nullptr &&
        BKEqual(g->comparedFrameSpace, frameSpace) && BKEqual(g->comparedOutputSpace, outputSpace))
        return g->comparedDescriptionsEqual;
    visual_scopes::OwnedRef a(ZGColorSpaceCopyProfileDescription(frameSpace));
    visual_scopes::OwnedRef b(ZGColorSpaceCopyProfileDescription(outputSpace));
    SetRetained(&g->comparedFrameSpace, frameSpace);
    SetRetained(&g->comparedOutputSpace, outputSpace);
    g->comparedDescriptionsEqual = a.ref != nullptr && b.ref != nullptr && BKEqual(a.ref, b.ref);
    return g->comparedDescriptionsEqual;
}

// A pool of w x h RGBA rectangle-texture OpenGL buffers without mipmaps.
inline VYStatus MakeRGBABufferPool(SInt32 w, SInt32 h, FWOpenGLBufferPoolRef* pool) {
    BKMutableDictionaryRef attrs = BKDictionaryCreateMutable(nullptr, 0);
    if (attrs == nullptr) return kErrMemFull;
    visual_scopes::OwnedRef hold(attrs);
    const std::pair<BKStringRef, SInt32> entries[] = {{kFWOpenGLBufferWidth, w},
                                                      {kFWOpenGLBufferHeight, h},
                                                      {kFWOpenGLBufferTarget, GL_TEXTURE_RECTANGLE},
                                                      {kFWOpenGLBufferInternalFormat, GL_RGBA},
                                                      {kFWOpenGLBufferMaximumMipmapLevel, 0}};
    for (const auto& [key, value] : entries) {
        visual_scopes::OwnedRef n(NewInt(value));
        if (n.ref == nullptr || !BKDictionarySetValue(attrs, key, n.ref)) return kErrMemFull;
    }
    return FWOpenGLBufferPoolCreate(nullptr, nullptr, attrs, pool);
}

// The output's texture bound on unit 0 for uploads of packed rows; the binding and unpacking state are put
// back as they were when it goes.
class ARGBUploadScope {
  public:
    static constexpr GLenum kARGBWord =
        std::endian::native == std::endian::little ? GL_UNSIGNED_INT_8_8_8_8 : GL_UNSIGNED_INT_8_8_8_8_REV;
    explicit ARGBUploadScope(FWOpenGLBufferRef output) {
        const GLuint name = FWOpenGLBufferGetTexture(output, &target_);
        if (name == 0) return;
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(target_ == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D,
                      &previous_);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength_);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(target_, name);
        bound_ = true;
    }
    ~ARGBUploadScope() {
        if (!bound_) return;
        glBindTexture(target_, static_cast<GLuint>(previous_));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
    }
    ARGBUploadScope(const ARGBUploadScope&) = delete;
    ARGBUploadScope& operator=(const ARGBUploadScope&) = delete;
    bool bound() const { return bound_; }
    // count rows of w pixels from texture row `first` (the bottom row is row 0).
    void Upload(size_t first, size_t w, size_t count, const void* rows) const {
        glTexSubImage2D(target_, 0, 0, GLint(first), GLsizei(w), GLsizei(count), GL_BGRA, kARGBWord, rows);
    }

  private:
    GLenum target_ = 0;
    GLint previous_ = 0, rowLength_ = 0, alignment_ = 0;
    bool bound_ = false;
};

// w x h ARGB rows into the output's texture, made band by band: fill(first, count, rows) writes `count`
// rows of w pixels (no padding) from texture row `first` (the bottom row is row 0) into `rows`, and each
// band is uploaded while it is still in the processor's cache. The unit's OpenGL context must be current;
// the texture binding and unpacking state are left as they were. *band is the caller's scratch.
template <typename Fill>
VYStatus UploadARGBBands(FWOpenGLBufferRef output, size_t w, size_t h, std::vector<UInt8>* band, Fill fill) {
    {
        const ARGBUploadScope scope(output);
        if (!scope.bound()) return kErrMemFull;
        if (w == 0 || h == 0) return kErrNone;
        constexpr size_t kBandBytes = 256 * 1024;
        const size_t bandRows = std::clamp<size_t>(kBandBytes / (w * 4), 1, h);
        band->resize(bandRows * w * 4);
        for (size_t first = 0; first < h; first += bandRows) {
            const size_t count = std::min(bandRows, h - first);
            fill(first, count, band->data());
            scope.Upload(first, w, count, band->data());
        }
    }
    return glGetError() == GL_NO_ERROR ? kErrNone : kErrMemFull;
}

// w x h ARGB rows (bottom row first, no padding) into the output's texture, as UploadARGBBands does.
inline VYStatus UploadARGBRows(FWOpenGLBufferRef output, size_t w, size_t h, const void* rows) {
    {
        const ARGBUploadScope scope(output);
        if (!scope.bound()) return kErrMemFull;
        scope.Upload(0, w, h, rows);
    }
    return glGetError() == GL_NO_ERROR ? kErrNone : kErrMemFull;
}

// Takes the unit's callbacks off its input context.
inline void ClearInputCallbacks(VYVisualContextRef context) {
    VYVisualContextSetGetAttributeCallback(context, nullptr, nullptr);
    VYVisualContextSetImageAvailableCallback(context, nullptr, nullptr);
}

// Takes the unit's callbacks off its input context and releases it; the slot is cleared.
inline void DropInputContext(VYVisualContextRef* slot) {
    if (*slot == nullptr) return;
    ClearInputCallbacks(*slot);
    VYVisualContextRelease(*slot);
    *slot = nullptr;
}

// A new input context, made the base unit's pass-through context. *input is null on failure.
template <typename Globals>
VYStatus MakeInputContext(Globals* g, VYVisualContextRef* input) {
    *input = nullptr;
    VYVisualContextRef made = nullptr;
    if (VYStatus err = VYVisualContextCreateForUnitInput(kVYBaseVisualContextKind, &made)) return err;
    if (VYStatus err = VYVUSetPassThruVisualContext(g->base, made)) {
        DropInputContext(&made);
        return err;
    }
    *input = made;
    return kErrNone;
}

// Whether the input has a new image for the time (not without an input, nor when it cannot say).
inline bool InputHasNewImage(VYVisualContextRef input, const VYVideoTimeStamp* timeStamp) {
    Boolean upstream = false;
    return input != nullptr && VYVisualContextIsNewImageAvailable(input, timeStamp, &upstream) == kErrNone &&
           upstream;
}

}  // namespace unit_routines
