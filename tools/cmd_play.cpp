// vistrel play FILE: plays a movie as a player does.
// Without an output its sound plays in real time to an audio device (the default output, or
// --audio-device UID): the system's devices are attached, the movie's time base runs on the clock the
// device's output feeds, and the command waits while the movie plays. Its pictures go into a window
// (--window, or any play with a display), drawn on that same clock, so they keep in step with the sound.
// With --wav OUT every enabled sound track plays through its media handler, its audio preparation
// and its audio sub-context, mixed by the movie's audio context into a virtual output device that is
// stepped by hand, a buffer at a time, with the movie tasked before each buffer. What the device
// plays is written to a WAVE file (16-bit, or 32-bit float with --float). The movie runs on the
// hand-stepped clock, moved on by each buffer's duration as the device plays it, so movie time and
// the samples rendered move together; the handlers run in their synchronous mode, so the preparation
// decodes inside each render and the output does not depend on how fast the machine is. Beside
// --framemd5 or --png (tools/play_video.cpp) the video's steps move the clock, the device playing the
// frames of each step, so one play gives both.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/captions.h"
#include "host/audio/audio_capture.h"
#include "host/audio/audio_device.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/windows.h"
#include "host/memory/memory.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/sound/channel_layout.h"
#include "host/sound/sound_description.h"
#include "host/threads/time.h"
#include "tools/commands.h"
#include "host/movies/media_samples.h"
#include "tools/movie_report.h"
#include "tools/play_video.h"
#include "tools/progress.h"
#include "tools/swf_movie.h"
#include "tools/tool_output.h"
#include "tools/tune_settle.h"

