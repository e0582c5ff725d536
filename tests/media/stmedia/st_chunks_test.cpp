// Samples to chunks, chunk offsets and sizes, description changes and per-reference byte ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/core/status.h"
#include "media/stmedia/st_sample_table.h"
#include "tests/support/st_table_builder.h"

namespace {

// 10 samples in 4 chunks: chunks 1-2 hold 3 samples each (description 1), chunks 3-4 hold
// 2 each (description 2). Sizes 1..10, chunks laid out back to back from 1000.
STTableContents TwoDescriptions() {
    // The contents come back by value, so a test can change fields before building a table, as
    // SizesOfSampleRuns does with the sizes.
    STTableContents contents;
    contents.stts = {{10, 1}};
    contents.sizes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Each offset is the one before plus the bytes of that chunk: 1000 + (1+2+3) = 1006, + (4+5+6)
    // = 1021, + (7+8) = 1036. The last chunk ends at 1036 + 9 + 10 = 1055.
    // ByteRangesPerDataReference relies on these sums, so sizes and offsets have to change
    // together.
    contents.chunkOffsets = {1000, 1006, 1021, 1036};
    // An entry gives first chunk, samples per chunk and description, and holds until the next
    // entry's first chunk. The samples they cover, 2 x 3 + 2 x 2 = 10, must match the number of
    // sizes.
    contents.stsc = {{1, 3, 1}, {3, 2, 2}};
    contents.descriptionDataRefs = {1, 2};
    return contents;
}

TEST(STChunks, SampleAndChunkNumbers) {
    STTableHolder table(BuildSampleTable(TwoDescriptions()));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());
    // The cases take the first and last sample of each chunk, where an error of one would show:
    // sample 6 still belongs to chunk 2, which starts at sample 4, while sample 7 opens chunk 3.
    struct Case {
        uint32_t sample;
        STChunkInfo want;
    } cases[] = {
        {1, {1, 1, 3, 1}}, {3, {1, 1, 3, 1}}, {4, {2, 4, 3, 1}}, {6, {2, 4, 3, 1}},
        {7, {3, 7, 2, 2}}, {8, {3, 7, 2, 2}}, {9, {4, 9, 2, 2}}, {10, {4, 9, 2, 2}},
    };
    // Forward, backward and jumping, so the cursor is met from every side.
    for (const std::vector<int>& order :
         {std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}, std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0},
          std::vector<int>{0, 7, 1, 6, 2, 5, 3, 4}}) {
        // The three passes share one query object, so a lookup starts from whatever state the one
        // before left. In the third order sample 1 is followed by 10, then 3, then 9.
        for (int i : order) {
            const Case& c = cases[i];
            STChunkInfo info{};
            ASSERT_EQ(q.SampleNumToChunkInfo(c.sample, &info), kErrNone) << c.sample;
            EXPECT_EQ(info.chunkNumber, c.want.chunkNumber) << c.sample;
            EXPECT_EQ(info.firstSampleInChunk, c.want.firstSampleInChunk) << c.sample;
            EXPECT_EQ(info.samplesPerChunk, c.want.samplesPerChunk);
            EXPECT_EQ(info.sampleDescriptionIndex, c.want.sampleDescriptionIndex);
            // This lookup by chunk number falls between two lookups by sample on the same object,
            // and both ways have to agree on the chunk's first sample.
            STChunkInfo byChunk{};
            ASSERT_EQ(q.ChunkNumToChunkInfo(c.want.chunkNumber, &byChunk), kErrNone);
            EXPECT_EQ(byChunk.firstSampleInChunk, c.want.firstSampleInChunk);
        }
    }
    // Samples and chunks count from 1, so 0 and one past the end (sample 11 of 10, chunk 5 of 4)
    // fail, each with the error of its own kind. Since a failed chunk lookup can still change
    // info, a caller has to go by the status.
    STChunkInfo info{};
    EXPECT_EQ(q.SampleNumToChunkInfo(0, &info), kErrSampleNumberOutOfRange);
    EXPECT_EQ(q.SampleNumToChunkInfo(11, &info), kErrSampleNumberOutOfRange);
    EXPECT_EQ(q.ChunkNumToChunkInfo(0, &info), kErrChunkNumberOutOfRange);
    EXPECT_EQ(info.chunkNumber, 0u);
    EXPECT_EQ(q.ChunkNumToChunkInfo(5, &info), kErrChunkNumberOutOfRange);
    EXPECT_EQ(info.chunkNumber, 5u);  // written before the check
}

