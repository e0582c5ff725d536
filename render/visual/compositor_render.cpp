// The compositor's drawing: the private OpenGL context and buffer pool, the filter contexts, each port's
// target size, the background and clip matte, the layer order, each port drawn by its transfer mode (the
// fixed-function combiner, or the image kernels below), dithering, and the attachments of the output.
// Runs inside GenerateImage under the graph's processing mutex.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "render/visual/base_unit.h"
#include "render/visual/compositor_unit.h"
#include "render/visual/platform_probes.h"
#include "render/visual/unit_routines.h"
#include "render/visual/unit_scopes.h"

namespace {

using unit_routines::DescriptionsEqual;
using unit_routines::MakeFilterContext;
using unit_routines::MakeOpenGL;
using unit_routines::SetRetained;

using visual_scopes::Configuring;
using visual_scopes::OwnedBuffer;
using visual_scopes::OwnedRef;

constexpr VYStatus kErrNoKernel = -4960;

// The seven kernels, one source text. Images are read with sample(image, point) at the result's own
// point (destCoord()) or near it; colours are 0..1.
const char kCompositorKernels[] = R"(
kernel vec4 applyMatte(sampler src, sampler matte) {
    return sample(src, destCoord()) * sample(matte, destCoord()).a;
}
kernel vec4 straightAlphaToPreMulBlack(sampler src) {
    vec4 s = sample(src, destCoord());
    return vec4(s.rgb * s.a, s.a);
}
kernel vec4 preMulWhiteToPreMulBlack(sampler src) {
    vec4 s = sample(src, destCoord());
    return vec4(s.rgb + vec3(s.a - 1.0), s.a);
}
kernel vec4 straightAlphaBlendToPreMulBlack(sampler src, float opacity) {
    vec4 s = sample(src, destCoord());
    float a = s.a * opacity;
    return vec4(s.rgb * a, a);
}
kernel vec4 srcCopyToPreMulBlack(sampler src) {
    return vec4(sample(src, destCoord()).rgb, 1.0);
}
kernel vec4 blendToPreMulBlack(sampler src, float opacity) {
    vec4 s = sample(src, destCoord());
    return vec4(s.rgb * opacity, opacity);
}
kernel vec4 applyDitheringNoise(sampler src, sampler noise, float seed, float width) {
    vec2 d = floor(destCoord());
    vec4 p = sample(src, destCoord());
    vec2 q1 = d.x < 1.0 ? vec2(d.x + width, d.y - 1.0) : vec2(d.x - 1.0, d.y);
    vec2 q2 = d.x < 2.0 ? vec2(d.x + width, d.y - 1.0) : vec2(d.x - 2.0, d.y);
    vec4 p1 = sample(src, q1 + vec2(0.5));
    vec4 p2 = sample(src, q2 + vec2(0.5));
    float seed1 = dot(p1, vec4(1.0)) + d.x + d.y + seed + 10.0;
    float seed2 = dot(p2, vec4(1.0)) + d.x + d.y + seed;
    vec2 at = vec2(mod(seed1 * d.x, 32.0), mod(seed2 * d.y, 64.0));
    vec4 n = sample(noise, floor(at) + vec2(0.5)) - vec4(3.0 / 256.0);
    return vec4(p.rgb + n.rgb, p.a);
}
)";

enum KernelIndex {
    kApplyMatte,
    kStraightAlphaToPreMulBlack,
    kPreMulWhiteToPreMulBlack,
    kStraightAlphaBlendToPreMulBlack,
    kSrcCopyToPreMulBlack,
    kBlendToPreMulBlack,
    kApplyDitheringNoise,
    kKernelCount
};

// Process-wide, made once under a guard (two compositors' first pulls may run at once).
struct Shared {
    std::once_flag kernelsOnce;
    PMKernelRef kernels[kKernelCount] = {};
    VYStatus kernelsStatus = kErrNone;
    std::once_flag probeOnce;
    std::atomic<int> canUseBlendFuncSeparate{-1};
    std::once_flag noiseOnce;
    UInt8 noiseData[8192] = {};  // 32 x 64 pixels of four channels, each 0..6
    std::atomic<UInt32> seed{0x2545F491u};
};

Shared& TheShared() {
    static Shared shared;
    return shared;
}

VYStatus Kernels(PMKernelRef** out) {
    Shared& s = TheShared();
    std::call_once(s.kernelsOnce, [&] {
        size_t count = 0;
        s.kernelsStatus = PMKernelsCreateWithString(kCompositorKernels, s.kernels, kKernelCount, &count);
        if (s.kernelsStatus == kErrNone && count != kKernelCount) s.kernelsStatus = kErrNoKernel;
    });
    *out = s.kernels;
    return s.kernelsStatus;
}

bool CanUseBlendFuncSeparate() {
    Shared& s = TheShared();
    std::call_once(s.probeOnce, [&] {
        bool found = false;
        GLint n = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &n);
        for (GLint i = 0; i < n && !found; ++i) {
            const auto* e =
                reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            found = e != nullptr && std::strcmp(e, "GL_EXT_blend_func_separate") == 0;
        }
        s.canUseBlendFuncSeparate.store(found ? 1 : 0);
    });
    return s.canUseBlendFuncSeparate.load() == 1;
}

const UInt8* NoiseData() {
    Shared& s = TheShared();
    std::call_once(s.noiseOnce, [&] {
        UInt32 x = 0x9E3779B9u;
        for (UInt8& b : s.noiseData) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<UInt8>((static_cast<uint64_t>(x) * 7) >> 32);
        }
    });
    return s.noiseData;
}

int NextSeed() {
    UInt32 x = TheShared().seed.fetch_add(0x9E3779B9u) * 2654435761u;
    return static_cast<int>((x >> 16) % 64);
}

struct OwnedKernelImage {
    PMKernelImageRef ref = nullptr;
    OwnedKernelImage() = default;
    OwnedKernelImage(const OwnedKernelImage&) = delete;
    OwnedKernelImage& operator=(const OwnedKernelImage&) = delete;
    ~OwnedKernelImage() { PMKernelImageRelease(ref); }
    // Takes the next stage; false (keeping the last) when it could not be made.
    bool Replace(PMKernelImageRef next) {
        if (next == nullptr) return false;
        PMKernelImageRelease(ref);
        ref = next;
        return true;
    }
};

double Unit16(UInt16 v) {
    return v / 65535.0;
}

