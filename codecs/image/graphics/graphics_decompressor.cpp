// The graphics decompressor's selector table, registration and dispatch entry.
#include "codecs/image/graphics/graphics_decompressor.h"

#include "codecs/image/common/still_tables.h"
#include "codecs/image/graphics/graphics_codec_info.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kSMCDecompressorSelectors[] = {
    ROW(ComponentVersion, SMC_DVersion),
    CANDO,
    ROW(ComponentClose, SMC_DClose),
    ROW(ComponentOpen, SMC_DOpen),
    ROW(ImageCodecGetCodecInfo, SMC_DGetCodecInfo),
    ROW(ImageCodecBusy, SMC_DBusy),
    ROW(ImageCodecGetCompressedImageSize, SMC_DGetCompressedImageSize),
    ROW(ImageCodecPreflight, SMC_DPreflight),
    ROW(ImageCodecInitialize, SMC_DInitialize),
    ROW(ImageCodecBeginBand, SMC_DBeginBand),
    ROW(ImageCodecDrawBand, SMC_DDrawBand),
    ROW(ImageCodecEndBand, SMC_DEndBand),
    ROW(ImageCodecQueueStarting, SMC_DQueueStarting),
    ROW(ImageCodecQueueStopping, SMC_DQueueStopping),
};
// clang-format on

// Target, PreDecompress, BandDecompress, the flushes, TriggerExtraDecompress and 0x207-0x20E go to the
// base; the other slots of the table that are not listed answer the bad-selector status.
constexpr auto kSMCDecompressorRows = StillCodecRows(kSMCDecompressorSelectors, StillPattern::kBaseDelegating);
// The table is a compile-time constant because SMC_DComponentDispatch passes it to
// DispatchFromTable as a template argument, so a change to the rows above takes effect only
// through a rebuild of this object.
constexpr SelectorTable kSMCDecompressorTable{kSMCDecompressorRows.Rows(), kStillImageCodecNegativeCount,
                                              kStillImageCodecRanges};

// Both rows carry the same kSMCCodecInfo bytes, one under the public resource ID and one under the
// codec's own ID, -19133, so a lookup by either finds the same data. Only the first row sets the
// trailing flag.
constexpr ComponentResourceSpec kSMCDecompressorResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kSMCCodecInfo.data(), kSMCCodecInfo.size(), true},
    {kCodecInfoResourceType, kSMCCodecInfoID, kSMCCodecInfo.data(), kSMCCodecInfo.size()},
};

}  // namespace

// With constinit the record is filled in before any run-time initializer runs, so static
// constructors elsewhere may read it. The header's extern declaration gives this const object
// external linkage.
constinit const ComponentRegistration kSMCDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kSMCCodecType, kVistrelManufacturer, 0, 0},
    .entry = SMC_DComponentDispatch,
    .name = "Graphics",
    .info = "Decompresses graphics ('smc ') frames",
    .version = kSMCCodecVersion,
    .resources = kSMCDecompressorResources,
    .sourceFolder = "codecs/image/graphics",
};

// Every call to the component enters here, and the selector in params picks the routine.
VYStatus SMC_DComponentDispatch(ComponentParameters* params, void* storage) {
    // The member pointer tells the dispatcher where an SMCGlobals keeps its base instance, the
    // target of the delegated selectors.
    return DispatchFromTable<kSMCDecompressorTable, &SMCGlobals::base>(params, storage);
}
