// The movie toolbox's object model: edits and time mapping, user data, references between
// movies, tracks and media, and a movie made in memory written out and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tests/support/temp_dir.h"

namespace {

// Rates are 16.16 fixed point, so 0x10000 is 1.0 and 0x20000 is 2.0.
constexpr Fixed kRate1 = 0x10000;
constexpr Fixed kRate2 = 0x20000;

// Movie scale 1000, video media scale 12800: an empty half second, one second of media from
// 1024 at rate 1, then media 0..12800 at double speed (half a second of track time).
struct EditedMovie {
    Movie movie = NewMovie(0);
    Track track = nullptr;
    Media media = nullptr;
    // Builds the edit list by appending: a track start of -1 puts each insert at the track's
    // current end, so the order of the three calls is the order of the edits. The tests below
    // count on edits 1, 2 and 3 starting at 0, 500 and 1500, with the track ending at 2000.
    EditedMovie() {
        SetMovieTimeScale(movie, 1000);
        track = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
        media = NewTrackMedia(track, FourCC("vide"), 12800, nullptr, 0);
        // No samples are added, so the media's length is declared by hand. 25600 units are two
        // seconds at scale 12800, enough to hold every range the tests insert from it.
        VYSetMediaDuration64(media, 25600);
        // A media start of -1 makes an empty edit. Its length is taken in movie units, so 500 is
        // half a second, not 500/12800 of one.
        EXPECT_EQ(InsertMediaIntoTrack(track, -1, -1, 500, kRate1), kErrNone);
        // 12800 media units at scale 12800 last one second, which is 1000 movie units: the edit
        // covers 500 to 1500.
        EXPECT_EQ(InsertMediaIntoTrack(track, -1, 1024, 12800, kRate1), kErrNone);
        // The same 12800 units at rate 2 take half the track time, so this edit covers 1500 to
        // 2000.
        EXPECT_EQ(InsertMediaIntoTrack(track, -1, 0, 12800, kRate2), kErrNone);
    }
    // Disposing of the movie ends its tracks and media too, so the track and media pointers must
    // not outlive the fixture.
    ~EditedMovie() { DisposeMovie(movie); }
};

TEST(Movies, TrackTimeMapsThroughTheEdits) {
    EditedMovie em;
    struct Case {
        TimeValue64 trackTime;
        TimeValue64 mediaTime;
        SInt32 edit;  // 0: outside every edit
    } cases[] = {
        {-5, -1, 0},           {0, -1, 1},               // empty edit
        {499, -1, 1},          {500, 1024, 2},           // start of the first media edit
        {750, 1024 + 3200, 2}, {1499, 1024 + 12787, 2},  // 999 * 12.8 = 12787.2, rounded down
        {1500, 0, 3},                                    // double speed
        {1750, 6400, 3},       {1999, 12774, 3},         // 499 * 25.6 = 12774.4
        {2000, -1, 0},                                   // the end of the track
    };
    // Each edit holds its start but not its end: 499 is still in edit 1 and 500 is already in edit
    // 2. A media time of -1 comes back both inside the empty edit and outside the track, so the
    // index lookup is what tells the two apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trackTime);
        EXPECT_EQ(TrackTimeToMediaTime64(c.trackTime, em.track), c.mediaTime);
        // Preset to -1 so that the cases expecting 0 prove that a failed lookup still writes the
        // index.
        SInt32 index = -1;
        EXPECT_EQ(GetTrackEditIndex(em.track, c.trackTime, &index), c.edit ? kErrNone : kErrBadEditIndex);
        EXPECT_EQ(index, c.edit);
    }
    EXPECT_EQ(GetTrackEditCount(em.track), 3);
    EXPECT_EQ(GetTrackDuration(em.track), 2000);
    EXPECT_EQ(GetMovieDuration(em.movie), 2000);
    // The offset is the length of the leading empty edit.
    EXPECT_EQ(GetTrackOffset(em.track), 500);

