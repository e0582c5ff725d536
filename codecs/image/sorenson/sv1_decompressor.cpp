// The Sorenson Video (SVQ1) decompressor's selector table, registration and dispatch entry.
#include "codecs/image/sorenson/sv1_decompressor.h"

#include "codecs/image/sorenson/sorenson_codec_info.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kSV2DecoSelectors[] = {
    REFUSE(ComponentGetMPWorkFunction),
    REFUSE(ComponentUnregister),
    REFUSE(ComponentTarget),
    REFUSE(ComponentRegister),
    ROW(ComponentVersion, SV2Deco_Version),
    CANDO,
    ROW(ComponentClose, SV2Deco_Close),
    ROW(ComponentOpen, SV2Deco_Open),
    ROW(ImageCodecGetCodecInfo, SV2Deco_GetCodecInfo),
    REFUSE(ImageCodecGetCompressionTime),
    REFUSE(ImageCodecGetMaxCompressionSize),
    REFUSE(ImageCodecPreCompress),
    REFUSE(ImageCodecBandCompress),
    ROW(ImageCodecBusy, SV2Deco_Busy),
    ROW(ImageCodecGetCompressedImageSize, SV2Deco_GetCompressedImageSize),
    ROW(ImageCodecIsImageDescriptionEquivalent, SV2Deco_IsImageDescriptionEquivalent),
    SelectorEntry(0x100, kSelectorRefuse),
    ROW(ImageCodecPreflight, SV2Deco_Preflight),
    ROW(ImageCodecInitialize, SV2Deco_Initialize),
    ROW(ImageCodecBeginBand, SV2Deco_BeginBand),
    ROW(ImageCodecDrawBand, SV2Deco_DrawBand),
    ROW(ImageCodecEndBand, SV2Deco_EndBand),
    ROW(ImageCodecQueueStarting, SV2Deco_QueueStarting),
    ROW(ImageCodecQueueStopping, SV2Deco_QueueStopping),
};
// clang-format on

// -8..-1, 0x00-0x10, 0x100 and 0x200-0x206; every slot without a row, and every selector outside the
// table, goes to the base. 0x100 is refused.
constexpr SelectorRange kSV2DecoRanges[] = {{0x11}, {1}, {7}};
// The 8 counts the negative selectors, -8 to -1. The ranges then cover 17, 1 and 7 slots from 0,
// 0x100 and 0x200, so a row added outside them needs its range widened too.
constexpr SelectorTable kSV2DecoTable{kSV2DecoSelectors, 8, kSV2DecoRanges};

// The same bytes are listed under two IDs. Open loads the one under kSV2DecoCodecInfoID, so that
// entry must stay for instances to open.
constexpr ComponentResourceSpec kSV2DecoResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kSVQ1DecompressorInfo.data(),
     kSVQ1DecompressorInfo.size(), true},
    {kCodecInfoResourceType, kSV2DecoCodecInfoID, kSVQ1DecompressorInfo.data(), kSVQ1DecompressorInfo.size()},
};

}  // namespace

// constinit makes the compiler reject an initialiser that would have to run at start-up, so the
// record is complete before any dynamic initialisation reads it. Its version is the constant that
// SV2Deco_Version returns.
constinit const ComponentRegistration kSV2DecoRegistration{
    .description = {kImageDecompressorComponentType, kSVQ1CodecType, kVistrelManufacturer, 0, 0},
    .entry = SV2Deco_ComponentDispatch,
    .name = "Sorenson Video",
    .info = "Decompresses Sorenson Video ('SVQ1') frames",
    .version = kSV2DecoVersion,
    .resources = kSV2DecoResources,
    .sourceFolder = "codecs/image/sorenson",
};

// The member pointer tells the dispatcher where an instance keeps its base, to which selectors
// without a row are passed. That field is filled by SV2Deco_Open and cleared by SV2Deco_Close.
VYStatus SV2Deco_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSV2DecoTable, &SV2DecoGlobals::base>(params, storage);
}
