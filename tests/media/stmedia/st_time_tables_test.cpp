// Media time tables of the sample-table media handler: the handler is driven through a target
// stacked on it that answers the sample-reference and mutable-table calls from a plain list of
// samples, so each slot can be checked against that list; every other call (the description
// and time lookups the walk makes) reaches the base handler, whose table holds the same
// samples.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/sample_table_object.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/stmedia/st_add_samples.h"
#include "media/stmedia/stmedia_globals.h"
#include "tests/support/st_table_builder.h"
#include "tests/support/stacked_media_handler.h"

namespace {

// A sample's bytes end at offset + size, and that end is what the tests expect to find in a slot.
// Durations and display offsets count in units of 600 a second.
struct ScriptSample {
    int64_t offset;
    uint32_t size;
    int64_t duration;
    uint32_t description;  // 1-based
    int32_t displayOffset = 0;
};

// Samples lie end to end from time 0, so a start time is never stored: it is the sum of the
// durations before the sample. The call counter covers just the two calls the hook answers itself.
struct Script {
    std::vector<ScriptSample> samples;
    // The default of -1 turns failures off, because the hook tests for a value of at least 0
    // first.
    int64_t failFrom = -1;  // calls at or after this time fail with kErrIO
    int calls = 0;
    int64_t Start(size_t i) const {
        int64_t t = 0;
        for (size_t k = 0; k < i; ++k)
            t += samples[k].duration;
        return t;
    }
    // The sample at time t; samples.size() when none.
    size_t At(int64_t t) const {
        int64_t start = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            // The interval is half open, so a time on a boundary belongs to the later sample: with
            // 600-unit samples, 599 gives index 0 and 600 gives index 1. A negative time matches
            // nothing.
            if (t >= start && t < start + samples[i].duration) return i;
            start += samples[i].duration;
        }
        return samples.size();
    }
};
// The hook is a plain function given as a template argument, so it reaches the current test's
// script through this pointer. SetUp aims it at the fixture's member and TearDown clears it.
Script* gScript = nullptr;

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

// One record or entry per sample, as many as asked, across description changes.
std::optional<VYStatus> ScriptHook(StackedMediaGlobals*, ComponentParameters* p) {
    switch (p->what) {
        case kMediaGetSampleReferencesS64Select: {
            // Counted before the failure check, so a call that fails is included in the total.
            ++gScript->calls;
            const TimeValue t = Arg<TimeValue>(p, 0);
            if (gScript->failFrom >= 0 && t >= gScript->failFrom) return kErrIO;
            // The time may fall inside a sample. The answer then begins at that sample's own
            // start: asked for 700 with 600-unit samples, it reports 600.
            const size_t first = gScript->At(t);
            if (first == gScript->samples.size()) return kErrInvalidTime;
            *Arg<TimeValue*>(p, 1) = static_cast<TimeValue>(gScript->Start(first));
            *Arg<SInt32*>(p, 3) = static_cast<SInt32>(gScript->samples[first].description);
            const SInt32 max = Arg<SInt32>(p, 6);
            void* records = Arg<void*>(p, 7);
            SInt32 n = 0;
            // Stops at the caller's limit or at the last sample, not where the description
            // changes. The description returned is that of the first sample alone, so the walk has
            // to find for itself how many of the records it covers.
            for (size_t i = first; i < gScript->samples.size() && n < max; ++i, ++n) {
                const ScriptSample& s = gScript->samples[i];
                STStoreSampleReference64(records, static_cast<size_t>(n),
                                         {s.offset, s.size, static_cast<int32_t>(s.duration), 1, 0});
            }
            *Arg<SInt32*>(p, 8) = n;
            return kErrNone;
        }
        case kMediaCopyMutableSampleTableSelect: {
            ++gScript->calls;
            // This call passes its time as a pointer to a 64-bit value, whereas the
            // sample-reference call above passes a 32-bit time by value.
            const TimeValue64 t = *Arg<const TimeValue64*>(p, 0);
            if (gScript->failFrom >= 0 && t >= gScript->failFrom) return kErrIO;
            const size_t first = gScript->At(t);
            if (first == gScript->samples.size()) return kErrInvalidTime;
            *Arg<TimeValue64*>(p, 1) = gScript->Start(first);
            *Arg<SInt32*>(p, 3) = static_cast<SInt32>(gScript->samples[first].description);
            // The finished table goes out through parameter 7 and the hook keeps no reference to
            // it, so releasing it is left to the caller.
            VYMutableSampleTableRef table = nullptr;
            if (VYStatus err = VYSampleTableCreateMutable(nullptr, 600, &table))
                return static_cast<VYStatus>(err);
            const SInt32 max = Arg<SInt32>(p, 6);
            for (size_t i = first; i < gScript->samples.size() && static_cast<SInt32>(i - first) < max; ++i) {
                const ScriptSample& s = gScript->samples[i];
                VYSampleTableAddEntry(table, s.offset, s.size, s.duration, s.displayOffset, 1, 0);
            }
            *Arg<void**>(p, 7) = table;
            return kErrNone;
        }
        default:
            return std::nullopt;
    }
}

