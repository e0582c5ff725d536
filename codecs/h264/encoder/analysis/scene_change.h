// Scene-change detection: whether the newest frame of the precompressor's look-ahead starts
// a new scene, from texture statistics and the correlation with the frame before (and, in
// the second detector, the coarse motion analysis). Each detector keeps a three-state memory
// of how well the recent frames correlated: 0 poorly, 1 moderately, 2 well (the start).
#pragma once

#include <cstdint>

namespace h264 {

struct Frame;

// The most frames the precompressor hands a detector, newest first.
inline constexpr int kSceneChangeListSize = 20;

class SceneChangeDetector {
  public:
    SceneChangeDetector(uint32_t lookAhead, uint32_t state) : lookAhead_(lookAhead), state_(state) {}
    virtual ~SceneChangeDetector() = default;
    // frames[0] is the frame under test, frames[1] its predecessor (both non-null), older
    // frames after them, null where missing. 0 or 1, also stored as frames[0]'s scene-cut
    // flag (and its texture level written).
    virtual uint32_t IsSceneChange(Frame** frames) = 0;

    uint32_t lookAhead() const { return lookAhead_; }
    uint32_t state() const { return state_; }
    void set_state(uint32_t s) { state_ = s; }

  protected:
    // The statistics both detectors start from: the mean texture and its deviation over
    // the predecessors back to the last cut (at most four), frames[0]'s texture level, and
    // whether either frame's texture level is high.
    struct Statistics {
        uint32_t mean, deviation;
        int32_t t0;
        uint8_t level0, level1;
        bool highTexture;
    };
    static Statistics Gather(Frame** frames);
    // The next state from the correlation coefficient, by the current state.
    static uint32_t NextState(uint32_t state, float c);

    uint32_t lookAhead_;
    uint32_t state_;
};

class TextureOnlySceneChangeDetector final : public SceneChangeDetector {
  public:
    using SceneChangeDetector::SceneChangeDetector;
    ~TextureOnlySceneChangeDetector() override = default;
    uint32_t IsSceneChange(Frame** frames) override;
};

class TextureAndMotionSceneChangeDetector final : public SceneChangeDetector {
  public:
    using SceneChangeDetector::SceneChangeDetector;
    ~TextureAndMotionSceneChangeDetector() override = default;
    uint32_t IsSceneChange(Frame** frames) override;
    // Macroblocks of the last frame tested whose texture was below their motion SAD.
    uint32_t lastTextureBelowMotion() const { return lastTextureBelowMotion_; }

  private:
    uint32_t lastTextureBelowMotion_ = 0;
};

}  // namespace h264
