// Framewell buffers: counted frames in a pixel format, with attachments, made one by one or taken from
// pools that recycle them. OpenGL buffers are RGBA textures of the host's OpenGL (host/gl/gl_context.h)
// that a context draws into when one is attached as its drawable; they have no pixels a processor can
// reach. OpenGL textures (made by a texture cache, host/pixelbuffer/texture_cache.h) are buffers too.
//
// Counting: a buffer starts with one reference owned by its creator; FWBufferRetain adds one and
// FWBufferRelease drops one. The last release frees the buffer (calling the release procedure of a buffer
// made over the caller's bytes), or gives it back to its pool, which keeps it for the next request.
// Counts, attachments and locks may be used from any thread; the pixels belong to whoever locked them.
//
// Statuses are the host's: kErrParam for a missing or wrong argument, kErrMemFull when memory runs out.
#pragma once

#include <cstddef>

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/core/types.h"
#include "host/gl/gl_context.h"
#include "host/graphics/graphics.h"

struct FWBuffer;
using FWBufferRef = FWBuffer*;
using FWImageBufferRef = FWBufferRef;
using FWPixelBufferRef = FWBufferRef;
using FWOpenGLBufferRef = FWBufferRef;
using FWOpenGLTextureRef = FWBufferRef;

struct FWPixelBufferPool;
using FWPixelBufferPoolRef = FWPixelBufferPool*;
struct FWOpenGLBufferPool;
using FWOpenGLBufferPoolRef = FWOpenGLBufferPool*;

// --- Keys ---------------------------------------------------------------------------------------------

// Pixel-buffer attributes (the dictionaries buffers and pools are made from, and that contexts ask for).
// Width and height are integers; the pixel format a number or an array of numbers (any one will do);
// the bytes-per-row alignment an integer (a power of two is not required); the compatibilities booleans.
extern const BKStringRef kFWPixelBufferPixelFormatTypeKey;
extern const BKStringRef kFWPixelBufferWidthKey;
extern const BKStringRef kFWPixelBufferHeightKey;
extern const BKStringRef kFWPixelBufferBytesPerRowAlignmentKey;
extern const BKStringRef kFWPixelBufferOpenGLCompatibilityKey;
extern const BKStringRef kFWPixelBufferBitmapContextCompatibilityKey;
// OpenGL-buffer attributes: width, height, texture target, internal format, highest mipmap level.
extern const BKStringRef kFWOpenGLBufferWidth;
extern const BKStringRef kFWOpenGLBufferHeight;
extern const BKStringRef kFWOpenGLBufferTarget;
extern const BKStringRef kFWOpenGLBufferInternalFormat;
extern const BKStringRef kFWOpenGLBufferMaximumMipmapLevel;
// Attachments of colour, gamma and timing.
extern const BKStringRef kFWImageBufferGammaLevelKey;   // a floating-point number
extern const BKStringRef kFWImageBufferYCbCrMatrixKey;  // one of the two values below
extern const BKStringRef kFWImageBufferYCbCrMatrix_ITU_R_709_2;
extern const BKStringRef kFWImageBufferYCbCrMatrix_ITU_R_601_4;
// Fields: the count (a number, 2 for an interlaced frame) and how the two are laid out (one of the four
// values below).
extern const BKStringRef kFWImageBufferFieldCountKey;
extern const BKStringRef kFWImageBufferFieldDetailKey;
extern const BKStringRef kFWImageBufferFieldDetailTemporalTopFirst;     // top half the first field
extern const BKStringRef kFWImageBufferFieldDetailTemporalBottomFirst;  // bottom half the first field
extern const BKStringRef kFWImageBufferFieldDetailSpatialFirstLineEarly;  // interleaved, even lines first
extern const BKStringRef kFWImageBufferFieldDetailSpatialFirstLineLate;   // interleaved, odd lines first
// The colour space the pixels are in (host/colour/colour_space.h).
extern const BKStringRef kFWImageBufferZGColorSpaceKey;
extern const BKStringRef kFWBufferMovieTimeKey;  // a dictionary of the two keys below
extern const BKStringRef kFWBufferTimeValueKey;  // signed 64-bit
extern const BKStringRef kFWBufferTimeScaleKey;  // signed 32-bit

