// The DV decompressor's routines: Open and Close, the information calls, Preflight and the band calls.
#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/common/codec_info_resource.h"
#include "codecs/image/dv/dv_decompressor_routines.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/settings/settings.h"

namespace {

constexpr int32_t kDVCapabilityFlags = 0x00832001;
// Any one of these bits in the condition flags makes DVC_DBeginBand choose the kernels again, even
// when the destination format has not changed.
constexpr UInt32 kReselectConditions = 0x004 | 0x400 | 0x800;

// Tells the formats the kernels write themselves from the rest, which are decoded as '2vuy' and
// must pass through the intermediate buffer.
bool FourFormats(OSType f) {
    return f == kDV2vuyFormat || f == kDVyuvsFormat || f == kDVv408Format || f == kDVr408Format;
}

// Depends on the system bits in codecModes, so DVSetSystem must have run first.
int FullHeight(const DVCDecompressorGlobals* g) { return (g->deco.codecModes & kDV625) ? 576 : 480; }

// The data-cache line from the host's processor query: 16 to 128 bytes, else 0 (not known).
UInt8 CacheLine() {
    SInt64 line = 0;
    if (VYGetHardwareValue("hw.cachelinesize", &line) != kErrNone) return 0;
    // Accepted sizes all divide 128. EnsureLocalBuffer aligns its buffer to 128 and rounds its
    // rows up to this line size, so each buffer row starts on a cache line.
    for (SInt64 size : {16, 32, 64, 128})
        if (line == size) return static_cast<UInt8>(size);
    return 0;
}

// Reads the 50 Mbps bit of codecModes to pick a threshold, so the system must be set before this
// call. A query that fails counts as a clock of zero or as no features.
UInt8 ProcessorFlags(const DVCDecompressorGlobals* g) {
    SInt32 clock = 0;
    if (Gestalt(FourCC("pclk"), &clock) != kErrNone) clock = 0;
    // The 64-bit type keeps the clock times the processor count from overflowing. Two processors
    // at 300,000,000 make 600,000,000.
    SInt64 total = clock;
    if (_MPIsFullyInitialized()) total *= MPProcessors();
    SInt32 features = 0;
    if (Gestalt(FourCC("ppcf"), &features) != kErrNone) features = 0;
    UInt8 flags = 0;
    if (features & 0x20) flags |= kDVPrefetch;
    if (features & 0x10) flags |= kDVVector;
    const bool fifty = (g->deco.codecModes & kDV50Mbps) != 0;
    SInt64 threshold = fifty ? 1000000000 : 600000000;
    // Vector units lower the speed needed for the fast flag: a total of 500,000,000 misses the
    // plain 600,000,000 threshold but passes the 400,000,000 one.
    if (flags & kDVVector) threshold = fifty ? 550000000 : 400000000;
    if (total >= threshold) flags |= kDVFastQS;
    return flags;
}

// Only the allocated block is disposed, because localBuffer is an aligned address inside it.
// Clearing all four fields lets this be called again, or before anything was allocated.
void FreeLocalBuffer(DVCDecompressorGlobals* g) {
    if (g->localBufferHandle) DisposePtr(g->localBufferHandle);
    g->localBufferHandle = nullptr;
    g->localBuffer = nullptr;
    g->localBufferSize = 0;
    g->localBufferRowbytes = 0;
}

// The intermediate buffer a picture is decoded into when it cannot be decoded straight into the
// destination: a whole picture of the chosen kernels' pixels. False when it cannot be had.
bool EnsureLocalBuffer(DVCDecompressorGlobals* g) {
    const DVCDecoGlobals* d = &g->deco;
    // Two bytes per pixel give 1440 bytes a row. With a 128-byte cache line that rounds up to
    // 1536, and 480 rows take 737,280 bytes. At an accuracy of 512 or less the row is halved but
    // the full height is kept, which is more than the quarter-size picture needs.
    ptrdiff_t rowBytes = static_cast<ptrdiff_t>(d->bytesPerPixel) * 720;
    if (d->accuracy <= 512) rowBytes /= 2;
    if (d->dcbzBlockSize) rowBytes = (rowBytes + d->dcbzBlockSize - 1) / d->dcbzBlockSize * d->dcbzBlockSize;
    size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(FullHeight(g));
    if (d->singleField) size /= 2;
    if (g->localBuffer != nullptr && g->localBufferSize == size) return true;
    FreeLocalBuffer(g);
    // Rounding the start up to a multiple of 128 skips at most 127 bytes, and the extra 128 cover
    // that.
    g->localBufferHandle = NewPtr(static_cast<Size>(size + 128));
    if (g->localBufferHandle == nullptr) return false;
    g->localBuffer =
        reinterpret_cast<UInt8*>((reinterpret_cast<uintptr_t>(g->localBufferHandle) + 127) & ~uintptr_t{127});
    g->localBufferSize = size;
    g->localBufferRowbytes = rowBytes;
    return true;
}

// The destination the band call describes: a pool buffer's own size, else the band's rectangle, else
// the rectangle the decompression was set up with.
void DestinationSize(const BaseCodecBandRecord* band, const DVBandRecord* r, int* width, int* height) {
    // Sizes from a pool buffer are capped at 32767 before they are narrowed to int.
    if (band->destBuffer != nullptr && FWBufferIsPixelBuffer(band->destBuffer)) {
        *width = static_cast<int>(std::min<size_t>(FWPixelBufferGetWidth(band->destBuffer), 0x7FFF));
        *height = static_cast<int>(std::min<size_t>(FWPixelBufferGetHeight(band->destBuffer), 0x7FFF));
        return;
    }
    const int w = band->destRect.right - band->destRect.left, h = band->destRect.bottom - band->destRect.top;
    // An empty or inverted rectangle counts as not given, and the size DVC_DBeginBand stored in
    // the band record is used instead.
    if (w > 0 && h > 0) {
        *width = w;
        *height = h;
    } else {
        *width = r->destWidth;
        *height = r->destHeight;
    }
}

// Shrinks the picture at the buffer's start from `width` x `height` to `toWidth` x `toHeight` in place,
// nearest neighbour in 4-byte units (two 2-byte pixels or one 4-byte pixel). Each unit written lies at
// or before every unit still to be read, so the picture is read before it is overwritten.
void ShrinkInPlace(UInt8* buffer, ptrdiff_t rowBytes, int width, int height, int toWidth, int toHeight,
                   int bytesPerPixel) {
    // Two-byte pixels move in pairs because a '2vuy' or 'yuvs' pair shares its chroma, and
    // splitting one would mix up Cb and Cr. The inner maximum prevents a division by zero.
    const int perUnit = std::max(1, 4 / std::max(1, bytesPerPixel));
    // From 720 to 320 pixels of two bytes, 360 units become 160, so target unit 1 reads source
    // unit 1 * 360 / 160 = 2.
    const int units = width / perUnit, toUnits = toWidth / perUnit;
    if (units <= 0 || toUnits <= 0 || toHeight <= 0) return;
    for (int y = 0; y < toHeight; ++y) {
        // The target must not be larger than the picture. Then y * height / toHeight is at least
        // y, and the source row is never above the row being written. DVC_DDrawBand ensures this
        // by passing the smaller of the two sizes.
        const UInt8* from = buffer + static_cast<ptrdiff_t>(static_cast<SInt64>(y) * height / toHeight) * rowBytes;
        UInt8* to = buffer + y * rowBytes;
        // The first unit is copied onto itself, which memmove allows and memcpy does not.
        for (int x = 0; x < toUnits; ++x)
            std::memmove(to + 4 * x, from + 4 * (static_cast<SInt64>(x) * units / toUnits), 4);
    }
}

}  // namespace

