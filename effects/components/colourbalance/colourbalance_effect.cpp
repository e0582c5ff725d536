// The colour balance: table, resources, registrations, Begin's parameters and tables, the pixel loops.
#include "effects/components/colourbalance/colourbalance_effect.h"

#include <algorithm>
#include <cmath>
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
#include "host/memory/memory.h"

namespace {

// Recolours a source frame in four ways that share one body of code: hue, saturation and value;
// per-channel scaling; solarize with posterize; and a tint along a colour ramp. The component's
// subtype picks the mode when Begin first loads the parameters. Begin then evaluates the tweens
// and turns them into the lookup tables and plain values in the globals, and RenderFrame passes
// source pixels through these. So Begin must run before RenderFrame, and the tables must be built
// for the same component maximum, 31 or 255, that the pixels have.
constexpr Fixed kColourBalanceSpeed = 30 << 16;
constexpr Fixed kOne = 0x00010000;
constexpr OSType kTintTypeAtom = FourCC("tint");

// The host's 16.16 multiply, inline for the pixel loop: rounded to nearest (halves away from zero) and
// saturated.
inline int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
// The product is formed in 64 bits, so it cannot overflow before rounding. A product of 0x8000,
// half a unit, gives 1, and -0x8000 gives -1: its floor is already -1 and the remainder is exactly
// half, so nothing is added.
inline Fixed Mul(Fixed a, Fixed b) {
    const int64_t n = int64_t{a} * b;
    int64_t q = n >> 16;  // floor
    const int64_t r = n & 0xFFFF;
    // Nearest, halves away from zero: for positive n a remainder of half or more rounds up; for negative n
    // (floor taken) a remainder above half rounds up, exactly half stays (away from zero).
    if (n >= 0 ? r >= 0x8000 : r > 0x8000) ++q;
    return Saturate(q);
}
// The host's 16.16 divide (to nearest, halves away from zero) for a divisor of at most 2.0 and a quotient
// below 2^15, as the hue and saturation divide:
// there the double quotient lies within 2^-22 of the exact one, while an exact quotient that is not a
// half lies at least 2^-18 from the nearest half, so rounding the double gives the integer answer.
inline Fixed DivFraction(Fixed a, Fixed b) {
    const double q = static_cast<double>(a) * 65536.0 / static_cast<double>(b);
    return static_cast<Fixed>(q + std::copysign(0.5, q));
}

// Keeps the low 16 bits as a signed number: 100 stays 100, 65636 also becomes 100, and 40000
// becomes -25536. Percentages and hue steps pass through here before their FixRatio.
int32_t Low16(int32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// A record without a value, such as one never created because an earlier one failed, yields the
// fallback, so the tables can still be built.
int32_t Value32(const EffectTweenRecord& r, int32_t fallback) {
    return r.value != nullptr ? TweenRecordValue32(r) : fallback;
}

// A colour is three 16-bit components, 6 bytes. The handle's size is checked first, because a
// shorter value would make the copy read past its end.
void Colour(const EffectTweenRecord& r, uint16_t out[3], const uint16_t fallback[3]) {
    if (r.value != nullptr && GetHandleSize(r.value) >= 6)
        std::memcpy(out, *r.value, 6);
    else
        std::memcpy(out, fallback, 6);
}

// One parameter to load. A size of 6 marks a colour, whose default is chosen by using `value` as a
// flag; with the other size, 4, `value` is the default itself.
struct RecordSpec {
    OSType type;
    int32_t size;
    UInt32 tweenType;
    int32_t value;  // 32-bit default (colours: 0 black, 1 white)
};

// The order in these tables fixes the index in the globals' records, and Begin reads the records
// by index. A reordered row needs the same change in Begin.
constexpr RecordSpec kHSVRecords[] = {{FourCC("hmul"), 4, kTweenTypeLong, 100},
                                      {FourCC("smul"), 4, kTweenTypeLong, 100},
                                      {FourCC("vmul"), 4, kTweenTypeLong, 100}};
constexpr RecordSpec kRGBRecords[] = {{FourCC("rmul"), 4, kTweenTypeLong, 100},
                                      {FourCC("gmul"), 4, kTweenTypeLong, 100},
                                      {FourCC("bmul"), 4, kTweenTypeLong, 100}};
constexpr RecordSpec kSolarizeRecords[] = {{FourCC("solr"), 4, kTweenTypeLong, 1},
                                           {FourCC("solp"), 4, kTweenTypeLong, 128},
                                           {FourCC("post"), 4, kTweenTypeLong, 0}};
// The amount must stay at index 4: a built-in ramp evaluates that record alone and leaves the four
// before it unread.
constexpr RecordSpec kTintRecords[] = {{FourCC("fore"), 6, kTweenTypeRGBColor, 1},
                                       {FourCC("back"), 6, kTweenTypeRGBColor, 0},
                                       {FourCC("brig"), 4, kTweenTypeLong, 0},
                                       {FourCC("cont"), 4, kTweenTypeLong, 0},
                                       {FourCC("amnt"), 4, kTweenTypeFixed, kOne}};

constexpr uint16_t kWhite[3] = {0xFFFF, 0xFFFF, 0xFFFF};
constexpr uint16_t kBlack[3] = {0, 0, 0};

// A subtype not listed falls to the hue, saturation and value mode, which is also how that mode's
// own subtype is matched.
int32_t ModeOf(OSType subtype) {
    switch (subtype) {
        case kRGBBalanceEffectType:
            return kColourBalanceRGB;
        case kSolarizeEffectType:
            return kColourBalanceSolarize;
        case kTintEffectType:
            return kColourBalanceTint;
        default:
            return kColourBalanceHSV;
    }
}

// Goes over the whole array, not just the three or five slots the mode fills, so it does not
// depend on the mode. Close calls it, and Begin does when the parameters are reset.
void DisposeRecords(ColourBalanceGlobals* g) {
    for (EffectTweenRecord& r : g->records)
        DisposeTweenRecord(&r);
}

// The 'tint' atom of the description: 1 when missing or unreadable.
int32_t ReadTintType(const CodecDecompressParams* p) {
    int32_t type = 1;
    if (p->data == nullptr || p->bufferSize <= 0) return type;
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c) != kErrNone) return type;
    // The type is read directly as one big-endian 32-bit atom with ID 1, not through a tween
    // record, so Begin reads it afresh on each tint frame.
    const VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, kTintTypeAtom, 1, nullptr);
    uint8_t bytes[4];
    if (atom != 0 && VYCopyAtomDataToPtr(c, atom, false, 4, bytes, nullptr) == kErrNone)
        type = static_cast<int32_t>(LoadBE32(bytes));
    // Reached whether or not the atom was found, so the container is disposed once on every path
    // after its creation succeeded.
    VYDisposeAtomContainer(c);
    return type;
}

