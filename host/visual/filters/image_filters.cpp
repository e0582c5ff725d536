/*
 * Builds chains of reference-counted image nodes and turns a whole chain into one GLSL pass when
 * it is drawn. A filter holds parameters and an input; copying its output freezes them into a new
 * node that retains the input, so a chain ends at a node that names a texture. Drawing walks from
 * the outermost node down to that texture, composes the clamps' inverse transforms into one map,
 * and turns the colour operations into a list of stages in the order they apply. The stage list,
 * the texture target and the way of fetching select a program, which the context keeps along with
 * its colour cubes under a mutex. Matrices, powers and geometry reach the program as uniforms, so
 * changing a parameter's value needs no new program as long as the stages and the fetch stay the
 * same.
 */
#include "host/visual/filters/image_filters.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/colour/colour_space.h"
#include "host/core/status.h"
#include "host/visual/filters/gl_program.h"

namespace {

// The reference from the create call is kept for the life of the process: the keys and the marker
// made here are not released.
BKStringRef MakeKey(const char* text) {
    return BKStringCreateWithCString(kBKAllocatorDefault, text, kBKStringEncodingASCII);
}

// Points a side of a colour cube when the options give no size.
constexpr int kDefaultCubeSize = 32;
constexpr int kParametricCubeSize = 64;
// Has to match the lengths of uMatrix and uPower in FragmentShader, because a stage uses its own
// index as its slot in them.
constexpr int kMaxStages = 16;
// Has to match the uCube0 and uCube1 samplers and the length of uCubeScale in FragmentShader.
constexpr int kMaxCubes = 2;
constexpr size_t kMaxPrograms = 32;
constexpr size_t kMaxCubesKept = 8;

// An affine colour operation: rgb' = m * rgb + offset.
struct ColorMatrix {
    // Row-major: m[i * 3 + j] is the weight of input component j in output component i. The
    // default is the identity.
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<double, 3> offset{0, 0, 0};
};

// The one matrix that does `first` and then `second`: second.m * (first.m * rgb + first.offset) +
// second.offset. The order matters. With first adding 0.1 and second doubling and then adding 0.3,
// the offset is 0.3 + 2 * 0.1 = 0.5.
ColorMatrix Multiply(const ColorMatrix& second, const ColorMatrix& first) {
    ColorMatrix r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += second.m[i * 3 + k] * first.m[k * 3 + j];
            r.m[i * 3 + j] = s;
        }
        double o = second.offset[i];
        for (int k = 0; k < 3; ++k)
            o += second.m[i * 3 + k] * first.offset[k];
        r.offset[i] = o;
    }
    return r;
}

// YCbCr (Cb, Cr about 0) from RGB and back, full range, by the matrix's luma weights.
ColorMatrix RGBToYCbCr(double kr, double kb) {
    // The three weights sum to 1, so white has luma 1 and a grey has Cb = Cr = 0. The rows below
    // are Y, Cb = (B - Y) / (2 (1 - kb)) and Cr = (R - Y) / (2 (1 - kr)), which keeps both
    // differences within -0.5..0.5. With kr = 0.299 and kb = 0.114, pure blue gives Y = 0.114, Cb
    // = 0.5 and Cr of about -0.081.
    const double kg = 1 - kr - kb;
    ColorMatrix c;
    c.m = {kr,
           kg,
           kb,
           -kr / (2 * (1 - kb)),
           -kg / (2 * (1 - kb)),
           0.5,
           0.5,
           -kg / (2 * (1 - kr)),
           -kb / (2 * (1 - kr))};
    return c;
}
// The exact inverse of RGBToYCbCr for the same weights. Its columns are Y, Cb and Cr: red and blue
// undo their own difference, and green takes what is left of the luma. For kr = 0.2126 and kb =
// 0.0722, red is Y + 1.5748 Cr and blue is Y + 1.8556 Cb.
ColorMatrix YCbCrToRGB(double kr, double kb) {
    const double kg = 1 - kr - kb;
    ColorMatrix c;
    c.m = {1, 0, 2 * (1 - kr), 1, -2 * (1 - kb) * kb / kg, -2 * (1 - kr) * kr / kg, 1, 2 * (1 - kb), 0};
    return c;
}

// A new value needs more than its cases in the switches: ChangesColor counts whatever is not
// kClamp as a colour change, and AppendColorStages takes a colour change that is not kGamma to be
// a matrix.
enum class Op { kColorControls, kHue, kGamma, kClamp };

}  // namespace

// These constants have external linkage only because the header declares them extern first; a
// const at namespace scope is otherwise private to its source file. They are filled in during
// static initialisation, so another file's static initialiser must not count on them.
const BKStringRef kPMContextWorkingColorSpace = MakeKey("PMContextWorkingColorSpace");
const BKStringRef kPMContextOutputColorSpace = MakeKey("PMContextOutputColorSpace");
const BKStringRef kPMContextParametricColorMatching = MakeKey("PMContextParametricColorMatching");
const BKStringRef kPMContextColorCubeSize = MakeKey("PMContextColorCubeSize");
const BKStringRef kPMContextUseSoftwareRenderer = MakeKey("PMContextUseSoftwareRenderer");
const BKStringRef kPMImageColorSpace = MakeKey("PMImageColorSpace");
const BKStringRef kPMImageIgnorePixelFormatFor601Fixup = MakeKey("PMImageIgnorePixelFormatFor601Fixup");
const BKStringRef kPMImageAutomaticVideoFilters = MakeKey("PMImageAutomaticVideoFilters");
const BKStringRef kPMImageVideoGeometryCorrection = MakeKey("PMImageVideoGeometryCorrection");