namespace {

const ToolSyntax kSyntax{
    "play",
    {"FILE [--window] [--audio-device UID] [--no-video] [--no-audio] [--start S] [--duration D] [--rate R] "
     "[--realtime]",
     "FILE --wav OUT [--start S] [--duration D] [--rate R] [--device-rate HZ] [--device-channels N] "
     "[--device-buffer FRAMES] [--float]",
     "FILE (--framemd5 | --png DIR) [--fps N] [--wav OUT ...] [--start S] [--duration D] [--rate R] "
     "[--realtime] "
     "[--visual-context [--adjust ...] [--deinterlace first|blend]]",
     "FILE --window (--framemd5 | --png DIR) [--wav OUT ...] [--start S] [--duration D] [--rate R] "
     "[--realtime]",
     "--list-devices"},
    "play a movie: its sound to an audio device and its pictures into a window in real time, or its sound "
    "into "
    "a WAVE file and its video through its handlers as framemd5 lines or PNG files; a bare SWF file is "
    "played as a movie of one Flash track (there is no SWF importer; vistrel --movie-property moov:flsc=4 lets "
    "its track play)",
    {
        {"audio-device", "UID",
         "without an output: play to the audio device UID (default: the system's default output; "
         "--list-devices lists them)"},
        {"list-devices", nullptr,
         "list the audio devices, the default first, with their rates, channels, buffers and latency"},
        {"no-video", nullptr, "play no video track"},
        {"no-audio", nullptr, "play no sound track"},
        {"wav", "OUT",
         "play the enabled sound tracks, mixed, into the WAVE file OUT (- writes the samples "
         "alone, without a header, to standard output)"},
        {"out", "OUT", "the same as --wav"},
        {"framemd5", nullptr,
         "play the video and list each frame drawn as a framemd5 line of its ARGB "
         "pixels, as it is drawn"},
        {"png", "DIR", "play the video and write each frame drawn as DIR/frame_NNNN.png"},
        {"fps", "N",
         "with --framemd5 or --png: step the clock N times a second, 1-1000 (default: by the frames of the "
         "first video track, 30 a second for a movie without one, whose text and other visual tracks draw "
         "at every step)"},
        {"start", "S", "start at S seconds (default: the beginning, or the end when playing backward)"},
        {"duration", "D", "play D seconds of the movie (default: to its end)"},
        {"rate", "R", "the rate, -8 to 8 but not 0 (negative plays backward; default 1)"},
        {"device-rate", "HZ",
         "the output device's sample rate, 8000-192000 (default: the first sound "
         "track's)"},
        {"device-channels", "N",
         "the output device's channels, 1-8 (default: mono for a mono first "
         "track, else stereo); more than two in a WAVE file's channel order"},
        {"device-buffer", "FRAMES", "the device's buffer, stepped whole"},
        {"float", nullptr, "write 32-bit float samples (16-bit by default)"},
        {"realtime", nullptr,
         "play the video on the movie's own clock and report the frames drawn and not drawn"},
        {"window", nullptr,
         "play the video into a window (on the --display, or composed in memory) until the movie ends or "
         "the window is closed, in step with the sound (the default with a --display); with --framemd5 or "
         "--png, on the clock stepped by hand, they give the main screen of each frame"},
        {"captions", "on|off",
         "show or hide the closed captions and subtitles of caption tracks in the frames drawn (default: "
         "closed captions off, subtitles on)"},
        {"caption-log", "OUT",
         "hand the caption tracks' captions to a client callback and write each message to OUT as a line: "
         "time (s), message, row, column, text, attributes (- is standard output); alone, the caption "
         "tracks are played by themselves"},
        {"visual-context", nullptr,
         "play the video through the second video handler into a pixel-buffer "
         "visual context"},
        kVisualAdjustOption,
        kVisualDeinterlaceOption,
        kToolProgressOption,
        kToolQuietOption,
    },
    "Without an output the movie plays in real time on the audio device's clock: its sound to the default "
    "output (ALSA's \"default\"), or to the virtual device when there is no sound device, which the command "
    "says, and its pictures into a window in step with it, shown on the --display (with --window and no "
    "display, composed in memory); without a display and --window the sound plays alone. Underruns are told. "
    "With --wav, --framemd5 or --png (--wav may go with one of the others, both from one play) the "
    "movie plays on a clock stepped by hand, so what is written does not depend on how fast the "
    "machine is. Sound that cannot be read or decoded, and frames that cannot be drawn, end the run with "
    "the reason and exit status 1; OUT is then not written. A WAVE file is written to a temporary file "
    "and renamed when the run succeeds."};
constexpr UInt32 kDefaultBufferFrames = 4096;

int fail(const char* path, const char* what, VYStatus err) {
    std::fprintf(stderr, "vistrel play: %s: %s: %d (%s)\n", path, what, static_cast<int>(err),
                 StatusName(static_cast<VYStatus>(err)));
    return 1;
}

struct Options {
    const ToolArgs* args = nullptr;  // for --progress and --quiet
    const char* path = nullptr;
    const char* out = nullptr;
    double start = -1;  // seconds; -1: the beginning (the end in reverse)
    double duration = -1;
    double fps = 0;  // --fps: steps a second (0: by the video's frames)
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
    std::string audioDevice;  // the device to play to in real time (its UID); empty: the default output
    bool noVideo = false, noAudio = false;
    std::string captions;    // "on", "off" or empty (each track's default)
    std::string captionLog;  // where the caption messages go, or empty
};

// Where the last edit of a track that plays media ends, in seconds: the track's own time of the
// edit's start and the media time the edit plays (the movie's time scale rounds track ends up).
double SoundEnd(Track t, VYTimeScale movieScale) {
    double end = 0;
    const VYTimeScale mediaScale = GetMediaTimeScale(GetTrackMedia(t));
    for (SInt32 i = 1, n = GetTrackEditCount(t); i <= n; ++i) {
        TrackEditInfo e{};
        if (GetTrackEditInfo(t, i, &e) != kErrNone) break;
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

// The labels of a sound description's channels, in its order; empty when it tells none.
std::vector<UInt32> ChannelLabels(Handle description) {
    UInt32 size = 0;
    if (VYSoundDescriptionGetPropertyInfo(description, kSoundDescriptionPropertyClass,
                                          kVYSoundDescChannelLayout, &size,
                                          nullptr) != kErrNone ||
        size < kSonorelChannelLayoutHeaderSize)
        return {};
    std::vector<uint8_t> bytes(size), expanded;
    if (VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass,
                                      kVYSoundDescChannelLayout, size, bytes.data(),
                                      nullptr) != kErrNone ||
        AudioChannelLayoutExpandIfPossible(reinterpret_cast<const AudioChannelLayout*>(bytes.data()), size,
                                           expanded) != kErrNone ||
        expanded.size() < kSonorelChannelLayoutHeaderSize)
        return {};
    const auto* layout = reinterpret_cast<const AudioChannelLayout*>(expanded.data());
    const UInt32 n = layout->mNumberChannelDescriptions;
    if (n > (expanded.size() - kSonorelChannelLayoutHeaderSize) / kSonorelChannelDescriptionSize) return {};
    std::vector<UInt32> labels;
    for (UInt32 i = 0; i < n; ++i)
        labels.push_back(layout->mChannelDescriptions[i].mChannelLabel);
    return labels;
}

// The sound tracks' handlers, the rate of the first one and where the last one ends. Movie tracks
// count among them: their child movies' sound plays through them; and music tracks, whose tune players
// play on the software synthesizer into the default device.
std::vector<ComponentInstance> SoundHandlers(Movie movie, double* firstRate, UInt32* firstChannels,
                                             double* soundEnd, std::vector<UInt32>* firstLabels = nullptr) {
    std::vector<ComponentInstance> out;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        Media m = GetTrackMedia(t);
        OSType type = 0;
        if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        if ((type != FourCC("soun") && type != FourCC("moov") && type != FourCC("musi")) || !GetTrackEnabled(t) ||
            !GetMediaHandler(m))
            continue;
        if (firstRate && *firstRate == 0 && type == FourCC("soun")) {
            Handle d = NewHandle(0);
            GetMediaSampleDescription(m, 1, d);
            AudioStreamBasicDescription f{};
            if (VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                              kVYSoundDescDecodeStreamDescription, sizeof f,
                                              &f, nullptr) == kErrNone) {
                *firstRate = f.mSampleRate;
                *firstChannels = f.mChannelsPerFrame;
            }
            if (firstLabels) *firstLabels = ChannelLabels(d);
            DisposeHandle(d);
        }
        if (soundEnd) *soundEnd = std::max(*soundEnd, SoundEnd(t, GetMovieTimeScale(movie)));
        out.push_back(GetMediaHandler(m));
    }
    return out;
}

