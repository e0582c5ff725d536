// The convolve filters: table, resources, registrations, Begin's kernels, the smoothing-kernel design,
// the packed separable passes and the general filter.
#include "effects/components/convolve/convolve_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Filters one source with a kernel that LoadKernel derives from the component's subtype and
// parameters. Sharpen and blur get a smoothing kernel from CreateKernel, packed into tables by
// ConvolveBuildSeparable and run down the columns and then along the rows. Emboss, edge detection
// and the general filter fill a square of 16.16 weights that ConvolveGeneralDraw applies directly.
// RenderFrame tells the two routes apart by whether a separable state exists, so each weight-based
// subtype frees that state first. Begin must come before RenderFrame, and it loads the kernel anew
// when the frame number changes.
constexpr Fixed kConvolveSpeed = 5 << 16;
constexpr Fixed kOne = 0x10000;

// The smoothing kernels: the size measure a (a variance), the one-sided taps, c0 (centre) to c6.
struct Smoothing {
    // CreateKernel takes the response of a row at feature scale m as sqrt(m / (m + a)), so a
    // larger value smooths more.
    double a;
    // Counts the centre, so 3 means c0, c1 and c2, a filter 5 samples wide.
    int32_t taps;
    // The centre plus twice the other taps comes to about 1, which keeps flat areas at their
    // level. For the first row: 0.927947 + 2 x (0.046292 - 0.010266) = 0.999999.
    double c[7];
};
// The rows must stay in ascending order of their size measure: CreateKernel takes the first row
// that fits when sharpening, and uses the last row as the largest when blurring.
constexpr Smoothing kSmoothing[24] = {
    {1, 3, {0.927947, 0.046292, -0.010266, 0, 0, 0, 0}},
    {2, 3, {0.86351, 0.084621, -0.016376, 0, 0, 0, 0}},
    {5, 3, {0.709951, 0.163083, -0.018058, 0, 0, 0, 0}},
    {10, 3, {0.549109, 0.221605, 0.003841, 0, 0, 0, 0}},
    {15, 3, {0.456657, 0.240525, 0.031146, 0, 0, 0, 0}},
    {20, 3, {0.399725, 0.245012, 0.055126, 0, 0, 0, 0}},
    {25, 3, {0.362202, 0.244322, 0.074576, 0, 0, 0, 0}},
    {30, 3, {0.336, 0.241897, 0.090102, 0, 0, 0, 0}},
    {40, 4, {0.283671, 0.221641, 0.105732, 0.030791, 0, 0, 0}},
    {50, 4, {0.257185, 0.211101, 0.116785, 0.043522, 0, 0, 0}},
    {60, 4, {0.238807, 0.202564, 0.123695, 0.054338, 0, 0, 0}},
    {80, 5, {0.203005, 0.179459, 0.123936, 0.066898, 0.028204, 0, 0}},
    {100, 5, {0.185341, 0.167947, 0.124891, 0.076274, 0.038218, 0, 0}},
    {120, 5, {0.173222, 0.159578, 0.124665, 0.08267, 0.046476, 0, 0}},
    {135, 6, {0.15797, 0.146819, 0.117923, 0.081809, 0.04906, 0.025405, 0}},
    {150, 6, {0.151509, 0.141843, 0.116457, 0.083798, 0.052894, 0.029252, 0}},
    {165, 7, {0.141342, 0.133147, 0.111267, 0.082517, 0.054283, 0.0317, 0.016415}},
    {180, 7, {0.136262, 0.129005, 0.109428, 0.083204, 0.056678, 0.034618, 0.018937}},
    {210, 7, {0.128108, 0.122244, 0.106156, 0.083945, 0.060403, 0.039592, 0.023606}},
    {240, 7, {0.121869, 0.11698, 0.103387, 0.084197, 0.063127, 0.043627, 0.027747}},
    {280, 7, {0.115536, 0.111561, 0.100347, 0.084163, 0.065748, 0.047909, 0.032504}},
    {320, 7, {0.110736, 0.107404, 0.097889, 0.083935, 0.067621, 0.051271, 0.036512}},
    {360, 7, {0.106978, 0.10412, 0.095873, 0.083632, 0.069011, 0.053967, 0.039907}},
    {400, 7, {0.103961, 0.101465, 0.094197, 0.083308, 0.070074, 0.056169, 0.042807}},
};

VYStatus Open(ConvolveGlobals*, ComponentInstance self) {
    ConvolveGlobals* g = nullptr;
    if (VYStatus err = EffectOpen(self, &g)) return err;
    // The component converts its own source until Target names another instance.
    g->conversionTarget = self;
    return SourceFrameOpen(&g->frame);
}

void FreeKernelState(ConvolveGlobals* g) {
    ConvolveFreeSeparable(g->separable);
    // A null state is what sends RenderFrame to the general filter, so the pointer has to be
    // cleared along with the memory.
    g->separable = nullptr;
    DisposePtr(reinterpret_cast<Ptr>(g->rowBuffer));
    g->rowBuffer = nullptr;
}

VYStatus Close(ConvolveGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    FreeKernelState(g);
    SourceFrameClose(&g->frame);
    return EffectClose(g, self);
}

VYStatus CanDo(ConvolveGlobals* g, SInt16 selector);

VYStatus Version(ConvolveGlobals*) {
    return static_cast<VYStatus>(kConvolveEffectVersion);
}

