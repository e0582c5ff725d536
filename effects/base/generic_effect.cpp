// The base effect component's selector table, codec information, registration and dispatch entry.
#include "effects/base/generic_effect.h"

#include <array>
#include <iterator>

#include "effects/base/generic_effect_routines.h"
#include "effects/dialog/parameter_dialog_resources.h"
#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// A table entry without a routine that carries the refuse mark. It differs from a slot with no
// row, because the selector is turned down here instead of going on to the image codec base.
consteval SelectorEntry Bad(SInt16 selector) {
    return SelectorEntry(selector, kSelectorRefuse);
}
// An entry marked unimplemented, for a selector inside the listed ranges that the image codec base
// answers. Writing it out shows that the gap in the routines is meant.
consteval SelectorEntry ToBase(SInt16 selector) {
    return SelectorEntry(selector, kSelectorUnimplemented);
}

// Slots without a row go to the image codec base: -9, -10, PreDecompress and BandDecompress, the private
// range 0x100-0x1FF, the band calls from 0x207 and every selector outside the ranges.
// clang-format off
constexpr SelectorEntry kGenericEffectSelectors[] = {
    ROW(ComponentGetComponentPropertyInfo, GEGetPropertyInfo),
    ToBase(-10), ToBase(-9),
    Bad(-8), Bad(-7),
    ROW(ComponentTarget, GETarget),
    Bad(-5),
    ROW(ComponentVersion, GEVersion),
    ROW(ComponentCanDo, GECanDo),
    ROW(ComponentClose, GEClose),
    ROW(ComponentOpen, GEOpen),
    ROW(ImageCodecGetCodecInfo, GEGetCodecInfo),
    Bad(0x01), Bad(0x02), Bad(0x03), Bad(0x04),
    ToBase(0x05), ToBase(0x06),
    ROW(ImageCodecBusy, GEBusy),
    ROW(ImageCodecGetCompressedImageSize, GEGetCompressedImageSize),
    Bad(0x09), Bad(0x0A), Bad(0x0B), Bad(0x0C), Bad(0x0D), Bad(0x0E), Bad(0x0F), Bad(0x10), Bad(0x11),
    Bad(0x12), Bad(0x13), Bad(0x14), Bad(0x15), Bad(0x16),
    ROW(ImageCodecSetTimeBase, GESetTimeBase),
    ROW(ImageCodecSourceChanged, GESourceChanged),
    Bad(0x19), Bad(0x1A),
    ROW(ImageCodecGetParameterListHandle, GEGetParameterListHandle),
    ROW(ImageCodecGetParameterList, GEGetParameterList),
    ROW(ImageCodecCreateStandardParameterDialog, GECreateDialog),
    ROW(ImageCodecIsStandardParameterDialogEvent, GEIsDialogEvent),
    ROW(ImageCodecDismissStandardParameterDialog, GEDismissDialog),
    ROW(ImageCodecStandardParameterDialogDoAction, GEDialogDoAction),
    Bad(0x21), Bad(0x22), Bad(0x23),
    ROW(ImageCodecValidateParameters, GEValidateParameters),
    ROW(ImageCodecPreflight, GEPreflight),
    ROW(ImageCodecInitialize, GEInitialize),
    ROW(ImageCodecBeginBand, GEBeginBand),
    ROW(ImageCodecDrawBand, GEDrawBand),
    ROW(ImageCodecEndBand, GEEndBand),
    ROW(ImageCodecQueueStarting, GEQueueStarting),
    ROW(ImageCodecQueueStopping, GEQueueStopping),
    Bad(0x300),
    ROW(ImageCodecEffectBegin, GEEffectBegin),
    ROW(ImageCodecEffectRenderFrame, GEEffectRenderFrame),
    ROW(ImageCodecEffectConvertEffectSourceToFormat, GEConvertSource),
    Bad(0x304), Bad(0x305),
};
// clang-format on

