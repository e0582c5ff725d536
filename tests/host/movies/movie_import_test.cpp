// The movie toolbox's importer glue: files that hold no movie are imported by the importer their
// extension (or its MIME type) names, after its validation; an import that goes on in idle time
// is carried on by MoviesTask and the host idle loop until it completes; the movie written out
// afterwards is one ffprobe reads, tags and all.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/timebase/idle_manager.h"
#include "tests/support/json_lite.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

class MovieImportTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/mp3/" + name;
}

// By extension ('MP3 '), by MIME type (".mpga" is audio/mpeg, which the importer lists), and
// through a data reference; what no importer validates is no movie.
TEST_F(MovieImportTest, FilesWithoutAMovieComeThroughTheirImporter) {
    ScopedTempDir dir;
    const std::vector<uint8_t> mp3 = ReadBinaryFile(Fixture("vbr_xing.mp3"));
    ASSERT_TRUE(WriteBinaryFile(dir.Join("a.MP3"), mp3));
    ASSERT_TRUE(WriteBinaryFile(dir.Join("b.mpga"), mp3));
    ASSERT_TRUE(WriteBinaryFile(dir.Join("c.xyz"), mp3));
    ASSERT_TRUE(WriteBinaryFile(dir.Join("d.mp3"), std::vector<uint8_t>(5000, 0x55)));
    struct Case {
        const char* name;
        VYStatus want;
    };
    // Bytes no importer takes keep the movie reader's answer.
    for (const Case c : {Case{"a.MP3", kErrNone}, Case{"b.mpga", kErrNone}, Case{"c.xyz", kErrBadPublicMovieAtom},
                         Case{"d.mp3", kErrBadPublicMovieAtom}}) {
        SCOPED_TRACE(c.name);
        Movie movie = nullptr;
        EXPECT_EQ(VYNewMovieFromPath(&movie, dir.Join(c.name).c_str(), 0), c.want);
        if (c.want != kErrNone) {
            EXPECT_EQ(movie, nullptr);
            continue;
        }
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(GetMovieTrackCount(movie), 1);
        EXPECT_EQ(GetMovieIndTrackType(movie, 1, FourCC("soun")), GetMovieIndTrack(movie, 1));
        EXPECT_EQ(GetMediaDuration64(GetTrackMedia(GetMovieIndTrack(movie, 1))), 40 * 1152);  // no info frame
        EXPECT_EQ(GetMovieLoadState(movie), kMovieLoadStateComplete);
        EXPECT_FALSE(HasMovieChanged(movie));
        Handle ref = nullptr;
        OSType type = 0;
        ASSERT_EQ(GetMovieDefaultDataRef(movie, &ref, &type), kErrNone);
        EXPECT_EQ(type, kURLDataRefType);
        DisposeHandle(ref);
        DisposeMovie(movie);
    }
    Handle ref = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(dir.Join("a.MP3").c_str(), &ref), kErrNone);
    Movie movie = nullptr;
    EXPECT_EQ(NewMovieFromDataRef(&movie, 0, nullptr, ref, kURLDataRefType), kErrNone);
    EXPECT_EQ(GetMovieTrackCount(movie), 1);
    DisposeMovie(movie);
    DisposeHandle(ref);
}

// A 20 MB variable-rate file opened with kNewMovieAsyncOK: playable at once, then carried on by
// MoviesTask, or by the host idle loop alone, until it is complete.
TEST_F(MovieImportTest, ImportGoesOnInIdleTime) {
    const Mp3Fixture f = LoadMp3Fixture("vbr_xing.mp3");
    const auto packets = f.Packets();
    const std::vector<uint8_t> frames(f.bytes.begin() + static_cast<long>(packets.front().offset),
                                      f.bytes.end());
    std::vector<uint8_t> big;
    big.reserve(20u << 20);
    size_t count = 0;
    while (big.size() + frames.size() <= (20u << 20)) {
        big.insert(big.end(), frames.begin(), frames.end());
        count += packets.size();
    }
    ScopedTempDir dir;
    ASSERT_TRUE(WriteBinaryFile(dir.Join("big.mp3"), big));
    for (bool byIdleLoop : {false, true}) {
        SCOPED_TRACE(byIdleLoop ? "idle loop" : "MoviesTask");
        Movie movie = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&movie, dir.Join("big.mp3").c_str(), kNewMovieAsyncOK), kErrNone);
        ASSERT_NE(VYGetMovieImporter(movie), nullptr);
        EXPECT_EQ(GetMovieLoadState(movie), kMovieLoadStatePlayable);
        Track track = GetMovieIndTrackType(movie, 1, FourCC("soun"));
        ASSERT_NE(track, nullptr);
        const TimeValue64 first = GetMediaDuration64(GetTrackMedia(track));
        EXPECT_GT(first, 0);
        EXPECT_LT(first, static_cast<TimeValue64>(count) * 1152);
        // The file data handler's reads finish on its own thread: the loop waits for them, a
        // bounded while.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (GetMovieLoadState(movie) != kMovieLoadStateComplete &&
               std::chrono::steady_clock::now() < until) {
            if (byIdleLoop) {
                VYIdleLoopTask();
                VYIdleLoopWait(5);
            } else {
                MoviesTask(movie, 0);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        EXPECT_EQ(GetMovieLoadState(movie), kMovieLoadStateComplete);
        EXPECT_EQ(VYGetMovieImporter(movie), nullptr);
        EXPECT_EQ(GetMediaDuration64(GetTrackMedia(track)), static_cast<TimeValue64>(count) * 1152);
        EXPECT_EQ(GetMovieTrackCount(movie), 1);  // the placeholder went
        DisposeMovie(movie);
    }
}

