// The time-and-pitch converter 'aufc' 'tmpt' over SoundTouch: parameter 0 is the
// rate (0.25 to 4) at which the input is consumed with its pitch kept, parameter 1 a
// pitch shift in cents (-2400 to 2400). For each slice the unit pulls input in chunks
// until the stretcher holds the frames asked, then hands them out; its input time
// stamps start at the sample time of the first slice after Initialize or Reset and
// advance by the frames pulled. Input and output formats must be the same. The
// stretcher places its output by waveform similarity, within about one of its
// sequences of the input time, so the unit reports no fixed latency. A render quality
// (property 26) below 64 uses the stretcher's quicker seek. The stretcher's buffers are
// grown at initialization, across the whole rate range, so the render does not grow
// them later.
#include <SoundTouch.h>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "host/audio/audio_unit_base.h"
#include "host/audio/audio_units.h"

namespace {

// Debian's SoundTouch is built so that loading it switches the loading thread's processor to flush
// subnormal numbers to zero (and every thread made after inherits that), which would change the
// results of every floating-point routine in a program that links the host. The library puts the
// program's mode back when it is loaded (after SoundTouch, which it needs), and the stretcher gets
// the mode it was built for only while it works.
#if defined(__SSE2__)
constexpr unsigned kFlushSubnormalBits = 0x8040;  // flush to zero, denormals are zero

__attribute__((constructor)) void KeepGradualUnderflow() {
    const unsigned mode = _mm_getcsr();
    if (mode & kFlushSubnormalBits) _mm_setcsr(mode & ~kFlushSubnormalBits);
}

class StretcherMode {
  public:
    StretcherMode() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushSubnormalBits); }
    ~StretcherMode() { _mm_setcsr(saved_); }
    StretcherMode(const StretcherMode&) = delete;
    StretcherMode& operator=(const StretcherMode&) = delete;

  private:
    unsigned saved_;
};
#else
struct StretcherMode {};
#endif

constexpr float kMinRate = 0.25f;
constexpr float kMaxRate = 4.0f;
constexpr float kMaxCents = 2400.0f;
constexpr UInt32 kChunk = 1024;

class TimePitchUnit : public SonorelUnitBase {
  public:
    explicit TimePitchUnit(ComponentInstance self) : SonorelUnitBase(self, 1, 1) { StoreRenderQuality(32); }

  protected:
    bool SupportsBypass() const override { return true; }

    VYStatus CheckFormatsForInitialize() const override {
        const AudioStreamBasicDescription &in = InputFormat(0), &out = OutputFormat(0);
        if (in.mChannelsPerFrame != out.mChannelsPerFrame || in.mSampleRate != out.mSampleRate)
            return kErrAudioUnitFormatNotSupported;
        return kErrNone;
    }

    VYStatus InitializeUnit() override {
        const AudioStreamBasicDescription& f = OutputFormat(0);
        channels_ = f.mChannelsPerFrame;
        chunk_ = std::min<UInt32>(kChunk, MaxFrames());
        inPlanar_.assign(static_cast<size_t>(chunk_) * channels_, 0.0f);
        inInterleaved_.assign(inPlanar_.size(), 0.0f);
        outInterleaved_.assign(static_cast<size_t>(MaxFrames()) * channels_, 0.0f);
        inList_.assign(SonorelBufferListSize(channels_), 0);
        const StretcherMode mode;
        stretcher_ = std::make_unique<soundtouch::SoundTouch>();
        stretcher_->setSampleRate(static_cast<UInt32>(std::lround(f.mSampleRate)));
        stretcher_->setChannels(channels_);
        stretcher_->setSetting(SETTING_USE_QUICKSEEK, RenderQuality() < 64 ? 1 : 0);
        // Grow the stretcher's buffers now: run silence through it at both ends of the
        // rate range and both ends of the pitch range, with slices of the largest size.
        std::fill(inInterleaved_.begin(), inInterleaved_.end(), 0.0f);
        for (const float rate : {kMinRate, kMaxRate}) {
            for (const float cents : {-kMaxCents, kMaxCents}) {
                stretcher_->setTempo(rate);
                stretcher_->setPitchSemiTones(cents / 100.0);
                for (int i = 0; i < 16; ++i) {
                    stretcher_->putSamples(inInterleaved_.data(), chunk_);
                    while (stretcher_->receiveSamples(outInterleaved_.data(), MaxFrames()) > 0) {
                    }
                }
            }
        }
        stretcher_->clear();
        appliedRate_ = appliedCents_ = NAN;
        return kErrNone;
    }

