// Tracks added from one movie into another (AddMovieSelection) keep reading their own samples: the
// source is ffmpeg's H.264 + AAC movie (tests/data/movies/make_fixtures.sh), the destination a new
// movie whose own file is elsewhere, as an exporter's is. Each added track's samples equal the
// source's byte for byte with the same times and sync flags, and are ffprobe's packets of the
// source file (sizes, key flags, data hashes), also once the movie is flattened into a file of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/sample_table_object.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_editing.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "tests/support/png_decode_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/movies/");
constexpr OSType kURL = FourCC("url ");

struct Sample {
    std::vector<UInt8> bytes;
    TimeValue64 decodeTime = 0, duration = 0;
    bool sync = false;
    bool operator==(const Sample&) const = default;
};

// Every sample of the media in decode order.
std::vector<Sample> Samples(Media media) {
    std::vector<Sample> out;
    const SInt32 count = GetMediaSampleCount(media);
    TimeValue64 t = 0;
    for (SInt32 i = 0; i < count; ++i) {
        Sample s;
        s.bytes.resize(1 << 20);
        SInt64 size = 0;
        UInt32 flags = 0;
        SInt32 got = 0;
        const VYStatus err = GetMediaSample2(media, s.bytes.data(), static_cast<SInt64>(s.bytes.size()), &size, t,
                                             &s.decodeTime, &s.duration, nullptr, nullptr, nullptr, 1, &got, &flags);
        EXPECT_EQ(kErrNone, err) << "sample " << i;
        if (err || s.duration <= 0) break;
        s.bytes.resize(static_cast<size_t>(size));
        s.sync = (flags & kVYSampleFlagNotSync) == 0;
        t = s.decodeTime + s.duration;
        out.push_back(std::move(s));
    }
    return out;
}

// ffprobe's packets of a file, one line each: "STREAM,SIZE,KEY,MD5" (KEY: K or _).
std::string ProbedPackets(const std::string& path) {
    std::string csv = RunCommand("ffprobe -v error -show_data_hash MD5 -show_entries "
                                 "packet=stream_index,size,flags,data_hash -of csv " +
                                 ShellQuoted(path))
                          .out;
    // A packet with side data has its hash on the line after.
    for (size_t at; (at = csv.find("side_data,\n,")) != std::string::npos;) csv.erase(at, 12);
    std::istringstream in(csv);
    std::string line, out;
    while (std::getline(in, line)) {
        // packet,STREAM,SIZE,FLAGS,MD5:HASH
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
        if (f.size() != 5 || f[0] != "packet" || f[3].empty() || f[4].rfind("MD5:", 0) != 0) return "bad line: " + line;
        out += f[1] + "," + f[2] + "," + f[3][0] + "," + f[4].substr(4) + "\n";
    }
    return out;
}

// The same lines from the tracks' samples, stream by stream in track order.
std::string SamplePackets(Movie movie) {
    std::string out;
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i)
        for (const Sample& s : Samples(GetTrackMedia(GetMovieIndTrack(movie, i))))
            out += std::to_string(i - 1) + "," + std::to_string(s.bytes.size()) + "," + (s.sync ? "K" : "_") + "," +
                   png_test::Md5(s.bytes) + "\n";
    return out;
}

class AddedTracks : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&source, (kDir + "avc_aac.mov").c_str(), 0));
        // The destination's own file holds none of the source's samples.
        Handle ref = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(dir.Join("dest.mov").c_str(), &ref));
        ASSERT_EQ(kErrNone, CreateMovieStorage(ref, kURL, 0, -1, kCreateMovieStorageDeleteCurrent, &dh, &dest));
        DisposeHandle(ref);
    }
    void TearDown() override {
        if (dh) CloseMovieStorage(dh);
        DisposeMovie(stored);
        DisposeMovie(dest);
        DisposeMovie(source);
    }
    Movie source = nullptr, dest = nullptr, stored = nullptr;
    DataHandler dh = nullptr;
    ScopedTempDir dir;
};

