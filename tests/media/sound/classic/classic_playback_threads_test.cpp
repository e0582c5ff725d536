// The classic sound handler under threads: the channel's completions (its callback thread) and
// the scheduled starts (time-base callbacks) run while the host thread tasks the movie, changes
// its rate and direction, jumps in time and steps the device.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bundle/bundle.h"
#include "host/audio/audio_device.h"
#include "host/core/status.h"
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

TEST(ClassicPlaybackThreads, CompletionsStartsIdleCallsAndRateChangesTogether) {
    ASSERT_EQ(noErr, VistrelInitialize());
    ScopedTempDir dir;
    const std::string movie = dir.path() + "/tone.mov";
    // Three seconds in chunks of 1024 frames: many elements chained by completions.
    const ToolRun made =
        RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:r=8000:d=3 -ac 2 -c:a pcm_s16be " +
                   ShellQuoted(movie) + " 2>&1");
    ASSERT_EQ(0, made.status) << made.out;
    const UInt32 classic = 1;
    ASSERT_EQ(noErr,
              VYSetProcessProperty(kVYProcessPropertyClass, kProcessPropertySoundAlternate, 4, &classic));
    Sound3ResetCachedAlternateChoice();
    AudioDeviceID device = VYAudioAddDevice("ClassicThreadsOutput", 8000);
    ASSERT_NE(0u, device);
    ASSERT_EQ(noErr, VYAudioDeviceSetHandStepped(device, true));
    ASSERT_EQ(noErr, VYAudioDeviceSetBufferFrameSize(device, 128));
    ASSERT_EQ(noErr, VYAudioSetDefaultOutputDevice(device));
    VYAudioWaitForNotifications();
    ASSERT_EQ(noErr, VYAudioDeviceSetCaptureSink(device, std::make_shared<NullSink>()));
    Movie m = nullptr;
    ASSERT_EQ(noErr, VYNewMovieFromPath(&m, movie.c_str(), 0));
    const TimeScale scale = GetMovieTimeScale(m);
    ASSERT_EQ(noErr, PrerollMovie(m, 0, 0x10000));
    SetMovieRate(m, 0x10000);
    const Fixed rates[] = {0x10000, 0x20000, 0x8000, -0x10000, 0, 0x10000};
    for (int i = 0; i < 240; ++i) {
        MoviesTask(m, 0);
        ASSERT_EQ(noErr, VYAudioDeviceStep(device, 128));
        if (i % 40 == 39) SetMovieRate(m, rates[(i / 40) % 6]);
        if (i % 60 == 59) SetMovieTimeValue(m, scale / 2);
    }
    SetMovieRate(m, 0);
    DisposeMovie(m);
    VYAudioDeviceSetCaptureSink(device, nullptr);
    VYAudioRemoveDevice(device);
    VYRemoveProcessProperty(kVYProcessPropertyClass, kProcessPropertySoundAlternate);
    Sound3ResetCachedAlternateChoice();
}

}  // namespace
