// Multipass encodes through the encoder interface beside x264's two passes, in the same run:
// ffmpeg's testsrc2 with temporal noise (VISTREL_BENCH_SIZE 176x144 unless set, 30 pictures
// at 25 a second), four target rates, masking off, no B pictures. Ours runs as a caller does
// (each pass begun, every picture, the pass ended, kept pictures from the frame cache) until
// the output pass; x264 runs --pass 1 then --pass 2 at the same --bitrate. Counters per rate
// (kbit/s): our final size error against the target (err_R, percent), the passes run
// (passes_R), the seconds per pass (pass_s_R) and PSNR-Y (psnr_R); x264's error and PSNR-Y
// (x264_err_R, x264_psnr_R); and the Bjontegaard rate difference of PSNR-Y against x264's
// two passes over the four rates (bd_rate_psnr, a fraction).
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
#include "codecs/h264/encoder/multipass/pass_calls.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"

namespace {

using namespace h264;

// The picture loop, the generated source and the PSNR mean share this length, so they all cover
// the same pictures.
constexpr int kPictures = 30;
// 30 pictures at 25 a second last 1.2 seconds, so the 100 kbit/s rate has a target of 120000 bits.
constexpr double kSeconds = kPictures / 25.0;
constexpr int kRates[] = {100, 200, 400, 800};  // kbit/s

using Size = h264_bench::ClipSize;
Size BenchSize() { return h264_bench::ClipSizeFromEnv({176, 144}); }

// The clip is built on the first call and kept for the life of the process. Later calls return
// that same clip whatever size they pass, so one run must use one size. An empty result is kept as
// well.
const std::vector<uint8_t>& Source(const Size& s) {
    static const std::vector<uint8_t> yuv = h264_bench::NoisyTestsrc2(s, kPictures, "h264mp");
    return yuv;
}

using h264_bench::Picture2vuy;

double PsnrY(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& source, const Size& s) {
    return h264_bench::MeanPsnrY(decoded, source, s, kPictures);
}

std::vector<uint8_t> Decode(const std::string& coded) { return h264_bench::DecodeAnnexB(coded, "h264mp"); }

// ok stays false on an early return, so callers test it before they read the numbers. seconds
// spans all the passes together.
struct Outcome {
    bool ok = false;
    double bits = 0, psnr = 0, seconds = 0;
    int passes = 0;
};

// Runs whole passes over the clip until the output pass ends or a call between passes returns
// nonzero, then decodes the last pass's stream to get its PSNR.
Outcome Ours(const Size& s, const std::vector<uint8_t>& yuv, int kbits) {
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
    // Both periods are longer than the 30 pictures, so neither comes round within the clip.
    p.idrFramePeriod = 1000;
    p.iFramePeriod = 1000;
    p.frameMaskingStrength = 0;
    p.rateControlMode = 0;
    for (auto& q : p.pictureQp) q = 30;
    p.bitRate = static_cast<uint32_t>(kbits * 1000);
    p.multipassPasses = 6;
    p.cacheCodedFrames = 1;
    p.useSkippedSegments = 1;
    JVTLibCompGlobalsStruct* h = nullptr;
    // The clock starts before the encoder is created, so the seconds include its setup as well as
    // the passes.
    const auto start = std::chrono::steady_clock::now();
    if (JVTLibCompNew(kPictures, &p, &h) != 0) {
        JVTLibCompDispose(h);
        return r;
    }
    // One buffer of the largest access unit size serves each call in turn; coded bytes are copied
    // out of it before the next call overwrites it.
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h)), stream;
    int32_t type = 0;
    JVTLibCompGetPassType(h, &type);
    // The encoder decides how many passes are needed through the pass type; 16 rounds is only a
    // bound in case the output pass never comes.
    for (int round = 0; round < 16; ++round) {
        if (JVTLibCompBeginPass(h, 0, type) != 0) break;
        ++r.passes;
        // Each pass codes the whole clip again, so only the bytes of the last pass begun are left
        // for the size and the PSNR.
        stream.clear();
        uint32_t pending = 1;
        // After the 30 pictures the loop goes on with null pixel data while the encoder reports
        // pictures pending, for at most 32 more calls, so i never exceeds 61.
        for (int i = 0; (i < kPictures || pending) && i < kPictures + 32; ++i) {
            // The index is held at the last picture because the draining calls still build px,
            // though they pass no pixels on.
            std::vector<uint8_t> px = Picture2vuy(s, yuv, std::min(i, kPictures - 1));
            JVTLibCompPixelData d = h264_bench::PixelData2vuy(s, px.data(), i);
            JVTLibCompDataRateParams control{};
            control.frameNumber = static_cast<uint32_t>(i);
            // size goes in as the capacity of the buffer and comes back as the coded length, so it
            // must be set again before each call.
            uint32_t size = static_cast<uint32_t>(buffer.size()), metaSize = 0, skipped = 0;
            FrameMetaData meta{};
            if (JVTLibCompEncodeFrame(h, &control, i < kPictures ? &d : nullptr, 0, &size, buffer.data(), &metaSize,
                                      &meta, &skipped, &pending, nullptr, 0) != 0)
                break;
            // The cache key comes from the returned metadata and not from i, since a draining call
            // can return a picture that was handed in earlier. Storing and fetching must use the
            // same key.
            const uint32_t display = meta.U32(FrameMetaData::kDisplayIndex);
            if (skipped) {
                // A skipped picture has no new bytes in buffer; its kept coding is fetched and
                // appended, so the stream still holds the picture at its place.
                int32_t got = 0, metaGot = 0;
                std::vector<uint8_t> kept(buffer.size());
                JVTLibMultipassGetPerFrameCachedData(h, display, &got, kept.data(), &metaGot, nullptr);
                stream.insert(stream.end(), kept.begin(), kept.begin() + got);
            } else if (size > 0) {
                // Stores the new coding with its metadata, so a later pass that skips this picture
                // can fetch it.
                JVTLibMultipassCachePerFrameData(h, display, static_cast<int32_t>(size), buffer.data(), 0, &meta);
                stream.insert(stream.end(), buffer.begin(), buffer.begin() + size);
            }
        }
        // This test comes before the between-pass call, so the stream of the output pass is final
        // and no further pass is asked for.
        if (type == kPassOutput) break;
        if (JVTLibCompBetweenPass(0, h, &type) != 0) break;
    }
    r.seconds = SecondsSince(start);
    // Only picture data is counted here; the parameter sets go into the file but not into this
    // size.
    r.bits = 8.0 * static_cast<double>(stream.size());
    // Each set may take 4096 bytes. a and b go in as capacities and come back as lengths, and the
    // second set is written directly after the first, so the resize leaves one unbroken run.
    std::vector<uint8_t> sets(8192);
    uint32_t a = 4096, b = 4096;
    JVTLibCompEncodeSPS(h, 0, &a, sets.data());
    JVTLibCompEncodePPS(h, 0, &b, sets.data() + a);
    sets.resize(a + b);
    JVTLibCompDispose(h);
    const std::string coded = BenchScratchPath("h264mp", "ours.264");
    // The parameter sets must come first in the file, as a decoder needs them before the pictures
    // that refer to them.
    if (FILE* f = std::fopen(coded.c_str(), "wb")) {
        std::fwrite(sets.data(), 1, sets.size(), f);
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
    const std::string in = BenchScratchPath("h264mp", "x264.yuv"), coded = BenchScratchPath("h264mp", "x264.264"),
                      stats = BenchScratchPath("h264mp", "x264.stats");
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(yuv.data(), 1, yuv.size(), f);
        std::fclose(f);
    }
    // Both passes share this text, above all the stats path: the second pass reads what the first
    // one wrote there.
    const std::string common = "x264 --quiet --threads 1 --preset medium --tune psnr --bframes 0 --bitrate " +
                               std::to_string(kbits) + " --stats " + stats + " --input-res " +
                               std::to_string(s.width) + "x" + std::to_string(s.height) + " --fps 25 ";
    const auto start = std::chrono::steady_clock::now();
    RunForOutput(common + "--pass 1 -o /dev/null " + in + " 2>/dev/null");
    RunForOutput(common + "--pass 2 -o " + coded + " " + in + " 2>/dev/null");
    // This time includes starting two processes and reading the raw clip twice from disk.
    r.seconds = SecondsSince(start);
    r.passes = 2;
    if (FILE* g = std::fopen(coded.c_str(), "rb")) {
        std::fseek(g, 0, SEEK_END);
        r.bits = 8.0 * static_cast<double>(std::ftell(g));
        std::fclose(g);
    }
    r.psnr = PsnrY(Decode(coded), yuv, s);
    r.ok = r.psnr > 0;
    // x264 can leave an .mbtree file beside its stats, so that is removed too; removing a file
    // that does not exist does no harm.
    for (const std::string& path : {in, coded, stats, stats + ".mbtree"}) std::remove(path.c_str());
    return r;
}

