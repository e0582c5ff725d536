// The context interface over EGL's software device: one display opened once per process, a root context
// every other context shares with, and a context per thread for the host's own object work.
#include "host/gl/gl_context.h"

#define EGL_EGLEXT_PROTOTYPES 1
// Native windows are plain numbers here: only the window layer's X11 backend includes Xlib.
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

// One renderer's place in a pixel format. Its index in ZGLPixelFormat::screens is the virtual
// screen number callers pass around, so the order must not change once the format is handed out.
struct ZGLVirtualScreen {
    int32_t rendererID = kZGLSoftwareRendererID;
    bool accelerated = false;
    ZGOpenGLDisplayMask mask = 0;  // the displays this screen's renderer drives
};

// Filled in by ZGLChoosePixelFormat before it is handed out and only read afterwards, so threads
// share it without a lock. It has at least one screen; ZGLSetVirtualScreen relies on screen 0
// being there.
struct ZGLPixelFormat {
    // Starts at one for the caller of ZGLChoosePixelFormat. Each context made with the format
    // holds one more, so the caller may release its own while contexts live on.
    std::atomic<long> refs{1};
    bool remote = false;
    GLint colorSize = 24;
    GLint alphaSize = 8;
    std::vector<ZGLVirtualScreen> screens;
};

// Only owner is atomic, because it is how threads compete for a context. The other fields are
// plain, so callers must not work on one context from two threads at once.
struct ZGLContext {
    EGLContext egl = EGL_NO_CONTEXT;
    ZGLPixelFormatObj pixelFormat = nullptr;
    std::atomic<const void*> owner{nullptr};  // the thread it is current on (its marker's address)
    GLint virtualScreen = 0;
    GLint ycbcrMatrix = kZGLYCbCrMatrix601;
    // Kept per context because OpenGL does not share framebuffer objects between contexts, unlike
    // textures and buffers.
    GLuint framebuffer = 0;  // made on the first drawable, deleted with the context
    bool hasDrawable = false;
    bool hidden = false;  // a thread's host context
};

// Distinct renderer ids in the order the displays name them; the index is the renderer number
// ZGLDescribeRenderer takes. The software renderer is in the list in any case.
struct ZGLRendererInfo {
    std::vector<int32_t> ids;
};

namespace {

// ok turns true only when the display is initialised and the root context exists; code that
// creates contexts checks it first.
struct GLState {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext root = EGL_NO_CONTEXT;
    bool ok = false;
};

// Asks for 4.5 in the compatibility profile, which keeps the older fixed-function calls usable
// beside the modern ones.
const EGLint kContextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                     EGL_NONE};

// The software device, looked up once: never an environment variable or a window system.
GLState& State() {
    // The static's initialiser runs once even when several threads arrive together. Each early
    // return leaves ok false, and the failure then holds for the rest of the process, since
    // nothing tries again.
    static GLState* state = [] {
        auto* s = new GLState;
        auto queryDevices =
            reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        auto queryString =
            reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
        auto platformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (queryDevices == nullptr || queryString == nullptr || platformDisplay == nullptr) return s;
        EGLDeviceEXT devices[16];
        EGLint n = 0;
        if (!queryDevices(16, devices, &n)) return s;
        EGLDeviceEXT software = nullptr;
        for (EGLint i = 0; i < n && software == nullptr; ++i) {
            const char* ext = queryString(devices[i], EGL_EXTENSIONS);
            // Drivers mark a software device with this extension. The first such device among at
            // most 16 is taken, so a hardware device listed earlier is passed over.
            if (ext != nullptr && std::strstr(ext, "EGL_MESA_device_software") != nullptr)
                software = devices[i];
        }
        if (software == nullptr) return s;
        s->display = platformDisplay(EGL_PLATFORM_DEVICE_EXT, software, nullptr);
        EGLint major = 0, minor = 0;
        if (s->display == EGL_NO_DISPLAY || !eglInitialize(s->display, &major, &minor)) return s;
        if (!eglBindAPI(EGL_OPENGL_API)) return s;
        // The root is not made current by any code here. It exists so that the others have a
        // common share partner, which keeps shared textures and buffers independent of the life of
        // any single context.
        s->root = eglCreateContext(s->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kContextAttributes);
        s->ok = s->root != EGL_NO_CONTEXT;
        return s;
    }();
    return *state;
}

