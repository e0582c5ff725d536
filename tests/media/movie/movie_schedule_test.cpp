// The movie media handler following the parent: the current and next child against the parent's
// time and the lead times, the child's time slaved to its sample's place in the track, the cuts by
// 'clpb' and 'clpd', the current child's queries, and the idle routine drawing the child.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/graphics/graphics.h"
#include "host/text/port_text.h"
#include "host/threads/time.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/moviemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "media/movie/movie_media.h"
#include "tests/support/movie_media_movies.h"
#include "tests/support/temp_dir.h"

namespace {

using vistrel::test::MovieMediaSample;
using vistrel::test::MovieMediaSampleSpec;

// Each test writes a parent movie into a temporary directory, opens it, drives the movie media
// handler at chosen times and then reads the handler's own globals to see which child it holds and
// how that child is set up. Parent() must come first, since it fills in the movie, track and
// handler that EnsureAt and the component calls work on. EnsureAt runs the child selection
// directly for a given parent time, while the drawing tests go through MediaIdle into an offscreen
// world and compare pixels. The children are named by relative URLs, so their files lie beside the
// parent.
const std::string kData = std::string(VISTREL_TEST_DATA "/moviemedia/");
constexpr TimeValue kSecond = 600;  // the parents' time scale

// Holds one parent at a time; track_ and handler_ are reached through parent_ and are not disposed
// on their own. The globals come from the handler instance, so a test that replaces its parent has
// to take them again from Parent().
class MovieSchedule : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        // The setting outlives a single movie, so the value found here is put back in TearDown and
        // later tests see what they would have seen anyway.
        follow_ = VYGetMoviesFollowDataReferences();
        VYSetMoviesFollowDataReferences(true);
        std::filesystem::copy_file(kData + "child2s.mov", dir_.Join("child2s.mov"));
        std::filesystem::create_directory(dir_.Join("sub"));
        std::filesystem::copy_file(kData + "sub/child10s.mov", dir_.Join("sub/child10s.mov"));
    }
    void TearDown() override {
        DisposeMovie(parent_);
        VYSetMoviesFollowDataReferences(follow_);
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void.
    // A failed step leaves null in the members after it and a null result, which callers check
    // before they use the globals. trackStart places the first sample later in the track than its
    // media time 0.
    MovieMediaGlobals* Parent(const std::vector<MovieMediaSampleSpec>& samples, std::optional<UInt8> inst = {},
                              TimeValue trackStart = 0) {
        // The file name is the same on each call, so a test that calls this again disposes of the
        // earlier parent first.
        EXPECT_TRUE(vistrel::test::WriteMovieMediaMovie(dir_.Join("parent.mov"), samples, 320, 240, inst, trackStart));
        EXPECT_EQ(VYNewMovieFromPath(&parent_, dir_.Join("parent.mov").c_str(), 0), kErrNone);
        track_ = parent_ ? GetMovieIndTrackType(parent_, 1, kMovieMediaSubType) : nullptr;
        handler_ = track_ ? GetMediaHandler(GetTrackMedia(track_)) : nullptr;
        return handler_ ? static_cast<MovieMediaGlobals*>(GetComponentInstanceStorage(handler_)) : nullptr;
    }
    // ensureMovie at parent time t.
    void EnsureAt(MovieMediaGlobals* g, TimeValue t, bool next = true) {
        // The record carries t in the parent's scale with no time base, while the media time
        // passed beside it goes through the track's edit. With the track starting at 10 s, t =
        // 6000 here becomes media time 0.
        const TimeRecord now{Int64ToWide(t), kSecond, nullptr};
        moviemedia::EnsureMovie(g, TrackTimeToMediaTime(t, track_), &now, next);
    }
    // Parent and child may have different time scales, so child times are compared in seconds and
    // not in units.
    static double Seconds(Movie m, TimeValue v) { return static_cast<double>(v) / GetMovieTimeScale(m); }
    // Declared before the other members and destroyed after TearDown has run, so the directory
    // outlives the parent movie opened from it.
    ScopedTempDir dir_;
    Movie parent_ = nullptr;
    Track track_ = nullptr;
    ComponentInstance handler_ = nullptr;
    Boolean follow_ = false;
};

