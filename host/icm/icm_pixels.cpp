// Wanted pixel formats, usable pixel-buffer attributes and the colour-profile check.
#include "host/icm/icm_pixels.h"

#include <algorithm>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// What the host draws from 32-bit ARGB (and from any format it draws), deepest first.
constexpr OSType kDrawnFromARGB[] = {32, 16, 8, 40};

bool Contains(const std::vector<OSType>& v, OSType f) {
    return std::find(v.begin(), v.end(), f) != v.end();
}

// Returns a new reference that the caller releases, or null when creation fails.
BKNumberRef Number64(int64_t v) {
    return BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt64Type, &v);
}

bool SetNumber(BKMutableDictionaryRef d, BKStringRef key, int64_t v) {
    BKNumberRef n = Number64(v);
    if (n == nullptr) return false;
    const bool ok = BKDictionarySetValue(d, key, n);
    // The local reference is given up whether or not the entry was stored, so a stored number
    // lives on by the dictionary's own reference.
    BKRelease(n);
    return ok;
}

// An entry already in the target under the same key is replaced, so the order of calls decides
// which source wins.
void CopyEntries(BKDictionaryRef from, BKMutableDictionaryRef to) {
    if (from == nullptr) return;
    const BKIndex count = BKDictionaryGetCount(from);
    std::vector<BKTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    BKDictionaryGetKeysAndValues(from, keys.data(), values.data());
    for (BKIndex i = 0; i < count; ++i)
        BKDictionarySetValue(to, keys[static_cast<size_t>(i)], values[static_cast<size_t>(i)]);
}

OSType FirstKnownFormat(BKDictionaryRef d) {
    OSType formats[64];
    // Limits the loop to the array even if the dictionary reports more than 64 formats.
    const size_t n = std::min<size_t>(FWDictionaryGetPixelFormats(d, formats, 64), 64);
    // Formats whose pixel size is unknown are passed over; 0 means that none was usable.
    for (size_t i = 0; i < n; ++i)
        if (VYGetPixelSize(formats[i]) != 0) return formats[i];
    return 0;
}

// The codes 33 to 40 are grey depths offset by 32, so 40 is 8-bit grey. The other two are 16-bit
// grey and 32-bit grey with alpha.
bool IsGreyFormat(OSType f) {
    return (f >= 33 && f <= 40) || f == FourCC("b16g") || f == FourCC("b32a");
}

}  // namespace

VYStatus ICMListWantedPixelFormats(OSType pixelFormat, OSType** position, OSType preferred) {
    if (position == nullptr || *position == nullptr) return kErrParam;
    std::vector<OSType> list;
    std::vector<OSType> drawn;
    // A format the host cannot draw gets no alternatives, so the codec is offered that format
    // alone.
    if (VYPixelFormatIsDrawable(pixelFormat))
        drawn.assign(std::begin(kDrawnFromARGB), std::end(kDrawnFromARGB));
    // A preference outside the possible formats is ignored without an error. For pixelFormat 32
    // and preferred 16 the result is 16, 32, 8, 40.
    if (preferred != 0 && (preferred == pixelFormat || Contains(drawn, preferred))) list.push_back(preferred);
    if (!Contains(list, pixelFormat)) list.push_back(pixelFormat);
    for (OSType f : drawn)
        if (!Contains(list, f)) list.push_back(f);
    // At most five entries arise from the present table, so the limit matters only if that table
    // grows.
    list.resize(std::min<size_t>(list.size(), kVYWantedPixelFormatsMax));
    // No closing 0 is written; the caller adds it at the advanced position and must have room for
    // the entries.
    for (OSType f : list)
        *(*position)++ = f;
    return kErrNone;
}

VYStatus ICMCreateUsablePixelBufferAttributes(BKAllocatorRef allocator, int32_t width, int32_t height,
                                           BKDictionaryRef wanted, BKDictionaryRef required,
                                           BKDictionaryRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    if (width <= 0 || height <= 0) return kErrParam;
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(allocator, 0);
    if (d == nullptr) return kErrMemFull;
    // The order matters: copying `wanted` second lets it override `required`. The size, format and
    // alignment set further down override both.
    CopyEntries(required, d);
    CopyEntries(wanted, d);
    OSType format = FirstKnownFormat(wanted);
    if (format == 0) format = FirstKnownFormat(required);
    if (format == 0) format = 32;
    int64_t alignment = 16, a = 0;
    if (FWDictionaryGetInt64(wanted, kFWPixelBufferBytesPerRowAlignmentKey, &a))
        alignment = std::max(alignment, a);
    if (FWDictionaryGetInt64(required, kFWPixelBufferBytesPerRowAlignmentKey, &a))
        alignment = std::max(alignment, a);
    // Alignments of 64 and 32 give 64, while anything above 4096 is lowered to 4096.
    bool ok = SetNumber(d, kFWPixelBufferWidthKey, width) && SetNumber(d, kFWPixelBufferHeightKey, height) &&
              SetNumber(d, kFWPixelBufferPixelFormatTypeKey, format) &&
              SetNumber(d, kFWPixelBufferBytesPerRowAlignmentKey, std::min<int64_t>(alignment, 4096));
    for (BKStringRef key :
         {kFWPixelBufferOpenGLCompatibilityKey, kFWPixelBufferBitmapContextCompatibilityKey}) {
        // A true from either side wins, even where the copied `wanted` entry said false.
        if (FWDictionaryGetBoolean(wanted, key) || FWDictionaryGetBoolean(required, key))
            ok = ok && BKDictionarySetValue(d, key, kBKBooleanTrue);
    }
    if (!ok) {
        BKRelease(d);
        return kErrMemFull;
    }
    *out = d;
    return kErrNone;
}

VYStatus ICMCheckHuelinkProfileColorSpace(Handle profile, int32_t, OSType pixelFormat, Boolean* suits) {
    if (suits == nullptr) return kErrParam;
    *suits = false;
    // Header: size at 0, colour space at 16, signature 'acsp' at 36; 128 bytes in all.
    constexpr Size kHeader = 128;
    // A profile that cannot be judged is not an error: this and the following checks return
    // kErrNone with *suits still false.
    if (profile == nullptr || !IsValidHandle(profile) || *profile == nullptr) return kErrNone;
    const Size have = GetHandleSize(profile);
    if (have < kHeader) return kErrNone;
    const auto* p = reinterpret_cast<const uint8_t*>(*profile);
    if (LoadBE32(p + 36) != FourCC("acsp")) return kErrNone;
    const uint32_t declared = LoadBE32(p);
    // The declared size may be smaller than the handle, but not larger, nor too small for the
    // header.
    if (declared < kHeader || declared > static_cast<uint32_t>(have)) return kErrNone;
    const OSType space = LoadBE32(p + 16);
    // 'cmyk' and the grey formats are tested before the general branch, which would ask for 'RGB '
    // for any format of known pixel size. An unknown format leaves the answer false.
    if (pixelFormat == FourCC("cmyk")) {
        *suits = space == FourCC("CMYK");
    } else if (IsGreyFormat(pixelFormat)) {
        *suits = space == FourCC("GRAY");
    } else if (VYGetPixelSize(pixelFormat) != 0) {
        *suits = space == FourCC("RGB ");
    }
    return kErrNone;
}
