// The lens flare: table, resources, registration, Begin's parameters and element building, the painting.
#include "effects/components/lensflare/lensflare_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "effects/framework/rotate_random.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"

namespace {

// Paints flare elements along the line from a light through the frame centre, brightening one
// source. Begin reloads the tweened parameters when the frame number changes, derives the light
// position, size and brightness, and has BuildElements turn the description's atoms into element
// records unless current ones exist. RenderFrame passes those records and the row buffer to
// LensFlareDraw, which unpacks each touched row to integers, lets AddElement brighten it by the
// factor from Weight, and packs it again. The globals carry the records between calls, so a render
// without built elements paints nothing.
constexpr Fixed kLensFlareSpeed = 15 << 16;
constexpr Fixed kOne = 0x00010000;
constexpr Fixed kHalf = 0x8000;
constexpr Fixed kPi = 0x00032440;
// The turn of an angle in radians as the rays read it: 1/(4 pi) in 16.16.
constexpr Fixed kRayTurn = 0x145F;
// Ray counts and polygon sides beyond this draw nothing finer.
constexpr int32_t kMaxRayCount = 1000;
// Below this squared distance the distance is taken exactly.
constexpr int64_t kExactDistance2 = 256;

// StaticFixMul inline for the loops: rounded, halves upward, saturated.
inline Fixed Mul(Fixed a, Fixed b) {
    // The 64-bit product cannot overflow, and adding half before the arithmetic shift sends halves
    // upward: 1 times 0x8000 gives 1, -1 times 0x8000 gives 0.
    const int64_t r = (int64_t{a} * b + 0x8000) >> 16;
    return static_cast<Fixed>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}
inline Fixed Saturate(int64_t v) {
    return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
// 1 / sqrt(d2) with 32 fraction bits (2^32 for 0).
inline uint64_t ExactInverse(int64_t d2) {
    // The centre has no finite inverse, so it takes the value of distance 1. For d2 = 4 the result
    // is 2^31, one half.
    if (d2 <= 0) return uint64_t{1} << 32;
    return static_cast<uint64_t>(std::llround(4294967296.0 / std::sqrt(static_cast<double>(d2))));
}
inline int32_t Whole(Fixed v) {
    // The shift floors, so -0.5 gives -1 and not 0.
    return v >> 16;
}

// EffectOpen supplies the globals through g, so the first argument goes unused. Until Target is
// called, the instance itself serves as conversion target.
VYStatus Open(LensFlareGlobals*, ComponentInstance self) {
    LensFlareGlobals* g = nullptr;
    if (VYStatus err = EffectOpen(self, &g)) return err;
    g->conversionTarget = self;
    return SourceFrameOpen(&g->frame);
}

void DisposeRecords(LensFlareGlobals* g) {
    DisposeTweenRecord(&g->size);
    DisposeTweenRecord(&g->globalBrightness);
    DisposeTweenRecord(&g->centreX);
    DisposeTweenRecord(&g->centreY);
}

VYStatus Close(LensFlareGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    DisposeRecords(g);
    DisposePtr(reinterpret_cast<Ptr>(g->elements));
    DisposePtr(reinterpret_cast<Ptr>(g->rowBuffer));
    g->elements = nullptr;
    g->rowBuffer = nullptr;
    SourceFrameClose(&g->frame);
    // EffectClose takes g itself and comes last, since the releases above still read its fields.
    return EffectClose(g, self);
}

// Declared ahead because the selector table names CanDo, while its body takes the finished table
// as a template argument.
VYStatus CanDo(LensFlareGlobals* g, SInt16 selector);

VYStatus Version(LensFlareGlobals*) {
    return static_cast<VYStatus>(kLensFlareEffectVersion);
}

VYStatus Target(LensFlareGlobals* g, ComponentInstance target) {
    EffectTarget(g, target);
    // Reads the target that EffectTarget has just stored, so the two lines cannot be swapped.
    g->conversionTarget = g->target;
    return kErrNone;
}

VYStatus GetCodecInfo(LensFlareGlobals* g, CodecInfo* info) {
    return EffectGetCodecInfo(g->self, kLensFlareCodecInfoID, info);
}

VYStatus Setup(LensFlareGlobals* g, CodecDecompressParams* p) {
    SourceFrameSetup(&g->frame, p);
    return kErrNone;
}

// An element description's atoms, with their defaults.
struct ElementAtoms {
    // The defaults give one white element of type 1 at full brightness, with axis 0 placing it on
    // the frame centre. The nonzero seed keeps copies repeatable when the description gives none.
    int32_t type = 1, copies = 1;
    uint32_t seed = 500;
    int32_t count = 1, anamorphic = 0;
    Fixed brightness = kOne;
    uint16_t colour[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    Fixed size = kHalf, axis = 0, inner = 0, edge = 0;
};

// Fetches a 4-byte big-endian atom. *out is written only on success, so a caller can keep its
// default when the atom is absent or cannot be copied.
bool Read4(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id, uint32_t* out) {
    const VYAtom a = VYFindChildByID(c, parent, type, id, nullptr);
    uint8_t b[4];
    if (a == 0 || VYCopyAtomDataToPtr(c, a, false, 4, b, nullptr) != kErrNone) return false;
    *out = LoadBE32(b);
    return true;
}

// Finds each atom by its type with the element number k as ID. A description may leave out any of
// them, and the default then stands.
ElementAtoms ReadElement(VYAtomContainer c, VYAtom parent, VYAtomID k) {
    ElementAtoms e;
    uint32_t v = 0;
    if (Read4(c, parent, FourCC("ftyp"), k, &v)) e.type = static_cast<int32_t>(v);
    if (Read4(c, parent, FourCC("fcnt"), k, &v)) e.copies = static_cast<int32_t>(v);
    if (Read4(c, parent, FourCC("fsed"), k, &v)) e.seed = v;
    if (Read4(c, parent, FourCC("fnum"), k, &v)) e.count = static_cast<int32_t>(v);
    if (Read4(c, parent, FourCC("fana"), k, &v)) e.anamorphic = static_cast<int32_t>(v);
    if (Read4(c, parent, FourCC("fbri"), k, &v)) e.brightness = static_cast<Fixed>(v);
    if (Read4(c, parent, FourCC("fsiz"), k, &v)) e.size = static_cast<Fixed>(v);
    if (Read4(c, parent, FourCC("fylc"), k, &v)) e.axis = static_cast<Fixed>(v);
    if (Read4(c, parent, FourCC("fxlc"), k, &v)) e.inner = static_cast<Fixed>(v);
    if (Read4(c, parent, FourCC("fsz1"), k, &v)) e.edge = static_cast<Fixed>(v);
    const VYAtom colour = VYFindChildByID(c, parent, FourCC("flrc"), k, nullptr);
    uint8_t b[6];
    // The three components share one 6-byte atom, so they are replaced together or not at all.
    if (colour != 0 && VYCopyAtomDataToPtr(c, colour, false, 6, b, nullptr) == kErrNone)
        for (int i = 0; i < 3; ++i) e.colour[i] = LoadBE16(b + 2 * i);
    return e;
}

int32_t ColourAt(uint16_t c, Fixed brightness) {
    // Halving turns 0xFFFF into 0x7FFF, a ratio of exactly 1, so full colour at brightness 1 gives
    // 255. At brightness 2 it gives 510; no cap is applied here.
    return StaticFixMul(255 << 16, StaticFixMul(FixRatio(c >> 1, 0x7FFF), brightness)) >> 16;
}

// Folds brightness into the colours, so the painting loops need no separate brightness factor.
void SetColour(LensFlareElement* e, const uint16_t colour[3], Fixed brightness) {
    e->red = ColourAt(colour[0], brightness);
    e->green = ColourAt(colour[1], brightness);
    e->blue = ColourAt(colour[2], brightness);
}

// S and R of an element of outer size `size` (I and E already set).
void SetSize(LensFlareElement* e, Fixed scale, Fixed size) {
    // Rays and polygons use inner and edge as angle and shape values, not lengths, so these must
    // not be added to the radius.
    if (e->type == 5 || e->type == 6) {
        e->size = StaticFixMul(scale, size);
        e->reciprocal = FixDiv(kOne, e->size);
    } else {
        // The outer radius is inner radius, solid band and falloff together, and the reciprocal
        // covers the falloff alone. With inner 10, band 5 and scaled size 20, S is 35 and R is
        // 1/20.
        e->size = Saturate(int64_t{e->inner} + e->edge + StaticFixMul(scale, size));
        e->reciprocal = FixDiv(kOne, Saturate(int64_t{e->size} - e->edge - e->inner));
    }
}

// Steps the generator and returns its new state. Every call moves the sequence on, so the number
// and order of draws decide what a given seed produces.
uint32_t Draw(uint32_t* state) {
    *state = RotateRandomStep(*state);
    return *state;
}

// Begin step 7: the element records from the description.
VYStatus BuildElements(LensFlareGlobals* g, const CodecDecompressParams* p) {
    SourceFrame& f = g->frame;
    const int32_t width = f.width, height = f.height;
    const int32_t longer = std::max(width, height), shorter = std::min(width, height);
    // Element sizes are fractions of the longer side: at 640 x 480 with size factor 1, a size of
    // 0.5 becomes 320 pixels.
    const Fixed scale = StaticFixMul(static_cast<Fixed>(static_cast<uint32_t>(longer) << 16), g->sizeFactor);
    // At 640 x 480 this is 0.75. It never exceeds 1, so an anamorphic element is stretched
    // sideways, not squeezed.
    const Fixed ratio = longer != 0 ? FixRatio(shorter, longer) : kOne;
    VYAtomContainer c = nullptr;
    int32_t descriptions = 0;
    VYAtom parent = kParentAtomIsContainer;
    if (p->data != nullptr && p->bufferSize > 0 &&
        VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c) == kErrNone) {
        const VYAtom lens = VYFindChildByID(c, kParentAtomIsContainer, kLensFlareContainerAtom, 1, nullptr);
        if (lens != 0) parent = lens;
        // The count of type atoms sets how many IDs are read, starting at 1. With type atoms of
        // IDs 1 and 3, elements 1 and 2 are built, the second with the default type, and ID 3 is
        // not reached.
        descriptions = std::clamp<int32_t>(VYCountChildrenOfType(c, parent, kLensFlareTypeAtom), 0,
                                           kVYLensFlareMaxElements);
    }
    DisposePtr(reinterpret_cast<Ptr>(g->elements));
    g->elements = nullptr;
    g->elementCount = 0;
    // Room for the full 50 copies of each description. Since copies is clamped to the same limit
    // below, elementCount cannot run past the block.
    const Size room = static_cast<Size>(std::max(descriptions, 1)) * kVYLensFlareCopiesPerElement;
    g->elements = reinterpret_cast<LensFlareElement*>(NewPtrClear(room * static_cast<Size>(sizeof(LensFlareElement))));
    if (g->elements == nullptr) {
        VYDisposeAtomContainer(c);
        return MemErrorOr(kErrMemFull);
    }
    // The buffer outlives rebuilds and depends only on the width; Begin drops it when the
    // destination changes. Three 4-byte components make 12 bytes a column.
    if (g->rowBuffer == nullptr && width > 0) {
        g->rowBuffer = reinterpret_cast<int32_t*>(NewPtrClear(static_cast<Size>(width) * 12));
        if (g->rowBuffer == nullptr) {
            VYDisposeAtomContainer(c);
            return MemErrorOr(kErrMemFull);
        }
    }
    const int64_t cx = int64_t{width / 2} << 16, cy = int64_t{height / 2} << 16;
    for (int32_t k = 1; k <= descriptions; ++k) {
        const ElementAtoms a = ReadElement(c, parent, k);
        LensFlareElement base{};
        base.type = a.type;
        base.anamorphic = a.anamorphic;
        base.copies = std::clamp(a.copies, 1, kVYLensFlareCopiesPerElement);
        // Without the anamorphic flag a column counts as one full pixel of distance, which keeps
        // the element round.
        base.ratio = a.anamorphic != 0 ? ratio : kOne;
        const Fixed b = StaticFixMul(g->brightness, a.brightness);
        base.brightness = b;
        std::memcpy(base.baseColour, a.colour, sizeof a.colour);
        base.baseAxis = a.axis;
        base.baseSize = a.size;
        const int32_t count = std::clamp(a.count, 1, kMaxRayCount);
        if (a.type == 5) {
            base.inner = a.inner;
            // The added half shifts the sharpness range: in Weight a ray shows only where this sum
            // exceeds 0.75, so the atom has to be above 0.25.
            base.edge = Saturate(int64_t{a.edge} + kHalf);
            base.count = count;
            base.halfRay = FixRatio(1, 2 * count);
            base.quarterRay = FixRatio(1, 4 * count);
            base.fourRays = 4 * count;
        } else if (a.type == 6) {
            // A count of 1 gives a triangle. With at least three sides the cosine below is at
            // least 0.5, so its reciprocal is at most 2.
            const int32_t n = count + 2;
            base.count = n;
            // The atom counts half turns in halves: 1.0 becomes pi/2, a quarter turn.
            base.inner = StaticFixMul(a.inner / 2, kPi);
            base.sideAngle = kPi / n;
            base.sideStep = 2 * kPi / n;
            // FracCos answers with 30 fraction bits; dropping 14 with rounding leaves 16.16.
            const Fixed cosine = static_cast<Fixed>((int64_t{FracCos(base.sideAngle)} + 0x2000) >> 14);
            base.sideSecant = FixDiv(kOne, cosine);
            // Half the atom's value, but at least the smallest Fixed step.
            base.edge = std::max<Fixed>(a.edge, 2) / 2;
            // The cap at one step below 1 keeps the divisor above zero. An edge of 0.25 gives
            // 1/0.75, about 1.333.
            base.solidSpan = FixDiv(kOne, kOne - std::min(base.edge, kOne - 1));
        } else {
            base.count = count;
            // For the round types inner and edge are lengths, so they scale with the frame just as
            // the size does.
            base.inner = StaticFixMul(scale, a.inner);
            base.edge = StaticFixMul(scale, a.edge);
        }
        SetSize(&base, scale, a.size);
        SetColour(&base, a.colour, b);
        uint32_t seed = a.seed;
        // A seed of 0 takes the clock, so a rebuild at another time varies the copies differently.
        // Any other seed repeats the same variations on each rebuild, including those made for
        // every frame of an animation.
        if (seed == 0) GetDateTime(&seed);
        uint32_t state = RotateRandomSeed(seed);
        const Fixed f0 = a.axis;
        Fixed axis = f0;
        for (int32_t copy = 0; copy < base.copies; ++copy) {
            // The first copy is taken before any variation, so it matches the description exactly.
            // Later passes find the varied values in base.
            LensFlareElement& e = g->elements[g->elementCount++];
            e = base;
            e.axis = axis;
            e.state = state;
            // The offset is axis times the vector from light to centre: 0 stays on the centre, -1
            // lands on the light, 1 mirrors it. At width 640 with the light at 420, axis 0.5 gives
            // 320 - 50 = 270.
            e.centreX = static_cast<int32_t>(
                (cx + StaticFixMul(axis, Saturate(cx - (int64_t{g->lightX} << 16)))) >> 16);
            e.centreY = static_cast<int32_t>(
                (cy + StaticFixMul(axis, Saturate(cy - (int64_t{g->lightY} << 16)))) >> 16);
            if (copy + 1 == base.copies) break;
            // The next copy's variations.
            const int64_t span = f0 < 0 ? -int64_t{f0} : f0;
            // Variations are taken around the description's own values, not the previous copy's,
            // so copies do not drift. An axis of 0 is drawn again, which keeps varied copies off
            // the exact centre factor.
            do {
                const int64_t v = Draw(&state) & 0x7FFFFFFF;
                // For a nonzero f0 the result runs from -span up to just below span, so 0.5 yields
                // -0.5 to under 0.5. A zero f0 would make the modulus zero, hence the separate
                // case.
                axis = f0 == 0 ? static_cast<Fixed>(v) : static_cast<Fixed>(v % (2 * span) - span);
            } while (axis == 0);
            uint16_t colour[3];
            for (int i = 0; i < 3; ++i) {
                const int32_t r = static_cast<int32_t>(Draw(&state));
                // The remainder keeps the sign of r, so each component moves up or down by at most
                // 0x7FFE before the clamp.
                colour[i] = static_cast<uint16_t>(std::clamp<int64_t>(int64_t{a.colour[i]} + r % 0x7FFF, 0, 0xFFFF));
            }
            const Fixed h = StaticFixMul(b, kHalf);
            Fixed varied = b;
            // A brightness of 1.0 varies between 0.5 and 1.5. The test prevents a remainder by
            // zero, and skips the draw as well, which shifts the sequence for the size below.
            if (h != 0) {
                const int64_t m = h < 0 ? -int64_t{h} : h;
                varied = static_cast<Fixed>(
                    std::clamp<int64_t>(int64_t{b} + static_cast<int32_t>(Draw(&state)) % m, 0, 2 * kOne));
            }
            if (g->brightness == 0) varied = 0;
            const Fixed q = StaticFixMul(a.size, kOne / 4);
            Fixed size = a.size;
            // Sizes vary by less than a quarter: 0.5 stays between 0.375 and 0.625. As with
            // brightness, a zero range takes no draw.
            if (q != 0) {
                const int64_t m = q < 0 ? -int64_t{q} : q;
                size = static_cast<Fixed>(
                    std::clamp<int64_t>(int64_t{a.size} + static_cast<int32_t>(Draw(&state)) % m, 0, 2 * kOne));
            }
            base.brightness = varied;
            SetColour(&base, colour, varied);
            // Inner and edge stay as they were, so for the round types only the falloff width
            // varies between copies.
            SetSize(&base, scale, size);
        }
    }
    VYDisposeAtomContainer(c);
    // Set only once everything is in place; after a failed allocation it stays 0 and RenderFrame
    // leaves the destination alone.
    g->elementsBuilt = 1;
    return kErrNone;
}

VYStatus Begin(LensFlareGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    p->needUpdateOnSourceChange = 1;
    p->needUpdateOnTimeChange = 0;
    SourceFrame& f = g->frame;
    // The row buffer is sized by the width and the elements by both dimensions, so neither may
    // survive a new destination.
    if (EffectDestinationChanged(p)) {
        g->pixelSize = p->dstPixMap.pixelSize;
        g->elementsBuilt = 0;
        DisposePtr(reinterpret_cast<Ptr>(g->rowBuffer));
        g->rowBuffer = nullptr;
    }
    // Saved across SourceFrameBeginFilter so that the comparison below sees the number this effect
    // last loaded for.
    const int32_t lastFrame = f.lastFrameNumber;
    if (VYStatus err = SourceFrameBeginFilter(&f, g->conversionTarget, p, frame)) return err;
    f.lastFrameNumber = lastFrame;  // only the frame number decides here
    if (frame->frameNumber != f.lastFrameNumber) {
        DisposeRecords(g);
        DisposeTweenGlobals(&f.tweens);
        f.parametersLoaded = 0;
        f.lastFrameNumber = frame->frameNumber;
    }
    // Reloaded tweens can change size, brightness and light, all of which are baked into the
    // elements, so these are marked stale too.
    if (!f.parametersLoaded) {
        g->elementsBuilt = 0;
        if (VYStatus err = InitializeTweenGlobals(&f.tweens, p)) return err;
        const TimeValue d = frame->virtualDuration;
        VYStatus err = CreateTweenRecord(&f.tweens, &g->size, FourCC("size"), 1, 4, kTweenTypeFixed, kOne, kOne, d);
        if (err == kErrNone)
            err = CreateTweenRecord(&f.tweens, &g->globalBrightness, FourCC("gbri"), 1, 4, kTweenTypeFixed, kOne,
                                    kOne, d);
        if (err == kErrNone)
            err = CreateTweenRecord(&f.tweens, &g->centreX, FourCC("xcnt"), 1, 4, kTweenTypeFixed, 0, 0, d);
        if (err == kErrNone)
            err = CreateTweenRecord(&f.tweens, &g->centreY, FourCC("ycnt"), 1, 4, kTweenTypeFixed, 0, 0, d);
        f.parametersLoaded = 1;
        if (err != kErrNone) return err;
    }
    const int64_t t = SourceFrameTweenTime(frame);
    EvaluateTweenRecord(&g->size, t);
    EvaluateTweenRecord(&g->globalBrightness, t);
    EvaluateTweenRecord(&g->centreX, t);
    EvaluateTweenRecord(&g->centreY, t);
    const int32_t width = f.width, height = f.height;
    // The value is an offset from the centre as a fraction of the width: 0.25 at width 640 gives
    // 320 + 160 = 480. The vertical one works alike, with positive values moving down.
    g->lightX = static_cast<int16_t>(
        width / 2 + (StaticFixMul(static_cast<Fixed>(static_cast<uint32_t>(width) << 16), TweenRecordValue32(g->centreX)) >> 16));
    g->lightY = static_cast<int16_t>(
        height / 2 +
        (StaticFixMul(static_cast<Fixed>(static_cast<uint32_t>(height) << 16), TweenRecordValue32(g->centreY)) >> 16));
    // A record without a value leaves the flare at its neutral size and brightness of 1.
    g->sizeFactor = g->size.value != nullptr ? TweenRecordValue32(g->size) : kOne;
    g->brightness = g->globalBrightness.value != nullptr ? TweenRecordValue32(g->globalBrightness) : kOne;
    // Animated parameters change with time within the same frame number, so the elements are
    // rebuilt on each Begin; still ones are reused.
    if (f.tweens.animated) g->elementsBuilt = 0;
    VYStatus status = kErrNone;
    if (!g->elementsBuilt) status = BuildElements(g, p);
    // Decided here because animated is known only after the tweens are loaded; the values set on
    // entry serve the early error returns.
    p->needUpdateOnTimeChange = f.tweens.animated ? 1 : 0;
    p->needUpdateOnSourceChange = f.tweens.animated ? 0 : 1;
    return status;
}

VYStatus RenderFrame(LensFlareGlobals* g, EffectFrameRecord*) {
    SourceFrame& f = g->frame;
    const int bytes = SourceFrameRefresh(&f);
    // A missing source, buffer or element list, or a pixel size that yields 0 bytes, skips the
    // painting without reporting an error.
    if (bytes != 0 && f.sources[0].data != nullptr && g->rowBuffer != nullptr && g->elementsBuilt)
        LensFlareDraw(g->elements, g->elementCount, bytes, reinterpret_cast<const uint8_t*>(f.sources[0].data),
                      f.sources[0].rowBytes, reinterpret_cast<uint8_t*>(f.destination), f.destinationRowBytes,
                      f.width, f.height, g->rowBuffer);
    return kErrNone;
}

VYStatus Cancel(LensFlareGlobals*, EffectFrameRecord*) {
    return kErrNone;
}

VYStatus GetSpeed(LensFlareGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps, kLensFlareSpeed);
}

// clang-format off
constexpr SelectorEntry kLensFlareSelectors[] = {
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
constexpr SelectorRange kLensFlareRanges[] = {{0x1}, {0}, {0}, {0x6}};
constexpr SelectorTable kLensFlareTable{kLensFlareSelectors, 6, kLensFlareRanges};

VYStatus CanDo(LensFlareGlobals* g, SInt16 selector) {
    return EffectCanDo<kLensFlareTable>(g, selector);
}

constexpr EffectCodecInfoBytes kLensFlareInfo("Lens Flare", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);

constexpr auto kLensFlareParameters = [] {
    ParameterResourceBytes<> b;
    // Four general atoms plus five for each of the four parameters, 24 in all: type, data, range,
    // default and behaviour. The count has to follow any atom added or removed below.
    b.Count(4 + 5 * 4);
    b.Atom("name", 1, 0, 1).Text("str ", "Lens Flare");
    b.Atom("what", 1, 0, 1).Text("osty", "vlns");
    b.Atom("srcs", 1, 0, 1).Text("long", "1");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    struct Item {
        const char* atom;
        const char* name;
        const char* low;
        const char* high;
        const char* initial;
    };
    const Item items[] = {{"xcnt", "Light X", "-1.0", "1.0", "0"},
                          {"ycnt", "Light Y", "-1.0", "1.0", "0"},
                          {"size", "Size", "0", "4.0", "1.0"},
                          {"gbri", "Brightness", "0", "2.0", "1.0"}};
    // All five atoms of a parameter share the ID i + 1, which ties them together.
    for (int i = 0; i < 4; ++i) {
        b.Atom("type", i + 1, 0, 4).Text("osty", items[i].atom).Text("long", "1").Text("long", "2").Text(
            "str ", items[i].name);
        b.Atom("data", i + 1, 0, 1).Text("long", "3");
        b.Atom("rang", i + 1, 0, 4)
            .Text("fixd", items[i].low)
            .Text("fixd", items[i].high)
            .Text("long", "0")
            .Text("long", "0");
        b.Atom("dflt", i + 1, 0, 1).Text("fixd", items[i].initial);
        b.Behaviour(i + 1, "cntl");
    }
    return b;
}();

constexpr ComponentResourceSpec kLensFlareResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kLensFlareInfo.bytes, sizeof kLensFlareInfo.bytes, true},
    {kCodecInfoResourceType, kLensFlareCodecInfoID, kLensFlareInfo.bytes, sizeof kLensFlareInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kLensFlareParameters.data(),
     kLensFlareParameters.size, true},
};