constexpr SelectorRange kGenericEffectRanges[] = {{0x25}, {0}, {0x7}, {0x6}};
// Dispatch and the can-do answer are both instantiated from this one table, so a row changed above
// changes what is called and what is reported together.
constexpr SelectorTable kGenericEffectTable{kGenericEffectSelectors, 11, kGenericEffectRanges};

// Built at compile time and used twice: as the codec information resource below and as the bytes
// GEGetCodecInfo copies out. Both answers therefore agree after a change here.
constexpr EffectCodecInfoBytes kGenericEffectInfo("Generic Effect", 1, 1, FourCC("brnk"), 0x0040003F, 0x17BF, 255,
                                                  1);
// The base's own parameter description: its name and type, no sources, no parameters.
constexpr auto kGenericEffectParameters = [] {
    // The bytes are laid out during compilation. The count of 3 is written ahead of the three
    // atoms that follow, so adding or removing an atom means changing the count as well.
    ParameterResourceBytes<128> b;
    b.Count(3);
    b.Atom("name", 1, 0, 1).Text("str ", "Generic Effect");
    b.Atom("what", 1, 0, 1).Text("osty", "geff");
    b.Atom("srcs", 1, 0, 1).Text("long", "0");
    return b;
}();

// The entries hold pointers to the constants above, not copies. Those constants have static
// storage duration, so the pointers stay valid for the whole run.
constexpr ComponentResourceSpec kGenericEffectOwnResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kGenericEffectInfo.bytes, sizeof kGenericEffectInfo.bytes,
     true},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kGenericEffectParameters.data(),
     kGenericEffectParameters.size, true},
};
// The base's own, then the standard parameter dialog's.
constexpr auto kGenericEffectResources = [] {
    // Both lengths are taken from the lists themselves, so a resource added to either one is
    // picked up without a change here. The dialog's entries start at index own, directly after the
    // base's.
    constexpr size_t own = std::size(kGenericEffectOwnResources), dialog = std::size(paramdialog::kResources);
    std::array<ComponentResourceSpec, own + dialog> all{};
    for (size_t i = 0; i < own; ++i) all[i] = kGenericEffectOwnResources[i];
    for (size_t i = 0; i < dialog; ++i) all[own + i] = paramdialog::kResources[i];
    return all;
}();

}  // namespace

// constinit makes the compiler reject a registration that would need code at startup, so other
// static initializers can read it whatever order they run in.
constinit const ComponentRegistration kGenericEffectRegistration{
    .description = {kImageDecompressorComponentType, kBaseEffectSubType, kVistrelManufacturer, 0, 0},
    .entry = GenericEffectComponentDispatch,
    .name = "Generic Effect",
    .info = "The base of the video effects: source records, frame selection and the effect protocol",
    .version = kGenericEffectVersion,
    .resources = kGenericEffectResources,
    .stringLists = paramdialog::kStringLists,
    .sourceFolder = "effects/base",
};

// The member pointer tells the dispatcher where in the globals to find the image codec base, the
// instance that takes the selectors this table leaves unimplemented.
VYStatus GenericEffectComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kGenericEffectTable, &GenericEffectGlobals::base>(params, storage);
}

// The answer comes from the dispatch table and not from a second list, so a new selector needs a
// row there and nothing here.
VYStatus GECanDo(GE* g, SInt16 selector) {
    return EffectCanDo<kGenericEffectTable>(g, selector);
}

VYStatus GEGetCodecInfo(GE*, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    // The loop below is bounded by the destination's size while it reads the constant. This check
    // stops the build if the two sizes ever differ, which would otherwise read past the constant
    // or leave part of it out.
    static_assert(sizeof kGenericEffectInfo.bytes == sizeof info->bytes);
    for (size_t i = 0; i < sizeof info->bytes; ++i)
        info->bytes[i] = kGenericEffectInfo.bytes[i];
    return kErrNone;
}
