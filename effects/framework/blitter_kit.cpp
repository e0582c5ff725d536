/*
 * Carries a blitter from format negotiation to readable source rows. The preflight offer records
 * the destination's size, which binding a source later passes on as the requested size, so it has
 * to run first. Setting the destination fills in the format, row bytes and pointer and leaves that
 * size alone; loading then refreshes the source's pointer and row bytes for a frame.
 */
#include "effects/framework/blitter_kit.h"

#include "effects/framework/effect_kit.h"
#include "host/interfaces/blitter_types.h"

int32_t BlitterBytesPerPixel(OSType format) {
    switch (format) {
        case 16: return 2;
        case 32: return 4;
        case 8:
        case 40: return 1;
        default: return 0;
    }
}

void BlitterPreflightOffer(CodecDecompressParams* p, Handle pixelTypes, const OSType* drawn, int drawnCount,
                           const OSType* otherwise, int otherwiseCount, BlitterDestination* d) {
    const OSType format = EffectPixelFormatOf(p->dstPixMap);
    auto* types = reinterpret_cast<OSType*>(*pixelTypes);
    int n = 0;
    for (int i = 0; i < drawnCount; ++i)
        if (drawn[i] == format) types[n++] = format;
    if (n == 0)
        for (int i = 0; i < otherwiseCount; ++i) types[n++] = otherwise[i];
    // The zero ends the list, so the handle needs room for one entry more than the longer outcome.
    // A destination of 32 with 16 and 32 drawn gives 32, 0.
    types[n] = 0;
    // The handle itself is handed over, not a copy, so it must outlive the use of these
    // parameters.
    p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(pixelTypes);
    if (p->capabilities != nullptr) p->capabilities->wantedPixelSize = 0;
    d->width = p->dstRect.right - p->dstRect.left;
    d->height = p->dstRect.bottom - p->dstRect.top;
}

VYStatus BlitterSetDestination(BlitterDestination* d, const PixMap* pm, const Rect* r) {
    if (pm == nullptr || r == nullptr) return kErrParam;
    d->format = EffectPixelFormatOf(*pm);
    d->rowBytes = pm->rowBytes;
    const int32_t bytes = pm->pixelSize == 16 ? 2 : pm->pixelSize == 24 ? 3 : pm->pixelSize == 32 ? 4 : 1;
    d->pointer = pm->baseAddr + static_cast<ptrdiff_t>(d->rowBytes) * (r->top - pm->bounds.top) +
                 static_cast<ptrdiff_t>(r->left - pm->bounds.left) * bytes;
    return kErrNone;
}

VYStatus BlitterBindSource(ComponentInstance target, BlitterSource* s, EffectSourceRecord* record, OSType format,
                           const BlitterDestination& d) {
    *s = BlitterSource{};
    if (record == nullptr) return kErrNone;
    const VYStatus err = EffectRequestSourceFormat(target, record, format, d.width, d.height);
    if (err != kErrNone) return static_cast<int16_t>(err);
    s->source = EffectRawSource(record);
    return kErrNone;
}

bool BlitterLoadSource(BlitterSource* s, int32_t height, int32_t width, int32_t bytesPerPixel) {
    if (s->source == nullptr || height < 1 || width < 1) return false;
    s->data = static_cast<Ptr>(s->source->dataPtr);
    const int32_t size = s->source->dataSize;
    if (s->data == nullptr || size < 1) return false;
    // The division drops any remainder: 1000 bytes over 3 rows gives 333, enough for 83 pixels of
    // 4 bytes but not 84.
    s->rowBytes = size / height;
    return int64_t{s->rowBytes} >= int64_t{width} * bytesPerPixel;
}
