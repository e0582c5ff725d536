// The H.261 decompressor: selector table, registration, dispatch entry and routines.
#include "codecs/image/h26x/h261/h261_decompressor.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/h26x/h261/h261_decode.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {


// Connects the H.261 decoder to the image codec component interface through a selector table.
// Opening an instance sets up its record, its base component and the holder of the shared tables;
// Preflight then builds the tables and the frame stores for QCIF or CIF. For each frame, BeginBand
// fills an H261DecompressRecord in the band's frame storage, and DrawBand completes it and runs
// the decoder. DrawBand fails unless Preflight has created the instance state. The shared tables
// hang on the component's refcon and are created, built and released under one lock.
constexpr int32_t kH261PreflightFlags = 0x1020;

VYStatus H261_DOpen(H261ComponentGlobals*, ComponentInstance self) { return H261OpenComponent(self); }

VYStatus H261_DClose(H261ComponentGlobals* g, ComponentInstance self) {
    // Close also has to succeed for an instance that never got its record.
    if (g == nullptr) return kErrNone;
    // The record is disposed of last, because the release still works on its fields. If the
    // release fails, the record stays.
    if (VYStatus err = H261ReleaseComponent(g, self)) return err;
    DisposeHandle(reinterpret_cast<Handle>(g->wantedPixelTypes));
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus H261_DVersion(H261ComponentGlobals*) {
    return static_cast<VYStatus>(kH261CodecVersion);
}

// The new target is kept; the base keeps calling this instance.
VYStatus H261_DTarget(H261ComponentGlobals* g, ComponentInstance target) {
    // The target is recorded here and the base is not told.
    g->target = target;
    return kErrNone;
}

VYStatus H261_DGetCodecInfo(H261ComponentGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kH261CodecInfoID, info);
}

VYStatus H261_DBusy(H261ComponentGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}

VYStatus H261_DGetCompressedImageSize(H261ComponentGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                      ICMDataProcRecord*, int32_t*) {
    return kErrCodecUnimplemented;
}

VYStatus H261_DGetSimilarity(H261ComponentGlobals*, PixMapHandle, const Rect*, ImageDescriptionHandle, Ptr,
                             Fixed*) {
    return kErrCodecUnimplemented;
}

VYStatus H261_DTrimImage(H261ComponentGlobals*, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*, Ptr,
                         int32_t, ICMFlushProcRecord*, Rect*, ICMProgressProcRecord*) {
    return kErrCodecUnsupportedSampling;
}

VYStatus H261_DInitialize(H261ComponentGlobals*, BaseCodecCapabilities* caps) {
    // The size given is that of the record which BeginBand and DrawBand expect in
    // band->frameStorage.
    return StillInitialize(caps, static_cast<int32_t>(sizeof(H261DecompressRecord)), true);
}

VYStatus H261_DPreflight(H261ComponentGlobals* g, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    // An empty or negative size is refused before it reaches the extension arithmetic and the
    // choice of format.
    if (f.width < 1 || f.height < 1) return kErrCodecBadData;
    CodecCapabilities* caps = p->capabilities;
    caps->wantedPixelSize = 32;
    // The list is allocated on the first Preflight and reused by later ones; Close disposes of it.
    if (g->wantedPixelTypes == nullptr)
        g->wantedPixelTypes = reinterpret_cast<OSType**>(NewHandleClear(4 * static_cast<Size>(sizeof(OSType))));
    // A failed allocation is no error here: the wanted types are then passed on as null.
    if (g->wantedPixelTypes != nullptr) {
        OSType* list = *g->wantedPixelTypes;
        list[0] = FourCC("yuvu");
        list[1] = FourCC("yuvs");
        // The zero ends the list, so it has to stay behind the last format.
        list[2] = 0;
    }
    p->wantedDestinationPixelTypes = g->wantedPixelTypes;
    caps->flags |= kH261PreflightFlags;
    // A band as high as the image makes the whole picture one band, which the decoder needs
    // because it decodes a picture in one call.
    caps->bandMin = caps->bandInc = f.height;
    // Rounds the size up to a multiple of 8: a width of 100 is extended by 4, a width of 176 by 0.
    caps->extendWidth = static_cast<int16_t>((8 - f.width % 8) % 8);
    caps->extendHeight = static_cast<int16_t>((8 - f.height % 8) % 8);

    // One dimension too large for QCIF is enough: 180 x 100 is handled as CIF.
    const int32_t isCIF = f.width > 176 || f.height > 144 ? 1 : 0;
    {
        // Several instances may prepare at once, and they share these tables. The lock ends with
        // this block, since what follows belongs to this instance alone.
        std::lock_guard<std::mutex> hold(H261SharedLock());
        // The table builders answer 1 when memory runs out: out of memory to the caller.
        if (VYStatus err = H261_InitSharedTables(g->storage.sharedGlobals, kH261DecodeRole))
            return err > 0 ? kErrMemFull : err;
    }
    // A sequence of the other format builds the instance afresh.
    if (g->storage.instanceGlobals != nullptr && g->storage.instanceGlobals->isCIF != isCIF)
        if (VYStatus err = H261_KillInstanceGlobals(&g->storage.instanceGlobals)) return err;
    if (VYStatus err = H261_InitInstanceGlobals(&g->storage, isCIF ? 352 : 176, isCIF ? 288 : 144, isCIF)) {
        // A partly built instance is torn down before the error is returned.
        H261_KillInstanceGlobals(&g->storage.instanceGlobals);
        return err > 0 ? kErrMemFull : err;
    }
    std::fill(std::begin(g->storage.instanceGlobals->sundry->preFiltered),
              std::end(g->storage.instanceGlobals->sundry->preFiltered), nullptr);
    g->sequenceID = p->sequenceID;
    return kErrNone;
}

