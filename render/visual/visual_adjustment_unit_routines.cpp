// The visual adjustment unit's routines. Pulls run under the graph's processing mutex, which also guards
// the private OpenGL context (current only inside a pull) and everything a property or attribute change
// writes (both take the configuring mutex, the same recursive mutex).
#include <cmath>
#include <cstddef>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/settings/settings.h"
#include "host/visual/filters/color_step.h"
#include "render/visual/base_unit.h"
#include "render/visual/pixel_buffer_context.h"
#include "render/visual/platform_probes.h"
#include "render/visual/property_helper.h"
#include "render/visual/unit_routines.h"
#include "render/visual/unit_scopes.h"
#include "render/visual/visual_adjustment_unit.h"

namespace {

using namespace unit_routines;

// Returned when the unit's state rules the call out: an input context already exists, no output
// context can be had, or the context to release is not the unit's own. Failures inside a pull use
// other codes.
constexpr VYStatus kErrCannotDraw = -9459;
// Stands for a missing image at some point of the chain (the source image or a filter's output),
// and also for a locked frame whose base address or row length cannot be used.
constexpr VYStatus kErrNoFilterImage = -4960;
// Largest distance of the gamma ratio from 1 that still counts as equal. 1.8 / 1.81 is about
// 0.994, so such a frame gets no correction; 2.2 / 1.8 is about 1.22 and does.
constexpr double kGammaTolerance = 0.01;
constexpr double kPi = 3.14159265358979323846;

// Shared by all the rows of the table below. The record must be the globals themselves, since each
// row's offset is taken within that struct. Marking the unit dirty makes the next availability
// question answer true even when the input has no newer frame, so a changed value shows on a still
// picture too.
void DirtyAfterChange(void* record, ComponentPropertyClass, ComponentPropertyID) {
    visualAdjustmentVU_SetDirty(static_cast<VisualAdjustmentVUGlobals*>(record));
}

constexpr UInt32 kReadWrite = kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow |
                              kComponentPropertyFlagWillNotifyListeners;

// Each row ties a class and ID to a value type, a size, the access flags, the field's offset and
// the routine for a change. The size must be that of the field at the offset: 4 bytes for a float,
// 1 for a Boolean. A new property needs a field in the globals and a row here; the property entry
// points further down take the table as it is.
const VYComponentPropertyHelperEntry kVisualAdjustmentVU_ComponentPropertyTable[] = {
    {kVisualAdjustmentPropertyClass, kVisualAdjustmentHue, FourCC("sing"), sizeof(float), kReadWrite,
     offsetof(VisualAdjustmentVUGlobals, hue), DirtyAfterChange},
    {kVisualAdjustmentPropertyClass, kVisualAdjustmentSaturation, FourCC("sing"), sizeof(float), kReadWrite,
     offsetof(VisualAdjustmentVUGlobals, saturation), DirtyAfterChange},
    {kVisualAdjustmentPropertyClass, kVisualAdjustmentBrightness, FourCC("sing"), sizeof(float), kReadWrite,
     offsetof(VisualAdjustmentVUGlobals, brightness), DirtyAfterChange},
    {kVisualAdjustmentPropertyClass, kVisualAdjustmentContrast, FourCC("sing"), sizeof(float), kReadWrite,
     offsetof(VisualAdjustmentVUGlobals, contrast), DirtyAfterChange},
    {kVisualUnitPropertyClass, kVisualUnitPassThroughWhenNeutral, FourCC("bool"), sizeof(Boolean), kReadWrite,
     offsetof(VisualAdjustmentVUGlobals, passThroughWhenNeutral), DirtyAfterChange},
    {kVisualAdjustmentPropertyClass, kVisualAdjustmentUseFilters, FourCC("bool"), sizeof(Boolean), kReadWrite,
     offsetof(VisualAdjustmentVUGlobals, useFilters), DirtyAfterChange},
};
// The count is worked out from the array, 6 rows at present, so adding or removing a row needs no
// change here.
constexpr PropertyTable kProperties = {
    kVisualAdjustmentVU_ComponentPropertyTable,
    sizeof kVisualAdjustmentVU_ComponentPropertyTable / sizeof kVisualAdjustmentVU_ComponentPropertyTable[0]};

using visual_scopes::Configuring;
using visual_scopes::OwnedBuffer;
using visual_scopes::OwnedRef;
using visual_scopes::Processing;

// Owns one image reference for a scope. BuildChain replaces ref in place as stages succeed, so the
// destructor releases whichever image the chain had reached, also on an early return. Copying is
// deleted because two owners would release the same reference twice.
struct OwnedImage {
    PMImageRef ref = nullptr;
    OwnedImage() = default;
    explicit OwnedImage(PMImageRef r) : ref(r) {}
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
    ~OwnedImage() { PMImageRelease(ref); }
};

// Attachments are untyped, so the type is checked before the cast. A false return covers a missing
// attachment, one of another type and a failed conversion; the caller must then not use *out.
bool NumberOf(BKTypeRef v, double* out) {
    if (v == nullptr || BKGetTypeID(v) != BKNumberGetTypeID()) return false;
    return BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberFloat64Type, out);
}