// The first argument is ignored because the globals do not exist yet; EffectOpen supplies them.
// Until Target is called, the instance itself is the conversion target.
VYStatus Open(ColourBalanceGlobals*, ComponentInstance self) {
    ColourBalanceGlobals* g = nullptr;
    if (VYStatus err = EffectOpen(self, &g)) return err;
    g->conversionTarget = self;
    return SourceFrameOpen(&g->frame);
}

// Null globals count as success, as there is nothing to release. The records go before the source
// frame, because they were created from the tween globals that the frame holds.
VYStatus Close(ColourBalanceGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    DisposeRecords(g);
    SourceFrameClose(&g->frame);
    return EffectClose(g, self);
}

// Declared ahead because the selector table below names it, while its body needs the finished
// table.
VYStatus CanDo(ColourBalanceGlobals* g, SInt16 selector);

// The version number travels in the status result. If the component's info cannot be had, that
// error is returned in its place.
VYStatus Version(ColourBalanceGlobals* g) {
    ComponentDescription cd{};
    if (VYStatus err = GetComponentInfo(g->self, &cd, nullptr, nullptr, nullptr)) return err;
    return static_cast<VYStatus>(kColourBalanceEffectVersion);
}

// EffectTarget has to come first, since the conversion target is then copied from `g->target`.
// Begin hands this instance to SourceFrameBeginFilter.
VYStatus Target(ColourBalanceGlobals* g, ComponentInstance target) {
    EffectTarget(g, target);
    g->conversionTarget = g->target;
    return kErrNone;
}

// Each of the four components has its own codec info under this same ID, so asking through
// `g->self` gives the right one without a look at the mode.
VYStatus GetCodecInfo(ColourBalanceGlobals* g, CodecInfo* info) {
    return EffectGetCodecInfo(g->self, kColourBalanceCodecInfoID, info);
}

VYStatus Setup(ColourBalanceGlobals* g, CodecDecompressParams* p) {
    SourceFrameSetup(&g->frame, p);
    return kErrNone;
}

// Begin step 4: the globals, the mode and the subtype's records in order, each after the one before.
// False when the globals or the description could not be had (nothing loaded).
bool LoadParameters(ColourBalanceGlobals* g, const CodecDecompressParams* p, const EffectFrameRecord* frame,
                    VYStatus* status) {
    SourceFrame& f = g->frame;
    if (InitializeTweenGlobals(&f.tweens, p) != kErrNone) return false;
    ComponentDescription cd{};
    if (GetComponentInfo(g->self, &cd, nullptr, nullptr, nullptr) != kErrNone) {
        // The tween globals were made just above, so they are released here. The parameters stay
        // marked as not loaded, and the next Begin tries again from the start.
        DisposeTweenGlobals(&f.tweens);
        return false;
    }
    // The mode is set only while loading; later frames rely on the value kept in the tables.
    g->tables.mode = ModeOf(cd.componentSubType);
    const RecordSpec* specs = kHSVRecords;
    int count = 3;
    switch (g->tables.mode) {
        case kColourBalanceRGB:
            specs = kRGBRecords;
            break;
        case kColourBalanceSolarize:
            specs = kSolarizeRecords;
            break;
        case kColourBalanceTint:
            specs = kTintRecords;
            count = 5;
            break;
        default:
            break;
    }
    const TimeValue duration = frame->virtualDuration;
    for (int i = 0; i < count; ++i) {
        const RecordSpec& s = specs[i];
        VYStatus err = kErrNone;
        // A colour default is passed as a pointer to three components, a long or fixed default by
        // value, so the two sizes need separate calls.
        if (s.size == 6) {
            const uint16_t* c = s.value != 0 ? kWhite : kBlack;
            err = CreateTweenRecord(&f.tweens, &g->records[i], s.type, 1, 6, s.tweenType, c, c, duration);
        } else {
            err = CreateTweenRecord(&f.tweens, &g->records[i], s.type, 1, 4, s.tweenType, s.value, s.value,
                                    duration);
        }
        // A failed record ends the loop but not the load: the result is still true. Begin builds
        // its tables with fallbacks for the records left out and hands this error back at its end.
        if (err != kErrNone) {
            *status = err;
            break;
        }
    }
    return true;
}