// A device of more than two channels takes them in the order of a WAVE file's channel mask, as ffmpeg lays
// out that many (-ac N): 5.1 as L R C LFE Ls Rs. A device of the first track's channel count takes that
// track's own channels in that order (the labels of a WAVE file's speakers are numbered in the mask's
// order), so a movie's channels reach it as they are, mixed down only for fewer.
// The last of the labels numbered as a WAVE file's channel mask (its eighteenth speaker, top back right).
constexpr UInt32 kWaveMaskLastLabel = 18;

VYStatus SetWaveChannelOrder(SonorelDeviceID device, UInt32 channels, std::vector<UInt32> trackLabels) {
    using L = SonorelChannelLabel;
    static const std::vector<L> kOrders[] = {
        {kSonorelChannelLabel_Left, kSonorelChannelLabel_Right, kSonorelChannelLabel_Center},
        {kSonorelChannelLabel_Left, kSonorelChannelLabel_Right, kSonorelChannelLabel_Center,
         kSonorelChannelLabel_CenterSurround},
        {kSonorelChannelLabel_Left, kSonorelChannelLabel_Right, kSonorelChannelLabel_Center,
         kSonorelChannelLabel_LeftSurround, kSonorelChannelLabel_RightSurround},
        {kSonorelChannelLabel_Left, kSonorelChannelLabel_Right, kSonorelChannelLabel_Center,
         kSonorelChannelLabel_LFEScreen, kSonorelChannelLabel_LeftSurround,
         kSonorelChannelLabel_RightSurround},
        {kSonorelChannelLabel_Left, kSonorelChannelLabel_Right, kSonorelChannelLabel_Center,
         kSonorelChannelLabel_LFEScreen, kSonorelChannelLabel_CenterSurround,
         kSonorelChannelLabel_LeftSurround, kSonorelChannelLabel_RightSurround},
        {kSonorelChannelLabel_Left, kSonorelChannelLabel_Right, kSonorelChannelLabel_Center,
         kSonorelChannelLabel_LFEScreen, kSonorelChannelLabel_RearSurroundLeft,
         kSonorelChannelLabel_RearSurroundRight, kSonorelChannelLabel_LeftSurround,
         kSonorelChannelLabel_RightSurround},
    };
    if (channels < 3 || channels > 8) return kErrNone;
    std::vector<L> order = kOrders[channels - 3];
    std::sort(trackLabels.begin(), trackLabels.end());
    const bool speakers = trackLabels.size() == channels &&
                          trackLabels.front() >= kSonorelChannelLabel_Left &&
                          trackLabels.back() <= kWaveMaskLastLabel &&
                          std::adjacent_find(trackLabels.begin(), trackLabels.end()) == trackLabels.end();
    if (speakers) order.assign(trackLabels.begin(), trackLabels.end());
    std::vector<UInt8> bytes(SonorelChannelLayoutSize(channels));
    auto* layout = reinterpret_cast<AudioChannelLayout*>(bytes.data());
    layout->mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelDescriptions;
    layout->mNumberChannelDescriptions = channels;
    for (UInt32 i = 0; i < channels; ++i)
        layout->mChannelDescriptions[i].mChannelLabel = order[i];
    return VYAudioDeviceSetPreferredChannelLayout(device, layout, static_cast<UInt32>(bytes.size()));
}

struct Device {
    SonorelDeviceID id = 0;
    ~Device() {
        if (!id) return;
        VYAudioDeviceSetCaptureSink(id, nullptr);
        VYAudioRemoveDevice(id);
    }
};

// The sound of a play on the virtual clock: the enabled sound tracks mixed into a hand-stepped device
// whose buffers go to the WAVE file. Each step renders the frames asked for; the movie's hand clock
// follows the frames played.
struct SoundPlay {
    const Options& o;
    std::vector<ComponentInstance> handlers;
    Device device;
    double deviceRate = 0;
    UInt64 frames = 0;  // what the span holds
    UInt64 done = 0;    // frames stepped
    double startSeconds = 0;
    bool followsMovie = false;
    TimeValue64 seenDuration = 0;
    WavCaptureSink::Sample sampleKind = WavCaptureSink::Sample::kInt16;
    UInt32 channels = 2;
    double micros = 0;  // the clock's time asked for (combined with video)
    ToolOutput file;
    std::shared_ptr<WavCaptureSink> sink;
    Movie movie = nullptr;
    bool playersFound = false;
    std::vector<ComponentInstance> players;  // the music tracks' tune players, found at the first step

    explicit SoundPlay(const Options& options) : o(options) {}

