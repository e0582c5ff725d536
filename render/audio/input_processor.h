// The input processor: the head of a channel whose audio comes from a client's render
// procedure (a supplier). It has no unit: the chain pulls it through the base input
// procedure, and it calls the supplier with the pull time. On the way it imposes
// scheduled volume ramps frame-accurately, and it can map the output time line onto the
// supplier's at a variable rate through the host's pull time-stamp generator.
//
// Ramps travel on their own queue: posted ('aepr') onto its posting list, due ones moved
// into the active ramp list, and each cycle's gains built in a coefficient array (one
// float per frame of the maximum render frames, made at Start or Reset) that multiplies every
// buffer. A ramp that goes on past the cycle stays in the active ramp list for the next
// one, where the marker of a flush posted meanwhile finds it (it is not posted again
// behind that marker). Runs of 8 or more frames go through the vector routines
// (host/dsp/vector_dsp.h).
//
// Threads. Ramps and rate changes come from client threads through the lock-free queues;
// the coefficients and the generator are used by the render thread only, and a client
// that replaces them (Reset, 'aets', DisposeProcessor) frees the old ones after the
// renders under way (see audio_context_processor.h). The supplier a render calls is an
// immutable copy, replaced whole.
#pragma once

#include <atomic>
#include <mutex>

#include "host/audio/pull_time_stamp.h"
#include "render/audio/audio_context_processor.h"

inline constexpr UInt32 kAudioContextMessageRateChange = FourCC("vsyn");

// A ramp's payload (32-bit words): 0 size, 1-3 not used here, 4 duration in frames,
// 5 start gain, 6 end gain (32-bit floats).
struct AudioContextRampPayload {
    UInt32 size;
    UInt32 unused[3];
    UInt32 duration;
    Float32 startGain;
    Float32 endGain;
};
// A rate change's payload: word 3 the message ID 'vsyn', words 4 and 5 the new rate. A flush
// ('aefl') whose payload has 'vsyn' at word 3 withdraws rate changes; any other, ramps.
struct AudioContextRateChangePayload {
    UInt32 size;
    UInt32 unused[2];
    UInt32 messageID;
    Float64 rate;
};
static_assert(sizeof(AudioContextRampPayload) == 28 && sizeof(AudioContextRateChangePayload) == 24);

inline constexpr UInt32 kAudioContextInputProcFlags = kAudioContextProcessorCreated |
                                                      kAudioContextProcessorIsSource |
                                                      kAudioContextProcessorNeverMeasureLatency;

class AudioContextProcessorInputProc final : public AudioContextProcessor {
  public:
    AudioContextProcessorInputProc(AudioContextChannel* channel, UInt32 position);
    ~AudioContextProcessorInputProc() override;

