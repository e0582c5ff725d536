// Movies as they come from the wild (tests/data/movies/wild/make_wild.py): copies of one tiny
// ffmpeg movie rewritten with edits, durations and time scales whose arithmetic passes 32 bits,
// opened, walked sample by sample and asked for their next interesting times. Under the
// sanitizer build every sum and product on the way is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "media/stmedia/st_sample_table.h"
#include "tests/support/json_lite.h"

namespace {

const std::string kWild = std::string(VISTREL_TEST_DATA "/movies/wild/");

struct MovieCloser {
    Movie m = nullptr;
    ~MovieCloser() { DisposeMovie(m); }
};

constexpr SInt16 kSampleStarts = kNextTimeMediaSample | kNextTimeEdgeOK;

// Every start of a sample the track shows, walking forward from the track's start; the walk
// must move forward at every step and stay inside the track.
std::vector<TimeValue64> ForwardSampleTimes(Track track) {
    std::vector<TimeValue64> times;
    const TimeValue64 end = GetTrackDuration64(track);
    TimeValue64 at = 0;
    SInt16 flags = kSampleStarts;
    for (int step = 0; step < 1000; ++step) {
        TimeValue64 next = -1, duration = 0;
        EXPECT_EQ(kErrNone, GetTrackNextInterestingTime(track, flags, at, 0x10000, &next, &duration));
        if (next < 0) break;
        EXPECT_GE(next, at);
        EXPECT_LT(next, end);
        EXPECT_GT(duration, 0);
        if (!times.empty()) {
            EXPECT_GT(next, times.back());
        }
        times.push_back(next);
        at = next;
        flags = kNextTimeMediaSample;  // strictly after the last one
    }
    return times;
}

// The same walk backward from the track's end.
std::vector<TimeValue64> BackwardSampleTimes(Track track) {
    std::vector<TimeValue64> times;
    TimeValue64 at = GetTrackDuration64(track);
    for (int step = 0; step < 1000; ++step) {
        TimeValue64 previous = -1;
        EXPECT_EQ(kErrNone,
                  GetTrackNextInterestingTime(track, kNextTimeMediaSample, at, -0x10000, &previous, nullptr));
        if (previous < 0) break;
        EXPECT_LT(previous, at);
        times.insert(times.begin(), previous);
        at = previous;
        if (previous == 0) break;
    }
    return times;
}

std::vector<TimeValue64> Shifted(std::vector<TimeValue64> times, TimeValue64 by) {
    for (TimeValue64& t : times)
        t += by;
    return times;
}

class WildMovies : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

// Each file keeps the tiny movie's samples; only its times change. The walks over the tiny
// movie itself are the reference for the files that only move its samples in time.
TEST_F(WildMovies, ExtremeTimesOpenWalkAndStepThroughTheirSamples) {
    MovieCloser tiny;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&tiny.m, (kWild + "tiny.mov").c_str(), 0));
    std::vector<std::vector<TimeValue64>> reference;
    for (SInt32 i = 1; i <= GetMovieTrackCount(tiny.m); ++i)
        reference.push_back(ForwardSampleTimes(GetMovieIndTrack(tiny.m, i)));
    ASSERT_EQ(2u, reference.size());
    ASSERT_FALSE(reference[0].empty());

    constexpr TimeValue64 kNoShift = -1;  // the times move in ways a shift does not describe
    const struct Case {
        const char* file;
        TimeValue64 shift;  // the tiny movie's sample times, moved by this much
    } cases[] = {
        {"empty_edit_2e30.mov", TimeValue64{1} << 30},  // offset plus duration passes 2^31
        {"empty_edit_u32.mov", 0xFFFF0000},             // the track ends near 2^32
        {"edits_v1_2e62.mov", TimeValue64{1} << 62},    // 64-bit edits far past 32 bits
        {"edit_media_time_2e62.mov", kNoShift},         // an edit of media time past the media
        {"edit_rates.mov", kNoShift},                   // the fastest, slowest and a negative rate
        {"time_scales.mov", kNoShift},                  // movie scale 2^31-1, media scale 1
        {"stts_2e31.mov", kNoShift},                    // samples of 2^31-1 units each
        {"ctts_2e31.mov", kNoShift},                    // display offsets at both ends of 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MovieCloser mc;
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&mc.m, (kWild + c.file).c_str(), 0));
        ASSERT_EQ(2, GetMovieTrackCount(mc.m));
        for (SInt32 i = 1; i <= 2; ++i) {
            SCOPED_TRACE(i);
            Track track = GetMovieIndTrack(mc.m, i);
            Media media = GetTrackMedia(track);
            ComponentInstance mh = GetMediaHandler(media);
            ASSERT_NE(nullptr, mh);
            UInt32 samples = 0;
            ASSERT_EQ(kErrNone, MediaSTGetSampleCount(mh, &samples));
            EXPECT_GT(samples, 0u);
            // Every sample's times and its chunk's data handler, as the samples tool asks them.
            for (UInt32 n = 1; n <= samples; ++n) {
                STSampleTimeInfo info{};
                SInt64 shown = 0, shownFor = 0;
                ASSERT_EQ(kErrNone, MediaSTSampleNumToDisplayTime(mh, n, &info, &shown, &shownFor));
                STChunkInfo chunk{};
                ASSERT_EQ(kErrNone, MediaSTSampleNumToChunkInfo(mh, n, &chunk));
                ComponentInstance dh = nullptr;
                ASSERT_EQ(kErrNone, MediaSTGetChunkDataHandler(mh, static_cast<SInt32>(chunk.chunkNumber), &dh));
                EXPECT_NE(nullptr, dh);
            }
            const std::vector<TimeValue64> forward = ForwardSampleTimes(track);
            const std::vector<TimeValue64> backward = BackwardSampleTimes(track);
            if (c.shift != kNoShift) {
                EXPECT_EQ(Shifted(reference[static_cast<size_t>(i - 1)], c.shift), forward);
                EXPECT_EQ(forward, backward);
            }
            // Far outside the track, in both directions, the answers are "none" or a time on it.
            for (TimeValue64 t :
                 {std::numeric_limits<TimeValue64>::min(), TimeValue64{-1},
                  std::numeric_limits<TimeValue64>::max() - 1, std::numeric_limits<TimeValue64>::max()}) {
                for (Fixed rate : {0x10000, -0x10000}) {
                    for (SInt16 flags : {kSampleStarts, kNextTimeMediaSample, kNextTimeTrackEdit,
                                         SInt16{kNextTimeTrackEdit | kNextTimeEdgeOK}}) {
                        TimeValue64 next = 0, duration = 0;
                        EXPECT_EQ(kErrNone,
                                  GetTrackNextInterestingTime(track, flags, t, rate, &next, &duration));
                        EXPECT_GE(next, -1);
                        EXPECT_LE(next, GetTrackDuration64(track));
                    }
                }
                EXPECT_GE(TrackTimeToMediaTime64(t, track), -1);
                // And the media's own answer, in decode and in display times.
                for (Boolean display : {false, true}) {
                    for (Fixed rate : {0x10000, -0x10000}) {
                        for (SInt16 flags : {kSampleStarts, kNextTimeMediaSample, kNextTimeSyncSample}) {
                            TimeValue64 next = 0;
                            const VYStatus r = MediaNextInterestingTime64(mh, display, flags, &t, rate,
                                                                                 &next, nullptr, nullptr);
                            EXPECT_TRUE(r == kErrNone || r == kErrInvalidTime) << r;
                        }
                    }
                }
            }
        }
    }
}

