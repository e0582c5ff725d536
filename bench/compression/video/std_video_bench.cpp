// Frames through a compression session built from the standard video compression component's options,
// in turns with what it stands beside: ten 1920x1080 frames of ffmpeg's testsrc2 (32-bit ARGB, made at
// start-up), 'jpeg' with the video settings' quality, 'fit ' into 1280 x 720 (the session is made at the
// size 'derw' and 'derh' give and scales each frame to it), against
//  - ffmpeg's `scale=1280:720,format=yuvj420p` and `-c:v mjpeg` on the same frames, one thread, its user
//    time from -benchmark (vs_ffmpeg: above 1, ours the faster);
//  - the same session with options made by hand (the component's overhead, vs_by_hand: 0.98 is 2 %
//    slower).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/compression_session.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace {

// Measures encoding frames through a compression session whose options come from the standard
// video compression component. Frames made by ffmpeg are loaded once and shared by two sessions,
// one with the component's options and one with options set by hand. The component is configured
// first, because the first session is created at the size it derives and the second borrows its
// depth and quality. Single frames are timed in turns between the sessions, then batches of ten
// against ffmpeg, which reads the same frames from the file; the file is therefore deleted only at
// the end.
constexpr int kW = 1920, kH = 1080, kFrames = 10, kOutW = 1280, kOutH = 720;