VYStatus Target(ConvolveGlobals* g, ComponentInstance target) {
    EffectTarget(g, target);
    g->conversionTarget = g->target;
    return kErrNone;
}

VYStatus GetCodecInfo(ConvolveGlobals* g, CodecInfo* info) {
    return EffectGetCodecInfo(g->self, kConvolveCodecInfoID, info);
}

// Setup: the destination's format alone when it is 16 or 32, else 32 and 16.
VYStatus Setup(ConvolveGlobals* g, CodecDecompressParams* p) {
    SourceFrameSetup(&g->frame, p);
    auto* types = reinterpret_cast<OSType*>(*g->frame.pixelTypes);
    // A second entry means that SourceFrameSetup listed more than one format. The list ends with a
    // zero, so the replacement writes three entries.
    if (types[1] != 0) {
        types[0] = 32;
        types[1] = 16;
        types[2] = 0;
    }
    return kErrNone;
}

struct Reader {
    VYAtomContainer c = nullptr;
    // Missing or unreadable parameters leave the container null. Every read then fails, and the
    // callers keep their fallback values.
    explicit Reader(const CodecDecompressParams* p) {
        if (p->data != nullptr && p->bufferSize > 0)
            VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c);
    }
    ~Reader() {
        if (c != nullptr) VYDisposeAtomContainer(c);
    }
    bool Bytes(OSType type, VYAtomID id, uint8_t* out, int32_t n) const {
        if (c == nullptr) return false;
        const VYAtom a = VYFindChildByID(c, kParentAtomIsContainer, type, id, nullptr);
        return a != 0 && VYCopyAtomDataToPtr(c, a, false, n, out, nullptr) == kErrNone;
    }
    int32_t Long(OSType type, int32_t fallback, VYAtomID id = 1) const {
        uint8_t b[4];
        return Bytes(type, id, b, 4) ? static_cast<int32_t>(LoadBE32(b)) : fallback;
    }
    bool Double(OSType type, double* out) const {
        uint8_t b[8];
        if (!Bytes(type, 1, b, 8)) return false;
        uint64_t bits = 0;
        // The number is stored with its high byte first, so the bits are assembled in that order
        // and then copied into the double. NaN and infinity pass through; LoadKernel has to deal
        // with them. On failure the caller's value is untouched.
        for (int i = 0; i < 8; ++i) bits = bits << 8 | b[i];
        std::memcpy(out, &bits, 8);
        return true;
    }
};

// Emboss's and the edges' arm weights: i / (1 + 2 + ... + h).
Fixed ArmWeight(int32_t i, int32_t h) {
    // The weights grow with the distance from the centre and add up to about 1: for h = 3 the sum
    // is 6 and the weights are 1/6, 2/6 and 3/6. h must be at least 1, which the callers' loops
    // from 1 to h ensure.
    const int32_t sum = h * (h + 1) / 2;
    return FixDiv(i << 16, sum << 16);
}

