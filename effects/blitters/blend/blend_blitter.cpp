// The blend blitter: its table, registration and routines.
#include "effects/blitters/blend/blend_blitter.h"

#include "effects/framework/effect_kit.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/interfaces/blendblitter_glue.h"
#include "host/interfaces/blitter_glue.h"
#include "host/interfaces/blitter_types.h"
#include "host/interfaces/component_types.h"
#include "host/memory/memory.h"

namespace {

// Holds one instance's sources, destination and blend value, and turns them into one BlendJob for
// each frame drawn. SetDest describes the destination and, for 16-bit pixels, refreshes the noise
// table. SetSource binds an input using the destination's format as it stands at that moment, so
// the destination has to be known first. RenderFrame checks this state, clamps the value and hands
// the job to the 32- or 16-bit loop. The noise table stays locked between calls, because the loop
// reads it through a raw pointer.
VYStatus Open(BlendBlitterGlobals*, ComponentInstance self) {
    BlendBlitterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    g->pixelTypes = NewHandleClear(kVYBlitterPixelTypeListBytes);
    return g->pixelTypes != nullptr ? kErrNone : MemErrorOr(kErrMemFull);
}

VYStatus Close(BlendBlitterGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // SetDest leaves the table locked, so it is unlocked before it is disposed.
    if (g->remap != nullptr) {
        LockRemapTable(g->remap, false);
        DisposeRemapTable(g->remap);
    }
    DisposeHandle(g->pixelTypes);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Version(BlendBlitterGlobals*) {
    // The version travels as the call's result, so a nonzero return here is not an error.
    return static_cast<VYStatus>(kVYBlitterVersion);
}

VYStatus Target(BlendBlitterGlobals* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

VYStatus Preflight(BlendBlitterGlobals* g, CodecDecompressParams* p) {
    constexpr OSType kDrawn[] = {16, 32};
    BlitterPreflightOffer(p, g->pixelTypes, kDrawn, 2, kDrawn, 2, &g->destination);
    if (p->capabilities != nullptr) p->capabilities->flags |= 1;
    return kErrNone;
}

VYStatus SetSource(BlendBlitterGlobals* g, SInt32 index, EffectSourceRecord* record) {
    if (index != kVYBlitterSourceA && index != kVYBlitterSourceB) return kErrBlitterBadSourceIndex;
    return BlitterBindSource(g->target, index == 0 ? &g->a : &g->b, record, g->destination.format, g->destination);
}

VYStatus SetDest(BlendBlitterGlobals* g, PixMap* pm, Rect* r) {
    if (VYStatus err = BlitterSetDestination(&g->destination, pm, r)) return err;
    if (pm->pixelSize == 16) {
        // The table is unlocked first because the update receives the handle's address and may
        // have to resize or replace the block. It is locked again afterwards so that the address
        // RenderFrame takes from it stays put.
        if (g->remap != nullptr) LockRemapTable(g->remap, false);
        UpdateRemapTable(nullptr, nullptr, &g->remap, kRemapTableNoise, nullptr);
        if (g->remap != nullptr) LockRemapTable(g->remap, true);
    }
    return kErrNone;
}

VYStatus SetBlendValue(BlendBlitterGlobals* g, SInt32 value) {
    g->blendValue = value;
    return kErrNone;
}

VYStatus RenderFrame(BlendBlitterGlobals* g) {
    if (g->a.source == nullptr) return kErrParam;
    // Source B is optional: without it the value drops to 0, which the loops draw as a plain copy
    // of A. The zero is stored in the globals and stays until the next SetBlendValue.
    if (g->b.source == nullptr) g->blendValue = 0;
    const BlitterDestination& d = g->destination;
    const int32_t bytes = d.format == 16 ? 2 : d.format == 32 ? 4 : 0;
    // An undrawable depth or an empty area counts as success with nothing drawn; only sources that
    // are missing or cannot be loaded are errors.
    if (bytes == 0 || d.pointer == nullptr || d.height < 1 || d.width < 1) return kErrNone;
    if (!BlitterLoadSource(&g->a, d.height, d.width, bytes)) return kErrParam;
    const bool haveB = g->b.source != nullptr;
    if (haveB && !BlitterLoadSource(&g->b, d.height, d.width, bytes)) return kErrParam;
    BlendJob job{};
    job.a = reinterpret_cast<const uint8_t*>(g->a.data);
    job.aRowBytes = g->a.rowBytes;
    job.b = haveB ? reinterpret_cast<const uint8_t*>(g->b.data) : nullptr;
    job.bRowBytes = g->b.rowBytes;
    job.destination = reinterpret_cast<uint8_t*>(d.pointer);
    job.destinationRowBytes = d.rowBytes;
    job.width = d.width;
    job.height = d.height;
    // SetBlendValue stores whatever it is given, so the range is enforced here: -5 becomes 0 and
    // 300 becomes 255. The loops compute 255 minus the value in unsigned arithmetic, which would
    // wrap for anything larger.
    job.value = g->blendValue < 0 ? 0 : g->blendValue > 255 ? 255 : g->blendValue;
    if (bytes == 4) {
        BlendDraw32(job);
    } else {
        constexpr Size kMatrixBytes = kBlendDitherSize * kBlendDitherSize;
        // The matrix is used only if the block holds the header and all 64 * 64 = 4096 entries
        // after it; otherwise job.dither stays null and the mix is undithered.
        if (g->remap != nullptr && *g->remap != nullptr &&
            GetHandleSize(g->remap) >= static_cast<Size>(kRemapTableHeaderSize) + kMatrixBytes)
            job.dither = reinterpret_cast<const int8_t*>(*g->remap + kRemapTableHeaderSize);
        BlendDraw16(job);
    }
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kBlendSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(BlitterPreflight, Preflight),
    ROW(BlitterSetSource, SetSource),
    ROW(BlitterSetDest, SetDest),
    ROW(BlitterRenderFrame, RenderFrame),
    ROW(BlendBlitterSetBlendValue, SetBlendValue),
};
// clang-format on
constexpr SelectorRange kBlendRanges[] = {{4}, {1}};
// The range counts 4 and 1 match the Blitter rows and the single BlendBlitter row above, so they
// have to be kept in step with the table.
constexpr SelectorTable kBlendTable{kBlendSelectors, 6, kBlendRanges, 128};

}  // namespace

constinit const ComponentRegistration kBlendBlitterRegistration{
    .description = {kVYBlitterType, kVYBlendBlitterSubType, kVistrelManufacturer, 0, 0},
    .entry = BlendBlitterComponentDispatch,
    .name = "Blend",
    .info = "Mixes two sources by one blend value",
    .version = kVYBlitterVersion,
    .sourceFolder = "effects/blitters/blend",
};

VYStatus BlendBlitterComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kBlendTable>(params, storage);
}
