// A recording of the video channel beside ffmpeg storing the same frames, in turns, by wall time (both
// are bound by the disk): ten seconds of 1080p '2vuy' at 30 fps (ffmpeg's testsrc2, as a raw file) from a
// hand-stepped compressing camera stored as the camera delivers them, through the grabber into a movie,
// beside `ffmpeg -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -r 30 -i F -c copy -y out.mov`. The rate
// counter is the frames' megabytes a second of our side.
// The same frames compressed to 'jpeg' at quality 512 beside `ffmpeg ... -c:v mjpeg -q:v 3` (reported
// only: two different encoders). And a free-running recording on the real clock, uncompressed, with every
// frame shown in the preview world: the frames dropped (the camera's frames missing between two added,
// by their times) are reported.
//
//     build/release/bench/record_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/capture/capture_clock.h"
#include "host/capture/vdig/video_digitizer.h"
#include "host/capture/virtual_camera.h"
#include "host/components/component_kit.h"
#include "host/files/aliases.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/movies/hand_clock.h"
#include "host/timebase/timebase.h"

namespace {

constexpr int kFrames = 300;
constexpr double kFrameBytes = 1920.0 * 1080 * 2;

struct Added {
    int frames = 0;
    TimeValue last = 0;
    long long dropped = 0;  // camera frames (20 units at 600) missing between two added
};

VYStatus CountFrames(SGChannel, Ptr, int32_t, int32_t*, int32_t, TimeValue time, int16_t writeType, RefConType refCon) {
    auto* a = reinterpret_cast<Added*>(refCon);
    if (writeType != kSGWriteAppend) return kErrNone;
    if (a->frames > 0 && time > a->last) a->dropped += std::max<long long>(0, (time - a->last + 10) / 20 - 1);
    a->last = time;
    ++a->frames;
    return kErrNone;
}

struct Run {
    OSType codec = FourCC("2vuy");
    bool freeRunning = false;  // on the real clock, every frame shown in the preview world
};

// Wall seconds of one recording into `out`; -1 when it fails or misses a frame (a free run: when it
// stores none). *added counts what the channel added.
double Record(const std::string& raw, const std::string& out, const Run& run, Added* added) {
    *added = Added{};
    std::shared_ptr<VYVideoDevice> device;
    // '2vuy' frames stored as the camera delivers them; for 'jpeg' the channel compresses its pixels.
    const std::string profile = run.codec == FourCC("2vuy") ? "compress" : "dma";
    if (VYAddVirtualCamera("file:" + raw + ",uyvy422,1920x1080@30,profile=" + profile, &device) != kErrNone) return -1;
    const std::string uid = device->Info().uid;
    VYCaptureClockSetHandStepped(!run.freeRunning);
    if (!run.freeRunning) VYHandClockSetMicros(0);
    ComponentInstance grabber = nullptr, clock = nullptr, digitizer = nullptr;
    GWorldPtr world = nullptr;
    SGChannel c = nullptr;
    const Rect frame{0, 0, 1080, 1920};
    AliasHandle alias = nullptr;
    const std::string where = std::filesystem::absolute(out).string();
    bool ok = VYRegisterVideoDigitizers() == kErrNone &&
              OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber) == kErrNone &&
              !StatusOf(SGInitialize(grabber));
    if (ok && !run.freeRunning) {
        TimeBase tb = nullptr;
        SGGetTimeBase(grabber, &tb);
        ok = tb != nullptr && OpenAComponent(VYHandClockComponent(), &clock) == kErrNone;
        if (ok) SetTimeBaseMasterClock(tb, clock, nullptr);
    }
    const int32_t usage = kSGUsageRecord | (run.freeRunning ? kSGUsagePlayDuringRecord : 0);
    ok = ok && NewGWorld(&world, 32, &frame, nullptr, nullptr, 0) == kErrNone && !SGSetGWorld(grabber, world, nullptr) &&
         !SGNewChannel(grabber, kSGVideoChannelSubType, &c) &&
         OpenAComponent(VYVideoDigitizerOfDevice(uid), &digitizer) == kErrNone &&
         !SGSetVideoDigitizerComponent(c, digitizer) && !SGSetChannelUsage(c, usage) &&
         !SGSetChannelBounds(c, &frame) && !SGSetVideoCompressorType(c, run.codec) &&
         NewAliasMinimalFromFullPath(static_cast<SInt16>(where.size()), where.c_str(), nullptr, nullptr, &alias) ==
             kErrNone &&
         !SGSetDataRef(grabber, reinterpret_cast<Handle>(alias), kAliasDataRefType, kSGOutputToDisk) &&
         !SGSetDataProc(grabber, &CountFrames, reinterpret_cast<RefConType>(added));
    if (ok && run.freeRunning) ok = !SGSetChannelPlayFlags(c, 4);  // every frame shown
    if (ok && run.codec == FourCC("jpeg")) {
        int16_t depth = 0;
        CompressorComponent compressor = nullptr;
        CodecQ spatial = 0, temporal = 0;
        int32_t keyFrameRate = 0;
        ok = !SGGetVideoCompressor(c, &depth, &compressor, &spatial, &temporal, &keyFrameRate) &&
             !SGSetVideoCompressor(c, depth, compressor, 512, temporal, keyFrameRate);
    }
    double seconds = -1;
    if (ok) {
        const auto start = std::chrono::steady_clock::now();
        ok = !StatusOf(SGStartRecord(grabber));
        const SInt64 micros = SInt64(kFrames) * 1000000 / 30;
        const SInt64 began = VYCaptureClockMicros();
        for (SInt64 at = 0; ok && at < micros;) {
            if (run.freeRunning) {
                usleep(2000);
                at = VYCaptureClockMicros() - began;
            } else {
                const SInt64 step = std::min<SInt64>(1000000 / 60, micros - at);
                VYCaptureClockStep(step);
                at += step;
            }
            ok = !StatusOf(SGIdle(grabber));
        }
        ok = !StatusOf(SGStop(grabber)) && ok;
        CloseComponent(grabber);
        grabber = nullptr;
        seconds = SecondsSince(start);
        // Every frame stored (a free run: some).
        if (!run.freeRunning && added->frames != kFrames) ok = false;
        if (run.freeRunning && added->frames == 0) ok = false;
    }
    CloseComponent(grabber);
    CloseComponent(clock);
    if (world) DisposeGWorld(world);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    VYRemoveVideoDevice(uid);
    std::remove(out.c_str());
    VYCaptureClockSetHandStepped(true);
    return ok ? seconds : -1;
}

