// The pruning of the motion-cost-sorted inter candidates before their trial coding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/encoder/mb/mb_decision.h"

namespace h264 {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct ReduceCase {
    const char* name;
    unsigned isReference;
    std::vector<uint32_t> costs;
    std::vector<uint32_t> kept;  // the costs left, then kNone
};

TEST(H264ModeDecisionPruning, ReduceRDCandidatesKeepsTheCandidatesCloseToTheBest) {
    const ReduceCase cases[] = {
        // Reference pictures, f = 5.
        {"farSecondKeepsOnlyTheFirst", 1, {100, 130, 200, 400}, {100, kNone, kNone, kNone}},
        {"closeThreeKeepThree", 1, {100, 110, 115, 200}, {100, 110, 115, kNone}},
        {"noneCloseEnoughKeepsAll", 1, {100, 101, 102, 103}, {100, 101, 102, 103}},
        {"missingSecondLeftAlone", 1, {100, kNone, kNone, kNone}, {100, kNone, kNone, kNone}},
        {"missingFirstLeftAlone", 1, {kNone, kNone, kNone, kNone}, {kNone, kNone, kNone, kNone}},
        // Non-reference pictures, f = 10.
        {"nonReferenceKeepsTwo", 0, {100, 110, 115, 200}, {100, 110, kNone, kNone}},
        {"nonReferenceEqualCostsKept", 0, {100, 100, 100}, {100, 100, 100}},
        // Two entries: the second goes only when the first is far ahead.
        {"twoFar", 1, {10, 100}, {10, kNone}},
        {"twoClose", 1, {100, 110}, {100, 110}},
        {"one", 0, {100}, {100}},
    };
    for (const ReduceCase& c : cases) {
        std::vector<uint32_t> costs = c.costs, indexes(c.costs.size());
        for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = costs[i] == kNone ? kNone : static_cast<uint32_t>(7 + i);
        ReduceRDCandidates(costs.data(), indexes.data(), c.isReference, static_cast<unsigned>(costs.size()));
        EXPECT_EQ(costs, c.kept) << c.name;
        for (size_t i = 0; i < indexes.size(); ++i)
            EXPECT_EQ(indexes[i], c.kept[i] == kNone ? kNone : static_cast<uint32_t>(7 + i)) << c.name << " " << i;
    }
}

// A macroblock's lambda: the plain one in a reference picture or without activity; in a
// picture no other refers to, f = Clipaccuracy((qp - 12) / 6) held to 2..4 times it; then
// the cap.
TEST(H264ModeDecisionLambda, NonReferencePicturesAndTheCap) {
    struct Case {
        const char* name;
        int qp;
        bool reference;
        uint32_t activity, cap;
        double f;  // 0: the plain lambda
        double expected;  // when nonzero, instead of the factor's
    };
    const Case cases[] = {
        {"referenceQp26", 26, true, 40, 65535, 0, 0},
        {"referenceQp44", 44, true, 40, 65535, 0, 0},
        {"nonReferenceNoActivity", 44, false, 0, 65535, 0, 0},
        {"nonReferenceLowQpTakesTwo", 20, false, 1, 65535, 2.0, 0},
        {"nonReferenceQp30TakesThree", 30, false, 40, 65535, Clipaccuracy(3.0), 0},
        {"nonReferenceQp33", 33, false, 40, 65535, Clipaccuracy(3.5), 0},
        {"nonReferenceHighQpTakesFour", 44, false, 40, 65535, 4.0, 0},
        {"capOnAReference", 51, true, 40, 500, 0, 500.0},
        {"capAfterTheFactor", 40, false, 40, 500, 0, 500.0},
        {"capAboveLeavesIt", 26, true, 40, 500, 0, 0},
    };
    for (const Case& c : cases) {
        const double plain = ModeDecisionLambda(c.qp);
        const double expected = c.expected != 0 ? c.expected : c.f != 0 ? Clipaccuracy(c.f * plain) : plain;
        EXPECT_DOUBLE_EQ(MacroblockLambda(c.qp, c.reference, c.activity, c.cap), expected) << c.name;
    }
    // QP 26's lambda as the decision computes it.
    EXPECT_DOUBLE_EQ(ModeDecisionLambda(26), Clipaccuracy(std::pow(2.0, 14.0 / 3.0)) * static_cast<double>(0.68f));
}

// The fast intra decision's class pre-filter: which of the six records each class leaves,
// from all usable and from a macroblock whose vertical or horizontal mode is not usable.
TEST(H264FastIntraDecision, TheClassPreFilterLeavesTheClassesRecords) {
    const struct {
        const char* name;
        uint8_t mbClass;
        std::string before, after;  // '1' usable, records 0-5
    } cases[] = {
        {"flatLeavesDcAnd5", 0, "111111", "001001"},
        {"flatWithoutTop", 0, "011111", "001001"},
        {"horizontalLeavesHorizontal", 1, "111111", "010001"},
        {"horizontalWithoutItsModeChangesNothing", 1, "101111", "101111"},
        {"verticalLeavesVertical", 2, "111111", "100001"},
        {"verticalWithoutItsModeChangesNothing", 2, "011111", "011111"},
        {"otherTextureDropsTheFirstThree", 3, "111111", "000111"},
        {"otherTextureWithoutPlaneOr4ChangesNothing", 3, "111001", "111001"},
        {"ordinaryDrops4", 5, "111111", "111101"},
        {"highVarianceKeepsNxN", 15, "111111", "000011"},
        {"highVarianceWithout4ChangesNothing", 15, "111101", "111101"},
        {"texturedChangesNothing", 50, "111111", "111111"},
    };
    for (const auto& c : cases) {
        bool usable[6];
        for (int k = 0; k < 6; ++k) usable[k] = c.before[static_cast<size_t>(k)] == '1';
        IntraClassPreFilter(c.mbClass, usable);
        std::string after;
        for (bool u : usable) after += u ? '1' : '0';
        EXPECT_EQ(after, c.after) << c.name;
    }
}

}  // namespace
}  // namespace h264
