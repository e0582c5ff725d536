// A recording of the video channel beside ffmpeg storing the same frames, in turns, by wall time (both
// are bound by the disk): ten seconds of 1080p '2vuy' at 30 fps (ffmpeg's testsrc2, as a raw file) from a
// hand-stepped compressing camera stored as the camera delivers them, through the grabber into a movie,
// beside `ffmpeg -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -r 30 -i F -c copy -y out.mov`. The rate
// counter is the frames' megabytes a second of our side.
//
//     build/release/bench/record_bench
#include <benchmark/benchmark.h>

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

// Wall seconds of one recording into `out`; -1 when it fails or misses a frame.
double Record(const std::string& raw, const std::string& out) {
    std::shared_ptr<VYVideoDevice> device;
    if (VYAddVirtualCamera("file:" + raw + ",uyvy422,1920x1080@30,profile=compress", &device) != kErrNone) return -1;
    const std::string uid = device->Info().uid;
    VYHandClockSetMicros(0);
    ComponentInstance grabber = nullptr, clock = nullptr, digitizer = nullptr;
    GWorldPtr world = nullptr;
    SGChannel c = nullptr;
    const Rect frame{0, 0, 1080, 1920};
    AliasHandle alias = nullptr;
    const std::string where = std::filesystem::absolute(out).string();
    bool ok = VYRegisterVideoDigitizers() == kErrNone &&
              OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber) == kErrNone &&
              !StatusOf(SGInitialize(grabber)) && OpenAComponent(VYHandClockComponent(), &clock) == kErrNone;
    if (ok) {
        TimeBase tb = nullptr;
        SGGetTimeBase(grabber, &tb);
        ok = tb != nullptr;
        if (ok) SetTimeBaseMasterClock(tb, clock, nullptr);
    }
    ok = ok && NewGWorld(&world, 32, &frame, nullptr, nullptr, 0) == kErrNone && !SGSetGWorld(grabber, world, nullptr) &&
         !SGNewChannel(grabber, kSGVideoChannelSubType, &c) &&
         OpenAComponent(VYVideoDigitizerOfDevice(uid), &digitizer) == kErrNone &&
         !SGSetVideoDigitizerComponent(c, digitizer) && !SGSetChannelUsage(c, kSGUsageRecord) &&
         !SGSetChannelBounds(c, &frame) && !SGSetVideoCompressorType(c, FourCC("2vuy")) &&
         NewAliasMinimalFromFullPath(static_cast<SInt16>(where.size()), where.c_str(), nullptr, nullptr, &alias) ==
             kErrNone &&
         !SGSetDataRef(grabber, reinterpret_cast<Handle>(alias), kAliasDataRefType, kSGOutputToDisk);
    double seconds = -1;
    if (ok) {
        const auto start = std::chrono::steady_clock::now();
        ok = !StatusOf(SGStartRecord(grabber));
        const SInt64 micros = SInt64(kFrames) * 1000000 / 30;
        for (SInt64 at = 0; ok && at < micros;) {
            const SInt64 step = std::min<SInt64>(1000000 / 60, micros - at);
            VYCaptureClockStep(step);
            at += step;
            ok = !StatusOf(SGIdle(grabber));
        }
        ok = !StatusOf(SGStop(grabber)) && ok;
        CloseComponent(grabber);
        grabber = nullptr;
        seconds = SecondsSince(start);
        // Every frame stored.
        std::error_code ec;
        if (std::filesystem::file_size(out, ec) < static_cast<std::uintmax_t>(kFrames * kFrameBytes)) ok = false;
    }
    CloseComponent(grabber);
    CloseComponent(clock);
    if (world) DisposeGWorld(world);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    VYRemoveVideoDevice(uid);
    std::remove(out.c_str());
    return ok ? seconds : -1;
}

double Ffmpeg(const std::string& raw, const std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    const std::string said = RunForOutput("ffmpeg -hide_banner -nostdin -v error -f rawvideo -pix_fmt uyvy422 -s 1920x1080 "
                                          "-r 30 -i " + raw + " -c copy -y " + out + " 2>&1 && echo ok");
    const double seconds = SecondsSince(start);
    std::remove(out.c_str());
    return said.find("ok") != std::string::npos ? seconds : -1;
}

void BM_RecordUncompressedBesideFfmpeg(benchmark::State& state) {
    VYCaptureClockSetHandStepped(true);
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("the bundle did not start");
    const std::string raw = BenchScratchPath("record", "frames.uyvy");
    const std::string ours = BenchScratchPath("record", "ours.mov"), theirs = BenchScratchPath("record", "ffmpeg.mov");
    RunForOutput("ffmpeg -hide_banner -nostdin -v error -f lavfi -i testsrc2=s=1920x1080:r=30 -frames:v " +
                 std::to_string(kFrames) + " -pix_fmt uyvy422 -f rawvideo -y " + raw);
    std::error_code ec;
    if (std::filesystem::file_size(raw, ec) != static_cast<std::uintmax_t>(kFrames * kFrameBytes))
        return state.SkipWithError("ffmpeg made no frames");
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(3), [&] { return Record(raw, ours); }, [&] { return Ffmpeg(raw, theirs); });
        if (!t.ok) {
            state.SkipWithError("a side failed");
            break;
        }
        ReportPairs(state, t, "ffmpeg", 0);
        state.counters["MB/s"] = kFrames * kFrameBytes / 1e6 / t.aMedian;
    }
    std::remove(raw.c_str());
}
BENCHMARK(BM_RecordUncompressedBesideFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
