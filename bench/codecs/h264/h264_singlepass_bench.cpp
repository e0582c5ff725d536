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
//
// BM_ClipsAgainstX264/H/C/M: the clips of make_rate_clips.sh (in VISTREL_H264_CLIPS; H 720 or
// 1080, C 0 the pans, 1 noisy testsrc2, 2 the scene cuts; 300 pictures at 25 a second), one B
// picture between anchors, controller M (2 single pass, 32 version 2, 1 version 1, 257 version 1
// in low delay: fixed periods and no B pictures) at four
// rates, scene cuts starting IDR pictures, against x264 --bitrate R --threads 1 --preset medium
// --tune psnr --bframes 1 --b-adapt 0 --ref 2 --no-mbtree --weightp 0 --no-weightb --trellis 0
// --aq-mode 0, and stock x264 --bitrate R --threads 1 --preset medium --tune psnr beside it
// (x264 runs beside controllers 2 and 32 only). PSNR-Y (the mean of each picture's) and SSIM-Y
// (ffmpeg's ssim filter, its mean as -10 log10(1 - SSIM) dB) of ffmpeg's decoding against the
// clip. Rates at 720p 100-800 kbit/s for the pans and the cuts, 400-3200 for the noise, twice
// those at 1080p. Counters per rate R (kbit/s): err_R, psnr_R, ssim_R; x264_*_R and stock_*_R; the
// Bjontegaard rate differences against x264 (bd_rate_psnr, bd_rate_ssim) and against stock
// x264 (stock_bd_rate_psnr, stock_bd_rate_ssim); fps and x264_fps.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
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
// 100 pictures at 25 a second last 4 seconds, so 200 kbit/s has a target of 800000 bits.
constexpr double kSeconds = kPictures / 25.0;
constexpr int kRates[] = {200, 400, 800, 1600};  // kbit/s

using Size = h264_bench::ClipSize;
Size BenchSize() { return h264_bench::ClipSizeFromEnv({352, 288}); }

// The clip is made once, for the size of the first call, and returned unchanged after that, so all
// calls in a process must agree on the size.
const std::vector<uint8_t>& Source(const Size& s) {
    static const std::vector<uint8_t> yuv = h264_bench::NoisyTestsrc2(s, kPictures, "h264sp");
    return yuv;
}

using h264_bench::Picture2vuy;

double PsnrY(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& source, const Size& s) {
    return h264_bench::MeanPsnrY(decoded, source, s, kPictures);
}

std::vector<uint8_t> Decode(const std::string& coded) { return h264_bench::DecodeAnnexB(coded, "h264sp"); }

// ok stays false unless the stream was decoded with a PSNR above zero.
struct Outcome {
    bool ok = false;
    double bits = 0, psnr = 0, seconds = 0;
};

