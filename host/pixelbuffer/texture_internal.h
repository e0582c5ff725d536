// How the texture cache makes its textures (for host/pixelbuffer only).
#pragma once

#include <cstddef>

#include "host/pixelbuffer/pixel_buffer.h"

// Called when a texture's last reference goes, with its target, name and size, so its owner can keep the
// name for another texture or delete it.
using FWTextureNameReturn = void (*)(void* refCon, GLenum target, GLuint name, size_t width, size_t height);

// A texture buffer over a name; source (retained, may be null) is kept while the texture lives.
VYStatus FWOpenGLTextureCreateInternal(size_t width, size_t height, GLenum target, GLuint name, bool flipped,
                                       FWTextureNameReturn nameReturn, void* refCon, FWBufferRef source,
                                       FWOpenGLTextureRef* out);
