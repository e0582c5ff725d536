// The CMYK codec: selector table, registration, dispatch entry and routines.
#include "codecs/image/pixfmt/cmyk/cmyk_codec.h"

#include <algorithm>
#include <cstring>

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

VYStatus CMYK_CDOpen(CMYKCodecGlobals*, ComponentInstance self) {
    CMYKCodecGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // The base instance is kept in the globals, where the dispatch entry and CMYK_CDBusy look for
    // it.
    if (VYStatus err = StillOpenBase(self, &g->base)) return err;
    g->target = self;
    StillRegisterPixelFormats(kCMYKPixelFormats);
    return kErrNone;
}

VYStatus CMYK_CDClose(CMYKCodecGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // The globals hold both the base instance and the type list, so they are disposed of last. The
    // base is null if it was never opened, and the list is null if no Preflight has made one.
    if (g->base != nullptr) CloseComponent(g->base);
    DisposeHandle(reinterpret_cast<Handle>(g->destinationTypes));
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus CMYK_CDVersion(CMYKCodecGlobals*) {
    return static_cast<VYStatus>(kCMYKCodecVersion);
}

VYStatus CMYK_CDGetCodecInfo(CMYKCodecGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kCMYKCodecInfoID, info);
}

VYStatus CMYK_CDBusy(CMYKCodecGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}

