// What the visual benchmarks share: an ARGB pixel-buffer context, a producer that hands out one retained frame at every time, the timing
// of pulls that hand it straight through, a patterned ARGB frame, and the anchor the OpenGL paths are
// measured against (the bare upload of a frame into a texture that is the framebuffer and its read-back, in
// a context of the benchmark's own).
#pragma once

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <vector>

#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/core/status.h"
#include "host/gl/gl_context.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/visual/visual_context.h"

namespace visual_bench {

// A pixel-buffer context that hands out 32-bit ARGB buffers (null when it cannot be made).
inline VYVisualContextRef ArgbContext() {
    const SInt32 argb = static_cast<SInt32>(k32ARGBPixelFormat);
    BKNumberRef format = BKNumberCreate(nullptr, kBKNumberSInt32Type, &argb);
    const BKTypeRef formatKeys[] = {kFWPixelBufferPixelFormatTypeKey};
    const BKTypeRef formatValues[] = {format};
    BKDictionaryRef pixelBuffers = BKDictionaryCreate(nullptr, formatKeys, formatValues, 1);
    const BKTypeRef keys[] = {kVYVisualContextPixelBufferAttributesKey};
    const BKTypeRef values[] = {pixelBuffers};
    BKDictionaryRef attributes = BKDictionaryCreate(nullptr, keys, values, 1);
    VYVisualContextRef context = nullptr;
    VYPixelBufferContextCreate(nullptr, attributes, &context);
    BKRelease(attributes);
    BKRelease(pixelBuffers);
    BKRelease(format);
    return context;
}

// The producer: the same image, always new.
struct Same {
    FWImageBufferRef image = nullptr;
    static Boolean IsNew(VYVisualContextRef, const VYVideoTimeStamp*, void*) { return true; }
    static VYStatus Generate(VYVisualContextRef, BKAllocatorRef, const VYVideoTimeStamp*,
                             FWImageBufferRef* out, void* refCon) {
        *out = FWBufferRetain(static_cast<Same*>(refCon)->image);
        return kErrNone;
    }
};

// Pulls from `output` at a new time each iteration, each of which must hand `same`'s image straight through.
inline void TimePassThrough(benchmark::State& state, VYVisualContextRef output, const Same& same) {
    UInt64 t = 0;
    for (auto _ : state) {
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(++t);
        FWImageBufferRef out = nullptr;
        VYVisualContextCopyImageForTime(output, nullptr, &ts, &out);
        if (out != same.image) state.SkipWithError("not handed through");
        FWBufferRelease(out);
    }
}

// A w x h ARGB pixel buffer filled with a pattern of bytes.
inline FWPixelBufferRef Frame(size_t w, size_t h) {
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

// The anchor: upload into a texture that is the framebuffer, read it back.
struct Bare {
    static constexpr GLenum kARGBWord =
        std::endian::native == std::endian::little ? GL_UNSIGNED_INT_8_8_8_8 : GL_UNSIGNED_INT_8_8_8_8_REV;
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
        // The layout the units' buffers and texture cache use: an unsized RGBA texture made from ARGB
        // words, so OpenGL keeps the words as they are (a sized RGBA8 one would convert both ways).
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                     GL_BGRA, kARGBWord, nullptr);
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
    Bare(const Bare&) = delete;
    Bare& operator=(const Bare&) = delete;
    // The frame's base address must be locked.
    void Run(FWPixelBufferRef frame, std::vector<uint8_t>* out) {
        ZGLContextScope scope(context);
        const auto w = static_cast<GLsizei>(FWPixelBufferGetWidth(frame));
        const auto h = static_cast<GLsizei>(FWPixelBufferGetHeight(frame));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(FWPixelBufferGetBytesPerRow(frame) / 4));
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, w, h, GL_BGRA, kARGBWord,
                        FWPixelBufferGetBaseAddress(frame));
        glReadPixels(0, 0, w, h, GL_BGRA, kARGBWord, out->data());
    }
};

// Pulls from `output` at a new time each iteration, each of which must draw an image other than `notThis`,
// and then uploads and reads back every one of `frames` (all of one size) through the bare anchor. The
// counters give both rates and the bare time over the unit's, in wall time and in the processor time of the
// whole process (the renderer's threads included), which a loaded machine disturbs less.
inline void TimeAgainstBare(benchmark::State& state, VYVisualContextRef output,
                            std::initializer_list<FWPixelBufferRef> frames,
                            FWImageBufferRef notThis = nullptr) {
    using Clock = std::chrono::steady_clock;
    const size_t w = FWPixelBufferGetWidth(*frames.begin()), h = FWPixelBufferGetHeight(*frames.begin());
    Bare bare(w, h);
    std::vector<uint8_t> readBack(w * h * 4);
    double unitSeconds = 0, bareSeconds = 0, unitCPU = 0, bareCPU = 0;
    UInt64 t = 0;
    const auto cpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    for (auto _ : state) {
        const double cpuA = cpu();
        const auto a = Clock::now();
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(++t);
        FWImageBufferRef out = nullptr;
        if (VYVisualContextCopyImageForTime(output, nullptr, &ts, &out) != kErrNone || out == nullptr ||
            out == notThis)
            state.SkipWithError("not drawn");
        FWBufferRelease(out);
        const auto b = Clock::now();
        const double cpuB = cpu();
        for (FWPixelBufferRef frame : frames) {
            FWPixelBufferLockBaseAddress(frame, 0);
            bare.Run(frame, &readBack);
            FWPixelBufferUnlockBaseAddress(frame, 0);
        }
        const auto c = Clock::now();
        const double cpuC = cpu();
        unitSeconds += std::chrono::duration<double>(b - a).count();
        bareSeconds += std::chrono::duration<double>(c - b).count();
        unitCPU += cpuB - cpuA;
        bareCPU += cpuC - cpuB;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["unit_fps"] = unitSeconds > 0 ? n / unitSeconds : 0;
    state.counters["bare_fps"] = bareSeconds > 0 ? n / bareSeconds : 0;
    state.counters["vs_bare"] = unitSeconds > 0 ? bareSeconds / unitSeconds : 0;
    state.counters["unit_cpu_ms"] = n > 0 ? unitCPU / n * 1e3 : 0;
    state.counters["bare_cpu_ms"] = n > 0 ? bareCPU / n * 1e3 : 0;
    state.counters["vs_bare_cpu"] = unitCPU > 0 ? bareCPU / unitCPU : 0;
}

}  // namespace visual_bench
