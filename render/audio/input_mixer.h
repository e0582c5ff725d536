// The input mixer ('acio' 'acmx', "Mixer"): the head processor of a channel that mixes
// several sources (child contexts) through the host's matrix mixer unit. It keeps per
// input bus the source (supplier), layout, target layout, volume, balance, fade, mute,
// enable and metering state, turns layouts and balance/fade into crosspoint gains, and
// answers the property and parameter messages the channel routes to it.
//
// Every change of a bus sets flags; UpdateMixer (input_mixer_update.cpp) turns them into
// a configured unit, its gains and enables, and the supplier table the render thread
// reads. While the chain renders, a reconfiguration builds a second unit on the client
// thread; it reaches the render thread, with a new supplier table, as an install event
// of installQueue that the render thread takes at the start of its next render; the
// replaced unit and table come back through disposeQueue and are closed and freed on a
// client thread.
//
// Threads. Client operations hold busLock (re-entrant: the update takes it again). The
// render thread takes no lock and allocates nothing: it reads the supplier table and the
// unit it renders, which change only by installs it carries out itself. It hands a
// replaced unit back in the same event that brought the new one.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "render/audio/audio_context_processor.h"

inline constexpr UInt32 kAudioContextInputMixerFlags =
    kAudioContextProcessorCreated | kAudioContextProcessorPullsInput | kAudioContextProcessorWrapsUnit |
    kAudioContextProcessorNeverMeasureLatency;

// Property and parameter IDs of the mixer.
inline constexpr UInt32 kAudioContextPropertyInitializeProcessor = FourCC("inip");
inline constexpr UInt32 kAudioContextPropertyUninitializeProcessor = FourCC("unip");
inline constexpr UInt32 kAudioContextPropertyBusConfiguration = FourCC("cnfg");

// The payload of an install or dispose event.
struct MixerHandOverPayload {
    UInt32 size;  // sizeof(MixerHandOverPayload)
    UInt32 reserved;
    UInt8 install;  // 1 install, 0 dispose
    SonorelUnit unit;
    void* unitStorage;
    SonorelUnitRenderProc render;
    AudioContextSupplier* suppliers;
    UInt32 supplierCount;
    std::atomic<SInt32>* done;
};

class AudioContextProcessorInputMixer final : public AudioContextProcessor {
  public:
    AudioContextProcessorInputMixer(AudioContextChannel* channel, UInt32 position);
    ~AudioContextProcessorInputMixer() override;

