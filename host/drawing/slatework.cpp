// Slatework contexts: a cairo image surface of the bitmap's size in cairo's own ARGB32, filled from the
// caller's bytes when the context is made and written back on flush and release.
#include "host/drawing/slatework.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/drawing/slatework_internal.h"

using vistrel::drawing::Cairo;

namespace {

// Contexts and images are both held to this side, so the casts of width and height to int keep
// their value and a row of at most four bytes a pixel can't overflow a size_t.
constexpr size_t kMaxSide = 32767;  // cairo's limit for an image surface

// An indexed space: a data object of the magic, the entry count and three bytes an entry. It is not an
// ICC profile, so the colour-space calls of host/colour answer it as no space.
constexpr char kIndexedMagic[4] = {'Z', 'G', 'I', 'X'};
// The grey space: a data object of its magic alone.
constexpr char kGrayMagic[4] = {'Z', 'G', 'G', 'Y'};

// The type check comes before the cast, because a space may be another kind of object. The length
// must be exactly 4, so a data object that merely starts with the magic is not grey.
bool IsGray(ZGColorSpaceRef space) {
    if (space == nullptr || BKGetTypeID(space) != BKDataGetTypeID()) return false;
    auto data = static_cast<BKDataRef>(space);
    return BKDataGetLength(data) == 4 && std::memcmp(BKDataGetBytePtr(data), kGrayMagic, 4) == 0;
}

// How a bitmap's pixels lie in memory.
enum class Layout : uint8_t {
    kARGB32,  // A, R, G, B
    kBGRA32,  // B, G, R, A
    kRGB555,  // big-endian x1RRRRRGGGGGBBBBB
    kGray8,   // one byte of luminance
    kRGB24,   // R, G, B (ports only)
    kBGR24,   // B, G, R (ports only)
};

// Bytes from one pixel to the next in the caller's rows. NewContext checks the row length with it,
// and ZGBitmapContextGetBitsPerPixel reports it times eight.
size_t PixelBytes(Layout layout) {
    switch (layout) {
        case Layout::kARGB32:
        case Layout::kBGRA32:
            return 4;
        case Layout::kRGB555:
            return 2;
        case Layout::kGray8:
            return 1;
        case Layout::kRGB24:
        case Layout::kBGR24:
            return 3;
    }
    return 4;
}

// Weights of 0.299, 0.587 and 0.114 in 16-bit fixed point. They add up to 65536 and 32768 rounds,
// so an equal triple gives its own value back: grey 128 loaded as 0x808080 is stored as 128. Pure
// red gives 76. The alpha byte is ignored.
uint8_t Luminance(uint32_t argb) {
    const uint32_t r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    return static_cast<uint8_t>((r * 19595 + g * 38470 + b * 7471 + 32768) >> 16);
}

// Recognises a space made by ZGColorSpaceCreateIndexed. On success the table pointer points into
// the data object itself, so it is good for as long as the space is held. On failure neither
// output is written, and either may be null.
bool IsIndexed(ZGColorSpaceRef space, const uint8_t** table, size_t* count) {
    if (space == nullptr || BKGetTypeID(space) != BKDataGetTypeID()) return false;
    auto data = static_cast<BKDataRef>(space);
    const UInt8* p = BKDataGetBytePtr(data);
    const size_t n = static_cast<size_t>(BKDataGetLength(data));
    if (n < 6 || std::memcmp(p, kIndexedMagic, 4) != 0) return false;
    // The count is big-endian in two bytes because 256 entries don't fit in one: 256 is stored as
    // 1, 0.
    const size_t entries = size_t{p[4]} << 8 | p[5];
    // Dividing what follows the six header bytes by three checks that each promised entry is
    // really there before anyone reads the table.
    if (entries == 0 || entries > 256 || (n - 6) / 3 < entries) return false;
    if (table != nullptr) *table = p + 6;
    if (count != nullptr) *count = entries;
    return true;
}

// Whatever the colour-space code accepts as a space counts as three-component RGB here. The grey
// and indexed spaces are told apart by IsGray and IsIndexed.
bool IsRGB(ZGColorSpaceRef space) {
    return ZGColorSpaceIsColorSpace(space);
}

// NaN needs its own case: it compares false with both bounds, so clamp would hand it through.
float Clamp01(float v) {
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// Product of two bytes divided by 255 and rounded, without a division. For 200 and 128: t is
// 25728, t >> 8 is 100, and 25828 >> 8 gives 100, where 25600 / 255 is 100.4. An alpha of 255
// returns c unchanged.
uint8_t Mul255(uint32_t c, uint32_t a) {
    const uint32_t t = c * a + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// 5-bit to 8-bit and back, as the host's pixel formats do.
uint32_t Expand5(uint32_t v) {
    // Repeating the top bits at the bottom makes the range end at full white: 31 becomes 248 | 7 =
    // 255, and 16 becomes 132. Store's shift right by three undoes it exactly, so an untouched 555
    // colour survives Load and Store.
    return v << 3 | v >> 2;
}

}  // namespace

// A counted colour in the order red, green, blue, alpha, not premultiplied. ZGColorCreate clamps
// the parts to 0..1, which is why ZGContextSetFillColorWithColor passes them on without another
// clamp.
struct ZGColor {
    std::atomic<int32_t> refs{1};
    float rgba[4];
};

// Counted hold on bytes the caller supplies. They are not copied, so they must stay valid until
// the release callback runs, or for as long as the provider lives when there is none.
struct ZGDataProvider {
    std::atomic<int32_t> refs{1};
    void* info;
    const uint8_t* data;
    size_t size;
    ZGDataProviderReleaseDataCallback release;
};

// Describes pixels without converting them. ZGImageCreate checks the format and the provider's
// size once, and ZGContextDrawImage relies on those checks when it reads rows without any of its
// own. The image holds one reference each to its space and provider.
struct ZGImage {
    std::atomic<int32_t> refs{1};
    size_t width, height, bitsPerComponent, bitsPerPixel, rowBytes;
    ZGImageAlphaInfo alpha;
    bool little;  // 32-bit pixels B, G, R, A
    bool gray;
    ZGColorSpaceRef space;
    ZGDataProviderRef provider;
    // Filled out to 256 entries whatever the table's length, so any pixel byte is a valid index.
    std::vector<uint32_t> palette;  // indexed images: premultiplied native ARGB per entry
};

// Drawing goes to the cairo surface, not to the caller's bytes: NewContext loads the bytes once,
// the drawing calls change the surface through cr, and Store copies it back. Changes made straight
// to the bytes in between are not seen and are overwritten by the next Store. The count is atomic,
// but nothing here locks the drawing itself.
struct ZGContext {
    std::atomic<int32_t> refs{1};
    // Borrowed from the caller. The last release still writes here, so the memory has to outlive
    // the context.
    uint8_t* data = nullptr;
    size_t width = 0, height = 0, rowBytes = 0;
    size_t bitsPerComponent = 8;
    Layout layout = Layout::kARGB32;
    ZGImageAlphaInfo alpha = kZGImageAlphaPremultipliedFirst;
    ZGBitmapInfo info = kZGImageAlphaPremultipliedFirst;
    ZGColorSpaceRef space = nullptr;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    int depth = 0;  // saved states

    // The caller's bytes into the surface.
    void Load() {
        // Cairo asks for a flush before its pixels are touched directly and for mark_dirty after
        // they are changed; without the second it may go on using what it held before.
        Cairo().cairo_surface_flush(surface);
        uint8_t* dst = Cairo().cairo_image_surface_get_data(surface);
        const int stride = Cairo().cairo_image_surface_get_stride(surface);
        for (size_t y = 0; y < height; ++y) {
            const uint8_t* s = data + y * rowBytes;
            // Cairo's stride may differ from the caller's rowBytes, so source and destination rows
            // are stepped separately. ARGB32 is a native-endian word, which is why pixels are
            // built by shifts and not copied bytewise.
            auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(y) * stride);
            for (size_t x = 0; x < width; ++x) {
                switch (layout) {
                    case Layout::kRGB555: {
                        const uint32_t v = uint32_t{s[2 * x]} << 8 | s[2 * x + 1];
                        // The bytes 7C 00 make v 0x7C00: red is 31, green and blue are 0, and the
                        // word becomes 0xFFFF0000. The unused top bit is dropped.
                        d[x] = 0xFF000000u | Expand5(v >> 10 & 31) << 16 | Expand5(v >> 5 & 31) << 8 | Expand5(v & 31);
                        break;
                    }
                    case Layout::kGray8:
                        // The multiplication puts the byte in all three colours: 0x80 becomes
                        // 0x808080.
                        d[x] = 0xFF000000u | uint32_t{s[x]} * 0x010101u;
                        break;
                    case Layout::kRGB24:
                    case Layout::kBGR24: {
                        const uint8_t* p = s + 3 * x;
                        const bool bgr = layout == Layout::kBGR24;
                        d[x] = 0xFF000000u | uint32_t{p[bgr ? 2 : 0]} << 16 | uint32_t{p[1]} << 8 | p[bgr ? 0 : 2];
                        break;
                    }
                    case Layout::kARGB32:
                    case Layout::kBGRA32: {
                        const uint8_t* p = s + 4 * x;
                        const bool bgra = layout == Layout::kBGRA32;
                        const uint8_t r = p[bgra ? 2 : 1], g = p[bgra ? 1 : 2], b = p[bgra ? 0 : 3];
                        // A skipped alpha byte may hold anything, so it is read as opaque. This
                        // also makes the clamp below leave the colours alone.
                        const uint32_t a = alpha == kZGImageAlphaNoneSkipFirst ? 255 : p[bgra ? 3 : 0];
                        // Premultiplied bytes with a colour above alpha are not valid; clamp so cairo never
                        // sees one.
                        d[x] = a << 24 | uint32_t{std::min(r, uint8_t(a))} << 16 | uint32_t{std::min(g, uint8_t(a))} << 8 |
                               std::min(b, uint8_t(a));
                        break;
                    }
                }
            }
        }
        Cairo().cairo_surface_mark_dirty(surface);
    }

    // The surface back into the caller's bytes.
    void Store() {
        Cairo().cairo_surface_flush(surface);
        const uint8_t* src = Cairo().cairo_image_surface_get_data(surface);
        const int stride = Cairo().cairo_image_surface_get_stride(surface);
        for (size_t y = 0; y < height; ++y) {
            uint8_t* d = data + y * rowBytes;
            auto* s = reinterpret_cast<const uint32_t*>(src + static_cast<ptrdiff_t>(y) * stride);
            // Layouts without alpha keep the colour as it shows over black.
            switch (layout) {
                case Layout::kRGB555:
                    for (size_t x = 0; x < width; ++x) {
                        const uint32_t v = s[x];
                        // Takes the top five bits of each colour byte, without rounding. The word
                        // 0xFFFF0000 gives 0x7C00 again, written high byte first. The unused top
                        // bit comes out as 0 even if the caller had set it.
                        const uint32_t p = (v >> 19 & 31) << 10 | (v >> 11 & 31) << 5 | (v >> 3 & 31);
                        d[2 * x] = static_cast<uint8_t>(p >> 8);
                        d[2 * x + 1] = static_cast<uint8_t>(p);
                    }
                    break;
                case Layout::kGray8:
                    for (size_t x = 0; x < width; ++x) d[x] = Luminance(s[x]);
                    break;
                case Layout::kRGB24:
                case Layout::kBGR24: {
                    const bool bgr = layout == Layout::kBGR24;
                    for (size_t x = 0; x < width; ++x) {
                        const uint32_t v = s[x];
                        d[3 * x + (bgr ? 2 : 0)] = static_cast<uint8_t>(v >> 16);
                        d[3 * x + 1] = static_cast<uint8_t>(v >> 8);
                        d[3 * x + (bgr ? 0 : 2)] = static_cast<uint8_t>(v);
                    }
                    break;
                }
                case Layout::kARGB32:
                case Layout::kBGRA32: {
                    // With skipped alpha the byte is forced to FF on the way out, so a cleared
                    // pixel, 0 in the surface, is stored as opaque black.
                    const uint32_t opaque = alpha == kZGImageAlphaNoneSkipFirst ? 0xFF000000u : 0;
                    const bool bgra = layout == Layout::kBGRA32;
                    for (size_t x = 0; x < width; ++x) {
                        const uint32_t v = s[x] | opaque;
                        uint8_t* p = d + 4 * x;
                        p[bgra ? 3 : 0] = static_cast<uint8_t>(v >> 24);
                        p[bgra ? 2 : 1] = static_cast<uint8_t>(v >> 16);
                        p[bgra ? 1 : 2] = static_cast<uint8_t>(v >> 8);
                        p[bgra ? 0 : 3] = static_cast<uint8_t>(v);
                    }
                    break;
                }
            }
        }
    }
};

// --- Colour spaces and colours ---------------------------------------------------------------------

ZGColorSpaceRef ZGColorSpaceCreateDeviceRGB() {
    return ZGColorSpaceCreateWithName(kZGColorSpaceSRGB);
}

// The table must hold three bytes, R, G and B, for each of lastIndex + 1 entries; no length is
// passed, so it can't be checked. The base has to be RGB but is not recorded, which is why
// ZGColorSpaceGetBaseColorSpace answers with the device space.
ZGColorSpaceRef ZGColorSpaceCreateIndexed(ZGColorSpaceRef base, size_t lastIndex, const uint8_t* table) {
    if (!IsRGB(base) || table == nullptr || lastIndex > 255) return nullptr;
    const size_t entries = lastIndex + 1;
    // For lastIndex 255 there are 256 entries, so 6 + 768 = 774 bytes with the count stored as 1,
    // 0. This layout must stay in step with IsIndexed.
    std::vector<UInt8> bytes(6 + 3 * entries);
    std::memcpy(bytes.data(), kIndexedMagic, 4);
    bytes[4] = static_cast<UInt8>(entries >> 8);
    bytes[5] = static_cast<UInt8>(entries);
    std::memcpy(bytes.data() + 6, table, 3 * entries);
    return BKDataCreate(kBKAllocatorDefault, bytes.data(), static_cast<BKIndex>(bytes.size()));
}

ZGColorSpaceRef ZGColorSpaceCreateDeviceGray() {
    return BKDataCreate(kBKAllocatorDefault, reinterpret_cast<const UInt8*>(kGrayMagic), 4);
}

// An indexed pixel is one component, the index, although its table holds three bytes an entry.
// Null and unrecognised objects give 0.
size_t ZGColorSpaceGetNumberOfComponents(ZGColorSpaceRef space) {
    if (IsRGB(space)) return 3;
    if (IsGray(space) || IsIndexed(space, nullptr, nullptr)) return 1;
    return 0;
}

ZGColorSpaceRef ZGColorSpaceGetBaseColorSpace(ZGColorSpaceRef space) {
    if (!IsIndexed(space, nullptr, nullptr)) return nullptr;
    // Indexed spaces are made over the device's RGB space, which is made once per process.
    ZGColorSpaceRef rgb = ZGColorSpaceCreateDeviceRGB();
    // Gives back the reference the create call took, so the caller gets a borrowed space and must
    // not release it.
    ZGColorSpaceRelease(rgb);
    return rgb;
}

void ZGColorSpaceRelease(ZGColorSpaceRef space) {
    if (space != nullptr) BKRelease(space);
}

ZGColorSpaceRef ZGColorSpaceRetain(ZGColorSpaceRef space) {
    return space != nullptr ? BKRetain(space) : nullptr;
}

// The caller owns the one reference that the new colour starts with. Parts outside 0..1 are
// clamped and NaN becomes 0, rather than refused.
ZGColorRef ZGColorCreate(ZGColorSpaceRef space, const ZGFloat components[4]) {
    if (!IsRGB(space) || components == nullptr) return nullptr;
    auto* c = new ZGColor;
    for (int i = 0; i < 4; ++i) c->rgba[i] = Clamp01(components[i]);
    return c;
}

ZGColorRef ZGColorRetain(ZGColorRef color) {
    if (color != nullptr) color->refs.fetch_add(1, std::memory_order_relaxed);
    return color;
}

// The release order on the decrement makes writes by other holders visible to the thread that
// deletes. The increment in ZGColorRetain can be relaxed, since its caller already holds a
// reference. The other counted types here do the same.
void ZGColorRelease(ZGColorRef color) {
    if (color != nullptr && color->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete color;
}

bool ZGColorGetRGBA(ZGColorRef color, ZGFloat components[4]) {
    if (color == nullptr || components == nullptr) return false;
    std::copy(color->rgba, color->rgba + 4, components);
    return true;
}

// --- Bitmap contexts -------------------------------------------------------------------------------

namespace {

// Shared by ZGBitmapContextCreate and PWBeginZGContext, which have already matched the layout to
// the alpha and byte order. It checks sizes, builds the surface and loads the bytes. A null result
// leaves nothing allocated and no reference taken.
ZGContextRef NewContext(void* data, size_t width, size_t height, Layout layout, size_t bitsPerComponent,
                        size_t bytesPerRow, ZGColorSpaceRef space, ZGImageAlphaInfo alphaInfo, ZGBitmapInfo info) {
    if (data == nullptr || space == nullptr || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    const size_t pixelBytes = PixelBytes(layout);
    // Dividing avoids an overflow that multiplying could hide. Ten 24-bit pixels need 30 bytes: 29
    // / 3 is 9, below 10, so a row of 29 is refused. A row length of 0 fails here too.
    if (bytesPerRow / pixelBytes < width) return nullptr;
    // Load and Store compute y * rowBytes as an offset into the data, so the whole bitmap must be
    // addressable in both size_t and ptrdiff_t. The height is known not to be 0 by now.
    if (bytesPerRow > std::numeric_limits<size_t>::max() / height ||
        bytesPerRow > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max()) / height)
        return nullptr;
    auto* ctx = new ZGContext;
    ctx->data = static_cast<uint8_t*>(data);
    ctx->width = width;
    ctx->height = height;
    ctx->rowBytes = bytesPerRow;
    ctx->bitsPerComponent = bitsPerComponent;
    ctx->layout = layout;
    ctx->alpha = alphaInfo;
    ctx->info = info;
    ctx->surface = Cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    // On failure cairo returns a surface in an error state, not null, so the status has to be
    // asked for and the surface still destroyed.
    if (Cairo().cairo_surface_status(ctx->surface) != CAIRO_STATUS_SUCCESS) {
        Cairo().cairo_surface_destroy(ctx->surface);
        delete ctx;
        return nullptr;
    }
    ctx->cr = Cairo().cairo_create(ctx->surface);
    // The bitmap's own space: origin lower left, y up.
    cairo_matrix_t base;
    // Maps y to height - y: in a bitmap 100 high, the point (0, 0) lands at the bottom edge, row
    // coordinate 100. The flip lives in the cairo matrix itself, so code that resets that matrix
    // would lose it; ZGContextGetCTM takes it out again.
    Cairo().cairo_matrix_init(&base, 1, 0, 0, -1, 0, static_cast<double>(height));
    Cairo().cairo_set_matrix(ctx->cr, &base);
    Cairo().cairo_set_fill_rule(ctx->cr, CAIRO_FILL_RULE_WINDING);
    Cairo().cairo_set_source_rgba(ctx->cr, 0, 0, 0, 1);
    ctx->space = ZGColorSpaceRetain(space);
    // Comes last, as it needs the layout, alpha, row length and surface set above.
    ctx->Load();
    return ctx;
}

}  // namespace

// Accepts three families: 8-bit RGB with premultiplied or skipped alpha first, 5-bit RGB with the
// top bit skipped, and 8-bit grey without alpha. Anything else gives null. Straight alpha is
// refused here, though ZGImageCreate takes it, because the surface is premultiplied and Store does
// not divide alpha out.
ZGContextRef ZGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, ZGColorSpaceRef space, ZGBitmapInfo bitmapInfo) {
    const ZGImageAlphaInfo alpha = bitmapInfo & kZGBitmapAlphaInfoMask;
    const ZGBitmapInfo order = bitmapInfo & kZGBitmapByteOrderMask;
    // Bits outside the alpha and byte order fields are refused rather than ignored, so a caller
    // asking for a format not handled here finds out at creation.
    if ((bitmapInfo & ~(kZGBitmapAlphaInfoMask | kZGBitmapByteOrderMask)) != 0) return nullptr;
    Layout layout;
    if (IsRGB(space) && bitsPerComponent == 8 &&
        (alpha == kZGImageAlphaPremultipliedFirst || alpha == kZGImageAlphaNoneSkipFirst) &&
        (order == 0 || order == kZGBitmapByteOrder32Big || order == kZGBitmapByteOrder32Little))
        layout = order == kZGBitmapByteOrder32Little ? Layout::kBGRA32 : Layout::kARGB32;
    else if (IsRGB(space) && bitsPerComponent == 5 && alpha == kZGImageAlphaNoneSkipFirst && order == 0)
        layout = Layout::kRGB555;
    else if (IsGray(space) && bitsPerComponent == 8 && alpha == kZGImageAlphaNone && order == 0)
        layout = Layout::kGray8;
    else
        return nullptr;
    return NewContext(data, width, height, layout, bitsPerComponent, bytesPerRow, space, alpha, bitmapInfo);
}

ZGContextRef ZGContextRetain(ZGContextRef context) {
    if (context != nullptr) context->refs.fetch_add(1, std::memory_order_relaxed);
    return context;
}

// The last reference stores before the surface is destroyed, so drawing reaches the caller's bytes
// without an explicit flush. An earlier release stores nothing.
void ZGContextRelease(ZGContextRef context) {
    if (context == nullptr || context->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    context->Store();
    Cairo().cairo_destroy(context->cr);
    Cairo().cairo_surface_destroy(context->surface);
    ZGColorSpaceRelease(context->space);
    delete context;
}

// Needed before the bytes are read while the context is still held. It copies the full bitmap each
// time, so it costs the same after one small fill as after many.
void ZGContextFlush(ZGContextRef context) {
    if (context != nullptr) context->Store();
}

size_t ZGBitmapContextGetWidth(ZGContextRef context) {
    return context != nullptr ? context->width : 0;
}

size_t ZGBitmapContextGetHeight(ZGContextRef context) {
    return context != nullptr ? context->height : 0;
}

// The caller's own pointer. What has been drawn since the last Store is not in it yet.
void* ZGBitmapContextGetData(ZGContextRef context) {
    return context != nullptr ? context->data : nullptr;
}

size_t ZGBitmapContextGetBitsPerComponent(ZGContextRef context) {
    return context != nullptr ? context->bitsPerComponent : 0;
}

// Follows from the layout, not from bitsPerComponent: a 555 bitmap has 5 bits a component and 16 a
// pixel, its unused bit included.
size_t ZGBitmapContextGetBitsPerPixel(ZGContextRef context) {
    return context != nullptr ? 8 * PixelBytes(context->layout) : 0;
}

size_t ZGBitmapContextGetBytesPerRow(ZGContextRef context) {
    return context != nullptr ? context->rowBytes : 0;
}

// Borrowed: the context keeps its reference, so a caller who needs the space for longer must
// retain it.
ZGColorSpaceRef ZGBitmapContextGetColorSpace(ZGContextRef context) {
    return context != nullptr ? context->space : nullptr;
}

ZGImageAlphaInfo ZGBitmapContextGetAlphaInfo(ZGContextRef context) {
    return context != nullptr ? context->alpha : kZGImageAlphaNone;
}

ZGBitmapInfo ZGBitmapContextGetBitmapInfo(ZGContextRef context) {
    return context != nullptr ? context->info : 0;
}

// Copy replaces what is there, alpha included; other values blend source over destination. The
// operator belongs to cairo's saved state, so ZGContextRestoreGState brings the earlier one back.
void ZGContextSetCompositeOperation(ZGContextRef context, int32_t operation) {
    if (context != nullptr)
        Cairo().cairo_set_operator(context->cr,
                                   operation == kZGCompositeOperationCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
}

// Cairo's state covers the transform, clip, operator and fill colour, but not the path being
// built. The depth counts just these calls; the save and restore pairs inside the drawing
// functions balance by themselves.
void ZGContextSaveGState(ZGContextRef context) {
    if (context == nullptr) return;
    Cairo().cairo_save(context->cr);
    ++context->depth;
}

void ZGContextRestoreGState(ZGContextRef context) {
    // A cairo_restore without a matching save puts the cairo context in an error state it never
    // leaves, so surplus restores are dropped here.
    if (context == nullptr || context->depth == 0) return;
    Cairo().cairo_restore(context->cr);
    --context->depth;
}

void ZGContextTranslateCTM(ZGContextRef context, ZGFloat tx, ZGFloat ty) {
    if (context != nullptr) Cairo().cairo_translate(context->cr, tx, ty);
}

void ZGContextScaleCTM(ZGContextRef context, ZGFloat sx, ZGFloat sy) {
    // cairo refuses a singular matrix and stops drawing for good; a zero scale draws nothing instead.
    if (context == nullptr || sx == 0 || sy == 0 || !std::isfinite(sx) || !std::isfinite(sy)) return;
    Cairo().cairo_scale(context->cr, sx, sy);
}

void ZGContextRotateCTM(ZGContextRef context, ZGFloat radians) {
    if (context != nullptr && std::isfinite(radians)) Cairo().cairo_rotate(context->cr, radians);
}

// The new transform is applied to points before the one in force, as with translate, scale and
// rotate. A transform that can't be inverted is ignored and the current one stays.
void ZGContextConcatCTM(ZGContextRef context, ZGAffineTransform t) {
    if (context == nullptr) return;
    // A NaN or infinite a, b, c or d makes the determinant non-finite, so this one value covers
    // all four; tx and ty do not enter it and are tested on their own.
    const double det = double{t.a} * t.d - double{t.b} * t.c;
    if (det == 0 || !std::isfinite(det) || !std::isfinite(t.tx) || !std::isfinite(t.ty)) return;
    cairo_matrix_t m;
    Cairo().cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    Cairo().cairo_transform(context->cr, &m);
}

ZGAffineTransform ZGContextGetCTM(ZGContextRef context) {
    if (context == nullptr) return kZGAffineTransformIdentity;
    cairo_matrix_t m;
    Cairo().cairo_get_matrix(context->cr, &m);
    // Without the flip into cairo's rows: y' = h - y.
    const double h = static_cast<double>(context->height);
    // The second row of the matrix changes sign and y0 is taken from h. With h 100, a fresh
    // context has yy -1 and y0 100, giving the identity; after a translate by (10, 20), y0 is 80
    // and ty comes out as 20.
    return ZGAffineTransform{static_cast<ZGFloat>(m.xx), static_cast<ZGFloat>(-m.yx), static_cast<ZGFloat>(m.xy),
                             static_cast<ZGFloat>(-m.yy), static_cast<ZGFloat>(m.x0),
                             static_cast<ZGFloat>(h - m.y0)};
}

void ZGContextSetRGBFillColor(ZGContextRef context, ZGFloat red, ZGFloat green, ZGFloat blue, ZGFloat alpha) {
    if (context != nullptr)
        Cairo().cairo_set_source_rgba(context->cr, Clamp01(red), Clamp01(green), Clamp01(blue), Clamp01(alpha));
}

void ZGContextSetFillColorWithColor(ZGContextRef context, ZGColorRef color) {
    if (context != nullptr && color != nullptr)
        Cairo().cairo_set_source_rgba(context->cr, color->rgba[0], color->rgba[1], color->rgba[2], color->rgba[3]);
}

// The new clip is intersected with the old one, so repeated calls can only narrow it; widening
// takes a restore to an earlier saved state. A path in progress is discarded, as cairo keeps a
// single current path.
void ZGContextClipToRect(ZGContextRef context, ZGRect rect) {
    if (context == nullptr) return;
    Cairo().cairo_new_path(context->cr);
    Cairo().cairo_rectangle(context->cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    Cairo().cairo_clip(context->cr);
}

// Sets the pixels to 0, transparent in layouts with alpha and black in the others. The current
// transform and clip still apply. The save and restore keep the CLEAR operator from reaching later
// drawing, but do not bring back a path in progress.
void ZGContextClearRect(ZGContextRef context, ZGRect rect) {
    if (context == nullptr) return;
    cairo_t* cr = context->cr;
    Cairo().cairo_save(cr);
    Cairo().cairo_new_path(cr);
    Cairo().cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    Cairo().cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    Cairo().cairo_fill(cr);
    Cairo().cairo_restore(cr);
}

// Uses the current colour, operator, transform and clip. The path is reset first so that a path in
// progress is not filled along with the rectangle, and it is lost by this.
void ZGContextFillRect(ZGContextRef context, ZGRect rect) {
    if (context == nullptr) return;
    cairo_t* cr = context->cr;
    Cairo().cairo_new_path(cr);
    Cairo().cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    Cairo().cairo_fill(cr);
}

void ZGContextBeginPath(ZGContextRef context) {
    if (context != nullptr) Cairo().cairo_new_path(context->cr);
}

// Cairo transforms points as they are added, so a later change to the transform does not move the
// ones already in the path.
void ZGContextMoveToPoint(ZGContextRef context, ZGFloat x, ZGFloat y) {
    if (context != nullptr) Cairo().cairo_move_to(context->cr, x, y);
}

void ZGContextAddLineToPoint(ZGContextRef context, ZGFloat x, ZGFloat y) {
    if (context == nullptr) return;
    if (Cairo().cairo_has_current_point(context->cr))
        Cairo().cairo_line_to(context->cr, x, y);
    else
        Cairo().cairo_move_to(context->cr, x, y);
}

void ZGContextAddArc(ZGContextRef context, ZGFloat x, ZGFloat y, ZGFloat radius, ZGFloat startAngle,
                     ZGFloat endAngle, int clockwise) {
    // Written as a negated comparison so that a NaN radius is turned away together with negative
    // ones.
    if (context == nullptr || !(radius >= 0)) return;
    // User space is y up until flipped, so counter-clockwise in it is cairo's positive direction
    // through the base flip; cairo_arc follows the current transform.
    if (clockwise)
        Cairo().cairo_arc_negative(context->cr, x, y, radius, startAngle, endAngle);
    else
        Cairo().cairo_arc(context->cr, x, y, radius, startAngle, endAngle);
}

void ZGContextAddRect(ZGContextRef context, ZGRect rect) {
    if (context != nullptr) Cairo().cairo_rectangle(context->cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

void ZGContextClosePath(ZGContextRef context) {
    if (context != nullptr) Cairo().cairo_close_path(context->cr);
}

// Filling uses up the path: afterwards it is empty, so filling the same shape twice means building
// it twice. Overlaps follow the winding rule set in NewContext.
void ZGContextFillPath(ZGContextRef context) {
    if (context != nullptr) Cairo().cairo_fill(context->cr);
}

// --- Images ----------------------------------------------------------------------------------------

ZGDataProviderRef ZGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               ZGDataProviderReleaseDataCallback release) {
    if (data == nullptr && size != 0) return nullptr;
    auto* p = new ZGDataProvider;
    p->info = info;
    p->data = static_cast<const uint8_t*>(data);
    p->size = size;
    p->release = release;
    return p;
}

ZGDataProviderRef ZGDataProviderRetain(ZGDataProviderRef provider) {
    if (provider != nullptr) provider->refs.fetch_add(1, std::memory_order_relaxed);
    return provider;
}

// The callback may free the bytes, so it runs once, on the last reference. An image holds a
// reference of its own, so a caller may release the provider right after ZGImageCreate without
// ending the data's life.
void ZGDataProviderRelease(ZGDataProviderRef provider) {
    if (provider == nullptr || provider->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (provider->release != nullptr) provider->release(provider->info, provider->data, provider->size);
    delete provider;
}

// Takes the RGB formats of ZGBitmapContextCreate and adds straight alpha and indexed pixels. The
// decode array, interpolation flag and intent are ignored. A null result has taken no reference to
// the space or provider.
ZGImageRef ZGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, ZGColorSpaceRef space, ZGBitmapInfo bitmapInfo,
                         ZGDataProviderRef provider, const ZGFloat* /*decode*/, bool /*shouldInterpolate*/,
                         int32_t /*intent*/) {
    if (provider == nullptr || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    const ZGImageAlphaInfo alphaInfo = bitmapInfo & kZGBitmapAlphaInfoMask;
    const ZGBitmapInfo order = bitmapInfo & kZGBitmapByteOrderMask;
    if ((bitmapInfo & ~(kZGBitmapAlphaInfoMask | kZGBitmapByteOrderMask)) != 0) return nullptr;
    const uint8_t* table = nullptr;
    size_t entries = 0;
    const bool indexed = IsIndexed(space, &table, &entries);
    const bool gray = IsGray(space);
    size_t pixelBytes = 0;
    if (IsRGB(space) && bitsPerComponent == 8 && bitsPerPixel == 32 &&
        (alphaInfo == kZGImageAlphaPremultipliedFirst || alphaInfo == kZGImageAlphaFirst ||
         alphaInfo == kZGImageAlphaNoneSkipFirst) &&
        (order == 0 || order == kZGBitmapByteOrder32Big || order == kZGBitmapByteOrder32Little))
        pixelBytes = 4;
    else if (IsRGB(space) && bitsPerComponent == 5 && bitsPerPixel == 16 &&
             alphaInfo == kZGImageAlphaNoneSkipFirst && order == 0)
        pixelBytes = 2;
    else if ((indexed || gray) && bitsPerComponent == 8 && bitsPerPixel == 8 && alphaInfo == kZGImageAlphaNone &&
             order == 0)
        pixelBytes = 1;
    else
        return nullptr;
    // Makes bytesPerRow non-zero for the division below. An image of 10 by 3 with four-byte pixels
    // and rows of 64 needs 2 * 64 + 40 = 168 bytes: from 168, 128 / 64 covers the two earlier
    // rows, while from 167, 127 / 64 is 1 and the image is refused.
    if (bytesPerRow / pixelBytes < width) return nullptr;
    // The last row needs only its pixels, the others whole rows.
    if ((height - 1) > (provider->size - std::min(provider->size, width * pixelBytes)) / bytesPerRow ||
        provider->size < width * pixelBytes)
        return nullptr;
    auto* image = new ZGImage;
    image->width = width;
    image->height = height;
    image->bitsPerComponent = bitsPerComponent;
    image->bitsPerPixel = bitsPerPixel;
    image->rowBytes = bytesPerRow;
    image->alpha = alphaInfo;
    image->little = order == kZGBitmapByteOrder32Little;
    image->gray = gray;
    image->space = ZGColorSpaceRetain(space);
    image->provider = ZGDataProviderRetain(provider);
    if (indexed) {
        // Indices past the table's end draw as opaque black.
        image->palette.assign(256, 0xFF000000u);
        for (size_t i = 0; i < entries; ++i)
            image->palette[i] = 0xFF000000u | uint32_t{table[3 * i]} << 16 | uint32_t{table[3 * i + 1]} << 8 |
                                table[3 * i + 2];
    }
    return image;
}

ZGImageRef ZGImageRetain(ZGImageRef image) {
    if (image != nullptr) image->refs.fetch_add(1, std::memory_order_relaxed);
    return image;
}

// Releasing the provider may run the caller's release callback from here, if the image held the
// last reference.
void ZGImageRelease(ZGImageRef image) {
    if (image == nullptr || image->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    ZGDataProviderRelease(image->provider);
    ZGColorSpaceRelease(image->space);
    delete image;
}

size_t ZGImageGetWidth(ZGImageRef image) {
    return image != nullptr ? image->width : 0;
}

size_t ZGImageGetHeight(ZGImageRef image) {
    return image != nullptr ? image->height : 0;
}

ZGImageAlphaInfo ZGImageGetAlphaInfo(ZGImageRef image) {
    return image != nullptr ? image->alpha : kZGImageAlphaNone;
}

ZGColorSpaceRef ZGImageGetColorSpace(ZGImageRef image) {
    return image != nullptr ? image->space : nullptr;
}

// Converts the image to a temporary premultiplied ARGB32 surface on each call, then paints that
// through the rectangle. The provider's bytes are therefore read at draw time, not when the image
// was made. The current transform, clip and operator apply; the fill colour does not.
void ZGContextDrawImage(ZGContextRef context, ZGRect rect, ZGImageRef image) {
    if (context == nullptr || image == nullptr || rect.size.width == 0 || rect.size.height == 0) return;
    cairo_surface_t* src = Cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(image->width),
                                                      static_cast<int>(image->height));
    if (Cairo().cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) {
        Cairo().cairo_surface_destroy(src);
        return;
    }
    uint8_t* dst = Cairo().cairo_image_surface_get_data(src);
    const int stride = Cairo().cairo_image_surface_get_stride(src);
    const uint8_t* bytes = image->provider->data;
    for (size_t y = 0; y < image->height; ++y) {
        const uint8_t* s = bytes + y * image->rowBytes;
        auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(y) * stride);
        for (size_t x = 0; x < image->width; ++x) {
            // The bit depth is enough to pick the format, as ZGImageCreate lets through 8, 16 and
            // 32 alone; 8 splits further into grey and indexed.
            if (image->bitsPerPixel == 8) {
                d[x] = image->gray ? 0xFF000000u | uint32_t{s[x]} * 0x010101u : image->palette[s[x]];
            } else if (image->bitsPerPixel == 16) {
                const uint32_t v = uint32_t{s[2 * x]} << 8 | s[2 * x + 1];
                d[x] = 0xFF000000u | Expand5(v >> 10 & 31) << 16 | Expand5(v >> 5 & 31) << 8 | Expand5(v & 31);
            } else {
                const uint8_t* p = s + 4 * x;
                uint32_t a = p[0], r = p[1], g = p[2], b = p[3];
                if (image->little) {
                    a = p[3];
                    r = p[2];
                    g = p[1];
                    b = p[0];
                }
                if (image->alpha == kZGImageAlphaNoneSkipFirst) {
                    a = 255;
                } else if (image->alpha == kZGImageAlphaFirst) {
                    // Cairo wants colours premultiplied, so straight ones are scaled here: red 200
                    // at alpha 128 becomes 100. The branch below gets colours already
                    // premultiplied and just caps them at alpha, as Load does.
                    r = Mul255(r, a);
                    g = Mul255(g, a);
                    b = Mul255(b, a);
                } else {
                    r = std::min(r, a);
                    g = std::min(g, a);
                    b = std::min(b, a);
                }
                d[x] = a << 24 | r << 16 | g << 8 | b;
            }
        }
    }
    Cairo().cairo_surface_mark_dirty(src);
    cairo_t* cr = context->cr;
    // Keeps the transform and source set below from outliving the call; the fill colour is the
    // cairo source too, and would otherwise be replaced by the image.
    Cairo().cairo_save(cr);
    // The image's first row goes at the rectangle's top: in y-up space, flip within the rectangle.
    Cairo().cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
    // From here one unit is one image pixel. A 20 by 10 image in a rectangle at (10, 20) of 40 by
    // 40 gets its origin at (10, 60) and scales of 2 and -4, so row 0 starts at y 60 and the last
    // row ends at y 20.
    Cairo().cairo_scale(cr, rect.size.width / static_cast<double>(image->width),
                -rect.size.height / static_cast<double>(image->height));
    // Cairo fixes a source to the transform in force when it is set, so this has to follow the
    // translate and scale.
    Cairo().cairo_set_source_surface(cr, src, 0, 0);
    cairo_matrix_t m;
    // The matrix includes the context's flip and the one just made, so the scales may have either
    // sign and are compared by size. Any rotation or shear shows in xy and yx and selects the
    // smoothing filter.
    Cairo().cairo_get_matrix(cr, &m);
    // Drawn at its own size on whole pixels: the pixels as they are.
    const bool exact = std::fabs(std::fabs(m.xx) - 1) < 1e-6 && std::fabs(std::fabs(m.yy) - 1) < 1e-6 &&
                       m.xy == 0 && m.yx == 0;
    Cairo().cairo_pattern_set_filter(Cairo().cairo_get_source(cr), exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    // Without padding, bilinear sampling at the border would mix in the transparent area outside
    // the image and leave soft edges.
    Cairo().cairo_pattern_set_extend(Cairo().cairo_get_source(cr), CAIRO_EXTEND_PAD);
    Cairo().cairo_new_path(cr);
    Cairo().cairo_rectangle(cr, 0, 0, static_cast<double>(image->width), static_cast<double>(image->height));
    Cairo().cairo_fill(cr);
    Cairo().cairo_restore(cr);
    // Drops the creator's reference; the one held by the cairo source went with the restore.
    Cairo().cairo_surface_destroy(src);
}

// --- Contexts over ports ---------------------------------------------------------------------------

VYStatus PWBeginZGContext(CGrafPtr port, ZGContextRef* context) {
    if (context == nullptr) return kErrParam;
    *context = nullptr;
    // The output is already null here, so a caller that ignores the status is not left with a
    // stale context.
    if (port == nullptr) return kErrParam;
    PixMapHandle pm = GetPortPixMap(port);
    if (pm == nullptr || *pm == nullptr) return kErrParam;
    // The port's pixel format decides the layout; formats without a case are reported as
    // unimplemented before anything is locked.
    const PixMap& map = **pm;
    size_t bpc = 8;
    Layout layout;
    switch (map.pixelFormat) {
        case k32ARGBPixelFormat:
            layout = Layout::kARGB32;
            break;
        case FourCC("BGRA"):
            layout = Layout::kBGRA32;
            break;
        case 24:
            layout = Layout::kRGB24;
            break;
        case FourCC("24BG"):
            layout = Layout::kBGR24;
            break;
        case k16BE555PixelFormat:
            layout = Layout::kRGB555;
            bpc = 5;
            break;
        default:
            return kErrUnimplemented;
    }
    // The context draws into these pixels until it ends, so on success the lock stays on and
    // PWEndZGContext undoes it. The failure path below has to unlock by itself.
    LockPixels(pm);
    // Bounds need not start at 0: a left of 10 and a right of 110 give 100. An empty or inverted
    // rectangle gives 0 or less and is caught before the cast to size_t, where a negative number
    // would turn huge.
    const int32_t width = map.bounds.right - map.bounds.left, height = map.bounds.bottom - map.bounds.top;
    void* base = GetPixBaseAddr(pm);
    const int32_t rowBytes = VYGetPixMapHandleRowBytes(pm);
    ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
    ZGContextRef ctx = nullptr;
    const bool alpha = layout == Layout::kARGB32 || layout == Layout::kBGRA32;
    const ZGImageAlphaInfo alphaInfo = alpha ? kZGImageAlphaPremultipliedFirst : kZGImageAlphaNoneSkipFirst;
    if (width > 0 && height > 0 && rowBytes > 0 && base != nullptr)
        ctx = NewContext(base, static_cast<size_t>(width), static_cast<size_t>(height), layout, bpc,
                         static_cast<size_t>(rowBytes), space, alphaInfo,
                         alphaInfo | (layout == Layout::kBGRA32 ? kZGBitmapByteOrder32Little : 0));
    // NewContext has retained the space if it succeeded, so the local reference is given up either
    // way.
    ZGColorSpaceRelease(space);
    if (ctx == nullptr) {
        UnlockPixels(pm);
        return kErrParam;
    }
    *context = ctx;
    return kErrNone;
}

// Finishes what PWBeginZGContext started: the drawing is copied to the port, the caller's
// reference is dropped and its pointer set to null, and the pixels are unlocked. The unlock must
// come last, because storing writes to the port's pixels.
VYStatus PWEndZGContext(CGrafPtr port, ZGContextRef* context) {
    if (port == nullptr || context == nullptr) return kErrParam;
    if (*context != nullptr) {
        (*context)->Store();
        // Release stores just on the last reference, so the explicit Store above is what brings
        // the port up to date when someone else still holds the context.
        ZGContextRelease(*context);
        *context = nullptr;
    }
    PixMapHandle pm = GetPortPixMap(port);
    if (pm != nullptr) UnlockPixels(pm);
    return kErrNone;
}

namespace vistrel::drawing {

// All cairo calls in these functions go through this table of function pointers, filled from the
// shared library by name, instead of being linked directly.
const CairoTable& Cairo() {
    return VYRequiredLibrary<CairoTable>("libcairo.so.2", [](CairoTable& t) {
        return std::vector<VYLibraryFunction>{VY_CAIRO_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

// Lends out the context's own cairo_t, flip and current state included; the context keeps
// ownership. What is drawn through it reaches the caller's bytes at the next Store, like other
// drawing.
cairo_t* CairoOf(ZGContextRef context) {
    return context != nullptr ? context->cr : nullptr;
}

}  // namespace vistrel::drawing