// ---- Open, Close, information ------------------------------------------------------------------

VYStatus DVC_DOpen(DVCDecompressorGlobals*, ComponentInstance self) {
    // The record is placed at a multiple of 128 inside a larger cleared block, so its address
    // usually differs from the block's. The block pointer is kept in the record, because
    // DisposePtr needs it in DVC_DClose.
    Ptr block = NewPtrClear(static_cast<Size>(sizeof(DVCDecompressorGlobals) + 128));
    if (block == nullptr) return MemErrorOr(kErrMemFull);
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + 127) & ~uintptr_t{127};
    auto* g = new (reinterpret_cast<void*>(start)) DVCDecompressorGlobals{};
    g->globalsBlockPtr = block;
    // Once the storage is set, DVC_DClose can reach the record. The error returns below therefore
    // leave the block and the delegate for it to release.
    SetComponentInstanceStorage(self, g);
    g->self = g->target = self;
    if (VYStatus err =
            OpenBaseComponent(self, kImageDecompressorComponentType, kImageCodecBaseSubType, &g->delegateComponent))
        return err;
    ComponentDescription d{};
    if (VYStatus err = GetComponentInfo(self, &d, nullptr, nullptr, nullptr)) return err;
    g->subtype = d.componentSubType;
    const DVSystem& system = DVSystemForSubtype(g->subtype);
    g->frameBytes = system.frameBytes;
    g->codecInfoID = system.codecInfoID;
    // The system is set twice on purpose. The first call supplies the 50 Mbps bit that
    // ProcessorFlags reads, and the second adds the processor flags to the result.
    DVSetSystem(&g->deco, g->subtype, 0);
    g->deco.dcbzBlockSize = CacheLine();
    DVSetSystem(&g->deco, g->subtype, ProcessorFlags(g));
    g->deco.fxGammaExponent = 0x10000;
    // Marks the tasks as not yet made; the first DVC_DBeginBand creates them, so an instance that
    // never draws starts none.
    g->numMPtasks = kDVTasksNotCreated;
    g->deco.bytesPerPixel = 0;
    // DVC_DPreflight writes five four-byte codes here, so the handle must hold at least 20 bytes.
    g->outputFormatsH = NewHandleClear(kDVOutputFormatsBytes);
    if (g->outputFormatsH == nullptr) return MemErrorOr(kErrMemFull);
    return kErrNone;
}