void BM_MultipassAgainstX264(benchmark::State& state) {
    const Size s = BenchSize();
    const std::vector<uint8_t>& yuv = Source(s);
    if (yuv.empty()) {
        state.SkipWithError("ffmpeg could not make the source");
        return;
    }
    // The shell prints a path only when x264 is found. Without it the benchmark still reports our
    // own counters.
    const bool haveX264 = !RunForOutput("command -v x264").empty();
    std::vector<h264_bench::RatePoint> ours, theirs;
    for (auto _ : state) {
        ours.clear();
        theirs.clear();
        for (int kbits : kRates) {
            const std::string k = std::to_string(kbits);
            const double target = kbits * 1000.0 * kSeconds;
            const Outcome a = Ours(s, yuv, kbits);
            if (!a.ok) {
                state.SkipWithError("our multipass encode failed");
                return;
            }
            ours.push_back({a.bits, a.psnr});
            // For 100 kbit/s the target is 120000 bits, so a stream of 126000 bits gives an error
            // of 5 percent.
            state.counters["err_" + k] = 100.0 * (a.bits - target) / target;
            state.counters["passes_" + k] = a.passes;
            state.counters["pass_s_" + k] = a.seconds / a.passes;
            state.counters["psnr_" + k] = a.psnr;
            if (!haveX264) continue;
            const Outcome b = X264(s, yuv, kbits);
            if (!b.ok) continue;
            theirs.push_back({b.bits, b.psnr});
            state.counters["x264_err_" + k] = 100.0 * (b.bits - target) / target;
            state.counters["x264_psnr_" + k] = b.psnr;
            state.counters["x264_s_" + k] = b.seconds;
        }
    }
    // The comparison needs a point from both encoders at each rate. If x264 is absent or failed at
    // one rate the sizes differ and the counter is left out.
    if (theirs.size() == ours.size()) state.counters["bd_rate_psnr"] = h264_bench::BdRate(theirs, ours);
}
// One iteration already encodes the clip at four rates with both encoders, so the library is kept
// from repeating it.
BENCHMARK(BM_MultipassAgainstX264)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace


