// The capture layer's virtual cameras: a raw-file camera delivering 300 1080p '2vuy' frames of ffmpeg's
// testsrc2 as fast as the capture clock is stepped, beside ffmpeg reading the same file as rawvideo and
// beside memcpy of the frames; the pattern camera at 1080p in frames a second; a digitizer playing a
// 1280 x 720 camera through into a 640 x 480 world (scaled) beside CopyBits of the same frame alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/capture/capture_clock.h"
#include "host/capture/vdig/video_digitizer.h"
#include "host/capture/virtual_camera.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/videodigitizer_glue.h"

namespace {

constexpr int kFrames = 300;
constexpr size_t kFrameBytes = 1920 * 1080 * 2;

const std::string& RawFile() {
    static const std::string path = [] {
        std::string p = BenchScratchPath("capture", "testsrc2_1080p.uyvy");
        std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30 -frames:v " +
                          std::to_string(kFrames) + " -pix_fmt uyvy422 -f rawvideo " + p;
        if (std::system(cmd.c_str()) != 0) return std::string();
        static const std::string removeAtExit = p;
        std::atexit([] { std::remove(removeAtExit.c_str()); });  // 1.2 GB
        return p;
    }();
    return path;
}

// Seconds of processor time for one pass of the camera over the file; negative on a failure.
double CameraPass() {
    VYCaptureClockSetHandStepped(true);
    std::shared_ptr<VYVideoDevice> cam;
    if (VYMakeVirtualCamera("file:" + RawFile() + ",uyvy422,1920x1080@30", &cam) != kErrNone) return -1;
    double start = ProcessCpuSeconds();
    if (cam->StartStream({4}) != kErrNone) return -1;
    uint64_t sum = 0;
    for (int k = 0; k < kFrames; ++k) {
        if (k) VYCaptureClockStep(33334);
        VYVideoFrame f;
        if (cam->ReadFrame(&f) != kErrNone || f.size != kFrameBytes) return -1;
        sum += f.data[f.size / 2];
        cam->ReleaseFrame(f);
    }
    benchmark::DoNotOptimize(sum);
    cam->StopStream();
    return ProcessCpuSeconds() - start;
}

void BM_RawFileCameraAgainstFfmpeg(benchmark::State& state) {
    if (RawFile().empty()) return state.SkipWithError("ffmpeg could not make the frames");
    for (auto _ : state) {
        // By processor time, user and system alike on both sides (reading the file is most of it), in
        // turns; ffmpeg's side as it reports itself.
        const std::string args = "-f rawvideo -pix_fmt uyvy422 -s 1920x1080 -i " + RawFile();
        PairedTimes t = TimePairs(
            BenchRounds(3), CameraPass, [&] {
                FfmpegTimes f = FfmpegProcessorTimes(args);
                return f.user + f.system > 0 ? f.user + f.system : -1.0;
            });
        if (!t.ok) return state.SkipWithError("a side failed");
        state.counters["camera_fps"] = kFrames / t.aMedian;
        state.counters["ffmpeg_fps"] = kFrames / t.bMedian;
        state.counters["vs_ffmpeg"] = t.ratioMedian;
        state.counters["vs_ffmpeg_low"] = t.ratioLow;
        // memcpy of the same frames, from memory, for scale.
        std::vector<uint8_t> a(kFrameBytes, 1), b(kFrameBytes);
        double start = ProcessCpuSeconds();
        for (int k = 0; k < kFrames; ++k) {
            std::memcpy(b.data(), a.data(), kFrameBytes);
            benchmark::ClobberMemory();
        }
        state.counters["memcpy_fps"] = kFrames / std::max(1e-9, ProcessCpuSeconds() - start);
    }
}
BENCHMARK(BM_RawFileCameraAgainstFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Pattern1080p(benchmark::State& state) {
    const OSType format = static_cast<OSType>(state.range(0));
    VYVideoMode mode{format, 1920, 1080, {1001, 30000}};
    int32_t rowBytes = VYVideoRowBytes(format, 1920);
    std::vector<uint8_t> frame(size_t(rowBytes) * 1080);
    SInt64 index = 0;
    double start = ProcessCpuSeconds();
    for (auto _ : state) {
        if (VYDrawCapturePattern(mode, index++, 0, frame.data(), rowBytes) != kErrNone)
            return state.SkipWithError("the pattern failed");
        benchmark::ClobberMemory();
    }
    double fps = double(index) / std::max(1e-9, ProcessCpuSeconds() - start);
    state.counters["fps"] = fps;
    state.counters["x_realtime_30"] = fps / 30;
}
BENCHMARK(BM_Pattern1080p)->Arg(0x32767579)->Arg(32)->Unit(benchmark::kMillisecond);  // '2vuy', ARGB

// Play-through with scaling: each grab is one new frame of a hand-stepped 1280 x 720 ARGB pattern camera
// drawn into a 640 x 480 world; beside it CopyBits of one such frame (already made) into the same world.
// The camera's making of its frame is part of the grab's cost.
void BM_PlayThroughScaledAgainstCopyBits(benchmark::State& state) {
    const OSType format = k32ARGBPixelFormat;  // a format CopyBits itself draws from
    VYCaptureClockSetHandStepped(true);
    VYRegisterVideoDigitizers();
    std::shared_ptr<VYVideoDevice> cam;
    const std::string text = "pattern:1280x720@30,format=32";
    if (VYAddVirtualCamera(text, &cam) != kErrNone) return state.SkipWithError("no camera");
    ComponentInstance digitizer = nullptr;
    if (OpenAComponent(VYVideoDigitizerOfDevice(cam->Info().uid), &digitizer) != kErrNone)
        return state.SkipWithError("no digitizer");
    const Rect dest{0, 0, 480, 640}, source{0, 0, 720, 1280};
    GWorldPtr world = nullptr, frame = nullptr;
    if (VYNewGWorld(&world, 32, &dest, nullptr, nullptr, 0) || VYNewGWorld(&frame, format, &source, nullptr, nullptr, 0))
        return state.SkipWithError("no worlds");
    Rect at = dest;
    if (VDSetPlayThruDestination(digitizer, GetGWorldPixMap(world), &at, nullptr, nullptr) != kErrNone)
        return state.SkipWithError("no play-through destination");
    // The frame CopyBits draws is the camera's.
    VYVideoMode mode{format, 1280, 720, {1, 30}};
    PixMap& f = **GetGWorldPixMap(frame);
    VYDrawCapturePattern(mode, 0, 0, reinterpret_cast<uint8_t*>(f.baseAddr), VYGetPixMapPtrRowBytes(&f));
    for (auto _ : state) {
        PairedTimes t = TimeCallPairs(
            BenchRounds(5),
            [&] {
                VYCaptureClockStep(33334);
                return VDGrabOneFrame(digitizer) == kErrNone;
            },
            [&] {
                CopyBits(GetGWorldPixMap(frame), GetGWorldPixMap(world), &source, &dest, kSrcCopyMode, nullptr);
                return PWError() == kErrNone;
            });
        if (!t.ok) return state.SkipWithError("a side failed");
        ReportPairs(state, t, "copybits", 640.0 * 480);
    }
    CloseComponent(digitizer);
    VYRemoveVideoDevice(cam->Info().uid);
    DisposeGWorld(frame);
    DisposeGWorld(world);
}
BENCHMARK(BM_PlayThroughScaledAgainstCopyBits)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
