// The host's OpenGL and its context interface. There is no GPU or screen here: OpenGL is Mesa's software
// renderer (llvmpipe, a 4.5 compatibility profile with ARB vertex and fragment programs, rectangle
// textures, texture-env combine and separate blend functions), reached through EGL's software device with
// no window system. The renderer serves every display of the display model (host/gl/display_model.h).
//
// Pixel formats are chosen over attribute lists; contexts are made from them, made current on a thread,
// and destroyed. Every context is in one host share group: a texture made in one context is a texture in
// every other. A context draws into an OpenGL buffer attached as its drawable (the pixel-buffer layer's
// FWOpenGLBufferAttach); without one it has no drawable and draws nowhere.
//
// Calls may be made on any thread. A context is current on at most one thread at a time (the caller's
// lock makes sure); ZGLContextScope makes one current for a stretch of code and puts back what was.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "host/core/types.h"
#include "host/gl/display_model.h"

struct ZGLPixelFormat;
using ZGLPixelFormatObj = ZGLPixelFormat*;
struct ZGLContext;
using ZGLContextObj = ZGLContext*;
struct ZGLRendererInfo;
using ZGLRendererInfoObj = ZGLRendererInfo*;

using ZGLError = int32_t;
inline constexpr ZGLError kZGLNoError = 0;
inline constexpr ZGLError kZGLBadAttribute = 10000;    // an attribute the list may not hold
inline constexpr ZGLError kZGLBadProperty = 10001;     // a property the call does not answer
inline constexpr ZGLError kZGLBadPixelFormat = 10002;  // no pixel format, or none that fits
inline constexpr ZGLError kZGLBadRendererInfo = 10003;
inline constexpr ZGLError kZGLBadContext = 10004;
inline constexpr ZGLError kZGLBadDrawable = 10005;
inline constexpr ZGLError kZGLBadDisplay = 10006;  // no display in the mask, or no OpenGL at all
inline constexpr ZGLError kZGLBadState = 10007;    // a context current on another thread
inline constexpr ZGLError kZGLBadValue = 10008;
inline constexpr ZGLError kZGLBadMatch = 10009;  // nothing satisfies the attributes
inline constexpr ZGLError kZGLBadEnumeration = 10010;

// Pixel-format attributes; a list ends with 0. Those marked (value) take the next entry as their value.
using ZGLPixelFormatAttribute = int32_t;
inline constexpr ZGLPixelFormatAttribute kZGLPFAColorSize = 8;             // (value) bits of colour
inline constexpr ZGLPixelFormatAttribute kZGLPFAAlphaSize = 11;            // (value) bits of alpha
inline constexpr ZGLPixelFormatAttribute kZGLPFARendererID = 70;           // (value) only that renderer
inline constexpr ZGLPixelFormatAttribute kZGLPFAAccelerated = 73;          // only accelerated renderers
inline constexpr ZGLPixelFormatAttribute kZGLPFADisplayMask = 84;          // (value) only these displays
inline constexpr ZGLPixelFormatAttribute kZGLPFARemotePBuffer = 91;        // off-screen, no window server
inline constexpr ZGLPixelFormatAttribute kZGLPFAVirtualScreenCount = 128;  // described, never chosen

// Renderer properties.
inline constexpr int32_t kZGLRPRendererID = 70;
inline constexpr int32_t kZGLRPAccelerated = 73;
inline constexpr int32_t kZGLRPDisplayMask = 84;

// Context parameters: the YCbCr matrix that converting textures use (one of the two values below).
inline constexpr int32_t kZGLCPYCbCrMatrix = 987;
inline constexpr GLint kZGLYCbCrMatrix601 = 601;
inline constexpr GLint kZGLYCbCrMatrix709 = 709;

// A pixel format for the attributes, or kZGLBadAttribute for an attribute it may not hold, kZGLBadMatch
// when no renderer of the displays asked for satisfies them (accelerated asked with no accelerated
// display, another renderer than those the displays have). The displays are those of the mask asked for
// (all of the model's when none is); each renderer that drives some of them is a virtual screen whose
// display mask is theirs, in the order of the displays, except that the software renderer asked for by
// id is one screen for all of them. *count receives the number of virtual screens (0 on failure). The
// caller releases it.
ZGLError ZGLChoosePixelFormat(const ZGLPixelFormatAttribute* attributes, ZGLPixelFormatObj* pixelFormat,
                              GLint* count);
// Attributes of one virtual screen: 128 the screen count, 84 its display mask, 70 its renderer id, 73 1
// when accelerated, 8 and 11 the sizes, 91 1 when asked for. kZGLBadPixelFormat, kZGLBadValue for a
// screen outside the format, kZGLBadAttribute for another attribute.
ZGLError ZGLDescribePixelFormat(ZGLPixelFormatObj pixelFormat, GLint virtualScreen,
                                ZGLPixelFormatAttribute attribute, GLint* value);