// Covers the records from `first` to `first + count - 1`, so (4, 1) evaluates just the tint's
// amount.
void Evaluate(ColourBalanceGlobals* g, int first, int count, int64_t t) {
    for (int i = first; i < first + count; ++i)
        EvaluateTweenRecord(&g->records[i], t);
}

VYStatus Begin(ColourBalanceGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    SourceFrame& f = g->frame;
    if (VYStatus err = SourceFrameBeginFilter(&f, g->conversionTarget, p, frame)) return err;
    // The old records must go before LoadParameters fills the same slots again.
    if (SourceFrameParametersReset(&f, frame)) DisposeRecords(g);
    VYStatus status = kErrNone;
    // Taken before loading and kept for the whole call. On the first pass it is false, which
    // forces the tables to be built once even when nothing is animated.
    const bool loadedBefore = f.parametersLoaded != 0;
    // When nothing could be loaded, Begin still reports success and leaves `parametersLoaded` at
    // zero, so loading is tried again next time.
    if (!loadedBefore && !LoadParameters(g, p, frame, &status)) return kErrNone;
    ColourBalanceTables& t = g->tables;
    // The largest component value: 31 for the 5-bit channels of 16-bit pixels, 255 otherwise. The
    // tables are scaled to it, so it must be set before they are built.
    t.maximum = f.destinationFormat == 16 ? 31 : 255;
    const int32_t m = t.maximum;
    const int64_t time = SourceFrameTweenTime(frame);
    switch (t.mode) {
        case kColourBalanceHSV:
            Evaluate(g, 0, 3, time);
            // This mode keeps plain values here; ColourBalanceDraw turns them into fixed-point
            // factors once a frame, so there is no rebuild test.
            t.hsv[0] = Value32(g->records[0], 100);
            t.hsv[1] = Value32(g->records[1], 100);
            t.hsv[2] = Value32(g->records[2], 100);
            break;
        case kColourBalanceRGB:
            Evaluate(g, 0, 3, time);
            for (int i = 0; i < 3; ++i)
                g->multipliers[i] = FixRatio(Low16(Value32(g->records[i], 100)), 100);
            // Filling 768 entries is skipped when a static effect already has its tables from the
            // first pass.
            if (!loadedBefore || f.tweens.animated) ColourBalanceScaleTables(g->multipliers, m, &t);
            break;
        case kColourBalanceSolarize: {
            Evaluate(g, 0, 3, time);
            // Here the first multiplier is the plain integer amount, not a 16.16 factor as in the
            // RGB mode.
            g->multipliers[0] = Value32(g->records[0], 1);
            if (!loadedBefore || f.tweens.animated)
                ColourBalanceSolarizeTables(g->multipliers[0], Value32(g->records[1], 128),
                                            Value32(g->records[2], 0), m, &t);
            break;
        }
        default: {
            const int32_t type = ReadTintType(p);
            // Only the ramp taken from parameters needs all five records. A built-in ramp has
            // fixed colours, so just its amount can change over time.
            if (type == kVYTintParameterRamp)
                Evaluate(g, 0, 5, time);
            else if (g->records[4].tween != nullptr)
                Evaluate(g, 4, 1, time);
            else
                f.tweens.animated = 0;
            if (!loadedBefore || f.tweens.animated) {
                ColourBalanceRamp ramp{};
                // False means the type has no built-in colours, and the ramp is then filled from
                // the first four records.
                if (!ColourBalanceTintRamp(type, &ramp)) {
                    Colour(g->records[0], ramp.fore, kWhite);
                    Colour(g->records[1], ramp.back, kBlack);
                    ramp.brightness = Value32(g->records[2], 0);
                    ramp.contrast = Value32(g->records[3], 0);
                }
                ColourBalanceTintTables(ramp, Value32(g->records[4], kOne), m, &t);
            }
            break;
        }
    }
    // Set only after the tables exist, so a later Begin that skips the rebuild has something to
    // draw with.
    f.parametersLoaded = 1;
    // Exactly one of the two flags is set: an animated effect asks for updates as time moves, a
    // static one when its source changes.
    p->needUpdateOnTimeChange = f.tweens.animated ? 1 : 0;
    p->needUpdateOnSourceChange = f.tweens.animated ? 0 : 1;
    return status;
}

