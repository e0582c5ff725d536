// The engine's pass loop over an exporter's own, longer records: the records are found at the
// exporter's stride, those of the exporter's own types are written by its output procedure in
// half-second slices (their -39 or their end-of-data flag ends them, an error ends the loop),
// without the procedure they take no part; and the slice progress, whose total of 0 is done.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "export/engine/export_passes.h"

namespace {

// An exporter's record: the engine's first, then its own fields.
struct LongRecord {
    NuOutputTrack track;
    char name;
    TimeValue step;    // each write advances this much
    TimeValue endAt;   // at this time the record ends
    bool endByFlag;    // by setting its end-of-data flag and answering 0, else by -39
    VYStatus failure;  // answered at the first write when nonzero
};

struct Writes {
    LongRecord* records;
    std::string order;  // the records' names in the order written
    std::vector<TimeValue> targets;
};

VYStatus Output(void* refCon, SInt32 index, TimeValue time, DataHandler, wide* position) {
    auto* w = static_cast<Writes*>(refCon);
    LongRecord& r = w->records[index];
    if (r.failure) return r.failure;
    if (r.track.currentTime >= r.endAt) {
        if (!r.endByFlag) return kErrEOF;
        r.track.endOfData = 1;
        return kErrNone;
    }
    w->order += r.name;
    w->targets.push_back(time);
    r.track.currentTime += r.step;
    *position = Int64ToWide(WideToInt64(*position) + 1);
    return kErrNone;
}

LongRecord Record(char name, VYTimeScale scale, TimeValue step, TimeValue endAt, bool endByFlag) {
    LongRecord r;
    std::memset(&r, 0, sizeof r);
    r.track.trackType = FourCC("text");
    r.track.sourceTimeScale = scale;
    r.name = name;
    r.step = step;
    r.endAt = endAt;
    r.endByFlag = endByFlag;
    return r;
}

std::vector<Fixed> gFractions;
VYStatus Note(void*, Fixed fraction) {
    gFractions.push_back(fraction);
    return kErrNone;
}

TEST(ExportPasses, AnExportersRecordsAtItsStride) {
    struct Case {
        const char* name;
        bool endByFlag;
        VYStatus failure;
        VYStatus status;
    } cases[] = {
        // Movie scale 600: slices end at 300, 600, 900. Record a (scale 600) writes every 150, b
        // (scale 1200) every 600; both end at one second of their own.
        {"ended by -39", false, kErrNone, kErrNone},
        {"ended by the end-of-data flag", true, kErrNone, kErrNone},
        {"an error ends the loop", false, -36, -36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongRecord records[2] = {Record('a', 600, 150, 600, c.endByFlag), Record('b', 1200, 600, 1200, c.endByFlag)};
        records[1].failure = c.failure;
        Writes writes{records, {}, {}};
        NuPassRecords list;
        list.first = &records[0].track;
        list.count = 2;
        list.stride = sizeof(LongRecord);
        list.other = Output;
        list.otherRefCon = &writes;
        wide position{};
        gFractions.clear();
        EXPECT_EQ(c.status, NuRunOutputPasses(list, 600, 600, nullptr, &position, Note, nullptr));
        if (c.failure) {
            EXPECT_EQ("aa", writes.order) << "the record before the failing one wrote its slice";
            continue;
        }
        // a: 4 writes up to its end, b: 1 per its 600 (2 in all); each slice ends the written
        // records' writes at its end in their own scale.
        EXPECT_EQ("aabaab", writes.order);
        EXPECT_EQ(6, WideToInt64(position));
        EXPECT_EQ((std::vector<TimeValue>{300, 300, 600, 600, 600, 1200}), writes.targets);
        EXPECT_TRUE(records[0].track.endOfData && records[1].track.endOfData);
        ASSERT_FALSE(gFractions.empty());
        EXPECT_EQ(kFixed1, gFractions.back());
    }
    // Without the exporter's procedure its records take no part.
    LongRecord records[1] = {Record('a', 600, 150, 600, false)};
    NuPassRecords list;
    list.first = &records[0].track;
    list.count = 1;
    list.stride = sizeof(LongRecord);
    wide position{};
    EXPECT_EQ(kErrNone, NuRunOutputPasses(list, 600, 600, nullptr, &position, nullptr, nullptr));
    EXPECT_EQ(0, WideToInt64(position));
    EXPECT_EQ(0, records[0].track.currentTime);
}

TEST(ExportPasses, SliceProgress) {
    struct Case {
        double start, end;
        TimeValue t;
        UInt32 longest;
        Fixed fraction;
    } cases[] = {
        {0.0, 1.0, 0, 600, 0},
        {0.0, 1.0, 300, 600, kFixed1 / 2},
        {0.0, 0.5, 300, 600, kFixed1 / 4},
        {0.5, 1.0, 600, 600, kFixed1},
        {0.0, 1.0, 900, 600, kFixed1},  // past the longest: done, never more
        {0.0, 1.0, 0, 0, kFixed1},      // sources that last nothing: done, never a division by 0
        {0.25, 0.75, 300, 0, 0xC000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(c.fraction, NuSliceProgress(c.start, c.end, c.t, c.longest));
    }
}

}  // namespace