// Step 5: the kernel of the subtype. False when an allocation failed twice (nothing loaded).
bool LoadKernel(ConvolveGlobals* g, const CodecDecompressParams* p) {
    const Reader r(p);
    g->luminance = 0;
    g->bias = 0;
    // The clamp keeps the size within the fixed weights array, whatever the parameter holds.
    const int32_t ksiz = std::clamp(r.Long(FourCC("ksiz"), 3), 1, kVYConvolveMaxKernel);
    int32_t n = ksiz;
    g->rows = g->columns = n;
    ComponentDescription cd{};
    if (GetComponentInfo(g->self, &cd, nullptr, nullptr, nullptr) != kErrNone) return true;
    // The reach on each side of the centre: 2 for a size of 5, and 0 for a size of 1, which leaves
    // the arm loops below with nothing to do.
    const int32_t h = (n - 1) / 2;
    switch (cd.componentSubType) {
        case kEmbossEffectType:
            FreeKernelState(g);
            g->luminance = 1;
            // 0x6666 is about 0.4 of full scale. The weights cancel, so a flat area shows the bias
            // alone: 0x6666 x 255 >> 16 = 101, a middle grey that slopes then lighten or darken.
            g->bias = 0x6666;
            std::memset(g->weights, 0, sizeof g->weights);
            for (int32_t i = 1; i <= h; ++i) {
                // Negative weights run up and left along the diagonal, and equal positive ones
                // down and right.
                g->weights[h - i][h - i] = -ArmWeight(i, h);
                g->weights[h + i][h + i] = ArmWeight(i, h);
            }
            return true;
        case kGeneralKernelEffectType:
            FreeKernelState(g);
            // This subtype has its own size atom, which replaces the size read above in both the
            // globals and the cell loop.
            n = std::clamp(r.Long(FourCC("size"), 3), 1, kVYConvolveMaxKernel);
            g->rows = g->columns = n;
            for (int32_t row = 0; row < n; ++row)
                for (int32_t col = 0; col < n; ++col)
                    g->weights[row][col] = r.Long(FourCC("cell"), row == n / 2 && col == n / 2 ? kOne : 0,
                                                  row * n + col + 1);
            return true;
        case kEdgeEffectType:
            FreeKernelState(g);
            // A zero or missing atom filters the luminance and gives grey edges; other values
            // filter the colour channels separately.
            g->luminance = r.Long(FourCC("colz"), 0) == 0 ? 1 : 0;
            std::memset(g->weights, 0, sizeof g->weights);
            // Each of the four arms adds up to about -1, so a centre of 4 makes the whole kernel
            // cancel and flat areas turn black. At size 3 this is 4 in the middle with -1 on its
            // four neighbours.
            g->weights[h][h] = 4 * kOne;
            for (int32_t i = 1; i <= h; ++i) {
                const Fixed w = -ArmWeight(i, h);
                g->weights[h][h - i] = g->weights[h][h + i] = g->weights[h - i][h] = g->weights[h + i][h] = w;
            }
            return true;
        default:
            break;
    }
    // Sharpen and blur. A feature scale that is not a positive number takes the default; an amount that
    // is not a number counts as 0.
    double m = kVYDefaultFeatureScale;
    if (!r.Double(FourCC("MTF "), &m) || !std::isfinite(m) || m <= 0) m = kVYDefaultFeatureScale;
    // The amount used when no amount atom is given. The division is in integers: size 3 gives 0 /
    // 12 + 1 = 1, and size 15 gives 240 / 12 + 1 = 21.
    double d = (20 * ksiz - 60) / 12 + 1;
    if (cd.componentSubType != kSharpenEffectType) d = -d;
    // A stored amount replaces the derived one, sign included. From here on the sign alone, not
    // the subtype, decides between sharpening and smoothing.
    if (r.Double(FourCC("acut"), &d) && std::isnan(d)) d = 0;
    Fixed k = 0;
    const ConvolveKernel kernel = CreateKernel(d, m, &k);
    g->sharpenMode = d > 0 ? 1 : 0;
    g->sharpenFactor = d > 0 ? k : 0;
    // The tables and buffers depend on the pixel size, so Begin must have recorded it already.
    // RenderFrame compares the stored value with the frame's before it draws.
    const int bytes = g->pixelSize == 16 ? 2 : 4;
    if (g->sharpenMode) {
        DisposePtr(reinterpret_cast<Ptr>(g->rowBuffer));
        const Size size = static_cast<Size>(bytes) * std::max(g->frame.width, 1);
        g->rowBuffer = reinterpret_cast<uint8_t*>(NewPtrClear(size));
        // One more attempt is made if memory is short. After a second failure the kernel counts as
        // not loaded, and the next Begin tries again.
        if (g->rowBuffer == nullptr) g->rowBuffer = reinterpret_cast<uint8_t*>(NewPtrClear(size));
        if (g->rowBuffer == nullptr) return false;
    }
    ConvolveFreeSeparable(g->separable);
    g->separable = nullptr;
    // A failed build is also tried twice. For an empty frame the build succeeds with a null state,
    // since there is nothing to draw.
    if (!ConvolveBuildSeparable(kernel, g->frame.width, g->frame.height, bytes, &g->separable) &&
        !ConvolveBuildSeparable(kernel, g->frame.width, g->frame.height, bytes, &g->separable))
        return false;
    return true;
}

VYStatus Begin(ConvolveGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    p->needUpdateOnTimeChange = 0;
    p->needUpdateOnSourceChange = 1;
    SourceFrame& f = g->frame;
    if (EffectDestinationChanged(p)) g->pixelSize = p->dstPixMap.pixelSize;
    // Must come before LoadKernel, which sizes its buffers from the frame's width and height.
    if (VYStatus err = SourceFrameBeginFilter(&f, g->conversionTarget, p, frame)) return err;
    if (frame->frameNumber != f.lastFrameNumber) {
        f.parametersLoaded = 0;
        f.lastFrameNumber = frame->frameNumber;
    }
    // The flag is set only on success, so a failed load is repeated at the next Begin even when
    // the frame number is the same.
    if (!f.parametersLoaded && LoadKernel(g, p)) f.parametersLoaded = 1;
    return kErrNone;
}

VYStatus RenderFrame(ConvolveGlobals* g, EffectFrameRecord*) {
    SourceFrame& f = g->frame;
    const int bytes = SourceFrameRefresh(&f);
    if (bytes == 0 || f.sources[0].data == nullptr) return kErrNone;
    const auto* source = reinterpret_cast<const uint8_t*>(f.sources[0].data);
    auto* destination = reinterpret_cast<uint8_t*>(f.destination);
    if (g->separable != nullptr) {
        // Sharpen without its row buffer, or a state made for another size: the frame is not drawn.
        ConvolveSeparable* s = g->separable;
        if ((g->sharpenMode && g->rowBuffer == nullptr) || s->width != f.width || s->height != f.height ||
            s->bytes != bytes)
            return kErrNone;
        // A null row buffer asks for the plain smoothed picture. With a buffer, the result is
        // combined with the source by the sharpening factor.
        ConvolveSeparableDraw(s, bytes, source, f.sources[0].rowBytes, destination, f.destinationRowBytes,
                              g->sharpenMode ? g->sharpenFactor : 0, g->sharpenMode ? g->rowBuffer : nullptr);
        return kErrNone;
    }
    // The weights are meaningful only after a load that succeeded.
    if (!f.parametersLoaded) return kErrNone;
    ConvolveGeneralDraw(g->weights, g->rows, g->luminance != 0, g->bias, bytes, source, f.sources[0].rowBytes,
                        destination, f.destinationRowBytes, f.width, f.height);
    return kErrNone;
}

VYStatus Cancel(ConvolveGlobals*, EffectFrameRecord*) {
    return kErrNone;
}

VYStatus GetSpeed(ConvolveGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps, kConvolveSpeed);
}

