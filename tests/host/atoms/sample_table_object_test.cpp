/*
 * Checks sample tables, which store runs of equal samples as entries, against a plain list that
 * holds each sample by itself. Table owns a table under test, and Expanded turns the same entries
 * into single samples with their decode times. CheckAgainstExpansion then compares the table's
 * lookups with that list; the random edits, copies and replacements go through it after they
 * change a table. Other tests use packet listings of real movies, or small hand-made tables for
 * boundaries, limits, references and sample descriptions. Entries and samples are both numbered
 * from 1.
 */
#include "host/atoms/sample_table_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/support/json_lite.h"
#include "tests/support/test_data.h"

namespace {

// Mirrors the arguments of VYSampleTableAddEntry. duration and displayOffset apply to each sample,
// but size is the total of the run: {100, 30, 10, 0, 3, 0} is three samples of 10 bytes and 10
// time units each, with the first at data offset 100.
struct Entry {
    int64_t offset;
    uint32_t size;
    int64_t duration;
    int64_t displayOffset;
    uint32_t count;
    uint32_t flags;
};

// Owns one reference.
struct Table {
    VYMutableSampleTableRef ref = nullptr;
    // EXPECT is used because ASSERT does not compile in a constructor. If creation fails, ref
    // stays as the call left it and the test goes on.
    explicit Table(VYTimeScale scale = 600) {
        EXPECT_EQ(VYSampleTableCreateMutable(nullptr, scale, &ref), kErrNone);
    }
    Table(const Table&) = delete;
    ~Table() { VYSampleTableRelease(ref); }
    // A failing ASSERT returns from Add alone; the calling test is marked as failed but carries
    // on.
    void Add(const Entry& e) {
        ASSERT_EQ(VYSampleTableAddEntry(ref, e.offset, e.size, e.duration, e.displayOffset, e.count, e.flags),
                  kErrNone);
    }
    void Add(std::initializer_list<Entry> es) {
        for (const Entry& e : es)
            Add(e);
    }
};

Entry Read(VYSampleTableRef t, int64_t k) {
    Entry e{};
    EXPECT_EQ(VYSampleTableGetEntryInfo(t, k, &e.offset, &e.size, &e.duration, &e.displayOffset, &e.count,
                                        &e.flags),
              kErrNone);
    return e;
}

// Compares field by field, since an Entry can hold padding after size whose bytes mean nothing and
// would upset a memcmp.
bool Same(const Entry& a, const Entry& b) {
    return a.offset == b.offset && a.size == b.size && a.duration == b.duration &&
           a.displayOffset == b.displayOffset && a.count == b.count && a.flags == b.flags;
}

// The table expanded sample by sample: what every lookup must agree with.
struct Expanded {
    struct Sample {
        int64_t entry, decodeTime, duration, displayOffset;
        uint32_t size;
    };
    std::vector<Sample> samples;
    int64_t end = 0;
    // end is the running decode time: each sample starts where the one before it ended, with the
    // first at 0. An entry with count 0 never enters the inner loop, so it adds no sample and size
    // / count never divides by zero.
    explicit Expanded(const std::vector<Entry>& entries) {
        for (size_t k = 0; k < entries.size(); ++k) {
            const Entry& e = entries[k];
            for (uint32_t i = 0; i < e.count; ++i) {
                samples.push_back(
                    {static_cast<int64_t>(k + 1), end, e.duration, e.displayOffset, e.size / e.count});
                end += e.duration;
            }
        }
    }
};

// Every lookup of the table against the expansion of its entries.
void CheckAgainstExpansion(VYSampleTableRef t, const std::vector<Entry>& entries) {
    // The number of entries is asserted first because the loop below reads each of them by number.
    // A failing ASSERT leaves only this function, so a caller that has to stop must check for it.
    ASSERT_EQ(VYSampleTableGetNumberOfEntries(t), static_cast<int64_t>(entries.size()));
    for (size_t k = 0; k < entries.size(); ++k)
        ASSERT_TRUE(Same(Read(t, static_cast<int64_t>(k + 1)), entries[k])) << "entry " << k + 1;
    const Expanded x(entries);
    ASSERT_EQ(VYSampleTableGetNumberOfSamples(t), static_cast<int64_t>(x.samples.size()));
    ASSERT_EQ(VYSampleTableGetDecodeDuration(t), x.end);
    for (size_t i = 0; i < x.samples.size(); ++i) {
        const auto& s = x.samples[i];
        const int64_t n = static_cast<int64_t>(i + 1);
        int64_t time = -1, duration = -1, offset = -1, entry = -1;
        ASSERT_EQ(VYSampleTableSampleNumToDecodeTime(t, n, &time, &duration, &offset), kErrNone);
        EXPECT_EQ(time, s.decodeTime) << "sample " << n;
        EXPECT_EQ(duration, s.duration);
        EXPECT_EQ(offset, s.displayOffset);
        ASSERT_EQ(VYSampleTableSampleNumToEntryIndex(t, n, &entry, nullptr), kErrNone);
        EXPECT_EQ(entry, s.entry);
        uint32_t size = 0;
        ASSERT_EQ(VYSampleTableGetDataSizePerSample(t, n, &size), kErrNone);
        EXPECT_EQ(size, s.size);
        // A sample of duration 0 covers no time, so no time leads back to it. For the others the
        // first and the last time unit must both find the sample: one of duration 10 at 20 is
        // tried with 20 and 29.
        if (s.duration > 0) {
            for (int64_t probe : {s.decodeTime, s.decodeTime + s.duration - 1}) {
                VYSampleNumber found = 0;
                int64_t start = -1;
                ASSERT_EQ(VYSampleTableDecodeTimeToSampleNum(t, probe, &found, &start, nullptr), kErrNone);
                EXPECT_EQ(found, n) << "time " << probe;
                EXPECT_EQ(start, s.decodeTime);
            }
        }
    }
    // The table's time range is half open: its total duration is already the first invalid time.
    VYSampleNumber found;
    EXPECT_EQ(VYSampleTableDecodeTimeToSampleNum(t, x.end, &found, nullptr, nullptr), kErrInvalidTime);
    EXPECT_EQ(VYSampleTableSampleNumToDecodeTime(t, static_cast<int64_t>(x.samples.size()) + 1, nullptr,
                                                 nullptr, nullptr),
              kErrSampleNumberOutOfRange);
    // Entry ranges to sample ranges, every prefix and suffix.
    int64_t before = 0;
    // before counts the samples of the first k entries. The last round asks for 0 entries starting
    // one past the end, which is valid and must answer count 0 and the number after the last
    // sample.
    for (size_t k = 0; k <= entries.size(); ++k) {
        VYSampleNumber first = 0;
        int64_t count = -1;
        const int64_t rest = static_cast<int64_t>(entries.size() - k);
        ASSERT_EQ(
            VYSampleTableEntryRangeToSampleNumRange(t, static_cast<int64_t>(k + 1), rest, &first, &count),
            kErrNone);
        EXPECT_EQ(first, before + 1);
        EXPECT_EQ(count, static_cast<int64_t>(x.samples.size()) - before);
        if (k < entries.size()) before += entries[k].count;
    }
}

// Draws small values so that zeros, ties and empty runs come up often. Durations are 0 or 1 to 41,
// display offsets -2 to 2. size is a multiple of count, so a fresh entry divides evenly among its
// samples.
Entry RandomEntry(std::mt19937& rng) {
    std::uniform_int_distribution<int> small(0, 4);
    Entry e{};
    e.count = static_cast<uint32_t>(small(rng));  // 0 now and then: empty runs must be skipped
    e.duration = small(rng) == 0 ? 0 : small(rng) * 10 + 1;
    e.displayOffset = small(rng) - 2;
    e.size = e.count * static_cast<uint32_t>(small(rng) * 100 + 1);
    e.offset = static_cast<int64_t>(rng() % 100000);
    e.flags = rng() & 0x7F010001;
    return e;
}

// A reference model: a stream of random edits, after each of which every lookup must
// agree with the expansion. Catches any slip in the running sums or their searches.
TEST(SampleTableObject, LookupsAgreeWithExpansionThroughRandomEdits) {
    // The fixed seed makes a failure repeatable with the same standard library. Another library
    // may draw other values, because only the engine's output is laid down by the standard and not
    // that of uniform_int_distribution.
    std::mt19937 rng(20261226);
    Table t;
    std::vector<Entry> model;
    for (int step = 0; step < 300; ++step) {
        const int op = static_cast<int>(rng() % 8);
        // An empty model always gets an append, which also keeps the modulo operations in the
        // other branches from dividing by zero.
        if (op <= 2 || model.empty()) {
            const Entry e = RandomEntry(rng);
            t.Add(e);
            model.push_back(e);
        } else if (op == 3) {
            const size_t k = rng() % model.size();
            const Entry e = RandomEntry(rng);
            ASSERT_EQ(VYSampleTableSetEntryInfo(t.ref, static_cast<int64_t>(k + 1), e.offset, e.size,
                                                e.duration, e.displayOffset, e.count, e.flags),
                      kErrNone);
            model[k] = e;
        } else if (op == 4) {
            // The data size stays as it was while the count changes, so the two may no longer
            // divide evenly. With 202 bytes and count 3, both the table and the expansion must
            // answer 67 per sample, rounded down.
            const size_t k = rng() % model.size();
            const uint32_t count = static_cast<uint32_t>(rng() % 5);
            const int64_t duration = static_cast<int64_t>(rng() % 7);
            ASSERT_EQ(VYSampleTableSetEntryNumberOfSamples(t.ref, static_cast<int64_t>(k + 1), count), kErrNone);
            ASSERT_EQ(VYSampleTableSetEntryDecodeDuration(t.ref, static_cast<int64_t>(k + 1), duration),
                      kErrNone);
            model[k].count = count;
            model[k].duration = duration;
        } else if (op == 5) {
            // n runs from 0 to three more than the present size, so the table shrinks, stays or
            // grows. Entries added by growing are all zero, as in the model.
            const size_t n = rng() % (model.size() + 4);
            ASSERT_EQ(VYSampleTableSetNumberOfEntries(t.ref, static_cast<int64_t>(n)), kErrNone);
            model.resize(n, Entry{});
        } else {
            // Replace a range by a range of the table itself.
            const int64_t size = static_cast<int64_t>(model.size());
            // start lies in 1 .. size and count in 0 .. size - start + 1, so the range never
            // passes the end. With size 5 and start 4, count is 0, 1 or 2.
            const int64_t start = 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(size));
            const int64_t count = static_cast<int64_t>(rng() % static_cast<uint64_t>(size - start + 2));
            const int64_t srcStart = 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(size));
            const int64_t srcCount = static_cast<int64_t>(rng() % static_cast<uint64_t>(size - srcStart + 2));
            ASSERT_EQ(VYSampleTableReplaceEntries(t.ref, start, count, t.ref, srcStart, srcCount), kErrNone);
            // The source range is copied before the erase, because it may overlap the range being
            // replaced. The table has to behave the same way when it is its own source.
            std::vector<Entry> src(model.begin() + (srcStart - 1), model.begin() + (srcStart - 1 + srcCount));
            model.erase(model.begin() + (start - 1), model.begin() + (start - 1 + count));
            model.insert(model.begin() + (start - 1), src.begin(), src.end());
        }
        // Stops at the first step that disagrees. Without this wrapper a fatal failure inside the
        // check would not end the loop, and later steps would repeat the same mismatch.
        ASSERT_NO_FATAL_FAILURE(CheckAgainstExpansion(t.ref, model)) << "after step " << step << " op " << op;
    }
}

