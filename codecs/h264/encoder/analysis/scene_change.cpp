// Scene-change detection.
#include "codecs/h264/encoder/analysis/scene_change.h"

#include <cstdlib>

#include "codecs/h264/decode/frame.h"

namespace h264 {

namespace {

// Decides whether frames[0] starts a new scene by comparing its correlation and average texture
// with the frames after it in the array. Both detectors first call Gather for the texture
// statistics, test them against limits chosen by state_, then move state_ on and store the verdict
// in sceneCut. Later calls read that flag and textureLevel back from frames[1] onwards, so results
// depend on the order of calls.
int32_t Texture(const Frame* f) {
    return static_cast<int32_t>(f->visualActivity.averageTexture);
}

uint32_t AbsDiff(int32_t a, uint32_t b) {
    const int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
    return static_cast<uint32_t>(d < 0 ? -d : d);
}

// The correlation thresholds of the three states: 0.25 in single precision, the others in
// double precision against the single-precision coefficient.
bool BelowThreshold(uint32_t state, float c) {
    switch (state) {
        case 0: return static_cast<double>(c) < 0.2;
        case 1: return c < 0.25f;
        default: return static_cast<double>(c) < 0.45;
    }
}

}  // namespace

// frames[1] must not be null. If it is itself a cut, mean and deviation stay 0, so any texture
// passes the deviation test and the other conditions decide.
SceneChangeDetector::Statistics SceneChangeDetector::Gather(Frame** frames) {
    Statistics s{};
    Frame* const f0 = frames[0];
    Frame* const f1 = frames[1];
    if (!f1->sceneCut) {
        uint32_t n = 1;
        while (n < 4 && frames[n + 1] != nullptr && !frames[n + 1]->sceneCut) ++n;
        uint64_t sum = 0;
        for (uint32_t i = 1; i <= n; ++i) sum += static_cast<uint32_t>(Texture(frames[i]));
        s.mean = static_cast<uint32_t>((sum + n / 2) / n);
        uint64_t d = 0;
        for (uint32_t i = 1; i <= n; ++i) d += AbsDiff(Texture(frames[i]), s.mean);
        // The floor of 64 keeps small changes in a steady scene from passing. Textures 300 and 500
        // give mean 400 and deviation 100, so frame 0 must differ by at least 200.
        s.deviation = d <= 64ull * n ? 64 : static_cast<uint32_t>((d + n / 2) / n);
    }
    s.t0 = Texture(f0);
    f0->textureLevel = static_cast<uint8_t>(s.t0 >> 7);
    s.level0 = f0->textureLevel;
    s.level1 = f1->textureLevel;
    // A level above 3 means an average texture of 512 or more.
    s.highTexture = s.level0 > 3 || s.level1 > 3;
    return s;
}

// Climbs one state at a time: correlation 0.9 takes state 0 to 1, and only a second such frame
// reaches 2. Below 0.6 falls straight back to 0.
uint32_t SceneChangeDetector::NextState(uint32_t state, float c) {
    const double v = c;
    switch (state) {
        case 0: return v < 0.6 ? 0 : 1;
        case 1: return v < 0.6 ? 0 : v < 0.8 ? 1 : 2;
        case 2: return v >= 0.8 ? 2 : v < 0.6 ? 0 : 1;
        default: return 2;
    }
}

uint32_t TextureOnlySceneChangeDetector::IsSceneChange(Frame** frames) {
    const Statistics s = Gather(frames);
    const float c = frames[0]->correlation;
    bool cut = false;
    switch (state_) {
        case 0:
        case 1: cut = BelowThreshold(state_, c) && s.highTexture; break;
        case 2:
            cut = (BelowThreshold(2, c) && s.highTexture) ||
                  (c < 0.25f && s.mean > 250 && AbsDiff(s.t0, s.mean) >= 2ull * s.deviation);
            break;
        default: break;
    }
    // Advanced after the test, so this frame is judged by the state its predecessors left.
    state_ = NextState(state_, c);
    frames[0]->sceneCut = cut ? 1 : 0;
    return cut ? 1 : 0;
}

uint32_t TextureAndMotionSceneChangeDetector::IsSceneChange(Frame** frames) {
    const Statistics s = Gather(frames);
    Frame* const f0 = frames[0];
    const float c = f0->correlation;
    const FrameMotionAnalysis& motion = f0->motionAnalysis;
    const VisualActivity& va = f0->visualActivity;
    uint32_t below = 0;
    const uint32_t n = motion.numMbs;
    // Without usable per-macroblock data the count stays 0, leaving only the delta > 1500 route
    // for high textures.
    if (motion.motion16x16 != nullptr && va.texture != nullptr && va.count >= n) {
        for (uint32_t i = 0; i < n; ++i) {
            const MoEstMotion16x16& r = motion.motion16x16[i];
            // Skipping other modes also keeps the costs index from going negative.
            if (r.mode < kMoEstModeL0 || r.mode > kMoEstModeBi) continue;
            if (va.texture[i] < r.costs[r.mode - kMoEstModeL0].sad) ++below;
        }
    }
    lastTextureBelowMotion_ = below;
    const int32_t delta = static_cast<int32_t>(motion.avgMbSad) - s.t0;
    bool cut = false;
    if (state_ <= 2) {
        const bool underT = BelowThreshold(state_, c);
        if (s.level0 < 4 && s.level1 < 4) {
            const bool textureTest = state_ == 2 ? (s.mean > 250 || s.t0 > 250) : (s.mean > 250 && s.t0 > 250);
            cut = underT && textureTest && (AbsDiff(s.t0, s.mean) >= 2ull * s.deviation || delta > 750);
        } else {
            // With 100 macroblocks, a delta of 501 to 1500 needs at least 86 whose texture is
            // below their motion SAD.
            cut = underT && (delta > 1500 || (delta > 500 && uint64_t{below} * 100 > uint64_t{n} * 85));
        }
    }
    state_ = NextState(state_, c);
    f0->sceneCut = cut ? 1 : 0;
    return cut ? 1 : 0;
}

}  // namespace h264
