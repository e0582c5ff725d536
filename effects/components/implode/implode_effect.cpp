// The implode and explode: table, resources, registrations, routines and the pixel loop.
#include "effects/components/implode/implode_effect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// Implements two radial transitions with one set of routines, told apart by the subtype read in
// Open. Begin creates the tween records when needed and evaluates them into the globals as a
// signed progress and a centre; RenderFrame copies these into a job for ImplodeDraw. The pixel
// loop works backwards from the destination: it finds where along the ray from the centre a
// pixel's colour comes from in the first source, and takes the second source where that point is
// not usable. The globals hold one frame's values, so a render uses those of the latest successful
// Begin.
constexpr Fixed kImplodeSpeed = 15 << 16;
constexpr Fixed kOne = 0x00010000;
constexpr CodecQ kSmoothingAccuracy = 512;

Fixed Saturated(int64_t v) {
    return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

VYStatus Open(ImplodeGlobals*, ComponentInstance self) {
    ImplodeGlobals* g = nullptr;
    if (VYStatus err = EffectOpen(self, &g)) return err;
    if (VYStatus err = SourceFrameOpen(&g->frame)) return err;
    ComponentDescription cd{};
    if (VYStatus err = GetComponentInfo(self, &cd, nullptr, nullptr, nullptr)) return err;
    // The two effects differ in the drawing just by the sign this flag gives the progress in
    // Begin.
    g->explodeMode = cd.componentSubType == kExplodeEffectType ? 1 : 0;
    return kErrNone;
}

// Shared by Close and by a Begin whose parameters were reset.
void DisposeRecords(ImplodeGlobals* g) {
    DisposeTweenRecord(&g->percentage);
    DisposeTweenRecord(&g->centreX);
    DisposeTweenRecord(&g->centreY);
}

VYStatus Close(ImplodeGlobals* g, ComponentInstance self) {
    // A Close without globals has nothing to release and still succeeds.
    if (g == nullptr) return kErrNone;
    DisposeRecords(g);
    SourceFrameClose(&g->frame);
    return EffectClose(g, self);
}

// Declared early because the selector table names CanDo, while its body needs the finished table.
VYStatus CanDo(ImplodeGlobals* g, SInt16 selector);

VYStatus Version(ImplodeGlobals*) {
    return static_cast<VYStatus>(kImplodeEffectVersion);
}

VYStatus Target(ImplodeGlobals* g, ComponentInstance target) {
    return EffectTarget(g, target);
}

VYStatus GetCodecInfo(ImplodeGlobals* g, CodecInfo* info) {
    // One ID serves both effects, since both resource lists carry their own codec info under it.
    return EffectGetCodecInfo(g->self, kImplodeCodecInfoID, info);
}

VYStatus Setup(ImplodeGlobals* g, CodecDecompressParams* p) {
    SourceFrameSetup(&g->frame, p);
    return kErrNone;
}

// The centre: the middle plus the parameter's fraction of the extent.
int16_t Centre(int32_t extent, Fixed parameter) {
    // With an extent of 640, a parameter of 0.25 gives 320 + 160 = 480, and -0.5 gives 0. The
    // centre may lie outside the frame. The shift goes through uint32_t so that it cannot overflow
    // a signed value.
    return static_cast<int16_t>(
        (extent >> 1) +
        (StaticFixMul(static_cast<Fixed>(static_cast<uint32_t>(extent) << 16), parameter) >> 16));
}

VYStatus Begin(ImplodeGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    SourceFrame& f = g->frame;
    if (VYStatus err = SourceFrameBeginSources(&f, g->target, p, frame)) return err;
    // Compared as unsigned 16-bit; an accuracy of exactly 512 still draws without smoothing.
    g->smoothing = static_cast<uint16_t>(p->accuracy) > kSmoothingAccuracy ? 1 : 0;
    // Old records have to go before the block below creates new ones in the same fields.
    if (SourceFrameParametersReset(&f, frame)) DisposeRecords(g);
    VYStatus status = kErrNone;
    if (!f.parametersLoaded) {
        status = InitializeTweenGlobals(&f.tweens, p);
        if (status == kErrNone) {
            const TimeValue d = frame->virtualDuration;
            // The percentage is created with 0 and 1.0, the centres with 0 and 0, an offset that
            // Centre turns into the middle of the frame.
            status = CreateTweenRecord(&f.tweens, &g->percentage, FourCC("pcnt"), 1, 4, kTweenTypeFixed, 0,
                                       kOne, d);
            if (status == kErrNone)
                status =
                    CreateTweenRecord(&f.tweens, &g->centreX, FourCC("xcnt"), 1, 4, kTweenTypeFixed, 0, 0, d);
            if (status == kErrNone)
                status =
                    CreateTweenRecord(&f.tweens, &g->centreY, FourCC("ycnt"), 1, 4, kTweenTypeFixed, 0, 0, d);
            f.parametersLoaded = 1;
        }
    }
    if (status == kErrNone) {
        const int64_t t = SourceFrameTweenTime(frame);
        for (EffectTweenRecord* r : {&g->percentage, &g->centreX, &g->centreY})
            EvaluateTweenRecord(r, t);
        const Fixed progress = TweenRecordValue32(g->percentage);
        // Negated in 64 bits and clamped, because the most negative Fixed has no positive
        // counterpart.
        g->signedProgress = g->explodeMode ? Saturated(-int64_t{progress}) : progress;
        g->centreX16 = Centre(f.width, TweenRecordValue32(g->centreX));
        g->centreY16 = Centre(f.height, TweenRecordValue32(g->centreY));
    }
    // Reached with success and with a tween error alike, so the status is passed on rather than
    // returned early.
    return SourceFrameEndBegin(&f, p, status);
}

VYStatus RenderFrame(ImplodeGlobals* g, EffectFrameRecord*) {
    SourceFrame& f = g->frame;
    // Zero bytes per pixel skips the drawing, but SourceFrameEndRender below still runs for the
    // frame.
    if (const int bytes = SourceFrameRefresh(&f)) {
        ImplodeJob job{};
        for (int i = 0; i < 2; ++i) {
            job.source[i] = reinterpret_cast<const uint8_t*>(f.sources[i].data);
            job.sourceRowBytes[i] = f.sources[i].rowBytes;
        }
        job.destination = reinterpret_cast<uint8_t*>(f.destination);
        job.destinationRowBytes = f.destinationRowBytes;
        job.width = f.width;
        job.height = f.height;
        job.bytes = bytes;
        job.centreX = g->centreX16;
        job.centreY = g->centreY16;
        job.signedProgress = g->signedProgress;
        job.smoothing = g->smoothing != 0;
        ImplodeDraw(job);
    }
    SourceFrameEndRender(&f);
    return kErrNone;
}

VYStatus Cancel(ImplodeGlobals* g, EffectFrameRecord*) {
    // Nothing is drawn for a cancelled frame; it just leaves the count of frames in flight.
    --g->frame.framesInFlight;
    return kErrNone;
}

VYStatus GetSpeed(ImplodeGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps, kImplodeSpeed);
}

