// The H.263 decompressor: selector table, registration, dispatch entry and routines.
#include "codecs/image/h26x/h263/h263_decompressor.h"

#include <algorithm>
#include <mutex>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_stream.h"
#include "codecs/image/h26x/h263/h263_decode.h"
#include "codecs/image/h26x/h263/h263_layers.h"
#include "codecs/image/h26x/h263/h263_picture.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/settings/settings.h"

namespace {

// Open, Preflight and Close of instances on different threads build, share and release the one
// record of the component under this lock.
std::mutex gSharedLock;

constexpr OSType kYUVU = FourCC("yuvu"), kYUVS = FourCC("yuvs");

// The record hangs on the component's refcon, so the first instance to open allocates it and later
// ones find the same pointer. Lookup and store happen under one lock; otherwise two threads
// opening together could each allocate a record and one would be lost. Only the record is made
// here: its tables are built in Preflight.
VYStatus InitShared(H263DecompressorGlobals* g) {
    std::lock_guard<std::mutex> lock(gSharedLock);
    auto* shared = reinterpret_cast<H263SharedGlobals*>(GetComponentRefcon(g->self));
    if (!shared) {
        shared = static_cast<H263SharedGlobals*>(MEM_NewSysClear(sizeof(H263SharedGlobals)));
        if (!shared) return kH26xNoMemory;
        SetComponentRefcon(g->self, reinterpret_cast<RefConType>(shared));
    }
    g->sharedGlobals = shared;
    g->core.shared = &shared->tables;
    return kErrNone;
}

// The self field has to be set before InitShared runs, because the refcon is read and written
// through it. The incoming globals argument is unused, since the globals are created here.
VYStatus H263_DOpen(H263DecompressorGlobals*, ComponentInstance self) {
    H263DecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->target = self;
    SInt32 features = 0;
    // The flag is 1 only when Gestalt succeeds and bit 0x10 is set; a failed query counts as no
    // vector unit.
    g->hasVectorUnit = Gestalt(FourCC("ppcf"), &features) == kErrNone && (features & 0x10) ? 1 : 0;
    H263InstallStateLayers();
    if (VYStatus err = StillOpenBase(self, &g->base)) return err;
    return InitShared(g);
}

// Null globals mean there is nothing to release, so that close succeeds at once. Otherwise the
// shared record goes first, if this is the last instance, then what the instance itself owns, and
// the globals last because every earlier step reads them.
VYStatus H263_DClose(H263DecompressorGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    {
        std::lock_guard<std::mutex> lock(gSharedLock);
        // The closing instance is still counted, so 1 means no other instance can be using the
        // shared record.
        if (g->sharedGlobals && CountComponentInstances(self) == 1) {
            // The tables are released before the record because they are reached through it.
            if (VYStatus err = KillSharedTables(&g->sharedGlobals->tables)) return err;
            MEM_Dispose(g->sharedGlobals);
            g->sharedGlobals = nullptr;
            // With the refcon back at 0, the next Open allocates a new record instead of picking
            // up the freed pointer.
            SetComponentRefcon(self, 0);
        }
    }
    if (VYStatus err = KillInstanceGlobals(&g->core.instance)) return err;
    if (g->base) CloseComponent(g->base);
    if (g->wantedPixelTypes) DisposeHandle(reinterpret_cast<Handle>(g->wantedPixelTypes));
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus H263_DVersion(H263DecompressorGlobals*) {
    return static_cast<VYStatus>(kH263CodecVersion);
}

VYStatus H263_DGetCodecInfo(H263DecompressorGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return StillGetCodecInfo(g->self, kH263CodecInfoID, info);
}

VYStatus H263_DBusy(H263DecompressorGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}

// Every request is refused with the same status, and the size output is left unwritten.
VYStatus H263_DGetCompressedImageSize(H263DecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                      ICMDataProcRecord*, int32_t*) {
    return -8962;
}

VYStatus H263_DInitialize(H263DecompressorGlobals* g, BaseCodecCapabilities* caps) {
    SInt32 version = 0;
    g->systemVersion = Gestalt(FourCC("sysv"), &version) == kErrNone ? version : 0;
    // The size passed is that of the record which BeginBand and DrawBand later find in the band's
    // frameStorage, so it must stay the size of the type they cast to.
    return StillInitialize(caps, static_cast<int32_t>(sizeof(H263DecompressRecord)), false);
}

namespace {

// The decoder's table builders answer 1 when memory runs out (the sizes asked of them are the standard
// ones): out of memory to the caller.
VYStatus OwnStatus(VYStatus err) {
    // Zero and negative statuses pass through unchanged; only positive ones are turned into
    // kErrMemFull.
    return err > 0 ? kErrMemFull : err;
}

}  // namespace

// Tells the caller which pixel formats and padding suit the decoder, then picks the frame size and
// builds the tables and frame stores for it. BeginBand and DrawBand refuse to work until the
// instance made here exists.
VYStatus H263_DPreflight(H263DecompressorGlobals* g, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.width < 1 || f.height < 1) return kErrCodecBadData;
    CodecCapabilities* caps = p->capabilities;
    // A 24-bit destination keeps its depth; every other depth is answered with 32.
    caps->wantedPixelSize = p->dstPixMap.pixelSize == 24 ? 24 : 32;
    // The handle is made once, reused by later Preflights and released in Close. Its list ends
    // with a 0 entry.
    if (!g->wantedPixelTypes) g->wantedPixelTypes = reinterpret_cast<OSType**>(NewHandleClear(4 * sizeof(OSType)));
    if (g->wantedPixelTypes) {
        (*g->wantedPixelTypes)[0] = kYUVU;
        (*g->wantedPixelTypes)[1] = kYUVS;
        (*g->wantedPixelTypes)[2] = 0;
    }
    p->wantedDestinationPixelTypes = g->wantedPixelTypes;
    // Rounds up to a multiple of 8: a width of 180 leaves remainder 4 and is extended by 4 to 184.
    // The outer remainder turns the 8 that a width of 176 would give into 0.
    caps->extendWidth = static_cast<int16_t>((8 - f.width % 8) % 8);
    caps->extendHeight = static_cast<int16_t>((8 - f.height % 8) % 8);
    // One band covers the whole padded height, so a picture is decoded in a single DrawBand.
    caps->bandMin = caps->bandInc = static_cast<int16_t>(f.height + caps->extendHeight);
    int32_t width = 128, height = 96, format = kH263SubQCIF;
    // Takes the smallest of the three sizes that holds the image in both directions: 160 x 120
    // gets 176 x 144, while 180 x 100 gets 352 x 288 for its width alone. Larger images also get
    // 352 x 288, and the decoder refuses to draw an area exceeding that.
    if (f.width > 176 || f.height > 144)
        width = 352, height = 288, format = kH263CIF;
    else if (f.width > 128 || f.height > 96)
        width = 176, height = 144, format = kH263QCIF;
    {
        std::lock_guard<std::mutex> lock(gSharedLock);
        if (VYStatus err = InitSharedTables(g->core.shared, kH26xDecoderMode)) {
            KillSharedTables(g->core.shared);
            return OwnStatus(err);
        }
    }
    // No lock is needed here, as these globals belong to this instance alone. A partial build is
    // undone before the error is returned.
    if (VYStatus err = InitInstanceGlobals(&g->core, width, height, format, 1, 132, nullptr)) {
        KillInstanceGlobals(&g->core.instance);
        return OwnStatus(err);
    }
    g->sequenceID = p->sequenceID;
    return kErrNone;
}

// Fills the frame's record with all that is known before drawing; the row bytes and base address
// are added by DrawBand from the band.
VYStatus H263_DBeginBand(H263DecompressorGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band, uint32_t) {
    auto* r = static_cast<H263DecompressRecord*>(band->frameStorage);
    if (r == nullptr || g->core.instance == nullptr) return kErrParam;
    Rect src = p->srcRect;
    // Only the transformed rectangle's size is used below; its position comes from dstRect.
    if (p->matrix && !TransformRect(p->matrix, &src, nullptr)) return kErrParam;
    const int32_t depth = p->dstPixMap.pixelSize;
    // Passing this test does not make 8 or 16 bits drawable as RGB: the decoder accepts those
    // depths only when the pixel format is 'yuvs' or 'yuvu'.
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return kH263BadDestination;
    r->data = reinterpret_cast<uint8_t*>(p->data);
    r->callerFlags = static_cast<uint16_t>(p->callerFlags);
    // The decoder exchanges its current and reference stores when this number changes, so a
    // repeated number decodes into the same store again.
    r->frameNumber = p->frameNumber;
    r->bufferSize = p->bufferSize;
    r->pixelSize = depth;
    r->pixelFormat = p->dstPixMap.pixelFormat;
    r->width = (src.right - src.left) + p->capabilities->extendWidth;
    r->height = (src.bottom - src.top) + p->capabilities->extendHeight;
    r->storage = &g->core;
    const PixMap& pm = p->dstPixMap;
    // The extension is asked for, not promised: a destination without the extra rows and columns
    // (an image whose height or width is not a multiple of 8) is drawn only as far as it reaches.
    if (pm.bounds.bottom > pm.bounds.top && pm.bounds.right > pm.bounds.left) {
        // With a 180-pixel image extended to 184 and a destination ending at 180, the width drawn
        // returns to 180. A dstRect starting beyond the edge gives a negative size, which the
        // decoder refuses.
        r->width = std::min<int32_t>(r->width, pm.bounds.right - p->dstRect.left);
        r->height = std::min<int32_t>(r->height, pm.bounds.bottom - p->dstRect.top);
    }
    // Moves the address to the top left of dstRect: at 32 bits, 10 pixels in and 5 rows down adds
    // 40 bytes and 5 times rowBytes.
    if (pm.baseAddr != nullptr)
        band->baseAddr = pm.baseAddr + (p->dstRect.left - pm.bounds.left) * (pm.pixelSize / 8) +
                         static_cast<intptr_t>(p->dstRect.top - pm.bounds.top) * band->rowBytes;
    // The overlapped prediction's work planes are cleared or made by the picture decoder at the start
    // of each picture that needs them: a later frame's BeginBand may run before an earlier frame's
    // DrawBand. Here only the header is looked at, to refuse data without a picture.
    if (!g->core.instance->obmcSumA || !g->core.instance->obmcSumB) {
        Stream s{};
        // This local stream needs its own mask table, where entry n has the low n bits set, so
        // entry 5 is 31. Entry 32 is written out because shifting a 32-bit value by 32 is
        // undefined.
        for (int32_t n = 0; n < 33; ++n) s.mask[n] = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
        if (r->bufferSize <= 0 || r->data == nullptr) return kErrParam;
        StreamStartReading(&s, r->data, r->bufferSize);
        PictureHeader header{};
        H263PICT_Setup(&header, g->core.instance->sourceFormat);
        // Parsing into a local stream and header leaves the instance's own untouched for a frame
        // still waiting to be drawn. The picture decoder itself returns no error for an unreadable
        // header, so this is where such data is reported.
        if (H263PICT_decPictureLayer(&header, &s, nullptr) != 0) return -1;
    }
    return kErrNone;
}

VYStatus H263_DDrawBand(H263DecompressorGlobals* g, BaseCodecBandRecord* band) {
    auto* r = static_cast<H263DecompressRecord*>(band->frameStorage);
    if (r == nullptr || g->core.instance == nullptr) return kErrParam;
    r->rowBytes = band->rowBytes;
    r->baseAddr = reinterpret_cast<uint8_t*>(band->baseAddr);
    if (r->baseAddr == nullptr) return kErrParam;
    // The decoder's own codes for a damaged picture (positive) are bad data to the caller.
    const VYStatus status = H263DMPR_Decompress(r);
    return status > 0 ? kErrCodecBadData : status;
}

// Nothing is left to finish, since DrawBand decodes and draws the picture before it returns.
VYStatus H263_DEndBand(H263DecompressorGlobals*, BaseCodecBandRecord*, VYStatus, int16_t) {
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kH263Selectors[] = {
    ROW(ComponentVersion, H263_DVersion),
    CANDO,
    ROW(ComponentClose, H263_DClose),
    ROW(ComponentOpen, H263_DOpen),
    ROW(ImageCodecGetCodecInfo, H263_DGetCodecInfo),
    ROW(ImageCodecBusy, H263_DBusy),
    ROW(ImageCodecGetCompressedImageSize, H263_DGetCompressedImageSize),
    ROW(ImageCodecPreflight, H263_DPreflight),
    ROW(ImageCodecInitialize, H263_DInitialize),
    ROW(ImageCodecBeginBand, H263_DBeginBand),
    ROW(ImageCodecDrawBand, H263_DDrawBand),
    ROW(ImageCodecEndBand, H263_DEndBand),
    ACCEPT(ImageCodecQueueStarting),
    ACCEPT(ImageCodecQueueStopping),
};
// clang-format on

constexpr auto kH263Rows = StillCodecRows(kH263Selectors, StillPattern::kBaseDelegating);
constexpr SelectorTable kH263Table{kH263Rows.Rows(), kStillImageCodecNegativeCount, kStillImageCodecRanges};

constexpr auto kH263CodecInfo = StillCodecInfoRecord({
    .name = "H.263",
    .version = 3,
    .revision = 0x16,
    .decompressFlags = kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes32,
});
// The resource carries the same ID that H263_DGetCodecInfo asks for, so the two must change
// together.
constexpr ComponentResourceSpec kH263Resources[] = {
    {kCodecInfoResourceType, kH263CodecInfoID, kH263CodecInfo.data(), kH263CodecInfo.size(), true},
};

}  // namespace

// Being constinit, the registration is complete before any dynamic initialiser runs, so code in
// other translation units can read it during start-up.
constinit const ComponentRegistration kH263DecompressorRegistration{
    .description = {kImageDecompressorComponentType, kH263CodecSubType, kVistrelManufacturer, 0, 0},
    .entry = H263_DComponentDispatch,
    .name = "H.263",
    .info = "Decompresses H.263 pictures",
    .version = kH263CodecVersion,
    .resources = kH263Resources,
    .sourceFolder = "codecs/image/h26x/h263",
};

VYStatus H263_DComponentDispatch(ComponentParameters* params, void* storage) {
    // The member pointer tells the dispatcher which field holds the base instance that Open
    // stored.
    return DispatchFromTable<kH263Table, &H263DecompressorGlobals::base>(params, storage);
}
