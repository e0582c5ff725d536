/*
 * Checks a model of the coded picture buffer that works in ticks of 1/90000 second. Bits become
 * arrival times, intervals become removal times, and the margin is the removal minus the final
 * arrival, negative on an underflow. New has to run first, since it derives the tick values and
 * sizes the history that CheckAndMaybeAddUnit then fills unit by unit, together with the I-groups.
 * The underflow search, the replay after a fix and the leakage windows read that history back, and
 * some tests write its records directly to get exact margins.
 */
#include "codecs/h264/encoder/buffer/cpb.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace h264 {
namespace {

struct Unit {
    int32_t bits, interval;
};

struct Step {
    int32_t margin, removal;
    bool under;
};

// The third argument marks a unit that opens an I-group and the fourth makes the call store its
// result, so these units are really added but open no group.
std::vector<Step> Feed(CPB& cpb, const std::vector<Unit>& units) {
    std::vector<Step> steps;
    for (const Unit& u : units) {
        Step s{};
        s.under = cpb.CheckAndMaybeAddUnit(u.bits, u.interval, 0, 1, &s.margin, &s.removal);
        steps.push_back(s);
    }
    return steps;
}

// The buffer time is size x 90000 / rate, here 1500000 x 90000 / 1000000 = 135000 ticks, and a
// picture lasts 90000 / 25 = 3600. With a history length of 0 no record array exists.
TEST(CpbNew, RatesAndDefaults) {
    CPB cpb;
    EXPECT_EQ(cpb.initialised, 0u);
    ASSERT_EQ(cpb.New(1000000, 1500000, 1, 25.0, 0, 7, 2), kErrNone);
    EXPECT_EQ(cpb.initialised, 1u);
    EXPECT_EQ(cpb.bufferTicks, 135000u);
    EXPECT_EQ(cpb.initialRemovalDelay, 135000);
    EXPECT_EQ(cpb.nextUnitRoomTicks, 135000);
    EXPECT_EQ(cpb.ticksPerPicture, 3600);
    EXPECT_EQ(cpb.creatorValue, 7);
    EXPECT_EQ(cpb.leakageRateCount, 2u);
    EXPECT_EQ(cpb.units, nullptr);

    // bufferSize x 90000 needs 64 bits here.
    ASSERT_EQ(cpb.New(100000, 4000000, 0, 30000.0 / 1001, 4, 0, 0), kErrNone);
    EXPECT_EQ(cpb.bufferTicks, 3600000u);
    EXPECT_EQ(cpb.ticksPerPicture, 3003);
    EXPECT_NE(cpb.units, nullptr);
    EXPECT_EQ(cpb.maxStoredUnits, 4u);
}

TEST(CpbNew, ZeroRatesAreSafe) {
    CPB cpb;
    // No channel rate: the buffer never fills, and a unit arrives a tick before it starts.
    ASSERT_EQ(cpb.New(0, 1000, 0, 0.0, 0, 0, 0), kErrNone);
    EXPECT_EQ(cpb.bufferTicks, 4294967295u);
    // No picture rate yet: 30 pictures a second rather than a division by zero.
    EXPECT_EQ(cpb.ticksPerPicture, 3000);
    int32_t margin = 0, removal = 0;
    cpb.CheckAndMaybeAddUnit(5000, 3000, 0, 1, &margin, &removal);
    EXPECT_EQ(cpb.lastFinalArrival, cpb.lastInitialArrival - 1);
    cpb.CheckAndMaybeAddUnit(5000, 3000, 0, 1, &margin, &removal);
    EXPECT_EQ(cpb.lastFinalArrival, cpb.lastInitialArrival - 1);
}

TEST(CpbUnits, FirstUnitOfExactlyTheBufferSize) {
    CPB cpb;
    ASSERT_EQ(cpb.New(1000000, 500000, 0, 25.0, 0, 0, 0), kErrNone);
    int32_t margin = -1, removal = -1;
    // 500000 bits at 1000000 a second take 45000 ticks, the whole delay before the first removal.
    // An arrival that ends exactly at the removal is still in time, so margin 0 is no underflow.
    EXPECT_FALSE(cpb.CheckAndMaybeAddUnit(500000, 3600, 1, 1, &margin, &removal));
    EXPECT_EQ(removal, 45000);
    EXPECT_EQ(margin, 0);
    EXPECT_EQ(cpb.lastInitialArrival, 0);
    // 12 bits more take one tick more: an underflow.
    CPB over;
    ASSERT_EQ(over.New(1000000, 500000, 0, 25.0, 0, 0, 0), kErrNone);
    EXPECT_TRUE(over.CheckAndMaybeAddUnit(500012, 3600, 1, 1, &margin, &removal));
    EXPECT_EQ(margin, -1);
}

TEST(CpbUnits, PauseInVbrAndBackToBackInCbr) {
    // A long pause after the first unit: in VBR the next unit cannot start before its removal
    // minus the initial delay; in CBR it follows the previous one straight away.
    const std::vector<Unit> units = {{90000, 90000 * 4}, {90000, 3600}};
    CPB vbr, cbr;
    ASSERT_EQ(vbr.New(900000, 900000, 0, 25.0, 0, 0, 0), kErrNone);
    ASSERT_EQ(cbr.New(900000, 900000, 1, 25.0, 0, 0, 0), kErrNone);
    Feed(vbr, units);
    Feed(cbr, units);
    // Unit 1 is removed at 90000 + 360000; the first unit ends at 9000.
    EXPECT_EQ(vbr.lastRemoval, 450000);
    // VBR starts at the later of the previous arrival's end, 9000, and the removal minus the
    // delay, 360000.
    EXPECT_EQ(vbr.lastInitialArrival, 450000 - 90000);
    EXPECT_EQ(cbr.lastInitialArrival, 9000);
    EXPECT_EQ(cbr.lastFinalArrival, 18000);
}

TEST(CpbUnits, DryRunChangesNothing) {
    CPB cpb;
    ASSERT_EQ(cpb.New(2000000, 1000000, 0, 25.0, 8, 0, 0), kErrNone);
    Feed(cpb, {{80000, 3600}, {60000, 3600}});
    cpb.CheckAndMaybeAddUnit(50000, 3600, 1, 1, nullptr, nullptr);
    auto snapshot = [](const CPB& c) {
        std::ostringstream s;
        s << c.unitCount << ' ' << c.lastRemoval << ' ' << c.lastInterval << ' ' << c.lastFinalArrival << ' '
          << c.lastInitialArrival << ' ' << c.lastBits << ' ' << c.nextUnitRoomTicks << ' ' << c.storedUnits << ' '
          << c.iGroups.count << ' ' << c.iGroups.tail->unitCount << ' ' << c.iGroups.tail->bits;
        return s.str();
    };
    const std::string before = snapshot(cpb);
    int32_t margin = 0, removal = 0, margin2 = 0, removal2 = 0;
    cpb.CheckAndMaybeAddUnit(900000, 7200, 1, 0, &margin, &removal);
    cpb.CheckAndMaybeAddUnit(900000, 7200, 0, 0, &margin2, &removal2);
    EXPECT_EQ(snapshot(cpb), before);
    EXPECT_EQ(margin, margin2);
    EXPECT_EQ(removal, removal2);
    // Three units are stored, so slot 3 is the one a real add would have filled.
    EXPECT_EQ(cpb.units[3].bits, 0u);
}

TEST(CpbUnits, HistoryAndIGroups) {
    CPB cpb;
    ASSERT_EQ(cpb.New(1000000, 1000000, 0, 25.0, 3, 0, 0), kErrNone);
    cpb.CheckAndMaybeAddUnit(100, 3600, 0, 1, nullptr, nullptr);  // before any I-group: in none
    cpb.CheckAndMaybeAddUnit(200, 3600, 1, 1, nullptr, nullptr);
    cpb.CheckAndMaybeAddUnit(300, 3000, 0, 1, nullptr, nullptr);
    cpb.CheckAndMaybeAddUnit(400, 3600, 1, 1, nullptr, nullptr);  // past the history: modelled only
    EXPECT_EQ(cpb.storedUnits, 3u);
    EXPECT_EQ(cpb.unitCount, 4u);
    EXPECT_EQ(cpb.units[2].index, 2u);
    EXPECT_EQ(cpb.units[2].bits, 300u);
    ASSERT_EQ(cpb.iGroups.count, 2u);
    EXPECT_EQ(cpb.iGroups.head->firstUnit, 1u);
    // Units 1 and 2 make up the first group: 200 + 300 bits and 3600 + 3000 ticks. Unit 3 still
    // opens the second group though it has no record of its own.
    EXPECT_EQ(cpb.iGroups.head->unitCount, 2u);
    EXPECT_EQ(cpb.iGroups.head->bits, 500);
    EXPECT_EQ(cpb.iGroups.head->durationTicks, 6600u);
    EXPECT_EQ(cpb.iGroups.tail->firstUnit, 3u);
}

// The model against an independent leaky bucket written from the standard's equations.
TEST(CpbUnits, MatchesAnnexCBucket) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    struct Case {
        const char* name;
        uint32_t rate, size;
        uint8_t cbr;
        std::vector<Unit> units;
    };
    // Cases with an empty unit list are filled by index in the loop below, so reordering the table
    // means changing those indices as well.
    std::vector<Case> cases = {
        {"cbr steady", 1000000, 1500000, 1, {}},
        {"vbr steady", 1000000, 1500000, 0, {}},
        {"vbr pause", 500000, 400000, 0, {{300000, 3600}, {20000, 90000 * 3}, {390000, 3600}, {100000, 3003}}},
        {"cbr burst", 800000, 600000, 1, {}},
        {"vbr burst", 800000, 600000, 0, {}},
        {"exact size", 1000000, 250000, 0, {{250000, 3600}, {250000, 3600}, {1000, 3600}}},
    };
    for (int i = 0; i < 60; ++i) {
        // Every twelfth unit is large, and i x 7919 mod 9000 varies the sizes in a repeatable way:
        // unit 1 gets 30000 + 7919 = 37919 bits.
        const int32_t bits = (i % 12 == 0 ? 200000 : 30000) + (i * 7919) % 9000;
        cases[0].units.push_back({bits, 3600});
        cases[1].units.push_back({bits, i % 5 == 4 ? 7200 : 3600});
        // Ten small units alternate with ten large ones. At 800000 bits a second 90000 bits take
        // 10125 ticks to arrive against 3003 between removals, so the large runs drain the buffer
        // and the small ones refill it.
        const int32_t burst = (i / 10) % 2 ? 90000 : 5000;
        cases[3].units.push_back({burst, 3003});
        cases[4].units.push_back({burst, 3003});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is given one line with rate, size and mode, then one line per unit. The mode
        // is widened to int because a uint8_t would be streamed as a raw character.
        std::ostringstream in;
        in << c.rate << ' ' << c.size << ' ' << int{c.cbr} << '\n';
        for (const Unit& u : c.units) in << u.bits << ' ' << u.interval << '\n';
        const std::string script = TestDataPath("/codecs/h264/hrd_check.py");
        const ToolRun run = RunCommand("printf '%s' " + ShellQuoted(in.str()) + " | python3 " + ShellQuoted(script));
        ASSERT_EQ(run.status, 0);
        CPB cpb;
        ASSERT_EQ(cpb.New(c.rate, c.size, c.cbr, 25.0, 0, 0, 0), kErrNone);
        std::istringstream lines(run.out);
        size_t n = 0;
        for (const Unit& u : c.units) {
            int64_t index = 0, tr = 0, tai = 0, taf = 0, margin = 0;
            // Each output line carries the index, the removal, both arrival times and the margin,
            // in this order. A missing line ends the test here instead of comparing with zeros.
            ASSERT_TRUE(lines >> index >> tr >> tai >> taf >> margin);
            int32_t ourMargin = 0, ourRemoval = 0;
            cpb.CheckAndMaybeAddUnit(u.bits, u.interval, 0, 1, &ourMargin, &ourRemoval);
            EXPECT_EQ(ourRemoval, tr) << "unit " << n;
            EXPECT_EQ(cpb.lastInitialArrival, tai) << "unit " << n;
            EXPECT_EQ(cpb.lastFinalArrival, taf) << "unit " << n;
            EXPECT_EQ(ourMargin, margin) << "unit " << n;
            ++n;
        }
    }
}

