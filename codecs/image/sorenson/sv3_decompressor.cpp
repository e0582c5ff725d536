// The Sorenson Video 3 (SVQ3) decompressor's selector table, registration and dispatch entry.
#include "codecs/image/sorenson/sv3_decompressor.h"

#include "codecs/image/sorenson/sorenson_codec_info.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kSV3DecoSelectors[] = {
    REFUSE(ComponentGetMPWorkFunction),
    REFUSE(ComponentUnregister),
    REFUSE(ComponentTarget),
    REFUSE(ComponentRegister),
    ROW(ComponentVersion, SV3Deco_Version),
    CANDO,
    ROW(ComponentClose, SV3Deco_Close),
    ROW(ComponentOpen, SV3Deco_Open),
    ROW(ImageCodecGetCodecInfo, SV3Deco_GetCodecInfo),
    REFUSE(ImageCodecGetCompressionTime),
    REFUSE(ImageCodecGetMaxCompressionSize),
    REFUSE(ImageCodecPreCompress),
    REFUSE(ImageCodecBandCompress),
    ROW(ImageCodecBusy, SV3Deco_Busy),
    ROW(ImageCodecGetCompressedImageSize, SV3Deco_GetCompressedImageSize),
    ROW(ImageCodecIsImageDescriptionEquivalent, SV3Deco_IsImageDescriptionEquivalent),
    SelectorEntry(0x100, kSelectorRefuse),
    ROW(ImageCodecPreflight, SV3Deco_Preflight),
    ROW(ImageCodecInitialize, SV3Deco_Initialize),
    ROW(ImageCodecBeginBand, SV3Deco_BeginBand),
    ROW(ImageCodecDrawBand, SV3Deco_DrawBand),
    ROW(ImageCodecEndBand, SV3Deco_EndBand),
    ROW(ImageCodecQueueStarting, SV3Deco_QueueStarting),
    ROW(ImageCodecQueueStopping, SV3Deco_QueueStopping),
};
// clang-format on

// -8..-1, 0x00-0x10, 0x100 and 0x200-0x206; every slot without a row, and every selector outside the
// table, goes to the base. 0x100 is refused.
constexpr SelectorRange kSV3DecoRanges[] = {{0x11}, {1}, {7}};
// The 8 is the number of negative selectors, and each range covers one block of 0x100: 0x11 slots
// from 0x00, 1 at 0x100, 7 from 0x200. A row at 0x207 would need the last range to grow to 8.
constexpr SelectorTable kSV3DecoTable{kSV3DecoSelectors, 8, kSV3DecoRanges};

// One set of bytes is listed under the public ID and the component's own, so both lookups give the
// same codec info.
constexpr ComponentResourceSpec kSV3DecoResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kSVQ3DecompressorInfo.data(),
     kSVQ3DecompressorInfo.size(), true},
    {kCodecInfoResourceType, kSV3DecoCodecInfoID, kSVQ3DecompressorInfo.data(), kSVQ3DecompressorInfo.size()},
};

}  // namespace

// The version is the constant SV3Deco_Version returns, so the registered value and a direct query
// agree. constinit has the record ready before any dynamic initialisation runs.
constinit const ComponentRegistration kSV3DecoRegistration{
    .description = {kImageDecompressorComponentType, kSVQ3CodecType, kVistrelManufacturer, 0, 0},
    .entry = SV3Deco_ComponentDispatch,
    .name = "Sorenson Video 3",
    .info = "Decompresses Sorenson Video 3 ('SVQ3') frames",
    .version = kSV3DecoVersion,
    .resources = kSV3DecoResources,
    .sourceFolder = "codecs/image/sorenson",
};

// The member pointer tells the dispatcher where to find the base instance for calls passed on.
// SV3Deco_Open fills that member and SV3Deco_Close clears it, so passing a call on depends on an
// Open that got that far.
VYStatus SV3Deco_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSV3DecoTable, &SV3DecoGlobals::base>(params, storage);
}
