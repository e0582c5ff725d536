// The Photo CD decompressor ('imdc'/'pcd '): its selector table, codec information, registration and
// dispatch entry. The routines are in photocd_decompress_routines.cpp.
#include "codecs/image/photocd/photocd_decompressor.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/photocd/photocd_decompress_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kPhotoCDSelectors[] = {
    ROW(ComponentUnregister, PhotoCD_CDUnregister),
    ROW(ComponentVersion, PhotoCD_CDVersion),
    CANDO,
    ROW(ComponentClose, PhotoCD_CDClose),
    ROW(ComponentOpen, PhotoCD_CDOpen),
    ROW(ImageCodecGetCodecInfo, PhotoCD_CDGetCodecInfo),
    ROW(ImageCodecPreDecompress, PhotoCD_CDPreDecompress),
    ROW(ImageCodecBandDecompress, PhotoCD_CDBandDecompress),
    ROW(ImageCodecBusy, PhotoCD_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, PhotoCD_CDGetCompressedImageSize),
    ROW(ImageCodecGetSimilarity, PhotoCD_CDGetSimilarity),
    ROW(ImageCodecTrimImage, PhotoCD_CDTrimImage),
};
// clang-format on

constexpr auto kPhotoCDRows = StillCodecRows(kPhotoCDSelectors, StillPattern::kSelfContained);
// Joins the rows built above with the negative-selector count and ranges shared by the still-image
// codecs. It has to stay constexpr at namespace scope, because the dispatch entry below takes it
// as a template argument.
constexpr SelectorTable kPhotoCDTable{kPhotoCDRows.Rows(), kStillImageCodecNegativeCount,
                                      kStillImageCodecRanges};

// Version 2 and revision 0x1E are the two halves of kPhotoCDCodecVersion (0x0002001E) in the
// header, so a change to one needs the same change to the other. The zero compressFlags go with a
// selector table that has no compression rows.
constexpr auto kPhotoCDCodecInfo = StillCodecInfoRecord({
    .name = "Photo CD",
    .version = 2,
    .revision = 0x1E,
    .decompressFlags = kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes32,
});
// The entry holds a pointer into kPhotoCDCodecInfo and its length, not a copy, so that record must
// keep static storage for as long as the registration can be used.
constexpr ComponentResourceSpec kPhotoCDResources[] = {
    {kCodecInfoResourceType, kPhotoCDInfoID, kPhotoCDCodecInfo.data(), kPhotoCDCodecInfo.size(), true},
};

}  // namespace

// constinit makes the compiler reject any initializer that needs code at startup, so other static
// initializers can read this record in any order. The extern declaration in the header gives the
// const object external linkage.
constinit const ComponentRegistration kPhotoCDDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kPhotoCDCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = PhotoCD_CDComponentDispatch,
    .name = "Photo CD",
    .info = "Draws Kodak Photo CD image packs",
    .version = kPhotoCDCodecVersion,
    .resources = kPhotoCDResources,
    .sourceFolder = "codecs/image/photocd",
};

// Holds no logic of its own: a routine becomes reachable by adding its row to kPhotoCDSelectors.
VYStatus PhotoCD_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPhotoCDTable>(params, storage);
}
