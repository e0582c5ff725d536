// The zoom: table, resources, registration, routines and the pixel loops.
#include "effects/components/zoom/zoom_effect.h"

#include <algorithm>
#include <cstdint>

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

constexpr Fixed kZoomSpeed = 15 << 16;
constexpr Fixed kOne = 0x00010000;
constexpr CodecQ kSmoothingAccuracy = 512;

VYStatus Open(ZoomGlobals*, ComponentInstance self) {
    ZoomGlobals* g = nullptr;
    if (VYStatus err = EffectOpen(self, &g)) return err;
    if (VYStatus err = SourceFrameOpen(&g->frame)) return err;
    ComponentDescription cd{};
    return GetComponentInfo(self, &cd, nullptr, nullptr, nullptr);
}

// Runs from Close and, after a parameter reset, from Begin, which may fill the same four records
// again right afterwards. A tween record added to the globals belongs here too.
void DisposeRecords(ZoomGlobals* g) {
    DisposeTweenRecord(&g->percentage);
    DisposeTweenRecord(&g->centreX);
    DisposeTweenRecord(&g->centreY);
    DisposeTweenRecord(&g->distance);
}

VYStatus Close(ZoomGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // The records and the source frame live inside the globals, so they are let go before
    // EffectClose is handed g.
    DisposeRecords(g);
    SourceFrameClose(&g->frame);
    return EffectClose(g, self);
}

// Declared ahead of its body because the selector table lists CanDo, while CanDo is itself a
// template call on that table.
VYStatus CanDo(ZoomGlobals* g, SInt16 selector);

VYStatus Version(ZoomGlobals*) {
    return static_cast<VYStatus>(kZoomEffectVersion);
}

VYStatus Target(ZoomGlobals* g, ComponentInstance target) {
    return EffectTarget(g, target);
}

VYStatus GetCodecInfo(ZoomGlobals* g, CodecInfo* info) {
    return EffectGetCodecInfo(g->self, kZoomCodecInfoID, info);
}

VYStatus Setup(ZoomGlobals* g, CodecDecompressParams* p) {
    SourceFrameSetup(&g->frame, p);
    return kErrNone;
}

// The variant: a 'data' child count, else the atom's 4 bytes, else 1.
int32_t ReadVariant(const CodecDecompressParams* p) {
    int32_t variant = 1;
    if (p->data == nullptr || p->bufferSize <= 0) return variant;
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c) != kErrNone)
        return variant;
    const VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, FourCC("zvar"), 1, nullptr);
    if (atom != 0) {
        // The count of children wins over the atom's own bytes: three 'data' children mean variant
        // 3, whatever they hold. The result is not limited to 1 to 6; ZoomDraw draws any other
        // number as it draws variant 1.
        const int16_t children = VYCountChildrenOfType(c, atom, FourCC("data"));
        uint8_t bytes[4];
        if (children > 0)
            variant = children;
        else if (VYCopyAtomDataToPtr(c, atom, false, 4, bytes, nullptr) == kErrNone)
            variant = static_cast<int32_t>(LoadBE32(bytes));
    }
    VYDisposeAtomContainer(c);
    return variant;
}

// The centre from its parameter: -1.0 the first column or row, 1.0 one past the last.
int16_t Centre(int32_t extent, Fixed parameter) {
    // Moves -1.0..1.0 to 0..1.0, in 64 bits because adding 1.0 near the top of the Fixed range
    // would overflow. With an extent of 100, parameter 0 gives 0.5 and position 50; -0.5 gives
    // 0.25 and position 25.
    const Fixed half = static_cast<Fixed>((int64_t{parameter} + kOne) >> 1);
    return static_cast<int16_t>(StaticFixMul(static_cast<Fixed>(static_cast<uint32_t>(extent) << 16), half) >>
                                16);
}