BKTypeRef PMNullColorSpace() {
    // Made at the first call, once even when threads race for it, so the marker does not depend on
    // the order of static initialisation.
    static const BKTypeRef marker = MakeKey("XJNull");
    return marker;
}

bool PMIsNullColorSpace(BKTypeRef space) {
    // Compared by value, not by address, so an equal string made elsewhere counts as the marker
    // too.
    return space != nullptr && BKEqual(space, PMNullColorSpace());
}

// ---- Images ----

struct PMImage {
    std::atomic<long> refs{1};
    // A texture, or an operation on an input image.
    bool leaf = true;
    // The texture is borrowed: PMImageRelease does not delete it, so it has to exist whenever an
    // image built on it is drawn.
    GLuint name = 0;
    GLenum target = 0;
    double width = 0, height = 0;
    bool flipped = false;
    BKTypeRef colorSpace = nullptr;  // retained; null: none
    bool fixup601 = false;
    BKTypeRef videoFilters = nullptr;  // retained, not read
    // Read only when leaf is false; it says which of matrix, power and transform counts.
    Op op = Op::kColorControls;
    ColorMatrix matrix;  // colour controls and hue
    double power = 1;    // gamma
    XJAffineTransform transform;
    // Null in a leaf and set in any other node, since PMFilterCopyOutputImage refuses to work
    // without an input. The loops that walk down to the leaf rely on this and do not test for
    // null.
    PMImage* input = nullptr;  // retained
};

PMImageRef PMImageCreateWithTexture(GLuint name, GLenum target, double width, double height, bool flipped,
                                    BKDictionaryRef options) {
    // Written as !(size > 0) so that a NaN is refused along with zero and negative sizes.
    if (name == 0 || !(width > 0) || !(height > 0)) return nullptr;
    auto* image = new (std::nothrow) PMImage;
    if (image == nullptr) return nullptr;
    image->name = name;
    image->target = target;
    image->width = width;
    image->height = height;
    image->flipped = flipped;
    // The options are read after the allocation has succeeded, so a failed allocation has no
    // retained colour space to give back. The space arrives already retained, and PMImageRelease
    // drops that reference.
    const VYFilterTextureOptions o = VYFilterReadTextureOptions(options);
    image->colorSpace = o.colorSpace;
    image->fixup601 = o.fixup601;
    if (options != nullptr)
        if (BKTypeRef v = BKDictionaryGetValue(options, kPMImageAutomaticVideoFilters))
            image->videoFilters = BKRetain(v);
    return image;
}

PMImageRef PMImageRetain(PMImageRef image) {
    if (image != nullptr) image->refs.fetch_add(1, std::memory_order_relaxed);
    return image;
}

void PMImageRelease(PMImageRef image) {
    // A loop instead of recursion, so a long chain does not use up the stack. Freeing a node gives
    // up its one reference on its input, which the next turn drops; the walk stops at the first
    // node that somebody else still holds.
    while (image != nullptr && image->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        PMImage* input = image->input;
        if (image->colorSpace != nullptr) BKRelease(image->colorSpace);
        if (image->videoFilters != nullptr) BKRelease(image->videoFilters);
        delete image;
        image = input;
    }
}

PMRect PMImageGetExtent(PMImageRef image) {
    if (image == nullptr) return {0, 0, 0, 0};
    // A clamp anywhere in the chain makes the result unbounded, even under later colour filters.
    // The rectangle stands for that with finite numbers: from -1e9 to 1e9 on both axes.
    for (PMImage* i = image; i != nullptr; i = i->input)
        if (!i->leaf && i->op == Op::kClamp) return {-1e9, -1e9, 2e9, 2e9};
    PMImage* leaf = image;
    // Colour filters do not move or resize the picture, so without a clamp the extent is that of
    // the texture.
    while (!leaf->leaf)
        leaf = leaf->input;
    return {0, 0, leaf->width, leaf->height};
}

// ---- Filters ----

struct PMFilter {
    std::atomic<long> refs{1};
    // Has no default: PMFilterCreateWithName sets it before handing the filter out, and it does
    // not change afterwards.
    Op op;
    PMImage* input = nullptr;  // retained
    double saturation = 1, brightness = 0, contrast = 1;
    double angle = 0;
    double power = 1;
    XJAffineTransform transform;
};

PMFilterRef PMFilterCreateWithName(const char* name) {
    if (name == nullptr) return nullptr;
    Op op;
    if (std::strcmp(name, "PMColorControls") == 0) {
        op = Op::kColorControls;
    } else if (std::strcmp(name, "PMHueAdjust") == 0) {
        op = Op::kHue;
    } else if (std::strcmp(name, "PMGammaAdjust") == 0) {
        op = Op::kGamma;
    } else if (std::strcmp(name, "PMAffineClamp") == 0) {
        op = Op::kClamp;
    } else {
        return nullptr;
    }
    auto* f = new (std::nothrow) PMFilter;
    if (f != nullptr) f->op = op;
    return f;
}