// Step 5 of creating the input: the OpenGL context, the plain filter context, the image options and the
// four filters.
VYStatus BuildFilters(VisualAdjustmentVUGlobals* g) {
    g->softwareRenderer = g->renderPath == kVYRenderPathForceConsistency;
    if (VYStatus err = MakeOpenGL(g)) return err;
    // Built only once: releasing the input context leaves this context, the options and the
    // filters in the record, and a later creation finds them here.
    if (g->plainContext == nullptr) {
        if (VYStatus err = MakeFilterContext(g, nullptr, nullptr, false, &g->plainContext)) return err;
    }
    if (g->imageOptions == nullptr) {
        BKMutableDictionaryRef video = BKDictionaryCreateMutable(nullptr, 0);
        BKMutableDictionaryRef options = BKDictionaryCreateMutable(nullptr, 0);
        // Releases video on each way out, as the options dictionary is what keeps it afterwards.
        // options has no such holder because its reference goes to the globals, so the failure
        // branch releases it by hand.
        OwnedRef holdVideo(video);
        if (video == nullptr || options == nullptr) {
            if (options != nullptr) BKRelease(options);
            return kErrMemFull;
        }
        BKDictionarySetValue(video, kPMImageVideoGeometryCorrection, kBKBooleanFalse);
        BKDictionarySetValue(options, kPMImageAutomaticVideoFilters, video);
        g->imageOptions = options;
    }
    // The two arrays run in parallel: a slot and its filter's name must stand at the same index,
    // and the loop's bound must match both.
    PMFilterRef* slots[] = {&g->colorControls, &g->hueAdjust, &g->gammaAdjust, &g->affineClamp};
    const char* names[] = {"PMColorControls", "PMHueAdjust", "PMGammaAdjust", "PMAffineClamp"};
    for (int i = 0; i < 4; ++i) {
        // A failure part way leaves the filters made so far in the record, where the next attempt
        // reuses them or Close releases them. Defaults are set again on reused filters as well.
        if (*slots[i] == nullptr) *slots[i] = PMFilterCreateWithName(names[i]);
        if (*slots[i] == nullptr) return kErrMemFull;
        PMFilterSetDefaults(*slots[i]);
    }
    PMFilterSetTransform(g->affineClamp, "inputTransform", XJAffineTransform{});
    // Makes the first pull that is not handed through ask for the colour spaces, and its first
    // redraw build the matched context, which nothing has made yet.
    g->colorSpacesChanged = true;
    // Neutral is 1 for these two, which is what the pull compares them with. Hue and brightness
    // are neutral at 0 and are left alone here.
    g->saturation = g->contrast = 1;
    return kErrNone;
}