ZGLPixelFormatObj ZGLRetainPixelFormat(ZGLPixelFormatObj pixelFormat);  // null passes
void ZGLReleasePixelFormat(ZGLPixelFormatObj pixelFormat);              // null passes

// A new context of the pixel format in the host share group (share, when given, must be a context; its
// objects are shared in any case). kZGLBadPixelFormat, kZGLBadContext, kZGLBadDisplay without OpenGL.
ZGLError ZGLCreateContext(ZGLPixelFormatObj pixelFormat, ZGLContextObj share, ZGLContextObj* context);
// Destroys it (no longer current on this thread afterwards). A context current on another thread is
// refused with kZGLBadState.
ZGLError ZGLDestroyContext(ZGLContextObj context);
// Makes the context current on this thread (null: none). kZGLBadState when it is current on another.
ZGLError ZGLSetCurrentContext(ZGLContextObj context);
ZGLContextObj ZGLGetCurrentContext();
ZGLPixelFormatObj ZGLGetPixelFormat(ZGLContextObj context);  // not retained for the caller
// Detaches the context's drawable.
ZGLError ZGLClearDrawable(ZGLContextObj context);
// The virtual screen the context draws with (0 at first); kZGLBadValue outside its pixel format.
ZGLError ZGLSetVirtualScreen(ZGLContextObj context, GLint screen);
ZGLError ZGLGetVirtualScreen(ZGLContextObj context, GLint* screen);
// Context parameters (only kZGLCPYCbCrMatrix: 601 at first; kZGLBadValue for another value);
// kZGLBadEnumeration for another parameter.
ZGLError ZGLSetParameter(ZGLContextObj context, int32_t parameter, const GLint* values);
ZGLError ZGLGetParameter(ZGLContextObj context, int32_t parameter, GLint* values);

// Attaches a texture level as the context's drawable (its framebuffer, viewport width x height) and makes
// it the target of the context's drawing; the context is made current for it and left as it was.
ZGLError ZGLSetDrawableTexture(ZGLContextObj context, GLenum target, GLuint texture, GLint level,
                               GLsizei width, GLsizei height);

// The renderers that serve the displays of the mask (those of the displays, in order, then the software
// renderer); kZGLBadDisplay when the mask names no display. The caller destroys it.
ZGLError ZGLQueryRendererInfo(ZGOpenGLDisplayMask displayMask, ZGLRendererInfoObj* info, GLint* count);
ZGLError ZGLDescribeRenderer(ZGLRendererInfoObj info, GLint renderer, int32_t property, GLint* value);
ZGLError ZGLDestroyRendererInfo(ZGLRendererInfoObj info);

// True when the host has a working OpenGL (the software device could be opened).
bool VYGLAvailable();
// An OpenGL entry the library does not export by name (the ARB program calls, ...), or null.
void (*ZGLGetProcAddress(const char* name))();

// ---- Window surfaces ----
// With a display (host/dialogs/windows.h), OpenGL draws into a window: EGL's X11 platform on the window
// layer's connection (the same software renderer) makes a surface for the native window, with a context of
// its own (the software device's contexts cannot draw into a window; the surface's context shares nothing
// with them). The window layer hands the native handles over (VYGLCreateWindowSurface); headless there
// are no window surfaces.
struct ZGLWindowSurface;
using ZGLWindowSurfaceObj = ZGLWindowSurface*;
// kZGLBadDrawable for no native window, kZGLBadDisplay when EGL cannot open the display, kZGLBadMatch when
// no configuration has the window's visual.
ZGLError ZGLCreateNativeWindowSurface(void* nativeDisplay, unsigned long nativeWindow, unsigned long visualID,
                                      ZGLWindowSurfaceObj* surface);
// Makes the surface's context current on this thread, drawing into the window; null puts back the
// context that was current before.
ZGLError ZGLSetCurrentWindowSurface(ZGLWindowSurfaceObj surface);
// Shows in the window what was drawn.
ZGLError ZGLSwapWindowSurface(ZGLWindowSurfaceObj surface);
ZGLError ZGLDestroyWindowSurface(ZGLWindowSurfaceObj surface);  // null passes
// The window layer closes a connection: EGL lets go of it first.
void ZGLForgetNativeDisplay(void* nativeDisplay);

// Makes a context current on this thread while it lives, and puts back the one that was. With a null
// context, the thread's own host context (made on first use, in the share group) serves when no context
// is current: for making and deleting shared objects. ok() is false when nothing could be made current.
class ZGLContextScope {
  public:
    explicit ZGLContextScope(ZGLContextObj context);
    ~ZGLContextScope();
    ZGLContextScope(const ZGLContextScope&) = delete;
    ZGLContextScope& operator=(const ZGLContextScope&) = delete;
    bool ok() const { return ok_; }

  private:
    ZGLContextObj previous_;
    bool changed_ = false;
    bool ok_ = false;
};
