// The offscreen image queue unit's routines. No lock of its own: the producer draws and copies on its
// thread; the queue operations take the graph's mutex inside the image queue unit.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/bedrock/bknumber.h"
#include "host/components/component_kit.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/graphics/pixel_formats.h"
#include "render/visual/offscreen_queue_unit.h"

namespace {

constexpr int kScreenDeviceAttribute = 13;

void DisposeWorld(GWorldPtr* world, void** pixels) {
    DisposeGWorld(*world);
    std::free(*pixels);
    *world = nullptr;
    *pixels = nullptr;
}

void ClearParameters(PWImageQueueVUGlobals* g) {
    g->pixelFormat = 0;
    g->width = g->height = g->rowBytes = 0;
    g->screenDevice = g->drawable = false;
}

BKNumberRef NewInt(int64_t v) {
    return BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt64Type, &v);
}

VYStatus MakePool(OSType format, SInt32 width, SInt32 height, FWPixelBufferPoolRef* pool) {
    BKNumberRef w = NewInt(width), h = NewInt(height), a = NewInt(32), f = NewInt(format);
    VYStatus st = kErrMemFull;
    if (w && h && a && f) {
        const BKTypeRef keys[] = {kFWPixelBufferWidthKey, kFWPixelBufferHeightKey,
                                  kFWPixelBufferBytesPerRowAlignmentKey, kFWPixelBufferPixelFormatTypeKey};
        const BKTypeRef values[] = {w, h, a, f};
        BKDictionaryRef attrs = BKDictionaryCreate(kBKAllocatorDefault, keys, values, 4);
        if (attrs != nullptr) {
            st = FWPixelBufferPoolCreate(kBKAllocatorDefault, nullptr, attrs, pool);
            BKRelease(attrs);
        }
    }
    for (BKNumberRef n : {w, h, a, f})
        if (n != nullptr) BKRelease(n);
    return st;
}

}  // namespace

VYStatus PWImageQueueVU_Open(PWImageQueueVUGlobals*, ComponentInstance self) {
    PWImageQueueVUGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    g->active = true;
    return OpenBaseComponent(self, kVYVisualUnitComponentType, kVYImageQueueUnitSubType, &g->base);
}

VYStatus PWImageQueueVU_Close(PWImageQueueVUGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    DisposeWorld(&g->previousOffscreen, &g->previousPixels);
    FWPixelBufferPoolRelease(g->pool);
    DisposeWorld(&g->offscreen, &g->pixels);
    CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus PWImageQueueVU_Version(PWImageQueueVUGlobals*) {
    return kOffscreenImageQueueUnitVersion;
}

VYStatus PWImageQueueVU_Target(PWImageQueueVUGlobals* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->base, &g->target, target);
}

VYStatus PWImageQueueVU_Initialize(PWImageQueueVUGlobals* g) {
    VYVUInitialize(g->base);
    return kErrNone;
}

VYStatus PWImageQueueVU_SetOutputVisualContext(PWImageQueueVUGlobals* g, VYVisualContextRef context) {
    if (VYStatus err = VYVUSetOutputVisualContext(g->base, context)) return err;
    if (context == nullptr || g->offscreen == nullptr) return kErrNone;
    BKTypeRef attrs = nullptr;
    VYVisualContextGetAttribute(context, kVYVisualContextPixelBufferAttributesKey, &attrs);
    if (attrs == nullptr || BKGetTypeID(attrs) != BKDictionaryGetTypeID()) return kErrNone;
    BKTypeRef gamma = BKDictionaryGetValue(static_cast<BKDictionaryRef>(attrs), kFWImageBufferGammaLevelKey);
    double level = 0;
    if (gamma != nullptr && BKGetTypeID(gamma) == BKNumberGetTypeID() &&
        BKNumberGetValue(static_cast<BKNumberRef>(gamma), kBKNumberFloat64Type, &level) && level != 0)
        VYSetPixMapHandleRequestedGammaLevel(GetGWorldPixMap(g->offscreen),
                                             static_cast<Fixed>(std::lround(level * 65536.0)));
    return kErrNone;
}

