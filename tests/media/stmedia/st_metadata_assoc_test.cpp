// Sample-to-metadata associations: setting runs over existing runs, queries, keys by index, keys
// taken from metadata items, and the 'meta'/'smdi' children written back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/atoms/atoms.h"
#include "host/atoms/metadata.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_atoms.h"
#include "media/stmedia/st_metadata_assoc.h"
#include "media/stmedia/st_sample_table.h"
#include "tests/support/st_table_builder.h"
#include "tests/support/stbl_bytes.h"

namespace {

using Runs = std::vector<std::pair<uint32_t, uint32_t>>;  // {sample count, item}

// The array holds nine bytes, eight letters and the terminating zero, so the size below takes one
// off and yields 8. Keys are passed and compared by length, without the terminator.
const char kKey[] = "location";
constexpr uint32_t kKeySize = sizeof kKey - 1;
const uint32_t kFormat = FourCC("mdta");

// A 'meta' atom with one 'mdta' key ("location") and items of that key with persistent
// identifiers 1 .. items (their positions in 'ilst').
Bytes MetaAtom(uint32_t items = 1) {
    Bytes hdlr = MakeAtom("hdlr", Cat({Words({0, 0, FourCC("mdta"), 0, 0, 0}), Bytes{0}}));
    // One entry follows the count of 1. Its size field covers its own eight header bytes plus the
    // key text, so it is 8 + 8 = 16 here, followed by the key's format.
    Bytes keys = MakeAtom("keys", Cat({Words({0, 1, 8 + kKeySize, kFormat}), Bytes(kKey, kKey + kKeySize)}));
    Bytes data = MakeAtom("data", Cat({Words({1, 0}), Bytes{'h', 'e', 'r', 'e'}}));
    Bytes list;
    for (uint32_t i = 0; i < items; ++i) {
        // An item's atom type is the index of its key in 'keys', so each item carries 1 and they
        // differ only by position. The 'data' atom takes 8 + 8 + 4 = 20 bytes, which makes the
        // item's size 28.
        Bytes item = Cat({Words({static_cast<uint32_t>(8 + data.size()), 1}), data});
        list.insert(list.end(), item.begin(), item.end());
    }
    return MakeAtom("meta", Cat({hdlr, keys, MakeAtom("ilst", list)}));
}

// A table of samples whose metadata has items 1 .. 9, all of the key above.
Handle TableOf(uint32_t samples) {
    Handle table = BuildSampleTable(OneSamplePerChunk(std::vector<uint32_t>(samples, 10)));
    const Bytes meta = MetaAtom(9);
    // The new metadata handle goes straight into the table's record. EXPECT is used because a
    // fatal gtest assertion can't return from a function with a result, so a failure here is
    // reported and the table is still returned.
    EXPECT_EQ(VYMetaDataNewFromBufferWithOwner(meta.data(), meta.size(), table, kSTSampleTableTag, 1,
                                               &STRecord(table)->metaData),
              kErrNone);
    return table;
}

// Flattens one association record into comparable pairs. Records and runs are both numbered from
// 1. An index above the record count gives an empty list, so a missing record and one without runs
// look the same to the caller.
Runs RunsOf(Handle table, uint32_t index = 1) {
    const STSampleTable* t = STRecord(table);
    Runs out;
    if (index > t->smdiCount) return out;
    const STSampleMetaDataRecord& rec = STTable<STSampleMetaDataRecord>(t->smdi)[index];
    for (uint32_t i = 1; i <= rec.runCount; ++i)
        out.emplace_back(STTable<STSampleMetaDataRun>(rec.runs)[i].sampleCount,
                         STTable<STSampleMetaDataRun>(rec.runs)[i].itemID);
    return out;
}

// Sets an item for samples first to first + count - 1 under the shared key. Item 0 means no item.
VYStatus Set(Handle table, uint32_t first, uint32_t count, uint32_t item) {
    return STSetMetaDataAssociation(table, kFormat, kKey, kKeySize, first, count, item);
}

TEST(MetaDataAssociation, SettingRuns) {
    struct Step {
        uint32_t first, count, item;
    };
    // The steps run in order on one table, and the expected runs are the state after the last one.
    // In "over two runs", samples 3 to 6 are overwritten: the run of item 1 keeps samples 1 and 2,
    // and the run of item 2 keeps 7 and 8.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Runs always start at sample 1, so samples skipped before or between ranges appear as a
        // run of item 0. A range that starts right after the last run stays separate even with the
        // same item, as {10, 7}, {2, 7} shows, and clearing the tail leaves an item 0 run instead
        // of shortening the list.
        Runs expected;
    } cases[] = {
        {"new key from sample 1", {{1, 3, 7}}, {{3, 7}}},
        {"new key after a gap", {{5, 5, 7}}, {{4, 0}, {5, 7}}},
        {"same item inside a run", {{1, 10, 7}, {3, 2, 7}}, {{10, 7}}},
        {"other item inside a run", {{1, 10, 7}, {3, 2, 8}}, {{2, 7}, {2, 8}, {6, 7}}},
        {"past the end of the runs", {{1, 10, 7}, {12, 2, 9}}, {{10, 7}, {1, 0}, {2, 9}}},
        {"right after the runs", {{1, 10, 7}, {11, 2, 7}}, {{10, 7}, {2, 7}}},
        {"over two runs", {{1, 4, 1}, {5, 4, 2}, {3, 4, 3}}, {{2, 1}, {4, 3}, {2, 2}}},
        {"cleared with item 0", {{1, 10, 7}, {8, 3, 0}}, {{7, 7}, {3, 0}}},
        {"whole range replaced", {{1, 4, 1}, {5, 4, 2}, {1, 8, 5}}, {{8, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh table for each case keeps runs from leaking between cases. Its 20 samples leave
        // room beyond the highest one used, 13.
        STTableHolder table(TableOf(20));
        for (const Step& s : c.steps)
            ASSERT_EQ(Set(table.get(), s.first, s.count, s.item), kErrNone);
        // The steps share one key, so they must all land in a single record.
        EXPECT_EQ(STRecord(table.get())->smdiCount, 1u);
        EXPECT_EQ(RunsOf(table.get()), c.expected);
    }
}

TEST(MetaDataAssociation, ArgumentsAndRange) {
    STTableHolder table(TableOf(10));
    // The table has 10 samples. Samples 9 to 11 overrun it by one. For the last case, 2 +
    // 0xFFFFFFFF wraps to 1 in 32 bits, so a range check on a wrapped sum would accept it.
    struct Case {
        const char* name;
        uint32_t first, count;
        VYStatus expected;
    } cases[] = {
        {"count 0", 1, 0, kErrParam},
        {"first sample 0", 0, 1, kErrParam},
        {"first past the samples", 11, 1, kErrSampleNumberOutOfRange},
        {"last past the samples", 9, 3, kErrSampleNumberOutOfRange},
        {"count near 2^32", 2, 0xFFFFFFFF, kErrSampleNumberOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Set(table.get(), c.first, c.count, 7), c.expected);
    }
    EXPECT_EQ(STSetMetaDataAssociation(table.get(), kFormat, nullptr, kKeySize, 1, 1, 0), kErrParam);
    // An item identifier needs the table's metadata to find the item's key.
    STTableHolder bare(BuildSampleTable(OneSamplePerChunk({10})));
    EXPECT_EQ(STSetMetaDataAssociation(bare.get(), kFormat, kKey, kKeySize, 1, 1, 5), kErrParam);
    // The metadata has items 1 to 9, so 10 is the first identifier that can't be found.
    EXPECT_EQ(STSetMetaDataAssociation(table.get(), kFormat, kKey, kKeySize, 1, 1, 10), kErrAtomNotFound);
    EXPECT_EQ(STSetMetaDataAssociation(nullptr, kFormat, kKey, kKeySize, 1, 1, 0), kErrInvalidSampleTable);
    // The refused calls must not leave a record behind, not even an empty one.
    EXPECT_EQ(STRecord(table.get())->smdiCount, 0u);
}

TEST(MetaDataAssociation, Queries) {
    STTableHolder table(TableOf(20));
    // The 9s are markers: they show whether a call wrote its outputs or left them alone.
    uint32_t first = 9, length = 9, item = 9;
    EXPECT_EQ(STGetMetaDataAssociation(table.get(), kFormat, kKey, kKeySize, 1, &first, &length, &item),
              kErrNoMetaDataAssociation);
    EXPECT_EQ(first, 0u);
    ASSERT_EQ(Set(table.get(), 1, 10, 7), kErrNone);
    ASSERT_EQ(Set(table.get(), 3, 2, 8), kErrNone);
    // The two calls above leave samples 1 to 2 on item 7, 3 to 4 on item 8 and 5 to 10 on item 7.
    // A query reports the whole run around the sample, so sample 4 gives first 3 and length 2.
    // Samples 11 and 21 both fail with zeroed outputs but different errors, while sample 0 is
    // refused before the outputs are touched.
    struct Case {
        uint32_t sample;
        VYStatus expected;
        uint32_t first, length, item;
    } cases[] = {
        {1, kErrNone, 1, 2, 7},
        {3, kErrNone, 3, 2, 8},
        {4, kErrNone, 3, 2, 8},
        {10, kErrNone, 5, 6, 7},
        {11, kErrNoMetaDataAssociation, 0, 0, 0},
        {21, kErrSampleNumberOutOfRange, 0, 0, 0},
        {0, kErrParam, 9, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sample " + std::to_string(c.sample));
        first = length = item = 9;
        EXPECT_EQ(
            STGetMetaDataAssociation(table.get(), kFormat, kKey, kKeySize, c.sample, &first, &length, &item),
            c.expected);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(item, c.item);
    }
    // A record matches only if both key and format agree, so changing either one finds nothing.
    EXPECT_EQ(STGetMetaDataAssociation(table.get(), kFormat, "other", 5, 1, &first, &length, &item),
              kErrNoMetaDataAssociation);
    EXPECT_EQ(
        STGetMetaDataAssociation(table.get(), FourCC("udta"), kKey, kKeySize, 1, &first, &length, &item),
        kErrNoMetaDataAssociation);

    // Keys by index.
    ASSERT_EQ(STSetMetaDataAssociation(table.get(), kFormat, "k2", 2, 1, 1, 0), kErrNone);
    uint32_t format = 0, size = 0;
    char buffer[4] = {};
    // With no buffer, the call reports the full key length, which lets a caller size its buffer
    // first.
    ASSERT_EQ(STGetMetaDataKeyAtIndex(table.get(), 1, &format, nullptr, 0, &size), kErrNone);
    EXPECT_EQ(format, kFormat);
    EXPECT_EQ(size, kKeySize);
    // A buffer that is too short is not an error: the key is cut to 4 of its 8 bytes, and the size
    // then reports the bytes copied. No terminator is added, hence memcmp.
    ASSERT_EQ(STGetMetaDataKeyAtIndex(table.get(), 1, &format, buffer, sizeof buffer, &size), kErrNone);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(buffer, "loca", 4), 0);
    ASSERT_EQ(STGetMetaDataKeyAtIndex(table.get(), 2, &format, buffer, sizeof buffer, &size), kErrNone);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(std::memcmp(buffer, "k2", 2), 0);
    EXPECT_EQ(STGetMetaDataKeyAtIndex(table.get(), 0, &format, nullptr, 0, &size),
              kErrBadMetaDataRecordIndex);
    // Only two records exist, so 3 is the first index past the end. The size is reset to 0 on
    // failure.
    EXPECT_EQ(STGetMetaDataKeyAtIndex(table.get(), 3, &format, nullptr, 0, &size),
              kErrBadMetaDataRecordIndex);
    EXPECT_EQ(size, 0u);
}

TEST(MetaDataAssociation, KeysFromItemsAndWrittenBack) {
    STTableHolder built(BuildSampleTable(OneSamplePerChunk(std::vector<uint32_t>(6, 10))));
    Handle out = NewHandle(0);
    HandleAtomSink sink(out);
    AtomWriter w{&sink};
    ASSERT_EQ(STPutSampleTableAtom(&w, built.get()), kErrNone);
    // The built table's 'stbl' with the metadata atom added, read as one.
    Bytes stbl(*out, *out + GetHandleSize(out));
    DisposeHandle(out);
    const Bytes meta = MetaAtom();
    // Dropping the first 8 bytes removes the old 'stbl' header. Wrapping the children again gives
    // a header whose size includes the added 'meta'.
    stbl = MakeAtom("stbl", Cat({Bytes(stbl.begin() + 8, stbl.end()), meta}));
    MemoryAtomSource src(stbl.data(), stbl.size());
    AtomReader r(src);
    Handle raw = nullptr;
    ASSERT_EQ(STNewSampleTable(&raw), kErrNone);
    STTableHolder table(raw);
    ASSERT_EQ(STGetSampleTableAtom(&r, raw), kErrNone);
    ASSERT_NE(STRecord(raw)->metaData, nullptr);

    // The item's key is used: querying with it finds the runs.
    ASSERT_EQ(STSetMetaDataAssociation(raw, 0, nullptr, 0, 2, 3, 1), kErrNone);
    // The call passed no key, only item 1, for samples 2 to 4. Sample 1 therefore becomes a
    // leading run without an item.
    EXPECT_EQ(RunsOf(raw), (Runs{{1, 0}, {3, 1}}));
    uint32_t item = 0;
    // Sample 4 is the last one of the run. The outputs for the run's start and length are optional
    // and may be null.
    ASSERT_EQ(STGetMetaDataAssociation(raw, kFormat, kKey, kKeySize, 4, nullptr, nullptr, &item), kErrNone);
    EXPECT_EQ(item, 1u);
    EXPECT_NE(STSetMetaDataAssociation(raw, 0, nullptr, 0, 2, 3, 99), kErrNone);  // no such item
    // A record whose runs name no item is not written.
    ASSERT_EQ(STSetMetaDataAssociation(raw, kFormat, "none", 4, 1, 6, 0), kErrNone);
    // In memory the record for "none" still counts, although its one run covers all six samples
    // with item 0.
    EXPECT_EQ(STRecord(raw)->smdiCount, 2u);

    Handle again = NewHandle(0);
    HandleAtomSink sink2(again);
    AtomWriter w2{&sink2};
    ASSERT_EQ(STPutSampleTableAtom(&w2, raw), kErrNone);
    const Bytes written(*again, *again + GetHandleSize(again));
    DisposeHandle(again);
    // The search compares raw bytes, so the atom must come back whole and in one piece, header
    // included.
    EXPECT_NE(std::search(written.begin(), written.end(), meta.begin(), meta.end()), written.end())
        << "the 'meta' atom is written back as it was read";
    MemoryAtomSource src2(written.data(), written.size());
    AtomReader r2(src2);
    Handle reread = nullptr;
    ASSERT_EQ(STNewSampleTable(&reread), kErrNone);
    STTableHolder rereadHolder(reread);
    ASSERT_EQ(STGetSampleTableAtom(&r2, reread), kErrNone);
    // Two records were in memory and one comes back, since the record for "none" was left out when
    // writing.
    EXPECT_EQ(STRecord(reread)->smdiCount, 1u);
    // Skipping applies to whole records: the item 0 run at sample 1 survives because its record
    // also names item 1.
    EXPECT_EQ(RunsOf(reread), (Runs{{1, 0}, {3, 1}}));
    EXPECT_NE(STRecord(reread)->metaData, nullptr);
}

}  // namespace
