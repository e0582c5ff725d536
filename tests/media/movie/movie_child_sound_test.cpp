// The sound of child movies as a player hears it: `vistrel play PARENT --wav` of a parent whose
// movie track names a PCM child, against ffmpeg's own rendering of the child (delayed by the
// child's place in the track with adelay), scaled by the track's volume and muted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "media/movie/movie_media.h"
#include "tests/support/movie_media_movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/wav_bytes.h"

namespace {

using vistrel::test::MovieMediaSample;
using vistrel::test::WriteMovieMediaMovie;

const std::string kData = std::string(VISTREL_TEST_DATA "/moviemedia/");

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ChildSound : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        std::filesystem::copy_file(kData + "child2s.mov", dir_.Join("child2s.mov"));
    }
    // A parent whose movie track starts at `start` (in 1/600 s) with one 2 s sample naming the child.
    std::string Parent(UInt8 slaveTime, UInt8 slaveAudio, UInt8 autoPlay, TimeValue start, SInt16 volume = 0x100) {
        MovieMediaSample s;
        s.URL(1, "child2s.mov")
            .Byte(kMovieMediaSlaveTimeAtom, slaveTime)
            .Byte(kMovieMediaSlaveAudioAtom, slaveAudio)
            .Byte(kMovieMediaAutoPlayAtom, autoPlay);
        const std::string path = dir_.Join("parent.mov");
        EXPECT_TRUE(WriteMovieMediaMovie(path, {{s.Bytes(), 1200}}, 320, 240, {}, start, volume));
        return path;
    }
    // The left channel of the parent played at the child's rate, 16-bit stereo, in device buffers of
    // `buffer` frames.
    std::vector<SInt16> Play(const std::string& parent, int buffer) {
        const std::string out = dir_.Join("out.wav");
        const ToolRun run = RunVistrel("--follow-data-references play " + ShellQuoted(parent) + " --wav " +
                                           ShellQuoted(out) + " --device-rate 8000 --device-channels 2 --device-buffer " +
                                           std::to_string(buffer),
                                       true);
        EXPECT_EQ(run.status, 0) << run.out;
        return Left(WavSamples(ReadFile(out)));
    }
    // ffmpeg's rendering of the child, delayed by `ms` (stereo, as the device plays it).
    std::vector<SInt16> Reference(int ms) {
        const std::string out = dir_.Join("ref.wav");
        const ToolRun run = RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuoted(dir_.Join("child2s.mov")) +
                                       " -af adelay=" + std::to_string(ms) + ":all=1 -ac 2 -c:a pcm_s16le " +
                                       ShellQuoted(out) + " 2>&1");
        EXPECT_EQ(run.status, 0) << run.out;
        return Left(WavSamples(ReadFile(out)));
    }
    static std::vector<SInt16> Left(const std::vector<SInt16>& stereo) {
        std::vector<SInt16> left;
        for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
            EXPECT_EQ(stereo[i], stereo[i + 1]) << "frame " << i / 2;  // the mono child on both sides
            left.push_back(stereo[i]);
        }
        return left;
    }
    ScopedTempDir dir_;
};

// The child's sound mixed into the track at its place: frame for frame ffmpeg's child delayed by its
// place, whether the device's buffers start at the child's first frame or across it. A child at the
// very start of the track is made before the parent's context starts.
TEST_F(ChildSound, SlavedChildIsItsSoundDelayedByItsPlaceInTheTrack) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        TimeValue start;  // in 1/600 s
        int ms;
        size_t frames;
        std::vector<int> buffers;
    } cases[] = {{600, 1000, 24000, {64, 4096}}, {0, 0, 16000, {64, 4096}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        const std::vector<SInt16> want = Reference(c.ms);
        ASSERT_EQ(want.size(), c.frames);
        for (int buffer : c.buffers) {
            SCOPED_TRACE(buffer);
            const std::vector<SInt16> got = Play(Parent(1, 0, 0, c.start), buffer);
            ASSERT_EQ(got.size(), want.size());
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i] != want[i] && differ++ == 0) first = i;
            EXPECT_EQ(differ, 0u) << "first at frame " << first;
        }
    }
}

// The track's volume reaches a child whose sound follows it: half the volume halves every sample, a
// negative volume mutes; frame for frame at the child's place, whatever the device's buffers.
TEST_F(ChildSound, TrackVolumeScalesAndNegativeVolumeMutesTheChild) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::vector<SInt16> want = Reference(1000);
    struct Case {
        const char* name;
        SInt16 volume;
        double scale;
    } cases[] = {{"half", 0x80, 0.5}, {"muted", -0x100, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int buffer : {64, 4096}) {
            SCOPED_TRACE(buffer);
            const std::vector<SInt16> got = Play(Parent(1, 1, 0, 600, c.volume), buffer);
            ASSERT_EQ(got.size(), want.size());
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < got.size(); ++i)
                if (std::abs(got[i] - want[i] * c.scale) > 1.0 && differ++ == 0) first = i;
            EXPECT_EQ(differ, 0u) << "first at frame " << first;
        }
    }
}

// A child whose time is not slaved, with 'play', plays on its own from its start, started by the
// parent's idle: the first idle at or after its place, which a hand-stepped play gives once a device
// buffer. With buffers that end at its place it is ffmpeg's child delayed by its place; with
// 4096-frame buffers it starts at the buffer that begins at 1.024 s.
TEST_F(ChildSound, FreeChildWithPlayStartsAtTheFirstIdleFromItsPlace) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        int buffer;
        int ms;
    } cases[] = {{64, 1000}, {1000, 1000}, {4096, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer);
        const std::vector<SInt16> want = Reference(c.ms);
        const std::vector<SInt16> got = Play(Parent(0, 0, 1, 600), c.buffer);
        // The play lasts the track's 3 s; a later start is cut at its end.
        ASSERT_EQ(got.size(), 24000u);
        ASSERT_GE(want.size(), got.size());
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i] && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << "first at frame " << first;
    }
}

}  // namespace