// --- Buffers ------------------------------------------------------------------------------------------

FWBufferRef FWBufferRetain(FWBufferRef buffer);  // null passes
void FWBufferRelease(FWBufferRef buffer);        // null passes
long FWBufferGetRetainCount(FWBufferRef buffer);
Boolean FWBufferIsPixelBuffer(FWBufferRef buffer);
Boolean FWBufferIsOpenGLBuffer(FWBufferRef buffer);

// Attachments: values kept under string keys, retained. A propagating attachment is copied onto another
// buffer by FWBufferPropagateAttachments; the others stay with this buffer.
using FWAttachmentMode = uint32_t;
inline constexpr FWAttachmentMode kFWAttachmentMode_ShouldNotPropagate = 0;
inline constexpr FWAttachmentMode kFWAttachmentMode_ShouldPropagate = 1;

void FWBufferSetAttachment(FWBufferRef buffer, BKStringRef key, BKTypeRef value, FWAttachmentMode mode);
// The value (not retained for the caller), or null; mode (may be null) receives its mode.
BKTypeRef FWBufferGetAttachment(FWBufferRef buffer, BKStringRef key, FWAttachmentMode* mode);
void FWBufferRemoveAttachment(FWBufferRef buffer, BKStringRef key);
void FWBufferRemoveAllAttachments(FWBufferRef buffer);
// A new dictionary of the attachments of that mode (the caller releases it); null without any.
BKDictionaryRef FWBufferCopyAttachments(FWBufferRef buffer, FWAttachmentMode mode);
// Sets every propagating attachment of source on destination, replacing values under the same keys.
void FWBufferPropagateAttachments(FWBufferRef source, FWBufferRef destination);

// Width and height in pixels of what the buffer encodes; 0 x 0 for null.
struct FWSize {
    double width;
    double height;
};
FWSize FWImageBufferGetEncodedSize(FWImageBufferRef buffer);

// --- Pixel buffers ------------------------------------------------------------------------------------

// Widths and heights above these, or more pixels than kFWPixelBufferMaxPixels, are refused: the world's
// ceiling (host/graphics/graphics.h).
inline constexpr size_t kFWPixelBufferMaxSide = kGWorldMaxSide;
inline constexpr size_t kFWPixelBufferMaxPixels = kGWorldMaxPixels;

// Called once, when the last reference to a buffer over the caller's bytes goes.
using FWPixelBufferReleaseBytesCallback = void (*)(void* releaseRefCon, const void* baseAddress);
using FWPixelBufferReleasePlanarBytesCallback = void (*)(void* releaseRefCon, const void* dataPtr,
                                                         size_t dataSize, size_t numberOfPlanes,
                                                         const void* planeAddresses[]);

// A buffer with new pixels (cleared to 0) in a format the pixel-format registry knows. Rows are aligned
// to the attributes' bytes-per-row alignment (16 when none is given). A planar format ('y420', 'syv9',
// ...) is laid out as its frames are: a header of big-endian 32-bit pairs (plane offset from the header,
// plane row bytes), then the planes, each subsampled as the registry says; the base address is the
// header's.
VYStatus FWPixelBufferCreate(BKAllocatorRef allocator, size_t width, size_t height, OSType pixelFormat,
                             BKDictionaryRef attributes, FWPixelBufferRef* out);
// A buffer over the caller's bytes, which must hold bytesPerRow x height bytes (bytesPerRow at least a
// row of the format) and stay until the release procedure (may be null) is called.
VYStatus FWPixelBufferCreateWithBytes(BKAllocatorRef allocator, size_t width, size_t height,
                                      OSType pixelFormat, void* baseAddress, size_t bytesPerRow,
                                      FWPixelBufferReleaseBytesCallback releaseCallback, void* releaseRefCon,
                                      BKDictionaryRef attributes, FWPixelBufferRef* out);
