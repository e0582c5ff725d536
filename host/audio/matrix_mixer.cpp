// The matrix mixer 'aumx' 'mxmx': input buses, each of its own channel count, mixed
// into one output through a gain per input channel, output channel and crosspoint:
//   out[o] = master x outVolume[o] x sum over g of (inVolume[g] x crosspoint[g][o] x in[g])
// with g the input channels numbered across the buses in order. A bus is pulled only
// when it is enabled and has a render callback; one that fails is silent for that slice
// (the others still play). Meters, while metering is on for a scope: average power (an
// exponential average with a 100 ms time constant) and peak hold (the largest magnitude
// since metering was turned on or the unit reset), in dB with a floor of -120 dB; per
// crosspoint the same as linear amplitudes of the input channel's contribution.
// Besides buffers of its output format, a render takes one buffer of all the output channels
// interleaved (a device's own layout, as an output unit offers it): the same sums written
// straight into it, with no second pass to interleave them.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "host/audio/audio_kernels.h"
#include "host/audio/audio_unit_base.h"
#include "host/audio/audio_units.h"

namespace {

constexpr double kMeterTimeConstant = 0.1;  // seconds
constexpr float kMeterFloorDB = -120.0f;

using AtomicFloats = std::unique_ptr<std::atomic<float>[]>;

// Atomics can't be copied or moved, so these arrays are never resized: a new shape means new
// arrays, filled by the caller and then swapped in. The loop gives each element its value before
// another thread can see the array.
AtomicFloats MakeFloats(size_t n, float value) {
    AtomicFloats a(new std::atomic<float>[n ? n : 1]);
    for (size_t i = 0; i < n; ++i)
        a[i].store(value, std::memory_order_relaxed);
    return a;
}

float PowerDB(double power) {
    // 1e-12 is exactly where 10 x log10 reaches -120, so the curve meets the floor without a step,
    // and a power of zero never reaches log10. A power of 0.25 gives about -6 dB.
    return power > 1e-12 ? static_cast<float>(10.0 * std::log10(power)) : kMeterFloorDB;
}
float AmplitudeDB(double amplitude) {
    // The factor is 20 for an amplitude, so the matching limit is 1e-6. An amplitude of 0.5 gives
    // about -6 dB, the same as its power of 0.25.
    return amplitude > 1e-6 ? static_cast<float>(20.0 * std::log10(amplitude)) : kMeterFloorDB;
}

// Control calls and the render meet in the atomics: parameters go one way, meter readings the
// other. Relaxed order is enough for them because each value stands alone and publishes no other
// data. The plain vectors have no such protection and rely on renders being excluded while they
// are resized.
class MatrixMixerUnit : public SonorelUnitBase {
  public:
    // The base constructor can't reach this class's override, so it is called here; otherwise the
    // parameter arrays would still be null when the first parameter is set.
    explicit MatrixMixerUnit(ComponentInstance self) : SonorelUnitBase(self, 1, 1) { ConfigurationChanged(); }

  protected:
    // Clients may change the number of input buses but not of outputs, since the render mixes into
    // output 0 alone.
    bool ElementCountWritable(SonorelUnitScope scope) const override { return scope == kSonorelUnitScopeInput; }