// Accepts the record of an open that stopped part-way: the delegate and the buffer are each
// released only if present, and a null record means there is nothing to release.
VYStatus DVC_DClose(DVCDecompressorGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    if (g->delegateComponent) CloseComponent(g->delegateComponent);
    g->delegateComponent = nullptr;
    // The tasks go first, while the buffer and the record they work with still exist.
    RemoveMPTasks(g);
    FreeLocalBuffer(g);
    DisposeHandle(g->outputFormatsH);
    // The pointer is copied out because it is a field of the record that the next line destroys.
    void* block = g->globalsBlockPtr;
    g->~DVCDecompressorGlobals();
    SetComponentInstanceStorage(self, nullptr);
    DisposePtr(static_cast<Ptr>(block));
    return kErrNone;
}

VYStatus DVC_DVersion(DVCDecompressorGlobals*) { return static_cast<VYStatus>(kDVCDecompressorVersion); }

VYStatus DVC_DTarget(DVCDecompressorGlobals* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->delegateComponent, &g->target, target);
}

VYStatus DVC_DGetCodecInfo(DVCDecompressorGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return GetCodecInfoResource(g->self, g->codecInfoID, info);
}

VYStatus DVC_DBusy(DVCDecompressorGlobals* g, ImageSequence seq) {
    // Without a delegate the answer is 0, not busy.
    return g->delegateComponent ? ImageCodecBusy(g->delegateComponent, seq) : 0;
}