    TrackEditInfo info;
    // Edit indexes run from 1 to the count, so with three edits both 0 and 4 are just outside. The
    // status is returned and also left for GetMoviesError.
    for (SInt32 bad : {0, -1, 4}) {
        EXPECT_EQ(GetTrackEditInfo(em.track, bad, &info), kErrBadEditIndex) << bad;
        EXPECT_EQ(GetMoviesError(), kErrBadEditIndex);
    }
    ASSERT_EQ(GetTrackEditInfo(em.track, 3, &info), kErrNone);
    EXPECT_EQ(info.trackStart, 1500);
    EXPECT_EQ(info.trackDuration, 500);
    EXPECT_EQ(info.mediaTime, 0);
    EXPECT_EQ(info.mediaDuration, 12800);
    EXPECT_EQ(info.mediaRate, kRate2);
    ASSERT_EQ(GetTrackEditInfo(em.track, 1, &info), kErrNone);
    // An empty edit is known by its media time of -1. It takes up track time but uses no media,
    // hence the duration of 0.
    EXPECT_EQ(info.mediaTime, -1);
    EXPECT_EQ(info.mediaDuration, 0);
}

TEST(Movies, InsertingInsideAnEditSplitsIt) {
    // 1280 units at scale 12800 last 100 movie units. The cut at 700 leaves 200 units of the
    // second edit before the new one. The rest resumes 200 * 12.8 = 2560 media units later, at
    // track time 800, and the double speed edit moves from 1500 to 1600. One edit becoming two,
    // plus the new one, takes the count from 3 to 5.
    EditedMovie em;
    // 100 units of media from 20000 at track time 700, inside the second edit.
    ASSERT_EQ(InsertMediaIntoTrack(em.track, 700, 20000, 1280, kRate1), kErrNone);
    ASSERT_EQ(GetTrackEditCount(em.track), 5);
    struct Expect {
        TimeValue64 start, duration, mediaTime;
    } want[] = {{0, 500, -1}, {500, 200, 1024}, {700, 100, 20000}, {800, 800, 1024 + 2560}, {1600, 500, 0}};
    for (SInt32 i = 0; i < 5; ++i) {
        TrackEditInfo e;
        ASSERT_EQ(GetTrackEditInfo(em.track, i + 1, &e), kErrNone);
        EXPECT_EQ(e.trackStart, want[i].start) << i;
        EXPECT_EQ(e.trackDuration, want[i].duration) << i;
        EXPECT_EQ(e.mediaTime, want[i].mediaTime) << i;
    }
    // The last unit of the inserted edit: 99 * 12.8 = 1267.2, rounded down. One unit later the
    // second half of the split edit takes over.
    EXPECT_EQ(TrackTimeToMediaTime64(799, em.track), 20000 + 1267);
    EXPECT_EQ(TrackTimeToMediaTime64(800, em.track), 1024 + 2560);
    EXPECT_EQ(GetMovieDuration(em.movie), 2100);

    // Past the end, the gap becomes an empty edit.
    ASSERT_EQ(InsertMediaIntoTrack(em.track, 3000, 0, 128, kRate1), kErrNone);
    // Two more edits, not one: the empty one fills 2100 to 3000, and the media follows for 128 /
    // 12.8 = 10 units. Track time 3005 is therefore 5 * 12.8 = 64 units into the media.
    EXPECT_EQ(GetTrackEditCount(em.track), 7);
    EXPECT_EQ(TrackTimeToMediaTime64(2500, em.track), -1);
    EXPECT_EQ(TrackTimeToMediaTime64(3005, em.track), 64);

    EXPECT_EQ(InsertMediaIntoTrack(em.track, -1, 0, 100, 0), kErrParam);  // no rate
    // -1 is the mark of an empty edit; another negative media start is refused.
    EXPECT_EQ(InsertMediaIntoTrack(em.track, -1, -2, 100, kRate1), kErrParam);
    ASSERT_EQ(DeleteTrackEdits(em.track), kErrNone);
    EXPECT_EQ(GetTrackEditCount(em.track), 0);
    EXPECT_EQ(GetTrackDuration(em.track), 0);
    // With no edits left even time 0 lies outside the track.
    EXPECT_EQ(TrackTimeToMediaTime64(0, em.track), -1);
}

