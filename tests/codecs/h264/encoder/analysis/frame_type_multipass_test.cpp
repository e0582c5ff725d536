// Frame-type selection in a multipass encode: the first pass codes the simple pattern and
// records the single-pass decision (kinds, counts, scene cuts) in the controller's
// statistics; a later pass replays what was recorded; IDR requests before a recorded B
// picture, the controller's own decision mode, and I pictures moved to nearby scene cuts.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/analysis/frame_type.h"
#include "codecs/h264/encoder/multipass/multipass_comp.h"
#include "codecs/h264/encoder/params.h"

namespace {

using namespace h264;

JVTLibCompParams Params(int bPictures) {
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = 64;
    p.height = 48;
    p.codedHeight = 48;
    p.frameRate = 30.0f;
    p.numBPictures = p.numBFrames = static_cast<uint8_t>(bPictures);
    p.numHierarchyLevels = 0;
    p.variableFramePattern = 0;
    p.nonRefPictureKind = 0;
    p.sceneCutIdrInsertion = 1;
    p.fieldCoding = 0;
    p.idrFramePeriod = 1000;
    p.iFramePeriod = 1000;
    p.multipassPasses = 2;
    p.multipassFrameTypeDecision = 0;
    for (auto& q : p.pictureQp) q = 28;
    return p;
}

struct Controller {
    MultiPassComp* mp = nullptr;
    explicit Controller(uint32_t n, const JVTLibCompParams& p) { EXPECT_EQ(MultiPassCompNew(n, p, &mp), kErrNone); }
    ~Controller() { MultiPassCompFree(&mp); }
};

struct Input {
    bool request = false;
    bool cut = false;
};

// One pass over n frames at the current position (pass 0 or 1): the kinds the frames are
// coded as.
std::vector<int> RunPass(const JVTLibCompParams& p, MultiPassComp* mp, int pass, int n,
                         const std::vector<Input>& in = {}, std::vector<Frame>* framesOut = nullptr) {
    std::vector<Frame> frames(static_cast<size_t>(n));
    FrameTypeSelector s{};
    EXPECT_EQ(s.New(&p), 0);
    for (int i = 0; i < n; ++i) {
        Frame& f = frames[static_cast<size_t>(i)];
        f.frameNumber = static_cast<uint32_t>(i);
        f.frameRate = p.frameRate;
        f.sceneMeasure = 100;
        if (static_cast<size_t>(i) < in.size()) {
            f.frameTypeHint = in[static_cast<size_t>(i)].request ? 1 : 0;
            f.sceneCut = in[static_cast<size_t>(i)].cut ? 1 : 0;
        }
    }
    std::vector<int> kinds;
    for (int i = 0; i < n; ++i) {
        Frame* older = i > 0 ? &frames[static_cast<size_t>(i - 1)] : nullptr;
        Frame* newer = i + 1 < n ? &frames[static_cast<size_t>(i + 1)] : nullptr;
        FrameTypeRecord r{};
        s.DecideFrameType(&p, mp, &r, older, &frames[static_cast<size_t>(i)], newer, nullptr,
                          &frames[static_cast<size_t>(i)], pass, older != nullptr ? older->referenceFlag : 0);
        kinds.push_back(r.kind);
    }
    s.Dispose();
    if (framesOut != nullptr) *framesOut = frames;
    return kinds;
}

std::vector<int> Recorded(const MultiPassComp* mp, int n) {
    std::vector<int> kinds;
    for (int i = 0; i < n; ++i) kinds.push_back(mp->stats.pictureKinds[i]);
    return kinds;
}

struct PatternCase {
    const char* name;
    int bPictures;
    bool field;
    std::vector<Input> in;
    std::vector<int> firstPass;  // the kinds the first pass codes
    std::vector<int> recorded;   // the single-pass kinds recorded for the next pass
};

class MultipassFrameTypes : public ::testing::TestWithParam<PatternCase> {};

// The first pass codes the simple pattern (no periodic or requested IDR pictures) and
// records the regular pattern; the later pass codes exactly what was recorded.
TEST_P(MultipassFrameTypes, FirstPassRecordsAndLaterPassReplays) {
    const PatternCase& c = GetParam();
    JVTLibCompParams p = Params(c.bPictures);
    p.idrFramePeriod = 6;
    const int n = static_cast<int>(c.firstPass.size());
    Controller ctl(static_cast<uint32_t>(n), p);
    ASSERT_NE(ctl.mp, nullptr);
    std::vector<Input> in = c.in;
    if (c.field) in.resize(static_cast<size_t>(n));
    std::vector<Frame> frames;
    std::vector<int> first;
    {
        // Field pictures: every frame of the table is one field.
        std::vector<Frame> all(static_cast<size_t>(n));
        FrameTypeSelector s{};
        ASSERT_EQ(s.New(&p), 0);
        for (int i = 0; i < n; ++i) {
            Frame& f = all[static_cast<size_t>(i)];
            f.frameNumber = static_cast<uint32_t>(i);
            f.frameRate = p.frameRate;
            f.sceneMeasure = 100;
            f.fieldFlag = c.field ? 1 : 0;
            if (static_cast<size_t>(i) < in.size()) {
                f.frameTypeHint = in[static_cast<size_t>(i)].request ? 1 : 0;
                f.sceneCut = in[static_cast<size_t>(i)].cut ? 1 : 0;
            }
        }
        for (int i = 0; i < n; ++i) {
            Frame* older = i > 0 ? &all[static_cast<size_t>(i - 1)] : nullptr;
            Frame* newer = i + 1 < n ? &all[static_cast<size_t>(i + 1)] : nullptr;
            FrameTypeRecord r{};
            s.DecideFrameType(&p, ctl.mp, &r, older, &all[static_cast<size_t>(i)], newer, nullptr,
                              &all[static_cast<size_t>(i)], 0, 0);
            first.push_back(r.kind);
        }
        s.Dispose();
    }
    EXPECT_EQ(first, c.firstPass);
    EXPECT_EQ(Recorded(ctl.mp, n), c.recorded);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(ctl.mp->stats.sceneCuts[i], i < static_cast<int>(c.in.size()) && c.in[static_cast<size_t>(i)].cut)
            << i;
    const std::vector<int> later = RunPass(p, ctl.mp, 1, n, {}, &frames);
    EXPECT_EQ(later, c.recorded);
    // The counts recorded (in both halves) come back with the kinds: a B picture waits for
    // one anchor.
    for (int i = 0; i < n; ++i) {
        const uint8_t packed = ctl.mp->stats.packedCounts[i];
        EXPECT_EQ(frames[static_cast<size_t>(i)].packedCounts, packed) << i;
        if (c.recorded[static_cast<size_t>(i)] == 11) {
            EXPECT_EQ(packed, 0x11) << i;
        } else if (c.recorded[static_cast<size_t>(i)] == 0) {
            EXPECT_EQ(packed, 0) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, MultipassFrameTypes,
    ::testing::Values(
        // B count 2: the simple pattern has no IDR at 6; the recorded one does.
        PatternCase{"bPictures", 2, false, {}, {0, 11, 11, 4, 11, 11, 4, 11, 11, 4}, {0, 11, 11, 4, 11, 11, 0, 11, 11, 4}},
        // A cut and a request: recorded as IDR pictures, the B picture before the request
        // recorded as a reference P picture; the first pass codes neither.
        PatternCase{"cutAndRequest",
                    2,
                    false,
                    {{}, {}, {}, {false, true}, {}, {true, false}},
                    {0, 11, 11, 4, 11, 11, 4, 11},
                    {0, 11, 11, 0, 4, 0, 11, 11}},
        // Field pictures with no B pictures are all P pictures after the IDR in the first pass.
        PatternCase{"fieldsNoB", 0, true, {}, {0, 4, 4, 4, 4, 4, 4}, {0, 4, 4, 4, 4, 4, 0}}),
    [](const ::testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

// When the controller decides the kinds itself, the first pass records only the IDR
// requests (kind 18) and decides nothing for the next pass.
TEST(MultipassFrameTypes, ControllerDecisionRecordsOnlyRequests) {
    JVTLibCompParams p = Params(2);
    p.multipassFrameTypeDecision = 1;
    Controller ctl(6, p);
    ASSERT_NE(ctl.mp, nullptr);
    const std::vector<int> first = RunPass(p, ctl.mp, 0, 6, {{}, {}, {}, {true, false}});
    EXPECT_EQ(first, (std::vector<int>{0, 4, 4, 4, 4, 4}));  // B pictures not allowed in this mode
    EXPECT_EQ(Recorded(ctl.mp, 6), (std::vector<int>{0, 0, 0, 18, 0, 0}));
}

// In the first pass a frame is a reference when its recorded kind is an anchor kind; in
// later passes by its own reference byte.
TEST(MultipassFrameTypes, ReferenceCheckByPass) {
    JVTLibCompParams p = Params(2);
    Controller ctl(4, p);
    ASSERT_NE(ctl.mp, nullptr);
    ctl.mp->stats.pictureKinds[1] = 11;
    ctl.mp->stats.pictureKinds[2] = 4;
    Frame f{};
    f.referenceFlag = 1;
    f.frameNumber = 1;
    EXPECT_EQ(FrameTypeSelector::IfReferencePicCheck(ctl.mp, &f, 0), 0u);
    EXPECT_EQ(FrameTypeSelector::IfReferencePicCheck(ctl.mp, &f, 1), 1u);
    f.frameNumber = 2;
    f.referenceFlag = 0;
    EXPECT_EQ(FrameTypeSelector::IfReferencePicCheck(ctl.mp, &f, 0), 1u);
    f.frameNumber = 9;  // past the tables: its own byte
    EXPECT_EQ(FrameTypeSelector::IfReferencePicCheck(ctl.mp, &f, 0), 0u);
    EXPECT_EQ(FrameTypeSelector::IfReferencePicCheck(ctl.mp, nullptr, 0), 0u);
}

struct MoveCase {
    const char* name;
    std::vector<int> cuts;  // frames with a scene cut
    uint32_t window;
    int iAt;     // the recorded I picture
    int movedTo;  // where it ends (iAt: stays)
};

class MultipassIPictureMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MultipassIPictureMoves, ToTheNearestCutWithinTheWindow) {
    const MoveCase& c = GetParam();
    JVTLibCompParams p = Params(0);
    p.sceneCutIdrInsertion = static_cast<int16_t>(c.window);
    constexpr int n = 20;
    Controller ctl(n, p);
    ASSERT_NE(ctl.mp, nullptr);
    for (int i = 0; i < n; ++i) ctl.mp->stats.pictureKinds[i] = i == 0 ? 0 : 4;
    ctl.mp->stats.pictureKinds[c.iAt] = 2;
    for (int cut : c.cuts) ctl.mp->stats.sceneCuts[cut] = 1;
    FrameTypeSelector s{};
    ASSERT_EQ(s.New(&p), 0);
    FrameTypeRecord r{};
    s.UpdateFrameTypesAtEndOfPass0ofMultiPass(&p, ctl.mp, &r, n);
    s.Dispose();
    for (int i = 1; i < n; ++i) EXPECT_EQ(ctl.mp->stats.pictureKinds[i], i == c.movedTo ? 2 : 4) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MultipassIPictureMoves,
    ::testing::Values(MoveCase{"noCut", {}, 3, 10, 10}, MoveCase{"cutOnIt", {10}, 3, 10, 10},
                      MoveCase{"left", {8}, 3, 10, 8}, MoveCase{"right", {12}, 3, 10, 12},
                      MoveCase{"nearerLeft", {9, 12}, 3, 10, 9}, MoveCase{"tieGoesRight", {8, 12}, 3, 10, 12},
                      MoveCase{"outsideWindow", {6, 14}, 3, 10, 10}, MoveCase{"nearTheEnd", {19}, 5, 17, 19}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

}  // namespace
