// The output device ('acio' 'acdv', "OutputDevice"): the last processor of a root
// channel. It owns the output unit that drives an audio device, installs the render
// callback through which the device's I/O thread pulls the whole chain, keeps an audio
// clock fed with the samples handed to the device, watches the device for changes of
// configuration and applies them, and can delay the left/right pair of the device
// output by the AC-3 encoder latency ('dlay').
//
// The device comes from the processor description's last two words: a kind ('huid' a
// device by UID, the default output device without one; 'duid' the DV device) and the
// UID string, of which the processor keeps one reference.
//
// Threads. The render callback runs on the device's I/O thread, the property listener
// on the audio notification thread, everything else on client threads. The listener
// only sets flags and counters and re-reads device values (all atomics); the change is
// applied by UpdateDeviceConfiguration ('devc') on a client thread, while
// configurationPending keeps the device silent. Pause raises the pause count and then
// waits, in 25-microsecond sleeps within half a second, until no live render holds the
// render lock; when one still does it gives up with kErrStateForbids and leaves the
// count as it was, so that the caller changes nothing under a live render. The clock
// the render feeds is swapped as one record; the old clock is closed only once the
// renders that could reach it have ended.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "host/bedrock/bkstring.h"
#include "host/interfaces/clock_types.h"
#include "render/audio/audio_context_channel.h"
#include "render/audio/audio_context_processor.h"

inline constexpr UInt32 kAudioContextDeviceKindUID = FourCC("huid");
inline constexpr UInt32 kAudioContextDeviceKindDV = FourCC("duid");
inline constexpr Float64 kAudioContextAC3LatencyMilliseconds = 60.0;
inline constexpr UInt32 kAudioContextOutputDeviceFlags =
    kAudioContextProcessorCreated | kAudioContextProcessorPullsInput | kAudioContextProcessorWrapsUnit |
    kAudioContextProcessorInputSide;

