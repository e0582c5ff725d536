// The property procedures of video and sound sources: the range's duration, the frame counts of a
// track and of a movie (the movie's count ending even where a step converts to nothing), the
// aperture mode and size, the preferred audio rate, and what goes to the default procedure ('hard'
// turned back into rates only where the process converts them).
#include "export/sources/source_properties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "export/utils/export_utils.h"
#include "export/utils/track_surveys.h"
#include "host/core/timerecord.h"
#include "host/movies/movie_playback.h"
#include "tests/export/sources/source_fixtures.h"

namespace {

using namespace source_fixtures;

// Builds small movies in memory, wraps them in a source record and calls the property procedures
// directly, comparing the value written and the status returned. The record is created with a
// default procedure that logs its calls in a shared list and answers two properties with known
// values, so a test can tell the source's own answer from one passed on. The fixture empties that
// list and makes a new movie before a test; the record follows once the movie has its tracks.
struct DefaultCall {
    OSType property;
    void* record;
};
std::vector<DefaultCall> asked;

// The call is logged before the property is looked at, so refused properties are in the list as
// well.
VYStatus RecordingDefault(void*, SourcePropertyProc, void* record, OSType property, void* value) {
    asked.push_back({property, record});
    if (property == FourCC("cdec")) {
        const UInt32 marker = 0xC0DEC0DE;
        std::memcpy(value, &marker, 4);
        return kErrNone;
    }
    if (property == FourCC("hard")) {
        // One limit of 1000 bytes over 2 seconds, then a zero entry.
        // DataRateLimitsTurnedBackOnlyWhereConverted builds its expected value from the same
        // numbers, so both must change together.
        DataRateLimits limits{1, {{1000, 2.0f}, {0, 0}}};
        std::memcpy(value, &limits, sizeof(limits));
        return kErrNone;
    }
    return kErrParam;
}

class SourceProperties : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        movie = NewMovie(0);
        SetMovieTimeScale(movie, 600);
        asked.clear();
    }
    void TearDown() override {
        SMGetDataRefDispose(record);
        DisposeMovie(movie);
    }
    // Replaces the current record, so a test can call it again for another range or track. A null
    // track makes the whole movie the source. The times count 1/600 s whatever the movie's own
    // scale is, which MovieStepsShorterThanAUnitStillEnd depends on.
    SMGetDataRef* Create(OSType type, Track track, TimeValue start, TimeValue end) {
        SMGetDataRefDispose(record);
        record = nullptr;
        EXPECT_EQ(kErrNone, SMGetDataRefCreate(type, movie, track, nullptr, RecordingDefault, &record));
        record->startTime = start;
        record->endTime = end;
        record->timeScale = 600;
        return record;
    }
    static UInt32 Count(SourcePropertyProc proc, SMGetDataRef* r) {
        // The high word starts at -1 so that the check for 0 fails if the procedure writes only
        // the low word.
        wide count{-1, 0};
        EXPECT_EQ(kErrNone, proc(r, 1, FourCC("frco"), &count));
        EXPECT_EQ(0, count.hi);
        return count.lo;
    }
    Movie movie = nullptr;
    SMGetDataRef* record = nullptr;
};

TEST_F(SourceProperties, DurationAndFrameCounts) {
    Track video = AddVideoSamples(movie, 600, {100, 100, 100});  // samples at 0, 100, 200
    // The range lies beyond the movie's 300 units, yet the answer must be 1800 - 600 = 1200: the
    // duration comes from the record's times, not from the samples.
    Create(FourCC("vide"), video, 600, 1800);
    TimeRecord range{};
    ASSERT_EQ(kErrNone, videoTrackGetProperty(record, 1, FourCC("dura"), &range));
    EXPECT_EQ(0, range.value.hi);
    EXPECT_EQ(1200u, range.value.lo);
    EXPECT_EQ(600, range.scale);
    EXPECT_EQ(nullptr, range.base);
    struct Case {
        // Picks both the record's track and the procedure: a track goes with
        // videoTrackGetProperty, null with videoGetProperty.
        bool track;
        TimeValue start, end;
        UInt32 count;
    } cases[] = {
        {true, 0, 300, 3},
        {true, 50, 300, 3},  // the first step from 50 reaches 100
        {true, 0, 100, 1},
        {false, 0, 300, 3},
        {false, 0, 600, 4},  // past the movie's last frame the rest of the range is one more step
    };
    for (const Case& c : cases) {
        // Start and end read as one number in a failure message: 50 to 300 shows as 50300.
        SCOPED_TRACE(c.start * 1000 + c.end);
        Create(FourCC("vide"), c.track ? video : nullptr, c.start, c.end);
        EXPECT_EQ(c.count, Count(c.track ? videoTrackGetProperty : videoGetProperty, record));
    }
}

