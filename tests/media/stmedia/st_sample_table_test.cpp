// The sample-table record: the entry lookup, table storage, lifecycle, sample IDs,
// boundaries, metadata, the contained-range and copy-range queries, and the quanta helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_lookup.h"
#include "media/stmedia/st_sample_table.h"
#include "tests/support/st_table_builder.h"

namespace {

// The search from any cursor gives what a plain upper bound gives, on keys with long runs
// of duplicates, gaps and even spacing, and stays inside the table on keys out of order.
TEST(STLookup, MatchesUpperBoundFromEveryCursor) {
    std::mt19937 rng(3);
    for (int shape = 0; shape < 4; ++shape) {
        std::vector<int64_t> keys(1, 0);  // element 0 unused
        int64_t k = 0;
        const int n = shape == 3 ? 2 : 300;
        for (int i = 0; i < n; ++i) {
            keys.push_back(k);
            switch (shape) {
                case 0:
                    k += 7;
                    break;  // even
                case 1:
                    k += rng() % 3 == 0 ? 0 : 1;
                    break;  // duplicates
                case 2:
                    k += (rng() % 50 == 0) ? 100000 : rng() % 4;
                    break;  // gaps
                default:
                    k += 5;
            }
        }
        const int32_t count = static_cast<int32_t>(keys.size() - 1);
        auto keyOf = [&](int32_t i) { return keys[static_cast<size_t>(i)]; };
        // Sample and chunk numbers are unsigned keys: the distances the lookup compares
        // near the cursor must not wrap.
        auto keyOf32 = [&](int32_t i) { return static_cast<uint32_t>(keys[static_cast<size_t>(i)]); };
        for (int64_t probe = keys[1] - 2; probe <= keys.back() + 2; probe += (shape == 2 ? 997 : 1)) {
            const auto ub = std::upper_bound(keys.begin() + 1, keys.end(), probe);
            const int32_t want = std::max<int32_t>(static_cast<int32_t>(ub - keys.begin()) - 1, 1);
            for (int32_t cursor = 0; cursor <= count + 1; cursor += (count > 50 ? 13 : 1)) {
                int32_t c = cursor;
                ASSERT_EQ(STFindEntry(count, &c, probe, false, false, keyOf), want)
                    << "shape " << shape << " key " << probe << " cursor " << cursor;
                ASSERT_EQ(c, want);
                if (probe < 0) continue;
                c = cursor;
                ASSERT_EQ(STFindEntry(count, &c, static_cast<uint32_t>(probe), false, false, keyOf32), want)
                    << "shape " << shape << " unsigned key " << probe << " cursor " << cursor;
            }
            // From the entries just before the answer, as sequential play leaves the cursor.
            for (int32_t back = 0; back <= 3; ++back) {
                int32_t c = std::max(want - back, 1);
                ASSERT_EQ(STFindEntry(count, &c, probe, false, false, keyOf), want)
                    << "shape " << shape << " key " << probe << " cursor " << want - back;
            }
        }
    }
    // Keys out of order (a damaged table): any answer, but always an entry of the table.
    std::vector<int64_t> shuffled(500);
    for (auto& v : shuffled)
        v = static_cast<int64_t>(rng() % 1000);
    auto keyOf = [&](int32_t i) { return shuffled[static_cast<size_t>(i)]; };
    for (int64_t probe = -5; probe < 1005; probe += 3) {
        int32_t c = static_cast<int32_t>(probe % 499);
        const int32_t e = STFindEntry(499, &c, probe, false, false, keyOf);
        ASSERT_GE(e, 1);
        ASSERT_LE(e, 499);
    }
}

TEST(STRecordStorage, GrowKeepsSpareRoomAndTrimCutsIt) {
    Handle h = nullptr;
    ASSERT_EQ(STGrowTable(&h, 10, 8), kErrNone);
    EXPECT_EQ(GetHandleSize(h), 11 * 8 + kSTTableSpareBytes);
    (*h)[8] = 5;
    ASSERT_EQ(STGrowTable(&h, 40, 8), kErrNone);  // still fits: no resize
    EXPECT_EQ(GetHandleSize(h), 11 * 8 + kSTTableSpareBytes);
    ASSERT_EQ(STGrowTable(&h, 100, 8), kErrNone);
    EXPECT_EQ(GetHandleSize(h), 101 * 8 + kSTTableSpareBytes);
    EXPECT_EQ((*h)[8], 5);
    EXPECT_EQ((*h)[100 * 8], 0);  // new room is cleared
    STTrimTable(h, 100, 8);       // exactly the spare room: kept
    EXPECT_EQ(GetHandleSize(h), 101 * 8 + kSTTableSpareBytes);
    STTrimTable(h, 10, 8);
    EXPECT_EQ(GetHandleSize(h), 11 * 8);
    EXPECT_EQ(STGrowTable(&h, SIZE_MAX / 4, 8), kErrMemFull);
    DisposeHandle(h);
}

TEST(STRecordStorage, DisposeFreesEverythingTheTableOwns) {
    const size_t before = LiveHandleCount();
    STTableContents contents = BFramePattern(30, 10, 1, 1);
    contents.stps = {3};
    contents.stsh = {{2, 1}};
    contents.sdtp.assign(30, 0);
    contents.descriptionDataRefs = {1, 2, 3};
    Handle table = BuildSampleTable(contents);
    ASSERT_NE(table, nullptr);
    {
        STSampleTableQueries q(table);
        ASSERT_EQ(q.SetSampleID(20, 77), kErrNone);
        int64_t least = 0, end = 0;
        ASSERT_EQ(q.GetCachedMinMaxOffsets(2, &least, &end), kErrNone);
        VYMetaDataRef meta = nullptr;
        ASSERT_EQ(q.CopyMetaData(&meta), kErrNone);
        ASSERT_NE(meta, nullptr);
        VYMetaDataRelease(meta);
        // One sample-to-metadata record with a key block and runs.
        Handle records = NewHandleClear(2 * sizeof(STSampleMetaDataRecord));
        STSampleMetaDataRecord* r = STTable<STSampleMetaDataRecord>(records);
        r[1].keySize = 4;
        r[1].key = std::malloc(4);
        r[1].runCount = 1;
        r[1].runs = NewHandleClear(2 * sizeof(STSampleMetaDataRun));
        STRecord(table)->smdi = records;
        STRecord(table)->smdiCount = 1;
    }
    EXPECT_GT(LiveHandleCount(), before);
    EXPECT_EQ(STDisposeSampleTable(table), kErrNone);
    EXPECT_EQ(LiveHandleCount(), before);
    EXPECT_EQ(STDisposeSampleTable(nullptr), kErrInvalidSampleTable);

    Handle fresh = nullptr;
    ASSERT_EQ(STNewSampleTable(&fresh), kErrNone);
    const STSampleTable* t = STRecord(fresh);
    EXPECT_EQ(t->sampleCount, 0);
    EXPECT_EQ(t->syncState, kSTSyncStateUndecided);
    EXPECT_EQ(t->stts, nullptr);
    EXPECT_EQ(GetHandleSize(fresh), static_cast<Size>(sizeof(STSampleTable)));
    EXPECT_EQ(STDisposeSampleTable(fresh), kErrNone);
}

TEST(STSampleIDs, SetGetAndFind) {
    STTableHolder table(BuildSampleTable(OneSamplePerChunk(std::vector<uint32_t>(10, 1))));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());
    struct Step {
        const char* what;
        uint32_t sample, id;
        VYStatus status;
    } steps[] = {
        {"first ID", 3, 30, kErrNone},
        {"grows the array", 9, 90, kErrNone},
        {"an ID another sample has", 5, 30, kErrParam},
        {"ID 0", 4, 0, kErrParam},
        {"sample 0", 0, 1, kErrSampleNumberOutOfRange},
        {"past the end", 11, 1, kErrSampleNumberOutOfRange},
        {"replacing a sample's own ID", 3, 31, kErrNone},
    };
    for (const Step& s : steps)
        EXPECT_EQ(q.SetSampleID(s.sample, s.id), s.status) << s.what;
    EXPECT_EQ(GetHandleSize(STRecord(table.get())->stid), static_cast<Size>(10 * sizeof(uint32_t)));