// The base handler's table for the same samples: one sample per chunk.
STTableContents ContentsOf(const Script& s, uint16_t dataRefs) {
    STTableContents contents;
    // Descriptions count from 1, so starting at 0 makes the first sample open a chunk entry.
    uint32_t last = 0;
    for (size_t i = 0; i < s.samples.size(); ++i) {
        const ScriptSample& x = s.samples[i];
        contents.stts.push_back({1, x.duration});
        contents.ctts.push_back({1, x.displayOffset});
        contents.sizes.push_back(x.size);
        contents.chunkOffsets.push_back(static_cast<uint64_t>(x.offset));
        // A single offset that does not fit in 32 bits switches the whole table to 64-bit offsets.
        if (x.offset > int64_t{UINT32_MAX}) contents.offsets64 = true;
        // An entry is written only where the description changes. With one sample per chunk, the
        // 1-based chunk number is i + 1: five samples of description 1 followed by five of
        // description 2 give entries starting at chunks 1 and 6.
        if (x.description != last) contents.stsc.push_back({static_cast<uint32_t>(i + 1), 1, x.description});
        last = x.description;
    }
    // Description r uses data reference r, so a sample's description number also tells which
    // reference's slots it fills.
    for (uint16_t r = 1; r <= dataRefs; ++r)
        contents.descriptionDataRefs.push_back(r);
    return contents;
}

// A test fills script.samples first and then calls Make, which builds the base handler's table
// from them. Samples changed after that would reach the hook but not the base table. TearDown
// checks that handles and pointers are back to their starting counts.
class STTimeTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        gScript = &script;
        component =
            RegisterComponentWithEntry({{kMediaHandlerComponentType, FourCC("tTtb"), FourCC("test"), 0, 0},
                                        StackedMediaEntry<ScriptHook>,
                                        "Scripted",
                                        nullptr,
                                        0x00010000});
        // Taken after the component is registered and compared before it is unregistered, so
        // whatever registration itself allocates does not count as a leak.
        handles = LiveHandleCount();
        ptrs = LivePtrCount();
    }
    void TearDown() override {
        // The handler and the movie have to go before the counts are compared. Either may already
        // be null when a test has closed them itself.
        if (mh) CloseComponent(mh);
        if (movie) DisposeMovie(movie);
        DisposeHandle(table);
        EXPECT_EQ(handles, LiveHandleCount());
        EXPECT_EQ(ptrs, LivePtrCount());
        UnregisterComponent(component);
        gScript = nullptr;
    }

    // The stacked handler on a media of the script's samples, `dataRefs` references, one
    // description per reference, and the given display duration.
    // scripted false: the base handler alone, answering from its own table.
    void Make(uint16_t dataRefs, int64_t displayDuration, bool scripted = true) {
        // Remembered for G(), which must unwrap the stacked instance in one case and not in the
        // other.
        direct = !scripted;
        if (scripted)
            ASSERT_EQ(kErrNone, OpenAComponent(component, &mh));
        else
            ASSERT_EQ(kErrNone,
                      OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &mh));
        movie = NewMovie(0);
        Media media = NewTrackMedia(NewMovieTrack(movie, 0, 0, 0), kBaseMediaHandlerSubType, 600, nullptr, 0);
        ASSERT_EQ(kErrNone, MediaHandlerInit(mh, media, nullptr, 0));
        base = G();
        for (uint16_t r = 1; r <= dataRefs; ++r) {
            Handle ref = NewHandleClear(4);
            **ref = static_cast<char>('0' + r);
            UInt16 index = 0;
            ASSERT_EQ(kErrNone, MediaAddDataRefBlob(mh, &index, ref, FourCC("url ")));
            DisposeHandle(ref);
        }
        Handle built = BuildSampleTable(ContentsOf(script, dataRefs));
        ASSERT_NE(nullptr, built);
        // Read before the new table is set, since the field is about to be replaced. Without this
        // the old table could not be disposed of and the handle count in TearDown would be off.
        Handle old = base->sampleTable;
        ASSERT_EQ(kErrNone, MediaSetSampleTable(mh, built));
        STDisposeSampleTable(old);
        // This flag steers the walk: when set, the mutable-table call is used instead of the
        // sample references, as the display offset test shows.
        base->hasDisplayOffsets = STRecord(built)->hasDisplayOffsets;
        // The media's duration is set apart from the samples' total, so a media of 6000 units can
        // hold only 3000 units of data.
        ASSERT_EQ(kErrNone, SetMediaBoundaryTimes(media, displayDuration, 0, displayDuration, 0, false));
        // Starts empty; the calls under test size it, and the slot readers below take their count
        // from its size.
        table = NewHandle(0);
    }
    STMediaGlobals* G() {
        if (direct) return static_cast<STMediaGlobals*>(GetComponentInstanceStorage(mh));
        ComponentInstance inner = StackedMediaBase(mh);
        return static_cast<STMediaGlobals*>(GetComponentInstanceStorage(inner));
    }
    // Returns the whole handle. When several references were asked for, their slots follow one
    // another, the lowest reference first.
    std::vector<int64_t> Slots64() const {
        const auto* p = reinterpret_cast<const int64_t*>(*table);
        return std::vector<int64_t>(p, p + GetHandleSize(table) / 8);
    }
    std::vector<int64_t> Slots32() const {
        // Read as unsigned, so an offset of 2^31 or more does not turn negative, then widened so
        // that both slot sizes compare against the same kind of list.
        const auto* p = reinterpret_cast<const uint32_t*>(*table);
        return std::vector<int64_t>(p, p + GetHandleSize(table) / 4);
    }

    Script script;
    Component component = nullptr;
    ComponentInstance mh = nullptr;
    STMediaGlobals* base = nullptr;
    Movie movie = nullptr;
    Handle table = nullptr;
    bool direct = false;
    size_t handles = 0, ptrs = 0;
};

