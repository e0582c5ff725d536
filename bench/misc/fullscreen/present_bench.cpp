// The full-screen presentation's costs. (1) A 1080p movie ffmpeg made, presented in mode 3 on a 1920 x
// 1080 headless screen with the run loop stepped as fast as it goes (each step a frame's time of the
// run loop clock and of the movie's hand clock, the idle timer firing and the controller idled), beside
// the play road drawing the same movie into a world of the same size (the movie on the hand clock,
// stepped a frame at a time and tasked), in alternating rounds (goal: at least 0.95 times the play
// road's frames a second). (2) The idle timer's re-arm, and (3) one property set with its
// announcement, in microseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/bedrock/bkrunloop.h"
#include "host/components/component_properties.h"
#include "host/core/fixmath.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/component.h"
#include "host/interfaces/fullscreen_glue.h"
#include "host/interfaces/fullscreen_types.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/movies_entry.h"

namespace {

constexpr int kFrames = 30;
constexpr double kFrameSeconds = 1.0 / 30;

struct Movie1080 {
    std::string path;
    bool ok = false;
    Movie1080() {
        path = BenchScratchPath("present", "1080p.mov");
        const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " +
                                std::to_string(kFrames) + " -c:v mjpeg -q:v 4 -pix_fmt yuvj420p '" + path + "' && echo ok";
        ok = RunForOutput(cmd).find("ok") != std::string::npos;
    }
    ~Movie1080() { std::remove(path.c_str()); }
};

Movie1080& TheMovie() {
    static Movie1080 m;
    return m;
}

Movie OpenOnHandClock() {
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, TheMovie().path.c_str(), 0) != kErrNone) return nullptr;
    VYSetMovieHandClock(movie);
    return movie;
}

// The play road: the movie drawn into a 1080p world a frame at a time. Seconds per frame.
double PlayRoad() {
    Movie movie = OpenOnHandClock();
    if (!movie) return -1;
    const Rect r{0, 0, 1080, 1920};
    GWorldPtr world = nullptr;
    if (VYNewGWorld(&world, 32, &r, nullptr, nullptr, 0) != kErrNone) return -1;
    SetMovieGWorld(movie, world, nullptr);
    SetMovieBox(movie, &r);
    VYHandClockSetMicros(0);
    SetMovieRate(movie, kFixed1);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        VYHandClockAdvance(static_cast<SInt64>(kFrameSeconds * 1e6));
        MoviesTask(movie, 0);
    }
    const double s = SecondsSince(start) / kFrames;
    DisposeMovie(movie);
    DisposeGWorld(world);
    return s;
}

// The presentation: the same movie presented in mode 3 on the 1080p screen. Seconds per frame.
double Presented() {
    Movie movie = OpenOnHandClock();
    if (!movie) return -1;
    ComponentInstance mc = NewMovieController(movie, nullptr, kMCCreateNotVisible);
    ComponentInstance fsp = OpenDefaultComponent(kVYFullScreenComponentType, kVYFullScreenComponentSubType);
    double s = -1;
    const UInt8 idle = 1;
    const SInt16 mode = kVYPresentModeFit;
    VYHandClockSetMicros(0);
    if (mc && fsp &&
        VYSetComponentProperty(fsp, kVYPresentationPropertyClass, kVYPresentationController, sizeof mc, &mc) == kErrNone &&
        VYSetComponentProperty(fsp, kVYPresentationPropertyClass, kVYPresentationIdle, 1, &idle) == kErrNone &&
        VYSetComponentProperty(fsp, kVYPresentationPropertyClass, kVYPresentationMode, sizeof mode, &mode) == kErrNone &&
        FullScreenBeginPresentation(fsp) == kErrNone) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            VYHandClockAdvance(static_cast<SInt64>(kFrameSeconds * 1e6));
            BKRunLoopRunInMode(kBKRunLoopDefaultMode, kFrameSeconds, false);
            MCIdle(mc);  // the application's tasking of its controller
        }
        s = SecondsSince(start) / kFrames;
        FullScreenEndPresentation(fsp);
    }
    CloseComponent(fsp);
    DisposeMovieController(mc);
    DisposeMovie(movie);
    return s;
}

