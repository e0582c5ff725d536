// The push and slide: table, resources, registrations, routines and the pixel loop.
#include "effects/components/pushslide/pushslide_effect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// Draws a transition between two sources by placing each at a pixel offset and copying the rows
// that fall inside the frame. Open picks push or slide from the component's subtype, and one
// selector table then serves both. For each frame Begin loads the parameters if needed, evaluates
// the percentage and angle tweens, and turns them into two offsets kept in the globals.
// RenderFrame only reads those offsets and passes them to PushSlideDraw, so Begin has to run
// before it. The end of the file holds the resources and registrations that tell the two
// components apart.
constexpr Fixed kPushSlideSpeed = 15 << 16;
constexpr Fixed kOne = 0x00010000;

// To the nearest pixel, halves upward.
int32_t RoundPixel(int64_t v) {
    // The sum is 64-bit, so adding the half cannot overflow, and the shift rounds down for
    // negatives too: 1.5 gives 2, while -1.5 gives -1.
    return static_cast<int32_t>((v + 0x8000) >> 16);
}
// Takes the share p of a length in whole pixels: p 0x8000 (0.5) of 5 is 2.5, which rounds to 3.
// The length has to fit the integer half of a 16.16 number, so at most 32767.
int32_t Portion(Fixed p, int32_t extent) {
    return RoundPixel(FixMul(p, static_cast<Fixed>(static_cast<uint32_t>(extent) << 16)));
}

// The globals do not exist yet when this is called, so the first argument is ignored and
// EffectOpen supplies them through g.
VYStatus Open(PushSlideGlobals*, ComponentInstance self) {
    PushSlideGlobals* g = nullptr;
    if (VYStatus err = EffectOpen(self, &g)) return err;
    if (VYStatus err = SourceFrameOpen(&g->frame)) return err;
    ComponentDescription cd{};
    if (VYStatus err = GetComponentInfo(self, &cd, nullptr, nullptr, nullptr)) return err;
    // The only place the two effects part ways at run time: LoadParameters and Begin branch on
    // this flag and never look at the subtype again.
    g->slideMode = cd.componentSubType == kSlideEffectType ? 1 : 0;
    return kErrNone;
}

VYStatus Close(PushSlideGlobals* g, ComponentInstance self) {
    // Without globals there is nothing to release, and closing still counts as a success.
    if (g == nullptr) return kErrNone;
    // Both records were created from frame.tweens, so they go before the frame is closed.
    // EffectClose takes g last because the steps above still use it.
    DisposeTweenRecord(&g->percentage);
    DisposeTweenRecord(&g->angle);
    SourceFrameClose(&g->frame);
    return EffectClose(g, self);
}

// Declared ahead because the selector table needs this function's address, while its body needs
// the finished table.
VYStatus CanDo(PushSlideGlobals* g, SInt16 selector);

VYStatus Version(PushSlideGlobals*) {
    return static_cast<VYStatus>(kPushSlideEffectVersion);
}

VYStatus Target(PushSlideGlobals* g, ComponentInstance target) {
    return EffectTarget(g, target);
}

VYStatus GetCodecInfo(PushSlideGlobals* g, CodecInfo* info) {
    // The push and the slide each list their own info bytes under this same ID, so slideMode plays
    // no part here.
    return EffectGetCodecInfo(g->self, kPushSlideCodecInfoID, info);
}

VYStatus Setup(PushSlideGlobals* g, CodecDecompressParams* p) {
    SourceFrameSetup(&g->frame, p);
    return kErrNone;
}

