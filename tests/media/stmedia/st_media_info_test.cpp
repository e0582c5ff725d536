// Next interesting time, the media state cache, media time tables and the media information
// atoms of the sample-table media handler, driven through the component manager on instances of
// the bundle's handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/atoms/atom_cursor.h"
#include "host/atoms/atoms.h"
#include "host/atoms/sample_table_object.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "media/stmedia/st_media_info.h"
#include "media/stmedia/stmedia_globals.h"
#include "tests/support/json_lite.h"
#include "tests/support/st_table_builder.h"
#include "tests/support/stacked_media_handler.h"
#include "tests/support/stbl_bytes.h"
#include "tests/support/test_data.h"

namespace {

// The cast holds only for an instance whose storage is an STMediaGlobals, that is, the
// sample-table base handler itself. For a handler stacked on top of it, the base instance has to
// be found first, as baseOf does further down.
STMediaGlobals* G(ComponentInstance ci) {
    return static_cast<STMediaGlobals*>(GetComponentInstanceStorage(ci));
}

// The handle holds exactly the characters of the string, with no terminating zero, and the caller
// disposes it. A failed allocation is recorded as a test failure here.
Handle TextHandle(const std::string& text) {
    Handle h = nullptr;
    EXPECT_EQ(kErrNone, PtrToHand(text.data(), &h, static_cast<Size>(text.size())));
    return h;
}

// Takes the length from the handle, so embedded zero bytes survive and binary data such as atom
// containers can be compared as strings. A null or emptied handle reads as an empty string, which
// makes "no handle" and "zero bytes" equal to a caller.
std::string HandleText(Handle h) {
    if (!h || !*h) return {};
    return std::string(*h, *h + GetHandleSize(h));
}

// Every test doubles as a leak check: the fixture notes how many handles, pointers and component
// instances are live beforehand and expects the same numbers once its own lists are torn down.
// Whatever a test allocates outside those lists it must release itself.
class STMediaInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        // The baseline is taken after initialisation, so what the library allocates for itself is
        // not counted as a leak of the first test.
        handles = LiveHandleCount();
        ptrs = LivePtrCount();
        instances = LiveComponentInstanceCount();
    }
    void TearDown() override {
        // Handlers close before the movies go, because each initialised handler was given a media
        // that belongs to one of those movies.
        for (ComponentInstance ci : opened)
            CloseComponent(ci);
        for (Movie m : movies)
            DisposeMovie(m);
        // The counts are compared only now, when both lists have been released; earlier they would
        // include the fixture's own objects.
        EXPECT_EQ(instances, LiveComponentInstanceCount());
        EXPECT_EQ(handles, LiveHandleCount());
        EXPECT_EQ(ptrs, LivePtrCount());
    }

    // Opens the handler without initialising it, so it has neither a media nor a sample table yet.
    // Only a non-null instance enters the list, which keeps TearDown from closing null after a
    // failed open.
    ComponentInstance Open() {
        ComponentInstance ci = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &ci));
        if (ci) opened.push_back(ci);
        return ci;
    }
    // The movie stays owned by the fixture; a test that disposes it must also take it out of the
    // list.
    Movie NewTestMovie() {
        Movie m = NewMovie(0);
        movies.push_back(m);
        return m;
    }
    // Adds a new track on each call, so two handlers opened in the same movie still get a media
    // each.
    Media NewMediaIn(Movie m) {
        Track track = NewMovieTrack(m, 0, 0, 0);
        return NewTrackMedia(track, kBaseMediaHandlerSubType, 600, nullptr, 0);
    }
    // A handler with its media initialised, in a movie of its own unless one is given.
    ComponentInstance OpenInitialised(Movie m = nullptr) {
        // The media handed over belongs to a movie in the fixture's list, so it outlives the
        // handler opened here. With no movie given, a new one is made for this handler alone.
        ComponentInstance mh = Open();
        EXPECT_EQ(kErrNone, MediaHandlerInit(mh, NewMediaIn(m ? m : NewTestMovie()), nullptr, 0));
        return mh;
    }
    // Replaces the handler's table with a built one and takes over its boundary values, as
    // reading an 'stbl' atom does.
    static void Install(ComponentInstance mh, const STTableContents& contents) {
        // The ASSERT macros return from this function only, so after a failure here the calling
        // test goes on with whatever table the handler had.
        Handle built = BuildSampleTable(contents);
        ASSERT_NE(nullptr, built);
        // The old table is fetched before the replacement and disposed after it, so the handler
        // never points at a freed table. Without the disposal, a second Install on the same
        // handler would show up in the handle count.
        Handle old = G(mh)->sampleTable;
        ASSERT_EQ(kErrNone, MediaSetSampleTable(mh, built));
        if (old) STDisposeSampleTable(old);
        const STSampleTable* t = STRecord(built);
        STMediaGlobals* g = G(mh);
        // The globals keep their own copies of the table's duration and display range. Setting the
        // table directly does not go through the atom reader, so they are brought into line by
        // hand; the display tests below check hasDisplayOffsets on the strength of this.
        g->mediaDuration = t->decodeDuration;
        g->hasDisplayOffsets = t->hasDisplayOffsets;
        g->displayStart = t->displayStart;
        g->displayEnd = t->displayEnd;
        // The media gets the same boundaries as the handler, so both describe the same table. A
        // handler that was opened but not initialised has no media to update.
        if (g->refs.media)
            SetMediaBoundaryTimes(g->refs.media, t->decodeDuration, t->displayStart, t->displayEnd,
                                  t->compositionShift, t->hasDisplayOffsets != 0);
    }

    std::vector<ComponentInstance> opened;
    std::vector<Movie> movies;
    size_t handles = 0, ptrs = 0, instances = 0;
};

// ---------------------------------------------------------------------------------------------
// Next interesting time

constexpr SInt16 kSample = kNextTimeMediaSample, kStep = kNextTimeStep, kSync = kNextTimeSyncSample,
                 kPartial = kNextTimePartialSyncSample, kDesc = kNextTimeMediaEdit, kEdge = kNextTimeEdgeOK;
// A Fixed carries 16 fraction bits, so these are 1.0 and -1.0. The sign is what picks the
// direction of the search.
constexpr Fixed kForward = 0x10000, kBackward = -0x10000;

// Ten samples of 10 units: sync samples 1, 5, 9; partial-sync samples 3 and 7; samples 1-6 of
// description 1, samples 7-10 of description 2.
STTableContents TenSamples() {
    STTableContents s;
    // One run of ten samples, 10 units each: sample n starts at (n - 1) * 10 and the media ends at
    // 100. The sync samples 1, 5 and 9 therefore start at 0, 40 and 80, the partial-sync samples 3
    // and 7 at 20 and 60.
    s.stts = {{10, 10}};
    s.sizes = std::vector<uint32_t>(10, 100);
    // Each entry is first chunk, samples per chunk, description. Chunks 1 to 3 hold samples 1-6
    // with description 1, chunks 4 and 5 hold samples 7-10 with description 2, so the description
    // changes at time 60.
    s.stsc = {{1, 2, 1}, {4, 2, 2}};
    // Two samples of 100 bytes fill a chunk, hence offsets 200 apart. Five chunks of two have to
    // account for all ten sizes above.
    s.chunkOffsets = {1000, 1200, 1400, 1600, 1800};
    s.stss = std::vector<uint32_t>{1, 5, 9};
    s.stps = {3, 7};
    s.descriptionDataRefs = {1, 1};
    return s;
}

// One question and its answer. A search of -1 means no search time, and an expected time of -1
// means nothing was found, which comes with kErrNone; the error status is kept for flags that ask
// for nothing the media can answer.
struct NextTimeCase {
    const char* what;
    SInt16 flags;
    int64_t time;
    Fixed rate;
    int64_t search;
    int64_t expected;
    VYStatus status;
    bool only64;  // partial-sync flags mean nothing to the 32-bit call
};