// Edits of the fixture: empty 0-500, media 1024 at rate 1 for 500-1500, media 0 at rate 2 for 1500-2000.
TEST(Movies, DeletingATrackSegmentMovesTheLaterEditsUp) {
    struct Edit {
        TimeValue64 start, duration, mediaTime;
    };
    // Media times after a cut follow the rate of the edit that was cut. Removing 700 to 800
    // resumes the rate 1 edit 300 units in, at 300 * 12.8 = 3840. Removing 1200 to 1700 takes the
    // first 200 units of the double speed edit, which then starts at 200 * 25.6 = 5120. A segment
    // that starts inside the track but runs past its end is cut off at the end; one that starts at
    // the end or before 0 is refused.
    struct Case {
        const char* name;
        TimeValue start, duration;
        VYStatus status;
        std::vector<Edit> edits;
    } cases[] = {
        {"inside an edit", 700, 100, kErrNone,
         {{0, 500, -1}, {500, 200, 1024}, {700, 700, 1024 + 3840}, {1400, 500, 0}}},
        {"across two edits", 1200, 500, kErrNone, {{0, 500, -1}, {500, 700, 1024}, {1200, 300, 5120}}},
        {"an edit exactly", 500, 1000, kErrNone, {{0, 500, -1}, {500, 500, 0}}},
        {"the end", 1800, 200, kErrNone, {{0, 500, -1}, {500, 1000, 1024}, {1500, 300, 0}}},
        {"reaching past the end", 1900, 5000, kErrNone, {{0, 500, -1}, {500, 1000, 1024}, {1500, 400, 0}}},
        {"the offset", 0, 500, kErrNone, {{0, 1000, 1024}, {1000, 500, 0}}},
        {"past the end", 2000, 10, kErrParam, {{0, 500, -1}, {500, 1000, 1024}, {1500, 500, 0}}},
        {"no length", 700, 0, kErrParam, {{0, 500, -1}, {500, 1000, 1024}, {1500, 500, 0}}},
        {"before the start", -1, 10, kErrParam, {{0, 500, -1}, {500, 1000, 1024}, {1500, 500, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditedMovie em;
        // Building the fixture edits the movie, so the flag is cleared first; what is read
        // afterwards comes from the deletion alone. A refused deletion must leave both the flag
        // and the edits as they were.
        ClearMovieChanged(em.movie);
        EXPECT_EQ(DeleteTrackSegment(em.track, c.start, c.duration), c.status);
        EXPECT_EQ(HasMovieChanged(em.movie) != 0, c.status == kErrNone);
        ASSERT_EQ(GetTrackEditCount(em.track), static_cast<SInt32>(c.edits.size()));
        TimeValue64 end = 0;
        for (size_t i = 0; i < c.edits.size(); ++i) {
            TrackEditInfo e;
            ASSERT_EQ(GetTrackEditInfo(em.track, static_cast<SInt32>(i) + 1, &e), kErrNone);
            EXPECT_EQ(e.trackStart, c.edits[i].start) << i;
            EXPECT_EQ(e.trackDuration, c.edits[i].duration) << i;
            EXPECT_EQ(e.mediaTime, c.edits[i].mediaTime) << i;
            end = e.trackStart + e.trackDuration;
        }
        // The loop leaves the end of the last edit in this variable, and the track's duration has
        // to agree with it.
        EXPECT_EQ(GetTrackDuration(em.track), end);
    }
    // An empty track has nothing to delete.
    EditedMovie em;
    ASSERT_EQ(DeleteTrackEdits(em.track), kErrNone);
    // The same range would be valid in the full fixture; here time 0 is already the end of the
    // track.
    EXPECT_EQ(DeleteTrackSegment(em.track, 0, 10), kErrParam);
    EXPECT_EQ(DeleteTrackSegment(nullptr, 0, 10), kErrInvalidTrack);
}

// A segment scaled out and back (as a presentation laid out again once a child's length is known)
// plays the media it played: the rate is kept to its nearest unit each time.
TEST(Movies, ScalingASegmentOutAndBackKeepsItsMediaAndRate) {
    Movie movie = NewMovie(0);
    SetMovieTimeScale(movie, 600);
    Track track = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
    Media media = NewTrackMedia(track, FourCC("vide"), 600, nullptr, 0);
    VYSetMediaDuration64(media, 600);
    ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, 600, kRate1), kErrNone);
    // The steps form a chain: each one starts from the length the previous one left, and scales
    // the whole track, so there is one edit to look at throughout. Scaling changes the track
    // duration and the rate, while the 600 media units stay.
    struct Step {
        TimeValue from, to;
        TimeValue64 mediaDuration;
    } steps[] = {{600, 6000, 600}, {6000, 600, 600}, {600, 1800, 600}, {1800, 600, 600}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.to);
        ASSERT_EQ(ScaleTrackSegment(track, 0, s.from, s.to), kErrNone);
        TrackEditInfo e;
        ASSERT_EQ(GetTrackEditInfo(track, 1, &e), kErrNone);
        EXPECT_EQ(e.trackDuration, s.to);
        EXPECT_EQ(e.mediaDuration, s.mediaDuration);
    }
    // A tenth has no exact 16.16 form, so the rate comes back within a few units of 1, not below it
    // by a unit more each time.
    TrackEditInfo e;
    ASSERT_EQ(GetTrackEditInfo(track, 1, &e), kErrNone);
    // With rounding to the nearest unit, a tenth of 65536 is 6553.6, kept as 6554, and ten times
    // that is 65540. A third of it is kept as 21847, and three times that is 65541: 5 units above
    // rate 1, inside the tolerance of 8.
    EXPECT_NEAR(e.mediaRate, kRate1, 8);
    DisposeMovie(movie);
}