    // Parameters keep their values by channel number across a change of shape.
    void ConfigurationChanged() override {
        const UInt32 n = InputCount();
        UInt32 g = 0;
        std::vector<UInt32> first(n), channels(n);
        for (UInt32 b = 0; b < n; ++b) {
            // Running sum of the channels before this bus: buses of 2, 1 and 2 channels start at
            // 0, 2 and 3, and g ends at 5.
            first[b] = g;
            channels[b] = InputFormat(b).mChannelsPerFrame;
            g += channels[b];
        }
        const UInt32 m = OutputFormat(0).mChannelsPerFrame;
        // With equal totals the arrays still fit, so parameters and meters stay as they are. Only
        // the split may have moved, as when buses of 1 and 2 channels become 2 and 1, and the bus
        // map is refreshed for that.
        if (g == inputChannels_ && m == outputChannels_ && n == buses_) {
            busFirst_ = first;
            busChannels_ = channels;
            return;
        }
        // Volumes start at 1 and crosspoints at 0, so a new mixer is silent until a crosspoint is
        // raised. Channels added later start the same way.
        AtomicFloats inVolume = MakeFloats(g, 1.0f), outVolume = MakeFloats(m, 1.0f);
        AtomicFloats cross = MakeFloats(static_cast<size_t>(g) * m, 0.0f), enable = MakeFloats(n, 1.0f);
        // The member counts still describe the old arrays here. They are 0 on the first call, so
        // the copy loops never touch the null arrays.
        for (UInt32 i = 0; i < std::min(g, inputChannels_); ++i) {
            inVolume[i].store(inVolume_[i].load());
            // Crosspoints lie in rows by input, as long as the output count, so old and new
            // strides differ: going from 2 to 4 outputs, input 1 to output 0 moves from index 2 to
            // index 4.
            for (UInt32 o = 0; o < std::min(m, outputChannels_); ++o)
                cross[i * m + o].store(cross_[i * outputChannels_ + o].load());
        }
        for (UInt32 o = 0; o < std::min(m, outputChannels_); ++o)
            outVolume[o].store(outVolume_[o].load());
        for (UInt32 b = 0; b < std::min(n, buses_); ++b)
            enable[b].store(enable_[b].load());
        inVolume_ = std::move(inVolume);
        outVolume_ = std::move(outVolume);
        cross_ = std::move(cross);
        enable_ = std::move(enable);
        // Meter readings are not carried over. Those in dB restart at the floor, the crosspoint
        // ones at 0 because they are linear.
        inAverage_ = MakeFloats(g, kMeterFloorDB);
        inPeak_ = MakeFloats(g, kMeterFloorDB);
        outAverage_ = MakeFloats(m, kMeterFloorDB);
        outPeak_ = MakeFloats(m, kMeterFloorDB);
        crossAverage_ = MakeFloats(static_cast<size_t>(g) * m, 0.0f);
        crossPeak_ = MakeFloats(static_cast<size_t>(g) * m, 0.0f);
        // The counts change only after the copies above, which need the old ones as limits and
        // stride.
        inputChannels_ = g;
        outputChannels_ = m;
        buses_ = n;
        busFirst_ = std::move(first);
        busChannels_ = std::move(channels);
    }

    // Samples are summed frame by frame with no rate conversion, so each bus must run at exactly
    // the output's rate: a 44100 Hz bus into a 48000 Hz output is refused.
    VYStatus CheckFormatsForInitialize() const override {
        const Float64 rate = OutputFormat(0).mSampleRate;
        for (UInt32 b = 0; b < InputCount(); ++b)
            if (InputFormat(b).mSampleRate != rate) return kErrAudioUnitFormatNotSupported;
        return kErrNone;
    }

    // Sizes every buffer the render needs for the current shape, so that RenderUnit itself
    // allocates nothing. A new member used per slice belongs here too.
    VYStatus InitializeUnit() override {
        const size_t frames = MaxFrames();
        // One block of MaxFrames() samples per input channel, back to back: 3 channels at 512
        // frames take 1536 floats, and channel 2 starts at 1024.
        inputScratch_.assign(frames * inputChannels_, 0.0f);
        gains_.assign(static_cast<size_t>(inputChannels_) * outputChannels_, 0.0f);
        busLists_.assign(buses_, {});
        for (UInt32 b = 0; b < buses_; ++b)
            busLists_[b].assign(SonorelBufferListSize(busChannels_[b]), 0);
        inPower_.assign(inputChannels_, 0.0);
        inHeld_.assign(inputChannels_, 0.0f);
        outPower_.assign(outputChannels_, 0.0);
        outHeld_.assign(outputChannels_, 0.0f);
        crossHeld_.assign(gains_.size(), 0.0f);
        blockPower_.assign(inputChannels_, 0.0);
        blockPeak_.assign(inputChannels_, 0.0f);
        channelData_.assign(inputChannels_, nullptr);
        activeInputs_.assign(inputChannels_, nullptr);
        activeGains_.assign(inputChannels_, 0.0f);
        pairInputs_.assign(inputChannels_, nullptr);
        pairGains_.assign(inputChannels_, 0.0f);
        return kErrNone;
    }

