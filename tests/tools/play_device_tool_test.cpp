// `vistrel play FILE` without an output: the sound plays in real time to the system's default audio
// device. Headless, the device is ALSA's file plugin in front of the paced test card
// (tests/support/alsa/paced_pcm.cpp) or of ALSA's null plugin, which takes everything at once, named in an
// asoundrc in the run's own HOME: what the device was given is what `play --wav --float` writes of the
// movie, sample for sample, from its first frame (after at most a period of silence), once, never faster
// than it plays. An underrun on a card that stalls is told and the play goes on; the devices are listed;
// with no sound device the virtual one plays and the command says so; without a display the pictures are
// not shown in it, which it says, and with one they go into a window beside the sound.
// --wav beside --framemd5 gives both of one play, each as the play of the one alone gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/alsa_card.h"
#include "tests/support/requirements.h"
#include "tests/support/sanitizers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/xvfb_server.h"

namespace {

const std::string kPlay = VISTREL_TEST_DATA "/sound/play/";

// AAC at 48 kHz in stereo beside H.264 (half a second of sound from its second packet on).
const std::string kMovie = kPlay + "aac_48000_stereo.mov";

class PlayDeviceTool : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    }
    // The asoundrc of the runs (DIR in it stands for the run's folder, which holds what they write).
    void Cards(const std::string& pcms) { home = std::make_unique<AlsaTestHome>(VISTREL_PACED_PCM, pcms); }
    std::string Join(const std::string& name) const { return home->Join(name); }
    // `vistrel ARGS` with HOME the run's folder; standard error with standard output after it.
    ToolRun Vistrel(const std::string& args, double* seconds = nullptr) {
        const auto start = std::chrono::steady_clock::now();
        const ToolRun r = RunCommand("HOME=" + ShellQuoted(home->path()) + " " + ShellQuoted(VistrelToolPath()) +
                                     " " + args + " 2>&1");
        if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return r;
    }
    std::vector<float> Floats(const std::string& path) {
        const std::vector<uint8_t> b = ReadBinaryFile(path);
        std::vector<float> out(b.size() / 4);
        std::memcpy(out.data(), b.data(), out.size() * 4);
        return out;
    }
    // ffmpeg's float decode of the movie's sound, interleaved stereo.
    std::vector<float> Reference() {
        const std::string out = Join("ref.raw");
        const ToolRun r = RunCommand("ffmpeg -v error -y -nostdin -threads 1 -i " + ShellQuoted(kMovie) +
                                     " -map 0:a -ac 2 -f f32le " + ShellQuoted(out) + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return Floats(out);
    }
    std::unique_ptr<AlsaTestHome> home;
};

const char kPacedDefault[] = R"(
pcm.!default { type file slave.pcm "card" file "DIR/played.raw" format raw hint { show on description "The card kept in a file" } }
pcm.card { type vistrel_paced rate 48000 }
)";

// A WAVE file's sample bytes.
std::vector<uint8_t> Samples(const std::vector<uint8_t>& wav) {
    for (size_t at = 12; at + 8 <= wav.size();) {
        const size_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | size_t(wav[at + 7]) << 24;
        if (std::memcmp(&wav[at], "data", 4) == 0)
            return {wav.begin() + long(at + 8), wav.begin() + long(std::min(wav.size(), at + 8 + size))};
        at += 8 + size + (size & 1);
    }
    return {};
}

// A float WAVE file's samples.
std::vector<float> FloatSamples(const std::vector<uint8_t>& wav) {
    const std::vector<uint8_t> b = Samples(wav);
    std::vector<float> out(b.size() / 4);
    std::memcpy(out.data(), b.data(), out.size() * 4);
    return out;
}

// A card that holds frames beyond its ring tells its latency once it plays: the change reaches the movie's
// audio context while the sound plays, and the sound goes on.
const char kLatentDefault[] = R"(
pcm.!default { type file slave.pcm "card" file "DIR/played.raw" format raw }
pcm.card { type vistrel_paced rate 48000 latency 480 }
)";

// ALSA's null plugin takes whatever it is given at once and tells no position: the player paces it.
const char kNullDefault[] = R"(
pcm.!default { type file slave.pcm "null" file "DIR/played.raw" format raw }
)";

// The device's buffer (a period) and its ring of four, at 48 kHz.
constexpr size_t kPeriod = 512, kRing = 4 * kPeriod;

class PlayDeviceCards : public PlayDeviceTool, public ::testing::WithParamInterface<const char*> {};