// Encodes the clip once at one rate with rate control mode mode, then decodes the stream for its
// PSNR. Only the encode calls are timed: the setup and the pixel conversion come before the clock
// starts.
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
    // Both periods are longer than the 100 pictures, so neither falls due inside the clip.
    p.idrFramePeriod = 1000;
    p.iFramePeriod = 1000;
    // The rate controller's group spans the whole clip, so its budget is not restarted part way.
    p.rcGopLength = kPictures;
    p.motionSceneDetection = 1;
    // Raises a look-ahead of zero to one picture and leaves a larger default alone.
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
    // The stream begins with room for two parameter sets of up to 4096 bytes each. Here they are
    // part of the counted bits.
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h)), stream(8192);
    uint32_t a = 4096, b = 4096;
    JVTLibCompEncodeSPS(h, 0, &a, stream.data());
    JVTLibCompEncodePPS(h, 0, &b, stream.data() + a);
    // The second set starts right after the first, so cutting to a + b drops the unused room and
    // the pictures follow directly.
    stream.resize(a + b);
    // All pictures are converted ahead of time so the conversion stays out of the frame rate. At
    // 352x288 and two bytes a pixel this holds about 20 MB.
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < kPictures; ++i) pictures.push_back(Picture2vuy(s, yuv, i));
    const auto start = std::chrono::steady_clock::now();
    uint32_t pending = 1;
    // Calls past the last picture pass null pixels and drain what the encoder still holds. The
    // limit of 32 extra calls ends the loop even if pending never clears.
    for (int i = 0; (i < kPictures || pending) && i < kPictures + 32; ++i) {
        JVTLibCompPixelData d{};
        if (i < kPictures) d = h264_bench::PixelData2vuy(s, pictures[static_cast<size_t>(i)].data(), i);
        JVTLibCompDataRateParams control{};
        control.frameNumber = static_cast<uint32_t>(i);
        // size is the room in the buffer on the way in and the coded length on the way out, so
        // each call starts from the full capacity.
        uint32_t size = static_cast<uint32_t>(buffer.size()), metaSize = 0;
        FrameMetaData meta{};
        if (JVTLibCompEncodeFrame(h, &control, i < kPictures ? &d : nullptr, 0, &size, buffer.data(), &metaSize, &meta,
                                  nullptr, &pending, nullptr, 0) != 0)
            break;
        // When a call gives no picture yet its size is 0 and nothing is appended.
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + size);
    }
    // The clock stops before the file is written and decoded, so neither counts towards the frame
    // rate.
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

// Encodes the same samples with the command line tool, which reads them from a scratch file. The
// time includes starting the process and reading that file.
Outcome X264(const Size& s, const std::vector<uint8_t>& yuv, int kbits) {
    Outcome r;
    const std::string in = BenchScratchPath("h264sp", "x264.yuv"), coded = BenchScratchPath("h264sp", "x264.264");
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(yuv.data(), 1, yuv.size(), f);
        std::fclose(f);
    }
    const auto start = std::chrono::steady_clock::now();
    // The options switch off tools such as B pictures, mbtree, weighted prediction, trellis and
    // adaptive quantisation, so that the comparison is mostly about rate control.
    RunForOutput("x264 --quiet --threads 1 --preset medium --tune psnr --bframes 0 --ref 2 --no-mbtree --weightp 0 "
                 "--trellis 0 --aq-mode 0 --bitrate " +
                 std::to_string(kbits) + " --input-res " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                 " --fps 25 -o " + coded + " " + in + " 2>/dev/null");
    r.seconds = SecondsSince(start);
    // The size is the file position at its end. If x264 wrote no file, bits stays 0 and the failed
    // decode leaves ok false.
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
    // The benchmark argument is the rate control mode itself, 2 or 32.
    const uint8_t mode = static_cast<uint8_t>(state.range(0));
    const bool haveX264 = !RunForOutput("command -v x264").empty();
    std::vector<h264_bench::RatePoint> ours, theirs;
    // These add up over the rates and are not cleared in the loop, so the frame rates below rely
    // on the single iteration set at registration.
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
            // Without x264 the other list stays empty, and the rate difference at the end is left
            // out.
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
    // Four encodes of 100 pictures are 400 pictures, so 8 seconds in total give 50 frames a
    // second.
    if (ourSeconds > 0) state.counters["fps"] = runs * kPictures / ourSeconds;
    if (theirSeconds > 0) state.counters["x264_fps"] = runs * kPictures / theirSeconds;
    // The lists pair up by rate, so the difference is given only when x264 has as many points as
    // ours. The reference list comes first.
    if (theirs.size() == ours.size()) state.counters["bd_rate_psnr"] = h264_bench::BdRate(theirs, ours);
}
BENCHMARK(BM_SinglePassAgainstX264)->Arg(2)->Arg(32)->Unit(benchmark::kSecond)->Iterations(1);

// ---- The 300-picture clips -----------------------------------------------------------

constexpr int kClipPictures = 300;
// 300 pictures at 25 a second last 12 seconds.
constexpr double kClipSeconds = kClipPictures / 25.0;
// The clip argument of the benchmark is an index into this list, so the order of the names
// matters.
const char* const kClipNames[] = {"pans", "noise", "cuts"};