TEST_F(AddedTracks, KeepTheirSamplesAndKeyFrames) {
    ASSERT_EQ(kErrNone, AddMovieSelection(dest, source));
    ASSERT_EQ(GetMovieTrackCount(source), GetMovieTrackCount(dest));
    for (SInt32 i = 1; i <= GetMovieTrackCount(source); ++i) {
        SCOPED_TRACE(i);
        const std::vector<Sample> from = Samples(GetTrackMedia(GetMovieIndTrack(source, i)));
        const std::vector<Sample> to = Samples(GetTrackMedia(GetMovieIndTrack(dest, i)));
        ASSERT_FALSE(from.empty());
        EXPECT_EQ(from.size(), to.size());
        EXPECT_TRUE(from == to) << "the added track's samples are the source's";
        // The fixture's video has frames that are not key frames: the flags are really compared.
        if (i == 1) {
            EXPECT_TRUE(std::any_of(from.begin(), from.end(), [](const Sample& s) { return !s.sync; }));
        }
    }
    // Written to its own file and read back (following references to other files), the movie still
    // reaches the source's samples.
    ASSERT_EQ(kErrNone, AddMovieToStorage(dest, dh));
    ASSERT_EQ(kErrNone, CloseMovieStorage(dh));
    dh = nullptr;
    VYSetMoviesFollowDataReferences(true);
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&stored, dir.Join("dest.mov").c_str(), 0));
    ASSERT_EQ(GetMovieTrackCount(source), GetMovieTrackCount(stored));
    for (SInt32 i = 1; i <= GetMovieTrackCount(source); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Samples(GetTrackMedia(GetMovieIndTrack(source, i))) ==
                    Samples(GetTrackMedia(GetMovieIndTrack(stored, i))));
    }
    VYSetMoviesFollowDataReferences(false);
}

// Outside truth: the added tracks' samples are ffprobe's packets of the source file (sizes, key
// frames, data hashes); packets are ordered by stream first, as the samples are.
TEST_F(AddedTracks, AreTheSourceFilesPackets) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ASSERT_EQ(kErrNone, AddMovieSelection(dest, source));
    std::string probed = ProbedPackets(kDir + "avc_aac.mov");
    std::istringstream in(probed);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    std::string expected;
    for (const std::string& line : lines) expected += line + "\n";
    ASSERT_NE(std::string::npos, expected.find(",_,")) << "the video has frames that are not key frames";
    EXPECT_EQ(expected, SamplePackets(dest));
    EXPECT_EQ(expected, SamplePackets(source));
    // Flattened, the samples brought in from the source file are in the new file.
    const std::string out = dir.Join("flat.mov");
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &ref));
    Movie flat = FlattenMovieDataToDataRef(dest, 0, ref, kURL, 0, -1, kCreateMovieStorageNoResourceFork);
    DisposeHandle(ref);
    ASSERT_NE(nullptr, flat) << GetMoviesError();
    DisposeMovie(flat);
    EXPECT_EQ(probed, ProbedPackets(out)) << "ffprobe reads the source's packets in the flattened file";
}

}  // namespace

namespace {

// References removed one by one (a list left empty goes), and alternate groups joined and left.
TEST(TrackRelations, DeleteReferencesAndSetAlternates) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    Movie movie = NewMovie(0);
    ASSERT_NE(nullptr, movie);
    Track a = NewMovieTrack(movie, 0, 0, 0x100), b = NewMovieTrack(movie, 0, 0, 0x100),
          c = NewMovieTrack(movie, 0, 0, 0x100);
    ASSERT_TRUE(a && b && c);
    const OSType chap = FourCC("chap");
    ASSERT_EQ(kErrNone, AddTrackReference(a, b, chap, nullptr));
    ASSERT_EQ(kErrNone, AddTrackReference(a, c, chap, nullptr));
    ASSERT_EQ(kErrNone, AddTrackReference(a, c, FourCC("tmcd"), nullptr));
    EXPECT_EQ(kErrParam, DeleteTrackReference(a, chap, 3));
    EXPECT_EQ(kErrParam, DeleteTrackReference(a, chap, 0));
    EXPECT_EQ(kErrNone, DeleteTrackReference(a, chap, 1));
    EXPECT_EQ(1, GetTrackReferenceCount(a, chap));
    EXPECT_EQ(c, GetTrackReference(a, chap, 1));
    EXPECT_EQ(kErrNone, DeleteTrackReference(a, chap, 1));
    EXPECT_EQ(0, GetTrackReferenceCount(a, chap));
    EXPECT_EQ(0, GetNextTrackReferenceType(a, FourCC("tmcd")));
    EXPECT_EQ(FourCC("tmcd"), GetNextTrackReferenceType(a, 0)) << "the other type's list stays";
    EXPECT_EQ(kErrParam, DeleteTrackReference(a, chap, 1));

