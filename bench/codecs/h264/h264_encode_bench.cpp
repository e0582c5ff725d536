// The encoder through its interface on whole pictures: ffmpeg's testsrc2 with temporal noise
// cut into a mandelbrot section halfway (VISTREL_BENCH_SIZE 1280x720 unless set, 16
// pictures), converted to '2vuy' and pushed through JVTLibCompEncodeFrame at a fixed QP 27
// with the look-ahead's scene detection, on one thread and on eight (eight slices), beside
// x264 on the same pictures (--preset veryfast and medium, --bframes 0, QP 27). Counters:
// our frames a second (fps), the pre-analysis share of our time (prean_share: the
// precompressor alone on the same pictures over the whole encode), x264's frames a second,
// the IDR pictures we placed (idr, the cut included), and from the pool's figures the share
// of our time outside its batches (outside_share: the caller alone) and in them beyond
// their longest jobs (batch_tail_share).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/codecs/h264/rate_clip.h"
#include "bench/support/bench_support.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/encoder/analysis/precompressor.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/pipeline.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/params.h"

namespace {

using namespace h264;

constexpr int kPictures = 16;

struct Size {
    int width = 1280, height = 720;
};
Size BenchSize() {
    Size s;
    if (const char* v = std::getenv("VISTREL_BENCH_SIZE")) std::sscanf(v, "%dx%d", &s.width, &s.height);
    return s;
}

// Planar 4:2:0 pictures made by ffmpeg once: testsrc2 with noise, then mandelbrot.
const std::vector<uint8_t>& Source(const Size& s) {
    static std::vector<uint8_t> yuv;
    if (!yuv.empty()) return yuv;
    const std::string path = BenchScratchPath("h264enc", "source.yuv");
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    const std::string half = std::to_string(kPictures / 2);
    RunForOutput("ffmpeg -hide_banner -nostdin -v error -f lavfi -i testsrc2=size=" + size +
                 ":rate=25 -f lavfi -i mandelbrot=size=" + size +
                 ":rate=25 -filter_complex \"[0]noise=alls=6:allf=t,trim=end_frame=" + half + "[a];[1]trim=end_frame=" +
                 half + "[b];[a][b]concat=n=2\" -pix_fmt yuv420p -f rawvideo -y " + path);
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        yuv.resize(static_cast<size_t>(s.width) * s.height * 3 / 2 * kPictures);
        if (std::fread(yuv.data(), 1, yuv.size(), f) != yuv.size()) yuv.clear();
        std::fclose(f);
    }
    std::remove(path.c_str());
    return yuv;
}

// The pictures as '2vuy'.
std::vector<std::vector<uint8_t>> As2vuy(const Size& s, const std::vector<uint8_t>& yuv) {
    std::vector<std::vector<uint8_t>> out;
    for (int n = 0; n < kPictures; ++n) out.push_back(h264_bench::Picture2vuy({s.width, s.height}, yuv, n));
    return out;
}

JVTLibCompParams Params(const Size& s, int threads) {
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = static_cast<int16_t>(s.width);
    p.height = static_cast<int16_t>(s.height);
    p.codedHeight = static_cast<uint16_t>(s.height);
    p.frameRate = 25.0f;
    p.bitRate = 0;
    p.numBPictures = p.numBFrames = 0;
    p.numHierarchyLevels = 0;
    p.fieldCoding = 0;
    p.threadCount = static_cast<int8_t>(threads);
    p.sliceCount = static_cast<uint32_t>(threads);
    p.lookAheadFrames = 4;
    p.motionSceneDetection = 1;
    p.sceneCutIdrInsertion = 1;
    p.idrFramePeriod = 1000;
    p.iFramePeriod = 1000;
    p.pictureQp[1] = p.pictureQp[2] = p.pictureQp[3] = 27;
    return p;
}