VYStatus Begin(ZoomGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    SourceFrame& f = g->frame;
    if (VYStatus err = SourceFrameBeginSources(&f, g->target, p, frame)) return err;
    g->smoothing = static_cast<uint16_t>(p->accuracy) > kSmoothingAccuracy ? 1 : 0;
    if (SourceFrameParametersReset(&f, frame)) DisposeRecords(g);
    VYStatus status = kErrNone;
    if (!f.parametersLoaded) {
        status = InitializeTweenGlobals(&f.tweens, p);
        if (status == kErrNone) {
            g->variant = ReadVariant(p);
            const TimeValue d = frame->virtualDuration;
            // The defaults over the duration: the percentage runs from 0 to 1.0, both centre
            // coordinates stay at 0 (the middle, by Centre) and the distance stays at 1.0.
            status = CreateTweenRecord(&f.tweens, &g->percentage, FourCC("pcnt"), 1, 4, kTweenTypeFixed, 0,
                                       kOne, d);
            if (status == kErrNone)
                status =
                    CreateTweenRecord(&f.tweens, &g->centreX, FourCC("xcnt"), 1, 4, kTweenTypeFixed, 0, 0, d);
            if (status == kErrNone)
                status =
                    CreateTweenRecord(&f.tweens, &g->centreY, FourCC("ycnt"), 1, 4, kTweenTypeFixed, 0, 0, d);
            if (status == kErrNone)
                status = CreateTweenRecord(&f.tweens, &g->distance, FourCC("zdst"), 1, 4, kTweenTypeFixed,
                                           kOne, kOne, d);
            f.parametersLoaded = 1;
        }
    }
    if (status == kErrNone) {
        const int64_t t = SourceFrameTweenTime(frame);
        for (EffectTweenRecord* r : {&g->percentage, &g->centreX, &g->centreY, &g->distance})
            EvaluateTweenRecord(r, t);
        g->progress = TweenRecordValue32(g->percentage);
        g->zoomCentreX = Centre(f.width, TweenRecordValue32(g->centreX));
        g->zoomCentreY = Centre(f.height, TweenRecordValue32(g->centreY));
        g->zoomDistance = TweenRecordValue32(g->distance);
    }
    return SourceFrameEndBegin(&f, p, status);
}

VYStatus RenderFrame(ZoomGlobals* g, EffectFrameRecord*) {
    SourceFrame& f = g->frame;
    // The value is the pixel size handed on as job.bytes. At 0 nothing is drawn, yet the frame is
    // still ended below and the call succeeds.
    if (const int bytes = SourceFrameRefresh(&f)) {
        ZoomJob job{};
        for (int i = 0; i < 2; ++i) {
            job.source[i] = reinterpret_cast<const uint8_t*>(f.sources[i].data);
            job.sourceRowBytes[i] = f.sources[i].rowBytes;
        }
        job.destination = reinterpret_cast<uint8_t*>(f.destination);
        job.destinationRowBytes = f.destinationRowBytes;
        job.width = f.width;
        job.height = f.height;
        job.bytes = bytes;
        job.centreX = g->zoomCentreX;
        job.centreY = g->zoomCentreY;
        job.variant = g->variant;
        job.progress = g->progress;
        job.distance = g->zoomDistance;
        job.smoothing = g->smoothing != 0;
        ZoomDraw(job);
    }
    SourceFrameEndRender(&f);
    return kErrNone;
}

VYStatus Cancel(ZoomGlobals* g, EffectFrameRecord*) {
    --g->frame.framesInFlight;
    return kErrNone;
}

VYStatus GetSpeed(ZoomGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps, kZoomSpeed);
}