// Tables built from the packets ffprobe reports for committed movies: H.264 with B-frames
// (display offsets), AAC, and big-endian PCM, whose packets are runs of many 4-byte samples
// as a sound handler hands them over. Every lookup must give back what the prober saw.
TEST(SampleTableObject, TablesOfRealPacketsAnswerWhatTheProberSaw) {
    struct Fixture {
        const char* name;
        int stream;
        bool samplesPerTick;  // one sample per time unit (PCM): an entry of duration-many samples
    };
    const Fixture fixtures[] = {
        {"avc_aac", 0, false},   {"avc_aac", 1, false}, {"sample", 0, false},
        {"multidesc", 0, false}, {"pcm", 0, true},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(std::string(f.name) + " stream " + std::to_string(f.stream));
        const JsonValue packets = ReadJsonFile(TestDataPath("/movies/", f.name, ".packets.json"))["packets"];
        // own points into packets.items, so packets has to live as long as these pointers are
        // used.
        std::vector<const JsonValue*> own;
        for (const JsonValue& p : packets.items)
            if (p["stream_index"].asInt() == f.stream) own.push_back(&p);
        ASSERT_GT(own.size(), 2u);
        Table t;
        // A table's decode time begins at 0, while a file's first dts may not. Subtracting dts0
        // brings the expected times to the table's origin; the display offset pts - dts needs no
        // such shift.
        const int64_t dts0 = (*own[0])["dts"].asInt();
        int64_t displayStart = INT64_MAX, displayEnd = INT64_MIN, minOffset = INT64_MAX,
                maxOffset = INT64_MIN;
        for (const JsonValue* p : own) {
            const int64_t dts = (*p)["dts"].asInt(), pts = (*p)["pts"].asInt(),
                          dur = (*p)["duration"].asInt();
            // For PCM a packet becomes a run of dur samples with duration 1, otherwise one sample
            // of duration dur. Both cover the same stretch of time, so the checks below serve
            // both.
            const uint32_t count = f.samplesPerTick ? static_cast<uint32_t>(dur) : 1;
            const bool sync = (*p)["flags"].asString().find('K') != std::string::npos;
            t.Add({(*p)["pos"].asInt(), static_cast<uint32_t>((*p)["size"].asInt()),
                   f.samplesPerTick ? 1 : dur, pts - dts, count, sync ? 0u : kVYSampleFlagNotSync});
            displayStart = std::min(displayStart, pts - dts0);
            displayEnd = std::max(displayEnd, pts + dur - dts0);
            minOffset = std::min(minOffset, pts - dts);
            maxOffset = std::max(maxOffset, pts - dts);
        }
        for (size_t i = 0; i < own.size(); ++i) {
            const JsonValue& p = *own[i];
            const int64_t k = static_cast<int64_t>(i + 1);
            VYSampleNumber first = 0, found = 0;
            int64_t count = 0, time = -1, offset = 0;
            ASSERT_EQ(VYSampleTableEntryRangeToSampleNumRange(t.ref, k, 1, &first, &count), kErrNone);
            ASSERT_EQ(VYSampleTableSampleNumToDecodeTime(t.ref, first, &time, nullptr, &offset), kErrNone);
            EXPECT_EQ(time, p["dts"].asInt() - dts0) << "packet " << k;
            EXPECT_EQ(offset, p["pts"].asInt() - p["dts"].asInt()) << "packet " << k;
            ASSERT_EQ(VYSampleTableDecodeTimeToSampleNum(t.ref, time, &found, nullptr, nullptr), kErrNone);
            EXPECT_EQ(found, first) << "packet " << k;
            uint32_t size = 0;
            // Asks for the last sample of the entry, so a lookup that slips into the next entry
            // shows up. The size per sample times the count must give the packet's size with no
            // remainder lost.
            ASSERT_EQ(VYSampleTableGetDataSizePerSample(t.ref, first + count - 1, &size), kErrNone);
            EXPECT_EQ(int64_t{size} * count, p["size"].asInt()) << "packet " << k;
        }
        const JsonValue& last = *own.back();
        // The table just adds up durations, so this holds because the packets follow each other
        // without gaps.
        EXPECT_EQ(VYSampleTableGetDecodeDuration(t.ref),
                  last["dts"].asInt() + last["duration"].asInt() - dts0);
        int64_t start = 0, end = 0, lo = 0, hi = 0;
        ASSERT_EQ(VYSampleTableSampleNumRangeToDisplayTimeRange(
                      t.ref, 1, VYSampleTableGetNumberOfSamples(t.ref), &start, &end),
                  kErrNone);
        EXPECT_EQ(start, displayStart);
        EXPECT_EQ(end, displayEnd);
        const int64_t n = VYSampleTableGetNumberOfEntries(t.ref);
        ASSERT_EQ(VYSampleTableGetMinAndMaxDisplayOffsets(t.ref, 1, n, &lo, &hi), kErrNone);
        EXPECT_EQ(lo, minOffset);
        EXPECT_EQ(hi, maxOffset);
        // 2 is neither of the valid answers, so a call that returns kErrNone without writing its
        // result fails the comparison.
        Boolean any = 2;
        ASSERT_EQ(VYSampleTableGetAnyNonZeroDisplayOffsetsExist(t.ref, 1, n, &any), kErrNone);
        EXPECT_EQ(any, minOffset != 0 || maxOffset != 0);
        ASSERT_EQ(VYSampleTableGetAny64BitDataOffsetsExist(t.ref, 1, n, &any), kErrNone);
        EXPECT_FALSE(any);
    }
}

