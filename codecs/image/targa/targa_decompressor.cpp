// The Targa decompressor ('imdc'/'tga '): its selector table, codec information, registration and dispatch
// entry. The routines are in targa_decompress_routines.cpp.
#include "codecs/image/targa/targa_decompressor.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/targa/targa_decompress_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kTargaDecompressorSelectors[] = {
    ROW(ComponentVersion, Targa_DVersion),
    CANDO,
    ROW(ComponentClose, Targa_DClose),
    ROW(ComponentOpen, Targa_DOpen),
    ROW(ImageCodecGetCodecInfo, Targa_DGetCodecInfo),
    ROW(ImageCodecPreDecompress, Targa_DPreDecompress),
    ROW(ImageCodecBandDecompress, Targa_DBandDecompress),
    ROW(ImageCodecBusy, Targa_DBusy),
    ROW(ImageCodecGetCompressedImageSize, Targa_DGetCompressedImageSize),
};
// clang-format on

constexpr auto kTargaDecompressorRows =
    StillCodecRows(kTargaDecompressorSelectors, StillPattern::kSelfContained);
// DispatchFromTable takes this table as a template argument, so the table and the rows it points
// to have to stay constexpr with static storage.
constexpr SelectorTable kTargaDecompressorTable{kTargaDecompressorRows.Rows(), kStillImageCodecNegativeCount,
                                                kStillImageCodecRanges};

// Version 2 and revision 0x17 are the two halves of kTargaCodecVersion (0x00020017), so a change
// to one number needs the same change in the other. The zero compressFlags go with a selector
// table that has no compression routine.
constexpr auto kTargaCodecInfo = StillCodecInfoRecord({
    .name = "TGA",
    .version = 2,
    .revision = 0x17,
    .decompressFlags = kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
});
// The entry holds a pointer into kTargaCodecInfo and does not own the bytes, which works because
// that array lives as long as the program.
constexpr ComponentResourceSpec kTargaDecompressorResources[] = {
    {kCodecInfoResourceType, kTargaDecompressorInfoID, kTargaCodecInfo.data(), kTargaCodecInfo.size(), true},
};

}  // namespace

// With constinit the record is filled in at compile time, so code that runs during static
// initialisation can read it whatever the order of the source files.
constinit const ComponentRegistration kTargaDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kTargaCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = Targa_DComponentDispatch,
    .name = "TGA",
    .info = "Draws Truevision Targa images",
    .version = kTargaCodecVersion,
    .resources = kTargaDecompressorResources,
    .sourceFolder = "codecs/image/targa",
};

// The storage pointer goes through untouched; the routines in the table receive the instance as
// their typed globals.
VYStatus Targa_DComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTargaDecompressorTable>(params, storage);
}
