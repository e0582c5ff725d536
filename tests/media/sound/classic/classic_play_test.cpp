// ffmpeg's PCM movies played by `vistrel play` on the classic sound path (process property
// 'snda' bit 0), with the device at the track's rate: what the device plays is ffmpeg's decode
// sample for sample, forwards, and backwards against ffmpeg's areverse with the channels in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kSoundData = std::string(VISTREL_TEST_DATA "/sound/");

// 16-bit little-endian samples of a file's sound as ffmpeg decodes it (after `filter`).
std::string FfmpegS16(const std::string& path, const std::string& filter = "") {
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + filter +
                                   " -f s16le -c:a pcm_s16le - 2>/dev/null");
    EXPECT_EQ(0, run.status) << path;
    return run.out;
}

// The sample bytes of the 16-bit WAVE file the tool writes (the data chunk's).
std::string WavData(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string w((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 12; at + 8 <= w.size();) {
        const auto size = static_cast<size_t>(
            static_cast<unsigned char>(w[at + 4]) | (static_cast<unsigned char>(w[at + 5]) << 8) |
            (static_cast<unsigned char>(w[at + 6]) << 16) |
            (static_cast<size_t>(static_cast<unsigned char>(w[at + 7])) << 24));
        if (w.compare(at, 4, "data") == 0) return w.substr(at + 8, std::min(size, w.size() - at - 8));
        at += 8 + size + (size & 1);
    }
    return {};
}

TEST(ClassicPlay, PcmMoviesPlayAsFfmpegDecodesThemBothWays) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* name;  // what the description holds
    } cases[] = {
        {"pcm_u8"},     // 8-bit 'raw ', mono
        {"pcm_s8"},     // 8-bit 'twos', mono: toggled to offset-binary when read
        {"pcm_s16be"},  // 16-bit 'twos', stereo
        {"pcm_s16le"},  // 'sowt', stereo
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        for (const char* rate : {"1", "-1"}) {
            SCOPED_TRACE(std::string(c.name) + " at rate " + rate);
            const std::string movie = kSoundData + c.name + ".mov";
            const std::string wav = dir.path() + "/" + c.name + rate + ".wav";
            const ToolRun play = RunVistrel("--process-property snda=1 play " + ShellQuoted(movie) +
                                                " --rate " + rate + " --wav " + ShellQuoted(wav),
                                            true);
            ASSERT_EQ(0, play.status) << play.out;
            const std::string want = FfmpegS16(movie, rate[0] == '-' ? " -af areverse" : "");
            const std::string got = WavData(wav);
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(want.size(), got.size());
            EXPECT_TRUE(want == got) << "the played samples differ from ffmpeg's";
        }
    }
}

// A track far longer than the queue's reach ahead (about two seconds) plays whole: the queue is
// refilled as the movie's time moves with the frames the device plays, reads still pending when
// their elements come due are finished, and the cache's chunks are given back for the next ones
// (ffmpeg writes chunks of about 1 MB: 40 s of 44.1 kHz stereo takes seven, over the three the
// cache lends at once).
TEST(ClassicPlay, ReleaseOnlyLongTrackPlaysWhole) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string movie = dir.path() + "/long.mov";
    ASSERT_EQ(0, RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i "
                            "'aevalsrc=0.5*sin(2*PI*(300+t*10)*t)|0.3*sin(2*PI*500*t):s=44100:d=40' "
                            "-c:a pcm_s16be " +
                            ShellQuoted(movie))
                     .status);
    const std::string wav = dir.path() + "/long.wav";
    const ToolRun play = RunVistrel(
        "--process-property snda=1 play " + ShellQuoted(movie) + " --wav " + ShellQuoted(wav), true);
    ASSERT_EQ(0, play.status) << play.out;
    const std::string want = FfmpegS16(movie);
    const std::string got = WavData(wav);
    ASSERT_EQ(want.size(), 40u * 44100 * 4);
    EXPECT_EQ(want.size(), got.size());
    size_t first = 0;
    while (first < std::min(want.size(), got.size()) && want[first] == got[first])
        ++first;
    EXPECT_TRUE(want == got) << "first difference at byte " << first;
}