// Puts each case to the 64-bit call on decode times and, if with32 is set, to the 32-bit call as
// well, which must agree with it except in the only64 cases.
void CheckNextTimes(ComponentInstance mh, const std::vector<NextTimeCase>& cases, bool with32) {
    for (const NextTimeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a value no case expects, so a call that leaves its output untouched cannot
        // pass for one that answered -1.
        TimeValue64 out = 12345;
        const TimeValue64 t = c.time, search = c.search;
        EXPECT_EQ(c.status, MediaNextInterestingTime64(mh, 0, c.flags, &t, c.rate, &out, nullptr, &search));
        EXPECT_EQ(c.expected, out);
        if (!with32) continue;
        TimeValue out32 = 12345;
        const VYStatus r =
            MediaNextInterestingTime(mh, c.flags, static_cast<TimeValue>(c.time), c.rate, &out32, nullptr,
                                     static_cast<TimeValue>(c.search));
        // For a partial-sync case the 32-bit call must refuse with kErrParam and still write -1,
        // whatever the 64-bit call answered.
        if (c.only64) {
            EXPECT_EQ(kErrParam, r);
            EXPECT_EQ(-1, out32);
        } else {
            EXPECT_EQ(c.status, r);
            EXPECT_EQ(c.expected, out32);
        }
    }
}

// Without the edge flag the sample that holds the time never answers. Time 45 lies in sample 5,
// which starts at 40, so backward gives 30, and only with the edge flag 40. Forward from 10 gives
// 20, with the edge flag 10 itself. Sync searches work alike: backward from 45 skips sync sample 5
// and gives 0, while from 65, inside sample 7, it gives 40.
TEST_F(STMediaInfoTest, NextInterestingTimeOnDecodeAndMediaTimes) {
    ComponentInstance mh = OpenInitialised();
    Install(mh, TenSamples());
    // Description searches compare against the description in force at the search time. From 75,
    // in description 2, backward gives 0, the start of the run before, and with the edge flag 60,
    // the start of its own run. With time 15 and search time 75 the sample at 15 already differs,
    // so its own start, 10, is the answer. When flags are combined, sample wins over sync and sync
    // over description.
    const std::vector<NextTimeCase> cases = {
        // Next sample.
        {"sample forward from inside", kSample, 5, kForward, -1, 10, kErrNone, false},
        {"step is a sample", kStep, 5, kForward, -1, 10, kErrNone, false},
        {"forward from a start", kSample, 10, kForward, -1, 20, kErrNone, false},
        {"forward edge at a start", kSample | kEdge, 10, kForward, -1, 10, kErrNone, false},
        {"forward inside the last sample", kSample, 95, kForward, -1, -1, kErrNone, false},
        {"forward from the last start", kSample, 90, kForward, -1, -1, kErrNone, false},
        {"forward edge at the last start", kSample | kEdge, 90, kForward, -1, 90, kErrNone, false},
        {"backward from inside", kSample, 45, kBackward, -1, 30, kErrNone, false},
        {"backward from a start", kSample, 40, kBackward, -1, 30, kErrNone, false},
        {"backward edge at a start", kSample | kEdge, 40, kBackward, -1, 40, kErrNone, false},
        {"backward edge inside", kSample | kEdge, 45, kBackward, -1, 40, kErrNone, false},
        {"backward inside the first", kSample, 5, kBackward, -1, -1, kErrNone, false},
        {"at the end", kSample, 100, kForward, -1, -1, kErrNone, false},
        {"before the start", kSample, -5, kBackward, -1, -1, kErrNone, false},
        // Next sync sample.
        {"sync forward from the first", kSync, 0, kForward, -1, 40, kErrNone, false},
        {"sync forward edge at a sync", kSync | kEdge, 0, kForward, -1, 0, kErrNone, false},
        {"sync forward from a sync", kSync, 40, kForward, -1, 80, kErrNone, false},
        {"sync forward past the last", kSync, 85, kForward, -1, -1, kErrNone, false},
        {"sync forward from the last", kSync, 80, kForward, -1, -1, kErrNone, false},
        {"sync forward edge at the last", kSync | kEdge, 80, kForward, -1, 80, kErrNone, false},
        {"sync backward from inside a GOP", kSync, 65, kBackward, -1, 40, kErrNone, false},
        {"sync backward from a sync", kSync, 45, kBackward, -1, 0, kErrNone, false},
        {"sync backward edge inside a sync", kSync | kEdge, 45, kBackward, -1, 40, kErrNone, false},
        {"sync backward edge inside a GOP", kSync | kEdge, 65, kBackward, -1, 40, kErrNone, false},
        {"sync backward after the last", kSync, 95, kBackward, -1, 80, kErrNone, false},
        {"sync backward from the first", kSync, 5, kBackward, -1, -1, kErrNone, false},
        {"sync backward edge in the first", kSync | kEdge, 5, kBackward, -1, 0, kErrNone, false},
        {"sync outside the media", kSync, 100, kForward, -1, -1, kErrNone, false},
        // Next partial-sync sample.
        {"partial forward", kPartial, 0, kForward, -1, 20, kErrNone, true},
        {"partial forward from one", kPartial, 25, kForward, -1, 60, kErrNone, true},
        {"partial backward", kPartial, 65, kBackward, -1, 20, kErrNone, true},
        {"partial backward edge", kPartial | kEdge, 65, kBackward, -1, 60, kErrNone, true},
        // Next change of description (descriptions change at sample 7, time 60).
        {"no search time: the sample's start", kDesc, 15, kForward, -1, 10, kErrNone, false},
        {"description forward", kDesc, 0, kForward, 0, 60, kErrNone, false},
        {"description forward edge at the change", kDesc | kEdge, 60, kForward, 60, 60, kErrNone, false},
        {"description forward in the last run", kDesc, 60, kForward, 60, -1, kErrNone, false},
        {"description backward", kDesc, 75, kBackward, 75, 0, kErrNone, false},
        {"description backward edge", kDesc | kEdge, 75, kBackward, 75, 60, kErrNone, false},
        {"description measured at another time", kDesc, 15, kForward, 75, 10, kErrNone, false},
        // Which flag decides, and flags that ask for nothing.
        {"sample before sync", kSample | kSync, 5, kForward, -1, 10, kErrNone, false},
        {"sync before description", kSync | kDesc, 0, kForward, 0, 40, kErrNone, false},
        {"no flag", 0, 5, kForward, -1, -1, kErrParam, false},
        {"edge alone", kEdge, 5, kForward, -1, -1, kErrParam, false},
        {"track edits are not the media's", kNextTimeTrackEdit, 5, kForward, -1, -1, kErrParam, false},
    };
    // The 32-bit call can take part because this table has no display offsets; it refuses a media
    // that has them.
    CheckNextTimes(mh, cases, true);
}

// Sample 1 is no longer a sync sample here, so a backward search from 15 runs off the front of the
// media. That must give -1 with and without the edge flag, not fall back to the first sample.
TEST_F(STMediaInfoTest, NextSyncBeforeTheFirstSyncSampleAndWithoutPartialSyncs) {
    ComponentInstance mh = OpenInitialised();
    STTableContents contents = TenSamples();
    contents.stss = std::vector<uint32_t>{5, 9};
    // With no partial-sync entries the 64-bit search finds nothing and still succeeds, while the
    // 32-bit call goes on refusing the flag itself.
    contents.stps.clear();
    Install(mh, contents);
    CheckNextTimes(
        mh,
        {
            {"forward to the first sync", kSync, 0, kForward, -1, 40, kErrNone, false},
            {"backward before the first sync", kSync, 15, kBackward, -1, -1, kErrNone, false},
            {"backward edge before the first sync", kSync | kEdge, 15, kBackward, -1, -1, kErrNone, false},
            {"no partial syncs", kPartial, 0, kForward, -1, -1, kErrNone, true},
        },
        true);
    // An empty sync table read from a file means no sync sample at all.
    contents.stss = std::vector<uint32_t>{};
    // An empty list is not the same as no list: in the sample-table format a missing sync table
    // makes every sample a sync sample, so the two must not be confused when the table is built.
    Install(mh, contents);
    CheckNextTimes(mh, {{"empty sync table", kSync, 0, kForward, -1, -1, kErrNone, false}}, false);
}

