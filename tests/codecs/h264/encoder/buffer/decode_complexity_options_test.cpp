/*
 * Checks how a restriction level from 0 to 15 turns into decoding restrictions, cost factors and a
 * QP, and how the next level is suggested. Reset clears the settings but leaves the initial QP,
 * which is set separately and must be in place before Enable derives a QP from it. Enable also
 * starts the accumulated work at zero.
 */
#include <gtest/gtest.h>

#include <vector>

#include "codecs/h264/decode/frame_records.h"

namespace h264 {
namespace {

DecodeComplexityOptions Fresh(int8_t initialQp) {
    DecodeComplexityOptions o{};
    o.Reset();
    o.SetInitialQp(initialQp);
    return o;
}

TEST(DecodeComplexityOptions, LevelsTable) {
    struct Case {
        uint8_t level;
        int8_t initialQp, qp;
        uint32_t result;
        uint8_t a, b, c, d, limit;
        float factorA, factorB;
    };
    // Levels 4 and 15 take the QP passed to Enable plus one, 40 + 1 = 41. The other levels shown
    // start from the initial QP, as level 14 does with 26 + 4 = 30. The result stays within 0 to
    // 51.
    const std::vector<Case> cases = {
        {0, 26, 40, 26, 0, 0, 0, 0, 0, 1.0f, 1.0f},   {2, 26, 40, 28, 0, 0, 0, 0, 0, 1.0f, 1.0f},
        {3, 50, 40, 51, 0, 0, 0, 0, 0, 1.0f, 1.0f},   {4, 26, 40, 41, 0, 0, 0, 0, 0, 1.0f, 1.0f},
        {5, 26, 40, 26, 0, 1, 0, 0, 0, 1.0f, 1.02f},  {7, 26, 40, 26, 0, 1, 1, 0, 0, 1.0f, 1.1f},
        {8, 26, 40, 26, 1, 1, 1, 0, 0, 0.95f, 1.15f}, {9, 26, 40, 28, 0, 1, 0, 0, 0, 1.0f, 1.02f},
        {12, 26, 40, 29, 1, 1, 1, 0, 0, 0.95f, 1.15f}, {13, 26, 40, 29, 1, 1, 1, 1, 1, 1.0f, 1.0f},
        {14, 26, 40, 30, 1, 1, 1, 1, 1, 1.0f, 1.0f},  {15, 26, 40, 41, 1, 1, 1, 1, 1, 1.0f, 1.0f},
        {20, 26, 51, 51, 1, 1, 1, 1, 1, 1.0f, 1.0f},  // as level 15, clamped
        {1, -5, 40, 0, 0, 0, 0, 0, 0, 1.0f, 1.0f},    // below 0: clamped
        {14, 126, 40, 0, 1, 1, 1, 1, 1, 1.0f, 1.0f},  // 126 + 4 wraps in 8 bits to -126: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.level});
        DecodeComplexityOptions o = Fresh(c.initialQp);
        // Both values are set beforehand so the checks can tell that the work is cleared and that
        // level 0 drops the target while the others keep it.
        o.SetTargetComplexity(5000);
        o.work = 3.0;
        EXPECT_EQ(o.Enable(c.level, c.qp), c.result);
        EXPECT_EQ(o.restrictionLevel, std::min<uint8_t>(c.level, 15));
        EXPECT_EQ(o.restrictA, c.a);
        EXPECT_EQ(o.restrictB, c.b);
        EXPECT_EQ(o.restrictC, c.c);
        EXPECT_EQ(o.restrictD, c.d);
        EXPECT_EQ(o.interpolationLimit, c.limit);
        EXPECT_EQ(o.factorA, c.factorA);
        EXPECT_EQ(o.factorB, c.factorB);
        EXPECT_EQ(o.restrictE, 1);
        EXPECT_EQ(o.enabled, 1);
        EXPECT_EQ(o.work, 0.0);
        EXPECT_EQ(o.targetComplexity, c.level == 0 ? 0xFFFFFFFFu : 5000u);
        EXPECT_EQ(o.initialQp, c.initialQp);
    }
}

TEST(DecodeComplexityOptions, ResetKeepsInitialQp) {
    DecodeComplexityOptions o = Fresh(33);
    o.Enable(13, 30);
    o.Reset();
    EXPECT_EQ(o.initialQp, 33);
    EXPECT_EQ(o.enabled, 0);
    EXPECT_EQ(o.restrictE, 0);
    EXPECT_EQ(o.targetComplexity, 0xFFFFFFFFu);
    EXPECT_EQ(o.factorB, 1.0f);
}

TEST(DecodeComplexityOptions, Suggestions) {
    DecodeComplexityOptions o = Fresh(26);
    uint8_t level = 99;
    uint32_t target = 0;
    o.SuggestRestrictionLevelAndTargetComplexity(36000, 244800, &level, &target);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(target, 0xFFFFFFFFu);
    level = 99;
    EXPECT_EQ(o.SuggestNewRestrictionLevel(1000, 1000, 0, &level), 0u);  // equal times: nothing
    EXPECT_EQ(level, 99);
    o.Enable(6, 26);
    EXPECT_EQ(o.SuggestNewRestrictionLevel(1001, 1000, 0, &level), 1u);
    EXPECT_EQ(level, 7);
    EXPECT_EQ(o.SuggestNewRestrictionLevel(1001, 1000, 2, &level), 1u);  // an I picture
    EXPECT_EQ(level, 4);
    o.Enable(15, 26);
    // Level 15 is the top: the call still reports a suggestion but repeats 15.
    EXPECT_EQ(o.SuggestNewRestrictionLevel(1001, 1000, 0, &level), 1u);
    EXPECT_EQ(level, 15);
}

}  // namespace
}  // namespace h264