    struct Expect {
        uint32_t sample, id;
    } ids[] = {{1, 0}, {3, 31}, {5, 0}, {9, 90}, {10, 0}};  // 10 lies beyond the array
    for (const Expect& e : ids) {
        uint32_t id = 99;
        ASSERT_EQ(q.GetSampleID(e.sample, &id), kErrNone);
        EXPECT_EQ(id, e.id) << e.sample;
        if (!e.id) continue;
        uint32_t sample = 0;
        ASSERT_EQ(q.SampleIDToSampleNumber(e.id, &sample), kErrNone);
        EXPECT_EQ(sample, e.sample);
    }
    uint32_t out = 5;
    EXPECT_EQ(q.GetSampleID(11, &out), kErrSampleNumberOutOfRange);
    EXPECT_EQ(out, 0u);
    out = 5;
    EXPECT_EQ(q.SampleIDToSampleNumber(0, &out), kErrParam);
    EXPECT_EQ(out, 0u);
    ASSERT_EQ(q.SampleIDToSampleNumber(12345, &out), kErrNone);
    EXPECT_EQ(out, 0u);
}

TEST(STRecordQueries, BoundariesAndMetadata) {
    STTableContents contents = OneSamplePerChunk({1, 1, 1});
    contents.stts = {{3, 10}};
    STTableHolder plain(BuildSampleTable(contents));
    STRecord(plain.get())->displayEnd = 999;  // not consulted without display offsets
    STSampleTableQueries q(plain.get());
    uint8_t has = 9;
    int64_t start = 1, end = 0, duration = 0;
    ASSERT_EQ(q.GetTimeBoundaries(&has, &start, &end, &duration), kErrNone);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 30);
    EXPECT_EQ(duration, 30);

    contents.ctts = {{1, -5}, {2, 10}};
    STTableHolder shifted(BuildSampleTable(contents));
    STSampleTableQueries qs(shifted.get());
    ASSERT_EQ(qs.GetTimeBoundaries(&has, &start, &end, &duration), kErrNone);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(start, -5);
    EXPECT_EQ(end, 40);
    int64_t shift = 0, least = 0, greatest = 0;
    ASSERT_EQ(qs.GetTimeBoundariesExtendedInfo(&shift, &least, &greatest), kErrNone);
    EXPECT_EQ(shift, 5);
    EXPECT_EQ(least, -5);
    EXPECT_EQ(greatest, 10);
    // A display time before 0 (a negative offset) still finds its sample.
    STSampleTimeInfo info{};
    const int64_t early = -5;
    ASSERT_EQ(qs.DisplayTimeToSampleNum(&early, &info, nullptr, nullptr), kErrNone);
    EXPECT_EQ(info.sampleNumber, 1u);

    EXPECT_EQ(q.CopyMetaData(nullptr), kErrNone);
    VYMetaDataRef a = nullptr, b = nullptr;
    ASSERT_EQ(q.CopyMetaData(&a), kErrNone);
    ASSERT_EQ(q.CopyMetaData(&b), kErrNone);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, b);  // one object, owned by the table, retained for each caller
    VYMetaDataRelease(a);
    VYMetaDataRelease(b);
}

