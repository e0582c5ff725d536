// The movie's palette for a controller that uses its window's palette (flag 0x8): the table of the
// colour-table track a visual track refers to ('ctab'), one per sample as the movie time moves, or
// else the movie's own table, handed to action 58; taking the flag away hands action 58 no table.
#include <gtest/gtest.h>

#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "controller/standard/std_routines.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using vistrel::test::OpenStandardController;
using vistrel::test::WiredMediaHandler;

// A stored colour table of `count` entries, all of one red level, claiming `claimed` entries.
Handle StoredTable(UInt16 red, int count, int claimed) {
    Handle h = NewHandleClear(8 + 8 * count);
    UInt8* p = reinterpret_cast<UInt8*>(*h);
    StoreBE16(p + 6, static_cast<UInt16>(claimed - 1));
    for (int i = 0; i < count; ++i) {
        StoreBE16(p + 8 + 8 * i, static_cast<UInt16>(i));
        StoreBE16(p + 10 + 8 * i, red);
    }
    return h;
}

// What action 58 was given: the red of the table's first entry and its size, or -1 for no table.
struct Palettes {
    std::vector<int> reds;
    std::vector<int> sizes;
    static Boolean Filter(ComponentInstance, SInt16 action, void* p, RefConType refCon) {
        if (action != kMCActionSetColorTable) return false;
        auto* s = reinterpret_cast<Palettes*>(refCon);
        auto table = static_cast<CTabHandle>(p);
        s->reds.push_back(table ? (*table)->ctTable[0].rgb.red : -1);
        s->sizes.push_back(table ? (*table)->ctSize + 1 : 0);
        return false;
    }
};

class StdPalette : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        movie = NewMovie(0);
        SetMovieTimeScale(movie, 600);
        handler.characteristics = {FourCC("eyes")};
        visual = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
        Media vm = NewTrackMedia(visual, WiredMediaHandler::kMediaType, 600, nullptr, 0);
        ASSERT_NE(nullptr, vm);
        VYSetMediaDuration64(vm, 600);
        InsertMediaIntoTrack(visual, 0, 0, 600, 0x10000);
    }
    void TearDown() override {
        if (mc) CloseComponent(mc);
        DisposeMovie(movie);
    }
    // The colour-table track: a sample per table, 300 units each.
    void AddTableTrack(const std::vector<Handle>& samples) {
        table = NewMovieTrack(movie, 0, 0, 0);
        Handle ref = nullptr;
        ASSERT_TRUE(WriteFileBytes(dir.Join("tables"), ""));
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(dir.Join("tables").c_str(), &ref));
        Media media = NewTrackMedia(table, FourCC("text"), 600, ref, FourCC("url "));
        DisposeHandle(ref);
        ASSERT_NE(nullptr, media);
        ASSERT_EQ(kErrNone, BeginMediaEdits(media));
        Handle description = NewHandleClear(60);
        StoreBE32(*description, 60);
        StoreBE32(*description + 4, FourCC("text"));
        for (Handle h : samples) {
            ASSERT_EQ(kErrNone, AddMediaSample(media, h, 0, static_cast<UInt32>(GetHandleSize(h)), 300, description,
                                               1, 0, nullptr));
            DisposeHandle(h);
        }
        DisposeHandle(description);
        EndMediaEdits(media);
        InsertMediaIntoTrack(table, 0, 0, GetMediaDuration(media), 0x10000);
        SInt32 index = 0;
        ASSERT_EQ(kErrNone, AddTrackReference(visual, table, FourCC("ctab"), &index));
    }
    void Attach() {
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        MCSetActionFilterWithRefCon(mc, &Palettes::Filter, reinterpret_cast<RefConType>(&heard));
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    }
    void UseWindowPalette(bool on) {
        MCDoAction(mc, kMCActionSetFlags, reinterpret_cast<void*>(static_cast<uintptr_t>(on ? 0x8 : 0)));
    }

    WiredMediaHandler handler;
    Movie movie = nullptr;
    Track visual = nullptr, table = nullptr;
    ScopedTempDir dir;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    Palettes heard;
};

// Setting the flag hands over the table at once (the movie's changes that follow it hand it over
// again); then each idle call hands over a table only when the time has left the held sample.
TEST_F(StdPalette, TablesFollowTheColourTableTrackSampleBySample) {
    AddTableTrack({StoredTable(0x1111, 4, 4), StoredTable(0x2222, 16, 16)});
    Attach();
    EXPECT_TRUE(heard.reds.empty());  // without flag 0x8 no palette is looked for
    UseWindowPalette(true);
    ASSERT_FALSE(heard.reds.empty());
    EXPECT_EQ(0x1111, heard.reds.back());
    EXPECT_EQ(4, heard.sizes.back());
    EXPECT_EQ(static_cast<SInt32>(GetTrackID(table)), r->paletteTrack);
    EXPECT_EQ(1, r->customPalette);
    struct Step {
        TimeValue time;
        int red;  // the table handed over by the idle call, or 0 for none
    } steps[] = {
        {100, 0},        // still in the first sample
        {450, 0x2222},   // into the second
        {500, 0},
        {600, 0},        // the end reads one unit earlier: still the second sample
        {10, 0x1111},    // back to the first
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.time);
        const size_t before = heard.reds.size();
        SetMovieTimeValue(movie, step.time);
        MCIdle(mc);
        if (step.red == 0) {
            EXPECT_EQ(before, heard.reds.size());
        } else {
            ASSERT_EQ(before + 1, heard.reds.size());
            EXPECT_EQ(step.red, heard.reds.back());
        }
    }
    EXPECT_EQ(16, heard.sizes[heard.sizes.size() - 2]);
    UseWindowPalette(false);  // taken away: action 58 with no table, heard with the flag still set
    EXPECT_EQ(-1, heard.reds.back());
    EXPECT_EQ(0, r->customPalette);
}

TEST_F(StdPalette, MoviesOwnTableWithoutAColourTableTrack) {
    RGBColor colors[2] = {{0x3333, 0, 0}, {0, 0, 0}};
    CTabHandle own = NewColorTable(colors, 2);
    ASSERT_EQ(kErrNone, SetMovieColorTable(movie, own));
    DisposeCTable(own);
    Attach();
    UseWindowPalette(true);
    ASSERT_FALSE(heard.reds.empty());
    for (int red : heard.reds)
        EXPECT_EQ(0x3333, red);
    EXPECT_EQ(0, r->paletteTrack);
    // Nothing to follow: idle calls hand over no more tables.
    const size_t given = heard.reds.size();
    SetMovieTimeValue(movie, 450);
    MCIdle(mc);
    EXPECT_EQ(given, heard.reds.size());
}

// A sample claiming more entries than it holds (or more than an indexed palette has) gives no table
// from the track; the movie's own table (none here) stands in.
TEST_F(StdPalette, TruncatedOrOversizedStoredTablesAreRefused) {
    AddTableTrack({StoredTable(0x1111, 2, 40), StoredTable(0x2222, 300, 300)});
    Attach();
    UseWindowPalette(true);
    EXPECT_TRUE(heard.reds.empty());
    EXPECT_EQ(1, r->paletteSamplePresent);  // the sample is held all the same: no fetch each idle
    SetMovieTimeValue(movie, 450);
    MCIdle(mc);
    EXPECT_TRUE(heard.reds.empty());
    EXPECT_EQ(0, r->customPalette);
}

}  // namespace
