// The FLC decompressor: selector table, registration, dispatch entry and routines.
#include "codecs/image/fli/flc_decompressor.h"

#include "codecs/image/common/still_tables.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Connects the frame decoder to the host's image codec calls. Open creates the palette tables and
// the base instance, and Preflight settles the destination depth. For each frame BeginBand fills
// an FLCFrameState, DrawBand applies the palette change and runs the chosen decoder, and EndBand
// steps the data pointer past the frame. The palette tables belong to the instance, so a frame
// without colours draws with those of earlier ones. The remap table is shared too, and is touched
// only under remapLock.
constexpr size_t kRemapEntriesBytes = 16384 * 4;

// Falls back to the pixel size when the map names no format, so both kinds of map end up as a
// plain number such as 32.
int32_t FormatOf(const PixMap& pm) {
    return pm.pixelFormat != 0 ? static_cast<int32_t>(pm.pixelFormat) : pm.pixelSize;
}

// Call with remapLock held and keep it while using the result, which points into the handle's
// block. The size check covers the highest entry Pix8 can reach, 0x3FFF, so the decoders need no
// check of their own.
const UInt8* RemapEntries(const FLCDecompressorGlobals* g) {
    const Handle t = g->remap.table;
    if (t == nullptr || *t == nullptr ||
        GetHandleSize(t) < static_cast<Size>(kRemapTableHeaderSize + kRemapEntriesBytes))
        return nullptr;
    return reinterpret_cast<const UInt8*>(*t) + kRemapTableHeaderSize;
}

// The globals do not exist yet, hence the unused first parameter. Both tables start zeroed, so
// indices are defined even before a colour chunk arrives.
VYStatus FLC_CDOpen(FLCDecompressorGlobals*, ComponentInstance self) {
    FLCDecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->argbTable = reinterpret_cast<UInt32*>(NewPtrClear(256 * sizeof(UInt32)));
    g->table555 = reinterpret_cast<UInt16*>(NewPtrClear(256 * sizeof(UInt16)));
    if (g->argbTable == nullptr || g->table555 == nullptr) return MemErrorOr(kErrMemFull);
    return StillOpenBaseWithOwnTarget(self, &g->base, &g->target, &g->preset);
}

VYStatus FLC_CDClose(FLCDecompressorGlobals* g, ComponentInstance self) {
    // Nothing was set up if there are no globals, and the base may be missing as well.
    if (g == nullptr) return kErrNone;
    if (g->base != nullptr) CloseComponent(g->base);
    g->base = nullptr;
    DisposePtr(reinterpret_cast<Ptr>(g->argbTable));
    DisposePtr(reinterpret_cast<Ptr>(g->table555));
    {
        // The inner block releases the lock before DisposeComponentGlobals destroys the globals,
        // and the mutex with them.
        std::lock_guard<std::mutex> hold(g->remapLock);
        StillDisposeRemapTable(&g->remap);
    }
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus FLC_CDVersion(FLCDecompressorGlobals*) {
    return static_cast<VYStatus>(kFLCCodecVersion);
}

VYStatus FLC_CDTarget(FLCDecompressorGlobals* g, ComponentInstance target) {
    return StillKeepTarget(&g->target, target);
}

VYStatus FLC_CDGetCodecInfo(FLCDecompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kFLCCodecInfoID, info);
}

VYStatus FLC_CDBusy(FLCDecompressorGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}

// A frame starts with its own length in little-endian order, so four bytes are enough to answer:
// 10 02 00 00 gives 528.
VYStatus FLC_CDGetCompressedImageSize(FLCDecompressorGlobals*, ImageDescriptionHandle, Ptr data,
                                             int32_t bufferSize, ICMDataProcRecord*, int32_t* size) {
    if (size == nullptr || data == nullptr) return kErrParam;
    if (bufferSize < 4) return kErrEOF;
    *size = static_cast<int32_t>(LoadLE32(data));
    return kErrNone;
}

// Passes the size of FLCFrameState, the record that BeginBand, DrawBand and EndBand find in
// frameStorage.
VYStatus FLC_CDInitialize(FLCDecompressorGlobals*, BaseCodecCapabilities* caps) {
    return StillInitialize(caps, static_cast<int32_t>(sizeof(FLCFrameState)), false);
}

VYStatus FLC_CDPreflight(FLCDecompressorGlobals* g, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.depth != 24) return kErrCodecNothingToBlit;
    CodecCapabilities* caps = p->capabilities;
    const int32_t format = FormatOf(p->dstPixMap);
    // 32 bits is the answer for any other format, and also for an 8-bit destination whose remap
    // table could not be refreshed.
    int16_t wanted = 32;
    if (format == 16 || format == 24 || format == 32) {
        wanted = static_cast<int16_t>(format);
    } else if (format == 8) {
        std::lock_guard<std::mutex> hold(g->remapLock);
        // Called directly, not through FLC_CDQueueStopping: that would lock remapLock a second
        // time on this thread, which std::mutex does not allow.
        StillQueueStopping(&g->remap);
        if (UpdateRemapTable(nullptr, nullptr, &g->remap.table, 0, nullptr) == kErrNone) {
            caps->flags |= kCodecCanRemap | kCodecCanDither;
            wanted = 8;
        }
    }
    caps->wantedPixelSize = wanted;
    caps->extendWidth = caps->extendHeight = 0;
    caps->bandMin = f.height;
    caps->bandInc = 0;
    return kErrNone;
}

// Prepares a frame without drawing or changing the palette; both wait for DrawBand.
VYStatus FLC_CDBeginBand(FLCDecompressorGlobals* g, CodecDecompressParams* p,
                                BaseCodecBandRecord* band, uint32_t) {
    auto* s = static_cast<FLCFrameState*>(band->frameStorage);
    if (s == nullptr) return kErrParam;
    *s = FLCFrameState{};
    const int32_t format = FormatOf(p->dstPixMap);
    if (format != 8 && format != 16 && format != 24 && format != 32) return kErrCodecUnsupportedSampling;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    s->instance = g;
    s->data = reinterpret_cast<const UInt8*>(band->codecData);
    s->rowBytes = band->rowBytes;
    s->width = f.width;
    s->pixelFormat = format;
    s->bandHeight = p->stopLine - p->startLine;
    s->argbTable = g->argbTable;
    s->table555 = g->table555;
    // Reads data and pixelFormat, so it must follow their assignment; the offsets used below are
    // valid only once it has succeeded.
    if (VYStatus err = PrepareFrameDecompressState(s, p->bufferSize)) return err;
    s->image = s->data + s->imageOffset;
    s->color = s->colorType != 0 ? s->data + s->colorOffset : nullptr;
    return kErrNone;
}

VYStatus FLC_CDDrawBand(FLCDecompressorGlobals* g, BaseCodecBandRecord* band) {
    auto* s = static_cast<FLCFrameState*>(band->frameStorage);
    if (s == nullptr || s->decode == nullptr || band->baseAddr == nullptr) return kErrParam;
    // Must precede the decoder, which reads the same tables through the frame state.
    if (s->color != nullptr) UpdateFrameColorMap(s, g->argbTable, g->table555);
    s->destination = reinterpret_cast<UInt8*>(band->baseAddr);
    s->rowBytes = band->rowBytes;
    // Deferred because only 8-bit destinations read the remap table. Once taken, the lock lasts
    // until the function returns, so the entries stay in place for the whole decode.
    std::unique_lock<std::mutex> hold(g->remapLock, std::defer_lock);
    if (s->pixelFormat == 8) {
        // The table as it is now: a refresh since the band began may have moved it.
        hold.lock();
        s->remapEntries = RemapEntries(g);
        if (s->remapEntries == nullptr) return kErrCodecUnsupportedSampling;
    }
    if (VYStatus err = s->skip(s)) return err;
    // Decoders report nothing, so a chunk that ends early still gives kErrNone with the remaining
    // pixels unchanged.
    s->decode(s);
    return kErrNone;
}

// Moves on by the length the frame states, not by the bytes the decoder used. frameSize is 0 for a
// frame larger than its buffer, which leaves the pointer where it is.
VYStatus FLC_CDEndBand(FLCDecompressorGlobals*, BaseCodecBandRecord* band, VYStatus, int16_t) {
    const auto* s = static_cast<const FLCFrameState*>(band->frameStorage);
    if (s != nullptr && band->codecData != nullptr) band->codecData += s->frameSize;
    return kErrNone;
}

// Takes the lock because a DrawBand on another thread may be reading the remap table.
VYStatus FLC_CDQueueStarting(FLCDecompressorGlobals* g) {
    std::lock_guard<std::mutex> hold(g->remapLock);
    return StillQueueStarting(&g->remap);
}

VYStatus FLC_CDQueueStopping(FLCDecompressorGlobals* g) {
    std::lock_guard<std::mutex> hold(g->remapLock);
    return StillQueueStopping(&g->remap);
}

// clang-format off
constexpr SelectorEntry kFLCSelectors[] = {
    ROW(ComponentTarget, FLC_CDTarget),
    ROW(ComponentVersion, FLC_CDVersion),
    CANDO,
    ROW(ComponentClose, FLC_CDClose),
    ROW(ComponentOpen, FLC_CDOpen),
    ROW(ImageCodecGetCodecInfo, FLC_CDGetCodecInfo),
    ROW(ImageCodecBusy, FLC_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, FLC_CDGetCompressedImageSize),
    ROW(ImageCodecPreflight, FLC_CDPreflight),
    ROW(ImageCodecInitialize, FLC_CDInitialize),
    ROW(ImageCodecBeginBand, FLC_CDBeginBand),
    ROW(ImageCodecDrawBand, FLC_CDDrawBand),
    ROW(ImageCodecEndBand, FLC_CDEndBand),
    ROW(ImageCodecQueueStarting, FLC_CDQueueStarting),
    ROW(ImageCodecQueueStopping, FLC_CDQueueStopping),
};
// clang-format on

constexpr auto kFLCRows = StillCodecRows(kFLCSelectors, StillPattern::kBaseDelegating);
constexpr SelectorTable kFLCTable{kFLCRows.Rows(), kStillImageCodecNegativeCount, kStillImageCodecRanges};

// Version 2 and revision 0x13 are the two halves of kFLCCodecVersion, 0x00020013, and have to
// change together with it. No compress flags are set, as this component only decompresses.
constexpr auto kFLCCodecInfo = StillCodecInfoRecord({
    .name = "FLC",
    .version = 2,
    .revision = 0x13,
    .decompressFlags = kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes32,
});
// Filed under the same ID that FLC_CDGetCodecInfo asks for; the two must agree.
constexpr ComponentResourceSpec kFLCResources[] = {
    {kCodecInfoResourceType, kFLCCodecInfoID, kFLCCodecInfo.data(), kFLCCodecInfo.size(), true},
};

}  // namespace

// constinit has this built at compile time, so code that runs during static initialisation can
// already read it.
constinit const ComponentRegistration kFLCDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kFLCCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = FLC_CDComponentDispatch,
    .name = "FLC",
    .info = "Decompresses FLI and FLC animation frames",
    .version = kFLCCodecVersion,
    .resources = kFLCResources,
    .sourceFolder = "codecs/image/fli",
};

// The pointer to `base` gives the dispatcher the instance that calls can be delegated to.
VYStatus FLC_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kFLCTable, &FLCDecompressorGlobals::base>(params, storage);
}
