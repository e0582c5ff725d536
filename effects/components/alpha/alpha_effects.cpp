// The alpha gain and the alpha compositor: tables, resources, registrations, Begin, the loops.
#include "effects/components/alpha/alpha_effects.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Serves two image effects through selector tables: one rewrites the alpha of a picture, the other
// lays one picture over another. In both, Setup stores the frame size, Begin readies the
// destination and sources and loads the parameters into the globals, and RenderFrame runs the
// pixel loop on what Begin left there. Parameters are reloaded only when the frame number changes.
// The compile-time blocks further down describe each effect and its parameters to the host, and
// their defaults match those Begin falls back on.
constexpr Fixed kAlphaSpeed = 15 << 16;
// 1.0 in 16.16 fixed point, the gain that leaves alpha as it is.
constexpr Fixed kOne = 0x10000;

// A 4-byte top-level atom; false when missing.
bool Read4(VYAtomContainer c, OSType type, uint32_t* out) {
    const VYAtom a = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
    uint8_t b[4];
    // On failure the output is not written, so a caller can set a default first and ignore the
    // result. The stored value is big-endian.
    if (a == 0 || VYCopyAtomDataToPtr(c, a, false, 4, b, nullptr) != kErrNone) return false;
    *out = LoadBE32(b);
    return true;
}

VYAtomContainer Parameters(const CodecDecompressParams* p) {
    VYAtomContainer c = nullptr;
    // The size is tested before the cast, since a negative one would become a huge size_t. A null
    // result tells Begin to keep its defaults; any other result is the caller's to dispose of.
    if (p->data == nullptr || p->bufferSize <= 0 ||
        VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c) != kErrNone)
        return nullptr;
    return c;
}

// ---- Alpha gain ----

VYStatus GainOpen(AlphaGainGlobals*, ComponentInstance self) {
    // The globals argument is unused because EffectOpen supplies them here. The instance is its
    // own conversion target until GainTarget names another.
    AlphaGainGlobals* g = nullptr;
    if (VYStatus err = EffectOpen(self, &g)) return err;
    g->conversionTarget = self;
    return SourceFrameOpen(&g->frame);
}

VYStatus GainClose(AlphaGainGlobals* g, ComponentInstance self) {
    // Null globals are accepted and there is then nothing to release. Otherwise the frame, a
    // member of the globals, is closed before they are handed to EffectClose.
    if (g == nullptr) return kErrNone;
    SourceFrameClose(&g->frame);
    return EffectClose(g, self);
}

// Declared ahead because the selector table names it, while its body needs the finished table.
VYStatus GainCanDo(AlphaGainGlobals* g, SInt16 selector);

VYStatus GainVersion(AlphaGainGlobals*) {
    return static_cast<VYStatus>(kAlphaEffectsVersion);
}

VYStatus GainTarget(AlphaGainGlobals* g, ComponentInstance target) {
    // Must run before the next line, which reads the target back from the globals. Begin passes
    // the conversion target on when it prepares the source.
    EffectTarget(g, target);
    g->conversionTarget = g->target;
    return kErrNone;
}

VYStatus GainGetCodecInfo(AlphaGainGlobals* g, CodecInfo* info) {
    return EffectGetCodecInfo(g->self, kAlphaGainCodecInfoID, info);
}

// Setup: 32 bits offered alone.
VYStatus GainSetup(AlphaGainGlobals* g, CodecDecompressParams* p) {
    // The handle must already be allocated with room for two entries: the one depth offered and
    // the 0 that closes the list.
    auto* types = reinterpret_cast<OSType*>(*g->frame.pixelTypes);
    types[0] = 32;
    types[1] = 0;
    p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->frame.pixelTypes);
    if (p->capabilities != nullptr) {
        p->capabilities->wantedPixelSize = 0;
        p->capabilities->flags |= 1;
    }
    // The render loop takes its bounds from these two fields, so Setup has to come before a frame
    // is drawn.
    g->frame.width = p->dstRect.right - p->dstRect.left;
    g->frame.height = p->dstRect.bottom - p->dstRect.top;
    return kErrNone;
}