// clang-format off
constexpr SelectorEntry kConvolveSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    ROW(ComponentCanDo, CanDo),
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(ImageCodecGetCodecInfo, GetCodecInfo),
    ROW(ImageCodecEffectSetup, Setup),
    ROW(ImageCodecEffectBegin, Begin),
    ROW(ImageCodecEffectRenderFrame, RenderFrame),
    ROW(ImageCodecEffectCancel, Cancel),
    ROW(ImageCodecEffectGetSpeed, GetSpeed),
};
// clang-format on
constexpr SelectorRange kConvolveRanges[] = {{0x1}, {0}, {0}, {0x6}};
constexpr SelectorTable kConvolveTable{kConvolveSelectors, 6, kConvolveRanges};

VYStatus CanDo(ConvolveGlobals* g, SInt16 selector) {
    return EffectCanDo<kConvolveTable>(g, selector);
}

constexpr EffectCodecInfoBytes kConvolveInfo("Convolve", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);

// A subtype's parameter description: the head, then its items.
constexpr auto Parameters(const char* name, const char* what, int variant) {
    ParameterResourceBytes<> b;
    // Variant 0 is emboss, 1 edge detection, 2 the general filter, and 3 sharpen and blur.
    // Variants 1 and 3 describe two parameters, so their count is 4 + 5 x 2 = 14 atoms; the others
    // have 9.
    const int items = variant == 0 ? 1 : variant == 1 ? 2 : variant == 2 ? 1 : 2;
    b.Count(4 + 5 * static_cast<uint32_t>(items));
    b.Atom("name", 1, 0, 1).Text("str ", name);
    b.Atom("what", 1, 0, 1).Text("osty", what);
    b.Atom("srcs", 1, 0, 1).Text("long", "1");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    if (variant == 3) {  // sharpen and blur: the feature scale and the amount, doubles
        b.Atom("type", 1, 0, 4).Text("osty", "MTF ").Text("long", "1").Text("long", "1").Text("str ", "Feature Size");
        b.Atom("data", 1, 0, 1).Text("long", "11");
        // These limits are part of the description. LoadKernel does not clamp to them, so
        // CreateKernel has to cope with values outside.
        b.Atom("rang", 1, 0, 2).Text("doub", "0.5").Text("doub", "400");
        b.Atom("dflt", 1, 0, 1).Text("doub", "10");
        b.Behaviour(1, "cntl");
        b.Atom("type", 2, 0, 4).Text("osty", "acut").Text("long", "1").Text("long", "1").Text("str ", "Amount");
        b.Atom("data", 2, 0, 1).Text("long", "11");
        b.Atom("rang", 2, 0, 2).Text("doub", "-20").Text("doub", "20");
        b.Atom("dflt", 2, 0, 1).Text("doub", "1");
        b.Behaviour(2, "cntl");
        return b;
    }
    b.Atom("type", 1, 0, 4)
        .Text("osty", variant == 2 ? "size" : "ksiz")
        .Text("long", "1")
        .Text("long", "1")
        .Text("str ", "Kernel Size");
    b.Atom("data", 1, 0, 1).Text("long", "2");
    b.Atom("rang", 1, 0, 4).Text("long", "1").Text("long", "15").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 1, 0, 1).Text("long", "3");
    b.Behaviour(1, "cntl");
    if (variant == 1) {
        b.Atom("type", 2, 0, 4).Text("osty", "colz").Text("long", "1").Text("long", "1").Text("str ", "Color");
        b.Atom("data", 2, 0, 1).Text("long", "2");
        b.Atom("rang", 2, 0, 4).Text("long", "0").Text("long", "1").Text("long", "0").Text("long", "0");
        b.Atom("dflt", 2, 0, 1).Text("long", "0");
        b.Behaviour(2, "cntl");
    }
    return b;
}

constexpr auto kEmbossParameters = Parameters("Emboss", "embs", 0);
constexpr auto kEdgeParameters = Parameters("Edge Detection", "edge", 1);
constexpr auto kGeneralParameters = Parameters("General Convolution", "genk", 2);
constexpr auto kSharpenParameters = Parameters("Sharpen", "shrp", 3);
constexpr auto kBlurParameters = Parameters("Blur", "blur", 3);

// Each subtype's public 'atms' 1 and its own (-18892 to -18896).
#define CONVOLVE_RESOURCES(name, params, id)                                                                         \
    constexpr ComponentResourceSpec name[] = {                                                                       \
        {kCodecInfoResourceType, kCodecInfoPublicResourceID, kConvolveInfo.bytes, sizeof kConvolveInfo.bytes, true}, \
        {kCodecInfoResourceType, kConvolveCodecInfoID, kConvolveInfo.bytes, sizeof kConvolveInfo.bytes},             \
        {kVYEffectParameterResourceType, kVYEffectParameterResourceID, params.data(), params.size, true},            \
        {kVYEffectParameterResourceType, id, params.data(), params.size},                                            \
    };
CONVOLVE_RESOURCES(kEmbossResources, kEmbossParameters, -18892)
CONVOLVE_RESOURCES(kEdgeResources, kEdgeParameters, -18893)
CONVOLVE_RESOURCES(kSharpenResources, kSharpenParameters, -18894)
CONVOLVE_RESOURCES(kBlurResources, kBlurParameters, -18895)
CONVOLVE_RESOURCES(kGeneralResources, kGeneralParameters, -18896)
#undef CONVOLVE_RESOURCES

// ---- The fast filter ----