// The push's direction code: a 'data' child count, else the atom's 4 bytes. False when neither.
bool ReadFrom(const CodecDecompressParams* p, int32_t* code) {
    // Leaves *code untouched whenever it returns false, so the caller's starting value survives
    // missing or empty data.
    if (p->data == nullptr || p->bufferSize <= 0) return false;
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c) != kErrNone)
        return false;
    bool read = false;
    const VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, kPushFromAtom, 1, nullptr);
    if (atom != 0) {
        // Children win over the atom's own bytes, and it is their number that counts, not their
        // contents: three 'data' children mean code 3.
        const int16_t children = VYCountChildrenOfType(c, atom, FourCC("data"));
        uint8_t bytes[4];
        if (children > 0) {
            *code = children;
            read = true;
        } else if (VYCopyAtomDataToPtr(c, atom, false, 4, bytes, nullptr) == kErrNone) {
            *code = static_cast<int32_t>(LoadBE32(bytes));
            read = true;
        }
    }
    // Every path after the container was made comes through here, which is why the branches above
    // set a flag instead of returning.
    VYDisposeAtomContainer(c);
    return read;
}

// Creates the percentage and angle records for the whole effect, not for one frame; Begin then
// evaluates them at each frame's time. An earlier error in *status is kept over one found here.
void LoadParameters(PushSlideGlobals* g, const CodecDecompressParams* p, const EffectFrameRecord* frame,
                    VYStatus* status) {
    SourceFrame& f = g->frame;
    // Returning here leaves parametersLoaded clear, so the next Begin tries to load again.
    if (VYStatus err = InitializeTweenGlobals(&f.tweens, p)) {
        *status = err;
        return;
    }
    bool fromRead = false;
    if (g->slideMode == 0) {
        int32_t code = 1;
        fromRead = ReadFrom(p, &code);
        // Codes 1 to 4 become 0, 90, 180 and 270 degrees in 16.16, so code 3 gives 180 << 16.
        // These must stay exact multiples, since PushOffsets compares the angle for equality. Any
        // other code leaves defaultAngle as it was.
        if (fromRead && code >= 1 && code <= 4) g->defaultAngle = (code - 1) * (90 << 16);
    }
    const TimeValue duration = frame->virtualDuration;
    VYStatus err = CreateTweenRecord(&f.tweens, &g->percentage, kPushSlidePercentAtom, 1, 4, kTweenTypeFixed,
                                     0, kOne, duration);
    if (err == kErrNone) {
        // Start and end defaults are the same, so an angle without an atom holds still. When
        // 'from' was read, the placeholder atom type and ID keep an 'angl' atom from overriding
        // the direction.
        err = CreateTweenRecord(&f.tweens, &g->angle, fromRead ? kPushFromAngleAtom : kPushSlideAngleAtom,
                                fromRead ? kPushFromAngleAtomID : 1, 4, kTweenTypeFixed, g->defaultAngle,
                                g->defaultAngle, duration);
        if (err == kErrNone)
            g->slideDistance =
                SlideDistance(TweenRecordValue32(g->angle), g->angle.tween != nullptr, f.width, f.height);
    }
    f.parametersLoaded = 1;
    if (*status == kErrNone) *status = err;
}

// Prepares one frame. The tweens are evaluated here rather than in RenderFrame, which sees only
// the resulting offsets.
VYStatus Begin(PushSlideGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    SourceFrame& f = g->frame;
    if (VYStatus err = SourceFrameBeginSources(&f, g->target, p, frame)) return err;
    if (SourceFrameParametersReset(&f, frame)) {
        // The old records are released before LoadParameters creates new ones in the same fields.
        DisposeTweenRecord(&g->percentage);
        DisposeTweenRecord(&g->angle);
    }
    VYStatus status = kErrNone;
    if (!f.parametersLoaded) LoadParameters(g, p, frame, &status);
    if (status == kErrNone) {
        const int64_t t = SourceFrameTweenTime(frame);
        EvaluateTweenRecord(&g->percentage, t);
        EvaluateTweenRecord(&g->angle, t);
        const Fixed progress = TweenRecordValue32(g->percentage);
        const Fixed angle = TweenRecordValue32(g->angle);
        // The result of PushOffsets is ignored on purpose of the flow below: an angle it does not
        // handle simply keeps the offsets already in the globals.
        if (g->slideMode == 0)
            PushOffsets(progress, angle, f.width, f.height, g->offsets);
        else
            SlideOffsets(progress, angle, g->slideDistance, g->offsets);
    }
    // Reached on failure as well, with the error passed along in status.
    return SourceFrameEndBegin(&f, p, status);
}