// Track times are counted in movie units, so going from 1000 to 600 multiplies them by 0.6: 2000
// becomes 1200, and the edits at 500 and 1500 now start at 300 and 900. Media times keep the
// media's own scale and do not change.
TEST(Movies, ChangingTheMovieTimeScaleRescalesTrackTimes) {
    EditedMovie em;
    SetMovieTimeScale(em.movie, 600);
    EXPECT_EQ(GetTrackDuration(em.track), 1200);
    EXPECT_EQ(GetTrackOffset(em.track), 300);
    EXPECT_EQ(TrackTimeToMediaTime64(300, em.track), 1024);
    EXPECT_EQ(TrackTimeToMediaTime64(900, em.track), 0);
    // A scale of zero is refused and the one in force stays.
    SetMovieTimeScale(em.movie, 0);
    EXPECT_EQ(GetMoviesError(), kErrParam);
    EXPECT_EQ(GetMovieTimeScale(em.movie), 600);
}

TEST(Movies, UserDataItemsByTypeAndIndex) {
    Movie m = NewMovie(0);
    UserData ud = GetMovieUserData(m);
    // The item is the text without its closing zero. The handle is disposed of right after the
    // call, so the later reads also show that the list keeps its own copy.
    auto add = [&](const char* text, OSType type) {
        Handle h = NewHandle(static_cast<Size>(std::strlen(text)));
        std::memcpy(*h, text, std::strlen(text));
        EXPECT_EQ(AddUserData(ud, h, type), kErrNone);
        DisposeHandle(h);
    };
    // A failure becomes text with the status number in it, so one string comparison covers both
    // outcomes and a mismatch shows which error came back.
    auto get = [&](OSType type, SInt32 index) {
        Handle h = NewHandle(0);
        VYStatus err = GetUserData(ud, h, type, index);
        std::string s = err ? "error " + std::to_string(err) : std::string(*h, *h + GetHandleSize(h));
        DisposeHandle(h);
        return s;
    };
    add("first", FourCC("name"));
    add("x", FourCC("test"));
    add("second", FourCC("name"));
    EXPECT_EQ(CountUserDataType(ud, FourCC("name")), 2);
    EXPECT_EQ(CountUserDataType(ud, FourCC("none")), 0);
    EXPECT_EQ(get(FourCC("name"), 2), "second");
    EXPECT_EQ(get(FourCC("name"), 3), "error -2026");
    EXPECT_EQ(GetMoviesError(), kErrUserDataItemNotFound);
    // Item indexes start at 1, so 0 fails in the same way as an index past the last item.
    EXPECT_EQ(get(FourCC("name"), 0), "error -2026");
    // Starting from 0, the walk gives each type once, in the order the types first appeared, and
    // ends with 0. The second "name" item does not make the type come up again.
    EXPECT_EQ(GetNextUserDataType(ud, 0), FourCC("name"));
    EXPECT_EQ(GetNextUserDataType(ud, FourCC("name")), FourCC("test"));
    EXPECT_EQ(GetNextUserDataType(ud, FourCC("test")), 0u);
    EXPECT_EQ(RemoveUserData(ud, FourCC("name"), 1), kErrNone);
    // Removing item 1 moves the later item of that type down, so "second" is now at index 1 and
    // nothing is left at index 2.
    EXPECT_EQ(get(FourCC("name"), 1), "second");
    EXPECT_EQ(RemoveUserData(ud, FourCC("name"), 2), kErrUserDataItemNotFound);

    // Kept through a write and a read.
    Handle atom = NewHandle(0);
    ASSERT_EQ(PutMovieIntoHandle(m, atom), kErrNone);
    DisposeMovie(m);
    ASSERT_EQ(NewMovieFromHandle(&m, atom, 0, nullptr), kErrNone);
    // The lambdas capture this variable by reference, so assigning it points them at the list of
    // the movie just read. The movie that wrote the atom is already disposed of, and its list must
    // not be used again.
    ud = GetMovieUserData(m);
    EXPECT_EQ(get(FourCC("test"), 1), "x");
    EXPECT_EQ(get(FourCC("name"), 1), "second");
    DisposeHandle(atom);
    DisposeMovie(m);
}