// Entries: 3 samples of 10, an empty run, 2 samples of duration 0, 1 sample of 5.
// Samples 4 and 5 hold no time, so time 30 belongs to sample 6.
TEST(SampleTableObject, BoundariesOfTimeAndSampleLookups) {
    Table t;
    // Samples 1 to 3 start at 0, 10 and 20. Samples 4 and 5 both start at 30 and take no time, and
    // sample 6 covers 30 to 34. The total is 35, which is why 34 is the last valid time.
    t.Add({{100, 30, 10, 0, 3, 0}, {130, 0, 10, 0, 0, 0}, {130, 8, 0, 0, 2, 0}, {138, 7, 5, 0, 1, 0}});
    struct Case {
        int64_t time;
        VYStatus status;
        VYSampleNumber sample;
        int64_t start;
    };
    const Case cases[] = {
        {-1, kErrInvalidTime, 0, 0}, {0, kErrNone, 1, 0},   {9, kErrNone, 1, 0},   {10, kErrNone, 2, 10},
        {29, kErrNone, 3, 20},          {30, kErrNone, 6, 30}, {34, kErrNone, 6, 30}, {35, kErrInvalidTime, 0, 0},
    };
    for (const Case& c : cases) {
        VYSampleNumber s = 0;
        int64_t start = -1;
        EXPECT_EQ(VYSampleTableDecodeTimeToSampleNum(t.ref, c.time, &s, &start, nullptr), c.status) << c.time;
        if (c.status == kErrNone) {
            EXPECT_EQ(s, c.sample) << c.time;
            EXPECT_EQ(start, c.start) << c.time;
        }
    }
    // There are 6 samples, so 0 and 7 are the nearest invalid numbers.
    for (VYSampleNumber bad : {int64_t{0}, int64_t{-1}, int64_t{7}}) {
        EXPECT_EQ(VYSampleTableSampleNumToDecodeTime(t.ref, bad, nullptr, nullptr, nullptr),
                  kErrSampleNumberOutOfRange);
        EXPECT_EQ(VYSampleTableSampleNumToEntryIndex(t.ref, bad, nullptr, nullptr),
                  kErrSampleNumberOutOfRange);
    }
    int64_t entry = 0, within = -1, time = -1;
    // Entry 1 holds samples 1 to 3 and entry 3 holds 4 and 5. The position within the entry is
    // counted from 0, unlike entries and samples, so sample 5 answers 1.
    ASSERT_EQ(VYSampleTableSampleNumToEntryIndex(t.ref, 5, &entry, &within), kErrNone);
    EXPECT_EQ(entry, 3);  // the empty entry 2 holds no sample
    EXPECT_EQ(within, 1);
    ASSERT_EQ(VYSampleTableSampleNumToDecodeTime(t.ref, 5, &time, nullptr, nullptr), kErrNone);
    EXPECT_EQ(time, 30);

    Table empty;
    VYSampleNumber s;
    // Even time 0 is invalid in an empty table, because no sample covers it.
    EXPECT_EQ(VYSampleTableDecodeTimeToSampleNum(empty.ref, 0, &s, nullptr, nullptr), kErrInvalidTime);
    EXPECT_EQ(VYSampleTableSampleNumToDecodeTime(empty.ref, 1, nullptr, nullptr, nullptr),
              kErrSampleNumberOutOfRange);
}