VYStatus RenderFrame(ColourBalanceGlobals* g, EffectFrameRecord*) {
    SourceFrame& f = g->frame;
    // The refresh comes before the source's address and row bytes are read. It returns the bytes
    // per pixel, and zero means there is nothing to draw.
    const int bytes = SourceFrameRefresh(&f);
    if (bytes != 0 && f.sources[0].data != nullptr)
        ColourBalanceDraw(g->tables, bytes, reinterpret_cast<const uint8_t*>(f.sources[0].data),
                          f.sources[0].rowBytes, reinterpret_cast<uint8_t*>(f.destination), f.destinationRowBytes,
                          f.width, f.height);
    return kErrNone;
}

// Nothing needs stopping, because RenderFrame draws the whole frame within its one call.
VYStatus Cancel(ColourBalanceGlobals*, EffectFrameRecord*) {
    return kErrNone;
}

// The answer is a constant 30.0 in 16.16, whatever the parameters are.
VYStatus GetSpeed(ColourBalanceGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps, kColourBalanceSpeed);
}

// clang-format off
constexpr SelectorEntry kColourBalanceSelectors[] = {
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
constexpr SelectorRange kColourBalanceRanges[] = {{0x1}, {0}, {0}, {0x6}};
// Dispatch and CanDo both read this table, which keeps the selectors reported in step with those
// handled.
constexpr SelectorTable kColourBalanceTable{kColourBalanceSelectors, 6, kColourBalanceRanges};

VYStatus CanDo(ColourBalanceGlobals* g, SInt16 selector) {
    return EffectCanDo<kColourBalanceTable>(g, selector);
}

// The four codec infos differ only in their name.
constexpr EffectCodecInfoBytes kHSVInfo("HSL Balance", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);
constexpr EffectCodecInfoBytes kRGBInfo("RGB Balance", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);
constexpr EffectCodecInfoBytes kSolarizeInfo("Solarize", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255,
                                             1);
constexpr EffectCodecInfoBytes kTintInfo("Color Tint", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);

// A parameter description's head (name, what, one source, version) and then `items` interpolated long
// items, each with its range and default; the tint adds its own.
struct LongItem {
    // This code must match a type in the mode's record table, or the control would set an atom
    // that LoadParameters does not look for. The numbers are text because the resource builder's
    // Text takes strings.
    const char* atom;
    const char* name;
    const char* low;
    const char* high;
    const char* initial;
};

template <size_t N>
constexpr auto Description(const char* name, const char* what, const LongItem (&items)[N]) {
    ParameterResourceBytes<> b;
    // Four head atoms, then five for each item: type, data, range, default and the one Behaviour
    // adds. Three items make 4 + 15 = 19.
    b.Count(4 + 5 * N);
    // The last argument of Atom equals the number of Text entries that follow it; the two must be
    // changed together.
    b.Atom("name", 1, 0, 1).Text("str ", name);
    b.Atom("what", 1, 0, 1).Text("osty", what);
    b.Atom("srcs", 1, 0, 1).Text("long", "1");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    for (size_t i = 0; i < N; ++i) {
        // IDs start at 1, and the shared ID is what ties an item's five atoms together.
        const int32_t id = static_cast<int32_t>(i + 1);
        b.Atom("type", id, 0, 4).Text("osty", items[i].atom).Text("long", "1").Text("long", "2").Text(
            "str ", items[i].name);
        b.Atom("data", id, 0, 1).Text("long", "2");
        b.Atom("rang", id, 0, 4)
            .Text("long", items[i].low)
            .Text("long", items[i].high)
            .Text("long", "0")
            .Text("long", "0");
        b.Atom("dflt", id, 0, 1).Text("long", items[i].initial);
        b.Behaviour(id, "cntl");
    }
    return b;
}

constexpr LongItem kHSVItems[] = {{"hmul", "Hue", "-120", "120", "0"},
                                  {"smul", "Saturation", "0", "200", "100"},
                                  {"vmul", "Brightness", "0", "200", "100"}};
// The defaults here and for solarize equal those in their record tables, so a missing atom gives
// the same result as an untouched control.
constexpr LongItem kRGBItems[] = {{"rmul", "Red", "0", "200", "100"},
                                  {"gmul", "Green", "0", "200", "100"},
                                  {"bmul", "Blue", "0", "200", "100"}};
constexpr LongItem kSolarizeItems[] = {{"solr", "Amount", "0", "8", "1"},
                                       {"solp", "Point", "0", "255", "128"},
                                       {"post", "Posterize", "0", "32", "0"}};
constexpr LongItem kTintItems[] = {{"brig", "Brightness", "-255", "255", "0"},
                                   {"cont", "Contrast", "-255", "255", "0"}};

constexpr auto kHSVParameters = Description("HSL Balance", "hslb", kHSVItems);
constexpr auto kRGBParameters = Description("RGB Balance", "rgbb", kRGBItems);
constexpr auto kSolarizeParameters = Description("Solarize", "solr", kSolarizeItems);
constexpr auto kTintParameters = [] {
    // Description has already written a count of 14 for its two items. Four more items follow,
    // with IDs 3 to 6 and five atoms each, so the count's low byte rises by 20 to 34. Any item
    // added below must be counted here too.
    ParameterResourceBytes<> b = Description("Color Tint", "tint", kTintItems);
    // Three more items after the two longs: the type, the ramp's colours and the amount.
    b.bytes[3] = static_cast<uint8_t>(b.bytes[3] + 5 * 4);
    // The default of 1 agrees with what ReadTintType returns when the atom is missing.
    b.Atom("type", 3, 0, 4).Text("osty", "tint").Text("long", "1").Text("long", "1").Text("str ", "Tint");
    b.Atom("data", 3, 0, 1).Text("long", "2");
    b.Atom("rang", 3, 0, 4).Text("long", "1").Text("long", "100").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 3, 0, 1).Text("long", "1");
    b.Behaviour(3, "cntl");
    // The two colours use the "pick" behaviour where the other items use "cntl", and their range
    // has three entries instead of four.
    b.Atom("type", 4, 0, 4).Text("osty", "fore").Text("long", "1").Text("long", "2").Text("str ", "Light");
    b.Atom("data", 4, 0, 1).Text("long", "8");
    b.Atom("rang", 4, 0, 3).Text("long", "0").Text("long", "65535").Text("long", "-1");
    b.Atom("dflt", 4, 0, 1).Text("long", "0");
    b.Behaviour(4, "pick");
    b.Atom("type", 5, 0, 4).Text("osty", "back").Text("long", "1").Text("long", "2").Text("str ", "Dark");
    b.Atom("data", 5, 0, 1).Text("long", "8");
    b.Atom("rang", 5, 0, 3).Text("long", "0").Text("long", "65535").Text("long", "-1");
    b.Atom("dflt", 5, 0, 1).Text("long", "0");
    b.Behaviour(5, "pick");
    // The amount is a fixed value from 0 to 1.0. Its default of 1.0, the full tint, is also the
    // one in the record table.
    b.Atom("type", 6, 0, 4).Text("osty", "amnt").Text("long", "1").Text("long", "2").Text("str ", "Amount");
    b.Atom("data", 6, 0, 1).Text("long", "3");
    b.Atom("rang", 6, 0, 4).Text("fixd", "0").Text("fixd", "1.0").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 6, 0, 1).Text("fixd", "1.0");
    b.Behaviour(6, "cntl");
    return b;
}();

