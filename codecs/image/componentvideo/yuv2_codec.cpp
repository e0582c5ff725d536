// The component video codec's selector table, codec information, registration rows and dispatch entry.
#include "codecs/image/componentvideo/yuv2_codec.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/componentvideo/yuv2_format.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

using namespace yuv2;

namespace {

// Routes each selector call for the component video codec through one table built at compile time.
// The dispatch entry hands the call to DispatchFromTable with that table, and YUVU_CDCanDo looks
// in the same table, so what the codec runs and what it claims to run stay in step. Both
// registration rows share the entry point, the information record and the resources, and differ in
// component type and description text. The member pointer to base tells the dispatcher where an
// instance keeps the component that takes the calls this one does not answer.
consteval SelectorEntry Bad(SInt16 selector) {
    return SelectorEntry(selector, kSelectorRefuse);
}
// A row of this kind is not a routine, so YUVU_CDCanDo goes on to ask the base about it.
consteval SelectorEntry ToBase(SInt16 selector) {
    return SelectorEntry(selector, kSelectorUnimplemented);
}

// Slots without a row: -5 and -8 to -15 and the codec calls up to 0x42 answer the bad-selector status;
// the target call, the decompression calls the base answers, the band callbacks from 0x207 on and every
// selector outside the ranges go to the base.
// clang-format off
constexpr SelectorEntry kComponentVideoSelectors[] = {
    Bad(-15), Bad(-14), Bad(-13), Bad(-12), Bad(-11), Bad(-10), Bad(-9), Bad(-8),
    ROW(ComponentUnregister, YUVU_CDUnregister),
    ToBase(-6),
    Bad(-5),
    ROW(ComponentVersion, YUVU_CDVersion),
    ROW(ComponentCanDo, YUVU_CDCanDo),
    ROW(ComponentClose, YUVU_CDClose),
    ROW(ComponentOpen, YUVU_CDOpen),
    ROW(ImageCodecGetCodecInfo, YUVU_CDGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, YUVU_CDGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, YUVU_CDGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, YUVU_CDPreCompress),
    ROW(ImageCodecBandCompress, YUVU_CDBandCompress),
    ToBase(0x5),
    ToBase(0x6),
    ROW(ImageCodecBusy, YUVU_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, YUVU_CDGetCompressedImageSize),
    ToBase(0xE),
    ROW(ImageCodecDisposeMemory, YUVU_CDDisposeMemory),
    ROW(ImageCodecNewImageBufferMemory, YUVU_CDNewImageBufferMemory),
    ROW(ImageCodecExtractAndCombineFields, YUVU_CDExtractAndCombineFields),
    ToBase(0x19),
    ROW(ImageCodecRequestGammaLevel, YUVU_CDRequestGammaLevel),
    ROW(ImageCodecGetSourceDataGammaLevel, YUVU_CDGetSourceDataGammaLevel),
    ToBase(0x34),
    ToBase(0x35),
    ROW(ImageCodecPreflight, YUVU_CDPreflight),
    ROW(ImageCodecInitialize, YUVU_CDInitialize),
    ROW(ImageCodecBeginBand, YUVU_CDBeginBand),
    ROW(ImageCodecDrawBand, YUVU_CDDrawBand),
    ROW(ImageCodecEndBand, YUVU_CDEndBand),
    ROW(ImageCodecQueueStarting, YUVU_CDQueueStarting),
    ROW(ImageCodecQueueStopping, YUVU_CDQueueStopping),
};
// clang-format on

constexpr SelectorRange kComponentVideoRanges[] = {{0x43, kSelectorRefuse}, {0}, {0x7}};
// A template argument of the dispatcher as well as the object CanDo searches, so it has to stay a
// constant expression.
constexpr SelectorTable kComponentVideoTable{kComponentVideoSelectors, 15, kComponentVideoRanges};

// Version 3 and revision 0x1C are the two halves of kComponentVideoVersion; change them together.
constexpr auto kComponentVideoInfo = StillCodecInfoRecord({
    .name = "Component Video",
    .version = 3,
    .revision = 0x1C,
    .decompressFlags = kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = kStillCodecDoes16 | kStillCodecDoes32,
    .formatFlags = kStillCodecDoes16 | kStillCodecDoes32,
});
// One record is published under two IDs, the public one and this component's own.
constexpr ComponentResourceSpec kComponentVideoResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kComponentVideoInfo.data(), kComponentVideoInfo.size(),
     true},
    {kCodecInfoResourceType, kComponentVideoInfoID, kComponentVideoInfo.data(), kComponentVideoInfo.size()},
};

// Being constexpr, it lets the registrations below be built at compile time; the info text must
// therefore be a constant too.
constexpr ComponentRegistration Row(OSType type, const char* info) {
    return ComponentRegistration{
        .description = {type, kComponentVideoCodecType, kVistrelManufacturer, 0, 0},
        .entry = YUVU_CDComponentDispatch,
        .name = "Component Video",
        .info = info,
        .version = kComponentVideoVersion,
        .resources = kComponentVideoResources,
        .sourceFolder = "codecs/image/componentvideo",
    };
}

}  // namespace

// constinit rules out start-up code, so the rows can be read even while other static objects are
// still being built.
constinit const ComponentRegistration kComponentVideoRegistrations[2] = {
    Row(kImageDecompressorComponentType, "Draws component video ('yuv2') 4:2:2 frames"),
    Row(kImageCompressorComponentType, "Writes frames as component video ('yuv2') 4:2:2"),
};

VYStatus YUVU_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kComponentVideoTable, &YUVU_CDGlobals::base>(params, storage);
}

namespace yuv2 {

// Answers 1 or 0, not an error status. The codec's own routines are checked first, and the base is
// asked last.
VYStatus YUVU_CDCanDo(YUVU_CDGlobals* g, SInt16 selector) {
    const SelectorTable::Lookup found = kComponentVideoTable.Find(selector);
    // A row alone proves nothing, as the table also holds refusals and rows meant for the base;
    // the kind decides.
    if (found.inTable && found.routine.kind == SelectorKind::kRoutine) return 1;
    if (selector == kComponentCanDoSelect) return 1;
    // With no instance or no base there is nobody left to ask, so the answer is no.
    if (g == nullptr || g->base == nullptr) return 0;
    return CallComponentCanDo(g->base, selector);
}

}  // namespace yuv2
