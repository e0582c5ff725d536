// The single-pass rate controllers through the encoder interface beside x264's single pass,
// in the same run: ffmpeg's testsrc2 with temporal noise (VISTREL_BENCH_SIZE 352x288 unless
// set, 100 pictures at 25 a second, one I picture), four target rates, no B pictures on either
// side. Ours: the single-pass controller (Arg 2) or version 2 (Arg 32), one thread, one slice,
// the look-ahead's scene measure on; x264: --bitrate R --threads 1 --preset medium --tune psnr
// --bframes 0 --ref 2 --no-mbtree --weightp 0 --trellis 0 --aq-mode 0. Counters per rate
// (kbit/s): the stream's rate error against the target (err_R, percent, its bytes over the
// clip's duration) and PSNR-Y (psnr_R); x264's (x264_err_R, x264_psnr_R); frames a second of
// both (fps, x264_fps); and the Bjontegaard rate difference of PSNR-Y against x264 over the
// four rates (bd_rate_psnr, a fraction).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/codecs/h264/bd_rate.h"
#include "bench/codecs/h264/rate_clip.h"
#include "bench/support/bench_support.h"
#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"

namespace {

using namespace h264;

constexpr int kPictures = 100;
constexpr double kSeconds = kPictures / 25.0;
constexpr int kRates[] = {200, 400, 800, 1600};  // kbit/s

using Size = h264_bench::ClipSize;
Size BenchSize() { return h264_bench::ClipSizeFromEnv({352, 288}); }

const std::vector<uint8_t>& Source(const Size& s) {
    static const std::vector<uint8_t> yuv = h264_bench::NoisyTestsrc2(s, kPictures, "h264sp");
    return yuv;
}

using h264_bench::Picture2vuy;

double PsnrY(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& source, const Size& s) {
    return h264_bench::MeanPsnrY(decoded, source, s, kPictures);
}

std::vector<uint8_t> Decode(const std::string& coded) { return h264_bench::DecodeAnnexB(coded, "h264sp"); }

struct Outcome {
    bool ok = false;
    double bits = 0, psnr = 0, seconds = 0;
};

Outcome Ours(const Size& s, const std::vector<uint8_t>& yuv, int kbits, uint8_t mode) {
    Outcome r;
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = static_cast<int16_t>(s.width);
    p.height = static_cast<int16_t>(s.height);
    p.codedHeight = static_cast<uint16_t>(s.height);
    p.frameRate = 25.0f;
    p.numBPictures = p.numBFrames = 0;
    p.numHierarchyLevels = 0;
    p.threadCount = 1;
    p.sliceCount = 1;
    p.idrFramePeriod = 1000;
    p.iFramePeriod = 1000;
    p.rcGopLength = kPictures;
    p.motionSceneDetection = 1;
    if (p.lookAheadFrames == 0) p.lookAheadFrames = 1;
    p.sceneCutIdrInsertion = 0;
    p.rateControlMode = mode;
    p.bitRate = static_cast<uint32_t>(kbits * 1000);
    p.intraBudgetFrames = 3;
    p.intraQpRatio = 1.5f;
    JVTLibCompGlobalsStruct* h = nullptr;
    if (JVTLibCompNew(kPictures, &p, &h) != 0) {
        JVTLibCompDispose(h);
        return r;
    }
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h)), stream(8192);
    uint32_t a = 4096, b = 4096;
    JVTLibCompEncodeSPS(h, 0, &a, stream.data());
    JVTLibCompEncodePPS(h, 0, &b, stream.data() + a);
    stream.resize(a + b);
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < kPictures; ++i) pictures.push_back(Picture2vuy(s, yuv, i));
    const auto start = std::chrono::steady_clock::now();
    uint32_t pending = 1;
    for (int i = 0; (i < kPictures || pending) && i < kPictures + 32; ++i) {
        JVTLibCompPixelData d{};
        if (i < kPictures) {
            d.baseAddress = pictures[static_cast<size_t>(i)].data();
            d.rowBytes = 2 * s.width;
            d.pixelFormat = kPixelFormat2vuy;
            d.width = s.width;
            d.height = s.height;
            d.duration = 1;
            d.timeScale = 25;
            d.displayIndex = static_cast<uint32_t>(i);
        }
        JVTLibCompDataRateParams control{};
        control.frameNumber = static_cast<uint32_t>(i);
        uint32_t size = static_cast<uint32_t>(buffer.size()), metaSize = 0;
        FrameMetaData meta{};
        if (JVTLibCompEncodeFrame(h, &control, i < kPictures ? &d : nullptr, 0, &size, buffer.data(), &metaSize, &meta,
                                  nullptr, &pending, nullptr, 0) != 0)
            break;
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + size);
    }
    r.seconds = SecondsSince(start);
    JVTLibCompDispose(h);
    r.bits = 8.0 * static_cast<double>(stream.size());
    const std::string coded = BenchScratchPath("h264sp", "ours.264");
    if (FILE* f = std::fopen(coded.c_str(), "wb")) {
        std::fwrite(stream.data(), 1, stream.size(), f);
        std::fclose(f);
    }
    r.psnr = PsnrY(Decode(coded), yuv, s);
    std::remove(coded.c_str());
    r.ok = r.psnr > 0;
    return r;
}