// Each component lists its codec info twice, under the public ID and under the ID GetCodecInfo
// asks for. The specs point into the constant arrays above rather than holding copies.
constexpr ComponentResourceSpec kHSVResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kHSVInfo.bytes, sizeof kHSVInfo.bytes, true},
    {kCodecInfoResourceType, kColourBalanceCodecInfoID, kHSVInfo.bytes, sizeof kHSVInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kHSVParameters.data(), kHSVParameters.size,
     true},
};
constexpr ComponentResourceSpec kRGBResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kRGBInfo.bytes, sizeof kRGBInfo.bytes, true},
    {kCodecInfoResourceType, kColourBalanceCodecInfoID, kRGBInfo.bytes, sizeof kRGBInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kRGBParameters.data(), kRGBParameters.size,
     true},
};
constexpr ComponentResourceSpec kSolarizeResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kSolarizeInfo.bytes, sizeof kSolarizeInfo.bytes, true},
    {kCodecInfoResourceType, kColourBalanceCodecInfoID, kSolarizeInfo.bytes, sizeof kSolarizeInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kSolarizeParameters.data(),
     kSolarizeParameters.size, true},
};
constexpr ComponentResourceSpec kTintResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kTintInfo.bytes, sizeof kTintInfo.bytes, true},
    {kCodecInfoResourceType, kColourBalanceCodecInfoID, kTintInfo.bytes, sizeof kTintInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kTintParameters.data(),
     kTintParameters.size, true},
};

// The hue, saturation and value treatment of one pixel, components 0..M in and out.
struct HSVPixel {
    // The rotation is in sixths of a turn, so 1.0 is 60 degrees and 6.0 a full circle. The two
    // scales are plain factors with 1.0 as no change.
    Fixed rotation, saturationScale, valueScale;
    int32_t m;
    // Sized for any byte, so a component can index it without a check, and the pixel loop is
    // spared a division for each channel.
    Fixed fraction[256];  // FixRatio(i, M)

