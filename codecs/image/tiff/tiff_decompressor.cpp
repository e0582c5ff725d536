// The TIFF decompressor ('imdc'/'tiff'): its selector table, codec information, registration and dispatch
// entry. The routines are in tiff_directory.cpp, tiff_band.cpp and the strip decoders.
#include "codecs/image/tiff/tiff_decompressor.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/tiff/tiff_decompress_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kTIFFDecompressorSelectors[] = {
    ROW(ComponentVersion, TIFF_DVersion),
    CANDO,
    ROW(ComponentClose, TIFF_DClose),
    ROW(ComponentOpen, TIFF_DOpen),
    ROW(ImageCodecGetCodecInfo, TIFF_DGetCodecInfo),
    ROW(ImageCodecPreDecompress, TIFF_DPreDecompress),
    ROW(ImageCodecBandDecompress, TIFF_DBandDecompress),
    ROW(ImageCodecBusy, TIFF_DBusy),
    ROW(ImageCodecGetCompressedImageSize, TIFF_DGetCompressedImageSize),
    ROW(ImageCodecGetSimilarity, TIFF_DGetSimilarity),
    ROW(ImageCodecTrimImage, TIFF_DTrimImage),
    ROW(ImageCodecIsImageDescriptionEquivalent, TIFF_DIsImageDescriptionEquivalent),
};
// clang-format on

constexpr auto kTIFFDecompressorRows =
    StillCodecRows(kTIFFDecompressorSelectors, StillPattern::kSelfContained);
// Takes the negative-selector count and ranges shared by the still image codecs, where the
// compressor names its own. It must stay constexpr to serve as the dispatcher's template argument.
constexpr SelectorTable kTIFFDecompressorTable{kTIFFDecompressorRows.Rows(), kStillImageCodecNegativeCount,
                                               kStillImageCodecRanges};

// decompressFlags and formatFlags spell out the same six depths and need changing together;
// compressFlags is 0 because this component only reads.
constexpr auto kTIFFCodecInfo = StillCodecInfoRecord({
    .name = "TIFF",
    .version = 2,
    .revision = 0x1F,
    .decompressFlags = kStillCodecDoes1 | kStillCodecDoes2 | kStillCodecDoes4 | kStillCodecDoes8 |
                       kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes1 | kStillCodecDoes2 | kStillCodecDoes4 | kStillCodecDoes8 |
                   kStillCodecDoes16 | kStillCodecDoes32,
});
// Codec information is the sole resource: the selector table has no settings routines, so there is
// no dialog or menu to store.
constexpr ComponentResourceSpec kTIFFDecompressorResources[] = {
    {kCodecInfoResourceType, kTIFFDecompressorInfoID, kTIFFCodecInfo.data(), kTIFFCodecInfo.size(), true},
};

}  // namespace

// No string lists are named, so that member keeps its default. The type in the description is what
// separates this entry from the compressor's.
constinit const ComponentRegistration kTIFFDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kTIFFCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = TIFF_DComponentDispatch,
    .name = "TIFF",
    .info = "Draws the images of TIFF files",
    .version = kTIFFCodecVersion,
    .resources = kTIFFDecompressorResources,
    .sourceFolder = "codecs/image/tiff",
};

// Both arguments pass through untouched and the table picks the routine, so a change in behaviour
// belongs in the selector rows or the routines they name.
VYStatus TIFF_DComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTIFFDecompressorTable>(params, storage);
}
