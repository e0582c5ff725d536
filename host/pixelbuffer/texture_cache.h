// OpenGL texture caches: textures of the host's OpenGL made from image buffers for one context. A pixel
// buffer of a 32-bit format ('ARGB' as 32, 'BGRA', 'RGBA') is uploaded; a '2vuy' or 'yuvs' one is
// converted to RGB first, through the BT.709 matrix when its YCbCr-matrix attachment says so and the
// BT.601 one otherwise (video range); an OpenGL buffer gives its own texture. Textures are rectangle
// textures; a pixel buffer's is flipped (its top row first).
//
// A texture given back (its last release) keeps its name in the cache for the next texture of the same
// size; a flush deletes the names that were already kept at the flush before it (so a context that
// flushes after every frame reuses one name while its frames keep their size). A cache lives while it or one
// of its textures is referenced. Calls may be made on any thread; an upload needs the cache's context current
// on the calling thread or on none.
#pragma once

#include "host/gl/gl_context.h"
#include "host/pixelbuffer/pixel_buffer.h"

struct FWOpenGLTextureCache;
using FWOpenGLTextureCacheRef = FWOpenGLTextureCache*;

// A cache made with the field option in its cache attributes delivers one field of each pixel buffer, at
// half its height (rounded down): its top or bottom half (two fields one above the other), or its even or
// odd lines (two fields interleaved). An OpenGL buffer still gives its whole texture.
extern const BKStringRef kFWOpenGLTextureFieldKey;     // one of the four values below
extern const BKStringRef kFWOpenGLTextureTopHalf;      // rows 0 .. h/2 - 1
extern const BKStringRef kFWOpenGLTextureBottomHalf;   // rows h - h/2 .. h - 1
extern const BKStringRef kFWOpenGLTextureTopField;     // rows 0, 2, 4, ...
extern const BKStringRef kFWOpenGLTextureBottomField;  // rows 1, 3, 5, ...

// kErrParam without a context or out, or with a field option of another value. The texture attributes
// are accepted and not read.
VYStatus FWOpenGLTextureCacheCreate(BKAllocatorRef allocator, BKDictionaryRef cacheAttributes,
                                    ZGLContextObj context, ZGLPixelFormatObj pixelFormat,
                                    BKDictionaryRef textureAttributes, FWOpenGLTextureCacheRef* out);
FWOpenGLTextureCacheRef FWOpenGLTextureCacheRetain(FWOpenGLTextureCacheRef cache);  // null passes
void FWOpenGLTextureCacheRelease(FWOpenGLTextureCacheRef cache);                    // null passes
// A texture of the image (one reference). kErrParam for a null cache, image or out, or a pixel format
// it cannot upload; kErrMemFull when OpenGL cannot make it; kErrNeededObjectMissing when the cache's
// context is current on another thread.
VYStatus FWOpenGLTextureCacheCreateTextureFromImage(BKAllocatorRef allocator, FWOpenGLTextureCacheRef cache,
                                                    FWImageBufferRef image, BKDictionaryRef attributes,
                                                    FWOpenGLTextureRef* out);
// Deletes the names kept since before the previous flush; flags are accepted and not read.
void FWOpenGLTextureCacheFlush(FWOpenGLTextureCacheRef cache, FWOptionFlags flags);
// Names kept for reuse (for tests).
size_t FWOpenGLTextureCacheGetIdleTextureCount(FWOpenGLTextureCacheRef cache);

// The rows of a '2vuy' ('yuvs' when yuvs) frame as 32-bit ARGB, through the BT.709 matrix or the BT.601
// one, video range. width is even; rows may be padded.
void FWConvert422ToARGB(const uint8_t* src, size_t srcRowBytes, bool yuvs, bool bt709, size_t width,
                        size_t height, uint8_t* dst, size_t dstRowBytes);