// Headers of version 1 whose durations are all ones mean "unknown" (smooth-streaming muxers
// write them): the movie opens, each media's duration is its samples' (what ffprobe's packets
// add up to in the tiny movie the file was made from), each track's its media's in the movie's
// time scale (no edit list), the movie's its longest track's.
TEST_F(WildMovies, UnknownDurationsComeFromTheSamples) {
    MovieCloser mc;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&mc.m, (kWild + "unknown_duration.mov").c_str(), 0));
    const JsonValue packets = ReadJsonFile(kWild + "tiny.packets.json")["packets"];
    ASSERT_EQ(2, GetMovieTrackCount(mc.m));
    const VYTimeScale movieScale = GetMovieTimeScale(mc.m);
    TimeValue64 longest = 0;
    for (SInt32 i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        Track track = GetMovieIndTrack(mc.m, i);
        Media media = GetTrackMedia(track);
        TimeValue64 sum = 0;
        for (size_t p = 0; p < packets.size(); ++p)
            if (packets[p]["stream_index"].asInt() == i - 1) sum += packets[p]["duration"].asInt();
        EXPECT_EQ(sum, GetMediaDuration64(media));
        const VYTimeScale scale = GetMediaTimeScale(media);
        EXPECT_EQ((sum * movieScale + scale - 1) / scale, GetTrackDuration64(track));
        EXPECT_EQ(1, GetTrackEditCount(track));  // the implicit edit shows the whole media
        longest = std::max(longest, GetTrackDuration64(track));
    }
    EXPECT_EQ(longest, GetMovieDuration64(mc.m));
}

}  // namespace