// The weight (16.16) of an element at distance D, or -1 where it gives none.
inline Fixed Weight(const LensFlareElement& e, Fixed d) {
    const Fixed s = e.size;
    switch (e.type) {
        case 5: {
            // With this scale a full turn spans 0.5, so a pitch of 1/(2n) fits exactly n rays
            // around the centre.
            Fixed theta = Mul(FixATan2(e.dx, e.dy), kRayTurn) - e.inner + kHalf;
            const int64_t twoN = 2 * int64_t{e.count};
            // theta less its whole multiples of 1/(2n): the floor of theta * 2n, over 2n.
            const int64_t whole = (int64_t{theta} * twoN) >> 16;
            const Fixed within = Saturate(int64_t{theta} - (whole << 16) / twoN);
            // Maps the position within one pitch to -1 up to 1. For n = 2 and theta 0.6, two whole
            // quarters leave 0.1, and 8 * (0.1 - 0.125) gives -0.2.
            const Fixed t = Saturate(int64_t{e.fourRays} * (int64_t{within} - e.quarterRay));
            // Rays peak where t nears -1 or 1, at the joins between pitches. With edge 1, t * t =
            // 0.875 gives 0.5 and anything up to 0.75 gives nothing; a larger edge widens the ray.
            const Fixed p = std::max<Fixed>(0, Saturate(4 * int64_t{Mul(Mul(t, t), e.edge)} - 3 * kOne));
            const Fixed dr = Mul(d, e.reciprocal);
            // The ray fades with the square of the distance: halfway out, a factor of 0.75
            // remains.
            return std::clamp<Fixed>(Mul(kOne - Mul(dr, dr), p), 0, kOne);
        }
        case 6: {
            int64_t phi = int64_t{FixATan2(e.dx, e.dy)} + e.inner;
            const int64_t step = e.sideStep;
            int64_t q = phi / step;
            // Division truncates toward zero, so a negative angle needs one step less to land in
            // the right side's sector. Afterwards phi runs from -pi/n to pi/n around the middle of
            // that side.
            if (phi - q * step < 0) --q;  // floor
            phi = phi - q * step - e.sideAngle;
            const Fixed cosine = Frac2Fix(FracCos(static_cast<Fixed>(phi)));
            // Scales the distance so that 1 lies on the polygon's outline. Corners reach the full
            // radius S, while the middle of a hexagon's side lies at about 0.866 S.
            const Fixed r = Mul(Mul(Mul(d, e.reciprocal), cosine), e.sideSecant);
            if (r > kOne) return -1;
            if (r < e.edge) return kOne;
            // Falls evenly from 1 at the solid part to 0 at the outline: with edge 0.25, r = 0.625
            // gives 0.5.
            return Saturate(int64_t{kOne} - Mul(r - e.edge, e.solidSpan));
        }
        case 3:
        case 4:
            // The solid band lies at the rim and fades over its last pixel. With inner 10, band 5
            // and S 35, distance 32 gives 1 and 34.5 gives 0.5.
            if (int64_t{d} >= int64_t{s} - e.edge - kOne) return std::min<Fixed>(d > s ? d - s : s - d, kOne);
            if (d >= e.inner) {
                // Rises from the inner radius to the band: in the same example distance 20 gives
                // 0.5, or 0.25 squared for type 4.
                const Fixed w = Mul(d - e.inner, e.reciprocal);
                return e.type == 4 ? Mul(w, w) : w;
            }
            return -1;
        default:
            // Softens the inner rim over one pixel, so inner 10 gives 0.5 at 9.5 and nothing at 9
            // or nearer. Types without a case of their own also come here.
            if (d < e.inner) return e.inner - d < kOne ? kOne - (e.inner - d) : -1;
            if (int64_t{d} < int64_t{e.inner} + e.edge) return kOne;
            {
                // Falls from the band to the rim: with inner 10, band 5 and S 35, distance 25
                // gives 0.5, or 0.25 for type 2.
                const Fixed w = Mul(s - d, e.reciprocal);
                return e.type == 2 ? Mul(w, w) : w;
            }
    }
}

