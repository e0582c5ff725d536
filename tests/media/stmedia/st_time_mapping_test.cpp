// Time mapping of the sample table: decode time, display time and sample numbers, in both
// directions, in 64 and 32 bits, checked against a plain per-sample model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "host/core/status.h"
#include "media/stmedia/st_sample_table.h"
#include "tests/support/st_table_builder.h"

namespace {

// Builds sample tables from run lists and compares the answers of STSampleTableQueries with
// expected rows, or with a model from ExpandTiming that holds one entry per sample. The model is
// checked by plain indexing and scans, so it does not share the cursor that the table keeps
// between lookups. The tests go from decode times to display order, ranges, 32-bit limits, status
// codes and the calls between queries. Sample numbers count from 1, so sample n is model[n - 1]. A
// table started from ConstantRun(0, 1) needs its time runs, sample count and chunk entry replaced
// together.
STTableContents ConstantRun(uint32_t samples, int64_t duration) {
    STTableContents contents;
    contents.stts = {{samples, duration}};
    contents.constantSampleSize = 10;
    contents.sampleCount = samples;
    contents.chunkOffsets = {0};
    contents.stsc = {{1, samples, 1}};
    contents.descriptionDataRefs = {1};
    return contents;
}

// Decode order I P B B, display offsets 1, 3, 0, 0, durations 1: shown in the order 1, 3, 4, 2
// at times 1, 2, 3, 4.
STTableContents IPBB() {
    STTableContents contents = ConstantRun(4, 1);
    // Decode times 0, 1, 2, 3 plus the offsets give 1, 4, 2, 3. The last entry covers both B
    // frames.
    contents.ctts = {{1, 1}, {1, 3}, {2, 0}};
    return contents;
}

TEST(STTimeMapping, DecodeTimeOfOneLongRun) {
    STTableHolder table(BuildSampleTable(ConstantRun(1000, 1)));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());
    // The run covers 0 up to 1000, so 999 is the last time found and 1000 the first refused. The
    // extreme 64-bit values must be refused too, without wrapping round into the run.
    struct Case {
        int64_t time;
        VYStatus status;
        uint32_t sample;
    } cases[] = {
        {0, kErrNone, 1},
        {1, kErrNone, 2},
        {500, kErrNone, 501},
        {999, kErrNone, 1000},
        {1000, kErrInvalidTime, 0},
        {-1, kErrInvalidTime, 0},
        {INT64_MAX, kErrInvalidTime, 0},
        {INT64_MIN, kErrInvalidTime, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        STSampleTimeInfo info{};
        EXPECT_EQ(q.DecodeTimeToSampleNum(&c.time, &info), c.status);
        if (c.status == kErrNone) {
            EXPECT_EQ(info.sampleNumber, c.sample);
            EXPECT_EQ(info.decodeTime, c.time);
            EXPECT_EQ(info.duration, 1);
        }
    }
}

// Runs of different durations (a zero duration is read as 1), every time and every sample
// looked up in order and in random order, against the model.
TEST(STTimeMapping, EveryTimeAndSampleMatchesTheModel) {
    STTableContents contents = ConstantRun(0, 1);
    // 52 samples over 30 + 1 + 35 + 2000 + 3 + 80 = 2149 time units. Sample 4 has the zero
    // duration: it decodes at 30 and is taken to last 1, so sample 5 starts at 31.
    contents.stts = {{3, 10}, {1, 0}, {5, 7}, {2, 1000}, {1, 3}, {40, 2}};
    // Has to match the sum of the run counts, as does the chunk entry below; ConstantRun(0, 1)
    // left both at no samples.
    contents.sampleCount = 52;
    contents.stsc = {{1, 52, 1}};
    STTableHolder table(BuildSampleTable(contents));
    ASSERT_NE(table.get(), nullptr);
    const std::vector<STModelSample> model = ExpandTiming(contents);
    const int64_t end = model.back().decodeTime + model.back().duration;

    std::vector<int64_t> times;
    for (int64_t t = 0; t < end; ++t)
        times.push_back(t);
    std::vector<uint32_t> samples;
    for (uint32_t n = 1; n <= model.size(); ++n)
        samples.push_back(n);
    // The order matters because the table remembers the run it found last. Going forward keeps the
    // next answer at or just after that run, going backward makes the search retreat, and the
    // random order makes it jump both ways.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass == 0 ? "forward" : pass == 1 ? "backward" : "random");
        if (pass == 1) {
            std::reverse(times.begin(), times.end());
            std::reverse(samples.begin(), samples.end());
        } else if (pass == 2) {
            // The fixed seed makes the order repeatable with the same library, so a failure can be
            // reproduced.
            std::mt19937 rng(7);
            std::shuffle(times.begin(), times.end(), rng);
            std::shuffle(samples.begin(), samples.end(), rng);
        }
        STSampleTableQueries q(table.get());
        for (int64_t t : times) {
            STSampleTimeInfo info{};
            ASSERT_EQ(q.DecodeTimeToSampleNum(&t, &info), kErrNone) << t;
            const STModelSample& m = model[info.sampleNumber - 1];
            ASSERT_LE(m.decodeTime, t);
            // With the check before it, this places t in the sample's half-open span: the moment a
            // sample ends belongs to the next one.
            ASSERT_LT(t, m.decodeTime + m.duration) << "time " << t << " sample " << info.sampleNumber;
            ASSERT_EQ(info.decodeTime, m.decodeTime);
            ASSERT_EQ(info.duration, m.duration);
        }
        for (uint32_t n : samples) {
            STSampleTimeInfo info{};
            ASSERT_EQ(q.SampleNumToDecodeTime(n, &info), kErrNone);
            ASSERT_EQ(info.sampleNumber, n);
            ASSERT_EQ(info.decodeTime, model[n - 1].decodeTime) << n;
            ASSERT_EQ(info.duration, model[n - 1].duration) << n;
            STSampleTimeInfo32 info32{};
            ASSERT_EQ(q.SampleNumToMediaTime(n, &info32), kErrNone);
            ASSERT_EQ(info32.time, model[n - 1].decodeTime);
            // A sample's own start time must lead back to that sample, also where one run gives
            // way to the next. The cast loses nothing, since the table ends at 2149.
            ASSERT_EQ(q.MediaTimeToSampleNum(static_cast<int32_t>(model[n - 1].decodeTime), &info32), kErrNone);
            ASSERT_EQ(info32.sampleNumber, n);
        }
    }
}