PMFilterRef PMFilterRetain(PMFilterRef filter) {
    if (filter != nullptr) filter->refs.fetch_add(1, std::memory_order_relaxed);
    return filter;
}

void PMFilterRelease(PMFilterRef filter) {
    if (filter == nullptr || filter->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    PMImageRelease(filter->input);
    delete filter;
}

// Resets every parameter whatever the filter's kind. The values repeat the member initialisers of
// PMFilter, so the two have to be changed together.
void PMFilterSetDefaults(PMFilterRef filter) {
    if (filter == nullptr) return;
    filter->saturation = 1;
    filter->brightness = 0;
    filter->contrast = 1;
    filter->angle = 0;
    filter->power = 1;
    filter->transform = XJAffineTransform{};
}

namespace {

// The one place that says which numeric keys a kind of filter has; the setter and the getter both
// go through it. The result points into the filter, and null means the key does not belong to it:
// "inputAngle" finds a slot in a hue filter but not in a gamma filter.
double* NumberSlot(PMFilterRef f, const char* key) {
    if (f == nullptr || key == nullptr) return nullptr;
    switch (f->op) {
        case Op::kColorControls:
            if (std::strcmp(key, "inputSaturation") == 0) return &f->saturation;
            if (std::strcmp(key, "inputBrightness") == 0) return &f->brightness;
            if (std::strcmp(key, "inputContrast") == 0) return &f->contrast;
            return nullptr;
        case Op::kHue:
            return std::strcmp(key, "inputAngle") == 0 ? &f->angle : nullptr;
        case Op::kGamma:
            return std::strcmp(key, "inputPower") == 0 ? &f->power : nullptr;
        case Op::kClamp:
            return nullptr;
    }
    return nullptr;
}

}  // namespace

VYStatus PMFilterSetNumber(PMFilterRef filter, const char* key, double value) {
    double* slot = NumberSlot(filter, key);
    if (slot == nullptr) return kErrParam;
    *slot = value;
    return kErrNone;
}

VYStatus PMFilterGetNumber(PMFilterRef filter, const char* key, double* value) {
    double* slot = NumberSlot(filter, key);
    if (slot == nullptr || value == nullptr) return kErrParam;
    *value = *slot;
    return kErrNone;
}

VYStatus PMFilterSetImage(PMFilterRef filter, const char* key, PMImageRef image) {
    if (filter == nullptr || key == nullptr || std::strcmp(key, "inputImage") != 0) return kErrParam;
    // Retained before the old input is released, so that setting the image the filter already
    // holds cannot free it in between. A null image is accepted and clears the input, after which
    // PMFilterCopyOutputImage returns null.
    PMImageRetain(image);
    PMImageRelease(filter->input);
    filter->input = image;
    return kErrNone;
}

VYStatus PMFilterSetTransform(PMFilterRef filter, const char* key, const XJAffineTransform& transform) {
    if (filter == nullptr || filter->op != Op::kClamp || key == nullptr ||
        std::strcmp(key, "inputTransform") != 0)
        return kErrParam;
    // A transform without an inverse is accepted here; it is PMContextDrawImage that refuses it,
    // with kErrParam.
    filter->transform = transform;
    return kErrNone;
}

// The new image takes a copy of the parameters and its own reference on the input, so later
// changes to the filter, or its release, do not affect it. No OpenGL call is made here.
PMImageRef PMFilterCopyOutputImage(PMFilterRef filter, const char* key) {
    if (filter == nullptr || key == nullptr || std::strcmp(key, "outputImage") != 0 ||
        filter->input == nullptr)
        return nullptr;
    auto* image = new (std::nothrow) PMImage;
    if (image == nullptr) return nullptr;
    image->leaf = false;
    image->op = filter->op;
    image->input = PMImageRetain(filter->input);
    switch (filter->op) {
        case Op::kColorControls: {
            // Saturation about BT.709 luma, then brightness, then contrast about 0.5.
            const double s = filter->saturation, k = filter->contrast, b = filter->brightness;
            // The weights sum to 1, so each row of the matrix sums to the contrast k and a grey
            // stays grey. The offset comes from expanding k * (v + b - 0.5) + 0.5. With k = 2 and
            // b = 0.1, a grey of 0.5 becomes 2 * 0.5 + 0.2 - 0.5 = 0.7 at any saturation.
            const double w[3] = {0.2126, 0.7152, 0.0722};
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j)
                    image->matrix.m[i * 3 + j] = k * ((i == j ? s : 0) + (1 - s) * w[j]);
                image->matrix.offset[i] = k * b + 0.5 * (1 - k);
            }
            break;
        }
        case Op::kHue: {
            // Rotation about the unit grey axis u: cos I + sin [u]x + (1 - cos) u u^T.
            const double c = std::cos(filter->angle), s = std::sin(filter->angle) / std::sqrt(3.0);
            const double t = (1 - c) / 3;
            image->matrix.m = {c + t, t - s, t + s, t + s, c + t, t - s, t - s, t + s, c + t};
            break;
        }
        case Op::kGamma:
            image->power = filter->power;
            break;
        case Op::kClamp:
            image->transform = filter->transform;
            break;
    }
    return image;
}