// The filter chain over *image in its order, each stage only when needed, the clamp always.
VYStatus BuildChain(VisualAdjustmentVUGlobals* g, bool colorControls, bool hue, bool gammaCorrection,
                    double gammaRatio, OwnedImage* image) {
    // Runs one filter and moves *image on to its result. The filter's input is cleared before the
    // result is checked, so a long-lived filter does not keep pointing at this pull's image even
    // after a failure. If there is no result, *image keeps the previous stage's image for its
    // owner to release.
    auto stage = [&](PMFilterRef filter) -> VYStatus {
        PMFilterSetImage(filter, "inputImage", image->ref);
        PMImageRef next = PMFilterCopyOutputImage(filter, "outputImage");
        PMFilterSetImage(filter, "inputImage", nullptr);
        if (next == nullptr) return kErrNoFilterImage;
        PMImageRelease(image->ref);
        image->ref = next;
        return kErrNone;
    };
    if (colorControls) {
        PMFilterSetNumber(g->colorControls, "inputSaturation", g->saturation);
        PMFilterSetNumber(g->colorControls, "inputBrightness", g->brightness);
        PMFilterSetNumber(g->colorControls, "inputContrast", g->contrast);
        if (VYStatus err = stage(g->colorControls)) return err;
    }
    if (hue) {
        // The property counts in units of pi: a hue of 0.5 gives an angle of about 1.5708 radians.
        // The product is formed in double and narrowed once, at the call.
        const double angle = static_cast<double>(g->hue) * kPi;
        PMFilterSetNumber(g->hueAdjust, "inputAngle", static_cast<float>(angle));
        if (VYStatus err = stage(g->hueAdjust)) return err;
    }
    if (gammaCorrection) {
        PMFilterSetNumber(g->gammaAdjust, "inputPower", gammaRatio);
        if (VYStatus err = stage(g->gammaAdjust)) return err;
    }
    // With no other stage asked for, this is the whole chain, so the caller still receives a
    // filter output and not its bare source image.
    return stage(g->affineClamp);
}

// A 32-bit ARGB frame in memory whose drawing would change colour by one affine step alone (colour controls
// and hue, no matching or fix-up) is worked here instead, to the bit as the renderer draws it, and its rows
// go into the output's texture. The chain is built over an image of the output's texture only to ask what
// a drawing of the frame's texture (its top row first, as the texture cache lays a pixel buffer) would do;
// it is never drawn. *done stays false when the frame must be drawn.
VYStatus RedrawInMemory(VisualAdjustmentVUGlobals* g, FWImageBufferRef frame, PMContextRef context,
                        BKDictionaryRef options, bool colorControls, bool hue, FWOpenGLBufferRef output,
                        bool* done) {
    const size_t w = g->poolWidth, h = g->poolHeight;
    // The pool size is the frame's encoded size, as Redraw has just set it. A pixel buffer that
    // differs from it cannot be copied row for row, so it is left to the drawing path: success,
    // with *done still false.
    if (FWPixelBufferGetWidth(frame) != w || FWPixelBufferGetHeight(frame) != h) return kErrNone;
    GLenum target = 0;
    const GLuint name = FWOpenGLBufferGetTexture(output, &target);
    if (name == 0) return kErrMemFull;
    OwnedImage image(PMImageCreateWithTexture(name, target, double(w), double(h), true, options));
    if (image.ref == nullptr) return kErrNoFilterImage;
    // No gamma stage, as the caller comes here only without gamma correction; the ratio of 1 is
    // never read.
    if (VYStatus err = BuildChain(g, colorControls, hue, false, 1, &image)) return err;
    float step[12];
    // A refusal is no error: the colour change is not one affine step, and the frame is drawn in
    // the usual way.
    if (!PMContextGetAffineColorStep(context, image.ref, step)) return kErrNone;
    if (VYStatus err = FWPixelBufferLockBaseAddress(frame, kFWPixelBufferLock_ReadOnly)) return err;
    const auto* base = static_cast<const UInt8*>(FWPixelBufferGetBaseAddress(frame));
    const size_t rowBytes = FWPixelBufferGetBytesPerRow(frame);
    // The row length is divided rather than the width multiplied, so the test cannot overflow. At
    // a width of 640, 2560 bytes per row pass and 2558 give 639 and fail. The result is kept in
    // status instead of returned, because the lock taken above must be undone first.
    VYStatus status = base != nullptr && rowBytes / 4 >= w ? kErrNone : kErrNoFilterImage;
    if (status == kErrNone) {
        const VYColorStepRow row = VYColorStepRowForProcess();
        status = UploadARGBBands(output, w, h, &g->rows, [&](size_t first, size_t count, UInt8* band) {
            // Turns the rows upside down. With h = 480, a band that starts at first = 64 takes
            // frame row 480 - 1 - 64 = 415 for its first row, then 414 and so on. Source rows are
            // rowBytes apart and may carry padding; band rows are packed at w * 4 bytes.
            for (size_t r = 0; r < count; ++r)  // the texture's bottom row is the frame's last
                row(step, base + (h - 1 - (first + r)) * rowBytes, band + r * w * 4, w);
        });
    }
    FWPixelBufferUnlockBaseAddress(frame, kFWPixelBufferLock_ReadOnly);
    *done = status == kErrNone;
    return status;
}

