// What the video handlers' benchmarks share: one second of 640 x 480 ARGB frames that ffmpeg makes
// in a temporary folder (removed at exit; not committed), a video handler answering 'vide' media
// while it lives, and the classic handler's play of a movie into a port.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/support/bench_support.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/media_types.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/threads/threads.h"
#include "host/threads/time.h"
#include "media/video/video_media.h"

namespace video_bench {

// The process's temporary folder for the movies, named after the benchmark.
inline std::string TempDir(const std::string& name) {
    static const std::string dir = [&name] {
        const char* base = std::getenv("TMPDIR");
        std::string d = std::string(base && *base ? base : "/tmp") + "/vistrel-" + name + "-XXXXXX";
        if (!::mkdtemp(d.data())) std::abort();
        static std::string remove = d;
        std::atexit([] { RunForOutput("rm -rf '" + remove + "'"); });
        return d;
    }();
    return dir;
}

// One second of ffmpeg's testsrc2 at fps, 640 x 480 ARGB, in the codec ffmpeg names `codec`
// ("rawvideo", "png").
inline std::string TestMovie(const std::string& dir, const std::string& codec, int fps) {
    const std::string p = dir + "/" + codec + std::to_string(fps) + ".mov";
    if (::access(p.c_str(), R_OK) != 0)
        RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size=640x480:rate=" +
                     std::to_string(fps) + " -frames:v " + std::to_string(fps) + " -c:v " + codec +
                     " -pix_fmt argb -y '" + p + "' 2>&1");
    return p;
}

// While it lives, 'vide' media opens the handler `registration` names; then `restore` again.
class VideMediaHandler {
  public:
    VideMediaHandler(const ComponentRegistration& registration, const ComponentRegistration& restore)
        : restore_(restore) {
        ComponentDescription looking{kMediaHandlerComponentType, kVideoMediaType, 0, 0, 0};
        if (Component c = FindNextComponent(nullptr, &looking)) UnregisterComponent(c);
        ComponentRegistration r = registration;
        r.description.componentType = kMediaHandlerComponentType;
        r.description.componentSubType = kVideoMediaType;
        component_ = RegisterComponentWithEntry(r);
    }
    ~VideMediaHandler() {
        if (component_) UnregisterComponent(component_);
        RegisterComponentWithEntry(restore_);
    }
    VideMediaHandler(const VideMediaHandler&) = delete;
    VideMediaHandler& operator=(const VideMediaHandler&) = delete;

  private:
    const ComponentRegistration& restore_;
    Component component_ = nullptr;
};

// Sleeps until the movie shows its next frame (VYGetMovieMicrosecondsToNextFrame), at most 50 ms:
// a 60 fps frame in one sleep, and a stale answer (a rate or time changed meanwhile) soon corrected.
inline void SleepUntilNextFrame(Movie movie) {
    const SInt64 micros = VYGetMovieMicrosecondsToNextFrame(movie);
    std::this_thread::sleep_for(
        std::chrono::microseconds(micros < 0 ? 50000 : std::min<SInt64>(micros, 50000)));
}

// The process's minor page faults and voluntary context switches so far.
struct ProcessEvents {
    long faults = 0;
    long switches = 0;
    static ProcessEvents Now() {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        return {u.ru_minflt, u.ru_nvcsw};
    }
    ProcessEvents operator-(const ProcessEvents& o) const {
        return {faults - o.faults, switches - o.switches};
    }
};

struct PortPlay {
    double seconds = 0;    // processor time of the play
    ProcessEvents events;  // over the same stretch
    int drawn = 0;         // frames the classic handler drew, at most `due`
    int timedDrawn = 0;    // of those, the frames drawn inside `seconds` (all but the first, drawn stopped)
};

// The classic handler plays the movie from 0 at rate 1 into `port` to its end, the movie tasked
// at each frame's time (and at least every 50 ms), sleeping between. The first frame is drawn stopped; it
// counts as drawn on time.
inline PortPlay PlayIntoPort(Movie movie, CGrafPtr port, int due) {
    Track track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    auto* g = static_cast<Video1Globals*>(GetComponentInstanceStorage(GetMediaHandler(GetTrackMedia(track))));
    SetMovieGWorld(movie, port, nullptr);
    SetMovieTimeValue(movie, 0);
    MoviesTask(movie, 0);
    const UInt32 before = g->framesDrawn.load() - 1;
    PrerollMovie(movie, 0, 0x10000);
    const double cpu = ProcessCpuSeconds();
    const ProcessEvents events = ProcessEvents::Now();
    const UInt32 timedBefore = g->framesDrawn.load();
    SetMovieRate(movie, 0x10000);
    const TimeValue end = GetMovieDuration(movie);
    while (GetMovieTime(movie, nullptr) < end) {
        MoviesTask(movie, 0);
        SleepUntilNextFrame(movie);
    }
    MoviesTask(movie, 0);
    SetMovieRate(movie, 0);
    PortPlay play;
    play.seconds = ProcessCpuSeconds() - cpu;
    play.events = ProcessEvents::Now() - events;
    play.drawn = std::min(due, static_cast<int>(g->framesDrawn.load() - before));
    play.timedDrawn = static_cast<int>(g->framesDrawn.load() - timedBefore);
    return play;
}

}  // namespace video_bench