TEST(Movies, DisposedAndMissingObjectsAreRefused) {
    Movie m = NewMovie(0);
    Track t = NewMovieTrack(m, 0, 0, 0x100);
    // A new track has no media until NewTrackMedia gives it one.
    EXPECT_EQ(GetTrackMedia(t), nullptr);
    EXPECT_EQ(GetMoviesError(), kErrInvalidMedia);
    Media media = NewTrackMedia(t, FourCC("soun"), 44100, nullptr, 0);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(NewTrackMedia(t, FourCC("soun"), 44100, nullptr, 0), nullptr) << "one media per track";
    EXPECT_EQ(GetMovieTrack(m, 99), nullptr);
    EXPECT_EQ(GetMoviesError(), kErrTrackNotInMovie);
    EXPECT_EQ(GetMovieIndTrackType(m, 1, FourCC("soun")), t);
    // The index counts only the tracks of the type asked for, so a movie with one sound track has
    // no first video track.
    EXPECT_EQ(GetMovieIndTrackType(m, 1, FourCC("vide")), nullptr);

    // Set to a value that is not null, so the check below proves that the failing call clears it.
    Handle ref = reinterpret_cast<Handle>(1);
    EXPECT_EQ(GetMovieDefaultDataRef(m, &ref, nullptr), kErrNoDefaultDataRef);
    EXPECT_EQ(ref, nullptr);

    DisposeMovie(m);
    // The old pointers are passed on purpose after the movie is gone. Each call has to recognise a
    // dead object, answer 0 and set the error for its own kind: movie, track or media.
    EXPECT_EQ(GetMovieTimeScale(m), 0);
    EXPECT_EQ(GetMoviesError(), kErrInvalidMovie);
    EXPECT_EQ(GetTrackID(t), 0);
    EXPECT_EQ(GetMoviesError(), kErrInvalidTrack);
    EXPECT_EQ(GetMediaTimeScale(media), 0);
    EXPECT_EQ(GetMoviesError(), kErrInvalidMedia);
    TrackEditInfo info;
    EXPECT_EQ(GetTrackEditInfo(nullptr, 1, &info), kErrInvalidTrack);
    // This call has no status to return, so a null track gives -1, the same answer as a time
    // without media.
    EXPECT_EQ(TrackTimeToMediaTime(0, nullptr), -1);
}

