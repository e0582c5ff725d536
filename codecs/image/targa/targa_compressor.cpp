// The Targa compressor ('imco'/'tga '): its selector table, codec information, registration and dispatch
// entry. The routines are in targa_compress_routines.cpp.
#include "codecs/image/targa/targa_compressor.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/targa/targa_compress_routines.h"
#include "codecs/image/targa/targa_decompressor.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kTargaCompressorSelectors[] = {
    ROW(ComponentVersion, Targa_CVersion),
    CANDO,
    ROW(ComponentClose, Targa_CClose),
    ROW(ComponentOpen, Targa_COpen),
    ROW(ImageCodecGetCodecInfo, Targa_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, Targa_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, Targa_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, Targa_CPreCompress),
    ROW(ImageCodecBandCompress, Targa_CBandCompress),
    ROW(ImageCodecBusy, Targa_CBusy),
};
// clang-format on

constexpr auto kTargaCompressorRows = StillCodecRows(kTargaCompressorSelectors, StillPattern::kSelfContained);
// Must be a compile-time constant with static storage, because the dispatch entry below passes it
// as a template argument.
constexpr SelectorTable kTargaCompressorTable{kTargaCompressorRows.Rows(), kStillImageCodecNegativeCount,
                                              kStillImageCodecRanges};

// The compressor advertises the same 8, 16 and 32 bit flags for compression and for formats, and
// no decompression flags, as it has no decompress routines in its selector table.
constexpr auto kTargaCompressorInfo = StillCodecInfoRecord({
    .name = "TGA",
    .version = 2,
    .revision = 0x17,
    .decompressFlags = 0,
    .compressFlags = kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
    .formatFlags = kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
});
// Filed under the decompressor's information ID because Targa_CGetCodecInfo asks for that ID;
// changing it in one place only would break the lookup.
constexpr ComponentResourceSpec kTargaCompressorResources[] = {
    {kCodecInfoResourceType, kTargaDecompressorInfoID, kTargaCompressorInfo.data(),
     kTargaCompressorInfo.size(), true},
};

}  // namespace

// constinit forces initialisation at compile time, so code that runs during start-up in another
// source file can already read the complete record.
constinit const ComponentRegistration kTargaCompressorRegistration{
    .description = {kImageCompressorComponentType, kTargaCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = Targa_CComponentDispatch,
    .name = "TGA",
    .info = "Writes run-length coded Truevision Targa images",
    .version = kTargaCodecVersion,
    .resources = kTargaCompressorResources,
    .sourceFolder = "codecs/image/targa",
};

// The table is fixed at compile time, and storage is passed through unchanged. A new routine
// becomes reachable by adding its row to the selector list, not by editing this function.
VYStatus Targa_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTargaCompressorTable>(params, storage);
}
