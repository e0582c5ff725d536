// The base of every processor in a channel's chain. Most processors wrap one of the
// host's audio units; the base owns what they share: the render path with its latency
// pre-roll, the input procedure that pulls audio from the upstream processor in slices
// cut at scheduled-event times and at vector-alignment boundaries, scheduled events,
// formats and layouts, the maximum frame count, render quality, the unit's fast-dispatch
// procedures, and a sniffer that lets a client observe the processor's audio downmixed
// to a layout of its choice.
//
// Threads. Render, RenderInputProc, the sniffer's rendering and event dispatch run on
// the render thread; property and parameter messages, scheduling, start, stop and reset
// on client threads. Timed events reach the render thread only through the lock-free
// queue (event_queue.h). The render thread never waits and allocates nothing: the
// alignment buffer is made at Start, events are recycled, the sniffer's lists are made
// by ResetSniffer. RenderInputProc counts itself in and out; a client that replaces
// memory a render may be using publishes the new block first and frees the old one once
// the renders that had started are over (bounded waits of 25-microsecond sleeps within
// half a second; a block still in use after that is kept until the processor goes).
// The sniffer's state is guarded by its counter lock; the render side skips a cycle's
// observation rather than wait, and a client that cannot take it within half a second
// gives up with kErrStateForbids and changes nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/interfaces/audio_context_types.h"
#include "host/interfaces/audio_unit_glue.h"
#include "render/audio/event_queue.h"
#include "render/audio/stream_format.h"

class AudioContextChannel;

// Processor flags.
inline constexpr UInt32 kAudioContextProcessorCreated = 0x1;
inline constexpr UInt32 kAudioContextProcessorInitialized = 0x2;
inline constexpr UInt32 kAudioContextProcessorPullsInput = 0x10;
inline constexpr UInt32 kAudioContextProcessorIsSource = 0x20;
inline constexpr UInt32 kAudioContextProcessorWrapsUnit = 0x40;
inline constexpr UInt32 kAudioContextProcessorInputSide = 0x100;
inline constexpr UInt32 kAudioContextProcessorNeverMeasureLatency = 0x200;
inline constexpr UInt32 kAudioContextProcessorDiscontinuity = 0x10000000;

// Run states.
inline constexpr UInt32 kAudioContextProcessorNeverStarted = 0;
inline constexpr UInt32 kAudioContextProcessorStarted = 1;
inline constexpr UInt32 kAudioContextProcessorStopped = 2;

// Render quality: the requested value meaning "none requested", the default, and the
// default that means the unit's quality is never set.
inline constexpr UInt32 kAudioContextQualityNotRequested = 0x8000;
inline constexpr UInt32 kAudioContextDefaultQuality = 64;
inline constexpr UInt32 kAudioContextQualityNeverSet = 0xFFFFFFFF;

inline constexpr UInt32 kAudioContextDefaultMaxRenderFrames = 512;

// Property and parameter IDs the base answers.
inline constexpr UInt32 kAudioContextPropertyMaxFrames = FourCC("maxf");
inline constexpr UInt32 kAudioContextPropertyStreamFormat = FourCC("sfmt");
inline constexpr UInt32 kAudioContextPropertyChannelLayout = FourCC("acly");
inline constexpr UInt32 kAudioContextPropertyQuality = FourCC("qual");
inline constexpr UInt32 kAudioContextPropertySync = FourCC("sync");
inline constexpr UInt32 kAudioContextPropertySniffer = FourCC("aess");
inline constexpr UInt32 kAudioContextPropertyName = FourCC("pnam");
inline constexpr UInt32 kAudioContextPropertySiph = FourCC("siph");
inline constexpr UInt32 kAudioContextParameterValueEvent = FourCC("aepv");
inline constexpr UInt32 kAudioContextParameterRampEvent = FourCC("aepr");
inline constexpr UInt32 kAudioContextParameterFlush = FourCC("aefl");
inline constexpr UInt32 kAudioContextParameterTimeStamps = FourCC("auts");
// Shared by the processors at the ends of a chain and the rate processors.
inline constexpr UInt32 kAudioContextPropertyTimeStampGenerator = FourCC("aets");
inline constexpr UInt32 kAudioContextPropertySupplier = FourCC("supp");
inline constexpr UInt32 kAudioContextParameterRate = 0;