TEST(Movies, AMovieMadeInMemoryWritesAndReadsBack) {
    EditedMovie em;
    // A scale of 2 both ways and a move by (10, 20). The first two columns are 16.16, while the
    // last one is 2.30, where 0x40000000 is 1.0.
    const MatrixRecord matrix = {{{0x20000, 0, 0}, {0, 0x20000, 0}, {10 << 16, 20 << 16, 0x40000000}}};
    SetTrackMatrix(em.track, &matrix);
    SetTrackLayer(em.track, 3);
    SetTrackEnabled(em.track, 0);
    Track sound = NewMovieTrack(em.movie, 0, 0, 0x100);
    Media soundMedia = NewTrackMedia(sound, FourCC("soun"), 48000, nullptr, 0);
    VYSetMediaDuration64(soundMedia, 4800000000LL);  // needs the 64-bit media header
    // 4800000000 units exceed 2^32 = 4294967296. At scale 48000 they last 100000 seconds, or
    // 100000000 movie units, which makes this track the longest and sets the movie's duration.
    ASSERT_EQ(InsertMediaIntoTrack(sound, 0, 0, 4800000000LL, kRate1), kErrNone);
    EXPECT_EQ(GetTrackID(sound), 2);
    EXPECT_EQ(GetMovieDuration64(em.movie), 100000000LL);

    Handle atom = NewHandle(0);
    ASSERT_EQ(PutMovieIntoHandle(em.movie, atom), kErrNone);
    Movie m = nullptr;
    ASSERT_EQ(NewMovieFromHandle(&m, atom, 0, nullptr), kErrNone);
    ASSERT_EQ(GetMovieTrackCount(m), 2);
    EXPECT_EQ(GetMovieTimeScale(m), 1000);
    EXPECT_EQ(GetMovieDuration64(m), 100000000LL);
    Track t = GetMovieIndTrack(m, 1);
    MatrixRecord got;
    GetTrackMatrix(t, &got);
    EXPECT_TRUE(EqualMatrix(&got, &matrix));
    // The second track was never given a matrix, so it must read back as identity, untouched by
    // the first track's.
    GetTrackMatrix(GetMovieIndTrack(m, 2), &got);
    EXPECT_EQ(GetMatrixType(&got), kIdentityMatrixType);
    EXPECT_EQ(GetTrackLayer(t), 3);
    EXPECT_FALSE(GetTrackEnabled(t));
    Fixed w, h;
    GetTrackDimensions(t, &w, &h);
    EXPECT_EQ(w, 160 << 16);
    EXPECT_EQ(h, 120 << 16);
    EXPECT_EQ(GetMediaTimeScale(GetTrackMedia(t)), 12800);
    EXPECT_EQ(GetMediaDuration64(GetTrackMedia(t)), 25600);
    ASSERT_EQ(GetTrackEditCount(t), 3);
    // One time in the empty edit, the first and last units of the rate 1 edit, and one in the
    // double speed edit: the track read back must map each as the source track does.
    for (TimeValue64 time : {0, 500, 1499, 1750})
        EXPECT_EQ(TrackTimeToMediaTime64(time, t), TrackTimeToMediaTime64(time, em.track));
    Track s = GetMovieIndTrack(m, 2);
    EXPECT_EQ(GetTrackVolume(s), 0x100);
    EXPECT_EQ(GetMediaDuration64(GetTrackMedia(s)), 4800000000LL);
    // One movie unit before the end is 48 media units before it: 99999999 * 48 = 4799999952, still
    // beyond 32 bits.
    EXPECT_EQ(TrackTimeToMediaTime64(99999999, s), 4799999952LL);
    OSType type;
    GetMediaHandlerDescription(GetTrackMedia(s), &type, nullptr, nullptr);
    EXPECT_EQ(type, FourCC("soun"));

    // A second write of what was read gives the same bytes.
    Handle again = NewHandle(0);
    ASSERT_EQ(PutMovieIntoHandle(m, again), kErrNone);
    // Comparing whole atoms also catches a field that the reader drops or changes and that none of
    // the checks above asks for.
    EXPECT_TRUE(EqualHandles(atom, again));
    DisposeHandle(atom);
    DisposeHandle(again);
    DisposeMovie(m);
}

