// A time-slaved child's sound played through its parent's movie track (the track's subcontext, the
// child's input context pulling its output context, slice by slice) beside the same child played
// alone, both the way `vistrel play --wav` plays them: a hand-stepped output device stepped a buffer
// at a time with the movie tasked before each, the tracks decoding inside the render calls. Goal: at
// most 1.2 times the child alone. ffmpeg decoding the child to WAVE is timed beside them
// (`ffmpeg -i CHILD -f wav -y /dev/null`). The child is made by ffmpeg when the benchmark starts
// (20 s of a 48 kHz stereo tone, 16-bit PCM); in the parent it starts at 1 s, and the parent plays
// to its end (the second before the child is silence, asked of no child).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/audio/audio_device.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"
#include "media/movie/movie_media.h"
#include "tests/support/movie_media_movies.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr double kRate = 48000;
constexpr int kChildSeconds = 20;
constexpr UInt32 kBuffer = 4096;  // the device buffer vistrel play --wav steps by default

struct Fixture {
    ScopedTempDir dir;
    SonorelDeviceID device = 0;
    bool ok = false;
    Fixture() {
        VistrelInitialize();
        VYSetMoviesFollowDataReferences(true);
        const std::string child = dir.Join("child.mov");
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
                                 std::to_string(kChildSeconds) + " -ac 2 -c:a pcm_s16le -f mov '" + child + "'";
        if (std::system(make.c_str()) != 0) return;
        vistrel::test::MovieMediaSample s;
        s.URL(1, "child.mov").Byte(kMovieMediaSlaveTimeAtom, 1);
        if (!vistrel::test::WriteMovieMediaMovie(dir.Join("parent.mov"), {{s.Bytes(), kChildSeconds * 600}}, 320, 240,
                                                 {}, 600))
            return;
        device = VYAudioAddDevice("MovieChildSoundBench", kRate);
        ok = device && VYAudioDeviceSetHandStepped(device, true) == kErrNone &&
             VYAudioDeviceSetBufferFrameSize(device, kBuffer) == kErrNone &&
             VYAudioSetDefaultOutputDevice(device) == kErrNone;
        VYAudioWaitForNotifications();
    }
    ~Fixture() {
        if (device) VYAudioRemoveDevice(device);
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

// Plays the movie from its start to its end as `vistrel play --wav` does; false when it cannot.
bool Play(Fixture& f, const std::string& path) {
    Movie m = nullptr;
    if (VYNewMovieFromPath(&m, path.c_str(), 0) != kErrNone) return false;
    for (SInt32 i = 1, n = GetMovieTrackCount(m); i <= n; ++i) {
        const UInt8 on = 1;
        if (Media media = GetTrackMedia(GetMovieIndTrack(m, i)))
            VYSetComponentProperty(GetMediaHandler(media), FourCC("audi"), FourCC("sync"), 1, &on);
    }
    const auto frames = static_cast<UInt64>(static_cast<double>(GetMovieDuration(m)) / GetMovieTimeScale(m) * kRate);
    VYHandClockSetMicros(0);
    bool ok = VYSetMovieHandClock(m) == kErrNone;
    SetMovieTimeValue(m, 0);
    ok = ok && PrerollMovie(m, 0, 0x10000) == kErrNone;
    SetMovieRate(m, 0x10000);
    for (UInt64 done = 0; ok && done < frames; done += kBuffer) {
        MoviesTask(m, 0);
        ok = VYAudioDeviceStep(f.device, kBuffer) == kErrNone;
        VYHandClockSetMicros(static_cast<SInt64>(static_cast<double>(done + kBuffer) * 1e6 / kRate));
    }
    SetMovieRate(m, 0);
    DisposeMovie(m);
    return ok;
}

void Report(benchmark::State& state, const PairedTimes& t) {
    ReportPairs(state, t, "child_alone", 0);
    if (t.bMedian > 0) state.counters["parent_over_child"] = t.aMedian / t.bMedian;
    // ffmpeg writing the child as WAVE: the user time its -benchmark line reports.
    const std::string report = RunForOutput("ffmpeg -hide_banner -nostdin -benchmark -i '" +
                                            Shared().dir.Join("child.mov") + "' -f wav -y /dev/null 2>&1");
    const size_t at = report.find("utime=");
    if (at != std::string::npos) state.counters["ffmpeg_ms"] = 1000 * std::atof(report.c_str() + at + 6);
}

void BM_ChildThroughParentBesideChildAlone(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) return state.SkipWithError("no child (ffmpeg) or no device");
    const int rounds = BenchRounds(3);
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            rounds,
            [&] {
                const double start = ProcessCpuSeconds();
                Play(f, f.dir.Join("parent.mov"));
                return ProcessCpuSeconds() - start;
            },
            [&] {
                const double start = ProcessCpuSeconds();
                Play(f, f.dir.Join("child.mov"));
                return ProcessCpuSeconds() - start;
            });
        Report(state, t);
    }
}
BENCHMARK(BM_ChildThroughParentBesideChildAlone)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