TEST_F(MovieSchedule, NextChildOpensWithinItsLeadTime) {
    MovieMediaSample first, second;
    first.URL(1, "child2s.mov");
    second.URL(1, "sub/child10s.mov");
    // The first sample covers 0 to 30 s and the second 30 to 40 s, so a time of t seconds is 30 -
    // t seconds ahead of the second child.
    MovieMediaGlobals* g = Parent({{first.Bytes(), 30 * kSecond}, {second.Bytes(), 10 * kSecond}});
    ASSERT_NE(g, nullptr);
    // Stopped: no next child at all.
    EnsureAt(g, 20 * kSecond);
    ASSERT_NE(g->curMovie, nullptr);
    EXPECT_EQ(g->nextMovie, nullptr);
    // The rate is given to the handler alone, so the parent's clock does not run and the times
    // remain those passed to EnsureAt.
    ASSERT_EQ(MediaSetRate(handler_, 0x10000), kErrNone);
    struct Case {
        TimeValue t;
        bool opened;
    };
    // At 10 s the second sample is 20 s ahead and stays closed; at 15 s it is 15 s ahead and
    // opens. The lead time at normal rate therefore lies between the two.
    for (const Case& c : {Case{10 * kSecond, false}, Case{15 * kSecond, true}}) {
        // Empties the next slot before each case, so a child found there afterwards was opened by
        // this case's own call.
        moviemedia::CloseChildMovie(g, g->nextMovie);
        EnsureAt(g, c.t);
        EXPECT_EQ(g->nextMovie != nullptr, c.opened) << c.t / kSecond << " s";
    }
    // The next child becomes the current one when the parent's time reaches its sample.
    Movie next = g->nextMovie->movie;
    // 30 s is the first instant of the second sample. The same Movie turning up as current shows
    // that the child opened ahead was moved over and not opened a second time.
    EnsureAt(g, 30 * kSecond);
    ASSERT_NE(g->curMovie, nullptr);
    EXPECT_EQ(g->curMovie->movie, next);
    EXPECT_EQ(g->nextMovie, nullptr);
    // At the movie's last instant the last sample's child stays.
    EnsureAt(g, GetMovieDuration(parent_));
    ASSERT_NE(g->curMovie, nullptr);
    EXPECT_EQ(g->curMovie->movie, next);
}

TEST_F(MovieSchedule, InstantiateOpensTheNextChildWhileStopped) {
    MovieMediaSample first, second;
    first.URL(1, "child2s.mov");
    second.URL(1, "sub/child10s.mov");
    // 100 s is far beyond the lead time that opens a next child while playing, and the parent is
    // stopped, so the flag passed as the last argument is what can open it.
    MovieMediaGlobals* g = Parent({{first.Bytes(), 100 * kSecond}, {second.Bytes(), 10 * kSecond}}, UInt8{1});
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->instantiateImmediately, 1);
    EnsureAt(g, 0);  // the current child
    EXPECT_EQ(g->nextMovie, nullptr);
    EnsureAt(g, 0);  // the next call: the next child, 100 s ahead, stopped
    ASSERT_NE(g->nextMovie, nullptr);
    EnsureAt(g, kSecond);
    EXPECT_NE(g->nextMovie, nullptr);  // not closed for being early
}

TEST_F(MovieSchedule, PrerollWindowFromTheFileDoesNotWrap) {
    // 600 x 0x40000000 wraps in 32 bits; the window is computed wide and clamped.
    MovieMediaSample s;
    // 600 x 0x40000000 is 150 x 2^32, which wraps to exactly 0 in 32 bits. A wrapped window would
    // be no wider than the sample, and the early times below would count as outside it.
    s.URL(1, "child2s.mov").Long(FourCC("prer"), 0x40000000);
    MovieMediaGlobals* g = Parent({{s.Bytes(), kSecond}}, {}, 10 * kSecond);
    ASSERT_NE(g, nullptr);
    EnsureAt(g, 10 * kSecond);
    ASSERT_NE(g->curMovie, nullptr);
    // The sample runs from 10 to 11 s. The times are well before it, closer before it and the
    // largest signed 32-bit value, so the clamped window has to reach out on both sides.
    for (UInt32 t : {0u, 5u * kSecond, 0x7FFFFFFFu})
        EXPECT_FALSE(moviemedia::OutOfWindow(g, g->curMovie, t)) << t;
    // A negative lead has to count as zero. Taken as it stands, -5 would move the window's start
    // from 10 s to 15 s and shut out the sample's own first instant.
    g->curMovie->prerollSeconds = -5;  // below nothing: no window beyond the sample
    EXPECT_TRUE(moviemedia::OutOfWindow(g, g->curMovie, 0));
    EXPECT_FALSE(moviemedia::OutOfWindow(g, g->curMovie, 10 * kSecond));
    EXPECT_TRUE(moviemedia::OutOfWindow(g, g->curMovie, 12 * kSecond));
}

