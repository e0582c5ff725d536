// The H.264 compressor component at 1080p, fast settings on eight threads (eight slices, eight workers, B
// pictures): 1080p '2vuy' frames (a moving gradient with noise) through a compression session, against the
// bare encoder library given the same frames and parameters, in turns (TimePairs, wall-clock seconds a
// frame); and `vistrel encode --codec avc1` of a 1080p Motion-JPEG movie (made by ffmpeg at the first run
// in the temporary folder) against `ffmpeg -i IN -c:v libx264 -preset veryfast -threads 8 OUT.mov` on
// the same movie, both decoding the input.
//   BM_SessionAgainstLibrary: vs_library (the library's time over the session's: above 0.97 is the
//     goal, the component and session costing at most 3 %), ours_ms and library_ms a frame.
//   BM_EncodeAgainstX264: vs_x264 (x264's time over ours), ours_ms and x264_ms a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "codecs/h264/compressor/avc_compressor.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/params.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bknumber.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/compression_session.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace {

// Times eight 1080p frames along two routes and reports the pair side by side, once in process and
// once through command lines. In process, the host is initialised and Frames() filled before
// timing starts. SessionSeconds then opens a component set up with kFastOptions and learns of
// finished frames through CountFrame, while LibrarySeconds turns the same option text into
// parameters and drives the library calls itself. Both read the one static set of pictures and
// give a time only if all eight come out. The movie comparison runs two commands on one cached
// input file and times the whole processes.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 8;
const char* const kFastOptions = "-35 8 -34 8";

// Built once, on the first call, and kept for the life of the process, so the pixel pointers
// handed to the encoders stay valid. The fixed seed gives both routes, and later runs, the same
// noise.
const std::vector<std::vector<uint8_t>>& Frames() {
    static std::vector<std::vector<uint8_t>> frames = [] {
        std::vector<std::vector<uint8_t>> out;
        std::mt19937 rng(5);
        for (int n = 0; n < kFrames; ++n) {
            std::vector<uint8_t> px(static_cast<size_t>(kWidth) * 2 * kHeight);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    uint8_t* at = &px[(static_cast<size_t>(y) * kWidth + x) * 2];
                    // Luma sits in the odd bytes of '2vuy'. The gradient moves 4 pixels left a
                    // frame: x = 8 in frame 0 and x = 0 in frame 2 both give 8 * 3 / 8 = 3, so 23
                    // plus noise on the top row. The modulus keeps the sum within 20 to 226, so
                    // the cast never wraps.
                    at[1] = static_cast<uint8_t>(((x + 4 * n) * 3 / 8 + y / 5) % 200 + 20 + static_cast<int>(rng() % 8));
                    // Even pixels carry Cb, 100 to 149, changing by row and frame; odd ones carry
                    // Cr, 111 to 150, changing by column only.
                    at[0] = static_cast<uint8_t>(x % 2 == 0 ? 100 + (y + n) % 50 : 150 - (x / 2) % 40);
                }
            out.push_back(std::move(px));
        }
        return out;
    }();
    return frames;
}

// Gives an open component that the caller must close, or null if it can't be opened or refuses the
// settings.
ComponentInstance OpenFast() {
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kImageCompressorComponentType, kAVCCompressorSubType, &ci) != kErrNone) return nullptr;
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    const std::string text = kFastOptions;
    // The text goes in by its length, 11 bytes, without the terminating zero.
    VYInsertChild(c, kParentAtomIsContainer, kAVCSettingOptions, 1, 0, static_cast<int32_t>(text.size()), text.data(),
                  nullptr);
    const VYStatus err = ImageCodecSetSettings(ci, reinterpret_cast<Handle>(c));
    // Disposed before the error is looked at, so both outcomes release the container.
    VYDisposeAtomContainer(c);
    if (err != kErrNone) {
        CloseComponent(ci);
        return nullptr;
    }
    return ci;
}

// refCon is the caller's int counter. A frame reported with an error isn't counted, which makes
// the caller's final count fall short.
VYStatus CountFrame(void* refCon, ICMCompressionSessionRef, VYStatus err, ICMEncodedFrameRef, void*) {
    if (err == kErrNone) ++*static_cast<int*>(refCon);
    return err;
}