TEST_F(STMediaInfoTest, NextInterestingTimeNeedsItsPointers) {
    // The output pointer and the time pointer are required, the search time is optional. With a
    // null time the output is still set to -1, which shows here because it starts at 0.
    ComponentInstance mh = OpenInitialised();
    Install(mh, TenSamples());
    const TimeValue64 t = 5;
    TimeValue64 out = 0;
    EXPECT_EQ(kErrParam, MediaNextInterestingTime64(mh, 0, kSample, &t, kForward, nullptr, nullptr, nullptr));
    EXPECT_EQ(kErrParam,
              MediaNextInterestingTime64(mh, 0, kSample, nullptr, kForward, &out, nullptr, nullptr));
    EXPECT_EQ(-1, out);
    EXPECT_EQ(kErrParam, MediaNextInterestingTime(mh, kSample, 5, kForward, nullptr, nullptr, -1));
    // Without a search time the description search answers the sample's start.
    EXPECT_EQ(kErrNone, MediaNextInterestingTime64(mh, 0, kDesc, &t, kForward, &out, nullptr, nullptr));
    // Time 5 lies in sample 1, so the answer is 0. The failed call before left -1 in the output,
    // so this 0 was written by the call just made.
    EXPECT_EQ(0, out);
}

// Display order of a B-frame pyramid: the 64-bit call on display times steps through the samples
// in the order they are shown, and finds the sync samples where they are shown.
TEST_F(STMediaInfoTest, NextInterestingTimeOnDisplayTimes) {
    // The expected times are worked out from the builder's contents rather than read back from the
    // handler, so an error in the handler's table cannot hide itself.
    ComponentInstance mh = OpenInitialised();
    const STTableContents contents = BFramePattern(30, 10, 100, 2);
    Install(mh, contents);
    // Without display offsets, display and decode order would be the same and the rest of the test
    // would prove nothing.
    ASSERT_TRUE(G(mh)->hasDisplayOffsets);
    const std::vector<STModelSample> model = ExpandTiming(contents);
    std::vector<int64_t> shown;
    for (const STModelSample& s : model)
        shown.push_back(s.DisplayTime());
    // The model lists samples in decode order. Sorting their display times gives the order in
    // which they are shown, and with it the neighbours a display search must find.
    std::sort(shown.begin(), shown.end());
    // Sync entries are sample numbers counted from 1, hence the n - 1 into the model. They are
    // sorted afterwards because the binary searches below need ascending times.
    std::vector<int64_t> syncShown;
    for (uint32_t n : *contents.stss)
        syncShown.push_back(model[n - 1].DisplayTime());
    std::sort(syncShown.begin(), syncShown.end());

    // The second argument, 1, asks for display times. The status is returned instead of checked
    // here, so that the loop can stop the test at the first failure.
    auto ask = [&](SInt16 flags, int64_t t, Fixed rate, TimeValue64* out) {
        const TimeValue64 at = t;
        return MediaNextInterestingTime64(mh, 1, flags, &at, rate, out, nullptr, nullptr);
    };
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(shown[i]);
        TimeValue64 out = 0;
        ASSERT_EQ(kErrNone, ask(kSample, shown[i], kForward, &out));
        EXPECT_EQ(i + 1 < shown.size() ? shown[i + 1] : -1, out);
        ASSERT_EQ(kErrNone, ask(kSample | kEdge, shown[i], kForward, &out));
        EXPECT_EQ(shown[i], out);
        ASSERT_EQ(kErrNone, ask(kSample, shown[i], kBackward, &out));
        EXPECT_EQ(i > 0 ? shown[i - 1] : -1, out);
        // Adding 50 lands inside the sample shown at shown[i], so backward with the edge flag must
        // come back to that sample's start.
        ASSERT_EQ(kErrNone, ask(kSample | kEdge, shown[i] + 50, kBackward, &out));
        EXPECT_EQ(shown[i], out);
        // The next sync sample shown after this time, and the last one shown at or before it.
        ASSERT_EQ(kErrNone, ask(kSync, shown[i], kForward, &out));
        // upper_bound finds the first sync time strictly greater than shown[i], which is what a
        // forward search without the edge flag means, even when shown[i] is itself a sync time.
        auto after = std::upper_bound(syncShown.begin(), syncShown.end(), shown[i]);
        EXPECT_EQ(after == syncShown.end() ? -1 : *after, out);
        ASSERT_EQ(kErrNone, ask(kSync | kEdge, shown[i], kBackward, &out));
        // The element in front of upper_bound is the last one at or before the time. When
        // upper_bound is already at the start there is none, and the search must answer -1.
        auto atOrBefore = std::upper_bound(syncShown.begin(), syncShown.end(), shown[i]);
        EXPECT_EQ(atOrBefore == syncShown.begin() ? -1 : *(atOrBefore - 1), out);
    }
    // Decode times when display times are not asked for; the 32-bit call refuses such a media.
    TimeValue64 out = 0;
    const TimeValue64 zero = 0;
    // With 0 as its second argument the same call on the same media searches decode times: from 0
    // the next decode start is 100.
    EXPECT_EQ(kErrNone, MediaNextInterestingTime64(mh, 0, kSample, &zero, kForward, &out, nullptr, nullptr));
    EXPECT_EQ(100, out);
    TimeValue out32 = 0;
    EXPECT_EQ(kErrDisplayOffsetsIn32BitCall,
              MediaNextInterestingTime(mh, kSample, 0, kForward, &out32, nullptr, -1));
    EXPECT_EQ(-1, out32);
}

// ---------------------------------------------------------------------------------------------
// Media state cache

struct Lookup {
    // Status and outputs of one lookup, compared as a whole, so the live table and the cache must
    // agree on failures as well as on answers.
    VYStatus status;
    SInt32 sample;
    TimeValue time, duration;
    bool operator==(const Lookup&) const = default;
};

Lookup Live(ComponentInstance mh, int64_t t) {
    Lookup l{0, -7, -7, -7};
    l.status = static_cast<VYStatus>(
        MediaMediaTimeToSampleNum(mh, static_cast<TimeValue>(t), &l.sample, &l.time, &l.duration));
    // After a failure the outputs are set to a fixed filler. Only the status counts then, and two
    // calls that leave different things in their outputs still compare equal. Cached does the
    // same.
    if (l.status) l.sample = l.time = l.duration = -7;
    return l;
}
// The counterpart of Live for a cache. The cache call takes its time through a 64-bit pointer,
// where the live call takes a 32-bit value.
Lookup Cached(ComponentInstance mh, void* cache, int64_t t) {
    Lookup l{0, -7, -7, -7};
    const TimeValue64 at = t;
    l.status = static_cast<VYStatus>(
        MediaMediaStateCacheMediaTimeToSampleNum(mh, cache, &at, &l.sample, &l.time, &l.duration));
    if (l.status) l.sample = l.time = l.duration = -7;
    return l;
}

