// Whole-frame JPEG decoding: a 1920x1080 4:2:0 frame, baseline and progressive, made at
// start-up by libturbojpeg from a synthetic picture, decoded to ARGB and '2vuy' by
//  - the engine alone (header parse, then the band decoder over the whole frame), plain and
//    vector kernels;
//  - the decompressor component through the codec base, in its 16-line bands (its overhead
//    over the engine);
//  - tjDecompress2 (TJPF_ARGB, TJFLAG_FASTUPSAMPLE) with its SIMD, and for its scalar path
//    the same in a child process started with JSIMD_FORCENONE=1 (libjpeg-turbo reads the
//    variable once per process), which times its own loop in processor time and prints it;
//  - for the progressive frame, the reading of its scans alone: the engine's into its
//    coefficient stores, and libjpeg's `jpeg_start_decompress`, which reads every scan into
//    its coefficient buffer before the first row is drawn (no SIMD is used there).
// Items are pixels: items_per_second / 1e6 is MP/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

// clang-format off
#include <turbojpeg.h>
#include <jpeglib.h>
// clang-format on

#include "bundle/bundle.h"
#include "codecs/jpeg/jpeg_decode.h"
#include "codecs/jpeg/jpeg_globals.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_mcu.h"
#include "codecs/jpeg/jpeg_progressive.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr const char* kChildVariable = "VISTREL_JPEG_BENCH_CHILD";

std::vector<unsigned char> Compress(bool progressive) {
    std::vector<unsigned char> rgb(static_cast<size_t>(kW) * kH * 3);
    std::mt19937 rng(7);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned char* p = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
            p[0] =
                static_cast<unsigned char>((x * 255 / kW + ((x / 64 + y / 64) % 2) * 60 + rng() % 12) & 0xFF);
            p[1] = static_cast<unsigned char>((y * 255 / kH + rng() % 12) & 0xFF);
            p[2] = static_cast<unsigned char>(((x ^ y) & 0x40 ? 200 : 40) + rng() % 12);
        }
    tjhandle h = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(h, rgb.data(), kW, 0, kH, TJPF_RGB, &jpeg, &size, TJSAMP_420, 85,
                progressive ? TJFLAG_PROGRESSIVE : 0);
    std::vector<unsigned char> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(h);
    return out;
}

const std::vector<unsigned char>& Frame(bool progressive) {
    static const std::vector<unsigned char> baseline = Compress(false);
    static const std::vector<unsigned char> prog = Compress(true);
    return progressive ? prog : baseline;
}

int TurboDecode(tjhandle h, const std::vector<unsigned char>& jpeg, std::vector<unsigned char>* out) {
    return tjDecompress2(h, jpeg.data(), jpeg.size(), out->data(), kW, 0, kH, TJPF_ARGB, TJFLAG_FASTUPSAMPLE);
}

// The child: VISTREL_JPEG_BENCH_CHILD=P:N decodes frame P (0 baseline, 1 progressive) N times
// and prints the processor nanoseconds they took, before the benchmarks start.
const bool kChild = [] {
    const char* spec = std::getenv(kChildVariable);
    if (spec == nullptr) return false;
    const int progressive = std::atoi(spec);
    const char* colon = std::strchr(spec, ':');
    const long n = colon != nullptr ? std::atol(colon + 1) : 1;
    const std::vector<unsigned char>& jpeg = Frame(progressive != 0);
    std::vector<unsigned char> out(static_cast<size_t>(kW) * kH * 4);
    tjhandle h = tjInitDecompress();
    TurboDecode(h, jpeg, &out);  // warm
    // Processor time, as the benchmarks in this process report theirs.
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
    };
    const long long start = now();
    for (long i = 0; i < n; ++i)
        TurboDecode(h, jpeg, &out);
    const long long ns = now() - start;
    tjDestroy(h);
    std::printf("%lld\n", ns);
    std::fflush(stdout);
    std::_Exit(0);
}();