// A planar buffer over the caller's planes (1..14 of them); dataPtr and dataSize describe the whole block
// and are handed back to the release procedure; the base address is dataPtr.
VYStatus FWPixelBufferCreateWithPlanarBytes(
    BKAllocatorRef allocator, size_t width, size_t height, OSType pixelFormat, void* dataPtr, size_t dataSize,
    size_t numberOfPlanes, void* planeBaseAddress[], const size_t planeWidth[], const size_t planeHeight[],
    const size_t planeBytesPerRow[], FWPixelBufferReleasePlanarBytesCallback releaseCallback,
    void* releaseRefCon, BKDictionaryRef attributes, FWPixelBufferRef* out);

// Locks are counted; an unlock without a lock is refused with kErrParam. OpenGL buffers refuse both.
using FWOptionFlags = uint64_t;
inline constexpr FWOptionFlags kFWPixelBufferLock_ReadOnly = 1;
VYStatus FWPixelBufferLockBaseAddress(FWPixelBufferRef buffer, FWOptionFlags lockFlags);
VYStatus FWPixelBufferUnlockBaseAddress(FWPixelBufferRef buffer, FWOptionFlags unlockFlags);

// Null, 0 or false for null and for OpenGL buffers.
void* FWPixelBufferGetBaseAddress(FWPixelBufferRef buffer);
size_t FWPixelBufferGetBytesPerRow(FWPixelBufferRef buffer);  // of plane 0 for a planar buffer
size_t FWPixelBufferGetWidth(FWPixelBufferRef buffer);
size_t FWPixelBufferGetHeight(FWPixelBufferRef buffer);
size_t FWPixelBufferGetDataSize(FWPixelBufferRef buffer);
OSType FWPixelBufferGetPixelFormatType(FWPixelBufferRef buffer);
Boolean FWPixelBufferIsPlanar(FWPixelBufferRef buffer);
size_t FWPixelBufferGetPlaneCount(FWPixelBufferRef buffer);  // 0 for a packed buffer
void* FWPixelBufferGetBaseAddressOfPlane(FWPixelBufferRef buffer, size_t plane);
size_t FWPixelBufferGetBytesPerRowOfPlane(FWPixelBufferRef buffer, size_t plane);
size_t FWPixelBufferGetWidthOfPlane(FWPixelBufferRef buffer, size_t plane);
size_t FWPixelBufferGetHeightOfPlane(FWPixelBufferRef buffer, size_t plane);

// True when the buffer satisfies every attribute given: width, height, one of the pixel formats, row bytes
// a multiple of the alignment, and each compatibility asked for. Null attributes are satisfied by any
// buffer; a null buffer satisfies none.
Boolean FWPixelBufferIsCompatibleWithAttributes(FWPixelBufferRef buffer, BKDictionaryRef attributes);

// --- Pools --------------------------------------------------------------------------------------------

// A pool makes buffers of the attributes' width, height and pixel format (the first of an array) and keeps
// the buffers given back to it for later requests. The pool attributes are kept but not read. Both
// dictionaries are copied. A pool lives while it or any of its buffers is referenced.
VYStatus FWPixelBufferPoolCreate(BKAllocatorRef allocator, BKDictionaryRef poolAttributes,
                                 BKDictionaryRef pixelBufferAttributes, FWPixelBufferPoolRef* out);
FWPixelBufferPoolRef FWPixelBufferPoolRetain(FWPixelBufferPoolRef pool);
void FWPixelBufferPoolRelease(FWPixelBufferPoolRef pool);
VYStatus FWPixelBufferPoolCreatePixelBuffer(BKAllocatorRef allocator, FWPixelBufferPoolRef pool,
                                            FWPixelBufferRef* out);
BKDictionaryRef FWPixelBufferPoolGetAttributes(FWPixelBufferPoolRef pool);  // not retained; may be null
BKDictionaryRef FWPixelBufferPoolGetPixelBufferAttributes(FWPixelBufferPoolRef pool);
// Buffers the pool holds for reuse (for tests and statistics).
size_t FWPixelBufferPoolGetIdleBufferCount(FWPixelBufferPoolRef pool);