    VYSetTrackAlternateGroup(c, 4);
    SetTrackAlternate(b, a);  // a in no group: a new one after the largest
    EXPECT_EQ(5, GetTrackAlternateGroup(a));
    EXPECT_EQ(5, GetTrackAlternateGroup(b));
    SetTrackAlternate(b, c);
    EXPECT_EQ(4, GetTrackAlternateGroup(b));
    SetTrackAlternate(b, nullptr);
    EXPECT_EQ(0, GetTrackAlternateGroup(b));
    EXPECT_EQ(5, GetTrackAlternateGroup(a));
    DisposeMovie(movie);
}

}  // namespace

namespace {

// The tracks that reference a track, in the movie's track order and each reference's place in its list;
// none in a movie whose tracks have no references, and none once they are deleted.
TEST(TrackRelations, TracksReferencingATrackAreFoundInOrder) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    Movie movie = NewMovie(0);
    ASSERT_NE(nullptr, movie);
    Track a = NewMovieTrack(movie, 0, 0, 0x100), b = NewMovieTrack(movie, 0, 0, 0x100),
          c = NewMovieTrack(movie, 0, 0, 0x100), d = NewMovieTrack(movie, 0, 0, 0x100);
    ASSERT_TRUE(a && b && c && d);
    const OSType ssrc = FourCC("ssrc");
    Track by = nullptr;
    SInt32 at = -1;
    EXPECT_EQ(kErrParam, GetTrackIndReferenced(a, ssrc, 1, &by, &at)) << "no track has references";
    EXPECT_EQ(nullptr, by);
    EXPECT_EQ(0, at);
    ASSERT_EQ(kErrNone, AddTrackReference(c, d, ssrc, nullptr));
    ASSERT_EQ(kErrNone, AddTrackReference(c, a, ssrc, nullptr));  // c's second 'ssrc'
    ASSERT_EQ(kErrNone, AddTrackReference(b, a, ssrc, nullptr));
    ASSERT_EQ(kErrNone, AddTrackReference(d, a, FourCC("chap"), nullptr));  // another type
    EXPECT_EQ(kErrNone, GetTrackIndReferenced(a, ssrc, 1, &by, &at));
    EXPECT_EQ(b, by);
    EXPECT_EQ(1, at);
    EXPECT_EQ(kErrNone, GetTrackIndReferenced(a, ssrc, 2, &by, &at));
    EXPECT_EQ(c, by);
    EXPECT_EQ(2, at);
    EXPECT_EQ(kErrParam, GetTrackIndReferenced(a, ssrc, 3, &by, &at));
    EXPECT_EQ(kErrParam, GetTrackIndReferenced(a, ssrc, 0, &by, &at));
    EXPECT_EQ(kErrNone, GetTrackIndReferenced(a, FourCC("chap"), 1, &by, &at));
    EXPECT_EQ(d, by);
    EXPECT_EQ(kErrNone, GetTrackIndReferenced(d, ssrc, 1, &by, &at));
    EXPECT_EQ(c, by);
    EXPECT_EQ(1, at);
    EXPECT_EQ(kErrParam, GetTrackIndReferenced(b, ssrc, 1, &by, &at)) << "nothing references b";
    ASSERT_EQ(kErrNone, DeleteTrackReference(b, ssrc, 1));
    EXPECT_EQ(kErrNone, GetTrackIndReferenced(a, ssrc, 1, &by, &at));
    EXPECT_EQ(c, by);
    DisposeMovie(movie);
}

