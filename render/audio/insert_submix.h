// The insert submix ('acfx' 'acis', "Insert"): lets a client of the audio-context
// interface insert its own processing into a channel ('isrt', a
// VYAudioContextInsertRegistryInfo). The processor hands the insert's processing
// callback the channel's audio in the insert's input layout (through a submixer unit
// when the layouts differ) and passes the insert's output on down the chain in the
// insert's output layout. Without an insert it passes the audio through, converting
// layouts when its own input and output layouts differ.
//
// Threads. The processing callback runs on the render thread. A registration made while
// the channel renders is kept pending and becomes active at the channel's protected
// reset (the render is paused then); otherwise it is active at once. The render-side
// fields change only in those two places. Every block the render uses is sized when it
// is made, and a render asks each for its own size.
#pragma once

#include "render/audio/audio_context_processor.h"

inline constexpr UInt32 kAudioContextInsertSubmixFlags =
    kAudioContextProcessorCreated | kAudioContextProcessorPullsInput;

class AudioContextProcessorInsertSubmix final : public AudioContextProcessor {
  public:
    AudioContextProcessorInsertSubmix(AudioContextChannel* channel, UInt32 position);
    ~AudioContextProcessorInsertSubmix() override;

    VYStatus CreateProcessor() override;
    VYStatus DisposeProcessor() override;
    VYStatus UpdateMaxRenderFrames() override;
    VYStatus GetFormat(UInt32 scope, UInt32 bus, AudioStreamBasicDescription* format) override;
    VYStatus SetFormat(UInt32 scope, UInt32 bus, const AudioStreamBasicDescription* format) override;
    VYStatus GetLayout(UInt32 scope, UInt32 bus, AudioChannelLayout** out) override;
    VYStatus SetLayout(UInt32 scope, UInt32 bus, const AudioChannelLayout* layout) override;
    VYStatus Reset(AudioContextCalibrationTimes* calibration) override;
    VYStatus Start(AudioContextCalibrationTimes* calibration, SInt64* time) override;
    VYStatus ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element,
                                      void* data) override;
    VYStatus Render(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                    UInt32 frames, AudioBufferList* list) override;
    VYStatus RenderInputProc(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                             UInt32 frames, AudioBufferList* list) override;

    static VYStatus InsertSubmixerRender(void* refCon, SonorelUnitRenderActionFlags* flags,
                                         const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                         AudioBufferList* list);

    bool HasInsert() const { return m_active.process != nullptr; }
    bool InsertPending() const { return m_pendingSet; }
    bool UsesSubmixer() const { return m_submixer != nullptr; }
    UInt32 LatencyFrames() const { return m_latencyFrames; }

  private:
    struct Insert {
        StreamLayoutPtr inputLayout;
        StreamLayoutPtr outputLayout;
        VYAudioContextInsertProcessProc process = nullptr;
        VYAudioContextInsertInitializeProc initialize = nullptr;
        VYAudioContextInsertCleanupProc cleanup = nullptr;
        void* refCon = nullptr;
    };

    // Makes the insert active (the old one is cleaned up first); null or an insert
    // without a processing callback removes it.
    VYStatus ActivateInsert(Insert* insert);
    static VYStatus CopyInsert(const VYAudioContextInsertRegistryInfo* record, Insert* out);
    void DisposePendingInsert();
    void CloseSubmixer();
    void FreeInsertBuffers();
    bool ChannelRendering() const;
    const AudioChannelLayout* OutputSideLayout() const;

    Insert m_active;
    Insert m_pending;
    bool m_pendingSet = false;
    bool m_needsReconfigure = false;
    StreamLayoutPtr m_inputLayout;
    StreamLayoutPtr m_outputLayout;
    Float32* m_insertBufferStorage = nullptr;
    UInt32 m_insertBufferBytes = 0;      // bytes per channel
    UInt32 m_insertStorageChannels = 0;  // channels the storage holds
    AudioBufferList* m_insertBuffers = nullptr;
    SonorelUnit m_submixer = nullptr;
    SonorelUnitRenderProc m_submixerRender = nullptr;
    void* m_submixerStorage = nullptr;
    Float64 m_sampleRate = 0;
    Float64 m_insertLatency = 0;
    Float64 m_insertTail = 0;
    UInt32 m_latencyFrames = 0;
    bool m_latencyPending = false;
};