TEST(STChunks, LastEntryCoveringChunksBeyondTheLastSample) {
    // The last entry's chunks could hold 20 samples; only 7 exist.
    STTableContents contents;
    contents.stts = {{7, 1}};
    contents.sizes = {5, 5, 5, 5, 5, 5, 5};
    contents.chunkOffsets = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100};
    // The first entry gives chunks 1 and 2 one sample each; the second gives chunks 3 to 12 room
    // for two each. Samples 3-4 fill chunk 3 and 5-6 fill chunk 4, so sample 7 opens chunk 5 and
    // is alone there.
    contents.stsc = {{1, 1, 1}, {3, 2, 1}};
    contents.descriptionDataRefs = {1};
    STTableHolder table(BuildSampleTable(contents));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());
    STChunkInfo info{};
    ASSERT_EQ(q.SampleNumToChunkInfo(7, &info), kErrNone);
    EXPECT_EQ(info.chunkNumber, 5u);
    EXPECT_EQ(info.firstSampleInChunk, 7u);
    uint32_t size = 0;
    int64_t offset = 0;
    ASSERT_EQ(q.GetChunkOffset64Size(5, &size, &offset), kErrNone);
    EXPECT_EQ(offset, 400);
    EXPECT_EQ(size, 5u);  // cut to the samples that exist
    // Chunk 6 has an offset in the table, but its first sample would be number 9 of 7. The failure
    // is therefore the sample error, not the chunk error.
    EXPECT_EQ(q.GetChunkOffset64Size(6, &size, &offset), kErrSampleNumberOutOfRange);
}

// An entry followed by one with the same first chunk covers no chunk: samples and chunks map
// to the later entry, also at the first sample and chunk.
TEST(STChunks, EntriesThatCoverNoChunk) {
    STTableContents contents = OneSamplePerChunk({1, 1, 1, 1, 1, 1});
    contents.chunkOffsets = {0, 10, 20};
    // Entries 1 and 3 are the ones without chunks. That leaves {1, 2, 2} for chunk 1 and {2, 1, 2}
    // for chunks 2 and 3, which together map 2 + 1 + 1 = 4 samples, so the cases stop at sample 4.
    contents.stsc = {{1, 3, 1}, {1, 2, 2}, {2, 2, 1}, {2, 1, 2}};
    contents.descriptionDataRefs = {1, 1};
    STTableHolder table(BuildSampleTable(contents));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());
    struct Case {
        uint32_t sample;
        STChunkInfo want;
    } cases[] = {{1, {1, 1, 2, 2}}, {2, {1, 1, 2, 2}}, {3, {2, 3, 1, 2}}, {4, {3, 4, 1, 2}}};
    for (const Case& c : cases) {
        STChunkInfo info{};
        ASSERT_EQ(q.SampleNumToChunkInfo(c.sample, &info), kErrNone) << c.sample;
        EXPECT_EQ(info.chunkNumber, c.want.chunkNumber) << c.sample;
        EXPECT_EQ(info.firstSampleInChunk, c.want.firstSampleInChunk) << c.sample;
        EXPECT_EQ(info.samplesPerChunk, c.want.samplesPerChunk) << c.sample;
        EXPECT_EQ(info.sampleDescriptionIndex, c.want.sampleDescriptionIndex) << c.sample;
        STChunkInfo byChunk{};
        ASSERT_EQ(q.ChunkNumToChunkInfo(c.want.chunkNumber, &byChunk), kErrNone);
        // Samples per chunk is what tells the competing entries apart: chunk 1 must give 2 from
        // the second entry, not 3 from the first.
        EXPECT_EQ(byChunk.samplesPerChunk, c.want.samplesPerChunk) << c.sample;
    }
}

