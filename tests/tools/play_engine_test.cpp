// `vistrel play` against ffmpeg: movies played through their sound handlers and audio contexts
// on a hand-stepped device, compared sample for sample with ffmpeg's decode of the same files
// (edit lists applied). PCM and ALAC bit-exact at the track's rate, AAC in .mov and .mp4
// bit-exact as floats and within one step as 16-bit samples, with no lag and the same length;
// two tracks summed; a mono track on a stereo device at 0.707107 on both sides; rate 2.0
// halving the length and doubling a sine; edits of other rates at other movie rates; reverse
// play equal to ffmpeg's areverse; a start and a duration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kSound = std::string(VISTREL_TEST_DATA "/sound/");

struct Wav {
    UInt16 format = 0, channels = 0, bits = 0;
    UInt32 rate = 0;
    std::vector<float> samples;  // interleaved; 16-bit samples as themselves
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

Wav ReadWav(const std::string& path) {
    const std::vector<uint8_t> b = ReadBinaryFile(path);
    Wav w;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const size_t size = LoadLE32(&b[at + 4]);
        const UInt32 id = LoadBE32(&b[at]);
        if (id == FourCC("fmt ") && at + 24 <= b.size()) {
            w.format = LoadLE16(&b[at + 8]);
            w.channels = LoadLE16(&b[at + 10]);
            w.rate = LoadLE32(&b[at + 12]);
            w.bits = LoadLE16(&b[at + 22]);
        } else if (id == FourCC("data")) {
            const size_t end = std::min(b.size(), at + 8 + size);
            for (size_t i = at + 8; i + w.bits / 8 <= end; i += w.bits / 8) {
                if (w.bits == 32) {
                    const UInt32 v = LoadLE32(&b[i]);
                    float f;
                    std::memcpy(&f, &v, 4);
                    w.samples.push_back(f);
                } else {
                    w.samples.push_back(static_cast<SInt16>(LoadLE16(&b[i])));
                }
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

class PlayEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    }
    // ffmpeg's decode of a file as a WAVE file (extra: options before the output).
    Wav Reference(const std::string& in, const std::string& extra) {
        const std::string out = dir.Join("ref.wav");
        const ToolRun r = RunCommand("ffmpeg -v error -y -nostdin -threads 1 -i " + ShellQuoted(in) + " " +
                                     extra + " -f wav " + ShellQuoted(out) + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return ReadWav(out);
    }
    Wav Play(const std::string& in, const std::string& options) {
        const std::string out = dir.Join("played.wav");
        const ToolRun r =
            RunVistrel("play " + ShellQuoted(in) + " --wav " + ShellQuoted(out) + " " + options, true);
        EXPECT_EQ(r.status, 0) << r.out;
        return ReadWav(out);
    }
    std::string Make(const std::string& name, const std::string& ffmpegArgs) {
        const std::string path = dir.Join(name);
        const ToolRun r = RunCommand("ffmpeg -v error -y -nostdin -threads 1 " + ffmpegArgs + " " +
                                     ShellQuoted(path) + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return path;
    }
    ScopedTempDir dir;
};

// Samples that differ by more than `tolerance`, and the first of them.
size_t Differ(const Wav& a, const Wav& b, double tolerance, size_t* first = nullptr) {
    size_t n = 0;
    for (size_t i = 0; i < a.samples.size() && i < b.samples.size(); ++i)
        if (std::fabs(static_cast<double>(a.samples[i]) - b.samples[i]) > tolerance) {
            if (n == 0 && first) *first = i;
            ++n;
        }
    return n;
}

// Upward zero crossings of one channel.
size_t Crossings(const Wav& w, size_t channel) {
    size_t n = 0;
    for (size_t f = 1; f < w.Frames(); ++f)
        n += w.samples[(f - 1) * w.channels + channel] < 0 && w.samples[f * w.channels + channel] >= 0;
    return n;
}

TEST_F(PlayEngine, StereoMoviesPlayAsFfmpegDecodesThem) {
    struct Case {
        const char* file;
        const char* reference;  // ffmpeg options for the reference
        const char* play;       // vistrel options
        double tolerance;
    } cases[] = {
        {"pcm_s16be.mov", "", "", 0},
        {"pcm_s16le.mov", "", "", 0},
        {"pcm_s24le.mov", "-c:a pcm_f32le", "--float", 0},
        {"pcm_f32le.mov", "-c:a pcm_f32le", "--float", 0},
        {"alac.mov", "-c:a pcm_f32le", "--float", 0},
        // The same decoding library: floats exactly, 16-bit samples within one step.
        {"aac_stereo.mov", "-c:a pcm_f32le -t 0.3", "--float", 0},
        {"aac_stereo.mp4", "-c:a pcm_f32le -t 0.3", "--float", 0},
        {"aac_stereo.mov", "-t 0.3", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.play);
        const Wav want = Reference(kSound + c.file, c.reference);
        const Wav got = Play(kSound + c.file, c.play);
        ASSERT_EQ(got.channels, 2);
        EXPECT_EQ(got.rate, want.rate);
        EXPECT_EQ(got.Frames(), want.Frames());
        size_t first = 0;
        EXPECT_EQ(Differ(got, want, c.tolerance, &first), 0u) << "first at sample " << first;
    }
}

TEST_F(PlayEngine, MonoTrackPlaysOnBothSidesOfAStereoDevice) {
    const std::string mono = Make("mono.mov", "-f lavfi -i sine=f=440:r=8000:d=0.25 -c:a pcm_s16be");
    const Wav want = Reference(mono, "-c:a pcm_f32le");
    const Wav got = Play(mono, "--float --device-channels 2");
    ASSERT_EQ(got.channels, 2);
    ASSERT_EQ(got.Frames(), want.Frames());
    double worst = 0;
    for (size_t f = 0; f < got.Frames(); ++f)
        for (size_t c = 0; c < 2; ++c)
            worst = std::max(worst, std::fabs(got.samples[2 * f + c] - want.samples[f] * 0.707107));
    EXPECT_LT(worst, 1e-6);
    // On a mono device (the default for a mono movie) it plays unchanged.
    const Wav alone = Play(mono, "--float");
    ASSERT_EQ(alone.channels, 1);
    EXPECT_EQ(Differ(alone, want, 0), 0u);
}

TEST_F(PlayEngine, TwoSoundTracksAreSummed) {
    const std::string a = Make("a.wav", "-f lavfi -i sine=f=440:r=8000:d=0.25 -ac 2");
    const std::string b = Make("b.wav", "-f lavfi -i sine=f=1000:r=8000:d=0.25 -ac 2");
    const std::string both = Make(
        "both.mov", "-i " + ShellQuoted(a) + " -i " + ShellQuoted(b) +
                        " -map 0 -map 1 -c:a pcm_s16le -disposition:a:0 default -disposition:a:1 default");
    const Wav wa = Reference(a, "-c:a pcm_f32le"), wb = Reference(b, "-c:a pcm_f32le");
    const Wav got = Play(both, "--float");
    ASSERT_EQ(got.Frames(), wa.Frames());
    double worst = 0;
    for (size_t i = 0; i < got.samples.size(); ++i)
        worst =
            std::max(worst, std::fabs(static_cast<double>(got.samples[i]) - (wa.samples[i] + wb.samples[i])));
    EXPECT_LT(worst, 1e-6);
}

TEST_F(PlayEngine, RateTwoHalvesTheLengthAndDoublesTheFrequency) {
    const std::string sine = Make("sine.mov", "-f lavfi -i sine=f=200:r=8000:d=1 -ac 2 -c:a pcm_s16le");
    const Wav normal = Play(sine, "");
    const Wav fast = Play(sine, "--rate 2");
    ASSERT_EQ(normal.Frames(), 8000u);
    EXPECT_EQ(fast.Frames(), 4000u);
    // 200 cycles in a second at 1.0; the same 200 in half the time at 2.0.
    EXPECT_NEAR(static_cast<double>(Crossings(normal, 0)), 200, 2);
    EXPECT_NEAR(static_cast<double>(Crossings(fast, 0)), 200, 2);
}

// A device at another rate than the track's: the varispeed converts, however far apart the
// two rates are (8 kHz into 44.1 kHz needs more than four times the track's rate).
TEST_F(PlayEngine, DeviceRatesFarFromTheTracksRate) {
    struct Case {
        UInt32 trackRate, deviceRate;
    };
    for (const Case c : {Case{8000, 22050}, Case{8000, 44100}, Case{8000, 96000}, Case{48000, 8000}}) {
        SCOPED_TRACE(std::to_string(c.trackRate) + " into " + std::to_string(c.deviceRate));
        const std::string sine =
            Make("sine" + std::to_string(c.trackRate) + ".mov",
                 "-f lavfi -i sine=f=200:r=" + std::to_string(c.trackRate) + ":d=1 -ac 2 -c:a pcm_s16le");
        const Wav got = Play(sine, "--device-rate " + std::to_string(c.deviceRate));
        ASSERT_EQ(got.rate, c.deviceRate);
        EXPECT_NEAR(static_cast<double>(got.Frames()), c.deviceRate, c.deviceRate / 1000.0 + 2);
        EXPECT_NEAR(static_cast<double>(Crossings(got, 0)), 200, 2);
        // The level is the track's as ffmpeg decodes it, away from the ends.
        const auto rms = [](const Wav& w) {
            double sum = 0;
            const size_t from = w.Frames() / 4, to = w.Frames() * 3 / 4;
            for (size_t f = from; f < to; ++f)
                sum += std::pow(static_cast<double>(w.samples[f * w.channels]), 2);
            return std::sqrt(sum / static_cast<double>(to - from));
        };
        EXPECT_NEAR(20 * std::log10(rms(got) / rms(Reference(sine, "-c:a pcm_s16le"))), 0.0, 0.2);
    }
}

// Edits of other rates played at other movie rates: each edit plays at its own rate times the
// movie's. The fixture (edits/make_edit_rates.py) plays a 250 Hz sine through half-second edits of
// rates 1, 2, 1/2 and 1, so each stretch of movie time has a known length and pitch on the play
// at any movie rate (and the same count of cycles, those of its own media).
TEST_F(PlayEngine, EditRatesPlayAtTheirRateTimesTheMoviesRate) {
    struct Stretch {
        double from, to, editRate;  // movie seconds
    };
    const Stretch stretches[] = {{0, 0.5, 1}, {0.5, 1.0, 2}, {1.0, 1.5, 0.5}, {1.5, 2.0, 1}};
    // The default buffers (4096 frames, half a second) hold several changes each, the first of
    // them those the start's first render plays.
    for (const UInt32 buffer : {4096u, 512u})
        for (const double movieRate : {1.0, 2.0, 0.5, -2.0, -1.0}) {
            SCOPED_TRACE("movie rate " + std::to_string(movieRate) + ", " + std::to_string(buffer) +
                         "-frame buffers");
            const double speed = std::fabs(movieRate);
            char option[64];
            std::snprintf(option, sizeof option, "--rate %g --device-buffer %u", movieRate, buffer);
            const Wav got = Play(kSound + "edits/edit_rates_pcm.mov", option);
            ASSERT_EQ(got.channels, 2);
            ASSERT_EQ(got.rate, 8000u);
            EXPECT_NEAR(static_cast<double>(got.Frames()), 2.0 / speed * 8000, 1);
            for (const Stretch& st : stretches) {
                SCOPED_TRACE("edit at " + std::to_string(st.from) + " s");
                // The stretch's frames on the play (mirrored when it plays backwards), less 50 ms of
                // movie time at each end, where the varispeed's filter spans two rates.
                double a = st.from / speed * 8000, b = st.to / speed * 8000;
                if (movieRate < 0) {
                    const double end = 2.0 / speed * 8000;
                    std::swap(a, b);
                    a = end - a;
                    b = end - b;
                }
                const double margin = 0.05 / speed * 8000;
                const auto from = static_cast<size_t>(a + margin), to = static_cast<size_t>(b - margin);
                ASSERT_LT(from, to);
                ASSERT_LE(to, got.Frames());
                size_t cycles = 0;
                for (size_t f = from + 1; f < to; ++f)
                    cycles += got.samples[(f - 1) * 2] < 0 && got.samples[f * 2] >= 0;
                const double hz = 250 * st.editRate * speed;
                EXPECT_NEAR(static_cast<double>(cycles), hz * static_cast<double>(to - from) / 8000, 1.5)
                    << hz << " Hz expected";
            }
        }
}

TEST_F(PlayEngine, ReversePlayEqualsFfmpegsReverse) {
    const Wav want = Reference(kSound + "pcm_s16le.mov", "-af areverse");
    const Wav got = Play(kSound + "pcm_s16le.mov", "--rate -1");
    ASSERT_EQ(got.Frames(), want.Frames());
    size_t first = 0;
    EXPECT_EQ(Differ(got, want, 0, &first), 0u) << "first at sample " << first;
}

// ffmpeg's IMA 4:1 movie has one edit of 253 ms, which reaches media time 5578 of a media 5568
// samples long (the movie's time scale rounds the edit up). Backwards from its end the play starts
// with the ten frames past the media as silence, then the media from its last sample, as ffmpeg's
// areverse gives it.
TEST_F(PlayEngine, ReversePlayFromAnEditPastTheMediasEnd) {
    const Wav want = Reference(kSound + "ima4.mov", "-af areverse");
    const Wav got = Play(kSound + "ima4.mov", "--rate -1");
    constexpr size_t kPast = 10;
    ASSERT_EQ(got.channels, want.channels);
    ASSERT_EQ(got.Frames(), want.Frames());
    ASSERT_GT(want.Frames(), kPast);
    size_t silent = 0, differ = 0;
    for (size_t i = 0; i < kPast * got.channels; ++i)
        silent += got.samples[i] == 0;
    for (size_t i = kPast * got.channels; i < got.samples.size(); ++i)
        differ += got.samples[i] != want.samples[i - kPast * got.channels];
    EXPECT_EQ(silent, kPast * got.channels);
    EXPECT_EQ(differ, 0u);
}

TEST_F(PlayEngine, StartAndDuration) {
    // 8000 Hz: 0.1 s in, 0.075 s long.
    const Wav want = Reference(kSound + "pcm_s16le.mov", "-af atrim=start_sample=800:end_sample=1400");
    const Wav got = Play(kSound + "pcm_s16le.mov", "--start 0.1 --duration 0.075");
    ASSERT_EQ(got.Frames(), 600u);
    ASSERT_EQ(want.Frames(), 600u);
    size_t first = 0;
    EXPECT_EQ(Differ(got, want, 0, &first), 0u) << "first at sample " << first;
}

// AAC beside H.264 as a phone writes it (tests/data/sound/play, made by the folder's
// make_fixtures.sh): a packet or two per chunk, the sound's edit starting at its second packet.
// Every rate and layout plays ffmpeg's float decode exactly from its first frame (5.1 through
// ffmpeg's own downmix to stereo), at the device's default rate and at the track's rate given.
TEST_F(PlayEngine, AacBesideVideoPlaysAsFfmpegDecodesItFromTheFirstFrame) {
    for (const char* rate : {"48000", "32000", "22050"}) {
        for (const char* layout : {"mono", "stereo", "51"}) {
            const std::string file = kSound + "play/aac_" + rate + "_" + layout + ".mov";
            const bool mono = std::string(layout) == "mono";
            const Wav want = Reference(file, std::string("-map 0:a -ac ") + (mono ? "1" : "2") + " -c:a pcm_f32le");
            for (const std::string& device : {std::string(), std::string("--device-rate ") + rate}) {
                SCOPED_TRACE(file + " " + device);
                const Wav got = Play(file, "--float " + device);
                ASSERT_EQ(got.channels, mono ? 1 : 2);
                EXPECT_EQ(got.rate, static_cast<UInt32>(std::stoi(rate)));
                EXPECT_EQ(got.Frames(), got.rate / 2u);  // the half second the edit plays
                ASSERT_GE(want.Frames(), got.Frames());
                size_t first = 0;
                EXPECT_EQ(Differ(got, want, 0, &first), 0u) << "first at sample " << first;
            }
        }
    }
}

// 5.1 AAC and AC-3 in .mp4 files, which carry no 'chan' atom: the channels are those the
// decoder's configuration names, and mix to stereo exactly as ffmpeg's downmix does.
TEST_F(PlayEngine, FiveOneWithoutALayoutAtomMixesAsFfmpeg) {
    for (const char* file : {"aac_51.mp4", "ac3_51.mp4"}) {
        SCOPED_TRACE(file);
        const Wav want = Reference(kSound + file, "-ac 2 -c:a pcm_f32le");
        const Wav got = Play(kSound + file, "--float");
        ASSERT_EQ(got.channels, 2);
        // As long as the edit ffprobe reads (ffmpeg's decode goes on to the last packet's end).
        const ToolRun edit = RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts "
                                        "-of csv=p=0 " +
                                        ShellQuoted(kSound + file));
        ASSERT_EQ(edit.status, 0);
        EXPECT_EQ(got.Frames(), std::stoul(edit.out));
        ASSERT_GE(want.Frames(), got.Frames());
        size_t first = 0;
        EXPECT_EQ(Differ(got, want, 0, &first), 0u) << "first at sample " << first;
    }
}

// A device of six channels gets a 5.1 movie's channels as they are, in the order ffmpeg gives six (the
// WAVE channel mask's: L R C LFE and the surround pair, behind or beside), none mixed down: AAC and AC-3
// in .mp4, and AAC beside video in a .mov.
TEST_F(PlayEngine, FiveOneToASixChannelDeviceKeepsItsChannels) {
    for (const std::string& file :
         {kSound + "aac_51.mp4", kSound + "ac3_51.mp4", kSound + "play/aac_48000_51.mov"}) {
        SCOPED_TRACE(file);
        const Wav want = Reference(file, "-map 0:a -ac 6 -c:a pcm_f32le");
        const Wav got = Play(file, "--float --device-channels 6");
        ASSERT_EQ(got.channels, 6);
        ASSERT_GT(got.Frames(), 10000u);
        ASSERT_GE(want.Frames(), got.Frames());
        size_t first = 0;
        EXPECT_EQ(Differ(got, want, 0, &first), 0u) << "first at sample " << first;
        // Every channel carries its own sound (a stereo downmix left four of them silent).
        for (size_t c = 0; c < 6; ++c) {
            double sum = 0;
            for (size_t f = 0; f < got.Frames(); ++f)
                sum += std::fabs(got.samples[f * 6 + c]);
            EXPECT_GT(sum / static_cast<double>(got.Frames()), 1e-4) << "channel " << c + 1;
        }
    }
}

// MP3 in the movies ffmpeg writes ('.mp3' in .mov, 'mp4a' in .mp4, neither with 'wave'
// information): what mpg123 decodes of the stream, bit for bit, from the edit's first frame (the
// encoder's delay ffprobe reports), and with --float the decoder's own floats, as mpg123 --float gives
// them (once only 16-bit precise, every value a multiple of 1/32768); the one-channel stream of the
// .mp4, whose description says two channels, on both.
TEST_F(PlayEngine, Mp3InMoviesPlaysAsMpg123DecodesIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("mpg123"), "no mpg123 on the PATH");
    for (const char* name : {"mp3_stereo.mov", "mp3_mono.mp4"}) {
        SCOPED_TRACE(name);
        const std::string file = kSound + "play/" + name;
        const std::string stream = dir.Join("stream.mp3");
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -i " + ShellQuoted(file) +
                             " -c:a copy -f mp3 -write_xing 0 -id3v2_version 0 " + ShellQuoted(stream))
                      .status,
                  0);
        const ToolRun decoded = RunCommand("mpg123 -q --no-gapless -e s16 -s " + ShellQuoted(stream) + " 2>/dev/null");
        ASSERT_EQ(decoded.status, 0);
        const ToolRun decodedFloats =
            RunCommand("mpg123 -q --no-gapless --float -s " + ShellQuoted(stream) + " 2>/dev/null");
        ASSERT_EQ(decodedFloats.status, 0);
        const ToolRun info = RunCommand(
            "ffprobe -v error -select_streams a:0 -show_entries stream=channels:packet_side_data=skip_samples "
            "-read_intervals %+#1 -show_packets -of default=nw=1 " +
            ShellQuoted(file));
        ASSERT_EQ(info.status, 0);
        const size_t at = info.out.find("skip_samples=");
        ASSERT_NE(at, std::string::npos) << info.out;
        const size_t skip = std::stoul(info.out.substr(at + 13));
        const size_t channels = info.out.find("channels=1") != std::string::npos ? 1 : 2;
        std::vector<SInt16> mpg123(decoded.out.size() / 2);
        std::memcpy(mpg123.data(), decoded.out.data(), 2 * mpg123.size());
        std::vector<float> mpg123Floats(decodedFloats.out.size() / 4);
        std::memcpy(mpg123Floats.data(), decodedFloats.out.data(), 4 * mpg123Floats.size());
        ASSERT_EQ(mpg123Floats.size(), mpg123.size());

        const Wav got = Play(file, "");
        const Wav floats = Play(file, "--float");
        ASSERT_EQ(got.channels, 2);
        ASSERT_EQ(got.Frames(), 22050u);
        ASSERT_GE(mpg123.size() / channels, skip + got.Frames());
        ASSERT_EQ(floats.samples.size(), got.samples.size());
        size_t differ = 0, floatsDiffer = 0, coarse = 0;
        for (size_t f = 0; f < got.Frames(); ++f) {
            for (size_t c = 0; c < 2; ++c) {
                const size_t at = (skip + f) * channels + std::min(c, channels - 1);
                differ += got.samples[2 * f + c] != mpg123[at];
                const float v = floats.samples[2 * f + c];
                floatsDiffer += std::fabs(v - mpg123Floats[at]) > 1e-6f;
                coarse += v * 32768.0f == std::nearbyint(v * 32768.0f);
            }
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(floatsDiffer, 0u);
        EXPECT_LT(coarse, got.samples.size() / 10) << "samples that are whole steps of 16 bits";
    }
}

// A packet the decoder refuses, in the middle of an AAC track: the play stops, exit 1, naming
// the sample and the status, rather than playing on over silence.
TEST_F(PlayEngine, ADamagedPacketStopsThePlayNamingItsSample) {
    const std::string out = dir.Join("damaged.wav");
    const ToolRun r = RunVistrel("play " + ShellQuoted(kSound + "play/aac_48000_stereo_damaged.mov") + " --wav " +
                                     ShellQuoted(out),
                                 true);
    EXPECT_EQ(r.status, 1);
    // The script overwrote ffprobe's packet 10 (from 0): the track's sample 11.
    EXPECT_NE(r.out.find("sample 11:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("codec bad data"), std::string::npos) << r.out;
}

TEST_F(PlayEngine, RefusesBadOptions) {
    for (const char* options : {"--wav", "--wav o.wav --rate 0", "--wav o.wav --start -1",
                                "--wav o.wav --device-rate 10", "--wav o.wav --bogus",
                                "--wav o.wav --audio-device default"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(RunVistrel("play " + ShellQuoted(kSound + "pcm_s16le.mov") + " " + options).status, 2);
    }
    EXPECT_EQ(
        RunVistrel("play " + ShellQuoted(dir.Join("none.mov")) + " --wav " + ShellQuoted(dir.Join("o.wav")))
            .status,
        1);
}

}  // namespace
