// The picture-data decompressor ('imdc'/'pwrw'): its selector table, codec information, registration and
// dispatch entry. The routines are in picture_decompress.cpp.
#include "codecs/image/picture/picture_codec.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/picture/picture_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kPictureDecompressorSelectors[] = {
    ROW(ComponentVersion, Penwright_CDVersion),
    CANDO,
    ROW(ComponentClose, Penwright_CDClose),
    ROW(ComponentOpen, Penwright_CDOpen),
    ROW(ImageCodecGetCodecInfo, Penwright_CDGetCodecInfo),
    ROW(ImageCodecPreDecompress, Penwright_CDPreDecompress),
    ROW(ImageCodecBandDecompress, Penwright_CDBandDecompress),
    ROW(ImageCodecBusy, Penwright_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, Penwright_CDGetCompressedImageSize),
};
// clang-format on

constexpr auto kPictureDecompressorRows =
    StillCodecRows(kPictureDecompressorSelectors, StillPattern::kSelfContained);
// The table is passed to DispatchFromTable as a template argument, so it has to be a compile-time
// constant with static storage.
constexpr SelectorTable kPictureDecompressorTable{kPictureDecompressorRows.Rows(),
                                                  kStillImageCodecNegativeCount, kStillImageCodecRanges};

// The same depths serve as the decompress flags and the format flags below; compressFlags stays 0,
// as this component only draws.
constexpr uint32_t kPictureDepths = kStillCodecDoes1 | kStillCodecDoes2 | kStillCodecDoes4 |
                                    kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32;
constexpr auto kPictureCodecInfo = StillCodecInfoRecord({
    .name = "Penwright Picture",
    .version = 2,
    .revision = 0x18,
    .decompressFlags = kPictureDepths,
    .compressFlags = 0,
    .formatFlags = kPictureDepths,
});
// The entry points into kPictureCodecInfo rather than holding its bytes, so that record must have
// static storage. Its ID has to be the one Penwright_CDGetCodecInfo asks for.
constexpr ComponentResourceSpec kPictureDecompressorResources[] = {
    {kCodecInfoResourceType, kPictureCodecInfoID, kPictureCodecInfo.data(), kPictureCodecInfo.size(), true},
};

}  // namespace

// constinit makes the compiler reject any initialiser that would need to run at startup, so the
// registration can be read from other files' static initialisers whatever their order.
constinit const ComponentRegistration kPictureDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kPictureCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = Penwright_CDComponentDispatch,
    .name = "Penwright Picture",
    .info = "Draws Penwright pictures",
    .version = kPictureCodecVersion,
    .resources = kPictureDecompressorResources,
    .sourceFolder = "codecs/image/picture",
};

// No base member is named in the dispatch, unlike the CMYK codec's entry:
// PictureDecompressorGlobals keeps only its own instance, and the table is built with the
// self-contained pattern.
VYStatus Penwright_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPictureDecompressorTable>(params, storage);
}