VYStatus GainBegin(AlphaGainGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    p->needUpdateOnTimeChange = 0;
    p->needUpdateOnSourceChange = 1;
    SourceFrame& f = g->frame;
    // Kept across the next call so that the comparison below is against the frame number of the
    // previous Begin, whatever SourceFrameBeginFilter does to the field.
    const int32_t lastFrame = f.lastFrameNumber;
    if (VYStatus err = SourceFrameBeginFilter(&f, g->conversionTarget, p, frame)) return err;
    f.lastFrameNumber = lastFrame;  // a destination change leaves it
    // A second Begin for frame 7 keeps the loaded parameters; frame 8 loads them again, so values
    // can change from frame to frame.
    if (frame->frameNumber != f.lastFrameNumber) {
        f.parametersLoaded = 0;
        f.lastFrameNumber = frame->frameNumber;
    }
    if (!f.parametersLoaded) {
        // Defaults are set again on each load, so an atom missing from this frame does not inherit
        // the last frame's value. Together they leave alpha unchanged.
        g->bottomPin = 0;
        g->topPin = 255;
        g->gain = kOne;
        g->offset = 0;
        if (VYAtomContainer c = Parameters(p)) {
            uint32_t v = 0;
            if (Read4(c, FourCC("bPin"), &v)) g->bottomPin = static_cast<int32_t>(v);
            if (Read4(c, FourCC("tPin"), &v)) g->topPin = static_cast<int32_t>(v);
            if (Read4(c, FourCC("gain"), &v)) g->gain = static_cast<Fixed>(v);
            // The cast restores the sign: stored bytes FF FF FF F6 become an offset of -10.
            if (Read4(c, FourCC("offs"), &v)) g->offset = static_cast<int32_t>(v);
            VYDisposeAtomContainer(c);
        }
        // Set even when there was no container, so the defaults then count as loaded for this
        // frame.
        f.parametersLoaded = 1;
    }
    return kErrNone;
}

VYStatus GainRenderFrame(AlphaGainGlobals* g, EffectFrameRecord*) {
    SourceFrame& f = g->frame;
    // The loop steps four bytes per pixel, so any other refresh result, or a source without data,
    // leaves the destination untouched and still reports success.
    if (SourceFrameRefresh(&f) != 4 || f.sources[0].data == nullptr) return kErrNone;
    // The alpha of each of the 256 source alphas, then the rows.
    uint8_t table[256];
    // Alpha is one byte, so 256 entries cover each possible input and the 64-bit gain arithmetic
    // runs once per value, not once per pixel. With gain 2.0 and offset -50, alpha 100 becomes 150
    // and alpha 200 becomes 255.
    for (int32_t a = 0; a < 256; ++a)
        table[a] = static_cast<uint8_t>(AlphaGainValue(a, g->gain, g->offset, g->topPin, g->bottomPin));
    for (int32_t y = 0; y < f.height; ++y) {
        const auto* s = reinterpret_cast<const uint8_t*>(f.sources[0].data) + static_cast<ptrdiff_t>(y) * f.sources[0].rowBytes;
        auto* d = reinterpret_cast<uint8_t*>(f.destination) + static_cast<ptrdiff_t>(y) * f.destinationRowBytes;
        for (int32_t x = 0; x < f.width; ++x, s += 4, d += 4) {
            // Only the first byte, alpha, goes through the table. The colour bytes are copied
            // without being rescaled to the new alpha.
            d[0] = table[s[0]];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = s[3];
        }
    }
    return kErrNone;
}

VYStatus GainCancel(AlphaGainGlobals*, EffectFrameRecord*) {
    return kErrNone;
}

VYStatus GainGetSpeed(AlphaGainGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps, kAlphaSpeed);
}

// clang-format off
constexpr SelectorEntry kGainSelectors[] = {
    ROW(ComponentTarget, GainTarget),
    ROW(ComponentVersion, GainVersion),
    ROW(ComponentCanDo, GainCanDo),
    ROW(ComponentClose, GainClose),
    ROW(ComponentOpen, GainOpen),
    ROW(ImageCodecGetCodecInfo, GainGetCodecInfo),
    ROW(ImageCodecEffectSetup, GainSetup),
    ROW(ImageCodecEffectBegin, GainBegin),
    ROW(ImageCodecEffectRenderFrame, GainRenderFrame),
    ROW(ImageCodecEffectCancel, GainCancel),
    ROW(ImageCodecEffectGetSpeed, GainGetSpeed),
};
// clang-format on
constexpr SelectorRange kAlphaRanges[] = {{0x1}, {0}, {0}, {0x6}};
// Both GainCanDo and the entry point AlphaGain work from this table, so a selector is added or
// removed here alone. The ranges are shared with the compositor's table.
constexpr SelectorTable kGainTable{kGainSelectors, 6, kAlphaRanges};