VYStatus CMYK_CDGetCompressedImageSize(CMYKCodecGlobals*, ImageDescriptionHandle desc, Ptr, int32_t,
                                              ICMDataProcRecord*, int32_t* size) {
    if (size == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    *size = static_cast<int32_t>(f.width) * f.height * 4;
    return kErrNone;
}

VYStatus CMYK_CDDisposeMemory(CMYKCodecGlobals*, Ptr data) {
    return StillDisposeMemory(data);
}

VYStatus CMYK_CDNewImageBufferMemory(CMYKCodecGlobals*, CodecDecompressParams* p, int32_t,
                                            ICMMemoryDisposedProcPtr, void*) {
    return StillNewImageBufferMemory(p, {4});
}

VYStatus CMYK_CDInitialize(CMYKCodecGlobals*, BaseCodecCapabilities* caps) {
    // The size passed is that of the record which BeginBand fills and DrawBand reads through
    // frameStorage; a field added to CMYKFrameRecord is covered by the sizeof.
    return StillInitialize(caps, static_cast<int32_t>(sizeof(CMYKFrameRecord)), true);
}

VYStatus CMYK_CDPreflight(CMYKCodecGlobals* g, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    CodecCapabilities* caps = p->capabilities;
    caps->extendWidth = caps->extendHeight = 0;
    // The whole frame is a single band.
    caps->bandMin = caps->bandInc = f.height;
    caps->wantedPixelSize = 0;
    // The flag is added to those already set. It is a promise that BeginBand keeps by carrying the
    // source rectangle's left and top into the frame record.
    caps->flags |= kCodecCanExtractSourceRect;
    // The list is built once and reused by later calls, since the globals own it and p only
    // borrows the handle. A failed allocation leaves the field null, so the next call tries again.
    // The last entry, 0, ends the list.
    if (g->destinationTypes == nullptr) {
        auto** list = reinterpret_cast<OSType**>(NewHandleClear(3 * sizeof(OSType)));
        if (list == nullptr) return kErrMemFull;
        (*list)[0] = k32ARGBPixelFormat;
        (*list)[1] = kCMYKPixelFormat;
        (*list)[2] = 0;
        g->destinationTypes = list;
    }
    p->wantedDestinationPixelTypes = g->destinationTypes;
    return kErrNone;
}

VYStatus CMYK_CDBeginBand(CMYKCodecGlobals*, CodecDecompressParams* p, BaseCodecBandRecord* band,
                                 uint32_t) {
    auto* fr = static_cast<CMYKFrameRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    // The frame record and baseAddr are settled here because DrawBand receives only the band, not
    // the decompress parameters.
    band->baseAddr = DestinationTopLeft(*p, band->rowBytes);
    fr->srcLeft = p->srcRect.left;
    fr->srcTop = p->srcRect.top;
    // This is the distance between stored rows, worked out with the data size as well as the
    // width. DrawBand steps by it and not by the columns drawn, so a narrow source rectangle still
    // lands on the right rows.
    fr->srcRowBytes = StoredRowBytes(f.dataSize, f.width, f.height, 4);
    // No more than the destination rectangle holds.
    fr->columns = std::min(p->srcRect.right - p->srcRect.left, p->dstRect.right - p->dstRect.left);
    // Nothing is scaled, so the smaller rectangle decides: a source 100 rows high drawn into 80
    // rows gives 80. A reversed rectangle gives a negative number, which DrawBand treats as
    // nothing to draw.
    fr->rows = std::min(p->srcRect.bottom - p->srcRect.top, p->dstRect.bottom - p->dstRect.top);
    fr->dstFormat = PixelFormatOfDestination(p->dstPixMap);
    fr->dstPixelSize = p->dstPixMap.pixelSize;
    band->frameType = kCodecFrameTypeKey;
    // The rows the frame reads must lie in the data it came with (when that is all there; through a
    // data-loading procedure, the first row, which is read before the procedure is called).
    const int32_t rows = p->dataProcRecord.dataProc != nullptr ? 1 : fr->rows;
    // An empty frame reads nothing and skips the check. Offsets and lengths are widened to 64 bits
    // before the multiplication by 4, so large values cannot wrap around and pass.
    if (fr->rows > 0 && fr->columns > 0 &&
        !StoredRowsFit(fr->srcTop, rows, fr->srcRowBytes, int64_t{fr->srcLeft} * 4, int64_t{fr->columns} * 4,
                       p->bufferSize))
        return kErrCodecBadData;
    // With a data procedure the later rows come in pieces of srcRowBytes, so one such row is
    // checked against the pixels wanted from it. Starting 8 pixels in and drawing 100 columns
    // gives an offset of 32 and a length of 400 bytes.
    if (p->dataProcRecord.dataProc != nullptr && fr->rows > 0 && fr->columns > 0 &&
        !LoadedRowHoldsPixels(fr->srcRowBytes, int64_t{fr->srcLeft} * 4, int64_t{fr->columns} * 4))
        return kErrCodecBadData;
    return kErrNone;
}

VYStatus CMYK_CDDrawBand(CMYKCodecGlobals*, BaseCodecBandRecord* band) {
    const auto* fr = static_cast<const CMYKFrameRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    // This comes before the destination checks, so an empty frame succeeds whatever the
    // destination is.
    if (fr->rows <= 0) return kErrNone;
    // Both layouts are four bytes a pixel; any other destination would be overrun.
    if (fr->dstPixelSize != 32) return kErrParam;
    if (band->baseAddr == nullptr || band->codecData == nullptr) return kErrParam;
    // Only a destination with the CMYK format code gets the bytes unchanged; any other 32-bit one
    // is written as ARGB.
    const bool copy = fr->dstFormat == kCMYKPixelFormat;
    const auto toArgb = CMYKKernelFamily().Get().toArgb;
    // A negative count must become 0 here, as the conversion to size_t would turn it into an
    // enormous one.
    const size_t columns = fr->columns > 0 ? static_cast<size_t>(fr->columns) : 0;
    // The first pixel is srcTop rows down and srcLeft pixels in. With srcTop 2, 400-byte rows and
    // srcLeft 5 that is 800 + 20 = 820 bytes from the start.
    const UInt8* src = reinterpret_cast<const UInt8*>(band->codecData) +
                       static_cast<intptr_t>(fr->srcTop) * fr->srcRowBytes +
                       static_cast<intptr_t>(fr->srcLeft) * 4;
    UInt8* dst = reinterpret_cast<UInt8*>(band->baseAddr);
    const ICMDataProcPtr load = band->dataProcRecord.dataProc;
    for (int32_t y = 0; y < fr->rows; ++y) {
        if (copy) {
            std::memcpy(dst, src, columns * 4);
        } else {
            // The routine chosen for the processor works on unaligned rows of any length,
            // finishing the pixels beyond its last full vector one at a time.
            toArgb(src, dst, columns);
        }
        src += fr->srcRowBytes;
        dst += band->rowBytes;
        if (load != nullptr) {
            // The procedure is handed the position of the next row through codecData and may
            // replace it, so src is read back afterwards. The destination pointer is unaffected.
            band->codecData = reinterpret_cast<Ptr>(const_cast<UInt8*>(src));
            if (load(&band->codecData, fr->srcRowBytes, band->dataProcRecord.dataRefCon) != kErrNone)
                return kErrCodecAborted;
            src = reinterpret_cast<const UInt8*>(band->codecData);
        }
    }
    return kErrNone;
}

// DrawBand has finished with the band by the time it returns and keeps nothing allocated, so there
// is nothing to do here.
VYStatus CMYK_CDEndBand(CMYKCodecGlobals*, BaseCodecBandRecord*, VYStatus, int16_t) {
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kCMYKSelectors[] = {
    ROW(ComponentVersion, CMYK_CDVersion),
    CANDO,
    ROW(ComponentClose, CMYK_CDClose),
    ROW(ComponentOpen, CMYK_CDOpen),
    ROW(ImageCodecGetCodecInfo, CMYK_CDGetCodecInfo),
    ROW(ImageCodecBusy, CMYK_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, CMYK_CDGetCompressedImageSize),
    ROW(ImageCodecDisposeMemory, CMYK_CDDisposeMemory),
    ROW(ImageCodecNewImageBufferMemory, CMYK_CDNewImageBufferMemory),
    ROW(ImageCodecPreflight, CMYK_CDPreflight),
    ROW(ImageCodecInitialize, CMYK_CDInitialize),
    ROW(ImageCodecBeginBand, CMYK_CDBeginBand),
    ROW(ImageCodecDrawBand, CMYK_CDDrawBand),
    ROW(ImageCodecEndBand, CMYK_CDEndBand),
    ACCEPT(ImageCodecQueueStarting),
    ACCEPT(ImageCodecQueueStopping),
};
// clang-format on

constexpr auto kCMYKRows = StillCodecRows(kCMYKSelectors, StillPattern::kBaseDelegating);
constexpr SelectorTable kCMYKTable{kCMYKRows.Rows(), kStillImageCodecNegativeCount, kStillImageCodecRanges};

// Only 32-bit depth is announced, in line with the pixel size DrawBand insists on.
constexpr auto kCMYKCodecInfo = StillCodecInfoRecord({
    .name = "CMYK",
    .version = 3,
    .revision = 0x13,
    .decompressFlags = kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes32,
});
// The ID ties this resource to the request in CMYK_CDGetCodecInfo, so both must use the same
// constant.
constexpr ComponentResourceSpec kCMYKResources[] = {
    {kCodecInfoResourceType, kCMYKCodecInfoID, kCMYKCodecInfo.data(), kCMYKCodecInfo.size(), true},
};

}  // namespace

// The registration is built at compile time, so it does not depend on the order in which files are
// initialised.
constinit const ComponentRegistration kCMYKCodecRegistration{
    .description = {kImageDecompressorComponentType, kCMYKCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = CMYK_CDComponentDispatch,
    .name = "CMYK",
    .info = "Draws uncompressed CMYK pixels",
    .version = kCMYKCodecVersion,
    .resources = kCMYKResources,
    .sourceFolder = "codecs/image/pixfmt/cmyk",
};

VYStatus CMYK_CDComponentDispatch(ComponentParameters* params, void* storage) {
    // The second argument names the member holding the base instance, which the base-delegating
    // row pattern of the table relies on.
    return DispatchFromTable<kCMYKTable, &CMYKCodecGlobals::base>(params, storage);
}