// A model whose history holds the margins given (removal every 3600 ticks).
void FillMargins(CPB& cpb, const std::vector<int32_t>& margins, uint32_t bufferTicks = 90000) {
    ASSERT_EQ(cpb.New(1000000, bufferTicks * 1000000 / 90000, 0, 25.0, static_cast<uint32_t>(margins.size()), 0, 0),
              kErrNone);
    for (size_t i = 0; i < margins.size(); ++i) {
        const int32_t removal = static_cast<int32_t>(bufferTicks + i * 3600);
        // The record takes the final arrival before the initial one. The margin is the removal
        // minus the final arrival, so -9 at unit 4 needs removal 104400 and arrival 104409.
        cpb.units[i] = CpbUnitRecord{static_cast<uint32_t>(i), removal - margins[i], removal - margins[i] - 100,
                                     removal, 10000};
    }
    cpb.storedUnits = static_cast<uint32_t>(margins.size());
    cpb.unitCount = cpb.storedUnits;
}

// Segments sit at indices 1 to count; entry 0 is not one of them and is left out.
std::vector<UnderflowSegment> Segments(const UnderflowSegmentList& list) {
    return {list.segments + 1, list.segments + 1 + list.count};
}

TEST(CpbSegments, OrdinarySearch) {
    const int32_t full = 90000;  // well above the 90 % threshold: the start extension stops there
    struct Case {
        const char* name;
        std::vector<int32_t> margins;
        std::vector<std::array<int64_t, 3>> expected;  // start, end, worst
    };
    // In the first case the start goes back from the negative unit 3 past the margin 10 to the
    // full unit 1, and the end is unit 4, the earlier of the two at -9, not the end of the
    // negative run. Where unit 1 has only 50 or 70, it is still chosen over the full unit 0.
    const std::vector<Case> cases = {
        {"one run, earliest worst", {full, full, 10, -5, -9, -9, 4, full}, {{1, 4, -9}}},
        {"two runs", {full, 50, -1, full, 60, -3, -2, full}, {{1, 2, -1}, {3, 5, -3}}},
        {"better start within reach", {full, 70, 40, 20, -7, full}, {{1, 4, -7}}},
        {"none", {full, 1, 2, 3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPB cpb;
        FillMargins(cpb, c.margins);
        UnderflowSegmentList list;
        ASSERT_EQ(list.Reset(cpb.storedUnits), kErrNone);
        EXPECT_EQ(cpb.FindUnderflowSegments_Helper(&list, 0, cpb.storedUnits - 1, 0, 0), kErrNone);
        const auto got = Segments(list);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].startUnit, c.expected[i][0]) << i;
            EXPECT_EQ(got[i].endUnit, c.expected[i][1]) << i;
            EXPECT_EQ(got[i].worstMargin, c.expected[i][2]) << i;
        }
    }
}

