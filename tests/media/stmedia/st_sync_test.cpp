// Sync, partial-sync and shadow-sync samples, sample flags, key-frame distances and the
// first key sample before a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/core/status.h"
#include "media/stmedia/st_sample_table.h"
#include "tests/support/st_table_builder.h"

namespace {

// Builds small sample tables in memory and checks what STSampleTableQueries answers against
// hand-written rows. The tests start from the same ten samples of 10 time units, so sample n
// covers 10(n - 1) up to 10n and the table ends at 100. They fill in the sync, partial-sync,
// shadow and dependency lists before building, since the queries are given the built table and not
// the contents. Rows name a sample, mostly a search direction too, and the neighbours or flags
// that must come back.
STTableContents TenSamples() {
    STTableContents contents = OneSamplePerChunk({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    contents.stts = {{10, 10}};
    return contents;
}

// isSync holds the raw value reported: 1 for a sample in the sync table, 4 for one in the
// partial-sync table, 0 for one not in the table asked about.
struct SyncCase {
    uint32_t sample;
    bool forward;
    uint32_t previous, next;
    uint16_t isSync;
};

TEST(STSync, NeighboursInTheSyncTable) {
    STTableContents contents = TenSamples();
    contents.stss = std::vector<uint32_t>{3, 6, 9};
    STTableHolder table(BuildSampleTable(contents));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());
    // The direction matters when the sample is itself a sync sample: 6 gives 6 and 9 forward, but
    // 3 and 6 backward. Where a side has no entry the nearest one is repeated, so sample 1 gives 3
    // and 3, and sample 10 gives 9 and 9.
    const SyncCase cases[] = {
        {1, true, 3, 3, 0},  {2, false, 3, 3, 0}, {3, true, 3, 6, 1},  {3, false, 3, 3, 1},
        {4, true, 3, 6, 0},  {6, false, 3, 6, 1}, {6, true, 6, 9, 1},  {9, true, 9, 9, 1},
        {9, false, 6, 9, 1}, {10, true, 9, 9, 0}, {7, false, 6, 9, 0}, {8, true, 6, 9, 0},
    };
    for (const SyncCase& c : cases) {
        uint32_t previous = 0, next = 0;
        // Starts at a value that no row expects, so an output left unwritten shows up as a
        // mismatch.
        uint16_t isSync = 9;
        ASSERT_EQ(q.SampleNumToSyncSamples(c.sample, c.forward, &previous, &next, &isSync), kErrNone);
        EXPECT_EQ(previous, c.previous) << c.sample << (c.forward ? " forward" : " backward");
        EXPECT_EQ(next, c.next) << c.sample;
        EXPECT_EQ(isSync, c.isSync) << c.sample;
    }
    uint32_t count = 0;
    ASSERT_EQ(q.NumSyncSamples(&count), kErrNone);
    EXPECT_EQ(count, 3u);
    // The first sample and the position one past the last count as borders too: the gaps are 2, 3,
    // 3 and 2, and the largest is reported.
    ASSERT_EQ(q.MaxSamplesBetweenKeyFrames(&count), kErrNone);
    EXPECT_EQ(count, 3u);  // 1, 3, 6, 9, 11
    uint32_t previous = 0, next = 0;
    uint16_t isSync = 0;
    EXPECT_EQ(q.SampleNumToSyncSamples(0, true, &previous, &next, &isSync), kErrSampleNumberOutOfRange);
    EXPECT_EQ(q.SampleNumToSyncSamples(11, true, &previous, &next, &isSync), kErrSampleNumberOutOfRange);
}

TEST(STSync, MissingAndEmptySyncTables) {
    STTableContents contents = TenSamples();
    STTableHolder noTable(BuildSampleTable(contents));  // no sync atom: every sample is a sync sample
    contents.stss = std::vector<uint32_t>{};
    STTableHolder emptyRead(BuildSampleTable(contents));  // an empty sync atom read from a file
    // Built from the same contents as emptyRead. The sync state set below is the one difference,
    // so the state and not the empty list decides how the queries answer.
    STTableHolder emptyAdded(BuildSampleTable(contents));
    STRecord(emptyAdded.get())->syncState = kSTSyncStateAllSync;  // samples added without a sync table

    // maxBetween is checked even where maxStatus is an error: for the empty table read from a
    // file, the call returns kErrNoSyncTable and still reports the full 10 samples.
    struct Case {
        const char* what;
        Handle table;
        VYStatus syncStatus;
        uint16_t isSync;
        uint32_t flags, count, maxBetween;
        VYStatus maxStatus;
    } cases[] = {
        {"no sync table", noTable.get(), kErrNone, 1, 0, 10, 0, kErrNone},
        {"empty, read from a file", emptyRead.get(), kErrNoSyncTable, 0, kSTSampleFlagNotSync, 0, 10,
         kErrNoSyncTable},
        {"empty, added without sync", emptyAdded.get(), kErrNone, 1, 0, 10, 0, kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        STSampleTableQueries q(c.table);
        // 7 is neither the 4 and 5 of a successful lookup nor the 0 of a failed one, so a failing
        // call must be seen to clear its outputs.
        uint32_t previous = 7, next = 7;
        uint16_t isSync = 7;
        EXPECT_EQ(q.SampleNumToSyncSamples(4, true, &previous, &next, &isSync), c.syncStatus);
        EXPECT_EQ(isSync, c.isSync);
        if (c.syncStatus == kErrNone) {
            EXPECT_EQ(previous, 4u);
            EXPECT_EQ(next, 5u);
        } else {
            EXPECT_EQ(previous, 0u);
            EXPECT_EQ(next, 0u);
        }
        uint32_t flags = 99;
        // The flags call succeeds even where the sync lookup fails; the sample is then marked as
        // not sync.
        ASSERT_EQ(q.GetSampleFlags(4, 0xFFFFFFFF, &flags), kErrNone);
        EXPECT_EQ(flags, c.flags);
        uint32_t count = 0;
        ASSERT_EQ(q.NumSyncSamples(&count), kErrNone);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(q.MaxSamplesBetweenKeyFrames(&count), c.maxStatus);
        EXPECT_EQ(count, c.maxBetween);
    }
    EXPECT_EQ(STRecord(emptyRead.get())->syncState, kSTSyncStateAuthoritative);
    // At the ends, without a sync table: the neighbours stop at the sample itself.
    STSampleTableQueries q(noTable.get());
    uint32_t previous = 0, next = 0;
    uint16_t isSync = 0;
    // Forward from 10 there is no sample 11, so 10 is repeated. Backward from 1 the previous
    // number is 0, which is no sample.
    ASSERT_EQ(q.SampleNumToSyncSamples(10, true, &previous, &next, &isSync), kErrNone);
    EXPECT_EQ(next, 10u);
    ASSERT_EQ(q.SampleNumToSyncSamples(1, false, &previous, &next, &isSync), kErrNone);
    EXPECT_EQ(previous, 0u);
}

TEST(STSync, PartialSyncShadowsAndFlags) {
    STTableContents contents = TenSamples();
    contents.stss = std::vector<uint32_t>{1, 6};
    contents.stps = {3, 8};
    // The first number is the shadowed sample and the second its sync sample: 4 goes with 2, and 7
    // with 6.
    contents.stsh = {{4, 2}, {7, 6}};
    // One dependency byte per sample, n times 0x10, so a byte taken from the wrong sample gives a
    // different value.
    contents.sdtp = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0};
    STTableHolder table(BuildSampleTable(contents));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());

    // The ends behave as in the sync table, but the partial list alone is consulted: sample 1 is a
    // full sync sample and still reports 0, with 3 as both neighbours.
    const SyncCase partial[] = {
        {3, true, 3, 8, 4},  {3, false, 3, 3, 4}, {5, true, 3, 8, 0},
        {8, false, 3, 8, 4}, {9, true, 8, 8, 0},  {1, true, 3, 3, 0},
    };
    for (const SyncCase& c : partial) {
        uint32_t previous = 0, next = 0;
        uint16_t isSync = 9;
        ASSERT_EQ(q.SampleNumToPartialSyncSamples(c.sample, c.forward, &previous, &next, &isSync), kErrNone);
        EXPECT_EQ(previous, c.previous) << c.sample;
        EXPECT_EQ(next, c.next) << c.sample;
        EXPECT_EQ(isSync, c.isSync) << c.sample;
    }
    uint32_t count = 0;
    ASSERT_EQ(q.NumPartialSyncSamples(&count), kErrNone);
    EXPECT_EQ(count, 2u);

    // For a sample that is not shadowed, sync comes from the nearest entry before it: 5 takes 2
    // from the entry of 4, and 9 takes 6 from the entry of 7. previous and next are shadowed
    // samples, not sync samples.
    struct ShadowCase {
        uint32_t sample;
        bool forward;
        uint16_t shadowed;
        uint32_t sync, previous, next;
    } shadows[] = {
        {4, true, 1, 2, 4, 7}, {4, false, 1, 2, 4, 4}, {7, false, 1, 6, 4, 7},
        {7, true, 1, 6, 7, 7}, {5, true, 0, 2, 4, 7},  {9, true, 0, 6, 7, 7},
    };
    for (const ShadowCase& c : shadows) {
        uint16_t shadowed = 9;
        uint32_t sync = 0, previous = 0, next = 0;
        ASSERT_EQ(q.SampleNumToShadowSyncs(c.sample, c.forward, &shadowed, &sync, &previous, &next), kErrNone);
        EXPECT_EQ(shadowed, c.shadowed) << c.sample;
        EXPECT_EQ(sync, c.sync) << c.sample;
        EXPECT_EQ(previous, c.previous) << c.sample;
        EXPECT_EQ(next, c.next) << c.sample;
    }

    // requested masks the answer, and the dependency byte sits in the top eight bits. Sample 10
    // has 0xA0, and 0xA0 & 0x7F leaves 0x20, hence 0x20000000. Sample 3 asked for one flag gets
    // that flag without its byte.
    struct FlagCase {
        uint32_t sample, requested, want;
    } flags[] = {
        {1, 0xFFFFFFFF, 0x10000000},
        {3, 0xFFFFFFFF, kSTSampleFlagNotSync | kSTSampleFlagPartialSync | 0x30000000},
        {3, kSTSampleFlagNotSync, kSTSampleFlagNotSync},
        {3, kSTSampleFlagPartialSync, kSTSampleFlagPartialSync},
        {6, 0x80000000, 0},  // bit 31 alone does not read the dependency byte
        {10, 0x7F000000, 0x20000000},
    };
    for (const FlagCase& c : flags) {
        uint32_t got = 99;
        ASSERT_EQ(q.GetSampleFlags(c.sample, c.requested, &got), kErrNone);
        EXPECT_EQ(got, c.want) << c.sample << " " << std::hex << c.requested;
    }
    uint32_t got = 0;
    EXPECT_EQ(q.GetSampleFlags(11, 1, &got), kErrSampleNumberOutOfRange);

    // Without shadow or partial-sync tables.
    STTableHolder plain(BuildSampleTable(TenSamples()));
    STSampleTableQueries qp(plain.get());
    uint16_t shadowed = 0;
    uint32_t sync = 5, previous = 5, next = 5;
    ASSERT_EQ(qp.SampleNumToShadowSyncs(3, true, &shadowed, &sync, &previous, &next), kErrNone);
    // A missing shadow table is no error but is marked by 0xFFFF, apart from the 0 and 1 used when
    // there is one. The partial-sync lookup below fails instead.
    EXPECT_EQ(shadowed, 0xFFFF);
    EXPECT_EQ(sync + previous + next, 0u);
    uint16_t isSync = 3;
    EXPECT_EQ(qp.SampleNumToPartialSyncSamples(3, true, &previous, &next, &isSync), kErrNoSyncTable);
    EXPECT_EQ(isSync, 0);
}

TEST(STSync, FirstKeySampleAndCopyBoundaries) {
    STTableContents contents = TenSamples();  // sample n decodes at 10 (n - 1)
    contents.stss = std::vector<uint32_t>{1, 6};
    STTableHolder table(BuildSampleTable(contents));
    STSampleTableQueries q(table.get());
    // Key samples 1 and 6 decode at 0 and 50, so 49 still belongs to the first. Without
    // partial-sync samples the copy boundary equals the key time, and one expected value serves
    // both calls.
    struct Case {
        int64_t time, key;
    } cases[] = {{0, 0}, {9, 0}, {49, 0}, {50, 50}, {55, 50}, {99, 50}};
    for (const Case& c : cases) {
        int64_t key = -5, boundary = -5;
        ASSERT_EQ(q.FindFirstKeySampleDecodeTime(&c.time, &key), kErrNone);
        EXPECT_EQ(key, c.key) << c.time;
        ASSERT_EQ(q.FindPreviousCopyBoundarySampleDecodeTime(&c.time, &boundary), kErrNone);
        EXPECT_EQ(boundary, c.key) << c.time;
    }
    int64_t key = 0;
    // Sample 10 ends at 100, so this is the first time past the table. The output is set to -1 and
    // does not keep its old value.
    const int64_t outside = 100;
    EXPECT_EQ(q.FindFirstKeySampleDecodeTime(&outside, &key), kErrInvalidTime);
    EXPECT_EQ(key, -1);

    // With partial-sync samples, a copy may start at the partial-sync sample before the one
    // at or before the time, when that lies after the key sample.
    contents.stps = {3, 5, 8, 9};
    STTableHolder withPartial(BuildSampleTable(contents));
    STSampleTableQueries qp(withPartial.get());
    struct PartialCase {
        int64_t time, boundary;
    };
    const PartialCase partial[] = {
        {0, 0},    // time 0
        {45, 20},  // sample 5: partial sync 5, the one before it is 3
        {35, 0},   // sample 4: partial sync 3, the one before it (none above the key) stays at the key
        {95, 70},  // sample 10: partial sync 9, the one before it 8
        {80, 70},  // sample 9: partial sync 9, the one before it 8, after the key sample 6
    };
    for (const PartialCase& c : partial) {
        int64_t boundary = -5;
        ASSERT_EQ(qp.FindPreviousCopyBoundarySampleDecodeTime(&c.time, &boundary), kErrNone);
        EXPECT_EQ(boundary, c.boundary) << c.time;
    }

    // An empty sync table read from a file: no key sample, so copies start at 0.
    contents.stps.clear();
    contents.stss = std::vector<uint32_t>{};
    STTableHolder noKeys(BuildSampleTable(contents));
    STSampleTableQueries qn(noKeys.get());
    int64_t boundary = -5;
    const int64_t t = 55;
    ASSERT_EQ(qn.FindPreviousCopyBoundarySampleDecodeTime(&t, &boundary), kErrNone);
    EXPECT_EQ(boundary, 0);
}

}  // namespace
