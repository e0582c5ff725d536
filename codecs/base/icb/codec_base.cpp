// The image codec base ('imdc'/'base'): its selector table, registration and dispatch entry. The routines
// are in codec_base_component.cpp, codec_base_queue.cpp and codec_base_decompress.cpp.
#include "codecs/base/icb/codec_base.h"

#include "codecs/base/icb/codec_base_internal.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"

namespace {

// clang-format off
constexpr SelectorEntry kBaseSelectors[] = {
    ROW(ComponentTarget, Base_CDTarget),
    ROW(ComponentVersion, Base_CDVersion),
    CANDO,
    ROW(ComponentClose, Base_CDClose),
    ROW(ComponentOpen, Base_CDOpen),
    ROW(ImageCodecGetCodecInfo, Base_CDGetCodecInfo),
    ROW(ImageCodecPreDecompress, Base_CDPreDecompress),
    ROW(ImageCodecBandDecompress, Base_CDBandDecompress),
    ROW(ImageCodecBusy, Base_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, Base_CDGetCompressedImageSize),
    ROW(ImageCodecFlush, Base_CDFlush),
    ROW(ImageCodecFlushFrame, Base_CDFlushFrame),
    ROW(ImageCodecTriggerExtraDecompress, Base_CDTriggerExtraDecompress),
    ROW(ImageCodecFlushFrameAtTime, Base_CDFlushFrameAtTime),
    ROW(ImageCodecSetDataMonitor, Base_CDSetDataMonitor),
};
// clang-format on

// 0x000-0x042; 0x100 none; 0x200-0x20E (only SetDataMonitor has a routine); 0x300 none. Everything else,
// the band selectors among it, answers 0x80008002.
constexpr SelectorRange kBaseRanges[] = {
    {67, kSelectorRefuse}, {0, kSelectorRefuse}, {15, kSelectorRefuse}, {0, kSelectorRefuse}};
constexpr SelectorTable kBaseTable{kBaseSelectors, 15, kBaseRanges};

}  // namespace

constinit const ComponentRegistration kImageCodecBaseRegistration{
    .description = {kImageDecompressorComponentType, kImageCodecBaseSubType, kVistrelManufacturer, 0, 0},
    .entry = Base_CDComponentDispatch,
    .name = "Image Codec Base",
    .info = "Queues, schedules, drops and completes the frames of the image decompressors built on it",
    .version = kImageCodecBaseVersion,
    .sourceFolder = "codecs/base/icb",
};

VYStatus Base_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kBaseTable>(params, storage);
}