// A pixel's channel (0 red, 1 green, 2 blue) and alpha in the pixel word (32: ARGB native; 16: 5-5-5).
inline uint32_t Channel(uint32_t px, int k, int bytes) {
    // For a 32-bit pixel the shifts are 16, 8 and 0; for a 16-bit one 10, 5 and 0. In 0x80FF4020,
    // channel 1 is (px >> 8) & 0xFF = 0x40.
    return bytes == 4 ? (px >> (16 - 8 * k)) & 0xFF : (px >> (10 - 5 * k)) & 31;
}
inline uint32_t LoadPixel(const uint8_t* p, int bytes) {
    // Pixels are read with the high byte first, so the alpha byte or top bit ends up at the top of
    // the word on hosts of either byte order.
    return bytes == 4 ? LoadBE32(p) : LoadBE16(p);
}
inline void StorePixel(uint8_t* p, uint32_t v, int bytes) {
    if (bytes == 4)
        StoreBE32(p, v);
    else
        StoreBE16(p, static_cast<uint16_t>(v));
}

// One run of count samples from src (stride srcStride bytes) to dst (stride dstStride), for G groups of
// taps and B bytes a pixel (constants, so that the accumulators stay in registers).
template <int G, int B>
void FastRunOf(const ConvolveSeparable& s, const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride,
               int32_t count) {
    // The farthest tap lies 3G - 1 samples from the centre, so the line needs that many extra
    // samples at each end: 5 for two groups.
    constexpr int32_t pad = 3 * G - 1;
    constexpr int32_t maximum = B == 4 ? 255 : 31;
    // The line buffer belongs to the state and is overwritten by each run, so two runs must not
    // share one state at the same time.
    uint32_t* line = s.line;
    const uint32_t first = LoadPixel(src, B);
    const uint32_t last = LoadPixel(src + (count - 1) * srcStride, B);
    // Beyond either end the end sample is repeated, so the filter needs no edge tests. At least
    // one sample is required; ConvolveBuildSeparable makes no state for an empty frame.
    for (int32_t i = 0; i < pad; ++i) line[i] = first;
    for (int32_t i = 0; i < count; ++i) line[pad + i] = LoadPixel(src + i * srcStride, B);
    for (int32_t i = 0; i < pad; ++i) line[pad + count + i] = last;
    int32_t right[G][3] = {};
    uint32_t left[G][3] = {};
    auto step = [&](int32_t centre) {
        for (int32_t k = 0; k < G; ++k) {
            const uint32_t* t = s.tables[k];
            const uint32_t a = line[centre - 3 * k], b = line[centre + 3 * k + 2];
            for (int c = 0; c < 3; ++c) {
                // Each table entry holds a sample's products with three neighbouring taps in
                // 10-bit lanes. Shifting down by one lane per step lines up three successive
                // samples, so after three steps the low lane holds the sum for distances 3k, 3k +
                // 1 and 3k + 2 before the centre.
                right[k][c] = (right[k][c] >> 10) + static_cast<int32_t>(t[Channel(a, c, B)]);
                // The mirror image for the samples after the centre: shifting up gathers the same
                // three distances in the lane at bit 20. Samples are therefore read two places
                // further ahead.
                left[k][c] = (left[k][c] << 10) + t[Channel(b, c, B)];
            }
        }
    };
    // Priming: the two samples before the first output's.
    step(pad - 2);
    step(pad - 1);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t centre = pad + i;
        step(centre);
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
            // Starts by taking out the offsets that ConvolveBuildSeparable added to the lanes of
            // negative taps, for both sides of the centre.
            int32_t sum = -s.biasSum;
            for (int32_t k = 0; k < G; ++k)
                sum += static_cast<int32_t>((right[k][c] & 1023) + ((left[k][c] >> 20) & 1023));
            // The lanes count quarters of a level, hence the shift by 2. Negative taps can push
            // the sum outside the range, so it is clamped.
            const int32_t v = std::clamp(sum >> 2, 0, maximum);
            out |= static_cast<uint32_t>(v) << (B == 4 ? 16 - 8 * c : 10 - 5 * c);
        }
        const uint32_t window = line[centre + pad];
        out |= B == 4 ? window & 0xFF000000u : window & 0x8000u;
        StorePixel(dst + i * dstStride, out, B);
    }
}

void FastRun(const ConvolveSeparable& s, int bytes, const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst,
             ptrdiff_t dstStride, int32_t count) {
    using Run = void (*)(const ConvolveSeparable&, const uint8_t*, ptrdiff_t, uint8_t*, ptrdiff_t, int32_t);
    static constexpr Run kRuns[2][3] = {{FastRunOf<1, 2>, FastRunOf<2, 2>, FastRunOf<3, 2>},
                                        {FastRunOf<1, 4>, FastRunOf<2, 4>, FastRunOf<3, 4>}};
    // The pixel size picks the row and the group count the column. The clamp keeps the index
    // within the table.
    kRuns[bytes == 4 ? 1 : 0][std::clamp(s.groups, 1, 3) - 1](s, src, srcStride, dst, dstStride, count);
}

// ---- The general filter ----

inline int32_t Luma(uint32_t px, int bytes) {
    // The weights are about 0.299, 0.587 and 0.114, and each product is truncated on its own.
    // White in 32 bits therefore gives 76 + 149 + 29 = 254, not 255.
    return static_cast<int32_t>(((Channel(px, 0, bytes) * 0x4C85) >> 16) + ((Channel(px, 1, bytes) * 0x962B) >> 16) +
                                ((Channel(px, 2, bytes) * 0x1D49) >> 16));
}

}  // namespace