// Step 5 of a pull: the frame redrawn through the filter chain into a buffer of the pool. *out stays null
// when the frame is to be handed through.
VYStatus Redraw(VisualAdjustmentVUGlobals* g, FWImageBufferRef frame, BKTypeRef frameSpace,
                bool colorControls, bool hue, bool gammaCorrection, double gammaRatio,
                FWOpenGLBufferRef* out) {
    const FWSize size = FWImageBufferGetEncodedSize(frame);
    const auto w = static_cast<UInt32>(size.width), h = static_cast<UInt32>(size.height);
    // Must come before the calls below that need the OpenGL context to be current, and holds until
    // the function returns, on the error paths too.
    ZGLContextScope scope(g->glContext);
    if (!scope.ok()) return kErrNeededObjectMissing;
    if (VYStatus err = ApplyDisplayMask(g)) return err;
    bool freshPool = false;
    // A new frame size replaces the pool. The size is recorded before the pool is made, but a
    // failed creation leaves pool null, and the null test brings the next pull back here to try
    // again.
    if (g->pool == nullptr || w != g->poolWidth || h != g->poolHeight) {
        FWOpenGLBufferPoolRelease(g->pool);
        g->pool = nullptr;
        g->poolWidth = w;
        g->poolHeight = h;
        if (w != 0 && h != 0) {
            if (VYStatus err = MakeRGBABufferPool(static_cast<SInt32>(w), static_cast<SInt32>(h), &g->pool))
                return err;
            freshPool = true;
        }
    }
    // The matched context depends on the working and output spaces, so it is rebuilt at the first
    // redraw after they change. The caller has refreshed both spaces in this same pull, because it
    // tests the same flag before it is cleared here.
    if (g->useFilters && g->colorSpacesChanged) {
        g->colorSpacesChanged = false;
        PMContextRelease(g->matchedContext);
        g->matchedContext = nullptr;
        BKTypeRef working = PMIsNullColorSpace(g->workingColorSpace) ? nullptr : g->workingColorSpace;
        BKTypeRef output = PMIsNullColorSpace(g->outputColorSpace) ? nullptr : g->outputColorSpace;
        if (VYStatus err = MakeFilterContext(g, working, output, true, &g->matchedContext)) return err;
    }
    // Reached without a pool only when the frame's width or height is 0. *out stays null, and the
    // caller hands the frame through.
    if (g->pool == nullptr) return kErrNone;

    // Matching needs to know the frame's own space. A frame without one, or whose space the caller
    // cleared because it equals the output's, goes through the plain context.
    PMContextRef context =
        frameSpace != nullptr && !g->colorMatchingDisabled ? g->matchedContext : g->plainContext;
    // The two entries set below belong to this frame alone. Writing them into the shared
    // dictionary would carry one frame's colour space over to the next, so each redraw works on a
    // copy.
    BKMutableDictionaryRef options = BKDictionaryCreateMutableCopy(nullptr, 0, g->imageOptions);
    if (options == nullptr) return kErrMemFull;
    OwnedRef holdOptions(options);
    BKTypeRef converted601 = FWBufferGetAttachment(frame, kVYFWBufferWasConvertedWith601MatrixKey, nullptr);
    if (converted601 != nullptr && BKEqual(converted601, kBKBooleanTrue))
        BKDictionarySetValue(options, kPMImageIgnorePixelFormatFor601Fixup, converted601);
    if (frameSpace != nullptr) BKDictionarySetValue(options, kPMImageColorSpace, frameSpace);

    OwnedBuffer output;
    if (VYStatus err = FWOpenGLBufferPoolCreateOpenGLBuffer(nullptr, g->pool, &output.ref)) return err;
    bool inMemory = false;
    // Gamma correction is a power and not an affine step, so it rules the memory path out from the
    // start. The rest picks frames whose pixels can be read directly in the one layout that path
    // handles.
    if (!gammaCorrection && FWBufferIsPixelBuffer(frame) &&
        FWPixelBufferGetPixelFormatType(frame) == k32ARGBPixelFormat) {
        if (VYStatus err =
                RedrawInMemory(g, frame, context, options, colorControls, hue, output.ref, &inMemory))
            return err;
    }
    // Here the frame becomes a texture through the cache. Its size, target and orientation are
    // asked of the texture itself, not assumed from the frame.
    if (!inMemory) {
        OwnedBuffer texture;
        if (VYStatus err = FWOpenGLTextureCacheCreateTextureFromImage(nullptr, g->textureCache, frame,
                                                                      nullptr, &texture.ref))
            return err;
        const FWSize textureSize = FWImageBufferGetEncodedSize(texture.ref);
        OwnedImage image(PMImageCreateWithTexture(
            FWOpenGLTextureGetName(texture.ref), FWOpenGLTextureGetTarget(texture.ref), textureSize.width,
            textureSize.height, FWOpenGLTextureIsFlipped(texture.ref), options));
        if (image.ref == nullptr) return kErrNoFilterImage;
        if (VYStatus err = FWOpenGLBufferAttach(output.ref, g->glContext, 0, 0, g->virtualScreen)) return err;
        if (freshPool) {
            glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0, w, 0, h, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
        }
        if (VYStatus err = BuildChain(g, colorControls, hue, gammaCorrection, gammaRatio, &image)) return err;
        // The rectangle limits the drawing to the w by h pixels of the output, whatever the extent
        // of the clamped image.
        if (VYStatus err = PMContextDrawImage(context, image.ref, 0, 0, PMRect{0, 0, double(w), double(h)}))
            return err;
    }
    // Serves both paths: it submits what the drawing or the upload has queued while the private
    // context is still current. It does not wait for completion.
    glFlush();

    // Comes before the attachments set below. The other way round, the frame's own colour space
    // and gamma could replace the values that describe the redrawn pixels.
    FWBufferPropagateAttachments(frame, output.ref);
    if (frameSpace != nullptr && ZGColorSpaceIsColorSpace(g->effectiveOutputColorSpace))
        FWBufferSetAttachment(output.ref, kFWImageBufferZGColorSpaceKey, g->effectiveOutputColorSpace,
                              kFWAttachmentMode_ShouldPropagate);
    // The power applied was the frame's gamma over the desired one, so the output now carries the
    // desired gamma. Left with the frame's old value, it could be corrected a second time further
    // on.
    if (gammaCorrection) {
        OwnedRef gamma(BKNumberCreate(nullptr, kBKNumberFloat64Type, &g->desiredGamma));
        FWBufferSetAttachment(output.ref, kFWImageBufferGammaLevelKey, gamma.ref,
                              kFWAttachmentMode_ShouldPropagate);
    }
    *out = output.ref;
    // Hands the reference over to the caller; without this line the holder's destructor would
    // release the buffer just returned.
    output.ref = nullptr;
    return kErrNone;
}

}  // namespace