TEST_F(SourceProperties, MovieStepsShorterThanAUnitStillEnd) {
    // Frames of 1/3000 s counted at a record scale of 600: each step converts to 0 units.
    SetMovieTimeScale(movie, 3000);
    // Thirty frames of one unit last 30/3000 s, which is the 6 units at 600 used as the range
    // below. One frame is 600/3000 = 0.2 of a record unit, so a loop advancing by the converted
    // step alone would never move.
    AddVideoSamples(movie, 3000, std::vector<TimeValue>(30, 1));
    Create(FourCC("vide"), nullptr, 0, 6);
    // The result equals the range's 6 units, not the movie's 30 frames.
    EXPECT_EQ(6u, Count(videoGetProperty, record));
}

TEST_F(SourceProperties, ApertureModeAndSize) {
    AddTrack(movie, FourCC("vide"), 600, 600);
    // In the order top, left, bottom, right: the width is 340 - 20 = 320 and the height 250 - 10 =
    // 240, which 'swid' and 'shgt' must give in 16.16 fixed point.
    Rect box{10, 20, 250, 340};
    SetMovieBox(movie, &box);
    Create(FourCC("vide"), nullptr, 0, 600);
    OSType mode = 0;
    ASSERT_EQ(kErrNone, videoGetProperty(record, 1, FourCC("srap"), &mode));
    EXPECT_EQ(FourCC("clas"), mode);
    const OSType clean = FourCC("clea");
    VYSetMovieProperty(movie, FourCC("visu"), FourCC("apmd"), 4, &clean);
    ASSERT_EQ(kErrNone, videoGetProperty(record, 1, FourCC("srap"), &mode));
    EXPECT_EQ(FourCC("clas"), mode);  // a mode without aperture-mode dimensions is not the source's
    const Boolean has = 1;
    // With this flag set, the mode stored above becomes the answer without being set again.
    VYSetMovieProperty(movie, FourCC("visu"), FourCC("hamd"), 1, &has);
    ASSERT_EQ(kErrNone, videoGetProperty(record, 1, FourCC("srap"), &mode));
    EXPECT_EQ(clean, mode);
    Fixed width = 0, height = 0;
    ASSERT_EQ(kErrNone, videoGetProperty(record, 1, FourCC("swid"), &width));
    ASSERT_EQ(kErrNone, videoGetProperty(record, 1, FourCC("shgt"), &height));
    EXPECT_EQ(320 << 16, width);
    EXPECT_EQ(240 << 16, height);
    Movie answered = nullptr;
    ASSERT_EQ(kErrNone, videoGetProperty(record, 1, FourCC("moov"), &answered));
    EXPECT_EQ(movie, answered);
    // 'srap', 'swid', 'shgt' and 'moov' are answered by the source itself; a call to the default
    // procedure would have been logged.
    EXPECT_TRUE(asked.empty());
}

