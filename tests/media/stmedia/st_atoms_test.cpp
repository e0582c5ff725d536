// The 'stbl' reader's checks and derived values, the writer's order and rules, hostile child
// atoms, 'dinf'/'dref' in both forms, sample information and the first-key-sample queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/atoms/atoms.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_atoms.h"
#include "media/stmedia/st_sample_table.h"
#include "tests/support/st_table_builder.h"
#include "tests/support/stbl_bytes.h"

namespace {

// A minimal consistent set of children: n samples of size 10, one per chunk, duration 100.
Bytes Stsd() {
    // The words 0 and 1 are the version/flags word and the entry count. The single description
    // gives description index 1 something to name, which the run in Stsc() relies on.
    return MakeAtom("stsd", Cat({Words({0, 1}), MakeDescription("avc1")}));
}
// One run covers all n samples, so decode times are multiples of the duration: Stts(4) gives 0,
// 100, 200 and 300, ending at 400.
Bytes Stts(uint32_t n, uint32_t duration = 100) {
    return MakeFullAtom("stts", 0, {1, n, duration});
}
// The words are one entry, then first chunk 1, one sample per chunk and description 1. A run holds
// until the next one starts, so this one serves however many chunks the offset table lists.
Bytes Stsc() {
    return MakeFullAtom("stsc", 0, {1, 1, 1, 1});
}
// A nonzero first word is the size shared by all samples, so no size list follows the count. With
// 0 there, the table would need n sizes after it.
Bytes Stsz(uint32_t n) {
    return MakeFullAtom("stsz", 0, {10, n});
}
// Offsets step by 10, the sample size in Stsz(), so one-sample chunks lie end to end: Stco(3)
// lists 1000, 1010 and 1020.
Bytes Stco(uint32_t n, uint32_t first = 1000) {
    Bytes words = Words({0, n});
    for (uint32_t i = 0; i < n; ++i) {
        Bytes w = Words({first + 10 * i});
        words.insert(words.end(), w.begin(), w.end());
    }
    return MakeAtom("stco", words);
}
// Gives the offsets 64 bits each, so that a test can place chunks past 4 GB. The entries follow
// the same step of 10 as in Stco().
Bytes Co64(uint32_t n, uint64_t first) {
    Bytes out = Words({0, n});
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b[8];
        StoreBE64(b, first + 10 * i);
        out.insert(out.end(), b, b + 8);
    }
    return MakeAtom("co64", out);
}

// Reads the bytes of an 'stbl' atom; the bytes live in an exactly sized heap block, so any read
// past them is seen by the address sanitizer.
struct ReadResult {
    // The table comes back whether or not the read succeeded, and the caller owns it. A test has
    // to dispose of it on the failure path too, directly or through an STTableHolder.
    VYStatus err;
    Handle table;
};
// Builds a new table and reads one whole 'stbl' into it. The heap block is gone when this returns,
// so a table that still pointed into the source bytes would also be caught by the address
// sanitizer once a test looks at it. Without a validator, no callback is asked about the
// descriptions.
ReadResult ReadStbl(const Bytes& stbl, const STDescriptionValidator* validator = nullptr) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[stbl.size()]);
    std::memcpy(exact.get(), stbl.data(), stbl.size());
    MemoryAtomSource src(exact.get(), stbl.size());
    AtomReader r(src);
    Handle table = nullptr;
    // ASSERT_* can be used only in functions returning void, so the helpers that return a value
    // check with EXPECT_* and carry on.
    EXPECT_EQ(STNewSampleTable(&table), kErrNone);
    const VYStatus err = STGetSampleTableAtom(&r, table, validator);
    return {err, table};
}

// Writes the table in the default format and returns the bytes. A failed write is recorded against
// the running test, but whatever reached the handle is still returned, so later comparisons may
// fail as well.
Bytes WriteStbl(Handle table) {
    Handle out = NewHandle(0);
    HandleAtomSink sink(out);
    AtomWriter w{&sink};
    EXPECT_EQ(STPutSampleTableAtom(&w, table), kErrNone);
    // The handle is dereferenced only after the writer is done, because its block can move while
    // it grows. The bytes are copied out before the handle is disposed of.
    Bytes bytes(*out, *out + GetHandleSize(out));
    DisposeHandle(out);
    return bytes;
}

// Types of the children of a written 'stbl', in order.
std::vector<std::string> ChildTypes(const Bytes& stbl) {
    std::vector<std::string> out;
    // Starts at 8 to step over the 'stbl' header itself, and goes on only while a whole child
    // header of size and type is left.
    for (size_t at = 8; at + 8 <= stbl.size();) {
        const uint32_t size = LoadBE32(stbl.data() + at);
        out.emplace_back(reinterpret_cast<const char*>(stbl.data() + at + 4), 4);
        // A size below 8 cannot cover its own header, and a size of 0 would keep the loop on the
        // same child for ever. The type has been recorded by then, so such a child still shows up
        // in the result.
        if (size < 8) break;
        at += size;
    }
    return out;
}

struct Sample {
    // The offset is what is added to the decode time to get the display time, and it may be
    // negative.
    int64_t decode, duration, offset;
};
// Asks for the samples one by one, numbered from 1, so that tables whose runs are split
// differently can still be compared by what they say about each sample.
std::vector<Sample> Samples(Handle table) {
    STSampleTableQueries q(table);
    uint32_t n = 0;
    EXPECT_EQ(q.GetSampleCount(&n), kErrNone);
    std::vector<Sample> out;
    for (uint32_t s = 1; s <= n; ++s) {
        STSampleTimeInfo info{};
        EXPECT_EQ(q.SampleNumToDecodeTime(s, &info), kErrNone);
        out.push_back({info.decodeTime, info.duration, info.displayOffset});
    }
    return out;
}

// The flag has the opposite sense: it is set on samples that are not sync samples, so a clear bit
// means sync.
bool IsSync(Handle table, uint32_t sample) {
    STSampleTableQueries q(table);
    uint32_t flags = 0;
    EXPECT_EQ(q.GetSampleFlags(sample, kSTSampleFlagNotSync, &flags), kErrNone);
    return (flags & kSTSampleFlagNotSync) == 0;
}

