// Sample tables from hostile files: a few bytes may claim billions of samples, and every query
// on what the reader accepts must still answer after work bounded by the table's entries, not
// by the counts it claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "host/atoms/atom_cursor.h"
#include "host/atoms/atoms.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_atoms.h"
#include "media/stmedia/st_sample_table.h"
#include "tests/support/st_table_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutType(Bytes* b, const char* type) {
    for (int i = 0; i < 4; ++i)
        b->push_back(static_cast<uint8_t>(type[i]));
}

void Put32(Bytes* b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        b->push_back(static_cast<uint8_t>(v >> shift));
}

// A full atom (version/flags 0) with the given 32-bit fields.
Bytes FullAtom(const char* type, std::initializer_list<uint32_t> fields) {
    Bytes b;
    Put32(&b, static_cast<uint32_t>(12 + 4 * fields.size()));
    PutType(&b, type);
    Put32(&b, 0);
    for (uint32_t f : fields)
        Put32(&b, f);
    return b;
}

Bytes Container(const char* type, std::initializer_list<Bytes> children) {
    Bytes body;
    for (const Bytes& c : children)
        for (uint8_t byte : c)
            body.push_back(byte);
    Bytes b;
    Put32(&b, static_cast<uint32_t>(8 + body.size()));
    PutType(&b, type);
    for (uint8_t byte : body)
        b.push_back(byte);
    return b;
}

// One chunk at offset 40 holding every sample, constant sample size, one 16-byte description.
Bytes Table(const Bytes& stts, const Bytes& ctts, uint32_t sampleCount) {
    const Bytes stsd = FullAtom("stsd", {1, 16, 0x74737431 /* 'tst1' */, 0, 1});
    return Container("stbl", {stsd, stts, ctts, FullAtom("stsc", {1, 1, sampleCount, 1}),
                              FullAtom("stsz", {1, sampleCount}), FullAtom("stco", {1, 40})});
}

struct Lookup {
    uint32_t sample;        // the sample whose display successor is asked for
    uint32_t nextSample;    // expected successor (0: none)
    int64_t nextShownTime;  // expected display time of the successor
};

struct HostileTable {
    const char* name;
    Bytes stbl;
    uint32_t timedSamples;  // samples the time runs cover
    std::vector<Lookup> lookups;
};

// Each lookup used to walk the samples one by one, up to the count the size table claims.
std::vector<HostileTable> HostileTables() {
    constexpr uint32_t kHuge = 0x7FFFFFF0;
    return {
        // 178 timed samples with display offsets; the size table claims two billion. Only the
        // timed samples have display times: none follows the last of them.
        {"size table claims far more samples than the time runs",
         // Shown: sample 1 at 100, then n at 42 (n - 1).
         Table(FullAtom("stts", {1, 178, 42}), FullAtom("ctts", {2, 1, 100, 177, 0}), kHuge),
         178,
         {{1, 4, 126}, {2, 3, 84}, {3, 1, 100}, {177, 178, 177 * 42}, {178, 0, 0}}},
        // One run of two billion samples of duration 1; the first is shown 2^30 late, so a
        // lookup far into the run starts 2^30 samples back.
        {"display offset of 2^30 in a run of two billion samples",
         Table(FullAtom("stts", {1, kHuge, 1}), FullAtom("ctts", {2, 1, 0x40000000, kHuge - 1, 0}), kHuge),
         kHuge,
         {{0x40000100, 0x40000101, 0x40000100}, {kHuge - 1, kHuge, kHuge - 1}}},
    };
}