void visualAdjustmentVU_SetDirty(VisualAdjustmentVUGlobals* g) {
    SetDirty(g);
}

VYStatus VisualAdjustmentVU_Open(VisualAdjustmentVUGlobals*, ComponentInstance self) {
    VUInitializeObjectRuntime();
    VisualAdjustmentVUGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // The unit is its own target until a Target call names another component.
    g->self = g->target = self;
    return OpenBaseComponent(self, kVYVisualUnitComponentType, kVYBaseVisualUnitSubType, &g->base);
}

// Releases what hangs on the OpenGL context (pool, texture cache, filter contexts, filters) before
// destroying the context itself. The globals go last, since each step before reads its field from
// them. A null record means there is nothing to release.
VYStatus VisualAdjustmentVU_Close(VisualAdjustmentVUGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    VYComponentPropertyListenerCollectionRelease(g->listeners);
    DropInputContext(&g->inputContext);
    FWOpenGLBufferPoolRelease(g->pool);
    FWOpenGLTextureCacheRelease(g->textureCache);
    PMContextRelease(g->plainContext);
    PMContextRelease(g->matchedContext);
    if (g->imageOptions != nullptr) BKRelease(g->imageOptions);
    for (PMFilterRef f : {g->colorControls, g->hueAdjust, g->gammaAdjust, g->affineClamp})
        PMFilterRelease(f);
    for (BKTypeRef* s : {&g->workingColorSpace, &g->outputColorSpace, &g->effectiveOutputColorSpace,
                         &g->comparedFrameSpace, &g->comparedOutputSpace})
        SetRetained(s, nullptr);
    if (g->glContext != nullptr) ZGLDestroyContext(g->glContext);
    ZGLReleasePixelFormat(g->pixelFormat);
    CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus VisualAdjustmentVU_Version(VisualAdjustmentVUGlobals*) {
    return kVisualAdjustmentUnitVersion;
}

// The new target is kept here and passed on to the base component. Later questions, such as the
// one for the output context or for pass-through, go to g->target, so a component built on top of
// this one can answer them.
VYStatus VisualAdjustmentVU_Target(VisualAdjustmentVUGlobals* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->base, &g->target, target);
}