VYStatus GainCanDo(AlphaGainGlobals* g, SInt16 selector) {
    return EffectCanDo<kGainTable>(g, selector);
}

// ---- Alpha compositor ----

VYStatus CompOpen(AlphaCompositorGlobals*, ComponentInstance self) {
    // Unlike GainOpen there is no SourceFrameOpen here: CompBegin fills in the frame's fields
    // itself, and CompSetup uses no pixel type list.
    AlphaCompositorGlobals* g = nullptr;
    if (VYStatus err = EffectOpen(self, &g)) return err;
    g->conversionTarget = self;
    return kErrNone;
}

VYStatus CompClose(AlphaCompositorGlobals* g, ComponentInstance self) {
    return EffectClose(g, self);
}

VYStatus CompCanDo(AlphaCompositorGlobals* g, SInt16 selector);

VYStatus CompVersion(AlphaCompositorGlobals*) {
    return static_cast<VYStatus>(kAlphaEffectsVersion);
}

VYStatus CompTarget(AlphaCompositorGlobals* g, ComponentInstance target) {
    EffectTarget(g, target);
    g->conversionTarget = g->target;
    return kErrNone;
}

VYStatus CompGetCodecInfo(AlphaCompositorGlobals* g, CodecInfo* info) {
    return EffectGetCodecInfo(g->self, kAlphaCompositorCodecInfoID, info);
}

VYStatus CompSetup(AlphaCompositorGlobals* g, CodecDecompressParams* p) {
    // CompBegin asks for both sources at this size, so Setup has to run first.
    g->frame.width = p->dstRect.right - p->dstRect.left;
    g->frame.height = p->dstRect.bottom - p->dstRect.top;
    if (p->capabilities != nullptr) {
        // A single depth is requested here, where the gain offers a list. A destination of another
        // depth is still accepted by CompBegin, but CompRenderFrame then draws nothing.
        p->capabilities->wantedPixelSize = 32;
        p->capabilities->flags |= 1;
    }
    return kErrNone;
}

VYStatus CompBegin(AlphaCompositorGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    p->needUpdateOnTimeChange = 0;
    p->needUpdateOnSourceChange = 1;
    SourceFrame& f = g->frame;
    // Handled before the sources because they are requested in the destination's depth. The
    // remembered seed is dropped with the old destination, so the source check below compares
    // against 0.
    if (EffectDestinationChanged(p)) {
        f.lastSourceSeed = 0;
        g->pixelSize = p->dstPixMap.pixelSize;
        f.destinationFormat = static_cast<OSType>(g->pixelSize);
        f.destinationRowBytes = p->dstPixMap.rowBytes;
        Ptr at = nullptr;
        if (VYStatus err = EffectDestinationPointer(p->dstPixMap, p->dstRect, &at)) {
            // Cleared so that no pointer into the previous destination survives a failure.
            f.destination = nullptr;
            return err;
        }
        f.destination = at;
    }
    if (EffectSourcesChanged(p, f.lastSourceSeed)) {
        EffectSourceRecord* r = frame->source;
        if (r == nullptr) return kErrParam;
        // List order matters: the first record becomes sources[0], whose alpha steers the mix, and
        // the next becomes sources[1]. A list shorter than two is a parameter error.
        for (int i = 0; i < 2; ++i, r = r->next) {
            if (r == nullptr) return kErrParam;
            if (VYStatus err =
                    EffectRequestSourceFormat(g->conversionTarget, r, static_cast<OSType>(g->pixelSize), f.width, f.height)) {
                f.sources[i].source = nullptr;
                return err;
            }
            f.sources[i].source = EffectRawSource(r);
        }
        g->twoSources = 1;
        // Recorded only after both requests succeed, so after a failure the next Begin still
        // compares against the old seed.
        f.lastSourceSeed = p->majorSourceChangeSeed;
    }
    // Same rule as in GainBegin, but with no need to save the number first, as nothing above
    // writes it.
    if (frame->frameNumber != f.lastFrameNumber) {
        f.parametersLoaded = 0;
        f.lastFrameNumber = frame->frameNumber;
    }
    if (!f.parametersLoaded) {
        g->blendMode = 1;
        // Only the high byte of each component is used when compositing, so 0x00FF counts as 0 and
        // the default colour is black.
        g->premultiply[0] = g->premultiply[1] = g->premultiply[2] = 0x00FF;
        if (VYAtomContainer c = Parameters(p)) {
            uint32_t v = 0;
            if (Read4(c, FourCC("bMod"), &v)) g->blendMode = static_cast<int32_t>(v);
            const VYAtom colour = VYFindChildByID(c, kParentAtomIsContainer, FourCC("pMul"), 1, nullptr);
            uint8_t b[6];
            // The six bytes, three big-endian 16-bit components, are copied to a local buffer
            // first, so a failed copy leaves the default colour whole.
            if (colour != 0 && VYCopyAtomDataToPtr(c, colour, false, 6, b, nullptr) == kErrNone)
                for (int k = 0; k < 3; ++k) g->premultiply[k] = LoadBE16(b + 2 * k);
            VYDisposeAtomContainer(c);
        }
        f.parametersLoaded = 1;
    }
    return kErrNone;
}