// ---- Contexts ----

namespace {

// One step of a drawing's program.
struct Stage {
    // Selects which one of the fields below is read.
    enum Kind { kMatrix, kPower, kCube } kind = kMatrix;
    ColorMatrix matrix;
    double power = 1;
    int cube = 0;  // which cube sampler
};

struct Program {
    // The key ProgramFor builds from what changes the shader's text.
    std::string shape;
    GLuint program = 0;
};

struct Cube {
    // Cubes are found by profile contents and not by object, so two colour space objects with the
    // same profile share one cube.
    std::string from, to;  // the profiles' bytes
    int size = 0;
    GLuint texture = 0;
};

// Takes no vertex attributes: the low two bits of gl_VertexID pick the corner, so vertices 0 to 3
// are (x0, y0), (x1, y0), (x0, y1), (x1, y1), a triangle strip over the rectangle. In a viewport
// 200 pixels wide, x = 50 becomes 50 / 200 * 2 - 1 = -0.5.
const char kVertexShader[] = R"(#version 330 core
uniform vec4 uRect;      // destination corners in viewport pixels: x0, y0, x1, y1
uniform vec2 uViewport;  // viewport size
void main() {
    vec2 corner = vec2((gl_VertexID & 1) != 0 ? uRect.z : uRect.x, (gl_VertexID & 2) != 0 ? uRect.w : uRect.y);
    gl_Position = vec4(corner / uViewport * 2.0 - 1.0, 0.0, 1.0);
}
)";

// How a drawing reads its texture.
enum class Fetch {
    kFiltered,  // through the linear filter
    kExact,     // fragment centres land on texel centres (a whole-pixel move): texels as they are
    kInside,    // and the map is the identity over a rectangle inside the picture: no transform, no edge test
};

// Writes the shader in order: find the picture point, fetch the texel, run the stages on rgb,
// clamp and write. Whatever alters this text, apart from uniforms, has to be part of the key in
// ProgramFor, or two different shaders would share one entry.
std::string FragmentShader(const std::vector<Stage>& stages, GLenum target, Fetch fetch) {
    const bool rect = target == GL_TEXTURE_RECTANGLE;
    std::string s = "#version 330 core\n";
    s += rect ? "uniform sampler2DRect uSource;\n" : "uniform sampler2D uSource;\n";
    s += R"(uniform vec2 uOffset;   // image point = fragment point + offset
uniform mat3 uGeometry;  // image point -> texture picture point
uniform vec2 uSize;      // the texture's picture size
uniform float uFlip;     // 1: the texture holds the top row first
uniform float uClamp;    // 1: edge pixels extended; 0: transparent outside
uniform mat4 uMatrix[16];
uniform vec3 uPower[16];
uniform sampler3D uCube0;
uniform sampler3D uCube1;
uniform vec2 uCubeScale[2];
out vec4 fragColor;
void main() {
)";
    // Inside the picture the identity map gives the point itself and neither the clamp nor the edge test
    // changes it: the same texel as the whole program fetches.
    if (fetch == Fetch::kInside) {
        s += "    vec2 p = gl_FragCoord.xy + uOffset;\n";
    } else {
        // Clamping stops half a pixel inside the edge, at the centre of the outermost texels, so
        // the linear filter does not reach past the picture: in a picture 100 wide, p.x = -3
        // becomes 0.5 and p.x = 120 becomes 99.5.
        s += R"(    vec2 p = (uGeometry * vec3(gl_FragCoord.xy + uOffset, 1.0)).xy;
    if (uClamp > 0.5) {
        p = clamp(p, vec2(0.5), uSize - vec2(0.5));
    } else if (any(lessThan(p, vec2(0.0))) || any(greaterThan(p, uSize))) {
        fragColor = vec4(0.0);
        return;
    }
)";
    }
    // With the top row first in the texture the row is counted from the other end: for a height of
    // 100, p.y = 0.5 reads at 99.5, the last row stored.
    s += "    vec2 t = vec2(p.x, uFlip > 0.5 ? uSize.y - p.y : p.y);\n";
    // The two targets differ in both ways of reading. texelFetch takes a mipmap level for a 2-D
    // texture but not for a rectangle one, and texture() wants pixels for a rectangle but 0..1 for
    // a 2-D texture, hence the division by uSize.
    if (fetch != Fetch::kFiltered)
        s += "    vec4 c = texelFetch(uSource, ivec2(floor(t))" + std::string(rect ? "" : ", 0") + ");\n";
    else
        s += rect ? "    vec4 c = texture(uSource, t);\n" : "    vec4 c = texture(uSource, t / uSize);\n";
    s += "    vec3 rgb = c.rgb;\n";
    for (size_t i = 0; i < stages.size(); ++i) {
        const std::string n = std::to_string(i);
        switch (stages[i].kind) {
            case Stage::kMatrix:
                // The fourth component of 1 brings in the offset, which the drawing puts in the
                // matrix's last column.
                s += "    rgb = (uMatrix[" + n + "] * vec4(rgb, 1.0)).rgb;\n";
                break;
            case Stage::kPower:
                // Negative values are cut to 0 first, because GLSL leaves pow of a negative base
                // undefined. Earlier stages can produce them, as nothing clamps between stages.
                s += "    rgb = pow(max(rgb, vec3(0.0)), uPower[" + n + "]);\n";
                break;
            case Stage::kCube: {
                const std::string c = std::to_string(stages[i].cube);
                // A cube covers only 0..1, so its input is clamped here. The scale and shift then
                // move 0 and 1 onto the centres of the first and last points.
                s += "    rgb = texture(uCube" + c + ", clamp(rgb, 0.0, 1.0) * uCubeScale[" + c +
                     "].x + uCubeScale[" + c + "].y).rgb;\n";
                break;
            }
        }
    }
    // The stages work on rgb alone; alpha passes from the texture unchanged.
    s += "    fragColor = vec4(clamp(rgb, 0.0, 1.0), c.a);\n}\n";
    return s;
}