void SetUpScreen() {
    VistrelInitialize();
    const VYScreenSpec screen{Rect{0, 0, 1080, 1920}, 32};
    VYSetScreens(&screen, 1);
    VYRunLoopUseSteppedClock(true, 0);
}

void BM_Presented1080pAgainstPlayRoad(benchmark::State& state) {
    SetUpScreen();
    if (!TheMovie().ok) return state.SkipWithError("ffmpeg could not make the movie");
    PairedTimes t;
    for (auto _ : state) t = TimePairs(BenchRounds(5), Presented, PlayRoad);
    if (!t.ok) return state.SkipWithError("a side failed");
    // Above 1 the presentation is the faster; the goal is at least 0.95.
    state.counters["fps"] = 1 / t.aMedian;
    state.counters["play_road_fps"] = 1 / t.bMedian;
    state.counters["vs_play_road"] = t.ratioMedian;
    state.counters["vs_play_road_low"] = t.ratioLow;
    state.counters["vs_play_road_high"] = t.ratioHigh;
}
BENCHMARK(BM_Presented1080pAgainstPlayRoad)->Iterations(1)->Unit(benchmark::kMillisecond);

// A presentation of a short movie held open for the two small measures.
struct Held {
    Movie movie = nullptr;
    ComponentInstance mc = nullptr, fsp = nullptr;
    bool ok = false;
    Held() {
        SetUpScreen();
        if (!TheMovie().ok || !(movie = OpenOnHandClock())) return;
        MCDoAction(mc = NewMovieController(movie, nullptr, kMCCreateNotVisible), kMCActionSetLooping,
                   reinterpret_cast<void*>(1));
        fsp = OpenDefaultComponent(kVYFullScreenComponentType, kVYFullScreenComponentSubType);
        ok = fsp && VYSetComponentProperty(fsp, kVYPresentationPropertyClass, kVYPresentationController, sizeof mc, &mc) ==
                        kErrNone &&
             FullScreenBeginPresentation(fsp) == kErrNone;
    }
};

Held& H() {
    static Held h;
    return h;
}

void Listener(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void* heard) {
    ++*static_cast<long*>(heard);
}

// One firing of the idle timer, which re-arms it: the run loop stepped to it and run for no time.
void BM_IdleTimerRearm(benchmark::State& state) {
    Held& h = H();
    if (!h.ok) return state.SkipWithError("no presentation");
    for (auto _ : state) {
        VYRunLoopStepClock(1.0);  // the re-arm is at most a second ahead
        BKRunLoopRunInMode(kBKRunLoopDefaultMode, 0, false);
    }
}
BENCHMARK(BM_IdleTimerRearm)->Unit(benchmark::kMicrosecond);

// One set of 'levl' (alternating values) with its announcement heard by a listener.
void BM_PropertySetAnnounced(benchmark::State& state) {
    Held& h = H();
    if (!h.ok) return state.SkipWithError("no presentation");
    long heard = 0;
    VYAddComponentPropertyListener(h.fsp, kVYPresentationPropertyClass, kVYPresentationLevel, Listener, &heard);
    SInt32 level = 0;
    VYGetComponentProperty(h.fsp, kVYPresentationPropertyClass, kVYPresentationLevel, sizeof level, &level, nullptr);
    for (auto _ : state) {
        level = level ? 0 : 5;
        VYSetComponentProperty(h.fsp, kVYPresentationPropertyClass, kVYPresentationLevel, sizeof level, &level);
    }
    VYRemoveComponentPropertyListener(h.fsp, kVYPresentationPropertyClass, kVYPresentationLevel, Listener, &heard);
    if (heard != static_cast<long>(state.iterations())) state.SkipWithError("an announcement was missed");
}
BENCHMARK(BM_PropertySetAnnounced)->Unit(benchmark::kMicrosecond);

}  // namespace