    VYStatus CreateProcessor() override;
    VYStatus DisposeProcessor() override;
    VYStatus InitializeProcessor() override;
    VYStatus UninitializeProcessor() override;
    VYStatus UpdateMaxRenderFrames() override;
    VYStatus GetFormat(UInt32 scope, UInt32 bus, AudioStreamBasicDescription* format) override;
    VYStatus SetFormat(UInt32 scope, UInt32 bus, const AudioStreamBasicDescription* format) override;
    VYStatus GetLayout(UInt32 scope, UInt32 bus, AudioChannelLayout** out) override;
    VYStatus SetLayout(UInt32 scope, UInt32 bus, const AudioChannelLayout* layout) override;
    VYStatus GetSupplier(UInt32 bus, AudioContextSupplier* out) override;
    VYStatus GetSupplierRef(UInt32 bus, const AudioContextSupplier** out) override;
    VYStatus SetSupplier(UInt32 bus, const AudioContextSupplier* supplier) override;
    VYStatus SetInputEnable(UInt32 bus, UInt8 enable) override;
    VYStatus GetInputEnable(UInt32 bus, UInt8* out) override;
    VYStatus AllocateInputBus(UInt32* out) override;
    VYStatus ReleaseInputBus(UInt32 bus) override;
    VYStatus Reset(AudioContextCalibrationTimes* calibration) override;
    VYStatus ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element,
                                      void* data) override;
    VYStatus ProcessorParameterMessage(UInt32 flags, UInt32 parameterID, SInt64* time,
                                       AudioContextElement* element, void* payload) override;
    VYStatus Render(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                    UInt32 frames, AudioBufferList* list) override;
    // The matrix mixer writes its sums interleaved when handed one buffer of its output channels.
    bool RendersInterleaved() const override;

    // The update: flags into a configured unit, gains, enables and supplier table.
    VYStatus UpdateMixer(bool force, bool wait);
    VYStatus ConfigureMixerAU(SonorelUnit unit);
    void ProcessMixerQueue(AudioContextScheduledTaskQueue* queue);

    // ---- For tests and the processors that forward to the mixer ----
    UInt32 InputBusCapacity() const;
    UInt32 InputBusesInUse() const;
    UInt32 InputBusChannels(UInt32 bus) const;  // 0 for an index past the capacity
    bool MixerInitialized() const { return m_mixerInitialized.load(); }
    SonorelUnit ConfiguredMixer() const;
    UInt64 InstallCounter() const { return m_installCounter.load(); }
    // The hand-overs this thread took with the output paused because the render thread did not come.
    UInt64 PausedHandOvers() const { return m_pausedHandOvers.load(); }
    UInt32 RenderSupplierCount() const { return m_renderSupplierCount.load(); }

  private:
    struct InputBus {
        UInt32 channels = 0;
        AudioContextSupplier supplier{};
        StreamLayoutPtr layout;
        StreamLayoutPtr targetLayout;
        std::unique_ptr<Float32[]> crosspoints;
        std::unique_ptr<Float32[]> balanceFadeGains;
        Float32 volume = 0, balance = 0, fade = 0;
        UInt8 muted = 0, enabled = 0, metering = 0, inUse = 0, useStereoPair = 0, coefficientsValid = 0,
              enableChanged = 0, formatChanged = 0;
    };
    struct OutputBus {
        AudioStreamBasicDescription format{};
        StreamLayoutPtr layout;
        std::unique_ptr<Float32[]> gains;
        Float32 volume = 1, balance = 0, fade = 0;
        UInt8 muted = 0, metering = 0, inUse = 0, coefficientsValid = 0;
    };

    InputBus* ValidInput(UInt32 bus);
    UInt32 OutputChannels() const { return m_output.format.mChannelsPerFrame; }
    void InvalidateInput(InputBus& b);
    void FreeInputCoefficients(InputBus& b);
    VYStatus ConfigureInputBus(UInt32 bus, const AudioStreamBasicDescription* format, StreamLayoutPtr layout,
                               bool* notify);
    VYStatus ConfigureOutputBus(UInt32 bus, const AudioStreamBasicDescription* format,
                                StreamLayoutPtr layout);
    VYStatus DefaultOutputFormat(AudioStreamBasicDescription* format, StreamLayoutPtr* layout);
    VYStatus ExpandedTargetLayout(const InputBus& b, StreamLayoutPtr* out) const;
    VYStatus BalanceFade(Float32 balance, Float32 fade, UInt32 type, const AudioChannelLayout* layout,
                         Float32* gains) const;
    VYStatus GenerateInputCoefficients(InputBus& b);
    VYStatus GenerateOutputCoefficients();
    VYStatus WriteOutputGains(SonorelUnit unit);
    VYStatus WriteInputGains(SonorelUnit unit, const InputBus& b, UInt32 firstChannel);
    VYStatus WriteInputEnable(SonorelUnit unit, UInt32 index, InputBus& b);
    VYStatus Meter(UInt32 parameterID, AudioContextElement* element, void* data);
    VYStatus SetMeteringMode(UInt32 scope, UInt32 on);
    void NotifyConfiguration();
    bool Live() const;
    // Hands the queue over to this thread while the output is paused (the wait for the
    // render thread ran out); false when the output could not be paused.
    bool ProcessInstallsPaused();
    void FreeTable(AudioContextSupplier* table);

    mutable std::recursive_mutex m_busLock;
    UInt32 m_inputBusCapacity = 0;
    UInt32 m_inputBusesInUse = 0;
    std::unique_ptr<InputBus[]> m_inputBuses;
    UInt32 m_inputBusGrowth = 1;
    UInt32 m_outputBusCapacity = 0;
    UInt32 m_outputBusesInUse = 0;
    OutputBus m_output;
    SonorelUnit m_configuredMixer = nullptr;  // under m_busLock
    AudioContextScheduledTaskQueue* m_installQueue = nullptr;
    AudioContextScheduledTaskQueue* m_disposeQueue = nullptr;
    std::atomic<UInt64> m_installCounter{0};
    std::atomic<UInt64> m_pausedHandOvers{0};
    std::atomic<AudioContextSupplier*> m_renderSuppliers{nullptr};
    std::atomic<UInt32> m_renderSupplierCount{0};
    std::atomic<bool> m_mixerInitialized{false};
    bool m_gainsChanged = false;
    bool m_outputFormatChanged = false;
    bool m_enablesChanged = false;
    bool m_inputFormatChanged = false;
    bool m_needsReconfigure = false;
    bool m_newBusesFollowOutput = true;
    bool m_muteDisablesInput = false;
    bool m_neutralGains = false;
    // Done counters a render thread may still reach (a wait that could not pause the
    // output); freed with the processor.
    std::vector<std::atomic<SInt32>*> m_orphanCounters;
};