// One-second samples at 600 units a second.
std::vector<ScriptSample> Seconds(int count, int64_t firstOffset, uint32_t size, uint32_t description) {
    // The samples are contiguous: a count of 5 from offset 1000 with size 100 starts them at 1000
    // to 1400 and ends the data at 1500.
    std::vector<ScriptSample> out;
    for (int i = 0; i < count; ++i)
        out.push_back({firstOffset + i * int64_t{size}, size, 600, description});
    return out;
}

TEST_F(STTimeTableTest, DataThatEndsEarlyRepeatsItsLastOffset) {
    script.samples = Seconds(5, 1000, 100, 1);
    Make(1, 6000);
    SInt32 n = 0;
    // A first reference of -1 asks for every reference. Slot k holds the end of the data needed by
    // the close of increment k, so slot 0 is 1000 + 100 = 1100. Samples stop at 3000, after five
    // slots, and the other five repeat 1500.
    ASSERT_EQ(kErrNone, MediaMakeMediaTimeTable64Priv(mh, table, 0, 6000, 600, -1, 0, &n));
    EXPECT_EQ(10, n);
    EXPECT_EQ((std::vector<int64_t>{1100, 1200, 1300, 1400, 1500, 1500, 1500, 1500, 1500, 1500}), Slots64());
    // The same in 4-byte slots.
    ASSERT_EQ(kErrNone, MediaMakeMediaTimeTablePriv(mh, table, 0, 6000, 600, -1, 0, &n));
    EXPECT_EQ((std::vector<int64_t>{1100, 1200, 1300, 1400, 1500, 1500, 1500, 1500, 1500, 1500}), Slots32());
    // A range that starts later: slot k is the increment k after the start.
    ASSERT_EQ(kErrNone, MediaMakeMediaTimeTable64Priv(mh, table, 1200, 6000, 600, 1, 1, &n));
    // (6000 - 1200) / 600 = 8 slots, the first for the sample at 1200, which ends at 1300.
    EXPECT_EQ(8, n);
    EXPECT_EQ((std::vector<int64_t>{1300, 1400, 1500, 1500, 1500, 1500, 1500, 1500}), Slots64());
    // A partial last increment still has its slot; the scratch records are kept for next time.
    ASSERT_EQ(kErrNone, MediaMakeMediaTimeTable64Priv(mh, table, 0, 1000, 600, 1, 1, &n));
    // 1000 / 600 rounds up to 2.
    EXPECT_EQ(2, n);
    EXPECT_EQ((std::vector<int64_t>{1100, 1200}), Slots64());
    EXPECT_NE(nullptr, base->timeTableScratch);
}

