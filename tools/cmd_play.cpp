// vistrel play FILE --wav OUT [--start S] [--duration D] [--rate R] [--device-rate HZ]
// [--device-buffer FRAMES] [--float]:
// plays a movie's sound as a player does: every enabled sound track through its media handler,
// its audio preparation and its audio sub-context, mixed by the movie's audio context into a
// virtual output device that is stepped by hand, a buffer at a time, with the movie tasked
// before each buffer. What the device plays is written to a WAVE file (16-bit, or 32-bit float
// with --float). The movie runs on the hand-stepped clock, moved on by each buffer's duration as
// the device plays it, so movie time and the samples rendered move together; the handlers run in
// their synchronous mode, so the preparation decodes inside each render and the output does not
// depend on how fast the machine is.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/audio/audio_capture.h"
#include "host/audio/audio_device.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/sound/sound_description.h"
#include "tools/commands.h"
#include "tools/movie_report.h"
#include "tools/play_video.h"

namespace {

const char kUsage[] =
    "usage: vistrel play FILE --wav OUT [--start S] [--duration D] [--rate R] [--device-rate HZ]\n"
    "                    [--device-channels N] [--device-buffer FRAMES] [--float]\n"
    "       vistrel play FILE (--framemd5 | --png DIR) [--start S] [--duration D] [--rate R] [--realtime] "
    "[--visual-context\n"
    "                    [--adjust hue=H,saturation=S,brightness=B,contrast=C] [--deinterlace "
    "first|blend]]\n";
constexpr UInt32 kDefaultBufferFrames = 4096;

int fail(const char* path, const char* what, OSStatus err) {
    std::fprintf(stderr, "vistrel play: %s: %s: %d (%s)\n", path, what, static_cast<int>(err),
                 StatusName(static_cast<OSErr>(err)));
    return 1;
}

struct Options {
    const char* path = nullptr;
    const char* out = nullptr;
    double start = -1;  // seconds; -1: the beginning (the end in reverse)
    double duration = -1;
    double rate = 1.0;
    bool framemd5 = false;
    std::string pngDir;
    bool realtime = false;
    bool visualContext = false;
    VistrelVisualUnits units;
    double deviceRate = 0;      // 0: the first sound track's rate
    UInt32 deviceChannels = 0;  // 0: mono for a mono first track, else stereo
    UInt32 bufferFrames = kDefaultBufferFrames;  // the device's buffer, stepped whole
    bool floats = false;
};

bool Number(const std::string& text, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (!end || *end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Where the last edit of a track that plays media ends, in seconds: the track's own time of the
// edit's start and the media time the edit plays (the movie's time scale rounds track ends up).
double SoundEnd(Track t, TimeScale movieScale) {
    double end = 0;
    const TimeScale mediaScale = GetMediaTimeScale(GetTrackMedia(t));
    for (SInt32 i = 1, n = GetTrackEditCount(t); i <= n; ++i) {
        TrackEditInfo e{};
        if (GetTrackEditInfo(t, i, &e) != noErr) break;
        double stop = static_cast<double>(e.trackStart + e.trackDuration) / movieScale;
        if (e.mediaTime >= 0 && e.mediaRate == 0x10000 && mediaScale > 0)
            stop = std::min(stop, static_cast<double>(e.trackStart) / movieScale +
                                      static_cast<double>(e.mediaDuration) / mediaScale);
        end = std::max(end, stop);
    }
    // No later than the media itself ends (an edit's media duration is its track duration
    // converted, which the movie's time scale rounds up).
    const TimeValue64 media = GetMediaDuration64(GetTrackMedia(t));
    if (GetTrackEditCount(t) == 1 && mediaScale > 0)
        end = std::min(end, static_cast<double>(media) / mediaScale);
    return end;
}

// The sound tracks' handlers, the rate of the first one and where the last one ends.
std::vector<ComponentInstance> SoundHandlers(Movie movie, double* firstRate, UInt32* firstChannels,
                                             double* soundEnd) {
    std::vector<ComponentInstance> out;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        Media m = GetTrackMedia(t);
        OSType type = 0;
        if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        if (type != FourCC("soun") || !GetTrackEnabled(t) || !GetMediaHandler(m)) continue;
        if (out.empty() && firstRate) {
            Handle d = NewHandle(0);
            GetMediaSampleDescription(m, 1, d);
            AudioStreamBasicDescription f{};
            if (VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                              kSoundDescriptionPropertyID_PlaybackStreamDescription, sizeof f,
                                              &f, nullptr) == noErr) {
                *firstRate = f.mSampleRate;
                *firstChannels = f.mChannelsPerFrame;
            }
            DisposeHandle(d);
        }
        if (soundEnd) *soundEnd = std::max(*soundEnd, SoundEnd(t, GetMovieTimeScale(movie)));
        out.push_back(GetMediaHandler(m));
    }
    return out;
}

struct Device {
    AudioDeviceID id = 0;
    AudioDeviceID previousDefault = 0;
    ~Device() {
        if (!id) return;
        VYAudioDeviceSetCaptureSink(id, nullptr);
        VYAudioRemoveDevice(id);
    }
};

int play(const Options& o, Movie movie) {
    double trackRate = 0, soundEnd = 0;
    UInt32 trackChannels = 0;
    const std::vector<ComponentInstance> handlers =
        SoundHandlers(movie, &trackRate, &trackChannels, &soundEnd);
    if (handlers.empty()) {
        std::fprintf(stderr, "vistrel play: %s: no sound track\n", o.path);
        return 1;
    }
    const double deviceRate = o.deviceRate > 0 ? o.deviceRate : (trackRate > 0 ? trackRate : 44100);
    Device device;
    device.id = VYAudioAddDevice("VistrelPlayOutput", deviceRate);
    if (!device.id) return fail(o.path, "output device", kErrParam);
    if (OSStatus err = VYAudioDeviceSetHandStepped(device.id, true))
        return fail(o.path, "output device", err);
    const UInt32 channels = o.deviceChannels ? o.deviceChannels : (trackChannels == 1 ? 1 : 2);
    if (channels != 2)
        if (OSStatus err = VYAudioDeviceSetChannelCount(device.id, channels))
            return fail(o.path, "output device", err);
    if (OSStatus err = VYAudioDeviceSetBufferFrameSize(device.id, o.bufferFrames))
        return fail(o.path, "output device", err);
    if (OSStatus err = VYAudioSetDefaultOutputDevice(device.id)) return fail(o.path, "output device", err);
    VYAudioWaitForNotifications();

    const TimeScale scale = GetMovieTimeScale(movie);
    const double movieSeconds =
        std::min(static_cast<double>(GetMovieDuration64(movie)) / scale, soundEnd > 0 ? soundEnd : 1e300);
    const bool reverse = o.rate < 0;
    double start = o.start >= 0 ? o.start : (reverse ? movieSeconds : 0.0);
    start = std::clamp(start, 0.0, movieSeconds);
    double seconds = reverse ? start : movieSeconds - start;
    if (o.duration >= 0) seconds = std::min(seconds, o.duration);
    const WavCaptureSink::Sample sampleKind =
        o.floats ? WavCaptureSink::Sample::kFloat32 : WavCaptureSink::Sample::kInt16;
    const double wanted = seconds * deviceRate / std::fabs(o.rate);
    if (!(wanted <= static_cast<double>(WavCaptureSink::MaxFrames(sampleKind, channels)))) {
        std::fprintf(stderr,
                     "vistrel play: %s: %.0f s of sound is more than a WAVE file holds (give --start and "
                     "--duration)\n",
                     o.path, seconds / std::fabs(o.rate));
        return 1;
    }
    const auto frames = static_cast<UInt64>(std::llround(wanted));

    // Each handler decodes inside the render calls.
    for (ComponentInstance h : handlers) {
        const UInt8 on = 1;
        VYSetComponentProperty(h, FourCC("audi"), FourCC("sync"), 1, &on);
    }
    const Fixed rate = static_cast<Fixed>(std::lround(o.rate * 65536.0));
    const auto startTime = static_cast<TimeValue>(std::llround(start * scale));
    // Movie time follows the frames the device has played, not the machine's clock.
    VYHandClockSetMicros(0);
    if (OSErr err = VYSetMovieHandClock(movie)) return fail(o.path, "clock", err);
    SetMovieTimeValue(movie, startTime);
    if (OSErr err = PrerollMovie(movie, startTime, rate)) return fail(o.path, "preroll", err);

    OSStatus sinkErr = noErr;
    auto sink = WavCaptureSink::Create(o.out, sampleKind, channels, deviceRate, &sinkErr);
    if (!sink) return fail(o.out, "output file", sinkErr);
    if (OSStatus err = VYAudioDeviceSetCaptureSink(device.id, sink)) return fail(o.out, "output device", err);
    SetMovieRate(movie, rate);
    for (UInt64 done = 0; done < frames;) {
        MoviesTask(movie, 0);
        const auto step = static_cast<UInt32>(std::min<UInt64>(o.bufferFrames, frames - done));
        if (OSStatus err = VYAudioDeviceStep(device.id, step)) return fail(o.path, "playing", err);
        // A track whose decoder failed plays silence from there: the play stops.
        for (ComponentInstance h : handlers) {
            SoundMediaDecodeFailure f{};
            if (VYGetComponentProperty(h, kMoviePropertyClassAudio, kSoundMediaPropertyDecodeFailure, sizeof f, &f,
                                       nullptr) == noErr &&
                f.status != noErr) {
                const std::string what =
                    f.sampleNumber > 0 ? "decoding sound sample " + std::to_string(f.sampleNumber) : "decoding sound";
                return fail(o.path, what.c_str(), f.status);
            }
        }
        done += step;
        // Whole microseconds from the start, so the rounding never accumulates.
        VYHandClockSetMicros(static_cast<SInt64>(std::llround(static_cast<double>(done) * 1e6 / deviceRate)));
    }
    VYAudioDeviceSetCaptureSink(device.id, nullptr);
    SetMovieRate(movie, 0);
    if (OSStatus err = sink->Finish()) return fail(o.out, "writing", err);
    return 0;
}

int runPlay(const std::vector<std::string>& args) {
    Options o;
    auto usage = [] {
        std::fputs(kUsage, stderr);
        return 2;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if ((a == "--wav" || a == "--out") && hasValue && !o.out) {
            o.out = args[++i].c_str();
        } else if (a == "--start" && hasValue) {
            if (!Number(args[++i], &o.start) || o.start < 0) return usage();
        } else if (a == "--duration" && hasValue) {
            if (!Number(args[++i], &o.duration) || o.duration < 0) return usage();
        } else if (a == "--rate" && hasValue) {
            if (!Number(args[++i], &o.rate) || o.rate == 0 || std::fabs(o.rate) > 8) return usage();
        } else if (a == "--device-rate" && hasValue) {
            if (!Number(args[++i], &o.deviceRate) || o.deviceRate < 8000 || o.deviceRate > 192000)
                return usage();
        } else if (a == "--device-channels" && hasValue) {
            double n = 0;
            if (!Number(args[++i], &n) || n < 1 || n > 8 || n != std::floor(n)) return usage();
            o.deviceChannels = static_cast<UInt32>(n);
        } else if (a == "--device-buffer" && hasValue) {
            double n = 0;
            if (!Number(args[++i], &n) || n < kAudioDeviceMinBufferFrames || n > kAudioDeviceMaxBufferFrames ||
                n != std::floor(n))
                return usage();
            o.bufferFrames = static_cast<UInt32>(n);
        } else if (a == "--float") {
            o.floats = true;
        } else if (a == "--framemd5") {
            o.framemd5 = true;
        } else if (a == "--png" && hasValue && o.pngDir.empty()) {
            o.pngDir = args[++i];
            if (o.pngDir.empty()) return usage();
        } else if (a == "--realtime") {
            o.realtime = true;
        } else if (a == "--visual-context") {
            o.visualContext = true;
        } else if (a == "--adjust" && hasValue) {
            if (!VistrelParseAdjust(args[++i], &o.units)) return usage();
        } else if (a == "--deinterlace" && hasValue) {
            const std::string& d = args[++i];
            if (d != "first" && d != "blend") return usage();
            o.units.deinterlace = d == "first" ? 1 : 2;
        } else if (!o.path && !a.empty() && a[0] != '-') {
            o.path = a.c_str();
        } else {
            return usage();
        }
    }
    const bool video = o.framemd5 || !o.pngDir.empty();
    if (!o.path || (o.out != nullptr) == video || (o.framemd5 && !o.pngDir.empty())) return usage();
    if (!video && (o.realtime || o.visualContext)) return usage();
    // The units stand in front of a visual context.
    if (!o.visualContext && (o.units.adjust || o.units.deinterlace != 0)) return usage();
    if (OSErr err = VistrelInitialize()) return fail(o.path, "start-up", err);
    Movie movie = nullptr;
    if (OSErr err = VYNewMovieFromPath(&movie, o.path, 0)) {
        std::fprintf(stderr, "vistrel play: %s: %s\n", o.path, MovieFailureText(err).c_str());
        return 1;
    }
    int status = 0;
    if (video) {
        VideoPlayOptions v;
        v.path = o.path;
        v.framemd5 = o.framemd5;
        v.pngDir = o.pngDir;
        v.start = o.start;
        v.duration = o.duration;
        v.rate = o.rate;
        v.realtime = o.realtime;
        v.visualContext = o.visualContext;
        v.units = o.units;
        status = VistrelPlayVideo(v, movie);
    } else {
        status = play(o, movie);
    }
    DisposeMovie(movie);
    return status;
}

const ToolCommandRegistrar reg(
    {"play",
     "play FILE --wav OUT [--start S] [--duration D] [--rate R] [--device-rate HZ] [--device-buffer FRAMES] "
     "[--float] | "
     "play FILE (--framemd5 | --png DIR) [--start S] [--duration D] [--rate R] [--realtime] "
     "[--visual-context [--adjust hue=H,saturation=S,brightness=B,contrast=C] [--deinterlace first|blend]]",
     "play a movie's sound into a WAVE file, or its video through its handlers as framemd5 lines or PNG "
     "files",
     runPlay});

}  // namespace
