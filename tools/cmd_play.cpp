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
#include "tools/media_samples.h"
#include "tools/movie_report.h"
#include "tools/play_video.h"
#include "tools/progress.h"
#include "tools/tool_output.h"

namespace {

const ToolSyntax kSyntax{
    "play",
    {"FILE --wav OUT [--start S] [--duration D] [--rate R] [--device-rate HZ] [--device-channels N] "
     "[--device-buffer FRAMES] [--float]",
     "FILE (--framemd5 | --png DIR) [--start S] [--duration D] [--rate R] [--realtime] [--visual-context "
     "[--adjust ...] [--deinterlace first|blend]]",
     "FILE --window [--framemd5 | --png DIR] [--start S] [--duration D] [--rate R] [--realtime]"},
    "play a movie's sound into a WAVE file, or its video through its handlers as framemd5 lines or PNG files",
    {
        {"wav", "OUT",
         "play the enabled sound tracks, mixed, into the WAVE file OUT (- writes the samples "
         "alone, without a header, to standard output)"},
        {"out", "OUT", "the same as --wav"},
        {"framemd5", nullptr,
         "play the video and list each frame drawn as a framemd5 line of its ARGB "
         "pixels, as it is drawn"},
        {"png", "DIR", "play the video and write each frame drawn as DIR/frame_NNNN.png"},
        {"start", "S", "start at S seconds (default: the beginning, or the end when playing backward)"},
        {"duration", "D", "play D seconds of the movie (default: to its end)"},
        {"rate", "R", "the rate, -8 to 8 but not 0 (negative plays backward; default 1)"},
        {"device-rate", "HZ",
         "the output device's sample rate, 8000-192000 (default: the first sound "
         "track's)"},
        {"device-channels", "N",
         "the output device's channels, 1-8 (default: mono for a mono first "
         "track, else stereo)"},
        {"device-buffer", "FRAMES", "the device's buffer, stepped whole"},
        {"float", nullptr, "write 32-bit float samples (16-bit by default)"},
        {"realtime", nullptr,
         "play the video on the microsecond clock and report the frames drawn and "
         "not drawn"},
        {"window", nullptr,
         "play the video into a window (on the --display, or composed in memory) until the movie ends or "
         "the window is closed; --framemd5 and --png then give the main screen of each frame"},
        {"visual-context", nullptr,
         "play the video through the second video handler into a pixel-buffer "
         "visual context"},
        kVisualAdjustOption,
        kVisualDeinterlaceOption,
        kToolProgressOption,
        kToolQuietOption,
    },
    "The movie plays on a clock stepped by hand, so what is written does not depend on how fast the "
    "machine is. Sound that cannot be read or decoded, and frames that cannot be drawn, end the run with "
    "the reason and exit status 1; OUT is then not written. A WAVE file is written to a temporary file "
    "and renamed when the run succeeds."};
constexpr UInt32 kDefaultBufferFrames = 4096;

int fail(const char* path, const char* what, OSStatus err) {
    std::fprintf(stderr, "vistrel play: %s: %s: %d (%s)\n", path, what, static_cast<int>(err),
                 StatusName(static_cast<OSErr>(err)));
    return 1;
}

struct Options {
    const ToolArgs* args = nullptr;  // for --progress and --quiet
    const char* path = nullptr;
    const char* out = nullptr;
    double start = -1;  // seconds; -1: the beginning (the end in reverse)
    double duration = -1;
    double rate = 1.0;
    bool framemd5 = false;
    std::string pngDir;
    bool realtime = false;
    bool visualContext = false;
    bool window = false;
    VistrelVisualUnits units;
    double deviceRate = 0;                       // 0: the first sound track's rate
    UInt32 deviceChannels = 0;                   // 0: mono for a mono first track, else stereo
    UInt32 bufferFrames = kDefaultBufferFrames;  // the device's buffer, stepped whole
    bool floats = false;
};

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
        const MovieShortfall fragments = FindMovieShortfall(movie, FourCC("soun"));
        std::fprintf(stderr, "vistrel play: %s: no sound track%s%s\n", o.path, fragments.status ? " (" : "",
                     fragments.status ? (fragments.text + ")").c_str() : "");
        return 1;
    }
    // Sound that cannot be read is not played as silence: the run fails, saying where, as vistrel
    // samples says it.
    const MovieShortfall shortfall = FindMovieShortfall(movie, FourCC("soun"));
    if (shortfall.status != noErr) {
        std::fprintf(stderr, "vistrel play: %s: %s; %s is not written\n", o.path, shortfall.text.c_str(),
                     o.out);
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
    ToolOutput file;
    std::string why;
    const ToolOutput::Refusal refusal = file.Open(o.out, {}, &why);
    if (refusal != ToolOutput::Refusal::kNone) {
        std::fprintf(stderr, "vistrel play: %s: %s\n", o.out, why.c_str());
        return refusal == ToolOutput::Refusal::kIsAnInput ? 2 : 1;
    }
    std::shared_ptr<WavCaptureSink> sink;
    if (file.IsStandardOutput()) {
        sink = WavCaptureSink::CreateHeaderless(stdout, sampleKind, channels, deviceRate, &sinkErr);
    } else {
        file.CloseStream();
        sink = WavCaptureSink::Create(file.WritePath(), sampleKind, channels, deviceRate, &sinkErr);
    }
    if (!sink) return fail(o.out, "output file", sinkErr);
    if (OSStatus err = VYAudioDeviceSetCaptureSink(device.id, sink)) return fail(o.out, "output device", err);
    SetMovieRate(movie, rate);
    ToolProgress progress(*o.args);
    for (UInt64 done = 0; done < frames;) {
        MoviesTask(movie, 0);
        const auto step = static_cast<UInt32>(std::min<UInt64>(o.bufferFrames, frames - done));
        if (OSStatus err = VYAudioDeviceStep(device.id, step)) {
            std::fprintf(stderr, "vistrel play: %s: playing: %s; %s is not written\n", o.path,
                         StatusText(static_cast<OSErr>(err)).c_str(), o.out);
            return 1;
        }
        // A track whose decoder failed plays silence from there: the play stops.
        for (ComponentInstance h : handlers) {
            SoundMediaDecodeFailure f{};
            if (VYGetComponentProperty(h, kMoviePropertyClassAudio, kSoundMediaPropertyDecodeFailure,
                                       sizeof f, &f, nullptr) == noErr &&
                f.status != noErr) {
                const std::string what = f.sampleNumber > 0
                                             ? "decoding sound sample " + std::to_string(f.sampleNumber)
                                             : "decoding sound";
                std::fprintf(stderr, "vistrel play: %s: %s: %s; %s is not written\n", o.path, what.c_str(),
                             StatusText(static_cast<OSErr>(f.status)).c_str(), o.out);
                return 1;
            }
        }
        done += step;
        // Whole microseconds from the start, so the rounding never accumulates.
        VYHandClockSetMicros(static_cast<SInt64>(std::llround(static_cast<double>(done) * 1e6 / deviceRate)));
        progress.Update(-1, static_cast<double>(done) / deviceRate * std::fabs(o.rate));
    }
    progress.Done();
    VYAudioDeviceSetCaptureSink(device.id, nullptr);
    SetMovieRate(movie, 0);
    if (OSStatus err = sink->Finish()) return fail(o.out, "writing", err);
    if (!file.Commit(&why)) {
        std::fprintf(stderr, "vistrel play: %s: cannot be written: %s\n", o.out, why.c_str());
        return 1;
    }
    return 0;
}