class AudioContextProcessorOutputDevice final : public AudioContextProcessor,
                                                public AudioContextDeviceQueries {
  public:
    AudioContextProcessorOutputDevice(AudioContextChannel* channel, UInt32 position);
    ~AudioContextProcessorOutputDevice() override;

    VYStatus CreateProcessor() override;
    VYStatus DisposeProcessor() override;
    VYStatus InitializeProcessor() override;
    VYStatus UninitializeProcessor() override;
    VYStatus GetMaxRenderFrames(UInt32* out) override;
    VYStatus UpdateMaxRenderFrames() override;
    VYStatus GetLayout(UInt32 scope, UInt32 bus, AudioChannelLayout** out) override;
    VYStatus SetLayout(UInt32 scope, UInt32 bus, const AudioChannelLayout* layout) override;
    VYStatus GetStereoLayout(UInt32 scope, UInt32 bus, AudioChannelLayout** out) override;
    VYStatus Start(AudioContextCalibrationTimes* calibration, SInt64* time) override;
    VYStatus Stop(SInt64* time) override;
    VYStatus FinishStopping() override;
    VYStatus Reset(AudioContextCalibrationTimes* calibration) override;
    VYStatus Pause() override;
    VYStatus Unpause() override;
    VYStatus ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element,
                                      void* data) override;

    // The channel's device queries.
    VYStatus SetClock(ComponentInstance clock) override;
    VYStatus GetClock(ComponentInstance* out) override;
    VYStatus GetDeviceUID(BKStringRef* out) override;
    VYStatus GetDeviceStallCount(UInt32* out) override;

    VYStatus UpdateDeviceConfiguration();
    // The device's render callback (refCon: the processor).
    static VYStatus OutputDeviceRender(void* refCon, SonorelUnitRenderActionFlags* flags,
                                       const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                       AudioBufferList* list);
    static void DevicePropertyListenerProc(void* refCon, SonorelUnit unit, SonorelUnitPropertyID id,
                                           SonorelUnitScope scope, SonorelUnitElement element);
    VYStatus ApplyDelay(UInt32 frames, AudioBufferList* list);

    // ---- State, for the channel's helpers and tests ----
    UInt32 DeviceID() const { return m_deviceID.load(); }
    UInt32 DeviceLatency() const { return m_deviceLatency.load(); }
    UInt32 SafetyOffset() const { return m_safetyOffset.load(); }
    UInt32 BufferFrameSize() const { return m_bufferFrameSize.load(); }
    Float64 DeviceSampleRate() const { return m_sampleRate.load(); }
    UInt32 DeviceChannels() const;
    SInt32 PauseCount() const { return m_pauseCount.load(); }
    SInt32 StopCountdown() const { return m_stopCountdown.load(); }
    bool ConfigurationPending() const { return m_configurationPending.load(); }
    bool ClockStarted() const { return m_clockStarted.load(); }
    bool DelayEnabled() const { return m_delayEnabled.load(); }
    SInt32 LeftChannelIndex() const { return m_leftChannelIndex.load(); }
    SInt32 RightChannelIndex() const { return m_rightChannelIndex.load(); }
    UInt32 DelayFrames() const { return m_delayFrames; }
    bool AC3Enabled() const { return m_ac3Enabled.load(); }
    static bool StartupSyncEnabled() { return gEnableStartupSync.load() != 0; }

  private:
    struct ClockFeed {
        ComponentInstance clock = nullptr;
        AudioSampleClockFastDispatch fast{};
    };
    struct Delay {
        UInt32 frames = 0;
        Float32* rings[2] = {};
        void* storage = nullptr;
    };

    void ReadDeviceValues();
    UInt32 ReadUInt32(UInt32 id, UInt32 scope) const;
    UInt32 AC3LatencyFrames() const;
    UInt32 ReadLatency() const;
    void SetClockSampleOffset();
    VYStatus CreateClock();
    void ReplaceClock(ComponentInstance clock);
    void DisposeClock();
    VYStatus BuildLayouts();
    void FreeLayouts();
    VYStatus CreateDelayBuffer();
    void DisposeDelayBuffer();
    void ResetDelayBuffer();
    VYStatus SetDelay(bool on);
    VYStatus SetAC3(bool on);
    // 'frun': hold (stop the device for a run of its own) or let go (start it again).
    VYStatus FreshRun(bool hold);
    void StopForReconfiguration(bool* stoppedHere);
    void RestartAfterReconfiguration(bool stoppedHere);
    // A pause of the render for a change made here: one more count, and back by one.
    bool PauseRender();
    void ResumeRender();
    bool WaitForRenderLock();
    void StopUnitFromRender();
    void NotifyChannel(UInt32 id);
    BKStringRef DeviceUID() const;
    UInt32 DeviceKind() const { return Description().processorData; }

    std::atomic<ClockFeed*> m_clockFeed{nullptr};
    std::vector<ClockFeed*> m_retiredFeeds;        // reached by a render that outlasted the wait
    AudioStreamBasicDescription m_deviceFormat{};  // client side
    std::atomic<Float64> m_sampleRate{0};          // its rate, for the render thread
    std::mutex m_layoutLock;                       // the two layout caches
    StreamLayoutPtr m_deviceLayout;
    StreamLayoutPtr m_stereoLayout;
    std::atomic<UInt32> m_stallCount{0};
    std::atomic<UInt32> m_deviceLatency{0};
    std::atomic<UInt32> m_bufferFrameSize{0};
    std::atomic<UInt32> m_safetyOffset{0};
    std::atomic<UInt32> m_deviceID{0};
    std::atomic<Float64> m_lastSampleTime{0};
    std::atomic<bool> m_clockStarted{false};
    std::atomic<bool> m_stoppedForReconfiguration{false};
    std::atomic<bool> m_heldForFreshRun{false};  // stopped by 'frun' until it is set again with 0
    std::atomic<bool> m_formatChanged{false};
    std::atomic<bool> m_layoutChanged{false};
    std::atomic<bool> m_bufferSizeChanged{false};
    std::atomic<bool> m_stereoChanged{false};
    std::atomic<bool> m_configurationPending{false};
    std::atomic<bool> m_ac3Enabled{false};
    Float64 m_savedSampleRate = 0;
    std::atomic<bool> m_delayEnabled{false};
    std::atomic<SInt32> m_leftChannelIndex{-1};
    std::atomic<SInt32> m_rightChannelIndex{-1};
    // The delay rings: changed only while no render runs (under a pause).
    Delay m_delay;
    UInt32 m_delayFrames = 0;
    UInt32 m_delayReadPosition = 0;
    UInt32 m_delayWritePosition = 0;
    std::atomic<SInt32> m_stopCountdown{-1};
    std::atomic<SInt32> m_pauseCount{0};
    std::atomic<UInt32>* m_renderLock = nullptr;
    bool m_ownsUID = false;
    bool m_listening = false;

    static std::atomic<UInt8> gEnableStartupSync;
};