TEST(STChunks, SizesOfSampleRuns) {
    STTableHolder table(BuildSampleTable(TwoDescriptions()));
    STSampleTableQueries q(table.get());
    STTableContents zeros = TwoDescriptions();
    zeros.sizes.assign(10, 0);
    STTableHolder zeroTable(BuildSampleTable(zeros));
    STSampleTableQueries qz(zeroTable.get());
    STTableContents constant = TwoDescriptions();
    // With one constant size there is no list of sizes to count, so the number of samples is given
    // separately. 3000000000 fits an unsigned 32-bit value, but two such samples, 6000000000, do
    // not.
    constant.sizes.clear();
    constant.constantSampleSize = 3000000000u;
    constant.sampleCount = 10;
    STTableHolder constantTable(BuildSampleTable(constant));
    STSampleTableQueries qc(constantTable.get());

    // The 32-bit call returns 3000000000 whole, yet gives 0x7FFFFFFF for 6000000000 and still
    // reports kErrNone. Its status alone does not tell a caller that the size was cut; the 64-bit
    // call has the real sum.
    struct Case {
        const char* what;
        STSampleTableQueries* q;
        uint32_t first, count;
        VYStatus status;
        int64_t size;
        uint32_t size32;
    } cases[] = {
        {"one", &q, 4, 1, kErrNone, 4, 4},
        {"a chunk", &q, 7, 2, kErrNone, 15, 15},
        {"cut to the end", &q, 9, 100, kErrNone, 19, 19},
        {"all", &q, 1, 10, kErrNone, 55, 55},
        {"count 0", &q, 1, 0, kErrParam, -1, 0},
        {"sample 0", &q, 0, 1, kErrSampleNumberOutOfRange, -1, 0},
        {"past the end", &q, 11, 1, kErrSampleNumberOutOfRange, -1, 0},
        {"all sizes 0", &qz, 1, 10, kErrBadPublicMovieAtom, 0, 0},
        {"constant, one", &qc, 2, 1, kErrNone, 3000000000, 3000000000u},
        {"constant, beyond 32 bits", &qc, 1, 2, kErrNone, 6000000000, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t size = -1;
        EXPECT_EQ(c.q->GetSizeOfSamples64(c.first, c.count, &size), c.status);
        // A wanted size of -1 means the output is not compared. The table with all sizes 0 is
        // different: it fails with kErrBadPublicMovieAtom and must still store 0, which the
        // starting value of -1 makes visible.
        if (c.size >= 0) {
            EXPECT_EQ(size, c.size);
        }
        uint32_t size32 = 0;
        EXPECT_EQ(c.q->GetSizeOfSamples(c.first, c.count, &size32), c.status);
        if (c.status == kErrNone) {
            EXPECT_EQ(size32, c.size32);
        }
    }
    // The adjusted size is the 77 passed in, not the 1 + 2 + 3 = 6 bytes that samples 1 to 3 take
    // in the table.
    uint32_t adjusted = 0, quanta = 0;
    EXPECT_EQ(q.AdjustSizeOfSamples(1, 3, 77, &adjusted), kErrNone);
    EXPECT_EQ(adjusted, 77u);
    EXPECT_EQ(q.GetSampleQuanta(0, &quanta), kErrNone);
    EXPECT_EQ(quanta, 1u);
}

TEST(STChunks, OffsetsAboveFourGigabytes) {
    // The first chunk starts 96 bytes below 2^32. The second, 100 bytes later, starts at 2^32 + 4,
    // so the limit falls between chunks 1 and 2.
    STTableContents contents = OneSamplePerChunk({100, 200, 300}, 0xFFFFFFA0ull);
    ASSERT_TRUE(contents.offsets64);
    STTableHolder table(BuildSampleTable(contents));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());
    // Only the start of a chunk has to fit for the 32-bit call. Chunk 1 runs from 0xFFFFFFA0
    // across 2^32 and still succeeds, while chunks 2 and 3 start above it and are refused.
    struct Case {
        uint32_t chunk;
        VYStatus status32;
        int64_t offset;
        uint32_t size;
    } cases[] = {
        {1, kErrNone, 0xFFFFFFA0ll, 100},
        {2, kErrValueTooLargeFor32, 0xFFFFFFA0ll + 100, 200},
        {3, kErrValueTooLargeFor32, 0xFFFFFFA0ll + 300, 300},
    };
    for (const Case& c : cases) {
        uint32_t size = 0, offset32 = 0;
        int64_t offset = 0;
        ASSERT_EQ(q.GetChunkOffset64Size(c.chunk, &size, &offset), kErrNone);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(q.GetChunkOffsetSize(c.chunk, &size, &offset32), c.status32) << c.chunk;
        if (c.status32 == kErrNone) {
            EXPECT_EQ(offset32, static_cast<uint32_t>(c.offset));
        }
    }
    uint32_t size = 0;
    int64_t offset = 0;
    // Chunk 4 has no offset at all, so this is the chunk error, unlike a chunk that exists but
    // lies beyond the last sample.
    EXPECT_EQ(q.GetChunkOffset64Size(4, &size, &offset), kErrChunkNumberOutOfRange);
}