    // 0 when set up; otherwise the exit status, the reason told.
    int Open(Movie movie) {
        this->movie = movie;
        double trackRate = 0, soundEnd = 0;
        UInt32 trackChannels = 0;
        std::vector<UInt32> trackLabels;
        handlers = SoundHandlers(movie, &trackRate, &trackChannels, &soundEnd, &trackLabels);
        if (handlers.empty()) {
            const MovieShortfall fragments = FindMovieShortfall(movie, FourCC("soun"));
            std::fprintf(stderr, "vistrel play: %s: no sound track%s%s\n", o.path, fragments.status ? " (" : "",
                         fragments.status ? (fragments.text + ")").c_str() : "");
            return 1;
        }
        // Sound that cannot be read is not played as silence: the run fails, saying where, as vistrel
        // samples says it.
        const MovieShortfall shortfall = FindMovieShortfall(movie, FourCC("soun"));
        if (shortfall.status != kErrNone) {
            std::fprintf(stderr, "vistrel play: %s: %s; %s is not written\n", o.path, shortfall.text.c_str(),
                         o.out);
            return 1;
        }
        deviceRate = o.deviceRate > 0 ? o.deviceRate : (trackRate > 0 ? trackRate : 44100);
        device.id = VYAudioAddDevice("VistrelPlayOutput", deviceRate);
        if (!device.id) return fail(o.path, "output device", kErrParam);
        if (VYStatus err = VYAudioDeviceSetHandStepped(device.id, true)) return fail(o.path, "output device", err);
        const UInt32 channels = o.deviceChannels ? o.deviceChannels : (trackChannels == 1 ? 1 : 2);
        if (channels != 2)
            if (VYStatus err = VYAudioDeviceSetChannelCount(device.id, channels))
                return fail(o.path, "output device", err);
        if (VYStatus err = SetWaveChannelOrder(device.id, channels, trackLabels))
            return fail(o.path, "output device", err);
        if (VYStatus err = VYAudioDeviceSetBufferFrameSize(device.id, o.bufferFrames))
            return fail(o.path, "output device", err);
        if (VYStatus err = VYAudioSetDefaultOutputDevice(device.id)) return fail(o.path, "output device", err);
        VYAudioWaitForNotifications();

        // The sound's span, with video beside it or not: what is written is the same whatever else plays.
        const VYTimeScale scale = GetMovieTimeScale(movie);
        const double movieSeconds =
            std::min(static_cast<double>(GetMovieDuration64(movie)) / scale, soundEnd > 0 ? soundEnd : 1e300);
        const bool reverse = o.rate < 0;
        double start = o.start >= 0 ? o.start : (reverse ? movieSeconds : 0.0);
        start = std::clamp(start, 0.0, movieSeconds);
        startSeconds = start;
        double seconds = reverse ? start : movieSeconds - start;
        if (o.duration >= 0) seconds = std::min(seconds, o.duration);
        sampleKind = o.floats ? WavCaptureSink::Sample::kFloat32 : WavCaptureSink::Sample::kInt16;
        this->channels = channels;
        const double wanted = seconds * deviceRate / std::fabs(o.rate);
        if (!(wanted <= static_cast<double>(WavCaptureSink::MaxFrames(sampleKind, channels)))) {
            std::fprintf(stderr,
                         "vistrel play: %s: %.0f s of sound is more than a WAVE file holds (give --start and "
                         "--duration)\n",
                         o.path, seconds / std::fabs(o.rate));
            return 1;
        }
        frames = static_cast<UInt64>(std::llround(wanted));
        // A play forwards to the end follows the movie's length as it changes: a presentation's
        // tracks take their children's lengths once the children load.
        followsMovie = !reverse && o.duration < 0;
        seenDuration = GetMovieDuration64(movie);

        // Each handler decodes inside the render calls.
        for (ComponentInstance h : handlers) {
            const UInt8 on = 1;
            VYSetComponentProperty(h, FourCC("audi"), FourCC("sync"), 1, &on);
        }
        VYStatus sinkErr = kErrNone;
        std::string why;
        const ToolOutput::Refusal refusal = file.Open(o.out, {}, &why);
        if (refusal != ToolOutput::Refusal::kNone) {
            std::fprintf(stderr, "vistrel play: %s: %s\n", o.out, why.c_str());
            return refusal == ToolOutput::Refusal::kIsAnInput ? 2 : 1;
        }
        if (file.IsStandardOutput()) {
            sink = WavCaptureSink::CreateHeaderless(stdout, sampleKind, channels, deviceRate, &sinkErr);
        } else {
            file.CloseStream();
            sink = WavCaptureSink::Create(file.WritePath(), sampleKind, channels, deviceRate, &sinkErr);
        }
        if (!sink) return fail(o.out, "output file", sinkErr);
        if (VYStatus err = VYAudioDeviceSetCaptureSink(device.id, sink)) return fail(o.out, "output device", err);
        return 0;
    }

    // The span again after the movie's length changed (a play to the end only).
    void FollowMovie(Movie movie) {
        if (!followsMovie || GetMovieDuration64(movie) == seenDuration) return;
        seenDuration = GetMovieDuration64(movie);
        double ignoredRate = 0, soundEnd = 0;
        UInt32 ignoredChannels = 0;
        std::vector<UInt32> ignoredLabels;
        SoundHandlers(movie, &ignoredRate, &ignoredChannels, &soundEnd, &ignoredLabels);
        const double movieSeconds =
            std::min(static_cast<double>(seenDuration) / GetMovieTimeScale(movie), soundEnd > 0 ? soundEnd : 1e300);
        const double wanted = std::max(0.0, movieSeconds - startSeconds) * deviceRate / std::fabs(o.rate);
        const auto most = static_cast<double>(WavCaptureSink::MaxFrames(sampleKind, channels));
        frames = static_cast<UInt64>(std::llround(std::min(wanted, most)));
    }

