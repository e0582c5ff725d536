// The pruning of the motion-cost-sorted inter candidates before their trial coding.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

}  // namespace
}  // namespace h264
