// The compressor on whole pictures beside x264 on the same 4:2:0 pictures in the same run:
// ffmpeg's testsrc2 with temporal noise (VISTREL_BENCH_SIZE 1280x720 unless set, 12
// pictures), an I picture then P pictures (x264 with --bframes 0), or with the IBP pattern a
// non-reference B picture between each two references and a P picture last (x264 with
// --bframes 1 --b-adapt 0; ours code B pictures two QPs above the others, as x264's
// default ratio does), at fixed QPs 22, 27, 32 and 37, one thread. Counters: our
// frames a second (fps), x264's (x264_fps), each side's PSNR-Y and kilobits per picture
// at each QP, the same by processor time (cpu_fps, ours on its thread, and x264_cpu_fps, the
// x264 process's user and system time: steadier than the clock on a loaded machine), and
// the Bjontegaard rate difference of PSNR-Y against x264 (bd_rate_psnr,
// a fraction: +0.10 means 10 % more bits for the same PSNR). The fast run compares our
// fast intra decision with x264's veryfast preset, and so does the run of the fast settings
// (the option parser's scenario block E: five RD candidates, three uneven slices, no B_8x8,
// the faster intra decision and its skip heuristic, motion method 2, sub-8x8 strategy 4,
// early skip 2, on one thread); the slices run gives the speed-up of 8 slices on 8 threads
// over 1 thread, and from the pool's figures what bounds it: the speed-up the slices' split
// allows (bound_speedup: the one-thread run with each batch taking its longest job's time),
// the time the same jobs take on 8 threads against 1 (job_time_8_vs_1), and the share of the
// 8-thread time outside the batches (outside_share_8) and inside them beyond their longest
// jobs (batch_tail_share_8).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "bench/codecs/h264/bd_rate.h"
#include "bench/support/bench_support.h"
#include "codecs/h264/decode/compressed_data.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/pipeline.h"
#include "codecs/h264/encoder/params.h"

namespace {

using namespace h264;

constexpr int kPictures = 12;
// The four fixed QPs (VISTREL_BENCH_QPS "a,b,c,d" to measure others, the high ones of the
// rate controllers for instance).
const int* Qps() {
    static int qps[4] = {22, 27, 32, 37};
    static const bool read = [] {
        if (const char* v = std::getenv("VISTREL_BENCH_QPS"))
            std::sscanf(v, "%d,%d,%d,%d", &qps[0], &qps[1], &qps[2], &qps[3]);
        return true;
    }();
    (void)read;
    return qps;
}
// The B pictures' QP above the others' in the IBP run (VISTREL_BENCH_B_OFFSET, 2 unless set).
int BOffset() {
    const char* v = std::getenv("VISTREL_BENCH_B_OFFSET");
    return v != nullptr ? std::atoi(v) : 2;
}

struct Size {
    int width = 1280, height = 720;
};
Size BenchSize() {
    Size s;
    if (const char* v = std::getenv("VISTREL_BENCH_SIZE")) std::sscanf(v, "%dx%d", &s.width, &s.height);
    return s;
}

// The pictures, planar 4:2:0, made by ffmpeg once.
const std::vector<uint8_t>& Source(const Size& s) {
    static std::vector<uint8_t> yuv;
    if (!yuv.empty()) return yuv;
    const std::string path = BenchScratchPath("h264c", "source.yuv");
    RunForOutput("ffmpeg -hide_banner -nostdin -v error -f lavfi -i testsrc2=size=" + std::to_string(s.width) + "x" +
                 std::to_string(s.height) + ":rate=25 -vf noise=alls=6:allf=t -frames:v " + std::to_string(kPictures) +
                 " -pix_fmt yuv420p -f rawvideo -y " + path);
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        yuv.resize(static_cast<size_t>(s.width) * s.height * 3 / 2 * kPictures);
        if (std::fread(yuv.data(), 1, yuv.size(), f) != yuv.size()) yuv.clear();
        std::fclose(f);
    }
    std::remove(path.c_str());
    return yuv;
}

double PsnrY(const uint8_t* a, const uint8_t* b, size_t n) {
    double sse = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sse += d * d;
    }
    return sse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sse);
}