void BM_TurboSIMD(benchmark::State& state) {
    const std::vector<unsigned char>& jpeg = Frame(state.range(0) != 0);
    std::vector<unsigned char> out(static_cast<size_t>(kW) * kH * 4);
    tjhandle h = tjInitDecompress();
    for (auto _ : state) {
        if (TurboDecode(h, jpeg, &out) != 0) state.SkipWithError("tjDecompress2 failed");
        benchmark::DoNotOptimize(out.data());
    }
    tjDestroy(h);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
    state.SetLabel(state.range(0) ? "progressive ARGB" : "baseline ARGB");
}
BENCHMARK(BM_TurboSIMD)->Arg(0)->Arg(1)->ArgName("progressive")->Unit(benchmark::kMillisecond);

// libjpeg-turbo without its SIMD: each iteration is a child process's loop of 10 decodes.
void BM_TurboScalar(benchmark::State& state) {
    constexpr int kLoop = 10;
    const std::string command = std::string(kChildVariable) + "=" + std::to_string(state.range(0)) + ":" +
                                std::to_string(kLoop) + " JSIMD_FORCENONE=1 /proc/" +
                                std::to_string(getpid()) + "/exe";
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        long long ns = -1;
        if (child == nullptr || std::fscanf(child, "%lld", &ns) != 1) ns = -1;
        if (child != nullptr) pclose(child);
        if (ns <= 0) {
            state.SkipWithError("the child did not report");
            break;
        }
        state.SetIterationTime(static_cast<double>(ns) / 1e9 / kLoop);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
    state.SetLabel(state.range(0) ? "progressive ARGB, JSIMD_FORCENONE" : "baseline ARGB, JSIMD_FORCENONE");
}
BENCHMARK(BM_TurboScalar)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("progressive")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The engine's header parse of a frame; *data then stands at its first scan's data.
VYStatus ParseHeaders(JPEGDGlobals* g, const std::vector<unsigned char>& jpeg, Ptr* data) {
    SetDefaultTables(g);
    reset_DC_pred(g);
    *data = reinterpret_cast<Ptr>(const_cast<unsigned char*>(jpeg.data()));
    UInt16 w = 0, h = 0;
    return jpegpredecompress(g, &g->reader, 512, &w, &h, data, static_cast<SInt32>(jpeg.size()), nullptr,
                             kJPEGTablesFree, kJPEGFullParse);
}

// The engine alone: the headers, then the whole frame in one call.
void BM_Engine(benchmark::State& state) {
    const bool progressive = state.range(0) != 0, vector = state.range(1) != 0;
    const OSType format = state.range(2) ? FourCC("2vuy") : 32;
    const int bpp = state.range(2) ? 2 : 4;
    const std::vector<unsigned char>& jpeg = Frame(progressive);
    std::vector<UInt8> out(static_cast<size_t>(kW) * kH * bpp);
    auto* g = new JPEGDGlobals;
    JPEGDInitEngine(g, FourCC("jpeg"), vector ? 0x10 : 0);
    g->scale = 0x10000;
    for (auto _ : state) {
        Ptr data;
        VYStatus err = ParseHeaders(g, jpeg, &data);
        g->destinationEnd = out.data() + out.size();
        if (err == kErrNone)
            err = progressive
                      ? jpegdecompressProgressive(g, out.data(), kW * bpp, kW, kH, &data,
                                                  static_cast<SInt32>(jpeg.size()), nullptr, 512, nullptr,
                                                  format, false)
                      : jpegdecompress(g, out.data(), kW * bpp, kW, kH, &data,
                                       static_cast<SInt32>(jpeg.size()), nullptr, 512, nullptr, format);
        if (err != kErrNone) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    JPEGDDisposeEngine(g);
    delete g;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
    state.SetLabel(std::string(progressive ? "progressive " : "baseline ") + (vector ? "vector " : "plain ") +
                   (bpp == 2 ? "2vuy" : "ARGB"));
}
BENCHMARK(BM_Engine)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"progressive", "vector", "2vuy"})
    ->Unit(benchmark::kMillisecond);