// Seconds a frame of one session encode; -1 on a failure.
double SessionSeconds() {
    ComponentInstance ci = OpenFast();
    if (ci == nullptr) return -1;
    ICMCompressionSessionOptionsRef options = nullptr;
    ICMCompressionSessionOptionsCreate(nullptr, &options);
    ICMCompressionSessionOptionsSetAllowTemporalCompression(options, true);
    ICMCompressionSessionOptionsSetAllowFrameReordering(options, true);
    const auto codec = reinterpret_cast<CompressorComponent>(ci);
    // Hands the session the instance already configured by OpenFast; the value passed is the
    // handle itself, by address and size.
    ICMCompressionSessionOptionsSetProperty(options, kVYSessionOptionsClass,
                                            kVYSessionOptionCompressor, sizeof codec,
                                            &codec);
    BKMutableDictionaryRef attributes = BKDictionaryCreateMutable(nullptr, 0);
    const int32_t format = static_cast<int32_t>(FourCC("2vuy"));
    BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &format);
    BKDictionarySetValue(attributes, kFWPixelBufferPixelFormatTypeKey, n);
    BKRelease(n);
    int emitted = 0;
    ICMEncodedFrameOutputRecord record{&CountFrame, &emitted, nullptr};
    ICMCompressionSessionRef session = nullptr;
    // The clock starts after the component is opened and configured, and covers creating, flushing
    // and releasing the session, as the library's run covers its own New and Dispose.
    const auto start = std::chrono::steady_clock::now();
    VYStatus err = ICMCompressionSessionCreate(nullptr, kWidth, kHeight, kAVCCompressorSubType, 25, options,
                                               attributes, &record, &session);
    ICMCompressionSessionOptionsRelease(options);
    BKRelease(attributes);
    // Time stamps count frames at a time scale of 25, so frame i is shown at i/25 s for 1/25 s.
    // The first error ends the loop.
    for (int i = 0; err == kErrNone && i < kFrames; ++i) {
        FWPixelBufferRef buffer = nullptr;
        err = FWPixelBufferCreateWithBytes(nullptr, kWidth, kHeight, FourCC("2vuy"),
                                           const_cast<uint8_t*>(Frames()[static_cast<size_t>(i)].data()),
                                           static_cast<size_t>(kWidth) * 2, nullptr, nullptr, nullptr, &buffer);
        if (err == kErrNone)
            err = ICMCompressionSessionEncodeFrame(
                session, buffer, i, 1, kVYValidDisplayTimeStamp | kVYValidDisplayDuration,
                nullptr, nullptr, nullptr);
        FWBufferRelease(buffer);
    }
    // With reordering allowed, frames may still be held back here; they must be flushed before
    // emitted is compared with kFrames.
    if (err == kErrNone) err = ICMCompressionSessionCompleteFrames(session, true, 0, 0);
    ICMCompressionSessionRelease(session);
    const double seconds = SecondsSince(start);
    CloseComponent(ci);
    return err == kErrNone && emitted == kFrames ? seconds / kFrames : -1;
}

// The same frames through the bare library with the parameters the component makes; -1 on a failure.
double LibrarySeconds() {
    AVCCompressorGlobals g;
    g.options = kFastOptions;
    AVCSessionValues values;
    // Matches the frame reordering allowed in SessionSeconds, so that both routes code with the
    // same picture pattern.
    values.reordering = true;
    h264::JVTLibCompParams p{};
    if (AVCCompressorParams(g, kWidth, kHeight, kCodecNormalQuality, &p, &values) != kErrNone) return -1;
    const auto start = std::chrono::steady_clock::now();
    h264::JVTLibCompGlobalsStruct* h = nullptr;
    if (h264::JVTLibCompNew(0, &p, &h) != 0) {
        h264::JVTLibCompDispose(h);
        return -1;
    }
    std::vector<uint8_t> buffer(h264::JVTLibCompGetMaxAccessUnitSize(h));
    uint32_t pending = 1;
    int coded = 0;
    bool ok = true;
    // Calls 0 to 7 feed pictures; from i = 8 on, null inputs drain held pictures until pending is
    // 0. The limit of 72 calls ends the loop even if pending never reaches 0.
    for (int i = 0; ok && (i < kFrames || pending != 0) && i < kFrames + 64; ++i) {
        h264::JVTLibCompPixelData d{};
        if (i < kFrames) {
            d.baseAddress = const_cast<uint8_t*>(Frames()[static_cast<size_t>(i)].data());
            d.rowBytes = kWidth * 2;
            d.pixelFormat = h264::kPixelFormat2vuy;
            d.width = kWidth;
            d.height = kHeight;
            d.duration = 1;
            d.timeScale = 25;
            d.displayIndex = static_cast<uint32_t>(i);
        }
        h264::JVTLibCompDataRateParams control{};
        h264::JVTLibCompDataRateParametersDefault(&control);
        control.frameNumber = static_cast<uint32_t>(i);
        control.frameRate = p.frameRate;
        // Goes in as the buffer's capacity and comes back as the bytes written, so it must be
        // reset before the next call. A call that yields no picture leaves 0 and isn't counted.
        uint32_t size = static_cast<uint32_t>(buffer.size());
        ok = h264::JVTLibCompEncodeFrame(h, i < kFrames ? &control : nullptr, i < kFrames ? &d : nullptr,
                                         h264::kJVTLayoutLength4, &size, buffer.data(), nullptr, nullptr, nullptr,
                                         &pending, nullptr, 0) == 0;
        if (size > 0) ++coded;
    }
    h264::JVTLibCompDispose(h);
    const double seconds = SecondsSince(start);
    return ok && coded == kFrames ? seconds / kFrames : -1;
}