void PremultipliedColor(const VisualCompositorColor& c, GLfloat out[4]) {
    const double a = Unit16(c.alpha);
    out[0] = static_cast<GLfloat>(Unit16(c.red) * a);
    out[1] = static_cast<GLfloat>(Unit16(c.green) * a);
    out[2] = static_cast<GLfloat>(Unit16(c.blue) * a);
    out[3] = static_cast<GLfloat>(a);
}

// Step 2: the OpenGL resources for the target size, and the filter contexts.
VYStatus BuildResources(VisualCompositorVUInstance* g) {
    const auto w = static_cast<float>(g->targetWidth), h = static_cast<float>(g->targetHeight);
    if (g->pool == nullptr || w != g->poolWidth || h != g->poolHeight) {
        if (VYStatus err = MakeOpenGL(g)) return err;
        FWOpenGLBufferPoolRelease(g->pool);
        g->pool = nullptr;
        const Rect& box = g->matteBox;
        if (g->targetWidth != 0 && g->targetHeight != 0 && box.right != box.left && box.bottom != box.top) {
            if (VYStatus err = unit_routines::MakeRGBABufferPool(g->targetWidth, g->targetHeight, &g->pool))
                return err;
            if (g->useFilters) {
                if (g->plainContext == nullptr) {
                    if (VYStatus err = MakeFilterContext(g, nullptr, nullptr, false, &g->plainContext))
                        return err;
                }
                if (g->clampFilter == nullptr) {
                    g->clampFilter = PMFilterCreateWithName("PMAffineClamp");
                    if (g->clampFilter == nullptr) return kErrNoKernel;
                }
                g->affineTransformClassFound = true;
                g->colorSpacesChanged = true;
            }
        }
        g->poolWidth = w;
        g->poolHeight = h;
    }
    if (g->useFilters && g->plainContext == nullptr && g->pool != nullptr) {
        if (VYStatus err = MakeFilterContext(g, nullptr, nullptr, false, &g->plainContext)) return err;
        g->colorSpacesChanged = true;
    }
    if (g->useFilters && g->colorSpacesChanged && g->plainContext != nullptr) {
        g->colorSpacesChanged = false;
        if (VYStatus err =
                VUUpdateColorSpaces(g->target, &g->workingColorSpace, &g->requestedOutputColorSpace,
                                    &g->outputColorSpace, nullptr, nullptr))
            return err;
        PMContextRelease(g->matchedContext);
        g->matchedContext = nullptr;
        BKTypeRef working = PMIsNullColorSpace(g->workingColorSpace) ? nullptr : g->workingColorSpace;
        BKTypeRef output =
            PMIsNullColorSpace(g->requestedOutputColorSpace) ? nullptr : g->requestedOutputColorSpace;
        if (VYStatus err = MakeFilterContext(g, working, output, true, &g->matchedContext)) return err;
    }
    return kErrNone;
}

VYStatus Failed(VisualCompositorVUInstance* g, VYStatus status) {
    g->drawingFailed = true;
    visualCompositorVU_Dispose(g);
    return status;
}

// Step 4: the size each port's frames are wanted at, from its mapped edges.
void SetPortTargetDimensions(VisualCompositorVUInstance* g) {
    Configuring hold(g);
    const double boxW = std::abs(double(g->matteBox.right) - double(g->matteBox.left));
    const double boxH = std::abs(double(g->matteBox.bottom) - double(g->matteBox.top));
    if (boxW == 0 || boxH == 0) return;
    for (VisualCompositorPort* p = g->ports.next; p != &g->ports; p = p->next) {
        FixedPoint c[4] = {{0, 0}, {p->width, 0}, {p->width, p->height}, {0, p->height}};
        TransformFixedPoints(&p->matrix, c, 4);
        auto len = [](const FixedPoint& a, const FixedPoint& b) {
            return std::hypot(Fix2X(a.x) - Fix2X(b.x), Fix2X(a.y) - Fix2X(b.y));
        };
        const double horizontal = std::max(len(c[0], c[1]), len(c[3], c[2]));
        const double vertical = std::max(len(c[0], c[3]), len(c[1], c[2]));
        const double tw = g->targetWidth / boxW * horizontal, th = g->targetHeight / boxH * vertical;
        OwnedRef width(BKNumberCreate(nullptr, kBKNumberFloat64Type, &tw));
        OwnedRef height(BKNumberCreate(nullptr, kBKNumberFloat64Type, &th));
        BKMutableDictionaryRef dims = BKDictionaryCreateMutable(nullptr, 0);
        if (dims == nullptr || width.ref == nullptr || height.ref == nullptr) {
            if (dims != nullptr) BKRelease(dims);
            continue;
        }
        OwnedRef holdDims(dims);
        BKDictionarySetValue(dims, kVYVisualContextTargetDimensions_WidthKey, width.ref);
        BKDictionarySetValue(dims, kVYVisualContextTargetDimensions_HeightKey, height.ref);
        BKTypeRef current = nullptr;
        VYVisualContextGetAttribute(p->inputContext, kVYVisualContextTargetDimensionsKey, &current);
        if (current == nullptr || !BKEqual(current, dims))
            VYVisualContextSetAttribute(p->inputContext, kVYVisualContextTargetDimensionsKey, dims);
    }
}

// Attachments kept over the drawn frames.
struct Gathered {
    BKTypeRef gamma = nullptr;  // not retained: the frames live until the end of the call
    bool gammaCleared = false;
    BKTypeRef space = nullptr;
    bool spaceCleared = false;
    BKTypeRef startTime = nullptr;
    double startSeconds = 0;
    BKTypeRef movieTime = nullptr;
    bool openGLType = false;
};

// The drawn frames, kept until the output is tagged with their attachments.
struct DrawnFrames {
    std::vector<FWImageBufferRef> frames;
    DrawnFrames() = default;
    DrawnFrames(const DrawnFrames&) = delete;
    DrawnFrames& operator=(const DrawnFrames&) = delete;
    ~DrawnFrames() {
        for (FWImageBufferRef f : frames)
            FWBufferRelease(f);
    }
};

