// The PNG decompressor ('imdc'/'png '): its selector table, codec information, registration and dispatch
// entry. The routines are in png_decompress_routines.cpp and png_chunks.cpp.
#include "codecs/image/png/png_decompressor.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/png/png_decompress_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kPNGDecompressorSelectors[] = {
    ROW(ComponentVersion, PNG_DVersion),
    CANDO,
    ROW(ComponentClose, PNG_DClose),
    ROW(ComponentOpen, PNG_DOpen),
    ROW(ImageCodecGetCodecInfo, PNG_DGetCodecInfo),
    ROW(ImageCodecPreDecompress, PNG_DPreDecompress),
    ROW(ImageCodecBandDecompress, PNG_DBandDecompress),
    ROW(ImageCodecBusy, PNG_DBusy),
    ROW(ImageCodecGetCompressedImageSize, PNG_DGetCompressedImageSize),
    ROW(ImageCodecGetSimilarity, PNG_DGetSimilarity),
    ROW(ImageCodecTrimImage, PNG_DTrimImage),
};
// clang-format on

constexpr auto kPNGDecompressorRows = StillCodecRows(kPNGDecompressorSelectors, StillPattern::kSelfContained);
// Has to remain a constant outside any function, because the dispatch entry takes it as a template
// argument.
constexpr SelectorTable kPNGDecompressorTable{kPNGDecompressorRows.Rows(), kStillImageCodecNegativeCount,
                                              kStillImageCodecRanges};

// Unlike the compressor's set this one includes 16. It fills both decompressFlags and formatFlags,
// so the two always agree.
constexpr uint32_t kPNGDepths = kStillCodecDoes1 | kStillCodecDoes2 | kStillCodecDoes4 | kStillCodecDoes8 |
                                kStillCodecDoes16 | kStillCodecDoes32;
// The version and revision repeat kPNGCodecVersion (0x00020019) in two parts: 2 is the upper half
// and 0x19 the lower. Changing one without the other would make the codec information disagree
// with what PNG_DVersion answers.
constexpr auto kPNGDecompressorInfo = StillCodecInfoRecord({
    .name = "PNG",
    .version = 2,
    .revision = 0x19,
    .decompressFlags = kPNGDepths,
    .compressFlags = 0,
    .formatFlags = kPNGDepths,
});
// The compressor registers its own record under the same type and ID. The two stay apart because
// each belongs to its own component's registration.
constexpr ComponentResourceSpec kPNGDecompressorResources[] = {
    {kCodecInfoResourceType, kPNGCodecInfoID, kPNGDecompressorInfo.data(), kPNGDecompressorInfo.size(), true},
};

}  // namespace

// The subtype and manufacturer equal the compressor's; the component type alone distinguishes the
// two descriptions. It is fully initialised at compile time, so it does not depend on the order in
// which files are started up.
constinit const ComponentRegistration kPNGDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kPNGCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = PNG_DComponentDispatch,
    .name = "PNG",
    .info = "Draws PNG images",
    .version = kPNGCodecVersion,
    .resources = kPNGDecompressorResources,
    .sourceFolder = "codecs/image/png",
};

VYStatus PNG_DComponentDispatch(ComponentParameters* params, void* storage) {
    // Nothing is handled here: a new routine becomes reachable by adding its row to
    // kPNGDecompressorSelectors.
    return DispatchFromTable<kPNGDecompressorTable>(params, storage);
}