// This thread's marker (its address identifies the thread) and the context current on it.
thread_local char tMarker;
// Only MakeCurrent writes this, in step with the owner fields, so it can be compared with a
// context without asking EGL.
thread_local ZGLContextObj tCurrent = nullptr;

// Ties the thread's hidden context to the thread's life: ZGLContextScope makes it on first need,
// and the destructor destroys it when the thread ends.
struct HiddenHolder {
    ZGLContextObj context = nullptr;
    ~HiddenHolder();
};
thread_local HiddenHolder tHidden;

// Makes a context that is current nowhere and shares objects with the root. Null means no software
// device, a refusal by EGL or no memory. A hidden context passes a null pixel format, which the
// retain and release calls accept.
ZGLContextObj NewContext(ZGLPixelFormatObj pixelFormat, bool hidden) {
    GLState& s = State();
    if (!s.ok) return nullptr;
    // The bound API is a per-thread setting that starts as OpenGL ES. State() bound OpenGL only on
    // the thread that happened to run it first, so it is bound again here.
    eglBindAPI(EGL_OPENGL_API);
    EGLContext egl = eglCreateContext(s.display, EGL_NO_CONFIG_KHR, s.root, kContextAttributes);
    if (egl == EGL_NO_CONTEXT) return nullptr;
    auto* c = new (std::nothrow) ZGLContext;
    if (c == nullptr) {
        eglDestroyContext(s.display, egl);
        return nullptr;
    }
    c->egl = egl;
    c->pixelFormat = ZGLRetainPixelFormat(pixelFormat);
    c->hidden = hidden;
    return c;
}

// Moves this thread to c, or to no context when c is null. It first claims c by swapping owner
// from null to this thread's marker, then asks EGL, and only then updates the records. If thread A
// holds c, thread B finds A's marker in owner and gets false without reaching EGL.
bool MakeCurrent(ZGLContextObj c) {
    GLState& s = State();
    if (c == tCurrent) return true;
    if (c != nullptr) {
        const void* expected = nullptr;
        if (!c->owner.compare_exchange_strong(expected, &tMarker) && expected != &tMarker) return false;
    }
    // Needed for the release case too: with EGL_NO_CONTEXT, EGL lets go of the context of
    // whichever API is bound on the thread.
    eglBindAPI(EGL_OPENGL_API);
    const bool ok = s.ok && eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                                           c != nullptr ? c->egl : EGL_NO_CONTEXT);
    // A refusal by EGL withdraws the claim just made, or no other thread could ever take c.
    // tCurrent stays, as the earlier context is still current.
    if (!ok) {
        if (c != nullptr) c->owner.store(nullptr);
        return false;
    }
    // The old context is given up only after EGL has taken it off this thread. Released sooner, it
    // could be claimed by another thread while still current here.
    if (tCurrent != nullptr) tCurrent->owner.store(nullptr);
    tCurrent = c;
    return true;
}

// c must not be current on another thread; ZGLDestroyContext checks that beforehand. Deleting the
// framebuffer needs c current, which may displace the caller's context, and this function does not
// bring that one back.
void Destroy(ZGLContextObj c) {
    GLState& s = State();
    if (c->framebuffer != 0 && MakeCurrent(c)) glDeleteFramebuffers(1, &c->framebuffer);
    if (tCurrent == c) MakeCurrent(nullptr);
    eglDestroyContext(s.display, c->egl);
    ZGLReleasePixelFormat(c->pixelFormat);
    delete c;
}

HiddenHolder::~HiddenHolder() {
    if (context != nullptr) Destroy(context);
}

// Tells the list parser which attributes are followed by a value. A new attribute with a value
// must be added here as well as to the switch, or its value would be read as the next attribute.
bool TakesValue(ZGLPixelFormatAttribute a) {
    return a == kZGLPFAColorSize || a == kZGLPFAAlphaSize || a == kZGLPFARendererID ||
           a == kZGLPFADisplayMask;
}

}  // namespace

bool VYGLAvailable() {
    return State().ok;
}

// Null for a null name or without the software device. A non-null pointer does not prove support,
// since EGL may return one for functions the driver lacks; check the version or extension as well.
void (*ZGLGetProcAddress(const char* name))() {
    if (name == nullptr || !State().ok) return nullptr;
    return eglGetProcAddress(name);
}

