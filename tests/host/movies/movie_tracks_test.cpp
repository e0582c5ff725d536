// Tracks found by media type or by characteristic, enabled ones only when asked; and the entries of
// a mutable sample table added to a media as references into a real file, read back sample by
// sample.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/sample_table_object.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "tests/support/temp_dir.h"

namespace {

class MovieTracks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};

TEST_F(MovieTracks, IndexedTrackByTypeOrCharacteristicEnabledOnly) {
    Movie movie = NewMovie(0);
    ASSERT_NE(movie, nullptr);
    // Tracks 1..5: video, sound (disabled), a media with no handler of its own (neither seen nor
    // heard), sound, video (disabled).
    const OSType types[] = {FourCC("vide"), FourCC("soun"), FourCC("hint"), FourCC("soun"), FourCC("vide")};
    // Each media type that appears twice has one enabled and one disabled track, so the
    // enabled-only cases must give other answers than the plain ones.
    const bool enabled[] = {true, false, true, true, false};
    std::vector<Track> tracks;
    for (int i = 0; i < 5; ++i) {
        Track t = NewMovieTrack(movie, 16 << 16, 16 << 16, 0);
        ASSERT_NE(NewTrackMedia(t, types[i], 600, nullptr, 0), nullptr);
        SetTrackEnabled(t, enabled[i]);
        tracks.push_back(t);
    }
    const OSType eyes = FourCC("eyes"), ears = FourCC("ears");
    // kType and kChar choose what the type argument is compared with. kOn is added to one of them
    // and leaves disabled tracks out of the count.
    constexpr SInt32 kType = kMovieTrackMediaType, kChar = kMovieTrackCharacteristic, kOn = kMovieTrackEnabledOnly;
    // The index counts matching tracks from 1, not all tracks. The second visual track is track 5,
    // as 1 and 5 are the visual ones; the first enabled audible one is track 4, as track 2 is
    // disabled and track 3 can't be heard.
    struct Case {
        const char* name;
        SInt32 index;
        OSType type;
        SInt32 flags;
        int track;  // 1-based; 0 for none
    } const cases[] = {
        {"second sound", 2, FourCC("soun"), kType, 4},
        {"first enabled sound", 1, FourCC("soun"), kType | kOn, 4},
        {"second enabled sound", 2, FourCC("soun"), kType | kOn, 0},
        {"second visual", 2, eyes, kChar, 5},
        {"second enabled visual", 2, eyes, kChar | kOn, 0},
        {"first audible", 1, ears, kChar, 2},
        {"first enabled audible", 1, ears, kChar | kOn, 4},
        {"no such type", 1, FourCC("clcp"), kType | kOn, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetMovieIndTrackType(movie, c.index, c.type, c.flags), c.track ? tracks[c.track - 1] : nullptr);
        // The error is looked at just where no track is expected; after a search that finds one,
        // this test asks nothing of it.
        if (!c.track) {
            EXPECT_EQ(GetMoviesError(), kErrTrackNotInMovie);
        }
    }
    // The three-argument form counts disabled tracks.
    EXPECT_EQ(GetMovieIndTrackType(movie, 2, FourCC("vide")), tracks[4]);
    // The enabled-only flag does not say whether to compare types or characteristics, so by itself
    // it is a bad parameter and not an empty search.
    EXPECT_EQ(GetMovieIndTrackType(movie, 1, FourCC("soun"), kOn), nullptr);
    EXPECT_EQ(GetMoviesError(), kErrParam);
    DisposeMovie(movie);
}

// Compositing order: from the highest layer (the back) to the lowest, a layer's tracks in track
// order; next and previous from none start at either end and stop past it.
TEST_F(MovieTracks, CompositingOrderRunsFromTheBackLayerToTheFront) {
    Movie movie = NewMovie(0);
    ASSERT_NE(movie, nullptr);
    // Two layers hold two tracks each, so the order within a layer is tested as well as that
    // between layers. Layer 2 comes first with tracks 2 and 4, then layer 0 with 1 and 5, then
    // layer -1 with 3.
    const SInt16 layers[] = {0, 2, -1, 2, 0};
    std::vector<Track> tracks;
    for (SInt16 layer : layers) {
        Track t = NewMovieTrack(movie, 16 << 16, 16 << 16, 0);
        ASSERT_NE(t, nullptr);
        SetTrackLayer(t, layer);
        tracks.push_back(t);
    }
    const std::vector<Track> want = {tracks[1], tracks[3], tracks[0], tracks[4], tracks[2]};
    std::vector<Track> forward, backward;
    // The limit of 10, twice the number of tracks, ends the loop if the order ever runs in a
    // circle, so that the test fails and does not hang.
    for (Track t = GetNextTrackForCompositing(movie, nullptr); t && forward.size() < 10;
         t = GetNextTrackForCompositing(movie, t))
        forward.push_back(t);
    // Walking backwards and inserting at the front gives the list in forward order, so both walks
    // are compared with the same want.
    for (Track t = GetPrevTrackForCompositing(movie, nullptr); t && backward.size() < 10;
         t = GetPrevTrackForCompositing(movie, t))
        backward.insert(backward.begin(), t);
    EXPECT_EQ(forward, want);
    EXPECT_EQ(backward, want);
    // A track of another movie has no place in this one's order.
    Movie other = NewMovie(0);
    Track stranger = NewMovieTrack(other, 16 << 16, 16 << 16, 0);
    EXPECT_EQ(GetNextTrackForCompositing(movie, stranger), nullptr);
    EXPECT_EQ(GetPrevTrackForCompositing(movie, stranger), nullptr);
    // With no tracks, the walk is over before it starts.
    Movie empty = NewMovie(0);
    EXPECT_EQ(GetNextTrackForCompositing(empty, nullptr), nullptr);
    DisposeMovie(empty);
    DisposeMovie(other);
    DisposeMovie(movie);
}