TEST_P(PlayDeviceCards, TheDeviceIsGivenTheSoundPlayWavWritesOnceFromItsFirstFrame) {
    ASSERT_NO_FATAL_FAILURE(Cards(GetParam()));
    const std::string wav = Join("alone.wav");
    const ToolRun alone =
        Vistrel("play " + ShellQuoted(kMovie) + " --float --wav " + ShellQuoted(wav) + " --quiet");
    ASSERT_EQ(alone.status, 0) << alone.out;
    const std::vector<float> want = FloatSamples(ReadBinaryFile(wav));
    ASSERT_EQ(want.size(), 2u * 24000);  // the half second the sound's edit plays
    double seconds = 0;
    const ToolRun run = Vistrel("play " + ShellQuoted(kMovie), &seconds);
    ASSERT_EQ(run.status, 0) << run.out;
    // The movie has pictures: without a display they are not shown in this play, and the command says so.
    EXPECT_NE(run.out.find("the video is not shown: there is no display, the sound plays alone"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("virtual"), std::string::npos) << run.out;
    EXPECT_GT(seconds, 0.45);  // in real time: the half second of sound takes at least that
    const std::vector<float> played = Floats(Join("played.raw"));
    // Given no faster than it plays: what the run's time holds at 48 kHz, and the ring it starts with (the
    // null device once took gigabytes of the same sound again and again).
    ASSERT_LE(played.size() / 2, static_cast<size_t>(seconds * 48000) + kRing + kPeriod);
    // From the device's first frame, after at most one period of silence: none of the sound's start lost.
    size_t at = 0;
    while (at < played.size() && played[at] == 0.0f)
        ++at;
    at -= at % 2;
    ASSERT_LE(at / 2, kPeriod) << "frames of silence before the sound";
    ASSERT_GE(played.size() - at, want.size()) << "the sound was cut short";
    // A device run dry (a machine loaded past its processors) skips on with the clock: the rest is then no
    // longer the sound sample for sample, which the run says.
    if (run.out.find("ran dry") != std::string::npos) {
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + 2 * kPeriod, played.begin() + long(at)))
            << run.out;
        return;
    }
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (played[at + i] != want[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "first at sample " << first << " of the sound, " << at << " of the device";
    for (size_t i = at + want.size(); i < played.size(); ++i)
        ASSERT_EQ(played[i], 0.0f) << "after the sound, at sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Cards, PlayDeviceCards,
                         ::testing::Values(kPacedDefault, kLatentDefault, kNullDefault));

// With a display the pictures go into a window, on the clock the sound's device feeds: every frame is
// drawn while the half second of sound plays (how they keep in step is tests/host/movies/av_sync_threads_test).
TEST_F(PlayDeviceTool, OnADisplayThePicturesGoToAWindowBesideTheSound) {
    REQUIRE_OR_SKIP(XvfbAvailable(), "no Xvfb on the PATH");
    ASSERT_NO_FATAL_FAILURE(Cards(kPacedDefault));
    XvfbServer server;
    ASSERT_TRUE(server.ok());
    const std::string movie = VISTREL_TEST_DATA "/tools/av.mp4";  // 24 frames of H.264, 0.51 s of AAC
    const ToolRun run = Vistrel("--display " + server.display() + " play " + ShellQuoted(movie) + " --realtime");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("not shown"), std::string::npos) << run.out;
    // Every frame falls due; a frame that comes too late is not drawn, which a sanitizer's pace makes
    // common and a machine loaded past its processors makes happen now and then: drawn or not, each is
    // counted.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(: (\d+) frames drawn, 24 due, (\d+) not drawn)")))
        << run.out;
    const int drawn = std::stoi(m[1]), late = std::stoi(m[2]);
    EXPECT_EQ(drawn + late, 24) << run.out;
    EXPECT_GE(drawn, 1) << run.out;
    const std::vector<float> played = Floats(Join("played.raw"));
    const auto heard = std::count_if(played.begin(), played.end(), [](float v) { return v != 0.0f; });
    EXPECT_GT(heard, 2 * 48000 * 4 / 10) << "frames of sound the card played";
}

TEST_F(PlayDeviceTool, AnUnderrunIsToldAndThePlayGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Cards(R"(
pcm.!default { type file slave.pcm "card" file "DIR/played.raw" format raw }
pcm.card { type vistrel_paced rate 48000 stall_at 9600 stall_ms 100 }
)"));
    const ToolRun run = Vistrel("play " + ShellQuoted(kMovie) + " --no-video");
    ASSERT_EQ(run.status, 0) << run.out;
    // The stall runs the device dry once; a machine loaded past its processors may starve it again.
    std::smatch dry;
    ASSERT_TRUE(std::regex_search(run.out, dry, std::regex(R"(the audio device ran dry (\d+) times? \(underruns\))")))
        << run.out;
    EXPECT_GE(std::stoi(dry[1]), 1) << run.out;
    EXPECT_EQ(run.out.find("not shown"), std::string::npos) << run.out;  // --no-video
    // After the silence the card plays on with the movie's sound.
    const std::vector<float> want = Reference(), played = Floats(Join("played.raw"));
    size_t last = played.size();
    while (last > 0 && played[last - 1] == 0.0f)
        --last;
    ASSERT_GT(last, 2u * 9600 + 2000);
    const size_t from = (last - 2000) & ~size_t{1};
    EXPECT_NE(std::search(want.begin(), want.end(), played.begin() + long(from), played.begin() + long(from + 64)),
              want.end())
        << "the sound after the underrun is not the movie's";
}