// Reads the attribute list into wishes, then matches them against a copy of the display model and
// groups the matching displays by renderer. *pixelFormat is null after any failure past the
// argument check. On success the caller owns one reference.
ZGLError ZGLChoosePixelFormat(const ZGLPixelFormatAttribute* attributes, ZGLPixelFormatObj* pixelFormat,
                              GLint* count) {
    if (count != nullptr) *count = 0;
    if (pixelFormat == nullptr || attributes == nullptr) return kZGLBadValue;
    *pixelFormat = nullptr;
    bool accelerated = false, remote = false, haveMask = false, haveRenderer = false;
    ZGOpenGLDisplayMask mask = 0;
    int32_t renderer = 0;
    GLint colorSize = 24, alphaSize = 8;
    // A list is at most a few dozen entries; one without its end is refused rather than read on.
    for (int i = 0; attributes[i] != 0; ++i) {
        if (i >= 256) return kZGLBadAttribute;
        const ZGLPixelFormatAttribute a = attributes[i];
        GLint value = 0;
        if (TakesValue(a)) value = attributes[++i];
        switch (a) {
            case kZGLPFAColorSize:
                colorSize = value;
                break;
            case kZGLPFAAlphaSize:
                alphaSize = value;
                break;
            case kZGLPFARendererID:
                haveRenderer = true;
                renderer = value;
                break;
            case kZGLPFAAccelerated:
                accelerated = true;
                break;
            case kZGLPFADisplayMask:
                haveMask = true;
                mask = static_cast<ZGOpenGLDisplayMask>(value);
                break;
            case kZGLPFARemotePBuffer:
                remote = true;
                break;
            default:
                return kZGLBadAttribute;
        }
    }
    if (colorSize < 0 || colorSize > 32 || alphaSize < 0 || alphaSize > 8) return kZGLBadMatch;
    if (!State().ok) return kZGLBadDisplay;
    const VYDisplayModel model = VYGetDisplayModel();
    // The union of the displays' masks limits the request. With displays 1 and 2 the union is 3: a
    // requested mask of 5 still reaches display 1, a mask of 4 reaches none and fails, and no mask
    // at all means 3.
    ZGOpenGLDisplayMask all = 0;
    for (const VYDisplay& d : model.displays)
        all |= d.openGLMask;
    if (!haveMask) mask = all;
    if ((mask & all) == 0) return kZGLBadDisplay;
    auto pf = new (std::nothrow) ZGLPixelFormat;
    if (pf == nullptr) return kZGLBadValue;
    pf->remote = remote;
    pf->colorSize = colorSize;
    pf->alphaSize = alphaSize;
    // The software renderer asked for by id draws for every display of the mask on one screen; otherwise
    // each renderer of the displays asked for (accelerated ones only when asked) is a screen of its own.
    if (haveRenderer && renderer == kZGLSoftwareRendererID) {
        pf->screens.push_back({kZGLSoftwareRendererID, false, mask & all});
    } else {
        for (const VYDisplay& d : model.displays) {
            if ((d.openGLMask & mask) == 0) continue;
            if (accelerated && !d.accelerated) continue;
            if (haveRenderer && renderer != d.rendererID) continue;
            // Displays served by the same renderer merge into one screen. Masks 1 and 2 on one
            // renderer give one screen with mask 3; on two renderers they give two screens with
            // masks 1 and 2.
            auto same = std::find_if(pf->screens.begin(), pf->screens.end(),
                                     [&](const ZGLVirtualScreen& v) { return v.rendererID == d.rendererID; });
            if (same == pf->screens.end()) {
                pf->screens.push_back({d.rendererID, d.accelerated, d.openGLMask & mask});
            } else {
                same->mask |= d.openGLMask & mask;
                // One accelerated display is enough to make the merged screen count as
                // accelerated.
                same->accelerated = same->accelerated || d.accelerated;
            }
        }
    }
    // The mask met some display, but the accelerated or renderer wish ruled out each one, for
    // instance a renderer id that no display in the mask has.
    if (pf->screens.empty()) {
        delete pf;
        return kZGLBadMatch;
    }
    *pixelFormat = pf;
    if (count != nullptr) *count = static_cast<GLint>(pf->screens.size());
    return kZGLNoError;
}