TEST_F(STMediaInfoTest, StateCacheAnswersAsTheLiveTableUntilRefreshed) {
    ComponentInstance mh = OpenInitialised();
    STTableContents contents;
    // The runs cover 3 * 10 = 30, nothing, 4 * 7 = 28, 2 * 1000 and 1 unit, ten samples in all.
    // Time 30 must give sample 4 with duration 7: the empty run in between may shift neither the
    // sample number nor the time. Sample 8 starts at 58 and the last sample at 2058.
    contents.stts = {{3, 10}, {0, 5}, {4, 7}, {2, 1000}, {1, 1}};  // an empty run among them
    contents.sizes = std::vector<uint32_t>(10, 10);
    contents.stsc = {{1, 10, 1}};
    contents.chunkOffsets = {0};
    contents.descriptionDataRefs = {1};
    Install(mh, contents);
    void* cache = nullptr;
    // The 1 is a flag to be kept with the cache; it is looked for again after the refresh.
    ASSERT_EQ(kErrNone, MediaNewMediaStateCache(mh, 1, &cache));
    ASSERT_NE(nullptr, cache);
    // This comes to 2059. The last valid time is 2058, and the duration itself already lies
    // outside the media.
    const int64_t duration = 3 * 10 + 4 * 7 + 2 * 1000 + 1;
    // Every time in order, then in a scattered order (far jumps move the cursor both ways).
    std::vector<int64_t> times;
    // Runs from -1 to the duration inclusive, so one invalid time at each end is compared too.
    for (int64_t t = -1; t <= duration; ++t)
        times.push_back(t);
    std::vector<int64_t> scattered = times;
    // A fixed seed gives the same order on each run, so a failing jump can be reproduced.
    std::shuffle(scattered.begin(), scattered.end(), std::mt19937(7));
    times.insert(times.end(), scattered.begin(), scattered.end());
    std::vector<Lookup> before;
    for (int64_t t : times) {
        SCOPED_TRACE(t);
        const Lookup live = Live(mh, t);
        EXPECT_EQ(live, Cached(mh, cache, t));
        // The live answers are kept because the table they came from is about to be replaced, and
        // the snapshot check needs them afterwards.
        before.push_back(live);
    }
    EXPECT_EQ(kErrInvalidTime, Cached(mh, cache, duration).status);

    // A snapshot: a changed table is not seen until the cache is refreshed.
    STTableContents other = contents;
    other.stts = {{10, 3}};
    // Install also disposes the old table, so a cache that only pointed at it would have nothing
    // left to read. The old answers can come only from a copy.
    Install(mh, other);
    // A step of 37 over the 4122 times is a sample of 112 lookups, drawn from both the ordered and
    // the scattered half.
    for (size_t i = 0; i < times.size(); i += 37)
        EXPECT_EQ(before[i], Cached(mh, cache, times[i]));
    ASSERT_EQ(kErrNone, MediaRefreshMediaStateCache(mh, cache));
    // Ten samples of 3 units end at 30, so the times up to 31 cover the whole new table and go
    // past its end.
    for (int64_t t = -1; t <= 31; ++t)
        EXPECT_EQ(Live(mh, t), Cached(mh, cache, t));
    // A refresh replaces the copied table but keeps the flag the cache was created with.
    EXPECT_EQ(1u, static_cast<STMediaStateCache*>(cache)->flags);

    // Outputs are each optional.
    const TimeValue64 seven = 7;
    EXPECT_EQ(kErrNone, MediaMediaStateCacheMediaTimeToSampleNum(mh, cache, &seven, nullptr, nullptr, nullptr));
    EXPECT_EQ(kErrNone, MediaDisposeMediaStateCache(mh, cache));
}

TEST_F(STMediaInfoTest, StateCacheRefusals) {
    ComponentInstance mh = OpenInitialised();
    Install(mh, BFramePattern(10, 5, 10, 1));
    // A non-null filler that is never followed as a pointer; it only has to differ from what a
    // call could store.
    void* cache = reinterpret_cast<void*>(1);
    EXPECT_EQ(kErrParam, MediaNewMediaStateCache(mh, 2, &cache));
    EXPECT_EQ(kErrParam, MediaNewMediaStateCache(mh, 0, nullptr));
    // A cache can be created for a media with display offsets. Only the time lookup refuses,
    // because it has no way to hand back an offset.
    ASSERT_EQ(kErrNone, MediaNewMediaStateCache(mh, 0, &cache));
    const TimeValue64 t = 0;
    SInt32 sample = 0;
    EXPECT_EQ(kErrDisplayOffsetsIn32BitCall,
              MediaMediaStateCacheMediaTimeToSampleNum(mh, cache, &t, &sample, nullptr, nullptr));
    EXPECT_EQ(kErrParam,
              MediaMediaStateCacheMediaTimeToSampleNum(mh, cache, nullptr, &sample, nullptr, nullptr));
    EXPECT_EQ(kErrParam,
              MediaMediaStateCacheMediaTimeToSampleNum(mh, nullptr, &t, &sample, nullptr, nullptr));
    EXPECT_EQ(kErrParam, MediaRefreshMediaStateCache(mh, nullptr));
    EXPECT_EQ(kErrNone, MediaDisposeMediaStateCache(mh, cache));
    // Disposing no cache at all counts as success, so a caller need not test for null first.
    EXPECT_EQ(kErrNone, MediaDisposeMediaStateCache(mh, nullptr));

    // A handler without a sample table has nothing to copy: no cache is left behind.
    ComponentInstance bare = Open();
    cache = reinterpret_cast<void*>(1);
    EXPECT_EQ(kErrInvalidSampleTable, MediaNewMediaStateCache(bare, 0, &cache));
    EXPECT_EQ(nullptr, cache);
}