// The largest difference between two runs of 16-bit little-endian samples of one length.
int LargestDifference(const std::string& a, const std::string& b) {
    int largest = 0;
    for (size_t i = 0; i + 1 < std::min(a.size(), b.size()); i += 2) {
        const auto x =
            static_cast<int16_t>(static_cast<uint8_t>(a[i]) | (static_cast<uint8_t>(a[i + 1]) << 8));
        const auto y =
            static_cast<int16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8));
        largest = std::max(largest, std::abs(x - y));
    }
    return largest;
}

// Compressed sound decodes in the channel through the host's decoder of its format: ffmpeg's
// mu-law (mono), A-law (stereo) and IMA 4:1 movies (written as variable-ratio sound, one packet
// of 64 frames a sample), forwards and backwards (the channel plays the decoded frames of each
// element last to first, the channels in place). Forwards every element goes on decoding where
// the one before it ended, so many chunks decode as one stream. Backwards an IMA 4:1 element
// of a later chunk starts its decoder afresh from its first packet's header, which keeps only
// the top nine bits of the predictor that ffmpeg carries over from the packet before: its
// samples may be off by less than 128 (the single-chunk movies start at the first packet, and
// are exact).
TEST(ClassicPlay, CompressedMoviesPlayAsFfmpegDecodesThemBothWays) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* movie;
        int backwardsOff;  // the largest difference allowed backwards
    } cases[] = {
        {"ulaw.mov", 0},
        {"alaw.mov", 0},
        {"ima4.mov", 0},
        {"ima4_mono.mov", 0},
        {"classic/ima4_chunks.mov", 127},  // 2 s of stereo in chunks of about 87 packets
    };
    ScopedTempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        for (const char* rate : {"1", "-1"}) {
            SCOPED_TRACE(std::string(c.movie) + " at rate " + rate);
            const std::string movie = kSoundData + c.movie;
            const std::string wav = dir.path() + "/" + std::to_string(n++) + ".wav";
            const ToolRun play = RunVistrel("--process-property snda=1 play " + ShellQuoted(movie) +
                                                " --rate " + rate + " --wav " + ShellQuoted(wav),
                                            true);
            ASSERT_EQ(0, play.status) << play.out;
            const bool backwards = rate[0] == '-';
            const std::string want =
                FfmpegS16(movie, std::string(" -map 0:a") + (backwards ? " -af areverse" : ""));
            const std::string got = WavData(wav);
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(want.size(), got.size());
            if (backwards && c.backwardsOff > 0) {
                EXPECT_LE(LargestDifference(want, got), c.backwardsOff);
                continue;
            }
            size_t first = 0;
            while (first < std::min(want.size(), got.size()) && want[first] == got[first])
                ++first;
            EXPECT_TRUE(want == got) << "first difference at byte " << first << " of " << want.size();
        }
    }
}

// 32-bit floats of a file's sound as ffmpeg decodes it (after `options`), and of the float WAVE
// file the tool writes.
std::vector<float> Floats(const std::string& bytes) {
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), 4 * out.size());
    return out;
}
std::vector<float> FfmpegF32(const std::string& path, const std::string& options) {
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " " + options +
                                   " -f f32le -c:a pcm_f32le - 2>/dev/null");
    EXPECT_EQ(0, run.status) << path;
    return Floats(run.out);
}