VYStatus VisualAdjustmentVU_GetComponentPropertyInfo(VisualAdjustmentVUGlobals* g,
                                                            ComponentPropertyClass propClass,
                                                            ComponentPropertyID propID,
                                                            ComponentValueType* outType, ByteCount* outSize,
                                                            UInt32* outFlags) {
    return GetPropertyInfo(g, kProperties, propClass, propID, outType, outSize, outFlags);
}

VYStatus VisualAdjustmentVU_GetComponentProperty(VisualAdjustmentVUGlobals* g,
                                                        ComponentPropertyClass propClass,
                                                        ComponentPropertyID propID, ByteCount bufferSize,
                                                        void* buffer, ByteCount* outSizeUsed) {
    return GetProperty(g, kProperties, propClass, propID, bufferSize, buffer, outSizeUsed);
}

VYStatus VisualAdjustmentVU_SetComponentProperty(VisualAdjustmentVUGlobals* g,
                                                        ComponentPropertyClass propClass,
                                                        ComponentPropertyID propID, ByteCount size,
                                                        const void* value) {
    return SetProperty(g, kProperties, propClass, propID, size, value);
}

VYStatus VisualAdjustmentVU_AddComponentPropertyListener(VisualAdjustmentVUGlobals* g,
                                                                ComponentPropertyClass propClass,
                                                                ComponentPropertyID propID,
                                                                ComponentPropertyListenerProc proc,
                                                                void* refcon) {
    return AddPropertyListener(g, kProperties, propClass, propID, proc, refcon);
}

VYStatus VisualAdjustmentVU_RemoveComponentPropertyListener(VisualAdjustmentVUGlobals* g,
                                                                   ComponentPropertyClass propClass,
                                                                   ComponentPropertyID propID,
                                                                   ComponentPropertyListenerProc proc,
                                                                   void* refcon) {
    return RemovePropertyListener(g, kProperties, propClass, propID, proc, refcon);
}

// Reads the process setting and the defaults once. The base must be initialized first, and its
// failure ends the call before any field is set. A failed read of the process property is reported
// only at the end: filters are then off, but the other fields still get their values.
VYStatus VisualAdjustmentVU_Initialize(VisualAdjustmentVUGlobals* g) {
    if (VYStatus err = VYVUInitialize(g->base)) return err;
    UInt8 filters = 0;
    UInt32 actual = 0;
    const VYStatus read = VYGetProcessProperty(kVYProcessPropertyClass, FourCC("ciok"), 1, &actual, &filters);
    Processing hold(g);
    g->filtersAllowed = g->useFilters = read == kErrNone && filters != 0;
    g->parametricColorMatching = VYDebugKeysGetBoolean(nullptr, "VYParametricColorCorrection", false);
    // Only the exact text YES turns matching off; a missing default, "yes" or "1" leaves it on.
    const std::optional<std::string> huelink = VYGetUserDefault("DisableVYHuelink");
    g->colorMatchingDisabled = huelink.has_value() && *huelink == "YES";
    g->passThroughWhenNeutral = true;
    return read;
}

// Makes the one input context of the unit, which requires an output context to be set already. The
// unit keeps one reference and the caller gets its own, so each side releases separately.
VYStatus VisualAdjustmentVU_CreateInputVisualContext(VisualAdjustmentVUGlobals* g,
                                                            VYVisualContextRef* context) {
    if (context == nullptr) return kErrParam;
    *context = nullptr;
    Configuring hold(g);
    // A second input is refused until the first has been released.
    if (g->inputContext != nullptr) return kErrCannotDraw;
    VYVisualContextRef output = nullptr;
    if (VYVUGetOutputVisualContext(g->target, &output) != kErrNone || output == nullptr) return kErrCannotDraw;
    VYVisualContextRef input = nullptr;
    if (VYStatus err = MakeInputContext(g, &input)) return err;
    ReadRenderPath(g);
    // Whatever Initialize read is overruled here unless the render path is forced to the
    // accelerated one; only then can the filters stay off.
    if (g->renderPath != kVYRenderPathForceAccelerated) g->filtersAllowed = g->useFilters = true;
    if (g->useFilters) {
        if (VYStatus err = BuildFilters(g)) {
            // Without its drawing the unit hands back no input: the caller hears why.
            DropInputContext(&input);
            return err;
        }
    }
    // Recorded only after all that can fail has succeeded, so a failed call leaves inputContext
    // null and can simply be repeated.
    g->inputContext = input;
    ReadDisplayMask(g);
    g->passThroughWhenNeutral = true;
    *context = VYVisualContextRetain(input);
    return kErrNone;
}