TEST_F(STMediaInfoTest, StateCacheOfASharedMediaCopiesTheTableItAnswersFrom) {
    ComponentInstance owner = OpenInitialised();
    Install(owner, TenSamples());
    ComponentInstance shared = OpenInitialised();
    // From here on the shared handler answers from the owner's table. The owner is passed as a
    // plain instance value, so it has to stay open for as long as it is set.
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(shared, kSTPrivateOwner, reinterpret_cast<RefConType>(owner), 0));
    void* cache = nullptr;
    ASSERT_EQ(kErrNone, MediaNewMediaStateCache(shared, 0, &cache));
    for (int64_t t = -1; t <= 100; ++t)
        EXPECT_EQ(Live(shared, t), Cached(shared, cache, t));
    // The loop would also pass if both sides failed in the same way at every time. A valid time,
    // 55 in sample 6, proves that real answers were compared.
    EXPECT_EQ(kErrNone, Live(shared, 55).status);
    ASSERT_EQ(kErrNone, MediaRefreshMediaStateCache(shared, cache));
    EXPECT_EQ(Live(shared, 55), Cached(shared, cache, 55));
    EXPECT_EQ(kErrNone, MediaDisposeMediaStateCache(shared, cache));
    // The link is cut before TearDown, which closes instances in the order they were opened: the
    // owner goes first and would leave the shared handler with a closed instance.
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(shared, kSTPrivateOwner, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// Media information atoms

struct Child {
    OSType type;
    Bytes bytes;  // header included
};
// Splits an atom into its direct children without descending into them. It stops quietly at the
// first child that does not fit, so callers check the number or the types of what came back.
std::vector<Child> ChildrenOf(const Bytes& minf) {
    std::vector<Child> out;
    // Skips the size and type of the outer atom itself.
    size_t at = 8;
    while (at + 8 <= minf.size()) {
        const uint32_t size = LoadBE32(minf.data() + at);
        // A size below 8 cannot even hold the child's header, and a size of 0 would keep the loop
        // in place for ever. The subtraction cannot wrap, because the loop condition keeps at
        // below the total size.
        if (size < 8 || size > minf.size() - at) break;
        out.push_back({LoadBE32(minf.data() + at + 4), Bytes(minf.begin() + at, minf.begin() + at + size)});
        at += size;
    }
    return out;
}

// Plays the part of the caller that owns the 'minf' atom: it opens the atom, lets the handler put
// its children inside, and closes it. The bytes are returned even after an error, so a test that
// cares has to ask for the status.
Bytes WriteMediaInfo(ComponentInstance mh, VYStatus* status = nullptr) {
    Handle h = NewHandle(0);
    HandleAtomSink sink(h);
    AtomWriter w;
    w.sink = &sink;
    AtomMark mark;
    VYStatus err = PutAtomSizeID(&w, &mark, FourCC("minf"));
    if (!err) err = static_cast<VYStatus>(MediaPutMediaInfoAtom(mh, &w, 0));
    // The atom's size is known only after the children are written, so the header goes out first
    // and its size is filled in here. An earlier error skips this step.
    if (!err) err = PatchAtomSize(&w, mark);
    if (status) *status = err;
    // Copied out before the handle is disposed; the returned bytes do not depend on it.
    Bytes out(*h, *h + GetHandleSize(h));
    DisposeHandle(h);
    return out;
}

// Expects the whole atom with its 'minf' header, as WriteMediaInfo returns it. The source reads
// from the caller's bytes, which must stay in place during the call.
VYStatus ReadMediaInfo(ComponentInstance mh, const Bytes& minf) {
    MemoryAtomSource source(minf.data(), minf.size());
    AtomReader reader(source);
    return static_cast<VYStatus>(MediaGetMediaInfoAtom(mh, &reader));
}

struct RefEntry {
    OSType type;
    std::string data;
    SInt32 attributes;
    UInt8 fromFile;
};
// Collects what the handler reports and adds the fromFile mark, which that call does not return
// and which is read straight from the container. Indices start at 1. A mark of 0xFF means the
// entry could not be reached.
std::vector<RefEntry> RefsOf(ComponentInstance mh) {
    std::vector<RefEntry> out;
    UInt16 count = 0;
    EXPECT_EQ(kErrNone, MediaGetDataRefBlobCount(mh, &count));
    for (SInt16 i = 1; i <= count; ++i) {
        Handle data = nullptr;
        OSType type = 0;
        SInt32 attributes = 0;
        EXPECT_EQ(kErrNone, MediaGetDataRefBlob(mh, i, &data, &type, &attributes));
        DataRefBlob* b = nullptr;
        EXPECT_EQ(kErrNone, GetBlobPtr(G(mh)->refs.dataRefContainer, i, &b));
        out.push_back({type, HandleText(data), attributes, b ? b->fromFile : UInt8{0xFF}});
        // The handle from MediaGetDataRefBlob is the caller's to dispose, once for each entry.
        DisposeHandle(data);
    }
    return out;
}

class STMediaInfoAtomTest : public STMediaInfoTest {
  protected:
    // A media with display offsets, two data references (the second a self reference), a data
    // handler description and property atoms.
    ComponentInstance Source() {
        ComponentInstance mh = OpenInitialised();
        Install(mh, BFramePattern(24, 12, 512, 1));
        UInt16 index = 0;
        Handle a = TextHandle("file:///media/a.mov");
        Handle b = TextHandle("self");
        EXPECT_EQ(kErrNone, MediaAddDataRefBlob(mh, &index, a, FourCC("url ")));
        EXPECT_EQ(kErrNone, MediaAddDataRefBlob(mh, &index, b, FourCC("alis")));
        // The handles go right after they were added, so the entries must hold data of their own.
        DisposeHandle(a);
        DisposeHandle(b);
        // References are numbered from 1; this marks the second one, the 'alis'.
        EXPECT_EQ(kErrNone, MediaSetDataRefBlobAttributes(mh, 2, kDataRefAttrSelfReference));
        STMediaGlobals* g = G(mh);
        g->refs.dataHandlerInfo = {FourCC("dhlr"), FourCC("url "), FourCC("brnk"), 0x40000000, 0x00010000};
        // The handler already owns a name handle or null. It is released before being replaced, or
        // the handle count would not balance at the end.
        DisposeHandle(g->refs.dataHandlerName);
        // A Pascal string: the length byte 0x0b stands for the 11 characters of the name, which
        // makes 12 bytes with the length byte itself.
        g->refs.dataHandlerName = TextHandle(std::string("\x0bURL handler", 12));
        EXPECT_EQ(kErrNone, VYNewAtomContainer(&g->propertyAtoms));
        const char xml[] = "<list/>";
        // sizeof counts the terminating zero too, so 8 bytes are stored for the 7 characters.
        EXPECT_EQ(kErrNone, VYInsertChild(g->propertyAtoms, kParentAtomIsContainer, FourCC("xml "), 1, 0,
                                       sizeof xml, xml, nullptr));
        return mh;
    }
};

TEST_F(STMediaInfoAtomTest, WriteThenReadGivesTheSameMediaAndTheSameBytes) {
    ComponentInstance source = Source();
    // Starts as an error, so the assertion holds only if the status was really written.
    VYStatus status = -1;
    const Bytes minf = WriteMediaInfo(source, &status);
    ASSERT_EQ(kErrNone, status);
    const std::vector<Child> children = ChildrenOf(minf);
    // The order is part of the check: data handler description, data references, sample table,
    // property atoms. Reading accepts the atoms again below, but a byte-for-byte rewrite needs the
    // order to stay the same.
    ASSERT_EQ(4u, children.size());
    EXPECT_EQ(FourCC("hdlr"), children[0].type);
    EXPECT_EQ(FourCC("dinf"), children[1].type);
    EXPECT_EQ(FourCC("stbl"), children[2].type);
    EXPECT_EQ(FourCC("code"), children[3].type);

    ComponentInstance copy = OpenInitialised();
    ASSERT_EQ(kErrNone, ReadMediaInfo(copy, minf));
    const STMediaGlobals* a = G(source);
    const STMediaGlobals* b = G(copy);
    EXPECT_EQ(a->refs.dataHandlerInfo.componentType, b->refs.dataHandlerInfo.componentType);
    EXPECT_EQ(a->refs.dataHandlerInfo.componentSubType, b->refs.dataHandlerInfo.componentSubType);
    EXPECT_EQ(a->refs.dataHandlerInfo.componentManufacturer, b->refs.dataHandlerInfo.componentManufacturer);
    EXPECT_EQ(a->refs.dataHandlerInfo.componentFlags, b->refs.dataHandlerInfo.componentFlags);
    EXPECT_EQ(a->refs.dataHandlerInfo.componentFlagsMask, b->refs.dataHandlerInfo.componentFlagsMask);
    EXPECT_EQ(HandleText(a->refs.dataHandlerName), HandleText(b->refs.dataHandlerName));
    // A self reference's data is not written; every reference read is marked as the file's.
    const std::vector<RefEntry> refs = RefsOf(copy);
    // The movie of this handler has no default data reference, so nothing fills in for the self
    // reference. It keeps its type and attribute and comes back with empty data.
    ASSERT_EQ(2u, refs.size());
    EXPECT_EQ(FourCC("url "), refs[0].type);
    EXPECT_EQ("file:///media/a.mov", refs[0].data);
    EXPECT_EQ(0, refs[0].attributes);
    EXPECT_EQ(1, refs[0].fromFile);
    EXPECT_EQ(FourCC("alis"), refs[1].type);
    EXPECT_EQ("", refs[1].data);
    EXPECT_EQ(static_cast<SInt32>(kDataRefAttrSelfReference), refs[1].attributes);
    EXPECT_TRUE(SameSampleTable(a->sampleTable, b->sampleTable));
    EXPECT_EQ(a->hasDisplayOffsets, b->hasDisplayOffsets);
    EXPECT_EQ(a->mediaDuration, b->mediaDuration);
    // The chunk cache has to be marked stale, since the table it would describe has just been
    // replaced by the one read.
    EXPECT_EQ(1, b->chunkCacheStale);
    ASSERT_NE(nullptr, b->propertyAtoms);
    EXPECT_EQ(HandleText(a->propertyAtoms), HandleText(b->propertyAtoms));
    Handle property = nullptr;
    // This call hands out a copy that the caller disposes; the handler's own container stays where
    // it is.
    ASSERT_EQ(kErrNone, MediaGetPropertyAtom(copy, &property));
    EXPECT_EQ(HandleText(a->propertyAtoms), HandleText(property));
    DisposeHandle(property);
    // What was read writes back byte for byte.
    EXPECT_EQ(minf, WriteMediaInfo(copy));
}

TEST_F(STMediaInfoAtomTest, SelfReferencesTakeTheMoviesOwnReference) {
    const Bytes minf = WriteMediaInfo(Source());
    Movie movie = NewTestMovie();
    Handle own = TextHandle("file:///movies/here.mov");
    // Set before the 'minf' is read, because the self reference is resolved against the movie's
    // default reference during that read.
    ASSERT_EQ(kErrNone, SetMovieDefaultDataRef(movie, own, FourCC("url ")));
    DisposeHandle(own);
    ComponentInstance mh = OpenInitialised(movie);
    ASSERT_EQ(kErrNone, ReadMediaInfo(mh, minf));
    const std::vector<RefEntry> refs = RefsOf(mh);
    ASSERT_EQ(2u, refs.size());
    EXPECT_EQ(FourCC("url "), refs[0].type);  // another file's reference keeps its own data
    EXPECT_EQ("file:///media/a.mov", refs[0].data);
    EXPECT_EQ(FourCC("url "), refs[1].type);
    EXPECT_EQ("file:///movies/here.mov", refs[1].data);
    // The entry now comes from the movie and not from the atom, so it is not marked as the file's.
    // It is still flagged as a self reference, which lets a later write leave its data out again.
    EXPECT_EQ(0, refs[1].fromFile);
    EXPECT_EQ(static_cast<SInt32>(kDataRefAttrSelfReference), refs[1].attributes);
}

TEST_F(STMediaInfoAtomTest, SharedMediaWritesOnlyItsPropertyAtoms) {
    ComponentInstance owner = Source();
    ComponentInstance shared = OpenInitialised();
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(shared, kSTPrivateOwner, reinterpret_cast<RefConType>(owner), 0));
    ASSERT_EQ(owner, G(shared)->sampleTableOwner);
    VYStatus status = -1;
    Bytes minf = WriteMediaInfo(shared, &status);
    EXPECT_EQ(kErrNone, status);
    // Only the 'minf' header is left: the sample table and the data references belong to the owner
    // and are written with the owner's media.
    EXPECT_EQ(8u, minf.size());
    // Even an empty container counts as property atoms and brings the 'code' child back, while
    // everything borrowed stays out.
    ASSERT_EQ(kErrNone, VYNewAtomContainer(&G(shared)->propertyAtoms));
    minf = WriteMediaInfo(shared, &status);
    EXPECT_EQ(kErrNone, status);
    const std::vector<Child> children = ChildrenOf(minf);
    ASSERT_EQ(1u, children.size());
    EXPECT_EQ(FourCC("code"), children[0].type);
    EXPECT_EQ(HandleText(G(shared)->propertyAtoms),
              std::string(children[0].bytes.begin() + 8, children[0].bytes.end()));
    // Cut before TearDown, which closes the owner first because it was opened first.
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(shared, kSTPrivateOwner, 0, 0));
}