// A progressive frame's scans alone: 0 the engine, 1 libjpeg.
void BM_ProgressiveScans(benchmark::State& state) {
    const std::vector<unsigned char>& jpeg = Frame(true);
    auto* g = new JPEGDGlobals;
    JPEGDInitEngine(g, FourCC("jpeg"), 0);
    g->scale = 0x10000;
    // One decompression object for every frame, as tjDecompress2 keeps one in its handle.
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            Ptr data;
            VYStatus err = ParseHeaders(g, jpeg, &data);
            if (err == kErrNone) err = JPEGReadProgressiveFrame(g, kW, kH, nullptr, 0);
            JPEGFreeProgressiveStores(g);
            if (err != kErrNone) {
                state.SkipWithError("reading the scans failed");
                break;
            }
        } else {
            jpeg_mem_src(&info, jpeg.data(), jpeg.size());
            jpeg_read_header(&info, TRUE);
            info.out_color_space = JCS_EXT_ARGB;
            info.do_fancy_upsampling = FALSE;
            jpeg_start_decompress(&info);
            jpeg_abort_decompress(&info);
        }
    }
    jpeg_destroy_decompress(&info);
    JPEGDDisposeEngine(g);
    delete g;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
    state.SetLabel(state.range(0) ? "libjpeg jpeg_start_decompress" : "engine");
}
BENCHMARK(BM_ProgressiveScans)->Arg(0)->Arg(1)->ArgName("libjpeg")->Unit(benchmark::kMillisecond);

// The component through the codec base, in the bands it asks for, as the image compression
// manager drives it.
void BM_Component(benchmark::State& state) {
    const bool progressive = state.range(0) != 0, vector = state.range(1) != 0;
    const std::vector<unsigned char>& jpeg = Frame(progressive);
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("no bundle");
        return;
    }
    VYSetGestalt(FourCC("ppcf"), vector ? 0x10 : 0);
    ComponentInstance ci = nullptr;
    OpenADefaultComponent(FourCC("imdc"), FourCC("jpeg"), &ci);
    std::vector<UInt8> pixels(static_cast<size_t>(kW) * kH * 4);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, kH, kW};
    VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()),
                       kW * 4);
    ImageDescriptionFields f{};
    f.cType = FourCC("jpeg");
    f.spatialQuality = 512;
    f.width = kW;
    f.height = kH;
    f.depth = 24;
    f.clutID = -1;
    f.frameCount = 1;
    Handle desc = nullptr;
    NewImageDescription(f, &desc);
    MatrixRecord identity{{{0x10000, 0, 0}, {0, 0x10000, 0}, {0, 0, 0x40000000}}};
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.dstPixMap = **GetGWorldPixMap(world);
    p.srcRect = p.dstRect = bounds;
    p.matrix = &identity;
    p.accuracy = 512;
    p.stopLine = kH;
    p.conditionFlags = kCodecConditionNewDestination;
    ImageCodecPreDecompress(ci, &p);
    const int band = caps.bandMin > 0 ? caps.bandMin : kH;
    for (auto _ : state) {
        p.data = reinterpret_cast<Ptr>(const_cast<unsigned char*>(jpeg.data()));
        for (int top = 0; top < kH; top += band) {
            p.startLine = top;
            p.stopLine = std::min(top + band, kH);
            p.bufferSize =
                static_cast<int32_t>(jpeg.size() - (reinterpret_cast<unsigned char*>(p.data) - jpeg.data()));
            p.conditionFlags = top == 0 ? kCodecConditionFirstBand : 0;
            if (ImageCodecBandDecompress(ci, &p) != kErrNone) {
                state.SkipWithError("decoding failed");
                break;
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    DisposeHandle(desc);
    DisposeGWorld(world);
    CloseComponent(ci);
    VYUndefineGestalt(FourCC("ppcf"));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
    state.SetLabel(std::string(progressive ? "progressive " : "baseline ") + (vector ? "vector " : "plain ") +
                   "ARGB, bands of " + std::to_string(band));
}
BENCHMARK(BM_Component)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"progressive", "vector"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