VYStatus PWImageQueueVU_InitializeOffscreen(PWImageQueueVUGlobals* g, OSType pixelFormat, SInt32 width,
                                                   SInt32 height, SInt32 rowBytes, Boolean screenDevice,
                                                   Boolean* changed) {
    if (changed != nullptr) *changed = false;
    if (pixelFormat == g->pixelFormat && width == g->width && height == g->height &&
        rowBytes == g->rowBytes && (screenDevice != 0) == (g->screenDevice != 0))
        return kErrNone;
    // Row bytes that cannot hold a row, or a block past 32 bits, are refused before anything changes.
    const int16_t bits = VYGetPixelSize(pixelFormat);
    if (width <= 0 || height <= 0 || rowBytes <= 0 || bits <= 0) return kErrParam;
    if (static_cast<int64_t>(rowBytes) * 8 < static_cast<int64_t>(width) * bits) return kErrParam;
    if (static_cast<uint64_t>(rowBytes) > UINT32_MAX / static_cast<uint64_t>(height)) return kErrParam;
    if (g->previousOffscreen != nullptr) {
        VYPrintStandardOutput("Warning: Calling %s without first releasing the previous offscreen.\n",
                              "PWImageQueueVU_InitializeOffscreen");
        DisposeWorld(&g->previousOffscreen, &g->previousPixels);
    }
    ClearParameters(g);
    FWPixelBufferPoolRelease(g->pool);
    g->pool = nullptr;
    g->previousOffscreen = g->offscreen;
    g->previousPixels = g->pixels;
    g->offscreen = nullptr;
    g->pixels = nullptr;
    if (changed != nullptr) *changed = true;
    VYStatus err = kErrNone;
    void* memory = VYCallocWithError(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), 1, &err);
    GWorldPtr world = nullptr;
    if (memory != nullptr) {
        const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        err = VYNewGWorldFromPtr(&world, pixelFormat, &bounds, nullptr, nullptr, 0, static_cast<Ptr>(memory),
                                 rowBytes);
    } else if (err == kErrNone) {
        err = kErrMemFull;
    }
    if (err == kErrNone && screenDevice) {
        GDHandle device = GetGWorldDevice(world);
        if (device != nullptr) (*device)->gdFlags |= 1 << kScreenDeviceAttribute;
    }
    if (err == kErrNone) err = MakePool(pixelFormat, width, height, &g->pool);
    if (err != kErrNone) {
        DisposeWorld(&g->previousOffscreen, &g->previousPixels);
        ClearParameters(g);
        FWPixelBufferPoolRelease(g->pool);
        g->pool = nullptr;
        g->previousOffscreen = world;
        g->previousPixels = memory;
        return err;
    }
    g->offscreen = world;
    g->pixels = memory;
    ICMPixelFormatInfo info{};
    info.size = sizeof info;
    g->drawable =
        ICMGetPixelFormatInfo(pixelFormat, &info) == kErrNone && (info.formatFlags & kVYFormatInfoDrawable);
    g->pixelFormat = pixelFormat;
    g->width = width;
    g->height = height;
    g->rowBytes = rowBytes;
    g->screenDevice = screenDevice;
    return kErrNone;
}

VYStatus PWImageQueueVU_GetGWorld(PWImageQueueVUGlobals* g, GWorldPtr* world) {
    if (world == nullptr) return kErrParam;
    *world = g->offscreen;
    return kErrNone;
}

VYStatus PWImageQueueVU_CopyAndEnqueue(PWImageQueueVUGlobals* g, const TimeRecord* time,
                                              UInt32 flags) {
    if (g->pool == nullptr || g->offscreen == nullptr) return kErrParam;
    FWPixelBufferRef buffer = nullptr;
    if (VYStatus err = FWPixelBufferPoolCreatePixelBuffer(kBKAllocatorDefault, g->pool, &buffer)) return err;
    if (VYStatus err = FWPixelBufferLockBaseAddress(buffer, 0)) {
        FWBufferRelease(buffer);
        return err;
    }
    auto* dst = static_cast<char*>(FWPixelBufferGetBaseAddress(buffer));
    const auto* src = static_cast<const char*>(g->pixels);
    const size_t dstRow = FWPixelBufferGetBytesPerRow(buffer), srcRow = static_cast<size_t>(g->rowBytes);
    const size_t rows = std::min(FWPixelBufferGetHeight(buffer), static_cast<size_t>(g->height));
    if (dstRow == srcRow) {
        std::memcpy(dst, src, rows * srcRow);
    } else {
        const size_t n = std::min(dstRow, srcRow);
        for (size_t y = 0; y < rows; ++y)
            std::memcpy(dst + y * dstRow, src + y * srcRow, n);
    }
    const Fixed gamma = VYGetPixMapHandleGammaLevel(GetGWorldPixMap(g->offscreen));
    if (gamma != 0) {
        const double level = gamma / 65536.0;
        BKNumberRef n = BKNumberCreate(kBKAllocatorDefault, kBKNumberFloat64Type, &level);
        if (n != nullptr) {
            FWBufferSetAttachment(buffer, kFWImageBufferGammaLevelKey, n, kFWAttachmentMode_ShouldPropagate);
            BKRelease(n);
        }
    }
    FWPixelBufferUnlockBaseAddress(buffer, 0);
    const VYStatus st = ImageQueueVUEnqueue(g->base, buffer, time, flags);
    FWBufferRelease(buffer);
    return st;
}

VYStatus PWImageQueueVU_Flush(PWImageQueueVUGlobals* g) {
    return ImageQueueVUFlush(g->base);
}

VYStatus PWImageQueueVU_ReleasePreviousOffscreen(PWImageQueueVUGlobals* g) {
    DisposeWorld(&g->previousOffscreen, &g->previousPixels);
    return kErrNone;
}

VYStatus PWImageQueueVU_EraseOffscreen(PWImageQueueVUGlobals* g) {
    if (g->offscreen == nullptr) return kErrNone;
    if (g->drawable) {
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&port, &device);
        SetGWorld(g->offscreen, nullptr);
        const Rect r{0, 0, static_cast<int16_t>(g->height), static_cast<int16_t>(g->width)};
        EraseRect(&r);
        SetGWorld(port, device);
    } else {
        std::memset(g->pixels, 0, static_cast<size_t>(g->rowBytes) * static_cast<size_t>(g->height));
    }
    return kErrNone;
}

VYStatus PWImageQueueVU_ActiveStateChanged(PWImageQueueVUGlobals* g, const TimeRecord* time,
                                                  Boolean active) {
    if ((active != 0) == (g->active != 0)) return kErrNone;
    VYStatus st = kErrNone;
    if (!active) {
        FWImageBufferRef placeholder = VYCreateNullPixelBuffer();
        if (placeholder == nullptr) {
            st = kErrMemFull;
        } else {
            ImageQueueVUEnqueue(g->base, placeholder, time, kVYImageQueueEnqueueImmediate);
            FWBufferRelease(placeholder);
        }
    }
    g->active = active;
    return st;
}