// clang-format off
constexpr SelectorEntry kImplodeSelectors[] = {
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
constexpr SelectorRange kImplodeRanges[] = {{0x1}, {0}, {0}, {0x6}};
// Used by both effects, so a routine added here answers for the implode and the explode.
constexpr SelectorTable kImplodeTable{kImplodeSelectors, 6, kImplodeRanges};

VYStatus CanDo(ImplodeGlobals* g, SInt16 selector) {
    return EffectCanDo<kImplodeTable>(g, selector);
}

constexpr EffectCodecInfoBytes kImplodeInfo("Implode", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);
constexpr EffectCodecInfoBytes kExplodeInfo("Explode", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);

// Builds the parameter description at compile time, so the two effects differ in name and type
// code alone. It describes the percentage but not the two centre parameters that Begin also looks
// up.
template <size_t N>
constexpr auto Parameters(const char (&name)[N], const char* what) {
    ParameterResourceBytes<> b;
    // Four atoms describe the effect (name, what, srcs, vers) and five the percentage (type, data,
    // rang, dflt and the behaviour). Adding an atom means raising this count.
    b.Count(4 + 5);
    b.Atom("name", 1, 0, 1).Text("str ", name);
    b.Atom("what", 1, 0, 1).Text("osty", what);
    b.Atom("srcs", 1, 0, 1).Text("long", "2");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    b.Atom("type", 1, 0, 4)
        .Text("osty", "pcnt")
        .Text("long", "1")
        .Text("long", "2")
        .Text("str ", "Percentage");
    b.Atom("data", 1, 0, 1).Text("long", "3");
    b.Atom("rang", 1, 0, 4).Text("fixd", "0").Text("fixd", "1.0").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 1, 0, 1).Text("fixd", "0");
    b.Behaviour(1, "cntl");
    return b;
}
constexpr auto kImplodeParameters = Parameters("Implode", "vimp");
constexpr auto kExplodeParameters = Parameters("Explode", "xplo");

