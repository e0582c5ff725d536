// What the visual contexts ask of the platform before they choose how to draw: the window server, the
// OpenGL renderers and the displays.
#pragma once

#include "host/gl/gl_context.h"

// The render paths of the pixel-buffer and OpenGL-texture contexts.
inline constexpr int kVYRenderPathForceAccelerated = 0;
inline constexpr int kVYRenderPathForceConsistency = 1;
inline constexpr int kVYRenderPathPreferAccelerated = 2;

// True when the process has no window-server function, or when it answers a connection. The function is
// looked up once per process.
Boolean VYVCIsWindowServerAvailable();
// True when on some virtual screen of the pixel format the renderer is one known to run shaders slowly.
Boolean VYVCOpenGLContextHasPoorShaderPerformance(ZGLContextObj context, ZGLPixelFormatObj pixelFormat);
// Whether every virtual screen of the pixel format can serve a visual context under the render path.
VYStatus VYVCOpenGLPixelFormatAlwaysSupportsVisualContexts(ZGLPixelFormatObj pixelFormat, Boolean* supports,
                                                           int renderPath);
// The OR of the OpenGL display masks of the active displays that use OpenGL acceleration.
ZGOpenGLDisplayMask VYVCGetAcceleratedDisplayMask();

// For tests: the next VYVCIsWindowServerAvailable looks the function up again.
void VYVCForgetWindowServerFunction();