// Time-to-sample entries with a count of 0 (at the start, inside and at the end) become runs
// of no samples; the first and last times and samples still find the runs that hold them.
TEST(STTimeMapping, RunsOfNoSamples) {
    STTableContents contents = ConstantRun(0, 1);
    // The empty runs add neither samples nor time, whatever their durations: the samples start at
    // 0, 4, 8, 12 and 14, and the table ends at 16. At time 12 the answer is sample 4 with
    // duration 2, not the 7 of the empty run before it.
    contents.stts = {{0, 5}, {3, 4}, {0, 7}, {2, 2}, {0, 9}};
    contents.sampleCount = 5;
    contents.stsc = {{1, 5, 1}};
    STTableHolder table(BuildSampleTable(contents));
    ASSERT_NE(table.get(), nullptr);
    const std::vector<STModelSample> model = ExpandTiming(contents);
    STSampleTableQueries q(table.get());
    for (int64_t t = 0; t < 16; ++t) {
        STSampleTimeInfo info{};
        ASSERT_EQ(q.DecodeTimeToSampleNum(&t, &info), kErrNone) << t;
        const STModelSample& m = model[info.sampleNumber - 1];
        EXPECT_TRUE(m.decodeTime <= t && t < m.decodeTime + m.duration) << t;
        EXPECT_EQ(info.duration, m.duration) << t;
    }
    for (uint32_t n = 1; n <= 5; ++n) {
        STSampleTimeInfo info{};
        ASSERT_EQ(q.SampleNumToDecodeTime(n, &info), kErrNone);
        EXPECT_EQ(info.decodeTime, model[n - 1].decodeTime) << n;
        EXPECT_EQ(info.duration, model[n - 1].duration) << n;
    }
}

