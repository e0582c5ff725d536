// Whole-frame JPEG compression: a 1920x1080 ARGB picture (smooth gradients, edges and a little
// noise, made at start-up), 4:2:0, compressed by
//  - the JPEG compressor through FCompressImage at spatial quality 512, with the plain kernels
//    ('ppcf' without the vector bit when the instance opens) and with the vector ones;
//  - tjCompress2 (TJPF_ARGB, TJSAMP_420) at the libjpeg quality whose file size is nearest to ours,
//    with its SIMD, and for its scalar path the same in a child process started with
//    JSIMD_FORCENONE=1 (libjpeg-turbo reads the variable once per process), which times its own
//    loop in processor time and prints it.
// Items are pixels: items_per_second / 1e6 is MP/s; the counter "bytes" is the size of one frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

// clang-format off
#include <turbojpeg.h>
// clang-format on

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr const char* kChildVariable = "VISTREL_JPEG_ENCODE_BENCH_CHILD";

const std::vector<unsigned char>& Picture() {
    static const std::vector<unsigned char> p = [] {
        std::vector<unsigned char> v(static_cast<size_t>(kW) * kH * 4);
        std::mt19937 rng(52);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                unsigned char* px = &v[(static_cast<size_t>(y) * kW + x) * 4];
                const double fx = x / static_cast<double>(kW), fy = y / static_cast<double>(kH);
                const int noise = static_cast<int>(rng() % 9) - 4;
                const bool box = ((x / 240) + (y / 180)) % 3 == 0;
                px[0] = 0xFF;
                px[1] = static_cast<unsigned char>(
                    std::clamp(static_cast<int>(255 * fx) + noise + (box ? 60 : 0), 0, 255));
                px[2] = static_cast<unsigned char>(
                    std::clamp(static_cast<int>(128 + 100 * std::sin(fx * 12 + fy * 7)) + noise, 0, 255));
                px[3] = static_cast<unsigned char>(
                    std::clamp(static_cast<int>(255 * fy) - noise - (box ? 50 : 0), 0, 255));
            }
        return v;
    }();
    return p;
}

struct Ours {
    ComponentInstance ci = nullptr;
    GWorldPtr world = nullptr;
    std::vector<unsigned char> pixels = Picture();
    std::vector<unsigned char> out;
    Handle desc = NewHandle(0);
    int32_t max = 0;
    explicit Ours(bool vector) {
        SInt32 features = 0;
        Gestalt(FourCC("ppcf"), &features);
        VYSetGestalt(FourCC("ppcf"), vector ? (features | 0x10) : (features & ~0x10));
        OpenADefaultComponent(FourCC("imco"), FourCC("jpeg"), &ci);
        VYSetGestalt(FourCC("ppcf"), features);
        const Rect bounds{0, 0, kH, kW};
        VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                           reinterpret_cast<Ptr>(pixels.data()), 4 * kW);
        ImageCodecGetMaxCompressionSize(ci, GetGWorldPixMap(world), &bounds, 32, 512, &max);
        out.resize(static_cast<size_t>(max));
    }
    ~Ours() {
        DisposeHandle(desc);
        DisposeGWorld(world);
        CloseComponent(ci);
    }
    // The frame's size, or -1.
    long Compress() {
        if (FCompressImage(GetGWorldPixMap(world), nullptr, 32, 512, FourCC("jpeg"),
                           reinterpret_cast<CompressorComponent>(ci), nullptr, 0, max, nullptr, nullptr, desc,
                           reinterpret_cast<Ptr>(out.data())) != kErrNone)
            return -1;
        return static_cast<long>(LoadBE32(reinterpret_cast<const UInt8*>(*desc) + kIDDataSize));
    }
};

long TurboCompress(tjhandle h, int quality, std::vector<unsigned char>* out) {
    unsigned char* buffer = out->data();
    unsigned long size = out->size();
    if (tjCompress2(h, Picture().data(), kW, 0, kH, TJPF_ARGB, &buffer, &size, TJSAMP_420, quality,
                    TJFLAG_NOREALLOC) != 0)
        return -1;
    return static_cast<long>(size);
}

// The libjpeg quality whose file is nearest in size to ours.
int TurboQuality() {
    static const int q = [] {
        if (VistrelInitialize() != kErrNone) return 75;
        Ours ours(true);
        const long target = ours.Compress();
        tjhandle h = tjInitCompress();
        std::vector<unsigned char> out(tjBufSize(kW, kH, TJSAMP_420));
        int best = 75;
        long bestGap = -1;
        for (int quality = 40; quality <= 98; ++quality) {
            const long gap = std::labs(TurboCompress(h, quality, &out) - target);
            if (bestGap < 0 || gap < bestGap) best = quality, bestGap = gap;
        }
        tjDestroy(h);
        return best;
    }();
    return q;
}

// The child: VISTREL_JPEG_ENCODE_BENCH_CHILD=Q:N compresses the picture N times at quality Q and
// prints the processor nanoseconds they took, before the benchmarks start.
const bool kChild = [] {
    const char* spec = std::getenv(kChildVariable);
    if (spec == nullptr) return false;
    const int quality = std::atoi(spec);
    const char* colon = std::strchr(spec, ':');
    const long n = colon != nullptr ? std::atol(colon + 1) : 1;
    tjhandle h = tjInitCompress();
    std::vector<unsigned char> out(tjBufSize(kW, kH, TJSAMP_420));
    TurboCompress(h, quality, &out);  // warm
    // Processor time, as the benchmarks in this process report theirs.
    timespec start{}, end{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    for (long i = 0; i < n; ++i)
        TurboCompress(h, quality, &out);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    const long long ns = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
    tjDestroy(h);
    std::printf("%lld\n", ns);
    std::fflush(stdout);
    std::_Exit(0);
}();

void BM_Compressor(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("no bundle");
        return;
    }
    Ours ours(state.range(0) != 0);
    long bytes = 0;
    for (auto _ : state) {
        bytes = ours.Compress();
        if (bytes < 0) {
            state.SkipWithError("FCompressImage failed");
            break;
        }
        benchmark::DoNotOptimize(ours.out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel(state.range(0) ? "vector kernels, q 512" : "plain kernels, q 512");
}
BENCHMARK(BM_Compressor)->Arg(0)->Arg(1)->ArgName("vector")->Unit(benchmark::kMillisecond);

void BM_TurboSIMD(benchmark::State& state) {
    const int quality = TurboQuality();
    tjhandle h = tjInitCompress();
    std::vector<unsigned char> out(tjBufSize(kW, kH, TJSAMP_420));
    long bytes = 0;
    for (auto _ : state) {
        if ((bytes = TurboCompress(h, quality, &out)) < 0) state.SkipWithError("tjCompress2 failed");
        benchmark::DoNotOptimize(out.data());
    }
    tjDestroy(h);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel("TJSAMP_420, quality " + std::to_string(quality));
}
BENCHMARK(BM_TurboSIMD)->Unit(benchmark::kMillisecond);

// libjpeg-turbo without its SIMD: each iteration is a child process's loop of 10 frames.
void BM_TurboScalar(benchmark::State& state) {
    constexpr int kLoop = 10;
    const int quality = TurboQuality();
    const std::string command = std::string(kChildVariable) + "=" + std::to_string(quality) + ":" +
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
    state.SetLabel("TJSAMP_420, quality " + std::to_string(quality) + ", JSIMD_FORCENONE");
}
BENCHMARK(BM_TurboScalar)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