struct Result {
    bool ok = false;
    double seconds = 0, bits = 0, psnr = 0;  // psnr: the mean over the pictures
    double cpuSeconds = 0;                   // the calling thread's, or x264's
    // The pool's figures over the run, in seconds: its batches, their jobs, their longest jobs.
    double batchSeconds = 0, jobSeconds = 0, longestSeconds = 0;
};

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The user and system time of the children waited for so far.
double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// One source picture into the compressor's picture, which is made at the macroblock-aligned
// size (1080 lines code as 1088): the source's width x height only, then the last column and
// row repeated out to the macroblock boundary, as the encoder's interface extends a caller's
// picture. (Copying the frame's own height would read the rows past the picture: the next
// picture's, and past the end of the last one's buffer, so the stream would vary by run.)
void FillPicture(FramePixels* px, const uint8_t* src, const Size& s) {
    const int w = std::min(s.width, px->width16), h = std::min(s.height, px->height16);
    const int cw = w / 2, ch = h / 2;
    const uint8_t* cb = src + static_cast<size_t>(s.width) * s.height;
    const uint8_t* cr = cb + static_cast<size_t>(s.width / 2) * (s.height / 2);
    for (int y = 0; y < px->height16; ++y) {
        uint8_t* row = px->lumaOrigin + static_cast<ptrdiff_t>(y) * px->lumaStride;
        std::copy_n(src + static_cast<size_t>(std::min(y, h - 1)) * s.width, w, row);
        std::fill(row + w, row + px->width16, row[w - 1]);
    }
    for (int y = 0; y < px->height16 / 2; ++y) {
        uint8_t* row = px->chromaOrigin + static_cast<ptrdiff_t>(y) * px->chromaStride;
        const size_t from = static_cast<size_t>(std::min(y, ch - 1)) * (s.width / 2);
        for (int x = 0; x < px->width16 / 2; ++x) {
            row[2 * x] = cb[from + std::min(x, cw - 1)];
            row[2 * x + 1] = cr[from + std::min(x, cw - 1)];
        }
    }
}

// The IBP pattern's picture n: 0 I, odd B (waiting for the next picture), even P, the last P.
bool BPicture(int n, bool bipred) { return bipred && n % 2 == 1 && n != kPictures - 1; }

Result Ours(const Size& s, int qp, bool fast, int slices, int threads, bool bipred = false, bool blockE = false) {
    Result r;
    const std::vector<uint8_t>& yuv = Source(s);
    if (yuv.empty()) return r;
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = static_cast<int16_t>(s.width);
    p.height = static_cast<int16_t>(s.height);
    p.codedHeight = static_cast<uint16_t>(s.height);
    p.profileLevel.profileIdc = 100;
    p.profileLevel.levelIdc = 40;
    p.cabac = 1;
    p.transform8x8 = 1;
    p.activeRefCount = 2;
    p.deblockMode = 0;
    p.sliceCount = static_cast<uint32_t>(slices);
    p.unevenSlices = 0;
    p.intraDecisionMethod = fast ? 1 : 0;
    p.intraRefreshMode = 0;
    p.numHierarchyLevels = 0;
    p.fieldCoding = 0;
    p.monochrome = 0;
    p.scalingMatrix = 0;
    p.pictureQp[1] = p.pictureQp[2] = p.pictureQp[3] = static_cast<uint8_t>(qp);
    if (bipred) p.pictureQp[3] = static_cast<uint8_t>(std::clamp(qp + BOffset(), 0, 51));
    if (blockE) {
        p.rdCandidateCount = 5;
        p.sliceCount = 3;
        p.unevenSlices = 1;
        p.b8x8Enable = 0;
        p.intraDecisionMethod = 2;
        p.intraSkipHeuristic = 2;
        p.motionSearchMethod = 2;
        p.sub8x8Strategy = 4;
        p.earlySkipMode = 2;
        p.precompSearchRange = 128;
        p.meWindowParam = 2;
    }
    InstanceCompStruct* c = nullptr;
    if (CompNew(&p, &c, threads) != 0) return r;
    CompressedData out;
    CompressedDataNew(&out);
    const size_t lumaSize = static_cast<size_t>(s.width) * s.height, pictureSize = lumaSize * 3 / 2;
    std::vector<uint8_t> recon(lumaSize);
    double psnrSum = 0, bits = 0, seconds = 0, cpuSeconds = 0;
    int codedCount = 0;
    bool ok = true;
    for (int n = 0; n < kPictures && ok; ++n) {
        Frame* f = CompGetFreeFrame(c);
        if (f == nullptr) {
            ok = false;
            break;
        }
        FillPicture(&f->pixels, yuv.data() + pictureSize * static_cast<size_t>(n), s);
        // The texture measures the precompressor makes of every picture the interface codes.
        f->visualActivity.ComputeSadAndMaskingStrengthTexture(f->pixels.lumaOrigin, f->pixels.lumaStride);
        f->inputDisplayIndex = n;
        f->displayIndex = static_cast<uint32_t>(n);
        const bool b = BPicture(n, bipred);
        f->sliceType = n == 0 ? 7 : b ? 6 : 5;
        f->idrFlag = n == 0 ? 1 : 0;
        f->referenceFlag = b ? 0 : 1;
        f->lookAhead = b ? 1 : 0;
        f->directSpatialMvPred = 0xFF;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuSeconds();
        ok = CompPushFrame(c, f) == 0;
        // Every picture the reference management releases, a B picture after its references.
        for (;;) {
            int pull = 0;
            Frame* coded = nullptr;
            ok = ok && CompPullData(c, &out, &pull, &coded) == 0;
            if (!ok || pull != kCompPullCoded) break;
            bits += 8.0 * (out.dataSize - 8.0 * out.nalCount);
            if (std::getenv("VISTREL_BENCH_PICTURES") != nullptr)
                std::fprintf(stderr, "picture %u slice type %u bits %.0f\n", coded->displayIndex, coded->sliceType,
                             8.0 * (out.dataSize - 8.0 * out.nalCount));
            for (int y = 0; y < s.height; ++y)
                std::copy(coded->pixels.lumaOrigin + y * coded->pixels.lumaStride,
                          coded->pixels.lumaOrigin + y * coded->pixels.lumaStride + s.width, recon.data() + y * s.width);
            psnrSum += PsnrY(recon.data(), yuv.data() + pictureSize * coded->displayIndex, lumaSize);
            ++codedCount;
        }
        seconds += SecondsSince(start);  // the copies and PSNR are a small part of a picture's coding
        cpuSeconds += ThreadCpuSeconds() - cpuStart;
    }
    ok = ok && codedCount == kPictures;
    if (c->pool != nullptr) {
        r.batchSeconds = 1e-9 * static_cast<double>(c->pool->batchNanoseconds);
        r.jobSeconds = 1e-9 * static_cast<double>(c->pool->jobNanoseconds);
        r.longestSeconds = 1e-9 * static_cast<double>(c->pool->longestJobNanoseconds);
    }
    CompressedDataDispose(&out);
    CompDispose(c);
    if (!ok) return r;
    r.ok = true;
    r.seconds = seconds;
    r.cpuSeconds = cpuSeconds;
    r.bits = bits;
    r.psnr = psnrSum / kPictures;
    return r;
}