// The static initialiser runs ffmpeg on the first call only; later calls return the same path. The
// process number in the name keeps simultaneous runs apart.
const std::string& FramesFile() {
    static const std::string path = [] {
        const std::string p = "/tmp/vistrel_std_video_bench_" + std::to_string(::getpid()) + ".argb";
        RunForOutput("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                     std::to_string(kFrames) + " -pix_fmt argb -f rawvideo " + p);
        return p;
    }();
    return path;
}

// Loads the frames once and keeps them until the program ends, so the pixel buffers made over
// these bytes never outlive them.
const std::vector<std::vector<unsigned char>>& Frames() {
    static const std::vector<std::vector<unsigned char>> frames = [] {
        std::vector<std::vector<unsigned char>> v;
        FILE* f = std::fopen(FramesFile().c_str(), "rb");
        const size_t frame = static_cast<size_t>(kW) * kH * 4;
        std::vector<unsigned char> one(frame);
        // Only whole frames are kept, each 1920 * 1080 * 4 = 8,294,400 bytes. A missing file or a
        // short last read ends the loop, and the benchmark then sees a count other than 10 and
        // skips.
        while (f && std::fread(one.data(), 1, frame, f) == frame)
            v.push_back(one);
        if (f) std::fclose(f);
        return v;
    }();
    return frames;
}

// The session calls this with each encoded frame. refCon points to the byte total of the owning
// Session, which grows only when there was no error.
VYStatus CountFrame(void* refCon, ICMCompressionSessionRef, VYStatus err, ICMEncodedFrameRef frame, void*) {
    if (err == kErrNone) *static_cast<size_t*>(refCon) += ICMEncodedFrameGetDataSize(frame);
    return err;
}

// Owns one compression session and a pixel buffer for each source frame. The session holds the
// address of `bytes` for its callback, so a Session has to stay where it was constructed and must
// not be copied or moved.
struct Session {
    ICMCompressionSessionRef session = nullptr;
    std::vector<FWPixelBufferRef> buffers;
    size_t bytes = 0;
    size_t next = 0;
    Session(ICMCompressionSessionOptionsRef options, int width, int height) {
        ICMEncodedFrameOutputRecord record{CountFrame, &bytes, nullptr};
        // A failed creation leaves `session` null; the benchmark tests this before it encodes
        // anything.
        if (ICMCompressionSessionCreate(nullptr, width, height, FourCC("jpeg"), 600, options, nullptr, &record,
                                        &session) != kErrNone)
            session = nullptr;
        for (const auto& f : Frames()) {
            FWPixelBufferRef pb = nullptr;
            FWPixelBufferCreateWithBytes(nullptr, kW, kH, k32ARGBPixelFormat, const_cast<unsigned char*>(f.data()),
                                         kW * 4, nullptr, nullptr, nullptr, &pb);
            buffers.push_back(pb);
        }
    }
    ~Session() {
        // The session goes first, while the buffers it was given and the byte total its callback
        // writes to still exist.
        ICMCompressionSessionRelease(session);
        for (FWPixelBufferRef pb : buffers)
            FWBufferRelease(pb);
    }
    bool Frame() {
        // With 600 units a second, 24 units are 1/25 s. The eleventh call has next = 10, so it
        // uses buffer 0 again but at time 240: the pictures repeat while the times keep rising.
        // There has to be at least one buffer, since their number is the divisor.
        const TimeValue64 t = static_cast<TimeValue64>(next) * 24;
        FWPixelBufferRef pb = buffers[next++ % buffers.size()];
        return ICMCompressionSessionEncodeFrame(session, pb, t, 24,
                                                kVYValidDisplayTimeStamp |
                                                    kVYValidDisplayDuration,
                                                nullptr, nullptr, nullptr) == kErrNone;
    }
};

void BM_StdVideoSessionFrame(benchmark::State& state) {
    // The exact frame count matters later, because Frame() divides by the number of buffers and
    // the ffmpeg comparison assumes ten frames.
    if (VistrelInitialize() != kErrNone || Frames().size() != kFrames) {
        state.SkipWithError("no frames (ffmpeg) or no host");
        return;
    }
    ComponentInstance ci = OpenDefaultComponent(kStandardCompressionType, kStandardVideoCompressionSubType);
    if (!ci || SCDefaultPictHandleSettings(ci, nullptr, 1) != kErrNone) {
        state.SkipWithError("no standard video compression");
        return;
    }
    SCSpatialSettings spatial{};
    // The settings are read, changed and written back, so only the codec changes. The depth and
    // quality read here are also the ones given to the hand-made options.
    SCGetInfo(ci, kSCSpatialSettingsType, &spatial);
    spatial.codecType = FourCC("jpeg");
    spatial.codec = nullptr;
    SCSetInfo(ci, kSCSpatialSettingsType, &spatial);
    // Passes the address of its own copy of the value with a size of 4, the size of an int32_t.
    auto set = [&](OSType id, int32_t v) { VYSetComponentProperty(ci, FourCC("scdv"), id, 4, &v); };
    set(FourCC("iwdt"), kOutW);
    set(FourCC("ihgt"), kOutH);
    set(FourCC("swdt"), kW);
    set(FourCC("shgt"), kH);
    const OSType fit = FourCC("fit ");
    VYSetComponentProperty(ci, FourCC("scdv"), FourCC("scam"), 4, &fit);
    int32_t width = 0, height = 0;
    VYGetComponentProperty(ci, FourCC("scdv"), FourCC("derw"), 4, &width, nullptr);
    VYGetComponentProperty(ci, FourCC("scdv"), FourCC("derh"), 4, &height, nullptr);
    ICMCompressionSessionOptionsRef fromComponent = nullptr;
    // Unless the component derives exactly 1280 x 720, the two sessions would encode different
    // sizes and their times could not be compared.
    if (width != kOutW || height != kOutH || SCCopyCompressionSessionOptions(ci, &fromComponent) != kErrNone) {
        state.SkipWithError("the component's options");
        CloseComponent(ci);
        return;
    }
    // By hand: the same compressor, depth and quality.
    ICMCompressionSessionOptionsRef byHand = nullptr;
    ICMCompressionSessionOptionsCreate(nullptr, &byHand);
    const int32_t depth = spatial.depth;
    const CodecQ quality = spatial.spatialQuality;
    ICMCompressionSessionOptionsSetProperty(byHand, kVYSessionOptionsClass,
                                            kVYSessionOptionDepth, 4, &depth);
    ICMCompressionSessionOptionsSetProperty(byHand, kVYSessionOptionsClass,
                                            kVYSessionOptionSpatialQuality, 4, &quality);
    // The sizes are equal by now, but the first session takes the component's own answer and the
    // second the constants, so only the origin of the options differs.
    Session ours(fromComponent, width, height), hand(byHand, kOutW, kOutH);
    // Both option objects are released once the sessions have been made; nothing further down uses
    // them.
    ICMCompressionSessionOptionsRelease(fromComponent);
    ICMCompressionSessionOptionsRelease(byHand);
    if (!ours.session || !hand.session) {
        state.SkipWithError("the sessions cannot be made");
        CloseComponent(ci);
        return;
    }
    const int rounds = BenchRounds(5);
    const std::string ffmpegArgs = "-f rawvideo -pix_fmt argb -s 1920x1080 -i " + FramesFile() +
                                   " -threads 1 -vf scale=1280:720,format=yuvj420p -c:v mjpeg -threads 1";
    for (auto _ : state) {
        // One call encodes one frame on each side. The two sessions advance separately, so each
        // goes through the same pictures in the same order.
        const PairedTimes vsHand = TimeCallPairs(rounds, [&] { return ours.Frame(); }, [&] { return hand.Frame(); });
        ReportPairs(state, vsHand, "by_hand", double{kW} * kH);
        const AgainstFfmpeg vsFfmpeg = TimeAgainstFfmpeg(
            rounds,
            [&] {
                // Our side is measured in processor time rather than elapsed time because ffmpeg's
                // figure is user time. A failed frame returns -1 in place of a duration.
                const double start = ProcessCpuSeconds();
                for (int i = 0; i < kFrames; ++i)
                    if (!ours.Frame()) return -1.0;
                return ProcessCpuSeconds() - start;
            },
            ffmpegArgs);
        ReportAgainstFfmpeg(state, vsFfmpeg, kFrames, "ours_fps");
        // `next` counts every frame submitted to this session, in both comparisons, and `bytes`
        // has grown over the same calls, so the quotient is a mean over the whole run.
        state.counters["bytes_per_frame"] = static_cast<double>(ours.bytes) / static_cast<double>(ours.next);
    }
    CloseComponent(ci);
    std::remove(FramesFile().c_str());
}
BENCHMARK(BM_StdVideoSessionFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