TEST(STChunks, NextDescriptionChange) {
    // Descriptions by sample: 1 1 1 2 2 3 3 3 1 1 (one sample per chunk).
    STTableContents contents = OneSamplePerChunk({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    contents.stsc = {{1, 1, 1}, {4, 1, 2}, {6, 1, 3}, {9, 1, 1}};
    contents.descriptionDataRefs = {1, 1, 1};
    STTableHolder table(BuildSampleTable(contents));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());
    // Description 0 stands for the sample's own; another value names the description to differ
    // from. Forward gives the first sample that differs, or the sample count plus one (11).
    // Backward gives the start of the nearest earlier run that differs, or 0. From sample 7
    // (description 3) backward that is 4, not 5. Sample 2 with description 3 differs already, so
    // the answer is 2 itself.
    struct Case {
        uint32_t sample, description;
        bool forward;
        uint32_t want;
    } cases[] = {
        {1, 0, true, 4},  {2, 0, true, 4},   {4, 0, true, 6},  {7, 0, true, 9},
        {9, 0, true, 11}, {10, 0, true, 11}, {5, 0, false, 1}, {7, 0, false, 4},
        {9, 0, false, 6}, {2, 0, false, 0},  {2, 3, true, 2},  {4, 2, false, 1},
    };
    for (const Case& c : cases) {
        // No case wants 99, so a call that returned kErrNone without storing a result would be
        // caught.
        uint32_t next = 99;
        ASSERT_EQ(q.SampleNumToNextDescription(c.sample, c.description, c.forward, &next), kErrNone);
        EXPECT_EQ(next, c.want) << c.sample << (c.forward ? " forward" : " backward");
    }
    // One description: no change anywhere.
    STTableHolder single(BuildSampleTable(OneSamplePerChunk({1, 1, 1})));
    STSampleTableQueries qs(single.get());
    uint32_t next = 0;
    ASSERT_EQ(qs.SampleNumToNextDescription(2, 0, true, &next), kErrNone);
    EXPECT_EQ(next, 4u);
    ASSERT_EQ(qs.SampleNumToNextDescription(2, 0, false, &next), kErrNone);
    EXPECT_EQ(next, 0u);
}

TEST(STChunks, ByteRangesPerDataReference) {
    // Chunks 1-2 (description 1) in data reference 1, chunks 3-4 (description 2) in reference 2.
    STTableHolder table(BuildSampleTable(TwoDescriptions()));
    ASSERT_NE(table.get(), nullptr);
    STSampleTableQueries q(table.get());
    // The end is exclusive, the offset of the last chunk plus its bytes, so reference 1 ends at
    // 1021, exactly where reference 2 begins.
    struct Case {
        uint32_t ref;
        VYStatus status;
        int64_t least, end;
    } cases[] = {
        {1, kErrNone, 1000, 1006 + 15},  // chunk 2 holds samples 4-6
        {2, kErrNone, 1021, 1036 + 19},  // chunk 4 holds samples 9-10
        {3, kErrParam, 0, 0},
    };
    for (const Case& c : cases) {
        int64_t least = 0, end = 0;
        EXPECT_EQ(q.GetMinMaxOffsets(c.ref, &least, &end), c.status) << c.ref;
        if (c.status) continue;
        EXPECT_EQ(least, c.least);
        EXPECT_EQ(end, c.end);
    }

    // The cache fills every record up to the one asked for, once.
    int64_t least = 0, end = 0;
    // The direct query refused reference 3 with kErrParam, but the cached one succeeds with the
    // empty record. A caller of the cache has to recognise INT64_MAX and -1 as no range.
    ASSERT_EQ(q.GetCachedMinMaxOffsets(3, &least, &end), kErrNone);
    EXPECT_EQ(least, INT64_MAX);  // reference 3 has no chunks: the empty record
    EXPECT_EQ(end, -1);
    const STSampleTable* t = STRecord(table.get());
    ASSERT_EQ(t->minMaxCount, 3);
    // The records are indexed by the reference number itself, so reference 1 is at records[1]. The
    // single request for reference 3 has filled both earlier ones.
    const STMinMaxOffsets* records = STTable<STMinMaxOffsets>(t->minMaxOffsets);
    EXPECT_EQ(records[1].leastOffset, 1000);
    EXPECT_EQ(records[1].greatestEnd, 1021);
    EXPECT_EQ(records[2].leastOffset, 1021);
    EXPECT_EQ(records[2].greatestEnd, 1055);
    ASSERT_EQ(q.GetCachedMinMaxOffsets(0, &least, &end), kErrNone);  // 0 is read as 1
    EXPECT_EQ(least, 1000);
    EXPECT_EQ(end, 1021);

    // Reserving only: new records are empty and nothing is written.
    STTableHolder fresh(BuildSampleTable(TwoDescriptions()));
    STSampleTableQueries qf(fresh.get());
    // The reserving call makes the record without working out its range. The normal call after it
    // finds the record present and returns it as it stands, so it gives the empty range even
    // though reference 2 has chunks from 1021 to 1055.
    ASSERT_EQ(qf.GetCachedMinMaxOffsets(2, kSTMinMaxFillOnly, kSTMinMaxFillOnly), kErrNone);
    ASSERT_EQ(qf.GetCachedMinMaxOffsets(2, &least, &end), kErrNone);
    EXPECT_EQ(least, INT64_MAX);
    EXPECT_EQ(end, -1);
}

TEST(STChunks, DescriptionsByIndex) {
    STTableHolder table(BuildSampleTable(TwoDescriptions()));
    STSampleTableQueries q(table.get());
    uint32_t count = 0;
    ASSERT_EQ(q.GetSampleDescriptionCnt(&count), kErrNone);
    EXPECT_EQ(count, 2u);
    Handle d = nullptr;
    EXPECT_EQ(q.GetSampleDescription(0, &d), kErrBadSampleDescriptionIndex);
    EXPECT_EQ(q.GetSampleDescription(3, &d), kErrBadSampleDescriptionIndex);
    ASSERT_EQ(q.GetSampleDescription(2, &d), kErrNone);
    EXPECT_EQ(d, STTable<Handle>(STRecord(table.get())->stsd)[2]);  // the table's own handle

    // The count is taken before the replacement is made: one handle is added by NewHandleClear and
    // one goes when the old description is disposed, so the total must come out the same.
    const size_t before = LiveHandleCount();
    Handle replacement = NewHandleClear(16);
    // After the refusal the replacement still belongs to the test, which can offer it again. Once
    // index 2 accepts it, the table holds this very handle, so the test does not dispose it.
    EXPECT_EQ(q.SetSampleDescription(3, replacement), kErrBadSampleDescriptionIndex);
    ASSERT_EQ(q.SetSampleDescription(2, replacement), kErrNone);  // the old one is disposed
    EXPECT_EQ(LiveHandleCount(), before);
    ASSERT_EQ(q.GetSampleDescription(2, &d), kErrNone);
    EXPECT_EQ(d, replacement);
}

}  // namespace