// One element over its columns of the row buffer (three components a column, 0..maximum).
void AddElement(LensFlareElement& e, int32_t* row, int32_t width, int32_t maximum) {
    // LensFlareDraw has set dx, distance2 and inverse for exactly this starting column, so the two
    // clippings must agree.
    const int32_t from = std::max(e.firstColumn, 0);
    const int32_t to = std::min(e.lastColumn, width - 1);
    const int32_t colour[3] = {e.red, e.green, e.blue};
    for (int32_t x = from; x <= to; ++x) {
        // The distance: exact within 16 pixels of the centre, else one Newton step of the inverse square
        // root from the column before (nearer the centre one step from there can be off by a third). The
        // inverse keeps 32 fraction bits: in 16.16 its square far from the centre has a handful of bits,
        // and the distances came out up to a pixel wrong.
        Fixed d;
        if (e.distance2 < kExactDistance2) {
            // The integer read with 30 fraction bits has a root with 15, and doubling makes it
            // 16.16: 25 gives 5 * 2^15, then 0x50000.
            const Fract root = FracSqrt(static_cast<Fract>(e.distance2));
            d = static_cast<Fixed>(static_cast<uint32_t>(root) << 1);
            e.inverse = ExactInverse(e.distance2);
        } else {
            using u128 = unsigned __int128;
            const uint64_t d2 = static_cast<uint64_t>(e.distance2);
            const u128 square = (u128{d2} * e.inverse * e.inverse) >> 32;  // about 2^32
            const u128 three = u128{3} << 32;
            // Stops the unsigned subtraction from wrapping when the estimate is far too large.
            const u128 correction = square < three ? three - square : 0;
            // The shift of 33 removes the 32 fraction bits and halves, completing inverse * (3 -
            // d2 * inverse^2) / 2.
            e.inverse = static_cast<uint64_t>((u128{e.inverse} * correction) >> 33);
            d = Saturate(static_cast<int64_t>(std::min<u128>((u128{d2} * e.inverse) >> 16, INT32_MAX)));
        }
        // Weight expects distances up to S; beyond it the rim formulas would give light outside
        // the element.
        if (d <= e.size) {
            const Fixed w = Weight(e, d);
            if (w >= 0) {
                const int32_t k = std::min(w, kOne) >> 8;
                int32_t* c = row + 3 * x;
                // Adds a share of the headroom left, so overlapping elements approach the maximum
                // gradually. With colour 255, weight 0.5 and maximum 255, a component of 100 gains
                // 77.
                for (int i = 0; i < 3; ++i)
                    if (colour[i] != 0) c[i] += (colour[i] * k * (maximum - c[i])) >> 16;
            }
        }
        // The next column: dx moves by the horizontal ratio.
        e.accumulator += e.ratio;
        if (e.accumulator >= kOne) {
            const int32_t whole = e.accumulator >> 16;
            e.accumulator &= 0xFFFF;
            for (int32_t i = 0; i < whole; ++i) {
                // (dx + 1)^2 is dx^2 + 2 dx + 1, so distance2 has to be updated before dx moves.
                e.distance2 += 2 * int64_t{e.dx} + 1;
                ++e.dx;
            }
        }
    }
}

}  // namespace