TEST_F(MovieSchedule, SlavedChildTimeFollowsItsPlaceInTheTrack) {
    MovieMediaSample s;
    s.URL(1, "sub/child10s.mov").Byte(FourCC("slti"), 1);
    // The sample at media time 0 placed by an edit at track time 10 s.
    MovieMediaGlobals* g = Parent({{s.Bytes(), 10 * kSecond}}, {}, 10 * kSecond);
    ASSERT_NE(g, nullptr);
    EnsureAt(g, 10 * kSecond);
    ASSERT_NE(g->curMovie, nullptr);
    Movie child = g->curMovie->movie;
    EXPECT_EQ(g->curMovie->timeBaseSlaved, 1);
    // The offset is the sample's place in the track, 6000 units, and not its media time, which is
    // 0.
    EXPECT_EQ(WideToInt64(g->curMovie->timeOffset.value), 10 * kSecond);
    // A 10 s child in a 10 s sample runs at 1.0, which is 0x10000 in 16.16 fixed point.
    EXPECT_EQ(g->curMovie->slaveRate, 0x10000);
    // The child follows without another EnsureAt, because its time base hangs on the parent's: (12
    // - 10) x 1.0 gives 2 s.
    SetMovieTimeValue(parent_, 12 * kSecond);
    EXPECT_NEAR(Seconds(child, GetMovieTime(child, nullptr)), 2.0, 0.01);
    // Works from the time it is given and not from the parent's current time: the parent still
    // stands at 12 s, but 13 s is asked for and gives 3 s.
    EXPECT_NEAR(Seconds(child, moviemedia::ChildTimeOf(g, g->curMovie, 13 * kSecond)), 3.0, 0.01);
}

TEST_F(MovieSchedule, ShortChildIsSlowedToItsSample) {
    MovieMediaSample s;
    s.URL(1, "sub/child10s.mov").Byte(FourCC("slti"), 1);
    MovieMediaGlobals* g = Parent({{s.Bytes(), 20 * kSecond}});
    ASSERT_NE(g, nullptr);
    EnsureAt(g, 0);
    ASSERT_NE(g->curMovie, nullptr);
    // The 10 s child is stretched over a 20 s sample, so its rate is 10 / 20 = 0.5, and the
    // parent's 8 s below is the child's 4 s.
    EXPECT_NEAR(g->curMovie->slaveRate / 65536.0, 0.5, 0.001);
    SetMovieTimeValue(parent_, 8 * kSecond);
    EXPECT_NEAR(Seconds(g->curMovie->movie, GetMovieTime(g->curMovie->movie, nullptr)), 4.0, 0.01);
}

TEST_F(MovieSchedule, ClipBeginAndDurationKeepTheirPartAndReuseCutsAgain) {
    MovieMediaSample cut, other;
    // A clip is a value and its scale: 'clpb' 2/1 starts at 2 s and 'clpd' 5000/1000 keeps 5 s, so
    // 2 to 7 s of the 10 s child remain.
    cut.URL(1, "sub/child10s.mov").Clip(FourCC("clpb"), 2, 1).Clip(FourCC("clpd"), 5000, 1000);
    other.URL(1, "sub/child10s.mov").Clip(FourCC("clpb"), 1, 1);
    MovieMediaGlobals* g = Parent({{cut.Bytes(), 10 * kSecond}, {other.Bytes(), 10 * kSecond}});
    ASSERT_NE(g, nullptr);
    // With false no next child is opened, so the child found at 12 s can be compared with the one
    // that was current here.
    EnsureAt(g, 0, false);
    ASSERT_NE(g->curMovie, nullptr);
    Movie child = g->curMovie->movie;
    EXPECT_EQ(g->curMovie->clipsCut, 1);
    EXPECT_NEAR(Seconds(child, GetMovieDuration(child)), 5.0, 0.01);
    // What plays at the child's 0 is what was at 2 s: the first edit now starts 2 s into the media.
    TrackEditInfo edit{};
    ASSERT_EQ(GetTrackEditInfo(GetMovieIndTrack(child, 1), 1, &edit), kErrNone);
    // The edit's media time is in the scale of the child's own media, so it is divided by that
    // scale and not by the movie's.
    EXPECT_NEAR(static_cast<double>(edit.mediaTime) / GetMediaTimeScale(GetTrackMedia(GetMovieIndTrack(child, 1))),
                2.0, 0.01);
    EnsureAt(g, 12 * kSecond, false);
    ASSERT_NE(g->curMovie, nullptr);
    EXPECT_EQ(g->curMovie->movie, child);  // reused: its edits put back, then cut by the new sample
    // The second sample cuts 1 s from the full 10 s, leaving 9. Had the first cut still been in
    // place, 5 - 1 = 4 s would be left.
    EXPECT_NEAR(Seconds(child, GetMovieDuration(child)), 9.0, 0.01);
}

