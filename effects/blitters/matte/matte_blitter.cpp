// The matte blitter: its table, registration, routines and buffers.
#include "effects/blitters/matte/matte_blitter.h"

#include <cstring>

#include "effects/framework/effect_kit.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/interfaces/blitter_glue.h"
#include "host/interfaces/blitter_types.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/matteblitter_glue.h"
#include "host/memory/memory.h"

namespace {

// Mixes two sources through an 8-bit grey matte, taken from a bound matte source if there is one
// and otherwise from a buffer. Creating or adopting a buffer drops the matte source, so whichever
// was supplied last is used. The destination comes first, because it gives the format of sources A
// and B and the size of the buffer. RenderFrame gathers the sources, builds the weights from the
// alpha offset and fuzz, and passes everything to the loop for the depth.
constexpr OSType kMatteFormat = 40;  // 8-bit grey
constexpr int16_t kGreyTableID = 40;

VYStatus Open(MatteBlitterGlobals*, ComponentInstance self) {
    MatteBlitterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    g->pixelTypes = NewHandleClear(kVYBlitterPixelTypeListBytes);
    return g->pixelTypes != nullptr ? kErrNone : MemErrorOr(kErrMemFull);
}

VYStatus DisposeBuffer(MatteBlitterGlobals* g) {
    VYStatus err = kErrNone;
    // A block lent through UseBuffer is not freed here. The map's colour table survives, to be
    // reused by DescribeBuffer and released in Close.
    if (g->bufferOwned && g->matte.baseAddr != nullptr) {
        DisposePtr(g->matte.baseAddr);
        err = MemError();
    }
    g->bufferOwned = 0;
    g->matte.baseAddr = nullptr;
    g->matteSize = 0;
    return err;
}

VYStatus Close(MatteBlitterGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // The call goes through g->self, so it must come before the globals are disposed.
    MatteBlitterDisposeBuffer(g->self);
    if (g->matte.pmTable != nullptr) DisposeCTable(g->matte.pmTable);
    DisposeHandle(g->pixelTypes);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Version(MatteBlitterGlobals*) {
    return static_cast<VYStatus>(kVYBlitterVersion);
}

VYStatus Target(MatteBlitterGlobals* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

VYStatus Preflight(MatteBlitterGlobals* g, CodecDecompressParams* p) {
    constexpr OSType kDrawn[] = {16, 32};
    BlitterPreflightOffer(p, g->pixelTypes, kDrawn, 2, kDrawn, 2, &g->destination);
    return kErrNone;
}

VYStatus SetSource(MatteBlitterGlobals* g, SInt32 index, EffectSourceRecord* record) {
    BlitterSource* s = index == kVYBlitterSourceA       ? &g->a
                       : index == kVYBlitterSourceB     ? &g->b
                       : index == kVYBlitterMatteSource ? &g->matteSource
                                                        : nullptr;
    if (s == nullptr) return kErrBlitterBadSourceIndex;
    // The matte is requested as 8-bit grey whatever the destination holds, since RenderFrame reads
    // it at one byte a pixel. A and B follow the destination's format.
    return BlitterBindSource(g->target, s, record,
                             index == kVYBlitterMatteSource ? kMatteFormat : g->destination.format, g->destination);
}

VYStatus SetDest(MatteBlitterGlobals* g, PixMap* pm, Rect* r) {
    return BlitterSetDestination(&g->destination, pm, r);
}

// The 8-bit grey buffer's pixel map at the destination's size over `base`.
void DescribeBuffer(MatteBlitterGlobals* g, Ptr base, int32_t rowBytes) {
    // Wiping the map would lose the table, so it is carried over, and GetCTable is called only
    // while there is none.
    CTabHandle table = g->matte.pmTable;
    g->matte = PixMap{};
    g->matte.baseAddr = base;
    g->matte.rowBytes = rowBytes;
    g->matte.bounds = Rect{0, 0, static_cast<int16_t>(g->destination.height), static_cast<int16_t>(g->destination.width)};
    g->matte.hRes = g->matte.vRes = 72 << 16;
    g->matte.pixelSize = 8;
    g->matte.cmpCount = 1;
    g->matte.cmpSize = 8;
    g->matte.pmTable = table != nullptr ? table : GetCTable(kGreyTableID);
}

VYStatus CreateBuffer(MatteBlitterGlobals* g) {
    DisposeBuffer(g);
    // RenderFrame prefers a bound matte source to the buffer, so an old one has to be dropped or
    // the new buffer would go unused.
    g->matteSource = BlitterSource{};
    const int32_t width = g->destination.width > 0 ? g->destination.width : 0;
    const int32_t height = g->destination.height > 0 ? g->destination.height : 0;
    // One byte a pixel, rounded up to whole 32-bit words: a width of 5 gives (40 + 31) / 32 = 2
    // words, or 8 bytes.
    const int32_t rowBytes = ((width * 8 + 31) / 32) * 4;
    Ptr block = NewPtrClear(static_cast<Size>(rowBytes) * height);
    // The error is worked out before DescribeBuffer, which may fetch a colour table and so disturb
    // the memory error of this allocation.
    const VYStatus err = block != nullptr || rowBytes * height == 0 ? kErrNone : MemErrorOr(kErrMemFull);
    DescribeBuffer(g, block, rowBytes);
    if (block == nullptr) return err;
    // The buffer starts as a vertical ramp, lightest at the top: four rows hold 255, 191, 127 and
    // 63. The division is reached only when height is at least 1.
    for (int32_t r = 0; r < height; ++r)
        std::memset(block + static_cast<ptrdiff_t>(r) * rowBytes, (height - r) * 255 / height, static_cast<size_t>(rowBytes));
    g->matteSize = rowBytes * height;
    g->bufferOwned = 1;
    return kErrNone;
}

VYStatus UseBuffer(MatteBlitterGlobals* g, Ptr buffer, SInt32 size) {
    DisposeBuffer(g);
    g->matteSource = BlitterSource{};
    const int32_t height = g->destination.height;
    // The stride is the size shared out over the destination's rows, so the destination must be
    // set before this call. The contents are taken as they are, without the ramp CreateBuffer
    // writes.
    DescribeBuffer(g, buffer, height >= 1 && size > 0 ? size / height : 0);
    g->matteSize = size > 0 ? size : 0;
    return kErrNone;
}

VYStatus GetPixMap(MatteBlitterGlobals* g, PixMap* out) {
    if (out == nullptr) return kErrParam;
    *out = g->matte;
    return kErrNone;
}

VYStatus SetAlphaOffset(MatteBlitterGlobals* g, SInt16 offset) {
    // The offset is only stored; the next RenderFrame turns it into weights together with the
    // fuzz.
    g->alphaOffset = offset;
    return kErrNone;
}

VYStatus SetAlphaFuzz(MatteBlitterGlobals* g, SInt16 fuzz) {
    g->alphaFuzz = fuzz;
    return kErrNone;
}

VYStatus RenderFrame(MatteBlitterGlobals* g) {
    if (g->a.source == nullptr || g->b.source == nullptr) return kErrParam;
    // A negative offset is accepted only with a bound matte source; a buffer alone is not enough.
    if (g->alphaOffset < 0 && g->matteSource.source == nullptr) return kErrParam;
    const BlitterDestination& d = g->destination;
    const int32_t bytes = d.format == 16 ? 2 : d.format == 32 ? 4 : 0;
    if (bytes == 0 || d.pointer == nullptr || d.height < 1 || d.width < 1) return kErrNone;
    if (!BlitterLoadSource(&g->a, d.height, d.width, bytes) || !BlitterLoadSource(&g->b, d.height, d.width, bytes))
        return kErrParam;
    const uint8_t* matte = nullptr;
    int32_t matteRowBytes = 0;
    // The matte source wins over the buffer and is loaded at the destination's size with 1 byte a
    // pixel.
    if (g->matteSource.source != nullptr) {
        if (!BlitterLoadSource(&g->matteSource, d.height, d.width, 1)) return kErrParam;
        matte = reinterpret_cast<const uint8_t*>(g->matteSource.data);
        matteRowBytes = g->matteSource.rowBytes;
    } else {
        // The buffer must hold every row it is read for.
        matteRowBytes = g->matte.rowBytes;
        // The last row needs just its pixels: with 8-byte rows, width 5 and height 3 that is 8 * 2
        // + 5 = 21 bytes. This also catches a buffer made before the destination grew.
        if (g->matte.baseAddr == nullptr || matteRowBytes < d.width ||
            int64_t{matteRowBytes} * (d.height - 1) + d.width > g->matteSize)
            return kErrParam;
        matte = reinterpret_cast<const uint8_t*>(g->matte.baseAddr);
    }
    // The weights are rebuilt for each frame drawn, so changes to offset or fuzz need no other
    // step. They must be ready before the loops run, as the job hands them g->weights.
    MatteWeights(g->alphaOffset, g->alphaFuzz, g->weights);
    const MatteJob job{reinterpret_cast<const uint8_t*>(g->a.data), reinterpret_cast<const uint8_t*>(g->b.data),
                       matte, g->a.rowBytes, g->b.rowBytes, matteRowBytes,
                       reinterpret_cast<uint8_t*>(d.pointer), d.rowBytes, d.width, d.height, g->weights};
    // Other depths have already returned, so bytes is 2 or 4 here.
    if (bytes == 2)
        MatteDraw16(job);
    else
        MatteDraw32(job);
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kMatteSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(BlitterPreflight, Preflight),
    ROW(BlitterSetSource, SetSource),
    ROW(BlitterSetDest, SetDest),
    ROW(BlitterRenderFrame, RenderFrame),
    ROW(MatteBlitterCreateBuffer, CreateBuffer),
    ROW(MatteBlitterUseBuffer, UseBuffer),
    ROW(MatteBlitterDisposeBuffer, DisposeBuffer),
    ROW(MatteBlitterGetPixMap, GetPixMap),
    ROW(MatteBlitterSetAlphaOffset, SetAlphaOffset),
    ROW(MatteBlitterSetAlphaFuzz, SetAlphaFuzz),
};
// clang-format on
constexpr SelectorRange kMatteRanges[] = {{4}, {6}};
// The counts 4 and 6 match the Blitter rows and the MatteBlitter rows at the end of the table.
constexpr SelectorTable kMatteTable{kMatteSelectors, 6, kMatteRanges, 128};

}  // namespace

constinit const ComponentRegistration kMatteBlitterRegistration{
    .description = {kVYBlitterType, kVYMatteBlitterSubType, kVistrelManufacturer, 0, 0},
    .entry = MatteBlitterComponentDispatch,
    .name = "Matte",
    .info = "Mixes two sources through a grey matte",
    .version = kVYBlitterVersion,
    .sourceFolder = "effects/blitters/matte",
};

VYStatus MatteBlitterComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kMatteTable>(params, storage);
}