// A value event's payload (32-bit words): 0 size, 1 not used, 2 message class, 3 message
// ID, 4 a 4-byte value, 5 the target context instance, 6.. an AudioContextElement that
// is present when its size word is not 0.
inline constexpr UInt32 kAudioContextValuePayloadMinSize = 24;
inline constexpr UInt32 kAudioContextValuePayloadWithElementSize = 24 + sizeof(AudioContextElement);

// The sniffer: a client's observer of a processor's audio, in a layout of its choice.
using AudioContextSnifferRenderProc = VYStatus (*)(void* refCon, SonorelUnitRenderActionFlags* actionFlags,
                                                   const AudioTimeStamp* timeStamp, UInt32 frames,
                                                   AudioBufferList* list, UInt32 reserved);
using AudioContextSnifferFormatProc = void (*)(Float64 sampleRate, void* refCon);
using AudioContextSnifferDisposeProc = void (*)(void* refCon, Boolean full);
// The data of property 'aess' (pointer-sized words, in this order).
struct AudioContextSnifferRecord {
    void* refCon;
    RefConType reserved1;
    const AudioChannelLayout* layout;
    RefConType reserved2;
    RefConType mustBeZero;
    AudioContextSnifferRenderProc render;
    AudioContextSnifferFormatProc format;
    AudioContextSnifferDisposeProc dispose;
};

class AudioContextProcessor {
  public:
    explicit AudioContextProcessor(const char* name);
    AudioContextProcessor(const AudioContextProcessor&) = delete;
    AudioContextProcessor& operator=(const AudioContextProcessor&) = delete;