// A movie is active when the call that made it was given kNewMovieActive, whichever way it was made,
// until SetMovieActive says otherwise; a disposed movie reads as inactive with the error set.
TEST(Movies, TheActiveStateIsWhatTheMovieWasMadeWith) {
    EditedMovie em;
    EXPECT_FALSE(GetMovieActive(em.movie));
    Handle atom = NewHandle(0);
    // One atom serves both values of the flag below, so a difference in the active state can only
    // come from the flags passed in.
    ASSERT_EQ(PutMovieIntoHandle(em.movie, atom), kErrNone);
    ScopedTempDir dir;
    const std::string path = dir.Join("made.mov");
    ASSERT_TRUE(WriteFileBytes(path, std::string(*atom, static_cast<size_t>(GetHandleSize(atom)))));
    for (const SInt16 flags : {SInt16{0}, static_cast<SInt16>(kNewMovieActive)}) {
        SCOPED_TRACE(flags);
        // The three ways to make a movie: empty, from an atom in memory, and from a file. The file
        // holds nothing but the movie atom.
        Movie made[3] = {NewMovie(flags), nullptr, nullptr};
        ASSERT_EQ(NewMovieFromHandle(&made[1], atom, flags, nullptr), kErrNone);
        ASSERT_EQ(VYNewMovieFromPath(&made[2], path.c_str(), flags), kErrNone);
        for (Movie m : made) {
            EXPECT_EQ(GetMovieActive(m), flags != 0);
            // Set to the opposite of how the movie was made, so a call that did nothing would
            // show.
            SetMovieActive(m, flags == 0);
            EXPECT_EQ(GetMoviesError(), kErrNone);
            EXPECT_EQ(GetMovieActive(m), flags == 0);
            DisposeMovie(m);
            EXPECT_FALSE(GetMovieActive(m));
            EXPECT_EQ(GetMoviesError(), kErrInvalidMovie);
        }
    }
    DisposeHandle(atom);
}

// Refuses every selector. That is enough here, because the test registers and looks up components
// but sends them no media work.
VYStatus answerNothing(ComponentParameters*, void*) {
    return kErrBadComponentSelector;
}

// A media type without a handler of its own is served by the first generic handler found.
// Other tests of this program register the bundle (VistrelInitialize, for the whole process),
// whose generic handler is then found before any this test registers: the expectations
// follow whichever is first, and only a registry without one shows "no handler at all".
TEST(Movies, MediaHandlerComponentFallsBackToTheGenericBase) {
    const OSType kType = FourCC("tstM");
    // The zero manufacturer matches any, so this finds a generic handler whoever registered it.
    ComponentDescription anyGeneric{FourCC("mhlr"), FourCC("gnrc"), 0, 0, 0};
    // Taken before anything is registered here; it is null when the process has no generic handler
    // yet.
    const Component before = FindNextComponent(nullptr, &anyGeneric);
    EXPECT_EQ(VYFindMediaHandlerComponent(kType), before);
    ComponentRegistration generic{
        {FourCC("mhlr"), FourCC("gnrc"), FourCC("test"), 0, 0}, answerNothing, "generic", nullptr, 1};
    ComponentRegistration own{
        {FourCC("mhlr"), kType, FourCC("test"), 0, 0}, answerNothing, "own", nullptr, 1};
    Component g = RegisterComponentWithEntry(generic);
    ASSERT_NE(g, nullptr);
    // The first handler registered wins, so the test's own generic handler is the answer only if
    // there was none before it.
    const Component fallback = before ? before : g;
    EXPECT_EQ(FindNextComponent(nullptr, &anyGeneric), fallback);
    EXPECT_EQ(VYFindMediaHandlerComponent(kType), fallback);
    Component o = RegisterComponentWithEntry(own);
    ASSERT_NE(o, nullptr);
    // A handler for the exact type is preferred, although the generic ones were registered
    // earlier.
    EXPECT_EQ(VYFindMediaHandlerComponent(kType), o);
    EXPECT_EQ(UnregisterComponent(o), kErrNone);
    EXPECT_EQ(VYFindMediaHandlerComponent(kType), fallback);
    // Both components are removed again because the registry is shared by the whole process and
    // later tests search it too.
    EXPECT_EQ(UnregisterComponent(g), kErrNone);
    EXPECT_EQ(VYFindMediaHandlerComponent(kType), before);
}

}  // namespace