Outcome X264(const Size& s, const std::vector<uint8_t>& yuv, int kbits) {
    Outcome r;
    const std::string in = BenchScratchPath("h264sp", "x264.yuv"), coded = BenchScratchPath("h264sp", "x264.264");
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(yuv.data(), 1, yuv.size(), f);
        std::fclose(f);
    }
    const auto start = std::chrono::steady_clock::now();
    RunForOutput("x264 --quiet --threads 1 --preset medium --tune psnr --bframes 0 --ref 2 --no-mbtree --weightp 0 "
                 "--trellis 0 --aq-mode 0 --bitrate " +
                 std::to_string(kbits) + " --input-res " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                 " --fps 25 -o " + coded + " " + in + " 2>/dev/null");
    r.seconds = SecondsSince(start);
    if (FILE* g = std::fopen(coded.c_str(), "rb")) {
        std::fseek(g, 0, SEEK_END);
        r.bits = 8.0 * static_cast<double>(std::ftell(g));
        std::fclose(g);
    }
    r.psnr = PsnrY(Decode(coded), yuv, s);
    r.ok = r.psnr > 0;
    for (const std::string& path : {in, coded}) std::remove(path.c_str());
    return r;
}

void BM_SinglePassAgainstX264(benchmark::State& state) {
    const Size s = BenchSize();
    const std::vector<uint8_t>& yuv = Source(s);
    if (yuv.empty()) {
        state.SkipWithError("ffmpeg could not make the source");
        return;
    }
    const uint8_t mode = static_cast<uint8_t>(state.range(0));
    const bool haveX264 = !RunForOutput("command -v x264").empty();
    std::vector<h264_bench::RatePoint> ours, theirs;
    double ourSeconds = 0, theirSeconds = 0;
    for (auto _ : state) {
        ours.clear();
        theirs.clear();
        for (int kbits : kRates) {
            const std::string k = std::to_string(kbits);
            const double target = kbits * 1000.0 * kSeconds;
            const Outcome a = Ours(s, yuv, kbits, mode);
            if (!a.ok) {
                state.SkipWithError("our encode failed");
                return;
            }
            ours.push_back({a.bits, a.psnr});
            ourSeconds += a.seconds;
            state.counters["err_" + k] = 100.0 * (a.bits - target) / target;
            state.counters["psnr_" + k] = a.psnr;
            if (!haveX264) continue;
            const Outcome b = X264(s, yuv, kbits);
            if (!b.ok) continue;
            theirs.push_back({b.bits, b.psnr});
            theirSeconds += b.seconds;
            state.counters["x264_err_" + k] = 100.0 * (b.bits - target) / target;
            state.counters["x264_psnr_" + k] = b.psnr;
        }
    }
    const double runs = static_cast<double>(std::size(kRates));
    if (ourSeconds > 0) state.counters["fps"] = runs * kPictures / ourSeconds;
    if (theirSeconds > 0) state.counters["x264_fps"] = runs * kPictures / theirSeconds;
    if (theirs.size() == ours.size()) state.counters["bd_rate_psnr"] = h264_bench::BdRate(theirs, ours);
}
BENCHMARK(BM_SinglePassAgainstX264)->Arg(2)->Arg(32)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

