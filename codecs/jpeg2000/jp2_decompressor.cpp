// The JPEG 2000 decompressor's selector table, codec information, registration and dispatch entry.
// The routines are in jp2_decompress.cpp.
#include "codecs/jpeg2000/jp2_decompressor.h"

#include <array>

#include "codecs/jpeg2000/jp2_codec_info.h"
#include "codecs/jpeg2000/jp2_deco_globals.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kJP2DecoSelectors[] = {
    ROW(ComponentTarget, JP2DecoTarget),
    ROW(ComponentVersion, JP2DecoVersion),
    CANDO,
    ROW(ComponentClose, JP2DecoClose),
    ROW(ComponentOpen, JP2DecoOpen),
    ROW(ImageCodecGetCodecInfo, JP2DecoGetCodecInfo),
    ROW(ImageCodecGetCompressedImageSize, JP2DecoGetCompressedImageSize),
    ROW(ImageCodecPreflight, JP2DecoPreflight),
    ROW(ImageCodecInitialize, JP2DecoInitialize),
    ROW(ImageCodecBeginBand, JP2DecoBeginBand),
    ROW(ImageCodecDrawBand, JP2DecoDrawBand),
    ROW(ImageCodecEndBand, JP2DecoEndBand),
    ACCEPT(ImageCodecQueueStarting),
    ACCEPT(ImageCodecQueueStopping),
};
// clang-format on
// -6..-1; 0x00-0x08, 0x100 none, 0x200-0x206; everything else goes to the base.
constexpr SelectorRange kJP2DecoRanges[] = {{0x09}, {0}, {0x07}};
// A compile-time constant, as DispatchFromTable takes the table as a template argument. A new
// routine needs its row above and a range that covers its selector.
constexpr SelectorTable kJP2DecoTable{kJP2DecoSelectors, 6, kJP2DecoRanges};

// Kept at namespace scope because the resources below store a pointer to its bytes and not a copy.
constexpr auto kInfo = JP2CodecInfoRecord();
// One record under two resource numbers. JP2DecoGetCodecInfo asks for the one numbered
// kJP2CodecInfoID, so that entry must stay in step with the routine.
constexpr ComponentResourceSpec kResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kInfo.data(), kInfo.size(), true},
    {kCodecInfoResourceType, kJP2CodecInfoID, kInfo.data(), kInfo.size(), false},
};

}  // namespace

// Looks the selector up in the table. The second template argument names the field where
// JP2DecoOpen keeps the base instance, which receives the calls this table leaves to it.
VYStatus JP2DecoComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kJP2DecoTable, &JP2DecoGlobals::base>(params, storage);
}

// Initialised at compile time, so it is complete before any start-up code reads it. The version is
// the constant that JP2DecoVersion returns.
constinit const ComponentRegistration kJP2DecompressorRegistration{
    .description = {kImageDecompressorComponentType, kJP2CodecSubType, kVistrelManufacturer, 0, 0},
    .entry = JP2DecoComponentDispatch,
    .name = "JPEG 2000",
    .info = "Decompresses JPEG 2000 images",
    .version = kJP2DecompressorVersion,
    .resources = kResources,
    .sourceFolder = "codecs/jpeg2000",
};