    // Plays `step` frames, then moves the hand clock to the frames played (whole microseconds from the
    // start, so the rounding never accumulates). 0, or the exit status with the reason told.
    int Step(UInt64 step) {
        if (step == 0) return 0;
        if (!playersFound) {
            players = MovieTunePlayers(movie);
            playersFound = true;
        }
        if (int status = Settle()) return status;
        if (VYStatus err = VYAudioDeviceStep(device.id, static_cast<Float64>(step))) {
            std::fprintf(stderr, "vistrel play: %s: playing: %s; %s is not written\n", o.path,
                         StatusText(static_cast<VYStatus>(err)).c_str(), o.out);
            return 1;
        }
        // A track whose decoder failed plays silence from there: the play stops.
        for (ComponentInstance h : handlers) {
            SoundMediaDecodeFailure f{};
            if (VYGetComponentProperty(h, kMoviePropertyClassAudio, kSoundMediaPropertyDecodeFailure,
                                       sizeof f, &f, nullptr) == kErrNone &&
                f.status != kErrNone) {
                const std::string what = f.sampleNumber > 0
                                             ? "decoding sound sample " + std::to_string(f.sampleNumber)
                                             : "decoding sound";
                std::fprintf(stderr, "vistrel play: %s: %s: %s; %s is not written\n", o.path, what.c_str(),
                             StatusText(static_cast<VYStatus>(f.status)).c_str(), o.out);
                return 1;
            }
        }
        done += step;
        // Never back: catching the tune players up may have moved the clock a little past the frames.
        VYHandClockSetMicros(std::max<SInt64>(
            VYHandClockMicros(), static_cast<SInt64>(std::llround(static_cast<double>(done) * 1e6 / deviceRate))));
        return Settle();
    }

    // The tune players' callbacks caught up with the clock, so the notes due land in the next frames.
    int Settle() {
        if (SettleTunePlayers(players)) return 0;
        std::fprintf(stderr, "vistrel play: %s: the tune players' callbacks do not catch up; %s is not written\n",
                     o.path, o.out);
        return 1;
    }

    // Moves the clock on by `by` microseconds of the movie's play, the device playing the frames of it
    // that lie inside the sound's span; past it the clock moves alone.
    int Advance(SInt64 by) {
        micros += static_cast<double>(by);
        const auto target =
            std::min(frames, static_cast<UInt64>(std::max(0.0, std::floor(micros * deviceRate / 1e6 + 0.5))));
        if (int status = Step(target > done ? target - done : 0)) return status;
        if (done >= frames) VYHandClockSetMicros(static_cast<SInt64>(std::llround(micros)));
        return 0;
    }

    int Finish() {
        // The rest of the sound's span when the video ended first.
        while (done < frames)
            if (int status = Step(std::min<UInt64>(o.bufferFrames, frames - done))) return status;
        VYAudioDeviceSetCaptureSink(device.id, nullptr);
        if (VYStatus err = sink->Finish()) return fail(o.out, "writing", err);
        std::string why;
        if (!file.Commit(&why)) {
            std::fprintf(stderr, "vistrel play: %s: cannot be written: %s\n", o.out, why.c_str());
            return 1;
        }
        return 0;
    }
};

int play(const Options& o, Movie movie) {
    SoundPlay sound(o);
    if (int status = sound.Open(movie)) return status;
    const VYTimeScale scale = GetMovieTimeScale(movie);
    const bool reverse = o.rate < 0;
    const double movieSeconds = static_cast<double>(GetMovieDuration64(movie)) / scale;
    const double start = std::clamp(o.start >= 0 ? o.start : (reverse ? movieSeconds : 0.0), 0.0, movieSeconds);
    const Fixed rate = static_cast<Fixed>(std::lround(o.rate * 65536.0));
    const auto startTime = static_cast<TimeValue>(std::llround(start * scale));
    // Movie time follows the frames the device has played, not the machine's clock.
    VYHandClockSetMicros(0);
    if (VYStatus err = VYSetMovieHandClock(movie)) return fail(o.path, "clock", err);
    SetMovieTimeValue(movie, startTime);
    if (VYStatus err = PrerollMovie(movie, startTime, rate)) return fail(o.path, "preroll", err);
    SetMovieRate(movie, rate);
    ToolProgress progress(*o.args);
    while (sound.done < sound.frames) {
        MoviesTask(movie, 0);
        sound.FollowMovie(movie);
        if (sound.done >= sound.frames) break;
        if (int status = sound.Step(std::min<UInt64>(o.bufferFrames, sound.frames - sound.done))) return status;
        progress.Update(-1, static_cast<double>(sound.done) / sound.deviceRate * std::fabs(o.rate));
    }
    progress.Done();
    SetMovieRate(movie, 0);
    return sound.Finish();
}

// The sound and the video of one play on the virtual clock: the video's steps move the clock, the
// device playing the frames of each step before the frame is taken.
int playBoth(const Options& o, VideoPlayOptions v, Movie movie) {
    SoundPlay sound(o);
    if (int status = sound.Open(movie)) return status;
    v.advance = [&sound](SInt64 micros) { return sound.Advance(micros); };
    if (int status = VistrelPlayVideo(v, movie)) return status;
    return sound.Finish();
}

// The video's part of the options.
VideoPlayOptions VideoOptions(const Options& o) {
    VideoPlayOptions v;
    v.args = o.args;
    v.path = o.path;
    v.framemd5 = o.framemd5;
    v.pngDir = o.pngDir;
    v.start = o.start;
    v.duration = o.duration;
    v.rate = o.rate;
    v.fps = o.fps;
    v.realtime = o.realtime;
    v.visualContext = o.visualContext;
    v.window = o.window;
    v.units = o.units;
    return v;
}