TEST_F(STTimeTableTest, EachReferenceHasItsOwnSlots) {
    // Five seconds of data in reference 1, then five in reference 2; the target's answers run
    // across the change of description.
    script.samples = Seconds(5, 1000, 100, 1);
    // Offsets are per reference, so starting again at 50 does not clash with the first run: the
    // first of these samples ends at 250.
    for (const ScriptSample& s : Seconds(5, 50, 200, 2))
        script.samples.push_back(s);
    Make(2, 6000);
    SInt32 n = 0;
    ASSERT_EQ(kErrNone, MediaMakeMediaTimeTable64Priv(mh, table, 0, 6000, 600, -1, 0, &n));
    // The count is per reference: 10 is reported although the table holds 20 slots.
    EXPECT_EQ(10, n);
    const std::vector<int64_t> first = {1100, 1200, 1300, 1400, 1500, 1500, 1500, 1500, 1500, 1500};
    // Reference 2 is not needed before its first sample plays.
    const std::vector<int64_t> second = {0, 0, 0, 0, 0, 250, 450, 650, 850, 1050};
    std::vector<int64_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(both, Slots64());
    ASSERT_EQ(kErrNone, MediaMakeMediaTimeTable64Priv(mh, table, 0, 6000, 600, 2, 2, &n));
    EXPECT_EQ(second, Slots64());
    ASSERT_EQ(kErrNone, MediaMakeMediaTimeTablePriv(mh, table, 0, 6000, 600, 1, 1, &n));
    EXPECT_EQ(first, Slots32());
}

TEST_F(STTimeTableTest, ReferencesThatAlternateKeepTheirReach) {
    // 2 s in reference 1, 2 s in reference 2, 2 s in reference 1 again.
    script.samples = Seconds(2, 0, 100, 1);
    for (const ScriptSample& s : Seconds(2, 0, 300, 2))
        script.samples.push_back(s);
    for (const ScriptSample& s : Seconds(2, 200, 100, 1))
        script.samples.push_back(s);
    Make(2, 3600);
    SInt32 n = 0;
    ASSERT_EQ(kErrNone, MediaMakeMediaTimeTable64Priv(mh, table, 0, 3600, 600, -1, 0, &n));
    // Six slots per reference. Reference 1 holds 200 while reference 2 plays, then goes on to 300
    // and 400. Reference 2 is 0 until its first sample and keeps 600 after its last.
    EXPECT_EQ((std::vector<int64_t>{100, 200, 200, 200, 300, 400, 0, 0, 300, 600, 600, 600}), Slots64());
}

TEST_F(STTimeTableTest, LongSamplesFillEveryIncrementTheyCover) {
    script.samples = {{0, 500, 1800, 1}, {500, 50, 600, 1}, {550, 50, 600, 1}};
    Make(1, 3000);
    SInt32 n = 0;
    ASSERT_EQ(kErrNone, MediaMakeMediaTimeTable64Priv(mh, table, 0, 3000, 600, -1, 0, &n));
    // The first sample lasts 1800 units, three increments, and all of its 500 bytes are needed
    // from the first of them.
    EXPECT_EQ((std::vector<int64_t>{500, 500, 500, 550, 600}), Slots64());
}

TEST_F(STTimeTableTest, DisplayOffsetsWalkTheMutableTable) {
    script.samples = Seconds(5, 1000, 100, 1);
    // Even samples are shown 600 units late and odd ones on time. The expected slots match those
    // without offsets, so the reach follows the order in which samples are stored, not displayed.
    for (size_t i = 0; i < script.samples.size(); ++i)
        script.samples[i].displayOffset = i % 2 ? 0 : 600;
    Make(1, 6000);
    ASSERT_TRUE(base->hasDisplayOffsets);
    SInt32 n = 0;
    ASSERT_EQ(kErrNone, MediaMakeMediaTimeTable64Priv(mh, table, 0, 6000, 600, -1, 0, &n));
    EXPECT_EQ((std::vector<int64_t>{1100, 1200, 1300, 1400, 1500, 1500, 1500, 1500, 1500, 1500}), Slots64());
    EXPECT_EQ(nullptr, base->timeTableScratch);  // the sample references were never asked
}

