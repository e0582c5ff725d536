/*
 * Supplies the non-template steps behind the effect kit: opening and targeting the component
 * parts, reading codec information, locating destination pixels and requesting converted sources.
 * The instances opened are stored straight into the caller's record, where the closing template
 * finds them even after a partial failure. A source request first compares the raw source's
 * description with the wanted one and asks the target for a conversion only when they differ.
 */
#include "effects/framework/effect_kit.h"

#include <cstring>

#include "host/graphics/pixel_formats.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

VYStatus EffectOpenParts(ComponentInstance self, ComponentInstance* base, ComponentInstance* blitter,
                         OSType blitterSubType) {
    if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType, base))
        return err;
    if (blitter != nullptr && blitterSubType != 0)
        if (VYStatus err = OpenADefaultComponent(kBlitterComponentType, blitterSubType, blitter)) return err;
    // Calls the parts make on their target now reach the effect, so its overrides are heard.
    CallComponentTarget(*base, self);
    if (blitter != nullptr && *blitter != nullptr) CallComponentTarget(*blitter, self);
    return kErrNone;
}

VYStatus EffectGetCodecInfo(ComponentInstance self, SInt16 id, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    Handle h = nullptr;
    if (VYStatus err = GetComponentResource(self, kCodecInfoResourceType, id, &h)) return err;
    VYStatus err = kErrNone;
    // A longer resource is accepted and its tail ignored; on a shorter one info stays untouched.
    if (h == nullptr || GetHandleSize(h) < static_cast<Size>(kCodecInfoSize))
        err = kErrParam;
    else
        std::memcpy(info->bytes, *h, kCodecInfoSize);
    DisposeHandle(h);
    return err;
}

// With bounds at 0,0, 2560 row bytes and 32-bit pixels, a rectangle at top 10, left 5 starts 25600
// + 20 = 25620 bytes past baseAddr.
VYStatus EffectDestinationPointer(const PixMap& pm, const Rect& r, Ptr* out) {
    int32_t bytesPerPixel = 0;
    if (pm.pixelSize == 16)
        bytesPerPixel = 2;
    else if (pm.pixelSize == 32)
        bytesPerPixel = 4;
    else
        return kErrEffectBadPixelSize;
    *out = pm.baseAddr + static_cast<ptrdiff_t>(pm.rowBytes) * (r.top - pm.bounds.top) +
           static_cast<ptrdiff_t>(r.left - pm.bounds.left) * bytesPerPixel;
    return kErrNone;
}

namespace {

// Values up to 0xFF are plain depths such as 16 or 32; larger ones are four-character codes.
bool FormatIsCode(OSType format) {
    return format > 0xFF;
}

bool DescriptionMatches(ImageDescriptionHandle desc, OSType format, int32_t width, int32_t height) {
    ImageDescriptionFields f{};
    if (desc == nullptr || GetImageDescriptionFields(desc, &f) != kErrNone) return false;
    const bool sameFormat = FormatIsCode(format) ? f.cType == format
                                                 : f.cType == FourCC("raw ") && f.depth == static_cast<int16_t>(format);
    return sameFormat && f.width == width && f.height == height;
}

}  // namespace

VYStatus EffectRequestSourceFormat(ComponentInstance target, EffectSourceRecord* source, OSType format,
                                   int32_t width, int32_t height) {
    // A nested effect has no raw source, so it always goes on to the request.
    if (const CDSequenceDataSource* raw = EffectRawSource(source))
        if (DescriptionMatches(raw->dataDescription, format, width, height)) return kErrNone;
    ImageDescriptionFields f{};
    f.idSize = static_cast<int32_t>(kImageDescriptionFixedSize);
    if (FormatIsCode(format)) {
        f.cType = format;
        f.depth = VYGetPixelSize(format);
    } else {
        f.cType = FourCC("raw ");
        f.depth = static_cast<int16_t>(format);
    }
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    if (VYStatus err = NewImageDescription(f, &desc)) return err;
    const VYStatus err = ImageCodecEffectConvertEffectSourceToFormat(target, source, desc);
    // The description belongs to this function and is released whether or not the conversion
    // succeeded.
    DisposeHandle(desc);
    return err;
}