TEST(STHostileTables, DisplayLookupsStayWithinTheTimedSamples) {
    for (const HostileTable& c : HostileTables()) {
        SCOPED_TRACE(c.name);
        MemoryAtomSource source(c.stbl.data(), c.stbl.size());
        AtomReader reader(source);
        Handle table = nullptr;
        ASSERT_EQ(STNewSampleTable(&table), kErrNone);
        ASSERT_EQ(STGetSampleTableAtom(&reader, table), kErrNone);
        STSampleTableQueries q(table);
        for (const Lookup& l : c.lookups) {
            SCOPED_TRACE(l.sample);
            int64_t shown = -1;
            uint32_t next = 99;
            ASSERT_EQ(q.SampleNumToNextDisplayTime(l.sample, true, &shown, &next), kErrNone);
            EXPECT_EQ(next, l.nextSample);
            if (l.nextSample) {
                EXPECT_EQ(shown, l.nextShownTime);
            }
            // The display lookup of the sample's own time asks for its display duration, which
            // is the same walk.
            STSampleTimeInfo info{};
            ASSERT_EQ(q.SampleNumToDecodeTime(l.sample, &info), kErrNone);
            const int64_t own = info.decodeTime + info.displayOffset;
            int64_t found = 0, duration = 0;
            EXPECT_EQ(q.DisplayTimeToSampleNum(&own, &info, &found, &duration), kErrNone);
            EXPECT_EQ(found, own);
            // The display range from this sample's time to one unit past it, and the display
            // times of this sample and the one decoded after it.
            const int64_t two = 2;
            const bool nextShownAdjacent = l.nextSample && l.nextShownTime == own + 1;
            uint32_t first = 0, last = 0;
            EXPECT_EQ(q.DisplayTimeRangeToSampleNumRange(&own, &two, &first, &last), kErrNone);
            EXPECT_EQ(first, l.sample);
            EXPECT_EQ(last, nextShownAdjacent ? l.nextSample : l.sample);
            if (l.sample < c.timedSamples) {
                STSampleTimeInfo after{};
                ASSERT_EQ(q.SampleNumToDecodeTime(l.sample + 1, &after), kErrNone);
                const int64_t afterShown = after.decodeTime + after.displayOffset;
                int64_t earliest = 0, latest = 0, end = 0;
                EXPECT_EQ(q.SampleNumRangeToDisplayTimeRange(l.sample, 2, &earliest, &latest, &end, nullptr,
                                                             nullptr),
                          kErrNone);
                EXPECT_EQ(earliest, std::min(own, afterShown));
                EXPECT_EQ(latest, std::max(own, afterShown));
            }
        }
        STDisposeSampleTable(table);
    }
}

// Every writer of the record keeps run durations at 1 or more (the reader reads 0 as 1, the
// adding calls refuse it), but a record may be filled by hand: a run whose duration is 0 or
// negative is walked sample by sample by the display lookups, never divided by.
TEST(STHostileTables, RunsWithoutPositiveDurationsAreNeverDividedBy) {
    for (int64_t bad : {int64_t{0}, int64_t{-3}}) {
        SCOPED_TRACE(bad);
        STTableContents contents;
        contents.stts = {{4, 10}, {5, 10}, {4, 10}};
        contents.ctts = {{2, 30}, {3, 0}, {4, 20}, {4, 0}};
        contents.constantSampleSize = 1;
        contents.sampleCount = 13;
        contents.chunkOffsets = {0};
        contents.stsc = {{1, 13, 1}};
        contents.descriptionDataRefs = {1};
        STTableHolder table(BuildSampleTable(contents));
        ASSERT_NE(table.get(), nullptr);
        STSampleTable* t = STRecord(table.get());
        for (int32_t i = 1; i <= t->sttsCount; ++i)
            if (STTable<STTimeToSampleRun>(t->stts)[i].firstSample > 4)
                STTable<STTimeToSampleRun>(t->stts)[i].sampleDuration = bad;
        STSampleTableQueries q(table.get());
        // The table no longer agrees with itself: any answer is allowed but a wrong kind.
        auto answered = [](VYStatus err) {
            return err == kErrNone || err == kErrInvalidTime || err == kErrSampleNumberOutOfRange;
        };
        for (int64_t at = t->displayStart - 2; at <= t->displayEnd + 2; ++at) {
            STSampleTimeInfo info{};
            int64_t shown = 0, shownFor = 0;
            EXPECT_TRUE(answered(q.DisplayTimeToSampleNum(&at, &info, &shown, &shownFor)));
            uint32_t first = 0, last = 0;
            const int64_t length = 7;
            EXPECT_TRUE(answered(q.DisplayTimeRangeToSampleNumRange(&at, &length, &first, &last)));
        }
        for (uint32_t s = 1; s <= 13; ++s) {
            int64_t at = 0, early = 0, late = 0, end = 0;
            uint32_t next = 0;
            EXPECT_TRUE(answered(q.SampleNumToNextDisplayTime(s, true, &at, &next)));
            EXPECT_TRUE(answered(q.SampleNumToNextDisplayTime(s, false, &at, &next)));
            EXPECT_TRUE(answered(
                q.SampleNumRangeToDisplayTimeRange(s, 14 - s, &early, &late, &end, nullptr, nullptr)));
        }
    }
}

