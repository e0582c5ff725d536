// The key-colour blitter: its table, registration, routines and pixel loops.
#include "effects/blitters/chroma/chroma_blitter.h"

#include <cstring>

#include "effects/framework/effect_kit.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/blitter_glue.h"
#include "host/interfaces/blitter_types.h"
#include "host/interfaces/chromablitter_glue.h"
#include "host/interfaces/component_types.h"
#include "host/memory/memory.h"

// Replaces the pixels of source A that equal a key colour with the pixels of source B at the same
// place. SetKeyColor converts the colour through ChromaKeyOf for the destination format current at
// that moment, so the destination comes first and the key has to be set again when the depth
// changes. RenderFrame loads both sources, packs a ChromaJob and picks the loop for the depth.
// Both loops read pixels as big-endian words, the same layout the key is built in.
void ChromaKeyOf(OSType format, uint16_t red, uint16_t green, uint16_t blue, uint32_t* value, uint32_t* mask) {
    if (format == 16) {
        // Each channel keeps its top five bits. Red 0xFFFF, green 0x8000 and blue 0 give 0x7C00 |
        // 0x0200 = 0x7E00, stored as 0x7E007E00. The mask is left untouched here, since
        // ChromaDraw16 does not read it.
        const uint32_t k = ((red >> 1) & 0x7C00u) | ((green >> 6) & 0x03E0u) | (blue >> 11);
        *value = k << 16 | k;
    } else if (format == 32) {
        *value = ((uint32_t{red} << 8) & 0xFF0000u) | (green & 0xFF00u) | (blue >> 8);
        *mask = 0x00FFFFFF;
    } else {
        *value = 0;
    }
}

void ChromaDraw16(const ChromaJob& job) {
    // Both halves of the value hold the same pixel, so the low one is enough. The comparison
    // covers all 16 bits, and a key from ChromaKeyOf has bit 15 clear, so a pixel of A with that
    // bit set does not match.
    const uint16_t key = static_cast<uint16_t>(job.keyValue);
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* a = job.a + static_cast<ptrdiff_t>(y) * job.aRowBytes;
        const uint8_t* b = job.b + static_cast<ptrdiff_t>(y) * job.bRowBytes;
        uint8_t* d = job.destination + static_cast<ptrdiff_t>(y) * job.destinationRowBytes;
        for (int32_t x = 0; x < job.width; ++x) {
            const uint16_t p = LoadBE16(a + 2 * x);
            StoreBE16(d + 2 * x, p == key ? LoadBE16(b + 2 * x) : p);
        }
    }
}

void ChromaDraw32(const ChromaJob& job) {
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* a = job.a + static_cast<ptrdiff_t>(y) * job.aRowBytes;
        const uint8_t* b = job.b + static_cast<ptrdiff_t>(y) * job.bRowBytes;
        uint8_t* d = job.destination + static_cast<ptrdiff_t>(y) * job.destinationRowBytes;
        for (int32_t x = 0; x < job.width; ++x) {
            const uint32_t p = LoadBE32(a + 4 * x);
            // The mask removes A's top byte from the comparison only: 0xFF00FF00 matches the key
            // 0x0000FF00. The chosen pixel is copied with all four of its bytes, so its own top
            // byte reaches the destination.
            std::memmove(d + 4 * x, (p & job.keyMask) == job.keyValue ? b + 4 * x : a + 4 * x, 4);
        }
    }
}