// Clip 0 at 1280x720 gives DIR/pans_1280x720.yuv. With the variable unset the path is empty, which
// the caller treats as a missing clip.
std::string ClipPath(const Size& s, int clip) {
    const char* dir = std::getenv("VISTREL_H264_CLIPS");
    if (dir == nullptr) return "";
    return std::string(dir) + "/" + kClipNames[clip] + "_" + std::to_string(s.width) + "x" + std::to_string(s.height) +
           ".yuv";
}

// ok is set only when both measures covered the full clip. ssimDb holds the mean SSIM turned into
// decibels.
struct Quality {
    bool ok = false;
    double psnr = 0, ssimDb = 0;
};

// ffmpeg's decoding of the stream against the clip, picture by picture in order.
Quality Measure(const std::string& coded, const std::string& clip, const Size& s) {
    Quality q;
    const std::string psnrLog = BenchScratchPath("h264clip", "psnr.log"), ssimLog = BenchScratchPath("h264clip", "ssim.log");
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    // setpts renumbers both inputs by picture count, so the nth decoded picture meets the nth of
    // the clip whatever times the stream carries. Each input is split in two because it feeds both
    // the psnr and the ssim filter.
    RunForOutput("ffmpeg -hide_banner -nostdin -v error -framerate 25 -i " + coded +
                 " -f rawvideo -pix_fmt yuv420p -s " + size + " -framerate 25 -i " + clip +
                 " -lavfi \"[0:v]setpts=N/25/TB,split[a][b];[1:v]setpts=N/25/TB,split[c][d];[a][c]psnr=stats_file=" +
                 psnrLog + ";[b][d]ssim=stats_file=" + ssimLog + "\" -f null - 2>&1");
    // Finds key in a line of the statistics and reads the number after it. Without the key it
    // returns false and leaves *v alone, so lines of another kind are passed over.
    auto field = [](const std::string& line, const std::string& key, double* v) {
        const size_t at = line.find(key);
        if (at == std::string::npos) return false;
        // The text normally ends at the next space. For the key " Y:" the search finds the key's
        // own leading space, the unsigned length wraps to a huge value, and substr takes the rest
        // of the line; atof then stops after the number. A missing space ends the same way.
        const std::string text = line.substr(at + key.size(), line.find(' ', at) - at - key.size());
        *v = text == "inf" ? 99.0 : std::atof(text.c_str());
        return true;
    };
    int n = 0;
    double psnr = 0, ssim = 0;
    {
        // The inner block closes the log before it is removed below.
        std::ifstream in(psnrLog);
        for (std::string line; std::getline(in, line);) {
            double v = 0;
            if (field(line, "psnr_y:", &v)) {
                // A picture decoded without any error has an infinite PSNR, which would swamp the
                // mean, so each picture counts for at most 99 dB.
                psnr += std::min(v, 99.0);
                ++n;
            }
        }
    }
    int m = 0;
    {
        std::ifstream in(ssimLog);
        for (std::string line; std::getline(in, line);) {
            double v = 0;
            // The leading space ties the match to the start of a field.
            if (field(line, " Y:", &v)) {
                ssim += v;
                ++m;
            }
        }
    }
    std::remove(psnrLog.c_str());
    std::remove(ssimLog.c_str());
    // Both logs must have a line for each of the 300 pictures. A stream that lost pictures fails
    // here, since its remaining pictures would be compared with the wrong ones.
    if (n != kClipPictures || m != kClipPictures) return q;
    q.psnr = psnr / n;
    // The cap keeps the logarithm finite when the mean is 1, and limits the result to 100 dB. A
    // mean SSIM of 0.99 becomes 20 dB.
    const double meanSsim = std::min(ssim / m, 1.0 - 1e-10);
    q.ssimDb = -10.0 * std::log10(1.0 - meanSsim);
    q.ok = true;
    return q;
}

// bits and seconds are filled in even when the quality could not be measured, so ok must be tested
// first.
struct ClipOutcome {
    bool ok = false;
    double bits = 0, seconds = 0;
    Quality quality;
};

