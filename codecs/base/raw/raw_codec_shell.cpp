// The raw codec's open, close and small selectors, and the counted holders its frames share.
#include <cstring>
#include <new>

#include "codecs/base/raw/raw_codec_routines.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pixel_formats.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace raw {

RawShared* RawSharedNew(RawShared::Kind kind, void* object, uint32_t size) {
    auto* s = new (std::nothrow) RawShared;
    if (s == nullptr) return nullptr;
    s->kind = kind;
    s->object = object;
    s->size = size;
    return s;
}

RawShared* RawSharedRetain(RawShared* shared) {
    // Relaxed order is enough here: the caller already has a reference, so the count cannot reach
    // zero in the meantime.
    if (shared != nullptr) shared->refs.fetch_add(1, std::memory_order_relaxed);
    return shared;
}

void RawSharedRelease(RawShared* shared) {
    // fetch_sub returns the count before the decrement, so 1 marks the last holder.
    // Acquire-release order makes what the other holders wrote visible before the object is freed.
    if (shared == nullptr || shared->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    switch (shared->kind) {
        case RawShared::Kind::kScratch:
            DisposePtr(static_cast<Ptr>(shared->object));
            break;
        case RawShared::Kind::kColorTable:
            DisposeCTable(static_cast<CTabHandle>(shared->object));
            break;
        case RawShared::Kind::kRemapTable:
            DisposeRemapTable(static_cast<RemapTableHandle>(shared->object));
            break;
    }
    delete shared;
}

void RawSharedReplace(RawShared** slot, RawShared* next) {
    // The slot gets its new value before the old holder is released, so it does not point at freed
    // memory even briefly. Passing null for next empties the slot.
    RawShared* old = *slot;
    *slot = next;
    RawSharedRelease(old);
}

uint32_t RawSourceFormat(OSType componentSubType, OSType codecType, int16_t depth) {
    // The step through uint16_t zero-extends the depth: 40 gives 40, and a negative depth such as
    // -1 gives 0xFFFF rather than 0xFFFFFFFF.
    if (componentSubType == kRawCodecType) return static_cast<uint32_t>(static_cast<uint16_t>(depth));
    return codecType;
}

int16_t RawPixelSize(uint32_t format) {
    if (format >= 33 && format <= 40) return static_cast<int16_t>(format);
    return VYGetPixelSize(format);
}

int16_t RawSourceBits(uint32_t format) {
    const int16_t s = RawPixelSize(format);
    // Grey 40 gives 8 and grey 33 gives 1, while 32 is a colour depth and stays 32.
    return s > 32 ? static_cast<int16_t>(s - 32) : s;
}

int64_t RawFrameRowBytes(int32_t depth, int32_t width) {
    int64_t d = depth;
    switch (depth) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
            break;
        case 33:
        case 34:
        case 36:
        case 40:
            d -= 32;
            break;
        case 24:
            return 3 * int64_t{width};
        default:
            return 0;
    }
    // Rounds the row's bits up to a multiple of 32, then converts to bytes. Depth 1 at width 33:
    // 33 + 31 = 64 bits, 8 bytes. Depth 40 at width 5 counts as 8 bits: 40 + 31 = 71, cut to 64,
    // again 8 bytes.
    return ((d * width + 31) & ~int64_t{31}) / 8;
}

VYStatus RAW_CDOpen(RAW_CDGlobals*, ComponentInstance self) {
    RAW_CDGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    if (VYStatus err =
            OpenBaseComponent(self, kImageDecompressorComponentType, kImageCodecBaseSubType, &g->base))
        return err;
    ComponentDescription cd{};
    // The instance's own registration tells which direction and which pixel format it was opened
    // for; RAW_CDBusy later decides by the type.
    if (VYStatus err = GetComponentInfo(self, &cd, nullptr, nullptr, nullptr)) return err;
    g->componentType = cd.componentType;
    g->componentSubType = cd.componentSubType;
    return kErrNone;
}

