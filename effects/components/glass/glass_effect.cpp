// The glass: table, resources, registration, the shared sprite cache and the decompressor calls.
#include "effects/components/glass/glass_effect.h"

#include <cstring>
#include <new>

#include "effects/framework/effect_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/memory/memory.h"

namespace {

// Guards the making and the release of the shared record (the reference constant).
std::mutex gSharedRecord;

// Attaches the instance to the record all instances share, creating that record when the reference
// constant is still 0, and makes sure its codec info is loaded. The lock is held to the end, so
// two instances opening at once can't both create a record or load the resource twice.
VYStatus Open(GlassGlobals*, ComponentInstance self) {
    GlassGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    std::lock_guard<std::mutex> hold(gSharedRecord);
    GlassShared* shared = reinterpret_cast<GlassShared*>(GetComponentRefcon(self));
    if (shared == nullptr) {
        shared = new (std::nothrow) GlassShared{};
        if (shared == nullptr) return kErrMemFull;
        SetComponentRefcon(self, reinterpret_cast<RefConType>(shared));
    }
    g->shared = shared;
    // A non-null handle whose master pointer is null has been purged, so both levels are tested. A
    // handle that still has its data is only marked unpurgeable again, which undoes the HPurge
    // from the last Close.
    if (shared->codecInfo != nullptr && *shared->codecInfo != nullptr) {
        HNoPurge(shared->codecInfo);
        return kErrNone;
    }
    DisposeHandle(shared->codecInfo);
    shared->codecInfo = nullptr;
    Handle info = nullptr;
    const VYStatus err = GetComponentResource(self, kCodecInfoResourceType, kGlassCodecInfoID, &info);
    if (err == kErrNone && info != nullptr) {
        HNoPurge(info);
        shared->codecInfo = info;
        return kErrNone;
    }
    DisposeHandle(info);
    // After a failed load the record is dropped only if this is the sole instance and no bucket
    // holds a sprite; otherwise other instances may still point at it. Clearing g->shared matters
    // because Close and BandDecompress test it.
    bool empty = true;
    for (GlassCacheEntry* b : shared->buckets) empty = empty && b == nullptr;
    if (CountComponentInstances(self) <= 1 && empty) {
        delete shared;
        SetComponentRefcon(self, 0);
        g->shared = nullptr;
    }
    // A load that reports success but yields no handle becomes kErrResNotFound, so this path can't
    // return success without codec info.
    return err != kErrNone ? err : kErrResNotFound;
}

// Removes the sprites this instance added to the shared cache, then frees its own remap table and
// globals. The shared record outlives it: the reference constant keeps pointing there for the next
// Open.
VYStatus Close(GlassGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    if (GlassShared* shared = g->shared) {
        {
            std::lock_guard<std::mutex> hold(gSharedRecord);
            // The closing instance is still counted, so 1 means it is the last. The info is made
            // purgeable rather than disposed, and Open reloads it if the memory was reclaimed.
            if (CountComponentInstances(self) == 1 && shared->codecInfo != nullptr && *shared->codecInfo != nullptr)
                HPurge(shared->codecInfo);
        }
        // A unique_lock is needed because the wait below has to release the mutex; Release takes
        // the same mutex to lower the count.
        std::unique_lock<std::mutex> hold(shared->lock);
        for (GlassCacheEntry*& head : shared->buckets) {
            // Walking by the address of the link lets the first entry and a later one be unlinked
            // the same way. After a removal the link already refers to the next entry, so it isn't
            // advanced.
            GlassCacheEntry** link = &head;
            while (*link != nullptr) {
                GlassCacheEntry* e = *link;
                if (e->owner != self) {
                    link = &e->next;
                    continue;
                }
                // Another instance is drawing it: wait for that draw to end (it wakes this wait).
                if (e->drawing > 0) {
                    // The entry outlives the wait because only its owner, this instance, deletes
                    // it. Its neighbours may belong to others and go meanwhile, so a link kept
                    // from before the wait could lie in a deleted entry.
                    shared->drawn.wait(hold, [e] { return e->drawing == 0; });
                    link = &head;  // the list may have changed while unlocked
                    continue;
                }
                *link = e->next;
                delete e;
            }
        }
    }
    DisposeRemapTable(g->remap);
    g->remap = nullptr;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// Declared ahead because the selector table refers to CanDo while CanDo's body searches that
// table.
VYStatus CanDo(GlassGlobals* g, SInt16 selector);

VYStatus Version(GlassGlobals*) {
    return static_cast<VYStatus>(kGlassEffectVersion);
}

VYStatus GetCodecInfo(GlassGlobals* g, CodecInfo* info) {
    if (info == nullptr || g->shared == nullptr) return kErrParam;
    std::lock_guard<std::mutex> hold(gSharedRecord);
    const Handle h = g->shared->codecInfo;
    // The size is checked first because the copy below always reads 72 bytes.
    if (h == nullptr || *h == nullptr || GetHandleSize(h) < 72) return kErrParam;
    std::memcpy(info, *h, 72);
    return kErrNone;
}

VYStatus PreDecompress(GlassGlobals*, CodecDecompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    CodecCapabilities* c = p->capabilities;
    const uint32_t format = EffectPixelFormatOf(p->dstPixMap);
    // Depths other than 8, 16 and 32 ask for 16: a 24-bit destination gets 16.
    c->wantedPixelSize = static_cast<int16_t>(format == 8 || format == 16 || format == 32 ? format : 16);
    c->flags = kVYGlassCapabilityFlags;
    c->extendWidth = 0;
    c->extendHeight = 0;
    int16_t height = 0;
    if (p->imageDescription != nullptr && *p->imageDescription != nullptr &&
        GetHandleSize(reinterpret_cast<Handle>(p->imageDescription)) >= 86)
        height = static_cast<int16_t>(LoadBE16(reinterpret_cast<const uint8_t*>(*p->imageDescription) + kIDHeight));
    // Minimum and step are both the full image height, so the picture comes as one band. Without a
    // usable description both are 0.
    c->bandMin = height;
    c->bandInc = height;
    return kErrNone;
}

// The cached entry for the data (found, or parsed and added), its drawing count raised; null for data
// that do not parse (*status: 0, or the memory error when memory ran out).
GlassCacheEntry* Acquire(GlassGlobals* g, const uint8_t* data, size_t size, VYStatus* status) {
    *status = kErrNone;
    // Too little data returns null with a zero status, so BandDecompress draws nothing and reports
    // success.
    if (data == nullptr || size < 8) return nullptr;
    GlassShared* shared = g->shared;
    const uint32_t bucket = GlassBucketOf(data), key = GlassKeyOf(data);
    auto find = [&]() -> GlassCacheEntry* {
        for (GlassCacheEntry* e = shared->buckets[bucket]; e != nullptr; e = e->next)
            if (e->key == key) return e;
        return nullptr;
    };
    {
        std::lock_guard<std::mutex> hold(shared->lock);
        // The count is raised under the same lock as the search; otherwise the owner's Close could
        // delete the entry between the two.
        if (GlassCacheEntry* e = find()) {
            ++e->drawing;
            return e;
        }
    }
    // Parsed outside the lock; another instance may have added the same key meanwhile.
    GlassCacheEntry* made = new (std::nothrow) GlassCacheEntry{key, {}, nullptr, g->self, 0};
    if (made == nullptr) {
        *status = kErrMemFull;
        return nullptr;
    }
    const GlassParse parsed = ParseGlassSprite(data, size, &made->sprite);
    if (parsed != GlassParse::kParsed) {
        delete made;
        if (parsed == GlassParse::kNoMemory) *status = kErrMemFull;
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(shared->lock);
    // Searched again because the lock was free during parsing. If two instances miss the same key
    // together, the second to get here discards its copy and uses the first's, keeping one entry
    // per key.
    if (GlassCacheEntry* e = find()) {
        delete made;
        ++e->drawing;
        return e;
    }
    made->next = shared->buckets[bucket];
    shared->buckets[bucket] = made;
    // Set before the lock is released, so the new entry is never visible with a count of 0 while
    // its maker is about to draw it.
    made->drawing = 1;
    return made;
}

// Pairs with each successful Acquire. All waiters are woken because one condition variable serves
// every entry, and each Close rechecks its own.
void Release(GlassGlobals* g, GlassCacheEntry* e) {
    {
        std::lock_guard<std::mutex> hold(g->shared->lock);
        --e->drawing;
    }
    g->shared->drawn.notify_all();
}

VYStatus BandDecompress(GlassGlobals* g, CodecDecompressParams* p) {
    if (p == nullptr) return kErrParam;
    ICMProgressProcRecord& progress = p->progressProcRecord;
    if (progress.progressProc != nullptr) progress.progressProc(kCodecProgressOpen, 0, progress.progressRefCon);
    const PixMap& pm = p->dstPixMap;
    // The remap table is kept between calls and changes only when one of these conditions is
    // flagged. Only 8-bit destinations use one; at other depths the old table is dropped so that
    // drawing gets null.
    if (p->conditionFlags & kVYGlassRemapConditions) {
        if (EffectPixelFormatOf(pm) == 8) {
            GDHandle device = nullptr;
            const VYStatus err = UpdateRemapTableForDestination(nullptr, pm, &device, &g->remap, nullptr);
            // The device is needed only for the update call, so it is disposed on success and
            // failure alike.
            DisposeGDevice(device);
            if (err != kErrNone) return err;
        } else {
            DisposeRemapTable(g->remap);
            g->remap = nullptr;
        }
    }
    if (g->shared == nullptr) return kErrParam;
    VYStatus status = kErrNone;
    GlassCacheEntry* e = Acquire(g, reinterpret_cast<const uint8_t*>(p->data),
                                 p->bufferSize > 0 ? static_cast<size_t>(p->bufferSize) : 0, &status);
    if (e == nullptr) return status;
    // Drawn without the cache lock, so instances can draw at the same time; the raised count keeps
    // the entry alive. The position is relative to the pixel map: left 110 with bounds starting at
    // 100 gives column 10.
    RenderGlassSprite(e->sprite, pm, p->dstRect.left - pm.bounds.left, p->dstRect.top - pm.bounds.top, g->remap);
    Release(g, e);
    if (progress.progressProc != nullptr) progress.progressProc(kCodecProgressClose, 0, progress.progressRefCon);
    return kErrNone;
}

VYStatus Busy(GlassGlobals*, ImageSequence) {
    return kErrNone;
}

// The size comes from the data itself, a big-endian 32-bit value at byte 4, hence the 8-byte
// minimum; shorter or null data gives 0.
VYStatus GetCompressedImageSize(GlassGlobals*, ImageDescriptionHandle, Ptr data, int32_t bufferSize,
                                ICMDataProcRecord*, int32_t* dataSize) {
    if (dataSize == nullptr) return kErrParam;
    *dataSize = data != nullptr && bufferSize >= 8
                    ? static_cast<int32_t>(LoadBE32(reinterpret_cast<const uint8_t*>(data) + 4))
                    : 0;
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kGlassSelectors[] = {
    ROW(ComponentVersion, Version),
    ROW(ComponentCanDo, CanDo),
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(ImageCodecGetCodecInfo, GetCodecInfo),
    ROW(ImageCodecPreDecompress, PreDecompress),
    ROW(ImageCodecBandDecompress, BandDecompress),
    ROW(ImageCodecBusy, Busy),
    ROW(ImageCodecGetCompressedImageSize, GetCompressedImageSize),
};
// clang-format on
constexpr SelectorRange kGlassRanges[] = {{0x9}};
constexpr SelectorTable kGlassTable{kGlassSelectors, 6, kGlassRanges};

// Answers 1 for selectors the table maps to a routine, and also for the can-do selector itself,
// whatever its entry's kind.
VYStatus CanDo(GlassGlobals*, SInt16 selector) {
    const SelectorTable::Lookup found = kGlassTable.Find(selector);
    return (found.inTable && found.routine.kind == SelectorKind::kRoutine) || selector == kComponentCanDoSelect ? 1
                                                                                                                 : 0;
}

constexpr EffectCodecInfoBytes kGlassInfo("Glass", 1, 1, FourCC("brnk"), kVYGlassCapabilityFlags, 0x0000003F, 255, 1);

// The same bytes are registered under two IDs; Open loads the one with kGlassCodecInfoID.
constexpr ComponentResourceSpec kGlassResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kGlassInfo.bytes, sizeof kGlassInfo.bytes, true},
    {kCodecInfoResourceType, kGlassCodecInfoID, kGlassInfo.bytes, sizeof kGlassInfo.bytes},
};

}  // namespace

// Counts the entries of every instance, not just this one's, under the cache lock so that no list
// changes during the walk.
int32_t GlassCachedSprites(ComponentInstance instance) {
    GlassShared* shared = reinterpret_cast<GlassShared*>(GetComponentRefcon(instance));
    if (shared == nullptr) return 0;
    std::lock_guard<std::mutex> hold(shared->lock);
    int32_t n = 0;
    for (GlassCacheEntry* b : shared->buckets)
        for (GlassCacheEntry* e = b; e != nullptr; e = e->next) ++n;
    return n;
}

constinit const ComponentRegistration kGlassEffectRegistration{
    .description = {kImageDecompressorComponentType, kGlassEffectType, kVistrelManufacturer, 0, 0},
    .entry = GlassComponentDispatch,
    .name = "Glass",
    .info = "Glass sprites that tint and refract the picture behind them",
    .version = kGlassEffectVersion,
    .resources = kGlassResources,
    .sourceFolder = "effects/components/glass",
};

VYStatus GlassComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kGlassTable>(params, storage);
}