// ---- Playing to a device in real time ----------------------------------------------------------

// The device's UID, its name as a person reads it, or "" when it has none.
std::string DeviceText(SonorelDeviceID d, UInt32 property) {
    BKStringRef s = nullptr;
    UInt32 size = sizeof s;
    if (AudioDeviceGetProperty(d, 0, false, property, &size, &s) != kErrNone || !s) return "";
    char text[512] = {};
    BKStringGetCString(s, text, sizeof text, kBKStringEncodingUTF8);
    BKRelease(s);
    return text;
}

UInt32 DeviceValue(SonorelDeviceID d, UInt32 property) {
    UInt32 v = 0, size = sizeof v;
    AudioDeviceGetProperty(d, 0, false, property, &size, &v);
    return v;
}

SonorelDeviceID DefaultDevice() {
    SonorelDeviceID d = 0;
    UInt32 size = sizeof d;
    AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &d);
    return d;
}

// Every audio device, one a line: the default first, with what a player needs to know of it.
int listDevices() {
    VYAudioAttachSystemDevices();
    std::vector<SonorelDeviceID> ids(64);
    UInt32 size = static_cast<UInt32>(ids.size() * sizeof(SonorelDeviceID));
    AudioHardwareGetProperty(kSonorelHardwarePropertyDevices, &size, ids.data());
    ids.resize(size / sizeof(SonorelDeviceID));
    const SonorelDeviceID def = DefaultDevice();
    std::stable_partition(ids.begin(), ids.end(), [&](SonorelDeviceID d) { return d == def; });
    for (SonorelDeviceID d : ids) {
        AudioStreamBasicDescription f{};
        UInt32 fsize = sizeof f;
        AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyStreamFormat, &fsize, &f);
        const bool isVirtual = VYAudioDeviceIsVirtual(d);
        std::printf("%s%s: %s, %.0f Hz, %u channel%s, buffer %u frames, latency %u frames%s\n", d == def ? "* " : "  ",
                    DeviceText(d, kSonorelDevicePropertyDeviceUID).c_str(),
                    DeviceText(d, kSonorelDevicePropertyDeviceName).c_str(), f.mSampleRate, f.mChannelsPerFrame,
                    f.mChannelsPerFrame == 1 ? "" : "s", DeviceValue(d, kSonorelDevicePropertyBufferFrameSize),
                    DeviceValue(d, kSonorelDevicePropertyLatency), isVirtual ? " (virtual: nobody hears it)" : "");
    }
    if (VYAudioDeviceIsVirtual(def))
        std::printf("no sound device is the default output: the virtual device is (ALSA's \"default\" does not "
                    "open)\n");
    return 0;
}

bool HasEnabled(Movie movie, OSType kind) {
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        Media m = GetTrackMedia(t);
        OSType type = 0;
        if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        if (type == kind && GetTrackEnabled(t)) return true;
    }
    return false;
}