VYStatus RAW_CDClose(RAW_CDGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    if (g->base != nullptr) CloseComponent(g->base);
    g->base = nullptr;
    RawSharedReplace(&g->colorTable, nullptr);
    DisposeHandle(reinterpret_cast<Handle>(g->inverseTable));
    g->inverseTable = nullptr;
    if (g->device != nullptr) {
        // The device's inverse table and pixel map are this instance's own (inverseTable, outPixMap).
        (*g->device)->gdITable = nullptr;
        (*g->device)->gdPMap = nullptr;
        // With both fields cleared, DisposeGDevice cannot free the inverse table a second time,
        // nor outPixMap, which is disposed further down.
        DisposeGDevice(g->device);
        g->device = nullptr;
    }
    // The lock belongs to this instance, but a frame may still hold a reference to the table. It
    // is therefore unlocked while this instance's reference still keeps it alive.
    if (g->remapTable != nullptr && g->remapLocked) LockRemapTable(RawSharedRemap(g->remapTable), false);
    g->remapLocked = 0;
    RawSharedReplace(&g->remapTable, nullptr);
    DisposeHandle(reinterpret_cast<Handle>(g->outPixMap));
    g->outPixMap = nullptr;
    RawSharedReplace(&g->scratch, nullptr);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus RAW_CDVersion(RAW_CDGlobals*) {
    return static_cast<VYStatus>(kRawCodecVersion);
}

VYStatus RAW_CDGetCodecInfo(RAW_CDGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    Handle resource = nullptr;
    const VYStatus err =
        GetComponentResource(g->self, kCodecInfoResourceType, kRawCodecInfoResourceID, &resource);
    if (err == kErrNone && resource != nullptr) {
        // At most 72 bytes go into the cleared record, so a shorter resource leaves zeros at its
        // end. When the resource cannot be fetched, info keeps its earlier contents.
        const Size n = GetHandleSize(resource);
        *info = CodecInfo{};
        std::memcpy(info->bytes, *resource, static_cast<size_t>(n < 72 ? n : 72));
    }
    DisposeHandle(resource);
    return err;
}

VYStatus RAW_CDBusy(RAW_CDGlobals* g, ImageSequence sequence) {
    // A compressor instance answers 0 at once; the base is asked only for decompression.
    if (g->componentType != kImageDecompressorComponentType) return 0;
    return ImageCodecBusy(g->base, sequence);
}

VYStatus RAW_CDInitialize(RAW_CDGlobals*, BaseCodecCapabilities* capabilities) {
    if (capabilities == nullptr) return kErrParam;
    // The size the base is asked to keep per frame; RAW_CDEndBand finds that storage again through
    // band->frameStorage.
    capabilities->frameStorageSize = static_cast<int32_t>(sizeof(RawFrameStorage));
    capabilities->canQueue = 1;
    return kErrNone;
}

VYStatus RAW_CDQueueStarting(RAW_CDGlobals* g) {
    // A failed lock is not reported: remapLocked stays 0, so RAW_CDQueueStopping does not undo a
    // lock that was never taken.
    if (g->remapTable != nullptr && !g->remapLocked &&
        LockRemapTable(RawSharedRemap(g->remapTable), true) == kErrNone)
        g->remapLocked = 1;
    return kErrNone;
}

VYStatus RAW_CDQueueStopping(RAW_CDGlobals* g) {
    if (g->remapLocked) {
        LockRemapTable(RawSharedRemap(g->remapTable), false);
        g->remapLocked = 0;
    }
    return kErrNone;
}

// Nothing to draw afterwards: the frame lets go of what it held (also for frames dropped or flushed).
VYStatus RAW_CDEndBand(RAW_CDGlobals*, BaseCodecBandRecord* band, VYStatus, int16_t) {
    if (band == nullptr || band->frameStorage == nullptr) return kErrNone;
    auto* f = static_cast<RawFrameStorage*>(band->frameStorage);
    // Each slot gives up one reference, so memory that the instance or another frame still holds
    // survives. The record pointers cleared below are borrowed from these holders and must not
    // outlive them.
    RawSharedReplace(&f->scratch, nullptr);
    RawSharedReplace(&f->colorTable, nullptr);
    RawSharedReplace(&f->remapTable, nullptr);
    f->record.scratch = nullptr;
    f->record.remapData = nullptr;
    f->srcPixMap.pmTable = nullptr;
    // wholeSource is not counted but owned by the frame, so it is disposed directly. Clearing it,
    // like the slots above, leaves a second call for the same frame nothing to free.
    if (f->record.wholeSource != nullptr) {
        DisposePtr(reinterpret_cast<Ptr>(f->record.wholeSource));
        f->record.wholeSource = nullptr;
    }
    return kErrNone;
}

}  // namespace raw