TEST(STTimeMapping, FarJumpsFromTheCursor) {
    // 1000 runs of one sample each, so every lookup has a run of its own.
    STTableContents contents = ConstantRun(0, 1);
    // ConstantRun(0, 1) leaves an empty run in the list. Kept, it would be run 1 and put sample n
    // in run n + 1, against the cursor check below.
    contents.stts.clear();
    // Durations cycle through 1, 2 and 3, so three cycles come before sample 10 and it decodes at
    // 18.
    for (int i = 0; i < 1000; ++i)
        contents.stts.push_back({1, 1 + i % 3});
    contents.sampleCount = 1000;
    contents.stsc = {{1, 1000, 1}};
    STTableHolder table(BuildSampleTable(contents));
    ASSERT_NE(table.get(), nullptr);
    const std::vector<STModelSample> model = ExpandTiming(contents);
    STSampleTableQueries q(table.get());
    // The numbers alternate between the two ends of the table, so from the second one on the
    // search starts hundreds of runs away from its goal.
    for (uint32_t n : {10u, 900u, 11u, 899u, 2u, 999u}) {
        STSampleTimeInfo info{};
        ASSERT_EQ(q.SampleNumToDecodeTime(n, &info), kErrNone);
        EXPECT_EQ(info.decodeTime, model[n - 1].decodeTime);
        // The cursor counts runs from 1, so with one sample per run it equals the sample number.
        EXPECT_EQ(STRecord(table.get())->sttsCursor, static_cast<int32_t>(n));  // the run found last
        STSampleTimeInfo back{};
        // Here the cursor already stands on the right run, which tries the near case straight
        // after the far one.
        ASSERT_EQ(q.DecodeTimeToSampleNum(&info.decodeTime, &back), kErrNone);
        EXPECT_EQ(back.sampleNumber, n);
    }
}

TEST(STTimeMapping, DisplayOrderOfIPBB) {
    STTableHolder table(BuildSampleTable(IPBB()));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());
    uint8_t has = 0;
    int64_t start = 0, end = 0, duration = 0;
    // Sample 1 is shown first, at 1, and sample 2 last, at 4 for 1 unit. The display span is
    // therefore 1 to 5, although decoding starts at 0.
    ASSERT_EQ(q.GetTimeBoundaries(&has, &start, &end, &duration), kErrNone);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 5);
    EXPECT_EQ(duration, 4);

    struct Case {
        int64_t displayTime;
        VYStatus status;
        uint32_t sample;
        int64_t shownAt, shownFor;
    } cases[] = {
        {0, kErrInvalidTime, 0, 0, 0}, {1, kErrNone, 1, 1, 1}, {2, kErrNone, 3, 2, 1},
        {3, kErrNone, 4, 3, 1},           {4, kErrNone, 2, 4, 1}, {5, kErrInvalidTime, 0, 0, 0},
        {6, kErrInvalidTime, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displayTime);
        STSampleTimeInfo info{};
        int64_t shownAt = -7, shownFor = -7;
        EXPECT_EQ(q.DisplayTimeToSampleNum(&c.displayTime, &info, &shownAt, &shownFor), c.status);
        // kErrNone is 0, so rows that expect an error stop here; their remaining columns are
        // fillers.
        if (c.status) continue;
        EXPECT_EQ(info.sampleNumber, c.sample);
        EXPECT_EQ(shownAt, c.shownAt);
        EXPECT_EQ(shownFor, c.shownFor);
        int64_t again = 0, againFor = 0;
        // The lookup in the other direction has to agree on both times. It takes null for the info
        // that is not wanted.
        ASSERT_EQ(q.SampleNumToDisplayTime(c.sample, nullptr, &again, &againFor), kErrNone);
        EXPECT_EQ(again, c.shownAt);
        EXPECT_EQ(againFor, c.shownFor);
    }

    // Forward in display order from the first shown sample, ending with sample 0 at the end.
    std::vector<std::pair<uint32_t, int64_t>> walk;
    uint32_t n = 1;
    // The walk ends at sample 0. The guard stops it after ten steps, so a chain that runs in a
    // circle fails the comparison below instead of hanging the test.
    for (int guard = 0; guard < 10 && n != 0; ++guard) {
        int64_t at = 0;
        uint32_t next = 99;
        ASSERT_EQ(q.SampleNumToNextDisplayTime(n, true, &at, &next), kErrNone);
        walk.push_back({next, at});
        n = next;
    }
    // Pairs of the next sample and the time it is shown. The last pair has no sample, and its time
    // 5 is the end of the display span.
    const std::vector<std::pair<uint32_t, int64_t>> expected = {{3, 2}, {4, 3}, {2, 4}, {0, 5}};
    EXPECT_EQ(walk, expected);
    // And backward from the last shown sample.
    int64_t at = 0;
    uint32_t previous = 0;
    ASSERT_EQ(q.SampleNumToNextDisplayTime(2, false, &at, &previous), kErrNone);
    EXPECT_EQ(previous, 4u);
    EXPECT_EQ(at, 3);

    // 32-bit time calls cannot express display offsets.
    STSampleTimeInfo32 info32{};
    EXPECT_EQ(q.MediaTimeToSampleNum(0, &info32), kErrDisplayOffsetsIn32BitCall);
    EXPECT_EQ(q.SampleNumToMediaTime(1, &info32), kErrDisplayOffsetsIn32BitCall);
}