    // A list of the output format's shape (a buffer per channel), or one buffer of every
    // output channel interleaved.
    VYStatus PrepareOutput(UInt32 bus, UInt32 frames, AudioBufferList& list) override {
        const UInt32 m = outputChannels_;
        // A mono output in one buffer is already the ordinary shape, so it goes to the base class
        // with the others; only two or more channels can be interleaved.
        if (m < 2 || list.mNumberBuffers != 1 || list.mBuffers[0].mNumberChannels != m)
            return SonorelUnitBase::PrepareOutput(bus, frames, list);
        SonorelBuffer& b = list.mBuffers[0];
        // Widened to size_t before multiplying so that a large frame count can't wrap around in 32
        // bits. 512 stereo frames need 512 x 4 x 2 = 4096 bytes.
        const size_t bytes = size_t{frames} * 4 * m;
        // This layout is written straight into the caller's memory, so a missing or short buffer
        // is refused instead of replaced.
        if (!b.mData || b.mDataByteSize < bytes) return kErrParam;
        b.mDataByteSize = static_cast<UInt32>(bytes);
        return kErrNone;
    }

    void ResetUnit() override { ResetMeters(); }

    // The order matters: gains are fixed first, then the buses are pulled, then the outputs are
    // mixed, and meters come last because they read the gains, the block levels and the finished
    // output. A bus that fails to pull does not fail the render.
    VYStatus RenderUnit(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp& time, UInt32, UInt32 frames,
                        AudioBufferList& out) override {
        const UInt32 m = outputChannels_;
        const bool meterIn = meterInput_.load(std::memory_order_relaxed) != 0;
        const bool meterOut = meterOutput_.load(std::memory_order_relaxed) != 0;
        // Taking and clearing the request in one step means a request made meanwhile is not lost.
        // The reset runs here because the running sums are plain values that this thread updates.
        if (meterReset_.exchange(false, std::memory_order_relaxed)) ResetMeters();

        // The gains of this slice, read once.
        const float master = master_.load(std::memory_order_relaxed);
        // Folds the four factors into one gain per crosspoint: master 0.5, output 0.8, input 1 and
        // crosspoint 0.5 give 0.2. A parameter changed after this point is heard from the next
        // slice, and the crosspoint meters use the same gains as the mix.
        for (UInt32 g = 0; g < inputChannels_; ++g) {
            const float in = inVolume_[g].load(std::memory_order_relaxed);
            for (UInt32 o = 0; o < m; ++o)
                gains_[g * m + o] = master * outVolume_[o].load(std::memory_order_relaxed) * in *
                                    cross_[g * m + o].load(std::memory_order_relaxed);
        }
        // Every bus first, so each output is then written in one pass over its inputs.
        for (UInt32 b = 0; b < buses_; ++b) {
            // g0 turns a channel within the bus into its number across all buses, which indexes
            // the scratch, gains and meters.
            const UInt32 g0 = busFirst_[b], channels = busChannels_[b];
            bool pulled = false;
            auto* list = reinterpret_cast<AudioBufferList*>(busLists_[b].data());
            if (enable_[b].load(std::memory_order_relaxed) != 0.0f && HasInputCallback(b)) {
                list->mNumberBuffers = channels;
                // The list is rebuilt before each pull, because its pointers may have been changed
                // during the last one.
                for (UInt32 c = 0; c < channels; ++c)
                    list->mBuffers[c] = {1, 0,
                                         inputScratch_.data() + static_cast<size_t>(g0 + c) * MaxFrames()};
                SonorelUnitRenderActionFlags busFlags = 0;
                pulled = PullInput(b, &busFlags, time, frames, list) == kErrNone;
            }
            for (UInt32 c = 0; c < channels; ++c) {
                // Read back from the list and not from inputScratch_, so that data left at another
                // address by the pull is still found.
                const float* x = pulled ? static_cast<const float*>(list->mBuffers[c].mData) : nullptr;
                // Null marks a channel with nothing to play this slice, and ActiveTerms leaves it
                // out. Writing it every time also drops last slice's pointer.
                channelData_[g0 + c] = x;
                if (meterIn) {
                    // A silent channel is measured as zero instead of being skipped, so its
                    // average falls away rather than freezing at the last level.
                    const BlockLevel level = x ? MeasureLevel(x, frames) : BlockLevel{0, 0};
                    blockPower_[g0 + c] = frames ? level.sumSquares / frames : 0;
                    blockPeak_[g0 + c] = level.peak;
                }
            }
        }
        // One buffer for several outputs: they are interleaved in it.
        const bool interleaved = m > 1 && out.mNumberBuffers == 1;
        bool sounded = false;
        // Both channels are mixed in one call, so both term lists must exist at once. The right
        // one has its own arrays; sharing them would overwrite the left list before it is used.
        if (interleaved && m == 2) {
            const MixTerms left = ActiveTerms(0, activeInputs_.data(), activeGains_.data());
            const MixTerms right = ActiveTerms(1, pairInputs_.data(), pairGains_.data());
            mixSumPair_(static_cast<float*>(out.mBuffers[0].mData), left, right, frames);
            sounded = left.count + right.count > 0;
        } else {
            for (UInt32 o = 0; o < m; ++o) {
                const MixTerms terms = ActiveTerms(o, activeInputs_.data(), activeGains_.data());
                // Each output is mixed before the next one reuses the arrays of active terms. When
                // interleaved, output o starts at sample o and steps by m: output 2 of 6 fills
                // samples 2, 8, 14 and so on.
                if (interleaved)
                    MixSumStrided(static_cast<float*>(out.mBuffers[0].mData) + o, m, terms, frames);
                else
                    mixSum_(static_cast<float*>(out.mBuffers[o].mData), terms.ins, terms.gains, terms.count,
                            frames);
                sounded = sounded || terms.count > 0;
            }
        }
        // This goes by the terms and not by the samples: an input that was pulled and has a
        // nonzero gain counts as sounding even if its samples are all zero.
        if (!sounded) *flags |= kSonorelUnitRenderActionOutputIsSilence;

        if (meterIn || meterOut) {
            // Fits the smoothing to the slice length, so meters fall at the same speed whatever
            // the buffer size. 512 frames at 48000 Hz give 1 - exp(-512 / 4800), about 0.10.
            const double alpha = 1.0 - std::exp(-static_cast<double>(frames) /
                                                (kMeterTimeConstant * OutputFormat(0).mSampleRate));
            if (meterIn) UpdateInputMeters(alpha);
            if (meterOut) {
                for (UInt32 o = 0; o < m; ++o) {
                    const BlockLevel level =
                        interleaved
                            ? MeasureLevelStrided(static_cast<const float*>(out.mBuffers[0].mData) + o, m, frames)
                            : MeasureLevel(static_cast<const float*>(out.mBuffers[o].mData), frames);
                    // Moves the running power a fraction alpha towards this slice's mean square:
                    // from 0, a steady 0.25 with alpha 0.10 gives 0.025 after one slice. The sum
                    // stays linear, and only the published copy is in dB.
                    outPower_[o] += alpha * ((frames ? level.sumSquares / frames : 0) - outPower_[o]);
                    outHeld_[o] = std::max(outHeld_[o], level.peak);
                    outAverage_[o].store(PowerDB(outPower_[o]), std::memory_order_relaxed);
                    outPeak_[o].store(AmplitudeDB(outHeld_[o]), std::memory_order_relaxed);
                }
            }
        }
        return kErrNone;
    }

