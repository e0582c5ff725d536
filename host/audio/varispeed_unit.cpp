// The variable-speed converter 'aufc' 'vari' over libsamplerate: parameter 0 is the
// playback rate, and pitch follows it. Any rate is taken whose output frames per input
// frame stay within the converter's range (1/256 to 256): an audio context whose
// channel runs at its mix rate on both sides folds the conversion from the track's rate
// into this parameter, so 8 kHz played at 44.1 kHz is a rate of 0.18. Each output frame consumes
// rate x (input rate / output rate) input frames, so the unit also converts between
// different input and output sample rates. The input is pulled on demand through the
// converter's callback, in chunks of about the input one slice needs; its time stamps
// start at the sample time of the first slice after Initialize or Reset and advance by
// the frames pulled. A rate set between renders takes effect at the next render's first
// frame. The render quality (property 26) chooses the converter when the
// unit initializes: 96 and above the best sinc, 64 the medium one, 32 the fastest, below
// 32 linear interpolation. The sinc converters put each output frame at its input time,
// so the unit reports no latency; linear interpolation lags one input frame.
#include <samplerate.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/audio/audio_unit_base.h"
#include "host/audio/audio_units.h"
#include "host/core/system_library.h"

namespace {

// libsamplerate, loaded when the first varispeed unit is set up.
#define SAMPLERATE_FUNCTIONS(X) \
    X(src_callback_new) X(src_callback_read) X(src_delete) X(src_is_valid_ratio) X(src_reset) X(src_set_ratio)
struct SamplerateTable {
    SAMPLERATE_FUNCTIONS(VY_LIBRARY_MEMBER)
};

const SamplerateTable& Samplerate() {
    return VYRequiredLibrary<SamplerateTable>("libsamplerate.so.0", [](SamplerateTable& t) {
        return std::vector<VYLibraryFunction>{SAMPLERATE_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

constexpr float kMinRate = 0.25f;
constexpr float kMaxRate = 4.0f;
constexpr UInt32 kMinChunk = 16;

int ConverterForQuality(UInt32 quality) {
    if (quality >= 96) return SRC_SINC_BEST_QUALITY;
    if (quality >= 64) return SRC_SINC_MEDIUM_QUALITY;
    if (quality >= 32) return SRC_SINC_FASTEST;
    return SRC_LINEAR;
}

class VarispeedUnit : public SonorelUnitBase {
  public:
    explicit VarispeedUnit(ComponentInstance self) : SonorelUnitBase(self, 1, 1) {}
    ~VarispeedUnit() override { DeleteConverter(); }

  protected:
    bool SupportsBypass() const override { return true; }

    Float64 LatencySeconds() const override {
        return converter_ == SRC_LINEAR ? 1.0 / InputFormat(0).mSampleRate : 0.0;
    }

    VYStatus CheckFormatsForInitialize() const override {
        const AudioStreamBasicDescription &in = InputFormat(0), &out = OutputFormat(0);
        if (in.mChannelsPerFrame != out.mChannelsPerFrame) return kErrAudioUnitFormatNotSupported;
        // The usual playback rates (0.25 to 4) must stay within what the converter takes.
        const double ratio = out.mSampleRate / in.mSampleRate;
        if (!Samplerate().src_is_valid_ratio(ratio / kMaxRate) ||
            !Samplerate().src_is_valid_ratio(ratio / kMinRate))
            return kErrAudioUnitFormatNotSupported;
        return kErrNone;
    }

    VYStatus InitializeUnit() override {
        const AudioStreamBasicDescription &in = InputFormat(0), &out = OutputFormat(0);
        channels_ = out.mChannelsPerFrame;
        rateRatio_ = out.mSampleRate / in.mSampleRate;
        // The most input one slice can ask: the frames at the fastest rate, and some
        // the converter keeps ahead.
        maxChunk_ =
            static_cast<UInt32>(std::ceil(MaxFrames() * kMaxRate / std::min(1.0, rateRatio_))) + kMinChunk;
        // Scratch only: every frame of it is written before it is read.
        inPlanar_.resize(static_cast<size_t>(maxChunk_) * channels_);
        inInterleaved_.resize(inPlanar_.size());
        outInterleaved_.resize(static_cast<size_t>(MaxFrames()) * channels_);
        inList_.resize(SonorelBufferListSize(channels_));
        const int converter = ConverterForQuality(RenderQuality());
        // A chain re-initialises its units at every change of slice size or format: a converter
        // of the same kind and channel count is kept, reset to the state of a new one.
        lastRatio_ = 0;
        if (src_ && converter == converter_ && channels_ == srcChannels_ && Samplerate().src_reset(src_) == 0)
            return kErrNone;
        DeleteConverter();
        converter_ = converter;
        srcChannels_ = channels_;
        int error = 0;
        src_ = Samplerate().src_callback_new(&VarispeedUnit::Supply, converter_, static_cast<int>(channels_),
                                             &error, this);
        return src_ ? kErrNone : kErrMemFull;
    }

    // The converter stays for the next initialisation (see InitializeUnit).
    void UninitializeUnit() override {}

    void ResetUnit() override {
        Samplerate().src_reset(src_);
        timeStarted_ = false;
        lastRatio_ = 0;
    }

    VYStatus RenderUnit(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp& time, UInt32, UInt32 frames,
                        AudioBufferList& out) override {
        if (!timeStarted_) {
            inputTime_ = AudioTimeStamp{};
            inputTime_.mSampleTime = time.mSampleTime;
            inputTime_.mFlags = kSonorelTimeStampSampleTimeValid;
            timeStarted_ = true;
        }
        const double rate = rate_.load(std::memory_order_relaxed);
        const double ratio = rateRatio_ / rate;  // output frames per input frame
        // A new rate holds from this render's first frame: left to itself the converter glides
        // from the last ratio to this one across the render, consuming input at rates between.
        if (ratio != lastRatio_) {
            if (lastRatio_ != 0) Samplerate().src_set_ratio(src_, ratio);
            lastRatio_ = ratio;
        }
        chunk_ = std::clamp<UInt32>(static_cast<UInt32>(std::ceil(frames / ratio)), kMinChunk, maxChunk_);
        renderFlags_ = flags;
        pullStatus_ = kErrNone;
        long made = 0;
        while (made < static_cast<long>(frames)) {
            const long n = Samplerate().src_callback_read(src_, ratio, frames - made,
                                                          outInterleaved_.data() + made * channels_);
            if (n <= 0) break;
            made += n;
        }
        for (UInt32 c = 0; c < channels_; ++c) {
            auto* dst = static_cast<float*>(out.mBuffers[c].mData);
            for (long f = 0; f < made; ++f)
                dst[f] = outInterleaved_[static_cast<size_t>(f) * channels_ + c];
            std::fill(dst + made, dst + frames, 0.0f);
        }
        if (pullStatus_ != kErrNone) return pullStatus_;
        return made == static_cast<long>(frames) ? kErrNone : kErrParam;
    }

    VYStatus GetUnitParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                              SonorelUnitParameterValue* value) override {
        if (id != kVarispeedParamPlaybackRate) return kErrAudioUnitInvalidParameter;
        if (scope != kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
        if (element != 0) return kErrAudioUnitInvalidElement;
        *value = rate_.load(std::memory_order_relaxed);
        return kErrNone;
    }

    VYStatus SetUnitParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                              SonorelUnitParameterValue value) override {
        if (id != kVarispeedParamPlaybackRate) return kErrAudioUnitInvalidParameter;
        if (scope != kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
        if (element != 0) return kErrAudioUnitInvalidElement;
        if (!(value > 0 && std::isfinite(value)) || !Samplerate().src_is_valid_ratio(FormatRatio() / value))
            return kErrParam;
        rate_.store(value, std::memory_order_relaxed);
        return kErrNone;
    }

  private:
    // Output rate / input rate of the formats as they stand (1 before both are set).
    double FormatRatio() const {
        const Float64 in = InputFormat(0).mSampleRate, out = OutputFormat(0).mSampleRate;
        return in > 0 && out > 0 ? out / in : 1.0;
    }

    void DeleteConverter() {
        if (src_) Samplerate().src_delete(src_);
        src_ = nullptr;
    }

    // The converter asks for input: one chunk pulled from the unit's input, interleaved.
    // A failed pull gives silence (the converter goes on) and the render reports it.
    static long Supply(void* refCon, float** data) {
        auto* unit = static_cast<VarispeedUnit*>(refCon);
        return unit->PullChunk(data);
    }
    long PullChunk(float** data) {
        const UInt32 n = chunk_;
        auto* list = reinterpret_cast<AudioBufferList*>(inList_.data());
        list->mNumberBuffers = channels_;
        for (UInt32 c = 0; c < channels_; ++c)
            list->mBuffers[c] = {1, 0, inPlanar_.data() + static_cast<size_t>(c) * maxChunk_};
        const VYStatus err = PullInput(0, renderFlags_, inputTime_, n, list);
        if (err != kErrNone) {
            if (pullStatus_ == kErrNone) pullStatus_ = err;
            std::fill_n(inInterleaved_.data(), static_cast<size_t>(n) * channels_, 0.0f);
        } else {
            for (UInt32 c = 0; c < channels_; ++c) {
                const float* x = static_cast<const float*>(list->mBuffers[c].mData);
                for (UInt32 f = 0; f < n; ++f)
                    inInterleaved_[static_cast<size_t>(f) * channels_ + c] = x[f];
            }
        }
        inputTime_.mSampleTime += n;
        *data = inInterleaved_.data();
        return n;
    }

    std::atomic<float> rate_{1.0f};
    // Set at initialization.
    UInt32 channels_ = 0;
    double rateRatio_ = 1.0;  // output rate / input rate
    UInt32 maxChunk_ = 0;
    int converter_ = SRC_SINC_MEDIUM_QUALITY;
    SRC_STATE* src_ = nullptr;
    UInt32 srcChannels_ = 0;  // the channels src_ was made for
    std::vector<float> inPlanar_, inInterleaved_, outInterleaved_;
    std::vector<unsigned char> inList_;
    // Render state.
    bool timeStarted_ = false;
    AudioTimeStamp inputTime_{};
    UInt32 chunk_ = kMinChunk;
    double lastRatio_ = 0;  // of the last render (0: none since Initialize or Reset)
    SonorelUnitRenderActionFlags* renderFlags_ = nullptr;
    VYStatus pullStatus_ = kErrNone;
};

}  // namespace

VYStatus VarispeedUnitEntry(ComponentParameters* params, void* storage) {
    return SonorelUnitEntry<VarispeedUnit>(params, storage);
}
