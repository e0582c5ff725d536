// The JPEG 2000 compressor's selector table, registration and dispatch entry. The routines are in
// jp2_compress.cpp.
#include "codecs/jpeg2000/jp2_compressor.h"

#include "codecs/jpeg2000/jp2_codec_info.h"
#include "codecs/jpeg2000/jp2_comp_globals.h"
#include "codecs/jpeg2000/jp2_deco_globals.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kJP2CompSelectors[] = {
    ROW(ComponentTarget, JP2CompTarget),
    ROW(ComponentVersion, JP2CompVersion),
    CANDO,
    ROW(ComponentClose, JP2CompClose),
    ROW(ComponentOpen, JP2CompOpen),
    ROW(ImageCodecGetCodecInfo, JP2CompGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, JP2CompGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, JP2CompGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, JP2CompPreCompress),
    ROW(ImageCodecBandCompress, JP2CompBandCompress),
    ROW(ImageCodecGetSettings, JP2CompGetSettings),
    ROW(ImageCodecSetSettings, JP2CompSetSettings),
};
// clang-format on
// -6..-1; 0x00-0x0D; everything else goes to the base.
constexpr SelectorRange kJP2CompRanges[] = {{0x0E}};
// The dispatch function takes this table as a template argument, so it has to stay a compile-time
// constant.
constexpr SelectorTable kJP2CompTable{kJP2CompSelectors, 6, kJP2CompRanges};

// Kept as a static object because both resources below point at its bytes instead of holding their
// own. JP2CompGetCodecInfo asks for the kJP2CodecInfoID entry.
constexpr auto kInfo = JP2CodecInfoRecord();
constexpr ComponentResourceSpec kResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kInfo.data(), kInfo.size(), true},
    {kCodecInfoResourceType, kJP2CodecInfoID, kInfo.data(), kInfo.size(), false},
};

}  // namespace

// The member pointer tells the dispatcher where the globals hold the base instance that
// JP2CompOpen opened, the receiver of selectors left to the base.
VYStatus JP2CompComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kJP2CompTable, &JP2CompGlobals::base>(params, storage);
}

// Initialised at compile time, so the record is complete before any start-up code runs. A const
// object at this scope would be local to its source file without the header's extern declaration.
// The version is the same constant JP2CompVersion returns, which keeps the two in step.
constinit const ComponentRegistration kJP2CompressorRegistration{
    .description = {kImageCompressorComponentType, kJP2CodecSubType, kVistrelManufacturer, 0, 0},
    .entry = JP2CompComponentDispatch,
    .name = "JPEG 2000",
    .info = "Compresses JPEG 2000 images",
    .version = kJP2CompressorVersion,
    .resources = kResources,
    .sourceFolder = "codecs/jpeg2000",
};