ConvolveKernel CreateKernel(double d, double m, Fixed* k) {
    ConvolveKernel out{};
    // The starting value is a filter that changes nothing. It is returned, with a factor of 0, for
    // a zero or non-finite amount, for a scale that is not positive, and when no table row fits.
    out.c[0] = 1.0f;
    out.taps = 2;
    if (k != nullptr) *k = 0;
    if (d == 0 || !std::isfinite(d) || !(m > 0)) return out;
    // The amount is logarithmic: 20 gives a gain of about 3.16, and -20 gives its inverse, about
    // 0.32.
    const double gain = std::pow(10.0, d / 40.0);
    if (d > 0) {
        for (const Smoothing& row : kSmoothing) {
            // The factor that makes source + k x (source - smoothed) reach the gain at scale m.
            // Narrow kernels need large factors, so the first row within the limit of 5 is the
            // narrowest usable one. With an amount of 20 and m = 10, the row for 20 needs 5.12 and
            // fails, and the row for 25 gives about 4.65.
            const double kj = (gain - 1) / (1 - std::sqrt(m) / std::sqrt(m + row.a));
            if (kj >= 0 && kj <= 5) {
                for (int i = 0; i < 7; ++i) out.c[i] = static_cast<float>(row.c[i]);
                out.taps = row.taps;
                if (k != nullptr) *k = static_cast<Fixed>(kj * 65536.0);
                return out;
            }
        }
        return out;
    }
    // Larger than the sum of two different rows can be, so the first pair that fits is accepted.
    double best = 2 * kSmoothing[23].a;
    int bi = -1, bj = -1;
    double bt = 0;
    for (int i = 0; i < 24; ++i) {
        for (int j = 0; j < 24; ++j) {
            const double ai = kSmoothing[i].a, aj = kSmoothing[j].a;
            // Taking the narrower kernel first visits each pair once and keeps the divisor below
            // from being zero. Rows ten or more times apart are not blended.
            if (!(ai < aj && aj < 10 * ai)) continue;
            const double si = std::sqrt(m + ai), sj = std::sqrt(m + aj);
            // The share of the wider kernel, from t x sqrt(m)/sj + (1 - t) x sqrt(m)/si = gain.
            // With an amount of -1 and m = 10, the rows for 1 and 2 respond with 0.953 and 0.913;
            // the gain of 0.944 lies between them and gives t of about 0.23. Outside 0 to 1 the
            // pair cannot reach the gain.
            const double t = (sj * gain * si / std::sqrt(m) - sj) / (si - sj);
            if (t >= 0 && t <= 1 && ai + aj < best) {
                best = ai + aj;
                bi = i, bj = j, bt = t;
            }
        }
    }
    if (bi < 0) return out;
    for (int x = 0; x < 7; ++x)
        out.c[x] = static_cast<float>(bt * kSmoothing[bj].c[x] + (1 - bt) * kSmoothing[bi].c[x]);
    // The shorter row is filled up with zeros, so the blend is as long as the longer of the two.
    out.taps = std::max(kSmoothing[bi].taps, kSmoothing[bj].taps);
    return out;
}

bool ConvolveBuildSeparable(const ConvolveKernel& kernel, int32_t width, int32_t height, int bytes,
                            ConvolveSeparable** out) {
    *out = nullptr;
    // An empty frame is a success without a state, so the caller does not take it for a lack of
    // memory.
    if (width < 1 || height < 1) return true;
    // The cleared block matters: biasSum is added to below, and null buffer pointers let
    // ConvolveFreeSeparable take a state that is only partly built.
    auto* s = reinterpret_cast<ConvolveSeparable*>(NewPtrClear(sizeof(ConvolveSeparable)));
    if (s == nullptr) return false;
    const int32_t taps = std::clamp(kernel.taps, 1, 9);
    // Taps go three to a group, rounded up: 3 taps need one group, 4 need two and 7 need three.
    // Unused lanes get a coefficient of 0.
    const int32_t g = (taps + 2) / 3;
    float c[9];
    for (int i = 0; i < 9; ++i) c[i] = i < taps ? kernel.c[i] : 0.0f;
    // The centre sample is read by both the left and the right accumulators, so each takes half of
    // its weight.
    c[0] *= 0.5f;
    s->groups = g;
    for (int32_t k = 0; k < g; ++k) {
        const float lanes[3] = {c[3 * k], c[3 * k + 1], c[3 * k + 2]};
        int32_t offset[3];
        // The lanes are unsigned, so a negative tap is lifted by an offset. For -0.010266 it is
        // 10; at x = 255 the product rounds to -10 and the lane holds 0. The total is kept in
        // biasSum, doubled because both sides use the tables.
        for (int l = 0; l < 3; ++l) offset[l] = lanes[l] < 0 ? static_cast<int32_t>(-1024.0f * lanes[l]) : 0;
        s->biasSum += 2 * (offset[0] + offset[1] + offset[2]);
        for (int32_t x = 0; x < 256; ++x) {
            int32_t p[3];
            for (int l = 0; l < 3; ++l)
                p[l] = static_cast<int32_t>(static_cast<float>(lanes[l] * static_cast<float>(x) * 262144.0f + 32768.0f)) >> 16;
            // The nearest tap goes in the low lane and the farthest at bit 20, the order
            // FastRunOf's shifts depend on. The extra 1 in the middle lane is not part of biasSum:
            // with one group, the two sides add 2 quarters, the rounding for the final shift by 2.
            s->tables[k][x] = static_cast<uint32_t>(offset[2] + p[2]) << 20 |
                              static_cast<uint32_t>(offset[1] + p[1] + 1) << 10 | static_cast<uint32_t>(offset[0] + p[0]);
        }
    }
    s->width = width;
    s->height = height;
    s->bytes = bytes;
    s->rowBytes = bytes * width;
    s->pixels = reinterpret_cast<uint8_t*>(NewPtrClear(static_cast<Size>(s->rowBytes) * height));
    // One line serves both directions, so it is sized by the longer one plus the padding at both
    // ends: 640 x 480 with three groups needs 640 + 16 entries.
    s->line = reinterpret_cast<uint32_t*>(
        NewPtrClear(static_cast<Size>(std::max(width, height) + 2 * (3 * g - 1)) * static_cast<Size>(sizeof(uint32_t))));
    if (s->pixels == nullptr || s->line == nullptr) {
        ConvolveFreeSeparable(s);
        return false;
    }
    *out = s;
    return true;
}