TEST_F(MovieSchedule, CurrentChildProperties) {
    MovieMediaSample s;
    s.URL(1, "child2s.mov");
    MovieMediaGlobals* g = Parent({{s.Bytes(), 5 * kSecond}});
    ASSERT_NE(g, nullptr);
    TimeValue duration = 0;
    // No EnsureAt comes before this: the query itself brings in the child for the parent's current
    // time, and curMovie can be read right after it succeeds.
    ASSERT_EQ(MovieMediaGetCurrentMovieProperty(handler_, FourCC("dura"), &duration), kErrNone);
    Movie child = g->curMovie->movie;
    EXPECT_EQ(duration, GetMovieDuration(child));
    VYTimeScale scale = 0;
    ASSERT_EQ(MovieMediaGetCurrentMovieProperty(handler_, FourCC("tims"), &scale), kErrNone);
    EXPECT_EQ(scale, GetMovieTimeScale(child));
    Handle ids = nullptr;
    ASSERT_EQ(MovieMediaGetCurrentMovieProperty(handler_, FourCC("tlst"), &ids), kErrNone);
    // The list holds one 4-byte track ID per track, in a handle that the caller has to dispose of.
    EXPECT_EQ(GetHandleSize(ids), 4 * GetMovieTrackCount(child));
    DisposeHandle(ids);
    EXPECT_EQ(MovieMediaGetCurrentMovieProperty(handler_, FourCC("what"), &duration), kErrParam);
    OSType type = 0;
    ASSERT_EQ(MovieMediaGetCurrentTrackProperty(handler_, GetTrackID(GetMovieIndTrack(child, 1)), FourCC("mtyp"), &type),
              kErrNone);
    EXPECT_EQ(type, FourCC("vide"));
    EXPECT_EQ(MovieMediaGetCurrentTrackProperty(handler_, 99, FourCC("mtyp"), &type), kErrInvalidTrack);
}

TEST_F(MovieSchedule, EmptyEditClosesAChildOutOfItsWindow) {
    MovieMediaSample s;
    // A window of one second around a sample that starts at 10 s, so the child may stay from 9 s
    // on.
    s.URL(1, "child2s.mov").Long(FourCC("prer"), 1);
    MovieMediaGlobals* g = Parent({{s.Bytes(), kSecond}}, {}, 10 * kSecond);
    ASSERT_NE(g, nullptr);
    EnsureAt(g, 10 * kSecond);
    ASSERT_NE(g->curMovie, nullptr);
    SetMovieTimeValue(parent_, 9 * kSecond + kSecond / 2);  // within a second of the sample: kept
    EXPECT_EQ(MediaEnterEmptyEdit(handler_), kErrNone);
    EXPECT_NE(g->curMovie, nullptr);
    // 5 s is before the window's start at 9 s, so entering the empty edit here closes the child
    // that was kept at 9.5 s.
    SetMovieTimeValue(parent_, 5 * kSecond);
    EXPECT_EQ(MediaEnterEmptyEdit(handler_), kErrNone);
    EXPECT_EQ(g->curMovie, nullptr);
    SetMovieTimeValue(parent_, 5 * kSecond);
    TimeValue duration = 0;
    // The track has no sample at 5 s, so the query has no child to open and fails, unlike the same
    // query made inside a sample.
    EXPECT_EQ(MovieMediaGetCurrentMovieProperty(handler_, FourCC("dura"), &duration), kErrInvalidMovie);
}

TEST_F(MovieSchedule, RegionAndFitPlaceTheTrack) {
    struct Case {
        const char* what;
        // Both pairs put the vertical value first: {10, 20} is top 10, left 20, and {100, 200} is
        // height 100, width 200. The expected values below are listed horizontal first.
        std::optional<std::pair<SInt32, SInt32>> topLeft, heightWidth;
        OSType fit;
        Rect natural;  // the child's natural bounds as the placement sees them
        SInt32 left, top, width, height;
        bool clipped;
    };
    // A Rect is top, left, bottom, right, so this child is 64 wide and 48 high.
    const Rect wide{0, 0, 48, 64};
    // 'meet' takes the smaller scale: 200/64 = 3.125 against 100/48 = 2.083 gives 133 x 100.
    // 'slic' takes the larger: the 100 x 200 child in 200 x 100 is scaled by 2 to 200 x 400, and a
    // clip cuts off the excess. 'hidd' does not scale, so 64 x 48 stays and is clipped to the
    // region. Without a size there is nothing to fit to, and the track keeps its 320 x 240.
    for (const Case& c : {
             Case{"no 'regi'", std::nullopt, std::nullopt, 0, wide, 0, 0, 320, 240, false},
             Case{"fill", std::pair{10, 20}, std::pair{100, 200}, 0, wide, 20, 10, 200, 100, false},
             Case{"meet", std::pair{10, 20}, std::pair{100, 200}, FourCC("meet"), wide, 20, 10, 133, 100, false},
             Case{"slic on a tall child", std::nullopt, std::pair{100, 200}, FourCC("slic"), Rect{0, 0, 200, 100},
                  0, 0, 200, 400, true},
             Case{"hidd", std::nullopt, std::pair{10, 20}, FourCC("hidd"), wide, 0, 0, 64, 48, true},
             Case{"meet without a size", std::pair{5, 6}, std::nullopt, FourCC("meet"), wide, 6, 5, 320, 240, false},
         }) {
        MovieMediaSample s;
        s.URL(1, "child2s.mov").Region(c.topLeft, c.heightWidth, c.fit);
        DisposeMovie(parent_);
        // Cleared at once, so that TearDown cannot dispose of the old movie again if Parent()
        // fails before it sets a new one.
        parent_ = nullptr;
        MovieMediaGlobals* g = Parent({{s.Bytes(), kSecond}});
        ASSERT_NE(g, nullptr);
        EnsureAt(g, 0);
        ASSERT_NE(g->curMovie, nullptr) << c.what;
        // Opening the child has already placed the track by the file's real bounds. They are
        // replaced by the case's shape and the placement is run again, so one child file serves
        // for all the shapes.
        g->curMovie->naturalBounds = c.natural;
        moviemedia::UpdateSpatial(g, g->curMovie);
        Fixed w = 0, h = 0;
        GetTrackDimensions(track_, &w, &h);
        // Dimensions are 16.16 fixed point and the shift drops the fraction, so 133.33 compares as
        // 133.
        EXPECT_EQ(w >> 16, c.width) << c.what;
        EXPECT_EQ(h >> 16, c.height) << c.what;
        MatrixRecord m{};
        GetTrackMatrix(track_, &m);
        // The third row of the matrix holds the translation, horizontal first, also in fixed point
        // here.
        EXPECT_EQ(m.matrix[2][0] >> 16, c.left) << c.what;
        EXPECT_EQ(m.matrix[2][1] >> 16, c.top) << c.what;
        RgnHandle clip = GetTrackClipRgn(track_);
        EXPECT_EQ(clip != nullptr, c.clipped) << c.what;
        DisposeRgn(clip);
    }
}