VYStatus RenderFrame(PushSlideGlobals* g, EffectFrameRecord*) {
    SourceFrame& f = g->frame;
    // A result of 0 skips the drawing but not SourceFrameEndRender; any other value is the pixel
    // size in bytes that PushSlideDraw steps by.
    if (const int bytes = SourceFrameRefresh(&f)) {
        // The order has to match g->offsets: index 0 is the source that leaves or stays, index 1
        // the one that comes in.
        const uint8_t* sources[2] = {reinterpret_cast<const uint8_t*>(f.sources[0].data),
                                     reinterpret_cast<const uint8_t*>(f.sources[1].data)};
        const int32_t rowBytes[2] = {f.sources[0].rowBytes, f.sources[1].rowBytes};
        PushSlideDraw(reinterpret_cast<uint8_t*>(f.destination), f.destinationRowBytes, f.width, f.height,
                      bytes, sources, rowBytes, g->offsets);
    }
    SourceFrameEndRender(&f);
    return kErrNone;
}

VYStatus Cancel(PushSlideGlobals* g, EffectFrameRecord*) {
    // Only the count of frames in flight changes; the tween records and offsets stay for the next
    // Begin.
    --g->frame.framesInFlight;
    return kErrNone;
}

VYStatus GetSpeed(PushSlideGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps, kPushSlideSpeed);
}

// clang-format off
constexpr SelectorEntry kPushSlideSelectors[] = {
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
constexpr SelectorRange kPushSlideRanges[] = {{0x1}, {0}, {0}, {0x6}};
// CanDo and the component dispatch both work from this table, so a new selector needs just one
// more row.
constexpr SelectorTable kPushSlideTable{kPushSlideSelectors, 6, kPushSlideRanges};

VYStatus CanDo(PushSlideGlobals* g, SInt16 selector) {
    return EffectCanDo<kPushSlideTable>(g, selector);
}

// Both draw into 16- and 32-bit destinations.
constexpr EffectCodecInfoBytes kPushInfo("Push", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);
// Same values as the push's apart from the name; a change to the supported formats belongs in
// both.
constexpr EffectCodecInfoBytes kSlideInfo("Slide", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);

constexpr auto kPushParameters = [] {
    ParameterResourceBytes<> b;
    // Must agree with what follows: four atoms describing the effect, then five for each of the
    // two items, namely 'type', 'data', 'rang', 'dflt' and the one from Behaviour. The atoms of
    // one item share its number as their ID.
    b.Count(4 + 5 + 5);
    b.Atom("name", 1, 0, 1).Text("str ", "Push");
    b.Atom("what", 1, 0, 1).Text("osty", "vpsh");
    b.Atom("srcs", 1, 0, 1).Text("long", "2");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    // The direction item: value atom 'from' 1, not interpolated, codes 1-4.
    b.Atom("type", 1, 0, 4)
        .Text("osty", "from")
        .Text("long", "1")
        .Text("long", "1")
        .Text("str ", "Direction");
    b.Atom("data", 1, 0, 1).Text("long", "2");
    // The limits 1 and 4 are the codes LoadParameters accepts, so widening them needs new cases
    // there and in PushOffsets.
    b.Atom("rang", 1, 0, 4).Text("long", "1").Text("long", "4").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 1, 0, 1).Text("long", "1");
    b.Behaviour(1, "cntl");
    // The percentage item: value atom 'pcnt' 1, interpolated, 0 to 1.0.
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

// Same layout as the push's block, with the angle in place of the direction as item 1 and the
// percentage again as item 2.
constexpr auto kSlideParameters = [] {
    ParameterResourceBytes<> b;
    b.Count(4 + 5 + 5);
    b.Atom("name", 1, 0, 1).Text("str ", "Slide");
    b.Atom("what", 1, 0, 1).Text("osty", "slid");
    b.Atom("srcs", 1, 0, 1).Text("long", "2");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    // The angle item: value atom 'angl' 1, interpolated.
    b.Atom("type", 1, 0, 4).Text("osty", "angl").Text("long", "1").Text("long", "2").Text("str ", "Angle");
    b.Atom("data", 1, 0, 1).Text("long", "3");
    b.Atom("rang", 1, 0, 4).Text("fixd", "0").Text("fixd", "360.0").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 1, 0, 1).Text("fixd", "0");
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

// The info bytes are listed twice, under the public ID and under the ID that GetCodecInfo asks
// for.
constexpr ComponentResourceSpec kPushResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kPushInfo.bytes, sizeof kPushInfo.bytes, true},
    {kCodecInfoResourceType, kPushSlideCodecInfoID, kPushInfo.bytes, sizeof kPushInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kPushParameters.data(),
     kPushParameters.size, true},
};
constexpr ComponentResourceSpec kSlideResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kSlideInfo.bytes, sizeof kSlideInfo.bytes, true},
    {kCodecInfoResourceType, kPushSlideCodecInfoID, kSlideInfo.bytes, sizeof kSlideInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kSlideParameters.data(),
     kSlideParameters.size, true},
};

}  // namespace