VYStatus H261_DBeginBand(H261ComponentGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band, uint32_t) {
    auto* r = static_cast<H261DecompressRecord*>(band->frameStorage);
    if (r == nullptr) return kErrParam;
    // The drawn size comes from the source rectangle after the matrix, not from the destination
    // rectangle.
    Rect rect = p->srcRect;
    if (p->matrix != nullptr && !TransformRect(p->matrix, &rect, nullptr)) return kErrParam;
    const PixMap& pm = p->dstPixMap;
    // The decoder draws fewer formats than pass here; it reports the others itself after decoding.
    if (pm.pixelSize != 8 && pm.pixelSize != 16 && pm.pixelSize != 24 && pm.pixelSize != 32)
        return kErrCodecNothingToBlit;
    // Moves from the pixel map's origin to the rectangle's corner: 10 pixels to the right at 32
    // bits is 40 bytes. The row product is formed in pointer width, so a large offset does not
    // overflow an int.
    if (pm.baseAddr != nullptr)
        band->baseAddr = pm.baseAddr + (p->dstRect.left - pm.bounds.left) * (pm.pixelSize / 8) +
                         static_cast<intptr_t>(p->dstRect.top - pm.bounds.top) * band->rowBytes;
    r->data = reinterpret_cast<uint8_t*>(p->data);
    // A size of zero or less means unknown, and DrawBand then finds one.
    r->bufferSize = p->bufferSize;
    r->frameNumber = p->frameNumber;
    r->pixelSize = pm.pixelSize;
    r->pixelFormat = pm.pixelFormat;
    // The extension set by Preflight is added, so the picture is drawn up to the next multiple of
    // 8.
    r->width = (rect.right - rect.left) + p->capabilities->extendWidth;
    r->height = (rect.bottom - rect.top) + p->capabilities->extendHeight;
    // The extension is drawn only where the destination has room for it.
    if (pm.baseAddr != nullptr) {
        // A width of 100 extended to 104 is cut to 102 if the pixel map ends 102 pixels to the
        // right of the rectangle's left edge.
        r->width = std::min<int32_t>(r->width, pm.bounds.right - p->dstRect.left);
        r->height = std::min<int32_t>(r->height, pm.bounds.bottom - p->dstRect.top);
    }
    r->rowBytes = band->rowBytes;
    // The record points into the component globals, so it must not outlive the instance.
    r->storage = &g->storage;
    return kErrNone;
}

VYStatus H261_DDrawBand(H261ComponentGlobals* g, BaseCodecBandRecord* band) {
    auto* r = static_cast<H261DecompressRecord*>(band->frameStorage);
    if (r == nullptr || g->storage.instanceGlobals == nullptr) return kErrParam;
    // The band's own data pointer takes precedence over the one BeginBand stored. The destination
    // comes from the band as well, since BeginBand leaves the record's baseAddr unset.
    if (band->codecData != nullptr) r->data = reinterpret_cast<uint8_t*>(band->codecData);
    r->rowBytes = band->rowBytes;
    r->baseAddr = reinterpret_cast<uint8_t*>(band->baseAddr);
    if (r->data == nullptr || r->baseAddr == nullptr) return kErrParam;
    // Without a size the data is read no further than the memory block it starts.
    if (r->bufferSize <= 0) {
        if (!IsValidPtr(reinterpret_cast<Ptr>(r->data))) return kErrParam;
        const Size size = GetPtrSize(reinterpret_cast<Ptr>(r->data));
        if (size <= 0) return kErrParam;
        // The cap keeps the size in bits within a signed 32-bit number: 268435455 bytes are
        // 2147483640 bits.
        r->bufferSize = static_cast<int32_t>(std::min<Size>(size, 0x7FFFFFFF / 8));
    }
    const VYStatus status = H261DMPR_Decompress(r);
    // The count follows from the 32-bit words the reader has fetched, less one: a wordIndex of 10
    // gives 36 bytes. It is held to the buffer's size, so codecData does not pass the end, and it
    // is applied whether or not decoding succeeded.
    const int32_t used = 4 * g->storage.instanceGlobals->stream->wordIndex - 4;
    if (used > 0 && band->codecData != nullptr) band->codecData += std::min(used, r->bufferSize);
    return status;
}

