// Frame-type selection in single pass: the fixed patterns (regular B runs and the dyadic
// hierarchy), the cycles, requests and scene cuts, the variable pattern's B-run limit and
// correlation rule, and the record copied into frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/analysis/frame_type.h"
#include "codecs/h264/encoder/params.h"

namespace {

using namespace h264;

JVTLibCompParams Params() {
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = 64;
    p.height = 48;
    p.codedHeight = 48;
    p.frameRate = 30.0f;
    p.numBPictures = p.numBFrames = 0;
    p.numHierarchyLevels = 0;
    p.variableFramePattern = 0;
    p.nonRefPictureKind = 0;
    p.sceneCutIdrInsertion = 0;
    p.fieldCoding = 0;
    p.idrFramePeriod = 1000;
    p.iFramePeriod = 1000;
    return p;
}

struct Input {
    bool request = false;  // IDR request
    bool cut = false;
    uint16_t measure = 100;
};

// Decides the fixed pattern for frames 0 .. n-1 at the current position (the look-ahead
// supplies the newer frame) and returns each frame's kind, or the whole frames.
std::vector<Frame> DecideFixed(const JVTLibCompParams& p, int n, const std::vector<Input>& in = {}) {
    std::vector<Frame> frames(static_cast<size_t>(n));
    FrameTypeSelector s{};
    EXPECT_EQ(s.New(&p), 0);
    for (int i = 0; i < n; ++i) {
        Frame& f = frames[static_cast<size_t>(i)];
        f.frameNumber = static_cast<uint32_t>(i);
        f.frameRate = p.frameRate;
        if (static_cast<size_t>(i) < in.size()) {
            f.frameTypeHint = in[static_cast<size_t>(i)].request ? 1 : 0;
            f.sceneCut = in[static_cast<size_t>(i)].cut ? 1 : 0;
            f.sceneMeasure = in[static_cast<size_t>(i)].measure;
        } else {
            f.sceneMeasure = 100;
        }
    }
    for (int i = 0; i < n; ++i) {
        Frame* older = i > 0 ? &frames[static_cast<size_t>(i - 1)] : nullptr;
        Frame* newer = i + 1 < n ? &frames[static_cast<size_t>(i + 1)] : nullptr;
        if (newer != nullptr && static_cast<size_t>(i + 1) >= in.size()) newer->sceneMeasure = 100;
        FrameTypeRecord r{};
        s.DecideFrameType(&p, nullptr, &r, older, &frames[static_cast<size_t>(i)], newer, nullptr, nullptr, -1, 0);
    }
    s.Dispose();
    return frames;
}

// Kinds read back from the frames: the slice type, IDR and reference bytes and layer class.
std::string Kinds(const std::vector<Frame>& frames) {
    std::string s;
    for (const Frame& f : frames) {
        const char* k = f.idrFlag ? "IDR" : f.sliceType == 2 ? "I" : f.sliceType == 0 ? (f.referenceFlag ? "P" : "p")
                                                                                    : (f.referenceFlag ? "B" : "b");
        s += k;
        if (f.lookAhead != 0) s += std::to_string(f.lookAhead);
        s += ' ';
    }
    return s;
}

TEST(FrameTypeSelection, FixedPatterns) {
    struct Case {
        const char* name;
        uint8_t b, levels, nonRef;
        uint32_t idr, i;
        int n;
        const char* kinds;
    };
    const Case cases[] = {
        {"noB", 0, 0, 0, 1000, 1000, 5, "IDR P P P P "},
        {"twoB", 2, 0, 0, 1000, 1000, 7, "IDR b1 b1 P b1 b1 P "},
        {"twoBNonRefKind1", 2, 0, 1, 1000, 1000, 7, "IDR p p P p p P "},
        {"idrCycle4", 0, 0, 0, 4, 1000, 9, "IDR P P P IDR P P P IDR "},
        {"idrCycle1", 2, 0, 0, 1, 1000, 4, "IDR IDR IDR IDR "},
        {"iCycle3", 0, 0, 0, 1000, 3, 7, "IDR P P I P P I "},
        {"hierarchy3", 3, 3, 0, 1000, 1000, 9, "IDR b1 B1 b1 P b1 B1 b1 P "},
        {"hierarchy4", 7, 4, 0, 1000, 1000, 9, "IDR b1 B1 b1 B2 b1 B1 b1 P "},
        {"hierarchyNonRef3", 1, 2, 3, 1000, 1000, 4, "IDR IDR IDR IDR "},
    };
    for (const Case& c : cases) {
        JVTLibCompParams p = Params();
        p.numBPictures = p.numBFrames = c.b;
        p.numHierarchyLevels = c.levels;
        p.nonRefPictureKind = c.nonRef;
        p.idrFramePeriod = c.idr;
        p.iFramePeriod = c.i;
        EXPECT_EQ(Kinds(DecideFixed(p, c.n)), c.kinds) << c.name;
    }
}

TEST(FrameTypeSelection, RequestsAndCuts) {
    JVTLibCompParams p = Params();
    p.numBPictures = p.numBFrames = 2;
    // A request right after an IDR picture gives an I picture, not a second IDR.
    std::vector<Input> in(7);
    in[1].request = true;
    EXPECT_EQ(Kinds(DecideFixed(p, 4, in)), "IDR I b1 b1 ");
    // A request turns the non-reference picture before it into a reference P picture.
    in.assign(7, Input{});
    in[5].request = true;
    std::vector<Frame> f = DecideFixed(p, 7, in);
    EXPECT_EQ(Kinds(f), "IDR b1 b1 P P IDR b1 ");
    EXPECT_EQ(f[4].packedCounts & 15, 1);  // its count unchanged
    // Scene cuts start IDR pictures only in scene-cut insertion mode.
    in.assign(7, Input{});
    in[4].cut = true;
    EXPECT_EQ(Kinds(DecideFixed(p, 6, in)), "IDR b1 b1 P b1 b1 ");
    p.sceneCutIdrInsertion = 1;
    EXPECT_EQ(Kinds(DecideFixed(p, 6, in)), "IDR b1 b1 P IDR b1 ");
    // Two levels: a non-reference P (kind 6) whose successor's measure is below half of its
    // own becomes a reference P.
    JVTLibCompParams h = Params();
    h.numBPictures = h.numBFrames = 1;
    h.numHierarchyLevels = 2;
    h.nonRefPictureKind = 1;
    in.assign(5, Input{});
    in[1].measure = 300;
    in[2].measure = 100;
    EXPECT_EQ(Kinds(DecideFixed(h, 5, in)), "IDR P p P p ");
}

TEST(FrameTypeSelection, Cycles) {
    JVTLibCompParams p = Params();
    FrameTypeSelector s{};
    p.idrFramePeriod = kAutomaticPeriod;
    p.idrFramePeriodSeconds = 100000.0f;
    p.iFramePeriod = 0;
    p.iFramePeriodSeconds = 2.0f;
    ASSERT_EQ(s.New(&p), 0);
    EXPECT_EQ(s.idrCycle, 3000000u);
    EXPECT_EQ(s.iCycle, 60u);
    s.Dispose();
    p.fieldCoding = 1;
    ASSERT_EQ(s.New(&p), 0);
    EXPECT_EQ(s.iCycle, 120u);
    s.Dispose();
    // A cycle of 0 (no period, no seconds, or less than a picture) is never due.
    p = Params();
    p.idrFramePeriod = 0;
    p.idrFramePeriodSeconds = -1.0f;
    p.iFramePeriod = kAutomaticPeriod;
    p.iFramePeriodSeconds = 0.01f;
    ASSERT_EQ(s.New(&p), 0);
    EXPECT_EQ(s.idrCycle, 0u);
    EXPECT_EQ(s.iCycle, 0u);
    s.Dispose();
    EXPECT_EQ(Kinds(DecideFixed(p, 5)), "IDR P P P P ");
}

// The variable pattern decides at the newest frame from its motion against the last
// reference (here a steady pan, so the vectors grow with the distance): after four B
// pictures in a row the fifth picture is a P picture, and a correlation of 0.999 ends a B run.
TEST(FrameTypeSelection, VariablePattern) {
    const struct {
        float correlation;
        const char* kinds;
    } cases[] = {{0.5f, "IDR b1 b1 b1 b1 P b1 b1 "}, {0.999f, "IDR b1 P b1 P b1 P b1 "}};
    // 70 x 38 has more macroblocks (15) than width x height / 256 (10): the speeds are kept
    // for every macroblock.
    for (const auto& c : cases)
      for (const int size : {0, 1}) {
        JVTLibCompParams p = Params();
        if (size == 1) {
            p.width = 70;
            p.height = p.codedHeight = 38;
        }
        p.variableFramePattern = 1;
        p.numBPictures = p.numBFrames = 4;
        FrameTypeSelector s{};
        ASSERT_EQ(s.New(&p), 0);
        std::vector<Frame> frames(8);
        for (size_t i = 0; i < frames.size(); ++i) {
            Frame& f = frames[i];
            f.frameNumber = static_cast<uint32_t>(i);
            f.frameRate = 30.0f;
            f.correlation = c.correlation;
            for (uint32_t mb = 0; mb < s.motionAnalysis->numMbs; ++mb) {
                MoEstMotion16x16* m = s.motionAnalysis->GetMotion16x16Ptr(mb);
                m->mode = kMoEstModeL0;
                m->mv[0] = {static_cast<int16_t>(16 * s.framesSinceAnchor), 0};
            }
            FrameTypeRecord r{};
            s.DecideFrameType(&p, nullptr, &r, nullptr, nullptr, nullptr, i > 0 ? &frames[i - 1] : nullptr, &f, -1, 0);
        }
        EXPECT_EQ(Kinds(frames), c.kinds) << c.correlation << " size " << size;
        s.Dispose();
      }
}

}  // namespace