void BM_Encode(benchmark::State& state) {
    const Size s = BenchSize();
    const int threads = static_cast<int>(state.range(0));
    const std::vector<uint8_t>& yuv = Source(s);
    if (yuv.empty()) {
        state.SkipWithError("ffmpeg could not make the source");
        return;
    }
    const std::vector<std::vector<uint8_t>> pictures = As2vuy(s, yuv);
    double encodeSeconds = 0, preSeconds = 0, batchSeconds = 0, longestSeconds = 0;
    int idr = 0;
    for (auto _ : state) {
        JVTLibCompParams p = Params(s, threads);
        JVTLibCompGlobalsStruct* h = nullptr;
        const auto start = std::chrono::steady_clock::now();
        if (JVTLibCompNew(kPictures, &p, &h) != 0) {
            state.SkipWithError("JVTLibCompNew failed");
            JVTLibCompDispose(h);
            return;
        }
        std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h));
        uint32_t pending = 1;
        idr = 0;
        for (int i = 0; (i < kPictures || pending) && i < kPictures + 16; ++i) {
            JVTLibCompPixelData d = h264_bench::PixelData2vuy(
                {s.width, s.height}, const_cast<uint8_t*>(pictures[static_cast<size_t>(std::min(i, kPictures - 1))].data()), i);
            uint32_t size = static_cast<uint32_t>(buffer.size()), idrFlag = 0;
            JVTLibCompEncodeFrame(h, nullptr, i < kPictures ? &d : nullptr, 0, &size, buffer.data(), nullptr, nullptr,
                                  nullptr, &pending, &idrFlag, 0);
            idr += size > 0 && idrFlag ? 1 : 0;
        }
        const ThreadedBatch* pool = h->compressor != nullptr ? h->compressor->pool : nullptr;
        if (pool != nullptr) {
            batchSeconds += 1e-9 * static_cast<double>(pool->batchNanoseconds);
            longestSeconds += 1e-9 * static_cast<double>(pool->longestJobNanoseconds);
        }
        JVTLibCompDispose(h);
        encodeSeconds += SecondsSince(start);

        // The precompressor alone over the same pictures, with the encoder's pool.
        JVTLibCompParams q = Params(s, threads);
        InstanceCompStruct* c = nullptr;
        if (CompNew(&q, &c, threads) != 0) break;
        std::vector<Frame*> frames;
        for (int i = 0; i < kPictures; ++i) {
            Frame* f = CompGetFreeFrame(c);
            FramePixels_ConvertFrom_2vuy(&f->pixels, pictures[static_cast<size_t>(i)].data(), 2 * s.width, s.height,
                                         s.width);
            f->frameNumber = static_cast<uint32_t>(i);
            f->frameRate = 25.0f;
            f->hold = 1;
            frames.push_back(f);
        }
        Precompressor* pre = nullptr;
        const auto preStart = std::chrono::steady_clock::now();
        if (PrecompNew(static_cast<uint32_t>(threads), &q, &pre, c->pool, &frames[0]->pixels) == 0) {
            Frame* out[4];
            uint32_t n = 0;
            for (int i = 0; i < kPictures; ++i) pre->PrecompressFrame(nullptr, &q, frames[static_cast<size_t>(i)], out, 1, &n);
            for (int i = 0; i < 16 && pre->HeldCount() > 0; ++i) pre->PrecompressFrame(nullptr, &q, nullptr, out, 1, &n);
            preSeconds += SecondsSince(preStart);
            PrecompDispose(pre);
        }
        CompDispose(c);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["fps"] = kPictures * runs / encodeSeconds;
    state.counters["prean_share"] = preSeconds / encodeSeconds;
    state.counters["idr"] = idr;
    state.counters["outside_share"] = (encodeSeconds - batchSeconds) / encodeSeconds;
    state.counters["batch_tail_share"] = (batchSeconds - longestSeconds) / encodeSeconds;

    // x264 on the same pictures.
    const std::string in = BenchScratchPath("h264enc", "x264.yuv"), coded = BenchScratchPath("h264enc", "x264.264");
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(yuv.data(), 1, yuv.size(), f);
        std::fclose(f);
        const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
        const char* presets[2] = {"veryfast", "medium"};
        for (int k = 0; k < 2; ++k) {
            const auto start = std::chrono::steady_clock::now();
            RunForOutput("x264 --quiet --preset " + std::string(presets[k]) + " --bframes 0 --qp 27 --threads " +
                         std::to_string(threads) + " --input-res " + size + " --fps 25 -o " + coded + " " + in +
                         " 2>/dev/null");
            state.counters[std::string("x264_") + presets[k] + "_fps"] = kPictures / SecondsSince(start);
        }
    }
    std::remove(in.c_str());
    std::remove(coded.c_str());
}
BENCHMARK(BM_Encode)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
