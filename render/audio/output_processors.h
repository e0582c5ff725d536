// The processors that end a channel that drives no device itself.
//
// AudioContextProcessorOutputProc ('acio' 'acpr', "OutProc") ends a channel whose client
// pulls the rendered audio: it owns no unit and exposes a supplier (procedure and
// reference value) through which the client renders the chain on its own thread.
//
// AudioContextProcessorOutputContext ('acio' 'acxt', "OutContext") ends a child
// context: it occupies one input bus of the parent channel's input mixer, installs itself
// as that bus's source, forwards its format and layout to that bus, and can align the
// first sample it delivers with a requested host time on the parent's device (start-up
// sync, 'aets' on, with the device's 'ssdp' answers).
//
// Threads. The output context's pause count and render lock are atomics: a client that
// changes the run state pauses first and waits, in 25-microsecond sleeps within half a
// second, for a render holding the lock to let go; a pause that cannot get the render
// out within that time fails with kErrStateForbids and the change is not made. The
// render thread never waits: it renders silence while paused, and goes on without the
// lock when a client holds it.
#pragma once

#include <atomic>
#include <mutex>

#include "render/audio/audio_context_processor.h"

// The data of the device's 'ssdp' answer.
struct AudioContextStartupSyncRecord {
    UInt32 deviceLatency;
    UInt32 safetyOffset;
    UInt32 bufferFrameSize;
    SInt64 totalFrames;  // the three together (0 when the rate is not known)
    SInt32 sampleRate;
    UInt32 reserved;
    UInt32 deviceID;
    ComponentInstance clock;
};

inline constexpr UInt32 kAudioContextOutputProcFlags =
    kAudioContextProcessorCreated | kAudioContextProcessorPullsInput | kAudioContextProcessorIsSource |
    kAudioContextProcessorInputSide;
inline constexpr UInt32 kAudioContextOutputContextFlags =
    kAudioContextProcessorCreated | kAudioContextProcessorPullsInput | kAudioContextProcessorInputSide;

class AudioContextProcessorOutputProc final : public AudioContextProcessor {
  public:
    AudioContextProcessorOutputProc(AudioContextChannel* channel, UInt32 position);
    ~AudioContextProcessorOutputProc() override;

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
    VYStatus SetOutputEnable(UInt32 bus, UInt8 enable) override;
    VYStatus GetOutputEnable(UInt32 bus, UInt8* out) override;
    VYStatus Start(AudioContextCalibrationTimes* calibration, SInt64* time) override;
    VYStatus Stop(SInt64* time) override;
    VYStatus ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element,
                                      void* data) override;

  private:
    std::atomic<UInt8> m_outputEnabled{0};
    AudioContextSupplier m_outputSupplier{kAudioContextSupplierSize, 0, nullptr, nullptr};
    std::mutex m_formatLock;  // the format and layout (client side)
    AudioStreamBasicDescription m_outputFormat{};
    StreamLayoutPtr m_outputLayout;
};

class AudioContextProcessorOutputContext final : public AudioContextProcessor {
  public:
    AudioContextProcessorOutputContext(AudioContextChannel* channel, UInt32 position);
    ~AudioContextProcessorOutputContext() override;

    VYStatus UpdatePullTimeStamp(const AudioTimeStamp* timeStamp, UInt32 frames) override;
    VYStatus AdvanceTimeStamp(UInt32 frames) override;
    VYStatus CreateProcessor() override;
    VYStatus DisposeProcessor() override;
    VYStatus InitializeProcessor() override;
    VYStatus UninitializeProcessor() override;
    VYStatus GetMaxRenderFrames(UInt32* out) override;
    VYStatus GetFormat(UInt32 scope, UInt32 bus, AudioStreamBasicDescription* format) override;
    VYStatus SetFormat(UInt32 scope, UInt32 bus, const AudioStreamBasicDescription* format) override;
    VYStatus GetLayout(UInt32 scope, UInt32 bus, AudioChannelLayout** out) override;
    VYStatus SetLayout(UInt32 scope, UInt32 bus, const AudioChannelLayout* layout) override;
    VYStatus Start(AudioContextCalibrationTimes* calibration, SInt64* time) override;
    VYStatus Stop(SInt64* time) override;
    VYStatus FinishStopping() override;
    VYStatus Reset(AudioContextCalibrationTimes* calibration) override;
    VYStatus Pause() override;
    VYStatus Unpause() override;
    VYStatus ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element,
                                      void* data) override;
    VYStatus RenderInputProc(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                             UInt32 frames, AudioBufferList* list) override;

    // The parent device's start-up sync answers ('ssdp'), all zero when it gives none.
    AudioContextStartupSyncRecord GetDeviceStartupSyncProperties();

    // The debug key "AudioContextStartupSync" (default on), read at each creation.
    static bool StartupSyncEnabled() { return gEnableStartupSync.load() != 0; }

    Float64 StartSampleOffset() const { return m_startSampleOffset; }
    Float64 StartOffset() const { return m_startOffset; }
    bool SyncPending() const { return m_syncPending; }
    bool SyncUnavailable() const { return m_syncUnavailable; }
    SInt32 PauseCount() const { return m_pauseCount.load(); }

  private:
    AudioContextElement BusElement() const;

    AudioContextChannel* m_parentChannel = nullptr;
    std::atomic<UInt8> m_startupSyncEnabled{0};
    // Render thread, and the client's Reset while no render runs.
    Float64 m_startSampleOffset = 0;
    Float64 m_timelineOffset = 0;
    UInt32 m_deviceLatency = 0;
    UInt32 m_deviceSafetyOffset = 0;
    UInt32 m_deviceBufferFrames = 0;
    UInt32 m_deviceID = 0;
    ComponentInstance m_deviceClock = nullptr;
    Float64 m_startSampleTime = 0;
    bool m_syncUnavailable = false;
    Float64 m_startOffset = 0;
    bool m_syncPending = false;
    std::atomic<Float64> m_sampleRate{0};
    std::atomic<SInt32> m_pauseCount{0};
    std::atomic<UInt32>* m_renderLock = nullptr;

    static std::atomic<UInt8> gEnableStartupSync;
};