VYStatus CompRenderFrame(AlphaCompositorGlobals* g, EffectFrameRecord*) {
    SourceFrame& f = g->frame;
    // The depth is tested first, so for other depths the sources are not even refreshed. The frame
    // still counts as a success.
    if (g->pixelSize != 32 || SourceFrameRefresh(&f) != 4) return kErrNone;
    if (f.sources[0].data == nullptr || f.sources[1].data == nullptr) return kErrNone;
    AlphaComposite(g->blendMode, g->premultiply, reinterpret_cast<const uint8_t*>(f.sources[0].data),
                   f.sources[0].rowBytes, reinterpret_cast<const uint8_t*>(f.sources[1].data), f.sources[1].rowBytes,
                   reinterpret_cast<uint8_t*>(f.destination), f.destinationRowBytes, f.width, f.height);
    return kErrNone;
}

VYStatus CompCancel(AlphaCompositorGlobals*, EffectFrameRecord*) {
    return kErrNone;
}

VYStatus CompGetSpeed(AlphaCompositorGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps, kAlphaSpeed);
}

// clang-format off
constexpr SelectorEntry kCompSelectors[] = {
    ROW(ComponentTarget, CompTarget),
    ROW(ComponentVersion, CompVersion),
    ROW(ComponentCanDo, CompCanDo),
    ROW(ComponentClose, CompClose),
    ROW(ComponentOpen, CompOpen),
    ROW(ImageCodecGetCodecInfo, CompGetCodecInfo),
    ROW(ImageCodecEffectSetup, CompSetup),
    ROW(ImageCodecEffectBegin, CompBegin),
    ROW(ImageCodecEffectRenderFrame, CompRenderFrame),
    ROW(ImageCodecEffectCancel, CompCancel),
    ROW(ImageCodecEffectGetSpeed, CompGetSpeed),
};
// clang-format on
constexpr SelectorTable kCompTable{kCompSelectors, 6, kAlphaRanges};

// Defined after kCompTable, which it takes as a template argument.
VYStatus CompCanDo(AlphaCompositorGlobals* g, SInt16 selector) {
    return EffectCanDo<kCompTable>(g, selector);
}

constexpr EffectCodecInfoBytes kGainInfo("Alpha Gain", 1, 1, FourCC("brnk"), 0x00400020, 0x00000020, 255, 1);
constexpr EffectCodecInfoBytes kCompInfo("Alpha Compositor", 1, 1, FourCC("brnk"), 0x00400020, 0x00000020, 255, 1);

