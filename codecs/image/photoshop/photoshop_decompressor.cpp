// The Photoshop decompressor ('imdc'/'8BPS'): its selector table, codec information, registration and
// dispatch entry. The routines are in photoshop_decompress_routines.cpp.
#include "codecs/image/photoshop/photoshop_decompressor.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/photoshop/photoshop_decompress_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kPhotoshopDecompressorSelectors[] = {
    ROW(ComponentVersion, PhotoShop_DVersion),
    CANDO,
    ROW(ComponentClose, PhotoShop_DClose),
    ROW(ComponentOpen, PhotoShop_DOpen),
    ROW(ImageCodecGetCodecInfo, PhotoShop_DGetCodecInfo),
    ROW(ImageCodecPreDecompress, PhotoShop_DPreDecompress),
    ROW(ImageCodecBandDecompress, PhotoShop_DBandDecompress),
    ROW(ImageCodecBusy, PhotoShop_DBusy),
    ROW(ImageCodecGetCompressedImageSize, PhotoShop_DGetCompressedImageSize),
    ROW(ImageCodecGetSimilarity, PhotoShop_DGetSimilarity),
    ROW(ImageCodecTrimImage, PhotoShop_DTrimImage),
};
// clang-format on

constexpr auto kPhotoshopDecompressorRows =
    StillCodecRows(kPhotoshopDecompressorSelectors, StillPattern::kSelfContained);
// Has to be a compile-time constant, because PhotoShop_DComponentDispatch passes it to
// DispatchFromTable as a template argument.
constexpr SelectorTable kPhotoshopDecompressorTable{kPhotoshopDecompressorRows.Rows(),
                                                    kStillImageCodecNegativeCount, kStillImageCodecRanges};

// The capability record that PhotoShop_DGetCodecInfo hands out. compressFlags is zero because this
// component only decompresses.
constexpr auto kPhotoshopDecompressorInfo = StillCodecInfoRecord({
    .name = "Photoshop",
    .version = 2,
    .revision = 0x17,
    .decompressFlags = kStillCodecDoes1 | kStillCodecDoes8 | kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes1 | kStillCodecDoes8 | kStillCodecDoes32,
});
// Ties the record to kPhotoshopCodecInfoID, the ID under which PhotoShop_DGetCodecInfo looks it
// up; the two must stay the same.
constexpr ComponentResourceSpec kPhotoshopDecompressorResources[] = {
    {kCodecInfoResourceType, kPhotoshopCodecInfoID, kPhotoshopDecompressorInfo.data(),
     kPhotoshopDecompressorInfo.size(), true},
};

}  // namespace

// constinit makes the compiler reject any initialiser that would need to run at start-up, so the
// registration is complete before dynamic initialisation begins. Its version is the constant that
// PhotoShop_DVersion returns, which keeps the two answers equal.
constinit const ComponentRegistration kPhotoshopDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kPhotoshopCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = PhotoShop_DComponentDispatch,
    .name = "Photoshop",
    .info = "Draws the image data of Photoshop documents",
    .version = kPhotoshopCodecVersion,
    .resources = kPhotoshopDecompressorResources,
    .sourceFolder = "codecs/image/photoshop",
};

// The single entry point for all calls to the component. The selector table picks the routine, so
// supporting a further call means adding a row there, not changing this function. The routines
// take the instance record as their first parameter; PhotoShop_DOpen ignores it, because it
// creates that record.
VYStatus PhotoShop_DComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPhotoshopDecompressorTable>(params, storage);
}
