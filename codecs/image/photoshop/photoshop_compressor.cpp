// The Photoshop compressor ('imco'/'8BPS'): its selector table, codec information, registration and
// dispatch entry. The routines are in photoshop_compress_routines.cpp.
#include "codecs/image/photoshop/photoshop_compressor.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/photoshop/photoshop_compress_routines.h"
#include "codecs/image/photoshop/photoshop_decompressor.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kPhotoshopCompressorSelectors[] = {
    ROW(ComponentVersion, PhotoShop_CVersion),
    CANDO,
    ROW(ComponentClose, PhotoShop_CClose),
    ROW(ComponentOpen, PhotoShop_COpen),
    ROW(ImageCodecGetCodecInfo, PhotoShop_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, PhotoShop_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, PhotoShop_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, PhotoShop_CPreCompress),
    ROW(ImageCodecBandCompress, PhotoShop_CBandCompress),
    ROW(ImageCodecBusy, PhotoShop_CBusy),
};
// clang-format on

constexpr auto kPhotoshopCompressorRows =
    StillCodecRows(kPhotoshopCompressorSelectors, StillPattern::kSelfContained);
// Must stay constexpr, because the dispatch entry below takes the table as a template argument.
constexpr SelectorTable kPhotoshopCompressorTable{kPhotoshopCompressorRows.Rows(),
                                                  kStillImageCodecNegativeCount, kStillImageCodecRanges};

// The 8 and 32 flags match the two source pixel sizes BandCompress takes. The decompress flags are
// zero, as this component only compresses.
constexpr auto kPhotoshopCompressorInfo = StillCodecInfoRecord({
    .name = "Photoshop",
    .version = 2,
    .revision = 0x17,
    .decompressFlags = 0,
    .compressFlags = kStillCodecDoes8 | kStillCodecDoes32,
    .formatFlags = kStillCodecDoes8 | kStillCodecDoes32,
});
// Filed under the same ID that PhotoShop_CGetCodecInfo passes to StillGetCodecInfo; changing one
// without the other would break that lookup.
constexpr ComponentResourceSpec kPhotoshopCompressorResources[] = {
    {kCodecInfoResourceType, kPhotoshopCodecInfoID, kPhotoshopCompressorInfo.data(),
     kPhotoshopCompressorInfo.size(), true},
};

}  // namespace

// Being constinit, the record is complete before any dynamic initialization runs, so its readers
// don't depend on start-up order. Its version is the constant PhotoShop_CVersion returns, which
// keeps the registered and the reported version equal.
constinit const ComponentRegistration kPhotoshopCompressorRegistration{
    .description = {kImageCompressorComponentType, kPhotoshopCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = PhotoShop_CComponentDispatch,
    .name = "Photoshop",
    .info = "Writes the image data of Photoshop documents",
    .version = kPhotoshopCodecVersion,
    .resources = kPhotoshopCompressorResources,
    .sourceFolder = "codecs/image/photoshop",
};

// The one entry point for the component: a routine becomes callable by having a row in the
// selector table, not just by being declared in the header.
VYStatus PhotoShop_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPhotoshopCompressorTable>(params, storage);
}
