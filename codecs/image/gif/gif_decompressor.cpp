// The GIF decompressor ('imdc'/'gif '): its selector table, codec information, registration and dispatch
// entry. The routines are in gif_decompress_routines.cpp and gif_lzw.cpp.
#include "codecs/image/gif/gif_decompressor.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/gif/gif_decompress_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kGIFDecompressorSelectors[] = {
    ROW(ComponentVersion, GIF_CDVersion),
    CANDO,
    ROW(ComponentClose, GIF_CDClose),
    ROW(ComponentOpen, GIF_CDOpen),
    ROW(ImageCodecGetCodecInfo, GIF_CDGetCodecInfo),
    ROW(ImageCodecPreDecompress, GIF_CDPreDecompress),
    ROW(ImageCodecBandDecompress, GIF_CDBandDecompress),
    ROW(ImageCodecBusy, GIF_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, GIF_CDGetCompressedImageSize),
    ROW(ImageCodecGetSimilarity, GIF_CDGetSimilarity),
    ROW(ImageCodecTrimImage, GIF_CDTrimImage),
};
// clang-format on

constexpr auto kGIFDecompressorRows = StillCodecRows(kGIFDecompressorSelectors, StillPattern::kSelfContained);
// DispatchFromTable takes this table as a template argument, so it must remain a compile-time
// constant.
constexpr SelectorTable kGIFDecompressorTable{kGIFDecompressorRows.Rows(), kStillImageCodecNegativeCount,
                                              kStillImageCodecRanges};

// Version 2 and revision 0x19 are the two halves of kGIFCodecVersion, 0x00020019, so they change
// together. The format is 8-bit only because GIF pixels are colour indices, while the destination
// may have any of three depths. No compress flags are set, as the selector table has no
// compression rows.
constexpr auto kGIFCodecInfo = StillCodecInfoRecord({
    .name = "GIF",
    .version = 2,
    .revision = 0x19,
    .decompressFlags = kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes8,
});
// The entry points into kGIFCodecInfo, so that record has to keep static storage.
constexpr ComponentResourceSpec kGIFDecompressorResources[] = {
    {kCodecInfoResourceType, kGIFDecompressorInfoID, kGIFCodecInfo.data(), kGIFCodecInfo.size(), true},
};

}  // namespace

// With constinit the build fails if a field needs code at start-up, so the registration is
// complete before dynamic initialisers run. The header's extern declaration gives this const
// object external linkage.
constinit const ComponentRegistration kGIFDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kGIFCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = GIF_CDComponentDispatch,
    .name = "GIF",
    .info = "Draws GIF images and the frames of GIF animations",
    .version = kGIFCodecVersion,
    .resources = kGIFDecompressorResources,
    .sourceFolder = "codecs/image/gif",
};

// A new selector needs a row in kGIFDecompressorSelectors, not a change here.
VYStatus GIF_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kGIFDecompressorTable>(params, storage);
}