// Buffers of either kind alive in this process, idle ones in pools included (for tests and statistics).
size_t FWLiveBufferCount();

// --- OpenGL buffers -----------------------------------------------------------------------------------

// A buffer of width x height; the attributes (kept) may give its target and internal format (RGBA);
// kErrParam for others.
VYStatus FWOpenGLBufferCreate(BKAllocatorRef allocator, size_t width, size_t height,
                              BKDictionaryRef attributes, FWOpenGLBufferRef* out);
BKDictionaryRef FWOpenGLBufferGetAttributes(FWOpenGLBufferRef buffer);  // not retained; may be null
// A pool of OpenGL buffers of the attributes' kFWOpenGLBufferWidth and kFWOpenGLBufferHeight.
VYStatus FWOpenGLBufferPoolCreate(BKAllocatorRef allocator, BKDictionaryRef poolAttributes,
                                  BKDictionaryRef openGLBufferAttributes, FWOpenGLBufferPoolRef* out);
FWOpenGLBufferPoolRef FWOpenGLBufferPoolRetain(FWOpenGLBufferPoolRef pool);
void FWOpenGLBufferPoolRelease(FWOpenGLBufferPoolRef pool);
VYStatus FWOpenGLBufferPoolCreateOpenGLBuffer(BKAllocatorRef allocator, FWOpenGLBufferPoolRef pool,
                                              FWOpenGLBufferRef* out);
BKDictionaryRef FWOpenGLBufferPoolGetOpenGLBufferAttributes(FWOpenGLBufferPoolRef pool);
// The buffer's texture in the host share group (target GL_TEXTURE_RECTANGLE unless the attributes' target
// is GL_TEXTURE_2D; RGBA), made on first use; 0 without OpenGL. *target (may be null) receives its target.
GLuint FWOpenGLBufferGetTexture(FWOpenGLBufferRef buffer, GLenum* target);
// Makes the buffer the context's drawable: face 0 (or the buffer's target), mipmap level 0, a virtual
// screen of the context's pixel format (which becomes the context's). kErrParam otherwise.
VYStatus FWOpenGLBufferAttach(FWOpenGLBufferRef buffer, ZGLContextObj context, GLenum face, GLint level,
                              GLint screen);

// --- OpenGL textures ----------------------------------------------------------------------------------

// A texture of a texture cache: its target and name in the host share group, and the texture coordinates
// of its clean picture's corners. A flipped texture holds the picture's top row first (a pixel buffer's
// upload); an OpenGL buffer's texture holds its bottom row first, as OpenGL draws.
Boolean FWBufferIsOpenGLTexture(FWBufferRef buffer);
GLenum FWOpenGLTextureGetTarget(FWOpenGLTextureRef texture);  // 0 for anything else
GLuint FWOpenGLTextureGetName(FWOpenGLTextureRef texture);
Boolean FWOpenGLTextureIsFlipped(FWOpenGLTextureRef texture);
// Each out (may be null) receives s and t: in pixels for a rectangle texture, in 0..1 for a 2-D one.
void FWOpenGLTextureGetCleanTexCoords(FWOpenGLTextureRef texture, GLfloat lowerLeft[2], GLfloat lowerRight[2],
                                      GLfloat upperRight[2], GLfloat upperLeft[2]);

// --- Attribute helpers --------------------------------------------------------------------------------

// An integer attribute (false when absent or not an integer that fits).
Boolean FWDictionaryGetInt64(BKDictionaryRef dict, BKStringRef key, int64_t* value);
// A boolean attribute: true only for the boolean true (or a non-zero number).
Boolean FWDictionaryGetBoolean(BKDictionaryRef dict, BKStringRef key);
// The pixel formats an attribute dictionary allows, in order (a number or an array of numbers); at most
// capacity are stored; the number found is returned.
size_t FWDictionaryGetPixelFormats(BKDictionaryRef dict, OSType* formats, size_t capacity);