TEST_F(STTimeTableTest, AFailingCallEndsTheWalkWithItsStatus) {
    script.samples = Seconds(5, 1000, 100, 1);
    for (const ScriptSample& s : Seconds(5, 50, 200, 2))
        script.samples.push_back(s);
    Make(2, 6000);
    script.failFrom = 3000;  // the second call, at the change of description
    SInt32 n = 0;
    EXPECT_EQ(kErrIO, MediaMakeMediaTimeTable64Priv(mh, table, 0, 6000, 600, -1, 0, &n));
    // The first answer carries all ten records but only the five of description 1 count, so the
    // walk asks again at 3000 and fails there. A total of 2 also shows that it does not retry.
    EXPECT_EQ(2, script.calls);
    // The count and the table are filled in even though the call returns an error.
    EXPECT_EQ(10, n);
    // What was walked stands and its reach repeats; reference 2 was never reached.
    std::vector<int64_t> expected = {1100, 1200, 1300, 1400, 1500, 1500, 1500, 1500, 1500, 1500};
    expected.resize(20, 0);
    EXPECT_EQ(expected, Slots64());
}

TEST_F(STTimeTableTest, FailuresAndOffsetsBeyond32Bits) {
    // The data starts 300 bytes below 2^32 and runs for 1000, so it ends at 2^32 + 700. That end
    // fits an 8-byte slot but not a 4-byte one.
    script.samples = Seconds(10, int64_t{0x100000000} - 300, 100, 1);
    Make(1, 6000);
    SInt32 n = 0;
    EXPECT_EQ(kErrValueTooLargeFor32, MediaMakeMediaTimeTablePriv(mh, table, 0, 6000, 600, -1, 0, &n));
    ASSERT_EQ(kErrNone, MediaMakeMediaTimeTable64Priv(mh, table, 0, 6000, 600, -1, 0, &n));
    EXPECT_EQ(int64_t{0x100000000} + 700, Slots64().back());
    // Bad arguments, each expected to give kErrParam. The end of 6001 is just one unit past the
    // 6000 that the calls above accept.
    struct Case {
        const char* what;
        bool table;
        TimeValue start, end, increment;
        SInt16 first, last;
    } cases[] = {
        {"no handle", false, 0, 600, 600, -1, 0},          {"negative start", true, -1, 600, 600, -1, 0},
        {"past the media", true, 0, 6001, 600, -1, 0},     {"no increment", true, 0, 600, 0, -1, 0},
        {"reference 0", true, 0, 600, 600, 0, 1},          {"last before first", true, 0, 600, 600, 2, 1},
        {"negative increment", true, 0, 600, -600, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kErrParam, MediaMakeMediaTimeTable64Priv(mh, c.table ? table : nullptr, c.start, c.end,
                                                           c.increment, c.first, c.last, &n));
    }
}

// The same slots from the handler's own sample references and mutable tables.
TEST_F(STTimeTableTest, TheHandlersOwnSampleReferencesGiveTheSameSlots) {
    for (bool offsets : {false, true}) {
        SCOPED_TRACE(offsets);
        // Rebuilt on each pass, which also clears any display offsets.
        script.samples = Seconds(5, 1000, 100, 1);
        for (const ScriptSample& s : Seconds(5, 50, 200, 2))
            script.samples.push_back(s);
        if (offsets)
            for (size_t i = 0; i < script.samples.size(); ++i)
                script.samples[i].displayOffset = i % 2 ? 0 : 600;
        Make(2, 6000, false);
        // Confirms which of the two paths this pass takes before its slots are compared.
        ASSERT_EQ(offsets, base->hasDisplayOffsets != 0);
        SInt32 n = 0;
        ASSERT_EQ(kErrNone, MediaMakeMediaTimeTable64Priv(mh, table, 0, 6000, 600, -1, 0, &n));
        EXPECT_EQ((std::vector<int64_t>{1100, 1200, 1300, 1400, 1500, 1500, 1500, 1500, 1500, 1500,
                                        0,    0,    0,    0,    0,    250,  450,  650,  850,  1050}),
                  Slots64());
        // Make opens a new handler, movie and table and overwrites these members, so each pass
        // must release its own. Setting them to null keeps TearDown from releasing them a second
        // time.
        CloseComponent(mh);
        mh = nullptr;
        DisposeMovie(movie);
        movie = nullptr;
        DisposeHandle(table);
        table = nullptr;
    }
}

}  // namespace