    VYStatus GetUnitPropertyInfo(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement,
                                 UInt32* outSize, Boolean* outWritable) override {
        // Metering mode is the one property handled at this level, and its element is ignored: a
        // single switch covers all the elements of a scope.
        if (id != kSonorelUnitPropertyMeteringMode) return kErrPropertyNotSupported;
        if (scope == kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
        if (outSize) *outSize = sizeof(UInt32);
        if (outWritable) *outWritable = 1;
        return kErrNone;
    }

    VYStatus GetUnitProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement, void* data,
                             UInt32* ioSize) override {
        if (id != kSonorelUnitPropertyMeteringMode) return kErrPropertyNotSupported;
        if (scope == kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
        if (*ioSize < sizeof(UInt32)) return kErrPropertySizeMismatch;
        const UInt32 on = (scope == kSonorelUnitScopeInput ? meterInput_ : meterOutput_).load();
        // Copied as bytes because the caller's pointer is untyped and need not be aligned for a
        // UInt32.
        std::memcpy(data, &on, sizeof on);
        *ioSize = sizeof on;
        return kErrNone;
    }

    VYStatus SetUnitProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement, const void* data,
                             UInt32 size) override {
        if (id != kSonorelUnitPropertyMeteringMode) return kErrPropertyNotSupported;
        if (scope == kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
        if (!data) return kErrParam;
        // Writing needs the exact size, whereas reading accepts a larger buffer and reports the
        // size used.
        if (size != sizeof(UInt32)) return kErrPropertySizeMismatch;
        UInt32 on;
        std::memcpy(&on, data, sizeof on);
        const UInt32 was = (scope == kSonorelUnitScopeInput ? meterInput_ : meterOutput_).exchange(on ? 1 : 0);
        // Only a change from off to on asks for a reset, so setting it again while on keeps the
        // held peaks. The reset clears the meters of both scopes. It is left to the render, which
        // owns the running sums.
        if (on && !was) meterReset_ = true;
        return kErrNone;
    }

    VYStatus GetUnitParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                              SonorelUnitParameterValue* value) override {
        std::atomic<float>* p = nullptr;
        // Parameters and meters are found the same way, so a meter read returns what the render
        // last published, even with metering off.
        if (VYStatus err = Locate(id, scope, element, &p)) return err;
        *value = p->load(std::memory_order_relaxed);
        return kErrNone;
    }

