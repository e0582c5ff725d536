// The animation decompressor's selector table, registration and dispatch entry.
#include "codecs/image/animation/animation_decompressor.h"

#include "codecs/image/animation/animation_codec_info.h"
#include "codecs/image/common/still_tables.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kRLEDecompressorSelectors[] = {
    ROW(ComponentVersion, RLE_DVersion),
    CANDO,
    ROW(ComponentClose, RLE_DClose),
    ROW(ComponentOpen, RLE_DOpen),
    ROW(ImageCodecGetCodecInfo, RLE_DGetCodecInfo),
    ROW(ImageCodecBusy, RLE_DBusy),
    ROW(ImageCodecGetCompressedImageSize, RLE_DGetCompressedImageSize),
    ROW(ImageCodecGetSimilarity, RLE_DGetSimilarity),
    ROW(ImageCodecTrimImage, RLE_DTrimImage),
    ROW(ImageCodecHitTestData, RLE_DHitTestData),
    ROW(ImageCodecHitTestDataWithFlags, RLE_DHitTestDataWithFlags),
    ROW(ImageCodecPreflight, RLE_DPreflight),
    ROW(ImageCodecInitialize, RLE_DInitialize),
    ROW(ImageCodecBeginBand, RLE_DBeginBand),
    ROW(ImageCodecDrawBand, RLE_DDrawBand),
    ROW(ImageCodecEndBand, RLE_DEndBand),
    ROW(ImageCodecQueueStarting, RLE_DQueueStarting),
    ROW(ImageCodecQueueStopping, RLE_DQueueStopping),
};
// clang-format on

// Target, PreDecompress, BandDecompress, the flushes, TriggerExtraDecompress and 0x207-0x20E go to the
// base, as does every selector outside the table; its other slots answer the bad-selector status.
constexpr auto kRLEDecompressorRows =
    StillCodecRows(kRLEDecompressorSelectors, StillPattern::kBaseDelegating);
// A constant expression is required here because DispatchFromTable takes the table as a template
// argument. It is built from the rows above at compile time, so no set-up has to run before the
// first dispatch.
constexpr SelectorTable kRLEDecompressorTable{kRLEDecompressorRows.Rows(), kStillImageCodecNegativeCount,
                                              kStillImageCodecRanges};

// Both entries refer to the same codec info bytes, one under the public resource ID and one under
// the codec's own, so a change to kRLECodecInfo shows under both. Only the first sets the trailing
// flag.
constexpr ComponentResourceSpec kRLEDecompressorResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kRLECodecInfo.data(), kRLECodecInfo.size(), true},
    {kCodecInfoResourceType, kRLECodecInfoID, kRLECodecInfo.data(), kRLECodecInfo.size()},
};

}  // namespace

// constinit rejects an initialiser that would need run-time code, so the record is complete before
// dynamic initialisation starts. The header's extern declaration gives this const object external
// linkage; without it the name would be local to this translation unit.
constinit const ComponentRegistration kRLEDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kRLECodecType, kVistrelManufacturer, 0, 0},
    .entry = RLE_DComponentDispatch,
    .name = "Animation",
    .info = "Decompresses animation ('rle ') frames",
    .version = kRLECodecVersion,
    .resources = kRLEDecompressorResources,
    .sourceFolder = "codecs/image/animation",
};

VYStatus RLE_DComponentDispatch(ComponentParameters* params, void* storage) {
    // The member pointer tells the dispatcher which field of RLEGlobals holds the base codec,
    // which the delegated selectors need.
    return DispatchFromTable<kRLEDecompressorTable, &RLEGlobals::base>(params, storage);
}
