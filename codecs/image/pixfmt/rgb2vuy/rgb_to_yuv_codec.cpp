// The RGB-to-YUV transfer decompressor: selector table, registration, dispatch entry and routines.
#include "codecs/image/pixfmt/rgb2vuy/rgb_to_yuv_codec.h"

#include <algorithm>

#include "codecs/image/common/pixel_format_frame.h"
#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Preflight fills two of these entries, the type and the 0 that ends the list; the rest stay
// cleared.
constexpr int32_t kDestinationListEntries = 21;

// The globals come first because the opened base instance is stored in them; either failure is
// passed straight back.
VYStatus RGBToYUV_DOpen(RGBToYUVCodecGlobals*, ComponentInstance self) {
    RGBToYUVCodecGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    if (VYStatus err = StillOpenBase(self, &g->base)) return err;
    g->target = self;
    return kErrNone;
}

// Releases what the globals point to before the globals themselves. With a null g there is nothing
// to release.
VYStatus RGBToYUV_DClose(RGBToYUVCodecGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    if (g->base != nullptr) CloseComponent(g->base);
    DisposeHandle(reinterpret_cast<Handle>(g->destinationTypes));
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus RGBToYUV_DVersion(RGBToYUVCodecGlobals*) {
    return static_cast<VYStatus>(kRGBToYUVCodecVersion);
}

VYStatus RGBToYUV_DGetCodecInfo(RGBToYUVCodecGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kRGBToYUVCodecInfoID, info);
}

VYStatus RGBToYUV_DBusy(RGBToYUVCodecGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}