TEST(StblRead, MalformedChildrenFailWithoutReadingPastTheAtom) {
    // These five children agree on three samples in three chunks and would read without error, so
    // the failure has to come from the child added after them.
    const Bytes base = Cat({Stsd(), Stts(3), Stsc(), Stsz(3), Stco(3)});
    struct Case {
        const char* name;
        // Several counts are picked to wrap in 32-bit arithmetic. The 'ctts' count 0x80000000
        // times 8 bytes an entry is 2^34, which is 0 in 32 bits and would pass a check against the
        // payload size. Likewise the two 'stts' runs of 0x7FFFFFFF and 2 samples add up to
        // 0x80000001, past the signed 32-bit range.
        Bytes child;
        // The expected status is the same for the whole list: a malformed child is reported as a
        // bad atom, whichever rule it broke.
        VYStatus expected;
    } cases[] = {
        {"stts count beyond payload", MakeFullAtom("stts", 0, {2, 3, 100}), kErrBadPublicMovieAtom},
        {"stts count near 2^32", MakeFullAtom("stts", 0, {0xFFFFFFFF, 3, 100}), kErrBadPublicMovieAtom},
        {"stts count above 2^24", MakeFullAtom("stts", 0, {16777217}), kErrBadPublicMovieAtom},
        {"stts short payload", MakeAtom("stts", Words({0})), kErrBadPublicMovieAtom},
        {"stts version 1", MakeFullAtom("stts", 0x01000000, {1, 3, 100}), kErrBadPublicMovieAtom},
        {"stts sample counts past 2^31", MakeFullAtom("stts", 0, {2, 0x7FFFFFFF, 1, 2, 1}),
         kErrBadPublicMovieAtom},
        {"stsz sizes beyond payload", MakeFullAtom("stsz", 0, {0, 4, 1, 2, 3}), kErrBadPublicMovieAtom},
        {"stsz count near 2^32 without sizes", MakeFullAtom("stsz", 0, {0, 0xFFFFFFF0}),
         kErrBadPublicMovieAtom},
        {"stsz constant size, count past 2^31", MakeFullAtom("stsz", 0, {4, 0x80000000}),
         kErrBadPublicMovieAtom},
        {"stsz header only", MakeAtom("stsz", Words({0, 0})), kErrBadPublicMovieAtom},
        {"stco count near 2^32", MakeFullAtom("stco", 0, {0xFFFFFFFF, 1}), kErrBadPublicMovieAtom},
        {"stco count beyond payload", MakeFullAtom("stco", 0, {4, 1, 2, 3}), kErrBadPublicMovieAtom},
        {"co64 count near 2^32", MakeFullAtom("co64", 0, {0xFFFFFFFF, 0, 1}), kErrBadPublicMovieAtom},
        {"stsc count beyond payload", MakeFullAtom("stsc", 0, {2, 1, 1, 1}), kErrBadPublicMovieAtom},
        {"stsc count near 2^32", MakeFullAtom("stsc", 0, {0xFFFFFFFF, 1, 1, 1}), kErrBadPublicMovieAtom},
        {"stgs count near 2^32", MakeFullAtom("stgs", 0, {0xFFFFFFFF, 3, 100}), kErrBadPublicMovieAtom},
        {"stss count near 2^32", MakeFullAtom("stss", 0, {0xFFFFFFFF, 1}), kErrBadPublicMovieAtom},
        {"ctts count beyond payload", MakeFullAtom("ctts", 0, {2, 3, 1}), kErrBadPublicMovieAtom},
        {"stsh count near 2^32", MakeFullAtom("stsh", 0, {0xFFFFFFFF, 2, 1}), kErrBadPublicMovieAtom},
        {"stps count near 2^32", MakeFullAtom("stps", 0, {0xFFFFFFFF, 1}), kErrBadPublicMovieAtom},
        {"stid count near 2^32", MakeFullAtom("stid", 0, {0xFFFFFFFF, 1}), kErrBadPublicMovieAtom},
        {"co64 entries past the atom", MakeFullAtom("co64", 0, {2, 0, 1, 0}), kErrBadPublicMovieAtom},
        {"stss count beyond payload", MakeFullAtom("stss", 0, {5, 1}), kErrBadPublicMovieAtom},
        {"ctts count near 2^32", MakeFullAtom("ctts", 0, {0x80000000, 1, 1}), kErrBadPublicMovieAtom},
        {"ctts version 2", MakeFullAtom("ctts", 0x02000000, {1, 3, 1}), kErrBadPublicMovieAtom},
        {"stsh entries past the atom", MakeFullAtom("stsh", 0, {1, 2}), kErrBadPublicMovieAtom},
        {"stps count beyond payload", MakeFullAtom("stps", 0, {2, 1}), kErrBadPublicMovieAtom},
        {"stid count beyond payload", MakeFullAtom("stid", 0, {3, 1}), kErrBadPublicMovieAtom},
        {"sdtp version 1", MakeFullAtom("sdtp", 0x01000000, {}), kErrBadPublicMovieAtom},
        {"cslg short", MakeFullAtom("cslg", 0, {0, 0, 0, 0}), kErrBadPublicMovieAtom},
        {"stsc entry with samples per chunk 0", MakeFullAtom("stsc", 0, {1, 1, 0, 1}),
         kErrBadPublicMovieAtom},
        {"stsc entry with first chunk 0", MakeFullAtom("stsc", 0, {1, 0, 1, 1}), kErrBadPublicMovieAtom},
        {"stsc entry with description index 0", MakeFullAtom("stsc", 0, {1, 1, 1, 0}),
         kErrBadPublicMovieAtom},
        {"stsc first chunks going back", MakeFullAtom("stsc", 0, {2, 2, 1, 1, 1, 1, 1}),
         kErrBadPublicMovieAtom},
        {"stsc first chunk past the chunk count", MakeFullAtom("stsc", 0, {2, 1, 1, 1, 4, 1, 1}),
         kErrBadPublicMovieAtom},
        {"stsd entry past the atom", MakeAtom("stsd", Cat({Words({0, 1, 40}), Bytes(12)})),
         kErrBadPublicMovieAtom},
        {"stsd count beyond entries", MakeAtom("stsd", Cat({Words({0, 2}), MakeDescription("avc1")})),
         kErrBadPublicMovieAtom},
        {"stsd description shorter than 16",
         MakeAtom("stsd", Cat({Words({0, 1}), MakeDescription("avc1", 1, 12)})), kErrBadPublicMovieAtom},
        {"child size past stbl", Words({0x100, FourCC("stss"), 0, 0}), kErrBadPublicMovieAtom},
    };
    // Some cases break a rule only in combination with the base. The run starting at chunk 4 is
    // refused because Stco(3) has three chunks, and the last child claims 0x100 bytes where only
    // its 16 are left in the parent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The child goes last, so that it replaces the good one of the same type.
        ReadResult r = ReadStbl(MakeAtom("stbl", Cat({base, c.child})));
        // The check does not stop the test, so the table below is still disposed of when the
        // status is wrong.
        EXPECT_EQ(r.err, c.expected);
        EXPECT_EQ(STDisposeSampleTable(r.table), kErrNone);  // tables read so far are released cleanly
    }
}

