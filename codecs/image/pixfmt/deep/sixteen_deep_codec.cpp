// The sixteen-deep codec: selector table, registrations, dispatch entry and routines.
#include "codecs/image/pixfmt/deep/sixteen_deep_codec.h"

#include <algorithm>

#include "codecs/image/common/pixel_format_frame.h"
#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/icm/icm_pixels.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

// Decompresses four subtypes of uncompressed 16-bit-a-component pixels through one set of
// handlers. Open records the subtype in the globals, and the later handlers derive the pixel size,
// the wanted formats and the copy procedure from it. Preflight publishes the destination formats
// the codec can write. BeginBand then fills the frame record in the band's user area with
// geometry, flags and source position, and DrawBand chooses a copy procedure from that record and
// runs it. The source position stays in the record between bands, so BeginBand must run before
// DrawBand. The selector table at the end connects these handlers to the dispatch entry that all
// four registrations share.
int32_t SixteenDeepBytesPerPixel(OSType subtype) {
    switch (subtype) {
        case kB16gPixelFormat:
            return 2;
        case kB32aPixelFormat:
            return 4;
        case kB48rPixelFormat:
            return 6;
        case kB64aPixelFormat:
            return 8;
        default:
            return 0;
    }
}

namespace {

// Compared both with the destination table's seed and with the image's clutID before plain 8-bit
// indexed output is offered.
constexpr int32_t kGreyTableSeed = 40;  // the seed of the standard 8-bit grey colour table

// Lists three of the four subtypes; 'b64a' is the fallback passed in GetCodecInfo, so a new
// subtype needs a row here or it would report the 'b64a' information.
constexpr StillCodecInfoId kInfoIds[] = {{kB16gPixelFormat, kB16gCodecInfoID},
                                         {kB32aPixelFormat, kB32aCodecInfoID},
                                         {kB48rPixelFormat, kB48rCodecInfoID}};

// Scaling is done here only for a plain scale (with or without a move) that mirrors nothing.
bool ScalesItself(const MatrixRecord* m) {
    // Without a matrix there is nothing to scale, and the band is drawn row for row.
    if (m == nullptr) return false;
    const int16_t type = GetMatrixType(m);
    // A negative diagonal term would mirror the picture, and the copy loops step forward only,
    // through rows and columns alike.
    return (type == kScaleMatrixType || type == kScaleTranslateMatrixType) && m->matrix[0][0] > 0 &&
           m->matrix[1][1] > 0;
}

// The subtype is read before the globals are created, so a failure there leaves nothing allocated.
// The base is opened once the globals exist, because its instance is stored in them.
VYStatus SixteenDeep_CDOpen(SixteenDeepGlobals*, ComponentInstance self) {
    OSType subtype = 0;
    if (VYStatus err = StillOpenedSubtype(self, &subtype)) return err;
    SixteenDeepGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->subtype = subtype;
    if (VYStatus err = StillOpenBase(self, &g->base)) return err;
    g->target = self;
    StillRegisterPixelFormats(kSixteenDeepPixelFormats);
    return kErrNone;
}

VYStatus SixteenDeep_CDClose(SixteenDeepGlobals* g, ComponentInstance self) {
    // Storage is null when Open stopped before the globals were made, and there is then nothing to
    // release.
    if (g == nullptr) return kErrNone;
    // The base may be missing if opening it failed, so it is closed only when present. The globals
    // go last because the two releases before them read their fields.
    if (g->base != nullptr) CloseComponent(g->base);
    DisposeHandle(reinterpret_cast<Handle>(g->wantedFormats));
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SixteenDeep_CDVersion(SixteenDeepGlobals*) {
    return static_cast<VYStatus>(kSixteenDeepCodecVersion);
}

VYStatus SixteenDeep_CDGetCodecInfo(SixteenDeepGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, StillCodecInfoIdFor(kInfoIds, g->subtype, kB64aCodecInfoID), info);
}

VYStatus SixteenDeep_CDBusy(SixteenDeepGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}

// Gives the size of tightly packed rows, width x height x bytes a pixel, with no row padding
// counted.
VYStatus SixteenDeep_CDGetCompressedImageSize(SixteenDeepGlobals* g, ImageDescriptionHandle desc, Ptr,
                                                     int32_t, ICMDataProcRecord*, int32_t* size) {
    const int32_t bpp = SixteenDeepBytesPerPixel(g->subtype);
    if (size == nullptr || bpp == 0) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    // The product is formed in 64 bits so that the range test sees the true value: 20000 x 20000 x
    // 8 is 3,200,000,000, which is above INT32_MAX and is refused, while the same picture at 2
    // bytes a pixel gives 800,000,000 and passes.
    const int64_t bytes = int64_t{f.width} * f.height * bpp;
    if (bytes > INT32_MAX || bytes < 0) return kErrParam;
    *size = static_cast<int32_t>(bytes);
    return kErrNone;
}

VYStatus SixteenDeep_CDDisposeMemory(SixteenDeepGlobals*, Ptr data) {
    return StillDisposeMemory(data);
}

VYStatus SixteenDeep_CDNewImageBufferMemory(SixteenDeepGlobals* g, CodecDecompressParams* p, int32_t,
                                                   ICMMemoryDisposedProcPtr, void*) {
    // An unknown subtype has a pixel size of 0, which could not describe a buffer, so it is
    // refused first.
    const int32_t bpp = SixteenDeepBytesPerPixel(g->subtype);
    if (bpp == 0) return kErrParam;
    return StillNewImageBufferMemory(p, {bpp});
}

// Reports the size of the frame record; BeginBand and DrawBand cast band->frameStorage to that
// same type, so the two must change together.
VYStatus SixteenDeep_CDInitialize(SixteenDeepGlobals*, BaseCodecCapabilities* caps) {
    return StillInitialize(caps, static_cast<int32_t>(sizeof(SixteenDeepFrameRecord)), true);
}

// Sets the capabilities and builds the zero-ended list of formats that the copy procedures can
// write. A format offered here needs a matching branch in GetSixteenDeepCopyProc, or DrawBand
// fails with a parameter error.
VYStatus SixteenDeep_CDPreflight(SixteenDeepGlobals* g, CodecDecompressParams* p) {
    CodecCapabilities* caps = p->capabilities;
    caps->wantedPixelSize = 0;
    caps->extendWidth = caps->extendHeight = 0;
    // Bands may be as small as one row, since the copy keeps its source position from one band to
    // the next.
    caps->bandMin = caps->bandInc = 1;
    if (p->maskBits != nullptr) caps->flags |= kCodecCanMask;
    // BeginBand repeats this test to set scaleFlag, so the capability announced here and the
    // procedure chosen later agree.
    if (ScalesItself(p->matrix)) caps->flags |= kCodecCanScale;
    if (p->dataProcRecord.dataProc != nullptr) caps->flags |= kCodecReadsThroughDataProc;
    // The handle is allocated once an instance and refilled by later calls; Close disposes of it.
    if (g->wantedFormats == nullptr) {
        auto** list =
            reinterpret_cast<OSType**>(NewHandleClear(kSixteenDeepWantedListEntries * sizeof(OSType)));
        if (list == nullptr) return kErrMemFull;
        g->wantedFormats = list;
    }
    OSType* const start = *g->wantedFormats;
    OSType* at = start;
    const OSType dst = PixelFormatOfDestination(p->dstPixMap);
    switch (g->subtype) {
        case kB32aPixelFormat:
        case kB48rPixelFormat:
        case kB64aPixelFormat:
            // A destination in the codec's own format puts that format first, which allows a copy
            // at full depth. Otherwise the ARGB formats come first and the 16-bit format is last.
            if (dst == g->subtype) {
                *at++ = g->subtype;
                ICMListWantedPixelFormats(k32ARGBPixelFormat, &at, dst);
            } else {
                ICMListWantedPixelFormats(k32ARGBPixelFormat, &at, dst == k32ARGBPixelFormat ? dst : 0);
                *at++ = g->subtype;
            }
            break;
        case kB16gPixelFormat: {
            ImageDescriptionFields f{};
            GetImageDescriptionFields(p->imageDescription, &f);
            const CTabHandle table = p->dstPixMap.pmTable;
            if (dst == kB16gPixelFormat) {
                *at++ = kB16gPixelFormat;
                *at++ = k8IndexedGrayPixelFormat;
            } else {
                // Plain 8-bit indexed output is offered only if both the destination's table and
                // the image's clutID are the standard grey one. The copy writes grey indices
                // without looking at a table, so with another table the indices would select the
                // wrong colours.
                if (p->dstPixMap.pixelSize == 8 && table != nullptr && *table != nullptr &&
                    (*table)->ctSeed == kGreyTableSeed && f.clutID == kGreyTableSeed)
                    *at++ = k8IndexedPixelFormat;
                *at++ = k8IndexedGrayPixelFormat;
                *at++ = kB16gPixelFormat;
            }
            break;
        }
        // Reached for a subtype outside the four; wantedDestinationPixelTypes is then left as it
        // was.
        default:
            return kErrParam;
    }
    // The host writes at most kVYWantedPixelFormatsMax formats: with ours and the 0 the list holds 33.
    *at = 0;
    // The list stays the property of the globals: the caller gets the handle itself, and the next
    // Preflight on this instance overwrites its contents.
    p->wantedDestinationPixelTypes = g->wantedFormats;
    return kErrNone;
}

// Fills all that the copy procedure reads, then checks that the source data can supply the rows.
// The checks come last because they depend on the scale flag, the clipped stop line and the row
// bytes worked out above them.
VYStatus SixteenDeep_CDBeginBand(SixteenDeepGlobals* g, CodecDecompressParams* p,
                                        BaseCodecBandRecord* band, uint32_t) {
    const int32_t bpp = SixteenDeepBytesPerPixel(g->subtype);
    if (bpp == 0) return kErrParam;
    auto* fr = static_cast<SixteenDeepFrameRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    fr->conditionFlags = p->conditionFlags;
    // The user area is not cleared between frames: a position left by another frame is not this one's.
    if ((p->conditionFlags & kCodecConditionFirstBand) || fr->frameData != band->codecData) {
        fr->sourcePtr = reinterpret_cast<const UInt8*>(band->codecData);
        fr->sourceLine = 0;
        fr->frameData = band->codecData;
        // The position is now row 0, yet this band may start lower; the flag makes the copy step
        // over the rows between.
        fr->catchUp = true;
    }
    fr->imageWidth = f.width;
    fr->imageHeight = f.height;
    fr->sourceRowBytes = StoredRowBytes(f.dataSize, f.width, f.height, bpp);
    fr->dstBaseAddr = band->baseAddr;
    fr->dstRowBytes = band->rowBytes;
    fr->dstWidth = p->dstRect.right - p->dstRect.left;
    fr->dstHeight = p->dstRect.bottom - p->dstRect.top;
    fr->dstFormat = PixelFormatOfDestination(p->dstPixMap);
    fr->ditherFlag = (p->transferMode & kDitherCopyMode) != 0 ? 1 : 0;
    fr->maskFlag = p->maskBits != nullptr ? 1 : 0;
    // The copy reads the mask only under maskFlag, so a stale mask from an earlier band does no
    // harm.
    if (fr->maskFlag) fr->mask = {p->maskBits->baseAddr, p->maskBits->rowBytes, p->maskBits->bounds};
    fr->scaleFlag = 0;
    fr->bandStartLine = p->startLine;
    // The band's stop line may lie beyond the picture, so it is cut to the image height.
    fr->bandStopLine = std::min<int32_t>(p->stopLine, f.height);
    fr->dstStartLine = fr->bandStartLine;
    // Unscaled, source row n lands on destination row n, so the band also ends at the
    // destination's height.
    fr->dstStopLine = std::min(fr->bandStopLine, fr->dstHeight);
    if (ScalesItself(p->matrix) && f.height > 0) {
        fr->scaleFlag = 1;
        const Fixed ratio = FixDiv(fr->dstHeight, f.height);
        auto line = [&](int32_t sourceLine) {
            // The 64-bit product is clamped before it is narrowed to Fixed, so a large line number
            // saturates rather than wraps.
            const int64_t product = int64_t{sourceLine} * ratio;
            return FixRound(static_cast<Fixed>(std::clamp<int64_t>(product, INT32_MIN, INT32_MAX)));
        };
        fr->dstStartLine = std::max(line(fr->bandStartLine), 0);
        fr->dstStopLine = std::min(line(fr->bandStopLine), fr->dstHeight);
        const int32_t mapHeight = p->dstPixMap.bounds.bottom - p->dstPixMap.bounds.top;
        // Limits the rows a scaled band writes to the height of the destination map.
        fr->dstStopLine = std::min(fr->dstStopLine, fr->dstStartLine + mapHeight);
        // The steps spread width - 1 source intervals over the destination: 101 columns drawn into
        // 200 give FixDiv(200, 100) = 2.0 and a step of 0.5. Destination column 199 then samples
        // position 99.5, between the last two source columns.
        fr->hInverseStep = f.width >= 1 ? FixDiv(kFixed1, FixDiv(fr->dstWidth, f.width - 1)) : 0;
        fr->vInverseStep = f.height >= 1 ? FixDiv(kFixed1, FixDiv(fr->dstHeight, f.height - 1)) : 0;
    }
    fr->dataProc = p->dataProcRecord.dataProc;
    fr->dataRefCon = p->dataProcRecord.dataRefCon;
    // Each frame is drawn from its own data alone, so it is reported as a key frame.
    band->frameType = kCodecFrameTypeKey;
    // The rows the frame reads must lie in the data it came with (when that is all there): scaled, any row.
    // Through a data-loading procedure the buffer holds what one step reads: a row, or two when scaling.
    const int32_t rows = fr->dataProc != nullptr ? (fr->scaleFlag ? 2 : 1)
                         : fr->scaleFlag         ? f.height
                                                 : fr->bandStopLine;
    if (f.width > 0 && !StoredRowsFit(0, std::min<int32_t>(rows, f.height), fr->sourceRowBytes, 0,
                                      int64_t{f.width} * bpp, p->bufferSize))
        return kErrCodecBadData;
    // The loading procedure is asked for whole rows of sourceRowBytes, so one row must cover the
    // pixels read from it: 100 pixels of 'b48r' need 600 bytes.
    if (fr->dataProc != nullptr && f.width > 0 &&
        !LoadedRowHoldsPixels(fr->sourceRowBytes, 0, int64_t{f.width} * bpp))
        return kErrCodecBadData;
    return kErrNone;
}

// Relies on the record that BeginBand filled. The procedure is looked up afresh for each band from
// the recorded format and flags.
VYStatus SixteenDeep_CDDrawBand(SixteenDeepGlobals* g, BaseCodecBandRecord* band) {
    auto* fr = static_cast<SixteenDeepFrameRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    // The address and row bytes are taken again from the band, so the copy writes where the band
    // points now and not where it pointed at BeginBand.
    fr->dstBaseAddr = band->baseAddr;
    fr->dstRowBytes = band->rowBytes;
    const SixteenDeepCopyProc copy = GetSixteenDeepCopyProc(g->subtype, fr->dstFormat, fr->maskFlag != 0,
                                                            fr->scaleFlag != 0, fr->ditherFlag != 0);
    // Null means that this subtype cannot be written in the destination's format.
    if (copy == nullptr) return kErrParam;
    // A band that draws no line still moves the frame's position on (its catch-up).
    if (fr->sourcePtr == nullptr) return kErrParam;
    // A null destination is refused only if there are rows to write.
    if (fr->dstStopLine > fr->dstStartLine && fr->dstBaseAddr == nullptr) return kErrParam;
    if (fr->maskFlag && fr->mask.baseAddr == nullptr) return kErrParam;
    return copy(fr);
}

// Nothing is released here: the frame record must keep its position for the frame's next band.
VYStatus SixteenDeep_CDEndBand(SixteenDeepGlobals*, BaseCodecBandRecord*, VYStatus, int16_t) {
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kSixteenDeepSelectors[] = {
    ROW(ComponentVersion, SixteenDeep_CDVersion),
    CANDO,
    ROW(ComponentClose, SixteenDeep_CDClose),
    ROW(ComponentOpen, SixteenDeep_CDOpen),
    ROW(ImageCodecGetCodecInfo, SixteenDeep_CDGetCodecInfo),
    ROW(ImageCodecBusy, SixteenDeep_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, SixteenDeep_CDGetCompressedImageSize),
    ROW(ImageCodecDisposeMemory, SixteenDeep_CDDisposeMemory),
    ROW(ImageCodecNewImageBufferMemory, SixteenDeep_CDNewImageBufferMemory),
    ROW(ImageCodecPreflight, SixteenDeep_CDPreflight),
    ROW(ImageCodecInitialize, SixteenDeep_CDInitialize),
    ROW(ImageCodecBeginBand, SixteenDeep_CDBeginBand),
    ROW(ImageCodecDrawBand, SixteenDeep_CDDrawBand),
    ROW(ImageCodecEndBand, SixteenDeep_CDEndBand),
    ACCEPT(ImageCodecQueueStarting),
    ACCEPT(ImageCodecQueueStopping),
};
// clang-format on

constexpr auto kSixteenDeepRows = StillCodecRows(kSixteenDeepSelectors, StillPattern::kBaseDelegating);
// Built at compile time, which lets the dispatch entry take the table as a template argument.
constexpr SelectorTable kSixteenDeepTable{kSixteenDeepRows.Rows(), kStillImageCodecNegativeCount,
                                          kStillImageCodecRanges};

// Version 3 and revision 0x16 are the two halves of kSixteenDeepCodecVersion (0x00030016), so the
// four records and that constant must change together. The compress flags are 0 because the codec
// only decompresses.
constexpr auto kGreyInfo = StillCodecInfoRecord({.name = "16-bit Grayscale",
                                                 .version = 3,
                                                 .revision = 0x16,
                                                 .decompressFlags = kStillCodecDoes32,
                                                 .compressFlags = 0,
                                                 .formatFlags = kStillCodecDoes32});
constexpr auto kAlphaGreyInfo = StillCodecInfoRecord({.name = "16-bit Grayscale with Alpha",
                                                      .version = 3,
                                                      .revision = 0x16,
                                                      .decompressFlags = kStillCodecDoes32,
                                                      .compressFlags = 0,
                                                      .formatFlags = kStillCodecDoes32});
constexpr auto kRgbInfo = StillCodecInfoRecord({.name = "48-bit RGB",
                                                .version = 3,
                                                .revision = 0x16,
                                                .decompressFlags = kStillCodecDoes32,
                                                .compressFlags = 0,
                                                .formatFlags = kStillCodecDoes32});
constexpr auto kArgbInfo = StillCodecInfoRecord({.name = "64-bit ARGB",
                                                 .version = 3,
                                                 .revision = 0x16,
                                                 .decompressFlags = kStillCodecDoes32,
                                                 .compressFlags = 0,
                                                 .formatFlags = kStillCodecDoes32});
// The ids must match those GetCodecInfo looks up, since that is how a subtype reaches its own
// record.
constexpr ComponentResourceSpec kSixteenDeepResources[] = {
    {kCodecInfoResourceType, kB16gCodecInfoID, kGreyInfo.data(), kGreyInfo.size(), true},
    {kCodecInfoResourceType, kB32aCodecInfoID, kAlphaGreyInfo.data(), kAlphaGreyInfo.size(), true},
    {kCodecInfoResourceType, kB48rCodecInfoID, kRgbInfo.data(), kRgbInfo.size(), true},
    {kCodecInfoResourceType, kB64aCodecInfoID, kArgbInfo.data(), kArgbInfo.size(), true},
};

// The registrations differ only in subtype and name. They share the entry point and carry all four
// information records, and an instance learns which one it serves in Open.
constexpr ComponentRegistration Row(OSType subtype, const char* name) {
    return ComponentRegistration{
        .description = {kImageDecompressorComponentType, subtype, kVistrelManufacturer, 0, 0},
        .entry = SixteenDeep_CDComponentDispatch,
        .name = name,
        .info = "Draws uncompressed pixels of 16 bits a component",
        .version = kSixteenDeepCodecVersion,
        .resources = kSixteenDeepResources,
        .sourceFolder = "codecs/image/pixfmt/deep",
    };
}

}  // namespace

// constinit forces the array to be built at compile time, so other static initialisers can read it
// whatever their order.
constinit const ComponentRegistration kSixteenDeepRegistrations[4] = {
    Row(kB64aPixelFormat, "64-bit ARGB"),
    Row(kB48rPixelFormat, "48-bit RGB"),
    Row(kB32aPixelFormat, "16-bit Grayscale with Alpha"),
    Row(kB16gPixelFormat, "16-bit Grayscale"),
};

// The member pointer tells the dispatcher which field of the globals holds the base instance, so
// that field must stay a ComponentInstance.
VYStatus SixteenDeep_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSixteenDeepTable, &SixteenDeepGlobals::base>(params, storage);
}