    // Converts to hue, saturation and value, adjusts those and converts back, writing over its
    // arguments. Components must lie in 0 to 255, as they index `fraction`.
    [[gnu::always_inline]] void Apply(int32_t& r8, int32_t& g8, int32_t& b8) const {
        const Fixed r = fraction[r8], g = fraction[g8], b = fraction[b8];
        const Fixed mx = std::max({r, g, b});
        const Fixed mn = std::min({r, g, b});
        Fixed v = Mul(mx, valueScale);
        // Clamped before use, so a brightness above 100 percent saturates at full value instead of
        // overflowing the component.
        v = std::clamp(v, 0, kOne);
        // A grey has no hue, and its spread of zero would be a zero divisor below. Black leaves
        // here too, which keeps `mx` above zero for the saturation. Only the value scale affects
        // such pixels.
        if (mx == mn) {
            r8 = g8 = b8 = Component(v);
            return;
        }
        const Fixed d = mx - mn;
        Fixed h;
        // The smallest channel decides which third of the circle the hue is in. Yellow comes out
        // at 1, green at 2, cyan at 3, blue at 4, magenta at 5 and pure red at 6. For green, red
        // is smallest, so h = 3 - (1 - 0) / 1 = 2.
        if (r == mn)
            h = 3 * kOne - DivFraction(g - b, d);
        else if (g == mn)
            h = 5 * kOne - DivFraction(b - r, d);
        else
            h = kOne - DivFraction(r - g, d);
        Fixed s = DivFraction(d, mx);
        h += rotation;
        // One wrap each way is enough for rotations from -6.0 to 6.0. Pure red at 6.0 turned by
        // 1.0 gives 7.0, which wraps to 1.0, yellow. A hue of exactly 6.0 stays, which is why the
        // pick table has a seventh row.
        if (h > 6 * kOne) h -= 6 * kOne;
        if (h < 0) h += 6 * kOne;
        // Keeping the saturation within 0 to 1.0 keeps p, q and t between 0 and v.
        s = std::clamp(Mul(s, saturationScale), 0, kOne);
        const Fixed f = h & 0xFFFF;
        const Fixed p = Mul(v, kOne - s);
        const Fixed q = Mul(v, kOne - Mul(s, f));
        const Fixed t = Mul(v, kOne - Mul(s, kOne - f));
        // The sixth of the hue picks (R, G, B) from v, q, t, p: 0 and 6 (v, t, p), 1 (q, v, p),
        // 2 (p, v, t), 3 (p, q, v), 4 (t, p, v), 5 (v, p, q).
        static constexpr uint8_t kPick[7][3] = {{0, 2, 3}, {1, 0, 3}, {3, 0, 2}, {3, 1, 0},
                                                {2, 3, 0}, {0, 3, 1}, {0, 2, 3}};
        const Fixed values[4] = {v, q, t, p};
        // The clamp keeps the index inside the table even when a large rotation leaves the hue out
        // of range after its single wrap.
        const uint8_t* pick = kPick[std::clamp(h >> 16, 0, 6)];
        const Fixed out[3] = {values[pick[0]], values[pick[1]], values[pick[2]]};
        r8 = Component(out[0]);
        g8 = Component(out[1]);
        b8 = Component(out[2]);
    }
    // Scales a fraction back to 0..m, rounding to nearest: with m = 31, 0.5 gives 15.5, and adding
    // half before the shift makes it 16.
    int32_t Component(Fixed c) const {
        return std::clamp<int32_t>((Mul(m << 16, c) + 0x8000) >> 16, 0, m);
    }
};

// Copies the first byte, the alpha, unchanged and maps the other three. Each pixel is read before
// it is written, so source and destination may be the same buffer with the same row bytes.
template <class Map>
void Draw32(const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination, int32_t destinationRowBytes,
            int32_t width, int32_t height, const Map& map) {
    for (int32_t y = 0; y < height; ++y) {
        // The offset is computed in pointer width, so large images do not overflow 32 bits and
        // negative row bytes also work.
        const uint8_t* s = source + static_cast<ptrdiff_t>(y) * sourceRowBytes;
        uint8_t* d = destination + static_cast<ptrdiff_t>(y) * destinationRowBytes;
        for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
            int32_t r = s[1], g = s[2], b = s[3];
            map(r, g, b);
            d[0] = s[0];
            d[1] = static_cast<uint8_t>(r);
            d[2] = static_cast<uint8_t>(g);
            d[3] = static_cast<uint8_t>(b);
        }
    }
}

template <class Map>
void Draw16(const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination, int32_t destinationRowBytes,
            int32_t width, int32_t height, const Map& map) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = source + static_cast<ptrdiff_t>(y) * sourceRowBytes;
        uint8_t* d = destination + static_cast<ptrdiff_t>(y) * destinationRowBytes;
        for (int32_t x = 0; x < width; ++x, s += 2, d += 2) {
            const uint32_t v = LoadBE16(s);
            int32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            map(r, g, b);
            // The top bit is carried over from the source. The map has to return components of at
            // most 31, since a larger one would spill into the neighbouring field; the tables are
            // clamped to the maximum for this.
            StoreBE16(d, static_cast<uint16_t>((v & 0x8000) | (r << 10) | (g << 5) | b));
        }
    }
}

// The map is a template parameter, so its body can be inlined into both loops. Pixel sizes other
// than 4 and 2 bytes draw nothing.
template <class Map>
void DrawBoth(int bytes, const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
              int32_t destinationRowBytes, int32_t width, int32_t height, const Map& map) {
    if (bytes == 4)
        Draw32(source, sourceRowBytes, destination, destinationRowBytes, width, height, map);
    else if (bytes == 2)
        Draw16(source, sourceRowBytes, destination, destinationRowBytes, width, height, map);
}

}  // namespace