    VYStatus SetUnitParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                              SonorelUnitParameterValue value) override {
        if (id != kMatrixMixerParamVolume && id != kMatrixMixerParamEnable) {
            std::atomic<float>* p = nullptr;
            // Locate runs first so that an unknown id or a bad element gets its own error, and
            // only an existing meter is reported as read only.
            const VYStatus err = Locate(id, scope, element, &p);
            return err != kErrNone ? err : kErrPropertyReadOnly;  // meters are read only
        }
        // A NaN gain would spoil the samples and also stay in the running meter powers, which
        // build on their previous value. Finite values are not limited: a negative gain inverts
        // the signal and one above 1 amplifies it.
        if (!std::isfinite(value)) return kErrParam;
        std::atomic<float>* p = nullptr;
        if (VYStatus err = Locate(id, scope, element, &p)) return err;
        if (id == kMatrixMixerParamEnable) value = value != 0.0f ? 1.0f : 0.0f;
        p->store(value, std::memory_order_relaxed);
        return kErrNone;
    }

  private:
    // Render thread: the pulled inputs that sound on output `o` and their gains, gathered in
    // input order into `ins` and `gains` (room for every input channel).
    MixTerms ActiveTerms(UInt32 o, const float** ins, float* gains) const {
        const UInt32 m = outputChannels_;
        size_t n = 0;
        for (UInt32 g = 0; g < inputChannels_; ++g) {
            const float gain = gains_[static_cast<size_t>(g) * m + o];
            // Leaving these out makes the mixing cost follow the routes in use, not the size of
            // the matrix. With gains 0.5, 0 and 0.8 on three pulled inputs, the result is two
            // terms, inputs 0 and 2.
            if (gain == 0.0f || !channelData_[g]) continue;
            ins[n] = channelData_[g];
            gains[n] = gain;
            ++n;
        }
        // The result points into the caller's arrays, so it holds only until they are filled
        // again.
        return {ins, gains, n};
    }

