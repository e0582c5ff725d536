// The Microsoft Video 1 decompressor: selector table, registration, dispatch entry and routines.
#include "codecs/image/msvideo1/msvc_decompressor.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// Connects the Microsoft Video 1 frame decoder to the image codec component interface: the
// selector table leads calls to the routines here, and a second component, the base, is opened
// beside each instance. Preflight keeps the depth in the instance's globals, while the image size
// and data length travel in each frame's own record. BeginBand fills that record and works out the
// destination address, and DrawBand combines both with the depth to decode the whole frame in one
// call. Preflight therefore has to come before DrawBand, which draws nothing while the depth is
// still 0.
VYStatus MSVC_CDOpen(MSVCDecompressorGlobals*, ComponentInstance self) {
    MSVCDecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    if (VYStatus err = StillOpenBase(self, &g->base)) return err;
    g->target = self;
    return kErrNone;
}

// Null globals count as success, so closing an instance that never got its globals is harmless.
VYStatus MSVC_CDClose(MSVCDecompressorGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // The base is closed first because g holds the only reference kept to it and is disposed of
    // next. It starts as null, so an instance without a base skips this.
    if (g->base != nullptr) CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// The status return carries the version number 0x00030014 here, not an error code.
VYStatus MSVC_CDVersion(MSVCDecompressorGlobals*) {
    return static_cast<VYStatus>(kMSVCCodecVersion);
}

VYStatus MSVC_CDGetCodecInfo(MSVCDecompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kMSVCCodecInfoID, info);
}

VYStatus MSVC_CDBusy(MSVCDecompressorGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}