// Controller 257: version 1 in low delay (fixed periods, no B pictures).
constexpr int kVersion1LowDelay = 257;

// Encodes a clip file at one rate, reading, coding and writing one picture at a time. A 1080p clip
// is about 933 MB, so it is never held in memory as the short clip is.
ClipOutcome OursOnClip(const Size& s, const std::string& clip, int kbits, int controller) {
    const bool lowDelay = controller == kVersion1LowDelay;
    // 257 is a number of this benchmark and not an encoder mode: it selects mode 1 together with
    // the low delay settings below. Other values go through as the mode.
    const uint8_t mode = static_cast<uint8_t>(lowDelay ? 1 : controller);
    ClipOutcome r;
    FILE* in = std::fopen(clip.c_str(), "rb");
    if (in == nullptr) return r;
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = static_cast<int16_t>(s.width);
    p.height = static_cast<int16_t>(s.height);
    p.codedHeight = static_cast<uint16_t>(s.height);
    p.frameRate = 25.0f;
    // Low delay drops the B pictures, as a B picture has to wait for the anchor after it.
    p.numBPictures = p.numBFrames = lowDelay ? 0 : 1;
    p.fixedPeriods = lowDelay ? 1 : 0;
    p.numHierarchyLevels = 0;
    p.threadCount = 1;
    p.sliceCount = 1;
    p.idrFramePeriod = 1000;
    p.iFramePeriod = 1000;
    p.rcGopLength = kClipPictures;
    p.motionSceneDetection = 1;
    // Guarantees a look-ahead of at least two pictures; a larger default is kept.
    if (p.lookAheadFrames < 2) p.lookAheadFrames = 2;
    // Here a scene cut does start an IDR picture, unlike in the short clip, as one of the clips is
    // made of cuts.
    p.sceneCutIdrInsertion = 1;
    p.rateControlMode = mode;
    p.bitRate = static_cast<uint32_t>(kbits * 1000);
    p.intraBudgetFrames = 3;
    p.intraQpRatio = 1.5f;
    JVTLibCompGlobalsStruct* h = nullptr;
    if (JVTLibCompNew(kClipPictures, &p, &h) != 0) {
        // Each early return releases what was opened so far: here the encoder handle and the clip
        // file.
        JVTLibCompDispose(h);
        std::fclose(in);
        return r;
    }
    const std::string coded = BenchScratchPath("h264clip", "ours.264");
    FILE* out = std::fopen(coded.c_str(), "wb");
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h)), sets(8192);
    uint32_t a = 4096, b = 4096;
    JVTLibCompEncodeSPS(h, 0, &a, sets.data());
    JVTLibCompEncodePPS(h, 0, &b, sets.data() + a);
    // The parameter sets count towards the size, as they do in the file x264 writes.
    uint64_t bytes = a + b;
    if (out != nullptr) std::fwrite(sets.data(), 1, a + b, out);
    // One 4:2:0 picture: full size luma and two quarter size chroma planes, which is 1382400 bytes
    // at 1280x720.
    std::vector<uint8_t> frame(static_cast<size_t>(s.width) * s.height * 3 / 2);
    // If the output file could not be opened the loop is not entered, and the run goes on to the
    // common cleanup below.
    bool failed = out == nullptr;
    // Reading, converting and writing the pictures fall inside this time, whereas the short clip
    // converts its pictures before the clock starts.
    const auto start = std::chrono::steady_clock::now();
    uint32_t pending = 1;
    for (int i = 0; !failed && (i < kClipPictures || pending) && i < kClipPictures + 32; ++i) {
        JVTLibCompPixelData d{};
        // Declared outside the branch because d is built from its storage, which must live until
        // the encode call below has returned.
        std::vector<uint8_t> px;
        if (i < kClipPictures) {
            // A clip shorter than 300 pictures fails the run, so its result is never compared with
            // the others.
            if (std::fread(frame.data(), 1, frame.size(), in) != frame.size()) {
                failed = true;
                break;
            }
            // frame holds just the picture read last, so the conversion takes index 0, while the
            // encoder is given the true position i.
            px = Picture2vuy(s, frame, 0);
            d = h264_bench::PixelData2vuy(s, px.data(), i);
        }
        JVTLibCompDataRateParams control{};
        control.frameNumber = static_cast<uint32_t>(i);
        uint32_t size = static_cast<uint32_t>(buffer.size()), metaSize = 0;
        FrameMetaData meta{};
        // Either a nonzero result or a short write marks the run as failed, which ends the loop at
        // its next test. A call that returns size 0 passes, as fwrite then writes and returns 0.
        if (JVTLibCompEncodeFrame(h, &control, i < kClipPictures ? &d : nullptr, 0, &size, buffer.data(), &metaSize,
                                  &meta, nullptr, &pending, nullptr, 0) != 0)
            failed = true;
        else if (std::fwrite(buffer.data(), 1, size, out) != size)
            failed = true;
        bytes += size;
    }
    r.seconds = SecondsSince(start);
    JVTLibCompDispose(h);
    std::fclose(in);
    // The file must be closed before Measure, so that all buffered bytes are on disk when ffmpeg
    // reads it.
    if (out != nullptr) std::fclose(out);
    r.bits = 8.0 * static_cast<double>(bytes);
    // After a failure the decode is skipped, and the default quality leaves ok false.
    if (!failed) r.quality = Measure(coded, clip, s);
    std::remove(coded.c_str());
    r.ok = r.quality.ok;
    return r;
}

