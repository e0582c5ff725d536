/*
 * Probes the platform for facts that decide how visual contexts may draw. The window-server answer
 * depends on a function pointer looked up by name and cached under a lock, while the OpenGL and
 * display questions are asked afresh on each call. The pixel-format probes walk the format's
 * virtual screens by index, one through a temporary context and the other through display masks.
 * Apart from that cached pointer and its flag, the functions share no state.
 */
#include "render/visual/platform_probes.h"

#include <cstring>
#include <mutex>

#include "host/bedrock/bkbundle.h"
#include "host/core/status.h"

namespace {

using ConnectionFunction = uint32_t (*)();

// The window-server lookup: made once, under this lock, and kept for the life of the process (or until
// a test asks for it again).
std::mutex gWindowServerLock;
// Kept apart from the pointer because null is also a valid result: a failed lookup is remembered
// and not repeated.
bool gWindowServerLooked = false;
ConnectionFunction gWindowServerFunction = nullptr;

// Returns the first of the two names that the bundle exports, or null when the bundle is not
// loaded or has neither. The strings made here are released as soon as they have been used, so no
// return path leaks one.
ConnectionFunction LookUpWindowServer() {
    BKStringRef id =
        BKStringCreateWithCString(nullptr, kZGDrawingFrameworkIdentifier, kBKStringEncodingASCII);
    BKBundleRef bundle = BKBundleGetBundleWithIdentifier(id);
    BKRelease(id);
    if (bundle == nullptr) return nullptr;
    for (const char* name : {"ZGSMainConnectionID", "_ZGSDefaultConnection"}) {
        BKStringRef n = BKStringCreateWithCString(nullptr, name, kBKStringEncodingASCII);
        void* f = BKBundleGetFunctionPointerForName(bundle, n);
        BKRelease(n);
        if (f != nullptr) return reinterpret_cast<ConnectionFunction>(f);
    }
    return nullptr;
}

// Capacity of the stack arrays below; it is also passed as the limit to the calls that fill them.
constexpr uint32_t kMaxDisplays = 32;

}  // namespace

Boolean VYVCIsWindowServerAvailable() {
    ConnectionFunction f = nullptr;
    {
        std::lock_guard<std::mutex> hold(gWindowServerLock);
        if (!gWindowServerLooked) {
            gWindowServerFunction = LookUpWindowServer();
            gWindowServerLooked = true;
        }
        // Copied out so that the call below runs without the lock held.
        f = gWindowServerFunction;
    }
    if (f == nullptr) return true;
    return f() != 0;
}

// Clears the flag and pointer together under the lock. A call that has already copied the pointer
// still uses its copy.
void VYVCForgetWindowServerFunction() {
    std::lock_guard<std::mutex> hold(gWindowServerLock);
    gWindowServerLooked = false;
    gWindowServerFunction = nullptr;
}

// Switches virtual screens on a temporary context, so the caller's own context keeps its current
// screen. Null arguments and failed calls all give false, the same answer as a renderer that is
// not slow.
Boolean VYVCOpenGLContextHasPoorShaderPerformance(ZGLContextObj context, ZGLPixelFormatObj pixelFormat) {
    if (context == nullptr || pixelFormat == nullptr) return false;
    ZGLContextObj temporary = nullptr;
    if (ZGLCreateContext(pixelFormat, context, &temporary) != kZGLNoError) return false;
    ZGLClearDrawable(temporary);
    Boolean poor = false;
    GLint screens = 0;
    if (ZGLDescribePixelFormat(pixelFormat, 0, kZGLPFAVirtualScreenCount, &screens) == kZGLNoError) {
        // glGetString answers for the current context, so the temporary one must be current while
        // the loop runs. The inner block ends this scope before the context is destroyed.
        ZGLContextScope scope(temporary);
        for (GLint s = 0; scope.ok() && s < screens && !poor; ++s) {
            ZGLSetVirtualScreen(temporary, s);
            const auto* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
            const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            // glGetString can return null, and strstr must not be given null, hence the tests
            // first. Both strings have to match.
            poor = vendor != nullptr && renderer != nullptr && std::strstr(vendor, "Intel") != nullptr &&
                   std::strstr(renderer, "GMA X3100") != nullptr;
        }
    }
    ZGLDestroyContext(temporary);
    return poor;
}

VYStatus VYVCOpenGLPixelFormatAlwaysSupportsVisualContexts(ZGLPixelFormatObj pixelFormat, Boolean* supports,
                                                           int renderPath) {
    if (supports == nullptr) return kErrParam;
    *supports = false;
    // The verdict builds up in a local and is stored only at the end, so an error return part-way
    // leaves *supports false.
    GLint screens = 0;
    if (ZGLError err = ZGLDescribePixelFormat(pixelFormat, 0, kZGLPFAVirtualScreenCount, &screens))
        return err;
    const bool mirrored = ZGDisplayIsInMirrorSet(ZGMainDisplayID());
    Boolean answer = true;
    int acceleratedCount = 0;
    for (GLint s = 0; s < screens && answer; ++s) {
        GLint mask = 0;
        if (ZGLError err = ZGLDescribePixelFormat(pixelFormat, s, kZGLPFADisplayMask, &mask)) return err;
        ZGDirectDisplayID displays[kMaxDisplays];
        uint32_t count = 0;
        if (ZGError err = ZGGetDisplaysWithOpenGLDisplayMask(static_cast<ZGOpenGLDisplayMask>(mask),
                                                             kMaxDisplays, displays, &count))
            return err;
        // Other render paths accept any screen, but only after the queries above, whose errors are
        // still returned.
        if (renderPath != kVYRenderPathForceAccelerated) continue;
        // Without mirroring, one online display lacking acceleration is enough to refuse, while an
        // offline one is passed over. With mirroring, one accelerated display carries the set: two
        // online displays, one accelerated, pass here only if mirrored.
        if (!mirrored) {
            for (uint32_t i = 0; i < count; ++i) {
                if (ZGDisplayUsesOpenGLAcceleration(displays[i])) {
                    ++acceleratedCount;
                } else if (ZGDisplayIsOnline(displays[i])) {
                    answer = false;
                    break;
                }
            }
            if (acceleratedCount == 0) answer = false;
        } else {
            int accelerated = 0, online = 0;
            for (uint32_t i = 0; i < count; ++i) {
                if (ZGDisplayUsesOpenGLAcceleration(displays[i])) ++accelerated;
                if (ZGDisplayIsOnline(displays[i])) ++online;
            }
            if (online > 0 && accelerated == 0) answer = false;
        }
    }
    *supports = answer;
    return kErrNone;
}

// Display masks 0x1 and 0x4 combine to 0x5. Zero means either that no active display is
// accelerated or that the display list could not be read.
ZGOpenGLDisplayMask VYVCGetAcceleratedDisplayMask() {
    ZGDirectDisplayID displays[kMaxDisplays];
    uint32_t count = 0;
    if (ZGGetActiveDisplayList(kMaxDisplays, displays, &count) != kZGErrorSuccess) return 0;
    ZGOpenGLDisplayMask mask = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (ZGDisplayUsesOpenGLAcceleration(displays[i])) mask |= ZGDisplayIDToOpenGLDisplayMask(displays[i]);
    return mask;
}