int runPlay(ToolArgs& args) {
    Options o;
    o.args = &args;
    if (args.Operands().size() != 1)
        return ToolUsageError(kSyntax, args.Operands().empty() ? "no FILE given" : "one FILE at a time");
    const std::string path = args.Operands()[0];
    o.path = path.c_str();
    const std::string out = args.Has("wav") ? args.Value("wav") : args.Value("out");
    if (args.Has("wav") && args.Has("out")) args.Fail("--wav and --out are the same: give one");
    if (!out.empty()) o.out = out.c_str();
    args.Real("start", 0, 1e12, -1, &o.start);
    args.Real("duration", 0, 1e12, -1, &o.duration);
    args.Real("rate", -8, 8, 1, &o.rate);
    if (o.rate == 0) args.Fail("rate is -8 to 8 but not 0");
    args.Real("device-rate", 8000, 192000, 0, &o.deviceRate);
    long long n = 0;
    args.Integer("device-channels", 1, 8, 0, &n);
    o.deviceChannels = static_cast<UInt32>(n);
    args.Integer("device-buffer", kAudioDeviceMinBufferFrames, kAudioDeviceMaxBufferFrames,
                 kDefaultBufferFrames, &n);
    o.bufferFrames = static_cast<UInt32>(n);
    o.floats = args.Has("float");
    o.framemd5 = args.Has("framemd5");
    o.pngDir = args.Value("png");
    o.realtime = args.Has("realtime");
    o.visualContext = args.Has("visual-context");
    o.window = args.Has("window");
    VistrelReadUnitOptions(args, &o.units);
    if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
    auto usage = [](const std::string& why) { return ToolUsageError(kSyntax, why); };
    const bool video = o.framemd5 || !o.pngDir.empty() || o.window;
    if ((o.out != nullptr) == video || (o.framemd5 && !o.pngDir.empty()))
        return usage("one output: --wav OUT, --framemd5, --png DIR or --window");
    if (!video && (o.realtime || o.visualContext))
        return usage("--realtime and --visual-context play the video");
    if (o.window && o.visualContext) return usage("--window plays into a window's port, not a --visual-context");
    // The units stand in front of a visual context.
    if (!o.visualContext && (o.units.adjust || o.units.deinterlace != 0))
        return usage("--adjust and --deinterlace stand in front of a --visual-context");
    if (o.out && ToolSameFile(path, o.out))
        return usage(std::string(o.out) + " is also the input: it would be overwritten");
    ToolSetInputs({path});
    if (OSErr err = VistrelInitialize()) return fail(o.path, "start-up", err);
    Movie movie = ToolOpenMovie("play", path);
    if (!movie) return 1;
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
        v.window = o.window;
        v.units = o.units;
        v.args = &args;
        status = VistrelPlayVideo(v, movie);
    } else {
        status = play(o, movie);
    }
    DisposeMovie(movie);
    return status;
}

const ToolCommandRegistrar reg({&kSyntax, runPlay});

}  // namespace