// What the channel once played as silence: ALAC (whose decoder needs the description's
// configuration) and 5.1 PCM (mixed to stereo by its layout), each as ffmpeg decodes it (5.1
// through ffmpeg's downmix), floats equal.
TEST(ClassicPlay, AlacAndFiveOnePcmPlayAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    for (const char* name : {"alac.mov", "pcm_s16le_51.mov"}) {
        SCOPED_TRACE(name);
        const std::string wav = dir.path() + "/out.wav";
        const ToolRun play = RunVistrel("--process-property snda=1 play " + ShellQuoted(kSoundData + name) +
                                            " --float --wav " + ShellQuoted(wav),
                                        true);
        ASSERT_EQ(0, play.status) << play.out;
        const std::vector<float> want = FfmpegF32(kSoundData + name, "-ac 2");
        const std::vector<float> got = Floats(WavData(wav));
        ASSERT_FALSE(want.empty());
        ASSERT_EQ(want.size(), got.size());
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); ++i)
            differ += got[i] != want[i];
        EXPECT_EQ(differ, 0u);
    }
}

// After an empty first edit of a quarter of a second (ffprobe's start time) the sound starts on
// the frame the edit says, though that frame lies inside one of the tool's device buffers, and
// plays whole: silence up to 11025 frames, then ffmpeg's decode.
TEST(ClassicPlay, SoundAfterAnEmptyEditStartsWhereTheEditSays) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string movie = kSoundData + "classic/pcm_after_gap.mov";
    const ToolRun start =
        RunCommand("ffprobe -v error -show_entries stream=start_time -of csv=p=0 " + ShellQuoted(movie));
    ASSERT_EQ(0, start.status);
    const auto gap = static_cast<size_t>(std::llround(std::stod(start.out) * 44100));
    ASSERT_EQ(gap, 11025u);
    const std::string wav = dir.path() + "/out.wav";
    const ToolRun play =
        RunVistrel("--process-property snda=1 play " + ShellQuoted(movie) + " --wav " + ShellQuoted(wav), true);
    ASSERT_EQ(0, play.status) << play.out;
    const std::string want = FfmpegS16(movie);
    const std::string got = WavData(wav);
    ASSERT_EQ(got.size(), 4 * gap + want.size());
    EXPECT_EQ(got.substr(0, 4 * gap).find_first_not_of('\0'), std::string::npos) << "sound in the gap";
    EXPECT_TRUE(got.substr(4 * gap) == want) << "the sound after the gap differs from ffmpeg's";
}

// A packet the host's decoder refuses: the play stops, exit 1, naming the sound's first sample
// and the decoder's status, rather than playing silence.
TEST(ClassicPlay, ASoundTheDecoderRefusesStopsThePlay) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    // alac.mov's second packet (at byte 15062, 14991 bytes) zeroed: no ALAC frame.
    std::string bytes;
    {
        std::ifstream in(kSoundData + "alac.mov", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), 15062u + 14991u);
    std::fill_n(bytes.begin() + 15062, 14991, '\0');
    const std::string movie = dir.path() + "/damaged.mov";
    std::ofstream(movie, std::ios::binary) << bytes;
    const ToolRun play = RunVistrel(
        "--process-property snda=1 play " + ShellQuoted(movie) + " --wav " + ShellQuoted(dir.path() + "/o.wav"),
        true);
    EXPECT_EQ(1, play.status);
    EXPECT_NE(std::string::npos, play.out.find("decoding sound sample 1: -8969")) << play.out;
}

// Refused when the channel is opened at preroll: a format no decompressor or decoder of the
// host takes ('mp4a' names no component, in a movie or an MPEG-4 file).
TEST(ClassicPlay, SoundTheChannelCannotPlayIsRefusedAtPreroll) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    for (const char* name : {"aac_stereo.mov", "aac_stereo.mp4"}) {
        SCOPED_TRACE(name);
        const ToolRun play = RunVistrel("--process-property snda=1 play " + ShellQuoted(kSoundData + name) +
                                            " --wav " + ShellQuoted(dir.path() + "/" + name + ".wav"),
                                        true);
        EXPECT_NE(0, play.status);
        EXPECT_NE(std::string::npos, play.out.find("preroll: -108")) << play.out;
    }
}

}  // namespace