// On a volume the host marks ejectable the first walk stops at 1.25 MB, not 10 MB.
TEST_F(MovieImportTest, EjectableVolumesWalkLessAtOnce) {
    const Mp3Fixture f = LoadMp3Fixture("vbr_xing.mp3");
    const auto packets = f.Packets();
    const std::vector<uint8_t> frames(f.bytes.begin() + static_cast<long>(packets.front().offset),
                                      f.bytes.end());
    std::vector<uint8_t> file;
    while (file.size() < (3u << 20))
        file.insert(file.end(), frames.begin(), frames.end());
    ScopedTempDir dir;
    ASSERT_TRUE(WriteBinaryFile(dir.Join("e.mp3"), file));
    const double bytesPerFrame = static_cast<double>(frames.size()) / static_cast<double>(packets.size());
    for (bool ejectable : {true, false}) {
        SCOPED_TRACE(ejectable ? "ejectable" : "fixed");
        VYSetVolumeEjectable(dir.path().c_str(), ejectable);
        Movie movie = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&movie, dir.Join("e.mp3").c_str(), kNewMovieAsyncOK), kErrNone);
        const double walked =
            static_cast<double>(GetMediaDuration64(GetTrackMedia(GetMovieIndTrack(movie, 1)))) / 1152 *
            bytesPerFrame;
        if (ejectable) {
            EXPECT_NE(VYGetMovieImporter(movie), nullptr);
            EXPECT_GT(walked, 1310720 - 70000);
            EXPECT_LT(walked, 1310720 + 140000);
        } else {
            EXPECT_EQ(VYGetMovieImporter(movie), nullptr);
            EXPECT_NEAR(walked, static_cast<double>(file.size()), 2 * bytesPerFrame);
        }
        DisposeMovie(movie);
    }
    VYSetVolumeEjectable(dir.path().c_str(), false);
}

// An imported movie written out: ffprobe reads its sound as the MP3 it is, and the tags the
// importer read from the file as user data. (Files whose tags also gave metadata items are left
// out: the ffprobe of Debian 12 misreads a 'keys' atom whose keys are not of the 'mdta' kind.)
TEST_F(MovieImportTest, WrittenMovieIsReadByFfprobe) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    struct Case {
        const char* name;
        const char* title;  // empty: none
    };
    for (const Case c :
         {Case{"id3v1_track.mp3", "One Title"}, Case{"vbr_xing.mp3", ""}, Case{"mpeg2_22k.mp3", ""}}) {
        SCOPED_TRACE(c.name);
        Movie movie = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&movie, Fixture(c.name).c_str(), 0), kErrNone);
        const std::string out = dir.Join(std::string(c.name) + ".mov");
        ASSERT_EQ(VYPutMovieIntoFile(movie, out.c_str()), kErrNone);
        // What the track plays of its media: all of it, or what an info frame's delay and padding leave.
        Track track = GetMovieIndTrack(movie, 1);
        const TimeValue64 mediaDuration = GetTrackDuration(track) * GetMediaTimeScale(GetTrackMedia(track)) /
                                          GetMovieTimeScale(movie);
        DisposeMovie(movie);
        // The samples stay in the MP3 file, which the movie names by a file URL that ffprobe does
        // not follow: it reads the movie's structure and says that the data is not there.
        const ToolRun run =
            RunCommand("ffprobe -v fatal -show_streams -show_format -of json " + ShellQuoted(out));
        ASSERT_EQ(run.status, 0) << run.out;
        const JsonValue probe = ParseJson(run.out);
        const JsonValue ref = ReadJsonFile(
            Fixture(std::string(c.name).substr(0, std::string(c.name).rfind('.')) + ".probe.json"));
        ASSERT_EQ(probe["streams"].size(), 1u);
        EXPECT_EQ(probe["streams"][0]["codec_name"].asString(), "mp3");
        EXPECT_EQ(probe["streams"][0]["sample_rate"].asInt(), ref["sample_rate"].asInt());
        EXPECT_EQ(probe["streams"][0]["channels"].asInt(), ref["channels"].asInt());
        EXPECT_EQ(probe["format"]["tags"]["title"].asString(), c.title);
        // The track's duration in the movie's time scale (600) rounds the media's.
        EXPECT_NEAR(static_cast<double>(probe["streams"][0]["duration_ts"].asInt()),
                    static_cast<double>(mediaDuration), ref["sample_rate"].asInt() / 600.0);
    }
}

}  // namespace