TEST(CpbSegments, BadRangesAndTrailing) {
    CPB cpb;
    FillMargins(cpb, {90000, 50, 40, 30, 20});
    UnderflowSegmentList list;
    ASSERT_EQ(list.Reset(5), kErrNone);
    // A range needs a last unit beyond its first, and 5 is one past the last of the five stored
    // units.
    EXPECT_EQ(cpb.FindUnderflowSegments_Helper(&list, 3, 3, 0, 0), kErrCpbBadRange);
    EXPECT_EQ(cpb.FindUnderflowSegments_Helper(&list, 0, 5, 0, 0), kErrCpbBadRange);
    // Trailing search against a threshold above the last margins.
    cpb.trailingMarginThreshold = 45;
    EXPECT_EQ(cpb.FindUnderflowSegments_Helper(&list, 0, 4, 0, 1), kErrNone);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.segments[1].endUnit, 4u);
    EXPECT_EQ(list.segments[1].worstMargin, 20);
    EXPECT_EQ(cpb.FindUnderflowSegments_Helper(&list, 0, 4, 0, 0), kErrCpbBadRange);  // not empty, first 0
}

TEST(CpbSegments, MergesWithinTwoUnits) {
    // 10 bits a tick and a buffer of 9000 ticks: a unit of 100000 bits underflows by 1000
    // ticks whatever came before it; the small ones never do.
    const uint8_t types[16] = {};
    uint32_t map[16], bits[16];
    for (uint32_t i = 0; i < 16; ++i) map[i] = i;
    for (uint32_t second : {6u, 7u}) {
        SCOPED_TRACE(second);
        CPB cpb;
        ASSERT_EQ(cpb.New(900000, 90000, 0, 25.0, 12, 0, 0), kErrNone);
        // A small unit takes 100 ticks against 3600 between removals, so after the underflow of
        // unit 3 the margins climb to 2500, 6000 and then 8900, the most a small unit can have.
        // That makes unit 6 the best start when unit 7 is the next large one.
        for (uint32_t i = 0; i < 12; ++i) {
            bits[i] = i == 3 || i == second ? 100000 : 1000;
            cpb.CheckAndMaybeAddUnit(static_cast<int32_t>(bits[i]), 3600, i == 0, 1, nullptr, nullptr);
        }
        EXPECT_EQ(cpb.Margin(3), -1000);
        EXPECT_EQ(cpb.Margin(second), -1000);
        UnderflowSegmentList list;
        double percentage = 0;
        ASSERT_EQ(cpb.FindUnderflowSegmentsWithFixes(&list, types, bits, map, &percentage, 0), kErrNone);
        EXPECT_EQ(percentage, -1.0);  // 2 of 12 units underflow: under 40 %
        // The first segment starts back where the buffer was full (unit 1, the earliest of
        // the full ones within reach); the second at the best margin after the first one's
        // end: unit 5 (2 units after it, merged) or 6 (3 units, kept apart).
        if (second == 6) {
            ASSERT_EQ(list.count, 1u);
            EXPECT_EQ(list.segments[1].startUnit, 1u);
            EXPECT_EQ(list.segments[1].endUnit, 6u);
            EXPECT_EQ(list.segments[1].worstMargin, -1000);
        } else {
            ASSERT_EQ(list.count, 2u);
            EXPECT_EQ(list.segments[1].endUnit, 3u);
            EXPECT_EQ(list.segments[2].startUnit, 6u);
            EXPECT_EQ(list.segments[2].endUnit, 7u);
        }
    }
}

