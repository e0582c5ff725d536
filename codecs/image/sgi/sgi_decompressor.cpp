// The SGI decompressor ('imdc'/'.SGI'): its selector table, codec information, registration and dispatch
// entry. The routines are in sgi_decompress_routines.cpp.
#include "codecs/image/sgi/sgi_decompressor.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/sgi/sgi_decompress_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kSGIDecompressorSelectors[] = {
    ROW(ComponentVersion, SGI_CDVersion),
    CANDO,
    ROW(ComponentClose, SGI_CDClose),
    ROW(ComponentOpen, SGI_CDOpen),
    ROW(ImageCodecGetCodecInfo, SGI_CDGetCodecInfo),
    ROW(ImageCodecPreDecompress, SGI_CDPreDecompress),
    ROW(ImageCodecBandDecompress, SGI_CDBandDecompress),
    ROW(ImageCodecBusy, SGI_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, SGI_CDGetCompressedImageSize),
};
// clang-format on

constexpr auto kSGIDecompressorRows = StillCodecRows(kSGIDecompressorSelectors, StillPattern::kSelfContained);
// The row set is what StillCodecRows makes of the selectors above; DispatchFromTable takes the
// table as a template argument, so it has to stay a constant with static storage.
constexpr SelectorTable kSGIDecompressorTable{kSGIDecompressorRows.Rows(), kStillImageCodecNegativeCount,
                                              kStillImageCodecRanges};

// Version 2 and revision 0x17 are the two halves of kSGICodecVersion, 0x00020017; a change to one
// has to be made in the other. compressFlags is 0 because this component only draws.
constexpr auto kSGICodecInfo = StillCodecInfoRecord({
    .name = "SGI",
    .version = 2,
    .revision = 0x17,
    .decompressFlags = kStillCodecDoes8 | kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes8 | kStillCodecDoes32,
});
// The entry holds a pointer into kSGICodecInfo and its size, not a copy, so the record has to live
// as long as the registration.
constexpr ComponentResourceSpec kSGIDecompressorResources[] = {
    {kCodecInfoResourceType, kSGIDecompressorInfoID, kSGICodecInfo.data(), kSGICodecInfo.size(), true},
};

}  // namespace

// constinit has the record built at compile time, so code that runs during static initialisation
// can read it whatever the order of the source files.
constinit const ComponentRegistration kSGIDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kSGICodecSubType, kVistrelManufacturer, 0, 0},
    .entry = SGI_CDComponentDispatch,
    .name = "SGI",
    .info = "Draws SGI images",
    .version = kSGICodecVersion,
    .resources = kSGIDecompressorResources,
    .sourceFolder = "codecs/image/sgi",
};

VYStatus SGI_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSGIDecompressorTable>(params, storage);
}