void BM_SessionAgainstLibrary(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("the host does not start");
        return;
    }
    // Makes the pictures now, or their cost would fall into the first timed encode.
    Frames();
    for (auto _ : state) {
        const PairedTimes t = TimePairs(BenchRounds(3), SessionSeconds, LibrarySeconds);
        if (!t.ok) {
            state.SkipWithError("an encode failed");
            return;
        }
        ReportPairs(state, t, "library", static_cast<double>(kWidth) * kHeight);
    }
}
// One iteration is enough because the repeats are the rounds inside TimePairs.
BENCHMARK(BM_SessionAgainstLibrary)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeAgainstX264(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vistrel_bench_h264_compressor_component";
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "source_mjpeg.mov").string();
    // Written under a temporary name and renamed only if ffmpeg succeeds, so an interrupted run
    // leaves no partial movie under the final name. Only existence is checked: after a change to
    // kFrames or to this command, the old file must be deleted for it to take effect.
    if (!std::filesystem::exists(in))
        RunForOutput("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                     std::to_string(kFrames) + " -vf noise=alls=8:allf=t+u -c:v mjpeg -q:v 3 '" + in + ".tmp.mov' && mv '" +
                     in + ".tmp.mov' '" + in + "'");
    if (!std::filesystem::exists(in)) {
        state.SkipWithError("ffmpeg cannot make the source movie");
        return;
    }
    const std::string ours = BenchScratchPath("avc1", "ours.mov"), theirs = BenchScratchPath("avc1", "x264.mov");
    const std::string tool = BenchToolPath();
    if (tool.empty()) {
        state.SkipWithError("no vistrel tool beside the benchmarks");
        return;
    }
    // Wall-clock seconds a frame for a whole command, process start and file reading and writing
    // included; -1 if it exits with a non-zero status.
    auto run = [](const std::string& line) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(line.c_str()) != 0) return -1.0;
        return SecondsSince(start) / kFrames;
    };
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(3),
            [&] {
                // Clears the previous round's output before the clock starts; the ffmpeg command
                // overwrites its own through -y.
                std::remove(ours.c_str());
                return run("'" + tool + "' encode '" + in + "' '" + ours + "' --codec avc1 --setting 'opts=" +
                           kFastOptions + "' >/dev/null 2>&1");
            },
            [&] {
                return run("ffmpeg -v error -nostdin -y -i '" + in + "' -c:v libx264 -preset veryfast -threads 8 '" +
                           theirs + "' >/dev/null 2>&1");
            });
        // Both outputs go before the result is checked, so a failed run cleans up too; the source
        // movie stays for later runs.
        std::remove(ours.c_str());
        std::remove(theirs.c_str());
        if (!t.ok) {
            state.SkipWithError("an encode failed");
            return;
        }
        ReportPairs(state, t, "x264", static_cast<double>(kWidth) * kHeight);
    }
}
// Real time is needed here, since the encoding happens in child processes whose processor time the
// benchmark's own CPU clock doesn't count.
BENCHMARK(BM_EncodeAgainstX264)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