TEST_F(STMediaInfoAtomTest, ExtraRecordsOfTheListReachTheirReaders) {
    const Bytes good = WriteMediaInfo(Source());
    // The new atom is first put behind the finished 'minf'. Raising the outer size then takes it
    // in as the last child; with the old size it would lie outside and never be offered to the
    // reader.
    Bytes minf = Cat({good, MakeAtom("vmhd", Words({1, 0, 0}))});
    StoreBE32(minf.data(), static_cast<uint32_t>(minf.size()));
    struct Seen {
        int calls = 0;
        OSType type = 0;
    } seen;
    // The reader is a plain function without captures, so its state travels through the refCon.
    // The reader function is entered at the 'vmhd' atom itself, which is why asking for the type
    // there gives 'vmhd'.
    AtomListRecord extra{FourCC("vmhd"), kAtomListRecordActive,
                         [](AtomReader* r, RefConType refCon) -> VYStatus {
                             auto* s = reinterpret_cast<Seen*>(refCon);
                             ++s->calls;
                             return GetAtomID(r, &s->type);
                         },
                         reinterpret_cast<RefConType>(&seen)};
    ComponentInstance mh = OpenInitialised();
    MemoryAtomSource source(minf.data(), minf.size());
    AtomReader reader(source);
    ASSERT_EQ(kErrNone, MediaGetMediaInfoAtomList(mh, &reader, 1, &extra));
    EXPECT_EQ(1, seen.calls);
    EXPECT_EQ(FourCC("vmhd"), seen.type);
    // The caller's list adds to the handler's own atoms and does not replace them: the 'code' atom
    // was read in the same pass.
    EXPECT_TRUE(G(mh)->propertyAtoms != nullptr);
    AtomReader again(source);
    // A negative count, a count without a list and a missing reader are each refused as bad
    // parameters.
    EXPECT_EQ(kErrParam, MediaGetMediaInfoAtomList(mh, &again, -1, nullptr));
    EXPECT_EQ(kErrParam, MediaGetMediaInfoAtomList(mh, &again, 1, nullptr));
    EXPECT_EQ(kErrParam, MediaGetMediaInfoAtomList(mh, nullptr, 0, nullptr));
}

// A 'minf' with the given children after a valid header.
Bytes MediaInfoOf(std::initializer_list<Bytes> children) {
    return MakeAtom("minf", Cat(children));
}
// The count is passed apart from the entries, so a test can claim more entries than it supplies.
Bytes DataInfoOf(std::initializer_list<Bytes> entries, uint32_t count) {
    Bytes payload = Words({0, count});
    for (const Bytes& e : entries)
        payload.insert(payload.end(), e.begin(), e.end());
    return MakeAtom("dinf", MakeAtom("dref", payload));
}