// Runs x264 straight on the clip file, which is therefore not removed afterwards; only the coded
// stream is.
ClipOutcome X264OnClip(const Size& s, const std::string& clip, int kbits, bool stock) {
    ClipOutcome r;
    const std::string coded = BenchScratchPath("h264clip", "x264.264");
    // The stock options keep the preset's own tools. The others match our side more closely, with
    // one B picture at a fixed place and two reference pictures.
    const std::string options = stock ? "--threads 1 --preset medium --tune psnr"
                                      : "--threads 1 --preset medium --tune psnr --bframes 1 --b-adapt 0 --ref 2 "
                                        "--no-mbtree --weightp 0 --no-weightb --trellis 0 --aq-mode 0";
    const auto start = std::chrono::steady_clock::now();
    RunForOutput("x264 --quiet " + options + " --bitrate " + std::to_string(kbits) + " --input-res " +
                 std::to_string(s.width) + "x" + std::to_string(s.height) + " --fps 25 -o " + coded + " " + clip +
                 " 2>/dev/null");
    r.seconds = SecondsSince(start);
    if (FILE* g = std::fopen(coded.c_str(), "rb")) {
        std::fseek(g, 0, SEEK_END);
        r.bits = 8.0 * static_cast<double>(std::ftell(g));
        std::fclose(g);
    }
    r.quality = Measure(coded, clip, s);
    r.ok = r.quality.ok;
    std::remove(coded.c_str());
    return r;
}