// Reordered frames: decode order I P B B with display offsets 10, 30, 0, 0 (duration 10).
TEST(SampleTableObject, DisplayOffsetsRangesAndExtremes) {
    Table t;
    // Decode times are 0, 10, 20 and 30. With the offsets added, the samples show at 10, 40, 20
    // and 30 for 10 units each, so together they fill 10 to 50. The last entry has an offset but
    // no samples.
    t.Add({{0, 100, 10, 10, 1, 0}, {100, 50, 10, 30, 1, 1}, {150, 40, 10, 0, 2, 1}, {190, 0, 10, -20, 0, 0}});
    struct Case {
        VYSampleNumber first;
        int64_t count;
        int64_t start, end;
    };
    const Case cases[] = {
        {1, 4, 10, 50},  // I shows at 10; P decodes at 10, shows 40 .. 50
        {3, 2, 20, 40},  // the B frames
        {2, 1, 40, 50},
        {4, 1, 30, 40},
    };
    for (const Case& c : cases) {
        int64_t start = 0, end = 0;
        ASSERT_EQ(VYSampleTableSampleNumRangeToDisplayTimeRange(t.ref, c.first, c.count, &start, &end),
                  kErrNone);
        EXPECT_EQ(start, c.start) << c.first << "+" << c.count;
        EXPECT_EQ(end, c.end) << c.first << "+" << c.count;
    }
    int64_t start, end;
    EXPECT_EQ(VYSampleTableSampleNumRangeToDisplayTimeRange(t.ref, 3, 3, &start, &end),
              kErrSampleNumberOutOfRange);
    // An empty range of samples has no display time and is refused, whereas an empty range of
    // entries is accepted elsewhere in these tests.
    EXPECT_EQ(VYSampleTableSampleNumRangeToDisplayTimeRange(t.ref, 1, 0, &start, &end), kErrParam);

    struct OffsetCase {
        int64_t startEntry, numEntries;
        int64_t min, max;
        Boolean any;
    };
    // The extremes look at samples, the "any" question at entries, and so the two differ for an
    // entry without samples. A range with no such samples, or no entries at all, answers 0 for
    // both extremes.
    const OffsetCase offsets[] = {
        {1, 4, 0, 30, true},                      // the empty entry's -20 does not count for the extremes
        {3, 1, 0, 0, false}, {4, 1, 0, 0, true},  // but it is a nonzero offset for the "any" question
        {2, 2, 0, 30, true}, {3, 0, 0, 0, false},
    };
    for (const OffsetCase& c : offsets) {
        int64_t lo = -1, hi = -1;
        Boolean any = 2;
        ASSERT_EQ(VYSampleTableGetMinAndMaxDisplayOffsets(t.ref, c.startEntry, c.numEntries, &lo, &hi),
                  kErrNone);
        EXPECT_EQ(lo, c.min) << c.startEntry;
        EXPECT_EQ(hi, c.max) << c.startEntry;
        ASSERT_EQ(VYSampleTableGetAnyNonZeroDisplayOffsetsExist(t.ref, c.startEntry, c.numEntries, &any),
                  kErrNone);
        EXPECT_EQ(any, c.any) << c.startEntry;
    }
    ASSERT_EQ(VYSampleTableSetEntryDisplayOffset(t.ref, 3, -5), kErrNone);
    int64_t lo, hi;
    // The changed entry brings the minimum to -5. The -20 of the empty entry still does not count,
    // and the maximum stays 30 from entry 2.
    ASSERT_EQ(VYSampleTableGetMinAndMaxDisplayOffsets(t.ref, 1, 4, &lo, &hi), kErrNone);
    EXPECT_EQ(lo, -5);
    EXPECT_EQ(hi, 30);
}

