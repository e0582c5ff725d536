// The H.264 library's frame costs:
// - a 1080p picture from 4:2:0 planes to '2vuy' by each kernel (plain, gamma, 709-to-601,
//   both, and the four dithering twins) in each variant (plain, sse2, avx2), beside libyuv's
//   I420ToUYVY on the same planes (the same chroma-row doubling), in one run;
// - one round trip through the worker pool: a batch of empty jobs, one per thread, handed
//   to ThreadedBatchProcess and waited for (microseconds per batch), at 1, 2, 4 and 8
//   threads and at the machine's processor count.
#include <benchmark/benchmark.h>
#include <libyuv/convert_from.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/dsp/yuv_to_2vuy.h"

namespace {

using namespace h264;

// A 1080p picture in the frame store's layout (stride width + 64, chroma interleaved) and
// the same samples as three planes for libyuv.
struct Picture1080 {
    static constexpr int kWidth = 1920, kHeight = 1080, kStride = kWidth + 64;
    std::vector<uint8_t> luma = std::vector<uint8_t>(kStride * kHeight);
    std::vector<uint8_t> chroma = std::vector<uint8_t>(kStride * kHeight / 2);
    std::vector<uint8_t> u = std::vector<uint8_t>(kWidth / 2 * kHeight / 2);
    std::vector<uint8_t> v = std::vector<uint8_t>(kWidth / 2 * kHeight / 2);
    std::vector<uint8_t> gamma = std::vector<uint8_t>(256);
    std::vector<uint8_t> out = std::vector<uint8_t>(2 * kWidth * kHeight);
    Picture1080() {
        std::mt19937 rng(1);
        for (auto& b : luma)
            b = static_cast<uint8_t>(rng());
        for (int r = 0; r < kHeight / 2; ++r)
            for (int x = 0; x < kWidth / 2; ++x) {
                u[r * kWidth / 2 + x] = chroma[r * kStride + 2 * x] = static_cast<uint8_t>(rng());
                v[r * kWidth / 2 + x] = chroma[r * kStride + 2 * x + 1] = static_cast<uint8_t>(rng());
            }
        for (int i = 0; i < 256; ++i)
            gamma[i] = static_cast<uint8_t>(255 - i);
    }
};

Picture1080& Picture() {
    static Picture1080 picture;
    return picture;
}

void BM_2vuy(benchmark::State& state, const KernelVariant<Yuv420To2vuyKernels>* variant,
             Yuv420To2vuyKernel Yuv420To2vuyKernels::*kernel) {
    if ((variant->needs & CPUFeaturesDetected()) != variant->needs) {
        state.SkipWithError("not on this processor");
        return;
    }
    Picture1080& p = Picture();
    for (auto _ : state) {
        (variant->table.*kernel)(p.luma.data(), p.chroma.data(), p.kWidth, 0, p.kHeight, p.kStride, p.kStride,
                                 p.out.data(), 2 * p.kWidth, p.gamma.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_2vuy_libyuv_I420ToUYVY(benchmark::State& state) {
    Picture1080& p = Picture();
    for (auto _ : state) {
        libyuv::I420ToUYVY(p.luma.data(), p.kStride, p.u.data(), p.kWidth / 2, p.v.data(), p.kWidth / 2,
                           p.out.data(), 2 * p.kWidth, p.kWidth, p.kHeight);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_2vuy_libyuv_I420ToUYVY)->Unit(benchmark::kMicrosecond);

const int kRegistered2vuy = [] {
    const std::pair<const char*, Yuv420To2vuyKernel Yuv420To2vuyKernels::*> kernels[] = {
        {"plain", &Yuv420To2vuyKernels::plain},
        {"gamma", &Yuv420To2vuyKernels::gamma},
        {"709to601", &Yuv420To2vuyKernels::from709},
        {"709to601_gamma", &Yuv420To2vuyKernels::from709Gamma},
        {"dither", &Yuv420To2vuyKernels::dither},
        {"dither_gamma", &Yuv420To2vuyKernels::ditherGamma},
        {"dither_709to601", &Yuv420To2vuyKernels::dither709},
        {"dither_709to601_gamma", &Yuv420To2vuyKernels::dither709Gamma},
    };
    for (const auto& [name, kernel] : kernels)
        for (const KernelVariant<Yuv420To2vuyKernels>& variant : Yuv420To2vuyFamily().variants())
            benchmark::RegisterBenchmark((std::string("BM_2vuy_1080p/") + name + "/" + variant.name).c_str(),
                                         BM_2vuy, &variant, kernel)
                ->Unit(benchmark::kMicrosecond);
    return 0;
}();

void EmptyJob(void*) {}

void BM_ThreadedBatchRoundTrip(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    ThreadedBatch* pool = ThreadedBatchNew(threads);
    if (pool == nullptr) {
        state.SkipWithError("no pool");
        return;
    }
    std::vector<ThreadedBatchJob> jobs(static_cast<size_t>(threads), ThreadedBatchJob{EmptyJob, nullptr});
    for (auto _ : state)
        ThreadedBatchProcess(pool, jobs.data(), threads);
    state.counters["threads"] = ThreadedBatchGetNumThreads(pool);
    ThreadedBatchDispose(pool);
}

void PoolSizes(benchmark::internal::Benchmark* b) {
    for (int n : {1, 2, 4, 8})
        b->Arg(n);
    const int machine = static_cast<int>(std::thread::hardware_concurrency());
    if (machine > 0 && machine != 1 && machine != 2 && machine != 4 && machine != 8) b->Arg(machine);
}

BENCHMARK(BM_ThreadedBatchRoundTrip)->Apply(PoolSizes)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A picture's pass through the pool: taken, put in the buffer, released, and reset by the
// next scan. Four 1080p decoder frames; two stay in the buffer.
void BM_GetFramePlusMarkAsFree(benchmark::State& state) {
    h264::DescriptorAllocator* allocator = h264::DescriptorAllocator::New();
    h264::FreeFrameList list;
    if (list.New(4, 1920, 1080, 1, 2, 1, allocator) != 0) {
        state.SkipWithError("frames not made");
        return;
    }
    h264::Frame* buffered[2] = {nullptr, nullptr};
    unsigned next = 0;
    for (auto _ : state) {
        h264::Frame* f = list.GetFrame(1);
        benchmark::DoNotOptimize(f);
        f->inBuffer = 1;
        if (buffered[next] != nullptr) buffered[next]->inBuffer = 0;
        buffered[next] = f;
        next ^= 1;
    }
    list.Dispose();
    allocator->Dispose();
}
BENCHMARK(BM_GetFramePlusMarkAsFree)->Unit(benchmark::kNanosecond);

}  // namespace