// The screen index is checked even for attributes common to the whole format, such as the colour
// size, so callers pass 0 for those.
ZGLError ZGLDescribePixelFormat(ZGLPixelFormatObj pf, GLint virtualScreen, ZGLPixelFormatAttribute attribute,
                                GLint* value) {
    if (pf == nullptr) return kZGLBadPixelFormat;
    if (value == nullptr) return kZGLBadValue;
    if (virtualScreen < 0 || static_cast<size_t>(virtualScreen) >= pf->screens.size()) return kZGLBadValue;
    const ZGLVirtualScreen& screen = pf->screens[static_cast<size_t>(virtualScreen)];
    switch (attribute) {
        case kZGLPFAVirtualScreenCount:
            *value = static_cast<GLint>(pf->screens.size());
            break;
        case kZGLPFADisplayMask:
            *value = static_cast<GLint>(screen.mask);
            break;
        case kZGLPFARendererID:
            *value = screen.rendererID;
            break;
        case kZGLPFAAccelerated:
            *value = screen.accelerated ? 1 : 0;
            break;
        case kZGLPFAColorSize:
            *value = pf->colorSize;
            break;
        case kZGLPFAAlphaSize:
            *value = pf->alphaSize;
            break;
        case kZGLPFARemotePBuffer:
            *value = pf->remote ? 1 : 0;
            break;
        default:
            return kZGLBadAttribute;
    }
    return kZGLNoError;
}

ZGLPixelFormatObj ZGLRetainPixelFormat(ZGLPixelFormatObj pf) {
    if (pf != nullptr) pf->refs.fetch_add(1);
    return pf;
}

void ZGLReleasePixelFormat(ZGLPixelFormatObj pf) {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // Of two threads releasing together, exactly one sees it and deletes.
    if (pf != nullptr && pf->refs.fetch_sub(1) == 1) delete pf;
}

// The share argument is ignored, because every context made here already shares with the root. The
// context keeps its own reference to pf and is not made current.
ZGLError ZGLCreateContext(ZGLPixelFormatObj pf, ZGLContextObj, ZGLContextObj* context) {
    if (context == nullptr) return kZGLBadValue;
    *context = nullptr;
    if (pf == nullptr) return kZGLBadPixelFormat;
    if (!State().ok) return kZGLBadDisplay;
    *context = NewContext(pf, false);
    return *context != nullptr ? kZGLNoError : kZGLBadContext;
}

ZGLError ZGLDestroyContext(ZGLContextObj c) {
    if (c == nullptr) return kZGLBadContext;
    const void* owner = c->owner.load();
    // A context in use on another thread is refused: EGL cannot take it off that thread from here,
    // and the other thread's tCurrent would point at freed memory.
    if (owner != nullptr && owner != &tMarker) return kZGLBadState;
    // Destroy may switch to c to delete its framebuffer, so the caller's context is noted and made
    // current again. If c itself was current, the thread ends with none.
    ZGLContextObj previous = tCurrent == c ? nullptr : tCurrent;
    Destroy(c);
    if (previous != nullptr) MakeCurrent(previous);
    return kZGLNoError;
}

ZGLError ZGLSetCurrentContext(ZGLContextObj c) {
    // For a real context, kZGLBadState covers both one held by another thread and a refusal by
    // EGL.
    return MakeCurrent(c) ? kZGLNoError : (c != nullptr ? kZGLBadState : kZGLBadContext);
}

ZGLContextObj ZGLGetCurrentContext() {
    return tCurrent;
}

ZGLPixelFormatObj ZGLGetPixelFormat(ZGLContextObj c) {
    return c != nullptr ? c->pixelFormat : nullptr;
}

// Only the binding goes. The framebuffer object stays with the context, and the next
// ZGLSetDrawableTexture uses it again.
ZGLError ZGLClearDrawable(ZGLContextObj c) {
    if (c == nullptr) return kZGLBadContext;
    if (!c->hasDrawable) return kZGLNoError;
    ZGLContextScope scope(c);
    if (!scope.ok()) return kZGLBadState;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    c->hasDrawable = false;
    return kZGLNoError;
}

ZGLError ZGLSetVirtualScreen(ZGLContextObj c, GLint screen) {
    if (c == nullptr) return kZGLBadContext;
    GLint count = 0;
    // A hidden context has no pixel format, so this call fails, count stays 0 and every screen
    // number is refused below.
    ZGLDescribePixelFormat(c->pixelFormat, 0, kZGLPFAVirtualScreenCount, &count);
    if (screen < 0 || screen >= count) return kZGLBadValue;
    c->virtualScreen = screen;
    return kZGLNoError;
}