// The fraction is dropped after the multiply: at 150 percent, 101 gives 151.5 and is stored as
// 151. Results past the maximum saturate, so 20 doubled in a 0..31 image gives 31, and a negative
// multiplier gives 0.
void ColourBalanceScaleTables(const Fixed multipliers[3], int32_t maximum, ColourBalanceTables* t) {
    for (int k = 0; k < 3; ++k)
        for (int32_t i = 0; i < 256; ++i)
            t->rgb[k][i] = static_cast<uint8_t>(
                std::clamp<int32_t>(FixMul(multipliers[k], static_cast<Fixed>(i << 16)) >> 16, 0, maximum));
}

void ColourBalanceSolarizeTables(int32_t factor, int32_t point, int32_t posterize, int32_t maximum,
                                 ColourBalanceTables* t) {
    const int64_t m = maximum;
    // Inputs from the threshold up are inverted. With a maximum of 255 and a point of 128 it is
    // 255 - 128 + 1 = 128, so at factor 1 the inputs 127 and 128 both give 127 and the curve folds
    // without a jump.
    const int64_t threshold = m - (m * point) / 255 + 1;
    // The width of a posterize band. At maximum 255, posterize 4 gives 8160 / 255... that is 32,
    // less 1, so 31, and 100 falls to 93. At maximum 31 the same setting gives 2, and smaller ones
    // change nothing.
    const int64_t step = (m * posterize * 8) / 255 - 1;
    for (int64_t i = 0; i < 256; ++i) {
        int64_t v = i;
        // A factor of zero turns solarizing off and keeps the input, so posterizing can be used
        // alone.
        if (factor != 0) v = i < threshold ? int64_t{factor} * i : m * factor - i;
        v = std::clamp<int64_t>(v, 0, m);
        // The test also guards the division: posterize 0 makes the step -1, and small settings can
        // make it 0.
        if (step >= 1) v = (v / step) * step;
        t->rgb[0][i] = t->rgb[1][i] = t->rgb[2][i] = static_cast<uint8_t>(v);
    }
}

// Fills the ramp for types 1 to 4 with neutral brightness and contrast. For other types it returns
// false and leaves the ramp untouched for the caller to fill.
bool ColourBalanceTintRamp(int32_t type, ColourBalanceRamp* ramp) {
    static constexpr uint16_t kSepia[3] = {0xFFFF, 0xDEF7, 0xAD6B};
    static constexpr uint16_t kBlue[3] = {0x4A52, 0x18C6, 0xCE73};
    const uint16_t* back = kBlack;
    const uint16_t* fore = kWhite;
    switch (type) {
        case 1:
            break;
        case 2:
            back = kWhite, fore = kBlack;
            break;
        case 3:
            fore = kSepia;
            break;
        case 4:
            fore = kBlue;
            break;
        default:
            return false;
    }
    std::memcpy(ramp->back, back, 6);
    std::memcpy(ramp->fore, fore, 6);
    ramp->brightness = ramp->contrast = 0;
    return true;
}

void ColourBalanceTintTables(const ColourBalanceRamp& ramp, Fixed amount, int32_t maximum,
                             ColourBalanceTables* t) {
    const int64_t m = maximum;
    // Brings 16-bit colour components down to the pixel's depth: 0xFFFF becomes 31 after a shift
    // of 11 and 255 after a shift of 8.
    const int shift = maximum == 31 ? 11 : 8;
    int64_t fore[3], back[3];
    for (int k = 0; k < 3; ++k) {
        fore[k] = ramp.fore[k] >> shift;
        back[k] = ramp.back[k] >> shift;
    }
    // The maximum is a plain integer and the amount 16.16, so the product is already the amount on
    // the 0..maximum scale: 1.0 gives 255 for 255. The clamp keeps both weights below from going
    // negative.
    const int64_t a = std::clamp<int64_t>(FixMul(maximum, amount), 0, m);
    t->tintAmount = static_cast<int32_t>(a);
    for (int64_t i = 0; i <= m; ++i) {
        // Both weights round down, so their sum cannot pass the maximum and needs no clamp when
        // drawing. It can fall one short: with a = 128 of 255, 200 splits into 99 and 100.
        t->sourceWeight[i] = static_cast<uint8_t>((i * (m - a)) / m);
        t->tintWeight[i] = static_cast<uint8_t>((i * a) / m);
    }
    // Brightness and contrast are given on a 255 scale and brought to the pixel's range, so a
    // setting looks alike at both depths.
    const int64_t b = (int64_t{ramp.brightness} * m) / 255;
    const int64_t c = (int64_t{ramp.contrast} * m) / 255;
    const int64_t h = m / 2;
    for (int64_t i = 0; i <= m; ++i) {
        // Contrast pushes levels away from the middle h. With m = 255 and h = 127, a contrast of
        // 127 takes 200 to 273 and 100 to 73.
        const int64_t level = b + i + ((i - h) * c) / h;
        for (int k = 0; k < 3; ++k) {
            int64_t v;
            // Levels outside the range take the end colour itself, so strong settings do not run
            // past the ramp's two colours.
            if (level < 0)
                v = back[k];
            else if (level > m)
                v = fore[k];
            else
                v = back[k] + (level * (fore[k] - back[k])) / m;
            t->rgb[k][i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, m));
        }
    }
}