// The movie played as a player plays it: its sound to an audio device, and with `window` its pictures
// into a window. The movie's clock is the one the device's output feeds, so the movie time, and the
// frames shown, follow the frames the device plays.
int playLive(const Options& o, Movie movie, bool window) {
    VYAudioAttachSystemDevices();
    SonorelDeviceID device = DefaultDevice();
    if (!o.audioDevice.empty()) {
        BKStringRef uid = BKStringCreateWithCString(nullptr, o.audioDevice.c_str(), kBKStringEncodingUTF8);
        SonorelDeviceID found = 0;
        SonorelValueTranslation t{&uid, sizeof uid, &found, sizeof found};
        UInt32 size = sizeof t;
        AudioHardwareGetProperty(kSonorelHardwarePropertyDeviceForUID, &size, &t);
        BKRelease(uid);
        if (!found) {
            std::fprintf(stderr, "vistrel play: no audio device '%s' (vistrel play --list-devices lists them)\n",
                         o.audioDevice.c_str());
            return 1;
        }
        device = found;
        if (VYStatus err = VYAudioSetDefaultOutputDevice(device)) return fail(o.path, "audio device", err);
        VYAudioWaitForNotifications();
    }
    if (!window && HasEnabled(movie, FourCC("vide")))
        std::fprintf(stderr,
                     "vistrel play: %s: the video is not shown: there is no display, the sound plays alone "
                     "(--display NAME shows the pictures in a window with it; --framemd5 or --png write the "
                     "frames)\n",
                     o.path);
    const bool sound = HasEnabled(movie, FourCC("soun"));
    if (!sound && !window) {
        std::fprintf(stderr, "vistrel play: %s: nothing to play: %s\n", o.path,
                     o.noAudio ? "no sound (--no-audio); --window plays the video"
                               : "no sound track; --window plays the video");
        return 1;
    }
    if (sound && VYAudioDeviceIsVirtual(device))
        std::fprintf(stderr, "vistrel play: no sound device: the sound plays to the virtual device, which nobody "
                             "hears\n");
    double trackRate = 0, soundEnd = 0;
    UInt32 trackChannels = 0;
    const std::vector<ComponentInstance> handlers = SoundHandlers(movie, &trackRate, &trackChannels, &soundEnd);
    const MovieShortfall shortfall = FindMovieShortfall(movie, FourCC("soun"));
    if (shortfall.status != kErrNone) {
        std::fprintf(stderr, "vistrel play: %s: %s\n", o.path, shortfall.text.c_str());
        return 1;
    }
    const VYTimeScale scale = GetMovieTimeScale(movie);
    const double movieSeconds =
        std::min(static_cast<double>(GetMovieDuration64(movie)) / scale, soundEnd > 0 ? soundEnd : 1e300);
    const bool reverse = o.rate < 0;
    const double start = std::clamp(o.start >= 0 ? o.start : (reverse ? movieSeconds : 0.0), 0.0, movieSeconds);
    double seconds = reverse ? start : movieSeconds - start;
    if (o.duration >= 0) seconds = std::min(seconds, o.duration);
    const auto startTime = static_cast<TimeValue>(std::llround(start * scale));
    const auto stopTime = static_cast<TimeValue>(std::llround((reverse ? start - seconds : start + seconds) * scale));
    const UInt32 underrunsBefore = DeviceValue(device, kSonorelDevicePropertyUnderrunCount);
    // A sound track that fails to decode ends the play, saying where.
    auto soundFailed = [&]() {
        for (ComponentInstance h : handlers) {
            SoundMediaDecodeFailure f{};
            if (VYGetComponentProperty(h, kMoviePropertyClassAudio, kSoundMediaPropertyDecodeFailure, sizeof f, &f,
                                       nullptr) == kErrNone &&
                f.status != kErrNone) {
                const std::string what =
                    f.sampleNumber > 0 ? "decoding sound sample " + std::to_string(f.sampleNumber) : "decoding sound";
                return fail(o.path, what.c_str(), f.status);
            }
        }
        return 0;
    };
    // What the device was given is heard before it stops: its ring and its latency.
    auto hearTail = [&]() {
        if (!sound) return;
        const double tail = (DeviceValue(device, kSonorelDevicePropertySafetyOffset) +
                             2.0 * DeviceValue(device, kSonorelDevicePropertyBufferFrameSize) +
                             DeviceValue(device, kSonorelDevicePropertyLatency)) /
                            std::max(1.0, trackRate > 0 ? trackRate : 44100.0);
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(tail, 1.0)));
    };
    auto tellUnderruns = [&]() {
        const UInt32 underruns = DeviceValue(device, kSonorelDevicePropertyUnderrunCount) - underrunsBefore;
        if (underruns)
            std::fprintf(stderr, "vistrel play: %s: the audio device ran dry %u time%s (underruns)\n", o.path,
                         underruns, underruns == 1 ? "" : "s");
    };
    if (window) {
        // The pictures into a window on the movie's clock: the device's when the movie has sound.
        VideoPlayOptions v = VideoOptions(o);
        v.realtime = true;
        v.reportFrames = o.realtime;
        v.window = true;
        v.task = soundFailed;
        v.played = hearTail;
        const int status = VistrelPlayVideo(v, movie);
        tellUnderruns();
        return status;
    }

    const Fixed rate = static_cast<Fixed>(std::lround(o.rate * 65536.0));
    SetMovieTimeValue(movie, startTime);
    if (VYStatus err = PrerollMovie(movie, startTime, rate)) return fail(o.path, "preroll", err);
    SetMovieRate(movie, rate);
    ToolProgress progress(*o.args);
    const UInt64 wallStart = Microseconds();
    // The longest the play may take: its span on the wall clock, and a few seconds for the device to start.
    const double wallLimit = seconds / std::fabs(o.rate) + 5;
    int status = 0;
    for (;;) {
        MoviesTask(movie, 0);
        const TimeValue now = GetMovieTime(movie, nullptr);
        if ((status = soundFailed())) break;
        progress.Update(-1, std::fabs(static_cast<double>(now - startTime)) / scale);
        if (reverse ? now <= stopTime : now >= stopTime) break;
        if (static_cast<double>(Microseconds() - wallStart) / 1e6 > wallLimit) {
            std::fprintf(stderr, "vistrel play: %s: the movie's clock stood still (the audio device plays nothing)\n",
                         o.path);
            status = 1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    progress.Done();
    if (status == 0) hearTail();
    SetMovieRate(movie, 0);
    tellUnderruns();
    return status;
}

// Every track of the kind disabled for this play.
void DisableTracks(Movie movie, OSType kind) {
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        Media m = GetTrackMedia(t);
        OSType type = 0;
        if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        if (type == kind) SetTrackEnabled(t, false);
    }
}