ZGLError ZGLGetVirtualScreen(ZGLContextObj c, GLint* screen) {
    if (c == nullptr) return kZGLBadContext;
    if (screen == nullptr) return kZGLBadValue;
    *screen = c->virtualScreen;
    return kZGLNoError;
}

// Stores the matrix choice in the record without any OpenGL call, so the context need not be
// current.
ZGLError ZGLSetParameter(ZGLContextObj c, int32_t parameter, const GLint* values) {
    if (c == nullptr) return kZGLBadContext;
    if (parameter != kZGLCPYCbCrMatrix) return kZGLBadEnumeration;
    if (values == nullptr || (*values != kZGLYCbCrMatrix601 && *values != kZGLYCbCrMatrix709))
        return kZGLBadValue;
    c->ycbcrMatrix = *values;
    return kZGLNoError;
}

ZGLError ZGLGetParameter(ZGLContextObj c, int32_t parameter, GLint* values) {
    if (c == nullptr) return kZGLBadContext;
    if (parameter != kZGLCPYCbCrMatrix) return kZGLBadEnumeration;
    if (values == nullptr) return kZGLBadValue;
    *values = c->ycbcrMatrix;
    return kZGLNoError;
}

// Makes a texture level the context's drawing target. The texture must come from the root's share
// group. width and height set only the viewport and are not compared with the texture's size. The
// binding is context state, so it lasts after the scope has put the caller's context back.
ZGLError ZGLSetDrawableTexture(ZGLContextObj c, GLenum target, GLuint texture, GLint level, GLsizei width,
                               GLsizei height) {
    if (c == nullptr) return kZGLBadContext;
    if (texture == 0 || width <= 0 || height <= 0) return kZGLBadDrawable;
    ZGLContextScope scope(c);
    if (!scope.ok()) return kZGLBadState;
    if (c->framebuffer == 0) glGenFramebuffers(1, &c->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, c->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, level);
    // An attachment that cannot be drawn to also costs the context its earlier drawable, because
    // the same framebuffer object has just been given the new texture.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        c->hasDrawable = false;
        return kZGLBadDrawable;
    }
    glViewport(0, 0, width, height);
    c->hasDrawable = true;
    return kZGLNoError;
}

// Collects each renderer of the displays in the mask once, then adds the software renderer if
// absent. One display with another renderer gives a count of 2; the default model with mask 1
// gives 1. The caller frees the result with ZGLDestroyRendererInfo.
ZGLError ZGLQueryRendererInfo(ZGOpenGLDisplayMask displayMask, ZGLRendererInfoObj* info, GLint* count) {
    if (info == nullptr) return kZGLBadValue;
    *info = nullptr;
    if (count != nullptr) *count = 0;
    auto* r = new (std::nothrow) ZGLRendererInfo;
    if (r == nullptr) return kZGLBadValue;
    // The loop's reference to the displays member keeps the returned copy alive until the loop
    // ends. Going through a function that returns a reference into the copy would not.
    for (const VYDisplay& d : VYGetDisplayModel().displays) {
        if ((d.openGLMask & displayMask) == 0) continue;
        bool seen = false;
        for (int32_t id : r->ids)
            seen = seen || id == d.rendererID;
        if (!seen) r->ids.push_back(d.rendererID);
    }
    // Tested before the software renderer is added; afterwards the list could not be empty and a
    // mask without displays would pass as valid.
    if (r->ids.empty()) {
        delete r;
        return kZGLBadDisplay;
    }
    bool software = false;
    for (int32_t id : r->ids)
        software = software || id == kZGLSoftwareRendererID;
    if (!software) r->ids.push_back(kZGLSoftwareRendererID);
    *info = r;
    if (count != nullptr) *count = static_cast<GLint>(r->ids.size());
    return kZGLNoError;
}