// The bytes per pixel must fit the maximum the tables were built with, because the 16-bit loop
// packs the results without masking them.
void ColourBalanceDraw(const ColourBalanceTables& t, int bytes, const uint8_t* source, int32_t sourceRowBytes,
                       uint8_t* destination, int32_t destinationRowBytes, int32_t width, int32_t height) {
    switch (t.mode) {
        case kColourBalanceRGB:
        case kColourBalanceSolarize:
            DrawBoth(bytes, source, sourceRowBytes, destination, destinationRowBytes, width, height,
                     [&t](int32_t& r, int32_t& g, int32_t& b) {
                         r = t.rgb[0][r];
                         g = t.rgb[1][g];
                         b = t.rgb[2][b];
                     });
            break;
        case kColourBalanceTint:
            DrawBoth(bytes, source, sourceRowBytes, destination, destinationRowBytes, width, height,
                     [&t](int32_t& r, int32_t& g, int32_t& b) {
                         // Luma with weights of about 0.299, 0.587 and 0.114. They add up to
                         // 65529, just under 65536, so the index stays within the table; white at
                         // 255 gives 254.
                         const uint32_t y = (static_cast<uint32_t>(r) * 0x4C85 + static_cast<uint32_t>(g) * 0x962B +
                                             static_cast<uint32_t>(b) * 0x1D49) >>
                                            16;
                         // At the full amount the source weights are all zero and the tint weights
                         // change nothing, so this shortcut gives the same result with fewer
                         // lookups.
                         if (t.tintAmount == t.maximum) {
                             r = t.rgb[0][y], g = t.rgb[1][y], b = t.rgb[2][y];
                         } else {
                             r = t.sourceWeight[r] + t.tintWeight[t.rgb[0][y]];
                             g = t.sourceWeight[g] + t.tintWeight[t.rgb[1][y]];
                             b = t.sourceWeight[b] + t.tintWeight[t.rgb[2][y]];
                         }
                     });
            break;
        default: {
            HSVPixel hsv;
            hsv.m = t.maximum;
            // Twenty hue steps make one sixth of a turn, so 120 is a full circle and 0 leaves the
            // hue as it is.
            hsv.rotation = FixRatio(Low16(t.hsv[0]), 20);
            hsv.saturationScale = FixRatio(Low16(t.hsv[1]), 100);
            hsv.valueScale = FixRatio(Low16(t.hsv[2]), 100);
            for (int32_t i = 0; i < 256; ++i)
                hsv.fraction[i] = FixRatio(std::min(i, t.maximum), t.maximum);
            DrawBoth(bytes, source, sourceRowBytes, destination, destinationRowBytes, width, height,
                     [&hsv](int32_t& r, int32_t& g, int32_t& b) { hsv.Apply(r, g, b); });
            break;
        }
    }
}

// The registrations share one entry point, and the subtype in the description is what ModeOf later
// turns into a mode. `constinit` makes them ready before any run-time initialisation.
constinit const ComponentRegistration kHSVBalanceEffectRegistration{
    .description = {kImageDecompressorComponentType, kHSVBalanceEffectType, kVistrelManufacturer, 0, 0},
    .entry = ColourBalanceComponentDispatch,
    .name = "HSL Balance",
    .info = "Rotates the hue and scales the saturation and value of a source",
    .version = kColourBalanceEffectVersion,
    .resources = kHSVResources,
    .sourceFolder = "effects/components/colourbalance",
};

constinit const ComponentRegistration kRGBBalanceEffectRegistration{
    .description = {kImageDecompressorComponentType, kRGBBalanceEffectType, kVistrelManufacturer, 0, 0},
    .entry = ColourBalanceComponentDispatch,
    .name = "RGB Balance",
    .info = "Scales the red, green and blue of a source",
    .version = kColourBalanceEffectVersion,
    .resources = kRGBResources,
    .sourceFolder = "effects/components/colourbalance",
};

constinit const ComponentRegistration kSolarizeEffectRegistration{
    .description = {kImageDecompressorComponentType, kSolarizeEffectType, kVistrelManufacturer, 0, 0},
    .entry = ColourBalanceComponentDispatch,
    .name = "Solarize",
    .info = "Solarizes and posterizes a source",
    .version = kColourBalanceEffectVersion,
    .resources = kSolarizeResources,
    .sourceFolder = "effects/components/colourbalance",
};

constinit const ComponentRegistration kTintEffectRegistration{
    .description = {kImageDecompressorComponentType, kTintEffectType, kVistrelManufacturer, 0, 0},
    .entry = ColourBalanceComponentDispatch,
    .name = "Color Tint",
    .info = "Tints a source toward a colour ramp",
    .version = kColourBalanceEffectVersion,
    .resources = kTintResources,
    .sourceFolder = "effects/components/colourbalance",
};

// The subtype plays no part at this point; calls for each of the components go through the same
// selector table.
VYStatus ColourBalanceComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kColourBalanceTable, &ColourBalanceGlobals::base>(params, storage);
}