void LensFlareDraw(LensFlareElement* elements, int32_t count, int bytes, const uint8_t* source,
                   int32_t sourceRowBytes, uint8_t* destination, int32_t destinationRowBytes, int32_t width,
                   int32_t height, int32_t* row) {
    const int32_t maximum = bytes == 2 ? 31 : 255;
    for (int32_t i = 0; i < count; ++i) {
        LensFlareElement& e = elements[i];
        // Half the width in columns: radius 100 at ratio 0.75 reaches 133 columns each way.
        const int32_t w = e.ratio > 0 ? FixDiv(e.size, e.ratio) >> 16 : 0;
        e.firstColumn = e.centreX - w;
        e.lastColumn = e.centreX + w;
        e.firstDx = -Whole(e.size);
        // Columns left of the frame are skipped, so dx starts further in: 40 skipped columns at
        // ratio 0.75 advance it by 30.
        if (e.firstColumn < 0)
            e.firstDx = Saturate(int64_t{e.firstDx} -
                                 (Mul(static_cast<Fixed>(static_cast<uint32_t>(e.firstColumn) << 16), e.ratio) >> 16));
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = source + static_cast<ptrdiff_t>(y) * sourceRowBytes;
        uint8_t* d = destination + static_cast<ptrdiff_t>(y) * destinationRowBytes;
        bool any = false;
        for (int32_t i = 0; i < count; ++i) {
            LensFlareElement& e = elements[i];
            const int32_t radius = Whole(e.size);
            e.dx = e.firstDx;
            e.dy = e.centreY - y;
            e.accumulator = 0;
            e.active = (e.dy < 0 ? -int64_t{e.dy} : e.dy) <= radius && int64_t{e.centreX} + radius >= 0 &&
                       int64_t{e.centreX} - radius <= width;
            if (e.active) {
                e.distance2 = int64_t{e.dx} * e.dx + int64_t{e.dy} * e.dy;
                // Every row starts from an exact inverse, so the error of the Newton steps does
                // not carry over from row to row.
                e.inverse = ExactInverse(e.distance2);
                any = true;
            }
        }
        if (!any) {
            // A row no element touches is copied whole, alpha included; memmove allows source and
            // destination to overlap.
            std::memmove(d, s, static_cast<size_t>(width) * static_cast<size_t>(bytes));
            continue;
        }
        if (bytes == 4) {
            for (int32_t x = 0; x < width; ++x) {
                row[3 * x] = s[4 * x + 1];
                row[3 * x + 1] = s[4 * x + 2];
                row[3 * x + 2] = s[4 * x + 3];
            }
        } else {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t v = LoadBE16(s + 2 * x);
                row[3 * x] = (v >> 10) & 31;
                row[3 * x + 1] = (v >> 5) & 31;
                row[3 * x + 2] = v & 31;
            }
        }
        for (int32_t i = 0; i < count; ++i)
            if (elements[i].active) AddElement(elements[i], row, width, maximum);
        if (bytes == 4) {
            for (int32_t x = 0; x < width; ++x) {
                d[4 * x] = 0xFF;
                // Colour factors above 255, possible at brightness above 1, can push a component
                // past the maximum, so it is capped before the cast to a byte.
                d[4 * x + 1] = static_cast<uint8_t>(std::min(row[3 * x], maximum));
                d[4 * x + 2] = static_cast<uint8_t>(std::min(row[3 * x + 1], maximum));
                d[4 * x + 3] = static_cast<uint8_t>(std::min(row[3 * x + 2], maximum));
            }
        } else {
            // The cap matters for packing as well: a value above 31 would spill into the
            // neighbouring 5-bit field.
            for (int32_t x = 0; x < width; ++x)
                StoreBE16(d + 2 * x, static_cast<uint16_t>(std::min(row[3 * x], maximum) << 10 |
                                                           std::min(row[3 * x + 1], maximum) << 5 |
                                                           std::min(row[3 * x + 2], maximum)));
        }
    }
}

constinit const ComponentRegistration kLensFlareEffectRegistration{
    .description = {kImageDecompressorComponentType, kLensFlareEffectType, kVistrelManufacturer, 0, 0},
    .entry = LensFlareComponentDispatch,
    .name = "Lens Flare",
    .info = "Paints a lens flare over a source",
    .version = kLensFlareEffectVersion,
    .resources = kLensFlareResources,
    .sourceFolder = "effects/components/lensflare",
};

VYStatus LensFlareComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kLensFlareTable, &LensFlareGlobals::base>(params, storage);
}