int runPlay(ToolArgs& args) {
    Options o;
    o.args = &args;
    if (args.Has("list-devices")) {
        if (!args.Operands().empty()) return ToolUsageError(kSyntax, "--list-devices takes no FILE");
        if (VYStatus err = VistrelInitialize()) return fail("--list-devices", "start-up", err);
        return listDevices();
    }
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
    args.Real("fps", 1, 1000, 0, &o.fps);
    args.Real("device-rate", 8000, 192000, 0, &o.deviceRate);
    long long n = 0;
    args.Integer("device-channels", 1, 8, 0, &n);
    o.deviceChannels = static_cast<UInt32>(n);
    args.Integer("device-buffer", kSonorelDeviceMinBufferFrames, kSonorelDeviceMaxBufferFrames,
                 kDefaultBufferFrames, &n);
    o.bufferFrames = static_cast<UInt32>(n);
    o.floats = args.Has("float");
    o.framemd5 = args.Has("framemd5");
    o.pngDir = args.Value("png");
    o.realtime = args.Has("realtime");
    o.visualContext = args.Has("visual-context");
    o.window = args.Has("window");
    VistrelReadUnitOptions(args, &o.units);
    o.audioDevice = args.Value("audio-device");
    o.noVideo = args.Has("no-video");
    o.noAudio = args.Has("no-audio");
    args.Choice("captions", {"on", "off"}, "", &o.captions);
    o.captionLog = args.Value("caption-log");
    if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
    auto usage = [](const std::string& why) { return ToolUsageError(kSyntax, why); };
    // Frames or sound written to files play on the clock stepped by hand; anything else is played to the
    // devices in real time (a window among them).
    const bool files = o.framemd5 || !o.pngDir.empty() || o.out;
    const bool video = o.framemd5 || !o.pngDir.empty() || o.window;
    const bool captionsAlone = !o.captionLog.empty() && !files && !o.window;
    const bool live = !files && !captionsAlone;
    if (o.framemd5 && !o.pngDir.empty()) return usage("one video output: --framemd5 or --png DIR");
    if (o.fps > 0 && !o.framemd5 && o.pngDir.empty()) return usage("--fps steps the play into --framemd5 or --png");
    // Played live, the pictures go to a window when asked, or when there is a display to show them on.
    const bool display = VYGetWindowDisplay()[0] != '\0';
    if (!video && o.visualContext) return usage("--visual-context plays the video into --framemd5 or --png");
    if (!video && !display && o.realtime)
        return usage("--realtime plays the video into --framemd5, --png or --window (or a --display's window)");
    if (o.window && o.visualContext) return usage("--window plays into a window's port, not a --visual-context");
    if (o.out && o.realtime) return usage("--wav plays on the clock stepped by hand: not with --realtime");
    if (!live && args.Has("audio-device"))
        return usage("--audio-device plays in real time: not with --wav, --framemd5 or --png");
    if (o.out && o.noAudio) return usage("--wav plays the sound: not with --no-audio");
    if (video && o.noVideo) return usage("--framemd5, --png and --window play the video: not with --no-video");
    // The units stand in front of a visual context.
    if (!o.visualContext && (o.units.adjust || o.units.deinterlace != 0))
        return usage("--adjust and --deinterlace stand in front of a --visual-context");
    if (o.out && ToolSameFile(path, o.out))
        return usage(std::string(o.out) + " is also the input: it would be overwritten");
    ToolSetInputs({path});
    if (VYStatus err = VistrelInitialize()) return fail(o.path, "start-up", err);
    // A bare SWF file is wrapped into a movie of one Flash track.
    ToolSwfMovie swf;
    Movie movie = nullptr;
    if (ToolIsSwfFile(path)) {
        std::string why;
        if (VYStatus err = ToolWrapSwf(path, &swf, &why)) {
            std::fprintf(stderr, "vistrel play: %s: %s: %d (%s)\n", o.path, why.c_str(), static_cast<int>(err),
                         StatusName(err));
            return 1;
        }
        movie = swf.movie;
    } else {
        movie = ToolOpenMovie("play", path);
    }
    if (!movie) return 1;
    const auto disposeMovie = [&] {
        if (swf.movie)
            ToolDisposeSwfMovie(&swf);
        else
            DisposeMovie(movie);
    };
    if (o.noVideo) DisableTracks(movie, FourCC("vide"));
    if (o.noAudio) DisableTracks(movie, FourCC("soun"));
    VistrelCaptionLog log;
    log.movie = movie;
    if (!o.captionLog.empty()) {
        log.out = o.captionLog == "-" ? stdout : std::fopen(o.captionLog.c_str(), "w");
        if (!log.out) {
            disposeMovie();
            return fail(o.path, ("--caption-log " + o.captionLog).c_str(), kErrIO);
        }
    }
    if (VistrelSetUpCaptions(movie, o.captions.empty() ? -1 : o.captions == "on" ? 1 : 0, &log) != kErrNone) {
        if (log.out && log.out != stdout) std::fclose(log.out);
        disposeMovie();
        return fail(o.path, "the caption tracks' options", kErrParam);
    }
    int status = 0;
    if (captionsAlone) {
        status = VistrelPlayCaptions(movie, std::max(o.start, 0.0), o.duration);
        if (status) std::fprintf(stderr, "vistrel play: %s: no caption or subtitle track\n", o.path);
    } else if (live && (o.window || (display && !o.noVideo && HasEnabled(movie, FourCC("vide"))))) {
        status = playLive(o, movie, true);
    } else if (video) {
        const VideoPlayOptions v = VideoOptions(o);
        if (o.out) {
            status = playBoth(o, v, movie);
        } else {
            status = VistrelPlayVideo(v, movie);
        }
    } else if (o.out) {
        status = play(o, movie);
    } else {
        status = playLive(o, movie, false);
    }
    disposeMovie();
    if (log.out && log.out != stdout && std::fclose(log.out) != 0) status = 1;
    return status;
}

const ToolCommandRegistrar reg({&kSyntax, runPlay});

}  // namespace