TEST(CpbSegments, FixReplayKeepsRemovalsAndGroups) {
    // Intervals that vary: replaying after a fixed unit keeps every removal time, and the
    // replayed units are not counted into the I-groups a second time.
    CPB cpb;
    ASSERT_EQ(cpb.New(900000, 90000, 0, 25.0, 10, 0, 0), kErrNone);
    const int32_t intervals[10] = {3600, 3000, 4200, 3600, 1800, 5400, 3600, 3003, 3600, 3600};
    for (uint32_t i = 0; i < 10; ++i)
        cpb.CheckAndMaybeAddUnit(i == 2 ? 100000 : 20000, intervals[i], i == 0 || i == 5, 1, nullptr, nullptr);
    std::vector<int32_t> removals;
    for (uint32_t i = 0; i < 10; ++i) removals.push_back(cpb.units[i].removal);
    const int64_t groupBits = cpb.iGroups.head->bits + cpb.iGroups.tail->bits;
    // Unit 2 takes 10000 ticks but can start only 9000 before its removal. Without this underflow
    // the replay would have nothing to correct.
    ASSERT_LT(cpb.Margin(2), 0);
    ASSERT_EQ(cpb.ModifyBufferOccupancyAfterFixingPreviousUnderflowSegment(3, 9), kErrNone);
    EXPECT_EQ(cpb.storedUnits, 10u);
    EXPECT_EQ(cpb.Margin(2), 0);  // taken as arrived just in time
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(cpb.units[i].removal, removals[i]) << i;
    EXPECT_EQ(cpb.iGroups.head->bits + cpb.iGroups.tail->bits, groupBits);
    // There are just two groups, so head plus tail is the whole. Counting the seven replayed units
    // again would give 17.
    EXPECT_EQ(cpb.iGroups.head->unitCount + cpb.iGroups.tail->unitCount, 10u);
}