TEST(STRecordQueries, EveryQueryWithoutATable) {
    STSampleTableQueries q(nullptr);
    uint32_t u = 0;
    int64_t x = 0, y = 0;
    uint16_t s = 0;
    uint8_t b = 0;
    Handle h = nullptr;
    STSampleTimeInfo info{};
    STSampleTimeInfo32 info32{};
    STChunkInfo chunk{};
    VYMetaDataRef meta = nullptr;
    const std::vector<std::function<VYStatus()>> calls = {
        [&] { return q.GetNumChunks(&u); },
        [&] { return q.GetSampleCount(&u); },
        [&] { return q.GetSampleDescriptionCnt(&u); },
        [&] { return q.GetSampleDescription(1, &h); },
        [&] { return q.SetSampleDescription(1, nullptr); },
        [&] { return q.SampleNumToDisplayTime(1, &info, &x, &y); },
        [&] { return q.SampleNumToNextDisplayTime(1, true, &x, &u); },
        [&] { return q.MediaTimeToSampleNum(0, &info32); },
        [&] { return q.SampleNumToMediaTime(1, &info32); },
        [&] { return q.SampleNumRangeToDisplayTimeRange(1, 1, &x, &y, &x, &u, &u); },
        [&] { return q.GetTimeBoundaries(&b, &x, &y, &x); },
        [&] { return q.GetTimeBoundariesExtendedInfo(&x, &y, &x); },
        [&] { return q.SampleNumToChunkInfo(1, &chunk); },
        [&] { return q.ChunkNumToChunkInfo(1, &chunk); },
        [&] { return q.GetChunkOffset64Size(1, &u, &x); },
        [&] { return q.GetChunkOffsetSize(1, &u, &u); },
        [&] { return q.GetSizeOfSamples64(1, 1, &x); },
        [&] { return q.GetSizeOfSamples(1, 1, &u); },
        [&] { return q.AdjustSizeOfSamples(1, 1, 1, &u); },
        [&] { return q.GetSampleQuanta(0, &u); },
        [&] { return q.SampleNumToNextDescription(1, 0, true, &u); },
        [&] { return q.GetMinMaxOffsets(1, &x, &y); },
        [&] { return q.GetCachedMinMaxOffsets(1, &x, &y); },
        [&] { return q.SampleNumToSyncSamples(1, true, &u, &u, &s); },
        [&] { return q.SampleNumToPartialSyncSamples(1, true, &u, &u, &s); },
        [&] { return q.SampleNumToShadowSyncs(1, true, &s, &u, &u, &u); },
        [&] { return q.NumSyncSamples(&u); },
        [&] { return q.NumPartialSyncSamples(&u); },
        [&] { return q.MaxSamplesBetweenKeyFrames(&u); },
        [&] { return q.GetSampleFlags(1, 1, &u); },
        [&] { return q.FindFirstKeySampleDecodeTime(&x, &y); },
        [&] { return q.FindPreviousCopyBoundarySampleDecodeTime(&x, &y); },
        [&] { return q.FindPreviousCopyBoundarySampleDisplayTime(&x, &y); },
        [&] { return q.DisplayTimeRangeToCopyBoundaryDecodeTimeRange(&x, nullptr, 10, &x, &y); },
        [&] {
            return q.DisplayTimeRangeToContainedDisplayTimeRange(&x, nullptr, nullptr, 2, nullptr, &x, &y,
                                                                 &u);
        },
        [&] { return q.SetSampleID(1, 1); },
        [&] { return q.GetSampleID(1, &u); },
        [&] { return q.SampleIDToSampleNumber(1, &u); },
        [&] { return q.CopyMetaData(&meta); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i](), kErrInvalidSampleTable) << "call " << i;
}