TEST_F(SourceProperties, SoundRateAndTheDefaultProcedure) {
    struct Case {
        // Unsigned 16.16 fixed point, since 48000 << 16 is 3145728000 and does not fit a signed
        // 32-bit number. A track at 48000 keeps its rate, while 32000 is answered with 44100.
        UnsignedFixed trackRate, preferred;
    } cases[] = {{48000u << 16, 48000u << 16}, {32000u << 16, 44100u << 16}};
    for (const Case& c : cases) {
        DisposeMovie(movie);
        movie = NewMovie(0);
        Track sound = AddTrack(movie, FourCC("soun"), 44100, 4410, c.trackRate);
        Create(FourCC("soun"), sound, 0, 4410);
        UnsignedFixed rate = 0;
        ASSERT_EQ(kErrNone, soundGetProperty(record, 1, FourCC("apsr"), &rate));
        EXPECT_EQ(c.preferred, rate);
    }
    record->durationAdjusted = 1;
    UInt8 adjusted = 0;
    ASSERT_EQ(kErrNone, soundGetProperty(record, 1, FourCC("adjd"), &adjusted));
    EXPECT_EQ(1, adjusted);
    UInt32 settings = 0;
    ASSERT_EQ(kErrNone, soundGetProperty(record, 1, FourCC("cdec"), &settings));
    EXPECT_EQ(0xC0DEC0DEu, settings);
    // 'apsr' and 'adjd' were asked before, so a single entry proves that only 'cdec' was passed
    // on.
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(record, asked[0].record);
    // What neither the source nor the default answers.
    UInt32 none = 0;
    EXPECT_EQ(kErrParam, soundGetProperty(record, 1, FourCC("zzzz"), &none));
    // Asked directly, the movie and track procedures refuse the same property with different
    // codes.
    EXPECT_EQ(kErrPropertyNotSupported, getMovieProperty(record, 1, FourCC("zzzz"), &none));
    EXPECT_EQ(kErrParam, getTrackProperty(record, 1, FourCC("zzzz"), &none));
}

TEST_F(SourceProperties, DataRateLimitsTurnedBackOnlyWhereConverted) {
    Track video = AddVideoSamples(movie, 600, {100});
    Create(FourCC("vide"), video, 0, 100);
    DataRateLimits limits{};
    ASSERT_EQ(kErrNone, videoTrackGetProperty(record, 1, FourCC("hard"), &limits));
    // The expected value is converted under the same condition, so the test fits a process that
    // converts as well as one that does not.
    DataRateLimits expected{1, {{1000, 2.0f}, {0, 0}}};
    if (checkIfDataRateLimitNeedsConversion()) translateDataRateLimitToRate(&expected);
    EXPECT_EQ(expected.count, limits.count);
    EXPECT_EQ(expected.limits[0].dataSize, limits.limits[0].dataSize);
    EXPECT_EQ(expected.limits[0].seconds, limits.limits[0].seconds);
    // Sound sources take the default's answer as it is.
    Create(FourCC("soun"), nullptr, 0, 100);
    ASSERT_EQ(kErrNone, soundGetProperty(record, 1, FourCC("hard"), &limits));
    EXPECT_EQ(1000, limits.limits[0].dataSize);
}

TEST_F(SourceProperties, TrackListSwitchedOffWhileAskedAndOnAfter) {
    Track video = AddVideoSamples(movie, 600, {100});
    // Despite the variable's name this is a second 'vide' track, so the list made for 'vide' below
    // concerns it too.
    Track text = AddTrack(movie, FourCC("vide"), 600, 100);
    Create(FourCC("vide"), video, 0, 100);
    ASSERT_EQ(kErrNone, rememberEnabledTracksOfType(movie, FourCC("vide"), &record->trackList));
    // Enabled explicitly, so that the checks below do not rest on the state the list call left.
    SetTrackEnabled(text, true);
    OSType mode = 0;
    ASSERT_EQ(kErrNone, videoTrackGetProperty(record, 1, FourCC("srap"), &mode));
    EXPECT_TRUE(GetTrackEnabled(text));
    EXPECT_TRUE(GetTrackEnabled(video));
    UInt32 none = 0;
    EXPECT_EQ(kErrParam, videoTrackGetProperty(record, 1, FourCC("zzzz"), &none));  // the failing path too
    EXPECT_TRUE(GetTrackEnabled(text));
}

}  // namespace