Result X264(const Size& s, int qp, bool fast, bool bipred = false) {
    Result r;
    const std::vector<uint8_t>& yuv = Source(s);
    if (yuv.empty()) return r;
    const std::string in = BenchScratchPath("h264c", "x264.yuv"), coded = BenchScratchPath("h264c", "x264.264"),
                      decoded = BenchScratchPath("h264c", "x264-decoded.yuv");
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(yuv.data(), 1, yuv.size(), f);
        std::fclose(f);
    }
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    const std::string options =
        fast ? "--preset veryfast --qp " + std::to_string(qp) + " --threads 1 --bframes 0"
             : "--threads 1 --qp " + std::to_string(qp) +
                   " --preset medium --tune psnr --bframes " + (bipred ? "1" : "0") +
                   " --b-adapt 0 --ref 2 --no-mbtree --weightp 0 "
                   "--no-weightb --trellis 0 --aq-mode 0";
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ChildrenCpuSeconds();
    RunForOutput("x264 --quiet " + options + " --input-res " + size + " --fps 25 -o " + coded + " " + in + " 2>/dev/null");
    r.seconds = SecondsSince(start);
    r.cpuSeconds = ChildrenCpuSeconds() - cpuStart;
    RunForOutput("ffmpeg -hide_banner -nostdin -v error -i " + coded + " -f rawvideo -pix_fmt yuv420p -y " + decoded);
    std::vector<uint8_t> back(yuv.size());
    FILE* f = std::fopen(decoded.c_str(), "rb");
    const bool read = f != nullptr && std::fread(back.data(), 1, back.size(), f) == back.size();
    if (f != nullptr) std::fclose(f);
    if (FILE* g = std::fopen(coded.c_str(), "rb")) {
        std::fseek(g, 0, SEEK_END);
        r.bits = 8.0 * static_cast<double>(std::ftell(g));
        std::fclose(g);
    }
    std::remove(in.c_str());
    std::remove(coded.c_str());
    std::remove(decoded.c_str());
    if (!read) return r;
    const size_t lumaSize = static_cast<size_t>(s.width) * s.height, pictureSize = lumaSize * 3 / 2;
    double psnrSum = 0;
    for (int n = 0; n < kPictures; ++n)
        psnrSum += PsnrY(back.data() + pictureSize * n, yuv.data() + pictureSize * n, lumaSize);
    r.psnr = psnrSum / kPictures;
    r.ok = true;
    return r;
}