ZGLError ZGLDescribeRenderer(ZGLRendererInfoObj info, GLint renderer, int32_t property, GLint* value) {
    if (info == nullptr) return kZGLBadRendererInfo;
    if (value == nullptr || renderer < 0 || static_cast<size_t>(renderer) >= info->ids.size())
        return kZGLBadValue;
    const int32_t id = info->ids[static_cast<size_t>(renderer)];
    switch (property) {
        case kZGLRPRendererID:
            *value = id;
            break;
        case kZGLRPAccelerated:
            *value = id != kZGLSoftwareRendererID ? 1 : 0;
            // Judged by the id alone, not by the display's flag. The default display is flagged
            // accelerated, so ZGLDescribePixelFormat reports 1 for its screen while this reports
            // 0.
            break;
        default:
            return kZGLBadProperty;
    }
    return kZGLNoError;
}

ZGLError ZGLDestroyRendererInfo(ZGLRendererInfoObj info) {
    if (info == nullptr) return kZGLBadRendererInfo;
    delete info;
    return kZGLNoError;
}

// Makes a context current for the life of the scope. A null argument means any context will do:
// the one already current, or else the thread's hidden one, made on first need. Callers test ok()
// before any OpenGL call. The scope must end on the thread it began on.
ZGLContextScope::ZGLContextScope(ZGLContextObj context) : previous_(tCurrent) {
    if (context == nullptr) {
        if (tCurrent != nullptr) {
            ok_ = true;
            return;
        }
        if (tHidden.context == nullptr) tHidden.context = NewContext(nullptr, true);
        context = tHidden.context;
        if (context == nullptr) return;
    }
    if (context == tCurrent) {
        ok_ = true;
        return;
    }
    ok_ = MakeCurrent(context);
    // Recorded only for a real switch, so a scope nested on the same context does not disturb the
    // outer one when it ends.
    changed_ = ok_;
}

ZGLContextScope::~ZGLContextScope() {
    // A null previous_ leaves the thread with no context, which also frees the scope's context for
    // other threads.
    if (changed_) MakeCurrent(previous_);
}

// ---- Window surfaces -------------------------------------------------------------------------------

struct ZGLWindowSurface {
    // Borrowed from the NativeDisplays list. Surfaces on the same connection share it, so
    // destroying a surface does not terminate it.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
};

namespace {

struct NativeDisplay {
    void* native;
    EGLDisplay egl;
};
// Guards the NativeDisplays list. It is held while a connection is being opened, so two threads
// cannot add the same one twice.
std::mutex gNativeLock;
std::vector<NativeDisplay>& NativeDisplays() {
    static auto* list = new std::vector<NativeDisplay>;
    return *list;
}

// EGL's X11 platform on the window layer's connection, opened once per connection.
EGLDisplay NativeEGLDisplay(void* native) {
    std::lock_guard<std::mutex> hold(gNativeLock);
    for (const NativeDisplay& d : NativeDisplays())
        if (d.native == native) return d.egl;
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (platformDisplay == nullptr) return EGL_NO_DISPLAY;
    EGLDisplay egl = platformDisplay(EGL_PLATFORM_X11_KHR, native, nullptr);
    EGLint major = 0, minor = 0;
    // Failures are not entered in the list, so a later call for the same connection tries again.
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, &major, &minor)) return EGL_NO_DISPLAY;
    NativeDisplays().push_back(NativeDisplay{native, egl});
    return egl;
}

thread_local ZGLWindowSurfaceObj tSurface = nullptr;   // the window surface current on this thread
thread_local ZGLContextObj tBeforeSurface = nullptr;  // the context it took the place of

}  // namespace