TEST(SampleTableObject, WideDataOffsets) {
    constexpr int64_t k4G = int64_t{1} << 32;
    struct Case {
        Entry entry;
        Boolean wide;
    };
    // What counts is where a sample starts, not where its data ends. 0x2000 bytes in two samples
    // put the second start at 4 GiB - 0x1000 + 0x1000, which is 4 GiB; as one sample the same
    // bytes cross that line without starting beyond it.
    const Case cases[] = {
        {{k4G - 1, 1, 1, 0, 1, 0}, false},  // the last 32-bit offset
        {{k4G, 1, 1, 0, 1, 0}, true},
        {{k4G - 0x1000, 0x2000, 1, 0, 2, 0}, true},   // the second sample starts at 4 GiB
        {{k4G - 0x1000, 0x2000, 1, 0, 1, 0}, false},  // one sample starting below it
        {{k4G * 3, 0, 1, 0, 0, 0}, false},            // no samples: nothing to address
    };
    for (const Case& c : cases) {
        Table t;
        t.Add({{0, 10, 1, 0, 1, 0}, c.entry});
        Boolean any = 2;
        ASSERT_EQ(VYSampleTableGetAny64BitDataOffsetsExist(t.ref, 1, 2, &any), kErrNone);
        EXPECT_EQ(any, c.wide) << c.entry.offset;
        // The question covers only the entries asked for: entry 1 alone is never wide, whatever
        // entry 2 holds.
        ASSERT_EQ(VYSampleTableGetAny64BitDataOffsetsExist(t.ref, 1, 1, &any), kErrNone);
        EXPECT_FALSE(any);
        // An edit that brings the entry down clears the flag.
        ASSERT_EQ(VYSampleTableSetEntryDataOffset(t.ref, 2, 0), kErrNone);
        ASSERT_EQ(VYSampleTableGetAny64BitDataOffsetsExist(t.ref, 1, 2, &any), kErrNone);
        EXPECT_FALSE(any);
    }
}

