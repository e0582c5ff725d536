// Cost of copying a 640 x 480 picture between worlds: plain copies, format conversions, blending,
// scaling and drawing through a rotation.
#include <benchmark/benchmark.h>

#include "host/graphics/graphics.h"

namespace {

// Times CopyBits and StdPix between two offscreen worlds that a Pair creates before the loop and
// disposes of afterwards. BM_CopyBits takes its formats, mode and shrink factor from the
// registrations; StdPix gets no destination argument, so its world must be made current first.
// Rectangles run top, left, bottom, right.
constexpr Rect kFrame{0, 0, 480, 640};

struct Pair {
    GWorldPtr src = nullptr, dst = nullptr;
    Pair(OSType from, OSType to) {
        VYNewGWorld(&src, from, &kFrame, nullptr, nullptr, 0);
        VYNewGWorld(&dst, to, &kFrame, nullptr, nullptr, 0);
    }
    ~Pair() {
        DisposeGWorld(src);
        DisposeGWorld(dst);
    }
};

void BM_CopyBits(benchmark::State& state, OSType from, OSType to, int16_t mode, int scaleDown) {
    Pair p(from, to);
    // The source stays 640 x 480, so a scaleDown of 2 makes CopyBits shrink it to 320 x 240.
    Rect dst{0, 0, static_cast<int16_t>(480 / scaleDown), static_cast<int16_t>(640 / scaleDown)};
    for (auto _ : state) {
        CopyBits(GetGWorldPixMap(p.src), GetGWorldPixMap(p.dst), &kFrame, &dst, mode, nullptr);
    }
    // Counts destination pixels: 307,200 at full size, 76,800 at half.
    state.SetItemsProcessed(state.iterations() * (640 / scaleDown) * (480 / scaleDown));
}

BENCHMARK_CAPTURE(BM_CopyBits, copy_32_32, k32ARGBPixelFormat, k32ARGBPixelFormat, kSrcCopyMode, 1);
BENCHMARK_CAPTURE(BM_CopyBits, copy_32_16_dither, k32ARGBPixelFormat, k16BE555PixelFormat, kDitherCopyMode,
                  1);
BENCHMARK_CAPTURE(BM_CopyBits, copy_16_32, k16BE555PixelFormat, k32ARGBPixelFormat, kSrcCopyMode, 1);
BENCHMARK_CAPTURE(BM_CopyBits, copy_32_8, k32ARGBPixelFormat, k8IndexedPixelFormat, kSrcCopyMode, 1);
BENCHMARK_CAPTURE(BM_CopyBits, blend_32_32, k32ARGBPixelFormat, k32ARGBPixelFormat, kBlendMode, 1);
BENCHMARK_CAPTURE(BM_CopyBits, half_32_32, k32ARGBPixelFormat, k32ARGBPixelFormat, kSrcCopyMode, 2);

void BM_StdPixRotated(benchmark::State& state) {
    Pair p(k32ARGBPixelFormat, k32ARGBPixelFormat);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    // Angle and centre are 16.16 fixed point: 30 degrees about (320, 240), the middle of the
    // picture.
    RotateMatrix(&m, 30 << 16, 320 << 16, 240 << 16);
    CGrafPtr saved;
    GDHandle device;
    GetGWorld(&saved, &device);
    SetGWorld(p.dst, nullptr);
    for (auto _ : state)
        StdPix(GetGWorldPixMap(p.src), &kFrame, &m, kSrcCopyMode, nullptr, nullptr, nullptr, 0);
    // Restored before p is destroyed, so the current port is not left on a disposed world.
    SetGWorld(saved, device);
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_StdPixRotated);

}  // namespace