// The arguments are the picture height, the clip index and the controller. Each rate is encoded by
// our side and, where it applies, by x264 in both of its settings.
void BM_ClipsAgainstX264(benchmark::State& state) {
    // VISTREL_BENCH_SIZE replaces the size (clips made for it by the same script).
    const Size s = h264_bench::ClipSizeFromEnv(state.range(0) == 1080 ? Size{1920, 1080} : Size{1280, 720});
    const int clipIndex = static_cast<int>(state.range(1));
    const int mode = static_cast<int>(state.range(2));
    const std::string clip = ClipPath(s, clipIndex);
    // Opened only to learn whether the clip is there. An unset variable gives an empty path and
    // ends in the same skip message.
    FILE* probe = clip.empty() ? nullptr : std::fopen(clip.c_str(), "rb");
    if (probe != nullptr) std::fclose(probe);
    if (probe == nullptr) {
        state.SkipWithError("no clip: run bench/codecs/h264/make_rate_clips.sh DIR and set VISTREL_H264_CLIPS=DIR");
        return;
    }
    // The noise needs eight times the rate of the pans and the cuts (whose still and bars
    // sections leave every coder under its target above these).
    const int scale = (s.height == 1080 ? 2 : 1) * (clipIndex == 1 ? 4 : 1);
    // The factor multiplies the base rates: the pans at 720p keep 100 to 800 kbit/s, and the noise
    // at 1080p has factor 8 and runs from 800 to 6400.
    std::vector<int> rates;
    for (int r : {100, 200, 400, 800}) rates.push_back(r * scale);
    // For the version 1 controllers this is false, so their x264 lists stay empty and no rate
    // differences are reported.
    const bool haveX264 = (mode == 2 || mode == 32) && !RunForOutput("command -v x264").empty();
    // One list for each encoder setting and measure. They are not cleared between iterations, so
    // the size tests after the loop count on a single iteration.
    std::vector<h264_bench::RatePoint> oursPsnr, oursSsim, xPsnr, xSsim, stockPsnr, stockSsim;
    double ourSeconds = 0, theirSeconds = 0;
    for (auto _ : state) {
        for (int kbits : rates) {
            const std::string k = std::to_string(kbits);
            const double target = kbits * 1000.0 * kClipSeconds;
            const ClipOutcome a = OursOnClip(s, clip, kbits, mode);
            if (!a.ok) {
                state.SkipWithError("our encode failed");
                return;
            }
            oursPsnr.push_back({a.bits, a.quality.psnr});
            oursSsim.push_back({a.bits, a.quality.ssimDb});
            ourSeconds += a.seconds;
            state.counters["err_" + k] = 100.0 * (a.bits - target) / target;
            state.counters["psnr_" + k] = a.quality.psnr;
            state.counters["ssim_" + k] = a.quality.ssimDb;
            if (!haveX264) continue;
            // Round 0 uses the matched options and round 1 the stock ones; the tag keeps their
            // counters apart.
            for (int stock = 0; stock < 2; ++stock) {
                const ClipOutcome b = X264OnClip(s, clip, kbits, stock != 0);
                if (!b.ok) continue;
                const std::string tag = stock ? "stock_" : "x264_";
                (stock ? stockPsnr : xPsnr).push_back({b.bits, b.quality.psnr});
                (stock ? stockSsim : xSsim).push_back({b.bits, b.quality.ssimDb});
                // Only the matched run is timed for x264_fps.
                if (!stock) theirSeconds += b.seconds;
                state.counters[tag + "err_" + k] = 100.0 * (b.bits - target) / target;
                state.counters[tag + "psnr_" + k] = b.quality.psnr;
                state.counters[tag + "ssim_" + k] = b.quality.ssimDb;
            }
        }
    }
    const double runs = static_cast<double>(rates.size());
    if (ourSeconds > 0) state.counters["fps"] = runs * kClipPictures / ourSeconds;
    if (theirSeconds > 0) state.counters["x264_fps"] = runs * kClipPictures / theirSeconds;
    // PSNR and SSIM points are added together, so one size test covers both lists. A rate that
    // x264 failed leaves the lists short and drops both counters.
    if (xPsnr.size() == rates.size()) {
        state.counters["bd_rate_psnr"] = h264_bench::BdRate(xPsnr, oursPsnr);
        state.counters["bd_rate_ssim"] = h264_bench::BdRate(xSsim, oursSsim);
    }
    // Tested apart from the matched runs, so a failure in one setting does not hide the results of
    // the other.
    if (stockPsnr.size() == rates.size()) {
        state.counters["stock_bd_rate_psnr"] = h264_bench::BdRate(stockPsnr, oursPsnr);
        state.counters["stock_bd_rate_ssim"] = h264_bench::BdRate(stockSsim, oursSsim);
    }
}
// Two heights, three clips and four controllers make 24 benchmarks. Each runs once, as one
// iteration already encodes 300 pictures at four rates.
BENCHMARK(BM_ClipsAgainstX264)
    ->ArgsProduct({{720, 1080}, {0, 1, 2}, {2, 32, 1, kVersion1LowDelay}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