// A longer B-pyramid pattern: every display time, including times between frames, against
// the model's "latest display time not after D"; the display-order walk over all samples.
TEST(STTimeMapping, BFramePatternAgainstTheModel) {
    const STTableContents contents = BFramePattern(60, 25, 512, 2);
    STTableHolder table(BuildSampleTable(contents));
    ASSERT_NE(table.get(), nullptr);
    ASSERT_EQ(STRecord(table.get())->sttsCount, 60);  // one run per sample
    const std::vector<STModelSample> model = ExpandTiming(contents);
    const STSampleTable* t = STRecord(table.get());
    // Sample numbers sorted by display time, so an index into this list is a display rank.
    // std::sort gives equal keys no fixed order, so the expected answers rely on the display times
    // being distinct.
    std::vector<uint32_t> byDisplay(model.size());
    for (uint32_t i = 0; i < byDisplay.size(); ++i)
        byDisplay[i] = i + 1;
    std::sort(byDisplay.begin(), byDisplay.end(), [&](uint32_t a, uint32_t b) {
        return model[a - 1].DisplayTime() < model[b - 1].DisplayTime();
    });
    // A frame stays up until the next one in display order appears, and the last one until the
    // display end. Its own decode duration plays no part.
    auto shownUntil = [&](size_t rank) {
        return rank + 1 < byDisplay.size() ? model[byDisplay[rank + 1] - 1].DisplayTime() : t->displayEnd;
    };

    STSampleTableQueries q(table.get());
    // The first D lies 3 before the display start and must be refused. Steps of 37 then try times
    // inside frames and not just the moments at which they appear.
    for (int64_t D = t->displayStart - 3; D <= t->displayEnd + 3; D += 37) {
        STSampleTimeInfo info{};
        int64_t at = 0, shownFor = 0;
        const VYStatus err = q.DisplayTimeToSampleNum(&D, &info, &at, &shownFor);
        if (D < t->displayStart || D >= t->displayEnd) {
            EXPECT_EQ(err, kErrInvalidTime) << D;
            continue;
        }
        ASSERT_EQ(err, kErrNone) << D;
        // Scanning from rank 0 for each time keeps the expected answer independent of the lookups
        // made before.
        size_t rank = 0;
        while (rank + 1 < byDisplay.size() && model[byDisplay[rank + 1] - 1].DisplayTime() <= D)
            ++rank;
        EXPECT_EQ(info.sampleNumber, byDisplay[rank]) << D;
        EXPECT_EQ(at, model[byDisplay[rank] - 1].DisplayTime());
        EXPECT_EQ(shownFor, shownUntil(rank) - at);
    }
    for (size_t rank = 0; rank < byDisplay.size(); ++rank) {
        int64_t at = 0;
        uint32_t next = 0;
        ASSERT_EQ(q.SampleNumToNextDisplayTime(byDisplay[rank], true, &at, &next), kErrNone);
        // The last rank has no successor, so the answer is sample 0 with the display end as its
        // time.
        EXPECT_EQ(next, rank + 1 < byDisplay.size() ? byDisplay[rank + 1] : 0u);
        EXPECT_EQ(at, shownUntil(rank));
        // The first shown sample is left out, as it has nothing before it to compare with.
        if (rank > 0) {
            ASSERT_EQ(q.SampleNumToNextDisplayTime(byDisplay[rank], false, &at, &next), kErrNone);
            EXPECT_EQ(next, byDisplay[rank - 1]);
        }
    }

    // Display ranges to sample ranges: the first sample in decode order shown at or after the
    // start's frame, the last one shown before the end frame's end.
    for (auto [start, length] : std::vector<std::pair<int64_t, int64_t>>{
             {1024, 512 * 4}, {1024 + 100, 512 * 7}, {5000, 512 * 10}, {1024, 512 * 60}}) {
        SCOPED_TRACE(start);
        uint32_t first = 0, last = 0;
        ASSERT_EQ(q.DisplayTimeRangeToSampleNumRange(&start, &length, &first, &last), kErrNone);
        STSampleTimeInfo a{}, b{};
        int64_t da = 0, db = 0, dbFor = 0;
        // The range is half open, so its last time unit is start + length - 1. The frame on show
        // at that moment closes the range.
        const int64_t lastTime = start + length - 1;
        ASSERT_EQ(q.DisplayTimeToSampleNum(&start, &a, &da, nullptr), kErrNone);
        ASSERT_EQ(q.DisplayTimeToSampleNum(&lastTime, &b, &db, &dbFor), kErrNone);
        uint32_t wantFirst = 0, wantLast = 0;
        for (uint32_t k = 1; k <= model.size(); ++k) {
            // wantFirst is set once, at the first match in decode order, while wantLast is
            // overwritten up to the last match. As decode order differs from display order,
            // samples between the two may be shown outside the range asked for.
            if (!wantFirst && model[k - 1].DisplayTime() >= da) wantFirst = k;
            if (model[k - 1].DisplayTime() < db + dbFor) wantLast = k;
        }
        EXPECT_EQ(first, wantFirst);
        EXPECT_EQ(last, wantLast);
    }

    // Sample ranges to display ranges: the extreme display times of the samples in the range.
    for (auto [first, count] :
         std::vector<std::pair<uint32_t, uint32_t>>{{1, 60}, {2, 4}, {3, 9}, {26, 5}, {60, 1}}) {
        SCOPED_TRACE(first);
        int64_t earliest = 0, latest = 0, end = 0;
        uint32_t earliestSample = 0, latestSample = 0;
        ASSERT_EQ(q.SampleNumRangeToDisplayTimeRange(first, count, &earliest, &latest, &end, &earliestSample,
                                                     &latestSample),
                  kErrNone);
        // Both start at the first sample, so a range of one sample, as in {60, 1}, gives it as
        // earliest and latest alike.
        uint32_t lo = first, hi = first;
        for (uint32_t k = first; k < first + count; ++k) {
            if (model[k - 1].DisplayTime() < model[lo - 1].DisplayTime()) lo = k;
            if (model[k - 1].DisplayTime() > model[hi - 1].DisplayTime()) hi = k;
        }
        EXPECT_EQ(earliestSample, lo);
        EXPECT_EQ(earliest, model[lo - 1].DisplayTime());
        EXPECT_EQ(latestSample, hi);
        EXPECT_EQ(latest, model[hi - 1].DisplayTime());
        // The rank is taken in the whole table, not in the range: the frame that takes over from
        // the latest one may lie outside the samples asked about.
        const size_t rank = std::find(byDisplay.begin(), byDisplay.end(), hi) - byDisplay.begin();
        EXPECT_EQ(end, shownUntil(rank));
    }
}