TEST_F(MovieTracks, SampleTableEntriesBecomeReferencesIntoTheFile) {
    ScopedTempDir dir;
    const std::string path = dir.Join("samples.bin");
    const std::vector<std::vector<uint8_t>> samples = {{1, 2, 3}, {4, 5}, {6, 7, 8, 9}};
    const TimeValue durations[] = {100, 200, 300};
    // Five filler bytes keep the first sample away from offset 0, so a reader that ignores the
    // offsets gets the wrong bytes.
    std::vector<uint8_t> file(5, 0xEE);  // the samples start at 5
    for (const auto& s : samples) file.insert(file.end(), s.begin(), s.end());
    // The sample bytes exist in this file before the movie does. The media is given a reference to
    // it, and what is added later is offsets and sizes.
    ASSERT_TRUE(WriteBinaryFile(path, file));
    Handle ref = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);

    Movie movie = NewMovie(0);
    Track track = NewMovieTrack(movie, 4 << 16, 2 << 16, 0);
    Media media = NewTrackMedia(track, FourCC("vide"), 600, ref, FourCC("url "));
    ASSERT_NE(media, nullptr);
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = 4;
    f.height = 2;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(NewImageDescription(f, &desc), kErrNone);

    VYMutableSampleTableRef table = nullptr;
    ASSERT_EQ(VYSampleTableCreateMutable(nullptr, 600, &table), kErrNone);
    // The samples lie one after another, so with sizes 3, 2 and 4 their offsets are 5, 8 and 10.
    int64_t offset = 5;
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(VYSampleTableAddEntry(table, offset, uint32_t(samples[i].size()), durations[i], 0, 1, i ? 1 : 0),
                  kErrNone);
        offset += int64_t(samples[i].size());
    }
    ASSERT_EQ(BeginMediaEdits(media), kErrNone);
    // The table holds three samples, so four starting from the second run past its end. This call
    // and the one with no table must be refused.
    EXPECT_EQ(AddMediaSampleFromTable(media, reinterpret_cast<Handle>(desc), table, 2, 4, nullptr), kErrParam);
    EXPECT_EQ(AddMediaSampleFromTable(media, reinterpret_cast<Handle>(desc), nullptr, 1, 1, nullptr), kErrParam);
    TimeValue64 at = -1;
    // Sample numbers start at 1, and 1 with a count of 3 takes the whole table. That it begins at
    // time 0 shows that the two refused calls added nothing to the media.
    ASSERT_EQ(AddMediaSampleFromTable(media, reinterpret_cast<Handle>(desc), table, 1, 3, &at), kErrNone);
    EXPECT_EQ(at, 0);
    ASSERT_EQ(EndMediaEdits(media), kErrNone);
    // 100 + 200 + 300, the durations given to the table entries.
    EXPECT_EQ(GetMediaDuration64(media), 600);
    EXPECT_EQ(GetMediaSampleCount(media), 3);
    Handle data = NewHandle(0);
    TimeValue starts[] = {0, 100, 300};
    // Asking 50 after each start, at 50, 150 and 350, falls inside the sample, so the time
    // returned must be the sample's start and not the time asked for.
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        SInt32 size = 0;
        TimeValue sampleTime = -1;
        ASSERT_EQ(GetMediaSample(media, data, 0, &size, starts[i] + 50, &sampleTime, nullptr, nullptr, nullptr, 1,
                                 nullptr, nullptr),
                  kErrNone);
        EXPECT_EQ(sampleTime, starts[i]);
        EXPECT_EQ(std::vector<uint8_t>(*data, *data + size), samples[i]);
    }
    // The data handle, table, description, movie and file reference each belong to the test, and
    // each is freed on its own.
    DisposeHandle(data);
    VYSampleTableRelease(table);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeMovie(movie);
    DisposeHandle(ref);
}

// What the host keeps for a track's display goes with the track, and a movie's with the movie.
TEST_F(MovieTracks, DisposedTracksLeaveNoDisplayStateBehind) {
    // The count covers the whole process, and earlier tests may have left tracks alive, so the
    // checks compare with the value at the start and not with 0.
    const size_t before = VYTrackDisplayStateCount();
    Movie movie = NewMovie(0);
    ASSERT_NE(movie, nullptr);
    Track tracks[3] = {};
    for (Track& t : tracks) {
        t = NewMovieTrack(movie, 64 << 16, 48 << 16, 0);
        ASSERT_NE(t, nullptr);
        const UInt32 value = 7;
        // Setting a property is what makes the host keep state for a track, one entry for each of
        // the three.
        ASSERT_EQ(VYSetTrackProperty(t, FourCC("test"), FourCC("prop"), sizeof value, &value), kErrNone);
    }
    EXPECT_EQ(VYTrackDisplayStateCount(), before + 3);
    // One track is disposed of by itself and the other two go with the movie, so both ways of
    // ending a track are covered: the count falls by one, then by two.
    DisposeMovieTrack(tracks[1]);
    EXPECT_EQ(VYTrackDisplayStateCount(), before + 2);
    DisposeMovie(movie);
    EXPECT_EQ(VYTrackDisplayStateCount(), before);
}

}  // namespace