// The movie lasts as its longest track whichever track moves (tests/data/tools/av_even.mov: a second of
// video beside a second of sound, at 1000 a second): one moved past the end lengthens it, the longest
// moved back shortens it to the other's length, and one moved within it leaves it.
TEST(TrackRelations, MovieLastsAsItsLongestTrackAsTracksMove) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, VISTREL_TEST_DATA "/tools/av_even.mov", 0));
    Track video = GetMovieIndTrack(movie, 1), sound = GetMovieIndTrack(movie, 2);
    ASSERT_TRUE(video && sound);
    EXPECT_EQ(1000, GetMovieDuration64(movie));
    SetTrackOffset(video, 1500);
    EXPECT_EQ(2500, GetMovieDuration64(movie));
    SetTrackOffset(sound, 700);
    EXPECT_EQ(2500, GetMovieDuration64(movie));
    SetTrackOffset(video, 0);
    EXPECT_EQ(1700, GetMovieDuration64(movie)) << "the sound's end";
    DisposeMovie(movie);
}

// Listeners removed in the order they were added, and in the middle: each property's remaining
// listeners are told, the removed ones never, and a listener removed twice is not there the second time.
TEST(MovieProperties, ListenersRemovedInAnyOrderAreToldNoMore) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    Movie movie = NewMovie(0);
    ASSERT_NE(nullptr, movie);
    static std::vector<int> heard;
    heard.clear();
    const auto proc = [](Movie, OSType, OSType, void* refCon) {
        heard.push_back(static_cast<int>(reinterpret_cast<intptr_t>(refCon)));
    };
    const OSType cls = FourCC("test"), id = FourCC("prop");
    constexpr int kCount = 9;
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(kErrNone, VYAddMoviePropertyListener(movie, cls, id, proc, reinterpret_cast<void*>(intptr_t{i})));
    auto removed = [&](int i) {
        return VYRemoveMoviePropertyListener(movie, cls, id, proc, reinterpret_cast<void*>(intptr_t{i}));
    };
    const UInt8 value = 1;
    for (int i : {0, 1, 2, 5}) EXPECT_EQ(kErrNone, removed(i));
    EXPECT_EQ(kErrParam, removed(1));
    ASSERT_EQ(kErrNone, VYSetMovieProperty(movie, cls, id, 1, &value));
    EXPECT_EQ(heard, (std::vector<int>{3, 4, 6, 7, 8}));
    for (int i : {3, 4, 6}) EXPECT_EQ(kErrNone, removed(i));
    ASSERT_EQ(kErrNone, VYAddMoviePropertyListener(movie, cls, id, proc, reinterpret_cast<void*>(intptr_t{9})));
    heard.clear();
    ASSERT_EQ(kErrNone, VYSetMovieProperty(movie, cls, id, 1, &value));
    EXPECT_EQ(heard, (std::vector<int>{7, 8, 9}));
    DisposeMovie(movie);
}

}  // namespace

// A movie pasted into another is selected there as it went in, in the other's time scale: six
// seconds (tests/data/controller/editing/raw60.mov) at 500,000,000 a second pass 2^31, and the
// selection holds the largest 32-bit time (it once wrapped to a negative length).
TEST(PastedMovies, AreSelectedAsTheyWentIn) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    struct Case {
        VYTimeScale scale;
        TimeValue selected;
    } cases[] = {{1000, 6000}, {600, 3600}, {500000000, INT32_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Movie src = nullptr;
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&src, VISTREL_TEST_DATA "/controller/editing/raw60.mov", 0));
        ASSERT_EQ(GetMovieDuration64(src), 6 * GetMovieTimeScale(src));
        Movie dst = NewMovie(0);
        ASSERT_NE(nullptr, dst);
        SetMovieTimeScale(dst, c.scale);
        EXPECT_EQ(kErrNone, PasteMovieSelection(dst, src));
        EXPECT_EQ(GetMovieDuration64(dst), TimeValue64{6} * c.scale);
        TimeValue s = -1, d = 0;
        GetMovieSelection(dst, &s, &d);
        EXPECT_EQ(s, 0);
        EXPECT_EQ(d, c.selected);
        DisposeMovie(dst);
        DisposeMovie(src);
    }
}
