// The BMP decompressor ('imdc'/'WRLE'): its selector table, codec information, registration and dispatch
// entry. The routines are in bmp_decompress_routines.cpp and bmp_read.cpp.
#include "codecs/image/bmp/bmp_decompressor.h"

#include "codecs/image/bmp/bmp_decompress_routines.h"
#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kBMPDecompressorSelectors[] = {
    ROW(ComponentVersion, BMP_CDVersion),
    CANDO,
    ROW(ComponentClose, BMP_CDClose),
    ROW(ComponentOpen, BMP_CDOpen),
    ROW(ImageCodecGetCodecInfo, BMP_CDGetCodecInfo),
    ROW(ImageCodecPreDecompress, BMP_CDPreDecompress),
    ROW(ImageCodecBandDecompress, BMP_CDBandDecompress),
    ROW(ImageCodecBusy, BMP_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, BMP_CDGetCompressedImageSize),
    ROW(ImageCodecGetSimilarity, BMP_CDGetSimilarity),
    ROW(ImageCodecTrimImage, BMP_CDTrimImage),
    ROW(ImageCodecIsImageDescriptionEquivalent, BMP_CDIsImageDescriptionEquivalent),
};
// clang-format on

constexpr auto kBMPDecompressorRows = StillCodecRows(kBMPDecompressorSelectors, StillPattern::kSelfContained);
// The table is a template argument of the dispatcher below, so it and the rows it refers to have
// to be compile-time constants with static storage.
constexpr SelectorTable kBMPDecompressorTable{kBMPDecompressorRows.Rows(), kStillImageCodecNegativeCount,
                                              kStillImageCodecRanges};

// Version 2 and revision 0x1A are the two halves of kBMPCodecVersion, 0x0002001A, so all three
// change together. No 24-bit flag is listed: 24-bit images are drawn into 32-bit pixels.
// compressFlags is 0 because this component has no compressing routines.
constexpr auto kBMPCodecInfo = StillCodecInfoRecord({
    .name = "BMP",
    .version = 2,
    .revision = 0x1A,
    .decompressFlags =
        kStillCodecDoes1 | kStillCodecDoes4 | kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags =
        kStillCodecDoes1 | kStillCodecDoes4 | kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
});
// GetCodecInfo looks the record up by this same ID, so the two have to match.
constexpr ComponentResourceSpec kBMPDecompressorResources[] = {
    {kCodecInfoResourceType, kBMPDecompressorInfoID, kBMPCodecInfo.data(), kBMPCodecInfo.size(), true},
};

}  // namespace

// constinit guarantees initialization at compile time, so code that runs during static
// initialization elsewhere can already read the registration.
constinit const ComponentRegistration kBMPDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kBMPCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = BMP_CDComponentDispatch,
    .name = "BMP",
    .info = "Draws the pixels of Windows bitmaps",
    .version = kBMPCodecVersion,
    .resources = kBMPDecompressorResources,
    .sourceFolder = "codecs/image/bmp",
};

// The single entry point for every selector; the table decides which routine runs and the routines
// keep their state in the instance record.
VYStatus BMP_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kBMPDecompressorTable>(params, storage);
}