constexpr auto kGainParameters = [] {
    ParameterResourceBytes<> b;
    // The count must match the atoms written below: four for the effect itself, then type, data,
    // range, default and behaviour for each of four parameters, 24 in total.
    b.Count(4 + 5 * 4);
    b.Atom("name", 1, 0, 1).Text("str ", "Alpha Gain");
    b.Atom("what", 1, 0, 1).Text("osty", "vagn");
    b.Atom("srcs", 1, 0, 1).Text("long", "1");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    struct Item {
        const char* atom;
        const char* name;
        const char* kind;
        const char* data;
        const char* low;
        const char* high;
        const char* initial;
    };
    // The atom names must be the ones GainBegin reads, and the last column repeats its fallback
    // values. Limits and default are written in the item's own kind, so the gain's are fixed point
    // and the others whole numbers.
    const Item items[] = {{"gain", "Gain", "fixd", "3", "0", "10.0", "1.0"},
                          {"offs", "Offset", "long", "2", "-255", "255", "0"},
                          {"bPin", "Bottom Pin", "long", "2", "0", "255", "0"},
                          {"tPin", "Top Pin", "long", "2", "0", "255", "255"}};
    // The atoms of one parameter share an ID, 1 to 4, which is what ties them together.
    for (int i = 0; i < 4; ++i) {
        b.Atom("type", i + 1, 0, 4).Text("osty", items[i].atom).Text("long", "1").Text("long", "1").Text(
            "str ", items[i].name);
        b.Atom("data", i + 1, 0, 1).Text("long", items[i].data);
        b.Atom("rang", i + 1, 0, 4)
            .Text(items[i].kind, items[i].low)
            .Text(items[i].kind, items[i].high)
            .Text("long", "0")
            .Text("long", "0");
        b.Atom("dflt", i + 1, 0, 1).Text(items[i].kind, items[i].initial);
        b.Behaviour(i + 1, "cntl");
    }
    return b;
}();

constexpr auto kCompParameters = [] {
    ParameterResourceBytes<> b;
    // Four atoms for the effect and five for each of two parameters, 14 in total; a new parameter
    // must raise this.
    b.Count(4 + 5 * 2);
    b.Atom("name", 1, 0, 1).Text("str ", "Alpha Compositor");
    b.Atom("what", 1, 0, 1).Text("osty", "vacp");
    b.Atom("srcs", 1, 0, 1).Text("long", "2");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    b.Atom("type", 1, 0, 4).Text("osty", "bMod").Text("long", "1").Text("long", "1").Text("str ", "Mode");
    b.Atom("data", 1, 0, 1).Text("long", "2");
    // The limits 1 and 3 are the modes AlphaComposite accepts; a new mode needs both places
    // changed.
    b.Atom("rang", 1, 0, 4).Text("long", "1").Text("long", "3").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 1, 0, 1).Text("long", "1");
    b.Behaviour(1, "cntl");
    b.Atom("type", 2, 0, 4).Text("osty", "pMul").Text("long", "1").Text("long", "1").Text("str ", "Color");
    b.Atom("data", 2, 0, 1).Text("long", "8");
    b.Atom("rang", 2, 0, 3).Text("long", "0").Text("long", "65535").Text("long", "-1");
    // The three 16-bit components are written as a long and a short: 16711935 is 0x00FF00FF and
    // 255 is 0x00FF, which equals the default set in CompBegin.
    b.Atom("dflt", 2, 0, 2).Text("long", "16711935").Text("shrt", "255");
    b.Behaviour(2, "pick");
    return b;
}();

// The same bytes are listed under two IDs, the general public one and the effect's own.
// GainGetCodecInfo asks for the latter, so those IDs must stay in step.
constexpr ComponentResourceSpec kGainResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kGainInfo.bytes, sizeof kGainInfo.bytes, true},
    {kCodecInfoResourceType, kAlphaGainCodecInfoID, kGainInfo.bytes, sizeof kGainInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kGainParameters.data(), kGainParameters.size, true},
    {kVYEffectParameterResourceType, kAlphaGainParameterID, kGainParameters.data(), kGainParameters.size},
};
// Paired in the same way as the gain's list, with CompGetCodecInfo using the compositor's own ID.
constexpr ComponentResourceSpec kCompResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kCompInfo.bytes, sizeof kCompInfo.bytes, true},
    {kCodecInfoResourceType, kAlphaCompositorCodecInfoID, kCompInfo.bytes, sizeof kCompInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kCompParameters.data(), kCompParameters.size, true},
    {kVYEffectParameterResourceType, kAlphaCompositorParameterID, kCompParameters.data(), kCompParameters.size},
};

// x / 255 to nearest for x in 0..255 x 255 (and a little beyond).
inline uint32_t Div255(uint32_t x) {
    // Adding 127 rounds to nearest: 127 gives 254 / 255 = 0 and 128 gives 255 / 255 = 1. The
    // divisor is odd, so there are no exact halves.
    return (x + 127) / 255;
}

}  // namespace