VYStatus VisualAdjustmentVU_ReleaseInputVisualContext(VisualAdjustmentVUGlobals* g,
                                                             VYVisualContextRef context) {
    Configuring hold(g);
    // The null test is needed besides the comparison: with no input, a null context would compare
    // equal and pass for a valid release.
    if (g->inputContext == nullptr || context != g->inputContext) return kErrCannotDraw;
    DropInputContext(&g->inputContext);
    // The pool goes with the input, as the next one may bring another frame size. The OpenGL
    // context, filters and filter contexts stay for reuse by the next creation.
    FWOpenGLBufferPoolRelease(g->pool);
    g->pool = nullptr;
    g->poolWidth = g->poolHeight = 0;
    g->announced = false;
    return kErrNone;
}

VYStatus VisualAdjustmentVU_IsNewImageAvailable(VisualAdjustmentVUGlobals* g,
                                                       const VYVideoTimeStamp* timeStamp,
                                                       Boolean* available) {
    if (available != nullptr) *available = false;
    if (timeStamp == nullptr || available == nullptr) return kErrParam;
    Processing hold(g);
    // A dirty unit answers true at once without asking the input, because the same frame has to be
    // redrawn with the new values.
    Boolean answer = g->dirty;
    if (!answer) answer = InputHasNewImage(g->inputContext, timeStamp);
    *available = answer;
    // Collects the answers: a true one is not undone by a later false one.
    g->announced = g->announced || answer;
    return kErrNone;
}

