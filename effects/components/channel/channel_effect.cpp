// The channel effect's selector table, resources, registration and dispatch entry.
#include "effects/components/channel/channel_effect.h"

#include "effects/components/channel/channel_routines.h"
#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kChannelSelectors[] = {
    ROW(ComponentTarget, ChannelTarget),
    ROW(ComponentVersion, ChannelVersion),
    ROW(ComponentCanDo, ChannelCanDo),
    ROW(ComponentClose, ChannelClose),
    ROW(ComponentOpen, ChannelOpen),
    ROW(ImageCodecGetCodecInfo, ChannelGetCodecInfo),
    ROW(ImageCodecEffectSetup, ChannelSetup),
    ROW(ImageCodecEffectBegin, ChannelBegin),
    ROW(ImageCodecEffectRenderFrame, ChannelRenderFrame),
    ROW(ImageCodecEffectCancel, ChannelCancel),
    ROW(ImageCodecEffectGetSpeed, ChannelGetSpeed),
};
// clang-format on
constexpr SelectorRange kChannelRanges[] = {{0x1}, {0}, {0}, {0x6}};
// Lives in the unnamed namespace, so code that needs the table as a template argument,
// ChannelCanDo and the dispatch entry, has to be defined below it here.
constexpr SelectorTable kChannelTable{kChannelSelectors, 6, kChannelRanges};

// Channels draw their own pixels into 32-bit destinations.
constexpr EffectCodecInfoBytes kChannelInfo("Channel", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);

// The parameter description: name, type, two sources, and one item per output channel.
constexpr auto kChannelParameters = [] {
    ParameterResourceBytes<> b;
    // Four entries for the effect plus five for each of the four channels, 24 in all: type, data,
    // rang, dflt and the behaviour. The count must follow any change to the loop.
    b.Count(4 + 5 * 4);
    b.Atom("name", 1, 0, 1).Text("str ", "Channel");
    b.Atom("what", 1, 0, 1).Text("osty", "chnl");
    // Two sources, matching the two slots of ChannelGlobals that ChannelBegin binds.
    b.Atom("srcs", 1, 0, 1).Text("long", "2");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    constexpr const char* kNames[4] = {"Alpha", "Red", "Green", "Blue"};
    constexpr const char* kIDs[4] = {"1", "2", "3", "4"};
    // These are kChannelDefaultSelectors in decimal: 17, 18 and 19 are 0x11, 0x12 and 0x13, the
    // second source's red, green and blue. The two lists have to be changed together, or the
    // described default and the one used for missing atoms would differ.
    constexpr const char* kDefaults[4] = {"0", "17", "18", "19"};
    for (int i = 0; i < 4; ++i) {
        // The item type record: value atom 'chan' i + 1, not interpolated, the channel's name.
        b.Atom("type", i + 1, 0, 4).Text("osty", "chan").Text("long", kIDs[i]).Text("long", "1").Text("str ", kNames[i]);
        b.Atom("data", i + 1, 0, 1).Text("long", "2");
        // The range 0 to 63 spans all six selector bits: 15 for the byte, 16 for the second source
        // and 32 for inversion.
        b.Atom("rang", i + 1, 0, 4).Text("long", "0").Text("long", "63").Text("long", "0").Text("long", "0");
        b.Atom("dflt", i + 1, 0, 1).Text("long", kDefaults[i]);
        b.Behaviour(i + 1, "cntl");
    }
    return b;
}();

// The codec info appears under the public ID and under kChannelCodecInfoID, the one
// ChannelGetCodecInfo asks for.
constexpr ComponentResourceSpec kChannelResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kChannelInfo.bytes, sizeof kChannelInfo.bytes, true},
    {kCodecInfoResourceType, kChannelCodecInfoID, kChannelInfo.bytes, sizeof kChannelInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kChannelParameters.data(), kChannelParameters.size,
     true},
};

}  // namespace

// Built at compile time, so it can be read during other units' static initialisation.
constinit const ComponentRegistration kChannelEffectRegistration{
    .description = {kImageDecompressorComponentType, kChannelEffectType, kVistrelManufacturer, 0, 0},
    .entry = ChannelComponentDispatch,
    .name = "Channel",
    .info = "Builds each pixel from single channels of two sources",
    .version = kChannelEffectVersion,
    .resources = kChannelResources,
    .sourceFolder = "effects/components/channel",
};

VYStatus ChannelComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kChannelTable, &ChannelGlobals::base>(params, storage);
}

// Answers from the same rows that dispatch uses, so the two cannot disagree about the listed
// selectors.
VYStatus ChannelCanDo(ChannelGlobals* g, SInt16 selector) {
    return EffectCanDo<kChannelTable>(g, selector);
}