TEST(CpbSegments, OversizedUnitsGiveAPercentage) {
    // Every unit a tenth over the buffer: all underflow, at 110 % of it.
    const uint8_t types[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    uint32_t map[8], bits[8];
    CPB cpb;
    ASSERT_EQ(cpb.New(900000, 90000, 0, 25.0, 8, 0, 0), kErrNone);
    for (uint32_t i = 0; i < 8; ++i) {
        map[i] = i;
        bits[i] = 99000;
        cpb.CheckAndMaybeAddUnit(static_cast<int32_t>(bits[i]), 3600, i == 0, 1, nullptr, nullptr);
    }
    UnderflowSegmentList list;
    double percentage = 0;
    ASSERT_EQ(cpb.FindUnderflowSegmentsWithFixes(&list, types, bits, map, &percentage, 0), kErrNone);
    EXPECT_GE(list.count, 1u);
    // Each unit is 10 % over the buffer, and the expected 15 is that excess plus 5. The 104 %
    // below gives 4 + 5 = 9 by the same sum.
    EXPECT_DOUBLE_EQ(percentage, 15.0);
    // A little over (104 %): 9, clamped to 10.
    ASSERT_EQ(cpb.New(900000, 90000, 0, 25.0, 8, 0, 0), kErrNone);
    for (uint32_t i = 0; i < 8; ++i) {
        bits[i] = 93600;
        cpb.CheckAndMaybeAddUnit(static_cast<int32_t>(bits[i]), 3600, i == 0, 1, nullptr, nullptr);
    }
    ASSERT_EQ(cpb.FindUnderflowSegmentsWithFixes(&list, types, bits, map, &percentage, 0), kErrNone);
    EXPECT_DOUBLE_EQ(percentage, 10.0);
}

TEST(CpbLeakage, WindowsAndRoom) {
    CPB cpb;
    FillMargins(cpb, {100, 100, 100, 100, 100, 100});
    for (uint32_t i = 0; i < 6; ++i) cpb.units[i].bits = 1000 * (i + 1);
    // 80 ms at 90 ticks each make 7200 ticks, and 9000 is the most bits the window may hold.
    ASSERT_TRUE(cpb.SetLeakageRateParams(0, 9000, 80));  // 7200 ticks: the unit at exactly W stays in
    EXPECT_EQ(cpb.leakageWindowTicks[0], 7200u);
    EXPECT_FALSE(cpb.SetLeakageRateParams(8, 1, 1));
    uint32_t bits = 0, room = 0;
    // Forward from unit 1, with removals 3600 ticks apart, the window holds units 1 to 3. The room
    // leaves out the unit's own bits: 9000 - (3000 + 4000) = 2000 is what unit 1 itself may use.
    cpb.GatherLeakageRateStats(&bits, &room, 1, 1, 0);
    EXPECT_EQ(bits, 2000u + 3000 + 4000);
    EXPECT_EQ(room, 9000u - 7000);
    cpb.GatherLeakageRateStats(&bits, &room, 2, 0, 0);
    EXPECT_EQ(bits, 3000u + 2000 + 1000);
    EXPECT_EQ(room, 6000u);
    // The window's other units past the limit already: no room, not a wrapped count.
    cpb.GatherLeakageRateStats(&bits, &room, 5, 0, 0);
    EXPECT_EQ(bits, 6000u + 5000 + 4000);
    EXPECT_EQ(room, 0u);
    // Unit 6 is past the six stored, so there are no bits to count and the room is unlimited.
    cpb.GatherLeakageRateStats(&bits, &room, 6, 0, 0);
    EXPECT_EQ(bits, 0u);
    EXPECT_EQ(room, 4294967295u);
}

TEST(CpbSegmentList, InsertSegmentN) {
    UnderflowSegmentList list;
    const UnderflowSegment a{10, 12, -3, 0, 0}, b{20, 22, -1, 0, 0}, c{15, 16, -2, 0, 0}, d{30, 40, -2, 0, 0};
    EXPECT_EQ(list.InsertSegmentN(0, &d), kErrNone);  // an empty list takes anything
    UnderflowSegmentList ordered;
    ASSERT_EQ(ordered.InsertSegmentN(0, &a), kErrNone);
    ASSERT_EQ(ordered.InsertSegmentN(1, &b), kErrNone);
    // The first argument is the position to insert after. Segment a begins before b, so it cannot
    // follow it, and position 5 does not exist in a list of two. Neither failure may alter the
    // list, as the count of 3 below confirms.
    EXPECT_EQ(ordered.InsertSegmentN(2, &a), kErrCpbSegmentOrder);
    EXPECT_EQ(ordered.InsertSegmentN(5, &d), kErrCpbSegmentOrder);
    ASSERT_EQ(ordered.InsertSegmentN(1, &c), kErrNone);
    ASSERT_EQ(ordered.count, 3u);
    EXPECT_EQ(ordered.segments[1].startUnit, 10u);
    EXPECT_EQ(ordered.segments[2].startUnit, 15u);
    EXPECT_EQ(ordered.segments[3].startUnit, 20u);
    // Growth past the first ten entries keeps every segment.
    for (uint32_t i = 0; i < 40; ++i) {
        const UnderflowSegment s{100 + 10 * i, 105 + 10 * i, -1, 0, 0};
        ASSERT_EQ(ordered.InsertSegmentN(ordered.count, &s), kErrNone);
    }
    EXPECT_EQ(ordered.count, 43u);
    EXPECT_EQ(ordered.Last().endUnit, 495u);
}

TEST(CpbIGroups, OverLimitGroups) {
    CPB cpb;
    ASSERT_EQ(cpb.New(900000, 900000, 0, 25.0, 0, 0, 0), kErrNone);
    // 10 bits a tick: a group of 3600 ticks brings 36000 bits.
    cpb.CheckAndMaybeAddUnit(50000, 3600, 1, 1, nullptr, nullptr);
    cpb.CheckAndMaybeAddUnit(30000, 3600, 1, 1, nullptr, nullptr);
    cpb.CheckAndMaybeAddUnit(30000, 3600, 0, 1, nullptr, nullptr);
    cpb.CheckAndMaybeAddUnit(90000, 3600, 1, 1, nullptr, nullptr);
    UnderflowSegmentList list;
    // The first group has 50000 bits where 36000 arrive: 14000 too many, or 1400 ticks. The second
    // has 60000 against 72000 and passes. The last, 90000 against 36000, is over as well but is
    // not listed by this call.
    ASSERT_EQ(cpb.iGroups.AddOverLimitIGroupsToUnderflowSegmentList(cpb.bitsPerTick, &list, 1), kErrNone);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.segments[1].startUnit, 0u);
    EXPECT_EQ(list.segments[1].endUnit, 0u);
    EXPECT_EQ(list.segments[1].worstMargin, -1400);
    // The list already holds the segment of unit 0, so adding the same group behind it breaks the
    // order.
    EXPECT_EQ(cpb.iGroups.AddOverLimitIGroupsToUnderflowSegmentList(cpb.bitsPerTick, &list, 0), kErrCpbSegmentOrder);
}

TEST(CpbLifecycle, NewAndDispose) {
    CPB* cpb = nullptr;
    // The model is handed over through the pointer. Disposing of it sets that pointer to null,
    // which is why the second dispose at the end has nothing left to release.
    ASSERT_EQ(CPBNew(&cpb, 1000000, 1000000, 1, 30.0, 16, 0, 0), kErrNone);
    ASSERT_NE(cpb, nullptr);
    cpb->CheckAndMaybeAddUnit(1000, 3000, 1, 1, nullptr, nullptr);
    // A second New (the next pass) starts over, the I-groups cleared.
    ASSERT_EQ(cpb->New(1000000, 1000000, 1, 30.0, 16, 0, 0), kErrNone);
    EXPECT_EQ(cpb->iGroups.count, 0u);
    EXPECT_EQ(cpb->storedUnits, 0u);
    CPBDispose(&cpb);
    EXPECT_EQ(cpb, nullptr);
    CPBDispose(&cpb);
}

}  // namespace
}  // namespace h264