    // The atomic that holds a parameter, by its id, scope and element.
    VYStatus Locate(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                    std::atomic<float>** out) {
        // Crosspoint elements pack the input channel in the high 16 bits and the output channel in
        // the low 16: 0x00020001 is input 2 to output 1.
        const UInt32 in = element >> 16, o = element & 0xFFFF;
        switch (id) {
            case kMatrixMixerParamVolume:
                if (scope != kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
                // For volumes, 0xFFFF in one half means that side has no channel: 0xFFFF0001 is
                // the volume of output 1 and 0x0003FFFF that of input 3. Each real channel is
                // checked against the current shape before it is used as an index.
                if (element == kMatrixMixerMasterElement) {
                    *out = &master_;
                } else if (in == 0xFFFF && o < outputChannels_) {
                    *out = &outVolume_[o];
                } else if (o == 0xFFFF && in < inputChannels_) {
                    *out = &inVolume_[in];
                } else if (in < inputChannels_ && o < outputChannels_) {
                    *out = &cross_[in * outputChannels_ + o];
                } else {
                    return kErrAudioUnitInvalidElement;
                }
                return kErrNone;
            case kMatrixMixerParamEnable:
                if (scope != kSonorelUnitScopeInput) return kErrAudioUnitInvalidScope;
                // Here the element is a plain bus number, while the input meters below take a
                // channel number counted across the buses.
                if (element >= buses_) return kErrAudioUnitInvalidElement;
                *out = &enable_[element];
                return kErrNone;
            case kMatrixMixerParamPreAveragePower:
            case kMatrixMixerParamPrePeakHoldLevel:
                if (scope != kSonorelUnitScopeInput) return kErrAudioUnitInvalidScope;
                if (element >= inputChannels_) return kErrAudioUnitInvalidElement;
                *out = id == kMatrixMixerParamPreAveragePower ? &inAverage_[element] : &inPeak_[element];
                return kErrNone;
            case kMatrixMixerParamPostAveragePower:
            case kMatrixMixerParamPostPeakHoldLevel:
                if (scope != kSonorelUnitScopeOutput) return kErrAudioUnitInvalidScope;
                if (element >= outputChannels_) return kErrAudioUnitInvalidElement;
                *out = id == kMatrixMixerParamPostAveragePower ? &outAverage_[element] : &outPeak_[element];
                return kErrNone;
            case kMatrixMixerParamCrosspointAverageAmplitude:
            case kMatrixMixerParamCrosspointPeakAmplitude:
                if (scope != kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
                // Both halves must be real channels here; 0xFFFF has no special meaning for
                // crosspoint meters.
                if (in >= inputChannels_ || o >= outputChannels_) return kErrAudioUnitInvalidElement;
                *out = id == kMatrixMixerParamCrosspointAverageAmplitude
                           ? &crossAverage_[in * outputChannels_ + o]
                           : &crossPeak_[in * outputChannels_ + o];
                return kErrNone;
            default:
                return kErrAudioUnitInvalidParameter;
        }
    }

    // Render thread.
    void UpdateInputMeters(double alpha) {
        const UInt32 m = outputChannels_;
        for (UInt32 g = 0; g < inputChannels_; ++g) {
            // Input levels were measured before any gain, so volume changes do not move these two
            // meters, only the crosspoint ones below.
            inPower_[g] += alpha * (blockPower_[g] - inPower_[g]);
            inHeld_[g] = std::max(inHeld_[g], blockPeak_[g]);
            inAverage_[g].store(PowerDB(inPower_[g]), std::memory_order_relaxed);
            inPeak_[g].store(AmplitudeDB(inHeld_[g]), std::memory_order_relaxed);
            // Crosspoint levels are derived from the input's instead of being measured: a power of
            // 0.04 gives an rms of 0.2, and a gain of 0.5 makes that 0.1.
            const double rms = std::sqrt(inPower_[g]);
            for (UInt32 o = 0; o < m; ++o) {
                // The magnitude is used because an inverting gain of -0.5 is as loud as 0.5, and a
                // negative level would never pass the held peak.
                const float gain = std::fabs(gains_[g * m + o]);
                float& held = crossHeld_[g * m + o];
                // Held per crosspoint, since the gain can change: a block peak of 0.8 at gain 0.5
                // holds 0.4, even after the gain drops to 0.1.
                held = std::max(held, gain * blockPeak_[g]);
                crossAverage_[g * m + o].store(static_cast<float>(gain * rms), std::memory_order_relaxed);
                crossPeak_[g * m + o].store(held, std::memory_order_relaxed);
            }
        }
    }

    // Filling does not resize, so before initialization, when the vectors are empty, this does
    // nothing. The published readings change with the next metered slice.
    void ResetMeters() {
        std::fill(inPower_.begin(), inPower_.end(), 0.0);
        std::fill(inHeld_.begin(), inHeld_.end(), 0.0f);
        std::fill(outPower_.begin(), outPower_.end(), 0.0);
        std::fill(outHeld_.begin(), outHeld_.end(), 0.0f);
        std::fill(crossHeld_.begin(), crossHeld_.end(), 0.0f);
    }

    // The shape, set with renders excluded.
    UInt32 inputChannels_ = 0, outputChannels_ = 0, buses_ = 0;
    std::vector<UInt32> busFirst_, busChannels_;
    // Parameters.
    std::atomic<float> master_{1.0f};
    AtomicFloats inVolume_, outVolume_, cross_, enable_;
    std::atomic<UInt32> meterInput_{0}, meterOutput_{0};
    std::atomic<bool> meterReset_{false};
    // Meter values, written by the render.
    AtomicFloats inAverage_, inPeak_, outAverage_, outPeak_, crossAverage_, crossPeak_;
    // Render state, allocated at initialization.
    std::vector<float> inputScratch_, gains_;
    std::vector<const float*> channelData_;   // this slice's input channels (null: not pulled)
    std::vector<const float*> activeInputs_;  // the inputs of one output, and their gains
    std::vector<float> activeGains_;
    std::vector<const float*> pairInputs_;  // the second output's, when two are mixed at once
    std::vector<float> pairGains_;
    // The mixing routines are picked once, when the unit is made, so the render calls them without
    // choosing again.
    const MixSumProc mixSum_ = MixSum();
    const MixSumPairProc mixSumPair_ = MixSumPair();
    std::vector<std::vector<unsigned char>> busLists_;
    // The block values belong to the current slice, while the other powers and the held peaks run
    // on from slice to slice until a reset.
    std::vector<double> inPower_, outPower_, blockPower_;
    std::vector<float> inHeld_, outHeld_, crossHeld_, blockPeak_;
};

}  // namespace

VYStatus MatrixMixerUnitEntry(ComponentParameters* params, void* storage) {
    return SonorelUnitEntry<MatrixMixerUnit>(params, storage);
}