TEST_F(PlayDeviceTool, DevicesAreListedAndAPlayToOneChosenByItsUID) {
    ASSERT_NO_FATAL_FAILURE(Cards(std::string(kPacedDefault) + R"(
pcm.mono { type file slave.pcm { type vistrel_paced rate 44100 max_channels 1 } file "DIR/mono.raw" format raw
           hint { show on description "Mono card" } }
)"));
    const ToolRun list = Vistrel("play --list-devices");
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find("* default: The card kept in a file, 48000 Hz, 2 channels, buffer 512 frames"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("  mono: Mono card, 44100 Hz, 1 channel, buffer 512 frames"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("VistrelVirtualOutput"), std::string::npos) << list.out;
    // The mono card at its own rate: the sound converted to it, played in full.
    const ToolRun run = Vistrel("play " + ShellQuoted(kMovie) + " --no-video --audio-device mono");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<float> played = Floats(Join("mono.raw"));
    size_t sound = 0;
    for (float v : played)
        sound += v != 0.0f;
    EXPECT_GT(sound, 44100u * 4 / 10);
    EXPECT_FALSE(ReadBinaryFile(Join("played.raw")).size() > 0);  // the default was not played to
    const ToolRun unknown = Vistrel("play " + ShellQuoted(kMovie) + " --audio-device nosuch");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("no audio device 'nosuch' (vistrel play --list-devices lists them)"),
              std::string::npos)
        << unknown.out;
}

TEST_F(PlayDeviceTool, WithoutASoundDeviceTheVirtualOnePlaysAndTheCommandSaysSo) {
    ASSERT_NO_FATAL_FAILURE(Cards("pcm.!default { type hw card 99 }\n"));
    const ToolRun list = Vistrel("play --list-devices");
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find("* VistrelVirtualOutput: VistrelVirtualOutput"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("no sound device is the default output: the virtual device is"), std::string::npos)
        << list.out;
    double seconds = 0;
    const ToolRun run = Vistrel("play " + ShellQuoted(kMovie) + " --no-video", &seconds);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("no sound device: the sound plays to the virtual device, which nobody hears"),
              std::string::npos)
        << run.out;
    EXPECT_GT(seconds, 0.45);  // still in real time, on the virtual device's clock
}

TEST_F(PlayDeviceTool, NothingToPlayWithoutSoundFails) {
    ASSERT_NO_FATAL_FAILURE(Cards(kPacedDefault));
    const ToolRun run = Vistrel("play " + ShellQuoted(kMovie) + " --no-audio");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("nothing to play: no sound (--no-audio); --window plays the video"), std::string::npos)
        << run.out;
    struct Row {
        const char* args;
        const char* says;
    };
    const Row refused[] = {
        {"--wav OUT --no-audio", "--wav plays the sound: not with --no-audio"},
        {"--framemd5 --no-video", "--framemd5, --png and --window play the video: not with --no-video"},
        {"--wav OUT --audio-device default", "--audio-device plays in real time"},
        {"--wav OUT --framemd5 --realtime", "--wav plays on the clock stepped by hand: not with --realtime"},
    };
    for (const Row& r : refused) {
        SCOPED_TRACE(r.args);
        const ToolRun usage = Vistrel("play " + ShellQuoted(kMovie) + " " + r.args);
        EXPECT_EQ(usage.status, 2) << usage.out;
        EXPECT_NE(usage.out.find(r.says), std::string::npos) << usage.out;
    }
}

// One play on the virtual clock gives the sound and the frames, each as a play of it alone does, whether
// the video outlasts the sound or not: a second of H.264 beside half a second of AAC, and a second of each
// (tests/data/tools/make_fixtures.sh).
TEST_F(PlayDeviceTool, WavBesideFramemd5ComeFromOnePlay) {
    ASSERT_NO_FATAL_FAILURE(Cards(kPacedDefault));
    for (const char* movie : {VISTREL_TEST_DATA "/tools/av.mp4", VISTREL_TEST_DATA "/tools/av_even.mov"}) {
        SCOPED_TRACE(movie);
        const std::string both = Join("both.wav"), alone = Join("alone.wav");
        const ToolRun together = Vistrel("play " + ShellQuoted(movie) + " --float --wav " +
                                         ShellQuoted(both) + " --framemd5 --quiet");
        ASSERT_EQ(together.status, 0) << together.out;
        const ToolRun frames = Vistrel("play " + ShellQuoted(movie) + " --framemd5 --quiet");
        ASSERT_EQ(frames.status, 0) << frames.out;
        EXPECT_EQ(together.out, frames.out);
        const ToolRun sound =
            Vistrel("play " + ShellQuoted(movie) + " --float --wav " + ShellQuoted(alone) + " --quiet");
        ASSERT_EQ(sound.status, 0) << sound.out;
        // The same file, byte for byte: the sound's span, no silence run on to the video's end.
        const std::vector<uint8_t> a = ReadBinaryFile(both), b = ReadBinaryFile(alone);
        EXPECT_GE(Samples(b).size(), 4u * 44100 * 49 / 100);  // 0.49 s at least, one channel at 44.1 kHz
        EXPECT_EQ(a.size(), b.size());
        EXPECT_TRUE(a == b);
    }
}

}  // namespace
