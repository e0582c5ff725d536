// The loop filter's state: the slice table and its growth, the per-macroblock residual
// words, and the task order over the progress bytes (strengths of decoded rows top down,
// filtering one row at a time in order), without the edge filters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/h264/inter/deblock.h"
#include "codecs/h264/inter/loop_filter.h"
#include "host/core/status.h"

using namespace h264;

namespace {

struct Filter {
    LoopFilterInfo lf{};
    Filter(uint32_t w, uint32_t h) { EXPECT_EQ(LoopFilter_Construct(&lf, w, h), 0); }
    ~Filter() { LoopFilter_Destroy(&lf); }
    std::vector<uint8_t> Progress() const { return {lf.progress, lf.progress + lf.numMbs}; }
};

TEST(H264LoopFilterState, ConstructsTablesForThePicture) {
    Filter f(11, 9);
    EXPECT_EQ(f.lf.numMbs, 99u);
    EXPECT_EQ(f.lf.sliceCapacity, kLfInitialSlices);
    for (uint32_t i = 0; i < 99; ++i)
        EXPECT_EQ(f.lf.nonZeroLuma[i], 0u);
    LoopFilterInfo bad{};
    EXPECT_EQ(LoopFilter_Construct(&bad, 0, 9), kErrParam);
}

TEST(H264LoopFilterState, SliceRecordsKeepTheirValuesWhenTheTableGrows) {
    Filter f(11, 9);
    Frame* l0[16] = {};
    Frame* l1[16] = {};
    l0[0] = reinterpret_cast<Frame*>(0x1000);
    l1[15] = reinterpret_cast<Frame*>(0x2000);
    ASSERT_EQ(LoopFilter_NoteSliceParameters(&f.lf, 3, 5, 2, -3, 6, l0, l1), 0);
    f.lf.slices[3].qpSum = 777;
    // The 65th slice grows the table to 2 x 64 + 2 = 130 records (the 99 macroblocks do
    // not bound an index the table must hold); the older record stays.
    ASSERT_EQ(LoopFilter_NoteSliceParameters(&f.lf, 64, 0, 1, 0, 0, l0, l1), 0);
    EXPECT_GE(f.lf.sliceCapacity, 65u);
    // An index beyond the macroblock count still gets its own record.
    ASSERT_EQ(LoopFilter_NoteSliceParameters(&f.lf, 399, 1, 0, 0, 0, l0, l1), 0);
    EXPECT_GE(f.lf.sliceCapacity, 400u);
    const LoopFilterSliceParams& r = f.lf.slices[3];
    EXPECT_EQ(r.sliceType, 5);
    EXPECT_EQ(r.filterControl, 2);
    EXPECT_EQ(r.alphaOffset, -6);
    EXPECT_EQ(r.betaOffset, 12);
    EXPECT_EQ(r.qpSum, 777u);
    EXPECT_EQ(r.refList0[0], l0[0]);
    EXPECT_EQ(r.refList1[15], l1[15]);
    EXPECT_EQ(r.marker0, kLfListMarker);
    EXPECT_EQ(r.marker1, kLfListMarker);
    // Reserving never shrinks and keeps the records.
    ASSERT_EQ(LoopFilter_ReserveSlices(&f.lf, 10), 0);
    EXPECT_EQ(f.lf.slices[3].qpSum, 777u);
}

TEST(H264LoopFilterState, ResidualWordsAreNotedAndCleared) {
    Filter f(4, 2);
    LoopFilter_NoteWhichSubblocksHaveNonZeroLumaResiduals(&f.lf, 3, 1, 0x1ABCD);
    EXPECT_EQ(f.lf.nonZeroLuma[7], 0xABCDu);
    LoopFilter_NoteWhichSubblocksHaveNonZeroLumaResiduals(&f.lf, 3, 5, 1);  // outside: ignored
    LoopFilter_Internal_ResetTables(&f.lf);
    EXPECT_EQ(f.lf.nonZeroLuma[7], 0u);
}

// Rows 0..2 of a 3 x 3 picture: which become filtered after the tasks run.
struct TaskCase {
    const char* name;
    std::vector<uint8_t> before;  // progress bytes
    std::vector<uint8_t> after;
    bool mbaff;
};

TEST(H264LoopFilterState, TasksFollowTheRowOrder) {
    const uint8_t D = kLfDecoded, N = kLfNotDecoded, F = kLfFiltered, S = kLfStrengthsDone;
    const TaskCase cases[] = {
        {"all decoded", {D, D, D, D, D, D, D, D, D}, {F, F, F, F, F, F, F, F, F}, false},
        {"a hole in row 1 stops rows 1 and 2",
         {D, D, D, D, N, D, D, D, D},
         {F, F, F, D, N, D, D, D, D},
         false},
        {"row 0 undecoded: nothing", {N, D, D, D, D, D, D, D, D}, {N, D, D, D, D, D, D, D, D}, false},
        {"strengths known below an unfiltered row wait for it",
         {D, N, D, S, S, S, D, D, D},
         {D, N, D, S, S, S, D, D, D},
         false},
        {"MBAFF rows are pairs: a hole in row 1 holds row 0",
         {D, D, D, D, N, D, D, D, D},
         {D, D, D, D, N, D, D, D, D},
         true},
    };
    for (const TaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        Filter f(3, 3);
        f.lf.mbaffFrame = c.mbaff ? 1 : 0;
        std::memcpy(f.lf.progress, c.before.data(), 9);
        EXPECT_EQ(LF_Threading2_ProcessTasks(&f.lf, nullptr, nullptr, 0, 0), 0);
        EXPECT_EQ(f.Progress(), c.after);
        const bool complete = c.after == std::vector<uint8_t>(9, F);
        std::memcpy(f.lf.progress, c.before.data(), 9);
        EXPECT_EQ(LoopFilter_FilterFrame(&f.lf, nullptr, nullptr, nullptr, 0, 0),
                  complete ? 0 : kErrH264Invalid);
    }
}

// Rows become decoded out of order and pictures follow each other on one record: each
// step's progress after the tasks run. The task search resumes where it left off, yet
// holds a row back until the rows above it are filtered, and starts again from the top
// once the decoder clears the progress for the next picture.
TEST(H264LoopFilterState, TasksResumeWhereTheyLeftOffAndRestartWithEachPicture) {
    const uint8_t D = kLfDecoded, N = kLfNotDecoded, F = kLfFiltered;
    struct Step {
        const char* what;
        uint32_t first, last;  // addresses made decoded (first > last: the progress is cleared)
        std::vector<uint8_t> after;
    };
    const Step steps[] = {
        {"row 0", 0, 2, {F, F, F, N, N, N, N, N, N}},
        {"row 2 waits under an undecoded row 1", 6, 8, {F, F, F, N, N, N, D, D, D}},
        {"row 1 lets both rows filter", 3, 5, {F, F, F, F, F, F, F, F, F}},
        {"the next picture", 1, 0, {N, N, N, N, N, N, N, N, N}},
        {"its row 1 waits for row 0", 3, 5, {N, N, N, D, D, D, N, N, N}},
        {"its row 0", 0, 2, {F, F, F, F, F, F, N, N, N}},
        {"its row 2", 6, 8, {F, F, F, F, F, F, F, F, F}},
    };
    Filter f(3, 3);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.first > s.last)
            std::memset(f.lf.progress, kLfNotDecoded, 9);  // as the decoder does before a picture
        else
            LoopFilter_SetProgress(&f.lf, s.first, s.last, kLfDecoded);
        EXPECT_EQ(LF_Threading2_ProcessTasks(&f.lf, nullptr, nullptr, 0, 0), 0);
        EXPECT_EQ(f.Progress(), s.after);
    }
    // Progress set back inside the rows already passed (concealment of a range) is seen.
    LoopFilter_SetProgress(&f.lf, 3, 5, kLfDecoded);
    EXPECT_EQ(LF_Threading2_ProcessTasks(&f.lf, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(f.Progress(), std::vector<uint8_t>(9, F));
}

// A decoding thread's hand-over filters at most its share of a backlog of ready rows
// (their strengths all done) and leaves the rest to the next thread that comes by; a
// thread with no slice left drains what is ready.
TEST(H264LoopFilterState, AHandOverFiltersABoundedShareOfTheReadyRows) {
    const uint8_t F = kLfFiltered, S = kLfStrengthsDone;
    static_assert(kLfHandOverRows == 2);
    Filter f(2, 5);
    LoopFilter_SetProgress(&f.lf, 0, 9, kLfDecoded);
    DeblockQuantCache cache;
    EXPECT_EQ(LoopFilter_ProcessTasks(&f.lf, nullptr, nullptr, 0, 0, &cache), 0);
    EXPECT_EQ(f.Progress(), (std::vector<uint8_t>{F, F, F, F, S, S, S, S, S, S}));
    EXPECT_EQ(LoopFilter_ProcessTasks(&f.lf, nullptr, nullptr, 0, 0, &cache), 0);
    EXPECT_EQ(f.Progress(), (std::vector<uint8_t>{F, F, F, F, F, F, F, F, S, S}));
    EXPECT_EQ(LF_Threading2_ProcessTasks(&f.lf, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(f.Progress(), std::vector<uint8_t>(10, F));
    // Rows not yet decoded stop a hand-over as they stop a drain.
    std::memset(f.lf.progress, kLfNotDecoded, 10);
    LoopFilter_SetProgress(&f.lf, 0, 3, kLfDecoded);
    EXPECT_EQ(LoopFilter_ProcessTasks(&f.lf, nullptr, nullptr, 0, 0, &cache), 0);
    EXPECT_EQ(f.Progress(), (std::vector<uint8_t>{F, F, F, F, 0, 0, 0, 0, 0, 0}));
}

TEST(H264LoopFilterState, PrimaryPicturesOfTheAlphaModeOneAreNotFiltered) {
    Filter f(3, 3);
    EXPECT_EQ(LF_Threading2_ProcessTasks(&f.lf, nullptr, nullptr, 1, 0), 0);
    EXPECT_EQ(f.lf.numMbs, 0u);
    EXPECT_EQ(LoopFilter_FilterFrame(&f.lf, nullptr, nullptr, nullptr, 1, 0), 0);
}

TEST(H264LoopFilterState, ProgressIsSetOnlyWithinThePicture) {
    Filter f(3, 3);
    LoopFilter_SetProgress(&f.lf, 7, 100, kLfDecoded);
    LoopFilter_SetProgress(&f.lf, 5, 4, kLfDecoded);  // empty
    EXPECT_EQ(f.Progress(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, kLfDecoded, kLfDecoded}));
}

}  // namespace