    Float64 NumFramesToDeltaTime(SInt64 frames) override;
    SInt64 DeltaTimeToNumFrames(Float64 delta) override;
    VYStatus UpdatePullTimeStamp(const AudioTimeStamp* timeStamp, UInt32 frames) override;
    VYStatus AdvanceTimeStamp(UInt32 frames) override;
    VYStatus CreateProcessor() override;
    VYStatus DisposeProcessor() override;
    VYStatus InitializeProcessor() override;
    VYStatus UninitializeProcessor() override;
    VYStatus GetFormat(UInt32 scope, UInt32 bus, AudioStreamBasicDescription* format) override;
    VYStatus SetFormat(UInt32 scope, UInt32 bus, const AudioStreamBasicDescription* format) override;
    VYStatus GetLayout(UInt32 scope, UInt32 bus, AudioChannelLayout** out) override;
    VYStatus SetLayout(UInt32 scope, UInt32 bus, const AudioChannelLayout* layout) override;
    VYStatus GetSupplier(UInt32 bus, AudioContextSupplier* out) override;
    VYStatus GetSupplierRef(UInt32 bus, const AudioContextSupplier** out) override;
    VYStatus SetSupplier(UInt32 bus, const AudioContextSupplier* supplier) override;
    VYStatus SetInputEnable(UInt32 bus, UInt8 enable) override;
    VYStatus GetInputEnable(UInt32 bus, UInt8* out) override;
    VYStatus Start(AudioContextCalibrationTimes* calibration, SInt64* time) override;
    VYStatus Stop(SInt64* time) override;
    VYStatus Reset(AudioContextCalibrationTimes* calibration) override;
    VYStatus UpdateMaxRenderFrames() override;
    VYStatus DispatchScheduledEvent(AudioContextScheduledTaskEvent* event, SInt64 offset) override;
    VYStatus ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element,
                                      void* data) override;
    VYStatus ProcessorParameterMessage(UInt32 flags, UInt32 parameterID, SInt64* time,
                                       AudioContextElement* element, void* payload) override;
    VYStatus RenderInputProcSupplier(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                                     UInt32 bus, UInt32 frames, AudioBufferList* list) override;

    // The cycle's gains (render thread). `frames` is checked against the array, whose
    // frame count is that of the maximum render frames at the last Reset (or the
    // first Start, when no Reset came before it).
    VYStatus ResetVolumeCoefficients(UInt32 frames);
    VYStatus AccumulateVolumeCoefficientsWithConstant(SInt64 start, UInt32 frames, SInt64 rampStart,
                                                      UInt32 duration, Float32 gain);
    // `scratch` holds `scratchFrames` floats the ramp may be generated into.
    VYStatus AccumulateVolumeCoefficientsWithRamp(SInt64 start, UInt32 frames, SInt64 rampStart,
                                                  UInt32 duration, Float32 startGain, Float32 endGain,
                                                  Float32* scratch, UInt32 scratchFrames);
    // The coefficients of the last cycle that had a ramp (null before the first Start or Reset).
    const Float32* VolumeCoefficients() const;
    UInt32 VolumeCoefficientFrames() const;

    Float64 VYTimeScale() const { return m_timeScale.load(); }
    Float64 SampleRate() const { return m_sampleRate.load(); }
    bool InputEnabled() const { return m_inputEnabled.load() != 0; }
    AudioPullTimeStampGenerator Generator() const { return m_generator.load(); }
    AudioContextScheduledTaskQueue* RampQueue() const { return SecondQueue(); }
    // The system version, read once per process ('sysv'; 1 when the query fails).
    static SInt32 SystemVersion();

  private:
    struct Coefficients;  // a frame count and that many floats, 16-byte aligned
    Coefficients* CurrentCoefficients() const { return m_volumeCoefficients.load(); }
    VYStatus FitCoefficients();
    // The gains of one cycle in the array the render took at its start.
    VYStatus ResetCoefficients(Coefficients* c, UInt32 frames);
    VYStatus AccumulateConstant(Coefficients* c, bool fresh, SInt64 start, UInt32 frames, SInt64 rampStart,
                                UInt32 duration, Float32 gain);
    VYStatus AccumulateRamp(Coefficients* c, bool fresh, SInt64 start, UInt32 frames, SInt64 rampStart,
                            UInt32 duration, Float32 startGain, Float32 endGain, Float32* scratch,
                            UInt32 scratchFrames);
    // The frames [first, last) of the cycle a ramp covers; false when none (or the array
    // is too small for the cycle).
    bool RampFrames(Coefficients* c, SInt64 start, UInt32 frames, SInt64 rampStart, UInt32 duration,
                    size_t* first, size_t* last);

    std::mutex m_layoutLock;  // client side: the stored layout
    StreamLayoutPtr m_inputLayout;
    std::atomic<Coefficients*> m_volumeCoefficients{nullptr};
    std::atomic<UInt8> m_inputEnabled{0};
    std::atomic<UInt8> m_timeStampGeneratorWanted{0};
    AudioContextSupplier m_emptySupplier{kAudioContextSupplierSize, 0, nullptr, nullptr};
    std::atomic<const AudioContextSupplier*> m_supplier{&m_emptySupplier};
    std::atomic<Float64> m_sampleRate{0.0};
    std::atomic<Float64> m_timeScale{1.0};
    std::atomic<AudioPullTimeStampGenerator> m_generator{nullptr};
};
