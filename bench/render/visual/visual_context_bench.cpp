// The pixel-buffer visual context's pulls.
//
// BM_PassThroughPull: a pull at a new host time whose image is a pixel buffer passed through untouched
// (the producer hands out the same retained buffer every time). Cost per pull; the target is under 2 us.
//
// BM_OpenGLDraw1080p: a pull with pass-through off: a 1920 x 1080 ARGB frame uploaded, drawn through the
// context's OpenGL (Mesa's software renderer) and read back upright into a new buffer; and beside it in the
// same run, alternating, its anchor: the bare upload and read-back of the same frame in a context of the
// benchmark's own (glTexSubImage2D into a texture that is the framebuffer, glReadPixels out of it).
// Counters: frames per second of each, and "vs_bare", the bare path's time over the context's (1 = as
// fast; the target is 0.7 or more).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/gl/gl_context.h"
#include "host/settings/settings.h"
#include "host/visual/visual_context.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Same {
    FWImageBufferRef image = nullptr;
    static Boolean IsNew(VYVisualContextRef, const VYVideoTimeStamp*, void*) { return true; }
    static OSStatus Generate(VYVisualContextRef, BKAllocatorRef, const VYVideoTimeStamp*,
                             FWImageBufferRef* out, void* refCon) {
        *out = FWBufferRetain(static_cast<Same*>(refCon)->image);
        return noErr;
    }
};

FWPixelBufferRef Frame(size_t w, size_t h) {
    FWPixelBufferRef b = nullptr;
    FWPixelBufferCreate(nullptr, w, h, k32ARGBPixelFormat, nullptr, &b);
    FWPixelBufferLockBaseAddress(b, 0);
    auto* base = static_cast<uint8_t*>(FWPixelBufferGetBaseAddress(b));
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w * 4; ++x)
            base[y * FWPixelBufferGetBytesPerRow(b) + x] = static_cast<uint8_t>(x * 7 + y);
    FWPixelBufferUnlockBaseAddress(b, 0);
    return b;
}

VYVisualContextRef MakeContext(Same* same) {
    VistrelInitialize();
    VYVisualContextRef context = nullptr;
    VYPixelBufferContextCreate(nullptr, nullptr, &context);
    VYVisualContextSetIsNewImageAvailableCallback(context, Same::IsNew, same);
    VYVisualContextSetGenerateImageCallback(context, Same::Generate, same);
    return context;
}

void BM_PassThroughPull(benchmark::State& state) {
    Same same{Frame(64, 64)};
    VYVisualContextRef context = MakeContext(&same);
    UInt64 t = 0;
    for (auto _ : state) {
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(++t);
        FWImageBufferRef out = nullptr;
        VYVisualContextCopyImageForTime(context, nullptr, &ts, &out);
        if (out != same.image) state.SkipWithError("not passed through");
        FWBufferRelease(out);
    }
    VYVisualContextRelease(context);
    FWBufferRelease(same.image);
}
BENCHMARK(BM_PassThroughPull);

// The anchor: upload into a texture that is the framebuffer, read it back.
struct Bare {
    ZGLPixelFormatObj pf = nullptr;
    ZGLContextObj context = nullptr;
    GLuint texture = 0, framebuffer = 0;
    Bare(size_t w, size_t h) {
        const ZGLPixelFormatAttribute attrs[] = {0};
        ZGLChoosePixelFormat(attrs, &pf, nullptr);
        ZGLCreateContext(pf, nullptr, &context);
        ZGLContextScope scope(context);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                     GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, texture, 0);
    }
    ~Bare() {
        {
            ZGLContextScope scope(context);
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteTextures(1, &texture);
        }
        ZGLDestroyContext(context);
        ZGLReleasePixelFormat(pf);
    }
    void Run(FWPixelBufferRef frame, std::vector<uint8_t>* out) {
        ZGLContextScope scope(context);
        const auto w = static_cast<GLsizei>(FWPixelBufferGetWidth(frame));
        const auto h = static_cast<GLsizei>(FWPixelBufferGetHeight(frame));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(FWPixelBufferGetBytesPerRow(frame) / 4));
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8,
                        FWPixelBufferGetBaseAddress(frame));
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, out->data());
    }
};

void BM_OpenGLDraw1080p(benchmark::State& state) {
    constexpr size_t kW = 1920, kH = 1080;
    VYSetDebugKey(nullptr, "PixelBufferContextPassThrough", "0");
    Same same{Frame(kW, kH)};
    VYVisualContextRef context = MakeContext(&same);
    Bare bare(kW, kH);
    std::vector<uint8_t> readBack(kW * kH * 4);
    FWPixelBufferLockBaseAddress(same.image, 0);
    double contextSeconds = 0, bareSeconds = 0;
    UInt64 t = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(++t);
        FWImageBufferRef out = nullptr;
        if (VYVisualContextCopyImageForTime(context, nullptr, &ts, &out) != noErr || out == nullptr)
            state.SkipWithError("no image");
        FWBufferRelease(out);
        const auto b = Clock::now();
        bare.Run(same.image, &readBack);
        const auto c = Clock::now();
        contextSeconds += std::chrono::duration<double>(b - a).count();
        bareSeconds += std::chrono::duration<double>(c - b).count();
    }
    FWPixelBufferUnlockBaseAddress(same.image, 0);
    const double n = static_cast<double>(state.iterations());
    state.counters["context_fps"] = contextSeconds > 0 ? n / contextSeconds : 0;
    state.counters["bare_fps"] = bareSeconds > 0 ? n / bareSeconds : 0;
    state.counters["vs_bare"] = contextSeconds > 0 ? bareSeconds / contextSeconds : 0;
    VYVisualContextRelease(context);
    FWBufferRelease(same.image);
    VYRemoveDebugKey(nullptr, "PixelBufferContextPassThrough");
}
BENCHMARK(BM_OpenGLDraw1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