TEST(SampleTableObject, MutableCopyOfRangeIsIndependent) {
    Table t(44100);
    t.Add({{0, 10, 1, 0, 1, 0}, {10, 20, 2, 3, 2, 1}, {30, 30, 3, 0, 3, 0}});
    // The option list a sound handler passes: one 'copt' atom holding 3, then a terminator.
    uint8_t options[20];
    // Each option begins with its own size, and that size includes the 8 header bytes. The 12-byte
    // option is followed by a terminator of size 8 and type 0, which makes 20 bytes.
    StoreBE32(options, 12);
    StoreBE32(options + 4, FourCC("copt"));
    StoreBE32(options + 8, 3);
    StoreBE32(options + 12, 8);
    StoreBE32(options + 16, 0);
    VYMutableSampleTableRef copy = nullptr;
    ASSERT_EQ(VYSampleTableCreateMutableCopyFromRange(nullptr, t.ref, options, 2, 2, &copy), kErrNone);
    EXPECT_EQ(VYSampleTableGetTimeScale(copy), 44100);
    // These are entries 2 and 3 of the source, renumbered 1 and 2. Their decode time starts at 0
    // again, which the expansion also assumes.
    const std::vector<Entry> expected{{10, 20, 2, 3, 2, 1}, {30, 30, 3, 0, 3, 0}};
    CheckAgainstExpansion(copy, expected);
    // As the sound handler does: each entry's size becomes its sample count.
    for (int64_t k = 1; k <= 2; ++k) {
        uint32_t n = 0;
        ASSERT_EQ(VYSampleTableGetEntryNumberOfSamples(copy, k, &n), kErrNone);
        ASSERT_EQ(VYSampleTableSetEntryDataSize(copy, k, n), kErrNone);
    }
    uint32_t size = 0;
    ASSERT_EQ(VYSampleTableGetEntryDataSize(copy, 2, &size), kErrNone);
    EXPECT_EQ(size, 3u);
    ASSERT_EQ(VYSampleTableGetEntryDataSize(t.ref, 3, &size), kErrNone);
    EXPECT_EQ(size, 30u);  // the source is untouched
    VYSampleTableRelease(copy);

    struct Bad {
        int64_t start, count;
    };
    // The source has 3 entries. 0 lies before the first, 3 + 2 runs past the last, a negative
    // count is refused, and start 5 is too far even for an empty range.
    for (const Bad& b : {Bad{0, 1}, Bad{3, 2}, Bad{1, -1}, Bad{5, 0}}) {
        // A non-null marker is put in first, so the null check shows that a refused call clears
        // its output.
        copy = reinterpret_cast<VYMutableSampleTableRef>(1);
        EXPECT_EQ(VYSampleTableCreateMutableCopyFromRange(nullptr, t.ref, nullptr, b.start, b.count, &copy),
                  kErrParam)
            << b.start << "+" << b.count;
        EXPECT_EQ(copy, nullptr);
    }
    // Start 4 is one past the last entry. With count 0 that is still a valid range and gives an
    // empty table.
    ASSERT_EQ(VYSampleTableCreateMutableCopyFromRange(nullptr, t.ref, nullptr, 4, 0, &copy), kErrNone);
    EXPECT_EQ(VYSampleTableGetNumberOfEntries(copy), 0);
    VYSampleTableRelease(copy);
    StoreBE32(options, 4);  // an option atom smaller than its header
    EXPECT_EQ(VYSampleTableCreateMutableCopyFromRange(nullptr, t.ref, options, 1, 1, &copy), kErrParam);
}

TEST(SampleTableObject, ReplaceEntriesInsertsDeletesAndChecksScales) {
    Table t;
    t.Add({{0, 1, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 0}, {2, 1, 1, 0, 1, 0}});
    Table other;
    other.Add({{100, 4, 2, 0, 2, 0}, {200, 9, 3, 0, 3, 0}});
    // Entry 2 gives way to two entries, so the table grows from 3 to 4 and the old entry 3 moves
    // to the end.
    ASSERT_EQ(VYSampleTableReplaceEntries(t.ref, 2, 1, other.ref, 1, 2), kErrNone);
    CheckAgainstExpansion(
        t.ref, {{0, 1, 1, 0, 1, 0}, {100, 4, 2, 0, 2, 0}, {200, 9, 3, 0, 3, 0}, {2, 1, 1, 0, 1, 0}});
    // A count of 0 in the receiver inserts, and a source count of 0 deletes. After the insertion
    // there are 5 entries; deleting 4 and 5 removes the second copy of the entry at 200 and the
    // last original one.
    ASSERT_EQ(VYSampleTableReplaceEntries(t.ref, 1, 0, other.ref, 2, 1), kErrNone);  // insert at the front
    ASSERT_EQ(VYSampleTableReplaceEntries(t.ref, 4, 2, other.ref, 1, 0), kErrNone);  // delete two
    CheckAgainstExpansion(t.ref, {{200, 9, 3, 0, 3, 0}, {0, 1, 1, 0, 1, 0}, {100, 4, 2, 0, 2, 0}});

    Table otherScale(1000);
    otherScale.Add({0, 1, 1, 0, 1, 0});
    // Durations mean nothing without their time scale, so entries of a table with scale 1000 are
    // not accepted into one with 600. The next two calls run past the end of the receiver and of
    // the source.
    EXPECT_EQ(VYSampleTableReplaceEntries(t.ref, 1, 1, otherScale.ref, 1, 1), kErrParam);
    EXPECT_EQ(VYSampleTableReplaceEntries(t.ref, 3, 2, other.ref, 1, 1), kErrParam);
    EXPECT_EQ(VYSampleTableReplaceEntries(t.ref, 1, 1, other.ref, 2, 2), kErrParam);
    CheckAgainstExpansion(t.ref, {{200, 9, 3, 0, 3, 0}, {0, 1, 1, 0, 1, 0}, {100, 4, 2, 0, 2, 0}});
}