// One pull: copies the input's frame for the time, decides whether it needs work, and returns
// either the redrawn buffer or the frame itself. With no input or no frame it redraws nothing. On
// an error *image stays null.
VYStatus VisualAdjustmentVU_GenerateImage(VisualAdjustmentVUGlobals* g, BKAllocatorRef allocator,
                                                 const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image) {
    if (image != nullptr) *image = nullptr;
    if (timeStamp == nullptr || image == nullptr) return kErrParam;
    Processing hold(g);
    OwnedBuffer frame;
    if (g->inputContext != nullptr) {
        if (VYStatus err = VYVisualContextCopyImageForTime(g->inputContext, allocator, timeStamp, &frame.ref))
            return err;
    }
    OwnedBuffer output;
    VYStatus status = kErrNone;
    const bool handThrough = frame.ref == nullptr || !g->useFilters || g->glContext == nullptr ||
                             isOpenGLPassThru(g->target, frame.ref);
    // The mark goes on the input's frame itself, which is then returned unchanged, so later stages
    // can see that it passed through here.
    if (frame.ref != nullptr && isOpenGLPassThru(g->target, frame.ref) &&
        FWBufferGetAttachment(frame.ref, kVY420TextureTypeAttachment, nullptr) != nullptr)
        FWBufferSetAttachment(frame.ref, kVYOpenGLBufferDidPassThruAttachment,
                              kVYOpenGLBufferDidPassThruAttachment, kFWAttachmentMode_ShouldPropagate);
    if (!handThrough) {
        const bool colorControls = g->saturation != 1 || g->brightness != 0 || g->contrast != 1;
        const bool hue = g->hue != 0;
        BKTypeRef frameSpace = FWBufferGetAttachment(frame.ref, kFWImageBufferZGColorSpaceKey, nullptr);
        // An attachment that is not a colour space counts as none, which leads to the gamma branch
        // below.
        if (!ZGColorSpaceIsColorSpace(frameSpace)) frameSpace = nullptr;
        // The flag is not cleared here but in Redraw, when the matched context is rebuilt. Until a
        // redraw takes place, each pull that gets this far asks for the spaces again.
        if (g->colorSpacesChanged) {
            status =
                VUUpdateColorSpaces(g->target, &g->workingColorSpace, &g->outputColorSpace,
                                    &g->effectiveOutputColorSpace, &g->outputSpacePresent, &g->desiredGamma);
        }
        if (status == kErrNone) {
            bool matching = g->outputSpacePresent && frameSpace != nullptr &&
                            !BKEqual(frameSpace, g->effectiveOutputColorSpace);
            const bool realSpace =
                !PMIsNullColorSpace(g->workingColorSpace) || !PMIsNullColorSpace(g->outputColorSpace);
            bool gammaCorrection = false;
            double ratio = 1;
            // Gamma levels are compared only when colour spaces cannot do the job: the frame has
            // none, or both the working and the output space are null.
            if (frameSpace == nullptr || !realSpace) {
                double frameGamma = 0;
                // The zero test guards the division below. A frame without a gamma level keeps the
                // ratio 1 and gets no correction.
                if (g->desiredGamma != 0 &&
                    NumberOf(FWBufferGetAttachment(frame.ref, kFWImageBufferGammaLevelKey, nullptr),
                             &frameGamma)) {
                    // A frame at 2.2 with a desired gamma of 1.8 gives about 1.222, which becomes
                    // the power of the gamma stage.
                    ratio = frameGamma / g->desiredGamma;
                    gammaCorrection = std::fabs(ratio - 1) > kGammaTolerance;
                }
            } else if (matching && ZGColorSpaceIsColorSpace(g->outputColorSpace)) {
                // Two distinct colour space objects can still describe the same space. Then there
                // is nothing to convert, and clearing frameSpace also sends any redraw for other
                // reasons through the plain context.
                if (DescriptionsEqual(g, frameSpace, g->outputColorSpace)) {
                    matching = false;
                    frameSpace = nullptr;
                }
            }
            // With pass-through on and nothing to change, the frame goes out untouched. With it
            // off, even a neutral frame is redrawn into a buffer of the pool.
            if (!g->passThroughWhenNeutral || colorControls || hue || gammaCorrection || matching) {
                status =
                    Redraw(g, frame.ref, frameSpace, colorControls, hue, gammaCorrection, ratio, &output.ref);
            }
        }
    }
    // The returned image gets a reference of its own, since both holders release theirs on return.
    // The dirty mark is cleared only on success, so after a failed pull the unit still reports an
    // image to fetch.
    if (status == kErrNone) {
        *image = output.ref != nullptr ? FWBufferRetain(output.ref) : FWBufferRetain(frame.ref);
        g->dirty = false;
    }
    // Runs after failures too. The texture that Redraw took from the cache has been released by
    // now, as its holder ended with that function.
    if (g->textureCache != nullptr) FWOpenGLTextureCacheFlush(g->textureCache, 0);
    return status;
}

// Acts on the keys the unit knows, then passes every key, known or not, to the input context and
// to the base. A failure does not stop the later steps; the first error met is the one returned.
VYStatus VisualAdjustmentVU_AttributeChanged(VisualAdjustmentVUGlobals* g, BKStringRef key) {
    VYStatus result = kErrNone;
    {
        Configuring hold(g);
        if (key != nullptr && (BKEqual(key, kVYVisualContextWorkingColorSpaceKey) ||
                               BKEqual(key, kVYVisualContextOutputColorSpaceKey))) {
            // Only notes the change: the spaces are fetched and the matched context rebuilt in a
            // later pull, where the OpenGL context is current.
            g->colorSpacesChanged = true;
            visualAdjustmentVU_SetDirty(g);
        } else if (key != nullptr && BKEqual(key, kVYVisualContextOpenGLDisplayMaskKey)) {
            result = ReadDisplayMask(g);
            visualAdjustmentVU_SetDirty(g);
        }
    }
    VYVisualContextRef input = nullptr;
    {
        Configuring hold(g);
        // The reference is taken under the lock and used after it is let go. The input stays alive
        // even if another thread releases it from the unit meanwhile, and this block's lock is not
        // held during the call into it.
        input = VYVisualContextRetain(g->inputContext);
    }
    if (input != nullptr) {
        const VYStatus st = VYVisualContextAttributeChanged(input, key);
        VYVisualContextRelease(input);
        // If reading the display mask failed and the input fails as well, the mask's error is
        // kept.
        if (result == kErrNone) result = st;
    }
    const VYStatus st = VYVUAttributeChanged(g->base, key);
    if (result == kErrNone) result = st;
    return result;
}