GLuint Link(const std::string& fragment) {
    return VYFilterLinkProgram(kVertexShader, fragment, nullptr);
}

}  // namespace

struct PMContext {
    std::atomic<long> refs{1};
    ZGLContextObj gl = nullptr;
    BKTypeRef working = nullptr;  // retained colour spaces, or null for none
    BKTypeRef output = nullptr;
    bool parametric = false;
    int cubeSize = kDefaultCubeSize;
    bool software = false;
    // Held for a whole drawing, so two threads drawing with the same filter context take turns.
    std::mutex lock;  // the programs and cubes
    std::vector<Program> programs;
    std::vector<Cube> cubes;
};

VYStatus PMContextCreate(ZGLContextObj glContext, BKDictionaryRef options, PMContextRef* out) {
    // The result is set to null before anything can fail, so the caller does not see a stale
    // pointer after an error.
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    if (glContext == nullptr) return kErrParam;
    BKTypeRef working = nullptr, output = nullptr;
    bool parametric = false, software = false;
    int cubeSize = kDefaultCubeSize;
    if (options != nullptr) {
        // The dictionary's values are only borrowed up to the allocation, so the early returns
        // below have nothing to release.
        working = BKDictionaryGetValue(options, kPMContextWorkingColorSpace);
        output = BKDictionaryGetValue(options, kPMContextOutputColorSpace);
        // Checked before the marker is turned into null, because the marker is a string and would
        // not pass as a colour space.
        for (BKTypeRef space : {working, output})
            if (space != nullptr && !PMIsNullColorSpace(space) && !ZGColorSpaceIsColorSpace(space))
                return kErrParam;
        if (PMIsNullColorSpace(working)) working = nullptr;
        if (PMIsNullColorSpace(output)) output = nullptr;
        BKTypeRef v = BKDictionaryGetValue(options, kPMContextParametricColorMatching);
        parametric = v != nullptr && BKEqual(v, kBKBooleanTrue);
        v = BKDictionaryGetValue(options, kPMContextUseSoftwareRenderer);
        software = v != nullptr && BKEqual(v, kBKBooleanTrue);
        v = BKDictionaryGetValue(options, kPMContextColorCubeSize);
        if (v != nullptr) {
            SInt32 n = 0;
            // The type is checked before the cast. A value that is not a number, or lies outside
            // 2..64, fails the call even when parametric matching would replace the size.
            if (BKGetTypeID(v) != BKNumberGetTypeID() ||
                !BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt32Type, &n) || n < 2 || n > 64)
                return kErrParam;
            cubeSize = n;
        }
    }
    // One space alone stands for both.
    if (working == nullptr) working = output;
    // From here on the two spaces are either both null or both set. PMContextIsColorMatched and
    // the drawing depend on that when they test only the output space.
    if (output == nullptr) output = working;
    auto* context = new (std::nothrow) PMContext;
    if (context == nullptr) return kErrMemFull;
    context->gl = glContext;
    context->working = BKRetain(working);
    context->output = BKRetain(output);
    context->parametric = parametric;
    // Parametric matching overrides the size given in the options.
    context->cubeSize = parametric ? kParametricCubeSize : cubeSize;
    context->software = software;
    *out = context;
    return kErrNone;
}

PMContextRef PMContextRetain(PMContextRef context) {
    if (context != nullptr) context->refs.fetch_add(1, std::memory_order_relaxed);
    return context;
}

