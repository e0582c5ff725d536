// The movie toolbox's 64-bit sample queries over a movie made by ffmpeg whose video has display
// offsets (tests/data/movies/make_fixtures.sh): sample numbers, decode and display times and
// durations against ffprobe's packets (NAME.packets.json, -ignore_editlist 1, so its times are the
// media's own), the decode duration, and mutable copies of the sample table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/sample_table_object.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/json_lite.h"
#include "tests/support/test_data.h"

namespace {

// One packet as ffprobe lists it, in the media's own time units. Its decode span runs from dts up
// to, but not including, dts + duration; pts is when it is shown.
struct Packet {
    SInt64 pts, dts, duration;
};

class MediaQueries : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone,
                  VYNewMovieFromPath(&movie_, TestDataPath("/movies/avc_aac_offset.mov").c_str(), 0));
        // Track indices start at 1. The loop stops at the first video media; if there is none,
        // media_ stays null and the assertion after the loop ends the test.
        for (SInt32 i = 1; i <= GetMovieTrackCount(movie_) && !media_; ++i) {
            Media m = GetTrackMedia(GetMovieIndTrack(movie_, i));
            OSType type = 0;
            GetMediaHandlerDescription(m, &type, nullptr, nullptr);
            if (type == FourCC("vide")) media_ = m;
        }
        ASSERT_NE(nullptr, media_);
        const JsonValue report = ReadJsonFile(TestDataPath("/movies/avc_aac_offset.packets.json"));
        // Stream 0 is taken to be the video. Packets of the other streams are left out, as their
        // times would not match media_'s samples.
        for (const JsonValue& p : report["packets"].items)
            if (p["stream_index"].asInt() == 0)
                packets_.push_back({p["pts"].asInt(), p["dts"].asInt(), p["duration"].asInt()});
        // Decode order is sample order, so after this packets_[k] stands for sample k + 1. The
        // tests rely on that for each number they expect.
        std::sort(packets_.begin(), packets_.end(),
                  [](const Packet& a, const Packet& b) { return a.dts < b.dts; });
        ASSERT_GT(packets_.size(), 4u);
        // Display offsets are what the fixture is for.
        ASSERT_NE(packets_[0].pts, packets_[0].dts);
    }
    void TearDown() override {
        if (movie_) DisposeMovie(movie_);
    }
    // The first instant after the last sample. Decode times start at 0, so this is also the whole
    // decode duration, and as a time to look up it is already out of range.
    SInt64 End() const { return packets_.back().dts + packets_.back().duration; }

    Movie movie_ = nullptr;
    Media media_ = nullptr;
    std::vector<Packet> packets_;
};

TEST_F(MediaQueries, EverySampleMapsBothWaysAsFfprobeListsIt) {
    EXPECT_EQ(End(), GetMediaDecodeDuration(media_));
    for (size_t k = 0; k < packets_.size(); ++k) {
        SCOPED_TRACE("sample " + std::to_string(k + 1));
        const Packet& p = packets_[k];
        const SInt64 number = static_cast<SInt64>(k + 1);
        // Any instant of the sample's decode span names it.
        for (SInt64 t : {p.dts, p.dts + p.duration - 1}) {
            // The outputs start at values no sample has, so a call that returns success without
            // filling them in fails the checks below.
            SInt64 sample = 0;
            TimeValue64 at = -1, length = -1;
            ASSERT_EQ(kErrNone, MediaDecodeTimeToSampleNum(media_, t, &sample, &at, &length));
            EXPECT_EQ(number, sample);
            EXPECT_EQ(p.dts, at);
            EXPECT_EQ(p.duration, length);
        }
        TimeValue64 at = -1, length = -1;
        ASSERT_EQ(kErrNone, SampleNumToMediaDecodeTime(media_, number, &at, &length));
        EXPECT_EQ(p.dts, at);
        EXPECT_EQ(p.duration, length);
        SInt64 sample = 0;
        // A display time is looked up by the packet's pts, yet must give the same sample number as
        // its dts did.
        ASSERT_EQ(kErrNone, MediaDisplayTimeToSampleNum(media_, p.pts, &sample, &at, &length));
        EXPECT_EQ(number, sample);
        EXPECT_EQ(p.pts, at);
    }
}