VYStatus DVC_DGetCompressedImageSize(DVCDecompressorGlobals* g, ImageDescriptionHandle, Ptr, int32_t,
                                     ICMDataProcRecord*, int32_t* size) {
    // DV frames have a fixed size for each system, so neither the data nor the description is
    // examined.
    if (size == nullptr) return kErrParam;
    *size = static_cast<int32_t>(g->frameBytes);
    return kErrNone;
}

VYStatus DVC_DIsImageDescriptionEquivalent(DVCDecompressorGlobals* g, ImageDescriptionHandle desc,
                                           Boolean* equivalent) {
    if (desc == nullptr || equivalent == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    // The subtype is worked out again from the system bits alone. Zero means that no subtype
    // matches, and then no description counts as equivalent.
    const OSType own = DVSubtypeForFlags(static_cast<UInt8>(g->deco.codecModes & kDVUnknownSystem));
    *equivalent = own != 0 && f.cType == own;
    return kErrNone;
}

VYStatus DVC_DRequestGammaLevel(DVCDecompressorGlobals* g, Fixed source, Fixed destination, int32_t* canMatch) {
    // Only the exponent is stored here. It takes effect when DVC_DBeginBand next builds the gamma
    // tables.
    g->deco.fxGammaExponent = DVGammaLevel(source, destination);
    if (canMatch) *canMatch = 1;
    return kErrNone;
}

VYStatus DVC_DGetSourceDataGammaLevel(DVCDecompressorGlobals*, Fixed* level) {
    // The level returned is a 16.16 number: 2 + 0x3333 / 65536, or about 2.2.
    if (level == nullptr) return kErrParam;
    *level = 0x00023333;
    return kErrNone;
}

VYStatus DVC_DGetPreferredChunkSizeAndAlignment(DVCDecompressorGlobals*, ImageDescriptionHandle, Fixed, uint32_t,
                                                int32_t* chunkSize, int32_t* alignment) {
    if (chunkSize) *chunkSize = 0x100000;
    if (alignment) *alignment = 512;
    return kErrNone;
}

VYStatus DVC_DInitialize(DVCDecompressorGlobals*, BaseCodecCapabilities* caps) {
    // Asks for room for one DVBandRecord per frame, which DVC_DBeginBand fills and DVC_DDrawBand
    // reads through band->frameStorage.
    caps->frameStorageSize = static_cast<int32_t>(sizeof(DVBandRecord));
    caps->drawsIntoPoolBuffers = 1;  // pool buffers, as the base grants its own list of codec types
    return kErrNone;
}

VYStatus DVC_DQueueStarting(DVCDecompressorGlobals*) { return kErrNone; }
VYStatus DVC_DQueueStopping(DVCDecompressorGlobals*) { return kErrNone; }

// ---- Preflight ---------------------------------------------------------------------------------

VYStatus DVC_DPreflight(DVCDecompressorGlobals* g, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    // The kernels produce one fixed picture size per system, so a description of any other size or
    // depth is declined before anything else is set.
    if ((f.depth != 16 && f.depth != 24) || f.width != 720 || f.height != FullHeight(g))
        return kErrCodecNothingToBlit;
    if (CodecCapabilities* caps = p->capabilities) {
        caps->wantedPixelSize = 0;
        caps->extendWidth = caps->extendHeight = 0;
        // A minimum band of the full height keeps the picture in one piece, since DVC_DDrawBand
        // decodes a whole frame at a time.
        caps->bandMin = caps->bandInc = static_cast<int16_t>(FullHeight(g));
        caps->flags = kDVCapabilityFlags;
    }
    OSType* formats = reinterpret_cast<OSType*>(*g->outputFormatsH);
    // The zero ends the list.
    const OSType list[] = {kDV2vuyFormat, kDVyuvsFormat, kDVv408Format, kDVr408Format, 0};
    std::memcpy(formats, list, sizeof list);  // our own record: native four-char codes
    p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->outputFormatsH);

    // The level is taken before accuracy and singleField change, so that it can be compared with
    // the new one below.
    const DVDecodeLevel before = DVLevelFor(&g->deco);
    // The cap at 1023 also makes the value fit the 16-bit field.
    g->deco.accuracy = static_cast<SInt16>(std::min<CodecQ>(p->accuracy, 1023));
    p->requestedBufferWidth = f.width;
    p->requestedBufferHeight = f.height;
    g->deinterlace = 0;
    // A single field is honoured only from an accuracy of 768 up. Below that the request is
    // ignored, and the quarter-size or deinterlace case may apply instead.
    g->deco.singleField = p->singleFieldRequested && p->accuracy >= 768;
    if (g->deco.singleField) {
        p->requestedBufferHeight /= 2;
        g->reselect = 1;
    } else if (p->accuracy <= 512) {
        // Quarter size: the kernels of QS and QS_LQ write half the width and half the height.
        p->requestedBufferWidth /= 2;
        // A 720 x 480 image then asks for a 360 x 240 buffer.
        p->requestedBufferHeight /= 2;
    } else if (p->deinterlaceRequested) {
        // Reached only for a full-size picture with both fields; the two reduced sizes are never
        // filtered.
        g->deinterlace = 1;
        p->deinterlaceAcknowledged = 1;
        g->reselect = 2;
    }
    // The flag is only raised here. DVC_DBeginBand clears it after choosing kernels, so a change
    // is not lost if preflight runs again first.
    if (DVLevelFor(&g->deco) != before) g->levelChanged = 1;
    // A buffer of the image's own size is no request here: the host then draws straight into the
    // destination (any request sends it through a buffer of its own, which it copies only in the formats
    // it draws itself).
    if (p->requestedBufferWidth == f.width && p->requestedBufferHeight == f.height)
        p->requestedBufferWidth = p->requestedBufferHeight = 0;
    UInt8 answer = 0;
    // A flag is set only if the query succeeds and its answer is nonzero; `answer` is cleared
    // before each query so that an earlier result cannot leak into the next.
    g->usesOverlayBuffer = ICMSequenceGetInfo(p->sequenceID, FourCC("ovrl"), &answer) == kErrNone && answer;
    answer = 0;
    g->isOverlayBuffer = ICMSequenceGetInfo(p->sequenceID, FourCC("iovl"), &answer) == kErrNone && answer;
    answer = 0;
    g->deco.isPCIBuffer = ICMSequenceGetInfo(p->sequenceID, FourCC("ipci"), &answer) == kErrNone && answer;
    answer = 0;
    if (ICMSequenceGetInfo(p->sequenceID, FourCC("iagp"), &answer) == kErrNone) g->isAGPBuffer = answer != 0;
    return kErrNone;
}