    // The operations, in the order of their slots.
    virtual Float64 NumFramesToDeltaTime(SInt64 frames);
    virtual SInt64 DeltaTimeToNumFrames(Float64 delta);
    virtual VYStatus UpdatePullTimeStamp(const AudioTimeStamp* timeStamp, UInt32 frames);
    virtual VYStatus AdvanceTimeStamp(UInt32 frames);
    virtual VYStatus CreateProcessor();
    virtual VYStatus DisposeProcessor();
    virtual VYStatus InitializeProcessor();
    virtual VYStatus UninitializeProcessor();
    virtual VYStatus GetMaxRenderFrames(UInt32* out);
    virtual VYStatus SetMaxRenderFrames(UInt32 frames);
    virtual VYStatus UpdateMaxRenderFrames();
    virtual VYStatus GetFormat(UInt32 scope, UInt32 bus, AudioStreamBasicDescription* format);
    virtual VYStatus SetFormat(UInt32 scope, UInt32 bus, const AudioStreamBasicDescription* format);
    virtual VYStatus GetLayout(UInt32 scope, UInt32 bus, AudioChannelLayout** out);
    virtual VYStatus SetLayout(UInt32 scope, UInt32 bus, const AudioChannelLayout* layout);
    virtual VYStatus GetStereoLayout(UInt32 scope, UInt32 bus, AudioChannelLayout** out);
    virtual VYStatus GetSupplier(UInt32 bus, AudioContextSupplier* out);
    virtual VYStatus GetSupplierRef(UInt32 bus, const AudioContextSupplier** out);
    virtual VYStatus SetSupplier(UInt32 bus, const AudioContextSupplier* supplier);
    virtual VYStatus SetInputEnable(UInt32 bus, UInt8 enable);
    virtual VYStatus SetOutputEnable(UInt32 bus, UInt8 enable);
    virtual VYStatus GetInputEnable(UInt32 bus, UInt8* out);
    virtual VYStatus GetOutputEnable(UInt32 bus, UInt8* out);
    virtual VYStatus AllocateInputBus(UInt32* out);
    virtual VYStatus ReleaseInputBus(UInt32 bus);
    virtual VYStatus Start(AudioContextCalibrationTimes* calibration, SInt64* time);
    virtual VYStatus Stop(SInt64* time);
    virtual VYStatus FinishStopping();
    virtual VYStatus Reset(AudioContextCalibrationTimes* calibration);
    virtual VYStatus Pause();
    virtual VYStatus Unpause();
    virtual ~AudioContextProcessor();
    virtual VYStatus ScheduleTask(AudioContextProcessor* processor, AudioContextElement* element, UInt32 a,
                                  UInt32 b);
    virtual VYStatus ScheduleEvent(UInt32 type, SInt64 time, const AudioContextOpaquePayload* payload);
    virtual VYStatus DispatchScheduledEvent(AudioContextScheduledTaskEvent* event, SInt64 offset);
    virtual VYStatus ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element,
                                              void* data);
    virtual VYStatus ProcessorParameterMessage(UInt32 flags, UInt32 parameterID, SInt64* time,
                                               AudioContextElement* element, void* payload);
    virtual VYStatus AllocateAlignmentBuffer();
    virtual VYStatus Render(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                            UInt32 frames, AudioBufferList* list);
    virtual VYStatus RenderInputProc(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                                     UInt32 bus, UInt32 frames, AudioBufferList* list);
    virtual VYStatus RenderInputProcSilence(SonorelUnitRenderActionFlags* flags,
                                            const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                            AudioBufferList* list);
    virtual VYStatus RenderInputProcSupplier(SonorelUnitRenderActionFlags* flags,
                                             const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                             AudioBufferList* list);
    // Render thread: whether Render can fill one buffer of all its output channels
    // interleaved (the device's own layout) now, in place of a buffer per channel.
    virtual bool RendersInterleaved() const { return false; }

    // Called by the channel (not overridden).
    VYStatus Initialize();
    VYStatus Uninitialize();
    VYStatus InitializeFastDispatch();
    VYStatus DisposeFastDispatch();
    VYStatus ResetSniffer(bool lock);
    VYStatus DisposeSniffer(bool full);
    VYStatus RenderSniffer(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 frames,
                           AudioBufferList* list);
    VYStatus InitializeSubmixer(SonorelUnit* submixer, Float64 sampleRate,
                                const AudioChannelLayout* inputLayout, const AudioChannelLayout* outputLayout,
                                SonorelUnitRenderCallback renderCallback);
    static VYStatus SnifferSubmixerRender(void* refCon, SonorelUnitRenderActionFlags* flags,
                                          const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                          AudioBufferList* list);

    // The latency pre-roll switch of every processor, decided once: the first call
    // decides; later calls leave it. Undecided (the start) counts as off.
    static bool DecideLatencyPull(bool enable);
    static UInt32 LatencyPullSetting() { return m_tempEnableLatencyPull.load(); }

    // ---- State ----
    AudioContextChannel* Channel() const { return m_channel; }
    UInt32 Position() const { return m_position; }
    UInt32 Flags() const { return m_flags.load(); }
    bool HasFlags(UInt32 flags) const { return (m_flags.load() & flags) == flags; }
    UInt32 RunState() const { return m_runState.load(); }
    SonorelUnit SonorelUnitInstance() const { return m_audioUnit.load(); }
    const AudioProcessorDescription& Description() const { return m_description; }
    void SetDescription(const AudioProcessorDescription& description) { m_description = description; }
    AudioContextProcessor* Upstream() const { return m_upstream.load(); }
    AudioContextProcessor* Downstream() const { return m_downstream.load(); }
    void SetUpstream(AudioContextProcessor* p) { m_upstream.store(p); }
    void SetDownstream(AudioContextProcessor* p) { m_downstream.store(p); }
    UInt32 RequestedQuality() const { return m_requestedQuality.load(); }
    UInt8 Sync() const { return m_sync.load(); }
    UInt32 LatencyFrames() const { return m_latencyFrames.load(); }
    // The time of the next input frame to pull (render thread).
    const AudioTimeStamp& PullTimeStamp() const { return m_pullTimeStamp; }
    AudioContextScheduledTaskQueue* Queue() const { return m_queue.load(); }
    bool SnifferInstalled() const { return m_snifferRender.load() != nullptr; }
    bool SnifferUsesSubmixer() const { return m_snifferSubmixer.load() != nullptr; }

  protected:
    void SetFlags(UInt32 set, UInt32 clear = 0);
    void SetChannelAndPosition(AudioContextChannel* channel, UInt32 position);
    void SetAudioUnit(SonorelUnit unit) { m_audioUnit.store(unit); }
    // Puts another unit in place with its storage and fast render procedure (null: the
    // component call). A processor that swaps units while rendering does so on the
    // render thread, between renders.
    void InstallRenderUnit(SonorelUnit unit, void* storage, SonorelUnitRenderProc render) {
        m_audioUnit.store(unit);
        m_unitStorage.store(storage);
        m_fastRender.store(render);
    }
    void* UnitStorage() const { return m_unitStorage.load(); }
    SonorelUnitRenderProc FastRender() const { return m_fastRender.load(); }
    void SetDefaultQuality(UInt32 quality) { m_defaultQuality = quality; }
    void SetSilenceBeforeTimeZero(bool on) { m_silenceBeforeTimeZero = on; }
    void SetUsesAlignmentBuffer(bool on) { m_usesAlignmentBuffer = on; }
    UInt32 AlignmentChannelCount() const { return m_alignmentChannelCount.load(); }
    void SetAlignmentChannelCount(UInt32 channels) { m_alignmentChannelCount.store(channels); }
    UInt32 StoredMaxRenderFrames() const { return m_maxRenderFrames.load(); }
    // A parameter of the unit, through its fast entry when it has one (global scope).
    VYStatus SetUnitParameter(SonorelUnitParameterID id, SonorelUnitParameterValue value);
    VYStatus GetUnitParameter(SonorelUnitParameterID id, SonorelUnitParameterValue* value);
    AudioTimeStamp& MutablePullTimeStamp() { return m_pullTimeStamp; }
    // Creates the event queue on first use; null when out of memory.
    AudioContextScheduledTaskQueue* EnsureQueue();
    // A subclass's own queue, made the same way and told the same about renders.
    AudioContextScheduledTaskQueue* EnsureSecondQueue() { return EnsureQueueIn(m_secondQueue); }
    AudioContextScheduledTaskQueue* SecondQueue() const { return m_secondQueue.load(); }
    // Tells the queues whether a render may use them (see event_queue.h).
    void SetQueuesRendering(bool rendering);

    // Renders in progress: counted in RenderInputProc. WaitForRenders waits until every
    // render that had begun when it was called has ended; false if one was still going
    // after half a second.
    class RenderScope {
      public:
        explicit RenderScope(AudioContextProcessor& p) : p_(p) { p_.m_renderStarts.fetch_add(1); }
        ~RenderScope() { p_.m_renderEnds.fetch_add(1); }

      private:
        AudioContextProcessor& p_;
    };
    bool WaitForRenders() const;
    // Frees a block a render may still reach once the renders under way have ended.
    void RetireBlock(void* block, void (*freeProc)(void*));

  private:
    static constexpr UInt32 kAlignmentSlotBytes = 64;  // 16 frames

    AudioContextScheduledTaskQueue* EnsureQueueIn(std::atomic<AudioContextScheduledTaskQueue*>& slot);
    VYStatus SetUnitQuality(UInt32 quality);
    VYStatus RenderUnit(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                        UInt32 frames, AudioBufferList* list);
    VYStatus InstallSniffer(const AudioContextSnifferRecord* record);
    bool TakeSnifferLockClient();
    bool TakeSnifferLockRender();
    void ReleaseSnifferLock();
    void CloseSubmixer();

    AudioContextChannel* m_channel = nullptr;
    std::atomic<AudioContextProcessor*> m_upstream{nullptr};
    std::atomic<AudioContextProcessor*> m_downstream{nullptr};
    AudioProcessorDescription m_description{};
    std::atomic<SonorelUnit> m_audioUnit{nullptr};
    UInt32 m_position = 0;
    std::atomic<UInt32> m_flags{0};
    std::atomic<UInt32> m_runState{kAudioContextProcessorNeverStarted};
    std::atomic<UInt32> m_requestedQuality{kAudioContextQualityNotRequested};
    UInt32 m_defaultQuality = kAudioContextDefaultQuality;
    std::atomic<UInt8> m_sync{0};
    std::atomic<bool> m_qualityPending{true};
    bool m_silenceBeforeTimeZero = false;
    std::atomic<UInt32> m_alignmentChannelCount{0};
    bool m_usesAlignmentBuffer = false;
    void* m_alignmentMemory = nullptr;                       // client side
    std::atomic<AudioBufferList*> m_alignmentList{nullptr};  // inside m_alignmentMemory
    std::atomic<UInt32> m_maxRenderFrames{0};
    AudioTimeStamp m_pullTimeStamp{};
    std::atomic<AudioContextScheduledTaskQueue*> m_queue{nullptr};
    std::atomic<UInt32> m_latencyFrames{0};
    std::atomic<bool> m_measureLatency{true};

    // The sniffer (under its lock, except the render callback's presence).
    StreamLayoutPtr m_snifferLayout;  // requested
    AudioContextSnifferFormatProc m_snifferFormat = nullptr;
    std::atomic<AudioContextSnifferRenderProc> m_snifferRender{nullptr};
    AudioContextSnifferDisposeProc m_snifferDispose = nullptr;
    void* m_snifferRefCon = nullptr;
    std::atomic<SInt32> m_snifferLock{0};
    StreamLayoutPtr m_snifferInputLayout;  // current input
    std::atomic<SonorelUnit> m_snifferSubmixer{nullptr};
    AudioBufferList* m_snifferBufferList = nullptr;  // owned
    AudioBufferList* m_snifferObservedList = nullptr;
    SonorelUnitRenderProc m_snifferSubmixerRender = nullptr;
    void* m_snifferSubmixerStorage = nullptr;

    // The unit's fast-dispatch procedures and their first argument.
    std::atomic<SonorelUnitRenderProc> m_fastRender{nullptr};
    SonorelUnitGetParameterProc m_fastGetParameter = nullptr;
    SonorelUnitSetParameterProc m_fastSetParameter = nullptr;
    std::atomic<void*> m_unitStorage{nullptr};

    std::atomic<AudioContextScheduledTaskQueue*> m_secondQueue{nullptr};
    std::mutex m_queueLock;       // making queues and telling them about renders
    bool m_renderMayRun = false;  // under m_queueLock
    std::atomic<UInt64> m_renderStarts{0};
    std::atomic<UInt64> m_renderEnds{0};
    struct RetiredBlock {
        void* block;
        void (*freeProc)(void*);
    };
    std::vector<RetiredBlock> m_retired;  // client side

    static std::atomic<UInt32> m_tempEnableLatencyPull;
};

// The render callback processors install on their unit's input: the processor's
// RenderInputProc, then, for a processor of the input side, its sniffer on what it pulled.
VYStatus AudioContextProcessorRender(void* refCon, SonorelUnitRenderActionFlags* flags,
                                     const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                     AudioBufferList* list);