void PMContextRelease(PMContextRef context) {
    if (context == nullptr || context->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // With no programs or cubes made there is nothing to delete, and no OpenGL context has to be
    // made current.
    if (!context->programs.empty() || !context->cubes.empty()) {
        // Programs and textures live in the host share group: any context of it can delete them.
        ZGLContextScope scope(nullptr);
        if (scope.ok()) {
            for (const Program& p : context->programs)
                glDeleteProgram(p.program);
            for (const Cube& c : context->cubes)
                glDeleteTextures(1, &c.texture);
        }
    }
    if (context->working != nullptr) BKRelease(context->working);
    if (context->output != nullptr) BKRelease(context->output);
    delete context;
}

bool PMContextIsColorMatched(PMContextRef context) {
    return context != nullptr && context->output != nullptr;
}

namespace {

// The cube of from -> to as a 3-D texture (kept by the context), or 0.
GLuint CubeTexture(PMContext* c, BKTypeRef from, BKTypeRef to) {
    const std::string f = VYFilterProfileBytes(from), t = VYFilterProfileBytes(to);
    for (const Cube& cube : c->cubes)
        if (cube.size == c->cubeSize && cube.from == f && cube.to == t) return cube.texture;
    const GLuint name = VYFilterMakeCubeTexture(from, to, c->cubeSize);
    if (name == 0) return 0;
    if (c->cubes.size() >= kMaxCubesKept) {
        glDeleteTextures(1, &c->cubes.front().texture);
        c->cubes.erase(c->cubes.begin());
    }
    c->cubes.push_back({f, t, c->cubeSize, name});
    return name;
}

GLuint ProgramFor(PMContext* c, const std::vector<Stage>& stages, GLenum target, Fetch fetch) {
    // One character for the target, one for the fetch, then one per stage. A 2-D texture read
    // through the filter, with a cube, a matrix, a gamma and a second cube, gives "2f0mp1". Matrix
    // values and powers stay out of it because they are uniforms. The lock must be held and the
    // OpenGL context current.
    std::string shape = target == GL_TEXTURE_RECTANGLE ? "r" : "2";
    shape += fetch == Fetch::kInside ? 'i' : fetch == Fetch::kExact ? 'x' : 'f';
    for (const Stage& s : stages)
        shape += s.kind == Stage::kMatrix ? 'm' : s.kind == Stage::kPower ? 'p' : char('0' + s.cube);
    for (const Program& p : c->programs)
        if (p.shape == shape) return p.program;
    const GLuint program = Link(FragmentShader(stages, target, fetch));
    if (program == 0) return 0;
    // Room is made only after the new program has linked, so a failure costs no kept program. The
    // front is the one built longest ago; being used again does not move an entry back.
    if (c->programs.size() >= kMaxPrograms) {
        glDeleteProgram(c->programs.front().program);
        c->programs.erase(c->programs.begin());
    }
    c->programs.push_back({shape, program});
    return program;
}

bool ChangesColor(const PMImage* i) {
    // Goes by the kind of operation, not by its values: a colour filter left at its defaults still
    // counts and sends a matched image through the working space.
    return !i->leaf && i->op != Op::kClamp;
}

// The chain's colour steps (outermost first in `chain`) in the order they apply from the texture up: each
// gamma a stage of its own, each run of affine steps folded into one matrix stage.
void AppendColorStages(const std::vector<const PMImage*>& chain, std::vector<Stage>* stages) {
    // The chain is outermost first, while colours change from the texture up, hence the reverse
    // walk.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const PMImage* i = *it;
        if (!ChangesColor(i)) continue;
        // A gamma is not affine, so it ends the run of matrices before it: controls, hue, gamma,
        // hue give three stages, matrix, power, matrix.
        if (i->op == Op::kGamma) {
            Stage s;
            s.kind = Stage::kPower;
            s.power = i->power;
            stages->push_back(s);
        } else if (!stages->empty() && stages->back().kind == Stage::kMatrix) {
            // The later step is the first argument of Multiply. The matrix at the back may also be
            // the 601 fix-up that PMContextDrawImage put there before calling, in which case the
            // first filter folds into it.
            stages->back().matrix = Multiply(i->matrix, stages->back().matrix);  // affine steps fold into one
        } else {
            Stage s;
            s.kind = Stage::kMatrix;
            s.matrix = i->matrix;
            stages->push_back(s);
        }
    }
}

// The matrix stage as the drawing's uniform holds it, row-major, then the offsets.
void StepOf(const ColorMatrix& m, float step[12]) {
    // The uniform upload and PMContextGetAffineColorStep both convert through here, so a caller
    // applying the step itself works with the same floats as the shader.
    for (int i = 0; i < 9; ++i)
        step[i] = static_cast<float>(m.m[i]);
    for (int i = 0; i < 3; ++i)
        step[9 + i] = static_cast<float>(m.offset[i]);
}

}  // namespace

// Answers from the chain alone, without the lock or any OpenGL call. When the answer is false,
// step is left untouched.
bool PMContextGetAffineColorStep(PMContextRef context, PMImageRef image, float step[12]) {
    if (context == nullptr || image == nullptr || step == nullptr) return false;
    std::vector<const PMImage*> chain;
    const PMImage* leaf = image;
    for (; !leaf->leaf; leaf = leaf->input) {
        // An identity clamp only changes what lies beyond the edges, which a drawing of the whole
        // texture does not reach. Any other transform moves pixels, so no colour step can stand
        // for it.
        if (leaf->op == Op::kClamp) {
            const XJAffineTransform& t = leaf->transform;
            if (t.a != 1 || t.b != 0 || t.c != 0 || t.d != 1 || t.tx != 0 || t.ty != 0) return false;
        }
        chain.push_back(leaf);
    }
    // The spaces are not compared here: an image with a colour space is refused in a matched
    // context even when that space equals the output space.
    if (leaf->fixup601 || (context->output != nullptr && leaf->colorSpace != nullptr)) return false;
    std::vector<Stage> stages;
    AppendColorStages(chain, &stages);
    // An image without colour filters has no stage at all and so gives false as well, not an
    // identity step.
    if (stages.size() != 1 || stages[0].kind != Stage::kMatrix) return false;
    StepOf(stages[0].matrix, step);
    return true;
}