// ---- Band calls --------------------------------------------------------------------------------

VYStatus DVC_DBeginBand(DVCDecompressorGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band,
                        uint32_t) {
    DVCDecoGlobals* d = &g->deco;
    const UInt32 conditions = static_cast<UInt32>(p->conditionFlags);
    // 1. Gamma tables.
    if ((conditions & kCodecConditionNewDestination) || !g->tablesBuilt) {
        // The tables must exist before step 5, because choosing the 'r408' kernels lowers the
        // gamma table in place.
        DVBuildGammaTables(d);
        g->tablesBuilt = 1;
    }
    // 2. Tasks.
    if (g->numMPtasks == kDVTasksNotCreated) DVCreateMPTasks(g);
    // 3. Data loading; a frame shorter than the system's is refused rather than read past its end.
    if (p->dataProcRecord.dataProc != nullptr) {
        // A negative size counts as zero, and so as too short.
        if (static_cast<size_t>(std::max<int32_t>(p->bufferSize, 0)) < g->frameBytes) return kErrCodecAborted;
        if (p->dataProcRecord.dataProc(&p->data, static_cast<int32_t>(g->frameBytes), p->dataProcRecord.dataRefCon))
            return kErrCodecAborted;
        // The loader receives the address of p->data and may move it, so the pointer is read only
        // after the call.
        band->codecData = p->data;
    } else if (p->bufferSize > 0 && static_cast<size_t>(p->bufferSize) < g->frameBytes) {
        return kErrCodecBadData;
    }
    // 4. The band record.
    auto* r = static_cast<DVBandRecord*>(band->frameStorage);
    if (r == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    r->imageWidth = static_cast<UInt16>(f.width);
    r->one = 1;
    // An inverted rectangle is stored as zero, not as a large unsigned number.
    r->destWidth = static_cast<UInt16>(std::max(0, p->dstRect.right - p->dstRect.left));
    r->destHeight = static_cast<UInt16>(std::max(0, p->dstRect.bottom - p->dstRect.top));
    r->destFormat = p->dstPixMap.pixelFormat != 0 ? p->dstPixMap.pixelFormat
                                                  : static_cast<OSType>(p->dstPixMap.pixelSize);
    // 5. Kernel choice.
    if ((conditions & kReselectConditions) || g->reselect || g->levelChanged || d->PixOutProc == nullptr ||
        r->destFormat != g->chosenFormat) {
        // Both requests are used up here, so later frames keep their kernels until something
        // changes again.
        g->reselect = g->levelChanged = 0;
        const OSType format = r->destFormat;
        g->chosenFormat = format;
        // Lowering cannot be undone, so leaving 'r408' needs a fresh table; otherwise the other
        // formats would come out too dark.
        if (d->intermediatePixelFormat == kDVr408Format && format != kDVr408Format && g->tablesBuilt)
            DVBuildGammaTables(d);  // the table was lowered for 'r408'
        DVChooseKernels(d, format);
        g->bDestFormatFullySupported = FourFormats(format);
        // If the buffer cannot be had in step 6, only an unsupported format fails. A supported one
        // goes on, and DVC_DDrawBand decodes it straight into the destination.
        d->bNeedIntermediateOffscreen =
            g->isOverlayBuffer || (g->usesOverlayBuffer && !g->isAGPBuffer) || !g->bDestFormatFullySupported;
        // Only kernels that write straight into the destination need this; the intermediate buffer
        // is ordinary memory.
        d->bUse64BitWrites = d->isPCIBuffer && !d->bNeedIntermediateOffscreen;
    }
    // 6. The intermediate buffer.
    if (d->bNeedIntermediateOffscreen && !EnsureLocalBuffer(g) && !g->bDestFormatFullySupported)
        return MemErrorOr(kErrMemFull);
    // 7. Every DV frame is a key frame.
    band->frameType = kCodecFrameTypeKey;
    return kErrNone;
}

VYStatus DVC_DDrawBand(DVCDecompressorGlobals* g, BaseCodecBandRecord* band) {
    DVCDecoGlobals* d = &g->deco;
    const auto* r = static_cast<const DVBandRecord*>(band->frameStorage);
    if (r == nullptr || band->codecData == nullptr || band->baseAddr == nullptr) return kErrParam;
    // The picture size follows the current level, so it may be half the image's width and height.
    const int pictureWidth = DVPictureWidth(d), pictureHeight = DVPictureHeight(d);
    int destWidth = 0, destHeight = 0;
    DestinationSize(band, r, &destWidth, &destHeight);
    UInt8* dest = reinterpret_cast<UInt8*>(band->baseAddr);
    const ptrdiff_t destRowBytes = band->rowBytes;
    // No row drawn passes the destination's row bytes.
    const bool converts = d->intermediatePixelFormat != r->destFormat &&
                          (r->destFormat == kDVv408Format || r->destFormat == kDVr408Format);
    // A converted pixel takes 4 bytes whatever the decoded size. With 1280 row bytes, at most 320
    // converted pixels fit, or 640 of two bytes. The magnitude of the row bytes is used because
    // they may be negative for a bottom-up destination.
    const int outBytes = converts ? 4 : std::max<int>(d->bytesPerPixel, 1);
    destWidth = static_cast<int>(
        std::min<ptrdiff_t>(destWidth, (destRowBytes < 0 ? -destRowBytes : destRowBytes) / outBytes));
    // An empty destination is a success with nothing drawn, not an error.
    if (destWidth <= 0 || destHeight <= 0) return kErrNone;
    // A destination smaller than the picture gets the picture shrunk to its size (through the
    // intermediate buffer); a larger one keeps what lies outside the picture.
    const bool shrinks = destWidth < pictureWidth || destHeight < pictureHeight;
    const int width = std::min(destWidth, pictureWidth);
    const int height = std::min(destHeight, pictureHeight);
    // Shrinking cannot do without the buffer, so here a failed allocation ends the call even for a
    // supported format.
    if (shrinks && !EnsureLocalBuffer(g)) return MemErrorOr(kErrMemFull);
    const auto* frame = reinterpret_cast<const UInt8*>(band->codecData);
    const bool vector = (d->codecModes & kDVVector) != 0;
    const uintptr_t address = reinterpret_cast<uintptr_t>(dest);
    // The buffer may remain from an earlier frame, so its existence alone does not route the
    // picture through it.
    if (g->localBuffer != nullptr && (d->bNeedIntermediateOffscreen || shrinks)) {
        // The whole picture is decoded first, then shrunk within the buffer, and only the final
        // width and height are copied out.
        DecompressFrameConcurrentlyMP(g, frame, g->localBuffer, g->localBufferRowbytes);
        if (shrinks)
            ShrinkInPlace(g->localBuffer, g->localBufferRowbytes, pictureWidth, pictureHeight, width, height,
                          d->bytesPerPixel);
        // Address and row bytes are both tested, because only then does every row start on the
        // boundary.
        const bool align16 = address % 16 == 0 && destRowBytes % 16 == 0;
        const bool align8 = address % 8 == 0 && destRowBytes % 8 == 0;
        if (converts) {
            const bool r408 = r->destFormat == kDVr408Format;
            // Counts source bytes, at two per '2vuy' pixel: 720 pixels read 1440 bytes, and the
            // conversion writes 2880.
            const ptrdiff_t bytes = static_cast<ptrdiff_t>(width) * 2;
            auto convert = vector && align16 ? (r408 ? vec_CopyBuffer_2vuy_to_r408 : vec_CopyBuffer_2vuy_to_v408)
                                             : (r408 ? CopyBuffer_2vuy_to_r408 : CopyBuffer_2vuy_to_v408);
            convert(g->localBuffer, dest, height, bytes, g->localBufferRowbytes, destRowBytes);
        } else {
            const ptrdiff_t bytes = static_cast<ptrdiff_t>(width) * d->bytesPerPixel;
            // Takes the widest move the alignment permits; all three copies give the same bytes.
            auto copy = vector && align16 ? vec_CopyBuffer16 : align8 ? CopyBuffer8 : CopyBuffer4;
            copy(g->localBuffer, dest, height, bytes, g->localBufferRowbytes, destRowBytes);
        }
    } else if (!g->bDestFormatFullySupported) {
        // Decoding straight into such a destination would leave '2vuy' pixels in a format that is
        // not '2vuy'.
        return kErrMemFull;
    } else {
        DecompressFrameConcurrentlyMP(g, frame, dest, destRowBytes);
    }
    // The filter works in place on the destination, so it runs after decoding or copying is
    // complete, and over the drawn width and height only.
    if (g->deinterlace) DVDeinterlace(r->destFormat, vector, height, width, dest, destRowBytes);
    return kErrNone;
}

VYStatus DVC_DEndBand(DVCDecompressorGlobals* g, BaseCodecBandRecord* band, VYStatus, int16_t) {
    // Steps past the frame just drawn, so codecData points to the data following it.
    band->codecData += g->frameBytes;
    return kErrNone;
}