TEST(STTimeMapping, LatestOfARangeEndingWithALateIFrame) {
    // Five frames in decode order; the last (an I frame of the next group) carries a large
    // offset and is shown after every other frame of the range.
    STTableContents contents = ConstantRun(5, 10);
    // Decode times 0, 10, 20, 30, 40 give display times 10, 40, 20, 30, 140. The latest frame is
    // thus the last of the range in decode order, so a search that stops before the final sample
    // would answer 40.
    contents.ctts = {{1, 10}, {1, 30}, {1, 0}, {1, 0}, {1, 100}};
    STTableHolder table(BuildSampleTable(contents));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());
    int64_t earliest = 0, latest = 0, end = 0;
    uint32_t earliestSample = 0, latestSample = 0;
    ASSERT_EQ(
        q.SampleNumRangeToDisplayTimeRange(1, 5, &earliest, &latest, &end, &earliestSample, &latestSample),
        kErrNone);
    EXPECT_EQ(latestSample, 5u);
    EXPECT_EQ(latest, 140);
    EXPECT_EQ(end, 150);  // the display end: nothing is shown after it
    EXPECT_EQ(earliestSample, 1u);
    EXPECT_EQ(earliest, 10);
}

// Values that need more than 32 bits: the 64-bit calls answer, the 32-bit ones refuse.
TEST(STTimeMapping, ThirtyTwoBitCallsOnWideValues) {
    const int64_t wide = int64_t{1} << 32;
    STTableContents contents = ConstantRun(4, 1);
    // The samples start at 0, 1, 2 and 2 + 2^32. Sample 3 has a start that fits in 32 bits and a
    // duration that does not; for sample 4 it is the start that does not fit.
    contents.stts = {{2, 1}, {1, wide}, {1, 1}};
    STTableHolder table(BuildSampleTable(contents));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());

    STSampleTimeInfo info{};
    const int64_t late = 2 + wide;
    ASSERT_EQ(q.DecodeTimeToSampleNum(&late, &info), kErrNone);
    EXPECT_EQ(info.sampleNumber, 4u);
    // The last unit of sample 3, one before sample 4 starts. Cut to 32 bits this time would be 1
    // and lead to sample 2.
    const int64_t inside = 2 + wide - 1;
    ASSERT_EQ(q.DecodeTimeToSampleNum(&inside, &info), kErrNone);
    EXPECT_EQ(info.sampleNumber, 3u);
    EXPECT_EQ(info.duration, wide);

    // Sample 5 does not exist, so it gets the range error and not the one for wide values.
    struct Case {
        uint32_t sample;
        VYStatus status;
    } cases[] = {
        {2, kErrNone}, {3, kErrValueDoesNotFit32}, {4, kErrValueDoesNotFit32}, {5, kErrSampleNumberOutOfRange}};
    for (const Case& c : cases) {
        STSampleTimeInfo32 info32{};
        EXPECT_EQ(q.SampleNumToMediaTime(c.sample, &info32), c.status) << c.sample;
    }
    STSampleTimeInfo32 info32{};
    // Wide values do not rule out the whole table: time 1 falls in sample 2, whose start and
    // duration both fit.
    EXPECT_EQ(q.MediaTimeToSampleNum(1, &info32), kErrNone);
    EXPECT_EQ(q.MediaTimeToSampleNum(2, &info32), kErrValueDoesNotFit32);  // its duration is 2^32
}

