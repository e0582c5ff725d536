// configureStdAudioWithSourceMovie: the standard audio compression component told the format of
// ffmpeg's sound movies (tests/data/export/sources/) through the movie audio extraction.
#include <gtest/gtest.h>

#include <string>

#include "bundle/bundle.h"
#include "export/spit/spit_movie_internal.h"
#include "host/components/component_properties.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_audio_extraction.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/sound/sound_description.h"
#include "tests/support/test_data.h"

namespace {

using namespace spit;

// Each test gets its own standard audio compression component and holds at most one open movie. A
// test opens a source, hands it to configureStdAudioWithSourceMovie, then reads the result back
// from the component through Told, so what is checked is what the component stored.
class SpitSourceAudio : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone,
                  OpenADefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType, &configuration));
    }
    void TearDown() override {
        CloseComponent(configuration);
        if (movie) DisposeMovie(movie);
    }
    // Replaces the movie held before, so a loop can call it once for each file. A fatal assertion
    // in here only leaves this helper, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void Open(const char* name) {
        if (movie) DisposeMovie(movie);
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/export/sources/", name).c_str(), 0));
    }
    // The input format the configuration was told.
    AudioStreamBasicDescription Told() {
        // The component hands out a sound description handle that is disposed below. Without a
        // description the format stays all zero, so the comparisons in the tests fail instead of
        // reading through null.
        SoundDescriptionHandle d = nullptr;
        EXPECT_EQ(kErrNone, VYGetComponentProperty(configuration, FourCC("scda"), FourCC("isdh"), sizeof d, &d, nullptr));
        AudioStreamBasicDescription f{};
        if (d) {
            EXPECT_EQ(kErrNone, VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                                              kVYSoundDescStoredStreamDescription, sizeof f,
                                                              &f, nullptr));
        }
        DisposeHandle(reinterpret_cast<Handle>(d));
        return f;
    }
    ComponentInstance configuration = nullptr;
    Movie movie = nullptr;
};

TEST_F(SpitSourceAudio, TheSourcesFormatAsIntegersOfItsSampleSize) {
    struct Case {
        const char* file;
        int track;  // 0: the whole movie
        Float64 rate;
        UInt32 channels, bits;
    } cases[] = {{"pcm24_44k.mov", 0, 44100, 2, 24}, {"pcm8_22k.mov", 0, 22050, 1, 8}, {"two_tracks.mov", 2, 48000, 1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_NO_FATAL_FAILURE(Open(c.file));
        // GetMovieIndTrack counts from 1, which leaves 0 free to mean no track. The last case asks
        // for track 2 and must get that track's mono 48000 Hz, not a mix of both tracks.
        Track t = c.track ? GetMovieIndTrack(movie, c.track) : nullptr;
        ASSERT_EQ(kErrNone, configureStdAudioWithSourceMovie(movie, t, nullptr, configuration));
        const AudioStreamBasicDescription f = Told();
        EXPECT_EQ(c.rate, f.mSampleRate);
        EXPECT_EQ(c.channels, f.mChannelsPerFrame);
        EXPECT_EQ(c.bits, f.mBitsPerChannel);
        // The sample size alone would not tell integers from floats, so both flags are checked.
        // The 8-bit source must come out as signed integers too.
        EXPECT_EQ(0u, f.mFormatFlags & kSonorelFormatFlagIsFloat);
        EXPECT_NE(0u, f.mFormatFlags & kSonorelFormatFlagIsSignedInteger);
    }
}

TEST_F(SpitSourceAudio, RefusalsAndSilentSources) {
    // With neither a movie nor an extraction there is nothing to read a format from.
    EXPECT_EQ(kErrParam, configureStdAudioWithSourceMovie(nullptr, nullptr, nullptr, configuration));
    ASSERT_NO_FATAL_FAILURE(Open("pcm16_48k.mov"));
    EXPECT_EQ(kErrParam, configureStdAudioWithSourceMovie(movie, nullptr, nullptr, nullptr));
    // An extraction given is used and left running.
    MovieAudioExtractionRef x = nullptr;
    ASSERT_EQ(kErrNone, MovieAudioExtractionBegin(movie, 0, &x));
    // The movie is null here, so the format can only come from the extraction.
    ASSERT_EQ(kErrNone, configureStdAudioWithSourceMovie(nullptr, nullptr, x, configuration));
    EXPECT_EQ(48000, Told().mSampleRate);
    AudioStreamBasicDescription f{};
    // This query succeeds only if the call above did not end the extraction. Ending it remains the
    // test's job.
    EXPECT_EQ(kErrNone, MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio,
                                                        kMovieAudioExtractionPropertyFormat, sizeof f, &f, nullptr));
    MovieAudioExtractionEnd(x);
    // A movie without sound configures nothing and succeeds.
    Movie silent = NewMovie(0);
    EXPECT_EQ(kErrNone, configureStdAudioWithSourceMovie(silent, nullptr, nullptr, configuration));
    // The rate is still the one the extraction gave, so the silent movie left the earlier input
    // format in place.
    EXPECT_EQ(48000, Told().mSampleRate);
    DisposeMovie(silent);
}

}  // namespace