// Each refusal also records where it arose: the table that is missing or at fault.
TEST(StblRead, SamplesWithoutTheirTablesAreRefused) {
    // Here the children are mostly well formed one by one, and the refusal comes from comparing
    // them. kErrInvalidMovie stands for a needed table that is absent or has no content,
    // kErrBadPublicMovieAtom for a wrong reference or a second description table.
    struct Case {
        const char* name;
        Bytes children;
        VYStatus expected;
        OSType atom;  // of the recorded place
        // Entries count from 1, and 0 means the table as a whole. The run starting at chunk 3 is
        // the second 'stsc' entry and names description 2 where only one exists, so its place is
        // entry 2.
        UInt32 entry;
    } cases[] = {
        {"no time table", Cat({Stsd(), Stsc(), Stsz(3), Stco(3)}), kErrInvalidMovie, FourCC("stts"), 0},
        {"no sample-to-chunk table", Cat({Stsd(), Stts(3), Stsz(3), Stco(3)}), kErrInvalidMovie,
         FourCC("stsc"), 0},
        {"no chunk offsets", Cat({Stsd(), Stts(3), Stsc(), Stsz(3)}), kErrInvalidMovie, FourCC("stco"), 0},
        {"a time table of no samples",
         Cat({Stsd(), MakeFullAtom("stts", 0, {1, 0, 100}), Stsc(), Stsz(3), Stco(3)}), kErrInvalidMovie,
         FourCC("stts"), 0},
        {"no sample descriptions", Cat({MakeFullAtom("stsd", 0, {0}), Stts(3), Stsc(), Stsz(3), Stco(3)}),
         kErrInvalidMovie, FourCC("stsd"), 0},
        {"a chunk run naming a description not there",
         Cat({Stsd(), Stts(3), MakeFullAtom("stsc", 0, {2, 1, 1, 1, 3, 1, 2}), Stsz(3), Stco(3)}),
         kErrBadPublicMovieAtom, FourCC("stsc"), 2},
        {"two description tables", Cat({Stsd(), Stts(3), Stsc(), Stsz(3), Stco(3), Stsd()}),
         kErrBadPublicMovieAtom, FourCC("stsd"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded place outlasts a call, so it is cleared first. Otherwise a place left by
        // the previous case could satisfy the checks below.
        VYClearMovieErrorPlace();
        ReadResult r = ReadStbl(MakeAtom("stbl", c.children));
        EXPECT_EQ(r.err, c.expected);
        VYMovieErrorPlace place;
        ASSERT_TRUE(VYGetMovieErrorPlace(&place));
        EXPECT_EQ(place.atom, c.atom);
        EXPECT_EQ(place.entry, c.entry);
        // The place also carries a text, and a first character of zero would mean that it is
        // empty.
        EXPECT_NE(place.meaning[0], 0);
        STDisposeSampleTable(r.table);
    }
    // Without samples nothing is required.
    ReadResult empty =
        ReadStbl(MakeAtom("stbl", Cat({MakeFullAtom("stsd", 0, {0}), MakeFullAtom("stsz", 0, {0, 0})})));
    // Here 'stts', 'stsc' and 'stco' are all absent and the description count is 0, which is
    // refused above for a table with three samples. The sample count of 0 makes the difference.
    EXPECT_EQ(empty.err, kErrNone);
    STDisposeSampleTable(empty.table);
}

TEST(StblRead, DerivedValues) {
    // Durations 0 and negative read as 1; equal trailing sample-to-chunk entries read as one.
    {
        // The time runs are one sample of 0, one of -1 and two of 50. With the first two raised to
        // 1, the samples start at 0, 1, 2 and 52 and the media ends at 102. The chunk runs give 2
        // + 1 + 1 samples over three chunks, which makes the four that Stsz(4) counts.
        ReadResult r = ReadStbl(MakeAtom(
            "stbl", Cat({Stsd(), MakeFullAtom("stts", 0, {3, 1, 0, 1, 0xFFFFFFFF, 2, 50}),
                         MakeFullAtom("stsc", 0, {3, 1, 2, 1, 2, 1, 1, 2, 1, 1}), Stsz(4), Stco(3)})));
        ASSERT_EQ(r.err, kErrNone);
        STTableHolder holder(r.table);
        const std::vector<Sample> s = Samples(r.table);
        ASSERT_EQ(s.size(), 4u);
        // A duration of at least 1 keeps decode times strictly rising, so no two samples share a
        // decode time and a time leads to one sample.
        EXPECT_EQ(s[0].duration, 1);
        EXPECT_EQ(s[1].duration, 1);
        EXPECT_EQ(s[1].decode, 1);
        EXPECT_EQ(s[2].decode, 2);
        EXPECT_EQ(s[3].decode, 52);
        const STSampleTable* t = STRecord(r.table);
        EXPECT_EQ(t->decodeDuration, 102);
        // Without display offsets the display end is the same as the decode duration.
        EXPECT_EQ(t->displayEnd, 102);
        // The file has three entries, but the second and third are both {2, 1, 1}, so one of them
        // goes.
        ASSERT_EQ(t->stscCount, 2);
        // Entries are numbered from 1, so e[2] is the last real one and e[3] the closing one.
        // Chunk 1 holds samples 1 and 2, which makes 3 the first sample of the second run.
        const STSampleToChunkEntry* e = STTable<STSampleToChunkEntry>(t->stsc);
        EXPECT_EQ(e[2].firstSample, 3u);
        EXPECT_EQ(e[3].firstChunk, 4u);   // sentinel
        EXPECT_EQ(e[3].firstSample, 5u);  // one past the last sample
        EXPECT_EQ(e[3].samplesPerChunk, 0u);
    }
    // Both chunk-offset kinds: the 64-bit table wins in either order.
    for (bool co64First : {true, false}) {
        SCOPED_TRACE(co64First ? "co64 first" : "stco first");
        // The two tables disagree on purpose: chunk 3 is at 1020 in one and at 2^32 + 20 in the
        // other, so the offset found shows which table was used.
        const Bytes offsets =
            co64First ? Cat({Co64(3, 0x100000000ull), Stco(3)}) : Cat({Stco(3), Co64(3, 0x100000000ull)});
        ReadResult r = ReadStbl(MakeAtom("stbl", Cat({Stsd(), Stts(3), Stsc(), Stsz(3), offsets})));
        ASSERT_EQ(r.err, kErrNone);
        STTableHolder holder(r.table);
        // Only one offset table is kept after the read, so no later query can choose the wrong
        // one.
        EXPECT_EQ(STRecord(r.table)->stco, nullptr);
        STSampleTableQueries q(r.table);
        int64_t offset = 0;
        ASSERT_EQ(q.GetChunkOffset64Size(3, nullptr, &offset), kErrNone);
        // Chunk 3 lies two steps of 10 after the first. The value does not fit in 32 bits, so a
        // truncated offset would come out as 20.
        EXPECT_EQ(offset, 0x100000000ll + 20);
    }
}

TEST(StblRead, CompositionOffsets) {
    struct Case {
        const char* name;
        Bytes ctts;
        // Samples past the end of the 'ctts' runs have offset 0, and runs reaching past the last
        // sample are cut off there.
        std::vector<int64_t> offsets;  // per sample
        bool hasOffsets;
        // The start is the smallest display time and the end the largest display time plus that
        // sample's duration. Offsets 200, 0, 0, 100 on decode times 0, 100, 200, 300 show samples
        // at 200, 100, 200, 400, so the range is 100 to 500. The shift is what brings the least
        // offset up to 0: 100 for -100, and 0 when no offset is negative.
        int64_t displayStart, displayEnd, least, greatest, shift;
        uint32_t writtenVersion = 0;  // of the 'ctts' written back: 1 exactly when an offset is negative
    } cases[] = {
        {"offsets for every sample",
         MakeFullAtom("ctts", 0, {3, 1, 200, 2, 0, 1, 100}),
         {200, 0, 0, 100},
         true,
         100,
         500,
         0,
         200,
         0},
        {"fewer samples than the time table",
         MakeFullAtom("ctts", 0, {1, 2, 50}),
         {50, 50, 0, 0},
         true,
         50,
         400,
         50,
         50,
         0},
        {"negative offsets",
         MakeFullAtom("ctts", 0, {2, 2, static_cast<uint32_t>(-100), 2, 100}),
         {-100, -100, 100, 100},
         true,
         -100,
         500,
         -100,
         100,
         100,
         1},
        // Version 1 says the offsets are signed, as muxers write it with edit lists off.
        {"version 1, negative offsets",
         MakeFullAtom("ctts", 0x01000000, {3, 1, 0, 1, 200, 2, static_cast<uint32_t>(-100)}),
         {0, 200, -100, -100},
         true,
         0,
         400,
         -100,
         200,
         100,
         1},
        {"version 1, no offset negative",
         MakeFullAtom("ctts", 0x01000005, {2, 2, 100, 2, 0}),
         {100, 100, 0, 0},
         true,
         100,
         400,
         0,
         100,
         0,
         0},
        {"all zero", MakeFullAtom("ctts", 0, {2, 1, 0, 3, 0}), {0, 0, 0, 0}, false, 0, 400, 0, 0, 0},
        {"offsets only past the last sample",
         MakeFullAtom("ctts", 0, {2, 4, 0, 3, 70}),
         {0, 0, 0, 0},
         false,
         0,
         400,
         0,
         0,
         0},
        {"more samples than the time table",
         MakeFullAtom("ctts", 0, {1, 9, 10}),
         {10, 10, 10, 10},
         true,
         10,
         410,
         10,
         10,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four samples of 100 each, so the decode side is the same in all cases and only the
        // offsets vary.
        ReadResult r = ReadStbl(MakeAtom("stbl", Cat({Stsd(), Stts(4), c.ctts, Stsc(), Stsz(4), Stco(4)})));
        ASSERT_EQ(r.err, kErrNone);
        STTableHolder holder(r.table);
        const std::vector<Sample> s = Samples(r.table);
        ASSERT_EQ(s.size(), c.offsets.size());
        for (size_t i = 0; i < s.size(); ++i) {
            EXPECT_EQ(s[i].offset, c.offsets[i]) << "sample " << i + 1;
            // Splitting the time runs by offset must leave decode times and durations as 'stts'
            // gave them.
            EXPECT_EQ(s[i].decode, 100 * static_cast<int64_t>(i));
            EXPECT_EQ(s[i].duration, 100);
        }
        const STSampleTable* t = STRecord(r.table);
        // The flag is about the samples that exist. In the case with 70 only past sample 4, the
        // first run uses up all four samples with offset 0, so the table counts as having no
        // offsets.
        EXPECT_EQ(t->hasDisplayOffsets, c.hasOffsets ? 1 : 0);
        EXPECT_EQ(t->displayBoundsKnown, 1);
        EXPECT_EQ(t->displayStart, c.displayStart);
        EXPECT_EQ(t->displayEnd, c.displayEnd);
        // Least and greatest come from the samples that 'ctts' covers. With one run of two samples
        // at 50, both are 50, although samples 3 and 4 fall back to 0.
        EXPECT_EQ(t->leastDisplayOffset, c.least);
        EXPECT_EQ(t->greatestDisplayOffset, c.greatest);
        EXPECT_EQ(t->compositionShift, c.shift);
        // The reader merges the offsets into the time table, which is where Samples() gets them,
        // and no separate composition table stays behind.
        EXPECT_EQ(t->cttsCount, 0);
        EXPECT_EQ(t->ctts, nullptr);

        // Without display offsets neither 'ctts' nor 'cslg' is written back.
        const Bytes written = WriteStbl(r.table);
        const std::vector<std::string> types = ChildTypes(written);
        const bool wroteCtts = std::find(types.begin(), types.end(), "ctts") != types.end();
        EXPECT_EQ(wroteCtts, c.hasOffsets);
        if (!c.hasOffsets) {
            EXPECT_EQ(std::find(types.begin(), types.end(), "cslg"), types.end());
            // There is no 'ctts' in the bytes to examine, so the rest of the case does not apply.
            continue;
        }
        // The version follows the offsets; the flags are kept; read again, the offsets stay.
        const size_t at =
            std::search(written.begin(), written.end(), std::begin("ctts"), std::begin("ctts") + 4) -
            written.begin();
        // A search without a match yields the end of the bytes, so this stops the test before
        // anything is read past them.
        ASSERT_LT(at + 8, written.size());
        // The position is that of the type code, so the version/flags word is 4 further on, while
        // in the source atom it is at 8, after size and type. An input word of 0x01000005 without
        // negative offsets comes back as 0x00000005: version 0, flags 5.
        EXPECT_EQ(LoadBE32(written.data() + at + 4),
                  (c.writtenVersion << 24) | (LoadBE32(c.ctts.data() + 8) & 0xFFFFFF));
        // Reading the result again checks the version against the offsets: a negative one that
        // lost its sign on the way would differ from the first read.
        ReadResult again = ReadStbl(written);
        ASSERT_EQ(again.err, kErrNone);
        STTableHolder back(again.table);
        const std::vector<Sample> s2 = Samples(again.table);
        ASSERT_EQ(s2.size(), s.size());
        for (size_t i = 0; i < s.size(); ++i)
            EXPECT_EQ(s2[i].offset, s[i].offset) << "sample " << i + 1;
    }
}

TEST(StblRead, CompositionShiftAtomWinsOverTheMerge) {
    // In either order: the 'cslg' values are the table's, not those derived from 'ctts'.
    for (bool cslgFirst : {true, false}) {
        SCOPED_TRACE(cslgFirst ? "cslg first" : "cslg last");
        // Each value differs from what the 'ctts' below would give. Four offsets of 200 on times 0
        // to 300 derive a shift of 0, a least and greatest offset of 200 and a display range of
        // 200 to 600.
        const Bytes cslg = MakeFullAtom("cslg", 0, {7, static_cast<uint32_t>(-7), 300, 11, 999});
        const Bytes rest =
            Cat({Stsd(), Stts(4), MakeFullAtom("ctts", 0, {1, 4, 200}), Stsc(), Stsz(4), Stco(4)});
        // With 'cslg' first, the merge that follows must not overwrite its values; with it last,
        // it must replace values already derived.
        ReadResult r = ReadStbl(MakeAtom("stbl", cslgFirst ? Cat({cslg, rest}) : Cat({rest, cslg})));
        ASSERT_EQ(r.err, kErrNone);
        STTableHolder holder(r.table);
        const STSampleTable* t = STRecord(r.table);
        EXPECT_EQ(t->compositionShift, 7);
        EXPECT_EQ(t->leastDisplayOffset, -7);
        EXPECT_EQ(t->greatestDisplayOffset, 300);
        EXPECT_EQ(t->displayStart, 11);
        EXPECT_EQ(t->displayEnd, 999);
        // The decode duration has no field in 'cslg' and still comes from the time table, 4 times
        // 100.
        EXPECT_EQ(t->decodeDuration, 400);
    }
}

TEST(StblRead, SyncSampleTables) {
    struct Case {
        const char* name;
        Bytes stss;  // empty: no 'stss'
        // An absent table and an empty one mean opposite things, so the reader has to keep "no
        // table" apart from "a table with count 0".
        std::vector<bool> sync;
    } cases[] = {
        {"no table: every sample", {}, {true, true, true}},
        {"empty table: none", MakeFullAtom("stss", 0, {0}), {false, false, false}},
        {"samples 1 and 3", MakeFullAtom("stss", 0, {2, 1, 3}), {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the case without a table, the empty bytes add nothing to the concatenation, so no
        // 'stss' is in the atom at all.
        ReadResult r = ReadStbl(MakeAtom("stbl", Cat({Stsd(), Stts(3), c.stss, Stsc(), Stsz(3), Stco(3)})));
        ASSERT_EQ(r.err, kErrNone);
        STTableHolder holder(r.table);
        for (uint32_t s = 1; s <= 3; ++s)
            EXPECT_EQ(IsSync(r.table, s), c.sync[s - 1]) << "sample " << s;
        // Written and read again, the answer is the same (an empty table is written with count 0).
        const Bytes again = WriteStbl(r.table);
        ReadResult r2 = ReadStbl(again);
        ASSERT_EQ(r2.err, kErrNone);
        STTableHolder holder2(r2.table);
        for (uint32_t s = 1; s <= 3; ++s)
            EXPECT_EQ(IsSync(r2.table, s), c.sync[s - 1]) << "sample " << s << " after writing";
    }
}

// A partial-sync table with no entries says nothing, so it is dropped; one with entries is kept.
TEST(StblRead, PartialSyncTables) {
    struct Case {
        const char* name;
        Bytes stps;
        std::vector<uint32_t> samples;
        // Unlike 'stss', an empty table here does not differ in meaning from an absent one, so it
        // need not survive the read.
        bool kept;
    } cases[] = {
        {"empty table: dropped", MakeFullAtom("stps", 0, {0}), {}, false},
        {"samples 2 and 3", MakeFullAtom("stps", 0, {2, 2, 3}), {2, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = ReadStbl(MakeAtom("stbl", Cat({Stsd(), Stts(3), c.stps, Stsc(), Stsz(3), Stco(3)})));
        ASSERT_EQ(r.err, kErrNone);
        STTableHolder holder(r.table);
        const STSampleTable* t = STRecord(r.table);
        EXPECT_EQ(t->stps != nullptr, c.kept);
        ASSERT_EQ(t->stpsCount, static_cast<int32_t>(c.samples.size()));
        // Slot 0 of the table is not an entry, hence the index i + 1.
        for (size_t i = 0; i < c.samples.size(); ++i)
            EXPECT_EQ(STTable<uint32_t>(t->stps)[i + 1], c.samples[i]);
        // Every sample stays a sync sample: a partial-sync table is no sync table.
        for (uint32_t s = 1; s <= 3; ++s)
            EXPECT_TRUE(IsSync(r.table, s)) << "sample " << s;
    }
}

TEST(StblRead, DescriptionValidatorRoutesAndClearsPrivateBytes) {
    // The fields that matter here are the six bytes from 8 to 13, filled with a pattern below, and
    // the 16-bit data reference index 1 at 14, which has to survive.
    Bytes description = MakeDescription("mp4a", 1, 20);
    StoreBE32(description.data() + 8, 0xDEADBEEF);  // private values of the running system
    StoreBE16(description.data() + 12, 0xBEEF);
    // The version/flags word 0xAB shows below that 'stsd' keeps this word as it was read.
    const Bytes stbl = MakeAtom("stbl", Cat({MakeAtom("stsd", Cat({Words({0x000000AB, 1}), description})),
                                             Stts(1), Stsc(), Stsz(1), Stco(1)}));
    struct Case {
        const char* name;
        VYStatus answer;
        // The validator's own status is not passed on. A refusal becomes kErrBadPublicMovieAtom,
        // and kErrBadComponentSelector, the answer of a validator without such a call, lets the
        // description through.
        VYStatus expected;
    } cases[] = {
        {"accepted", kErrNone, kErrNone},
        {"selector not implemented counts as valid", kErrBadComponentSelector, kErrNone},
        {"refused", kErrBadSampleDescription, kErrBadPublicMovieAtom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda captures nothing, so the record travels through the validator's reference
        // value. It supplies the answer and collects what the reader passed, and it has to live
        // until ReadStbl() returns.
        struct Seen {
            VYStatus answer;
            size_t length = 0;
            bool bigEndian = false;
            int calls = 0;
        } seen{c.answer};
        STDescriptionValidator v{[](RefConType ref, const void*, size_t length, bool bigEndian) {
                                     auto* s = reinterpret_cast<Seen*>(ref);
                                     ++s->calls;
                                     s->length = length;
                                     s->bigEndian = bigEndian;
                                     return s->answer;
                                 },
                                 reinterpret_cast<RefConType>(&seen)};
        ReadResult r = ReadStbl(stbl, &v);
        EXPECT_EQ(r.err, c.expected);
        // One call per description: a refusal must not lead to a second try.
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.length, 20u);
        // The validator gets the description in the byte order of the file, so it must not expect
        // native numbers.
        EXPECT_TRUE(seen.bigEndian);
        if (r.err == kErrNone) {
            const STSampleTable* t = STRecord(r.table);
            EXPECT_EQ(t->stsdVersionFlags, 0x000000ABu);
            ASSERT_EQ(t->stsdCount, 1);
            Handle d = STTable<Handle>(t->stsd)[1];
            // The length stays 20, so the private bytes are set to zero in place and not cut out.
            ASSERT_EQ(GetHandleSize(d), 20);
            EXPECT_EQ(LoadBE32(*d + 8), 0u);
            EXPECT_EQ(LoadBE16(*d + 12), 0u);
            EXPECT_EQ(LoadBE16(*d + 14), 1u);
        }
        // Also reached after a refusal, when the table is only partly filled.
        STDisposeSampleTable(r.table);
    }
}

TEST(StblDescriptionValidate, LengthAndOwnSize) {
    struct Case {
        const char* name;
        Bytes bytes;
        // Tells in which byte order the leading size word is to be read. The description made by
        // MakeDescription() has 16 in big-endian form; read as little-endian that is 0x10000000,
        // far past the 16 bytes given, so the wrong flag is refused.
        bool bigEndian;
        VYStatus expected;
    } cases[] = {
        {"16 bytes", MakeDescription("avc1"), true, kErrNone},
        {"length below 16", Cat({Words({16}), Bytes(11)}), true, kErrBadSampleDescription},
        {"own size above the length", MakeDescription("avc1", 1, 32), true, kErrNone},
        {"own size below 16", Cat({Words({15}), Bytes(12)}), true, kErrBadSampleDescription},
        {"own size past the bytes", Cat({Words({17}), Bytes(12)}), true, kErrBadSampleDescription},
        {"little-endian size", Cat({Bytes{16, 0, 0, 0}, Bytes(12)}), false, kErrNone},
        {"little-endian flag on a big-endian size", MakeDescription("avc1"), false, kErrBadSampleDescription},
    };
    // Two limits meet here: the bytes must number at least 16, and the size in the first word must
    // lie between 16 and that number. For 16 bytes, 15 and 17 are both refused; a first word of 16
    // with only 15 bytes fails as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(STSampleDescriptionValidate(c.bytes.data(), c.bytes.size(), c.bigEndian), c.expected);
    }
}

TEST(StblRead, MalformedMetadataAssociationsAreDropped) {
    // After the header word come one record, a key length of 3, the key's namespace and the key
    // itself, then two runs: two samples with item 7 and one sample with item 0, meaning no item.
    // Together the runs cover the three samples of the table.
    const Bytes good = Cat({Words({0, 1, 3, FourCC("mdta")}), Bytes{'k', 'e', 'y'}, Words({2, 2, 7, 1, 0})});
    struct Case {
        const char* name;
        Bytes payload;
        // A fault leaves 0 records, so the reader drops the association table as a whole and not
        // just the bad record.
        uint32_t records;
    } cases[] = {
        {"good", good, 1},
        {"header word too large", Cat({Words({0x01000000}), Bytes(good.begin() + 4, good.end())}), 0},
        {"record count beyond payload", Cat({Words({0, 2}), Bytes(good.begin() + 8, good.end())}), 0},
        {"key length 0", Cat({Words({0, 1, 0, FourCC("mdta"), 0})}), 0},
        {"key past the atom", Cat({Words({0, 1, 100, FourCC("mdta")}), Bytes{'k'}}), 0},
        {"pairs past the atom", Cat({Words({0, 1, 1, FourCC("mdta")}), Bytes{'k'}, Words({3, 1, 1})}), 0},
        {"pair count near 2^32", Cat({Words({0, 1, 1, FourCC("mdta")}), Bytes{'k'}, Words({0xFFFFFFFF})}), 0},
        {"short header", Words({0}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The atom sits between 'stts' and 'stsc', so the children after it are read only if the
        // reader moves to the end of a dropped child and not to where parsing stopped.
        ReadResult r = ReadStbl(
            MakeAtom("stbl", Cat({Stsd(), Stts(3), MakeAtom("smdi", c.payload), Stsc(), Stsz(3), Stco(3)})));
        // This differs from the other children: these associations are not needed to find a
        // sample, so a fault in them does not fail the read.
        ASSERT_EQ(r.err, kErrNone);
        STTableHolder holder(r.table);
        const STSampleTable* t = STRecord(r.table);
        EXPECT_EQ(t->smdiCount, c.records);
        EXPECT_EQ(t->sampleCount, 3);  // the rest of the table is read
        if (c.records) {
            // Records, and the runs within each, are numbered from 1.
            const STSampleMetaDataRecord& rec = STTable<STSampleMetaDataRecord>(t->smdi)[1];
            EXPECT_EQ(rec.keySize, 3u);
            EXPECT_EQ(std::memcmp(rec.key, "key", 3), 0);
            // The run of no item is still there after reading; it is the writer that leaves it
            // out.
            ASSERT_EQ(rec.runCount, 2u);
            EXPECT_EQ(STTable<STSampleMetaDataRun>(rec.runs)[1].itemID, 7u);
            // Written back without the trailing run of no item.
            const Bytes written = WriteStbl(r.table);
            const Bytes expected = MakeAtom(
                "smdi", Cat({Words({0, 1, 3, FourCC("mdta")}), Bytes{'k', 'e', 'y'}, Words({1, 2, 7})}));
            // The run count in the expected bytes is 1, not 2, so the count has to follow the
            // dropped run and the atom size has to shrink by its 8 bytes.
            EXPECT_NE(std::search(written.begin(), written.end(), expected.begin(), expected.end()),
                      written.end());
        }
    }
}

TEST(StblWrite, EmptyTableAndChildOrder) {
    Handle empty = nullptr;
    ASSERT_EQ(STNewSampleTable(&empty), kErrNone);
    STTableHolder holder(empty);
    // An empty table keeps its descriptions, times, chunks, sizes and offsets, without entries.
    EXPECT_EQ(WriteStbl(empty),
              MakeAtom("stbl", Cat({MakeFullAtom("stsd", 0, {0}), MakeFullAtom("stts", 0, {0}),
                                    MakeFullAtom("stsc", 0, {0}), MakeFullAtom("stsz", 0, {0, 0}),
                                    MakeFullAtom("stco", 0, {0})})));

    // Children in any order read as one table; written in the fixed order, version/flags kept.
    const Bytes shuffled = MakeAtom(
        "stbl",
        Cat({Stco(4), MakeFullAtom("stsz", 0x000005, {10, 4}), MakeFullAtom("stps", 0x000002, {1, 2}),
             MakeFullAtom("stsh", 0x000001, {1, 2, 1}), MakeFullAtom("stsc", 0x000003, {1, 1, 1, 1}),
             MakeAtom("sdtp", Cat({Words({0x000004}), Bytes{0x20, 0x10, 0x10, 0x10}})),
             MakeFullAtom("stss", 0x000006, {1, 1}), MakeFullAtom("ctts", 0x000007, {1, 4, 5}),
             MakeFullAtom("stts", 0x000008, {1, 4, 100}), MakeFullAtom("stid", 0, {2, 9, 8}), Stsd()}));
    // 'stsd' is last and 'stco' first, so checks across tables, such as whether description 1 of
    // the 'stsc' run exists, have to wait until all the children are read.
    ReadResult r = ReadStbl(shuffled);
    ASSERT_EQ(r.err, kErrNone);
    STTableHolder table(r.table);
    const Bytes written = WriteStbl(r.table);
    // 'cslg' was not among the children read. It is written because the table has display offsets,
    // here 5 for all four samples.
    EXPECT_EQ(ChildTypes(written),
              (std::vector<std::string>{"stsd", "stts", "ctts", "cslg", "stss", "stps", "sdtp", "stsc",
                                        "stsz", "stco", "stsh", "stid"}));
    ReadResult again = ReadStbl(written);
    ASSERT_EQ(again.err, kErrNone);
    STTableHolder table2(again.table);
    EXPECT_TRUE(SameSampleTable(r.table, again.table));
    const STSampleTable* t = STRecord(again.table);
    // The version/flags words were given different values above, so a word stored with the wrong
    // table would show.
    EXPECT_EQ(t->sttsVersionFlags, 8u);
    EXPECT_EQ(t->cttsVersionFlags, 7u);
    EXPECT_EQ(t->stszVersionFlags, 5u);
    // Two entries need three slots because slot 0 is unused.
    EXPECT_EQ(STTableCapacity<uint32_t>(t->stid), 3u);
    EXPECT_EQ(STTable<uint32_t>(t->stid)[2], 8u);
}

// Children without a table of their own (ffmpeg's AAC roll groups 'sgpd'/'sbgp', anything newer)
// are written back after the known ones, as they were read and in their order; a 64-bit size that
// fits in 32 bits is written in the short form, and a size of 0 (to the parent's end) as its size.
TEST(StblWrite, ChildrenItDoesNotKnowAreWrittenBackAsRead) {
    // The words and bytes inside these groups are never interpreted by the checks below; they only
    // have to come back unchanged.
    const Bytes sgpd = MakeAtom("sgpd", Cat({Words({0x01000000, FourCC("roll"), 2, 1}), Bytes{0xFF, 0xFF}}));
    const Bytes sbgp = MakeFullAtom("sbgp", 0, {FourCC("roll"), 1, 4, 1});
    // A size word of 1 says that the real size is in the 64 bits after the type: 19, which is a
    // 16-byte header and 3 bytes. In the short form the header takes 8, so the size written is 11.
    const Bytes wide = Cat({Words({1, FourCC("zzzz"), 0, 16 + 3}), Bytes{1, 2, 3}});
    // A size of 0 reaches to the end of the parent, so such a child can only be the last one. Its
    // 10 bytes are given as an explicit size when written; with 0 kept, anything placed after it
    // would be swallowed.
    const Bytes toEnd = Cat({Words({0, FourCC("yyyy")}), Bytes{9, 8}});
    const Bytes known = Cat({Stsd(), MakeFullAtom("stts", 0, {1, 4, 100}), MakeFullAtom("stsc", 0, {1, 1, 4, 1}),
                             MakeFullAtom("stsz", 0, {10, 4}), Stco(1)});
    // The unknown children stand before, between and after the known ones, so the writer is seen
    // to gather them at the end without changing their order among themselves.
    const Bytes stbl = MakeAtom("stbl", Cat({sgpd, known, wide, sbgp, toEnd}));
    ReadResult r = ReadStbl(stbl);
    ASSERT_EQ(r.err, kErrNone);
    STTableHolder table(r.table);
    const Bytes written = WriteStbl(r.table);
    const std::vector<std::string> types = ChildTypes(written);
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(types.end() - 4, types.end())),
              (std::vector<std::string>{"sgpd", "zzzz", "sbgp", "yyyy"}));
    // The tail is built with ordinary headers, so comparing it covers both rewritten sizes as well
    // as the payloads.
    const Bytes tail = Cat({sgpd, MakeAtom("zzzz", Bytes{1, 2, 3}), sbgp, MakeAtom("yyyy", Bytes{9, 8})});
    ASSERT_GE(written.size(), tail.size());
    EXPECT_EQ(Bytes(written.end() - static_cast<ptrdiff_t>(tail.size()), written.end()), tail);
    // Read and written again: the same bytes.
    ReadResult again = ReadStbl(written);
    ASSERT_EQ(again.err, kErrNone);
    STTableHolder table2(again.table);
    // One pass brings the sizes and the order into the writer's form, and a second pass must find
    // nothing more to change.
    EXPECT_EQ(WriteStbl(again.table), written);
}

TEST(StblWrite, DisplayOffsetsSurviveWriteThenRead) {
    // A B-frame pattern: every sample is its own run after the merge; 'stts' is one entry again.
    STTableHolder built(BuildSampleTable(BFramePattern(60, 12, 512, 2)));
    ASSERT_NE(built.get(), nullptr);
    const Bytes written = WriteStbl(built.get());
    ReadResult r = ReadStbl(written);
    ASSERT_EQ(r.err, kErrNone);
    STTableHolder holder(r.table);
    // The two tables are compared sample by sample, since the runs of the built table and of the
    // one read back need not be split alike.
    const std::vector<Sample> a = Samples(built.get()), b = Samples(r.table);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].decode, b[i].decode) << "sample " << i + 1;
        EXPECT_EQ(a[i].duration, b[i].duration) << "sample " << i + 1;
        EXPECT_EQ(a[i].offset, b[i].offset) << "sample " << i + 1;
    }
    // The derived values are compared too: those of one table were set when it was built, those of
    // the other when the bytes were read, and both must come out alike.
    const STSampleTable *x = STRecord(built.get()), *y = STRecord(r.table);
    EXPECT_EQ(y->hasDisplayOffsets, 1);
    EXPECT_EQ(x->displayStart, y->displayStart);
    EXPECT_EQ(x->displayEnd, y->displayEnd);
    EXPECT_EQ(x->leastDisplayOffset, y->leastDisplayOffset);
    EXPECT_EQ(x->greatestDisplayOffset, y->greatestDisplayOffset);
    EXPECT_EQ(x->compositionShift, y->compositionShift);
    const size_t stts =
        std::search(written.begin(), written.end(), std::begin("stts"), std::begin("stts") + 4) -
        written.begin();
    // The count follows the type code and the version/flags word, hence 8. The writer has to join
    // neighbouring runs of equal duration again, since the offsets that split them go into 'ctts'.
    EXPECT_EQ(LoadBE32(written.data() + stts + 8), 1u);  // one 'stts' entry
}

// ---------------------------------------------------------------------------------------------
// 'dinf'

VYStatus ReadDinf(const Bytes& bytes, STDataRefList* list, const STDataRefEntry* movieDefault = nullptr) {
    // The block has exactly the size of the atom, as in ReadStbl(), and is freed on return, so the
    // list has to hold copies of the reference data.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    MemoryAtomSource src(exact.get(), bytes.size());
    AtomReader r(src);
    return STGetDataInfoAtom(&r, list, movieDefault);
}

// A null handle and a handle without a block both give empty bytes, so a comparison with this
// cannot tell them from a handle of size 0.
Bytes HandleBytes(Handle h) {
    return h && *h ? Bytes(*h, *h + GetHandleSize(h)) : Bytes{};
}

TEST(Dinf, EntryFormReadsEveryEntryAsFromTheFile) {
    const Bytes urlData = {'f', 'i', 'l', 'e', ':', '/', '/', 'x', 0};
    // The unknown child before 'dref' has to be skipped. The first word of each entry's payload
    // holds its flags: 1 on the alias marks a self reference, which needs no data, and the bytes
    // after that word become the entry's data.
    const Bytes dinf = MakeAtom(
        "dinf",
        Cat({MakeAtom("junk", {}),
             MakeAtom("dref",
                      Cat({Words({0, 3}), MakeAtom("alis", Words({1})),
                           MakeAtom("url ", Cat({Words({0}), urlData})),
                           MakeAtom("hndl", Cat({Words({8}), Bytes{0, 0, 0, 0, 0x12, 0x34, 0, 0}}))}))}));
    STDataRefList list;
    ASSERT_EQ(ReadDinf(dinf, &list), kErrNone);
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0].type, FourCC("alis"));
    EXPECT_EQ(list.entries[0].flags, kSTDataRefSelfReference);
    // The entry has a valid handle of size 0, not a null one, so code using the list need not
    // handle null for self references read this way.
    EXPECT_EQ(GetHandleSize(list.entries[0].data), 0);
    EXPECT_EQ(list.entries[1].type, FourCC("url "));
    EXPECT_EQ(HandleBytes(list.entries[1].data), urlData);
    // An in-memory kind from the file is kept only as a marked record, never as a live reference.
    EXPECT_TRUE(STIsInMemoryDataRefType(list.entries[2].type));
    for (const STDataRefEntry& e : list.entries)
        EXPECT_TRUE(e.fromFile);

    // Written back: the private flag is dropped and self references carry no data.
    list.entries[1].flags |= kSTDataRefPrivateFlag;
    // The list goes through the writer and back through the reader, since what matters is what a
    // later read of the file would see.
    Handle out = NewHandle(0);
    HandleAtomSink sink(out);
    AtomWriter w{&sink};
    ASSERT_EQ(STPutDataInfoAtom(&w, list), kErrNone);
    STDataRefList again;
    ASSERT_EQ(ReadDinf(HandleBytes(out), &again), kErrNone);
    DisposeHandle(out);
    ASSERT_EQ(again.entries.size(), 3u);
    // The flags were 0 in the file and the private flag was added above, so 0 shows that just this
    // bit was taken off.
    EXPECT_EQ(again.entries[1].flags, 0u);
    EXPECT_EQ(HandleBytes(again.entries[1].data), urlData);
    // The marked record is an ordinary run of bytes to the writer, and reading it a second time
    // must not wrap or change it again.
    EXPECT_EQ(HandleBytes(again.entries[2].data), HandleBytes(list.entries[2].data));
}

TEST(Dinf, MovieDefaultReplacesEveryEntry) {
    const Bytes dinf = MakeAtom(
        "dinf", MakeAtom("dref", Cat({Words({0, 2}), MakeAtom("hndl", Cat({Words({0}), Bytes(8, 0x41)})),
                                      MakeAtom("url ", Words({1}))})));
    STDataRefEntry movieDefault;
    movieDefault.type = FourCC("alis");
    // PtrToHand() makes a new handle with the three bytes. The test owns it, and it is disposed of
    // at the end.
    ASSERT_EQ(PtrToHand("abc", &movieDefault.data, 3), kErrNone);
    STDataRefList list;
    // With a movie default, type and data of both entries come from it, even for the in-memory
    // kind, so nothing of the file's references is used except the flags.
    ASSERT_EQ(ReadDinf(dinf, &list, &movieDefault), kErrNone);
    ASSERT_EQ(list.entries.size(), 2u);
    for (const STDataRefEntry& e : list.entries) {
        EXPECT_EQ(e.type, FourCC("alis"));
        EXPECT_EQ(HandleBytes(e.data), (Bytes{'a', 'b', 'c'}));
        // Sharing the handle would leave the list with a dangling one after the test disposes of
        // the default, or have it freed twice.
        EXPECT_NE(e.data, movieDefault.data);  // a copy
        EXPECT_FALSE(e.fromFile);
    }
    // The flags word is still the file's: the second entry had 1 there, so it stays a self
    // reference although it now carries data.
    EXPECT_EQ(list.entries[1].flags, kSTDataRefSelfReference);
    DisposeHandle(movieDefault.data);
}

TEST(Dinf, SingleAliasForm) {
    // Payload: 4 bytes, flags word, two zero words, 4 more, then the alias record whose 16-bit
    // length sits at payload offset 24.
    Bytes alias(30, 0x5A);
    // The record starts after the 20 bytes of leading words, so its offset 4 is payload offset 24.
    // The length counts the whole record, 30 bytes.
    StoreBE16(alias.data() + 4, 30);
    const Bytes dinf = MakeAtom("dinf", MakeAtom("dref", Cat({Words({0, 1, 0, 0, 0}), alias})));
    STDataRefList list;
    ASSERT_EQ(ReadDinf(dinf, &list), kErrNone);
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].type, FourCC("alis"));
    // The word 1 at payload offset 4 is taken as the flags here, where the entry form has its
    // entry count.
    EXPECT_EQ(list.entries[0].flags, kSTDataRefSelfReference);
    // The whole record is kept, including its length field, and the 20 bytes before it are not
    // part of the data.
    EXPECT_EQ(HandleBytes(list.entries[0].data), alias);
    EXPECT_TRUE(list.entries[0].fromFile);
}

