// The Sorenson Video 3 (SVQ3) compressor's selector table, registration and dispatch entry.
#include "codecs/image/sorenson/sv3_compressor.h"

#include "codecs/image/sorenson/sorenson_codec_info.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kSMCSelectors[] = {
    ROW(ComponentVersion, SMC_Version),
    CANDO,
    ROW(ComponentClose, SMC_Close),
    ROW(ComponentOpen, SMC_Open),
    ROW(ImageCodecGetCodecInfo, SMC_GetCodecInfo),
    ROW(ImageCodecGetCompressionTime, SMC_GetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, SMC_GetMaxCompressionSize),
    ROW(ImageCodecPreCompress, SMC_PreCompress),
    ROW(ImageCodecBandCompress, SMC_BandCompress),
    ROW(ImageCodecBusy, SMC_Busy),
    ROW(ImageCodecRequestSettings, SMC_RequestSettings),
    ROW(ImageCodecGetSettings, SMC_GetSettings),
    ROW(ImageCodecSetSettings, SMC_SetSettings),
};
// clang-format on

constexpr SelectorRange kSMCRanges[] = {{0x0E, kSelectorRefuse}};
// The 4 covers the negative selectors for version, can-do, close and open; the one range covers
// 0x00 to 0x0D. A slot in that range without a row takes the range's kSelectorRefuse, so a new
// routine needs its row here, and a larger count if its selector is 0x0E or above.
constexpr SelectorTable kSMCTable{kSMCSelectors, 4, kSMCRanges};

// Both entries point at the same bytes, so the codec info found under the public ID and under the
// component's own ID cannot drift apart.
constexpr ComponentResourceSpec kSMCResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kSVQ3CompressorInfo.data(), kSVQ3CompressorInfo.size(),
     true},
    {kCodecInfoResourceType, kSMCCodecInfoID, kSVQ3CompressorInfo.data(), kSVQ3CompressorInfo.size()},
};

}  // namespace

constinit const ComponentRegistration kSMCRegistration{
    .description = {kImageCompressorComponentType, kSVQ3CodecType, kVistrelManufacturer, 0, 0},
    .entry = SMC_ComponentDispatch,
    .name = "Sorenson Video 3",
    .info = "Compresses Sorenson Video 3 ('SVQ3') frames",
    .version = kSMCVersion,
    .resources = kSMCResources,
    .sourceFolder = "codecs/image/sorenson",
};

// Unlike the decompressor's dispatcher, this one names no base member, so there is no base
// component for a call to go to.
VYStatus SMC_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSMCTable>(params, storage);
}
