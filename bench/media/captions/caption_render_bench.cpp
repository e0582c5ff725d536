// The caption drawing renderers beside ffmpeg burning subtitles with libass, one run each: 250 frames
// of 1280 x 720 32-bit ARGB buffers from a pixel-buffer pool, each cleared and drawn through a bitmap
// context as the caption media handler draws into a visual context: a four-row CEA-608 screen, and a
// two-line subtitle. ffmpeg draws the same two-line subtitle over 250 frames of a 1280 x 720 colour
// source on one thread (`-threads 1 -f lavfi -i color=s=1280x720:d=10 -vf subtitles=F -f null -`, its
// user time from -benchmark). The counters: ratio (above 1: ours the faster) and frames a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "media/captions/attributed_string.h"
#include "media/captions/cea608_drawing_renderer.h"
#include "media/captions/tx3g_drawing_renderer.h"

namespace {

constexpr int kFrames = 250;
constexpr int kWidth = 1280, kHeight = 720;
const char* const kLines[] = {"Then big and red done", "and a second line here"};

std::string SrtPath() {
    static const std::string path = [] {
        const std::string p = "/tmp/vistrel_caption_render_bench_" + std::to_string(getpid()) + ".srt";
        if (FILE* f = std::fopen(p.c_str(), "wb")) {
            std::fprintf(f, "1\n00:00:00,000 --> 00:00:10,000\n%s\n%s\n\n", kLines[0], kLines[1]);
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

FWPixelBufferPoolRef MakePool() {
    BKMutableDictionaryRef a = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    const SInt32 values[] = {kWidth, kHeight, 32};
    const BKStringRef keys[] = {kFWPixelBufferWidthKey, kFWPixelBufferHeightKey, kFWPixelBufferPixelFormatTypeKey};
    for (int i = 0; i < 3; ++i) {
        BKNumberRef n = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &values[i]);
        BKDictionarySetValue(a, keys[i], n);
        BKRelease(n);
    }
    FWPixelBufferPoolRef pool = nullptr;
    if (FWPixelBufferPoolCreate(kBKAllocatorDefault, nullptr, a, &pool) != kErrNone) pool = nullptr;
    BKRelease(a);
    return pool;
}

// The frames drawn into pool buffers; the processor seconds, negative on a failure.
double DrawFrames(TextRendererBase* renderer) {
    FWPixelBufferPoolRef pool = MakePool();
    if (!pool) return -1;
    ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
    const double start = ProcessCpuSeconds();
    bool ok = true;
    for (int i = 0; i < kFrames && ok; ++i) {
        FWPixelBufferRef buffer = nullptr;
        if (FWPixelBufferPoolCreatePixelBuffer(kBKAllocatorDefault, pool, &buffer) != kErrNone) {
            ok = false;
            break;
        }
        FWPixelBufferLockBaseAddress(buffer, 0);
        ZGContextRef c = ZGBitmapContextCreate(FWPixelBufferGetBaseAddress(buffer), kWidth, kHeight, 8,
                                               FWPixelBufferGetBytesPerRow(buffer), space,
                                               kZGImageAlphaPremultipliedFirst);
        if (!c) ok = false;
        if (c) {
            const ZGRect all{{0, 0}, {kWidth, kHeight}};
            ZGContextClearRect(c, all);
            ZGContextTranslateCTM(c, 0, kHeight);
            ZGContextScaleCTM(c, 1, -1);
            if (renderer->Render(c, all, all) != kErrNone) ok = false;
            ZGContextRelease(c);
        }
        FWPixelBufferUnlockBaseAddress(buffer, 0);
        FWBufferRelease(buffer);
    }
    const double seconds = ProcessCpuSeconds() - start;
    ZGColorSpaceRelease(space);
    FWPixelBufferPoolRelease(pool);
    return ok ? seconds : -1;
}

void Report(benchmark::State& state, TextRendererBase* renderer) {
    AgainstFfmpeg t{};
    for (auto _ : state)
        t = TimeAgainstFfmpeg(BenchRounds(1), [&] { return DrawFrames(renderer); },
                              "-threads 1 -f lavfi -i color=s=1280x720:d=10 -vf subtitles='" + SrtPath() + "'");
    ReportAgainstFfmpeg(state, t, kFrames, "frames");
}

void BM_CEA608ScreenBesideLibass(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    CEA608FCCSlateworkRenderer r;
    r.SetProperty(kTextRendererPropertyKey_DoDisplay, kBKBooleanTrue);
    r.ResumeCaptionLoading(1);
    const char* rows[] = {"FOUR ROWS OF CAPTIONS", "ON THE SCREEN AT ONCE", "AS A BROADCAST", "SHOWS THEM"};
    for (int i = 0; i < 4; ++i) {
        r.PreambleAddressCode(1, static_cast<UInt8>(12 + i), &kCaptionDefaultStyle, 0);
        for (const char* s = rows[i]; *s; ++s) r.Character(1, static_cast<UniChar>(*s), false);
    }
    r.EndOfCaption(1);
    Report(state, &r);
}
BENCHMARK(BM_CEA608ScreenBesideLibass)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SubtitleBesideLibass(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    SubtitleTx3gSlateworkRenderer r;
    r.SetProperty(kTextRendererPropertyKey_DoDisplay, kBKBooleanTrue);
    VYBKMutableAttributedStringRef s = VYBKAttributedStringCreateMutable(kBKAllocatorDefault, 0);
    const std::string text = std::string(kLines[0]) + "\n" + kLines[1];
    BKStringRef t = BKStringCreateWithCString(kBKAllocatorDefault, text.c_str(), kBKStringEncodingUTF8);
    VYBKAttributedStringReplaceString(s, BKRangeMake(0, 0), t);
    BKRelease(t);
    r.SetAttributedString(s);
    Report(state, &r);
    BKRelease(s);
    std::remove(SrtPath().c_str());
}
BENCHMARK(BM_SubtitleBesideLibass)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