TEST(Dinf, MalformedFailsWithNoEntries) {
    Bytes longAlias(30, 0);
    // The record claims 31 bytes where the payload holds 30, so it fails by a single byte.
    StoreBE16(longAlias.data() + 4, 31);
    struct Case {
        const char* name;
        // The entry sizes lie around the 12 bytes that size, type and flags take: 8 is too short
        // for them, 20 reaches past an entry of 12, and the second entry's 13 is one byte too
        // many.
        Bytes dinf;
    } cases[] = {
        {"no dref", MakeAtom("dinf", MakeAtom("url ", Words({1})))},
        {"dref payload short", MakeAtom("dinf", MakeAtom("dref", Words({0})))},
        {"entry count near 2^32",
         MakeAtom("dinf", MakeAtom("dref", Words({0, 0xFFFFFFFF, 12, FourCC("url "), 1})))},
        {"entry shorter than 12", MakeAtom("dinf", MakeAtom("dref", Words({0, 1, 8, FourCC("url "), 1})))},
        {"entry past the dref", MakeAtom("dinf", MakeAtom("dref", Words({0, 1, 20, FourCC("url "), 1})))},
        {"second entry past the dref",
         MakeAtom("dinf", MakeAtom("dref", Words({0, 2, 12, FourCC("url "), 1, 13, FourCC("url "), 1})))},
        {"alias record past the payload",
         MakeAtom("dinf", MakeAtom("dref", Cat({Words({0, 1, 0, 0, 0}), longAlias})))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        STDataRefList list;
        EXPECT_EQ(ReadDinf(c.dinf, &list), kErrBadPublicMovieAtom);
        // This holds even where the first entry was good and only the second is at fault: the
        // caller gets either the full list or none of it.
        EXPECT_TRUE(list.entries.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Queries

TEST(StblQueries, SampleInfo) {
    // Chunks of 2, 2, 1 samples.
    ReadResult r = ReadStbl(MakeAtom(
        "stbl", Cat({Stsd(), Stts(5), MakeFullAtom("stsc", 0, {2, 1, 2, 1, 3, 1, 1}), Stsz(5), Stco(3)})));
    ASSERT_EQ(r.err, kErrNone);
    STTableHolder holder(r.table);
    STSampleTableQueries q(r.table);
    struct Case {
        // The runs put samples 1 and 2 in chunk 1, samples 3 and 4 in chunk 2 and sample 5 in
        // chunk 3.
        uint32_t sample;
        bool forward;
        // The index in the chunk counts from 0, unlike samples and chunks. The neighbour is the
        // next chunk when going forward and the previous one otherwise, held within 1 to 3: sample
        // 5 gives 3 forward and 2 backward, and sample 2, in chunk 1, gives 1 backward. The chunk
        // size is the sum of its samples, 2 times 10 for the full chunks.
        uint32_t chunk, indexInChunk, samplesInChunk, neighbour, chunkOffset, chunkSize;
    } cases[] = {
        {1, true, 1, 0, 2, 2, 1000, 20}, {2, false, 1, 1, 2, 1, 1000, 20}, {4, true, 2, 1, 2, 3, 1010, 20},
        {5, true, 3, 0, 1, 3, 1020, 10}, {5, false, 3, 0, 1, 2, 1020, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sample " + std::to_string(c.sample));
        uint32_t chunk = 0, offset = 0, size = 0, index = 0, inChunk = 0, count = 0, neighbour = 0;
        Handle copy = nullptr;
        // The results are handed over as pointers in a fixed order, so the values listed here must
        // stay in the order of the struct's members.
        STSampleInfo results{&chunk, &offset, &size, &copy, &index, &inChunk, &count, &neighbour};
        ASSERT_EQ(STSampleTableGetSampleInfo(q, c.sample, c.forward, results), kErrNone);
        EXPECT_EQ(chunk, c.chunk);
        EXPECT_EQ(inChunk, c.indexInChunk);
        EXPECT_EQ(count, c.samplesInChunk);
        EXPECT_EQ(neighbour, c.neighbour);
        EXPECT_EQ(offset, c.chunkOffset);
        EXPECT_EQ(size, c.chunkSize);
        EXPECT_EQ(index, 1u);
        ASSERT_NE(copy, nullptr);
        // The caller gets its own copy of the description and has to dispose of it; disposing of
        // the table's handle instead would break the table for the next case.
        EXPECT_NE(copy, STTable<Handle>(STRecord(r.table)->stsd)[1]);
        EXPECT_EQ(HandleBytes(copy), MakeDescription("avc1"));
        DisposeHandle(copy);
    }
    uint32_t chunk = 0;
    // Sample 6 is one past the last. Only the chunk is asked for here, and the other result
    // pointers stay null.
    EXPECT_NE(STSampleTableGetSampleInfo(q, 6, true, STSampleInfo{&chunk}), kErrNone);
}

TEST(StblQueries, FirstKeySample) {
    // Four samples of 100 (decode 0, 100, 200, 300), sync samples 1 and 3.
    const Bytes body = Cat({Stsd(), Stts(4), MakeFullAtom("stss", 0, {2, 1, 3}), Stsc(), Stsz(4), Stco(4)});
    ReadResult plain = ReadStbl(MakeAtom("stbl", body));
    // Display offsets 100, 200, 0, 100: shown at 100, 300, 200, 400.
    ReadResult offsets =
        ReadStbl(MakeAtom("stbl", Cat({body, MakeFullAtom("ctts", 0, {4, 1, 100, 1, 200, 1, 0, 1, 100})})));
    ASSERT_EQ(plain.err, kErrNone);
    ASSERT_EQ(offsets.err, kErrNone);
    STTableHolder h1(plain.table), h2(offsets.table);
    STSampleTableQueries qp(plain.table), qo(offsets.table);

    // Time 150 falls in sample 2, which is not sync, so the answer goes back to sample 1 at 0.
    // Time 399 is the last tick of sample 4 and goes back to sample 3 at 200.
    struct Case {
        int32_t time;
        int32_t key;
    } times[] = {{0, 0}, {150, 0}, {250, 200}, {399, 200}};
    for (const Case& c : times) {
        int32_t key = 0;
        EXPECT_EQ(STFindFirstKeySampleTime(qp, c.time, &key), kErrNone);
        EXPECT_EQ(key, c.key) << "time " << c.time;
    }
    // The 7 is neither a valid answer nor the -1 expected, so the call is seen to set the result
    // even when it refuses.
    int32_t key = 7;
    // This call works with 32-bit decode times and has no way to express display times, so it
    // refuses a table with display offsets instead of returning a time that means something else.
    EXPECT_EQ(STFindFirstKeySampleTime(qo, 150, &key), kErrDisplayOffsetsIn32BitCall);
    EXPECT_EQ(key, -1);

    struct DisplayCase {
        int64_t display;
        // The key sample is the nearest sync sample at or before the one shown in decode order,
        // not in display order. Sample 3 is shown at 200, just before sample 2 at 300, yet sample
        // 2 goes back to sample 1, because sample 3 is decoded after it. Time 450 lies inside
        // sample 4, which is shown from 400 to 500.
        int64_t keyDisplay, keyDecode;
    } shown[] = {
        {100, 100, 0},    // sample 1, a sync sample
        {300, 100, 0},    // sample 2: its key is sample 1
        {200, 200, 200},  // sample 3, a sync sample
        {450, 200, 200},  // sample 4: its key is sample 3
    };
    for (const DisplayCase& c : shown) {
        SCOPED_TRACE("display time " + std::to_string(c.display));
        int64_t keyDisplay = 0, keyDecode = 0;
        ASSERT_EQ(STFindFirstKeySampleDisplayTime(qo, &c.display, &keyDisplay, &keyDecode), kErrNone);
        EXPECT_EQ(keyDecode, c.keyDecode);
        EXPECT_EQ(keyDisplay, c.keyDisplay);
    }
}

}  // namespace

namespace {

TEST(StblWrite, InternalFormKeepsFirstSampleNumbers) {
    // Chunks of 3, 3, 2 samples: the internal form carries each entry's first sample as it stands.
    STTableContents contents;
    // One run of 8 samples with duration 10. The chunk runs below have to add up to the same 8:
    // two chunks of 3 and one of 2.
    contents.stts = {{8, 10}};
    contents.sizes = std::vector<uint32_t>(8, 4);
    contents.chunkOffsets = {100, 200, 300};
    contents.stsc = {{1, 3, 1}, {3, 2, 1}};
    contents.descriptionDataRefs = {1};
    STTableHolder built(BuildSampleTable(contents));
    ASSERT_NE(built.get(), nullptr);
    Handle out = NewHandle(0);
    HandleAtomSink sink(out);
    AtomWriter w{&sink, kAtomInternalForm};
    ASSERT_EQ(STPutSampleTableAtom(&w, built.get()), kErrNone);
    const Bytes bytes(*out, *out + GetHandleSize(out));
    DisposeHandle(out);
    // Each entry has four words in this form, led by the first sample: {1, 1, 3, 1} and {7, 3, 2,
    // 1}. The 7 comes from chunks 1 and 2 holding 3 samples each, so chunk 3 starts after sample
    // 6. The public form has three words and leaves that number to be derived.
    const Bytes stsc = MakeFullAtom("stsc", 0, {2, 1, 1, 3, 1, 7, 3, 2, 1});
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), stsc.begin(), stsc.end()), bytes.end());

    MemoryAtomSource src(bytes.data(), bytes.size());
    AtomReader r(src);
    // The reader cannot tell the form from the bytes alone and has to be set to the one the writer
    // used; otherwise it would take the four-word entries for three-word ones.
    r.format = kAtomInternalForm;
    Handle table = nullptr;
    ASSERT_EQ(STNewSampleTable(&table), kErrNone);
    // The holder takes the table before the read, so it is released even if the ASSERT below
    // leaves the test.
    STTableHolder holder(table);
    ASSERT_EQ(STGetSampleTableAtom(&r, table), kErrNone);
    EXPECT_TRUE(SameSampleTable(built.get(), table));
}

}  // namespace

namespace {

TEST(StblWrite, DependencyBytesNeverPaddedToTheSampleCount) {
    // A billion constant-size samples and two dependency bytes: written back as two bytes.
    const Bytes stbl = MakeAtom("stbl", Cat({Stsd(), MakeFullAtom("stts", 0, {1, 1000000000, 1}), Stsc(),
                                             MakeFullAtom("stsz", 0, {2, 1000000000}), Stco(1),
                                             MakeAtom("sdtp", Cat({Words({0}), Bytes{0x20, 0x10}}))}));
    // Both large counts stand for a single run and a shared size, so the atom is small and reading
    // it must not set aside memory for each sample.
    ReadResult r = ReadStbl(stbl);
    ASSERT_EQ(r.err, kErrNone);
    STTableHolder holder(r.table);
    const Bytes written = WriteStbl(r.table);
    // The atom is 14 bytes: its header, the version/flags word and the two bytes. The search
    // includes the size word, so a padded atom would not match even if it began with the same two
    // bytes.
    const Bytes sdtp = MakeAtom("sdtp", Cat({Words({0}), Bytes{0x20, 0x10}}));
    EXPECT_NE(std::search(written.begin(), written.end(), sdtp.begin(), sdtp.end()), written.end());
    // Bounds the whole output as well, since padding to the sample count would take about a
    // gigabyte.
    EXPECT_LT(written.size(), 400u);
}

}  // namespace