    void UninitializeUnit() override { stretcher_.reset(); }

    void ResetUnit() override {
        stretcher_->clear();
        timeStarted_ = false;
    }

    VYStatus RenderUnit(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp& time, UInt32, UInt32 frames,
                        AudioBufferList& out) override {
        if (!timeStarted_) {
            inputTime_ = AudioTimeStamp{};
            inputTime_.mSampleTime = time.mSampleTime;
            inputTime_.mFlags = kSonorelTimeStampSampleTimeValid;
            timeStarted_ = true;
        }
        const float rate = rate_.load(std::memory_order_relaxed);
        const float cents = cents_.load(std::memory_order_relaxed);
        if (rate != appliedRate_ || cents != appliedCents_) {
            const StretcherMode mode;
            if (rate != appliedRate_) stretcher_->setTempo(appliedRate_ = rate);
            if (cents != appliedCents_) stretcher_->setPitchSemiTones((appliedCents_ = cents) / 100.0);
        }

        VYStatus status = kErrNone;
        // Each pull brings at least chunk_ / 4 output frames once the stretcher is primed;
        // the bound only stops a source that never delivers.
        const UInt32 maxPulls = 16 + 8 * (frames / chunk_ + 1) * static_cast<UInt32>(std::ceil(kMaxRate));
        for (UInt32 pulls = 0; stretcher_->numSamples() < frames && pulls < maxPulls; ++pulls) {
            auto* list = reinterpret_cast<AudioBufferList*>(inList_.data());
            list->mNumberBuffers = channels_;
            for (UInt32 c = 0; c < channels_; ++c)
                list->mBuffers[c] = {1, 0, inPlanar_.data() + static_cast<size_t>(c) * chunk_};
            const VYStatus err = PullInput(0, flags, inputTime_, chunk_, list);
            inputTime_.mSampleTime += chunk_;
            if (err != kErrNone) {
                status = err;
                break;
            }
            for (UInt32 c = 0; c < channels_; ++c) {
                const float* x = static_cast<const float*>(list->mBuffers[c].mData);
                for (UInt32 f = 0; f < chunk_; ++f)
                    inInterleaved_[static_cast<size_t>(f) * channels_ + c] = x[f];
            }
            const StretcherMode mode;
            stretcher_->putSamples(inInterleaved_.data(), chunk_);
        }
        UInt32 made = 0;
        {
            const StretcherMode mode;
            made = stretcher_->receiveSamples(outInterleaved_.data(), frames);
        }
        for (UInt32 c = 0; c < channels_; ++c) {
            auto* dst = static_cast<float*>(out.mBuffers[c].mData);
            for (UInt32 f = 0; f < made; ++f)
                dst[f] = outInterleaved_[static_cast<size_t>(f) * channels_ + c];
            std::fill(dst + made, dst + frames, 0.0f);
        }
        if (status != kErrNone) return status;
        return made == frames ? kErrNone : kErrParam;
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
    std::atomic<float> rate_{1.0f};
    std::atomic<float> cents_{0.0f};
    const GlobalParameter parameters_[2] = {
        {kTimePitchParamRate, &rate_, kMinRate, kMaxRate},
        {kTimePitchParamPitch, &cents_, -kMaxCents, kMaxCents},
    };
    // Set at initialization.
    UInt32 channels_ = 0;
    UInt32 chunk_ = kChunk;
    std::unique_ptr<soundtouch::SoundTouch> stretcher_;
    std::vector<float> inPlanar_, inInterleaved_, outInterleaved_;
    std::vector<unsigned char> inList_;
    // Render state.
    float appliedRate_ = NAN, appliedCents_ = NAN;
    bool timeStarted_ = false;
    AudioTimeStamp inputTime_{};
};

}  // namespace

VYStatus TimePitchUnitEntry(ComponentParameters* params, void* storage) {
    return SonorelUnitEntry<TimePitchUnit>(params, storage);
}