// The walks pass over whole stretches of a run; on tables of long runs with display offsets the
// answers are those of a plain per-sample model.
TEST(STHostileTables, WalksThatPassOverRunsMatchTheModel) {
    std::mt19937 random(7);
    auto in = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        STTableContents contents;
        uint32_t samples = 0;
        for (int r = in(1, 4); r > 0; --r) {
            const uint32_t n = static_cast<uint32_t>(in(1, 30));
            contents.stts.push_back({n, in(1, 4)});
            samples += n;
        }
        for (uint32_t left = samples; left > 0;) {
            const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(in(1, 25)));
            contents.ctts.push_back({n, in(0, 3) == 0 ? in(0, 60) : 0});
            left -= n;
        }
        contents.ctts[0].second = in(1, 60);  // some offset, so that display order is walked
        contents.constantSampleSize = 1;
        contents.sampleCount = samples;
        contents.chunkOffsets = {0};
        contents.stsc = {{1, samples, 1}};
        contents.descriptionDataRefs = {1};
        STTableHolder table(BuildSampleTable(contents));
        ASSERT_NE(table.get(), nullptr);
        const std::vector<STModelSample> model = ExpandTiming(contents);
        STSampleTableQueries q(table.get());

        // Successor in display order: the earliest display time after the sample's, first in
        // decode order on ties.
        for (uint32_t s = 1; s <= samples; ++s) {
            const int64_t shown = model[s - 1].DisplayTime();
            uint32_t want = 0;
            for (uint32_t k = 1; k <= samples; ++k) {
                const int64_t d = model[k - 1].DisplayTime();
                if (d > shown && (want == 0 || d < model[want - 1].DisplayTime())) want = k;
            }
            int64_t at = 0;
            uint32_t next = 0;
            ASSERT_EQ(q.SampleNumToNextDisplayTime(s, true, &at, &next), kErrNone);
            EXPECT_EQ(next, want) << s;
            if (want) {
                EXPECT_EQ(at, model[want - 1].DisplayTime()) << s;
            }
        }
        // Display ranges: the first sample in decode order shown at or after the start's frame,
        // the last one shown before the end frame's end.
        const STSampleTable* t = STRecord(table.get());
        for (int i = 0; i < 20; ++i) {
            const int64_t start = in(static_cast<int>(t->displayStart), static_cast<int>(t->displayEnd) - 1);
            const int64_t length = in(1, static_cast<int>(t->displayEnd - start));
            SCOPED_TRACE(start);
            STSampleTimeInfo a{}, b{};
            int64_t da = 0, db = 0, dbFor = 0;
            const int64_t lastTime = start + length - 1;
            ASSERT_EQ(q.DisplayTimeToSampleNum(&start, &a, &da, nullptr), kErrNone);
            ASSERT_EQ(q.DisplayTimeToSampleNum(&lastTime, &b, &db, &dbFor), kErrNone);
            uint32_t first = 0, last = 0;
            ASSERT_EQ(q.DisplayTimeRangeToSampleNumRange(&start, &length, &first, &last), kErrNone);
            if (a.sampleNumber == b.sampleNumber) continue;
            uint32_t wantFirst = 0, wantLast = 0;
            for (uint32_t k = 1; k <= samples; ++k) {
                if (!wantFirst && model[k - 1].DisplayTime() >= da) wantFirst = k;
                if (model[k - 1].DisplayTime() < db + dbFor) wantLast = k;
            }
            EXPECT_EQ(first, wantFirst);
            EXPECT_EQ(last, wantLast);
        }
    }
}

}  // namespace

namespace {

// A sample-to-chunk entry may claim more samples a chunk than the media has left: the chunk
// queries answer with the samples the last chunk holds, so its readers neither ask past the
// media's end nor overflow a sample number (2^31 - 1 samples a chunk, the most an entry may hold).
TEST(STHostileTables, ALastChunkHoldsTheSamplesLeft) {
    for (const uint32_t claimed : {7u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(claimed);
        const Bytes stbl = Container(
            "stbl", {FullAtom("stsd", {1, 16, 0x74737431 /* 'tst1' */, 0, 1}), FullAtom("stts", {1, 10, 1}),
                     FullAtom("stsc", {2, 1, 3, 1, 2, claimed, 1}), FullAtom("stsz", {1, 10}),
                     FullAtom("stco", {2, 40, 400})});
        MemoryAtomSource source(stbl.data(), stbl.size());
        AtomReader reader(source);
        Handle table = nullptr;
        ASSERT_EQ(STNewSampleTable(&table), kErrNone);
        ASSERT_EQ(STGetSampleTableAtom(&reader, table), kErrNone);
        STSampleTableQueries q(table);
        STChunkInfo info{};
        ASSERT_EQ(q.SampleNumToChunkInfo(10, &info), kErrNone);
        EXPECT_EQ(info.chunkNumber, 2u);
        EXPECT_EQ(info.firstSampleInChunk, 4u);
        EXPECT_EQ(info.samplesPerChunk, 7u);
        info = {};
        ASSERT_EQ(q.ChunkNumToChunkInfo(2, &info), kErrNone);
        EXPECT_EQ(info.samplesPerChunk, 7u);
        ASSERT_EQ(q.ChunkNumToChunkInfo(1, &info), kErrNone);
        EXPECT_EQ(info.samplesPerChunk, 3u) << "a chunk before the last keeps its entry's count";
        uint32_t size = 0;
        uint32_t offset = 0;
        ASSERT_EQ(q.GetChunkOffsetSize(2, &size, &offset), kErrNone);
        EXPECT_EQ(size, 7u);
        EXPECT_EQ(offset, 400u);
        STDisposeSampleTable(table);
    }
}

}  // namespace