namespace {

VYStatus Open(ChromaBlitterGlobals*, ComponentInstance self) {
    ChromaBlitterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    g->pixelTypes = NewHandleClear(kVYBlitterPixelTypeListBytes);
    return g->pixelTypes != nullptr ? kErrNone : MemErrorOr(kErrMemFull);
}

VYStatus Close(ChromaBlitterGlobals* g, ComponentInstance self) {
    // Null globals mean there is nothing to release, and closing still succeeds.
    if (g == nullptr) return kErrNone;
    DisposeHandle(g->pixelTypes);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Version(ChromaBlitterGlobals*) {
    return static_cast<VYStatus>(kVYBlitterVersion);
}

VYStatus Target(ChromaBlitterGlobals* g, ComponentInstance target) {
    // Sources bound from now on are requested through the new target; those already bound are not
    // asked for again.
    g->target = target;
    return kErrNone;
}

VYStatus Preflight(ChromaBlitterGlobals* g, CodecDecompressParams* p) {
    // These are the depths RenderFrame has loops for. Another depth needs a byte count and a loop
    // there, and a key form in ChromaKeyOf.
    constexpr OSType kDrawn[] = {16, 32};
    constexpr OSType kOtherwise[] = {32, 16};
    BlitterPreflightOffer(p, g->pixelTypes, kDrawn, 2, kOtherwise, 2, &g->destination);
    return kErrNone;
}

VYStatus SetSource(ChromaBlitterGlobals* g, SInt32 index, EffectSourceRecord* record) {
    // The index is checked before anything is bound, so a bad one leaves both sources as they
    // were. Of the two accepted values, 0 selects a and the other selects b.
    if (index != kVYBlitterSourceA && index != kVYBlitterSourceB) return kErrBlitterBadSourceIndex;
    return BlitterBindSource(g->target, index == 0 ? &g->a : &g->b, record, g->destination.format, g->destination);
}

VYStatus SetDest(ChromaBlitterGlobals* g, PixMap* pm, Rect* r) {
    return BlitterSetDestination(&g->destination, pm, r);
}

VYStatus SetKeyColor(ChromaBlitterGlobals* g, RGBColor* color) {
    if (color == nullptr) return kErrParam;
    // For a destination that is neither 16- nor 32-bit the key becomes 0, which has no effect,
    // because RenderFrame draws nothing in such a format.
    ChromaKeyOf(g->destination.format, color->red, color->green, color->blue, &g->keyValue, &g->keyMask);
    return kErrNone;
}

VYStatus RenderFrame(ChromaBlitterGlobals* g) {
    // Both sources are required, since any pixel may have to come from either one.
    if (g->a.source == nullptr || g->b.source == nullptr) return kErrParam;
    const BlitterDestination& d = g->destination;
    const int32_t bytes = d.format == 16 ? 2 : d.format == 32 ? 4 : 0;
    if (bytes == 0 || d.pointer == nullptr || d.height < 1 || d.width < 1) return kErrNone;
    // A is loaded first, and B is not tried if that fails. Nothing has been written to the
    // destination by then.
    if (!BlitterLoadSource(&g->a, d.height, d.width, bytes) || !BlitterLoadSource(&g->b, d.height, d.width, bytes))
        return kErrParam;
    // The job is filled by position, so this order has to follow the fields of ChromaJob. Many
    // neighbours share a type, and swapping two of them would still compile.
    const ChromaJob job{reinterpret_cast<const uint8_t*>(g->a.data), reinterpret_cast<const uint8_t*>(g->b.data),
                        g->a.rowBytes, g->b.rowBytes, reinterpret_cast<uint8_t*>(d.pointer), d.rowBytes, d.width,
                        d.height, g->keyValue, g->keyMask};
    if (bytes == 2)
        ChromaDraw16(job);
    else
        ChromaDraw32(job);
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kChromaSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(BlitterPreflight, Preflight),
    ROW(BlitterSetSource, SetSource),
    ROW(BlitterSetDest, SetDest),
    ROW(BlitterRenderFrame, RenderFrame),
    ROW(ChromaBlitterSetKeyColor, SetKeyColor),
};
// clang-format on
constexpr SelectorRange kChromaRanges[] = {{4}, {1}};
constexpr SelectorTable kChromaTable{kChromaSelectors, 6, kChromaRanges, 128};

}  // namespace

// Constant initialisation makes the record ready before any dynamic initialiser runs, so start-up
// code elsewhere can read it whatever the order.
constinit const ComponentRegistration kChromaBlitterRegistration{
    .description = {kVYBlitterType, kVYChromaBlitterSubType, kVistrelManufacturer, 0, 0},
    .entry = ChromaBlitterComponentDispatch,
    .name = "Chroma Key",
    .info = "Draws the second source where the first has the key colour",
    .version = kVYBlitterVersion,
    .sourceFolder = "effects/blitters/chroma",
};

VYStatus ChromaBlitterComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kChromaTable>(params, storage);
}