// Four chunks of two samples of duration 10 (chunk c shows [20 (c - 1), 20 c)), 200 bytes
// each from offset 1000.
STTableContents FourChunks() {
    STTableContents contents;
    contents.stts = {{8, 10}};
    contents.sizes.assign(8, 100);
    contents.chunkOffsets = {1000, 1200, 1400, 1600};
    contents.stsc = {{1, 2, 1}};
    contents.descriptionDataRefs = {1};
    return contents;
}

TEST(STContainedRange, RunOfAvailableChunksAroundTheAnchor) {
    STTableHolder table(BuildSampleTable(FourChunks()));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());
    Handle indexes = NewHandleClear(2);  // data reference 1 -> record 0
    STDataAvailabilityRange range{};
    STDataAvailabilityRecord record{1, &range, 0};
    STDataAvailabilityMap map{1, indexes, 1, &record};

    struct Case {
        const char* what;
        int64_t start, duration;
        uint32_t anchorFlags;
        int64_t anchor;
        STDataAvailabilityRange available;
        uint8_t all;
        int64_t wantStart, wantDuration;
        uint32_t wantFlags;
    } cases[] = {
        {"first two chunks there, anchored at the start", 0, 80, kSTAnchorStart, 0, {1000, 400}, 0, 0, 40, 1},
        {"last two chunks there, anchored at the end", 0, 80, kSTAnchorEnd, 0, {1400, 400}, 0, 40, 40, 0},
        {"the anchor's chunk missing", 0, 80, kSTAnchorGivenTime, 50, {1000, 400}, 0, 0, 80, 1},
        {"nothing there", 0, 80, kSTAnchorStart, 0, {5000, 10}, 0, 0, 80, 0},
        {"one byte short of chunk 2", 0, 80, kSTAnchorStart, 0, {1000, 399}, 0, 0, 20, 1},
        {"the whole reference there", -10, 80, kSTAnchorStart, 0, {0, 0}, 1, 0, 80, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        range = c.available;
        record.allAvailable = c.all;
        int64_t start = -1, duration = -1;
        uint32_t flags = 99;
        ASSERT_EQ(q.DisplayTimeRangeToContainedDisplayTimeRange(&c.start, &c.duration, &map, c.anchorFlags,
                                                                &c.anchor, &start, &duration, &flags),
                  kErrNone);
        EXPECT_EQ(start, c.wantStart);
        EXPECT_EQ(duration, c.wantDuration);
        EXPECT_EQ(flags, c.wantFlags);
    }

    const int64_t start = 10;
    int64_t outStart = 0, outDuration = 0;
    uint32_t flags = 0;
    EXPECT_EQ(q.DisplayTimeRangeToContainedDisplayTimeRange(nullptr, nullptr, &map, kSTAnchorStart, nullptr,
                                                            &outStart, &outDuration, &flags),
              kErrParam);
    EXPECT_EQ(q.DisplayTimeRangeToContainedDisplayTimeRange(&start, nullptr, &map, 0, nullptr, &outStart,
                                                            &outDuration, &flags),
              kErrParam);
    EXPECT_EQ(q.DisplayTimeRangeToContainedDisplayTimeRange(&start, nullptr, &map, kSTAnchorGivenTime,
                                                            nullptr, &outStart, &outDuration, &flags),
              kErrParam);
    // Without a map everything counts as there, and the duration defaults to 1.
    ASSERT_EQ(q.DisplayTimeRangeToContainedDisplayTimeRange(&start, nullptr, nullptr, kSTAnchorStart, nullptr,
                                                            &outStart, &outDuration, &flags),
              kErrNone);
    EXPECT_EQ(outStart, 10);
    EXPECT_EQ(outDuration, 1);
    EXPECT_EQ(flags, 1u);
    DisposeHandle(indexes);
}

