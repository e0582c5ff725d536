// The source-movie record: the range cut at the source's end, the time scale chosen and the range
// converted so that it covers the one before, the private duplicate's time scale, the preferred
// audio rate and what disposal gives back to the caller's movie.
#include "export/sources/source_movie.h"

#include <gtest/gtest.h>

#include <vector>

#include "bundle/bundle.h"
#include "tests/export/sources/source_fixtures.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

using namespace source_fixtures;

class SourceMovie : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        movie = NewMovie(0);
        SetMovieTimeScale(movie, 600);
    }
    void TearDown() override {
        SMGetDataRefDispose(record);
        DisposeMovie(movie);
    }
    SMGetDataRef* Create(OSType type, Track track = nullptr) {
        SMGetDataRefDispose(record);
        record = nullptr;
        EXPECT_EQ(kErrNone, SMGetDataRefCreate(type, movie, track, nullptr, nullptr, &record));
        return record;
    }
    Movie movie = nullptr;
    SMGetDataRef* record = nullptr;
};

TEST_F(SourceMovie, RangeCutAtTheSourcesEnd) {
    Track video = AddTrack(movie, FourCC("vide"), 600, 1200);  // 2 s
    struct Case {
        TimeValue start, duration, end;
    } cases[] = {
        {0, 600, 600},
        {300, 5000, 1200},      // past the track's end
        {1500, 100, 1500},      // starts past the end: an empty range
        {0, 0x7FFFFFFF, 1200},  // to the end of time, without wrapping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Create(FourCC("vide"), video);
        ASSERT_EQ(kErrNone, SMGetDataRefSetupTime(record, c.start, c.duration));
        EXPECT_EQ(c.start, record->startTime);
        EXPECT_EQ(c.end, record->endTime);
    }
    ASSERT_EQ(kErrNone, SMGetDataRefSetupBufferAndDescription(record));
    EXPECT_EQ(0, GetHandleSize(record->data));
    EXPECT_EQ(16, GetHandleSize(record->description));
}

TEST_F(SourceMovie, TimeScaleCoversTheRange) {
    AddTrack(movie, FourCC("vide"), 600, 6000);
    Track sound = AddTrack(movie, FourCC("soun"), 44100, 441000);
    struct Case {
        OSType type;
        bool withTrack;
        VYTimeScale video;
        TimeValue duration;
        VYTimeScale scale;
        TimeValue end;
    } cases[] = {
        {FourCC("soun"), true, 0, 1000, 44100, 73500},
        {FourCC("vide"), false, 30, 1001, 30, 51},  // 50 converts back to 1000 only
        {FourCC("vide"), false, 0, 1001, 600, 1001},
        {FourCC("text"), false, 0, 600, 600, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        Create(c.type, c.withTrack ? sound : nullptr);
        ASSERT_EQ(kErrNone, SMGetDataRefSetupTime(record, 0, c.duration));
        ASSERT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record, 600, c.video, 0));
        EXPECT_EQ(c.scale, record->timeScale);
        EXPECT_EQ(0, record->startTime);
        EXPECT_EQ(c.end, record->endTime);
    }
    // Sound of the whole movie: the rate of the movie's sound summary ('audi'/'sasd').
    Create(FourCC("soun"));
    SMGetDataRefSetupTime(record, 0, 600);
    EXPECT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record, 600, 0, 0));
    EXPECT_EQ(44100, record->timeScale);
    // Without an enabled sound track the summary has no rate: no track can serve the source.
    SetTrackEnabled(sound, false);
    Create(FourCC("soun"));
    SMGetDataRefSetupTime(record, 0, 600);
    EXPECT_EQ(kErrInvalidTrack, SMGetDataRefUpdateTimeScale(record, 600, 0, 0));
    SetTrackEnabled(sound, true);
}