// Values that would break the sums are refused and leave the entry as it was.
TEST(SampleTableObject, RefusesEntriesOutsideTheLimits) {
    Table t;
    t.Add({{0, 10, 5, 0, 2, 0}, {10, 10, 5, 0, 2, 0}});
    const int64_t quarter = kVYSampleTableMaxTime / 4;
    struct Case {
        const char* what;
        Entry entry;
    };
    // Each case breaks a single limit. Three samples of half the time limit reach one and a half
    // times the limit and still fit in 64 bits; four of INT64_MAX / 2 do not fit, so the product
    // has to be guarded before it is compared.
    const Case cases[] = {
        {"negative duration", {0, 1, -1, 0, 1, 0}},
        {"negative offset", {-1, 1, 1, 0, 1, 0}},
        {"offset past the limit", {kVYSampleTableMaxDataOffset + 1, 1, 1, 0, 1, 0}},
        {"display offset past the limit", {0, 1, 1, kVYSampleTableMaxDisplayOffset + 1, 1, 0}},
        {"run longer than the time limit", {0, 1, quarter * 2, 0, 3, 0}},
        {"count times duration overflowing", {0, 1, INT64_MAX / 2, 0, 4, 0}},
    };
    for (const Case& c : cases) {
        const Entry& e = c.entry;
        EXPECT_EQ(VYSampleTableSetEntryInfo(t.ref, 2, e.offset, e.size, e.duration, e.displayOffset, e.count,
                                            e.flags),
                  kErrParam)
            << c.what;
        EXPECT_EQ(
            VYSampleTableAddEntry(t.ref, e.offset, e.size, e.duration, e.displayOffset, e.count, e.flags),
            kErrParam)
            << c.what;
    }
    // Each entry alone fits, but not the sum of both.
    EXPECT_EQ(VYSampleTableSetEntryInfo(t.ref, 1, 0, 1, quarter, 0, 2, 0), kErrNone);
    // Entry 1 now takes half of the time limit. Three quarters more would reach five quarters in
    // all, so the total has to be checked on edits and on additions alike.
    EXPECT_EQ(VYSampleTableSetEntryInfo(t.ref, 2, 0, 1, quarter, 0, 3, 0), kErrParam);
    EXPECT_EQ(VYSampleTableAddEntry(t.ref, 0, 1, quarter, 0, 3, 0), kErrParam);
    // Entry 2 must still hold its first values after all the refused edits. Entry 1 has 1 byte for
    // 2 samples, which rounds down to size 0 for each.
    CheckAgainstExpansion(t.ref, {{0, 1, quarter, 0, 2, 0}, {10, 10, 5, 0, 2, 0}});

    // The table has 2 entries, so 0 and 3 are just outside on both sides.
    for (int64_t bad : {int64_t{0}, int64_t{3}}) {
        uint32_t v;
        EXPECT_EQ(VYSampleTableGetEntrySampleFlags(t.ref, bad, &v), kErrParam);
        EXPECT_EQ(VYSampleTableSetEntrySampleFlags(t.ref, bad, 1), kErrParam);
    }
    VYMutableSampleTableRef none = nullptr;
    // A time scale of 0 gives no unit of time, so no table is created for it.
    EXPECT_EQ(VYSampleTableCreateMutable(nullptr, 0, &none), kErrParam);
    EXPECT_EQ(VYSampleTableSetNumberOfEntries(t.ref, -1), kErrParam);
}

// Creation gives the first reference and Retain a second, so the table must outlive one release.
// Release and Retain both have to accept null.
TEST(SampleTableObject, RetainKeepsTheTableAlive) {
    VYMutableSampleTableRef t = nullptr;
    ASSERT_EQ(VYSampleTableCreateMutable(nullptr, 600, &t), kErrNone);
    ASSERT_EQ(VYSampleTableAddEntry(t, 0, 4, 1, 0, 4, 0), kErrNone);
    EXPECT_EQ(VYSampleTableRetain(t), t);
    VYSampleTableRelease(t);
    EXPECT_EQ(VYSampleTableGetNumberOfSamples(t), 4);  // still alive: under ASan a use after free shows
    VYSampleTableRelease(t);
    VYSampleTableRelease(nullptr);
    EXPECT_EQ(VYSampleTableRetain(nullptr), nullptr);
}

namespace {

// Makes a description whose first word is its own size and whose second is the format, both
// big-endian; the remaining bytes are all fill, so that different descriptions compare as
// different. The caller disposes of the handle.
Handle Description(OSType format, uint8_t fill, size_t size = 32) {
    Handle h = NewHandle(static_cast<Size>(size));
    std::memset(*h, fill, size);
    StoreBE32(reinterpret_cast<uint8_t*>(*h), static_cast<uint32_t>(size));
    StoreBE32(reinterpret_cast<uint8_t*>(*h) + 4, format);
    return h;
}

std::vector<uint8_t> Bytes(Handle h) {
    return std::vector<uint8_t>(*h, *h + GetHandleSize(h));
}

}  // namespace