constexpr ComponentResourceSpec kImplodeResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kImplodeInfo.bytes, sizeof kImplodeInfo.bytes, true},
    {kCodecInfoResourceType, kImplodeCodecInfoID, kImplodeInfo.bytes, sizeof kImplodeInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kImplodeParameters.data(),
     kImplodeParameters.size, true},
};
constexpr ComponentResourceSpec kExplodeResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kExplodeInfo.bytes, sizeof kExplodeInfo.bytes, true},
    {kCodecInfoResourceType, kImplodeCodecInfoID, kExplodeInfo.bytes, sizeof kExplodeInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kExplodeParameters.data(),
     kExplodeParameters.size, true},
};

// Four bytes in memory order, or three 5-bit channels and a 0. The 64-bit type leaves room for the
// 16.16 products of the blend.
struct Channels {
    int64_t c[4];
};
Channels Load(const uint8_t* px, int bytes) {
    if (bytes == 4) return {{px[0], px[1], px[2], px[3]}};
    const uint32_t v = LoadBE16(px);
    return {{(v >> 10) & 31, (v >> 5) & 31, v & 31, 0}};
}
void Store(uint8_t* px, int bytes, const Channels& ch) {
    if (bytes == 4) {
        for (int i = 0; i < 4; ++i)
            px[i] = static_cast<uint8_t>(ch.c[i]);
        return;
    }
    // Channels must be 0 to 31 or they run into their neighbours. The top bit is written as 0,
    // whereas the unsmoothed copy keeps the source's.
    StoreBE16(px, static_cast<uint16_t>((ch.c[0] << 10) | (ch.c[1] << 5) | ch.c[2]));
}

// 1 / sqrt(d) as 16.16.
Fixed Reciprocal(int64_t d) {
    // FracSqrt works in 2.30, so an integer d comes out as sqrt(d) times 0x8000; dividing 0x8000
    // by that leaves the reciprocal. For d = 4 the root is 0x10000 and the result 0x8000, or 0.5.
    // d must fit in 32 unsigned bits.
    return FixDiv(0x8000, FracSqrt(static_cast<Fract>(static_cast<uint32_t>(d))));
}
// The root carries a factor of 0x8000, so doubling it gives 16.16: dx 3 and dy 4 give 163840,
// doubled to 327680, which is 5.0.
Fixed Distance(int64_t dx, int64_t dy) {
    return static_cast<Fixed>(
        static_cast<uint32_t>(FracSqrt(static_cast<Fract>(static_cast<uint32_t>(dx * dx + dy * dy)))) << 1);
}

// StaticFixMul, inline for the pixel loop: rounded half up, saturated.
inline Fixed Mul(int64_t a, int64_t b) {
    return Saturated((a * b + 0x8000) >> 16);
}