TEST(STTimeMapping, StatusCodesOfBadCalls) {
    STTableHolder table(BuildSampleTable(IPBB()));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());
    // A query object can be made without a table; the error comes from the lookups made on it.
    STSampleTableQueries none(nullptr);
    STSampleTimeInfo info{};
    // 1 is a display time of this table, so in the rows with a null argument the null is the one
    // thing wrong.
    int64_t t = 1, zero = 0;
    uint32_t a = 0, b = 0;
    int64_t x = 0, y = 0;
    // The calls run while the array is being filled, and the loop below just compares their
    // results. They share the output variables, whose contents are not checked. With four samples
    // in the table, the row that starts at 3 with a count of 3 asks for sample 5 and is refused.
    struct Case {
        const char* what;
        VYStatus got, want;
    } cases[] = {
        {"no table: decode", none.DecodeTimeToSampleNum(&t, &info), kErrInvalidSampleTable},
        {"no table: display", none.DisplayTimeToSampleNum(&t, &info, nullptr, nullptr),
         kErrInvalidSampleTable},
        {"no table: sample", none.SampleNumToDecodeTime(1, &info), kErrInvalidSampleTable},
        {"no table: range", none.DisplayTimeRangeToSampleNumRange(&t, &t, &a, &b), kErrInvalidSampleTable},
        {"null time", q.DisplayTimeToSampleNum(nullptr, &info, nullptr, nullptr), kErrParam},
        {"null info", q.DisplayTimeToSampleNum(&t, nullptr, nullptr, nullptr), kErrParam},
        {"range of duration 0", q.DisplayTimeRangeToSampleNumRange(&t, &zero, &a, &b), kErrInvalidDuration},
        {"sample 0", q.SampleNumToDecodeTime(0, &info), kErrSampleNumberOutOfRange},
        {"sample past the end", q.SampleNumToDisplayTime(5, &info, &x, &y), kErrSampleNumberOutOfRange},
        {"next of sample 0", q.SampleNumToNextDisplayTime(0, true, &x, &a), kErrSampleNumberOutOfRange},
        {"sample range count 0", q.SampleNumRangeToDisplayTimeRange(1, 0, &x, &y, &x, &a, &b), kErrParam},
        {"sample range past the end", q.SampleNumRangeToDisplayTimeRange(3, 3, &x, &y, &x, &a, &b),
         kErrSampleNumberOutOfRange},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// Queries that build on other queries reach them through the virtual calls, which the media
// handler routes through its target; the 32-bit decode lookup is answered directly.
TEST(STTimeMapping, InnerLookupsGoThroughTheOverridableCalls) {
    // Counts the decode lookups that arrive through the virtual method. A query that named the
    // base class in its inner call would skip this override and leave the count at 0.
    class Counting : public STSampleTableQueries {
      public:
        using STSampleTableQueries::STSampleTableQueries;
        VYStatus DecodeTimeToSampleNum(const int64_t* t, STSampleTimeInfo* info) override {
            ++decodeLookups;
            // The class name is needed here: a plain call would come back to this override without
            // end.
            return STSampleTableQueries::DecodeTimeToSampleNum(t, info);
        }
        int decodeLookups = 0;
    };
    STTableHolder withOffsets(BuildSampleTable(IPBB()));
    Counting q(withOffsets.get());
    STSampleTimeInfo info{};
    const int64_t D = 3;
    ASSERT_EQ(q.DisplayTimeToSampleNum(&D, &info, nullptr, nullptr), kErrNone);
    // A lower bound, as the number of decode lookups depends on how the display search proceeds.
    EXPECT_GE(q.decodeLookups, 1);

    // Free of offsets, because the 32-bit lookup refuses a table that has them. Samples last 1
    // unit, so time 4 falls in sample 5.
    STTableHolder plain(BuildSampleTable(ConstantRun(10, 1)));
    Counting p(plain.get());
    STSampleTimeInfo32 info32{};
    ASSERT_EQ(p.MediaTimeToSampleNum(4, &info32), kErrNone);
    EXPECT_EQ(info32.sampleNumber, 5u);
    EXPECT_EQ(p.decodeLookups, 0);
}

}  // namespace