VYStatus H261_DEndBand(H261ComponentGlobals*, BaseCodecBandRecord*, VYStatus, int16_t) {
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kH261DSelectors[] = {
    ROW(ComponentTarget, H261_DTarget),
    ROW(ComponentVersion, H261_DVersion),
    CANDO,
    ROW(ComponentClose, H261_DClose),
    ROW(ComponentOpen, H261_DOpen),
    ROW(ImageCodecGetCodecInfo, H261_DGetCodecInfo),
    ROW(ImageCodecBusy, H261_DBusy),
    ROW(ImageCodecGetCompressedImageSize, H261_DGetCompressedImageSize),
    ROW(ImageCodecGetSimilarity, H261_DGetSimilarity),
    ROW(ImageCodecTrimImage, H261_DTrimImage),
    ROW(ImageCodecPreflight, H261_DPreflight),
    ROW(ImageCodecInitialize, H261_DInitialize),
    ROW(ImageCodecBeginBand, H261_DBeginBand),
    ROW(ImageCodecDrawBand, H261_DDrawBand),
    ROW(ImageCodecEndBand, H261_DEndBand),
    ACCEPT(ImageCodecQueueStarting),
    ACCEPT(ImageCodecQueueStopping),
};
// clang-format on

constexpr auto kH261DRows = StillCodecRows(kH261DSelectors, StillPattern::kBaseDelegating);
// The table is a template argument of the dispatcher, so it must stay a compile-time constant.
constexpr SelectorTable kH261DTable{kH261DRows.Rows(), kStillImageCodecNegativeCount, kStillImageCodecRanges};

constexpr auto kH261CodecInfo = StillCodecInfoRecord({
    .name = "H.261",
    .version = 3,
    .revision = 0x13,
    .decompressFlags = kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes32,
});
// The resource ID must be the one H261_DGetCodecInfo asks for.
constexpr ComponentResourceSpec kH261Resources[] = {
    {kCodecInfoResourceType, kH261CodecInfoID, kH261CodecInfo.data(), kH261CodecInfo.size(), true},
};

}  // namespace

constinit const ComponentRegistration kH261DecompressorRegistration{
    .description = {kImageDecompressorComponentType, kH261CodecSubType, kVistrelManufacturer, 0, 0},
    .entry = H261_DComponentDispatch,
    .name = "H.261",
    .info = "Decompresses H.261 pictures",
    .version = kH261CodecVersion,
    .resources = kH261Resources,
    .sourceFolder = "codecs/image/h26x/h261",
};

VYStatus H261_DComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kH261DTable, &H261ComponentGlobals::base>(params, storage);
}

std::mutex& H261SharedLock() {
    // The mutex is allocated once and not destroyed, so it remains usable while static objects are
    // being torn down at exit.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

VYStatus H261OpenComponent(ComponentInstance self) {
    H261ComponentGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->target = self;
    // On failure the record is left in place with a null base, a state H261ReleaseComponent
    // accepts.
    if (VYStatus err = StillOpenBase(self, &g->base)) return err;
    std::lock_guard<std::mutex> hold(H261SharedLock());
    auto* shared = reinterpret_cast<H261SharedGlobals*>(GetComponentRefcon(self));
    // The first instance creates the holder and later ones find it through the refcon. Its tables
    // are still unbuilt here; Preflight builds them.
    if (shared == nullptr) {
        shared = new (std::nothrow) H261SharedGlobals{};
        if (shared == nullptr) return kErrMemFull;
        SetComponentRefcon(self, reinterpret_cast<RefConType>(shared));
    }
    // This points into the shared holder, which lives as long as any instance of the component is
    // open.
    g->storage.sharedGlobals = &shared->tables;
    return kErrNone;
}

VYStatus H261ReleaseComponent(H261ComponentGlobals* g, ComponentInstance self) {
    if (g->base != nullptr) CloseComponent(g->base);
    g->base = nullptr;
    if (VYStatus err = H261_KillInstanceGlobals(&g->storage.instanceGlobals)) return err;
    std::lock_guard<std::mutex> hold(H261SharedLock());
    auto* shared = reinterpret_cast<H261SharedGlobals*>(GetComponentRefcon(self));
    // The closing instance is still counted, so a count of 1 means that it is the last.
    if (shared != nullptr && CountComponentInstances(self) == 1) {
        if (VYStatus err = H261_KillSharedTables(&shared->tables)) return err;
        delete shared;
        // Clearing the refcon makes the next open create a new holder instead of finding the
        // deleted one.
        SetComponentRefcon(self, 0);
    }
    return kErrNone;
}