// One row's walk along its columns. Each column's reciprocal comes from the last column's by a Newton step,
// a chain of dependent multiplies: DrawRows walks several rows side by side so their chains overlap.
struct RowWalk {
    uint8_t* out;
    const uint8_t* bRow;
    // dx and dy are the offsets from the centre, d is their squared length in whole pixels and u
    // is 1 / sqrt(d) in 16.16. Step must keep dx, d and u in agreement.
    int64_t y, dy, dx, d;
    Fixed u;
};

template <int b>
struct ImplodeRows {
    const ImplodeJob& j;
    int64_t w, h;
    // The signed shift along the ray in 16.16 pixels: positive samples further out, negative
    // closer in. hole is a squared radius in whole pixels, comparable with d.
    Fixed k;
    int64_t hole;
    bool allB;

    const uint8_t* APixel(int64_t row, int64_t col) const { return j.source[0] + row * j.sourceRowBytes[0] + col * b; }

    RowWalk Start(int32_t y) const {
        RowWalk r;
        r.out = j.destination + static_cast<ptrdiff_t>(y) * j.destinationRowBytes;
        r.bRow = j.source[1] != nullptr ? j.source[1] + static_cast<ptrdiff_t>(y) * j.sourceRowBytes[1] : nullptr;
        r.y = y;
        r.dy = y - j.centreY;
        r.dx = -int64_t{j.centreX};
        r.d = r.dx * r.dx + r.dy * r.dy;
        r.u = Reciprocal(r.d);
        return r;
    }

    // Draws column x and moves the walk to x + 1. Columns must be visited in order, once each,
    // because dx, d and u advance from the previous column and x is not stored in the walk.
    void Step(RowWalk& r, int32_t x) const {
        uint8_t* px = r.out + static_cast<ptrdiff_t>(x) * b;
        bool fromB = allB || r.d < hole;
        int64_t sx = 0, sy = 0, mx = 0, my = 0;
        if (!fromB) {
            // k times 1 / distance scales the offset to a length of k. For a pixel 30 right of and
            // 40 below the centre, the distance is 50; with k = 10.0 the sample lies about 6
            // further right and 8 further down. At the centre both offsets are 0, so the value of
            // u does not matter.
            const Fixed m = Mul(k, r.u);
            mx = r.dx * m;
            my = r.dy * m;
            sx = x + (mx >> 16);
            sy = r.y + (my >> 16);
            fromB = sx < 0 || sy < 0 || sx >= w || sy >= h;
        }
        if (fromB) {
            if (r.bRow != nullptr) std::memcpy(px, r.bRow + static_cast<ptrdiff_t>(x) * b, b);
        } else if (j.source[0] != nullptr) {
            if (!j.smoothing) {
                std::memcpy(px, APixel(sy, sx), b);
            } else {
                // The shifts above round down, so these bits are the matching fraction for
                // negative offsets too: -1.25 is -2 plus 0.75.
                const int64_t fx = mx & 0xFFFF, fy = my & 0xFFFF;
                // At the last column or row the neighbour is the pixel itself, which keeps the
                // reads inside the source.
                const int64_t sx1 = sx + 1 < w ? sx + 1 : sx, sy1 = sy + 1 < h ? sy + 1 : sy;
                const Channels ul = Load(APixel(sy, sx), b), ur = Load(APixel(sy, sx1), b);
                const Channels ll = Load(APixel(sy1, sx), b), lr = Load(APixel(sy1, sx1), b);
                Channels c{};
                for (int i = 0; i < 4; ++i) {
                    // The two weights add up to 0x10000, so a blend never exceeds its larger
                    // input: 100 and 200 at a fraction of 0x4000 give 125.
                    const int64_t upper = (ul.c[i] * (0x10000 - fx) + ur.c[i] * fx) >> 16;
                    const int64_t lower = (ll.c[i] * (0x10000 - fx) + lr.c[i] * fx) >> 16;
                    c.c[i] = (upper * (0x10000 - fy) + lower * fy) >> 16;
                }
                Store(px, b, c);
            }
        }
        // The next column: a fresh reciprocal near the centre, else one Newton step.
        const int64_t old = r.dx;
        const bool nearCentre = r.d < 5;
        // (dx + 1) squared is dx squared + 2 dx + 1: from dx = -3, 9 - 5 gives 4. This runs for
        // pixels taken from B as well, or the rest of the row would be wrong.
        r.d += 2 * old + 1;
        r.dx += 1;
        // The Newton step is u (3 - d u u) / 2 with the new d and the old u. It needs a close
        // starting value: going from d = 4, u = 0.5 to d = 1 it would give 0.6875 instead of 1.
        if (nearCentre)
            r.u = Reciprocal(r.d);
        else
            r.u = Mul(Saturated(0x30000 - int64_t{Mul(r.u, Saturated(int64_t{r.u} * r.d))}), r.u >> 1);
    }
};