TEST_F(STMediaInfoAtomTest, HostileMediaInfoFailsCleanly) {
    // A well-formed entry: four bytes of version and flags, then the data "file", which is how the
    // test recognises it afterwards.
    const Bytes urlEntry = MakeAtom("url ", Cat({Words({0}), Bytes{'f', 'i', 'l', 'e'}}));
    // keepsOldRefs tells whether the reference added beforehand must survive. That is so whenever
    // the list is refused, even if its first entry was good, as in the pointer case, and also when
    // the atom holds no data references at all. Only the last case, which is accepted, replaces
    // it.
    struct Case {
        const char* what;
        Bytes minf;
        VYStatus status;
        bool keepsOldRefs;
    } cases[] = {
        {"in-memory reference from a file",
         MediaInfoOf({DataInfoOf({MakeAtom("hndl", Words({0, 0x12345678}))}, 1)}),
         kErrInMemoryDataRefFromFile, true},
        {"pointer reference from a file",
         MediaInfoOf({DataInfoOf({urlEntry, MakeAtom("ptr ", Words({0, 0x1000, 16}))}, 2)}),
         kErrInMemoryDataRefFromFile, true},
        {"dref count beyond its entries", MediaInfoOf({DataInfoOf({urlEntry}, 5)}), kErrBadPublicMovieAtom,
         true},
        {"dref count near 2^32", MediaInfoOf({DataInfoOf({urlEntry}, 0xFFFFFFFF)}), kErrBadPublicMovieAtom,
         true},
        {"entry shorter than its head", MediaInfoOf({DataInfoOf({Words({8, FourCC("url ")})}, 1)}),
         kErrBadPublicMovieAtom, true},
        {"dinf without dref", MediaInfoOf({MakeAtom("dinf", MakeAtom("free", {}))}), kErrBadPublicMovieAtom,
         true},
        {"short hdlr", MediaInfoOf({MakeAtom("hdlr", Words({0, 1}))}), kErrBadPublicMovieAtom, true},
        {"stbl entries past the atom", MediaInfoOf({MakeAtom("stbl", MakeFullAtom("stts", 0, {1000, 1, 1}))}),
         kErrBadPublicMovieAtom, true},
        {"code that is no atom container", MediaInfoOf({MakeAtom("code", Words({1, 2, 3}))}), kErrNone, true},
        {"one good reference", MediaInfoOf({DataInfoOf({urlEntry}, 1)}), kErrNone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a handler of its own, so nothing accepted in one case can show up in the
        // next.
        ComponentInstance mh = OpenInitialised();
        UInt16 index = 0;
        Handle own = TextHandle("own");
        ASSERT_EQ(kErrNone, MediaAddDataRefBlob(mh, &index, own, FourCC("url ")));
        DisposeHandle(own);
        EXPECT_EQ(c.status, ReadMediaInfo(mh, c.minf));
        const std::vector<RefEntry> refs = RefsOf(mh);
        // Exactly one reference in every case. A refused list must not be taken over in part, and
        // an accepted one must replace the old entry, not follow it.
        ASSERT_EQ(1u, refs.size());
        EXPECT_EQ(c.keepsOldRefs ? "own" : "file", refs[0].data);
        // A 'code' atom that is no atom container is skipped without an error, but it must not be
        // kept as property atoms either.
        EXPECT_EQ(nullptr, G(mh)->propertyAtoms);
    }
}

// Every truncation and a few thousand corruptions of a real 'minf': a status, never a read
// outside the bytes (the sanitizer build checks that) and nothing leaked (the fixture counts).
TEST_F(STMediaInfoAtomTest, TruncatedAndCorruptedMediaInfo) {
    const Bytes good = WriteMediaInfo(Source());
    // One media serves all the reads; only the handler is new each time.
    Media media = NewMediaIn(NewTestMovie());
    // Each read goes to a fresh handler, as the movie toolbox gives each media one read.
    auto readFresh = [&](const Bytes& bytes) {
        // Opened directly and not through Open, because it is closed at the end of the call. In
        // the fixture's list it would be closed a second time.
        ComponentInstance fresh = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &fresh));
        EXPECT_EQ(kErrNone, MediaHandlerInit(fresh, media, nullptr, 0));
        const VYStatus err = ReadMediaInfo(fresh, bytes);
        // Errors are negative, so a positive result would be neither success nor a status.
        EXPECT_LE(err, 0);
        if (err == kErrNone) {
            // What was accepted writes out again.
            VYStatus status = -1;
            WriteMediaInfo(fresh, &status);
            EXPECT_EQ(kErrNone, status);
        }
        CloseComponent(fresh);
    };
    for (size_t cut = 0; cut < good.size(); cut += 3) {
        SCOPED_TRACE(cut);
        Bytes bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        // Odd cuts from 9 on get an outer size that matches the shortened bytes, so reading goes
        // on into the children and meets the cut there. Even cuts keep the old, too large size.
        // Below 4 bytes there is no room for a size at all.
        if (cut >= 4 && (cut & 1)) StoreBE32(bytes.data(), static_cast<uint32_t>(cut));
        readFresh(bytes);
    }
    // With a fixed seed mt19937 gives the same numbers everywhere, so a failure at a given step
    // can be repeated.
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        Bytes bytes = good;
        // One to four single-bit changes. They fall from byte 8 onward, so the 'minf' header stays
        // intact and the damage reaches the children.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f)
            bytes[8 + rng() % (bytes.size() - 8)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        readFresh(bytes);
    }
}

// ---------------------------------------------------------------------------------------------
// The movie toolbox hands each media's 'minf' to its handler when it reads a movie, and asks the
// handler for it when it writes one.

TEST_F(STMediaInfoTest, MovieWrittenAndReadAgainKeepsEveryTrack) {
    // Handlers for video and sound that leave everything to the sample-table base.
    HiddenBundleMediaHandler hiddenSound(FourCC("soun"));
    HiddenBundleMediaHandler hiddenVideo(FourCC("vide"));
    std::vector<Component> registered;
    for (OSType type : {FourCC("vide"), FourCC("soun")})
        registered.push_back(
            RegisterComponentWithEntry({{kMediaHandlerComponentType, type, FourCC("test"), 0, 0},
                                        StackedMediaEntry<nullptr>,
                                        "Pass",
                                        nullptr,
                                        0x00010000}));
    // The media's handler here is the pass-through component, whose storage is not an
    // STMediaGlobals. The base instance under it has to be found before G may be applied.
    auto baseOf = [](Media media) {
        ComponentInstance mh = GetMediaHandler(media);
        return mh ? G(StackedMediaBase(mh)) : nullptr;
    };
    for (const char* file : {"avc_aac.mov", "avc_aac_faststart.mp4", "multidesc.mov", "pcm.mov"}) {
        SCOPED_TRACE(file);
        Movie first = nullptr;
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&first, (TestDataPath("/movies/", file)).c_str(), 0));
        movies.push_back(first);
        Handle written = NewHandle(0);
        ASSERT_EQ(kErrNone, PutMovieIntoHandle(first, written));
        Movie second = nullptr;
        ASSERT_EQ(kErrNone, NewMovieFromHandle(&second, written, 0, nullptr));
        movies.push_back(second);
        // The second movie is still used below, after its source handle is gone.
        DisposeHandle(written);
        ASSERT_EQ(GetMovieTrackCount(first), GetMovieTrackCount(second));
        for (SInt32 i = 1; i <= GetMovieTrackCount(first); ++i) {
            SCOPED_TRACE(i);
            STMediaGlobals* a = baseOf(GetTrackMedia(GetMovieIndTrack(first, i)));
            STMediaGlobals* b = baseOf(GetTrackMedia(GetMovieIndTrack(second, i)));
            ASSERT_NE(nullptr, a);
            ASSERT_NE(nullptr, b);
            UInt32 samples = 0;
            ASSERT_EQ(kErrNone, MediaSTGetSampleCount(a->refs.target, &samples));
            // Makes sure the comparison that follows is not between two empty tables.
            EXPECT_GT(samples, 0u);
            EXPECT_TRUE(SameSampleTable(a->sampleTable, b->sampleTable));
            EXPECT_EQ(a->refs.dataHandlerInfo.componentSubType, b->refs.dataHandlerInfo.componentSubType);
            // The file's self reference stood for the file it was read from; written again it
            // is still a self reference.
            UInt16 count = 0;
            ASSERT_EQ(kErrNone, GetDataRefBlobCount(b->refs.dataRefContainer, &count));
            ASSERT_EQ(1, count);
            Handle ref = nullptr;
            OSType type = 0;
            UInt32 attributes = 0;
            // Unlike the handles in RefsOf, the one from this call is not disposed here.
            ASSERT_EQ(kErrNone, GetDataRefBlob(a->refs.dataRefContainer, 1, &ref, &type, &attributes));
            EXPECT_EQ(FourCC("url "), type);
            EXPECT_EQ(0, HandleText(ref).rfind("file://", 0));
            EXPECT_TRUE(attributes & kDataRefAttrSelfReference);
            ASSERT_EQ(kErrNone, GetDataRefBlob(b->refs.dataRefContainer, 1, &ref, &type, &attributes));
            EXPECT_TRUE(attributes & kDataRefAttrSelfReference);
        }
    }
    // The movies hold open instances of the components registered above, so they go before the
    // components are unregistered.
    for (Movie m : movies)
        DisposeMovie(m);
    // Emptied because TearDown would otherwise dispose the same movies again.
    movies.clear();
    for (Component c : registered)
        UnregisterComponent(c);
}

