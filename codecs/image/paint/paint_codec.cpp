// The paint decompressor ('imdc'/'opnt') and compressor ('imco'/'opnt'): their selector tables, codec
// information, registrations and dispatch entries. The routines are in paint_decompress.cpp and
// paint_compress.cpp.
#include "codecs/image/paint/paint_codec.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/paint/paint_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kPaintDecompressorSelectors[] = {
    ROW(ComponentVersion, OrvanePaint_DVersion),
    CANDO,
    ROW(ComponentClose, OrvanePaint_DClose),
    ROW(ComponentOpen, OrvanePaint_DOpen),
    ROW(ImageCodecGetCodecInfo, OrvanePaint_DGetCodecInfo),
    ROW(ImageCodecPreDecompress, OrvanePaint_DPreDecompress),
    ROW(ImageCodecBandDecompress, OrvanePaint_DBandDecompress),
    ROW(ImageCodecBusy, OrvanePaint_DBusy),
    ROW(ImageCodecGetCompressedImageSize, OrvanePaint_DGetCompressedImageSize),
};
// PreCompress and BandCompress belong together: the first sets the row size, height and edge mask
// in the globals that the second reads. A routine added to the compressor also needs its row here
// to be reached through the table.
constexpr SelectorEntry kPaintCompressorSelectors[] = {
    ROW(ComponentVersion, OrvanePaint_CVersion),
    CANDO,
    ROW(ComponentClose, OrvanePaint_CClose),
    ROW(ComponentOpen, OrvanePaint_COpen),
    ROW(ImageCodecGetCodecInfo, OrvanePaint_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, OrvanePaint_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, OrvanePaint_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, OrvanePaint_CPreCompress),
    ROW(ImageCodecBandCompress, OrvanePaint_CBandCompress),
    ROW(ImageCodecBusy, OrvanePaint_CBusy),
};
// clang-format on

constexpr auto kPaintDecompressorRows =
    StillCodecRows(kPaintDecompressorSelectors, StillPattern::kSelfContained);
// A compile-time constant, as the decompressor's dispatch entry takes it as a template argument.
// The count and ranges are the ones the compressor's table uses too.
constexpr SelectorTable kPaintDecompressorTable{kPaintDecompressorRows.Rows(), kStillImageCodecNegativeCount,
                                                kStillImageCodecRanges};
// Self-contained, as the compressor's open routine creates globals but opens no base component to
// pass calls on to.
constexpr auto kPaintCompressorRows = StillCodecRows(kPaintCompressorSelectors, StillPattern::kSelfContained);
// Kept apart from the decompressor's table because the same selector, such as open or close, leads
// to a different routine in each component.
constexpr SelectorTable kPaintCompressorTable{kPaintCompressorRows.Rows(), kStillImageCodecNegativeCount,
                                              kStillImageCodecRanges};

// One record describes both directions, so the decompress and compress flags are both set, for
// 1-bit pixels only. Version 2 and revision 0x17 repeat the halves of kPaintCodecVersion,
// 0x00020017, and must follow it when it changes.
constexpr auto kPaintCodecInfo = StillCodecInfoRecord({
    .name = "OrvanePaint",
    .version = 2,
    .revision = 0x17,
    .decompressFlags = kStillCodecDoes1,
    .compressFlags = kStillCodecDoes1,
    .formatFlags = kStillCodecDoes1,
});
// Both registrations below point at this list, so an edit here reaches the compressor and the
// decompressor alike. The ID is the one OrvanePaint_CGetCodecInfo looks up.
constexpr ComponentResourceSpec kPaintCodecResources[] = {
    {kCodecInfoResourceType, kPaintCodecInfoID, kPaintCodecInfo.data(), kPaintCodecInfo.size(), true},
};

}  // namespace

// Shares subtype, name, version and resources with the compressor's registration; the component
// type and the entry tell the two apart. Being constinit, it is complete before any code runs.
constinit const ComponentRegistration kPaintDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kPaintCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = OrvanePaint_DComponentDispatch,
    .name = "OrvanePaint",
    .info = "Draws OrvanePaint 1-bit pages",
    .version = kPaintCodecVersion,
    .resources = kPaintCodecResources,
    .sourceFolder = "codecs/image/paint",
};

// The entry must be the compressor's own, since its routines expect PaintCompressorGlobals as
// their storage.
constinit const ComponentRegistration kPaintCompressorRegistration{
    .description = {kImageCompressorComponentType, kPaintCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = OrvanePaint_CComponentDispatch,
    .name = "OrvanePaint",
    .info = "Writes OrvanePaint 1-bit pages",
    .version = kPaintCodecVersion,
    .resources = kPaintCodecResources,
    .sourceFolder = "codecs/image/paint",
};

// No base member is passed, unlike in a codec that delegates to a base instance, because the table
// is built as self-contained.
VYStatus OrvanePaint_DComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPaintDecompressorTable>(params, storage);
}

// Selectors reach the compressor's routines through its own table, with storage handed on as their
// globals.
VYStatus OrvanePaint_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPaintCompressorTable>(params, storage);
}
