// Slatework: 2-D drawing contexts over bitmaps, drawn by cairo.
//
// A bitmap context draws into memory the caller owns, in one of two layouts:
//   - 32 bits a pixel, 8 bits a component, bytes A, R, G, B in that order (the host's big-endian pixel
//     order, k32ARGBPixelFormat), alpha premultiplied (kZGImageAlphaPremultipliedFirst) or ignored
//     (kZGImageAlphaNoneSkipFirst: the first byte is written 0xFF);
//   - 16 bits a pixel, 5 bits a component, big-endian x1RRRRRGGGGGBBBBB with the top bit unused
//     (k16BE555PixelFormat, kZGImageAlphaNoneSkipFirst).
// cairo draws on a surface of its own in this machine's byte order; the caller's bytes are read into it
// when the context is made and written back by ZGContextFlush and ZGContextRelease, so no call relies on
// the machine's byte order. Drawing between two flushes is not seen in the caller's memory.
//
// Coordinates: the origin is the bitmap's lower-left corner and y grows upwards (the first row in memory
// is the top one), one unit a pixel until the transform is changed. Colours are device RGB components
// in 0..1 (the colour space is recorded, never matched).
//
// Objects are counted: a Create call gives one reference, Retain adds one, Release drops one (null is
// ignored). A context is used by one thread at a time; colours, spaces and images may be shared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/colour/colour_space.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"

using ZGFloat = float;

struct ZGPoint {
    ZGFloat x, y;
};
struct ZGSize {
    ZGFloat width, height;
};
struct ZGRect {
    ZGPoint origin;
    ZGSize size;
};
inline ZGRect ZGRectMake(ZGFloat x, ZGFloat y, ZGFloat width, ZGFloat height) {
    return ZGRect{{x, y}, {width, height}};
}
// x' = a x + c y + tx, y' = b x + d y + ty.
struct ZGAffineTransform {
    ZGFloat a, b, c, d, tx, ty;
};
inline constexpr ZGAffineTransform kZGAffineTransformIdentity{1, 0, 0, 1, 0, 0};

// Where alpha is in a pixel, and whether the colours are premultiplied by it.
using ZGImageAlphaInfo = uint32_t;
inline constexpr ZGImageAlphaInfo kZGImageAlphaNone = 0;
inline constexpr ZGImageAlphaInfo kZGImageAlphaPremultipliedLast = 1;
inline constexpr ZGImageAlphaInfo kZGImageAlphaPremultipliedFirst = 2;
inline constexpr ZGImageAlphaInfo kZGImageAlphaLast = 3;
inline constexpr ZGImageAlphaInfo kZGImageAlphaFirst = 4;
inline constexpr ZGImageAlphaInfo kZGImageAlphaNoneSkipLast = 5;
inline constexpr ZGImageAlphaInfo kZGImageAlphaNoneSkipFirst = 6;
inline constexpr ZGImageAlphaInfo kZGImageAlphaOnly = 7;

// A bitmap's layout word: the alpha info in the low five bits, the byte order of its pixels above.
// The default order (0) is big-endian, as kZGBitmapByteOrder32Big.
using ZGBitmapInfo = uint32_t;
inline constexpr ZGBitmapInfo kZGBitmapAlphaInfoMask = 0x1F;
inline constexpr ZGBitmapInfo kZGBitmapByteOrderMask = 0x7000;
inline constexpr ZGBitmapInfo kZGBitmapByteOrder32Little = 0x2000;  // 32-bit pixels, bytes B, G, R, A
inline constexpr ZGBitmapInfo kZGBitmapByteOrder32Big = 0x4000;     // 32-bit pixels, bytes A, R, G, B

// How drawing combines with what is there: kZGCompositeOperationCopy replaces the pixels it covers
// (alpha included); any other value draws over them, as a new context does.
inline constexpr int32_t kZGCompositeOperationCopy = 1;

struct ZGContext;
using ZGContextRef = ZGContext*;
struct ZGColor;
using ZGColorRef = ZGColor*;
struct ZGImage;
using ZGImageRef = ZGImage*;
struct ZGDataProvider;
using ZGDataProviderRef = ZGDataProvider*;

// --- Colour spaces and colours ---------------------------------------------------------------------