void Gather(Gathered& a, FWImageBufferRef frame) {
    auto keep = [&](BKTypeRef* slot, bool* cleared, BKTypeRef value) {
        if (value == nullptr || *cleared) return;
        if (*slot == nullptr)
            *slot = value;
        else if (!BKEqual(*slot, value)) {
            *slot = nullptr;
            *cleared = true;
        }
    };
    keep(&a.gamma, &a.gammaCleared, FWBufferGetAttachment(frame, kFWImageBufferGammaLevelKey, nullptr));
    keep(&a.space, &a.spaceCleared, FWBufferGetAttachment(frame, kFWImageBufferZGColorSpaceKey, nullptr));
    BKTypeRef start = FWBufferGetAttachment(frame, kVYImageStartTimeRecordAttachment, nullptr);
    VYStartTimeRecord record{};
    if (start != nullptr && VYReadStartTimeRecordData(start, &record) && record.scale != 0) {
        const double seconds = double(record.value) / double(record.scale);
        if (a.startTime == nullptr || seconds > a.startSeconds) {
            a.startTime = start;
            a.startSeconds = seconds;
        }
    }
    if (a.movieTime == nullptr) a.movieTime = FWBufferGetAttachment(frame, kFWBufferMovieTimeKey, nullptr);
    if (FWBufferGetAttachment(frame, kVYOpenGLBufferTypeAttachment, nullptr) != nullptr) a.openGLType = true;
}

void ModelView(const MatrixRecord& m, GLfloat out[16]) {
    const auto f = [](Fixed v) { return static_cast<GLfloat>(Fix2X(v)); };
    const auto r = [](Fract v) { return static_cast<GLfloat>(Frac2X(v)); };
    const GLfloat v[16] = {f(m.matrix[0][0]),
                           f(m.matrix[0][1]),
                           0,
                           r(m.matrix[0][2]),
                           f(m.matrix[1][0]),
                           f(m.matrix[1][1]),
                           0,
                           r(m.matrix[1][2]),
                           0,
                           0,
                           1,
                           0,
                           f(m.matrix[2][0]),
                           f(m.matrix[2][1]),
                           0,
                           r(m.matrix[2][2])};
    std::memcpy(out, v, sizeof v);
}

struct TexCoords {
    GLfloat ll[2], lr[2], ur[2], ul[2];
};

TexCoords CleanCoords(FWOpenGLTextureRef t) {
    TexCoords c{};
    FWOpenGLTextureGetCleanTexCoords(t, c.ll, c.lr, c.ur, c.ul);
    return c;
}

// One blending pass or two (colour, then alpha, when separate factors are missing), each drawing.
template <typename Draw>
void Blended(bool blending, Draw draw) {
    if (!blending) {
        glDisable(GL_BLEND);
        draw();
        return;
    }
    glEnable(GL_BLEND);
    if (CanUseBlendFuncSeparate()) {
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
        draw();
    } else {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        draw();
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_ONE);
        draw();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    glDisable(GL_BLEND);
}

void SetCombine(GLenum rgb, GLenum alpha) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, static_cast<GLint>(rgb));
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, static_cast<GLint>(alpha));
}

void SetSource(GLenum which, GLenum source, GLenum operand) {
    glTexEnvi(GL_TEXTURE_ENV, which, static_cast<GLint>(source));
    const GLenum operandName = which == GL_SRC0_RGB     ? GL_OPERAND0_RGB
                               : which == GL_SRC1_RGB   ? GL_OPERAND1_RGB
                               : which == GL_SRC0_ALPHA ? GL_OPERAND0_ALPHA
                                                        : GL_OPERAND1_ALPHA;
    glTexEnvi(GL_TEXTURE_ENV, operandName, static_cast<GLint>(operand));
}

// Whether the port's frame lands one texel on one pixel: the port's matrix moves it by whole units alone,
// the matte box is the target's size in pixels, and the port is the size of its rectangle texture. Every
// pixel centre then falls on a texel centre, where linear filtering reads that texel alone; nearest
// filtering gives the same pixels for a quarter of the reads.
bool OneTexelPerPixel(const VisualCompositorVUInstance* g, const VisualCompositorPort* p,
                      FWOpenGLTextureRef frame) {
    const auto& m = p->matrix.matrix;
    if (m[0][0] != kFixed1 || m[1][1] != kFixed1 || m[0][1] != 0 || m[1][0] != 0 || m[0][2] != 0 ||
        m[1][2] != 0 || m[2][2] != kFract1 || (m[2][0] & 0xFFFF) != 0 || (m[2][1] & 0xFFFF) != 0)
        return false;
    const Rect& box = g->matteBox;
    if (g->targetWidth != std::abs(box.right - box.left) || g->targetHeight != std::abs(box.bottom - box.top))
        return false;
    if (FWOpenGLTextureGetTarget(frame) != GL_TEXTURE_RECTANGLE) return false;
    const TexCoords c = CleanCoords(frame);
    return p->widthF == std::abs(double(c.ur[0]) - double(c.ll[0])) &&
           p->heightF == std::abs(double(c.ur[1]) - double(c.ll[1]));
}

