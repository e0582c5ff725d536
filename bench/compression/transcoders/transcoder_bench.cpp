// The image transcoders on 1080p frames, in turns with their anchors: a 4:2:2 Motion-JPEG A frame
// (ffmpeg's encoder, its mjpegadump filter) to B and back beside a memcpy of the samples and beside
// libjpeg-turbo decoding and re-encoding it; a 24-bit 'raw ' frame to 'WRAW' through the component
// beside a memcpy of the frame.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "compression/transcoders/mjpeg_format.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagetranscoder_glue.h"
#include "host/memory/memory.h"

namespace {

using Clock = std::chrono::steady_clock;

// Has ffmpeg write one frame to a temporary file and returns its bytes. When no file was written
// the result is empty, which the benchmark reports as a missing frame.
std::vector<uint8_t> MotionJPEGFrame() {
    const std::string path = "/tmp/vistrel_transcoder_bench.mjpa";
    RunForOutput("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=1 -frames:v 1 -c:v mjpeg "
                 "-pix_fmt yuvj422p -q:v 3 -bsf:v mjpegadump -f rawvideo -y " + path);
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    std::remove(path.c_str());
    return bytes;
}

// Mean seconds per call over n calls. Repeating makes short work long enough for the clock, and n
// has to be above zero because it is the divisor.
template <class F>
double SecondsPer(int n, F&& f) {
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) f();
    return std::chrono::duration<double>(Clock::now() - start).count() / n;
}

void BM_MotionJPEGAToBAndBack(benchmark::State& state) {
    const std::vector<uint8_t> a = MotionJPEGFrame();
    if (a.empty()) {
        state.SkipWithError("ffmpeg made no frame");
        return;
    }
    // `b` has the size of the A frame, and that size is also the limit given to ConvertAToB. So
    // bSize cannot exceed a.size(), which makes `back` large enough for the return trip and twice
    // a.size() enough for both copies in memcpySide.
    std::vector<uint8_t> b(a.size()), back(mjpeg_transcode::MaxAFromB(a.size())), copy(a.size() * 2);
    size_t bSize = 0, backSize = 0;
    auto ours = [&] {
        mjpeg_transcode::ConvertAToB(a.data(), a.size(), b.data(), b.size(), &bSize);
        mjpeg_transcode::ConvertBToA(b.data(), bSize, false, back.data(), back.size(), &backSize);
        benchmark::DoNotOptimize(back.data());
    };
    // This untimed run shows whether the frame converts at all, and it fills `b` and bSize, which
    // memcpySide reads.
    ours();
    if (!bSize || !backSize) {
        state.SkipWithError("the frame does not convert");
        return;
    }
    // Copies as many bytes as one round trip produces in its two directions: the A frame, then the
    // B frame placed behind it.
    auto memcpySide = [&] {
        std::memcpy(copy.data(), a.data(), a.size());
        std::memcpy(copy.data() + a.size(), b.data(), bSize);
        benchmark::DoNotOptimize(copy.data());
    };
    tjhandle dec = tjInitDecompress(), enc = tjInitCompress();
    std::vector<uint8_t> pixels(1920 * 1080 * 3);
    // Starting from a null pointer lets TurboJPEG allocate the output buffer; later calls reuse or
    // enlarge it, and the single tjFree at the end releases it.
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    auto turbo = [&] {
        // The 0 after the width is the pitch and means tightly packed rows, here 1920 * 3 = 5760
        // bytes, which matches the size of `pixels`.
        tjDecompress2(dec, a.data(), a.size(), pixels.data(), 1920, 0, 1080, TJPF_RGB, 0);
        tjCompress2(enc, pixels.data(), 1920, 0, 1080, TJPF_RGB, &jpeg, &jpegSize, TJSAMP_422, 85, 0);
    };
    const int rounds = BenchRounds(9);
    for (auto _ : state) {
        const PairedTimes vsMemcpy = TimePairs(rounds, [&] { return SecondsPer(200, ours); },
                                               [&] { return SecondsPer(200, memcpySide); });
        // Each side is averaged per call, so the counts may differ: 200 conversions are set
        // against only 5 decode and encode passes, which are much slower.
        const PairedTimes vsTurbo = TimePairs(rounds, [&] { return SecondsPer(200, ours); },
                                              [&] { return SecondsPer(5, turbo); });
        ReportPairs(state, vsTurbo, "turbojpeg", 1920.0 * 1080);
        // The ratio is memcpy's time over ours, so 0.5 would mean that the round trip takes twice
        // as long as the copies.
        state.counters["vs_memcpy"] = vsMemcpy.ratioMedian;
        state.counters["memcpy_ms"] = vsMemcpy.bMedian * 1e3;
    }
    tjFree(jpeg);
    tjDestroy(dec);
    tjDestroy(enc);
}
BENCHMARK(BM_MotionJPEGAToBAndBack)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RawToWRAW(benchmark::State& state) {
    const int16_t width = 1920, height = 1080;
    const size_t size = size_t{1920} * 3 * 1080;
    std::vector<uint8_t> src(size), out(size);
    // Fills the frame with a repeating pattern: 0, 7, 14 and so on, wrapping at 256, so the source
    // is not one constant value.
    for (size_t i = 0; i < size; ++i) src[i] = static_cast<uint8_t>(i * 7);
    VistrelInitialize();
    ComponentInstance ci = nullptr;
    ComponentDescription looking{kImageTranscoderComponentType, FourCC("raw "), FourCC("WRAW"), 0, 0};
    OpenAComponent(FindNextComponent(nullptr, &looking), &ci);
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = width;
    f.height = height;
    f.depth = 24;
    // Resolutions are 16.16 fixed point, so 72 << 16 stands for 72.0 pixels per inch.
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    // -1 says that the image has no colour table, as suits 24-bit pixels.
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr, dst = nullptr;
    NewImageDescription(f, &desc);
    if (!ci || ImageTranscoderBeginSequence(ci, desc, &dst, nullptr, 0) != kErrNone) {
        state.SkipWithError("no 'raw ' transcoder");
        return;
    }
    // The transcoder hands out a result on each call, and it is released through the same instance
    // within the timed work. The memcpy side writes into a buffer made beforehand, so it carries
    // no such cost.
    auto ours = [&] {
        void* data = nullptr;
        int32_t n = 0;
        ImageTranscoderConvert(ci, src.data(), static_cast<int32_t>(size), &data, &n);
        benchmark::DoNotOptimize(data);
        ImageTranscoderDisposeData(ci, data);
    };
    auto memcpySide = [&] {
        std::memcpy(out.data(), src.data(), size);
        benchmark::DoNotOptimize(out.data());
    };
    const int rounds = BenchRounds(9);
    for (auto _ : state) {
        const PairedTimes t = TimePairs(rounds, [&] { return SecondsPer(50, ours); },
                                        [&] { return SecondsPer(50, memcpySide); });
        ReportPairs(state, t, "memcpy", static_cast<double>(width) * height);
    }
    ImageTranscoderEndSequence(ci);
    CloseComponent(ci);
    DisposeHandle(desc);
    DisposeHandle(dst);
}
BENCHMARK(BM_RawToWRAW)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