// Descriptions kept with the entries: each sample answers the ID of its entry's description, and a
// copy of it; copies of a range keep them, replacing entries from another table brings them over
// under the receiving table's IDs, and whole-entry edits keep them.
TEST(SampleTableObject, SampleDescriptionsFollowTheirEntries) {
    Table t;
    t.Add({{0, 30, 10, 0, 3, 0}, {30, 20, 10, 0, 2, 0}, {50, 10, 10, 0, 1, 0}});
    Handle a = Description(FourCC("avc1"), 0x11), b = Description(FourCC("text"), 0x22, 40);
    VYSampleDescriptionID ida = 0, idb = 0, again = 0;
    ASSERT_EQ(VYSampleTableAddSampleDescription(t.ref, a, 1, &ida), kErrNone);
    ASSERT_EQ(VYSampleTableAddSampleDescription(t.ref, b, 2, &idb), kErrNone);
    // IDs are given out in order from 1, and adding a again uses up none: the next new description
    // gets 3.
    ASSERT_EQ(VYSampleTableAddSampleDescription(t.ref, a, 1, &again), kErrNone);
    EXPECT_EQ(ida, 1);
    EXPECT_EQ(idb, 2);
    EXPECT_EQ(again, ida);  // an equal description is kept once
    VYSampleDescriptionID other = 0;
    ASSERT_EQ(VYSampleTableAddSampleDescription(t.ref, a, 3, &other), kErrNone);
    EXPECT_EQ(other, 3);  // another media index is another description
    ASSERT_EQ(VYSampleTableSetEntrySampleDescriptionID(t.ref, 1, ida), kErrNone);
    ASSERT_EQ(VYSampleTableSetEntrySampleDescriptionID(t.ref, 2, idb), kErrNone);
    // Only 1 to 3 are known IDs here. Entry 3 must stay without a description, which the samples
    // below show.
    EXPECT_EQ(VYSampleTableSetEntrySampleDescriptionID(t.ref, 3, 9), kErrBadSampleDescriptionIndex);
    // A whole-entry edit keeps the description.
    ASSERT_EQ(VYSampleTableSetEntryInfo(t.ref, 2, 30, 20, 10, 0, 2, 1), kErrNone);
    // Sample 6 answers 0 because its entry has no description; 0 and 7 answer 0 because no such
    // samples exist.
    const VYSampleDescriptionID bySample[] = {0, 1, 1, 1, 2, 2, 0, 0};  // samples 0 .. 7
    for (VYSampleNumber n = 0; n < 8; ++n)
        EXPECT_EQ(VYSampleTableGetSampleDescriptionID(t.ref, n), bySample[n]) << n;

    Handle copy = nullptr;
    SInt32 index = 0;
    ASSERT_EQ(VYSampleTableCopySampleDescription(t.ref, idb, &index, &copy), kErrNone);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Bytes(copy), Bytes(b));
    DisposeHandle(copy);
    // copy still holds the pointer just disposed of, so the failing call has to set it to null.
    EXPECT_EQ(VYSampleTableCopySampleDescription(t.ref, 0, &index, &copy), kErrBadSampleDescriptionIndex);
    EXPECT_EQ(copy, nullptr);

    // A copy of entries 2 .. 3 keeps the descriptions and their IDs.
    VYMutableSampleTableRef part = nullptr;
    ASSERT_EQ(VYSampleTableCreateMutableCopyFromRange(nullptr, t.ref, nullptr, 2, 2, &part), kErrNone);
    // Sample 1 of the copy was sample 4 of t. The description with ida comes along too, although
    // no copied entry uses it, and so the IDs stay the same.
    EXPECT_EQ(VYSampleTableGetSampleDescriptionID(part, 1), idb);
    ASSERT_EQ(VYSampleTableCopySampleDescription(part, ida, &index, &copy), kErrNone);
    EXPECT_EQ(Bytes(copy), Bytes(a));
    DisposeHandle(copy);

    // Entries of another table come with their descriptions: the equal one maps onto the
    // receiver's ID, a new one gets the next.
    Table u;
    u.Add({{100, 10, 5, 0, 1, 0}, {110, 10, 5, 0, 1, 0}});
    Handle c = Description(FourCC("mp4a"), 0x33);
    VYSampleDescriptionID ua = 0, uc = 0;
    // c is added before a, so in u the ID 1 means c and 2 means a. In t those IDs mean a and b, so
    // taking them over unchanged would give both entries the wrong description.
    ASSERT_EQ(VYSampleTableAddSampleDescription(u.ref, c, 1, &uc), kErrNone);
    ASSERT_EQ(VYSampleTableAddSampleDescription(u.ref, a, 1, &ua), kErrNone);
    ASSERT_EQ(VYSampleTableSetEntrySampleDescriptionID(u.ref, 1, ua), kErrNone);
    ASSERT_EQ(VYSampleTableSetEntrySampleDescriptionID(u.ref, 2, uc), kErrNone);
    // Replacing 0 entries at position 4 of a table with 3 entries appends both entries of u.
    ASSERT_EQ(VYSampleTableReplaceEntries(t.ref, 4, 0, u.ref, 1, 2), kErrNone);
    VYSampleDescriptionID id = -1;
    ASSERT_EQ(VYSampleTableGetEntrySampleDescriptionID(t.ref, 4, &id), kErrNone);
    EXPECT_EQ(id, ida);
    ASSERT_EQ(VYSampleTableGetEntrySampleDescriptionID(t.ref, 5, &id), kErrNone);
    // t already had three descriptions, so c becomes number 4.
    EXPECT_EQ(id, 4);
    ASSERT_EQ(VYSampleTableCopySampleDescription(t.ref, 4, &index, &copy), kErrNone);
    // Compared here, before the size word of c is overwritten below.
    EXPECT_EQ(Bytes(copy), Bytes(c));
    DisposeHandle(copy);

    // A description shorter than its size word says is refused.
    StoreBE32(reinterpret_cast<uint8_t*>(*c), 99);
    // c now claims 99 bytes while its handle has 32, so reading by the size word would go past the
    // end.
    EXPECT_EQ(VYSampleTableAddSampleDescription(t.ref, c, 1, &id), kErrParam);
    EXPECT_EQ(VYSampleTableAddSampleDescription(t.ref, nullptr, 1, &id), kErrParam);
    VYSampleTableRelease(part);
    DisposeHandle(a);
    DisposeHandle(b);
    DisposeHandle(c);
}

}  // namespace