// The size is computed from the description alone, at four bytes a pixel, without looking at the
// data: 160 x 120 gives 76,800.
VYStatus MSVC_CDGetCompressedImageSize(MSVCDecompressorGlobals*, ImageDescriptionHandle desc, Ptr,
                                              int32_t, ICMDataProcRecord*, int32_t* size) {
    if (size == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    *size = static_cast<int32_t>(f.width) * f.height * 4;
    return kErrNone;
}

// Passes the size of MSVCFrameRecord, which BeginBand writes and DrawBand reads through
// frameStorage; fields added to the struct are covered by the sizeof.
VYStatus MSVC_CDInitialize(MSVCDecompressorGlobals*, BaseCodecCapabilities* caps) {
    return StillInitialize(caps, static_cast<int32_t>(sizeof(MSVCFrameRecord)), false);
}

VYStatus MSVC_CDPreflight(MSVCDecompressorGlobals* g, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    // Stored before the size check, so a description rejected below still replaces the depth.
    g->depth = f.depth;
    if (f.width < 1 || f.height < 1) return kErrCodecBadData;
    CodecCapabilities* caps = p->capabilities;
    // One band covers the image: the codes form a single stream that starts at the bottom block
    // row, so a band further along could not be decoded by itself.
    caps->bandMin = caps->bandInc = f.height;
    // The pixels missing to the next multiple of 4, matching the rounding in the decoder: width
    // 158 gives 2, for 160, and width 160 gives 0.
    caps->extendWidth = static_cast<int16_t>(-f.width & 3);
    caps->extendHeight = static_cast<int16_t>(-f.height & 3);
    // Every depth other than 8 asks for 16-bit pixels, though DrawBand draws only depths 8 and 16.
    caps->wantedPixelSize = f.depth == 8 ? 8 : 16;
    return kErrNone;
}

VYStatus MSVC_CDBeginBand(MSVCDecompressorGlobals*, CodecDecompressParams* p,
                                 BaseCodecBandRecord* band, uint32_t) {
    auto* fr = static_cast<MSVCFrameRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const PixMap& pm = p->dstPixMap;
    // Moves from the pixel map's origin to the top-left of the destination rectangle. With left
    // 10, bounds.left 2 and 16-bit pixels, the address moves 8 x 2 = 16 bytes along the row. With
    // a null pixel map address the band keeps the address it came with, which DrawBand checks.
    if (pm.baseAddr != nullptr)
        band->baseAddr = pm.baseAddr + (p->dstRect.left - pm.bounds.left) * (pm.pixelSize / 8) +
                         static_cast<intptr_t>(p->dstRect.top - pm.bounds.top) * band->rowBytes;
    // The unpadded size: the decoder rounds up to whole blocks itself and uses these values to
    // clip what it writes.
    fr->width = f.width;
    fr->height = f.height;
    // This is the decoder's only limit on how far it reads into the data.
    fr->dataSize = p->bufferSize;
    return kErrNone;
}

VYStatus MSVC_CDDrawBand(MSVCDecompressorGlobals* g, BaseCodecBandRecord* band) {
    const auto* fr = static_cast<const MSVCFrameRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    // Tested before the addresses, so an unsupported depth succeeds without drawing even when an
    // address is null.
    if (g->depth != 8 && g->depth != 16) return kErrNone;
    if (band->baseAddr == nullptr || band->codecData == nullptr) return kErrParam;
    return MSVCDecodeFrame(g->depth, reinterpret_cast<const UInt8*>(band->codecData), fr->dataSize, fr->width,
                           fr->height, reinterpret_cast<UInt8*>(band->baseAddr), band->rowBytes);
}

// Nothing to finish: DrawBand has decoded the frame by the time it returns, and the frame record
// holds plain numbers with nothing to release.
VYStatus MSVC_CDEndBand(MSVCDecompressorGlobals*, BaseCodecBandRecord*, VYStatus, int16_t) {
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kMSVCSelectors[] = {
    ROW(ComponentVersion, MSVC_CDVersion),
    CANDO,
    ROW(ComponentClose, MSVC_CDClose),
    ROW(ComponentOpen, MSVC_CDOpen),
    ROW(ImageCodecGetCodecInfo, MSVC_CDGetCodecInfo),
    ROW(ImageCodecBusy, MSVC_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, MSVC_CDGetCompressedImageSize),
    ROW(ImageCodecPreflight, MSVC_CDPreflight),
    ROW(ImageCodecInitialize, MSVC_CDInitialize),
    ROW(ImageCodecBeginBand, MSVC_CDBeginBand),
    ROW(ImageCodecDrawBand, MSVC_CDDrawBand),
    ROW(ImageCodecEndBand, MSVC_CDEndBand),
    ACCEPT(ImageCodecQueueStarting),
    ACCEPT(ImageCodecQueueStopping),
};
// clang-format on

constexpr auto kMSVCRows = StillCodecRows(kMSVCSelectors, StillPattern::kBaseDelegating);
// Has to be constexpr because the dispatch entry passes it as a template argument.
constexpr SelectorTable kMSVCTable{kMSVCRows.Rows(), kStillImageCodecNegativeCount, kStillImageCodecRanges};

// Version 3 and revision 0x14 repeat the two halves of kMSVCCodecVersion, 0x00030014, so they
// change together. The compress flags are 0 because this component only decompresses.
constexpr auto kMSVCCodecInfo = StillCodecInfoRecord({
    .name = "Microsoft Video 1",
    .version = 3,
    .revision = 0x14,
    .decompressFlags = kStillCodecDoes8 | kStillCodecDoes16,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes8 | kStillCodecDoes16,
});
// The ID must be the one MSVC_CDGetCodecInfo asks for.
constexpr ComponentResourceSpec kMSVCResources[] = {
    {kCodecInfoResourceType, kMSVCCodecInfoID, kMSVCCodecInfo.data(), kMSVCCodecInfo.size(), true},
};

}  // namespace

// With constinit the record is filled in at compile time, so it does not depend on the order in
// which static objects are initialised.
constinit const ComponentRegistration kMSVCDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kMSVCCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = MSVC_CDComponentDispatch,
    .name = "Microsoft Video 1",
    .info = "Decompresses Microsoft Video 1 frames",
    .version = kMSVCCodecVersion,
    .resources = kMSVCResources,
    .sourceFolder = "codecs/image/msvideo1",
};

// The member pointer shows the dispatcher where the globals keep the base instance, which the
// base-delegating rows need.
VYStatus MSVC_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kMSVCTable, &MSVCDecompressorGlobals::base>(params, storage);
}