double Ffmpeg(const std::string& raw, const std::string& out, const std::string& codec = "-c copy") {
    const auto start = std::chrono::steady_clock::now();
    const std::string said = RunForOutput("ffmpeg -hide_banner -nostdin -v error -f rawvideo -pix_fmt uyvy422 -s 1920x1080 "
                                          "-r 30 -i " + raw + " " + codec + " -y " + out + " 2>&1 && echo ok");
    const double seconds = SecondsSince(start);
    std::remove(out.c_str());
    return said.find("ok") != std::string::npos ? seconds : -1;
}

// The raw frames ffmpeg makes for the runs (empty when it could not).
std::string Frames() {
    struct Removed {
        std::string path;
        ~Removed() {
            if (!path.empty()) std::remove(path.c_str());
        }
    };
    static const Removed raw{[] {
        const std::string path = BenchScratchPath("record", "frames.uyvy");
        RunForOutput("ffmpeg -hide_banner -nostdin -v error -f lavfi -i testsrc2=s=1920x1080:r=30 -frames:v " +
                     std::to_string(kFrames) + " -pix_fmt uyvy422 -f rawvideo -y " + path);
        std::error_code ec;
        return std::filesystem::file_size(path, ec) == static_cast<std::uintmax_t>(kFrames * kFrameBytes) ? path
                                                                                                            : std::string();
    }()};
    return raw.path;
}

bool Start(benchmark::State& state) {
    VYCaptureClockSetHandStepped(true);
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("the bundle did not start");
        return false;
    }
    if (Frames().empty()) {
        state.SkipWithError("ffmpeg made no frames");
        return false;
    }
    return true;
}

void BM_RecordUncompressedBesideFfmpeg(benchmark::State& state) {
    if (!Start(state)) return;
    const std::string raw = Frames();
    const std::string ours = BenchScratchPath("record", "ours.mov"), theirs = BenchScratchPath("record", "ffmpeg.mov");
    for (auto _ : state) {
        Added added;
        const PairedTimes t = TimePairs(
            BenchRounds(3), [&] { return Record(raw, ours, Run{}, &added); }, [&] { return Ffmpeg(raw, theirs); });
        if (!t.ok) {
            state.SkipWithError("a side failed");
            break;
        }
        ReportPairs(state, t, "ffmpeg", 0);
        state.counters["MB/s"] = kFrames * kFrameBytes / 1e6 / t.aMedian;
    }
}
BENCHMARK(BM_RecordUncompressedBesideFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RecordJpegBesideFfmpegMjpeg(benchmark::State& state) {
    if (!Start(state)) return;
    const std::string raw = Frames();
    const std::string ours = BenchScratchPath("record", "ours_jpeg.mov"), theirs = BenchScratchPath("record", "ffmpeg_mjpeg.mov");
    for (auto _ : state) {
        Added added;
        Run run;
        run.codec = FourCC("jpeg");
        const PairedTimes t = TimePairs(
            BenchRounds(3), [&] { return Record(raw, ours, run, &added); },
            [&] { return Ffmpeg(raw, theirs, "-c:v mjpeg -q:v 3"); });
        if (!t.ok) {
            state.SkipWithError("a side failed");
            break;
        }
        ReportPairs(state, t, "ffmpeg", 0);
        state.counters["fps"] = kFrames / t.aMedian;
    }
}
BENCHMARK(BM_RecordJpegBesideFfmpegMjpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

// Ten seconds on the real clock with every frame previewed: the frames dropped are the figure.
void BM_RecordFreeRunningWithPreview(benchmark::State& state) {
    if (!Start(state)) return;
    const std::string raw = Frames();
    const std::string ours = BenchScratchPath("record", "ours_free.mov");
    for (auto _ : state) {
        Added added;
        Run run;
        run.freeRunning = true;
        const double seconds = Record(raw, ours, run, &added);
        if (seconds < 0) {
            state.SkipWithError("the recording failed");
            break;
        }
        state.counters["frames added"] = added.frames;
        state.counters["frames dropped"] = static_cast<double>(added.dropped);
        state.counters["s"] = seconds;
    }
}
BENCHMARK(BM_RecordFreeRunningWithPreview)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
