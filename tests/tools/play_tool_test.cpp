// `vistrel play` run as a program: ffmpeg-made movies of Microsoft ADPCM and IMA ADPCM sound
// play into WAVE files equal, sample for sample, to ffmpeg's decode (Microsoft ADPCM) and to
// sox's decode of the same packets copied back into a WAVE file (IMA ADPCM, whose step ffmpeg
// sums another way); and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/wav_bytes.h"

namespace {


TEST(PlayTool, AdpcmMoviesPlayAsTheToolsDecodeTheirSound) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("sox"), "no sox on the PATH");
    ScopedTempDir dir;
    struct Case {
        const char* codec;
        const char* options;
        bool sox;  // the reference: sox's decode of the sound copied back into a WAVE file, else ffmpeg's
    };
    for (const Case c :
         {Case{"adpcm_ms", "-ac 2 -block_size 512", false}, Case{"adpcm_ms", "-ac 1 -block_size 256", false},
          Case{"adpcm_ima_wav", "-ac 2", true}, Case{"adpcm_ima_wav", "-ac 1 -block_size 512", true}}) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.options);
        const std::string mov = dir.Join("s.mov");
        const ToolRun made = RunCommand(
            "ffmpeg -v error -y -nostdin -threads 1 -f lavfi -i "
            "'aevalsrc=0.8*sin(2*PI*440*t)+0.19*sin(2*PI*3000*t):s=11025:d=0.4' " +
            std::string(c.options) + " -c:a " + c.codec + " " + ShellQuoted(mov) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
        std::string reference;
        if (c.sox) {
            const std::string back = dir.Join("back.wav");
            ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -i " + ShellQuoted(mov) + " -c:a copy " +
                                 ShellQuoted(back))
                          .status,
                      0);
            const ToolRun ref = RunCommand("sox " + ShellQuoted(back) + " -t s16 -B -");
            ASSERT_EQ(ref.status, 0);
            reference = ref.out;
        } else {
            const ToolRun ref =
                RunCommand("ffmpeg -v error -nostdin -threads 1 -i " + ShellQuoted(mov) + " -f s16be -");
            ASSERT_EQ(ref.status, 0);
            reference = ref.out;
        }
        const std::string out = dir.Join("out.wav");
        const ToolRun played = RunVistrel("play " + ShellQuoted(mov) + " --out " + ShellQuoted(out), true);
        ASSERT_EQ(played.status, 0) << played.out;
        const std::vector<SInt16> got = WavSamples(ReadBinaryFile(out));
        ASSERT_EQ(got.size() * 2, reference.size());
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); ++i)
            differ += got[i] != LoadBES16(&reference[2 * i]);
        EXPECT_EQ(differ, 0u);
    }
}

// IMA ADPCM of packets of 64 frames in 34 bytes, its table counting packets (as ffmpeg writes it) or
// sample frames (the classic layout, under the same description): both play as ffmpeg decodes them.
TEST(PlayTool, Ima4PlaysAsFfmpegDecodesItInEitherTableLayout) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    for (const char* name : {"ima4.mov", "ima4_frames.mov"}) {
        SCOPED_TRACE(name);
        const std::string movie = std::string(VISTREL_TEST_DATA "/tools/") + name;
        const ToolRun ref = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(movie) + " -f s16be -");
        ASSERT_EQ(ref.status, 0);
        const std::string out = dir.Join("out.wav");
        const ToolRun played = RunVistrel("play " + ShellQuoted(movie) + " --wav " + ShellQuoted(out), true);
        ASSERT_EQ(played.status, 0) << played.out;
        const std::vector<SInt16> got = WavSamples(ReadBinaryFile(out));
        ASSERT_EQ(got.size() * 2, ref.out.size());
        size_t differ = 0, loud = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            differ += got[i] != LoadBES16(&ref.out[2 * i]);
            loud += got[i] > 1000 || got[i] < -1000;
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_GT(loud, got.size() / 4) << "a tone, not silence";
    }
}

TEST(PlayTool, RefusesWhatItCannotPlay) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    EXPECT_EQ(RunVistrel("play").status, 2);
    // Without an output the movie plays to the audio device: one that is not there is not played.
    EXPECT_EQ(RunVistrel("play " + ShellQuoted(dir.Join("none.mov"))).status, 1);
    EXPECT_EQ(
        RunVistrel("play " + ShellQuoted(dir.Join("none.mov")) + " --out " + ShellQuoted(dir.Join("o.wav")))
            .status,
        1);
    // A movie of no sound track.
    const std::string movie = std::string(VISTREL_TEST_DATA "/movies/pcm_chunked.mov");
    const ToolRun made = RunCommand("ffmpeg -v error -y -nostdin -i " + ShellQuoted(movie) + " -an -c copy " +
                                    ShellQuoted(dir.Join("silent.mov")) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    const ToolRun r = RunVistrel(
        "play " + ShellQuoted(dir.Join("silent.mov")) + " --out " + ShellQuoted(dir.Join("o.wav")), true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no sound track"), std::string::npos) << r.out;
}

// A movie whose sound starts after an empty edit of 2^62 units (tests/data/movies/wild): its
// whole play is more than a WAVE file holds, and a play of its first seconds passes the gap's
// end, which lies beyond 32-bit track times (that fill once began again from the start, without
// end, and overflowed the stack).
TEST(PlayTool, AGapPastThirtyTwoBitTimesPlaysAsSilence) {
    ScopedTempDir dir;
    const std::string movie = std::string(VISTREL_TEST_DATA "/movies/wild/edits_v1_2e62.mov");
    const std::string out = dir.Join("o.wav");
    const ToolRun whole = RunVistrel("play " + ShellQuoted(movie) + " --wav " + ShellQuoted(out), true);
    EXPECT_EQ(whole.status, 1);
    EXPECT_NE(whole.out.find("more than a WAVE file holds"), std::string::npos) << whole.out;
    for (const char* rate : {"1", "-1"}) {
        SCOPED_TRACE(rate);
        const ToolRun r = RunVistrel("play " + ShellQuoted(movie) + " --wav " + ShellQuoted(out) +
                                         " --duration 2 --rate " + rate,
                                     true);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::vector<SInt16> samples = WavSamples(ReadBinaryFile(out));
        EXPECT_EQ(samples.size(), 16000u);  // two seconds of the 8 kHz mono track
        for (const SInt16 v : samples)
            ASSERT_EQ(v, 0);
    }
}

}  // namespace