// The device's RGB space (sRGB here; one reference).
ZGColorSpaceRef ZGColorSpaceCreateDeviceRGB();
// An indexed space over an RGB base: lastIndex + 1 entries (at most 256) of three bytes R, G, B in
// table. Null for a base that is not an RGB space, a null table or lastIndex above 255.
ZGColorSpaceRef ZGColorSpaceCreateIndexed(ZGColorSpaceRef base, size_t lastIndex, const uint8_t* table);
// The device's grey space: one component, 0 black to 1 white (one reference).
ZGColorSpaceRef ZGColorSpaceCreateDeviceGray();
void ZGColorSpaceRelease(ZGColorSpaceRef space);
ZGColorSpaceRef ZGColorSpaceRetain(ZGColorSpaceRef space);
// Components a pixel of the space has: 3 for RGB, 1 for grey and for an indexed space (its index); 0
// for null or anything else.
size_t ZGColorSpaceGetNumberOfComponents(ZGColorSpaceRef space);
// The RGB space an indexed space's entries are in: the device's (no new reference; it lives for the
// process, and entries are taken as device values whatever base the space was made over). Null for a
// space that is not indexed.
ZGColorSpaceRef ZGColorSpaceGetBaseColorSpace(ZGColorSpaceRef space);

// A colour of an RGB space: components red, green, blue, alpha (each clamped to 0..1). Null for a
// space that is not RGB or null components.
ZGColorRef ZGColorCreate(ZGColorSpaceRef space, const ZGFloat components[4]);
ZGColorRef ZGColorRetain(ZGColorRef color);
void ZGColorRelease(ZGColorRef color);
// The four components; false for a null colour.
bool ZGColorGetRGBA(ZGColorRef color, ZGFloat components[4]);

// --- Bitmap contexts -------------------------------------------------------------------------------

// A context over data: width x height pixels, rows bytesPerRow apart. The layouts are those above
// (bitsPerComponent 8 with kZGImageAlphaPremultipliedFirst or kZGImageAlphaNoneSkipFirst, or
// bitsPerComponent 5 with kZGImageAlphaNoneSkipFirst, 16 bits a pixel), the 32-bit ones also with
// kZGBitmapByteOrder32Little (bytes B, G, R, A) or kZGBitmapByteOrder32Big in bitmapInfo, and 8-bit
// grey (bitsPerComponent 8 of the grey space, kZGImageAlphaNone; drawing is stored as its luminance,
// 0.299 R + 0.587 G + 0.114 B). Null for null data or space, a size of 0 or less, another layout, rows
// shorter than a row of pixels, or bytesPerRow x height that does not fit in memory (checked by division
// before anything is read).
ZGContextRef ZGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, ZGColorSpaceRef space, ZGBitmapInfo bitmapInfo);
ZGContextRef ZGContextRetain(ZGContextRef context);
// Drops a reference; the last one writes the pixels back to the caller's memory first.
void ZGContextRelease(ZGContextRef context);
// Writes what was drawn back to the caller's memory.
void ZGContextFlush(ZGContextRef context);
size_t ZGBitmapContextGetWidth(ZGContextRef context);
size_t ZGBitmapContextGetHeight(ZGContextRef context);
// What the context was made with (0 or null for a null context): the caller's pixel bytes, the bits of
// a component and of a pixel, the row length, the space (no new reference), the alpha info (the low five
// bits of the layout word) and the whole layout word.
void* ZGBitmapContextGetData(ZGContextRef context);
size_t ZGBitmapContextGetBitsPerComponent(ZGContextRef context);
size_t ZGBitmapContextGetBitsPerPixel(ZGContextRef context);
size_t ZGBitmapContextGetBytesPerRow(ZGContextRef context);
ZGColorSpaceRef ZGBitmapContextGetColorSpace(ZGContextRef context);
ZGImageAlphaInfo ZGBitmapContextGetAlphaInfo(ZGContextRef context);
ZGBitmapInfo ZGBitmapContextGetBitmapInfo(ZGContextRef context);
// kZGCompositeOperationCopy or drawing over (any other value).
void ZGContextSetCompositeOperation(ZGContextRef context, int32_t operation);

// Graphics state: transform, fill colour, clip. Save and restore nest; a restore without a save is
// ignored.
void ZGContextSaveGState(ZGContextRef context);
void ZGContextRestoreGState(ZGContextRef context);
void ZGContextTranslateCTM(ZGContextRef context, ZGFloat tx, ZGFloat ty);
void ZGContextScaleCTM(ZGContextRef context, ZGFloat sx, ZGFloat sy);
void ZGContextRotateCTM(ZGContextRef context, ZGFloat radians);
void ZGContextConcatCTM(ZGContextRef context, ZGAffineTransform transform);
// The transform from user space to the bitmap's own (origin lower left, y up).
ZGAffineTransform ZGContextGetCTM(ZGContextRef context);
void ZGContextSetRGBFillColor(ZGContextRef context, ZGFloat red, ZGFloat green, ZGFloat blue, ZGFloat alpha);
void ZGContextSetFillColorWithColor(ZGContextRef context, ZGColorRef color);
// Intersects the clip with the rectangle (through the transform).
void ZGContextClipToRect(ZGContextRef context, ZGRect rect);