VYStatus PMContextDrawImage(PMContextRef context, PMImageRef image, double x, double y, PMRect from) {
    if (context == nullptr || image == nullptr || !(from.width > 0) || !(from.height > 0)) return kErrParam;
    // The chain from the texture up, and the geometry: the composed inverse of the clamps' transforms.
    std::vector<const PMImage*> chain;
    const PMImage* leaf = image;
    for (; !leaf->leaf; leaf = leaf->input)
        chain.push_back(leaf);
    bool clamp = false;
    // p_texture = inverse(T1) * inverse(T2) * ... p_drawn, with T1 the clamp nearest the texture.
    double g[6] = {1, 0, 0, 1, 0, 0};  // a b c d tx ty of the map drawn point -> texture point
    for (const PMImage* i : chain) {   // outermost first
        if (i->leaf || i->op != Op::kClamp) continue;
        clamp = true;
        const XJAffineTransform& t = i->transform;
        const double det = t.a * t.d - t.b * t.c;
        // A transform that flattens the plane has no inverse to read through. This is found before
        // the lock is taken or OpenGL is touched.
        if (det == 0) return kErrParam;
        // The inverse of t, applied after g.
        const double ia = t.d / det, ib = -t.b / det, ic = -t.c / det, id = t.a / det;
        const double itx = -(ia * t.tx + ic * t.ty), ity = -(ib * t.tx + id * t.ty);
        // Built in a separate array because each new entry needs old entries of g that writing in
        // place would already have replaced.
        const double n[6] = {ia * g[0] + ic * g[1], ib * g[0] + id * g[1],       ia * g[2] + ic * g[3],
                             ib * g[2] + id * g[3], ia * g[4] + ic * g[5] + itx, ib * g[4] + id * g[5] + ity};
        std::memcpy(g, n, sizeof g);
    }

    // Taken before the OpenGL context is made current and, being declared first, released after
    // the scope has ended.
    std::lock_guard<std::mutex> hold(context->lock);
    ZGLContextScope scope(context->gl);
    if (!scope.ok()) return kErrNeededObjectMissing;
    while (glGetError() != GL_NO_ERROR) {
    }  // what came before is not this drawing's failure

    std::vector<Stage> stages;
    if (leaf->fixup601) {
        // Pixels decoded through BT.601 that were BT.709 YCbCr: encode again by 601, decode by 709.
        Stage s;
        s.kind = Stage::kMatrix;
        // The fix-up comes ahead of colour matching and filters, since they expect corrected
        // pixels. A grey has no Cb or Cr in either matrix, so greys pass unchanged and only
        // colours shift.
        s.matrix = Multiply(YCbCrToRGB(0.2126, 0.0722), RGBToYCbCr(0.299, 0.114));
        stages.push_back(s);
    }
    // The 601 fix-up does not count here: on its own it does not send the image through the
    // working space.
    bool colorOps = false;
    for (const PMImage* i : chain)
        colorOps = colorOps || ChangesColor(i);
    const bool match = context->output != nullptr && leaf->colorSpace != nullptr;
    std::vector<GLuint> cubes;
    auto addCube = [&](BKTypeRef f, BKTypeRef t) -> bool {
        // Equal spaces need no cube and count as success. Sampler numbers follow the cubes really
        // added, so when the first match is skipped, the one from working to output uses uCube0.
        if (ZGColorSpaceEqual(f, t)) return true;
        const GLuint tex = CubeTexture(context, f, t);
        if (tex == 0) return false;
        Stage s;
        s.kind = Stage::kCube;
        s.cube = static_cast<int>(cubes.size());
        cubes.push_back(tex);
        stages.push_back(s);
        return true;
    };
    if (match && !addCube(leaf->colorSpace, colorOps ? context->working : context->output))
        return kErrMemFull;
    AppendColorStages(chain, &stages);
    // Needed only after filters ran in the working space; without them the first match already
    // went straight to the output space.
    if (match && colorOps && !addCube(context->working, context->output)) return kErrMemFull;
    // Tested before the shader is made, as its uniform arrays have no slots past these limits.
    // Runs of affine filters count as one stage, so it takes many separate gammas to get here.
    if (stages.size() > static_cast<size_t>(kMaxStages) || cubes.size() > static_cast<size_t>(kMaxCubes))
        return kErrParam;

    // Whole-pixel moves of an image drawn from whole-pixel rectangles at whole-pixel points fetch texels.
    const auto whole = [](double v) { return v == std::floor(v); };
    // With whole-pixel moves a fragment centre such as 10.5 lands on another half, so floor()
    // names exactly one texel. The picture's size has to be whole too, because a flipped texture
    // subtracts the point from it.
    const bool exact = g[0] == 1 && g[1] == 0 && g[2] == 0 && g[3] == 1 && whole(g[4]) && whole(g[5]) &&
                       whole(x) && whole(y) && whole(from.x) && whole(from.y) && whole(leaf->width) &&
                       whole(leaf->height);
    // Both the clamp and the edge test can be left out only if the rectangle stays in the picture.
    // For a picture 100 wide, from.x = 60 with width 40 qualifies; from.x = 61 reaches 101 and
    // falls back to kExact.
    const bool inside = exact && g[4] == 0 && g[5] == 0 && from.x >= 0 && from.y >= 0 &&
                        from.x + from.width <= leaf->width && from.y + from.height <= leaf->height;
    const GLuint program = ProgramFor(context, stages, leaf->target,
                                      inside  ? Fetch::kInside
                                      : exact ? Fetch::kExact
                                              : Fetch::kFiltered);
    if (program == 0) return kErrMemFull;

    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The caller's program and active texture unit are put back at the end.
    GLint previousProgram = 0, previousUnit = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previousUnit);
    glUseProgram(program);
    // A uniform the shader does not use has location -1, which the glUniform calls ignore. That
    // lets the same uploads serve all shapes, such as kInside, which has no uGeometry or uClamp.
    auto loc = [&](const char* n) { return glGetUniformLocation(program, n); };
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    glUniform4f(loc("uRect"), fx, fy, fx + static_cast<float>(from.width),
                fy + static_cast<float>(from.height));
    // Only the size goes in here: gl_Position is relative to the viewport, but gl_FragCoord is
    // not, so the corner goes into uOffset. With the viewport at 20, x = 5 and from.x = 3, the
    // fragment at 25.5 reads 25.5 + (3 - 5 - 20) = 3.5.
    glUniform2f(loc("uViewport"), static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
    // Fragment centres are in window coordinates: take off the viewport's corner and the point, add the
    // rectangle's origin.
    glUniform2f(loc("uOffset"), static_cast<float>(from.x - x - viewport[0]),
                static_cast<float>(from.y - y - viewport[1]));
    // Column by column, as GLSL stores it: (a, b, 0), (c, d, 0), (tx, ty, 1).
    const GLfloat geometry[9] = {float(g[0]), float(g[1]), 0, float(g[2]), float(g[3]), 0,
                                 float(g[4]), float(g[5]), 1};
    glUniformMatrix3fv(loc("uGeometry"), 1, GL_FALSE, geometry);
    glUniform2f(loc("uSize"), static_cast<float>(leaf->width), static_cast<float>(leaf->height));
    glUniform1f(loc("uFlip"), leaf->flipped ? 1.0f : 0.0f);
    glUniform1f(loc("uClamp"), clamp ? 1.0f : 0.0f);
    // The slot is the stage's place in the whole list, as FragmentShader writes it, so slots of
    // the other kinds in between stay unset.
    for (size_t i = 0; i < stages.size(); ++i) {
        std::string n = "[";
        n += std::to_string(i);
        n += ']';
        if (stages[i].kind == Stage::kMatrix) {
            float m[12];
            StepOf(stages[i].matrix, m);
            // Column-major 4 x 4 with the offset in the last column.
            const GLfloat v[16] = {m[0], m[3], m[6], 0, m[1], m[4],  m[7],  0,
                                   m[2], m[5], m[8], 0, m[9], m[10], m[11], 1};
            glUniformMatrix4fv(loc(("uMatrix" + n).c_str()), 1, GL_FALSE, v);
        } else if (stages[i].kind == Stage::kPower) {
            const auto p = static_cast<float>(stages[i].power);
            glUniform3f(loc(("uPower" + n).c_str()), p, p, p);
        }
    }
    // Used to map 0..1 onto point centres: for 32 points the scale is 31 / 32 = 0.96875 and the
    // shift 0.5 / 32 = 0.015625, so 0 reads at 0.015625 and 1 at 0.984375.
    const float size = static_cast<float>(context->cubeSize);
    for (size_t i = 0; i < cubes.size(); ++i) {
        // Cubes start at unit 1 because unit 0 holds the source texture.
        glActiveTexture(GL_TEXTURE1 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_3D, cubes[i]);
        glUniform1i(loc(("uCube" + std::to_string(i)).c_str()), 1 + static_cast<GLint>(i));
        glUniform2f(loc(("uCubeScale[" + std::to_string(i) + "]").c_str()), (size - 1) / size, 0.5f / size);
    }
    // Has to come before the query below, which reports the binding of the active unit.
    glActiveTexture(GL_TEXTURE0);
    GLint previousTexture = 0;
    glGetIntegerv(leaf->target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D,
                  &previousTexture);
    glBindTexture(leaf->target, leaf->name);
    // The default minifying filter of a 2-D texture wants mipmaps, and without them the texture
    // would read as incomplete. The setting belongs to the texture and stays after the drawing.
    glTexParameteri(leaf->target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(leaf->target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glUniform1i(loc("uSource"), 0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindTexture(leaf->target, static_cast<GLuint>(previousTexture));
    for (size_t i = 0; i < cubes.size(); ++i) {
        glActiveTexture(GL_TEXTURE1 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_3D, 0);
    }
    // Comes after the loop above, which changes the active unit.
    glActiveTexture(static_cast<GLenum>(previousUnit));
    glUseProgram(static_cast<GLuint>(previousProgram));
    // Covers any error raised since the queue was emptied, including one from the calls that put
    // state back.
    return glGetError() == GL_NO_ERROR ? kErrNone : kErrMemFull;
}

ZGLContextObj PMContextGetOpenGLContext(PMContextRef context) {
    return context != nullptr ? context->gl : nullptr;
}

BKTypeRef PMContextGetOutputColorSpace(PMContextRef context) {
    // A context given only a working space reports that space here, since PMContextCreate lets one
    // stand for both.
    return context != nullptr ? context->output : nullptr;
}