TEST(STCopyRange, DecodeRangeNeededForADisplayRange) {
    STTableContents contents = OneSamplePerChunk(std::vector<uint32_t>(10, 1));
    contents.stts = {{10, 10}};
    contents.stss = std::vector<uint32_t>{1, 6};
    STTableHolder table(BuildSampleTable(contents));
    STSampleTableQueries q(table.get());
    struct Case {
        int64_t start;
        std::optional<int64_t> duration;
        int64_t wantStart, wantDuration;
    } cases[] = {
        {65, 20, 50, 40},            // samples 7-9, from key sample 6
        {65, std::nullopt, 50, 20},  // one unit: sample 7
        {95, 20, 50, 50},            // cut at the display end: sample 10
        {-30, 15, 0, 20},            // negative start read as 0: samples 1-2
    };
    for (const Case& c : cases) {
        int64_t start = -1, duration = -1;
        ASSERT_EQ(q.DisplayTimeRangeToCopyBoundaryDecodeTimeRange(
                      &c.start, c.duration ? &*c.duration : nullptr, 100, &start, &duration),
                  kErrNone)
            << c.start;
        EXPECT_EQ(start, c.wantStart) << c.start;
        EXPECT_EQ(duration, c.wantDuration) << c.start;
    }
    int64_t boundary = 0;
    const int64_t shown = 75;
    ASSERT_EQ(q.FindPreviousCopyBoundarySampleDisplayTime(&shown, &boundary), kErrNone);
    EXPECT_EQ(boundary, 50);
}

TEST(STQuanta, SampleCountsToSizes) {
    struct Case {
        uint32_t samples;
        STSampleQuantaAdjustment a;
        uint32_t want32;
        int64_t want64;
    } cases[] = {
        {10, {0, 0, 0}, 10, 10},
        {10, {0, 0, 2}, 40, 40},
        {10, {0, 0, 32}, 0, int64_t{10} << 32},
        {1000, {160, 34, -1}, 6 * 34, 1000 * 34 / 160},  // 32-bit divides first
        {1000, {0, 34, -1}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rSTMediaAdjustSampleSizes(c.samples, c.a), c.want32) << c.samples << " " << c.a.quantaShift;
        EXPECT_EQ(rSTMediaAdjustSampleSizes64(c.samples, c.a), c.want64)
            << c.samples << " " << c.a.quantaShift;
    }
}

}  // namespace