TEST_F(MovieSchedule, RotatedTrackKeepsItsSizeAndMatrix) {
    MovieMediaSample s;
    s.URL(1, "child2s.mov").Region(std::pair{10, 20}, std::pair{100, 200}, 0);
    MovieMediaGlobals* g = Parent({{s.Bytes(), kSecond}});
    ASSERT_NE(g, nullptr);
    MatrixRecord rotated{};
    SetIdentityMatrix(&rotated);
    RotateMatrix(&rotated, 30 << 16, 0, 0);
    // Has to be set before EnsureAt, because opening the child is what places the track. The same
    // region without a rotation would make the track 200 x 100 at 20, 10.
    SetTrackMatrix(track_, &rotated);
    EnsureAt(g, 0);
    ASSERT_NE(g->curMovie, nullptr);
    Fixed w = 0, h = 0;
    GetTrackDimensions(track_, &w, &h);
    EXPECT_EQ(w >> 16, 320);
    EXPECT_EQ(h >> 16, 240);
    MatrixRecord now{};
    GetTrackMatrix(track_, &now);
    EXPECT_TRUE(EqualMatrix(&now, &rotated));
}

// The idle routine draws the slaved child into the parent's world at the track's place: the same
// pixels as the child drawn alone at that time into a world of the same size.
TEST_F(MovieSchedule, IdleDrawsTheChildWhereItsTrackIs) {
    MovieMediaSample s;
    s.URL(1, "child2s.mov").Byte(FourCC("slti"), 1);
    MovieMediaGlobals* g = Parent({{s.Bytes(), 2 * kSecond}});
    ASSERT_NE(g, nullptr);
    const Rect box{0, 0, 240, 320};
    GWorldPtr world = nullptr, alone = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &box, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(NewGWorld(&alone, 32, &box, nullptr, nullptr, 0), kErrNone);
    SetMovieGWorld(parent_, world, nullptr);
    // The 2 s child fills its 2 s sample, so it is slaved at rate 1.0 and the parent's 1 s is also
    // the child's 1 s.
    SetMovieTimeValue(parent_, kSecond);
    MediaSetActive(handler_, true);
    TimeRecord now{};
    GetMovieTime(parent_, &now);
    SInt32 out = 0;
    ASSERT_EQ(MediaIdle(handler_, TrackTimeToMediaTime(kSecond, track_), kTaskFlagMustDraw, &out, &now), kErrNone);
    ASSERT_NE(g->curMovie, nullptr);
    EXPECT_EQ(g->curMovie->forceClip, 0);
    EXPECT_TRUE(out & kTaskFlagDrew);
    Movie m = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&m, (kData + "child2s.mov").c_str(), 0), kErrNone);
    SetMovieGWorld(m, alone, nullptr);
    SetMovieBox(m, &box);
    // As many units as the time scale has per second, so the child drawn alone also stands at 1 s.
    SetMovieTimeValue(m, GetMovieTimeScale(m));
    TaskMovie(m);
    PixMapHandle a = GetGWorldPixMap(world), b = GetGWorldPixMap(alone);
    const size_t rowBytes = static_cast<size_t>((*a)->rowBytes);
    // Whole rows are compared in one memcmp, which is meaningful only if both worlds lay out their
    // rows with the same length.
    ASSERT_EQ(rowBytes, static_cast<size_t>((*b)->rowBytes));
    EXPECT_EQ(std::memcmp((*a)->baseAddr, (*b)->baseAddr, rowBytes * 240), 0);
    DisposeMovie(m);
    // The parent lives on until TearDown, so it has to let go of the world before the world is
    // disposed of.
    SetMovieGWorld(parent_, nullptr, nullptr);
    DisposeGWorld(world);
    DisposeGWorld(alone);
}

}  // namespace