// Makes a window surface and a context of its own on the X11 display, without making either
// current. Any failure leaves *surface null and releases what was already made.
ZGLError ZGLCreateNativeWindowSurface(void* nativeDisplay, unsigned long nativeWindow, unsigned long visualID,
                                      ZGLWindowSurfaceObj* surface) {
    if (surface == nullptr) return kZGLBadValue;
    *surface = nullptr;
    if (nativeDisplay == nullptr || nativeWindow == 0) return kZGLBadDrawable;
    EGLDisplay display = NativeEGLDisplay(nativeDisplay);
    if (display == EGL_NO_DISPLAY) return kZGLBadDisplay;
    const EGLint want[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                           EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLConfig configs[64];
    EGLint n = 0;
    if (!eglChooseConfig(display, want, configs, 64, &n) || n == 0) return kZGLBadPixelFormat;
    // The configuration of the window's own visual, so that the surface's pixels are the window's.
    EGLConfig config = nullptr;
    for (EGLint i = 0; i < n && config == nullptr; ++i) {
        EGLint id = 0;
        // A window can only be drawn to through a configuration that matches its visual. If none
        // of up to 64 candidates has visualID, the call fails with kZGLBadMatch.
        if (eglGetConfigAttrib(display, configs[i], EGL_NATIVE_VISUAL_ID, &id) && static_cast<unsigned long>(id) == visualID)
            config = configs[i];
    }
    if (config == nullptr) return kZGLBadMatch;
    auto* s = new (std::nothrow) ZGLWindowSurface;
    if (s == nullptr) return kZGLBadValue;
    s->display = display;
    s->surface = eglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(nativeWindow), nullptr);
    eglBindAPI(EGL_OPENGL_API);
    // No share context is given, because EGL shares only within one display and the root belongs
    // to the software device's. Textures of the other contexts cannot be used here.
    s->context = eglCreateContext(display, config, EGL_NO_CONTEXT, kContextAttributes);
    // A driver that refuses the 4.5 compatibility request may still give a context with default
    // attributes, so code drawing to windows cannot count on 4.5.
    if (s->context == EGL_NO_CONTEXT) s->context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    // Both results are checked together, so whichever of the two succeeded is destroyed here.
    if (s->surface == EGL_NO_SURFACE || s->context == EGL_NO_CONTEXT) {
        if (s->surface != EGL_NO_SURFACE) eglDestroySurface(display, s->surface);
        if (s->context != EGL_NO_CONTEXT) eglDestroyContext(display, s->context);
        delete s;
        return kZGLBadDrawable;
    }
    *surface = s;
    return kZGLNoError;
}

// Puts a window surface in place of the thread's context, or with null takes it off and brings
// that context back. Window contexts are not recorded in tCurrent, so ZGLGetCurrentContext does
// not report them.
ZGLError ZGLSetCurrentWindowSurface(ZGLWindowSurfaceObj surface) {
    eglBindAPI(EGL_OPENGL_API);
    if (surface == nullptr) {
        if (tSurface == nullptr) return kZGLNoError;
        eglMakeCurrent(tSurface->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        tSurface = nullptr;
        ZGLContextObj back = tBeforeSurface;
        tBeforeSurface = nullptr;
        // The earlier context had no owner in the meantime. If another thread has claimed it
        // since, MakeCurrent fails and the result is kZGLBadState, with the thread left without a
        // context.
        return back != nullptr && !MakeCurrent(back) ? kZGLBadState : kZGLNoError;
    }
    // Only the first surface saves the earlier context. Going from context X to surface A, then B,
    // then null comes back to X, because the step from A to B leaves tBeforeSurface alone.
    if (tSurface == nullptr) {
        // The context current before gives way (EGL keeps one current context a thread) and comes back.
        tBeforeSurface = tCurrent;
        MakeCurrent(nullptr);
    }
    if (!eglMakeCurrent(surface->display, surface->surface, surface->surface, surface->context))
        return kZGLBadDrawable;
    tSurface = surface;
    return kZGLNoError;
}

// EGL swaps a surface only while it is current on the calling thread, so
// ZGLSetCurrentWindowSurface comes first.
ZGLError ZGLSwapWindowSurface(ZGLWindowSurfaceObj surface) {
    if (surface == nullptr) return kZGLBadDrawable;
    return eglSwapBuffers(surface->display, surface->surface) ? kZGLNoError : kZGLBadDrawable;
}

ZGLError ZGLDestroyWindowSurface(ZGLWindowSurfaceObj surface) {
    if (surface == nullptr) return kZGLNoError;
    // tSurface shows only this thread's surface. One that is current on another thread has to be
    // taken off there before it is destroyed here.
    if (tSurface == surface) ZGLSetCurrentWindowSurface(nullptr);
    eglDestroySurface(surface->display, surface->surface);
    eglDestroyContext(surface->display, surface->context);
    delete surface;
    return kZGLNoError;
}

// Call this after the connection's surfaces are destroyed, since they hold the display ended here,
// and before the connection closes. A leftover entry would be matched by a later connection at the
// same address and hand out a dead display. An unknown connection is ignored.
void ZGLForgetNativeDisplay(void* nativeDisplay) {
    std::lock_guard<std::mutex> hold(gNativeLock);
    auto& list = NativeDisplays();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->native == nativeDisplay) {
            eglTerminate(it->egl);
            list.erase(it);
            return;
        }
}