// Measures the 32-bit ARGB source at four bytes a pixel without padding, not the two-byte '2vuy'
// output.
VYStatus RGBToYUV_DGetCompressedImageSize(RGBToYUVCodecGlobals*, ImageDescriptionHandle desc, Ptr,
                                                 int32_t, ICMDataProcRecord*, int32_t* size) {
    if (size == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    *size = static_cast<int32_t>(f.width) * f.height * 4;
    return kErrNone;
}

VYStatus RGBToYUV_DDisposeMemory(RGBToYUVCodecGlobals*, Ptr data) {
    return StillDisposeMemory(data);
}

VYStatus RGBToYUV_DNewImageBufferMemory(RGBToYUVCodecGlobals*, CodecDecompressParams* p, int32_t,
                                               ICMMemoryDisposedProcPtr, void*) {
    return StillNewImageBufferMemory(p, {4, 256});
}

// The record sized here carries the reading position from one band to the next, besides the
// settings of the current band.
VYStatus RGBToYUV_DInitialize(RGBToYUVCodecGlobals*, BaseCodecCapabilities* caps) {
    return StillInitialize(caps, static_cast<int32_t>(sizeof(RGBToYUVFrameRecord)), false);
}

// Asks for '2vuy' output through a type list rather than a pixel size, which is why
// wantedPixelSize is 0.
VYStatus RGBToYUV_DPreflight(RGBToYUVCodecGlobals* g, CodecDecompressParams* p) {
    CodecCapabilities* caps = p->capabilities;
    caps->wantedPixelSize = 0;
    caps->extendWidth = caps->extendHeight = 0;
    // A band may be as small as one line, so a frame can arrive in several bands. That is why the
    // frame record keeps a source position between DrawBand calls.
    caps->bandMin = caps->bandInc = 1;
    if (p->dataProcRecord.dataProc != nullptr) caps->flags |= kCodecReadsThroughDataProc;
    // Allocated on the first Preflight and reused afterwards; the two entries are rewritten on
    // each call.
    if (g->destinationTypes == nullptr) {
        auto** list = reinterpret_cast<OSType**>(NewHandleClear(kDestinationListEntries * sizeof(OSType)));
        if (list == nullptr) return kErrMemFull;
        g->destinationTypes = list;
    }
    (*g->destinationTypes)[0] = k2vuyPixelFormat;
    (*g->destinationTypes)[1] = 0;
    // The globals still own the handle, so it must outlive the caller's use of it; Close disposes
    // of it.
    p->wantedDestinationPixelTypes = g->destinationTypes;
    return kErrNone;
}

// Prepares one band: restarts the source position when a new frame begins, refreshes the geometry
// and loader, and checks that the rows can be read. DrawBand works from the record, as it gets no
// decompress parameters.
VYStatus RGBToYUV_DBeginBand(RGBToYUVCodecGlobals*, CodecDecompressParams* p,
                                    BaseCodecBandRecord* band, uint32_t) {
    auto* fr = static_cast<RGBToYUVFrameRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    fr->conditionFlags = p->conditionFlags;
    // The user area is not cleared between frames: a position left by another frame is not this one's.
    if ((p->conditionFlags & kCodecConditionFirstBand) || fr->frameData != band->codecData) {
        fr->sourcePtr = reinterpret_cast<const UInt8*>(band->codecData);
        fr->sourceLine = 0;
        fr->frameData = band->codecData;
        fr->catchUp = true;
    }
    // No more than the destination rectangle holds.
    fr->width = std::min<int32_t>(f.width, p->dstRect.right - p->dstRect.left);
    fr->height = std::min<int32_t>(f.height, p->dstRect.bottom - p->dstRect.top);
    fr->sourceRowBytes = StoredRowBytes(f.dataSize, f.width, f.height, 4);
    fr->dstBaseAddr = band->baseAddr;
    fr->dstRowBytes = band->rowBytes;
    fr->bandStartLine = p->startLine;
    fr->bandStopLine = std::min<int32_t>(p->stopLine, fr->height);
    fr->dataProc = p->dataProcRecord.dataProc;
    fr->dataRefCon = p->dataProcRecord.dataRefCon;
    fr->dstPixelSize = p->dstPixMap.pixelSize;
    band->frameType = kCodecFrameTypeKey;
    // Without a loader the whole frame has to be in memory already, so every row down to this
    // band's stop line is checked against the buffer size, not just the band's own rows.
    if (fr->dataProc == nullptr && fr->width > 0 &&
        !StoredRowsFit(0, fr->bandStopLine, fr->sourceRowBytes, 0, int64_t{fr->width} * 4, p->bufferSize))
        return kErrCodecBadData;
    // With a loader the data arrives piece by piece and bufferSize says nothing about the frame.
    // What can be checked is that one requested row is long enough for the pixels converted from
    // it.
    if (fr->dataProc != nullptr && fr->width > 0 &&
        !LoadedRowHoldsPixels(fr->sourceRowBytes, 0, int64_t{fr->width} * 4))
        return kErrCodecBadData;
    return kErrNone;
}

// Skips to the band's first line if needed, converts its lines one at a time, then saves the
// source position for the next band. The bands of a frame are expected from top to bottom, since
// the position never moves back.
VYStatus RGBToYUV_DDrawBand(RGBToYUVCodecGlobals*, BaseCodecBandRecord* band) {
    auto* fr = static_cast<RGBToYUVFrameRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    // '2vuy' is two bytes a pixel: a deeper or shallower destination would be written past or short.
    if (fr->dstPixelSize != 16) return kErrParam;
    // Taken from the band again, so the addresses current at drawing time are used rather than
    // those BeginBand saw.
    fr->dstBaseAddr = band->baseAddr;
    fr->dstRowBytes = band->rowBytes;
    // Tested before the pointers and before catchUp is cleared, so an empty band succeeds and
    // leaves the source position as it was.
    if (fr->width <= 0 || fr->bandStopLine <= fr->bandStartLine) return kErrNone;
    if (fr->dstBaseAddr == nullptr || fr->sourcePtr == nullptr) return kErrParam;
    const ICMDataProcPtr load = fr->dataProc;
    const UInt8* src = fr->sourcePtr;
    int32_t line = fr->sourceLine;
    if (fr->catchUp) {
        fr->catchUp = false;
        while (line < fr->bandStartLine) {
            ++line;
            src += fr->sourceRowBytes;
            // The record is updated with each step, before the loader is called, so line and
            // pointer stay in agreement if the loader fails and the routine returns.
            fr->sourceLine = line;
            fr->sourcePtr = src;
            // The loader is called for skipped rows too. It may hand back a different address for
            // the data, and the next step has to count from that one.
            if (load != nullptr) {
                Ptr at = reinterpret_cast<Ptr>(const_cast<UInt8*>(src));
                if (VYStatus err = load(&at, fr->sourceRowBytes, fr->dataRefCon)) return err;
                src = fr->sourcePtr = reinterpret_cast<const UInt8*>(at);
            }
        }
    }
    const auto convert = RGBToYUVKernelFamily().Get().argbTo2vuy;
    // An odd width's last group needs room for both of its pixels.
    int32_t width = fr->width;
    // Two pixels share a 4-byte group. Width 5 needs 3 groups, or 12 bytes; if the destination row
    // has 10 bytes, 10 / 4 gives 2 groups and the width drops to 4, so the kernel does not write
    // past the row.
    if ((width + 1) / 2 > fr->dstRowBytes / 4) width = fr->dstRowBytes / 4 * 2;
    // Every band is handed the whole destination: line y is y rows down.
    UInt8* dst = reinterpret_cast<UInt8*>(fr->dstBaseAddr) +
                 static_cast<intptr_t>(fr->bandStartLine) * fr->dstRowBytes;
    VYStatus err = kErrNone;
    for (int32_t y = fr->bandStartLine; y < fr->bandStopLine; ++y) {
        // Each row is requested just before it is converted, at the address reached so far, and
        // read from wherever the loader says it now is. A failure leaves the loop instead of
        // returning, so the position is still saved below.
        if (load != nullptr) {
            Ptr at = reinterpret_cast<Ptr>(const_cast<UInt8*>(src));
            if ((err = load(&at, fr->sourceRowBytes, fr->dataRefCon)) != kErrNone) break;
            src = reinterpret_cast<const UInt8*>(at);
        }
        convert(src, dst, static_cast<size_t>(width));
        ++line;
        // The source steps by the stored row length and the destination by its own, whatever the
        // width converted.
        src += fr->sourceRowBytes;
        dst += fr->dstRowBytes;
    }
    fr->sourcePtr = src;
    fr->sourceLine = line;
    return err;
}

// Nothing to release: the position needed by the next band stays in the frame record.
VYStatus RGBToYUV_DEndBand(RGBToYUVCodecGlobals*, BaseCodecBandRecord*, VYStatus, int16_t) {
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kRGBToYUVSelectors[] = {
    ROW(ComponentVersion, RGBToYUV_DVersion),
    CANDO,
    ROW(ComponentClose, RGBToYUV_DClose),
    ROW(ComponentOpen, RGBToYUV_DOpen),
    ROW(ImageCodecGetCodecInfo, RGBToYUV_DGetCodecInfo),
    ROW(ImageCodecBusy, RGBToYUV_DBusy),
    ROW(ImageCodecGetCompressedImageSize, RGBToYUV_DGetCompressedImageSize),
    ROW(ImageCodecDisposeMemory, RGBToYUV_DDisposeMemory),
    ROW(ImageCodecNewImageBufferMemory, RGBToYUV_DNewImageBufferMemory),
    ROW(ImageCodecPreflight, RGBToYUV_DPreflight),
    ROW(ImageCodecInitialize, RGBToYUV_DInitialize),
    ROW(ImageCodecBeginBand, RGBToYUV_DBeginBand),
    ROW(ImageCodecDrawBand, RGBToYUV_DDrawBand),
    ROW(ImageCodecEndBand, RGBToYUV_DEndBand),
    ACCEPT(ImageCodecQueueStarting),
    ACCEPT(ImageCodecQueueStopping),
};
// clang-format on

constexpr auto kRGBToYUVRows = StillCodecRows(kRGBToYUVSelectors, StillPattern::kBaseDelegating);
// Used as a template argument by the dispatch entry, hence constexpr at namespace scope.
constexpr SelectorTable kRGBToYUVTable{kRGBToYUVRows.Rows(), kStillImageCodecNegativeCount,
                                       kStillImageCodecRanges};

constexpr auto kRGBToYUVCodecInfo = StillCodecInfoRecord({
    .name = "RGB to YUV",
    .version = 3,
    .revision = 0x03,
    .decompressFlags = kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes32,
});
// Points into the record above and lists it under the id GetCodecInfo asks for; the two ids have
// to agree.
constexpr ComponentResourceSpec kRGBToYUVResources[] = {
    {kCodecInfoResourceType, kRGBToYUVCodecInfoID, kRGBToYUVCodecInfo.data(), kRGBToYUVCodecInfo.size(),
     true},
};

}  // namespace

// Initialised at compile time, so it is complete before any start-up code in the program can look
// at it.
constinit const ComponentRegistration kRGBToYUVCodecRegistration{
    .description = {kImageDecompressorComponentType, kRGBToYUVCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = RGBToYUV_DComponentDispatch,
    .name = "RGB to YUV",
    .info = "Draws 32-bit ARGB rows into '2vuy' pixels",
    .version = kRGBToYUVCodecVersion,
    .resources = kRGBToYUVResources,
    .sourceFolder = "codecs/image/pixfmt/rgb2vuy",
};

// The single way in for all selectors: the table picks the routine, and the base member tells the
// dispatcher which instance delegated calls go to.
VYStatus RGBToYUV_DComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kRGBToYUVTable, &RGBToYUVCodecGlobals::base>(params, storage);
}