TEST_F(SourceMovie, DuplicateTakesTheLargestScale) {
    AddTrack(movie, FourCC("vide"), 600, 600);
    AddTrack(movie, FourCC("vide"), 2997, 2997);
    Track sound = AddTrack(movie, FourCC("soun"), 44100, 44100);
    const OSType clean = FourCC("clea");
    VYSetMovieProperty(movie, FourCC("visu"), FourCC("apmd"), 4, &clean);
    const UInt8 constantPitch = 1;
    VYSetMovieProperty(movie, kMoviePropertyClassAudio, kMoviePropertyConstantPitch, 1, &constantPitch);
    Create(FourCC("vide"));
    ASSERT_EQ(kErrNone, SMGetDataRefDuplicateSourceMovie(record, 0));
    ASSERT_NE(nullptr, record->duplicateMovie);
    EXPECT_NE(movie, record->sourceMovie);
    EXPECT_EQ(44100, GetMovieTimeScale(record->sourceMovie));
    EXPECT_EQ(600, GetMovieTimeScale(movie));  // the caller's movie is untouched
    OSType mode = 0;
    ASSERT_EQ(kErrNone, VYGetMovieProperty(record->sourceMovie, FourCC("visu"), FourCC("apmd"), 4, &mode, nullptr));
    EXPECT_EQ(clean, mode);
    UInt8 pitch = 0;
    ASSERT_EQ(kErrNone, VYGetMovieProperty(record->sourceMovie, kMoviePropertyClassAudio, kMoviePropertyConstantPitch, 1,
                                           &pitch, nullptr));
    EXPECT_EQ(1, pitch);
    // Never lowered.
    SetMovieTimeScale(movie, 90000);
    Create(FourCC("vide"));
    ASSERT_EQ(kErrNone, SMGetDataRefDuplicateSourceMovie(record, 0));
    EXPECT_EQ(90000, GetMovieTimeScale(record->sourceMovie));
    // A track source takes its media's scale, on the duplicate's track of the same ID.
    Create(FourCC("soun"), sound);
    ASSERT_EQ(kErrNone, SMGetDataRefDuplicateSourceMovie(record, 0));
    EXPECT_NE(sound, record->sourceTrack);
    EXPECT_EQ(GetTrackID(sound), GetTrackID(record->sourceTrack));
    EXPECT_EQ(44100, GetMovieTimeScale(record->sourceMovie));
}

TEST_F(SourceMovie, PreferredAudioRate) {
    AddTrack(movie, FourCC("soun"), 44100, 4410, 44100u << 16);
    Track second = AddTrack(movie, FourCC("soun"), 48000, 4800, 48000u << 16);
    Create(FourCC("soun"));
    EXPECT_EQ(48000u << 16, SMGetDataRefGetPreferredAudioSampleRate(record));
    Create(FourCC("soun"), second);
    EXPECT_EQ(48000u << 16, SMGetDataRefGetPreferredAudioSampleRate(record));
    Create(FourCC("vide"));
    EXPECT_EQ(0u, SMGetDataRefGetPreferredAudioSampleRate(record));
    Movie other = NewMovie(0);
    Track almost = AddTrack(other, FourCC("soun"), 48000, 4800, (48000u << 16) - 6554);  // 47999.9 Hz
    SMGetDataRef* r = nullptr;
    ASSERT_EQ(kErrNone, SMGetDataRefCreate(FourCC("soun"), other, almost, nullptr, nullptr, &r));
    EXPECT_EQ(44100u << 16, SMGetDataRefGetPreferredAudioSampleRate(r));
    SMGetDataRefDispose(r);
    DisposeMovie(other);
}

TEST_F(SourceMovie, DisposalGivesTheMovieItsStateBack) {
    AddTrack(movie, FourCC("vide"), 600, 6000);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetMovieGWorld(movie, &port, &device);
    SetMovieTimeValue(movie, 1234);
    Create(FourCC("vide"));
    SMGetDataRefSaveMovieState(record);
    ASSERT_EQ(kErrNone, SMGetDataRefSetupBufferAndDescription(record));
    // The export moves the movie.
    SetMovieTimeValue(movie, 4000);
    SMGetDataRefDispose(record);
    record = nullptr;
    EXPECT_EQ(1234, GetMovieTime(movie, nullptr));
    CGrafPtr portAfter = nullptr;
    GDHandle deviceAfter = nullptr;
    GetMovieGWorld(movie, &portAfter, &deviceAfter);
    EXPECT_EQ(port, portAfter);
    EXPECT_EQ(device, deviceAfter);
    // A record that saved nothing leaves the movie's time alone.
    Create(FourCC("vide"));
    SetMovieTimeValue(movie, 777);
    SMGetDataRefDispose(record);
    record = nullptr;
    EXPECT_EQ(777, GetMovieTime(movie, nullptr));
    SMGetDataRefDispose(nullptr);
}

}  // namespace