// clang-format off
constexpr SelectorEntry kZoomSelectors[] = {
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
constexpr SelectorRange kZoomRanges[] = {{0x1}, {0}, {0}, {0x6}};
constexpr SelectorTable kZoomTable{kZoomSelectors, 6, kZoomRanges};

VYStatus CanDo(ZoomGlobals* g, SInt16 selector) {
    return EffectCanDo<kZoomTable>(g, selector);
}

constexpr EffectCodecInfoBytes kZoomInfo("Zoom", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);

constexpr auto kZoomParameters = [] {
    ParameterResourceBytes<> b;
    // Four head atoms, then five for each of the two parameters (type, data, rang, dflt and the
    // behaviour). The centre and distance that Begin reads have no entry here, so they keep
    // Begin's defaults unless the effect's data carry them.
    b.Count(4 + 5 + 5);
    b.Atom("name", 1, 0, 1).Text("str ", "Zoom");
    b.Atom("what", 1, 0, 1).Text("osty", "vzom");
    b.Atom("srcs", 1, 0, 1).Text("long", "2");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    b.Atom("type", 1, 0, 4).Text("osty", "zvar").Text("long", "1").Text("long", "1").Text("str ", "Variant");
    b.Atom("data", 1, 0, 1).Text("long", "2");
    b.Atom("rang", 1, 0, 4).Text("long", "1").Text("long", "6").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 1, 0, 1).Text("long", "1");
    b.Behaviour(1, "cntl");
    b.Atom("type", 2, 0, 4)
        .Text("osty", "pcnt")
        .Text("long", "1")
        .Text("long", "2")
        .Text("str ", "Percentage");
    b.Atom("data", 2, 0, 1).Text("long", "3");
    b.Atom("rang", 2, 0, 4).Text("fixd", "0").Text("fixd", "1.0").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 2, 0, 1).Text("fixd", "0");
    b.Behaviour(2, "cntl");
    return b;
}();

constexpr ComponentResourceSpec kZoomResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kZoomInfo.bytes, sizeof kZoomInfo.bytes, true},
    {kCodecInfoResourceType, kZoomCodecInfoID, kZoomInfo.bytes, sizeof kZoomInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kZoomParameters.data(),
     kZoomParameters.size, true},
};

// One pixel's channels: 32-bit pixels by byte (alpha included), 16-bit (big-endian 5-5-5) by field.
struct Channels {
    // For 32-bit pixels the bytes in memory order; for 16-bit ones three values of 0 to 31, with
    // the fourth left 0.
    int32_t c[4];
};
Channels Load(const uint8_t* px, int bytes) {
    if (bytes == 4) return {{px[0], px[1], px[2], px[3]}};
    const uint32_t v = LoadBE16(px);
    return {{static_cast<int32_t>((v >> 10) & 31), static_cast<int32_t>((v >> 5) & 31),
             static_cast<int32_t>(v & 31), 0}};
}
void Store(uint8_t* px, int bytes, const Channels& ch) {
    if (bytes == 4) {
        for (int i = 0; i < 4; ++i)
            px[i] = static_cast<uint8_t>(ch.c[i]);
        return;
    }
    // Nothing is masked: the blends in ZoomDraw use weights that add up to one, so a field cannot
    // pass 31 and spill into its neighbour. The top bit, which Load drops, is written as 0.
    StoreBE16(px, static_cast<uint16_t>((ch.c[0] << 10) | (ch.c[1] << 5) | ch.c[2]));
}

int32_t Clamp(int64_t v, int32_t last) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, last));
}

}  // namespace

