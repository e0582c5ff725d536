// What the image filters and the image kernels share: GLSL programs compiled and linked in the current
// context, the options of images made from textures, and the colour cubes of colour-space matches.
#pragma once

#include <string>

#include "host/bedrock/bkdictionary.h"
#include "host/gl/gl_context.h"

// A shader of `kind`, or 0 when it does not compile; when `what` is given, the compiler's log goes to the
// system log under that name.
GLuint VYFilterCompileShader(GLenum kind, const std::string& text, const char* what);
// The two shaders linked into a program, or 0 when either fails to compile or they do not link.
GLuint VYFilterLinkProgram(const std::string& vertex, const std::string& fragment, const char* what);

// The options an image of a texture takes (kPMImageColorSpace, kPMImageIgnorePixelFormatFor601Fixup):
// its colour space, retained for the image (null without one, or for the null marker), and the fix-up.
struct VYFilterTextureOptions {
    BKTypeRef colorSpace = nullptr;
    bool fixup601 = false;
};
VYFilterTextureOptions VYFilterReadTextureOptions(BKDictionaryRef options);  // null options: none

// The bytes of a colour space's ICC profile (empty without one): what kept cubes are found by.
std::string VYFilterProfileBytes(BKTypeRef space);
// A new 3-D texture holding the match from -> to sampled at size points a side (linear, clamped to the
// edge; the 3-D binding is put back), or 0 when the match cannot be made. A context must be current.
GLuint VYFilterMakeCubeTexture(BKTypeRef from, BKTypeRef to, int size);
