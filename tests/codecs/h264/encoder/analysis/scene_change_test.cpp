// Scene-change detection: both detectors' decisions by state over a table of cases (the
// correlation thresholds, the texture levels, the mean-based rule of the well-correlated
// state and a cut predecessor that disables it, the motion rules with their macroblock
// share), and the state's path.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/analysis/scene_change.h"

namespace {

using namespace h264;

// Frames with only the fields the detectors read.
struct Frames {
    std::vector<Frame> f;
    std::vector<Frame*> list;
    std::vector<uint32_t> texture;           // per macroblock, frame 0
    std::vector<MoEstMotion16x16> motion;    // per macroblock, frame 0
    explicit Frames(int n) : f(static_cast<size_t>(n)), list(20, nullptr) {
        for (int i = 0; i < n; ++i) list[static_cast<size_t>(i)] = &f[static_cast<size_t>(i)];
    }
    // Predecessors of steady texture t, frame 0 with texture t0 and correlation c.
    void Set(int32_t t0, float c, int32_t t) {
        for (size_t i = 1; i < f.size(); ++i) {
            f[i].visualActivity.averageTexture = static_cast<uint32_t>(t);
            f[i].textureLevel = static_cast<uint8_t>(t >> 7);
        }
        f[0].visualActivity.averageTexture = static_cast<uint32_t>(t0);
        f[0].correlation = c;
    }
    // Frame 0's motion: average SAD m; `share` of the 100 macroblocks with texture below
    // their SAD.
    void Motion(uint16_t m, int share) {
        texture.assign(100, 0);
        motion.assign(100, MoEstMotion16x16{});
        for (int i = 0; i < 100; ++i) {
            motion[static_cast<size_t>(i)].mode = kMoEstModeL0;
            motion[static_cast<size_t>(i)].costs[0].sad = 100;
            texture[static_cast<size_t>(i)] = i < share ? 50 : 150;
        }
        Frame& z = f[0];
        z.motionAnalysis.numMbs = 100;
        z.motionAnalysis.motion16x16 = motion.data();
        z.motionAnalysis.avgMbSad = m;
        z.visualActivity.texture = texture.data();
        z.visualActivity.count = 100;
    }
};

struct Case {
    const char* name;
    uint32_t state;
    int32_t t0, t;  // frame 0's texture, the predecessors'
    float c;
    bool cutPredecessor;
    uint32_t textureOnly, withMotion;  // the cut by each detector
    uint32_t nextState;
    uint16_t motion = 0;
    int share = 0;
};

TEST(SceneChangeDetection, DecisionsByStateAndTexture) {
    const Case cases[] = {
        // High texture (level 15): c below the state's threshold cuts.
        {"state2HighTextureC030", 2, 2000, 2000, 0.30f, false, 1, 1, 0, 3600},
        {"state0HighTextureC030", 0, 2000, 2000, 0.30f, false, 0, 0, 0, 3600},
        {"state1HighTextureC024", 1, 2000, 2000, 0.24f, false, 1, 1, 0, 3600},
        {"state1HighTextureC025", 1, 2000, 2000, 0.25f, false, 0, 0, 0, 3600},
        {"state0HighTextureC010", 0, 2000, 2000, 0.10f, false, 1, 1, 0, 3600},
        {"state1HighTextureC010", 1, 2000, 2000, 0.10f, false, 1, 1, 0, 3600},
        {"state2HighTextureC010", 2, 2000, 2000, 0.10f, false, 1, 1, 0, 3600},
        {"state2HighTextureC046", 2, 2000, 2000, 0.46f, false, 0, 0, 0},
        // Low texture (level 3 or less): the texture-only detector needs the mean rule.
        {"state2LowTextureMeanRule", 2, 300, 500, 0.20f, false, 1, 1, 0},
        {"state2LowTextureNearMean", 2, 480, 500, 0.20f, false, 0, 0, 0},
        {"state2CutPredecessor", 2, 300, 500, 0.20f, true, 0, 1, 0},  // the motion rule has no mean test
        // The state's path.
        {"state0ToState1", 0, 2000, 2000, 0.70f, false, 0, 0, 1},
        {"state1ToState2", 1, 2000, 2000, 0.85f, false, 0, 0, 2},
        {"state1Stays", 1, 2000, 2000, 0.70f, false, 0, 0, 1},
        {"state2ToState1", 2, 2000, 2000, 0.70f, false, 0, 0, 1},
        {"otherState", 7, 2000, 2000, 0.10f, false, 0, 0, 2},
        // Motion with high texture and c below the threshold: a large motion excess cuts,
        // a middle one only when 85 % of the macroblocks have texture below their SAD.
        {"motion1501", 0, 600, 600, 0.10f, false, 1, 1, 0, 2101, 0},
        {"motion1500", 0, 600, 600, 0.10f, false, 1, 0, 0, 2100, 0},
        {"motion600Share86", 0, 600, 600, 0.10f, false, 1, 1, 0, 1200, 86},
        {"motion600Share85", 0, 600, 600, 0.10f, false, 1, 0, 0, 1200, 85},
    };
    for (const Case& c : cases) {
        for (int detector = 0; detector < 2; ++detector) {
            Frames fr(6);
            fr.Set(c.t0, c.c, c.t);
            fr.Motion(c.motion, c.share);
            fr.f[1].sceneCut = c.cutPredecessor ? 1 : 0;
            TextureOnlySceneChangeDetector textureOnly(8, c.state);
            TextureAndMotionSceneChangeDetector withMotion(8, c.state);
            SceneChangeDetector* d = detector == 0 ? static_cast<SceneChangeDetector*>(&textureOnly) : &withMotion;
            const uint32_t expect = detector == 0 ? c.textureOnly : c.withMotion;
            EXPECT_EQ(d->IsSceneChange(fr.list.data()), expect) << c.name << " detector " << detector;
            EXPECT_EQ(fr.f[0].sceneCut, expect) << c.name;
            EXPECT_EQ(fr.f[0].textureLevel, static_cast<uint8_t>(c.t0 >> 7)) << c.name;
            EXPECT_EQ(d->state(), c.nextState) << c.name << " detector " << detector;
            if (detector == 1) {
                EXPECT_EQ(withMotion.lastTextureBelowMotion(), static_cast<uint32_t>(c.share));
            }
        }
    }
}

// Five steady frames, then a frame with c 0.15 and texture 2000: a cut in every state.
TEST(SceneChangeDetection, SteadyFramesThenACutInEveryState) {
    for (uint32_t state = 0; state < 3; ++state) {
        Frames fr(6);
        fr.Set(2000, 0.15f, 400);
        fr.Motion(3600, 0);
        TextureOnlySceneChangeDetector a(8, state);
        TextureAndMotionSceneChangeDetector b(8, state);
        EXPECT_EQ(a.IsSceneChange(fr.list.data()), 1u) << state;
        EXPECT_EQ(b.IsSceneChange(fr.list.data()), 1u) << state;
    }
}

// Only the predecessors back to the last cut, at most four, count for the mean: with a cut
// at frames[3], the mean is that of frames[1] and frames[2].
TEST(SceneChangeDetection, TheMeanStopsAtACut) {
    Frames fr(6);
    fr.Set(300, 0.2f, 500);
    fr.f[3].sceneCut = 1;
    fr.f[3].visualActivity.averageTexture = 100000;  // would raise the mean far past t0
    fr.f[4].visualActivity.averageTexture = 100000;
    TextureOnlySceneChangeDetector d(8, 2);
    EXPECT_EQ(d.IsSceneChange(fr.list.data()), 1u);  // mean 500, deviation 64: |300 - 500| >= 128
}

}  // namespace