inline constexpr int32_t kImplodeRowsSideBySide = 8;

template <int b>
void DrawRows(const ImplodeJob& j) {
    const int32_t w = j.width, h = j.height;
    const int64_t xc = j.centreX, yc = j.centreY;
    // The distance from the centre to the furthest corner, which makes the shift at full progress
    // long enough for the whole frame.
    const Fixed reach =
        std::max({Distance(xc, yc), Distance(w - xc, yc), Distance(xc, h - yc), Distance(w - xc, h - yc)});
    const Fixed k = StaticFixMul(j.signedProgress, reach);
    // Shifting k right by 8 before squaring makes the product a plain integer: k = -100.0 becomes
    // -25600, and its square shifted by 16 is 10000. The last argument matters at the centre,
    // whose pixel has a shift of 0 and would otherwise still show A at a progress of 1.0.
    const ImplodeRows<b> rows{j, w, h, k, k < 0 ? StaticFixMul(k >> 8, k >> 8) : 0, j.signedProgress == kOne};
    int32_t y = 0;
    for (; y + kImplodeRowsSideBySide <= h; y += kImplodeRowsSideBySide) {
        RowWalk r[kImplodeRowsSideBySide];
        for (int32_t i = 0; i < kImplodeRowsSideBySide; ++i) r[i] = rows.Start(y + i);
        for (int32_t x = 0; x < w; ++x)
            for (int32_t i = 0; i < kImplodeRowsSideBySide; ++i) rows.Step(r[i], x);
    }
    // Takes the rows left over after the groups of eight. A walk holds all its own state, so the
    // grouping does not change the pixels.
    for (; y < h; ++y) {
        RowWalk r = rows.Start(y);
        for (int32_t x = 0; x < w; ++x) rows.Step(r, x);
    }
}

}  // namespace

// An empty frame or a pixel size other than 2 or 4 bytes leaves the destination untouched.
void ImplodeDraw(const ImplodeJob& j) {
    if (j.height < 1 || j.width < 1) return;
    if (j.bytes == 4)
        DrawRows<4>(j);
    else if (j.bytes == 2)
        DrawRows<2>(j);
}

constinit const ComponentRegistration kImplodeEffectRegistration{
    .description = {kImageDecompressorComponentType, kImplodeEffectType, kVistrelManufacturer, 0, 0},
    .entry = ImplodeComponentDispatch,
    .name = "Implode",
    .info = "The first source is pulled in towards a centre over the second",
    .version = kImplodeEffectVersion,
    .resources = kImplodeResources,
    .sourceFolder = "effects/components/implode",
};

// Shares its entry point and version with the implode; the subtype here is what Open compares to
// choose the explode.
constinit const ComponentRegistration kExplodeEffectRegistration{
    .description = {kImageDecompressorComponentType, kExplodeEffectType, kVistrelManufacturer, 0, 0},
    .entry = ImplodeComponentDispatch,
    .name = "Explode",
    .info = "The first source is pushed out from a centre, the second shown in a growing disc",
    .version = kImplodeEffectVersion,
    .resources = kExplodeResources,
    .sourceFolder = "effects/components/implode",
};

VYStatus ImplodeComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kImplodeTable, &ImplodeGlobals::base>(params, storage);
}