void ConvolveFreeSeparable(ConvolveSeparable* s) {
    if (s == nullptr) return;
    DisposePtr(reinterpret_cast<Ptr>(s->pixels));
    DisposePtr(reinterpret_cast<Ptr>(s->line));
    DisposePtr(reinterpret_cast<Ptr>(s));
}

void ConvolveSeparableDraw(ConvolveSeparable* s, int bytes, const uint8_t* source, int32_t sourceRowBytes,
                           uint8_t* destination, int32_t destinationRowBytes, Fixed sharpen, uint8_t* row) {
    const int32_t w = s->width, h = s->height;
    // The columns are filtered first, from the source into the intermediate picture; the row pass
    // below reads only that picture.
    for (int32_t x = 0; x < w; ++x)
        FastRun(*s, bytes, source + static_cast<ptrdiff_t>(x) * bytes, sourceRowBytes,
                s->pixels + static_cast<ptrdiff_t>(x) * bytes, s->rowBytes, h);
    if (row == nullptr) {
        for (int32_t y = 0; y < h; ++y)
            FastRun(*s, bytes, s->pixels + static_cast<ptrdiff_t>(y) * s->rowBytes, bytes,
                    destination + static_cast<ptrdiff_t>(y) * destinationRowBytes, bytes, w);
        return;
    }
    // Sharpen: the source plus k times its difference from the blur.
    int32_t difference[511];
    // The products for all channel differences, with k as 16.16, so the pixel loop only looks them
    // up. The shift rounds down: for k = 1.5 a difference of 3 gives 4, and -3 gives -5.
    for (int32_t delta = -255; delta <= 255; ++delta)
        difference[delta + 255] = static_cast<int32_t>((int64_t{sharpen} * 4 * delta + 2) >> 18);
    const int32_t maximum = bytes == 4 ? 255 : 31;
    for (int32_t y = 0; y < h; ++y) {
        FastRun(*s, bytes, s->pixels + static_cast<ptrdiff_t>(y) * s->rowBytes, bytes, row, bytes, w);
        const uint8_t* src = source + static_cast<ptrdiff_t>(y) * sourceRowBytes;
        uint8_t* dst = destination + static_cast<ptrdiff_t>(y) * destinationRowBytes;
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t a = LoadPixel(src + x * bytes, bytes), b = LoadPixel(row + x * bytes, bytes);
            // A sharpened pixel gets a full alpha byte or a set top bit, whatever the source
            // holds.
            uint32_t out = bytes == 4 ? 0xFF000000u : 0x8000u;
            for (int c = 0; c < 3; ++c) {
                const int32_t sa = static_cast<int32_t>(Channel(a, c, bytes));
                // The index runs from 0 to 510, since channels lie between 0 and 255. With k = 1,
                // a source of 100 and a blur of 90 give 100 + 10 = 110. Overshoot is clamped.
                const int32_t v = std::clamp(sa + difference[sa - static_cast<int32_t>(Channel(b, c, bytes)) + 255], 0,
                                             maximum);
                out |= static_cast<uint32_t>(v) << (bytes == 4 ? 16 - 8 * c : 10 - 5 * c);
            }
            StorePixel(dst + x * bytes, out, bytes);
        }
    }
}

