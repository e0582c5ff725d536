// The chroma key's table, resources, registration and routines.
#include "effects/components/chromakey/chromakey_effect.h"

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/blitter_glue.h"
#include "host/interfaces/blitter_types.h"
#include "host/interfaces/chromablitter_glue.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// Keys one source over another by handing the pixel work to a blitter instance kept in the
// globals. Begin binds the destination, up to two sources and the key colour to that blitter, and
// RenderFrame draws with whatever is bound, so it depends on a Begin that succeeded. The globals
// remember the last source seed, the last frame number and whether the colour is loaded, which
// lets Begin rebind only what has changed. The selector table at the end routes the host's calls
// to these routines, and the registration publishes the effect with its resources.
VYStatus Open(ChromaKeyGlobals*, ComponentInstance self) {
    ChromaKeyGlobals* g = nullptr;
    return EffectOpen(self, &g, kVYChromaBlitterSubType);
}

VYStatus Close(ChromaKeyGlobals* g, ComponentInstance self) {
    return EffectClose(g, self);
}

// Declared ahead of its body because the two need each other: the selector table lists CanDo, and
// CanDo answers from that table.
VYStatus CanDo(ChromaKeyGlobals* g, SInt16 selector);

VYStatus Version(ChromaKeyGlobals*) {
    return static_cast<VYStatus>(kChromaKeyEffectVersion);
}

VYStatus Target(ChromaKeyGlobals* g, ComponentInstance target) {
    return EffectTarget(g, target);
}

VYStatus GetCodecInfo(ChromaKeyGlobals* g, CodecInfo* info) {
    return EffectGetCodecInfo(g->self, kChromaKeyCodecInfoID, info);
}

// The capability flag is set even when the preflight fails. The result is cut to 16 bits and
// sign-extended, so an error that arrives as 0x0000FFCE leaves as -50. p itself must not be null;
// only its capabilities pointer is tested.
VYStatus Setup(ChromaKeyGlobals* g, CodecDecompressParams* p) {
    const VYStatus err = BlitterPreflight(g->blitter, p);
    if (p->capabilities != nullptr) p->capabilities->flags |= 1;
    return static_cast<int16_t>(err);
}

// The 'keyc' colour of the description: 6 bytes, three big-endian 16-bit channels.
VYStatus ReadKeyColor(const CodecDecompressParams* p, RGBColor* color) {
    VYAtomContainer c = nullptr;
    // Rejecting a size of zero or less here also protects the cast to size_t below, which would
    // turn a negative size into a huge one.
    if (p->data == nullptr || p->bufferSize <= 0) return kErrAtomNotFound;
    if (VYStatus err = VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c)) return err;
    const VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, kChromaKeyColorAtom, 1, nullptr);
    uint8_t bytes[6];
    const VYStatus err = atom != 0 ? VYCopyAtomDataToPtr(c, atom, false, 6, bytes, nullptr) : kErrAtomNotFound;
    // The six bytes were copied to a local array, so the container can go before the result is
    // looked at and is released on success and failure alike. On failure *color keeps its old
    // value.
    VYDisposeAtomContainer(c);
    if (err != kErrNone) return err;
    // For example, the bytes FF FF 00 00 80 00 give red 65535, green 0 and blue 32768.
    color->red = LoadBE16(bytes);
    color->green = LoadBE16(bytes + 2);
    color->blue = LoadBE16(bytes + 4);
    return kErrNone;
}

