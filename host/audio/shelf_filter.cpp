// The shelf filters 'aufx' 'lshf' and 'aufx' 'hshf': one biquad shelf per channel,
// rendered in place (the input is pulled into the caller's buffers and filtered there).
// Parameter 0 is the cutoff in Hz (held below 0.49 x the sample rate when rendering),
// parameter 1 the shelf's gain in dB; a change takes effect at the next slice, the
// filter's state carrying on. At 0 dB a shelf is the identity: the audio passes as it
// came (copied when the source answered with buffers of its own) and the filter rests,
// starting from silence when a gain is set. Input and output formats must be the same.
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/audio/audio_kernels.h"
#include "host/audio/audio_unit_base.h"
#include "host/audio/audio_units.h"

namespace {

constexpr float kMinCutoff = 10.0f;
constexpr float kMaxCutoff = 96000.0f;
constexpr float kMaxGainDB = 40.0f;

class ShelfFilterUnit : public SonorelUnitBase {
  public:
    ShelfFilterUnit(ComponentInstance self, bool high)
        : SonorelUnitBase(self, 1, 1), high_(high), cutoff_(high ? 6000.0f : 330.0f) {}

  protected:
    bool SupportsBypass() const override { return true; }

    VYStatus CheckFormatsForInitialize() const override {
        const AudioStreamBasicDescription &in = InputFormat(0), &out = OutputFormat(0);
        if (in.mChannelsPerFrame != out.mChannelsPerFrame || in.mSampleRate != out.mSampleRate)
            return kErrAudioUnitFormatNotSupported;
        return kErrNone;
    }

    VYStatus InitializeUnit() override {
        const UInt32 channels = OutputFormat(0).mChannelsPerFrame;
        states_.assign(channels, BiquadState{0, 0});
        dest_.assign(channels, nullptr);
        appliedCutoff_ = appliedGain_ = NAN;
        return kErrNone;
    }

    void ResetUnit() override { std::fill(states_.begin(), states_.end(), BiquadState{0, 0}); }

    VYStatus RenderUnit(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp& time, UInt32, UInt32 frames,
                        AudioBufferList& out) override {
        const UInt32 channels = out.mNumberBuffers;
        UpdateCoefficients();
        for (UInt32 c = 0; c < channels; ++c)
            dest_[c] = static_cast<float*>(out.mBuffers[c].mData);
        const UInt32 bytes = out.mBuffers[0].mDataByteSize;
        const VYStatus err = PullInput(0, flags, time, frames, &out);
        // The source may have answered with buffers of its own: read those, write ours.
        const float* src[2];
        for (UInt32 c = 0; c < channels; c += 2) {
            const UInt32 n = channels - c >= 2 ? 2 : 1;
            for (UInt32 k = 0; k < n; ++k) {
                src[k] = static_cast<const float*>(out.mBuffers[c + k].mData);
                out.mBuffers[c + k].mData = dest_[c + k];
                out.mBuffers[c + k].mDataByteSize = bytes;
            }
            if (err != kErrNone) continue;
            if (flat_) {
                for (UInt32 k = 0; k < n; ++k)
                    if (src[k] != dest_[c + k]) std::memcpy(dest_[c + k], src[k], size_t{frames} * sizeof(float));
                continue;
            }
            if (n == 2)
                BiquadPair()(coefficients_, &states_[c], src[0], src[1], dest_[c], dest_[c + 1], frames);
            else
                BiquadReference(coefficients_, states_[c], src[0], dest_[c], frames);
        }
        if (err != kErrNone) {
            for (UInt32 c = 0; c < channels; ++c)
                std::memset(dest_[c], 0, bytes);
            *flags |= kSonorelUnitRenderActionOutputIsSilence;
        }
        return err;
    }

    VYStatus GetUnitParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                              SonorelUnitParameterValue* value) override {
        return GetGlobalParameter(parameters_, id, scope, element, value);
    }

    VYStatus SetUnitParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                              SonorelUnitParameterValue value) override {
        return SetGlobalParameter(parameters_, id, scope, element, value);
    }

  private:
    // Render thread: new coefficients when a parameter moved.
    void UpdateCoefficients() {
        const float cutoff = cutoff_.load(std::memory_order_relaxed);
        const float gain = gain_.load(std::memory_order_relaxed);
        if (cutoff == appliedCutoff_ && gain == appliedGain_) return;
        appliedCutoff_ = cutoff;
        appliedGain_ = gain;
        const bool flat = gain == 0.0f;
        if (flat && !flat_) std::fill(states_.begin(), states_.end(), BiquadState{0, 0});
        flat_ = flat;
        const double rate = OutputFormat(0).mSampleRate;
        const double f = std::fmin(cutoff, 0.49 * rate);
        coefficients_ = high_ ? HighShelfCoefficients(f, gain, rate) : LowShelfCoefficients(f, gain, rate);
    }

    const bool high_;
    std::atomic<float> cutoff_;
    std::atomic<float> gain_{0.0f};
    const GlobalParameter parameters_[2] = {
        {kShelfFilterParamCutoffFrequency, &cutoff_, kMinCutoff, kMaxCutoff},
        {kShelfFilterParamGain, &gain_, -kMaxGainDB, kMaxGainDB},
    };
    // Render state.
    float appliedCutoff_ = NAN, appliedGain_ = NAN;
    bool flat_ = false;  // 0 dB: nothing to filter
    BiquadCoefficients coefficients_{1, 0, 0, 0, 0};
    std::vector<BiquadState> states_;
    std::vector<float*> dest_;
};

class LowShelfFilterUnit : public ShelfFilterUnit {
  public:
    explicit LowShelfFilterUnit(ComponentInstance self) : ShelfFilterUnit(self, false) {}
};
class HighShelfFilterUnit : public ShelfFilterUnit {
  public:
    explicit HighShelfFilterUnit(ComponentInstance self) : ShelfFilterUnit(self, true) {}
};

}  // namespace

VYStatus LowShelfFilterUnitEntry(ComponentParameters* params, void* storage) {
    return SonorelUnitEntry<LowShelfFilterUnit>(params, storage);
}
VYStatus HighShelfFilterUnitEntry(ComponentParameters* params, void* storage) {
    return SonorelUnitEntry<HighShelfFilterUnit>(params, storage);
}