// Both offsets come from one rounded distance, so the sources always meet without a gap or
// overlap. At angle 0, p 0.25 and height 480, d is 120: the first source starts at row 120 and the
// second at -360, ending exactly where the first begins.
bool PushOffsets(Fixed p, Fixed angle, int32_t width, int32_t height, PushSlideOffset out[2]) {
    switch (angle) {
        case 0: {
            const int32_t d = Portion(p, height);
            out[0] = {0, d};
            out[1] = {0, d - height};
            return true;
        }
        // Motion is to the left, with the second source entering from the right: at p 0.25 and
        // width 640 the offsets are -160 and 480.
        case 90 << 16: {
            const int32_t d = Portion(p, width);
            out[0] = {-d, 0};
            out[1] = {width - d, 0};
            return true;
        }
        case 180 << 16: {
            const int32_t d = Portion(p, height);
            out[0] = {0, -d};
            out[1] = {0, height - d};
            return true;
        }
        case 270 << 16: {
            const int32_t d = Portion(p, width);
            out[0] = {d, 0};
            out[1] = {d - width, 0};
            return true;
        }
        default:
            // Angles between the four directions end up here, with out untouched.
            return false;
    }
}

// The second source starts a full distance away and closes in as p grows, reaching 0,0 at p 1.0.
// At angle 0 with distance 480 and p 0.25, r is 360 and it sits at row -360, coming down from
// above.
void SlideOffsets(Fixed p, Fixed angle, Fixed distance, PushSlideOffset out[2]) {
    Fract cosine = 0;
    const Fixed s = Frac2Fix(FracSinCos(angle, &cosine));
    const Fixed c = Frac2Fix(cosine);
    // Subtracted in 64 bits and clamped, because a strongly negative p would push 1.0 - p past the
    // 32-bit range.
    const Fixed rest = static_cast<Fixed>(std::clamp<int64_t>(int64_t{kOne} - p, INT32_MIN, INT32_MAX));
    const Fixed r = FixMul(rest, distance);
    out[0] = {0, 0};
    // Rows grow downward, hence the minus on the cosine; widening first keeps the negation of
    // INT32_MIN from overflowing.
    out[1] = {RoundPixel(FixMul(s, r)), RoundPixel(-int64_t{FixMul(c, r)})};
}