void BM_CompressorAgainstX264(benchmark::State& state) {
    const bool blockE = state.range(0) == 3, fast = state.range(0) == 1 || blockE, bipred = state.range(0) == 2;
    const Size s = BenchSize();
    if (Source(s).empty()) {
        state.SkipWithError("no source pictures (ffmpeg missing?)");
        return;
    }
    const bool haveX264 = !RunForOutput("command -v x264").empty();
    std::vector<h264_bench::RatePoint> ours, theirs;
    double ourSeconds = 0, theirSeconds = 0, ourCpu = 0, theirCpu = 0;
    for (auto _ : state) {
        ours.clear();
        theirs.clear();
        ourSeconds = theirSeconds = ourCpu = theirCpu = 0;
        for (int k = 0; k < 4; ++k) {
            const int qp = Qps()[k];
            const Result a = Ours(s, qp, fast, 1, 1, bipred, blockE);
            if (!a.ok) {
                state.SkipWithError("the compressor failed");
                return;
            }
            ours.push_back({a.bits, a.psnr});
            ourSeconds += a.seconds;
            ourCpu += a.cpuSeconds;
            state.counters["psnr_qp" + std::to_string(qp)] = a.psnr;
            state.counters["kbit_qp" + std::to_string(qp)] = a.bits / kPictures / 1000;
            if (haveX264) {
                const Result b = X264(s, qp, fast, bipred);
                if (b.ok) {
                    theirs.push_back({b.bits, b.psnr});
                    theirSeconds += b.seconds;
                    theirCpu += b.cpuSeconds;
                    state.counters["x264_psnr_qp" + std::to_string(qp)] = b.psnr;
                    state.counters["x264_kbit_qp" + std::to_string(qp)] = b.bits / kPictures / 1000;
                }
            }
        }
    }
    state.counters["fps"] = ourSeconds > 0 ? 4.0 * kPictures / ourSeconds : 0;
    if (theirSeconds > 0) {
        state.counters["x264_fps"] = 4.0 * kPictures / theirSeconds;
        state.counters["speed_vs_x264"] = theirSeconds / ourSeconds;
    }
    if (ourCpu > 0) state.counters["cpu_fps"] = 4.0 * kPictures / ourCpu;
    if (theirCpu > 0 && ourCpu > 0) {
        state.counters["x264_cpu_fps"] = 4.0 * kPictures / theirCpu;
        state.counters["cpu_speed_vs_x264"] = theirCpu / ourCpu;
    }
    if (theirs.size() == 4) state.counters["bd_rate_psnr"] = h264_bench::BdRate(theirs, ours);
    state.SetLabel(std::string(blockE ? "fast settings vs x264 veryfast" : fast ? "fast intra vs x264 veryfast" : bipred ? "IBP vs x264 medium --bframes 1" : "defaults vs x264 medium") + ", " +
                   std::to_string(s.width) + "x" + std::to_string(s.height) + (haveX264 ? "" : ", no x264"));
}
BENCHMARK(BM_CompressorAgainstX264)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CompressorSlices(benchmark::State& state) {
    const Size s = BenchSize();
    if (Source(s).empty()) {
        state.SkipWithError("no source pictures (ffmpeg missing?)");
        return;
    }
    Result a, b;
    for (auto _ : state) {
        a = Ours(s, 27, false, 8, 1);
        b = Ours(s, 27, false, 8, 8);
        if (!a.ok || !b.ok) {
            state.SkipWithError("the compressor failed");
            return;
        }
    }
    state.counters["fps_1_thread"] = kPictures / a.seconds;
    state.counters["fps_8_threads"] = kPictures / b.seconds;
    state.counters["speedup"] = a.seconds / b.seconds;
    state.counters["bound_speedup"] = a.seconds / (a.seconds - a.batchSeconds + a.longestSeconds);
    state.counters["job_time_8_vs_1"] = b.jobSeconds / a.jobSeconds;
    state.counters["outside_share_8"] = (b.seconds - b.batchSeconds) / b.seconds;
    state.counters["batch_tail_share_8"] = (b.batchSeconds - b.longestSeconds) / b.seconds;
    state.counters["kbit_per_picture"] = b.bits / kPictures / 1000;
    state.counters["psnr_y"] = b.psnr;
    state.counters["same_as_1_thread"] = a.bits == b.bits && a.psnr == b.psnr ? 1 : 0;
    state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height));
}
BENCHMARK(BM_CompressorSlices)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