// Step 9: the fixed-function path. `filter` is the frame's filtering (the matte's is linear).
void DrawWithOpenGL(const VisualCompositorPort* p, UInt32 mode, FWOpenGLTextureRef frame,
                    FWOpenGLTextureRef matte, double o, GLint filter) {
    static const GLfloat textEnvWhite[4] = {1, 1, 1, 1};
    const GLenum target = FWOpenGLTextureGetTarget(frame);
    glActiveTexture(GL_TEXTURE0);
    glEnable(target);
    glBindTexture(target, FWOpenGLTextureGetName(frame));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    glColor4f(1, 1, 1, 1);
    bool blending = true;
    switch (mode) {
        case kVisualCompositorModeBlend:
            SetCombine(GL_MODULATE, GL_REPLACE);
            SetSource(GL_SRC0_RGB, GL_TEXTURE, GL_SRC_COLOR);
            SetSource(GL_SRC1_RGB, GL_PRIMARY_COLOR, GL_SRC_ALPHA);
            SetSource(GL_SRC0_ALPHA, GL_PRIMARY_COLOR, GL_SRC_ALPHA);
            glColor4f(1, 1, 1, static_cast<GLfloat>(o));
            break;
        case kVisualCompositorModeCopy:
            SetCombine(GL_REPLACE, GL_REPLACE);
            SetSource(GL_SRC0_RGB, GL_TEXTURE, GL_SRC_COLOR);
            SetSource(GL_SRC0_ALPHA, GL_CONSTANT, GL_SRC_ALPHA);
            glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, textEnvWhite);
            blending = matte != nullptr;
            break;
        case kVisualCompositorModeStraightAlpha:
            SetCombine(GL_MODULATE, GL_REPLACE);
            SetSource(GL_SRC0_RGB, GL_TEXTURE, GL_SRC_COLOR);
            SetSource(GL_SRC1_RGB, GL_TEXTURE, GL_SRC_ALPHA);
            SetSource(GL_SRC0_ALPHA, GL_TEXTURE, GL_SRC_ALPHA);
            break;
        case kVisualCompositorModePreMulWhiteAlpha:
            SetCombine(GL_SUBTRACT, GL_REPLACE);
            SetSource(GL_SRC0_RGB, GL_TEXTURE, GL_SRC_COLOR);
            SetSource(GL_SRC1_RGB, GL_TEXTURE, GL_ONE_MINUS_SRC_ALPHA);
            SetSource(GL_SRC0_ALPHA, GL_TEXTURE, GL_SRC_ALPHA);
            break;
        default:
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            break;
    }
    GLenum matteTarget = 0;
    if (matte != nullptr) {
        matteTarget = FWOpenGLTextureGetTarget(matte);
        glActiveTexture(GL_TEXTURE1);
        glEnable(matteTarget);
        glBindTexture(matteTarget, FWOpenGLTextureGetName(matte));
        glTexParameteri(matteTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(matteTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    const TexCoords f = CleanCoords(frame);
    TexCoords m{};
    if (matte != nullptr) m = CleanCoords(matte);
    const auto w = static_cast<GLfloat>(p->widthF), h = static_cast<GLfloat>(p->heightF);
    Blended(blending, [&] {
        glBegin(GL_QUADS);
        const GLfloat* fc[4] = {f.ll, f.lr, f.ur, f.ul};
        const GLfloat* mc[4] = {m.ll, m.lr, m.ur, m.ul};
        const GLfloat vx[4][2] = {{0, h}, {w, h}, {w, 0}, {0, 0}};
        for (int i = 0; i < 4; ++i) {
            glMultiTexCoord2fv(GL_TEXTURE0, fc[i]);
            if (matte != nullptr) glMultiTexCoord2fv(GL_TEXTURE1, mc[i]);
            glVertex2fv(vx[i]);
        }
        glEnd();
    });
    glColor4f(1, 1, 1, 1);
    if (matte != nullptr) {
        glDisable(matteTarget);
        glBindTexture(matteTarget, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(target, 0);
    glDisable(target);
}

// Whether the kernel path draws the frame through the colour-matched context: its colour space (into
// *frameSpace, null when it has none) has another profile than the output's.
bool MatchesColour(VisualCompositorVUInstance* g, FWImageBufferRef frame, BKTypeRef* frameSpace) {
    *frameSpace = FWBufferGetAttachment(frame, kFWImageBufferZGColorSpaceKey, nullptr);
    if (!ZGColorSpaceIsColorSpace(*frameSpace)) *frameSpace = nullptr;
    return *frameSpace != nullptr && !g->colorMatchingDisabled && g->matchedContext != nullptr &&
           ZGColorSpaceIsColorSpace(g->outputColorSpace) &&
           !DescriptionsEqual(g, *frameSpace, g->outputColorSpace);
}

// Step 10: the kernel path.
VYStatus DrawWithFilters(VisualCompositorVUInstance* g, const VisualCompositorPort* p, UInt32 mode,
                         FWImageBufferRef frameBuffer, FWOpenGLTextureRef frame, FWOpenGLTextureRef matte,
                         double o, bool* usedMatched) {
    PMKernelRef* kernels = nullptr;
    if (VYStatus err = Kernels(&kernels)) return err;
    BKTypeRef frameSpace = nullptr;
    PMContextRef context = g->plainContext;
    if (MatchesColour(g, frameBuffer, &frameSpace)) {
        context = g->matchedContext;
        *usedMatched = true;
    }
    BKMutableDictionaryRef options = BKDictionaryCreateMutable(nullptr, 0);
    if (options == nullptr) return kErrMemFull;
    OwnedRef holdOptions(options);
    BKTypeRef converted =
        FWBufferGetAttachment(frameBuffer, kVYFWBufferWasConvertedWith601MatrixKey, nullptr);
    BKDictionarySetValue(
        options, kPMImageIgnorePixelFormatFor601Fixup,
        converted != nullptr && BKEqual(converted, kBKBooleanTrue) ? kBKBooleanTrue : kBKBooleanFalse);
    if (context == g->matchedContext && frameSpace != nullptr)
        BKDictionarySetValue(options, kPMImageColorSpace, frameSpace);
    const FWSize size = FWImageBufferGetEncodedSize(frame);
    OwnedKernelImage image;
    image.ref =
        PMKernelImageCreateWithTexture(FWOpenGLTextureGetName(frame), FWOpenGLTextureGetTarget(frame),
                                       size.width, size.height, FWOpenGLTextureIsFlipped(frame), options);
    if (image.ref == nullptr) return kErrNoKernel;
    const PMRect extent = PMKernelImageGetExtent(image.ref);
    if (g->ditherEnabled && FWBufferGetAttachment(frameBuffer, kVisualCompositorDitherAttachment, nullptr)) {
        if (g->noiseImage == nullptr) g->noiseImage = PMKernelImageCreateWithARGB8(NoiseData(), 128, 32, 64);
        if (g->noiseImage == nullptr) return kErrNoKernel;
        const PMKernelArgument args[4] = {
            {image.ref, 0}, {g->noiseImage, 0}, {nullptr, double(NextSeed())}, {nullptr, p->widthF}};
        if (!image.Replace(PMKernelApply(kernels[kApplyDitheringNoise], extent, args, 4)))
            return kErrNoKernel;
    }
    bool blending = true;
    const double opacity[1] = {o};
    switch (mode) {
        case kVisualCompositorModeStraightAlpha:
            if (!image.Replace(
                    applySimpleKernel(kernels[kStraightAlphaToPreMulBlack], image.ref, nullptr, 0)))
                return kErrNoKernel;
            break;
        case kVisualCompositorModePreMulWhiteAlpha:
            if (!image.Replace(applySimpleKernel(kernels[kPreMulWhiteToPreMulBlack], image.ref, nullptr, 0)))
                return kErrNoKernel;
            break;
        case kVisualCompositorModeStraightAlphaBlend:
            if (!image.Replace(
                    applySimpleKernel(kernels[kStraightAlphaBlendToPreMulBlack], image.ref, opacity, 1)))
                return kErrNoKernel;
            break;
        case kVisualCompositorModeBlend:
            if (!image.Replace(applySimpleKernel(kernels[kBlendToPreMulBlack], image.ref, opacity, 1)))
                return kErrNoKernel;
            break;
        case kVisualCompositorModeCopy:
            if (!image.Replace(applySimpleKernel(kernels[kSrcCopyToPreMulBlack], image.ref, nullptr, 0)))
                return kErrNoKernel;
            blending = false;
            break;
        default:
            break;
    }
    if (matte != nullptr) {
        const FWSize ms = FWImageBufferGetEncodedSize(matte);
        OwnedKernelImage matteImage;
        matteImage.ref =
            PMKernelImageCreateWithTexture(FWOpenGLTextureGetName(matte), FWOpenGLTextureGetTarget(matte),
                                           ms.width, ms.height, FWOpenGLTextureIsFlipped(matte), nullptr);
        if (matteImage.ref == nullptr) return kErrNoKernel;
        if (ms.width != extent.width || ms.height != extent.height) {
            if (!matteImage.Replace(PMKernelImageCreateByScaling(matteImage.ref, extent.width / ms.width,
                                                                 extent.height / ms.height)))
                return kErrNoKernel;
        }
        const PMKernelArgument args[2] = {{image.ref, 0}, {matteImage.ref, 0}};
        if (!image.Replace(PMKernelApply(kernels[kApplyMatte], extent, args, 2))) return kErrNoKernel;
        blending = true;
    }
    // The picture's top row at the port's top (y grows downward in the matte box).
    const XJAffineTransform flip{1, 0, 0, -1, -extent.x, extent.height + extent.y};
    if (!image.Replace(PMKernelImageCreateByClampedTransform(image.ref, flip))) return kErrNoKernel;
    VYStatus status = kErrNone;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glScaled(p->widthF / extent.width, p->heightF / extent.height, 1);
    const PMRect r{0, 0, extent.width, extent.height};
    Blended(blending, [&] {
        if (status == kErrNone) status = PMContextDrawKernelImage(context, image.ref, r, r);
    });
    glPopMatrix();
    return status;
}

bool OverrideForcesPreMulBlack(FWImageBufferRef frame) {
    BKTypeRef v = FWBufferGetAttachment(frame, kVYCompositionOverrideAttachment, nullptr);
    return v != nullptr && BKEqual(v, kVisualCompositorPreMulBlackValue);
}

// Whether step 6 only clears the buffer to the premultiplied background colour.
bool BackgroundIsAClear(const VisualCompositorVUInstance* g) {
    const bool sameColours = std::memcmp(&g->background, &g->matteBoxColor, sizeof g->background) == 0;
    return g->clipMatte == nullptr || (!g->drawMatteBox && g->background.alpha == 0) ||
           (g->drawMatteBox && ((g->background.alpha == 0 && g->matteBoxColor.alpha == 0) || sameColours));
}

void ClearToBackground(const VisualCompositorVUInstance* g) {
    GLfloat bg[4];
    PremultipliedColor(g->background, bg);
    glClearColor(bg[0], bg[1], bg[2], bg[3]);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Whether the kernel path draws the frame's colours as they are: no colour matching, 601 fix-up or dither.
bool FiltersKeepColours(VisualCompositorVUInstance* g, FWImageBufferRef frame) {
    BKTypeRef space = nullptr;
    if (MatchesColour(g, frame, &space)) return false;
    BKTypeRef converted = FWBufferGetAttachment(frame, kVYFWBufferWasConvertedWith601MatrixKey, nullptr);
    if (converted != nullptr && BKEqual(converted, kBKBooleanTrue)) return false;
    return !(g->ditherEnabled && FWBufferGetAttachment(frame, kVisualCompositorDitherAttachment, nullptr));
}

// Whether the port covers the whole target one texel on one pixel with a 32-bit ARGB frame of the target's
// size and no matte, drawn with its colours as they are: then the drawing's result at each pixel depends
// on that pixel of the frame and of the output alone, and the rows can be worked in memory (FillRows,
// BlendRows) instead.
bool CoversTheWholeTarget(VisualCompositorVUInstance* g, const VisualCompositorPort* p,
                          FWImageBufferRef frame) {
    if (p->matte != nullptr) return false;
    if (g->useFilters && g->plainContext != nullptr && !FiltersKeepColours(g, frame)) return false;
    if (!FWBufferIsPixelBuffer(frame) || FWPixelBufferIsPlanar(frame) ||
        FWPixelBufferGetPixelFormatType(frame) != k32ARGBPixelFormat)
        return false;
    const auto& m = p->matrix.matrix;
    const Rect& box = g->matteBox;
    const SInt32 w = g->targetWidth, h = g->targetHeight;
    return m[0][0] == kFixed1 && m[1][1] == kFixed1 && m[0][1] == 0 && m[1][0] == 0 && m[0][2] == 0 &&
           m[1][2] == 0 && m[2][2] == kFract1 && m[2][0] == Long2Fix(box.left) &&
           m[2][1] == Long2Fix(box.top) && box.right - box.left == w && box.bottom - box.top == h &&
           p->widthF == w && p->heightF == h && FWPixelBufferGetWidth(frame) == size_t(w) &&
           FWPixelBufferGetHeight(frame) == size_t(h);
}

// The frame's rows into g->copyRows, bottom row first as the drawing lays them, alpha made 1: what a copy
// port over the whole target draws on either path.
VYStatus FillRows(VisualCompositorVUInstance* g, FWImageBufferRef frame) {
    const auto w = static_cast<size_t>(g->targetWidth), h = static_cast<size_t>(g->targetHeight);
    g->copyRows.resize(w * h);
    if (VYStatus err = FWPixelBufferLockBaseAddress(frame, kFWPixelBufferLock_ReadOnly)) return err;
    const auto* base = static_cast<const UInt8*>(FWPixelBufferGetBaseAddress(frame));
    const size_t rowBytes = FWPixelBufferGetBytesPerRow(frame);
    // Alpha is the first byte of each pixel: the low byte of a little-endian word.
    constexpr UInt32 kOpaque = std::endian::native == std::endian::little ? 0x000000FFu : 0xFF000000u;
    for (size_t y = 0; y < h; ++y) {
        UInt32* to = g->copyRows.data() + (h - 1 - y) * w;
        std::memcpy(to, base + y * rowBytes, w * 4);
        for (size_t x = 0; x < w; ++x)
            to[x] |= kOpaque;
    }
    FWPixelBufferUnlockBaseAddress(frame, kFWPixelBufferLock_ReadOnly);
    return kErrNone;
}

// Each byte of under[0, n) as a colour under from's byte of the same place with that alpha into to, as the
// drawing blends a port of the mode (the straight-alpha and premultiplied ones): the port's premultiplied
// colour p (straight alpha: from times alpha rounded to nearest, (p' + p' / 256) / 256 with p' = f a + 128;
// premultiplied black: from; premultiplied white: from less one minus alpha, not below 0) plus to times
// one minus alpha as the software renderer's 8-bit blend multiplies, (q + q / 256 + 128) / 256 with q =
// u (255 - a). Every step fits 16 bits.
template <UInt32 kMode>
void BlendBytes(const UInt8* __restrict from, const UInt8* __restrict alpha, const UInt8* __restrict under,
                UInt8* __restrict to, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const UInt16 a = alpha[i], f = from[i];
        UInt16 p = f;
        if constexpr (kMode == kVisualCompositorModeStraightAlpha) {
            const auto r = static_cast<UInt16>(f * a + 128);
            p = static_cast<UInt16>((r + (r >> 8)) >> 8);
        } else if constexpr (kMode == kVisualCompositorModePreMulWhiteAlpha) {
            p = static_cast<UInt16>(f + a > 255 ? f + a - 255 : 0);
        }
        const auto q = static_cast<UInt16>(under[i] * (255 - a));
        const auto v = static_cast<UInt16>(p + ((q + (q >> 8) + 128) >> 8));
        to[i] = static_cast<UInt8>(v < 255 ? v : 255);
    }
}

// Whether BlendRows blends ports of the mode.
bool BlendsInMemory(UInt32 mode) {
    return mode == kVisualCompositorModeStraightAlpha || mode == kVisualCompositorModePreMulWhiteAlpha ||
           mode == kVisualCompositorModePreMulBlackAlpha;
}

// A frame of a mode BlendsInMemory takes over the opaque rows of a copy port, into g->copyRows, to the bit
// as the drawing blends it on either path (BlendBytes: the combiner's or kernel's colour, then the blend);
// alpha stays 1, the destination's. under: a copy port's frame whose rows are not laid yet (FillRows), laid
// as each run is blended; null when g->copyRows holds them.
VYStatus BlendRows(VisualCompositorVUInstance* g, UInt32 mode, FWImageBufferRef frame,
                   FWImageBufferRef under) {
    const auto w = static_cast<size_t>(g->targetWidth), h = static_cast<size_t>(g->targetHeight);
    if (under != nullptr) g->copyRows.resize(w * h);
    if (g->copyRows.size() != w * h) return kErrParam;
    if (VYStatus err = FWPixelBufferLockBaseAddress(frame, kFWPixelBufferLock_ReadOnly)) return err;
    if (under != nullptr) {
        if (VYStatus err = FWPixelBufferLockBaseAddress(under, kFWPixelBufferLock_ReadOnly)) {
            FWPixelBufferUnlockBaseAddress(frame, kFWPixelBufferLock_ReadOnly);
            return err;
        }
    }
    const auto* base = static_cast<const UInt8*>(FWPixelBufferGetBaseAddress(frame));
    const size_t rowBytes = FWPixelBufferGetBytesPerRow(frame);
    const auto* underBase =
        under != nullptr ? static_cast<const UInt8*>(FWPixelBufferGetBaseAddress(under)) : nullptr;
    const size_t underRowBytes = under != nullptr ? FWPixelBufferGetBytesPerRow(under) : 0;
    // In runs of pixels, each pixel's alpha spread over its four bytes first, so that every byte takes the
    // same steps (the alpha byte's result is made 1 after).
    constexpr size_t kRun = 256;
    constexpr bool little = std::endian::native == std::endian::little;
    constexpr UInt32 kOpaque = little ? 0x000000FFu : 0xFF000000u;  // the alpha byte of a word
    UInt8 alpha[kRun * 4];
    UInt8 held[kRun * 4];  // a run of laid rows, blended back over themselves
    for (size_t y = 0; y < h; ++y) {
        const UInt8* from = base + y * rowBytes;
        auto* to = reinterpret_cast<UInt8*>(g->copyRows.data() + (h - 1 - y) * w);
        for (size_t x0 = 0; x0 < w; x0 += kRun) {
            const size_t n = std::min(kRun, w - x0) * 4;
            const UInt8* f = from + x0 * 4;
            UInt8* t = to + x0 * 4;
            const UInt8* u = held;
            if (underBase != nullptr)
                u = underBase + y * underRowBytes + x0 * 4;
            else
                std::memcpy(held, t, n);
            for (size_t i = 0; i < n; i += 4) {
                UInt32 word;
                std::memcpy(&word, f + i, 4);
                const UInt32 spread = (little ? word & 0xFF : word >> 24) * 0x01010101u;
                std::memcpy(alpha + i, &spread, 4);
            }
            if (mode == kVisualCompositorModeStraightAlpha)
                BlendBytes<kVisualCompositorModeStraightAlpha>(f, alpha, u, t, n);
            else if (mode == kVisualCompositorModePreMulWhiteAlpha)
                BlendBytes<kVisualCompositorModePreMulWhiteAlpha>(f, alpha, u, t, n);
            else
                BlendBytes<kVisualCompositorModePreMulBlackAlpha>(f, alpha, u, t, n);
            for (size_t i = 0; i < n; i += 4) {
                UInt32 word;
                std::memcpy(&word, t + i, 4);
                word |= kOpaque;
                std::memcpy(t + i, &word, 4);
            }
        }
    }
    if (under != nullptr) FWPixelBufferUnlockBaseAddress(under, kFWPixelBufferLock_ReadOnly);
    FWPixelBufferUnlockBaseAddress(frame, kFWPixelBufferLock_ReadOnly);
    return kErrNone;
}

// g->copyRows into the output's texture.
VYStatus UploadRows(VisualCompositorVUInstance* g, FWOpenGLBufferRef output) {
    return unit_routines::UploadARGBRows(output, size_t(g->targetWidth), size_t(g->targetHeight),
                                         g->copyRows.data());
}

// Step 6 where it is more than a clear: the background through the clip matte.
VYStatus DrawBackground(VisualCompositorVUInstance* g, bool* drawn) {
    GLfloat bg[4], box[4];
    PremultipliedColor(g->background, bg);
    PremultipliedColor(g->matteBoxColor, box);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    OwnedBuffer texture;
    if (VYStatus err = FWOpenGLTextureCacheCreateTextureFromImage(nullptr, g->textureCache, g->clipMatte,
                                                                  nullptr, &texture.ref))
        return err;
    const GLenum target = FWOpenGLTextureGetTarget(texture.ref);
    glActiveTexture(GL_TEXTURE0);
    glEnable(target);
    glBindTexture(target, FWOpenGLTextureGetName(texture.ref));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The colours are premultiplied, so each pass is drawn over what is there with one, one minus source
    // alpha (source alpha would count the colour's alpha and the matte's twice), the matte-box colour
    // weighted by what the matte leaves of it.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const TexCoords c = CleanCoords(texture.ref);
    const Rect& b = g->matteBox;
    auto quad = [&] {
        glBegin(GL_QUADS);
        glMultiTexCoord2fv(GL_TEXTURE0, c.ll);
        glVertex2f(b.left, b.bottom);
        glMultiTexCoord2fv(GL_TEXTURE0, c.lr);
        glVertex2f(b.right, b.bottom);
        glMultiTexCoord2fv(GL_TEXTURE0, c.ur);
        glVertex2f(b.right, b.top);
        glMultiTexCoord2fv(GL_TEXTURE0, c.ul);
        glVertex2f(b.left, b.top);
        glEnd();
    };
    if (g->background.alpha != 0) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4fv(bg);
        quad();
    }
    if (g->matteBoxColor.alpha != 0) {
        SetCombine(GL_MODULATE, GL_MODULATE);
        SetSource(GL_SRC0_RGB, GL_PRIMARY_COLOR, GL_SRC_COLOR);
        SetSource(GL_SRC1_RGB, GL_TEXTURE, GL_ONE_MINUS_SRC_ALPHA);
        SetSource(GL_SRC0_ALPHA, GL_PRIMARY_COLOR, GL_SRC_ALPHA);
        SetSource(GL_SRC1_ALPHA, GL_TEXTURE, GL_ONE_MINUS_SRC_ALPHA);
        glColor4fv(box);
        quad();
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_BLEND);
    glBindTexture(target, 0);
    glDisable(target);
    glColor4f(1, 1, 1, 1);
    *drawn = true;
    return kErrNone;
}

}  // namespace

const char* visualCompositorVU_KernelSource() {
    return kCompositorKernels;
}

const UInt8* visualCompositorVU_NoiseData() {
    return NoiseData();
}

Boolean visualCompositorVU_IsOpenGLPassThru(const VisualCompositorPort* port, FWImageBufferRef frame) {
    if (frame == nullptr || FWBufferGetAttachment(frame, kVYOpenGLBufferTypeAttachment, nullptr) == nullptr)
        return false;
    BKTypeRef value = nullptr;
    VYVisualContextGetAttribute(port->inputContext, kVisualCompositorDisableOpenGLPassThruKey, &value);
    return !(value != nullptr && BKEqual(value, kBKBooleanTrue));
}

void visualCompositorVU_Dispose(VisualCompositorVUInstance* g) {
    FWOpenGLBufferPoolRelease(g->pool);
    g->pool = nullptr;
    FWOpenGLTextureCacheRelease(g->textureCache);
    g->textureCache = nullptr;
    PMContextRelease(g->plainContext);
    PMContextRelease(g->matchedContext);
    g->plainContext = g->matchedContext = nullptr;
    PMFilterRelease(g->clampFilter);
    g->clampFilter = nullptr;
    if (g->glContext != nullptr) ZGLDestroyContext(g->glContext);
    g->glContext = nullptr;
    ZGLReleasePixelFormat(g->pixelFormat);
    g->pixelFormat = nullptr;
    FWBufferRelease(g->clipMatte);
    g->clipMatte = nullptr;
    FWBufferRelease(g->lastOutput);
    g->lastOutput = nullptr;
    SetRetained(&g->outputColorSpace, nullptr);
    g->poolWidth = g->poolHeight = 0;
}

VYStatus visualCompositorVU_Composite(VisualCompositorVUInstance* g, BKAllocatorRef allocator,
                                      const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image) {
    *image = nullptr;
    if (g->drawingFailed) return kErrNone;
    // 1. The target size, lowered to a held single input's.
    if (VYStatus err = VUGetTargetDimensions(g->target, &g->targetWidth, &g->targetHeight))
        return Failed(g, err);
    if (g->singleInputNeedsProcessing) {
        if (g->singleInputWidth > 0 && g->singleInputWidth < g->targetWidth)
            g->targetWidth = g->singleInputWidth;
        if (g->singleInputHeight > 0 && g->singleInputHeight < g->targetHeight)
            g->targetHeight = g->singleInputHeight;
    }
    // 2. The resources.
    if (VYStatus err = BuildResources(g)) return Failed(g, err);
    if (g->glContext == nullptr) return kErrNone;
    ZGLContextScope scope(g->glContext);
    if (!scope.ok()) return kErrNeededObjectMissing;
    // 3. The display mask.
    if (VYStatus err = unit_routines::ApplyDisplayMask(g)) return Failed(g, err);
    // 4. Each port's target size.
    SetPortTargetDimensions(g);
    // 5. The output buffer and the projection of the matte box.
    if (g->pool == nullptr) return kErrNone;
    OwnedBuffer output;
    if (FWOpenGLBufferPoolCreateOpenGLBuffer(nullptr, g->pool, &output.ref) != kErrNone || output.ref == nullptr)
        return kErrNone;
    CanUseBlendFuncSeparate();
    if (VYStatus err = FWOpenGLBufferAttach(output.ref, g->glContext, 0, 0, g->virtualScreen)) return err;
    glViewport(0, 0, g->targetWidth, g->targetHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(g->matteBox.left, g->matteBox.right, g->matteBox.bottom, g->matteBox.top, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // 6. The background. A clear waits for the first port drawn, which may cover it whole.
    bool drawn = false;
    bool clearOwed = BackgroundIsAClear(g);
    bool rowsPending = false;               // the output is worked in memory, not yet in its texture
    FWImageBufferRef unlaidCopy = nullptr;  // a copy port's frame (in `kept`) not yet in g->copyRows
    const auto flushRows = [&]() -> VYStatus {
        if (!rowsPending) return kErrNone;
        rowsPending = false;
        if (unlaidCopy != nullptr) {
            if (VYStatus err = FillRows(g, unlaidCopy)) return err;
            unlaidCopy = nullptr;
        }
        return UploadRows(g, output.ref);
    };
    if (!clearOwed) {
        if (VYStatus err = DrawBackground(g, &drawn)) return err;
    }
    // 7 and 8. The layers, highest first; each port of a layer in list order.
    Gathered gathered;
    DrawnFrames kept;
    bool usedMatched = false;
    SInt64 bound = 32768;
    for (;;) {
        bool found = false;
        SInt64 layer = 0;
        for (VisualCompositorPort* p = g->ports.next; p != &g->ports; p = p->next) {
            const SInt64 l = p->layer;
            if (l < bound && l >= -32769 && (!found || l > layer)) {
                layer = l;
                found = true;
            }
        }
        if (!found) break;
        bound = layer;
        for (VisualCompositorPort* p = g->ports.next; p != &g->ports; p = p->next) {
            if (p->layer != layer) continue;
            OwnedBuffer frame;
            if (p == g->heldPort && p->currentlyActive && g->heldFrame != nullptr) {
                frame.ref = g->heldFrame;
                g->heldFrame = nullptr;
                g->heldPort = nullptr;
            } else {
                VYVisualContextCopyImageForTime(p->inputContext, allocator, timeStamp, &frame.ref);
            }
            if (frame.ref == nullptr || !p->currentlyActive) continue;
            if (!p->openGLPassThroughDisabled && visualCompositorVU_IsOpenGLPassThru(p, frame.ref)) {
                // Asks the port's producer for frames it does not hand through; the next request composites.
                if (VYStatus err = VYVisualContextSetAttribute(
                        p->inputContext, kVisualCompositorDisableOpenGLPassThruKey, kBKBooleanTrue))
                    return err;
                p->openGLPassThroughDisabled = true;
                return kErrNone;
            }
            Gather(gathered, frame.ref);
            const UInt32 mode = OverrideForcesPreMulBlack(frame.ref) ? kVisualCompositorModePreMulBlackAlpha
                                                                     : p->effectiveTransferMode.mode;
            // A copy port drawn first over the whole target is laid as rows in memory, and straight-alpha and
            // premultiplied ports over the whole target blended into them, until a port that must be drawn.
            const bool rowsFirst = clearOwed && mode == kVisualCompositorModeCopy;
            if ((rowsFirst || (rowsPending && BlendsInMemory(mode))) &&
                CoversTheWholeTarget(g, p, frame.ref)) {
                if (rowsFirst) {
                    unlaidCopy = frame.ref;  // laid with the first blend over it, or by flushRows
                } else {
                    if (VYStatus err = BlendRows(g, mode, frame.ref, unlaidCopy)) return err;
                    unlaidCopy = nullptr;
                }
                clearOwed = false;
                rowsPending = true;
                drawn = true;
                kept.frames.push_back(frame.ref);
                frame.ref = nullptr;
                continue;
            }
            if (VYStatus err = flushRows()) return err;
            if (clearOwed) {
                clearOwed = false;
                ClearToBackground(g);
            }
            OwnedBuffer matte, texture;
            if (p->matte != nullptr) {
                if (VYStatus err = FWOpenGLTextureCacheCreateTextureFromImage(nullptr, g->textureCache,
                                                                              p->matte, nullptr, &matte.ref))
                    return err;
            }
            if (VYStatus err = FWOpenGLTextureCacheCreateTextureFromImage(nullptr, g->textureCache, frame.ref,
                                                                          nullptr, &texture.ref))
                return err;
            const double o = Unit16(p->effectiveTransferMode.red);
            GLfloat mv[16];
            ModelView(p->matrix, mv);
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixf(mv);
            if (!g->useFilters || g->plainContext == nullptr) {
                const bool exact = matte.ref == nullptr && OneTexelPerPixel(g, p, texture.ref);
                DrawWithOpenGL(p, mode, texture.ref, matte.ref, o, exact ? GL_NEAREST : GL_LINEAR);
            } else if (VYStatus err =
                           DrawWithFilters(g, p, mode, frame.ref, texture.ref, matte.ref, o, &usedMatched)) {
                return err;
            }
            glLoadIdentity();
            drawn = true;
            kept.frames.push_back(frame.ref);
            frame.ref = nullptr;
        }
    }
    // 11. The end of the frame.
    if (!drawn) return kErrNone;
    if (VYStatus err = flushRows()) return err;
    glFlush();
    FWOpenGLTextureCacheFlush(g->textureCache, 0);
    if (usedMatched && g->outputColorSpace != nullptr)
        FWBufferSetAttachment(output.ref, kFWImageBufferZGColorSpaceKey, g->outputColorSpace,
                              kFWAttachmentMode_ShouldPropagate);
    else if (gathered.space != nullptr)
        FWBufferSetAttachment(output.ref, kFWImageBufferZGColorSpaceKey, gathered.space,
                              kFWAttachmentMode_ShouldPropagate);
    else
        FWBufferRemoveAttachment(output.ref, kFWImageBufferZGColorSpaceKey);
    const std::pair<BKStringRef, BKTypeRef> tags[] = {{kFWImageBufferGammaLevelKey, gathered.gamma},
                                                      {kVYImageStartTimeRecordAttachment, gathered.startTime},
                                                      {kFWBufferMovieTimeKey, gathered.movieTime}};
    for (const auto& [key, value] : tags) {
        if (value != nullptr)
            FWBufferSetAttachment(output.ref, key, value, kFWAttachmentMode_ShouldPropagate);
        else
            FWBufferRemoveAttachment(output.ref, key);
    }
    if (gathered.openGLType)
        FWBufferSetAttachment(output.ref, kVYOpenGLBufferTypeAttachment, kVYOpenGLBufferTypeAttachment,
                              kFWAttachmentMode_ShouldPropagate);
    else
        FWBufferRemoveAttachment(output.ref, kVYOpenGLBufferTypeAttachment);
    *image = output.ref;
    output.ref = nullptr;
    return kErrNone;
}
