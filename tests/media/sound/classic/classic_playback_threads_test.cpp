// The classic sound handler under threads: the channel's completions (its callback thread) and
// the scheduled starts (time-base callbacks) run while the host thread tasks the movie, changes
// its rate and direction, jumps in time (also while looping) and steps the device, over PCM and
// variable-ratio IMA 4:1 sound.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bundle/bundle.h"
#include "host/audio/audio_device.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "media/sound/sound_media.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

class NullSink final : public AudioCaptureSink {
  public:
    void Write(const float*, UInt32, UInt32, Float64) override {}
};

// The handler of the movie's sound track.
ComponentInstance SoundHandlerOf(Movie m) {
    for (SInt32 i = 1; i <= GetMovieTrackCount(m); ++i) {
        Media media = GetTrackMedia(GetMovieIndTrack(m, i));
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type == FourCC("soun")) return GetMediaHandler(media);
    }
    return nullptr;
}

TEST(ClassicPlaybackThreads, CompletionsStartsIdleCallsAndRateChangesTogether) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ScopedTempDir dir;
    const std::string tone = dir.path() + "/tone.mov";
    // Three seconds in chunks of 1024 frames: many elements chained by completions.
    const ToolRun made =
        RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:r=8000:d=3 -ac 2 -c:a pcm_s16be " +
                   ShellQuoted(tone) + " 2>&1");
    ASSERT_EQ(0, made.status) << made.out;
    struct Case {
        std::string movie;
        bool loop;  // time jumps then keep what was queued past the loop point
    } cases[] = {
        {tone, false},
        // IMA 4:1 as variable-ratio sound, in chunks of about 87 packets.
        {std::string(VISTREL_TEST_DATA "/sound/classic/ima4_chunks.mov"), true},
    };
    const UInt32 classic = 1;
    ASSERT_EQ(kErrNone,
              VYSetProcessProperty(kVYProcessPropertyClass, kProcessPropertySoundAlternate, 4, &classic));
    Sound3ResetCachedAlternateChoice();
    SonorelDeviceID device = VYAudioAddDevice("ClassicThreadsOutput", 8000);
    ASSERT_NE(0u, device);
    ASSERT_EQ(kErrNone, VYAudioDeviceSetHandStepped(device, true));
    ASSERT_EQ(kErrNone, VYAudioDeviceSetBufferFrameSize(device, 128));
    ASSERT_EQ(kErrNone, VYAudioSetDefaultOutputDevice(device));
    VYAudioWaitForNotifications();
    ASSERT_EQ(kErrNone, VYAudioDeviceSetCaptureSink(device, std::make_shared<NullSink>()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        Movie m = nullptr;
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&m, c.movie.c_str(), 0));
        ComponentInstance mh = SoundHandlerOf(m);
        ASSERT_NE(nullptr, mh);
        if (c.loop) { ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, 0x2, 0x2)); }
        const VYTimeScale scale = GetMovieTimeScale(m);
        ASSERT_EQ(kErrNone, PrerollMovie(m, 0, 0x10000));
        SetMovieRate(m, 0x10000);
        const Fixed rates[] = {0x10000, 0x20000, 0x8000, -0x10000, 0, 0x10000};
        for (int i = 0; i < 240; ++i) {
            MoviesTask(m, 0);
            ASSERT_EQ(kErrNone, VYAudioDeviceStep(device, 128));
            if (i % 40 == 39) SetMovieRate(m, rates[(i / 40) % 6]);
            if (i % 60 == 59) SetMovieTimeValue(m, scale / 2);
        }
        SetMovieRate(m, 0);
        DisposeMovie(m);
    }
    VYAudioDeviceSetCaptureSink(device, nullptr);
    VYAudioRemoveDevice(device);
    VYRemoveProcessProperty(kVYProcessPropertyClass, kProcessPropertySoundAlternate);
    Sound3ResetCachedAlternateChoice();
}

}  // namespace