void ZoomDraw(const ZoomJob& j) {
    const int32_t w = j.width, h = j.height;
    // An empty size must leave here, as the clamps below need w - 1 and h - 1 to be at least 0.
    if (h < 1 || w < 1) return;
    const int64_t xc = j.centreX, yc = j.centreY;
    const int v = j.variant;
    const bool bIsBackground = v == 2 || v == 4 || v == 6;
    const int bg = bIsBackground ? 1 : 0, in = 1 - bg;
    // In even variants A is the inner picture and shrinks as the progress rises; in odd ones B is,
    // and it grows to full size, so the progress is turned round.
    const Fixed grow =
        bIsBackground
            ? j.progress
            : static_cast<Fixed>(std::clamp<int64_t>(int64_t{kOne} - j.progress, INT32_MIN, INT32_MAX));
    // The shrink factor of the inner picture, held at 1.0 or more so that it is not enlarged. With
    // distance 1.0, variant 1 goes from 2.0 (half size) at progress 0 to 1.0 (full size) at the
    // end.
    const Fixed s = static_cast<Fixed>(
        std::clamp<int64_t>(int64_t{kOne} + StaticFixMul(grow, j.distance), kOne, INT32_MAX));
    // The frame's edges pulled towards the centre by s. Dividing a plain integer by a 16.16 factor
    // leaves a plain integer: width 100, centre 50 and s 2.0 give x0 = 25 and x1 = 75.
    int64_t x0 = xc + FixDiv(static_cast<Fixed>(-xc), s), x1 = xc + FixDiv(static_cast<Fixed>(w - xc), s);
    int64_t y0 = yc + FixDiv(static_cast<Fixed>(-yc), s), y1 = yc + FixDiv(static_cast<Fixed>(h - yc), s);
    Fixed t = kOne;
    if (v >= 3 && v <= 6) {
        // The source step of the background for one destination pixel, at most 1.0 for a positive
        // distance. With distance 1.0, variant 3 goes from 1.0 to 0.5, a twofold magnification,
        // and variant 4 goes the other way. Variants 5 and 6 move the background alone.
        t = FixDiv(s,
                   static_cast<Fixed>(std::clamp<int64_t>(int64_t{j.distance} + kOne, INT32_MIN, INT32_MAX)));
        if (v >= 5) x0 = x1 = y0 = y1 = 0;
    }
    const bool scaled = t != kOne;
    const uint8_t* back = j.source[bg];
    const uint8_t* inner = v >= 5 && v <= 6 ? nullptr : j.source[in];
    const int b = j.bytes;
    // The visible part of the inner picture's columns. The end is held at or after the start, so a
    // picture wholly outside the frame gives an empty run.
    const int64_t runStart = std::clamp<int64_t>(x0, 0, w), runEnd = std::clamp<int64_t>(x1, runStart, w);
    auto bgPixel = [&](int64_t row, int64_t col) { return back + row * j.sourceRowBytes[bg] + col * b; };
    auto inPixel = [&](int64_t row, int64_t col) { return inner + row * j.sourceRowBytes[in] + col * b; };
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = j.destination + static_cast<ptrdiff_t>(y) * j.destinationRowBytes;
        const int64_t dyT = (y - yc) * int64_t{t};
        const int32_t ry = Clamp(yc + (dyT >> 16), h - 1);
        // The part of the column mapping that does not depend on x. With centre 50 and t 0.5 it is
        // 25, so x = 60 reads column 25 + 30 = 55.
        const int64_t cxBase = xc + ((-xc * t) >> 16);
        const int32_t ri = Clamp(yc + (((y - yc) * int64_t{s}) >> 16), h - 1);
        const bool innerRow = inner != nullptr && y >= y0 && y < y1 && runStart < runEnd;
        // The background.
        if (back != nullptr) {
            for (int32_t x = 0; x < w; ++x) {
                // The inner picture fills these pixels below, so the background is not drawn twice
                // there.
                if (innerRow && x >= runStart && x < runEnd) continue;
                uint8_t* px = out + static_cast<ptrdiff_t>(x) * b;
                if (!scaled) {
                    std::copy_n(bgPixel(y, x), b, px);
                    continue;
                }
                const int64_t xT = int64_t{x} * t;
                const int64_t cxRaw = cxBase + (xT >> 16);
                const int32_t cx = Clamp(cxRaw, w - 1);
                if (!j.smoothing) {
                    std::copy_n(bgPixel(ry, cx), b, px);
                    continue;
                }
                // At the left edge and on the bottom row the neighbour is the pixel itself, which
                // keeps the samples inside the source.
                const int32_t left = cxRaw <= 0 ? cx : Clamp(cxRaw - 1, w - 1);
                const int32_t lower = ry + 1 >= h ? ry : ry + 1;
                // The shifts round down, so the low 16 bits are the right fraction for negative
                // offsets too: -0.5 is row -1 plus a fraction of 0x8000.
                const int64_t f = xT & 0xFFFF, g = dyT & 0xFFFF;
                const Channels ul = Load(bgPixel(ry, left), b), ur = Load(bgPixel(ry, cx), b);
                const Channels ll = Load(bgPixel(lower, left), b), lr = Load(bgPixel(lower, cx), b);
                Channels r{};
                for (int k = 0; k < 4; ++k) {
                    const int64_t upper = (ul.c[k] * (0x10000 - f) + ur.c[k] * f) >> 16;
                    const int64_t low = (ll.c[k] * (0x10000 - f) + lr.c[k] * f) >> 16;
                    r.c[k] = static_cast<int32_t>((upper * (0x10000 - g) + low * g) >> 16);
                }
                Store(px, b, r);
            }
        }
        if (!innerRow) continue;
        // The inner picture, the whole source shrunk into the run.
        if (!j.smoothing) {
            // Columns cut off on the left still count. With x0 = -5 and s 2.0 the first visible
            // pixel reads source column 10.
            int64_t acc = (runStart - x0) * int64_t{s};
            for (int64_t x = runStart; x < runEnd; ++x, acc += s)
                std::copy_n(inPixel(ri, Clamp(acc >> 16, w - 1)), b, out + x * b);
            continue;
        }
        // The source row half a destination pixel further down. With centre 50 and s 2.0, y = 25
        // has ri = 0 and r2 = 1, so two source rows are averaged. Past the bottom, ri serves
        // twice.
        const int64_t r2Raw = yc + (((2 * (y - yc) + 1) * int64_t{s}) >> 17);
        const int32_t r2 = r2Raw >= h ? ri : Clamp(r2Raw, h - 1);
        const int64_t hs = s >> 1;
        int64_t c = 0, f = 0;
        // Starts at x0 and not at runStart, since c and f (whole column and fraction) must be
        // carried through the hidden pixels as well.
        for (int64_t x = x0; x < runEnd; ++x) {
            // Each pixel advances in two half steps, and the first one finds the second sample.
            // With s 1.5 the pixels average columns 0 and 0, then 1 and 2, and the third starts at
            // column 3.
            const int64_t step = (f + hs) >> 16;
            if (x >= runStart) {
                const int32_t c0 = Clamp(c, w - 1), c1 = Clamp(c + step, w - 1);
                const Channels p00 = Load(inPixel(ri, c0), b), p01 = Load(inPixel(ri, c1), b);
                const Channels p10 = Load(inPixel(r2, c0), b), p11 = Load(inPixel(r2, c1), b);
                Channels r{};
                for (int k = 0; k < 4; ++k)
                    r.c[k] = (p00.c[k] + p01.c[k] + p10.c[k] + p11.c[k]) >> 2;
                Store(out + x * b, b, r);
            }
            const int64_t frac = (f + hs) & 0xFFFF;
            c += step + ((hs + frac) >> 16);
            f = (hs + frac) & 0xFFFF;
        }
    }
}

constinit const ComponentRegistration kZoomEffectRegistration{
    .description = {kImageDecompressorComponentType, kZoomEffectType, kVistrelManufacturer, 0, 0},
    .entry = ZoomComponentDispatch,
    .name = "Zoom",
    .info = "One source zooms in or out of the other",
    .version = kZoomEffectVersion,
    .resources = kZoomResources,
    .sourceFolder = "effects/components/zoom",
};

VYStatus ZoomComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kZoomTable, &ZoomGlobals::base>(params, storage);
}
