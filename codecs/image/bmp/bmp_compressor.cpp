// The BMP compressor ('imco'/'WRLE'): its selector table, codec information, registration and dispatch
// entry. The routines are in bmp_compress_routines.cpp.
#include "codecs/image/bmp/bmp_compressor.h"

#include "codecs/image/bmp/bmp_compress_routines.h"
#include "codecs/image/bmp/bmp_decompressor.h"
#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kBMPCompressorSelectors[] = {
    ROW(ComponentVersion, BMPCompressor_CDVersion),
    CANDO,
    ROW(ComponentClose, BMPCompressor_CDClose),
    ROW(ComponentOpen, BMPCompressor_CDOpen),
    ROW(ImageCodecGetCodecInfo, BMPCompressor_CDGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, BMPCompressor_CDGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, BMPCompressor_CDGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, BMPCompressor_CDPreCompress),
    ROW(ImageCodecBandCompress, BMPCompressor_CDBandCompress),
    ROW(ImageCodecBusy, BMPCompressor_CDBusy),
    ROW(ImageCodecGetSettings, BMPCompressor_CDGetSettings),
    ROW(ImageCodecSetSettings, BMPCompressor_CDSetSettings),
    ROW(BMPCompressorSetEmitHeader, BMPCompressor_CDSetEmitHeader),
};
// clang-format on

constexpr auto kBMPCompressorRows = StillCodecRows(kBMPCompressorSelectors, StillPattern::kRefuseRest);
// Constant, because the dispatch entry at the end takes the table as a template argument.
constexpr SelectorTable kBMPCompressorTable{kBMPCompressorRows.Rows(), kBMPCompressorNegativeCount,
                                            kBMPCompressorRanges};

// The depth flags name the pixel sizes that the band routine accepts: 1, 4, 8 and 32. A depth
// added there needs its flag here and its case in the size and pre-compress routines. The
// decompress flags are 0, as this component does not decode.
constexpr auto kBMPCompressorInfo = StillCodecInfoRecord({
    .name = "BMP",
    .version = 2,
    .revision = 0x1A,
    .decompressFlags = 0,
    .compressFlags = kStillCodecDoes1 | kStillCodecDoes4 | kStillCodecDoes8 | kStillCodecDoes32,
    .formatFlags = kStillCodecDoes1 | kStillCodecDoes4 | kStillCodecDoes8 | kStillCodecDoes32,
});
// Refers to the record's bytes without copying them, which works because the record has static
// storage. The ID is the one that CDGetCodecInfo looks up, so the two must stay the same.
constexpr ComponentResourceSpec kBMPCompressorResources[] = {
    {kCodecInfoResourceType, kBMPCompressorInfoID, kBMPCompressorInfo.data(), kBMPCompressorInfo.size(),
     true},
};

}  // namespace

// `constinit` has the compiler reject any initialiser that would need code at start-up, so the
// registration is complete before other static objects are constructed. The version is the
// constant that CDVersion returns.
constinit const ComponentRegistration kBMPCompressorRegistration{
    .description = {kImageCompressorComponentType, kBMPCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = BMPCompressor_CDComponentDispatch,
    .name = "BMP",
    .info = "Writes Windows bitmaps",
    .version = kBMPCodecVersion,
    .resources = kBMPCompressorResources,
    .sourceFolder = "codecs/image/bmp",
};

// Every call to the component enters here and is routed by its selector. The entry keeps no state
// of its own; that is in the instance's storage.
VYStatus BMPCompressor_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kBMPCompressorTable>(params, storage);
}