Fixed SlideDistance(Fixed angle, bool animated, int32_t width, int32_t height) {
    if (animated) {
        // An animated angle has no single exit edge, so the frame's diagonal is used. FracSqrt
        // reads the sum as a 2.30 number and returns the root times 32768, and the final shift
        // makes that 16.16: 640 by 480 sums to 640000 and gives 800.0.
        const uint64_t sum = static_cast<uint64_t>(int64_t{width} * width + int64_t{height} * height);
        return static_cast<Fixed>(
            static_cast<uint32_t>(FracSqrt(static_cast<Fract>(static_cast<uint32_t>(sum)))) << 1);
    }
    Fract cosine = 0;
    const Fixed s = Frac2Fix(FracSinCos(angle, &cosine));
    const Fixed c = Frac2Fix(cosine);
    // The unsigned comparison is true when the cosine lies outside -1/16 to 1/16. Then the
    // distance is what moves the source by one full height: cosine 0.5 and height 480 give 960.
    // Nearer zero that quotient would blow up, so the width over the sine is used, the sine being
    // close to 1 or -1 there.
    Fixed distance = static_cast<uint32_t>(c + 0x1000) > 0x2000
                         ? FixDiv(static_cast<Fixed>(static_cast<uint32_t>(height) << 16), c)
                         : FixDiv(static_cast<Fixed>(static_cast<uint32_t>(width) << 16), s);
    // Only the length is wanted, as SlideOffsets takes the direction from the sine and cosine.
    // INT32_MIN has no positive counterpart and becomes INT32_MAX.
    if (distance < 0) distance = distance == INT32_MIN ? INT32_MAX : -distance;
    return distance;
}

void PushSlideDraw(uint8_t* destination, int32_t destinationRowBytes, int32_t width, int32_t height,
                   int bytes, const uint8_t* const sources[2], const int32_t sourceRowBytes[2],
                   const PushSlideOffset offsets[2]) {
    // Each source's columns in the destination, [first, last).
    int64_t first[2], last[2];
    // Clips each source to the frame: width 640 and x -160 leave columns 0 to 480. The 64-bit sum
    // holds for extreme offsets.
    for (int i = 0; i < 2; ++i) {
        first[i] = std::max<int64_t>(0, offsets[i].x);
        last[i] = std::min<int64_t>(width, int64_t{offsets[i].x} + width);
    }
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* out = destination + static_cast<ptrdiff_t>(r) * destinationRowBytes;
        const uint8_t* row[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i) {
            const int64_t sr = int64_t{r} - offsets[i].y;
            // The pointer is shifted back by the x offset so that destination columns index the
            // source directly: with x 480, column 480 reads the source's first pixel. A null row
            // means the source has nothing to show on this line.
            if (sources[i] != nullptr && sr >= 0 && sr < height && first[i] < last[i])
                row[i] = sources[i] + sr * sourceRowBytes[i] - int64_t{offsets[i].x} * bytes;
        }
        auto copy = [&](int i, int64_t from, int64_t to) {
            // Callers may pass empty or reversed ranges; without this test a negative length would
            // turn into a huge size_t.
            if (from < to)
                std::memcpy(out + from * bytes, row[i] + from * bytes,
                            static_cast<size_t>((to - from) * bytes));
        };
        if (row[1] != nullptr) copy(1, first[1], last[1]);
        if (row[0] != nullptr) {
            if (row[1] == nullptr) {
                copy(0, first[0], last[0]);
            } else {
                // The first source fills only the columns left and right of the second, so no
                // pixel is written twice. If the second covers 160 to 640 of a 640 frame, the
                // first gets 0 to 160 and the right-hand range is empty.
                copy(0, first[0], std::min(last[0], first[1]));
                copy(0, std::max(first[0], last[1]), last[0]);
            }
        }
    }
}

constinit const ComponentRegistration kPushEffectRegistration{
    .description = {kImageDecompressorComponentType, kPushEffectType, kVistrelManufacturer, 0, 0},
    .entry = PushSlideComponentDispatch,
    .name = "Push",
    .info = "The second source pushes the first out of the frame",
    .version = kPushSlideEffectVersion,
    .resources = kPushResources,
    .sourceFolder = "effects/components/pushslide",
};

// Shares its entry point with the push; the subtype in the description is what Open later reads to
// set slideMode.
constinit const ComponentRegistration kSlideEffectRegistration{
    .description = {kImageDecompressorComponentType, kSlideEffectType, kVistrelManufacturer, 0, 0},
    .entry = PushSlideComponentDispatch,
    .name = "Slide",
    .info = "The second source slides in over the first",
    .version = kPushSlideEffectVersion,
    .resources = kSlideResources,
    .sourceFolder = "effects/components/pushslide",
};

VYStatus PushSlideComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPushSlideTable, &PushSlideGlobals::base>(params, storage);
}