VYStatus Begin(ChromaKeyGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    if (g->framesInFlight <= 0) {
        ++g->framesInFlight;
        frame->doAsync = 1;
    }
    // The picture follows from the sources and the key colour, so the passing of time alone calls
    // for no redraw but a changed source does.
    p->needUpdateOnTimeChange = 0;
    p->needUpdateOnSourceChange = 1;
    // Zeroing the remembered seed makes a nonzero source seed differ in the test below, so a new
    // destination also gets its sources bound again.
    if (EffectDestinationChanged(p)) {
        g->lastFrameNumber = 0;
        g->lastSourceSeed = 0;
        if (VYStatus err = BlitterSetDest(g->blitter, &p->dstPixMap, &p->dstRect)) return err;
    }
    // The seed is stored only after the binds have succeeded, so a failed bind is tried again by
    // the next Begin. Sources after the second are ignored.
    if (p->majorSourceChangeSeed != g->lastSourceSeed) {
        int bound = 0;
        for (EffectSourceRecord* r = frame->source; r != nullptr && bound < 2; r = r->next, ++bound)
            if (VYStatus err = BlitterSetSource(g->blitter, bound, r)) return err;
        g->lastSourceSeed = p->majorSourceChangeSeed;
    }
    // The description may hold another key colour for each frame, so a new frame number forces a
    // fresh read; repeated calls for the same frame keep the colour already in the blitter.
    if (frame->frameNumber != g->lastFrameNumber) {
        g->keyColorLoaded = 0;
        g->lastFrameNumber = frame->frameNumber;
    }
    // The flag is raised only once the colour has been both read and accepted by the blitter. A
    // description without a 'keyc' atom makes Begin fail, as the default in the parameter list is
    // not substituted here.
    if (!g->keyColorLoaded) {
        RGBColor color{};
        if (VYStatus err = ReadKeyColor(p, &color)) return err;
        if (VYStatus err = ChromaBlitterSetKeyColor(g->blitter, &color)) return err;
        g->keyColorLoaded = 1;
    }
    return kErrNone;
}

// Takes nothing from the frame record: the destination, sources and colour are those Begin left in
// the blitter.
VYStatus RenderFrame(ChromaKeyGlobals* g, EffectFrameRecord*) {
    BlitterRenderFrame(g->blitter);
    --g->framesInFlight;
    return kErrNone;
}

// Counts the frame off without drawing. The blitter's bindings and the remembered seed stay, so
// the next Begin can still skip unchanged work.
VYStatus Cancel(ChromaKeyGlobals* g, EffectFrameRecord*) {
    --g->framesInFlight;
    return kErrNone;
}

VYStatus GetSpeed(ChromaKeyGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps);
}

// clang-format off
constexpr SelectorEntry kChromaKeySelectors[] = {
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
constexpr SelectorRange kChromaKeyRanges[] = {{0x1}, {0}, {0}, {0x6}};
constexpr SelectorTable kChromaKeyTable{kChromaKeySelectors, 6, kChromaKeyRanges};

VYStatus CanDo(ChromaKeyGlobals* g, SInt16 selector) {
    return EffectCanDo<kChromaKeyTable>(g, selector);
}

constexpr EffectCodecInfoBytes kChromaKeyInfo("Chroma Key", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);

constexpr auto kChromaKeyParameters = [] {
    ParameterResourceBytes<> b;
    // Four atoms describe the effect and five describe its one parameter: type, data, range,
    // default and behaviour. The count must follow when a parameter is added.
    b.Count(4 + 5);
    b.Atom("name", 1, 0, 1).Text("str ", "Chroma Key");
    b.Atom("what", 1, 0, 1).Text("osty", "ckey");
    b.Atom("srcs", 1, 0, 1).Text("long", "2");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    // The key colour item: value atom 'keyc' 1, a colour, not interpolated, blue by default.
    b.Atom("type", 1, 0, 4).Text("osty", "keyc").Text("long", "1").Text("long", "1").Text("str ", "Key Color");
    b.Atom("data", 1, 0, 1).Text("long", "8");
    b.Atom("rang", 1, 0, 4).Text("long", "0").Text("long", "0").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 1, 0, 3).Text("shrt", "0").Text("shrt", "0").Text("shrt", "65535");
    b.Behaviour(1, "pick");
    return b;
}();

// The same codec info bytes are listed under two IDs; GetCodecInfo asks for the effect's own one.
constexpr ComponentResourceSpec kChromaKeyResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kChromaKeyInfo.bytes, sizeof kChromaKeyInfo.bytes, true},
    {kCodecInfoResourceType, kChromaKeyCodecInfoID, kChromaKeyInfo.bytes, sizeof kChromaKeyInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kChromaKeyParameters.data(),
     kChromaKeyParameters.size, true},
};

}  // namespace

constinit const ComponentRegistration kChromaKeyEffectRegistration{
    .description = {kImageDecompressorComponentType, kChromaKeyEffectType, kVistrelManufacturer, 0, 0},
    .entry = ChromaKeyComponentDispatch,
    .name = "Chroma Key",
    .info = "Shows the second source where the first has the key colour",
    .version = kChromaKeyEffectVersion,
    .resources = kChromaKeyResources,
    .sourceFolder = "effects/components/chromakey",
};

VYStatus ChromaKeyComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kChromaKeyTable, &ChromaKeyGlobals::base>(params, storage);
}