namespace {

TEST_F(MovieSchedule, GraphicsModesThatCountAsOpaque) {
    MovieMediaSample s;
    s.URL(1, "child2s.mov");
    MovieMediaGlobals* g = Parent({{s.Bytes(), kSecond}});
    ASSERT_NE(g, nullptr);
    EnsureAt(g, 0);
    ASSERT_NE(g->curMovie, nullptr);
    struct Case {
        SInt32 mode;
        UInt8 opaque;
    };
    for (const Case& c : {Case{0, 1}, Case{0x40, 1}, Case{0x44, 1}, Case{0x24, 0}, Case{0x100, 0}}) {
        ASSERT_EQ(MediaSetGraphicsMode(handler_, c.mode, nullptr), kErrNone);
        // 9 is neither of the expected answers, so a call that succeeds without writing its result
        // would fail the test.
        UInt8 opaque = 9;
        ASSERT_EQ(MediaGetTrackOpaque(handler_, &opaque), kErrNone);
        EXPECT_EQ(opaque, c.opaque) << std::hex << c.mode;
        EXPECT_EQ(g->trackOpaque, c.opaque);
        // The child's tracks take the mode.
        SInt32 childMode = -1;
        MediaGetGraphicsMode(GetMediaHandler(GetTrackMedia(GetMovieIndTrack(g->curMovie->movie, 1))), &childMode,
                             nullptr);
        // A mode set while the child is open is passed on at once, although the sample has no
        // 'slgr' atom.
        EXPECT_EQ(childMode, c.mode);
    }
}

}  // namespace

