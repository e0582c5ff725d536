// The processors that change a channel's playback rate.
//
// AudioContextProcessorVariSpeed ('accv' 'acvs', "Varispeed") wraps the host's
// variable-speed converter ('aufc' 'vari'): pitch follows rate. It also absorbs a
// difference between the sample rates of its input and output: the unit runs at the
// output rate on both sides and its rate parameter is the playback rate times
// formatRateRatio (input rate / output rate), while the processor's time line counts
// input frames (NumFramesToDeltaTime).
//
// AudioContextProcessorVariSpeedCP ('accv' 'acvc', "TimePitch") wraps the host's
// time-and-pitch unit ('aufc' 'tmpt'): rate and pitch are set apart; with 'ac3e' on the
// pitch stays 0.
//
// Both bypass their unit while it would not change the audio; only a parameter change
// turns the bypass off, and the next reset (or initialization) turns it on again when the
// values make the unit a no-op. The render quality is 64 (varispeed) or 32 (time and
// pitch) unless the debug key "AudioEngineVarispeedQuality" or
// "AudioEngineTimePitchQuality" names another ("Max", "High", "Medium", "Low", "Min" or a
// number), which is then written to standard output.
//
// Process-wide switches, decided atomically: the latency pre-roll of every processor
// (audio_context_processor.h) by the first rate processor made, on when its unit's
// version is at least 0x10500; and each class's time-stamp correction, the opposite of
// it, for units too old for the pre-roll.
//
// Threads. Rate and pitch messages arrive on client threads and go straight to the
// unit's parameters while the render thread runs it; the values they share are atomics.
// The correction fields are the render thread's (cleared by Reset).
#pragma once

#include <atomic>

#include "render/audio/audio_context_processor.h"

inline constexpr UInt32 kAudioContextVariSpeedFlags =
    kAudioContextProcessorCreated | kAudioContextProcessorPullsInput | kAudioContextProcessorWrapsUnit;
inline constexpr UInt32 kAudioContextVariSpeedQuality = 64;
inline constexpr UInt32 kAudioContextTimePitchQuality = 32;
inline constexpr UInt32 kAudioContextParameterTimePitchRate = FourCC("vrat");
inline constexpr UInt32 kAudioContextParameterTimePitchPitch = FourCC("vpit");
// The unit version from which the base's latency pre-roll is used.
inline constexpr long kAudioContextLatencyPullUnitVersion = 0x10500;

// What the two rate processors share: their unit (the variable-speed or the time-pitch unit) opened with
// the fast render dispatch and closed again, and the render quality a debug key may set over the default.
class AudioContextRateProcessor : public AudioContextProcessor {
  public:
    UInt32 QualityOverride() const { return m_qualityOverride; }

  protected:
    AudioContextRateProcessor(const char* name, UInt32 quality)
        : AudioContextProcessor(name), m_qualityOverride(quality) {}
    // Opens the unit of `subType` (once) and decides the time-stamp correction into `correction`; the debug
    // key `qualityKey`, when set, overrides the render quality (`label` names it in the log).
    VYStatus CreateRateUnit(OSType subType, const char* qualityKey, const char* label,
                            std::atomic<UInt8>* correction);
    VYStatus DisposeRateUnit();

    UInt32 m_qualityOverride;
};

class AudioContextProcessorVariSpeed final : public AudioContextRateProcessor {
  public:
    AudioContextProcessorVariSpeed(AudioContextChannel* channel, UInt32 position);
    ~AudioContextProcessorVariSpeed() override;

    Float64 NumFramesToDeltaTime(SInt64 frames) override;
    SInt64 DeltaTimeToNumFrames(Float64 delta) override;
    VYStatus UpdatePullTimeStamp(const AudioTimeStamp* timeStamp, UInt32 frames) override;
    VYStatus CreateProcessor() override;
    VYStatus DisposeProcessor() override;
    VYStatus InitializeProcessor() override;
    VYStatus UninitializeProcessor() override;
    VYStatus SetMaxRenderFrames(UInt32 frames) override;
    VYStatus GetFormat(UInt32 scope, UInt32 bus, AudioStreamBasicDescription* format) override;
    VYStatus SetFormat(UInt32 scope, UInt32 bus, const AudioStreamBasicDescription* format) override;
    VYStatus Reset(AudioContextCalibrationTimes* calibration) override;
    VYStatus ProcessorParameterMessage(UInt32 flags, UInt32 parameterID, SInt64* time,
                                       AudioContextElement* element, void* payload) override;
    VYStatus Render(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                    UInt32 frames, AudioBufferList* list) override;
    VYStatus RenderInputProc(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                             UInt32 frames, AudioBufferList* list) override;

    Float64 FormatRateRatio() const { return m_formatRateRatio.load(); }
    Float32 PlaybackRate() const { return m_playbackRate.load(); }
    UInt32 BypassWord() const { return m_bypass.load(); }
    static bool TimeStampCorrection() { return m_tempEnableTimeStampCorrection.load() != 0; }

  private:
    UInt32 ComputeBypass() const;
    VYStatus SetBypass(UInt32 bypass);

    std::atomic<Float64> m_formatRateRatio{1.0};
    Float64 m_pullTimeOffset = 0;
    std::atomic<Float32> m_playbackRate{1.0f};
    Float64 m_nextOutputTime = 0;
    Float64 m_nextInputTime = 0;
    Float64 m_outputTimeGap = 0;
    std::atomic<UInt32> m_bypass{0};

    static std::atomic<UInt8> m_tempEnableTimeStampCorrection;
};

class AudioContextProcessorVariSpeedCP final : public AudioContextRateProcessor {
  public:
    AudioContextProcessorVariSpeedCP(AudioContextChannel* channel, UInt32 position);
    ~AudioContextProcessorVariSpeedCP() override;

    VYStatus CreateProcessor() override;
    VYStatus DisposeProcessor() override;
    VYStatus InitializeProcessor() override;
    VYStatus UninitializeProcessor() override;
    VYStatus Reset(AudioContextCalibrationTimes* calibration) override;
    VYStatus ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element,
                                      void* data) override;
    VYStatus ProcessorParameterMessage(UInt32 flags, UInt32 parameterID, SInt64* time,
                                       AudioContextElement* element, void* payload) override;
    VYStatus Render(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                    UInt32 frames, AudioBufferList* list) override;
    VYStatus RenderInputProc(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                             UInt32 frames, AudioBufferList* list) override;

    Float32 PlaybackRate() const { return m_playbackRate.load(); }
    Float32 Pitch() const { return m_pitch.load(); }
    UInt32 BypassWord() const { return m_bypass.load(); }
    static bool TimeStampCorrection() { return m_tempEnableTimeStampCorrection.load() != 0; }

  private:
    UInt32 ComputeBypass() const;
    VYStatus SetBypass(UInt32 bypass);

    std::atomic<Float32> m_playbackRate{1.0f};
    std::atomic<Float32> m_pitch{0.0f};
    Float64 m_nextOutputTime = 0;
    Float64 m_nextInputTime = 0;
    Float64 m_outputTimeGap = 0;
    std::atomic<UInt8> m_ac3Enabled{0};
    std::atomic<UInt32> m_bypass{0};

    static std::atomic<UInt8> m_tempEnableTimeStampCorrection;
};
