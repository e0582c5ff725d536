// GLSL programs of the image filters and kernels: one vertex and one fragment shader compiled and linked
// in the current context.
#pragma once

#include <string>

#include "host/gl/gl_context.h"

// A shader of `kind`, or 0 when it does not compile; when `what` is given, the compiler's log goes to the
// system log under that name.
GLuint VYFilterCompileShader(GLenum kind, const std::string& text, const char* what);
// The two shaders linked into a program, or 0 when either fails to compile or they do not link.
GLuint VYFilterLinkProgram(const std::string& vertex, const std::string& fragment, const char* what);