int32_t AlphaGainValue(int32_t alpha, Fixed gain, int32_t offset, int32_t topPin, int32_t bottomPin) {
    // Multiplied in 64 bits, since a large gain times 255 does not fit in 32. Gain 0x18000 (1.5),
    // alpha 100 and offset -20 give 150 - 20 = 130.
    int64_t a = int64_t{offset} + ((int64_t{gain} * alpha) >> 16);
    if (a > topPin) a = topPin;
    // Applied after the top pin, so crossed pins settle on the bottom one: top 50 and bottom 100
    // give 100 for any alpha.
    if (a < bottomPin) a = bottomPin;
    // The pins come from the parameters unchecked and may lie outside a byte, so the result is
    // held to 0-255 before GainRenderFrame narrows it.
    return static_cast<int32_t>(std::clamp<int64_t>(a, 0, 255));
}

void AlphaComposite(int32_t mode, const uint16_t premultiply[3], const uint8_t* first, int32_t firstRowBytes,
                    const uint8_t* second, int32_t secondRowBytes, uint8_t* destination, int32_t destinationRowBytes,
                    int32_t width, int32_t height) {
    if (mode < 1 || mode > 3) return;
    // The 16-bit colour components are cut to their high bytes to match the 8-bit channels.
    const int32_t colour[3] = {premultiply[0] >> 8, premultiply[1] >> 8, premultiply[2] >> 8};
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* f = first + static_cast<ptrdiff_t>(y) * firstRowBytes;
        const uint8_t* b = second + static_cast<ptrdiff_t>(y) * secondRowBytes;
        uint8_t* d = destination + static_cast<ptrdiff_t>(y) * destinationRowBytes;
        for (int32_t x = 0; x < width; ++x, f += 4, b += 4, d += 4) {
            // Read before the destination's alpha is written, so the mix still has the right value
            // if the destination is also the first source.
            const uint32_t alpha = f[0], rest = 255 - alpha;
            d[0] = 0xFF;
            for (int k = 1; k <= 3; ++k) {
                uint32_t out;
                if (mode == 1) {
                    // Straight alpha: the weights add up to 255, so the result cannot pass 255.
                    // With alpha 128, 200 over 100 gives (100 * 127 + 200 * 128) / 255 = 150.
                    out = Div255(b[k] * rest + f[k] * alpha);
                } else if (mode == 3) {
                    // The same mix with the sources trading weights: alpha 255 shows the second
                    // source, alpha 0 the first.
                    out = Div255(f[k] * rest + b[k] * alpha);
                } else {
                    // The first source already contains the colour in proportion to its
                    // transparency, so that share is taken out and not multiplied by alpha again.
                    // The subtraction is signed and floored at 0, since a channel may be darker
                    // than the share removed. With alpha 128, colour 255 and channel 200: 51000 -
                    // 32385 = 18615.
                    const int32_t t = std::max<int32_t>(0, int32_t{f[k]} * 255 - int32_t(rest) * colour[k - 1]);
                    // Here the two parts can add up to more than 255, so the sum is capped before
                    // it is stored in a byte. Continuing the example over a second source of 100:
                    // (12700 + 18615) / 255 = 123.
                    out = std::min<uint32_t>(255, Div255(rest * b[k] + static_cast<uint32_t>(t)));
                }
                d[k] = static_cast<uint8_t>(out);
            }
        }
    }
}

// Ties the effect type to its entry point and resources. constinit makes the compiler reject it if
// it would need initialising at run time.
constinit const ComponentRegistration kAlphaGainEffectRegistration{
    .description = {kImageDecompressorComponentType, kAlphaGainEffectType, kVistrelManufacturer, 0, 0},
    .entry = AlphaGain,
    .name = "Alpha Gain",
    .info = "Scales and offsets the alpha of a source between two pins",
    .version = kAlphaEffectsVersion,
    .resources = kGainResources,
    .sourceFolder = "effects/components/alpha",
};

constinit const ComponentRegistration kAlphaCompositorEffectRegistration{
    .description = {kImageDecompressorComponentType, kAlphaCompositorEffectType, kVistrelManufacturer, 0, 0},
    .entry = AlphaCompositor,
    .name = "Alpha Compositor",
    .info = "Composites the first source over the second by its alpha",
    .version = kAlphaEffectsVersion,
    .resources = kCompResources,
    .sourceFolder = "effects/components/alpha",
};

// The one entry point for the effect: the request in params selects a row of kGainTable, which
// leads to the functions above.
VYStatus AlphaGain(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kGainTable, &AlphaGainGlobals::base>(params, storage);
}

VYStatus AlphaCompositor(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kCompTable, &AlphaCompositorGlobals::base>(params, storage);
}