namespace {

// Rows top..bottom, columns left..right of two 32-bit worlds, equal.
bool SameArea(GWorldPtr a, GWorldPtr b, const Rect& r) {
    // Each row's start is found from its own world's rowBytes, so the two may differ in row
    // length. The rectangle is not checked against the bounds; the caller must keep it inside
    // both. For columns 4 to 316 each row compares 312 x 4 = 1248 bytes from byte 16 on.
    PixMapHandle pa = GetGWorldPixMap(a), pb = GetGWorldPixMap(b);
    for (SInt16 y = r.top; y < r.bottom; ++y) {
        const auto* ra = reinterpret_cast<const UInt8*>((*pa)->baseAddr) + static_cast<size_t>(y) * (*pa)->rowBytes;
        const auto* rb = reinterpret_cast<const UInt8*>((*pb)->baseAddr) + static_cast<size_t>(y) * (*pb)->rowBytes;
        if (std::memcmp(ra + 4 * r.left, rb + 4 * r.left, 4 * static_cast<size_t>(r.right - r.left)) != 0) return false;
    }
    return true;
}

// The first of a pixel's four bytes is not a colour component and is left out, so its value does
// not matter. An empty rectangle counts as white.
bool AllWhite(GWorldPtr w, const Rect& r) {
    PixMapHandle p = GetGWorldPixMap(w);
    for (SInt16 y = r.top; y < r.bottom; ++y) {
        const auto* row = reinterpret_cast<const UInt8*>((*p)->baseAddr) + static_cast<size_t>(y) * (*p)->rowBytes;
        for (SInt16 x = r.left; x < r.right; ++x)
            if (row[4 * x + 1] != 0xFF || row[4 * x + 2] != 0xFF || row[4 * x + 3] != 0xFF) return false;
    }
    return true;
}

TEST_F(MovieSchedule, NoChildShowsTheComponentsWordsInTheHostsTextBox) {
    MovieMediaSample s;
    // SetUp copies no file of this name, so the load is tried and fails, which is what brings up
    // the words.
    s.URL(1, "missing.mov");
    MovieMediaGlobals* g = Parent({{s.Bytes(), kSecond}});
    ASSERT_NE(g, nullptr);
    const Rect bounds{0, 0, 240, 320};
    GWorldPtr world = nullptr, expected = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(NewGWorld(&expected, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    // Both worlds start out black, so any part that the handler or the reference drawing leaves
    // unpainted shows up against the white expected later.
    for (GWorldPtr w : {world, expected}) {
        SetGWorld(w, nullptr);
        RGBBackColor(&black);
        EraseRect(&bounds);
    }
    SetGWorld(savedPort, savedDevice);
    SetMovieGWorld(parent_, world, nullptr);
    TimeRecord now{};
    GetMovieTime(parent_, &now);
    SInt32 out = 0;
    ASSERT_EQ(MediaIdle(handler_, 0, kTaskFlagMustDraw, &out, &now), kErrNone);
    EXPECT_EQ(g->curMovie, nullptr);
    EXPECT_TRUE(out & kTaskFlagDrew);
    // The host's own text box of string 4, in the same place, font and colours.
    Str255 words{};
    ASSERT_EQ(GetComponentIndString(handler_, words, kMovieMediaStringListID, 4), kErrNone);
    // The top is half the height less the text size plus 4: 120 - 12 + 4 = 112. The other sides
    // are inset by 4, giving 4, 236 and 316.
    const Rect textBox{static_cast<SInt16>(120 - 12 + 4), 4, 236, 316};
    SetGWorld(expected, nullptr);
    RGBForeColor(&black);
    RGBBackColor(&white);
    EraseRect(&bounds);
    TextFont(1);
    TextSize(12);
    TextFace(0);
    Rect box = textBox;
    // A Str255 keeps its length in byte 0 and its characters from byte 1 on. The final 1 centres
    // the text.
    TETextBox(words + 1, words[0], &box, 1);
    SetGWorld(savedPort, savedDevice);
    EXPECT_TRUE(SameArea(world, expected, textBox));
    // Without this check two empty boxes would match as well.
    EXPECT_FALSE(AllWhite(world, textBox));  // the words are there
    // Frame -1 only erases.
    SetGWorld(world, nullptr);
    // The words are passed here too, so a white world shows that the frame value of -1 keeps them
    // from being drawn.
    moviemedia::DrawMessageForMovie(g, words, -1);
    SetGWorld(savedPort, savedDevice);
    EXPECT_TRUE(AllWhite(world, bounds));
    SetMovieGWorld(parent_, nullptr, nullptr);
    DisposeGWorld(world);
    DisposeGWorld(expected);
}

TEST_F(MovieSchedule, LoadingAnimationRunsOneToTenAndBack) {
    MovieMediaSample s;
    s.URL(1, "child2s.mov");
    MovieMediaGlobals* g = Parent({{s.Bytes(), kSecond}});
    ASSERT_NE(g, nullptr);
    EnsureAt(g, 0);
    ASSERT_NE(g->curMovie, nullptr);
    const Rect bounds{0, 0, 240, 320};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    std::vector<SInt16> frames;
    // Twenty draws go up to 10 and back to 0; two more show the cycle starting again at 1.
    for (int i = 0; i < 22; ++i) {
        // Each call moves the frame by one however little time has passed; the loop does not wait
        // for nextAnimationTick.
        moviemedia::DrawLoadingAnimation(g, g->curMovie);
        frames.push_back(g->curMovie->animationFrame);
    }
    SetGWorld(savedPort, savedDevice);
    const std::vector<SInt16> want{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    EXPECT_EQ(frames, want);
    // The tick counter can wrap, so the difference is taken first and then read as signed: zero or
    // more means the next tick has not gone by yet.
    EXPECT_GE(static_cast<SInt32>(g->curMovie->nextAnimationTick - TickCount()), 0);
    DisposeGWorld(world);
}

}  // namespace

namespace {

TEST_F(MovieSchedule, ActionsCharacteristicMarksTheTrackForPrecompositing) {
    MovieMediaSample s;
    s.URL(1, "child2s.mov");
    ASSERT_NE(Parent({{s.Bytes(), kSecond}}), nullptr);
    EXPECT_EQ(VYGetTrackPrecompositeFlags(track_) & 2, 0u);
    // Starts as true, so the expected false must have been written by the call.
    Boolean has = true;
    ASSERT_EQ(MediaHasCharacteristic(handler_, FourCC("actn"), &has), kErrNone);
    EXPECT_FALSE(has);
    // Asking the question has an effect of its own: the answer is no, yet the track's flag, clear
    // before the call, is now set.
    EXPECT_EQ(VYGetTrackPrecompositeFlags(track_) & 2, 2u);
}

}  // namespace

namespace {

TEST_F(MovieSchedule, StepsGoIntoASlavedChildThatAsksForThem) {
    struct Case {
        bool slaved, stepping;
        VYStatus status;
    };
    // Both 'slti' and 'enfs' are needed. With either one missing the handler answers with the bad
    // selector status, as if it did not have the call.
    for (const Case& c : {Case{true, true, kErrNone}, Case{false, true, kErrBadComponentSelector},
                          Case{true, false, kErrBadComponentSelector}}) {
        MovieMediaSample s;
        s.URL(1, "child2s.mov").Byte(FourCC("slti"), c.slaved).Byte(FourCC("enfs"), c.stepping);
        DisposeMovie(parent_);
        parent_ = nullptr;
        MovieMediaGlobals* g = Parent({{s.Bytes(), 2 * kSecond}});
        ASSERT_NE(g, nullptr);
        TimeValue next = 0;
        EXPECT_EQ(MediaGetNextStepTime(handler_, kNextTimeMediaSample, 0, &next, 0x10000), c.status);
        if (c.status != kErrNone) continue;
        // The child's frames come 5 a second: the next one 0.2 s in, in the media's scale.
        EXPECT_EQ(next, kSecond / 5);
        // The sample ends at 2 s, so at 3 s there is no child frame to step to, even though the
        // same call succeeded at 0.
        EXPECT_EQ(MediaGetNextStepTime(handler_, kNextTimeMediaSample, 3 * kSecond, &next, 0x10000),
                  kErrBadComponentSelector);  // outside the sample
    }
}

}  // namespace

namespace {

TEST_F(MovieSchedule, DrawingIdleWithoutAnyLoadTriedOnlyErases) {
    // A sample that is no atom container: no reference is ever chosen.
    MovieMediaGlobals* g = Parent({{{0, 0, 0, 9, 1, 2, 3}, kSecond}});
    ASSERT_NE(g, nullptr);
    const Rect bounds{0, 0, 240, 320};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    const RGBColor black{0, 0, 0};
    RGBBackColor(&black);
    EraseRect(&bounds);
    SetGWorld(savedPort, savedDevice);
    SetMovieGWorld(parent_, world, nullptr);
    TimeRecord now{};
    GetMovieTime(parent_, &now);
    SInt32 out = 0;
    ASSERT_EQ(MediaIdle(handler_, 0, 0, &out, &now), kErrNone);
    EXPECT_EQ(out & kTaskFlagDrew, 0);  // no must-draw: nothing drawn
    ASSERT_EQ(MediaIdle(handler_, 0, kTaskFlagMustDraw, &out, &now), kErrNone);
    // No load was tried, and that is the difference from a missing child file: there the must-draw
    // idle shows words, here it just erases to white.
    EXPECT_EQ(g->childLoadAttempted, 0);
    EXPECT_TRUE(out & kTaskFlagDrew);
    EXPECT_TRUE(AllWhite(world, bounds));
    SetMovieGWorld(parent_, nullptr, nullptr);
    DisposeGWorld(world);
}

}  // namespace

namespace {

TEST_F(MovieSchedule, SlavedGraphicsChildTakesTheTracksMode) {
    struct Case {
        UInt8 slgr;
        SInt32 expected;  // the child's video track's mode after activation
    };
    // The track's mode is 0x24 in both cases; the child takes it over when 'slgr' is 1 and has
    // 0x40 when it is 0.
    for (const Case& c : {Case{1, 0x24}, Case{0, 0x40}}) {
        MovieMediaSample s;
        s.URL(1, "child2s.mov").Byte(FourCC("slgr"), c.slgr);
        DisposeMovie(parent_);
        parent_ = nullptr;
        MovieMediaGlobals* g = Parent({{s.Bytes(), kSecond}});
        ASSERT_NE(g, nullptr);
        // The track's mode set before any child is open.
        const RGBColor grey{0x4000, 0x4000, 0x4000};
        // Comes before EnsureAt on purpose: with no child open the handler has to keep the mode
        // and apply it when the child is activated.
        ASSERT_EQ(MediaSetGraphicsMode(handler_, 0x24, &grey), kErrNone);
        EnsureAt(g, 0);
        ASSERT_NE(g->curMovie, nullptr);
        SInt32 mode = -1;
        MediaGetGraphicsMode(GetMediaHandler(GetTrackMedia(GetMovieIndTrackType(g->curMovie->movie, 1, FourCC("vide")))),
                             &mode, nullptr);
        // A UInt8 would be printed as a character, hence the cast to int.
        EXPECT_EQ(mode, c.expected) << int(c.slgr);
        EXPECT_EQ(VYGetMoviePrivateInfo(parent_, FourCC("dbcs")), 0);
        // A 'slgr' child erases nothing it uncovers (the procedure does nothing and answers 0); any
        // other keeps the host's own drawing. The reference is the handler.
        MovieRgnCoverProcPtr uncover = nullptr, cover = nullptr;
        RefConType refCon = 0;
        ASSERT_EQ(GetMovieCoverProcs(g->curMovie->movie, &uncover, &cover, &refCon), kErrNone);
        EXPECT_EQ(uncover != nullptr, c.slgr != 0);
        EXPECT_EQ(cover, nullptr);
        EXPECT_EQ(refCon, reinterpret_cast<RefConType>(handler_));
        if (uncover) {
            // The region may be null because the procedure does not use it.
            EXPECT_EQ(uncover(g->curMovie->movie, nullptr, refCon), kErrNone);
        }
    }
}

}  // namespace
