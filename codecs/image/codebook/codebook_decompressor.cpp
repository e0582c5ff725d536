// The codebook video decompressor's selector table, registration and dispatch entry.
#include "codecs/image/codebook/codebook_decompressor.h"

#include "codecs/image/codebook/codebook_codec_info.h"
#include "codecs/image/codebook/codebook_format.h"
#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kVQDecompressorSelectors[] = {
    ROW(ComponentVersion, VQ_DVersion),
    CANDO,
    ROW(ComponentClose, VQ_DClose),
    ROW(ComponentOpen, VQ_DOpen),
    ROW(ImageCodecGetCodecInfo, VQ_DGetCodecInfo),
    ROW(ImageCodecBusy, VQ_DBusy),
    ROW(ImageCodecGetCompressedImageSize, VQ_DGetCompressedImageSize),
    ROW(ImageCodecPreflight, VQ_DPreflight),
    ROW(ImageCodecInitialize, VQ_DInitialize),
    ROW(ImageCodecBeginBand, VQ_DBeginBand),
    ROW(ImageCodecDrawBand, VQ_DDrawBand),
    ROW(ImageCodecEndBand, VQ_DEndBand),
    ROW(ImageCodecQueueStarting, VQ_DQueueStarting),
    ROW(ImageCodecQueueStopping, VQ_DQueueStopping),
};
// clang-format on

// Target, PreDecompress, BandDecompress, the flushes, TriggerExtraDecompress and 0x207-0x20E go to the
// base; the other slots of the table that are not listed answer the bad-selector status.
constexpr auto kVQDecompressorRows = StillCodecRows(kVQDecompressorSelectors, StillPattern::kBaseDelegating);
// Wholly constant, because VQ_DComponentDispatch takes this table as a template argument. A row
// that needed a value known only at run time would stop the build there.
constexpr SelectorTable kVQDecompressorTable{kVQDecompressorRows.Rows(), kStillImageCodecNegativeCount,
                                             kStillImageCodecRanges};

// The same codec info bytes are listed twice, once under the public resource ID and once under the
// codec's own. Only the first row sets the trailing flag.
constexpr ComponentResourceSpec kVQDecompressorResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kVQCodecInfo.data(), kVQCodecInfo.size(), true},
    {kCodecInfoResourceType, kVQCodecInfoID, kVQCodecInfo.data(), kVQCodecInfo.size()},
};

}  // namespace

// constinit makes the build fail if this would need code to run at start-up, so other files can
// read the registration during their own static initialisation. The extern declaration in the
// header gives the const object external linkage.
constinit const ComponentRegistration kVQDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kVQCodecType, kVistrelManufacturer, 0, 0},
    .entry = VQ_DComponentDispatch,
    .name = "Codebook",
    .info = "Decompresses codebook video ('cvid') frames",
    .version = kVQCodecVersion,
    .resources = kVQDecompressorResources,
    .sourceFolder = "codecs/image/codebook",
};

// The second template argument names the field of VQGlobals that holds the base instance, which is
// where the rows that delegate find their target. A new selector needs a row in the table above,
// not a change here.
VYStatus VQ_DComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kVQDecompressorTable, &VQGlobals::base>(params, storage);
}