// Clears to transparent (all components 0) inside the clip; fills with the fill colour over what is
// there.
void ZGContextClearRect(ZGContextRef context, ZGRect rect);
void ZGContextFillRect(ZGContextRef context, ZGRect rect);

// The current path: cleared by a fill.
void ZGContextBeginPath(ZGContextRef context);
void ZGContextMoveToPoint(ZGContextRef context, ZGFloat x, ZGFloat y);
void ZGContextAddLineToPoint(ZGContextRef context, ZGFloat x, ZGFloat y);
// A circular arc around (x, y) from startAngle to endAngle (radians, counter-clockwise from the x axis
// in user space; clockwise non-zero runs the other way).
void ZGContextAddArc(ZGContextRef context, ZGFloat x, ZGFloat y, ZGFloat radius, ZGFloat startAngle,
                     ZGFloat endAngle, int clockwise);
void ZGContextAddRect(ZGContextRef context, ZGRect rect);
void ZGContextClosePath(ZGContextRef context);
// Fills with the non-zero winding rule.
void ZGContextFillPath(ZGContextRef context);

// --- Images ----------------------------------------------------------------------------------------

// Bytes an image reads. release (may be null) is called with info, data and size when the last
// reference goes. Null for null data with a size.
using ZGDataProviderReleaseDataCallback = void (*)(void* info, const void* data, size_t size);
ZGDataProviderRef ZGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               ZGDataProviderReleaseDataCallback release);
ZGDataProviderRef ZGDataProviderRetain(ZGDataProviderRef provider);
void ZGDataProviderRelease(ZGDataProviderRef provider);

// An image over the provider's bytes (read when it is drawn, so the bytes may change in between).
// Layouts: 8/32 with alpha info kZGImageAlphaPremultipliedFirst, kZGImageAlphaFirst (not
// premultiplied) or kZGImageAlphaNoneSkipFirst, bytes A, R, G, B (B, G, R, A with
// kZGBitmapByteOrder32Little in bitmapInfo); 5/16 with kZGImageAlphaNoneSkipFirst (k16BE555PixelFormat);
// 8/8 of an indexed space; 8/8 of the grey space with kZGImageAlphaNone. The space is retained. Null for
// any other layout, a size of 0 or less, rows shorter than a row of pixels, or a provider with fewer than
// bytesPerRow x height bytes (by division).
ZGImageRef ZGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, ZGColorSpaceRef space, ZGBitmapInfo bitmapInfo,
                         ZGDataProviderRef provider, const ZGFloat* decode, bool shouldInterpolate,
                         int32_t intent);
ZGImageRef ZGImageRetain(ZGImageRef image);
void ZGImageRelease(ZGImageRef image);
size_t ZGImageGetWidth(ZGImageRef image);
size_t ZGImageGetHeight(ZGImageRef image);
// The alpha info (low five bits of the layout word) and the space (no new reference) it was made with.
ZGImageAlphaInfo ZGImageGetAlphaInfo(ZGImageRef image);
ZGColorSpaceRef ZGImageGetColorSpace(ZGImageRef image);
// Draws the image scaled to rect (its first row at the rectangle's top, y up), through the transform
// and clip, over what is there; pixels taken as they are (nearest) when the image is drawn at its own
// size.
void ZGContextDrawImage(ZGContextRef context, ZGRect rect, ZGImageRef image);

// --- Contexts over ports ---------------------------------------------------------------------------

// A context over the port's pixel map (32-bit ARGB, 'BGRA', 24-bit RGB, '24BG' or 16-bit), the port's
// width and height in pixels, origin its lower-left corner. kErrParam for a null port or context pointer; kErrUnimplemented for a
// pixel map of another format. The port's pixels are locked until PWEndZGContext, which writes what
// was drawn back and releases the context (*context becomes null).
VYStatus PWBeginZGContext(CGrafPtr port, ZGContextRef* context);
VYStatus PWEndZGContext(CGrafPtr port, ZGContextRef* context);