TEST_F(MediaQueries, OutOfRangeAsksAreRefusedAndLeaveOutputs) {
    const SInt64 count = static_cast<SInt64>(packets_.size());
    // 0x100000001 cut to 32 bits is 1, a valid sample number, so this case fails if the number is
    // narrowed on its way in.
    struct Case {
        const char* name;
        SInt64 sample;
    } const samples[] = {
        {"zero", 0}, {"negative", -1}, {"past the last", count + 1}, {"beyond 32 bits", 0x100000001LL}};
    for (const Case& c : samples) {
        SCOPED_TRACE(c.name);
        // 77 is a marker: still finding it after the call shows that a refused call wrote nothing.
        TimeValue64 at = 77, length = 77;
        EXPECT_NE(kErrNone, SampleNumToMediaDecodeTime(media_, c.sample, &at, &length));
        EXPECT_EQ(77, at);
        EXPECT_EQ(77, length);
    }
    // Just before the first sample, just past the last one, and the largest time there is, where
    // adding to the time would overflow.
    for (SInt64 t : {SInt64{-1}, End(), INT64_MAX}) {
        SCOPED_TRACE(t);
        SInt64 sample = 77;
        EXPECT_EQ(kErrInvalidTime, MediaDecodeTimeToSampleNum(media_, t, &sample, nullptr, nullptr));
        EXPECT_EQ(77, sample);
    }
    EXPECT_EQ(kErrInvalidMedia, MediaDecodeTimeToSampleNum(nullptr, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(kErrInvalidMedia, SampleNumToMediaDecodeTime(nullptr, 1, nullptr, nullptr));
    EXPECT_EQ(0, GetMediaDecodeDuration(nullptr));
    VYMutableSampleTableRef table = nullptr;
    EXPECT_EQ(kErrParam, CopyMediaMutableSampleTable(media_, 0, nullptr, 0, 0, nullptr));
    EXPECT_EQ(kErrParam, CopyMediaMutableSampleTable(media_, 0, nullptr, -1, 0, &table));
    EXPECT_EQ(nullptr, table);
    // A start at End() has no sample to copy, so the call fails and the table reference stays
    // null.
    EXPECT_NE(kErrNone, CopyMediaMutableSampleTable(media_, End(), nullptr, 0, 0, &table));
    EXPECT_EQ(nullptr, table);
}

TEST_F(MediaQueries, MutableCopiesHoldTheAskedSamples) {
    const SInt64 count = static_cast<SInt64>(packets_.size());
    const Packet& third = packets_[2];
    // A limit of 0 means no limit, as the whole-table case shows. A start inside a sample goes
    // back to that sample's beginning: from third.dts + 1 with three samples, the copy holds
    // samples 3 to 5 and lasts until packets_[5] begins.
    struct Case {
        const char* name;
        TimeValue64 start;
        SInt64 maxSamples;
        TimeValue64 maxDuration;
        SInt64 firstDecodeTime, samples, duration;
    } const cases[] = {
        {"whole", 0, 0, 0, 0, count, End()},
        {"from inside the third, three", third.dts + 1, 3, 0, third.dts, 3, packets_[5].dts - third.dts},
        {"from the third, one sample's time", third.dts, 0, third.duration, third.dts, 1, third.duration},
        {"more than there are", 0, count + 10, 0, 0, count, End()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VYMutableSampleTableRef table = nullptr;
        TimeValue64 first = -1;
        ASSERT_EQ(kErrNone,
                  CopyMediaMutableSampleTable(media_, c.start, &first, c.maxSamples, c.maxDuration, &table));
        ASSERT_NE(nullptr, table);
        EXPECT_EQ(c.firstDecodeTime, first);
        EXPECT_EQ(c.samples, VYSampleTableGetNumberOfSamples(table));
        EXPECT_EQ(c.duration, VYSampleTableGetDecodeDuration(table));
        EXPECT_EQ(GetMediaTimeScale(media_), VYSampleTableGetTimeScale(table));
        // The caller owns the copy, so each turn of the loop releases its own.
        VYSampleTableRelease(table);
    }
}

}  // namespace