void ConvolveGeneralDraw(const Fixed (*weights)[kVYConvolveMaxKernel], int32_t n, bool luminance, Fixed bias, int bytes,
                         const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
                         int32_t destinationRowBytes, int32_t width, int32_t height) {
    if (width < 1 || height < 1) return;
    n = std::clamp(n, 1, kVYConvolveMaxKernel);
    const int32_t h = (n - 1) / 2;
    const int32_t maximum = bytes == 4 ? 255 : 31;
    // The sums are 32-bit and wrap, as 16.16 sums of that width do.
    const uint32_t q = static_cast<uint32_t>(bias) * static_cast<uint32_t>(maximum);
    struct Tap {
        int32_t dx, dy;
        uint32_t w;
    };
    std::vector<Tap> taps;
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c)
            if (weights[r][c] != 0) taps.push_back({c - h, r - h, static_cast<uint32_t>(weights[r][c])});
    // The source as planes: the luminance alone, or red, green, blue and alpha (alpha filtered in 32 bits).
    const int planes = luminance ? 1 : 4;
    const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The whole source is copied into planes before the first output pixel is stored, so later
    // rows never read filtered pixels, even if the two pictures share memory.
    std::vector<uint32_t> plane(area * static_cast<size_t>(planes));
    std::vector<uint32_t> tops(area);  // the centre's alpha or top bit, kept
    std::vector<uint32_t> sums(static_cast<size_t>(width) * static_cast<size_t>(planes));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = source + static_cast<ptrdiff_t>(y) * sourceRowBytes;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t px = LoadPixel(row + static_cast<ptrdiff_t>(x) * bytes, bytes);
            const size_t i = static_cast<size_t>(y) * width + x;
            tops[i] = bytes == 4 ? px & 0xFF000000u : px & 0x8000u;
            if (luminance) {
                plane[i] = static_cast<uint32_t>(Luma(px, bytes));
            } else {
                for (int k = 0; k < 3; ++k) plane[k * area + i] = Channel(px, k, bytes);
                plane[3 * area + i] = bytes == 4 ? px >> 24 : 0;
            }
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        // Each output row starts again from the bias, in each plane.
        std::fill(sums.begin(), sums.begin() + static_cast<ptrdiff_t>(width) * planes, q);
        for (int p = 0; p < planes; ++p) {
            uint32_t* acc = sums.data() + static_cast<size_t>(p) * width;
            const uint32_t* centreRow = plane.data() + static_cast<size_t>(p) * area + static_cast<size_t>(y) * width;
            for (const Tap& t : taps) {
                const int32_t sy = y + t.dy;
                if (sy < 0 || sy >= height) {
                    // A row outside the picture: every tap of it reads the centre pixel.
                    for (int32_t x = 0; x < width; ++x) acc[x] += t.w * centreRow[x];
                    continue;
                }
                const uint32_t* row = plane.data() + static_cast<size_t>(p) * area + static_cast<size_t>(sy) * width;
                // The stretch of x whose tap lands inside the row. With width 10, dx = -2 gives 2
                // to 10 and dx = 3 gives 0 to 7; outside it the centre pixel is used, as for
                // missing rows. Kernels that cancel therefore find no false edge along the border
                // of a flat picture.
                const int32_t from = std::clamp(-t.dx, 0, width), to = std::clamp(width - t.dx, 0, width);
                for (int32_t x = 0; x < from; ++x) acc[x] += t.w * centreRow[x];
                for (int32_t x = from; x < to; ++x) acc[x] += t.w * row[x + t.dx];
                for (int32_t x = std::max(to, from); x < width; ++x) acc[x] += t.w * centreRow[x];
            }
        }
        uint8_t* dst = destination + static_cast<ptrdiff_t>(y) * destinationRowBytes;
        const uint32_t* top = tops.data() + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            auto value = [&](int p) {
                // Read as signed before the shift, so a negative sum stays negative and is clamped
                // to 0 instead of becoming a large value.
                return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(sums[static_cast<size_t>(p) * width + x]) >> 16, 0, maximum));
            };
            uint32_t out;
            if (luminance) {
                const uint32_t v = value(0);
                // The one grey value is repeated in all three channels, under the centre pixel's
                // own alpha or top bit.
                out = bytes == 4 ? top[x] | v << 16 | v << 8 | v : top[x] | v << 10 | v << 5 | v;
            } else {
                out = bytes == 4 ? value(3) << 24 | value(0) << 16 | value(1) << 8 | value(2)
                                 : top[x] | value(0) << 10 | value(1) << 5 | value(2);
            }
            StorePixel(dst + static_cast<ptrdiff_t>(x) * bytes, out, bytes);
        }
    }
}

// The five registrations share one entry point and version and differ in subtype, texts and
// resources. LoadKernel asks for the subtype at run time to choose the kernel, so a new subtype
// needs a case there, or it is treated as a blur.
#define CONVOLVE_REGISTRATION(reg, sub, label, text, res)                                 \
    constinit const ComponentRegistration reg{                                                       \
        .description = {kImageDecompressorComponentType, sub, kVistrelManufacturer, 0, 0},          \
        .entry = ConvolveComponentDispatch,                                                          \
        .name = label,                                                                               \
        .info = text,                                                                                \
        .version = kConvolveEffectVersion,                                                           \
        .resources = res,                                                                            \
        .sourceFolder = "effects/components/convolve",                                               \
    };
CONVOLVE_REGISTRATION(kEmbossEffectRegistration, kEmbossEffectType, "Emboss", "Embosses a source", kEmbossResources)
CONVOLVE_REGISTRATION(kEdgeEffectRegistration, kEdgeEffectType, "Edge Detection", "Finds the edges of a source",
                      kEdgeResources)
CONVOLVE_REGISTRATION(kGeneralKernelEffectRegistration, kGeneralKernelEffectType, "General Convolution",
                      "Convolves a source with a kernel given cell by cell", kGeneralResources)
CONVOLVE_REGISTRATION(kSharpenEffectRegistration, kSharpenEffectType, "Sharpen", "Sharpens a source",
                      kSharpenResources)
CONVOLVE_REGISTRATION(kBlurEffectRegistration, kBlurEffectType, "Blur", "Blurs a source", kBlurResources)
#undef CONVOLVE_REGISTRATION

VYStatus ConvolveComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kConvolveTable, &ConvolveGlobals::base>(params, storage);
}