// Samples as the media's handler answers for them.
struct SampleRow {
    int64_t decodeTime, duration, displayOffset, size;
    bool operator==(const SampleRow&) const = default;
};
// Asks only through handler calls, so it works for whichever handler a track has, stacked or not.
// Sample numbers start at 1, and a media without samples gives an empty list.
std::vector<SampleRow> SamplesOf(ComponentInstance mh) {
    std::vector<SampleRow> rows;
    UInt32 count = 0;
    EXPECT_EQ(kErrNone, MediaSTGetSampleCount(mh, &count));
    for (UInt32 n = 1; n <= count; ++n) {
        STSampleTimeInfo info{};
        SInt64 size = 0;
        EXPECT_EQ(kErrNone, MediaSTSampleNumToDecodeTime(mh, n, &info));
        EXPECT_EQ(kErrNone, MediaSTGetSizeOfSamples64(mh, n, 1, &size));
        rows.push_back({info.decodeTime, info.duration, info.displayOffset, size});
    }
    return rows;
}

// With the media handlers the bundle registers for the file's media types: the written 'minf'
// is one atom (not one inside another), and read again it gives the same samples.
TEST_F(STMediaInfoTest, MovieWrittenAndReadAgainThroughTheRegisteredHandlers) {
    for (const char* file : {"avc_aac.mov", "pcm.mov"}) {
        SCOPED_TRACE(file);
        Movie first = nullptr;
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&first, (TestDataPath("/movies/", file)).c_str(), 0));
        movies.push_back(first);
        Handle written = NewHandle(0);
        ASSERT_EQ(kErrNone, PutMovieIntoHandle(first, written));
        Movie second = nullptr;
        ASSERT_EQ(kErrNone, NewMovieFromHandle(&second, written, 0, nullptr));
        movies.push_back(second);
        DisposeHandle(written);
        for (SInt32 i = 1; i <= GetMovieTrackCount(first); ++i) {
            SCOPED_TRACE(i);
            Media media = GetTrackMedia(GetMovieIndTrack(first, i));
            // These come from the registered components, so the test does not look into their
            // storage and compares what they answer.
            ComponentInstance a = GetMediaHandler(media);
            ComponentInstance b = GetMediaHandler(GetTrackMedia(GetMovieIndTrack(second, i)));
            ASSERT_NE(nullptr, a);
            ASSERT_NE(nullptr, b);
            Handle minf = nullptr;
            ASSERT_EQ(kErrNone, VYCopyMediaInfoAtom(media, &minf));
            const Bytes bytes(*minf, *minf + GetHandleSize(minf));
            DisposeHandle(minf);
            ASSERT_GE(bytes.size(), 8u);
            // The outer size must cover exactly the bytes returned. Together with the search for
            // an inner 'minf' below, this catches a header written once by the toolbox and again
            // by a handler.
            EXPECT_EQ(bytes.size(), LoadBE32(bytes.data()));
            EXPECT_EQ(FourCC("minf"), LoadBE32(bytes.data() + 4));
            std::vector<OSType> types;
            for (const Child& c : ChildrenOf(bytes))
                types.push_back(c.type);
            EXPECT_EQ(std::find(types.begin(), types.end(), FourCC("minf")), types.end());
            EXPECT_NE(std::find(types.begin(), types.end(), FourCC("stbl")), types.end());
            EXPECT_NE(std::find(types.begin(), types.end(), FourCC("dinf")), types.end());
            const std::vector<SampleRow> before = SamplesOf(a);
            // Two empty lists would compare equal, so the first must have rows.
            EXPECT_FALSE(before.empty());
            EXPECT_EQ(before, SamplesOf(b));
        }
    }
}

// Outside truth: the next sample and the next sync sample of the video of an ffmpeg movie, in
// decode and in display times, are where ffprobe puts its packets (edit lists ignored).
TEST_F(STMediaInfoTest, NextTimesFollowFfprobesPackets) {
    const std::string dir = std::string(VISTREL_TEST_DATA "/movies/");
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, (dir + "avc_aac.mov").c_str(), 0));
    movies.push_back(movie);
    Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, FourCC("vide")));
    ASSERT_NE(nullptr, media);
    // The base handler alone, given the media's 'minf' as the movie toolbox gives it.
    ComponentInstance mh = Open();
    // The media already has a handler in the movie; this is a second, separate instance on the
    // same media, and it knows nothing of the samples until the 'minf' is read into it.
    ASSERT_EQ(kErrNone, MediaHandlerInit(mh, media, nullptr, 0));
    Handle minf = nullptr;
    ASSERT_EQ(kErrNone, VYCopyMediaInfoAtom(media, &minf));
    const Bytes bytes(*minf, *minf + GetHandleSize(minf));
    DisposeHandle(minf);
    ASSERT_EQ(kErrNone, ReadMediaInfo(mh, bytes));
    // If the file had no display offsets, the display half of the loop would only repeat the
    // decode half.
    ASSERT_TRUE(G(mh)->hasDisplayOffsets);

    std::vector<int64_t> dts, pts, syncDts, syncPts;
    const JsonValue packets = ReadJsonFile(dir + "avc_aac.packets.json")["packets"];
    for (size_t i = 0; i < packets.size(); ++i) {
        const JsonValue& p = packets[i];
        // Only the packets of stream 0 are kept, which the test takes to be the video track. Their
        // times are compared with media times as they stand, without conversion.
        if (p["stream_index"].asInt() != 0) continue;
        dts.push_back(p["dts"].asInt());
        pts.push_back(p["pts"].asInt());
        // ffprobe marks key packets with a K in the flags.
        if (p["flags"].asString().find('K') != std::string::npos) {
            syncDts.push_back(dts.back());
            syncPts.push_back(pts.back());
        }
    }
    // Enough packets and at least two sync samples, so that searches have something to step
    // between.
    ASSERT_GT(dts.size(), 10u);
    ASSERT_GT(syncDts.size(), 1u);
    // The packets' decode times are used in file order, while display times need sorting. After
    // this, dts[i] and pts[i] need not belong to the same packet, so the loop treats them as two
    // separate lists.
    std::sort(pts.begin(), pts.end());
    std::sort(syncPts.begin(), syncPts.end());
    auto after = [](const std::vector<int64_t>& v, int64_t t) {
        auto it = std::upper_bound(v.begin(), v.end(), t);
        return it == v.end() ? int64_t{-1} : *it;
    };
    auto atOrBefore = [](const std::vector<int64_t>& v, int64_t t) {
        auto it = std::upper_bound(v.begin(), v.end(), t);
        return it == v.begin() ? int64_t{-1} : *(it - 1);
    };
    // Checks the status itself and returns only the time, so each line of the loop can compare the
    // answer with ffprobe's directly.
    auto ask = [&](Boolean display, SInt16 flags, int64_t t, Fixed rate) {
        const TimeValue64 at = t;
        TimeValue64 out = 0;
        EXPECT_EQ(kErrNone, MediaNextInterestingTime64(mh, display, flags, &at, rate, &out, nullptr, nullptr));
        return out;
    };
    for (size_t i = 0; i < dts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after(dts, dts[i]), ask(0, kSample, dts[i], kForward));
        EXPECT_EQ(after(syncDts, dts[i]), ask(0, kSync, dts[i], kForward));
        EXPECT_EQ(atOrBefore(syncDts, dts[i]), ask(0, kSync | kEdge, dts[i], kBackward));
        EXPECT_EQ(after(pts, pts[i]), ask(1, kSample, pts[i], kForward));
        EXPECT_EQ(i > 0 ? pts[i - 1] : -1, ask(1, kSample, pts[i], kBackward));
        EXPECT_EQ(after(syncPts, pts[i]), ask(1, kSync, pts[i], kForward));
        EXPECT_EQ(atOrBefore(syncPts, pts[i]), ask(1, kSync | kEdge, pts[i], kBackward));
    }
}

}  // namespace
