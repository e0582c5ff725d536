// The mask blitter: its table, registration, routines and buffers.
#include "effects/blitters/mask/mask_blitter.h"

#include "effects/framework/effect_kit.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/image_description.h"
#include "host/interfaces/blitter_glue.h"
#include "host/interfaces/blitter_types.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/maskblitter_glue.h"
#include "host/memory/memory.h"

namespace {

// Chooses between two sources by a 1-bit mask that this component allocates itself or borrows from
// the caller. SetDest fixes the size and depth, CreateBuffer or UseBuffer then describes a mask of
// that size, and GetPixMap gives the caller the map to draw the mask through. SetSource depends on
// the depth as well: for 8-bit destinations it asks for pixels in the destination's own colour
// table. RenderFrame checks the mask's geometry against the current destination before MaskDraw
// reads it, so a mask left too small by a later SetDest is refused.
constexpr int16_t kOneBitTableID = 1;

VYStatus Open(MaskBlitterGlobals*, ComponentInstance self) {
    MaskBlitterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    // The mode starts at -1 because 0 means an 8-bit destination, which would send SetSource
    // through RequestIndexed before any SetDest.
    g->colorTableMode = -1;
    g->pixelTypes = NewHandleClear(kVYBlitterPixelTypeListBytes);
    return g->pixelTypes != nullptr ? kErrNone : MemErrorOr(kErrMemFull);
}

VYStatus DisposeBuffer(MaskBlitterGlobals* g) {
    VYStatus err = kErrNone;
    // Only a block from CreateBuffer is freed; one lent through UseBuffer is merely forgotten. The
    // colour table in mask.pmTable is kept for the next buffer.
    if (g->bufferOwned && g->mask.baseAddr != nullptr) {
        DisposePtr(g->mask.baseAddr);
        err = MemError();
    }
    g->bufferOwned = 0;
    g->mask.baseAddr = nullptr;
    g->maskSize = 0;
    return err;
}

VYStatus Close(MaskBlitterGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // This goes out as a component call on g->self, so it has to happen while the globals still
    // exist. The mask's own table is released next; destinationTable belongs to the destination
    // and is left alone.
    MaskBlitterDisposeBuffer(g->self);
    if (g->mask.pmTable != nullptr) DisposeCTable(g->mask.pmTable);
    DisposeHandle(g->pixelTypes);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Version(MaskBlitterGlobals*) {
    return static_cast<VYStatus>(kVYBlitterVersion);
}

VYStatus Target(MaskBlitterGlobals* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

VYStatus Preflight(MaskBlitterGlobals* g, CodecDecompressParams* p) {
    constexpr OSType kDrawn[] = {8, 16, 32, 40};
    constexpr OSType kOtherwise[] = {16, 32, 8};
    BlitterPreflightOffer(p, g->pixelTypes, kDrawn, 4, kOtherwise, 3, &g->destination);
    return kErrNone;
}

// 8-bit destinations ask for their sources in the destination's colour table, whatever they hold.
VYStatus RequestIndexed(MaskBlitterGlobals* g, EffectSourceRecord* record) {
    ImageDescriptionFields f{};
    f.idSize = static_cast<int32_t>(kImageDescriptionFixedSize);
    const OSType format = g->destination.format;
    // Small format numbers are plain depths and larger ones are four-character codes. Format 8 is
    // thus described as 'raw ' with depth 8, while a code is used as the type itself and its depth
    // looked up.
    if (format > 0xFF) {
        f.cType = format;
        f.depth = VYGetPixelSize(format);
    } else {
        f.cType = FourCC("raw ");
        f.depth = static_cast<int16_t>(format);
    }
    f.width = static_cast<int16_t>(g->destination.width);
    f.height = static_cast<int16_t>(g->destination.height);
    // The mode is 0 on this path, and the destination's table is attached below when there is one.
    f.clutID = g->colorTableMode;
    ImageDescriptionHandle desc = nullptr;
    if (VYStatus err = NewImageDescription(f, &desc)) return err;
    VYStatus err = g->destinationTable != nullptr ? SetImageDescriptionCTable(desc, g->destinationTable) : kErrNone;
    if (err == kErrNone) err = static_cast<int16_t>(ImageCodecEffectConvertEffectSourceToFormat(g->target, record, desc));
    // The description is needed only for the request, so it is disposed whether or not the steps
    // before it succeeded.
    DisposeHandle(desc);
    return err;
}

VYStatus SetSource(MaskBlitterGlobals* g, SInt32 index, EffectSourceRecord* record) {
    if (index != kVYBlitterSourceA && index != kVYBlitterSourceB) return kErrBlitterBadSourceIndex;
    BlitterSource* s = index == 0 ? &g->a : &g->b;
    // A null record takes the common path too, so RequestIndexed only ever sees a real one.
    if (record == nullptr || g->colorTableMode != 0)
        return BlitterBindSource(g->target, s, record, g->destination.format, g->destination);
    *s = BlitterSource{};
    if (VYStatus err = RequestIndexed(g, record)) return err;
    s->source = EffectRawSource(record);
    return kErrNone;
}

VYStatus SetDest(MaskBlitterGlobals* g, PixMap* pm, Rect* r) {
    if (VYStatus err = BlitterSetDestination(&g->destination, pm, r)) return err;
    if (pm->pixelSize == 8) {
        g->colorTableMode = 0;
        // The table is borrowed from the caller's pixel map. With any other depth the pointer is
        // left as it is, but mode -1 keeps SetSource from using it.
        g->destinationTable = pm->pmTable;
    } else {
        g->colorTableMode = -1;
    }
    return kErrNone;
}

void DescribeBuffer(MaskBlitterGlobals* g, Ptr base, int32_t rowBytes) {
    // The table is saved before the map is wiped, so it is fetched once and then reused for every
    // later buffer; otherwise each new buffer would lose the old handle.
    CTabHandle table = g->mask.pmTable;
    g->mask = PixMap{};
    g->mask.baseAddr = base;
    g->mask.rowBytes = rowBytes;
    g->mask.bounds = Rect{0, 0, static_cast<int16_t>(g->destination.height), static_cast<int16_t>(g->destination.width)};
    // Resolutions are 16.16 fixed-point numbers, so this is 72 dots per inch.
    g->mask.hRes = g->mask.vRes = 72 << 16;
    g->mask.pixelSize = 1;
    g->mask.cmpCount = 1;
    g->mask.cmpSize = 1;
    g->mask.pmTable = table != nullptr ? table : GetCTable(kOneBitTableID);
}

VYStatus CreateBuffer(MaskBlitterGlobals* g) {
    // The old block goes first, because DescribeBuffer overwrites the only pointer to it.
    DisposeBuffer(g);
    const int32_t width = g->destination.width > 0 ? g->destination.width : 0;
    const int32_t height = g->destination.height > 0 ? g->destination.height : 0;
    // Rows are rounded up to whole 32-bit words: a width of 32 gives 4 bytes and a width of 33
    // gives 8. The block is cleared, so a fresh mask selects source A everywhere.
    const int32_t rowBytes = ((width + 31) / 32) * 4;
    Ptr block = NewPtrClear(static_cast<Size>(rowBytes) * height);
    DescribeBuffer(g, block, rowBytes);
    // A null block is fine when the destination is empty and nothing was needed. In either null
    // case maskSize and bufferOwned keep the zeros DisposeBuffer set.
    if (block == nullptr) return rowBytes * height == 0 ? kErrNone : MemErrorOr(kErrMemFull);
    g->maskSize = rowBytes * height;
    g->bufferOwned = 1;
    return kErrNone;
}

VYStatus UseBuffer(MaskBlitterGlobals* g, Ptr buffer, SInt32 size) {
    DisposeBuffer(g);
    const int32_t height = g->destination.height;
    // The row length is inferred from the size: 480 bytes over 120 rows give 4 bytes a row. A size
    // or height below 1 gives 0, which RenderFrame rejects when it has something to draw. The
    // caller keeps ownership, as bufferOwned stays 0.
    DescribeBuffer(g, buffer, height >= 1 && size > 0 ? size / height : 0);
    g->maskSize = size > 0 ? size : 0;
    return kErrNone;
}

VYStatus GetPixMap(MaskBlitterGlobals* g, PixMap* out) {
    if (out == nullptr) return kErrParam;
    *out = g->mask;
    // The caller gets a copy of the map, but its baseAddr is the live buffer, so the copy goes
    // stale once the buffer is created anew or disposed.
    return kErrNone;
}

VYStatus RenderFrame(MaskBlitterGlobals* g) {
    if (g->a.source == nullptr || g->b.source == nullptr) return kErrParam;
    const BlitterDestination& d = g->destination;
    const int32_t bytes = BlitterBytesPerPixel(d.format);
    if (bytes == 0 || d.pointer == nullptr || d.height < 1 || d.width < 1) return kErrNone;
    if (!BlitterLoadSource(&g->a, d.height, d.width, bytes) || !BlitterLoadSource(&g->b, d.height, d.width, bytes))
        return kErrParam;
    // The mask must hold whole words for every row it is read for.
    const int32_t words = (d.width + 31) / 32;
    const int32_t maskRowBytes = g->mask.rowBytes;
    // The last row needs only its used words, not a full stride: width 40, height 10 and 12-byte
    // rows need 12 * 9 + 8 = 116 bytes. The product is taken in 64 bits so that a large stride
    // cannot overflow it.
    if (g->mask.baseAddr == nullptr || maskRowBytes < words * 4 ||
        int64_t{maskRowBytes} * (d.height - 1) + words * 4 > g->maskSize)
        return kErrParam;
    const MaskJob job{reinterpret_cast<const uint8_t*>(g->a.data), reinterpret_cast<const uint8_t*>(g->b.data),
                      reinterpret_cast<const uint8_t*>(g->mask.baseAddr), g->a.rowBytes, g->b.rowBytes, maskRowBytes,
                      reinterpret_cast<uint8_t*>(d.pointer), d.rowBytes, d.width, d.height, bytes};
    MaskDraw(job);
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kMaskSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(BlitterPreflight, Preflight),
    ROW(BlitterSetSource, SetSource),
    ROW(BlitterSetDest, SetDest),
    ROW(BlitterRenderFrame, RenderFrame),
    ROW(MaskBlitterCreateBuffer, CreateBuffer),
    ROW(MaskBlitterUseBuffer, UseBuffer),
    ROW(MaskBlitterDisposeBuffer, DisposeBuffer),
    ROW(MaskBlitterGetPixMap, GetPixMap),
};
// clang-format on
constexpr SelectorRange kMaskRanges[] = {{4}, {4}};
// The second count, 4, matches the four MaskBlitter rows that end the table; a routine added there
// has to be counted as well.
constexpr SelectorTable kMaskTable{kMaskSelectors, 6, kMaskRanges, 128};

}  // namespace

constinit const ComponentRegistration kMaskBlitterRegistration{
    .description = {kVYBlitterType, kVYMaskBlitterSubType, kVistrelManufacturer, 0, 0},
    .entry = MaskBlitterComponentDispatch,
    .name = "Mask",
    .info = "Draws the second source where a 1-bit mask is set",
    .version = kVYBlitterVersion,
    .sourceFolder = "effects/blitters/mask",
};

VYStatus MaskBlitterComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kMaskTable>(params, storage);
}
